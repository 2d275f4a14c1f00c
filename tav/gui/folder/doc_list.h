// The hit list of a folder window: an owner-drawn window with one row per hit
// and one column per display field, after a note column and a storage column.
//
// The list keeps an index of the hits handed over to it, in list order: a
// search links new hits into the folder's list on its worker thread, next
// to hits already shown when the folder sorts on arrival, so the list never
// follows a link of the client-services list while a worker may write it.
// It reads the list itself only when no worker runs (creation, a hand-over
// by count), and the hits' own values, which the worker writes before it
// hands a hit over.
//
// The first word of every hit is its selection word. In row mode (List\MODE
// 0) a hit is selected when the word is not 0. In cell mode (1) column k,
// counting the icon columns, owns the bit 0x80000000 >> k, so the first data
// column has 0x20000000; a 32-bit word has room for 30 data columns, and the
// columns after them select whole rows (mask -1), like the icon columns.
//
// The column layout lives in the folder window, so that a re-created list
// keeps it, and is saved per server and folder when the user asked for that.
#pragma once

#include <wx/font.h>
#include <wx/timer.h>
#include <wx/window.h>

#include <wx/menu.h>

#include <array>
#include <functional>
#include <memory>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/ui/text_layouts.h"
#include "tav/cs/api/qvrcs.h"
#include "tav/cs/api/qvrcs_folder.h"

class CFolderDlg;
class wxDC;

inline constexpr int kGuiDocListId = 207;

// The rows of the list: hit pointers in short pieces, so that a hit that
// arrives in the middle of a long list costs a short move. Lookups near the
// last one found are direct; GUI thread only.
class GuiRowIndex {
 public:
  int size() const { return size_; }
  void clear();
  void push_back(QvrHit* hit);
  // Inserts before row (at the end when row is size() or more).
  void insert(int row, QvrHit* hit);
  QvrHit* at(int row) const;
  void set(int row, QvrHit* hit);
  int find(const QvrHit* hit) const;

 private:
  static constexpr size_t kPiece = 512;
  bool locate(int row, size_t& piece, int& start) const;
  std::vector<std::vector<QvrHit*>> pieces_;
  int size_ = 0;
  mutable size_t hintPiece_ = 0;
  mutable int hintStart_ = 0;
};

// One column record: the words below, in this order, are also the saved form
// (all but the last).
struct GuiDocListColumn {
  enum Word {
    kField, kX, kWidth, kHeaderRoom, kCellRoom, kHeaderWidth, kSampleWidth, kHeaderOffset, kCellOffset,
    kDefaultWidth, kDefaultHeaderOffset, kDefaultCellOffset, kRightAligned, kVisible, kWordCount
  };
  static constexpr int kSavedWords = 13;
  static constexpr int kNoteField = -1;
  static constexpr int kStorageField = -2;
  std::array<int, kWordCount> w{};
  int& operator[](Word k) { return w[k]; }
  int operator[](Word k) const { return w[k]; }
};

// The columns a folder window keeps for its list.
struct GuiDocListLayout {
  bool initialised = false;
  std::vector<GuiDocListColumn> columns;  // note, storage, data columns (no filler)
  // Right to left, the leftmost column on screen takes up what the columns
  // leave of the client width: the pixels added and the field of that column
  // (never saved, taken back before any column changes).
  int widened = 0;
  int widenedField = 0;
};

class CDocList : public wxWindow {
 public:
  enum Operation { kSet = 0, kClear = 1, kToggle = 2, kAssign = 3 };
  static constexpr int32_t kWholeRow = -1;
  static constexpr int kFirstDataColumn = 2;
  static constexpr int kSelectTimerMs = 1000;
  static constexpr int kAutoScrollMs = 50;
  // Process-wide: a click on a row selects that row alone (no extending with
  // Ctrl or Shift, no dragged selection). The viewer control opens one
  // document at a time and sets it.
  static bool& OneRowClicks();
  // Process-wide: shows a context menu at a point of the list and answers the
  // command chosen (wxID_NONE for none); empty, the toolkit's popup. Tests set it.
  static std::function<int(wxMenu&, const wxPoint&)>& PopupTracker();

  CDocList();
  ~CDocList() override;
  bool ProcessEvent(wxEvent& event) override;

  // The list over rect of the folder window (its parent).
  bool Create(CFolderDlg* parent, const wxRect& rect);

  // Font, geometry and columns; without an argument the list font of the
  // client's settings.
  void LoadColumns();
  void LoadColumns(const wxFont& font);

  // The first count hits of the folder's list may be shown (read from the
  // list: only while no worker writes it). 0 starts over (a search cleared
  // the list); the answer is then ResetRows'.
  bool HitsHandedOver(int count);
  // A search handed over one new hit at row (no repaint: OnHitsAdded follows).
  void HitHandedOver(QvrHit* hit, int row);
  void OnHitsAdded(QvrHit* first, int firstRow);
  // While held the list shows and gives no rows: a search that replaces the
  // hits frees the old ones before it clears the list. Releasing without a
  // clear in between shows them again.
  void HoldRows(bool hold);
  bool RowsHeld() const { return held_; }
  // True when the folder window must re-create the list.
  bool ResetRows();
  // Whether rows or the vertical bar show: a list that shows neither looks
  // the same after ResetRows.
  bool ShowsRowsOrBar() const;

