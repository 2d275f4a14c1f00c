// The PDF page window: painting, scrolling, mouse selection and printing.
#include "tav/admin/pdf_page_wnd.h"

#include <wx/dcclient.h>
#include <wx/dcgraph.h>

#include <algorithm>
#include <optional>

#include "platform/gdi/window_context.h"
#include "platform/print/printer_document.h"

// Turns wx events into changes of scroll position, page, zoom and selection, then has the window
// repainted from the words and areas held by the PdfPageText base. The scroll handlers only record
// the new page and offsets; DrawPage loads the page when the paint comes, and the same routine
// serves both the screen and paper. Offsets and ranges are in pixels at the present zoom, while
// words, areas and mouse points are compared in page units. ComputeRanges has to run before
// UpdateBars, since the bar positions are worked out from the ranges. The parent hears of
// scrolling and button releases through queued events, so it handles them after the window has
// finished its own change.
wxDEFINE_EVENT(EVT_PDFPAGE_MESSAGE, wxCommandEvent);

namespace gdi = ostrell::gdi;

namespace {

constexpr gdi::Colour kWhite = gdi::rgb(255, 255, 255);
constexpr gdi::Colour kBlack = gdi::rgb(0, 0, 0);
constexpr gdi::Colour kHitYellow = gdi::rgb(255, 255, 0);
// In pixels, so a line step covers less of the page as the zoom grows.
constexpr int kLineStep = 10;
constexpr int kFoundFrame = 5;  // the hit inside an area stands out of the area's frame
// In page units, that is 5 inches: a narrower page is scaled as if it were this wide, which keeps
// its text from being blown up to fill the sheet.
constexpr int kLeastPrintWidth = 500;

// Maps an area's kind to its frame and fill colour. A kind not listed gives white. Selection mode
// doesn't use this, as it paints its run black whatever the kind.
gdi::Colour kindColour(char kind) {
  switch (kind) {
    case '0': return gdi::rgb(192, 192, 192);
    case 'B': return gdi::rgb(0, 0, 0);
    case 'G': return gdi::rgb(0, 255, 0);
    case 'L': return gdi::rgb(0, 0, 255);
    case 'R': return gdi::rgb(255, 0, 0);
    case 'Y': return gdi::rgb(255, 255, 0);
    default: return gdi::rgb(255, 255, 255);
  }
}

}  // namespace

CPdfPageWnd::CPdfPageWnd() = default;

CPdfPageWnd::~CPdfPageWnd() {
  // wx expects a window to give up the mouse capture before it is destroyed, and the window can go
  // in the middle of a drag.
  if (HasCapture()) ReleaseMouse();
}

bool CPdfPageWnd::Create(const wxRect& rect, wxWindow* parent, int id) {
  // wxWANTS_CHARS keeps the arrow keys from being taken for dialog navigation, so that they reach
  // OnKeyDownEvent.
  if (!wxWindow::Create(parent, id, rect.GetPosition(), rect.GetSize(),
                        wxBORDER_SIMPLE | wxHSCROLL | wxVSCROLL | wxTAB_TRAVERSAL | wxWANTS_CHARS))
    return false;
  // Stops wx from erasing the background first. Render covers the whole client area itself, and
  // the Refresh(false) calls rely on that to avoid flicker.
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  Bind(wxEVT_PAINT, &CPdfPageWnd::OnPaintEvent, this);
  Bind(wxEVT_SIZE, &CPdfPageWnd::OnSizeEvent, this);
  Bind(wxEVT_SCROLLWIN_TOP, &CPdfPageWnd::OnScrollEvent, this);
  Bind(wxEVT_SCROLLWIN_BOTTOM, &CPdfPageWnd::OnScrollEvent, this);
  Bind(wxEVT_SCROLLWIN_LINEUP, &CPdfPageWnd::OnScrollEvent, this);
  Bind(wxEVT_SCROLLWIN_LINEDOWN, &CPdfPageWnd::OnScrollEvent, this);
  Bind(wxEVT_SCROLLWIN_PAGEUP, &CPdfPageWnd::OnScrollEvent, this);
  Bind(wxEVT_SCROLLWIN_PAGEDOWN, &CPdfPageWnd::OnScrollEvent, this);
  Bind(wxEVT_SCROLLWIN_THUMBTRACK, &CPdfPageWnd::OnScrollEvent, this);
  Bind(wxEVT_SCROLLWIN_THUMBRELEASE, &CPdfPageWnd::OnScrollEvent, this);
  Bind(wxEVT_KEY_DOWN, &CPdfPageWnd::OnKeyDownEvent, this);
  Bind(wxEVT_CHAR, &CPdfPageWnd::OnCharEvent, this);
  Bind(wxEVT_LEFT_DOWN, &CPdfPageWnd::OnLeftDown, this);
  Bind(wxEVT_MOTION, &CPdfPageWnd::OnMotion, this);
  Bind(wxEVT_LEFT_UP, &CPdfPageWnd::OnLeftUp, this);
  Bind(wxEVT_RIGHT_UP, &CPdfPageWnd::OnRightUp, this);
  // A window that captures the mouse must handle the loss of it, or wx asserts.
  Bind(wxEVT_MOUSE_CAPTURE_LOST, &CPdfPageWnd::OnCaptureLost, this);
  // Takes the size now, so that the ranges are right even if a dump is opened before the first
  // size event.
  const wxSize client = GetClientSize();
  clientWidth_ = client.x;
  clientHeight_ = client.y;
  SetScrollbar(wxHORIZONTAL, 0, 0, 0);
  SetScrollbar(wxVERTICAL, 0, 0, 0);
  return true;
}

