// Retrieval and note requests of a local session over a storage manager and
// note tables held in memory: the permission rules the request layer applies
// itself, the source byte, the messages a server would log, note visibility
// and the delete's recount.
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tav/cs/rt/qvrmsg.h"
#include "tav/cs/wire/qvrretrieve.h"
#include "tests/tav/cs/wire/local_requests_fixture.h"

namespace {

using ostrell::wiretest::LocalSessionTest;

struct Fake {
  uint8_t source = 0x02;
  // Result of the retrieval, locate, store, resource, add and delete operations. The note walk,
  // the recount and the permission lookup do not look at it, so a test can fail one of those
  // alone.
  QvrReqRc rc = QVR_RC_OK;
  uint8_t storedTargets = 0;
  // Counts retrieval, locate, store and resource calls, failed ones included. Notes added and
  // deleted have their own counters.
  int calls = 0;
  std::vector<QvrServerNote> notes;  // texts are literals: copied out with strdup
  size_t pos = 0;
  // By default the lookup finds no entry for the user, which the note rules treat as no extra
  // rights and not as an error.
  QvrReqRc permRc = QVR_RC_NOT_FOUND;
  uint16_t idPerms = 0;
  QvrReqRc countRc = QVR_RC_NOT_FOUND;
  int added = 0;
  int deleted = 0;
};
// The operations are plain function pointers and cannot capture the fixture, so they reach its
// state through this pointer. It is valid only between SetUp and TearDown.
Fake* g_fake = nullptr;

int sink(void* cookie, void* buffer, uint32_t count) {
  // The cookie must point to a std::string. A null buffer marks the end of the data and adds
  // nothing.
  if (buffer != nullptr) static_cast<std::string*>(cookie)->append(static_cast<const char*>(buffer), count);
  return 1;
}

QvrReqRc deliver(QvrSession* s, QvrLocalSinkFn out, uint8_t* source) {
  ++g_fake->calls;
  // A failure hands over neither bytes nor a source, so tests can check that the request layer
  // leaves the caller's source alone.
  if (g_fake->rc != QVR_RC_OK) return g_fake->rc;
  char data[] = "local bytes";
  // The size is reduced by one to leave out the terminating zero: 12 bytes in the array, 11
  // delivered.
  out(s->callbackCookie, data, sizeof data - 1);
  out(s->callbackCookie, nullptr, 0);
  *source = g_fake->source;
  return QVR_RC_OK;
}

QvrReqRc fillNote(QvrServerNote* out) {
  // Running past the last note returns QVR_RC_NOT_FOUND, which ends the walk. An empty list gives
  // it on the first call.
  if (g_fake->pos >= g_fake->notes.size()) return QVR_RC_NOT_FOUND;
  *out = g_fake->notes[g_fake->pos++];
  // The receiver releases the note together with its text, and a literal must not be freed, so
  // each delivery gets its own copy.
  if (out->text != nullptr) out->text = strdup(out->text);
  return QVR_RC_OK;
}

QvrLocalRetrievalOps fakeOps() {
  QvrLocalRetrievalOps ops{};
  ops.retrieveDocument = [](QvrSession* s, const QvrAppGroupInfo*, const QvrAppInfo*, const QvrStorageNodeInfo*,
                            const QvrDocRecord*, char, char, const QvrResourceInfo*, uint8_t* source,
                            QvrLocalSinkFn out) { return deliver(s, out, source); };
  ops.retrieveResource = [](QvrSession* s, const QvrAppGroupInfo*, const QvrStorageNodeInfo*, char,
                            const QvrResourceInfo*, uint8_t* source, QvrLocalSinkFn out) {
    return deliver(s, out, source);
  };
  ops.retrieveObject = [](QvrSession* s, const QvrAppGroupInfo*, const QvrStorageNodeInfo*,
                          const QvrStorageNodeInfo*, uint8_t* source, const QvrDocRecord*, const char*,
                          const QvrDocLocator*, uint32_t, uint32_t, QvrLocalSinkFn out) {
    return deliver(s, out, source);
  };
  ops.locateObject = [](QvrSession*, const QvrAppGroupInfo*, const QvrStorageNodeInfo*, const QvrDocRecord*, uint8_t,
                        const QvrDocLocator*, const char*, uint32_t, uint32_t, uint8_t* located, char**) {
    // The location is written even when the configured result is a failure, unlike in deliver().
    ++g_fake->calls;
    *located = 2;
    return g_fake->rc;
  };
  ops.storeObject = [](QvrSession*, const QvrAppGroupInfo*, const QvrStorageNodeInfo*, const QvrStorageNodeInfo*,
                       uint8_t* source, const char*, char, char, int64_t, uint32_t* stored, QvrLocalReadFn) {
    // Reports storedTargets as the places that took the object, whatever the request asked for.
    // Both outputs are written without a null check, so a call that gets this far needs a real
    // stored pointer.
    ++g_fake->calls;
    *source = g_fake->storedTargets;
    *stored = 11;
    return g_fake->rc;
  };
  ops.getResource = [](QvrSession*, int32_t agid, int32_t rid, QvrResourceInfo* out) -> QvrReqRc {
    ++g_fake->calls;
    // On failure the output stays unfilled, and the request layer has to dispose of its record
    // itself.
    if (g_fake->rc != QVR_RC_OK) return g_fake->rc;
    out->agid = agid;
    out->rid = rid;
    return QVR_RC_OK;
  };
  ops.addNote = [](QvrSession*, const QvrAppGroupInfo*, QvrDocRecord*, const QvrServerNote*) {
    ++g_fake->added;
    return g_fake->rc;
  };
  ops.deleteNote = [](QvrSession*, const QvrAppGroupInfo*, void*, const QvrDocRecord*, const QvrServerNote*) {
    ++g_fake->deleted;
    return g_fake->rc;
  };
  ops.countNotes = [](QvrSession*, int32_t, const QvrDocLocator*, void*, int32_t* count) {
    *count = 0;
    return g_fake->countRc;
  };
  ops.firstNote = [](QvrSession*, const QvrAppGroupInfo*, const QvrDocLocator*, void*, QvrServerNote* out) {
    // Rewinding lets one test walk the same notes several times.
    g_fake->pos = 0;
    return fillNote(out);
  };
  ops.nextNote = [](QvrSession*, QvrServerNote* out) { return fillNote(out); };
  ops.getAgPermissions = [](QvrSession*, int32_t, const char*, int32_t, int, QvrAppGroupPerm* out) {
    // The rights are filled in even when permRc reports a failure, so a caller that ignored the
    // result would act on them.
    out->idPerms = g_fake->idPerms;
    return g_fake->permRc;
  };
  return ops;
}

class RetrievalLocalTest : public LocalSessionTest {
 protected:
  void SetUp() override {
    // Runs first because the session used below belongs to the base fixture.
    LocalSessionTest::SetUp();
    g_fake = &fake;
    const QvrLocalRetrievalOps ops = fakeOps();
    QvrReq_RegisterLocalRetrieval(&ops);
    session->logonInfo = QvrReq_NewLogonInfo();
    // Matches the owner 7 that the note tests use for the user's own notes.
    session->logonInfo->uid = 7;
    session->callbackCookie = &received;
    group.agid = 12;
    std::strcpy(group.name, "Invoices");
    group.perm.docPerms = QVR_DOCPERM_VIEW | QVR_DOCPERM_STORE;
    group.perm.annPerms = QVR_ANNPERM_ADD | QVR_ANNPERM_DELETE | QVR_ANNPERM_UPDATE;
    fields[0].type = 'S';
    // Fields 0 and 2 are marked for logging and field 1 is not, so a log text shows whether the
    // mask is respected.
    fields[0].mask = QVR_AGF_MASK_LOGGED;
    fields[1].type = 'I';
    fields[2].type = 'I';
    fields[2].mask = QVR_AGF_MASK_LOGGED;
    group.fieldCount = 3;
    group.fields = fields;
    app.aid = 3;
    std::strcpy(app.name, "Monthly");
    node.nid = 5;
    std::strcpy(node.name, "node5");
    std::strcpy(node.server, "archive.example");
    char acme[] = "ACME";
    std::strcpy(acmeText, acme);
    values[0].s = acmeText;
    values[1].i = 1;
    values[2].i = 42;
    std::strcpy(locator.objName, "1FAAA");
    // '?' means that it is not yet known whether the document has notes. Retrieval with notes
    // wanted turns it into 'Y' or 'N'.
    locator.annot = '?';
    doc.values = values;
    doc.locator = &locator;
  }
  void TearDown() override {
    QvrReq_RegisterLocalRetrieval(nullptr);
    g_fake = nullptr;
    LocalSessionTest::TearDown();
  }

