// How a page reaches the screen and the mouse reaches the page: painting,
// scrolling, conversions between window pixels and page units, zooming to
// the selection, the area selection and copying it as a bitmap.
#include <wx/window.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "tav/gui/engines/iface/gui_docview.h"
#include "tav/gui/engines/iface/page_scroll.h"
#include "tav/gui/engines/image/image_internal.h"
#include "tav/gui/env/globals.h"

namespace imageengine {

namespace {

namespace gdi = ostrell::gdi;

using docengine::givePercents;

// Moves to another page, shown from its top or its bottom.
void changePage(ImageDocData& d, int32_t page, bool atBottom) {
  // The page is loaded before vPos is set, because loadPage computes the vRange that the bottom
  // position needs. A page 900 pixels high in a window of 600 has a vRange of 300, so its bottom
  // is shown at vPos 300.
  if (page != d.currentPage) loadPage(d, page);
  d.vPos = atBottom ? d.vRange : 0;
}

// The selection's corners in window pixels.
void selectionInWindow(ImageDocData& d, gdi::Point& a, gdi::Point& b) {
  // The corners must be in page units before they are multiplied. With a zoom factor of 1.5 and
  // hPos 20, a corner at x 100 lands at 150 - 20 = 130. The result may lie outside the window.
  scaleSelection(d);
  const double z = d.zoomFactor;
  a = gdi::Point{static_cast<int>(d.selection[0].x * z) - d.hPos, static_cast<int>(d.selection[0].y * z) - d.vPos};
  b = gdi::Point{static_cast<int>(d.selection[1].x * z) - d.hPos, static_cast<int>(d.selection[1].y * z) - d.vPos};
}

// Holds a window point inside the smaller of the window and the page (+1).
gdi::Point holdInside(const ImageDocData& d, int32_t x, int32_t y) {
  const int32_t right = std::min(d.windowWidth, d.pagePixelsX + 1);
  const int32_t bottom = std::min(d.windowHeight, d.pagePixelsY + 1);
  // std::clamp needs a lower bound that is not above the upper one, hence the maximum with 0. In a
  // window 400 wide with a page 300 wide, x may reach 301.
  return gdi::Point{std::clamp(x, 0, std::max(0, right)), std::clamp(y, 0, std::max(0, bottom))};
}

// The rubber band being dragged; drawn over the page by each paint (the
// view's window is never drawn on outside its paint).
void drawBand(ImageDocData& d, gdi::DeviceContext& dc) {
  const MouseState& mouse = module().mouse;
  // A negative anchor.x means that no drag is running; mouseUp sets it to -1.
  if (mouse.anchor.x < 0 || !mouse.bandDrawn) return;
  dc.selectPen(gdi::Pen{gdi::PenStyle::Dot, 0, gdi::rgb(0, 0, 0)});
  dc.selectBrush(gdi::Brush{gdi::BrushStyle::Null, 0});
  dc.setBackgroundMode(gdi::BackgroundMode::Transparent);
  // Inverts the pixels already there, so the band shows on light and dark parts alike, but it has
  // to be drawn after the page.
  dc.setRasterOp(gdi::RasterOp::Not);
  dc.rectangle(gdi::Rect{mouse.anchor.x, mouse.anchor.y, mouse.end.x, mouse.end.y});
  dc.setRasterOp(gdi::RasterOp::CopyPen);
  (void)d;
}

}  // namespace

// mouseUp stores plain window pixels and sets the flag; this turns them into page units once, and
// clearing the flag makes further calls harmless. It uses the scroll position and zoom of the
// moment, which is why zoomToRect calls it before changing them. Window x 130 with hPos 20 and
// factor 1.5 gives 150 / 1.5 = 100.
void scaleSelection(ImageDocData& d) {
  if (d.selectionUnscaled == 0) return;
  const double z = d.zoomFactor;
  for (gdi::Point& p : d.selection)
    p = gdi::Point{static_cast<int>((d.hPos + p.x) / z), static_cast<int>((d.vPos + p.y) / z)};
  d.selectionUnscaled = 0;
}

// An image has no text: while the embedding program asks for text, the mouse
// selects nothing and an area made before counts as none, dropped at the next
// paint or press.
namespace {
bool textAsked() { return DocEngine_GetSelectionKind() == 0; }
}  // namespace

// A second corner with y 0 stands for no area, here and in the other tests of the selection;
// clearSelection puts it there.
int32_t hasSelection(GuiDocView* doc) {
  return data(doc)->selection[1].y != 0 && !GuiGlobals().noRepaint && !textAsked() ? 1 : 0;
}

// Draws from back to front: white ground, page, page edge, selection, rubber band. The caller's
// context gets its state back at the end, and d->dc is set only while this runs.
void paint(GuiDocView* doc, gdi::DeviceContext* dc) {
  ImageDocData* d = data(doc);
  if (d == nullptr || dc == nullptr) return;
  const GlimApi& api = module().api;
  d->dc = dc;
  const int level = dc->save();
  dc->setMapMode(gdi::MapMode::Text);
  dc->setWindowOrg(gdi::Point{0, 0});
  dc->setViewportOrg(gdi::Point{0, 0});
  dc->selectPen(gdi::Pen{gdi::PenStyle::Null, 0, 0});
  dc->fillRect(gdi::Rect{0, 0, d->windowWidth + 1, d->windowHeight + 1},
               gdi::Brush{gdi::BrushStyle::Solid, gdi::rgb(255, 255, 255)});

  // The lock and pageRelease belong together, and d->page is null again outside them. When the
  // lock fails the user hears a beep, and the edge, selection and band are still drawn.
  if (api.pageLock(d->view, d->currentPage, &d->page) == GLIM_OK) {
    // Throwaway settings for a preparation of one tiny rectangle. Neither the answer nor the
    // prepared value is read, so a failure here does not stop the painting.
    GlimSettings* probe = nullptr;
    if (api.settingsNew(&probe, 1) == GLIM_OK) {
      const GlimRect one{1, 1, 2, 2};
      int32_t prepared = 0;
      api.pagePrepare(d->page, probe, 0, &one, &prepared, 2);
      api.settingsFree(probe);
    }
    // As wide as the page at the present zoom but only as high as the window. Scrolling does not
    // move this rectangle: it goes in through the X and Y positions of the settings.
    const GlimRect target{0, 0, d->pagePixelsX, d->windowHeight};
    const gdi::Size device = dc->deviceSize();
    // Converted after the mapping mode and origins were reset above, so the clip is in the same
    // coordinates as the target.
    const gdi::Rect box = dc->toLogical(gdi::Rect{0, 0, device.cx, device.cy});
    const GlimRect clip{box.left, box.top, box.right, box.bottom};
    // Set anew for each paint, because copyBitmap writes its own offsets into the same settings.
    setPaintSettings(*d, d->currentPage, false, d->hPos, d->vPos);
    if (api.rectPaint(d->window, dc, d->page, d->settings, d->currentPage, &target, &clip, 0, 0, GLIM_MODE_SCREEN, 0,
                      0) != GLIM_OK)
      beep();
    api.pageRelease(d->view, d->currentPage, 0);
    d->page = nullptr;
  } else {
    beep();
  }
  // Has to come before the selection is drawn below, or the dropped area would appear once more.
  if (textAsked()) clearSelection(*d);

  // A red line marks the right and bottom edges when the page leaves part of the window free. The
  // -1 starts and ends the line just outside the window.
  if (d->pagePixelsX < d->windowWidth || d->pagePixelsY < d->windowHeight) {
    dc->selectPen(gdi::Pen{gdi::PenStyle::Solid, 0, gdi::rgb(255, 0, 0)});
    const gdi::Point edge[] = {{d->pagePixelsX, -1}, {d->pagePixelsX, d->pagePixelsY}, {-1, d->pagePixelsY}};
    dc->polyline(edge);
  }

  if (d->selection[1].y != 0) {
    scaleSelection(*d);
    const int inner = dc->save();
    // Lets the rectangle be given in page units: at zoom 150, 100 units become 150 pixels, and the
    // origin is the scroll position divided by the zoom factor. The rectangle is widened by 1 unit
    // on each side to frame the area.
    dc->setMapMode(gdi::MapMode::Anisotropic);
    dc->setWindowExt(gdi::Size{100, 100});
    dc->setViewportExt(gdi::Size{d->zoom, d->zoom});
    dc->setWindowOrg(gdi::Point{static_cast<int>(d->hPos / d->zoomFactor), static_cast<int>(d->vPos / d->zoomFactor)});
    dc->selectPen(gdi::Pen{gdi::PenStyle::Solid, 0, gdi::rgb(0, 0, 255)});
    dc->selectBrush(gdi::Brush{gdi::BrushStyle::Null, 0});
    dc->rectangle(gdi::Rect{d->selection[0].x - 1, d->selection[0].y - 1, d->selection[1].x + 1, d->selection[1].y + 1});
    dc->restore(inner);
  }
  // Drawn after the inner restore, since the band is kept in window pixels and not in page units.
  drawBand(*d, *dc);
  dc->restore(level);
  d->dc = nullptr;
}

// A line is a tenth of the window's width and the larger step half of it, at least 2 pixels: 800
// gives 80 and 400. Answers -1 without repainting when scrollHorzBy refuses.
int32_t scrollHorz(GuiDocView* doc, int32_t code, int32_t percent) {
  ImageDocData* d = data(doc);
  if (!docengine::scrollHorzBy(*d, code, percent, std::max(2, d->windowWidth / 10), std::max(2, d->windowWidth / 2)))
    return -1;
  d->hPercent = horzPercent(*d);
  repaint(*d);
  return d->hPercent;
}

int32_t scrollVert(GuiDocView* doc, int32_t code, int32_t percent) {
  ImageDocData* d = data(doc);
  const int32_t line = std::max(2, d->windowHeight / 10), half = std::max(2, d->windowHeight / 2);
  // Scrolling past an end of the page can go on to a neighbouring page, entered through
  // changePage.
  const auto toPage = [d](int32_t page, bool atBottom) { changePage(*d, page, atBottom); };
  if (!docengine::scrollVertBy(*d, code, percent, line, half, d->lastPage, toPage)) return -1;
  repaint(*d);
  return docengine::vertAnswer(*d, d->lastPage);
}

void scrollToRect(GuiDocView* doc, const gdi::Rect* rect, int32_t* h, int32_t* v) {
  ImageDocData* d = data(doc);
  if (rect == nullptr) return;
  // The rectangle comes in page units, while the scroll position is in pixels.
  const auto scaled = [&](int32_t x) { return static_cast<int32_t>(x * static_cast<double>(d->zoomFactor)); };
  docengine::scrollIntoView(*d, scaled(rect->left), scaled(rect->top), scaled(rect->right), scaled(rect->bottom));
  givePercents(*d, h, v);
}

int32_t convertRect(GuiDocView* doc, gdi::Point* point, int32_t direction) {
  ImageDocData* d = data(doc);
  if (point == nullptr) return 1;
  const double z = d->zoomFactor;
  const double x = point->x, y = point->y;
  // This direction adds the scroll position and takes out the zoom, but does not turn the point
  // back: the result is in units of the page as displayed.
  if (direction == kWindowToDocument) {
    point->x = static_cast<int>((d->hPos + x) / z);
    point->y = static_cast<int>((d->vPos + y) / z);
    return 1;
  }
  const double w = d->windowWidth;
  const double r = static_cast<double>(d->pageWidth) / d->pageHeight;
  double rx = x, ry = y;
  // The other direction takes a point of the upright page, fitted to the window's width, and turns
  // it first. For letter '9', a page of 200 x 300 and a window 400 wide, r is 2/3, and (100, 300)
  // becomes (200, 200). Then the zoom is applied and the scroll position taken off.
  switch (d->rotationLetter) {
    case '0': break;
    case '1': rx = w - x; ry = static_cast<double>(d->pageHeight) * w / d->pageWidth - y; break;
    case '9': rx = r * y; ry = r * (w - x); break;
    default: rx = w - r * y; ry = r * x; break;
  }
  point->x = static_cast<int>(rx * z - d->hPos);
  point->y = static_cast<int>(ry * z - d->vPos);
  return 1;
}

void rotatePoint(GuiDocView* doc, double* x, double* y) {
  const ImageDocData* d = data(doc);
  if (x == nullptr || y == nullptr) return;
  docengine::rotateExtent(*x, *y, static_cast<double>(d->pageWidth) / d->pageHeight, d->rotationLetter);
}

// There is no text to find, so the present scroll position is the answer.
void highlightFound(GuiDocView* doc, const char*, int32_t* h, int32_t* v) { givePercents(*data(doc), h, v); }

int32_t zoomToRect(GuiDocView* doc, int32_t* h, int32_t* v, int32_t* zoom) {
  ImageDocData* d = data(doc);
  scaleSelection(*d);
  const double width = std::abs(d->selection[1].x - d->selection[0].x);
  // The present zoom cancels out, leaving 100 * window width / (width + 1): an area 199 units wide
  // in a window of 800 asks for 400 percent. Outside the limits the view stays as it is and the
  // answer is 0.
  const double wanted = d->zoom * (d->windowWidth / static_cast<double>(d->zoomFactor)) / (width + 1);
  if (wanted < kMinZoom || wanted > kMaxZoom) {
    if (h != nullptr) *h = 0;
    return 0;
  }
  const int32_t percent = static_cast<int32_t>(wanted);
  setZoom(doc, percent, nullptr, nullptr);
  // Read after setZoom, so that the corner is scaled by the new factor and held to the new ranges.
  const double z = d->zoomFactor;
  d->hPos = std::min(static_cast<int32_t>(std::min(d->selection[0].x, d->selection[1].x) * z), d->hRange);
  d->vPos = std::min(static_cast<int32_t>(std::min(d->selection[0].y, d->selection[1].y) * z), d->vRange);
  givePercents(*d, h, v);
  if (zoom != nullptr) *zoom = percent;
  repaint(*d);
  return 1;
}

int32_t mouseDown(GuiDocView* doc, uint32_t, int32_t x, int32_t y) {
  ImageDocData* d = data(doc);
  MouseState& mouse = module().mouse;
  if (textAsked()) {
    clearSelection(*d);
    return 0;
  }
  // The capture keeps moves and the release coming when the pointer leaves the window. It is taken
  // only once, to match the single release in mouseUp.
  if (d->window != nullptr && !d->window->HasCapture()) d->window->CaptureMouse();
  mouse.anchor = mouse.end = gdi::Point{x, y};
  mouse.bandDrawn = false;
  return 1;
}

void mouseMove(GuiDocView* doc, uint32_t, int32_t x, int32_t y) {
  ImageDocData* d = data(doc);
  MouseState& mouse = module().mouse;
  if (mouse.anchor.x < 0) return;
  if (docengine::followBand(mouse, holdInside(*d, x, y))) repaint(*d);
}

void mouseUp(GuiDocView* doc, uint32_t, int32_t x, int32_t y) {
  ImageDocData* d = data(doc);
  MouseState& mouse = module().mouse;
  if (mouse.anchor.x < 0) return;
  const bool hadBand = mouse.bandDrawn;
  mouse.bandDrawn = false;
  const gdi::Point p = holdInside(*d, x, y);
  // An area needs a drag to the right and down by at least 2 pixels each way: from (10, 10), (12,
  // 12) makes one and (11, 30) does not. Otherwise an earlier area stays, and the repaint only
  // removes the band.
  if (p.x > mouse.anchor.x + 1 && p.y > mouse.anchor.y + 1) {
    d->selection[0] = mouse.anchor;
    d->selection[1] = p;
    d->selectionUnscaled = 1;
    repaint(*d);
  } else if (hadBand) {
    repaint(*d);
  }
  if (d->window != nullptr && d->window->HasCapture()) d->window->ReleaseMouse();
  mouse.anchor.x = -1;
}

// Points on the border count as outside, and a double click outside drops the area.
int32_t mouseDoubleClick(GuiDocView* doc, uint32_t, int32_t x, int32_t y, int32_t*) {
  ImageDocData* d = data(doc);
  if (hasSelection(doc) == 0) return DocDoubleClick::Nothing;
  gdi::Point a, b;
  selectionInWindow(*d, a, b);
  int32_t answer = DocDoubleClick::Nothing;
  if (x > std::min(a.x, b.x) && x < std::max(a.x, b.x) && y > std::min(a.y, b.y) && y < std::max(a.y, b.y)) {
    answer = DocDoubleClick::InSelection;
  } else {
    clearSelection(*d);
  }
  repaint(*d);
  return answer;
}

// An image has no text: the clipboard is only emptied.
void copyText(GuiDocView*) { emptyClipboard(); }

void copyBitmap(GuiDocView* doc) {
  ImageDocData* d = data(doc);
  const GlimApi& api = module().api;
  if (d->selection[1].y == 0) return;
  gdi::Point a, b;
  selectionInWindow(*d, a, b);
  const int width = std::abs(b.x - a.x), height = std::abs(b.y - a.y);
  // With no area or an empty one the clipboard keeps what it had.
  if (width <= 0 || height <= 0) return;
  gdi::Bitmap bitmap(width, height, gdi::rgb(255, 255, 255));
  if (const int32_t rc = api.pageLock(d->view, d->currentPage, &d->page); rc != GLIM_OK) {
    d->page = nullptr;
    showReturned("GlimViewPageLock returned %d", rc);
    return;
  }
  {
    // The block ends the memory context before the bitmap is handed to putBitmap.
    gdi::MemoryContext memory(bitmap);
    // The same target as in paint, so the copy has the scale seen on the screen.
    const GlimRect target{0, 0, d->pagePixelsX, d->windowHeight};
    // The offsets into the page at the present zoom: the selection's window
    // corner with the scroll position added back.
    setPaintSettings(*d, d->currentPage, false, std::min(a.x, b.x) + d->hPos, std::min(a.y, b.y) + d->vPos);
    if (const int32_t rc = api.rectPaint(nullptr, &memory.dc(), d->page, d->settings, d->currentPage, &target, &target,
                                         0, 0, GLIM_MODE_SCREEN, 0, 0);
        rc != GLIM_OK)
      showReturned("GlimRectPaint returned %d", rc);
  }
  api.pageRelease(d->view, d->currentPage, 0);
  d->page = nullptr;
  putBitmap(bitmap);
}

}  // namespace imageengine