// ---- Zoom, pages and the scroll model ----

gdi::Point CPdfPageWnd::ClientToPage(int x, int y) const {
  // Adds the scroll offset in pixels first and then undoes the zoom: at 200% with hPos_ 100,
  // client x 50 is page unit (50 + 100) / 2 = 75.
  return {static_cast<int>((x + hPos_) / zoomFactor_), static_cast<int>((y + vPos_) / zoomFactor_)};
}

// Works out how many pixels of the zoomed page lie beyond the client area, and pulls the offsets
// back into that range. Without a native handle the stored client size stands.
void CPdfPageWnd::ComputeRanges() {
  // A bar that came or went took its room from the client area before any
  // size event tells of it.
  if (GetHandle() != nullptr) {
    const wxSize client = GetClientSize();
    clientWidth_ = client.x;
    clientHeight_ = client.y;
  }
  if (!IsDumpOpen()) {
    hMax_ = vMax_ = hPos_ = vPos_ = 0;
    return;
  }
  // Zero when the page fits. A page 850 units wide at 150% takes 1275 pixels, so a client 800 wide
  // leaves hMax_ at 475.
  hMax_ = std::max(0, static_cast<int>(PageWidth() * zoomFactor_ + 0.5) - clientWidth_);
  vMax_ = std::max(0, static_cast<int>(PageHeight() * zoomFactor_ + 0.5) - clientHeight_);
  hPos_ = std::min(hPos_, hMax_);
  vPos_ = std::min(vPos_, vMax_);
}

int CPdfPageWnd::HBarPos() const {
  // The product is taken in long long because a large offset times 10000 can overflow an int. With
  // hPos_ 100 of hMax_ 400 the result is 2500.
  return hMax_ > 0 ? static_cast<int>(static_cast<long long>(hPos_) * pdf_scroll::kBarRange / hMax_) : 0;
}

// Places the whole dump on one bar: each page owns an equal share, and the offset within the page
// moves the box through that share. With 4 pages, halfway down the second gives 2500 + 1250 =
// 3750.
int CPdfPageWnd::VBarPos() const {
  const int count = GetPageCount();
  if (count <= 0) return 0;
  // Integer division would stop short of the end: with 3 pages the step is 3333 and the last
  // bottom would come to 6666 + 3333 = 9999. A last page that fits the window counts as being at
  // its bottom too.
  if (currentPage_ == count - 1 && vPos_ == vMax_) return pdf_scroll::kBarRange;
  const int step = pdf_scroll::kBarRange / count;
  const long long within = vMax_ > 0 ? static_cast<long long>(step) * vPos_ / vMax_ : 0;
  return static_cast<int>(static_cast<long long>(currentPage_) * pdf_scroll::kBarRange / count + within);
}

void CPdfPageWnd::UpdateBars() {
  // Showing or hiding a bar resizes the client area, which comes back here.
  if (updatingBars_) return;
  updatingBars_ = true;
  // With a thumb of 1 the highest position is the range less one, so the range is kBarRange + 1 to
  // make 10000 reachable.
  if (hMax_ > 0)
    SetScrollbar(wxHORIZONTAL, HBarPos(), 1, pdf_scroll::kBarRange + 1);
  else
    SetScrollbar(wxHORIZONTAL, 0, 0, 0);
  if (IsDumpOpen())
    SetScrollbar(wxVERTICAL, VBarPos(), 1, pdf_scroll::kBarRange + 1);
  else
    SetScrollbar(wxVERTICAL, 0, 0, 0);
  // The bars may have changed the client area and with it the ranges.
  const wxSize client = GetClientSize();
  // The bar positions depend on the ranges, so both are set again for the new client size. The
  // vertical bar needs no hiding branch here, because it is shown whenever a dump is open.
  if (client.x != clientWidth_ || client.y != clientHeight_) {
    ComputeRanges();
    if (hMax_ > 0)
      SetScrollbar(wxHORIZONTAL, HBarPos(), 1, pdf_scroll::kBarRange + 1);
    else
      SetScrollbar(wxHORIZONTAL, 0, 0, 0);
    if (IsDumpOpen()) SetScrollbar(wxVERTICAL, VBarPos(), 1, pdf_scroll::kBarRange + 1);
  }
  updatingBars_ = false;
}

