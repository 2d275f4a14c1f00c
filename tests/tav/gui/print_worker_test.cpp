// The print worker over a fixture local archive: jobs made from hits are
// retrieved by the worker's own session and printed through the line-data
// engine to a stand-in printer, whose PDF is read back; logons are counted
// through the worker's logon hook; a small engine of the test's own shows
// which part of a large document each printed page came from.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/gdi/device_context.h"
#include "platform/os/process.h"
#include "platform/print/printer_document.h"
#include "tav/cs/api/qvrcs_doc.h"
#include "tav/cs/api/qvrcs_hits.h"
#include "tav/cs/api/qvrcs_search.h"
#include "tav/gui/engines/iface/doc_engine.h"
#include "tav/gui/engines/line/line_engine.h"
#include "tav/gui/view/doc_retrieve.h"
#include "tav/gui/print/print_queue.h"
#include "tav/gui/print/print_worker.h"
#include "tests/platform/print/fake_destinations.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/temp_dir.h"
#include "tests/tav/gui/folder_fixture.h"

namespace {

namespace archive = ostrell::test::archive;
namespace fs = std::filesystem;
namespace print = ostrell::print;
namespace gdi = ostrell::gdi;
using ostrell::test::FakeDestinations;

constexpr const char* kFolder = "Printing";
// Records end at the byte 0A, and ANSI carriage control takes the first character of each one;
// pages() writes its data to match.
constexpr const char* kLineOptions =
    "[@_FIXED_@]\nCC=ANSI\nCDPG=1252\nRECFM=D\nRECDELIM=0A\nPWIDTH=8.5\nPLENGTH=11\n";

std::string pages(const char* account, int count) {
  std::string data;
  // A '1' in front starts a new page and a blank goes on to the next line, so each round gives one
  // page of two records. pages("P-ONE", 3) is six records on three pages, 72 bytes in all.
  for (int p = 1; p <= count; ++p) data += std::string("1") + account + " PAGE " + std::to_string(p) + "\n LINE TWO\n";
  return data;
}

// Adds to the folder fixture's archive one application group, one line-data application and one
// folder over them. The numbers tie the parts together: 5104 and 6102 must be the same in the
// group, the folder and each document, and the single entry in a document's values fills the
// group's one field, ACCOUNT.
archive::ArchiveModel model() {
  archive::ArchiveModel m = folder_fixture::model();
  archive::AppGroupDef group;
  group.agid = 5104;
  group.name = group.description = "Prints";
  group.agidName = "AAD";
  group.sid = 100;
  archive::AgFieldDef account;
  account.name = "ACCOUNT";
  account.type = 'S';
  account.stringLen = 12;
  account.mask = 0x1;
  group.fields = {account};
  archive::AppDef line;
  line.aid = 6102;
  line.name = line.alias = line.description = "PRTLINE";
  line.docType = 'L';
  line.optionText = kLineOptions;
  group.apps = {line};
  archive::AgPermDef perm;
  perm.docPerms = 0x77;
  perm.annPerms = 1;
  perm.id = 0;
  archive::AgPermDef perm1 = perm;
  perm1.id = 1;
  group.perms = {perm, perm1};
  m.appGroups.push_back(group);

  archive::FolderDef f;
  f.fid = 7201;
  f.name = kFolder;
  f.description = "Documents to print";
  f.agids = {5104};
  f.fields = {folder_fixture::field("Account", 'S', 'B', {0, -1}, {0, -1}, 1, 1 | 256)};
  f.fields[0].maps.resize(1);
  f.apps = {{5104, {6102}}};
  f.perms = {{0, 1, -1}, {1, 0xEF, -1}};
  m.folders.push_back(f);

  auto doc = [](const char* object, const char* account, std::string data) {
    archive::DocumentDef d;
    d.agid = 5104;
    d.aid = 6102;
    d.objectName = object;
    d.values = {account};
    d.data = std::move(data);
    return d;
  };
  // The tests count on these lengths: 3, 2 and 30 pages. No account name begins with another's
  // whole name, which hit() needs to find exactly one document.
  m.documents.push_back(doc("1FAA", "P-ONE", pages("P-ONE", 3)));
  m.documents.push_back(doc("1FAA", "P-TWO", pages("P-TWO", 2)));
  m.documents.push_back(doc("1FAA", "P-LONG", pages("P-LONG", 30)));
  // Alone in its object: a stored length of 0 reads to the object's end.
  m.documents.push_back(doc("5FAA", "P-EMPTY", ""));
  return m;
}

// ---- A small engine for documents of several parts ('T')

struct MiniDoc {
  std::string path;
};
// A static inside a function, so that the engine's callbacks, which capture nothing, can reach it
// as well as the tests. It lives on from test to test: clear it before a job and read it after
// drained().
std::vector<std::string>& miniPrinted() {
  static std::vector<std::string> printed;
  return printed;
}
int gMiniOpens = 0;
int gMiniReleases = 0;
// While set, a page waits in PrintPage (a printer that does not answer).
std::atomic<bool> gMiniBlock{false};
// Set when a page enters PrintPage and not cleared by the engine, so a test that waits for it has
// to set it to false first.
std::atomic<bool> gMiniInside{false};

// The table is built once, at the first call. Its callbacks keep what belongs to a view in
// engineHandle and what the tests look at in the globals above.
DocEngineTable* miniEngine() {
  static DocEngineTable t = [] {
    DocEngineTable e{};
    e.Open = [](GuiDocView* d, int32_t, int32_t) -> const DocEngineFeatures* {
      static DocEngineFeatures features{};
      // The path is copied at opening, so each opened part keeps the name of its own file, and
      // PrintPage can show which part a page was printed from.
      d->engineHandle = new MiniDoc{d->dataPath};
      ++gMiniOpens;
      return &features;
    };
    e.Close = [](GuiDocView* d) {
      delete static_cast<MiniDoc*>(d->engineHandle);
      d->engineHandle = nullptr;
    };
    // The same answer for each part, even for a last part with fewer pages; the shorter count has
    // to come from the document's pagesInLastPart.
    e.GetPageCount = [](GuiDocView*) -> int32_t { return 2; };
    e.SetZoom = Engine_DoNothing;
    e.SetBackgroundColor = Engine_DoNothing;
    e.SetTextFidelity = Engine_DoNothing;
    e.SetCopyGroup = Engine_DoNothing;
    e.ReleasePortHandle = [](GuiDocView*) { ++gMiniReleases; };
    e.IsLandscape = Engine_ReturnZero;
    // Each page from first to last is drawn between a start call and an end call of the page hook,
    // and a hook that refuses ends the range with 0. The line is recorded before the end call, so
    // a page refused at its end is still in miniPrinted().
    e.PrintPage = [](GuiDocView* d, gdi::DeviceContext* dc, PrintRequest*, char, const PrintPageRange* r, double,
                     double, double, double) -> int32_t {
      // Set before the wait below, so a test that holds pages with gMiniBlock knows from this flag
      // that the worker has reached the page.
      gMiniInside = true;
      while (gMiniBlock) std::this_thread::sleep_for(std::chrono::milliseconds(2));
      auto* m = static_cast<MiniDoc*>(d->engineHandle);
      for (int32_t page = r->first; page <= r->last; ++page) {
        const std::string line = fs::path(m->path).filename().string() + " page " + std::to_string(page);
        if (!GuiPrintAfpPageHook(dc, true, nullptr)) return 0;
        dc->textOut({100, 100}, line);
        miniPrinted().push_back(line);
        if (!GuiPrintAfpPageHook(dc, false, nullptr)) return 0;
      }
      return 1;
    };
    return e;
  }();
  return &t;
}

// The buffer has the full kGuiDocPathSize whatever the length of the text, and a longer text is
// cut to fit. The tests give it to a job's docView.dataPath and do not free it themselves.
char* mallocText(const std::string& text) {
  char* out = static_cast<char*>(std::calloc(kGuiDocPathSize, 1));
  std::snprintf(out, kGuiDocPathSize, "%s", text.c_str());
  return out;
}

// ---- The fixture

class PrintWorkerTest : public folder_fixture::FolderWindowFixture {
 protected:
  archive::ArchiveModel fixtureModel() const override { return model(); }

