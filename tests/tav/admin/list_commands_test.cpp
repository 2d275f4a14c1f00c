// The object list's commands on the fixture archive (a local server): their
// enabling by category, selection and authority, the deletion run with its
// question per object, refresh, the context menu of a row and the keys.
#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/listctrl.h>
#include <wx/menu.h>
#include <wx/toolbar.h>
#include <wx/treectrl.h>
#include <wx/uiaction.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/registry/registry.h"
#include "platform/ui/commands.h"
#include "platform/ui/dialog.h"
#include "platform/ui/file_dialog.h"
#include "platform/ui/help.h"
#include "platform/ui/message_box.h"
#include "platform/ui/resources.h"
#include "tav/admin/admin_app.h"
#include "tav/admin/admin_ids.h"
#include "tav/admin/change_report.h"
#include "tav/admin/delete_dialog.h"
#include "tav/admin/main_frame.h"
#include "tav/admin/object_list.h"
#include "tav/admin/routines.h"
#include "tav/admin/report_state.h"
#include "tav/admin/server_tree.h"
#include "tav/admin/summary_dialogs.h"
#include "tav/gui/env/env.h"
#include "tav/gui/env/logon.h"
#include "tav/gui/env/profile.h"
#include "tav/gui/env/switch.h"
#include "tests/support/archive/archive_builder.h"
#include "tests/support/gui/gui_test.h"
#include "tests/support/temp_dir.h"
#include "tests/tav/admin/admin_client_test.h"

namespace {

using adm_test::kCommon;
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

// Ids the tests hand to the frame's command table. A row's context menu numbers its items
// differently: choosing 31 there starts the same deletion that 19 starts here.
constexpr int kDelete = 19;
constexpr int kView = 20;
constexpr int kCopy = 57634;

// Fixture for the list's commands. SetUp leaves the program started with one server, Fixture, but
// nobody logged on, so a test logs on as the user whose rights it wants and then shows a category.
// Each test gets an archive written anew, which lets it really delete objects without disturbing
// the next.
class ListCommandsTest : public adm_test::AdminClientTest {
 protected:
  // The archive is on disk and its server defined before start(), so the program comes up knowing
  // the server. If start() fails, the fatal assertion keeps the test body from running, while
  // TearDown still does its part.
  void SetUp() override {
    AdminClientTest::SetUp();
    archive::ArchiveBuilder(archive::standardArchive()).write(dir_ / "archive");
    defineLocal("Fixture", dir_ / "archive");
    servers("Fixture");
    ASSERT_TRUE(start());
    // Beeps are counted instead of sounded, so a test can tell a refused key from an ignored one.
    // The lambda holds this, which is why TearDown takes it out again.
    AdmListBeepHook() = [this] { ++beeps_; };
  }
  // The hooks outlive the test, but the beep hook points at this fixture and the popup hooks refer
  // to locals of a finished test body. Both are emptied before the base class takes the program
  // down.
  void TearDown() override {
    AdmListBeepHook() = nullptr;
    AdmListPopupHook() = nullptr;
    AdminClientTest::TearDown();
  }


  // Shortcuts that fix the server to Fixture. showCategory hides the base class's version of the
  // same name, so the call inside has to name AdminClientTest, or it would look for two arguments
  // in this class and not compile.
  bool logon(const char* user, const char* password) { return logonAs("Fixture", user, password); }
  void showCategory(int category) { AdminClientTest::showCategory("Fixture", category); }
  std::vector<std::string> names() const { return rowNames(); }
  void selectNames(const std::vector<std::string>& wanted) { selectRowsNamed(wanted); }
  // The names come in the order selectedRows() gives the rows, and the tests compare whole
  // vectors, so a changed order fails them as much as a changed selection.
  std::vector<std::string> selectedNames() const {
    std::vector<std::string> out;
    for (int i : list()->selectedRows()) out.push_back(list()->row(i).name);
    return out;
  }
  bool enabled(int command) { return frame()->commands().isEnabled(command); }

  // Runs the delete command and presses OK in its dialog, the questions
  // answered by the buttons given, in order.
  struct Run {
    std::vector<std::string> questions;  // the name line of each question
    // titles and deleteAllEnabled run parallel to questions: the same index in the three vectors
    // belongs to the same question.
    std::vector<std::string> titles;
    std::vector<bool> deleteAllEnabled;
    // Both are read from the delete dialog while it is still up, before OK starts the run.
    std::string namesShown, title;
  };
  // The delete command returns with its dialog open and the frame disabled; the run starts with OK
  // in that dialog and puts up one modal question at a time. The handler records what each
  // question shows and presses the next button. It returns only after checking that the dialog is
  // gone and the frame enabled again, so a test can go on working with the list at once.
  Run deleteWith(std::vector<int> answers) {
    Run run;
    EXPECT_TRUE(frame()->commands().run(kDelete));
    CAdmDeleteDlg* dialog = CAdmDeleteDlg::Current();
    EXPECT_NE(dialog, nullptr);
    // EXPECT_NE lets the function continue, so a missing dialog has to leave here before it is
    // used. The caller then gets an empty Run.
    if (dialog == nullptr) return run;
    EXPECT_FALSE(frame()->IsEnabled());
    run.namesShown = dialog->getText(adm_delete_ids::kNames);
    run.title = dialog->GetTitle().utf8_string();
    size_t next = 0;
    // The handler has to be in place before OK is pressed, because the questions come up inside
    // that run and would otherwise wait for a user.
    ExpectModal modal([&](wxDialog* d) {
      auto* question = dynamic_cast<ostrell::ui::Dialog*>(d);
      EXPECT_NE(question, nullptr);
      if (question == nullptr) return static_cast<int>(kIdCancel);
      EXPECT_EQ(question->templateId(), adm_delete_ids::kDialogConfirm);
      run.questions.push_back(question->getText(adm_delete_ids::kConfirmName));
      run.titles.push_back(d->GetTitle().utf8_string());
      run.deleteAllEnabled.push_back(question->isEnabled(adm_delete_ids::kDeleteAll));
      // Once the given buttons are used up, further questions are cancelled. With one answer given
      // and two questions asked, the second gets Cancel and the run stops, and the test sees the
      // surplus in questions.size() instead of losing more objects.
      return next < answers.size() ? answers[next++] : static_cast<int>(kIdCancel);
    });
    // Queued events are handled first and then an idle pass is made, since wxWidgets puts off the
    // deletion of a destroyed top-level window until idle time. The checks that the dialog is gone
    // come after both.
    ostrell::test::pressButton(dialog, kIdOk);
    ostrell::test::processPending();
    wxTheApp->ProcessIdle();
    EXPECT_EQ(CAdmDeleteDlg::Current(), nullptr);
    EXPECT_TRUE(frame()->IsEnabled());
    return run;
  }
  // The category listed again from the archive.
  std::vector<std::string> reloaded() {
    // Comparing names() with this result tells a row merely taken off the screen from an object
    // really gone from the archive. The refresh has to be enabled, so a category must be showing.
    EXPECT_TRUE(frame()->commands().run(adm_ids::kCmdRefresh));
    return names();
  }