void CPdfPageWnd::DumpOpened() {
  hPos_ = vPos_ = 0;
  ComputeRanges();
  UpdateBars();
  Refresh(false);
}

void CPdfPageWnd::DumpClosed() {
  hPos_ = vPos_ = hMax_ = vMax_ = 0;
  // The tip may still be up from a thumb drag, and its page number would mean nothing without a
  // dump.
  pageTip_.Hide();
  UpdateBars();
  Refresh(false);
}

void CPdfPageWnd::GoToPage(int page) {
  if (!IsDumpOpen()) return;
  // Takes a 1-based page and stores it 0-based, clamped to the dump: with 5 pages, 9 becomes index
  // 4 and 0 becomes index 0.
  currentPage_ = std::clamp(page, 1, GetPageCount()) - 1;
  LoadPage(currentPage_, 0);
  hPos_ = vPos_ = 0;
  UpdateBars();
  Refresh(false);
}

void CPdfPageWnd::SetZoom(int percent) {
  // No zoom is refused here, but one of nothing would divide by zero.
  if (!IsDumpOpen() || percent <= 0) return;
  // The two forms of the zoom must change together: Render maps with zoom_, while hit testing,
  // ranges and repaint rectangles use zoomFactor_. The offsets stay in pixels and are only cut to
  // the new ranges.
  zoom_ = percent;
  zoomFactor_ = percent * 0.01;
  ComputeRanges();
  UpdateBars();
  Refresh(false);
}

void CPdfPageWnd::Post(int message, long wParam, long lParam) {
  wxWindow* parent = GetParent();
  if (parent == nullptr) return;
  wxCommandEvent event(EVT_PDFPAGE_MESSAGE, message);
  event.SetEventObject(this);
  event.SetInt(static_cast<int>(wParam));
  event.SetExtraLong(lParam);
  // wxQueueEvent takes ownership of a heap event, hence the clone of the local one. The parent's
  // handler runs later from the event loop, not inside this call.
  wxQueueEvent(parent->GetEventHandler(), event.Clone());
}

int CPdfPageWnd::PageUnderThumb(int position) const {
  const int count = GetPageCount();
  // At the very end the formula below would give count + 1. Elsewhere it yields a 1-based page:
  // position 2500 of 4 pages is page 2.
  if (position >= pdf_scroll::kBarRange) return count;
  return static_cast<int>(static_cast<long long>(std::max(position, 0)) * count / pdf_scroll::kBarRange) + 1;
}

void CPdfPageWnd::OnHScroll(int code, int position) {
  if (!IsDumpOpen()) return;
  int h = hPos_;
  switch (code) {
    case pdf_scroll::LineUp: h -= kLineStep; break;
    case pdf_scroll::LineDown: h += kLineStep; break;
    case pdf_scroll::PageUp: h -= clientWidth_ / 2; break;
    case pdf_scroll::PageDown: h += clientWidth_ / 2; break;
    case pdf_scroll::ThumbPosition:
    // The inverse of HBarPos: position 2500 with hMax_ 400 gives 100. The factor is 1 / kBarRange,
    // so the two must change together. Unlike the vertical bar, this one scrolls while the thumb
    // is still being dragged.
    case pdf_scroll::ThumbTrack: h = static_cast<int>(position * static_cast<double>(hMax_) * 0.0001); break;
    case pdf_scroll::Top: h = 0; break;
    case pdf_scroll::Bottom: h = hMax_; break;
    default: return;
  }
  h = std::clamp(h, 0, hMax_);
  if (h == hPos_) return;
  hPos_ = h;
  Refresh(false);
  UpdateBars();
}

