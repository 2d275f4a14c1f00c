// The page thumbnail bar: its sizes and steps, the cells painted by the
// document's engine off-screen with the view's state borrowed and given back,
// scrolling, the arrow buttons, and the pane docked and floating.
#include <wx/aui/framemanager.h>
#include <wx/image.h>

#include "tav/gui/frame/commands.h"

#include "tav/gui/frame/mainframe.h"
#include "tav/gui/frame/thumbnail_bar.h"
#include "tests/tav/gui/segmented_doc_fixture.h"

namespace {

namespace t = ostrell::test;
using segmented_fixture::SegmentedDocFixture;

// The rows of the table share a pattern: the button is the scroll bar width less 4, and the
// smallest height is four buttons. A scroll bar of 17 gives a button of 13 and a height of 52. The
// smallest width stays near 0.77 of the height, 40 for 52, and the largest cell is ten times the
// smallest both ways.
TEST(ThumbnailSizes, FromTheScrollBarWidth) {
  struct Case {
    int scrollBar, button, hmin, wmin;
  };
  const Case cases[] = {{16, 12, 48, 37}, {20, 16, 64, 49}, {17, 13, 52, 40}, {14, 10, 40, 31}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scrollBar);
    GuiThumbnailSizes s = GuiComputeThumbnailSizes(c.scrollBar);
    EXPECT_EQ(s.button, c.button);
    EXPECT_EQ(s.minHeight, c.hmin);
    EXPECT_EQ(s.minWidth, c.wmin);
    EXPECT_EQ(s.maxWidth, 10 * c.wmin);
    EXPECT_EQ(s.maxHeight, 10 * c.hmin);
  }
}

TEST(ThumbnailSizes, SavedCellSizes) {
  const GuiThumbnailSizes s = GuiComputeThumbnailSizes(16);  // 37 x 48 smallest
  struct Case {
    int w, h;
    wxSize cell;
  };
  // A size too small in one direction drops the whole saved pair: 36 x 100 falls back to twice the
  // smallest cell, 74 x 96, although 100 alone would do. The smallest size itself, 37 x 48, is
  // kept. Too large a size is cut instead of dropped, so 9999 x 9999 becomes 370 x 480.
  const Case cases[] = {
      {-1, -1, {74, 96}}, {36, 100, {74, 96}}, {100, 47, {74, 96}},
      {37, 48, {37, 48}}, {200, 300, {200, 300}}, {9999, 9999, {370, 480}},
  };
  for (const Case& c : cases) EXPECT_EQ(GuiThumbnailCellSize(c.w, c.h, s), c.cell) << c.w << " x " << c.h;
  // Rows 1..3 and columns 1..100 as the frame reads them.
  struct Option {
    const char* text;
    int rows, columns;
  };
  // The last two numbers of the text are rows and columns. Both are pulled into range and not
  // refused: 0,0 reads as 1 and 1, 7,250 as 3 and 100, and 2,-4 as 2 and 1.
  const Option options[] = {{"1,0,1,0,0,1,0,0,0", 1, 1}, {"1,0,1,0,0,1,0,7,250", 3, 100}, {"1,0,1,0,0,1,0,2,-4", 2, 1}};
  for (const Option& o : options) {
    GuiThumbnailState st = GuiParseThumbnailState(o.text);
    EXPECT_EQ(st.rows(), o.rows) << o.text;
    EXPECT_EQ(st.cells(), o.columns) << o.text;
  }
}

