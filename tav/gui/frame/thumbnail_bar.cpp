// The page thumbnail bar, its cells and its arrow buttons.
#include "tav/gui/frame/thumbnail_bar.h"

#include <wx/aui/aui.h>
#include <wx/dcbuffer.h>
#include <wx/dcclient.h>
#include <wx/dcgraph.h>
#include <wx/dcmemory.h>
#include <wx/display.h>
#include <wx/settings.h>

#include <algorithm>
#include <cmath>

#include "platform/gdi/window_context.h"
#include "tav/cs/api/qvrcs_doc.h"
#include "tav/gui/env/app_state.h"
#include "tav/gui/frame/commands.h"
#include "tav/gui/view/doc_find.h"
#include "tav/gui/view/doc_retrieve.h"
#include "tav/gui/view/doc_view.h"
#include "tav/gui/view/view_host.h"
#include "tav/gui/frame/frame_commands.h"
#include "tav/gui/env/globals.h"
#include "tav/gui/frame/mainframe.h"
#include "tav/gui/notes/page_notes.h"

namespace ids = gui_ids;

namespace {

// Create() stores the bar here as its last step and the destructor clears it, so the entry points
// below must expect null before and after the bar's life.
CThumbnailBar*& theBar() {
  static CThumbnailBar* bar = nullptr;
  return bar;
}

wxColour faceColour() { return wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE); }

// A missing metric comes back negative, so it takes the 16 as well. Every other size of the bar is
// derived from this width.
int systemScrollBarWidth() {
  int w = wxSystemSettings::GetMetric(wxSYS_HSCROLL_Y);
  // Overlay scroll bars of some themes report nothing useful.
  return w > 8 ? w : 16;
}

// A raised or sunken 3D edge.
void edge(wxDC& dc, const wxRect& r, bool sunken) {
  // A drawn line leaves out its end point, while GetRight() and GetBottom() are the last pixels
  // inside the rectangle. That is why the bottom line runs to GetRight() + 1: it fills the corner
  // that the right line stops short of.
  const wxColour light = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNHIGHLIGHT);
  const wxColour shadow = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNSHADOW);
  dc.SetPen(wxPen(sunken ? shadow : light));
  dc.DrawLine(r.x, r.y, r.GetRight(), r.y);
  dc.DrawLine(r.x, r.y, r.x, r.GetBottom());
  dc.SetPen(wxPen(sunken ? light : *wxBLACK));
  dc.DrawLine(r.x, r.GetBottom(), r.GetRight() + 1, r.GetBottom());
  dc.DrawLine(r.GetRight(), r.y, r.GetRight(), r.GetBottom());
  // Only the raised look has a second, inner line on the bottom and right, which gives the black
  // outer line a softer shadow.
  if (!sunken) {
    dc.SetPen(wxPen(shadow));
    dc.DrawLine(r.x + 1, r.GetBottom() - 1, r.GetRight(), r.GetBottom() - 1);
    dc.DrawLine(r.GetRight() - 1, r.y + 1, r.GetRight() - 1, r.GetBottom() - 1);
  }
}

}  // namespace

// ---- Sizes

GuiThumbnailSizes GuiComputeThumbnailSizes(int scrollBarWidth) {
  // With a scroll bar of 16 the button is 12, the smallest cell 37 x 48 and the largest 370 x 480.
  // The minimum height is four buttons, so the stack of four arrows fits beside even the smallest
  // cell.
  GuiThumbnailSizes s;
  s.button = std::max(scrollBarWidth - 4, 1);
  s.minHeight = 4 * s.button;
  s.minWidth = static_cast<int>(std::lround(s.minHeight * 0.7727));
  s.maxWidth = 10 * s.minWidth;
  s.maxHeight = 10 * s.minHeight;
  return s;
}

// One dimension below its minimum discards both saved values and gives twice the minimum, which is
// also how the default of -1, -1 gets a size. With the minimum at 37 x 48, a saved 200 x 30
// becomes 74 x 96, while 500 x 100 is merely cut to 370 x 100.
wxSize GuiThumbnailCellSize(int savedWidth, int savedHeight, const GuiThumbnailSizes& sizes) {
  if (savedWidth < sizes.minWidth || savedHeight < sizes.minHeight) return {2 * sizes.minWidth, 2 * sizes.minHeight};
  return {std::min(savedWidth, sizes.maxWidth), std::min(savedHeight, sizes.maxHeight)};
}

// The first press moves one pixel for fine control and each repeat moves five. Any other code, or
// a cell already at its limit, returns the size unchanged, and ArrowNotify() takes that as nothing
// to do.
wxSize GuiThumbnailStep(wxSize cell, int arrow, int code, const GuiThumbnailSizes& sizes) {
  const int step = code == GuiArrowCode::Pressed ? 1 : code == GuiArrowCode::Repeat ? 5 : 0;
  switch (arrow) {
    case ids::kArrowNarrower: cell.x = std::max(cell.x - step, sizes.minWidth); break;
    case ids::kArrowWider: cell.x = std::min(cell.x + step, sizes.maxWidth); break;
    case ids::kArrowShorter: cell.y = std::max(cell.y - step, sizes.minHeight); break;
    case ids::kArrowTaller: cell.y = std::min(cell.y + step, sizes.maxHeight); break;
    default: break;
  }
  return cell;
}

