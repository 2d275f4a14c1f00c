// Document, resource and note requests of a remote session against the
// scripted peer: what goes on the wire (a part's own locator, the letters, no
// permission check of our own) and what comes back (data, note flag, source,
// notes into the callback and the note filter).
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tav/cs/wire/qvrretrieve.h"
#include "tav/cs/wire/request_headers.h"
#include "tests/support/peer/protocol_peer.h"

namespace {

using ostrell::peer::Bytes;
using ostrell::peer::LoopbackPeer;
using ostrell::peer::PeerConnection;
using ostrell::peer::TestSession;

// Fixture shared by the tests: a hit in group 12 whose locator names node 5, and a storage set
// that holds just that node, so the node lookup succeeds until a test changes priNid. The '$' at
// the end of objName marks a large object. doc and set hold pointers to the other members and own
// nothing.
class RetrievalRemoteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto library = std::filesystem::path(ostrell::peer::binDir()) / "qvrscknt.so";
    // GTEST_FAIL is fatal and returns from SetUp; gtest then skips the test body, so a missing
    // library gives this message and not a failed request.
    if (!std::filesystem::exists(library)) GTEST_FAIL() << "the communication library is not built: " << library;
    group.agid = 12;
    std::strcpy(group.name, "Invoices");
    std::strcpy(locator.objName, "1FAAA$");
    locator.off = 40;
    locator.len = 99;
    // '?' is a value the peer never sends, so a later 'Y' must have come from a reply.
    locator.annot = '?';
    locator.priNid = 5;
    doc.locator = &locator;
    nodes[0].nid = 5;
    nodes[0].status = 0x0C;
    std::strcpy(nodes[0].name, "node5");
    set.nodeCount = 1;
    set.nodes = nodes;
  }

  QvrAppGroupInfo group{};  // no permissions at all: the server decides
  QvrAppInfo app{};
  QvrDocLocator locator{};
  QvrDocRecord doc{};
  QvrStorageNodeInfo nodes[1]{};
  QvrStorageSetInfo set{};
};

struct Delivered {
  Bytes data;
  int ends = 0;
};

// Data callback: the cookie is the session's callbackCookie, here a Delivered. A null buffer
// carries no data and is counted as an end; other calls append their bytes, so a document sent in
// several pieces ends up joined in order.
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

// A page index of three parts with suffixes "B1" and "C2".
QvrPageIndex* threeParts() {
  Bytes b;
  auto u32 = [&b](uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<uint8_t>(v >> s));
  };
  u32(QVR_PX_OFFSET_EVERY_PART);
  u32(30);
  u32(10);
  // Each suffix stands behind its part's compressed offset and length: 0 and 700 for B1, 64 and
  // 300 for C2. Part numbers start at 0, so C2 is part 2 and 3 is the first number refused.
  u32(0);
  u32(700);
  b.insert(b.end(), {2, 'B', '1'});
  u32(64);
  u32(300);
  b.insert(b.end(), {2, 'C', '2'});
  b.push_back(0);
  u32(0);
  QvrPageIndex* x = nullptr;
  EXPECT_EQ(QvrReq_ParsePageIndex(nullptr, b.data(), static_cast<uint32_t>(b.size()), 1, &x), QVR_RC_OK);
  return x;
}

