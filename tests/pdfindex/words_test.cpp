// Word-sequence matching, the window test, field extraction and masks.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pdfindex/pdf_words.h"

namespace {

using namespace ostrell::pdf;

// Builds small pages of boxed words in memory and checks how texts are cut, found, limited to a
// window, joined into field values and matched by masks. word() and page() turn top-left
// coordinates into the bottom-up quads that the matcher and extractField read, all under the one
// page height kept here. Windows and answered boxes are in twips, 20 to the point, measured down
// from the top. An expected number is therefore a point coordinate given to word() times 20,
// except where a test changes the page top.
constexpr double kTop = 792;

// A word by its box in points from the page's top-left corner.
PdfWord word(std::string text, float left, float top, float right, float bottom) {
  PdfWord w;
  w.text = std::move(text);
  // PDF heights grow upwards, so the distance from the top is subtracted: a top of 100 is stored
  // as 692.
  w.quad.topLeft = {left, static_cast<float>(kTop) - top};
  w.quad.topRight = {right, static_cast<float>(kTop) - top};
  w.quad.bottomLeft = {left, static_cast<float>(kTop) - bottom};
  w.quad.bottomRight = {right, static_cast<float>(kTop) - bottom};
  return w;
}

PageWords page(const std::vector<PdfWord>& words, int rotation = 0) { return PageWords{words, kTop, rotation}; }

TEST(PdfWords, Pieces) {
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"TOTAL DUE", {"TOTAL", "DUE"}},
      {"ACCT:1234", {"ACCT:", "1234"}},
      {"ACCT: 1234", {"ACCT:", " 1234"}},
      {"TOTAL:", {"TOTAL:"}},
      {":AB", {":AB"}},
      {"A-B-C", {"A-", "B-", "C"}},
      {"PLAIN", {"PLAIN"}},
  };
  // A blank between words is dropped and a colon or hyphen stays at the end of its piece. A blank
  // after a colon stays with the next piece, and a leading colon cuts nothing.
  for (const auto& [text, pieces] : cases) EXPECT_EQ(cutPieces(text), pieces) << text;
}

TEST(PdfWords, MatchingTable) {
  const std::vector<PdfWord> words = {word("INVOICES", 72, 72, 130, 84), word("TOTAL", 72, 100, 110, 112),
                                      word("DUE", 112, 100, 140, 112), word("ACCT:", 72, 130, 100, 142),
                                      word("1234", 102, 130, 130, 142), word("TOTAL", 72, 700, 110, 712)};
  struct Case {
    const char* text;
    bool caseSensitive;
    bool found;
  };
  // A piece may be shorter than the word it meets, as INVOIC is for INVOICES, but never longer, as
  // INVOICESX is. ACCT:1234 is found across two words because it is cut after the colon.
  const Case cases[] = {
      {"INVOICE", true, true},  {"INVOIC", true, true},   {"INVOICESX", true, false}, {"TOTAL DUE", true, true},
      {"ACCT:1234", true, true}, {"total due", true, false}, {"total due", false, true},
  };
  for (const Case& c : cases) {
    // The null window leaves the whole page open to the search.
    EXPECT_EQ(matchWordSequence(page(words), c.text, nullptr, c.caseSensitive).found, c.found) << c.text;
  }
  // INVOICE matches the longer word INVOICES; the word INVOIC does not match INVOICE.
  const std::vector<PdfWord> shortWord = {word("INVOIC", 72, 72, 120, 84)};
  EXPECT_FALSE(matchWordSequence(page(shortWord), "INVOICE", nullptr, true).found);
  // A sequence cut by the page's end is not found.
  const std::vector<PdfWord> cut = {word("X", 10, 10, 20, 20), word("TOTAL", 72, 700, 110, 712)};
  EXPECT_FALSE(matchWordSequence(page(cut), "TOTAL DUE", nullptr, true).found);
}

TEST(PdfWords, WindowEdgesAreInsideAndTheLastWordsBoxIsAnswered) {
  const std::vector<PdfWord> words = {word("TOTAL", 72, 100, 110, 112), word("DUE", 112, 100, 140, 112)};
  // The window touches both words exactly: 72pt = 1440 twips, 100pt = 2000, 140pt = 2800, 112pt = 2240.
  TwipsWindow exact{1440, 2000, 2800, 2240};
  MatchResult m = matchWordSequence(page(words), "TOTAL DUE", &exact, true);
  ASSERT_TRUE(m.found);
  // This is the box of DUE alone: 112 * 20 = 2240 on the left, not the 1440 where TOTAL starts.
  EXPECT_EQ(m.box, (TwipsBox{2240, 2000, 2800, 2240}));
  // One twip less on the right shuts out DUE, which ends at 2800. TOTAL ends at 110 * 20 = 2200
  // and still fits.
  TwipsWindow tooNarrow{1440, 2000, 2799, 2240};
  EXPECT_FALSE(matchWordSequence(page(words), "TOTAL DUE", &tooNarrow, true).found);
  EXPECT_TRUE(matchWordSequence(page(words), "TOTAL", &tooNarrow, true).found);
}

TEST(PdfWords, WordBoxFromTheFirstQuadWithTheTopRoundedHalfUp) {
  PdfWord w = word("A", 10.26f, 20, 30, 32);
  // Page top 792.5 rounds up to 793: the word stands one point lower.
  EXPECT_EQ(wordBox(w, 792.5), (TwipsBox{205, 420, 600, 660}));
  // 792.4 rounds down to 792, so the top is (792 - 772) * 20 = 400; with 793 it is 21 * 20 = 420.
  // The left edge, 10.26 * 20 = 205.2, becomes 205 in both.
  EXPECT_EQ(wordBox(w, 792.4), (TwipsBox{205, 400, 600, 640}));
}

