// What goes through the reader's plug-in: find and highlight, links and hot
// spots, the bookmark tree, copying pages out and printing; and the area
// selection with the mouse.
#include <wx/app.h>
#include <wx/cursor.h>
#include <wx/image.h>
#include <wx/window.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/registry/registry.h"
#include "platform/ui/clipboard.h"
#include "tav/gui/engines/iface/gui_docview.h"
#include "tav/gui/engines/pdf/pdf_internal.h"
#include "tav/gui/env/globals.h"
#include "tav/gui/env/message.h"

namespace pdfengine {

namespace {

// Window calls belong to the GUI thread and need a running application. A document without a
// window, or one on the print worker's thread, passes through the cursor and capture helpers with
// no effect.
bool usable(const PdfDocData& d) { return d.window != nullptr && wxTheApp != nullptr && wxThread::IsMain(); }

void showCursor(PdfDocData& d, wxStockCursor cursor) {
  if (usable(d)) d.window->SetCursor(wxCursor(cursor));
}

// wxWidgets does not allow a window to capture the mouse twice, so a drag and a hot spot can both
// ask for it without counting.
void capture(PdfDocData& d) {
  if (usable(d) && !d.window->HasCapture()) d.window->CaptureMouse();
}

void releaseCapture(PdfDocData& d) {
  if (usable(d) && d.window->HasCapture()) d.window->ReleaseMouse();
}

// Limits a window point to the window or to one pixel past the drawn page, whichever is smaller.
// With a window 800 wide and a page of 500 pixels, x 900 becomes 501. The inner max keeps the
// upper bound from falling below 0, which std::clamp does not permit.
gdi::Point holdInside(const PdfDocData& d, int32_t x, int32_t y) {
  const int32_t right = std::min(d.windowWidth, d.pixelsX + 1);
  const int32_t bottom = std::min(d.windowHeight, d.pixelsY + 1);
  return gdi::Point{std::clamp(x, 0, std::max(0, right)), std::clamp(y, 0, std::max(0, bottom))};
}

// Runs "painting": paints arriving meanwhile are dropped, or queued when the
// queue is open.
template <typename Work>
auto whilePainting(Work work) {
  // The work must return a value, and calls must not nest: the inner one would lower the flag
  // while the outer one still runs.
  Module& m = module();
  m.painting = true;
  auto result = work();
  m.painting = false;
  return result;
}

// The plug-in closes its result lists with a marker entry: index and page both -1 for words, an
// all-zero rectangle for hot spots.
bool isEndWord(const QvrPdfFoundWord& w) { return w.index == -1 && w.page == -1; }
bool isEndSpot(const QvrPdfHotSpot& h) { return h.left == 0 && h.right == 0 && h.top == 0 && h.bottom == 0; }

// The ranges of a list; a list that loops back on itself ends where it was entered.
template <typename Visit>
void forEachRange(const PrintPageRange* ranges, Visit visit) {
  // The test against the head catches a ring, but not a list such as 1, 2, 3, 2 that loops back
  // further in. The counter ends that one after kMaxEntries visits. A null list visits nothing.
  int32_t guard = 0;
  for (const PrintPageRange* r = ranges; r != nullptr && guard < kMaxEntries;
       r = r->next == ranges ? nullptr : r->next, ++guard)
    visit(*r, r->next == nullptr || r->next == ranges);
}

// Uses the same walk as the loops that send the ranges, so their running index reaches n - 1
// exactly on the final range, which copyModeOf relies on.
int32_t countRanges(const PrintPageRange* ranges) {
  int32_t n = 0;
  forEachRange(ranges, [&](const PrintPageRange&, bool) { ++n; });
  return n;
}

// The copy mode of range i of n: single, first, middle, last.
int32_t copyModeOf(int32_t i, int32_t n) {
  // The single case comes first because a lone range is both first and last. Three ranges give
  // first, middle, last; two give first, last.
  if (n == 1) return QVRPDF_COPY_SINGLE_RANGE;
  if (i == 0) return QVRPDF_COPY_FIRST_RANGE;
  return i == n - 1 ? QVRPDF_COPY_LAST_RANGE : QVRPDF_COPY_MIDDLE_RANGE;
}

}  // namespace

// SetCopyMode is needed for finding too: it carries the number of the result entry to fetch.
bool haveFindEntries() {
  const PluginEntries& a = module().api;
  return a.SetCurrentFilename && a.SetFindString && a.SetCurrentPageNum && a.SetCaseSensitiveFlag && a.SetCopyMode &&
         a.GetWFEntAddr;
}

// The page -1 and the empty word list make the next repeated search start afresh.
void freeFound(PdfDocData& d) {
  d.words.clear();
  d.foundPage = -1;
  d.foundIndex = 0;
  d.highlightShown = 0;
}

// The old spots go first, so a missing entry point or a failed menu item leaves the page with none
// rather than with those of another page. currentPage must already be set.
void readHotSpots(PdfDocData& d) {
  d.hotSpots.clear();
  const PluginEntries& a = module().api;
  if (!a.SetCurrentFilename || !a.SetCurrentPageNum || !a.SetCopyMode || !a.GetHSEntAddr) return;
  a.SetCurrentFilename(fileNameOf(d));
  a.SetCurrentPageNum(d.currentPage);
  if (!runMenu("NRVP:OVCheckForHotSpot")) return;
  for (int32_t n = 0; n < kMaxEntries; ++n) {
    // Results come one at a time: the number goes in through SetCopyMode, the menu item fetches
    // that entry, and only then is its address asked for. Each entry is copied before the next is
    // fetched.
    a.SetCopyMode(n);
    runMenu("NRVP:OVGetHSEnt");
    const QvrPdfHotSpot* h = a.GetHSEntAddr();
    if (h == nullptr || isEndSpot(*h)) break;
    d.hotSpots.push_back(*h);
  }
  runMenu("NRVP:OVDeleteHSList");
}

int32_t findText(GuiDocView* doc, const void* textOrExpression, int32_t, int32_t matchCase, int32_t page,
                 int32_t forward, int32_t again) {
  PdfDocData* d = data(doc);
  // A repeated search on the same page steps through the kept words without asking the plug-in.
  // With three words and index 2, a forward step returns 0 and the index stays at 2. The page
  // argument counts from 1, foundPage from 0.
  if (again != 0 && !d->words.empty() && page - 1 == d->foundPage) {
    const int32_t next = d->foundIndex + (forward != 0 ? 1 : -1);
    if (next < 0 || static_cast<size_t>(next) >= d->words.size()) return 0;
    d->foundIndex = next;
    d->highlightShown = 1;
    d->scrollToWord = 1;
    repaint(*d);
    return 1;
  }
  freeFound(*d);
  const auto* text = static_cast<const char*>(textOrExpression);
  if (text == nullptr || !haveFindEntries()) return 0;
  const PluginEntries& a = module().api;
  a.SetCurrentFilename(fileNameOf(*d));
  a.SetFindString(text);
  a.SetCurrentPageNum(page - 1);
  a.SetCaseSensitiveFlag(matchCase);
  // The same menu item serves both directions, as it collects the page's words in one list; the
  // direction only decides which word is shown first.
  if (!whilePainting([] { return runMenu("NRVP:OVFindStringForward"); })) return 0;
  for (int32_t n = 0; n < kMaxEntries; ++n) {
    a.SetCopyMode(n);
    runMenu("NRVP:OVGetWFEnt");
    const QvrPdfFoundWord* w = a.GetWFEntAddr();
    if (w == nullptr || isEndWord(*w)) break;
    d->words.push_back(*w);
  }
  runMenu("NRVP:OVDeleteWFList");
  if (d->words.empty()) {
    freeFound(*d);
    return 0;
  }
  // A backward search begins at the end of the list: of five words, index 4.
  d->foundIndex = forward != 0 ? 0 : static_cast<int32_t>(d->words.size()) - 1;
  d->foundPage = page - 1;
  if (d->foundPage != d->currentPage) loadPage(*d, d->foundPage);
  if (d->currentPage != d->foundPage) {  // the page could not be had
    freeFound(*d);
    return 0;
  }
  d->highlightShown = 1;
  d->scrollToWord = 1;
  return 1;
}

void highlightFound(GuiDocView* doc, const char*, int32_t* h, int32_t* v) {
  PdfDocData* d = data(doc);
  d->highlightShown = 1;
  // The geometry is brought up to date before the word is scrolled into view, and the percents are
  // taken afterwards so that they describe the scrolled position.
  recompute(*d);
  bringWordIntoView(*d);
  givePercents(*d, h, v);
  repaint(*d);
}

int32_t hasHighlight(GuiDocView* doc) { return data(doc)->highlightShown; }

void clearHighlight(GuiDocView* doc) {
  PdfDocData* d = data(doc);
  freeFound(*d);
  repaint(*d);
}

int32_t mouseDown(GuiDocView* doc, uint32_t, int32_t x, int32_t y) {
  PdfDocData* d = data(doc);
  MouseState& mouse = module().mouse;
  // No drag begins here, so the press leaves mouse.down and the anchor untouched.
  if (textAsked()) {
    clearSelection(*d);
    return 0;
  }
  mouse.down = true;
  // Anchor and end start equal, which makes an empty band. The anchor is kept as a window point
  // and is turned into a page position only on release.
  mouse.anchor = mouse.end = gdi::Point{x, y};
  mouse.bandDrawn = false;
  capture(*d);
  return 1;
}

// The band is drawn by the paint that follows, never inverted on the screen.
void mouseMove(GuiDocView* doc, uint32_t, int32_t x, int32_t y) {
  PdfDocData* d = data(doc);
  MouseState& mouse = module().mouse;
  if (!mouse.down) return;
  const gdi::Point p = holdInside(*d, x, y);
  const bool was = mouse.bandDrawn;
  mouse.end = p;
  // A band exists only to the right of and below the anchor. From (100,100), a move to (90,150)
  // shows none.
  mouse.bandDrawn = p.x > mouse.anchor.x && p.y > mouse.anchor.y;
  // The repaint is also needed when the band has just vanished, to wipe the one drawn before.
  if (was || mouse.bandDrawn) repaint(*d);
}

void mouseUp(GuiDocView* doc, uint32_t, int32_t x, int32_t y) {
  PdfDocData* d = data(doc);
  MouseState& mouse = module().mouse;
  if (!mouse.down) return;
  // The drag ends and the capture is given back before the size test, so a plain click leaves no
  // capture behind.
  mouse.down = false;
  mouse.bandDrawn = false;
  releaseCapture(*d);
  const gdi::Point p = holdInside(*d, x, y);
  // A click or a one-pixel slip keeps the earlier selection: from (100,100), (101,140) is too
  // narrow while (102,102) counts.
  if (p.x > mouse.anchor.x + 1 && p.y > mouse.anchor.y + 1) {
    // Taking off the origin ties the area to the page instead of the window: with xOrigin -40, a
    // press at x 100 is stored as 140. The values are at the current zoom, which selectionUnscaled
    // records for normalizeSelection.
    d->selection = gdi::Rect{mouse.anchor.x - d->xOrigin, mouse.anchor.y - d->yOrigin, p.x - d->xOrigin,
                             p.y - d->yOrigin};
    d->selectionUnscaled = 1;
  }
  repaint(*d);
}

int32_t mouseDoubleClick(GuiDocView* doc, uint32_t, int32_t x, int32_t y, int32_t*) {
  PdfDocData* d = data(doc);
  // A bottom of 0 stands for no selection, here and in copyBitmap.
  if (d->selection.bottom == 0) return 0;
  const gdi::Rect s = selectionOnWindow(*d);
  // The edges count as outside, and a double click there or beyond drops the selection.
  if (x > s.left && x < s.right && y > s.top && y < s.bottom) {
    repaint(*d);
    return 1;
  }
  clearSelection(*d);
  repaint(*d);
  return 0;
}

int32_t hotSpotAtPoint(GuiDocView* doc, uint32_t, int32_t x, int32_t y) {
  PdfDocData* d = data(doc);
  Module& m = module();
  // With no spots or no page size nothing can be tested, so the answer repeats the state of the
  // last capture.
  if (d->hotSpots.empty() || d->pageWidth <= 0 || d->pageHeight <= 0) return m.hotSpotCapture ? 1 : 0;
  // The capture lets the window receive moves beyond its edges; this is how leaving a spot across
  // the window's border is noticed and the arrow restored.
  if (x < 0 || y < 0 || x >= d->windowWidth || y >= d->windowHeight) {
    showCursor(*d, wxCURSOR_ARROW);
    releaseCapture(*d);
    m.hotSpotCapture = false;
    return 0;
  }
  const gdi::Point p = windowToPage(*d, x, y);
  for (const QvrPdfHotSpot& h : d->hotSpots) {
    // Page y grows upward, so bottom is the smaller value. All four edges belong to the spot.
    if (h.left <= p.x && p.x <= h.right && h.bottom <= p.y && p.y <= h.top) {
      capture(*d);
      m.hotSpotCapture = true;
      showCursor(*d, wxCURSOR_CROSS);
      return 1;
    }
  }
  // Only a capture taken for a hot spot is released here; one held by a selection drag stays.
  if (m.hotSpotCapture) releaseCapture(*d);
  m.hotSpotCapture = false;
  showCursor(*d, wxCURSOR_ARROW);
  return 0;
}

int32_t linkAtPoint(GuiDocView* doc, uint32_t, int32_t x, int32_t y) {
  PdfDocData* d = data(doc);
  acro::Variant word;
  if (!call(d->page.get(), acro::PageMember::GetDoc, {}, &word) || word.number == 0) return 0;
  const PluginEntries& a = module().api;
  if (!a.SetCurrentFilename || !a.SetCurrentPageNum || !a.SetPoint || !a.GetLinkPage) return 0;
  if (d->pageWidth <= 0 || d->zoom <= 0 || d->zoomBaseWidth <= 0) return 0;
  const gdi::Point p = windowToPage(*d, x, y);
  a.SetCurrentFilename(fileNameOf(*d));
  a.SetCurrentPageNum(d->currentPage);
  // File, page and point must all be set before the menu item runs, since it takes no arguments;
  // its answer is then read through GetLinkPage.
  a.SetPoint(p.x, p.y);
  if (!runMenu("NRVP:OVCheckForLink")) return 0;
  const int32_t target = a.GetLinkPage();
  if (target == QVRPDF_NO_LINK) return 0;
  // A link to a page outside the document still counts as hit, but the view stays: with 10 pages,
  // targets 0 to 9 are followed.
  if (target < 0 || target >= d->pageCount) return 1;
  // The scroll position is reset before loading, so the target page does not inherit the old
  // page's offset.
  d->xOrigin = d->yOrigin = 0;
  d->hPos = d->vPos = 0;
  if (target != d->currentPage) loadPage(*d, target);
  if (module().hotSpotCapture) releaseCapture(*d);
  module().hotSpotCapture = false;
  showCursor(*d, wxCURSOR_ARROW);
  return 1;
}

DocIndexNode* getIndexPosition(GuiDocView* doc) {
  PdfDocData* d = data(doc);
  const PluginEntries& a = module().api;
  if (!a.SetCurrentFilename || !a.SetCopyMode || !a.GetBMEntAddr) return nullptr;
  // The plug-in is asked once per document; later calls build a new tree from the copies. The flag
  // is set even when no bookmarks came, so an empty result is not asked for again.
  if (!d->bookmarksRead) {
    a.SetCurrentFilename(fileNameOf(*d));
    runMenu("NRVP:OVGetBookmarks");
    for (int32_t n = 0; n < kMaxEntries; ++n) {
      a.SetCopyMode(n);
      runMenu("NRVP:OVGetBMEnt");
      const QvrPdfBookmark* b = a.GetBMEntAddr();
      if (b == nullptr) break;
      // The name is read within its field even when the plug-in left it unterminated.
      const size_t length = strnlen(b->name, sizeof b->name);
      if (length == 0) break;
      d->bookmarks.push_back(BookmarkCopy{std::string(b->name, length), b->size, b->level, b->page});
    }
    d->bookmarksRead = true;
  }
  // The tree is not kept here. Its nodes, entries and texts come from calloc and malloc, so they
  // must be released with free. The zeroed memory also provides the null links that the appending
  // below starts from.
  auto* node = static_cast<DocIndexNode*>(std::calloc(1, sizeof(DocIndexNode)));
  if (node == nullptr) return nullptr;
  // The name points into the document's record and is not a separate allocation.
  node->name = d->indexName;
  node->kind = kDocIndexNodeEngine;
  for (const BookmarkCopy& b : d->bookmarks) {
    auto* e = static_cast<DocIndexEntry*>(std::calloc(1, sizeof(DocIndexEntry)));
    char* text = static_cast<char*>(std::malloc(b.name.size() + 1));
    // When memory runs out the half-made entry is freed and the tree is returned with the entries
    // linked so far.
    if (e == nullptr || text == nullptr) {
      std::free(e);
      std::free(text);
      break;
    }
    std::memcpy(text, b.name.c_str(), b.name.size() + 1);
    e->valueText = text;
    e->value = b.level;
    e->page = b.page;
    e->prev = node->last;
    if (node->last != nullptr) node->last->next = e;
    else node->first = e;
    node->last = e;
  }
  runMenu("NRVP:OVDeleteBMList");
  return node;
}

void copyBitmap(GuiDocView* doc) {
  PdfDocData* d = data(doc);
  if (d->selection.bottom == 0) return;
  // The scaling below expects coordinates at zoom 100, so a selection still at the zoom of its
  // drag is converted first.
  normalizeSelection(*d);
  // 150 at zoom 250 gives 375. The 64-bit product matters at high zoom: at 2000, values above
  // 1073741 would overflow 32 bits.
  const auto at = [&](int32_t v) { return static_cast<int32_t>(static_cast<int64_t>(v) * d->zoom / 100); };
  const int32_t left = at(std::min(d->selection.left, d->selection.right));
  const int32_t top = at(std::min(d->selection.top, d->selection.bottom));
  // The scaled corners are subtracted instead of scaling the width, so the rounding agrees with
  // left. At zoom 150, edges 1 and 4 become 1 and 6, a width of 5, where scaling the 3 would give
  // 4.
  const int32_t width = std::abs(at(d->selection.right) - at(d->selection.left));
  const int32_t height = std::abs(at(d->selection.bottom) - at(d->selection.top));
  // An empty or oversized area leaves the clipboard as it was.
  if (width <= 0 || height <= 0 || width > 20000 || height > 20000) return;
  gdi::Bitmap bitmap(width, height);
  gdi::MemoryContext memory(bitmap);
  call(d->page.get(), acro::PageMember::SetRotate, {acro::Variant::ofShort(d->rotation)}, nullptr);
  // The negative offsets move the page so that the selection's top-left corner falls on the
  // bitmap's origin: a left of 120 is drawn at -120.
  call(d->page.get(), acro::PageMember::DrawEx,
       {acro::Variant::ofPointer(d->window), acro::Variant::ofPointer(&memory.dc()), acro::Variant{},
        acro::Variant::ofLong(-left), acro::Variant::ofLong(-top), acro::Variant::ofLong(d->drawZoom)},
       nullptr);
  wxImage image(width, height);
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) {
      const gdi::Colour c = bitmap.pixel(x, y);
      image.SetRGB(x, y, gdi::red(c), gdi::green(c), gdi::blue(c));
    }
  ostrell::ui::clipboard().setBitmap(image);
}

