// The request engine against the scripted peer over the real communication
// library: sequence numbers, replies into records and callbacks, batches and
// continue messages, streamed stores, the older request forms, the busy
// refusal, the cancel from another thread with its resync, the tear-down
// rules and peers that send what no server should.
#include <poll.h>
#include <zlib.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <future>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tav/cs/codec/qvrcmp.h"
#include "tav/cs/wire/framing.h"
#include "tav/cs/wire/request_engine.h"
#include "tav/cs/wire/request_headers.h"
#include "tests/support/peer/protocol_peer.h"

namespace {

using ostrell::peer::Bytes;
using ostrell::peer::LoopbackPeer;
using ostrell::peer::PeerConnection;
using ostrell::peer::TestSession;
using ostrell::peer::words;

// ---- The peer's side ------------------------------------------------------------

// Reads the next request and checks its code; the caller frees it.
QvrRequest expectRequest(PeerConnection& c, uint32_t code) {
  // The checks are non-fatal, so a peer script runs on after a mismatch. The request starts zeroed
  // and can still be freed when nothing was read.
  QvrRequest r{};
  EXPECT_TRUE(c.readRequest(r)) << "waiting for request " << code;
  EXPECT_EQ(r.code, code);
  return r;
}

// Answers the next request with a status-only reply; `sequences` gets its
// number before the client can see the answer.
void answerRequest(PeerConnection& c, uint32_t code, int32_t status = 0, uint32_t flags = 0,
                   std::vector<uint32_t>* sequences = nullptr) {
  QvrRequest r = expectRequest(c, code);
  PeerConnection::freeRequest(r);
  // The test reads this vector as soon as its request returns, on another thread, so the push must
  // come before the reply that lets the request return.
  if (sequences != nullptr) sequences->push_back(c.sequence());
  EXPECT_TRUE(c.sendStatus(code, status, flags));
}

// After each batch the server waits for the client: a continue goes on, a
// resync is answered and ends the reply.
bool awaitContinue(PeerConnection& c, std::vector<uint32_t>* sequences = nullptr) {
  // False tells the peer script to stop sending: the client has gone, has resynchronised or has
  // sent something unexpected. The code is copied out first because the request is freed before it
  // is examined.
  QvrRequest r{};
  if (!c.readRequest(r)) return false;
  const uint32_t code = r.code;
  PeerConnection::freeRequest(r);
  if (sequences != nullptr) sequences->push_back(c.sequence());
  if (code == QVR_REQ_RESYNC) {
    c.sendStatus(QVR_REQ_RESYNC);
    return false;
  }
  EXPECT_EQ(code, QVR_REQ_CONTINUE);
  return code == QVR_REQ_CONTINUE;
}

bool sendData(PeerConnection& c, uint32_t code, char letter, const Bytes& piece, uint8_t status = 0, uint8_t last = 0) {
  // The reply borrows the bytes of piece, so it must not be freed as a decoded reply would be, and
  // piece has to live until sendReply returns.
  QvrReply reply{};
  reply.code = code;
  reply.args.data.compression = static_cast<uint8_t>(letter);
  reply.args.data.status = status;
  reply.args.data.data = const_cast<uint8_t*>(piece.data());
  reply.args.data.length = static_cast<uint32_t>(piece.size());
  reply.args.data.last = last;
  return c.sendReply(reply);
}

Bytes compressibleNoise(size_t n, unsigned seed = 3) {
  std::mt19937 random(seed);
  Bytes b(n);
  // Seven different values need under three bits each, so the data shrinks by more than half
  // without being a plain repetition. The seed tells buffers apart, so swapped or repeated pieces
  // show up in a comparison.
  for (auto& x : b) x = static_cast<uint8_t>(random() % 7);  // compressible
  return b;
}

// ---- The client's side ------------------------------------------------------------

struct Collected {
  // The callbacks below fill this through the session's callbackCookie. Records in kept belong to
  // the test, which has to free both their contents and the block itself.
  std::vector<std::string> texts;
  Bytes data;
  int dataCalls = 0;
  int emptyCalls = 0;
  int keepEvery = 0;  // keep every n-th record (0: none)
  std::vector<void*> kept;
};

int collectUser(void* cookie, void* record) {
  auto* c = static_cast<Collected*>(cookie);
  c->texts.push_back(static_cast<QvrUserInfo*>(record)->userId);
  // The answer decides who owns the record: 0 keeps it for the test, 1 leaves it to the engine to
  // free. With keepEvery 2 and three users, just the second is kept.
  if (c->keepEvery != 0 && c->texts.size() % c->keepEvery == 0) {
    c->kept.push_back(record);
    return 0;
  }
  return 1;
}

int collectHit(void* cookie, void* record) {
  auto* c = static_cast<Collected*>(cookie);
  auto* doc = static_cast<QvrDocRecord*>(record);
  // The storage source is appended to the text, so one string comparison shows both what arrived
  // and whether the request form carried the source: "H1/2" or "H1/0".
  c->texts.push_back(std::string(doc->docText) + "/" + std::to_string(doc->source));
  return 1;
}

int collectData(void* cookie, void* buffer, uint32_t count) {
  auto* c = static_cast<Collected*>(cookie);
  // A null buffer is how the engine reports a document without data. It is counted apart from the
  // data calls so that a test can tell the two cases from each other.
  if (buffer == nullptr) {
    ++c->emptyCalls;
    return 1;
  }
  ++c->dataCalls;
  const auto* p = static_cast<const uint8_t*>(buffer);
  c->data.insert(c->data.end(), p, p + count);
  return 1;
}

// The record points at the locator inside the same object. A copied Fixture would still point into
// the original, so tests pass it by reference, and a copied doc shares this locator unless it is
// given another.
struct Fixture {
  QvrAppGroupInfo group{};
  QvrDocLocator locator{};
  QvrDocRecord doc{};
  QvrAppInfo app{};
  QvrStorageNodeInfo node{};
  Fixture() {
    group.agid = 5;
    std::strcpy(group.name, "GROUP");
    std::strcpy(locator.objName, "1FAAA");
    locator.compType = 'O';
    // The question mark is a starting value that the data reply must replace; the document test
    // looks for 'Y' here afterwards.
    locator.annot = '?';
    doc.locator = &locator;
    std::strcpy(doc.docText, "DOC");
    app.aid = 9;
    node.nid = 1;
  }
};

// ---- Sequence numbers, records and lists -----------------------------------------

TEST(RequestEngine, LogonFillsTheCallerAndTheSessionAndKeepsTheConnection) {
  // The peer's thread fills this vector and the test reads it at the end, after the logoff reply
  // has arrived.
  std::vector<uint32_t> sequences;
  LoopbackPeer peer([&](PeerConnection& c, int) {
    QvrRequest r = expectRequest(c, QVR_REQ_LOGON);
    sequences.push_back(c.sequence());
    EXPECT_STREQ(r.args.logon.userId, "ALICE");
    EXPECT_STREQ(r.args.logon.password, "secret");
    // A fatal check ends just this peer script, not the test. It is needed because the next line
    // reads through the pointer.
    ASSERT_NE(r.block, nullptr);
    EXPECT_EQ(r.block->options & QVR_OPT_LEVEL_842, QVR_OPT_LEVEL_842);
    EXPECT_EQ(r.wordC, QVR_HEADER_WORD_C_REQUEST);
    PeerConnection::freeRequest(r);

    QvrReply reply{};
    reply.code = QVR_REQ_LOGON;
    reply.status = QVR_RC_PASSWORD_EXPIRED;
    std::strcpy(reply.message, "password expired");
    QvrLogonReply& l = reply.args.logon;
    l.user.uid = 42;
    std::strcpy(l.user.userId, "ALICE");
    l.user.timeout = 600;
    std::strcpy(l.userId, "ALICE");
    std::strcpy(l.accountInfo, "ACCT");
    l.clientPid = 1234;
    // The reply points at info and parms, which are locals of this script, so they have to stay in
    // scope until sendReply has encoded them.
    QvrLogonInfo info{};
    info.uid = 42;
    info.inList = const_cast<char*>("IN (42,7)");
    l.logon = &info;
    QvrSystemParms parms{};
    parms.timeOut = 900;
    l.parms = &parms;
    l.serverType = 3;
    l.clientAuthority = 4;
    EXPECT_TRUE(c.sendReply(reply));

    answerRequest(c, QVR_REQ_LOGOFF, 0, 0, &sequences);
    EXPECT_TRUE(c.waitForClose());
  });
  TestSession s(peer.port());
  QvrReq_SetOption2Bits(s.get(), QVR_OPT2_INT64);  // the user's TIMEOUT travels
  QvrUserInfo user{};
  // An expired password is reported as an error code although the reply is complete, so the
  // caller's record and the session must be filled in as after a plain success.
  EXPECT_EQ(QvrComm_Request(s.get(), QVR_REQ_LOGON, "ALICE", "secret", &user), QVR_RC_PASSWORD_EXPIRED);
  EXPECT_EQ(user.uid, 42u);
  EXPECT_STREQ(s->userId, "ALICE");
  EXPECT_STREQ(s->accountInfo, "ACCT");
  EXPECT_EQ(s->clientPid, 1234);
  ASSERT_NE(s->logonInfo, nullptr);
  EXPECT_STREQ(s->logonInfo->inList, "IN (42,7)");
  // The peer leaves userTimeout in the logon information at zero, so 600 can come only from the
  // user record of the same reply. The 900 of the system parameters is a separate value.
  EXPECT_EQ(s->logonInfo->userTimeout, 600);
  ASSERT_NE(s->systemParms, nullptr);
  EXPECT_EQ(s->systemParms->timeOut, 900);
  EXPECT_EQ(s->serverType, 3);
  EXPECT_EQ(s->clientAuthority, 4u);
  EXPECT_STREQ(s->serverMessage, "password expired");
  EXPECT_TRUE(s.connected()) << "an expired password keeps the connection";

  EXPECT_EQ(QvrComm_Request(s.get(), QVR_REQ_LOGOFF), QVR_RC_OK);
  // The message of the logon must not survive the next request, whose reply brings none.
  EXPECT_STREQ(s->serverMessage, "");
  EXPECT_EQ(sequences, (std::vector<uint32_t>{1, 2}));
}

// No Cancel reaches a logon: a server that takes it and never answers
// fails it as a communication failure, once with the first reply's half
// sent, and the next logon connects anew.
TEST(RequestEngine, ALogonTheServerNeverAnswersFailsInTimeAndTheNextConnectsAgain) {
  std::atomic<int> serverGaveUp{0};
  LoopbackPeer peer([&](PeerConnection& c, int index) {
    if (index < 2) {
      // The logon arrives; then nothing, or half of a record, until the
      // client closes or the server gives up itself.
      EXPECT_FALSE(c.recvRecord().empty());
      if (index == 1) {
        // The record is 48 bytes, 8 of header and 40 of body. Sending 20 leaves the client inside
        // the body, so the time limit must also hold once part of a reply has arrived.
        const Bytes record = ostrell::peer::plainRecord(c.sequence(), Bytes(40, 0));
        EXPECT_TRUE(c.sendRaw(record.data(), 20));
      }
      pollfd p{c.fd(), POLLIN, 0};
      // A closed connection makes the socket readable, so poll returning 0 after 20 seconds means
      // that the client never let go. The count lets the test tell a client time-out from a server
      // that gave up first.
      if (::poll(&p, 1, 20000) <= 0) ++serverGaveUp;
      return;
    }
    answerRequest(c, QVR_REQ_LOGON, QVR_RC_REFUSED);
    c.waitForClose();
  });
  // The call names no session, so the 300 milliseconds hold beyond this test's own session. That
  // is why it is set to 0 again once the last logon is done.
  QvrComm_SetLogonWait(300);
  TestSession s(peer.port());
  QvrUserInfo user{};
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(QvrComm_Request(s.get(), QVR_REQ_LOGON, "BOB", "secret", &user), QVR_RC_COMM_FAILURE) << i;
    EXPECT_FALSE(s.connected());
  }
  // The refusal can come only from the third connection, which proves that the client connected
  // again after both failures and that a real answer is still passed on.
  EXPECT_EQ(QvrComm_Request(s.get(), QVR_REQ_LOGON, "BOB", "secret", &user), QVR_RC_REFUSED);
  QvrComm_SetLogonWait(0);
  // The silent scripts must have finished before serverGaveUp is read, or a late time-out on the
  // server's side would go unnoticed.
  EXPECT_TRUE(peer.waitFinished(2));
  EXPECT_EQ(serverGaveUp, 0) << "the logon waited until the server closed the connection";
}