// Moves within the page until an edge is reached and turns the page only on a step that starts at
// that edge. Dragging the thumb merely shows the page tip; the jump waits for ThumbPosition.
void CPdfPageWnd::OnVScroll(int code, int position) {
  if (!IsDumpOpen()) return;
  if (code != pdf_scroll::ThumbTrack) pageTip_.Hide();
  const int last = GetPageCount() - 1;
  const int v = vPos_;
  int target = v;
  bool pageChange = false;
  // Only records the move. The words of the new page are loaded by DrawPage on the next paint.
  auto toPage = [&](int page, int at) {
    currentPage_ = page;
    vPos_ = at;
    pageChange = true;
  };
  switch (code) {
    case pdf_scroll::LineUp:
    case pdf_scroll::PageUp:
      // On a page that fits the window v is both 0 and vMax_, so each line or page step turns a
      // page, in either direction.
      if (v == 0) {
        if (currentPage_ > 0) toPage(currentPage_ - 1, vMax_);
        else return;
      } else {
        target = v - (code == pdf_scroll::LineUp ? kLineStep : clientHeight_ / 2);
      }
      break;
    case pdf_scroll::LineDown:
    case pdf_scroll::PageDown:
      if (v == vMax_) {
        if (currentPage_ < last) toPage(currentPage_ + 1, 0);
        else return;
      } else {
        target = v + (code == pdf_scroll::LineDown ? kLineStep : clientHeight_ / 2);
      }
      break;
    case pdf_scroll::Top:
      if (currentPage_ == 0 && v == 0) return;
      toPage(0, 0);
      break;
    case pdf_scroll::Bottom:
      if (currentPage_ == last && v == vMax_) return;
      toPage(last, vMax_);
      break;
    case pdf_scroll::ThumbTrack:
      pageTip_.Show(this, PageUnderThumb(position), position, pdf_scroll::kBarRange);
      return;
    // Lands at the top of the page the tip named; where the thumb stood within that page's share
    // is dropped.
    case pdf_scroll::ThumbPosition: toPage(PageUnderThumb(position) - 1, 0); break;
    default: return;
  }
  if (pageChange) {
    UpdateBars();
    Refresh(false);
    Post(WM_PDFPAGE_SCROLLED, 0, 0);
    return;
  }
  // A step that overshoots stops at the edge: from 5, LineUp aims at -5 and ends at 0, and only
  // the next one goes to the previous page.
  target = std::clamp(target, 0, vMax_);
  if (target == v) return;
  // The bottom pixel row is renewed whenever the page's top edge comes or goes.
  if (v == 0 || target == 0) RefreshRect(wxRect(0, clientHeight_ - 1, clientWidth_, 1), false);
  vPos_ = target;
  Refresh(false);
  UpdateBars();
  Post(WM_PDFPAGE_SCROLLED, 0, 0);
}

void CPdfPageWnd::OnScrollEvent(wxScrollWinEvent& event) {
  const wxEventType type = event.GetEventType();
  // No request has this number, so it marks an event type that matched none of those below.
  int code = -1;
  if (type == wxEVT_SCROLLWIN_TOP) code = pdf_scroll::Top;
  else if (type == wxEVT_SCROLLWIN_BOTTOM) code = pdf_scroll::Bottom;
  else if (type == wxEVT_SCROLLWIN_LINEUP) code = pdf_scroll::LineUp;
  else if (type == wxEVT_SCROLLWIN_LINEDOWN) code = pdf_scroll::LineDown;
  else if (type == wxEVT_SCROLLWIN_PAGEUP) code = pdf_scroll::PageUp;
  else if (type == wxEVT_SCROLLWIN_PAGEDOWN) code = pdf_scroll::PageDown;
  else if (type == wxEVT_SCROLLWIN_THUMBTRACK) code = pdf_scroll::ThumbTrack;
  else if (type == wxEVT_SCROLLWIN_THUMBRELEASE) code = pdf_scroll::ThumbPosition;
  if (code < 0) return;
  if (event.GetOrientation() == wxVERTICAL)
    OnVScroll(code, event.GetPosition());
  else
    OnHScroll(code, event.GetPosition());
}

// Keys act as the matching bar requests, so limits, page turns and messages to the parent are the
// same. Home and End go to the ends of the dump, not of a line. Keys handled here are not skipped,
// so no char event follows them.
void CPdfPageWnd::OnKeyDownEvent(wxKeyEvent& event) {
  switch (event.GetKeyCode()) {
    case WXK_PAGEUP: OnVScroll(pdf_scroll::PageUp, 0); break;
    case WXK_PAGEDOWN: OnVScroll(pdf_scroll::PageDown, 0); break;
    case WXK_HOME: OnVScroll(pdf_scroll::Top, 0); break;
    case WXK_END: OnVScroll(pdf_scroll::Bottom, 0); break;
    case WXK_UP: OnVScroll(pdf_scroll::LineUp, 0); break;
    case WXK_DOWN: OnVScroll(pdf_scroll::LineDown, 0); break;
    case WXK_LEFT: OnHScroll(pdf_scroll::LineUp, 0); break;
    case WXK_RIGHT: OnHScroll(pdf_scroll::LineDown, 0); break;
    default: event.Skip(); break;
  }
}

// Typed characters mean nothing on the page.
void CPdfPageWnd::OnCharEvent(wxKeyEvent&) {}

