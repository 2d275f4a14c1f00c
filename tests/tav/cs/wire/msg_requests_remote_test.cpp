// The System Log request (91), bulk text search (104) and named-object
// retrieval (111) of a remote session, against the scripted peer over the
// real communication library: what a report and the bulk calls put on the
// wire, and what comes back into the callbacks.
//
// The wire test program is built from this folder's sources alone, so the
// peer is compiled in here. A static peer library linked later would not
// clash: none of its objects would be needed.
#include "tests/support/peer/protocol_peer.cpp"  // NOLINT(bugprone-suspicious-include)

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tav/cs/rt/qvrreport.h"
#include "tav/cs/wire/qvrbulk.h"
#include "tav/cs/wire/qvrsyslog.h"
#include "tav/cs/wire/request_headers.h"

namespace {

using ostrell::peer::Bytes;
using ostrell::peer::LoopbackPeer;
using ostrell::peer::PeerConnection;
using ostrell::peer::TestSession;

// What the peer saw of one request, copied out so that it outlives the decoded request.
struct Received {
  uint32_t code = 0;
  int32_t index = -1;
  uint16_t count = 0;
  std::vector<std::string> inserts;
  uint8_t letter = 0;
  bool hadLocator = false;
  bool suffix = false;
  std::string text;
};

// Reads one request and keeps the parts the tests compare. A failed ASSERT returns from this
// helper alone, so the caller goes on with the default values.
void readRequest(PeerConnection& c, Received& got) {
  QvrRequest r{};
  ASSERT_TRUE(c.readRequest(r));
  got.code = r.code;
  if (r.block != nullptr) got.suffix = (r.block->options & QVR_OPT_SRVR_SUFFIX) != 0;
  if (r.code == QVR_REQ_SYSLOG_MESSAGE) {
    const QvrLogMessageArgs& a = r.args.logMessage;
    got.index = a.index;
    got.count = a.parmCount;
    for (uint16_t i = 0; i < a.parmCount && a.parms != nullptr; ++i) {
      // Strings are kept as they are, with a null text as "". Other types get their letter in
      // front of the formatted value, so an 'I' insert of 5 becomes "I5" and the type is checked
      // along with the number.
      got.inserts.push_back(a.parms[i].type == 'S' ? std::string(a.parms[i].text ? a.parms[i].text : "")
                                                    : std::string(1, a.parms[i].type) + a.parms[i].formatted);
    }
    got.letter = a.compression;
    got.hadLocator = a.locator != nullptr;
  } else if (r.code == QVR_REQ_OBJECT_TO_CALLBACK && r.args.text.text != nullptr) {
    got.text = r.args.text.text;
  }
  PeerConnection::freeRequest(r);
}

class RemoteRequestsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto library = std::filesystem::path(ostrell::peer::binDir()) / "qvrscknt.so";
    if (!std::filesystem::exists(library)) GTEST_FAIL() << "the communication library is not built: " << library;
    QvrReq_RegisterMessageReporting();
  }
  void TearDown() override {
    // The registrations are process-wide, so they are undone here to keep them from acting on
    // tests that run later in the same program.
    QvrMsg_RegisterRequestOps(nullptr);
    QvrReq_RegisterSystemLog(nullptr);
  }
};

TEST_F(RemoteRequestsTest, TypedReportTravelsAsRequest91) {
  // One slot per report, filled in the order of arrival. Declared before the peer, whose lambda
  // holds a reference to it, so it also outlives the peer.
  std::vector<Received> got(2);
  LoopbackPeer peer([&](PeerConnection& c, int) {
    for (Received& r : got) {
      readRequest(c, r);
      EXPECT_TRUE(c.sendStatus(QVR_REQ_SYSLOG_MESSAGE));
    }
    c.waitForClose();
  });
  TestSession s(peer.port());
  s->info.optionFlags |= QVR_OPT_REPORT_ALWAYS;
  // The arguments are pairs of type letter and value, closed by 'V'. Eleven pairs are passed, but
  // the first nine are expected on the wire; "Qvrcs" and the final 1 are left out.
  ASSERT_EQ(QvrReq_LogMessage(s.get(), QVR_MSG_APPLGROUP_OBJ_RETRIEVE, 'S', "Group", 'I', 5, 'S', "OBJ1", 'S', "node",
                              'N', 3, 'S', "srv", 'B', int64_t{1} << 33, 'I', 100, 'D', 1e29, 'S', "Qvrcs", 'I', 1,
                              'V'),
            QVR_RC_OK);
  ASSERT_EQ(QvrReq_LogMessage(s.get(), QVR_MSG_BULK_PROCESS, 'D', 0.5, 'V'), QVR_RC_OK);

  EXPECT_EQ(got[0].code, QVR_REQ_SYSLOG_MESSAGE);
  EXPECT_EQ(got[0].index, QVR_MSG_APPLGROUP_OBJ_RETRIEVE);
  EXPECT_EQ(got[0].count, 9);
  // The 'B' insert is 2 to the power 33, which does not fit in 32 bits, so 8589934592 shows that
  // the full 64-bit value arrived. The double is expected in exponent form with three decimals.
  EXPECT_EQ(got[0].inserts, (std::vector<std::string>{"Group", "I5", "OBJ1", "node", "N3", "srv", "B8589934592",
                                                       "I100", "D1.000e+29"}));
  EXPECT_EQ(got[0].letter, 'D');
  EXPECT_FALSE(got[0].hadLocator);
  EXPECT_FALSE(got[0].suffix);
  // A message whose server appends its name travels with the suffix bit,
  // which the session loses again afterwards.
  EXPECT_EQ(got[1].index, QVR_MSG_BULK_PROCESS);
  EXPECT_TRUE(got[1].suffix);
  EXPECT_EQ(s->info.optionFlags & QVR_OPT_SRVR_SUFFIX, 0u);
}

