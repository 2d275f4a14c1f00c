// View and Print of a folder window over a fixture archive with the test
// engine: the temporary files left in the data and resource folders, the
// messages of the refused rows, the segment tables, the shared files of
// several windows of one document, and Esc during a retrieval. A stand-in
// for the document template answers command 57600.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <wx/utils.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tav/cs/api/doc_file_route.h"
#include "tav/cs/api/qvrcs_doc.h"
#include "tav/cs/api/qvrcs_hits.h"
#include "tav/cs/api/qvrcs_search.h"
#include "tav/gui/engines/iface/doc_engine.h"
#include "tav/gui/engines/iface/gui_docview.h"
#include "tav/gui/view/data_file.h"
#include "tav/gui/frame/doc_frame.h"
#include "tav/gui/view/doc_retrieve.h"
#include "tav/gui/view/doc_view.h"
#include "tav/gui/env/prefs.h"
#include "tests/support/engine/test_engine.h"
#include "tests/tav/gui/folder_fixture.h"

namespace {

namespace archive = ostrell::test::archive;
namespace fs = std::filesystem;

constexpr const char* kFolder = "Retrieval";
constexpr size_t kBigSize = 8u << 20;

// Several megabytes where no two neighbouring blocks are alike, so that a
// piece written twice, dropped or out of its place shows.
std::string mixedData() {
  std::string d(5u * 1024 * 1024 + 777, '\0');
  for (size_t i = 0; i < d.size(); ++i) d[i] = static_cast<char>((i * 131 + i / 4099) & 0xFF);
  return d;
}

archive::AgFieldDef agField(const char* name, int len, uint16_t mask) {
  archive::AgFieldDef f;
  f.name = name;
  f.type = 'S';
  f.stringLen = len;
  f.mask = mask;
  return f;
}

archive::AgPermDef agPerm(int32_t id, int16_t docPerms) {
  archive::AgPermDef p;
  p.id = id;
  p.docPerms = docPerms;
  p.annPerms = 1;
  return p;
}

archive::AppDef app(int32_t aid, const char* name, char type, const char* options = "[@_FIXED_@]\n") {
  archive::AppDef a;
  a.aid = aid;
  a.name = a.alias = name;
  a.description = name;
  a.docType = type;
  a.optionText = options;
  return a;
}

archive::DocumentDef document(int32_t agid, int32_t aid, const char* object, const char* account, const char* appId,
                              std::string data) {
  archive::DocumentDef d;
  d.agid = agid;
  d.aid = aid;
  d.objectName = object;
  d.values = {account, appId};
  d.data = std::move(data);
  return d;
}

// Two groups of our own beside the standard ones: "Odd" (a type no viewer
// knows, an empty document, a large one, one of the user's own program)
// and "Hidden", whose documents nobody may view.
archive::ArchiveModel model() {
  archive::ArchiveModel m = folder_fixture::model();
  archive::AppGroupDef odd;
  odd.agid = 5104;
  odd.name = odd.description = "Odd";
  odd.agidName = "AAD";
  odd.sid = 100;
  odd.fields = {agField("ACCOUNT", 12, 0x1), agField("APPID", 8, 0x08)};
  odd.apps = {app(6101, "ODDNONE", 'X'), app(6102, "ODDLINE", 'L'), app(6103, "ODDUSER", 'U', "[@_FIXED_@]\nEXTENSION=csv\n"),
              app(6105, "ODDAFP", 'A')};
  odd.perms = {agPerm(0, 0x77), agPerm(1, 0x77)};
  archive::AppGroupDef hidden = odd;
  hidden.agid = 5105;
  hidden.name = hidden.description = "Hidden";
  hidden.agidName = "AAE";
  hidden.apps = {app(6104, "HIDLINE", 'L')};
  hidden.perms = {agPerm(0, 0x10), agPerm(1, 0x10)};
  m.appGroups.push_back(odd);
  m.appGroups.push_back(hidden);

  archive::FolderDef f;
  f.fid = 7201;
  f.name = kFolder;
  f.description = "Documents of every kind";
  f.agids = {5104, 5105};
  archive::FolderFieldDef account = folder_fixture::field("Account", 'S', 'B', {0, -1}, {0, -1}, 1, 1 | 256);
  f.fields = {account};
  f.apps = {{5104, {6101, 6102, 6103, 6105}}, {5105, {6104}}};
  f.perms = {{0, 1, -1}, {1, 0xEF, -1}};
  m.folders.push_back(f);

  std::string page = "1FIRST PAGE\n\f1SECOND PAGE\n";
  m.documents.push_back(document(5104, 6101, "1FAA", "R-NONE", "ODDNONE", "data of no kind\n"));
  // Alone in its object: a stored length of 0 reads to the object's end.
  m.documents.push_back(document(5104, 6102, "5FAA", "R-EMPTY", "ODDLINE", ""));
  m.documents.push_back(document(5104, 6102, "1FAA", "R-LINE", "ODDLINE", page));
  m.documents.push_back(document(5104, 6103, "1FAA", "R-USER", "ODDUSER", "a,b\n1,2\n"));
  m.documents.push_back(document(5104, 6102, "2FAA", "R-BIG", "ODDLINE", std::string(kBigSize, 'x')));
  m.documents.push_back(document(5104, 6102, "1FAA", "R-BIGZ", "ODDLINE", page));
  m.documents.push_back(document(5104, 6102, "6FAA", "R-MIX", "ODDLINE", mixedData()));
  m.documents.push_back(document(5104, 6105, "4FAA", "R-AFP", "ODDAFP", std::string("\x5a\x00\x10\xd3\xa8\xa8", 6)));
  m.documents.back().locator.rid = 1;
  m.resources.push_back({5104, 1, 1, 0, 'N'});
  // The resource group is stored as object "1" (a name ending in a digit).
  m.documents.push_back(document(5104, 6105, "1", "Z-RES", "ODDAFP", "RESOURCE GROUP"));
  m.documents.push_back(document(5105, 6104, "1FAA", "R-HIDDEN", "HIDLINE", "secret\n"));
  return m;
}

DocEngineTable* noEngine() { return nullptr; }

class DocRetrieveTest : public folder_fixture::FolderWindowFixture {
 protected:
  archive::ArchiveModel fixtureModel() const override { return model(); }