  int GetRowCount() const { return handed_; }
  QvrHit* GetHitAt(int row);
  QvrHit* GetRowHit(int row) { return GetHitAt(row); }
  int RowOfHit(const QvrHit* hit);

  int GetSelectedCount() const { return selected_; }
  std::vector<int> GetSelectedRows(int max = -1);
  void SelectRow(int row, bool select);
  void SelectHit(QvrHit* hit, bool select);
  int SetRowSelection(int row, int operation, int32_t mask);
  int SetRowSelectionWithKeys(int row, int operation, int column);
  int IsRowSelected(int row);
  // The selection word of a row, or 0.
  int32_t SelectionWord(int row);
  // The bit of a column in the selection word (mode and column count decide).
  int32_t ColumnMask(int column) const;

  void SetCaretRow(int row);
  int GetCaretRow() const { return caret_; }
  int SetTopRow(int row);
  int GetTopRow() const { return top_; }
  void RepaintRow(int row);
  QvrHit* GetTopHit() const { return topHit_; }
  void SetTopHit(QvrHit* hit) {
    topHit_ = hit;
    if (top_ < handed_ && hit != nullptr) rows_.set(top_, hit);
  }
  // Repaints of rows asked for since the list was made (tests and benchmarks
  // read it to count the repaints of a burst).
  long RowRepaints() const { return rowRepaints_; }
  // After a row's hit was replaced (an audit update): the row shows the new
  // hit, which leaves the selection.
  void RowUpdated(int row, QvrHit* hit);

  std::string GetCellText(int row, int field);
  std::string GetHeaderText(bool tabs);
  std::string GetRowTextAt(int row, bool tabs);
  std::string GetRowText(QvrHit* hit, bool tabs);
  // The same into a buffer of size bytes, always terminated.
  void GetRowText(QvrHit* hit, char* buffer, int size, bool tabs);
  int GetRowTextLength() const;

  // State read by the folder window and the tests.
  int Mode() const { return mode_; }
  int RowHeight() const { return rowHeight_; }
  int HeaderHeight() const { return headerHeight_; }
  int RowsPerPage() const { return rowsPerPage_; }
  int HScrollPos() const { return hpos_; }
  bool AddMode() const { return addMode_; }
  const std::vector<GuiDocListColumn>& Columns() const { return columns(); }
  bool LayoutChanged() const { return orderChanged_ || widthsChanged_; }
  // The folder is closing: its window goes later, after the folder and the
  // window's column records are gone, so the layout is saved now and the
  // list reads neither again.
  void FolderClosing();
  // The column under a point of the client area, or -1.
  int ColumnAt(int x) const;
  // The x of a column's left edge in the client area.
  int ColumnLeft(int column) const;
  // Resizes a column as the mouse does (width in pixels).
  void ResizeColumn(int column, int width);
  // Moves column from before column to (after it when after).
  void MoveColumn(int from, int to, bool after);
  // The context menu for a click at row and column (header: in the header),
  // greyed and checked as it shows; null when the library lacks it.
  std::unique_ptr<wxMenu> BuildContextMenu(int row, int column, bool header);
  // A command chosen from it for that row and column.
  void ContextCommand(int id, int row, int column);
  // The context menu from the keys (the Menu key, Shift+F10): for the caret
  // row, at its first data column, shown beside it.
  void ContextMenuFromKeys();
  bool DraggingValues() const { return dragColumn_ >= 0; }
  // A drag selection held outside the rows scrolls the list every 50 ms.
  bool AutoScrolling() const { return scrollTimer_.IsRunning(); }
  // True while the mouse is near a column border in the header (the sizing cursor shows).
  bool OverBorder() const { return overBorder_; }
  // The distinct texts of a column's field in rows first to last, in row order.
  std::vector<std::string> ColumnValues(int column, int first, int last);

  // A text that fits room pixels in dc: "..." when even that does not fit,
  // else cut with "..." at its end (left-aligned) or at its front (right-aligned).
  static wxString FitText(wxDC& dc, const wxString& text, int room, bool rightAligned);
  // The width of a cell's text in dc; ASCII text in a fixed-pitch font is
  // counted, not measured (the list paints thousands of cells a second).
  int CellTextWidth(wxDC& dc, const wxString& text);
  // Draws what the list shows into dc (the paint handler and off-screen
  // renders); with an area, only the rows and header that cross it.
  void Draw(wxDC& dc, const wxRect* area = nullptr);

