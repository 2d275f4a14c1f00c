// Compression streams: round trips of every type through any buffer sizes,
// offset and limit, the calling protocol, bad data, and the type choice.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "tav/cs/codec/qvrcmp.h"
#include "tests/tav/cs/codec/codec_test_data.h"

namespace ostrell::codec::test {
namespace {

// N and D leave the data uncompressed. O is zlib, L is LZW with codes up to 12 bits and Z is LZW
// with codes up to 16 bits.
constexpr char kTypes[] = {'N', 'D', 'O', 'L', '3', '4', '5', 'Z'};

struct StreamRun {
  int rc = -1;  // the result that ended the run: 3 at a proper end
  Bytes out;
  // Each Process result is kept in order, so a test can count the output reports as well as look
  // at the end.
  std::vector<int> results;
};

// Drives a stream the way its callers do: input in pieces, each piece again
// after an output report, the end mark after the last piece.
StreamRun runStream(char inType, char outType, const Bytes& in, size_t piece, size_t outSize, uint64_t start = 0,
                    uint64_t limit = 0) {
  StreamRun run;
  QvrCmpStream* s = nullptr;
  // If opening fails there is no stream to close, and the open code itself becomes the result of
  // the run.
  run.rc = QvrCmp_Open(inType, outType, start, limit, nullptr, &s);
  if (run.rc != QVRCMP_OK) return run;
  Bytes buf(outSize);
  size_t pos = 0;
  // The bound makes a stream that never reaches its end stop with a wrong result instead of
  // hanging the test.
  for (long guard = 0; guard < 100000000; ++guard) {
    const size_t len = std::min(piece, in.size() - pos);
    // Once pos has reached the end of the input, len is 0 and the pointer null: that is the end
    // mark. It is repeated for as long as the stream still reports output.
    const uint8_t* data = len > 0 ? in.data() + pos : nullptr;
    size_t produced = 0;
    run.rc = QvrCmp_Process(s, data, len, buf.data(), buf.size(), &produced);
    run.results.push_back(run.rc);
    // pos stays where it is, so the next call offers the same piece again. The stream must
    // remember how much of it was already used.
    if (run.rc == QVRCMP_OUTPUT) {
      run.out.insert(run.out.end(), buf.begin(), buf.begin() + static_cast<long>(produced));
    } else if (run.rc == QVRCMP_NEED_INPUT) {
      if (len == 0) {
        ADD_FAILURE() << "the stream asked for input after the end mark";
        break;
      }
      // Only a request for input means that the whole piece was consumed. Moving on after an
      // output report would lose the unread rest.
      pos += len;
    } else {
      break;
    }
  }
  QvrCmp_Close(s);
  return run;
}

// The output made with large buffers serves as the reference for the other tests. A failure is
// reported here, but the bytes are still returned.
Bytes packed(char type, const Bytes& data) {
  const StreamRun r = runStream('N', type, data, 1 << 20, 1 << 16);
  EXPECT_EQ(r.rc, QVRCMP_END) << type;
  return r.out;
}

struct Sizes {
  size_t outSize;
  size_t piece;
};

TEST(CmpStream, EveryTypeRoundTripsThroughAnyBufferSizes) {
  const Bytes& data = mixedData();
  // The sizes run from single bytes to pieces larger than the output, and mostly do not divide one
  // another, so that codes and buffer ends fall at changing places.
  const Sizes sizes[] = {{1, 7}, {2, 1}, {17, 333}, {4099, 65539}, {65536, 250000}};
  for (char type : kTypes) {
    for (const Sizes& sz : sizes) {
      SCOPED_TRACE(std::string(1, type) + " out " + std::to_string(sz.outSize) + " piece " + std::to_string(sz.piece));
      const StreamRun there = runStream('N', type, data, sz.piece, sz.outSize);
      ASSERT_EQ(there.rc, QVRCMP_END);
      if (type != 'N' && type != 'D') {
        EXPECT_LT(there.out.size(), data.size());
      }
      EXPECT_EQ(there.out, packed(type, data));  // the same bytes whatever the buffers
      // The way back uses other sizes than the way there, for example pieces of 9 with 2 bytes of
      // output after pieces of 7 with 1, so success can't depend on both directions stopping at
      // the same points.
      const StreamRun back = runStream(type, 'N', there.out, sz.piece + 2, sz.outSize + 1);
      ASSERT_EQ(back.rc, QVRCMP_END);
      EXPECT_TRUE(back.out == data);
    }
  }
}

TEST(CmpStream, RecodesFromOneTypeToAnother) {
  const Bytes& data = mixedData();
  const std::pair<char, char> pairs[] = {{'O', 'Z'}, {'Z', 'L'}, {'L', 'O'}, {'3', '5'}, {'N', 'D'}, {'O', 'O'}};
  for (auto [from, to] : pairs) {
    SCOPED_TRACE((std::string{from, '>', to}));
    const StreamRun recoded = runStream(from, to, packed(from, data), 5001, 3000);
    ASSERT_EQ(recoded.rc, QVRCMP_END);
    // The recoded bytes must equal those of packing the plain data directly, so the result does
    // not depend on the type it came from.
    EXPECT_EQ(recoded.out, packed(to, data));
  }
}

TEST(CmpStream, OffsetAndLimitCutExactly) {
  const Bytes data = concat({reportText(90000, 21), randomBytes(10000, 22)});
  struct Cut {
    // A limit of 0 means no limit: {99999, 0} yields the last byte of the 100000.
    uint64_t start, limit;
  };
  // Around the middle buffer's size (32767), the data's end and past it.
  const Cut cuts[] = {{0, 0},       {0, 1},         {1, 0},          {100, 50},  {32766, 3},
                      {32767, 1},   {32768, 40000}, {99999, 0},      {99999, 5}, {100000, 0},
                      {100005, 10}, {12345, 70000}, {50000, 1000000}};
  for (char type : {'N', 'O', 'L', 'Z'}) {
    const Bytes in = packed(type, data);
    for (const Cut& c : cuts) {
      SCOPED_TRACE(std::string(1, type) + " start " + std::to_string(c.start) + " limit " + std::to_string(c.limit));
      // Both ends are clamped so that the expected slice is valid even for cuts past the end:
      // {100005, 10} gives 100000 for both. The check further down then expects a failure for
      // those.
      const size_t from = static_cast<size_t>(std::min<uint64_t>(c.start, data.size()));
      const size_t to =
          c.limit == 0 ? data.size() : static_cast<size_t>(std::min<uint64_t>(from + c.limit, data.size()));
      const Bytes expected(data.begin() + static_cast<long>(from), data.begin() + static_cast<long>(to));
      const StreamRun run = runStream(type, 'N', in, 4093, 777, c.start, c.limit);
      // A part that reaches past the data's end is no part of it: the data was cut short.
      if (c.start > data.size() || (c.limit != 0 && c.start + c.limit > data.size())) {
        // {99999, 5} would end at 100004 and fails. {100000, 0} starts exactly at the end, asks
        // for nothing beyond it and ends properly with no bytes.
        EXPECT_EQ(run.rc, QVRCMP_CODEC_FAILED);
        continue;
      }
      EXPECT_EQ(run.rc, QVRCMP_END);
      EXPECT_TRUE(run.out == expected) << run.out.size() << " bytes, expected " << expected.size();
    }
  }
  // A cut written compressed.
  const StreamRun cut = runStream('Z', 'O', packed('Z', data), 999, 64, 4000, 30000);
  ASSERT_EQ(cut.rc, QVRCMP_END);
  // Offset and limit count uncompressed bytes: 30000 from position 4000 end at 34000.
  EXPECT_TRUE(runStream('O', 'N', cut.out, 100, 100).out == Bytes(data.begin() + 4000, data.begin() + 34000));
}

TEST(CmpStream, StoredToStoredCopiesWithTheCallersLimits) {
  int passThrough = -1;
  QvrCmpStream* s = nullptr;
  ASSERT_EQ(QvrCmp_Open('N', 'D', 0, 0, &passThrough, &s), QVRCMP_OK);
  // Pass-through is reported only when both types are stored and nothing is cut. With the offset
  // and limit of the next open, the data has to go through the stream.
  EXPECT_EQ(passThrough, 1);
  // The stream is handed in again without a close, and the open sets it up anew.
  ASSERT_EQ(QvrCmp_Open('N', 'N', 100, 50, &passThrough, &s), QVRCMP_OK);  // reuse
  EXPECT_EQ(passThrough, 0);

  Bytes in(1000);
  // Multiplying by 7 repeats only after 256 bytes, so a copy shifted by less than that is noticed.
  for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<uint8_t>(i * 7);
  Bytes out(4096);
  // The 99 shows that the call resets the count even when it produces nothing.
  size_t produced = 99;
  // All 1000 bytes are taken, but the 50 wanted ones are held back, although the output has room.
  // They come out with the end mark.
  EXPECT_EQ(QvrCmp_Process(s, in.data(), in.size(), out.data(), out.size(), &produced), QVRCMP_NEED_INPUT);
  EXPECT_EQ(produced, 0u);
  EXPECT_EQ(QvrCmp_Process(s, nullptr, 0, out.data(), out.size(), &produced), QVRCMP_OUTPUT);
  ASSERT_EQ(produced, 50u);
  EXPECT_EQ(0, std::memcmp(out.data(), in.data() + 100, 50));
  EXPECT_EQ(QvrCmp_Process(s, nullptr, 0, out.data(), out.size(), &produced), QVRCMP_END);
  // Calling again after the end is allowed and gives the same result with no bytes.
  EXPECT_EQ(QvrCmp_Process(s, nullptr, 0, out.data(), out.size(), &produced), QVRCMP_END);
  EXPECT_EQ(produced, 0u);
  EXPECT_EQ(QvrCmp_Close(s), QVRCMP_OK);
}

TEST(CmpStream, ZlibIntoSmallOutputReportsUntilTheEnd) {
  const Bytes data = reportText(5000, 31);
  const StreamRun run = runStream('O', 'N', packed('O', data), 1 << 20, 20);
  EXPECT_EQ(run.rc, QVRCMP_END);
  EXPECT_EQ(run.out, data);
  // 5000 bytes into a buffer of 20 make 250 full reports. The end comes as a result of its own and
  // not together with the last bytes.
  EXPECT_EQ(std::count(run.results.begin(), run.results.end(), QVRCMP_OUTPUT), 250);
  EXPECT_EQ(run.results.back(), QVRCMP_END);
}

TEST(CmpStream, EmptyData) {
  for (char type : kTypes) {
    SCOPED_TRACE(type);
    const StreamRun there = runStream('N', type, Bytes{}, 10, 10);
    EXPECT_EQ(there.rc, QVRCMP_END);
    // A zlib stream always has its frame; LZW writes not even a header.
    EXPECT_EQ(there.out.empty(), type != 'O');
    // Input of no bytes at all is read as empty data for every type, even for zlib, whose own
    // encoding of empty data has bytes.
    const StreamRun back = runStream(type, 'N', Bytes{}, 10, 10);
    EXPECT_EQ(back.rc, QVRCMP_END);
    EXPECT_TRUE(back.out.empty());
  }
}

TEST(CmpStream, BadDataGivesItsOwnCodeAndStaysFailed) {
  const Bytes data = reportText(70000, 41);
  const Bytes zlib = packed('O', data);
  Bytes flipped = zlib;
  flipped[zlib.size() / 2] ^= 0x5A;
  Bytes badLzw = packed('L', data);
  // The second byte belongs to the magic, so the failure is found before any code is read.
  badLzw[1] = 0x9D;
  // Codes 97, 98, then 259 where 258 is the next free code.
  const Bytes aboveFree = {0xF1, 0xD9, 0x90, 0x61, 0xC4, 0x0C, 0x04};
  struct Case {
    const char* what;
    char type;
    Bytes in;
    int rc;
  };
  const Case cases[] = {
      {"zlib cut off", 'O', Bytes(zlib.begin(), zlib.end() - 9), QVRCMP_CODEC_FAILED},
      {"zlib cut in half", 'O', Bytes(zlib.begin(), zlib.begin() + static_cast<long>(zlib.size() / 2)),
       QVRCMP_CODEC_FAILED},
      {"zlib damaged", 'O', flipped, QVRCMP_CODEC_FAILED},
      {"16-bit LZW read as 12-bit", 'L', packed('Z', data), QVRCMP_BAD_WIDTH},
      {"LZW magic wrong", 'L', badLzw, QVRCMP_BAD_MAGIC},
      {"zlib read as LZW", 'Z', zlib, QVRCMP_BAD_MAGIC},
      {"LZW code above the next free code", 'Z', aboveFree, QVRCMP_CODEC_FAILED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const StreamRun run = runStream(c.type, 'N', c.in, 1000, 500);
    EXPECT_EQ(run.rc, c.rc);
  }
  // Data whose length is known (a document's locator names it) fails closed
  // whatever its compression when the data ends before that length.
  for (char type : {'N', 'O', 'L', '3', '4', '5', 'Z'}) {
    const Bytes in = packed(type, data);
    SCOPED_TRACE(std::string(1, type));
    // With a known length, missing bytes are an error. Without one, stored data cut at two thirds
    // would look like a shorter document.
    EXPECT_EQ(runStream(type, 'N', Bytes(in.begin(), in.begin() + static_cast<long>(in.size() * 2 / 3)), 1000, 500, 0,
                        data.size())
                  .rc,
              QVRCMP_CODEC_FAILED);
    // One byte more than the data holds is already too much, while the exact length below
    // succeeds.
    EXPECT_EQ(runStream(type, 'N', in, 1000, 500, 0, data.size() + 1).rc, QVRCMP_CODEC_FAILED);
    EXPECT_EQ(runStream(type, 'N', in, 1000, 500, 10, 0xFFFFFFF0u).rc, QVRCMP_CODEC_FAILED);
    const StreamRun whole = runStream(type, 'N', in, 1000, 500, 0, data.size());
    EXPECT_EQ(whole.rc, QVRCMP_END);
    EXPECT_TRUE(whole.out == data);
  }

  QvrCmpStream* s = nullptr;
  // This stream is driven by hand because runStream stops at the first error, and the point here
  // is what a further call returns.
  ASSERT_EQ(QvrCmp_Open('L', 'N', 0, 0, nullptr, &s), QVRCMP_OK);
  Bytes out(100);
  size_t produced = 0;
  EXPECT_EQ(QvrCmp_Process(s, badLzw.data(), badLzw.size(), out.data(), out.size(), &produced), QVRCMP_BAD_MAGIC);
  // Other input does not revive a failed stream: it repeats its first code, and closing it still
  // succeeds.
  EXPECT_EQ(QvrCmp_Process(s, data.data(), data.size(), out.data(), out.size(), &produced), QVRCMP_BAD_MAGIC);
  EXPECT_EQ(QvrCmp_Close(s), QVRCMP_OK);
}

TEST(CmpStream, OpenRefusesUnknownTypes) {
  QvrCmpStream* s = nullptr;
  EXPECT_EQ(QvrCmp_Open('N', 'Q', 0, 0, nullptr, &s), QVRCMP_BAD_TYPE);
  EXPECT_EQ(s, nullptr);
  ASSERT_EQ(QvrCmp_Open('O', 'N', 0, 0, nullptr, &s), QVRCMP_OK);
  // The open frees the stream it was given and nulls the pointer, so the caller must not close it
  // afterwards.
  EXPECT_EQ(QvrCmp_Open('x', 'N', 0, 0, nullptr, &s), QVRCMP_BAD_TYPE);  // a reused stream is freed
  EXPECT_EQ(s, nullptr);
  EXPECT_EQ(QvrCmp_Close(nullptr), QVRCMP_OK);
}

// The caller may hand one buffer, holding the whole input, as input and
// output: the output then must not overwrite input that is still to be read.
TEST(CmpStream, InputAndOutputInOneBuffer) {
  const Bytes& data = mixedData();
  for (char type : {'O', 'Z', 'N'}) {
    SCOPED_TRACE(type);
    const Bytes in = packed(type, data);
    QvrCmpStream* s = nullptr;
    // Stored data is encoded to zlib here, since copying N to N would not put the encoder to work
    // in a shared buffer.
    ASSERT_EQ(QvrCmp_Open(type, type == 'N' ? 'O' : 'N', 0, 0, nullptr, &s), QVRCMP_OK);
    Bytes buf(in.size() + 100);
    std::memcpy(buf.data(), in.data(), in.size());
    Bytes out;
    size_t len = in.size();
    size_t produced = 0;
    int rc;
    // The end mark here is a length of 0 with a pointer that is not null, so the length alone
    // decides. If the stream asked for input after it, the loop would stop and the check for the
    // end below would fail.
    while ((rc = QvrCmp_Process(s, buf.data(), len, buf.data(), buf.size(), &produced)) == QVRCMP_OUTPUT ||
           (rc == QVRCMP_NEED_INPUT && len > 0)) {
      if (rc == QVRCMP_OUTPUT)
        out.insert(out.end(), buf.begin(), buf.begin() + static_cast<long>(produced));
      else
        len = 0;  // the end mark
    }
    EXPECT_EQ(rc, QVRCMP_END);
    EXPECT_EQ(QvrCmp_Close(s), QVRCMP_OK);
    // For stored input the collected output is zlib data and has to be decoded before it can be
    // compared.
    EXPECT_TRUE((type == 'N' ? runStream('O', 'N', out, 1 << 20, 4096).out : out) == data);
  }
}

TEST(CmpStream, MisuseIsRefusedNotFollowed) {
  QvrCmpStream* s = nullptr;
  ASSERT_EQ(QvrCmp_Open('N', 'Z', 0, 0, nullptr, &s), QVRCMP_OK);
  uint8_t in[10] = {};
  size_t produced = 0;
  EXPECT_EQ(QvrCmp_Process(s, in, sizeof in, in, 0, &produced), QVRCMP_CODEC_FAILED);
  EXPECT_EQ(QvrCmp_Process(s, in, sizeof in, nullptr, 0, &produced), QVRCMP_CODEC_FAILED);
  QvrCmp_Close(s);
  // Close can't reset the caller's pointer, and Open takes a pointer that is not null for a stream
  // to reuse. Without this line the next open would work on freed memory.
  s = nullptr;
  EXPECT_EQ(QvrCmp_Process(nullptr, in, sizeof in, in, sizeof in, &produced), QVRCMP_CODEC_FAILED);

  // Buffers that shrink between calls, where the stream still works inside them.
  const Bytes data = reportText(100000, 71);
  Bytes out(4096);
  ASSERT_EQ(QvrCmp_Open('N', 'Z', 0, 0, nullptr, &s), QVRCMP_OK);  // the input is the middle buffer
  EXPECT_EQ(QvrCmp_Process(s, data.data(), data.size(), out.data(), 64, &produced), QVRCMP_OUTPUT);
  // The stream still has a place inside the 100000 bytes it was offered before. A length of 5
  // can't contain that place, so the call is refused instead of reading past the end.
  EXPECT_EQ(QvrCmp_Process(s, data.data(), 5, out.data(), 64, &produced), QVRCMP_CODEC_FAILED);
  QvrCmp_Close(s);
  s = nullptr;
  const Bytes z = packed('Z', data);
  ASSERT_EQ(QvrCmp_Open('Z', 'N', 0, 0, nullptr, &s), QVRCMP_OK);  // the output is the middle buffer
  EXPECT_EQ(QvrCmp_Process(s, z.data(), 100, out.data(), out.size(), &produced), QVRCMP_NEED_INPUT);
  // The bytes decoded by the previous call wait in the caller's output buffer, though none were
  // reported. A size of 10 no longer covers them.
  EXPECT_EQ(QvrCmp_Process(s, z.data() + 100, 100, out.data(), 10, &produced), QVRCMP_CODEC_FAILED);
  QvrCmp_Close(s);
}

TEST(CmpStream, ClosingAZlibEncoderBeforeItsEndReportsTheLoss) {
  QvrCmpStream* s = nullptr;
  ASSERT_EQ(QvrCmp_Open('N', 'O', 0, 0, nullptr, &s), QVRCMP_OK);
  const Bytes data = reportText(1000, 51);
  Bytes out(4096);
  size_t produced = 0;
  EXPECT_EQ(QvrCmp_Process(s, data.data(), data.size(), out.data(), out.size(), &produced), QVRCMP_NEED_INPUT);
  // The end mark was never given, so the encoder had not finished its output. Close is the last
  // chance to tell the caller that the data is incomplete.
  EXPECT_EQ(QvrCmp_Close(s), QVRCMP_CODEC_FAILED);
}

TEST(CmpStream, ZlibDataIsStandardZlib) {
  const Bytes data = reportText(20000, 61);
  const Bytes z = packed('O', data);
  Bytes back(data.size());
  // zlib's uncompress takes the room in the buffer through this variable and returns the real
  // length in it.
  uLongf backLen = back.size();
  ASSERT_EQ(uncompress(back.data(), &backLen, z.data(), z.size()), Z_OK);
  EXPECT_EQ(backLen, data.size());
  EXPECT_TRUE(back == data);
}

TEST(CmpType, ShouldCompress) {
  // Compression pays from 200 bytes on, whatever the compressing type. Stored types give 0 at any
  // size, and an unknown type gives -1, so the result must not be used as a plain truth value.
  EXPECT_EQ(QvrCmp_ShouldCompress('O', 200), 1);
  EXPECT_EQ(QvrCmp_ShouldCompress('O', 199), 0);
  EXPECT_EQ(QvrCmp_ShouldCompress('Z', 1 << 20), 1);
  EXPECT_EQ(QvrCmp_ShouldCompress('L', 0), 0);
  EXPECT_EQ(QvrCmp_ShouldCompress('N', 5000), 0);
  EXPECT_EQ(QvrCmp_ShouldCompress('D', 5000), 0);
  EXPECT_EQ(QvrCmp_ShouldCompress('q', 5000), -1);
}

TEST(CmpType, ChooseTypeBySize) {
  struct Case {
    char requested, current;
    uint64_t size;
    char newCurrent, recorded;  // '?' = left as it was
  };
  // For data not yet compressed the size outweighs the request: below 200 bytes it stays N and is
  // recorded as D, then come L, 3 from 30000, 4 from 60000, 5 from 90000 and Z from 120000. A
  // request for Z at 29999 bytes thus gives L. Size 0 does not count as small: N becomes Z and O
  // stays O. A requested D keeps the data stored. If the current type already compresses, it is
  // kept and D is recorded.
  const Case cases[] = {
      {'O', 'N', 150, 'N', 'D'},      {'O', 'N', 50000, '3', '3'},  {'D', 'N', 50000, 'N', 'D'},
      {'N', 'N', 0, 'Z', 'Z'},        {'O', 'N', 0, 'O', 'O'},      {'L', 'N', 199, 'N', 'D'},
      {'L', 'N', 200, 'L', 'L'},      {'Z', 'N', 29999, 'L', 'L'},  {'4', 'N', 30000, '3', '3'},
      {'L', 'N', 59999, '3', '3'},    {'L', 'N', 60000, '4', '4'},  {'L', 'N', 89999, '4', '4'},
      {'5', 'N', 90000, '5', '5'},    {'L', 'N', 119999, '5', '5'}, {'L', 'N', 120000, 'Z', 'Z'},
      {'N', 'N', 1u << 30, 'Z', 'Z'}, {'X', 'N', 5000, 'N', '?'},   {'L', 'O', 5000, 'O', 'D'},
      {'N', 'Z', 10, 'Z', 'D'},       {'D', 'D', 10, 'D', 'D'},     {'L', '3', 0, '3', 'D'},
      {'L', 'X', 5000, 'X', '?'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE((std::string{c.requested, ' ', c.current, ' '} + std::to_string(c.size)));
    // The current type is both input and output, so each case works on a copy. The recorded type
    // is output only, and the '?' survives when either type is unknown.
    char current = c.current;
    char recorded = '?';
    QvrCmp_ChooseType(c.requested, &current, &recorded, c.size);
    EXPECT_EQ(current, c.newCurrent);
    EXPECT_EQ(recorded, c.recorded);
  }
}

}  // namespace
}  // namespace ostrell::codec::test
