// The navigator panes' list arithmetic: the scroll-range rule, the scroll
// steps and the rows a click reaches.
#include <gtest/gtest.h>

#include "afpviewer/winvw_goto_list.h"

namespace {

// Six rows of 10 pixels a pane: the header and five rows that fit.
constexpr int kLine = 10, kHeight = 60;

// Builds a list of count rows with the top at row 1 and lets the range rule work out the bottom
// row, so the scroll and click tests start from a settled state. Ten rows give a bottom of 5.
GotoListState fitted(int count) {
  GotoListState s{1, count, 1, 1, 1};
  WinvwGotoScrollRange(s, 10, 2, 100, kHeight, kLine, 8, false, 0);
  return s;
}

TEST(GotoList, TheRangeRuleFitsTopAndBottomAndTheBars) {
  GotoListState s{1, 10, 9, 1, 1};
  // Sixty pixels hold six lines, one of them the header, so the last usable top is 10 - 5 + 1 = 6
  // and the 9 given above is pulled back to it.
  const GotoScrollBars bars = WinvwGotoScrollRange(s, 30, 2, 100, kHeight, kLine, 8, false, 20);
  EXPECT_EQ(s.top, 6) << "a top past the end comes back so the last row shows";
  EXPECT_EQ(s.bottom, 10);
  EXPECT_EQ(bars.vMin, 1);
  EXPECT_EQ(bars.vMax, 6);
  EXPECT_EQ(bars.vPos, 6);
  // The division is whole: 32 columns less 12 gives 20, so the position of 20 passed in is just
  // inside the range.
  EXPECT_EQ(bars.hMax, 30 + 2 - 100 / 8);
  EXPECT_EQ(bars.hPos, 20);
  GotoListState one{1, 1, 1, 1, 1};
  // Here 5 + 2 - 12 would be negative, and the maximum is held at 0.
  const GotoScrollBars none = WinvwGotoScrollRange(one, 5, 2, 100, kHeight, kLine, 8, true, 0);
  EXPECT_EQ(one.bottom, 1);
  EXPECT_EQ(none.vMax, 1) << "nothing to scroll";
  EXPECT_EQ(none.hMax, 0);
}

TEST(GotoList, PageDownStopsAtTheEndAndTheThumbSetsTheTopRow) {
  GotoListState s = fitted(10);
  ASSERT_EQ(s.bottom, 5);
  // The result is the number of rows the top moved, not the new top: from 1 to 6 is 5.
  EXPECT_EQ(WinvwGotoVScroll(s, kGotoPageDown, 0, kHeight, kLine), 5);
  EXPECT_EQ(s.top, 6);
  EXPECT_EQ(s.bottom, 10);
  EXPECT_EQ(WinvwGotoVScroll(s, kGotoPageDown, 0, kHeight, kLine), 0) << "a further page down does nothing";
  EXPECT_EQ(WinvwGotoVScroll(s, kGotoLineDown, 0, kHeight, kLine), 0);
  EXPECT_EQ(WinvwGotoVScroll(s, kGotoThumbTrack, 3, kHeight, kLine), -3);
  EXPECT_EQ(s.top, 3);
  // A position of 1 would have moved the top by -2. The top stays at 3, which the -2 of the next
  // step confirms.
  EXPECT_EQ(WinvwGotoVScroll(s, kGotoThumbPosition, 1, kHeight, kLine), 0) << "only tracking moves";
  EXPECT_EQ(WinvwGotoVScroll(s, kGotoTop, 0, kHeight, kLine), -2);
  EXPECT_EQ(WinvwGotoVScroll(s, kGotoLineUp, 0, kHeight, kLine), 0);
  EXPECT_EQ(WinvwGotoVScroll(s, kGotoBottom, 0, kHeight, kLine), 5);
  GotoListState shortList = fitted(3);
  EXPECT_EQ(WinvwGotoVScroll(shortList, kGotoPageDown, 0, kHeight, kLine), 0);
}

TEST(GotoList, HorizontalStepsStayInTheRange) {
  // The delta is the change to apply to pos, cut at 0 and max: a page is 8 columns, but from 15 of
  // 20 only 5 are left.
  struct Case {
    int code, thumb, pos, max, delta;
  } cases[] = {
      {kGotoPageDown, 0, 0, 20, 8}, {kGotoPageDown, 0, 15, 20, 5}, {kGotoPageUp, 0, 3, 20, -3},
      {kGotoLineDown, 0, 20, 20, 0}, {kGotoThumbPosition, 12, 4, 20, 8}, {kGotoThumbTrack, 12, 4, 20, 0},
  };
  // The thumb codes work the other way round from the vertical bar: the final position moves from
  // 4 to 12, while tracking gives 0.
  for (const Case& c : cases) EXPECT_EQ(WinvwGotoHScroll(c.code, c.thumb, c.pos, c.max), c.delta) << c.code;
}

TEST(GotoList, AClickReachesTheShownRowsAndThePartlyShownOneBelow) {
  GotoListState s = fitted(10);
  EXPECT_EQ(WinvwGotoRowAt(s, 5, kLine), 0) << "the header line";
  EXPECT_FALSE(WinvwGotoRowClickable(s, WinvwGotoRowAt(s, 5, kLine)));
  EXPECT_EQ(WinvwGotoRowAt(s, 55, kLine), 5);
  EXPECT_TRUE(WinvwGotoRowClickable(s, 6)) << "the partly shown row under the last full one";
  // The bottom is 5, so row 6 is the last one a click may reach, even though the list has ten
  // rows.
  EXPECT_FALSE(WinvwGotoRowClickable(s, 7));
  GotoListState two = fitted(2);
  // Row 3 lies just below the shown rows too, but the list ends at 2, so the count limits the
  // extra row.
  EXPECT_FALSE(WinvwGotoRowClickable(two, 3)) << "space below the last row";
}

}  // namespace
