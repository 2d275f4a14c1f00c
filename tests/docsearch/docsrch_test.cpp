// The document-search exit's working code: dispatch on the data type, the
// PDF, line-data and AFP branches, the records the AFP branch hands to the
// viewing libraries, and the formatter's callbacks.
#include <cairo-pdf.h>
#include <cairo.h>
#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "docsearch/docsrch.h"
#include "platform/registry/registry.h"
#include "tests/platform/os/scoped_env.h"
#include "tests/support/afp/afp_fixture.h"
#include "tests/support/temp_dir.h"

namespace ostrell::docsearch {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// A PDF whose page n (from 1) shows pages[n-1].
std::string pdfWithPages(const std::vector<std::string>& pages) {
  std::string out;
  // Cairo may deliver the file in several pieces, so each is appended by its length; the data are
  // binary and can hold zero bytes.
  auto append = [](void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
  };
  cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(append, &out, 612, 792);
  cairo_t* cr = cairo_create(surface);
  cairo_select_font_face(cr, "Liberation Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, 14);
  for (const std::string& text : pages) {
    cairo_move_to(cr, 72, 100);
    cairo_show_text(cr, text.c_str());
    cairo_show_page(cr);
  }
  cairo_destroy(cr);
  // Has to come before the return: finishing the surface sends the last part of the PDF to append.
  cairo_surface_finish(surface);
  cairo_surface_destroy(surface);
  return out;
}

std::string afpDocument() {
  // Copies by iterators and not as a C string, because AFP data hold zero bytes that would end the
  // text early.
  const test::afp::Bytes b = test::afp::simpleDocument();
  return std::string(b.begin(), b.end());
}

// Pages of plain line data: records end with a line feed, pages with a form feed.
std::string lineData(const std::vector<std::vector<std::string>>& pages) {
  std::string out;
  for (size_t p = 0; p < pages.size(); ++p) {
    // The form feed goes between pages, not after the last: the pages {"a"} and {"b"} give
    // "a\n\fb\n".
    if (p > 0) out += '\f';
    for (const std::string& line : pages[p]) out += line + "\n";
  }
  return out;
}

// No RECDELIM is given, so the reader's default 0A applies, which is the line feed that lineData
// puts after each record.
constexpr const char* kPlainLineOptions = "[@_FIXED_@]\nCC=NONE\nRECFM=D\nCDPG=1208\n";

// Calls docSearch directly in the test process instead of loading the exit library. The working
// code keeps state between calls, so the fixture resets it before and after each test; a library
// found under one program folder would otherwise carry over into the next test.
class DocSearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resetInstanceState();
    ASSERT_EQ(Uconv_OpenServices(&services_, test::binDir().c_str()), UCONV_OK);
  }
  void TearDown() override {
    // Observers set by the tests capture local variables by reference, so they must be gone before
    // another test searches.
    afpObserver() = AfpObserver{};
    asciiDriverFactory() = nullptr;
    resetInstanceState();
    Uconv_CloseServices(services_);
  }
  std::string file(const std::string& name, const std::string& content) { return dir_.write(name, content).string(); }
  // Rebuilds the application record on each call but leaves group_ alone, so fields that a test
  // puts there hold for its later searches too. The result is 0 when the document was searched,
  // found or not, and 1 when it was not.
  int search(char docType, const char* text, const std::string& path, int* hit, const char* options = kPlainLineOptions,
             uint16_t field = DOCSRCH_NO_FIELD) {
    app_ = QvrAppInfo{};
    app_.docType = docType;
    options_ = options;
    // The record and the term hold plain pointers, so the texts are kept in members that outlast
    // the call.
    app_.options = options_.data();
    text_ = text;
    QvrTextSearchTerm term{field, text_.data(), nullptr};
    return docSearch(services_, &group_, &app_, &term, path.c_str(), hit);
  }

  TempDir dir_;
  UconvServices* services_ = nullptr;
  QvrAppGroupInfo group_{};
  QvrAppInfo app_{};
  std::string options_, text_;
};

