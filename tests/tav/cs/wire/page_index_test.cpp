// The page index of a large document: pieces of any size parse to the same
// record, malformed prefixes are refused without a half-built record, and a
// built index parses back to what it was made from.
#include "tav/cs/wire/page_index.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using Bytes = std::vector<uint8_t>;

// Lays a prefix out by hand.
struct Stream {
  // The bytes so far. Each writer appends and returns the stream, so a prefix reads as one chain
  // in field order.
  Bytes b;
  Stream& u32(uint32_t v) {
    // High byte first: 500 is 0x1F4 and goes out as 00 00 01 F4.
    for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<uint8_t>(v >> s));
    return *this;
  }
  Stream& u8(uint8_t v) {
    b.push_back(v);
    return *this;
  }
  // One length byte, then the characters without a terminator. An empty text is therefore the
  // single byte 0, the same as u8(0), and a text must not exceed 255 bytes.
  Stream& text(const std::string& t) {
    u8(static_cast<uint8_t>(t.size()));
    b.insert(b.end(), t.begin(), t.end());
    return *this;
  }
};

// Flags 0x2|0x4|0x8, seven pages in parts of two (four parts), two groups,
// three page entries, one of which has neither items nor text.
Bytes sample() {
  Stream s;
  // The CCSID 500 is there only because its flag is set. Seven pages by two give four parts, but
  // only three part entries follow: the last part has none.
  s.u32(QVR_PX_OFFSET_FIRST_ONLY | QVR_PX_PAGE_TEXT | QVR_PX_HAS_CCSID).u32(500).u32(7).u32(2);
  s.u32(100).u32(40).text("AB");  // part 1: offset read
  s.u32(60).u8(0);                // part 2: offset runs on (140), suffix repeats
  s.u32(30).text("AC");           // part 3: a new suffix starts a new object (offset 0)
  s.u8(2).text("Branch").text("Account");
  // An entry is start page, page text (only with QVR_PX_PAGE_TEXT), item count, then group index,
  // value and text for each item.
  s.u32(1).text("first").u8(2).u8(0).u32(7).text("North").u8(1).u32(9).text("");
  s.u32(3).text("").u8(0);
  s.u32(5).u8(0).u8(1).u8(1).u32(0xFFFFFFFFu).text("Z");
  // A start page of 0 ends the entries, and with them the prefix.
  s.u32(0);
  return s.b;
}

// The record's contents as one comparable text.
std::string describe(const QvrPageIndex* x) {
  std::string d = std::to_string(x->flags) + "/" + std::to_string(x->ccsid) + "/" + std::to_string(x->totalPages) +
                  "/" + std::to_string(x->pagesPerPart) + "/" + std::to_string(x->partCount) + "|";
  // There is one entry fewer than parts. The count is unsigned, so without the first condition a
  // document of 0 parts would wrap to a huge limit.
  for (uint32_t k = 0; x->partCount > 1 && k < x->partCount - 1; ++k) {
    const QvrPagePart* p = QvrReq_PageIndexPart(x, k);
    if (p == nullptr) return d + "missing part";
    d += std::to_string(p->offset) + "," + std::to_string(p->length) + "," + p->suffix + ";";
  }
  d += "|";
  for (uint8_t g = 0; g < x->groupCount; ++g) d += std::string(x->groupNames[g]) + ";";
  d += "|";
  for (uint32_t i = 0; i < x->entryCount; ++i) {
    const QvrPageEntry* e = QvrReq_PageIndexEntry(x, i);
    // A null text shows as "-" and an empty but allocated one as "[]", so the expected strings
    // also pin that a text of length 0 is stored as null.
    d += std::to_string(e->startPage) + "[" + (e->text ? e->text : "-") + "]";
    for (uint8_t k = 0; k < e->itemCount; ++k) {
      d += "(" + std::to_string(e->items[k].group) + "," + std::to_string(e->items[k].value) + "," +
           (e->items[k].text ? e->items[k].text : "-") + ")";
    }
    d += ";";
  }
  return d;
}

// Frees the record at the end of the scope, on a failed ASSERT too. The pointer is still null
// there after a refused parse.
struct IndexPtr {
  QvrPageIndex* x = nullptr;
  ~IndexPtr() { QvrReq_FreePageIndex(x, 1); }
};