int32_t extractPages(GuiDocView* doc, char kind, const PrintPageRange* ranges, int32_t, const char* path) {
  PdfDocData* d = data(doc);
  const PluginEntries& a = module().api;
  if (!a.SetCurrentFilename || !a.SetCurrentPageNum || !a.SetOutputFilename || !a.SetCopyMode ||
      !a.SetCopySelFirst || !a.SetCopySelNumber)
    return 0;
  a.SetCurrentFilename(fileNameOf(*d));
  a.SetCurrentPageNum(d->currentPage);
  a.SetOutputFilename(path != nullptr ? path : "");
  // Pages the plug-in could not write (a full disk) are a failed export, not
  // a written one.
  bool written = true;
  if (kind == 'A') {
    a.SetCopyMode(QVRPDF_COPY_ALL);
    written = runMenu("NRVP:OVCopyPages");
  } else if (kind == 'S') {
    const int32_t n = countRanges(ranges);
    int32_t i = 0;
    forEachRange(ranges, [&](const PrintPageRange& r, bool) {
      // The walk cannot be stopped from inside, so after a cancel or a failed range the remaining
      // visits do nothing.
      if (GuiGlobals().cancel || !written) return;
      a.SetCopyMode(copyModeOf(i++, n));
      // Ranges count pages from 1, the plug-in from 0. Pages 3 to 5 are sent as first 2, number 3.
      a.SetCopySelFirst(r.first - 1);
      a.SetCopySelNumber(r.last - r.first + 1);
      written = runMenu("NRVP:OVCopyPages");
    });
  } else {
    a.SetCopyMode(QVRPDF_COPY_CURRENT);
    written = runMenu("NRVP:OVCopyPages");
  }
  return written ? 1 : 0;
}

