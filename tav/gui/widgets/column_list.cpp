// The owner-drawn column list: layout, painting, scrolling, keys and mouse.
#include "tav/gui/widgets/column_list.h"

#include <wx/dcclient.h>
#include <wx/scrolbar.h>
#include <wx/settings.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

// Draws a scrollable list of text rows that a subclass supplies one item at a time, so reaching a
// row means walking from a known one. Create builds the window and its scroll bars, SetFont sets
// the row height and counts the rows if no count was given, and layout then decides which bars
// show and how many rows fit. Keys and clicks that pick a row end in SetCurSel, which scrolls
// through setTop and then tells the parent. Vertical scrolling counts rows and horizontal
// scrolling counts pixels. Painting starts at the cached topItem_ and steps forward from there.
wxDEFINE_EVENT(EVT_COLUMNLIST_SELCHANGE, wxCommandEvent);
wxDEFINE_EVENT(EVT_COLUMNLIST_DBLCLK, wxCommandEvent);

namespace {

// GetMetric returns -1 when the platform does not know the value, so the largest of the metric,
// the bar's own best size and 8 pixels is used.
int barExtent(wxScrollBar* bar, bool vertical) {
  int metric = wxSystemSettings::GetMetric(vertical ? wxSYS_VSCROLL_X : wxSYS_HSCROLL_Y);
  wxSize best = bar->GetBestSize();
  return std::max({metric, vertical ? best.x : best.y, 8});
}

// The row texts split at tabs, each piece with the stop it is drawn at.
struct Piece {
  std::string text;
  int stop;
};

// With stops {50, 120}, "a\tb\tc\td" gives "a" at 0, "b" at 50 and "c d" at 120, while "a\tb" puts
// "b" at 120, because the text after the final tab takes the last stop. There is at least one
// piece even for empty text, which TextStartX relies on when it reads the front one.
std::vector<Piece> splitAtStops(const std::string& text, const std::vector<int>& tabs) {
  if (tabs.empty() || text.find('\t') == std::string::npos) return {{text, 0}};
  std::vector<Piece> pieces;
  size_t start = 0;
  // Pieces ending in a tab go at 0, the first stop, the second...; the piece
  // after the last tab, and all from the one that would start at or past the
  // last stop, go whole at the last stop.
  for (size_t piece = 0; piece < tabs.size(); ++piece) {
    size_t tab = text.find('\t', start);
    if (tab == std::string::npos) break;
    pieces.push_back({text.substr(start, tab - start), piece == 0 ? 0 : tabs[piece - 1]});
    start = tab + 1;
  }
  std::string rest = text.substr(start);
  // No stops are left for these tabs, so they become spaces in the text drawn at the last stop.
  std::replace(rest.begin(), rest.end(), '\t', ' ');
  pieces.push_back({rest, tabs.back()});
  return pieces;
}

}  // namespace

// The scroll bars are child windows, which wxWidgets destroys together with their parent, so
// nothing is deleted here.
CColumnList::~CColumnList() = default;

