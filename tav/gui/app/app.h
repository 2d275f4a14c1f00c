// The end-user client's application object: the start in two stages
// (InitApplication: environment, switches and the main window's show state;
// InitInstance: branding, the main frame, shared settings, the print folder,
// the services of later windows, preferences, audit folders, the splash and
// the logon) and the end (ExitInstance), which writes the preferences back
// only when the start completed.
//
// The steps of the start that later parts of the client fill (held temporary
// documents, the document template, the DDE service, the print-queue thread,
// the external tools, mastering) are hooks in GuiStartHooks(): an empty hook
// succeeds and does nothing, and each keeps its place in the order. The menu
// texts, the client-services hooks, the menu pruning and the user-exit
// loader are built in; a hook set for one of them replaces it. The component-server steps
// (OLE initialisation and registration) have no counterpart on this platform
// and succeed as well; their hooks exist so that a test can make them fail.
//
// Each stage is also a free function (GuiInitApplication, GuiInitInstance,
// GuiExitInstance) over the process-wide state GuiApp(), so that tests run
// the whole start and end in-process under their own wx application.
#pragma once

#include <wx/app.h>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/resource_ids.h"
#include "tav/gui/gui_prefs.h"
#include "tav/gui/gui_screen.h"

class wxFont;
class wxFrame;
class wxTimer;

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

// The three stages; false from the first two ends the program (the second
// then runs the third itself, which writes nothing).
bool GuiInitApplication();
bool GuiInitInstance();
int GuiExitInstance();

// The fixed dialog font made at start (labels of note icons), or null.
const wxFont* GuiDialogFont();

// The wx application of qvrgui32.
class CQvrApp : public wxApp {
 public:
  bool InitApplication();
  bool InitInstance();
  int ExitInstance();

  bool OnInit() override;
  int OnExit() override;

 private:
  std::unique_ptr<wxTimer> endWatch_;
};