// Keeps the last cell filled where possible: 10 pages in 4 columns and 1 row give 7 as the largest
// first page, showing 7 to 10. With fewer pages than cells the answer is 1. The sum is done in 64
// bits, and wanted may be as large as INT32_MAX, which simply means the end.
int32_t GuiThumbnailFirstPage(int32_t wanted, int32_t pageCount, int columns, int rows) {
  const int64_t largest = int64_t{pageCount} - int64_t{columns} * rows + 1;
  if (largest < 2) return 1;
  return static_cast<int32_t>(std::clamp<int64_t>(wanted, 1, largest));
}

// ---- Cells

CThumbnailCell::CThumbnailCell(CThumbnailBar* bar, int id)
    : wxWindow(bar, wxID_ANY, wxDefaultPosition, wxSize(1, 1), wxBORDER_SIMPLE), bar_(bar), retry_(this) {
  (void)id;
  // The buffered paint DC used in onPaint() requires this style, and it stops the system from
  // erasing the background first, which would flicker.
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  Bind(wxEVT_PAINT, &CThumbnailCell::onPaint, this);
  Bind(wxEVT_LEFT_DOWN, &CThumbnailCell::onLeftDown, this);
  Bind(wxEVT_TIMER, &CThumbnailCell::onTimer, this);
}

void CThumbnailCell::onPaint(wxPaintEvent&) {
  wxAutoBufferedPaintDC dc(this);
  draw(dc);
}

// Runs the same drawing as a paint event, so it is subject to the same early exits: while another
// drawing is under way the bitmap holds only the face colour and the retry timer is started.
wxBitmap CThumbnailCell::Render() {
  const wxSize size = GetClientSize();
  wxBitmap bitmap(std::max(size.x, 1), std::max(size.y, 1), 24);
  {
    // The inner block ends the memory DC before the return, so the bitmap is no longer selected
    // into it when the caller gets it.
    wxMemoryDC memory(bitmap);
    draw(memory);
  }
  return bitmap;
}

// Borrows the active view to draw another page: it saves the view's state, moves the view to this
// page at the cell's size, paints into a bitmap and puts everything back. Pages that get no
// picture are drawn as a blank raised sheet, and both forms get the page number on top.
void CThumbnailCell::draw(wxDC& dc) {
  const wxSize size = GetClientSize();
  const wxRect all(0, 0, size.x, size.y);
  dc.SetBackground(wxBrush(faceColour()));
  dc.Clear();
  CQvrView* view = GuiActiveView();
  if (view == nullptr || !view->IsDocOpen() || page_ < 1) return;
  // During a resize only the first cell shows its page, since a picture per cell at every step
  // would be slow. ArrowNotify() redraws the others on release.
  if (bar_->Resizing() && page_ != bar_->FirstPage()) return;
  // Must be read before the view is moved to this cell's page below, or every cell would take
  // itself for the current one.
  const bool current = view->GetCurrentPage() == page_;
  GuiDocView* r = view->DocView();
  DocEngineTable* engine = view->Engine();
  QvrOpenDoc* doc = view->Doc();
  const GuiThumbnailState& options = bar_->Options();
  // An unsegmented document counts as segment 0. A page of a segment that is neither loaded nor
  // reported by GuiHasSegmentDoc() gets the blank sheet instead of a picture.
  const int32_t segment = view->Segmented() ? GuiGetPageSegment(doc, page_) : 0;
  const bool picture = options.values[1] == 0 &&
                       (segment == view->LoadedSegment() || GuiHasSegmentDoc(r, segment));
  GuiClientGlobals& g = GuiGlobals();
  bool drawn = false;
  if (picture) {
    if (GuiViews().paintBusy || g.noRepaint) {
      // Another cell or the view is drawing: this one comes back later.
      retry_.StartOnce(100);
      return;
    }
    // Set for as long as the view is borrowed. It makes other cells wait on their timers, and
    // CurrentPageChanged() returns at once, so page changes made here neither scroll the bar nor
    // repaint it. There must be no return between here and where it is cleared, or no cell would
    // draw a picture again.
    g.noRepaint = true;
    GuiViews().noWaitCursor = true;
    // These locals and SavePosition() together hold all that is changed below. Anything further
    // that is altered for the thumbnail needs its own saved value and its own line in the restore.
    const int32_t back = view->GetCurrentPage();
    const int savedWidth = view->ClientWidth(), savedHeight = view->ClientHeight();
    const int32_t savedZoom = doc != nullptr ? doc->view.zoom : 100;
    const char fidelity = doc != nullptr ? doc->view.textFidelity : 'C';
    const unsigned selectionMode = GuiApp().prefs.selectionMode;
    engine->SavePosition(r);
    view->GoToPage(page_, true);
    if (doc != nullptr) doc->view.zoom = 100;
    GuiApp().prefs.selectionMode = 0;
    engine->SetTextFidelity(r, 'L');
    // The view takes the cell's size for the moment, and the zoom is set on the engine after it.
    // The restore below gives back the old client size in the same way.
    view->OnSizeChanged(size.x, size.y);
    engine->SetZoom(r, 100, nullptr, nullptr);
    if (doc != nullptr && doc->viewerClass == kViewerLine && GuiFindHooksTable().fitThumbnail)
      GuiFindHooksTable().fitThumbnail(r);
    {
      dc.SetBackground(*wxWHITE_BRUSH);
      dc.Clear();
      // The engines draw through the system's surface over the cell's bitmap.
      wxBitmap surface(std::max(size.x, 1), std::max(size.y, 1), 24);
      {
        wxMemoryDC memory(surface);
        memory.SetBackground(*wxWHITE_BRUSH);
        memory.Clear();
        wxGCDC gc(memory);
        if (auto context = ostrell::gdi::windowContext(gc)) {
          engine->Paint(r, context.get());
          // The view is on the cell's page at the cell's size, so its graphic
          // notes scale down onto the picture as they would onto the page.
          if (options.values[3] != 0) GuiDrawGraphics(*view, *context);
        }
      }
      // Copied only after the graphics context and the memory DC have gone out of scope, so the
      // drawing is flushed and the surface is free to be read.
      dc.DrawBitmap(surface, 0, 0);
      ++pictures_;
    }
    // Zoom, size, fidelity and selection mode go back before the page, and the saved position
    // comes last, because going to a page could otherwise move the view away from it again.
    if (doc != nullptr) doc->view.zoom = savedZoom;
    engine->SetZoom(r, savedZoom, nullptr, nullptr);
    view->OnSizeChanged(savedWidth, savedHeight);
    engine->SetTextFidelity(r, fidelity);
    GuiApp().prefs.selectionMode = selectionMode;
    view->GoToPage(back, true);
    engine->RestorePosition(r);
    GuiViews().noWaitCursor = false;
    g.noRepaint = false;
    drawn = true;
  } else {
    // The blank sheet has a two-pixel edge: light at the top and left, black outside and shadow
    // inside at the bottom and right.
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(faceColour()));
    dc.DrawRectangle(all);
    const wxColour light = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNHIGHLIGHT);
    dc.SetPen(wxPen(light));
    dc.DrawLine(0, 0, size.x, 0);
    dc.DrawLine(0, 1, size.x, 1);
    dc.DrawLine(0, 0, 0, size.y);
    dc.DrawLine(1, 0, 1, size.y);
    dc.SetPen(*wxBLACK_PEN);
    dc.DrawLine(0, size.y - 1, size.x, size.y - 1);
    dc.DrawLine(size.x - 1, 0, size.x - 1, size.y);
    dc.SetPen(wxPen(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNSHADOW)));
    dc.DrawLine(1, size.y - 2, size.x - 1, size.y - 2);
    dc.DrawLine(size.x - 2, 1, size.x - 2, size.y - 1);
  }
  // The page number, right-aligned near the top.
  const wxString number = wxString::Format("%ld", static_cast<long>(page_));
  dc.SetFont(bar_->font_);
  dc.SetBackgroundMode(wxBRUSHSTYLE_SOLID);
  // The current page is white on blue and the others blue on white, so a change of page needs both
  // the old and the new cell repainted.
  dc.SetTextForeground(current ? *wxWHITE : *wxBLUE);
  dc.SetTextBackground(current ? *wxBLUE : *wxWHITE);
  const wxSize extent = dc.GetTextExtent(number);
  // The blank sheet's number sits two pixels further in to clear its edge. In a client width of
  // 72, a number 14 wide starts at 54 on a picture and at 52 on the blank sheet shifted in,
  // counting back from the right.
  const int right = drawn ? 4 : 6, top = drawn ? 2 : 4;
  dc.DrawText(number, size.x - right - extent.x, top);
}