  void SetUp() override {
    FolderWindowFixture::SetUp();
    GuiClientGlobals& g = GuiGlobals();
    g.dataFolder = (tmp_ / "data").string() + "/";
    g.resourceFolder = (tmp_ / "res").string() + "/";
    g.printFolder = (tmp_ / "print").string() + "/";
    for (const std::string& f : {g.dataFolder, g.resourceFolder, g.printFolder}) fs::create_directories(f);
    g.dataFileCounter = g.resourceFileCounter = g.printFileCounter = g.overlayFileCounter = 0;
    g.tiff = 1;
    GuiViewMode() = GuiViewModes{};
    GuiRetrieval() = GuiRetrievalHooks{};
    GuiInstallDocRetrieval();
    GuiReleaseDocumentEngines();
    ostrell::test::TestEngine_Reset();
    ostrell::test::TestEngine_BindAll();
    // The document template's stand-in: the window is made when asked.
    frame_->Commands().add(kGuiCmdNewDocumentWindow, [this](int) {
      GuiDocView* record = GuiGlobals().pendingDocView;
      ++windowsMade_;
      if (record != nullptr && makeWindows_) record->created = 1;
    });
  }
  void TearDown() override {
    GuiRetrieval() = GuiRetrievalHooks{};
    GuiViewMode() = GuiViewModes{};
    FolderWindowFixture::TearDown();
    GuiReleaseDocumentEngines();
    ostrell::test::TestEngine_Reset();
  }

  // Opens the folder (once), searches it for the accounts that match and
  // selects every hit.
  CFolderDlg* search(const char* pattern) {
    if (window_ == nullptr) window_ = open(kFolder);
    if (window_ == nullptr) return nullptr;
    // The list lets go of the hits of the last search first.
    {
      std::lock_guard<std::mutex> lock(window_->HandOverMutex());
      window_->SetHandedOverCount(0);
    }
    window_->DocList()->HitsHandedOver(0);
    QvrFolder* folder = window_->Folder();
    // Account values are padded: a pattern ends in a wildcard.
    std::snprintf(value_, sizeof value_, "%s%s", pattern, std::strchr(pattern, '%') != nullptr ? "" : "%");
    QvrCriterion& account = folder->criteria[folder->queryOrder[0]];
    account.op = QVR_OP_LIKE;
    account.value1 = value_;
    int32_t errorAt[2] = {0, 0};
    QvrResult r = QvrCs_SearchFolder(GuiLogon().session, folder, 0, 0, nullptr, nullptr, nullptr, errorAt);
    EXPECT_LE(r.severity, static_cast<uint32_t>(QVR_SEV_NOTICE)) << pattern;
    account.value1 = nullptr;
    account.op = 0;
    const int count = QvrCs_GetHitCount(GuiLogon().session, folder);
    {
      std::lock_guard<std::mutex> lock(window_->HandOverMutex());
      window_->SetHandedOverCount(count);
    }
    window_->DocList()->HitsHandedOver(count);
    for (int row = 0; row < count; ++row) window_->DocList()->SelectRow(row, true);
    return window_;
  }

  // Views the hits of the pattern; answers the texts of the boxes shown.
  std::vector<std::string> view(const char* pattern) {
    ostrell::ui::ScriptedAnswers boxes;
    CFolderDlg* w = search(pattern);
    if (w == nullptr) return {"no window"};
    w->OnView();
    expectWaitsTakenDown();
    return boxes.texts();
  }
  // However a View ends, what its waits put up is down again: the status
  // texts, the cancelable wait and the busy cursor.
  static void expectWaitsTakenDown() {
    EXPECT_TRUE(GuiGlobals().statusStack.empty());
    EXPECT_EQ(GuiGlobals().cancelableWaits, 0);
    EXPECT_FALSE(wxIsBusy());
  }

