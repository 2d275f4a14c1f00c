// Mail (32782, dialog 145) from a folder window, whose View writes the
// selected documents in collect mode, and from a document window, with a
// stand-in for the desktop's mail composer on PATH; the volume question of
// mastering; pictures of dialogs 110 and 145.
#include <gtest/gtest.h>

#include <wx/radiobut.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tav/cs/api/qvrcs_hits.h"
#include "tav/cs/api/qvrcs_search.h"
#include "tav/gui/engines/iface/doc_engine.h"
#include "tav/gui/frame/commands.h"
#include "tav/gui/view/doc_retrieve.h"
#include "tav/gui/frame/frame_states.h"
#include "tav/gui/folder/long_value.h"
#include "tav/gui/tools/mail.h"
#include "tav/gui/env/message.h"
#include "tav/gui/view/view_commands.h"
#include "tests/platform/mapi/fake_mail_program.h"
#include "tests/support/engine/test_engine.h"
#include "tests/tav/gui/folder_fixture.h"
#include "tests/tav/gui/segmented_doc_fixture.h"

namespace {

namespace archive = ostrell::test::archive;
namespace fs = std::filesystem;
namespace ids = gui_ids;
using ostrell::test::ExpectModal;
using ostrell::test::FakeMailProgram;
using ostrell::ui::kIdCancel;
using ostrell::ui::kIdNo;
using ostrell::ui::kIdOk;
using ostrell::ui::kIdYes;
using ostrell::ui::ScriptedAnswers;

// The folder is found by this name: mailModel() gives it to folder 7206 and SetUp() opens the
// window by it, so the two cannot drift apart.
constexpr const char* kFolder = "Loans";

// ProcessEvent runs the handler before it returns, so a modal dialog the command opens has been
// answered and closed by the time the caller checks its results.
void sendCommand(wxWindow* target, int id) {
  wxCommandEvent event(wxEVT_MENU, id);
  event.SetEventObject(target);
  target->GetEventHandler()->ProcessEvent(event);
}

// Clicks a radio button of the dialog as the user does.
void choose(ostrell::ui::Dialog* d, int id) {
  // The check is set before the event goes out, so that the handler already finds the new choice
  // when it enables or ticks other controls.
  d->setCheck(id, true);
  wxCommandEvent event(wxEVT_RADIOBUTTON, id);
  event.SetEventObject(d->item(id));
  d->item(id)->GetEventHandler()->ProcessEvent(event);
}

// ---- Folder context

archive::AppDef app(int32_t aid, const char* name, char type, const char* options = "[@_FIXED_@]\n") {
  archive::AppDef a;
  a.aid = aid;
  a.name = a.alias = name;
  a.description = name;
  a.docType = type;
  a.optionText = options;
  return a;
}

// Extends the model of the folder fixture with one application group, one folder and three
// documents. The ids tie them together: 5106 must agree in the group, in the folder's agids and
// apps, and in the documents, and 6111 and 6112 in the applications, the folder and the documents.
archive::ArchiveModel mailModel() {
  archive::ArchiveModel m = folder_fixture::model();
  archive::AppGroupDef loans;
  loans.agid = 5106;
  loans.name = loans.description = "Loans";
  loans.agidName = "AAF";
  loans.sid = 100;
  auto field = [](const char* name, int len, uint16_t mask) {
    archive::AgFieldDef f;
    f.name = name;
    f.type = 'S';
    f.stringLen = len;
    f.mask = mask;
    return f;
  };
  // The order of the fields is the order of the values in each document below: account first, then
  // application id.
  loans.fields = {field("ACCOUNT", 12, 0x1), field("APPID", 8, 0x08)};
  // LOANCSV is the user-defined type 'U'; its EXTENSION=csv is where the ".csv" of the attachment
  // name comes from, while LOANPDF gets its ".PDF" from the type letter 'R' as the hits report it,
  // 'P'.
  loans.apps = {app(6111, "LOANPDF", 'R'), app(6112, "LOANCSV", 'U', "[@_FIXED_@]\nEXTENSION=csv\n")};
  archive::AgPermDef perm;
  perm.docPerms = 0x77;
  perm.annPerms = 1;
  archive::AgPermDef admin = perm;
  admin.id = 1;
  loans.perms = {perm, admin};
  m.appGroups.push_back(loans);

  archive::FolderDef f;
  f.fid = 7206;
  f.name = kFolder;
  f.description = "Loans";
  f.agids = {5106};
  f.fields = {folder_fixture::field("Account", 'S', 'B', {0, -1}, {0, -1}, 1, 1 | 256)};
  f.apps = {{5106, {6111, 6112}}};
  f.perms = {{0, 1, -1}, {1, 0xEF, -1}};
  m.folders.push_back(f);
  auto doc = [](int32_t aid, const char* account, const char* appId, const char* data) {
    archive::DocumentDef d;
    d.agid = 5106;
    d.aid = aid;
    d.objectName = "1FAA";
    d.values = {account, appId};
    d.data = data;
    return d;
  };
  // Rows in this order: PDF, CSV, PDF.
  m.documents.push_back(doc(6111, "M-1PDF", "LOANPDF", "%PDF first"));
  // The content matters here: a user-defined document is attached as stored, and the test compares
  // the file with this text byte for byte.
  m.documents.push_back(doc(6112, "M-2CSV", "LOANCSV", "a,b\n1,2\n"));
  m.documents.push_back(doc(6111, "M-3PDF", "LOANPDF", "%PDF third"));
  return m;
}

// Opens the folder window on three hits and replaces document window, export and mail composer, so
// that a test needs to do no more than select rows, call mail() and look at what the fake composer
// received.
class MailFolderTest : public folder_fixture::FolderWindowFixture {
 protected:
  archive::ArchiveModel fixtureModel() const override { return mailModel(); }

