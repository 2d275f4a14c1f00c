// The user and group administration on the fixture archive (a local
// server): sending the pending permission lists, the user and group sheets
// and their search dialogs.
#include <wx/app.h>
#include <wx/dialog.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/registry/registry.h"
#include "platform/ui/message_box.h"
#include "tav/admin/admin_app.h"
#include "tav/admin/main_frame.h"
#include "tav/admin/object_list.h"
#include "tav/admin/pending_perms.h"
#include "tav/admin/routines.h"
#include "tav/admin/server_tree.h"
#include "tav/cs/admin/qvradmreq.h"
#include "tav/cs/wire/qvrcatreq.h"
#include "tav/gui/env/env.h"
#include "tav/gui/env/logon.h"
#include "tav/gui/env/profile.h"
#include "tav/gui/env/switch.h"
#include "tests/support/archive/archive_builder.h"
#include "tests/support/gui/gui_test.h"
#include "tests/support/temp_dir.h"

namespace user_group_test {

namespace fs = std::filesystem;
namespace archive = ostrell::test::archive;
using ostrell::Hive;
using ostrell::Registry;
using ostrell::ui::ScriptedAnswers;

const std::string kCommon = GuiSettingsKey({"Common"});
const std::string kAdmin = GuiSettingsKey({"Admin"});

class UserGroupTest : public ostrell::test::GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    const char* install = std::getenv("OSTRELL_INSTALL_DIR");
    savedInstall_ = install != nullptr ? install : "";
    for (const auto& e : fs::directory_iterator(ostrell::test::binDir())) {
      const std::string name = e.path().filename().string();
      if (name == "PRODUCT.INF" || name == "OVSPLASH.BMP" || name == "LOGO.BMP") continue;
      fs::create_symlink(e.path(), dir_ / name);
    }
    archive::ArchiveBuilder(archive::standardArchive()).write(dir_ / "archive");
    setenv("OSTRELL_INSTALL_DIR", dir_.str().c_str(), 1);
    Registry user(Hive::User);
    user.deleteKey("Software");
    const std::string key = kCommon + "\\@SRV@_Fixture";
    user.writeString(key, "HOST", "Fixture");
    user.writeString(key, "PROTOCOL", "1");
    user.writeString(key, "DIRECTORY", (dir_ / "archive").string());
    user.writeString(key, "UNIFIED", "0");
    user.writeString(kCommon + "\\Servers", "SERVERS", "Fixture");
    user.writeString(kAdmin + "\\Preferences", "SHOWLOGO", "0");
    AdmResetRequests();
    args_ = {"qvradm32"};
    argv_ = {args_[0].data(), nullptr};
    GuiSetCommandLine(1, argv_.data());
    ASSERT_TRUE(AdmInitApplication() && AdmInitInstance());
  }
  void TearDown() override {
    AdmReleasePending(0);
    AdmUserSheetMode() = AdmGroupSheetMode() = 0;
    if (CMainFrame* frame = CMainFrame::Instance()) {
      frame->OnCloseFrame();
      frame->Destroy();
    }
    ostrell::test::processPending();
    wxTheApp->ProcessIdle();
    AdmExitInstance();
    AdmResetRequests();
    GuiLogon() = GuiLogonState();
    setenv("OSTRELL_INSTALL_DIR", savedInstall_.c_str(), 1);
    GuiTest::TearDown();
  }

  CAdminTreeView* tree() const { return CAdminTreeView::Instance(); }
  CAdminListView* list() const { return CAdminListView::Instance(); }
  QvrSession* session() const { return tree()->GetServerNode(nullptr)->session; }

  bool logon(const char* user, const char* password) {
    ClientSwitches.userIdSeen = ClientSwitches.passwordSeen = 1;
    std::snprintf(ClientSwitches.userId, sizeof ClientSwitches.userId, "%s", user);
    std::snprintf(ClientSwitches.password, sizeof ClientSwitches.password, "%s", password);
    return tree()->LogonServer("Fixture", 0) == 1;
  }
  void showCategory(int category) {
    wxTreeItemId server = tree()->findServerItem("Fixture");
    ASSERT_TRUE(server.IsOk());
    wxTreeItemId item = tree()->findChild(server, category);
    ASSERT_TRUE(item.IsOk());
    tree()->treeControl()->SelectItem(item);
    ostrell::test::processPending();
  }

  // The permissions the id holds now, as the pending lists take them.
  void loadPerms(int32_t id) {
    char in[32];
    std::snprintf(in, sizeof in, " IN( %ld )", static_cast<long>(id));
    ASSERT_EQ(QvrReq_ListApplGroups(session(), 0, in, nullptr, 0, AdmOnApplGroupPermItem), QVR_RC_OK);
    ASSERT_EQ(QvrReq_ListFolders(session(), in, nullptr, nullptr, AdmOnFolderPermItem), QVR_RC_OK);
  }
  AdmPendingApplGroupPerm* applGroup(const char* name) {
    for (AdmPendingApplGroupPerm& e : AdmApplGroupPermList())
      if (std::strcmp(e.record->name, name) == 0) return &e;
    return nullptr;
  }
  AdmPendingFolderPerm* folder(const char* name) {
    for (AdmPendingFolderPerm& e : AdmFolderPermList())
      if (std::strcmp(e.record->name, name) == 0) return &e;
    return nullptr;
  }

  TempDir dir_;
  std::string savedInstall_;
  std::vector<std::string> args_;
  std::vector<char*> argv_;
};