  static std::string message(int id, const std::string& insert = {}) {
    if (insert.empty()) return GuiFormatText(id);
    return GuiFormatText(id, {GuiArgText(insert.c_str())});
  }
  std::string hitLine(int row = 0) {
    char line[kGuiHitLineSize] = {};
    QvrCs_FormatHitLine(GuiLogon().session, window_->Folder(), window_->DocList()->GetRowHit(row), line,
                        kGuiHitLineSize);
    return line;
  }
  // Names of the files in a temporary folder.
  static std::set<std::string> files(const std::string& folder) {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) out.insert(e.path().filename().string());
    return out;
  }
  static int openDocs() { return QvrCs_GetOpenDocCount(GuiLogon().session); }
  static std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  CFolderDlg* window_ = nullptr;
  char value_[64] = {};
  int windowsMade_ = 0;
  bool makeWindows_ = true;
};

TEST_F(DocRetrieveTest, TemporaryFilesAreNamedPerLetterAndMadeOnlyOnce) {
  char pid[16];
  std::snprintf(pid, sizeof pid, "%x", static_cast<unsigned>(::getpid()));
  EXPECT_EQ(GuiTempFileName('D', 0), std::string("D0-") + pid + ".Q32");
  EXPECT_EQ(GuiTempFileName('R', 12), std::string("R12-") + pid + ".Q32");
  GuiClientGlobals& g = GuiGlobals();
  // The viewer control names its files as it sweeps them.
  const std::string extension = g.tempExtension;
  g.tempExtension = ".OLE";
  EXPECT_EQ(GuiTempFileName('D', 3), std::string("D3-") + pid + ".OLE");
  g.tempExtension = extension;
  EXPECT_EQ(GuiNextTempFile('D'), g.dataFolder + GuiTempFileName('D', 0));
  EXPECT_EQ(GuiNextTempFile('D'), g.dataFolder + GuiTempFileName('D', 1));
  EXPECT_EQ(GuiNextTempFile('R'), g.resourceFolder + GuiTempFileName('R', 0));
  EXPECT_EQ(GuiNextTempFile('P'), g.printFolder + GuiTempFileName('P', 0));
  EXPECT_EQ(GuiNextTempFile('I'), g.dataFolder + GuiTempFileName('I', 0));

  const std::string path = GuiNextTempFile('D');
  FILE* f = GuiCreateTempFile(path);
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // A name that is taken is never written over, nor followed as a link.
  EXPECT_EQ(GuiCreateTempFile(path), nullptr);
  const std::string link = g.dataFolder + "link.Q32";
  fs::create_symlink(path, link);
  EXPECT_EQ(GuiCreateTempFile(link), nullptr);
}

TEST_F(DocRetrieveTest, SegmentTablesComeInBlocksOf16000) {
  struct Case {
    int32_t parts;
    int blocks;
    int last;
  };
  for (const Case& c : {Case{0, 1, 1}, Case{1, 1, 1}, Case{16000, 1, 16000}, Case{16001, 2, 1}, Case{40000, 3, 8000}}) {
    SCOPED_TRACE(c.parts);
    QvrOpenDoc doc{};
    doc.partCount = c.parts;
    GuiDocView record{};
    record.document = &doc;
    char path[kGuiDocPathSize] = "/nowhere/D0.Q32";
    record.dataPath = static_cast<char*>(std::calloc(kGuiDocPathSize, 1));
    std::memcpy(record.dataPath, path, sizeof path);
    ASSERT_TRUE(GuiInitSegmentTable(&record));
    EXPECT_EQ(record.blockCount, c.blocks);
    EXPECT_EQ(record.lastBlockSize, c.last);
    EXPECT_STREQ(GuiSegTableGet(record.segmentPaths, &record, 0), path);
    for (int b = 1; b < c.blocks; ++b) EXPECT_EQ(record.segmentPaths[b], nullptr);
    const int lastIndex = std::max(c.parts, 1) - 1;
    if (lastIndex > 0) {
      EXPECT_EQ(GuiSegTableGet(record.segmentPaths, &record, lastIndex), nullptr);
      EXPECT_NE(GuiSegTableSet(&record, record.segmentPaths, lastIndex, strdup("/nowhere/last")), nullptr);
      EXPECT_STREQ(GuiSegTableGet(record.segmentPaths, &record, lastIndex), "/nowhere/last");
    }
    EXPECT_EQ(GuiSegTableSet(&record, record.segmentPaths, lastIndex + 1, nullptr), nullptr);
    EXPECT_EQ(GuiSegTableGet(record.segmentPaths, &record, lastIndex + 1), nullptr);
    EXPECT_EQ(GuiSegTableGet(record.segmentPaths, &record, -1), nullptr);

    // Handles: closed through the engine only for a window that was made.
    ASSERT_TRUE(GuiInitSegmentDocTable(&record));
    static int closed;
    closed = 0;
    DocEngineTable engine{};
    engine.Close = [](GuiDocView*) { ++closed; };
    GuiSegTableSet(&record, record.segmentHandles, lastIndex, &doc);
    GuiSegTableSet(&record, record.segmentHandles, 0, &record);
    EXPECT_TRUE(GuiHasSegmentDoc(&record, lastIndex));
    record.created = 1;
    GuiCloseSegmentDocs(&record, &engine);
    EXPECT_EQ(closed, lastIndex == 0 ? 1 : 2);
    EXPECT_EQ(record.segmentHandles, nullptr);
    record.deleteFiles = 0;
    GuiReleaseDocView(&record, true);
    EXPECT_EQ(record.segmentPaths, nullptr);
    EXPECT_EQ(record.mutex, nullptr);
  }
}

