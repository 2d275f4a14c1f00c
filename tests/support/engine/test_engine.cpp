// The test document engine: pages of text, painted as marks and text.
#include "tests/support/engine/test_engine.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>

#include "platform/gdi/device_context.h"
#include "tav/gui/engines/iface/gui_docview.h"

namespace ostrell::test {
namespace {

// Page width in document units at 100 % (8.5 inches at 100 units an inch).
constexpr int kPageUnits = 850;
// A percentage of the scroll range from 0 to 100, so ten line steps cross one page.
constexpr int kLineStep = 10;

// Everything the engine remembers between calls. The mutex guards the members, but not the
// contents of a document once its pointer has been handed out.
struct EngineState {
  std::mutex mutex;
  // By engine handle: the address of the document, which Open puts into the
  // record's engineHandle as a real engine does.
  std::map<void*, std::unique_ptr<TestEngineDocument>> documents;
  // Indexed by the slot's number. Slots filled with the shared Engine_DoNothing or
  // Engine_ReturnZero never raise their count, because only the functions in this file can reach
  // it.
  std::array<int, kDocEngineSlotCount> calls{};
  // When set, it decides the path alone and the record's dataPath is not looked at.
  std::function<std::string(GuiDocView*)> resolver;
  int defaultPages = 3;
  // A negative value means the real number of pages is reported.
  int reportedPages = -1;
  int mouseDownAnswer = 0;
  int doubleClickAnswer = 0;
  int doubleClickValue = 0;
};

// Made on first use and shared by the whole process, so settings and counts carry over from one
// test to the next until TestEngine_Reset.
EngineState& state() {
  static EngineState s;
  return s;
}

// The document of doc, counting the call; null when it is not open.
TestEngineDocument* enter(GuiDocView* doc, DocEngineSlot slot) {
  // The call is counted before any check, so calls with a null or closed record count too. The
  // lock ends on return, for two reasons that matter to callers: they may lock the mutex again
  // themselves, which would deadlock if it were still held, and the pointer they get lasts only
  // until the document is closed or the engine is reset.
  EngineState& s = state();
  std::lock_guard lock(s.mutex);
  ++s.calls[static_cast<int>(slot)];
  if (doc == nullptr) return nullptr;
  auto it = s.documents.find(doc->engineHandle);
  return it != s.documents.end() ? it->second.get() : nullptr;
}

// Lets callers pass null for results they do not want.
void put(int32_t* out, int value) {
  if (out != nullptr) *out = value;
}

// At least 1 for a document made by open, which the clamping of page numbers relies on.
int pageCount(const TestEngineDocument& d) { return static_cast<int>(d.pages.size()); }

// Members not named here stay zero. The zoom limits are also the ones setZoom clamps to, and open
// hands out the address of this object, which lives as long as the program.
const DocEngineFeatures kFeatures = [] {
  DocEngineFeatures f{};
  f.zoomDialog = 1;
  f.findText = 1;
  f.extractPages = 1;
  f.extractText = 1;
  f.minZoom = 10;
  f.maxZoom = 1000;
  return f;
}();

// Finds the text, splits it into pages and files the document under its own address. A null answer
// means failure: either there is no record or the file cannot be read, and then engineHandle is
// left untouched.
const DocEngineFeatures* open(GuiDocView* doc, int32_t width, int32_t height) {
  EngineState& s = state();
  std::function<std::string(GuiDocView*)> resolver;
  int defaultPages;
  {
    // Settings are copied under the lock and the resolver is called after it is released, so a
    // resolver may itself call the TestEngine functions without a deadlock.
    std::lock_guard lock(s.mutex);
    ++s.calls[static_cast<int>(DocEngineSlot::Open)];
    resolver = s.resolver;
    defaultPages = s.defaultPages;
  }
  if (doc == nullptr) return nullptr;
  std::string path;
  if (resolver) {
    // An empty answer from the resolver leads to the made-up pages below, not to dataPath.
    path = resolver(doc);
  } else if (doc->dataPath != nullptr && doc->dataPath[0] != '\0') {
    path = doc->dataPath;
  }
  auto d = std::make_unique<TestEngineDocument>();
  if (!path.empty()) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return nullptr;
    std::stringstream text;
    text << in.rdbuf();
    // Form feeds separate pages: "A\fB" and "A\fB\f" both give two pages, while "A\f\fB" gives
    // three with an empty one in the middle.
    std::string page;
    while (std::getline(text, page, '\f')) d->pages.push_back(page);
    // An empty file still gets one blank page, because paint and the page clamping need a page to
    // exist.
    if (d->pages.empty()) d->pages.emplace_back();
  } else {
    // A default count of zero or less still gives one page.
    for (int i = 1; i <= std::max(defaultPages, 1); ++i) d->pages.push_back("Page " + std::to_string(i));
  }
  d->width = width;
  d->height = height;
  // Taken before the move empties d; the document itself stays at this address while the map owns
  // it.
  void* handle = d.get();
  std::lock_guard lock(s.mutex);
  s.documents[handle] = std::move(d);
  doc->engineHandle = handle;
  return &kFeatures;
}

// Destroys the document, so pointers from TestEngine_Document end here. Clearing the handle makes
// later calls find nothing, and a second close has nothing to erase.
void close(GuiDocView* doc) {
  EngineState& s = state();
  std::lock_guard lock(s.mutex);
  ++s.calls[static_cast<int>(DocEngineSlot::Close)];
  if (doc == nullptr) return;
  s.documents.erase(doc->engineHandle);
  doc->engineHandle = nullptr;
}

// Draws as many black squares as the current page number, so a test can read the page from the
// pixels: page 3 shows three squares if the width allows.
void paint(GuiDocView* doc, gdi::DeviceContext* dc) {
  TestEngineDocument* d = enter(doc, DocEngineSlot::Paint);
  if (d == nullptr || dc == nullptr) return;
  const gdi::Size size = dc->deviceSize();
  dc->fillRect({0, 0, size.cx, size.cy}, gdi::Brush{gdi::BrushStyle::Solid, gdi::rgb(255, 255, 255)});
  // Squares that would start too far right are dropped; a surface narrower than the left margin
  // gets none.
  const int fit = std::max(0, (size.cx - kTestMarkLeft) / kTestMarkStep);
  const int marks = std::min(d->currentPage, fit);
  for (int i = 0; i < marks; ++i) {
    const int left = kTestMarkLeft + i * kTestMarkStep;
    dc->fillRect({left, kTestMarkTop, left + kTestMarkSize, kTestMarkTop + kTestMarkSize},
                 gdi::Brush{gdi::BrushStyle::Solid, gdi::rgb(0, 0, 0)});
  }
  dc->setTextColour(gdi::rgb(0, 0, 0));
  dc->setBackgroundMode(gdi::BackgroundMode::Transparent);
  // Page numbers start at 1 and the vector at 0. The text goes below the row of squares, so that
  // it does not disturb counting them.
  dc->textOut({kTestMarkLeft, kTestMarkTop + kTestMarkStep + 4}, d->pages[d->currentPage - 1]);
}

// Offsets are percentages, so a new window size leaves them as they are and they are simply
// reported back.
void resize(GuiDocView* doc, int32_t width, int32_t height, int32_t* horz, int32_t* vert) {
  TestEngineDocument* d = enter(doc, DocEngineSlot::Resize);
  if (d == nullptr) return;
  d->width = width;
  d->height = height;
  put(horz, d->horizontal);
  put(vert, d->vertical);
}

// An override of zero or more changes only this answer; paging and scrolling go on using the real
// pages. The lock is taken after enter has released its own.
int32_t getPageCount(GuiDocView* doc) {
  TestEngineDocument* d = enter(doc, DocEngineSlot::GetPageCount);
  if (d == nullptr) return 0;
  std::lock_guard lock(state().mutex);
  return state().reportedPages >= 0 ? state().reportedPages : pageCount(*d);
}

int32_t getCurrentPage(GuiDocView* doc) {
  TestEngineDocument* d = enter(doc, DocEngineSlot::GetCurrentPage);
  return d != nullptr ? d->currentPage : 0;
}

// Out-of-range numbers move to the nearest page: with three pages, 0 goes to 1 and 9 goes to 3.
// The view starts at the top of the page.
void goToPage(GuiDocView* doc, int32_t page) {
  TestEngineDocument* d = enter(doc, DocEngineSlot::GoToPage);
  if (d == nullptr) return;
  d->currentPage = std::clamp(page, 1, pageCount(*d));
  d->vertical = 0;
}

int32_t isFirstPage(GuiDocView* doc) {
  TestEngineDocument* d = enter(doc, DocEngineSlot::IsFirstPage);
  return d != nullptr && d->currentPage == 1 && d->vertical == 0;
}

// Needs the end of the page as well as the last page, so going to the last page with goToPage is
// not enough until the view is scrolled down to 100.
int32_t isLastPage(GuiDocView* doc) {
  TestEngineDocument* d = enter(doc, DocEngineSlot::IsLastPage);
  return d != nullptr && d->currentPage == pageCount(*d) && d->vertical == 100;
}

// Answers the new offset, or -1 when nothing moves. At zoom 100 or less the page fits the width,
// so there is nothing to scroll.
int32_t scrollHorz(GuiDocView* doc, int32_t code, int32_t percent) {
  TestEngineDocument* d = enter(doc, DocEngineSlot::ScrollHorz);
  if (d == nullptr || d->zoom <= 100) return -1;
  int to = d->horizontal;
  switch (code) {
    case DocScroll::LineBack: to -= kLineStep; break;
    case DocScroll::LineForward: to += kLineStep; break;
    case DocScroll::PageBack: to -= 100; break;
    case DocScroll::PageForward: to += 100; break;
    case DocScroll::ToPercent: to = percent; break;
    case DocScroll::First: to = 0; break;
    case DocScroll::Last: to = 100; break;
    default: return -1;
  }
  // From 95 a line forward gives 105, which is cut to 100 and answered; the next one stays at 100
  // and answers -1.
  to = std::clamp(to, 0, 100);
  if (to == d->horizontal) return -1;
  d->horizontal = to;
  return to;
}

// Answers the new offset on the page, or -1 when nothing moves. A page change shows only through
// getCurrentPage. The position argument is ignored, and ToPercent ends in the default case with
// -1.
int32_t scrollVert(GuiDocView* doc, int32_t code, int32_t) {
  TestEngineDocument* d = enter(doc, DocEngineSlot::ScrollVert);
  if (d == nullptr) return -1;
  const int last = pageCount(*d);
  switch (code) {
    case DocScroll::LineBack:
      if (d->vertical > 0) {
        d->vertical = std::max(0, d->vertical - kLineStep);
      } else if (d->currentPage > 1) {
        --d->currentPage;
        // Crossing a page edge already includes one step: back from the top of page 2 lands at 90
        // on page 1, and forward from 100 on page 1 lands at 10 on page 2.
        d->vertical = 100 - kLineStep;
      } else {
        return -1;
      }
      break;
    case DocScroll::LineForward:
      if (d->vertical < 100) {
        d->vertical = std::min(100, d->vertical + kLineStep);
      } else if (d->currentPage < last) {
        ++d->currentPage;
        d->vertical = kLineStep;
      } else {
        return -1;
      }
      break;
    // Goes to the top of the previous page even from the middle of this one; on the first page it
    // returns to the top before answering -1.
    case DocScroll::PageBack:
      if (d->currentPage > 1) {
        --d->currentPage;
        d->vertical = 0;
      } else if (d->vertical > 0) {
        d->vertical = 0;
      } else {
        return -1;
      }
      break;
    // Mirrors PageBack: on the last page it first goes to the end, and only then answers -1.
    case DocScroll::PageForward:
      if (d->currentPage < last) {
        ++d->currentPage;
        d->vertical = 0;
      } else if (d->vertical < 100) {
        d->vertical = 100;
      } else {
        return -1;
      }
      break;
    // First and Last answer 0 and 100 even if the view is already there, unlike the other moves.
    case DocScroll::First:
      d->currentPage = 1;
      d->vertical = 0;
      break;
    case DocScroll::Last:
      d->currentPage = last;
      d->vertical = 100;
      break;
    default: return -1;
  }
  return d->vertical;
}

int32_t isHorzScrollRequired(GuiDocView* doc) {
  TestEngineDocument* d = enter(doc, DocEngineSlot::IsHorzScrollRequired);
  return d != nullptr && d->zoom > 100;
}

// The rectangle is ignored and the view does not move; callers just get the present offsets.
void scrollToRect(GuiDocView* doc, const gdi::Rect*, int32_t* horz, int32_t* vert) {
  TestEngineDocument* d = enter(doc, DocEngineSlot::ScrollToRect);
  if (d == nullptr) return;
  put(horz, d->horizontal);
  put(vert, d->vertical);
}

// Zoom 100 fits the page width to the window; the horizontal offset is the
// percent of what lies outside the window.
int32_t convertRect(GuiDocView* doc, gdi::Point* point, int32_t direction) {
  TestEngineDocument* d = enter(doc, DocEngineSlot::ConvertRect);
  if (d == nullptr || point == nullptr || d->width <= 0) return 0;
  // With width 850, zoom 200 and horizontal 50, scale is 2 and offset is (1700 - 850) * 0.5 = 425.
  // Document x 300 becomes 600 - 425 = 175, and back it is (175 + 425) / 2 = 300. The casts cut
  // off fractions, so other values can come back one lower. The vertical offset plays no part.
  const double scale = d->width * (d->zoom / 100.0) / kPageUnits;
  const double offset = (kPageUnits * scale - d->width) * d->horizontal / 100.0;
  if (direction == kWindowToDocument) {
    point->x = static_cast<int>((point->x + offset) / scale);
    point->y = static_cast<int>(point->y / scale);
  } else {
    point->x = static_cast<int>(point->x * scale - offset);
    point->y = static_cast<int>(point->y * scale);
  }
  return 1;
}

// Searches just the page it is given, so the caller walks through the pages. Each page counts as
// one hit at most: a repeated search on it answers 0. The text must end with a zero byte, as its
// length is not taken from the arguments.
int32_t findText(GuiDocView* doc, const void* text, int32_t, int32_t matchCase, int32_t page, int32_t, int32_t again) {
  TestEngineDocument* d = enter(doc, DocEngineSlot::FindText);
  if (d == nullptr || text == nullptr || page < 1 || page > pageCount(*d) || again) return 0;
  std::string hay = d->pages[page - 1];
  std::string needle = static_cast<const char*>(text);
  if (!matchCase) {
    // The cast to unsigned char is needed because std::tolower is undefined for negative values,
    // which bytes above 127 can be.
    auto lower = [](std::string& t) { for (char& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c))); };
    lower(hay);
    lower(needle);
  }
  // An empty needle would match at position 0 of every page, so it is ruled out first.
  return !needle.empty() && hay.find(needle) != std::string::npos;
}

