// The DDE service's document commands run in the client's own process over
// a fixture archive: opening hits in windows or in their own program,
// copying a document into the caller's files, changing index values and
// adding notes.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/build_tree.h"
#include "tests/support/user_locale.h"
#include "tav/cs/api/qvrcs_doc.h"
#include "tav/cs/api/qvrcs_hits.h"
#include "platform/print/destinations.h"
#include "platform/print/printer_settings.h"
#include "platform/registry/registry.h"
#include "tav/gui/dde/dde.h"
#include "tav/gui/env/message.h"
#include "tav/gui/print/print_dialog.h"
#include "tav/gui/print/print_queue.h"
#include "tav/gui/print/print_worker.h"
#include "tav/gui/view/doc_retrieve.h"
#include "tav/gui/view/doc_view.h"
#include "tests/platform/os/scoped_env.h"
#include "tests/platform/print/fake_destinations.h"
#include "tests/support/peer/archive_peer.h"
#include "tests/tav/gui/segmented_doc_fixture.h"

namespace {

namespace fs = std::filesystem;
using ostrell::test::FakeDestinations;
using ostrell::test::ScopedEnv;

// A slash in a switch's value is written twice.
std::string asValue(const fs::path& file) {
  std::string doubled;
  for (char c : file.string()) doubled += c == '/' ? std::string("//") : std::string(1, c);
  return doubled;
}

std::string contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class DdeDocsTest : public segmented_fixture::SegmentedDocFixture {
 protected:
  // Everyone may change index values and delete documents.
  folder_fixture::archive::ArchiveModel fixtureModel() const override {
    folder_fixture::archive::ArchiveModel m = SegmentedDocFixture::fixtureModel();
    for (auto& perm : m.appGroups[0].perms) perm.docPerms = -1;
    return m;
  }
  void SetUp() override {
    SegmentedDocFixture::SetUp();
    if (HasFatalFailure()) return;
    GuiRetrieval() = GuiRetrievalHooks{};
    GuiApp().mainFrame = frame_;
  }
  void TearDown() override {
    GuiApp().mainFrame = nullptr;
    GuiRetrieval() = GuiRetrievalHooks{};
    SegmentedDocFixture::TearDown();
  }
  QvrHit* firstHit() const { return QvrCs_GetFirstHit(GuiLogon().session, folder_); }
  // The open document whose handle an OPEN_DOC answer gave.
  static QvrOpenDoc* docOfAnswer(const std::string& answer) {
    const std::string handle = answer.substr(answer.find(' ') + 1);
    for (QvrOpenDoc* doc = QvrCs_GetFirstOpenDoc(GuiLogon().session); doc != nullptr; doc = QvrCs_GetNextOpenDoc(doc))
      if (std::to_string(reinterpret_cast<uintptr_t>(doc) % 2147483647L) == handle) return doc;
    return nullptr;
  }
};

TEST_F(DdeDocsTest, OpenDocShowsTheHitAndRetrieveCopiesTheOpenDocumentsFile) {
  const std::string answer = GuiDdeRequest("OPEN_DOC /N 0");
  ASSERT_EQ(answer.substr(0, 2), "0 ");
  QvrOpenDoc* doc = docOfAnswer(answer);
  ASSERT_NE(doc, nullptr) << answer;
  EXPECT_EQ(doc, QvrCs_FindOpenDocForHit(GuiLogon().session, firstHit()));
  GuiDocView* record = GuiDocViewOf(doc);
  ASSERT_NE(record, nullptr);
  EXPECT_NE(record->frame, nullptr);
  ASSERT_NE(record->dataPath, nullptr);
  const std::string data = contents(record->dataPath);
  ASSERT_FALSE(data.empty());

  // The window's temporary file is what goes to the caller; the window stays.
  const fs::path out = tmp_.path() / "copy.dat";
  EXPECT_EQ(GuiDdeRequest("RETRIEVE_DOC /N 0 /P " + asValue(out)), "0 ");
  EXPECT_EQ(contents(out), data);
  EXPECT_EQ(QvrCs_FindOpenDocForHit(GuiLogon().session, firstHit()), doc);
  EXPECT_EQ(GuiDocViewOf(doc), record);
  EXPECT_TRUE(fs::exists(record->dataPath));
  EXPECT_EQ(GuiDdeRequest("RETRIEVE_DOC /N 0 /A /P " + asValue(out)), "0 ");
  EXPECT_EQ(contents(out), data + data);

  EXPECT_EQ(GuiDdeRequest("GET_NUM_DOC_PAGES").substr(0, 2), "0 ");
  EXPECT_EQ(GuiDdeRequest("CLOSE_DOC /D " + answer.substr(2)), "0 ");
  settle();
  EXPECT_EQ(QvrCs_FindOpenDocForHit(GuiLogon().session, firstHit()), nullptr);

  // A listing file that cannot be read opens no empty window and says so.
  ostrell::ui::ScriptedAnswers boxes;
  EXPECT_EQ(GuiDdeRequest("OPEN_DOC /N 0 /P " + asValue(tmp_.path() / "none.lst")), "5 ");
  settle();
  EXPECT_EQ(QvrCs_FindOpenDocForHit(GuiLogon().session, firstHit()), nullptr);
  EXPECT_TRUE(boxes.asked().empty()) << boxes.asked()[0].text;
}

// The first hit's application is one whose documents open in their own program.
class DdeUserDocTest : public DdeDocsTest {
 protected:
  folder_fixture::archive::ArchiveModel fixtureModel() const override {
    folder_fixture::archive::ArchiveModel m = DdeDocsTest::fixtureModel();
    for (auto& app : m.appGroups[0].apps)
      if (app.aid == 6001) {
        app.docType = 'U';
        app.optionText = "[@_FIXED_@]\nEXTENSION=csv\n";
      }
    return m;
  }
};

TEST_F(DdeUserDocTest, OpenDocOfAUserDefinedDocumentAnswersZeroHandle) {
  ASSERT_EQ(QvrCs_GetHitDocType(firstHit()), 'U');
  std::string started;
  GuiRetrieval().externalFileName = [this](const char* extension) {
    return (tmp_.path() / (std::string("outside.") + extension)).string();
  };
  GuiRetrieval().openInExternalApp = [&](const std::string& path) {
    started = path;
    return true;
  };
  EXPECT_EQ(GuiDdeRequest("OPEN_DOC /N 0"), "0 0");
  EXPECT_EQ(started, (tmp_.path() / "outside.csv").string());
  EXPECT_TRUE(fs::exists(started));
  EXPECT_EQ(QvrCs_GetOpenDocCount(GuiLogon().session), 0);
  // A program that does not start: nothing happened.
  GuiRetrieval().openInExternalApp = [](const std::string&) { return false; };
  ostrell::ui::ScriptedAnswers boxes;
  EXPECT_EQ(GuiDdeRequest("OPEN_DOC /N 0"), "13 ");
}

TEST_F(DdeDocsTest, UpdateDocChangesTheValueAndRebuildsTheList) {
  QvrHandle* session = GuiLogon().session;
  const std::string before = QvrCs_GetHitFieldText(session, folder_, firstHit(), folder_fixture::kCustomer);
  EXPECT_EQ(GuiDdeRequest("UPDATE_DOC /N 0 /F Customer /V 4321"), "0 1");
  EXPECT_EQ(std::string(QvrCs_GetHitFieldText(session, folder_, firstHit(), folder_fixture::kCustomer)), "4321")
      << before;
  EXPECT_EQ(GuiDdeRequest("UPDATE_DOC /N 0 /F Nothing /V 1").substr(0, 2), "3 ");
}

TEST_F(DdeDocsTest, AnnotateDocAddsTheFilesTextAsANote) {
  const fs::path note = tmp_.path() / "note.txt";
  std::ofstream(note) << "Paid in full";
  EXPECT_EQ(GuiDdeRequest("ANNOTATE_DOC /N 0"), "2 ");
  EXPECT_EQ(GuiDdeRequest("ANNOTATE_DOC /N 0 /U /P " + asValue(note)), "0 ");
  QvrOpenDoc* doc = nullptr;
  ASSERT_EQ(QvrCs_OpenDoc(GuiLogon().session, folder_, firstHit(), &doc, 1, 0, nullptr, nullptr).severity, 0u);
  ASSERT_NE(doc, nullptr);
  QvrCs_RetrieveNotes(doc);
  bool found = false;
  for (QvrNote* n = QvrCs_GetFirstNote(doc); n != nullptr; n = n->next)
    if (n->text != nullptr && std::string(n->text) == "Paid in full") found = true;
  EXPECT_TRUE(found);
  QvrCs_CloseDoc(doc);
  EXPECT_EQ(GuiDdeRequest("ANNOTATE_DOC /N 0 /P " + asValue(tmp_.path() / "none.txt")), "5 ");
}

// A file path past the 255 characters a /P value holds is refused as not
// valid: cut there, it named another file, here one beside it that the
// command would have read or written in its place.
TEST_F(DdeDocsTest, AFilePathLongerThanItsFieldIsRefusedNotCut) {
  fs::path folder = tmp_.path();
  while (folder.string().size() < 200) folder /= std::string(60, 'd');
  fs::create_directories(folder);
  const std::string name(300 - folder.string().size() - 1, 'n');
  const fs::path whole = folder / name;
  ASSERT_EQ(whole.string().size(), 300u);
  const fs::path decoy = whole.string().substr(0, 255);
  std::ofstream(decoy) << "Not this one";
  std::ofstream(whole) << "This one";
  ASSERT_EQ(GuiDdeRequest("OPEN_DOC /N 0").substr(0, 2), "0 ");  // the pages to copy
  settle();
  const std::string requests[] = {"RETRIEVE_DOC /N 0 /P ", "ANNOTATE_DOC /N 0 /P ", "OPEN_DOC /N 0 /P ",
                                  "COPY_DOC_PAGES /P "};
  for (const std::string& request : requests) {
    SCOPED_TRACE(request);
    ostrell::ui::ScriptedAnswers boxes;
    EXPECT_EQ(GuiDdeRequest(request + asValue(whole)), "3 ");
    EXPECT_EQ(contents(decoy), "Not this one");
    EXPECT_EQ(contents(whole), "This one");
    EXPECT_TRUE(boxes.asked().empty());
  }
  QvrOpenDoc* doc = nullptr;
  ASSERT_EQ(QvrCs_OpenDoc(GuiLogon().session, folder_, firstHit(), &doc, 1, 0, nullptr, nullptr).severity, 0u);
  QvrCs_RetrieveNotes(doc);
  for (QvrNote* n = QvrCs_GetFirstNote(doc); n != nullptr; n = n->next)
    EXPECT_NE(std::string(n->text != nullptr ? n->text : ""), "Not this one");
  QvrCs_CloseDoc(doc);
}

// A note cut at its most bytes keeps whole characters, and a page that is no
// page of any document is refused before anything is stored.
TEST_F(DdeDocsTest, AnnotateDocCutsBetweenCharactersAndRefusesPagesBelowOne) {
  // The notes of the first hit as (page, text), oldest first.
  auto notesOfFirst = [&] {
    std::vector<std::pair<int32_t, std::string>> notes;
    QvrOpenDoc* doc = nullptr;
    if (QvrCs_OpenDoc(GuiLogon().session, folder_, firstHit(), &doc, 1, 0, nullptr, nullptr).severity != 0 ||
        doc == nullptr)
      return notes;
    QvrCs_RetrieveNotes(doc);
    for (QvrNote* n = QvrCs_GetFirstNote(doc); n != nullptr; n = n->next)
      if (n->text != nullptr) notes.emplace_back(n->position[0], n->text);
    QvrCs_CloseDoc(doc);
    std::sort(notes.begin(), notes.end());
    return notes;
  };
  const auto before = notesOfFirst();
  const fs::path note = tmp_.path() / "long.txt";
  const std::string head = "Long note " + std::string(32699 - 10, 'a');
  std::ofstream(note, std::ios::binary) << head << "\xc3\xa9 tail";
  for (const char* page : {"-4", "0", "x", "4294967298"})
    EXPECT_EQ(GuiDdeRequest(std::string("ANNOTATE_DOC /N 0 /G ") + page + " /P " + asValue(note)), "3 ") << page;
  EXPECT_EQ(notesOfFirst().size(), before.size());
  EXPECT_EQ(GuiDdeRequest("ANNOTATE_DOC /N 0 /G 2 /P " + asValue(note)), "0 ");
  std::vector<std::pair<int32_t, std::string>> added;
  for (const auto& n : notesOfFirst())
    if (std::find(before.begin(), before.end(), n) == before.end()) added.push_back(n);
  ASSERT_EQ(added.size(), 1u);
  EXPECT_EQ(added[0].first, 2);
  EXPECT_TRUE(added[0].second == head) << added[0].second.size() << " bytes, ending in "
                                       << static_cast<int>(static_cast<unsigned char>(added[0].second.back()));
}

// The local archive removes no document: a batch stops at the first delete
// the archive fails, and a list that lost nothing is left as it was.
TEST_F(DdeDocsTest, ADeleteTheArchiveRefusesAnswersItsCountSoFar) {
  CFolderDlg* window = CFolderDlg::FromFolder(folder_);
  ASSERT_NE(window, nullptr);
  const int before = window->GetHitCount();
  ASSERT_GE(before, 3);
  EXPECT_EQ(GuiDdeRequest("DELETE_DOC /N 0"), "4 0");
  EXPECT_EQ(GuiDdeRequest("SELECT_DOC /N 1"), "0 ");
  EXPECT_EQ(GuiDdeRequest("SELECT_DOC /N 2"), "0 ");
  EXPECT_EQ(GuiDdeRequest("DELETE_DOC /N -1"), "4 0");
  EXPECT_EQ(window->GetHitCount(), before);
  EXPECT_EQ(QvrCs_GetHitCount(GuiLogon().session, folder_), before);
}

// PRINT_DOC queues the hit for the worker with margins of its own for the
// one call; the user's come back afterwards.
class DdePrintTest : public DdeDocsTest {
 protected:
  void SetUp() override {
    DdeDocsTest::SetUp();
    if (HasFatalFailure()) return;
    ostrell::print::setDestinationLayer(
        std::make_unique<FakeDestinations>(std::make_shared<FakeDestinations::Shared>()));
    ostrell::Registry store(ostrell::Hive::User);
    ostrell::print::PrinterSettings settings;
    settings.setPaper(ostrell::print::Paper::Letter);
    settings.outputFile = (tmp_.path() / "printed.pdf").string();
    ASSERT_TRUE(ostrell::print::writePrinterSettings(store, ostrell::print::kFilePrinterName, settings));
    GuiPrintDevModeCache().clear();
    GuiPrintChoice() = GuiPrintChoices{};
    GuiPrintDialogHooks() = GuiPrintDialogHooksTable{};
    GuiInstallPrintDialog();
  }
  void TearDown() override {
    GuiEndPrintQueue();
    GuiPrintDevModeCache().clear();
    ostrell::print::setDestinationLayer(nullptr);
    DdeDocsTest::TearDown();
  }
};

TEST_F(DdePrintTest, MillimetreMarginsForOneCallAndTheUsersKeptForTheRest) {
  GuiPreferences& prefs = GuiApp().prefs;
  prefs.marginTop = 0.1;
  prefs.marginBottom = 0.2;
  prefs.marginLeft = 0.3;
  prefs.marginRight = 0.4;
  // The dialog's row of the file printer: the printer on its port.
  const std::string printer = std::string(kGuiPrintToFileName) + " " +
                              GuiGetText(gui_ids::kTextPrintPortOn) + " " + ostrell::print::kFilePrinterPort;
  ostrell::ui::ScriptedAnswers boxes;
  EXPECT_EQ(GuiDdeRequest("PRINT_DOC /N 0 /L " + printer + " /K 1,,0.5 /M"), "0 ");
  for (const std::string& b : boxes.texts()) ADD_FAILURE() << b;
  {
    std::lock_guard lock(GuiGlobals().printQueueMutex);
    PrintJob* job = GuiPrintQueue().head;
    ASSERT_NE(job, nullptr);
    ASSERT_NE(job->request, nullptr);
    // The dialog holds margins to the hundredth of its unit.
    EXPECT_NEAR(job->request->marginTop, 1 / 25.4, 0.005);
    EXPECT_NEAR(job->request->marginBottom, 0.5 / 25.4, 0.005);
    EXPECT_DOUBLE_EQ(job->request->marginLeft, 0.3);
    EXPECT_DOUBLE_EQ(job->request->marginRight, 0.4);
    EXPECT_STREQ(job->request->printer, kGuiPrintToFileName);
  }
  EXPECT_EQ(prefs.marginTop, 0.1);
  EXPECT_EQ(prefs.marginBottom, 0.2);
  EXPECT_FALSE(GuiPrintInput().unattended);
  // A printer the dialog does not know.
  EXPECT_EQ(GuiDdeRequest("PRINT_DOC /N 0 /L No such printer"), "3 ");
  // Margins are plain decimals; copies are digits from 1 to 100.
  const std::pair<const char*, const char*> cases[] = {
      {" /K 1e1", "3 "},  {" /K nan", "3 "}, {" /K inf", "3 "},      {" /K 0x10", "3 "}, {" /K 1.2.3", "3 "},
      {" /K -0.5", "3 "}, {" /K 2cm", "3 "}, {" /K ,", "0 "},        {" /C 0", "3 "},    {" /C 101", "3 "},
      {" /C 1x", "3 "},   {" /C 100", "0 "}, {" /C 000000000002", "0 "}};
  for (const auto& [switches, answer] : cases)
    EXPECT_EQ(GuiDdeRequest("PRINT_DOC /N 0 /L " + printer + switches), answer) << switches;
}

TEST_F(DdePrintTest, MarginsKeepTheirDecimalsUnderADecimalComma) {
  // A peer writes its margins with a point whatever the user's locale says.
  const std::string printer = std::string(kGuiPrintToFileName) + " " +
                              GuiGetText(gui_ids::kTextPrintPortOn) + " " + ostrell::print::kFilePrinterPort;
  ostrell::test::UserLocale german("de_DE.UTF-8");
  if (!german.active()) GTEST_SKIP() << german.why();
  ostrell::ui::ScriptedAnswers boxes;
  EXPECT_EQ(GuiDdeRequest("PRINT_DOC /N 0 /L " + printer + " /K 0.5,0.25,1.75,2"), "0 ");
  for (const std::string& b : boxes.texts()) ADD_FAILURE() << b;
  std::lock_guard lock(GuiGlobals().printQueueMutex);
  PrintJob* job = GuiPrintQueue().head;
  ASSERT_NE(job, nullptr);
  ASSERT_NE(job->request, nullptr);
  EXPECT_NEAR(job->request->marginTop, 0.5, 0.005);
  EXPECT_NEAR(job->request->marginBottom, 0.25, 0.005);
  EXPECT_NEAR(job->request->marginLeft, 1.75, 0.005);
  EXPECT_NEAR(job->request->marginRight, 2.0, 0.005);
}

// The same archive behind the loopback peer, which removes documents and
// offers a server printer. Statements may not be deleted; invoices may.
class DdePeerTest : public DdePrintTest {
 protected:
  static constexpr int kDeletePermission = 0x04;
  folder_fixture::archive::ArchiveModel fixtureModel() const override {
    folder_fixture::archive::ArchiveModel m = DdePrintTest::fixtureModel();
    // The statements are found by their account too.
    m.appGroups[1].fields[0].mask |= 0x1;
    for (auto& perm : m.appGroups[1].perms) perm.docPerms = static_cast<int16_t>(perm.docPerms & ~kDeletePermission);
    return m;
  }
  void defineServer(const std::string& section) override {
    peer_ = std::make_unique<ostrell::peer::ArchivePeer>(root_);
    peer_->acceptDeletes();
    // The printer the tests name is not the first of the list.
    for (const char* name : {"OTHER", kPrinter}) {
      QvrPrinterInfo printer{};
      printer.pid = name == kPrinter ? 41 : 40;
      std::snprintf(printer.name, sizeof printer.name, "%s", name);
      std::snprintf(printer.destination, sizeof printer.destination, "%s", name);
      printer.kind = QVR_PRINTER_PRINTER;
      peer_->addPrinter(printer);
    }
    GuiWriteProfileEntry(section.c_str(), "HOST", ostrell::peer::ArchivePeer::kHost, true);
    GuiWriteProfileEntry(section.c_str(), "PROTOCOL", "0", true);
    GuiWriteProfileEntry(section.c_str(), "PORT", std::to_string(peer_->port()).c_str(), true);
    GuiWriteProfileEntry(section.c_str(), "UNIFIED", "0", true);
  }
  // The server's print exit is a stand-in that writes down each job it gets,
  // in a private install folder beside the build's programs.
  void SetUp() override {
    install_ = tmp_.path() / "install";
    records_ = tmp_.path() / "records";
    for (const fs::path& p : {install_, records_, tmp_.path() / "print1"}) fs::create_directories(p);
    for (const auto& e : fs::directory_iterator(ostrell::peer::binDir()))
      if (e.path().filename() != "qvrprt.sh") fs::create_symlink(e.path(), install_ / e.path().filename());
    fs::create_symlink(ostrell::test::inBuildTree(OSTRELL_PRINTCONV_FIXTURES_IN_BUILD) / "qvrprt.sh", install_ / "qvrprt.sh");
    env_.emplace_back(std::make_unique<ScopedEnv>("OSTRELL_INSTALL_DIR", install_.string() + "/"));
    env_.emplace_back(std::make_unique<ScopedEnv>("QVR_PRINT_PATH", (tmp_.path() / "print1").string()));
    env_.emplace_back(std::make_unique<ScopedEnv>("OSTRELL_PRINT_RECORD_DIR", records_.string()));
    env_.emplace_back(std::make_unique<ScopedEnv>("QVR_SERVER_PRINT_CONTROL_FILE", std::nullopt));
    env_.emplace_back(std::make_unique<ScopedEnv>("QVR_SERVER_PRINT_RESOURCES", std::nullopt));
    DdePrintTest::SetUp();
  }
  // The record the print exit wrote for the job, once it is there.
  std::string printed() const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      for (const auto& e : fs::directory_iterator(records_))
        if (e.path().extension() == ".rec") return contents(e.path());
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return {};
  }
  void TearDown() override {
    DdePrintTest::TearDown();
    if (peer_) {
      EXPECT_TRUE(peer_->unserved().empty());
    }
    peer_.reset();
  }
  // The hit lines of the folder window's list, row by row.
  std::vector<std::string> rows() const {
    std::vector<std::string> lines;
    CDocList* list = CFolderDlg::FromFolder(folder_)->DocList();
    for (int row = 0; row < list->GetRowCount(); ++row) {
      char line[kGuiHitLineSize] = {};
      QvrCs_FormatHitLine(GuiLogon().session, folder_, list->GetRowHit(row), line, kGuiHitLineSize - 1);
      lines.push_back(line);
    }
    return lines;
  }
  static constexpr const char* kPrinter = "PRN1";
  std::unique_ptr<ostrell::peer::ArchivePeer> peer_;
  fs::path install_, records_;
  std::vector<std::unique_ptr<ScopedEnv>> env_;
};