// Feeds b in pieces ending at each cut and at the end of b, and stops at the first code that is
// not OK. The cuts must ascend and lie within b: {17, 9000} gives bytes 0 to 16, 17 to 8999 and
// the rest.
QvrReqRc parseInPieces(const Bytes& b, const std::vector<size_t>& cuts, IndexPtr& out) {
  size_t at = 0;
  bool first = true;
  std::vector<size_t> ends = cuts;
  ends.push_back(b.size());
  for (size_t end : ends) {
    // Each piece in a buffer of its own, so a read past it shows under ASan.
    Bytes piece(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(end));
    // An empty piece goes in as null with length 0. Only the first call passes 1, which starts a
    // record; the later ones continue the one in out.x.
    const QvrReqRc rc = QvrReq_ParsePageIndex(nullptr, piece.empty() ? nullptr : piece.data(),
                                              static_cast<uint32_t>(piece.size()), first ? 1 : 0, &out.x);
    if (rc != QVR_RC_OK) return rc;
    first = false;
    at = end;
  }
  return QVR_RC_OK;
}

TEST(PageIndexTest, ParsesTheSampleField) {
  IndexPtr ix;
  ASSERT_EQ(parseInPieces(sample(), {}, ix), QVR_RC_OK);
  ASSERT_NE(ix.x, nullptr);
  // A null parse state is the sign that the terminator was read.
  EXPECT_EQ(ix.x->parse, nullptr);
  // Part 2 starts at 100 + 40 = 140 because its offset was not in the stream; part 3 brings the
  // new suffix "AC" and starts at 0 again.
  EXPECT_EQ(describe(ix.x),
            "14/500/7/2/4|100,40,AB;140,60,AB;0,30,AC;|Branch;Account;|"
            "1[first](0,7,North)(1,9,-);3[-];5[-](1,4294967295,Z);");
  // A single block is cut down to what it holds, here three part entries and three page entries.
  EXPECT_EQ(ix.x->partsPerBlock, 3);
  EXPECT_EQ(ix.x->entriesPerBlock, 3);
}

TEST(PageIndexTest, SameRecordWhateverThePieces) {
  const Bytes b = sample();
  IndexPtr whole;
  ASSERT_EQ(parseInPieces(b, {}, whole), QVR_RC_OK);
  const std::string expected = describe(whole.x);
  // Both ends are included, so the empty piece comes once first and once last.
  for (size_t cut = 0; cut <= b.size(); ++cut) {
    IndexPtr ix;
    ASSERT_EQ(parseInPieces(b, {cut}, ix), QVR_RC_OK) << cut;
    EXPECT_EQ(describe(ix.x), expected) << "cut at " << cut;
    EXPECT_EQ(ix.x->parse, nullptr);
  }
  std::vector<size_t> everyByte;
  // Cuts from 1 to size - 1 leave exactly one byte in each piece, so every number and text is
  // split wherever it can be.
  for (size_t i = 1; i < b.size(); ++i) everyByte.push_back(i);
  IndexPtr bytewise;
  ASSERT_EQ(parseInPieces(b, everyByte, bytewise), QVR_RC_OK);
  EXPECT_EQ(describe(bytewise.x), expected);
}

TEST(PageIndexTest, OnePartNoCcsidAndTrailingBytes) {
  Stream s;
  // No CCSID flag, so no such field, and the record reports 850. Three pages at five per part make
  // one part, hence no part entries; the group count follows directly.
  s.u32(QVR_PX_OFFSET_EVERY_PART).u32(3).u32(5).u8(0).u32(2).u8(1).u8(0).u32(4).text("v").u32(0);
  s.u32(0xDEADBEEF).u8(0xFF);  // after the terminator: the document's own data
  IndexPtr ix;
  ASSERT_EQ(parseInPieces(s.b, {}, ix), QVR_RC_OK);
  EXPECT_EQ(describe(ix.x), "1/850/3/5/1|||2[-](0,4,v);");
  EXPECT_EQ(ix.x->partBlocks, nullptr);
  // A finished index ignores further pieces.
  const uint8_t more[2] = {1, 2};
  // The call succeeds and leaves the record as it was, so a caller may go on passing document
  // data.
  EXPECT_EQ(QvrReq_ParsePageIndex(nullptr, more, 2, 0, &ix.x), QVR_RC_OK);
  EXPECT_EQ(describe(ix.x), "1/850/3/5/1|||2[-](0,4,v);");
}

