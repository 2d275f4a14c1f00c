// The shared routines of the administration client and the parsing of its
// window settings, without a display: tables of cases.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tav/admin/main_frame.h"
#include "tav/admin/object_list.h"
#include "tav/admin/routines.h"

namespace {

struct LongCase {
  const char* text;
  int32_t def;
  int valid;  // 0 valid, 1 invalid
  int32_t stored;
};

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
    int32_t out = -1;
    EXPECT_EQ(AdmParseLong(c.text, &out, c.def), c.valid) << '"' << c.text << '"';
    EXPECT_EQ(out, c.stored) << '"' << c.text << '"';
  }
}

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
  EXPECT_EQ(AdmParseInt64(" 9007199254740993 ", &v, 0), 0);
  EXPECT_EQ(v, 9007199254740993LL);
  EXPECT_EQ(AdmParseInt64("123456789012345678901234", &v, 11), 1);  // 24 characters
  EXPECT_EQ(v, 11);
  EXPECT_EQ(AdmParseInt64("", &v, 6), 0);
  EXPECT_EQ(v, 6);
  double d = 0;
  EXPECT_EQ(AdmParseDouble(" 12.5 ", &d, 0), 0);
  EXPECT_DOUBLE_EQ(d, 12.5);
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
    char buffer[64];
    std::strcpy(buffer, c.text);
    AdmStripChar(buffer, c.mode, c.c);
    EXPECT_STREQ(buffer, c.expected) << c.text << " mode " << c.mode;
  }
  EXPECT_EQ(AdmIsBlank("   "), 1);
  EXPECT_EQ(AdmIsBlank(""), 0);
  EXPECT_EQ(AdmIsBlank(" a "), 0);
  char marks[] = "a b c";
  AdmBlankToDel(marks);
  EXPECT_STREQ(marks, "a\x7F" "b\x7F" "c");
  AdmDelToBlank(marks);
  EXPECT_STREQ(marks, "a b c");
}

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

TEST(AdmNames, FieldNamesRefuseReservedWordsInAnyCaseAndALeadingUnderscore) {
  struct Case {
    const char* name;
    int valid;
  } cases[] = {
      {"doc_name", 0}, {"DOC_NAME", 0}, {"Select", 0}, {"varchar2", 0}, {"_a", 0}, {"1abc", 0}, {"", 0},
      {"a$1", 1},      {"acct#no", 1},  {"x@y_z", 1},  {"a-b", 0},      {"a b", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(AdmIsValidDbFieldName(c.name), c.valid) << c.name;
  EXPECT_EQ(AdmReservedWordCount, 233u);
}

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
    EXPECT_STREQ(AdmViewStyleName(AdmParseViewStyle(s.text)), s.written) << s.text;
  }
}

TEST(AdmSettings, MinimisedFromMaximisedIsKeptUntilTheWindowIsRestored) {
  AdmWindowState s;
  s = AdmNextWindowState(s, true, false);  // maximised
  EXPECT_TRUE(s.maximised);
  s = AdmNextWindowState(s, false, true);  // minimised from there
  EXPECT_FALSE(s.maximised);
  EXPECT_TRUE(s.minimisedFromMaximised);
  s = AdmNextWindowState(s, false, true);  // a second notice while minimised changes nothing
  EXPECT_TRUE(s.minimisedFromMaximised);
  s = AdmNextWindowState(s, false, false);  // restored
  EXPECT_FALSE(s.minimisedFromMaximised);
  AdmWindowState normal;
  normal = AdmNextWindowState(normal, false, true);  // minimised from a normal window
  EXPECT_FALSE(normal.minimisedFromMaximised);
}

}  // namespace