void highlightFound(GuiDocView* doc, const char*, int32_t* horz, int32_t* vert) {
  TestEngineDocument* d = enter(doc, DocEngineSlot::HighlightFound);
  if (d == nullptr) return;
  d->highlight = true;
  put(horz, d->horizontal);
  put(vert, d->vertical);
}

int32_t hasHighlight(GuiDocView* doc) {
  TestEngineDocument* d = enter(doc, DocEngineSlot::HasHighlight);
  return d != nullptr && d->highlight;
}

void clearHighlight(GuiDocView* doc) {
  if (TestEngineDocument* d = enter(doc, DocEngineSlot::ClearHighlight)) d->highlight = false;
}

void setZoom(GuiDocView* doc, int32_t percent, int32_t* horz, int32_t* vert) {
  TestEngineDocument* d = enter(doc, DocEngineSlot::SetZoom);
  if (d == nullptr) return;
  // Percentages outside 10 to 1000 are pulled to the nearer limit, so 5 becomes 10.
  d->zoom = std::clamp(percent, kFeatures.minZoom, kFeatures.maxZoom);
  // A page that fits the width has no hidden part; a leftover offset would shift the results of
  // convertRect.
  if (d->zoom <= 100) d->horizontal = 0;
  put(horz, d->horizontal);
  put(vert, d->vertical);
}

