// Pagination by carriage control, LNCT and form feeds; the page limit; the
// lines of a page with overprinting, header rows and the logical view; and
// what building a page costs.
#include <cstring>
#include <functional>
#include <random>
#include <string>

#include "tests/support/temp_dir.h"
#include "tests/tav/gui/engines/linefmt/line_fixture.h"

namespace ostrell::test {
namespace {

using Lines = std::vector<std::string>;
using Pages = std::vector<Lines>;

// One row of the table test. The setup adjusts the descriptor before the data is opened, then each
// page's lines and both maxima are compared. maxLines counts overprinting records even where they
// merge: the 'M' case shows one line but expects 3, while maxAdvancing stays 1 because neither '+'
// record moves down.
struct PageCase {
  const char* name;
  std::string data;
  std::function<void(QvrOpenDoc&)> setup;
  Pages expected;
  int32_t maxLines;
  int32_t maxAdvancing;
};

void ansi(QvrOpenDoc& d) { d.carriageControl = 'A'; }
void machine(QvrOpenDoc& d) {
  d.carriageControl = 'M';
  d.recordFormat = 'V';
}
// Each string starts with its control byte, and varRecord puts the length in front. The literals
// in the table are split, as in "\x0B" "x", because a hex escape takes every hex digit after it:
// "\x09a" would be one escape, not a tab and an 'a'.
std::string machineRecords(std::initializer_list<std::string> records) {
  std::string out;
  for (const auto& r : records) out += varRecord(r);
  return out;
}

TEST(LinePages, TableOfPageBreaksAndLines) {
  // The line count is tested before a record is placed, not after. With lineCount 4, 'a' makes 1
  // line, '0b' 3 and '-c' 6; 'c' still fits because only 3 were used when it came, and 'd' then
  // starts page two. Machine codes that print put their blank lines after the record, so 0x11
  // gives "b", "". The codes that do not print put them in front: 0x0B, 0x13 and 0x1B give 1, 2
  // and 3 lines, the last of each being the record's own " ".
  const std::vector<PageCase> cases = {
      {"lnct 3 breaks every 3 single-spaced records", "a\r\nb\r\nc\r\nd\r\ne\r\nf\r\ng",
       [](QvrOpenDoc& d) { d.lineCount = 3; }, {{"a", "b", "c"}, {"d", "e", "f"}, {"g"}}, 3, 3},
      {"ansi '0' counts 2 lines and '-' 3 towards lnct", " a\r\n0b\r\n-c\r\n d\r\n",
       [](QvrOpenDoc& d) { ansi(d); d.lineCount = 4; }, {{"a", "", "b", "", "", "c"}, {"d"}}, 6, 6},
      {"lnct counts the blank lines of '0'", " a\r\n0b\r\n c\r\n",
       [](QvrOpenDoc& d) { ansi(d); d.lineCount = 3; }, {{"a", "", "b"}, {"c"}}, 3, 3},
      {"ansi '1' starts a page", "1a\r\n b\r\n1c\r\n", ansi, {{"a", "b"}, {"c"}}, 2, 2},
      {"'+' with overstrike S is a line of its own that does not advance", "1abc\r\n+___\r\n",
       ansi, {{"abc", "___"}}, 2, 1},
      {"'+' with overstrike M merges by letters and blanks", "1a.c d\r\n+_b__xyz\r\n+    !\r\n",
       [](QvrOpenDoc& d) { ansi(d); d.view.overstrike = 'M'; }, {{"abc_dyz"}}, 3, 1},
      {"'+' at the top of a page is an ordinary line", "+x\r\n y\r\n1z\r\n+w\r\n",
       [](QvrOpenDoc& d) { ansi(d); d.view.overstrike = 'M'; }, {{"x", "y"}, {"z"}}, 2, 1},
      {"machine spacing after and the page after 0x89",
       machineRecords({"\x09" "a", "\x11" "b", "\x19" "c", "\x89" "d", "\x09" "e"}), machine,
       {{"a", "b", "", "c", "", "", "d"}, {"e"}}, 7, 7},
      {"machine codes that do not print make a blank line",
       machineRecords({"\x09" "a", "\x0B" "x", "\x13" "y", "\x1B" "z"}), machine,
       {{"a", " ", "", " ", "", "", " "}}, 7, 7},
      {"machine 0x01 is overprinted by the next record",
       machineRecords({"\x01" "a c", "\x09" " b ", "\x09" "d"}),
       [](QvrOpenDoc& d) { machine(d); d.view.overstrike = 'M'; }, {{"abc", "d"}}, 3, 2},
      {"a trailing bare 0x8B adds no page", machineRecords({"\x09" "a", "\x8B"}), machine, {{"a"}}, 1, 1},
      {"a bare 0x8B in the middle starts a page and shows no line",
       machineRecords({"\x09" "a", "\x8B", "\x09" "b"}), machine, {{"a"}, {"b"}}, 1, 1},
      {"0x8B with text starts a page and shows a blank line",
       machineRecords({"\x09" "a", "\x8B" "x", "\x09" "b"}), machine, {{"a"}, {" ", "b"}}, 2, 2},
      {"a form feed without carriage control starts a page and is left out", "a\r\n\x0c" "b\r\nc", {},
       {{"a"}, {"b", "c"}}, 2, 2},
      {"a document of one empty delimiter has one blank line", "\r\n", {}, {{" "}}, 1, 1},
      {"no data, no page", "", {}, {}, 0, 0},
  };
  Formatter f;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LineDoc doc(c.data);
    // Rows with {} hold an empty std::function, and calling one throws, so they keep the
    // descriptor as LineDoc made it.
    if (c.setup) c.setup(doc.desc());
    ASSERT_NE(doc.open(f), nullptr);
    EXPECT_EQ(doc.pages(), c.expected);
    EXPECT_EQ(doc.doc()->maxLinesPerPage, c.maxLines);
    EXPECT_EQ(doc.doc()->maxAdvancingLines, c.maxAdvancing);
    // The offsets hold one entry more than there are pages, the end of the last page, so a page's
    // extent is the distance to the next entry. A document without pages does not follow this
    // rule.
    if (!c.expected.empty()) {
      EXPECT_EQ(doc.doc()->pageOffsets.size(), c.expected.size() + 1);
    }
  }
}

// With 'F' the overprinting records become layers of one node: their texts stand in one string,
// parted by a NUL, and length covers only the first layer.
TEST(LinePages, OverstrikeFullKeepsLayers) {
  Formatter f;
  LineDoc doc("1abc\r\n+xyzw\r\n+\r\n");
  ansi(doc.desc());
  doc.desc().view.overstrike = 'F';
  ASSERT_NE(doc.open(f), nullptr);
  ASSERT_TRUE(QvrLine_SetPage(doc.doc(), 0));
  ASSERT_EQ(doc.doc()->lines.size(), 1u);
  const QvrLineNode& line = doc.doc()->lines[0];
  EXPECT_EQ(line.length, 3);
  EXPECT_EQ(line.extraLayers, 1);   // the last record has no text to add
  // The size must be given, since the literal alone would end at its inner NUL: 3 bytes, the NUL
  // and 4 bytes make 8.
  EXPECT_EQ(line.text, std::string("abc\0xyzw", 8));
  // recordNumber follows the last record laid over the line, even one without text, while
  // producingRecord stays with the record that began it.
  EXPECT_EQ(line.recordNumber, 3);
  EXPECT_EQ(line.producingRecord, 1);
}

TEST(LinePages, PageLimitStopsReadingAtLimitPlusTwoPages) {
  // Ten pages of two fixed records each, but page 3 has five.
  std::string data;
  // A page takes 4 bytes, except page 3 with 2 + 4 * 2 = 10, so the pages start at 0, 4, 8, 12 and
  // 22.
  for (int p = 0; p < 10; ++p) {
    data += "1p";
    for (int r = 1; r < (p == 3 ? 5 : 2); ++r) data += " r";
  }
  Formatter f;
  LineDoc doc(data);
  ansi(doc.desc());
  doc.desc().recordFormat = 'F';
  doc.desc().recordLength = 2;
  ASSERT_NE(doc.open(f, 3), nullptr);
  EXPECT_EQ(doc.doc()->pageCount, 3);
  // Reading stopped at the record that starts the fifth page (position 22).
  EXPECT_EQ(doc.source().pos, 24);
  // The maxima cover the page after the last one counted.
  EXPECT_EQ(doc.doc()->maxLinesPerPage, 5);
  EXPECT_EQ(doc.pages(), (Pages{{"p", "r"}, {"p", "r"}, {"p", "r"}}));
  EXPECT_EQ(QvrLine_GetPageOffset(doc.doc(), 2), 8);
  // Asking for the page just past the last one counted gives the end of that last page.
  EXPECT_EQ(QvrLine_GetPageOffset(doc.doc(), 3), 12);

  // A limit of 0 means no limit.
  ASSERT_NE(doc.open(f, 0), nullptr);
  EXPECT_EQ(doc.doc()->pageCount, 10);
  EXPECT_EQ(QvrLine_GetPageOffset(doc.doc(), 99), static_cast<int64_t>(data.size()));
  EXPECT_EQ(doc.page(3), (Lines{"p", "r", "r", "r", "r"}));

  ASSERT_NE(doc.open(f, 20), nullptr);
  EXPECT_EQ(doc.doc()->pageCount, 10);
}

// Header rows are given in records but locked in lines. The lines are "a", "", "b", "c", "d": the
// two page header records take 3 of them because of the blank of '0', the field header takes 1,
// and only "d" is left to scroll.
TEST(LinePages, HeaderRowsCountTheirLines) {
  Formatter f;
  LineDoc doc("1a\r\n0b\r\n c\r\n d\r\n");
  ansi(doc.desc());
  doc.desc().pageHeaderRows = 2;
  doc.desc().fieldHeaderRows = 1;
  ASSERT_NE(doc.open(f), nullptr);
  ASSERT_TRUE(QvrLine_SetPage(doc.doc(), 0));
  EXPECT_EQ(doc.doc()->pageHeaderLines, 3);
  EXPECT_EQ(doc.doc()->fieldHeaderLines, 1);
  EXPECT_EQ(doc.doc()->lockedRows, 4);
  EXPECT_EQ(doc.doc()->currentPageLines, 5);
}

TEST(LinePages, TheLogicalViewAppliesToPagesThatCarryTheValue) {
  Formatter f;
  LineDoc doc("1xHDR one  two\r\n data\r\n1xABC one  two\r\n");
  ansi(doc.desc());
  QvrOpenDoc& d = doc.desc();
  doc.setFields({field(2, 4), field(5, 9), field(1, 0)});
  // Row and column count from 1, and the column includes the control byte: in "1xHDR" the '1' is
  // column 1, 'x' column 2 and HDR starts at column 3.
  d.valueRow = 1;
  d.valueColumn = 3;
  std::strcpy(d.valueText, "HDR");
  d.pageHeaderRows = 1;
  d.view.lockHeader = 1;
  d.view.lockedFields = 1;
  d.view.fieldOrderCount = 4;
  d.view.fieldOrder[0] = 2;
  d.view.fieldOrder[1] = 99;   // names no field: passed over
  d.view.fieldOrder[2] = 1;
  d.view.fieldOrder[3] = 3;    // ends before it starts: no width
  ASSERT_NE(doc.open(f), nullptr);
  // Entries of fieldOrder are field numbers from 1. Field 2 covers columns 5 to 9 and field 1
  // columns 2 to 4, so the view is 5 + 3 wide; the display width is that of "xHDR one  two", 13
  // characters.
  EXPECT_EQ(doc.doc()->totalViewWidth, 8);
  EXPECT_EQ(doc.doc()->displayWidth, 13);

  ASSERT_TRUE(QvrLine_SetPage(doc.doc(), 0));
  EXPECT_TRUE(doc.doc()->viewApplies);
  EXPECT_TRUE(doc.doc()->lockHeader);
  // One locked field means the first in view order, field 2, not the first one defined.
  EXPECT_EQ(doc.doc()->lockedWidth, 5);
  ASSERT_TRUE(QvrLine_SetPage(doc.doc(), 1));
  EXPECT_FALSE(doc.doc()->viewApplies);

  struct Change {
    const char* name;
    std::function<void(QvrOpenDoc&)> apply;
  };
  const std::vector<Change> offs = {
      {"overstrike F", [](QvrOpenDoc& x) { x.view.overstrike = 'F'; }},
      {"no view", [](QvrOpenDoc& x) { x.view.fieldOrderCount = -1; }},
      {"value column 0", [](QvrOpenDoc& x) { x.valueColumn = 0; }},
      {"value column inside the control column", [](QvrOpenDoc& x) { x.valueColumn = 1; }},
      {"value column past the line", [](QvrOpenDoc& x) { x.valueColumn = 40; }},
      {"no such value row", [](QvrOpenDoc& x) { x.valueRow = 7; }},
  };
  // Each change breaks one condition of a view that applies otherwise. d refers to the document's
  // own descriptor, so it is put back before the next change, or the conditions would pile up and
  // hide one another.
  for (const auto& c : offs) {
    SCOPED_TRACE(c.name);
    QvrOpenDoc saved = d;
    c.apply(d);
    QvrLine_UpdateWidths(doc.doc());
    ASSERT_TRUE(QvrLine_SetPage(doc.doc(), 0));
    EXPECT_FALSE(doc.doc()->viewApplies);
    d = saved;
  }
  // An empty value matches wherever the line reaches the column.
  d.valueText[0] = '\0';
  // Page 1 was turned down above because it carries ABC, so it can show that an empty value no
  // longer compares the text.
  QvrLine_UpdateWidths(doc.doc());
  ASSERT_TRUE(QvrLine_SetPage(doc.doc(), 1));
  EXPECT_TRUE(doc.doc()->viewApplies);
}

TEST(LinePages, SetPageChecksItsRangeAndRereadsNothingForTheCurrentPage) {
  Formatter f;
  LineDoc doc("1a\r\n1b\r\n");
  ansi(doc.desc());
  ASSERT_NE(doc.open(f), nullptr);
  EXPECT_EQ(doc.doc()->currentPage, QVR_LINE_NO_PAGE);
  ASSERT_TRUE(QvrLine_SetPage(doc.doc(), 1));
  // Taken once page 1 is built, so that a later difference can only come from the calls below.
  const int32_t reads = doc.source().reads;
  EXPECT_FALSE(QvrLine_SetPage(doc.doc(), -1));
  EXPECT_FALSE(QvrLine_SetPage(doc.doc(), 2));
  EXPECT_EQ(doc.doc()->currentPage, 1);
  ASSERT_TRUE(QvrLine_SetPage(doc.doc(), 1));
  EXPECT_EQ(doc.source().reads, reads);
  EXPECT_EQ(doc.doc()->lastUsedLine, 0);

  LineDoc empty("");
  ASSERT_NE(empty.open(f), nullptr);
  EXPECT_EQ(empty.doc()->pageCount, 0);
  // With no pages even page 0 is out of range, and its offset is 0.
  EXPECT_FALSE(QvrLine_SetPage(empty.doc(), 0));
  EXPECT_EQ(QvrLine_GetPageOffset(empty.doc(), 0), 0);
}

// Building a page seeks to its start and reads only its own records, so page
// n costs the same for every n: counted in calls, not timed.
TEST(LinePages, BuildingAPageCostsTheSameForEveryPage) {
  // Each fixed record is 11 bytes with its control character, so a page is 33 bytes.
  std::string fixedData, streamData;
  for (int p = 0; p < 2000; ++p) {
    fixedData += "1page      ";
    fixedData += " line      ";
    fixedData += " line      ";
    streamData += "1page " + std::to_string(p) + "\r\n line\r\n line\r\n";
  }
  Formatter f;
  struct Cost {
    int32_t reads;
    int32_t seeks;
    int64_t bytes;
  };
  // The source's counters also hold what opening cost, so only the difference counts. The check is
  // an EXPECT because a fatal assertion cannot stand in a lambda that returns a value.
  auto costOf = [](LineDoc& doc, int32_t page) {
    LineSource& s = doc.source();
    Cost before{s.reads, s.seeks, s.bytesRead};
    EXPECT_TRUE(QvrLine_SetPage(doc.doc(), page));
    return Cost{s.reads - before.reads, s.seeks - before.seeks, s.bytesRead - before.bytes};
  };

  LineDoc fixedDoc(fixedData);
  ansi(fixedDoc.desc());
  fixedDoc.desc().recordFormat = 'F';
  fixedDoc.desc().recordLength = 11;
  ASSERT_NE(fixedDoc.open(f), nullptr);
  ASSERT_EQ(fixedDoc.doc()->pageCount, 2000);
  for (int32_t page : {0, 1000, 1999}) {
    SCOPED_TRACE(page);
    Cost c = costOf(fixedDoc, page);
    // One read for each of the 3 records and no fourth to notice where the page ends.
    EXPECT_EQ(c.reads, 3);
    EXPECT_EQ(c.seeks, 1);
    EXPECT_EQ(c.bytes, 33);
  }

  LineDoc streamDoc(streamData);
  ansi(streamDoc.desc());
  ASSERT_NE(streamDoc.open(f), nullptr);
  ASSERT_EQ(streamDoc.doc()->pageCount, 2000);
  for (int32_t page : {0, 1000, 1999}) {
    SCOPED_TRACE(page);
    Cost c = costOf(streamDoc, page);
    // One block holds the page; no read nor seek when the last block read holds it.
    EXPECT_LE(c.reads, 1);
    EXPECT_LE(c.seeks, 1);
    EXPECT_EQ(c.reads, c.seeks);
    EXPECT_EQ(streamDoc.page(page)[0], "page " + std::to_string(page));
  }
}

// A find or a print walks the pages in order: each block of delimited data is
// read once, not once for every page that starts in it, and a walk back
// still finds every page where it is.
TEST(LinePages, PagesInOrderReadEachBlockOnce) {
  std::string data;
  constexpr int kPages = 12000;  // several read blocks
  for (int p = 0; p < kPages; ++p) data += "1page " + std::to_string(p) + "\r\n line\r\n line\r\n";
  Formatter f;
  LineDoc doc(data);
  ansi(doc.desc());
  ASSERT_NE(doc.open(f), nullptr);
  ASSERT_EQ(doc.doc()->pageCount, kPages);
  LineSource& s = doc.source();
  // Opening has already read the document once; that pass is left out of the sum.
  const int64_t before = s.bytesRead;
  for (int32_t page = 0; page < kPages; ++page) {
    ASSERT_TRUE(QvrLine_SetPage(doc.doc(), page));
    ASSERT_EQ(doc.page(page)[0], "page " + std::to_string(page));
  }
  // The data is 312890 bytes, so the bound is one pass plus 64 KiB. Reading a block anew for each
  // of the 12000 pages would go far beyond it.
  EXPECT_LE(s.bytesRead - before, static_cast<int64_t>(data.size()) + 64 * 1024);
  // The order mixes long jumps with one step back, 7000 to 6999, so a block kept from the last
  // read must not be used for a page it does not hold.
  for (int32_t page : {kPages - 1, 0, 7000, 6999, 11000, 3}) {
    ASSERT_TRUE(QvrLine_SetPage(doc.doc(), page));
    EXPECT_EQ(doc.page(page)[0], "page " + std::to_string(page));
  }
}

// Opening a document whose records show as their own bytes cuts the pages
// from the read block without translating each record; the cut must be the
// one the translating read gives. The digests were taken from the formatter
// as it cut every record through its translation: generated reports of
// several read blocks, with control codes, NULs, bytes above 127, records
// longer than a record may be, and delimiters whose first byte also stands
// alone.
struct CutCase {
  const char* name;
  char carriageControl;
  const char* delimiter;  // hex pairs, as the option gives them
  int32_t lineCount;
  int kind;               // what the lines hold: see cutCaseData
  // Digest of the whole cut plus three times the digest of the cut limited to 3 pages, wrapping at
  // 64 bits.
  uint64_t digest;
  bool converter = false;  // read through the code-page converter into UTF-8
};

// Builds the same report for the same seed on every platform: the sequence of mt19937 is fixed by
// the standard, and plain remainders are used because the library's distributions may differ. The
// digests depend on each draw, so adding, dropping or reordering a call of random() changes the
// data and makes them all void.
std::string cutCaseData(const CutCase& c, uint32_t seed) {
  std::mt19937 random(seed);
  std::string delimiter;
  for (const char* h = c.delimiter; h[0] != '\0' && h[1] != '\0'; h += 2)
    delimiter.push_back(static_cast<char>(std::stoi(std::string(h, 2), nullptr, 16)));
  if (delimiter.empty()) delimiter = "\r\n";
  static const char kAnsiCodes[] = " 01-+";
  static const unsigned char kMachineCodes[] = {0x09, 0x11, 0x19, 0x89, 0x0B, 0x01, 0x8B};
  std::string data;
  while (data.size() < 300 * 1024) {
    std::string line;
    if (c.carriageControl == 'A') line.push_back(kAnsiCodes[random() % 5]);
    if (c.carriageControl == 'M') line.push_back(static_cast<char>(kMachineCodes[random() % 7]));
    // The control byte drawn for this line is dropped here, and the bare skip becomes a record of
    // its own.
    if (c.carriageControl == 'M' && random() % 9 == 0) {
      data += "\x8B" + delimiter;  // a bare skip to a new page
      continue;
    }
    if (c.carriageControl == 'N' && random() % 40 == 0) line.push_back('\f');
    // About one line in 23 gets 900 to 1199 characters, on both sides of the longest record; the
    // others get 0 to 109.
    const size_t length = random() % 23 == 0 ? 900 + random() % 300 : random() % 110;
    for (size_t i = 0; i < length; ++i) {
      // One draw decides the byte. Later tests override earlier ones: 0 to 2 give a NUL, 3 to 7 a
      // two-byte character, 8 and 9 the byte 0xFF, 10 to 39 the delimiter's first byte, each only
      // for the kinds that allow it. Everything else is a letter or, for multiples of 7, a blank.
      const uint32_t r = random() % 1000;
      char b = static_cast<char>('A' + r % 26);
      if (r % 7 == 0) b = ' ';
      if (c.kind >= 1 && r < 3) b = '\0';
      if (c.kind >= 2 && r >= 3 && r < 8) {
        line += "\xC3\xA9";  // two bytes, one character
        continue;
      }
      if (c.kind >= 2 && r >= 8 && r < 10) b = static_cast<char>(0xFF);  // decodes as nothing
      if (c.kind == 3 && r >= 10 && r < 40) b = delimiter[0];
      line.push_back(b);
    }
    // This can hit the control byte too, so a record may begin with a NUL where its code should
    // be.
    if (c.kind >= 1 && random() % 50 == 0 && !line.empty()) line[0] = '\0';
    data += line + delimiter;
  }
  if (random() % 2 == 0) data += "TAIL WITHOUT A DELIMITER";
  return data;
}

// Folds the page count, offsets and maxima into one number, but no text. Each value goes in as 8
// bytes, lowest first, so the result does not depend on the machine's byte order. The order of the
// calls and both constants are part of the recorded digests.
uint64_t cutDigest(const QvrLineDoc& d) {
  uint64_t h = 1469598103934665603ull;
  auto mix = [&h](int64_t v) {
    for (int i = 0; i < 8; ++i) {
      h ^= static_cast<uint8_t>(v >> (8 * i));
      h *= 1099511628211ull;
    }
  };
  mix(d.pageCount);
  for (int64_t offset : d.pageOffsets) mix(offset);
  mix(d.widestLine);
  mix(d.widestLineBytes);
  mix(d.maxLinesPerPage);
  mix(d.maxAdvancingLines);
  return h;
}

TEST(LinePages, CuttingFromTheReadBlockKeepsTheCutOfTheTranslatedRecords) {
  LocaleGuard utf8("C.UTF-8");
  const CutCase cases[] = {
      {"ansi, plain text", 'A', "0D0A", 0, 0, 13821673514903075957ull},
      {"ansi, NULs", 'A', "0D0A", 0, 1, 14814934672465999328ull},
      {"ansi, NULs and bytes above 127", 'A', "0D0A", 0, 2, 16543152857684895609ull},
      {"ansi and a line count", 'A', "0D0A", 37, 2, 14757242943817400853ull},
      {"none, form feeds, one-byte delimiter", 'N', "0A", 0, 2, 12191980476632171630ull},
      {"none, delimiter bytes alone in the text", 'N', "7C7C", 0, 3, 5983795801237772899ull},
      {"machine codes in delimited records", 'M', "0D0A", 0, 2, 4059225637245389593ull},
      {"machine codes, plain text, a line count", 'M', "0D0A", 25, 0, 1185536485862341226ull},
      {"converter, ansi, NULs and bytes above 127", 'A', "0D0A", 0, 2, 18151980572092905946ull, true},
      {"converter, none, form feeds, delimiter bytes alone", 'N', "7C7C", 0, 3, 2522043830649957815ull, true},
      {"converter, machine codes", 'M', "0D0A", 0, 2, 13591901028643725717ull, true},
  };
  UconvServices* services = nullptr;
  ASSERT_EQ(Uconv_OpenServices(&services, binDir().c_str()), UCONV_OK);
  for (const CutCase& c : cases) {
    SCOPED_TRACE(c.name);
    FormatterOptions options;
    options.useConverter = c.converter ? 1 : 0;
    options.services = services;
    Formatter f(options);
    // The seed comes from the row's place in the table, so a new row belongs at the end; moving
    // one changes its data and its digest.
    LineDoc doc(cutCaseData(c, 7 + static_cast<uint32_t>(&c - cases)));
    doc.desc().carriageControl = c.carriageControl;
    std::strncpy(doc.desc().recordDelimiter, c.delimiter, sizeof doc.desc().recordDelimiter - 1);
    doc.desc().lineCount = c.lineCount;
    ASSERT_NE(doc.open(f), nullptr);
    // More than 3 pages are needed for the limit below to cut anything.
    EXPECT_GT(doc.doc()->pageCount, 3);
    const uint64_t whole = cutDigest(*doc.doc());
    // A page limit stops the same cut early.
    ASSERT_NE(doc.open(f, 3), nullptr);
    EXPECT_EQ(doc.doc()->pageCount, 3);
    // The factor keeps the two digests apart, so that swapping them would not go unseen.
    EXPECT_EQ(whole + 3 * cutDigest(*doc.doc()), c.digest);
    EXPECT_EQ(doc.doc()->converter != nullptr, c.converter);
  }
  Uconv_CloseServices(services);
}

}  // namespace
}  // namespace ostrell::test