void CThumbnailCell::onLeftDown(wxMouseEvent&) {
  // Page 0 marks a cell without a page, as RefreshCells() leaves it for the cells it hides.
  if (page_ > 0) bar_->CellClicked(page_);
}

// The repaint goes through draw() again, which restarts the timer if the drawing is still blocked,
// so a cell keeps trying until it succeeds.
void CThumbnailCell::onTimer(wxTimerEvent&) { Refresh(false); }

// ---- Arrow buttons

CThumbnailArrow::CThumbnailArrow(CThumbnailBar* bar, int id, int size)
    : wxWindow(bar, id, wxDefaultPosition, wxSize(size, size - 1), wxBORDER_NONE), bar_(bar), repeat_(this) {
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  Bind(wxEVT_PAINT, &CThumbnailArrow::onPaint, this);
  Bind(wxEVT_LEFT_DOWN, &CThumbnailArrow::onLeftDown, this);
  Bind(wxEVT_LEFT_UP, &CThumbnailArrow::onLeftUp, this);
  Bind(wxEVT_MOTION, &CThumbnailArrow::onMove, this);
  Bind(wxEVT_TIMER, &CThumbnailArrow::onTimer, this);
}

// Uses the same limits as GuiThumbnailStep(), so a press that passes this test does change the
// cell. The paint code uses it to grey an arrow that has reached its limit.
bool CThumbnailArrow::CanAct() const {
  const wxSize c = bar_->CellSize();
  const GuiThumbnailSizes& s = bar_->Sizes();
  switch (GetId()) {
    case ids::kArrowNarrower: return c.x > s.minWidth;
    case ids::kArrowWider: return c.x < s.maxWidth;
    case ids::kArrowShorter: return c.y > s.minHeight;
    case ids::kArrowTaller: return c.y < s.maxHeight;
    default: return false;
  }
}

