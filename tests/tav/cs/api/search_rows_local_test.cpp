// Folder searches on a local archive compared with a plain filter of the same
// rows written here: every field type (texts, integers of three widths,
// decimals, dates, date-times and times), index and filter fields, a field
// two groups map to fields of other lengths and places, every operator with
// values at the edges, conditions joined by AND and OR, segment boundaries,
// the order of the hits and the folder's maximum number of hits.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tav/cs/api/qvrcs_folder.h"
#include "tav/cs/api/qvrcs_hits.h"
#include "tav/cs/api/qvrcs_logon.h"
#include "tav/cs/api/qvrcs_search.h"
#include "tav/cs/local/qvrlocal.h"
#include "tav/cs/wire/qvrquery.h"
#include "tav/cs/wire/server_records.h"
#include "tests/support/archive/archive_builder.h"
#include "tests/tav/cs/api/api_fixture.h"

namespace ostrell::test {
namespace {

namespace ar = archive;

// ---- Dates as day numbers, seconds and time units --------------------------

int64_t dayNumber(int y, int m, int d) {
  // Days from 1970-01-01 by the civil calendar, plus one: day 1 is that date.
  y -= m <= 2 ? 1 : 0;
  // January and February have already been moved to the year before, so a counted year starts in
  // March. C++ division drops the fraction toward zero, so the 399 taken from a negative year
  // makes the 400-year era round down and keeps yoe within 0 to 399.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  // Months count from March as 0, which puts a leap day at the end of the counted year. 1 March
  // gives (0 + 2) / 5 + 1 - 1 = 0, and 29 February gives 1685 / 5 + 29 - 1 = 365.
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 146097 is the number of days in 400 civil years. For 1970-01-01 the era is 4 and doe is
  // 135080, so 584388 + 135080 - 719468 + 1 = 1.
  return era * 146097 + doe - 719468 + 1;
}

// Takes months 1 to 12. It supplies the last day of a typed month, so "02/2020" ends on the 29th
// and the same month of 2022 would end on the 28th.
int daysIn(int y, int m) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return m == 2 && leap ? 29 : kDays[m - 1];
}

// Day numbers start at 1, so one is taken off before multiplying: 1970-01-01 00:00:00 becomes 0.
// No time zone enters the sum.
int64_t wallSeconds(int y, int m, int d, int hh, int mm, int ss) {
  return (dayNumber(y, m, d) - 1) * 86400 + hh * 3600 + mm * 60 + ss;
}

// A unit is three seconds, which lets a whole day fit in a 16-bit field: 23:59:57 gives 27600 +
// 1180 + 19 = 28799. The division drops the remainder, so 57, 58 and 59 seconds fall in the same
// unit.
int64_t timeUnits(int hh, int mm, int ss) { return hh * 1200 + mm * 20 + ss / 3; }

// ---- The archive -------------------------------------------------------------

// Folder fields, in the folder's order.
enum Field { kName, kCode, kQty, kSmall, kBig, kPrice, kRate, kDay, kStamp, kTod, kPosted, kNote, kFieldCount };

constexpr int32_t kGroupA = 5101;
constexpr int32_t kGroupB = 5102;
// The two lengths differ so that one folder field covers texts of two widths. The plain filter
// pads a name to the width of its own group before it matches a pattern, so these must agree with
// the field definitions in everyTypeArchive.
constexpr int kNameLengthA = 8;
constexpr int kNameLengthB = 12;
constexpr int kCodeLength = 6;

// One index row. Group B has no code, small number, price, posting date or
// note: a condition on those fields leaves its rows as they are.
struct Row {
  // loadGroup picks its rows by this number, and written() and expectedRows choose the group's
  // field places and segment date by it.
  int group = 0;  // 0 A, 1 B
  std::string name, code;
  int32_t qty = 0;
  int16_t small = 0;
  int64_t big = 0;
  double price = 0, rate = 0, note = 0;
  // The units differ: day and posted are day numbers from dayNumber, stamp is seconds from
  // wallSeconds, and tod is three-second units from timeUnits. dateRange returns its bounds in the
  // same unit as the field it is asked about.
  int64_t day = 0, stamp = 0, tod = 0, posted = 0;
  uint32_t id = 0;  // the locator's offset: which row a hit is
};

// Where each folder field lies in each group (-1: the group does not map it)
// and whether the group keeps it in the database (index or filter).
struct Place {
  int a, b;
};
// Indexed by Field, so the entries must stay in the order of the enum, and each number must equal
// the field's position in the lists of everyTypeArchive. Big, for example, is {4, 5}: BIG is field
// 4 of group A and field 5 of group B. Moving a group field without changing this table would map
// the folder to the wrong column.
constexpr Place kPlaces[kFieldCount] = {{0, 1},  {1, -1}, {2, 2},  {3, -1}, {4, 5},  {5, -1},
                                        {6, 4},  {7, 0},  {8, 6},  {9, 7},  {10, -1}, {11, -1}};

ar::AgFieldDef agField(const char* name, char type, char qual, uint16_t mask, int len = 0, char stringCase = 'M') {
  ar::AgFieldDef f;
  f.name = name;
  f.type = type;
  f.qual = qual;
  f.mask = mask;
  f.stringLen = len;
  f.stringCase = stringCase;
  return f;
}

// Builds one folder field that spans both groups. A qual other than 'B' makes it a date or time
// field, which changes its limits, its operators and its display format.
ar::FolderFieldDef folderField(const char* name, char type, char qual, Field which, int order) {
  ar::FolderFieldDef f;
  f.name = name;
  f.description = name;
  f.type = type;
  f.qual = qual;
  f.mapType = 1;
  const Place p = kPlaces[which];
  // One map for each group, in the order of the folder's agids: A first, then B. A place of -1
  // passes straight through as "not mapped".
  f.maps = {{static_cast<int16_t>(p.a), -1}, {static_cast<int16_t>(p.b), -1}};
  f.use.queryOrder = f.use.dsplOrder = order;
  f.use.sortOrder = 0;
  constexpr uint16_t kCompare = 0x1 | 0x2 | 0x4 | 0x8 | 0x10 | 0x20 | 0x400 | 0x800;
  const bool dated = qual != 'B';
  // Date and time fields get the common operators alone, which is why the operator test leaves out
  // value lists for them. Text fields get two bits more than numbers do.
  f.use.ops = dated ? kCompare : static_cast<uint16_t>(kCompare | 0x40 | 0x80 | (type == 'S' ? 0x100 | 0x200 : 0));
  switch (type) {
    case 'I':
      f.use.min = dated ? "1" : "-2147483648";
      f.use.max = dated ? "100000" : "2147483647";
      break;
    case 'N':
      f.use.min = qual == 'T' ? "0" : dated ? "1" : "-32768";
      // 28799 is the last three-second unit of a day, the value timeUnits gives for 23:59:57.
      f.use.max = qual == 'T' ? "28799" : "32767";
      break;
    case 'B':
      f.use.min = dated ? "1" : "-9223372036854775807";
      f.use.max = dated ? "4102444800" : "9223372036854775807";
      break;
    case 'D':
      // These limits are also the lowest and highest stored prices, and both are typed in the
      // tests, so the comparisons run right at the edge of what the field accepts.
      f.use.min = "-1000000";
      f.use.max = "1000000";
      f.use.decimalPtPos = 2;
      break;
    default:
      break;
  }
  if (dated) {
    f.use.dateDefType = 'D';
    // dateRange reads these same layouts back with sscanf, besides the shorter forms such as a
    // bare year or hour. A change of format here needs a matching change there.
    f.use.dsplDateFmt = f.use.dateFmt = qual == 'D' ? "%Y-%m-%d" : qual == 'T' ? "%H:%M:%S" : "%Y-%m-%d %H:%M:%S";
  }
  return f;
}

// The folder sorts its hits by quantity, largest first, then by day.
ar::FolderDef everyTypeFolder(int32_t fid, const char* name, int32_t hits) {
  // The tests need two folders that differ in nothing but id, name and maximum number of hits, so
  // all three are parameters.
  ar::FolderDef f;
  f.fid = fid;
  f.name = name;
  f.description = "Rows of every field type";
  // The order matters twice: the maps from folderField follow it, and the tests expect the hits of
  // group A before those of group B.
  f.agids = {kGroupA, kGroupB};
  // The fields must stand in the order of the enum Field, because search() uses a Field directly
  // as the index into the folder's criteria and the sort test uses it as the sort key.
  f.fields = {folderField("Name", 'S', 'B', kName, 1),     folderField("Code", 'S', 'B', kCode, 2),
              folderField("Qty", 'I', 'B', kQty, 3),       folderField("Small", 'N', 'B', kSmall, 4),
              folderField("Big", 'B', 'B', kBig, 5),       folderField("Price", 'D', 'B', kPrice, 6),
              folderField("Rate", 'D', 'B', kRate, 7),     folderField("Day", 'N', 'D', kDay, 8),
              folderField("Stamp", 'B', 'C', kStamp, 9),   folderField("Tod", 'N', 'T', kTod, 10),
              folderField("Posted", 'I', 'D', kPosted, 11), folderField("Note", 'D', 'B', kNote, 12)};
  // Names are matched as typed; codes are kept in capitals and a pattern
  // typed for them gets a "%" after it.
  f.fields[kCode].use.stringWild = 'A';
  // A code narrows the hits in OR mode too.
  f.fields[kCode].use.usrMask = 0x2 | 0x4;
  // HitsArriveInTheFoldersSortOrderUpToItsMaximum repeats this sort list as its keys, quantity
  // falling and then day rising, so the two must change together.
  f.fields[kQty].use.sortOrder = 1;
  f.fields[kQty].use.sortType = 'D';
  f.fields[kDay].use.sortOrder = 2;
  f.apps = {{kGroupA, {6101}}, {kGroupB, {6102}}};
  f.perms = {{1, static_cast<int16_t>(0xEF), hits}};
  return f;
}

ar::AppGroupDef group(int32_t agid, const char* name, const char* agidName, const char* app, int32_t aid) {
  ar::AppGroupDef g;
  g.agid = agid;
  g.name = name;
  g.description = name;
  g.agidName = agidName;
  g.sid = 100;
  g.segRows = 25;  // the rows of the first group run over two segments
  ar::AppDef a;
  a.aid = aid;
  a.name = app;
  a.description = app;
  a.alias = app;
  a.optionText = "[@_FIXED_@]\n";
  g.apps = {a};
  g.perms = {{0, 1, 0x01, 0x01, {}}, {1, 0x0F, 0x77, 0x73, {}}};
  return g;
}

// The standard archive stays in the model and the two groups and three folders are added to it.
ar::ArchiveModel everyTypeArchive() {
  ar::ArchiveModel m = ar::standardArchive();
  // Group A holds a field for every folder field, plus APPID, which no folder field maps. NOTE has
  // a mask of 0, so a condition on it covers a field that is neither index nor filter.
  ar::AppGroupDef a = group(kGroupA, "Every type", "AAD", "EVA", 6101);
  a.fields = {agField("NAME", 'S', 'B', 0x1, kNameLengthA),
              agField("CODE", 'S', 'B', 0x2, kCodeLength, 'U'),
              agField("QTY", 'I', 'B', 0x1),
              agField("SMALL", 'N', 'B', 0x2),
              agField("BIG", 'B', 'B', 0x1),
              agField("PRICE", 'D', 'B', 0x2),
              agField("RATE", 'D', 'B', 0x1),
              agField("DAY", 'N', 'D', 0x1 | 0x4),
              agField("STAMP", 'B', 'C', 0x2),
              agField("TOD", 'N', 'T', 0x1),
              agField("POSTED", 'I', 'D', 0x2),
              agField("NOTE", 'D', 'B', 0),
              agField("APPID", 'S', 'B', 0x1 | 0x8, 8)};
  // The same kinds of fields in another order, with a longer name and without the ones group A
  // alone has. Some also change between index and filter, so a condition on one folder field takes
  // a different route in each group.
  ar::AppGroupDef b = group(kGroupB, "Every type too", "AAE", "EVB", 6102);
  // The second group's segments go by the date and time of its rows.
  b.fields = {agField("DAY", 'N', 'D', 0x1),          agField("NAME", 'S', 'B', 0x1, kNameLengthB),
              agField("QTY", 'I', 'B', 0x2),          agField("APPID", 'S', 'B', 0x1 | 0x8, 8),
              agField("RATE", 'D', 'B', 0x2),         agField("BIG", 'B', 'B', 0x2),
              agField("STAMP", 'B', 'C', 0x1 | 0x4),  agField("TOD", 'N', 'T', 0x2)};
  // With 10 rows to a segment, the 20 rows of this group pass a segment boundary as well.
  b.segRows = 10;
  m.appGroups.push_back(a);
  m.appGroups.push_back(b);
  m.folders.push_back(everyTypeFolder(7101, "Every type", -1));
  m.folders.push_back(everyTypeFolder(7102, "First seven", 7));
  // A folder over the first group with a segment field: the segment is the
  // group's own (0xFFFE), no field of it.
  ar::FolderDef bySegment;
  bySegment.fid = 7103;
  bySegment.name = "By segment";
  bySegment.description = "Rows of one segment";
  bySegment.agids = {kGroupA};
  ar::FolderFieldDef qty = folderField("Qty", 'I', 'B', kQty, 1);
  // folderField made maps for two groups, but this folder has one, so they are replaced by a
  // single map to field 2 of group A, its QTY.
  qty.maps = {{2, -1}};
  ar::FolderFieldDef segment;
  segment.name = segment.description = "Segment";
  segment.type = 'R';
  segment.mapType = 1;
  // -2 is 0xFFFE when read as an unsigned 16-bit number.
  segment.maps = {{-2, -1}};
  segment.use.queryOrder = segment.use.dsplOrder = 2;
  bySegment.fields = {qty, segment};
  bySegment.apps = {{kGroupA, {6101}}};
  bySegment.perms = {{1, static_cast<int16_t>(0xEF), -1}};
  m.folders.push_back(bySegment);
  return m;
}

// ---- The rows ------------------------------------------------------------------

const std::vector<std::string> kNames = {"",        "a",        "ab",  "abc",       "Abc", "ABC", "a_c", "a%c",
                                         "O'Brien", "abcdefgh", "zz",  "b c",       "abd", "ab c"};
// All are longer than the 8 characters of group A's name field, and the last one fills the 12
// characters of group B's exactly. They share the start "abcdefgh" with a name in the common list,
// so a comparison that cut them short would find the wrong rows.
const std::vector<std::string> kLongNames = {"abcdefghij", "abcdefgh x", "abcdefghijkl"};  // group B only
// "X_Z" holds a real underscore, so the pattern "x_z" meets it both as a stored character and as a
// wildcard beside "XYZ".
const std::vector<std::string> kCodes = {"", "X", "XY", "XYZ", "X_Z", "ABCDEF", "A B"};
// Both ends of the 32-bit range are stored and typed, along with neighbours such as 5 and 6 that
// an off-by-one comparison would confuse.
const std::vector<int32_t> kQtys = {INT32_MIN, -5, -1, 0, 1, 5, 6, 1000, INT32_MAX};
const std::vector<int16_t> kSmalls = {INT16_MIN, -1, 0, 7, 8, INT16_MAX};
// 2^33 and 2^33 + 1 differ by one and lie beyond 32 bits, so a value cut to 32 bits would show up
// when 8589934593 is typed.
const std::vector<int64_t> kBigs = {-(int64_t{1} << 40), -1, 0, 1, int64_t{1} << 33, (int64_t{1} << 33) + 1,
                                    INT64_MAX - 1};
const std::vector<double> kPrices = {-1000000, -1.5, 0, 0.01, 0.1, 2.25, 12.5, 999999.99, 1000000};
const std::vector<double> kRates = {-0.05, 0, 0.1, 0.2, 0.3, 1.25};
// The dates sit on both sides of a leap day, of month ends and of a year end. They must stay in
// rising order, since makeRows relies on it to keep the rows of group A as they were built.
const std::vector<int64_t> kDays = {dayNumber(2020, 2, 28), dayNumber(2020, 2, 29), dayNumber(2020, 3, 1),
                                    dayNumber(2021, 12, 31), dayNumber(2022, 1, 1), dayNumber(2022, 1, 31),
                                    dayNumber(2022, 2, 1),   dayNumber(2023, 2, 28), dayNumber(2023, 3, 1)};
// The first three are consecutive seconds around New Year 2022, so a range for "2022" that is one
// second off finds a wrong row.
const std::vector<int64_t> kStamps = {wallSeconds(2021, 12, 31, 23, 59, 59), wallSeconds(2022, 1, 1, 0, 0, 0),
                                      wallSeconds(2022, 1, 1, 0, 0, 1),      wallSeconds(2022, 6, 15, 12, 0, 0),
                                      wallSeconds(2020, 2, 29, 8, 30, 0)};
// 11:59:57, 12:00:00 and 12:59:57 lie just before, at the start and at the end of the typed hour
// "12".
const std::vector<int64_t> kTods = {0, 1, timeUnits(11, 59, 57), timeUnits(12, 0, 0), timeUnits(12, 59, 57),
                                    timeUnits(23, 59, 57)};

// Gives 50 rows to group A and 20 to group B. Each column steps through its table with its own
// multiplier, which shares no factor with the table's size, so every value is reached while the
// columns fall into different combinations.
std::vector<Row> makeRows() {
  std::vector<Row> rows;
  for (int i = 0; i < 70; ++i) {
    Row r;
    r.group = i < 50 ? 0 : 1;
    const size_t k = static_cast<size_t>(i);
    // Every fourth row of group B takes a long name. These are rows 52, 56, 60, 64 and 68, which
    // use all three of them.
    r.name = r.group == 1 && i % 4 == 0 ? kLongNames[k % kLongNames.size()] : kNames[k % kNames.size()];
    // Fields that group B lacks keep their defaults in its rows. They are not loaded, and
    // expectedRows does not look at them.
    if (r.group == 0) r.code = kCodes[(k * 3) % kCodes.size()];
    r.qty = kQtys[(k * 5) % kQtys.size()];
    if (r.group == 0) r.small = kSmalls[(k * 7) % kSmalls.size()];
    r.big = kBigs[(k * 2) % kBigs.size()];
    if (r.group == 0) r.price = kPrices[(k * 4) % kPrices.size()];
    r.rate = kRates[(k * 5) % kRates.size()];
    r.stamp = kStamps[(k * 3) % kStamps.size()];
    r.tod = kTods[(k * 5) % kTods.size()];
    if (r.group == 0) r.posted = kDays[(k * 2 + 3) % kDays.size()];
    if (r.group == 0) r.note = static_cast<double>(i % 3);
    rows.push_back(r);
  }
  // The rows of each group go in by their segment date, so that the rows of
  // one date reach over the boundary between two segments.
  for (size_t i = 0; i < rows.size(); ++i) rows[i].day = kDays[i * kDays.size() / 50 % kDays.size()];
  // Days are dealt out by i * 9 / 50, so rows 24 and 25 both get entry 4, 2022-01-01, on either
  // side of the 25-row boundary. Group A's days already rise, so the stable sort leaves its rows
  // alone. Group B is ordered by stamp, four rows to each, and rows 8 to 11 of it share one across
  // its boundary at 10.
  std::stable_sort(rows.begin(), rows.end(), [](const Row& x, const Row& y) {
    if (x.group != y.group) return x.group < y.group;
    return x.group == 0 ? x.day < y.day : x.stamp < y.stamp;
  });
  // Ids are given after the sort, so an id is the row's position in load order: 0 to 49 for group
  // A and 50 to 69 for group B. The order and segment tests depend on this.
  for (size_t i = 0; i < rows.size(); ++i) rows[i].id = static_cast<uint32_t>(i);
  return rows;
}

// Loads the rows of one group as the load program does.
std::string loadGroup(QvrSession* s, int32_t agid, const std::vector<Row>& rows, int which) {
  // The result is an empty text on success and otherwise names the step that failed, so the
  // caller's ASSERT_EQ against "" prints the reason.
  QvrAppGroupInfo g{};
  if (QvrReq_BeginCall(s) != QVR_RC_OK) return "begin call";
  if (QvrReq_LocalBeginCall(s) != QVR_RC_OK) {
    // The outer call has begun by now, so it is ended before leaving.
    QvrReq_EndCall(s, QVR_RC_OK);
    return "local begin call";
  }
  const QvrReqRc got = QvrLocal_GetAppGroup(s, agid, &g);
  // Both calls end in the reverse order of their start, before the result is looked at, so a
  // failed read does not leave them open.
  QvrReq_LocalEndCall(s, QVR_RC_OK);
  QvrReq_EndCall(s, QVR_RC_OK);
  if (got != QVR_RC_OK) {
    QvrXdr_Free(QvrXdr_AppGroupInfo, &g);
    return "application group " + std::to_string(agid);
  }
  // Changes just the copy of the group read here, which is the one handed to the load below.
  g.perm.docPerms = 0xFF;
  std::vector<const Row*> mine;
  for (const Row& r : rows) {
    if (r.group == which) mine.push_back(&r);
  }
  // These vectors get their full size before any pointer into them is taken. The values point into
  // texts and the chain into cells and locators, so growing one of them later would leave pointers
  // to freed memory.
  std::vector<std::vector<QvrValue>> cells(mine.size(), std::vector<QvrValue>(g.fieldCount));
  std::vector<std::string> texts(mine.size() * 3);
  std::vector<QvrDocLocator> locators(mine.size());
  std::vector<QvrDocChain> chain(mine.size());
  int64_t low = INT64_MAX, high = INT64_MIN;
  for (size_t i = 0; i < mine.size(); ++i) {
    const Row& r = *mine[i];
    texts[i * 3] = r.name;
    texts[i * 3 + 1] = r.code;
    texts[i * 3 + 2] = which == 0 ? "EVA" : "EVB";
    for (uint16_t f = 0; f < g.fieldCount; ++f) {
      // Fields are matched by name, not position, so one loop fills both groups although their
      // orders differ. A field with no match keeps its zeroed value.
      const std::string field(g.fields[f].name);
      QvrValue& v = cells[i][f];
      if (field == "NAME") v.s = texts[i * 3].data();
      if (field == "CODE") v.s = texts[i * 3 + 1].data();
      if (field == "APPID") v.s = texts[i * 3 + 2].data();
      if (field == "QTY") v.i = r.qty;
      if (field == "SMALL") v.n = r.small;
      if (field == "BIG") v.b = r.big;
      if (field == "PRICE") v.d = r.price;
      if (field == "RATE") v.d = r.rate;
      if (field == "NOTE") v.d = r.note;
      // The latest day in the table, 2023-03-01, is day 19418, well within 16 bits.
      if (field == "DAY") v.n = static_cast<int16_t>(r.day);
      if (field == "STAMP") v.b = r.stamp;
      if (field == "TOD") v.n = static_cast<int16_t>(r.tod);
      if (field == "POSTED") v.i = static_cast<int32_t>(r.posted);
    }
    std::snprintf(locators[i].objName, sizeof locators[i].objName, "%uFAA", r.id);
    // The link between a hit and its row: search() reads this offset back from each hit and
    // compares it with Row::id.
    locators[i].off = r.id;
    locators[i].annot = 'N';
    locators[i].compType = 'N';
    locators[i].priNid = 1;
    chain[i].doc.values = cells[i].data();
    chain[i].doc.locator = &locators[i];
    chain[i].next = i + 1 < mine.size() ? &chain[i + 1] : nullptr;
    // The segment date is the day in group A and the stamp in group B. Its lowest and highest
    // values over the rows go along with the load.
    const int64_t date = which == 0 ? r.day : r.stamp;
    low = std::min(low, date);
    high = std::max(high, date);
  }
  QvrSegmentInfo segment{};
  QvrLoadInfo load{};
  load.long1 = low;
  load.long2 = high;
  uint32_t count = 0;
  const QvrReqRc loaded = QvrReq_LoadIndexRows(s, &g, chain.data(), nullptr, &segment, &load, &count);
  QvrXdr_Free(QvrXdr_AppGroupInfo, &g);
  if (loaded != QVR_RC_OK) return "load: " + std::to_string(loaded);
  // A load can report success with a different number of rows, which would otherwise surface later
  // as a puzzling search difference.
  if (count != mine.size()) return "loaded " + std::to_string(count) + " rows";
  return "";
}

// ---- The plain filter -------------------------------------------------------------

struct Criterion {
  // For IN and NOT IN, v1 holds the whole list separated by blanks. v2 matters just for the two
  // BETWEEN operators.
  Field field;
  uint32_t op;
  std::string v1, v2;
};

// Texts compare as the database compares fixed-length texts: the shorter
// one as if blanks followed it.
int compareText(const std::string& a, const std::string& b) {
  const size_t n = std::max(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    // Characters past the end count as blanks, so "abc" equals "abc ". The unsigned type keeps
    // characters above 127 after the ASCII ones, which a signed char would place first.
    const unsigned char x = i < a.size() ? static_cast<unsigned char>(a[i]) : ' ';
    const unsigned char y = i < b.size() ? static_cast<unsigned char>(b[i]) : ' ';
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

// The local archive's LIKE: "%" any run, a run of n "_" up to n characters
// (none included), every other character itself; over the whole stored text
// with the blanks that fill its field.
bool like(const std::string& p, size_t i, const std::string& t, size_t j) {
  // i walks the pattern and j the text. A match needs both to end together, so text left over,
  // even blanks, makes it fail.
  if (i == p.size()) return j == t.size();
  if (p[i] == '%') {
    // Tries every length for the run, from nothing (k equals j) to the whole rest of the text.
    for (size_t k = j; k <= t.size(); ++k) {
      if (like(p, i + 1, t, k)) return true;
    }
    return false;
  }
  if (p[i] == '_') {
    size_t n = 0;
    while (i + n < p.size() && p[i + n] == '_') ++n;
    // A run of "_" may match nothing and "%" matches any run, so underscores just before a "%" add
    // nothing and are skipped.
    if (i + n < p.size() && p[i + n] == '%') return like(p, i + n, t, j);
    // "a__" therefore covers a, ab or abc, but against a stored name padded to 8 characters it
    // still fails, because blanks remain after the third.
    for (size_t k = 0; k <= n && j + k <= t.size(); ++k) {
      if (like(p, i + n, t, j + k)) return true;
    }
    return false;
  }
  return j < t.size() && t[j] == p[i] && like(p, i + 1, t, j + 1);
}

// Runs of blanks count as one separator and give no empty items. A value that itself holds a blank
// cannot be an item of a list.
std::vector<std::string> words(const std::string& text) {
  std::vector<std::string> out;
  size_t p = 0;
  while (p < text.size()) {
    while (p < text.size() && text[p] == ' ') ++p;
    const size_t start = p;
    while (p < text.size() && text[p] != ' ') ++p;
    if (p > start) out.push_back(text.substr(start, p - start));
  }
  return out;
}

double decimal(std::string text) {
  // The tests type decimals with a comma, as in "12,5", while strtod reads a point in the default
  // C locale.
  std::replace(text.begin(), text.end(), ',', '.');
  return std::strtod(text.c_str(), nullptr);
}

// The range a typed date, date-time or time stands for.
std::pair<int64_t, int64_t> dateRange(Field f, const std::string& t) {
  int y = 0, m = 0, d = 0, hh = 0, mm = 0, ss = 0;
  if (f == kTod) {
    if (std::sscanf(t.c_str(), "%d:%d:%d", &hh, &mm, &ss) == 3) return {timeUnits(hh, mm, ss), timeUnits(hh, mm, ss)};
    std::sscanf(t.c_str(), "%d", &hh);
    // An hour alone stands for all its units: "12" gives 14400 to 15599, so 12:59:57 is inside and
    // 11:59:57, at 14399, is outside.
    return {timeUnits(hh, 0, 0), timeUnits(hh, 59, 59)};
  }
  // The full date-time must be tried before the date alone. sscanf would also find three numbers
  // at the start of "2021-12-31 23:59:59", and the exact second would widen to the whole day.
  if (f == kStamp && std::sscanf(t.c_str(), "%d-%d-%d %d:%d:%d", &y, &m, &d, &hh, &mm, &ss) == 6) {
    return {wallSeconds(y, m, d, hh, mm, ss), wallSeconds(y, m, d, hh, mm, ss)};
  }
  int64_t low = 0, high = 0;
  if (std::sscanf(t.c_str(), "%d-%d-%d", &y, &m, &d) == 3) {
    low = high = dayNumber(y, m, d);
  } else if (std::sscanf(t.c_str(), "%d/%d", &m, &y) == 2) {
    low = dayNumber(y, m, 1);
    high = dayNumber(y, m, daysIn(y, m));
  } else {
    // A bare year arrives here after the scans above have put stray numbers into y and m, so y is
    // read afresh.
    y = std::atoi(t.c_str());
    low = dayNumber(y, 1, 1);
    high = dayNumber(y, 12, 31);
  }
  // Day bounds become the first second of the first day and the last second of the last one. Day 1
  // alone gives 0 to 86399.
  if (f == kStamp) return {(low - 1) * 86400, high * 86400 - 1};
  return {low, high};
}

bool isDate(Field f) { return f == kDay || f == kStamp || f == kTod || f == kPosted; }

// Whether one condition holds for the row.
bool holds(const Criterion& c, const Row& r) {
  if (isDate(c.field)) {
    const int64_t v = c.field == kDay ? r.day : c.field == kStamp ? r.stamp : c.field == kTod ? r.tod : r.posted;
    // A typed date is a range, so the operators below choose the end that fits: LT and GE look at
    // its start, LE and GT at its end. With "2022", the day 2022-12-31 satisfies LE and not GT.
    const auto [lo, hi] = dateRange(c.field, c.v1);
    switch (c.op) {
      case QVR_OP_EQ: return v >= lo && v <= hi;
      case QVR_OP_NE: return v < lo || v > hi;
      case QVR_OP_LT: return v < lo;
      case QVR_OP_LE: return v <= hi;
      case QVR_OP_GT: return v > hi;
      case QVR_OP_GE: return v >= lo;
      default: {
        // Runs from the start of the first value's range to the end of the second's.
        const bool in = v >= lo && v <= dateRange(c.field, c.v2).second;
        return c.op == QVR_OP_BETWEEN ? in : !in;
      }
    }
  }
  // -1, 0, 1 of the row's value against one typed value.
  std::function<int(const std::string&)> cmp;
  const std::string* text = nullptr;
  int length = 0;
  switch (c.field) {
    case kName:
      text = &r.name;
      length = r.group == 0 ? kNameLengthA : kNameLengthB;
      break;
    case kCode: text = &r.code; length = kCodeLength; break;
    default: break;
  }
  auto spaceship = [](auto a, auto b) { return a < b ? -1 : a > b ? 1 : 0; };
  auto shaped = [&](std::string v) {
    // Codes are stored in capitals, so "xyz" has to become "XYZ" before it is compared. Names are
    // left as typed.
    if (c.field == kCode) std::transform(v.begin(), v.end(), v.begin(), ::toupper);
    return v;
  };
  if (text != nullptr) {
    cmp = [&](const std::string& v) { return compareText(*text, shaped(v)); };
  } else {
    cmp = [&](const std::string& v) -> int {
      switch (c.field) {
        // Both sides are widened to 64 bits, so a typed number is not cut to the width of the
        // column.
        case kQty: return spaceship(int64_t{r.qty}, std::strtoll(v.c_str(), nullptr, 10));
        case kSmall: return spaceship(int64_t{r.small}, std::strtoll(v.c_str(), nullptr, 10));
        case kBig: return spaceship(r.big, std::strtoll(v.c_str(), nullptr, 10));
        // Decimals are compared exactly. This works because the stored values come from literals
        // such as 0.1, which strtod turns into the same double for "0,1".
        case kPrice: return spaceship(r.price, decimal(v));
        case kRate: return spaceship(r.rate, decimal(v));
        default: return spaceship(r.note, decimal(v));
      }
    };
  }
  switch (c.op) {
    case QVR_OP_EQ: return cmp(c.v1) == 0;
    case QVR_OP_NE: return cmp(c.v1) != 0;
    case QVR_OP_LT: return cmp(c.v1) < 0;
    case QVR_OP_LE: return cmp(c.v1) <= 0;
    case QVR_OP_GT: return cmp(c.v1) > 0;
    case QVR_OP_GE: return cmp(c.v1) >= 0;
    case QVR_OP_BETWEEN: return cmp(c.v1) >= 0 && cmp(c.v2) <= 0;
    case QVR_OP_NOT_BETWEEN: return !(cmp(c.v1) >= 0 && cmp(c.v2) <= 0);
    case QVR_OP_IN:
    case QVR_OP_NOT_IN: {
      const auto list = words(c.v1);
      // A value listed twice changes nothing. An empty list would make IN false and NOT IN true.
      const bool in = std::any_of(list.begin(), list.end(), [&](const std::string& v) { return cmp(v) == 0; });
      return c.op == QVR_OP_IN ? in : !in;
    }
    // LIKE and NOT LIKE end up here. They need a text field, since text is null for every other
    // kind.
    default: {
      std::string pattern = shaped(c.v1);
      // A lowercase "x" thus becomes "X%" and finds X, XY, XYZ and X_Z. A pattern that already
      // ends in "%" is left as it is.
      if (c.field == kCode && (pattern.empty() || pattern.back() != '%')) pattern += '%';
      std::string stored = *text;
      // The match runs over the padded text, so LIKE "abc" misses a stored "abc", which is
      // followed by blanks, while "abc%" finds it. "abcdefgh" fills the field in group A and
      // matches there, but in group B four blanks follow it.
      stored.resize(static_cast<size_t>(length), ' ');
      const bool matched = like(pattern, 0, stored, 0);
      return c.op == QVR_OP_LIKE ? matched : !matched;
    }
  }
}

// Whether the group writes the field's condition: it maps the field, be the
// group's field an index field, a filter field or one of neither kind.
bool written(Field f, int group) {
  const Place p = kPlaces[f];
  return (group == 0 ? p.a : p.b) >= 0;
}

// The rows a search with these criteria finds, by the folder's rules: a
// group that writes none of the conditions is not searched; in OR mode the
// conditions on the group's segment-date field and on a field flagged to
// join with AND still join the others with AND.
std::set<uint32_t> expectedRows(const std::vector<Row>& rows, const std::vector<Criterion>& criteria, bool orMode) {
  std::set<uint32_t> out;
  for (const Row& r : rows) {
    // any and all gather the ordinary conditions, apart gathers the ones that must hold in either
    // mode, and others tells whether there was an ordinary one at all.
    bool any = false, all = true, apart = true, others = false;
    int count = 0;
    for (const Criterion& c : criteria) {
      // A condition the group cannot write is passed over, not counted as failed.
      if (!written(c.field, r.group)) continue;
      ++count;
      const bool h = holds(c, r);
      // The segment date and, in OR mode, the code join with AND.
      if (c.field == (r.group == 0 ? kDay : kStamp) || (orMode && c.field == kCode)) {
        apart = apart && h;
        continue;
      }
      others = true;
      any = any || h;
      all = all && h;
    }
    // A search by code alone therefore finds no row of group B, instead of all of them.
    if (count == 0) continue;
    // With no ordinary condition, OR mode must not fail on an empty any, so the ones set apart
    // decide alone. For a price above 0 with a code like "X", the code is set apart and the price
    // is the single ordinary condition, so AND and OR give the same rows.
    const bool rest = !others || (orMode ? any : all);
    if (apart && rest) out.insert(r.id);
  }
  return out;
}

// ---- The fixture ----------------------------------------------------------------------

class LocalRowSearch : public StartedLibrary {
 protected:
  // The rows are built once for the suite and the tests just read them. Each test still writes and
  // loads an archive of its own.
  static void SetUpTestSuite() { rows_ = makeRows(); }

  void SetUp() override {
    StartedLibrary::SetUp();
    // The base class has already started the library, so it is shut down and started again with
    // the changed setting. This comes before the logon, which needs the running library.
    if (sortOnArrival_) {
      QvrCs_Term();
      settings_.sortHits = 1;
      ASSERT_TRUE(QvrCs_Init(&settings_));
    }
    root_ = (tmp_ / "archive").string();
    ar::ArchiveBuilder builder(everyTypeArchive());
    builder.write(root_);
    QvrResult r = QvrCs_Logon("LOCALARCH", "", ar::kAdminUser, ar::kAdminPassword, 'L', 0, root_.c_str(), &h_);
    ASSERT_EQ(r.severity, QVR_SEV_OK) << r.reason;
    // Group A's 50 rows go in first and group B's 20 after, in the order of the ids.
    ASSERT_EQ(loadGroup(&h_->session, kGroupA, rows_, 0), "");
    ASSERT_EQ(loadGroup(&h_->session, kGroupB, rows_, 1), "");
    ASSERT_EQ(QvrCs_OpenFolder(h_, "Every type", &folder_).severity, QVR_SEV_OK);
  }
  void TearDown() override {
    if (h_ != nullptr) QvrCs_Logoff(h_, 0);
    StartedLibrary::TearDown();
  }

  // Runs the search; the rows of its hits in their order.
  std::vector<uint32_t> search(QvrFolder* f, const std::vector<Criterion>& criteria, bool orMode = false) {
    // The criteria hold raw pointers into these buffers, so they are a member and not locals of
    // the loop, and must stay untouched until the search has run.
    typed_.clear();
    typed_.reserve(criteria.size() * 2);
    // Clears what the previous search left, so conditions on other fields do not carry over.
    for (int i = 0; i < f->fieldCount; ++i) {
      f->criteria[i].value1 = f->criteria[i].value2 = nullptr;
      f->criteria[i].op = QVR_OP_EQ;
    }
    for (const Criterion& c : criteria) {
      typed_.emplace_back(c.v1.begin(), c.v1.end());
      // The vector holds just the characters, so the terminator that a C text needs is added by
      // hand.
      typed_.back().push_back('\0');
      f->criteria[c.field].value1 = typed_.back().data();
      typed_.emplace_back(c.v2.begin(), c.v2.end());
      typed_.back().push_back('\0');
      f->criteria[c.field].value2 = typed_.back().data();
      // A field has one criterion slot, so a second condition on the same field would overwrite
      // the first.
      f->criteria[c.field].op = c.op;
    }
    int32_t at[2];
    result_ = QvrCs_SearchFolder(h_, f, orMode ? 1 : 0, 0, nullptr, nullptr, nullptr, at);
    std::vector<uint32_t> found;
    // The hits are gathered whatever the severity, because a search stopped at the maximum still
    // leaves its hits in the list. Callers check result_ themselves.
    for (QvrHit* x = QvrCs_GetFirstHit(h_, f); x != nullptr; x = QvrCs_GetNextHit(x)) {
      found.push_back(x->doc->locator->off);
    }
    return found;
  }

  static std::string describe(const std::vector<Criterion>& criteria) {
    // The texts must be in the order of the numbers that QvrCs_OperatorIndex returns.
    static const char* const kOps[] = {"=", "<>", "<", "<=", ">", ">=", "BETWEEN", "NOT BETWEEN", "IN", "NOT IN",
                                       "LIKE", "NOT LIKE"};
    std::string out;
    for (const Criterion& c : criteria) {
      out += "[field " + std::to_string(c.field) + " " + kOps[QvrCs_OperatorIndex(c.op)] + " '" + c.v1 + "'";
      if (!c.v2.empty()) out += " '" + c.v2 + "'";
      out += "] ";
    }
    return out;
  }

  void expectSame(const std::vector<Criterion>& criteria, bool orMode = false) {
    const std::vector<uint32_t> found = search(folder_, criteria, orMode);
    // A failed ASSERT leaves this function but not the test, so the remaining conditions of the
    // caller's loop still run.
    ASSERT_EQ(result_.severity, QVR_SEV_OK) << describe(criteria) << " reason " << result_.reason;
    // The comparison is by set, since the order of the hits has tests of its own. A set would hide
    // a row found twice, hence the check of the sizes.
    const std::set<uint32_t> got(found.begin(), found.end());
    EXPECT_EQ(got.size(), found.size()) << describe(criteria) << ": a row came twice";
    EXPECT_EQ(got, expectedRows(rows_, criteria, orMode)) << describe(criteria) << (orMode ? " (OR)" : "");
  }

  // The value of a field of a row that both groups keep, as a number.
  static double valueOf(const Row& r, Field f) {
    switch (f) {
      case kQty: return r.qty;
      // Very large numbers lose their last digits as a double, but the values in kBigs stay
      // distinct, so their order is kept.
      case kBig: return static_cast<double>(r.big);
      case kRate: return r.rate;
      case kDay: return static_cast<double>(r.day);
      case kStamp: return static_cast<double>(r.stamp);
      default: return static_cast<double>(r.tod);
    }
  }

  // The rows in load order, sorted by the keys; equal rows keep their order.
  std::vector<uint32_t> sortedRows(const std::vector<std::pair<Field, bool>>& keys, size_t count) const {
    // Takes the first rows in load order and sorts them afterwards. With a count of 7 this gives
    // the first seven found in sorted order, not the seven that would sort first overall.
    std::vector<Row> rows(rows_.begin(), rows_.begin() + static_cast<std::ptrdiff_t>(count));
    std::stable_sort(rows.begin(), rows.end(), [&](const Row& x, const Row& y) {
      // The first key that differs decides. If none does, the stable sort keeps load order.
      for (const auto& [f, ascending] : keys) {
        const double a = valueOf(x, f), b = valueOf(y, f);
        if (a != b) return ascending ? a < b : a > b;
      }
      return false;
    });
    std::vector<uint32_t> out;
    for (const Row& r : rows) out.push_back(r.id);
    return out;
  }

  // Read by SetUp, so a derived class must set it in its constructor.
  bool sortOnArrival_ = false;
  static std::vector<Row> rows_;
  TempDir tmp_;
  std::string root_;
  QvrHandle* h_ = nullptr;
  QvrFolder* folder_ = nullptr;
  QvrResult result_{};
  std::vector<std::vector<char>> typed_;
};

std::vector<Row> LocalRowSearch::rows_;

// The values typed for each field: its edges, values between the stored
// ones and values no row holds.
const std::vector<std::vector<std::string>> kTyped = {
    /* Name */ {"abc", "abc ", "Abc", "O'Brien", "abcdefgh", "abcdefghij", "abcdefghijk"},
    /* Code */ {"xyz", "x"},
    /* Qty */ {"-2147483648", "5", "2147483647"},
    /* Small */ {"-32768", "7", "32767"},
    /* Big */ {"-9223372036854775807", "0", "8589934593"},
    /* Price */ {"-1000000", "0,01", "999999,99", "1000000"},
    /* Rate */ {"-0,05", "0,1", "0,3"},
    /* Day */ {"2020-02-29", "02/2020", "2021-12-31", "2022"},
    /* Stamp */ {"2021-12-31 23:59:59", "2022-01-01 00:00:00", "2022"},
    /* Tod */ {"00:00:00", "12", "23:59:57"},
    /* Posted */ {"2020-02-29", "2022"},
    /* Note */ {"1"}};

// Both sides come from the same rows: the library's search and the plain filter above, which
// shares no code with it.
TEST_F(LocalRowSearch, EveryOperatorOnEveryFieldFindsWhatAPlainFilterFinds) {
  const uint32_t ordered[] = {QVR_OP_EQ, QVR_OP_NE, QVR_OP_LT, QVR_OP_LE, QVR_OP_GT, QVR_OP_GE};
  for (int f = 0; f < kFieldCount; ++f) {
    const Field field = static_cast<Field>(f);
    const auto& values = kTyped[static_cast<size_t>(f)];
    for (const std::string& v : values) {
      for (uint32_t op : ordered) expectSame({{field, op, v, ""}});
    }
    // Neighbouring values form the pairs, and some run from high to low, as "xyz" and "x" do.
    for (size_t i = 0; i + 1 < values.size(); ++i) {
      const std::string& low = values[i];
      const std::string& high = values[i + 1];
      for (uint32_t op : {QVR_OP_BETWEEN, QVR_OP_NOT_BETWEEN}) {
        const std::vector<Criterion> c = {{field, op, low, high}};
        // This first search just finds out whether the library refuses the pair as reversed. If it
        // does, the values are swapped, and expectSame searches again in either case.
        const std::vector<uint32_t> found = search(folder_, c);
        if (result_.severity == QVR_SEV_BAD_CRITERION && result_.reason == QVR_REASON_BETWEEN_REVERSED) {
          expectSame({{field, op, high, low}});
        } else {
          expectSame(c);
        }
      }
    }
    if (isDate(field)) continue;
    // Lists of values, some twice.
    std::string list;
    // Takes every second value and then the first once more, so quantity gives "-2147483648
    // 2147483647 -2147483648".
    for (size_t i = 0; i < values.size(); i += 2) list += values[i] + " ";
    list += values.front();
    // Names get a list of their own, with "abc" twice and one item longer than group A's field.
    if (field == kName) list = "abc O'Brien abcdefghij a abc";
    expectSame({{field, QVR_OP_IN, list, ""}});
    expectSame({{field, QVR_OP_NOT_IN, list, ""}});
  }
}

TEST_F(LocalRowSearch, PatternsMatchWhatAPlainFilterMatches) {
  const std::vector<std::string> names = {"abc",  "abc%", "%abc", "%bc%", "a_c",    "a_c%",      "_bc%",
                                          "a%c%", "%c",   "%",    "ab c%", "O'B%",   "abcdefgh",  "a__",
                                          "a%",   "%h",   "%h%",  "_",    "abcdefghij%"};
  for (const std::string& p : names) {
    expectSame({{kName, QVR_OP_LIKE, p, ""}});
    expectSame({{kName, QVR_OP_NOT_LIKE, p, ""}});
  }
  // Typed in small letters, so the change to capitals is tested together with the pattern.
  for (const char* p : {"x", "%z", "x_z", "a b", "abcdef", "%"}) {
    expectSame({{kCode, QVR_OP_LIKE, p, ""}});
    expectSame({{kCode, QVR_OP_NOT_LIKE, p, ""}});
  }
}

TEST_F(LocalRowSearch, ConditionsJoinedByAndAndByOr) {
  // The sets mix ordinary fields with those that have a special part in OR mode, the segment dates
  // and the code, and with fields that group B does not have.
  const std::vector<std::vector<Criterion>> sets = {
      {{kQty, QVR_OP_GE, "0", ""}, {kPrice, QVR_OP_LT, "12,5", ""}},
      {{kName, QVR_OP_LIKE, "a%", ""}, {kRate, QVR_OP_IN, "0,1 0,3", ""}, {kSmall, QVR_OP_NE, "0", ""}},
      {{kDay, QVR_OP_GE, "2022-01-01", ""}, {kBig, QVR_OP_LT, "1", ""}},
      {{kDay, QVR_OP_BETWEEN, "2020-02-29", "2022-01-01"}, {kTod, QVR_OP_LT, "12", ""},
       {kName, QVR_OP_NOT_LIKE, "%c%", ""}},
      {{kStamp, QVR_OP_EQ, "2022", ""}, {kPosted, QVR_OP_NE, "2022-01-31", ""}, {kCode, QVR_OP_EQ, "xy", ""}},
      {{kPrice, QVR_OP_GT, "0", ""}, {kCode, QVR_OP_LIKE, "X", ""}},
      {{kQty, QVR_OP_LT, "0", ""}, {kCode, QVR_OP_NE, "xyz", ""}, {kName, QVR_OP_EQ, "abc", ""},
       {kDay, QVR_OP_LE, "2022", ""}},
  };
  // Each set runs in both modes, since the special fields make a difference in OR mode.
  for (const auto& s : sets) {
    expectSame(s, false);
    expectSame(s, true);
  }
}

TEST_F(LocalRowSearch, HitsComeInRowOrderUpToTheFoldersMaximum) {
  // True for every row, and both groups map the quantity. Some condition is needed, because a
  // group that writes none is not searched.
  const std::vector<Criterion> all = {{kQty, QVR_OP_GE, "-2147483648", ""}};
  const std::vector<uint32_t> every = search(folder_, all);
  ASSERT_EQ(result_.severity, QVR_SEV_OK);
  std::vector<uint32_t> inOrder(rows_.size());
  for (size_t i = 0; i < inOrder.size(); ++i) inOrder[i] = static_cast<uint32_t>(i);
  EXPECT_EQ(every, inOrder) << "group by group, segment by segment, row by row";

  QvrFolder* limited = nullptr;
  ASSERT_EQ(QvrCs_OpenFolder(h_, "First seven", &limited).severity, QVR_SEV_OK);
  const std::vector<uint32_t> seven = search(limited, all);
  // Reaching the maximum is reported as a cancelled search, yet the seven hits found so far stay
  // in the list.
  EXPECT_EQ(result_.severity, QVR_SEV_CANCELLED);
  EXPECT_EQ(result_.reason, QVR_REASON_MAX_HITS);
  EXPECT_EQ(seven, std::vector<uint32_t>(inOrder.begin(), inOrder.begin() + 7));
}

TEST_F(LocalRowSearch, TheSortCommandOrdersTheHitsByEachFieldBothWays) {
  const std::vector<Criterion> all = {{kQty, QVR_OP_GE, "-2147483648", ""}};
  for (Field f : {kQty, kBig, kRate, kDay, kStamp, kTod}) {
    for (bool ascending : {true, false}) {
      // Searching again before each sort puts the hits back in load order. Otherwise rows with
      // equal values would keep the order of the previous sort and differ from sortedRows.
      search(folder_, all);
      const QvrSortEntry key{f, static_cast<uint8_t>(ascending ? 1 : 0)};
      QvrCs_SortHits(h_, folder_, 1, &key, nullptr, nullptr);
      std::vector<uint32_t> order;
      for (QvrHit* x = QvrCs_GetFirstHit(h_, folder_); x != nullptr; x = QvrCs_GetNextHit(x)) {
        order.push_back(x->doc->locator->off);
      }
      EXPECT_EQ(order, sortedRows({{f, ascending}}, rows_.size())) << "field " << f << (ascending ? " up" : " down");
      // Sorting relinks the list, so its end is checked separately from the walk that starts at
      // the front.
      EXPECT_EQ(QvrCs_GetLastHit(h_, folder_)->doc->locator->off, order.back()) << "the list's last hit";
    }
  }
}

TEST_F(LocalRowSearch, AChosenSegmentLimitsTheSearchToItsRows) {
  QvrFolder* f = nullptr;
  ASSERT_EQ(QvrCs_OpenFolder(h_, "By segment", &f).severity, QVR_SEV_OK);
  QvrCriterion& segment = f->criteria[1];
  ASSERT_EQ(segment.kind, QVR_CRIT_SEGMENT);
  // The 50 rows of group A at 25 to a segment.
  ASSERT_EQ(segment.segmentCount, 2);
  // The latest segment first: the second load's rows.
  const std::pair<uint32_t, uint32_t> rowsOf[] = {{25, 50}, {0, 25}};
  for (int k = 0; k < 2; ++k) {
    std::vector<uint32_t> expected;
    for (uint32_t id = rowsOf[k].first; id < rowsOf[k].second; ++id) expected.push_back(id);
    // The segment must narrow the search both beside another condition and as the single one.
    for (bool alone : {false, true}) {
      for (int i = 0; i < f->fieldCount; ++i) {
        f->criteria[i].value1 = f->criteria[i].value2 = nullptr;
        f->criteria[i].op = QVR_OP_EQ;
      }
      char every[] = "-2147483648";
      if (!alone) {
        f->criteria[0].op = QVR_OP_GE;
        f->criteria[0].value1 = every;
      }
      // A segment is chosen by pointing at an entry of the criterion's own list. It has no typed
      // value.
      segment.segment = &segment.segments[k];
      int32_t at[2];
      const QvrResult r = QvrCs_SearchFolder(h_, f, 0, 0, nullptr, nullptr, nullptr, at);
      ASSERT_EQ(r.severity, QVR_SEV_OK) << r.reason;
      std::vector<uint32_t> found;
      for (QvrHit* x = QvrCs_GetFirstHit(h_, f); x != nullptr; x = QvrCs_GetNextHit(x)) {
        found.push_back(x->doc->locator->off);
      }
      EXPECT_EQ(found, expected) << "segment " << segment.segment->segment->name << (alone ? " alone" : "");
    }
  }
}

class LocalRowSearchSorted : public LocalRowSearch {
 protected:
  // The constructor runs before SetUp, which is where the flag is read.
  LocalRowSearchSorted() { sortOnArrival_ = true; }
};

// Hits take their place by the folder's sort list as they arrive; the
// maximum keeps the first ones found, in that order.
TEST_F(LocalRowSearchSorted, HitsArriveInTheFoldersSortOrderUpToItsMaximum) {
  const std::vector<Criterion> all = {{kQty, QVR_OP_GE, "-2147483648", ""}};
  const std::vector<std::pair<Field, bool>> keys = {{kQty, false}, {kDay, true}};
  EXPECT_EQ(search(folder_, all), sortedRows(keys, rows_.size()));
  QvrFolder* limited = nullptr;
  ASSERT_EQ(QvrCs_OpenFolder(h_, "First seven", &limited).severity, QVR_SEV_OK);
  // Rows 0 to 6 are found first and then ordered. Later rows with larger quantities do not push
  // them out.
  EXPECT_EQ(search(limited, all), sortedRows(keys, 7));
  EXPECT_EQ(result_.reason, QVR_REASON_MAX_HITS);
}

}  // namespace
}  // namespace ostrell::test
