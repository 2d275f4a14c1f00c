// The start and the end of the end-user client.
#include "tav/gui/app/app.h"

#include <unistd.h>

#include <wx/dcscreen.h>
#include <wx/dialog.h>
#include <wx/display.h>
#include <wx/font.h>
#include <wx/frame.h>
#include <wx/menu.h>
#include <wx/settings.h>
#include <wx/statusbr.h>
#include <wx/timer.h>
#include <wx/toolbar.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>

#include "platform/os/library.h"
#include "platform/ui/assertions.h"
#include "platform/ui/message_box.h"
#include "platform/ui/resources.h"
#include "platform/ui/wait.h"
#include "tav/cs/api/qvrcs.h"
#include "tav/cs/os/qvros.h"
#include "tav/gui/env/about.h"
#include "tav/gui/frame/commands.h"
#include "tav/gui/app/connect.h"
#include "tav/gui/view/doc_find.h"
#include "tav/gui/view/doc_retrieve.h"
#include "tav/gui/print/print_dialog.h"
#include "tav/gui/frame/thumbnail_bar.h"
#include "tav/gui/env/env.h"
#include "tav/gui/frame/frame_commands.h"
#include "tav/gui/env/globals.h"
#include "tav/gui/tools/mail.h"
#include "tav/gui/notes/graphic_tools.h"
#include "tav/gui/print/print_worker.h"
#include "tav/gui/folder/folder_window.h"
#include "tav/gui/frame/mainframe.h"
#include "tav/gui/notes/notes_window.h"
#include "tav/gui/env/message.h"
#include "tav/gui/env/profile.h"
#include "tav/gui/env/resource_ids.h"
#include "tav/gui/env/switch.h"
#include "tav/gui/env/text.h"

namespace fs = std::filesystem;

