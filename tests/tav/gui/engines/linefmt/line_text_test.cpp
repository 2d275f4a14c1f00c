// Display text of lines with and without the logical view, selections with
// field marks and word mode, searching a page and the line queries.
#include "tests/support/temp_dir.h"
#include "tests/tav/gui/engines/linefmt/line_fixture.h"
#include "tests/tav/gui/engines/linexpr/expr_fixture.h"

namespace ostrell::test {
namespace {

using Lines = std::vector<std::string>;

// A page of one header line and two data lines, with four adjacent fields of
// widths 5, 3, 10 and 10 after the ANSI control column; the first two locked.
class ViewDoc {
 public:
  ViewDoc()
      : doc_("1HEADER LINE OF THE PAGE\r\n AAAAABBBCCCCCCCCCCDDDDDDDDDD\r\n aaaaabbbcc\r\n") {
    QvrOpenDoc& d = doc_.desc();
    d.carriageControl = 'A';
    doc_.setFields({field(2, 6), field(7, 9), field(10, 19), field(20, 29)});
    d.valueRow = 2;
    d.valueColumn = 2;
    std::strcpy(d.valueText, "AAAAA");
    d.pageHeaderRows = 1;
    d.view.lockHeader = 1;
    d.view.lockedFields = 2;
    d.view.fieldOrderCount = 4;
    for (int i = 0; i < 4; ++i) d.view.fieldOrder[i] = i + 1;
    EXPECT_NE(doc_.open(f_), nullptr);
    EXPECT_TRUE(QvrLine_SetPage(doc_.doc(), 0));
    EXPECT_TRUE(doc_.doc()->viewApplies);
  }
  QvrLineDoc* doc() { return doc_.doc(); }
  LineDoc& line() { return doc_; }