  void SetUp() override {
    FolderWindowFixture::SetUp();
    // A failed ASSERT in the base SetUp() returns from that function alone; without this check the
    // code below would go on with a half-built fixture.
    if (HasFatalFailure()) return;
    GuiClientGlobals& g = GuiGlobals();
    g.dataFolder = (tmp_ / "data").string() + "/";
    g.resourceFolder = (tmp_ / "res").string() + "/";
    for (const std::string& f : {g.dataFolder, g.resourceFolder}) fs::create_directories(f);
    // These globals outlive a test, so the counters start again at zero to keep one test's files
    // from depending on the tests before it.
    g.dataFileCounter = g.resourceFileCounter = 0;
    GuiViewMode() = GuiViewModes{};
    // The table is emptied first, then GuiInstallDocRetrieval() runs, and the two entries replaced
    // further down come last. Emptying it later would throw those replacements away.
    GuiRetrieval() = GuiRetrievalHooks{};
    GuiMailHooks() = GuiMailHooksTable{};
    GuiInstallDocRetrieval();
    GuiReleaseDocumentEngines();
    ostrell::test::TestEngine_Reset();
    ostrell::test::TestEngine_BindAll();
    // The document template's stand-in makes the window; the export writes
    // what the view would, in the form asked for.
    frame_->Commands().add(kGuiCmdNewDocumentWindow, [](int) {
      if (GuiDocView* record = GuiGlobals().pendingDocView) record->created = 1;
    });
    // The hook hands out a pointer, so the features live in a static, which stays valid after the
    // call; it is filled once and is the same for every record.
    GuiRetrieval().features = [](GuiDocView*) {
      static DocEngineFeatures f = [] {
        DocEngineFeatures x{};
        x.extractPages = x.extractText = 1;
        return x;
      }();
      return &f;
    };
    // Fails before it writes or records anything when exportWorks_ is off. Otherwise it appends to
    // the target, so that two documents sent to one file leave both their texts in it, in the
    // order of the calls.
    GuiRetrieval().exportDocument = [this](GuiDocView* record, const std::string& target, bool textOnly) {
      if (!exportWorks_) return false;
      // Notes the multi-view preference as it stands during the export; the number of entries also
      // tells how many documents came through this hook.
      exported_.push_back(multiViewDuringExport_ = GuiApp().prefs.multiView);
      std::FILE* f = std::fopen(target.c_str(), "ab");
      if (f == nullptr) return false;
      std::fprintf(f, "%s of %s;", textOnly ? "text" : "own", record->title);
      // The result of fclose counts too, since buffered text may fail to reach the disk only at
      // that point.
      return std::fclose(f) == 0;
    };
    // The composer is there before the frame learns whether the machine offers mail.
    fake_ = std::make_unique<FakeMailProgram>(tmp_);
    GuiInstallFrameServices();
    window_ = open(kFolder);
    ASSERT_NE(window_, nullptr);
    QvrFolder* folder = window_->Folder();
    QvrCriterion& account = folder->criteria[folder->queryOrder[0]];
    account.op = QVR_OP_LIKE;
    // The pattern "M-%" fits the three accounts M-1PDF, M-2CSV and M-3PDF. The criterion borrows
    // the fixture's own array.
    account.value1 = like_;
    int32_t errorAt[2] = {0, 0};
    QvrResult r = QvrCs_SearchFolder(GuiLogon().session, folder, 0, 0, nullptr, nullptr, nullptr, errorAt);
    // The borrowed pointer and the operator are taken back once the search has run, so the folder
    // does not keep pointing into the fixture.
    account.value1 = nullptr;
    account.op = 0;
    ASSERT_LE(r.severity, static_cast<uint32_t>(QVR_SEV_NOTICE));
    const int count = QvrCs_GetHitCount(GuiLogon().session, folder);
    ASSERT_EQ(count, 3);
    {
      // The count is shared state under the window's mutex. The block releases the lock before the
      // list is told about the hits.
      std::lock_guard<std::mutex> lock(window_->HandOverMutex());
      window_->SetHandedOverCount(count);
    }
    window_->DocList()->HitsHandedOver(count);
    // The tests name rows by number and rely on this order: PDF, user-defined, PDF. A change in
    // the order of hits stops here instead of in a puzzling comparison later.
    ASSERT_EQ(type(0), 'P');
    ASSERT_EQ(type(1), 'U');
    ASSERT_EQ(type(2), 'P');
  }
  void TearDown() override {
    GuiEndMailSession();
    GuiRetrieval() = GuiRetrievalHooks{};
    GuiViewMode() = GuiViewModes{};
    GuiMailHooks() = GuiMailHooksTable{};
    fake_.reset();
    FolderWindowFixture::TearDown();
    GuiReleaseDocumentEngines();
    ostrell::test::TestEngine_Reset();
  }

