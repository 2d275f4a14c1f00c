// Settings of the client in the settings store, and the regional formats.
#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/registry/registry.h"
#include "tav/gui/env/env.h"
#include "tav/gui/env/profile.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/temp_dir.h"

namespace {

using ostrell::Hive;
using ostrell::Registry;

// Checks how settings are read, written and replaced in the registry store, and how regional date,
// time and number formats are worked out. The profile tests share a fixture that empties the store
// before each one, then write through the Gui functions and read back through the fixture or
// straight from a hive. A read looks at the user's hive, then the machine's, then the caller's
// default, while writes go to the user's hive. The regional tests use no fixture: they convert
// pictures and locale names directly, then read the Intl section once the C locale is set.
const std::string kClient = GuiSettingsKey({"Client"});
const std::string kCommon = GuiSettingsKey({"Common"});

class ProfileTest : public ::testing::Test {
 protected:
  // Kind 'C' makes the code under test use the Client key, which the paths built on kClient rely
  // on. Both hives are emptied because a user section key left by another test would hide the
  // machine's values.
  void SetUp() override {
    GuiEnv().kind = 'C';
    Registry(Hive::User).deleteKey("Software");
    Registry(Hive::Machine).deleteKey("Software");
    Registry(Hive::User).deleteKey(kGuiWinIniIntlKey);
  }
  // Hands the function a buffer of exactly `size` bytes, so a test can probe the limit, and keeps
  // the return value in last_. The size must be at least 1, since the buffer is then read as a C
  // string.
  std::string read(const char* section, const char* name, const char* def, int size = 64, bool common = false) {
    std::vector<char> buffer(static_cast<size_t>(size));
    last_ = GuiReadProfileString(section, name, def, buffer.data(), size, common);
    return buffer.data();
  }
  int last_ = 0;
};

TEST_F(ProfileTest, AMachineValueCountsOnlyWhileTheUserHasNoSectionKey) {
  Registry machine(Hive::Machine);
  Registry user(Hive::User);
  // Written through Registry directly, because GuiWriteProfileEntry cannot put a value in the
  // machine's hive.
  ASSERT_TRUE(machine.writeString(kClient + "\\Preferences", "SHOWLOGO", "5").ok());
  ASSERT_TRUE(machine.writeString(kCommon + "\\Paths", "QVR", "/opt/ostrell").ok());
  EXPECT_EQ(read("Preferences", "SHOWLOGO", "2"), "5");
  EXPECT_EQ(last_, 2);  // the stored size with its terminating zero
  EXPECT_EQ(read("Paths", "QVR", "", 64, true), "/opt/ostrell");
  // The user's section key exists without the value: the default, not the machine's value.
  ASSERT_TRUE(GuiWriteProfileEntry("Preferences", "OTHER", "1", false));
  EXPECT_EQ(read("Preferences", "SHOWLOGO", "2"), "2");
  EXPECT_EQ(last_, 1);  // the length of the default
  ASSERT_TRUE(GuiWriteProfileEntry("Preferences", "SHOWLOGO", "7", false));
  EXPECT_EQ(read("Preferences", "SHOWLOGO", "2"), "7");
  // Writes never reach the machine's hive.
  EXPECT_EQ(machine.readString(kClient + "\\Preferences", "SHOWLOGO"), "5");
  EXPECT_EQ(user.readString(kClient + "\\Preferences", "SHOWLOGO"), "7");
  // The common flag chooses Common over the kind's key.
  EXPECT_EQ(read("Preferences", "SHOWLOGO", "none", 64, true), "none");
}

TEST_F(ProfileTest, AValueThatDoesNotFitReadsAsTheDefault) {
  ASSERT_TRUE(GuiWriteProfileEntry("Preferences", "TITLE", "abcdefghij", false));
  // Ten characters and the terminating zero need exactly 11 bytes. With 10 the stored text is not
  // cut but given up for the default.
  EXPECT_EQ(read("Preferences", "TITLE", "def", 11), "abcdefghij");
  EXPECT_EQ(read("Preferences", "TITLE", "def", 10), "def");
  EXPECT_EQ(read("Preferences", "TITLE", "a long default", 5), "a lo");  // the default is cut to the buffer
  // The return value is the full length of "a long default", although only four characters and the
  // zero fitted into the 5 bytes.
  EXPECT_EQ(last_, 14);
}

// Leading blanks are skipped and reading stops at the first non-digit, so "12abc" gives 12 and
// "abc" gives 0, not the default. Negative results become 0, whether stored or the default, and a
// number too large for an int stops at 2147483647.
TEST_F(ProfileTest, IntegersReadAsTheCLibraryReadsThem) {
  struct Case {
    const char* stored;
    int def;
    unsigned want;
  } cases[] = {
      {"-5", 3, 0},    {"12abc", 3, 12}, {"0", 3, 0},  {"abc", 3, 0},  {"  42", 3, 42},
      {"1234567890123456789", 3, 2147483647u},  // 19 characters fit the 20-byte buffer
      {"12345678901234567890", 3, 3},           // 20 characters do not: the default
      {nullptr, 7, 7},  {nullptr, -4, 0},
  };
  for (const Case& c : cases) {
    // A null text deletes the value, so the last two rows read with nothing stored and show what
    // becomes of the default itself.
    GuiWriteProfileEntry("Numbers", "N", c.stored, false);
    EXPECT_EQ(GuiReadProfileInt("Numbers", "N", c.def, false), c.want) << (c.stored ? c.stored : "(none)");
  }
}

TEST_F(ProfileTest, WritesDeleteValuesAndSectionsWithBackslashes) {
  // The backslash makes a nested key, so the section is the key 3 below Shortcuts.
  ASSERT_TRUE(GuiWriteProfileEntry("Shortcuts\\3", "NAME", "Print all", false));
  EXPECT_EQ(read("Shortcuts\\3", "NAME", ""), "Print all");
  ASSERT_TRUE(GuiWriteProfileEntry("Shortcuts\\3", "NAME", nullptr, false));
  EXPECT_EQ(read("Shortcuts\\3", "NAME", "gone"), "gone");
  ASSERT_TRUE(GuiWriteProfileEntry("Shortcuts\\3", "NAME", "x", false));
  // A null name deletes the whole section, where a null text with a name deletes just that value.
  ASSERT_TRUE(GuiWriteProfileEntry("Shortcuts\\3", nullptr, nullptr, false));
  EXPECT_FALSE(Registry(Hive::User).keyExists(kClient + "\\Shortcuts\\3"));
  EXPECT_FALSE(GuiWriteProfileEntry("", nullptr, nullptr, false));  // never the kind key itself
  // A text with a line break cannot break the settings file.
  ASSERT_TRUE(GuiWriteProfileEntry("Preferences", "TWO", "line\nbreak", false));
  EXPECT_EQ(read("Preferences", "TWO", ""), "line\nbreak");
}

// A section replaced whole: what it no longer holds goes, as if deleted and
// written anew; a write the disk cannot take (full) leaves it as it was.
TEST_F(ProfileTest, ASectionIsReplacedWholeOrLeftAsItWas) {
  using Values = std::vector<std::pair<std::string, std::string>>;
  ASSERT_TRUE(GuiWriteProfileEntry("Find", "FIND1", "old one", false));
  ASSERT_TRUE(GuiWriteProfileEntry("Find", "FIND2", "old two", false));
  ASSERT_TRUE(GuiWriteProfileEntry("Find", "STALE", "x", false));
  ASSERT_TRUE(GuiWriteProfileEntry("Find\\Below", "V", "x", false));
  // Value names match without regard to case: "find1" written here is read back as FIND1 below.
  // Subkeys of the section go as well, as Find\Below shows.
  ASSERT_TRUE(GuiReplaceProfileSection("Find", Values{{"find1", "new one"}, {"FIND3", "new three"}}, false));
  EXPECT_EQ(read("Find", "FIND1", ""), "new one");
  EXPECT_EQ(read("Find", "FIND2", "gone"), "gone");
  EXPECT_EQ(read("Find", "FIND3", ""), "new three");
  EXPECT_EQ(read("Find", "STALE", "gone"), "gone");
  EXPECT_FALSE(Registry(Hive::User).keyExists(kClient + "\\Find\\Below"));
  // Nothing to hold deletes the section, and makes none that was not there.
  ASSERT_TRUE(GuiWriteProfileEntry("Gone", "V", "x", false));
  ASSERT_TRUE(GuiReplaceProfileSection("Gone", {}, false));
  EXPECT_FALSE(Registry(Hive::User).keyExists(kClient + "\\Gone"));
  ASSERT_TRUE(GuiReplaceProfileSection("Empty", {}, false));
  EXPECT_FALSE(Registry(Hive::User).keyExists(kClient + "\\Empty"));
  EXPECT_FALSE(GuiReplaceProfileSection("", {}, false));

  const std::string before = ostrell::test::TempDir::read(Registry(Hive::User).file());
  {
    // The limit is one byte below the present file size, and the new texts are two characters
    // longer in total than those they replace, so the rewritten file cannot fit. The block ends
    // the limit before the file is compared.
    ostrell::test::FileSizeLimit full(before.size() - 1);
    EXPECT_FALSE(GuiReplaceProfileSection("Find", Values{{"FIND1", "newer one"}, {"FIND2", "newer two"}}, false));
  }
  EXPECT_EQ(ostrell::test::TempDir::read(Registry(Hive::User).file()), before);
}

TEST_F(ProfileTest, KindKeys) {
  EXPECT_STREQ(GuiKindKey('C'), "Client");
  EXPECT_STREQ(GuiKindKey('A'), "Admin");
  EXPECT_STREQ(GuiKindKey('N'), "CfgAdm");
  EXPECT_STREQ(GuiKindKey('I'), "Install");
  // An unknown kind letter falls back to Install.
  EXPECT_STREQ(GuiKindKey('x'), "Install");
}

// Letters count in either case, and one or two of them give the same field. Four or more y give
// %Y, fewer give %y. A repeated field is dropped but its separator stays, so "d.M.yy.d" ends in a
// dot. The separator argument matters only for an empty picture, which becomes month, day, year.
TEST(RegionalFormats, ShortDatePicturesBecomeDateFormats) {
  struct Case {
    const char* shortDate;
    const char* separator;
    const char* want;
  } cases[] = {
      {"dd.MM.yyyy", "/", "%d.%m.%Y"}, {"M/d/yy", "/", "%m/%d/%y"},  {"yyyy-MM-dd", "/", "%Y-%m-%d"},
      {"d.M.yy.d", "/", "%d.%m.%y."},  {"", "-", "%m-%d-%y"},        {"", "/", "%m/%d/%y"},
      {"YYYY/mm/DD", "/", "%Y/%m/%d"}, {"yyyyy", "/", "%Y"},         {"yyy", "/", "%y"},
  };
  for (const Case& c : cases) EXPECT_EQ(GuiDateFormatFromPicture(c.shortDate, c.separator), c.want) << c.shortDate;
  EXPECT_EQ(GuiTimeFormatFromSeparator(":"), "%H:%M:%S");
  EXPECT_EQ(GuiTimeFormatFromSeparator("."), "%H.%M.%S");
}

TEST(RegionalFormats, TheLocaleIsReadAsTheUsersRegionalSettings) {
  EXPECT_EQ(GuiPictureFromStrftime("%d.%m.%Y"), "dd.MM.yyyy");
  EXPECT_EQ(GuiPictureFromStrftime("%D"), "MM/dd/yy");
  EXPECT_EQ(GuiPictureFromStrftime("%F"), "yyyy-MM-dd");
  // %e gives a single d, and the E modifier is ignored, so %Ey reads as %y.
  EXPECT_EQ(GuiPictureFromStrftime("%e/%m/%Ey"), "d/MM/yy");
  EXPECT_EQ(GuiDateFormatFromPicture(GuiPictureFromStrftime("%d.%m.%Y"), "/"), "%d.%m.%Y");
  EXPECT_EQ(GuiLanguageCodeOfLocale("de_DE.UTF-8"), "DEU");
  EXPECT_EQ(GuiLanguageCodeOfLocale("en_GB.UTF-8"), "ENG");
  EXPECT_EQ(GuiLanguageCodeOfLocale("en_US"), "ENU");
  EXPECT_EQ(GuiLanguageCodeOfLocale("ar_EG.UTF-8"), "ARE");
  // A three-letter language is not cut to its first two letters; an unknown one gives an empty
  // code.
  EXPECT_EQ(GuiLanguageCodeOfLocale("ast_ES"), "");
  EXPECT_EQ(GuiLanguageCodeOfLocale("C"), "");
  // The C locale is no regional choice: its values come from the Intl section, else the defaults.
  std::setlocale(LC_ALL, "C");
  EXPECT_EQ(GuiLocaleIntlValue("sShortDate"), std::nullopt);
  Registry(Hive::User).writeString(kGuiWinIniIntlKey, "sDecimal", ",");
  char buffer[8];
  // The count leaves out the terminating zero, unlike GuiReadProfileString, which returned 2 for
  // the stored "5".
  EXPECT_EQ(GuiReadIntlString(kGuiIntlKey, "sDecimal", ".", buffer, sizeof buffer), 1);
  EXPECT_STREQ(buffer, ",");
  GuiReadIntlString(kGuiIntlKey, "sThousand", ",", buffer, sizeof buffer);
  EXPECT_STREQ(buffer, ",");
  EXPECT_EQ(GuiReadIntlInt(kGuiIntlKey, "iMeasure", 1), 1u);
  Registry(Hive::User).writeString(kGuiWinIniIntlKey, "iMeasure", "0");
  // A stored "0" is a real value and wins over the default of 1.
  EXPECT_EQ(GuiReadIntlInt(kGuiIntlKey, "iMeasure", 1), 0u);
  // No fixture cleans up for this test, so it removes the values it wrote, which later reads of
  // the Intl section would otherwise find.
  Registry(Hive::User).deleteKey(kGuiWinIniIntlKey);
}

}  // namespace