TEST(PageIndexTest, EveryOffsetReadWithoutFlag2AndEmptyDocument) {
  Stream s;
  // Six pages by two are three parts, so two entries, each with an offset. The second offset is 0
  // as read, where running on would give 10; its suffix length 0 repeats "XY".
  s.u32(QVR_PX_OFFSET_EVERY_PART).u32(6).u32(2).u32(0).u32(10).text("XY").u32(0).u32(5).u8(0).u8(0).u32(0);
  IndexPtr ix;
  ASSERT_EQ(parseInPieces(s.b, {}, ix), QVR_RC_OK);
  EXPECT_EQ(describe(ix.x), "1/850/6/2/3|0,10,XY;0,5,XY;||");
  EXPECT_EQ(ix.x->entriesPerBlock, QVR_PX_ENTRY_BLOCK);  // no entries: nothing to shrink

  Stream empty;
  // Zero pages make zero parts, yet the part block size stays at 1.
  empty.u32(0).u32(0).u32(1).u8(0).u32(0);
  IndexPtr none;
  ASSERT_EQ(parseInPieces(empty.b, {}, none), QVR_RC_OK);
  EXPECT_EQ(none.x->partCount, 0u);
  EXPECT_EQ(none.x->partsPerBlock, 1);
}

// Pages per part equal the page count, so there is one part and no part entry. Page i carries one
// item with the value i * 10.
Bytes manyEntries(uint32_t n) {
  Stream s;
  s.u32(0).u32(n).u32(n).u8(1).text("G");
  for (uint32_t i = 1; i <= n; ++i) s.u32(i).u8(1).u8(0).u32(i * 10).text("t");
  s.u32(0);
  return s.b;
}

// A list that needs a second block keeps the full block size, since index lookups divide by it;
// 999 entries fit in one block, which shrinks to 999. Indexes count from 0, so entry 999 is page
// 1000 with the value 10000.
TEST(PageIndexTest, EntryBlocksAndShrink) {
  IndexPtr big;
  ASSERT_EQ(parseInPieces(manyEntries(1001), {}, big), QVR_RC_OK);
  EXPECT_EQ(big.x->entryCount, 1001u);
  EXPECT_EQ(big.x->entriesPerBlock, QVR_PX_ENTRY_BLOCK);
  EXPECT_EQ(QvrReq_PageIndexEntry(big.x, 1000)->startPage, 1001u);
  EXPECT_EQ(QvrReq_PageIndexEntry(big.x, 999)->items[0].value, 10000u);
  EXPECT_EQ(QvrReq_PageIndexEntry(big.x, 1001), nullptr);

  IndexPtr small;
  ASSERT_EQ(parseInPieces(manyEntries(999), {}, small), QVR_RC_OK);
  EXPECT_EQ(small.x->entriesPerBlock, 999);
  EXPECT_EQ(QvrReq_PageIndexEntry(small.x, 998)->startPage, 999u);
}

TEST(PageIndexTest, ManyPartsSpanBlocks) {
  // 4002 parts: 4001 entries in blocks of 2000, the last holding one.
  Stream s;
  // The header takes 12 bytes and the first offset 4, so the cut at 17 falls inside the first
  // length field.
  s.u32(QVR_PX_OFFSET_FIRST_ONLY).u32(4002).u32(1).u32(0).u32(1).text("AA");
  // 4000 more entries of length 1 that repeat the suffix. Offsets run on by one each, so entry k
  // lies at offset k.
  for (int k = 1; k < 4001; ++k) s.u32(1).u8(0);
  s.u8(0).u32(0);
  IndexPtr ix;
  ASSERT_EQ(parseInPieces(s.b, {17, 9000}, ix), QVR_RC_OK);
  EXPECT_EQ(ix.x->partsPerBlock, QVR_PX_PART_BLOCK);
  EXPECT_EQ(QvrReq_PageIndexPart(ix.x, 4000)->offset, 4000u);
  EXPECT_EQ(QvrReq_PageIndexPart(ix.x, 4001), nullptr);
}

TEST(PageIndexTest, MalformedPrefixesAreRefusedWhole) {
  struct Case {
    const char* what;
    Bytes bytes;
  };
  // Each prefix stops right at the value that must be refused, so its last byte is the one that
  // decides. The suffix length 0xFF counts as negative.
  const Case cases[] = {
      {"pages per part 0", Stream{}.u32(0).u32(4).u32(0).b},
      {"suffix length 4", Stream{}.u32(1).u32(4).u32(2).u32(0).u32(1).u8(4).b},
      {"negative suffix length", Stream{}.u32(1).u32(4).u32(2).u32(0).u32(1).u8(0xFF).b},
      {"group name length 128", Stream{}.u32(0).u32(1).u32(1).u8(1).u8(128).b},
      {"page text length 200", Stream{}.u32(QVR_PX_PAGE_TEXT).u32(1).u32(1).u8(0).u32(1).u8(200).b},
      {"item text length 255", Stream{}.u32(0).u32(1).u32(1).u8(0).u32(1).u8(1).u8(0).u32(1).u8(255).b},
  };
  for (const Case& c : cases) {
    // Whole, and with the bad byte arriving alone after the rest.
    for (size_t cut : {size_t{0}, c.bytes.size() - 1}) {
      IndexPtr ix;
      const QvrReqRc rc = parseInPieces(c.bytes, cut == 0 ? std::vector<size_t>{} : std::vector<size_t>{cut}, ix);
      EXPECT_EQ(rc, QVR_RC_FAILURE) << c.what;
      // The pointer is cleared as well, even when an earlier piece had already been accepted and
      // had started the record.
      EXPECT_EQ(ix.x, nullptr) << c.what;
    }
  }
  // Continuing without a record is refused, not a crash.
  QvrPageIndex* none = nullptr;
  const uint8_t byte = 0;
  EXPECT_EQ(QvrReq_ParsePageIndex(nullptr, &byte, 1, 0, &none), QVR_RC_FAILURE);
}