void CThumbnailArrow::onPaint(wxPaintEvent&) {
  wxAutoBufferedPaintDC dc(this);
  const wxSize size = GetClientSize();
  dc.SetBackground(wxBrush(faceColour()));
  dc.Clear();
  edge(dc, wxRect(0, 0, size.x, size.y), pressed_ && inside_);
  // A small arrow of four lines in its direction.
  dc.SetPen(wxPen(CanAct() ? *wxBLACK : wxSystemSettings::GetColour(wxSYS_COLOUR_GRAYTEXT)));
  // The pressed look moves the arrow one pixel right and down, together with the sunken edge.
  const int cx = size.x / 2 + (pressed_ && inside_ ? 1 : 0), cy = size.y / 2 + (pressed_ && inside_ ? 1 : 0);
  // The four lines are 1, 3, 5 and 7 pixels long, from the tip to the base. The + 1 in each makes
  // up for the end point that a line leaves out.
  for (int i = 0; i < 4; ++i) {
    switch (GetId()) {
      case ids::kArrowNarrower: dc.DrawLine(cx - 2 + i, cy - i, cx - 2 + i, cy + i + 1); break;
      case ids::kArrowWider: dc.DrawLine(cx + 1 - i, cy - i, cx + 1 - i, cy + i + 1); break;
      case ids::kArrowShorter: dc.DrawLine(cx - i, cy - 2 + i, cx + i + 1, cy - 2 + i); break;
      default: dc.DrawLine(cx - i, cy + 1 - i, cx + i + 1, cy + 1 - i); break;
    }
  }
}

// The first step is taken at once and the timer adds the rest. The mouse is captured so that the
// release reaches this button even outside it; without the release the bar would stay in its
// resizing state.
void CThumbnailArrow::onLeftDown(wxMouseEvent&) {
  if (!CanAct()) return;
  bar_->ArrowNotify(GetId(), GuiArrowCode::Pressed);
  pressed_ = inside_ = true;
  Refresh(false);
  if (!HasCapture()) CaptureMouse();
  // Twenty repeats a second at five pixels each make the cell grow or shrink by about 100 pixels a
  // second.
  repeat_.Start(50);
}

// While the button is held, leaving it pauses the repeats and coming back resumes them. The press
// itself lasts until the button is let go.
void CThumbnailArrow::onMove(wxMouseEvent& event) {
  if (!pressed_) return;
  const bool inside = wxRect(GetClientSize()).Contains(event.GetPosition());
  if (inside == inside_) return;
  inside_ = inside;
  if (inside) repeat_.Start(50);
  else repeat_.Stop();
  Refresh(false);
}

// The release is reported even when the pointer is outside, because the bar must leave its
// resizing state and draw the cells it skipped.
void CThumbnailArrow::onLeftUp(wxMouseEvent&) {
  if (!pressed_) return;
  repeat_.Stop();
  if (HasCapture()) ReleaseMouse();
  pressed_ = inside_ = false;
  Refresh(false);
  bar_->ArrowNotify(GetId(), GuiArrowCode::Released);
}

void CThumbnailArrow::onTimer(wxTimerEvent&) { bar_->ArrowNotify(GetId(), GuiArrowCode::Repeat); }

// ---- The bar

CThumbnailBar::CThumbnailBar(wxWindow* frame)
    : wxWindow(frame, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxBORDER_SIMPLE | wxHSCROLL | wxVSCROLL) {
  // Construction only makes the window and its event bindings. Create() must follow before the bar
  // has cells, arrows or a place in the frame.
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  Bind(wxEVT_PAINT, &CThumbnailBar::onPaint, this);
  Bind(wxEVT_SIZE, &CThumbnailBar::onSize, this);
  Bind(wxEVT_SCROLLWIN_TOP, &CThumbnailBar::onScroll, this);
  Bind(wxEVT_SCROLLWIN_BOTTOM, &CThumbnailBar::onScroll, this);
  Bind(wxEVT_SCROLLWIN_LINEUP, &CThumbnailBar::onScroll, this);
  Bind(wxEVT_SCROLLWIN_LINEDOWN, &CThumbnailBar::onScroll, this);
  Bind(wxEVT_SCROLLWIN_PAGEUP, &CThumbnailBar::onScroll, this);
  Bind(wxEVT_SCROLLWIN_PAGEDOWN, &CThumbnailBar::onScroll, this);
  Bind(wxEVT_SCROLLWIN_THUMBTRACK, &CThumbnailBar::onScroll, this);
  Bind(wxEVT_SCROLLWIN_THUMBRELEASE, &CThumbnailBar::onScroll, this);
}

CThumbnailBar::~CThumbnailBar() {
  // The check keeps a bar that was never registered, or has been replaced, from clearing the
  // pointer to another one.
  if (theBar() == this) theBar() = nullptr;
  if (manager_ != nullptr) {
    // The handler and the pane are removed first, as a manager that belongs to the frame lives on
    // and would keep pointers to this window.
    manager_->Unbind(wxEVT_AUI_PANE_CLOSE, &CThumbnailBar::onPaneClose, this);
    manager_->DetachPane(this);
    // The manager this bar made leaves the frame with it.
    if (ownsManager_) {
      // UnInit() takes the manager's event handler off the frame, so it has to come before the
      // delete.
      manager_->UnInit();
      delete manager_;
    }
  }
}

// The settings live in the main frame, so what the bar changes here is what the frame holds.
// Without a main frame, one static set of defaults stands in, shared by all bars.
GuiThumbnailState& CThumbnailBar::Options() {
  static GuiThumbnailState fallback;
  CMainFrame* frame = GuiMainFrame();
  return frame != nullptr ? frame->ThumbnailState() : fallback;
}