  char type(int row) { return QvrCs_GetHitDocType(window_->DocList()->GetRowHit(row)); }
  void select(std::initializer_list<int> rows) {
    CDocList* list = window_->DocList();
    // Each row is cleared first, so that a second call in one test replaces the selection instead
    // of adding to it.
    for (int r = 0; r < list->GetRowCount(); ++r) list->SetRowSelection(r, CDocList::kClear, CDocList::kWholeRow);
    for (int r : rows) list->SelectRow(r, true);
  }
  std::string hitLine(int row) {
    // The extra zeroed byte keeps the line terminated even if the text fills the whole size passed
    // on.
    char line[kGuiHitLineSize + 1] = {};
    QvrCs_FormatHitLine(GuiLogon().session, window_->Folder(), window_->DocList()->GetRowHit(row), line,
                        kGuiHitLineSize);
    return line;
  }
  static std::string underscored(std::string s) {
    for (char& c : s)
      if (c == ' ') c = '_';
    return s;
  }
  // Sends 32782 with the dialog answered by answer; the texts of the boxes.
  std::vector<std::string> mail(const std::function<int(CMailOptionsDlg*)>& answer) {
    ScriptedAnswers boxes;
    // A dialog of another class is answered with -1 and never reaches the test's own answer.
    ExpectModal modal([&](wxDialog* d) {
      auto* dialog = dynamic_cast<CMailOptionsDlg*>(d);
      return dialog != nullptr ? answer(dialog) : -1;
    });
    sendCommand(frame_, ids::kCommandSendMail);
    // Exactly one dialog must have appeared, so a command that was silently refused fails the test
    // even where the caller expects no message boxes.
    EXPECT_EQ(modal.count(), 1);
    return boxes.texts();
  }
  // Goes through the real button, so that the dialog's own OK handling runs, and passes on the
  // return code that left behind.
  static int ok(CMailOptionsDlg* d) {
    ostrell::test::pressButton(d, kIdOk);
    return d->GetReturnCode();
  }

