// The shared routines of the administration client and the parsing of its
// window settings, without a display: tables of cases.
#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "tav/admin/main_frame.h"
#include "tav/admin/object_list.h"
#include "tav/admin/name_sort.h"
#include "tav/admin/pending_perms.h"
#include "tav/admin/report_state.h"
#include "tav/admin/report_writer.h"
#include "tav/admin/routines.h"
#include "tav/admin/server_tree.h"
#include "tav/cs/os/qvros.h"
#include "tav/cs/wire/qvrcatreq.h"

namespace {

// One row of the long and short tables. stored is what the output must hold after the call, also
// when the text is refused, because the parsers write a value in that case too.
struct LongCase {
  const char* text;
  int32_t def;
  int valid;  // 0 valid, 1 invalid
  int32_t stored;
};

// A refusal leaves one of two values behind. "4 2" was partly converted, so 4 is stored along with
// the answer 1. The 12 characters of "123456789012" are never converted, so the default 5 is
// stored. The longest valid number, "-2147483648", has exactly 11 characters and still fits.
TEST(AdmParse, LongTakesBlanksAroundTheNumberAndStoresWhatItConvertedBeforeAnError) {
  const LongCase cases[] = {
      {"", 7, 0, 7},                // empty: the default
      {" 42 ", 0, 0, 42},           // blanks at both ends are cut
      {"4 2", 0, 1, 4},             // a character after the number
      {"12ab", 0, 1, 12},           // digits followed by letters
      {"   ", 9, 0, 0},             // blanks only convert nothing
      {"-2147483648", 0, 0, INT32_MIN},
      {"99999999999", 0, 0, INT32_MAX},   // overflow saturates, undetected
      {"123456789012", 5, 1, 5},    // longer than the 11-character buffer
      {"abc", 3, 1, 0},
  };
  for (const LongCase& c : cases) {
    // No row expects -1, so a parser that returns without writing its output fails the second
    // check.
    int32_t out = -1;
    EXPECT_EQ(AdmParseLong(c.text, &out, c.def), c.valid) << '"' << c.text << '"';
    EXPECT_EQ(out, c.stored) << '"' << c.text << '"';
  }
}

// The output is 32 bits wide, so a value outside the 16-bit range is stored whole with the answer
// 1: 40000 stays 40000 and does not wrap. Only a text too long for the buffer, such as the 8
// characters of "12345678", gives the default.
TEST(AdmParse, ShortRefusesValuesOutsideSixteenBitsAndTextsPastItsBuffer) {
  const LongCase cases[] = {
      {"32767", 0, 0, 32767}, {"-32768", 0, 0, -32768}, {"40000", 0, 1, 40000},
      {"-32769", 0, 1, -32769}, {" 12 ", 0, 0, 12},     {"12345678", 4, 1, 4},
  };
  for (const LongCase& c : cases) {
    int32_t out = -1;
    EXPECT_EQ(AdmParseShort(c.text, &out, c.def), c.valid) << c.text;
    EXPECT_EQ(out, c.stored) << c.text;
  }
}

TEST(AdmParse, SixtyFourBitAndDoubleKeepTheirBuffersAndTheProgramsDecimalPoint) {
  int64_t v = 0;
  // This is 2^53 + 1, the first whole number a double cannot hold. A conversion that went through
  // a double would give 9007199254740992.
  EXPECT_EQ(AdmParseInt64(" 9007199254740993 ", &v, 0), 0);
  EXPECT_EQ(v, 9007199254740993LL);
  EXPECT_EQ(AdmParseInt64("123456789012345678901234", &v, 11), 1);  // 24 characters
  EXPECT_EQ(v, 11);
  // v still holds 11 from the refusal above, so reading 6 shows that an empty text stores its
  // default and is accepted.
  EXPECT_EQ(AdmParseInt64("", &v, 6), 0);
  EXPECT_EQ(v, 6);
  double d = 0;
  EXPECT_EQ(AdmParseDouble(" 12.5 ", &d, 0), 0);
  EXPECT_DOUBLE_EQ(d, 12.5);
  // The comma is not the decimal point here, so conversion stops after "1". The 1.0 is stored and
  // the rest of the text makes the answer 1.
  EXPECT_EQ(AdmParseDouble("1,5", &d, 0), 1);
  EXPECT_DOUBLE_EQ(d, 1.0);
  EXPECT_EQ(AdmParseDouble("12345678901234567890", &d, 2.5), 1);  // 20 characters
  EXPECT_DOUBLE_EQ(d, 2.5);
}

TEST(AdmParse, ALongTextIsNeverCopiedPastTheBuffer) {
  // A text far longer than any buffer: refused whole (the sanitizer watches the copy).
  std::string huge(100000, '7');
  int32_t out = 0;
  EXPECT_EQ(AdmParseLong(huge.c_str(), &out, 1), 1);
  EXPECT_EQ(out, 1);
}

// Mode 0 cuts leading characters, 1 trailing ones and 3 both. Mode 2 removes the character
// everywhere except between single quotes: in "a;b';c;'d;" the first and last semicolons go, while
// the two inside the quotes stay.
TEST(AdmStripChar, ModesCutTheEndsOrEveryCharacterOutsideQuotes) {
  struct Case {
    const char* text;
    int mode;
    char c;
    const char* expected;
  } cases[] = {
      {"  ab  ", 0, ' ', "ab  "},
      {"  ab  ", 1, ' ', "  ab"},
      {"  ab  ", 3, ' ', "ab"},
      {"    ", 3, ' ', ""},
      {"a;b';c;'d;", 2, ';', "ab';c;'d"},
      {"x'a;b", 2, ';', "x'a;b"},  // an unclosed stretch runs to the end
      {"a;b", 5, ';', "a;b"},      // any other mode does nothing
  };
  for (const Case& c : cases) {
    // The text is edited in place, so each case needs a writable copy. strcpy checks no length: a
    // case text, with its terminator, must fit in 64 bytes.
    char buffer[64];
    std::strcpy(buffer, c.text);
    AdmStripChar(buffer, c.mode, c.c);
    EXPECT_STREQ(buffer, c.expected) << c.text << " mode " << c.mode;
  }
  EXPECT_EQ(AdmIsBlank("   "), 1);
  // An empty text does not count as blank; at least one blank is needed.
  EXPECT_EQ(AdmIsBlank(""), 0);
  EXPECT_EQ(AdmIsBlank(" a "), 0);
  char marks[] = "a b c";
  AdmBlankToDel(marks);
  // The literal is split because a hex escape takes every hex digit that follows, and b and c are
  // hex digits too.
  EXPECT_STREQ(marks, "a\x7F" "b\x7F" "c");
  AdmDelToBlank(marks);
  EXPECT_STREQ(marks, "a b c");
}

// The limit counts bytes of UTF-8, not letters, so the result can be shorter than the limit.
TEST(AdmCutText, ATextIsCutAtItsLimitButNeverInsideALetter) {
  EXPECT_EQ(AdmCutText("ABCDEF", 4), "ABCD");
  EXPECT_EQ(AdmCutText("ABC", 4), "ABC");
  // "a" and two-byte letters: the half letter at the limit goes whole.
  EXPECT_EQ(AdmCutText("a\u00e9\u00e9", 4), "a\u00e9");
  EXPECT_EQ(AdmCutText("\u00e9\u00e9", 4), "\u00e9\u00e9");
  // Each letter takes three bytes. A limit of 5 falls inside the second one, so only the first
  // three bytes remain.
  EXPECT_EQ(AdmCutText("\u20ac\u20ac", 5), "\u20ac");
  EXPECT_EQ(AdmCutText("\u20ac", 2), "");
}

// Operators 4 and 7 are not opposites. Like drops a leading percent sign and then searches
// anywhere, or without one matches only the start; not like searches anywhere for the pattern as
// written. So "xxab" is not like "%ab", although it contains "ab".
TEST(AdmCompareOp, EightOperatorsWithLikeAsContainsOrPrefixAndNotLikeLiteral) {
  struct Case {
    const char* text;
    const char* pattern;
    int op;
    int expected;
  } cases[] = {
      {"abc", "abc", 0, 1}, {"abd", "abc", 1, 1}, {"abc", "abc", 2, 1}, {"abb", "abc", 3, 1},
      {"abc", "abc", 5, 1}, {"abc", "abd", 6, 1}, {"abc", "abc", 6, 0},
      {"xxabyy", "%ab", 4, 1},   // like "%ab": contains
      {"xyz", "%ab", 4, 0},
      {"abyy", "ab", 4, 1},      // like "ab": starts with
      {"xxab", "ab", 4, 0},
      {"xxab", "%ab", 7, 1},     // not like "%ab": the percent sign is part of the pattern
      {"x%aby", "%ab", 7, 0},
      {"xab", "ab", 7, 0},
      {"abc", "abc", 8, 0},      // an unknown operator
      {"abc", "abc", -1, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(AdmCompareOp(c.text, c.pattern, c.op), c.expected) << c.text << " op " << c.op << " " << c.pattern;
}

// Here 1 means the name is accepted, the reverse of the parsing routines, where 0 does.
TEST(AdmNames, FieldNamesRefuseReservedWordsInAnyCaseAndALeadingUnderscore) {
  struct Case {
    const char* name;
    int valid;
  } cases[] = {
      {"doc_name", 0}, {"DOC_NAME", 0}, {"Select", 0}, {"varchar2", 0}, {"_a", 0}, {"1abc", 0}, {"", 0},
      {"a$1", 1},      {"acct#no", 1},  {"x@y_z", 1},  {"a-b", 0},      {"a b", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(AdmIsValidDbFieldName(c.name), c.valid) << c.name;
  // Pins the size of the reserved word table, so adding or dropping a word must be matched here.
  EXPECT_EQ(AdmReservedWordCount, 233u);
}

// The case with a zero byte is built with an explicit length of 3. A comparison that stopped at
// the zero byte would see "a" on both sides and wrongly report the names as the same.
TEST(AdmNames, NamesAreTheSameButForTheCaseOfTheirLettersOnlyWhenWhole) {
  struct Case {
    std::string a, b;
    bool same;
  } cases[] = {
      {"Printer1", "PRINTER1", true}, {"", "", true},     {"ab", "abc", false},         {"abc", "ab", false},
      {"a b", "A B", true},           {"a_b", "a-b", false}, {std::string("a\0b", 3), "a", false},
      {"\xC3\xA9", "\xC3\x89", false},  // a letter of several bytes is compared byte by byte
  };
  for (const Case& c : cases) EXPECT_EQ(AdmSameIgnoringCase(c.a, c.b), c.same) << c.a << " / " << c.b;
}

// The kind decides which of the two marks is let through: 2 admits the star, 3 admits the plus, 1
// refuses both. The other special characters are refused even with kind 3, and 1 is the answer for
// an acceptable text.
TEST(AdmNames, SpecialCharactersAndThePlusAndStarOfUserAndGroupNames) {
  struct Case {
    const char* text;
    int kind;
    int expected;
  } cases[] = {
      {"a+b", 0, 0}, {"a+b", 1, 0}, {"a+b", 3, 1}, {"a*b", 1, 0}, {"a*b", 2, 1},
      {"a%b", 3, 0}, {"a_b", 3, 0}, {"a'b", 3, 0}, {"a\"b", 3, 0}, {"a[b", 3, 0}, {"a]b", 3, 0},
      {"plain", 0, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(AdmHasNoSpecialChars(c.text, c.kind), c.expected) << c.text << " kind " << c.kind;
}

// The search compares whole numbers between the separators, so "8000" is not found in a list
// holding 80002. A list that breaks off after its opening bracket matches nothing.
TEST(AdmIdLists, AGroupLineStandsAloneAndMembersAreMatchedWhole) {
  EXPECT_EQ(AdmBuildIdInList("+Readers", 80005), " IN( 80005 )");
  EXPECT_EQ(AdmBuildIdInList("", 80005), "");
  EXPECT_EQ(AdmIdInList("80002", "IN (1,80002,80005)"), 1);
  EXPECT_EQ(AdmIdInList("1", "IN (1,80002)"), 1);
  EXPECT_EQ(AdmIdInList("8000", "IN (1,80002)"), 0);
  EXPECT_EQ(AdmIdInList("1", "IN ("), 0);
}

TEST(AdmFieldTypes, TypeAndQualifierGiveTheIndexOfTheirText) {
  struct Case {
    char type, qual;
    int index;
  } cases[] = {{'N', 'B', 0}, {'I', 'B', 1}, {'B', 'B', 2}, {'D', 'X', 3}, {'S', 'B', 4}, {'I', 'D', 5},
               {'N', 'D', 5}, {'I', 'C', 6}, {'I', 'Z', 7}, {'N', 'T', 8}, {'G', 'B', 9}, {'R', 'B', 10},
               {'T', 'B', 11}, {'A', 'B', 12}, {'C', 'B', 13}, {'S', 'D', -1}, {'Q', 'B', -1}};
  for (const Case& c : cases) EXPECT_EQ(AdmFieldTypeIndex(c.type, c.qual), c.index) << c.type << c.qual;
}

TEST(AdmSettings, ValuesAreUsedOnlyWhenAllTheirNumbersArePresent) {
  auto size = AdmParseMainSize("10,20,800,600");
  // An assertion, not an expectation, because the lines below read through the result and must not
  // run when it is empty.
  ASSERT_TRUE(size);
  EXPECT_EQ(size->x, 10);
  EXPECT_EQ(size->height, 600);
  EXPECT_FALSE(AdmParseMainSize(""));
  EXPECT_FALSE(AdmParseMainSize("10,20,800"));
  EXPECT_FALSE(AdmParseMainSize("10,20,,600"));
  EXPECT_FALSE(AdmParsePair("200"));
  EXPECT_EQ(AdmParsePair("0,300"), std::make_pair(0, 300));
  struct Style {
    const char* text;
    int style;
    const char* written;
  } styles[] = {{"REPORT", kAdmStyleReport, "REPORT"}, {"LIST", kAdmStyleList, "LIST"},
                {"SMALLICON", kAdmStyleSmallIcon, "SMALLICON"}, {"ICON", kAdmStyleIcon, "ICON"},
                {"TILES", kAdmStyleReport, "REPORT"}, {"", kAdmStyleReport, "REPORT"}, {"list", kAdmStyleReport, "REPORT"}};
  for (const Style& s : styles) {
    EXPECT_EQ(AdmParseViewStyle(s.text), s.style) << s.text;
    // Reading and writing back normalises the setting: an unknown, empty or lower-case text is
    // read as the report style and written as "REPORT".
    EXPECT_STREQ(AdmViewStyleName(AdmParseViewStyle(s.text)), s.written) << s.text;
  }
}

// Each call takes the state the previous one returned, then whether the window is maximised and
// whether it is minimised. A minimised window no longer reports itself as maximised, so the
// earlier state has to be carried in a mark of its own.
TEST(AdmSettings, MinimisedFromMaximisedIsKeptUntilTheWindowIsRestored) {
  AdmWindowState s;
  s = AdmNextWindowState(s, true, false);  // maximised
  EXPECT_TRUE(s.maximised);
  s = AdmNextWindowState(s, false, true);  // minimised from there
  EXPECT_FALSE(s.maximised);
  EXPECT_TRUE(s.minimisedFromMaximised);
  // maximised is already false at this point, so working the mark out afresh from it would lose
  // it.
  s = AdmNextWindowState(s, false, true);  // a second notice while minimised changes nothing
  EXPECT_TRUE(s.minimisedFromMaximised);
  s = AdmNextWindowState(s, false, false);  // restored
  EXPECT_FALSE(s.minimisedFromMaximised);
  AdmWindowState normal;
  normal = AdmNextWindowState(normal, false, true);  // minimised from a normal window
  EXPECT_FALSE(normal.minimisedFromMaximised);
}

// ---- Sorting long lists by name ----------------------------------------------------------

TEST(AdmNameOrder, KeysOrderAsTheArchivesComparisonAndEqualNamesKeepTheirPlace) {
  // Includes pairs differing only in case, an empty name and broken UTF-8: a stray byte 0xFF and a
  // three-byte letter missing its last byte.
  std::vector<std::string> texts = {"b", "B", "a", "A", "\xC3\xA4", "\xC3\x84", "z", "", "a b", "a\xFF",
                                    "a\xE2\x82", "\xC3\x9F", "Z1", "z1", "\xC3\xA9", "e", "f", "ab", "Ab", "aB"};
  // Enough names that the sort runs in pieces, with many equal ones.
  std::mt19937 random(3);
  // The fixed seed gives the same names on every run. Each has one to four bytes drawn from seven,
  // which allows at most 7 + 49 + 343 + 2401 = 2800 different texts, so 5000 of them must contain
  // repeats. The two bytes of the umlaut are drawn separately and can also end up as broken
  // letters.
  for (int i = 0; i < 5000; ++i) {
    std::string t;
    for (int n = static_cast<int>(random() % 4); n >= 0; --n) t += "aAbB\xC3\xA4-"[random() % 7];
    texts.push_back(t);
  }
  const char* saved = std::setlocale(LC_ALL, nullptr);
  // Copied because later setlocale calls may overwrite the string that saved points to.
  const std::string restore = saved != nullptr ? saved : "C";
  for (const char* locale : {"C.UTF-8", "en_US.UTF-8", "de_DE.UTF-8"}) {
    // A locale that is not installed is skipped, so a machine with none of the three compares
    // nothing in this loop.
    if (std::setlocale(LC_ALL, locale) == nullptr) continue;
    std::vector<const std::string*> names;
    // These pointers refer to elements of texts, which must not grow while they are in use.
    for (const std::string& t : texts) names.push_back(&t);
    std::vector<uint32_t> expected(texts.size());
    for (uint32_t i = 0; i < expected.size(); ++i) expected[i] = i;
    // The reference answer is a stable sort of indexes with the comparison itself. Names that
    // compare equal keep the lower index first, so a sort that merges its pieces in the wrong
    // order fails here.
    std::stable_sort(expected.begin(), expected.end(),
                     [&](uint32_t a, uint32_t b) { return QvrOs_StrICmp(texts[a].c_str(), texts[b].c_str()) < 0; });
    EXPECT_EQ(AdmNameOrder(names), expected) << locale;
  }
  // The locale belongs to the whole process, so it is put back for the tests that follow.
  std::setlocale(LC_ALL, restore.c_str());
  EXPECT_TRUE(AdmNameOrder({}).empty());
}

// ---- Pending permission lists and application-group details -------------------------

QvrFolderInfo* folderRecord(uint32_t fid, const char* name, uint32_t holder, uint16_t perms, uint32_t hits) {
  // Zeroed memory leaves every member not set below null or 0. The caller owns the record until a
  // pending list takes it.
  auto* f = static_cast<QvrFolderInfo*>(std::calloc(1, sizeof(QvrFolderInfo)));
  f->fid = fid;
  std::snprintf(f->name, sizeof f->name, "%s", name);
  f->perm = {holder, perms, hits};
  return f;
}

// The pending lists, the current category, the sheet modes and the stop flag are shared by the
// whole process. Tests here count entries and look at the last one, so anything left over would
// spoil the next test. The permission input is not reset, so a test that adds entries sets it
// first.
class AdmPending : public ::testing::Test {
 protected:
  void TearDown() override {
    AdmReleasePending(0);
    AdmCurrentCategory() = kAdmNoCategory;
    AdmUserSheetMode() = AdmGroupSheetMode() = 0;
    AdmReport().stop = 0;
  }
};

// Holder numbers divide at 80000: users run from 1 up to and including it, groups start at 80001.
// An answer of 0 means the row was kept, and 1 means it was refused.
TEST_F(AdmPending, FolderRowsAreKeptOnlyForTheHoldersOfTheCurrentCategory) {
  struct Case {
    int category;
    uint32_t holder;
    int answer;
  } cases[] = {{kAdmUsers, 1, 0},          {kAdmUsers, 80000, 0}, {kAdmUsers, 80001, 1}, {kAdmUsers, 0, 1},
               {kAdmGroups, 80001, 0},     {kAdmGroups, 80000, 1}, {kAdmFolders, 5, 1},  {kAdmNoCategory, 5, 1}};
  for (const Case& c : cases) {
    AdmCurrentCategory() = c.category;
    QvrFolderInfo* f = folderRecord(7, "Loans", c.holder, 0x1F, 250);
    const int answer = AdmOnFolderPermItem(nullptr, f);
    EXPECT_EQ(answer, c.answer) << c.category << " " << c.holder;
    // Ownership follows the answer: a refused record is still the caller's to free, a kept one
    // belongs to the list and is released in TearDown.
    if (answer != 0) {
      QvrReq_FreeFolderInfo(f);
      continue;
    }
    const AdmPendingFolderPerm& e = AdmFolderPermList().back();
    EXPECT_EQ(e.record, f);
    EXPECT_EQ(e.state, kAdmPendingLoaded);
    EXPECT_EQ(e.exists, 1);
    EXPECT_EQ(e.permsLoaded, 0x1F);  // a loaded row keeps bits 0x08 and 0x10
    EXPECT_EQ(e.hitsLoaded, 250u);
  }
  // Kept were holders 1 and 80000 as users and 80001 as a group.
  EXPECT_EQ(AdmFolderPermList().size(), 3u);
}

TEST_F(AdmPending, ANewFolderPermissionLosesTheKeptBitsAndAnUpdateKeepsThoseTheServerGranted) {
  // The input that AdmAddFolderPermEntry reads for a new entry. Of 0x1F, the bits 0x08 and 0x10
  // are dropped, which leaves 0x07. With no record passed, the routine makes one from the folder
  // number and name.
  AdmFolderPermIn() = {0x1F, 100};
  AdmAddFolderPermEntry(7, "Loans", kAdmPendingNew, 0, nullptr);
  ASSERT_EQ(AdmFolderPermList().size(), 1u);
  EXPECT_EQ(AdmFolderPermList()[0].record->perm.perms, 0x07);
  EXPECT_EQ(AdmFolderPermList()[0].permsLoaded, 0x07);
  EXPECT_STREQ(AdmFolderPermList()[0].record->name, "Loans");
  EXPECT_EQ(AdmFolderPermList()[0].record->fid, 7u);

  AdmFolderPermIn() = {0x18, 5};
  // An entry added as loaded brings its own record, which the list takes over.
  AdmAddFolderPermEntry(8, "Claims", kAdmPendingLoaded, 1, folderRecord(8, "Claims", 1, 0x18, 5));
  // In update mode the same folder is refreshed in place: the bits the
  // record had stay, the rest is the input.
  AdmUserSheetMode() = kAdmSheetUpdate;
  AdmFolderPermIn() = {0x01, 9};
  AdmAddFolderPermEntry(8, "Claims", kAdmPendingNew, 0, nullptr);
  ASSERT_EQ(AdmFolderPermList().size(), 2u);
  EXPECT_EQ(AdmFolderPermList()[1].state, kAdmPendingChanged);
  // The record's 0x18 stays and the input's 0x01 is added, giving 0x19. The hits are simply
  // replaced, 5 by 9.
  EXPECT_EQ(AdmFolderPermList()[1].record->perm.perms, 0x19);
  EXPECT_EQ(AdmFolderPermList()[1].record->perm.hits, 9u);
  // Outside update mode the same name is a second entry.
  AdmUserSheetMode() = 0;
  AdmAddFolderPermEntry(8, "Claims", kAdmPendingNew, 0, nullptr);
  EXPECT_EQ(AdmFolderPermList().size(), 3u);
}

// The stop flag overrides the category: holder 12 is kept under users while the flag is 0 and
// refused once it is 1. Holder 5 is kept under application groups but refused under folders.
TEST_F(AdmPending, IdApplicationGroupRowsFollowTheCategoryAndTheStopFlag) {
  auto group = [](uint32_t holder) {
    auto* g = static_cast<QvrAppGroupInfo*>(std::calloc(1, sizeof(QvrAppGroupInfo)));
    g->perm.id = holder;
    // The restriction needs its own heap memory because it is freed together with the record.
    g->perm.qRestrict = strdup("x");
    return g;
  };
  struct Case {
    int category;
    uint32_t holder;
    int stop;
    int answer;
  } cases[] = {{kAdmUsers, 12, 0, 0}, {kAdmUsers, 80002, 0, 1}, {kAdmGroups, 80002, 0, 0},
               {kAdmApplGroups, 5, 0, 0}, {kAdmFolders, 5, 0, 1}, {kAdmUsers, 12, 1, 1}};
  size_t kept = 0;
  for (const Case& c : cases) {
    AdmCurrentCategory() = c.category;
    AdmReport().stop = c.stop;
    QvrAppGroupInfo* g = group(c.holder);
    const int answer = AdmOnIdApplGroupItem(nullptr, g);
    EXPECT_EQ(answer, c.answer) << c.category << " " << c.holder << " " << c.stop;
    if (answer != 0) {
      QvrReq_FreeAppGroupInfo(g);
      continue;
    }
    ++kept;
    EXPECT_EQ(AdmApplGroupPermList().back().exists, 1);
    EXPECT_EQ(AdmApplGroupPermList().back().state, 0);
  }
  EXPECT_EQ(AdmApplGroupPermList().size(), kept);
  // A row a page made is freed as plain memory with its restriction.
  AdmPendingApplGroupPerm made;
  made.record = group(12);
  // From here the list owns the record, so the test must not free it as well.
  AdmApplGroupPermList().push_back(std::move(made));
  AdmReleasePending(1);  // no tree: nothing more to drop
  EXPECT_TRUE(AdmApplGroupPermList().empty());
}

// The node starts out already filled, to show what is replaced and what is left alone: the record
// has two applications against the node's three, and three fields against its nine.
TEST(AdmApplGroupDetails, IdentifiersFieldsAndTheStoredValuesOfTheApplicationIdFieldAreCopied) {
  AdmApplGroupNode node;
  node.apps.resize(3);
  node.apps[2].identifier = "kept";
  node.apps[2].hasIdentifier = true;
  node.fields.resize(9);
  node.valueTexts = {"old"};

  QvrAppInfo apps[2]{};
  char a0[] = "LN";
  apps[0].alias = a0;  // the second application has none
  // Writable arrays, because the record holds plain char pointers. All of this record lives on the
  // stack, so it must never be handed to a routine that frees it.
  char in0[] = "LN", in1[] = "CL", ex0[] = "Loans", ex1[] = "Claims";
  char* internal[] = {in0, in1};
  char* external[] = {ex0, ex1};
  QvrAppGroupField fields[3]{};
  std::strcpy(fields[0].name, "acct");
  fields[0].type = 'S';
  fields[0].qual = 'B';
  fields[0].stringType = 'V';
  fields[0].stringLen = 20;
  fields[0].stringCase = 'U';
  std::strcpy(fields[1].name, "appl");
  fields[1].mask = QVR_AGF_MASK_APPL_ID;
  // The number of entries in both value arrays below.
  fields[1].aliasNum = 2;
  fields[1].internalValues = internal;
  fields[1].externalValues = external;
  std::strcpy(fields[2].name, "date");
  fields[2].type = 'D';
  QvrAppGroupInfo record{};
  record.sid = 4242;
  record.appCount = 2;
  record.apps = apps;
  record.fieldCount = 3;
  record.fields = fields;

  AdmCopyApplGroupDetails(&node, &record);
  EXPECT_EQ(node.apps[0].identifier, "LN");
  EXPECT_TRUE(node.apps[0].hasIdentifier);
  EXPECT_FALSE(node.apps[1].hasIdentifier);
  EXPECT_EQ(node.apps[2].identifier, "kept");  // beyond the record's applications
  EXPECT_EQ(node.settingLong, 4242u);
  ASSERT_EQ(node.fields.size(), 3u);
  EXPECT_EQ(node.fields[0].name, "acct");
  EXPECT_EQ(node.fields[0].stringLen, 20);
  EXPECT_EQ(node.fields[0].stringCase, 'U');
  EXPECT_EQ(node.fields[1].mask, QVR_AGF_MASK_APPL_ID);
  // The internal values are taken, not the external "Loans" and "Claims", and they replace the old
  // list instead of being added to it.
  EXPECT_EQ(node.valueTexts, (std::vector<std::string>{"LN", "CL"}));
}

}  // namespace

// A report's date line reads as the C runtime's ctime writes the moment,
// the day of a single digit padded with a space.
TEST(AdmReportDate, IsWhatCtimeWritesWithoutItsNewline) {
  // The second moment falls on a day of one digit and the third, 864000 seconds or ten days later,
  // on a day of two digits, whatever the time zone. Both paddings are therefore covered.
  for (const std::time_t when : {std::time_t{0}, std::time_t{1733368245}, std::time_t{1734232245}, std::time(nullptr)}) {
    // ctime returns a buffer that later time calls may overwrite, so its text is copied before the
    // routine under test runs.
    const std::string ctimeText = std::ctime(&when);
    EXPECT_EQ(AdmReportDateText(when), ctimeText.substr(0, ctimeText.size() - 1)) << when;
  }
}