// Nor does a Cancel reach a logoff or disconnect of a program that is
// closing: a server that stops answering them lets the program go in time.
TEST(RequestEngine, ALogoffOrDisconnectTheServerNeverAnswersFailsInTime) {
  QvrComm_SetLogonWait(300);
  for (const int32_t code : {QVR_REQ_LOGOFF, QVR_REQ_DISCONNECT}) {
    SCOPED_TRACE(code);
    std::atomic<int> serverGaveUp{0};
    LoopbackPeer peer([&](PeerConnection& c, int) {
      // The connection first completes a normal exchange, so what is tested is a time limit on a
      // connection in use and not one that applies just after connecting.
      answerRequest(c, QVR_REQ_LOGOFF);  // a request that went well before
      EXPECT_FALSE(c.recvRecord().empty());
      pollfd p{c.fd(), POLLIN, 0};
      if (::poll(&p, 1, 20000) <= 0) ++serverGaveUp;
    });
    {
      // The session lives in a block of its own, so it is gone before the test waits for the
      // peer's script and reads the counter.
      TestSession s(peer.port());
      ASSERT_EQ(QvrComm_Request(s.get(), QVR_REQ_LOGOFF), QVR_RC_OK);
      if (code == QVR_REQ_DISCONNECT) QvrReq_SetOptionBits(s.get(), QVR_OPT_DISCONNECT);
      EXPECT_EQ(QvrComm_Request(s.get(), code), QVR_RC_COMM_FAILURE);
    }
    EXPECT_TRUE(peer.waitFinished(1));
    EXPECT_EQ(serverGaveUp, 0) << "the call waited until the server closed the connection";
  }
  QvrComm_SetLogonWait(0);
}

TEST(RequestEngine, ARefusedLogonClosesTheConnectionAndTheNextRequestConnectsAgain) {
  LoopbackPeer peer([](PeerConnection& c, int index) {
    if (index == 0) {
      answerRequest(c, QVR_REQ_LOGON, QVR_RC_REFUSED);
      EXPECT_TRUE(c.waitForClose());
    } else {
      answerRequest(c, QVR_REQ_LOGOFF);
      // The numbering belongs to the connection and not to the session: after the refused logon
      // used number 1 on the old connection, the next request is number 1 again.
      EXPECT_EQ(c.sequence(), 1u) << "a new connection counts from the start";
      c.waitForClose();
    }
  });
  TestSession s(peer.port());
  QvrUserInfo user{};
  EXPECT_EQ(QvrComm_Request(s.get(), QVR_REQ_LOGON, "BOB", "wrong", &user), QVR_RC_REFUSED);
  EXPECT_FALSE(s.connected());
  // The mutex has to be gone together with the connection. The request that follows shows that the
  // session can be used again without it.
  EXPECT_EQ(s->info.mutex, nullptr);
  EXPECT_EQ(QvrComm_Request(s.get(), QVR_REQ_LOGOFF), QVR_RC_OK);
  EXPECT_TRUE(peer.waitFinished(1));
}