TEST_F(DocSearchTest, DispatchesOnTheDataType) {
  const std::string afp = file("doc.afp", afpDocument());
  const std::string line = file("doc.txt", lineData({{"ACCOUNT 1", "balance due"}}));
  const std::string pdf = file("doc.pdf", pdfWithPages({"first", "balance due"}));
  // The two answers are separate: an absent text gives result 0 and hit 0, an unknown type result
  // 1 and hit 0. PDF goes by 'R'; the 'P' case hands over a real PDF and is still refused.
  struct Case {
    char type;
    const char* text;
    std::string path;
    int result, hit;
  } cases[] = {
      {'A', "hello PAGE 2", afp, 0, 1},   // the filter's answer, case ignored
      {'A', "absent", afp, 0, 0},
      {'L', "BALANCE", line, 0, 1},
      {'L', "absent", line, 0, 0},
      {'R', "balance due", pdf, 0, 2},    // the page that holds it
      {'X', "balance", line, 1, 0},       // nothing searched
      {'P', "balance", pdf, 1, 0},
      {'\0', "balance", line, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(1, c.type) + " " + c.text);
    // 77 is no valid answer here, so a hit of 0 shows that the search wrote it, even where it
    // refused the type.
    int hit = 77;
    EXPECT_EQ(search(c.type, c.text, c.path, &hit), c.result);
    EXPECT_EQ(hit, c.hit);
  }
}

TEST_F(DocSearchTest, PdfAbsentUnreadableAndFound) {
  const std::string pdf = file("doc.pdf", pdfWithPages({"alpha", "beta", "gamma beta"}));
  int hit = 9;
  EXPECT_EQ(DocSrch_SearchPdf("delta", pdf.c_str(), &hit), 0);
  EXPECT_EQ(hit, 0);
  // Pages 2 and 3 both hold "beta"; the hit is the first of them.
  EXPECT_EQ(DocSrch_SearchPdf("beta", pdf.c_str(), &hit), 0);
  EXPECT_EQ(hit, 2);
  // Clears the 2 left by the search before, so that the check after the broken file shows that no
  // page is reported.
  hit = 0;
  const std::string broken = file("broken.pdf", "%PDF-1.4 this is no document");
  EXPECT_EQ(DocSrch_SearchPdf("beta", broken.c_str(), &hit), 1);
  EXPECT_EQ(hit, 0);
  EXPECT_EQ(DocSrch_SearchPdf("beta", (dir_ / "missing.pdf").c_str(), &hit), 1);
}

// ---- Line data ---------------------------------------------------------------------

TEST(LineDescription, LettersFromTheReadersCodes) {
  // The letter is often the first character of the value, but not in each case: SOSI1 and SOSI2
  // give their digit, SOSI3 falls together with NONE as 'N', and RECFM=D becomes 'S'.
  struct Case {
    const char* key;
    const char* value;
    // A pointer to member names the field to look at, so one loop can check different fields of
    // the record.
    char QvrOpenDoc::*member;
    char letter;
  } cases[] = {
      {"PAGES", "ALL", &QvrOpenDoc::printPages, 'A'},   {"PAGES", "CUR", &QvrOpenDoc::printPages, 'C'},
      {"PAGES", "SEL", &QvrOpenDoc::printPages, 'S'},   {"ORIENT", "0", &QvrOpenDoc::orientation, '0'},
      {"ORIENT", "90", &QvrOpenDoc::orientation, '9'},  {"ORIENT", "180", &QvrOpenDoc::orientation, '1'},
      {"ORIENT", "270", &QvrOpenDoc::orientation, '2'}, {"PR", "SOSI1", &QvrOpenDoc::shiftMode, '1'},
      {"PR", "SOSI2", &QvrOpenDoc::shiftMode, '2'},     {"PR", "SOSI3", &QvrOpenDoc::shiftMode, 'N'},
      {"PR", "NONE", &QvrOpenDoc::shiftMode, 'N'},      {"CC", "NONE", &QvrOpenDoc::carriageControl, 'N'},
      {"CC", "ANSI", &QvrOpenDoc::carriageControl, 'A'}, {"CC", "MACH", &QvrOpenDoc::carriageControl, 'M'},
      {"RECFM", "F", &QvrOpenDoc::recordFormat, 'F'},   {"RECFM", "V", &QvrOpenDoc::recordFormat, 'V'},
      {"RECFM", "D", &QvrOpenDoc::recordFormat, 'S'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + "=" + c.value);
    // Each case has a section with a single key, so the letter can come from that key alone.
    const std::string options = std::string("[@_FIXED_@]\n") + c.key + "=" + c.value + "\n";
    LineDescription d;
    fillLineDescription(options.c_str(), nullptr, d);
    EXPECT_EQ(d.doc.*c.member, c.letter);
  }
}