void CPdfPageWnd::OnSizeEvent(wxSizeEvent& event) {
  const wxSize client = GetClientSize();
  clientWidth_ = client.x;
  clientHeight_ = client.y;
  // Without a dump the new size is just remembered; DumpOpened computes the ranges from it.
  if (IsDumpOpen()) {
    ComputeRanges();
    UpdateBars();
  }
  event.Skip();
}

// ---- Painting ----

void CPdfPageWnd::OnPaintEvent(wxPaintEvent&) {
  // Must exist on every paint, even if nothing is drawn: on Windows the update region would
  // otherwise stay invalid and paint events would keep coming.
  wxPaintDC paint(this);
  const wxSize client = GetClientSize();
  if (client.x != clientWidth_ || client.y != clientHeight_) {
    clientWidth_ = client.x;
    clientHeight_ = client.y;
    ComputeRanges();
  }
  wxGCDC gc(paint);
  const wxRect box = GetUpdateRegion().GetBox();
  std::optional<gdi::Rect> area;
  // The wx box has a width and height, the gdi rectangle a right and bottom edge. An empty box
  // leaves the area unset.
  if (!box.IsEmpty()) area = gdi::Rect{box.x, box.y, box.x + box.width, box.y + box.height};
  if (auto dc = gdi::windowContext(gc, area)) Render(*dc);
}

void CPdfPageWnd::Render(gdi::DeviceContext& dc) {
  const int depth = dc.save();
  dc.selectPen(gdi::Pen{gdi::PenStyle::Solid, 0, kWhite});
  dc.selectBrush(gdi::Brush{gdi::BrushStyle::Solid, kWhite});
  // Drawn in pixels, before any mapping is set, and one pixel larger on each side so that its
  // outline falls outside the client area.
  dc.rectangle(gdi::Rect{-1, -1, clientWidth_ + 1, clientHeight_ + 1});
  if (IsDumpOpen()) {
    dc.setMapMode(gdi::MapMode::Anisotropic);
    // 100 page units become zoom_ pixels: at 150, page unit 200 lands on pixel 300, less the
    // scroll offset set as origin below.
    dc.setWindowExt(gdi::Size{100, 100});
    dc.setViewportExt(gdi::Size{zoom_, zoom_});
    dc.setViewportOrg(gdi::Point{-hPos_, -vPos_});
    DrawPage(dc, currentPage_);
  }
  // Puts back the mapping, font and colours, so a caller's context comes out as it went in.
  dc.restore(depth);
}

// Loads the page, measures its words, then paints in layers: the hit's mark, and on top of it the
// areas and words in list order. It works in page units on whatever mapping the caller set, which
// is why screen and printer can share it.
void CPdfPageWnd::DrawPage(gdi::DeviceContext& dc, int pageIndex) {
  LoadPage(pageIndex, 0);
  std::vector<PdfWord>& words = MutableWords();
  const std::vector<PdfArea>& areas = Areas();
  // Every word is measured before anything is drawn, so that the hit's mark,
  // drawn under the words, is as wide as its word already on the first paint.
  bool widened = false;
  for (PdfWord& w : words) {
    dc.selectFont(*w.font);
    w.measuredWidth = dc.textExtent(w.text).cx;
    // Real glyphs may run wider than the dump's page. A word at 800 that measures 90 widens an 850
    // page to 890, so that scrolling can reach its end.
    if (w.left + w.measuredWidth > PageWidth()) {
      SetPageWidth(w.left + w.measuredWidth);
      widened = true;
    }
  }
  if (widened) {
    ComputeRanges();
    UpdateBars();
  }
  for (const PdfWord& w : words) {
    if (!w.found) continue;
    // An area is painted over the mark and could hide it, so inside an area the yellow reaches 5
    // units further on each side.
    const int b = AreaAtPoint(w.left, w.top) >= 0 ? kFoundFrame : 0;
    dc.fillRect(gdi::Rect{w.left - b, w.top - b, w.left + w.measuredWidth + b + 1, w.bottom + b},
                gdi::Brush{gdi::BrushStyle::Solid, kHitYellow});
    // Only the first word flagged as found is marked.
    break;
  }
  dc.setBackgroundMode(gdi::BackgroundMode::Transparent);
  // Counts the words of the selection still to be written in white. The area's first word sets it,
  // and each word written takes one off, which works because an area's words follow one another in
  // the list.
  int whiteWords = 0;
  for (const PdfWord& w : words) {
    if (w.areaIndex >= 0 && static_cast<size_t>(w.areaIndex) < areas.size()) {
      const PdfArea& a = areas[static_cast<size_t>(w.areaIndex)];
      const PdfWord& last = words[static_cast<size_t>(LastWordOf(a))];
      // Uses the measured width of the last word rather than the dump's box, so that the span ends
      // where the text does.
      const gdi::Rect span{w.left - 1, w.top, last.left + last.measuredWidth + 1, last.bottom};
      if (mode_ == pdf_page::kModeSelection) {
        dc.fillRect(span, gdi::Brush{gdi::BrushStyle::Solid, kBlack});
        whiteWords = a.wordCount;
      } else {
        const gdi::Colour colour = kindColour(a.kind);
        const gdi::Pen pen = dc.selectPen(gdi::Pen{gdi::PenStyle::Solid, 0, colour});
        // An unfilled area gets the null brush, so only its outline is drawn and a yellow mark
        // beneath stays visible.
        const gdi::Brush brush = dc.selectBrush(a.fill ? gdi::Brush{gdi::BrushStyle::Solid, colour}
                                                       : gdi::Brush{gdi::BrushStyle::Null, colour});
        dc.rectangle(span);
        dc.selectPen(pen);
        dc.selectBrush(brush);
      }
    }
    dc.setTextColour(whiteWords > 0 ? kWhite : kBlack);
    if (whiteWords > 0) --whiteWords;
    dc.selectFont(*w.font);
    dc.textOut(gdi::Point{w.left, w.top}, w.text);
  }
}

