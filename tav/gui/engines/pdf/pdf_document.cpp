// Opening and closing a document, its pages, painting, scroll state, zoom,
// rotation and the display options.
#include <wx/window.h>

#include <algorithm>
#include <cmath>
#include <new>

#include "tav/cs/api/qvrcs_doc.h"
#include "tav/gui/engines/iface/engine_support.h"
#include "tav/gui/engines/iface/gui_docview.h"
#include "tav/gui/engines/iface/page_scroll.h"
#include "tav/gui/engines/pdf/pdf_internal.h"
#include "tav/gui/env/globals.h"
#include "tav/gui/env/message.h"

namespace pdfengine {

namespace {

using docengine::percentOf;
using docengine::rescale;

// Opens a document through the reader's objects, keeps its view state in PdfDocData and draws its
// pages. Page size and zoom give drawZoom, from which recompute() derives pixel size, scroll
// ranges and origins, so readPageSize(), computeDrawZoom() and recompute() run in that order.
// Navigation, scrolling and zooming mostly change this state and ask for a repaint; flags such as
// goToTop and goToBottom leave work to the next paint, when the window size is certain. One paint
// runs at a time in the whole module. While noRepaint is set, paint() draws a thumbnail and
// restores the view's zoom.
int32_t roundDiv(int64_t num, int64_t den) {
  if (den == 0) return 0;
  return static_cast<int32_t>(std::llround(static_cast<double>(num) / static_cast<double>(den)));
}

int16_t degreesOf(char letter) {
  switch (letter) {
    case '1': return 180;
    case '2': return 90;
    case '9': return 270;
    default: return 0;
  }
}

// Adds the user's turn to the page's own: 270 + 180 = 450 gives 90. A sum that is no multiple of
// 90, such as 45 + 90, falls back to the page's rotation alone.
int16_t combined(int16_t pageRotation, int16_t degrees) {
  const int32_t sum = pageRotation + degrees;
  const int32_t r = sum % 360;
  return r % 90 == 0 ? static_cast<int16_t>(r) : pageRotation;
}

// Zoom 100 means that the page fills the base width: base 800 and page width 612 give 80000 / 612,
// so drawZoom is 131. The result is at least 1, and an unknown page width leaves the former value.
void computeDrawZoom(PdfDocData& d) {
  if (d.pageWidth > 0) d.drawZoom = std::max(1, roundDiv(static_cast<int64_t>(d.zoom) * d.zoomBaseWidth, d.pageWidth));
}

void drawBand(PdfDocData& d) {
  const MouseState& mouse = module().mouse;
  if (!mouse.down || !mouse.bandDrawn) return;
  // dc is set only while paint() runs, so the drawing helpers must be called from there.
  gdi::DeviceContext& dc = *d.dc;
  dc.selectPen(gdi::Pen{gdi::PenStyle::Dot, 0, gdi::rgb(0, 0, 0)});
  dc.selectBrush(gdi::Brush{gdi::BrushStyle::Null, 0});
  dc.setBackgroundMode(gdi::BackgroundMode::Transparent);
  dc.rectangle(gdi::Rect{mouse.anchor.x, mouse.anchor.y, mouse.end.x, mouse.end.y});
}

void drawFoundWord(PdfDocData& d) {
  if (d.highlightShown == 0 || d.foundIndex < 0 || static_cast<size_t>(d.foundIndex) >= d.words.size()) return;
  const QvrPdfFoundWord& w = d.words[static_cast<size_t>(d.foundIndex)];
  const gdi::Point a = pageToPixels(d, w.left, w.top);
  const gdi::Point b = pageToPixels(d, w.right, w.bottom);
  gdi::DeviceContext& dc = *d.dc;
  // MaskPen combines the yellow with what is already drawn: white paper turns yellow while black
  // letters stay readable.
  dc.setRasterOp(gdi::RasterOp::MaskPen);
  dc.selectPen(gdi::Pen{gdi::PenStyle::Solid, 0, gdi::rgb(255, 255, 0)});
  dc.selectBrush(gdi::Brush{gdi::BrushStyle::Solid, gdi::rgb(255, 255, 0)});
  // A turned page can swap the word's corners, so they are put in order first; the origin moves
  // them from page to window pixels.
  dc.rectangle(gdi::Rect{std::min(a.x, b.x) + d.xOrigin, std::min(a.y, b.y) + d.yOrigin,
                         std::max(a.x, b.x) + d.xOrigin + 1, std::max(a.y, b.y) + d.yOrigin + 1});
  dc.setRasterOp(gdi::RasterOp::CopyPen);
}

}  // namespace

int32_t horzPercent(const PdfDocData& d) { return percentOf(d.hPos, d.hRange); }
int32_t vertPercent(const PdfDocData& d) { return percentOf(d.vPos, d.vRange); }

void givePercents(PdfDocData& d, int32_t* h, int32_t* v) { docengine::givePercents(d, h, v); }

// The reader answers the size as an object with X and Y. Both are read before either is stored, so
// a failure leaves the previous size whole.
void readPageSize(PdfDocData& d) {
  acro::Variant size, w, h;
  if (!call(d.page.get(), acro::PageMember::GetSize, {}, &size) || !size.object) return;
  const std::span<const acro::Variant> none;
  if (size.object->invoke(acro::PointMember::X, acro::InvokeKind::PropertyGet, none, &w) != acro::DispStatus::Ok ||
      size.object->invoke(acro::PointMember::Y, acro::InvokeKind::PropertyGet, none, &h) != acro::DispStatus::Ok)
    return;
  d.pageWidth = std::max(0, w.number);
  d.pageHeight = std::max(0, h.number);
}

void recompute(PdfDocData& d) {
  // The old ranges are needed below to carry the scroll position over to the new ones, so they are
  // saved before being overwritten.
  const int32_t oldH = d.hRange, oldV = d.vRange;
  d.pixelsX = roundDiv(static_cast<int64_t>(d.drawZoom) * d.pageWidth, 100);
  d.pixelsY = roundDiv(static_cast<int64_t>(d.drawZoom) * d.pageHeight, 100);
  if (d.rotation == 90 || d.rotation == 270) std::swap(d.pixelsX, d.pixelsY);
  d.hRange = std::max<int32_t>(
      0, 2 + static_cast<int32_t>(static_cast<int64_t>(d.zoom) * d.windowWidth / 100) - d.windowWidth);
  // With drawZoom 131 a page 792 high has 1038 pixels, so a window of 600 gives 1038 + 2 - 600 =
  // 440. A page that fits gives 0.
  d.vRange = std::max<int32_t>(0, d.pixelsY + 2 - d.windowHeight);
  d.hPos = std::clamp(rescale(d.hPos, oldH, d.hRange), 0, d.hRange);
  d.vPos = std::clamp(rescale(d.vPos, oldV, d.vRange), 0, d.vRange);
  d.xOrigin = -d.hPos;
  d.yOrigin = -d.vPos;
  d.hPercent = horzPercent(d);
}

// An all-zero rectangle means no selection: paint() and HasSelection look only at bottom.
void clearSelection(PdfDocData& d) {
  d.selection = gdi::Rect{};
  d.selectionUnscaled = 0;
}

bool textAsked() { return DocEngine_GetSelectionKind() == 0; }

// Turns a selection still measured at the current zoom into one at 100 percent, so that it
// survives later zooming: at zoom 200 a left edge of 300 becomes 150. Clearing the flag keeps a
// second call from dividing again.
void normalizeSelection(PdfDocData& d) {
  if (d.selectionUnscaled == 0 || d.zoom <= 0) return;
  gdi::Rect& s = d.selection;
  s = gdi::Rect{roundDiv(int64_t{s.left} * 100, d.zoom), roundDiv(int64_t{s.top} * 100, d.zoom),
                roundDiv(int64_t{s.right} * 100, d.zoom), roundDiv(int64_t{s.bottom} * 100, d.zoom)};
  d.selectionUnscaled = 0;
}

// The way back from 100 percent to the window: at zoom 200 and xOrigin -40 a left edge of 150
// lands at 300 - 40 = 260.
gdi::Rect selectionOnWindow(PdfDocData& d) {
  normalizeSelection(d);
  const gdi::Rect& s = d.selection;
  const auto at = [&](int32_t v, int32_t origin) { return roundDiv(int64_t{v} * d.zoom, 100) + origin; };
  return gdi::Rect{at(s.left, d.xOrigin), at(s.top, d.yOrigin), at(s.right, d.xOrigin), at(s.bottom, d.yOrigin)};
}

// Flips y, which counts upward on the page, then turns and scales. On a page of 612 by 792 turned
// by 90, the point (100, 700) becomes (100, 92), then (700, 100), and at drawZoom 50 (350, 50).
// The result is relative to the page's top left corner; callers add the origin.
gdi::Point pageToPixels(const PdfDocData& d, int32_t x, int32_t y) {
  const int32_t W = d.pageWidth, H = d.pageHeight;
  const int32_t ux = x, uy = H - y;  // y downward
  int32_t rx = ux, ry = uy;
  switch (d.rotation) {
    case 90: rx = H - uy; ry = ux; break;
    case 180: rx = W - ux; ry = H - uy; break;
    case 270: rx = uy; ry = W - ux; break;
    default: break;
  }
  return gdi::Point{roundDiv(int64_t{rx} * d.drawZoom, 100), roundDiv(int64_t{ry} * d.drawZoom, 100)};
}

// Undoes the origin, the scale, the turn and the flip, in that order. It divides by zoom times
// base width instead of drawZoom, which is already rounded: with page width 612, zoom 100 and base
// 816, 408 pixels from the origin are 306 points. A zero zoom or base width makes both quotients
// 0.
gdi::Point windowToPage(const PdfDocData& d, int32_t x, int32_t y) {
  const int64_t den = static_cast<int64_t>(d.zoom) * d.zoomBaseWidth;
  const int32_t W = d.pageWidth, H = d.pageHeight;
  // Points of the page as drawn (turned), y downward.
  const int32_t rx = roundDiv(static_cast<int64_t>(W) * (x - d.xOrigin) * 100, den);
  const int32_t ry = roundDiv(static_cast<int64_t>(W) * (y - d.yOrigin) * 100, den);
  int32_t ux = rx, uy = ry;
  switch (d.rotation) {
    case 90: ux = ry; uy = H - rx; break;
    case 180: ux = W - rx; uy = H - ry; break;
    case 270: ux = W - ry; uy = rx; break;
    default: break;
  }
  return gdi::Point{ux, H - uy};
}

// Needs ranges and pixel sizes that fit the current window, so paint() calls recompute() first.
void bringWordIntoView(PdfDocData& d) {
  if (d.foundIndex < 0 || static_cast<size_t>(d.foundIndex) >= d.words.size()) return;
  const QvrPdfFoundWord& w = d.words[static_cast<size_t>(d.foundIndex)];
  const gdi::Point a = pageToPixels(d, w.left, w.top);
  const gdi::Point b = pageToPixels(d, w.right, w.bottom);
  const int32_t left = std::min(a.x, b.x), right = std::max(a.x, b.x);
  const int32_t top = std::min(a.y, b.y), bottom = std::max(a.y, b.y);
  if (bottom > d.windowHeight) {
    // Puts the word's top half a window down: top 700 in a window of 600 on a page of 2000 pixels
    // scrolls to 400. A word in the last window of the page scrolls to the end, and one that
    // already fits the first window scrolls to the start.
    d.vPos = top >= d.pixelsY - d.windowHeight ? d.vRange : top - d.windowHeight / 2;
  } else {
    d.vPos = 0;
  }
  if (right > d.windowWidth) {
    d.hPos = left >= d.pixelsX - d.windowWidth ? d.hRange : left - d.windowWidth / 2;
  } else {
    d.hPos = 0;
  }
  // Half a window can be more than the distance to the top: 100 - 300 would scroll to -200.
  d.vPos = std::clamp(d.vPos, 0, d.vRange);
  d.hPos = std::clamp(d.hPos, 0, d.hRange);
  d.xOrigin = -d.hPos;
  d.yOrigin = -d.vPos;
}

void loadPage(PdfDocData& d, int32_t page) {
  Module& m = module();
  // A load that arrives during another is dropped, and paint() draws nothing while the flag is
  // set. Each way out below has to clear it, or pages would neither load nor paint again.
  if (m.pageLoading.exchange(true)) return;
  acro::Variant result;
  if (!call(d.document.get(), acro::DocMember::AcquirePage, {acro::Variant::ofLong(page)}, &result) ||
      !result.object) {
    docengine::showMessageWith(kMsgDispatchFailed, "AcroExch.PDPage");
    m.pageLoading = false;
    return;
  }
  // The page shown and the page counted stay one: a page that cannot be had
  // leaves the current one.
  d.currentPage = page;
  d.page = std::move(result.object);
  d.rotation = combined(d.pageRotation, degreesOf(d.rotationLetter));
  readPageSize(d);
  computeDrawZoom(d);
  recompute(d);
  // Hot spots and selection belong to the view, so a page loaded while noRepaint is set leaves
  // them alone.
  if (!GuiGlobals().noRepaint) {
    readHotSpots(d);
    clearSelection(d);
    repaint(d);
  }
  m.pageLoading = false;
}

// On success the document's engineHandle owns the new data until close() deletes it. The answer
// points to the feature record shared by all engines and is not to be freed.
const DocEngineFeatures* open(GuiDocView* doc, int32_t width, int32_t height) {
  GuiMsgFlags().errorShown = false;
  PdfDocData* d = new (std::nothrow) PdfDocData;
  if (d == nullptr) {
    GuiMessageBox(kMsgNoMemory, 0, nullptr, 0);
    return nullptr;
  }
  // A document that cannot be opened leaves no handle: the callers keep none
  // of a failed open to close later.
  const auto failed = [doc, d] {
    delete d;
    doc->engineHandle = nullptr;
    return nullptr;
  };
  doc->engineHandle = d;
  d->docView = doc;
  d->openDoc = doc->document;
  d->window = doc->view != nullptr ? doc->view : static_cast<wxWindow*>(GuiGlobals().mainFrame);
  d->windowWidth = d->zoomBaseWidth = std::max(0, width);
  d->windowHeight = d->zoomBaseHeight = std::max(0, height);

  int32_t error = 0;
  d->document = acro::createDispatch(acro::kProgIdPDDoc, &error);
  if (!d->document) {
    char text[64];
    std::snprintf(text, sizeof text, "Dispatch-AcroExch.PDDoc (%d)", static_cast<int>(error));
    docengine::showMessageWith(kMsgDispatchFailed, text);
    return failed();
  }
  const char* path = doc->dataPath != nullptr ? doc->dataPath : "";
  acro::Variant ok;
  // The call can be dispatched and still fail to open the file, which the reader reports as 0.
  if (!call(d->document.get(), acro::DocMember::Open, {acro::Variant::ofString(path)}, &ok) || ok.number == 0) {
    docengine::showMessageWith(kMsgCannotOpenFile, path);
    return failed();
  }
  acro::Variant page;
  if (!call(d->document.get(), acro::DocMember::AcquirePage, {acro::Variant::ofLong(0)}, &page) || !page.object) {
    docengine::showMessageWith(kMsgDispatchFailed, "AcroExch.PDPage");
    return failed();
  }
  d->page = std::move(page.object);
  acro::Variant count, rotation;
  call(d->document.get(), acro::DocMember::GetNumPages, {}, &count);
  call(d->page.get(), acro::PageMember::GetRotate, {}, &rotation);
  // Page 0 has just been acquired, so there is at least one page even if the count cannot be read.
  d->pageCount = std::max(1, count.number);
  d->currentPage = 0;
  // The fallback for a page whose width stays 0, since computeDrawZoom() then changes nothing.
  d->drawZoom = 100;
  // The remainder of a negative angle is negative in C++; adding 360 turns -90 into 270.
  d->pageRotation = d->rotation = static_cast<int16_t>(((rotation.number % 360) + 360) % 360);
  readPageSize(*d);
  computeDrawZoom(*d);
  setRotation(doc, d->openDoc != nullptr ? d->openDoc->orientation : '0');
  applyOptions(doc);
  readHotSpots(*d);
  // The options were applied for the size the caller gave; this makes the first paint apply them
  // once more for the window's real size. Until then the setters ask for no repaint of their own.
  d->optionsPending = 1;
  return &module().features;
}

void close(GuiDocView* doc) {
  PdfDocData* d = data(doc);
  if (d == nullptr) return;
  Module& m = module();
  d->bookmarks.clear();
  d->words.clear();
  d->hotSpots.clear();
  // The order matters: with the queue open and painting set, a paint that arrives while the reader
  // lets go of the page and the document is queued instead of using them. Once painting is
  // cleared, the first waiting window is served.
  openPaintQueue();
  m.painting = true;
  d->page.reset();
  if (d->document) call(d->document.get(), acro::DocMember::Close, {}, nullptr);
  d->document.reset();
  m.painting = false;
  servePaintQueue();
  delete d;
  doc->engineHandle = nullptr;
}

void paint(GuiDocView* doc, gdi::DeviceContext* dc) {
  PdfDocData* d = data(doc);
  Module& m = module();
  if (d == nullptr || dc == nullptr || m.pageLoading) return;
  // exchange answers the former value, so only the first caller goes on. A refused window is
  // remembered once, and only while the queue is open.
  if (m.painting.exchange(true)) {
    std::lock_guard lock(m.queueMutex);
    if (m.queueOpen && std::find(m.queue.begin(), m.queue.end(), d->window) == m.queue.end())
      m.queue.push_back(d->window);
    return;
  }
  const bool thumbnail = GuiGlobals().noRepaint;
  acro::Variant ok;
  if (!call(d->page.get(), acro::PageMember::SetRotate, {acro::Variant::ofShort(d->rotation)}, &ok)) {
    m.painting = false;
    return;
  }
  d->dc = dc;
  int32_t width = dc->deviceSize().cx, height = dc->deviceSize().cy;
  // The document's own window is measured by its client area; the device's size counts for
  // thumbnails and other targets.
  if (!thumbnail && d->window != nullptr && d->window == d->docView->view) {
    const wxSize client = d->window->GetClientSize();
    width = client.GetWidth();
    height = client.GetHeight();
  }
  readPageSize(*d);
  // A thumbnail borrows these two fields for its cell size, so they are kept here and put back
  // after drawing.
  const int32_t keptBase = d->zoomBaseWidth, keptZoom = d->drawZoom;
  d->zoomBaseWidth = width;
  computeDrawZoom(*d);
  if (thumbnail) {
    // A thumbnail cell is drawn at its own size; the view's state stays.
  } else {
    d->windowWidth = width;
    d->windowHeight = height;
    d->zoomBaseHeight = height;
  }
  if (!thumbnail) {
    if (d->goToTop != 0) {
      recompute(*d);
      d->yOrigin = -d->vPos;
      d->goToTop = 0;
    }
    if (d->optionsPending != 0) {
      // Cleared before the call, because applying the options resets the scroll position; doing so
      // at each paint would undo the user's scrolling.
      d->optionsPending = 0;
      applyOptions(doc);
    }
    // A found word on another page keeps its request until that page is the current one.
    if (d->scrollToWord != 0 && d->currentPage == d->foundPage) {
      recompute(*d);
      bringWordIntoView(*d);
      d->scrollToWord = 0;
    }
    if (d->goToBottom != 0) {
      recompute(*d);
      // The page's end is known only after recompute() has used the size of this paint.
      d->vPos = d->vRange;
      d->yOrigin = -d->vPos;
      d->goToBottom = 0;
    }
  }
  const int32_t x = thumbnail ? 0 : d->xOrigin, y = thumbnail ? 0 : d->yOrigin;
  const int level = dc->save();
  call(d->page.get(), acro::PageMember::DrawEx,
       {acro::Variant::ofPointer(d->window), acro::Variant::ofPointer(dc), acro::Variant{}, acro::Variant::ofLong(x),
        acro::Variant::ofLong(y), acro::Variant::ofLong(d->drawZoom)},
       nullptr);
  if (!thumbnail) {
    int32_t w = roundDiv(int64_t{d->drawZoom} * d->pageWidth, 100);
    int32_t h = roundDiv(int64_t{d->drawZoom} * d->pageHeight, 100);
    if (d->rotation == 90 || d->rotation == 270) std::swap(w, h);
    dc->selectBrush(gdi::Brush{gdi::BrushStyle::Null, 0});
    dc->selectPen(gdi::Pen{gdi::PenStyle::Solid, 0, gdi::rgb(255, 0, 0)});
    dc->rectangle(gdi::Rect{x, y, x + w, y + h});
    // The selection, the found word and the band are given in window coordinates, so an origin
    // left by the drawing of the page must not shift them.
    dc->setViewportOrg(gdi::Point{0, 0});
    // While text is being selected, a leftover rectangle must not be drawn.
    if (textAsked()) clearSelection(*d);
    if (d->selection.bottom != 0) {
      dc->setRasterOp(gdi::RasterOp::MaskPen);
      dc->selectPen(d->framePen);
      dc->selectBrush(d->selectionBrush);
      dc->rectangle(selectionOnWindow(*d));
      dc->setRasterOp(gdi::RasterOp::CopyPen);
    }
    if (d->currentPage == d->foundPage) drawFoundWord(*d);
    drawBand(*d);
  } else {
    // Without this the view would go on with the zoom of the thumbnail cell.
    d->zoomBaseWidth = keptBase;
    d->drawZoom = keptZoom;
  }
  dc->restore(level);
  d->dc = nullptr;
  // painting is cleared before the queue is served, or the next window's paint would be refused
  // again.
  m.painting = false;
  servePaintQueue();
}

// Zoom is relative to the window width, so a new width also changes the drawing zoom, not just the
// scroll ranges. While noRepaint is set nothing changes, and h and v are not written.
void resize(GuiDocView* doc, int32_t width, int32_t height, int32_t* h, int32_t* v) {
  if (GuiGlobals().noRepaint) return;
  PdfDocData* d = data(doc);
  d->windowWidth = d->zoomBaseWidth = std::max(0, width);
  d->windowHeight = d->zoomBaseHeight = std::max(0, height);
  computeDrawZoom(*d);
  recompute(*d);
  repaint(*d);
  if (d->window != nullptr && d->window != static_cast<wxWindow*>(GuiGlobals().mainFrame)) d->window->Update();
  givePercents(*d, h, v);
}

void goToPage(GuiDocView* doc, int32_t page) {
  PdfDocData* d = data(doc);
  d->vPos = 0;
  d->yOrigin = 0;
  d->goToTop = 1;
  // page counts from 1, currentPage from 0, and values outside the document go to its nearest end:
  // page 12 of 10 gives index 9.
  const int32_t target = std::clamp(page - 1, 0, std::max(0, d->pageCount - 1));
  if (target != d->currentPage) loadPage(*d, target);
}

int32_t scrollHorz(GuiDocView* doc, int32_t code, int32_t percent) {
  PdfDocData* d = data(doc);
  // A line step is a tenth of the range, a larger step half a window, both at least 2 pixels so
  // that a small range still moves.
  if (!docengine::scrollHorzBy(*d, code, percent, std::max(2, d->hRange / 10), std::max(2, d->windowWidth / 2)))
    return -1;
  d->xOrigin = -d->hPos;
  d->hPercent = horzPercent(*d);
  repaint(*d);
  return d->hPercent;
}

int32_t scrollVert(GuiDocView* doc, int32_t code, int32_t percent) {
  PdfDocData* d = data(doc);
  const int32_t line = std::max(2, d->vRange / 10), half = std::max(2, d->windowHeight / 2);
  const int32_t last = std::max(0, d->pageCount - 1);
  const auto toPage = [d](int32_t page, bool bottom) {
    if (page != d->currentPage) loadPage(*d, page);
    // Set after loadPage(), which computes the new page's range. goToBottom has the next paint
    // repeat this, as the range can change there.
    d->vPos = bottom ? d->vRange : 0;
    d->goToBottom = bottom ? 1 : 0;
  };
  if (!docengine::scrollVertBy(*d, code, percent, line, half, last, toPage)) return -1;
  d->yOrigin = -d->vPos;
  repaint(*d);
  return docengine::vertAnswer(*d, last);
}

void scrollToRect(GuiDocView* doc, const gdi::Rect* rect, int32_t* h, int32_t* v) {
  PdfDocData* d = data(doc);
  if (rect == nullptr) return;
  // The rectangle is given at 100 percent; fractions are cut, so 75 at zoom 150 becomes 112.
  const auto scaled = [&](int32_t x) { return static_cast<int32_t>(static_cast<int64_t>(x) * d->zoom / 100); };
  docengine::scrollIntoView(*d, scaled(rect->left), scaled(rect->top), scaled(rect->right), scaled(rect->bottom));
  d->xOrigin = -d->hPos;
  d->yOrigin = -d->vPos;
  givePercents(*d, h, v);
}

namespace {
char letterOf(const PdfDocData& d) {
  // Unknown letters become '0', matching degreesOf(), so points are converted for the same turn
  // that is drawn.
  switch (d.rotationLetter) {
    case '1':
    case '2':
    case '9': return d.rotationLetter;
    default: return '0';
  }
}
}  // namespace

int32_t convertRect(GuiDocView* doc, gdi::Point* point, int32_t direction) {
  const PdfDocData* d = data(doc);
  if (point == nullptr) return 1;
  return docengine::convertPoint(*d, point, direction, docengine::heightRatio(d->pageWidth, d->pageHeight),
                                 letterOf(*d));
}

void rotatePoint(GuiDocView* doc, double* x, double* y) {
  const PdfDocData* d = data(doc);
  if (x == nullptr || y == nullptr) return;
  docengine::rotateExtent(*x, *y, docengine::heightRatio(d->pageWidth, d->pageHeight), letterOf(*d));
}

void setZoom(GuiDocView* doc, int32_t percent, int32_t* h, int32_t* v) {
  PdfDocData* d = data(doc);
  if (percent <= 0) return;  // never divide by it
  // Up to 100 percent the page is no wider than the window, so the view starts again at the top
  // left corner.
  if (percent <= 100) {
    d->xOrigin = d->yOrigin = 0;
    d->hPos = d->vPos = 0;
  }
  d->zoom = percent;
  computeDrawZoom(*d);
  recompute(*d);
  givePercents(*d, h, v);
  if (d->optionsPending == 0) repaint(*d);
}

int32_t zoomToRect(GuiDocView* doc, int32_t* h, int32_t* v, int32_t* zoom) {
  PdfDocData* d = data(doc);
  normalizeSelection(*d);
  const int64_t width = std::abs(static_cast<int64_t>(d->selection.right) - d->selection.left);
  // The zoom at which the selection fills the base width: 199 units across with a base of 800 give
  // 80000 / 200 = 400. The added 1 keeps an empty selection from dividing by zero. Outside the
  // limits the view stays as it is and zoom is not written.
  const int64_t wanted = std::llround(static_cast<double>(d->zoomBaseWidth) * 100.0 / static_cast<double>(width + 1));
  if (wanted < kMinZoom || wanted > kMaxZoom) {
    if (h != nullptr) *h = 0;
    return 0;
  }
  const int32_t z = static_cast<int32_t>(wanted);
  // Comes before the positions are set, because they are clamped to the ranges of the new zoom.
  setZoom(doc, z, nullptr, nullptr);
  const int32_t left = std::min(d->selection.left, d->selection.right);
  const int32_t top = std::min(d->selection.top, d->selection.bottom);
  d->hPos = std::clamp(roundDiv(int64_t{left} * z, 100), 0, d->hRange);
  d->vPos = std::clamp(roundDiv(int64_t{top} * z, 100), 0, d->vRange);
  d->xOrigin = -d->hPos;
  d->yOrigin = -d->vPos;
  givePercents(*d, h, v);
  if (zoom != nullptr) *zoom = z;
  return 1;
}

void setRotation(GuiDocView* doc, char letter) {
  PdfDocData* d = data(doc);
  // The same letter returns early, which keeps the scroll position and saves a repaint.
  if (letter == d->rotationLetter) return;
  d->rotationLetter = letter;
  d->rotation = combined(d->pageRotation, degreesOf(letter));
  d->xOrigin = d->yOrigin = 0;
  d->hPos = d->vPos = 0;
  recompute(*d);
  repaint(*d);
}

void setBackgroundColor(GuiDocView* doc, char letter) {
  PdfDocData* d = data(doc);
  d->backgroundLetter = letter;
  if (d->optionsPending == 0) repaint(*d);
}

void setSelectionColor(GuiDocView* doc, char letter) {
  PdfDocData* d = data(doc);
  d->selectionLetter = letter;
  d->selectionBrush = gdi::Brush{gdi::BrushStyle::Solid, docengine::letterColour(letter)};
  if (d->optionsPending == 0) repaint(*d);
}

void applyOptions(GuiDocView* doc) {
  PdfDocData* d = data(doc);
  d->xOrigin = d->yOrigin = 0;
  if (!GuiGlobals().noRepaint) clearSelection(*d);
  if (const QvrOpenDoc* o = d->openDoc) {
    setBackgroundColor(doc, o->view.backgroundColour);
    setSelectionColor(doc, o->view.highlightColour);
    // A zoom that is not positive stands for 100, since setZoom() would ignore it.
    setZoom(doc, o->view.zoom > 0 ? o->view.zoom : 100, nullptr, nullptr);
  }
  // setZoom() keeps the horizontal position above 100 percent, so it is reset here; recompute() in
  // the next call then sets the origin to match.
  d->hPos = 0;
  applyOptionsRefresh(doc, 1);
}

// Returns to the top of the page but keeps the horizontal position. While options are pending no
// repaint is asked for, as the paint that applies them is still to come.
void applyOptionsRefresh(GuiDocView* doc, int32_t repaintFlag) {
  PdfDocData* d = data(doc);
  d->vPos = 0;
  d->yOrigin = 0;
  recompute(*d);
  if (repaintFlag != 0 && d->optionsPending == 0) repaint(*d);
}

}  // namespace pdfengine