  // The order matters: the base class makes the frame and the archive, then come folders, engines,
  // printers and hooks, and the worker starts last, because from then on it may use any of them.
  void SetUp() override {
    FolderWindowFixture::SetUp();
    GuiClientGlobals& g = GuiGlobals();
    g.dataFolder = (tmp_ / "data").string() + "/";
    g.resourceFolder = (tmp_ / "res").string() + "/";
    g.printFolder = (tmp_ / "print").string() + "/";
    for (const std::string& f : {g.dataFolder, g.resourceFolder, g.printFolder}) fs::create_directories(f);
    g.mainFrame = frame_;
    GuiInstallDocRetrieval();
    GuiReleaseDocumentEngines();
    LineEngine_Bind();
    LineEngine_SetPageHook(&GuiPrintLinePageHook, nullptr);
    // A job whose document has the viewer class kViewerImage is printed by the small engine above;
    // the jobs made from hits go through the line engine.
    GuiBindDocumentEngine(kViewerImage, &miniEngine, [] {});

    // The test keeps a share of this state while the print layer owns the destination object, so a
    // test can add printers later and read what was printed.
    printers_ = std::make_shared<FakeDestinations::Shared>();
    print::PrinterInfo laser;
    laser.name = "laser";
    laser.isDefault = true;
    printers_->printers = {laser};
    print::setDestinationLayer(std::make_unique<FakeDestinations>(printers_));

    GuiPrintWorkerHooks& hooks = GuiPrintHooks();
    // The hooks are global, so they are first set back to their defaults, and nothing of an
    // earlier test stays in a hook that is not set here.
    hooks = GuiPrintWorkerHooks{};
    hooks.screenWidth = 1024;
    hooks.screenHeight = 768;
    // Stores the work instead of running it; showPosted() runs it later on the test's thread. The
    // flag turns false at the first call from the GUI thread and stays false.
    hooks.post = [this](std::function<void()> work) {
      std::lock_guard lock(postedMutex_);
      posted_.push_back(std::move(work));
      postedOnWorker_ = postedOnWorker_ && std::this_thread::get_id() != guiThread_;
    };
    hooks.logon = [this](const PrintRequest& r, QvrHandle** out) {
      // Counted before the attempt, so a logon that fails counts as well.
      ++logons_;
      // Every server name reaches the one fixture archive.
      return QvrCs_Logon(folder_fixture::kServer, folder_fixture::kServer, r.user, r.password, 'L', 0, root_.c_str(),
                         out);
    };
    // The exchange reports a time-out once and clears it, so setting timedOut_ costs one new logon
    // and not one for each later job.
    hooks.sessionTimedOut = [this](QvrHandle*) { return timedOut_.exchange(false); };
    GuiPrintQueue().pdfPending = false;
    ASSERT_TRUE(GuiStartPrintQueue());
  }

