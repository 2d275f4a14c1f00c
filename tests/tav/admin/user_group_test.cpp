// The user and group administration on the fixture archive (a local
// server): sending the pending permission lists, the user and group sheets
// and their search dialogs.
#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/choice.h>
#include <wx/listbox.h>
#include <wx/listctrl.h>
#include <wx/uiaction.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/registry/registry.h"
#include "platform/ui/message_box.h"
#include "tav/admin/admin_app.h"
#include "tav/admin/admin_ids.h"
#include "tav/admin/group_sheet.h"
#include "tav/admin/main_frame.h"
#include "tav/admin/object_list.h"
#include "tav/admin/pending_perms.h"
#include "tav/admin/perms_page_common.h"
#include "tav/admin/routines.h"
#include "tav/admin/server_tree.h"
#include "tav/admin/user_sheet.h"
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

namespace user_group_test {

using adm_test::idle;

namespace fs = std::filesystem;
namespace archive = ostrell::test::archive;
using ostrell::Hive;
using ostrell::Registry;
using ostrell::test::ExpectModal;
using ostrell::ui::kIdCancel;
using ostrell::ui::kIdOk;
using ostrell::ui::ScriptedAnswers;


// Each test logs on to the fixture server, shows the user or group list and then either works on
// the pending lists directly or opens a sheet. A sheet is driven by a handler that must be in
// place before the command opens it, since the command does not return until the sheet is closed.
// Results are then read back from the server or from the client's cache of users and groups, so a
// test sees what was stored and not just what the sheet showed.
class UserGroupTest : public adm_test::AdminClientTest {
 protected:
  // The archive is written before the server over it is defined, and both are done before the
  // client starts. A failed start is a fatal failure in SetUp, so the test body is then not run.
  void SetUp() override {
    AdminClientTest::SetUp();
    archive::ArchiveModel model = archive::standardArchive();
    // One user more than the standard archive has. The test that copies ADMIN logs on as this
    // user, whose rights differ from those of ADMIN.
    archive::UserDef userAdmin;
    userAdmin.name = "USERADM";
    userAdmin.uid = 1010;
    userAdmin.password = "useradm";
    userAdmin.admin = 0x0008;
    model.users.push_back(userAdmin);
    archive::ArchiveBuilder(model).write(dir_ / "archive");
    defineLocal("Fixture", dir_ / "archive");
    servers("Fixture");
    ASSERT_TRUE(start());
  }
  // The pending lists and the two sheet modes are reached through free functions and are not
  // members of the fixture, so a value set by one test would still be there in the next. They are
  // cleared before the base class takes the client down.
  void TearDown() override {
    AdmReleasePending(0);
    AdmUserSheetMode() = AdmGroupSheetMode() = 0;
    AdminClientTest::TearDown();
  }

  // The node is used without a check, so this and handle() are for use once the client runs with
  // its server in the tree.
  QvrSession* session() const { return tree()->GetServerNode(nullptr)->session; }

  bool logon(const char* user, const char* password) { return logonAs("Fixture", user, password); }
  void showCategory(int category) { AdminClientTest::showCategory("Fixture", category); }

  // The permissions the id holds now, as the pending lists take them.
  void loadPerms(int32_t id) {
    // The longest text is 5 characters, an int32_t of at most 11, 2 more and the terminator, 19 in
    // all. For 80002 the condition reads " IN( 80002 )".
    char in[32];
    std::snprintf(in, sizeof in, " IN( %ld )", static_cast<long>(id));
    // The callbacks put what the server returns into the pending lists, where applGroup() and
    // folder() find it. The lists are shared, so the tests call AdmReleasePending(0) before
    // loading again; otherwise a lookup could hit an entry of the earlier load. A failed assertion
    // leaves only this helper, which is why callers check the entries they need before using them.
    ASSERT_EQ(QvrReq_ListApplGroups(session(), 0, in, nullptr, 0, AdmOnApplGroupPermItem), QVR_RC_OK);
    ASSERT_EQ(QvrReq_ListFolders(session(), in, nullptr, nullptr, AdmOnFolderPermItem), QVR_RC_OK);
  }
  // Gives the list's own element and not a copy, so that a test can change its record or state and
  // have the apply functions see it. The pointer is of no use after the lists are released. The
  // name must match in case too; null means there is no such entry.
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