int CThumbnailBar::Rows() const { return std::clamp(const_cast<CThumbnailBar*>(this)->Options().values[7], 1, 3); }
int CThumbnailBar::Columns() const {
  // The upper bound never exceeds the cells that exist in a row, so Cell() finds one for each
  // visible column. The inner max keeps that bound at 1 or more, as std::clamp needs a range that
  // is not reversed.
  return std::clamp(const_cast<CThumbnailBar*>(this)->Options().values[8], 1, std::min(100, std::max(cellsPerRow_, 1)));
}
bool CThumbnailBar::Vertical() const { return const_cast<CThumbnailBar*>(this)->Options().values[6] != 0; }

CThumbnailArrow* CThumbnailBar::Arrow(int id) const {
  for (CThumbnailArrow* a : arrows_)
    if (a->GetId() == id) return a;
  return nullptr;
}

// The stride is cellsPerRow_, the number of cells created per row, not the number of columns
// shown. With 52 per row, row 1 and column 2 is index 54. Outside the grid the answer is null.
CThumbnailCell* CThumbnailBar::Cell(int row, int column) const {
  if (row < 0 || row > 2 || column < 0 || column >= cellsPerRow_) return nullptr;
  return cells_[static_cast<size_t>(row * cellsPerRow_ + column)];
}

// Hidden cells are skipped, so null means that the page is not in the visible range.
CThumbnailCell* CThumbnailBar::CellOfPage(int32_t page) const {
  for (CThumbnailCell* c : cells_)
    if (c->IsShown() && c->Page() == page) return c;
  return nullptr;
}

// The order matters: the sizes come first, then the margin and the cell size derived from them,
// then the number of cells, the cells themselves and the layout. Only then is the bar docked.
bool CThumbnailBar::Create() {
  sizes_ = GuiComputeThumbnailSizes(systemScrollBarWidth());
  GuiThumbnailState& options = Options();
  for (int i = 0; i < 4; ++i) {
    // Counts up from the first id, so the four arrow ids have to be consecutive. The id decides
    // what a button does and which arrow it draws.
    auto* arrow = new CThumbnailArrow(this, ids::kArrowNarrower + i, sizes_.button);
    arrow->Move(11, 1 + i * sizes_.button);
    arrows_.push_back(arrow);
  }
  // The first 11 pixels hold the gripper, then come the arrows and one pixel of space. With a
  // button of 12 the cells start at 24.
  margin_ = 11 + sizes_.button + 1;
  cell_ = GuiThumbnailCellSize(options.values[12], options.values[13], sizes_);
  options.values[12] = cell_.x;
  options.values[13] = cell_.y;
  const int screenWidth = wxDisplay(0u).GetGeometry().width;
  // Enough cells to fill the primary screen at the smallest width, plus one for the remainder: on
  // 1920 pixels with a margin of 24 and a minimum of 37 that is 51 + 1 = 52. Later resizing
  // therefore never has to create windows.
  cellsPerRow_ = std::max((screenWidth - margin_) / sizes_.minWidth + 1, 1);
  // No saved count, the default of -1, means as many cells as fit the frame now: (1200 - 24) / 74
  // gives 15. The result is stored and from then on is a fixed setting.
  if (options.values[8] < 1) {
    const int frameWidth = GetParent() != nullptr ? GetParent()->GetClientSize().x : screenWidth;
    options.values[8] = std::clamp((frameWidth - margin_) / std::max(cell_.x, 1), 1, 100);
  }
  options.values[7] = std::clamp(options.values[7], 1, 3);
  options.values[8] = std::clamp(options.values[8], 1, 100);
  makeFont();
  // All three rows are created hidden, whatever the row setting, and RefreshCells() shows the ones
  // in use.
  for (int i = 0; i < 3 * cellsPerRow_; ++i) {
    auto* cell = new CThumbnailCell(this, i);
    cell->Hide();
    cells_.push_back(cell);
  }
  layout();

  // The frame's pane manager docks the bar beside the document tabs.
  manager_ = wxAuiManager::GetManager(GetParent());
  // A frame without a pane manager gets one from the bar, which then has to dispose of it. The tab
  // area is added as the centre pane so that it takes the space the bar leaves.
  if (manager_ == nullptr) {
    manager_ = new wxAuiManager(GetParent(), wxAUI_MGR_DEFAULT);
    ownsManager_ = true;
    if (auto* mdi = dynamic_cast<wxAuiMDIParentFrame*>(GetParent()))
      if (wxWindow* tabs = mdi->GetClientWindow()) manager_->AddPane(tabs, wxAuiPaneInfo().Name("documents").CenterPane());
  }
  const wxSize best = GetBestSize();
  wxAuiPaneInfo pane;
  pane.Name("thumbnails").Caption(" ").CloseButton(true).Floatable(true).Dockable(true).BestSize(best).MinSize(
      wxSize(margin_ + cell_.x + 8, cell_.y + 8));
  const int side = options.values[9];
  // The orientation sets the first choice and a saved side of 1 to 4 overrides it. Side 0 changes
  // nothing here, so a vertical bar with side 0 docks on the left.
  if (Vertical()) pane.Left();
  else pane.Top();
  if (side == 1) pane.Bottom();
  if (side == 2) pane.Left();
  if (side == 3) pane.Right();
  if (side == 4) pane.Float().FloatingPosition(options.values[10], options.values[11]);
  manager_->AddPane(this, pane);
  manager_->Bind(wxEVT_AUI_PANE_CLOSE, &CThumbnailBar::onPaneClose, this);
  // The pane starts hidden even if the option is on. GuiThumbnailRebuild() shows it once the
  // active view has an open document.
  manager_->GetPane(this).Hide();
  manager_->Update();
  theBar() = this;
  return true;
}