  // Counted up by the hook set in SetUp. A test that looks at it sets it to 0 just before the key
  // it is interested in.
  int beeps_ = 0;
};

// ---- Deletion ---------------------------------------------------------------------------

TEST_F(ListCommandsTest, EachQuestionDecidesItsObjectAndTheSkippedRowStaysSelected) {
  ASSERT_TRUE(logon(archive::kAdminUser, archive::kAdminPassword));
  showCategory(kAdmUsers);
  // Three of the four users. With the answers OK, Skip and OK, CLERK1 and VIEWER go, CLERK2 stays,
  // and ADMIN was not selected, which leaves two rows.
  selectNames({"CLERK1", "CLERK2", "VIEWER"});
  ScriptedAnswers boxes;
  Run run = deleteWith({kIdOk, adm_delete_ids::kSkip, kIdOk});
  EXPECT_EQ(run.title, "Delete Users");
  EXPECT_EQ(run.namesShown, "\"CLERK1\" \"CLERK2\" \"VIEWER\"");
  EXPECT_EQ(run.questions, (std::vector<std::string>{"Delete \"CLERK1\"?", "Delete \"CLERK2\"?", "Delete \"VIEWER\"?"}));
  EXPECT_EQ(run.titles.front(), "Delete Users - Confirm");
  // The button stays enabled on the third question although no row follows it, so it goes by the
  // number of rows selected and not by those still to come. The storage set test shows the other
  // side: one row, button disabled.
  EXPECT_EQ(run.deleteAllEnabled, (std::vector<bool>{true, true, true}));
  // No answers were scripted because no message is expected; a box that came up would leave its
  // text here.
  EXPECT_TRUE(boxes.texts().empty());
  EXPECT_EQ(names(), (std::vector<std::string>{"ADMIN", "CLERK2"}));
  EXPECT_EQ(selectedNames(), std::vector<std::string>{"CLERK2"});
  EXPECT_EQ(frame()->panes()->text(adm_ids::kPaneRowCount), "Objects: 2");
  // The archive agrees.
  EXPECT_EQ(reloaded(), (std::vector<std::string>{"ADMIN", "CLERK2"}));
}

TEST_F(ListCommandsTest, YesToAllOnTheFirstRowDeletesEveryRowWithoutAskingAgain) {
  ASSERT_TRUE(logon(archive::kAdminUser, archive::kAdminPassword));
  showCategory(kAdmApplications);
  const std::vector<std::string> before = names();
  // Fixes the starting point: six applications, four of them selected, so two must be left. A
  // changed fixture archive stops the test here rather than at a puzzling comparison below.
  ASSERT_EQ(before.size(), 6u);
  selectNames({"ATTACH", "INVPDF", "SCANTIF", "STMTEBC"});
  ScriptedAnswers boxes;
  // Only one answer is given on purpose. Had the run asked again, deleteWith would have answered
  // Cancel, and both the question count and the rows left would be wrong.
  Run run = deleteWith({adm_delete_ids::kDeleteAll});
  EXPECT_EQ(run.questions.size(), 1u);
  EXPECT_TRUE(boxes.texts().empty());
  const std::vector<std::string> left = {"INVTXT", "STMTAFP"};
  EXPECT_EQ(names(), left);
  EXPECT_EQ(reloaded(), left);
}

TEST_F(ListCommandsTest, CancelInTheQuestionOrTheDialogDeletesNothing) {
  ASSERT_TRUE(logon(archive::kAdminUser, archive::kAdminPassword));
  showCategory(kAdmFolders);
  const std::vector<std::string> all = names();
  // More than one folder is selected, so the single question counted below shows that Cancel ends
  // the whole run, whereas Skip would have gone on to the next folder.
  selectNames(all);
  Run run = deleteWith({kIdCancel});
  EXPECT_EQ(run.questions.size(), 1u);
  EXPECT_EQ(names(), all);
  // The dialog's own Cancel, before the run.
  ASSERT_TRUE(frame()->commands().run(kDelete));
  // deleteWith presses OK, so the dialog is opened and left by hand here. The folders are still
  // selected from the cancelled run, which is what lets the command start a second time.
  ASSERT_NE(CAdmDeleteDlg::Current(), nullptr);
  ostrell::test::pressButton(CAdmDeleteDlg::Current(), kIdCancel);
  wxTheApp->ProcessIdle();
  EXPECT_EQ(CAdmDeleteDlg::Current(), nullptr);
  EXPECT_TRUE(frame()->IsEnabled());
  EXPECT_EQ(reloaded(), all);
}

TEST_F(ListCommandsTest, ARefusedDeletionShowsItsMessageKeepsItsRowAndEndsTheRun) {
  ASSERT_TRUE(logon(archive::kAdminUser, archive::kAdminPassword));
  // The archive's one storage set holds the application groups' data.
  showCategory(kAdmStorageSets);
  ASSERT_EQ(names(), std::vector<std::string>{"Local"});
  selectNames({"Local"});
  // One answer for the message that reports the refusal. It is a message box, separate from the
  // question, which deleteWith answers.
  ScriptedAnswers boxes({kIdOk});
  Run run = deleteWith({kIdOk});
  EXPECT_EQ(run.questions.size(), 1u);
  EXPECT_FALSE(run.deleteAllEnabled.front());  // one row: nothing to delete "all" of
  ASSERT_EQ(boxes.texts().size(), 1u);
  EXPECT_EQ(names(), std::vector<std::string>{"Local"});
  EXPECT_EQ(reloaded(), std::vector<std::string>{"Local"});
}

// A local archive keeps the index segments of a group that holds documents,
// so it refuses to delete the group: the run ends at that group.
TEST_F(ListCommandsTest, AnApplicationGroupsQuestionShowsItsDocumentCountAndARefusalEndsTheRun) {
  ASSERT_TRUE(logon(archive::kAdminUser, archive::kAdminPassword));
  showCategory(kAdmApplGroups);
  // Three groups are selected but only the first is reached: its refusal ends the run, so one
  // count and one message are expected below.
  selectNames({"Invoices", "Scans", "Statements"});
  std::vector<std::string> counts;
  ScriptedAnswers boxes({kIdOk});
  {
    // A handler of its own instead of deleteWith, because it reads the document count line, which
    // deleteWith does not record. The braces end its life right after the run, before the checks.
    ExpectModal modal([&](wxDialog* d) {
      auto* question = dynamic_cast<ostrell::ui::Dialog*>(d);
      counts.push_back(question->getText(adm_delete_ids::kConfirmDocCount));
      EXPECT_TRUE(question->item(adm_delete_ids::kConfirmDocCount)->IsShown());
      return static_cast<int>(kIdOk);
    });
    ASSERT_TRUE(frame()->commands().run(kDelete));
    ostrell::test::pressButton(CAdmDeleteDlg::Current(), kIdOk);
    wxTheApp->ProcessIdle();
  }
  ASSERT_EQ(counts.size(), 1u);
  // Starts at -1 so that a text without a number fails the check for zero or more as well, instead
  // of passing on a leftover value.
  long documents = -1;
  // A result of 1 means that the words before the number matched and a number was read. The count
  // itself is left open, since only its presence matters here.
  EXPECT_EQ(std::sscanf(counts[0].c_str(), "The application group holds %ld documents.", &documents), 1) << counts[0];
  EXPECT_GE(documents, 0);
  ASSERT_EQ(boxes.texts().size(), 1u);
  EXPECT_EQ(boxes.texts()[0], "The application group could not be processed.");
  // The refused group and the two the run did not reach all keep their selection, so the user can
  // see what is still outstanding.
  EXPECT_EQ(selectedNames(), (std::vector<std::string>{"Invoices", "Scans", "Statements"}));
  EXPECT_EQ(reloaded(), (std::vector<std::string>{"Invoices", "Scans", "Statements"}));
}

// ---- Change reports of deletions ----------------------------------------------------------

// What the deletions hand the System Log, with TEMP on a folder of the test's
// own so that report files left behind show.
class DeletionReports {
 public:
  // Takes over TEMP and the sent hook for as long as the object lives. There is a single hook, so
  // two of these must not overlap: the second would take the reports, and its end would leave the
  // first without any.
  explicit DeletionReports(const fs::path& temp) : temp_(temp) {
    fs::create_directories(temp);
    const char* saved = std::getenv("TEMP");
    // Remembers whether TEMP was set at all, since an unset variable and an empty one have to be
    // restored differently.
    hadTemp_ = saved != nullptr;
    // The value is copied into a string before setenv, because the pointer from getenv may no
    // longer be valid once the environment changes.
    savedTemp_ = hadTemp_ ? saved : "";
    setenv("TEMP", temp.c_str(), 1);
    AdmChangeReportSentHook() = [this](const AdmSentChangeReport& r) { sent.push_back(r); };
  }
  // The hook refers to this object's vector, so it goes first. TEMP then returns to what the
  // constructor found, even if the test changed it again in between.
  ~DeletionReports() {
    AdmChangeReportSentHook() = nullptr;
    if (hadTemp_)
      setenv("TEMP", savedTemp_.c_str(), 1);
    else
      unsetenv("TEMP");
  }
  // Gives bare file names, in whatever order the folder lists them. A folder that is not there
  // counts as empty.
  std::vector<std::string> filesLeft() const {
    std::vector<std::string> out;
    if (fs::exists(temp_))
      for (const auto& e : fs::directory_iterator(temp_)) out.push_back(e.path().filename().string());
    return out;
  }
  // Filled by the hook in the order the reports go out. It starts empty with each object, so a
  // test that makes one object per case can expect exactly one entry.
  std::vector<AdmSentChangeReport> sent;

