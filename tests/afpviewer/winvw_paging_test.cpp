// The view's arithmetic: sheet extents, zoom percentages, lines per page,
// the default character, and paging and scrolling against a recorded window.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "afpviewer/winvw_view_state.h"

namespace {

TEST(ViewArithmetic, ExtentsZoomLinesAndCharactersReadAsListed) {
  WinvwViewState v;
  v.paperWidth = 12240;
  v.paperHeight = 15840;
  // The sheet's units are half the paper's: 12240 by 15840 gives 6120 by 7920. Landscape swaps the
  // two. Two-up with layout 1 doubles the width to 12240, and layout 2 doubles the height as well,
  // to 15840.
  WinvwComputeSheetExtent(v);
  EXPECT_EQ(v.pageWidth, 6120);
  EXPECT_EQ(v.pageHeight, 7920);
  v.presentation = kLandscape90;
  WinvwComputeSheetExtent(v);
  EXPECT_EQ(v.pageWidth, 7920);
  v.presentation = kTwoUp;
  v.layout = 1;
  WinvwComputeSheetExtent(v);
  EXPECT_EQ(v.pageWidth, 12240);
  EXPECT_EQ(v.pageHeight, 7920);
  v.layout = 2;
  WinvwComputeSheetExtent(v);
  EXPECT_EQ(v.pageHeight, 15840);

  // The factor runs against the percentage, and 1000 stands for 100: 100000 / 333 is 300 and
  // 100000 / 3000 is 33, both with the fraction dropped.
  EXPECT_EQ(WinvwZoomPercent(333), 300);
  EXPECT_EQ(WinvwZoomPercent(3000), 33);
  EXPECT_EQ(WinvwZoomPercent(500), 200);
  EXPECT_EQ(WinvwZoomPercent(2000), 50);

  EXPECT_EQ(WinvwLinesPerPage(12240, 15840, kPortrait), 60) << "11 inches";
  EXPECT_EQ(WinvwLinesPerPage(15840, 12240, kPortrait), 42) << "8.5 inches";
  EXPECT_EQ(WinvwLinesPerPage(12240, 15840, kTwoUp), 42) << "2UP on upright paper takes the width";

  EXPECT_EQ(WinvwFontOfCountry(81), 53248);
  EXPECT_EQ(WinvwFontOfCountry(1), 416);
  EXPECT_EQ(WinvwScsCodePageOfCountry(73), 420);

  // Only the number sign changes, to a dash. A letter that is no choice and an empty setting both
  // give a blank.
  const std::vector<std::pair<std::string, char>> chars = {{"#", '-'}, {"*", '*'}, {".", '.'}, {"?", '?'},
                                                           {"a", ' '}, {" ", ' '}, {"", ' '}};
  for (const auto& [stored, shown] : chars) EXPECT_EQ(WinvwDefaultCharacterOf(stored), shown) << stored;
}

TEST(ViewArithmetic, TheVerticalBarFollowsTheKnownPages) {
  WinvwViewState v;
  v.pageHeight = 7920;
  const int shortWindow = 4000;
  EXPECT_EQ(WinvwVScrollSetup(v, shortWindow, false), (WinvwScrollRange{0, 0, 0}));
  v.currentPage = 3;
  EXPECT_EQ(WinvwVScrollSetup(v, shortWindow, true), (WinvwScrollRange{0, 10, 3})) << "end not known";
  v.endKnown = true;
  // With the end known and a window too short for the sheet, the range ends at twice the pages
  // less one: 499 for 250 pages, 1 for a single page. A window of 9000 holds the sheet of 7920,
  // and ten pages then end at 9.
  v.knownPageCount = 250;
  v.currentPage = 1;
  EXPECT_EQ(WinvwVScrollSetup(v, shortWindow, true).pos, 4);
  v.currentPage = 248;
  EXPECT_EQ(WinvwVScrollSetup(v, shortWindow, true), (WinvwScrollRange{0, 499, 495}));
  v.knownPageCount = 10;
  v.currentPage = 9;
  EXPECT_EQ(WinvwVScrollSetup(v, 9000, true), (WinvwScrollRange{0, 9, 9})) << "the window holds the sheet";
  v.knownPageCount = 1;
  v.currentPage = 0;
  // The optional last argument reports that the bar should be grey, here for a single page; the
  // calls above leave it out.
  bool grey = false;
  EXPECT_EQ(WinvwVScrollSetup(v, shortWindow, true, &grey), (WinvwScrollRange{0, 1, 0}));
  EXPECT_TRUE(grey);
}

// A window that records what the steps did.
struct RecordedView : WinvwViewPort {
  bool open = true;
  int beeps = 0, shows = 0;
  std::vector<std::pair<int, int>> scrolled;
  std::vector<int> positioned;
  int hMax = 0, hPos = 0;
  bool documentOpen() override { return open; }
  // The tests' numbers follow from these two. A sheet of 7920 in a window of 4000 leaves 3920 to
  // scroll, and one line of 216 may show as a margin at either end, so the origin runs from -216
  // to 4136.
  int lineStep() override { return 216; }
  int windowHeight() override { return 4000; }
  void scrollWindow(int dx, int dy) override { scrolled.emplace_back(dx, dy); }
  void beep() override { ++beeps; }
  void showPage() override { ++shows; }
  void updateVScrollBar() override {}
  void removeVScrollBar() override {}
  void positionFilter(int page) override { positioned.push_back(page); }
  void clearFindHighlight() override {}
  int hScrollMax() override { return hMax; }
  void setHScrollPos(int pos) override { hPos = pos; }
};

// The steps work on the global view state and reach the window only through the port passed to
// them. The state is replaced by a fresh one for each test, with one page known so far, and the
// port records the effects.
class Paging : public ::testing::Test {
 protected:
  void SetUp() override {
    WinvwView() = WinvwViewState{};
    WinvwView().pageHeight = 7920;
    WinvwView().knownPageCount = 1;
  }
  RecordedView view_;
};

TEST_F(Paging, LineUpAtTheTopShowsOneLineOfMarginThenBeeps) {
  // The first step goes from 0 to -216, the margin, without a beep. The second, given as a key
  // instead of a scroll bar code, finds nothing above page 0 and leaves the origin as it is.
  WinvwScrollUp(view_, kSbLineUp);
  EXPECT_EQ(WinvwView().originY, -216);
  EXPECT_EQ(view_.beeps, 0);
  WinvwScrollUp(view_, kVkUp);
  EXPECT_EQ(WinvwView().originY, -216);
  EXPECT_EQ(view_.beeps, 1);
}

TEST_F(Paging, LineDownAtTheBottomShowsTheNextSheetAndUpComesBack) {
  WinvwViewState& v = WinvwView();
  v.originY = 7920 - 4000 + 216;  // the bottom, with its margin
  // At 4136 a line down can't scroll further, so the next sheet is shown from its top margin. The
  // end is not known yet, so the step is allowed and the known pages grow from 1 to 2.
  WinvwScrollDown(view_, kSbLineDown);
  EXPECT_EQ(v.currentPage, 1);
  EXPECT_EQ(v.originY, -216);
  EXPECT_EQ(v.knownPageCount, 2);
  EXPECT_EQ(view_.positioned, std::vector<int>{1});
  EXPECT_TRUE(v.pendingPageStep);
  // Back at the top edge without the margin, so two steps up are needed: the first reaches -216,
  // the second the bottom of sheet 0 at 4136.
  v.originY = 0;
  WinvwScrollUp(view_, kSbLineUp);  // into the margin
  WinvwScrollUp(view_, kSbLineUp);  // to the previous sheet's bottom
  EXPECT_EQ(v.currentPage, 0);
  EXPECT_EQ(v.originY, 7920 - 4000 + 216);
  // One for the change to page 1 and one for the change back; the scroll into the margin shows no
  // page anew.
  EXPECT_EQ(view_.shows, 2);
  // The end known and the last page shown: a step down beeps.
  v.endKnown = true;
  v.knownPageCount = 1;
  v.pageLimit = 1;
  v.originY = 7920;
  WinvwScrollDown(view_, kSbLineDown);
  EXPECT_EQ(view_.beeps, 1);
}

TEST_F(Paging, PreviousStepsByThePagesPaintedButNeverBelowZero) {
  WinvwViewState& v = WinvwView();
  // Two pages on a sheet make a step of two. From page 1 that would be -1, which becomes 0;
  // another step from 0 beeps.
  v.pagesPainted = 2;
  v.currentPage = 1;
  WinvwPreviousPage(view_);
  EXPECT_EQ(v.currentPage, 0);
  WinvwPreviousPage(view_);
  EXPECT_EQ(view_.beeps, 1);
  v.pageLimit = 3;
  v.currentPage = 1;
  WinvwNextPage(view_);
  EXPECT_EQ(view_.beeps, 2) << "1 + 2 reaches the page limit";
}

TEST_F(Paging, HorizontalStepsStayInsideTheRange) {
  WinvwViewState& v = WinvwView();
  // The page step would go beyond 300 and stops there. One line back is 300 - 216 = 84, and the
  // page step to the left stops at 0. A step with nothing left to scroll beeps.
  view_.hMax = 300;
  WinvwScrollRight(view_, kSbPageDown);
  EXPECT_EQ(v.originX, 300);
  WinvwScrollRight(view_, kSbLineDown);
  EXPECT_EQ(view_.beeps, 1);
  WinvwScrollLeft(view_, kSbLineUp);
  EXPECT_EQ(v.originX, 84);
  WinvwScrollLeft(view_, kSbPageUp);
  EXPECT_EQ(v.originX, 0);
  WinvwScrollLeft(view_, kSbLineUp);
  EXPECT_EQ(view_.beeps, 2);
}

}  // namespace