 private:
  Formatter f_;
  LineDoc doc_;
};

std::string show(QvrLineDoc* doc, int32_t line, int32_t h, int32_t start = 0, int32_t width = 0, bool mark = false,
                 bool word = false) {
  const char* t = QvrLine_FormatLine(doc, line, h, start, width, mark, word);
  return t == nullptr ? "<null>" : t;
}

TEST(LineText, LockedFieldsStayAtTheLeftEdge) {
  ViewDoc v;
  QvrLineDoc* d = v.doc();
  EXPECT_EQ(d->lockedWidth, 8);
  EXPECT_EQ(d->lockedRows, 1);
  EXPECT_EQ(show(d, 1, 0), "AAAAABBBCCCCCCCCCCDDDDDDDDDD");
  // Columns 10 to 17 hold the locked fields, column 18 on the laid-out line from 18.
  EXPECT_EQ(show(d, 1, 10), "AAAAABBB" "DDDDDDDDDD");
  // A short line is padded by its fields; past the view the locked area still shows.
  EXPECT_EQ(show(d, 2, 0), "aaaaabbbcc" + std::string(18, ' '));
  EXPECT_EQ(show(d, 2, 40), "aaaaabbb");
  // The header line is not laid out and does not scroll while fields are locked.
  EXPECT_EQ(show(d, 0, 10), "HEADER LINE OF THE PAGE");
  EXPECT_EQ(show(d, 3, 0), "<null>");
}

TEST(LineText, SelectionsMarkFieldEndsAndWidenToWords) {
  ViewDoc v;
  QvrLineDoc* d = v.doc();
  EXPECT_EQ(show(d, 1, 0, 3, 12), "AABBBCCCCCCC");
  EXPECT_EQ(show(d, 1, 0, 3, 12, true), "AA\tBBB\tCCCCCCC");
  // With locked fields the selection counts from the offset.
  EXPECT_EQ(show(d, 1, 10, 6, 4, true), "BB\tDD");
  // Past the display width nothing is selected.
  EXPECT_EQ(show(d, 1, 0, 28, 5), "");
  EXPECT_EQ(show(d, 1, 0, 40, 5), "");

  Formatter f;
  LineDoc plain("  hello   big  world  \r\n");
  ASSERT_NE(plain.open(f), nullptr);
  ASSERT_TRUE(QvrLine_SetPage(plain.doc(), 0));
  EXPECT_EQ(show(plain.doc(), 0, 0, 4, 8), "llo   bi");
  EXPECT_EQ(show(plain.doc(), 0, 0, 4, 8, false, true), "hello big");
  EXPECT_EQ(show(plain.doc(), 0, 0, 30, 3), "");
  EXPECT_EQ(show(plain.doc(), 0, 2), "hello   big  world  ");
  EXPECT_EQ(show(plain.doc(), 0, 22), "");
}

TEST(LineText, ACharacterCutByTheLeftEdgeShowsAsABlank) {
  LocaleGuard utf8("C.UTF-8");
  Formatter f;
  LineDoc doc("a\xC3\xA9z\r\n");
  ASSERT_NE(doc.open(f), nullptr);
  ASSERT_TRUE(QvrLine_SetPage(doc.doc(), 0));
  EXPECT_EQ(show(doc.doc(), 0, 1), "\xC3\xA9z");
  EXPECT_EQ(show(doc.doc(), 0, 2), " z");
}

TEST(LineText, FindTextInLinesFieldsAndLayers) {
  ViewDoc v;
  QvrLineDoc* d = v.doc();
  int32_t line = -1;
  EXPECT_TRUE(QvrLine_FindText(d, 1, -1, 1, -1, "CD", 1, &line, 0));
  EXPECT_EQ(line, 1);
  EXPECT_TRUE(QvrLine_FindText(d, 1, -1, 0, -1, "aaa", 0, &line, 0));
  EXPECT_EQ(line, 2);
  EXPECT_TRUE(QvrLine_FindText(d, 1, -1, 1, -1, "aaa", 1, &line, 0));
  EXPECT_EQ(line, 2);
  // A field search looks only inside the field and never at the header.
  EXPECT_TRUE(QvrLine_FindText(d, 1, -1, 1, 1, "BBB", 1, &line, 0));
  EXPECT_EQ(line, 1);
  EXPECT_FALSE(QvrLine_FindText(d, 1, -1, 1, 1, "BBBC", 1, &line, 0));
  EXPECT_FALSE(QvrLine_FindText(d, 1, -1, 1, 0, "HEADER", 1, &line, 0));
  // The start line counts; going back from it misses the later line.
  EXPECT_FALSE(QvrLine_FindText(d, 1, 1, 0, -1, "bbbcc", 1, &line, 0));
  EXPECT_FALSE(QvrLine_FindText(d, 2, -1, 1, -1, "A", 1, &line, 0));

  Formatter f;
  LineDoc layered("1abc\r\n+xyz\r\n");
  layered.desc().carriageControl = 'A';
  layered.desc().view.overstrike = 'F';
  ASSERT_NE(layered.open(f), nullptr);
  EXPECT_TRUE(QvrLine_FindText(layered.doc(), 1, -1, 1, -1, "yz", 1, &line, 0));
  EXPECT_EQ(line, 0);
  EXPECT_STREQ(QvrLine_GetLineLayer(layered.doc(), 0, 1, 1), "yz");
  EXPECT_STREQ(QvrLine_GetLineLayer(layered.doc(), 0, 0, 9), "");
  EXPECT_EQ(QvrLine_GetLineLayer(layered.doc(), 0, 2, 0), nullptr);
}

TEST(LineText, FindExpressionOverTheFieldsOfEachLineBelowTheLockedRows) {
  using ostrell::linexpr::test::compile;
  ViewDoc v;
  QvrLineDoc* d = v.doc();
  struct Case {
    std::vector<std::string_view> postfix;
    int32_t start;
    uint8_t forward;
    int32_t line;  // -1: not found
  };
  const Case cases[] = {
      {{"#1", "'BBB'", "="}, -1, 1, 1},
      {{"#0", "'aaaaa'", "="}, -1, 1, 2},
      {{"#0", "'aaaaa'", "="}, 1, 0, -1},         // the start line counts, nothing before it matches
      {{"#0", "'AAAAA'", "=", "#0", "'aaaaa'", "=", "|"}, -1, 0, 2},
      {{"#0", "'HEADE'", "="}, -1, 1, -1},         // the header row is never evaluated
      {{"#7", "'x'", "="}, -1, 1, -1},             // a field the view does not show matches nothing
  };
  for (const Case& c : cases) {
    auto list = compile(c.postfix);
    int32_t line = -1;
    const int found = QvrLine_FindText(d, 1, c.start, c.forward, -1, list.get(), 1, &line, 1);
    EXPECT_EQ(found != 0, c.line >= 0) << c.postfix.front() << " " << c.postfix[1];
    if (c.line >= 0) {
      EXPECT_EQ(line, c.line);
    }
  }
  // Without the logical view an expression has no fields to look at.
  Formatter f;
  LineDoc plain(" AAAAABBB\r\n");
  plain.desc().carriageControl = 'A';
  ASSERT_NE(plain.open(f), nullptr);
  auto list = compile({"1", "1", "="});
  int32_t line = -1;
  EXPECT_FALSE(QvrLine_FindText(plain.doc(), 1, -1, 1, -1, list.get(), 1, &line, 1));
}

TEST(LineText, FindFieldValuesStopsAtAFieldBeyondAShortLine) {
  Formatter f;
  LineDoc doc(" short\r\n AAAAABBBCCCCCCCCCCDDDDDDDDDD\r\n1next\r\n short\r\n");
  doc.desc().carriageControl = 'A';
  doc.setFields({field(2, 6), field(7, 9), field(10, 19), field(20, 29)});
  ASSERT_NE(doc.open(f), nullptr);
  const int32_t fields[] = {3, 0};
  const char* values[] = {"dd", "short"};
  int32_t page = -1, line = -1;
  // Line 0 is short of field 3, so its field 0 is not looked at.
  ASSERT_TRUE(QvrLine_FindFieldValues(doc.doc(), 2, fields, values, &page, &line));
  EXPECT_EQ(page, 0);
  EXPECT_EQ(line, 1);
  const int32_t first[] = {0};
  const char* next[] = {"NEXT"};
  ASSERT_TRUE(QvrLine_FindFieldValues(doc.doc(), 1, first, next, &page, &line));
  EXPECT_EQ(page, 1);
  EXPECT_EQ(line, 0);
  const int32_t bad[] = {7};
  EXPECT_FALSE(QvrLine_FindFieldValues(doc.doc(), 1, bad, values, &page, &line));
}

TEST(LineText, LineQueries) {
  Formatter f;
  LineDoc doc(" a\r\n0b\r\n-c\r\n");
  doc.desc().carriageControl = 'A';
  ASSERT_NE(doc.open(f), nullptr);
  ASSERT_TRUE(QvrLine_SetPage(doc.doc(), 0));
  QvrLineDoc* d = doc.doc();
  EXPECT_EQ(QvrLine_FindLineByRecordNumber(d, 2), 1);
  EXPECT_EQ(QvrLine_FindLastLineOfRecord(d, 2), 2);
  EXPECT_EQ(QvrLine_FindLastLineOfRecord(d, 3), 5);
  EXPECT_EQ(QvrLine_FindLineByRecordNumber(d, 9), -1);
  EXPECT_FALSE(QvrLine_LineHasText(d, 1));
  EXPECT_TRUE(QvrLine_LineHasText(d, 2));
  EXPECT_FALSE(QvrLine_LineHasText(d, 6));
  EXPECT_EQ(QvrLine_GetLineRecordNumber(d, 1), 2);
  EXPECT_EQ(QvrLine_GetLineRecordNumber(d, 6), -1);
  EXPECT_TRUE(QvrLine_IsBlank(' '));
  EXPECT_FALSE(QvrLine_IsBlank('x'));
}


// EBCDIC (code page 37) of the letters, digits, blank and '-' of an ASCII text.
std::string ebcdic(const std::string& text) {
  std::string out;
  for (char ch : text) {
    int e = 0x40;
    if (ch >= 'A' && ch <= 'I') e = 0xC1 + (ch - 'A');
    else if (ch >= 'J' && ch <= 'R') e = 0xD1 + (ch - 'J');
    else if (ch >= 'S' && ch <= 'Z') e = 0xE2 + (ch - 'S');
    else if (ch >= 'a' && ch <= 'i') e = 0x81 + (ch - 'a');
    else if (ch >= 'j' && ch <= 'r') e = 0x91 + (ch - 'j');
    else if (ch >= 's' && ch <= 'z') e = 0xA2 + (ch - 's');
    else if (ch >= '0' && ch <= '9') e = 0xF0 + (ch - '0');
    else if (ch == '-') e = 0x60;
    else if (ch == '+') e = 0x4E;
    else if (ch == '\0') e = 0x00;
    out.push_back(static_cast<char>(e));
  }
  return out;
}

// A find looks at a page's raw bytes before building it and skips the pages
// that cannot hold the text. Whatever the document's form, the answer for
// every page must be the one the built page gives.
TEST(LineText, FindSkipsOnlyPagesThatCannotHoldTheText) {
  // Pages of three records each: the marks stand on a few pages, in other
  // cases, with a NUL inside, or cut by a record's end.
  std::vector<std::vector<std::string>> pages;
  for (int p = 0; p < 12; ++p) {
    std::vector<std::string> rec = {"PAGE " + std::to_string(p), "Alpha Beta " + std::to_string(p), "plain line"};
    if (p == 3) rec[2] = "the zq-Mark here";
    if (p == 5) rec[1] = "ZQ-MARK";
    if (p == 7) rec[2] = std::string("zq-ma\0rk", 9);
    if (p == 9) rec = {"PAGE 9", "zq-ma", "rk"};
    if (p == 11) rec[2] = "x zq-mark";
    pages.push_back(rec);
  }
  auto ansiStream = [&] {
    std::string d;
    for (const auto& page : pages)
      for (size_t r = 0; r < page.size(); ++r) d += (r == 0 ? "1" : " ") + page[r] + "\r\n";
    return d;
  };
  auto ebcdicFixed = [&] {
    std::string d;
    for (const auto& page : pages)
      for (size_t r = 0; r < page.size(); ++r) {
        std::string rec = (r == 0 ? "1" : " ") + page[r];
        rec.resize(20, ' ');
        d += ebcdic(rec);
      }
    return d;
  };
  auto variable = [&] {
    std::string d;
    for (const auto& page : pages)
      for (size_t r = 0; r < page.size(); ++r) d += varRecord((r == 0 ? "1" : " ") + page[r]);
    return d;
  };
  auto overprinted = [&](char mode) {
    std::string d;
    for (const auto& page : pages) {
      d += "1" + page[0] + "\r\n";
      for (size_t r = 1; r < page.size(); ++r) d += " " + page[r] + "\r\n+" + page[r] + " over\r\n";
    }
    (void)mode;
    return d;
  };
  struct Case {
    const char* name;
    std::string data;
    void (*setup)(QvrOpenDoc&);
    bool convert = false;
  };
  const std::vector<Case> cases = {
      {"ANSI stream", ansiStream(), [](QvrOpenDoc& d) { d.carriageControl = 'A'; }},
      {"EBCDIC fixed", ebcdicFixed(),
       [](QvrOpenDoc& d) {
         d.carriageControl = 'A';
         d.recordFormat = 'F';
         d.recordLength = 20;
         d.codePage = 37;
       }},
      {"variable", variable(),
       [](QvrOpenDoc& d) {
         d.carriageControl = 'A';
         d.recordFormat = 'V';
       }},
      {"layers", overprinted('F'),
       [](QvrOpenDoc& d) {
         d.carriageControl = 'A';
         d.view.overstrike = 'F';
       }},
      {"merged", overprinted('M'),
       [](QvrOpenDoc& d) {
         d.carriageControl = 'A';
         d.view.overstrike = 'M';
       }},
      {"converted stream", ansiStream(), [](QvrOpenDoc& d) { d.carriageControl = 'A'; }, true},
      // The document search's record: a view of no fields and no value row.
      {"converted stream, no view", ansiStream(),
       [](QvrOpenDoc& d) {
         d.carriageControl = 'A';
         d.view.fieldOrderCount = 0;
       },
       true},
      {"converted EBCDIC", ebcdicFixed(),
       [](QvrOpenDoc& d) {
         d.carriageControl = 'A';
         d.recordFormat = 'F';
         d.recordLength = 20;
         d.codePage = 37;
       },
       true},
  };
  const char* patterns[] = {"zq-mark", "ZQ-MARK", "zq-ma rk", "Beta 4", "a B", "K", "mark here", "over", "nowhere"};
  UconvServices* services = nullptr;
  ASSERT_EQ(Uconv_OpenServices(&services, binDir().c_str()), UCONV_OK);
  // The programs run in UTF-8; a single-byte locale folds bytes on its own.
  for (const char* locale : {"C", "C.UTF-8"})
  for (const Case& c : cases) {
    LocaleGuard guard(locale);
    FormatterOptions o;
    o.useConverter = c.convert ? 1 : 0;
    o.services = services;
    Formatter f(o);
    LineDoc doc(c.data);
    c.setup(doc.desc());
    ASSERT_NE(doc.open(f), nullptr) << c.name;
    QvrLineDoc* d = doc.doc();
    ASSERT_EQ(d->converter != nullptr, c.convert) << c.name;
    ASSERT_EQ(d->pageCount, 12) << c.name;
    for (const char* pattern : patterns) {
      for (uint8_t matchCase : {0, 1}) {
        for (int32_t page = 1; page <= d->pageCount; ++page) {
          SCOPED_TRACE(std::string(locale) + " / " + c.name + " / " + pattern + " / case " + std::to_string(matchCase) + " / page " +
                       std::to_string(page));
          // The page already built is searched as it stands: the reference.
          ASSERT_TRUE(QvrLine_SetPage(d, page - 1));
          int32_t refLine = -1;
          const int ref = QvrLine_FindText(d, page, -1, 1, -1, pattern, matchCase, &refLine, 0);
          // From another page, the raw bytes are looked at first.
          ASSERT_TRUE(QvrLine_SetPage(d, page == 1 ? 1 : 0));
          int32_t line = -1;
          EXPECT_EQ(QvrLine_FindText(d, page, -1, 1, -1, pattern, matchCase, &line, 0), ref);
          if (ref) {
            EXPECT_EQ(line, refLine);
          }
        }
      }
    }
  }

  Uconv_CloseServices(services);

  // The check does its work: a page without the text is not built.
  Formatter f;
  LineDoc doc(ansiStream());
  doc.desc().carriageControl = 'A';
  ASSERT_NE(doc.open(f), nullptr);
  ASSERT_TRUE(QvrLine_SetPage(doc.doc(), 0));
  int32_t line = -1;
  EXPECT_FALSE(QvrLine_FindText(doc.doc(), 5, -1, 1, -1, "zq-mark here", 0, &line, 0));
  EXPECT_EQ(doc.doc()->currentPage, 0);
  EXPECT_TRUE(QvrLine_FindText(doc.doc(), 4, -1, 1, -1, "ZQ-MARK HERE", 0, &line, 0));
  EXPECT_EQ(doc.doc()->currentPage, 3);
  EXPECT_EQ(line, 2);
}

}  // namespace
}  // namespace ostrell::test