void CThumbnailBar::makeFont() {
  // The number grows with the cell: a cell height of 96 with a minimum of 48 gives 20 pixels, and
  // it never falls below 6.
  const int height = std::max(10 * cell_.y / std::max(sizes_.minHeight, 1), 6);
  font_ = wxFont(wxFontInfo(wxSize(0, height)).Family(wxFONTFAMILY_SWISS).Bold());
}

// Places every cell, hidden ones too, so showing more of them later needs no new positions. It
// only records the pane's new sizes; the caller has to run the manager's Update() for them to take
// effect.
void CThumbnailBar::layout() {
  const int rows = Rows(), columns = Columns();
  const bool vertical = Vertical();
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < cellsPerRow_; ++c) {
      CThumbnailCell* cell = Cell(r, c);
      // A vertical bar swaps the axes: rows go across and columns go down. With cells of 74 x 96
      // and a margin of 24, row 1 and column 2 is at 74, 216 when vertical and at 172, 96 when
      // horizontal.
      if (vertical) cell->SetSize(r * cell_.x, margin_ + c * cell_.y, cell_.x, cell_.y);
      else cell->SetSize(margin_ + c * cell_.x, r * cell_.y, cell_.x, cell_.y);
    }
  }
  for (size_t i = 0; i < arrows_.size(); ++i) {
    const int step = static_cast<int>(i) * sizes_.button;
    if (vertical) arrows_[i]->Move(1 + step, 11);
    else arrows_[i]->Move(11, 1 + step);
  }
  const int bar = HasScrollbar(wxHORIZONTAL) && Options().values[5] != 0 ? systemScrollBarWidth() : 0;
  const wxSize best = vertical ? wxSize(std::max(sizes_.minHeight, bar + cell_.x * rows) + 2, margin_ + cell_.y * columns + bar + 3)
                               : wxSize(cell_.x * columns + margin_ + bar + 2, cell_.y * rows + bar + 3);
  SetMinSize(best);
  SetInitialSize(best);
  if (manager_ != nullptr) {
    // GetPane() answers with an invalid pane, not null, for a window it does not manage, hence the
    // IsOk() test.
    wxAuiPaneInfo& pane = manager_->GetPane(this);
    if (pane.IsOk()) {
      pane.BestSize(best).MinSize(best);
      if (pane.IsFloating()) pane.FloatingSize(best + wxSize(8, 28));
    }
  }
  (void)rows;
}

// Assigns pages to cells from firstPage_, which it first brings into range, so callers may set any
// value there. Without an open document the page count is 0 and every cell is hidden.
void CThumbnailBar::RefreshCells() {
  CQvrView* view = GuiActiveView();
  const int rows = Rows(), columns = Columns();
  const int32_t pages = view != nullptr && view->IsDocOpen() ? view->PageCount() : 0;
  firstPage_ = GuiThumbnailFirstPage(firstPage_, pages, columns, rows);
  const int64_t largest = int64_t{pages} - int64_t{columns} * rows + 1;
  const int orient = Vertical() ? wxVERTICAL : wxHORIZONTAL;
  if (Options().values[5] != 0) {
    if (largest < 2) {
      // Range 1 to 2 at 1: the arrows have nowhere to go.
      SetScrollbar(orient, 0, 2, 2, true);
    } else {
      // Scroll positions count from 0 and pages from 1. With 10 pages in 4 visible cells the range
      // is 7 and the positions 0 to 6 stand for first pages 1 to 7; OnScrollCode() adds the 1
      // back.
      SetScrollbar(orient, firstPage_ - 1, 1, static_cast<int>(largest), true);
    }
    SetScrollbar(orient == wxVERTICAL ? wxHORIZONTAL : wxVERTICAL, 0, 0, 0, true);
  } else {
    SetScrollbar(wxHORIZONTAL, 0, 0, 0, true);
    SetScrollbar(wxVERTICAL, 0, 0, 0, true);
  }
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < cellsPerRow_; ++c) {
      CThumbnailCell* cell = Cell(r, c);
      // Pages run on by the visible columns: from first page 5 with 4 columns, row 1 and column 2
      // shows page 11.
      const int64_t page = int64_t{firstPage_} + int64_t{r} * columns + c;
      const bool shown = r < rows && c < columns && page <= pages;
      cell->SetPage(shown ? static_cast<int32_t>(page) : 0);
      cell->Show(shown);
      if (shown) cell->Refresh(false);
    }
  }
  Refresh(false);
}

void CThumbnailBar::RepaintPage(int32_t page) {
  if (CThumbnailCell* cell = CellOfPage(page)) cell->Refresh(false);
}

void CThumbnailBar::RepaintPages(int32_t first, int32_t last) {
  for (CThumbnailCell* c : cells_)
    if (c->IsShown() && c->Page() >= first && c->Page() <= last) c->Refresh(false);
}

