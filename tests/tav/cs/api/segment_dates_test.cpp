// The dates of a segment as a folder shows them: each value in the type it
// was stored with, on a local archive and over the protocol.
#include <ctime>
#include <string>

#include <gtest/gtest.h>

#include "tav/cs/api/qvrcs_folder.h"
#include "tests/tav/cs/api/api_fixture.h"

namespace ostrell::test {
namespace {

class SegmentDates : public StartedLibrary {};

// 21 January 2022, 12:00 on the local clock, in each date type: day 1 is
// 1 January 1970, local and UTC seconds count from its start, a time of day
// counts in 3-second units.
struct DateCase {
  char type;
  int64_t value;
  const char* text;
};
int64_t utcSecondsOfLocalNoon() {
  std::tm t{};
  t.tm_year = 122;
  t.tm_mon = 0;
  t.tm_mday = 21;
  t.tm_hour = 12;
  t.tm_isdst = -1;
  return static_cast<int64_t>(std::mktime(&t));
}
const DateCase kDates[] = {
    {'D', 19014, "21.01.2022"},
    {'C', 1642766400, "21.01.2022 12:00:00"},
    {'Z', utcSecondsOfLocalNoon(), "21.01.2022 12:00:00"},
    {'T', 14400, "12:00:00"},
};

TEST_F(SegmentDates, EachDateShowsInTheTypeItWasStoredWith) {
  QvrHandle* local = linkedHandle("LOCALARCH", true, QVR_PROTOCOL_LOCAL);
  QvrHandle* remote = linkedHandle("ARCHIVE1", true, QVR_PROTOCOL_TCPIP);
  for (const DateCase& c : kDates) {
    SCOPED_TRACE(std::string(1, c.type));
    // A local archive keeps both dates in the group's field type.
    QvrSegmentInfo stored{};
    stored.startDate = c.value;
    stored.stopDate = c.value;
    QvrSegmentNode node{&stored, c.type, nullptr, nullptr};
    EXPECT_EQ(std::string(QvrCs_FormatSegmentDate(local, &node)), c.text);
    EXPECT_EQ(std::string(QvrCs_FormatSegmentRange(local, &node, 1)), c.text);
    EXPECT_EQ(std::string(QvrCs_FormatSegmentRange(local, &node, 0)), std::string(c.text) + '\t' + c.text);
    // A server sends the last date as local seconds.
    QvrSegmentInfo sent{};
    sent.startDate = c.value;
    sent.stopDate = 1642766400;
    QvrSegmentNode wire{&sent, c.type, nullptr, nullptr};
    EXPECT_EQ(std::string(QvrCs_FormatSegmentRange(remote, &wire, 1)), c.text);
    EXPECT_STREQ(QvrCs_FormatSegmentDate(remote, &wire), "21.01.2022 12:00:00");
  }
  QvrCs_Logoff(local, 0);
  QvrCs_Logoff(remote, 0);
}

}  // namespace
}  // namespace ostrell::test