TEST_F(DdePeerTest, ABatchDeletesUpToTheFirstRefusedDocument) {
  CFolderDlg* window = CFolderDlg::FromFolder(folder_);
  ASSERT_NE(window, nullptr);
  CDocList* list = window->DocList();
  // A row that may be deleted, then one after it that may not, then any.
  std::vector<int> chosen;
  for (int row = 0; row < list->GetRowCount() && chosen.size() < 3; ++row) {
    const bool mayDelete = QvrCs_HitMayDelete(list->GetRowHit(row)) != 0;
    if (chosen.size() == 2 || mayDelete == chosen.empty()) chosen.push_back(row);
  }
  ASSERT_EQ(chosen.size(), 3u);
  const std::vector<std::string> before = rows();
  const int total = static_cast<int>(before.size());
  // One hit by its number that may not be deleted: nothing happens.
  EXPECT_EQ(GuiDdeRequest("DELETE_DOC /N " + std::to_string(chosen[1])), "12 0");
  EXPECT_EQ(window->DocList(), list);

  list->SelectRow(-1, false);
  for (int row : chosen) list->SelectRow(row, true);
  EXPECT_EQ(GuiDdeRequest("DELETE_DOC /N -1"), "12 1");
  // The list is made anew without the deleted row; the refused one and the
  // one after it stay.
  EXPECT_NE(window->DocList(), list);
  list = window->DocList();
  std::vector<std::string> expected = before;
  expected.erase(expected.begin() + chosen[0]);
  EXPECT_EQ(rows(), expected);
  const std::vector<int> selected = list->GetSelectedRows();
  EXPECT_NE(std::find(selected.begin(), selected.end(), 0), selected.end());
  EXPECT_EQ(QvrCs_GetHitCount(GuiLogon().session, folder_), total - 1);

  // One hit by its number that may be deleted.
  int deletable = 0;
  while (deletable < list->GetRowCount() && QvrCs_HitMayDelete(list->GetRowHit(deletable)) == 0) ++deletable;
  ASSERT_LT(deletable, list->GetRowCount());
  EXPECT_EQ(GuiDdeRequest("DELETE_DOC /N " + std::to_string(deletable)), "0 1");
  expected.erase(expected.begin() + deletable);
  EXPECT_EQ(rows(), expected);

  // The server lost both documents: a new search no longer finds them.
  QvrCriterion& account = folder_->criteria[folder_->queryOrder[0]];
  account.op = QVR_OP_LIKE;
  account.value1 = like_;
  int32_t errorAt[2] = {0, 0};
  QvrResult r = QvrCs_SearchFolder(GuiLogon().session, folder_, 0, 0, nullptr, nullptr, nullptr, errorAt);
  account.value1 = nullptr;
  account.op = 0;
  // The list lets go of the hits the search replaced.
  window->RecreateDocList();
  ASSERT_LE(r.severity, static_cast<uint32_t>(QVR_SEV_NOTICE));
  EXPECT_EQ(QvrCs_GetHitCount(GuiLogon().session, folder_), total - 2);
}

