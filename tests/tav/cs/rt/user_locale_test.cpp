// Message inserts travel to servers in request 91: a decimal insert keeps its
// point under a user's decimal comma.
#include <gtest/gtest.h>

#include "tav/cs/rt/qvrreport.h"
#include "tests/support/user_locale.h"

namespace {

TEST(MessageUserLocale, DecimalInsertsKeepTheirPointUnderADecimalComma) {
  ostrell::test::UserLocale german("de_DE.UTF-8");
  if (!german.active()) GTEST_SKIP() << german.why();
  QvrMsgParm p{};
  QvrMsg_SetParmDouble(&p, 2.5);
  EXPECT_STREQ(QvrMsg_ParmText(&p), "2.500");
  QvrMsg_SetParmDouble(&p, -1.5e300);
  EXPECT_STREQ(QvrMsg_ParmText(&p), "-1.500e+300");
}

}  // namespace
