// The WHERE texts of a folder search and the criterion errors, seen through
// a search exit that serves the folder's groups.
#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tav/cs/rt/qvrtime.h"
#include "tests/tav/cs/api/search_fixture.h"

namespace ostrell::test {
namespace {

// Fields: 0 B, 1 I, 2 N, 3 D, 4 S, 5 N holding a day number.
class SearchWhere : public SearchFixture {
 protected:
  // The folder is opened once per test, but tests go on changing def_ afterwards, and the next
  // search sees those changes without a new open(). The fatal assertion at the end matters: when
  // SetUp fails this way the test body does not run, so no test uses a null folder_.
  void SetUp() override {
    SearchFixture::SetUp();
    prepare("BINDSN");
    QvrFolderField& d = def_->fields[5];
    d.qual = 'D';
    std::strcpy(d.dsplDateFmt, "%Y-%m-%d");
    d.range.i.min = 1;
    d.range.i.max = 30000;
    d.dateDefType = 'D';
    folder_ = open();
    ASSERT_NE(folder_, nullptr);
  }

  // Runs the search with the criteria set; the WHERE text the exit saw.
  std::string run(uint8_t orMode = 0) {
    // Both places start at -1, so a 0 found after the call was written by the search and means the
    // first field or first value.
    int32_t at[2] = {-1, -1};
    // The exit's list of texts grows over a whole test. Comparing its size before and after the
    // call tells a refused search from one that ran; without it, the text of an earlier run would
    // be returned as if it were new.
    const size_t before = exitScript().wheres.size();
    last_ = QvrCs_SearchFolder(h_, folder_, orMode, 0, nullptr, nullptr, nullptr, at);
    errorAt_[0] = at[0];
    errorAt_[1] = at[1];
    return exitScript().wheres.size() > before ? exitScript().wheres.back() : std::string("<not searched>");
  }

  // For a full date the parsed range is a single day, so its low end is the day number. The check
  // inside is non-fatal because gtest's fatal assertions need a function that returns void.
  static int64_t day(const char* text) {
    int64_t low = 0, high = 0;
    EXPECT_EQ(QvrTime_ParseRange(text, "%Y-%m-%d", 'D', &low, &high), 0);
    return low;
  }
  static std::string n(int64_t v) { return std::to_string(v); }