  void TearDown() override {
    // The close sequence: the worker ends and logs its session off.
    GuiStopPrintWorker();
    {
      // Cancelling what is left keeps a test that stopped early from having its remaining jobs
      // printed during the close.
      std::lock_guard lock(GuiGlobals().printQueueMutex);
      GuiCancelAllPrintJobs();
    }
    // ended is set on the worker's side, so it is polled, for at most kGuiPrintCloseChecks waits
    // of kGuiPrintCloseCheckMs each.
    for (int i = 0; i < kGuiPrintCloseChecks && !GuiPrintQueue().ended; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(kGuiPrintCloseCheckMs));
    EXPECT_TRUE(GuiPrintQueue().ended.load());
    // The hooks capture this fixture, so they are taken away after the wait for the worker and
    // before the fixture's members go.
    GuiPrintHooks() = GuiPrintWorkerHooks{};
    LineEngine_SetPageHook(nullptr, nullptr);
    print::setDestinationLayer(nullptr);
    folder_ = nullptr;
    GuiGlobals().mainFrame = nullptr;
    FolderWindowFixture::TearDown();
    GuiReleaseDocumentEngines();
  }

  // The one hit of an account.
  QvrHit* hit(const char* accountValue) {
    // The search runs on the GUI's own session, not the worker's, so it does not add to logons_.
    // The folder is opened at the first call and used again by later ones.
    QvrHandle* s = GuiLogon().session;
    if (folder_ == nullptr) {
      QvrResult r = QvrCs_OpenFolder(s, kFolder, &folder_);
      EXPECT_EQ(r.severity, static_cast<uint32_t>(QVR_SEV_OK));
      if (folder_ == nullptr) return nullptr;
    }
    // With LIKE the value matches by its beginning: P-ONE becomes P-ONE%. The text is in a member
    // because the criterion holds a pointer to it, not a copy.
    std::snprintf(value_, sizeof value_, "%s%%", accountValue);
    QvrCriterion& criterion = folder_->criteria[folder_->queryOrder[0]];
    criterion.op = QVR_OP_LIKE;
    criterion.value1 = value_;
    int32_t errorAt[2] = {0, 0};
    QvrResult r = QvrCs_SearchFolder(s, folder_, 0, 0, nullptr, nullptr, nullptr, errorAt);
    // The criterion is emptied again, so the folder keeps no pointer into value_ between searches.
    criterion.value1 = nullptr;
    criterion.op = 0;
    EXPECT_LE(r.severity, static_cast<uint32_t>(QVR_SEV_NOTICE)) << accountValue;
    EXPECT_EQ(QvrCs_GetHitCount(s, folder_), 1) << accountValue;
    return QvrCs_GetFirstHit(s, folder_);
  }