struct Delivered {
  Bytes data;
  int ends = 0;
};

// Gathers the data of a retrieval. A null buffer carries no data and is counted as an end mark;
// other buffers are appended, so content that comes in several pieces is joined in order.
int collect(void* cookie, void* buffer, uint32_t count) {
  auto* d = static_cast<Delivered*>(cookie);
  if (buffer == nullptr) {
    ++d->ends;
    return 1;
  }
  const auto* p = static_cast<const uint8_t*>(buffer);
  d->data.insert(d->data.end(), p, p + count);
  return 1;
}

TEST_F(RemoteRequestsTest, NamedObjectComesIntoTheDataCallback) {
  Received got;
  const Bytes content(5000, 'q');
  LoopbackPeer peer([&](PeerConnection& c, int) {
    readRequest(c, got);
    QvrReply reply{};
    reply.code = QVR_REQ_OBJECT_TO_CALLBACK;
    // The cast is needed because the reply's pointer is not const; the content itself stays
    // constant and is compared with the result below.
    reply.args.data.data = const_cast<uint8_t*>(content.data());
    reply.args.data.length = static_cast<uint32_t>(content.size());
    reply.args.data.last = 'N';
    EXPECT_TRUE(c.sendReply(reply));
    // A reply without data ends the transfer. Without it the client would go on waiting for the
    // next piece.
    QvrReply end{};
    end.code = QVR_REQ_OBJECT_TO_CALLBACK;
    EXPECT_TRUE(c.sendReply(end));
    c.waitForClose();
  });
  TestSession s(peer.port());
  Delivered delivered;
  s->callbackCookie = &delivered;
  ASSERT_EQ(QvrReq_RetrieveNamedObject(s.get(), "/srv/exports/report.txt", collect), QVR_RC_OK);
  EXPECT_EQ(got.code, QVR_REQ_OBJECT_TO_CALLBACK);
  EXPECT_EQ(got.text, "/srv/exports/report.txt");
  EXPECT_EQ(delivered.data, content);
  // The owner mark of the session must be cleared again once the call is over.
  EXPECT_EQ(s->callOwner, 0u);
}

struct Search {
  QvrAppGroupInfo group{};
  QvrAppInfo app{};
  QvrDocRecord doc{};
  // Counts the documents given out so far and also supplies their values.
  int handed = 0;
  std::vector<std::pair<uint32_t, int32_t>> found;
};

// Hands out the same document twice, with the values 10 and 11. The third call sets no output, and
// that is how the client learns that the list is finished.
int nextDoc(void* cookie, QvrAppGroupInfo** group, QvrAppInfo** app, QvrDocRecord** doc, uint32_t* value) {
  auto* s = static_cast<Search*>(cookie);
  if (s->handed == 2) return 0;
  *group = &s->group;
  *app = &s->app;
  *doc = &s->doc;
  *value = static_cast<uint32_t>(10 + s->handed++);
  return 0;
}

// Keeps the value next to the hit count, so the test can tell which of the two documents was
// found.
int foundDoc(void* cookie, uint32_t value, int32_t found) {
  static_cast<Search*>(cookie)->found.emplace_back(value, found);
  return 0;
}

TEST_F(RemoteRequestsTest, BulkTextSearchHandsOutTheDocumentsAndReportsHits) {
  int pieces = 0;
  LoopbackPeer peer([&](PeerConnection& c, int) {
    // The search request comes first and each document follows as a request of its own, so the
    // peer reads this one before it enters the loop.
    QvrRequest r{};
    ASSERT_TRUE(c.readRequest(r));
    EXPECT_EQ(r.code, QVR_REQ_BULK_TEXT_SEARCH);
    PeerConnection::freeRequest(r);
    const QvrAppGroupInfo* group = nullptr;
    for (;;) {
      QvrRequest piece{};
      piece.currentGroup = group;
      ASSERT_TRUE(c.readRequest(piece));
      ++pieces;
      // The piece without a document closes the list. This is read before the piece is freed,
      // because freeing releases the decoded parts.
      const bool last = piece.args.listPiece.doc == nullptr;
      PeerConnection::freeRequest(piece);
      if (last) break;
    }
    QvrReply hit{};
    hit.code = QVR_REQ_BULK_TEXT_SEARCH;
    // The value 11 names the second document handed out, and 4 is its result. The reply after this
    // one carries neither and ends the search.
    hit.args.textHit.found = 4;
    hit.args.textHit.value = 11;
    EXPECT_TRUE(c.sendReply(hit));
    QvrReply end{};
    end.code = QVR_REQ_BULK_TEXT_SEARCH;
    EXPECT_TRUE(c.sendReply(end));
    c.waitForClose();
  });
  TestSession s(peer.port());
  Search search;
  search.group.agid = 3;
  search.app.aid = 4;
  search.doc.kind = QVR_DOC_KIND_WIRE;
  s->callbackCookie = &search;
  QvrTextSearchTerm term{};
  char word[] = "invoice";
  term.text = word;
  ASSERT_EQ(QvrReq_BulkTextSearch(s.get(), &term, nextDoc, foundDoc), QVR_RC_OK);
  // Two documents and the closing piece make three.
  EXPECT_EQ(pieces, 3);
  EXPECT_EQ(search.found, (std::vector<std::pair<uint32_t, int32_t>>{{11, 4}}));
}

}  // namespace