TEST(ThumbnailSizes, HoldingTheWidenArrow) {
  const GuiThumbnailSizes s = GuiComputeThumbnailSizes(16);
  wxSize cell = GuiThumbnailCellSize(-1, -1, s);
  // The press itself moves the edge by one pixel, 74 to 75, so that a short click can set an exact
  // size. The larger step of 5 comes with the repeats below.
  cell = GuiThumbnailStep(cell, gui_ids::kArrowWider, GuiArrowCode::Pressed, s);
  EXPECT_EQ(cell, wxSize(75, 96));
  int ticks = 0;
  // The loop ends when a repeat gives back the same cell, which is how a step at the limit
  // answers. Without that limit the loop would not stop here, since each further step would differ
  // from the one before.
  for (wxSize next; (next = GuiThumbnailStep(cell, gui_ids::kArrowWider, GuiArrowCode::Repeat, s)) != cell; ++ticks) {
    EXPECT_EQ(next.x - cell.x, std::min(5, s.maxWidth - cell.x));
    cell = next;
  }
  EXPECT_EQ(cell.x, 370);
  EXPECT_EQ(ticks, 59);  // (370 - 75) / 5
  struct Case {
    int arrow;
    wxSize from, to;
  };
  // One pixel inside a limit the step is still taken, 38 to 37. On the limit the cell comes back
  // unchanged, at 37 for narrower and at 480 for taller. The direction that the arrow does not
  // name keeps its value.
  const Case cases[] = {{gui_ids::kArrowNarrower, {38, 48}, {37, 48}},
                        {gui_ids::kArrowNarrower, {37, 48}, {37, 48}},
                        {gui_ids::kArrowShorter, {37, 50}, {37, 49}},
                        {gui_ids::kArrowTaller, {37, 480}, {37, 480}}};
  for (const Case& c : cases) EXPECT_EQ(GuiThumbnailStep(c.from, c.arrow, GuiArrowCode::Pressed, s), c.to) << c.arrow;
  struct First {
    int32_t wanted, pages;
    int columns, rows;
    int32_t first;
  };
  // The first page is held between 1 and the last place that still fills the cells. With 50 pages
  // in 4 x 2 cells that place is 50 - 8 + 1 = 43, so a wish for 100 gives 43. When 3 pages fit
  // into 4 cells the first page is 1 whatever was wished for.
  const First firsts[] = {{5, 3, 4, 1, 1}, {0, 50, 4, 2, 1}, {100, 50, 4, 2, 43}, {10, 50, 4, 2, 10}};
  for (const First& f : firsts) EXPECT_EQ(GuiThumbnailFirstPage(f.wanted, f.pages, f.columns, f.rows), f.first);
}

// Fixture for the tests that need a live bar in a real frame. It installs the bar by the same hook
// the frame uses and leaves the documents to the tests, which set rows and columns in the option
// values before they rebuild the bar.
class ThumbnailBarTest : public SegmentedDocFixture {
 protected:
  void SetUp() override {
    SegmentedDocFixture::SetUp();
    // A failed ASSERT in the base SetUp returns from that function alone, so the failure has to be
    // asked for here before frame_ is used.
    if (HasFatalFailure()) return;
    // As the frame's creation hook makes it.
    GuiInstallThumbnailBar();
    ASSERT_NE(GuiFrameHooks().createThumbnailBar(frame_), nullptr);
    bar_ = GuiThumbnailBar();
    ASSERT_NE(bar_, nullptr);
    // Rebuild requests from the views are routed to the real bar code, so that opening a document
    // or changing its layout reaches the bar under test.
    GuiViewHooksTable().rebuildThumbnails = [](CQvrView& v) { GuiThumbnailRebuild(v); };
    // Value 0 is the option that the Show Thumbnails command turns on and off. It starts at 1 so
    // that a rebuild may show the bar.
    bar_->Options().values[0] = 1;
  }
  // Black marks in the top row of a cell picture (the test engine's page number).
  static int marks(const wxBitmap& bitmap) {
    wxImage image = bitmap.ConvertToImage();
    // One pixel row through the middle of the marks is enough to count them, since they stand side
    // by side at the same height.
    const int y = t::kTestMarkTop + t::kTestMarkSize / 2;
    int count = 0;
    bool inMark = false;
    for (int x = 0; x < image.GetWidth(); ++x) {
      const bool black = image.GetRed(x, y) < 60 && image.GetGreen(x, y) < 60 && image.GetBlue(x, y) < 60;
      // A mark is counted on the change from light to dark, so one that is several pixels wide
      // still counts once. The limit of 60 in the three colours lets slightly grey pixels pass as
      // black.
      if (black && !inMark) ++count;
      inMark = black;
    }
    return count;
  }
  // Set from GuiThumbnailBar() in SetUp; the fixture does not delete it.
  CThumbnailBar* bar_ = nullptr;
};