TEST_F(DocRetrieveTest, RefusedRowsTellWhyAndLeaveNoFile) {
  struct Case {
    const char* account;
    int message;
    bool insertIsHitLine;
  };
  for (const Case& c : {Case{"R-HIDDEN", gui_ids::kTextHitMayNotBeUsed, true},
                        Case{"R-NONE", gui_ids::kTextCannotShowType, true},
                        Case{"R-EMPTY", gui_ids::kTextNoDocumentData, true},
                        Case{"R-USER", gui_ids::kTextCannotShowType, true}}) {
    SCOPED_TRACE(c.account);
    std::vector<std::string> texts = view(c.account);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0], message(c.message, hitLine()));
    EXPECT_EQ(openDocs(), 0);
    EXPECT_TRUE(files(GuiGlobals().dataFolder).empty());
    EXPECT_EQ(windowsMade_, 0);
  }
  // The number of the user-defined document's file is given again.
  EXPECT_EQ(GuiGlobals().dataFileCounter, 1);

  // No engine for the viewer letter: 10040, and nothing is left.
  GuiBindDocumentEngine(kViewerLine, &noEngine, nullptr);
  std::vector<std::string> texts = view("R-LINE");
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0], message(gui_ids::kTextDocumentWindowFailed));
  EXPECT_EQ(openDocs(), 0);
  EXPECT_TRUE(files(GuiGlobals().dataFolder).empty());

  // A window that the template could not make: 10040, the files go with the record.
  ostrell::test::TestEngine_BindAll();
  makeWindows_ = false;
  texts = view("R-LINE");
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0], message(gui_ids::kTextDocumentWindowFailed));
  EXPECT_EQ(openDocs(), 0);
  EXPECT_TRUE(files(GuiGlobals().dataFolder).empty());
}

TEST_F(DocRetrieveTest, ViewStreamsTheDocumentIntoItsDataFileUntilItCloses) {
  ASSERT_TRUE(view("R-LINE").empty());
  ASSERT_EQ(openDocs(), 1);
  EXPECT_EQ(windowsMade_, 1);
  QvrOpenDoc* doc = QvrCs_GetFirstOpenDoc(GuiLogon().session);
  GuiDocView* record = GuiDocViewOf(doc);
  ASSERT_NE(record, nullptr);
  const std::string path = GuiGlobals().dataFolder + GuiTempFileName('D', 0);
  EXPECT_EQ(std::string(record->dataPath), path);
  EXPECT_EQ(std::string(record->title), hitLine());
  EXPECT_EQ(read(path), "1FIRST PAGE\n\f1SECOND PAGE\n");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(record->deleteFiles, 1);
  EXPECT_EQ(record->appGroupId, 5104);
  EXPECT_EQ(record->appId, 6102);
  EXPECT_EQ(GuiGlobals().pendingDocView, nullptr);
  QvrCs_CloseDoc(doc);
  EXPECT_FALSE(fs::exists(path));
}

// The main frame's own template instead of the stand-in: View makes a tab
// whose view opens the data file through the engine; closing the document
// takes the tab down and deletes the file.
TEST_F(DocRetrieveTest, ViewOpensATabOverTheDataFileAndClosingItDeletesTheFile) {
  frame_->Commands().add(kGuiCmdNewDocumentWindow, [](int) { GuiNewDocWindow(); });
  ASSERT_TRUE(view("R-LINE").empty());
  ASSERT_EQ(openDocs(), 1);
  QvrOpenDoc* doc = QvrCs_GetFirstOpenDoc(GuiLogon().session);
  GuiDocView* record = GuiDocViewOf(doc);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->created, 1);
  settle();
  CQvrView* v = GuiViewOf(record);
  ASSERT_NE(v, nullptr);
  EXPECT_TRUE(v->IsDocOpen());
  EXPECT_EQ(ostrell::test::TestEngine_Calls(DocEngineSlot::Open), 1);
  const std::string path = record->dataPath;
  EXPECT_TRUE(fs::exists(path));
  QvrCs_CloseDoc(doc);
  settle();
  EXPECT_TRUE(GuiLiveViews().empty());
  EXPECT_EQ(openDocs(), 0);
  EXPECT_FALSE(fs::exists(path));
}

// A client folder deep among the user's folders: the document's data file
// is named whole, and the view opens the file that was written.
TEST_F(DocRetrieveTest, ADataFileUnderADeepFolderIsOpenedUnderItsWholeName) {
  GuiClientGlobals& g = GuiGlobals();
  g.dataFolder = (tmp_ / ("J\xC3\xBCrgen " + std::string(240, 'd'))).string() + "/";
  fs::create_directories(g.dataFolder);
  frame_->Commands().add(kGuiCmdNewDocumentWindow, [](int) { GuiNewDocWindow(); });
  ASSERT_TRUE(view("R-LINE").empty());
  QvrOpenDoc* doc = QvrCs_GetFirstOpenDoc(GuiLogon().session);
  GuiDocView* record = GuiDocViewOf(doc);
  ASSERT_NE(record, nullptr);
  settle();
  EXPECT_EQ(std::string(record->dataPath), g.dataFolder + GuiTempFileName('D', 0));
  EXPECT_TRUE(fs::exists(record->dataPath));
  CQvrView* v = GuiViewOf(record);
  ASSERT_NE(v, nullptr);
  EXPECT_TRUE(v->IsDocOpen());
  QvrCs_CloseDoc(doc);
  settle();
  EXPECT_TRUE(files(g.dataFolder).empty());
}