// The engine has no selection to zoom to.
int32_t zoomToRect(GuiDocView* doc, int32_t* horz, int32_t* vert, int32_t* percent) {
  // Called only to count the call; its answer is not needed.
  enter(doc, DocEngineSlot::ZoomToRect);
  put(horz, 0);
  put(vert, 0);
  put(percent, 0);
  return 0;
}

// Kind 'A' writes all pages and 'C' the current one; other kinds answer 0. The page range is not
// used.
int32_t extractPages(GuiDocView* doc, char kind, const PrintPageRange*, int32_t, const char* path) {
  TestEngineDocument* d = enter(doc, DocEngineSlot::ExtractPages);
  if (d == nullptr || path == nullptr || (kind != 'A' && kind != 'C')) return 0;
  // Appending lets several calls collect their pages in one file, so a caller who wants only this
  // extract must start with a fresh path.
  std::ofstream out(path, std::ios::binary | std::ios::app);
  if (!out) return 0;
  const int first = kind == 'A' ? 1 : d->currentPage;
  const int last = kind == 'A' ? pageCount(*d) : d->currentPage;
  for (int p = first; p <= last; ++p) out << d->pages[p - 1] << '\n';
  // A file that did not take the pages (a full disk) is a failure.
  out.close();
  return out.good();
}