TEST(LineDescription, EveryMemberOfTheTableAndNothingElse) {
  const char* options =
      "[@_FIXED_@]\nPWIDTH=8.50\nPLENGTH=11.00\nPAGES=SEL\nORIENT=90\nPR=SOSI2\nPRTOPT=duplex\nCC=ANSI\nTRC=1\n"
      "RECFM=F\nLRECL=133\nRECDELIM=0D0A\nCDPG=37\nLNCT=60\nPAGEHDRROWS=2\nFLDHDRROWS=1\nVALROW=3\nVALCOL=5\n"
      "VALVALUE=ACCT\nFLD01=1,10,NAME,Name\nFLD02=12,20,AMOUNT,Amount\nDEFVIEW=Short\n"
      "[Short]\nLOCKHDR=1\nLOCKEDFLDS=1\nFLDDISPORD=2,1\n";
  LineDescription d;
  fillLineDescription(options, nullptr, d);
  // Starts zeroed because the comparison below covers whole character arrays: the bytes behind
  // each copied text must be zero in both records.
  QvrOpenDoc expected{};
  expected.pageWidth = 8.5f;
  expected.pageLength = 11.0f;
  expected.printPages = 'S';
  expected.orientation = '9';
  expected.shiftMode = '2';
  std::strcpy(expected.printOptions, "duplex");
  expected.carriageControl = 'A';
  expected.trc = 1;
  expected.recordFormat = 'F';
  expected.recordLength = 133;
  std::strcpy(expected.recordDelimiter, "0D0A");
  expected.codePage = 37;
  expected.pageHeaderRows = 2;
  expected.fieldHeaderRows = 1;
  expected.valueRow = 3;
  expected.valueColumn = 5;
  std::strcpy(expected.valueText, "ACCT");
  expected.fieldLayoutCount = 2;
  // An address cannot be known beforehand, so it is taken over from the result; the layouts it
  // leads to are checked on their own below.
  expected.fieldLayouts = d.doc.fieldLayouts;
  // DEFVIEW names the section that holds the view, so the values from here on come from [Short].
  std::strcpy(expected.view.name, "Short");
  expected.view.lockHeader = 1;
  expected.view.lockedFields = 1;
  expected.view.fieldOrderCount = 2;
  expected.view.fieldOrder[0] = 2;
  expected.view.fieldOrder[1] = 1;
  // The line count (LNCT) and the converter values stay 0: byte for byte the
  // record is the expected one.
  EXPECT_EQ(std::memcmp(&d.doc, &expected, sizeof expected), 0);
  // Has to hold before layouts[1] is read. That entry comes from FLD02=12,20,AMOUNT,Amount: start
  // column, end column, name and text.
  ASSERT_EQ(d.layouts.size(), 2u);
  EXPECT_EQ(d.layouts[1].startColumn, 12);
  EXPECT_EQ(d.layouts[1].endColumn, 20);
  EXPECT_STREQ(d.layouts[1].text, "Amount");
  EXPECT_EQ(d.layouts[1].matched, 0);

  // Missing keys: the readers' defaults; a view without FLDDISPORD gets 1..count.
  LineDescription empty;
  fillLineDescription("[@_FIXED_@]\nFLD01=1,2,A,A\nFLD02=3,4,B,B\nFLD03=5,6,C,C\n", nullptr, empty);
  EXPECT_EQ(empty.doc.printOptions[0], '\0');
  EXPECT_EQ(empty.doc.view.name[0], '\0');
  EXPECT_EQ(empty.doc.codePage, 850u);
  EXPECT_STREQ(empty.doc.recordDelimiter, "0A");
  EXPECT_EQ(empty.doc.recordFormat, 'S');
  // The count must be right before three entries are read through the pointer. Three FLD keys and
  // no display order give 1, 2, 3, counted from 1.
  ASSERT_EQ(empty.doc.view.fieldOrderCount, 3);
  EXPECT_EQ(std::vector<int32_t>(empty.doc.view.fieldOrder, empty.doc.view.fieldOrder + 3),
            (std::vector<int32_t>{1, 2, 3}));

  LineDescription negative;
  fillLineDescription("[@_FIXED_@]\nFLD01=1,2,A,A\nDEFVIEW=V\n[V]\nFLDDISPORD=-3,1\n", nullptr, negative);
  // A display order that starts with a negative number, here -3,1, gives a count of -1 and not the
  // two entries it lists.
  EXPECT_EQ(negative.doc.view.fieldOrderCount, -1);
}

