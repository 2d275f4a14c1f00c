// The group selection dialog: the user narrows the document's page groups by
// up to eight selection-attribute values (with simple wildcards), picks one,
// and it becomes the current group; the view goes to its first page.
#pragma once

#include <array>
#include <string>

#include "outside/afp/kvx/kvx.h"

class wxWindow;

inline constexpr int kWinvwGroupRows = 8;

// What the dialog remembers between its runs (in memory only): the texts of
// its value combos and the selection attributes they belonged to.
struct WinvwGroupMemory {
  std::array<std::string, kWinvwGroupRows> texts;
  std::array<KvxSelAttr*, kWinvwGroupRows> entries{};
  WinvwGroupMemory() { texts.fill("*"); }
};
WinvwGroupMemory& WinvwGroupRemembered();

// Runs the dialog over `owner`; 1 (OK) after a group was chosen, 0 on Cancel.
int WinvwSelectGroupDialog(wxWindow* owner);
