// Archive dates and times: formatting, parsing, conversion, intervals, now.
#include "tav/cs/rt/qvrtime.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tav/cs/rt/qvrtime_impl.h"

namespace {

// Puts the process into a time zone for the test and back afterwards.
class Zone {
 public:
  // Zones nest: a test's own Zone saves the fixture's "UTC0" as the old value and, being destroyed
  // first, puts it back before the fixture restores the process's original setting.
  explicit Zone(const char* tz) {
    // The text is copied before setenv runs, because the pointer from getenv may no longer be
    // valid once the variable changes.
    if (const char* old = std::getenv("TZ")) old_ = old;
    setenv("TZ", tz, 1);
    // localtime_r need not look at TZ again by itself, so the C library is told to reread it after
    // each change.
    tzset();
  }
  ~Zone() {
    // An unset TZ and an empty one mean different things to the C library, hence the separate
    // unsetenv path.
    if (old_) setenv("TZ", old_->c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }

 private:
  // Empty when TZ was not set at construction.
  std::optional<std::string> old_;
};

// Values computed independently of the code under test.
int64_t wallSeconds(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
  // Months are passed as 1 to 12 and shifted to tm's 0 to 11. timegm ignores TZ, so the expected
  // values stay the same whichever Zone is active.
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  return static_cast<int64_t>(timegm(&tm));
}
// Day numbers start at 1 for 1 January 1970: its midnight is second 0, and 0 / 86400 + 1 = 1. The
// division is exact, since the value is always a midnight.
int64_t dayNumber(int y, int mo, int d) { return wallSeconds(y, mo, d) / 86400 + 1; }
// 19800 seconds. The minus sign in a POSIX TZ string means east of Greenwich, so local time is UTC
// plus this amount.
constexpr int64_t kIndia = 5 * 3600 + 30 * 60;  // "IST-5:30": a zone with half an hour in its offset

// Turns the null result of a refused value into nullopt, so that a refusal and an empty text stay
// distinguishable. The buffer is filled with '#' first, so bytes the formatter did not write
// cannot pass for a terminating zero.
std::optional<std::string> fmt(int64_t value, const char* format, QvrDateType type) {
  char out[QVRTIME_TEXT_SIZE];
  std::memset(out, '#', sizeof out);
  if (QvrTime_FormatValue(out, value, format, type) == nullptr) return std::nullopt;
  return std::string(out);
}

// Both ends are inclusive: a text that names one exact second or day gives low equal to high.
struct Range {
  int64_t low = 0, high = 0;
  bool operator==(const Range&) const = default;
};
// Lets a failed comparison print the two bounds instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const Range& r) { return os << "[" << r.low << ", " << r.high << "]"; }

// The bounds count only when the parser returns 0; other results become nullopt and the contents
// of r are dropped.
std::optional<Range> range(const char* text, const char* format, QvrDateType type) {
  Range r;
  if (QvrTime_ParseRange(text, format, type, &r.low, &r.high) != 0) return std::nullopt;
  return r;
}

// The zone member is built before SetUp and destroyed after TearDown, so each test body starts in
// UTC with the built-in formats. A test that needs another zone declares its own Zone on top.
class DateTest : public ::testing::Test {
 protected:
  void SetUp() override { QvrTime_SetLocale(nullptr); }
  // The installed locale outlives a test body, so it is detached here; otherwise the next test
  // would format with the previous test's names.
  void TearDown() override { QvrTime_SetLocale(nullptr); }
  Zone zone_{"UTC0"};
};

// Fields missing from the text widen the answer: low takes their smallest values and high their
// largest.
TEST_F(DateTest, ReadsPartialDatesAsRanges) {
  Zone india("IST-5:30");
  // Without a format, a lone four-digit number is read as a year. 1999 covers day numbers 10593 to
  // 10957, which is 365 days.
  EXPECT_EQ(range("1999", nullptr, 'D'), (Range{dayNumber(1999, 1, 1), dayNumber(1999, 12, 31)}));
  EXPECT_EQ(range("02/2000", nullptr, 'D'), (Range{dayNumber(2000, 2, 1), dayNumber(2000, 2, 29)}));
  // Two parts are month and year, and the two-digit 99 means 1999, whose February has 28 days
  // against 29 in the line above.
  EXPECT_EQ(range("02/99", nullptr, 'D'), (Range{dayNumber(1999, 2, 1), dayNumber(1999, 2, 28)}));
  EXPECT_EQ(range("12/31/99", nullptr, 'D'), (Range{dayNumber(1999, 12, 31), dayNumber(1999, 12, 31)}));
  EXPECT_EQ(range("12/31/99 10", nullptr, 'C'),
            (Range{wallSeconds(1999, 12, 31, 10), wallSeconds(1999, 12, 31, 10, 59, 59)}));
  EXPECT_EQ(range("12/31/99 10:30", nullptr, 'C'),
            (Range{wallSeconds(1999, 12, 31, 10, 30), wallSeconds(1999, 12, 31, 10, 30, 59)}));
  // Both ends are local wall-clock times moved to UTC. Midnight of 31 December in India is 18:30
  // UTC on the 30th.
  EXPECT_EQ(range("12/31/99", nullptr, 'Z'),
            (Range{wallSeconds(1999, 12, 31) - kIndia, wallSeconds(1999, 12, 31, 23, 59, 59) - kIndia}));
  EXPECT_EQ(range("2000 366", "%Y %j", 'D'), (Range{dayNumber(2000, 12, 31), dayNumber(2000, 12, 31)}));
  // Times of day count units of 3 seconds, 1200 to the hour and 20 to the minute. Hour 10 starts
  // at 10 * 1200 = 12000 and its last unit is 13199.
  EXPECT_EQ(range("10", nullptr, 'T'), (Range{12000, 13199}));
  EXPECT_EQ(range("10:30", nullptr, 'T'), (Range{12600, 12619}));
  // 23 * 1200 + 59 * 20 + 59 / 3 = 27600 + 1180 + 19 = 28799, the last unit of the day.
  EXPECT_EQ(range("23:59:59", nullptr, 'T'), (Range{28799, 28799}));
}

TEST_F(DateTest, RefusesTextsThatMeanNoDate) {
  // A null format selects the default for the type. The whole text must be refused in each case,
  // even where its first part reads well, as with "1999x".
  struct Case {
    const char* text;
    const char* format;
    QvrDateType type;
  } cases[] = {
      {"05 1999", "%d %Y", 'D'},          // a day and a year but no month
      {"1999 10", "%Y %H", 'C'},          // an hour without a day
      {"30", "%M", 'D'},                  // no year
      {"02/30/2000", nullptr, 'D'},       // no such day
      {"02/29/1999", "%m/%d/%Y", 'C'},    // no such day
      {"1999 366", "%Y %j", 'D'},         // no 366th day
      {"13/01/99", nullptr, 'D'},         // month 13
      {"1969", "%Y", 'D'},                // before 1970
      {"1999x", nullptr, 'D'},            // text left over
      {"", nullptr, 'D'},                 // nothing to read
      {"Mon", "%a", 'D'},                 // day names are never read
      {"24", "%H", 'T'},                  // hour 24
      {"x", "%H", 'T'},                   // no digits
      {"13:00 PM", "%H:%M %p", 'T'},      // past 23
      {"PM 1", "%p %H", 'T'},             // AM/PM before any hour
      {"1999", nullptr, 'Q'},             // no type
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(range(c.text, c.format, c.type), std::nullopt);
  }
  // A null text is answered with -1, and the null result pointers must not be written to on that
  // path.
  EXPECT_EQ(QvrTime_ParseRange(nullptr, nullptr, 'D', nullptr, nullptr), -1);
}

TEST_F(DateTest, ReadsNamesAndTwelveHourClocks) {
  // The lower-case "pm" is accepted and turns hour 1 into 13: 13 * 1200 + 30 * 20 = 16200, and the
  // open seconds add up to 19 more units.
  EXPECT_EQ(range("01:30 pm", "%I:%M %p", 'T'), (Range{13 * 1200 + 600, 13 * 1200 + 619}));
  // Twelve o'clock is the special case of the twelve-hour clock: 12 AM is hour 0, while 12 PM in
  // the next check stays hour 12, or 14400.
  EXPECT_EQ(range("12:00 AM", "%I:%M %p", 'T'), (Range{0, 19}));
  EXPECT_EQ(range("12 PM", "%I %p", 'T'), (Range{14400, 15599}));
  // Month names match without regard to case, in full here and abbreviated in the next check.
  EXPECT_EQ(range("february 2004", "%B %Y", 'D'), (Range{dayNumber(2004, 2, 1), dayNumber(2004, 2, 29)}));
  EXPECT_EQ(range("MAR 3 2004", "%b %e %Y", 'D'), (Range{dayNumber(2004, 3, 3), dayNumber(2004, 3, 3)}));
  // The slash form of %R and %r that has long been read, and the colon form the formatter writes.
  EXPECT_EQ(range("10/30", "%R", 'T'), (Range{12600, 12619}));
  EXPECT_EQ(range("10:30", "%R", 'T'), (Range{12600, 12619}));
  // 13:02:03 is 15600 + 40 + 3 / 3 = 15641. With the seconds given, the range shrinks to a single
  // unit.
  EXPECT_EQ(range("01/02/03 PM", "%r", 'T'), (Range{13 * 1200 + 40 + 1, 13 * 1200 + 40 + 1}));
  EXPECT_EQ(range("01:02:03 PM", "%r", 'T'), (Range{13 * 1200 + 40 + 1, 13 * 1200 + 40 + 1}));
}

TEST_F(DateTest, FormatsTheListedCases) {
  // 1201 is one hour of 1200 units plus one unit of 3 seconds.
  EXPECT_EQ(fmt(1201, "%H:%M:%S", 'T'), "01:00:03");
  // 28800 is 24 * 1200, the first value past the end of the day.
  EXPECT_EQ(fmt(28800, "%H:%M:%S", 'T'), std::nullopt);
  EXPECT_EQ(fmt(1, nullptr, 'D'), "01/01/70");
  EXPECT_EQ(fmt(1, "", 'D'), "01/01/70");
  EXPECT_EQ(fmt(0, "%k", 'T'), "0");
  EXPECT_EQ(fmt(dayNumber(2069, 12, 31), "%y", 'D'), "69");
  // Two-digit years cover 1970 to 2069. 2070 would print as "70", the same as 1970, so it is
  // refused; the default date format fails too because it contains %y, while %Y still works.
  EXPECT_EQ(fmt(dayNumber(2070, 1, 1), "%y", 'D'), std::nullopt);
  EXPECT_EQ(fmt(dayNumber(2070, 1, 1), nullptr, 'D'), std::nullopt);
  EXPECT_EQ(fmt(dayNumber(2070, 1, 1), "%Y", 'D'), "2070");
  EXPECT_EQ(fmt(wallSeconds(2004, 2, 29, 13, 5, 9), nullptr, 'C'), "02/29/04 13:05:09");
}

TEST_F(DateTest, RefusesValuesThatAreNotOfTheirType) {
  EXPECT_EQ(fmt(-1, nullptr, 'C'), std::nullopt);
  EXPECT_EQ(fmt(-1, nullptr, 'Z'), std::nullopt);
  // Day numbers begin at 1, so 0 is already out of range here, whereas the second counts and times
  // of day start at 0.
  EXPECT_EQ(fmt(0, nullptr, 'D'), std::nullopt);
  EXPECT_EQ(fmt(-1, nullptr, 'T'), std::nullopt);
  EXPECT_EQ(fmt(1, nullptr, 'Q'), std::nullopt);
  EXPECT_EQ(fmt(dayNumber(9999, 12, 31) + 1, "%Y", 'D'), std::nullopt);  // five-digit year
  EXPECT_EQ(fmt(INT64_MAX, "%d", 'C'), std::nullopt);
  EXPECT_EQ(fmt(INT64_MAX, "%d", 'D'), std::nullopt);
  EXPECT_EQ(QvrTime_FormatValue(nullptr, 1, nullptr, 'D'), nullptr);
  // The text and its NUL must fit 128 bytes.
  EXPECT_EQ(fmt(1, std::string(127, 'x').c_str(), 'D'), std::string(127, 'x'));
  EXPECT_EQ(fmt(1, std::string(128, 'x').c_str(), 'D'), std::nullopt);
  // 121 characters plus the 7 of "January" make 128, which leaves no room for the NUL. The limit
  // therefore applies to expanded names as well as to literal text.
  EXPECT_EQ(fmt(1, (std::string(121, 'x') + "%B").c_str(), 'D'), std::nullopt);
}

// Directives that mean what the C library's strftime means, on dates that
// exercise weeks, leap days and both halves of the day.
TEST_F(DateTest, AgreesWithStrftimeOnCommonDirectives) {
  const char* directives[] = {"%a", "%A", "%b", "%h", "%B", "%d", "%H", "%I", "%j", "%M", "%m", "%p", "%S",
                              "%U", "%W", "%w", "%Y", "%y", "%D", "%R", "%T", "%n", "%t", "%%", "%e"};
  // 1 January 2001 is a Monday and 3 January 2021 a Sunday, so %W and %U disagree on both. 31
  // December 2000 is day 366. The years stay below 2070, since %y and %D would be refused after
  // that.
  const int64_t moments[] = {wallSeconds(1970, 1, 1),           wallSeconds(2004, 2, 29, 13, 5, 9),
                             wallSeconds(2000, 12, 31, 23, 59, 59), wallSeconds(2001, 1, 1, 12),
                             wallSeconds(2021, 1, 3, 0, 0, 1),     wallSeconds(2069, 7, 4, 11, 59, 59)};
  for (int64_t c : moments) {
    std::time_t t = static_cast<std::time_t>(c);
    std::tm tm{};
    // The value is already wall-clock time, so it is broken down as if it were UTC, with no zone
    // applied.
    gmtime_r(&t, &tm);
    for (const char* d : directives) {
      char expected[64];
      std::strftime(expected, sizeof expected, d, &tm);
      std::string want = expected;
      if (std::strcmp(d, "%e") == 0 && want[0] == ' ') want.erase(0, 1);  // ours has no padding blank
      SCOPED_TRACE(std::string(d) + " at " + std::to_string(c));
      EXPECT_EQ(fmt(c, d, 'C'), want);
      // A day number breaks down as its midnight, weekday and day of the year included.
      EXPECT_EQ(fmt(c / 86400 + 1, d, 'D'), fmt(c - c % 86400, d, 'C'));
    }
  }
}

TEST_F(DateTest, FormatsTheOwnDirectives) {
  // Just after midnight and with a one-digit day, so that padding and the hour 0 against 12 show:
  // %k gives "0" and %l gives "12". An unknown directive yields its own letter, and a lone % at
  // the end is kept.
  int64_t c = wallSeconds(2004, 3, 5, 0, 7, 0);  // a Friday
  struct Case {
    const char* format;
    const char* expected;
  } cases[] = {
      {"%C", "Fri Mar 5 00:07:00 2004"},
      {"%c", "03/05/04 00:07:00"},
      {"%x", "03/05/04"},
      {"%X", "00:07:00"},
      {"%f", "3"},
      {"%k", "0"},
      {"%l", "12"},
      {"%r", "12:07:00 AM"},
      {"%q", "q"},
      {"100%", "100%"},
      {"at %H.%M h", "at 00.07 h"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.format);
    EXPECT_EQ(fmt(c, k.format, 'C'), k.expected);
  }
}

TEST_F(DateTest, ZoneNamesComeFromTheLocaleOrTheSystem) {
  Zone est("EST5EDT");
  // With no locale installed the name comes from the C library's zone data; day 1 lies in winter,
  // hence "EST".
  EXPECT_EQ(fmt(1, "%Z", 'D'), "EST");
  // Static because the library keeps using the record after SetLocale returns, up to TearDown,
  // which runs when the test body's locals are gone. The later edits to its fields take effect
  // without installing it again.
  static QvrDateLocale named{};
  std::strcpy(named.standardZoneName, "Eastern");
  std::strcpy(named.secondZoneName, "Eastern Daylight");
  QvrTime_SetLocale(&named);
  EXPECT_EQ(fmt(1, "%Z", 'D'), "Eastern");
  // The flag, not the date, picks between the two names: the value is still 1 January, yet the
  // second name is printed.
  named.timeZoneFlag = 1;
  EXPECT_EQ(fmt(1, "%Z", 'D'), "Eastern Daylight");
  // An empty name in the record falls back to the system's name.
  named.secondZoneName[0] = '\0';
  EXPECT_EQ(fmt(1, "%Z", 'D'), "EST");
}

// Values well past 2038 and 2070 format and read back exactly.
TEST_F(DateTest, DatesBeyond2038And2070RoundTrip) {
  struct Moment {
    int y, mo, d, h, mi, s;
    const char* text;
  } moments[] = {
      {2038, 1, 19, 3, 14, 8, "2038-01-19 03:14:08"},  {2040, 6, 15, 12, 34, 56, "2040-06-15 12:34:56"},
      {2075, 12, 31, 23, 59, 59, "2075-12-31 23:59:59"}, {2100, 2, 28, 0, 0, 0, "2100-02-28 00:00:00"},
      {2400, 2, 29, 6, 0, 0, "2400-02-29 06:00:00"},    {9999, 12, 31, 23, 59, 59, "9999-12-31 23:59:59"},
  };
  // Uses %Y, since %y would refuse the years from 2070 on.
  const char* full = "%Y-%m-%d %H:%M:%S";
  for (const char* tz : {"UTC0", "IST-5:30", "EST5EDT"}) {
    Zone z(tz);
    for (const auto& m : moments) {
      SCOPED_TRACE(std::string(tz) + " " + m.text);
      int64_t c = wallSeconds(m.y, m.mo, m.d, m.h, m.mi, m.s);
      EXPECT_EQ(fmt(c, full, 'C'), m.text);
      // Every field down to the second is given, so the range is one moment.
      EXPECT_EQ(range(m.text, full, 'C'), (Range{c, c}));

      int64_t day = dayNumber(m.y, m.mo, m.d);
      std::string date = std::string(m.text).substr(0, 10);
      EXPECT_EQ(fmt(day, "%Y-%m-%d", 'D'), date);
      EXPECT_EQ(range(date.c_str(), "%Y-%m-%d", 'D'), (Range{day, day}));

      Range zr{};
      // ASSERT, because the checks below use zr and would mean nothing after a failed parse.
      ASSERT_EQ(QvrTime_ParseRange(m.text, full, 'Z', &zr.low, &zr.high), 0);
      EXPECT_EQ(zr.low, zr.high);
      EXPECT_EQ(fmt(zr.low, full, 'Z'), m.text);
      // Only the zones with a fixed offset are compared with a number. For EST5EDT the offset
      // depends on the date, so it is checked by the round trip and the conversions below.
      if (std::strcmp(tz, "IST-5:30") == 0) {
        EXPECT_EQ(zr.low, c - kIndia);
      }
      if (std::strcmp(tz, "UTC0") == 0) {
        EXPECT_EQ(zr.low, c);
      }
      // Conversion to wall-clock seconds and back must undo each other, using the same offset the
      // parser applied.
      EXPECT_EQ(QvrTime_ConvertValue(zr.low, 'Z', 'C'), c);
      EXPECT_EQ(QvrTime_ConvertValue(c, 'C', 'Z'), zr.low);
      EXPECT_EQ(QvrTime_ConvertValue(c, 'C', 'D'), day);
    }
  }
}

TEST_F(DateTest, LocalSecondsCarryTheFullZoneOffset) {
  Zone india("IST-5:30");
  // 20:00 UTC on 17 May is 01:30 on 18 May in India, so an offset cut to whole hours, or left out,
  // would change the time, and leaving it out would also change the day. nowAt takes the moment as
  // an argument, which keeps the check off the system clock.
  int64_t utc = wallSeconds(2020, 5, 17, 20, 0, 0);
  EXPECT_EQ(ostrell::rt::time::nowAt(utc, 'C'), utc + kIndia);
  EXPECT_EQ(ostrell::rt::time::nowAt(utc, 'Z'), utc);
  EXPECT_EQ(ostrell::rt::time::nowAt(utc, 'D'), dayNumber(2020, 5, 18));  // 01:30 the next day there
  EXPECT_EQ(ostrell::rt::time::nowAt(utc, 'T'), 1 * 1200 + 30 * 20);
  EXPECT_EQ(ostrell::rt::time::nowAt(utc, 'Q'), 0);
  EXPECT_EQ(fmt(utc, "%H:%M", 'Z'), "01:30");
  // The same wall-clock text gives UTC seconds for 'Z' and local seconds for 'C', 19800 apart.
  EXPECT_EQ(range("05/18/20 01:30:00", nullptr, 'Z'), (Range{utc, utc}));
  EXPECT_EQ(range("05/18/20 01:30:00", nullptr, 'C'), (Range{utc + kIndia, utc + kIndia}));
  // The first moments of 1970 there were still 1969 in UTC.
  EXPECT_EQ(range("1970", "%Y", 'C')->low, 0);
}

// Reading a wall-clock time of 'C' or 'Z' answers what mktime answers, also
// around changes of offset: skipped and repeated hours, a half-hour change,
// a whole day skipped, a zone changed between two readings, and hours read
// in any order so that what is known of the zone is reused.
TEST_F(DateTest, DateTimesAgreeWithMktimeAcrossZoneChanges) {
  struct Case {
    const char* zone;
    int year;
  };
  // EST5EDT comes back at the end, after other zones have been in use, so anything remembered
  // about a zone must be dropped or matched to the current one.
  const Case cases[] = {{"EST5EDT", 2021},         {"Australia/Lord_Howe", 2021}, {"Pacific/Apia", 2011},
                        {"America/St_Johns", 1988}, {"Europe/London", 1971},       {"EST5EDT", 2021}};
  for (const Case& c : cases) {
    Zone zone(c.zone);
    // 17520 is the number of half hours in 365 days. It shares no factor with 7919, so the 6000
    // steps visit different slots, jumping far each time: 7919, 15838, then 23757 - 17520 = 6237.
    uint32_t step = 0;
    for (int k = 0; k < 6000; ++k) {
      // Every half hour of the year in a scattered order, a few seconds in.
      step = (step + 7919) % 17520;
      // The offset within the slot runs from 59 to 59 + 61 * 28 = 1767 seconds, so it varies
      // minutes and seconds but never leaves the half hour.
      const int64_t wall = wallSeconds(c.year, 1, 1) + static_cast<int64_t>(step) * 1800 + 59 + 61 * (k % 29);
      std::time_t t = static_cast<std::time_t>(wall);
      std::tm parts{};
      gmtime_r(&t, &parts);
      char text[32];
      std::strftime(text, sizeof text, "%m/%d/%Y %H:%M:%S", &parts);
      std::tm local = parts;
      // -1 leaves it to mktime to decide whether daylight saving applies.
      local.tm_isdst = -1;
      // A return of -1 from mktime is also a valid time, so failure is detected here instead: on
      // success mktime sets the weekday to 0 to 6, and the check below sees that the -1 has gone.
      local.tm_wday = -1;
      const std::time_t expected = mktime(&local);
      ASSERT_GE(local.tm_wday, 0) << text;
      SCOPED_TRACE(std::string(c.zone) + " " + text);
      ASSERT_EQ(range(text, "%m/%d/%Y %H:%M:%S", 'Z'), (Range{expected, expected}));
      // For an hour skipped by the zone, mktime moves to a time that exists. Adding its tm_gmtoff
      // gives the wall clock of that moved time, which is then not the one written in the text.
      ASSERT_EQ(range(text, "%m/%d/%Y %H:%M:%S", 'C'),
                (Range{expected + local.tm_gmtoff, expected + local.tm_gmtoff}));
    }
  }
  // A repeated hour read right after a time far from it gets what mktime
  // gives after that time, whichever of the two that is.
  Zone zone("EST5EDT");
  auto byMktime = [](int mo, int d, int h, int mi) {
    std::tm tm{};
    tm.tm_year = 2021 - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_isdst = -1;
    return static_cast<int64_t>(mktime(&tm));
  };
  // January and December lie in standard time and July in daylight time; 15 March is one day after
  // the 2021 change to daylight time.
  for (int month : {1, 7, 3, 12}) {
    const std::string before = (month < 10 ? "0" : "") + std::to_string(month) + "/15/2021 12:00:00";
    ASSERT_TRUE(range(before.c_str(), "%m/%d/%Y %H:%M:%S", 'Z'));  // learns the stretch
    // The result is not needed. The call puts mktime in the same position as the parser, with this
    // time as the last one seen, before it is asked about the repeated hour.
    byMktime(month, 15, 12, 0);
    // 01:30 on 7 November 2021 occurs twice in this zone, at 05:30 UTC in daylight time and at
    // 06:30 UTC in standard time.
    const int64_t expected = byMktime(11, 7, 1, 30);
    ASSERT_TRUE(range(before.c_str(), "%m/%d/%Y %H:%M:%S", 'Z'));  // answered from the stretch
    EXPECT_EQ(range("11/07/2021 01:30:00", "%m/%d/%Y %H:%M:%S", 'Z'), (Range{expected, expected})) << before;
  }
}

// Writing a 'Z' value answers what localtime_r answers, also around changes
// of offset once enough values were written for the zone's stretches to be
// learnt, and after the zone is changed; 'C' fails where gmtime_r fails.
TEST_F(DateTest, DateTimesFormatAsLocaltimeAcrossZoneChanges) {
  struct Case {
    const char* zone;
    int year;
  };
  const Case cases[] = {{"EST5EDT", 2021},         {"Australia/Lord_Howe", 2021}, {"Pacific/Apia", 2011},
                        {"America/St_Johns", 1988}, {"Europe/London", 1971},       {"EST5EDT", 2099}};
  // The day of the year and the weekday are included because they too must follow the local date,
  // not the UTC one.
  const char* format = "%m/%d/%Y %H:%M:%S %j %w";
  for (const Case& c : cases) {
    Zone zone(c.zone);
    uint32_t step = 0;
    for (int k = 0; k < 6000; ++k) {
      step = (step + 7919) % 17520;
      const int64_t utc = wallSeconds(c.year, 1, 1) + static_cast<int64_t>(step) * 1800 + 59 + 61 * (k % 29);
      std::time_t t = static_cast<std::time_t>(utc);
      std::tm parts{};
      ASSERT_NE(localtime_r(&t, &parts), nullptr);
      char text[64];
      std::strftime(text, sizeof text, format, &parts);
      ASSERT_EQ(fmt(utc, format, 'Z'), std::string(text)) << c.zone << " " << utc;
    }
  }
  // 2^62 seconds is more than a hundred billion years, too many for the int that holds the year in
  // tm, so gmtime_r returns null.
  const int64_t beyondTm = int64_t{1} << 62;
  std::time_t t = static_cast<std::time_t>(beyondTm);
  std::tm parts{};
  ASSERT_EQ(gmtime_r(&t, &parts), nullptr);
  EXPECT_EQ(fmt(beyondTm, "%j", 'C'), std::nullopt);
  EXPECT_EQ(fmt(beyondTm, "%j", 'Z'), std::nullopt);
  EXPECT_EQ(fmt(INT64_MAX, "%j", 'Z'), std::nullopt);
}

TEST_F(DateTest, NowReadsTheSystemClock) {
  int64_t before = static_cast<int64_t>(std::time(nullptr));
  // The clock may tick between the calls, so the result is only required to lie between the
  // readings taken before and after it.
  int64_t z = QvrTime_Now('Z');
  int64_t after = static_cast<int64_t>(std::time(nullptr));
  EXPECT_GE(z, before);
  EXPECT_LE(z, after);
  int64_t d = QvrTime_Now('D');
  EXPECT_GE(d, before / 86400 + 1);
  EXPECT_LE(d, after / 86400 + 1);
  EXPECT_EQ(QvrTime_Now('Q'), 0);
}

TEST_F(DateTest, ConvertsBetweenTypes) {
  Zone est("EST5EDT");
  int64_t c = wallSeconds(2004, 7, 4, 15, 30, 12);
  int64_t day = dayNumber(2004, 7, 4);
  EXPECT_EQ(QvrTime_ConvertValue(c, 'C', 'C'), c);
  EXPECT_EQ(QvrTime_ConvertValue(c, 'C', 'D'), day);
  EXPECT_EQ(QvrTime_ConvertValue(day, 'D', 'C'), wallSeconds(2004, 7, 4));
  // July is daylight time, 4 hours behind UTC, so the UTC value is 14400 larger than the
  // wall-clock one.
  EXPECT_EQ(QvrTime_ConvertValue(c, 'C', 'Z'), c + 4 * 3600);  // EDT
  // 18000 + 600 + 12 / 3 = 18604 units of 3 seconds.
  EXPECT_EQ(QvrTime_ConvertValue(c, 'C', 'T'), 15 * 1200 + 30 * 20 + 4);
  EXPECT_EQ(QvrTime_ConvertValue(day, 'D', 'T'), 0);
  EXPECT_EQ(QvrTime_ConvertValue(12000, 'T', 'C'), -1);  // a time of day has no date
  EXPECT_EQ(QvrTime_ConvertValue(dayNumber(2075, 3, 1), 'D', 'C'), wallSeconds(2075, 3, 1));
  EXPECT_EQ(QvrTime_ConvertValue(-5, 'C', 'D'), -1);
  EXPECT_EQ(QvrTime_ConvertValue(1, 'D', 'Q'), -1);
}

TEST_F(DateTest, MovesValuesByIntervals) {
  Zone est("EST5EDT");
  // Adding months keeps the day of the month and lets an impossible date run on: 31 January 2000
  // plus a month is 31 February, which is 2 March in a leap year. The 'Z' case starts at 10:00
  // EST, 15:00 UTC, and ends at 10:00 EDT, 14:00 UTC.
  struct Case {
    const char* name;
    // The value is in the unit of its type: day numbers, 3-second units or seconds. In the 'T'
    // case of 1 minute and 7 seconds, 20 units plus 7 / 3 = 2 make 22.
    int64_t value, days, months, years, hours, minutes, seconds;
    QvrDateType type;
    // -1 for a result or input outside the type's range, for overflow and for an unknown type. A
    // time of day is instead held at 28799 when it would pass the end of the day.
    int64_t expected;
  } cases[] = {
      {"D a month on from 31 January runs into March", dayNumber(2000, 1, 31), 0, 1, 0, 0, 0, 0, 'D',
       dayNumber(2000, 3, 2)},
      {"D days only", dayNumber(2000, 1, 31), 30, 0, 0, 0, 0, 0, 'D', dayNumber(2000, 3, 1)},
      {"D days then months", dayNumber(2000, 1, 30), 1, 1, 1, 0, 0, 0, 'D', dayNumber(2001, 3, 3)},
      {"D months back across a year", dayNumber(2000, 2, 15), 0, -3, 0, 0, 0, 0, 'D', dayNumber(1999, 11, 15)},
      {"D to 2100", dayNumber(2000, 2, 29), 0, 0, 100, 0, 0, 0, 'D', dayNumber(2100, 3, 1)},
      {"D before 1970", dayNumber(1970, 6, 1), 0, -6, 0, 0, 0, 0, 'D', -1},
      {"D below day 1", 1, -1, 0, 0, 0, 0, 0, 'D', -1},
      {"D no value", 0, 5, 0, 0, 0, 0, 0, 'D', -1},
      {"T stops at the day's end", 28000, 0, 0, 0, 1, 0, 0, 'T', 28799},
      {"T never reaches hour 24", 28780, 0, 0, 0, 0, 0, 60, 'T', 28799},
      {"T seconds in 3-second units", 0, 0, 0, 0, 0, 1, 7, 'T', 22},
      {"T negative stays", 10, 0, 0, 0, -1, 0, 0, 'T', 10 - 1200},
      {"C a day is 86400 seconds", wallSeconds(2004, 3, 5, 10), 1, 0, 0, 0, 0, 0, 'C', wallSeconds(2004, 3, 6, 10)},
      {"C months carry into the year", wallSeconds(2004, 11, 30, 10), 0, 3, 0, 0, 0, 0, 'C',
       wallSeconds(2005, 3, 2, 10)},
      {"C keeps the wall clock across daylight saving", wallSeconds(2004, 1, 15, 10), 0, 6, 0, 0, 0, 0, 'C',
       wallSeconds(2004, 7, 15, 10)},
      {"C to 2080", wallSeconds(2004, 1, 15, 10), 0, 0, 76, 0, 0, 0, 'C', wallSeconds(2080, 1, 15, 10)},
      {"Z keeps the local wall clock across daylight saving", wallSeconds(2004, 1, 15, 15), 0, 6, 0, 0, 0, 0, 'Z',
       wallSeconds(2004, 7, 15, 14)},
      {"Z hours", wallSeconds(2004, 1, 15, 15), 0, 0, 0, 2, 30, 0, 'Z', wallSeconds(2004, 1, 15, 17, 30)},
      {"C below zero", 100, 0, 0, 0, -1, 0, 0, 'C', -1},
      {"overflow", INT64_MAX - 5, 1, 0, 0, 0, 0, 0, 'C', -1},
      {"huge years", dayNumber(2000, 1, 1), 0, 0, INT64_MAX, 0, 0, 0, 'D', -1},
      {"no type", 5, 1, 0, 0, 0, 0, 0, 'Q', -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(QvrTime_AddInterval(c.value, c.days, c.months, c.years, c.hours, c.minutes, c.seconds, c.type),
              c.expected);
  }
}

TEST_F(DateTest, UsesTheInstalledLocale) {
  // Static so that it outlives the test body until TearDown detaches it, and zeroed so that fields
  // left unset read as empty strings.
  static QvrDateLocale german{};
  const char* months[] = {"Januar", "Februar", "März", "April", "Mai", "Juni",
                          "Juli", "August", "September", "Oktober", "November", "Dezember"};
  for (int i = 0; i < 12; ++i) {
    std::strcpy(german.monthNames[i], months[i]);
    // Copies three bytes without a NUL; the zeroed record supplies it. The cut is by bytes, so in
    // UTF-8 "März" is shortened to "Mä".
    std::strncpy(german.shortMonthNames[i], months[i], 3);
  }
  // Day names are indexed from Sunday as 0, so 5 is Friday, the weekday of 5 March 2004 used
  // below.
  std::strcpy(german.dayNames[5], "Freitag");
  std::strcpy(german.shortDayNames[5], "Fr");
  std::strcpy(german.dateFormat, "%d.%m.%Y");
  std::strcpy(german.dateTimeFormat, "%d.%m.%Y %H:%M");
  QvrTime_SetLocale(&german);

  int64_t day = dayNumber(2004, 3, 5);
  EXPECT_EQ(fmt(day, nullptr, 'D'), "05.03.2004");
  EXPECT_EQ(fmt(day, "%A %e. %B", 'D'), "Freitag 5. März");
  EXPECT_EQ(fmt(day, "%p", 'D'), "");  // no AM text in this record
  EXPECT_EQ(range("05.03.2080", nullptr, 'D'), (Range{dayNumber(2080, 3, 5), dayNumber(2080, 3, 5)}));
  EXPECT_EQ(range("Mai 2004", "%B %Y", 'D'), (Range{dayNumber(2004, 5, 1), dayNumber(2004, 5, 31)}));
  // The text may stop before the format does: with only the hour read, the range spans that whole
  // hour.
  EXPECT_EQ(range("05.03.2004 10", nullptr, 'C'),
            (Range{wallSeconds(2004, 3, 5, 10), wallSeconds(2004, 3, 5, 10, 59, 59)}));
  EXPECT_STREQ(QvrTime_DefaultFormat(nullptr, 'D'), "%d.%m.%Y");
  // The record's timeFormat is empty, so the built-in format is used.
  EXPECT_STREQ(QvrTime_DefaultFormat(nullptr, 'T'), "%H:%M:%S");
  char out[QVRTIME_FORMAT_SIZE];
  std::memset(out, '#', sizeof out);
  // With a buffer the format is copied and the buffer itself returned; 'Z' shares the
  // date-and-time format with 'C'. The '#' filling makes the check of the last byte below
  // meaningful.
  EXPECT_EQ(QvrTime_DefaultFormat(out, 'Z'), out);
  EXPECT_STREQ(out, "%d.%m.%Y %H:%M");
  EXPECT_EQ(out[QVRTIME_FORMAT_SIZE - 1], '\0');
  EXPECT_STREQ(QvrTime_DefaultFormat(nullptr, 'Q'), "");

  // A format that names itself fails instead of running for ever.
  std::strcpy(german.dateFormat, "%x");
  // The null format selects dateFormat, whose %x asks for dateFormat again. Both the formatter and
  // the parser must give up on this.
  EXPECT_EQ(fmt(day, nullptr, 'D'), std::nullopt);
  EXPECT_EQ(range("05.03.2004", nullptr, 'D'), std::nullopt);

  QvrTime_SetLocale(nullptr);
  EXPECT_STREQ(QvrTime_DefaultFormat(nullptr, 'C'), "%m/%d/%y %H:%M:%S");
}

TEST_F(DateTest, ThreadsShareNoBuffers) {
  Zone est("EST5EDT");
  // Formats a value as 'Z', then reads its 'C' text back as local time, so each step goes through
  // the zone rules as well as the text buffers.
  auto work = [](int seed, std::vector<std::string>& out) {
    for (int i = 0; i < 2000; ++i) {
      // Years run from 1990 to 2109, and days stop at 28 so that the date exists in every month.
      int64_t c = wallSeconds(1990 + (seed * 7 + i) % 120, 1 + i % 12, 1 + i % 28, i % 24, i % 60, (i * 7) % 60);
      std::string text = fmt(c, "%A %d %B %Y %H:%M:%S", 'Z').value_or("?");
      Range r = range(fmt(c, "%m/%d/%Y %H:%M:%S", 'C').value_or("?").c_str(), "%m/%d/%Y %H:%M:%S", 'Z')
                    .value_or(Range{});
      out.push_back(text + "|" + std::to_string(r.low));
    }
  };
  std::vector<std::string> expected[4], got[4];
  // The single-threaded run comes first and supplies the results the threads must reproduce.
  for (int t = 0; t < 4; ++t) work(t, expected[t]);
  std::vector<std::thread> threads;
  // std::thread copies its arguments, so std::ref is needed to let each thread fill its own vector
  // in got.
  for (int t = 0; t < 4; ++t) threads.emplace_back(work, t, std::ref(got[t]));
  // All threads must end before the vectors are compared and before the Zone's destructor changes
  // the environment they read.
  for (auto& th : threads) th.join();
  for (int t = 0; t < 4; ++t) EXPECT_EQ(got[t], expected[t]);
}

// The offsets are fixed numbers, so changing the size or order of a field in the record fails
// here. For example, the 147 bytes from 504 to 651 are seven day names of 21 bytes each.
TEST(DateLocaleRecord, KeepsItsFixedLayout) {
  EXPECT_EQ(offsetof(QvrDateLocale, shortMonthNames), 252u);
  EXPECT_EQ(offsetof(QvrDateLocale, dayNames), 504u);
  EXPECT_EQ(offsetof(QvrDateLocale, shortDayNames), 651u);
  EXPECT_EQ(offsetof(QvrDateLocale, amText), 798u);
  EXPECT_EQ(offsetof(QvrDateLocale, pmText), 803u);
  EXPECT_EQ(offsetof(QvrDateLocale, timeFormat), 808u);
  EXPECT_EQ(offsetof(QvrDateLocale, dateFormat), 869u);
  EXPECT_EQ(offsetof(QvrDateLocale, dateTimeFormat), 930u);
  EXPECT_EQ(offsetof(QvrDateLocale, timeZoneFlag), 992u);
  EXPECT_EQ(offsetof(QvrDateLocale, standardZoneName), 996u);
  EXPECT_EQ(offsetof(QvrDateLocale, secondZoneName), 1027u);
}

}  // namespace