  // Makes a request that prints one copy of all pages on the printer "laser", with half-inch
  // margins. Tests change single fields before they queue a job with it, and several jobs may
  // share one request, which makes them one print with one set of logon values.
  PrintRequest* request(const char* server = folder_fixture::kServer) {
    auto* r = new PrintRequest{};
    std::snprintf(r->server, sizeof r->server, "%s", server);
    std::snprintf(r->user, sizeof r->user, "%s", archive::kAdminUser);
    std::snprintf(r->password, sizeof r->password, "%s", archive::kAdminPassword);
    std::snprintf(r->directory, sizeof r->directory, "%s", root_.c_str());
    r->protocol = 'L';
    std::snprintf(r->folder, sizeof r->folder, "%s", kFolder);
    r->localPrint = 1;
    r->fidelity = 'C';
    r->orientation = PrintOrientation::Portrait;
    r->pageKind = 'A';
    std::snprintf(r->printer, sizeof r->printer, "laser");
    r->devMode = print::PrinterSettings{}.toBytes();
    r->copies = 1;
    r->marginTop = r->marginBottom = r->marginLeft = r->marginRight = 0.5;
    return r;
  }

  // A job made from the account's hit (the request's title is the account).
  PrintJob* hitJob(PrintRequest* r, const char* accountValue) {
    auto* job = new PrintJob{};
    job->request = r;
    std::snprintf(job->title, sizeof job->title, "%s", accountValue);
    // A job from a hit has no document yet, so the worker must fetch it. Jobs over an open
    // document leave this at 0 and fill docCopy and docView instead.
    job->needsRetrieval = 1;
    // The hit is copied because the next call of hit() searches the same folder again while this
    // job may still be waiting.
    job->hit = GuiPrintCopyHit(hit(accountValue));
    return job;
  }