TEST_F(DocRetrieveTest, AnOpenDocumentComesToTheFrontOrSharesItsFiles) {
  // MULTIVIEW 0: the second View retrieves nothing.
  ASSERT_TRUE(view("R-LINE").empty());
  GuiDocView* activated = nullptr;
  GuiRetrieval().activateWindow = [&](GuiDocView* r) { activated = r; };
  ASSERT_TRUE(view("R-LINE").empty());
  EXPECT_EQ(openDocs(), 1);
  EXPECT_EQ(windowsMade_, 1);
  EXPECT_EQ(GuiGlobals().dataFileCounter, 1);
  EXPECT_EQ(activated, GuiDocViewOf(QvrCs_GetFirstOpenDoc(GuiLogon().session)));

  // MULTIVIEW 1: a second window shares the first one's files.
  GuiApp().prefs.multiView = 1;
  ASSERT_TRUE(view("R-LINE").empty());
  ASSERT_EQ(openDocs(), 2);
  EXPECT_EQ(GuiGlobals().dataFileCounter, 1);
  QvrOpenDoc* first = QvrCs_GetFirstOpenDoc(GuiLogon().session);
  QvrOpenDoc* second = QvrCs_GetNextOpenDoc(first);
  GuiDocView* a = GuiDocViewOf(first);
  GuiDocView* b = GuiDocViewOf(second);
  ASSERT_TRUE(a != nullptr && b != nullptr);
  EXPECT_EQ(a->segmentPaths, b->segmentPaths);
  EXPECT_EQ(a->mutex, b->mutex);
  EXPECT_EQ(a->itemList, b->itemList);
  EXPECT_STREQ(a->dataPath, b->dataPath);
  const std::string path = a->dataPath;
  QvrCs_CloseDoc(first);
  EXPECT_TRUE(fs::exists(path));
  QvrCs_CloseDoc(second);
  EXPECT_FALSE(fs::exists(path));
}

TEST_F(DocRetrieveTest, ReplaceModeClosesTheDocumentItReplaces) {
  ASSERT_TRUE(view("R-LINE").empty());
  QvrOpenDoc* replaced = QvrCs_GetFirstOpenDoc(GuiLogon().session);
  const std::string path = GuiDocViewOf(replaced)->dataPath;
  GuiRetrieval().currentDocView = [replaced] { return GuiDocViewOf(replaced); };
  GuiViewMode().replace = true;
  ASSERT_TRUE(view("R-BIGZ").empty());
  ASSERT_EQ(openDocs(), 1);
  QvrOpenDoc* now = QvrCs_GetFirstOpenDoc(GuiLogon().session);
  EXPECT_STREQ(QvrCs_GetDocHit(now) != nullptr ? GuiDocViewOf(now)->title : "", hitLine().c_str());
  EXPECT_FALSE(fs::exists(path));
  EXPECT_EQ(files(GuiGlobals().dataFolder).size(), 1u);
}

// Far larger than what the callback writes itself: the rest is copied from
// the archive's object file in the kernel (a few large ranges), or without
// that route goes through the file's writing thread; either way every byte
// lands in its place.
TEST_F(DocRetrieveTest, ALargeDocumentArrivesInItsDataFileByteForByte) {
  int number = 0;
  for (const bool route : {true, false}) {
    SCOPED_TRACE(route ? "copied in the kernel" : "written from the pieces");
    if (!route) QvrCs_SetDocFileRoute(&GuiDocDataCallback, nullptr);
    int pieces = 0;
    GuiRetrieval().dataObserver = [&](uint32_t) { ++pieces; };
    ASSERT_TRUE(view("R-MIX").empty());
    ASSERT_EQ(openDocs(), 1);
    QvrOpenDoc* doc = QvrCs_GetFirstOpenDoc(GuiLogon().session);
    const std::string path = GuiGlobals().dataFolder + GuiTempFileName('D', number++);
    EXPECT_EQ(std::string(GuiDocViewOf(doc)->dataPath), path);
    const std::string written = read(path);
    const std::string expected = mixedData();
    EXPECT_EQ(written.size(), expected.size());
    EXPECT_TRUE(written == expected);
    // One piece, then 1 MB ranges; else output buffers of 131,068 bytes.
    if (route) {
      EXPECT_EQ(pieces, 6);
    } else {
      EXPECT_EQ(pieces, static_cast<int>((expected.size() - 32767 + 131067) / 131068) + 1);
    }
    QvrCs_CloseDoc(doc);
  }
}

