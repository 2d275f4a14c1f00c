// The commands the main frame answers itself: logon and logoff, folders,
// documents as a whole, the view preferences, the thumbnail options, the
// recent servers, cancel and the busy commands of the print thread. Each is
// bound into the frame's command table with its rule from the state table
// (gui_frame_states.h), so a disabled command is refused however it arrives.
//
// The windows and dialogs of later parts of the client (the folder list and
// the folder windows, the print queue, named queries, mastering, custom
// commands, the note icon size, the long value, page set-up, mail, tools)
// are reached through GuiFrameCommandHooksTable(); an unset hook does nothing.
#pragma once

#include <functional>
#include <string>

#include "tav/cs/api/qvrcs.h"
#include "tav/cs/api/qvrcs_folder.h"
#include "tav/gui/print/print_queue.h"

class wxWindow;
struct GuiPreferences;

namespace ostrell::ui {
class CommandTable;
}

namespace gui_ids {
inline constexpr int kTextOpeningFolder = 9201;
inline constexpr int kTextPrinting = 9216;
inline constexpr int kTextNoFolders = 10026;
}  // namespace gui_ids

inline constexpr int kGuiCmdLogoff = 32769;
inline constexpr int kGuiCmdChangePassword = 32770;
inline constexpr int kGuiCmdOpenFolder = 32771;
inline constexpr int kGuiGraphicNoteAuthority = 8;

// The marks the frame's commands keep for the rest of the client.
struct GuiFrameCommandMarks {
  bool logonInProgress = false;
  bool graphicNoteAuthority = false;  // the user may add graphic notes
  int folderChosenLast = 0;           // folder-list position of the folder chosen last
  int lastFolderWindow = 0;           // folder-list position of the folder of the last folder window
  bool printBusy = false;             // between 33804 and 33805
};
GuiFrameCommandMarks& GuiFrameCommands();

// What the folder list dialog answered.
struct GuiFolderListAnswer {
  int choice = -1;      // index into the logon state's folder names, -1 for none
  bool reopen = false;  // the dialog's re-open mark
};

struct GuiFrameCommandHooks {
  // The logon dialog; unset: GuiRunLogonDialog.
  std::function<bool(wxWindow* frame)> runLogon;
  // The folder list dialog 116 (the frame is disabled around it).
  std::function<GuiFolderListAnswer(wxWindow* frame)> runFolderList;
  // Opens a folder; unset: QvrCs_OpenFolder on the session.
  std::function<QvrResult(const char* name, QvrFolder** out)> openFolder;
  // The session's open folder of that name; unset: walks the session's open folders.
  std::function<QvrFolder*(const char* name)> findOpenFolder;
  // The open folder's window becomes the active one; false when it has none.
  std::function<bool(QvrFolder*)> activateFolderWindow;
  // Creates and binds a folder window; false when it did not come up.
  std::function<bool(QvrFolder*)> createFolderWindow;
  // The (index)-th open folder of the session becomes the active folder window.
  std::function<void(int index)> activateOpenFolder;
  // After the folder window came to the front (33300, 33800): focus its first
  // field or its list.
  std::function<void()> focusFolderWindow;
  // Every open folder window rebuilds its document list (list mode, list font).
  std::function<void()> recreateDocLists;
  // The list font dialog; true on OK with the globals' list font changed.
  // Unset: the toolkit's font dialog.
  std::function<bool(wxWindow* frame)> chooseListFont;
  std::function<void()> closeDocument;  // 32777: the document view's document
  // Commands whose dialogs and work belong to other windows: page set-up,
  // print queue, named queries, mastering, clipboard copies and paste, long
  // value, note icon size, custom commands, mail, external tools and related
  // documents, DDE user items. The frame disables the folder window around
  // those the table marks.
  std::function<void(int command)> command;
  // Thumbnail bar: shown or hidden, repainted, its scroll bars updated.
  std::function<void(bool shown)> showThumbnailBar;
  std::function<void()> repaintThumbnails;
  std::function<void()> updateThumbnailScrollBars;
};
GuiFrameCommandHooks& GuiFrameCommandHooksTable();

// Connects the application's hooks to the logon state (logged on, open
// documents, closing all folders, log-off) where no other part has set them,
// and installs the logon's own hooks. GuiInstallFrameCommandHooks
// (app/connect.h) runs it between the folder list's and the folder window's.
void GuiInstallFrameOwnHooks();

// Binds every command of the frame with its state rule into the table.
void GuiAddFrameCommands(ostrell::ui::CommandTable& table);

// The logon command 32768 (also the DDE LOGON command's way in).
void GuiLogonCommand();
// The open-folder command 32771.
void GuiOpenFolderCommand();
// A recent-server command 34100..34199.
void GuiRecentServerCommand(int command);
// A preference command: sets or flips its value in prefs; answers whether
// the command is one.
bool GuiApplyPreferenceCommand(int command, GuiPreferences& prefs);