  // Held by pointer because it can be made only after the base SetUp() has provided tmp_, and must
  // be gone before TearDown() of the base.
  std::unique_ptr<FakeMailProgram> fake_;
  CFolderDlg* window_ = nullptr;
  char like_[8] = "M-%";
  bool exportWorks_ = true;
  unsigned multiViewDuringExport_ = 0;
  std::vector<unsigned> exported_;
};

// For two PDFs both 465 and 381 are on. With rows {0, 1} the user-defined document switches 465
// off, but 381 stays on since a PDF comes first; with {1, 2} the user-defined one comes first and
// both are off.
TEST_F(MailFolderTest, TheDialogOffersWhatTheSelectedTypesAllow) {
  struct Case {
    std::initializer_list<int> rows;
    bool allInOne, text;
  };
  // Two PDFs; a PDF then a user-defined one; a user-defined one first.
  const Case cases[] = {{{0, 2}, true, true}, {{0, 1}, false, true}, {{1, 2}, false, false}};
  FakeMailProgram& fake = *fake_;
  for (const Case& c : cases) {
    select(c.rows);
    std::vector<bool> on, checked;
    mail([&](CMailOptionsDlg* d) {
      // The order of the ids is the order of the expected vector: 466, 410 and 277 are off for a
      // folder selection, and 465 and 381 vary with the case.
      for (int id : {466, 464, 465, 410, 277, 380, 381}) on.push_back(d->isEnabled(id));
      for (int id : {464, 380}) checked.push_back(d->getCheck(id));
      return static_cast<int>(kIdCancel);
    });
    EXPECT_EQ(on, (std::vector<bool>{false, true, c.allInOne, false, false, true, c.text})) << *c.rows.begin();
    EXPECT_EQ(checked, (std::vector<bool>{true, true}));
  }
  EXPECT_FALSE(fake.called()) << "Cancel sends nothing";
}

// Two documents are attached but one export is recorded, because the user-defined one is taken as
// stored and does not pass through the export hook.
TEST_F(MailFolderTest, EachDocumentIsWrittenAndAttachedUnderItsHitLine) {
  FakeMailProgram& fake = *fake_;
  select({0, 1});
  // Set to 0 so that the 1 recorded during the export can only have been set on the way, and the 0
  // checked afterwards shows it was put back.
  GuiApp().prefs.multiView = 0;
  EXPECT_TRUE(mail(ok).empty());
  const std::vector<std::string> files = fake.attachments();
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(fs::path(files[0]).filename().string(), underscored(hitLine(0)) + ".PDF");
  EXPECT_EQ(fs::path(files[1]).filename().string(), underscored(hitLine(1)) + ".csv");
  EXPECT_EQ(fs::path(files[0]).filename().string().find(' '), std::string::npos);
  EXPECT_EQ(ostrell::test::TempDir::read(files[0]), "own of " + hitLine(0) + ";");
  EXPECT_EQ(ostrell::test::TempDir::read(files[1]), "a,b\n1,2\n") << "a user-defined document as it is stored";
  // Written with MULTIVIEW 1, put back afterwards; no document stays open.
  EXPECT_EQ(exported_, (std::vector<unsigned>{1}));
  EXPECT_EQ(GuiApp().prefs.multiView, 0u);
  EXPECT_FALSE(GuiViewMode().collect);
  EXPECT_EQ(QvrCs_GetOpenDocCount(GuiLogon().session), 0);
  const std::vector<std::string> args = fake.arguments();
  EXPECT_EQ(std::count(args.begin(), args.end(), "--body"), 0) << "no message text";
}

TEST_F(MailFolderTest, AllInOneIsTextAndLeavesOutWhatWasNotWritten) {
  FakeMailProgram& fake = *fake_;
  select({0, 2});
  // Starts as true so that the check below fails if the dialog was never answered.
  bool ownEnabled = true;
  EXPECT_TRUE(mail([&](CMailOptionsDlg* d) {
                choose(d, ids::kControlMailAttachAll);
                ownEnabled = d->isEnabled(ids::kControlMailOwnFormat);
                return ok(d);
              }).empty());
  EXPECT_FALSE(ownEnabled);
  std::vector<std::string> files = fake.attachments();
  ASSERT_EQ(files.size(), 1u);
  // The single file takes its name from the first selected row, although its content comes from
  // rows 0 and 2.
  EXPECT_EQ(fs::path(files[0]).filename().string(), underscored(hitLine(0)) + ".TXT");
  EXPECT_EQ(ostrell::test::TempDir::read(files[0]), "text of " + hitLine(0) + ";text of " + hitLine(2) + ";");

  // Nothing written: 10107 once, and the mail goes without attachments.
  exportWorks_ = false;
  // Drops what the first mail recorded; the selection {0, 2} still stands, so two documents fail
  // now and yet a single box is expected.
  fake.forget();
  const std::vector<std::string> texts = mail(ok);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0], GuiFormatText(ids::kTextMailDocumentLeftOut));
  EXPECT_TRUE(fake.called());
  EXPECT_TRUE(fake.attachments().empty());
}