int32_t mouseDown(GuiDocView* doc, uint32_t, int32_t, int32_t) {
  if (enter(doc, DocEngineSlot::MouseDown) == nullptr) return 0;
  std::lock_guard lock(state().mutex);
  return state().mouseDownAnswer;
}

void mouseUp(GuiDocView* doc, uint32_t, int32_t, int32_t) { enter(doc, DocEngineSlot::MouseUp); }
void mouseMove(GuiDocView* doc, uint32_t, int32_t, int32_t) { enter(doc, DocEngineSlot::MouseMove); }

// For an open document the value is stored even when the answer is 0; without one it stays
// untouched.
int32_t mouseDoubleClick(GuiDocView* doc, uint32_t, int32_t, int32_t, int32_t* value) {
  if (enter(doc, DocEngineSlot::MouseDoubleClick) == nullptr) return 0;
  std::lock_guard lock(state().mutex);
  put(value, state().doubleClickValue);
  return state().doubleClickAnswer;
}

// Only a flag for tests to look at: open has already read the whole file into memory.
void restorePortHandle(GuiDocView* doc) {
  if (TestEngineDocument* d = enter(doc, DocEngineSlot::RestorePortHandle)) d->fileOpen = true;
}

void releasePortHandle(GuiDocView* doc) {
  if (TestEngineDocument* d = enter(doc, DocEngineSlot::ReleasePortHandle)) d->fileOpen = false;
}

