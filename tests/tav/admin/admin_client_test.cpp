/*
 * Runs the administration client inside the test process, on an install folder of links and an
 * emptied user settings store. SetUp prepares both, the helpers write server definitions and
 * archives, start hands over a command line, and the logon helpers fill the shared ClientSwitches
 * before the tree logs on. The server list, the requests and the logon state live for the whole
 * process, so TearDown ends the program first and then resets them for the next test.
 */
#include "tests/tav/admin/admin_client_test.h"

#include <wx/app.h>
#include <wx/treectrl.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "platform/registry/registry.h"
#include "tav/admin/admin_app.h"
#include "tav/admin/main_frame.h"
#include "tav/admin/object_list.h"
#include "tav/admin/server_tree.h"
#include "tav/gui/env/env.h"
#include "tav/gui/env/logon.h"
#include "tav/gui/env/profile.h"
#include "tav/gui/env/servers.h"
#include "tav/gui/env/switch.h"

namespace adm_test {

namespace fs = std::filesystem;
using ostrell::Hive;
using ostrell::Registry;

// Filled during static initialisation, so other source files can rely on these only once main
// runs, not in initialisers of their own globals.
const std::string kCommon = GuiSettingsKey({"Common"});
const std::string kAdmin = GuiSettingsKey({"Admin"});

void idle(int ms) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  // The time is checked before a turn, so 0 ms runs none, and a slow turn can overrun the limit.
  while (std::chrono::steady_clock::now() < until) {
    wxTheApp->Yield(true);
    wxTheApp->ProcessIdle();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void AdminClientTest::SetUp() {
  GuiTest::SetUp();
  // Building a report path moves the process into the REPORT folder, so TearDown needs this to get
  // back.
  cwd_ = fs::current_path();
  const char* install = std::getenv("OSTRELL_INSTALL_DIR");
  savedInstall_ = install != nullptr ? install : "";
  // The build's install folder, but for the files and folders the tests write themselves.
  for (const auto& e : fs::directory_iterator(ostrell::test::binDir())) {
    // A link under one of these names would carry a test's write through to the build's own file
    // or folder.
    const std::string name = e.path().filename().string();
    if (name == "PRODUCT.INF" || name == "OVSPLASH.BMP" || name == "LOGO.BMP" || name == "master" ||
        name == "REPORT")
      continue;
    fs::create_symlink(e.path(), dir_ / name);
  }
  setenv("OSTRELL_INSTALL_DIR", dir_.str().c_str(), 1);
  Registry user(Hive::User);
  // Comes before any setting is written, as a later delete could take the new values too.
  user.deleteKey("Software");
  // No logo: the tests that want one ask for it.
  user.writeString(kAdmin + "\\Preferences", "SHOWLOGO", "0");
  AdmResetRequests();
  // The list lives for the process; each test reads its own.
  GuiFreeServerList();
}

void AdminClientTest::TearDown() {
  // A test that closed the frame itself has no instance left here; this serves tests that a failed
  // assertion ended early.
  if (CMainFrame* frame = CMainFrame::Instance()) {
    frame->OnCloseFrame();
    frame->Destroy();
  }
  ostrell::test::processPending();
  // Windows that were destroyed go now (the loop's idle time would take them).
  if (wxTheApp != nullptr) wxTheApp->ProcessIdle();
  AdmExitInstance();
  AdmResetRequests();
  GuiLogon() = GuiLogonState();
  GuiFreeServerList();
  peer_.reset();
  setenv("OSTRELL_INSTALL_DIR", savedInstall_.c_str(), 1);
  fs::current_path(cwd_);
  GuiTest::TearDown();
}

void AdminClientTest::defineLocal(const std::string& name, const fs::path& directory) {
  Registry user(Hive::User);
  // For "Fixture" the key ends in "\@SRV@_Fixture". PROTOCOL 1 goes with a DIRECTORY, PROTOCOL 0
  // with a HOST and PORT.
  const std::string key = kCommon + "\\@SRV@_" + name;
  user.writeString(key, "HOST", name);
  user.writeString(key, "PROTOCOL", "1");
  user.writeString(key, "DIRECTORY", directory.string());
  user.writeString(key, "UNIFIED", "0");
}

void AdminClientTest::defineRemote(const std::string& name, uint16_t port) {
  Registry user(Hive::User);
  const std::string key = kCommon + "\\@SRV@_" + name;
  user.writeString(key, "HOST", ostrell::peer::ArchivePeer::kHost);
  user.writeString(key, "PROTOCOL", "0");
  user.writeString(key, "PORT", std::to_string(port));
  user.writeString(key, "UNIFIED", "0");
}

void AdminClientTest::servers(const std::string& list) {
  // Replaces the whole list. Names are joined by commas, as in "Fixture,Remote", and need a
  // definition each.
  Registry(Hive::User).writeString(kCommon + "\\Servers", "SERVERS", list);
}

ostrell::peer::ArchivePeer& AdminClientTest::startPeer(const ostrell::test::archive::ArchiveModel& model,
                                                        const std::string& folder) {
  ostrell::test::archive::ArchiveBuilder(model).write(dir_ / folder);
  // A second call ends the earlier peer, so a reference returned before no longer holds.
  peer_ = std::make_unique<ostrell::peer::ArchivePeer>((dir_ / folder).string());
  return *peer_;
}

bool AdminClientTest::start(std::vector<std::string> args) {
  // The arguments stay in members because argv_ points into them. The pointers are taken only
  // after the insert, which moves the strings. {"/D", "2"} gives a count of 3, the closing null
  // left out.
  args_ = std::move(args);
  args_.insert(args_.begin(), "qvradm32");
  argv_.clear();
  for (std::string& a : args_) argv_.push_back(a.data());
  argv_.push_back(nullptr);
  GuiSetCommandLine(static_cast<int>(args_.size()), argv_.data());
  return AdmInitApplication() && AdmInitInstance();
}

void AdminClientTest::primeLogon() {
  primeLogon(ostrell::test::archive::kAdminUser, ostrell::test::archive::kAdminPassword);
}

void AdminClientTest::primeLogon(const char* user, const char* password) {
  ClientSwitches.userIdSeen = ClientSwitches.passwordSeen = 1;
  // A name longer than its field is cut, and the field still ends in a null.
  std::snprintf(ClientSwitches.userId, sizeof ClientSwitches.userId, "%s", user);
  std::snprintf(ClientSwitches.password, sizeof ClientSwitches.password, "%s", password);
}

bool AdminClientTest::logonAs(const std::string& server, const char* user, const char* password) {
  primeLogon(user, password);
  return CAdminTreeView::Instance()->LogonServer(server.c_str(), 0) == 1;
}

void AdminClientTest::showCategory(const std::string& server, int category) {
  wxTreeItemId serverItem = tree()->findServerItem(server.c_str());
  // A failed ASSERT leaves only this helper; the calling test goes on.
  ASSERT_TRUE(serverItem.IsOk());
  wxTreeItemId item = tree()->findChild(serverItem, category);
  ASSERT_TRUE(item.IsOk());
  tree()->treeControl()->SelectItem(item);
  ostrell::test::processPending();
}

std::vector<std::string> AdminClientTest::rowNames() const {
  std::vector<std::string> out;
  for (int i = 0; i < list()->rowCount(); ++i) out.push_back(list()->row(i).name);
  return out;
}

void AdminClientTest::selectRowsNamed(const std::vector<std::string>& wanted) {
  for (int i = 0; i < list()->rowCount(); ++i) {
    bool on = false;
    // Rows sharing a wanted name are all selected, and a name without a row is ignored.
    for (const std::string& w : wanted) on = on || list()->row(i).name == w;
    list()->selectRow(i, on);
  }
}

bool AdminClientTest::logon(const std::string& server) {
  primeLogon();
  return CAdminTreeView::Instance()->LogonServer(server.c_str(), 0) == 1;
}

CMainFrame* AdminClientTest::frame() const { return CMainFrame::Instance(); }
CAdminTreeView* AdminClientTest::tree() const { return CAdminTreeView::Instance(); }
CAdminListView* AdminClientTest::list() const { return CAdminListView::Instance(); }

}  // namespace adm_test