void CThumbnailBar::CurrentPageChanged(int32_t from, int32_t to) {
  // The flag is set while a cell borrows the view, and those page changes are not the user's.
  if (GuiGlobals().noRepaint || from == to) return;
  if (CThumbnailCell* cell = CellOfPage(to)) {
    cell->Refresh(false);
  } else if (Options().values[4] != 0) {
    // Puts the new page in the middle: with 5 cells, page 20 gives first page 18 and the range 18
    // to 22. Near either end the result can be out of range, which RefreshCells() corrects.
    firstPage_ = to - static_cast<int32_t>(std::lround(Columns() * Rows() * 0.5 - 0.5));
    RefreshCells();
  }
  // The old page loses its highlight. If it has scrolled out of the bar, this does nothing.
  RepaintPage(from);
}

void CThumbnailBar::ArrowNotify(int id, int code) {
  if (code == GuiArrowCode::Released) {
    resizing_ = false;
    // Starts at 1 because cell 0 holds the first page and was drawn during the resize.
    for (size_t i = 1; i < cells_.size(); ++i) cells_[i]->Refresh(false);
    for (CThumbnailArrow* a : arrows_) a->Refresh(false);
    return;
  }
  const wxSize next = GuiThumbnailStep(cell_, id, code, sizes_);
  if (next == cell_) return;
  // Set before any cell is refreshed, so the paints that follow already skip all but the first
  // page.
  resizing_ = true;
  cell_ = next;
  Options().values[12] = cell_.x;
  Options().values[13] = cell_.y;
  const int height = std::max(11 * cell_.y / std::max(sizes_.minHeight, 1), 6);
  font_ = wxFont(wxFontInfo(wxSize(0, height)).Family(wxFONTFAMILY_SWISS).Bold());
  // layout() gives the pane its new sizes, Update() applies them to the frame, and only then are
  // pages assigned to the cells.
  layout();
  if (manager_ != nullptr) manager_->Update();
  RefreshCells();
  for (CThumbnailArrow* a : arrows_) a->Refresh(false);
}

void CThumbnailBar::CellClicked(int32_t page) {
  CQvrView* view = GuiActiveView();
  if (view == nullptr) return;
  view->GoToPage(page, true);
  view->SetVertScrollPos(0);
  view->Refresh(false);
  if (GuiViewHooksTable().repaintStatusBar) GuiViewHooksTable().repaintStatusBar();
}

void CThumbnailBar::ScrollTo(int32_t firstPage) {
  CQvrView* view = GuiActiveView();
  const int32_t pages = view != nullptr && view->IsDocOpen() ? view->PageCount() : 0;
  // The limit is applied before the comparison, so scrolling further at either end redraws
  // nothing.
  const int32_t next = GuiThumbnailFirstPage(firstPage, pages, Columns(), Rows());
  if (next == firstPage_) return;
  firstPage_ = next;
  RefreshCells();
}

void CThumbnailBar::OnScrollCode(int code, int position) {
  const int columns = Columns(), rows = Rows();
  const bool vertical = Vertical();
  // A line is one page in a horizontal bar and one whole row in a vertical one. A page step in a
  // vertical bar leaves one row in view: 3 rows of 4 columns move by 8 pages, and a single row by
  // 4.
  const int32_t line = vertical ? columns : 1;
  const int32_t page = vertical ? columns * std::max(rows - 1, 1) : columns;
  int32_t next = firstPage_;
  switch (code) {
    case GuiScrollCode::LineUp: next -= line; break;
    case GuiScrollCode::LineDown: next += line; break;
    case GuiScrollCode::PageUp: next -= page; break;
    case GuiScrollCode::PageDown: next += page; break;
    case GuiScrollCode::Top: next = 1; break;
    // ScrollTo() cuts this down to the last valid first page, so the page count is not needed
    // here.
    case GuiScrollCode::Bottom: next = INT32_MAX; break;
    case GuiScrollCode::ThumbPosition:
    case GuiScrollCode::ThumbTrack: next = position + 1; break;
    default: return;
  }
  ScrollTo(next);
}

void CThumbnailBar::onScroll(wxScrollWinEvent& event) {
  const wxEventType t = event.GetEventType();
  int code = -1;
  if (t == wxEVT_SCROLLWIN_LINEUP) code = GuiScrollCode::LineUp;
  else if (t == wxEVT_SCROLLWIN_LINEDOWN) code = GuiScrollCode::LineDown;
  else if (t == wxEVT_SCROLLWIN_PAGEUP) code = GuiScrollCode::PageUp;
  else if (t == wxEVT_SCROLLWIN_PAGEDOWN) code = GuiScrollCode::PageDown;
  else if (t == wxEVT_SCROLLWIN_TOP) code = GuiScrollCode::Top;
  else if (t == wxEVT_SCROLLWIN_BOTTOM) code = GuiScrollCode::Bottom;
  else code = GuiScrollCode::ThumbPosition;
  // Dragging and releasing the thumb both arrive as ThumbPosition, the only code here for which
  // the position is used.
  OnScrollCode(code, event.GetPosition());
}

void CThumbnailBar::onPaint(wxPaintEvent&) {
  wxAutoBufferedPaintDC dc(this);
  dc.SetBackground(wxBrush(faceColour()));
  dc.Clear();
  // A gripper of two raised ridges along the leading edge.
  const wxSize size = GetClientSize();
  const wxColour light = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNHIGHLIGHT);
  const wxColour shadow = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNSHADOW);
  // The ridges lie at 3 and 6, each a light line with a shadow line beside it, inside the 11
  // pixels kept free before the arrows.
  for (int ridge = 0; ridge < 2; ++ridge) {
    const int at = 3 + ridge * 3;
    if (Vertical()) {
      dc.SetPen(wxPen(light));
      dc.DrawLine(2, at, size.x - 3, at);
      dc.SetPen(wxPen(shadow));
      dc.DrawLine(2, at + 1, size.x - 3, at + 1);
    } else {
      dc.SetPen(wxPen(light));
      dc.DrawLine(at, 2, at, size.y - 3);
      dc.SetPen(wxPen(shadow));
      dc.DrawLine(at + 1, 2, at + 1, size.y - 3);
    }
  }
}