// The file stops taking data (the process's file-size limit): part way,
// well after the writing thread took over, or at once for a small document
// whose retrieval is over before the window has shown its wait. The View
// says the file was not written, deletes it and opens nothing.
TEST_F(DocRetrieveTest, ADataFileThatStopsTakingDataIsReportedAndDeleted) {
  struct Case {
    const char* account;
    rlim_t limit;
  };
  int number = 0;
  for (const Case& c : {Case{"R-MIX", 3u << 20}, Case{"R-LINE", 0}}) {
    SCOPED_TRACE(c.account);
    CFolderDlg* w = search(c.account);
    ASSERT_NE(w, nullptr);
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit limited = old;
    limited.rlim_cur = c.limit;
    void (*oldHandler)(int) = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    std::vector<std::string> texts;
    {
      ostrell::ui::ScriptedAnswers boxes;
      w->OnView();
      texts = boxes.texts();
    }
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    const std::string path = GuiGlobals().dataFolder + GuiTempFileName('D', number++);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0], message(gui_ids::kTextTempFileNotWritten, path));
    EXPECT_EQ(openDocs(), 0);
    EXPECT_EQ(windowsMade_, 0);
    EXPECT_TRUE(files(GuiGlobals().dataFolder).empty());
    expectWaitsTakenDown();
  }
}

TEST_F(DocRetrieveTest, EscDeletesThePartialFileAndStopsTheLoop) {
  std::atomic<bool> pressed{false};
  GuiRetrieval().dataObserver = [&](uint32_t) {
    if (pressed.exchange(true)) return;
    // As a user would: Esc reaches the main frame while the GUI thread waits.
    auto* key = new wxKeyEvent(wxEVT_KEY_DOWN);
    key->m_keyCode = WXK_ESCAPE;
    wxQueueEvent(frame_, key);
    for (int i = 0; i < 500 && !GuiGlobals().cancel; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  };
  // R-BIG comes first in the list, R-BIGZ would be next.
  std::vector<std::string> texts = view("R-BIG%");
  EXPECT_TRUE(pressed);
  EXPECT_TRUE(GuiGlobals().cancel);
  EXPECT_TRUE(texts.empty());
  EXPECT_EQ(openDocs(), 0);
  EXPECT_EQ(windowsMade_, 0);
  EXPECT_TRUE(files(GuiGlobals().dataFolder).empty());
}

// A cancel while pieces are still on their way to the disk, or while the
// kernel copies ranges into the file: the retrieval stops at the piece or
// range that saw it and no data file stays behind.
TEST_F(DocRetrieveTest, ACancelPartWayThroughLeavesNoDataFile) {
  struct Case {
    bool route;
    int cancelAt;
  };
  for (const Case c : {Case{true, 3}, Case{false, 12}}) {
    SCOPED_TRACE(c.route ? "copied in the kernel" : "written from the pieces");
    QvrCs_SetDocFileRoute(&GuiDocDataCallback, c.route ? &GuiDocRangeCallback : nullptr);
    GuiGlobals().cancel = false;
    windowsMade_ = 0;
    int pieces = 0;
    GuiRetrieval().dataObserver = [&](uint32_t) {
      if (++pieces != c.cancelAt) return;
      // Esc, handled on the GUI thread as a user's would be; the piece waits
      // for it.
      auto* key = new wxKeyEvent(wxEVT_KEY_DOWN);
      key->m_keyCode = WXK_ESCAPE;
      wxQueueEvent(frame_, key);
      for (int i = 0; i < 500 && !GuiGlobals().cancel; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    };
    std::vector<std::string> texts = view("R-MIX");
    EXPECT_EQ(pieces, c.cancelAt);
    EXPECT_TRUE(texts.empty());
    EXPECT_EQ(openDocs(), 0);
    EXPECT_EQ(windowsMade_, 0);
    EXPECT_TRUE(files(GuiGlobals().dataFolder).empty());
  }
}

TEST_F(DocRetrieveTest, ResourcesGoToAnRFileThatTheirHookDeletes) {
  std::vector<std::string> texts = view("R-AFP");
  ASSERT_TRUE(texts.empty()) << texts[0];
  QvrOpenDoc* doc = QvrCs_GetFirstOpenDoc(GuiLogon().session);
  ASSERT_NE(doc, nullptr);
  ASSERT_NE(doc->resourceGroup, nullptr);
  const std::string path = GuiGlobals().resourceFolder + GuiTempFileName('R', 0);
  ASSERT_NE(doc->resourceGroup->programData, nullptr);
  EXPECT_EQ(std::string(*static_cast<char**>(doc->resourceGroup->programData)), path);
  EXPECT_EQ(read(path), "RESOURCE GROUP");
  GuiDeleteDocFile(doc->resourceGroup);
  EXPECT_FALSE(fs::exists(path));
  EXPECT_EQ(doc->resourceGroup->programData, nullptr);
}

TEST_F(DocRetrieveTest, PrintCountsThePrintableHits) {
  int dialogs = 0;
  GuiRetrieval().printDialog = [&](CFolderDlg*) {
    ++dialogs;
    EXPECT_TRUE(GuiViewMode().printHits);
  };
  {
    ostrell::ui::ScriptedAnswers boxes;
    search("R-LINE");
    window_->OnPrint();
    EXPECT_TRUE(boxes.texts().empty());
  }
  EXPECT_EQ(dialogs, 1);
  EXPECT_FALSE(GuiViewMode().printHits);
  // Nothing printable: each row says why (the hidden one may still be printed
  // but is of a viewable type, so it counts; the others cannot).
  for (const char* account : {"R-NONE", "R-USER"}) {
    SCOPED_TRACE(account);
    ostrell::ui::ScriptedAnswers boxes;
    search(account);
    window_->OnPrint();
    ASSERT_EQ(boxes.texts().size(), 1u);
    EXPECT_EQ(boxes.texts()[0], message(gui_ids::kTextCannotShowType, hitLine()));
  }
  EXPECT_EQ(dialogs, 1);
  {
    ostrell::ui::ScriptedAnswers boxes;
    search("R-HIDDEN");
    window_->OnPrint();
  }
  EXPECT_EQ(dialogs, 2);
}

// A list of 20001 selected rows: the limit of View and Print.
archive::ArchiveModel manyModel() {
  archive::ArchiveModel m = model();
  for (int i = 0; i < 20001; ++i) {
    char account[16];
    std::snprintf(account, sizeof account, "M-%05d", i);
    m.documents.push_back(document(5104, 6102, "3FAA", account, "ODDLINE", "x"));
  }
  return m;
}

class DocRetrieveManyTest : public DocRetrieveTest {
 protected:
  archive::ArchiveModel fixtureModel() const override { return manyModel(); }
};

TEST_F(DocRetrieveManyTest, MoreThan20000RowsOpenNothing) {
  std::vector<std::string> texts = view("M-%");
  ASSERT_EQ(window_->DocList()->GetSelectedCount(), 20001);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0], GuiFormatText(gui_ids::kTextTooManySelected, {GuiArgValue(20000)}));
  EXPECT_EQ(openDocs(), 0);
  EXPECT_EQ(windowsMade_, 0);
  EXPECT_TRUE(files(GuiGlobals().dataFolder).empty());
  // Print stops the same way.
  ostrell::ui::ScriptedAnswers boxes;
  window_->OnPrint();
  ASSERT_EQ(boxes.texts().size(), 1u);
  EXPECT_EQ(boxes.texts()[0], GuiFormatText(gui_ids::kTextTooManySelected, {GuiArgValue(20000)}));
}

