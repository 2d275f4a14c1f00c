// The page thumbnail bar: a dockable pane of the main frame that shows small
// pictures of the active document's pages in a grid of cells, each with its
// page number. A click on a cell moves the view to that page; four arrow
// buttons make the cells narrower, wider, shorter or taller; the bar's scroll
// bars page through the document. Each picture is drawn by the document's own
// engine on an off-screen surface: the cell borrows the active view's engine
// state for a moment and puts everything back without repainting the view.
//
// The bar's options are the main frame's GuiThumbnailState (SHOWTHUMBNAILS);
// the frame reads and writes them. The bar is docked through the frame's own
// pane manager, which it makes when it is created.
#pragma once

#include <wx/timer.h>
#include <wx/window.h>

#include <cstdint>
#include <vector>

class CMainFrame;
class CQvrView;
class wxAuiManager;
class wxAuiManagerEvent;
struct GuiThumbnailState;

namespace gui_ids {
inline constexpr int kThumbnailBar = 148;
inline constexpr int kArrowNarrower = 480;
inline constexpr int kArrowWider = 481;
inline constexpr int kArrowShorter = 482;
inline constexpr int kArrowTaller = 483;
}  // namespace gui_ids

// Notification codes of the arrow buttons.
namespace GuiArrowCode {
inline constexpr int Pressed = -98;
inline constexpr int Repeat = -97;
inline constexpr int Released = -96;
}  // namespace GuiArrowCode

// The sizes every cell is held to, from the system's scroll-bar width.
struct GuiThumbnailSizes {
  int button = 0;     // b: scroll-bar width - 4
  int minHeight = 0;  // 4 * b
  int minWidth = 0;   // round(0.7727 * hmin), the proportion 8.5 by 11
  int maxWidth = 0;   // 10 * wmin
  int maxHeight = 0;  // 10 * hmin
};
GuiThumbnailSizes GuiComputeThumbnailSizes(int scrollBarWidth);

// The cell size from the saved one: below the smallest, twice the smallest;
// else the saved size held to the largest.
wxSize GuiThumbnailCellSize(int savedWidth, int savedHeight, const GuiThumbnailSizes& sizes);

// The cell size after an arrow's step (1 pixel on the press, 5 on each
// repeat), held within the smallest and largest sizes.
wxSize GuiThumbnailStep(wxSize cell, int arrow, int code, const GuiThumbnailSizes& sizes);

// The first shown page held within 1 and the largest first page.
int32_t GuiThumbnailFirstPage(int32_t wanted, int32_t pageCount, int columns, int rows);

class CThumbnailBar;

// One cell: a plain child window with its page number.
class CThumbnailCell : public wxWindow {
 public:
  CThumbnailCell(CThumbnailBar* bar, int id);
  int32_t Page() const { return page_; }
  void SetPage(int32_t page) { page_ = page; }
  // Paints the cell as the screen shows it into a bitmap of its size.
  wxBitmap Render();
  // How many times the engine drew a picture into this cell.
  int PicturesDrawn() const { return pictures_; }

 private:
  void draw(wxDC& dc);
  void onPaint(wxPaintEvent& event);
  void onLeftDown(wxMouseEvent& event);
  void onTimer(wxTimerEvent& event);
  CThumbnailBar* bar_;
  int32_t page_ = 0;
  int pictures_ = 0;
  wxTimer retry_;
};

// One arrow button.
class CThumbnailArrow : public wxWindow {
 public:
  CThumbnailArrow(CThumbnailBar* bar, int id, int size);
  bool Pressed() const { return pressed_; }
  bool CanAct() const;

 private:
  void onPaint(wxPaintEvent& event);
  void onLeftDown(wxMouseEvent& event);
  void onLeftUp(wxMouseEvent& event);
  void onMove(wxMouseEvent& event);
  void onTimer(wxTimerEvent& event);
  CThumbnailBar* bar_;
  bool pressed_ = false;
  bool inside_ = false;
  wxTimer repeat_;
};

class CThumbnailBar : public wxWindow {
 public:
  explicit CThumbnailBar(wxWindow* frame);
  ~CThumbnailBar() override;

  // Makes the arrows, the cells and the pane of the frame's pane manager.
  bool Create();

  const GuiThumbnailSizes& Sizes() const { return sizes_; }
  wxSize CellSize() const { return cell_; }
  int Rows() const;
  int Columns() const;
  bool Vertical() const;
  int32_t FirstPage() const { return firstPage_; }
  bool Resizing() const { return resizing_; }
  GuiThumbnailState& Options();
  CThumbnailArrow* Arrow(int id) const;
  // The cell at row r, column c of the grid, or null.
  CThumbnailCell* Cell(int row, int column) const;
  // The shown cell of a page, or null.
  CThumbnailCell* CellOfPage(int32_t page) const;
  wxAuiManager* Manager() const { return manager_; }

  // The arrows' notifications (-98 pressed, -97 repeat, -96 released).
  void ArrowNotify(int id, int code);
  // A cell was clicked: the view goes to its page.
  void CellClicked(int32_t page);
  // Scrolls to a first page (held within the document).
  void ScrollTo(int32_t firstPage);
  // Scroll codes of the toolkit: line, page, top, bottom, thumb.
  void OnScrollCode(int code, int position);
  // Lays the cells out and refreshes them for the active view.
  void RefreshCells();
  void RepaintPage(int32_t page);
  void RepaintPages(int32_t first, int32_t last);
  void CurrentPageChanged(int32_t from, int32_t to);
  // Shows or hides the pane; docks or floats it.
  void ShowPane(bool show);
  void FloatPane(bool floating);
  bool PaneFloating() const;

 private:
  void layout();
  void makeFont();
  void onPaint(wxPaintEvent& event);
  void onSize(wxSizeEvent& event);
  void onScroll(wxScrollWinEvent& event);
  void onPaneClose(wxAuiManagerEvent& event);

  wxAuiManager* manager_ = nullptr;
  bool ownsManager_ = false;
  GuiThumbnailSizes sizes_;
  wxSize cell_;
  int cellsPerRow_ = 0;
  int margin_ = 0;
  int32_t firstPage_ = 1;
  bool resizing_ = false;
  std::vector<CThumbnailCell*> cells_;  // 3 rows of cellsPerRow_
  std::vector<CThumbnailArrow*> arrows_;
  wxFont font_;
  friend class CThumbnailCell;
};

// The bar of the main frame, or null.
CThumbnailBar* GuiThumbnailBar();

// Entry points of the view and the page status (each does nothing without a
// shown bar).
void GuiThumbnailRebuild(CQvrView& view);
void GuiThumbnailRepaintPages(int32_t first, int32_t last);
void GuiThumbnailCurrentPageChanged(int32_t from, int32_t to);

// Fills the frame's createThumbnailBar hook.
void GuiInstallThumbnailBar();
