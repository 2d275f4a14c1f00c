// The page selection dialogs' arithmetic: runs of picked pages, when picking
// by name is offered, and the rows of the range list.
#include <gtest/gtest.h>

#include "afpviewer/winvw_page_ranges.h"

namespace {

TEST(PageRanges, PickedPositionsBecomeRunsAndANewPickLeavesNoOldRange) {
  // The positions come unsorted, yet 1, 2 and 3 form one run and 6 stands last.
  WinvwSetRanges(WinvwRunsOf({6, 1, 2, 3}));  // pages 2, 3, 4 and 7
  auto in = WinvwRangesInUse();
  ASSERT_EQ(in.size(), 2u);
  EXPECT_EQ(std::make_pair(in[0].first, in[0].count), std::make_pair(1, 3));
  EXPECT_EQ(std::make_pair(in[1].first, in[1].count), std::make_pair(6, 1));
  WinvwSetRanges(WinvwRunsOf({4}));
  in = WinvwRangesInUse();
  ASSERT_EQ(in.size(), 1u);
  // The ranges live in a table whose unused entries have count 0. The old second range must be
  // cleared, or a reader of the table would still find page 7.
  EXPECT_EQ(WinvwRanges()[1].count, 0);
  std::vector<int> many;
  // 150 even positions, no two of them neighbours, would make 150 runs.
  for (int i = 0; i < 300; i += 2) many.push_back(i);
  EXPECT_EQ(WinvwRunsOf(many).size(), 100u) << "at most 100 runs";
}

TEST(PageRanges, PickingByNameNeedsFinalUniqueNamesOnEveryPage) {
  // The same three names pass or fail on the last argument alone; the two cases below it spoil one
  // name each.
  EXPECT_TRUE(WinvwPickByNameOffered({"A", "B", "C"}, 3, true));
  EXPECT_FALSE(WinvwPickByNameOffered({"A", "B", "C"}, 3, false)) << "the count is not final";
  EXPECT_FALSE(WinvwPickByNameOffered({"A", "", "C"}, 3, true)) << "a page without a name";
  EXPECT_FALSE(WinvwPickByNameOffered({"A", "B", "A"}, 3, true)) << "two pages named alike";
}

TEST(PageRanges, RowsReadBackAsTheyWereWrittenByNumberAndByName) {
  const std::vector<std::string> names = {"P1", "P2", "P3", "P4", "P5"};
  const WinvwPageRange r{1, 3};
  const std::string byNumber = WinvwRangeRow(r, false, names);
  // First and last page are shown from 1: first + 1 = 2 and first + count = 4. Twenty blanks
  // follow the count, and the row must still parse with them.
  EXPECT_EQ(byNumber, "2\t4\t3" + std::string(20, ' '));
  const std::string byName = WinvwRangeRow(r, true, names);
  EXPECT_EQ(byName.substr(0, 8), "P2\tP4\t3 ");
  for (const auto& [row, name] : {std::pair{byNumber, false}, std::pair{byName, true}}) {
    const auto back = WinvwParseRangeRow(row, name, names);
    ASSERT_TRUE(back.has_value()) << row;
    EXPECT_EQ(std::make_pair(back->first, back->count), std::make_pair(1, 3));
  }
  EXPECT_FALSE(WinvwParseRangeRow("0\t2\t3", false, names).has_value());
  EXPECT_FALSE(WinvwParseRangeRow("Q9\tP2\t1", true, names).has_value());
  // Texts count from 1 and results from 0, with -1 for no such page. So "5" of five pages gives 4,
  // while "0", "6" and the trailing letter in "3x" are refused.
  EXPECT_EQ(WinvwPageOfText("0", false, names, 5), -1);
  EXPECT_EQ(WinvwPageOfText("6", false, names, 5), -1);
  EXPECT_EQ(WinvwPageOfText("5", false, names, 5), 4);
  EXPECT_EQ(WinvwPageOfText("3x", false, names, 5), -1);
  EXPECT_EQ(WinvwPageOfText("P3", true, names, 5), 2);
}

}  // namespace
