// The column list: selection rules, notifications, letter search, scroll
// bars, right-to-left rows and painting, over a list of plain texts.
#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/scrolbar.h>
#include <wx/settings.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tav/gui/widgets/column_list.h"
#include "tests/support/gui/gui_test.h"
#include "tests/support/temp_dir.h"

namespace {

// Rows kept in a vector; an item is its index plus 1.
class TextList : public CColumnList {
 public:
  // Takes the rows by value and moves them in, so a caller can pass a braced list or the result of
  // numbered() directly.
  explicit TextList(std::vector<std::string> rows) : rows_(std::move(rows)) {}

 protected:
  // Item 0 means "no row" and must not be asked for its text: at() throws for it, as it does for
  // an item past the end.
  std::string ItemText(Item item) const override { return rows_.at(item - 1); }
  Item FirstItem() const override { return rows_.empty() ? 0 : 1; }
  // The size is also the last item because items count from 1; for an empty list it is 0, in
  // agreement with FirstItem().
  Item LastItem() const override { return rows_.size(); }
  // Ends the walk with 0: with three rows the items go 1, 2, 3, 0, and PrevItem() mirrors this
  // downwards.
  Item NextItem(Item item) const override { return item < rows_.size() ? item + 1 : 0; }
  Item PrevItem(Item item) const override { return item > 1 ? item - 1 : 0; }

 private:
  std::vector<std::string> rows_;
};

// Each text ends in its own row index, so row 7 reads "Row 7" with the default prefix.
std::vector<std::string> numbered(int n, const std::string& prefix = "Row ") {
  std::vector<std::string> rows;
  for (int i = 0; i < n; ++i) rows.push_back(prefix + std::to_string(i));
  return rows;
}

class ColumnListTest : public ostrell::test::GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    parent()->SetSize(600, 500);
    // The list's notifications are caught at its parent, and GetInt() carries the selected row, or
    // -1 for none.
    parent()->Bind(EVT_COLUMNLIST_SELCHANGE, [this](wxCommandEvent& e) {
      ++selChanges;
      lastNotified = e.GetInt();
    });
    parent()->Bind(EVT_COLUMNLIST_DBLCLK, [this](wxCommandEvent&) { ++doubleClicks; });
  }

  // A list whose window holds exactly `rows` rows, 200 pixels wide inside.
  TextList* make(std::vector<std::string> rows, int visibleRows = 10, bool rtl = false) {
    auto* list = new TextList(std::move(rows));
    EXPECT_TRUE(list->Create(wxRect(10, 10, 202, 100), parent(), 900, 0, 0, 0, rtl));
    list->SetFont(wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT), 1, 0, true);
    // Set after the font so that GetRowHeight() answers for the font in use; with a row height of
    // 16, ten rows give a client height of 160.
    list->SetClientSize(200, visibleRows * list->GetRowHeight());
    // Lets the events pending from the resize run before a test reads the visible rows or the
    // scroll bars.
    ostrell::test::processPending();
    return list;
  }

  // The list area as drawn by the control.
  wxImage paint(CColumnList* list) {
    wxRect area = list->ListRect();
    wxBitmap bitmap(area.width, area.height);
    {
      // The inner block ends the DC's life, and so releases the bitmap, before it is converted to
      // an image.
      wxMemoryDC dc(bitmap);
      // Black marks whatever PaintList() leaves untouched, so a test that finds the window colour
      // knows the list painted there, provided that colour is not itself black.
      dc.SetBackground(*wxBLACK_BRUSH);
      dc.Clear();
      list->PaintList(dc, wxRect(0, 0, area.width, area.height));
    }
    return bitmap.ConvertToImage();
  }

  static wxColour pixel(const wxImage& image, int x, int y) {
    return {image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y)};
  }

  int selChanges = 0;
  // Starts at -2, which is neither a row nor the -1 of an empty selection, so a notice that never
  // came can be told from one reporting -1.
  int lastNotified = -2;
  int doubleClicks = 0;
};

// Hands the key straight to the window's handlers, so the window needs neither to be shown nor to
// have the keyboard focus.
void pressKey(wxWindow* window, int key, bool ctrl = false) {
  wxKeyEvent event(wxEVT_KEY_DOWN);
  event.m_keyCode = key;
  event.m_controlDown = ctrl;
  event.SetEventObject(window);
  window->ProcessWindowEvent(event);
}

// The event carries the bar's current thumb position. For a thumb event the caller must therefore
// set the position first; for the line and page types the event type alone names the move.
void scroll(wxScrollBar* bar, wxEventType type) {
  wxScrollEvent event(type, bar->GetId(), bar->GetThumbPosition(),
                      bar->IsVertical() ? wxVERTICAL : wxHORIZONTAL);
  event.SetEventObject(bar);
  bar->ProcessWindowEvent(event);
}