// Fills in measuredWidth for a word that no paint has reached yet. The context is made on first
// use and kept; a 1 by 1 bitmap is enough, since nothing is drawn on it.
void CPdfPageWnd::MeasureWord(PdfWord& word) {
  if (!measureContext_) {
    measureBitmap_ = std::make_unique<gdi::Bitmap>(1, 1);
    measureContext_ = std::make_unique<gdi::MemoryContext>(*measureBitmap_);
  }
  gdi::DeviceContext& dc = measureContext_->dc();
  dc.selectFont(*word.font);
  word.measuredWidth = dc.textExtent(word.text).cx;
}

void CPdfPageWnd::RepaintWord(int index) {
  const std::vector<PdfWord>& words = Words();
  if (index < 0 || static_cast<size_t>(index) >= words.size()) return;
  const PdfWord& w = words[static_cast<size_t>(index)];
  // Before the first measurement the dump's own right edge has to do.
  const int right = w.measuredWidth != 0 ? w.left + w.measuredWidth : w.right;
  // The margin is 10 page units in pixels, 15 at 150%, which covers the 5 units by which a hit's
  // mark can stand out of an area.
  const int m = Margin();
  const int x0 = static_cast<int>(w.left * zoomFactor_) - hPos_ - m;
  const int y0 = static_cast<int>(w.top * zoomFactor_) - vPos_ - m;
  const int x1 = static_cast<int>(right * zoomFactor_) - hPos_ + m;
  const int y1 = static_cast<int>(w.bottom * zoomFactor_) - vPos_ + m;
  RefreshRect(wxRect(x0, y0, x1 - x0, y1 - y0), false);
}

// Invalidates the full client width at the height of the area's first word. This is enough because
// an area lies on one line, and it spares working out how far the run reaches before or after a
// change.
void CPdfPageWnd::RepaintArea(int index) {
  const std::vector<PdfArea>& areas = Areas();
  const std::vector<PdfWord>& words = Words();
  if (index < 0 || static_cast<size_t>(index) >= areas.size()) return;
  const PdfArea& a = areas[static_cast<size_t>(index)];
  if (a.firstWord < 0 || static_cast<size_t>(LastWordOf(a)) >= words.size()) return;
  bool found = false;
  for (int i = a.firstWord; i <= LastWordOf(a); ++i) found = found || words[static_cast<size_t>(i)].found;
  const PdfWord& first = words[static_cast<size_t>(a.firstWord)];
  // Only a hit within the area can have a mark reaching above or below the line.
  const int m = found ? Margin() : 0;
  const int y0 = static_cast<int>(first.top * zoomFactor_) - vPos_ - m;
  const int y1 = static_cast<int>(first.bottom * zoomFactor_) - vPos_ + m;
  RefreshRect(wxRect(0, y0, clientWidth_, y1 - y0), false);
}

void CPdfPageWnd::RepaintAll() { Refresh(false); }