  QvrFolder* folder_ = nullptr;
  QvrResult last_{};
  // Index of the field at fault and number of its value, counted from 0, as the last run() left
  // them.
  int32_t errorAt_[2] = {};
};

// One criterion and the bare condition expected from it; where() adds the text around it. v2 stays
// null for operators that take one value.
struct WhereCase {
  int field;
  uint32_t op;
  const char* v1;
  const char* v2;
  std::string condition;
};

// Integers lose outer blanks, a decimal comma becomes a point with two places, and quotes are
// doubled, so a value of two quotes ends up as six. IN splits at blanks and takes a run of them as
// one. LIKE puts % around a value that has none and leaves %abc% as it is. A date can cover a
// range: "2022" with EQ runs from 1 January to 31 December, and LT compares with the first day of
// that range.
TEST_F(SearchWhere, ConditionsByOperatorAndType) {
  const std::string d1 = n(day("2022-03-01"));
  const std::string d5 = n(day("2022-03-05"));
  const std::vector<WhereCase> cases = {
      {0, QVR_OP_EQ, "42", nullptr, "c0 = 42"},
      {0, QVR_OP_NE, "-7", nullptr, "c0 <> -7"},
      {0, QVR_OP_GT, "9999999999", nullptr, "c0 > 9999999999"},
      {1, QVR_OP_LT, " 5 ", nullptr, "c1 < 5"},
      {1, QVR_OP_LE, "5", nullptr, "c1 <= 5"},
      {1, QVR_OP_GE, "-5", nullptr, "c1 >= -5"},
      {1, QVR_OP_IN, "1 2 3", nullptr, "c1 IN  ( 1 , 2 , 3 ) "},
      {1, QVR_OP_NOT_IN, "4   5", nullptr, "c1 NOT IN  ( 4 , 5 ) "},
      {2, QVR_OP_BETWEEN, "3", "9", "c2 BETWEEN 3 AND 9"},
      {2, QVR_OP_NOT_BETWEEN, "-3", "3", "c2 NOT BETWEEN -3 AND 3"},
      {3, QVR_OP_EQ, "12,5", nullptr, "c3 = 12.50"},
      {3, QVR_OP_IN, "1 2,25", nullptr, "c3 IN  ( 1.00 , 2.25 ) "},
      {4, QVR_OP_EQ, "O'Brien", nullptr, "c4 = 'O''Brien'"},
      {4, QVR_OP_NE, "''", nullptr, "c4 <> ''''''"},
      {4, QVR_OP_LIKE, "abc", nullptr, "c4 LIKE '%abc%'"},
      {4, QVR_OP_LIKE, "%abc%", nullptr, "c4 LIKE '%abc%'"},
      {4, QVR_OP_NOT_LIKE, "a'b", nullptr, "c4 NOT LIKE '%a''b%'"},
      {4, QVR_OP_IN, "x y'", nullptr, "c4 IN  ( 'x' , 'y''' ) "},
      {4, QVR_OP_BETWEEN, "a", "b", "c4 BETWEEN 'a' AND 'b'"},
      {5, QVR_OP_EQ, "2022-03-01", nullptr, "c5 BETWEEN " + d1 + " AND " + d1},
      {5, QVR_OP_EQ, "2022", nullptr, "c5 BETWEEN " + n(day("2022-01-01")) + " AND " + n(day("2022-12-31"))},
      {5, QVR_OP_NE, "2022-03-01", nullptr, "c5 NOT BETWEEN " + d1 + " AND " + d1},
      {5, QVR_OP_LT, "2022", nullptr, "c5 < " + n(day("2022-01-01"))},
      {5, QVR_OP_LE, "2022-03-01", nullptr, "c5 <= " + d1},
      {5, QVR_OP_GT, "2022-03-05", nullptr, "c5 > " + d5},
      {5, QVR_OP_GE, "2022-03-05", nullptr, "c5 >= " + d5},
      {5, QVR_OP_BETWEEN, "2022-03-01", "2022-03-05", "c5 BETWEEN " + d1 + " AND " + d5},
      {5, QVR_OP_NOT_BETWEEN, "2022-03-01", "2022-03-05", "c5 NOT BETWEEN " + d1 + " AND " + d5},
  };
  for (const WhereCase& c : cases) {
    // Criteria stay in the folder between runs, so without this the previous case's condition
    // would be joined to this one.
    clearAll(folder_);
    set(folder_, c.field, c.op, c.v1, c.v2);
    EXPECT_EQ(run(), where(c.condition)) << "field " << c.field << " op " << c.op << " value " << c.v1;
    EXPECT_EQ(last_.severity, QVR_SEV_OK);
  }
}

TEST_F(SearchWhere, SeveralConditionsJoin) {
  clearAll(folder_);
  set(folder_, 0, QVR_OP_EQ, "1");
  set(folder_, 4, QVR_OP_EQ, "x");
  // The same criteria are searched twice; only the mode argument changes the joining word.
  EXPECT_EQ(run(0), where("c0 = 1 AND c4 = 'x'"));
  EXPECT_EQ(run(1), where("c0 = 1 OR c4 = 'x'"));
  // In OR mode a field flagged 0x2 and 0x4 joins with AND in a text of its own.
  def_->fields[4].usrMask = 0x6;
  set(folder_, 1, QVR_OP_EQ, "2");
  // Field 4 leaves the OR chain although it comes between no other changes: fields 0 and 1 are
  // joined with OR, and its condition follows in brackets, so it must hold whichever of them
  // matches.
  EXPECT_EQ(run(1), where("c0 = 1 OR c1 = 2") + " AND  ( c4 = 'x' ) ");
  clearAll(folder_);
  set(folder_, 4, QVR_OP_EQ, "x");
  // With no other condition the front part stays blank. The 6 characters of "WHERE " and 80 blanks
  // make 86, which is the 81-character area seen in the segment date test plus the 5 characters of
  // an " AND " that is not needed.
  EXPECT_EQ(run(1), "WHERE " + std::string(80, ' ') + " ( c4 = 'x' ) ") << "only the AND text";
}

// Segments that lie wholly on the open side of a "later" or "earlier" condition
// hold matches too; a condition that excludes a range may match in any segment.
TEST_F(SearchWhere, SegmentDateRangeFollowsTheOperator) {
  def_->groups[0].fields[5].mask = 0x1 | 0x4;
  const int64_t d = day("2022-03-01");
  // The day range expected in the segment request. An open side is the int64 limit, and -1 on both
  // sides stands for no range at all. The bound for LT is the day itself, one day wider than the
  // condition, which does no harm since the WHERE text still excludes that day.
  struct Case {
    uint32_t op;
    int64_t low, high;
  } cases[] = {{QVR_OP_EQ, d, d},           {QVR_OP_GT, d, INT64_MAX}, {QVR_OP_GE, d, INT64_MAX},
               {QVR_OP_LT, INT64_MIN, d},   {QVR_OP_LE, INT64_MIN, d}, {QVR_OP_NE, -1, -1},
               {QVR_OP_NOT_BETWEEN, -1, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.op);
    clearAll(folder_);
    set(folder_, 5, c.op, "2022-03-01", c.op == QVR_OP_NOT_BETWEEN ? "2022-03-01" : nullptr);
    set(folder_, 1, QVR_OP_EQ, "3");
    run();
    // Fatal, because back() on an empty vector is undefined.
    ASSERT_FALSE(exitScript().segments.empty());
    EXPECT_EQ(exitScript().segments.back().value1.b, c.low);
    EXPECT_EQ(exitScript().segments.back().value2.b, c.high);
  }
}

TEST_F(SearchWhere, SegmentDateConditionStandsInTheReservedArea) {
  def_->groups[0].fields[5].mask = 0x1 | 0x4;
  const std::string d1 = n(day("2022-03-01"));
  clearAll(folder_);
  set(folder_, 5, QVR_OP_EQ, "2022-03-01");
  std::string condition = "c5 BETWEEN " + d1 + " AND " + d1;
  std::string alone = "WHERE " + condition;
  // With five-digit day numbers the text is 32 characters long, so 49 blanks fill it up to 81.
  alone.resize(81, ' ');
  EXPECT_EQ(run(), alone);
  ASSERT_FALSE(exitScript().segments.empty());
  EXPECT_EQ(exitScript().segments.back().value1.b, day("2022-03-01"));
  EXPECT_EQ(exitScript().segments.back().value2.b, day("2022-03-01"));
  set(folder_, 1, QVR_OP_EQ, "3");
  std::string both = "WHERE " + condition;
  both.resize(81, ' ');
  // Other conditions go behind the padded area, in brackets of their own, so the date condition
  // keeps its fixed place at the front.
  both += " AND  ( c1 = 3 ) ";
  EXPECT_EQ(run(), both);
}

TEST_F(SearchWhere, MapTypesOverTwoGroupFields) {
  def_->fields[1].mapType = 2;
  // Gives folder field 1 a second group field, which is why c2 appears in the conditions below
  // although no criterion is set on field 2.
  def_->maps[0].entries[1].index2 = 2;
  clearAll(folder_);
  set(folder_, 1, QVR_OP_EQ, "5");
  // Map type 2 treats the two columns as the ends of a range that must contain the value.
  EXPECT_EQ(run(), where(" ( c1 <= 5 AND c2 >= 5 ) "));
  def_->fields[1].mapType = 3;
  // Map type 3 accepts the value in either column. The criterion is still the one set above; only
  // the mapping has changed.
  EXPECT_EQ(run(), where(" ( c1 = 5 OR c2 = 5 ) "));
}

// Built on the base fixture because it needs its own definition with one field and two groups, not
// the six-field folder that SearchWhere opens.
TEST_F(SearchFixture, ChoiceListsTranslateAndNarrowTheGroups) {
  // A choice field over two groups, only the second of which has the
  // chosen value.
  prepare("S", 2);
  def_->fields[0].range.stringWild = 0;
  // The first list holds the database values, the second the texts a user chooses from, paired by
  // position.
  valueLists(def_->groups[0].fields[0], {"a1"}, {"Alpha"});
  valueLists(def_->groups[1].fields[0], {"b%", "b2"}, {"Beta", "Beta two"});
  QvrFolder* folder = open();
  ASSERT_EQ(folder->criteria[0].kind, QVR_CRIT_CHOICE);
  set(folder, 0, QVR_OP_EQ, "Beta");
  int32_t at[2];
  QvrResult r = QvrCs_SearchFolder(h_, folder, 0, 0, nullptr, nullptr, nullptr, at);
  EXPECT_EQ(r.severity, QVR_SEV_OK);
  // "Beta" is not among the first group's choices, so nothing there could match and that group is
  // skipped. "Beta two" is a different choice and adds no condition for b2.
  ASSERT_EQ(exitScript().wheres.size(), 1u) << "only the second group is searched";
  EXPECT_EQ(exitScript().wheres[0], where("c0 LIKE 'b%'")) << "a database value with % is matched with LIKE";
  set(folder, 0, QVR_OP_EQ, "Gamma");
  r = QvrCs_SearchFolder(h_, folder, 0, 0, nullptr, nullptr, nullptr, at);
  // A text that no group offers is an error in the criterion, not a search with an empty result.
  EXPECT_EQ(r.severity, QVR_SEV_BAD_CRITERION);
  EXPECT_EQ(r.reason, QVR_REASON_NOT_A_CHOICE);
}

// v1 is a std::string here because some cases build long values. valueNumber is 0 for the first
// value and 1 for the second.
struct ErrorCase {
  int field;
  uint32_t op;
  std::string v1;
  const char* v2;
  uint32_t reason;
  int32_t valueNumber;
};

TEST_F(SearchWhere, CriterionErrors) {
  // Field 2 now allows EQ alone, so LT is refused, and so is EQ combined with NE even though one
  // of its bits is allowed.
  folder_->criteria[2].ops = QVR_OP_EQ;
  // 200000 is a valid number but above the field's limit of 100000, and the 20-digit value does
  // not fit in 64 bits. "1,234" has three decimals where two are kept. An incomplete BETWEEN
  // reports whichever value is empty; a reversed one reports the second.
  const std::vector<ErrorCase> cases = {
      {1, QVR_OP_EQ, "12x", nullptr, QVR_REASON_BAD_INTEGER, 0},
      {1, QVR_OP_EQ, "200000", nullptr, QVR_REASON_BAD_INTEGER, 0},
      {0, QVR_OP_EQ, "abc", nullptr, QVR_REASON_BAD_INTEGER, 0},
      {0, QVR_OP_EQ, "99999999999999999999", nullptr, QVR_REASON_BAD_INTEGER, 0},
      {2, QVR_OP_LT, "1", nullptr, QVR_REASON_OPERATOR_NOT_ALLOWED, 0},
      {2, QVR_OP_EQ | QVR_OP_NE, "1", nullptr, QVR_REASON_OPERATOR_NOT_ALLOWED, 0},
      {3, QVR_OP_EQ, "1,234", nullptr, QVR_REASON_BAD_DECIMAL, 0},
      {3, QVR_OP_EQ, "x", nullptr, QVR_REASON_BAD_DECIMAL, 0},
      {3, QVR_OP_EQ, "2000000", nullptr, QVR_REASON_BAD_DECIMAL, 0},
      {5, QVR_OP_EQ, "no date", nullptr, QVR_REASON_BAD_DATE, 0},
      {5, QVR_OP_EQ, "2099-01-01", nullptr, QVR_REASON_BAD_DATE, 0},
      {5, QVR_OP_LIKE, "2022", nullptr, QVR_REASON_OPERATOR_NOT_ALLOWED, 0},
      {4, QVR_OP_EQ, std::string(21, 'x'), nullptr, QVR_REASON_VALUE_TOO_LONG, 0},
      {4, QVR_OP_IN, "a " + std::string(255, 'x'), nullptr, QVR_REASON_VALUE_TOO_LONG, 0},
      {1, QVR_OP_BETWEEN, "1", "", QVR_REASON_BETWEEN_INCOMPLETE, 1},
      {1, QVR_OP_BETWEEN, "", "1", QVR_REASON_BETWEEN_INCOMPLETE, 0},
      {1, QVR_OP_BETWEEN, "9", "3", QVR_REASON_BETWEEN_REVERSED, 1},
      {5, QVR_OP_BETWEEN, "2022-03-05", "2022-03-01", QVR_REASON_BETWEEN_REVERSED, 1},
      {1, QVR_OP_LT, "L", nullptr, QVR_REASON_LATEST_NOT_ALLOWED, 0},
  };
  for (const ErrorCase& c : cases) {
    clearAll(folder_);
    set(folder_, c.field, c.op, c.v1.c_str(), c.v2);
    // A criterion error must stop the search before the exit is called.
    EXPECT_EQ(run(), "<not searched>");
    EXPECT_EQ(last_.severity, QVR_SEV_BAD_CRITERION) << c.v1;
    EXPECT_EQ(last_.reason, c.reason) << c.v1;
    EXPECT_EQ(errorAt_[0], c.field) << c.v1;
    EXPECT_EQ(errorAt_[1], c.valueNumber) << c.v1;
  }
  // Inserts of an integer out of its limits: value, name, minimum, maximum.
  clearAll(folder_);
  set(folder_, 1, QVR_OP_EQ, "200000");
  run();
  // Fatal, because the inserts depend on the reason: below, two of them are read as pointers to
  // int32, which would be wrong for another error.
  ASSERT_EQ(last_.reason, QVR_REASON_BAD_INTEGER);
  EXPECT_STREQ(reinterpret_cast<const char*>(last_.inserts[0].value), "200000");
  EXPECT_STREQ(reinterpret_cast<const char*>(last_.inserts[1].value), "Field 1");
  EXPECT_EQ(last_.inserts[2].type, static_cast<uint32_t>(QVR_INSERT_INT32_PTR));
  EXPECT_EQ(*reinterpret_cast<const int32_t*>(last_.inserts[2].value), -100000);
  EXPECT_EQ(*reinterpret_cast<const int32_t*>(last_.inserts[3].value), 100000);
  // A date outside the limits names the earliest and latest dates.
  set(folder_, 1, QVR_OP_EQ, nullptr);
  set(folder_, 5, QVR_OP_EQ, "2099-01-01");
  // Field 1 was emptied first, so the date is the one value left that can fail.
  run();
  ASSERT_EQ(last_.reason, QVR_REASON_BAD_DATE);
  // The minimum of 1 set in SetUp prints as this date, so day 1 is 1 January 1970. The maximum of
  // 30000 then falls in 2052, well before 2099.
  EXPECT_STREQ(reinterpret_cast<const char*>(last_.inserts[2].value), "1970-01-01");
}

TEST_F(SearchWhere, EmptyAndRequiredFields) {
  clearAll(folder_);
  run();
  EXPECT_EQ(last_.reason, QVR_REASON_NO_CRITERIA);
  EXPECT_EQ(errorAt_[0], 0) << "the first query field";
  // A required field must have a value even when another field already gives the search a
  // condition.
  def_->fields[3].usrMask = QVR_FIELD_REQUIRED;
  set(folder_, 0, QVR_OP_EQ, "1");
  run();
  EXPECT_EQ(last_.reason, QVR_REASON_REQUIRED_EMPTY);
  EXPECT_EQ(errorAt_[0], 3);
  EXPECT_STREQ(reinterpret_cast<const char*>(last_.inserts[0].value), "Field 3");
}

TEST_F(SearchWhere, LongInListsGiveACriterionErrorNotACutText) {
  std::string many;
  // As typed, the list takes 6 characters per number, 30000 in all. In the condition each number
  // takes about 8 with its " , ", so the text grows to about 40000 and passes the limit of 31999.
  for (int i = 0; i < 5000; ++i) many += std::to_string(10000 + i) + " ";
  clearAll(folder_);
  set(folder_, 1, QVR_OP_IN, many.c_str());
  EXPECT_EQ(run(), "<not searched>");
  EXPECT_EQ(last_.severity, QVR_SEV_BAD_CRITERION);
  EXPECT_EQ(last_.reason, QVR_REASON_VALUE_TOO_LONG);
  EXPECT_EQ(errorAt_[0], 1);
  EXPECT_EQ(*reinterpret_cast<const int32_t*>(last_.inserts[2].value), 31999);
  // A list that fits goes whole.
  std::string fits;
  // 2000 numbers at about 8 characters make some 16000, well within the limit.
  for (int i = 0; i < 2000; ++i) fits += std::to_string(10000 + i) + " ";
  set(folder_, 1, QVR_OP_IN, fits.c_str());
  const std::string w = run();
  EXPECT_EQ(last_.severity, QVR_SEV_OK);
  EXPECT_LT(w.size(), 32000u);
  // The last number followed by the closing bracket shows that the end of the list is there.
  EXPECT_NE(w.find("11999 ) "), std::string::npos);
}

TEST_F(SearchWhere, RelativeDates) {
  int64_t low = 0, high = 0;
  const int64_t today = QvrTime_Now('D');
  // h stands for today; case and leading blanks do not matter. The second argument is the unit for
  // an offset that names none.
  ASSERT_EQ(QvrCs_ParseRelativeDate(" h", 'D', 'D', "%Y-%m-%d", &low, &high), 0);
  EXPECT_EQ(low, today);
  EXPECT_EQ(high, today);
  // The unit written in the text wins over the default: t makes this three days, not three months.
  ASSERT_EQ(QvrCs_ParseRelativeDate("H -3 t", 'M', 'D', "%Y-%m-%d", &low, &high), 0);
  EXPECT_EQ(low, today - 3);
  ASSERT_EQ(QvrCs_ParseRelativeDate("h 2", 'D', 'D', "%Y-%m-%d", &low, &high), 0);
  EXPECT_EQ(low, today + 2);
  ASSERT_EQ(QvrCs_ParseRelativeDate("h -1 j", 'D', 'D', "%Y-%m-%d", &low, &high), 0);
  // A year is not a fixed number of days, so the expected value comes from the calendar function.
  EXPECT_EQ(low, QvrTime_AddInterval(today, 0, 0, -1, 0, 0, 0, 'D'));
  EXPECT_EQ(QvrCs_ParseRelativeDate("h 2 x", 'D', 'D', "%Y-%m-%d", &low, &high), -1);
  EXPECT_EQ(QvrCs_ParseRelativeDate("h 2", 'H', 'D', "%Y-%m-%d", &low, &high), -1) << "hours are no unit here";
  EXPECT_EQ(QvrCs_ParseRelativeDate("2022-03-01", 'D', 'D', "%Y-%m-%d", &low, &high), -1) << "no code";
  // Codes inside a date stand for today's day, month and year.
  ASSERT_EQ(QvrCs_ParseRelativeDate("m/t/j", 'D', 'D', "%m/%d/%y", &low, &high), 0);
  EXPECT_EQ(low, today);
  // The latest code of a search and the relative date of a criterion.
  char out[QVR_CRITERION_TEXT_SIZE];
  def_->fields[5].dateDefArg = 1;
  EXPECT_STRNE(QvrCs_ConvertCriterionValue(folder_, 5, "h", out, nullptr), "");
}

TEST_F(SearchWhere, OperatorTable) {
  EXPECT_EQ(QvrCs_OperatorIndex(QVR_OP_EQ), 0);
  EXPECT_EQ(QvrCs_OperatorIndex(QVR_OP_BETWEEN), 6);
  EXPECT_EQ(QvrCs_OperatorIndex(QVR_OP_IN), 8);
  EXPECT_EQ(QvrCs_OperatorIndex(QVR_OP_NOT_LIKE), 11);
  // 12 is one past the last index and means "not exactly one known operator": several bits, an
  // unknown bit or none.
  EXPECT_EQ(QvrCs_OperatorIndex(QVR_OP_EQ | QVR_OP_NE), 12);
  EXPECT_EQ(QvrCs_OperatorIndex(0x1000), 12);
  EXPECT_EQ(QvrCs_OperatorIndex(0), 12);
}

}  // namespace
}  // namespace ostrell::test