TEST(RequestEngine, ListRepliesReachTheItemCallbackWhichMayKeepRecords) {
  LoopbackPeer peer([](PeerConnection& c, int) {
    QvrRequest r = expectRequest(c, QVR_REQ_LIST_USERS);
    EXPECT_STREQ(r.args.list.text1, "A%");
    EXPECT_EQ(r.args.list.value2, 7u);
    PeerConnection::freeRequest(r);
    for (const char* id : {"ANN", "AXEL", "AMY", ""}) {
      QvrReply reply{};
      reply.code = QVR_REQ_LIST_USERS;
      QvrUserInfo user{};
      std::strcpy(user.userId, id);
      // The empty name stands for the end of the list: that reply carries no user record, and the
      // callback must not be called for it. Three names therefore give three calls from four
      // replies.
      reply.args.user.user = *id != '\0' ? &user : nullptr;
      EXPECT_TRUE(c.sendReply(reply));
    }
    c.waitForClose();
  });
  TestSession s(peer.port());
  Collected got;
  got.keepEvery = 2;
  s->callbackCookie = &got;
  ASSERT_EQ(QvrComm_Request(s.get(), QVR_REQ_LIST_USERS, "A%", "", 0u, 7u, collectUser), QVR_RC_OK);
  EXPECT_EQ(got.texts, (std::vector<std::string>{"ANN", "AXEL", "AMY"}));
  ASSERT_EQ(got.kept.size(), 1u);
  EXPECT_STREQ(static_cast<QvrUserInfo*>(got.kept[0])->userId, "AXEL");
  // The callback kept this record by answering 0, so the engine no longer frees it. Its contents
  // go first and the block after them, since the first step still reads the block.
  QvrXdr_Free(QvrXdr_UserInfo, got.kept[0]);
  std::free(got.kept[0]);
}

// ---- Queries: batches, continue messages and the older forms --------------------

struct QueryCase {
  // The caller asks for QVR_REQ_FOLDER_QUERY in each case; the option bits decide which form goes
  // out. sentCode is the form the peer must see and must also use in its replies.
  const char* name;
  QvrOptionFlags options;
  QvrOptionFlags2 options2;
  uint32_t sentCode;
};

class RequestEngineQuery : public ::testing::TestWithParam<QueryCase> {};

TEST_P(RequestEngineQuery, HitsComeInBatchesWithContinueMessagesOfTheNextNumbers) {
  const QueryCase& qc = GetParam();
  std::vector<uint32_t> sequences;
  Fixture f;
  LoopbackPeer peer([&](PeerConnection& c, int) {
    QvrRequest r = expectRequest(c, qc.sentCode);
    // The number 25 in the request matches the batches below, where the peer waits after that many
    // hits.
    EXPECT_EQ(r.wordB, 25u);
    EXPECT_STREQ(r.args.query.where, "WHERE x = 'y'");
    PeerConnection::freeRequest(r);
    sequences.push_back(c.sequence());
    for (int i = 1; i <= 61; ++i) {
      QvrReply reply{};
      reply.code = qc.sentCode;
      // The group goes along with the reply because the hit is encoded with its help; without a
      // hit, the last reply ends the list.
      reply.queryGroup = &f.group;
      QvrDocRecord hit = f.doc;
      hit.source = 2;
      std::snprintf(hit.docText, sizeof hit.docText, "H%d", i);
      reply.args.hits.doc = i <= 60 ? &hit : nullptr;
      EXPECT_TRUE(c.sendReply(reply));
      // The peer waits after hits 25 and 50. Hit 60 does not fill a batch, so the end follows
      // without a continue message, and the sequence numbers are 1 for the query and 2 and 3 for
      // the two continues.
      if (i % 25 == 0 && i <= 60 && !awaitContinue(c, &sequences)) return;
    }
    c.waitForClose();
  });
  TestSession s(peer.port(), qc.options);
  QvrReq_SetOption2Bits(s.get(), qc.options2);
  Collected got;
  s->callbackCookie = &got;
  ASSERT_EQ(QvrComm_Request(s.get(), QVR_REQ_FOLDER_QUERY, &f.group, "WHERE x = 'y'", nullptr, nullptr, nullptr, 0,
                            0, 0, collectHit),
            QVR_RC_OK);
  ASSERT_EQ(got.texts.size(), 60u);
  // The oldest form does not carry the storage source.
  const std::string source = qc.sentCode == QVR_REQ_FOLDER_QUERY_59 ? "/0" : "/2";
  EXPECT_EQ(got.texts.front(), "H1" + source);
  EXPECT_EQ(got.texts.back(), "H60" + source);
  EXPECT_EQ(sequences, (std::vector<uint32_t>{1, 2, 3}));
}

// The level bits are looked at before the query bit: "Without842" has QVR_OPT2_QUERY_112 set and
// still gets the oldest form. With the level present, the missing query bit selects the form in
// between.
INSTANTIATE_TEST_SUITE_P(
    Forms, RequestEngineQuery,
    ::testing::Values(QueryCase{"Current", ostrell::peer::kCurrentLevel, QVR_OPT2_QUERY_112, QVR_REQ_FOLDER_QUERY},
                      QueryCase{"Without112", ostrell::peer::kCurrentLevel, 0, QVR_REQ_FOLDER_QUERY_100},
                      QueryCase{"Without842", QVR_OPT_LEVEL_8A0, QVR_OPT2_QUERY_112, QVR_REQ_FOLDER_QUERY_59},
                      QueryCase{"NoLevelBits", 0, 0, QVR_REQ_FOLDER_QUERY_59}),
    [](const ::testing::TestParamInfo<QueryCase>& info) { return std::string(info.param.name); });

// A document-record packer as the retrieval requests register one: a
// template with its locator in the same block, and compact copies.
struct PackedDoc {
  // The record must stay the first member. Its address is then the address of the whole block,
  // which is what lets fakeFree release both parts with one free.
  QvrDocRecord doc;
  QvrDocLocator locator;
};
// It goes up for each block packed and down for each block freed, so anything but zero at the end
// is a leak or a double free. It is atomic so that it does not depend on which thread runs the
// functions.
std::atomic<int> g_packedAlive{0};

QvrReqRc fakePack(const QvrAppGroupInfo*, QvrDocRecord** record, int32_t, int32_t mode) {
  // calloc leaves the template's objText null, so fakeFree can pass it to free even if no hit was
  // ever decoded into it.
  auto* block = static_cast<PackedDoc*>(std::calloc(1, sizeof(PackedDoc)));
  if (block == nullptr) return QVR_RC_NO_MEMORY;
  ++g_packedAlive;
  if (mode == 1) {
    // Mode 1 makes a copy that outlives the next decode into the template. The text is duplicated
    // because a shared pointer would be freed twice, once with the copy and once with the
    // template.
    block->doc = **record;
    block->locator = *(*record)->locator;
    if (block->locator.objText != nullptr) block->locator.objText = strdup(block->locator.objText);
  }
  block->doc.kind = mode == 0 ? QVR_DOC_KIND_PACKED : QVR_DOC_KIND_COMPACT;
  // The struct copy above also took over the source's locator pointer. It is set to the block's
  // own locator here, or the copy would change with the template and dangle after it.
  block->doc.locator = &block->locator;
  *record = &block->doc;
  return QVR_RC_OK;
}

