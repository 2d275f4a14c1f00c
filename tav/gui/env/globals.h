// Process-wide state of the end-user client that many windows share: the
// temporary folders and their sweep, the three locks of the worker threads,
// the list font and line-data settings, the green-bar colour, the find
// histories, and the machinery that keeps the GUI thread answering while it
// waits (user-input state, cancelable waits, the two stacks of status texts).
//
// Linux counterparts:
// - folders end with '/' and are created when missing (never made the
//   process's current folder: nothing here depends on it);
// - the named file mapping that tells the first running client is a lock
//   file in the data folder (".qvrgui32.lock" for the client), held with
//   flock: shared while a program runs, exclusive (without waiting) only for
//   the sweep. Programs that share the folders share the lock; a crashed one
//   drops its lock with it.
#pragma once

#include <atomic>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "tav/gui/env/message.h"

class wxBrush;
class wxFrame;
class wxWindow;
struct GuiDocView;

inline constexpr size_t kGuiFindHistoryMax = 32;
inline constexpr size_t kGuiExpressionHistoryMax = 100;
inline constexpr size_t kGuiStatusTextMax = 199;
inline constexpr int kGuiCancelCommand = 33803;

struct GuiRgb {
  unsigned char red = 0, green = 0, blue = 0;
  bool operator==(const GuiRgb&) const = default;
};

struct GuiStatusEntry {
  std::string text;
  bool flag = false;  // busy stack: the window was enabled; status stack: this entry disabled them
};

struct GuiClientGlobals {
  std::string resourceFolder;  // ends with '/'
  std::string dataFolder;      // ends with '/'
  std::string printFolder;     // ends with '/'
  std::mutex tempFileMutex;    // numbering and creation of temporary document files
  std::mutex engineMutex;      // creation of the document engines
  std::mutex printQueueMutex;  // the print-job queue

  std::string listFontFace = "Courier New";
  int listFontSize = -13;
  int listFontWeight = 700;
  bool listFontItalic = false;
  bool listFontVariable = false;
  int backgroundThreadPriority = 2;
  unsigned mapi = 1;
  unsigned tiff = 1;
  std::string lineDataFaces[3] = {"Courier New", "Courier", "Fixedsys"};
  GuiRgb greenBar{128, 255, 128};

  std::deque<std::string> findHistory;        // oldest first
  std::deque<std::string> expressionHistory;  // oldest first

  int disableCount = 0;
  bool inputDisabled = false;
  // A cancel key was pressed during a wait; the workers' callbacks read it.
  std::atomic<bool> cancel{false};
  bool noRepaint = false;  // thumbnails are being drawn: engines and views leave the view's window alone
  int cancelableWaits = 0;
  std::vector<GuiStatusEntry> busyStack;
  std::vector<GuiStatusEntry> statusStack;

  wxFrame* mainFrame = nullptr;
  GuiDocView* pendingDocView = nullptr;  // the folder window's record for the document window being made
  // Numbers of the next temporary document file of each letter. D and I are
  // used on the GUI thread, P by the print worker; R is shared and taken
  // under tempFileMutex.
  int dataFileCounter = 0;
  int resourceFileCounter = 0;
  int printFileCounter = 0;
  int overlayFileCounter = 0;
  int tempLockFd = -1;
  bool loaded = false;
  // What the program names its temporary document files and the lock that
  // tells the first running program on the folders (the viewer control keeps
  // its own, so that neither sweeps the other's files).
  std::string tempExtension = ".Q32";
  std::string tempLockName = ".qvrgui32.lock";
  // The waits show the busy cursor (the viewer control's container may turn
  // it off for cancellable operations).
  bool busyCursor = true;
};

GuiClientGlobals& GuiGlobals();

// Start-up: folders, locks, settings, histories, colours, then the sweep of
// temporary files. False after the user was told why (and after the client
// environment was ended).
bool GuiLoadClientSettings();
// Shut-down: writes the histories back (oldest first) and frees what the load made.
void GuiFreeClientSettings();

// "r,g,b[,...]": each number modulo 256; fewer than three numbers keep the colour.
GuiRgb GuiParseRgb(const char* text, GuiRgb fallback);

void GuiAddFindHistory(const char* text);
void GuiAddExpressionHistory(const char* text);

// Deletes R* and D* files with the program's temporary extension of the
// resource and data folders when no other program of its kind runs on these
// folders; keeps this program's lock until GuiReleaseTempFileLock (the main
// frame closes). Answers whether it swept.
bool GuiCleanTempFiles();
void GuiReleaseTempFileLock();

void GuiDisableUserInput();
void GuiEnableUserInput();
// A disabled window loses the keys: the control of these windows that has
// them is kept before disabling, and gets them back after enabling unless
// another control of these windows took them meanwhile.
void GuiKeepKeysBeforeDisable(wxWindow* first, wxWindow* second = nullptr);
void GuiGiveKeysBack(wxWindow* first, wxWindow* second = nullptr);
void GuiEnableMainAndFolder(bool enable);

// The document frames that are disabled while no folder window shows (the
// document windows register this once they exist).
void GuiSetDocumentFramesProvider(std::function<std::vector<wxWindow*>()> provider);
// Cancels the running client-services call of the current session (the logon
// registers it); called on the GUI thread when a cancel key is pressed.
void GuiSetCancelOperationHook(std::function<void()> hook);

// Runs work on a worker thread and returns when it has ended; meanwhile events
// are handled, and Enter, Esc or Space set the cancel flag and cancel the
// running client-services call.
void GuiWaitForWorker(const std::function<void()>& work);
// Handles the pending events; Enter, Esc and Space set the cancel flag (and
// with mayCancel cancel the running call) instead of reaching a window.
void GuiPumpMessages(bool mayCancel);

// Set while a command is driven by the program (a DDE command, or the view
// opening a find-all listing): buttons then act even when hidden or disabled.
bool& GuiCommandDriven();
// Set when the View command was posted by the automatic view after a search
// (List\AUTOVIEW); the retrieval reads and clears it.
bool& GuiAutoViewFlag();

// Inserts of the waits: at most two.
void GuiBeginCancelableWait(int textId, std::initializer_list<GuiMsgArg> args = {});
void GuiEndCancelableWait();
void GuiUpdateWaitText(int textId, std::initializer_list<GuiMsgArg> args = {});
// GuiUpdateWaitText without its pump, for a caller that has more to show
// first and pumps itself (GuiPumpMessages(true)); false without a wait.
bool GuiSetWaitText(int textId, std::initializer_list<GuiMsgArg> args = {});
void GuiPushStatusText(const char* text, bool disable);
void GuiPopStatusText();
void GuiBeginWait(bool disable, int textId, std::initializer_list<GuiMsgArg> args = {});
void GuiEndWait();
void GuiBeginBusy(int textId);
void GuiEndBusy();

void GuiYield();
// Re-reads the system colours after the user changed them and rebuilds the
// brushes drawn with them.
void GuiRefreshSysColors();
// The window background brush of the system colours as last read.
const wxBrush& GuiWindowBackgroundBrush();
// Called first on a worker thread: the thread runs at Misc\BKGD_THREAD_PRI.
void GuiApplyWorkerPriority();
inline int GuiSegBlock(int index) { return index / 16000; }
inline int GuiSegSlot(int index) { return index % 16000; }
// Storage location -> index of its bitmap: 2 gives 1, 3 gives 2, else 0.
inline int GuiLocationIndex(int location) { return location == 2 ? 1 : location == 3 ? 2 : 0; }