// Entries are matched by position, so their order must follow the members of DocEngineTable. A
// slot that needs call counting must get a function of its own in place of a shared one.
DocEngineTable kTable = {
    open, close, paint, resize, getPageCount, getCurrentPage, goToPage, isFirstPage, isLastPage,
    scrollHorz, scrollVert, isHorzScrollRequired, scrollToRect, convertRect,
    Engine_DoNothing,   // RotatePoint
    findText, highlightFound,
    Engine_ReturnZero,  // FindFieldValues
    hasHighlight, clearHighlight, setZoom, zoomToRect,
    Engine_DoNothing,   // SetRotation
    Engine_ReturnZero,  // HasSelection
    Engine_DoNothing, Engine_DoNothing, Engine_DoNothing, Engine_DoNothing,  // colours, image colour
    Engine_DoNothing, Engine_DoNothing, Engine_DoNothing, Engine_DoNothing,  // intensity .. overstrike
    Engine_DoNothing,   // SetContrastBrightness
    Engine_ReturnZero,  // GetCopyGroupCount
    Engine_DoNothing,   // SetCopyGroup
    mouseDown, mouseUp, mouseDoubleClick,
    Engine_ReturnZero,  // LinkAtPoint
    mouseMove,
    Engine_ReturnZero,  // HotSpotAtPoint
    Engine_DoNothing,   // CopyText
    Engine_DoNothing,   // CopyBitmap
    extractPages, restorePortHandle, releasePortHandle,
    Engine_DoNothing,   // ApplyOptions
    Engine_DoNothing,   // ApplyOptionsRefresh
    Engine_DoNothing,   // GetPageIdentifiers
    Engine_ReturnZero,  // GetIndexPosition
    nullptr,            // PrintViaReader
    Engine_ReturnZero,  // PrintPage
    Engine_DoNothing,   // SavePosition
    Engine_DoNothing,   // RestorePosition
    Engine_ReturnZero,  // IsLandscape
};

}  // namespace