// The name is the third item of an FLD value. ACCT stands in FLD01 and FLD03, and the index counts
// from 0, so the later one is 2. The same record is filled three times, which also shows that an
// index found before does not linger when the next name matches nothing.
TEST(LineDescription, FieldNameMatchingTwoLayoutsTakesTheLater) {
  const char* options = "[@_FIXED_@]\nFLD01=1,7,ACCT,First\nFLD02=9,12,OTHER,Other\nFLD03=14,20,ACCT,Second\n";
  LineDescription d;
  fillLineDescription(options, "ACCT", d);
  EXPECT_EQ(d.fieldIndex, 2);
  fillLineDescription(options, "NOSUCH", d);
  EXPECT_EQ(d.fieldIndex, -1);
  fillLineDescription(options, "", d);
  EXPECT_EQ(d.fieldIndex, -1);
}

// In "AAAAAAA BBBBBBB" the A's fill columns 1 to 7 and the B's 9 to 15, which are the two ACCT
// layouts. Field number 1 is the group's second field, ACCT, and it binds to the later layout, so
// BBB is found and AAA is not.
TEST_F(DocSearchTest, FieldBoundSearchCoversTheLaterLayoutOnly) {
  // The view applies where the value row holds VALVALUE at VALCOL.
  const std::string options =
      "[@_FIXED_@]\nCC=NONE\nRECFM=D\nCDPG=1208\nVALROW=1\nVALCOL=1\nVALVALUE=STMT\n"
      "FLD01=1,7,ACCT,First\nFLD02=9,15,ACCT,Second\n";
  // The first record, STMT, meets VALROW=1, VALCOL=1 and VALVALUE=STMT; without it the view would
  // not apply.
  const std::string path = file("fields.txt", lineData({{"STMT", "AAAAAAA BBBBBBB"}}));
  QvrAppGroupField fields[2]{};
  std::strcpy(fields[0].name, "DATE");
  std::strcpy(fields[1].name, "ACCT");
  group_.fieldCount = 2;
  // The group points into a local array, so it may be searched only within this test.
  group_.fields = fields;
  int hit = 0;
  EXPECT_EQ(search('L', "BBB", path, &hit, options.c_str(), 1), 0);
  EXPECT_EQ(hit, 1);
  EXPECT_EQ(search('L', "AAA", path, &hit, options.c_str(), 1), 0);
  EXPECT_EQ(hit, 0) << "the earlier layout's columns are not searched";
  EXPECT_EQ(search('L', "AAA", path, &hit, options.c_str()), 0);
  EXPECT_EQ(hit, 1) << "a search bound to no field covers the whole line";
  // A field number beyond the group's fields binds to none.
  EXPECT_EQ(search('L', "AAA", path, &hit, options.c_str(), 7), 0);
  EXPECT_EQ(hit, 1);
}

