// PDF and TIFF documents printed to a file through the print worker with the
// real PDF and image engines: the file's page count and pixels are read back
// with pdfinfo and pdftoppm; a cancelled image job aborts the library's job
// and leaves no file.
#include <gtest/gtest.h>

#include <stdlib.h>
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

#include "platform/os/process.h"
#include "platform/print/printer_document.h"
#include "tav/cs/api/qvrcs_doc.h"
#include "tav/gui/engines/iface/doc_engine.h"
#include "tav/gui/engines/image/image_engine.h"
#include "tav/gui/engines/pdf/pdf_engine.h"
#include "tav/gui/view/doc_retrieve.h"
#include "tav/gui/print/print_queue.h"
#include "tav/gui/print/print_worker.h"
#include "tests/outside/acrobat/pdf_fixture.h"
#include "tests/outside/imageview/tiff_writer.h"
#include "tests/platform/print/fake_destinations.h"
#include "tests/tav/gui/folder_fixture.h"

namespace {

namespace fs = std::filesystem;
namespace print = ostrell::print;
namespace gdi = ostrell::gdi;
namespace img = ostrell::test::image;
namespace pdffx = ostrell::test::pdf;
using ostrell::test::FakeDestinations;

// A gray picture of one printed page.
struct Gray {
  // A zero width also marks a failed rendering: enginePageOf returns an empty Gray then, so
  // callers check width before they look at pixels.
  int width = 0, height = 0;
  // One byte per pixel, row after row with no padding, so pixel (x, y) is at y * width + x.
  std::vector<unsigned char> pixels;
  // Takes no bounds check: x and y must lie inside width and height.
  bool dark(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x] < 128; }
  // The box of the dark pixels; left == width when there are none.
  void inkBox(int& left, int& top, int& right, int& bottom) const {
    // The box starts inside out, so the first dark pixel sets all four edges through min and max.
    left = width, top = height, right = -1, bottom = -1;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        if (dark(x, y)) {
          left = std::min(left, x);
          top = std::min(top, y);
          right = std::max(right, x);
          bottom = std::max(bottom, y);
        }
  }
};

// The 6 skips the label "Pages:", and stoi passes over the blanks before the number. Without that
// label in the output, as when the file can't be read, the result is -1, which matches no expected
// count.
int pdfPages(const std::string& pdf) {
  const std::string info = ostrell::os::runProgramForOutput({"pdfinfo", pdf}).output;
  const size_t at = info.find("Pages:");
  return at == std::string::npos ? -1 : std::stoi(info.substr(at + 6));
}

// The request prints two pages of its own, each a range (the job frees them).
void selectPages(PrintRequest* r, int32_t first, int32_t second) {
  // The ranges go with kind 'S'; request() sets 'A', under which the tests expect the whole
  // document.
  r->pageKind = 'S';
  // The tail is built first so that the head can point to it; the link back is set once the head
  // exists. With 1 and 3 the list is 1-1, then 3-3, leaving out page 2.
  auto* last = new PrintPageRange{second, second, nullptr, nullptr};
  r->ranges = new PrintPageRange{first, first, nullptr, last};
  last->previous = r->ranges;
}

// The page number a fixture page prints ("Statement page N"), or -1.
int pdfPageNumberText(const std::string& pdf, int page) {
  const std::string n = std::to_string(page);
  const std::string text = ostrell::os::runProgramForOutput({"pdftotext", "-f", n, "-l", n, pdf, "-"}).output;
  // The label and its blank are 5 characters, and atoi stops at the first non-digit, so "Statement
  // page 2" followed by a line break gives 2.
  const size_t at = text.find("page ");
  return at == std::string::npos ? -1 : std::atoi(text.c_str() + at + 5);
}