// Every viewer letter gets this same static table, which is why release has nothing to free.
DocEngineTable* TestEngine_Create() { return &kTable; }
void TestEngine_Release() {}

void TestEngine_BindAll() {
  for (char letter : {kViewerAfp, kViewerLine, kViewerPdf, kViewerImage})
    GuiBindDocumentEngine(letter, TestEngine_Create, TestEngine_Release);
}

// Takes effect at the next open; documents already open keep their pages.
void TestEngine_SetPathResolver(std::function<std::string(GuiDocView*)> resolver) {
  std::lock_guard lock(state().mutex);
  state().resolver = std::move(resolver);
}

void TestEngine_SetDefaultPageCount(int pages) {
  std::lock_guard lock(state().mutex);
  state().defaultPages = pages;
}

void TestEngine_SetReportedPageCount(int pages) {
  std::lock_guard lock(state().mutex);
  state().reportedPages = pages;
}

void TestEngine_SetMouseAnswers(int mouseDown, int doubleClick, int doubleClickValue) {
  std::lock_guard lock(state().mutex);
  state().mouseDownAnswer = mouseDown;
  state().doubleClickAnswer = doubleClick;
  state().doubleClickValue = doubleClickValue;
}

// Looks the document up without counting a call, so tests can inspect it freely. The pointer is
// valid until close or TestEngine_Reset.
TestEngineDocument* TestEngine_Document(GuiDocView* doc) {
  EngineState& s = state();
  std::lock_guard lock(s.mutex);
  if (doc == nullptr) return nullptr;
  auto it = s.documents.find(doc->engineHandle);
  return it != s.documents.end() ? it->second.get() : nullptr;
}

int TestEngine_Calls(DocEngineSlot slot) {
  std::lock_guard lock(state().mutex);
  return state().calls[static_cast<int>(slot)];
}

// Repeats the starting values of EngineState by hand, so a new member or changed default belongs
// in both places. Open documents are destroyed while their records keep the old engineHandle.
// Engine bindings are not undone.
void TestEngine_Reset() {
  EngineState& s = state();
  std::lock_guard lock(s.mutex);
  s.documents.clear();
  s.calls.fill(0);
  s.resolver = nullptr;
  s.defaultPages = 3;
  s.reportedPages = -1;
  s.mouseDownAnswer = 0;
  s.doubleClickAnswer = 0;
  s.doubleClickValue = 0;
}

}  // namespace ostrell::test
