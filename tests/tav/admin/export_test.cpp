// The export of server objects between two local archives: what reaches the
// target for each kind, the conflicts with and without continue-on-errors,
// the export log, a stopped run, and the dialog driven by keys and clicks.
#include <wx/app.h>
#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/listctrl.h>
#include <wx/uiaction.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/registry/registry.h"
#include "platform/ui/message_box.h"
#include "tav/admin/admin_app.h"
#include "tav/admin/admin_ids.h"
#include "tav/admin/change_report.h"
#include "tav/admin/export_dialog.h"
#include "tav/admin/main_frame.h"
#include "tav/admin/object_list.h"
#include "tav/admin/report_state.h"
#include "tav/admin/routines.h"
#include "tav/admin/server_tree.h"
#include "tav/cs/admin/qvradmcache.h"
#include "tav/cs/admin/qvradmreq.h"
#include "tav/cs/wire/qvrcatreq.h"
#include "tav/gui/env/env.h"
#include "tav/gui/env/logon.h"
#include "tav/gui/env/profile.h"
#include "tav/gui/env/switch.h"
#include "tests/support/archive/archive_builder.h"
#include "tests/support/gui/gui_test.h"
#include "tests/support/temp_dir.h"
#include "tests/tav/admin/admin_client_test.h"

namespace export_test {

using adm_test::kCommon;
using adm_test::idle;

namespace fs = std::filesystem;
namespace archive = ostrell::test::archive;
namespace exids = adm_export_ids;
using ostrell::Hive;
using ostrell::Registry;
using ostrell::test::TempDir;
using ostrell::ui::kIdOk;
using ostrell::ui::ScriptedAnswers;

// The fixture writes two local archives, registers them as the servers Fixture and Target, and
// logs on to Fixture alone. Tests select rows in the object list, open the export dialog through
// this frame command or a drop, run it, and compare the dialog's rows, the log and the target's
// contents with what the source holds. The source adds objects tied to a user the target lacks, so
// one export can show both the refusal and the partial result with continue-on-errors. List
// requests report through callbacks into file-level containers, which a test clears before it
// asks.
constexpr int kExportCommand = 35;

// The source holds what the target lacks: a user, a group with a member
// the target lacks, and a storage set whose primary node refers to a
// secondary node.
archive::ArchiveModel sourceModel() {
  // The target is written from this same standard archive, so whatever is not added below exists
  // on both sides with the same names and ids.
  archive::ArchiveModel m = archive::standardArchive();
  archive::UserDef user;
  user.name = "EXPUSER";
  // The uid comes back in the folder and application group permissions and in a view below. The
  // tests check that 1500 itself never reaches the target's rows.
  user.uid = 1500;
  user.password = "expuser";
  user.description = "Moves house";
  user.extra = {{"COMPANY", "Ostrell"}};
  m.users.push_back(user);
  // The owner 1002 is CLERK2, whom both servers have. Of the two members only CLERK1 is on the
  // target, so the group can arrive there with one member at most.
  m.groups.push_back({80010, "Exporters", "Travel with the export", 1002, {"CLERK1", "EXPUSER"}});
  archive::StorageSetDef set;
  set.sid = 200;
  set.name = "Offsite";
  set.description = "Two discs";
  archive::NodeDef primary;
  primary.nid = 1;
  primary.name = "DISC.2";
  primary.status = 15;
  // Refers to the source's id of DISC.3. On the target the link has to carry whatever id that node
  // received there.
  primary.secNid = 2;
  archive::NodeDef secondary;
  secondary.nid = 2;
  secondary.name = "DISC.3";
  secondary.status = 1;
  // The primary is listed first on purpose: an export that kept this order would have no target id
  // for the secondary node when it writes the primary.
  set.nodes = {primary, secondary};
  m.storageSets.push_back(set);
  // A folder whose holders are Clerks (with field settings of its own), the
  // administrator, and EXPUSER, whom the target lacks.
  for (const archive::FolderDef& f : m.folders) {
    if (f.name != "Customer documents") continue;
    archive::FolderDef copy = f;
    copy.fid = 7010;
    copy.name = "Export folder";
    // EXPUSER becomes a holder of the copy only, so the standard folder stays free of the
    // conflict.
    copy.perms.push_back({1500, 1, 50});
    m.folders.push_back(copy);
    // The push_back may have moved the folders, which leaves f and the loop's iterators invalid,
    // so the loop must end here. For the same reason the folder is copied before it is changed.
    break;
  }
  // An application group like Invoices whose holders are everyone, Clerks
  // (with a query restriction), the administrator and EXPUSER; its
  // applications carry views of CLERK1, of Clerks and of EXPUSER.
  archive::AppGroupDef group = m.appGroups[0];
  group.agid = 5010;
  group.name = "Export group";
  group.agidName = "AAX";
  // New application ids keep the copy apart from the group it was taken from; the views at the end
  // refer to these two.
  group.apps[0].aid = 6101;
  group.apps[1].aid = 6102;
  // The third and fourth values of a row are the ones the test reads back as docPerms and
  // annPerms: 0x77 and 0x0F for Clerks.
  group.perms = {{0, 1, 0x01, 0x01, ""},
                 {80002, 1, 0x77, 0x0F, "CUSTNO < 2000"},
                 {1, 0x0F, 0x77, 0x73, ""},
                 {1500, 1, 0x01, 0x01, ""}};
  m.appGroups.push_back(group);
  // A group kept on the set only the source has.
  archive::AppGroupDef offsite = m.appGroups[2];
  offsite.agid = 5011;
  offsite.name = "Offsite group";
  offsite.agidName = "AAY";
  // Set 200 is the Offsite set added above, which the target does not have.
  offsite.sid = 200;
  for (size_t i = 0; i < offsite.apps.size(); ++i) offsite.apps[i].aid = static_cast<int32_t>(6201 + i);
  m.appGroups.push_back(offsite);
  // A view names its group, application, holder and text. CLERK1's sits on the first application
  // and the others on the second, so a view that lands under the wrong application shows up in the
  // test.
  m.userViews.push_back({5010, 6101, 1001, "[@_FIXED_@]\nVIEWS=Clerk1\n"});
  m.userViews.push_back({5010, 6102, 80002, "[@_FIXED_@]\nVIEWS=Clerks\n"});
  m.userViews.push_back({5010, 6102, 1500, "[@_FIXED_@]\nVIEWS=Expuser\n"});
  return m;
}

class ExportTest : public adm_test::AdminClientTest {
 protected:
  // Archives and registry keys are written before start(), so the client comes up with both
  // servers known. Only Fixture is logged on; Target stays without a session until a run, a drop
  // or the test itself logs it on.
  void SetUp() override {
    AdminClientTest::SetUp();
    archive::ArchiveBuilder(sourceModel()).write(dir_ / "source");
    archive::ArchiveBuilder(archive::standardArchive()).write(dir_ / "target");
    Registry user(Hive::User);
    // Both servers get their keys even when servers() names only one; the SERVERS value below is
    // what decides which the client lists.
    for (const char* server : {"Fixture", "Target"}) {
      const std::string key = kCommon + "\\@SRV@_" + server;
      user.writeString(key, "HOST", server);
      user.writeString(key, "PROTOCOL", "1");
      user.writeString(key, "DIRECTORY", (dir_ / (std::strcmp(server, "Fixture") == 0 ? "source" : "target")).string());
      user.writeString(key, "UNIFIED", "0");
    }
    user.writeString(kCommon + "\\Servers", "SERVERS", servers());
    ASSERT_TRUE(start());
    // Prepares the answer to the next logon. Without it the logon dialog comes up, which the
    // cancelled-logon test makes use of.
    primeLogon();
    ASSERT_EQ(tree()->LogonServer("Fixture", 0), 1);
  }
  // The dialog and the export state are global to the process, so both are cleared before the
  // client is taken down and cannot leak into the next test.
  void TearDown() override {
    if (CServerExportDlg* d = CServerExportDlg::Current()) d->Destroy();
    AdmExportState() = AdmExportRequest();
    AdminClientTest::TearDown();
  }
  // Overridden by the fixture that runs with a single server; SetUp reads it through the virtual
  // call.
  virtual std::string servers() const { return "Fixture,Target"; }