  void selectNames(const std::vector<std::string>& wanted) { selectRowsNamed(wanted); }
  std::vector<std::string> names() const { return rowNames(); }
  QvrHandle* handle() const { return tree()->GetServerNode(nullptr)->handle; }
  // Searches the client's cache and asks the server nothing. The comparison is exact, so "clerk1"
  // does not find CLERK1, and null means the user is not cached.
  QvrUserEntry* cachedUser(const std::string& name) const {
    for (QvrUserEntry* u = QvrCs_FirstUser(handle()); u != nullptr; u = QvrCs_NextUser(u))
      if (name == QvrCs_GetUserName(u)) return u;
    return nullptr;
  }
  QvrGroupEntry* cachedGroup(const std::string& name) const {
    for (QvrGroupEntry* g = QvrCs_FirstGroup(handle()); g != nullptr; g = QvrCs_NextGroup(g))
      if (name == QvrCs_GetGroupName(g)) return g;
    return nullptr;
  }
  // The members of the group as the server has them now.
  std::vector<std::string> members(const std::string& group) {
    // The cached member list is dropped first so that the load fetches the members again and does
    // not answer with what a sheet left there. It is dropped once more at the end, which leaves
    // the cache without a member list of this group. A group that is not cached gives an empty
    // result.
    QvrGroupEntry* g = cachedGroup(group);
    if (g == nullptr) return {};
    QvrCs_FreeGroupMemberList(g);
    QvrResult r{};
    QvrCs_LoadGroupMembers(&r, handle(), g, std::to_string(QvrCs_GetGroupGid(g)).c_str());
    // The user IDs are copied into strings here because the nodes are gone once the list is freed.
    std::vector<std::string> out;
    for (QvrGroupMemberNode* m = QvrCs_FirstGroupMember(g); m != nullptr; m = QvrCs_NextGroupMember(m))
      out.push_back(m->userId);
    QvrCs_FreeGroupMemberList(g);
    return out;
  }
  // Reads the rows of a list box from top to bottom. A control that is missing or is no list box
  // gives an empty result, which a comparison with expected rows then shows as a failure.
  static std::vector<std::string> lines(ostrell::ui::PropertyPage* page, int id) {
    std::vector<std::string> out;
    if (auto* box = dynamic_cast<wxListBox*>(page->item(id)))
      for (unsigned i = 0; i < box->GetCount(); ++i) out.push_back(box->GetString(i).utf8_string());
    return out;
  }
  // Makes the wanted rows the only chosen ones, as a user would before pressing a button. A name
  // that is not in the list ends the helper before the page is told of any choice.
  static void choose(ostrell::ui::PropertyPage* page, int id, const std::vector<std::string>& wanted) {
    auto* box = dynamic_cast<wxListBox*>(page->item(id));
    ASSERT_NE(box, nullptr);
    // Rows left chosen from an earlier step would be moved along with the wanted ones by the next
    // button.
    for (unsigned i = 0; i < box->GetCount(); ++i) box->Deselect(static_cast<int>(i));
    for (const std::string& w : wanted) {
      // The second argument makes the search respect case.
      const int at = box->FindString(wxString::FromUTF8(w), true);
      ASSERT_NE(at, wxNOT_FOUND) << w;
      box->SetSelection(at);
    }
    // Setting a selection from code sends no event in wxWidgets. The page would not learn of the
    // choice and could leave its Add or Remove button disabled, so the event is sent by hand.
    wxCommandEvent changed(wxEVT_LISTBOX, id);
    changed.SetEventObject(box);
    box->GetEventHandler()->ProcessEvent(changed);
  }
  // Runs the sheet the list opens in the mode: the steps, then OK; the
  // number of sheets shown.
  using Steps = std::function<void(CUserSheet*)>;
  int runUserSheet(int mode, const Steps& steps, bool ok = true) {
    // Installed before the command below, because the sheet opens and closes inside that command.
    // The handler answers any other dialog with Cancel, so an unexpected one cannot hold up the
    // test.
    ExpectModal sheets([&](wxDialog* d) {
      auto* sheet = dynamic_cast<CUserSheet*>(d);
      if (sheet == nullptr) return static_cast<int>(kIdCancel);
      steps(sheet);
      // Pressing the button runs the sheet's own OK handling, with its checks and its sending.
      // With ok false the sheet is only cancelled, which suits tests that just look at the fields.
      if (ok) ostrell::test::pressButton(sheet, kIdOk);
      return static_cast<int>(ok ? kIdOk : kIdCancel);
    });
    // The modes are those of the sheet: 0 adds, 8 copies the selected row, 2 updates it and 3
    // views it. All but the first work on the list's selection, so the caller selects a row
    // beforehand. Another mode opens nothing and the count stays 0.
    if (mode == 0) list()->OnAdd();
    if (mode == 8) list()->OnCopy();
    if (mode == 2) list()->OnUpdate();
    if (mode == 3) list()->OnView();
    return sheets.count();
  }
  using GroupSteps = std::function<void(CGroupSheet*, ostrell::ui::PropertyPage*)>;
  // Works as runUserSheet() does, but hands the steps the first page as well, where the group's
  // fields and member lists are. There is no view mode here; a test for that has to run the
  // command itself.
  int runGroupSheet(int mode, const GroupSteps& steps, bool ok = true) {
    ExpectModal sheets([&](wxDialog* d) {
      auto* sheet = dynamic_cast<CGroupSheet*>(d);
      if (sheet == nullptr) return static_cast<int>(kIdCancel);
      steps(sheet, sheet->page(0));
      if (ok) ostrell::test::pressButton(sheet, kIdOk);
      return static_cast<int>(ok ? kIdOk : kIdCancel);
    });
    if (mode == 0) list()->OnAdd();
    if (mode == 8) list()->OnCopy();
    if (mode == 2) list()->OnUpdate();
    return sheets.count();
  }
};

// ---- Sending the permission lists -------------------------------------------------

TEST_F(UserGroupTest, ACopiedGroupGetsTheSourcesPermissionsWithoutTheFoldersOwnBits) {
  ASSERT_TRUE(logon(archive::kAdminUser, archive::kAdminPassword));
  showCategory(kAdmGroups);
  // No sheet is opened in this test, so the mode a copy would have is set by hand before the lists
  // are filled and sent.
  AdmGroupSheetMode() = 8;
  loadPerms(80002);
  ASSERT_NE(applGroup("Invoices"), nullptr);
  ASSERT_NE(folder("Customer documents"), nullptr);
  // The source holds 1 | 16, which is 17. The copy is expected to hold 1, so 16 is the part that
  // must not be carried over, while the hits go along unchanged.
  EXPECT_EQ(folder("Customer documents")->record->perm.perms, 1 | 16);
  ScriptedAnswers boxes;
  EXPECT_EQ(AdmAddApplGroupPerms("Auditors", 80007), 0);
  EXPECT_EQ(AdmAddFolderPerms("Auditors", 80007), 0);
  EXPECT_TRUE(boxes.asked().empty());
  // Empties the lists of the source's entries. Without this the checks below could find those and
  // pass although nothing had reached 80007.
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
  // The update mode, again set by hand because the apply functions are called without a sheet.
  AdmGroupSheetMode() = 2;
  loadPerms(80002);
  ASSERT_NE(applGroup("Invoices"), nullptr);
  ASSERT_NE(folder("Invoices"), nullptr);
  ASSERT_NE(folder("Customer documents"), nullptr);
  // Changed: the application group's document rights, the folder now with
  // its own field settings (its definition is read and sent along).
  applGroup("Invoices")->record->perm.docPerms = 0x01;
  // Changing the record alone sends nothing; the state decides what happens to an entry. The end
  // of this test shows the other side, where a record is changed and its state is not.
  applGroup("Invoices")->state = kAdmPendingChanged;
  folder("Invoices")->record->perm.perms = 1 | 16;
  folder("Invoices")->state = kAdmPendingChanged;
  // Deleted on the server.
  folder("Customer documents")->state = kAdmPendingDelete;
  // Added and removed again in the same sheet: nothing to send (a delete
  // of a row the server does not have would be reported).
  AdmFolderPermIn() = {1, 10};
  // The new entry goes to the end of the list, and the next line relies on that when it marks
  // back() for deletion.
  AdmAddFolderPermEntry(99999, "Nowhere", kAdmPendingNew, 0, nullptr);
  AdmFolderPermList().back().state = kAdmPendingDelete;
  ScriptedAnswers boxes;
  EXPECT_EQ(AdmApplyApplGroupPerms("Auditors", 80002), 0);
  EXPECT_EQ(AdmApplyFolderPerms("Auditors", 80002), 0);
  // The text after << is evaluated only when the check fails, and then there is at least one
  // message. front() is therefore not called on an empty list; the same form is used throughout.
  EXPECT_TRUE(boxes.asked().empty()) << boxes.texts().front();
  // The lists are loaded afresh from here on, so the values checked are those the server kept and
  // not the ones set above.
  AdmReleasePending(0);

  loadPerms(80002);
  ASSERT_NE(applGroup("Invoices"), nullptr);
  EXPECT_EQ(applGroup("Invoices")->record->perm.docPerms, 0x01);
  ASSERT_NE(folder("Invoices"), nullptr);
  EXPECT_EQ(folder("Invoices")->record->perm.perms, 1 | 16);
  EXPECT_EQ(folder("Customer documents"), nullptr);

  // A loaded entry not marked as changed is not sent again, whatever it holds.
  folder("Invoices")->record->perm.perms = 1;
  // The entry was just loaded and its state was left alone. Its record now says 1, but the server
  // must still answer 17, that is 1 | 16, when asked again.
  EXPECT_EQ(AdmApplyFolderPerms("Auditors", 80002), 0);
  AdmReleasePending(0);
  loadPerms(80002);
  EXPECT_EQ(folder("Invoices")->record->perm.perms, 1 | 16);
}

TEST_F(UserGroupTest, EachRefusedEntryIsReportedAndTheWalkGoesOn) {
  // CLERK2 may not give permissions, so the server refuses each entry that is sent. That makes the
  // error path run without any set-up in the archive.
  ASSERT_TRUE(logon("CLERK2", "clerk2"));
  showCategory(kAdmUsers);
  AdmUserSheetMode() = 0;
  for (const char* name : {"Invoices", "Scans"}) {
    // The entries are built by hand since nothing is loaded in this test. calloc leaves each field
    // that is not set below at zero. The list takes over the record, and the test does not free
    // it; TearDown() releases the lists.
    auto* record = static_cast<QvrAppGroupInfo*>(std::calloc(1, sizeof(QvrAppGroupInfo)));
    std::snprintf(record->name, sizeof record->name, "%s", name);
    record->agid = std::strcmp(name, "Invoices") == 0 ? 5001 : 5003;
    record->perm.idPerms = 1;
    AdmPendingApplGroupPerm entry;
    entry.record = record;
    AdmApplGroupPermList().push_back(std::move(entry));
  }
  ScriptedAnswers boxes;
  // The result is -1 although the walk does not stop at the first refusal: two entries give two
  // messages, in the order of the list.
  EXPECT_EQ(AdmAddApplGroupPerms("VIEWER", 1003), -1);
  const std::vector<std::string> texts = boxes.texts();
  // A fatal check, because the next lines index both texts.
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_NE(texts[0].find("Invoices"), std::string::npos);
  EXPECT_NE(texts[1].find("Scans"), std::string::npos);
}

// ---- The user sheet ----------------------------------------------------------------------

TEST_F(UserGroupTest, TheGeneralPageRefusesBadFieldsOneAtATime) {
  ASSERT_TRUE(logon(archive::kAdminUser, archive::kAdminPassword));
  showCategory(kAdmUsers);
  // Each row spoils one thing and leaves the rest acceptable, so the message shows which check
  // refused it. "clerk1" against the existing CLERK1 shows that user IDs are compared without
  // regard to case, and 80001 and 0 lie just outside the range of UIDs.
  struct Case {
    const char* userId;
    const char* uid;
    const char* password;
    const char* confirm;
    const char* minutes;  // null: the server's time-out
    const char* message;
  } cases[] = {
      {"", "2000", "", "", nullptr, "Type a user ID."},
      {"NEW USER", "2000", "", "", nullptr, "A user ID cannot hold blanks."},
      {"NEW*", "2000", "", "", nullptr, "NEW* holds a character"},
      {"clerk1", "2000", "", "", nullptr, "A user clerk1 or a user with the UID 2000 exists already."},
      {"NEWBIE", "", "", "", nullptr, "Type a UID from 1 to 80000."},
      {"NEWBIE", "80001", "", "", nullptr, "The UID must be a number from 1 to 80000."},
      {"NEWBIE", "0", "", "", nullptr, "The UID must be a number from 1 to 80000."},
      {"NEWBIE", "12x", "", "", nullptr, "The UID must be a number from 1 to 80000."},
      {"NEWBIE", "2000", "secret", "secrets", nullptr, "The two passwords differ."},
      {"NEWBIE", "2000", "", "", "0", "from 1 to 1440"},
      {"NEWBIE", "2000", "", "", "", "Type the number of minutes"},
      {"NEWBIE", "1001", "", "", nullptr, "A user NEWBIE or a user with the UID 1001 exists already."},
      // Eleven letters of two bytes each: within the control's twenty
      // characters, but beyond the twenty bytes of the field.
      {"\u00c4\u00d6\u00dc\u00c4\u00d6\u00dc\u00c4\u00d6\u00dc\u00c4\u00d6", "2000", "", "", nullptr,
       "\u00c4\u00d6\u00dc\u00c4\u00d6\u00dc\u00c4\u00d6\u00dc\u00c4\u00d6 is too long for the server."},
      {"NEWBIE", "2000", "p\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4",
       "p\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4", nullptr, "is too long for the server."},
  };
  ScriptedAnswers boxes;
  // The sheet is cancelled at the end, so none of these users is added and all rows can share one
  // sheet.
  const int shown = runUserSheet(kAdmSheetAdd, [&](CUserSheet* sheet) {
    EXPECT_EQ(sheet->GetTitle().utf8_string(), "Add User");
    ostrell::ui::PropertyPage* general = sheet->page(0);
    EXPECT_FALSE(general->getText(1201).empty());  // the first free uid
    for (const Case& c : cases) {
      // Each field is written for each row, so nothing from the row before is left to cause or
      // hide a message.
      general->setText(1006, c.userId);
      general->setText(1201, c.uid);
      general->setText(1007, c.password);
      general->setText(1008, c.confirm);
      // The two controls are alternatives: 2086 chooses a number of minutes and 2157 the server's
      // time-out. The number is written after the choice, since choosing minutes offers a value of
      // its own.
      general->setCheck(c.minutes != nullptr ? 2086 : 2157, true);
      if (c.minutes != nullptr) general->setText(1560, c.minutes);
      const size_t before = boxes.texts().size();
      // Going to another page makes the current one check its fields, and false means it kept the
      // sheet where it was. Exactly one new message per attempt shows that checking ends at the
      // first bad field.
      EXPECT_FALSE(sheet->setActivePage(1)) << c.message;
      ASSERT_EQ(boxes.texts().size(), before + 1) << c.message;
      EXPECT_NE(boxes.texts().back().find(c.message), std::string::npos) << boxes.texts().back();
    }
  }, false);
  // The expectations above sit in the handler and would be skipped without a sound if no sheet
  // opened, so the count is checked too.
  EXPECT_EQ(shown, 1);
  // The refused password is not shown.
  EXPECT_EQ(boxes.texts().back().find("p\u00e4"), std::string::npos) << boxes.texts().back();
}

// The arrows beside the minutes count from the minutes shown: the user's own
// time-out as loaded, and the 60 that choosing minutes offers.
TEST_F(UserGroupTest, TheTimeOutArrowsCountFromTheShownMinutesByKeysAndClicks) {
  ASSERT_TRUE(logon(archive::kAdminUser, archive::kAdminPassword));
  showCategory(kAdmUsers);
  // The simulator works in screen coordinates and posts real input. The waits let the move arrive
  // before the click, and the click take effect before the caller reads the field.
  auto click = [](wxWindow* w, wxPoint at) {
    wxUIActionSimulator sim;
    const wxPoint screen = w->ClientToScreen(at);
    sim.MouseMove(screen.x, screen.y);
    idle(100);
    sim.MouseClick();
    idle(300);
  };
  auto arrow = [&](ostrell::ui::PropertyPage* page, bool up) {
    wxWindow* spin = page->item(2087);
    const wxSize size = spin->GetClientSize();
    // The right half of the control counts up and the left half down. At a width of 40 the click
    // falls at 30 for up and at 10 for down, well away from the border between them.
    click(spin, wxPoint(up ? size.x * 3 / 4 : size.x / 4, size.y / 2));
  };
  ScriptedAnswers boxes;
  selectNames({"CLERK1"});
  runUserSheet(kAdmSheetUpdate, [&](CUserSheet* sheet) {
    // Real clicks reach only a window that is on the screen, and the handler gets the sheet before
    // it can be relied on to be there. It is hidden again before the handler returns.
    sheet->Show();
    idle(300);
    ostrell::ui::PropertyPage* general = sheet->page(0);
    EXPECT_EQ(general->getText(1560), "10");  // 600 seconds
    arrow(general, true);
    EXPECT_EQ(general->getText(1560), "11");
    sheet->Hide();
  }, false);
  runUserSheet(kAdmSheetAdd, [&](CUserSheet* sheet) {
    sheet->Show();
    idle(300);
    ostrell::ui::PropertyPage* general = sheet->page(0);
    wxWindow* minutes = general->item(2086);
    // A click near the left edge, where the button of the control is. It has to be a real one,
    // since the offered 60 is put in the field in answer to the choice.
    click(minutes, wxPoint(8, minutes->GetClientSize().y / 2));
    EXPECT_EQ(general->getText(1560), "60");
    arrow(general, false);
    EXPECT_EQ(general->getText(1560), "59");
    sheet->Hide();
  }, false);
  EXPECT_TRUE(boxes.texts().empty()) << boxes.texts().front();
}

TEST_F(UserGroupTest, AnAddedUserGetsItsFieldsHoldersAndGroups) {
  ASSERT_TRUE(logon(archive::kAdminUser, archive::kAdminPassword));
  showCategory(kAdmUsers);
  ScriptedAnswers boxes;
  runUserSheet(kAdmSheetAdd, [&](CUserSheet* sheet) {
    ostrell::ui::PropertyPage* general = sheet->page(0);
    general->setText(1006, "NEWBIE");
    // The highest UID that is accepted; 80001 is refused in the test of bad fields.
    general->setText(1201, "80000");
    general->setText(1007, "secret1");
    general->setText(1008, "secret1");
    // A description of blanks only is taken as empty, both in the sheet's data and on the server.
    general->setText(1015, "   ");
    general->setCheck(2086, true);
    // The longest time-out allowed. The sheet counts minutes and the stored field seconds, so 1440
    // becomes 1440 * 60 = 86400.
    general->setText(1560, "1440");
    ASSERT_TRUE(sheet->setActivePage(1));
    AdmUserSheetData data;
    sheet->GetUserData(&data);
    EXPECT_EQ(data.timeOut, 86400);
    EXPECT_STREQ(data.description, "");
    sheet->page(1)->setText(1616, "Audit");
    ASSERT_TRUE(sheet->setActivePage(2));
    // The administrator himself is never offered as a holder of a new user.
    const std::vector<std::string> offered = lines(sheet->page(2), 1354);
    EXPECT_EQ(std::count(offered.begin(), offered.end(), "ADMIN"), 0);
    choose(sheet->page(2), 1354, {"CLERK2"});
    sheet->page(2)->setCheck(1010, true);
    ostrell::test::pressButton(sheet->page(2), 1286);
    // A fatal check, as front() below needs an entry.
    ASSERT_EQ(sheet->holders().size(), 1u);
    EXPECT_EQ(sheet->holders().front().name, "CLERK2");
    EXPECT_EQ(sheet->holders().front().number, 1002);
    EXPECT_EQ(sheet->holders().front().bits, 3u);
    ASSERT_TRUE(sheet->setActivePage(3));
    // On this page 1513 lists the groups the user is not in and 1515 those he is in; 1516 moves
    // the chosen ones into the second list and 1517 moves them back.
    choose(sheet->page(3), 1513, {"Auditors"});
    ostrell::test::pressButton(sheet->page(3), 1516);
    // Joined and left again in the same sheet: nothing is sent for it.
    choose(sheet->page(3), 1513, {"Readers"});
    ostrell::test::pressButton(sheet->page(3), 1516);
    choose(sheet->page(3), 1515, {"Readers"});
    ostrell::test::pressButton(sheet->page(3), 1517);
  });
  EXPECT_TRUE(boxes.texts().empty()) << boxes.texts().front();
  const std::vector<std::string> listed = names();
  // The list must show the new user once, not missing and not added a second time when it is
  // brought up to date.
  EXPECT_EQ(std::count(listed.begin(), listed.end(), "NEWBIE"), 1);
  QvrUserEntry* added = cachedUser("NEWBIE");
  ASSERT_NE(added, nullptr);
  const QvrUserFields* fields = QvrCs_GetUserFields(added);
  EXPECT_EQ(fields->userNumber, 80000);
  EXPECT_EQ(fields->timeOut, 86400);
  EXPECT_STREQ(fields->description, "");
  EXPECT_STREQ(fields->department, "Audit");
  EXPECT_EQ(members("Auditors"), std::vector<std::string>{"NEWBIE"});
  // The same two members as before, so joining and leaving Readers in the sheet left no trace on
  // the server.
  EXPECT_EQ(members("Readers"), (std::vector<std::string>{"CLERK1", "VIEWER"}));
}

TEST_F(UserGroupTest, ACopyStartsAsItsSourceAndJoinsItsGroupsUnseen) {
  ASSERT_TRUE(logon(archive::kAdminUser, archive::kAdminPassword));
  showCategory(kAdmUsers);
  selectNames({"CLERK1"});
  ScriptedAnswers boxes;
  runUserSheet(kAdmSheetAddFromSelected, [&](CUserSheet* sheet) {
    ostrell::ui::PropertyPage* general = sheet->page(0);
    EXPECT_EQ(general->getText(1006), "CLERK1");
    // The password is the one field here that does not come from the source; a copy has to be
    // given its own.
    EXPECT_EQ(general->getText(1007), "");
    EXPECT_TRUE(general->getCheck(2086));
    EXPECT_EQ(general->getText(1560), "10");
    // The copy still bears its source's user ID, so leaving the page is refused with one message.
    // After the new ID is set, runUserSheet() presses OK and the same sheet goes through.
    EXPECT_FALSE(sheet->setActivePage(1));
    ASSERT_EQ(boxes.texts().size(), 1u);
    EXPECT_NE(boxes.texts()[0].find("CLERK1"), std::string::npos);
    general->setText(1006, "CLERK3");
  });
  // Still the one message from the refused page change, so OK itself raised none.
  ASSERT_EQ(boxes.texts().size(), 1u);
  ASSERT_NE(cachedUser("CLERK3"), nullptr);
  EXPECT_EQ(QvrCs_GetUserFields(cachedUser("CLERK3"))->timeOut, 600);
  // The groups page was never opened in this sheet, yet CLERK3 is in both groups of CLERK1. The
  // source's memberships must therefore be taken over without relying on that page being shown.
  EXPECT_EQ(members("Clerks"), (std::vector<std::string>{"CLERK1", "CLERK2", "CLERK3"}));
  EXPECT_EQ(members("Readers"), (std::vector<std::string>{"CLERK1", "CLERK3", "VIEWER"}));
}

TEST_F(UserGroupTest, AUserAdministratorCopiesASystemAdministratorWithoutTheLevel) {
  ASSERT_TRUE(logon("USERADM", "useradm"));
  showCategory(kAdmUsers);
  selectNames({"ADMIN"});
  runUserSheet(kAdmSheetAddFromSelected, [&](CUserSheet* sheet) {
    ostrell::ui::PropertyPage* general = sheet->page(0);
    // ADMIN's own level is not taken over: the copy starts at 1017, and 1019 and 1020 cannot be
    // chosen by this user, while 1018 can.
    EXPECT_TRUE(general->getCheck(1017));
    EXPECT_FALSE(general->item(1020)->IsEnabled());
    EXPECT_FALSE(general->item(1019)->IsEnabled());
    EXPECT_TRUE(general->item(1018)->IsEnabled());
  }, false);
}

TEST_F(UserGroupTest, WithoutRightsTheOwnUserOpensForUpdateWithItsLevelLocked) {
  ASSERT_TRUE(logon("CLERK2", "clerk2"));
  showCategory(kAdmUsers);
  selectNames({"CLERK2"});
  // The count is compared with 1 around the whole call, since the checks inside would not run at
  // all if the list refused to open the sheet.
  EXPECT_EQ(runUserSheet(kAdmSheetUpdate, [](CUserSheet* sheet) {
    ostrell::ui::PropertyPage* general = sheet->page(0);
    // A user being updated shows a filler in place of the password, whereas a copy starts with an
    // empty field. The password field is not among the locked ones below.
    EXPECT_EQ(general->getText(1007), "????????");
    for (int id : {1017, 1018, 1019, 1020, 2155, 1006, 1201}) EXPECT_FALSE(general->item(id)->IsEnabled()) << id;
    EXPECT_FALSE(sheet->page(2)->item(1286)->IsEnabled());
  }, false), 1);
}

TEST_F(UserGroupTest, AnUpdateKeepsAnUntouchedPasswordAndSendsTheGroupChanges) {
  ASSERT_TRUE(logon(archive::kAdminUser, archive::kAdminPassword));
  showCategory(kAdmUsers);
  selectNames({"CLERK1"});
  ScriptedAnswers boxes;
  runUserSheet(kAdmSheetUpdate, [&](CUserSheet* sheet) {
    EXPECT_EQ(sheet->GetTitle().utf8_string(), "Update User");
    sheet->page(0)->setText(1015, "Senior clerk");
    ASSERT_TRUE(sheet->setActivePage(3));
    EXPECT_EQ(lines(sheet->page(3), 1515), (std::vector<std::string>{"Clerks", "Readers"}));
    choose(sheet->page(3), 1515, {"Readers"});
    ostrell::test::pressButton(sheet->page(3), 1517);
    choose(sheet->page(3), 1513, {"Auditors"});
    ostrell::test::pressButton(sheet->page(3), 1516);
  });
  EXPECT_TRUE(boxes.texts().empty()) << boxes.texts().front();
  // The list shows ADMIN first and CLERK1 after it, so the updated user is in row 1. The row must
  // have changed without the list being loaded by the test.
  EXPECT_EQ(list()->row(1).description, "Senior clerk");
  EXPECT_EQ(members("Readers"), std::vector<std::string>{"VIEWER"});
  EXPECT_EQ(members("Auditors"), std::vector<std::string>{"CLERK1"});
  // The password is the one it was.
  tree()->LogoffServer();
  // Logging on with the old password proves that the filler in the password field was not sent as
  // a new one.
  EXPECT_TRUE(logon(archive::kClerkUser, archive::kClerkPassword));
}

// Joining, leaving and joining again in one sheet sends the membership, in
// the user sheet's groups page as in the group sheet's member list.
TEST_F(UserGroupTest, AMembershipTakenBackAndMadeAgainInOneSheetIsSent) {
  ASSERT_TRUE(logon(archive::kAdminUser, archive::kAdminPassword));
  ScriptedAnswers boxes;
  showCategory(kAdmUsers);
  selectNames({"CLERK1"});
  runUserSheet(kAdmSheetUpdate, [&](CUserSheet* sheet) {
    ASSERT_TRUE(sheet->setActivePage(3));
    ostrell::ui::PropertyPage* page = sheet->page(3);
    choose(page, 1513, {"Auditors"});
    ostrell::test::pressButton(page, 1516);
    choose(page, 1515, {"Auditors"});
    ostrell::test::pressButton(page, 1517);
    // Checked half-way, to be sure the sheet is back at the user's original groups before he joins
    // again. The last move then starts from an entry that was already added and removed once.
    EXPECT_EQ(lines(page, 1515), (std::vector<std::string>{"Clerks", "Readers"}));
    choose(page, 1513, {"Auditors"});
    ostrell::test::pressButton(page, 1516);
  });
  EXPECT_EQ(members("Auditors"), std::vector<std::string>{"CLERK1"});

  showCategory(kAdmGroups);
  selectNames({"Readers"});
  runGroupSheet(kAdmSheetUpdate, [&](CGroupSheet*, ostrell::ui::PropertyPage* page) {
    // In the group sheet 1047 lists the users outside the group and 1046 its members; 1050 adds
    // the chosen users and 1049 removes the chosen members.
    choose(page, 1047, {"CLERK2"});
    ostrell::test::pressButton(page, 1050);
    choose(page, 1046, {"CLERK2"});
    ostrell::test::pressButton(page, 1049);
    choose(page, 1047, {"CLERK2"});
    ostrell::test::pressButton(page, 1050);
  });
  EXPECT_TRUE(boxes.texts().empty()) << boxes.texts().front();
  EXPECT_EQ(members("Readers"), (std::vector<std::string>{"CLERK1", "CLERK2", "VIEWER"}));
}

// The list's commands open the sheet of the category; a click on a row and
// Enter show the object.
TEST_F(UserGroupTest, TheListsCommandsOpenTheUserAndGroupSheetsByKeysAndClicks) {
  ASSERT_TRUE(logon(archive::kAdminUser, archive::kAdminPassword));
  CMainFrame* frame = CMainFrame::Instance();
  // The mouse and the keys go to whatever window is in front, so the frame has to be visible and
  // raised.
  frame->Show();
  frame->Raise();
  std::vector<std::string> titles;
  bool viewDisabled = false;
  // Notes each dialog's title and cancels it, so the commands can be run one after the other
  // without changing anything in the archive.
  ExpectModal dialogs([&](wxDialog* d) {
    titles.push_back(d->GetTitle().utf8_string());
    if (auto* sheet = dynamic_cast<CUserSheet*>(d); sheet != nullptr && sheet->mode() == kAdmSheetView)
      viewDisabled = !sheet->page(0)->item(1006)->IsEnabled() && !sheet->page(1)->item(1140)->IsEnabled() &&
                     !sheet->page(3)->item(1513)->IsEnabled();
    // The user sheet sets the flag and the group sheet can only keep or clear it. It ends up true
    // only if the user view came first and both views had their controls disabled; if the user
    // view never opens it stays false.
    if (auto* sheet = dynamic_cast<CGroupSheet*>(d); sheet != nullptr && sheet->mode() == kAdmSheetView)
      viewDisabled = viewDisabled && !sheet->page(0)->item(1047)->IsEnabled();
    return static_cast<int>(kIdCancel);
  });
  // Runs the commands on one category: New with nothing chosen by the walk, copy and update on the
  // row named copied, and then a view of the row named shown by mouse and Enter.
  auto walk = [&](int category, const char* copied, const char* shown) {
    showCategory(category);
    idle(300);
    ASSERT_TRUE(frame->commands().isEnabled(adm_ids::kCmdNew));
    EXPECT_TRUE(frame->commands().run(adm_ids::kCmdNew));
    selectNames({copied});
    for (int command : {57634, 32}) {
      ASSERT_TRUE(frame->commands().isEnabled(command)) << command;
      EXPECT_TRUE(frame->commands().run(command));
    }
    // Clears the selection made for the commands, so that the row chosen below can only have been
    // chosen by the click.
    selectNames({});
    wxListCtrl* control = list()->listControl();
    const std::vector<std::string> rows = names();
    // The position in the names is the row in the control. A name that is not listed gives the
    // number of rows, one past the last.
    const long at = std::find(rows.begin(), rows.end(), shown) - rows.begin();
    wxRect r;
    ASSERT_TRUE(control->GetItemRect(at, r));
    control->SetFocus();
    idle(50);
    // The rectangle is relative to the control and the simulator needs screen coordinates. The
    // point is 10 pixels in and half-way down the row.
    wxUIActionSimulator().MouseMove(control->ClientToScreen(r.GetPosition() + wxPoint(10, r.height / 2)));
    idle(100);
    wxUIActionSimulator().MouseClick();
    idle(200);
    std::vector<std::string> selected;
    for (int i : list()->selectedRows()) selected.push_back(list()->row(i).name);
    // Makes sure the click hit the intended row before Enter is pressed; otherwise another object
    // would be shown and the titles would not reveal it.
    ASSERT_EQ(selected, std::vector<std::string>{shown});
    ASSERT_TRUE(ostrell::test::typeKeysHeld(control, {WXK_RETURN}));
    idle(200);
  };
  walk(kAdmUsers, "CLERK1", "VIEWER");
  walk(kAdmGroups, "Clerks", "Readers");
  EXPECT_EQ(titles, (std::vector<std::string>{"Add User", "Add User", "Update User", "View User", "Add Group",
                                              "Add Group", "Update Group", "View Group"}));
  EXPECT_TRUE(viewDisabled);
}

// A user without user rights still opens his own user for update, to change
// his password; adding and copying users stay closed to him.
TEST_F(UserGroupTest, AUserWithoutUserRightsOpensHisOwnUserForUpdate) {
  ASSERT_TRUE(logon(archive::kClerkUser, archive::kClerkPassword));
  showCategory(kAdmUsers);
  selectNames({archive::kClerkUser});
  ASSERT_EQ(list()->selectedRows().size(), 1u);
  CMainFrame* frame = CMainFrame::Instance();
  // New and copy are closed while update is open, although all three depend on the same selected
  // row. What differs is the user's rights and that the row is his own.
  EXPECT_FALSE(frame->commands().isEnabled(adm_ids::kCmdNew));
  EXPECT_FALSE(frame->commands().isEnabled(57634));
  ASSERT_TRUE(frame->commands().isEnabled(32));
  std::vector<std::string> titles;
  // A value no sheet mode has, so a sheet that never opened cannot pass for an update.
  int mode = -1;
  ExpectModal sheets([&](wxDialog* d) {
    titles.push_back(d->GetTitle().utf8_string());
    if (auto* sheet = dynamic_cast<CUserSheet*>(d)) mode = sheet->mode();
    return static_cast<int>(kIdCancel);
  });
  EXPECT_TRUE(frame->commands().run(32));
  EXPECT_EQ(titles, std::vector<std::string>{"Update User"});
  EXPECT_EQ(mode, kAdmSheetUpdate);
}

// ---- The group sheet ------------------------------------------------------------------------

TEST_F(UserGroupTest, AGroupsNameAndGidAreCheckedBeforeItIsAdded) {
  ASSERT_TRUE(logon(archive::kAdminUser, archive::kAdminPassword));
  showCategory(kAdmGroups);
  // As for users, each row spoils one thing. "clerks" clashes with Clerks, so case is ignored for
  // group names as well, and 80000 is refused because group numbers start where those of users
  // end.
  struct Case {
    const char* name;
    const char* gid;
    const char* message;
  } cases[] = {
      {"", "80010", "Type a group name."},
      {"TWO WORDS", "80010", "A group name cannot hold blanks."},
      {"Plus+", "80010", "Plus+ holds a character"},
      {"clerks", "80010", "A group clerks or a group with the GID 80010 exists already."},
      {"Newgroup", "", "Type a GID above 80000."},
      {"Newgroup", "80000", "The GID must be a number above 80000."},
      {"Newgroup", "8x", "The GID must be a number above 80000."},
      {"Newgroup", "80005", "A group Newgroup or a group with the GID 80005 exists already."},
      // One letter and ten of two bytes: twenty-one bytes, one more than the
      // field holds; cut, the name would end in half a letter.
      {"a\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9", "80010", "is too long for the server."},
  };
  ScriptedAnswers boxes;
  runGroupSheet(kAdmSheetAdd, [&](CGroupSheet* sheet, ostrell::ui::PropertyPage* page) {
    EXPECT_EQ(sheet->GetTitle().utf8_string(), "Add Group");
    EXPECT_EQ(dynamic_cast<wxChoice*>(page->item(1774))->GetStringSelection(), "*NONE");
    for (const Case& c : cases) {
      page->setText(1045, c.name);
      page->setText(1213, c.gid);
      const size_t before = boxes.texts().size();
      // The page is asked directly whether it may be left; false means it refused, with one
      // message for the first bad field.
      EXPECT_FALSE(page->OnKillActive()) << c.message;
      ASSERT_EQ(boxes.texts().size(), before + 1) << c.message;
      EXPECT_NE(boxes.texts().back().find(c.message), std::string::npos) << boxes.texts().back();
    }
    // The sheet that refused all the rows above is now filled in properly and accepted. 80001 is
    // the lowest GID allowed.
    page->setText(1045, "Newgroup");
    page->setText(1213, "80001");
    page->setText(1015, "Fresh");
    choose(page, 1047, {"CLERK2", "VIEWER"});
    ostrell::test::pressButton(page, 1050);
    // Added and taken out again before OK: nothing is sent for it.
    choose(page, 1046, {"VIEWER"});
    ostrell::test::pressButton(page, 1049);
  });
  // One message for each bad row and none for the final OK.
  ASSERT_EQ(boxes.texts().size(), std::size(cases));
  ASSERT_NE(cachedGroup("Newgroup"), nullptr);
  EXPECT_EQ(QvrCs_GetGroupGid(cachedGroup("Newgroup")), 80001);
  EXPECT_EQ(members("Newgroup"), std::vector<std::string>{"CLERK2"});
  const std::vector<std::string> listed = names();
  EXPECT_EQ(std::count(listed.begin(), listed.end(), "Newgroup"), 1);
}

// A member moved by a click on Add leaves no user chosen behind it: the user
// that takes its row is chosen by the next click, and Enter on Add moves it too.
TEST_F(UserGroupTest, UsersMovedOneAfterTheOtherAllBecomeMembersByKeysAndClicks) {
  ASSERT_TRUE(logon(archive::kAdminUser, archive::kAdminPassword));
  showCategory(kAdmGroups);
  std::vector<std::string> moved;
  auto click = [](wxWindow* control, const wxPoint& at) {
    wxUIActionSimulator().MouseMove(control->ClientToScreen(at));
    idle(100);
    wxUIActionSimulator().MouseClick();
    idle(200);
  };
  // Finds the row by trying one pixel after another from the top, as the row height depends on the
  // font and the platform. The click goes 4 pixels below the first hit, off the border with the
  // row above. A row that is not visible is reported as a failure and nothing is clicked.
  auto clickRow = [&](wxListBox* box, int row) {
    const wxSize size = box->GetClientSize();
    for (int y = 1; y < size.y; ++y)
      if (box->HitTest(wxPoint(10, y)) == row) return click(box, wxPoint(10, y + 4));
    ADD_FAILURE() << "row " << row << " is not shown";
  };
  ScriptedAnswers boxes;
  runGroupSheet(kAdmSheetAdd, [&](CGroupSheet* sheet, ostrell::ui::PropertyPage* page) {
    sheet->Show();
    sheet->Raise();
    idle(300);
    auto* others = dynamic_cast<wxListBox*>(page->item(1047));
    wxWindow* add = page->item(1050);
    ASSERT_NE(others, nullptr);
    // Two users are moved, and a third keeps the list from running empty, so that Add is disabled
    // for want of a choice and not for want of users.
    ASSERT_GE(others->GetCount(), 3u);
    page->setText(1045, "Clicked");
    page->setText(1213, "80011");
    for (int round = 0; round < 2; ++round) {
      // Read before the move, because another user is in row 0 afterwards.
      const std::string first = others->GetString(0).utf8_string();
      clickRow(others, 0);
      ASSERT_TRUE(add->IsEnabled()) << first;
      const wxPoint middle(add->GetClientSize().x / 2, add->GetClientSize().y / 2);
      if (round == 0) {
        click(add, middle);
      } else {
        // Choosing a user puts the focus on Add.
        wxUIActionSimulator().MouseMove(add->ClientToScreen(middle));
        idle(100);
        wxUIActionSimulator().Char(WXK_RETURN);
        idle(200);
      }
      moved.push_back(first);
      EXPECT_EQ(lines(page, 1046), moved);
      // The user that moved up into the free row must not be chosen already. If he were, another
      // press on Add would move someone nobody had picked.
      EXPECT_TRUE(AdmListSelections(others).empty());
      EXPECT_FALSE(add->IsEnabled());
    }
    sheet->Hide();
  });
  EXPECT_TRUE(boxes.texts().empty()) << boxes.texts().front();
  // The server's members are expected in the order of their user IDs, while moved holds them in
  // the order of the moves.
  std::vector<std::string> want = moved;
  std::sort(want.begin(), want.end());
  EXPECT_EQ(members("Clicked"), want);
}

TEST_F(UserGroupTest, ACopiedGroupGetsItsSourcesMembersAndMayBeOwnedByIt) {
  ASSERT_TRUE(logon(archive::kAdminUser, archive::kAdminPassword));
  showCategory(kAdmGroups);
  selectNames({"Clerks"});
  ScriptedAnswers boxes;
  runGroupSheet(kAdmSheetAddFromSelected, [&](CGroupSheet*, ostrell::ui::PropertyPage* page) {
    EXPECT_EQ(page->getText(1045), "Clerks");
    EXPECT_EQ(lines(page, 1046), (std::vector<std::string>{"CLERK1", "CLERK2"}));
    auto* owner = dynamic_cast<wxChoice*>(page->item(1774));
    ASSERT_NE(owner, nullptr);
    // Groups stand in the owner list with a plus before the name. The source may own its own copy,
    // so it has to be offered here.
    EXPECT_NE(owner->FindString("+Clerks", true), wxNOT_FOUND);
    page->setText(1045, "Clerks2");
    owner->SetStringSelection("+Clerks");
  });
  EXPECT_TRUE(boxes.texts().empty()) << boxes.texts().front();
  ASSERT_NE(cachedGroup("Clerks2"), nullptr);
  EXPECT_EQ(members("Clerks2"), (std::vector<std::string>{"CLERK1", "CLERK2"}));
  QvrGroupFields* fields = nullptr;
  QvrCs_GetGroupFields(cachedGroup("Clerks2"), &fields);
  // The owner is stored as a number, and 80002 is the GID of Clerks.
  EXPECT_EQ(fields->ownerId, 80002);
  // The source keeps its own members, and no edit outlives the sheet.
  EXPECT_EQ(members("Clerks"), (std::vector<std::string>{"CLERK1", "CLERK2"}));
  // The group sheet notes its member edits in a state kept with each cached user, which is shared
  // by all sheets. It must be back at 5 for each user, or the next sheet would start with changes
  // left from this one.
  for (QvrUserEntry* u = QvrCs_FirstUser(handle()); u != nullptr; u = QvrCs_NextUser(u))
    EXPECT_EQ(AdmUserState(u)->work1, 5) << QvrCs_GetUserName(u);
}

TEST_F(UserGroupTest, AnUpdateSendsTheMemberChangesAndOnlyTheOwnerMayMakeThem) {
  ASSERT_TRUE(logon(archive::kAdminUser, archive::kAdminPassword));
  showCategory(kAdmGroups);
  selectNames({"Readers"});
  ScriptedAnswers boxes;
  runGroupSheet(kAdmSheetUpdate, [&](CGroupSheet* sheet, ostrell::ui::PropertyPage* page) {
    EXPECT_EQ(sheet->GetTitle().utf8_string(), "Update Group");
    EXPECT_FALSE(page->item(1213)->IsEnabled());
    EXPECT_EQ(page->getText(1213), "80005");
    choose(page, 1046, {"VIEWER"});
    ostrell::test::pressButton(page, 1049);
    choose(page, 1047, {"CLERK2"});
    ostrell::test::pressButton(page, 1050);
    page->setText(1015, "Statement readers");
  });
  EXPECT_TRUE(boxes.texts().empty()) << boxes.texts().front();
  EXPECT_EQ(members("Readers"), (std::vector<std::string>{"CLERK1", "CLERK2"}));
  const std::vector<std::string> listed = names();
  // The row is looked up by name, so the check does not depend on where Readers stands in the
  // list.
  const long row = std::find(listed.begin(), listed.end(), "Readers") - listed.begin();
  EXPECT_EQ(list()->row(static_cast<int>(row)).description, "Statement readers");

  // The server has to be left before logging on as somebody else in the same client.
  tree()->LogoffServer();
  // Without rights a clerk changes the members of his own group only.
  ASSERT_TRUE(logon("CLERK2", "clerk2"));
  showCategory(kAdmGroups);
  selectNames({"Clerks"});
  runGroupSheet(kAdmSheetUpdate, [&](CGroupSheet*, ostrell::ui::PropertyPage* page) {
    EXPECT_FALSE(page->item(1045)->IsEnabled());
    choose(page, 1046, {"CLERK2"});
    ostrell::test::pressButton(page, 1049);
    // CLERK2 is a member of Clerks but not its owner, so even removing himself is refused when the
    // page is left. The sheet is then cancelled, which drops the edit.
    EXPECT_FALSE(page->OnKillActive());
  }, false);
  ASSERT_EQ(boxes.texts().size(), 1u);
  EXPECT_EQ(boxes.texts()[0], "Only the group's owner may remove its members.");
  selectNames({"Auditors"});
  runGroupSheet(kAdmSheetUpdate, [&](CGroupSheet*, ostrell::ui::PropertyPage* page) {
    // An enabled name field shows that CLERK2 may change this group, in contrast to Clerks above
    // where it is locked.
    EXPECT_TRUE(page->item(1045)->IsEnabled());
    choose(page, 1047, {"CLERK2"});
    ostrell::test::pressButton(page, 1050);
  });
  // Still only the refusal from Clerks, so the change to Auditors went through without a message.
  EXPECT_EQ(boxes.texts().size(), 1u);
  EXPECT_EQ(members("Auditors"), std::vector<std::string>{"CLERK2"});
}

}  // namespace user_group_test