TEST_F(DdePeerTest, AServerPrintTakesNoMarginsAndTheUsersComeBack) {
  GuiPreferences& prefs = GuiApp().prefs;
  prefs.marginTop = prefs.marginBottom = prefs.marginLeft = prefs.marginRight = 0.5;
  // The user last printed on this machine: the call still goes to the server.
  prefs.printMode = kGuiPrintModeLocal;
  // The margins the dialog holds while it prints.
  std::vector<double> held;
  GuiPrintDialogHooks().serverPrinters = [&](QvrHandle* session) {
    held = {prefs.marginTop, prefs.marginBottom, prefs.marginLeft, prefs.marginRight};
    GuiServerPrinterList servers;
    servers.offered = true;
    servers.result = QvrCs_LoadServerPrinters(session);
    for (QvrServerPrinter* p = QvrCs_GetFirstServerPrinter(session); p != nullptr; p = QvrCs_GetNextServerPrinter(p))
      servers.printers.push_back(p);
    return servers;
  };
  ostrell::ui::ScriptedAnswers boxes;
  EXPECT_EQ(GuiDdeRequest("PRINT_DOC /N 0 /S NO SUCH PRINTER"), "3 ");
  EXPECT_TRUE(peer_->serverPrints().empty());
  EXPECT_EQ(GuiDdeRequest(std::string("PRINT_DOC /N 0 /S ") + kPrinter + " /C 2 /K 1,2,3,4 /M"), "0 ");
  for (const std::string& b : boxes.texts()) ADD_FAILURE() << b;
  EXPECT_EQ(held, (std::vector<double>{0, 0, 0, 0}));
  const std::vector<ostrell::peer::ArchivePeer::ServerPrint> prints = peer_->serverPrints();
  ASSERT_EQ(prints.size(), 1u);
  EXPECT_EQ(prints[0].printer, kPrinter);
  EXPECT_EQ(prints[0].documents, 1u);
  EXPECT_NE(prints[0].options.find("Copies=2"), std::string::npos) << prints[0].options;
  // The server printed the first hit's document.
  const std::string job = printed();
  EXPECT_NE(job.find("INVOICE"), std::string::npos) << job;
  {
    std::lock_guard lock(GuiGlobals().printQueueMutex);
    EXPECT_EQ(GuiPrintQueue().head, nullptr) << "nothing is printed on this machine";
  }
  EXPECT_EQ(prefs.marginTop, 0.5);
  EXPECT_EQ(prefs.marginRight, 0.5);
  EXPECT_EQ(prefs.printMode, kGuiPrintModeLocal);
  EXPECT_FALSE(GuiPrintInput().unattended);
  EXPECT_EQ(GuiPrintChoice().copies, 1);

  // Without a hit the open document goes; with none open there is nothing to print.
  const std::string onServer = std::string("PRINT_DOC /S ") + kPrinter;
  EXPECT_EQ(GuiDdeRequest(onServer), "2 ");
  ASSERT_EQ(GuiDdeRequest("OPEN_DOC /N 0").substr(0, 2), "0 ");
  held.clear();
  EXPECT_EQ(GuiDdeRequest(onServer + " /K 1"), "0 ");
  for (const std::string& b : boxes.texts()) ADD_FAILURE() << b;
  EXPECT_EQ(held, (std::vector<double>{0, 0, 0, 0}));
  ASSERT_EQ(peer_->serverPrints().size(), 2u);
  EXPECT_EQ(peer_->serverPrints()[1].printer, kPrinter);
  EXPECT_EQ(peer_->serverPrints()[1].documents, 1u);
  EXPECT_EQ(prefs.marginTop, 0.5);
}