TEST_F(DocRetrieveManyTest, TheAuditButtonsTakeAtMost20000RowsAndNeedOne) {
  ASSERT_FALSE(view("M-%").empty());
  CDocList* list = window_->DocList();
  ASSERT_EQ(list->GetSelectedCount(), 20001);
  const std::string before = list->GetCellText(0, 0);
  for (bool fail : {false, true}) {
    ostrell::ui::ScriptedAnswers boxes;
    window_->AuditSelected(fail);
    ASSERT_EQ(boxes.texts().size(), 1u);
    EXPECT_EQ(boxes.texts()[0], GuiFormatText(gui_ids::kTextTooManySelected, {GuiArgValue(20000)}));
  }
  EXPECT_EQ(list->GetCellText(0, 0), before) << "nothing was updated";
  EXPECT_EQ(list->GetSelectedCount(), 20001);

  for (int row = 0; row < list->GetRowCount(); ++row) list->SetRowSelection(row, CDocList::kClear, CDocList::kWholeRow);
  ASSERT_EQ(list->GetSelectedCount(), 0);
  ostrell::ui::ScriptedAnswers boxes;
  window_->AuditSelected(false);
  ASSERT_EQ(boxes.texts().size(), 1u);
  EXPECT_EQ(boxes.texts()[0], GuiFormatText(gui_ids::kTextNothingSelected));
}

}  // namespace