TEST_F(DocSearchTest, LineDataLaterPagesAndUnopenableFile) {
  // Forty pages with the word on the last alone: the search must go through them all. The hit is
  // still 1 and not 40, since line data report only that the text was found.
  std::vector<std::vector<std::string>> pages(40, {"nothing to see"});
  pages.back() = {"the needle is here"};
  const std::string path = file("long.txt", lineData(pages));
  int hit = 0;
  EXPECT_EQ(search('L', "NEEDLE", path, &hit), 0);
  EXPECT_EQ(hit, 1);
  EXPECT_EQ(search('L', "needle", (dir_ / "missing.txt").string(), &hit), 1);
  // The hit was 1 from the search before, so the failed one must have set it back to 0.
  EXPECT_EQ(hit, 0);
}

TEST(LineCallbacks, ReadSeekTellAndAShortReadAtTheEnd) {
  TempDir dir;
  const fs::path path = dir.write("data", "0123456789");
  FILE* f = std::fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  QvrOpenDoc d{};
  // The callback gets its open file through userData; the caller opens and closes it.
  d.userData = f;
  char buffer[100];
  int64_t out = -1;
  // 'S' moves to an offset, 'G' reports the position and 'R' reads; 1 is success and 0 failure.
  // From offset 4 of ten bytes, a read of 100 yields the remaining 6, and out holds that count.
  EXPECT_EQ(DocSrch_ReadDocument(&d, 'S', 4, &out, nullptr), 1);
  EXPECT_EQ(DocSrch_ReadDocument(&d, 'G', 0, &out, nullptr), 1);
  EXPECT_EQ(out, 4);
  EXPECT_EQ(DocSrch_ReadDocument(&d, 'R', 100, &out, buffer), 1) << "a short read at the end is no error";
  EXPECT_EQ(out, 6);
  EXPECT_EQ(std::string(buffer, 6), "456789");
  // An unknown request code counts as success, unlike a failed seek, which the next line tests
  // with an offset before the start of the file.
  EXPECT_EQ(DocSrch_ReadDocument(&d, 'X', 0, &out, nullptr), 1);
  EXPECT_EQ(DocSrch_ReadDocument(&d, 'S', -5, &out, nullptr), 0);
  std::fclose(f);

  // A read error (a file open for writing only) is one.
  f = std::fopen((dir / "out").c_str(), "wb");
  d.userData = f;
  EXPECT_EQ(DocSrch_ReadDocument(&d, 'R', 10, &out, buffer), 0);
  std::fclose(f);
}

TEST(LineCallbacks, CodePageMapFillsAtMost800Slots) {
  TempDir install;
  fs::create_directories(install / "locale");
  std::string map;
  for (int i = 0; i < 900; ++i) map += "line " + std::to_string(i) + "\n";
  install.write("font/maps/850.cp", map);
  // The first line has 100 characters and a line feed. One slot takes 79 of them and the next the
  // other 21 with the line feed, so two lines of the file fill three slots.
  install.write("font/maps/37.cp", std::string(100, 'x') + "\nshort\n");
  test::ScopedEnv env("OSTRELL_INSTALL_DIR", install.str() + "/");
  // Drops what was kept from calls made under another program folder, so that the maps come from
  // the one just set.
  resetInstanceState();
  char* buffer = nullptr;
  int32_t lines = 0;
  ASSERT_EQ(DocSrch_ReadCodePageMap(850, &buffer, &lines), 1);
  // The file has 900 lines; the count stops at 800 and the rest is left out. The last slot is
  // number 799, and its line keeps its line feed.
  EXPECT_EQ(lines, 800);
  EXPECT_STREQ(buffer + 799 * kMapSlotSize, "line 799\n");
  // A line longer than a slot goes on in the next one; the block is reused.
  char* again = nullptr;
  ASSERT_EQ(DocSrch_ReadCodePageMap(37, &again, &lines), 1);
  // Both calls hand out the same block, so the second overwrites the first map: a caller must be
  // done with one map before it asks for the next.
  EXPECT_EQ(again, buffer);
  EXPECT_EQ(lines, 3);
  EXPECT_EQ(std::string(again), std::string(79, 'x'));
  EXPECT_STREQ(again + kMapSlotSize, (std::string(21, 'x') + "\n").c_str());
  EXPECT_STREQ(again + 2 * kMapSlotSize, "short\n");
  // There is no 500.cp in the folder, and a missing map is reported as 0.
  EXPECT_EQ(DocSrch_ReadCodePageMap(500, &again, &lines), 0);
  // A plain TEST has no fixture to clean up after it, so the state tied to the temporary folder is
  // dropped here.
  resetInstanceState();
}