TEST_F(RetrievalRemoteTest, PartOfALargeDocumentTravelsUnderItsOwnLocator) {
  QvrDocDataArgs got{};
  QvrDocLocator sent{};
  uint16_t sentNode = 0;
  const Bytes content(3000, 'd');
  LoopbackPeer peer([&](PeerConnection& c, int) {
    QvrRequest r{};
    ASSERT_TRUE(c.readRequest(r));
    EXPECT_EQ(r.code, QVR_REQ_DOCUMENT_DATA);
    // Copies the struct but not what its pointers lead to; those targets go with freeRequest. The
    // locator and node number are therefore copied out here, and the test later reads just the
    // letters in got.
    got = r.args.docData;
    if (got.doc != nullptr && got.doc->locator != nullptr) sent = *got.doc->locator;
    if (got.node != nullptr) sentNode = static_cast<uint16_t>(got.node->nid);
    PeerConnection::freeRequest(r);
    QvrReply data{};
    data.code = QVR_REQ_DOCUMENT_DATA;
    data.args.data.compression = 'N';
    data.args.data.data = const_cast<uint8_t*>(content.data());
    data.args.data.length = static_cast<uint32_t>(content.size());
    EXPECT_TRUE(c.sendReply(data));
    // The closing reply has no data. Its status 'Y' ends up in the locator's annot and its last
    // value 2 in doc.source.
    QvrReply end{};
    end.code = QVR_REQ_DOCUMENT_DATA;
    end.args.data.status = 'Y';
    end.args.data.last = 2;
    EXPECT_TRUE(c.sendReply(end));
    // Keeps the connection open until the client closes it, so the client sees the end reply and
    // not a broken connection.
    c.waitForClose();
  });
  TestSession s(peer.port());
  Delivered delivered;
  s->callbackCookie = &delivered;
  QvrPageIndex* index = threeParts();
  ASSERT_NE(index, nullptr);
  // 'L', 'N' and 'Y' travel as view, compression and notes; the 2 behind the index picks part C2.
  const QvrRetrieveDocCall args{s.get(), &group, &app, &set, &doc, nullptr, 'L', 'N', 'Y', collect, index, 2};
  ASSERT_EQ(QvrReq_RetrieveDocFromNode(&args), QVR_RC_OK);
  QvrReq_FreePageIndex(index, 1);

  // The first letter of "1FAAA$" is at 1, so C2 goes in at 4 and 5. off and len drop from 40 and
  // 99 to 0, and the part is found by its compressed offset and length.
  EXPECT_EQ(std::string(sent.objName), "1FAAC2");
  EXPECT_EQ(sent.off, 0u);
  EXPECT_EQ(sent.len, 0u);
  EXPECT_EQ(sent.compOff, 64u);
  EXPECT_EQ(sent.compLen, 300u);
  EXPECT_EQ(got.view, 'L');
  EXPECT_EQ(got.compression, 'N');
  EXPECT_EQ(got.notes, 'Y');
  EXPECT_EQ(sentNode, 5);
  EXPECT_EQ(delivered.data, content);
  // The hit keeps its own locator; only the note flag is learned.
  EXPECT_EQ(doc.locator, &locator);
  EXPECT_EQ(std::string(locator.objName), "1FAAA$");
  EXPECT_EQ(locator.off, 40u);
  EXPECT_EQ(locator.annot, 'Y');
  EXPECT_EQ(doc.source, 2);
  EXPECT_EQ(s->callOwner, 0u);
}

TEST_F(RetrievalRemoteTest, UnknownNodeFailsBeforeAnythingIsSent) {
  LoopbackPeer peer([](PeerConnection& c, int) { c.waitForClose(); });
  TestSession s(peer.port());
  // The set knows node 5 alone, so this lookup fails and no connection is opened.
  locator.priNid = 9;
  const QvrRetrieveDocCall args{s.get(), &group, &app, &set, &doc, nullptr, 'N', 'N', 'N', collect, nullptr, 0};
  EXPECT_EQ(QvrReq_RetrieveDocFromNode(&args), QVR_RC_NOT_FOUND);
  EXPECT_FALSE(s.connected());
  // A part number outside the index is refused the same way.
  QvrPageIndex* index = threeParts();
  // Back to a known node, so the part number is the one thing left that can fail.
  locator.priNid = 5;
  const QvrRetrieveDocCall beyond{s.get(), &group, &app, &set, &doc, nullptr, 'N', 'N', 'N', collect, index, 3};
  EXPECT_EQ(QvrReq_RetrieveDocFromNode(&beyond), QVR_RC_NOT_FOUND);
  QvrReq_FreePageIndex(index, 1);
  EXPECT_FALSE(s.connected());
}

// Makes a note on the heap, with its text from strdup, so that QvrReq_FreeServerNote can release
// both. calloc leaves the last byte of userId zero, which ends a name that strncpy cuts. A null
// text stays null.
QvrServerNote* newNote(uint32_t owner, const char* user, uint32_t flags, uint8_t colour, const char* text) {
  auto* n = static_cast<QvrServerNote*>(std::calloc(1, sizeof(QvrServerNote)));
  n->owner = owner;
  std::strncpy(n->userId, user, sizeof n->userId - 1);
  n->flags = flags;
  n->attributes[0] = colour;
  if (text != nullptr) n->text = strdup(text);
  return n;
}

