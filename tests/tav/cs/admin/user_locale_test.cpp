// Option texts under a user's decimal comma: what the administration writes
// is read back by every client, whatever its locale.
#include <string>

#include <gtest/gtest.h>

#include "tav/cs/admin/qvradmopt.h"
#include "tav/cs/opt/qvropt.h"
#include "tests/support/user_locale.h"

namespace {

TEST(AdminOptionsUserLocale, PageSizesKeepTheirDecimalsUnderADecimalComma) {
  ostrell::test::UserLocale german("de_DE.UTF-8");
  if (!german.active()) GTEST_SKIP() << german.why();
  std::string text;
  ASSERT_EQ(QvrOpt_SetPageWidth(text, 8.5f), 0);
  ASSERT_EQ(QvrOpt_SetPageLength(text, 11.75f), 0);
  EXPECT_NE(text.find("PWIDTH=8.50\n"), std::string::npos) << text;
  EXPECT_NE(text.find("PLENGTH=11.75\n"), std::string::npos) << text;
  EXPECT_FLOAT_EQ(QvrOpt_GetPageWidth(text.c_str()), 8.5f);
  EXPECT_FLOAT_EQ(QvrOpt_GetPageLength(text.c_str()), 11.75f);
}

}  // namespace