// ---- AFP -------------------------------------------------------------------------------

TEST_F(DocSearchTest, AfpRecordsSlotForSlot) {
  const std::string afp = file("doc.afp", afpDocument());
  // The checks sit in a callback; without this flag the test would pass if the callback were not
  // reached.
  bool seen = false;
  // Runs in the middle of the search, while the records are in place. A failed ASSERT leaves only
  // this lambda, and the search goes on.
  afpObserver().handedOver = [&](void* const* out, void* const* docSt, const AfpDocStCallbacks& cb) {
    seen = true;
    auto value = [&](int slot) { return *static_cast<const int32_t*>(out[slot]); };
    EXPECT_EQ(value(0), 720);
    std::vector<const void*> words;
    // These slots each point to a zero of their own. If two shared a word, a value written through
    // one slot would change the other.
    for (int slot : {1, 2, 5, 10, 12, 13, 14, 18, 19, 20, 21, 22, 23}) {
      ASSERT_NE(out[slot], nullptr) << slot;
      EXPECT_EQ(value(slot), 0) << slot;
      words.push_back(out[slot]);
    }
    // std::unique compares neighbours only, so the addresses are sorted first; it returns the end
    // when no two are equal.
    std::sort(words.begin(), words.end());
    EXPECT_EQ(std::unique(words.begin(), words.end()), words.end()) << "one word each";
    EXPECT_NE(out[3], nullptr);
    auto* work = static_cast<AfpWork*>(out[4]);
    ASSERT_NE(work, nullptr);
    EXPECT_EQ(work->deviceContext, out[3]);
    // 6120 and 7920 are 8.5 and 11 times the 720 in slot 0, so the three values belong together.
    EXPECT_EQ(value(6), 6120);
    EXPECT_EQ(value(7), 7920);
    // Slots 8 and 43 share one word, as do 9 and 44, so a change made through one is seen through
    // the other.
    EXPECT_EQ(out[8], out[43]);
    EXPECT_EQ(value(8), 8);
    EXPECT_EQ(out[9], out[44]);
    EXPECT_EQ(value(9), 11);
    EXPECT_EQ(value(11), 20);
    EXPECT_STREQ(static_cast<const char*>(out[16]), kAfpRegistryKey);
    EXPECT_EQ(out[17], nullptr);
    // The slot holds the address of the work record's pointer to its buffer.
    ASSERT_EQ(out[40], &work->buffer);
    // One step more than for the other slots: the slot leads to the pointer, and the pointer to
    // the bytes.
    const uint8_t* buffer = *static_cast<uint8_t* const*>(out[40]);
    ASSERT_EQ(work->storage.size(), 1536u);
    EXPECT_EQ(buffer, work->storage.data());
    EXPECT_EQ(std::count(buffer, buffer + 1536, 0), 1536);
    EXPECT_EQ(value(41), 18);
    EXPECT_EQ(value(42), 12);
    // Lists the slots that are filled; the loop wants null in the others. A slot that is newly
    // filled has to be added here.
    const std::vector<int> set = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 16, 18, 19, 20, 21, 22, 23,
                                  40, 41, 42, 43, 44};
    for (int slot = 0; slot < KVX_APP_SLOTS; ++slot) {
      if (std::find(set.begin(), set.end(), slot) == set.end()) {
        EXPECT_EQ(out[slot], nullptr) << slot;
      }
    }
    EXPECT_EQ(*static_cast<const int32_t*>(docSt[0]), 11);
    EXPECT_EQ(*static_cast<const int32_t*>(docSt[1]), 8);
    // The second record points to the same word as slot 14 of the first and not to a copy.
    EXPECT_EQ(docSt[2], out[14]);
    EXPECT_EQ(std::string(static_cast<const char*>(docSt[3])), test::binDir().string() + "/");
    EXPECT_EQ(std::string(static_cast<const char*>(docSt[4])), test::binDir().string() + "/font/");
    EXPECT_EQ(docSt[5], nullptr);
    EXPECT_EQ(cb.indexFound(cb.data, 0), 1);
    for (KvxDocStCallback c : {cb.pageFound, cb.callback3, cb.callback4, cb.callback5}) EXPECT_EQ(c(cb.data, 0), 1);
    // callback6 alone answers 0, and callback7 is left null, so it must not be called like the
    // others.
    EXPECT_EQ(cb.callback6(cb.data, 0), 0);
    EXPECT_EQ(cb.callback7, nullptr);
  };
  int hit = 0;
  EXPECT_EQ(search('A', "Hello page 1", afp, &hit), 0);
  EXPECT_TRUE(seen);
  EXPECT_EQ(hit, 1);
}