  QvrReqRc document(char notes = 'N') {
    return QvrReq_RetrieveDocument(session.get(), &group, &app, &node, &doc, nullptr, 'N', 'N', notes, sink);
  }

  Fake fake;
  std::string received;
  QvrAppGroupInfo group{};
  QvrAppGroupField fields[3]{};
  QvrAppInfo app{};
  QvrStorageNodeInfo node{};
  QvrValue values[3]{};
  char acmeText[8] = {};
  QvrDocLocator locator{};
  QvrDocRecord doc{};
};

TEST_F(RetrievalLocalTest, EveryRequestChecksTheGroupsPermissionItself) {
  group.perm.docPerms = 0;
  group.perm.annPerms = 0;
  // All log bits are on, so a request that logged before checking the permission would show up in
  // messages.
  group.log = 0xFFFFFFFFu;
  QvrServerNote note{};
  QvrResourceInfo res{};
  uint8_t source = 0x17;
  uint8_t located = 0;
  const QvrObjectDataCall object{session.get(), &group, nullptr, &node, nullptr, 0, 0, &source, "OBJ", 0, 0, sink};
  const QvrLocateCall locate{session.get(), &group, nullptr, &node, nullptr, 0, 0, 0x13, &doc, "OBJ", 0, 0,
                             &located, nullptr};
  // The stored pointer is null here, and the store operation writes through it. The refusal must
  // come before that operation is called.
  QvrStoreObjectCall store{session.get(), &group, &node, nullptr, 0x01, "OBJ", 'N', 'O', 0, nullptr, nullptr};
  EXPECT_EQ(document(), QVR_RC_REFUSED);
  EXPECT_EQ(QvrReq_RetrieveResource(session.get(), &group, &node, 'N', &res, sink), QVR_RC_REFUSED);
  EXPECT_EQ(QvrReq_RetrieveObjectData(&object), QVR_RC_REFUSED);
  EXPECT_EQ(QvrReq_LocateObject(&locate), QVR_RC_REFUSED);
  EXPECT_EQ(QvrReq_StoreObject(&store), QVR_RC_REFUSED);
  EXPECT_EQ(QvrReq_AddNote(session.get(), &group, &doc, &note), QVR_RC_REFUSED);
  EXPECT_EQ(QvrReq_DeleteNote(session.get(), &group, &doc, &note), QVR_RC_REFUSED);
  EXPECT_EQ(QvrReq_UpdateNote(session.get(), &group, &doc, &note), QVR_RC_REFUSED);
  // None of the eight refused requests may reach the local operations. The counters are added up,
  // so one call of any kind breaks the test.
  EXPECT_EQ(fake.calls + fake.added + fake.deleted, 0);
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(session->callOwner, 0u);
}

TEST_F(RetrievalLocalTest, SourceByteFollowsTheSourceThatServed) {
  const struct {
    uint8_t served;
    // The served source is translated and not passed through: 0x01 becomes 1 and 0x10 becomes 4,
    // while 0x02 and 0x04 both become 2.
    uint8_t byte;
  } cases[] = {{0x01, 1}, {0x10, 4}, {0x02, 2}, {0x04, 2}};
  for (const auto& c : cases) {
    fake.source = c.served;
    // The sink appends, so bytes of the previous round would otherwise stay in front.
    received.clear();
    ASSERT_EQ(document(), QVR_RC_OK);
    EXPECT_EQ(doc.source, c.byte);
    EXPECT_EQ(received, "local bytes");
  }
  fake.rc = QVR_RC_NOT_FOUND;
  // The loop left 2 here. Setting 0 makes it visible if a failed retrieval still writes the byte.
  doc.source = 0;
  EXPECT_EQ(document(), QVR_RC_NOT_FOUND);
  EXPECT_EQ(doc.source, 0);
}

TEST_F(RetrievalLocalTest, LoggedRetrievalNamesNodeServerAndFields) {
  group.log = QVR_AGLOG_DOC_RETRIEVE;
  fake.source = 0x02;
  ASSERT_EQ(document(), QVR_RC_OK);
  fake.source = 0x01;
  ASSERT_EQ(document(), QVR_RC_OK);
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].index, QVR_MSG_APPLGROUP_DOC_GET);
  // Fatal on purpose, since the checks below index up to insert 8.
  ASSERT_GE(messages[0].inserts.size(), 9u);
  EXPECT_EQ(messages[0].inserts[0], "Invoices");
  EXPECT_EQ(messages[0].inserts[1], "12");
  EXPECT_EQ(messages[0].inserts[2], "Monthly");
  EXPECT_EQ(messages[0].inserts[4], "node5");
  EXPECT_EQ(messages[0].inserts[5], "5");
  EXPECT_EQ(messages[0].inserts[6], "archive.example");
  // The text field is quoted and the integer is not. Field 1, with value 1, is missing because it
  // lacks the logged mask.
  EXPECT_EQ(messages[0].inserts[8], "'ACME',42");
  // Source 0x01 is the cache, so its name replaces that of the node, which was "node5" for source
  // 0x02.
  EXPECT_EQ(messages[1].inserts[4], "-CACHE-");
}