  AdmServerNode* target() const { return tree()->FindNode("Target"); }

  // The pending events are processed so that the object list has followed the tree selection on
  // return. A failed ASSERT in here leaves only this helper, not the calling test.
  void showCategory(int category) {
    wxTreeItemId server = tree()->findServerItem("Fixture");
    ASSERT_TRUE(server.IsOk());
    wxTreeItemId item = tree()->findChild(server, category);
    ASSERT_TRUE(item.IsOk());
    tree()->treeControl()->SelectItem(item);
    ostrell::test::processPending();
  }
  void selectNames(const std::vector<std::string>& wanted) {
    for (int i = 0; i < list()->rowCount(); ++i) {
      bool on = false;
      for (const std::string& w : wanted) on = on || list()->row(i).name == w;
      // Sets each row either way, so a selection left from before is dropped along with the new
      // one being made.
      list()->selectRow(i, on);
    }
  }
  // Opens the export of the named objects of the category through the frame's command.
  CServerExportDlg* openExport(int category, const std::vector<std::string>& names) {
    showCategory(category);
    selectNames(names);
    EXPECT_TRUE(frame()->commands().isEnabled(kExportCommand));
    EXPECT_TRUE(frame()->commands().run(kExportCommand));
    ostrell::test::processPending();
    // Null if the command put up no dialog, which callers check before they go on.
    return CServerExportDlg::Current();
  }
  // Can be called repeatedly on one dialog. The logon is primed each time because the run logs on
  // to the target if it has no session yet.
  void run(CServerExportDlg* d, bool continueOnErrors) {
    d->setCheck(exids::kContinue, continueOnErrors);
    primeLogon();
    ostrell::test::pressButton(d, exids::kExport);
    ostrell::test::processPending();
  }
  // Reads from the open dialog: column 0 holds the object's name, column 1 its state and column 2
  // the message. There must be a current dialog.
  std::string status(int row) { return CServerExportDlg::Current()->rowText(row, 1); }
  std::string message(int row) { return CServerExportDlg::Current()->rowText(row, 2); }
  std::string text(int id) { return GuiLoadTextString(id); }
  std::string log() { return TempDir::read(dir_ / "REPORT" / exids::kLogName); }