namespace {

std::optional<ostrell::os::Library>& userExitLibrary() {
  static std::optional<ostrell::os::Library> library;
  return library;
}

std::unique_ptr<wxFont>& dialogFont() {
  static std::unique_ptr<wxFont> font;
  return font;
}

bool& exitDone() {
  static bool done = true;
  return done;
}

bool run(const std::function<bool()>& hook) { return !hook || hook(); }
void run(const std::function<void()>& hook) {
  if (hook) hook();
}

bool isLetter(const char* value, char letter) {
  return value != nullptr && value[0] != '\0' && value[1] == '\0' &&
         QvrOs_CharToUpper(value[0]) == letter;
}

// A box of the framework (message 77) or a plain one (10001): an error with
// the title as caption and no owner window.
void plainBox(int textId, const std::string& insert = {}) {
  GuiMsgArg arg = GuiArgText(insert.c_str());
  ostrell::ui::MessageBoxRequest r;
  r.text = GuiFormatMessageText(GuiLoadTextString(textId), 2, &arg, insert.empty() ? 0 : 1);
  r.caption = GuiApp().title;
  r.buttons = ostrell::ui::MessageButtons::Ok;
  r.icon = ostrell::ui::MessageIcon::Error;
  ostrell::ui::showMessageBox(r);
  GuiMsgFlags().errorShown = true;
}

// /E: the user-exit library, whose fifteen entries go to the client-services
// library in the order it takes them; an entry the library lacks stays null.
bool loadUserExits(const std::string& path) {
  std::optional<ostrell::os::Library> library = ostrell::os::Library::load(path);
  if (!library) return false;
  auto entry = [&](const char* name) { return library->entry(name); };
  QvrCs_RegisterUserExits(
      reinterpret_cast<QvrExitLogonFn>(entry("QvrExitLogon")), reinterpret_cast<QvrExitLogoffFn>(entry("QvrExitLogoff")),
      reinterpret_cast<QvrExitChangePasswordFn>(entry("QvrExitChangePassword")),
      reinterpret_cast<QvrExitOpenFolderFn>(entry("QvrExitOpenFolder")),
      reinterpret_cast<QvrExitSearchFolderFn>(entry("QvrExitSearchFolder")),
      reinterpret_cast<QvrExitCloseFolderFn>(entry("QvrExitCloseFolder")),
      reinterpret_cast<QvrExitOpenDocFn>(entry("QvrExitOpenDoc")),
      reinterpret_cast<QvrExitPrintDocFn>(entry("QvrExitPrintDoc")),
      reinterpret_cast<QvrExitRetrieveNotesFn>(entry("QvrExitRetrieveNotes")),
      reinterpret_cast<QvrExitSaveNoteFn>(entry("QvrExitSaveNote")),
      reinterpret_cast<QvrExitDeleteNoteFn>(entry("QvrExitDeleteNote")),
      reinterpret_cast<QvrExitFreeNoteFn>(entry("QvrExitFreeNote")),
      reinterpret_cast<QvrExitCloseDocFn>(entry("QvrExitCloseDoc")),
      reinterpret_cast<QvrExitFreeDocFn>(entry("QvrExitFreeDoc")),
      reinterpret_cast<QvrExitCancelOperationFn>(entry("QvrExitCancelOperation")));
  userExitLibrary() = std::move(library);
  return true;
}

void unloadUserExits() {
  if (!userExitLibrary()) return;
  // Nothing may call into the library once it is gone.
  QvrCs_RegisterUserExits(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                          nullptr, nullptr, nullptr, nullptr, nullptr);
  userExitLibrary().reset();
}

// Paths PRINT made the current folder, or created and then made current.
bool preparePrintFolder(GuiAppState& app) {
  std::string def = GuiEnv().installFolder + "/PRINT";
  // Of any length: a longer one would read as unset and print below the install folder.
  std::string folder = GuiReadProfileText("Paths", "PRINT", true).value_or(def);
  if (folder.empty()) folder = def;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  if (::chdir(folder.c_str()) != 0) {
    std::error_code ec;
    fs::create_directory(folder, ec);
    if (ec || ::chdir(folder.c_str()) != 0) {
      GuiShowErrorArgs(gui_ids::kTextFolderUnusable, {GuiArgText(folder.c_str())});
      return false;
    }
  }
  app.printFolder = folder + "/";
  return true;
}

void takeDisplayMeasures(GuiAppState& app, wxFrame* frame) {
  GuiDisplayMeasures& m = app.measures;
  wxScreenDC screen;
  wxSize ppi = screen.GetPPI();
  m.pixelsPerInchX = ppi.x;
  m.pixelsPerInchY = ppi.y;
  screen.SetFont(wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT));
  wxSize digit = screen.GetTextExtent("0");
  m.digitBox = GuiRect{0, 0, digit.x * 7, screen.GetCharHeight()};
  if (dialogFont()) {
    screen.SetFont(*dialogFont());
    m.fixedFontLineHeight = screen.GetCharHeight();
  }
  bool shown = frame->IsShown();
  wxToolBar* bar = frame->GetToolBar();
  if (shown && bar != nullptr) {
    wxSize size = bar->GetSize();
    m.toolbarThickness = std::min(size.y, size.x - 1);
  } else {
    m.toolbarThickness = 22;
  }
  wxStatusBar* status = frame->GetStatusBar();
  m.statusBarHeight = shown && status != nullptr ? status->GetSize().y : 19;
  m.nonClientHeight = frame->GetSize().y - frame->GetClientSize().y;
  wxSize screenSize = wxGetDisplaySize();
  m.largeScreen = screenSize.x > 1000 && screenSize.y > 700;
}

void showMainFrame(wxFrame* frame, GuiShowState state) {
  switch (state) {
    case GuiShowState::Hidden:
      return;
    case GuiShowState::Maximized:
      frame->Maximize(true);
      break;
    case GuiShowState::Minimized:
      frame->Iconize(true);
      break;
    case GuiShowState::Normal:
      break;
  }
  frame->Show(true);
}

// A start that fails after the main frame exists: the frame goes, and the end
// runs without writing (the start did not complete).
bool failStart() {
  GuiAppState& app = GuiApp();
  if (app.mainFrame != nullptr) {
    // No box of the end may name the frame as its owner.
    GuiSetMainWindowContext(nullptr, app.title.c_str(), nullptr);
    GuiGlobals().mainFrame = nullptr;
    app.mainFrame->Destroy();
    app.mainFrame = nullptr;
  }
  GuiExitInstance();
  return false;
}

// The session's end (SIGTERM, SIGINT, SIGHUP) closes the main frame as a
// user's close would, so the client ends through its own close sequence.
// The toolkit hands the signal over to the event loop through its wake-up
// pipe, so the handler runs there, and the watch that carries the end out
// ticks only once an end was asked for: an idle client is never woken.
std::atomic<bool> gEndRequested{false};
wxTimer* gEndWatch = nullptr;
void onEndSignal(int) {
  gEndRequested = true;
  if (gEndWatch != nullptr && !gEndWatch->IsRunning()) gEndWatch->Start(200);
}

}  // namespace