// Scrolls each axis just far enough to show the word, with 5 pixels to spare, and leaves an offset
// alone when the word is already in view.
void CPdfPageWnd::ScrollIntoView(int index) {
  std::vector<PdfWord>& words = MutableWords();
  if (index < 0 || static_cast<size_t>(index) >= words.size()) return;
  PdfWord& w = words[static_cast<size_t>(index)];
  bool changed = false;
  const int x = static_cast<int>(w.left * zoomFactor_);
  if (x < hPos_) {
    // A word at pixel 300 with hPos_ 400 scrolls to 295; one within 6 pixels of the page's edge
    // scrolls to 0, so the offset can't go negative.
    hPos_ = std::min(x < 6 ? 0 : x - 5, hMax_);
    changed = true;
  } else {
    if (w.measuredWidth == 0) MeasureWord(w);
    // The smallest offset that shows the word's right end: an end at 1000 in a client 800 wide
    // gives 200, and the view then moves to 205.
    const int beyond = static_cast<int>((w.left + w.measuredWidth) * zoomFactor_ + 0.5) - clientWidth_;
    if (beyond > hPos_) {
      hPos_ = std::min(beyond + 5, hMax_);
      changed = true;
    }
  }
  const int y = static_cast<int>(w.top * zoomFactor_);
  if (y < vPos_) {
    vPos_ = std::min(y < 6 ? 0 : y - 5, vMax_);
    changed = true;
  } else {
    const int below = static_cast<int>(w.bottom * zoomFactor_ + 0.5) - clientHeight_;
    if (below > vPos_) {
      vPos_ = std::min(below + 5, vMax_);
      changed = true;
    }
  }
  if (changed) {
    UpdateBars();
    Refresh(false);
  }
}

// ---- The mouse ----

void CPdfPageWnd::OnLeftDown(wxMouseEvent& event) {
  event.Skip();  // the window takes the focus as well
  if (!IsDumpOpen() || event.RightIsDown() || event.MiddleIsDown()) return;
  const gdi::Point p = ClientToPage(event.GetX(), event.GetY());
  if (p.x >= PageWidth() || p.y >= PageHeight()) return;
  press_ = p;
  lastPoint_ = p;
  const int word = WordAtPoint(p.x, p.y);
  if (word < 0) {
    // A click on empty paper drops the selection, but in the other mode the areas stay.
    if (mode_ == pdf_page::kModeSelection) ClearAreas();
    return;
  }
  // A window not on the screen has nothing to grab the pointer with.
  if (!HasCapture() && IsShownOnScreen()) CaptureMouse();
  // Set even when the pointer wasn't grabbed: OnMotion goes by this flag, so a drag also works in
  // a window that is not on the screen.
  captured_ = true;
  if (mode_ != pdf_page::kModeSelection) return;
  ClearAreas();
  // The area starts as the pressed word alone. The areas were just cleared, so it sits at index 0,
  // and the word's areaIndex must say the same for DrawPage to find it.
  MutableAreas().push_back(PdfArea{1, word, 'B', 0});
  MutableWords()[static_cast<size_t>(word)].areaIndex = 0;
  RepaintArea(0);
  lastHover_ = word;
  dragCount_ = 0;
}

// Grows or shrinks the selection from the pressed word to the pointer. The run extends only
// rightwards, along the first word's line.
void CPdfPageWnd::OnMotion(wxMouseEvent& event) {
  if (!captured_ || !IsDumpOpen()) return;
  gdi::Point p = ClientToPage(event.GetX(), event.GetY());
  // While captured, the pointer can leave the window, so the point is held to the page.
  p.x = std::min(p.x, PageWidth());
  p.y = std::min(p.y, PageHeight());
  std::vector<PdfArea>& areas = MutableAreas();
  const std::vector<PdfWord>& words = Words();
  if (mode_ == pdf_page::kModeSelection && !areas.empty() && p.x >= press_.x && p.x != lastPoint_.x) {
    PdfArea& area = areas.front();
    const PdfWord& first = words[static_cast<size_t>(area.firstWord)];
    // Looks at the middle height of the first word instead of the pointer's own, so the hand may
    // drift up or down while dragging.
    const int hover = WordAtPoint(p.x, (first.top + first.bottom) / 2);
    // Nothing can change while the pointer stays on one word. Between words (-1) the run is
    // counted again each time, as other words may have been passed.
    if (hover < 0 || hover != lastHover_) {
      lastHover_ = hover;
      int count = 1;
      if (hover != area.firstWord) {
        for (size_t j = static_cast<size_t>(area.firstWord) + 1; j < words.size(); ++j) {
          const PdfWord& w = words[j];
          // Stops at another line, at a word that starts another area, or past the pointer. With
          // words at 100, 160 and 240 and the pointer in the gap at 200, the count is 2. Comparing
          // the inches exactly works because words on a line carry the same value from the dump.
          if (w.ulv != first.ulv || w.areaIndex != -1 || w.left > p.x) break;
          ++count;
          if (static_cast<int>(j) == hover) break;
        }
      }
      if (count != area.wordCount) {
        // Asked for before and after the change, since a hit may lie in only one of the two runs
        // and the strip's height depends on it.
        RepaintArea(0);
        area.wordCount = count;
        dragCount_ = count;
        RepaintArea(0);
      }
    }
  }
  lastPoint_ = p;
}