// With no rows, an index is turned into -1, yet the three calls still give three notices although
// the selection stays the same. The keys at the end must cope with having no item to walk to.
TEST_F(ColumnListTest, EmptyListKeepsNoSelectionButNotifies) {
  TextList* list = make({});
  EXPECT_EQ(list->GetItemCount(), 0);
  for (int index : {0, 5, 99}) {
    list->SetCurSel(index);
    EXPECT_EQ(list->GetCurSel(), -1) << index;
  }
  EXPECT_EQ(selChanges, 3);
  EXPECT_EQ(lastNotified, -1);
  EXPECT_EQ(list->GetItemAt(0), 0u);
  pressKey(list, 'A');
  pressKey(list, WXK_DOWN);
  EXPECT_EQ(list->GetCurSel(), -1);
}

TEST_F(ColumnListTest, SelectionClampsScrollsAndNotifiesOnChange) {
  TextList* list = make(numbered(40));
  ASSERT_EQ(list->GetVisibleRows(), 10);
  EXPECT_TRUE(list->IsVScrollShown());
  // The cases build on each other, so their order matters. With 10 of 40 rows visible the largest
  // top is 30: index 99 becomes 39 with top 39 - 9 = 30, and index 36, below the view 25 to 34,
  // moves the top to 36 - 9 = 27.
  struct Case {
    int index, selected, top, notices;
  } cases[] = {
      {3, 3, 0, 1},     // visible: no scroll
      {3, 3, 0, 0},     // the same row: no notice
      {99, 39, 30, 1},  // past the end: the last row, at the bottom
      {25, 25, 25, 1},  // above the top: becomes the top
      {36, 36, 27, 1},  // below the view: becomes the last visible row
      {-1, -1, 27, 1},  // none
  };
  for (const Case& c : cases) {
    int before = selChanges;
    list->SetCurSel(c.index);
    EXPECT_EQ(list->GetCurSel(), c.selected) << c.index;
    EXPECT_EQ(list->GetTopIndex(), c.top) << c.index;
    EXPECT_EQ(selChanges - before, c.notices) << c.index;
  }
  // Clearing the selection leaves a focus row behind, here row 0, from which the keys go on.
  EXPECT_EQ(list->GetFocusRow(), 0);
  // Items are found by walking from the first, top or last row alike.
  for (int i = 0; i < 40; ++i) EXPECT_EQ(list->GetItemAt(i), static_cast<CColumnList::Item>(i + 1)) << i;
  EXPECT_EQ(list->GetItemAt(40), 0u);
  EXPECT_EQ(list->GetItemAt(-1), 0u);
}

TEST_F(ColumnListTest, KeysMoveFocusAndSelection) {
  TextList* list = make(numbered(40));
  // Page Down first goes to the last visible row, 9; pressed again there it moves on by 9 to row
  // 18, which brings the top to 9. Page Up likewise goes to the top row 9 first and then on to 0.
  struct Step {
    int key;
    int selected, top;
  } steps[] = {
      {WXK_HOME, 0, 0},   {WXK_DOWN, 1, 0},      {WXK_UP, 0, 0},      {WXK_UP, 0, 0},
      {WXK_END, 39, 30},  {WXK_HOME, 0, 0},      {WXK_PAGEDOWN, 9, 0}, {WXK_PAGEDOWN, 18, 9},
      {WXK_PAGEUP, 9, 9}, {WXK_PAGEUP, 0, 0},
  };
  for (const Step& s : steps) {
    pressKey(list, s.key);
    EXPECT_EQ(list->GetCurSel(), s.selected) << s.key;
    EXPECT_EQ(list->GetTopIndex(), s.top) << s.key;
  }
  // Space selects the focus row again after the selection was cleared.
  list->SetCurSel(-1);
  pressKey(list, WXK_SPACE);
  EXPECT_EQ(list->GetCurSel(), 0);
  list->SetCurSel(-1);
  // Ctrl with the backslash does the same as Space: it selects the focus row, which is still 0.
  pressKey(list, '\\', true);
  EXPECT_EQ(list->GetCurSel(), 0);
}

TEST_F(ColumnListTest, LetterSearchWrapsAndLeavesSelectionWhenNothingMatches) {
  TextList* list = make({"alpha", "Bravo", "beta", "Charlie", "7 days", ""});
  list->SetCurSel(0);
  // Each search starts after the row the previous step left, ignoring case: B finds "Bravo", then
  // "beta", then wraps to "Bravo". From row 4, A passes the empty last row, which matches nothing,
  // and wraps to row 0.
  struct Step {
    int key, selected;
  } steps[] = {
      {'B', 1}, {'B', 2}, {'B', 1},  // next after the focus, wrapping
      {'Z', 1}, {'8', 1},            // nothing begins with it
      {'7', 4}, {'A', 0}, {'A', 0},  // the focus row itself last
  };
  for (const Step& s : steps) {
    pressKey(list, s.key);
    EXPECT_EQ(list->GetCurSel(), s.selected) << static_cast<char>(s.key);
  }
}

