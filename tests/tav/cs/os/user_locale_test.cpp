// The wrappers in the locales of users: a decimal comma, Turkish letter cases
// and a character set that is not UTF-8.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "tav/cs/os/qvros.h"
#include "tests/support/user_locale.h"

namespace {

using ostrell::test::UserLocale;

int localeSign(int v) { return (v > 0) - (v < 0); }

TEST(UserLocaleNumbers, FileNumbersKeepTheirPointUnderADecimalComma) {
  UserLocale german("de_DE.UTF-8");
  if (!german.active()) GTEST_SKIP() << german.why();
  char text[64];
  // The locale itself writes a comma: the test would prove nothing otherwise.
  std::snprintf(text, sizeof text, "%.2f", 8.5);
  ASSERT_STREQ(text, "8,50");

  EXPECT_EQ(QvrOs_FormatC(text, sizeof text, "%.2f|%e|%g", 8.5, 1250.0, 0.25), 22);
  EXPECT_STREQ(text, "8.50|1.250000e+03|0.25");
  // A short buffer answers as snprintf does.
  EXPECT_EQ(QvrOs_FormatC(text, 4, "%.3f", 12.5), 6);
  EXPECT_STREQ(text, "12.");

  char* end = nullptr;
  const char* point = "12.75xyz";
  EXPECT_DOUBLE_EQ(QvrOs_StrToDC(point, &end), 12.75);
  EXPECT_EQ(end, point + 5);
  // A comma is not the files' decimal point.
  const char* comma = "12,75";
  EXPECT_DOUBLE_EQ(QvrOs_StrToDC(comma, &end), 12.0);
  EXPECT_EQ(end, comma + 2);
  // The thread's locale is what it was.
  std::snprintf(text, sizeof text, "%.1f", 0.5);
  EXPECT_STREQ(text, "0,5");
}

TEST(UserLocaleCases, AsciiLettersKeepTheirCasesInATurkishLocale) {
  UserLocale turkish("tr_TR.UTF-8");
  if (!turkish.active()) GTEST_SKIP() << turkish.why();
  struct Compare {
    const char* a;
    const char* b;
    int expected;
  };
  const Compare compares[] = {
      {"FILE", "file", 0},
      {"admin", "ADMIN", 0},
      {"Invoice", "INVOICE", 0},
      // Turkish letters still fold with their partners.
      {"\xC4\xB0", "i", 0},     // dotted capital I and small i
      {"\xC4\xB1", "\xC4\xB1", 0},  // dotless small i
      {"\xC4\x9F", "\xC4\x9E", 0},  // g with breve
      {"file", "filf", -1},
  };
  for (const Compare& c : compares) {
    EXPECT_EQ(localeSign(QvrOs_StrICmp(c.a, c.b)), c.expected) << c.a << " / " << c.b;
    EXPECT_EQ(localeSign(QvrOs_StrNICmp(c.a, c.b, 100)), c.expected) << c.a << " / " << c.b;
    EXPECT_EQ(localeSign(QvrOs_StrNICmpLocale(c.a, c.b, 100)), c.expected) << c.a << " / " << c.b;
  }

  char upper[] = "print file \xC4\x9F";
  EXPECT_STREQ(QvrOs_StrUpper(upper), "PRINT FILE \xC4\x9E");
  char lower[] = "PRINT FILE \xC4\x9E";
  EXPECT_STREQ(QvrOs_StrLower(lower), "print file \xC4\x9F");
  EXPECT_EQ(QvrOs_CharToUpper('i'), 'I');
  EXPECT_EQ(QvrOs_CharToLower('I'), 'i');
  EXPECT_EQ(QvrOs_CharToLower('Q'), 'q');
  EXPECT_EQ(QvrOs_CharToUpper('z'), 'Z');
  const char* text = "/PRINTFILE";
  EXPECT_EQ(QvrOs_StrStrNoCase(text, "file"), text + 6);
  EXPECT_EQ(QvrOs_StrNStrNoCase(text, "Printf", 7), text + 1);
}

TEST(UserLocaleCases, AnEightBitCharacterSetCasesItsOwnLetters) {
  UserLocale latin("de_DE.ISO-8859-1");
  if (!latin.active()) GTEST_SKIP() << latin.why();
  // "Straße Öl" in Latin-1: every byte is a character of its own.
  char text[] = "Stra\xDF" "e \xD6l";
  EXPECT_STREQ(QvrOs_StrLower(text), "stra\xDF" "e \xF6l");
  EXPECT_STREQ(QvrOs_StrUpper(text), "STRA\xDF" "E \xD6L");
  EXPECT_EQ(QvrOs_StrICmp("\xD6L", "\xF6l"), 0);
  EXPECT_EQ(QvrOs_CharToUpper(static_cast<char>(0xE4)), 0xC4);
  EXPECT_EQ(QvrOs_CharToLower(static_cast<char>(0xD6)), 0xF6);
  EXPECT_EQ(QvrOs_IsDbcsLeadByte(0xC4), 0);
  // Stepping never leaves the text.
  const char* s = "a\xFF";
  EXPECT_EQ(QvrOs_CharNext(s + 1), s + 2);
  EXPECT_EQ(QvrOs_CharPrev(s, s + 2), s + 1);
}

}  // namespace
