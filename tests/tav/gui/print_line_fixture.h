// Line-data documents of a fixture archive printed by the real print worker
// through the line-data engine to a stand-in printer whose PDF the tests read
// back. Applications name print overlays in their option text; a page hook
// can hold the worker at the start of a page.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/gdi/device_context.h"
#include "platform/os/process.h"
#include "platform/print/printer_document.h"
#include "platform/print/printer_settings.h"
#include "tav/cs/api/qvrcs_doc.h"
#include "tav/cs/api/qvrcs_hits.h"
#include "tav/cs/api/qvrcs_search.h"
#include "tav/gui/engines/iface/doc_engine.h"
#include "tav/gui/engines/line/line_engine.h"
#include "tav/gui/view/doc_retrieve.h"
#include "tav/gui/print/print_queue.h"
#include "tav/gui/print/print_worker.h"
#include "tests/platform/print/fake_destinations.h"
#include "tests/tav/gui/folder_fixture.h"

namespace print_line_fixture {

namespace archive = ostrell::test::archive;
namespace fs = std::filesystem;

inline constexpr const char* kFolder = "Printing";
// Records end at 0x0A and carry an ANSI carriage control in their first column, which is the shape
// pagesOf writes.
inline constexpr const char* kLineOptions =
    "[@_FIXED_@]\nCC=ANSI\nCDPG=1252\nRECFM=D\nRECDELIM=0A\nPWIDTH=8.5\nPLENGTH=11\n";

// Column one of each record is the carriage control: "1" starts a new page and a blank moves down
// one line. pagesOf("N-0", 2) gives "1N-0 PAGE 1\n LINE TWO\n1N-0 PAGE 2\n LINE TWO\n"; a count of
// 0 gives no data.
inline std::string pagesOf(const std::string& account, int count) {
  std::string data;
  for (int p = 1; p <= count; ++p) data += "1" + account + " PAGE " + std::to_string(p) + "\n LINE TWO\n";
  return data;
}

// An application's overlay section: (name, file) pairs in that order.
inline std::string overlaySection(const std::vector<std::pair<std::string, std::string>>& overlays) {
  // The pairs {"B", "FORMS2"}, {"A", "FORMS1"} become NAME_1=B, FILE_1=FORMS2, NAME_2=A,
  // FILE_2=FORMS1. The suffix ties a name to its file and counts from 1, and nothing is sorted
  // here, so a test can hand over the same list in two orders.
  std::string text = "[_LOCAL_PRINT_OVERLAY_]\n";
  for (size_t i = 0; i < overlays.size(); ++i) {
    text += "IMAGE_OVERLAY_NAME_" + std::to_string(i + 1) + "=" + overlays[i].first + "\n";
    text += "IMAGE_OVERLAY_FILE_" + std::to_string(i + 1) + "=" + overlays[i].second + "\n";
  }
  return text;
}

// Applications 6101..: one per entry, with its overlay section; one document
// per (application index, account, pages).
struct Doc {
  // Zero-based index into the applications given to model(); it is not range-checked.
  int app;
  std::string account;
  int pages;
};
// Extends the base folder model with one group and one folder. Both are pushed last, so a caller
// can still reach them through back() and add to them.
inline archive::ArchiveModel model(const std::vector<std::vector<std::pair<std::string, std::string>>>& apps,
                                   const std::vector<Doc>& docs) {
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
  // Several applications in one group are told apart by an application-id field.
  archive::AgFieldDef appId;
  appId.name = "APPID";
  appId.type = 'S';
  appId.stringLen = 8;
  appId.mask = 0x08;
  // With a single application the field is left out, and the documents below then leave out its
  // value too; the two conditions must stay the same.
  if (apps.size() > 1) group.fields.push_back(appId);
  std::vector<int32_t> aids;
  for (size_t i = 0; i < apps.size(); ++i) {
    archive::AppDef line;
    line.aid = static_cast<int32_t>(6101 + i);
    line.name = line.description = "PRTLINE" + std::to_string(i);
    line.alias = "PL" + std::to_string(i);
    line.docType = 'L';
    // An application without overlays gets the plain line options, without even an empty section
    // header.
    line.optionText = std::string(kLineOptions) + (apps[i].empty() ? "" : overlaySection(apps[i]));
    group.apps.push_back(line);
    aids.push_back(line.aid);
  }
  archive::AgPermDef perm;
  perm.docPerms = 0x77;
  perm.annPerms = 1;
  perm.id = 0;
  archive::AgPermDef perm1 = perm;
  perm1.id = 1;
  group.perms = {perm, perm1};
  // The group goes in by copy, so later changes to the local variable would not reach the model.
  m.appGroups.push_back(group);

  archive::FolderDef f;
  f.fid = 7201;
  f.name = kFolder;
  f.description = "Documents to print";
  f.agids = {5104};
  f.fields = {folder_fixture::field("Account", 'S', 'B', {0, -1}, {0, -1}, 1, 1 | 256)};
  f.fields[0].maps.resize(1);
  f.apps = {{5104, aids}};
  f.perms = {{0, 1, -1}, {1, 0xEF, -1}};
  m.folders.push_back(f);

  for (const Doc& d : docs) {
    archive::DocumentDef doc;
    doc.agid = 5104;
    // Index 2 becomes application 6103, by the same formula that numbered the applications above.
    doc.aid = 6101 + d.app;
    doc.objectName = "1FAA";
    // Values follow the order of group.fields: the account first, then the application id.
    doc.values = {d.account};
    // This repeats the alias given to the application above, "PL2" for index 2, so that the
    // document can be told apart from those of the other applications.
    if (apps.size() > 1) doc.values.push_back("PL" + std::to_string(d.app));
    doc.data = pagesOf(d.account, d.pages);
    m.documents.push_back(doc);
  }
  return m;
}

// A page picture read back with pdftoppm (gray, 30 dpi).
struct Gray {
  // A width of 0 marks a picture that could not be made or read.
  int width = 0, height = 0;
  std::vector<unsigned char> pixels;
  // Pixels lie row by row from the top, one byte each. Coordinates are not checked, so they must
  // lie inside the picture.
  bool dark(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x] < 128; }
  // Share of dark pixels in the box given as fractions of the page.
  double darkShare(double left, double top, double right, double bottom) const {
    // The right and bottom edges are exclusive. On a picture of 255 by 330 pixels the box (0.2,
    // 0.07, 0.8, 0.10) covers columns 51 to 203 and rows 23 to 32, or 1530 pixels.
    int dark = 0, all = 0;
    for (int y = static_cast<int>(top * height); y < static_cast<int>(bottom * height); ++y)
      for (int x = static_cast<int>(left * width); x < static_cast<int>(right * width); ++x, ++all) dark += this->dark(x, y);
    // An empty picture gives 0 instead of dividing by zero. A test that expects little dark must
    // therefore check the width first, or a failed rendering would pass.
    return all == 0 ? 0 : static_cast<double>(dark) / all;
  }
};

