// The application sheet under a display, on the archive peer (remote) and on
// the fixture archive (local): an application added to a chosen group,
// updated, copied and viewed from the object list, with the requests each
// sends and the messages of the values its general page refuses.
#include <wx/choice.h>
#include <wx/radiobut.h>
#include <wx/listbox.h>
#include <wx/listctrl.h>
#include <wx/notebook.h>
#include <wx/textctrl.h>
#include <wx/treectrl.h>
#include <wx/uiaction.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/registry/registry.h"
#include "platform/ui/commands.h"
#include "platform/ui/dialog.h"
#include "platform/ui/message_box.h"
#include "tav/admin/admin_app.h"
#include "tav/admin/admin_ids.h"
#include "tav/admin/appl_group_sheet.h"
#include "tav/admin/appl_sheet.h"
#include "tav/admin/change_report.h"
#include "tav/admin/report_definitions.h"
#include "tav/admin/report_state.h"
#include "tav/admin/choose_group_dialog.h"
#include "tav/admin/main_frame.h"
#include "tav/admin/object_list.h"
#include "tav/admin/server_tree.h"
#include "tav/admin/sheet_modes.h"
#include "tav/admin/indexer_parms.h"
#include "tav/admin/line_indexer.h"
#include "platform/ui/file_dialog.h"
#include "tav/admin/parm_text_editor.h"
#include "tav/cs/admin/qvradmreq.h"
#include "tav/cs/opt/qvropt.h"
#include "tav/cs/wire/qvrcatreq.h"
#include "tav/cs/wire/request_headers.h"
#include "tav/cs/wire/server_records.h"
#include "tav/gui/env/env.h"
#include "tav/gui/env/logon.h"
#include "tav/gui/env/profile.h"
#include "tav/gui/env/servers.h"
#include "tav/gui/env/switch.h"
#include "tests/support/archive/archive_builder.h"
#include "tests/support/gui/gui_test.h"
#include "tests/support/peer/archive_peer.h"
#include "tests/support/temp_dir.h"
#include "tests/tav/admin/admin_client_test.h"