void fakeFree(const QvrAppGroupInfo*, QvrDocRecord* record) {
  std::free(record->locator->objText);
  std::free(record);
  --g_packedAlive;
}

int collectPacked(void* cookie, void* record) {
  auto* doc = static_cast<QvrDocRecord*>(record);
  // The callback must get the packed copy and not the template that the next hit overwrites.
  // Answering 1 hands the copy back to be freed.
  EXPECT_EQ(doc->kind, QVR_DOC_KIND_COMPACT);
  static_cast<Collected*>(cookie)->texts.push_back(std::string(doc->docText) + ":" + doc->locator->objName);
  return 1;
}

TEST(RequestEngine, HitsAreDecodedIntoOneTemplateAndPackedOnePerHit) {
  Fixture f;
  LoopbackPeer peer([&](PeerConnection& c, int) {
    QvrRequest r = expectRequest(c, QVR_REQ_FOLDER_QUERY);
    PeerConnection::freeRequest(r);
    for (int i = 1; i <= 4; ++i) {
      QvrReply reply{};
      reply.code = QVR_REQ_FOLDER_QUERY;
      reply.queryGroup = &f.group;
      QvrDocRecord hit = f.doc;
      // Each hit needs its own locator here, because a plain copy of f.doc would still point at
      // the shared one and writing objName would change the fixture.
      QvrDocLocator locator = f.locator;
      hit.locator = &locator;
      std::snprintf(hit.docText, sizeof hit.docText, "H%d", i);
      std::snprintf(locator.objName, sizeof locator.objName, "OBJ%u", static_cast<unsigned>(i) & 0xffu);
      locator.objText = const_cast<char*>("object text");
      reply.args.hits.doc = i <= 3 ? &hit : nullptr;
      EXPECT_TRUE(c.sendReply(reply));
    }
    c.waitForClose();
  });
  const QvrHitRecordOps ops{fakePack, fakeFree};
  // The operations are registered for the process and not for the session, so they are taken back
  // below. The session ends before that, while the functions that free its template are still
  // registered.
  QvrComm_RegisterHitRecordOps(&ops);
  {
    TestSession s(peer.port());
    QvrReq_SetOption2Bits(s.get(), QVR_OPT2_QUERY_112);
    Collected got;
    s->callbackCookie = &got;
    EXPECT_EQ(QvrComm_Request(s.get(), QVR_REQ_FOLDER_QUERY, &f.group, "", nullptr, nullptr, nullptr, 0, 0, 64,
                              collectPacked),
              QVR_RC_OK);
    // The three names differ although the hits pass through one template, so text left over from
    // an earlier hit would show up here.
    EXPECT_EQ(got.texts, (std::vector<std::string>{"H1:OBJ1", "H2:OBJ2", "H3:OBJ3"}));
  }
  QvrComm_RegisterHitRecordOps(nullptr);
  EXPECT_EQ(g_packedAlive.load(), 0) << "the template and every copy the callback left are freed";
}

// ---- Data streams ---------------------------------------------------------------

TEST(RequestEngine, DocumentDataReachesTheDataCallbackStoredOrInflated) {
  const Bytes document = compressibleNoise(200000);
  Bytes z(compressBound(document.size()));
  uLongf zLength = z.size();
  compress(z.data(), &zLength, document.data(), document.size());
  z.resize(zLength);

  LoopbackPeer peer([&](PeerConnection& c, int) {
    for (char letter : {'N', 'O'}) {
      QvrRequest r = expectRequest(c, QVR_REQ_DOCUMENT_DATA);
      PeerConnection::freeRequest(r);
      // For 'O' the pieces are cut from a single zlib stream, so the client has to go on inflating
      // across replies and cannot treat a piece as complete in itself.
      const Bytes& stream = letter == 'N' ? document : z;
      const size_t pieceSize = 30000;
      int pieces = 0;
      for (size_t at = 0; at < stream.size(); at += pieceSize) {
        const Bytes piece(stream.begin() + at, stream.begin() + std::min(stream.size(), at + pieceSize));
        EXPECT_TRUE(sendData(c, QVR_REQ_DOCUMENT_DATA, letter, piece));
        // The stored document takes seven pieces, six of 30000 bytes and one of 20000. The peer
        // waits for a continue after pieces 2, 4 and 6, then sends the closing reply.
        if (++pieces % 2 == 0 && !awaitContinue(c)) return;
      }
      // The closing reply has no data, so it must not lead to an empty call. Its status 'Y' ends
      // up in the locator's annot and its last value 2 in the record's source.
      EXPECT_TRUE(sendData(c, QVR_REQ_DOCUMENT_DATA, letter, {}, 'Y', 2));
    }
    // A document that brings no data at all.
    answerRequest(c, QVR_REQ_DOCUMENT_DATA_60);
    c.waitForClose();
  });
  Fixture f;
  TestSession s(peer.port());
  for (char letter : {'N', 'O'}) {
    Collected got;
    s->callbackCookie = &got;
    // The flag is set back for each round; otherwise the 'Y' of the stored round would hide a
    // missing one in the inflated round.
    f.locator.annot = '?';
    ASSERT_EQ(QvrComm_Request(s.get(), QVR_REQ_DOCUMENT_DATA, &f.group, &f.app, &f.node, &f.doc, nullptr, 'D', 'N',
                              'Y', collectData),
              QVR_RC_OK)
        << letter;
    EXPECT_EQ(got.data, document) << letter;
    EXPECT_EQ(got.emptyCalls, 0);
    EXPECT_EQ(f.locator.annot, 'Y') << "the last reply brings the note flag";
    EXPECT_EQ(f.doc.source, 2) << "and the storage source";
  }
  // An older server gets request 60; no data means one empty call.
  QvrReq_ClearOptionBits(s.get(), QVR_OPT_LEVEL_842);
  Collected none;
  s->callbackCookie = &none;
  ASSERT_EQ(QvrComm_Request(s.get(), QVR_REQ_DOCUMENT_DATA, &f.group, &f.app, &f.node, &f.doc, nullptr, 'D', 'N', 'N',
                            collectData),
            QVR_RC_OK);
  // With no data the callback is called once with a null buffer, so the program still hears that
  // the document was empty.
  EXPECT_EQ(none.emptyCalls, 1);
  EXPECT_EQ(none.dataCalls, 0);
}

// ---- Streamed stores ---------------------------------------------------------------

struct Producer {
  // next is the position in the list and handed counts the buffers given out. The closing call,
  // which gives a null buffer and count 0, is not counted.
  std::vector<Bytes> buffers;
  size_t next = 0;
  int handed = 0;
};

// Hands out copies from malloc that the engine frees (answer 1).
int produceOwned(void* cookie, void** buffer, uint32_t* count) {
  auto* p = static_cast<Producer*>(cookie);
  if (p->next == p->buffers.size()) {
    *buffer = nullptr;
    *count = 0;
    return 1;
  }
  const Bytes& b = p->buffers[p->next++];
  *buffer = std::malloc(b.size());
  // The engine frees the buffer with the C library's free, so the bytes are copied to malloc
  // memory and a pointer into the vector is not handed out.
  std::memcpy(*buffer, b.data(), b.size());
  *count = static_cast<uint32_t>(b.size());
  ++p->handed;
  return 1;
}