TEST_F(RetrievalLocalTest, WantedNotesFetchTheFlagOnce) {
  fake.notes = {QvrServerNote{}};
  fake.notes[0].owner = 7;
  ASSERT_EQ(document('Y'), QVR_RC_OK);
  EXPECT_EQ(locator.annot, 'Y');
  // With the list emptied, a new lookup would give 'N'. The flag staying 'Y' shows that only '?'
  // triggers one, and resetting it to '?' below then does give 'N'.
  fake.notes.clear();
  ASSERT_EQ(document('Y'), QVR_RC_OK);
  EXPECT_EQ(locator.annot, 'Y');  // known already: not asked again
  locator.annot = '?';
  ASSERT_EQ(document('Y'), QVR_RC_OK);
  EXPECT_EQ(locator.annot, 'N');
}

TEST_F(RetrievalLocalTest, ResourceInfoAndStoreLogging) {
  QvrResourceInfo* res = nullptr;
  ASSERT_EQ(QvrReq_GetResourceInfo(session.get(), 12, 77, &res), QVR_RC_OK);
  ASSERT_NE(res, nullptr);
  EXPECT_EQ(res->rid, 77);
  QvrReq_FreeResourceInfo(res);
  fake.rc = QVR_RC_NOT_FOUND;
  // res still holds the address freed above, so the null afterwards proves that a failing call
  // clears the caller's pointer.
  EXPECT_EQ(QvrReq_GetResourceInfo(session.get(), 12, 78, &res), QVR_RC_NOT_FOUND);
  EXPECT_EQ(res, nullptr);

  fake.rc = QVR_RC_OK;
  group.log = QVR_AGLOG_OBJ_STORE;
  // Two target bits were served, 0x01 for the cache and 0x02 for the node, and one message per
  // target is expected.
  fake.storedTargets = 0x01 | 0x02;
  uint32_t stored = 0;
  QvrStoreObjectCall store{session.get(), &group, &node, nullptr, 0x03, "OBJ1", 'N', 'O', 0, &stored, nullptr};
  ASSERT_EQ(QvrReq_StoreObject(&store), QVR_RC_OK);
  EXPECT_EQ(stored, 11u);
  ASSERT_EQ(messages.size(), 2u);
  // Primary node first, then the cache; the time goes with the first only.
  EXPECT_EQ(messages[0].index, QVR_MSG_APPLGROUP_OBJ_STORE);
  EXPECT_EQ(messages[0].inserts[2], "node5");
  EXPECT_EQ(messages[1].inserts[2], "-CACHE-");
  EXPECT_EQ(messages[1].inserts[6], "0.000");
}