 private:
  std::vector<GuiDocListColumn>& columns();
  const std::vector<GuiDocListColumn>& columns() const;
  QvrHandle* session() const;
  // The hit after the one of row, when it was handed over; else null.
  QvrHit* nextHanded(QvrHit* hit, int row) const;
  void buildDefaultColumns(wxDC& dc);
  bool readSavedLayout();
  void saveLayout();
  std::string layoutKey() const;
  void recomputeX();
  void recalcLayout();
  GuiDocListLayout& layout();
  void unwiden();
  void fillClientWidth(int clientWidth);
  void updateScrollBars();
  int displayWidth(int field) const;
  int rowAt(int y) const;
  bool rowVisible(int row) const;
  void ensureVisible(int row);
  void clearAll();
  void applyWord(QvrHit* hit, int operation, int32_t mask);
  void beginRangeSelection(int anchor, int operation, int32_t mask);
  void extendRangeSelection(int extent, int32_t mask);
  void endRangeSelection();
  int32_t rangeMask(int columnA, int columnB) const;
  void moveCaret(int row, bool shift);
  void letterSearch(wxChar character);
  void drawHeader(wxDC& dc);
  void drawRow(wxDC& dc, int row, QvrHit* hit, int y);
  int borderAt(int x) const;

  void onPaint(wxPaintEvent& event);
  void onSize(wxSizeEvent& event);
  void onKeyDown(wxKeyEvent& event);
  void onKeyUp(wxKeyEvent& event);
  // Characters were handled as keys; Alt and a letter is the window's
  // (its buttons' and the menus' access keys).
  void onChar(wxKeyEvent& event) {
    if (event.AltDown()) event.Skip();
  }
  void onLeftDown(wxMouseEvent& event);
  void onLeftUp(wxMouseEvent& event);
  void onMotion(wxMouseEvent& event);
  void onLeftDClick(wxMouseEvent& event);
  void onFocus(wxFocusEvent& event);
  void onScroll(wxScrollWinEvent& event);
  void onTimer(wxTimerEvent& event);
  void autoScroll();
  void trimHeight();
  void onCaptureLost(wxMouseCaptureLostEvent& event);
  void onRightUp(wxMouseEvent& event);
  void onContextMenu(wxContextMenuEvent& event);
  int trackPopup(wxMenu& menu, const wxPoint& at);

  CFolderDlg* window_ = nullptr;
  QvrFolder* folder_ = nullptr;
  GuiDocListLayout ownLayout_;  // when no folder window keeps one
  wxFont font_;
  // The advance of every printable ASCII character when the font has one
  // width for all of them; 0 when not, -1 until the paint checked it.
  int asciiAdvance_ = -1;
  // Widths of texts measured in the list font, for the rows painted again
  // and again while a search fills the list (cleared with the font, and when
  // it grows large).
  std::unordered_map<std::wstring, int> textWidths_;
  // The cells' texts shaped once for the paints that draw them again and
  // again (a search filling the list repaints its rows at every batch);
  // ready while a paint that can use them runs.
  ostrell::ui::TextLayouts cellTexts_{2048};
  bool cellTextsReady_ = false;
  // The row area a repaint was asked for and not yet painted: a burst of new
  // rows inside it asks for none.
  wxRect pendingRows_;
  // The scroll bars as last set (position, page, range; horizontal, vertical).
  std::array<int, 6> bars_{};
  bool barsSet_ = false;
  int mode_ = 1;
  int rowHeight_ = 13, headerHeight_ = 13, ellipsisWidth_ = 0, padding_ = 0;
  int totalWidth_ = 0, hpos_ = 0, hmax_ = 0;
  int top_ = 0, maxTop_ = 0, rowsPerPage_ = 0;
  int handed_ = 0;  // rows shown: rows_.size(), 0 while held
  GuiRowIndex rows_;
  bool held_ = false;
  long rowRepaints_ = 0;
  QvrHit* topHit_ = nullptr;
  int caret_ = 0;
  int selected_ = 0;
  bool focusShown_ = false;
  bool addMode_ = false;
  bool mouseDown_ = false;
  // Range selection by drag or Shift.
  bool ranging_ = false;
  int anchor_ = 0, extent_ = 0, anchorColumn_ = 0, rangeOp_ = kSet;
  int32_t rangeMask_ = kWholeRow;
  std::vector<int32_t> savedWords_;
  bool reversePaint_ = false;
  // Column interaction.
  int resizing_ = -1, resizeOffset_ = 0, sizingX_ = -1;
  int pressedColumn_ = -1;
  int movingColumn_ = -1;
  int timerColumn_ = -1;
  bool cellTimer_ = false;
  // Value drag: the column and the rows whose values go to the criteria.
  int dragColumn_ = -1, dragFirst_ = 0, dragLast_ = 0;
  wxPoint lastMouse_;
  bool orderChanged_ = false, widthsChanged_ = false;
  bool rightToLeft_ = false;
  wxTimer timer_;
  wxTimer scrollTimer_;
  bool overBorder_ = false;
  bool trimming_ = false;
  std::string savedFontText_;
};