// Renders one page at 30 dots per inch, enough to place the ink, and reads back the file written
// as prefix.pgm. A failed program, a bad header or short data all give an empty Gray.
Gray enginePageOf(const std::string& pdf, int page, const std::string& prefix) {
  Gray g;
  const std::string n = std::to_string(page);
  // With -singlefile the output name is the prefix plus the extension; otherwise a page number
  // would be added and the open below would miss the file.
  if (ostrell::os::runProgram({"pdftoppm", "-gray", "-r", "30", "-f", n, "-l", n, "-singlefile", pdf, prefix}) != 0)
    return g;
  std::ifstream in(prefix + ".pgm", std::ios::binary);
  const std::string pgm((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  int maxValue = 0, consumed = 0;
  // %n isn't counted in the result of sscanf, so 3 means that both sizes and the maximum were
  // read. It stores how many characters the header took.
  if (std::sscanf(pgm.c_str(), "P5 %d %d %d%n", &g.width, &g.height, &maxValue, &consumed) != 3) return Gray{};
  // One whitespace byte parts the header from the pixels. For "P5", "255 330" and "255" on three
  // lines, consumed is 14 and the pixels start at 15.
  const size_t start = static_cast<size_t>(consumed) + 1;
  const size_t size = static_cast<size_t>(g.width) * g.height;
  // Checked before the copy, since iterators past the end of the string would be undefined.
  if (pgm.size() < start + size) return Gray{};
  g.pixels.assign(pgm.begin() + static_cast<std::ptrdiff_t>(start),
                  pgm.begin() + static_cast<std::ptrdiff_t>(start + size));
  return g;
}

// Counts the image library's jobs as the worker ends them.
std::atomic<int> gJobsEnded{0}, gJobsAborted{0};
// The page whose start cancels every job (0: none).
std::atomic<int> gCancelAtPage{0};
// Runs on across the jobs of one test; SetUp sets it back to 0.
std::atomic<int> gPagesStarted{0};

// Stands in front of the real page hook, to which it passes each call, so that a test can cancel
// at a known page while printing is under way.
bool framePage(gdi::DeviceContext* dc, bool begin, void* context) {
  // The count rises only when a page begins, not when it ends. It is raised before the comparison,
  // so the first page compares as 1 and a gCancelAtPage of 0 doesn't match.
  if (begin && ++gPagesStarted == gCancelAtPage) {
    // The queue mutex is held for the cancel alone and released before the real hook runs.
    std::lock_guard lock(GuiGlobals().printQueueMutex);
    GuiCancelAllPrintJobs();
  }
  return GuiPrintAfpPageHook(dc, begin, context);
}

class PrintEnginesTest : public folder_fixture::FolderWindowFixture {
 protected:
  void SetUp() override {
    FolderWindowFixture::SetUp();
    // A fatal assertion in the base SetUp only returns from that function, so it has to be tested
    // for here.
    if (HasFatalFailure()) return;
    GuiClientGlobals& g = GuiGlobals();
    g.printFolder = (tmp_ / "print").string() + "/";
    fs::create_directories(g.printFolder);
    g.mainFrame = frame_;
    // The reader takes its file target from a port of at most 49 characters.
    char out[] = "/tmp/prt-XXXXXX";
    // mkdtemp writes the final name into its argument, hence the writable array. The path has 15
    // characters, 16 with the slash, which leaves 33 of the 49 for a file name.
    ASSERT_NE(::mkdtemp(out), nullptr);
    out_ = out;
    GuiReleaseDocumentEngines();
    GuiSetDocumentEngineWait([](bool, int) {});
    ASSERT_TRUE(PdfEngine_Bind());
    ASSERT_TRUE(ImageEngine_Bind());
    ImageEngine_SetPageFrameHook(&framePage, nullptr);
    // These are globals and would otherwise carry their values over from the test before.
    gJobsEnded = gJobsAborted = gCancelAtPage = gPagesStarted = 0;
    // No printer but the file printer; no CUPS.
    print::setDestinationLayer(std::make_unique<FakeDestinations>(std::make_shared<FakeDestinations::Shared>()));

    // The hooks are filled in before the queue starts, because the worker may call them from its
    // own thread as soon as it runs.
    GuiPrintWorkerHooks& hooks = GuiPrintHooks();
    hooks = GuiPrintWorkerHooks{};
    hooks.screenWidth = 1024;
    hooks.screenHeight = 768;
    // Posted work is kept but not run; the tests only count it, as a sign that a message was
    // raised.
    hooks.post = [this](std::function<void()> work) {
      std::lock_guard lock(postedMutex_);
      posted_.push_back(std::move(work));
    };
    hooks.imageJobStart = [](PrintRequest& r, gdi::DeviceContext* printer) {
      return ImageEngine_StartPrintJob(r, printer) && r.imageJob != nullptr;
    };
    // The ok flag picks the counter and then goes on unchanged to the engine, so the counters show
    // how the library's job was ended.
    hooks.imageJobEnd = [](PrintRequest& r, bool ok) {
      ++(ok ? gJobsEnded : gJobsAborted);
      ImageEngine_EndPrintJob(r, ok);
    };
    // Whether a PDF engine is bound must be noted before the release, which is made only if there
    // is one.
    hooks.workerEnding = [this] {
      workerHadPdf_ = GuiDocumentEngineTable(kViewerPdf) != nullptr;
      if (workerHadPdf_) PdfEngine_Release();
    };
    GuiPrintQueue().pdfPending = false;
    ASSERT_TRUE(GuiStartPrintQueue());
  }

  // The worker is told to stop, its jobs are cancelled, and its end is awaited before the hooks
  // are cleared. The hooks hold this fixture's pointer, so they must not outlive it or vanish
  // under a running worker.
  void TearDown() override {
    GuiStopPrintWorker();
    {
      std::lock_guard lock(GuiGlobals().printQueueMutex);
      GuiCancelAllPrintJobs();
    }
    for (int i = 0; i < kGuiPrintCloseChecks && !GuiPrintQueue().ended; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(kGuiPrintCloseCheckMs));
    // A non-fatal check, so that the rest of the cleanup still runs when the worker doesn't end in
    // time.
    EXPECT_TRUE(GuiPrintQueue().ended.load());
    GuiPrintHooks() = GuiPrintWorkerHooks{};
    ImageEngine_SetPageFrameHook(nullptr, nullptr);
    print::setDestinationLayer(nullptr);
    GuiGlobals().mainFrame = nullptr;
    FolderWindowFixture::TearDown();
    GuiReleaseDocumentEngines();
    GuiSetDocumentEngineWait(nullptr);
    std::error_code ignored;
    // out_ is still empty if SetUp returned early. The error code keeps a failed removal from
    // throwing.
    if (!out_.empty()) fs::remove_all(out_, ignored);
  }

  // A request for the file printer writing to `file` in the output folder.
  PrintRequest* request(const std::string& file) {
    auto* r = new PrintRequest{};
    r->localPrint = 1;
    r->fidelity = 'C';
    r->orientation = PrintOrientation::Portrait;
    r->pageKind = 'A';
    std::snprintf(r->printer, sizeof r->printer, "%s", print::kFilePrinterName);
    // The target path travels inside the settings, packed as bytes into devMode, and not in a
    // field of the request.
    print::PrinterSettings settings;
    settings.outputFile = (fs::path(out_) / file).string();
    r->devMode = settings.toBytes();
    r->copies = 1;
    r->marginTop = r->marginBottom = r->marginLeft = r->marginRight = 0.5;
    return r;
  }

  // A job for the open document whose data is the file (one part).
  static PrintJob* fileJob(PrintRequest* r, char viewer, const std::string& data) {
    // Takes the request into the job. The view's title and document point into the job itself, so
    // they are valid only while the job lives.
    auto* job = new PrintJob{};
    job->request = r;
    std::snprintf(job->title, sizeof job->title, "%s", fs::path(data).filename().c_str());
    job->state = 1;
    // Sized and zeroed before the cast; a later resize of docCopy could move the bytes and leave
    // doc dangling.
    job->docCopy.assign(sizeof(QvrOpenDoc), 0);
    auto* doc = reinterpret_cast<QvrOpenDoc*>(job->docCopy.data());
    doc->viewerClass = viewer;
    doc->docType = viewer;
    doc->partCount = 1;
    GuiDocView& dv = job->docView;
    dv.document = doc;
    dv.title = job->title;
    dv.dataPath = static_cast<char*>(std::calloc(kGuiDocPathSize, 1));
    std::snprintf(dv.dataPath, kGuiDocPathSize, "%s", data.c_str());
    // ADD_FAILURE is used because the ASSERT macros can't return from a function that has a
    // result.
    if (!GuiInitSegmentTable(&dv)) ADD_FAILURE() << "segment table";
    dv.itemList = static_cast<GuiDocItemList*>(std::calloc(1, sizeof(GuiDocItemList)));
    return job;
  }

  // Waits up to 3000 times 10 ms, about 30 seconds, for the queue to empty. The tests read the
  // output right after, so they rely on a job staying queued until its file is finished.
  bool drained() {
    for (int i = 0; i < 3000; ++i) {
      {
        // The lock ends with this block, before the sleep, so the worker can take the mutex
        // between checks.
        std::lock_guard lock(GuiGlobals().printQueueMutex);
        if (GuiPrintQueue().head == nullptr) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  size_t postedCount() {
    std::lock_guard lock(postedMutex_);
    return posted_.size();
  }

  std::string out_;
  // Guards posted_, which the post hook fills and the test thread reads.
  std::mutex postedMutex_;
  std::vector<std::function<void()>> posted_;
  std::atomic<bool> workerHadPdf_{false};
};

TEST_F(PrintEnginesTest, APdfDocumentPrintsEveryPageRightSideUpThroughTheReader) {
  pdffx::Spec spec;
  spec.pages = 3;
  spec.lines = {"Statement page {p}", "Opening balance 1,200.00"};
  const std::string data = (tmp_ / "statement.pdf").string();
  ASSERT_TRUE(pdffx::write(data, spec));

  GuiPrintEnqueueJob(fileJob(request("all.pdf"), kViewerPdf, data));
  ASSERT_TRUE(drained());
  const std::string all = (fs::path(out_) / "all.pdf").string();
  ASSERT_TRUE(fs::exists(all));
  EXPECT_EQ(pdfPages(all), 3);
  // The text stands near the top left: a page upside down has it at the bottom right.
  const Gray page = enginePageOf(all, 2, (tmp_ / "all").string());
  // Stops here if rendering failed, as an empty picture would make the limits below meaningless.
  ASSERT_GT(page.width, 0);
  int left, top, right, bottom;
  page.inkBox(left, top, right, bottom);
  ASSERT_LT(left, page.width) << "the page is blank";
  EXPECT_LT(top, page.height / 6);
  EXPECT_LT(bottom, page.height / 3);
  EXPECT_LT(left, page.width / 4);

  // Two ranges reach one file together.
  PrintRequest* r = request("ranges.pdf");
  selectPages(r, 1, 3);
  GuiPrintEnqueueJob(fileJob(r, kViewerPdf, data));
  ASSERT_TRUE(drained());
  EXPECT_EQ(pdfPages((fs::path(out_) / "ranges.pdf").string()), 2) << "pages 1 and 3";

  // Copies reach one file together too, each copy whole before the next.
  struct Copies {
    const char* file;
    int copies;
    bool ranges;
    std::vector<int> pages;
  };
  // The page order tells whole copies from repeated pages: three copies of 2 to 3 must read 2, 3,
  // 2, 3, 2, 3 and not 2, 2, 2, 3, 3, 3, though both have six pages.
  for (const Copies& c : {Copies{"two.pdf", 2, false, {1, 2, 3, 1, 2, 3}}, Copies{"three.pdf", 3, true, {2, 3, 2, 3, 2, 3}}}) {
    PrintRequest* q = request(c.file);
    q->copies = static_cast<decltype(q->copies)>(c.copies);
    if (c.ranges) selectPages(q, 2, 3);
    GuiPrintEnqueueJob(fileJob(q, kViewerPdf, data));
    ASSERT_TRUE(drained());
    const std::string out = (fs::path(out_) / c.file).string();
    // Fatal, so that the text of the pages is only compared once their number is right.
    ASSERT_EQ(pdfPages(out), static_cast<int>(c.pages.size())) << c.file;
    std::vector<int> printed;
    for (int n = 1; n <= pdfPages(out); ++n) printed.push_back(pdfPageNumberText(out, n));
    EXPECT_EQ(printed, c.pages) << c.file;
  }
  EXPECT_EQ(postedCount(), 0u);
}

TEST_F(PrintEnginesTest, ATargetTooLongForThePortFailsTheJobWithAMessage) {
  const std::string data = (tmp_ / "short.pdf").string();
  ASSERT_TRUE(pdffx::write(data, pdffx::Spec{}));
  // The name has 64 characters and the folder with its slash 16, so the target has 80, well over
  // the port's 49.
  GuiPrintEnqueueJob(fileJob(request(std::string(60, 'x') + ".pdf"), kViewerPdf, data));
  ASSERT_TRUE(drained());
  EXPECT_EQ(postedCount(), 1u);
  EXPECT_TRUE(fs::is_empty(out_));
}

TEST_F(PrintEnginesTest, AMultiPageTiffPrintsOnePageEachRightSideUp) {
  std::vector<img::TiffPage> pages(3);
  for (img::TiffPage& p : pages) {
    p.width = 400;
    p.height = 560;
    // The lambda refers to its own page, so the vector must not grow or move before the file is
    // written.
    p.ink = [&p](int x, int y) { return img::topLeftBlock(p, x, y); };
  }
  // The middle page stores black as the low value. Read the wrong way round, its background would
  // turn dark and its ink box would break the limits below.
  pages[1].kind = img::Kind::MinIsBlack;
  const std::string data = (tmp_ / "scan.tif").string();
  ASSERT_TRUE(img::writeTiff(data, pages));

  GuiPrintEnqueueJob(fileJob(request("scan.pdf"), kViewerImage, data));
  ASSERT_TRUE(drained());
  const std::string out = (fs::path(out_) / "scan.pdf").string();
  ASSERT_TRUE(fs::exists(out));
  EXPECT_EQ(pdfPages(out), 3);
  EXPECT_EQ(gJobsEnded, 1);
  EXPECT_EQ(gJobsAborted, 0);
  for (int n = 1; n <= 3; ++n) {
    const Gray page = enginePageOf(out, n, (tmp_ / ("scan" + std::to_string(n))).string());
    ASSERT_GT(page.width, 0);
    int left, top, right, bottom;
    page.inkBox(left, top, right, bottom);
    ASSERT_LT(left, page.width) << "page " << n << " is blank";
    // The block is the top-left quarter of the image's width and the top
    // quarter of its height, within half-inch margins.
    EXPECT_LT(right, page.width * 6 / 10) << n;
    EXPECT_LT(bottom, page.height * 4 / 10) << n;
    EXPECT_LT(top, page.height / 10) << n;
    EXPECT_LT(left, page.width / 10) << n;
  }
  EXPECT_EQ(postedCount(), 0u);
}

TEST_F(PrintEnginesTest, ACancelledImageJobAbortsTheLibraryJobAndLeavesNoFile) {
  std::vector<img::TiffPage> pages(4);
  const std::string data = (tmp_ / "long.tif").string();
  for (img::TiffPage& p : pages) p.ink = [&p](int x, int y) { return img::topLeftBlock(p, x, y); };
  ASSERT_TRUE(img::writeTiff(data, pages));
  // Set before the job is queued, since the worker may start on it at once. Four pages leave two
  // that must not begin.
  gCancelAtPage = 2;
  GuiPrintEnqueueJob(fileJob(request("cancelled.pdf"), kViewerImage, data));
  ASSERT_TRUE(drained());
  EXPECT_EQ(gPagesStarted, 2) << "the engine prints on to the end of its range, the worker stops after it";
  EXPECT_EQ(gJobsAborted, 1);
  EXPECT_EQ(gJobsEnded, 0);
  EXPECT_FALSE(fs::exists(fs::path(out_) / "cancelled.pdf"));

  // The next job prints as usual.
  gCancelAtPage = 0;
  // Shows that the abort left the image engine able to start another job: all 4 pages arrive and
  // the ended count goes from 0 to 1.
  GuiPrintEnqueueJob(fileJob(request("after.pdf"), kViewerImage, data));
  ASSERT_TRUE(drained());
  EXPECT_EQ(pdfPages((fs::path(out_) / "after.pdf").string()), 4);
  EXPECT_EQ(gJobsEnded, 1);
}

TEST_F(PrintEnginesTest, TheWorkerEndsItsOwnPdfEngine) {
  const std::string data = (tmp_ / "one.pdf").string();
  ASSERT_TRUE(pdffx::write(data, pdffx::Spec{}));
  GuiPrintEnqueueJob(fileJob(request("one.pdf"), kViewerPdf, data));
  // The job has to finish before the cancel below, so that the worker has really used a PDF
  // engine.
  ASSERT_TRUE(drained());
  GuiStopPrintWorker();
  {
    std::lock_guard lock(GuiGlobals().printQueueMutex);
    GuiCancelAllPrintJobs();
  }
  for (int i = 0; i < kGuiPrintCloseChecks && !GuiPrintQueue().ended; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(kGuiPrintCloseCheckMs));
  // The end is awaited before workerHadPdf_ is read, because the hook sets it while the worker is
  // closing. TearDown later repeats these steps and finds the worker already ended.
  ASSERT_TRUE(GuiPrintQueue().ended.load());
  EXPECT_TRUE(workerHadPdf_);
  // This thread made none.
  EXPECT_EQ(GuiDocumentEngineTable(kViewerPdf), nullptr);
}

}  // namespace
