// The segment index files byte for byte, their description in the segment
// file, the row bitmaps' sizes, and what a damaged or incomplete segment
// gives.
#include <fstream>

#include "tav/cs/local/qvrsegment.h"
#include "tests/tav/cs/local/segment_fixture.h"

namespace ostrell::test {
namespace {

using local::QvrBitmap_Alloc;
using local::QvrBitmap_Size;
using local::QvrRowBitmap;

// Loads rows through the fixture and compares what reaches the disk, as raw record bytes and as
// the text lines describing each field, with values worked out by hand. Other tests alter the
// description, the row count or the data file and check which code opening, loading or searching
// returns. The bitmap and cell tests call their functions directly, without files. Record n of the
// mixed fields starts at (n + 1) x 74, which is where this reader is pointed; it returns an empty
// string on a short read, so missing bytes fail a comparison.
std::string fileBytes(const std::string& path, uint64_t offset, size_t n) {
  std::ifstream in(path, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(offset));
  std::string out(n, '\0');
  in.read(out.data(), static_cast<std::streamsize>(n));
  return in.gcount() == static_cast<std::streamsize>(n) ? out : std::string();
}

// One field of each type letter, with cells of 10, 4, 8, 8 and 2 bytes: 32 in all. The mask on
// "day" marks it as the segment-date field.
std::vector<FieldDef> mixedFields() {
  return {{"name", 'S', 10}, {"amount", 'I'}, {"big", 'B'}, {"price", 'D'}, {"day", 'N', 0, 0x04}};
}

// Values are placed by position as text, integer and double, so price needs an empty text and a 0
// before it.
RowValues row(std::string name, int64_t amount, int64_t big, double price, int64_t day) {
  return {{std::move(name)}, {"", amount}, {"", big}, {"", 0, price}, {"", day}};
}

TEST(RowBitmap, SizesAndPagesFollowTheRowCount) {
  // A page covers 262144 rows in 32768 bytes, and sizes grow in words of 4 bytes: 33 rows need two
  // words, so 8 bytes. The limit is 512 pages, 512 x 262144 = 134217728 rows; one row more gives
  // 9.
  struct Case {
    int64_t rows;
    int rc;
    int32_t pages;
    int64_t bytes;
  } cases[] = {
      {1, 0, 1, 4},          {32, 0, 1, 4},          {33, 0, 1, 8},
      {262144, 0, 1, 32768},  // one full page
      {262145, 0, 2, 32772},  // a second page of 4 bytes
      {134217728, 0, 512, 16777216},
      {134217729, 9, 0, 0},
  };
  for (const Case& c : cases) {
    int32_t pages = 0;
    int64_t bytes = 0;
    ASSERT_EQ(QvrBitmap_Size(c.rows, &pages, &bytes), c.rc) << c.rows;
    if (c.rc != 0) continue;
    EXPECT_EQ(pages, c.pages) << c.rows;
    EXPECT_EQ(bytes, c.bytes) << c.rows;
  }
  QvrRowBitmap b;
  // The second page gets the rest of the total, 32772 - 32768 = 4 bytes.
  ASSERT_EQ(QvrBitmap_Alloc(b, 2, 32772), 0);
  EXPECT_EQ(b.pages[0].size() * 4, 32768u);
  EXPECT_EQ(b.pages[1].size() * 4, 4u);  // the last page holds only what is needed
  EXPECT_EQ(QvrBitmap_Alloc(b, 513, 513 * 32768LL), 9);

  // Bits land by page, byte and bit; the walk skips clear words and stops at the row count.
  ASSERT_EQ(QvrBitmap_Alloc(b, 2, 32772), 0);
  // Row 262143 is the last bit of the first page and row 262144 the first bit of the second, so
  // the walk has to cross the page border.
  for (int64_t r : {int64_t{3}, int64_t{262143}, int64_t{262144}}) local::QvrBitmap_Put(b, r, true);
  // Row 3 is bit 3 of byte 0, counted from the low end: 1 << 3 = 0x08. Row 262143 is bit 7 of byte
  // 32767, hence 0x80.
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(b.pages[0].data())[0], 0x08);
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(b.pages[0].data())[32767], 0x80);
  int64_t cursor = 0;
  std::vector<int64_t> seen;
  for (int64_t r = local::QvrBitmap_Next(b, 262145, &cursor); r >= 0; r = local::QvrBitmap_Next(b, 262145, &cursor)) {
    seen.push_back(r);
  }
  EXPECT_EQ(seen, (std::vector<int64_t>{3, 262143, 262144}));
  // The cursor carries the position between calls and is back at 0 after the end, ready for
  // another walk.
  EXPECT_EQ(cursor, 0);
  cursor = 0;
  EXPECT_EQ(local::QvrBitmap_Next(b, 262144, &cursor), 3);
  EXPECT_EQ(local::QvrBitmap_Next(b, 262144, &cursor), 262143);
  EXPECT_EQ(local::QvrBitmap_Next(b, 262144, &cursor), -1);  // 262144 lies past the count
}