TEST(PdfWords, FieldJoiningByRotation) {
  const TwipsWindow all{0, 0, 20000, 20000};
  FieldSpec spec{FieldKind::Located, "", "", all};
  FieldValue v;
  // 0 degrees: touching words join without a blank, a gap gives one.
  std::vector<PdfWord> flat = {word("AB", 72, 100, 90, 112), word("CD", 90, 100, 110, 112),
                               word("EF", 115, 100, 130, 112)};
  ASSERT_TRUE(extractField(page(flat), spec, v));
  EXPECT_EQ(v.text, "ABCD EF");
  // The answered box spans the joined words, from AB's left, 72 * 20, to EF's right, 130 * 20.
  EXPECT_EQ(v.box, (TwipsBox{1440, 2000, 2600, 2240}));
  // 90 degrees: the text runs upwards; a blank when the box's top lies below the next word's bottom.
  std::vector<PdfWord> up = {word("AB", 72, 300, 84, 320), word("CD", 72, 280, 84, 300),
                             word("EF", 72, 250, 84, 270)};
  ASSERT_TRUE(extractField(page(up, 90), spec, v));
  EXPECT_EQ(v.text, "ABCD EF");
  // AB is lowest on the page and read first, so its bottom, 320 * 20 = 6400, closes the box and
  // EF's top, 250 * 20 = 5000, opens it. The blank comes from the 10 points between CD's top at
  // 280 and EF's bottom at 270.
  EXPECT_EQ(v.box, (TwipsBox{1440, 5000, 1680, 6400}));
  // 270 degrees: the text runs downwards; a blank when the next word's top lies below the box's bottom.
  std::vector<PdfWord> down = {word("AB", 72, 100, 84, 120), word("CD", 72, 120, 84, 140),
                               word("EF", 72, 150, 84, 170)};
  ASSERT_TRUE(extractField(page(down, 270), spec, v));
  EXPECT_EQ(v.text, "ABCD EF");
  EXPECT_EQ(v.box, (TwipsBox{1440, 2000, 1680, 3400}));
}

TEST(PdfWords, FieldDefaultsConstantsAndOverlongValues) {
  const std::vector<PdfWord> words = {word("X", 300, 300, 310, 312)};
  const TwipsWindow empty{0, 0, 100, 100};
  FieldValue v;
  // Nothing lies in this window and there is no default, so the extraction fails; the next call
  // differs only in its default and succeeds with it.
  EXPECT_FALSE(extractField(page(words), FieldSpec{FieldKind::Located, "", "", empty}, v));
  ASSERT_TRUE(extractField(page(words), FieldSpec{FieldKind::Located, "", "NONE", empty}, v));
  EXPECT_EQ(v.text, "NONE");
  ASSERT_TRUE(extractField(page(words), FieldSpec{FieldKind::Constant, "FIXED", "", empty}, v));
  EXPECT_EQ(v.text, "FIXED");
  std::vector<PdfWord> many;
  // Words 8 points wide at steps of 10 leave gaps, so joining gives 100 * 4 letters and 99 blanks,
  // 499 characters. The last word ends at 998 points, 19960 twips, just inside the window.
  for (int k = 0; k < 100; ++k) many.push_back(word("WORD", 10.0f * k, 10, 10.0f * k + 8, 20));
  ASSERT_TRUE(extractField(page(many), FieldSpec{FieldKind::Located, "", "", {0, 0, 20000, 20000}}, v));
  // An overlong value is cut to the limit and still counts as found.
  EXPECT_EQ(v.text.size(), kFieldValueLimit);
}

TEST(PdfWords, Masks) {
  struct Case {
    const char* value;
    const char* mask;
    std::size_t length;
    std::size_t start;
  };
  // The length counts characters of the value, not of the mask: 12345 answers 5 for three digit
  // signs, while 12 is too short and answers 0. A match may begin inside the value, as in AB123 at
  // 2, and ordinary characters such as ID stand for themselves.
  const Case cases[] = {
      {"12345", "###", 5, 0},    {"AB123", "###", 3, 2},    {"ABC", "###", 0, 0},     {"A1", "@#", 2, 0},
      {"1 2", "#%#", 3, 0},      {"NO.12", "##", 2, 3},     {"X Y", "^", 3, 0},       {" Y", "^", 1, 1},
      {"a-b", "@=@", 3, 0},      {"12", "###", 0, 0},       {"ID 42", "ID ##", 5, 0},
  };
  for (const Case& c : cases) {
    // 99 is no start in the table, so a match that leaves it unwritten shows up. The start is
    // compared only when something matched.
    std::size_t start = 99;
    EXPECT_EQ(matchFieldMask(c.value, c.mask, &start), c.length) << c.value << " " << c.mask;
    if (c.length != 0) {
      EXPECT_EQ(start, c.start) << c.value << " " << c.mask;
    }
  }
  const std::vector<PdfWord> words = {word("NO.", 72, 100, 90, 112), word("AB12", 95, 100, 130, 112)};
  FieldValue v;
  ASSERT_TRUE(extractField(page(words), FieldSpec{FieldKind::Masked, "##", "", {0, 0, 20000, 20000}}, v));
  // Only the matched part becomes the value: the two digits are taken out of AB12. Three digits in
  // a row occur nowhere, so the longer mask fails for want of a default.
  EXPECT_EQ(v.text, "12");
  EXPECT_FALSE(extractField(page(words), FieldSpec{FieldKind::Masked, "###", "", {0, 0, 20000, 20000}}, v));
}

}  // namespace