  // Waits until the worker has taken every job off the queue.
  bool drained() {
    // Up to 3000 waits of 10 ms, about 30 seconds. The lock is let go during each sleep, or the
    // worker could not take a job off. A job stays at the head while it prints, so an empty queue
    // also means that the last one is done.
    for (int i = 0; i < 3000; ++i) {
      {
        std::lock_guard lock(GuiGlobals().printQueueMutex);
        if (GuiPrintQueue().head == nullptr) break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::lock_guard lock(GuiGlobals().printQueueMutex);
    return GuiPrintQueue().head == nullptr;
  }

  // Runs on this (the GUI) thread what the worker posted; the texts of the
  // boxes it showed.
  std::vector<std::string> showPosted() {
    std::vector<std::function<void()>> work;
    {
      std::lock_guard lock(postedMutex_);
      // The list is taken out under the lock and run without it, so work that posts again does not
      // meet a mutex this thread already holds. A second call shows just what was posted since.
      work.swap(posted_);
    }
    // In place before the work runs, so that message boxes are answered by the script and their
    // texts are collected.
    ostrell::ui::ScriptedAnswers boxes;
    for (auto& w : work) w();
    return boxes.texts();
  }

  std::string jobText(size_t index) {
    const std::string pdf = (tmp_ / ("job" + std::to_string(index) + ".pdf")).string();
    // The stream is a temporary and closes at the end of this statement, so the file is complete
    // before pdftotext reads it. An index past the last job throws.
    std::ofstream(pdf, std::ios::binary) << printers_->jobs.at(index).bytes;
    return ostrell::os::runProgramForOutput({"pdftotext", "-layout", pdf, "-"}).output;
  }
  int jobPages(size_t index) {
    const std::string pdf = (tmp_ / ("pages" + std::to_string(index) + ".pdf")).string();
    std::ofstream(pdf, std::ios::binary) << printers_->jobs.at(index).bytes;
    const std::string info = ostrell::os::runProgramForOutput({"pdfinfo", pdf}).output;
    const size_t at = info.find("Pages:");
    // The six characters of "Pages:" are skipped, and stoi passes over the blanks before the
    // number. Without that line the result is -1, which matches no expected count.
    return at == std::string::npos ? -1 : std::stoi(info.substr(at + 6));
  }
  static std::string message(int id, const std::string& insert) {
    return GuiFormatText(id, {GuiArgText(insert.c_str())});
  }
  // Counts the regular files directly in the folder; subfolders and what is in them are left out.
  static size_t filesIn(const std::string& folder) {
    size_t n = 0;
    for (const auto& e : fs::directory_iterator(folder)) n += e.is_regular_file() ? 1 : 0;
    return n;
  }

  std::shared_ptr<FakeDestinations::Shared> printers_;
  std::mutex postedMutex_;
  std::vector<std::function<void()>> posted_;
  // Starts as true, so it says something only in a test where the worker did post.
  bool postedOnWorker_ = true;
  std::thread::id guiThread_ = std::this_thread::get_id();
  // Atomic because the logon hook counts on the worker's thread while the test reads.
  std::atomic<int> logons_{0};
  std::atomic<bool> timedOut_{false};
  QvrFolder* folder_ = nullptr;
  char value_[64] = {};
};

TEST_F(PrintWorkerTest, JobsOfHitsPrintEveryPageAndLogOnOncePerLogonValues) {
  PrintRequest* r = request();
  r->copies = 2;
  GuiPrintEnqueueJobs({hitJob(r, "P-ONE"), hitJob(r, "P-TWO")});
  ASSERT_TRUE(drained());
  // Both jobs share one request, so the second finds the session already logged on.
  EXPECT_EQ(logons_, 1);
  ASSERT_EQ(printers_->jobs.size(), 2u);
  EXPECT_EQ(printers_->jobs[0].title, "P-ONE");
  EXPECT_TRUE(printers_->jobs[0].finished);
  EXPECT_EQ(jobPages(0), 6) << "two copies of three pages";
  EXPECT_EQ(jobPages(1), 4);
  const std::string text = jobText(0);
  EXPECT_NE(text.find("P-ONE PAGE 3"), std::string::npos) << text;
  EXPECT_NE(jobText(1).find("P-TWO PAGE 2"), std::string::npos);
  EXPECT_TRUE(showPosted().empty());
  // The P files go with their jobs.
  EXPECT_EQ(filesIn(GuiGlobals().printFolder), 0u);

  // Another server logs on again; then a session that timed out is replaced.
  GuiPrintEnqueueJob(hitJob(request("Second Archive"), "P-TWO"));
  ASSERT_TRUE(drained());
  // The server name is part of the logon values. The next job has a new request with equal values
  // and needs no logon, so the values are compared and not the request's address.
  EXPECT_EQ(logons_, 2);
  GuiPrintEnqueueJob(hitJob(request("Second Archive"), "P-TWO"));
  ASSERT_TRUE(drained());
  EXPECT_EQ(logons_, 2);
  timedOut_ = true;
  GuiPrintEnqueueJob(hitJob(request("Second Archive"), "P-TWO"));
  ASSERT_TRUE(drained());
  EXPECT_EQ(logons_, 3);
  EXPECT_EQ(printers_->jobs.size(), 5u);
}

// Hits printed to the file printer with one OK: each document is a print of
// its own, and none may replace another in the named file.
TEST_F(PrintWorkerTest, HitsPrintedToOneNamedFileKeepEveryDocument) {
  print::PrinterInfo file;
  file.name = "file";
  file.toFile = true;
  printers_->printers.push_back(file);
  const fs::path target = tmp_ / "out.pdf";
  auto toFile = [&] {
    PrintRequest* r = request();
    std::snprintf(r->printer, sizeof r->printer, "file");
    print::PrinterSettings settings;
    settings.outputFile = target.string();
    r->devMode = settings.toBytes();
    return r;
  };
  auto text = [](const fs::path& pdf) {
    return ostrell::os::runProgramForOutput({"pdftotext", "-layout", pdf.string(), "-"}).output;
  };
  // The three jobs share one request, and that makes them one print: the first takes the name as
  // given, out.pdf, and the others get -2 and -3 before the extension.
  PrintRequest* r = toFile();
  GuiPrintEnqueueJobs({hitJob(r, "P-ONE"), hitJob(r, "P-TWO"), hitJob(r, "P-LONG")});
  ASSERT_TRUE(drained());
  EXPECT_TRUE(showPosted().empty());
  EXPECT_NE(text(target).find("P-ONE PAGE 3"), std::string::npos);
  EXPECT_NE(text(tmp_ / "out-2.pdf").find("P-TWO PAGE 2"), std::string::npos);
  EXPECT_NE(text(tmp_ / "out-3.pdf").find("P-LONG PAGE 30"), std::string::npos);
  // The next print names the file afresh: its one document replaces it.
  GuiPrintEnqueueJob(hitJob(toFile(), "P-TWO"));
  ASSERT_TRUE(drained());
  EXPECT_NE(text(target).find("P-TWO PAGE 1"), std::string::npos);
  EXPECT_FALSE(fs::exists(tmp_ / "out-4.pdf"));
}

// The disk fills while a print to a file is written: the user is told, and
// the file printed there before is still whole.
TEST_F(PrintWorkerTest, APrintToAFileThatCannotBeWrittenWholeIsReportedAndKeepsTheOldFile) {
  print::PrinterInfo file;
  file.name = "file";
  file.toFile = true;
  printers_->printers.push_back(file);
  const fs::path target = tmp_ / "out.pdf";
  std::ofstream(target) << "the print before";
  PrintRequest* r = request();
  std::snprintf(r->printer, sizeof r->printer, "file");
  print::PrinterSettings settings;
  settings.outputFile = target.string();
  r->devMode = settings.toBytes();
  // Counted with the old out.pdf already there, so a partly written file left behind would show as
  // one more.
  const size_t filesBefore = filesIn(tmp_.str());
  {
    // The limit lasts until the queue is empty and so covers the worker's writing. The retrieved
    // data of P-ONE, 72 bytes, fits under it; the PDF does not.
    ostrell::test::FileSizeLimit limit(2000);
    GuiPrintEnqueueJob(hitJob(r, "P-ONE"));
    ASSERT_TRUE(drained());
  }
  const std::vector<std::string> shown = showPosted();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], message(gui_ids::kTextTempFileNotWritten, target.string()));
  EXPECT_EQ(ostrell::test::TempDir::read(target), "the print before");
  EXPECT_EQ(filesIn(tmp_.str()), filesBefore) << "nothing of the failed print is left beside it";
}

TEST_F(PrintWorkerTest, AFailedLogonCancelsEveryJobOfItsRequestWithOneMessage) {
  PrintRequest* bad = request();
  std::snprintf(bad->password, sizeof bad->password, "wrong");
  PrintJob* one = hitJob(bad, "P-ONE");
  PrintJob* two = hitJob(bad, "P-TWO");
  GuiPrintEnqueueJobs({one, two, hitJob(request(), "P-TWO")});
  ASSERT_TRUE(drained());
  // One attempt for the bad request, although two jobs use it, and one for the good request.
  EXPECT_EQ(logons_, 2);
  ASSERT_EQ(printers_->jobs.size(), 1u) << "only the job of the good request printed";
  EXPECT_EQ(printers_->jobs[0].title, "P-TWO");
  EXPECT_TRUE(postedOnWorker_);
  EXPECT_EQ(showPosted().size(), 1u);
}

TEST_F(PrintWorkerTest, ADocumentWithoutDataIsReportedByTitleAndTheNextJobPrints) {
  PrintRequest* r = request();
  PrintJob* empty = hitJob(r, "P-EMPTY");
  GuiPrintEnqueueJobs({empty, hitJob(r, "P-ONE")});
  ASSERT_TRUE(drained());
  ASSERT_EQ(printers_->jobs.size(), 1u);
  EXPECT_EQ(printers_->jobs[0].title, "P-ONE");
  const std::vector<std::string> shown = showPosted();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], message(gui_ids::kTextNoDocumentData, "P-EMPTY"));
  EXPECT_EQ(filesIn(GuiGlobals().printFolder), 0u);
}

