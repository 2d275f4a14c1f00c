// The page window's dump reader without a window: dumps written by qvrpdump
// from text PDFs, and hand-written dumps for what the tool never writes; the
// page index, words and their pieces, fonts, areas, text checks and searches.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "pdfindex/pdf_tools.h"
#include "tav/admin/pdf_page_text.h"
#include "tests/support/pdf/text_pdf.h"
#include "tests/support/temp_dir.h"

namespace {

using ostrell::test::TempDir;

// ---- Hand-written dumps ----

std::string dumpMarker(int page) { return "\n------------- Page " + std::to_string(page) + " -------------\n\n"; }

// Fields are tab-separated inches with two decimals, so a literal such as 1.57 reads back as the
// same double and the tests can compare with plain equality. extra goes in before the line end and
// has to bring its own leading tab, as in "\tfont = Arial".
std::string dumpBox(double ulh, double ulv, double lrh, double lrv, const std::string& extra = "") {
  char line[200];
  std::snprintf(line, sizeof line, "ul.h = %.2f\tul.v = %.2f\tlr.h = %.2f\tlr.v = %.2f", ulh, ulv, lrh, lrv);
  return line + extra + "\n";
}

// Adds an empty line after the box line. The cases about word pieces call dumpBox directly
// instead, because there the next word line has to follow the box line at once.
std::string dumpWord(const std::string& text, double ulh, double ulv, double lrh, double lrv,
                     const std::string& extra = "") {
  return text + "\n" + dumpBox(ulh, ulv, lrh, lrv, extra) + "\n";
}

// n pages, page p holding the one word "p<p>".
std::string dumpOfPages(int n) {
  std::string text;
  for (int p = 1; p <= n; ++p) text += dumpMarker(p) + dumpWord("p" + std::to_string(p), 1, 1, 1.5, 1.2);
  return text + "\n\n";
}

// Leaves kind and fill as PdfSelection sets them. The text goes through PdfSetSelectionText, so it
// is subject to that function's cut at 503 bytes.
PdfSelection selectionOf(double ulh, double ulv, double lrh, double lrv, const std::string& text = "") {
  PdfSelection s;
  s.ulh = ulh;
  s.ulv = ulv;
  s.lrh = lrh;
  s.lrv = lrv;
  PdfSetSelectionText(s, text);
  return s;
}

// Keeps the order of Words(), so comparing the result also checks the reading order, not just
// which words were found.
std::vector<std::string> texts(const PdfPageText& reader) {
  std::vector<std::string> out;
  for (const PdfWord& w : reader.Words()) out.push_back(w.text);
  return out;
}

// One reader serves the whole test. Each open() writes its dump under the same default name and
// opens it on that reader, so a test can go through several dumps and also checks that nothing
// stays behind from the dump before.
class PdfPageDump : public testing::Test {
 protected:
  std::string write(const std::string& text, const std::string& name = "page.dmp") {
    return dir_.write(name, text).string();
  }
  bool open(const std::string& text, int limit = 100) { return reader_.OpenDump(write(text), 0, &min_, &max_, limit); }
  TempDir dir_;
  PdfPageText reader_;
  int min_ = 0, max_ = 0;
};

TEST_F(PdfPageDump, PageIndexAndItsLimit) {
  // 150 pages with the limit 100: the scan stops at the 102nd marker, 100
  // pages are offered, and page 100 ends at the 101st marker.
  const std::string big = dumpOfPages(150);
  ASSERT_TRUE(open(big));
  EXPECT_EQ(min_, 10);
  EXPECT_EQ(max_, 1000);
  EXPECT_EQ(reader_.GetPageCount(), 100);
  // Gives the offset of the first byte after the line of the given marker, counting from 1. The +
  // 1 inside the loop steps past the start of the match just found; without it every round would
  // find the same marker again.
  const auto after = [&](int marker) {
    size_t at = 0;
    for (int i = 0; i < marker; ++i) at = big.find("------------- Page ", at) + 1;
    return static_cast<int64_t>(big.find('\n', at) + 1);
  };
  // Entry p - 1 is where page p begins: entry 99 belongs to page 100, and entry 100, the start of
  // page 101, is also where page 100 ends. The last entry, number 102, is the place after the
  // 102nd marker, where the scan stopped.
  ASSERT_EQ(reader_.PageTable().size(), 103u);
  EXPECT_EQ(reader_.PageTable()[99], after(100));
  EXPECT_EQ(reader_.PageTable()[100], after(101));
  EXPECT_EQ(reader_.PageTable().back(), after(102));
  // LoadPage and LoadedPage count pages from 0, while CheckText and FindText count them from 1.
  // Index 99 is therefore the page that holds "p100".
  reader_.LoadPage(99, 0);
  EXPECT_EQ(texts(reader_), std::vector<std::string>{"p100"});
  reader_.LoadPage(100, 0);  // beyond what is offered
  // A refused load leaves the earlier page in place.
  EXPECT_EQ(reader_.LoadedPage(), 99);

  ASSERT_TRUE(open(dumpOfPages(3)));
  EXPECT_EQ(reader_.GetPageCount(), 3);
  // A limit of 0 means no limit, so all 150 pages are offered.
  ASSERT_TRUE(open(dumpOfPages(150), 0));
  EXPECT_EQ(reader_.GetPageCount(), 150);

  // The last page runs to the end of the file, even without the final lines.
  const std::string tail = dumpOfPages(2) + "last\n" + dumpBox(2, 3, 2.5, 3.2);
  ASSERT_TRUE(open(tail));
  EXPECT_EQ(reader_.PageTable().back(), static_cast<int64_t>(tail.size()));
  reader_.LoadPage(1, 0);
  EXPECT_EQ(texts(reader_), (std::vector<std::string>{"p2", "last"}));
  // The page size is in hundredths of an inch and comes from the furthest box: the corner of
  // "last" at 2.5 and 3.2 gives 250 and 320, since the boxes of the other words end at 1.5 and
  // 1.2.
  EXPECT_EQ(reader_.PageWidth(), 250);
  EXPECT_EQ(reader_.PageHeight(), 320);
}

TEST_F(PdfPageDump, DumpsThatDoNotOpen) {
  EXPECT_FALSE(open(""));
  // Words and boxes without any page marker are not a dump.
  EXPECT_FALSE(open("words\n" + dumpBox(1, 1, 2, 2)));
  EXPECT_FALSE(reader_.OpenDump((dir_ / "missing.dmp").string(), 0, nullptr, nullptr, 100));
  EXPECT_FALSE(reader_.IsDumpOpen());
  // Without a dump the operations answer no.
  PdfSelection s = selectionOf(1, 1, 1.5, 1.2, "p1");
  EXPECT_FALSE(reader_.CheckText(s, 1));
  EXPECT_FALSE(reader_.FindText(s, 1, 1, 1));
  EXPECT_FALSE(reader_.SetAreas(&s, 1));
  EXPECT_FALSE(reader_.MarkFound(s));
}

TEST_F(PdfPageDump, WordLinesBoxLinesAndPieces) {
  struct Case {
    const char* what;
    std::string page;
    std::vector<std::string> words;
  };
  // The three cases on pieces differ mainly in the second box. With the first box running from 1.0
  // to 1.3, a second one starting at 1.3 joins, one starting at 1.0 does not, and neither does one
  // whose top is 1.1 instead of 1.0. In the case of equal corners the right edges are 1.2, 1.4 and
  // 1.1, so an order that also looked at the right edge would fail it.
  const std::vector<Case> cases = {
      {"a box line without lr.v makes no word",
       "cut\nul.h = 1.00\tul.v = 1.00\tlr.h = 1.50\n\nkept\n" + dumpBox(2, 1, 2.5, 1.2), {"kept"}},
      {"a piece at the first box's right edge joins without a blank",
       "Pie\n" + dumpBox(1, 1, 1.3, 1.2) + "ce\n" + dumpBox(1.3, 1, 1.5, 1.2), {"Piece"}},
      {"a piece at the first box's left edge is another word",
       "one\n" + dumpBox(1, 1, 1.3, 1.2) + "two\n" + dumpBox(1, 1, 1.2, 1.2), {"one", "two"}},
      {"a piece on another line is another word",
       "one\n" + dumpBox(1, 1, 1.3, 1.2) + "two\n" + dumpBox(1.2, 1.1, 1.5, 1.3), {"one", "two"}},
      {"equal upper-left corners keep the file's order",
       dumpWord("first", 1, 1, 1.2, 1.2) + dumpWord("second", 1, 1, 1.4, 1.3) + dumpWord("third", 1, 1, 1.1, 1.2),
       {"first", "second", "third"}},
      {"reading order: down, then across",
       dumpWord("c", 1, 2, 1.2, 2.2) + dumpWord("b", 2, 1, 2.2, 1.2) + dumpWord("a", 1, 1, 1.2, 1.2), {"a", "b", "c"}},
      {"a box line before any word line gives an empty text", dumpBox(1, 1, 1.2, 1.2), {""}},
      {"damaged numbers are held to a page's bounds",
       "far\nul.h = 1e300\tul.v = nan\tlr.h = inf\tlr.v = -1e300\tsize = 99999999999\n", {"far"}},
      {"several boxes of one word line give several words",
       "twice\n" + dumpBox(1, 1, 1.2, 1.2) + dumpBox(1, 2, 1.2, 2.2), {"twice", "twice"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(open(dumpMarker(1) + c.page + "\n\n"));
    reader_.LoadPage(0, 0);
    EXPECT_EQ(texts(reader_), c.words);
  }
}

TEST_F(PdfPageDump, UnitsJoinedEdgesAndFonts) {
  // Far longer than the 503 bytes a selection's text can hold, to show that this limit does not
  // apply to the words of a page.
  const std::string longWord(1500, 'x');
  ASSERT_TRUE(open(dumpMarker(1) + "Pie\n" + dumpBox(1, 1, 1.3, 1.2) + "ce\n" + dumpBox(1.3, 1, 1.57, 1.2) +
                   dumpWord("sized", 1, 2, 2, 2.2, "\tfont = Courier New\tsize = 11") +
                   dumpWord("again", 3, 2, 4, 2.2, "\tfont = Courier New\tsize = 11") +
                   dumpWord("arial", 1, 3, 2, 3.2, "\tfont = Arial") + dumpWord(longWord, 1, 4, 9, 4.2)));
  reader_.LoadPage(0, 0);
  const auto& w = reader_.Words();
  ASSERT_EQ(w.size(), 5u);
  EXPECT_EQ(w[0].text, "Piece");
  // The joined word takes its right edge from the second piece, 1.57 instead of 1.3. left, right
  // and bottom are the same edges in hundredths of an inch.
  EXPECT_EQ(w[0].lrh, 1.57);
  EXPECT_EQ(w[0].right, 157);
  EXPECT_EQ(w[0].left, 100);
  EXPECT_EQ(w[0].bottom, 120);
  // No size: (bottom - top) x 0.75, so a 0.20-inch box is 15 units high.
  EXPECT_EQ(w[0].font->height, -15);
  EXPECT_EQ(w[0].font->weight, 700);
  EXPECT_EQ(w[0].font->faceName, "Liberation Mono");  // no face: fixed pitch
  // A size given in the dump wins over the box: this box is also 0.20 inch high and would
  // otherwise give -15.
  EXPECT_EQ(w[1].font->height, -11);
  EXPECT_EQ(w[1].font, w[2].font);  // one font per face and height
  EXPECT_EQ(w[3].font->faceName, "Liberation Sans");
  EXPECT_EQ(w[3].font->height, -15);
  EXPECT_EQ(w[4].text, longWord);  // not cut
  // "Piece" and the long word share the font without a face at -15, "sized" and "again" share
  // Courier New at -11, and "arial" has its own.
  EXPECT_EQ(reader_.FontCount(), 3u);
}

TEST_F(PdfPageDump, SelectionTextIsCutOnACharacter) {
  PdfSelection s;
  // The é takes two bytes, 503 and 504. Only the first would fit, so the whole character is
  // dropped and 502 bytes remain. The plain letters below fill all 503.
  PdfSetSelectionText(s, std::string(502, 'a') + "\xc3\xa9z");  // the é would straddle byte 503
  EXPECT_EQ(std::strlen(s.text), 502u);
  PdfSetSelectionText(s, std::string(600, 'b'));
  EXPECT_EQ(std::strlen(s.text), 503u);
}

// ---- A page with two lines, for areas, checks and searches ----

class PdfPageWords : public PdfPageDump {
 protected:
  // "Account" and "ACCOUNT" differ only in case and stand on different lines, which gives the
  // searches two hits without regard to case and one with it. Page 2 repeats the first box of page
  // 1 with other text, so a test can tell which page was read. The words of page 1 have the
  // indices 0 to 4 in the order written here.
  void SetUp() override {
    page1_ = dumpWord("Account", 1, 1, 1.8, 1.2) + dumpWord("Number", 1.9, 1, 2.6, 1.2) +
             dumpWord("12345", 2.7, 1, 3.2, 1.2) + dumpWord("Name", 1, 2, 1.5, 2.2) +
             dumpWord("ACCOUNT", 1.6, 2, 2.4, 2.2);
    ASSERT_TRUE(open(dumpMarker(1) + page1_ + dumpMarker(2) + dumpWord("account", 1, 1, 1.8, 1.2) +
                     dumpWord("more", 1.9, 1, 2.4, 1.2) + "\n\n"));
    reader_.LoadPage(0, 0);
  }
  std::string page1_;
};

TEST_F(PdfPageWords, AreasMatchWordsExactly) {
  const PdfSelection both[] = {selectionOf(1, 1, 2.6, 1.2), selectionOf(1.6, 2, 2.4, 2.2)};
  ASSERT_TRUE(reader_.SetAreas(both, 2));
  PdfSelection out[3];
  ASSERT_EQ(reader_.GetAreas(out, 3), 2);
  // The records were set without a text; the reader builds it from the words in the box, with one
  // blank between them.
  EXPECT_STREQ(out[0].text, "Account Number");
  EXPECT_EQ(out[0].kind, 'B');
  // Boxes read back from the window's own words set again exactly.
  ASSERT_TRUE(reader_.SetMode(pdf_page::kModeArea));
  out[0].kind = 'R';
  out[0].fill = 1;
  ASSERT_TRUE(reader_.SetAreas(out, 2));
  PdfSelection again[2];
  ASSERT_EQ(reader_.GetAreas(again, 2), 2);
  EXPECT_EQ(again[0].kind, 'R');
  EXPECT_EQ(again[0].fill, 1);
  EXPECT_EQ(again[1].lrh, 2.4);
  // Points are in hundredths of an inch. The upper-left corner itself belongs to the area, and one
  // unit to its left is outside, which gives -1.
  EXPECT_EQ(reader_.AreaAtPoint(100, 100), 0);
  EXPECT_EQ(reader_.AreaAtPoint(99, 100), -1);

  // One record that matches no word clears every area, also those set before it.
  const PdfSelection wrong[] = {selectionOf(1, 1, 1.8, 1.2), selectionOf(1, 1, 1.81, 1.2)};
  EXPECT_FALSE(reader_.SetAreas(wrong, 2));
  EXPECT_EQ(reader_.GetAreaCount(), 0);
  EXPECT_EQ(reader_.Words()[0].areaIndex, -1);
  // A run that would cross a line does not make an area.
  const PdfSelection across = selectionOf(1.9, 1, 1.5, 2.2);
  EXPECT_FALSE(reader_.SetAreas(&across, 1));
  EXPECT_FALSE(reader_.SetMode(1));
}

TEST_F(PdfPageWords, CheckTextAtABox) {
  struct Case {
    PdfSelection record;
    int page;
    bool answer;
  };
  // The upper-left corner picks the first word, and the lower-right corner has to be that of the
  // last word the text covers: "Account Number" ends at 2.6, so 2.5 is refused. The number of
  // blanks between words does not count. With an empty text the lower-right corner is not looked
  // at. Page 2 is checked while page 1 is loaded, and pages 0 and 3 do not exist.
  const std::vector<Case> cases = {
      {selectionOf(1, 1, 0, 0, ""), 1, true},  // an empty text: a word starts at the box
      {selectionOf(1.1, 1, 0, 0, ""), 1, false},
      {selectionOf(1, 1, 2.6, 1.2, "Account  Number"), 1, true},
      {selectionOf(1, 1, 3.2, 1.2, "Account Number 12345"), 1, true},
      {selectionOf(1, 1, 2.6, 1.2, "account Number"), 1, false},  // case counts
      {selectionOf(1, 1, 2.5, 1.2, "Account Number"), 1, false},  // the last word's box
      {selectionOf(1, 1, 2.4, 2.2, "Account Number 12345 Name"), 1, false},  // no crossing lines
      {selectionOf(1, 1, 1.8, 1.2, "account"), 2, true},
      {selectionOf(1, 1, 1.8, 1.2, "account"), 3, false},
      {selectionOf(1, 1, 1.8, 1.2, "account"), 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.record.text) + " on page " + std::to_string(c.page));
    EXPECT_EQ(reader_.CheckText(c.record, c.page), c.answer);
  }
}

TEST_F(PdfPageWords, FindTextForwardBackwardAndCase) {
  // The record is both the question and the answer: its box is where the search starts, and a hit
  // replaces it. A box of zeros starts at the beginning of the page. The last two arguments are
  // match case and forward.
  PdfSelection r = selectionOf(0, 0, 0, 0, "account");
  ASSERT_TRUE(reader_.FindText(r, 1, 0, 1));
  EXPECT_EQ(r.ulh, 1.0);
  EXPECT_EQ(r.lrh, 1.8);
  // Hits() holds every match on the page, not just the one returned.
  EXPECT_EQ(reader_.Hits().size(), 2u);
  ASSERT_TRUE(reader_.FindText(r, 1, 0, 1));
  EXPECT_EQ(r.ulv, 2.0);
  EXPECT_EQ(r.ulh, 1.6);
  EXPECT_FALSE(reader_.FindText(r, 1, 0, 1));  // the only hits lie before
  // Backward from "ACCOUNT" on the second line gives "Account" on the first. This relies on the
  // failed search above having left the box alone; from a box of zeros a backward search would
  // give the last hit, at 2.0.
  ASSERT_TRUE(reader_.FindText(r, 1, 0, 0));
  EXPECT_EQ(r.ulv, 1.0);

  PdfSelection exact = selectionOf(0, 0, 0, 0, "ACC");
  ASSERT_TRUE(reader_.FindText(exact, 1, 1, 0));  // backward from nothing: the last hit
  EXPECT_EQ(exact.ulh, 1.6);
  EXPECT_EQ(reader_.Hits().size(), 1u);
  // Starts at "Number" and searches forward with case: "Account" lies before it, and "ACCOUNT"
  // after it differs in case, so there is no hit and the search does not wrap around.
  PdfSelection onlyBefore = selectionOf(1.9, 1, 2.6, 1.2, "Account");
  EXPECT_FALSE(reader_.FindText(onlyBefore, 1, 1, 1));
  EXPECT_FALSE(reader_.FindText(exact, 3, 1, 1));
}

TEST_F(PdfPageWords, AnotherPageLeavesTheLoadedOneAlone) {
  const PdfSelection area = selectionOf(1, 2, 1.5, 2.2);
  ASSERT_TRUE(reader_.SetAreas(&area, 1));
  PdfSelection hit = selectionOf(0, 0, 0, 0, "Name");
  ASSERT_TRUE(reader_.FindText(hit, 1, 1, 1));
  ASSERT_TRUE(reader_.MarkFound(hit));

  // Searching and checking page 2 must not disturb page 1, which stays loaded with its area and
  // its mark on "Name", the word with index 3.
  PdfSelection other = selectionOf(0, 0, 0, 0, "more");
  ASSERT_TRUE(reader_.FindText(other, 2, 1, 1));
  EXPECT_EQ(other.ulh, 1.9);
  EXPECT_TRUE(reader_.CheckText(selectionOf(1, 1, 2.4, 1.2, "account more"), 2));
  EXPECT_EQ(reader_.LoadedPage(), 0);
  EXPECT_EQ(reader_.GetAreaCount(), 1);
  EXPECT_EQ(reader_.Words().size(), 5u);
  EXPECT_EQ(reader_.Words()[3].found, 1);
  EXPECT_EQ(reader_.Words()[3].areaIndex, 0);

  // Loading another page drops the areas and the mark; keeping the areas
  // keeps only those that still lie on one line of the new words.
  reader_.LoadPage(1, 1);
  EXPECT_EQ(reader_.GetAreaCount(), 0);
  reader_.LoadPage(0, 0);
  // This box exists on both pages, as "Account" and as "account", so the area survives the change
  // of page and is tied to the new word.
  const PdfSelection first = selectionOf(1, 1, 1.8, 1.2);
  ASSERT_TRUE(reader_.SetAreas(&first, 1));
  reader_.LoadPage(1, 1);
  ASSERT_EQ(reader_.GetAreaCount(), 1);
  EXPECT_EQ(reader_.Words()[0].areaIndex, 0);
}

// ---- Dumps written by the dump tool ----

TEST(PdfPageToolDump, WordsAtKnownPlaces) {
  TempDir dir;
  const std::string pdf = (dir / "sample.pdf").string();
  const std::string dump = (dir / "sample.dmp").string();
  // 12-point text: baselines at 80 and 120 points, left edges at 72 and 144.
  ostrell::test::writeTextPdf(pdf, {{{72, 80, "alpha"}, {144, 80, "beta"}, {72, 120, "gamma"}}, {{72, 80, "delta"}}});
  std::vector<std::string> args = {"qvrpdump", "-f", pdf, "-o", dump};
  std::vector<char*> argv;
  // The pointers lead into the strings of args, so args has to be complete before this loop and
  // must outlive the call.
  for (std::string& a : args) argv.push_back(a.data());
  testing::internal::CaptureStdout();
  const int code = ostrell::pdf::runDump(static_cast<int>(argv.size()), argv.data());
  // Ends the capture before the assertion, which would otherwise leave standard output captured
  // when it fails.
  testing::internal::GetCapturedStdout();
  ASSERT_EQ(code, 0);

  PdfPageText reader;
  ASSERT_TRUE(reader.OpenDump(dump, 0, nullptr, nullptr, 100));
  EXPECT_EQ(reader.GetPageCount(), 2);
  EXPECT_EQ(reader.PageTable().back(), static_cast<int64_t>(TempDir::read(dump).size()));
  reader.LoadPage(0, 0);
  ASSERT_EQ(texts(reader), (std::vector<std::string>{"alpha", "beta", "gamma"}));
  const PdfWord& alpha = reader.Words()[0];
  // 72 points are one inch, and the box starts a hundredth before it; "beta" at 144 points gives
  // 1.99 in the same way. The baseline at 80 points, about 1.11 inches, lies between the top at
  // 0.95 and the bottom at 1.16.
  EXPECT_EQ(alpha.ulh, 0.99);
  EXPECT_EQ(alpha.ulv, 0.95);
  EXPECT_EQ(alpha.lrh, 1.47);
  EXPECT_EQ(alpha.lrv, 1.16);
  EXPECT_EQ(alpha.top, 95);
  EXPECT_EQ(alpha.right, 147);
  EXPECT_EQ(alpha.bottom, 116);
  EXPECT_EQ(reader.Words()[1].ulh, 1.99);
  EXPECT_EQ(reader.Words()[2].ulv, 1.50);
  // The page is as wide and high as the furthest box of any page.
  EXPECT_EQ(reader.PageHeight(), 172);

  // Without regard to case "ETA" is found only inside "beta". The record then holds the box of the
  // whole word, which is why the check for "beta" succeeds there and why its lower-right corner
  // can end the area that starts at "alpha".
  PdfSelection hit = selectionOf(0, 0, 0, 0, "ETA");
  ASSERT_TRUE(reader.FindText(hit, 1, 0, 1));
  EXPECT_TRUE(reader.CheckText(selectionOf(hit.ulh, hit.ulv, hit.lrh, hit.lrv, "beta"), 1));
  PdfSelection out;
  const PdfSelection whole = selectionOf(0.99, 0.95, hit.lrh, hit.lrv);
  ASSERT_TRUE(reader.SetAreas(&whole, 1));
  ASSERT_EQ(reader.GetAreas(&out, 1), 1);
  EXPECT_STREQ(out.text, "alpha beta");
  reader.LoadPage(1, 0);
  EXPECT_EQ(texts(reader), std::vector<std::string>{"delta"});
  // Closing drops the page index and the loaded words as well.
  reader.CloseDump();
  EXPECT_EQ(reader.GetPageCount(), 0);
  EXPECT_TRUE(reader.Words().empty());
}

}  // namespace
