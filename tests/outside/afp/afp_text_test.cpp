// Page text: code pages, lines in reading order, find with positions in 1/720
// inch (case-sensitive or not), text in a rectangle, and selection by points.
#include <gtest/gtest.h>

#include "outside/afp/afp_document.h"
#include "outside/afp/afp_text.h"
#include "tests/support/afp/afp_fixture.h"

namespace ostrell::afp {
namespace {

namespace fx = ostrell::test::afp;

Page loadFirstPage(const std::vector<std::uint8_t>& bytes, std::unique_ptr<Document>* keep = nullptr) {
  Status st;
  auto doc = Document::open(std::make_unique<MemoryPort>(bytes), {}, &st);
  EXPECT_TRUE(doc) << st.message;
  Page page;
  if (doc) {
    EXPECT_TRUE(doc->loadPage(0, page).ok());
  }
  if (keep) *keep = std::move(doc);
  return page;
}

std::vector<std::uint8_t> codePageDocument() {
  fx::AfpWriter w;
  w.beginDocument("CP");
  w.beginPage("P1", 12240, 15840,
              {fx::FontMap{1, "C0H20000", "T1V10500", 200}, fx::FontMap{2, "C0H20000", "T1000037", 200},
               fx::FontMap{3, "C0H20000", "T1000273", 200}, fx::FontMap{4, "C04200B0", "T1V10500", 240}});
  w.textAt(1440, 1440, "Code page 500: [brackets] and caf\u00e9", 1, 500);
  w.textAt(1440, 1800, "Code page 037: [brackets] and \u00a2", 2, 37);
  w.textAt(1440, 2160, "Code page 273: Gr\u00fc\u00dfe aus M\u00fcnchen", 3, 273);
  w.textAt(1440, 2520, "Mono line", 4, 500);
  w.endPage();
  w.endDocument();
  return w.bytes();
}

TEST(AfpText, CodePagesComeOutAsUnicodeLines) {
  Page page = loadFirstPage(codePageDocument());
  PageText text(page);
  auto lines = text.text();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "Code page 500: [brackets] and caf\u00e9");
  EXPECT_EQ(lines[1], "Code page 037: [brackets] and \u00a2");
  EXPECT_EQ(lines[2], "Code page 273: Gr\u00fc\u00dfe aus M\u00fcnchen");
  EXPECT_EQ(lines[3], "Mono line");
  EXPECT_EQ(page.text[3].style, FontStyle::Mono);
  EXPECT_DOUBLE_EQ(page.text[3].fontSize, 120);  // 240 twips = 12 points
}

// Words placed apart on one baseline become one line with blanks between; lines
// come top to bottom whatever order the page writes them in.
TEST(AfpText, LinesInReadingOrderWithGapsAsBlanks) {
  fx::AfpWriter w;
  w.beginDocument("D");
  w.beginPage("P1");
  w.textAt(1440, 2880, "second");
  w.text(fx::Ptoca().scfl(1).amb(1440).ami(1440).text("Name:").ami(4320).text("Ann").ami(2880).text("Ms"));
  w.endPage();
  w.endDocument();
  Page page = loadFirstPage(w.bytes());
  PageText text(page);
  auto lines = text.text();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "Name: Ms Ann");
  EXPECT_EQ(lines[1], "second");
}

TEST(AfpText, FindGivesPositionsInPageUnits) {
  fx::AfpWriter w;
  w.beginDocument("D");
  w.beginPage("P1");
  w.textAt(1440, 1440, "Total due: 100 EUR, total paid: 40 EUR");
  w.textAt(2880, 4320, "TOTAL");
  w.endPage();
  w.endDocument();
  Page page = loadFirstPage(w.bytes());
  PageText text(page);

  struct Case { const char* needle; bool matchCase; std::size_t hits; };
  for (auto c : {Case{"total", false, 3}, Case{"total", true, 1}, Case{"Total", true, 1}, Case{"TOTAL", true, 1},
                 Case{"EUR", true, 2}, Case{"missing", false, 0}, Case{"", false, 0}, Case{"due: 100", true, 1}}) {
    EXPECT_EQ(text.find(c.needle, c.matchCase).size(), c.hits) << c.needle;
  }
  auto hits = text.find("total", false);
  ASSERT_EQ(hits.size(), 3u);
  // The first hit starts at one inch from the left; its baseline is one inch down
  // (720 page units), so its box spans the baseline.
  EXPECT_NEAR(hits[0].box.x, 720, 0.5);
  EXPECT_LT(hits[0].box.y, 720);
  EXPECT_GT(hits[0].box.y + hits[0].box.h, 720);
  EXPECT_GT(hits[1].box.x, hits[0].box.x + 100);
  EXPECT_NEAR(hits[2].box.x, 1440, 0.5);
  EXPECT_NEAR(hits[2].box.y + hits[2].box.h * 0.8 / 1.05, 2160, 5);
}