// Calls the subclass's FirstItem, so the rows must be reachable by then. A count of 0 leaves the
// list empty until SetFont measures it.
bool CColumnList::Create(const wxRect& rect, wxWindow* parent, int id, int count, int longest, int widest,
                         bool rightToLeft) {
  if (!wxWindow::Create(parent, id, rect.GetPosition(), rect.GetSize(),
                        wxBORDER_SIMPLE | wxWANTS_CHARS | wxTAB_TRAVERSAL | wxFULL_REPAINT_ON_RESIZE))
    return false;
  // The system no longer erases the background, so onPaint has to cover the whole client area that
  // the bars leave free.
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  rtl_ = rightToLeft;
  count_ = std::max(count, 0);
  longest_ = std::max(longest, 0);
  widest_ = std::max(widest, 0);
  vbar_ = new wxScrollBar(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxSB_VERTICAL);
  hbar_ = new wxScrollBar(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxSB_HORIZONTAL);
  // A range of 101 with a thumb of 1 gives positions 0 to 100: the bar holds a percentage of the
  // scroll travel, not a row number.
  vbar_->SetScrollbar(0, 1, 101, 10);
  vbar_->Hide();
  hbar_->Hide();
  font_ = GetFont();
  topItem_ = FirstItem();

  Bind(wxEVT_PAINT, &CColumnList::onPaint, this);
  Bind(wxEVT_SIZE, &CColumnList::onSize, this);
  Bind(wxEVT_KEY_DOWN, &CColumnList::onKeyDown, this);
  Bind(wxEVT_CHAR, &CColumnList::onChar, this);
  Bind(wxEVT_LEFT_DOWN, &CColumnList::onLeftDown, this);
  Bind(wxEVT_LEFT_DCLICK, &CColumnList::onLeftDClick, this);
  Bind(wxEVT_SET_FOCUS, &CColumnList::onFocus, this);
  Bind(wxEVT_KILL_FOCUS, &CColumnList::onFocus, this);
  for (auto type : {wxEVT_SCROLL_TOP, wxEVT_SCROLL_BOTTOM, wxEVT_SCROLL_LINEUP, wxEVT_SCROLL_LINEDOWN,
                    wxEVT_SCROLL_PAGEUP, wxEVT_SCROLL_PAGEDOWN, wxEVT_SCROLL_THUMBTRACK, wxEVT_SCROLL_THUMBRELEASE}) {
    vbar_->Bind(type, &CColumnList::onVScroll, this);
    hbar_->Bind(type, &CColumnList::onHScroll, this);
  }
  layout();
  return true;
}

// Needs a created window, since it measures with a client DC. The font goes to the window first
// because measureRows uses the window's own text extent, and the row height must be known before
// layout divides by it.
void CColumnList::SetFont(const wxFont& font, int /*measure*/, int /*reserved*/, bool redraw) {
  font_ = font;
  wxWindow::SetFont(font_);
  wxClientDC dc(this);
  dc.SetFont(font_);
  wxFontMetrics metrics = dc.GetFontMetrics();
  // At least 1, because layout and the mouse handlers divide by the row height.
  rowHeight_ = std::max(metrics.height, 1);
  charWidth_ = std::max(metrics.averageWidth, 1);
  blankWidth_ = std::max(dc.GetTextExtent(" ").x - 1, 0);
  // Only a missing count starts the measuring, which then also replaces the longest_ and widest_
  // passed to Create.
  if (count_ < 1) measureRows();
  topItem_ = GetItemAt(top_);
  layout();
  if (redraw) Refresh();
}

void CColumnList::measureRows() {
  count_ = 0;
  longest_ = 0;
  widest_ = 0;
  for (Item item = FirstItem(); item != 0; item = NextItem(item)) {
    std::string text = ItemText(item);
    ++count_;
    longest_ = std::max(longest_, static_cast<int>(text.size()));
    widest_ = std::max(widest_, GetTextExtent(wxString::FromUTF8(text)).x);
  }
}

// Copies the positions and drops any beyond the limit. Nothing is repainted here, so new stops
// show at the next paint.
void CColumnList::SetTabStops(int count, const int* positions) {
  tabs_.clear();
  if (count <= 0 || positions == nullptr) return;
  tabs_.assign(positions, positions + std::min(count, kMaxTabStops));
}

// Walks from whichever is nearest: the first row, the top row or the last row. With 100 rows and
// top_ at 40, index 45 takes 5 steps from the top row and index 90 takes 9 steps back from the
// last. An index out of range, or a chain that ends early, gives 0.
CColumnList::Item CColumnList::GetItemAt(int index) const {
  if (index < 0 || index >= count_) return 0;
  int fromFirst = index;
  // Without a top item the distance is count_, more than any valid index, so that starting point
  // is not chosen.
  int fromTop = topItem_ != 0 ? std::abs(index - top_) : count_;
  int fromLast = count_ - 1 - index;
  Item item;
  int at;
  if (fromFirst <= fromTop && fromFirst <= fromLast) {
    item = FirstItem();
    at = 0;
  } else if (fromTop <= fromLast) {
    item = topItem_;
    at = top_;
  } else {
    item = LastItem();
    at = count_ - 1;
  }
  while (item != 0 && at < index) {
    item = NextItem(item);
    ++at;
  }
  while (item != 0 && at > index) {
    item = PrevItem(item);
    --at;
  }
  return item;
}

