/*
 * Checks comparing, case changes, searching, tokenizing, stepping and character classes on UTF-8
 * text, with every test on the same locale fixture because the expected results depend on it.
 * Lengths, limits and offsets count bytes, not characters, so an umlaut takes two. Bytes that form
 * no valid character appear throughout and must be handled one at a time, without being changed or
 * skipped.
 */
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tav/cs/os/qvros.h"
#include "tests/tav/cs/os/utf8_locale.h"

namespace {

using TextTest = ostrell::test::Utf8LocaleTest;

// Reduces a comparison result to -1, 0 or 1, since the size of a nonzero result is not part of
// what is checked: 7 gives 1 - 0 = 1.
int sign(int v) { return (v > 0) - (v < 0); }

TEST_F(TextTest, CaseInsensitiveComparisonsFoldWholeCharacters) {
  struct Case {
    const char* a;
    const char* b;
    int expected;
  };
  // Case is folded but accents are not, so É sorts after e. Invalid bytes compare by their own
  // value, and a character cut off after its lead byte still equals itself.
  const Case cases[] = {
      {"abc", "ABC", 0},       {"ÄÖÜ", "äöü", 0},      {"Straße", "STRAßE", 0}, {"É", "e", 1},
      {"a", "b", -1},          {"", "", 0},            {"", "a", -1},           {"ab", "a", 1},
      {"\xff", "\xff", 0},     {"\xff", "\xfe", 1},    {"a\xc3", "A\xc3", 0},   {"Ω", "ω", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sign(QvrOs_StrICmp(c.a, c.b)), c.expected) << c.a << " / " << c.b;
    // A limit of 100 is longer than every text here, so the limited forms must agree with the
    // unlimited one.
    EXPECT_EQ(sign(QvrOs_StrNICmp(c.a, c.b, 100)), c.expected) << c.a << " / " << c.b;
    EXPECT_EQ(sign(QvrOs_StrNICmpLocale(c.a, c.b, 100)), c.expected) << c.a << " / " << c.b;
  }
}

TEST_F(TextTest, LengthLimitedComparisonsStopAtTheLimit) {
  // "ÄBC" takes four bytes: a limit of four ignores what follows.
  EXPECT_EQ(QvrOs_StrNICmp("ÄBCx", "äbcy", 4), 0);
  // The fifth byte brings in x against y, and the result turns negative.
  EXPECT_LT(QvrOs_StrNICmp("ÄBCx", "äbcy", 5), 0);
  EXPECT_EQ(QvrOs_StrNICmpLocale("ÄBCx", "äbcy", 4), 0);
  EXPECT_LT(QvrOs_StrNICmpLocale("ÄBCx", "äbcy", 5), 0);
  EXPECT_EQ(QvrOs_StrNCmp("abcx", "abcy", 3), 0);
  EXPECT_EQ(QvrOs_StrNICmp("x", "y", 0), 0);
  // Texts without a terminating NUL are read only up to the limit.
  const char a[2] = {'A', 'b'};
  const char b[2] = {'a', 'B'};
  EXPECT_EQ(QvrOs_StrNICmp(a, b, 2), 0);
  EXPECT_EQ(QvrOs_StrNICmpLocale(a, b, 2), 0);
  // A limit inside a multi-byte character leaves both halves the same.
  EXPECT_EQ(QvrOs_StrNICmp("Ä", "Å", 1), 0);
}

TEST_F(TextTest, CaseSensitiveComparisons) {
  EXPECT_EQ(QvrOs_StrCmp("name", "name"), 0);
  EXPECT_LT(QvrOs_StrCmp("abc", "abd"), 0);
  EXPECT_GT(QvrOs_StrCmp("b", "a"), 0);
  EXPECT_NE(QvrOs_StrCmp("a", "A"), 0);
  EXPECT_NE(QvrOs_StrCmp("\xff", "\xfe"), 0);
}

TEST_F(TextTest, UpperAndLowerCaseInPlaceKeepingTheLength) {
  struct Case {
    const char* text;
    const char* upper;
    const char* lower;
  };
  const Case cases[] = {
      {"abc XYZ 123", "ABC XYZ 123", "abc xyz 123"},
      {"äöü ÄÖÜ é", "ÄÖÜ ÄÖÜ É", "äöü äöü é"},
      // Dotless i upper-cases to the one-byte I; U+023A lower-cases to a
      // three-byte letter: both stay as they are.
      {"ı Ⱥ", "ı Ⱥ", "ı Ⱥ"},
      {"a\xff" "b\xc3", "A\xff" "B\xc3", "a\xff" "b\xc3"},
  };
  for (const auto& c : cases) {
    // The conversion overwrites its buffer, so each direction works on its own copy.
    std::string up = c.text;
    std::string low = c.text;
    EXPECT_EQ(QvrOs_StrUpper(up.data()), up.data());
    QvrOs_StrLower(low.data());
    EXPECT_EQ(up, c.upper);
    EXPECT_EQ(low, c.lower);
  }
  EXPECT_EQ(QvrOs_StrUpper(nullptr), nullptr);
}

TEST_F(TextTest, SearchesWithinALengthAndIgnoringCase) {
  const char* text = "Hello WÖRLD, hello world";
  // Ö takes two bytes, which puts the lower-case hello at offset 14 and not 13.
  EXPECT_EQ(QvrOs_StrStr(text, "hello"), text + 14);
  EXPECT_EQ(QvrOs_StrStrNoCase(text, "wörld"), text + 6);
  EXPECT_EQ(QvrOs_StrStrNoCase(text, "planet"), nullptr);
  // The whole match must lie inside the limit: "cd" covers offsets 2 and 3, so a limit of 3 cuts
  // it and 4 is enough.
  EXPECT_EQ(QvrOs_StrNStr("abcdef", "cd", 3), nullptr);
  EXPECT_EQ(std::string(QvrOs_StrNStr("abcdef", "cd", 4)), "cdef");
  EXPECT_EQ(QvrOs_StrNStrNoCase(text, "HELLO", 14), text);
  // Counted from text + 1, the second hello starts at 13 and ends at 18, so 17 bytes are one too
  // few.
  EXPECT_EQ(QvrOs_StrNStrNoCase(text + 1, "HELLO", 17), nullptr);
  EXPECT_EQ(QvrOs_StrNStrNoCase(text + 1, "HELLO", 18), text + 14);
  const char unterminated[4] = {'a', 'B', 'c', 'D'};
  EXPECT_EQ(QvrOs_StrNStrNoCase(unterminated, "cd", 4), unterminated + 2);
  EXPECT_EQ(QvrOs_StrNStr(unterminated, "cD", 4), unterminated + 2);
  EXPECT_EQ(QvrOs_StrStrNoCase(nullptr, "x"), nullptr);
}

// Takes the text by value because the tokenizer works on a writable buffer. The first call passes
// the text, later calls pass null and go on from the cursor, which must be null once the tokens
// run out.
std::vector<std::string> tokens(std::string text, const char* delimiters) {
  std::vector<std::string> out;
  char* cursor = nullptr;
  for (char* t = QvrOs_StrTok(text.data(), delimiters, &cursor); t != nullptr;
       t = QvrOs_StrTok(nullptr, delimiters, &cursor)) {
    out.emplace_back(t);
  }
  EXPECT_EQ(cursor, nullptr);
  return out;
}

TEST_F(TextTest, TokenizesSkippingEmptyTokens) {
  using V = std::vector<std::string>;
  EXPECT_EQ(tokens(",a,,b,", ","), (V{"a", "b"}));
  EXPECT_EQ(tokens("a b\tc", " \t"), (V{"a", "b", "c"}));
  EXPECT_EQ(tokens(",,,", ","), V{});
  EXPECT_EQ(tokens("", ","), V{});
  // With no delimiters the whole text is one token.
  EXPECT_EQ(tokens("abc", ""), V{"abc"});
  // A multi-byte delimiter never cuts a character that shares its lead byte.
  EXPECT_EQ(tokens("a¢b·c", "·"), (V{"a¢b", "c"}));
  char* cursor = nullptr;
  // A null cursor means that nothing is left to read, and a missing cursor gets the same answer.
  EXPECT_EQ(QvrOs_StrTok(nullptr, ",", &cursor), nullptr);
  EXPECT_EQ(QvrOs_StrTok(nullptr, ",", nullptr), nullptr);
}

TEST_F(TextTest, CharacterSteppingFollowsMultiByteCharacters) {
  const char* text = "aé€😀\xff" "z";
  std::vector<size_t> steps;
  for (const char* p = text; *p != '\0'; p = QvrOs_CharNext(p)) steps.push_back(static_cast<size_t>(QvrOs_CharNext(p) - p));
  // One, two, three and four bytes for the valid characters, then one for the invalid byte and one
  // for z.
  EXPECT_EQ(steps, (std::vector<size_t>{1, 2, 3, 4, 1, 1}));
  const char* end = text + std::strlen(text);
  // At the terminator the step stays put, so a loop cannot run past the end.
  EXPECT_EQ(QvrOs_CharNext(end), end);
  std::vector<size_t> back;
  for (const char* p = end; p != text; p = QvrOs_CharPrev(text, p)) back.push_back(static_cast<size_t>(p - QvrOs_CharPrev(text, p)));
  // The same widths in reverse order: stepping back lands on the same boundaries as stepping
  // forward.
  EXPECT_EQ(back, (std::vector<size_t>{1, 1, 4, 3, 2, 1}));
  EXPECT_EQ(QvrOs_CharPrev(text, text), text);
  // A stray continuation byte steps back by one.
  const char* stray = "a\x80";
  EXPECT_EQ(QvrOs_CharPrev(stray, stray + 2), stray + 1);
  // 0xC3 leads a two-byte character in UTF-8, but UTF-8 is not a double-byte character set, so the
  // answer is 0.
  EXPECT_EQ(QvrOs_IsDbcsLeadByte(0xC3), 0);
  EXPECT_EQ(QvrOs_IsDbcsLeadByte('a'), 0);
}

TEST_F(TextTest, CharacterClassesOfSingleBytes) {
  struct Case {
    int c;
    int alpha, lower, upper, digit, space, toUpper;
  };
  const Case cases[] = {
      {'a', 1, 1, 0, 0, 0, 'A'}, {'Z', 1, 0, 1, 0, 0, 'Z'}, {'5', 0, 0, 0, 1, 0, '5'},
      {' ', 0, 0, 0, 0, 1, ' '}, {'\t', 0, 0, 0, 0, 1, '\t'}, {'-', 0, 0, 0, 0, 0, '-'},
      // In UTF-8 a byte above 127 is no character by itself.
      {0xE4, 0, 0, 0, 0, 0, 0xE4}, {-28, 0, 0, 0, 0, 0, -28}, {1000, 0, 0, 0, 0, 0, 1000},
  };
  // -28 is the byte 0xE4 seen through a signed char (228 - 256), and 1000 is no byte at all. Both
  // belong to no class and come back from the upper-casing unchanged.
  for (const auto& c : cases) {
    EXPECT_EQ(QvrOs_IsAlpha(c.c), c.alpha) << c.c;
    EXPECT_EQ(QvrOs_IsLower(c.c), c.lower) << c.c;
    EXPECT_EQ(QvrOs_IsUpper(c.c), c.upper) << c.c;
    EXPECT_EQ(QvrOs_IsDigit(c.c), c.digit) << c.c;
    EXPECT_EQ(QvrOs_IsSpace(c.c), c.space) << c.c;
    EXPECT_EQ(QvrOs_CharToUpper(c.c), c.toUpper) << c.c;
  }
}

}  // namespace