TEST_F(RetrievalLocalTest, NoteAddDeleteUpdateAndTheirMessages) {
  group.log = QVR_AGLOG_NOTE_ADD | QVR_AGLOG_NOTE_DELETE;
  QvrServerNote note{};
  ASSERT_EQ(QvrReq_AddNote(session.get(), &group, &doc, &note), QVR_RC_OK);
  // The note started out zeroed, so the time was stamped into the caller's record by the add
  // itself.
  EXPECT_GT(note.dateTime, 1600000000);
  note.owner = 9;
  ASSERT_EQ(QvrReq_AddNote(session.get(), &group, &doc, &note), QVR_RC_OK);
  ASSERT_EQ(QvrReq_DeleteNote(session.get(), &group, &doc, &note), QVR_RC_OK);
  note.owner = 0;
  ASSERT_EQ(QvrReq_DeleteNote(session.get(), &group, &doc, &note), QVR_RC_OK);
  EXPECT_EQ(indexes(), (std::vector<int>{QVR_MSG_ANNOTATION_ADD, QVR_MSG_ANNOTATION_ID_ADD,
                                         QVR_MSG_ANNOTATION_ID_DELETE, QVR_MSG_ANNOTATION_DELETE}));
  // A note with an owner uses the ID form of the message, which puts the owner in front and moves
  // the group name from insert 0 to insert 1.
  EXPECT_EQ(messages[1].inserts[0], "9");
  EXPECT_EQ(messages[1].inserts[1], "Invoices");
  EXPECT_EQ(messages[0].inserts[0], "Invoices");

  // With the note flag kept in the index rows, the recount's failure counts.
  group.annType = 'Y';
  fake.countRc = QVR_RC_FAILURE;
  EXPECT_EQ(QvrReq_DeleteNote(session.get(), &group, &doc, &note), QVR_RC_FAILURE);
  // A recount that finds nothing is a normal result after the last note is gone, so the delete
  // still succeeds.
  fake.countRc = QVR_RC_NOT_FOUND;
  EXPECT_EQ(QvrReq_DeleteNote(session.get(), &group, &doc, &note), QVR_RC_OK);

  // The update right is granted by the fixture, so this is a failure of the local session and not
  // the refusal seen when the right is missing.
  EXPECT_EQ(QvrReq_UpdateNote(session.get(), &group, &doc, &note), QVR_RC_FAILURE);
}

