// The wire primitives: byte-exact units, texts in UCS-2 and their
// complemented form, arrays and optional records, and decoders that refuse
// counts a peer cannot back with bytes.
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "tests/tav/cs/wire/wire_test_support.h"

using namespace wiretest;

namespace {

// Runs the wire codecs through a stream in both directions and compares bytes, values and faults.
// A codec is one function for encoding, decoding and freeing, and the stream's op decides which it
// does, so a table entry needs one callable for both ways. The table covers the primitives; the
// tests after it take on text modes, buffers, optional records and arrays, then input whose counts
// promise too much. Most go through a Wire helper that is switched to writing or reading before
// each step. Decoded heap results are freed by the test that asked for them.
struct PrimitiveCase {
  const char* name;
  // Flags the stream is opened with; one of them decides whether a long travels as one unit or
  // two.
  uint32_t flags;
  std::function<bool(QvrXdrStream*)> code;  // encodes, then (in decode mode) checks the value read
  // Serves twice, as the bytes expected from encoding and as the input for decoding.
  Bytes wire;
};

// One table for every primitive: the golden bytes it writes, and the value
// it reads back from them.
// Codes `value` with `fn`; in decode mode also checks that it came back.
template <class T>
std::function<bool(QvrXdrStream*)> same(T value, bool (*fn)(QvrXdrStream*, T*)) {
  return [value, fn](QvrXdrStream* s) {
    // Decoding starts from T{}, and no value in the table equals that, so a codec that reads
    // nothing fails. In encode mode the comparison shows that the codec left its input alone.
    T v = s->op == QVR_XDR_DECODE ? T{} : value;
    return fn(s, &v) && v == value;
  };
}

std::vector<PrimitiveCase> primitiveCases() {
  auto textCase = [](const char* t) {
    return [t](QvrXdrStream* s) {
      // A null pointer makes the decoder allocate the text; in encode mode the pointer leads to a
      // literal, which the codec must not write to.
      char* v = s->op == QVR_XDR_DECODE ? nullptr : const_cast<char*>(t);
      const bool ok = QvrXdr_String(s, &v, 0);
      // Null matches only null, so an empty text that comes back as null counts as a failure.
      const bool equal = (v == nullptr && t == nullptr) || (v != nullptr && t != nullptr && std::strcmp(v, t) == 0);
      // Freed after the comparison, and also when the codec failed.
      if (s->op == QVR_XDR_DECODE) std::free(v);
      return ok && equal;
    };
  };
  // A small number fills a whole unit: the signed -1 is extended to FFFFFFFF, the unsigned 0xFFFF
  // to 0000FFFF. A text's count is in bytes and includes its zero: "AB" is 2 * 2 + 2 = 6, followed
  // by two bytes of padding up to a multiple of four, which the count leaves out. A null text has
  // count 0, an empty one count 2.
  return {
      {"u32", 0, same<uint32_t>(0x01020304, QvrXdr_U32), units({0x01020304})},
      {"i32 negative", 0, same<int32_t>(-2, QvrXdr_I32), units({0xFFFFFFFE})},
      {"i16 0xFFFF signed", 0, same<int16_t>(-1, QvrXdr_I16), units({0xFFFFFFFF})},
      {"u16 0xFFFF", 0, same<uint16_t>(0xFFFF, QvrXdr_U16), units({0x0000FFFF})},
      {"i64", 0, same<int64_t>(0x0102030405060708, QvrXdr_I64), units({0x01020304, 0x05060708})},
      {"double 1.0", 0, same<double>(1.0, QvrXdr_Double), units({0x3FF00000, 0})},
      {"long 64-bit", QVR_XDR_FLAG_INT64, same<int64_t>(0x100000002, QvrXdr_Long), units({1, 2})},
      {"long 32-bit negative", 0, same<int64_t>(-2, QvrXdr_Long), units({0xFFFFFFFE})},
      {"byte", 0, same<uint8_t>('A', QvrXdr_Byte),
       raw({0x41, 0, 0, 0})},
      {"opaque 5 bytes padded", 0,
       [](QvrXdrStream* s) {
         uint8_t b[5] = {1, 2, 3, 4, 5};
         // Cleared first, so that the 5 checked at the end must have come from the wire. The codec
         // has to skip three padding bytes as well, or the unread check in the test fails.
         if (s->op == QVR_XDR_DECODE) std::memset(b, 0, sizeof b);
         return QvrXdr_Opaque(s, b, 5) && b[4] == 5;
       },
       raw({1, 2, 3, 4, 5, 0, 0, 0})},
      {"counted opaque", 0,
       [](QvrXdrStream* s) {
         static const uint8_t src[3] = {9, 8, 7};
         void* p = s->op == QVR_XDR_DECODE ? nullptr : const_cast<uint8_t*>(src);
         uint32_t n = s->op == QVR_XDR_DECODE ? 0 : 3;
         // The length is checked before memcmp, so a shorter result is not compared past its end.
         const bool ok = QvrXdr_CountedOpaque(s, &p, &n) && n == 3 && std::memcmp(p, src, 3) == 0;
         if (s->op == QVR_XDR_DECODE) std::free(p);
         return ok;
       },
       cat({units({3}), raw({9, 8, 7, 0})})},
      {"text AB", 0, textCase("AB"), raw({0, 0, 0, 6, 0x00, 0x41, 0x00, 0x42, 0, 0, 0, 0})},
      {"null text", 0, textCase(nullptr), units({0})},
      {"empty text", 0, textCase(""), units({2, 0})},
      {"non-ASCII text", 0, textCase("\xC3\xA9\xE2\x82\xAC"), raw({0, 0, 0, 6, 0x00, 0xE9, 0x20, 0xAC, 0, 0, 0, 0})},
      {"typed N", 0,
       [](QvrXdrStream* s) {
         QvrValue v{};
         if (s->op == QVR_XDR_ENCODE) v.n = -2;
         return QvrXdr_TypedValue(s, &v, 'N') && v.n == -2;
       },
       units({0xFFFFFFFE})},
      {"typed of another letter moves nothing", 0,
       [](QvrXdrStream* s) {
         // The codec succeeds without touching the stream, which is why the expected bytes are
         // empty.
         QvrValue v{};
         return QvrXdr_TypedValue(s, &v, 'X');
       },
       Bytes{}},
  };
}

TEST(WirePrimitives, EncodeGoldenBytesAndDecodeThemBack) {
  for (const PrimitiveCase& c : primitiveCases()) {
    SCOPED_TRACE(c.name);
    Wire w(c.flags);
    w.writing();
    // ASSERT stops the whole test here, since comparing the output of a failed encode would tell
    // nothing.
    ASSERT_TRUE(c.code(&w.s));
    EXPECT_EQ(hex(w.out()), hex(c.wire));
    w.reading(c.wire);
    EXPECT_TRUE(c.code(&w.s));
    // Nothing may be left over; a codec that forgot the padding would get the value right and
    // still fail here.
    EXPECT_EQ(w.unread(), 0u);
  }
}

// Encoding 0x100000002 succeeds and sends just 2, so the high word is lost without an error. On
// the way back the single unit is taken as signed, and FFFFFFFE becomes -2, not 4294967294.
TEST(WirePrimitives, LongWithout64BitNumbersSendsTheLowWordAndSignExtends) {
  Wire w;
  w.writing();
  int64_t big = 0x100000002;
  ASSERT_TRUE(QvrXdr_Long(&w.s, &big));
  EXPECT_EQ(hex(w.out()), hex(units({2})));
  w.reading(units({0xFFFFFFFE}));
  int64_t v = 0;
  ASSERT_TRUE(QvrXdr_Long(&w.s, &v));
  EXPECT_EQ(v, -2);
}

TEST(WireStrings, ComplementedTextIsItsOwnInverseAndModeIsPerStream) {
  Wire w;
  w.writing();
  // Set after the stream is switched to writing and again after the switch to reading: both sides
  // must use the same mode, for nothing in the bytes tells which one was used.
  w.s.stringMode = QVR_XDR_STRING_COMPLEMENTED;
  char ab[] = "AB";
  char* p = ab;
  ASSERT_TRUE(QvrXdr_String(&w.s, &p, 0));
  // Each character is inverted bit by bit, 0041 to FFBE and 0042 to FFBD. The count, the closing
  // zero and the padding stay as they are.
  EXPECT_EQ(hex(w.out()), hex(raw({0, 0, 0, 6, 0xFF, 0xBE, 0xFF, 0xBD, 0, 0, 0, 0})));

  w.reading(w.out());
  w.s.stringMode = QVR_XDR_STRING_COMPLEMENTED;
  // The old content makes sure that the result below was written by the decoder.
  char out[21] = "old";
  ASSERT_TRUE(QvrXdr_FixedString(&w.s, out, sizeof out));
  EXPECT_STREQ(out, "AB");

  // Reset brings the normal mode back for the next message.
  QvrXdr_Reset(&w.s);
  EXPECT_EQ(w.s.stringMode, static_cast<uint32_t>(QVR_XDR_STRING_NORMAL));
}

TEST(WireStrings, LongAsciiTextsAreByteExactInBothModes) {
  // Long enough for the word-at-a-time paths, with a tail that is not.
  for (const char* t : {"A", "ABCDEFG", "ABCDEFGH", "The quick brown fox jumps over 13 lazy dogs!~"}) {
    for (bool complemented : {false, true}) {
      SCOPED_TRACE(std::string(t) + (complemented ? " complemented" : ""));
      Wire w;
      w.writing();
      w.s.stringMode = complemented ? QVR_XDR_STRING_COMPLEMENTED : QVR_XDR_STRING_NORMAL;
      char* in = const_cast<char*>(t);
      ASSERT_TRUE(QvrXdr_String(&w.s, &in, 0));
      EXPECT_EQ(hex(w.out()), hex(text(t, complemented)));
      // Decodes the helper's bytes and not the stream's own output, so an error made the same way
      // in both directions cannot cancel out.
      w.reading(text(t, complemented));
      w.s.stringMode = complemented ? QVR_XDR_STRING_COMPLEMENTED : QVR_XDR_STRING_NORMAL;
      char* back = nullptr;
      ASSERT_TRUE(QvrXdr_String(&w.s, &back, 0));
      EXPECT_STREQ(back, t);
      std::free(back);
    }
  }
  // A unit that is not ASCII late in a long text takes the converter's road.
  Wire w;
  // The count 20 is nine characters and the zero at two bytes each. Eight ASCII characters come
  // first, and the ninth, 00E9, needs two bytes in UTF-8.
  w.reading(cat({units({20}), raw({0, 'a', 0, 'b', 0, 'c', 0, 'd', 0, 'e', 0, 'f', 0, 'g', 0, 'h', 0x00, 0xE9, 0, 0})}));
  char* back = nullptr;
  ASSERT_TRUE(QvrXdr_String(&w.s, &back, 0));
  EXPECT_STREQ(back, "abcdefgh\xC3\xA9");
  std::free(back);
}

// Compares each text with itself after a trip out and back, in both modes. There are no fixed
// bytes here, so this shows that the two directions agree and not what they send.
TEST(WireStrings, NonAsciiTextsRoundTripThroughTheConverter) {
  const char* samples[] = {"Grüße aus Köln", "Ελληνικά", "日本語テキスト", "mixed ASCII and €"};
  for (const char* t : samples) {
    SCOPED_TRACE(t);
    for (uint32_t mode : {QVR_XDR_STRING_NORMAL, QVR_XDR_STRING_COMPLEMENTED}) {
      Wire w;
      w.writing();
      w.s.stringMode = mode;
      char* in = const_cast<char*>(t);
      ASSERT_TRUE(QvrXdr_String(&w.s, &in, 0));
      w.reading(w.out());
      w.s.stringMode = mode;
      char* out = nullptr;
      ASSERT_TRUE(QvrXdr_String(&w.s, &out, 0));
      EXPECT_STREQ(out, t);
      std::free(out);
    }
  }
}

TEST(WireStrings, DecodingIntoBuffers) {
  Wire w;
  // A count of 0 leaves an empty text in a buffer and an empty pointer empty.
  w.reading(units({0, 0}));
  // Filled beforehand, so the empty text has to be written by the decoder. The first call hands
  // over this buffer with its size as the limit; the second passes a null pointer with limit 0,
  // which would ask for an allocation if there were a text.
  char buffer[8] = "xyz";
  char* p = buffer;
  char* none = nullptr;
  ASSERT_TRUE(QvrXdr_String(&w.s, &p, sizeof buffer));
  ASSERT_TRUE(QvrXdr_String(&w.s, &none, 0));
  EXPECT_STREQ(buffer, "");
  EXPECT_EQ(none, nullptr);

  // 30 bytes of UCS-2 (14 characters and the zero) do not fit a fixed string of 10.
  w.reading(text("ABCDEFGHIJKLMN"));
  char small[10] = {};
  EXPECT_FALSE(QvrXdr_FixedString(&w.s, small, sizeof small));
  // The stream keeps two records of a failure: the converter's own code in lastError, and in fault
  // the kind of failure.
  EXPECT_EQ(w.s.lastError, UCONV_OUTPUT_TOO_SMALL);
  EXPECT_EQ(w.s.fault, static_cast<uint32_t>(QVR_XDR_FAULT_CONVERT));

  // A text of a limit's size with its zero fits exactly.
  w.reading(text("ABCDEFGHI"));
  ASSERT_TRUE(QvrXdr_FixedString(&w.s, small, sizeof small));
  EXPECT_STREQ(small, "ABCDEFGHI");
}

TEST(WireStrings, PeerTextWithoutItsZeroIsEndedOrRefused) {
  // The count 4 covers two characters and nothing more.
  const Bytes noZero = raw({0, 0, 0, 4, 0x00, 0x41, 0x00, 0x42});
  Wire w;
  w.reading(noZero);
  char* p = nullptr;
  ASSERT_TRUE(QvrXdr_String(&w.s, &p, 0));
  // The decoder added the missing zero in the memory it allocated.
  EXPECT_STREQ(p, "AB");
  std::free(p);

  w.reading(noZero);
  // "AB" fills both bytes and leaves no room for the zero, so the decoder refuses it and does not
  // hand back an unterminated array.
  char two[2] = {};
  EXPECT_FALSE(QvrXdr_FixedString(&w.s, two, sizeof two));
  EXPECT_EQ(w.s.lastError, UCONV_OUTPUT_TOO_SMALL);
}

TEST(WireStrings, FullFixedArrayWithoutZeroGoesOutCutToItsSize) {
  // Four letters with no zero among them; the encoder may not read beyond the array's size and
  // sends three letters and a zero.
  char full[4] = {'A', 'B', 'C', 'D'};
  Wire w;
  w.writing();
  ASSERT_TRUE(QvrXdr_FixedString(&w.s, full, sizeof full));
  EXPECT_EQ(hex(w.out()), hex(text("ABC")));
}

TEST(WireStrings, InvalidClientTextIsAConverterFailure) {
  Wire w;
  w.writing();
  // The byte FF does not occur in valid UTF-8. The test asks for any code but 0, so it does not
  // depend on which one the converter reports.
  char bad[] = "\xFF\xFE broken";
  char* p = bad;
  EXPECT_FALSE(QvrXdr_String(&w.s, &p, 0));
  EXPECT_NE(w.s.lastError, 0);
  EXPECT_EQ(w.s.fault, static_cast<uint32_t>(QVR_XDR_FAULT_CONVERT));
}

// A small record with a number and a heap text, so a freed record that leaks its text can be
// noticed by a leak checker.
struct Pair {
  uint32_t a;
  char* name;
};
// The untyped record pointer is the signature that the optional and array codecs call. The first
// failing field ends the record.
bool pairCodec(QvrXdrStream* s, void* r) {
  auto* p = static_cast<Pair*>(r);
  return QvrXdr_U32(s, &p->a) && QvrXdr_String(s, &p->name, 0);
}
struct Holder {
  Pair* pair;
};
// Hands over the address of the pointer and not the pointer itself, so that decoding can store a
// newly allocated record there.
bool holderCodec(QvrXdrStream* s, void* r) {
  return QvrXdr_Optional(s, reinterpret_cast<void**>(&static_cast<Holder*>(r)->pair), sizeof(Pair), pairCodec);
}

TEST(WireRecords, OptionalRecordAbsentReadsNothingMore) {
  Wire w;
  // A presence word of 1 means that the record is absent, and 0 that it follows. The next unit
  // must stay unread, which leaves 4 bytes.
  w.reading(units({1, 0xDEADBEEF}));
  Pair* p = nullptr;
  ASSERT_TRUE(QvrXdr_Optional(&w.s, reinterpret_cast<void**>(&p), sizeof(Pair), pairCodec));
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(w.unread(), 4u);

  // Anything but 0 and 1 is not a presence word.
  w.reading(units({7}));
  EXPECT_FALSE(QvrXdr_Optional(&w.s, reinterpret_cast<void**>(&p), sizeof(Pair), pairCodec));
  EXPECT_EQ(w.s.fault, static_cast<uint32_t>(QVR_XDR_FAULT_BAD_DATA));
}

TEST(WireRecords, ArrayOfOptionalRecordsFreesEveryElementAndTwiceIsHarmless) {
  char one[] = "one";
  char three[] = "three";
  Pair p1{1, one}, p3{3, three};
  // The null in the middle checks that an absent element takes its place in the array without
  // shifting the one after it.
  Holder src[3] = {{&p1}, {nullptr}, {&p3}};
  Holder* srcp = src;
  uint16_t count = 3;
  Wire w;
  w.writing();
  // The 5 is the most elements allowed, and the 0 after it the capacity of an existing array,
  // which matters just for decoding into one.
  ASSERT_TRUE(QvrXdr_Array(&w.s, reinterpret_cast<void**>(&srcp), &count, 5, 0, sizeof(Holder), holderCodec));

  w.reading(w.out());
  Holder* got = nullptr;
  uint16_t gotCount = 0;
  ASSERT_TRUE(QvrXdr_Array(&w.s, reinterpret_cast<void**>(&got), &gotCount, 5, 0, sizeof(Holder), holderCodec));
  ASSERT_EQ(gotCount, 3);
  EXPECT_STREQ(got[0].pair->name, "one");
  EXPECT_EQ(got[1].pair, nullptr);
  EXPECT_EQ(got[2].pair->a, 3u);

  // QvrXdr_Free passes the codec a single record pointer, so array and count are bundled into one.
  // The record takes over what the decode allocated.
  struct Arr {
    Holder* h;
    uint16_t n;
  } arr{got, gotCount};
  auto arrCodec = [](QvrXdrStream* s, void* r) {
    auto* a = static_cast<Arr*>(r);
    return QvrXdr_Array(s, reinterpret_cast<void**>(&a->h), &a->n, 5, a->n, sizeof(Holder), holderCodec);
  };
  EXPECT_TRUE(QvrXdr_Free(arrCodec, &arr));
  // The first free leaves a null pointer behind; that is what lets the second one succeed without
  // releasing anything again.
  EXPECT_EQ(arr.h, nullptr);
  EXPECT_TRUE(QvrXdr_Free(arrCodec, &arr));

  // A count above the maximum is refused before anything is allocated.
  w.reading(units({6}));
  Holder* none = nullptr;
  uint16_t n = 0;
  EXPECT_FALSE(QvrXdr_Array(&w.s, reinterpret_cast<void**>(&none), &n, 5, 0, sizeof(Holder), holderCodec));
  // The count 6 is above the 5 allowed, and the input holds no elements at all, so the fault must
  // come from the count alone.
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(w.s.fault, static_cast<uint32_t>(QVR_XDR_FAULT_LIMIT));
}

// Decoding into an array the caller already has: the count may fill it but
// never run past it, and a refused count leaves the array and its count as
// they were. A null pointer still gets a new array of the count.
TEST(WireRecords, ArrayDecodedIntoAnExistingArrayStaysInsideItsCapacity) {
  auto elem = [](QvrXdrStream* st, void* e) { return QvrXdr_U32(st, static_cast<uint32_t*>(e)); };
  struct Case {
    const char* name;
    uint16_t wireCount;
    bool existing;
    bool ok;
  };
  constexpr uint16_t kCapacity = 3;
  const Case cases[] = {
      {"below the capacity", 2, true, true},
      {"at the capacity", 3, true, true},
      {"above the capacity", 4, true, false},
      {"far above, under the maximum", 9, true, false},
      {"fresh array, above that capacity", 4, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The count comes first, then 100, 101 and so on, so each element shows its own position.
    Bytes wire = units({c.wireCount});
    for (uint32_t i = 0; i < c.wireCount; ++i) wire = cat({wire, units({100 + i})});
    Wire w;
    w.reading(wire);
    // Guard words after the caller's array show any element written past it.
    uint32_t block[kCapacity + 2] = {7, 7, 7, 0xEEEEEEEE, 0xEEEEEEEE};
    uint32_t* p = c.existing ? block : nullptr;
    // Set to 3 for the fresh array as well; the capacity must count only when there is an array,
    // or a wire count of 4 would be refused there.
    uint16_t n = kCapacity;
    // Two bounds apply: the maximum of 10 and the capacity of 3. A count of 9 passes the first, so
    // the second must refuse it.
    const bool ok = QvrXdr_Array(&w.s, reinterpret_cast<void**>(&p), &n, 10, kCapacity, sizeof(uint32_t), elem);
    EXPECT_EQ(ok, c.ok);
    EXPECT_EQ(block[kCapacity], 0xEEEEEEEEu);
    EXPECT_EQ(block[kCapacity + 1], 0xEEEEEEEEu);
    if (c.ok) {
      ASSERT_NE(p, nullptr);
      EXPECT_EQ(n, c.wireCount);
      for (uint16_t i = 0; i < n; ++i) EXPECT_EQ(p[i], 100u + i);
      // The caller's array must be filled in place, and the null pointer must have been replaced
      // by a new one.
      EXPECT_EQ(p == block, c.existing);
    } else {
      EXPECT_EQ(w.s.fault, static_cast<uint32_t>(QVR_XDR_FAULT_LIMIT));
      EXPECT_EQ(p, block);
      EXPECT_EQ(n, kCapacity);
      // The first element still has its old value, so the refusal came before any element was
      // written.
      EXPECT_EQ(block[0], 7u);
    }
    // The block lives on the stack; only an array that the decoder allocated may be freed.
    if (p != block) std::free(p);
  }
}

// A reader that cannot tell how much is left, like a connection.
struct Trickle {
  Bytes data;
  size_t pos = 0;
};
bool trickleRead(QvrXdrStream* s, void* buffer, uint32_t count) {
  auto* t = static_cast<Trickle*>(s->io);
  // Gives the full count or fails without moving on. The position advances only after this check,
  // so it cannot pass the end and the subtraction cannot wrap.
  if (count > t->data.size() - t->pos) return false;
  std::memcpy(buffer, t->data.data() + t->pos, count);
  t->pos += count;
  return true;
}

TEST(WireHostilePeer, CountsBeyondWhatRemainsOrTheLimitsAreRefused) {
  struct Case {
    const char* name;
    Bytes wire;
    bool known;  // the reader knows how much is left
    std::function<bool(QvrXdrStream*)> decode;
    uint32_t fault;
  };
  auto string = [](QvrXdrStream* s) {
    char* p = nullptr;
    const bool ok = QvrXdr_String(s, &p, 0);
    // Freed after a failed decode too, which relies on the decoder leaving the pointer null or
    // pointing to memory the caller may free.
    std::free(p);
    return ok;
  };
  auto opaque = [](QvrXdrStream* s) {
    void* p = nullptr;
    uint32_t n = 0;
    const bool ok = QvrXdr_CountedOpaque(s, &p, &n);
    std::free(p);
    return ok;
  };
  auto u32array = [](QvrXdrStream* s) {
    uint32_t* p = nullptr;
    uint16_t n = 0;
    auto elem = [](QvrXdrStream* st, void* e) { return QvrXdr_U32(st, static_cast<uint32_t*>(e)); };
    // The highest maximum the count's type allows, so 60000 gets past it and something else has to
    // stop the array.
    const bool ok = QvrXdr_Array(s, reinterpret_cast<void**>(&p), &n, 0xFFFF, 0, sizeof(uint32_t), elem);
    // The elements are plain numbers that own nothing, so one free is enough.
    std::free(p);
    return ok;
  };
  // Which fault appears depends on what the reader knows. A text of 100 bytes with 4 left is a
  // limit fault when the remainder is known, because the count is refused up front; otherwise the
  // decoder reads until the reader fails, an I/O fault. Counts such as 0x7FFFFFF0 exceed a fixed
  // limit and are refused even then.
  const std::vector<Case> cases = {
      {"text longer than the input", units({100, 0x00410042}), true, string, QVR_XDR_FAULT_LIMIT},
      {"text over the text limit", units({0x7FFFFFF0}), false, string, QVR_XDR_FAULT_LIMIT},
      {"text cut short", units({100, 0x00410042}), false, string, QVR_XDR_FAULT_IO},
      {"data over the data limit", units({0xFFFFFFFF}), false, opaque, QVR_XDR_FAULT_LIMIT},
      {"data longer than the input", units({32u << 20, 1, 2}), true, opaque, QVR_XDR_FAULT_LIMIT},
      {"data cut short, size unknown", units({32u << 20, 1, 2}), false, opaque, QVR_XDR_FAULT_IO},
      {"array longer than the input", units({60000, 1}), true, u32array, QVR_XDR_FAULT_LIMIT},
      {"array cut short, size unknown", units({60000, 1, 2, 3}), false, u32array, QVR_XDR_FAULT_IO},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Wire w;
    Trickle t{c.wire};
    if (c.known) {
      w.reading(c.wire);
    } else {
      // Takes over by hand what reading() does in the other branch, with the trickling reader in
      // its place.
      w.s.op = QVR_XDR_DECODE;
      w.s.reader = trickleRead;
      w.s.io = &t;
      // Turns off the comparison with what is left; only the fixed limits and the reader itself
      // can stop a decode now.
      w.s.remainingKnown = 0;
    }
    EXPECT_FALSE(c.decode(&w.s));
    EXPECT_EQ(w.s.fault, c.fault);
  }
}

TEST(WireByteOrder, HelpersReadAndWriteBigEndian) {
  uint8_t b[8] = {};
  // Each writer is checked against the bytes or a reader, so a pair that wrongly agreed on
  // little-endian order would still be caught by the byte comparisons.
  QvrXdr_WriteBe16(b, 0x1234);
  EXPECT_EQ(hex(Bytes(b, b + 2)), "1234");
  EXPECT_EQ(QvrXdr_ReadBe16(b), 0x1234);
  EXPECT_EQ(QvrXdr_Be16ToHost(b), 0x1234);
  QvrXdr_HostToBe16(b, 0xBEEF);
  EXPECT_EQ(QvrXdr_ReadBe16(b), 0xBEEF);

  QvrXdr_WriteBe32(b, 0x01020304);
  EXPECT_EQ(hex(Bytes(b, b + 4)), "01020304");
  EXPECT_EQ(QvrXdr_Be32ToHost(b), 0x01020304u);
  QvrXdr_WriteBe32b(b, 0xA0B0C0D0);
  EXPECT_EQ(QvrXdr_ReadBe32(b), 0xA0B0C0D0u);
  QvrXdr_HostToBe32(b, 7);
  EXPECT_EQ(hex(Bytes(b, b + 4)), "00000007");

  // Takes the high word first, and the reader joins the two into one number.
  QvrXdr_WriteBe64(b, 0x01020304, 0x05060708);
  EXPECT_EQ(hex(Bytes(b, b + 8)), "01020304 05060708");
  EXPECT_EQ(QvrXdr_ReadBe64(b), 0x0102030405060708u);

  // Sign 0, exponent 127 for a factor of 1, and the top fraction bit for one half: 1.5.
  const Bytes half = units({0x3FC00000});
  EXPECT_EQ(QvrXdr_ReadBeFloat(half.data()), 1.5f);
  // The sign bit is set and the exponent is 1024, one above the bias of 1023, which gives -2.0.
  const Bytes minusTwo = units({0xC0000000, 0});
  EXPECT_EQ(QvrXdr_ReadBeDouble(minusTwo.data()), -2.0);
}

TEST(WireStream, CreateWithoutClientCodePageOpensNoConverterAndPassesTextUnchanged) {
  QvrXdrStream s{};
  // A client code page of 0 means no conversion: the create succeeds, opens neither converter and
  // leaves the op at free, so an operation has to be chosen before coding.
  ASSERT_TRUE(QvrXdr_Create(&s, CodePages::get(), 0, 37));
  EXPECT_EQ(s.toClient, nullptr);
  EXPECT_EQ(s.toWire, nullptr);
  EXPECT_EQ(s.op, static_cast<uint32_t>(QVR_XDR_FREE));
  EXPECT_EQ(s.wide, 0u);
  QvrXdrMemory m;
  QvrXdr_AttachWriter(s, m);
  char t[] = "ab";
  char* p = t;
  ASSERT_TRUE(QvrXdr_String(&s, &p, 0));
  // The writer is finished before its memory is looked at; the bytes are compared only after that.
  QvrXdr_FinishWriter(s, m);
  // The text goes out in single bytes, so its count is 3, two letters and the zero, with one byte
  // of padding after it.
  EXPECT_EQ(hex(m.out), hex(raw({0, 0, 0, 3, 'a', 'b', 0, 0})));
  // Closing must also succeed when no converter was ever opened.
  EXPECT_TRUE(QvrXdr_CloseConverters(&s, 1));

  // An unknown client code page fails the create with the converter's code.
  QvrXdrStream bad{};
  EXPECT_FALSE(QvrXdr_Create(&bad, CodePages::get(), 99999, kWire));
  EXPECT_EQ(bad.lastError, UCONV_NOT_SUPPORTED);
}

}  // namespace