  // Looks through the client's loaded list of the target's users, not the archive. The entry
  // belongs to that list, so it must not be used after freshTargetUsers() has cleared the cache.
  QvrUserEntry* targetUser(const char* name) {
    for (QvrUserEntry* u = QvrCs_FirstUser(target()->handle); u != nullptr; u = QvrCs_NextUser(u))
      if (std::strcmp(QvrCs_GetUserName(u), name) == 0) return u;
    return nullptr;
  }
  QvrGroupEntry* targetGroup(const char* name) {
    for (QvrGroupEntry* g = QvrCs_FirstGroup(target()->handle); g != nullptr; g = QvrCs_NextGroup(g))
      if (std::strcmp(QvrCs_GetGroupName(g), name) == 0) return g;
    return nullptr;
  }
  // What the target archive holds now, asked afresh.
  std::vector<std::string> freshTargetUsers() {
    QvrResult r{};
    // Dropping the cached users first makes the load below bring in what the archive holds, rather
    // than what the export put into the cache.
    tree()->ClearNodeCaches(target(), kAdmUsers);
    QvrCs_LoadUsers(&r, target()->handle);
    std::vector<std::string> out;
    for (QvrUserEntry* u = QvrCs_FirstUser(target()->handle); u != nullptr; u = QvrCs_NextUser(u))
      out.push_back(QvrCs_GetUserName(u));
    return out;
  }
};

// ---- Users ------------------------------------------------------------------------------------

TEST_F(ExportTest, UserArrivesWithTheTargetsUidAndTheLogTellsIt) {
  CServerExportDlg* d = openExport(kAdmUsers, {"EXPUSER"});
  ASSERT_NE(d, nullptr);
  EXPECT_FALSE(frame()->IsEnabled());
  EXPECT_EQ(d->GetTitle().utf8_string(), "Export Users");
  auto* combo = dynamic_cast<wxComboBox*>(d->item(exids::kTarget));
  ASSERT_NE(combo, nullptr);
  // The source server is not offered as its own target.
  EXPECT_EQ(combo->GetCount(), 1u);
  EXPECT_EQ(combo->GetValue().utf8_string(), "Target");
  EXPECT_FALSE(d->item(exids::kWithoutSet)->IsShown());
  ASSERT_EQ(d->rowCount(), 1);
  EXPECT_EQ(d->rowText(0, 0), "EXPUSER");
  // Opening the dialog does not log on to the target; the run does.
  EXPECT_EQ(target()->session, nullptr);

  run(d, false);
  // The target was logged on by the run.
  ASSERT_NE(target()->session, nullptr);
  EXPECT_EQ(status(0), text(exids::kTextExported));
  EXPECT_EQ(message(0), "");
  EXPECT_TRUE(d->exportedSomething());
  EXPECT_TRUE(d->isEnabled(exids::kViewLog));
  EXPECT_FALSE(d->isEnabled(exids::kStop));
  EXPECT_EQ(dynamic_cast<wxButton*>(d->item(ostrell::ui::kIdCancel))->GetLabel().utf8_string(),
            text(exids::kTextCloseDone));
  QvrUserEntry* added = targetUser("EXPUSER");
  ASSERT_NE(added, nullptr);
  const QvrUserFields* f = QvrCs_GetUserFields(added);
  EXPECT_STREQ(f->description, "Moves house");
  EXPECT_STREQ(f->company, "Ostrell");
  EXPECT_NE(QvrCs_GetUserUid(added), 1500);  // the target's first free uid
  // The source stays as it was; the target's archive holds the user.
  const std::vector<std::string> users = freshTargetUsers();
  EXPECT_NE(std::find(users.begin(), users.end(), "EXPUSER"), users.end());
  EXPECT_EQ(d->logPath(), (dir_ / "REPORT" / exids::kLogName).string());
  const std::string written = log();
  // The first character of each line is a page control: 1 starts a page, a space continues it.
  // Each message is written as an empty line followed by its text, so two messages give four
  // lines.
  EXPECT_EQ(written, "1\r\n Writing EXPUSER...\r\n \r\n " + text(exids::kTextRunDone) + "\r\n");
}

TEST_F(ExportTest, ACancelledTargetLogonExportsNothing) {
  CServerExportDlg* d = openExport(kAdmUsers, {"EXPUSER"});
  ASSERT_NE(d, nullptr);
  {
    // The logon was not primed, so its dialog appears and is answered with Cancel here.
    ostrell::test::ExpectModal logon([](wxDialog*) { return ostrell::ui::kIdCancel; });
    ostrell::test::pressButton(d, exids::kExport);
    ostrell::test::processPending();
    EXPECT_EQ(logon.count(), 1);
  }
  EXPECT_EQ(target()->session, nullptr);
  EXPECT_EQ(status(0), "");
  EXPECT_TRUE(d->isEnabled(exids::kExport));
  EXPECT_FALSE(d->isEnabled(exids::kStop));
  // No log file is left behind by a run that never got past the logon.
  EXPECT_FALSE(fs::exists(dir_ / "REPORT" / exids::kLogName));
}

TEST_F(ExportTest, AUserOnTheTargetAlreadyEndsTheRunUnlessToldToGoOn) {
  struct Case {
    bool goOn;
    std::string firstStatus, secondStatus;
    bool secondArrives;
  };
  // The order of the cases matters. The first run stops at CLERK2 and leaves EXPUSER off the
  // target, so the second can still add that user; the other way round EXPUSER would be there
  // already.
  for (const Case& c : {Case{false, text(exids::kTextFailed), "", false},
                        Case{true, text(exids::kTextFailedGoOn), text(exids::kTextExported), true}}) {
    SCOPED_TRACE(c.goOn);
    CServerExportDlg* d = openExport(kAdmUsers, {"CLERK2", "EXPUSER"});
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->rowCount(), 2);
    // The checks below go by row number, so the order of the rows is settled first.
    ASSERT_EQ(d->rowText(0, 0), "CLERK2");
    run(d, c.goOn);
    EXPECT_EQ(status(0), c.firstStatus);
    EXPECT_EQ(message(0), "The user CLERK2 exists on the target server already.");
    EXPECT_EQ(status(1), c.secondStatus);
    EXPECT_EQ(targetUser("EXPUSER") != nullptr, c.secondArrives);
    const std::string written = log();
    EXPECT_NE(written.find(" The user CLERK2 exists on the target server already.\r\n"), std::string::npos);
    // The log grows across both cases and is not emptied between them. The check works for the
    // first case because nothing has written EXPUSER up to then.
    EXPECT_EQ(written.find("Writing EXPUSER") != std::string::npos, c.goOn);
    // A run that ended on a conflict still closes the log as complete.
    EXPECT_NE(written.find(text(exids::kTextRunDone)), std::string::npos);
    EXPECT_TRUE(d->isEnabled(exids::kExport));
    EXPECT_TRUE(d->isEnabled(ostrell::ui::kIdCancel));
    ostrell::test::pressButton(d, ostrell::ui::kIdCancel);
    ostrell::test::processPending();
    EXPECT_EQ(CServerExportDlg::Current(), nullptr);
    EXPECT_TRUE(frame()->IsEnabled());
  }
}

// ---- Groups ---------------------------------------------------------------------------------

