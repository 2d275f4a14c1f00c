// Pages leaving the engine: extraction (the whole data file, as it is) and
// printing through the image library's print job, one band a page.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "tav/gui/engines/iface/gui_docview.h"
#include "tav/gui/engines/image/image_internal.h"
#include "tav/gui/env/globals.h"

namespace imageengine {

namespace {

namespace gdi = ostrell::gdi;

// Copies a document's data file to an output path and prints chosen pages through the image
// library's job calls. For printing, the kind letter and ranges become 0-based pages; printPage
// frames each one on the device and sets a plain mapping, and printOne works out the rectangle,
// then paints inside a job page and band. The printer sits in the record's dc field while a page
// is drawn, and the locked page in its page field between lock and release. Extraction touches
// neither field and works on two file handles of its own.
struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f != nullptr) std::fclose(f);
  }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// The 0-based pages a kind letter names; pages outside the document are
// dropped (the page selection keeps its ranges within it).
std::vector<int32_t> pagesOf(const ImageDocData& d, char kind, const PrintPageRange* ranges) {
  return docengine::pagesOfKind(kind, d.currentPage, d.lastPage, ranges,
                                [&d](const PrintPageRange& r, std::vector<int32_t>& pages) {
                                  // Ranges are 1-based and inclusive, pages 0-based: with lastPage
                                  // 4, a range of 0 to 9 is walked as 1 to 5 and gives 0 to 4. The
                                  // 64-bit counter cannot overflow at the top of the int32 range.
                                  for (int64_t p = std::max(1, r.first); p <= r.last && p <= d.lastPage + 1; ++p)
                                    pages.push_back(static_cast<int32_t>(p - 1));
                                });
}

// One band covering the printable rectangle, then none: a file printer
// draws the whole page at once.
struct Bands {
  gdi::Rect printable;
  int given = 0;
  gdi::Rect next() { return given++ == 0 ? printable : gdi::Rect{}; }
};

bool printOne(ImageDocData& d, gdi::DeviceContext& printer, GlimPrintJob* job, int32_t page, double top,
              double bottom, double left, double right) {
  const GlimApi& api = module().api;
  const gdi::Size ppi = printer.unitsPerInch();
  const gdi::Size paper = printer.physicalPageSize();
  const gdi::Point offset = printer.printingOffset();
  gdi::Rect printable;
  // Margins are in inches, and the offset moves the origin from the paper's edge to the printable
  // area: at 600 units per inch, a margin of 0.5 and an offset of 100 give 300 - 100 = 200.
  printable.left = static_cast<int>(ppi.cx * left) - offset.x;
  printable.top = static_cast<int>(ppi.cy * top) - offset.y;
  // Paper 5100 units wide with two margins of 0.5 inch at 600 per inch leaves 4500, so a left edge
  // of 200 gives a right edge of 4700.
  printable.right = printable.left + paper.cx - static_cast<int>(ppi.cx * (left + right));
  printable.bottom = printable.top + paper.cy - static_cast<int>(ppi.cy * (top + bottom));

  loadPage(d, page);
  if (const int32_t rc = api.jobPageStart(job, 0); rc != GLIM_OK) {
    showReturned("On print, GlimPrintJobPageStart returned %d", rc);
    return false;
  }
  Bands bands{printable};
  for (gdi::Rect band = bands.next();; band = bands.next()) {
    // The empty rectangle is the end mark. A printable area that is itself empty ends the page
    // here at once, with nothing painted and true returned.
    if (band.empty()) {
      api.jobPageEnd(job);
      return true;
    }
    int32_t needed = 0;
    if (const int32_t rc = api.jobBandStart(job, &needed); rc != GLIM_OK) {
      showReturned("On print, GlimPrintJobBandStart returned %d", rc);
      return false;
    }
    // When the library leaves this at 0 the band is not painted, but it is still ended below.
    if (needed != 0) {
      if (const int32_t rc = api.pageLock(d.view, page, &d.page); rc != GLIM_OK) {
        d.page = nullptr;
        showReturned("On print, GlimViewPageLock returned %d", rc);
        return false;
      }
      setPaintSettings(d, page, true, 0, 0);
      // The target places the whole page and the clip limits drawing to the band, so the scale
      // does not depend on how the page is divided.
      const GlimRect target{printable.left, printable.top, printable.right, printable.bottom};
      const GlimRect clip{band.left, band.top, band.right, band.bottom};
      const int32_t rc = api.rectPaint(nullptr, &printer, d.page, d.settings, page, &target, &clip, 0, 0,
                                       reinterpret_cast<uintptr_t>(job) | 1u, 0, 0);
      // Released before rc is looked at, so a failed paint unlocks the page too.
      api.pageRelease(d.view, page, 0);
      d.page = nullptr;
      if (rc != GLIM_OK) {
        showReturned("On print, GlimRectPaint returned %d", rc);
        api.jobBandEnd(job);
        api.jobPageEnd(job);
        return false;
      }
    }
    api.jobBandEnd(job);
  }
}

}  // namespace

int32_t extractPages(GuiDocView* doc, char, const PrintPageRange*, int32_t, const char* path) {
  if (path == nullptr || doc->dataPath == nullptr) return 0;
  File in(std::fopen(doc->dataPath, "rb"));
  if (!in) return 0;
  // Append mode keeps what the output already holds and puts the data after it.
  File out(std::fopen(path, "ab"));
  if (!out) return 0;
  std::vector<char> buffer(kCopyBlock);
  bool ok = true;
  for (;;) {
    const size_t n = std::fread(buffer.data(), 1, buffer.size(), in.get());
    if (n > 0 && std::fwrite(buffer.data(), 1, n, out.get()) != n) {
      ok = false;
      break;
    }
    // A short read means the end or an error, and ferror tells which. 70000 bytes come as 32000,
    // 32000 and 6000; 64000 bytes need a third read that returns 0.
    if (n < buffer.size()) {
      if (std::ferror(in.get()) != 0) ok = false;
      break;
    }
  }
  // Releasing the handles lets the result of fclose be checked without a second close by File.
  // Buffered output may fail to reach the disk only at this point.
  if (std::fclose(in.release()) != 0) ok = false;
  if (std::fclose(out.release()) != 0) ok = false;
  return ok ? 1 : 0;
}

int32_t printPage(GuiDocView* doc, gdi::DeviceContext* printer, PrintRequest* request, char kind,
                  const PrintPageRange* ranges, double top, double bottom, double left, double right) {
  ImageDocData* d = data(doc);
  if (d == nullptr || printer == nullptr) return 0;
  auto* job = request != nullptr ? static_cast<GlimPrintJob*>(request->imageJob) : nullptr;
  // An empty page list prints nothing and counts as success.
  for (int32_t page : pagesOf(*d, kind, ranges)) {
    if (GuiGlobals().cancel || !framePage(printer, true)) return 0;
    d->dc = printer;
    const int level = printer->save();
    // printOne computes in device units, so one logical unit has to be one device unit with both
    // origins at zero.
    printer->setMapMode(gdi::MapMode::Text);
    printer->setWindowOrg(gdi::Point{0, 0});
    printer->setViewportOrg(gdi::Point{0, 0});
    const bool ok = printOne(*d, *printer, job, page, top, bottom, left, right);
    printer->restore(level);
    d->dc = nullptr;
    if (!ok || !framePage(printer, false)) return 0;
  }
  return 1;
}

}  // namespace imageengine
