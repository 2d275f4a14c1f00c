// The viewer's shared list of page ranges, in which picked pages are handed
// from the page selection dialogs to print and extract, and the arithmetic of
// those dialogs: runs of picked positions, and the rows of the range list.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct WinvwPageRange {
  int32_t first = 0;  // 0-based
  int32_t count = 0;  // 0 ends the list
};
inline constexpr int kWinvwPageRanges = 100;
using WinvwPageRangeList = std::array<WinvwPageRange, kWinvwPageRanges>;
WinvwPageRangeList& WinvwRanges();
void WinvwClearRanges();
// The ranges before the first empty entry.
std::vector<WinvwPageRange> WinvwRangesInUse();
// Writes the ranges (at most 100) and ends the list after them.
void WinvwSetRanges(const std::vector<WinvwPageRange>& ranges);

// Joins ascending positions into runs (first, length); at most 101 positions
// and 100 runs are taken.
std::vector<WinvwPageRange> WinvwRunsOf(std::vector<int> positions);

// Whether pages may be picked by name: the names are final, every page has a
// non-empty one, and the first name is not used a second time.
bool WinvwPickByNameOffered(const std::vector<std::string>& names, int pageCount, bool countFinal);

// A row of the range list: "first<TAB>last<TAB>count" by page number (from 1)
// or by page name, followed by 20 blanks. A page without a name gives an empty one.
std::string WinvwRangeRow(const WinvwPageRange& range, bool byName, const std::vector<std::string>& names);
// The range a row names: its first page (a name is looked up, a number less 1)
// and the count after the second tab; nothing when either is below 0.
std::optional<WinvwPageRange> WinvwParseRangeRow(const std::string& row, bool byName,
                                                 const std::vector<std::string>& names);
// The page a text names: a page name (its first page) or a number from 1; -1 for none.
int WinvwPageOfText(const std::string& text, bool byName, const std::vector<std::string>& names, int pageCount);