TEST_F(ExportTest, GroupMembersAndOwnerAreMappedByName) {
  // EXPUSER is not on the target: without continue-on-errors the group is not added.
  CServerExportDlg* d = openExport(kAdmGroups, {"Exporters"});
  ASSERT_NE(d, nullptr);
  run(d, false);
  EXPECT_EQ(status(0), text(exids::kTextFailed));
  EXPECT_EQ(message(0), "The user EXPUSER, a member of the group Exporters, is not on the target server.");
  EXPECT_EQ(targetGroup("Exporters"), nullptr);
  // With it the group arrives with the members the target has; its owner
  // CLERK2 (uid 1002 on both) is found by name.
  run(d, true);
  // The row keeps the failed state although the group was added, because one of its members was
  // left out.
  EXPECT_EQ(status(0), text(exids::kTextFailedGoOn));
  QvrGroupEntry* added = targetGroup("Exporters");
  ASSERT_NE(added, nullptr);
  QvrGroupFields* f = nullptr;
  QvrCs_GetGroupFields(added, &f);
  ASSERT_NE(f, nullptr);
  EXPECT_STREQ(f->description, "Travel with the export");
  // Compares with the target's own uid for CLERK2, looked up by name, rather than with the number
  // 1002.
  EXPECT_EQ(f->ownerId, QvrCs_GetUserUid(targetUser("CLERK2")));
  EXPECT_GT(QvrCs_GetGroupGid(added), 80000);
  QvrResult r{};
  // Frees the members the cache holds for the new group, so that the load below fetches the list
  // from the target.
  QvrCs_FreeGroupMemberList(added);
  char gid[24];
  std::snprintf(gid, sizeof gid, "%ld", static_cast<long>(QvrCs_GetGroupGid(added)));
  QvrCs_LoadGroupMembers(&r, target()->handle, added, gid);
  std::vector<std::string> members;
  for (QvrGroupMemberNode* m = QvrCs_FirstGroupMember(added); m != nullptr; m = QvrCs_NextGroupMember(m))
    members.push_back(m->userId);
  EXPECT_EQ(members, std::vector<std::string>{"CLERK1"});
  // Exported again, the group is there already.
  run(d, true);
  // Counts namesakes in the target's cached groups, since a refused second add must not leave
  // another entry there.
  int namesakes = 0;
  for (QvrGroupEntry* g = QvrCs_FirstGroup(target()->handle); g != nullptr; g = QvrCs_NextGroup(g))
    namesakes += std::strcmp(QvrCs_GetGroupName(g), "Exporters") == 0 ? 1 : 0;
  EXPECT_EQ(namesakes, 1);
  EXPECT_EQ(status(0), text(exids::kTextFailedGoOn));
  EXPECT_EQ(message(0), "The group Exporters exists on the target server already.");
}

// ---- Storage sets ---------------------------------------------------------------------------

std::vector<QvrStorageSetInfo> gListed;
int onSet(void*, void* record) {
  auto* s = static_cast<QvrStorageSetInfo*>(record);
  QvrStorageSetInfo copy = *s;
  copy.nodes = nullptr;
  gListed.push_back(copy);
  return 1;
}
// Copies of the Offsite set's nodes. A listing without that set leaves the vector as it was, so it
// has to be cleared before each request.
std::vector<QvrStorageNodeInfo> gNodes;
int onSetNodes(void*, void* record) {
  auto* s = static_cast<QvrStorageSetInfo*>(record);
  // Copies the nodes by value, so the test can read them after the request has returned.
  if (std::strcmp(s->name, "Offsite") == 0 && s->nodes != nullptr) gNodes.assign(s->nodes, s->nodes + s->nodeCount);
  return 1;
}

TEST_F(ExportTest, StorageSetArrivesWithTheSecondaryNodeFirstAndTheNewIdInThePrimary) {
  CServerExportDlg* d = openExport(kAdmStorageSets, {"Offsite"});
  ASSERT_NE(d, nullptr);
  run(d, false);
  EXPECT_EQ(status(0), text(exids::kTextExported));
  gNodes.clear();
  ASSERT_EQ(QvrReq_ListStorageSets(target()->session, onSetNodes), QVR_RC_OK);
  ASSERT_EQ(gNodes.size(), 2u);
  const QvrStorageNodeInfo* primary = nullptr;
  const QvrStorageNodeInfo* secondary = nullptr;
  // The conditional picks which pointer to assign. Any node not named DISC.2 lands in secondary,
  // which is why its name is checked separately below.
  for (const QvrStorageNodeInfo& n : gNodes) (std::strcmp(n.name, "DISC.2") == 0 ? primary : secondary) = &n;
  ASSERT_NE(primary, nullptr);
  ASSERT_NE(secondary, nullptr);
  EXPECT_STREQ(secondary->name, "DISC.3");
  // The link holds under the target's ids; comparing with the source's number 2 would prove
  // nothing if the target numbers its nodes differently.
  EXPECT_EQ(primary->secNid, secondary->nid);
  // The target's cached sets have the new one.
  bool cached = false;
  // Looks at the client's cached sets, while the listing above asked the server; the export has to
  // bring both up to date.
  for (const AdmStorageSetNode& s : target()->storageSets) cached = cached || s.name == "Offsite";
  EXPECT_TRUE(cached);
  // A set there already: the request's exists text, and no node is sent.
  run(d, true);
  EXPECT_EQ(status(0), text(exids::kTextFailedGoOn));
  EXPECT_EQ(message(0), "The storage set Offsite could not be added: it exists already.");
  gNodes.clear();
  ASSERT_EQ(QvrReq_ListStorageSets(target()->session, onSetNodes), QVR_RC_OK);
  // Still two nodes: the refused second export must not have added its nodes to the existing set.
  EXPECT_EQ(gNodes.size(), 2u);
}

// ---- Folders --------------------------------------------------------------------------------

std::vector<QvrFolderPerm> gFolderPerms;
int onFolderPerm(void*, void* record) {
  gFolderPerms.push_back(*static_cast<QvrFolderPerm*>(record));
  return 1;
}