void CThumbnailBar::onSize(wxSizeEvent& event) {
  event.Skip();
  if (GuiActiveView() != nullptr) RefreshCells();
}

void CThumbnailBar::onPaneClose(wxAuiManagerEvent& event) {
  // The manager reports the closing of any pane, so the window is compared first. Clearing the
  // option keeps GuiThumbnailRebuild() from bringing the closed bar back.
  if (event.GetPane() != nullptr && event.GetPane()->window == this) Options().values[0] = 0;
  event.Skip();
}

// Changes only what is on the screen; the option in values[0] stays as it is. An unchanged state
// returns early and spares the frame a new layout.
void CThumbnailBar::ShowPane(bool show) {
  if (manager_ == nullptr) return;
  wxAuiPaneInfo& pane = manager_->GetPane(this);
  if (!pane.IsOk() || pane.IsShown() == show) return;
  pane.Show(show);
  manager_->Update();
}

void CThumbnailBar::FloatPane(bool floating) {
  if (manager_ == nullptr) return;
  wxAuiPaneInfo& pane = manager_->GetPane(this);
  if (!pane.IsOk()) return;
  GuiThumbnailState& options = Options();
  if (floating) {
    pane.Float().FloatingPosition(options.values[10], options.values[11]);
    options.values[9] = 4;
  } else {
    pane.Dock();
    // Only a bar that was floating needs a new side, left for vertical and top for horizontal. A
    // docked one keeps the side it had.
    if (options.values[9] == 4) options.values[9] = Vertical() ? 2 : 0;
  }
  manager_->Update();
}

bool CThumbnailBar::PaneFloating() const {
  if (manager_ == nullptr) return false;
  wxAuiPaneInfo& pane = manager_->GetPane(const_cast<CThumbnailBar*>(this));
  return pane.IsOk() && pane.IsFloating();
}

// ---- Entry points

CThumbnailBar* GuiThumbnailBar() { return theBar(); }

void GuiThumbnailRebuild(CQvrView& view) {
  CThumbnailBar* bar = theBar();
  // Calls for a view in the background are ignored, as the bar always follows the active one.
  if (bar == nullptr || GuiActiveView() != &view) return;
  const bool show = bar->Options().values[0] != 0 && view.IsDocOpen();
  bar->ShowPane(show);
  if (show) bar->RefreshCells();
}

void GuiThumbnailRepaintPages(int32_t first, int32_t last) {
  CThumbnailBar* bar = theBar();
  if (bar != nullptr && bar->IsShown()) bar->RepaintPages(first, last);
}

void GuiThumbnailCurrentPageChanged(int32_t from, int32_t to) {
  CThumbnailBar* bar = theBar();
  if (bar != nullptr && bar->IsShown()) bar->CurrentPageChanged(from, to);
}

namespace {

// The bar stands beside an open document only: asked to show, it follows
// the active view and its own option; asked to hide (the folder window
// takes the client area, or the option went off), it goes.
void showBarAsAsked(bool shown) {
  CThumbnailBar* bar = theBar();
  if (bar == nullptr) return;
  CQvrView* view = GuiActiveView();
  // A request to show without an active view ends in hiding the bar.
  if (shown && view != nullptr) {
    GuiThumbnailRebuild(*view);
  } else {
    bar->ShowPane(false);
  }
}

// The cells, their pictures and the bar's scroll bar drawn again after an
// option changed.
void refreshBar() {
  CThumbnailBar* bar = theBar();
  if (bar != nullptr && bar->IsShown() && GuiActiveView() != nullptr) bar->RefreshCells();
}

}  // namespace

// Has to run before the main frame is created, because the frame takes its bar from the
// createThumbnailBar hook.
void GuiInstallThumbnailBar() {
  GuiFrameCommandHooks& commands = GuiFrameCommandHooksTable();
  commands.showThumbnailBar = showBarAsAsked;
  commands.repaintThumbnails = refreshBar;
  commands.updateThumbnailScrollBars = refreshBar;
  GuiHooks().showThumbnailBar = showBarAsAsked;
  GuiRetrieval().showThumbnailBar = [] { showBarAsAsked(true); };
  GuiFrameHooks().createThumbnailBar = [](wxWindow* frame) -> wxWindow* {
    auto* bar = new CThumbnailBar(frame);
    if (!bar->Create()) {
      bar->Destroy();
      return nullptr;
    }
    return bar;
  };
}

// The views' thumbnails are this bar's.
[[maybe_unused]] const bool kViewHostThumbnails = [] {
  // Runs during static initialisation, apart from GuiInstallThumbnailBar(), so the table must be
  // usable that early. The three functions accept that no bar exists yet.
  GuiViewHost& host = GuiViewHostTable();
  host.rebuildThumbnails = &GuiThumbnailRebuild;
  host.repaintThumbnails = &GuiThumbnailRepaintPages;
  host.thumbnailPageChanged = &GuiThumbnailCurrentPageChanged;
  return true;
}();
