// Date values of users in other time zones: a day stays the same day, and a
// day that daylight saving shortens or lengthens spans its own hours.
#include <cstdint>
#include <ctime>
#include <string>

#include <gtest/gtest.h>

#include "tav/cs/rt/qvrtime.h"
#include "tests/support/user_locale.h"

namespace {

using ostrell::test::UserTimeZone;

// Seconds of a UTC wall-clock time.
int64_t utcSeconds(int y, int m, int d, int h = 0, int mi = 0) {
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = m - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  return static_cast<int64_t>(timegm(&tm));
}
int64_t dayOf(int y, int m, int d) { return utcSeconds(y, m, d) / 86400 + 1; }

TEST(UserTimeZone, DaysKeepTheirDateAndTheirOwnLengthInEveryZone) {
  QvrTime_SetLocale(nullptr);
  struct Case {
    const char* zone;  // nullptr: TZ unset
    int y, m, d;
    int64_t minutes;   // the length of that local day
  } cases[] = {
      {"Europe/Berlin", 2026, 3, 29, 23 * 60},
      {"Europe/Berlin", 2026, 10, 25, 25 * 60},
      {"America/New_York", 2026, 3, 8, 23 * 60},
      {"America/New_York", 2026, 11, 1, 25 * 60},
      {"Australia/Lord_Howe", 2026, 4, 5, 24 * 60 + 30},
      {"Australia/Lord_Howe", 2026, 10, 4, 24 * 60 - 30},
      {"Pacific/Chatham", 2026, 4, 5, 25 * 60},
      {"Pacific/Chatham", 2026, 9, 27, 23 * 60},
      {"UTC", 2026, 3, 29, 24 * 60},
      {nullptr, 2024, 2, 29, 24 * 60},
  };
  for (const Case& c : cases) {
    UserTimeZone zone(c.zone);
    const std::string where = std::string(c.zone != nullptr ? c.zone : "(no TZ)") + " " + std::to_string(c.y) + "-" +
                              std::to_string(c.m) + "-" + std::to_string(c.d);
    SCOPED_TRACE(where);
    char text[16];
    std::snprintf(text, sizeof text, "%02d/%02d/%04d", c.m, c.d, c.y);
    const int64_t day = dayOf(c.y, c.m, c.d);

    // A date typed for a day field is that day, and is written back as typed.
    int64_t low = 0, high = 0;
    ASSERT_EQ(QvrTime_ParseRange(text, "%m/%d/%Y", QVR_DATE_DAY, &low, &high), 0);
    EXPECT_EQ(low, day);
    EXPECT_EQ(high, day);
    char out[QVRTIME_TEXT_SIZE];
    ASSERT_NE(QvrTime_FormatValue(out, day, "%m/%d/%Y", QVR_DATE_DAY), nullptr);
    EXPECT_STREQ(out, text);

    // The same date typed for a date-time field covers the local day's hours.
    ASSERT_EQ(QvrTime_ParseRange(text, "%m/%d/%Y", QVR_DATE_UTC, &low, &high), 0);
    EXPECT_EQ((high + 1 - low) / 60, c.minutes);
    EXPECT_EQ(QvrTime_ConvertValue(low, QVR_DATE_UTC, QVR_DATE_DAY), day);
    EXPECT_EQ(QvrTime_ConvertValue(high, QVR_DATE_UTC, QVR_DATE_DAY), day);
    ASSERT_NE(QvrTime_FormatValue(out, low, "%m/%d/%Y %H:%M", QVR_DATE_UTC), nullptr);
    EXPECT_EQ(std::string(out), std::string(text) + " 00:00");
    ASSERT_NE(QvrTime_FormatValue(out, high, "%m/%d/%Y %H:%M:%S", QVR_DATE_UTC), nullptr);
    EXPECT_EQ(std::string(out), std::string(text) + " 23:59:59");

    // A day moves to a local-seconds value of its midnight and back.
    const int64_t local = QvrTime_ConvertValue(day, QVR_DATE_DAY, QVR_DATE_LOCAL);
    EXPECT_EQ(local, utcSeconds(c.y, c.m, c.d));
    EXPECT_EQ(QvrTime_ConvertValue(local, QVR_DATE_LOCAL, QVR_DATE_DAY), day);
  }
}

}  // namespace