TEST_F(ExportTest, FolderArrivesWithItsGroupsAndTheHoldersTheTargetHas) {
  CServerExportDlg* d = openExport(kAdmFolders, {"Export folder"});
  ASSERT_NE(d, nullptr);
  // Without continue-on-errors the missing holder makes the folder's row fail, and the message
  // names both the user and the folder.
  run(d, false);
  EXPECT_EQ(status(0), text(exids::kTextFailed));
  EXPECT_EQ(message(0), "The user EXPUSER, who holds a permission on the folder Export folder, is not on the target server.");
  run(d, true);
  EXPECT_EQ(status(0), text(exids::kTextFailedGoOn));
  // Stays 0 if the target's cached folders lack the name, and the check below then ends the test
  // before the id is used.
  uint32_t fid = 0;
  for (const AdmFolderNode& f : target()->folders)
    if (f.name == "Export folder") fid = f.fid;
  ASSERT_NE(fid, 0u);
  // The holders: everyone's row, Clerks as on the source, and the target's
  // administrator's own row from the add; EXPUSER is left out.
  gFolderPerms.clear();
  ASSERT_EQ(QvrReq_ListFolderPerms(target()->session, static_cast<int32_t>(fid), onFolderPerm), QVR_RC_OK);
  std::map<uint32_t, std::pair<uint16_t, uint32_t>> rows;
  for (const QvrFolderPerm& p : gFolderPerms) rows[p.id] = {p.perms, p.hits};
  // The size has to be checked before the lookups below, because operator[] on the map adds an
  // entry for an id that is absent.
  EXPECT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].second, 500u);
  // Requires both bits of 0x11 and leaves open which others the target sets.
  EXPECT_EQ(rows[80002].first & 0x11, 0x11);
  EXPECT_EQ(rows[80002].second, 1000u);
  EXPECT_EQ(rows.count(1500), 0u);
  // The group links and, for Clerks, the fields as the source shows them to Clerks.
  QvrFolderInfo* source = nullptr;
  QvrFolderInfo* copied = nullptr;
  // Both definitions are asked for as Clerks see them, so the field settings of that group are
  // compared and not just the folder's common ones. The source is asked by its own id 7010, the
  // target by the id found above.
  ASSERT_EQ(QvrReq_GetFolderDefinition(tree()->FindNode("Fixture")->session, 7010, " IN( 80002 )", &source), QVR_RC_OK);
  ASSERT_EQ(QvrReq_GetFolderDefinition(target()->session, fid, " IN( 80002 )", &copied), QVR_RC_OK);
  // Equal counts are required before the loop, which reads both arrays with one index.
  ASSERT_EQ(copied->groupCount, source->groupCount);
  for (uint16_t i = 0; i < copied->groupCount; ++i) EXPECT_STREQ(copied->groups[i].name, source->groups[i].name);
  ASSERT_EQ(copied->fieldCount, source->fieldCount);
  for (uint16_t i = 0; i < copied->fieldCount; ++i) {
    EXPECT_STREQ(copied->fields[i].name, source->fields[i].name);
    EXPECT_EQ(copied->fields[i].queryOrder, source->fields[i].queryOrder);
    EXPECT_EQ(copied->fields[i].usrMask, source->fields[i].usrMask);
  }
  QvrReq_FreeFolderInfo(source);
  QvrReq_FreeFolderInfo(copied);
  // Exported again: the folder is there already.
  run(d, true);
  EXPECT_EQ(message(0), "The folder Export folder could not be added: the name is taken.");
}

// ---- Application groups ---------------------------------------------------------------------

std::map<uint32_t, QvrAppGroupPerm> gAgPerms;
std::vector<std::string> gAgRestricts;
int onAgPerm(void*, void* record) {
  const auto* p = static_cast<QvrAppGroupPerm*>(record);
  gAgPerms[p->id] = *p;
  // The pointer belongs to the record passed in, so the kept copy must not hold on to it. The text
  // itself is saved below from the original record, and only for Clerks.
  gAgPerms[p->id].qRestrict = nullptr;
  if (p->qRestrict != nullptr && p->id == 80002) gAgRestricts.push_back(p->qRestrict);
  return 1;
}
// View texts by holder id; a view without text is kept as an empty string, so it still counts as
// present.
std::map<uint32_t, std::string> gViews;
int onView(void*, void* record) {
  const auto* v = static_cast<QvrViewText*>(record);
  gViews[v->id] = v->text != nullptr ? v->text : "";
  return 1;
}