// ---- Sending the permission lists -------------------------------------------------

TEST_F(UserGroupTest, ACopiedGroupGetsTheSourcesPermissionsWithoutTheFoldersOwnBits) {
  ASSERT_TRUE(logon(archive::kAdminUser, archive::kAdminPassword));
  showCategory(kAdmGroups);
  AdmGroupSheetMode() = 8;
  loadPerms(80002);
  ASSERT_NE(applGroup("Invoices"), nullptr);
  ASSERT_NE(folder("Customer documents"), nullptr);
  EXPECT_EQ(folder("Customer documents")->record->perm.perms, 1 | 16);
  ScriptedAnswers boxes;
  EXPECT_EQ(AdmAddApplGroupPerms("Auditors", 80007), 0);
  EXPECT_EQ(AdmAddFolderPerms("Auditors", 80007), 0);
  EXPECT_TRUE(boxes.asked().empty());
  AdmReleasePending(0);

  loadPerms(80007);
  ASSERT_NE(applGroup("Invoices"), nullptr);
  EXPECT_EQ(applGroup("Invoices")->record->perm.docPerms, 0x77);
  EXPECT_EQ(applGroup("Invoices")->record->perm.annPerms, 0x0F);
  ASSERT_NE(folder("Customer documents"), nullptr);
  EXPECT_EQ(folder("Customer documents")->record->perm.perms, 1);
  EXPECT_EQ(folder("Customer documents")->record->perm.hits, 1000u);
  ASSERT_NE(folder("Invoices"), nullptr);
}

TEST_F(UserGroupTest, AnUpdateSendsEachEntryByItsStateAndLeavesUntouchedOnesAlone) {
  ASSERT_TRUE(logon(archive::kAdminUser, archive::kAdminPassword));
  showCategory(kAdmGroups);
  AdmGroupSheetMode() = 2;
  loadPerms(80002);
  ASSERT_NE(applGroup("Invoices"), nullptr);
  ASSERT_NE(folder("Invoices"), nullptr);
  ASSERT_NE(folder("Customer documents"), nullptr);
  // Changed: the application group's document rights, the folder now with
  // its own field settings (its definition is read and sent along).
  applGroup("Invoices")->record->perm.docPerms = 0x01;
  applGroup("Invoices")->state = kAdmPendingChanged;
  folder("Invoices")->record->perm.perms = 1 | 16;
  folder("Invoices")->state = kAdmPendingChanged;
  // Deleted on the server.
  folder("Customer documents")->state = kAdmPendingDelete;
  // Added and removed again in the same sheet: nothing to send (a delete
  // of a row the server does not have would be reported).
  AdmFolderPermIn() = {1, 10};
  AdmAddFolderPermEntry(99999, "Nowhere", kAdmPendingNew, 0, nullptr);
  AdmFolderPermList().back().state = kAdmPendingDelete;
  ScriptedAnswers boxes;
  EXPECT_EQ(AdmApplyApplGroupPerms("Auditors", 80002), 0);
  EXPECT_EQ(AdmApplyFolderPerms("Auditors", 80002), 0);
  EXPECT_TRUE(boxes.asked().empty()) << boxes.texts().front();
  AdmReleasePending(0);

  loadPerms(80002);
  ASSERT_NE(applGroup("Invoices"), nullptr);
  EXPECT_EQ(applGroup("Invoices")->record->perm.docPerms, 0x01);
  ASSERT_NE(folder("Invoices"), nullptr);
  EXPECT_EQ(folder("Invoices")->record->perm.perms, 1 | 16);
  EXPECT_EQ(folder("Customer documents"), nullptr);

  // A loaded entry not marked as changed is not sent again, whatever it holds.
  folder("Invoices")->record->perm.perms = 1;
  EXPECT_EQ(AdmApplyFolderPerms("Auditors", 80002), 0);
  AdmReleasePending(0);
  loadPerms(80002);
  EXPECT_EQ(folder("Invoices")->record->perm.perms, 1 | 16);
}

TEST_F(UserGroupTest, EachRefusedEntryIsReportedAndTheWalkGoesOn) {
  ASSERT_TRUE(logon("CLERK2", "clerk2"));
  showCategory(kAdmUsers);
  AdmUserSheetMode() = 0;
  for (const char* name : {"Invoices", "Scans"}) {
    auto* record = static_cast<QvrAppGroupInfo*>(std::calloc(1, sizeof(QvrAppGroupInfo)));
    std::snprintf(record->name, sizeof record->name, "%s", name);
    record->agid = std::strcmp(name, "Invoices") == 0 ? 5001 : 5003;
    record->perm.idPerms = 1;
    AdmPendingApplGroupPerm entry;
    entry.record = record;
    AdmApplGroupPermList().push_back(std::move(entry));
  }
  ScriptedAnswers boxes;
  EXPECT_EQ(AdmAddApplGroupPerms("VIEWER", 1003), -1);
  const std::vector<std::string> texts = boxes.texts();
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_NE(texts[0].find("Invoices"), std::string::npos);
  EXPECT_NE(texts[1].find("Scans"), std::string::npos);
}

}  // namespace user_group_test