TEST_F(MailFolderTest, AFailedSendNamesItsResult) {
  select({0});
  int result = 14;
  // Takes the place of the composer and returns result by reference, so changing the variable
  // further down changes the next outcome without installing the hook again.
  GuiMailHooks().send = [&](const ostrell::mapi::Message& m) {
    EXPECT_EQ(m.files.size(), 1u);
    return result;
  };
  std::vector<std::string> texts = mail(ok);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0], GuiFormatText(ids::kTextMailNotSent, {GuiArgText("MAPI_E_UNKNOWN_RECIPIENT")}));
  // The user's own cancel in the composer says nothing.
  result = 1;
  EXPECT_TRUE(mail(ok).empty());
  // Without the composer the mail flag is off: the command is refused, and
  // mail asked for all the same says why.
  GuiMailHooks().send = nullptr;
  // Until the end of the test PATH names the temporary folder alone, where the composer is not
  // found.
  ostrell::test::ScopedEnv path("PATH", tmp_.str());
  EXPECT_FALSE(GuiFrameStateHooksTable().mailAvailable());
  {
    ExpectModal none([](wxDialog* d) { return ok(dynamic_cast<CMailOptionsDlg*>(d)); });
    // The same ExpectModal watches both attempts: its count stays 0 after the command and becomes
    // 1 after the direct call, which does not pass through the command's enabled state.
    sendCommand(frame_, ids::kCommandSendMail);
    EXPECT_EQ(none.count(), 0);
    ScriptedAnswers boxes;
    GuiSendMail(frame_);
    EXPECT_EQ(none.count(), 1);
    ASSERT_EQ(boxes.texts().size(), 1u);
    EXPECT_EQ(boxes.texts()[0], GuiFormatText(ids::kTextMailLibraryNotLoaded, {GuiArgText("xdg-email")}));
  }
}

// ---- Document context