TEST_F(ExportTest, ApplGroupArrivesWithFieldsHoldersApplicationsAndTheirViews) {
  std::vector<AdmSentChangeReport> sent;
  // The hook stays in place for both runs below, so the reports are counted over the refused run
  // and the completed one together. It refers to the local vector and is taken off once that has
  // been checked.
  AdmChangeReportSentHook() = [&](const AdmSentChangeReport& r) { sent.push_back(r); };
  CServerExportDlg* d = openExport(kAdmApplGroups, {"Export group"});
  ASSERT_NE(d, nullptr);
  run(d, false);
  EXPECT_EQ(status(0), text(exids::kTextFailed));
  EXPECT_EQ(message(0),
            "The user EXPUSER, who holds a permission on the application group Export group, is not on the target server.");
  run(d, true);
  EXPECT_EQ(status(0), text(exids::kTextFailedGoOn));
  // The missing view holder is reported in the log under the application's name, separately from
  // the missing permission holder.
  EXPECT_NE(log().find("The holder EXPUSER of views of the application INVPDF is not on the target server."),
            std::string::npos);
  // The target's cache has the group with its two applications.
  const AdmApplGroupNode* cached = nullptr;
  for (const AdmApplGroupNode& g : target()->applGroups)
    if (g.name == "Export group") cached = &g;
  ASSERT_NE(cached, nullptr);
  // Both applications must be in the cache under the new group, since the object list is fed from
  // there.
  ASSERT_EQ(cached->apps.size(), 2u);
  const int32_t agid = static_cast<int32_t>(cached->agid);
  ASSERT_NE(agid, 0);
  ASSERT_NE(agid, 5010);  // the target's own id

  // Fields and applications as the source holds them, under the target's ids.
  QvrAppGroupInfo* source = nullptr;
  QvrAppGroupInfo* copied = nullptr;
  ASSERT_EQ(QvrReq_GetApplGroup(tree()->FindNode("Fixture")->session, 5010, "=0", &source), QVR_RC_OK);
  ASSERT_EQ(QvrReq_GetApplGroup(target()->session, agid, "=0", &copied), QVR_RC_OK);
  EXPECT_STREQ(copied->description, source->description);
  // The set was found on the target, so the group refers to it and not to 0.
  EXPECT_EQ(copied->sid, 100u);
  ASSERT_EQ(copied->fieldCount, source->fieldCount);
  for (uint16_t i = 0; i < copied->fieldCount; ++i) EXPECT_STREQ(copied->fields[i].name, source->fields[i].name);
  ASSERT_EQ(copied->appCount, 2);
  // Kept in the order of the source's applications, which the name checks confirm. Index 0
  // therefore stands for the source's 6101 and index 1 for 6102 when the views are checked.
  std::vector<uint32_t> aids;
  for (uint16_t i = 0; i < copied->appCount; ++i) {
    EXPECT_STREQ(copied->apps[i].name, source->apps[i].name);
    EXPECT_STREQ(copied->apps[i].description, source->apps[i].description);
    aids.push_back(copied->apps[i].aid);
  }
  QvrReq_FreeAppGroupInfo(source);
  QvrReq_FreeAppGroupInfo(copied);

  // Holders: everyone's row, Clerks with the restriction, and the target
  // administrator's own row from the add; EXPUSER is left out.
  gAgPerms.clear();
  gAgRestricts.clear();
  ASSERT_EQ(QvrReq_ListApplGroupPerms(target()->session, agid, onAgPerm), QVR_RC_OK);
  // Checked ahead of the lookups, which would add missing holders to the map and hide the
  // difference.
  EXPECT_EQ(gAgPerms.size(), 3u);
  EXPECT_EQ(gAgPerms[0].docPerms, 0x01);
  EXPECT_EQ(gAgPerms[80002].docPerms, 0x77);
  EXPECT_EQ(gAgPerms[80002].annPerms, 0x0F);
  // The callback keeps restrictions of Clerks alone, so exactly one entry means their row was
  // listed once and with its text.
  ASSERT_EQ(gAgRestricts.size(), 1u);
  EXPECT_EQ(gAgRestricts[0], "CUSTNO < 2000");
  EXPECT_EQ(gAgPerms.count(1500), 0u);

  // Views: CLERK1's and Clerks' own views arrive under the new ids, and
  // EXPUSER's do not. (A local archive lists the application's own option
  // text as its id-0 view; that comes with the application itself.)
  for (size_t i = 0; i < aids.size(); ++i) {
    gViews.clear();
    const QvrReqRc rc = QvrReq_ListUserViews(target()->session, agid, static_cast<int32_t>(aids[i]), onView);
    // An application without views may answer not found; the count below then reports the missing
    // view.
    ASSERT_TRUE(rc == QVR_RC_OK || rc == QVR_RC_NOT_FOUND);
    // Takes out the application's own options, so that what remains are the views of users and
    // groups.
    gViews.erase(0);
    EXPECT_EQ(gViews.size(), 1u);
    if (i == 0) {
      EXPECT_EQ(gViews[1001], "[@_FIXED_@]\nVIEWS=Clerk1\n");
      EXPECT_EQ(gViews.count(80002), 0u);
    } else {
      EXPECT_EQ(gViews[80002], "[@_FIXED_@]\nVIEWS=Clerks\n");
      EXPECT_EQ(gViews.count(1001), 0u);
    }
  }

  // One change report covers the group and its applications.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].index, 35);
  EXPECT_EQ(sent[0].name, "Export group");
  // The report carries the id the target gave the group, not the source's 5010.
  EXPECT_EQ(sent[0].id, agid);
  EXPECT_NE(sent[0].text.find("INVTXT"), std::string::npos);
  EXPECT_NE(sent[0].text.find("INVPDF"), std::string::npos);
  AdmChangeReportSentHook() = nullptr;

  // Exported again: the group is there already.
  run(d, true);
  EXPECT_EQ(message(0), "The application group Export group could not be added: the name is taken.");
}

TEST_F(ExportTest, ApplGroupWhoseSetTheTargetLacksNeedsTheBoxToGoWithoutIt) {
  CServerExportDlg* d = openExport(kAdmApplGroups, {"Offsite group"});
  ASSERT_NE(d, nullptr);
  ASSERT_NE(d->item(exids::kWithoutSet), nullptr);
  // The box is shown when application groups are exported; for users it stays hidden.
  EXPECT_TRUE(d->item(exids::kWithoutSet)->IsShown());
  // The box is still unchecked here, so the missing set makes the row fail.
  run(d, false);
  EXPECT_EQ(status(0), text(exids::kTextFailed));
  EXPECT_EQ(message(0), "The storage set Offsite of the application group Offsite group is not on the target server.");
  bool added = false;
  for (const AdmApplGroupNode& g : target()->applGroups) added = added || g.name == "Offsite group";
  EXPECT_FALSE(added);
  d->setCheck(exids::kWithoutSet, true);
  run(d, false);
  // With the box set the absent set is no error at all: the row reads exported, although
  // continue-on-errors is off.
  EXPECT_EQ(status(0), text(exids::kTextExported)) << message(0);
  int32_t agid = 0;
  for (const AdmApplGroupNode& g : target()->applGroups)
    if (g.name == "Offsite group") agid = static_cast<int32_t>(g.agid);
  ASSERT_NE(agid, 0);
  QvrAppGroupInfo* copied = nullptr;
  ASSERT_EQ(QvrReq_GetApplGroup(target()->session, agid, "=0", &copied), QVR_RC_OK);
  // A sid of 0 marks the group as having no storage set on the target.
  EXPECT_EQ(copied->sid, 0u);
  QvrReq_FreeAppGroupInfo(copied);
}

// ---- The run and the log ----------------------------------------------------------------------

