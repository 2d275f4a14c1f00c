// What the application object does for the main frame and the folder
// windows: the commands that need no document or folder (exit, About, help),
// cutting the menu bar down to the features present, the open folders in the
// window menu, the placement of the active folder window, and the hooks
// through which the client-services library reports closed folders,
// documents and notes.
//
// The active folder window is a child panel of the main frame laid over its
// client area, not a window of its own. Document windows are tabs: "cascade"
// and "tile" lay the tabs out as closely as tabs allow (see
// GuiArrangeDocWindows), and "maximise" is what a tab always is.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "tav/cs/api/qvrcs.h"
#include "tav/gui/env/app_state.h"
#include "tav/gui/env/help.h"

class wxMenu;
class wxMenuBar;
class wxWindow;

namespace ostrell::ui {
class CommandTable;
}

// Commands of the application object and of the frame's bars.
inline constexpr int kGuiCmdExit = 57665;
inline constexpr int kGuiCmdAbout = 57664;
inline constexpr int kGuiCmdHelpContents = 33400;
inline constexpr int kGuiCmdHelpFolders = 33401;
inline constexpr int kGuiCmdHelpDocuments = 33402;
inline constexpr int kGuiCmdHelpSearch = 33404;
inline constexpr int kGuiCmdFolderWindow = 33300;
inline constexpr int kGuiCmdFirstFolderItem = 33310;
inline constexpr int kGuiCmdFirstUserItem = 33304;
inline constexpr int kGuiCmdFirstDocWindow = 65280;
inline constexpr int kGuiCmdLastDocWindow = 65299;
inline constexpr int kGuiHelpContextFolders = 98237;
inline constexpr int kGuiHelpContextDocuments = 98236;
inline constexpr int kGuiHelpContextCustomise = 328129;

// The command that identifies top-level menu `which` (0 File ... 6 Window;
// any other value the Help menu).
int GuiFindMenuCommand(int which);
// The top-level menu of the main frame's menu bar that holds that command,
// or null (no frame, no menu bar, or the command is gone).
wxMenu* GuiFindMenu(int which);
// The same over a given menu bar; the position through `index` when not null.
wxMenu* GuiFindMenuIn(wxMenuBar* bar, int which, int* index = nullptr);



// Everything the pruning looks at, gathered in one record so that a test
// can walk the table without a session.
struct GuiPruneConditions {
  bool noFolderClose = false;     // /Z
  bool folderGiven = false;       // /F
  bool logoffForbidden = false;   // /X forbids log-off ...
  bool loggedOn = false;          // ... and a session is logged on
  bool noMainClose = false;       // /K
  bool mail = true;
  bool tiff = true;
  bool expressionFind = true;
  bool customCommands = true;
  bool thumbnails = true;
  bool graphicNotes = true;
  bool userItemsGiven = false;    // /I
  int userItemCount = 1;          // 1..5
  int listGroupCounts[3] = {0, 0, 0};
};
GuiPruneConditions GuiCurrentPruneConditions();
// Removes the items of absent features from the menu bar in the order of the
// pruning table. customNames receives the ten names of the custom-command
// popup when custom commands are offered (empty otherwise).
void GuiPruneMenuBar(wxMenuBar* bar, const GuiPruneConditions& conditions, std::vector<std::string>* customNames);
void GuiPruneMenus();
void GuiRemoveMasteringMenu();

// Menu texts: '&' doubled so that the text shows as it stands.
std::string GuiEscapeMenuText(std::string_view text);
void GuiBrandMenuTexts();
// Greys the popups of the menu bar that offer no command now, then brings
// every item of the menu bar up to date.
void GuiUpdateMenuBarState();
// The popups alone (a menu that opens has its items brought up to date by
// the toolkit).
void GuiGreyMenuPopups();

// The open folders in the window menu (names in open order; the active one
// by index, -1 for none).
struct GuiOpenFolderList {
  std::function<std::vector<std::string>()> names;
  std::function<int()> activeIndex;
};
GuiOpenFolderList& GuiOpenFolders();
void GuiUpdateFolderMenu(bool added);
void GuiRebuildFolderMenu();

// Confirmations: true when the user agrees or need not be asked.
bool GuiConfirmLogoff();
bool GuiConfirmExit();


void GuiCloseAllAndLogoff();
bool GuiClosingAllFolders();

// The active folder window (a child of the main frame; may be null).
void GuiEnableActiveFolder(bool enable);
void GuiShowActiveFolderWindow();
void GuiUpdateMenusAndBars();
void GuiInvalidateFolderWindows();

// Document windows: APPLY_WINDOW_ACTION and DOC_WIN_ACTION.
void GuiArrangeDocWindows();
// The Window menu's document entry: that tab comes to the front.
void GuiActivateDocWindow(int index);

bool GuiIsToolbarVisible();
// 0 top, 1 bottom, 2 left, 3 right, 4 floating.
int GuiToolbarSide();

// The text-reordering hook for right-to-left fonts. Text here is laid out by
// Pango, which reorders as it draws, so nothing need be reordered in advance:
// out receives the text unchanged (at most 499 characters and the end).
void GuiReorderTextProc(const char* text, char* out);

// The client-services hooks (registered at start-up by GuiRegisterCsHooks).
void GuiFolderClosedHook(QvrFolder* folder);
void GuiDocClosedHook(QvrOpenDoc* doc);
void GuiNoteFreedHook(QvrNote* note);
void GuiRegisterCsHooks();

// Adds exit, About and help with their enabling rules to the frame's table.
void GuiAddAppCommands(ostrell::ui::CommandTable& table);
// Asks to exit; on yes closes the frame (the close sequence does the rest).
void GuiExitCommand();