void CPdfPageWnd::OnLeftUp(wxMouseEvent& event) {
  const gdi::Point p = ClientToPage(event.GetX(), event.GetY());
  Post(WM_PDFPAGE_LBUTTONUP, p.x, p.y);
  captured_ = false;
  if (HasCapture()) ReleaseMouse();
}

void CPdfPageWnd::OnRightUp(wxMouseEvent& event) {
  const wxPoint screen = ClientToScreen(event.GetPosition());
  Post(WM_PDFPAGE_RBUTTONUP, screen.x, screen.y);
}

// The capture is already gone, so it must not be released again. The drag just ends, and the words
// selected so far stay selected.
void CPdfPageWnd::OnCaptureLost(wxMouseCaptureLostEvent&) { captured_ = false; }

// ---- Printing ----

bool CPdfPageWnd::Print(int doIt, const std::string& documentName, int allPages, int orientation,
                        const std::string& /*port*/, const std::string& device, const std::string& /*driverFile*/,
                        ostrell::print::PrinterSettings* devMode) {
  // The printer layer finds a printer by its name alone; port and driver
  // only mattered for making a device context on the old platform.
  if (!IsDumpOpen()) return false;
  // Without doIt the call only answers whether there is a dump to print, and no printer is opened.
  if (!doIt) return true;
  ostrell::print::PrinterSettings settings = devMode != nullptr ? *devMode : ostrell::print::PrinterSettings{};
  namespace O = ostrell::print::Orientation;
  // Any other value keeps the orientation from the given settings. Value 2 goes by the size of the
  // page now loaded, and applies to the whole document.
  if (orientation == 0) settings.orientation = O::Portrait;
  else if (orientation == 1) settings.orientation = O::Landscape;
  else if (orientation == 2) settings.orientation = PageWidth() > PageHeight() ? O::Landscape : O::Portrait;
  // Handed back before the printer is opened, so the caller sees it even if printing then fails.
  if (devMode != nullptr) devMode->orientation = settings.orientation;
  auto document = ostrell::print::PrinterDocument::create(device, settings);
  if (!document || !document->start(documentName)) return false;
  const int first = allPages ? 0 : currentPage_;
  const int last = allPages ? GetPageCount() - 1 : currentPage_;
  for (int page = first; page <= last; ++page) {
    if (!document->startPage()) {
      document->abort();
      return false;
    }
    PrintPage(*document->dc(), page);
    if (!document->endPage()) {
      document->abort();
      return false;
    }
  }
  // Printing loaded and measured pages for the printer; the repaint has DrawPage ask for the
  // current page again and measure it for the screen.
  Refresh(false);
  return document->end();
}

void CPdfPageWnd::PrintPage(gdi::DeviceContext& dc, int pageIndex) {
  dc.setMapMode(gdi::MapMode::Anisotropic);
  dc.setBackgroundMode(gdi::BackgroundMode::Transparent);
  // On paper a word's top coordinate is its baseline, as the sample always printed.
  dc.setTextAlign(gdi::TextAlign::Baseline);
  const gdi::Size paper = dc.physicalPageSize();
  const gdi::Point offset = dc.printingOffset();
  const gdi::Size dpi = dc.unitsPerInch();
  const long long width = std::max<int>(PageWidth(), kLeastPrintWidth);
  long long height = PageHeight();
  // A wide page is treated as at least as tall as the paper's proportions: 1100 units wide on
  // paper of 6600 by 5100 dots counts as 850 high.
  if (PageWidth() > PageHeight() && paper.cx > 0) height = std::max(height, width * paper.cy / paper.cx);
  // The page fits the paper less one inch each way, half an inch in from its
  // left and top edges.
  const long long usableX = std::max(1, paper.cx - dpi.cx);
  const long long usableY = std::max(1, paper.cy - dpi.cy);
  // Page units per printed inch, one value for both axes to keep the proportions; the larger wins
  // so that both fit. For 850 by 1100 units on 5100 by 6600 dots at 600 dpi: 600 * 850 / 4500 =
  // 113 across, 600 * 1100 / 6000 = 110 down, so 113.
  const int scale = static_cast<int>(std::max(dpi.cx * width / usableX, dpi.cy * height / usableY));
  dc.setWindowExt(gdi::Size{std::max(scale, 1), std::max(scale, 1)});
  dc.setViewportExt(dpi);
  // The device origin is the corner of the printable area, not of the sheet, so the unprintable
  // offset is taken off the half inch.
  dc.setViewportOrg(gdi::Point{dpi.cx / 2 - offset.x, dpi.cy / 2 - offset.y});
  DrawPage(dc, pageIndex);
}
