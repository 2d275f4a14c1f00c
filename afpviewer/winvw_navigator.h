// The index navigator: a top-level window beside the view in which the user
// picks an index group of the open document (left pane) and one of its values
// (right pane) and goes to the page that carries it. At most one exists; it
// is hidden, not destroyed, when closed, and destroyed with the document.
#pragma once

#include <array>
#include <string>
#include <utility>

#include "afpviewer/winvw_goto_list.h"
#include "outside/afp/kvx/kvx.h"

class wxFrame;
class wxWindow;

// The navigator's messages; the rest of the viewer sends them by number.
enum {
  GOTO_PAGECHANGED = 1025,  // frame: the view shows page wParam (0-based)
  GOTO_SHOW = 1128,         // frame: show it and focus the group pane
  GOTO_REFILL = 2024,       // value pane: rebuild; wParam 1 drops the page-name count
  GOTO_SELECTPAGE = 2025,   // value pane: select page wParam's value; lParam 1 keeps the scroll
  GOTO_REPAINTSEL = 2026,   // either pane: repaint the selected row
  GOTO_GOTOVALUE = 2028,    // value pane: go to the selected value's page
  GOTO_RESCROLL = 2029      // value pane: fit the scroll ranges again
};
// Which window a message goes to.
enum class WinvwNavTarget { kFrame, kGroupPane, kValuePane };

// The navigator's state, one for the program, owned by the frame.
struct WinvwNavigatorState {
  wxFrame* frame = nullptr;  // null when there is none
  wxWindow* left = nullptr;
  wxWindow* splitter = nullptr;
  wxWindow* right = nullptr;
  int clientWidth = 0, clientHeight = 0, lastWidth = 0;
  int splitterWidth = 4;
  bool maxOrMin = false;
  int restoredX = 0, restoredY = 0, restoredWidth = 0, restoredHeight = 0;
  // Splitter drag: start x is -1 while no drag runs.
  bool dragging = false;
  int dragStartX = -1, dragStartY = -1, barX = -1;
  bool menuHelp = false;
  std::string findText;  // up to 64 characters, kept while the viewer runs
  bool findCase = false;
  int lineHeight = 16, charWidth = 8;
  KvxIndexLists lists{};
  bool enabled750 = false, enabled751 = false, enabled752 = false;

  // Group pane.
  GotoListState groupList;
  std::string groupHeader, pageNumberEntry, pageNameEntry, selectedGroup;
  int groupWidthChars = 0;
  bool pageNameRow = false;
  int groupHPos = 0;

  // Value pane.
  GotoListState valueList;
  std::string valueHeader, selectedValue;
  int valueWidthChars = 0;
  int valueHPos = 0;
  // Entry k holds row k * 100's value entry and its name index.
  std::array<std::pair<const KvxIndexValue*, int32_t>, 101> hundreds{};
  int cachedNameCount = -1, cachedNameWidth = 0;
};
WinvwNavigatorState& WinvwNav();

// The navigation command: shows the navigator, creating it when there is none.
void WinvwNavigationCommand();
void WinvwCreateNavigator();
// Sends a navigator message; answers what the receiver answers (0 when the
// navigator does not exist).
long WinvwNavigatorSend(WinvwNavTarget to, int message, long wParam = 0, long lParam = 0);
// A navigator menu command as its menu sends it.
void WinvwNavigatorCommand(int command);
// Whether a navigator command is offered now.
bool WinvwNavigatorCommandEnabled(int command);
// Destroys the navigator (saving its place first) and tells the error service.
void WinvwDestroyNavigator();
// The scan, the find and the print disable it while they run.
void WinvwEnableNavigator(bool on);
// The frame hides and shows it (minimising, restoring, the DDE commands).
void WinvwShowNavigator(bool show);
bool WinvwNavigatorShown();

// Where a navigator with these saved settings goes on a desktop whose work
// area ends at (right, bottom): x, y, width, height and group pane width.
struct WinvwNavigatorPlace {
  int x, y, width, height, leftWidth;
};
WinvwNavigatorPlace WinvwNavigatorPlaceOf(int x, int y, int width, int height, int leftWidth, int right, int bottom);
// The group pane's width after the client width changed to `width`.
int WinvwNavigatorLeftWidth(int width, int leftWidth, int splitterWidth);
// The group pane's width when the splitter is let go at x.
int WinvwNavigatorDropAt(int x, int clientWidth);

// Finds the navigator's find text among the values of the selected group,
// from the selected row (mode 0) or after it (mode 1); 1 when found.
int WinvwFindValue(int previousSelection, int mode);