// An AFP document whose resources are kept apart in the archive.
class DdeAfpTest : public DdeDocsTest {
 protected:
  folder_fixture::archive::ArchiveModel fixtureModel() const override {
    folder_fixture::archive::ArchiveModel m = DdeDocsTest::fixtureModel();
    folder_fixture::archive::AppDef afp;
    afp.aid = 6010;
    afp.name = "INVAFP";
    afp.description = "Invoices as AFP";
    afp.docType = 'A';
    afp.alias = "INVAFP";
    afp.optionText = "[@_FIXED_@]\n";
    m.appGroups[0].apps.push_back(afp);
    for (auto& f : m.folders)
      if (f.name == folder_fixture::kEveryKind)
        for (auto& app : f.apps)
          if (app.first == 5001) app.second.push_back(6010);
    folder_fixture::archive::DocumentDef d;
    d.agid = 5001;
    d.aid = 6010;
    d.objectName = "4FAA";
    d.values = {"W-AFP", "3001", "2.50", "19100", "1641600000", "INVAFP"};
    d.data = kData;
    d.locator.rid = 1;
    m.documents.push_back(d);
    m.resources.push_back({5001, 1, 1, 0, 'N'});
    // The resource group is stored as object "1".
    d.objectName = "1";
    d.values[0] = "W-RES";
    d.data = kResources;
    d.locator = {};
    m.documents.push_back(d);
    return m;
  }
  void SetUp() override {
    DdeDocsTest::SetUp();
    QvrCs_SetResourceFreedHook(&GuiDeleteDocFile);
  }
  void TearDown() override {
    DdeDocsTest::TearDown();
    QvrCs_SetResourceFreedHook(nullptr);
  }
  int rowOf(const std::string& account) const {
    int row = 0;
    for (QvrHit* h = firstHit(); h != nullptr; h = QvrCs_GetNextHit(h), ++row) {
      std::string text = QvrCs_GetHitFieldText(GuiLogon().session, folder_, h, folder_fixture::kAccount);
      if (text.rfind(account, 0) == 0) return row;
    }
    return -1;
  }
  static constexpr const char* kData = "\x5a\x00\x10\xd3\xa8\xa8 AFP DATA";
  static constexpr const char* kResources = "RESOURCE GROUP";
};