TEST(AfpText, TextInRectangleAndSelectionByPoints) {
  fx::AfpWriter w;
  w.beginDocument("D");
  w.beginPage("P1");
  w.textAt(1440, 1440, "Left column");
  w.textAt(7200, 1440, "Right column");
  w.textAt(1440, 1800, "Left again");
  w.endPage();
  w.endDocument();
  Page page = loadFirstPage(w.bytes());
  PageText text(page);
  // The left half of the page (in 1/720 inch), the first two lines.
  auto left = text.textIn(Rect{0, 0, 3060, 1000});
  EXPECT_EQ(left, (std::vector<std::string>{"Left column", "Left again"}));
  auto right = text.textIn(Rect{3060, 0, 3060, 1000});
  EXPECT_EQ(right, (std::vector<std::string>{"Right column"}));
  EXPECT_TRUE(text.textIn(Rect{0, 5000, 100, 100}).empty());

  auto a = text.charAt(722, 715);  // just inside the "L" of the first line
  ASSERT_TRUE(a);
  EXPECT_EQ(a->index, 0);
  auto hitL = text.find("again", true);
  ASSERT_EQ(hitL.size(), 1u);
  auto b = text.charAt(hitL[0].box.x + hitL[0].box.w - 1, hitL[0].box.y + hitL[0].box.h / 2);
  ASSERT_TRUE(b);
  EXPECT_EQ(text.between(*a, *b), std::string("Left column Right column\nLeft again"));
  EXPECT_FALSE(text.charAt(100, 5000));
}

TEST(AfpText, RotatedTextKeepsItsOwnLines) {
  fx::AfpWriter w;
  w.beginDocument("D");
  w.beginPage("P1");
  for (int deg : {0, 90, 180, 270}) w.text(fx::Ptoca().sto(deg).scfl(1).amb(1440).ami(1440).text("Turn " + std::to_string(deg)));
  w.endPage();
  w.endDocument();
  Page page = loadFirstPage(w.bytes());
  PageText text(page);
  auto lines = text.text();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "Turn 0");
  EXPECT_EQ(lines[1], "Turn 90");
  // 90 degrees: the line runs down the page, one inch from the right edge.
  ASSERT_EQ(page.text[1].orientation, 90);
  EXPECT_NEAR(page.text[1].glyphs[0].x, 6120 - 720, 0.5);
  EXPECT_NEAR(page.text[1].glyphs[0].y, 720, 0.5);
  EXPECT_GT(page.text[1].glyphs[1].y, page.text[1].glyphs[0].y);
  EXPECT_EQ(text.find("turn 270", false).size(), 1u);
}

}  // namespace
}  // namespace ostrell::afp