// Three of the terminator's four bytes are held back: all three entries are in, but the parse
// cannot know that it is finished until the tail arrives.
TEST(PageIndexTest, AnEarlyEndKeepsTheParseState) {
  const Bytes b = sample();
  IndexPtr ix;
  Bytes head(b.begin(), b.end() - 3);
  ASSERT_EQ(QvrReq_ParsePageIndex(nullptr, head.data(), static_cast<uint32_t>(head.size()), 1, &ix.x), QVR_RC_OK);
  ASSERT_NE(ix.x, nullptr);
  EXPECT_NE(ix.x->parse, nullptr);
  EXPECT_EQ(ix.x->entryCount, 3u);
  // Building a half-arrived index still works from what is there.
  Bytes tail(b.end() - 3, b.end());
  ASSERT_EQ(QvrReq_ParsePageIndex(nullptr, tail.data(), 3, 0, &ix.x), QVR_RC_OK);
  EXPECT_EQ(ix.x->parse, nullptr);
}

// Copies each piece, so the result does not depend on the builder's buffer. Returning 0 asks for
// more.
int collect(void* cookie, const void* bytes, uint32_t length) {
  auto* out = static_cast<std::vector<Bytes>*>(cookie);
  const auto* p = static_cast<const uint8_t*>(bytes);
  out->emplace_back(p, p + length);
  return 0;
}

TEST(PageIndexTest, BuildThenParseRoundTrips) {
  // The second source needs several pieces: 3000 entries of 12 bytes are 36000 bytes, above the
  // 32767 allowed in one.
  for (const Bytes& source : {sample(), manyEntries(3000)}) {
    IndexPtr ix;
    ASSERT_EQ(parseInPieces(source, {}, ix), QVR_RC_OK);
    std::vector<Bytes> pieces;
    ASSERT_EQ(QvrReq_BuildPageIndex(nullptr, ix.x, &pieces, &collect), QVR_RC_OK);
    Bytes built;
    for (const Bytes& p : pieces) built.insert(built.end(), p.begin(), p.end());
    for (const Bytes& p : pieces) EXPECT_LE(p.size(), 32767u);

    IndexPtr again;
    ASSERT_EQ(parseInPieces(built, {}, again), QVR_RC_OK);
    std::string want = describe(ix.x);
    // The builder drops the entry without items and without text.
    const std::string dropped = "3[-];";
    // Only the sample contains this text. In the other source page 3 has an item and reads
    // "3[-](0,30,t);", so nothing is erased.
    if (const size_t at = want.find(dropped); at != std::string::npos) want.erase(at, dropped.size());
    EXPECT_EQ(describe(again.x), want);
  }
}

TEST(PageIndexTest, BuildWritesEveryOffsetWithFlag1AndStopsOnSinkRefusal) {
  Stream s;
  // Offsets 8 and 16 with lengths 2 and 4 do not run on (8 + 2 is 10), so the second survives only
  // if it is written out. The comparison is by byte, so the repeated suffix must come back as
  // length 0.
  s.u32(QVR_PX_OFFSET_EVERY_PART | QVR_PX_HAS_CCSID).u32(37).u32(3).u32(1);
  s.u32(8).u32(2).text("Q").u32(16).u32(4).u8(0).u8(0).u32(0);
  IndexPtr ix;
  ASSERT_EQ(parseInPieces(s.b, {}, ix), QVR_RC_OK);
  std::vector<Bytes> pieces;
  ASSERT_EQ(QvrReq_BuildPageIndex(nullptr, ix.x, &pieces, &collect), QVR_RC_OK);
  ASSERT_EQ(pieces.size(), 1u);
  EXPECT_EQ(pieces[0], s.b);

  // A return other than 0 from the sink makes the build fail.
  auto refuse = [](void*, const void*, uint32_t) { return 1; };
  EXPECT_EQ(QvrReq_BuildPageIndex(nullptr, ix.x, nullptr, refuse), QVR_RC_FAILURE);
}

}  // namespace