// A document whose stored object is damaged in its middle: the retrieval
// hands over its first part before the damage is found and the document is
// refused.
class DdeDamagedTest : public DdeAfpTest {
 protected:
  folder_fixture::archive::ArchiveModel fixtureModel() const override {
    folder_fixture::archive::ArchiveModel m = DdeAfpTest::fixtureModel();
    folder_fixture::archive::DocumentDef d;
    d.agid = 5001;
    d.aid = 6001;
    d.objectName = "8FAA";
    d.values = {"W-DAMAGED", "3002", "1.25", "19100", "1641600000", "INVTXT"};
    for (int line = 0; line < 40000; ++line) d.data += "1LINE " + std::to_string(line * 7919 % 100003) + "\n";
    d.comp = 'O';
    m.documents.push_back(d);
    agidName_ = m.appGroups[0].agidName;
    return m;
  }
  void SetUp() override {
    DdeAfpTest::SetUp();
    if (HasFatalFailure()) return;
    const fs::path object = fs::path(root_) / "data" / agidName_ / "DOC" / "8FAA";
    std::string bytes = contents(object);
    ASSERT_GT(bytes.size(), 1000u);
    std::fill(bytes.begin() + static_cast<long>(bytes.size() * 2 / 3), bytes.begin() + static_cast<long>(bytes.size() * 2 / 3) + 64, '\xff');
    std::ofstream(object, std::ios::binary | std::ios::trunc) << bytes;
  }
  mutable std::string agidName_;
};