const wxFont* GuiDialogFont() { return dialogFont().get(); }

bool GuiInitApplication() {
  GuiAppState& app = GuiApp();
  app = GuiAppState();
  // 1.
  if (!GuiInitClientEnvironment('C')) return false;
  exitDone() = false;
  // 2.
  run(GuiStartHooks().removeHeldTempDocuments);
  // 3.
  app.processId = static_cast<long>(::getpid());
  // 4.
  {
    std::vector<GuiSwitch> table = GuiMainSwitchTable();
    GuiParseSwitches(GuiEnv().commandLine.data(), table.data(), static_cast<int>(table.size()));
  }
  // 5.
  {
    char buffer[501];
    GuiReadProfileString("Misc", "MAINSIZE", "", buffer, sizeof buffer, false);
    app.mainSize = buffer;
    app.mainSizeEmpty = app.mainSize.empty();
  }
  // 6.
  app.hiddenByCommand = false;
  app.mainVisible = !(ClientSwitches.windowStateSeen && isLetter(ClientSwitches.windowState, 'N'));
  // 7.
  app.showState =
      GuiMainShowState(ClientSwitches.windowStateSeen != 0, ClientSwitches.windowState, app.mainSizeEmpty);
  return true;
}

bool GuiInitInstance() {
  GuiAppState& app = GuiApp();
  GuiStartHookTable& hooks = GuiStartHooks();
  GuiClientEnvironment& env = GuiEnv();
  // 1.
  app.startupComplete = false;
  app.logonPosted = false;
  app.auditFolders.clear();
  app.mainFrame = nullptr;

  // 2.
  std::string brandedName = GuiLoadBranding(env.programFolder);
  app.builtInBranding = brandedName.empty();
  if (ClientSwitches.titleSeen) {
    app.title = ClientSwitches.title;
  } else {
    app.title = app.builtInBranding ? GuiLoadTextString(gui_ids::kTextBuiltInTitle) : brandedName;
  }
  app.title.resize(GuiFitText(app.title, kGuiTitleMax));
  if (wxTheApp != nullptr) wxTheApp->SetAppDisplayName(wxString::FromUTF8(app.title));

  // 3. The dialog colours and the recent-file list are the desktop theme's
  // and the framework's; nothing here keeps recent files.

  // 4.
  if (!run(hooks.initOle)) {
    plainBox(gui_ids::kTextOleFailed);
    GuiTermClientEnvironment();
    return failStart();
  }
  // 5.
  if (!run(hooks.registerDocumentTemplate)) return failStart();

  // 6. The thumbnail bar is a pane the frame makes with itself.
  GuiInstallThumbnailBar();
  wxFrame* frame = nullptr;
  if (hooks.createMainFrame) {
    frame = hooks.createMainFrame(app.title);
  } else {
    auto* main = new CMainFrame();
    if (main->Create(wxString::FromUTF8(app.title))) {
      frame = main;
    } else {
      main->Destroy();
    }
  }
  if (frame == nullptr) {
    plainBox(gui_ids::kTextCannotCreate);
    GuiTermClientEnvironment();
    return failStart();
  }
  app.mainFrame = frame;
  if (wxTheApp != nullptr) wxTheApp->SetTopWindow(frame);
  showMainFrame(frame, app.showState);

  // 7.
  GuiGlobals().mainFrame = frame;
  GuiSetMainWindowContext(frame, app.title.c_str(), frame->GetStatusBar());
  // The frame's commands reach the session through these from now on.
  GuiInstallFrameCommandHooks();

  // 8. Never started as an embedded server here.
  if (!run(hooks.registerAutomationServer)) return failStart();

  // 9.
  if (!GuiLoadClientSettings()) return failStart();

  // 10.
  if (!preparePrintFolder(app)) return failStart();

  // 11.
  if (ClientSwitches.exitLibrary[0] != '\0') {
    std::string path = ClientSwitches.exitLibrary;
    bool loaded = hooks.loadUserExits ? hooks.loadUserExits(path) : loadUserExits(path);
    if (!loaded) {
      GuiShowErrorArgs(gui_ids::kTextUserExitsNotLoaded, {GuiArgText(path.c_str())});
      GuiTermClientEnvironment();
      return failStart();
    }
  }

  // 12.
  if (!run(hooks.startDde)) return failStart();

  // 13. The worker's routines fill whatever hooks no one else has put.
  GuiInstallPrintWorker();
  GuiConnectPrintWorkerToFrame();
  if (!run(hooks.startPrintQueue)) {
    GuiShowErrorArgs(gui_ids::kTextCannotCreate);
    GuiTermClientEnvironment();
    return failStart();
  }

  // 14.
  app.mostOpenFolders = GuiMostOpenFolders(ClientSwitches.folderSeen != 0, ClientSwitches.noFolderClose != 0,
                                           ClientSwitches.maxFoldersSeen != 0, ClientSwitches.maxFolders);
  // 15.
  GuiFeatures().title = app.title;
  if (hooks.brandMenuTexts) {
    hooks.brandMenuTexts(app.title);
  } else {
    GuiBrandMenuTexts();
  }
  // 16.
  if (hooks.registerClientServicesHooks) {
    hooks.registerClientServicesHooks();
  } else {
    GuiRegisterCsHooks();
  }
  GuiInstallDocRetrieval();
  GuiInstallDocFind();
  GuiInstallNoteHooks();
  GuiInstallPrintDialog();
  GuiConnectClientParts();
  QvrCs_SetNoteFilter(1);

  // 17.
  dialogFont() = std::make_unique<wxFont>(wxFontInfo(wxSize(0, 11)).Family(wxFONTFAMILY_SWISS));
  {
    GuiPreferenceContext context;
    if (const ostrell::ui::ResourceLibrary* lib = env.resources.get()) {
      context.hasExpressionFindDialog = lib->hasDialog(gui_ids::kDialogExpressionFind);
      context.hasCustomCommandDialog = lib->hasDialog(gui_ids::kDialogCustomCommands);
    }
    context.graphicNotes = GuiFrame().graphicNotes;
    context.builtInStampText = GuiLoadTextString(gui_ids::kTextStamp);
    app.prefs = GuiReadPreferences(context);
    if (app.prefs.graphicNotes && GuiGraphicPropsHooks().readSettings) GuiGraphicPropsHooks().readSettings();
  }
  GuiFeatures().expressionFind = app.prefs.findExp != 0;
  GuiFeatures().customCommands = app.prefs.shortcuts != 0;
  // The document windows arrange themselves by the preferences as they stand.
  if (!GuiHooks().applyWindowAction) GuiHooks().applyWindowAction = [] { return GuiApp().prefs.applyWindowAction != 0; };
  if (!GuiHooks().docWinAction) GuiHooks().docWinAction = [] { return static_cast<int>(GuiApp().prefs.docWinAction); };

  // 18.
  app.auditFolders = GuiReadAuditFolders(env.programFolder + "QVRGUI.CFG");

  // 19.
  app.masteringFile = env.programFolder + "QVRMSTR.INI";
  app.mastering = GuiMasteringAvailable(env.programFolder);
  if (app.mastering && ::chdir(env.programFolder.c_str()) != 0) app.mastering = false;
  GuiFeatures().mastering = app.mastering;
  if (!app.mastering) GuiRemoveMasteringMenu();

  // 20. Right-to-left text is reordered by the toolkit itself: no compare hook.
  takeDisplayMeasures(app, frame);

  // 21.
  if (app.prefs.showToolbar == 0 && frame->GetToolBar() != nullptr) frame->GetToolBar()->Hide();
  if (app.prefs.showStatusBar == 0 && frame->GetStatusBar() != nullptr) frame->GetStatusBar()->Hide();
  if (wxStatusBar* status = frame->GetStatusBar(); status != nullptr && status->GetFieldsCount() > kGuiHitCountPane) {
    status->SetStatusText("      0", kGuiHitCountPane);
  }
  if (app.prefs.showToolbar == 0 || app.prefs.showStatusBar == 0) frame->SendSizeEvent();

  // 22.
  GuiReadCustomCommands(app.prefs);

  // 23.
  if (wxMenuBar* menus = frame->GetMenuBar()) {
    for (int i = 0; i < kGuiUserMenuItems; ++i) {
      wxMenuItem* item = menus->FindItem(kGuiUserMenuFirst + i);
      std::string text = item != nullptr ? item->GetItemLabel().utf8_string() : std::string();
      text.resize(GuiFitText(text, 100));
      app.userMenuTexts[static_cast<size_t>(i)] = text;
    }
  }

  // 24.
  if (hooks.pruneMenus) {
    hooks.pruneMenus();
  } else {
    GuiPruneMenus();
  }

  // 25. The branding was handed over at step 2.
  GuiShowStartupLogo(frame, static_cast<int>(GuiShowLogoSeconds()));

  // 26.
  if (GuiPostsLogon(ClientSwitches.noAutoLogon != 0, ClientSwitches.serverSeen != 0, ClientSwitches.userIdSeen != 0,
                    ClientSwitches.passwordSeen != 0)) {
    wxQueueEvent(frame, new wxCommandEvent(wxEVT_MENU, kGuiLogonCommand));
    app.logonPosted = true;
  }

  // 27.
  app.startupComplete = true;
  return true;
}

