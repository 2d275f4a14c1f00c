// Server object records on the wire: golden bytes for the records whose
// shape depends on their own items or the server level, round trips of
// every record, and decoders that stay whole on cut, contradictory or
// corrupted input.
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>

#include <gtest/gtest.h>

#include "tests/tav/cs/wire/wire_samples.h"
#include "tests/tav/cs/wire/wire_test_support.h"

using namespace wiretest;

namespace {

// Codes one character as a four-byte unit: the character first, then three zero bytes. 'X' gives
// 58 00 00 00 in hex.
Bytes byteUnit(char c) { return raw({static_cast<uint8_t>(c), 0, 0, 0}); }

// Frees a record's contents (typed by the group) and then the record.
void release(QvrXdrCodec codec, void* record, const QvrAppGroupInfo* group = nullptr) {
  // In free mode the codec lets go of whatever the record points to. The group is needed for
  // documents, whose values do not say which of them are texts. The record itself is freed last,
  // so it must come from calloc or zalloc and not from the stack.
  QvrXdrStream s{};
  s.op = QVR_XDR_FREE;
  s.group = group;
  codec(&s, record);
  codec(&s, record);  // a second free finds nothing left
  std::free(record);
}

// ---- Golden bytes ------------------------------------------------------------

// The folder field's items before and after its value part.
Bytes folderFieldHead(const QvrFolderField& f) {
  return cat({text(f.name), text(f.description), byteUnit(f.type), byteUnit(f.qual), units({f.mapType})});
}
// The tail ends in a pair of defaults whose width follows the type: 'N' and 'I' one unit each
// (0xFFFFFFFC is -4), 'B' two units each (10 and 20), 'D' two units each (0x3FE00000, 0 is 0.5,
// then 0.0), 'S' two texts with the second missing. Other types have no defaults. The numbers must
// stay the same as those in makeFolderField.
Bytes folderFieldTail(char type) {
  Bytes defaults;
  switch (type) {
    case 'N': defaults = units({0xFFFFFFFC, 0}); break;
    case 'I': defaults = units({100, 0}); break;
    case 'B': defaults = units({0, 10, 0, 20}); break;
    case 'D': defaults = units({0x3FE00000, 0, 0, 0}); break;
    case 'S': defaults = cat({text("A%"), nullText()}); break;
    default: break;
  }
  return cat({units({1, 2, 3}), byteUnit('A'), units({0x10, 0x401, 0x1}), defaults});
}
// Follows the range in the table's rows 'I'/'D', 'N'/'Z' and 'B'/'C'. The rows 'D'/'D' and 'S'/'D'
// go without it, so the qualifier alone does not bring it in.
Bytes datePart() { return cat({text("%Y-%m-%d"), text("%d.%m.%Y"), byteUnit('T'), units({3})}); }

TEST(FolderField, ValuePartFollowsTypeAndQualifierByteForByte) {
  struct Case {
    char type;
    char qual;
    Bytes valuePart;
  };
  // The views run on from the field's own type: 'N' with 'X' goes through all four, 'I' with 'X'
  // starts at 'I' and has 2 + 4 + 5 = 11 units, 'B' with 'X' has 4 + 5 = 9. Qualifier 'B' stops
  // after the first view. For 'D' the fifth unit follows two doubles, here 1.5 and 2.5 and then 2.
  // An unknown type such as 'Q' sends no value part at all.
  const Case cases[] = {
      // A 16-bit field with a plain qualifier carries its area as 'N', 'I', 'B'
      // and 'D' in turn: 2 + 2 + 4 + 5 units. The 'B' and 'D' views read the
      // 32-bit pair {5, 9} as one 64-bit value whose high word is MAX.
      {'N', 'X', units({5, 9, 5, 9, 9, 5, 0, 0, 9, 5, 0, 0, 0})},
      {'N', 'B', units({5, 9})},
      {'I', 'B', units({5, 9})},
      {'I', 'D', cat({units({5, 9}), datePart()})},
      {'N', 'Z', cat({units({5, 9}), datePart()})},
      {'I', 'X', units({5, 9, 9, 5, 0, 0, 9, 5, 0, 0, 0})},
      {'B', 'C', cat({units({0xFFFFFFFF, 0xFFFFFFFF, 0, 2}), datePart()})},
      {'B', 'X', units({0xFFFFFFFF, 0xFFFFFFFF, 0, 2, 0xFFFFFFFF, 0xFFFFFFFF, 0, 2, 0})},
      {'D', 'D', units({0x3FF80000, 0, 0x40040000, 0, 2})},
      {'S', 'D', byteUnit('%')},
      {'Q', 'X', Bytes{}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(1, c.type) + "/" + std::string(1, c.qual));
    QvrFolderField f = makeFolderField("F", c.type, c.qual);
    const Bytes want = cat({folderFieldHead(f), c.valuePart, folderFieldTail(c.type)});
    const Bytes got = encode(QvrXdr_FolderField, f);
    EXPECT_EQ(hex(got), hex(want));
    if (c.type == 'N' && c.qual == 'X') {
      EXPECT_EQ(c.valuePart.size(), 13u * 4);
    }

    QvrFolderField back{};
    ASSERT_TRUE(decode(QvrXdr_FolderField, want, &back));
    // The whole range area is compared, not one member, because the views overlap and decoding the
    // later ones must leave the same bytes as the first.
    EXPECT_EQ(std::memcmp(back.range.bytes, f.range.bytes, sizeof f.range.bytes), 0);
    EXPECT_EQ(hex(encode(QvrXdr_FolderField, back)), hex(want));
    QvrXdr_Free(QvrXdr_FolderField, &back);
    QvrXdr_Free(QvrXdr_FolderField, &f);
  }
}

TEST(AppGroupField, StringItemsTravelOnlyForStringFields) {
  QvrAppGroupField i{};
  fillAgField(&i, "ACCOUNT", 'I');
  EXPECT_EQ(hex(encode(QvrXdr_AppGroupField, i)),
            hex(cat({text("ACCOUNT"), byteUnit('I'), byteUnit('X'), units({8, 0, 0, 0}), text("0"), text(" "),
                     text("")})));

  // Between the qualifier and the closing texts the string field sends its own items. The count 2
  // goes out three times, once by itself and once in front of each array, which is why a decoder
  // has to check that they agree.
  QvrAppGroupField s{};
  fillAgField(&s, "NAME", 'S');
  EXPECT_EQ(hex(encode(QvrXdr_AppGroupField, s)),
            hex(cat({text("NAME"), byteUnit('S'), byteUnit('X'), byteUnit('F'), units({20}), byteUnit('U'),
                     units({0x20, 2}), units({2}), text("A"), text("B"), units({2}), text("Alpha"), text("Beta"),
                     text("0"), text(" "), text("")})));
  QvrXdr_Free(QvrXdr_AppGroupField, &s);
}

TEST(UserInfo, TimeoutAndReservedWordTravelOnlyWith64BitNumbers) {
  QvrUserInfo u{};
  fillUser(&u, 12);
  const Bytes narrow = encode(QvrXdr_UserInfo, u, 0);
  const Bytes wide = encode(QvrXdr_UserInfo, u, QVR_XDR_FLAG_INT64);
  // The tail: PID, ADMIN, LAST_UPDATE (one unit, or two), then TIMEOUT and reserved.
  const Bytes narrowTail = units({77, 4, 0x23456789});
  // LAST_UPDATE is 0x123456789. The narrow tail keeps the low word 0x23456789 and loses the 1; the
  // wide one has both words and three units more. That is 7 units against 3, the 16 bytes checked
  // below.
  const Bytes wideTail = units({77, 4, 1, 0x23456789, 0xFFFFFFFF, 0xFFFFFFFF, 5});
  ASSERT_GT(narrow.size(), narrowTail.size());
  EXPECT_EQ(hex(Bytes(narrow.end() - narrowTail.size(), narrow.end())), hex(narrowTail));
  EXPECT_EQ(hex(Bytes(wide.end() - wideTail.size(), wide.end())), hex(wideTail));
  EXPECT_EQ(wide.size(), narrow.size() + 16);

  QvrUserInfo back{};
  // Set to 99 first, so the zeros afterwards prove that the decoder clears fields the narrow form
  // does not carry.
  back.timeout = 99;
  back.reserved = 99;
  ASSERT_TRUE(decode(QvrXdr_UserInfo, narrow, &back));
  EXPECT_EQ(back.timeout, 0);
  EXPECT_EQ(back.reserved, 0u);
  EXPECT_STREQ(back.addr4, "Zürich");
  EXPECT_EQ(back.lastUpdate, 0x23456789);
}

TEST(DocRecord, HitValuesAreTypedByTheGroupAndLevelAddsSourceAndObjectText) {
  QvrAppGroupInfo* group = makeAppGroup();
  QvrDocRecord* d = makeDoc(1);
  // One item per group field, in order: 0x100000007 as two units, 1234.5 as a double, -1, 1, then
  // two texts. "Müller" is written out: six 16-bit characters and a terminator make the length 14,
  // and two zero bytes pad it to 16.
  const Bytes values =
      cat({units({1, 7}), units({0x40934A00, 0}), units({0xFFFFFFFF}), units({1}), raw({0, 0, 0, 14}),
           raw({0, 'M', 0, 0xFC, 0, 'l', 0, 'l', 0, 'e', 0, 'r', 0, 0, 0, 0}), text("free text")});
  // 0xFFFF8000 is -32768: a narrow signed number fills its unit with its sign.
  const Bytes locatorItems = cat({text("1FAAA"), units({10, 2000, 4, 700}), byteUnit('N'), byteUnit('O'),
                                  units({42, 1, 0xFFFF8000})});
  // The 0 in front of the locator and of the values says that the item is present; a 1 says it is
  // absent, as the bare record below shows with its two 1s. This is the reverse of the usual XDR
  // optional.
  const Bytes plain = cat({text("Statement"), units({0}), locatorItems, units({0}), values});
  // The level flag puts the source in front of everything and the object text behind the locator
  // items; the rest stays the same.
  const Bytes extended = cat({byteUnit(2), text("Statement"), units({0}), locatorItems,
                              text("node:/objects/1FAAA"), units({0}), values});

  Wire w(0);
  w.s.group = group;
  w.writing();
  ASSERT_TRUE(QvrXdr_DocRecord(&w.s, d));
  EXPECT_EQ(hex(w.out()), hex(plain));

  Wire x(QVR_XDR_FLAG_LEVEL_842);
  x.s.group = group;
  x.writing();
  ASSERT_TRUE(QvrXdr_DocRecord(&x.s, d));
  EXPECT_EQ(hex(x.out()), hex(extended));

  x.reading(extended);
  // On the heap because QvrXdr_FreeHitRecord frees the record too and sets the pointer to null.
  auto* back = zalloc<QvrDocRecord>();
  ASSERT_TRUE(QvrXdr_DocRecord(&x.s, back));
  EXPECT_EQ(back->source, 2);
  EXPECT_STREQ(back->locator->objText, "node:/objects/1FAAA");
  EXPECT_EQ(back->values[0].b, 0x100000007LL);
  EXPECT_EQ(back->values[3].n, 1);
  EXPECT_STREQ(back->values[4].s, "Müller");

  // An absent value array codes no values whatever the group holds.
  QvrDocRecord bare{};
  put(bare.docText, "X");
  w.writing();
  ASSERT_TRUE(QvrXdr_DocRecord(&w.s, &bare));
  EXPECT_EQ(hex(w.out()), hex(cat({text("X"), units({1, 1})})));

  // Values present but no group to type them: refused, not guessed.
  Wire untyped;
  untyped.reading(plain);
  // Decoding stops at the values, after the locator has been allocated, so lost.locator has to be
  // released below although the call failed.
  QvrDocRecord lost{};
  EXPECT_FALSE(QvrXdr_DocRecord(&untyped.s, &lost));
  EXPECT_EQ(untyped.s.fault, static_cast<uint32_t>(QVR_XDR_FAULT_BAD_DATA));
  QvrXdr_FreeHitRecord(group, &back);
  EXPECT_EQ(back, nullptr);
  release(QvrXdr_DocLocator, lost.locator);
  release(QvrXdr_DocRecord, d, group);
  release(QvrXdr_AppGroupInfo, group);
}

TEST(DocRecord, PackedRecordTakesValuesIntoItsSlotsAndOwnsOnlyTheObjectText) {
  QvrAppGroupInfo* group = makeAppGroup();
  const uint16_t n = group->fieldCount;
  // One block: the record, its locator, the value cells and a slot of
  // STRING_LEN + 1 bytes for the 'S' field (field 4, STRING_LEN 20).
  const size_t size = sizeof(QvrDocRecord) + sizeof(QvrDocLocator) + n * sizeof(QvrValue) + 21;
  // The cells follow the locator and the slot follows the last cell, so the locator, the cells and
  // values[4].s all point into this one block and none may be freed by itself.
  auto* block = static_cast<uint8_t*>(std::calloc(1, size));
  auto* rec = reinterpret_cast<QvrDocRecord*>(block);
  rec->kind = QVR_DOC_KIND_PACKED;
  rec->locator = reinterpret_cast<QvrDocLocator*>(block + sizeof(QvrDocRecord));
  rec->values = reinterpret_cast<QvrValue*>(block + sizeof(QvrDocRecord) + sizeof(QvrDocLocator));
  char* slot = reinterpret_cast<char*>(rec->values + n);
  rec->values[4].s = slot;

  QvrDocRecord* hit = makeDoc(3);
  Wire w(QVR_XDR_FLAG_LEVEL_842);
  w.s.group = group;
  w.writing();
  ASSERT_TRUE(QvrXdr_DocRecord(&w.s, hit));
  const Bytes one = w.out();
  for (int round = 0; round < 2; ++round) {  // a template is decoded into again and again
    w.reading(one);
    ASSERT_TRUE(QvrXdr_DocRecord(&w.s, rec));
    // Same pointer as before: the decoder wrote into the slot and did not swap in a heap text.
    EXPECT_EQ(rec->values[4].s, slot);
    EXPECT_STREQ(slot, "Müller");
    EXPECT_STREQ(rec->values[5].s, "free text");
    EXPECT_STREQ(rec->locator->objText, "node:/objects/1FAAA");
  }

  // A value longer than the field's slot is refused, not written past it.
  std::free(hit->values[4].s);
  hit->values[4].s = dup("a text much longer than twenty bytes");
  w.writing();
  ASSERT_TRUE(QvrXdr_DocRecord(&w.s, hit));
  w.reading(w.out());
  EXPECT_FALSE(QvrXdr_DocRecord(&w.s, rec));
  EXPECT_EQ(w.s.lastError, UCONV_OUTPUT_TOO_SMALL);

  // Freeing a packed record lets go of its heap parts and the block.
  std::free(rec->values[5].s);  // 'T' texts are heap texts even in a packed record
  rec->values[5].s = nullptr;
  QvrXdr_FreeHitRecord(group, &rec);
  release(QvrXdr_DocRecord, hit, group);
  release(QvrXdr_AppGroupInfo, group);
}

// Texts of every length around the eight characters the decoder narrows at
// a time, and at the slot's edge: each comes back as it was sent, the
// longest that fits the slot included; one more byte is refused.
TEST(DocRecord, PackedSlotTakesTextsOfEveryLengthUpToItsEdge) {
  QvrAppGroupInfo* group = makeAppGroup();
  const uint16_t n = group->fieldCount;
  const size_t size = sizeof(QvrDocRecord) + sizeof(QvrDocLocator) + n * sizeof(QvrValue) + 21;
  auto* block = static_cast<uint8_t*>(std::calloc(1, size));
  auto* rec = reinterpret_cast<QvrDocRecord*>(block);
  rec->kind = QVR_DOC_KIND_PACKED;
  rec->locator = reinterpret_cast<QvrDocLocator*>(block + sizeof(QvrDocRecord));
  rec->values = reinterpret_cast<QvrValue*>(block + sizeof(QvrDocRecord) + sizeof(QvrDocLocator));
  char* slot = reinterpret_cast<char*>(rec->values + n);
  rec->values[4].s = slot;
  QvrDocRecord* hit = makeDoc(3);
  Wire w(QVR_XDR_FLAG_LEVEL_842);
  w.s.group = group;
  const std::string letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  // Lengths 0 to 20 fit, the terminator taking byte 21 at most; they include 7, 8, 9 and 15, 16,
  // 17, on both sides of the eight-character steps. Length 21 would need 22 bytes and is refused.
  for (size_t length = 0; length <= 21; ++length) {
    const std::string value = letters.substr(0, length);
    std::free(hit->values[4].s);
    hit->values[4].s = dup(value.c_str());
    std::free(hit->locator->objText);
    hit->locator->objText = dup(value.c_str());
    w.writing();
    ASSERT_TRUE(QvrXdr_DocRecord(&w.s, hit));
    w.reading(w.out());
    // Filled with '#', so a missing terminator or a byte the decoder failed to write shows in the
    // comparison.
    std::memset(slot, '#', 21);
    if (length <= 20) {
      ASSERT_TRUE(QvrXdr_DocRecord(&w.s, rec)) << length;
      EXPECT_EQ(std::string(slot), value);
      EXPECT_EQ(std::string(rec->locator->objText), value) << "an owned text has no limit";
      EXPECT_EQ(w.unread(), 0u);
    } else {
      EXPECT_FALSE(QvrXdr_DocRecord(&w.s, rec));
      EXPECT_EQ(w.s.lastError, UCONV_OUTPUT_TOO_SMALL);
    }
  }
  std::free(rec->values[5].s);
  rec->values[5].s = nullptr;
  QvrXdr_FreeHitRecord(group, &rec);
  release(QvrXdr_DocRecord, hit, group);
  release(QvrXdr_AppGroupInfo, group);
}

TEST(QueryField, SixtyFourBitCriterionFallsBackTo32BitsForOlderServers) {
  QvrQueryField q{};
  put(q.name, "BIG");
  q.type = 'B';
  q.op = 1;
  q.value1.b = 0x100000005LL;
  q.value2.b = -1;
  // A copy taken first, because coding for a server without 64-bit numbers rewrites the record: q
  // becomes type 'I' and 0x100000005 is cut to 5. -1 stays -1, as its low word is all ones.
  QvrQueryField wide = q;
  EXPECT_EQ(hex(encode(QvrXdr_QueryField, wide, QVR_XDR_FLAG_INT64)),
            hex(cat({text("BIG"), byteUnit('B'), units({1, 1, 5, 0xFFFFFFFF, 0xFFFFFFFF})})));
  EXPECT_EQ(hex(encode(QvrXdr_QueryField, q, 0)),
            hex(cat({text("BIG"), byteUnit('I'), units({1, 5, 0xFFFFFFFF})})));
  EXPECT_EQ(q.type, 'I');
  EXPECT_EQ(q.value1.i, 5);
  EXPECT_EQ(q.value2.i, -1);
}

TEST(LogonInfo, ShortFormSendsTheLowWordOfTheLastActivity) {
  QvrLogonInfo* l = makeLogon();
  // The low word 0xFFFFFFFE is -2 as a signed 32-bit number. The short form sends that word alone,
  // so it decodes as -2 and the high 1 is lost.
  l->lastActivity = 0x1FFFFFFFELL;
  const Bytes head = cat({units({12}), text("IN (12,3,4)"), units({4})});
  // Both forms run with the same flags, so the codec chosen decides the width.
  EXPECT_EQ(hex(encode(QvrXdr_LogonInfoShort, *l, kAllFlags)), hex(cat({head, units({0xFFFFFFFE})})));
  EXPECT_EQ(hex(encode(QvrXdr_LogonInfoLong, *l, kAllFlags)), hex(cat({head, units({1, 0xFFFFFFFE})})));
  QvrLogonInfo back{};
  ASSERT_TRUE(decode(QvrXdr_LogonInfoShort, cat({head, units({0xFFFFFFFE})}), &back, kAllFlags));
  EXPECT_EQ(back.lastActivity, -2);
  EXPECT_STREQ(back.inList, "IN (12,3,4)");
  QvrXdr_Free(QvrXdr_LogonInfoShort, &back);
  release(QvrXdr_LogonInfoLong, l);
}

TEST(ServerNote, GraphicDataTravelsOnlyWith64BitNumbers) {
  QvrServerNote* n = makeNote();
  const Bytes narrow = encode(QvrXdr_ServerNote, *n, 0);
  const Bytes wide = encode(QvrXdr_ServerNote, *n, QVR_XDR_FLAG_INT64);
  // 64-bit: the date-time grows by one unit, and the data adds count, 5 bytes and padding.
  EXPECT_EQ(wide.size(), narrow.size() + 4 + 12);
  EXPECT_EQ(hex(Bytes(wide.end() - 12, wide.end())), hex(raw({0, 0, 0, 5, 1, 2, 3, 4, 5, 0, 0, 0})));
  release(QvrXdr_ServerNote, n);
}

// ---- Round trips of every record -------------------------------------------------

struct RecordCase {
  // Shown when a check fails, and also compared in the tests below: "document block list" is
  // skipped by this text, so renaming it in one place would bring it back.
  const char* name;
  QvrXdrCodec codec;
  size_t size;
  // Gives a new heap record with each call; the test frees it with release, so its contents must
  // be heap parts as well.
  std::function<void*()> make;
  bool typed;  // documents: coded with the sample group
};

template <class T>
std::function<void*()> value(T (*fn)()) {
  return [fn] {
    T* p = zalloc<T>();
    *p = fn();
    return p;
  };
}

// One table drives the round trip, the cut input and the corrupted input, so a record added here
// gets all three tests. Short records are made in place, the others by the sample makers.
std::vector<RecordCase> recordCases() {
  return {
      {"user", QvrXdr_UserInfo, sizeof(QvrUserInfo), [] { auto* u = zalloc<QvrUserInfo>(); fillUser(u, 1); return (void*)u; }, false},
      {"group", QvrXdr_GroupInfo, sizeof(QvrGroupInfo), [] { auto* g = zalloc<QvrGroupInfo>(); fillGroup(g, 2); return (void*)g; }, false},
      {"folder full", QvrXdr_FolderInfoFull, sizeof(QvrFolderInfo), [] { return (void*)makeFolder(); }, false},
      {"folder list", QvrXdr_FolderInfoList, sizeof(QvrFolderInfo),
       [] { auto* f = zalloc<QvrFolderInfo>(); f->fid = 9; put(f->name, "F"); f->perm.hits = 10; return (void*)f; }, false},
      {"folder field", QvrXdr_FolderField, sizeof(QvrFolderField), [] { auto* f = zalloc<QvrFolderField>(); *f = makeFolderField("A", 'S', 'X'); return (void*)f; }, false},
      {"application group", QvrXdr_AppGroupInfo, sizeof(QvrAppGroupInfo), [] { return (void*)makeAppGroup(); }, false},
      {"application", QvrXdr_AppInfo, sizeof(QvrAppInfo), [] { auto* a = zalloc<QvrAppInfo>(); fillApp(a, 3); return (void*)a; }, false},
      {"storage set", QvrXdr_StorageSetInfo, sizeof(QvrStorageSetInfo), [] { return (void*)makeSet(); }, false},
      {"storage node", QvrXdr_StorageNodeInfo, sizeof(QvrStorageNodeInfo), [] { return (void*)makeNode(7); }, false},
      {"printer", QvrXdr_PrinterInfo, sizeof(QvrPrinterInfo), [] { return (void*)makePrinter(); }, false},
      {"profile", QvrXdr_ProfileInfo, sizeof(QvrProfileInfo), [] { return (void*)makeProfile(); }, false},
      {"system parameters", QvrXdr_SystemParms, sizeof(QvrSystemParms), [] { return (void*)makeParms(); }, false},
      {"logon info long", QvrXdr_LogonInfoLong, sizeof(QvrLogonInfo), [] { return (void*)makeLogon(); }, false},
      {"logon info short", QvrXdr_LogonInfoShort, sizeof(QvrLogonInfo), [] { return (void*)makeLogon(); }, false},
      {"named query", QvrXdr_NamedQuery, sizeof(QvrNamedQuery),
       [] { auto* q = zalloc<QvrNamedQuery>(); q->folderId = 300; put(q->name, "Mine"); q->criteria = dup("ACCOUNT=1"); return (void*)q; }, false},
      {"note", QvrXdr_ServerNote, sizeof(QvrServerNote), [] { return (void*)makeNote(); }, false},
      {"segment", QvrXdr_SegmentInfo, sizeof(QvrSegmentInfo), [] { return (void*)makeSegment(); }, false},
      {"load", QvrXdr_LoadInfo, sizeof(QvrLoadInfo), [] { return (void*)makeLoad(); }, false},
      {"resource", QvrXdr_ResourceInfo, sizeof(QvrResourceInfo), [] { return (void*)makeResource(); }, false},
      {"locator", QvrXdr_DocLocator, sizeof(QvrDocLocator), [] { return (void*)makeLocator(); }, false},
      {"document", QvrXdr_DocRecord, sizeof(QvrDocRecord), [] { return (void*)makeDoc(2); }, true},
      {"document chain", QvrXdr_DocChain, sizeof(QvrDocChain), [] { return (void*)makeChain(3); }, true},
      {"document block list", QvrXdr_DocBlockList, sizeof(QvrDocBlockList),
       [] {
         auto* l = zalloc<QvrDocBlockList>();
         // One more than a block holds, so the list needs a second block with a single document in
         // it.
         l->count = 1001;
         l->blocks = zalloc<QvrDocRecord*>(2);
         l->blocks[0] = zalloc<QvrDocRecord>(1000);
         l->blocks[1] = zalloc<QvrDocRecord>(1);
         for (uint32_t i = 0; i < l->count; ++i) {
           QvrDocRecord* d = makeDoc(static_cast<int>(i));
           *QvrXdr_DocBlockAt(l, i) = *d;
           // The copy above moved the pointers into the block, so just the empty shell is freed;
           // releasing it with the codec would free texts the block now owns.
           std::free(d);
         }
         return (void*)l;
       },
       true},
      {"query field", QvrXdr_QueryField, sizeof(QvrQueryField), [] { return (void*)makeQueryField(); }, false},
      {"text search terms", QvrXdr_TextSearchTerm, sizeof(QvrTextSearchTerm), [] { return (void*)makeTerms(); }, false},
      {"note filter", QvrXdr_NoteFilter, sizeof(QvrNoteFilter), [] { return (void*)makeNoteFilter(); }, false},
      {"message parameter", QvrXdr_MsgParm, sizeof(QvrMsgParm), [] { return (void*)makeParms2(); }, false},
      {"application group chain", QvrXdr_AppGroupChain, sizeof(QvrAppGroupChain), [] { return (void*)makeGroupChain(); }, false},
      {"id permission", QvrXdr_IdPerm, sizeof(QvrIdPerm),
       [] { auto* p = zalloc<QvrIdPerm>(); p->holderId = 1; p->targetId = 2; p->perms = 3; return (void*)p; }, false},
      {"view", QvrXdr_ViewText, sizeof(QvrViewText),
       [] { auto* v = zalloc<QvrViewText>(); v->id = 4; v->text = dup("V"); return (void*)v; }, false},
      {"application-group permission", QvrXdr_AppGroupPerm, sizeof(QvrAppGroupPerm),
       [] { auto* p = zalloc<QvrAppGroupPerm>(); p->id = 4; p->docPerms = 1; p->qRestrict = dup("X=1"); return (void*)p; }, false},
  };
}

TEST(RecordRoundTrip, EveryRecordDecodesToWhatReEncodesToTheSameBytes) {
  for (uint32_t flags : {0u, kAllFlags}) {
    for (const RecordCase& c : recordCases()) {
      SCOPED_TRACE(std::string(c.name) + (flags != 0 ? " (all levels)" : " (plain)"));
      QvrAppGroupInfo* group = makeAppGroup();
      const QvrAppGroupInfo* typing = c.typed ? group : nullptr;
      void* src = c.make();
      Wire w(flags);
      w.s.group = typing;
      w.writing();
      ASSERT_TRUE(c.codec(&w.s, src));
      const Bytes first = w.out();

      // Zeroed because the codec allocates where it finds a null pointer; leftover values would be
      // followed as arrays or texts.
      void* back = std::calloc(1, c.size);
      w.reading(first);
      ASSERT_TRUE(c.codec(&w.s, back)) << "fault " << w.s.fault;
      EXPECT_EQ(w.unread(), 0u);
      w.writing();
      ASSERT_TRUE(c.codec(&w.s, back));
      EXPECT_EQ(hex(w.out()), hex(first));

      release(c.codec, src, typing);
      release(c.codec, back, typing);
      release(QvrXdr_AppGroupInfo, group);
    }
  }
}

// ---- Input a peer should not send ----------------------------------------------

TEST(HostileRecords, CutInputFailsAtEveryLengthAndLeavesNothingBehind) {
  for (const RecordCase& c : recordCases()) {
    if (std::strcmp(c.name, "document block list") == 0) continue;  // long; the chain covers documents
    SCOPED_TRACE(c.name);
    QvrAppGroupInfo* group = makeAppGroup();
    const QvrAppGroupInfo* typing = c.typed ? group : nullptr;
    void* src = c.make();
    Wire w(kAllFlags);
    w.s.group = typing;
    w.writing();
    ASSERT_TRUE(c.codec(&w.s, src));
    const Bytes full = w.out();
    // Long records are cut at every seventh byte to save time. 7 and 4 have no common factor, so
    // the cuts still fall on all four positions within a unit.
    for (size_t cut = 0; cut < full.size(); cut += (full.size() > 4000 ? 7 : 1)) {
      void* back = std::calloc(1, c.size);
      w.reading(Bytes(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(cut)));
      EXPECT_FALSE(c.codec(&w.s, back)) << "cut at " << cut;
      // A failed decode can leave a half-filled record; the same codec has to be able to free it,
      // twice even, since release runs it two times.
      release(c.codec, back, typing);
    }
    release(c.codec, src, typing);
    release(QvrXdr_AppGroupInfo, group);
  }
}

TEST(HostileRecords, CorruptedBytesNeverReadOutsideOrLeak) {
  std::mt19937 random(20240607);
  for (const RecordCase& c : recordCases()) {
    if (std::strcmp(c.name, "document block list") == 0) continue;
    SCOPED_TRACE(c.name);
    QvrAppGroupInfo* group = makeAppGroup();
    const QvrAppGroupInfo* typing = c.typed ? group : nullptr;
    void* src = c.make();
    Wire w(kAllFlags);
    w.s.group = typing;
    w.writing();
    ASSERT_TRUE(c.codec(&w.s, src));
    const Bytes full = w.out();
    for (int round = 0; round < 300; ++round) {
      Bytes bad = full;
      const int flips = 1 + static_cast<int>(random() % 4);
      // The new byte may equal the old one, so a record can come through unchanged; that is one
      // reason the result is not checked.
      for (int i = 0; i < flips; ++i) bad[random() % bad.size()] = static_cast<uint8_t>(random());
      void* back = std::calloc(1, c.size);
      w.reading(bad);
      c.codec(&w.s, back);  // may succeed or fail; must stay inside and free cleanly
      release(c.codec, back, typing);
    }
    release(c.codec, src, typing);
    release(QvrXdr_AppGroupInfo, group);
  }
}

TEST(HostileRecords, ArraysThatShareACountMustAgree) {
  // Alias arrays: 2 internal values but 3 external ones.
  const Bytes aliases = cat({text("NAME"), byteUnit('S'), byteUnit('X'), byteUnit('F'), units({20}), byteUnit('U'),
                             units({0, 2}), units({2}), text("A"), text("B"), units({3}), text("x"), text("y"),
                             text("z"), text(""), text(""), text("")});
  QvrAppGroupField f{};
  uint32_t fault = 0;
  EXPECT_FALSE(decode(QvrXdr_AppGroupField, aliases, &f, 0, &fault));
  EXPECT_EQ(fault, static_cast<uint32_t>(QVR_XDR_FAULT_BAD_DATA));
  // The count is refused before the array is made; whatever was decoded up to there is freed by
  // the next line.
  EXPECT_EQ(f.externalValues, nullptr);
  QvrXdr_Free(QvrXdr_AppGroupField, &f);

  // Folder maps: one entry per folder field, not two.
  QvrFolderInfo* folder = makeFolder();
  // The folder is cut to one field by freeing the contents of the other two and lowering the
  // counts; the array itself keeps its size of three.
  QvrXdr_Free(QvrXdr_FolderField, &folder->fields[1]);
  QvrXdr_Free(QvrXdr_FolderField, &folder->fields[2]);
  folder->fieldCount = 1;
  for (int g = 0; g < 2; ++g) folder->maps[g].count = 1;
  Bytes good = encode(QvrXdr_FolderInfoFull, *folder);
  // The last map array: count 1 and one entry (2 units) -> count 2 and two entries.
  good.resize(good.size() - 12);
  // 12 bytes came off: the count and the one entry of two units. The new end has count 2 and the
  // entries 0, 0xFFFF and 1, 0xFFFF, while the folder still has one field.
  const Bytes bad = cat({good, units({2, 0, 0xFFFF, 1, 0xFFFF})});
  QvrFolderInfo back{};
  EXPECT_FALSE(decode(QvrXdr_FolderInfoFull, bad, &back, 0, &fault));
  EXPECT_EQ(fault, static_cast<uint32_t>(QVR_XDR_FAULT_BAD_DATA));
  QvrXdr_Free(QvrXdr_FolderInfoFull, &back);
  // Back to three, the size the array was made with; freeing the two emptied fields again finds
  // nothing left.
  folder->fieldCount = 3;
  release(QvrXdr_FolderInfoFull, folder);
}

// A record decoded again in place: its arrays take what fits them, and a
// peer's larger record is refused, not written past their ends.
TEST(HostileRecords, RecordDecodedAgainIntoItsOwnArraysStaysInsideThem) {
  QvrFolderInfo* full = makeFolder();
  const Bytes fullBytes = encode(QvrXdr_FolderInfoFull, *full);
  QvrFolderInfo* small = makeFolder();
  QvrXdr_Free(QvrXdr_FolderField, &small->fields[1]);
  QvrXdr_Free(QvrXdr_FolderField, &small->fields[2]);
  small->fieldCount = 1;
  for (int g = 0; g < 2; ++g) small->maps[g].count = 1;
  const Bytes smallBytes = encode(QvrXdr_FolderInfoFull, *small);
  small->fieldCount = 3;
  release(QvrXdr_FolderInfoFull, small);

  QvrFolderInfo held{};
  // The first decode into a zeroed record makes arrays for one field; the second finds them there
  // and has to stay within them.
  ASSERT_TRUE(decode(QvrXdr_FolderInfoFull, smallBytes, &held));
  uint32_t fault = 0;
  EXPECT_FALSE(decode(QvrXdr_FolderInfoFull, fullBytes, &held, 0, &fault));
  EXPECT_EQ(fault, static_cast<uint32_t>(QVR_XDR_FAULT_LIMIT));
  // The refused count must not be stored: freeing walks fieldCount entries, and 3 would run past
  // an array of one.
  EXPECT_EQ(held.fieldCount, 1);
  QvrXdr_Free(QvrXdr_FolderInfoFull, &held);

  QvrFolderInfo same{};
  ASSERT_TRUE(decode(QvrXdr_FolderInfoFull, fullBytes, &same));
  EXPECT_TRUE(decode(QvrXdr_FolderInfoFull, fullBytes, &same));
  EXPECT_EQ(encode(QvrXdr_FolderInfoFull, same), fullBytes);
  QvrXdr_Free(QvrXdr_FolderInfoFull, &same);
  release(QvrXdr_FolderInfoFull, full);
}

TEST(Chains, LongChainsAreCodedWithoutRecursion) {
  QvrAppGroupInfo* group = makeAppGroup();
  // Deep enough that one stack frame per link would risk running out of stack, both in coding and
  // in freeing.
  constexpr int kLinks = 100000;
  QvrDocChain* head = nullptr;
  for (int i = 0; i < kLinks; ++i) {
    auto* c = zalloc<QvrDocChain>();
    put(c->doc.docText, "d");
    c->next = head;
    head = c;
  }
  Wire w;
  w.s.group = group;
  w.writing();
  ASSERT_TRUE(QvrXdr_OptDocChain(&w.s, &head));
  // A link takes 20 bytes: 4 for the mark that it is there, 8 for the text "d" (its length, then
  // one character and a terminator of two bytes each), 4 each for the absent locator and values.
  // The last 4 are the mark that ends the chain.
  EXPECT_EQ(w.out().size(), kLinks * 20u + 4);

  QvrDocChain* back = nullptr;
  w.reading(w.out());
  ASSERT_TRUE(QvrXdr_OptDocChain(&w.s, &back));
  int links = 0;
  for (QvrDocChain* c = back; c != nullptr; c = c->next) ++links;
  EXPECT_EQ(links, kLinks);

  QvrXdrStream f{};
  f.op = QVR_XDR_FREE;
  f.group = group;
  // In free mode the codec frees the links too and sets the head to null, so no std::free follows.
  QvrXdr_OptDocChain(&f, &back);
  QvrXdr_OptDocChain(&f, &head);
  EXPECT_EQ(back, nullptr);
  release(QvrXdr_AppGroupInfo, group);
}

TEST(DocBlockList, ReceivedDocumentsAreKeptInBlocksOfAThousand) {
  QvrAppGroupInfo* group = makeAppGroup();
  QvrDocBlockList src{};
  src.count = 2500;
  // 2500 documents need three blocks of 1000, the last one half used. Blocks and their table come
  // from zalloc because the codec frees them at the end.
  src.blocks = zalloc<QvrDocRecord*>(3);
  for (int b = 0; b < 3; ++b) src.blocks[b] = zalloc<QvrDocRecord>(1000);
  for (uint32_t i = 0; i < src.count; ++i) std::snprintf(QvrXdr_DocBlockAt(&src, i)->docText, 19, "doc %u", i);
  Wire w;
  w.s.group = group;
  w.writing();
  ASSERT_TRUE(QvrXdr_DocBlockList(&w.s, &src));

  QvrDocBlockList back{};
  w.reading(w.out());
  ASSERT_TRUE(QvrXdr_DocBlockList(&w.s, &back));
  ASSERT_EQ(back.count, 2500u);
  // Both sides of the bounds: 999 is the last place of the first block, 2499 the last document,
  // place 499 of the third block, and 2500 is already outside the count.
  EXPECT_STREQ(QvrXdr_DocBlockAt(&back, 999)->docText, "doc 999");
  EXPECT_STREQ(QvrXdr_DocBlockAt(&back, 2499)->docText, "doc 2499");
  EXPECT_EQ(QvrXdr_DocBlockAt(&back, 2500), nullptr);

  // A count beyond what the input can hold is refused before any block is made.
  w.reading(units({2000000, 0}));
  QvrDocBlockList hostile{};
  EXPECT_FALSE(QvrXdr_DocBlockList(&w.s, &hostile));
  EXPECT_EQ(hostile.blocks, nullptr);
  EXPECT_EQ(w.s.fault, static_cast<uint32_t>(QVR_XDR_FAULT_LIMIT));

  QvrXdrStream f{};
  f.op = QVR_XDR_FREE;
  f.group = group;
  QvrXdr_DocBlockList(&f, &back);
  QvrXdr_DocBlockList(&f, &src);
  release(QvrXdr_AppGroupInfo, group);
}

}  // namespace
