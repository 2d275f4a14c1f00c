// The state that the application object, the main frame, the document
// view, notes, printing and the folder windows share: the application's
// values and its start hooks, the frame's values, the features the menus
// are cut to, and the hooks that later parts fill. It lives below all of
// them, so that a part reads it without including the part that fills it.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/resource_ids.h"
#include "tav/cs/api/qvrcs.h"
#include "tav/gui/env/prefs.h"
#include "tav/gui/env/screen.h"

class wxFrame;
class wxWindow;

namespace gui_ids {
inline constexpr ostrell::ui::TextId kTextOleFailed{77};
inline constexpr ostrell::ui::TextId kTextCannotCreate{10001};
inline constexpr ostrell::ui::TextId kTextUserExitsNotLoaded{10043};
inline constexpr ostrell::ui::TextId kTextStamp{9630};
inline constexpr ostrell::ui::OptionalDialogId kDialogExpressionFind{142};
inline constexpr ostrell::ui::OptionalDialogId kDialogCustomCommands{146};
}  // namespace gui_ids

inline constexpr int kGuiLogonCommand = 32768;
inline constexpr int kGuiHitCountPane = 4;  // pane 33501, fifth of the main frame's status bar
inline constexpr size_t kGuiTitleMax = 110;
inline constexpr int kGuiUserMenuFirst = 33304;
inline constexpr int kGuiUserMenuItems = 5;

// Steps of the start and the end that other parts of the client fill. An
// empty hook succeeds; hooks that answer false make their step fail as the
// step's own failure does.
struct GuiStartHookTable {
  // Start.
  std::function<void()> removeHeldTempDocuments;         // InitApplication 2
  std::function<bool()> initOle;                         // InitInstance 4
  std::function<bool()> registerDocumentTemplate;        // 5
  std::function<wxFrame*(const std::string& title)> createMainFrame;  // 6: null on failure
  std::function<bool()> registerAutomationServer;        // 8
  std::function<bool(const std::string& path)> loadUserExits;  // 11 (/E): replaces the built-in loader
  std::function<bool()> startDde;                        // 12
  std::function<bool()> startPrintQueue;                 // 13: the event and the thread
  std::function<void(const std::string& title)> brandMenuTexts;  // 15: replaces GuiBrandMenuTexts
  std::function<void()> registerClientServicesHooks;    // 16: replaces GuiRegisterCsHooks
  std::function<void()> pruneMenus;                      // 24: replaces GuiPruneMenus
  // End.
  std::function<void()> endDde;                          // ExitInstance 2
  std::function<void()> endPrintQueue;                   // 2
  std::function<void()> freeTables;                      // 3: external tools, custom commands, print list
  std::function<void()> writeMasteringFolders;           // 5
  std::function<void()> unloadMastering;                 // 5
};
GuiStartHookTable& GuiStartHooks();

// Measures of the display taken at start for other windows.
struct GuiDisplayMeasures {
  int pixelsPerInchX = 96, pixelsPerInchY = 96;
  GuiRect digitBox;          // seven digit widths wide, one line high, of the default font
  int fixedFontLineHeight = 0;
  int toolbarThickness = 22;
  int statusBarHeight = 19;
  int nonClientHeight = 0;
  bool largeScreen = false;  // more than 1000 x 700 pixels
};

// The application object's state for the rest of the run.
struct GuiAppState {
  long processId = 0;
  std::string title;
  bool builtInBranding = true;
  std::string mainSize;        // Misc MAINSIZE as read at start
  bool mainSizeEmpty = true;
  bool mainVisible = true;     // false with /W N
  bool hiddenByCommand = false;
  GuiShowState showState = GuiShowState::Maximized;
  int mostOpenFolders = 10;
  GuiPreferences prefs;
  std::vector<GuiAuditFolder> auditFolders;
  std::string printFolder;     // ends with '/'
  std::string masteringFile;   // <program folder>QVRMSTR.INI
  bool mastering = false;
  GuiDisplayMeasures measures;
  std::array<std::string, kGuiUserMenuItems> userMenuTexts;
  wxFrame* mainFrame = nullptr;
  bool logonPosted = false;
  bool startupComplete = false;
};
GuiAppState& GuiApp();

// Process-wide values the frame keeps for the rest of the client.
struct GuiFrameState {
  int clientWidth = 0, clientHeight = 0;
  bool maximised = false;
  bool minimised = false;
  bool minimisedFromMaximised = false;
  bool applicationActive = true;
  bool closeConfirmed = false;
  bool graphicNotes = false;
  bool thumbnails = false;
  int userItemCount = 1;
};
GuiFrameState& GuiFrame();

// The conditions under which menu items are removed. The application object
// fills what it learns at start-up; the rest is read from the switches, the
// globals and the frame.
struct GuiAppFeatures {
  bool expressionFind = false;  // dialog 142 in the library
  bool customCommands = false;  // SHORTCUTS and dialog 146
  bool mastering = false;       // CD-ROM mastering available
  bool mailMachine = true;      // the machine offers mail at all
  int listGroupCounts[3] = {0, 0, 0};  // entries of 33330.., 33340.., 33350.. the frame holds
  std::string title;            // the program's title (/T or branding)
};
GuiAppFeatures& GuiFeatures();

// Hooks that later parts of the client fill; unset ones do nothing.
struct GuiAppHooks {
  std::function<bool()> loggedOn;
  std::function<int()> openDocCount;
  // Jobs not yet cancelled; called with the print-queue mutex already held.
  std::function<int()> pendingPrintJobs;
  std::function<void()> freeLogonFolderNames;
  std::function<void()> freePrintOverlays;
  std::function<void()> closeAllFolders;          // QvrCs_CloseAllFolders on the session, freeing with /Q
  std::function<void()> logoffAndFreeServers;
  std::function<void(bool shown)> showThumbnailBar;
  std::function<void(wxWindow* folderWindow)> layoutFolderWindow;  // re-lay out and refresh the folder window
  // The folder window's part of the folder-closed hook: frees the window's
  // criteria, activates the next folder's window and destroys this one;
  // answers whether the folder had a window.
  std::function<bool(QvrFolder*)> folderClosed;
  // The document windows' part of the document-closed hook: destroys the
  // document's tab and releases its view record; answers whether the
  // document had one.
  std::function<bool(QvrOpenDoc*)> docClosed;
  std::function<bool(int command)> viewCommandEnabled;  // the active view's enabling
  std::function<bool()> applyWindowAction;         // APPLY_WINDOW_ACTION
  std::function<int()> docWinAction;               // DOC_WIN_ACTION
  std::function<void(QvrNote*)> noteFreed;        // frees a graphic note's drawing
  std::function<void(const std::vector<std::string>&)> defaultCustomNames;
  std::function<void()> invalidateFolderWindows;
  // A folder window finished a search or a sort of its hit list.
  std::function<void(wxWindow* folderWindow)> searchCompleted;
  // The cancel of a folder window (Esc, Close): answers true when it took
  // the window's cancel over.
  std::function<bool(wxWindow* folderWindow)> cancelFolder;
  // Around each event a folder window or one of its controls handles: a
  // program whose folder windows belong to different sessions loads the
  // window's own there. Enter answers what leave is given back (null: leave
  // is not called).
  std::function<void*(wxWindow* folderWindow)> enterFolderEvent;
  std::function<void(void* entered)> leaveFolderEvent;
  // View of a folder window: answers true when it took the View over.
  std::function<bool(wxWindow* folderWindow)> viewFolder;
};
GuiAppHooks& GuiHooks();
