// The client's own owner-drawn list: text rows it does not store, supplied by
// a subclass through six item operations, with one selection, a separate
// focus row, letter search, tab columns, right-to-left layout and scroll bars
// of its own. It tells its parent about selection changes and double clicks.
#pragma once

#include <wx/event.h>
#include <wx/window.h>

#include <cstdint>
#include <string>
#include <vector>

class wxScrollBar;
class wxScrollEvent;

// Sent to the parent (command events, the control's id): a selection change
// after CColumnList::SetCurSel, and a double click on a row while one is selected.
wxDECLARE_EVENT(EVT_COLUMNLIST_SELCHANGE, wxCommandEvent);
wxDECLARE_EVENT(EVT_COLUMNLIST_DBLCLK, wxCommandEvent);

class CColumnList : public wxWindow {
 public:
  // An opaque row value that only the subclass interprets; 0 is no item.
  using Item = std::uintptr_t;
  static constexpr int kMaxTabStops = 10;
  static constexpr int kLineScrollPixels = 10;

  CColumnList() = default;
  ~CColumnList() override;

  // count, longest (characters) and widest (pixels) may be 0: they are then
  // measured by walking the rows when the font is set.
  bool Create(const wxRect& rect, wxWindow* parent, int id, int count, int longest, int widest, bool rightToLeft);

  using wxWindow::SetFont;
  // measure is 1 (pixels) for every user; the font is copied.
  void SetFont(const wxFont& font, int measure, int reserved, bool redraw);
  // Up to kMaxTabStops x positions; count 0 or less draws each row as one text.
  void SetTabStops(int count, const int* positions);

  int GetItemCount() const { return count_; }
  int GetCurSel() const { return sel_; }
  Item GetItemAt(int index) const;
  // Clamps to the last row, moves the focus row, scrolls it into view and
  // notifies the parent, whenever index differs from the selection.
  void SetCurSel(int index);

  // State read by the owner dialogs and the tests.
  int GetFocusRow() const { return focus_; }
  int GetTopIndex() const { return top_; }
  int GetVisibleRows() const { return visible_; }
  int GetRowHeight() const { return rowHeight_; }
  int GetHScrollPos() const { return hpos_; }
  int GetHScrollRange() const { return hrange_; }
  bool IsVScrollShown() const;
  bool IsHScrollShown() const;
  bool IsRightToLeft() const { return rtl_; }
  wxScrollBar* VScrollBar() const { return vbar_; }
  wxScrollBar* HScrollBar() const { return hbar_; }
  // The rows' area inside the window, between the scroll bars.
  wxRect ListRect() const { return listRect_; }
  // Where a row's text starts, in list-area pixels, after the horizontal shift.
  int TextStartX(const std::string& text) const;

  // Draws the list area into dc (origin at the list area), only the rows
  // meeting update. The window's paint handler calls it; tests draw to bitmaps.
  void PaintList(wxDC& dc, const wxRect& update);

 protected:
  virtual std::string ItemText(Item item) const;
  virtual std::string ItemTextAt(int index) const;
  virtual Item FirstItem() const;
  virtual Item LastItem() const;
  virtual Item NextItem(Item item) const;
  virtual Item PrevItem(Item item) const;

 private:
  void measureRows();
  void layout();
  void setTop(int top);
  void scrollVert(int top);
  void scrollHorz(int pos);
  void updateBars();
  void notify(const wxEventType& type);
  void searchLetter(int ch);
  void drawRowText(wxDC& dc, const std::string& text, int y);
  void drawFocusFrame(wxDC& dc, int y);
  int highTop() const { return count_ - visible_ > 0 ? count_ - visible_ : 0; }

  void onPaint(wxPaintEvent& event);
  void onSize(wxSizeEvent& event);
  void onKeyDown(wxKeyEvent& event);
  void onChar(wxKeyEvent& event);
  void onLeftDown(wxMouseEvent& event);
  void onLeftDClick(wxMouseEvent& event);
  void onFocus(wxFocusEvent& event);
  void onVScroll(wxScrollEvent& event);
  void onHScroll(wxScrollEvent& event);

  wxScrollBar* vbar_ = nullptr;
  wxScrollBar* hbar_ = nullptr;
  bool rtl_ = false;
  wxFont font_;
  int rowHeight_ = 16;
  int charWidth_ = 8;
  int blankWidth_ = 3;
  int count_ = 0;
  int longest_ = 0;
  int widest_ = 0;
  int sel_ = -1;
  int focus_ = 0;
  int top_ = 0;
  Item topItem_ = 0;
  int visible_ = 1;
  int hpos_ = 0;
  int hrange_ = 0;
  bool vshown_ = false;
  bool hshown_ = false;
  wxRect listRect_;
  std::vector<int> tabs_;
  bool hasFocus_ = false;
  bool inLayout_ = false;
};