// Reads the data pieces of a streamed store (answering a continue reply after
// every second), and returns the data as the client sent it.
Bytes readStoreData(PeerConnection& c, uint32_t code, int* pieces) {
  Bytes data;
  *pieces = 0;
  for (;;) {
    QvrRequest r = expectRequest(c, code);
    EXPECT_EQ(r.block, nullptr) << "data pieces go without session";
    EXPECT_EQ(r.args.store.piece, QVR_PIECE_DATA);
    const uint32_t length = r.args.store.dataLength;
    const auto* p = static_cast<const uint8_t*>(r.args.store.data);
    data.insert(data.end(), p, p + length);
    PeerConnection::freeRequest(r);
    // The continue goes out before the end is tested, so a closing empty piece with an even number
    // is answered too. With one data piece, the closing one is number 2 and gets a continue before
    // the final reply.
    if (++*pieces % 2 == 0) {
      EXPECT_TRUE(c.sendStatus(QVR_REQ_CONTINUE));
    }
    if (length == 0) return data;
  }
}

// The result is empty if the codec cannot be opened, and holds what was decoded so far if it stops
// on an error. Either way the comparison with the original data fails.
Bytes expand(char letter, const Bytes& data) {
  QvrCmpStream* stream = nullptr;
  if (QvrCmp_Open(letter, 'N', 0, 0, nullptr, &stream) != QVRCMP_OK) return {};
  Bytes out;
  std::vector<uint8_t> chunk(65536);
  bool ended = false;
  while (true) {
    size_t n = 0;
    // The whole input is offered until the codec asks for more. After that a null pointer and
    // length 0 tell it that the input has ended, so that it can hand out what it still holds.
    const int rc = QvrCmp_Process(stream, ended ? nullptr : data.data(), ended ? 0 : data.size(), chunk.data(),
                                  chunk.size(), &n);
    if (rc == QVRCMP_OUTPUT) {
      out.insert(out.end(), chunk.begin(), chunk.begin() + n);
    } else if (rc == QVRCMP_NEED_INPUT) {
      ended = true;
    } else {
      break;
    }
  }
  QvrCmp_Close(stream);
  return out;
}

TEST(RequestEngine, AStreamedStoreCompressesWhatIsWorthItAndWaitsForContinueReplies) {
  struct Case {
    size_t firstBuffer;
    char letter;
  };
  // The first buffer decides the letter: 150 bytes stay uncompressed and 300 are compressed. The
  // 70000 bytes that follow are the same in both cases and do not change the choice.
  const Case cases[] = {{150, 'N'}, {300, 'L'}};
  std::vector<Bytes> received;
  LoopbackPeer peer([&](PeerConnection& c, int) {
    for (const Case& k : cases) {
      QvrRequest r = expectRequest(c, QVR_REQ_STORE_DOCUMENT);
      // The 2 here agrees with readStoreData, which sends a continue after every second piece.
      EXPECT_EQ(r.wordA, 2u);
      EXPECT_EQ(r.args.store.piece, QVR_PIECE_FIRST);
      EXPECT_EQ(r.args.store.compression, static_cast<uint8_t>(k.letter));
      EXPECT_EQ(r.args.store.more, 1);
      // The size is put together from two 32-bit arguments, low part 2 and high part 1: 1 *
      // 4294967296 + 2. A size cut to 32 bits would arrive as 2.
      EXPECT_EQ(r.args.store.size, 0x100000002LL);
      PeerConnection::freeRequest(r);
      int pieces = 0;
      const Bytes data = readStoreData(c, QVR_REQ_STORE_DOCUMENT, &pieces);
      // What comes in for 'L' is one compressed stream spread over the pieces, so it is expanded
      // after the pieces have been joined.
      received.push_back(k.letter == 'N' ? data : expand('L', data));
      QvrReply reply{};
      reply.code = QVR_REQ_STORE_DOCUMENT;
      std::strcpy(reply.args.locator.objName, "2FAAB");
      reply.args.locator.len = 1234;
      EXPECT_TRUE(c.sendReply(reply));
    }
    c.waitForClose();
  });
  Fixture f;
  TestSession s(peer.port());
  QvrReq_SetOption2Bits(s.get(), QVR_OPT2_INT64);  // the size travels in 64 bits
  for (const Case& k : cases) {
    Producer producer;
    producer.buffers = {compressibleNoise(k.firstBuffer, 1), compressibleNoise(70000, 2), compressibleNoise(10, 3)};
    s->callbackCookie = &producer;
    QvrDocLocator locator{};
    ASSERT_EQ(QvrComm_Request(s.get(), QVR_REQ_STORE_DOCUMENT, &f.group, &f.node, &f.node, nullptr, &locator, 2u, 1u,
                              'N', 0, produceOwned),
              QVR_RC_OK);
    EXPECT_STREQ(locator.objName, "2FAAB");
    EXPECT_EQ(locator.len, 1234u);
    // The three buffers must each be taken once. The peer's copy of the data then shows that they
    // were sent in order and with nothing lost between them.
    EXPECT_EQ(producer.handed, 3);
  }
  ASSERT_EQ(received.size(), 2u);
  for (size_t i = 0; i < received.size(); ++i) {
    EXPECT_EQ(received[i], ostrell::peer::join({compressibleNoise(cases[i].firstBuffer, 1), compressibleNoise(70000, 2), compressibleNoise(10, 3)}))
        << cases[i].letter;
  }
}

TEST(RequestEngine, AContinueReplyThatIsNotOneFailsTheStore) {
  LoopbackPeer peer([](PeerConnection& c, int) {
    QvrRequest r = expectRequest(c, QVR_REQ_STORE_OBJECT);
    PeerConnection::freeRequest(r);
    // The first request only opens the store; these two are its data pieces. After the second the
    // client waits for a continue, which is where the peer sends a reply of another code.
    for (int i = 0; i < 2; ++i) {
      r = expectRequest(c, QVR_REQ_STORE_OBJECT);
      PeerConnection::freeRequest(r);
    }
    c.sendStatus(QVR_REQ_STORE_OBJECT, QVR_RC_SERVER_FAILURE);
    c.waitForClose();
  });
  Fixture f;
  TestSession s(peer.port());
  Producer producer;
  producer.buffers = {compressibleNoise(40000, 1), compressibleNoise(40000, 2)};
  s->callbackCookie = &producer;
  uint32_t id = 0;
  // The caller gets QVR_RC_FAILURE and not the server's status, because a reply of the wrong code
  // at this point is not accepted as the outcome of the store.
  EXPECT_EQ(QvrComm_Request(s.get(), QVR_REQ_STORE_OBJECT, &f.group, &f.node, &f.node, 2, "OBJ", 'D', 0, 0u, 0u, &id,
                            produceOwned),
            QVR_RC_FAILURE);
}

// ---- Bulk retrieval: list-streamed pieces and document replies -------------------

struct Bulk {
  // The fixture is borrowed and has to be set before the request starts, since nextBulkDoc reads
  // through it. The second group lives here so that its address stays valid between calls.
  Fixture* f;
  QvrAppGroupInfo other{};
  int handed = 0;
  std::vector<std::string> headers;
  Bytes data;
};

int nextBulkDoc(void* cookie, QvrAppGroupInfo** group, QvrAppInfo** app, QvrDocRecord** doc, uint32_t* value) {
  auto* b = static_cast<Bulk*>(cookie);
  EXPECT_EQ(app, nullptr) << "97 has no application slot";
  // The end of the list is told by leaving the outputs as they are, not by the answer, which is 0
  // in both cases. The engine then sends a piece without a document.
  if (b->handed == 3) return 0;
  // Two documents of one group, then one of another.
  *group = b->handed < 2 ? &b->f->group : &b->other;
  *doc = &b->f->doc;
  *value = static_cast<uint32_t>(100 + b->handed);
  ++b->handed;
  return 0;
}