int keep(void* cookie, void* record) {
  auto* owners = static_cast<std::vector<uint32_t>*>(cookie);
  auto* note = static_cast<QvrServerNote*>(record);
  // Records the owner in delivery order before the note is freed. The callback owns the note it is
  // given, text included, and the cookie must be a vector of owners.
  owners->push_back(note->owner);
  QvrReq_FreeServerNote(note);
  return 0;
}

TEST_F(RetrievalLocalTest, WhoseNotesTheUserSees) {
  fake.notes.resize(4);
  fake.notes[0].owner = 0;
  fake.notes[1].owner = 7;
  fake.notes[2].owner = 8;
  fake.notes[2].text = const_cast<char*>("someone else's");
  fake.notes[3].owner = 80002;
  fake.notes[3].text = const_cast<char*>("the user's group's");
  // The list is heap memory owned by the logon info, so the old one is freed first and the new one
  // comes from strdup. It names the user 7 and the group 80002.
  std::free(session->logonInfo->inList);
  session->logonInfo->inList = strdup("IN (7, 80002)");
  std::vector<uint32_t> owners;
  // Replaces the string set by the fixture. The cookie has to fit the callback, and keep() expects
  // this vector.
  session->callbackCookie = &owners;

  struct Case {
    uint16_t authority;
    QvrReqRc permRc;
    uint16_t idPerms;
    QvrReqRc rc;
    std::vector<uint32_t> seen;
  };
  const Case cases[] = {
      // Public notes, the user's own and those of the user's groups; another user's only with the rights.
      {0, QVR_RC_NOT_FOUND, 0, QVR_RC_OK, {0, 7, 80002}},
      {0, QVR_RC_OK, 0x01, QVR_RC_OK, {0, 7, 80002}},
      {0, QVR_RC_OK, 0x02, QVR_RC_OK, {0, 7, 8, 80002}},
      {0, QVR_RC_OK, 0x04, QVR_RC_OK, {0, 7, 8, 80002}},
      {0x10, QVR_RC_FAILURE, 0, QVR_RC_OK, {0, 7, 8, 80002}},
      {0x04, QVR_RC_FAILURE, 0, QVR_RC_OK, {0, 7, 8, 80002}},
      {0, QVR_RC_FAILURE, 0, QVR_RC_FAILURE, {}},
  };
  // The rows separate three paths. With authority 0x10 or 0x04 all notes are seen although the
  // permission lookup would fail, so its result does not count there. Otherwise idPerms 0x02 or
  // 0x04 opens owner 8, while 0x01 does not. With no authority a failed lookup fails the whole
  // request and delivers nothing.
  for (const Case& c : cases) {
    owners.clear();
    session->logonInfo->authority = c.authority;
    fake.permRc = c.permRc;
    fake.idPerms = c.idPerms;
    EXPECT_EQ(QvrReq_RetrieveNotes(session.get(), 12, &locator, keep), c.rc);
    EXPECT_EQ(owners, c.seen) << c.authority << "/" << c.idPerms;
  }

  // Without callback only the flag: none the user may see is 'N' and 0.
  session->logonInfo->authority = 0;
  fake.permRc = QVR_RC_NOT_FOUND;
  fake.notes[0].owner = 3;
  fake.notes[1].owner = 3;
  // 800021 begins with the digits of the group 80002, so a plain text search of the list would
  // wrongly match it. Together with the owners 3, 3 and 8, no note is left that the user may see.
  fake.notes[3].owner = 800021;
  EXPECT_EQ(QvrReq_RetrieveNotes(session.get(), 12, &locator, nullptr), QVR_RC_OK);
  EXPECT_EQ(locator.annot, 'N');
}

