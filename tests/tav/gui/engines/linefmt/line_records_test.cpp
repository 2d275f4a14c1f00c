// Records and code pages: the three record formats, bad lengths, NUL bytes,
// translation by the built-in EBCDIC table, by map texts, by the DBCS table
// and through the code-page converter.
#include <functional>
#include <thread>

#include "tests/support/temp_dir.h"
#include "tests/tav/gui/engines/linefmt/line_fixture.h"

namespace ostrell::test {
namespace {

using Pages = std::vector<std::vector<std::string>>;

// One row: the data, the changes to the descriptor, and the pages that must come out, where {}
// means none. The setup is called without a test, so each row needs one, even if it does nothing.
struct RecordCase {
  const char* name;
  std::string data;
  std::function<void(QvrOpenDoc&)> setup;
  Pages expected;
};

// The length covers the whole record, so control and reference bytes count towards it.
void fixed(QvrOpenDoc& d, uint32_t lrecl) {
  d.recordFormat = 'F';
  d.recordLength = lrecl;
}

TEST(LineRecords, TableOfSmallDocuments) {
  // Some rows rest on exact sizes. A CRLF stream record holds 991 bytes: 990 letters and the '\r'
  // fill one, so the '\n' opens the next and the pair no longer counts as a delimiter. In the
  // mixed rows 0x0E and 0x0F enclose the double-byte run: of 6 bytes, '2' leaves 4 ("A@@B") and
  // '1' keeps all 6 ("A @@ B"). A run that ends on half a pair gives a blank for the odd byte.
  const std::vector<RecordCase> cases = {
      {"ebcdic without a map uses the built-in table", bytes({0xC1, 0xC2, 0xC3, 0x40, 0xF1}),
       [](QvrOpenDoc& d) { fixed(d, 5); d.codePage = 37; }, {{"ABC 1"}}},
      {"a NUL is 0x40 in ebcdic data (seen untranslated)", bytes({0xC1, 0x00, 0xC2}),
       [](QvrOpenDoc& d) { fixed(d, 3); d.codePage = 37; d.orientation = 'S'; }, {{bytes({0xC1, 0x40, 0xC2})}}},
      {"a NUL in ebcdic data translates to a blank", bytes({0xC1, 0x00, 0xC2}),
       [](QvrOpenDoc& d) { fixed(d, 3); d.codePage = 37; }, {{"A B"}}},
      {"a NUL is 0x20 in ascii data", std::string("A\0B\r\n", 5), [](QvrOpenDoc&) {}, {{"A B"}}},
      {"an ascii code page without a map is unchanged", "caf\xE9\r\n", [](QvrOpenDoc&) {}, {{"caf\xE9"}}},
      {"lrecl 10 over 25 bytes gives 2 records", std::string(10, 'a') + std::string(10, 'b') + "ccccc",
       [](QvrOpenDoc& d) { fixed(d, 10); }, {{"aaaaaaaaaa", "bbbbbbbbbb"}}},
      {"lrecl above the longest record ends the document at once", std::string(2000, 'x'),
       [](QvrOpenDoc& d) { fixed(d, 1001); }, {}},
      {"lrecl 1000 is still read", std::string(1000, 'x'), [](QvrOpenDoc& d) { fixed(d, 1000); },
       {{std::string(1000, 'x')}}},
      {"lrecl 0 gives no record instead of reading forever", "abc", [](QvrOpenDoc& d) { fixed(d, 0); }, {}},
      {"variable records", varRecord("one") + varRecord("") + varRecord("three"),
       [](QvrOpenDoc& d) { d.recordFormat = 'V'; }, {{"one", " ", "three"}}},
      {"a variable length past the end drops that record",
       varRecord("one") + bytes({0x00, 0x09}) + "abc", [](QvrOpenDoc& d) { d.recordFormat = 'V'; }, {{"one"}}},
      {"a variable length above the longest record ends the document",
       varRecord("one") + varRecord(std::string(1001, 'x')) + varRecord("two"),
       [](QvrOpenDoc& d) { d.recordFormat = 'V'; }, {{"one"}}},
      {"half a length prefix ends the document", varRecord("one") + bytes({0x00}),
       [](QvrOpenDoc& d) { d.recordFormat = 'V'; }, {{"one"}}},
      {"a stream without its final delimiter still shows its last record", "one\r\ntwo",
       [](QvrOpenDoc&) {}, {{"one", "two"}}},
      {"a final delimiter makes no extra record", "one\r\ntwo\r\n", [](QvrOpenDoc&) {}, {{"one", "two"}}},
      {"a delimiter of its own", "a;b;;c", [](QvrOpenDoc& d) { std::strcpy(d.recordDelimiter, "3B"); },
       {{"a", "b", " ", "c"}}},
      {"a malformed delimiter falls back to 0D0A", "a;b\r\nc",
       [](QvrOpenDoc& d) { std::strcpy(d.recordDelimiter, "3"); }, {{"a;b", "c"}}},
      {"a line longer than a stream record is cut without losing a byte",
       std::string(991, 'a') + "bc\r\nd", [](QvrOpenDoc&) {}, {{std::string(991, 'a'), "bc", "d"}}},
      {"a delimiter straddling the longest record's end does not count",
       std::string(990, 'a') + "\r\nd", [](QvrOpenDoc&) {},
       {{std::string(990, 'a') + "\r", "\nd"}}},
      {"mixed 930 with PR 2 drops shift bytes", bytes({0xC1, 0x0E, 0x42, 0xC1, 0x0F, 0xC2}),
       [](QvrOpenDoc& d) { fixed(d, 6); d.codePage = 930; d.shiftMode = '2'; }, {{"A@@B"}}},
      {"mixed 930 with PR 1 makes shift bytes blanks", bytes({0xC1, 0x0E, 0x42, 0xC1, 0x0F, 0xC2}),
       [](QvrOpenDoc& d) { fixed(d, 6); d.codePage = 930; d.shiftMode = '1'; }, {{"A @@ B"}}},
      {"a mixed record ending inside a double-byte run", bytes({0xC1, 0x0E, 0x42, 0xC1, 0x42}),
       [](QvrOpenDoc& d) { fixed(d, 5); d.codePage = 930; d.shiftMode = '2'; }, {{"A@@ "}}},
      {"ansi control is read after translation and trc adds a column",
       bytes({0xF1, 0xF0, 0xC1, 0x40, 0xF0, 0xF0, 0xC2, 0x40}),
       [](QvrOpenDoc& d) { fixed(d, 4); d.codePage = 37; d.carriageControl = 'A'; d.trc = 1; },
       {{"A ", "", "B "}}},
      {"machine control keeps its first byte untranslated", bytes({0x09, 0xC1, 0x09, 0xC2}),
       [](QvrOpenDoc& d) { fixed(d, 2); d.codePage = 37; d.carriageControl = 'M'; }, {{"A", "B"}}},
  };
  Formatter f;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LineDoc doc(c.data);
    c.setup(doc.desc());
    ASSERT_NE(doc.open(f), nullptr);
    EXPECT_EQ(doc.pages(), c.expected);
    // Without a page there is not even an end offset.
    if (c.expected.empty()) {
      EXPECT_TRUE(doc.doc()->pageOffsets.empty());
    }
  }
}

TEST(LineRecords, MapTextsTranslateAndSurviveBadLines) {
  Formatter f;
  // Nothing in this slot ends the text, so the reader has to stop at the slot's size by itself.
  std::string bad(QVR_LINE_MAP_LINE, 'Z');   // a full slot without a NUL
  world().maps[500] = mapText({
      "; a comment C1 = 41",
      "x C1 x 61",          // C1 -> a
      "x C2 x 00",          // a host byte of 0 is ignored
      "x C3",               // too few tokens
      "x zz x 62",          // a source that is no hex reads as 0
      "\tx\tC4\tx\t63",     // tabs split too
      bad,
  });
  // Only C1 and C4 have usable lines, giving 'a' and 'c'; C2, C3 and 0x41 stay unmapped and turn
  // blank. The line with zz maps byte 0 to 'b', so the NUL here would show as 'b' if it were
  // looked up before becoming 0x40.
  LineDoc doc(bytes({0xC1, 0xC2, 0xC3, 0xC4, 0x00, 0x41}));
  fixed(doc.desc(), 6);
  doc.desc().codePage = 500;
  ASSERT_NE(doc.open(f), nullptr);
  // 0x00 is read as 0x40 in EBCDIC data first; only mapped bytes keep their value.
  EXPECT_EQ(doc.page(0), std::vector<std::string>{"a  c  "});

  // The table is made once per code page and shared.
  LineDoc again(bytes({0xC1}));
  fixed(again.desc(), 1);
  again.desc().codePage = 500;
  ASSERT_NE(again.open(f), nullptr);
  EXPECT_EQ(again.page(0), std::vector<std::string>{"a"});
  EXPECT_EQ(world().mapRequests, std::vector<int32_t>{500});
}

TEST(LineRecords, DoubleByteCodesGoThroughTheDbcsTable) {
  struct Case {
    const char* name;
    int32_t locale;
    std::string data;
    std::string expected;
  };
  // The filler would print as "**", which no case expects, so a wrong index shows up at once.
  std::vector<uint16_t> table(0x4400, 0x2A2A);
  table[0] = 0x8140;
  table[1] = 0x889F;
  // An entry holds the output code with its high byte first: 0x3132 comes out as "12".
  table[0x4182 - 0x4140] = 0x3132;
  // The index is 0x0ABE here and 0x2710 on the next line. Under the plain rule, code - 0x4140,
  // both Korean codes would land on other entries.
  table[0x5041 - 0x4583] = 0x3334;
  table[0x8441 - 0x5D31] = 0x3536;
  // The table ends at index 0x43FF, and 0x8640 - 0x4140 = 0x4500 lies past it. 0x4140 would
  // compute to index 0, but it is turned away before the subtraction, so it must not show as entry
  // 0.
  const std::vector<Case> cases = {
      {"0x4040 is entry 0", 0, bytes({0x40, 0x40}), bytes({0x81, 0x40})},
      {"0x4141 is entry 1", 0, bytes({0x41, 0x41}), bytes({0x88, 0x9F})},
      {"codes below 0x4141 are blanks", 0, bytes({0x41, 0x40}), "@@"},
      {"0xFCFC is blanks", 0, bytes({0xFC, 0xFC}), "@@"},
      {"codes past the table are blanks", 0, bytes({0x86, 0x40}), "@@"},
      {"others use c - 0x4140", 0, bytes({0x41, 0x82}), "12"},
      {"korean: above 0x5040 uses c - 0x4583", QVR_LINE_LOCALE_KOREAN, bytes({0x50, 0x41}), "34"},
      {"korean: above 0x8440 uses c - 0x5D31", QVR_LINE_LOCALE_KOREAN, bytes({0x84, 0x41}), "56"},
      {"an odd byte at the end is a blank", 0, bytes({0x40, 0x40, 0x41}), bytes({0x81, 0x40, 0x20})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The table and the locale belong to the formatter, so each case makes its own.
    FormatterOptions o;
    o.dbcs = table;
    o.localeKind = c.locale;
    Formatter f(o);
    LineDoc doc(c.data);
    fixed(doc.desc(), static_cast<uint32_t>(c.data.size()));
    doc.desc().codePage = 300;   // the double-byte part of 930
    ASSERT_NE(doc.open(f), nullptr);
    EXPECT_EQ(doc.doc()->dbcsKind, 'D');
    EXPECT_EQ(doc.page(0), std::vector<std::string>{c.expected});
  }
}

TEST(LineRecords, ConverterPathAndItsFailures) {
  // Characters are counted in the host's character set, as the programs set it.
  LocaleGuard utf8("C.UTF-8");
  UconvServices* services = nullptr;
  ASSERT_EQ(Uconv_OpenServices(&services, binDir().c_str()), UCONV_OK);
  {
    // The formatter and its documents live in this inner block, so they are gone before the
    // services are closed below.
    FormatterOptions o;
    o.useConverter = 1;
    o.services = services;
    Formatter f(o);
    // 0x4A is the cent sign in 37: two bytes in UTF-8 but one character.
    LineDoc doc(bytes({0xC1, 0x4A, 0xC2}));
    fixed(doc.desc(), 3);
    doc.desc().codePage = 37;
    ASSERT_NE(doc.open(f), nullptr);
    EXPECT_NE(doc.doc()->converter, nullptr);
    EXPECT_EQ(doc.page(0), std::vector<std::string>{"A\xC2\xA2" "B"});
    // Width is kept in characters and in bytes: 1 + 1 + 1 and 1 + 2 + 1.
    EXPECT_EQ(doc.doc()->widestLine, 3);
    EXPECT_EQ(doc.doc()->widestLineBytes, 4);
    EXPECT_TRUE(world().messages.empty());

    // A record wider in the host code page than the longest record still fits.
    LineDoc wide(std::string(1000, '\x4A'));
    fixed(wide.desc(), 1000);
    wide.desc().codePage = 37;
    ASSERT_NE(wide.open(f), nullptr);
    // The limit of 1000 holds for the bytes read; the converted text may be longer, here two bytes
    // for each one.
    EXPECT_EQ(wide.page(0)[0].size(), 2000u);
    EXPECT_EQ(wide.doc()->widestLine, 1000);

    // An ASCII code page: plain records need no conversion and come out the
    // same; the others still convert, a NUL turning blank first.
    EXPECT_FALSE(doc.doc()->converterKeepsAscii);
    // The NUL is added as a char, because a literal would end there.
    LineDoc ascii(std::string(" plain line\r\n caf\x82\r\n a") + '\0' + "b\r\n1next page\r\n");
    ascii.desc().carriageControl = 'A';
    ascii.desc().codePage = 850;
    ASSERT_NE(ascii.open(f), nullptr);
    EXPECT_TRUE(ascii.doc()->converterKeepsAscii);
    EXPECT_EQ(ascii.pages(), (std::vector<std::vector<std::string>>{{"plain line", "caf\xC3\xA9", "a b"}, {"next page"}}));
    EXPECT_EQ(ascii.doc()->widestLine, 10);
    EXPECT_TRUE(world().messages.empty());

    // A code page without a converter falls back to tables and says so.
    LineDoc none(bytes({0xC1}));
    fixed(none.desc(), 1);
    none.desc().codePage = 65000;
    ASSERT_NE(none.open(f), nullptr);
    EXPECT_EQ(none.doc()->converter, nullptr);
    // The list was still empty after the conversions above, so this one message comes from the
    // failed open.
    EXPECT_EQ(world().messages, std::vector<int32_t>{UCONV_NOT_SUPPORTED});
  }
  Uconv_CloseServices(services);
}

// Changes letters where they stand and stops at the NUL, so the length of the text stays the same.
void upperHook(char* text, const char*) {
  for (char* p = text; *p != '\0'; ++p)
    if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
}

TEST(LineRecords, TextHookAndPadLines) {
  Formatter f;
  LineDoc doc("1abc\r\n short\r\n");
  doc.desc().carriageControl = 'A';
  ASSERT_NE(doc.open(f), nullptr);
  QvrLine_SetTextHook(doc.doc(), upperHook);
  QvrLine_SetPadLines(doc.doc(), 1);
  // Called after the settings change and before the first page is asked for. The widest text is
  // "short" with 5 characters, so "ABC" gets 2 blanks.
  QvrLine_UpdateWidths(doc.doc());
  // The hook leaves the control column alone; pad lines fill to the widest line.
  EXPECT_EQ(doc.page(0), (std::vector<std::string>{"ABC  ", "SHORT"}));
}

TEST(LineRecords, ReadFailureEndsTheDocumentWithThePagesFoundSoFar) {
  Formatter f;
  LineDoc doc("1a\r\n1b\r\n1c\r\n");
  doc.desc().carriageControl = 'A';
  doc.source().failFrom = 4;
  ASSERT_NE(doc.open(f), nullptr);
  // Delimited data is read in blocks: the first block read whole the data.
  EXPECT_EQ(doc.doc()->pageCount, 3);

  // Fixed records are read one at a time, so the failure strikes after two of them; the pages they
  // began are kept and opening still succeeds.
  LineDoc fixedDoc("1a1b1c");
  fixed(fixedDoc.desc(), 2);
  fixedDoc.desc().carriageControl = 'A';
  fixedDoc.source().failFrom = 4;
  ASSERT_NE(fixedDoc.open(f), nullptr);
  EXPECT_EQ(fixedDoc.pages(), (Pages{{"a"}, {"b"}}));
}

TEST(LineRecords, FormatterNeedsItsCallbacksAndClosesWhatIsLeftOpen) {
  QvrLineFormatter* f = nullptr;
  // The read and table callbacks are required, and a refused call leaves f as it was; the message
  // callback may be null, as the third call shows.
  EXPECT_FALSE(QvrLine_Create(&f, nullptr, tableProc, messageProc, nullptr, 0, 0, 1208, 0, nullptr));
  EXPECT_FALSE(QvrLine_Create(&f, readProc, nullptr, messageProc, nullptr, 0, 0, 1208, 0, nullptr));
  EXPECT_EQ(f, nullptr);
  ASSERT_TRUE(QvrLine_Create(&f, readProc, tableProc, nullptr, nullptr, 0, 0, 1208, 0, nullptr));
  LineDoc a("x\r\n"), b("y\r\n"), c("z\r\n");
  // The documents are opened without LineDoc::open, so that closing them is left to this test and
  // to QvrLine_Free.
  QvrLineDoc* da = QvrLine_OpenDoc(f, &a.desc(), 0);
  QvrLineDoc* db = QvrLine_OpenDoc(f, &b.desc(), 0);
  QvrLineDoc* dc = QvrLine_OpenDoc(f, &c.desc(), 0);
  ASSERT_TRUE(da && db && dc);
  EXPECT_EQ(f->openDocuments, 3);
  // Closing the middle one must join its two neighbours in both directions.
  QvrLine_CloseDoc(db);
  EXPECT_EQ(f->firstDoc, da);
  EXPECT_EQ(da->next, dc);
  EXPECT_EQ(dc->previous, da);
  EXPECT_EQ(f->openDocuments, 2);
  QvrLine_Free(f);   // closes da and dc
}

}  // namespace
}  // namespace ostrell::test