namespace {

// The data file on its own: whatever the sizes of the pieces, every byte
// lands once and in its place, below one block (no thread), at its edge
// and over several blocks.
TEST(GuiDataFileTest, EveryByteArrivesInOrderWhateverThePieces) {
  const fs::path folder = fs::temp_directory_path() / ("datafile-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  constexpr size_t kBlock = GuiDataFile::kBlock;
  std::string source(6 * kBlock + 123, '\0');
  for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<char>((i * 131 + i / 4099) & 0xFF);
  const size_t sizes[] = {0, 1, kBlock - 1, kBlock, kBlock + 1, source.size()};
  const size_t pieces[] = {4093, 131072, kBlock + 7};
  int n = 0;
  for (const size_t size : sizes) {
    for (const size_t piece : pieces) {
      const std::string path = (folder / ("D" + std::to_string(n++))).string();
      std::unique_ptr<GuiDataFile> file = GuiCreateDataFile(path);
      ASSERT_NE(file, nullptr);
      bool wrote = true;
      for (size_t at = 0; at < size; at += piece) wrote = file->write(source.data() + at, std::min(piece, size - at)) && wrote;
      EXPECT_TRUE(wrote);
      EXPECT_TRUE(file->close());
      EXPECT_TRUE(file->close()) << "a second close answers the first";
      std::ifstream in(path, std::ios::binary);
      const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      EXPECT_EQ(written.size(), size) << size << " in pieces of " << piece;
      EXPECT_TRUE(written == source.substr(0, size)) << size << " in pieces of " << piece;
    }
  }
  // The name is never taken over.
  EXPECT_EQ(GuiCreateDataFile((folder / "D0").string()), nullptr);
  fs::remove_all(folder);
}

// Bytes copied from another file in the kernel land after every byte
// written before them and before every byte written after, however the
// copy ends: whole, refused at once (two file systems, no such copy),
// refused or stopped short part way, or interrupted. Once it stopped the
// file offers it no more, and the caller's own writes fill the rest.
TEST(GuiDataFileTest, KernelCopiesKeepTheirPlaceAndFallBackWithoutLosingAByte) {
  const fs::path folder = fs::temp_directory_path() / ("datafile-copy-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  constexpr size_t kBlock = GuiDataFile::kBlock;
  std::string source(3 * kBlock + 4567, '\0');
  for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<char>((i * 7 + i / 1021) & 0xFF);
  const fs::path sourcePath = folder / "object";
  {
    std::ofstream out(sourcePath, std::ios::binary);
    out.write(source.data(), static_cast<std::streamsize>(source.size()));
  }
  const int fd = ::open(sourcePath.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);

  // Stand-ins for copy_file_range; a call count says when they stop.
  static int calls;
  static int failAt;
  static int failWith;
  struct Case {
    const char* name;
    GuiDataFile::KernelCopy copy;
    int failAt;
    int failWith;
    bool stops;
  };
  // Copies at most 100,000 bytes a call, and from call failAt on answers
  // failWith (0: the source ended) without copying.
  auto stopping = [](int from, off_t* offset, int to, size_t length) -> ssize_t {
    if (++calls >= failAt) {
      if (failWith == 0) return 0;
      errno = failWith;
      return -1;
    }
    return ::copy_file_range(from, offset, to, nullptr, std::min<size_t>(length, 100000), 0);
  };
  // Interrupted now and then, never stopped.
  auto interrupted = [](int from, off_t* offset, int to, size_t length) -> ssize_t {
    if (++calls % 3 == 1) {
      errno = EINTR;
      return -1;
    }
    return ::copy_file_range(from, offset, to, nullptr, std::min<size_t>(length, 100000), 0);
  };
  const Case cases[] = {
      {"whole, the file's own copy", nullptr, 0, 0, false},
      {"two file systems", stopping, 1, EXDEV, true},
      {"no such copy", stopping, 1, ENOSYS, true},
      {"refused part way", stopping, 4, EINVAL, true},
      {"not supported part way", stopping, 4, EOPNOTSUPP, true},
      {"short: the source ended", stopping, 3, 0, true},
      {"a disk fault part way", stopping, 5, EIO, true},
      {"interrupted", interrupted, 0, 0, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    calls = 0;
    failAt = c.failAt;
    failWith = c.failWith;
    const std::string path = (folder / ("D" + std::to_string(n++))).string();
    std::unique_ptr<GuiDataFile> file = GuiCreateDataFile(path);
    ASSERT_NE(file, nullptr);
    if (c.copy != nullptr) file->setKernelCopy(c.copy);
    // Bytes in blocks (past the first block, so the thread holds some),
    // then ranges by the kernel, each remainder written by the caller, then
    // bytes again.
    const size_t head = kBlock + 1000;
    const size_t tail = source.size() - 3000;
    EXPECT_TRUE(file->write(source.data(), head));
    bool stopped = false;
    size_t at = head;
    while (at < tail) {
      const size_t range = std::min<size_t>(tail - at, 300000);
      const uint64_t taken = file->copyFrom(fd, at, range);
      EXPECT_LE(taken, range);
      if (taken < range) {
        stopped = true;
        EXPECT_TRUE(file->write(source.data() + at + taken, range - taken));
      }
      at += range;
    }
    EXPECT_EQ(stopped, c.stops);
    if (stopped) {
      EXPECT_EQ(file->copyFrom(fd, 0, 10), 0u) << "a stopped copy is offered no more";
    }
    EXPECT_TRUE(file->write(source.data() + tail, source.size() - tail));
    EXPECT_TRUE(file->close());
    std::ifstream in(path, std::ios::binary);
    const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(written.size(), source.size());
    EXPECT_TRUE(written == source);
    EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 0) << "the object's file position stays";
  }
  // A file that takes nothing: the copy stops, and the caller's write of
  // the same bytes fails the file.
  FILE* full = std::fopen("/dev/full", "wb");
  ASSERT_NE(full, nullptr);
  GuiDataFile onFull(full);
  const uint64_t taken = onFull.copyFrom(fd, 0, 200000);
  EXPECT_LT(taken, 200000u);
  EXPECT_FALSE(onFull.write(source.data() + taken, 200000 - taken) && onFull.close());
  EXPECT_FALSE(onFull.close());
  ::close(fd);
  fs::remove_all(folder);
}

// A device that takes nothing: a small file fails at its close, a large one
// already at a write (the retrieval then stops), and both closes say so.
TEST(GuiDataFileTest, AFileThatTakesNothingFailsItsWritesAndItsClose) {
  for (const size_t size : {size_t{10}, 6 * GuiDataFile::kBlock}) {
    FILE* full = std::fopen("/dev/full", "wb");
    ASSERT_NE(full, nullptr);
    GuiDataFile file(full);
    const std::string bytes(65536, 'x');
    bool refused = false;
    for (size_t at = 0; at < size && !refused; at += bytes.size()) {
      refused = !file.write(bytes.data(), std::min(bytes.size(), size - at));
    }
    if (size > GuiDataFile::kBlocks * GuiDataFile::kBlock) {
      EXPECT_TRUE(refused) << size;
    }
    EXPECT_FALSE(file.close()) << size;
    EXPECT_FALSE(file.write("y", 1)) << size;
  }
}

}  // namespace