TEST_F(PrintWorkerTest, CancellingStopsALineJobBeforeItsNextPageAndAbortsThePrinterJob) {
  // Static because the hook below captures nothing, and set to 0 again because it outlives a run
  // of the test.
  static int pagesEnded = 0;
  pagesEnded = 0;
  // Wraps the hook that SetUp installed: each page is still begun and ended as usual, and the end
  // of the second page cancels all jobs. Of the 30 pages two end, so the count stays at 2.
  LineEngine_SetPageHook(
      [](gdi::DeviceContext* dc, bool start, void* context) -> gdi::DeviceContext* {
        gdi::DeviceContext* next = GuiPrintLinePageHook(dc, start, context);
        if (!start && ++pagesEnded == 2) {
          std::lock_guard lock(GuiGlobals().printQueueMutex);
          GuiCancelAllPrintJobs();
        }
        return next;
      },
      nullptr);
  // The print dialog's part: a PDF hit was among the jobs.
  wxCommandEvent busy(wxEVT_MENU, kGuiCmdPrintBusy);
  // Puts the frame in the busy state first, so that the check at the end can show it was given
  // back.
  frame_->GetEventHandler()->ProcessEvent(busy);
  EXPECT_TRUE(GuiFrameCommands().printBusy);
  {
    std::lock_guard lock(GuiGlobals().printQueueMutex);
    GuiPrintQueue().pdfPending = true;
  }
  PrintRequest* r = request();
  PrintJob* longJob = hitJob(r, "P-LONG");
  GuiPrintEnqueueJobs({longJob, hitJob(r, "P-ONE")});
  ASSERT_TRUE(drained());
  EXPECT_EQ(pagesEnded, 2);
  ASSERT_EQ(printers_->jobs.size(), 1u) << "the second job was cancelled before it began";
  EXPECT_TRUE(printers_->jobs[0].aborted);
  EXPECT_FALSE(printers_->jobs[0].finished);
  // 33805 comes once the queue is empty and gives the frame back.
  EXPECT_TRUE(showPosted().empty());
  // Checked after showPosted(), because what the worker posted runs there and not before.
  EXPECT_FALSE(GuiFrameCommands().printBusy);
  EXPECT_FALSE(GuiPrintQueue().pdfPending);
}