TEST_F(RetrievalLocalTest, ObjectRetrievalReportsWhereItCameFrom) {
  group.log = QVR_AGLOG_OBJ_RETRIEVE;
  fake.source = 0x01;
  // Goes in as the set of sources that may serve and comes back as the one that did, here 0x01,
  // which the message then names as the cache.
  uint8_t source = 0x17;
  const QvrObjectDataCall object{session.get(), &group, nullptr, &node, nullptr, 0, 0, &source, "OBJ5", 3, 4, sink};
  ASSERT_EQ(QvrReq_RetrieveObjectData(&object), QVR_RC_OK);
  EXPECT_EQ(source, 0x01);
  EXPECT_EQ(received, "local bytes");
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].index, QVR_MSG_APPLGROUP_OBJ_RETRIEVE);
  EXPECT_EQ(messages[0].inserts[2], "OBJ5");
  EXPECT_EQ(messages[0].inserts[3], "-CACHE-");
  EXPECT_EQ(messages[0].inserts[6], "3");
  EXPECT_EQ(messages[0].inserts[7], "4");

  uint8_t located = 0;
  const QvrLocateCall locate{session.get(), &group, nullptr, &node, nullptr, 0, 0, 0x13, &doc, "OBJ5", 0, 0,
                             &located, nullptr};
  ASSERT_EQ(QvrReq_LocateObject(&locate), QVR_RC_OK);
  EXPECT_EQ(located, 2);
}

TEST_F(RetrievalLocalTest, MissingLocalPartFails) {
  QvrReq_RegisterLocalRetrieval(nullptr);
  // The permission is in order here, so the result is QVR_RC_FAILURE and not QVR_RC_REFUSED. The
  // requests must notice that no operations are registered before calling one.
  EXPECT_EQ(document(), QVR_RC_FAILURE);
  EXPECT_EQ(QvrReq_RetrieveNotes(session.get(), 12, &locator, nullptr), QVR_RC_FAILURE);
}

}  // namespace
