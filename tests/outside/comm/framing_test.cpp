// Records byte by byte: what the framing sends for messages of each size
// with and without compression, how it reads records back (stale sequence
// numbers, units across records, long records), what it does with records
// that cannot be right, and the resync message.
#include <zlib.h>

#include <cstring>
#include <random>
#include <string_view>

#include <gtest/gtest.h>

#include "tav/cs/wire/framing.h"
#include "tav/cs/wire/request_headers.h"
#include "tests/support/peer/protocol_peer.h"

namespace {

using ostrell::peer::Bytes;
using ostrell::peer::extendedRecord;
using ostrell::peer::join;
using ostrell::peer::MemoryConnection;
using ostrell::peer::plainRecord;
using ostrell::peer::words;

// The range is half open, so slice(b, 0, 8184) and slice(b, 8184, 16368) meet without overlap.
// Nothing checks the bounds: from must not exceed to, and to must not exceed b.size().
Bytes slice(const Bytes& b, size_t from, size_t to) { return Bytes(b.begin() + from, b.begin() + to); }

Bytes compressible(size_t n) {
  Bytes b(n);
  // The literal has 16 characters, so i % 16 stays off its closing NUL. The text repeats from byte
  // 16 on, which gives deflate long matches.
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>("archive records "[i % 16]);
  return b;
}

Bytes noise(size_t n, unsigned seed = 7) {
  // The seed is fixed, so a run can be repeated exactly. Two calls with the same seed share their
  // prefix: noise(30) is the start of noise(40).
  std::mt19937 random(seed);
  Bytes b(n);
  for (auto& x : b) x = static_cast<uint8_t>(random());
  return b;
}

Bytes inflateAll(const Bytes& z) {
  // The room is fixed at 1 MiB. A stream that is damaged or inflates to more gives an empty
  // result, which cannot equal the non-empty bodies it is compared with.
  Bytes out(1 << 20);
  uLongf length = out.size();
  if (uncompress(out.data(), &length, z.data(), z.size()) != Z_OK) return {};
  out.resize(length);
  return out;
}

Bytes deflateAll(const Bytes& in) {
  // compressBound gives the worst case for this input size, so the output cannot run out of room
  // even for noise.
  Bytes out(compressBound(in.size()));
  uLongf length = out.size();
  compress(out.data(), &length, in.data(), in.size());
  out.resize(length);
  return out;
}

// One message of the given bytes, written through the stream's window.
bool sendMessage(MemoryConnection& m, uint32_t sequence, const Bytes& body, bool compression) {
  // Compression and sequence number are set before the body is encoded. QvrXdr_Opaque adds no
  // count of its own: 300 body bytes become a record of 308, the other 8 being the record header.
  // If encoding fails, the flush is skipped and the result is false.
  QvrComm_SetCompression(m.stream(), compression ? 1 : 0);
  QvrComm_BeginMessage(m.stream(), sequence);
  m.stream()->op = QVR_XDR_ENCODE;
  return QvrXdr_Opaque(m.stream(), const_cast<uint8_t*>(body.data()), static_cast<uint32_t>(body.size())) &&
         QvrComm_FlushMessage(m.stream());
}

// The word in first is the sequence number of a plain record and 0xFFFFFFFF for an extended one.
// The length counts the whole record, header included, and bytes holds that same span.
struct Record {
  uint32_t first;
  uint32_t length;
  Bytes bytes;
};

// The records the connection sent, split by their length words.
std::vector<Record> recordsOf(const Bytes& sent) {
  std::vector<Record> out;
  size_t at = 0;
  while (at + 8 <= sent.size()) {
    const uint32_t length = QvrXdr_ReadBe32(sent.data() + at + 4);
    // A length under 8 could not cover its own header, and 0 would keep the loop in place for
    // good. Stopping here leaves at short of the end, so the check after the loop reports the bad
    // record.
    if (length < 8 || at + length > sent.size()) break;
    out.push_back({QvrXdr_ReadBe32(sent.data() + at), length, slice(sent, at, at + length)});
    at += length;
  }
  EXPECT_EQ(at, sent.size()) << "the records must cover every byte sent";
  return out;
}

TEST(FramingSend, ASmallMessageIsOnePlainRecord) {
  MemoryConnection m;
  const Bytes body = compressible(300);
  ASSERT_TRUE(sendMessage(m, 5, body, true));
  // Compression is on, yet 300 bytes go out uncompressed: 8 header bytes and 300 body bytes.
  // Header and body must leave in a single send call.
  EXPECT_EQ(m.transport.sent, plainRecord(5, body));
  EXPECT_EQ(m.transport.sent.size(), 308u);
  EXPECT_EQ(m.transport.sendCalls, 1);
}

TEST(FramingSend, WithoutCompressionALongMessageIsFullPlainRecordsAndARest) {
  MemoryConnection m;
  const Bytes body = noise(30000);
  ASSERT_TRUE(sendMessage(m, 9, body, false));
  // A full record is 8192 bytes, 8 of header and 8184 of body. Three full bodies take 24552 of the
  // 30000 bytes and the fourth record carries the remaining 5448. The four share sequence number
  // 9.
  EXPECT_EQ(m.transport.sent, join({plainRecord(9, slice(body, 0, 8184)), plainRecord(9, slice(body, 8184, 16368)),
                                    plainRecord(9, slice(body, 16368, 24552)), plainRecord(9, slice(body, 24552, 30000))}));
}

TEST(FramingSend, AMessageOverFiveHundredTwelveBytesFitsOneCompressedRecord) {
  MemoryConnection m;
  const Bytes body = compressible(600);
  ASSERT_TRUE(sendMessage(m, 3, body, true));
  const auto records = recordsOf(m.transport.sent);
  ASSERT_EQ(records.size(), 1u);
  const Bytes& r = records[0].bytes;
  // The extended header is five words: the marker, the total length, the sequence number, the
  // letter 'O' (0x4F) and the flags. Flags 2 mark a last record that follows no other.
  EXPECT_EQ(slice(r, 0, 20), words({0xFFFFFFFFu, static_cast<uint32_t>(r.size()), 3, 0x4F, 2}));
  EXPECT_EQ(inflateAll(slice(r, 20, r.size())), body);
}

TEST(FramingSend, ALongCompressedMessageFlagsItsFirstFollowingAndLastRecords) {
  MemoryConnection m;
  // Incompressible bytes make many records, some with a chunk that overshoots.
  const Bytes body = noise(100000);
  ASSERT_TRUE(sendMessage(m, 12, body, true));
  const auto records = recordsOf(m.transport.sent);
  // A record holds at most 8192 - 20 = 8172 compressed bytes and noise does not shrink, so 100000
  // bytes need at least 13 records. The looser bound of 10 just proves that the message was split.
  ASSERT_GT(records.size(), 10u);
  Bytes z;
  for (size_t i = 0; i < records.size(); ++i) {
    const Bytes& r = records[i].bytes;
    EXPECT_EQ(records[i].first, 0xFFFFFFFFu);
    EXPECT_LE(r.size(), 8192u);
    EXPECT_EQ(QvrXdr_ReadBe32(r.data() + 8), 12u);
    EXPECT_EQ(QvrXdr_ReadBe32(r.data() + 12), 0x4Fu);
    // Bit 1 says that a record continues an earlier one and bit 2 that it is the last. The first
    // record has 0, the middle ones 1 and the last 3.
    const uint32_t expected = (i > 0 ? 1u : 0u) | (i + 1 == records.size() ? 2u : 0u);
    EXPECT_EQ(QvrXdr_ReadBe32(r.data() + 16), expected) << "record " << i;
    z.insert(z.end(), r.begin() + 20, r.end());
  }
  // The bodies joined without their headers form one zlib stream; a record is not a stream of its
  // own.
  EXPECT_EQ(inflateAll(z), body);
}

TEST(FramingSend, AShortSendFailsAndMarksTheConnectionBroken) {
  MemoryConnection m;
  // The message needs 308 bytes, so a limit of 100 cuts the send short in the middle of the
  // record.
  m.transport.sendLimit = 100;
  EXPECT_FALSE(sendMessage(m, 1, compressible(300), true));
  EXPECT_TRUE(m.conn()->broken);
}

// ---- Reading ------------------------------------------------------------------

// Reads one reply of code 85 (one u32) as the request engine does.
bool readValueReply(MemoryConnection& m, uint32_t* value) {
  // SyncReply has to find the record of the current message before decoding starts. If it fails,
  // value stays untouched and there is nothing to free.
  QvrReply reply{};
  if (!QvrComm_SyncReply(m.stream())) return false;
  m.stream()->op = QVR_XDR_DECODE;
  const bool ok = QvrXdr_DecodeReply(m.stream(), &reply);
  *value = reply.args.value.value;
  // This runs after a failed decode too, since parts of the reply may already be allocated. The
  // value has to be copied out before it.
  QvrXdr_Free(QvrXdr_Reply, &reply);
  return ok && reply.code == QVR_REQ_CDROM_ID;
}

// These are 12 bytes: status 0, the request code and the value. The tests below cut them by byte
// position, so a change of layout also changes their cuts.
const Bytes kValueReply = words({0, QVR_REQ_CDROM_ID, 0xCAFEBABE});

TEST(FramingRead, RecordsOfOlderSequenceNumbersAreDroppedWhole) {
  MemoryConnection m;
  m.conn()->sequence = 8;
  // Two of the three records numbered 7 hold noise, and one of those claims to be compressed. They
  // pass only if old records are skipped by length, without being decoded or inflated.
  m.transport.feed(join({plainRecord(7, words({0, QVR_REQ_CDROM_ID, 1})), plainRecord(7, noise(40)),
                         extendedRecord(7, 'O', 2, noise(30)), plainRecord(8, kValueReply)}));
  uint32_t value = 0;
  ASSERT_TRUE(readValueReply(m, &value));
  EXPECT_EQ(value, 0xCAFEBABEu);
  EXPECT_EQ(m.transport.unread(), 0u);
  EXPECT_FALSE(m.conn()->broken);
}

TEST(FramingRead, AReplyCutAnywhereAcrossTwoRecordsReadsAsOne) {
  const Bytes z = deflateAll(kValueReply);
  // The cuts run from 1 to 11, so most of them fall inside a four-byte unit, which the reader must
  // put together from two records.
  for (size_t cut = 1; cut < kValueReply.size(); ++cut) {
    MemoryConnection m;
    m.conn()->sequence = 2;
    m.transport.feed(join({plainRecord(2, slice(kValueReply, 0, cut)), plainRecord(2, slice(kValueReply, cut, 12))}));
    uint32_t value = 0;
    EXPECT_TRUE(readValueReply(m, &value)) << "plain cut at " << cut;
    EXPECT_EQ(value, 0xCAFEBABEu);
  }
  // Here one zlib stream is cut, so the inflater has to keep its state from the first record
  // (flags 0) to the last (flags 3).
  for (size_t cut = 1; cut < z.size(); ++cut) {
    MemoryConnection m;
    m.conn()->sequence = 2;
    m.transport.feed(join({extendedRecord(2, 'O', 0, slice(z, 0, cut)), extendedRecord(2, 'O', 3, slice(z, cut, z.size()))}));
    uint32_t value = 0;
    EXPECT_TRUE(readValueReply(m, &value)) << "compressed cut at " << cut;
    EXPECT_EQ(value, 0xCAFEBABEu);
  }
}

TEST(FramingRead, ExtendedStoredBodiesAreHandedOutAsTheyStand) {
  // For these letters the body is the 12 reply bytes as they are; running them through inflate
  // would fail the read.
  for (char letter : {'N', 'D'}) {
    MemoryConnection m;
    m.conn()->sequence = 4;
    m.transport.feed(extendedRecord(4, letter, 2, kValueReply));
    uint32_t value = 0;
    EXPECT_TRUE(readValueReply(m, &value)) << letter;
    EXPECT_EQ(value, 0xCAFEBABEu);
  }
}

TEST(FramingRead, ARecordLongerThanEightKilobytesIsAcceptedAndTheBufferGrows) {
  MemoryConnection m;
  m.conn()->sequence = 1;
  const Bytes data = noise(20000);
  m.transport.feed(plainRecord(1, join({words({0, QVR_REQ_OBJECT_DATA, static_cast<uint32_t>(data.size())}), data})));
  QvrReply reply{};
  ASSERT_TRUE(QvrComm_SyncReply(m.stream()));
  m.stream()->op = QVR_XDR_DECODE;
  ASSERT_TRUE(QvrXdr_DecodeReply(m.stream(), &reply));
  ASSERT_EQ(reply.args.data.length, data.size());
  EXPECT_EQ(std::memcmp(reply.args.data.data, data.data(), data.size()), 0);
  // The record is 8 header bytes, three words (12) and 20000 data bytes, so the buffer must have
  // grown to at least 20020.
  EXPECT_GE(m.conn()->receiveBuffer.size(), 20020u);
  QvrXdr_Free(QvrXdr_Reply, &reply);
}

// The closed field matters for truncated records. With the connection still open, missing bytes
// merely end the read for now and do not mark it broken, as the cancelled receive below shows.
struct BadRecord {
  const char* name;
  Bytes bytes;
  bool closed;  // the peer closed the connection after them
};

class FramingHostile : public ::testing::TestWithParam<BadRecord> {};

TEST_P(FramingHostile, FailsCleanlyWithoutAllocatingWhatTheRecordClaims) {
  MemoryConnection m;
  m.conn()->sequence = 1;
  m.transport.feed(GetParam().bytes);
  m.transport.closed = GetParam().closed;
  uint32_t value = 0;
  EXPECT_FALSE(readValueReply(m, &value));
  EXPECT_TRUE(m.conn()->broken);
  // The buffer may keep its usual size with a little slack. A claimed length such as 0x7FFFFFF0
  // must be refused before it is used to size anything.
  EXPECT_LE(m.conn()->receiveBuffer.size(), 8192u + 64u);
}

INSTANTIATE_TEST_SUITE_P(
    Records, FramingHostile,
    ::testing::Values(BadRecord{"LengthBeyondTheLimit", words({1, 0x7FFFFFF0u}), false},
                      BadRecord{"LengthJustOverTheLimit", words({1, QVR_COMM_MAX_RECORD + 1}), false},
                      BadRecord{"LengthShorterThanAPlainHeader", words({1, 4}), false},
                      BadRecord{"LengthShorterThanAnExtendedHeader", words({0xFFFFFFFFu, 12, 1}), false},
                      BadRecord{"UnknownCompressionLetter", extendedRecord(1, 'Q', 2, kValueReply), false},
                      BadRecord{"BodyThatDoesNotInflate", extendedRecord(1, 'O', 2, noise(64)), false},
                      BadRecord{"TruncatedRecord", slice(plainRecord(1, kValueReply), 0, 14), true},
                      BadRecord{"TruncatedHeader", words({1}), true}),
    [](const ::testing::TestParamInfo<BadRecord>& info) { return std::string(info.param.name); });

// The stale record is 108 bytes long. The 30 that arrive first are its header and 22 body bytes;
// they must stay counted in received, so that the other 78 complete the record and the next one
// starts at the right place.
TEST(FramingRead, ACancelledReceiveLeavesTheRecordHalfReadAndTheNextReadGoesOn) {
  MemoryConnection m;
  m.conn()->sequence = 6;
  const Bytes stale = plainRecord(5, noise(100));
  // The cancelled wait got the header and part of an old record.
  m.transport.feed(slice(stale, 0, 30));
  uint32_t value = 0;
  EXPECT_FALSE(readValueReply(m, &value));
  EXPECT_FALSE(m.conn()->broken);
  EXPECT_EQ(m.conn()->received, 30u);
  // The rest arrives with the answer of the current message.
  m.transport.feed(join({slice(stale, 30, stale.size()), plainRecord(6, kValueReply)}));
  ASSERT_TRUE(readValueReply(m, &value));
  EXPECT_EQ(value, 0xCAFEBABEu);
}

TEST(FramingRead, ARecordOfAnotherNumberInTheMiddleOfAReplyFailsIt) {
  MemoryConnection m;
  m.conn()->sequence = 3;
  // The first 8 bytes bring status and code, and the value would come from a record numbered 4. A
  // newer number is not skipped like an older one, yet the stream is still in step at a record
  // boundary.
  m.transport.feed(join({plainRecord(3, slice(kValueReply, 0, 8)), plainRecord(4, slice(kValueReply, 8, 12))}));
  uint32_t value = 0;
  EXPECT_FALSE(readValueReply(m, &value));
  EXPECT_FALSE(m.conn()->broken) << "a resync can still drop it";
}

// ---- Resync ---------------------------------------------------------------------

// A text as it travels: count with the NUL, UCS-2 high byte first, padding.
Bytes wireText(std::string_view ascii) {
  // "ADMIN" gives a count of 12 (six units of two bytes) and needs no padding. An empty text gives
  // a count of 2, the NUL alone, and two padding bytes. The high byte is set to 0, so this holds
  // for ASCII alone.
  Bytes body;
  for (char c : ascii) {
    body.push_back(0);
    body.push_back(static_cast<uint8_t>(c));
  }
  body.push_back(0);
  body.push_back(0);
  Bytes out = words({static_cast<uint32_t>(body.size())});
  out.insert(out.end(), body.begin(), body.end());
  while (out.size() % 4 != 0) out.push_back(0);
  return out;
}

TEST(FramingResync, SendsCodeTwoWithTheNextNumberAndWaitsForItsReply) {
  MemoryConnection m;
  auto session = std::make_unique<QvrSession>();
  session->info.optionFlags = QVR_OPT_LEVEL_842;
  session->clientKind = 1;
  session->clientType = 8;
  session->clientCcsid = 1208;
  session->clientPid = 77;
  std::memcpy(session->userId, "ADMIN", 6);
  m.conn()->sequence = 10;
  // Still on the way: the rest of the cancelled reply (10); then a reply of
  // another code and the resync reply (11), which asks to close.
  m.transport.feed(join({plainRecord(10, noise(64)), plainRecord(11, words({0, QVR_REQ_LOGOFF, 0})),
                         plainRecord(11, words({0, QVR_REQ_RESYNC, 1}))}));
  int disconnect = 0;
  // QVR_RC_CANCELLED is the result of a resync that worked. The number moves from 10 to 11, which
  // makes the noise record stale, and the logoff reply is passed over although its number fits.
  // The last word of the resync reply ends up in disconnect.
  EXPECT_EQ(QvrComm_Resync(session.get(), m.stream(), &disconnect, nullptr), QVR_RC_CANCELLED);
  EXPECT_EQ(disconnect, 1);
  EXPECT_EQ(m.conn()->sequence, 11u);
  const Bytes request = join({words({0, QVR_OPT_LEVEL_842, 1, 8, 1208}), wireText("ADMIN"), wireText(""),
                              words({77, 1, QVR_REQ_RESYNC, 0, 0, 0, 0})});
  EXPECT_EQ(m.transport.sent, plainRecord(11, request));
}

TEST(FramingResync, AConnectionThatFailsGivesTheCommunicationCode) {
  MemoryConnection m;
  auto session = std::make_unique<QvrSession>();
  m.transport.closed = true;
  int disconnect = 0;
  EXPECT_EQ(QvrComm_Resync(session.get(), m.stream(), &disconnect, nullptr), QVR_RC_COMM_FAILURE);
  EXPECT_EQ(disconnect, 0);
}

}  // namespace