int bulkHeader(void* cookie, uint32_t v1, uint32_t v2, uint8_t flag, uint32_t v3) {
  static_cast<Bulk*>(cookie)->headers.push_back(std::to_string(v1) + "," + std::to_string(v2) + "," +
                                                std::to_string(flag) + "," + std::to_string(v3));
  return 0;
}

int bulkData(void* cookie, void* buffer, uint32_t count) {
  // The cookie collects the bytes of both documents in one run, so the final comparison also shows
  // that the first was complete before the second began.
  const auto* p = static_cast<const uint8_t*>(buffer);
  static_cast<Bulk*>(cookie)->data.insert(static_cast<Bulk*>(cookie)->data.end(), p, p + count);
  return 1;
}

TEST(RequestEngine, BulkRetrievalSendsGroupsOnlyWhenTheyChangeAndFeedsEachDocument) {
  std::vector<int> changed;
  LoopbackPeer peer([&](PeerConnection& c, int) {
    QvrRequest r = expectRequest(c, QVR_REQ_BULK_RETRIEVAL);
    EXPECT_EQ(r.args.listPiece.piece, QVR_PIECE_FIRST);
    EXPECT_EQ(r.args.listPiece.value, 17);
    EXPECT_EQ(r.wordA, 2500u) << "compression allowed at this level";
    EXPECT_EQ(r.wordB, 2u);
    PeerConnection::freeRequest(r);
    QvrAppGroupInfo* lastGroup = nullptr;
    for (;;) {
      QvrRequest piece{};
      // A piece whose group has not changed arrives without one, so the reader is given the last
      // group seen to decode the document with.
      piece.currentGroup = lastGroup;
      EXPECT_TRUE(c.readRequest(piece));
      changed.push_back(piece.args.listPiece.changed);
      // This is noted before the request is freed, because freeing it also releases the document
      // the test looks at.
      const bool final = piece.args.listPiece.doc == nullptr;
      if (piece.args.listPiece.group != nullptr) {
        // The old group can go only now: it was still needed to decode the piece that brought the
        // new one.
        if (lastGroup != nullptr) {
          QvrXdr_Free(QvrXdr_AppGroupInfo, lastGroup);
          std::free(lastGroup);
        }
        lastGroup = piece.args.listPiece.group;
        // The group is taken out of the piece so that freeRequest leaves it alone. It now belongs
        // to this loop, which frees it when the next group arrives or after the last piece.
        piece.args.listPiece.group = nullptr;
      }
      PeerConnection::freeRequest(piece);
      if (final) break;
    }
    if (lastGroup != nullptr) {
      QvrXdr_Free(QvrXdr_AppGroupInfo, lastGroup);
      std::free(lastGroup);
    }
    // Two documents: a header, then data replies in batches of two.
    for (uint32_t d = 0; d < 2; ++d) {
      QvrReply header{};
      header.code = QVR_REQ_BULK_RETRIEVAL;
      header.args.bulk.header = 1;
      header.args.bulk.value1 = d;
      header.args.bulk.value2 = 7;
      header.args.bulk.flag = 1;
      header.args.bulk.value3 = 9;
      EXPECT_TRUE(c.sendReply(header));
      for (int i = 0; i < 3; ++i) {
        const Bytes piece(10, static_cast<uint8_t>('a' + d));
        QvrReply data{};
        data.code = QVR_REQ_BULK_RETRIEVAL;
        data.args.bulk.data = const_cast<uint8_t*>(piece.data());
        data.args.bulk.length = 10;
        data.args.bulk.compression = 'N';
        EXPECT_TRUE(c.sendReply(data));
        // The count starts again with each document. The third reply of the first document is
        // followed by the next header without a wait, and the client must not send a continue
        // there.
        if (i == 1 && !awaitContinue(c)) return;
      }
    }
    // A reply with neither header nor data ends the retrieval. The peer delivers two of the three
    // documents asked for, so the client must go by this reply and not by its own count.
    QvrReply end{};
    end.code = QVR_REQ_BULK_RETRIEVAL;
    EXPECT_TRUE(c.sendReply(end));
    c.waitForClose();
  });
  Fixture f;
  Bulk bulk;
  bulk.f = &f;
  bulk.other.agid = 6;
  TestSession s(peer.port());
  s->callbackCookie = &bulk;
  ASSERT_EQ(QvrComm_Request(s.get(), QVR_REQ_BULK_RETRIEVAL, 17, 1, nextBulkDoc, bulkHeader, bulkData), QVR_RC_OK);
  // The first document brings its group, the second shares it, the third brings the other group,
  // and the closing piece has none: 1, 0, 1, 0.
  EXPECT_EQ(changed, (std::vector<int>{1, 0, 1, 0}));
  EXPECT_EQ(bulk.headers, (std::vector<std::string>{"0,7,1,9", "1,7,1,9"}));
  EXPECT_EQ(bulk.data, ostrell::peer::join({Bytes(30, 'a'), Bytes(30, 'b')}));
}

// ---- Busy, cancel, tear-down ----------------------------------------------------

TEST(RequestEngine, ASecondCallWhileOneRunsIsRefusedAsBusy) {
  std::promise<void> arrived;
  std::promise<void> release;
  auto released = release.get_future().share();
  LoopbackPeer peer([&, released](PeerConnection& c, int) {
    QvrRequest r = expectRequest(c, QVR_REQ_LOGOFF);
    PeerConnection::freeRequest(r);
    // From here on the first call is known to be waiting for its reply, so the second one meets a
    // busy session on every run and not just by luck of timing.
    arrived.set_value();
    released.wait();
    c.sendStatus(QVR_REQ_LOGOFF);
    c.waitForClose();
  });
  TestSession s(peer.port());
  auto first = std::async(std::launch::async, [&] { return QvrComm_Request(s.get(), QVR_REQ_LOGOFF); });
  arrived.get_future().wait();
  // The refusal has to come at once and without sending anything: the peer reads one request and
  // is itself waiting for release, so a second call that waited would hang the test.
  EXPECT_EQ(QvrComm_Request(s.get(), QVR_REQ_DISCONNECT), QVR_RC_BUSY);
  release.set_value();
  EXPECT_EQ(first.get(), QVR_RC_OK);
  // The refused call must not clear the mark of the running one, and the running one must clear it
  // when it ends.
  EXPECT_EQ(s->info.busy, 0);
}