TEST_F(ExportTest, StopEndsTheRunBeforeTheNextObject) {
  CServerExportDlg* d = openExport(kAdmUsers, {"EXPUSER", "VIEWER"});
  ASSERT_NE(d, nullptr);
  // With continue-on-errors set, a failed object cannot be what ends the run, so only the Stop
  // click can.
  d->setCheck(exids::kContinue, true);
  // The target's logon would take the click before the first object.
  primeLogon();
  ASSERT_EQ(tree()->LogonServer("Target", 0, true), 1);
  // Logging on to the target may have moved the current server, and the export has to start from
  // the source.
  tree()->currentServerName() = "Fixture";
  // The click waits in the queue until the pump after the first object.
  wxCommandEvent click(wxEVT_BUTTON, exids::kStop);
  click.SetEventObject(d->item(exids::kStop));
  // Queued and not processed, so the click is still waiting when OnExport is called directly
  // below. The first user has been written by the time the run processes it.
  wxQueueEvent(d->item(exids::kStop)->GetEventHandler(), click.Clone());
  d->OnExport();
  EXPECT_EQ(status(0), text(exids::kTextExported));
  EXPECT_EQ(status(1), "");
  EXPECT_NE(targetUser("EXPUSER"), nullptr);
  // A stopped run leaves out the closing line, unlike one that ended on a conflict.
  EXPECT_EQ(log().find(text(exids::kTextRunDone)), std::string::npos);
  EXPECT_EQ(log().find("VIEWER"), std::string::npos);
  EXPECT_FALSE(d->isEnabled(exids::kStop));
  EXPECT_TRUE(d->isEnabled(exids::kExport));
}

TEST_F(ExportTest, LogStartsAPageEvery74LinesAndKeepsPercentSigns) {
  CServerExportDlg* d = openExport(kAdmUsers, {"EXPUSER"});
  ASSERT_NE(d, nullptr);
  // Each message takes an empty line and a text line, so 40 messages make 80 lines, enough to
  // cross one page break. The percent sign arrives as an argument and must come out as it went in.
  for (int i = 0; i < 40; ++i) d->ReportMessage(exids::kTextWriting, {GuiArgText("50% off")}, false);
  const std::string written = log();
  std::vector<std::string> lines;
  // Splits at each line end; text after the last one would be dropped, so the count also shows
  // that no extra line was written.
  for (size_t start = 0, end; (end = written.find("\r\n", start)) != std::string::npos; start = end + 2)
    lines.push_back(written.substr(start, end - start));
  ASSERT_EQ(lines.size(), 80u);
  for (size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(i);
    // Lines count from 0, so the second page opens with the 75th line, which is the empty line
    // ahead of the 38th message.
    EXPECT_EQ(lines[i][0], i == 0 || i == 74 ? '1' : ' ');
    EXPECT_EQ(lines[i].substr(1), i % 2 == 0 ? "" : "Writing 50% off...");
  }
}

TEST_F(ExportTest, ViewLogShowsTheLogAndTheRunAppendsAfterIt) {
  // CLERK2 is on the target already, so both runs end on the same conflict and write the same
  // lines to the log.
  CServerExportDlg* d = openExport(kAdmUsers, {"CLERK2"});
  ASSERT_NE(d, nullptr);
  // There is nothing to view until a run has written the log.
  EXPECT_FALSE(d->isEnabled(exids::kViewLog));
  run(d, false);
  ASSERT_TRUE(d->isEnabled(exids::kViewLog));
  {
    // The log is shown in a modal dialog, which has to be answered for the button press to return.
    ostrell::test::ExpectModal modal([](wxDialog*) { return ostrell::ui::kIdCancel; });
    ostrell::test::pressButton(d, exids::kViewLog);
    EXPECT_EQ(modal.count(), 1);
  }
  run(d, false);
  const std::string written = log();
  // First and last positions differ only if the text occurs at least twice, so the second run kept
  // the first one's lines. If it were missing altogether, both would be npos and the check would
  // fail.
  EXPECT_NE(written.find("Writing CLERK2"), written.rfind("Writing CLERK2"));
}

// ---- Drop-less refusals ------------------------------------------------------------------------

class OneServerExportTest : public ExportTest {
 protected:
  std::string servers() const override { return "Fixture"; }
};

TEST_F(OneServerExportTest, NoOtherServerRefusesTheDialog) {
  // Answers the one message box that the command puts up instead of the dialog.
  ScriptedAnswers boxes({kIdOk});
  showCategory(kAdmUsers);
  selectNames({"CLERK2"});
  ASSERT_TRUE(frame()->commands().run(kExportCommand));
  ostrell::test::processPending();
  EXPECT_EQ(CServerExportDlg::Current(), nullptr);
  ASSERT_EQ(boxes.texts().size(), 1u);
  EXPECT_EQ(boxes.texts()[0], text(exids::kTextNoTarget));
  // The refusal must leave the frame usable, since a running export dialog disables it.
  EXPECT_TRUE(frame()->IsEnabled());
}

TEST_F(ExportTest, ApplicationsAreNeverExportedByThemselves) {
  showCategory(kAdmApplications);
  // The command must stay disabled with a row selected as well as with an empty list.
  if (list()->rowCount() > 0) list()->selectRow(0, true);
  EXPECT_FALSE(frame()->commands().isEnabled(kExportCommand));
}

// ---- Rows dropped on a server ----------------------------------------------------------------

TEST_F(ExportTest, DropOnAnotherServerLogsOnAndOpensTheExportForIt) {
  showCategory(kAdmUsers);
  wxTreeItemId targetItem = tree()->findServerItem("Target");
  wxTreeItemId sourceItem = tree()->findServerItem("Fixture");
  ASSERT_TRUE(targetItem.IsOk());
  selectNames({"EXPUSER"});
  // The item under the pointer, the number of rows dragged and the expected answer. The tree root
  // takes nothing, another server takes one row or several, and the source server takes a single
  // row but not two.
  struct Case {
    wxTreeItemId item;
    int rows;
    int answer;
  };
  for (const Case& c : {Case{tree()->rootItem(), 1, 0}, Case{targetItem, 1, 1}, Case{targetItem, 2, 1},
                        Case{sourceItem, 1, 1}, Case{sourceItem, 2, 0}}) {
    EXPECT_EQ(tree()->DragOverAnswer(c.item, c.rows), c.answer);
  }
  // The drop itself logs on to the target before it opens the dialog, so the logon is primed ahead
  // of it.
  primeLogon();
  tree()->DropOnServer(targetItem);
  ostrell::test::processPending();
  ASSERT_NE(target()->session, nullptr);
  CServerExportDlg* d = CServerExportDlg::Current();
  ASSERT_NE(d, nullptr);
  EXPECT_TRUE(d->dropMode());
  // The server dropped on is the target, so the choice is shown but cannot be changed.
  EXPECT_FALSE(d->isEnabled(exids::kTarget));
  EXPECT_EQ(d->getText(exids::kTarget), "Target");
  // The rows still come from Fixture, although the drop has just logged on to another server.
  EXPECT_EQ(d->sourceNode(), tree()->FindNode("Fixture"));
  run(d, false);
  EXPECT_EQ(status(0), text(exids::kTextExported));
  EXPECT_NE(targetUser("EXPUSER"), nullptr);
  ostrell::test::pressButton(d, ostrell::ui::kIdCancel);
  ostrell::test::processPending();
  // Closing the dialog has to end the export state, or it would still count as in progress for
  // what follows.
  EXPECT_EQ(AdmExportState().inProgress, 0);
  // Application groups travel by a drag too.
  showCategory(kAdmApplGroups);
  if (list()->rowCount() > 0) list()->selectRow(0, true);
  EXPECT_NE(tree()->DragOverAnswer(targetItem, 1), 0);
}