namespace ostrell::test {
namespace {

// Threads that share one formatter: each opens its own documents, in code
// pages whose translate tables the first of them makes.
struct ThreadSource {
  // Its address is the key by which threadRead finds the source, so a ThreadSource must not move
  // once it is registered.
  QvrOpenDoc desc{};
  std::string data;
  int64_t pos = 0;
};
// While the threads run the map is only searched, which needs no lock.
std::map<const QvrOpenDoc*, ThreadSource*> threadSources;   // filled before the threads start

int threadRead(QvrOpenDoc* d, char op, int64_t count, int64_t* out, void* buffer) {
  ThreadSource* s = threadSources.at(d);
  if (op == 'R') {
    // A position past the end would make the difference negative, so it is raised to 0. The end of
    // the data is thus a read of 0 bytes that succeeds, not a failure.
    const int64_t n = std::max<int64_t>(0, std::min<int64_t>(count, static_cast<int64_t>(s->data.size()) - s->pos));
    std::memcpy(buffer, s->data.data() + s->pos, static_cast<size_t>(n));
    s->pos += n;
    *out = n;
  } else if (op == 'G') {
    *out = s->pos;
  } else if (op == 'S') {
    s->pos = count;
  }
  return 1;
}

int threadMap(int32_t codePage, char** text, int32_t* lines) {
  // Static, because the caller gets a pointer into it; its initialization is thread-safe even if
  // several threads come here first.
  static std::string map = mapText({"x C1 x 61"});
  // Code page 37 is refused here, so it falls to the built-in table.
  if (codePage != 500) return 0;
  *text = map.data();
  *lines = 1;
  return 1;
}

TEST(LineRecords, ThreadsShareOneFormatter) {
  QvrLineFormatter* f = nullptr;
  ASSERT_TRUE(QvrLine_Create(&f, threadRead, threadMap, nullptr, nullptr, 0, 0, 1208, 0, nullptr));
  constexpr int kThreads = 6;
  std::vector<std::unique_ptr<ThreadSource>> sources;
  for (int t = 0; t < kThreads; ++t) {
    auto s = std::make_unique<ThreadSource>();
    s->desc.carriageControl = 'N';
    s->desc.recordFormat = 'F';
    s->desc.recordLength = 1;
    s->desc.codePage = t % 2 == 0 ? 500 : 37;
    s->desc.view.overstrike = 'S';
    s->desc.view.fieldOrderCount = -1;
    // Fifty one-byte records without any page break, so all of them lie on page 0.
    s->data = std::string(50, '\xC1');
    threadSources[&s->desc] = s.get();
    sources.push_back(std::move(s));
  }
  // Sized before the threads start; each then writes only its own element, so they share nothing
  // here.
  std::vector<std::string> seen(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is copied, since the loop goes on changing it while the thread runs.
    threads.emplace_back([&, t] {
      for (int round = 0; round < 20; ++round) {
        // The last round left the position further on, and each open should read from the start.
        sources[t]->pos = 0;
        QvrLineDoc* doc = QvrLine_OpenDoc(f, &sources[t]->desc, 0);
        if (doc != nullptr && QvrLine_SetPage(doc, 0) && !doc->lines.empty()) seen[t] = doc->lines[0].text;
        QvrLine_CloseDoc(doc);
      }
    });
  }
  for (auto& th : threads) th.join();
  // The map text turns 0xC1 into 'a', the built-in table into 'A', so a thread that got the other
  // code page's table would show it.
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(seen[t], t % 2 == 0 ? "a" : "A");
  EXPECT_EQ(f->openDocuments, 0);
  // One table for each code page, however many of the 120 opens asked for it.
  EXPECT_EQ(f->translateTables.size(), 2u);
  QvrLine_Free(f);
  // The sources end with this test, and the map would keep pointers to them.
  threadSources.clear();
}

}  // namespace
}  // namespace ostrell::test