TEST(RequestEngine, CancelFromAnotherThreadDuringALongReplyResynchronises) {
  std::vector<uint32_t> sequences;
  std::promise<void> stalled;
  LoopbackPeer peer([&](PeerConnection& c, int index) {
    ASSERT_EQ(index, 0) << "the connection must survive the cancel";
    answerRequest(c, QVR_REQ_LOGOFF, 0, 0, &sequences);
    QvrRequest r = expectRequest(c, QVR_REQ_DOCUMENT_DATA);
    PeerConnection::freeRequest(r);
    sequences.push_back(c.sequence());
    EXPECT_TRUE(sendData(c, QVR_REQ_DOCUMENT_DATA, 'N', Bytes(5000, 1)));
    // Half of the next record, then nothing until the client speaks.
    QvrReply reply{};
    reply.code = QVR_REQ_DOCUMENT_DATA;
    const Bytes piece(5000, 2);
    reply.args.data.compression = 'N';
    reply.args.data.data = const_cast<uint8_t*>(piece.data());
    reply.args.data.length = 5000;
    // The reply is encoded by hand so that its record can be sent in two parts. The first 1000
    // bytes hold the header and part of the data, which leaves the client waiting in the middle of
    // a record.
    const Bytes payload = c.encodeReply(reply);
    const Bytes record = ostrell::peer::plainRecord(c.sequence(), payload);
    EXPECT_TRUE(c.sendRaw(record.data(), 1000));
    stalled.set_value();
    QvrRequest resync = expectRequest(c, QVR_REQ_RESYNC);
    PeerConnection::freeRequest(resync);
    sequences.push_back(c.sequence());
    // What was on the way still arrives; the client drops it.
    EXPECT_TRUE(c.sendRaw(record.data() + 1000, record.size() - 1000));
    EXPECT_TRUE(c.sendStatus(QVR_REQ_RESYNC));
    answerRequest(c, QVR_REQ_LOGOFF, 0, 0, &sequences);
    c.waitForClose();
  });
  TestSession s(peer.port());
  Collected got;
  s->callbackCookie = &got;
  Fixture f;
  ASSERT_EQ(QvrComm_Request(s.get(), QVR_REQ_LOGOFF), QVR_RC_OK);
  auto running = std::async(std::launch::async, [&] {
    // The request is placed between BeginCall and EndCall, and the result passes through EndCall.
    // The option bits are checked after that, so the cancel must not leave its marks for the next
    // call.
    QvrReqRc rc = QvrReq_BeginCall(s.get());
    if (rc != QVR_RC_OK) return rc;
    rc = QvrComm_Request(s.get(), QVR_REQ_DOCUMENT_DATA, &f.group, &f.app, &f.node, &f.doc, nullptr, 'D', 'N', 'N',
                         collectData);
    return QvrReq_EndCall(s.get(), rc);
  });
  stalled.get_future().wait();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // let the client block in its receive
  QvrReq_Cancel(s.get());
  EXPECT_EQ(running.get(), QVR_RC_CANCELLED);
  // The second piece of 5000 bytes arrives in full after the resync request, but it carries the
  // old number 2 and is dropped, so none of its bytes reach the callback.
  EXPECT_EQ(got.data, Bytes(5000, 1)) << "only the piece before the cancel";
  EXPECT_TRUE(s.connected());
  EXPECT_EQ(QvrReq_GetOptionBits(s.get()) & (QVR_OPT_CANCEL | QVR_OPT_CANCELLING), 0u);

  EXPECT_EQ(QvrComm_Request(s.get(), QVR_REQ_LOGOFF), QVR_RC_OK);
  // The resync takes a number like any other request: logoff 1, document 2, resync 3, logoff 4.
  // That the last one is 4 and not 1 also shows that the connection is the same.
  EXPECT_EQ(sequences, (std::vector<uint32_t>{1, 2, 3, 4}));
}

// A server that has stopped answering answers no resync either: the cancel
// still ends the call, the connection is given up and the next request
// connects anew.
TEST(RequestEngine, ACancelEndsTheWaitOnAServerThatNoLongerAnswers) {
  std::promise<void> stalled;
  std::promise<void> letGo;
  auto released = letGo.get_future().share();
  std::atomic<bool> serverGaveUp{false};
  LoopbackPeer peer([&, released](PeerConnection& c, int index) {
    if (index == 0) {
      QvrRequest r = expectRequest(c, QVR_REQ_DOCUMENT_DATA);
      PeerConnection::freeRequest(r);
      EXPECT_TRUE(sendData(c, QVR_REQ_DOCUMENT_DATA, 'N', Bytes(100, 1)));
      stalled.set_value();
      // Neither the rest nor the resync reply, until the test is done waiting.
      if (released.wait_for(std::chrono::seconds(20)) != std::future_status::ready) serverGaveUp = true;
      return;
    }
    answerRequest(c, QVR_REQ_LOGOFF);
    c.waitForClose();
  });
  TestSession s(peer.port());
  Collected got;
  s->callbackCookie = &got;
  Fixture f;
  auto running = std::async(std::launch::async, [&] {
    QvrReqRc rc = QvrReq_BeginCall(s.get());
    if (rc != QVR_RC_OK) return rc;
    rc = QvrComm_Request(s.get(), QVR_REQ_DOCUMENT_DATA, &f.group, &f.app, &f.node, &f.doc, nullptr, 'D', 'N', 'N',
                         collectData);
    return QvrReq_EndCall(s.get(), rc);
  });
  stalled.get_future().wait();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // let the client block in its receive
  QvrReq_Cancel(s.get());
  const QvrReqRc rc = running.get();
  // This is read before letGo is set, while the first script is still waiting. A flag set by then
  // means that the client was freed by the server's time-out and not by the cancel.
  EXPECT_FALSE(serverGaveUp) << "the call waited until the server closed the connection";
  letGo.set_value();
  EXPECT_EQ(rc, QVR_RC_CANCELLED);
  EXPECT_EQ(got.data, Bytes(100, 1));
  // With no answer to the resync the two sides cannot get back in step, so the connection is
  // dropped and the logoff below is served by the second one.
  EXPECT_FALSE(s.connected());
  EXPECT_EQ(QvrComm_Request(s.get(), QVR_REQ_LOGOFF), QVR_RC_OK);
}

// The cookie is taken by the collected hits, so the callback reaches the session through this
// pointer. The test sets it before the query starts.
QvrSession* g_session = nullptr;
int cancelAtThirdHit(void* cookie, void* record) {
  collectHit(cookie, record);
  // The cancel comes from inside the callback, on the thread that runs the query, and the answer
  // is still 1, so it is the cancel that stops the query and not the callback's answer.
  if (static_cast<Collected*>(cookie)->texts.size() == 3) QvrReq_Cancel(g_session);
  return 1;
}

TEST(RequestEngine, ACancelDuringAQueryDropsTheHitsStillOnTheWay) {
  Fixture f;
  LoopbackPeer peer([&](PeerConnection& c, int) {
    QvrRequest r = expectRequest(c, QVR_REQ_FOLDER_QUERY_100);
    PeerConnection::freeRequest(r);
    const uint32_t query = c.sequence();
    // The peer sends a full batch of 25 before it waits, so up to 22 hits may already be on the
    // way when the third one cancels. They have to be dropped without reaching the callback.
    for (int i = 1; i <= 25; ++i) {
      QvrReply reply{};
      reply.code = QVR_REQ_FOLDER_QUERY_100;
      reply.queryGroup = &f.group;
      QvrDocRecord hit = f.doc;
      reply.args.hits.doc = &hit;
      EXPECT_TRUE(c.sendReply(reply));
    }
    EXPECT_FALSE(awaitContinue(c)) << "a resync, not a continue";
    // The resync takes the number after the query, so no continue was sent in between.
    EXPECT_EQ(c.sequence(), query + 1);
    c.waitForClose();
  });
  TestSession s(peer.port());
  g_session = s.get();
  Collected got;
  s->callbackCookie = &got;
  EXPECT_EQ(QvrReq_BeginCall(s.get()), QVR_RC_OK);
  const QvrReqRc rc = QvrComm_Request(s.get(), QVR_REQ_FOLDER_QUERY, &f.group, "", nullptr, nullptr, nullptr, 0, 0, 0,
                                      cancelAtThirdHit);
  EXPECT_EQ(QvrReq_EndCall(s.get(), rc), QVR_RC_CANCELLED);
  EXPECT_EQ(got.texts.size(), 3u);
  EXPECT_TRUE(s.connected());
}