TEST_F(DdeDamagedTest, NothingOfADamagedDocumentIsKeptOrShown) {
  ostrell::ui::ScriptedAnswers boxes;
  const int row = rowOf("W-DAMAGED");
  ASSERT_GE(row, 0);
  const std::string n = " /N " + std::to_string(row);
  // The caller's files: a new one stays empty, one appended to keeps what it held.
  const fs::path fresh = tmp_.path() / "fresh.dat";
  const fs::path kept = tmp_.path() / "kept.dat";
  std::ofstream(kept, std::ios::binary) << "BEFORE";
  EXPECT_NE(GuiDdeRequest("RETRIEVE_DOC" + n + " /P " + asValue(fresh)).substr(0, 2), "0 ");
  EXPECT_TRUE(contents(fresh).empty()) << contents(fresh).size() << " bytes kept";
  EXPECT_NE(GuiDdeRequest("RETRIEVE_DOC" + n + " /A /P " + asValue(kept)).substr(0, 2), "0 ");
  EXPECT_TRUE(contents(kept) == "BEFORE") << contents(kept).size() << " bytes in the file";
  // A window: none is made, and its data file does not remain.
  EXPECT_NE(GuiDdeRequest("OPEN_DOC" + n).substr(0, 2), "0 ");
  settle();
  EXPECT_EQ(QvrCs_GetOpenDocCount(GuiLogon().session), 0);
  EXPECT_TRUE(fs::is_empty(GuiGlobals().dataFolder));
}

