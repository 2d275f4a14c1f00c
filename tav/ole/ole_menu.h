// The container's right-button menu: its text of key=value lines, the table
// of command states read from it, and the popup built from it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/dispatch.h"
#include "platform/com/value.h"

class wxMenu;
class wxPoint;
class wxWindow;

namespace qvr_ole {

// One command line's states; a table of them ends with an entry whose id is 0.
struct OcxMenuItem {
  int32_t id = 0;
  int32_t enabled = 0;
  int32_t checked = 0;
  friend bool operator==(const OcxMenuItem&, const OcxMenuItem&) = default;
};
inline constexpr size_t kMenuItemsRoom = 1000;
using OcxMenuItems = std::array<OcxMenuItem, kMenuItemsRoom>;

// Ids a line may carry: 0 opens a submenu, 1 is a separator, the rest are
// the container's commands.
inline constexpr int kMenuSubmenuId = 0;
inline constexpr int kMenuSeparatorId = 1;
inline constexpr int kMenuCommandFirst = 10;
inline constexpr int kMenuCommandLast = 65000;
inline constexpr size_t kMenuLineLimit = 1000;

struct OcxMenuLine {
  int level = 0;
  int id = 0;
  bool enabled = true;
  bool checked = false;
  std::string text;
};

struct OcxMenuParse {
  bool ok = true;
  // Where the first faulty line starts in the text.
  int32_t errorOffset = 0;
  // Length + 1 of the longest line read.
  int longestLine = 0;
  // The command lines read, in text order (no closing entry); at most one
  // fewer than the table holds, so that its closing entry fits.
  std::vector<OcxMenuItem> items;
  // Every line read without fault.
  std::vector<OcxMenuLine> lines;
};

// Reads a menu text up to its first faulty line.
OcxMenuParse OcxParseMenuText(std::string_view text);

// Tracks a popup menu for a window at a point in screen coordinates and
// answers the window id of the chosen entry, wxID_NONE for none. Unset: the
// toolkit's own tracking, which blocks until the menu closes; tests put their own.
using OcxPopupTracker = std::function<int(wxWindow*, wxMenu*, const wxPoint&)>;
OcxPopupTracker& OcxPopupTrackerHook();

class CQvrCtrl;
// SetRightButtonMenu through the dispatch interface; false for another method.
bool OcxInvokeMenuMethod(CQvrCtrl& control, ostrell::com::DispId id, std::span<ostrell::com::Variant> args,
                         int16_t& status);

}  // namespace qvr_ole