TEST(SegmentFiles, TheFirstLoadWritesTheFilesAndTheirDescriptionByteForByte) {
  SegmentFixture fx(mixedFields());
  ASSERT_EQ(fx.load({row("abc", -7, (int64_t{1} << 40) + 5, 2.5, 300), row("zed", 12, -3, -1.0, 301)}), 0);
  EXPECT_TRUE(std::filesystem::exists(fx.env_.indexDir + "AAA/00000001.dat"));
  EXPECT_TRUE(std::filesystem::exists(fx.env_.indexDir + "AAA/00000001.ind"));

  // 42 + 10 + 4 + 8 + 8 + 2
  EXPECT_EQ(fx.read("DATA_OFFSET"), "74");
  EXPECT_EQ(fx.read("BLOCK_MULTIPLIER"), "1");
  // Each line holds the character code of the type letter (83 is 'S'), the cell width, then the
  // lowest and the highest value, with text padded to its width.
  EXPECT_EQ(fx.read("0"), "83,10,'abc       ','zed       '");
  EXPECT_EQ(fx.read("1"), "73,4,-7,12");
  // The lowest value comes from the second row, so the range is ordered by value and not by
  // arrival; 1099511627781 is 2^40 + 5.
  EXPECT_EQ(fx.read("2"), "66,8,-3,1099511627781");
  EXPECT_EQ(fx.read("3"), "68,8,'-1.000000','2.500000'");
  EXPECT_EQ(fx.read("4"), "78,2,300,301");

  // Row 0 at (0 + 1) x 74: the locator row, then the cells, big-endian.
  const std::string rec = fileBytes(fx.dataFile(), 74, 74);
  ASSERT_EQ(rec.size(), 74u);
  // Takes an explicit count because the pieces contain zero bytes, where a plain string conversion
  // would stop.
  auto b = [](const char* bytes, size_t n) { return std::string(bytes, n); };
  // Everything before "abc" adds up to 4 + 11 + 4 + 4 + 8 + 2 + 4 + 4 + 1 = 42 bytes. Among the
  // cells, -7 becomes FF FF FF F9 and 300 becomes 01 2C.
  const std::string expected = b("\0\0\0\0", 4) + b("OBJ000000\0\0", 11) + b("\0\0\0\0", 4) +
                               b("\0\0\0\x64", 4) + b("\0\0\0\0\0\0\0\0", 8) + "NN" + b("\0\0\0\0", 4) +
                               b("\0\x01\0\0", 4) + b("\0", 1) + "abc       " + b("\xFF\xFF\xFF\xF9", 4) +
                               b("\0\0\x01\0\0\0\0\x05", 8) + b("\x40\x04\0\0\0\0\0\0", 8) + b("\x01\x2C", 2);
  EXPECT_EQ(rec, expected);
  // Row 1 follows at 2 x 74.
  EXPECT_EQ(fileBytes(fx.dataFile(), 148 + 42, 10), "zed       ");
}

TEST(SegmentFiles, ASecondLoadAppendsBehindTheFirstRows) {
  SegmentFixture fx(mixedFields());
  ASSERT_EQ(fx.load({row("a", 1, 1, 1, 1)}), 0);
  // Keeps the bytes of row 0, to show that the second load leaves earlier records alone.
  const std::string first = fileBytes(fx.dataFile(), 74, 74);
  ASSERT_EQ(fx.load({row("b", 2, 2, 2, 2), row("c", 3, 3, 3, 3)}, /*asBlocks=*/true), 0);
  EXPECT_EQ(fx.read("DATA_OFFSET"), "74");
  EXPECT_EQ(fx.read("BLOCK_MULTIPLIER"), "1");
  EXPECT_EQ(fx.read("TOTAL_ROWS"), "3");
  EXPECT_EQ(fileBytes(fx.dataFile(), 74, 74), first);
  // Row 2 starts at 3 x 74 = 222; another 42 bytes lead past the locator part to the name cell.
  EXPECT_EQ(fileBytes(fx.dataFile(), 3 * 74 + 42, 10), "c         ");
  // The stored range widens with the load: 'a' stays the lowest value and 'c' becomes the highest.
  EXPECT_EQ(fx.read("0"), "83,10,'a         ','c         '");
  ASSERT_EQ(fx.open(), 0);
  EXPECT_EQ(fx.search(""), (std::vector<int64_t>{0, 1, 2}));
}

