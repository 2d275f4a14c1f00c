// Store, delete, index-update and load requests of a remote session against
// the scripted peer: what goes on the wire (the index values with the store,
// the segment date in the width of its field, the records of a load) and
// what comes back (the server's locator, segment, load record and row count).
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "tav/cs/rt/qvrtime.h"
#include "tav/cs/wire/qvrquery.h"
#include "tav/cs/wire/request_headers.h"
#include "tests/support/peer/protocol_peer.h"

namespace {

using ostrell::peer::LoopbackPeer;
using ostrell::peer::PeerConnection;
using ostrell::peer::TestSession;

// A group of three fields: a date of the segment (type by test), a number
// and a text.
struct Group {
  // The group below points into this array, so a Group has to stay where it was built: a copy
  // would still refer to the fields of the object it was copied from.
  QvrAppGroupField fields[3]{};
  QvrAppGroupInfo group{};
  // The defaults give a date kept as a 32-bit day number, so the 20000 of the store test needs no
  // conversion on its way to the wire. The width test passes other types to vary how the cell is
  // read.
  explicit Group(char dateType = 'I', char qual = 'D') {
    group.agid = 21;
    std::strcpy(group.name, "Statements");
    std::strcpy(group.agidName, "STA");
    group.dbSeg = 'M';
    group.annType = 'Y';
    std::strcpy(fields[0].name, "rdate");
    fields[0].type = dateType;
    fields[0].qual = qual;
    // The segment date bit is what leads QvrReq_SegmentDateOfRow to this field; the other two
    // fields don't carry it.
    fields[0].mask = QVR_AGF_MASK_SEGMENT_DATE | 0x01;
    std::strcpy(fields[1].name, "amount");
    fields[1].type = 'D';
    fields[1].mask = 0x01 | 0x20;
    std::strcpy(fields[2].name, "account");
    fields[2].type = 'S';
    fields[2].stringLen = 10;
    fields[2].mask = 0x01 | 0x20;
    group.fieldCount = 3;
    group.fields = fields;
  }
};

class StoreRemoteTest : public ::testing::Test {
 protected:
  // Fails instead of skipping when the library is absent, so an incomplete build can't pass for a
  // good run. A fatal failure in SetUp also keeps the test body from running.
  void SetUp() override {
    const auto library = std::filesystem::path(ostrell::peer::binDir()) / "qvrscknt.so";
    if (!std::filesystem::exists(library)) GTEST_FAIL() << "the communication library is not built: " << library;
  }
};

TEST_F(StoreRemoteTest, AStoreSendsTheIndexValuesAndTheSegmentDateAndTakesTheServersLocator) {
  Group g;
  char account[] = "ACC-1";
  QvrValue values[3]{};
  values[0].i = 20000;  // a day number
  values[1].d = 12.5;
  values[2].s = account;
  // The script fills these through references before it sends its reply, so they are set once the
  // store has returned. hadNodes starts as true so that a script which never reads the request
  // also fails the check at the end.
  int64_t sentDate = 0;
  double sentAmount = 0;
  std::string sentAccount;
  uint8_t sentKind = 0, sentByte = 0;
  bool hadNodes = true;
  LoopbackPeer peer([&](PeerConnection& c, int) {
    QvrRequest r{};
    // ASSERT_TRUE only returns from the lambda here: it ends the peer's script, and the test body
    // goes on until its own checks.
    ASSERT_TRUE(c.readRequest(r));
    EXPECT_EQ(r.code, QVR_REQ_STORE_DOCUMENT);
    const QvrStoreArgs& a = r.args.store;
    // The request has no date field of its own: the segment date travels in size, and the 'D' and
    // 'N' arguments of the call arrive in compression and option.
    sentDate = a.size;
    sentKind = a.compression;
    sentByte = a.option;
    hadNodes = a.primary != nullptr || a.secondary != nullptr;
    // The index row comes as a chain with one document. If the chain or its values are missing,
    // the amount stays 0 and the text empty, and the comparisons below fail without a null pointer
    // being followed.
    if (a.chain != nullptr && a.chain->doc.values != nullptr) {
      sentAmount = a.chain->doc.values[1].d;
      if (a.chain->doc.values[2].s != nullptr) sentAccount = a.chain->doc.values[2].s;
    }
    // The account text was copied into a std::string above because the decoded request owns the
    // original, which must not be read after this call.
    PeerConnection::freeRequest(r);
    QvrReply reply{};
    reply.code = QVR_REQ_STORE_DOCUMENT;
    std::strcpy(reply.args.locator.objName, "5FAA");
    reply.args.locator.compLen = 77;
    reply.args.locator.annot = 'N';
    EXPECT_TRUE(c.sendReply(reply));
    c.waitForClose();
  });
  TestSession s(peer.port());
  QvrReq_SetOption2Bits(s.get(), QVR_OPT2_INT64);
  QvrDocLocator locator{};
  ASSERT_EQ(QvrReq_StoreDocument(s.get(), &g.group, nullptr, values, &locator, 'D', 'N', nullptr), QVR_RC_OK);
  EXPECT_EQ(sentDate, 20000);
  EXPECT_DOUBLE_EQ(sentAmount, 12.5);
  EXPECT_EQ(sentAccount, "ACC-1");
  EXPECT_EQ(sentKind, 'D');
  EXPECT_EQ(sentByte, 'N');
  EXPECT_FALSE(hadNodes) << "the index row goes without nodes";
  EXPECT_STREQ(locator.objName, "5FAA");
  EXPECT_EQ(locator.compLen, 77u);
  // The object text of a decoded locator is a separate allocation that falls to the caller; free
  // accepts null when the reply brought none.
  std::free(locator.objText);
}

TEST(StoreDocument, AGroupThatCannotTakeDocumentsFailsBeforeAnythingIsSent) {
  QvrSession s{};
  s.info.protocol = QVR_PROTOCOL_TCPIP;  // never connected: nothing may be sent
  // The second pair keeps the 'M' with which the remote store succeeds, so there the expiry type
  // 'L' alone has to cause the refusal.
  for (auto [dbSeg, expire] : {std::pair{'S', 'D'}, std::pair{'M', 'L'}}) {
    Group g;
    g.group.dbSeg = static_cast<uint8_t>(dbSeg);
    g.group.expireType = expire;
    QvrValue values[3]{};
    EXPECT_EQ(QvrReq_StoreDocument(&s, &g.group, nullptr, values, nullptr, 'D', 'N', nullptr), QVR_RC_FAILURE)
        << dbSeg << expire;
  }
}

TEST(StoreDocument, TheSegmentDateIsReadInTheWidthOfItsField) {
  struct Case {
    char type;
    QvrValue value;
    int64_t expected;
  };
  QvrValue wide{};
  wide.b = (int64_t{1} << 32) + 5;  // a value whose low 32 bits alone say 5
  QvrValue i32{};
  i32.i = 70000;  // more than 16 bits hold
  QvrValue i16{};
  i16.raw[0] = 0x34;  // the cell's first two bytes as a 16-bit number, the rest noise
  i16.raw[1] = 0x12;
  i16.raw[2] = 0x7f;
  // Each expected value shows up a read in the wrong width: 70000 cut to 16 bits would be 4464,
  // and the 'N' cell read as 32 bits would be 0x7f1234 instead of 0x1234.
  const Case cases[] = {{'B', wide, (int64_t{1} << 32) + 5}, {'I', i32, 70000}, {'N', i16, 0x1234}};
  for (const Case& k : cases) {
    Group g(k.type, 'B');  // a number, not a date type: taken as a day
    QvrValue values[3]{k.value, {}, {}};
    EXPECT_EQ(QvrReq_SegmentDateOfRow(&g.group, values), k.expected) << k.type;
  }
  // A date kept as 'Z' seconds becomes its day.
  Group z('B', 'Z');
  QvrValue values[3]{};
  // Three days and ten seconds, 259210 in all. The expected day comes from the time conversion
  // itself, so the test checks that both agree, not a fixed day number.
  values[0].b = 86400 * 3 + 10;
  EXPECT_EQ(QvrReq_SegmentDateOfRow(&z.group, values), QvrTime_ConvertValue(values[0].b, 'Z', 'D'));
}

// One connection serves three requests, and the script answers them strictly in the order in which
// the client calls are made below. Changing the order on one side means changing it on the other.
TEST_F(StoreRemoteTest, DeleteUpdateAndLoadTravelWithTheirRecords) {
  Group g;
  QvrDocLocator locator{};
  std::strcpy(locator.objName, "3FAA");
  QvrValue oldValues[3]{}, newValues[3]{};
  char a1[] = "OLD", a2[] = "NEW";
  oldValues[2].s = a1;
  newValues[2].s = a2;
  QvrDocRecord oldDoc{};
  oldDoc.values = oldValues;
  oldDoc.locator = &locator;
  std::strcpy(oldDoc.docText, "STA7");
  // A shallow copy: both records share the locator and the document name, and only the values set
  // on the next line tell old from new.
  QvrDocRecord newDoc = oldDoc;
  newDoc.values = newValues;
  std::string seen;
  // Neither 0 nor 1, so a load request that never arrived can't look like a real close flag.
  uint32_t sentClose = 99;
  LoopbackPeer peer([&](PeerConnection& c, int) {
    QvrRequest r{};
    ASSERT_TRUE(c.readRequest(r));
    EXPECT_EQ(r.code, QVR_REQ_DELETE_DOCUMENT);
    if (r.args.doc.doc != nullptr) seen += std::string(r.args.doc.doc->docText) + ";";
    PeerConnection::freeRequest(r);
    // An answer other than success shows that the server's status comes back as the result of the
    // delete, and that the session can still be used for the next request.
    c.sendStatus(QVR_REQ_DELETE_DOCUMENT, QVR_RC_NOT_FOUND);
    ASSERT_TRUE(c.readRequest(r));
    EXPECT_EQ(r.code, QVR_REQ_UPDATE_DOC_INDEX);
    if (r.args.updateIndex.newDoc != nullptr) seen += std::string(r.args.updateIndex.newDoc->values[2].s) + ";";
    PeerConnection::freeRequest(r);
    c.sendStatus(QVR_REQ_UPDATE_DOC_INDEX, 0);
    ASSERT_TRUE(c.readRequest(r));
    EXPECT_EQ(r.code, QVR_REQ_LOAD_INDEX_ROWS);
    sentClose = r.args.loadRows.value;
    uint32_t links = 0;
    for (QvrDocChain* l = r.args.loadRows.chain; l != nullptr; l = l->next) ++links;
    seen += std::to_string(links) + ";";
    PeerConnection::freeRequest(r);
    QvrReply reply{};
    reply.code = QVR_REQ_LOAD_INDEX_ROWS;
    std::strcpy(reply.args.loadRows.segment.name, "STA8");
    reply.args.loadRows.segment.insRows = 2;
    // Four bytes without a terminator, which is why the check at the end compares exactly four
    // characters.
    std::memcpy(reply.args.loadRows.load.loadId, "9FAA", 4);
    reply.args.loadRows.value = 2;
    EXPECT_TRUE(c.sendReply(reply));
    c.waitForClose();
  });
  TestSession s(peer.port());
  EXPECT_EQ(QvrReq_DeleteDocument(s.get(), &g.group, &oldDoc), QVR_RC_NOT_FOUND);
  EXPECT_EQ(QvrReq_UpdateDocIndex(s.get(), &g.group, &oldDoc, &newDoc), QVR_RC_OK);
  // The load sends two linked records, the old document first and then the new one, both on the
  // stack; the peer counts the links up to the null pointer.
  QvrDocChain second{};
  second.doc = newDoc;
  QvrDocChain first{};
  first.doc = oldDoc;
  first.next = &second;
  QvrSegmentInfo segment{};
  QvrLoadInfo load{};
  // This variable works both ways: its 1 goes out as the close flag, and the server's row count of
  // 2 replaces it.
  uint32_t rows = 1;  // close the segment afterwards
  ASSERT_EQ(QvrReq_LoadIndexRows(s.get(), &g.group, &first, nullptr, &segment, &load, &rows), QVR_RC_OK);
  EXPECT_EQ(seen, "STA7;NEW;2;");
  EXPECT_EQ(sentClose, 1u);
  EXPECT_EQ(rows, 2u);
  EXPECT_STREQ(segment.name, "STA8");
  EXPECT_EQ(segment.insRows, 2u);
  EXPECT_EQ(std::string(load.loadId, 4), "9FAA");
}

// The date field is not part of the logged list: values[0] is zero here, yet the output starts
// with the amount, printed with two decimals.
TEST(LoggedFields, NumbersAndQuotedTextsJoinedByCommas) {
  Group g;
  char text[] = "ABC";
  QvrValue values[3]{};
  values[1].d = 2.5;
  values[2].s = text;
  QvrDocRecord doc{};
  doc.values = values;
  char out[QVR_LOGGED_FIELDS_SIZE];
  EXPECT_STREQ(QvrReq_FormatLoggedFields(&g.group, &doc, out), "2.50,'ABC'");
  values[2].s = nullptr;
  EXPECT_STREQ(QvrReq_FormatLoggedFields(&g.group, &doc, out), "2.50,''");
  // A long text ends the list and the text fits its buffer.
  std::string longText(600, 'x');
  values[2].s = longText.data();
  QvrReq_FormatLoggedFields(&g.group, &doc, out);
  EXPECT_EQ(std::strlen(out), static_cast<size_t>(QVR_LOGGED_FIELDS_SIZE - 1));
}

// The flags choose the source: 0x01 names the cache with the primary node's server, 0x04 the
// secondary node. The same description is reused for each call, so the final nid of 0 also proves
// that the 9 from the second call was cleared.
TEST(DescribeSource, CacheNodeAndUnknownSources) {
  QvrStorageNodeInfo primary{};
  primary.nid = 4;
  std::strcpy(primary.name, "DISC.4");
  std::strcpy(primary.server, "arch4");
  QvrStorageNodeInfo secondary{};
  secondary.nid = 9;
  std::strcpy(secondary.name, "DISC.9");
  std::strcpy(secondary.server, "arch9");
  secondary.status = 0x01;  // served without a session of its own
  QvrSession s{};
  std::strcpy(s.serverName, "mine");
  QvrSourceDescription d{};
  QvrReq_DescribeSource(&s, &primary, &secondary, 0x01, &d);
  EXPECT_STREQ(d.name, "-CACHE-");
  EXPECT_STREQ(d.server, "arch4");
  EXPECT_EQ(d.nid, 4);
  QvrReq_DescribeSource(&s, &primary, &secondary, 0x04, &d);
  EXPECT_STREQ(d.name, "DISC.9");
  EXPECT_STREQ(d.server, "-LOCAL-");
  EXPECT_EQ(d.nid, 9);
  QvrReq_DescribeSource(&s, nullptr, nullptr, 0x10, &d);
  EXPECT_STREQ(d.name, "-EXTERNAL CACHE-");
  EXPECT_STREQ(d.server, "-LOCAL-");
  s.info.optionFlags = QVR_OPT_OWN_SERVER_NAME;
  QvrReq_DescribeSource(&s, nullptr, nullptr, 0, &d);
  EXPECT_STREQ(d.name, "-UNKNOWN-");
  EXPECT_STREQ(d.server, "mine");
  EXPECT_EQ(d.nid, 0);
}

}  // namespace
