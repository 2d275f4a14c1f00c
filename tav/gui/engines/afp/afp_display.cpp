// How a page reaches the screen: the device mapping, the background and
// green bars, painting, scroll ranges and scrolling, zoom and rotation, and
// the conversions between window pixels and page units.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "tav/gui/engines/afp/afp_internal.h"
#include "tav/gui/engines/iface/gui_docview.h"
#include "tav/gui/engines/iface/page_scroll.h"
#include "tav/gui/env/globals.h"

namespace afpengine {

namespace {

namespace gdi = ostrell::gdi;

// Paint attaches a device only while it runs, so layouts made from resize or setZoom fall back on
// the screen resolution. The result is used as a divisor and is therefore at least 1.
int32_t dpiOf(const AfpDocData& d) { return d.dc != nullptr ? std::max(1, d.dc->unitsPerInch().cx) : kScreenDpi; }

using docengine::givePercents;
using docengine::percentOf;
using docengine::rescale;

// A rubber band on screen is given up when the window scrolls under it.
void abandonBand(AfpDocData& d) {
  // The button still counts as down, but the anchor moves 100 pixels beyond the right edge and the
  // band is marked as not drawn, so drawBand skips it.
  MouseState& mouse = module().mouse;
  if (!mouse.down || !mouse.bandDrawn) return;
  mouse.anchor.x = d.windowWidth + 100;
  mouse.bandDrawn = false;
}

// Changes the window origin and extent for its own fills and puts both back at the end, because
// the page is drawn afterwards with the mapping that paint set up.
void paintBackground(AfpDocData& d) {
  gdi::DeviceContext& dc = *d.dc;
  const int32_t dpi = dpiOf(d);
  const int32_t e = d.windowExtent;
  const gdi::Point origin = dc.windowOrg();
  const gdi::Pen oldPen = dc.selectPen(gdi::Pen{gdi::PenStyle::Null, 0, 0});
  // Window width in unzoomed units: 960 pixels at 96 dpi are ten inches, or ten times
  // kUnitsPerInch.
  const int32_t widthUnits = static_cast<int32_t>(static_cast<int64_t>(d.windowWidth) * kUnitsPerInch / dpi);
  if (d.backgroundLetter == 'X') {
    // The axes differ on purpose. Across, the bars ignore zoom and scrolling and span the window;
    // down, they use the zoomed extent and the scrolled origin, so they grow and move with the
    // page.
    dc.setWindowExt(gdi::Size{kUnitsPerInch, e});
    dc.setWindowOrg(gdi::Point{0, origin.y});
    const GuiRgb bar = GuiGlobals().greenBar;
    const gdi::Brush green{gdi::BrushStyle::Solid, gdi::rgb(bar.red, bar.green, bar.blue)};
    const gdi::Brush white{gdi::BrushStyle::Solid, gdi::rgb(255, 255, 255)};
    // The taller of window and page, so the bars also fill the space below a short page.
    const int64_t heightPixels = std::max(d.windowHeight, d.pixelsY);
    const int64_t bottom = origin.y + heightPixels * e / dpi;
    // Bands above the window are not drawn: they would be covered anyway.
    for (int64_t y = std::max<int64_t>(0, origin.y / kGreenBarStep * kGreenBarStep); y < bottom; y += kGreenBarStep) {
      // One pass paints a green and a white bar of 360 units, each a unit taller so that
      // neighbours overlap: from y 720, green covers 720 to 1081 and white 1080 to 1441. The start
      // is rounded down to a whole step, which keeps the bars in place on the page while it
      // scrolls.
      const int yi = static_cast<int>(y);
      dc.fillRect(gdi::Rect{0, yi, widthUnits + 10, yi + 361}, green);
      dc.fillRect(gdi::Rect{0, yi + 360, widthUnits + 10, yi + 721}, white);
    }
  } else {
    // A plain colour needs neither zoom nor scroll position, so it is filled from the window's
    // corner, with ten spare units to the right and below.
    dc.setWindowExt(gdi::Size{kUnitsPerInch, kUnitsPerInch});
    dc.setWindowOrg(gdi::Point{0, 0});
    const int32_t heightUnits = static_cast<int32_t>(static_cast<int64_t>(d.windowHeight) * kUnitsPerInch / dpi);
    dc.fillRect(gdi::Rect{0, 0, widthUnits + 10, heightUnits + 10},
                gdi::Brush{gdi::BrushStyle::Solid, docengine::letterColour(d.backgroundLetter)});
  }
  dc.selectPen(oldPen);
  dc.setWindowExt(gdi::Size{e, e});
  dc.setWindowOrg(origin);
}

// The corners are sorted because a selection may have been dragged in any direction. The pen and
// brush stay selected; the restore in paint undoes them.
void drawSelection(AfpDocData& d, const gdi::Brush& brush) {
  selectionToLogical(d);
  gdi::DeviceContext& dc = *d.dc;
  dc.selectPen(gdi::Pen{gdi::PenStyle::Solid, 0, gdi::rgb(0, 0, 0)});
  dc.selectBrush(brush);
  dc.rectangle(gdi::Rect{std::min(d.selection[0].x, d.selection[1].x), std::min(d.selection[0].y, d.selection[1].y),
                         std::max(d.selection[0].x, d.selection[1].x), std::max(d.selection[0].y, d.selection[1].y)});
}

void drawPageFrame(AfpDocData& d) {
  if (GuiGlobals().noRepaint) return;
  gdi::DeviceContext& dc = *d.dc;
  dc.selectBrush(gdi::Brush{gdi::BrushStyle::Null, 0});
  dc.selectPen(gdi::Pen{gdi::PenStyle::Solid, 0, gdi::rgb(255, 0, 0)});
  dc.rectangle(gdi::Rect{0, 0, d.extentX - 2, d.extentY - 1});
}

// Moves to another page of the loaded file, shown from its top or its bottom.
void changePage(AfpDocData& d, int32_t page, bool atBottom) {
  if (page != d.currentPage) {
    d.currentPage = page;
    dropFoundText(d);
    // The size is read only when the filter reached the page; otherwise the previous size stays.
    if (FLTSetPos(d.filter, page, d.copyGroup) != 0) loadPageSize(d);
    // Has to come before vPos is set, since the bottom of the page is the new vRange.
    updateScrollRanges(d);
  }
  d.vPos = atBottom ? d.vRange : 0;
  repaint(d);
}

}  // namespace

int32_t horzPercent(const AfpDocData& d) { return percentOf(d.hPos, d.hRange); }
int32_t vertPercent(const AfpDocData& d) { return percentOf(d.vPos, d.vRange); }

// Logical units per inch of screen at which the page width fills the window at scale 1000. An
// extentX of 12240 in 960 pixels at 96 dpi gives 1224; at zoom 200 the scale is 500 and the result
// 612. It is at least 1 because callers divide by it.
int32_t windowExtentFor(const AfpDocData& d, int32_t dpi) {
  const int64_t e = static_cast<int64_t>(d.extentX) * dpi / std::max(1, d.windowWidth) * d.scale / 1000;
  return static_cast<int32_t>(std::clamp<int64_t>(e, 1, INT32_MAX));
}

// The viewport extent is one inch in pixels, so the window extent set later by setWindowExtent
// means logical units per inch. The anisotropic mode leaves the two axes independent, which
// paintBackground needs for its bars.
void prepareDC(AfpDocData& d, int printing) {
  module().api.ODWSetDeviceContext(d.driver, d.dc, printing);
  gdi::DeviceContext& dc = *d.dc;
  dc.setMapMode(gdi::MapMode::Anisotropic);
  dc.setWindowOrg(gdi::Point{0, 0});
  dc.setViewportExt(dc.unitsPerInch());
  dc.setBackgroundMode(gdi::BackgroundMode::Transparent);
  dc.setTextAlign(gdi::TextAlign::Baseline);
}

// Needs an attached device and a current extentX, so paint calls it after prepareDC and
// loadPageSize.
void setWindowExtent(AfpDocData& d) {
  d.windowExtent = windowExtentFor(d, dpiOf(d));
  d.dc->setWindowExt(gdi::Size{d.windowExtent, d.windowExtent});
}

// To be called after a change of window size, page, zoom or rotation. The old ranges are kept
// first so that the positions can be carried over in proportion instead of jumping to the start.
void updateScrollRanges(AfpDocData& d) {
  const int32_t dpi = dpiOf(d);
  const int32_t oldH = d.hRange, oldV = d.vRange;
  // At zoom 150 a window 800 pixels wide gives 1200 + 2 - 800 = 402. At zoom 50 the sum is
  // negative and the range becomes 0.
  d.hRange = std::max<int32_t>(0, 2 + static_cast<int32_t>(static_cast<int64_t>(d.zoom) * d.windowWidth / 100) -
                                      d.windowWidth);
  const int32_t e = windowExtentFor(d, dpi);
  d.pixelsX = static_cast<int32_t>(static_cast<int64_t>(d.extentX) * dpi / e);
  d.pixelsY = static_cast<int32_t>(static_cast<int64_t>(d.extentY) * dpi / e);
  d.vRange = std::max<int32_t>(0, d.pixelsY + 2 - d.windowHeight);
  d.hPos = std::clamp(rescale(d.hPos, oldH, d.hRange), 0, d.hRange);
  d.vPos = std::clamp(rescale(d.vPos, oldV, d.vRange), 0, d.vRange);
  d.hPercent = horzPercent(d);
}

void selectionToLogical(AfpDocData& d) {
  // The flag tells which unit the corners are in, so a second call changes nothing.
  if (d.selectionInPixels == 0) return;
  const int64_t dpi = dpiOf(d);
  const int64_t e = windowExtentFor(d, static_cast<int32_t>(dpi));
  for (KvxPoint& p : d.selection) {
    // The scroll position is added before scaling, which ties the corner to the page rather than
    // the window: x 100 with hPos 50, e 1224 and 96 dpi gives 150 * 1224 / 96 = 1912, the fraction
    // dropped.
    p.x = static_cast<int32_t>((p.x + d.hPos) * e / dpi);
    p.y = static_cast<int32_t>((p.y + d.vPos) * e / dpi);
  }
  d.selectionInPixels = 0;
}

// The driver holds the text selection, so it is told to delete it, but only if there is one.
void clearSelection(AfpDocData& d) {
  d.selection[0] = d.selection[1] = KvxPoint{0, 0};
  d.selectionInPixels = 0;
  if (d.textSelected != 0) module().api.ODWTTDelete(d.driver);
  d.textSelected = 0;
}

// A zero y in the second corner means nothing is selected, which is the state clearSelection
// leaves.
bool isAreaSelected(const AfpDocData& d) { return d.selection[1].y != 0 && d.textSelected == 0; }

namespace {
bool selectionShown(const AfpDocData& d) { return d.selection[1].y != 0 && !GuiGlobals().noRepaint; }
}  // namespace

int32_t hasSelection(GuiDocView* doc) {
  const AfpDocData* d = data(doc);
  if (!selectionShown(*d)) return 0;
  // A selection of the kind the embedding program no longer asks for counts
  // as none; the next paint drops it.
  const int32_t kind = DocEngine_GetSelectionKind();
  // Kind 0 asks for text, so an area selection then answers 0. With any other kind that is set,
  // only an area selection answers 1.
  return kind == kDocSelectionKindUnset || (kind == 0) == (d->textSelected != 0) ? 1 : 0;
}

// The band's corners are window pixels and are converted through the device's current mapping, so
// this must run after paint has set the origin and extent.
void drawBand(AfpDocData& d) {
  const MouseState& mouse = module().mouse;
  if (!mouse.down || !mouse.bandDrawn || textSelectionMode()) return;
  gdi::DeviceContext& dc = *d.dc;
  const gdi::Point a = dc.toLogical(mouse.anchor);
  const gdi::Point b = dc.toLogical(mouse.end);
  dc.selectPen(gdi::Pen{gdi::PenStyle::Dot, 0, gdi::rgb(0, 0, 0)});
  dc.selectBrush(gdi::Brush{gdi::BrushStyle::Null, 0});
  dc.rectangle(gdi::Rect{a.x, a.y, b.x, b.y});
}

void paint(GuiDocView* doc, gdi::DeviceContext* dc) {
  AfpDocData* d = data(doc);
  Module& m = module();
  // The busy flag turns away a paint that arrives while another is running, even for a different
  // document, and it is tested before the port is touched.
  if (d == nullptr || dc == nullptr || m.busy || !ensurePortOpen(*d)) return;
  m.busy = true;
  d->dc = dc;
  // The matching restore takes back the mapping, pens and brushes changed below.
  const int level = dc->save();
  prepareDC(*d, 0);
  // The order matters: the filter is moved to the page, then its size is read, and only then can
  // the extent be computed from that size.
  FLTSetPos(d->filter, d->currentPage, d->copyGroup);
  loadPageSize(*d);
  setWindowExtent(*d);
  const int32_t dpi = dpiOf(*d);
  // Scroll positions are pixels but the origin is in logical units: vPos 480 with extent 1224 at
  // 96 dpi gives 6120.
  dc->setWindowOrg(gdi::Point{static_cast<int>(static_cast<int64_t>(d->hPos) * d->windowExtent / dpi),
                              static_cast<int>(static_cast<int64_t>(d->vPos) * d->windowExtent / dpi)});
  paintBackground(*d);
  if (selectionShown(*d)) {
    // A partial repaint that drops a selection leaves its outline in the
    // part of the window it did not cover: the whole window is drawn again.
    const gdi::Rect box = dc->toDevice(dc->clipBox());
    const bool partial = std::abs(box.width()) - 2 < d->windowWidth || std::abs(box.height()) - 2 < d->windowHeight;
    if (textSelectionMode()) {
      // Cleared before the repaint is requested, so the next paint finds no selection and requests
      // no further one.
      clearSelection(*d);
      if (partial) repaint(*d);
    } else {
      if (d->textSelected != 0) {
        clearSelection(*d);
        if (partial) repaint(*d);
      }
      if (isAreaSelected(*d)) drawSelection(*d, d->selectionBrush);
    }
  }
  m.api.BDT_MED_SetExtent(d->docSt, d->pageHeight, d->pageWidth);
  m.api.BDT_MED_SetOrigin(d->docSt, 0, 0);
  setFilePosition(*d, d->currentPage);
  drawPageFrame(*d);
  // The second drawing of the area, now as an outline only; the brushed one was made before
  // setFilePosition.
  if (isAreaSelected(*d) && !GuiGlobals().noRepaint)
    drawSelection(*d, gdi::Brush{gdi::BrushStyle::Null, 0});
  drawBand(*d);
  dc->restore(level);
  // The driver is detached before the pointer is dropped, as the device belongs to the caller and
  // is used only during this call.
  m.api.ODWSetDeviceContext(d->driver, nullptr, 0);
  d->dc = nullptr;
  m.busy = false;
}

void resize(GuiDocView* doc, int32_t width, int32_t height, int32_t* h, int32_t* v) {
  AfpDocData* d = data(doc);
  // A negative size becomes 0, which windowExtentFor accepts because it divides by at least 1.
  d->windowWidth = std::max(0, width);
  d->windowHeight = std::max(0, height);
  updateScrollRanges(*d);
  repaint(*d);
  givePercents(*d, h, v);
}

int32_t scrollHorz(GuiDocView* doc, int32_t code, int32_t percent) {
  AfpDocData* d = data(doc);
  // A line is a tenth of the window and a page step half of it, but at least 2 pixels, so a tiny
  // window still scrolls: 800 pixels give 80 and 400.
  if (!docengine::scrollHorzBy(*d, code, percent, std::max(2, d->windowWidth / 10), std::max(2, d->windowWidth / 2)))
    return -1;
  d->hPercent = horzPercent(*d);
  abandonBand(*d);
  repaint(*d);
  return d->hPercent;
}

int32_t scrollVert(GuiDocView* doc, int32_t code, int32_t percent) {
  AfpDocData* d = data(doc);
  const int32_t line = std::max(2, d->windowHeight / 10), half = std::max(2, d->windowHeight / 2);
  // Lets vertical scrolling run on into a neighbouring page, entered at its top or bottom as
  // scrollVertBy asks.
  const auto toPage = [d](int32_t page, bool atBottom) { changePage(*d, page, atBottom); };
  if (!docengine::scrollVertBy(*d, code, percent, line, half, d->lastPage, toPage)) return -1;
  abandonBand(*d);
  repaint(*d);
  return docengine::vertAnswer(*d, d->lastPage);
}

void scrollToRect(GuiDocView* doc, const gdi::Rect* rect, int32_t* h, int32_t* v) {
  AfpDocData* d = data(doc);
  if (rect == nullptr) return;
  // The rectangle is measured at zoom 100 and brought to the current zoom: 300 at zoom 150 becomes
  // 450.
  const auto scaled = [&](int32_t x) { return static_cast<int32_t>(static_cast<int64_t>(x) * d->zoom / 100); };
  docengine::scrollIntoView(*d, scaled(rect->left), scaled(rect->top), scaled(rect->right), scaled(rect->bottom));
  givePercents(*d, h, v);
}

int32_t convertRect(GuiDocView* doc, gdi::Point* point, int32_t direction) {
  const AfpDocData* d = data(doc);
  if (point == nullptr) return 1;
  return docengine::convertPoint(*d, point, direction, docengine::heightRatio(d->extentX, d->extentY),
                                 d->rotationLetter);
}

void rotatePoint(GuiDocView* doc, double* x, double* y) {
  const AfpDocData* d = data(doc);
  if (x == nullptr || y == nullptr) return;
  docengine::rotateExtent(*x, *y, docengine::heightRatio(d->extentX, d->extentY), d->rotationLetter);
}

void setZoom(GuiDocView* doc, int32_t percent, int32_t* h, int32_t* v) {
  AfpDocData* d = data(doc);
  if (percent <= 0) return;  // the view keeps the zoom within the limits; never divide by it otherwise
  d->zoom = percent;
  // The inverse of the zoom in thousandths, with the fraction dropped: 200 gives 500 and 150 gives
  // 666.
  d->scale = 100000 / percent;
  if (percent <= 100) d->hPos = 0;
  updateScrollRanges(*d);
  givePercents(*d, h, v);
  repaint(*d);
}

// Finds the zoom at which the selection's width fills the window, then scrolls to its upper left
// corner. The selection is made logical first, since setZoom changes the mapping its pixels depend
// on.
int32_t zoomToRect(GuiDocView* doc, int32_t* h, int32_t* v, int32_t* zoom) {
  AfpDocData* d = data(doc);
  selectionToLogical(*d);
  const int32_t dpi = dpiOf(*d);
  const int64_t windowUnits = static_cast<int64_t>(d->windowWidth) * windowExtentFor(*d, dpi) / dpi;
  const int64_t selectionUnits = std::abs(static_cast<int64_t>(d->selection[1].x) - d->selection[0].x);
  // With zoom 100, 12240 units across the window and a selection 3059 wide, this gives 100 * 12240
  // / 3060 = 400. The added 1 avoids dividing by zero for a selection without width.
  const int64_t wanted = d->zoom * windowUnits / (selectionUnits + 1);
  // Outside the limits the zoom stays as it was; only h is set, to 0.
  if (wanted < kMinZoom || wanted > kMaxZoom) {
    if (h != nullptr) *h = 0;
    return 0;
  }
  setZoom(doc, static_cast<int32_t>(wanted), nullptr, nullptr);
  // Computed again because setZoom changed the scale: 1224 at zoom 100 is 306 at zoom 400, so a
  // left edge at 3060 units lies at pixel 960.
  const int64_t e = windowExtentFor(*d, dpi);
  const int64_t left = std::min(d->selection[0].x, d->selection[1].x);
  const int64_t top = std::min(d->selection[0].y, d->selection[1].y);
  d->hPos = std::clamp(static_cast<int32_t>(left * dpi / e), 0, d->hRange);
  d->vPos = std::clamp(static_cast<int32_t>(top * dpi / e), 0, d->vRange);
  givePercents(*d, h, v);
  if (zoom != nullptr) *zoom = static_cast<int32_t>(wanted);
  repaint(*d);
  return 1;
}

void setRotation(GuiDocView* doc, char letter) {
  AfpDocData* d = data(doc);
  if (letter == d->rotationLetter) return;
  const BoundEntries& api = module().api;
  d->rotationLetter = letter;
  // The extent follows the new letter and must be ready before updateScrollRanges uses it below.
  computeExtent(*d);
  switch (letter) {
    case '0': api.BDT_MED_Portrait(d->docSt, 0); break;
    case '1': api.BDT_MED_Portrait(d->docSt, 180); break;
    case '9': api.BDT_MED_Landscape(d->docSt, 90); break;
    default: api.BDT_MED_Landscape(d->docSt, 270); break;
  }
  updateScrollRanges(*d);
  // Dropped because its corners were measured on the page as it was turned before.
  clearSelection(*d);
  repaint(*d);
}

}  // namespace afpengine