std::string CColumnList::ItemText(Item) const { return {}; }
std::string CColumnList::ItemTextAt(int index) const {
  Item item = GetItemAt(index);
  return item != 0 ? ItemText(item) : std::string();
}
CColumnList::Item CColumnList::FirstItem() const { return 0; }
CColumnList::Item CColumnList::LastItem() const { return 0; }
CColumnList::Item CColumnList::NextItem(Item) const { return 0; }
CColumnList::Item CColumnList::PrevItem(Item) const { return 0; }

bool CColumnList::IsVScrollShown() const { return vshown_; }
bool CColumnList::IsHScrollShown() const { return hshown_; }

// Does nothing before Create has made the bars. The inLayout_ flag stops the size event caused by
// the SetSize call below from starting a second layout inside this one.
void CColumnList::layout() {
  if (vbar_ == nullptr || inLayout_) return;
  inLayout_ = true;
  wxSize client = GetClientSize();
  int vbw = barExtent(vbar_, true);
  int hbh = barExtent(hbar_, false);
  int width = client.x;
  int height = client.y;
  vshown_ = false;
  hshown_ = false;
  visible_ = std::max(height / rowHeight_, 1);
  if (count_ > visible_) {
    vshown_ = true;
    width -= vbw;
  }
  // Each bar takes room from the other. With 10 rows of 16 pixels in a 200 by 160 area and
  // 16-pixel bars, all rows fit at first; a widest_ of 250 then brings the horizontal bar, only 9
  // rows fit, the vertical bar appears too, and the range grows from 50 to 66.
  hrange_ = std::max(widest_ - width, 0);
  if (hrange_ > 0) {
    hshown_ = true;
    height -= hbh;
    visible_ = std::max(height / rowHeight_, 1);
    if (count_ > visible_ && !vshown_) {
      vshown_ = true;
      width -= vbw;
      hrange_ = std::max(widest_ - width, 0);
    }
  }
  width = std::max(width, 0);
  height = std::max(height, 0);
  // A wider window shortens the range, so the old offset may now lie past its end.
  hpos_ = std::clamp(hpos_, 0, hrange_);
  if (top_ > highTop()) {
    top_ = highTop();
    topItem_ = GetItemAt(top_);
  }
  listRect_ = wxRect(rtl_ && vshown_ ? vbw : 0, 0, width, height);
  vbar_->SetSize(rtl_ ? 0 : width, 0, vbw, height);
  hbar_->SetSize(listRect_.x, height, width, hbh);
  vbar_->Show(vshown_);
  hbar_->Show(hshown_);
  updateBars();
  // Whole rows only: the window loses the part of a row that would not fit.
  int remainder = height % rowHeight_;
  // With 16-pixel rows, a height of 150 makes the window 6 pixels shorter. A list lower than one
  // row keeps its size, as it would otherwise shrink to nothing.
  if (remainder > 0 && height > rowHeight_) {
    wxSize size = GetSize();
    SetSize(size.x, size.y - remainder);
    listRect_.height -= remainder;
    vbar_->SetSize(rtl_ ? 0 : width, 0, vbw, listRect_.height);
    hbar_->SetSize(listRect_.x, listRect_.height, width, hbh);
  }
  inLayout_ = false;
  Refresh();
}

// The vertical bar gets a percentage: top_ 2 of a highest top of 5 gives 40. The horizontal bar
// works in pixels, with the list width as its thumb, so its last position is widest_ minus that
// width, the same as hrange_.
void CColumnList::updateBars() {
  int high = highTop();
  vbar_->SetScrollbar(high > 0 ? top_ * 100 / high : 0, 1, 101, 10);
  if (hshown_) hbar_->SetScrollbar(hpos_, listRect_.width, widest_, std::max(listRect_.width, 1));
}

void CColumnList::setTop(int top) {
  top = std::clamp(top, 0, highTop());
  if (top == top_) return;
  // GetItemAt may walk from the current top_ and topItem_, so it has to run while both still
  // describe the old top row.
  Item item = GetItemAt(top);
  top_ = top;
  topItem_ = item;
  updateBars();
  Refresh();
}