namespace {

// The reader prints on the printer its DEVICE value names; the value is the
// reader's own setting, swapped for the print and put back.
class DeviceSwap {
 public:
  explicit DeviceSwap(const std::string& device) : store_(ostrell::Hive::User) {
    // The old value is read before it is overwritten. An empty optional means there was none, and
    // the destructor then deletes the value instead of writing one back.
    kept_ = store_.readString(acro::kDeviceKey, acro::kDeviceName);
    store_.writeString(acro::kDeviceKey, acro::kDeviceName, device);
  }
  ~DeviceSwap() {
    if (kept_) {
      store_.writeString(acro::kDeviceKey, acro::kDeviceName, *kept_);
    } else {
      store_.deleteValue(acro::kDeviceKey, acro::kDeviceName);
    }
  }
  // A copy would put the setting back a second time, possibly in the middle of another print.
  DeviceSwap(const DeviceSwap&) = delete;
  DeviceSwap& operator=(const DeviceSwap&) = delete;

 private:
  ostrell::Registry store_;
  std::optional<std::string> kept_;
};

// Builds "printer,driver,port". The driver loses its extension, so printer "Lab,2" with
// winspool.drv on LPT1: gives "Lab 2,winspool,LPT1:". strnlen bounds each field, which may be
// filled to its end without a terminator.
std::string deviceOf(const PrintRequest& r) {
  const std::string driver = std::filesystem::path(std::string(r.driver, strnlen(r.driver, sizeof r.driver))).stem();
  // A comma inside a name would shift the fields the reader splits.
  const auto clean = [](std::string s) {
    std::replace(s.begin(), s.end(), ',', ' ');
    return s;
  };
  return clean(std::string(r.printer, strnlen(r.printer, sizeof r.printer))) + "," + clean(driver) + "," +
         std::string(r.portName, strnlen(r.portName, sizeof r.portName));
}

}  // namespace