TEST_F(PrintWorkerTest, TwoCopiesOfADocumentOfTwoPartsReadEachPageFromItsPart) {
  const std::string part0 = (tmp_ / "part0").string(), part1 = (tmp_ / "part1").string();
  // The small engine does not read the parts; it uses their file names, so the contents do not
  // matter.
  std::ofstream(part0) << "a\fb";
  std::ofstream(part1) << "c";
  miniPrinted().clear();
  gMiniOpens = gMiniReleases = 0;
  PrintRequest* r = request();
  r->copies = 2;
  auto* job = new PrintJob{};
  job->request = r;
  std::snprintf(job->title, sizeof job->title, "Large");
  job->state = 1;
  // The job carries the document as raw zeroed bytes, and docView.document points into them.
  // docCopy must not change its size after this.
  job->docCopy.assign(sizeof(QvrOpenDoc), 0);
  auto* doc = reinterpret_cast<QvrOpenDoc*>(job->docCopy.data());
  doc->viewerClass = kViewerImage;
  // Two pages in part 0 and one in part 1 make three pages, so two copies print six.
  doc->partCount = 2;
  doc->pagesPerPart = 2;
  doc->pagesInLastPart = 1;
  GuiDocView& dv = job->docView;
  dv.document = doc;
  dv.title = job->title;
  dv.dataPath = mallocText(part0);
  ASSERT_TRUE(GuiInitSegmentTable(&dv));
  char* second = static_cast<char*>(std::malloc(part1.size() + 1));
  std::memcpy(second, part1.c_str(), part1.size() + 1);
  // Parts count from 0, so this is the second part; the first is the view's dataPath.
  ASSERT_NE(GuiSegTableSet(&dv, dv.segmentPaths, 1, second), nullptr);
  dv.itemList = static_cast<GuiDocItemList*>(std::calloc(1, sizeof(GuiDocItemList)));
  GuiPrintEnqueueJob(job);
  ASSERT_TRUE(drained());
  const std::vector<std::string> expected = {"part0 page 1", "part0 page 2", "part1 page 1",
                                             "part0 page 1", "part0 page 2", "part1 page 1"};
  EXPECT_EQ(miniPrinted(), expected);
  EXPECT_EQ(gMiniOpens, 2) << "part 0 is made current again, not opened twice";
  // One for each change of part over the two copies: 0 to 1, back to 0, and to 1 again.
  EXPECT_EQ(gMiniReleases, 3);
  EXPECT_EQ(logons_, 1) << "a document of parts needs the session";
  ASSERT_EQ(printers_->jobs.size(), 1u);
  EXPECT_EQ(jobPages(0), 6);
  // The parts were the view's: they stay.
  EXPECT_TRUE(fs::exists(part0));
  EXPECT_TRUE(fs::exists(part1));
}

