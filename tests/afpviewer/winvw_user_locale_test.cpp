// The viewer for a user in a Turkish locale: switch letters and index group
// names typed in small letters mean what they mean in capitals.
#include <gtest/gtest.h>

#include <string>

#include "afpviewer/winvw_command_line.h"
#include "afpviewer/winvw_group_match.h"
#include "tests/support/user_locale.h"

namespace {

TEST(ViewerUserLocale, SmallLettersMatchTheirCapitalsInATurkishLocale) {
  ostrell::test::UserLocale turkish("tr_TR.UTF-8");
  if (!turkish.active()) GTEST_SKIP() << turkish.why();
  WinvwStart() = WinvwStartValues{};
  std::string port, icon;
  WinvwParseCommandLine("/i:viewer1 /y:invoice doc.afp", port, icon);
  EXPECT_EQ(WinvwStart().ddeName, "viewer1");
  EXPECT_EQ(WinvwStart().indexGroup, "invoice");
  WinvwStart() = WinvwStartValues{};

  EXPECT_EQ(WinvwUpper("invoice"), "INVOICE");
  EXPECT_TRUE(WinvwMatchFits(WinvwMatchOf("invoice"), "INVOICE"));
  EXPECT_TRUE(WinvwMatchFits(WinvwMatchOf("INV*"), "invoice date"));
  // Letters beyond ASCII still take their capitals.
  EXPECT_EQ(WinvwUpper("\xC4\x9F"), "\xC4\x9E");
}

}  // namespace