void CColumnList::scrollVert(int top) { setTop(top); }

void CColumnList::scrollHorz(int pos) {
  pos = std::clamp(pos, 0, hrange_);
  if (pos == hpos_) return;
  hpos_ = pos;
  updateBars();
  Refresh();
}

// The comparison comes before the clamping, so an index past the end notifies even if the last row
// is already selected. In an empty list the selection becomes -1 and the focus row 0.
void CColumnList::SetCurSel(int index) {
  if (index == sel_) return;
  if (index >= count_ - 1) index = count_ - 1;
  if (index < -1) index = -1;
  sel_ = index;
  focus_ = std::max(index, 0);
  // Scrolls just far enough: with 10 visible rows from top 5, selecting row 20 makes the top 11,
  // and selecting row 3 makes it 3.
  if (sel_ >= 0) {
    if (sel_ < top_)
      setTop(sel_);
    else if (sel_ >= top_ + visible_)
      setTop(sel_ - visible_ + 1);
  }
  Refresh();
  notify(EVT_COLUMNLIST_SELCHANGE);
}

// The event is handled before this returns and, being a command event, climbs to the parents if
// the list itself does not take it. SetCurSel therefore calls it last, when selection and scroll
// position are settled.
void CColumnList::notify(const wxEventType& type) {
  wxCommandEvent event(type, GetId());
  event.SetEventObject(this);
  event.SetInt(sel_);
  ProcessWindowEvent(event);
}

int CColumnList::TextStartX(const std::string& text) const {
  std::vector<Piece> pieces = splitAtStops(text, tabs_);
  const Piece& first = pieces.front();
  if (!rtl_) return first.stop - hpos_;
  // Right-to-left stops count from the right edge of the widest row. With widest_ 300, a list 200
  // wide, hpos_ 100 and text 80 wide at stop 0, the text starts at 120 and ends at the list's
  // right edge.
  int end = std::max(widest_, listRect_.width) - first.stop;
  return end - GetTextExtent(wxString::FromUTF8(first.text)).x - hpos_;
}

void CColumnList::drawRowText(wxDC& dc, const std::string& text, int y) {
  for (const Piece& piece : splitAtStops(text, tabs_)) {
    wxString shown = wxString::FromUTF8(piece.text);
    int x = piece.stop;
    if (rtl_) x = std::max(widest_, listRect_.width) - piece.stop - dc.GetTextExtent(shown).x;
    dc.DrawText(shown, x - hpos_, y);
  }
}

// Alternates dots and gaps along the edges of the row. The frame spans the visible width and does
// not move with the text; its two sides are drawn only when the list is not scrolled sideways.
void CColumnList::drawFocusFrame(wxDC& dc, int y) {
  bool selected = focus_ == sel_ && sel_ >= 0;
  wxColour dot = wxSystemSettings::GetColour(selected ? wxSYS_COLOUR_WINDOWTEXT : wxSYS_COLOUR_HIGHLIGHT);
  wxColour gap = wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW);
  int right = listRect_.width - 1;
  int bottom = y + rowHeight_ - 1;
  for (int x = 0; x <= right; ++x) {
    dc.SetPen(wxPen(x % 2 == 0 ? dot : gap));
    dc.DrawPoint(x, y);
    dc.DrawPoint(x, bottom);
  }
  if (hpos_ == 0) {
    for (int v = y; v <= bottom; ++v) {
      dc.SetPen(wxPen((v - y) % 2 == 0 ? dot : gap));
      dc.DrawPoint(0, v);
      dc.DrawPoint(right, v);
    }
  }
}