TEST(SegmentFiles, ARowThatDoesNotConvertLeavesTheFilesAsTheyWere) {
  SegmentFixture fx(mixedFields());
  ASSERT_EQ(fx.load({row("a", 1, 1, 1, 1)}), 0);
  const auto size = std::filesystem::file_size(fx.dataFile());
  // A row without its values cannot be converted; the good row before it must not be added either.
  std::vector<QvrValue> values(5);
  std::string text = "x";
  values[0].s = text.data();
  QvrDocLocator loc{};
  QvrDocChain second{};
  QvrDocChain chain{};
  chain.doc.values = values.data();
  chain.doc.locator = &loc;
  chain.next = &second;
  second.doc.locator = &loc;  // no values
  // Starts at 7 so that the 0 expected below proves the loader sets the count even when it fails.
  uint32_t added = 7;
  EXPECT_EQ(local::QvrSeg_AddRows(fx.env_, &fx.group_, &fx.segment_, &chain, nullptr, 0, 2, &added), QVR_RC_ENCODING);
  EXPECT_EQ(added, 0u);
  EXPECT_EQ(std::filesystem::file_size(fx.dataFile()), size);
  // A TYPE letter the files cannot hold: 6.
  fx.fields_[1].type = 'T';
  // The group points into fields_, so the loader sees the new letter, while the fixture still
  // fills the values by its own definitions.
  EXPECT_EQ(fx.load({row("a", 1, 1, 1, 1)}), QVR_RC_FAILURE);
}

TEST(SegmentFiles, RowsLeftByAFailedLoadNeverShowAndStopFurtherLoads) {
  SegmentFixture fx(mixedFields());
  ASSERT_EQ(fx.load({row("a", 1, 1, 1, 1), row("b", 2, 2, 2, 2)}), 0);
  // As if the second load had stopped after writing: TOTAL_ROWS was never raised.
  fx.write("TOTAL_ROWS", "1");
  ASSERT_EQ(fx.open(), 0);
  // Two records are in the file, but TOTAL_ROWS decides how many of them count as rows.
  EXPECT_EQ(fx.search(""), (std::vector<int64_t>{0}));
  EXPECT_EQ(fx.search("name = 'b'"), (std::vector<int64_t>{}));
  // Drops the open segment before the next load works on the same files.
  fx.segment.reset();
  // The file holds more records than TOTAL_ROWS states, so the load is refused instead of
  // appending behind rows that do not count.
  EXPECT_EQ(fx.load({row("c", 3, 3, 3, 3)}), QVR_RC_FAILURE);
}

TEST(SegmentFiles, OpeningNeedsACompleteDescriptionAndBothFiles) {
  SegmentFixture fx(mixedFields());
  ASSERT_EQ(fx.load({row("a", 1, 1, 1, 1)}), 0);
  ASSERT_EQ(fx.open(), 0);
  EXPECT_EQ(fx.segment->dateField, 4);
  EXPECT_EQ(fx.segment->fields[0].lowest, "a         ");
  struct Case {
    const char* key;
    const char* value;  // nullptr removes the key
    int rc;
  } cases[] = {
      {"VERSION", "3", 7},        {"VERSION", nullptr, 7},  {"INDEX_FILE", nullptr, 1}, {"INDEX_FILE", "2", 1},
      {"TOTAL_ROWS", nullptr, 1}, {"DATA_OFFSET", "75", 1}, {"BLOCK_MULTIPLIER", nullptr, 1},
      {"3", nullptr, 1},          {"1", "78,2,1,1", 1},
  };
  // Each case changes one key, opens and puts the old value back, so a result comes from that one
  // change. DATA_OFFSET 75 contradicts the 74 that the field widths give, and 78 is the code of
  // 'N' where the field is 'I'.
  for (const Case& c : cases) {
    const std::string before = fx.read(c.key);
    QvrProf_WriteString("SEG1", c.key, c.value, fx.segFile().c_str());
    EXPECT_EQ(fx.open(), c.rc) << c.key << "=" << (c.value ? c.value : "(none)");
    EXPECT_EQ(fx.segment, nullptr);
    fx.write(c.key, before);
  }
  // Proves that the description is whole again, so the next failure can be put down to the missing
  // data file.
  ASSERT_EQ(fx.open(), 0);
  std::filesystem::remove(fx.dataFile());
  EXPECT_EQ(fx.open(), 1);

  std::vector<FieldDef> many;
  for (int i = 0; i < 33; ++i) many.push_back({"f" + std::to_string(i), 'I'});
  SegmentFixture wide(many, "BBB");
  wide.write("INDEX_FILE", "1");
  // The keys merely have to be present here. An offset of 4 does not fit 33 integer fields, which
  // need 42 + 33 x 4 = 174, yet the result is 8: the field count is refused first.
  for (const char* k : {"VERSION", "TOTAL_ROWS", "DATA_OFFSET", "BLOCK_MULTIPLIER"}) wide.write(k, "4");
  EXPECT_EQ(wide.open(), 8);
}

