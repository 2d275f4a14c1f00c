// The LZW codec on its own: the exact data format, chunked work, and what it
// does with data it must refuse.
#include <gtest/gtest.h>

#include <map>
#include <utility>

#include "tav/cs/codec/qvrlzw.h"
#include "tests/tav/cs/codec/codec_test_data.h"

namespace ostrell::codec::test {
namespace {

// A writer of the format kept as plain as possible, bit by bit, to check the
// real encoder against. `padClearGroup` false writes a clear group only as far
// as its bits reach, as writers that the re-feed reading exists for did.
Bytes referenceCompress(const Bytes& data, int w, bool padClearGroup, uint8_t flags) {
  Bytes out;
  if (data.empty()) return out;
  out = {0xF1, 0xD9, flags};
  std::map<std::pair<uint32_t, uint8_t>, uint32_t> dict;
  uint8_t group[16] = {};
  uint32_t bits = 0;
  uint32_t n = 9;
  const uint32_t full = 1u << w;
  const uint32_t firstMax = w == 9 ? full : 511;
  uint32_t maxc = firstMax;
  uint32_t next = 257;
  auto setBit = [&](uint32_t pos, bool on) {
    if (on)
      group[pos / 8] |= static_cast<uint8_t>(1u << (pos % 8));
    else
      group[pos / 8] &= static_cast<uint8_t>(~(1u << (pos % 8)));
  };
  auto put = [&](uint32_t code) {
    for (uint32_t b = 0; b < n; ++b) setBit(bits + b, (code >> b) & 1);
    bits += n;
    for (uint32_t pos = bits; pos % 8 != 0; ++pos) setBit(pos, false);  // the last byte is written whole
    if (bits == 8 * n) {
      out.insert(out.end(), group, group + n);
      bits = 0;
    }
  };
  auto flushWhole = [&] {
    if (bits > 0) out.insert(out.end(), group, group + n);
    bits = 0;
  };
  uint32_t ent = data[0];
  for (size_t i = 1; i < data.size(); ++i) {
    const uint8_t c = data[i];
    auto it = dict.find({ent, c});
    if (it != dict.end()) {
      ent = it->second;
      continue;
    }
    put(ent);
    if (next > maxc) {
      flushWhole();
      ++n;
      maxc = n == static_cast<uint32_t>(w) ? full : (1u << n) - 1;
    }
    if (next < full) {
      dict[{ent, c}] = next++;
    } else {
      dict.clear();
      next = 257;
      put(256);
      if (padClearGroup) {
        flushWhole();
      } else {
        out.insert(out.end(), group, group + (bits + 7) / 8);
        bits = 0;
      }
      n = 9;
      maxc = firstMax;
    }
    ent = c;
  }
  put(ent);
  if (next > maxc) flushWhole();
  out.insert(out.end(), group, group + (bits + 7) / 8);
  return out;
}

struct Result {
  int rc = QVRLZW_OK;
  Bytes out;
};

// Runs a codec over the data in input pieces and output pieces of the given sizes.
template <typename State, typename Fn>
Result runCodec(State* st, Fn fn, const Bytes& in, size_t inPiece, size_t outPiece) {
  Result r;
  Bytes buf(outPiece);
  size_t pos = 0;
  for (int guard = 0; guard < 50000000; ++guard) {
    const size_t len = std::min(inPiece, in.size() - pos);
    const int finish = pos + len == in.size();
    size_t used = 0;
    size_t written = 0;
    int status = 0;
    r.rc = fn(st, in.data() + pos, len, &used, buf.data(), buf.size(), &written, finish, &status);
    r.out.insert(r.out.end(), buf.begin(), buf.begin() + static_cast<long>(written));
    pos += used;
    if (r.rc != QVRLZW_OK || status == QVRLZW_END) return r;
    if (status == QVRLZW_INPUT_USED && used < len) {
      ADD_FAILURE() << "input reported used while some is left";
      return r;
    }
  }
  ADD_FAILURE() << "codec made no progress";
  return r;
}

Result compress(const Bytes& in, int w, size_t inPiece = SIZE_MAX, size_t outPiece = 1 << 20) {
  QvrLzwEncoder* enc = nullptr;
  EXPECT_EQ(QvrLzw_InitEncoder(&enc, w), QVRLZW_OK);
  Result r = runCodec(enc, QvrLzw_Encode, in, inPiece, outPiece);
  QvrLzw_FreeEncoder(enc);
  return r;
}

Result expand(const Bytes& in, int limit, size_t inPiece = SIZE_MAX, size_t outPiece = 1 << 20) {
  QvrLzwDecoder* dec = nullptr;
  EXPECT_EQ(QvrLzw_InitDecoder(&dec, limit), QVRLZW_OK);
  Result r = runCodec(dec, QvrLzw_Decode, in, inPiece, outPiece);
  QvrLzw_FreeDecoder(dec);
  return r;
}

// Header and 9-bit codes packed by hand, for data no writer would make.
Bytes handPacked(uint8_t flags, std::initializer_list<uint32_t> codes) {
  Bytes out = {0xF1, 0xD9, flags};
  uint64_t acc = 0;
  int bits = 0;
  for (uint32_t c : codes) {
    acc |= uint64_t{c} << bits;
    bits += 9;
    while (bits >= 8) {
      out.push_back(static_cast<uint8_t>(acc));
      acc >>= 8;
      bits -= 8;
    }
  }
  if (bits > 0) out.push_back(static_cast<uint8_t>(acc));
  return out;
}

TEST(LzwCodec, WritesTheDocumentedBytes) {
  const Bytes abab = {'a', 'b', 'a', 'b', 'a', 'b', 'a', 'b'};
  // 97, 98, 257, 259, 98 in 9-bit codes after F1 D9 and W=12 | 0x80.
  EXPECT_EQ(compress(abab, 12).out, (Bytes{0xF1, 0xD9, 0x8C, 0x61, 0xC4, 0x04, 0x1C, 0x28, 0x06}));
  EXPECT_EQ(compress(Bytes{'q'}, 12).out.size(), 5u);
  const Result empty = compress(Bytes{}, 16);
  EXPECT_EQ(empty.rc, QVRLZW_OK);
  EXPECT_TRUE(empty.out.empty());
  EXPECT_TRUE(expand(Bytes{}, 16).out.empty());
}

// Compares with the bit-by-bit writer, including the tails of the clear
// groups that readers of the re-feed variant look at.
TEST(LzwCodec, EncoderMatchesThePlainWriterAcrossDictionaryClears) {
  const Bytes data = concat({reportText(60000, 7), randomBytes(110000, 8), Bytes(3000, 0), reportText(5000, 9)});
  for (int w : {9, 12, 14, 16}) {
    SCOPED_TRACE(w);
    const Bytes expected = referenceCompress(data, w, true, static_cast<uint8_t>(0x80 | w));
    EXPECT_EQ(compress(data, w).out, expected);
    EXPECT_EQ(compress(data, w, 777, 1).out, expected);  // byte-sized output, odd input pieces
    const Result back = expand(expected, 16, 1, 3);
    EXPECT_EQ(back.rc, QVRLZW_OK);
    EXPECT_EQ(back.out, data);
  }
}

TEST(LzwCodec, ReadsUnpaddedClearGroupsThroughTheRefeedVariant) {
  const Bytes data = concat({randomBytes(20000, 11), reportText(20000, 12), randomBytes(90000, 13)});
  for (int w : {9, 12, 16}) {
    SCOPED_TRACE(w);
    const Bytes unpadded = referenceCompress(data, w, false, static_cast<uint8_t>(0x80 | w));
    const Result refeed = expand(unpadded, 16, 5, 4096);
    EXPECT_EQ(refeed.rc, QVRLZW_OK);
    EXPECT_EQ(refeed.out, data);
    // Read plainly, the bytes after the clear code are skipped and the data is lost.
    Bytes plain = unpadded;
    plain[2] |= 0x40;
    EXPECT_NE(expand(plain, 16).out, data);
  }
}

// Groups are read straight from the input while whole groups are there, and
// through the group buffer otherwise: every input piece size reads the same,
// padded or not, across clears and width changes.
TEST(LzwCodec, ReadsTheSameWhateverTheInputPieces) {
  const Bytes data = concat({reportText(70000, 21), randomBytes(90000, 22), Bytes(5000, 'x'), reportText(9000, 23)});
  for (int w : {9, 13, 16}) {
    for (bool padded : {true, false}) {
      const Bytes packed = referenceCompress(data, w, padded, static_cast<uint8_t>(0x80 | w));
      for (size_t inPiece : {size_t{SIZE_MAX}, size_t{65536}, size_t{1001}, size_t{17}, size_t{9}}) {
        SCOPED_TRACE(std::to_string(w) + (padded ? " padded " : " unpadded ") + std::to_string(inPiece));
        const Result back = expand(packed, 16, inPiece, 65536);
        EXPECT_EQ(back.rc, QVRLZW_OK);
        EXPECT_EQ(back.out, data);
      }
    }
  }
}

TEST(LzwCodec, WidthLimitComesFromTheTypeAndTheData) {
  const Bytes data = reportText(50000, 4);
  const Bytes wide = compress(data, 16).out;
  QvrLzwDecoder* dec = nullptr;
  ASSERT_EQ(QvrLzw_InitDecoder(&dec, 12), QVRLZW_OK);
  uint8_t out[64];
  size_t used = 0, written = 0;
  int status = 0;
  EXPECT_EQ(QvrLzw_Decode(dec, wide.data(), wide.size(), &used, out, sizeof out, &written, 0, &status),
            QVRLZW_BAD_WIDTH);
  EXPECT_EQ(QvrLzw_Decode(dec, wide.data(), wide.size(), &used, out, sizeof out, &written, 0, &status),
            QVRLZW_BAD_WIDTH);  // stays failed
  QvrLzw_FreeDecoder(dec);

  EXPECT_EQ(expand(compress(data, 12).out, 16).out, data);             // narrower data under a wider limit
  EXPECT_EQ(expand(handPacked(0x88, {97}), 16).rc, QVRLZW_BAD_WIDTH);  // W = 8 is no width
}

TEST(LzwCodec, RefusesDataThatIsNotLzwOrIsCorrupt) {
  struct Case {
    const char* what;
    Bytes data;
    int rc;
  };
  const Case cases[] = {
      {"other magic", {0x1F, 0x9D, 0x90, 0x61, 0x00}, QVRLZW_BAD_MAGIC},
      {"second magic byte", {0xF1, 0x00}, QVRLZW_BAD_MAGIC},
      {"header cut off", {0xF1, 0xD9}, QVRLZW_CORRUPT},
      {"code above the next free code", handPacked(0x90, {97, 98, 259}), QVRLZW_CORRUPT},
      {"first code not a byte", handPacked(0x90, {300}), QVRLZW_CORRUPT},
      {"clear code first", handPacked(0x90, {256}), QVRLZW_CORRUPT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(expand(c.data, 16, 1, 7).rc, c.rc);
  }
  // The code equal to the next free code is the one allowed ahead of its
  // entry: the previous string and its own first byte.
  const Result kwk = expand(handPacked(0x90, {97, 257, 258}), 16);
  EXPECT_EQ(kwk.rc, QVRLZW_OK);
  EXPECT_EQ(kwk.out, (Bytes{'a', 'a', 'a', 'a', 'a', 'a'}));
}

// A long run makes strings of thousands of bytes: they must come out whole
// through outputs much smaller than one string.
TEST(LzwCodec, LongStringsThroughSmallOutputs) {
  const Bytes data = concat({Bytes(200000, 'z'), reportText(2000, 5)});
  const Bytes packed = compress(data, 16, 4096, 3).out;
  EXPECT_EQ(packed, compress(data, 16).out);
  for (size_t outPiece : {size_t{1}, size_t{2}, size_t{17}, size_t{600}}) {
    SCOPED_TRACE(outPiece);
    EXPECT_EQ(expand(packed, 16, 3, outPiece).out, data);
  }
}

// An encoder started again, with the same widest width or another, forgets
// everything of the data before.
TEST(LzwCodec, RestartedEncoderWritesWhatAFreshOneWrites) {
  const Bytes first = concat({reportText(20000, 3), randomBytes(30000, 4)});
  const Bytes second = concat({reportText(20000, 5), randomBytes(30000, 4)});
  QvrLzwEncoder* enc = nullptr;
  for (int w : {16, 16, 11, 11, 16}) {
    SCOPED_TRACE(w);
    ASSERT_EQ(QvrLzw_InitEncoder(&enc, w), QVRLZW_OK);
    EXPECT_EQ(runCodec(enc, QvrLzw_Encode, first, 4096, 1000).out, compress(first, w).out);
    ASSERT_EQ(QvrLzw_InitEncoder(&enc, w), QVRLZW_OK);
    EXPECT_EQ(runCodec(enc, QvrLzw_Encode, second, SIZE_MAX, 1 << 20).out,
              referenceCompress(second, w, true, static_cast<uint8_t>(0x80 | w)));
  }
  QvrLzw_FreeEncoder(enc);
}

TEST(LzwCodec, RestartKeepsWorking) {
  QvrLzwDecoder* dec = nullptr;
  ASSERT_EQ(QvrLzw_InitDecoder(&dec, 16), QVRLZW_OK);
  const Bytes bad = {0x00, 0x01, 0x02};
  uint8_t out[16];
  size_t used = 0, written = 0;
  int status = 0;
  EXPECT_EQ(QvrLzw_Decode(dec, bad.data(), bad.size(), &used, out, sizeof out, &written, 1, &status), QVRLZW_BAD_MAGIC);
  ASSERT_EQ(QvrLzw_InitDecoder(&dec, 16), QVRLZW_OK);
  const Bytes data = reportText(3000, 6);
  EXPECT_EQ(runCodec(dec, QvrLzw_Decode, compress(data, 13).out, 100, 100).out, data);
  QvrLzw_FreeDecoder(dec);
}

}  // namespace
}  // namespace ostrell::codec::test