class MailDocumentTest : public segmented_fixture::SegmentedDocFixture {
 protected:
  // As in the folder fixture, the fake composer must be on PATH before the frame services are
  // installed.
  void SetUp() override {
    SegmentedDocFixture::SetUp();
    if (HasFatalFailure()) return;
    GuiGlobals().mainFrame = frame_;
    GuiMailHooks() = GuiMailHooksTable{};
    fake_ = std::make_unique<FakeMailProgram>(tmp_);
    GuiInstallFrameServices();
  }
  void TearDown() override {
    GuiEndMailSession();
    GuiMailHooks() = GuiMailHooksTable{};
    // The global pointer is cleared before the base class takes the frame down, so nothing is left
    // pointing at a destroyed window.
    GuiGlobals().mainFrame = nullptr;
    fake_.reset();
    SegmentedDocFixture::TearDown();
  }
  // A PDF document titled "Loan 17 March" of three pages, in front.
  CQvrView* openLoan() {
    CQvrView* view = openDocument(kViewerLine, segmentFiles(1, 3, 3), 3, 3);
    if (view == nullptr) return nullptr;
    // The title is a C string on the malloc heap, owned by the record; the replacement therefore
    // comes from strdup, so that it can be released with free as well.
    std::free(view->DocView()->title);
    view->DocView()->title = strdup("Loan 17 March");
    view->Doc()->docType = 'P';
    // The command is sent only while the folder is in front; the mail command would otherwise work
    // on the folder selection instead of this document.
    if (GuiActiveFolderShown()) sendCommand(view, gui_view_cmd::kShowDocuments);
    EXPECT_FALSE(GuiActiveFolderShown());
    return view;
  }
  std::unique_ptr<FakeMailProgram> fake_;
};

TEST_F(MailDocumentTest, TheDocumentGoesAsAnAttachmentOrAsTheText) {
  CQvrView* view = openLoan();
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(view->Opened());
  FakeMailProgram& fake = *fake_;
  std::vector<bool> on;
  {
    ScriptedAnswers boxes;
    ExpectModal modal([&](wxDialog* d) {
      auto* dialog = dynamic_cast<CMailOptionsDlg*>(d);
      for (int id : {466, 464, 465, 410, 277, 380, 381}) on.push_back(dialog->isEnabled(id));
      EXPECT_TRUE(dialog->getCheck(466));
      EXPECT_TRUE(dialog->getCheck(380));
      ostrell::test::pressButton(dialog, kIdOk);
      return dialog->GetReturnCode();
    });
    sendCommand(frame_, ids::kCommandSendMail);
    EXPECT_EQ(modal.count(), 1);
    EXPECT_TRUE(boxes.texts().empty());
  }
  // The reverse of the folder case: 466, 410 and 277 are on, while 464 and 465, which deal with
  // several documents, are off.
  EXPECT_EQ(on, (std::vector<bool>{true, false, false, true, true, true, true}));
  std::vector<std::string> files = fake.attachments();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(fs::path(files[0]).filename().string(), "Loan_17_March.PDF");
  // The document was opened from three page files, and they arrive as one attachment with the
  // pages in order.
  EXPECT_EQ(ostrell::test::TempDir::read(files[0]), "page 1\npage 2\npage 3\n");
  EXPECT_STREQ(view->DocView()->title, "Loan 17 March") << "the title itself is unchanged";
  // Three steps up from the file lead to the system's temporary folder, so the attachment lies
  // exactly two folders below it.
  EXPECT_EQ(fs::path(files[0]).parent_path().parent_path().parent_path(), fs::temp_directory_path())
      << files[0];

  // The document as the message text: no attachment.
  fake.forget();
  ExpectModal modal([&](wxDialog* d) {
    auto* dialog = dynamic_cast<CMailOptionsDlg*>(d);
    choose(dialog, ids::kControlMailDocumentText);
    // Choosing the document as message text ticks the text format by itself; the test does not
    // click it.
    EXPECT_TRUE(dialog->getCheck(ids::kControlMailTextFormat));
    ostrell::test::pressButton(dialog, kIdOk);
    return dialog->GetReturnCode();
  });
  sendCommand(frame_, ids::kCommandSendMail);
  const std::vector<std::string> args = fake.arguments();
  EXPECT_TRUE(fake.attachments().empty());
  // One argument, then the option and its text: the pages travel as a single argument with their
  // line breaks kept.
  ASSERT_EQ(args.size(), 3u);
  EXPECT_EQ(args[1], "--body");
  EXPECT_EQ(args[2], "page 1\npage 2\npage 3\n");
}

// ---- Mastering's volume question, and the names of attachments

class VolumeQuestionTest : public MainFrameFixture {};

