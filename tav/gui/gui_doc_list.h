// The hit list of a folder window: an owner-drawn window with one row per hit
// and one column per display field, after a note column and a storage column.
//
// The list stores no rows. It shows the first hits of the folder's hit list,
// as many as were handed over to it (HitsHandedOver): a search appends hits
// on its worker thread, so the list never follows a link past the last hit
// it was given. A row's hit is found by walking from the nearest of the
// first, the last and the top-row hit.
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
#include <memory>
#include <cstdint>
#include <string>
#include <vector>

#include "tav/cs/api/qvrcs.h"
#include "tav/cs/api/qvrcs_folder.h"

class CFolderDlg;
class wxDC;

inline constexpr int kGuiDocListId = 207;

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
};

class CDocList : public wxWindow {
 public:
  enum Operation { kSet = 0, kClear = 1, kToggle = 2, kAssign = 3 };
  static constexpr int32_t kWholeRow = -1;
  static constexpr int kFirstDataColumn = 2;
  static constexpr int kSelectTimerMs = 1000;

  CDocList();
  ~CDocList() override;

  // The list over rect of the folder window (its parent).
  bool Create(CFolderDlg* parent, const wxRect& rect);

  // Font, geometry and columns; without an argument the list font of the
  // client's settings.
  void LoadColumns();
  void LoadColumns(const wxFont& font);

  // The search hands over hits: the first count hits of the folder's list
  // are complete and may be shown. 0 starts over (the search cleared the
  // list); the answer is then ResetRows'.
  bool HitsHandedOver(int count);
  void OnHitsAdded(QvrHit* first, int firstRow);
  // True when the folder window must re-create the list.
  bool ResetRows();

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
  void SetTopHit(QvrHit* hit) { topHit_ = hit; }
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
  bool DraggingValues() const { return dragColumn_ >= 0; }
  // The distinct texts of a column's field in rows first to last, in row order.
  std::vector<std::string> ColumnValues(int column, int first, int last);

  // A text that fits room pixels in dc: "..." when even that does not fit,
  // else cut with "..." at its end (left-aligned) or at its front (right-aligned).
  static wxString FitText(wxDC& dc, const wxString& text, int room, bool rightAligned);
  // Draws what the list shows into dc (the paint handler and off-screen renders).
  void Draw(wxDC& dc);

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
  void onChar(wxKeyEvent& event) { (void)event; }
  void onLeftDown(wxMouseEvent& event);
  void onLeftUp(wxMouseEvent& event);
  void onMotion(wxMouseEvent& event);
  void onLeftDClick(wxMouseEvent& event);
  void onFocus(wxFocusEvent& event);
  void onScroll(wxScrollWinEvent& event);
  void onTimer(wxTimerEvent& event);
  void onCaptureLost(wxMouseCaptureLostEvent& event);
  void onRightUp(wxMouseEvent& event);

  CFolderDlg* window_ = nullptr;
  QvrFolder* folder_ = nullptr;
  GuiDocListLayout ownLayout_;  // when no folder window keeps one
  wxFont font_;
  int mode_ = 1;
  int rowHeight_ = 13, headerHeight_ = 13, ellipsisWidth_ = 0, padding_ = 0;
  int totalWidth_ = 0, hpos_ = 0, hmax_ = 0;
  int top_ = 0, maxTop_ = 0, rowsPerPage_ = 0;
  int handed_ = 0;
  QvrHit* firstHit_ = nullptr;
  QvrHit* lastHit_ = nullptr;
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
  std::string savedFontText_;
};
