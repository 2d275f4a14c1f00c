// Request and reply headers: byte-exact headers at each level the server can
// have, the logon texts complemented, refused codes, and a round trip of
// every request and reply code with their payloads.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "tests/tav/cs/wire/wire_payload_samples.h"
#include "tests/tav/cs/wire/wire_samples.h"
#include "tests/tav/cs/wire/wire_test_support.h"

using namespace wiretest;

namespace {

// The session block of makeSession() without logon info.
Bytes sessionBlock(uint32_t options) {
  // The closing 1 says that no logon info follows. With logon info attached, the logon test
  // expects 0 in this place and then the logon fields. Texts are length-coded by text(), so they
  // stand between the two runs of words.
  return cat({units({0, options, QVR_CLIENT_KIND_USER, QVR_CLIENT_TYPE_SUITE, kUtf8}), text("ADA"), text("ACCT"),
              units({4242, 1})});
}

// Encodes a request through a fresh stream whose level starts at `level`.
Bytes encodeRequest(QvrRequest& r, uint32_t level = 0, QvrXdrStream* out = nullptr) {
  // The level passed in seeds the stream only. A request with a session replaces it with the level
  // of that session, while one without a session keeps it, which is why the tests read the stream
  // state afterwards.
  Wire w(level);
  w.writing();
  EXPECT_TRUE(QvrXdr_EncodeRequest(&w.s, &r)) << "fault " << w.s.fault;
  // Copied out because w ends with this function. Callers use the copy for its flags, level and
  // string mode.
  if (out != nullptr) *out = w.s;
  return w.out();
}

TEST(RequestHeader, ProtocolLevelRequestHasNoSessionWhateverTheStreamLevel) {
  QvrRequest r{};
  r.code = QVR_REQ_PROTOCOL_LEVEL;
  r.args.level.level = 0x8A2;
  QvrXdrStream after{};
  const Bytes got = encodeRequest(r, kAllFlags, &after);
  // The six words are 1 for no session, the code, words A and B, an empty header text and the
  // level argument. Word C is absent although the stream started with every flag on, so a request
  // without session takes the shortest header.
  EXPECT_EQ(hex(got), hex(units({1, 0, 0, 0, 0, 0x8A2})));
  // A request without session leaves the stream's level as it was.
  EXPECT_EQ(after.flags, kAllFlags);
}

// Two session bits act independently. The 842 bit adds word C after B, and the 8A0 bit adds the
// second option word right after the session block. The first option word travels inside the
// block, so a reader knows both answers before it meets the optional words.
TEST(RequestHeader, SessionLevelBitsDecideTheOptionalHeaderWords) {
  struct Case {
    const char* name;
    uint32_t options;
    uint32_t options2;
    Bytes afterBlock;  // second option word, then code, A, B, [C], header text
    uint32_t flags;    // the stream flags the encoder sets
  };
  const uint32_t l842 = QVR_OPT_LEVEL_842;
  const uint32_t l8a0 = QVR_OPT_LEVEL_8A0;
  const uint32_t o2 = QVR_OPT2_LONG_LOGON_REPLY | QVR_OPT2_INT64 | QVR_OPT2_QUERY_112;
  // In the first case the second option word is not sent, yet its long-logon-reply and 64-bit bits
  // still show in the encoder's stream flags. What the wire carries and what the stream is set to
  // are therefore checked separately.
  const Case cases[] = {
      {"neither", 0x1, o2, units({4, 0, 0, 0}), QVR_XDR_FLAG_LONG_LOGON_REPLY | QVR_XDR_FLAG_INT64},
      {"8A0 only", l8a0, o2, units({o2, 4, 0, 0, 0}), kAllFlags & ~QVR_XDR_FLAG_LEVEL_842},
      {"842 only", l842, 0, units({4, 0, 0, 0xFFFFFFFF, 0}), QVR_XDR_FLAG_LEVEL_842},
      {"both", l842 | l8a0, o2, units({o2, 4, 0, 0, 0xFFFFFFFF, 0}), kAllFlags},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto session = makeSession(c.options, c.options2);
    QvrRequest r{};
    r.session = session.get();
    r.code = QVR_REQ_LOGOFF;
    // Set in each case, but it reaches the wire, as 0xFFFFFFFF, only when the session has the 842
    // bit.
    r.wordC = QVR_HEADER_WORD_C_REQUEST;
    QvrXdrStream after{};
    EXPECT_EQ(hex(encodeRequest(r, 0, &after)), hex(cat({sessionBlock(c.options), c.afterBlock})));
    EXPECT_EQ(after.flags, c.flags);
    // The same two bits prepare the stream for the reply: 842 for its flags word and 8A0 for its
    // message texts. This has to agree with the reply layouts checked in
    // ConnectionLevelDecidesFlagsWordAndMessage.
    EXPECT_EQ(after.level.replyFlags, (c.options & l842) != 0);
    EXPECT_EQ(after.level.replyMessage, (c.options & l8a0) != 0);
  }
}

TEST(RequestHeader, LogonTextsTravelComplementedAndTheModeIsRestored) {
  auto session = makeSession(QVR_OPT_LEVEL_842, 0);
  QvrLogonInfo* logon = makeLogon();
  // Needs more than 32 bits on purpose. This session lacks the 64-bit option, so only the low word
  // 0xFFFFFFFF is sent and the 1 above it is lost.
  logon->lastActivity = 0x1FFFFFFFFLL;
  session->logonInfo = logon;
  QvrRequest r{};
  r.session = session.get();
  r.code = QVR_REQ_LOGON;
  r.wordC = QVR_HEADER_WORD_C_REQUEST;
  put(r.args.logon.userId, "AB");
  put(r.args.logon.password, "pw");
  QvrXdrStream after{};
  const Bytes got = encodeRequest(r, 0, &after);
  // Here the word after 4242 is 0, so logon info follows, ending in the shortened activity time.
  // The 8A0 bit is off, so the code comes straight after this block.
  const Bytes block = cat({units({0, QVR_OPT_LEVEL_842, 1, 8, kUtf8}), text("ADA"), text("ACCT"), units({4242, 0, 12}),
                           text("IN (12,3,4)"), units({4, 0xFFFFFFFF})});
  // Only the user id and the password are expected in complemented form. The texts of the session
  // block before them stay plain.
  EXPECT_EQ(hex(got), hex(cat({block, units({3, 0, 0, 0xFFFFFFFF, 0}), text("AB", true), text("pw", true)})));
  // The mode belongs to the stream and not to one text. Left switched, it would also change later
  // texts on the same stream.
  EXPECT_EQ(after.stringMode, static_cast<uint32_t>(QVR_XDR_STRING_NORMAL));

  // The server side reads the same record back, session block included.
  Wire w;
  w.reading(got);
  QvrRequest back{};
  // The stream decides the direction: the same function writes after writing() and reads after
  // reading(). Decoding builds the session block on the heap and hangs it on back.block, from
  // where QvrXdr_Free releases it and clears the pointer.
  ASSERT_TRUE(QvrXdr_EncodeRequest(&w.s, &back));
  EXPECT_STREQ(back.args.logon.userId, "AB");
  EXPECT_STREQ(back.args.logon.password, "pw");
  ASSERT_NE(back.block, nullptr);
  EXPECT_EQ(back.block->logon->lastActivity, -1);  // the short form's low word, sign-extended
  EXPECT_EQ(w.s.flags, static_cast<uint32_t>(QVR_XDR_FLAG_LEVEL_842));
  QvrXdr_Free(QvrXdr_Request, &back);
  EXPECT_EQ(back.block, nullptr);
  // The logon info was only lent to the request through the session, so it is released here by
  // hand.
  QvrReq_FreeLogonInfo(logon);
}

TEST(RequestHeader, RefusedCodesWriteNothing) {
  auto session = makeSession(QVR_OPT_LEVEL_842 | QVR_OPT_LEVEL_8A0, 0);
  for (uint32_t code : {94u, 98u, 121u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(code);
    QvrRequest r{};
    r.session = session.get();
    r.code = code;
    Wire w;
    w.writing();
    EXPECT_FALSE(QvrXdr_EncodeRequest(&w.s, &r));
    // The code is checked before anything is written. Even the session block, which precedes the
    // code on the wire, must not appear, or a refused request would leave half a record in the
    // stream.
    EXPECT_TRUE(w.out().empty());
    EXPECT_EQ(w.s.fault, static_cast<uint32_t>(QVR_XDR_FAULT_BAD_CODE));
    EXPECT_EQ(w.s.lastError, 0);  // not a converter failure: the engine reports 2

    QvrReply reply{};
    // The same codes must fail on reading. In a reply the code is the second word, after the
    // status.
    w.reading(units({0, code, 0, 0, 0}));
    EXPECT_FALSE(QvrXdr_DecodeReply(&w.s, &reply));
    QvrRequest request{};
    // The leading 1 means no session, so the code is the very next word and the failure comes from
    // it and not from a missing session block.
    w.reading(units({1, code, 0, 0, 0}));
    EXPECT_FALSE(QvrXdr_EncodeRequest(&w.s, &request));
  }
}

// ---- Reply headers ----------------------------------------------------------------

struct FakeConnection {
  // Exists to give the stream's conn field a non-null address. The tests cast it to QvrCommConn,
  // so no code reached from here may read through that pointer.
  int unused;
};

TEST(ReplyHeader, ConnectionLevelDecidesFlagsWordAndMessage) {
  FakeConnection conn{};
  struct Case {
    const char* name;
    bool connection;
    uint32_t options;
    Bytes wire;
  };
  // Order matters: the first text belongs to messageText and the second to message.
  const Bytes message = cat({text("dropped"), text("Server says hello")});
  const Case cases[] = {
      {"no connection reads everything", false, 0, cat({units({0, 4, 1}), message})},
      {"neither level", true, 0, units({0, 4})},
      {"8A0 only", true, QVR_OPT_LEVEL_8A0, cat({units({0, 4}), message})},
      {"842 only", true, QVR_OPT_LEVEL_842, units({0, 4, 1})},
      {"both", true, QVR_OPT_LEVEL_842 | QVR_OPT_LEVEL_8A0, cat({units({0, 4, 1}), message})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Wire w;
    QvrXdr_SetLevel(&w.s, c.options, 0);
    // Without a connection the level is ignored and the full header is expected, even with options
    // 0. With one, the options decide: 842 alone gives the three words 0, 4, 1 and no texts.
    if (c.connection) w.s.conn = reinterpret_cast<QvrCommConn*>(&conn);
    w.reading(c.wire);
    QvrReply reply{};
    ASSERT_TRUE(QvrXdr_DecodeReply(&w.s, &reply));
    EXPECT_EQ(w.unread(), 0u);
    EXPECT_EQ(reply.code, 4u);
    // The wire may carry "dropped", but the decoder leaves this pointer null. The check for unread
    // bytes shows that the text was still consumed, so the stream is correctly placed for what
    // comes next.
    EXPECT_EQ(reply.messageText, nullptr);
    const bool hasFlags = !c.connection || (c.options & QVR_OPT_LEVEL_842) != 0;
    const bool hasMessage = !c.connection || (c.options & QVR_OPT_LEVEL_8A0) != 0;
    EXPECT_EQ(reply.flags, hasFlags ? QVR_REPLY_FLAG_CLOSE : 0u);
    EXPECT_STREQ(reply.message, hasMessage ? "Server says hello" : "");

    // The server side writes the same bytes.
    QvrReply out{};
    // Every header field is filled in each case, so the level and the connection still set on w
    // have to leave out the ones that do not belong on the wire.
    out.code = 4;
    out.flags = QVR_REPLY_FLAG_CLOSE;
    out.messageText = const_cast<char*>("dropped");
    put(out.message, "Server says hello");
    w.writing();
    ASSERT_TRUE(QvrXdr_DecodeReply(&w.s, &out));
    EXPECT_EQ(hex(w.out()), hex(c.wire));
  }
}

TEST(ReplyHeader, LogonReplyCarriesCcsidAndAuthorityOnlyAtTheirLevels) {
  QvrUserInfo user{};
  fillUser(&user, 12);
  // The two loops give four combinations, because the fields depend on different words: the CCSID
  // on the long-logon-reply bit of the second, the authority on the 8A0 bit of the first.
  for (uint32_t options2 : {0u, static_cast<uint32_t>(QVR_OPT2_LONG_LOGON_REPLY)}) {
    for (uint32_t options : {0u, static_cast<uint32_t>(QVR_OPT_LEVEL_8A0)}) {
      SCOPED_TRACE(std::to_string(options) + "/" + std::to_string(options2));
      QvrReply out{};
      out.status = QVR_RC_PASSWORD_EXPIRED;
      out.code = QVR_REQ_LOGON;
      QvrLogonReply& l = out.args.logon;
      l.user = user;
      put(l.userId, "ADMIN");
      l.logon = makeLogon();
      l.parms = makeParms();
      l.serverType = 3;
      l.serverCcsid = 850;
      l.clientAuthority = 0x10;
      Wire w;
      QvrXdr_SetLevel(&w.s, options, options2);
      w.writing();
      ASSERT_TRUE(QvrXdr_DecodeReply(&w.s, &out));
      const Bytes bytes = w.out();
      const Bytes tail = units({3});
      w.reading(bytes);
      QvrReply back{};
      // Seeded with 99 so that a field missing from the wire must be set to 0 by the decoder. With
      // a zeroed start, a decoder that merely skipped the field would pass too.
      back.args.logon.serverCcsid = 99;
      back.args.logon.clientAuthority = 99;
      ASSERT_TRUE(QvrXdr_DecodeReply(&w.s, &back));
      EXPECT_EQ(w.unread(), 0u);
      EXPECT_EQ(back.status, QVR_RC_PASSWORD_EXPIRED);  // a failed logon's payload is still there
      EXPECT_STREQ(back.args.logon.user.name, "Ada Lovelace");
      EXPECT_STREQ(back.args.logon.logon->inList, "IN (12,3,4)");
      EXPECT_EQ(back.args.logon.serverCcsid, options2 != 0 ? 850u : 0u);
      EXPECT_EQ(back.args.logon.clientAuthority, options != 0 ? 0x10u : 0u);
      // Each record owns its own payload: back holds what the decoder built, out holds what
      // makeLogon and makeParms built. Both go through the same free routine.
      QvrXdr_Free(QvrXdr_Reply, &back);
      QvrXdr_Free(QvrXdr_Reply, &out);
    }
  }
}

TEST(ReplyHeader, ListThatEndsAtOnceDeliversNoRecord) {
  Wire w;
  // After status, code and flags come a null text and an empty text, and then 1, which ends the
  // list before a first record. The decode must succeed and leave the user pointer null.
  w.reading(cat({units({0, QVR_REQ_LIST_USERS, 0}), nullText(), text(""), units({1})}));
  QvrReply reply{};
  ASSERT_TRUE(QvrXdr_DecodeReply(&w.s, &reply));
  EXPECT_EQ(reply.args.user.user, nullptr);
  EXPECT_EQ(w.unread(), 0u);
}

// ---- Every code --------------------------------------------------------------

TEST(EveryCode, EachRequestEncodesDecodesAndFreesToTheSameBytes) {
  auto session = makeSession(QVR_OPT_LEVEL_842 | QVR_OPT_LEVEL_8A0, QVR_OPT2_INT64 | QVR_OPT2_LONG_LOGON_REPLY);
  session->logonInfo = makeLogon();
  QvrAppGroupInfo* current = makeAppGroup();
  for (uint32_t code = 0; code <= QVR_REQ_LAST; ++code) {
    // The numbering has gaps, and codes that the coder refuses would fail the encode below. The
    // coder's own predicate picks the ones to run.
    if (!QvrXdr_IsCodableCode(code)) continue;
    for (int variant = 0; variant < variantsOf(code); ++variant) {
      SCOPED_TRACE("request " + std::to_string(code) + " variant " + std::to_string(variant));
      QvrRequest src{};
      src.session = session.get();
      src.code = code;
      src.wordA = 2;
      src.wordB = 25;
      src.wordC = QVR_HEADER_WORD_C_REQUEST;
      src.currentGroup = current;
      fillRequest(code, variant, src.args);
      const Bytes first = encodeRequest(src);
      ASSERT_FALSE(first.empty());

      Wire w;
      w.reading(first);
      QvrRequest back;
      std::memset(&back, 0xA5, sizeof back);  // a decode starts from nothing it finds
      // Must come after the fill, since the decoder may need this group and would otherwise follow
      // a pointer made of 0xA5 bytes.
      back.currentGroup = current;            // the last group the receiver saw
      ASSERT_TRUE(QvrXdr_EncodeRequest(&w.s, &back)) << "fault " << w.s.fault;
      EXPECT_EQ(w.unread(), 0u);
      EXPECT_EQ(back.code, code);
      EXPECT_EQ(back.wordB, 25u);
      // Comparing the second encoding with the first covers the session block, header and payload
      // of each code without a field list per code. The repeated session block also shows that the
      // decoded record can stand in for the original session.
      const Bytes again = encodeRequest(back);
      EXPECT_EQ(hex(again), hex(first));

      src.session = nullptr;  // the session is the caller's; everything else was built on the heap
      EXPECT_TRUE(QvrXdr_Free(QvrXdr_Request, &src));
      EXPECT_TRUE(QvrXdr_Free(QvrXdr_Request, &back));
      EXPECT_TRUE(QvrXdr_Free(QvrXdr_Request, &back));  // harmless
    }
  }
  // Released only after the loops, because each source request encodes it through the shared
  // session.
  QvrReq_FreeLogonInfo(session->logonInfo);
  // QvrXdr_Free releases what the group points to but not the structure itself, so std::free has
  // to follow, in this order.
  QvrXdr_Free(QvrXdr_AppGroupInfo, current);
  std::free(current);
}

TEST(EveryCode, EachReplyEncodesDecodesAndFreesToTheSameBytes) {
  QvrAppGroupInfo* group = makeAppGroup();
  for (uint32_t options : {0u, static_cast<uint32_t>(QVR_OPT_LEVEL_842 | QVR_OPT_LEVEL_8A0)}) {
    // Both option words move together: either all the levels used here or none. Neither mixes, as
    // the logon reply test covers those combinations.
    const uint32_t options2 = options != 0 ? (QVR_OPT2_INT64 | QVR_OPT2_LONG_LOGON_REPLY) : 0u;
    for (uint32_t code = 0; code <= QVR_REQ_LAST; ++code) {
      if (!QvrXdr_IsCodableCode(code)) continue;
      const int variants = (code == 92 || code == 97 || code == 108) ? 2 : 1;
      for (int variant = 0; variant < variants; ++variant) {
        SCOPED_TRACE("reply " + std::to_string(code) + " variant " + std::to_string(variant) +
                     (options != 0 ? " (all levels)" : " (plain)"));
        QvrReply src{};
        src.status = 0;
        src.code = code;
        put(src.message, "ok");
        src.queryGroup = group;
        fillReply(code, variant, src.args);
        Wire w;
        QvrXdr_SetLevel(&w.s, options, options2);
        w.writing();
        ASSERT_TRUE(QvrXdr_DecodeReply(&w.s, &src)) << "fault " << w.s.fault;
        const Bytes first = w.out();

        // The decoder must not rely on a cleared record: the payload of the
        // code is zeroed by the decode itself.
        QvrReply back;
        std::memset(&back, 0xA5, sizeof back);
        back.queryGroup = group;  // as the engine does for the query codes
        // Has to be null after the fill. A non-null template makes the decoder write a hit into
        // it, and 0xA5 bytes would be taken for such an address.
        back.hitTemplate = nullptr;
        w.reading(first);
        ASSERT_TRUE(QvrXdr_DecodeReply(&w.s, &back)) << "fault " << w.s.fault;
        EXPECT_EQ(w.unread(), 0u);
        // Holds in the plain run as well, since w has no connection and the header then carries
        // its texts whatever the level.
        EXPECT_STREQ(back.message, "ok");
        w.writing();
        // The record just decoded is written back on the same stream, which still has the level
        // set above. A different level could change the layout and make the comparison
        // meaningless.
        ASSERT_TRUE(QvrXdr_DecodeReply(&w.s, &back));
        EXPECT_EQ(hex(w.out()), hex(first));

        EXPECT_TRUE(QvrXdr_Free(QvrXdr_Reply, &src));
        EXPECT_TRUE(QvrXdr_Free(QvrXdr_Reply, &back));
        EXPECT_TRUE(QvrXdr_Free(QvrXdr_Reply, &back));
      }
    }
  }
  QvrXdr_Free(QvrXdr_AppGroupInfo, group);
  std::free(group);
}

TEST(ListPieces, DecodedPieceNeverKeepsAnEarlierPiecesGroup) {
  QvrAppGroupInfo* current = makeAppGroup(77);
  QvrRequest withGroup{};
  withGroup.code = QVR_REQ_BULK_RETRIEVAL;
  // Variant 2 brings its own group and variant 3 has none and leans on currentGroup. Encoded back
  // to back, they form two pieces of one list.
  fillRequest(QVR_REQ_BULK_RETRIEVAL, 2, withGroup.args);
  QvrRequest without{};
  without.code = QVR_REQ_BULK_RETRIEVAL;
  without.currentGroup = current;
  fillRequest(QVR_REQ_BULK_RETRIEVAL, 3, without.args);
  const Bytes both = cat({encodeRequest(withGroup), encodeRequest(without)});

  Wire w;
  w.reading(both);
  QvrRequest piece{};
  piece.currentGroup = current;
  ASSERT_TRUE(QvrXdr_EncodeRequest(&w.s, &piece));
  ASSERT_NE(piece.args.listPiece.group, nullptr);
  // 5001 comes from the piece and 77 from the current group, so the number tells which of the two
  // the decoder delivered.
  EXPECT_EQ(piece.args.listPiece.group->agid, 5001u);
  QvrXdr_Free(QvrXdr_Request, &piece);
  ASSERT_TRUE(QvrXdr_EncodeRequest(&w.s, &piece));  // the next piece into the same record
  // A group pointer left over from the first piece would refer to memory freed just above. The
  // document values must still decode without it.
  EXPECT_EQ(piece.args.listPiece.group, nullptr);
  EXPECT_STREQ(piece.args.listPiece.doc->values[4].s, "Müller");
  EXPECT_EQ(w.unread(), 0u);

  QvrXdr_Free(QvrXdr_Request, &piece);
  QvrXdr_Free(QvrXdr_Request, &withGroup);
  without.currentGroup = current;
  QvrXdr_Free(QvrXdr_Request, &without);
  QvrXdr_Free(QvrXdr_AppGroupInfo, current);
  std::free(current);
}

TEST(ReplyHeader, ReplyOfAnotherCodeNeverWritesIntoTheQueryGroupOrTemplate) {
  // A query's reply record: the group and a template are in place. The
  // server answers with a list-users reply instead.
  QvrAppGroupInfo* group = makeAppGroup();
  QvrDocRecord* templ = makeDoc(1);
  QvrUserInfo user{};
  fillUser(&user, 5);
  QvrReply out{};
  out.code = QVR_REQ_LIST_USERS;
  out.args.user.user = &user;
  Wire w;
  // One stream serves for both directions: w.out() yields the bytes just written, which are then
  // handed back to reading().
  w.writing();
  ASSERT_TRUE(QvrXdr_DecodeReply(&w.s, &out));

  QvrReply reply{};
  reply.queryGroup = group;
  reply.hitTemplate = templ;
  w.reading(w.out());
  ASSERT_TRUE(QvrXdr_DecodeReply(&w.s, &reply));
  ASSERT_NE(reply.args.user.user, nullptr);
  EXPECT_NE(static_cast<void*>(reply.args.user.user), static_cast<void*>(group));
  EXPECT_EQ(group->agid, 5001u);
  EXPECT_STREQ(templ->docText, "Statement");
  QvrXdr_Free(QvrXdr_Reply, &reply);

  // A hit decoded into the template stays the caller's when the reply goes.
  QvrReply hit{};
  hit.code = QVR_REQ_FOLDER_QUERY;
  hit.queryGroup = group;
  hit.args.hits.doc = makeDoc(9);
  w.writing();
  ASSERT_TRUE(QvrXdr_DecodeReply(&w.s, &hit));
  w.reading(w.out());
  // The record is used again after its free, which leaves queryGroup and hitTemplate in place.
  // That is why this hit lands in templ and not in new memory.
  ASSERT_TRUE(QvrXdr_DecodeReply(&w.s, &reply));
  EXPECT_EQ(reply.args.hits.doc, templ);
  // The template was made with makeDoc(1) and the hit with makeDoc(9), so -9 proves that the
  // values were overwritten by the decode.
  EXPECT_EQ(templ->values[2].i, -9);
  QvrXdr_Free(QvrXdr_Reply, &reply);
  EXPECT_EQ(reply.args.hits.doc, nullptr);
  EXPECT_EQ(templ->values[2].i, -9);

  QvrXdr_Free(QvrXdr_Reply, &hit);
  // The template is released with the help of the group, so the group has to outlive it.
  QvrXdr_FreeHitRecord(group, &templ);
  QvrXdr_Free(QvrXdr_AppGroupInfo, group);
  std::free(group);
}

}  // namespace
