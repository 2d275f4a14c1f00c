// 1,000 pages of a line-data document of a fixture local archive, queued as
// one job and printed by the print worker (its own logon, retrieval into a P
// file, the line-data engine drawing each page on the file printer's PDF),
// against the same lines drawn in the same face straight onto a cairo PDF
// surface, in the same run. Goal: the worker within twice the plain drawing.
#include <cairo-pdf.h>
#include <cairo.h>

#include <benchmark/benchmark.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/bench_run.h"
#include "bench/support/private_display.h"
#include "platform/os/process.h"
#include "platform/print/destinations.h"
#include "platform/print/printer_settings.h"
#include "tav/cs/api/qvrcs_hits.h"
#include "tav/cs/api/qvrcs_search.h"
#include "tav/gui/engines/line/line_engine.h"
#include "tav/gui/view/doc_retrieve.h"
#include "tav/gui/print/print_queue.h"
#include "tav/gui/print/print_worker.h"
#include "tests/tav/gui/folder_fixture.h"

namespace {

namespace archive = ostrell::test::archive;
namespace fs = std::filesystem;

// The document, the plain drawing and the final page check all take their size from these two
// constants, so both sides keep drawing the same amount when one changes.
constexpr int kPages = 1000;
constexpr int kLinesPerPage = 60;
constexpr const char* kFolder = "Printing";

std::string lineOf(int page, int line) {
  char text[96];
  std::snprintf(text, sizeof text, "PAGE %04d LINE %02d  ACCOUNT A-1001  AMOUNT %8.2f  REFERENCE %06d", page, line,
                page * 1.25 + line, page * 100 + line);
  return text;
}

std::string document() {
  std::string data;
  for (int p = 1; p <= kPages; ++p)
    for (int l = 1; l <= kLinesPerPage; ++l) data += (l == 1 ? "1" : " ") + lineOf(p, l) + "\n";
  return data;
}

class PrintBench : public folder_fixture::FolderWindowFixture {
 protected:
  // Adds one group, one folder and one document to the shared model. The ids tie them together:
  // 5104 and 6102 must be the same in the group, the folder's lists and the document.
  archive::ArchiveModel fixtureModel() const override {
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
    // RECDELIM=0A matches the newline that document() puts after each line.
    line.optionText = "[@_FIXED_@]\nCC=ANSI\nCDPG=1252\nRECFM=D\nRECDELIM=0A\nPWIDTH=8.5\nPLENGTH=11\n";
    group.apps = {line};
    archive::AgPermDef perm;
    perm.docPerms = 0x77;
    perm.annPerms = 1;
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
    archive::DocumentDef d;
    d.agid = 5104;
    d.aid = 6102;
    d.objectName = "1FAA";
    // The search pattern "BIG-1%" has to match this value and no other document's in the folder,
    // as the test demands exactly one hit.
    d.values = {"BIG-1"};
    d.data = document();
    // Moved, not copied, because the data holds 60,000 lines of 70 bytes, about 4.2 MB.
    m.documents.push_back(std::move(d));
    return m;
  }
};

// The plain peer: each line shown in the face the engine's default font maps
// to, at the size that puts its 80 columns across the same margins.
void drawStraight(const std::string& path) {
  // Cairo measures a PDF surface in points of 1/72 inch, so this is an A4 page with margins of
  // half an inch.
  const double width = 595.2, height = 841.68, margin = 36;
  cairo_surface_t* surface = cairo_pdf_surface_create(path.c_str(), width, height);
  cairo_t* cr = cairo_create(surface);
  cairo_select_font_face(cr, "Liberation Mono", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  // A glyph of this face is 0.6 of the font size wide: 523.2 points between the margins / 80
  // columns = 6.54 a column, and 6.54 / 0.6 = 10.9 points.
  const double size = (width - 2 * margin) / 80 / 0.6;
  cairo_set_font_size(cr, size);
  for (int p = 1; p <= kPages; ++p) {
    for (int l = 1; l <= kLinesPerPage; ++l) {
      cairo_move_to(cr, margin, margin + l * size * 1.13);
      cairo_show_text(cr, lineOf(p, l).c_str());
    }
    cairo_show_page(cr);
  }
  cairo_destroy(cr);
  // Finishing writes the rest of the PDF and closes it, so that cost is part of the measured time
  // and the file size can be read afterwards.
  cairo_surface_finish(surface);
  cairo_surface_destroy(surface);
}

TEST_F(PrintBench, Run) {
  GuiClientGlobals& g = GuiGlobals();
  g.dataFolder = (tmp_ / "data").string() + "/";
  g.resourceFolder = (tmp_ / "res").string() + "/";
  g.printFolder = (tmp_ / "print").string() + "/";
  for (const std::string& f : {g.dataFolder, g.resourceFolder, g.printFolder}) fs::create_directories(f);
  GuiInstallDocRetrieval();
  LineEngine_Bind();
  LineEngine_SetPageHook(&GuiPrintLinePageHook, nullptr);
  GuiPrintHooks() = GuiPrintWorkerHooks{};
  GuiPrintHooks().screenWidth = 1024;
  GuiPrintHooks().screenHeight = 768;
  std::vector<std::string> messages;
  // The posted function is never run; a post is only recorded, and the test takes it as a failure.
  // The lambda refers to the local messages, so the hooks must be reset before this test returns.
  GuiPrintHooks().post = [&](std::function<void()>) { messages.push_back("a message"); };
  ASSERT_TRUE(GuiStartPrintQueue());

  QvrFolder* folder = nullptr;
  ASSERT_EQ(QvrCs_OpenFolder(GuiLogon().session, kFolder, &folder).severity, 0u);
  static char value[] = "BIG-1%";
  QvrCriterion& account = folder->criteria[folder->queryOrder[0]];
  account.op = QVR_OP_LIKE;
  account.value1 = value;
  int32_t errorAt[2] = {0, 0};
  QvrCs_SearchFolder(GuiLogon().session, folder, 0, 0, nullptr, nullptr, nullptr, errorAt);
  // The folder outlives this use of the buffer, so its criterion is not left pointing there.
  account.value1 = nullptr;
  ASSERT_EQ(QvrCs_GetHitCount(GuiLogon().session, folder), 1);
  QvrHit* hit = QvrCs_GetFirstHit(GuiLogon().session, folder);
  const std::string out = (tmp_ / "worker.pdf").string();

  // Queues one job and blocks until the queue is empty, so that a caller's clock covers the
  // printing and not just the queueing.
  auto printOnce = [&] {
    auto* r = new PrintRequest{};
    std::snprintf(r->server, sizeof r->server, "%s", folder_fixture::kServer);
    std::snprintf(r->user, sizeof r->user, "%s", archive::kAdminUser);
    std::snprintf(r->password, sizeof r->password, "%s", archive::kAdminPassword);
    std::snprintf(r->directory, sizeof r->directory, "%s", root_.c_str());
    r->protocol = 'L';
    std::snprintf(r->folder, sizeof r->folder, "%s", kFolder);
    r->localPrint = 1;
    r->fidelity = 'C';
    r->orientation = PrintOrientation::Portrait;
    r->pageKind = 'A';
    std::snprintf(r->printer, sizeof r->printer, "%s", ostrell::print::kFilePrinterName);
    ostrell::print::PrinterSettings settings;
    // Each run prints to the same path, so the size and page count checked at the end are those of
    // the last run.
    settings.outputFile = out;
    r->devMode = settings.toBytes();
    r->copies = 1;
    r->marginTop = r->marginBottom = r->marginLeft = r->marginRight = 0.5;
    auto* job = new PrintJob{};
    job->request = r;
    std::snprintf(job->title, sizeof job->title, "BIG-1");
    job->needsRetrieval = 1;
    job->hit = GuiPrintCopyHit(hit);
    GuiPrintEnqueueJob(job);
    for (;;) {
      {
        // The lock is dropped before the sleep, otherwise the worker could not get at the queue
        // while this thread waits.
        std::lock_guard lock(g.printQueueMutex);
        if (GuiPrintQueue().head == nullptr) break;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  };

  double worker = 0, straight = 0;
  // Real time is needed because the printing happens on the worker's thread while this one mostly
  // sleeps; its own processor time would show almost nothing.
  benchmark::RegisterBenchmark("PrintWorker/LineData/1000pages", [&](benchmark::State& state) {
    for (auto _ : state) printOnce();
    if (!messages.empty()) state.SkipWithError("the worker reported a failure");
  })->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
  benchmark::RegisterBenchmark("CairoPdf/SameLines/1000pages", [&](benchmark::State& state) {
    for (auto _ : state) drawStraight((tmp_ / "straight.pdf").string());
  })->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

  // The ratio, measured the same way once more outside the reporter.
  auto timeOf = [](auto&& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  };
  benchmark::RunSpecifiedBenchmarks();
  // The registered lambdas refer to locals of this test and must not be run after it returns.
  benchmark::ClearRegisteredBenchmarks();
  worker = timeOf(printOnce);
  straight = timeOf([&] { drawStraight((tmp_ / "straight.pdf").string()); });
  // The ratio is only printed; no expectation fails when it exceeds the goal.
  std::printf("worker %.1f ms, straight cairo %.1f ms, ratio %.2f\n", worker, straight, worker / straight);
  std::printf("worker PDF %ju bytes, straight PDF %ju bytes\n", static_cast<uintmax_t>(fs::file_size(out)),
              static_cast<uintmax_t>(fs::file_size(tmp_ / "straight.pdf")));
  EXPECT_TRUE(messages.empty());
  const std::string info = ostrell::os::runProgramForOutput({"pdfinfo", out}).output;
  const size_t pagesAt = info.find("Pages:");
  ASSERT_NE(pagesAt, std::string::npos) << info;
  // The 6 skips "Pages:", and stoi passes over the blanks before the number.
  EXPECT_EQ(std::stoi(info.substr(pagesAt + 6)), kPages);

  // The order matters: ask the worker to stop, drop what is still queued, wait until it reports
  // its end, and only then take away the hooks it may still call.
  GuiStopPrintWorker();
  {
    std::lock_guard lock(g.printQueueMutex);
    GuiCancelAllPrintJobs();
  }
  while (!GuiPrintQueue().ended) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  LineEngine_SetPageHook(nullptr, nullptr);
  GuiPrintHooks() = GuiPrintWorkerHooks{};
}

}  // namespace