TEST(RequestEngine, TheReplyCloseFlagAndTheDisconnectOptionCloseTheConnection) {
  LoopbackPeer peer([](PeerConnection& c, int index) {
    // The first connection ends because the reply's flag asks for it, the second because the
    // session's own option does. The reply to the second request carries no flag, so the option
    // alone must be enough.
    answerRequest(c, QVR_REQ_LOGOFF, 0, index == 0 ? QVR_REPLY_FLAG_CLOSE : 0);
    EXPECT_TRUE(c.waitForClose()) << "connection " << index;
  });
  TestSession s(peer.port());
  EXPECT_EQ(QvrComm_Request(s.get(), QVR_REQ_LOGOFF), QVR_RC_OK);
  EXPECT_FALSE(s.connected());
  QvrReq_SetOptionBits(s.get(), QVR_OPT_DISCONNECT);
  EXPECT_EQ(QvrComm_Request(s.get(), QVR_REQ_LOGOFF), QVR_RC_OK);
  EXPECT_FALSE(s.connected());
  EXPECT_TRUE(peer.waitFinished(2));
}

// ---- Peers that send what no server should ----------------------------------------

struct Hostile {
  // The answer runs on the first connection, after the request has been read. The script then
  // returns, and the second connection gets a proper reply.
  const char* name;
  std::function<void(PeerConnection&)> answer;
};

class RequestEngineHostile : public ::testing::TestWithParam<Hostile> {};

TEST_P(RequestEngineHostile, GivesACommunicationFailureAndTheNextRequestStartsAfresh) {
  LoopbackPeer peer([this](PeerConnection& c, int index) {
    QvrRequest r = expectRequest(c, QVR_REQ_CDROM_ID);
    PeerConnection::freeRequest(r);
    if (index == 0) {
      GetParam().answer(c);
      return;
    }
    QvrReply reply{};
    reply.code = QVR_REQ_CDROM_ID;
    reply.args.value.value = 77;
    EXPECT_TRUE(c.sendReply(reply));
    c.waitForClose();
  });
  TestSession s(peer.port());
  uint32_t value = 0;
  EXPECT_EQ(QvrComm_Request(s.get(), QVR_REQ_CDROM_ID, &value), QVR_RC_COMM_FAILURE);
  EXPECT_FALSE(s.connected()) << "a connection out of step is closed";
  EXPECT_EQ(s->info.busy, 0);
  // The failed call must leave nothing behind, neither half a record nor a busy mark, or this
  // request would not connect again and read 77.
  EXPECT_EQ(QvrComm_Request(s.get(), QVR_REQ_CDROM_ID, &value), QVR_RC_OK);
  EXPECT_EQ(value, 77u);
}

INSTANTIATE_TEST_SUITE_P(
    Peers, RequestEngineHostile,
    ::testing::Values(
        Hostile{"RecordLengthBeyondTheLimit",
                [](PeerConnection& c) {
                  // The peer keeps the connection open and waits, so the client has to refuse the
                  // length by itself and cannot rely on the connection being closed.
                  c.sendRaw(words({c.sequence(), 0xFFFFFF00u}));
                  c.waitForClose();
                }},
        Hostile{"TruncatedRecord",
                [](PeerConnection& c) {
                  // The length says 40 bytes but four words are 16, so the client is still waiting
                  // for 24 when the connection closes.
                  c.sendRaw(words({c.sequence(), 40, 0, QVR_REQ_CDROM_ID}));
                  c.shutdown();
                }},
        Hostile{"CloseMidReply",
                [](PeerConnection& c) {
                  // A whole record, but the reply inside it is cut short.
                  c.sendRaw(ostrell::peer::plainRecord(c.sequence(), words({0, QVR_REQ_CDROM_ID})));
                  c.shutdown();
                }},
        Hostile{"UnknownReplyCode",
                [](PeerConnection& c) {
                  c.sendRaw(ostrell::peer::plainRecord(c.sequence(), words({0, 94, 0, 0})));
                  c.shutdown();
                }}),
    [](const ::testing::TestParamInfo<Hostile>& info) { return std::string(info.param.name); });

TEST(RequestEngine, CodesTheEngineDoesNotSendAreRefused) {
  LoopbackPeer peer([](PeerConnection& c, int) { c.waitForClose(); });
  TestSession s(peer.port());
  EXPECT_EQ(QvrComm_Request(s.get(), QVR_REQ_CONTINUE), QVR_RC_FAILURE);
  EXPECT_EQ(QvrComm_Request(s.get(), QVR_REQ_RESYNC), QVR_RC_FAILURE);
  EXPECT_EQ(QvrComm_Request(s.get(), 121), QVR_RC_FAILURE);
  EXPECT_EQ(QvrComm_Request(s.get(), -1), QVR_RC_FAILURE);
  // The four calls above were turned down without opening a connection. The code checked below
  // gives a different result, so it comes after this line.
  EXPECT_FALSE(s.connected());
  EXPECT_EQ(QvrComm_Request(s.get(), QVR_REQ_REFUSED_94), QVR_RC_COMM_FAILURE);
  EXPECT_EQ(s->info.busy, 0);
}

// ---- Integrated logon ---------------------------------------------------------------

int tokenStep(QvrSession*, const void* serverToken, uint32_t length, void** clientToken, uint32_t* clientLength,
              int32_t* done) {
  // The engine gets a pointer and not a copy, so the bytes must outlive this function. The string
  // is static for that reason, and the next call overwrites it, so two exchanges must not run at
  // once.
  static std::string answer;
  answer = "client:" + std::string(static_cast<const char*>(serverToken), length);
  *clientToken = answer.data();
  *clientLength = static_cast<uint32_t>(answer.size());
  *done = 0;
  return 0;
}

TEST(RequestEngine, TheTokenExchangeRunsUntilTheServerNamesTheUser) {
  std::vector<std::string> seen;
  LoopbackPeer peer([&](PeerConnection& c, int) {
    for (int step = 0; step < 3; ++step) {
      QvrRequest r = expectRequest(c, QVR_REQ_WINDOWS_LOGON_STEP);
      const QvrTokenArgs& t = r.args.token;
      // The first request carries the user name with tokenFlag 0, the later ones a token with an
      // explicit length. The entry is stored before the request is freed, since both point into
      // it.
      seen.push_back(t.tokenFlag == 0 ? std::string("user:") + t.userId
                                      : std::string(static_cast<const char*>(t.token), t.tokenLength));
      PeerConnection::freeRequest(r);
      QvrReply reply{};
      reply.code = QVR_REQ_WINDOWS_LOGON_STEP;
      std::string token = "challenge" + std::to_string(step);
      // Two challenges are answered through tokenStep and the third reply names the user. Leaving
      // more at 0 there is what ends the exchange, as tokenStep itself sets done to 0 each time.
      if (step < 2) {
        reply.args.token.more = 1;
        reply.args.token.token = token.data();
        reply.args.token.tokenLength = static_cast<uint32_t>(token.size());
      } else {
        std::strcpy(reply.args.token.userId, "DOMAIN-ALICE");
      }
      EXPECT_TRUE(c.sendReply(reply));
    }
    c.waitForClose();
  });
  TestSession s(peer.port());
  char user[21] = {};
  ASSERT_EQ(QvrComm_Request(s.get(), QVR_REQ_WINDOWS_LOGON_STEP, "alice", user, tokenStep), QVR_RC_OK);
  EXPECT_STREQ(user, "DOMAIN-ALICE");
  // Three requests but just two client tokens: "challenge0" comes back as "client:challenge0",
  // which shows that the server's bytes reached the callback and its answer went out in the next
  // step.
  EXPECT_EQ(seen, (std::vector<std::string>{"user:alice", "client:challenge0", "client:challenge1"}));
  EXPECT_TRUE(s.connected());
}

}  // namespace