TEST_F(ColumnListTest, FewRowsShowNoBarAndPaintTheRestWindowColoured) {
  TextList* list = make({"one", "two", "three"});
  ASSERT_EQ(list->GetVisibleRows(), 10);
  EXPECT_FALSE(list->IsVScrollShown());
  EXPECT_FALSE(list->IsHScrollShown());
  EXPECT_FALSE(list->VScrollBar()->IsShown());
  list->SetCurSel(1);
  wxImage image = paint(list);
  int h = list->GetRowHeight();
  wxColour window = wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW);
  wxColour highlight = wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHT);
  EXPECT_EQ(pixel(image, 150, h + h / 2), highlight);  // the selected row, right of its text
  EXPECT_EQ(pixel(image, 150, h / 2), window);
  // The samples begin at 3 * h, the first pixel line below the three rows, and end at the last
  // line of the area.
  for (int y : {3 * h, 3 * h + 1, 6 * h, image.GetHeight() - 1}) EXPECT_EQ(pixel(image, 5, y), window) << y;
}

TEST_F(ColumnListTest, RightToLeftAlignsRowsRightAndBarLeft) {
  for (bool many : {false, true}) {
    TextList* list = make(many ? numbered(30, "Item ") : std::vector<std::string>{"short", "a longer row"}, 10, true);
    wxRect area = list->ListRect();
    int width = list->GetTextExtent("short").x;
    if (!many) {
      // Right alignment puts the start at the area's width less the text's: a 40 pixel text in a
      // 200 pixel area starts at 160.
      EXPECT_EQ(list->TextStartX("short"), area.width - width);
      // Drawn pixels: nothing on the left half, text near the right edge.
      wxImage image = paint(list);
      wxColour window = wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW);
      bool leftInk = false, rightInk = false;
      // Only the first row's height is scanned, so the longer second row cannot count as ink on
      // the left.
      for (int y = 0; y < list->GetRowHeight(); ++y) {
        for (int x = 0; x < area.width / 2; ++x) leftInk |= pixel(image, x, y) != window;
        for (int x = area.width - width; x < area.width; ++x) rightInk |= pixel(image, x, y) != window;
      }
      EXPECT_FALSE(leftInk);
      EXPECT_TRUE(rightInk);
    } else {
      ASSERT_TRUE(list->IsVScrollShown());
      EXPECT_EQ(list->VScrollBar()->GetPosition().x, 0);
      // The bar stands at x 0, so the list area has to begin to the right of it.
      EXPECT_GT(area.x, 0);
    }
    // Both rounds create their list at the same place in the same parent, so the first one goes
    // before the second is made.
    list->Destroy();
  }
  TextList* ltr = make({"short"});
  EXPECT_EQ(ltr->TextStartX("short"), 0);
}

TEST_F(ColumnListTest, LongRowScrollsTenPixelsALine) {
  TextList* list = make({"short", std::string(120, 'W')});
  ASSERT_TRUE(list->IsHScrollShown());
  EXPECT_TRUE(list->HScrollBar()->IsShown());
  int range = list->GetHScrollRange();
  // Leaves room for the steps to 10 and 20 without reaching the end of the range, where they would
  // be cut short.
  ASSERT_GT(range, 40);
  // A line is 10 pixels, and the position stops at 0 and at the range: a line up at 0 and a line
  // down at the end change nothing.
  struct Step {
    wxEventType type;
    int pos;
  } steps[] = {
      {wxEVT_SCROLL_LINEDOWN, 10}, {wxEVT_SCROLL_LINEDOWN, 20}, {wxEVT_SCROLL_LINEUP, 10},
      {wxEVT_SCROLL_TOP, 0},       {wxEVT_SCROLL_LINEUP, 0},    {wxEVT_SCROLL_BOTTOM, range},
      {wxEVT_SCROLL_LINEDOWN, range},
  };
  for (const Step& s : steps) {
    scroll(list->HScrollBar(), s.type);
    EXPECT_EQ(list->GetHScrollPos(), s.pos);
  }
  pressKey(list, WXK_LEFT);
  EXPECT_EQ(list->GetHScrollPos(), range - 10);
  // The text's start moves left by the scroll position, so it becomes negative once the list is
  // scrolled.
  EXPECT_EQ(list->TextStartX("short"), -(range - 10));
  pressKey(list, WXK_RIGHT);
  EXPECT_EQ(list->GetHScrollPos(), range);
}