// ---- Keys and clicks --------------------------------------------------------------------------

TEST_F(ExportTest, ExportRunAndCloseKeysAndClicks) {
  frame()->Show();
  frame()->Raise();
  showCategory(kAdmUsers);
  selectNames({"EXPUSER"});
  // Takes the place of the popup menu and returns the id chosen from it. A missing or greyed
  // command gives wxID_NONE, so no dialog opens and the check further down fails.
  AdmListPopupHook() = [](wxMenu* menu) {
    wxMenuItem* item = menu->FindItem(kExportCommand);
    return item != nullptr && item->IsEnabled() ? kExportCommand : wxID_NONE;
  };
  wxListCtrl* control = list()->listControl();
  wxRect r;
  ASSERT_TRUE(control->GetItemRect(list()->selectedRows().front(), r));
  // A point 5 pixels into the selected row and halfway down it, turned from list coordinates into
  // the screen coordinates the menu expects.
  list()->ShowContextMenu(control->ClientToScreen(r.GetPosition() + wxPoint(5, r.height / 2)));
  AdmListPopupHook() = nullptr;
  ostrell::test::processPending();
  CServerExportDlg* d = CServerExportDlg::Current();
  ASSERT_NE(d, nullptr);
  // The simulator works on real screen positions, so the dialog gets time to appear before the
  // pointer moves.
  idle(300);
  // A click on Continue on errors, then Enter on the default Export button.
  wxWindow* box = d->item(exids::kContinue);
  // Aims 8 pixels in from the left edge, where the check mark sits, at half the control's height.
  wxUIActionSimulator().MouseMove(box->GetScreenPosition() + wxPoint(8, box->GetSize().y / 2));
  idle(100);
  wxUIActionSimulator().MouseClick();
  idle(200);
  EXPECT_TRUE(d->getCheck(exids::kContinue));
  wxWindow* button = d->item(exids::kExport);
  // The click below starts a run that logs on to the target, so the logon has to be primed before
  // the mouse is pressed.
  primeLogon();
  wxUIActionSimulator().MouseMove(button->GetScreenPosition() + wxPoint(button->GetSize().x / 2, button->GetSize().y / 2));
  idle(100);
  wxUIActionSimulator().MouseClick();
  idle(400);
  EXPECT_EQ(status(0), text(exids::kTextExported));
  EXPECT_NE(targetUser("EXPUSER"), nullptr);
  // Escape is typed at the Cancel button and must close the dialog after a finished run.
  ASSERT_TRUE(ostrell::test::typeKeysHeld(d->item(ostrell::ui::kIdCancel), {WXK_ESCAPE}));
  idle(200);
  EXPECT_EQ(CServerExportDlg::Current(), nullptr);
  EXPECT_TRUE(frame()->IsEnabled());
}

// The application group's path: the list's menu, a click on Export without
// the storage set, a click on Export, Escape.
TEST_F(ExportTest, ApplGroupWithoutItsSetKeysAndClicks) {
  frame()->Show();
  frame()->Raise();
  showCategory(kAdmApplGroups);
  // This group's set 200 is missing on the target, so the export can succeed only through the box
  // clicked below.
  selectNames({"Offsite group"});
  AdmListPopupHook() = [](wxMenu* menu) {
    wxMenuItem* item = menu->FindItem(kExportCommand);
    return item != nullptr && item->IsEnabled() ? kExportCommand : wxID_NONE;
  };
  wxListCtrl* control = list()->listControl();
  wxRect r;
  ASSERT_TRUE(control->GetItemRect(list()->selectedRows().front(), r));
  list()->ShowContextMenu(control->ClientToScreen(r.GetPosition() + wxPoint(5, r.height / 2)));
  AdmListPopupHook() = nullptr;
  ostrell::test::processPending();
  CServerExportDlg* d = CServerExportDlg::Current();
  ASSERT_NE(d, nullptr);
  idle(300);
  // The box must be visible before it can be clicked, and the check after the click makes sure the
  // pointer really hit it.
  wxWindow* box = d->item(exids::kWithoutSet);
  ASSERT_TRUE(box->IsShown());
  wxUIActionSimulator().MouseMove(box->GetScreenPosition() + wxPoint(8, box->GetSize().y / 2));
  idle(100);
  wxUIActionSimulator().MouseClick();
  idle(200);
  EXPECT_TRUE(d->getCheck(exids::kWithoutSet));
  wxWindow* button = d->item(exids::kExport);
  // The target has no session yet, so this run also logs on first.
  primeLogon();
  wxUIActionSimulator().MouseMove(button->GetScreenPosition() + wxPoint(button->GetSize().x / 2, button->GetSize().y / 2));
  idle(100);
  wxUIActionSimulator().MouseClick();
  idle(400);
  // Continue-on-errors was never set, so the exported state shows that the box alone was enough.
  EXPECT_EQ(status(0), text(exids::kTextExported));
  ASSERT_TRUE(ostrell::test::typeKeysHeld(d->item(ostrell::ui::kIdCancel), {WXK_ESCAPE}));
  idle(200);
  EXPECT_EQ(CServerExportDlg::Current(), nullptr);
}

}  // namespace export_test