// Separates two kinds of failure. Where the installation lacks something the result is 1; where
// the document is missing or unreadable the result is 0 with a hit of 0, the same as for a text
// that is absent.
TEST_F(DocSearchTest, AfpBrokenInstallationIsNotSearchedButABadDocumentIs) {
  const std::string afp = file("doc.afp", afpDocument());
  int hit = 5;
  // No ASCII output driver: the document was not searched.
  asciiDriverFactory() = [](KvxMapper*) -> KvxODrv* { return nullptr; };
  EXPECT_EQ(search('A', "Hello", afp, &hit), 1);
  EXPECT_EQ(hit, 0);
  // With no factory set, the usual driver is used again, so the next results depend on the
  // documents alone.
  asciiDriverFactory() = nullptr;
  // The port cannot open the file, the filter cannot read it: searched, not found.
  hit = 5;
  EXPECT_EQ(search('A', "Hello", (dir_ / "missing.afp").string(), &hit), 0);
  EXPECT_EQ(hit, 0);
  const std::string junk = file("junk.afp", std::string(300, '\x42'));
  EXPECT_EQ(search('A', "Hello", junk, &hit), 0);
  EXPECT_EQ(hit, 0);
  // No resource library anywhere: not searched.
  TempDir install;
  fs::create_directories(install / "locale");
  test::ScopedEnv env("OSTRELL_INSTALL_DIR", install.str() + "/");
  // Earlier searches have already found the resource library. Without the reset, this one might
  // not look for it in the new folder.
  resetInstanceState();
  EXPECT_EQ(search('A', "Hello", afp, &hit), 1);
  EXPECT_EQ(hit, 0);
}

TEST_F(DocSearchTest, AfpWithoutPortLibraryIsNotSearched) {
  // A port library already in the process answers to its bare name.
  if (void* loaded = dlopen("kvxport2.so", RTLD_NOW | RTLD_NOLOAD)) {
    // The probe itself took a reference when it found the library; it is given back before the
    // test is skipped.
    dlclose(loaded);
    GTEST_SKIP() << "the port library is loaded in this process already";
  }
  const std::string afp = file("doc.afp", afpDocument());
  TempDir install;
  fs::create_directories(install / "locale");
  // Only the resource library is linked into the folder, so the port library is the one thing that
  // can be missing.
  fs::create_symlink(test::binDir() / "kvxres2.so", install / "kvxres2.so");
  test::ScopedEnv env("OSTRELL_INSTALL_DIR", install.str() + "/");
  int hit = 5;
  EXPECT_EQ(search('A', "Hello", afp, &hit), 1);
  EXPECT_EQ(hit, 0);
  // The link is added with no reset in between, so a failed load must not be remembered: the next
  // search has to try again.
  fs::create_symlink(test::binDir() / "kvxport2.so", install / "kvxport2.so");
  EXPECT_EQ(search('A', "Hello", afp, &hit), 0) << "the next call finds it in the program folder";
  EXPECT_EQ(hit, 1);
}

