// Find and highlight, the mouse (area and text selection, marks), and copying
// the selection as text or as a bitmap.
#include <wx/image.h>
#include <wx/window.h>

#include <cairo.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "platform/ui/clipboard.h"
#include "tav/gui/engines/afp/afp_internal.h"
#include "tav/gui/engines/iface/gui_docview.h"
#include "tav/gui/env/globals.h"
#include "tav/gui/env/message.h"

namespace afpengine {

namespace {

namespace gdi = ostrell::gdi;

// A device context for a call that converts a page without a window to draw
// on: one pixel of memory at the screen's resolution, prepared as for the
// screen with the page's origin at the window's top-left.
class ScratchContext {
 public:
  // If the document already has a context, it is used as it is and memory_ stays empty, which
  // tells the destructor to leave it alone.
  explicit ScratchContext(AfpDocData& d) : d_(d) {
    if (d_.dc != nullptr) return;
    bitmap_ = std::make_unique<gdi::Bitmap>(1, 1);
    memory_ = std::make_unique<gdi::MemoryContext>(*bitmap_, gdi::Size{kScreenDpi, kScreenDpi});
    // Set before the two calls below, which are given only the document and reach the context
    // through it.
    d_.dc = &memory_->dc();
    prepareDC(d_, 0);
    setWindowExtent(d_);
  }
  // Only a context made here is taken back. The driver lets go of it first, because memory_ is
  // destroyed once this body has ended.
  ~ScratchContext() {
    if (!memory_) return;
    module().api.ODWSetDeviceContext(d_.driver, nullptr, 0);
    d_.dc = nullptr;
  }
  // A copy would detach the driver and clear d_.dc a second time.
  ScratchContext(const ScratchContext&) = delete;
  ScratchContext& operator=(const ScratchContext&) = delete;