TEST_F(PrintWorkerTest, OrientationAndMarginsOfTheRequestReachThePrintedPage) {
  PrintRequest* r = request();
  r->orientation = PrintOrientation::Landscape;
  r->marginLeft = 2.0;
  r->marginTop = 1.5;
  GuiPrintEnqueueJob(hitJob(r, "P-ONE"));
  ASSERT_TRUE(drained());
  ASSERT_EQ(printers_->jobs.size(), 1u);
  const std::string pdf = (tmp_ / "turned.pdf").string();
  std::ofstream(pdf, std::ios::binary) << printers_->jobs[0].bytes;
  const std::string info = ostrell::os::runProgramForOutput({"pdfinfo", pdf}).output;
  EXPECT_NE(info.find("841.68 x 595.2"), std::string::npos) << info;
  // At 20 dots an inch nothing is drawn left of 2 inches or above 1.5 inches.
  const std::string prefix = (tmp_ / "turned").string();
  ASSERT_EQ(ostrell::os::runProgram({"pdftoppm", "-gray", "-r", "20", "-f", "1", "-l", "1", "-singlefile", pdf, prefix}), 0);
  std::ifstream in(prefix + ".pgm", std::ios::binary);
  std::string pgm((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  int width = 0, height = 0, maxValue = 0, consumed = 0;
  // The %n stores how many characters were read and is not counted in the result, so three numbers
  // give 3.
  ASSERT_EQ(std::sscanf(pgm.c_str(), "P5 %d %d %d%n", &width, &height, &maxValue, &consumed), 3);
  // A single whitespace character stands between the header and the pixels.
  const size_t start = static_cast<size_t>(consumed) + 1;
  ASSERT_GE(pgm.size(), start + static_cast<size_t>(width) * height);
  // Both start past the last pixel, so a blank page leaves left equal to width and fails the check
  // below instead of passing as a margin.
  int left = width, top = height;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      if (static_cast<unsigned char>(pgm[start + static_cast<size_t>(y) * width + x]) < 128) {
        left = std::min(left, x);
        top = std::min(top, y);
      }
  // 841.68 points are 11.69 inches, which at 20 dots an inch is 234 dots.
  EXPECT_EQ(width, 234);
  ASSERT_LT(left, width) << "something was drawn";
  // Two inches are 40 dots and 1.5 inches are 30. One dot less is allowed for rounding, and a few
  // more because a letter's ink starts a little inside its place.
  EXPECT_GE(left, 39);
  EXPECT_LE(left, 44);
  EXPECT_GE(top, 29);
  EXPECT_LE(top, 36);
}

TEST_F(PrintWorkerTest, MarginsThatLeaveNoPrintableAreaFailThePage) {
  PrintRequest* r = request();
  r->marginLeft = r->marginRight = 5.0;  // ten inches across A4
  GuiPrintEnqueueJob(hitJob(r, "P-ONE"));
  ASSERT_TRUE(drained());
  ASSERT_EQ(printers_->jobs.size(), 1u);
  // The printer job had begun before the page failed, so it is there but aborted.
  EXPECT_TRUE(printers_->jobs[0].aborted);
  EXPECT_FALSE(printers_->jobs[0].finished);
}

TEST_F(PrintWorkerTest, ExitLeavesWhatAWorkerStillPrintingUsesAndItEndsLater) {
  const std::string part0 = (tmp_ / "part0").string();
  std::ofstream(part0) << "a";
  // Set before the jobs are queued, so that the first page cannot get through before the test
  // looks.
  gMiniBlock = true;
  gMiniInside = false;
  // Makes a job over a document of one part that is already open. Each has its own request and no
  // hit, so nothing is searched or retrieved.
  auto openDocJob = [&](const char* title) {
    auto* job = new PrintJob{};
    job->request = request();
    std::snprintf(job->title, sizeof job->title, "%s", title);
    job->state = 1;
    job->docCopy.assign(sizeof(QvrOpenDoc), 0);
    auto* doc = reinterpret_cast<QvrOpenDoc*>(job->docCopy.data());
    doc->viewerClass = kViewerImage;
    doc->partCount = 1;
    job->docView.document = doc;
    job->docView.title = job->title;
    job->docView.dataPath = mallocText(part0);
    EXPECT_TRUE(GuiInitSegmentTable(&job->docView));
    return job;
  };
  PrintJob* printing = openDocJob("Printing");
  PrintJob* waiting = openDocJob("Waiting");
  GuiPrintEnqueueJob(printing);
  GuiPrintEnqueueJob(waiting);
  for (int i = 0; i < 1000 && !gMiniInside; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(gMiniInside.load());
  {
    std::lock_guard lock(GuiGlobals().printQueueMutex);
    EXPECT_EQ(GuiPendingPrintJobs(), 2) << "the job printing now counts too";
  }
  const auto start = std::chrono::steady_clock::now();
  // The page is still held here, so a call that waited for the worker without a limit would not
  // return.
  GuiEndPrintQueue();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  EXPECT_TRUE(GuiPrintWorkerBusy());
  {
    std::lock_guard lock(GuiGlobals().printQueueMutex);
    // Both jobs stay linked while the worker is inside the page, since it still uses the first;
    // the second is just marked, and the worker takes it off later.
    EXPECT_EQ(GuiPrintQueue().head, printing);
    EXPECT_EQ(GuiPrintQueue().tail, waiting);
    EXPECT_EQ(waiting->cancelled, 1);
  }
  // The page ends; the worker aborts the job, drops the cancelled one and ends.
  gMiniBlock = false;
  ASSERT_TRUE(drained());
  // An empty queue comes before the worker's end, so ended has a wait of its own, up to 5 seconds.
  for (int i = 0; i < 500 && !GuiPrintQueue().ended; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(GuiPrintQueue().ended.load());
  // One printer job: the waiting one was cancelled before it reached the printer.
  ASSERT_EQ(printers_->jobs.size(), 1u);
  EXPECT_TRUE(printers_->jobs[0].aborted);
}

}  // namespace