void CColumnList::PaintList(wxDC& dc, const wxRect& update) {
  wxColour window = wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW);
  wxColour highlight = wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHT);
  dc.SetFont(font_);
  dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
  dc.SetPen(*wxTRANSPARENT_PEN);
  int rows = std::clamp(count_ - top_, 0, visible_);
  Item item = topItem_;
  // The step to the next item sits in the loop header, so rows skipped as outside the update area
  // still advance the item.
  for (int row = 0; row < rows && item != 0; ++row, item = NextItem(item)) {
    wxRect rect(0, row * rowHeight_, listRect_.width + 2, rowHeight_);
    if (!rect.Intersects(update)) continue;
    bool selected = top_ + row == sel_;
    dc.SetBrush(wxBrush(selected ? highlight : window));
    dc.DrawRectangle(rect);
    dc.SetTextForeground(
        wxSystemSettings::GetColour(selected ? wxSYS_COLOUR_HIGHLIGHTTEXT : wxSYS_COLOUR_WINDOWTEXT));
    drawRowText(dc, ItemText(item), rect.y);
  }
  // Rows the list does not fill stay window-coloured.
  int filled = rows * rowHeight_;
  if (filled < listRect_.height) {
    dc.SetBrush(wxBrush(window));
    dc.DrawRectangle(0, filled, listRect_.width + 2, listRect_.height - filled);
  }
  // The frame goes over the finished rows. An empty list shows it on the first row's place, so the
  // focus stays visible.
  if (hasFocus_) {
    if (count_ == 0)
      drawFocusFrame(dc, 0);
    else if (focus_ >= top_ && focus_ < top_ + visible_)
      drawFocusFrame(dc, (focus_ - top_) * rowHeight_);
  }
}

void CColumnList::onPaint(wxPaintEvent&) {
  wxPaintDC dc(this);
  if (vshown_ && hshown_) {
    // The corner between the two bars.
    wxSize client = GetClientSize();
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE)));
    int x = rtl_ ? 0 : listRect_.GetRight() + 1;
    dc.DrawRectangle(x, listRect_.GetBottom() + 1, client.x - listRect_.width, client.y - listRect_.height);
  }
  // The corner above was painted in window coordinates. From here the origin is the list area's
  // top left corner, so the update box is shifted to match what PaintList expects.
  wxRect update = GetUpdateRegion().GetBox();
  update.Offset(-listRect_.x, -listRect_.y);
  dc.SetDeviceOrigin(listRect_.x, listRect_.y);
  dc.SetClippingRegion(0, 0, listRect_.width, listRect_.height);
  PaintList(dc, update);
}

void CColumnList::onSize(wxSizeEvent& event) {
  layout();
  event.Skip();
}

// Starts after the focus row and wraps round to it last: with 5 rows and focus on 3 the order is
// 4, 0, 1, 2, 3. Repeating a letter thus steps through the rows that begin with it.
void CColumnList::searchLetter(int ch) {
  if (count_ < 1) return;
  ch = std::toupper(ch);
  for (int step = 1; step <= count_; ++step) {
    int index = (focus_ + step) % count_;
    std::string text = ItemTextAt(index);
    if (!text.empty() && std::toupper(static_cast<unsigned char>(text[0])) == ch) {
      SetCurSel(index);
      return;
    }
  }
}

// Moves count from the focus row, which is 0 while nothing is selected, so Down then selects row 1
// and Space row 0. Keys that return without Skip produce no character event.
void CColumnList::onKeyDown(wxKeyEvent& event) {
  int key = event.GetKeyCode();
  switch (key) {
    case WXK_UP:
      if (count_ > 0) SetCurSel(std::max(focus_ - 1, 0));
      return;
    case WXK_DOWN:
      if (count_ > 0) SetCurSel(std::min(focus_ + 1, count_ - 1));
      return;
    case WXK_PAGEUP:
      if (count_ > 0) {
        // The focus row becomes the bottom row and the new top is selected: with 10 visible rows,
        // focus 25 gives top 16 and selects 16.
        setTop(focus_ - visible_ + 1);
        SetCurSel(top_);
      }
      return;
    case WXK_PAGEDOWN:
      if (count_ > 0) {
        // The focus row becomes the top row as far as the end allows. With 10 visible rows, focus
        // 25 of 100 selects row 34; of 30 rows, the top stops at 20 and row 29 is selected.
        setTop(std::min(focus_, highTop()));
        SetCurSel(std::min(top_ + visible_ - 1, count_ - 1));
      }
      return;
    case WXK_HOME:
      if (count_ > 0) SetCurSel(0);
      return;
    case WXK_END:
      if (count_ > 0) SetCurSel(count_ - 1);
      return;
    case WXK_LEFT:
      scrollHorz(hpos_ - kLineScrollPixels);
      return;
    case WXK_RIGHT:
      scrollHorz(hpos_ + kLineScrollPixels);
      return;
    case WXK_SPACE:
      if (count_ > 0) SetCurSel(focus_);
      return;
    default:
      break;
  }
  if (key == '\\' && event.ControlDown()) {
    if (count_ > 0) SetCurSel(focus_);
    return;
  }
  // Alt and a letter is an access key of the dialog, not a row's letter.
  if (key >= 0 && key < 128 && std::isalnum(key) && !event.AltDown()) {
    // The range test before isalnum matters, since special key codes exceed the values that
    // function accepts.
    searchLetter(key);
    return;
  }
  event.Skip();
}