// Question 10090 ends on Yes with 0 and on Cancel with 1 and an abandoned volume. No leads to
// 10088, where Yes keeps the volume open; No leads on to 10089, where Yes abandons it and No
// returns to 10090.
TEST_F(VolumeQuestionTest, AnswersAndFlagsFollowTheChainOfQuestions) {
  struct Case {
    std::vector<int> answers;
    int result;
    int abandoned, keptOpen;
    std::vector<int> asked;
  };
  const Case cases[] = {
      {{kIdYes}, 0, 0, 0, {10090}},
      {{kIdCancel}, 1, 1, 0, {10090}},
      {{kIdNo, kIdYes}, 1, 0, 1, {10090, 10088}},
      {{kIdNo, kIdNo, kIdYes}, 1, 1, 0, {10090, 10088, 10089}},
      {{kIdNo, kIdNo, kIdNo, kIdYes}, 0, 0, 0, {10090, 10088, 10089, 10090}},
  };
  for (const Case& c : cases) {
    int abandoned = 0, keptOpen = 0;
    // The hooks count into locals of this pass of the loop and are replaced at the start of the
    // next.
    GuiMailHooks().abandonVolume = [&] { ++abandoned; };
    GuiMailHooks().keepVolumeOpen = [&] { ++keptOpen; };
    ScriptedAnswers boxes(c.answers);
    EXPECT_EQ(GuiConfirmNextVolume("Volume 3 of 7."), c.result);
    EXPECT_EQ(abandoned, c.abandoned);
    EXPECT_EQ(keptOpen, c.keptOpen);
    std::vector<std::string> expected;
    for (int id : c.asked)
      expected.push_back(id == 10090 ? GuiFormatText(id, {GuiArgText("Volume 3 of 7.")}) : GuiFormatText(id));
    EXPECT_EQ(boxes.texts(), expected) << c.answers.size();
    EXPECT_EQ(boxes.unexpected(), 0);
  }
  // MainFrameFixture does not clear these hooks, and the counters they refer to are gone once the
  // loop ends.
  GuiMailHooks() = GuiMailHooksTable{};
}

// The blank and the tab both become underscores. The extension argument shows for 'U' alone: "csv"
// is appended as written, and an empty one leaves the name without a dot. In text form a PDF
// becomes ".TXT".
TEST(MailAttachmentName, WhiteSpaceAndTheExtensionOfTheType) {
  const struct {
    char type;
    bool own;
    const char* extension;
    const char* name;
  } cases[] = {
      {'P', true, "", "Loan_17_March.PDF"}, {'B', true, "", "Loan_17_March.BMP"}, {'F', true, "", "Loan_17_March.JPG"},
      {'G', true, "", "Loan_17_March.GIF"}, {'T', true, "", "Loan_17_March.TIF"}, {'X', true, "", "Loan_17_March.PCX"},
      {'A', true, "", "Loan_17_March.AFP"}, {'L', true, "", "Loan_17_March.AFP"}, {'U', true, "csv", "Loan_17_March.csv"},
      {'U', true, "", "Loan_17_March"},     {'P', false, "", "Loan_17_March.TXT"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(GuiMailAttachmentName("Loan 17\tMarch", c.type, c.own, c.extension), c.name) << c.type << c.own;
}

// ---- Pictures

TEST_F(MailFolderTest, Pictures) {
  GuiMailChoices choices;
  choices.attachEach = choices.ownFormat = true;
  {
    CMailOptionsDlg dialog(true, false, true, choices, frame_);
    ASSERT_TRUE(dialog.create());
    ostrell::test::pictureForDeveloper(&dialog, "mail-145.png");
    dialog.Hide();
  }
  GuiCriteriaRow& r = row(window_, 0);
  window_->ApplyOperator(r, QVR_OP_IN);
  window_->ValueEditFocused(r.list);
  // Fifteen values parted by blanks, set on the row that was switched to the IN operator before.
  CFolderDlg::SetValueText(r.list, "M-1PDF M-2CSV M-3PDF M-4 M-5 M-6 M-7 M-8 M-9 M-10 M-11 M-12 M-13 M-14 M-15");
  CLongValueDlg dialog(window_, frame_);
  ASSERT_TRUE(dialog.create());
  ostrell::test::pictureForDeveloper(&dialog, "longvalue-110.png");
  dialog.Hide();
}

}  // namespace
