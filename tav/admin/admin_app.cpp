// The start and the end of the administration client.
#include "tav/admin/admin_app.h"
#include "tav/admin/sample_page.h"

#include <wx/menu.h>
#include <wx/statusbr.h>

#include <cstdlib>
#include <cstring>

#include "platform/ui/assertions.h"
#include "platform/ui/help.h"
#include "tav/admin/admin_ids.h"
#include "tav/admin/distrib_defs.h"
#include "tav/admin/end_signal.h"
#include "tav/admin/main_frame.h"
#include "tav/admin/routines.h"
#include "tav/admin/server_tree.h"
#include "tav/cs/api/qvrcs.h"
#include "tav/cs/api/qvrcs_doc.h"
#include "tav/gui/env/about.h"
#include "tav/gui/env/env.h"
#include "tav/gui/env/globals.h"
#include "tav/gui/env/message.h"
#include "tav/gui/env/profile.h"
#include "tav/gui/env/text.h"

namespace {

// Starts and ends the client over the process-wide state of AdmApp(). OnInit runs
// AdmInitApplication, which brings up the environment and reads the switches, then
// AdmInitInstance, which makes the main frame, fills the tree and logs on to a server named on the
// command line. AdmExitInstance takes it all down, from OnExit or from a start that fails
// half-way. This flag lets it run once per start: it is true until the environment is up, and a
// further call to the end then returns at once.
bool& exitDone() {
  static bool done = true;
  return done;
}

// The program's word of a note (the administration client keeps none).
void AdmFreeHookData(QvrNote* note) {
  if (note == nullptr) return;
  std::free(note->reserved);
  note->reserved = nullptr;
}

}  // namespace

AdmAppState& AdmApp() {
  static AdmAppState state;
  return state;
}

AdmSwitchValues& AdmSwitchValuesOf() {
  static AdmSwitchValues values{};
  return values;
}

std::vector<GuiSwitch> AdmSwitchTable() {
  AdmSwitchValues& v = AdmSwitchValuesOf();
  // Each limit is one less than its array, 110 of 111 and 11 of 12, which leaves room for the
  // closing zero. The pointers lead into a static object, so they stay valid after the table is
  // gone.
  return {{'T', &v.titleSeen, v.title, static_cast<int>(kAdmTitleMax)},
          {'I', &v.users, nullptr, 0},
          {'O', &v.groups, nullptr, 0},
          {'B', &v.applications, nullptr, 0},
          {'Q', &v.applGroups, nullptr, 0},
          {'E', &v.storageSets, nullptr, 0},
          {'D', &v.folders, v.folderValue, 11},
          {'R', &v.printers, nullptr, 0},
          {'C', &v.distribution, nullptr, 0}};
}

bool AdmInitApplication() {
  AdmAppState& app = AdmApp();
  app.title.clear();
  app.startupComplete = false;
  app.exitCode = 0;
  // 1.
  if (!GuiInitClientEnvironment('A')) return false;
  // Cleared only now, because before the environment is up there is nothing for AdmExitInstance to
  // end.
  exitDone() = false;
  // The object list loads the distribution definitions through this.
  AdmDistrib().ensureLoaded = &AdmEnsureDistribDefsLoaded;
  // 2.
  {
    std::vector<GuiSwitch> table = AdmSwitchTable();
    GuiParseSwitches(GuiEnv().commandLine.data(), table.data(), static_cast<int>(table.size()));
    const AdmSwitchValues& v = AdmSwitchValuesOf();
    AdmCategorySwitches& seen = AdmSwitches();
    // The position here is the index in seen, so users is 0 and distribution is 7; a reordering
    // would select the wrong categories. The title switch chooses no category and is left out.
    const int flags[8] = {v.users,   v.groups,  v.applications, v.applGroups, v.storageSets,
                          v.folders, v.printers, v.distribution};
    for (int i = 0; i < 8; ++i) seen.seen[i] = flags[i];
    seen.seen[8] = 0;
  }
  // 3.
  char size[256];
  GuiReadProfileString("Misc", "ADM_MAINSIZE", "", size, sizeof size, false);
  // The default is empty, so a missing entry and an empty one both count as no saved size.
  app.noSavedSize = size[0] == '\0';
  return true;
}