namespace ostrell::afp {
namespace {

namespace fx = ostrell::test::afp;

// A coded font resource names the character set and the code page (273 here).
TEST(AfpText, CodedFontResourceChoosesTheCodePage) {
  fx::AfpWriter w;
  w.beginResourceGroup();
  w.beginResource("X0GERMAN");
  w.field(fx::id::BCF, fx::name8("X0GERMAN"));
  fx::Bytes cfi = fx::name8("C0H20000");
  auto cp = fx::name8("T1000273");
  cfi.insert(cfi.end(), cp.begin(), cp.end());
  cfi.insert(cfi.end(), {0, 0, 0, 0, 0, 0, 0, 0, 0});
  w.field(fx::id::CFI, cfi);
  w.field(fx::id::ECF, fx::name8("X0GERMAN"));
  w.endResource("X0GERMAN");
  w.endResourceGroup();
  w.beginDocument("D");
  fx::FontMap coded;
  coded.codedFont = "X0GERMAN";
  w.beginPage("P1", 12240, 15840, {coded});
  w.textAt(1440, 1440, "Stra\u00dfe \u00c4rger", 1, 273);
  w.endPage();
  w.endDocument();
  Status st;
  auto doc = Document::open(std::make_unique<MemoryPort>(w.bytes()), {}, &st);
  ASSERT_TRUE(doc) << st.message;
  Page page;
  ASSERT_TRUE(doc->loadPage(0, page).ok());
  EXPECT_EQ(PageText(page).text(), std::vector<std::string>{"Stra\u00dfe \u00c4rger"});
  EXPECT_EQ(page.codedFonts, std::vector<std::string>{"X0GERMAN"});
}

TEST(AfpText, FindInDocumentWalksPagesInRange) {
  fx::AfpWriter w;
  w.beginDocument("D");
  for (int p = 0; p < 5; ++p) {
    w.beginPage("P" + std::to_string(p));
    w.textAt(1440, 1440, p == 3 ? "Invoice total" : "Nothing here");
    w.endPage();
  }
  w.endDocument();
  Status st;
  auto doc = Document::open(std::make_unique<MemoryPort>(w.bytes()), {}, &st);
  ASSERT_TRUE(doc);
  EXPECT_EQ(findInDocument(*doc, "invoice", false, 0), 3);
  EXPECT_EQ(findInDocument(*doc, "invoice", true, 0), -1);
  EXPECT_EQ(findInDocument(*doc, "Invoice", true, 4), -1);
  EXPECT_EQ(findInDocument(*doc, "Invoice", true, 0, 3), -1);
  EXPECT_EQ(findInDocument(*doc, "", false, 0), -1);
}

// Line-oriented text as converted line data writes it: margin, baseline
// increment, begin-line, relative moves, repeated strings and space increments.
TEST(AfpText, LineControlsPlaceTextLikeThePrinter) {
  fx::AfpWriter w;
  w.beginDocument("D");
  w.beginPage("P1");
  fx::Ptoca t;
  t.scfl(1)
      .ctl(0xC0, {0x02, 0xD0})   // inline margin 720 (half an inch)
      .ctl(0xD0, {0x00, 0xF0})   // baseline increment 240 (six lines an inch)
      .amb(1440)
      .ami(720)
      .text("First line")
      .ctl(0xD8, {})             // begin line
      .text("Second")
      .rmi(1440)
      .text("moved")
      .ctl(0xD8, {})
      .ctl(0xEE, {0x00, 0x06, 0x60, 0x4E})  // repeat "-+" to six characters
      .ctl(0xD8, {})
      .svi(720)                  // a blank half an inch wide
      .text("A B")
      .ctl(0xD4, {0x00, 0xF0})   // one line further down, same inline position
      .text("below");
  w.text(t);
  w.endPage();
  w.endDocument();
  Page page = loadFirstPage(w.bytes());
  PageText text(page);
  EXPECT_EQ(text.text(), (std::vector<std::string>{"First line", "Second moved", "-+-+-+", "A B", "below"}));
  // Begin-line goes back to the margin and down one increment.
  ASSERT_GE(page.text.size(), 2u);
  EXPECT_NEAR(page.text[1].glyphs[0].x, 360, 0.5);
  EXPECT_NEAR(page.text[1].glyphs[0].y, 840, 0.5);
  auto a = text.find("A B", true).at(0).box;
  EXPECT_GT(a.w, 360);  // the wide blank
  auto below = text.find("below", true).at(0).box;
  EXPECT_GT(below.x, a.x + a.w - 1);
}

// Code points without a printable character show the chosen character.
TEST(AfpText, UndefinedCodePointsShowTheChosenCharacter) {
  fx::AfpWriter w;
  w.beginDocument("D");
  w.beginPage("P1");
  w.text(fx::Ptoca().scfl(1).amb(1440).ami(1440).trn({0xC1, 0x05, 0x3F, 0xC2}));  // A, two controls, B
  w.endPage();
  w.endDocument();
  for (auto [c, expected] : {std::pair{U'-', "A--B"}, std::pair{U'#', "A##B"}}) {
    Status st;
    OpenOptions options;
    options.undefinedCharacter = c;
    auto doc = Document::open(std::make_unique<MemoryPort>(w.bytes()), std::move(options), &st);
    ASSERT_TRUE(doc);
    Page page;
    ASSERT_TRUE(doc->loadPage(0, page).ok());
    EXPECT_EQ(PageText(page).text(), std::vector<std::string>{expected});
    doc->setUndefinedCharacter(U'.');
    ASSERT_TRUE(doc->loadPage(0, page).ok());
    EXPECT_EQ(PageText(page).text(), std::vector<std::string>{"A..B"});
  }
}

}  // namespace
}  // namespace ostrell::afp