TEST(SegmentFiles, ARowThatCannotBeReadFailsTheSearch) {
  SegmentFixture fx(mixedFields());
  ASSERT_EQ(fx.load({row("a", 1, 1, 1, 1), row("b", 2, 2, 2, 2), row("c", 3, 3, 3, 3)}), 0);
  ASSERT_EQ(fx.open(), 0);
  std::filesystem::resize_file(fx.dataFile(), 3 * 74);  // the last record cut off
  // One unreadable record fails the whole search; rows 0 and 1 are not returned as a partial
  // result.
  EXPECT_EQ(fx.search(""), (std::vector<int64_t>{-1}));
  // The amounts 2 and 3 pass the first condition, so the cut record of row 2 is among those
  // needed.
  EXPECT_EQ(fx.search("amount > 1 AND name LIKE 'c%'"), (std::vector<int64_t>{-1}));
  EXPECT_EQ(fx.search("amount = 1"), (std::vector<int64_t>{0}));  // the rows it needs are there
}

TEST(SegmentCells, TextCellsArePaddedAndEndInAZeroByte) {
  uint8_t cell[11];
  // Filled with 'x' so that the blanks and the closing zero byte must have been written by the
  // conversion.
  std::memset(cell, 'x', sizeof cell);
  char abc[] = "abc";
  QvrValue v{};
  v.s = abc;
  ASSERT_EQ(QvrLocal_ConvertFieldCell(&v, cell, QVR_CONVERT_TO_ROW, 'S', 10), 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(cell), 11), std::string("abc       \0", 11));
  uint8_t five[6];
  char ab[] = "AB", long7[] = "ABCDEFG";
  // With a width of 5, "AB" is padded and "ABCDEFG" is cut to "ABCDE"; the zero byte follows as
  // the sixth byte in both.
  for (auto [text, expected] : {std::pair{ab, std::string("AB   \0", 6)}, std::pair{long7, std::string("ABCDE\0", 6)}}) {
    v.s = text;
    QvrLocal_ConvertFieldCell(&v, five, QVR_CONVERT_TO_ROW, 'S', 5);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(five), 6), expected);
  }
  // All 64 bits of a 'B' value go into its cell and come back.
  uint8_t b[8];
  // The value needs more than 32 bits, so a conversion through a narrower integer would change it.
  v.b = -(int64_t{1} << 45) - 3;
  QvrLocal_ConvertFieldCell(&v, b, QVR_CONVERT_TO_ROW, 'B', 8);
  QvrValue back{};
  QvrLocal_ConvertFieldCell(&back, b, QVR_CONVERT_FROM_ROW, 'B', 8);
  EXPECT_EQ(back.b, v.b);
  // An unknown direction returns 0, while QVR_CONVERT_NONE counts as success.
  EXPECT_EQ(QvrLocal_ConvertFieldCell(&v, b, 3, 'B', 8), 0);
  EXPECT_EQ(QvrLocal_ConvertFieldCell(&v, b, QVR_CONVERT_NONE, 'B', 8), 1);

  QvrDocLocator loc{};
  // Eleven characters fill the name cell, leaving no room for a zero byte; the offset follows
  // directly at byte 11.
  std::strcpy(loc.objName, "12345678901");
  loc.off = 0x01020304;
  loc.rid = -2;
  loc.secNid = 0x0506;
  loc.annot = 'Y';
  uint8_t r[QVR_LOCATOR_ROW_SIZE];
  ASSERT_EQ(QvrLocal_ConvertDocRow(&loc, r, QVR_CONVERT_TO_ROW), 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(r), 15), std::string("12345678901\x01\x02\x03\x04", 15));
  // 27 is 11 + 4 + 4 + 8: name, offset, length and the eight bytes after them.
  EXPECT_EQ(r[27], 'Y');
  EXPECT_EQ(std::string(reinterpret_cast<char*>(r) + 29, 8), std::string("\xFF\xFF\xFF\xFE\0\0\x05\x06", 8));
  QvrDocLocator out{};
  // The row carries no text, so a pointer from earlier use must not remain after the conversion.
  out.objText = strdup("stale");
  ASSERT_EQ(QvrLocal_ConvertDocRow(&out, r, QVR_CONVERT_FROM_ROW), 1);
  EXPECT_STREQ(out.objName, "12345678901");
  EXPECT_EQ(out.rid, -2);
  EXPECT_EQ(out.objText, nullptr);
}

}  // namespace
}  // namespace ostrell::test