 private:
  fs::path temp_;
  bool hadTemp_ = false;
  std::string savedTemp_;
};

// Counts matches that do not overlap, going on behind each match: "aa" in "aaaa" is found at 0 and
// 2, so the answer is 2. part must not be empty, or the search would find the same place again
// without end.
size_t occurrences(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

// An application and a folder: the report describes the object as it was,
// goes with the kind's delete message once the server has deleted it, and
// no file stays behind.
TEST_F(ListCommandsTest, ADeletedApplicationOrFolderSendsItsChangeReportWithItsDeleteMessage) {
  ASSERT_TRUE(logon(archive::kAdminUser, archive::kAdminPassword));
  struct Case {
    // What one deletion has to produce: the first three fields choose the object and the expected
    // index, the rest is compared with the report that was sent.
    int category;
    const char* name;
    int index;
    // An application carries the id of its group, 5001 for INVTXT. An object that belongs to no
    // group, such as the folder, is expected to carry -1.
    int32_t id, groupId;
    // Checked in this order: the text must begin with heading, hold nameLine, and hold section
    // somewhere after nameLine.
    const char *heading, *nameLine, *section;
  } cases[] = {
      {kAdmApplications, "INVTXT", 42, 6001, 5001, "\n Ostrell report: application\n",
       " Application:              INVTXT\n", "Invoices"},
      {kAdmFolders, "Invoices", 27, 7002, -1, "\n Ostrell report: folder\n", " Folder:                   Invoices\n",
       "Account"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Made anew in each round, with a folder of its own per category, so neither reports nor files
    // of the round before can be mistaken for this one's.
    DeletionReports reports(dir_ / ("tmp" + std::to_string(c.category)));
    showCategory(c.category);
    selectNames({c.name});
    ScriptedAnswers boxes;
    deleteWith({kIdOk});
    EXPECT_TRUE(boxes.texts().empty());
    ASSERT_EQ(reports.sent.size(), 1u);
    const AdmSentChangeReport& r = reports.sent[0];
    EXPECT_EQ(r.index, c.index);
    EXPECT_EQ(r.name, c.name);
    EXPECT_EQ(r.id, c.id);
    EXPECT_EQ(r.groupId, c.groupId);
    EXPECT_FALSE(r.hasExtra);
    EXPECT_EQ(r.text.find(c.heading), 0u) << r.text;
    EXPECT_NE(r.text.find(c.nameLine), std::string::npos) << r.text;
    // The search starts one character past the beginning of the name line. If that line is
    // missing, npos + 1 wraps to 0 and the whole text is searched, so the check before this one is
    // the one that reports the fault.
    EXPECT_NE(r.text.find(c.section, r.text.find(c.nameLine) + 1), std::string::npos) << r.text;
    // One object's block holds two of these lines. The group test below counts six for its three
    // blocks by the same measure.
    EXPECT_EQ(occurrences(r.text, "========================================\n"), 2u) << r.text;
    // The line is 40 signs and a newline, 41 characters, so a last match at size - 41 means that
    // nothing follows it.
    EXPECT_EQ(r.text.rfind("========================================\n"), r.text.size() - 41) << r.text;
    EXPECT_EQ(r.text.find("\n+"), std::string::npos) << r.text;  // nothing marked as changed
    EXPECT_TRUE(reports.filesLeft().empty());
    const std::vector<std::string> left = reloaded();
    EXPECT_EQ(std::find(left.begin(), left.end(), c.name), left.end());
  }
}

// A group without documents can go: one file holds the group's report and
// then each application's, and it goes with the group's delete message.
TEST_F(ListCommandsTest, ADeletedApplicationGroupSendsOneReportOfTheGroupAndEachOfItsApplications) {
  archive::ArchiveModel model = archive::standardArchive();
  // Scans without documents and cached only: the local archive can let it go.
  std::erase_if(model.documents, [](const archive::DocumentDef& d) { return d.agid == 5003; });
  // Index 2 and the id 5003 above must both mean Scans. If the order of the groups in
  // standardArchive() changes, this would alter some other group and the deletion below would be
  // refused.
  model.appGroups[2].sid = 0;
  archive::ArchiveBuilder(model).write(dir_ / "empty-scans");
  // SetUp has already started the program on the standard archive, so the server's folder is
  // changed in the registry before the logon, which then opens the altered archive.
  Registry(Hive::User).writeString(kCommon + "\\@SRV@_Fixture", "DIRECTORY", (dir_ / "empty-scans").string());
  ASSERT_TRUE(logon(archive::kAdminUser, archive::kAdminPassword));
  DeletionReports reports(dir_ / "tmp");
  showCategory(kAdmApplGroups);
  selectNames({"Scans"});
  ScriptedAnswers boxes;
  deleteWith({kIdOk});
  // front() is reached only when the check fails, because GoogleTest evaluates the streamed text
  // just for a failure. With no box shown there is no first element to ask for.
  EXPECT_TRUE(boxes.texts().empty()) << boxes.texts().front();
  ASSERT_EQ(reports.sent.size(), 1u);
  const AdmSentChangeReport& r = reports.sent[0];
  EXPECT_EQ(r.index, 36);
  EXPECT_EQ(r.name, "Scans");
  EXPECT_EQ(r.id, 5003);
  EXPECT_EQ(r.groupId, -1);
  const std::string& t = r.text;
  EXPECT_EQ(t.find("\n Ostrell report: application group\n"), 0u) << t;
  EXPECT_EQ(occurrences(t, "Ostrell report: application group\n"), 1u) << t;
  // The newline right after "application" keeps the group's own heading, which goes on with "
  // group", out of this count. What is left are the two applications of Scans.
  EXPECT_EQ(occurrences(t, "Ostrell report: application\n"), 2u) << t;
  const size_t group = t.find(" Application group:        Scans\n");
  const size_t first = t.find(" Application:              SCANTIF\n");
  const size_t second = t.find(" Application:              ATTACH\n");
  // These have to stop the test, because npos is greater than any position: with ATTACH missing,
  // first < second would still hold.
  ASSERT_NE(group, std::string::npos) << t;
  ASSERT_NE(first, std::string::npos) << t;
  ASSERT_NE(second, std::string::npos) << t;
  EXPECT_LT(group, first);
  EXPECT_LT(first, second);
  // The group's block and each application's end with their closing lines.
  EXPECT_EQ(occurrences(t, "========================================\n"), 6u) << t;
  EXPECT_TRUE(reports.filesLeft().empty());
  EXPECT_EQ(reloaded(), (std::vector<std::string>{"Invoices", "Statements"}));
}

// A deletion the server refuses sends nothing and leaves no report behind;
// a report that cannot be written does not keep the object from going, but
// nothing is sent for it.
TEST_F(ListCommandsTest, ARefusedDeletionSendsNoReportAndAnUnwritableReportNoMessage) {
  ASSERT_TRUE(logon(archive::kAdminUser, archive::kAdminPassword));
  // One object of each refused kind: a group that still holds documents, and the storage set that
  // holds the groups' data. Each gets one question and one message.
  for (auto [category, name] : {std::pair{kAdmApplGroups, "Invoices"}, std::pair{kAdmStorageSets, "Local"}}) {
    SCOPED_TRACE(name);
    // Goes out of scope at the end of each round, before the object after the loop is made, so the
    // hook and TEMP have one owner at a time.
    DeletionReports reports(dir_ / "refused");
    showCategory(category);
    selectNames({name});
    ScriptedAnswers boxes({kIdOk});
    deleteWith({kIdOk});
    EXPECT_EQ(boxes.texts().size(), 1u);
    EXPECT_TRUE(reports.sent.empty());
    // The folder has to be empty after the refusal, so a report file made for the object before
    // the server was asked must have been removed again.
    EXPECT_TRUE(reports.filesLeft().empty()) << reports.filesLeft().front();
    const std::vector<std::string> left = reloaded();
    EXPECT_NE(std::find(left.begin(), left.end(), name), left.end());
  }
  // Made before TEMP is pointed at /proc, so it has saved the real value, and its end restores
  // that one and not the folder set here.
  DeletionReports reports(dir_ / "refused");
  // A folder where no file can be made, not even by the superuser.
  setenv("TEMP", "/proc", 1);
  showCategory(kAdmFolders);
  selectNames({"Invoices"});
  // Two answers are at hand, but only the first message is checked: it must name the file under
  // /proc that could not be written.
  ScriptedAnswers boxes({kIdOk, kIdOk});
  deleteWith({kIdOk});
  ASSERT_FALSE(boxes.texts().empty()) << AdmReport().path << " " << reports.sent.size();
  EXPECT_NE(boxes.texts()[0].find("/proc/QVR"), std::string::npos) << boxes.texts()[0];
  EXPECT_TRUE(reports.sent.empty());
  // The folder is gone although its report failed, so the failed report cost the message to the
  // server log and not the deletion.
  EXPECT_EQ(reloaded(), std::vector<std::string>{"Customer documents"});
}

// ---- Enabling ---------------------------------------------------------------------------

TEST_F(ListCommandsTest, DeleteFollowsTheSelectionTheCategoryAndTheAuthority) {
  ASSERT_TRUE(logon(archive::kAdminUser, archive::kAdminPassword));
  tree()->treeControl()->SelectItem(tree()->rootItem());
  ostrell::test::processPending();
  // A row is selected on purpose. Delete being disabled then comes from what the list shows at
  // this level, not from an empty selection.
  list()->selectRow(0, true);
  EXPECT_FALSE(enabled(kDelete));
  EXPECT_FALSE(enabled(adm_ids::kCmdRefresh));
  tree()->treeControl()->SelectItem(tree()->findServerItem("Fixture"));
  ostrell::test::processPending();
  // The same check one level down, where the rows are the server's categories and still nothing
  // that could be deleted.
  list()->selectRow(0, true);
  EXPECT_FALSE(enabled(kDelete));
  showCategory(kAdmUsers);
  // In a category, refresh needs no selection while delete does, so the two differ until VIEWER is
  // selected.
  EXPECT_TRUE(enabled(adm_ids::kCmdRefresh));
  EXPECT_FALSE(enabled(kDelete));
  selectNames({"VIEWER"});
  EXPECT_TRUE(enabled(kDelete));
  // One user opens in the user sheet, goes into a summary and may be exported.
  for (int command : {kCopy, 32, kView, 57600, 34, 35}) EXPECT_TRUE(enabled(command)) << command;
  // 499 rows at most.
  for (int i = 0; i < 500; ++i) list()->AddObjectRow(0, ("U" + std::to_string(1000 + i)).c_str(), 0, "");
  // The added rows exist in the list alone, not in the archive. Together with the four users they
  // make 504, far enough over the limit to step back down to it.
  list()->SelectAll();
  ASSERT_EQ(list()->selectedRows().size(), 504u);
  EXPECT_FALSE(enabled(kDelete));
  // Rows 0 to 4 come off one after the other: 504 - 5 = 499, the largest selection that still
  // enables delete. Selecting row 4 again makes 500, one too many.
  list()->selectRow(0, false), list()->selectRow(1, false), list()->selectRow(2, false), list()->selectRow(3, false);
  list()->selectRow(4, false);
  EXPECT_TRUE(enabled(kDelete));
  // The Delete key on 500 rows only beeps.
  list()->selectRow(4, true);
  beeps_ = 0;
  // The key reports itself handled although no deletion starts, so the beep is the user's only
  // sign, and no dialog may be up afterwards.
  EXPECT_TRUE(list()->HandleListKey(WXK_DELETE));
  EXPECT_EQ(beeps_, 1);
  EXPECT_EQ(CAdmDeleteDlg::Current(), nullptr);
}

TEST_F(ListCommandsTest, WithoutRightsOnlyTheOwnerOfOneGroupMayDeleteIt) {
  ASSERT_TRUE(logon("CLERK2", "clerk2"));
  showCategory(kAdmUsers);
  // A user is deleted by right alone, and CLERK2 has none. The groups below add the second way,
  // ownership.
  selectNames({"VIEWER"});
  EXPECT_FALSE(enabled(kDelete));
  showCategory(kAdmGroups);
  selectNames({"Auditors"});  // CLERK2 owns it
  EXPECT_TRUE(enabled(kDelete));
  selectNames({"Clerks"});
  EXPECT_FALSE(enabled(kDelete));
  // One owned group and one that is not. A single row without authority is enough to hold the
  // command back, even though Auditors alone could go.
  selectNames({"Auditors", "Clerks"});
  EXPECT_FALSE(enabled(kDelete));
}

// A remote server keeps its own groups and folders: among the selected rows
// they hold back delete and export there; a local archive has no such rule.
TEST_F(ListCommandsTest, TheServersOwnObjectsHoldBackDeleteAndExportOnARemoteServerOnly) {
  ASSERT_TRUE(logon(archive::kAdminUser, archive::kAdminPassword));
  QvrSession* session = tree()->FindNode("Fixture")->session;
  ASSERT_NE(session, nullptr);
  // The archive stays local throughout. Only the protocol field of the session is overwritten to
  // make the list take it for a remote server, and this is the value to go back to.
  const uint16_t local = session->info.protocol;
  // The names are compared as a whole and by category: "System Data Distribution" counts as a
  // folder and not as an application group, and with a suffix it is the other way round.
  struct Case {
    int category;
    const char* name;         // the row added beside the first row of the category
    const char* description;  // an application's group
    bool heldBack;
  } cases[] = {
      {kAdmApplGroups, "System Log", "", true},
      {kAdmApplGroups, "System Migration", "", true},
      {kAdmApplGroups, "System Data Distribution (L)", "", true},
      {kAdmApplGroups, "System Data Distribution", "", false},  // a folder's name only
      {kAdmFolders, "System Data Distribution", "", true},
      {kAdmFolders, "System Data Distribution (CFM)", "", false},
      {kAdmApplications, "LOGAPP", "System Data Distribution (F/G)", true},
      {kAdmApplications, "System Log", "Invoices", false},  // an application is judged by its group
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    showCategory(c.category);
    const std::string first = list()->row(0).name;
    // Put into the list only, next to a real object. Nothing is deleted in this test, so the
    // archive does not need to hold it.
    list()->AddObjectRow(0, c.name, c.category, c.description);
    // An ordinary object and the case's own are selected together, so a held back command shows
    // that one such row stops the whole selection.
    selectNames({first, c.name});
    ASSERT_EQ(list()->selectedRows().size(), 2u);
    session->info.protocol = local;
    EXPECT_TRUE(enabled(kDelete));
    // Two applications cannot be exported even on the local server, so for them the rule shows in
    // delete alone, and export stays 0 with either protocol.
    EXPECT_EQ(list()->GetExportEnabled(), c.category == kAdmApplications ? 0 : 1);
    session->info.protocol = QVR_PROTOCOL_TCPIP;
    EXPECT_EQ(enabled(kDelete), !c.heldBack);
    // The && binds before the ?:, so 1 is expected only for rows that are neither applications nor
    // held back. The group "System Log" gives 0, the group "System Data Distribution" gives 1.
    EXPECT_EQ(list()->GetExportEnabled(), c.category != kAdmApplications && !c.heldBack ? 1 : 0);
    // Set back before the next round, whose showCategory has to list from the local archive again.
    session->info.protocol = local;
  }
}

// ---- Context menu and keys ------------------------------------------------------------------

TEST_F(ListCommandsTest, TheRowsMenuOffersDeleteAndSummaryAndStartsTheDeletion) {
  ASSERT_TRUE(logon(archive::kAdminUser, archive::kAdminPassword));
  showCategory(kAdmGroups);
  selectNames({"Auditors"});
  std::vector<int> enabledItems;
  // Stands in for the menu on the screen: it is given the finished menu, and the id it returns
  // counts as the item the user chose. Here that is 31, the menu's delete.
  AdmListPopupHook() = [&](wxMenu* menu) {
    for (wxMenuItem* item : menu->GetMenuItems())
      if (!item->IsSeparator() && item->IsEnabled()) enabledItems.push_back(item->GetId());
    return 31;
  };
  wxListCtrl* control = list()->listControl();
  wxRect r;
  ASSERT_TRUE(control->GetItemRect(list()->selectedRows().front(), r));
  // GetItemRect answers in the control's own coordinates, while the menu wants screen coordinates.
  // The point lies 5 pixels in from the row's left edge and halfway down, so it falls on the row
  // itself.
  list()->ShowContextMenu(control->ClientToScreen(r.GetPosition() + wxPoint(5, r.height / 2)));
  // Copy, update and view open the group sheet, summary writes it, export
  // copies it; delete is chosen.
  EXPECT_EQ(enabledItems, (std::vector<int>{30, 32, 33, 31, 34, 35}));
  ASSERT_NE(CAdmDeleteDlg::Current(), nullptr);
  EXPECT_EQ(CAdmDeleteDlg::Current()->getText(adm_delete_ids::kNames), "\"Auditors\"");
  // Leaves the deletion before it starts, so Auditors remains and the frame is enabled for the
  // second half of the test.
  ostrell::test::pressButton(CAdmDeleteDlg::Current(), kIdCancel);
  wxTheApp->ProcessIdle();
  // A category row has the tree's menu of its category, not the list's.
  enabledItems.clear();
  std::vector<int> treeItems;
  // The tree's menu goes through a hook of its own. Returning 0 chooses nothing, so no command
  // runs and the items are merely collected.
  AdmTrackMenu() = [&](wxWindow*, wxMenu* menu, const wxPoint&) {
    for (wxMenuItem* item : menu->GetMenuItems())
      if (!item->IsSeparator()) treeItems.push_back(item->GetId());
    return 0;
  };
  tree()->treeControl()->SelectItem(tree()->findServerItem("Fixture"));
  ostrell::test::processPending();
  control = list()->listControl();
  ASSERT_TRUE(control->GetItemRect(0, r));
  list()->ShowContextMenu(control->ClientToScreen(r.GetPosition() + wxPoint(5, r.height / 2)));
  // This fixture's TearDown does not empty this hook, and the lambda writes to a local vector, so
  // it is taken out as soon as the menu has been seen.
  AdmTrackMenu() = {};
  // The list's hook is still installed and was emptied of results before, so an empty vector means
  // that the list did not build its own menu for the category row.
  EXPECT_TRUE(enabledItems.empty());
  EXPECT_EQ(treeItems, (std::vector<int>{adm_ids::kCmdNewObject, adm_ids::kCmdList, adm_ids::kCmdSearch}));
}

// The Delete key brings the dialog up, Esc leaves it, and Tab goes to the tree.
TEST_F(ListCommandsTest, DeleteEscAndTabByKeysAndClicks) {
  ASSERT_TRUE(logon(archive::kAdminUser, archive::kAdminPassword));
  // The simulated mouse and keys go to whatever is on the screen, so the window has to be visible
  // and in front. Most tests here drive the commands directly and do without this.
  frame()->Show();
  frame()->Raise();
  showCategory(kAdmUsers);
  idle(300);
  wxListCtrl* control = list()->listControl();
  wxRect r;
  // Row 3 is VIEWER, the last of the four users. The selection is checked after the click, so a
  // changed order shows before Delete is pressed on the wrong user.
  ASSERT_TRUE(control->GetItemRect(3, r));
  control->SetFocus();
  idle(50);
  wxUIActionSimulator().MouseMove(control->ClientToScreen(r.GetPosition() + wxPoint(10, r.height / 2)));
  // The pauses let the window system deliver one simulated event before the next is sent; a click
  // straight after the move could still land at the old place.
  idle(100);
  wxUIActionSimulator().MouseClick();
  idle(200);
  ASSERT_EQ(selectedNames(), std::vector<std::string>{"VIEWER"});
  ASSERT_TRUE(ostrell::test::typeKeysHeld(control, {WXK_DELETE}));
  idle(200);
  CAdmDeleteDlg* dialog = CAdmDeleteDlg::Current();
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(dialog->IsShown());
  EXPECT_FALSE(frame()->IsEnabled());
  EXPECT_EQ(dialog->getText(adm_delete_ids::kNames), "\"VIEWER\"");
  // Typed into the names field and not at the dialog, so it also shows that the field does not
  // keep Esc for itself.
  ASSERT_TRUE(ostrell::test::typeKeysHeld(dialog->item(adm_delete_ids::kNames), {WXK_ESCAPE}));
  idle(200);
  EXPECT_EQ(CAdmDeleteDlg::Current(), nullptr);
  EXPECT_TRUE(frame()->IsEnabled());
  EXPECT_EQ(names().size(), 4u);
  wxWindow* focusAfterTab = nullptr;
  // The focus is read in the callback given to typeKeysHeld rather than after the call returns,
  // and compared once the keys are through.
  ASSERT_TRUE(ostrell::test::typeKeysHeld(control, {WXK_TAB}, [&] { focusAfterTab = wxWindow::FindFocus(); }));
  EXPECT_EQ(focusAfterTab, tree()->treeControl());
}

// ---- Summaries --------------------------------------------------------------------------------

constexpr int kSummary = 34;

// Adds the summary dialogs to the fixture. There is one dialog per category, found through
// AdmSummaryDialog, and it holds the frame disabled from the command until it is closed.
class SummaryTest : public ListCommandsTest {
 protected:
  wxDialog* summary(int category) const { return dynamic_cast<wxDialog*>(AdmSummaryDialog(category)); }
  // A null result means that the category has no summary open: the cast passes null on, so callers
  // test this one value.
  ostrell::ui::Dialog* dialog(int category) const { return dynamic_cast<ostrell::ui::Dialog*>(AdmSummaryDialog(category)); }
  // Opens the category's summary over the selected rows, writes into a file
  // of the test's folder and answers what the file holds.
  std::string runSummary(int category, bool append = false) {
    // The dialog must already be open, and it stays open after the run, so a test can run it
    // several times. Each run writes to the same file: without append the earlier content is
    // replaced, with append it is kept in front.
    ostrell::ui::Dialog* d = dialog(category);
    EXPECT_NE(d, nullptr);
    if (d == nullptr) return {};
    d->setText(adm_summary_ids::kPath, (dir_ / "summary.txt").string());
    d->setCheck(adm_summary_ids::kAppend, append);
    ostrell::test::pressButton(d, adm_summary_ids::kRun);
    ostrell::test::processPending();
    return TempDir::read(dir_ / "summary.txt");
  }
  // Also works when the dialog has already gone, in which case only the checks remain. They make
  // sure that the next category starts with an enabled frame.
  void close(int category) {
    if (ostrell::ui::Dialog* d = dialog(category)) ostrell::test::pressButton(d, kIdCancel);
    wxTheApp->ProcessIdle();
    EXPECT_EQ(AdmSummaryDialog(category), nullptr);
    EXPECT_TRUE(frame()->IsEnabled());
  }
};

// Cuts at CR LF pairs and drops the pair. Text behind the last pair is not returned: "a\r\nb\r\nc"
// gives a and b. A lone newline stays inside its line.
std::vector<std::string> reportLines(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  // at is set in the condition and start moves two characters past it, over both CR and LF.
  for (size_t at; (at = text.find("\r\n", start)) != std::string::npos; start = at + 2)
    out.push_back(text.substr(start, at - start));
  return out;
}
// Moves on by one character, so overlapping matches count too: "aa" in "aaaa" gives 3, where
// occurrences gives 2. A separator of 41 signs would count twice against the 40 searched for, so
// the exact counts also hold its length.
size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST_F(SummaryTest, EachCategoryWritesItsSelectedObjectsInListOrderWithItsSections) {
  ASSERT_TRUE(logon(archive::kAdminUser, archive::kAdminPassword));
  struct Case {
    int category;
    // The users are given as CLERK2, ADMIN, and the folders out of order too, while shown expects
    // them as listed. Selecting in another order must not change the report.
    std::vector<std::string> rows;
    std::string defaultFile;
    std::vector<std::string> shown;  // lines the report holds, in this order
    // One per selected object. The header has one of its own, which the check adds: two users make
    // 2 + 1 = 3.
    int separators;
  } cases[] = {
      {kAdmUsers, {"CLERK2", "ADMIN"}, "USER.TXT",
       {"  User:                     ADMIN                UID:     1  System administrator", "    Description:",
        "  Groups of the user", "  Application group permissions held", "  Folder permissions held",
        "  User:                     CLERK2               UID:  1002"},
       2},
      {kAdmGroups, {"Clerks"}, "GROUP.TXT", {"  Group:                    Clerks                GID: 80002", "  Group details"}, 1},
      {kAdmApplications, {"INVTXT"}, "APPL.TXT",
       {"  Application:              INVTXT", "  Application details", "  View information", "  Indexer information",
        "  Load information", "  Logical view fields", "  Logical views", "  Print options"},
       1},
      {kAdmApplGroups, {"Invoices"}, "APPLGRP.TXT",
       {"  Application group:        Invoices", "  Application group details", "  Message logging",
        "  Storage management", "  Application group permissions", "  Field information"},
       1},
      {kAdmStorageSets, {"Local"}, "SET.TXT", {"  Storage set:              Local", "  Storage set details"}, 1},
      {kAdmFolders, {"Invoices", "Customer documents"}, "FOLDER.TXT",
       {"  Folder:                   Customer documents", "  Folder details", "  Folder permissions",
        "  Field settings", "  Field mapping", "  Folder:                   Invoices"},
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.defaultFile);
    showCategory(c.category);
    selectNames({});
    EXPECT_FALSE(enabled(kSummary));
    selectNames(c.rows);
    ASSERT_TRUE(enabled(kSummary));
    ASSERT_TRUE(frame()->commands().run(kSummary));
    ostrell::ui::Dialog* d = dialog(c.category);
    ASSERT_NE(d, nullptr);
    EXPECT_FALSE(frame()->IsEnabled());
    EXPECT_FALSE(enabled(kSummary));  // one summary of a kind at a time
    // The default is a folder REPORT under the test's directory and a file name that depends on
    // the category. Comparing as paths avoids a difference in how separators are written.
    EXPECT_EQ(fs::path(d->getText(adm_summary_ids::kPath)), fs::path(dir_.str()) / "REPORT" / c.defaultFile);
    ScriptedAnswers none;
    const std::string text = runSummary(c.category);
    EXPECT_TRUE(none.texts().empty()) << none.texts().front();
    const std::vector<std::string> lines = reportLines(text);
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0], "1");  // the header's heading starts the page
    // The index of the last line found. Each search begins there, so a wanted line that stands
    // earlier in the report is not found, and the order is checked along with the presence.
    size_t at = 0;
    for (const std::string& want : c.shown) {
      // rfind with position 0 matches at the beginning of the line only, so the wanted text may be
      // the first part of a longer line, such as a heading with values behind it.
      const auto found = std::find_if(lines.begin() + static_cast<long>(at), lines.end(),
                                      [&want](const std::string& line) { return line.rfind(want, 0) == 0; });
      // A missing line is reported without stopping, and at stays where it was, so the remaining
      // lines are still looked for.
      EXPECT_NE(found, lines.end()) << want << "\n" << text;
      if (found != lines.end()) at = static_cast<size_t>(found - lines.begin());
    }
    EXPECT_EQ(count(text, "========================================"), static_cast<size_t>(c.separators) + 1) << text;
    // The buttons are back, with the run's end shown.
    EXPECT_TRUE(d->isEnabled(adm_summary_ids::kRun));
    // Has to come before the next round: while a summary is open the frame is disabled.
    close(c.category);
  }
}

TEST_F(SummaryTest, AppendWritesNoHeaderStartsANewPageAndNoSelectionWritesTheHeaderAlone) {
  ASSERT_TRUE(logon(archive::kAdminUser, archive::kAdminPassword));
  showCategory(kAdmStorageSets);
  selectNames({"Local"});
  ASSERT_TRUE(frame()->commands().run(kSummary));
  const std::string first = runSummary(kAdmStorageSets);
  EXPECT_EQ(dialog(kAdmStorageSets)->getText(adm_summary_ids::kProgress), "The storage set summary is complete.");
  const std::string both = runSummary(kAdmStorageSets, true);
  // The appended run must leave the first report untouched at the front of the file; what follows
  // it is the new part examined next.
  ASSERT_EQ(both.substr(0, first.size()), first);
  const std::vector<std::string> appended = reportLines(both.substr(first.size()));
  ASSERT_FALSE(appended.empty());
  // The object's line has "1 " where a fresh report has two blanks. The page mark that the
  // header's first line carries otherwise moves to the first object, since there is no header.
  EXPECT_EQ(appended[0], "1 Storage set:              Local");
  // With no row selected: the header alone, or nothing when appended.
  list()->selectRow(0, false);
  // The dialog was opened over one selected row, yet the run takes the selection as it stands when
  // Run is pressed. With none left, the file is replaced by the header's six lines, the last of
  // them its separator.
  const std::vector<std::string> header = reportLines(runSummary(kAdmStorageSets));
  ASSERT_EQ(header.size(), 6u);
  EXPECT_EQ(header[5], "  ========================================");
  EXPECT_EQ(runSummary(kAdmStorageSets, true), TempDir::read(dir_ / "summary.txt"));
  close(kAdmStorageSets);
}

TEST_F(SummaryTest, AUserWithOnlyTheAdministrationPermissionsGetsNoSeparator) {
  ASSERT_TRUE(logon(archive::kAdminUser, archive::kAdminPassword));
  showCategory(kAdmUsers);
  selectNames({"CLERK1", "VIEWER"});
  ASSERT_TRUE(frame()->commands().run(kSummary));
  ostrell::ui::Dialog* d = dialog(kAdmUsers);
  ASSERT_NE(d, nullptr);
  // With these four sections off, the one behind 2163 is the only one left for each user. Two
  // users then give two of its headings, and the one separator counted is the header's.
  for (int section : {1727, 1710, 1728, 1729}) d->setCheck(section, false);
  ASSERT_TRUE(d->getCheck(2163));
  const std::string text = runSummary(kAdmUsers);
  EXPECT_EQ(count(text, "Administration permissions held on this user"), 2u) << text;
  EXPECT_EQ(count(text, "========================================"), 1u) << text;  // the header's own
  close(kAdmUsers);
}

TEST_F(SummaryTest, ClosingDuringARunStopsItAndTheFileKeepsWhatWasWritten) {
  ASSERT_TRUE(logon(archive::kAdminUser, archive::kAdminPassword));
  showCategory(kAdmStorageSets);
  selectNames({"Local"});
  ASSERT_TRUE(frame()->commands().run(kSummary));
  ostrell::ui::Dialog* d = dialog(kAdmStorageSets);
  ASSERT_NE(d, nullptr);
  // The run is set up by hand instead of through runSummary, because the Cancel has to be queued
  // between setting the path and pressing Run.
  d->setText(adm_summary_ids::kPath, (dir_ / "summary.txt").string());
  // The run pumps the messages that wait before each set: Cancel among them.
  d->CallAfter([d] { ostrell::test::pressButton(d, kIdCancel); });
  // The queued Cancel is handled inside this call, so the dialog is on its way out when it
  // returns. From here on the test asks AdmSummaryDialog and leaves d alone.
  ostrell::test::pressButton(d, adm_summary_ids::kRun);
  wxTheApp->ProcessIdle();
  EXPECT_EQ(AdmSummaryDialog(kAdmStorageSets), nullptr);
  EXPECT_TRUE(frame()->IsEnabled());
  const std::string text = TempDir::read(dir_ / "summary.txt");
  // The header written before, and nothing after.
  EXPECT_NE(text.find("========================================\r\n"), std::string::npos) << text;
  // The run stops before its first set, so even the one selected object is missing, while the
  // header shows that writing had begun.
  EXPECT_EQ(text.find("Storage set:"), std::string::npos) << text;
}

TEST_F(SummaryTest, ViewOfAFileThatIsNotThereShowsTheMessageAndNoViewer) {
  ASSERT_TRUE(logon(archive::kAdminUser, archive::kAdminPassword));
  showCategory(kAdmGroups);
  selectNames({"Clerks"});
  ASSERT_TRUE(frame()->commands().run(kSummary));
  ostrell::ui::Dialog* d = dialog(kAdmGroups);
  // The folder "none" is not created, so the file can be neither read by View nor made by Run.
  const std::string missing = (dir_ / "none" / "GROUP.TXT").string();
  d->setText(adm_summary_ids::kPath, missing);
  // One answer each for View and Run. Both failures end in the same message, which is why the
  // second text is compared with the first.
  ScriptedAnswers boxes({kIdOk, kIdOk});
  ostrell::test::pressButton(d, adm_summary_ids::kView);
  // Run cannot write there either.
  ostrell::test::pressButton(d, adm_summary_ids::kRun);
  ASSERT_EQ(boxes.texts().size(), 2u);
  EXPECT_EQ(boxes.texts()[0], "The report could not be written to " + missing + ". The report is incomplete.");
  EXPECT_EQ(boxes.texts()[1], boxes.texts()[0]);
  // After the failed run the keyboard is in the path field, ready for a better path.
  EXPECT_EQ(wxWindow::FindFocus(), d->item(adm_summary_ids::kPath));
  close(kAdmGroups);
}

// From the row's menu to the dialog, Run clicked at its place on the screen, Esc leaves.
TEST_F(SummaryTest, SummaryFromTheRowsMenuRunAndEscByKeysAndClicks) {
  ASSERT_TRUE(logon(archive::kAdminUser, archive::kAdminPassword));
  frame()->Show();
  frame()->Raise();
  showCategory(kAdmGroups);
  selectNames({"Auditors"});
  // Chooses summary only if the menu offers it enabled. Otherwise nothing is chosen, no dialog
  // appears and the test ends at the check for it.
  AdmListPopupHook() = [](wxMenu* menu) {
    wxMenuItem* item = menu->FindItem(kSummary);
    return item != nullptr && item->IsEnabled() ? kSummary : wxID_NONE;
  };
  wxListCtrl* control = list()->listControl();
  wxRect r;
  ASSERT_TRUE(control->GetItemRect(list()->selectedRows().front(), r));
  list()->ShowContextMenu(control->ClientToScreen(r.GetPosition() + wxPoint(5, r.height / 2)));
  ostrell::test::processPending();
  ostrell::ui::Dialog* d = dialog(kAdmGroups);
  ASSERT_NE(d, nullptr);
  // A file of its own, so what is found in it can come only from the click on Run.
  d->setText(adm_summary_ids::kPath, (dir_ / "clicked.txt").string());
  idle(300);
  wxWindow* run = d->item(adm_summary_ids::kRun);
  ASSERT_NE(run, nullptr);
  // The middle of the button in screen coordinates, taken after the pause so that the dialog has
  // its final place.
  wxUIActionSimulator().MouseMove(run->GetScreenPosition() + wxPoint(run->GetSize().x / 2, run->GetSize().y / 2));
  idle(100);
  wxUIActionSimulator().MouseClick();
  idle(300);
  EXPECT_NE(TempDir::read(dir_ / "clicked.txt").find("Auditors"), std::string::npos);
  ASSERT_TRUE(ostrell::test::typeKeysHeld(d->item(adm_summary_ids::kPath), {WXK_ESCAPE}));
  idle(200);
  EXPECT_EQ(AdmSummaryDialog(kAdmGroups), nullptr);
  EXPECT_TRUE(frame()->IsEnabled());
}


// Alt and a control's letter reaches it at once: Permissions and Append are
// ticked by their letters, Report file's takes the keys to its edit and Run
// runs, where Permissions and Append, Run and Report file once shared a
// letter and Alt only moved between them.
TEST_F(SummaryTest, TheFolderSummaryAnswersItsAccessKeysByKeysAndClicks) {
  ASSERT_TRUE(logon(archive::kAdminUser, archive::kAdminPassword));
  frame()->Show();
  showCategory(kAdmFolders);
  selectNames({"Invoices"});
  ASSERT_TRUE(frame()->commands().run(kSummary));
  ostrell::ui::Dialog* d = dialog(kAdmFolders);
  ASSERT_NE(d, nullptr);
  d->Raise();
  d->setText(adm_summary_ids::kPath, (dir_ / "keys.txt").string());
  constexpr int kPermissions = 1752;
  // The state before is kept, because the test asks whether the letter changes the tick, whatever
  // the dialog starts with.
  const bool permissions = d->getCheck(kPermissions);
  const bool append = d->getCheck(adm_summary_ids::kAppend);
  wxWindow* path = d->item(adm_summary_ids::kPath);
  ASSERT_NE(path, nullptr);
  path->SetFocus();
  idle(100);
  const wxRect r = path->GetScreenRect();
  wxUIActionSimulator().MouseMove(r.GetLeft() + r.GetWidth() / 2, r.GetTop() + r.GetHeight() / 2);
  idle(100);
  // Sends the letter with Alt held and waits, so each key has taken effect before the next check
  // reads the dialog.
  const auto alt = [](int key) {
    wxUIActionSimulator().Char(key, wxMOD_ALT);
    idle(200);
  };
  alt('p');
  EXPECT_NE(d->getCheck(kPermissions), permissions);
  alt('a');
  EXPECT_NE(d->getCheck(adm_summary_ids::kAppend), append);
  // Alt+A has taken the focus away from the edit. Without this the next check would prove nothing,
  // as the focus would have been there already.
  EXPECT_NE(wxWindow::FindFocus(), path);
  alt('r');
  EXPECT_EQ(wxWindow::FindFocus(), path);  // the label's letter reaches the edit it names
  alt('u');
  // The run goes on while the dialog shows its progress.
  for (int i = 0; i < 100 && TempDir::read(dir_ / "keys.txt").find("Invoices") == std::string::npos; ++i) idle(50);
  // The wait above gives up after 100 rounds, so a run that does not write ends in a failure here
  // instead of hanging the test.
  EXPECT_NE(TempDir::read(dir_ / "keys.txt").find("Invoices"), std::string::npos);
  close(kAdmFolders);
}

// ---- Every command in every category ----------------------------------------------

// Every menu item the administrator can reach, chosen in turn in each
// category with its first object selected: dialogs, sheets and file dialogs
// are cancelled, questions answered No and windows the command opened closed,
// as an administrator who only looks would. Whatever is chosen, the program
// stays whole (the sanitizers watch every byte), usable and logged on.
TEST_F(ListCommandsTest, EveryOfferedCommandInEveryCategoryLeavesTheProgramWhole) {
  ASSERT_TRUE(logon(archive::kAdminUser, archive::kAdminPassword));
  // An empty answer is what a cancelled file dialog gives, so no command gets a file to read or
  // write.
  struct CancelFiles : ostrell::ui::FileDialogAnswerer {
    std::vector<std::string> answer(const ostrell::ui::FileDialogRequest&) override { return {}; }
  } files;
  ostrell::ui::FileDialogAnswerer* previousFiles = ostrell::ui::setFileDialogAnswerer(&files);
  // Answering true reports the help as shown, so no help viewer opens during the test.
  ostrell::ui::setHelpShower([](const std::string&, ostrell::ui::HelpRequest, int, const std::string&) { return true; });
  // Covers the modal dialogs, which block inside the command. Windows that stay open after the
  // command has returned are dealt with in the loop below.
  ExpectModal cancel([](wxDialog*) { return static_cast<int>(kIdCancel); });
  ScriptedAnswers no;

  // Left out of the menu's commands, because exiting, logging on or off, or removing the server
  // would end the state that the remaining commands are tried in.
  const std::vector<int> ending = {adm_ids::kCmdExit, adm_ids::kCmdLogoff, adm_ids::kCmdLogon,
                                   adm_ids::kCmdLogonWithDialog, adm_ids::kCmdDeleteServer};
  int ran = 0;
  // A local archive has no printers and no distribution.
  for (int category = kAdmUsers; category <= kAdmFolders; ++category) {
    SCOPED_TRACE("category " + std::to_string(category));
    showCategory(category);
    const std::vector<int> commands = ostrell::test::menuCommands(frame()->GetMenuBar(), ending);
    // Keeps the test from passing on an almost empty menu, just as the count of commands run does
    // at the end.
    ASSERT_GT(commands.size(), 20u);
    for (int command : commands) {
      // The object the commands work on: the category's first row.
      if (AdmCurrentCategory() != category) showCategory(category);
      // Read again for each command, since the one before may have filled the list anew. A
      // category without objects is tried with nothing selected.
      const std::vector<std::string> rows = names();
      if (!rows.empty()) selectNames({rows.front()});
      if (!enabled(command)) continue;
      ASSERT_TRUE(frame()->commands().run(command)) << "command " << command;
      ++ran;
      ostrell::test::processPending();
      wxTheApp->ProcessIdle();
      // What the command left up is cancelled or closed as the administrator would.
      for (wxWindow* top : wxTopLevelWindows) {
        if (top == frame() || !top->IsShown()) continue;
        // Dialogs are left by their Cancel button, the way a user would, and other windows are
        // closed like a viewer.
        if (auto* d = dynamic_cast<wxDialog*>(top)) ostrell::test::pressButton(d, kIdCancel);
        else top->Close();
      }
      // The closed windows are deleted in the idle pass, so it comes before the check that the
      // frame is enabled and no other window is still shown.
      ostrell::test::processPending();
      wxTheApp->ProcessIdle();
      // An open dialog keeps the frame disabled, so a disabled frame here means that a command did
      // not hand control back. The test stops, as the following commands would fail for the same
      // reason.
      ASSERT_TRUE(frame()->IsEnabled()) << "command " << command << " left the program disabled";
      for (wxWindow* top : wxTopLevelWindows)
        EXPECT_TRUE(top == frame() || !top->IsShown()) << "command " << command << " left a window that does not close";
      // A command may have moved to another category; going back first makes the logon check ask
      // about Fixture.
      if (AdmCurrentCategory() != category) showCategory(category);
      ASSERT_EQ(tree()->IsCurrentServerLoggedOn(), 1) << "command " << command << " logged the server off";
    }
  }
  EXPECT_GT(ran, 100);
  ostrell::ui::setHelpShower(nullptr);
  // The answerer is a local of this test, so the previous one has to be back in place before it
  // goes out of scope.
  ostrell::ui::setFileDialogAnswerer(previousFiles);
}

}  // namespace
