// Pages leaving the engine: extraction into a file (as AFP or as text) and
// printing on a printer's device context.
#include <wx/app.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "tav/gui/engines/afp/afp_internal.h"
#include "tav/gui/engines/iface/doc_engine.h"
#include "tav/gui/engines/iface/gui_docview.h"
#include "tav/gui/env/globals.h"
#include "tav/gui/env/message.h"

namespace afpengine {

namespace {

namespace gdi = ostrell::gdi;

// The 0-based pages a kind letter names; pages outside the loaded file are
// kept so that the caller sees them fail.
std::vector<int32_t> pagesOf(const AfpDocData& d, char kind, const PrintPageRange* ranges) {
  return docengine::pagesOfKind(kind, d.currentPage, d.lastPage, ranges,
                                [&d](const PrintPageRange& r, std::vector<int32_t>& pages) {
                                  // The 64-bit counter keeps ++p from overflowing when r.last is
                                  // the largest int32_t. The second test caps a huge range just
                                  // past the file: with lastPage 4, a range of 1 to 1000 yields
                                  // pages 0 to 5 and stops.
                                  for (int64_t p = r.first; p <= r.last && p - r.first <= d.lastPage + 1; ++p)
                                    pages.push_back(static_cast<int32_t>(p - 1));
                                });
}

// Converts the page the filter already stands on, so FLTSetPos must come first. An ASCII driver
// made for this one page takes the place of the document's own during FLTCvtFile.
bool convertAsText(AfpDocData& d, KvxExtFile* file, int32_t page) {
  Module& m = module();
  KvxODrv* ascii = GetAscODrv(m.mapper);
  if (ascii == nullptr) {
    GuiMessageBox(kMsgNoAsciiDriver, 0, nullptr, 0);
    return false;
  }
  m.api.ODWSetGotoFile(ascii, 1);
  d.textTarget = KvxTextTarget{file, page};
  d.appData[KVX_APP_TEXT_TARGET] = &d.textTarget;
  ODASetOdAppData(ascii, d.appData.data());
  m.api.BDTSetODrv(d.docSt, ascii);
  m.api.BDT_MED_SetOrigin(d.docSt, 0, 0);
  const bool ok = FLTCvtFile(d.filter) != 0;
  DeleteAscODrv(ascii);
  // The document state outlives the ASCII driver, so its own driver goes back whether or not the
  // conversion worked.
  m.api.BDTSetODrv(d.docSt, d.driver);
  // The caller closes the file after the loop, so the slot must not keep pointing at a target that
  // names it.
  d.appData[KVX_APP_TEXT_TARGET] = nullptr;
  return ok;
}

}  // namespace

int32_t extractPages(GuiDocView* doc, char kind, const PrintPageRange* ranges, int32_t native, const char* path) {
  AfpDocData* d = data(doc);
  Module& m = module();
  if (path == nullptr || !ensurePortOpen(*d)) return 0;
  // Every return from here on has to clear busy again.
  m.busy = true;
  KvxExtFile* file = FLTEFileOpen(path, "ab");
  if (file == nullptr) {
    m.busy = false;
    return 0;
  }
  if (native != 0) {
    if (FLTExtBegin(d->filter, file, kind == 'A' ? 1 : 0, 0) == -1) {
      FLTEFileClose(file);
      m.busy = false;
      return 0;
    }
  } else {
    dropFoundText(*d);
  }
  bool ok = true;
  for (int32_t page : pagesOf(*d, kind, ranges)) {
    // A cancel leaves ok true: the pages appended so far stay in the file and the answer is still
    // 1.
    if (GuiGlobals().cancel) break;
    if (FLTSetPos(d->filter, page, d->copyGroup) == 0) {
      ok = false;
      break;
    }
    // The two paths report failure differently: FLTExtract by -1, convertAsText by false.
    const bool done = native != 0 ? FLTExtract(d->filter) != -1 : convertAsText(*d, file, page);
    if (!done) {
      ok = false;
      break;
    }
    if (wxTheApp != nullptr) GuiPumpMessages(false);
  }
  // Also reached after a failed or cancelled loop, so an extraction that was begun is still ended
  // on the last piece.
  if (native != 0 && exportState().lastPiece && FLTExtEnd(d->filter) == -1) ok = false;
  if (FLTEFileClose(file) == 0) ok = false;
  m.busy = false;
  return ok ? 1 : 0;
}

int32_t printPage(GuiDocView* doc, gdi::DeviceContext* printer, PrintRequest*, char kind, const PrintPageRange* ranges,
                  double top, double bottom, double left, double right) {
  AfpDocData* d = data(doc);
  const BoundEntries& api = module().api;
  if (printer == nullptr || !ensurePortOpen(*d)) return 0;
  for (int32_t page : pagesOf(*d, kind, ranges)) {
    // The print worker's cancel stops the job between pages.
    const DocEngineHost& host = GuiDocEngineHost();
    if (host.printCancelled != nullptr && host.printCancelled()) return 0;
    {
      // Margins that leave nothing to print on would scale the page to nothing.
      const gdi::Size paper = printer->physicalPageSize();
      const gdi::Size ppi = printer->unitsPerInch();
      // Checked before framePage starts a page; it also keeps the divisors below positive. Paper
      // 5100 pixels wide at 600 per inch with side margins of 4.25 inches each leaves 0 and is
      // refused.
      if (paper.cx - ppi.cx * (left + right) <= 0 || paper.cy - ppi.cy * (top + bottom) <= 0) return 0;
    }
    if (!framePage(printer, true)) return 0;
    d->dc = printer;
    const int level = printer->save();
    api.ODWSetDeviceContext(d->driver, printer, 1);
    // GDI accepts window and viewport extents of the caller's choice only in a scalable mode, so
    // this precedes them.
    printer->setMapMode(gdi::MapMode::Anisotropic);
    printer->setBackgroundMode(gdi::BackgroundMode::Transparent);
    printer->setTextAlign(gdi::TextAlign::Baseline);
    printer->setTextColour(gdi::rgb(0, 0, 0));
    FLTSetPos(d->filter, page, d->copyGroup);
    loadPageSize(*d);
    api.BDT_MED_SetExtent(d->docSt, d->pageHeight, d->pageWidth);
    api.BDT_MED_SetOrigin(d->docSt, 0, 0);

    const gdi::Size paper = printer->physicalPageSize();
    const gdi::Point offset = printer->printingOffset();
    const gdi::Size ppi = printer->unitsPerInch();
    const double printableW = paper.cx - ppi.cx * (left + right);
    const double printableH = paper.cy - ppi.cy * (top + bottom);
    double fitHeight = d->extentY;
    // A wide page is measured as if it had the paper's proportions. An extent of 7920 by 6120 on
    // 5100 by 6600 paper gives a fitHeight of about 10249.
    if (d->extentX > d->extentY && paper.cx > 0)
      fitHeight = std::max<double>(d->extentY, static_cast<double>(d->extentX) * paper.cy / paper.cx);
    // Rounded up, so that the page stays inside the margins.
    const double exact = std::max(d->extentX * ppi.cx / printableW, fitHeight * ppi.cy / printableH);
    // Logical units per printed inch. A 6120 by 7920 extent on 5100 by 6600 pixels at 600 per inch
    // gives 720 without margins; half-inch margins give max(816, 792) = 816.
    const int e = static_cast<int>(std::clamp(std::ceil(exact), 1.0, 1e9));
    d->windowExtent = e;
    printer->setWindowOrg(gdi::Point{0, 0});
    // Margins count from the paper's edge but device coordinates from the printable area, hence
    // the subtraction: 300 pixels of margin less an offset of 100 gives 200.
    printer->setViewportOrg(gdi::Point{static_cast<int>(ppi.cx * left) - offset.x,
                                       static_cast<int>(ppi.cy * top) - offset.y});
    // The same extent on both axes against the printer's own ppi keeps proportions even where its
    // two resolutions differ.
    printer->setWindowExt(gdi::Size{e, e});
    printer->setViewportExt(ppi);
    // The form goes under the page, so the page is drawn over it.
    if (host.drawPrintOverlay != nullptr) host.drawPrintOverlay(printer, d->extentX, d->extentY);
    setFilePosition(*d, page);
    api.ODWSetDeviceContext(d->driver, nullptr, 0);
    printer->restore(level);
    d->dc = nullptr;
    if (!framePage(printer, false)) return 0;
  }
  return 1;
}

}  // namespace afpengine