// Renders one page to prefix + ".pgm" and reads that file back. The caller picks a prefix per page
// so that pictures do not overwrite each other; a failure gives an empty Gray.
inline Gray pageOf(const std::string& pdf, int page, const std::string& prefix) {
  Gray g;
  const std::string n = std::to_string(page);
  if (ostrell::os::runProgram({"pdftoppm", "-gray", "-r", "30", "-f", n, "-l", n, "-singlefile", pdf, prefix}) != 0)
    return g;
  std::ifstream in(prefix + ".pgm", std::ios::binary);
  const std::string pgm((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  int maxValue = 0, consumed = 0;
  // %n does not count as a converted item, so a complete header yields 3. A fresh Gray is returned
  // because the sizes in g may already be set.
  if (std::sscanf(pgm.c_str(), "P5 %d %d %d%n", &g.width, &g.height, &maxValue, &consumed) != 3) return Gray{};
  // One whitespace byte separates the header from the pixels. For "P5\n255 330\n255\n" the scan
  // stops after 14 bytes and the pixels start at 15.
  const size_t start = static_cast<size_t>(consumed) + 1;
  const size_t size = static_cast<size_t>(g.width) * g.height;
  // A short file is refused, so that a picture with a size also has a pixel for each position.
  if (pgm.size() < start + size) return Gray{};
  g.pixels.assign(pgm.begin() + static_cast<std::ptrdiff_t>(start), pgm.begin() + static_cast<std::ptrdiff_t>(start + size));
  return g;
}

// The worker waits at the start of the page with this number (counting every
// page begun from 1) and the pages after it; kRunFree lets it print.
inline constexpr int kRunFree = 1 << 30;
// The test thread sets this while the worker thread polls it, hence the atomics.
inline std::atomic<int> gHoldAt{kRunFree};
inline std::atomic<int> gPagesBegun{0};
inline std::atomic<bool> gWaiting{false};

inline ostrell::gdi::DeviceContext* holdingPageHook(ostrell::gdi::DeviceContext* dc, bool start, void* context) {
  if (start) {
    // The count runs on across jobs until SetUp clears it, and page ends do not add to it.
    const int n = ++gPagesBegun;
    // With gHoldAt at 2, page 1 passes and page 2 stays here until the value rises above 2. It is
    // read again in each round, so a test frees the worker just by storing kRunFree.
    while (n >= gHoldAt) {
      gWaiting = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    gWaiting = false;
  }
  // Page starts and ends both go on to the program's own hook, and the engine receives the device
  // context which that hook returns.
  return GuiPrintLinePageHook(dc, start, context);
}

// Runs the print worker thread against a fake printer. A test builds a request, wraps it in a job
// with hitJob, enqueues it, waits with drained and then reads the pages through jobPdf and pageOf.
class PrintLineFixture : public folder_fixture::FolderWindowFixture {
 protected:
  void SetUp() override {
    FolderWindowFixture::SetUp();
    // A failed ASSERT in the base SetUp only leaves that function, so the failure has to be looked
    // for here.
    if (HasFatalFailure()) return;
    GuiClientGlobals& g = GuiGlobals();
    g.dataFolder = (tmp_ / "data").string() + "/";
    g.resourceFolder = (tmp_ / "res").string() + "/";
    g.printFolder = (tmp_ / "print").string() + "/";
    for (const std::string& f : {g.dataFolder, g.resourceFolder, g.printFolder}) fs::create_directories(f);
    g.mainFrame = frame_;
    GuiInstallDocRetrieval();
    GuiReleaseDocumentEngines();
    LineEngine_Bind();
    // These variables outlive a single test, so they are reset before the hook that reads them is
    // installed.
    gHoldAt = kRunFree;
    gPagesBegun = 0;
    gWaiting = false;
    LineEngine_SetPageHook(&holdingPageHook, nullptr);

    // The state is shared between the fixture and the installed layer, which lets the tests read
    // the printed jobs.
    printers_ = std::make_shared<ostrell::test::FakeDestinations::Shared>();
    ostrell::print::PrinterInfo laser;
    laser.name = "laser";
    laser.isDefault = true;
    printers_->printers = {laser};
    ostrell::print::setDestinationLayer(std::make_unique<ostrell::test::FakeDestinations>(printers_));

    GuiPrintWorkerHooks& hooks = GuiPrintHooks();
    hooks = GuiPrintWorkerHooks{};
    hooks.screenWidth = 1024;
    hooks.screenHeight = 768;
    // Functions posted by the worker are dropped, not run.
    hooks.post = [](std::function<void()>) {};
    // Signs on to the archive under root_ with the user and password of the request. The lambda
    // holds this, so TearDown has to take it out again.
    hooks.logon = [this](const PrintRequest& r, QvrHandle** out) {
      return QvrCs_Logon(folder_fixture::kServer, folder_fixture::kServer, r.user, r.password, 'L', 0, root_.c_str(),
                         out);
    };
    GuiPrintQueue().pdfPending = false;
    // The worker starts last, once the printer layer, the hooks and the folders it depends on are
    // in place.
    ASSERT_TRUE(GuiStartPrintQueue());
  }

  void TearDown() override {
    // A worker held in the page hook has to be let go first; otherwise it would keep looping there
    // and could not end.
    gHoldAt = kRunFree;
    GuiStopPrintWorker();
    {
      std::lock_guard lock(GuiGlobals().printQueueMutex);
      GuiCancelAllPrintJobs();
    }
    // Polls for a limited time, so a worker that hangs fails the expectation below instead of
    // blocking the run.
    for (int i = 0; i < kGuiPrintCloseChecks && !GuiPrintQueue().ended; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(kGuiPrintCloseCheckMs));
    EXPECT_TRUE(GuiPrintQueue().ended.load());
    // Hooks, page hook and printer layer go only after the wait for the worker, which may use them
    // until it ends.
    GuiPrintHooks() = GuiPrintWorkerHooks{};
    LineEngine_SetPageHook(nullptr, nullptr);
    ostrell::print::setDestinationLayer(nullptr);
    folder_ = nullptr;
    GuiGlobals().mainFrame = nullptr;
    FolderWindowFixture::TearDown();
    GuiReleaseDocumentEngines();
  }

  // Finds the one document whose account starts with the given value. The folder is opened at the
  // first call and reused; the next search frees the hit, so a caller that needs it longer must
  // copy it.
  QvrHit* hit(const std::string& accountValue) {
    QvrHandle* s = GuiLogon().session;
    if (folder_ == nullptr) {
      QvrResult r = QvrCs_OpenFolder(s, kFolder, &folder_);
      EXPECT_EQ(r.severity, static_cast<uint32_t>(QVR_SEV_OK))
          << "reason " << r.reason << " " << (r.serverMessage != nullptr ? r.serverMessage : "");
      if (folder_ == nullptr) return nullptr;
    }
    // "ONE-1" is searched as "ONE-1%". The criterion keeps only a pointer, so the text sits in a
    // member and the pointer is cleared after the search.
    std::snprintf(value_, sizeof value_, "%s%%", accountValue.c_str());
    QvrCriterion& criterion = folder_->criteria[folder_->queryOrder[0]];
    criterion.op = QVR_OP_LIKE;
    criterion.value1 = value_;
    int32_t errorAt[2] = {0, 0};
    QvrResult r = QvrCs_SearchFolder(s, folder_, 0, 0, nullptr, nullptr, nullptr, errorAt);
    criterion.value1 = nullptr;
    criterion.op = 0;
    EXPECT_LE(r.severity, static_cast<uint32_t>(QVR_SEV_NOTICE)) << accountValue;
    // As the search goes by prefix, no account in the model may begin with another account in
    // full.
    EXPECT_EQ(QvrCs_GetHitCount(s, folder_), 1) << accountValue;
    return QvrCs_GetFirstHit(s, folder_);
  }

  // Fills in a request for a portrait print of one copy. Printer, folder and server match what
  // SetUp and the model provide; a test adds only what it varies, such as the overlay.
  PrintRequest* request() {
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
    std::snprintf(r->printer, sizeof r->printer, "laser");
    std::snprintf(r->portName, sizeof r->portName, "file");
    std::snprintf(r->queuedAt, sizeof r->queuedAt, "Tue Dec 15 01:00:00 2026");
    r->devMode = ostrell::print::PrinterSettings{}.toBytes();
    r->copies = 1;
    r->marginTop = r->marginBottom = r->marginLeft = r->marginRight = 0.5;
    return r;
  }

  // A job made from the account's hit, titled by the account.
  PrintJob* hitJob(PrintRequest* r, const std::string& accountValue) {
    auto* job = new PrintJob{};
    job->request = r;
    std::snprintf(job->title, sizeof job->title, "%s", accountValue.c_str());
    job->needsRetrieval = 1;
    // The job gets its own copy of the hit, because the next search frees the original.
    job->hit = GuiPrintCopyHit(hit(accountValue));
    return job;
  }

  // Waits (handling posted events) until the condition holds; false after 30 s.
  static bool waitFor(const std::function<bool()>& condition) {
    // 3000 rounds of 10 ms make the 30 seconds; time spent on events comes on top.
    for (int i = 0; i < 3000; ++i) {
      ostrell::test::processPending();
      if (condition()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return condition();
  }

  // An empty queue says only that the job is gone, not that it printed, so the tests check the
  // number of printed jobs afterwards.
  bool drained() {
    return waitFor([] {
      std::lock_guard lock(GuiGlobals().printQueueMutex);
      return GuiPrintQueue().head == nullptr;
    });
  }

  std::string jobPdf(size_t index) {
    const std::string pdf = (tmp_ / ("job" + std::to_string(index) + ".pdf")).string();
    // The temporary stream closes at the end of this statement, so the file is complete before a
    // PDF tool opens it. An index without a job throws.
    std::ofstream(pdf, std::ios::binary) << printers_->jobs.at(index).bytes;
    return pdf;
  }
  int pdfPages(const std::string& pdf) {
    const std::string info = ostrell::os::runProgramForOutput({"pdfinfo", pdf}).output;
    const size_t at = info.find("Pages:");
    // Skips the six characters of "Pages:"; stoi passes over the blanks that follow. Without that
    // line the result is -1, which matches no expected count.
    return at == std::string::npos ? -1 : std::stoi(info.substr(at + 6));
  }

  std::shared_ptr<ostrell::test::FakeDestinations::Shared> printers_;
  QvrFolder* folder_ = nullptr;
  char value_[64] = {};
};

}  // namespace print_line_fixture
