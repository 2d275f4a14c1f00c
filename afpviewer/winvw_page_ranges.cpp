// The page-range list and the page selection dialogs' arithmetic.
#include "afpviewer/winvw_page_ranges.h"

#include <algorithm>
#include <cstdlib>

namespace {

constexpr std::size_t kMaxPositions = 101;

// A page outside the names gives an empty text, so callers need no range check.
std::string nameOf(const std::vector<std::string>& names, int page) {
  return page >= 0 && static_cast<std::size_t>(page) < names.size() ? names[static_cast<std::size_t>(page)] : std::string();
}

// With a name used twice the earlier page is found.
int indexOfName(const std::vector<std::string>& names, const std::string& name) {
  const auto at = std::find(names.begin(), names.end(), name);
  return at == names.end() ? -1 : static_cast<int>(at - names.begin());
}

// A whole decimal number, or nothing.
std::optional<long> numberOf(const std::string& text) {
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  // The parse must reach the end of the text, so "12a" is refused. A sign is accepted, so "-3"
  // comes back as -3 and callers check the range themselves.
  const long n = std::strtol(text.c_str(), &end, 10);
  if (end == text.c_str() || *end != '\0') return std::nullopt;
  return n;
}

}  // namespace

WinvwPageRangeList& WinvwRanges() {
  static WinvwPageRangeList ranges{};
  return ranges;
}

void WinvwClearRanges() { WinvwRanges().fill(WinvwPageRange{}); }

std::vector<WinvwPageRange> WinvwRangesInUse() {
  std::vector<WinvwPageRange> out;
  for (const WinvwPageRange& r : WinvwRanges()) {
    // The first empty entry ends the list; whatever lies after it is not seen.
    if (r.count == 0) break;
    out.push_back(r);
  }
  return out;
}

// Clearing first is what puts the end mark behind a shorter list. A full list of 100 has no mark
// and ends with the array.
void WinvwSetRanges(const std::vector<WinvwPageRange>& ranges) {
  WinvwClearRanges();
  for (std::size_t i = 0; i < ranges.size() && i < WinvwRanges().size(); ++i) WinvwRanges()[i] = ranges[i];
}

// Positions 5, 2, 3, 9 are sorted to 2, 3, 5, 9 and give the runs (2,2), (5,1) and (9,1).
// Positions should be distinct, since a repeated one starts a run of its own.
std::vector<WinvwPageRange> WinvwRunsOf(std::vector<int> positions) {
  std::sort(positions.begin(), positions.end());
  if (positions.size() > kMaxPositions) positions.resize(kMaxPositions);
  std::vector<WinvwPageRange> runs;
  for (int p : positions) {
    if (!runs.empty() && runs.back().first + runs.back().count == p) {
      ++runs.back().count;
    } else {
      // A run that would be number 101 ends the walk, so later positions are dropped too.
      if (runs.size() == static_cast<std::size_t>(kWinvwPageRanges)) break;
      runs.push_back(WinvwPageRange{p, 1});
    }
  }
  return runs;
}

bool WinvwPickByNameOffered(const std::vector<std::string>& names, int pageCount, bool countFinal) {
  if (!countFinal || pageCount <= 0) return false;
  const auto named = std::count_if(names.begin(), names.end(), [](const std::string& n) { return !n.empty(); });
  // A name list shorter than the document fails here, since the named pages must equal the page
  // count.
  if (named != pageCount || names.empty()) return false;
  return std::count(names.begin(), names.end(), names.front()) == 1;
}

std::string WinvwRangeRow(const WinvwPageRange& range, bool byName, const std::vector<std::string>& names) {
  // The last page is inclusive: first 4 and count 3 give last 6, shown by number as 5, 7 and 3.
  const int last = range.first + range.count - 1;
  std::string row = byName ? nameOf(names, range.first) + "\t" + nameOf(names, last)
                           : std::to_string(range.first + 1) + "\t" + std::to_string(last + 1);
  return row + "\t" + std::to_string(range.count) + std::string(20, ' ');
}

std::optional<WinvwPageRange> WinvwParseRangeRow(const std::string& row, bool byName,
                                                 const std::vector<std::string>& names) {
  const std::size_t tab1 = row.find('\t');
  if (tab1 == std::string::npos) return std::nullopt;
  const std::size_t tab2 = row.find('\t', tab1 + 1);
  if (tab2 == std::string::npos) return std::nullopt;
  const std::string firstText = row.substr(0, tab1);
  int first = -1;
  if (byName) {
    first = indexOfName(names, firstText);
  } else if (const auto n = numberOf(firstText)) {
    // Clamping before the subtraction keeps the value within int. The text "0" becomes -1 and is
    // refused below.
    first = static_cast<int>(std::clamp<long>(*n, -1, INT32_MAX)) - 1;
  }
  std::string countText = row.substr(tab2 + 1);
  // The blanks that WinvwRangeRow adds must go, because numberOf refuses text after the digits.
  // The middle column is not read, as first page and count are enough.
  countText.erase(countText.find_last_not_of(' ') + 1);
  const auto count = numberOf(countText);
  if (first < 0 || !count || *count < 0 || *count > INT32_MAX) return std::nullopt;
  return WinvwPageRange{first, static_cast<int32_t>(*count)};
}

int WinvwPageOfText(const std::string& text, bool byName, const std::vector<std::string>& names, int pageCount) {
  if (text.empty()) return -1;
  if (byName) return indexOfName(names, text);
  const auto n = numberOf(text);
  // With 10 pages, "1" gives 0 and "10" gives 9, while "0" and "11" give -1.
  if (!n || *n < 1 || *n > pageCount) return -1;
  return static_cast<int>(*n - 1);
}