TEST_F(ThumbnailBarTest, CellsArePaintedByTheEngineAndTheViewGetsItsStateBack) {
  CQvrView* view = openDocument(kViewerAfp, segmentFiles(2, 4, 3), 4, 3);
  ASSERT_NE(view, nullptr);
  // Values 7 and 8 are rows and columns, so this is one row of five cells. The fifth cell then
  // falls on page 5, whose segment is not open.
  bar_->Options().values[7] = 1;
  bar_->Options().values[8] = 5;
  GuiThumbnailRebuild(*view);
  settle();
  ASSERT_TRUE(bar_->IsShown());
  EXPECT_EQ(bar_->CellSize(), wxSize(2 * bar_->Sizes().minWidth, 2 * bar_->Sizes().minHeight));
  view->GoToPage(3, false);
  view->SetScrollPositions(0, 40);
  t::TestEngineDocument* d = t::TestEngine_Document(view->DocView());
  // The engine's document gets the same vertical place as the view, so that both start from a
  // scrolled state. A place of 0 could not show whether painting a cell had lost it.
  d->vertical = 40;
  const int zoom = view->Doc()->view.zoom;
  const char fidelity = view->Doc()->view.textFidelity;
  const wxSize client(view->ClientWidth(), view->ClientHeight());
  const int vert = view->VertScrollPos();

  struct Case {
    int column;
    int32_t page;
    int marks;  // -1: an empty raised cell (segment not open)
  };
  const Case cases[] = {{0, 1, 1}, {2, 3, 3}, {3, 4, 4}, {4, 5, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    CThumbnailCell* cell = bar_->Cell(0, c.column);
    ASSERT_NE(cell, nullptr);
    EXPECT_TRUE(cell->IsShown());
    EXPECT_EQ(cell->Page(), c.page);
    // The count is taken just before Render, so the difference is the work of this one cell: one
    // paint for a page that is open, none for the empty cell.
    const int paints = t::TestEngine_Calls(DocEngineSlot::Paint);
    wxBitmap picture = cell->Render();
    if (c.marks < 0) {
      EXPECT_EQ(t::TestEngine_Calls(DocEngineSlot::Paint), paints);
      wxImage image = picture.ConvertToImage();
      const wxColour face = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE);
      // Half way down the empty cell the picture has the button face colour. Comparing the red
      // part is enough to tell that background from another one.
      EXPECT_EQ(image.GetRed(10, picture.GetHeight() / 2), face.Red());
    } else {
      EXPECT_EQ(t::TestEngine_Calls(DocEngineSlot::Paint), paints + 1);
      EXPECT_EQ(marks(picture), c.marks);
    }
    // Everything borrowed is back.
    EXPECT_EQ(view->GetCurrentPage(), 3);
    EXPECT_EQ(view->Doc()->view.zoom, zoom);
    EXPECT_EQ(view->Doc()->view.textFidelity, fidelity);
    EXPECT_EQ(wxSize(view->ClientWidth(), view->ClientHeight()), client);
    EXPECT_EQ(view->VertScrollPos(), vert);
    // The engine keeps a width of its own, which painting a cell changes to the cell's. It is
    // checked beside the view's size, because giving back the view's numbers alone would leave the
    // engine laid out for a thumbnail.
    EXPECT_EQ(d->width, client.x);
    EXPECT_FALSE(GuiGlobals().noRepaint);
  }
  // A click on a cell moves the view there.
  bar_->CellClicked(2);
  EXPECT_EQ(view->GetCurrentPage(), 2);
}