TEST_F(DdeAfpTest, TheCombinedFileTakesTheResourcesThenTheData) {
  const int row = rowOf("W-AFP");
  ASSERT_GE(row, 0);
  const std::string n = " /N " + std::to_string(row);
  const fs::path both = tmp_.path() / "both.afp";
  const fs::path res = tmp_.path() / "res.afp";
  EXPECT_EQ(GuiDdeRequest("RETRIEVE_DOC" + n + " /C " + asValue(both)), "0 ");
  EXPECT_EQ(contents(both), std::string(kResources) + kData);
  EXPECT_EQ(GuiDdeRequest("RETRIEVE_DOC" + n + " /A /C " + asValue(both) + " /R " + asValue(res)), "0 ");
  EXPECT_EQ(contents(both), std::string(kResources) + kData + kResources + kData);
  EXPECT_EQ(contents(res), kResources);
  // The cached resources are kept in an R file of this client's own, which
  // goes when the cache lets them go.
  std::vector<std::string> kept;
  for (const auto& e : fs::directory_iterator(GuiGlobals().resourceFolder)) kept.push_back(e.path().filename());
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].rfind("R", 0), 0u) << kept[0];
  const std::string own = GuiTempFileName('R', 0);
  EXPECT_EQ(kept[0].substr(kept[0].find('-')), own.substr(own.find('-'))) << kept[0];
  EXPECT_EQ(contents(GuiGlobals().resourceFolder + kept[0]), kResources);
}

}  // namespace

namespace {

// A LOGON answers with the user id and the password a logon took; when the
// user had to type another password into the dialog, that one stays private.
TEST_F(DdeDocsTest, LogonAnswersOnlyThePasswordTheCallerGave) {
  EXPECT_EQ(GuiDdeRequest(std::string("LOGON /S ") + folder_fixture::kServer + " /U " +
                          folder_fixture::archive::kAdminUser + " /P " + folder_fixture::archive::kAdminPassword),
            std::string("0 ") + folder_fixture::archive::kAdminUser + "\t" + folder_fixture::archive::kAdminPassword);

  bool shown = false;
  ostrell::ui::ScriptedAnswers refusal;
  ostrell::test::ExpectModal modal([&](wxDialog* d) {
    auto* dialog = dynamic_cast<CLogonDlg*>(d);
    if (dialog == nullptr) return static_cast<int>(ostrell::ui::kIdCancel);
    shown = true;
    dialog->setText(gui_ids::kControlPassword, folder_fixture::archive::kAdminPassword);
    ostrell::test::pressButton(d, ostrell::ui::kIdOk);
    return d->GetReturnCode();
  });
  EXPECT_EQ(GuiDdeRequest(std::string("LOGON /S ") + folder_fixture::kServer + " /U " +
                          folder_fixture::archive::kAdminUser + " /P wrong"),
            std::string("0 ") + folder_fixture::archive::kAdminUser + "\t");
  EXPECT_TRUE(shown);
  EXPECT_NE(GuiLogon().session, nullptr);
}

}  // namespace