bool AdmInitInstance() {
  AdmAppState& app = AdmApp();
  GuiClientEnvironment& env = GuiEnv();
  // 1.
  app.parameterFont.reset();
  app.mainFrame = nullptr;
  // 3. PRODUCT.INF: its name, or the built-in title with OVSPLASH.BMP as
  // the splash; a damaged picture reads as none.
  const std::string name = GuiLoadBranding(env.programFolder);
  app.productNameMissing = name.empty();
  const AdmSwitchValues& v = AdmSwitchValuesOf();
  if (v.titleSeen) {
    app.title = v.title;
  } else {
    app.title = app.productNameMissing ? GuiLoadTextString(adm_ids::kTextBuiltInTitle) : name;
  }
  app.title.resize(GuiFitText(app.title, kAdmTitleMax));
  if (wxTheApp != nullptr) wxTheApp->SetAppDisplayName(wxString::FromUTF8(app.title));
  // 4. The dialog colours.
  AdmSetDialogBackground(0xC0C0C0);

  // 5. and 6. The main frame with both panes.
  auto* frame = new CMainFrame();
  // The frame is not yet stored in the shared state at this point, so a failure has only the frame
  // itself to destroy.
  if (!frame->Create(wxString::FromUTF8(app.title), app.noSavedSize)) {
    frame->Destroy();
    AdmShowError(adm_ids::kTextUnknownFailure);
    AdmExitInstance();
    return false;
  }
  app.mainFrame = frame;
  GuiGlobals().mainFrame = frame;
  GuiSetMainWindowContext(frame, app.title.c_str(), frame->GetStatusBar());
  if (!frame->tree()->Build()) {
    // The icons of the tree are missing from the library.
    app.exitCode = 1;
    // The context was given the frame and its status bar, so it is cleared before the frame is
    // destroyed. The same order holds when the font fails below.
    GuiSetMainWindowContext(nullptr, app.title.c_str(), nullptr);
    frame->Destroy();
    app.mainFrame = nullptr;
    GuiGlobals().mainFrame = nullptr;
    AdmExitInstance();
    return false;
  }
  if (wxTheApp != nullptr) wxTheApp->SetTopWindow(frame);
  frame->Show(true);

  // 7.
  AdmSetMenuProductName(frame->GetMenuBar(), app.title);
  // 8. The compare hook of the library compares texts; the program has none to give it.
  QvrCs_SetNoteFreedHook(AdmFreeHookData);
  // 9.
  app.appendSearchResults = false;
  app.startOnce[0] = app.startOnce[1] = 0;
  // 10.
  app.logoSeconds = GuiShowLogoSeconds();
  app.lineDataConversion = GuiLineDataConversion();
  // 11.
  app.parameterFont = std::make_unique<wxFont>(
      wxFontInfo(wxSize(0, 12)).FaceName("Courier New").Family(wxFONTFAMILY_TELETYPE).Bold());
  if (!app.parameterFont->IsOk()) {
    app.parameterFont.reset();
    AdmShowError(adm_ids::kTextNoMemory);
    GuiSetMainWindowContext(nullptr, app.title.c_str(), nullptr);
    frame->Destroy();
    app.mainFrame = nullptr;
    AdmExitInstance();
    return false;
  }
  // 12.
  frame->SetTitle(wxString::FromUTF8(app.title));
  // 14. The splash when there is one, else the About box, for the logo's seconds.
  if (app.logoSeconds > 0) {
    // While this is set, AdmOnAppAbout shows its box for the logo's seconds; at other times it
    // passes 0. With logoSeconds at 0 the logo is skipped.
    app.logoRunning = true;
    GuiShowStartupLogo(frame, static_cast<int>(app.logoSeconds));
    app.logoRunning = false;
  }
  // 15.
  frame->tree()->treeControl()->SetFocus();
  // 16.
  if (ClientSwitches.serverSeen) {
    // A copy, so the pointer handed to the logon stays valid even if the switches change
    // meanwhile.
    const std::string server = ClientSwitches.server;
    frame->tree()->LogonServer(server.c_str(), 1);
  }
  // Set after the logon has returned, and the start counts as successful whatever came of that
  // logon.
  app.startupComplete = true;
  return true;
}

int AdmExitInstance() {
  if (exitDone()) return 0;
  // Set before the work begins, so that a call arriving during the teardown does nothing.
  exitDone() = true;
  AdmAppState& app = AdmApp();
  GuiSetAboutInfo(std::nullopt, true, {}, {}, {}, {});
  GuiSetSplashBitmap(std::nullopt);
  // The state object is static and outlives the wx application, so the font has to be released
  // here and not by its destructor.
  app.parameterFont.reset();
  CSamplePageWnd::TermGlobals();
  QvrCs_SetNoteFreedHook(nullptr);
  GuiGlobals().mainFrame = nullptr;
  app.mainFrame = nullptr;
  // Ended last, as it was started first.
  GuiTermClientEnvironment();
  return 0;
}

void AdmOnAppAbout() {
  AdmAppState& app = AdmApp();
  GuiShowAbout(app.mainFrame, app.logoRunning ? static_cast<int>(app.logoSeconds) : 0);
}

void AdmHelpContents() {
  ostrell::ui::showHelp(GuiEnv().applicationHelpPath, ostrell::ui::HelpRequest::kContents);
}

void AdmHelpSearch() {
  ostrell::ui::showHelp(GuiEnv().applicationHelpPath, ostrell::ui::HelpRequest::kSearch, 0, std::string());
}

bool CAdminApp::OnInit() {
  ostrell::ui::installAssertionFilter();
  SetAppDisplayName("Ostrell Administrator");
  // The second stage runs only if the first succeeded. When it fails it has already called
  // AdmExitInstance itself, so nothing is left to end here.
  if (!AdmInitApplication() || !AdmInitInstance()) return false;
  // Until here an end request ends the process at once, which writes
  // nothing, as a start that fails half-way does.
  AdmInstallEndSignals();
  return true;
}

int CAdminApp::OnExit() {
  // Taken out first, so that an end request cannot arrive while the frame and the environment are
  // being torn down.
  AdmRemoveEndSignals();
  AdmExitInstance();
  return wxApp::OnExit();
}
