// The start and end of the control module.
#include "tav/ole/ole_module.h"

#include <unistd.h>

#include <system_error>

#include "tav/cs/api/qvrcs.h"
#include "tav/gui/env/about.h"
#include "tav/gui/env/app_state.h"
#include "tav/gui/env/env.h"
#include "tav/gui/env/globals.h"
#include "tav/gui/env/message.h"
#include "tav/gui/env/servers.h"
#include "tav/gui/folder/doc_list.h"
#include "tav/gui/tools/external_apps.h"
#include "tav/gui/view/doc_retrieve.h"
#include "tav/ole/ole_dde.h"
#include "tav/ole/ole_doc.h"
#include "tav/ole/qvr_ctrl.h"

namespace qvr_ole {

OleModuleState& OleModule() {
  static OleModuleState state;
  return state;
}

std::recursive_mutex& OleStateMutex() {
  static std::recursive_mutex mutex;
  return mutex;
}

namespace {

std::string currentFolder() {
  std::error_code ec;
  std::string folder = std::filesystem::current_path(ec).string();
  return ec ? std::string() : folder;
}

void backToStartFolder() {
  const std::string& folder = OleModule().startFolder;
  if (!folder.empty() && ::chdir(folder.c_str()) != 0) {
    // The folder went away while the module started: the process keeps the
    // one the start left, as it would after any failed chdir.
  }
}

bool failStart() {
  OleModuleState& m = OleModule();
  OcxStopDdeServer();
  if (m.settingsLoaded) {
    GuiReleaseTempFileLock();
    GuiFreeClientSettings();
    m.settingsLoaded = false;
  }
  OcxShutdownClientCore();
  backToStartFolder();
  return false;
}

}  // namespace

void OcxShutdownClientCore() {
  GuiFreeServerList();
  // Puts back the help path the configuration replaced, releases the
  // language library and stops the client-services library when started.
  GuiTermClientEnvironment();
}

bool OleModuleStart() {
  OleModuleState& m = OleModule();
  if (m.started) return true;
  // 2.
  m.processId = static_cast<long>(::getpid());
  m.startFolder = currentFolder();
  if (m.startFolder.size() > 256) m.startFolder.clear();

  // 3. The container's switches are not the control's: the configuration
  // sees an empty command line, and the container's is put back after.
  {
    GuiClientEnvironment& env = GuiEnv();
    std::string containerLine = std::move(env.commandLine);
    env.commandLine.clear();
    const bool configured = GuiInitClientEnvironment('C');
    GuiEnv().commandLine = std::move(containerLine);
    if (!configured) return failStart();
  }
  // 4.
  GuiInitExternalFiles();

  // 5. Nothing of a control is current yet; the folder window preferences
  // are the control's, not the user's.
  OcxClearSharedState();
  GuiAppState& app = GuiApp();
  app.prefs.autoView = 0;
  app.prefs.selectionMode = 0;
  DocEngine_SetSelectionKind(0);
  app.prefs.folderListInitSel = 2;
  app.mainVisible = true;

  // 6.
  GuiSetMainWindowContext(nullptr, "", nullptr);

  // 7. The control's temporary files and their lock are its own; the lock is
  // held while a control lives, not while the module is loaded.
  GuiClientGlobals& globals = GuiGlobals();
  globals.tempExtension = ".OLE";
  globals.tempLockName = ".qvrole.lock";
  if (!GuiLoadClientSettings()) return failStart();
  m.settingsLoaded = true;
  GuiReleaseTempFileLock();
  if (!OcxStartDdeServer()) return failStart();
  // A click in a control's hit list picks the one document to open.
  CDocList::OneRowClicks() = true;

  // 8. The state lock is a process object made before any control exists.
  (void)OleStateMutex();

  // 9.
  OcxSetSharedMessageMode(2);
  GuiSetAboutInfo(std::nullopt, true, GuiEnv().programFolder + "PRODUCT.INF", "Product", "ABOUT_TITLE",
                  "ABOUT_LINE%d");

  // 10.
  QvrCs_SetFolderClosedHook(&OcxFolderClosedHook);
  QvrCs_SetDocClosedHook(&OcxDocClosedHook);
  QvrCs_SetResourceFreedHook(&GuiDeleteDocFile);
  OcxInstallFolderWindowHooks();
  OcxJoinEngines();

  // 11.
  backToStartFolder();
  m.started = true;
  return true;
}

void OleModuleStop() {
  OleModuleState& m = OleModule();
  if (!m.started) return;
  m.mainWindow = nullptr;
  OcxStopDdeServer();
  QvrCs_SetFolderClosedHook(nullptr);
  QvrCs_SetDocClosedHook(nullptr);
  OcxRemoveFolderWindowHooks();
  GuiHooks().viewFolder = nullptr;
  GuiReleaseExternalProcesses();
  // The library frees its resource groups when it ends: the hook deletes
  // the files retrieved for them until then.
  OcxShutdownClientCore();
  QvrCs_SetResourceFreedHook(nullptr);
  // The engines follow the user's preference again in a client that goes on.
  DocEngine_SetSelectionKind(kDocSelectionKindUnset);
  if (m.settingsLoaded) {
    GuiReleaseTempFileLock();
    GuiFreeClientSettings();
    m.settingsLoaded = false;
  }
  m.started = false;
}

}  // namespace qvr_ole