 private:
  AfpDocData& d_;
  std::unique_ptr<gdi::Bitmap> bitmap_;
  // Declared after bitmap_ and so destroyed before it, while the bitmap it draws on still exists.
  std::unique_ptr<gdi::MemoryContext> memory_;
};

// A window point in the engine's logical units, the scroll position added.
KvxPoint toLogical(const AfpDocData& d, int32_t x, int32_t y) {
  // The extent e covers kScreenDpi pixels. If e is twice kScreenDpi and hPos is 10, x = 90 becomes
  // (90 + 10) * 2 = 200. The 64-bit product keeps large positions from overflowing.
  const int64_t e = windowExtentFor(d, kScreenDpi);
  return KvxPoint{static_cast<int32_t>((static_cast<int64_t>(x) + d.hPos) * e / kScreenDpi),
                  static_cast<int32_t>((static_cast<int64_t>(y) + d.vPos) * e / kScreenDpi)};
}

// The reverse of toLogical: with the same numbers, 200 becomes 200 / 2 - 10 = 90. Both divisions
// drop the remainder, so a round trip can be a pixel off.
gdi::Point toPixels(const AfpDocData& d, const KvxPoint& p) {
  const int64_t e = windowExtentFor(d, kScreenDpi);
  return gdi::Point{static_cast<int>(p.x * static_cast<int64_t>(kScreenDpi) / e - d.hPos),
                    static_cast<int>(p.y * static_cast<int64_t>(kScreenDpi) / e - d.vPos)};
}

// The first node carries the count for the whole list.
int32_t foundCount(const AfpDocData& d) { return d.foundList != nullptr ? d.foundList->count : 0; }

// Walks foundIndex steps down the list, and leaves the scroll position alone when the list is
// empty or ends too soon.
void scrollToFoundText(AfpDocData& d) {
  const KvxFoundNode* node = d.foundList;
  for (int32_t i = d.foundIndex; node != nullptr && i > 0; --i) node = node->next;
  if (node == nullptr) return;
  const int32_t ppi = kScreenDpi;
  // Aims a quarter of an inch left of the word and, below, half an inch above it, so that it does
  // not stick to the window's edge.
  const int32_t h = std::max(0, node->x - ppi / 4);
  // The word's width is estimated at a fifth of an inch per unit of length. At 100 pixels per
  // inch, a word of length 5 at x = 500 ends at 600; in a window 550 wide at hPos 0 that is out of
  // view, so hPos becomes 475.
  if (d.hPos > h || node->x + node->length * (ppi / 5) > d.hPos + d.windowWidth) d.hPos = h;
  const int32_t v = std::max(0, node->y - ppi / 2);
  if (d.vPos > v || node->y > d.vPos + d.windowHeight) d.vPos = v;
  d.hPos = std::clamp(d.hPos, 0, d.hRange);
  d.vPos = std::clamp(d.vPos, 0, d.vRange);
}

// Holds a window point inside the smaller of the window and the page (+1).
gdi::Point holdInside(const AfpDocData& d, int32_t x, int32_t y) {
  // With a window 800 wide, a page of 1000 pixels and hPos 300, 700 pixels of page are left, so
  // the limit is 701.
  const int32_t right = std::min(d.windowWidth, d.pixelsX - d.hPos) + 1;
  const int32_t bottom = std::min(d.windowHeight, d.pixelsY - d.vPos) + 1;
  // The inner max keeps the upper bound from falling below 0 when the page is scrolled out of
  // reach, since std::clamp needs ordered bounds.
  return gdi::Point{std::clamp(x, 0, std::max(0, right)), std::clamp(y, 0, std::max(0, bottom))};
}

// wxWidgets allows ReleaseMouse only for a window that holds the capture, hence the test.
void releaseCapture(AfpDocData& d) {
  if (d.window != nullptr && d.window->HasCapture()) d.window->ReleaseMouse();
}

// The decimal page of a mark's target, or 0 when it holds none.
int32_t markPage(const char* text, size_t size) {
  // Reads at most size characters, so the field needs no terminator, and stops at the first one
  // that is not a digit: "12A" gives 12. A number beyond INT32_MAX gives 0; the 64-bit total is
  // checked after every digit, so it cannot overflow itself.
  int64_t page = 0;
  size_t i = 0;
  for (; i < size && text[i] >= '0' && text[i] <= '9'; ++i) {
    page = page * 10 + (text[i] - '0');
    if (page > INT32_MAX) return 0;
  }
  return i == 0 ? 0 : static_cast<int32_t>(page);
}

}  // namespace

void dropFoundText(AfpDocData& d) {
  // The filter is asked to clear its highlight only if one was shown.
  if (d.highlightShown != 0) FLTHiLite(d.filter, nullptr, 0);
  // The list goes in any case: a search that was never highlighted made one too.
  while (d.foundList != nullptr) {
    // The link is read before the node is freed. The nodes belong to the driver, so they go back
    // through its own ODWFreeMem and not through delete.
    KvxFoundNode* next = d.foundList->next;
    module().api.ODWFreeMem(d.driver, d.foundList);
    d.foundList = next;
  }
  d.foundIndex = 0;
  d.highlightShown = 0;
}

// With multi-find the library only says whether the page holds the text. Otherwise a first search
// also collects the positions of the words on the page, and calls with again set step through that
// list without searching. The page counts from 1. A 0 means there is nothing further on this page
// in that direction.
int32_t findText(GuiDocView* doc, const void* textOrExpression, int32_t, int32_t matchCase, int32_t page,
                 int32_t forward, int32_t again) {
  AfpDocData* d = data(doc);
  const auto* text = static_cast<const char*>(textOrExpression);
  const bool multi = multiFind();
  d->perPageFind = multi ? 0 : 1;
  if (multi && again != 0) return 0;
  d->matchCase = matchCase;
  if (text == nullptr || !ensurePortOpen(*d)) return 0;
  // Searching and converting need a device context, and outside painting the document may have
  // none.
  ScratchContext dc(*d);
  FLTSetPos(d->filter, page - 1, d->copyGroup);
  if (multi) return FLTSearch(d->filter, text, matchCase == 0 ? 1 : 0, 0);
  if (again != 0) {
    if (d->foundList == nullptr) return 0;
    // With three words found and foundIndex 1, a forward step goes to 2 and answers 1; the next
    // one answers 0 and stays on the last word.
    if (forward != 0 && d->foundIndex < foundCount(*d) - 1) {
      ++d->foundIndex;
      return 1;
    }
    if (forward == 0 && d->foundIndex > 0) {
      --d->foundIndex;
      return 1;
    }
    return 0;
  }
  // dropFoundText clears highlightShown, so it is saved first. hasHighlight then still answers 1
  // until highlightFound or clearHighlight settles the matter.
  d->highlightRemembered = d->highlightShown;
  dropFoundText(*d);
  const int32_t found = FLTSearch(d->filter, text, matchCase == 0 ? 1 : 0, 0);
  if (found != 0) {
    const BoundEntries& api = module().api;
    // Only a window that is not yet frozen is frozen here, so that the Thaw below matches this
    // Freeze and not a caller's.
    const bool redraw = d->window != nullptr && !d->window->IsFrozen();
    if (redraw) d->window->Freeze();
    FLTSetPos(d->filter, page - 1, d->copyGroup);
    // Turns the conversion into a collecting pass: the driver sees findCapture through its table
    // and fills foundList, while imaging is off so that nothing is drawn. Both must be put back
    // afterwards, or the next paint would collect as well.
    d->findCapture = 1;
    api.ODWDeviceImaging(d->driver, 0);
    api.BDT_MED_SetOrigin(d->docSt, 0, 0);
    FLTCvtFile(d->filter);
    d->findCapture = 0;
    api.ODWDeviceImaging(d->driver, 1);
    // A backward search starts at the last word on the page. The inner max covers a list that
    // stayed empty although the text was found.
    d->foundIndex = forward != 0 ? 0 : std::max(0, foundCount(*d) - 1);
    if (redraw) d->window->Thaw();
  }
  return found;
}

void highlightFound(GuiDocView* doc, const char* text, int32_t* h, int32_t* v) {
  AfpDocData* d = data(doc);
  const bool multi = multiFind();
  // With multi-find the filter marks the text itself. Otherwise the flag below and the list made
  // by findText carry the highlight, and the view is scrolled to the current word.
  if (multi) FLTHiLite(d->filter, text, d->matchCase == 0 ? 1 : 0);
  d->highlightShown = 1;
  d->highlightRemembered = 0;
  if (!multi) scrollToFoundText(*d);
  // The percentages are taken after the scrolling so that the caller's scroll bars match the new
  // position.
  d->hPercent = horzPercent(*d);
  if (h != nullptr) *h = d->hPercent;
  if (v != nullptr) *v = vertPercent(*d);
  repaint(*d);
}

// A highlight dropped by a new search still counts as long as it is remembered.
int32_t hasHighlight(GuiDocView* doc) {
  const AfpDocData* d = data(doc);
  return d->highlightShown != 0 || d->highlightRemembered != 0 ? 1 : 0;
}

void clearHighlight(GuiDocView* doc) {
  AfpDocData* d = data(doc);
  if (hasHighlight(doc) == 0) return;
  dropFoundText(*d);
  d->highlightRemembered = 0;
  repaint(*d);
}

int32_t mouseDown(GuiDocView* doc, uint32_t, int32_t x, int32_t y) {
  AfpDocData* d = data(doc);
  MouseState& mouse = module().mouse;
  mouse.down = true;
  mouse.bandDrawn = false;
  if (textSelectionMode()) {
    const KvxPoint p = toLogical(*d, x, y);
    // The driver's old text selection is cleared before a new one begins at this point.
    module().api.ODWTTClear(d->driver);
    module().api.ODWTTProcessPos(d->driver, p.x, p.y, KVX_TT_BEGIN);
    // In text mode the anchor is kept in logical units, in area mode in window pixels. mouseUp
    // must therefore run in the same mode as the press it ends.
    mouse.anchor = mouse.end = gdi::Point{p.x, p.y};
  } else {
    mouse.anchor = mouse.end = gdi::Point{x, y};
  }
  return 1;
}

void mouseMove(GuiDocView* doc, uint32_t, int32_t x, int32_t y) {
  AfpDocData* d = data(doc);
  MouseState& mouse = module().mouse;
  // Moves without a press seen by mouseDown are ignored.
  if (!mouse.down) return;
  if (textSelectionMode()) {
    const KvxPoint p = toLogical(*d, x, y);
    module().api.ODWTTProcessPos(d->driver, p.x, p.y, KVX_TT_MOVE);
    return;
  }
  // The band is held inside the page and the window, and a repaint follows only when followBand
  // asks for one.
  if (docengine::followBand(mouse, holdInside(*d, x, y))) repaint(*d);
}

void mouseUp(GuiDocView* doc, uint32_t, int32_t x, int32_t y) {
  AfpDocData* d = data(doc);
  MouseState& mouse = module().mouse;
  if (!mouse.down) return;
  mouse.down = false;
  releaseCapture(*d);
  if (textSelectionMode()) {
    const KvxPoint p = toLogical(*d, x, y);
    module().api.ODWTTProcessPos(d->driver, p.x, p.y, KVX_TT_END);
    d->selection[0] = KvxPoint{mouse.anchor.x, mouse.anchor.y};
    d->selection[1] = p;
    d->selectionInPixels = 0;
    d->textSelected = 1;
    // A text selection must run right and down from its anchor. From (100, 100) to (300, 90) it is
    // dropped, although x has grown.
    if (p.x < mouse.anchor.x || p.y < mouse.anchor.y) {
      clearSelection(*d);
      repaint(*d);
    }
    return;
  }
  // Saved before it is cleared, because a drag too small to select anything must still repaint to
  // wipe the band off the page.
  const bool hadBand = mouse.bandDrawn;
  mouse.bandDrawn = false;
  const gdi::Point p = holdInside(*d, x, y);
  // Both sides must exceed one pixel, and the drag must go right and down. From (10, 10), (12, 12)
  // makes a selection, while (11, 40) does not.
  if (p.x > mouse.anchor.x + 1 && p.y > mouse.anchor.y + 1) {
    if (d->textSelected != 0) clearSelection(*d);
    d->selection[0] = KvxPoint{mouse.anchor.x, mouse.anchor.y};
    d->selection[1] = KvxPoint{p.x, p.y};
    // Marks the points as window pixels; selectionToLogical is run before they are used for
    // copying or hit testing.
    d->selectionInPixels = 1;
    d->textSelected = 0;
    repaint(*d);
  } else if (hadBand) {
    repaint(*d);
  }
}

int32_t mouseDoubleClick(GuiDocView* doc, uint32_t, int32_t x, int32_t y, int32_t* out) {
  AfpDocData* d = data(doc);
  const BoundEntries& api = module().api;
  const KvxPoint p = toLogical(*d, x, y);
  // Marks are looked up in twips, so the logical point is converted from kUnitsPerInch units
  // first.
  const uint32_t mark = api.BDT_MRK_FindRotatedMark(d->docSt, p.x * kTwips / kUnitsPerInch,
                                                    p.y * kTwips / kUnitsPerInch, 5);
  if ((mark & KVX_MARK_NONE) == 0) {
    const auto* record = static_cast<const char*>(api.BDT_MRK_GetData(d->docSt, mark));
    // Only a mark with an empty file field and a page is followed, that is, a target in this same
    // document.
    if (record != nullptr && record[KVX_MARK_FILE] == '\0' && record[KVX_MARK_PAGE] != '\0') {
      // The field ends where the page name begins, which bounds the read. Text that does not start
      // with a digit gives 0 and falls through to the selection test.
      const int32_t page = markPage(record + KVX_MARK_PAGE, KVX_MARK_PAGE_NAME - KVX_MARK_PAGE);
      if (page > 0) {
        clearSelection(*d);
        if (out != nullptr) *out = page;
        return DocDoubleClick::TargetPage;
      }
    }
  }
  if (isAreaSelected(*d)) {
    // The corners are made logical and then turned back into pixels, so that the click is compared
    // with where the area now lies at the present scroll position.
    selectionToLogical(*d);
    const gdi::Point a = toPixels(*d, d->selection[0]), b = toPixels(*d, d->selection[1]);
    // The borders do not count as inside: a click exactly on an edge clears the selection.
    if (x > std::min(a.x, b.x) && x < std::max(a.x, b.x) && y > std::min(a.y, b.y) && y < std::max(a.y, b.y))
      return DocDoubleClick::InSelection;
    clearSelection(*d);
    repaint(*d);
  }
  return DocDoubleClick::Nothing;
}

void copyText(GuiDocView* doc) {
  AfpDocData* d = data(doc);
  Module& m = module();
  if (d->textSelected != 0) {
    // The copy block holds 63999 characters and its terminator; the driver's
    // text is taken only up to there.
    std::string block;
    // The buffer belongs to the driver and is returned through ODWFreeMem once copied. Without a
    // buffer the clipboard receives an empty text.
    if (char* buffer = m.api.ODWTTGetTextBuffer(d->driver)) {
      block.assign(buffer, strnlen(buffer, kCopyBlockSize - 1));
      m.api.ODWFreeMem(d->driver, buffer);
    }
    ostrell::ui::clipboard().setText(block);
    return;
  }
  KvxODrv* ascii = GetAscODrv(m.mapper);
  if (ascii == nullptr) {
    GuiMessageBox(kMsgNoAsciiDriver, 0, nullptr, 0);
    return;
  }
  // An area has no ready text, so the page is converted once more with an ASCII driver in place of
  // the window's, limited to the captured rectangle.
  dropFoundText(*d);
  ScratchContext dc(*d);
  selectionToLogical(*d);
  d->appData[KVX_APP_TEXT_TARGET] = nullptr;
  ODASetOdAppData(ascii, d->appData.data());
  m.api.BDTSetODrv(d->docSt, ascii);
  // The corners are sorted into top-left and bottom-right, whichever way round the selection holds
  // them. The ASCII driver reads them through the shared table.
  d->capture[0] = KvxPoint{std::min(d->selection[0].x, d->selection[1].x),
                           std::min(d->selection[0].y, d->selection[1].y)};
  d->capture[1] = KvxPoint{std::max(d->selection[0].x, d->selection[1].x),
                           std::max(d->selection[0].y, d->selection[1].y)};
  setFilePosition(*d, d->currentPage);
  // The window's driver shares these fields, so they are emptied before it takes over again.
  d->capture[0] = d->capture[1] = KvxPoint{0, 0};
  DeleteAscODrv(ascii);
  // Without this the document state would go on using the ASCII driver that was just deleted.
  m.api.BDTSetODrv(d->docSt, d->driver);
}

void copyBitmap(GuiDocView* doc) {
  AfpDocData* d = data(doc);
  const BoundEntries& api = module().api;
  if (!isAreaSelected(*d) || !ensurePortOpen(*d)) return;
  selectionToLogical(*d);
  const gdi::Point a = toPixels(*d, d->selection[0]), b = toPixels(*d, d->selection[1]);
  // The bitmap is as large as the area on screen: corners (20, 30) and (120, 90) give 100 by 60
  // pixels. An empty area copies nothing.
  const int width = std::abs(b.x - a.x), height = std::abs(b.y - a.y);
  if (width <= 0 || height <= 0) return;
  gdi::Bitmap bitmap(width, height);
  {
    gdi::MemoryContext memory(bitmap, gdi::Size{kScreenDpi, kScreenDpi});
    gdi::DeviceContext& dc = memory.dc();
    d->dc = &dc;
    // The driver draws into the bitmap until it is detached below, which has to happen before this
    // block ends and the memory context goes away.
    api.ODWSetDeviceContext(d->driver, &dc, 0);
    const int32_t e = windowExtentFor(*d, kScreenDpi);
    dc.setMapMode(gdi::MapMode::Anisotropic);
    // The origin puts the area's top-left corner on pixel (0, 0), and the extents use the same
    // scale as toPixels, so the area fills the bitmap exactly.
    dc.setWindowOrg(gdi::Point{std::min(d->selection[0].x, d->selection[1].x),
                               std::min(d->selection[0].y, d->selection[1].y)});
    dc.setWindowExt(gdi::Size{e, e});
    dc.setViewportExt(gdi::Size{kScreenDpi, kScreenDpi});
    dc.setViewportOrg(gdi::Point{0, 0});
    dc.setBackgroundMode(gdi::BackgroundMode::Transparent);
    dc.setTextAlign(gdi::TextAlign::Baseline);
    api.BDT_MED_SetExtent(d->docSt, d->pageHeight, d->pageWidth);
    api.BDT_MED_SetOrigin(d->docSt, 0, 0);
    setFilePosition(*d, d->currentPage);
    api.ODWSetDeviceContext(d->driver, nullptr, 0);
    d->dc = nullptr;
  }
  wxImage image(width, height);
  // Runs after the context is closed. The clipboard takes a wxImage, so the pixels are carried
  // over one by one.
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const gdi::Colour c = bitmap.pixel(x, y);
      image.SetRGB(x, y, gdi::red(c), gdi::green(c), gdi::blue(c));
    }
  ostrell::ui::clipboard().setBitmap(image);
}

}  // namespace afpengine