void CColumnList::onChar(wxKeyEvent& event) {
  // Characters were handled as keys; only the dialog's own keys go on.
  int key = event.GetKeyCode();
  if (key == WXK_TAB || key == WXK_ESCAPE || key == WXK_RETURN || key == WXK_NUMPAD_ENTER || event.AltDown())
    event.Skip();
}

void CColumnList::onLeftDown(wxMouseEvent& event) {
  int y = event.GetY() - listRect_.y;
  // With 16-pixel rows and top_ 20, a click at y 40 selects row 22. A click below the last row
  // selects the last row through SetCurSel's clamping.
  if (y >= 0 && y < listRect_.height) SetCurSel(top_ + y / rowHeight_);
  SetFocus();
}

void CColumnList::onLeftDClick(wxMouseEvent& event) {
  int y = event.GetY() - listRect_.y;
  if (y < 0 || y >= listRect_.height) return;
  int row = top_ + y / rowHeight_;
  // Unlike a single click, a double click below the last row does nothing. The event carries sel_,
  // not the row computed here.
  if (row < count_ && sel_ >= 0) notify(EVT_COLUMNLIST_DBLCLK);
}

void CColumnList::onFocus(wxFocusEvent& event) {
  hasFocus_ = event.GetEventType() == wxEVT_SET_FOCUS;
  Refresh();
  event.Skip();
}

// Only thumb events read the bar's position, as a percentage of the highest top row; pages move by
// half the visible rows, at least one.
void CColumnList::onVScroll(wxScrollEvent& event) {
  wxEventType type = event.GetEventType();
  int half = std::max(visible_ / 2, 1);
  if (type == wxEVT_SCROLL_LINEUP)
    scrollVert(top_ - 1);
  else if (type == wxEVT_SCROLL_LINEDOWN)
    scrollVert(top_ + 1);
  else if (type == wxEVT_SCROLL_PAGEUP)
    scrollVert(top_ - half);
  else if (type == wxEVT_SCROLL_PAGEDOWN)
    scrollVert(top_ + half);
  else if (type == wxEVT_SCROLL_TOP)
    scrollVert(0);
  else if (type == wxEVT_SCROLL_BOTTOM)
    scrollVert(highTop());
  else
    scrollVert(event.GetPosition() * highTop() / 100);
  // setTop leaves the bar alone when the top row does not change, so the thumb is put back here.
  // With a highest top of 5, a drag to 50 gives row 2 and the thumb returns to 40.
  updateBars();
}

// Positions here are pixels already, so a thumb position is used as it is.
void CColumnList::onHScroll(wxScrollEvent& event) {
  wxEventType type = event.GetEventType();
  int half = std::max(listRect_.width / 2, 1);
  if (type == wxEVT_SCROLL_LINEUP)
    scrollHorz(hpos_ - kLineScrollPixels);
  else if (type == wxEVT_SCROLL_LINEDOWN)
    scrollHorz(hpos_ + kLineScrollPixels);
  else if (type == wxEVT_SCROLL_PAGEUP)
    scrollHorz(hpos_ - half);
  else if (type == wxEVT_SCROLL_PAGEDOWN)
    scrollHorz(hpos_ + half);
  else if (type == wxEVT_SCROLL_TOP)
    scrollHorz(0);
  else if (type == wxEVT_SCROLL_BOTTOM)
    scrollHorz(hrange_);
  else
    scrollHorz(event.GetPosition());
  updateBars();
}