namespace {

using adm_test::idle;

namespace fs = std::filesystem;
namespace archive = ostrell::test::archive;
using ostrell::Hive;
using ostrell::Registry;
using ostrell::test::ExpectModal;
using ostrell::test::TempDir;
using ostrell::ui::kIdCancel;
using ostrell::ui::kIdOk;
using ostrell::ui::ScriptedAnswers;

// Ids of frame commands, given both to enabled() and to run(). The command for a new application
// is not among them, since it has its own constant in adm_ids.
constexpr int kUpdate = 32, kCopy = 57634, kView = 20;

// The standard archive with one application identifier left in Invoices.
archive::ArchiveModel model() {
  // Works on a fresh copy of the standard archive at each call, so the archive written to disk and
  // the one the peer serves start alike but share nothing.
  archive::ArchiveModel m = archive::standardArchive();
  for (archive::AppGroupDef& g : m.appGroups)
    if (g.name == "Invoices") g.fields[5].aliases.push_back({"Scanned invoice", "INVSCN"});
  // The field is picked by its position, so this relies on the order of the Invoices fields in the
  // standard archive. With another field at index 5, INVSCN would not reach the identifiers the
  // sheet offers, and the expected choices below would no longer hold.
  return m;
}

// Fixture for the sheet tests. A remote test calls addRemote() before start() and logs on before
// it shows applications, because the helpers that read the tree and the peer look up the server's
// node and session without checking for null.
class ApplSheetTest : public adm_test::AdminClientTest {
 protected:
  void SetUp() override {
    // The base set-up comes first, as the lines after it use the inherited directory and server
    // definitions.
    AdminClientTest::SetUp();
    archive::ArchiveBuilder(model()).write(dir_ / "archive");
    defineLocal("Fixture", dir_ / "archive");
    servers("Fixture");
  }
  void addRemote() {
    // The peer has to be running before its port can be asked for in the next line.
    startPeer(model());
    defineRemote("Remote", peer_->port());
    // The whole list is given again, so the local archive stays among the servers next to the
    // remote one.
    servers("Fixture,Remote");
  }
  // The server's applications in the object list.
  void showApplications(const std::string& server) {
    wxTreeItemId item = tree()->findChild(tree()->findServerItem(server), kAdmApplications);
    // A failed assertion here returns from this helper alone. The calling test goes on, and its
    // own checks on the rows have to catch the rest.
    ASSERT_TRUE(item.IsOk());
    tree()->treeControl()->SelectItem(item);
    // Lets the events queued by the selection run, so that the list shows the applications before
    // a caller reads or selects its rows.
    ostrell::test::processPending();
  }
  void selectRow(const std::string& name) {
    CAdminListView* list = CAdminListView::Instance();
    // Sets the state of each row and not just of the match, which clears an earlier selection. A
    // name that is not listed leaves nothing selected, and a name listed twice selects both rows.
    for (int i = 0; i < list->rowCount(); ++i) list->selectRow(i, list->row(i).name == name);
  }
  bool enabled(int command) { return frame()->commands().isEnabled(command); }
  // The dialogs a command opens are handled inside this call, so values captured by an ExpectModal
  // handler can be checked as soon as it returns.
  void run(int command) { ostrell::ui::sendCommandEvent(frame(), command); }
  std::vector<uint32_t> sentSince(size_t before) const {
    // The log is copied once so that both iterators belong to the same vector. The mark must be a
    // size taken earlier from the same peer: with a mark of 12 and 15 requests logged by now, the
    // last three are returned.
    const std::vector<uint32_t> r = peer_->requests();
    return {r.begin() + static_cast<long>(before), r.end()};
  }
  // The group as the server keeps it now (freed by the caller).
  QvrAppGroupInfo* reread(uint32_t agid) {
    // Starts as null, which applNamed accepts, so a failed request ends in a failed expectation
    // and not in a read through a stray pointer.
    QvrAppGroupInfo* g = nullptr;
    // This asks the server and not the tree's own copy. It is itself a request to the peer, which
    // is why the tests take sentSince() before they reread a group.
    EXPECT_EQ(QvrReq_GetApplGroup(tree()->FindNode("Remote")->session, static_cast<int32_t>(agid), "=0", &g), QVR_RC_OK);
    return g;
  }
  // Compares names exactly, including case, and returns null when the group is null, has no
  // applications or lacks the name. The pointer leads into the group's own array, so it must not
  // be used after QvrReq_FreeAppGroupInfo.
  static const QvrAppInfo* applNamed(const QvrAppGroupInfo* g, const char* name) {
    for (uint16_t i = 0; g != nullptr && g->apps != nullptr && i < g->appCount; ++i)
      if (std::strcmp(g->apps[i].name, name) == 0) return &g->apps[i];
    return nullptr;
  }
  static std::vector<std::string> choices(CApplGeneralPage* page) {
    std::vector<std::string> out;
    auto* list = dynamic_cast<wxChoice*>(page->item(adm_ids::kApplIdentifiers));
    // A hidden list counts as empty, so the result is what a user could really pick and not what
    // the control happens to hold.
    if (list == nullptr || !list->IsShown()) return out;
    for (unsigned i = 0; i < list->GetCount(); ++i) out.push_back(list->GetString(i).utf8_string());
    return out;
  }
};

// Where the indexer page stands among the sheet's pages.
int indexerTab(CApplSheet* sheet) {
  // The position is found by comparing page pointers, so the tests do not depend on the order of
  // the pages.
  for (int i = 0; i < sheet->pageCount(); ++i)
    if (sheet->page(i) == sheet->indexerPage()) return i;
  return -1;
}

// Update: each refused value keeps the sheet with its message; the
// application then goes to the server once with the page's values, its
// option text as loaded and its indexer parameters without carriage returns,
// followed by its report. View sends nothing.
TEST_F(ApplSheetTest, UpdatingAnApplicationChecksThePageThenSendsItAndItsReport) {
  addRemote();
  ASSERT_TRUE(start());
  ASSERT_TRUE(logon("Remote"));
  showApplications("Remote");
  selectRow("INVTXT");
  ASSERT_TRUE(enabled(kUpdate));
  ScriptedAnswers answers;
  // Each row breaks a different rule: a name of blanks only, an underscore as a forbidden
  // character, and a name taken by another application. The last is typed in lower case while the
  // existing one is INVPDF, so the comparison has to ignore case.
  struct Bad {
    const char *name, *message;
  } bad[] = {
      {"   ", "Enter a name for the application."},
      {"INV_TXT", "The name may not contain any of the characters \" [ ] % _ '."},
      {"invpdf", "An application named invpdf exists in this application group already."},
  };
  // These are filled while the sheet is open and checked after the command has returned, when the
  // sheet may no longer be used.
  std::string loadedOptions;
  bool groupFixed = false;
  std::vector<std::string> offered;
  // One handler serves both commands of this test and tells them apart by the sheet's mode, so the
  // count is 1 after the update and 2 after the view. Any other dialog is cancelled.
  ExpectModal sheets([&](wxDialog* d) {
    auto* sheet = dynamic_cast<CApplSheet*>(d);
    if (sheet == nullptr) return kIdCancel;
    CApplGeneralPage* general = sheet->generalPage();
    if (sheet->mode() == kAdmSheetView) {
      EXPECT_EQ(d->GetTitle().utf8_string(), "View Application");
      EXPECT_FALSE(general->item(adm_ids::kApplName)->IsEnabled());
      EXPECT_FALSE(general->item(adm_ids::kApplIdentifiers)->IsEnabled());
      ostrell::test::pressButton(sheet, kIdOk);
      return kIdOk;
    }
    EXPECT_EQ(d->GetTitle().utf8_string(), "Update Application");
    EXPECT_EQ(general->getText(adm_ids::kApplName), "INVTXT");
    EXPECT_EQ(general->getText(adm_ids::kApplDescription), "Invoices as line data");
    EXPECT_EQ(general->getText(adm_ids::kApplGroupShown), "Invoices");
    groupFixed = !general->item(adm_ids::kApplChooseGroup)->IsEnabled();
    offered = choices(general);
    // Taken before anything is edited, as the reference for the option text the server must hold
    // after the update.
    loadedOptions = sheet->options;
    ostrell::test::pictureForDeveloper(sheet, "appl-sheet-update");
    for (const Bad& b : bad) {
      // The answer has to be queued before the button is pressed, because the message box comes up
      // and is answered inside pressButton.
      answers.push(kIdOk);
      general->setText(adm_ids::kApplName, b.name);
      ostrell::test::pressButton(sheet, kIdOk);
      // back() on an empty vector is undefined, so a missing message is compared as an empty text
      // and the check fails cleanly, naming the value.
      EXPECT_EQ(answers.texts().empty() ? "" : answers.texts().back(), b.message) << b.name;
    }
    general->setText(adm_ids::kApplName, "INVTEXT");
    general->setText(adm_ids::kApplDescription, "Invoices as text");
    // Set on the sheet directly, without opening the indexer page. The server is expected to hold
    // CC=YES and CPGID=1252 each ended by a bare line feed, as checked at the end of the update.
    sheet->indexer = std::string("CC=YES\r\nCPGID=1252\r\n");
    ostrell::test::pressButton(sheet, kIdOk);
    return kIdOk;
  });
  const auto before = peer_->requests().size();
  run(kUpdate);
  EXPECT_EQ(sheets.count(), 1);
  // One message for each refused value and none for the last OK, which shows that the corrected
  // name passed without a question.
  EXPECT_EQ(answers.texts().size(), std::size(bad));
  EXPECT_TRUE(groupFixed);
  // Its own identifier and the one left; INVPDF is the other application's.
  EXPECT_EQ(offered, (std::vector<std::string>{"INVTXT", "INVSCN"}));
  const std::vector<uint32_t> sent = sentSince(before);
  auto count = [&](uint32_t code) { return std::count(sent.begin(), sent.end(), code); };
  // Gives the index of the first such request, or the size of the log when there is none. A
  // missing report message would therefore still compare as later than the update, so its presence
  // is checked separately.
  auto first = [&](uint32_t code) { return std::find(sent.begin(), sent.end(), code) - sent.begin(); };
  EXPECT_EQ(count(QVR_REQ_UPDATE_APP), 1);
  // The holders' views were not touched, so neither an added nor a changed view may be sent.
  // Counts cannot be negative, so a sum of zero means both are zero.
  EXPECT_EQ(count(QVR_REQ_ADD_USER_VIEW) + count(QVR_REQ_UPDATE_USER_VIEW), 0);
  EXPECT_GE(count(QVR_REQ_SYSLOG_MESSAGE), 1);
  EXPECT_LT(first(QVR_REQ_UPDATE_APP), first(QVR_REQ_SYSLOG_MESSAGE));
  CAdminListView* list = CAdminListView::Instance();
  // The row must still be selected under its new name, and the view command further down works on
  // this selection.
  EXPECT_EQ(list->row(list->selectedRows().front()).name, "INVTEXT");
  // 5001 is the id under which the server keeps Invoices.
  QvrAppGroupInfo* g = reread(5001);
  const QvrAppInfo* a = applNamed(g, "INVTEXT");
  ASSERT_NE(a, nullptr);
  EXPECT_STREQ(a->description, "Invoices as text");
  // Only the first six characters are compared, so the check says nothing about what may follow
  // the identifier. A null alias is read as an empty text.
  EXPECT_EQ(std::string(a->alias != nullptr ? a->alias : "").substr(0, 6), "INVTXT");
  EXPECT_EQ(a->docType, 'L');
  EXPECT_EQ(std::string(a->options != nullptr ? a->options : ""), loadedOptions);
  EXPECT_STREQ(a->indexer, "CC=YES\nCPGID=1252\n");
  QvrReq_FreeAppGroupInfo(g);

  // A new mark, taken after the reread, keeps the requests of the update and of the reread out of
  // the count for the view.
  const auto beforeView = peer_->requests().size();
  run(kView);
  EXPECT_EQ(sheets.count(), 2);
  const std::vector<uint32_t> viewed = sentSince(beforeView);
  EXPECT_EQ(std::count(viewed.begin(), viewed.end(), QVR_REQ_UPDATE_APP) +
                std::count(viewed.begin(), viewed.end(), QVR_REQ_SYSLOG_MESSAGE),
            0);
}

// Add: OK before a group is chosen is refused; the group comes from the
// choose-group dialog, which offers the identifier left and resets the load
// information for the group's fields. A name another group uses is
// accepted. The new AFP application goes with code page 850 and no carriage
// control whatever was loaded, then the user view given to it.
TEST_F(ApplSheetTest, AddingAnApplicationChoosesItsGroupThenSendsItWithItsViews) {
  addRemote();
  ASSERT_TRUE(start());
  ASSERT_TRUE(logon("Remote"));
  showApplications("Remote");
  CAdminListView* list = CAdminListView::Instance();
  const int rowsBefore = list->rowCount();
  ASSERT_TRUE(enabled(adm_ids::kCmdNew));
  ScriptedAnswers answers;
  std::vector<std::string> offered;
  std::string amountRules;
  // The handler is entered twice, and the second time from within the first: pressing the choose
  // button inside the sheet's branch opens the group dialog, which comes back here and takes the
  // branch above it. Hence the expected count of 2.
  ExpectModal dialogs([&](wxDialog* d) {
    if (dynamic_cast<CChooseApplGroupDlg*>(d) != nullptr) {
      auto* groups = dynamic_cast<wxListBox*>(d->FindWindow(adm_ids::kChooseApplGroupList));
      EXPECT_NE(groups, nullptr);
      if (groups == nullptr) return kIdCancel;
      groups->SetStringSelection("Invoices");
      ostrell::test::pressButton(d, kIdOk);
      return kIdOk;
    }
    auto* sheet = dynamic_cast<CApplSheet*>(d);
    if (sheet == nullptr) return kIdCancel;
    EXPECT_EQ(d->GetTitle().utf8_string(), "Add Application");
    CApplGeneralPage* general = sheet->generalPage();
    EXPECT_EQ(general->getText(adm_ids::kApplGroupShown), kAdmUnassigned);
    // The name is filled in before the first OK, so that the refusal can only be about the missing
    // group.
    general->setText(adm_ids::kApplName, "STMTAFP");
    answers.push(kIdOk);
    ostrell::test::pressButton(sheet, kIdOk);
    EXPECT_EQ(answers.texts().empty() ? "" : answers.texts().back(),
              "Choose the application group of the application.");
    ostrell::test::pressButton(general, adm_ids::kApplChooseGroup);
    EXPECT_EQ(general->getText(adm_ids::kApplGroupShown), "Invoices");
    offered = choices(general);
    ostrell::test::pictureForDeveloper(sheet, "appl-sheet-add");
    // The load text is read after the group has been chosen, since choosing it is what resets the
    // rules for the group's fields. The two parts are joined for one comparison: the expected
    // ",./100" stands for the characters comma and period to strip and a divisor of 100.
    const QvrFieldExtraction amount = QvrOpt_GetFieldExtraction(sheet->loadText.c_str(), "AMOUNT");
    amountRules = std::string(amount.StripChars) + "/" + std::to_string(amount.DivideBy);
    answers.push(kIdOk);
    // With a group chosen, the name is checked against that group's applications. The lower case
    // again shows that INVTXT and invtxt count as the same name.
    general->setText(adm_ids::kApplName, "invtxt");
    ostrell::test::pressButton(sheet, kIdOk);
    EXPECT_EQ(answers.texts().back(), "An application named invtxt exists in this application group already.");
    general->setText(adm_ids::kApplName, "STMTAFP");
    general->setText(adm_ids::kApplDescription, "Statements kept with invoices");
    // What a view information page would have left: these go.
    sheet->holders().front().working = "[@_FIXED_@]\nCDPG=500\nCC=ANSI\nFLD01=1,5,A,B\n";
    // Marked as added, this holder accounts for the single user view request expected below. The
    // application's own entry at the front of the holders causes none, as its options go with the
    // application.
    sheet->AddViewHolder(80002, "+Clerks", "[@_FIXED_@]\n", kAdmEntryAdded, 0);
    ostrell::test::pressButton(sheet, kIdOk);
    return kIdOk;
  });
  const auto before = peer_->requests().size();
  run(adm_ids::kCmdNew);
  EXPECT_EQ(dialogs.count(), 2);
  EXPECT_EQ(offered, (std::vector<std::string>{"INVSCN"}));
  EXPECT_EQ(amountRules, ",./100");
  const std::vector<uint32_t> sent = sentSince(before);
  EXPECT_EQ(std::count(sent.begin(), sent.end(), QVR_REQ_ADD_APP), 1);
  EXPECT_EQ(std::count(sent.begin(), sent.end(), QVR_REQ_ADD_USER_VIEW), 1);
  EXPECT_GE(std::count(sent.begin(), sent.end(), QVR_REQ_SYSLOG_MESSAGE), 1);
  // Guards the search that follows: exactly one row may have been added.
  ASSERT_EQ(list->rowCount(), rowsBefore + 1);
  int added = -1;
  // Another group has an application of the same name, so the name alone would not single out the
  // new row. The description column holds the group's name and decides it.
  for (int i = 0; i < list->rowCount(); ++i)
    if (list->row(i).name == "STMTAFP" && list->row(i).description == "Invoices") added = i;
  EXPECT_GE(added, 0);
  QvrAppGroupInfo* g = reread(5001);
  const QvrAppInfo* a = applNamed(g, "STMTAFP");
  ASSERT_NE(a, nullptr);
  // This test does not set a document type, so 'A' is what a new sheet starts with.
  EXPECT_EQ(a->docType, 'A');
  // No identifier was picked in the test. The sheet took INVSCN by itself, the one identifier
  // still offered.
  EXPECT_EQ(std::string(a->alias != nullptr ? a->alias : "").substr(0, 6), "INVSCN");
  const char* options = a->options != nullptr ? a->options : "";
  // The front holder's text had code page 500, ANSI carriage control and a field. The stored
  // options must show 850, 0 and no fields instead, so these values were replaced on the way to
  // the server.
  EXPECT_EQ(QvrOpt_GetCodePage(options), 850);
  EXPECT_EQ(QvrOpt_GetCarriageControl(options), 0);
  EXPECT_EQ(QvrOpt_GetFieldCount(options), 0);
  QvrReq_FreeAppGroupInfo(g);
  AdmServerNode* node = tree()->FindNode("Remote");
  ASSERT_NE(node, nullptr);
  // Checks the tree's own copy of the group, which must know the identifier in use without being
  // read again. The new application is expected at the front of its list.
  for (const AdmApplGroupNode& group : node->applGroups) {
    if (group.name != "Invoices") continue;
    EXPECT_EQ(group.apps.front().identifier, "INVSCN");
  }
}

// A copy keeps the group while it has an identifier left but takes none of
// the original's; it is added with the views the original's holders have.
TEST_F(ApplSheetTest, ACopyKeepsItsGroupAndViewsButNotItsIdentifier) {
  addRemote();
  ASSERT_TRUE(start());
  ASSERT_TRUE(logon("Remote"));
  showApplications("Remote");
  selectRow("INVTXT");
  std::string group;
  std::vector<std::string> offered, holders;
  // Starts as true so that the later check fails if the sheet never opened.
  bool hadAlias = true;
  ExpectModal sheets([&](wxDialog* d) {
    auto* sheet = dynamic_cast<CApplSheet*>(d);
    if (sheet == nullptr) return kIdCancel;
    EXPECT_EQ(d->GetTitle().utf8_string(), "Add Application");
    group = sheet->generalPage()->getText(adm_ids::kApplGroupShown);
    offered = choices(sheet->generalPage());
    hadAlias = sheet->alias.has_value();
    // The holders are noted before OK is pressed, which shows that the copied views are there from
    // the start.
    for (const AdmApplViewEntry& h : sheet->holders()) holders.push_back(h.holder);
    sheet->generalPage()->setText(adm_ids::kApplName, "INVCOPY");
    ostrell::test::pressButton(sheet, kIdOk);
    return kIdOk;
  });
  const auto before = peer_->requests().size();
  run(kCopy);
  EXPECT_EQ(sheets.count(), 1);
  EXPECT_EQ(group, "Invoices");
  EXPECT_FALSE(hadAlias);
  EXPECT_EQ(offered, (std::vector<std::string>{"INVSCN"}));
  // One entry is the application's own and the other a holder with its views, which matches the
  // single user view request below. The assertion also protects the index in the next line.
  ASSERT_EQ(holders.size(), 2u);
  EXPECT_EQ(holders[0], kAdmApplViewHead);
  const std::vector<uint32_t> sent = sentSince(before);
  EXPECT_EQ(std::count(sent.begin(), sent.end(), QVR_REQ_ADD_APP), 1);
  EXPECT_EQ(std::count(sent.begin(), sent.end(), QVR_REQ_ADD_USER_VIEW), 1);
  QvrAppGroupInfo* g = reread(5001);
  const QvrAppInfo* copy = applNamed(g, "INVCOPY");
  const QvrAppInfo* original = applNamed(g, "INVTXT");
  ASSERT_NE(copy, nullptr);
  ASSERT_NE(original, nullptr);
  // The copy must be a new application with its own id, and the original must still be there
  // beside it.
  EXPECT_NE(copy->aid, original->aid);
  EXPECT_EQ(copy->docType, 'L');
  EXPECT_EQ(std::string(copy->alias != nullptr ? copy->alias : "").substr(0, 6), "INVSCN");
  QvrReq_FreeAppGroupInfo(g);
}

// The list's keys and commands open the sheet in its modes on a local
// archive; the name is typed and Enter in it presses OK.
TEST_F(ApplSheetTest, TheListsCommandsOpenTheApplicationSheetByKeysAndClicks) {
  ASSERT_TRUE(start());
  ASSERT_TRUE(logon("Fixture"));
  // The keys and clicks of this test are real input events, so the frame has to be on the screen
  // and in front. The wait gives the window system time to get it there.
  frame()->Show();
  frame()->Raise();
  idle(300);
  showApplications("Fixture");
  selectRow("SCANTIF");
  CAdminListView* list = CAdminListView::Instance();
  // Selecting a row does not give it the focus, and the Return key sent to the list below acts on
  // the focused item.
  list->listControl()->SetItemState(list->selectedRows().front(), wxLIST_STATE_FOCUSED, wxLIST_STATE_FOCUSED);
  std::vector<std::string> titles;
  ExpectModal dialogs([&](wxDialog* d) {
    // The titles are kept in the order of opening, and the sheets are cancelled, so the first
    // three commands change nothing in the archive.
    titles.push_back(d->GetTitle().utf8_string());
    // The group chosen with the mouse below.
    if (dynamic_cast<CChooseApplGroupDlg*>(d) != nullptr) {
      if (auto* groups = dynamic_cast<wxListBox*>(d->FindWindow(adm_ids::kChooseApplGroupList)))
        groups->SetStringSelection("Invoices");
      ostrell::test::pressButton(d, kIdOk);
      return kIdOk;
    }
    return kIdCancel;
  });
  ASSERT_TRUE(enabled(kUpdate));
  run(kUpdate);
  ASSERT_TRUE(enabled(kCopy));
  run(kCopy);
  ASSERT_TRUE(ostrell::test::typeKeysHeld(CAdminListView::Instance()->listControl(), {WXK_RETURN}));
  EXPECT_EQ(titles, (std::vector<std::string>{"Update Application", "Add Application", "View Application"}));

  // Typed into the sheet shown modeless: the name, then Enter for OK.
  AdmApplSheetMode() = kAdmSheetUpdate;
  // The mode is shared state and is set before the sheet is constructed. Shown modeless, the sheet
  // leaves control with the test, which can then type and look at the controls in between.
  auto* sheet = new CApplSheet("Update Application", frame());
  ASSERT_TRUE(sheet->loaded() && sheet->create());
  // Return in a text field presses the dialog's default button, so OK is made the default here.
  if (auto* ok = dynamic_cast<wxButton*>(sheet->FindWindow(kIdOk))) ok->SetDefault();
  sheet->Show();
  idle(300);
  auto* name = dynamic_cast<wxTextCtrl*>(sheet->generalPage()->item(adm_ids::kApplName));
  ASSERT_NE(name, nullptr);
  name->SetFocus();
  // With the old name selected, the first typed character replaces it. Otherwise the keys would be
  // added to the name already there.
  name->SelectAll();
  // No answer is queued, because no message is expected. If one comes up, its text is printed with
  // the failure.
  ScriptedAnswers answers;
  ASSERT_TRUE(ostrell::test::typeKeysHeld(name, {'s', 'c', 'a', 'n', 's', '2', WXK_RETURN}));
  idle(100);
  EXPECT_TRUE(answers.texts().empty()) << (answers.texts().empty() ? "" : answers.texts().front());
  EXPECT_EQ(name->GetValue().utf8_string(), "scans2");
  // OK only hides a modeless sheet, so the object still exists and has to be destroyed here.
  EXPECT_FALSE(sheet->IsShown());
  sheet->Destroy();
  ostrell::test::processPending();
  const std::vector<std::string> rows = [] {
    std::vector<std::string> out;
    CAdminListView* list = CAdminListView::Instance();
    for (int i = 0; i < list->rowCount(); ++i) out.push_back(list->row(i).name);
    return out;
  }();
  EXPECT_NE(std::find(rows.begin(), rows.end(), "scans2"), rows.end());

  // A new application: Choose... and the indexer's tab clicked.
  AdmApplSheetMode() = kAdmSheetAdd;
  sheet = new CApplSheet("Add Application", frame());
  ASSERT_TRUE(sheet->loaded() && sheet->create());
  sheet->Show();
  idle(300);
  auto click = [](wxWindow* window, wxPoint at) {
    // The simulator takes screen coordinates, while the callers give points within the window.
    const wxPoint screen = window->ClientToScreen(at);
    wxUIActionSimulator().MouseMove(screen.x, screen.y);
    // The pointer's move must have been handled before the button goes down, or the click could
    // reach the window the pointer was over before.
    idle(100);
    wxUIActionSimulator().MouseClick();
    idle(300);
  };
  wxWindow* choose = sheet->generalPage()->item(adm_ids::kApplChooseGroup);
  ASSERT_NE(choose, nullptr);
  // The group dialog opened by this click runs modally inside the wait and is answered by the
  // handler at the start of the test, which selects Invoices.
  click(choose, wxPoint(choose->GetSize().x / 2, choose->GetSize().y / 2));
  EXPECT_EQ(titles.back(), "Choose Application Group");
  EXPECT_EQ(sheet->generalPage()->getText(adm_ids::kApplGroupShown), "Invoices");
  // The general page does not let go without a name and a group, so both must be there before the
  // other tab is clicked.
  sheet->generalPage()->setText(adm_ids::kApplName, "NEWAPP");
  wxNotebook* book = nullptr;
  for (wxWindow* child : sheet->GetChildren())
    if (book == nullptr) book = dynamic_cast<wxNotebook*>(child);
  ASSERT_NE(book, nullptr);
  wxPoint tab(-1, -1);
  // Searches the top strip of the notebook in steps of four pixels, as the place of a tab depends
  // on fonts and theme. The first hit is on the tab's edge, so the click goes a little further in:
  // a hit at (42, 2) is clicked at (50, 6). Both loops end once a point is found.
  for (int y = 2; y < 40 && tab.x < 0; y += 4)
    for (int x = 2; x < book->GetSize().x && tab.x < 0; x += 4)
      if (book->HitTest(wxPoint(x, y)) == indexerTab(sheet)) tab = wxPoint(x + 8, y + 4);
  ASSERT_GE(tab.x, 0);
  click(book, tab);
  EXPECT_EQ(sheet->activeIndex(), indexerTab(sheet));
  EXPECT_EQ(sheet->indexerPage()->kind(), 'N');
  sheet->Hide();
  sheet->Destroy();
  ostrell::test::processPending();
}

// ---- The indexer page ------------------------------------------------------------------

// A new application on the local archive, its sheet shown modeless.
CApplSheet* newApplication(wxWindow* parent) {
  // The sheet's mode must be set before the constructor runs.
  AdmApplSheetMode() = kAdmSheetAdd;
  auto* sheet = new CApplSheet("Add Application", parent);
  // An expectation and not an assertion, because gtest's fatal assertions need a function that
  // returns void. The caller has to destroy the sheet.
  EXPECT_TRUE(sheet->loaded() && sheet->create());
  return sheet;
}

void chooseKind(CIndexerPage* page, char kind) {
  auto* kinds = dynamic_cast<wxChoice*>(page->item(adm_ids::kIndexerKind));
  ASSERT_NE(kinds, nullptr);
  // The position of the letter in kAdmIndexerKinds is used as the position in the list, so both
  // must have the same order. The kind must be one of those letters, since strchr returns null for
  // another one.
  kinds->SetSelection(static_cast<int>(std::strchr(kAdmIndexerKinds, kind) - kAdmIndexerKinds));
  // SetSelection sends no event in wxWidgets, so the change is announced by hand. Without it the
  // page would not react to the new kind.
  wxCommandEvent change(wxEVT_CHOICE, adm_ids::kIndexerKind);
  change.SetEventObject(kinds);
  page->GetEventHandler()->ProcessEvent(change);
}

TEST(ApplIndexerParms, TheConvertSettingIsTheLastLineThatGivesIt) {
  // The setting is 1 unless a line says NO: an empty text, an unknown value such as MAYBE, a line
  // inside a comment, a missing keyword and the longer word CONVERTX all leave it at 1. Case,
  // blanks around the parts and a trailing comment do not matter. With NO followed by YES the
  // later line wins and gives 1.
  const struct {
    const char* text;
    int convert;
  } cases[] = {
      {"", 1},
      {"CONVERT=NO\n", 0},
      {"CC=YES\r\n  convert = no   /* as line data */\r\n", 0},
      {"CONVERT=NO\nCONVERT=YES\n", 1},
      {"/* CONVERT=NO */\n", 1},
      {"=NO\nCONVERTX=NO\n", 1},
      {"CONVERT=MAYBE\n", 1},
  };
  for (const auto& c : cases) EXPECT_EQ(AdmIndexerParmsConvert(c.text), c.convert) << c.text;
}

// Leaving the page with a saved text takes its keywords into the view
// information and the option text: the file format, carriage control, code
// page; CONVERT=YES makes a new line-data application AFP.
TEST_F(ApplSheetTest, TheParameterTextSetsTheViewInformation) {
  ASSERT_TRUE(start());
  ASSERT_TRUE(logon("Fixture"));
  CApplSheet* sheet = newApplication(frame());
  // RECORD with a length gives format 0, RECORD alone 1, and STREAM or no FILEFORMAT 2. CC=NO
  // gives carriage control 0, CCTYPE=M gives 2, otherwise it is 1. INDEXOBJ=ALL lowers the object
  // size from 102400 to 100. The last row lacks CONVERT=NO, so the type becomes 'A' and its
  // keywords do not count: the length is 133 and not 80, the code page 850 and not 500.
  const struct {
    const char* text;
    char type;
    int format;
    int32_t length;
    const char* delimiter;
    int ccCode;
    int32_t codePage;
    uint32_t objSize;
  } cases[] = {
      {"CONVERT=NO\nFILEFORMAT=RECORD,133\n", 'L', 0, 133, "", 1, 850, 102400},
      {"CONVERT=NO\nFILEFORMAT=RECORD\nCC=NO\n", 'L', 1, 133, "", 0, 850, 102400},
      {"CONVERT=NO\nFILEFORMAT=STREAM,(NEWLINE=X'0D0A')\nCCTYPE=M\nCPGID=500\n", 'L', 2, 133, "0D0A", 2, 500, 102400},
      {"CONVERT=NO\nCPGID=500\nINDEXOBJ=ALL\n", 'L', 2, 133, "0A", 1, 500, 100},
      {"CONVERT=NO\nFILEFORMAT=STREAM\nCPGID=37\n", 'L', 2, 133, "25", 1, 37, 102400},
      {"CC=NO\nFILEFORMAT=RECORD,80\nCPGID=500\n", 'A', 2, 133, "0A", 1, 850, 102400},
  };
  for (const auto& c : cases) {
    // The rows share one sheet, and a row can change the type or the object size. Both are set
    // back so that each row starts from line data with the larger size.
    sheet->app.docType = 'L';
    sheet->app.compObjSize = 102400;
    sheet->indexer = std::string(c.text);
    AdmSyncViewFromIndexerParms(*sheet, true);
    EXPECT_EQ(sheet->app.docType, c.type) << c.text;
    EXPECT_EQ(sheet->viewInfo.recordFormat, c.format) << c.text;
    EXPECT_EQ(sheet->viewInfo.recordLength, c.length) << c.text;
    EXPECT_EQ(sheet->recordDelimiter, c.delimiter) << c.text;
    EXPECT_EQ(sheet->viewInfo.ccCode, c.ccCode) << c.text;
    EXPECT_EQ(sheet->viewInfo.codePage, c.codePage) << c.text;
    EXPECT_EQ(sheet->app.compObjSize, c.objSize) << c.text;
    // The same values are read back from the option text, as the view information and the text
    // have to agree after the call.
    const char* options = sheet->options.c_str();
    EXPECT_EQ(QvrOpt_GetRecordFormat(options), c.format) << c.text;
    EXPECT_EQ(QvrOpt_GetCodePage(options), c.codePage) << c.text;
    EXPECT_EQ(QvrOpt_GetCarriageControl(options), c.ccCode) << c.text;
    // The sheet's options and the working copy must be left the same, or a later step could go on
    // with outdated settings.
    EXPECT_EQ(sheet->options, sheet->workingOptions());
  }
  sheet->Destroy();
  ostrell::test::processPending();
}

// A new application starts without an indexer; choosing the line-data
// indexer fills the text from the view information, another kind empties it
// when the page is left. A file with line feeds only is shown with CR LF and
// taken into the view information; a file over the limit is refused; the
// editor gets the page's text and gives its own back.
TEST_F(ApplSheetTest, TheIndexerPageFollowsItsKindAndTakesFilesAndTheEditor) {
  ASSERT_TRUE(start());
  ASSERT_TRUE(logon("Fixture"));
  CApplSheet* sheet = newApplication(frame());
  // Set before the indexer page opens, because the text it builds for a new indexer depends on the
  // document type.
  sheet->app.docType = 'L';
  // The general page lets go once it has a name and a group.
  showApplications("Fixture");
  ASSERT_FALSE(tree()->FindNode("Fixture")->applGroups.empty());
  // The sheet gets a pointer to the tree's own group and not a copy, so the tree's list has to
  // stay as it is while the sheet is in use.
  AdmApplSheet().group = &tree()->FindNode("Fixture")->applGroups.front();
  sheet->generalPage()->setText(adm_ids::kApplName, "NEWAPP");
  sheet->Show();
  // Changing the page can be refused by the page being left, so the result is asserted before the
  // indexer page is used.
  ASSERT_TRUE(sheet->setActivePage(indexerTab(sheet)));
  CIndexerPage* page = sheet->indexerPage();
  ASSERT_NE(page, nullptr);
  ostrell::test::pictureForDeveloper(sheet, "appl-sheet-indexer-none");
  EXPECT_EQ(page->kind(), 'N');
  EXPECT_FALSE(page->item(adm_ids::kIndexerParms)->IsEnabled());
  EXPECT_FALSE(page->item(adm_ids::kIndexerOpen)->IsEnabled());
  EXPECT_FALSE(page->item(adm_ids::kIndexerOpenEditor)->IsEnabled());

  chooseKind(page, 'A');
  EXPECT_TRUE(page->item(adm_ids::kIndexerParms)->IsEnabled());
  EXPECT_TRUE(page->item(adm_ids::kIndexerOpenTool)->IsEnabled());
  // Built from the view information of a new line-data application.
  EXPECT_NE(page->getText(adm_ids::kIndexerParms).find("CONVERT=NO"), std::string::npos)
      << page->getText(adm_ids::kIndexerParms);
  chooseKind(page, 'N');
  ASSERT_TRUE(sheet->setActivePage(0));
  EXPECT_EQ(sheet->app.idxType, 'N');
  // The question mark tells an indexer text that was never set from one that was set to empty.
  // Only the latter is right after the page has been left with kind 'N'.
  EXPECT_EQ(sheet->indexer.value_or("?"), "");

  ASSERT_TRUE(sheet->setActivePage(indexerTab(sheet)));
  chooseKind(page, 'A');
  const fs::path unix = dir_ / "parms.txt";
  // Written in binary mode so that the bare line feeds reach the file unchanged on any platform.
  std::ofstream(unix, std::ios::binary) << "CONVERT=NO\nCC=NO\nFILEFORMAT=RECORD,80\nCPGID=500\n";
  ASSERT_TRUE(page->ImportParameters(unix.string()));
  EXPECT_EQ(page->getText(adm_ids::kIndexerParms), "CONVERT=NO\r\nCC=NO\r\nFILEFORMAT=RECORD,80\r\nCPGID=500\r\n");
  ostrell::test::pictureForDeveloper(sheet, "appl-sheet-indexer");
  const fs::path big = dir_ / "big.txt";
  // One character over the limit of 32700, which the message has to name.
  std::ofstream(big, std::ios::binary) << std::string(32701, 'A');
  ScriptedAnswers answers;
  answers.push(kIdOk);
  EXPECT_FALSE(page->ImportParameters(big.string()));
  ASSERT_EQ(answers.texts().size(), 1u);
  EXPECT_NE(answers.texts().front().find("32700"), std::string::npos) << answers.texts().front();
  // A refused file must leave the text imported before it in place.
  EXPECT_EQ(page->getText(adm_ids::kIndexerParms).substr(0, 10), "CONVERT=NO");

  ASSERT_TRUE(sheet->setActivePage(0));
  EXPECT_EQ(sheet->app.idxType, 'A');
  // Leaving the page has carried the imported text over: RECORD,80 gives format 0 and length 80,
  // CPGID=500 the code page, and CC=NO carriage control 0.
  EXPECT_EQ(sheet->viewInfo.recordFormat, 0);
  EXPECT_EQ(sheet->viewInfo.recordLength, 80);
  EXPECT_EQ(sheet->viewInfo.codePage, 500);
  EXPECT_EQ(sheet->viewInfo.ccCode, 0);
  EXPECT_EQ(QvrOpt_GetRecordLength(sheet->options.c_str()), 80);
  EXPECT_FALSE(AdmIndexerParmsSaved());

  ASSERT_TRUE(sheet->setActivePage(indexerTab(sheet)));
  std::string handed;
  ExpectModal editor([&](wxDialog* d) {
    if (dynamic_cast<CParmTextEditDlg*>(d) == nullptr) return kIdCancel;
    if (auto* edit = dynamic_cast<wxTextCtrl*>(d->FindWindow(adm_ids::kParmTextEdit)))
      handed = edit->GetValue().utf8_string();
    // The new text is put straight into the shared AdmParms(), where the page picks it up after an
    // OK. The page must then empty it, as checked below, so that it does not turn up in a later
    // use.
    AdmParms().text = "CC=YES\r\n";
    return kIdOk;
  });
  ostrell::test::pressButton(page, adm_ids::kIndexerOpen);
  EXPECT_EQ(editor.count(), 1);
  EXPECT_EQ(handed.substr(0, 10), "CONVERT=NO");
  EXPECT_EQ(page->getText(adm_ids::kIndexerParms), "CC=YES\r\n");
  EXPECT_TRUE(AdmParms().text.empty());

  // The graphical indexer gets the page's text and gives back the text it saved.
  auto* tool = dynamic_cast<wxRadioButton*>(page->item(adm_ids::kIndexerOpenTool));
  ASSERT_NE(tool, nullptr);
  // SetValue on a radio button sends no event either, so the choice of the graphical indexer is
  // announced by hand in the next lines.
  tool->SetValue(true);
  wxCommandEvent picked(wxEVT_RADIOBUTTON, tool->GetId());
  picked.SetEventObject(tool);
  tool->GetEventHandler()->ProcessEvent(picked);
  EXPECT_TRUE(page->item(adm_ids::kIndexerOpen)->IsEnabled());
  const fs::path sample = dir_ / "sample.txt";
  // The first column of each line holds a carriage control character, in keeping with the CC=YES
  // now in the page's text.
  std::ofstream(sample, std::ios::binary) << "1ACCOUNT 1001\n TOTAL 12\n";
  ostrell::ui::ScriptedFileAnswers files;
  // The path is queued before the button is pressed, because the file is asked for while the
  // indexer window opens.
  files.push(sample.string());
  // The window's opening runs its parameter sheet first, which is left as it is.
  int windows = 0;
  ExpectModal indexer([&](wxDialog* d) {
    auto* window = dynamic_cast<CLineIndexerDlg*>(d);
    if (window == nullptr) return kIdCancel;
    // The indexer windows are counted separately, since the handler also meets the parameter
    // sheet, which it cancels, and the total count would include that.
    ++windows;
    // Answers Yes to the question that comes up on closing, so the window's text is saved and
    // handed back to the page.
    ScriptedAnswers keep({ostrell::ui::kIdYes});
    window->ConfirmClose(kIdOk);
    return kIdOk;
  });
  ostrell::test::pressButton(page, adm_ids::kIndexerOpen);
  EXPECT_EQ(windows, 1);
  EXPECT_NE(page->getText(adm_ids::kIndexerParms).find("CC=YES"), std::string::npos);
  EXPECT_NE(page->getText(adm_ids::kIndexerParms).find("CPGID=850"), std::string::npos) << "checked and written anew";
  EXPECT_TRUE(AdmIndexerParmsSaved());
  EXPECT_TRUE(AdmParms().text.empty());
  // The flag is shared by the whole program and is still up because the page has not been left. It
  // is lowered here so that it does not carry over into another test.
  AdmIndexerParmsSaved() = false;
  sheet->Hide();
  sheet->Destroy();
  ostrell::test::processPending();
}

// The logical views of an updated application in its change report: what
// changed against the loaded views is marked, with the old value.
TEST_F(ApplSheetTest, TheChangeReportMarksChangedAndNewViews) {
  ASSERT_TRUE(start());
  fs::create_directories(dir_ / "tmp");
  const char* savedTemp = std::getenv("TEMP");
  // The value is copied before setenv runs, as the pointer from getenv may no longer be valid
  // afterwards. Later the pointer is only compared with null.
  const std::string keepTemp = savedTemp != nullptr ? savedTemp : "";
  // The directory is made just before, so that the report file can be written there and not among
  // the user's own temporary files.
  setenv("TEMP", (dir_ / "tmp").c_str(), 1);
  std::string loaded = "[@_FIXED_@]\n";
  QvrOpt_AddView(loaded, "Main");
  QvrOpt_SetViewZoom(loaded, "Main", 100);
  // The current text starts as a copy of the loaded one and differs in two things: the zoom of
  // Main goes from 100 to 150, and the view Wide is new.
  std::string now = loaded;
  QvrOpt_SetViewZoom(now, "Main", 150);
  QvrOpt_AddView(now, "Wide");
  std::string mine = "[@_FIXED_@]\n";
  QvrOpt_AddView(mine, "Mine");
  // One holder for each case: changed, with differing current and loaded texts; added, with no
  // loaded text; and removed, with the same text in both.
  const std::vector<AdmReportViewHolder> holders = {
      {kAdmApplViewHead, now, loaded, kAdmEntryChanged, 1},
      {"+Clerks", mine, "", kAdmEntryAdded, 0},
      {"CLERK2", mine, mine, kAdmEntryRemoved, 1},
  };
  // The changes are written by the callback while the report is open, so the file is read only
  // after this call has returned.
  ASSERT_EQ(AdmApplChangeReport([&] {
              AdmReportApplViewChanges(holders, 'L', true);
              return 0;
            }),
            0);
  std::ifstream in(AdmReport().path, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  // Returns the whole line around the first place where the part occurs. For the very first line
  // rfind finds nothing, and adding 1 to npos wraps round to 0, the start of the text. A missing
  // part gives "(none)", whose first character matches neither mark.
  auto line = [&](const std::string& part) {
    const size_t at = text.find(part);
    if (at == std::string::npos) return std::string("(none)");
    const size_t from = text.rfind('\n', at) + 1;
    return text.substr(from, text.find('\n', at) - from);
  };
  // The text starts at column 1 because column 0 of each line is kept for the mark, a plus sign
  // for a change or a blank.
  EXPECT_EQ(line("Ostrell report: application").find("Ostrell report: application"), 1u) << text;
  EXPECT_EQ(line("Logical views")[0], '+') << text;  // a holder's views were removed
  EXPECT_EQ(line("*APPLICATION")[0], ' ') << text;
  // The new value stands in its usual place and the old one follows between the angle brackets:
  // 150 now, 100 when loaded.
  EXPECT_EQ(line("Zoom:                 150"), "+    Zoom:                 150     >>100<<") << text;
  EXPECT_EQ(line("View:                   Wide")[0], '+') << text;
  EXPECT_EQ(line("View:                   Main")[0], ' ') << text;
  EXPECT_EQ(line("+Clerks")[0], '+') << text;
  EXPECT_EQ(text.find("CLERK2"), std::string::npos) << text;
  std::remove(AdmReport().path.c_str());
  // A variable that did not exist before is removed again and not left behind as an empty one.
  if (savedTemp != nullptr)
    setenv("TEMP", keepTemp.c_str(), 1);
  else
    unsetenv("TEMP");
}

// An application whose documents have no views of their own (type O) goes
// with code page 1208, without the views it was given and without its
// holders' views.
TEST_F(ApplSheetTest, AnApplicationWithoutViewsDropsItsHoldersBeforeItIsAdded) {
  addRemote();
  ASSERT_TRUE(start());
  ASSERT_TRUE(logon("Remote"));
  showApplications("Remote");
  ExpectModal dialogs([&](wxDialog* d) {
    auto* sheet = dynamic_cast<CApplSheet*>(d);
    if (sheet == nullptr) return kIdCancel;
    AdmServerNode* node = sheet->serverNode();
    // The group is set directly in the shared sheet state, without the choose-group dialog, which
    // is why only one dialog is expected.
    for (AdmApplGroupNode& g : node->applGroups)
      if (g.name == "Invoices") AdmApplSheet().group = &g;
    sheet->generalPage()->setText(adm_ids::kApplName, "OTHER");
    sheet->app.docType = 'O';
    // Adds to the working text in place. It has to come before the holder is added, so that the
    // holder is given the view Main as well.
    QvrOpt_AddView(sheet->workingOptions(), "Main");
    sheet->AddViewHolder(80002, "+Clerks", sheet->workingOptions(), kAdmEntryAdded, 0);
    ostrell::test::pressButton(sheet, kIdOk);
    // Checked while the handler is still running and the sheet exists: OK has taken the added
    // holder away and left a single entry.
    EXPECT_EQ(sheet->holders().size(), 1u);
    return kIdOk;
  });
  const auto before = peer_->requests().size();
  run(adm_ids::kCmdNew);
  EXPECT_EQ(dialogs.count(), 1);
  const std::vector<uint32_t> sent = sentSince(before);
  EXPECT_EQ(std::count(sent.begin(), sent.end(), QVR_REQ_ADD_APP), 1);
  // The holder was marked as added, just as in the test for a new application, where one such
  // request is sent. Here the document type keeps it from going out.
  EXPECT_EQ(std::count(sent.begin(), sent.end(), QVR_REQ_ADD_USER_VIEW), 0);
  QvrAppGroupInfo* g = reread(5001);
  const QvrAppInfo* a = applNamed(g, "OTHER");
  ASSERT_NE(a, nullptr);
  const char* options = a->options != nullptr ? a->options : "";
  EXPECT_EQ(QvrOpt_GetCodePage(options), 1208);
  EXPECT_EQ(QvrOpt_GetViewCount(options), 0);
  QvrReq_FreeAppGroupInfo(g);
}

}  // namespace
