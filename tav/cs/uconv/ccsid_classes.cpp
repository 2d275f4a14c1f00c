// Classes of CCSIDs: which code pages are EBCDIC, single-byte, multi-byte ...
// Callers choose record handling (shift-out/shift-in, character widths) by them.
#include <algorithm>
#include <array>
#include <utility>

#include "tav/cs/uconv/uconv.h"

namespace {

// A class is a list of single CCSIDs and closed ranges.
using Range = std::pair<int32_t, int32_t>;
// Both ends of a range count as inside, so 274 matches {273, 275} and a single CCSID is a pair
// with equal ends. The scan is linear, so a table needs no order and overlapping ranges do no
// harm.
template <size_t N>
bool contains(const std::array<Range, N>& ranges, int32_t ccsid) {
  return std::any_of(ranges.begin(), ranges.end(),
                     [ccsid](const Range& r) { return ccsid >= r.first && ccsid <= r.second; });
}

// None of these six is repeated in kEbcdic, so Uconv_IsEbcdicCcsid has to ask both tables.
constexpr auto kMixedEbcdic = std::to_array<Range>({{930, 930}, {933, 933}, {935, 935}, {937, 937}, {939, 939}, {1388, 1388}});

// 300 and 834 to 837 also fall in kWide: a CCSID can be EBCDIC and wide at once.
constexpr auto kEbcdic = std::to_array<Range>({{37, 37},     {256, 256},   {273, 275},   {277, 278},   {280, 280},
                          {282, 282},   {284, 285},   {290, 290},   {297, 297},   {300, 300},
                          {420, 420},   {423, 424},   {500, 500},   {833, 838},   {870, 871},
                          {875, 875},   {880, 880},   {918, 918},   {924, 924},   {1025, 1027},
                          {1047, 1047}, {1097, 1097}, {1112, 1112}, {1122, 1123}, {1140, 1149}});

constexpr auto kWide = std::to_array<Range>({{300, 301},   {834, 837},   {927, 927},   {932, 932},   {934, 934},
                        {936, 936},   {938, 938},   {941, 942},   {944, 944},   {946, 948},
                        {951, 952},   {955, 955},   {960, 960},   {963, 963},   {971, 971},
                        {1351, 1351}, {1380, 1380}, {1382, 1382}, {5037, 5037}, {5048, 5049},
                        {5067, 5067}, {5478, 5478}, {9145, 9145}});

constexpr auto kMultiByte = std::to_array<Range>({{942, 943},   {946, 946},   {948, 950},   {954, 954},
                             {961, 961},   {964, 964},   {970, 970},   {1350, 1350},
                             {1363, 1363}, {1381, 1381}, {1383, 1383}, {1386, 1386},
                             {5039, 5039}});

}  // namespace

extern "C" int Uconv_IsUcs2Ccsid(int32_t ccsid) { return ccsid == 1200 || ccsid == 13488; }

extern "C" int Uconv_IsUtf8Ccsid(int32_t ccsid) { return ccsid == 1208; }

extern "C" int Uconv_IsMixedEbcdicCcsid(int32_t ccsid) { return contains(kMixedEbcdic, ccsid); }

extern "C" int Uconv_IsEbcdicCcsid(int32_t ccsid) {
  return contains(kEbcdic, ccsid) || Uconv_IsMixedEbcdicCcsid(ccsid);
}

// UCS-2 and UTF-8 stand in no table and are added here; through this call they count as multi-byte
// too.
extern "C" int Uconv_IsWideCcsid(int32_t ccsid) {
  return contains(kWide, ccsid) || Uconv_IsUcs2Ccsid(ccsid) || Uconv_IsUtf8Ccsid(ccsid);
}

extern "C" int Uconv_IsMultiByteCcsid(int32_t ccsid) {
  return contains(kMultiByte, ccsid) || Uconv_IsWideCcsid(ccsid);
}

// What the other tests leave over: an unlisted number, even 0, answers 1, and so does multi-byte
// 943.
extern "C" int Uconv_IsAsciiCcsid(int32_t ccsid) {
  return !Uconv_IsEbcdicCcsid(ccsid) && !Uconv_IsUcs2Ccsid(ccsid) && !Uconv_IsUtf8Ccsid(ccsid);
}

// Also by exclusion. The last test is needed because a mixed EBCDIC page such as 930 is in neither
// kWide nor kMultiByte.
extern "C" int Uconv_IsSingleByteCcsid(int32_t ccsid) {
  return !Uconv_IsWideCcsid(ccsid) && !Uconv_IsMultiByteCcsid(ccsid) &&
         !Uconv_IsMixedEbcdicCcsid(ccsid);
}