TEST_F(ThumbnailBarTest, ScrollingAndFewerPagesThanCells) {
  CQvrView* view = openDocument(kViewerAfp, segmentFiles(1, 3, 3), 3, 3);
  ASSERT_NE(view, nullptr);
  bar_->Options().values[7] = 2;
  bar_->Options().values[8] = 4;
  GuiThumbnailRebuild(*view);
  // 3 pages in 8 cells: the rest are hidden and the bar cannot scroll.
  int shown = 0;
  // The loops reach past the 2 x 4 grid on purpose. Places without a cell give null and add
  // nothing, while a cell left shown outside the grid would raise the count above 3.
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 6; ++c) shown += bar_->Cell(r, c) != nullptr && bar_->Cell(r, c)->IsShown();
  EXPECT_EQ(shown, 3);
  bar_->OnScrollCode(GuiScrollCode::LineDown, 0);
  EXPECT_EQ(bar_->FirstPage(), 1);

  // The three-page document is closed and its events are run before the next one opens, so that
  // the bar is rebuilt for the 50 pages alone.
  GuiDestroyDocWindow(view->DocView());
  settle();
  view = openDocument(kViewerAfp, segmentFiles(1, 50, 50), 50, 50);
  ASSERT_NE(view, nullptr);
  GuiThumbnailRebuild(*view);
  struct Step {
    int code, position;
    int32_t first;
  };
  // The steps build on each other: 1 goes to 2 by a line, then to 6 by a page, which is one row of
  // 4 columns. The bottom is 43 and a further line stays there. A tracked position counts from 0,
  // so 9 means page 10.
  const Step steps[] = {{GuiScrollCode::LineDown, 0, 2},  {GuiScrollCode::PageDown, 0, 6},
                        {GuiScrollCode::Bottom, 0, 43},  {GuiScrollCode::LineDown, 0, 43},
                        {GuiScrollCode::ThumbTrack, 9, 10}, {GuiScrollCode::Top, 0, 1}};
  for (const Step& s : steps) {
    bar_->OnScrollCode(s.code, s.position);
    EXPECT_EQ(bar_->FirstPage(), s.first) << s.code;
  }
  // After Top the first page is 1 again. Row 1, column 3 is the last of the 8 cells, and 1 + 1 * 4
  // + 3 gives page 8.
  EXPECT_EQ(bar_->Cell(1, 3)->Page(), 8);
  // Keeping the current page in sight puts it in the middle.
  bar_->Options().values[4] = 1;
  // With 8 cells, half of them go before the current page: the bar shows 26 to 33 and page 30 is
  // the first cell of the second row. The page change reaches the bar through the status update,
  // which is why that call follows.
  view->GoToPage(30, false);
  GuiUpdatePageStatus();
  EXPECT_EQ(bar_->FirstPage(), 30 - 4);
}

TEST_F(ThumbnailBarTest, TheFrameCommandsAndTheFolderWindowShowAndHideTheBar) {
  CQvrView* view = openDocument(kViewerAfp, segmentFiles(1, 6, 6), 6, 6);
  ASSERT_NE(view, nullptr);
  bar_->Options().values[5] = 1;
  bar_->Options().values[6] = 0;
  bar_->Options().values[7] = 1;
  bar_->Options().values[8] = 2;
  GuiUpdateMenusAndBars();
  settle();
  ASSERT_TRUE(bar_->IsShown());
  // The command goes through the frame's event handler as a menu choice would, and not straight to
  // the bar. Settling afterwards lets the pane layout finish before the bar's state is read.
  auto command = [this](int id) {
    wxCommandEvent event(wxEVT_MENU, id);
    GuiMainFrame()->GetEventHandler()->ProcessEvent(event);
    settle();
  };
  // Show Thumbnails, off and on.
  command(33740);
  EXPECT_EQ(bar_->Options().values[0], 0);
  EXPECT_FALSE(bar_->IsShown());
  command(33740);
  EXPECT_TRUE(bar_->IsShown());
  // The scroll bar option: 6 pages in 2 cells scroll over 5 places, then none.
  EXPECT_EQ(bar_->GetScrollRange(wxHORIZONTAL), 5);
  // The range of 5 came from 6 - 2 + 1 first pages that two cells can start with. This command
  // clears value 5, and the bar then has nowhere to scroll.
  command(33746);
  EXPECT_EQ(bar_->Options().values[5], 0);
  EXPECT_LT(bar_->GetScrollRange(wxHORIZONTAL), 2);  // the toolkit keeps 1 for none
  // The folder window takes the client area without the bar; the document
  // brings it back.
  GuiShowActiveFolderWindow();
  settle();
  EXPECT_FALSE(bar_->IsShown());
  GuiUpdateMenusAndBars();
  settle();
  EXPECT_TRUE(bar_->IsShown());
  // Hiding for the folder window leaves the option alone. That is what lets the bar come back by
  // itself, unlike after the Show Thumbnails command, which sets the option to 0.
  EXPECT_EQ(bar_->Options().values[0], 1);
}