namespace {

// Every command of the service as a careless calling program sends it: each
// switch letter alone, with values at the edges of what a switch holds and
// with malformed switch text, first over the searched folder and then with a
// document open. Whatever the request, the answer is "<code> <data>" and the
// client stays whole (the sanitizers watch every byte); the commands that end
// what the others work on come last.
TEST_F(DdePrintTest, EveryCommandWithEachSwitchAtItsEdgesAnswersAndHarmsNothing) {
  // Paths the requests name are made beside the test, never elsewhere.
  const fs::path work = tmp_.path() / "work";
  fs::create_directories(work);
  const fs::path before = fs::current_path();
  fs::current_path(work);
  ostrell::ui::ScriptedAnswers boxes;
  ostrell::test::ExpectModal dialogs([](wxDialog*) { return static_cast<int>(ostrell::ui::kIdCancel); });

  const std::vector<std::string> commands = {
      "ACTIVATE_DOC", "ACTIVATE_FOLDER", "ANNOTATE_DOC", "ARRANGE_DOCS", "CLEAR_FIELDS", "COPY_DOC_PAGES",
      "DESELECT_DOC", "DISABLE_SWITCH", "ENABLE_SWITCH", "GET_DISPLAY_FIELDS", "GET_DOC_VALUES",
      "GET_FOLDER_FIELDS", "GET_FOLDERS", "GET_NUM_DOC_PAGES", "GET_NUM_DOCS_IN_LIST", "GET_PRINTERS",
      "GET_QUERY_FIELDS", "GET_SERVERS", "OPEN_DOC", "OPEN_FOLDER", "PRINT_DOC", "RESTORE_DEFAULTS",
      "RETRIEVE_DOC", "SEARCH_FOLDER", "SELECT_DOC", "SET_FIELD_DATA", "SET_FOCUS", "SET_HELP_PATH",
      "SET_USER_MSG_MODE", "SHOW_WINDOW", "STORE_DOC", "UPDATE_DOC", "CHANGE_PASSWORD", "LOGON",
      // Last: these end the document, the folder or the session the others use.
      "CLOSE_DOC", "CLOSE_ALL_DOCS", "DELETE_DOC", "CLOSE_FOLDER", "CLOSE_ALL_FOLDERS", "LOGOFF"};
  const std::vector<std::string> values = {"",
                                           "0",
                                           "1",
                                           "-1",
                                           "2147483648",
                                           "99999999999999999999",
                                           std::string(300, 'W'),
                                           std::string("\xc3(\xff\xfe", 4),
                                           "%s%n%x",
                                           "x",
                                           "1,,,",
                                           "//"};
  const std::vector<std::string> malformed = {"/", "/ /", "//", "/N", "/N 0 /N 1 /N 2", std::string(5000, '/'),
                                              " /N 0 " + std::string(70000, 'Z')};
  int requests = 0;
  const auto sweep = [&](const std::string& state) {
    for (const std::string& command : commands) {
      std::vector<std::string> items = {command};
      for (const std::string& m : malformed) items.push_back(command + " " + m);
      for (char letter = 'A'; letter <= 'Z'; ++letter)
        for (const std::string& v : values) items.push_back(command + " /" + letter + (v.empty() ? "" : " " + v));
      for (const std::string& item : items) {
        const std::string answer = GuiDdeRequest(item);
        ++requests;
        const size_t space = answer.find(' ');
        ASSERT_NE(space, std::string::npos) << state << ": " << item.substr(0, 60) << " answered " << answer;
        ASSERT_GT(space, 0u) << state << ": " << item.substr(0, 60);
        EXPECT_TRUE(std::all_of(answer.begin(), answer.begin() + static_cast<long>(space),
                                [](char c) { return c >= '0' && c <= '9'; }))
            << state << ": " << item.substr(0, 60) << " answered " << answer.substr(0, 60);
      }
      settle();
    }
  };
  sweep("folder searched");
  // Again with a document open, after logging on again and searching.
  ASSERT_EQ(GuiDdeRequest(std::string("LOGON /S ") + folder_fixture::kServer + " /U " +
                          folder_fixture::archive::kAdminUser + " /P " + folder_fixture::archive::kAdminPassword)
                .substr(0, 2),
            "0 ");
  ASSERT_EQ(GuiDdeRequest(std::string("OPEN_FOLDER /F ") + folder_fixture::kEveryKind).substr(0, 2), "0 ");
  ASSERT_EQ(GuiDdeRequest("SEARCH_FOLDER").substr(0, 2), "0 ");
  ASSERT_EQ(GuiDdeRequest("OPEN_DOC /N 0").substr(0, 2), "0 ");
  sweep("document open");
  EXPECT_GT(requests, 20000);
  fs::current_path(before);
}

}  // namespace