// Answers every request 69 with these notes, or with only a flag.
void serveNotes(PeerConnection& c, const std::vector<QvrServerNote*>& notes, int requests) {
  for (int i = 0; i < requests; ++i) {
    QvrRequest r{};
    if (!c.readRequest(r)) return;
    const bool withCallback = r.args.retrieveNotes.withCallback != 0;
    PeerConnection::freeRequest(r);
    if (withCallback) {
      for (QvrServerNote* n : notes) {
        QvrReply one{};
        one.code = QVR_REQ_RETRIEVE_NOTES;
        one.args.note.note = n;
        EXPECT_TRUE(c.sendReply(one));
      }
    }
    QvrReply end{};
    end.code = QVR_REQ_RETRIEVE_NOTES;
    end.args.note.flag = notes.empty() ? 'N' : 'Y';
    EXPECT_TRUE(c.sendReply(end));
  }
}

// Takes over the record without copying it, so the test that owns the vector has to free each
// note. Unlike collect it returns 0, and the call still ends OK.
int keepNote(void* cookie, void* record) {
  static_cast<std::vector<QvrServerNote*>*>(cookie)->push_back(static_cast<QvrServerNote*>(record));
  return 0;
}

TEST_F(RetrievalRemoteTest, NotesComeToTheCallbackOrAsTheFlag) {
  std::vector<QvrServerNote*> notes = {newNote(0, "ann", QVR_NOTE_TEXT, 1, "Paid in full"),
                                       newNote(7, "bob", 0x8, 2, nullptr)};
  LoopbackPeer peer([&](PeerConnection& c, int) {
    serveNotes(c, notes, 2);
    c.waitForClose();
  });
  TestSession s(peer.port());
  std::vector<QvrServerNote*> kept;
  s->callbackCookie = &kept;
  ASSERT_EQ(QvrReq_RetrieveNotes(s.get(), 12, &locator, keepNote), QVR_RC_OK);
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_STREQ(kept[0]->text, "Paid in full");
  EXPECT_EQ(kept[1]->owner, 7u);
  for (QvrServerNote* n : kept) QvrReq_FreeServerNote(n);
  // Without a callback no notes are sent and the answer goes into annot.
  ASSERT_EQ(QvrReq_RetrieveNotes(s.get(), 12, &locator, nullptr), QVR_RC_OK);
  EXPECT_EQ(locator.annot, 'Y');
  for (QvrServerNote* n : notes) QvrReq_FreeServerNote(n);
}

TEST_F(RetrievalRemoteTest, NoteFilterMatchesColourTextAndUserId) {
  std::vector<QvrServerNote*> notes = {newNote(0, "Ann", QVR_NOTE_TEXT, 1, "Paid in FULL"),
                                       newNote(0, "fullerton", 0x8, 2, "full text of a graphic"),
                                       newNote(0, "bob", QVR_NOTE_TEXT, 2, "overdue")};
  // colourOn 0 leaves the colour out of the match. When both colour and text are given, one note
  // has to meet both: for colour 1 and "overdue" the first note has the colour and the third the
  // text, so nothing matches.
  struct Case {
    uint32_t colourOn;
    uint8_t colour;
    const char* text;
    QvrReqRc rc;
  };
  const Case cases[] = {
      {1, 2, nullptr, QVR_RC_OK},          // colour only: two notes of colour 2
      {1, 3, nullptr, QVR_RC_NOT_FOUND},   // no note of colour 3
      {0, 0, "full", QVR_RC_OK},           // text in any case
      {0, 0, "graphic", QVR_RC_NOT_FOUND}, // a graphic note's text does not count
      {0, 0, "ULLER", QVR_RC_OK},          // but its user id does
      {1, 1, "overdue", QVR_RC_NOT_FOUND}, // text of a note of another colour
      {0, 0, nullptr, QVR_RC_NOT_FOUND},   // nothing asked: nothing matches
  };
  // One request per case; the peer takes the number from the table so that the two cannot drift
  // apart.
  const int count = static_cast<int>(std::size(cases));
  LoopbackPeer peer([&](PeerConnection& c, int) {
    serveNotes(c, notes, count);
    c.waitForClose();
  });
  TestSession s(peer.port());
  int cookie = 0;
  s->callbackCookie = &cookie;
  for (const Case& k : cases) {
    // Reset for each case, because the flag has to be learned even when no note matches the
    // filter.
    locator.annot = '?';
    const QvrNoteMatch filter{k.colourOn, k.colour, k.text};
    EXPECT_EQ(QvrReq_CountMatchingNotes(s.get(), &group, &doc, &filter), k.rc) << (k.text ? k.text : "-");
    EXPECT_EQ(locator.annot, 'Y');
    // The caller's cookie has to be in place after each call, whatever the result.
    EXPECT_EQ(s->callbackCookie, &cookie);
  }
  for (QvrServerNote* n : notes) QvrReq_FreeServerNote(n);
}