TEST_F(DocSearchTest, ResourceLibraryFromTheProgramFolderElseByLanguage) {
  const std::string afp = file("doc.afp", afpDocument());
  const fs::path library = test::binDir() / "kvxres2.so";
  TempDir install;
  // A library is put into each place the lookup may choose, so the path that was loaded tells
  // which rule applied.
  for (const char* language : {"deu", "enu"}) {
    fs::create_directories(install / "locale" / language);
    fs::create_symlink(library, install / "locale" / language / "kvxres2.so");
  }
  fs::create_symlink(library, install / "locale" / "kvxres2.so");
  fs::create_symlink(test::binDir() / "kvxport2.so", install / "kvxport2.so");
  test::ScopedEnv env("OSTRELL_INSTALL_DIR", install.str() + "/");
  const std::string locale = install.str() + "/locale/";
  // A value of three characters names the language folder. One of four, or none at all, leads to
  // enu, and without the registry key the library directly under locale is taken.
  struct Case {
    const char* name;
    std::optional<std::string> value;  // nullopt: no such value
    bool key;
    std::string expected;
  } cases[] = {
      {"three characters", "deu", true, locale + "deu/kvxres2.so"},
      {"four characters", "deut", true, locale + "enu/kvxres2.so"},
      {"no value", std::nullopt, true, locale + "enu/kvxres2.so"},
      {"no key", std::nullopt, false, locale + "kvxres2.so"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Registry user(Hive::User);
    // Removes what the case before wrote; otherwise its language would still be there for the
    // cases without a value or key.
    user.deleteKey("Control Panel");
    // Writes an unrelated value, which makes the key exist while sLanguage is still absent: the
    // "no value" case needs just that.
    if (c.key) user.writeString("Control Panel\\International", "sShortDate", "d");
    if (c.value) user.writeString("Control Panel\\International", "sLanguage", *c.value);
    // Forces a fresh lookup in each case; a library kept from the case before would not be loaded
    // again, and loaded would stay empty.
    resetInstanceState();
    std::string loaded;
    afpObserver().resourceLoaded = [&](const std::string& path) { loaded = path; };
    int hit = 0;
    EXPECT_EQ(search('A', "Hello", afp, &hit), 0);
    EXPECT_EQ(loaded, c.expected);
    EXPECT_EQ(hit, 1);
  }
  // The program folder comes first.
  fs::create_symlink(library, install / "kvxres2.so");
  resetInstanceState();
  std::string loaded;
  // Replaces the observer from the loop, whose captured string no longer exists.
  afpObserver().resourceLoaded = [&](const std::string& path) { loaded = path; };
  int hit = 0;
  EXPECT_EQ(search('A', "Hello", afp, &hit), 0);
  EXPECT_EQ(loaded, install.str() + "/kvxres2.so");
}

// The exit releases the mapper and its log apart: deleting the mapper leaves
// the log to be ended and destroyed.
TEST(KvxMapperAndLog, DeletedApartInTheExitsOrder) {
  TempDir dir;
  KvxLog* log = SLogCreate((dir / "trace.log").c_str());
  ASSERT_NE(log, nullptr);
  // The log is begun before the mapper gets it and ended after the mapper is deleted, so it is
  // open for the mapper's whole life.
  ASSERT_EQ(SLogBegin(log), 1);
  KvxMapper* mapper = SMapperNew();
  EXPECT_EQ(SMapperSetLogger(mapper, log), 1);
  EXPECT_EQ(SMapperSetWindowHandle(mapper, nullptr), 1);
  EXPECT_EQ(SMapperSetApplID(mapper, kAfpApplicationId), 1);
  EXPECT_EQ(SMapperdelete(mapper), 1);
  // Still succeeds after the mapper is gone, so the mapper does not own the log, and whoever
  // created it must end and destroy it.
  EXPECT_EQ(SLogEnd(log), 1);
  SLogDestroy(log);
  SLogDestroy(nullptr);
  // On null, deleting a mapper and ending a log report 0, while destroying a log just returns.
  EXPECT_EQ(SMapperdelete(nullptr), 0);
  EXPECT_EQ(SLogEnd(nullptr), 0);
}

}  // namespace
}  // namespace ostrell::docsearch