int32_t printPage(GuiDocView* doc, gdi::DeviceContext*, PrintRequest* request, char kind,
                  const PrintPageRange* ranges, double, double, double, double) {
  PdfDocData* d = data(doc);
  const PluginEntries& a = module().api;
  if (!a.SetCopySelFirst || !a.SetCurrentFilename || !a.SetCurrentPageNum || !a.SetCopyMode ||
      !a.SetCopySelNumber || request == nullptr)
    return 0;
  Module& m = module();
  // Lives until the function returns, so the reader finds the requested printer during every menu
  // call below.
  DeviceSwap swap(deviceOf(*request));
  // The same entry carries QVRPDF_PRINT_BY_READER in printViaReader; setting 0 first clears what
  // an earlier print left there.
  a.SetCopySelFirst(0);
  a.SetCurrentFilename(fileNameOf(*d));
  a.SetCurrentPageNum(d->currentPage);
  // The queue is opened before the flag goes up, so paints arriving during the print are kept, not
  // dropped. They are served only after the flag is down again.
  openPaintQueue();
  m.painting = true;
  bool ok = true;
  // Any kind other than 'S', and an empty list of ranges, prints the whole document.
  const int32_t n = kind == 'S' ? countRanges(ranges) : 0;
  if (n == 0) {
    a.SetCopyMode(QVRPDF_COPY_ALL);
    a.SetCopySelNumber(d->pageCount);
    ok = runMenu("NRVP:OVPrintPages");
  } else {
    int32_t i = 0;
    forEachRange(ranges, [&](const PrintPageRange& r, bool) {
      a.SetCopyMode(copyModeOf(i++, n));
      a.SetCopySelFirst(std::max(0, r.first - 1));
      a.SetCopySelNumber(r.last - r.first + 1);
      // The menu item stands before the && so that it runs for every range even after one failed;
      // unlike extractPages, printing goes on and the failure shows only in the result.
      ok = runMenu("NRVP:OVPrintPages") && ok;
    });
  }
  m.painting = false;
  servePaintQueue();
  return ok ? 1 : 0;
}

// The client's "The print job could not be started on the printer."
constexpr int kTextPrintNotStarted = 10093;

void printViaReader(GuiDocView* doc) {
  PdfDocData* d = data(doc);
  const PluginEntries& a = module().api;
  if (!a.SetCopySelFirst || !a.SetCurrentFilename || !a.SetCurrentPageNum || !a.SetOutputFilename) return;
  Module& m = module();
  // Takes the place of a first page and tells the plug-in to leave the printing to the reader.
  a.SetCopySelFirst(QVRPDF_PRINT_BY_READER);
  a.SetCurrentFilename(fileNameOf(*d));
  a.SetCurrentPageNum(d->currentPage);
  // The output file name carries the document's title here, or an empty text when there is none.
  a.SetOutputFilename(d->docView->title != nullptr ? d->docView->title : "");
  openPaintQueue();
  m.painting = true;
  // The result is held until the flag is down and the queued paints are served; only then may the
  // message appear.
  const bool printed = runMenu("NRVP:OVPrintPages");
  m.painting = false;
  servePaintQueue();
  // The reader's printing has no window of its own here: a job it could not
  // start is told, or the user waits for a page that never comes.
  if (!printed) GuiShowMessage(kTextPrintNotStarted);
}

}  // namespace pdfengine