TEST_F(ThumbnailBarTest, HoldingTheWidenArrowGrowsTheCellsUpToTheLargest) {
  CQvrView* view = openDocument(kViewerAfp, segmentFiles(1, 6, 6), 6, 6);
  ASSERT_NE(view, nullptr);
  GuiThumbnailRebuild(*view);
  const GuiThumbnailSizes s = bar_->Sizes();
  const int start = bar_->CellSize().x;
  CThumbnailArrow* wider = bar_->Arrow(gui_ids::kArrowWider);
  ASSERT_NE(wider, nullptr);
  EXPECT_TRUE(wider->CanAct());
  // A press starts the resizing state that lasts until Released. The calls here stand in for the
  // button and its timer, so the test does not have to wait for real repeats.
  bar_->ArrowNotify(gui_ids::kArrowWider, GuiArrowCode::Pressed);
  EXPECT_EQ(bar_->CellSize().x, start + 1);
  EXPECT_TRUE(bar_->Resizing());
  while (bar_->CellSize().x < s.maxWidth) {
    const int before = bar_->CellSize().x;
    bar_->ArrowNotify(gui_ids::kArrowWider, GuiArrowCode::Repeat);
    EXPECT_EQ(bar_->CellSize().x, std::min(before + 5, s.maxWidth));
  }
  // While held only the first shown cell draws its picture.
  const int paints = t::TestEngine_Calls(DocEngineSlot::Paint);
  // The second cell is rendered while the arrow is still held. The paint count has to stay the
  // same, which keeps a fast resize from running the engine once for each cell on each step.
  bar_->Cell(0, 1)->Render();
  EXPECT_EQ(t::TestEngine_Calls(DocEngineSlot::Paint), paints);
  // Letting go ends the resizing state and stores the width in value 12. At the largest width the
  // arrow has nothing left to do, so CanAct is false from here on.
  bar_->ArrowNotify(gui_ids::kArrowWider, GuiArrowCode::Released);
  EXPECT_FALSE(bar_->Resizing());
  EXPECT_FALSE(wider->CanAct());
  EXPECT_EQ(bar_->Options().values[12], s.maxWidth);
  // The timer of a held button repeats every 50 ms.
  bar_->ArrowNotify(gui_ids::kArrowNarrower, GuiArrowCode::Pressed);
  EXPECT_EQ(bar_->CellSize().x, s.maxWidth - 1);
}

TEST_F(ThumbnailBarTest, DockedAndFloating) {
  CQvrView* view = openDocument(kViewerAfp, segmentFiles(1, 12, 12), 12, 12);
  ASSERT_NE(view, nullptr);
  bar_->Options().values[8] = 6;
  GuiThumbnailRebuild(*view);
  settle();
  EXPECT_FALSE(bar_->PaneFloating());
  // The tabs make room for the docked bar.
  wxWindow* tabs = GuiMainFrame()->GetClientWindow();
  // The heights of the tabs and the bar must fit into the frame together. The next check also
  // rules out an overlap that the sum of heights would not show.
  EXPECT_LE(tabs->GetSize().y + bar_->GetSize().y, GuiMainFrame()->GetClientSize().y);
  EXPECT_FALSE(tabs->GetRect().Intersects(bar_->GetRect()));
  // The folder window makes way for the document, as after View.
  GuiUpdateMenusAndBars();
  settle();
  t::pictureForDeveloper(GuiMainFrame(), "thumbnails-docked.png");
  // The place is written before FloatPane, which reads it when it makes the floating window. The
  // parent's screen position below proves that it was used.
  bar_->Options().floatLeft() = 300;
  bar_->Options().floatTop() = 300;
  bar_->FloatPane(true);
  settle();
  EXPECT_TRUE(bar_->PaneFloating());
  // Value 9 holds where the pane stands, and 4 is its floating state. After docking again it has
  // to be something else.
  EXPECT_EQ(bar_->Options().values[9], 4);
  EXPECT_EQ(bar_->GetParent()->GetScreenPosition(), wxPoint(300, 300));
  // The floating window is a top-level window of its own: it is mapped and
  // painted before its picture is taken.
  bar_->GetParent()->Raise();
  bar_->GetParent()->Layout();
  for (int i = 0; i < 5; ++i) {
    bar_->GetParent()->Refresh();
    bar_->GetParent()->Update();
    settle();
    wxMilliSleep(50);
  }
  EXPECT_TRUE(bar_->IsShownOnScreen());
  EXPECT_GT(bar_->GetSize().x, bar_->CellSize().x);
  t::pictureForDeveloper(bar_->GetParent(), "thumbnails-floating.png");
  bar_->FloatPane(false);
  EXPECT_FALSE(bar_->PaneFloating());
  EXPECT_NE(bar_->Options().values[9], 4);
  // The view's page shows as the current cell.
  view->GoToPage(4, false);
  // Moving the view does not by itself tell the bar, so the status update is called first. With
  // six columns starting at page 1, page 4 is the fourth cell of the first row.
  GuiUpdatePageStatus();
  EXPECT_EQ(bar_->CellOfPage(4), bar_->Cell(0, 3));
}

}  // namespace