TEST_F(RetrievalRemoteTest, AddNoteTakesTheServersStampAndResourceInfoArrives) {
  uint32_t askedAgid = 0;
  uint32_t askedRid = 0;
  LoopbackPeer peer([&](PeerConnection& c, int) {
    QvrRequest r{};
    ASSERT_TRUE(c.readRequest(r));
    EXPECT_EQ(r.code, QVR_REQ_ADD_NOTE);
    EXPECT_STREQ(r.args.note.note->text, "hello");
    PeerConnection::freeRequest(r);
    QvrReply added{};
    added.code = QVR_REQ_ADD_NOTE;
    added.args.noteId.noteId = 1700000000;
    EXPECT_TRUE(c.sendReply(added));

    ASSERT_TRUE(c.readRequest(r));
    EXPECT_EQ(r.code, QVR_REQ_RESOURCE_INFO);
    // id1 carries the group and id2 the resource; 12 and 77 differ, so a swap would show.
    askedAgid = r.args.ids.id1;
    askedRid = r.args.ids.id2;
    PeerConnection::freeRequest(r);
    QvrResourceInfo res{77, 12, 5, 0, 3};
    QvrReply info{};
    info.code = QVR_REQ_RESOURCE_INFO;
    info.args.resource = &res;
    EXPECT_TRUE(c.sendReply(info));
    c.waitForClose();
  });
  TestSession s(peer.port());
  QvrServerNote note{};
  char text[] = "hello";
  note.text = text;
  note.flags = QVR_NOTE_TEXT;
  ASSERT_EQ(QvrReq_AddNote(s.get(), &group, &doc, &note), QVR_RC_OK);
  EXPECT_EQ(note.dateTime, 1700000000);

  QvrResourceInfo* res = nullptr;
  ASSERT_EQ(QvrReq_GetResourceInfo(s.get(), 12, 77, &res), QVR_RC_OK);
  ASSERT_NE(res, nullptr);
  EXPECT_EQ(res->rid, 77);
  EXPECT_EQ(res->priNid, 5);
  EXPECT_EQ(res->compression, 3);
  EXPECT_EQ(askedAgid, 12u);
  EXPECT_EQ(askedRid, 77u);
  QvrReq_FreeResourceInfo(res);
}