TEST_F(ColumnListTest, VerticalBarScrollsByLinesPagesAndThumb) {
  TextList* list = make(numbered(40));
  // A page on the bar is 5 rows, half of the 10 visible, unlike the 9 of the Page Down key: top 1
  // goes to 6 and back to 1. The last top is 40 - 10 = 30.
  struct Step {
    wxEventType type;
    int top;
  } steps[] = {
      {wxEVT_SCROLL_LINEDOWN, 1}, {wxEVT_SCROLL_PAGEDOWN, 6}, {wxEVT_SCROLL_PAGEUP, 1},
      {wxEVT_SCROLL_BOTTOM, 30},  {wxEVT_SCROLL_LINEDOWN, 30}, {wxEVT_SCROLL_TOP, 0},
  };
  for (const Step& s : steps) {
    scroll(list->VScrollBar(), s.type);
    EXPECT_EQ(list->GetTopIndex(), s.top);
  }
  // The thumb position is not a row number: 50 leads to top row 15, half of the largest top 30,
  // and the thumb stays at 50 afterwards.
  list->VScrollBar()->SetThumbPosition(50);
  scroll(list->VScrollBar(), wxEVT_SCROLL_THUMBRELEASE);
  EXPECT_EQ(list->GetTopIndex(), 15);
  EXPECT_EQ(list->VScrollBar()->GetThumbPosition(), 50);
}

TEST_F(ColumnListTest, TabColumnsStartAtTheirStops) {
  TextList* list = make({"a\tb\tc"});
  int stops[] = {60, 120};
  list->SetTabStops(2, stops);
  EXPECT_EQ(list->TextStartX("a\tb"), 0);
  wxImage image = paint(list);
  wxColour window = wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW);
  // Ink is any pixel of the first row that differs from the window colour; this works because no
  // row is selected, so no highlight is painted.
  auto inkIn = [&](int from, int to) {
    for (int y = 0; y < list->GetRowHeight(); ++y) {
      for (int x = from; x < to; ++x) {
        if (pixel(image, x, y) != window) return true;
      }
    }
    return false;
  };
  EXPECT_TRUE(inkIn(0, 20));
  // The gap between the first letter and the stop at 60 must be blank, which shows that "b" starts
  // at its stop and not right after "a".
  EXPECT_FALSE(inkIn(25, 60));
  EXPECT_TRUE(inkIn(60, 80));
  EXPECT_TRUE(inkIn(120, 140));
}

TEST_F(ColumnListTest, MouseSelectsAndDoubleClickNotifies) {
  TextList* list = make(numbered(5));
  int h = list->GetRowHeight();
  wxMouseEvent down(wxEVT_LEFT_DOWN);
  down.m_x = 20;
  // One pixel into the third row: with a row height of 16, y is 33 and falls in row 2.
  down.m_y = 2 * h + 1;
  list->ProcessWindowEvent(down);
  EXPECT_EQ(list->GetCurSel(), 2);
  wxMouseEvent dclick(wxEVT_LEFT_DCLICK);
  dclick.m_x = 20;
  dclick.m_y = 2 * h + 1;
  list->ProcessWindowEvent(dclick);
  EXPECT_EQ(doubleClicks, 1);
  dclick.m_y = 8 * h;  // below the last row
  list->ProcessWindowEvent(dclick);
  EXPECT_EQ(doubleClicks, 1);
}

TEST_F(ColumnListTest, Screenshot) {
  TextList* list = make({"Invoices 2026\tA", "Letters\tB", "Statements\tC", "Contracts\tD"}, 8);
  int stops[] = {130};
  list->SetTabStops(1, stops);
  TextList* rtl = make(numbered(20, "Folder "), 8, true);
  // The first list spans x 10 to 212, so at 240 the second stands beside it without overlap.
  rtl->Move(240, 10);
  list->SetCurSel(1);
  rtl->SetCurSel(4);
  parent()->Show();
  list->SetFocus();
  // Gives the shown window about 300 milliseconds of event handling to be laid out and painted
  // before the picture is taken.
  for (int i = 0; i < 30; ++i) {
    wxTheApp->Yield(true);
    wxMilliSleep(10);
  }
  std::filesystem::path file = ostrell::test::binDir().parent_path() / "screenshots" / "column_list.png";
  std::filesystem::create_directories(file.parent_path());
  // The file size is checked only if a snapshot could be taken; otherwise the test passes without
  // a picture.
  if (ostrell::test::snapshotWindow(parent(), file)) {
    EXPECT_GT(std::filesystem::file_size(file), 0u);
  }
  parent()->Hide();
}

}  // namespace