int GuiExitInstance() {
  if (exitDone()) return 0;
  exitDone() = true;
  GuiAppState& app = GuiApp();
  GuiStartHookTable& hooks = GuiStartHooks();
  // 2.
  run(hooks.endDde);
  run(hooks.endPrintQueue);
  // 3.
  run(hooks.freeTables);
  dialogFont().reset();
  GuiSetAboutInfo(std::nullopt, true, {}, {}, {}, {});
  GuiSetSplashBitmap(std::nullopt);
  // 4.
  GuiFreeClientSettings();
  // The mail session's private attachment folders go with the client.
  GuiEndMailSession();
  app.auditFolders.clear();
  // 5.
  if (app.startupComplete) {
    if (app.prefs.graphicNotes && GuiGraphicPropsHooks().writeSettings) GuiGraphicPropsHooks().writeSettings();
    GuiWritePreferences(app.prefs);
    run(hooks.writeMasteringFolders);
    run(hooks.unloadMastering);
  }
  GuiReleaseTempFileLock();
  GuiGlobals().mainFrame = nullptr;
  app.mainFrame = nullptr;
  // A print worker that did not end within the close sequence's wait still
  // uses its session and the language texts: they stay to the end of the
  // process rather than being freed under it.
  if (!GuiPrintWorkerBusy()) GuiTermClientEnvironment();
  // 6.
  unloadUserExits();
  return 0;
}