TEST_F(RetrievalRemoteTest, ObjectRequestsPassTheirArgumentsOn) {
  QvrObjectArgs object{};
  std::string objectName;
  QvrObjectArgs locate{};
  std::string locateName;
  QvrResourceDataArgs resource{};
  const Bytes content(700, 'o');
  // The peer answers in a fixed order, object data, locate, resource data, and the calls below
  // have to come in the same order.
  LoopbackPeer peer([&](PeerConnection& c, int) {
    QvrRequest r{};
    ASSERT_TRUE(c.readRequest(r));
    EXPECT_EQ(r.code, QVR_REQ_OBJECT_DATA);
    object = r.args.object;
    // The name is copied as a string because the pointer kept in object is dead after freeRequest.
    // A null name is turned into an empty one, since std::string may not be built from null.
    objectName = r.args.object.objName != nullptr ? r.args.object.objName : "";
    PeerConnection::freeRequest(r);
    QvrReply data{};
    data.code = QVR_REQ_OBJECT_DATA;
    data.args.data.data = const_cast<uint8_t*>(content.data());
    data.args.data.length = static_cast<uint32_t>(content.size());
    EXPECT_TRUE(c.sendReply(data));
    QvrReply end{};
    end.code = QVR_REQ_OBJECT_DATA;
    EXPECT_TRUE(c.sendReply(end));

    ASSERT_TRUE(c.readRequest(r));
    EXPECT_EQ(r.code, QVR_REQ_LOCATE_OBJECT);
    locate = r.args.object;
    locateName = r.args.object.objName != nullptr ? r.args.object.objName : "";
    PeerConnection::freeRequest(r);
    QvrReply where{};
    where.code = QVR_REQ_LOCATE_OBJECT;
    where.args.locate.source = 2;
    char text[] = "1 2 3 4 5";
    where.args.locate.text = text;
    EXPECT_TRUE(c.sendReply(where));

    ASSERT_TRUE(c.readRequest(r));
    EXPECT_EQ(r.code, QVR_REQ_RESOURCE_DATA);
    resource = r.args.resource;
    const int32_t rid = r.args.resource.resource != nullptr ? r.args.resource.resource->rid : 0;
    EXPECT_EQ(rid, 77);
    PeerConnection::freeRequest(r);
    QvrReply res{};
    res.code = QVR_REQ_RESOURCE_DATA;
    res.args.data.compression = 'N';
    res.args.data.data = const_cast<uint8_t*>(content.data());
    // Just 10 of the 700 bytes, so the size check at the end shows that the length counts and not
    // the buffer.
    res.args.data.length = 10;
    EXPECT_TRUE(c.sendReply(res));
    QvrReply resEnd{};
    resEnd.code = QVR_REQ_RESOURCE_DATA;
    EXPECT_TRUE(c.sendReply(resEnd));
    c.waitForClose();
  });
  TestSession s(peer.port());
  Delivered delivered;
  s->callbackCookie = &delivered;
  // 0x06 is 0x02 for the primary and 0x04 for the secondary; the second bit is removed before
  // sending.
  uint8_t source = 0x06;
  const QvrObjectDataCall data{s.get(), &group, &set, nullptr, nullptr, 5, 0, &source, "OBJ7", 100, 700, collect};
  ASSERT_EQ(QvrReq_RetrieveObjectDataFromNode(&data), QVR_RC_OK);
  EXPECT_EQ(objectName, "OBJ7");
  EXPECT_EQ(object.offset, 100u);
  EXPECT_EQ(object.length, 700u);
  // Primary and secondary asked, no secondary node in the set: only the
  // primary stays allowed.
  EXPECT_EQ(object.sources, 0x02);
  EXPECT_EQ(delivered.data, content);

  uint8_t located = 0;
  char* where = nullptr;
  // Unlike the data call, this one sends its sources as given: 0x13 arrives as 0x13. The answer's
  // text comes back in where as a heap copy that the test frees.
  const QvrLocateCall loc{s.get(), &group, nullptr, &nodes[0], nullptr, 0, 0, 0x13, &doc, "OBJ8", 4, 5,
                          &located, &where};
  ASSERT_EQ(QvrReq_LocateObject(&loc), QVR_RC_OK);
  EXPECT_EQ(locateName, "OBJ8");
  EXPECT_EQ(locate.sources, 0x13);
  EXPECT_EQ(located, 2);
  ASSERT_NE(where, nullptr);
  EXPECT_STREQ(where, "1 2 3 4 5");
  std::free(where);

  // The 700 bytes of the first call are still in there; without the clear the last check would see
  // 710.
  delivered.data.clear();
  QvrResourceInfo res{77, 12, 5, 0, 0};
  ASSERT_EQ(QvrReq_RetrieveResourceFromNode(s.get(), &group, &set, 'N', &res, collect), QVR_RC_OK);
  EXPECT_EQ(resource.compression, 'N');
  EXPECT_EQ(delivered.data.size(), 10u);
}

}  // namespace
