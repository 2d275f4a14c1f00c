// The client in a locale whose character set is not UTF-8: its windows work
// in UTF-8, so its characters must too, while numbers, dates and messages
// still follow the user.
#include <langinfo.h>

#include <clocale>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "tav/cs/os/qvros.h"
#include "tav/gui/env/env.h"
#include "tav/gui/env/message.h"
#include "tav/gui/env/profile.h"
#include "tests/support/user_locale.h"

namespace {

using ostrell::test::UserLocale;

TEST(ClientUserLocale, AnEightBitLocaleTakesItsCharactersInUtf8) {
  {
    // Made first so that the eight-bit locale finds its UTF-8 form beside it.
    UserLocale utf8("de_DE.UTF-8");
    if (!utf8.active()) GTEST_SKIP() << utf8.why();
  }
  UserLocale latin("de_DE.ISO-8859-1");
  if (!latin.active()) GTEST_SKIP() << latin.why();
  ASSERT_EQ(QvrOs_GetAnsiCcsid(), 819);
  GuiUseUtf8Characters();
  EXPECT_STREQ(nl_langinfo(CODESET), "UTF-8");
  EXPECT_STREQ(std::setlocale(LC_CTYPE, nullptr), "de_DE.UTF-8");
  EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "de_DE.ISO-8859-1");
  EXPECT_EQ(QvrOs_GetAnsiCcsid(), 1208);
  // What a user types reaches the library as the windows hand it over.
  char name[] = "m\xC3\xBCller";
  EXPECT_STREQ(QvrOs_StrUpper(name), "M\xC3\x9CLLER");
}

TEST(ClientUserLocale, UnknownLanguagesAndTheCLocale) {
  UserLocale latin("de_DE.ISO-8859-1");
  if (!latin.active()) GTEST_SKIP() << latin.why();
  // A language without a UTF-8 form of its own falls back to C.UTF-8.
  std::setlocale(LC_CTYPE, "de_DE.ISO-8859-1");
  setenv("LOCPATH", "/nonexistent", 1);
  GuiUseUtf8Characters();
  EXPECT_STREQ(nl_langinfo(CODESET), "UTF-8");
  // The C locale stays as it is.
  std::setlocale(LC_ALL, "C");
  GuiUseUtf8Characters();
  EXPECT_STREQ(std::setlocale(LC_CTYPE, nullptr), "C");
}

TEST(ClientUserLocale, DecimalInsertsTakeTheClientsDecimalCharacterInEveryLocale) {
  UserLocale german("de_DE.UTF-8");
  if (!german.active()) GTEST_SKIP() << german.why();
  const char saved = GuiEnv().decimalChar;
  const double value = 2.5;
  GuiMsgArg arg = GuiArgDouble(&value);
  for (const char decimal : {'.', ','}) {
    GuiEnv().decimalChar = decimal;
    EXPECT_EQ(GuiFormatMessageText("%1", 2, &arg, 1), std::string("2") + decimal + "50");
  }
  GuiEnv().decimalChar = saved;
}

}  // namespace