bool CQvrApp::InitApplication() { return GuiInitApplication(); }
bool CQvrApp::InitInstance() { return GuiInitInstance(); }
int CQvrApp::ExitInstance() { return GuiExitInstance(); }

bool CQvrApp::OnInit() {
  ostrell::ui::installAssertionFilter();
  SetAppDisplayName("Ostrell Client");
  if (!InitApplication() || !InitInstance()) return false;
  // Until here an end request ends the process at once, which writes nothing,
  // as a start that fails half-way does.
  auto* watch = new wxTimer();
  watch->Bind(wxEVT_TIMER, [watch](wxTimerEvent&) {
    if (!gEndRequested.load()) return;
    // A modal dialog (the logon dialog at start) and a message box (a
    // refused logon's, over that dialog) live on the stack of the command
    // that runs them: end them first, the innermost first, and close the
    // frame on a later tick once they have returned, or the frame's end
    // would free them under that command. A cancelable wait ends with its
    // work.
    if (ostrell::ui::endShownMessageBoxes() || ostrell::ui::isWaiting()) return;
    for (auto node = wxTopLevelWindows.GetLast(); node; node = node->GetPrevious()) {
      auto* dialog = dynamic_cast<wxDialog*>(node->GetData());
      if (dialog != nullptr && dialog->IsModal()) {
        dialog->EndModal(wxID_CANCEL);
        return;
      }
    }
    gEndRequested = false;
    if (wxWindow* top = wxTheApp != nullptr ? wxTheApp->GetTopWindow() : nullptr) {
      // No one is there to answer the exit question: the close goes on as
      // confirmed, through the whole close sequence.
      GuiMsgFlags().unattended = true;
      top->Close(true);
    } else {
      watch->Stop();
      if (wxTheApp != nullptr) wxTheApp->ExitMainLoop();
    }
  });
  endWatch_.reset(watch);
  gEndWatch = watch;
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) SetSignalHandler(signal, onEndSignal);
  return true;
}

int CQvrApp::OnExit() {
  gEndWatch = nullptr;
  endWatch_.reset();
  ExitInstance();
  return wxApp::OnExit();
}
