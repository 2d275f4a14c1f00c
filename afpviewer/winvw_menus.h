// The viewer's command vocabulary: the menu item keys, the customisation of
// items and keys through the settings section Menu, and the help context of
// each command.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

struct WinvwMenuItem {
  char key[13];
  std::uint16_t id;
};
// In the settings' order; ends with a record whose key is empty.
const WinvwMenuItem* WinvwMenuItems();

// What applying the section does to one item: its new text (empty: keep the
// resource's) and whether it shows.
using WinvwMenuModifier = std::function<void(int id, const std::string& text, bool visible)>;
// Reads Menu/<key> for every item through `read` and rebinds the keys of
// WinvwAccelKeys; `modify` is called for every item whose value is not
// empty, `trace` (may be empty) with the lines of the trace log. 1.
int WinvwApplyMenuSettings(const std::function<std::string(std::string_view key)>& read,
                           const WinvwMenuModifier& modify,
                           const std::function<void(const std::string&)>& trace = {});

// The help context of a command, 0 when it has none.
int WinvwHelpContextOfCommand(int id);
