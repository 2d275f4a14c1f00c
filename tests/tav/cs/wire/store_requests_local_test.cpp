// Store, delete, index-update, load and query requests of a local session
// over segments held in memory: the permission and segment checks the
// request layer applies itself, how a load spreads rows over segments, the
// query's unavailable segments, and the messages a server would log.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tav/cs/rt/qvrmsg.h"
#include "tav/cs/wire/qvrbulk.h"
#include "tav/cs/wire/qvrquery.h"
#include "tav/cs/wire/qvrretrieve.h"
#include "tests/tav/cs/wire/local_requests_fixture.h"

namespace {

using ostrell::wiretest::g_archive;
using ostrell::wiretest::LocalSessionTest;
using ostrell::wiretest::Reported;

// One successful pass of loadRows; first is the offset of its first row within the whole chain
// handed to the load.
struct Loaded {
  std::string segment;
  uint32_t first;
  uint32_t count;
};

// The local archive's segment side, in memory (segments live in the
// fixture's archive, so the fixture's segment list sees them).
struct FakeSegments {
  // A single counter for all groups. The request layer appends the id to the group's agidName, so
  // the first segments are STA1, STA2 and so on.
  int32_t nextId = 1;
  std::vector<Loaded> loads;
  std::vector<std::string> updated;  // "name ins/upd" of every update
  QvrReqRc loadRc = QVR_RC_OK;
  // Compared with the number of passes recorded so far. A failed pass is not recorded, so every
  // later pass fails as well until a test changes this value.
  size_t failAt = SIZE_MAX;  // the load that fails with loadRc
  // Only the last list is served, by nextHit; an empty outer vector makes query report that
  // nothing was found.
  std::vector<std::vector<std::string>> hits;  // account values of the hits, per query
  size_t hitPos = 0;
  uint32_t querySegments = 0;
  int queries = 0;
  int rewrites = 0;
};
FakeSegments* g_fake = nullptr;

std::vector<QvrSegmentInfo>& segmentsOf(int32_t agid) { return g_archive->segments[agid]; }

// Compares names with regard to case, while listByName below ignores it, so "STA3" and "sta3" are
// two segments here but one name there. The pointer is only good until the group's list grows.
QvrSegmentInfo* findSegment(int32_t agid, const char* name) {
  for (QvrSegmentInfo& s : segmentsOf(agid)) {
    if (std::strcmp(s.name, name) == 0) return &s;
  }
  return nullptr;
}

// Refuses a name the group already has, and otherwise stores a copy, so the caller's struct may be
// reused for the next segment.
QvrReqRc addSegment(QvrSession*, const QvrAppGroupInfo* group, const QvrSegmentInfo* segment) {
  if (findSegment(static_cast<int32_t>(group->agid), segment->name) != nullptr) return QVR_RC_FAILURE;
  segmentsOf(static_cast<int32_t>(group->agid)).push_back(*segment);
  return QVR_RC_OK;
}

QvrReqRc fillSegment(QvrSession*, int32_t agid, uint32_t wanted, uint32_t* granted, QvrSegmentInfo* out) {
  *granted = 0;
  // The first segment decides alone, since every path through the body returns. A closed one there
  // hides open segments behind it, and the request layer then has to make a new segment.
  for (QvrSegmentInfo& s : segmentsOf(agid)) {
    if (s.closedDate != 0) return QVR_RC_NOT_FOUND;
    // Guards the unsigned subtraction: a full or overfilled segment has room 0 and does not wrap
    // around. With 5 of 100 rows taken and 250 wanted, 95 are granted.
    const uint32_t room = s.maxRows > s.insRows ? s.maxRows - s.insRows : 0;
    *granted = std::min(room, wanted);
    // The rows are reserved before they are loaded, and the copy handed out already contains the
    // raised count.
    s.insRows += *granted;
    *out = s;
    return QVR_RC_OK;
  }
  return QVR_RC_NOT_FOUND;
}

QvrReqRc nextSegmentId(QvrSession*, int32_t, int32_t* out) {
  *out = g_fake->nextId++;
  return QVR_RC_OK;
}

// No date range can be read back from a segment, so the dates the tests check come from the load
// info or from the stored values.
QvrReqRc segmentRange(QvrSession*, QvrSegmentInfo*, const char*) { return QVR_RC_FAILURE; }

// Applies the counts and dates of a finished pass. The date range can only widen, closedDate is
// taken over as given, and a segment name that is not in the group's list fails.
QvrReqRc updateSegment(QvrSession*, const QvrSegmentInfo* segment, uint32_t inserted, uint32_t updated, uint32_t) {
  QvrSegmentInfo* s = findSegment(static_cast<int32_t>(segment->agid), segment->name);
  if (s == nullptr) return QVR_RC_FAILURE;
  s->closedDate = segment->closedDate;
  s->startDate = std::min(s->startDate, segment->startDate);
  s->stopDate = std::max(s->stopDate, segment->stopDate);
  // The counts are new totals and not increments; zero means unchanged, so an update of one row
  // leaves insRows alone.
  if (inserted != 0) s->insRows = inserted;
  if (updated != 0) s->updRows = updated;
  g_fake->updated.push_back(std::string(segment->name) + " " + std::to_string(s->insRows) + "/" +
                            std::to_string(s->updRows));
  return QVR_RC_OK;
}

QvrReqRc loadRows(QvrSession*, const QvrAppGroupInfo*, QvrSegmentInfo* segment, const QvrDocChain*,
                  const QvrDocBlockList*, uint32_t first, uint32_t count, uint32_t* loaded) {
  *loaded = 0;
  // A failing pass leaves loaded at zero and no entry in loads, so the test can tell its rows from
  // those of earlier passes.
  if (g_fake->loads.size() == g_fake->failAt) return g_fake->loadRc;
  g_fake->loads.push_back({segment->name, first, count});
  *loaded = count;
  return QVR_RC_OK;
}

// A hit as the local query makes it: a record as decoded, typed by the group.
QvrReqRc nextHit(const QvrAppGroupInfo* group, QvrDocRecord** hit) {
  // Takes the last list without a check, so hits must not be empty. The query function tests for
  // that before it comes here, and queryNext relies on a query having run first.
  const auto& list = g_fake->hits.back();
  if (g_fake->hitPos >= list.size()) return QVR_RC_NOT_FOUND;
  if (*hit != nullptr && (*hit)->kind == QVR_DOC_KIND_PACKED) {
    // A record of the caller's form is filled in place, texts into their slots.
    std::strcpy((*hit)->values[2].s, list[g_fake->hitPos++].c_str());
    (*hit)->locator->annot = 'N';
    return QVR_RC_OK;
  }
  // On the way to the next hit the caller still holds the previous record, which is released here
  // before it is replaced.
  if (*hit != nullptr) QvrReq_FreeHitValues(group, *hit);
  auto* d = static_cast<QvrDocRecord*>(std::calloc(1, sizeof(QvrDocRecord)));
  // One value per field of the group. The account goes into index 2, so the group needs at least
  // three fields.
  d->values = static_cast<QvrValue*>(std::calloc(group->fieldCount, sizeof(QvrValue)));
  d->locator = static_cast<QvrDocLocator*>(std::calloc(1, sizeof(QvrDocLocator)));
  d->locator->annot = 'N';
  // A heap copy of its own, because the record is later released through QvrReq_FreeHitValues and
  // must not share its text with the script.
  d->values[2].s = strdup(list[g_fake->hitPos++].c_str());
  *hit = d;
  return QVR_RC_OK;
}

QvrReqRc query(QvrSession*, const QvrAppGroupInfo* group, const QvrSegmentInfo*, uint32_t count, const char*,
               QvrDocRecord** hit) {
  ++g_fake->queries;
  g_fake->querySegments = count;
  // Every query starts again at the first hit, so a test can run a second query over the same
  // list.
  g_fake->hitPos = 0;
  if (g_fake->hits.empty()) return QVR_RC_NOT_FOUND;
  return nextHit(group, hit);
}

QvrReqRc queryNext(QvrSession*, const QvrAppGroupInfo* group, QvrDocRecord** hit) { return nextHit(group, hit); }

QvrReqRc rewriteRow(QvrSession*, const QvrAppGroupInfo*, const QvrSegmentInfo*, const QvrDocRecord*,
                    const QvrDocRecord*) {
  ++g_fake->rewrites;
  return QVR_RC_OK;
}

// The segment list by name, as the local archive selects it.
QvrReqRc listByName(QvrSession* s, int32_t agid, int64_t, int64_t, int64_t, const char* name, int,
                    QvrSegmentInfo* out) {
  // Sets the archive's cursor and returns the first segment itself; the position is left on the
  // one after it.
  g_archive->segmentAgid = agid;
  g_archive->segmentPos = 0;
  auto& all = segmentsOf(agid);
  if (name != nullptr) {
    static std::vector<QvrSegmentInfo> picked;
    picked.clear();
    for (const QvrSegmentInfo& seg : all) {
      if (strcasecmp(seg.name, name) == 0) picked.push_back(seg);
    }
    // Named matches are stored as a list of their own under the negated id, and the cursor is
    // moved to it. Two matches for one name thus stay visible to whoever reads on, without
    // touching the group's real list.
    g_archive->segments[-agid] = picked;
    g_archive->segmentAgid = -agid;
  }
  auto& list = g_archive->segments[g_archive->segmentAgid];
  if (list.empty()) return QVR_RC_NOT_FOUND;
  *out = list[g_archive->segmentPos++];
  return QVR_RC_OK;
  (void)s;
}

// Leaves rewriteRow and appendToLoadObject null. Tests that need them add them to a copy of their
// own, and the update test uses the gap to see a group whose rows cannot be rewritten.
QvrLocalQueryOps fakeOps() {
  QvrLocalQueryOps ops{};
  ops.addSegment = &addSegment;
  ops.fillSegment = &fillSegment;
  ops.nextSegmentId = &nextSegmentId;
  ops.getSegmentRange = &segmentRange;
  ops.updateSegment = &updateSegment;
  ops.loadRows = &loadRows;
  ops.query = &query;
  ops.queryNext = &queryNext;
  return ops;
}

class StoreLocalTest : public LocalSessionTest {
 protected:
  void SetUp() override {
    LocalSessionTest::SetUp();
    g_fake = &fake;
    const QvrLocalQueryOps ops = fakeOps();
    QvrReq_RegisterLocalQuery(&ops);
    // Starts from the operations registered at this point and replaces only the segment listing,
    // so the base fixture's SetUp has to run first.
    QvrLocalRequestOps requests = QvrReq_LocalRequests();
    requests.listSegments = &listByName;
    QvrReq_RegisterLocalRequests(&requests);
    group.agid = 21;
    std::strcpy(group.name, "Statements");
    std::strcpy(group.agidName, "STA");
    group.dbSeg = 'M';
    group.segRows = 100;
    group.annType = 'N';
    group.perm.docPerms = 0xFF;
    std::strcpy(fields[0].name, "rdate");
    fields[0].type = 'I';
    fields[0].qual = 'D';
    // The segment date field: a stored document's value here becomes the start date of its
    // segment, as with 19500 in the single-document test.
    fields[0].mask = QVR_AGF_MASK_SEGMENT_DATE | 0x01;
    std::strcpy(fields[1].name, "amount");
    fields[1].type = 'D';
    // Only amount and account carry 0x20, and only these two appear in the logged field texts the
    // tests expect, such as 2.50,'ABC'.
    fields[1].mask = 0x01 | 0x20;
    std::strcpy(fields[2].name, "account");
    fields[2].type = 'S';
    fields[2].stringLen = 10;
    fields[2].mask = 0x01 | 0x20;
    group.fieldCount = 3;
    // The group borrows the member array, so both have to live as long as a request uses the
    // group.
    group.fields = fields;
  }
  void TearDown() override {
    // The functions dereference g_fake without a check, so they are unregistered before the
    // pointer is cleared.
    QvrReq_RegisterLocalQuery(nullptr);
    g_fake = nullptr;
    LocalSessionTest::TearDown();
  }

  void addStoredSegment(const char* name, uint32_t mask) {
    QvrSegmentInfo s{};
    s.agid = group.agid;
    std::strcpy(s.name, name);
    s.mask = mask;
    // Any non-zero date marks the segment as closed, so fillSegment never puts new rows into it.
    s.closedDate = 1;
    segmentsOf(static_cast<int32_t>(group.agid)).push_back(s);
  }

  // A chain of n rows, kept alive by the test.
  QvrDocChain* rows(uint32_t n) {
    // Replaces the chain of the previous call, so a pointer returned earlier is no longer valid
    // after the next call. All rows have zero values and share one locator.
    chain.assign(n, QvrDocChain{});
    rowValues.assign(n * 3, QvrValue{});
    for (uint32_t i = 0; i < n; ++i) {
      // Each row owns three consecutive values, one per field: row 2 uses entries 6 to 8.
      chain[i].doc.values = &rowValues[i * 3];
      chain[i].doc.locator = &rowLocator;
      if (i + 1 < n) chain[i].next = &chain[i + 1];
    }
    return chain.data();
  }

  // Returns the first message with this index or null; later ones with the same index are not
  // seen.
  const Reported* message(int index) const {
    for (const Reported& r : messages) {
      if (r.index == index) return &r;
    }
    return nullptr;
  }

  FakeSegments fake;
  QvrAppGroupField fields[3]{};
  QvrAppGroupInfo group{};
  std::vector<QvrDocChain> chain;
  std::vector<QvrValue> rowValues;
  QvrDocLocator rowLocator{};
};

TEST_F(StoreLocalTest, TwoHundredFiftyRowsFillThreeSegmentsOfAHundred) {
  group.log = QVR_AGLOG_LOAD_DB;
  QvrSegmentInfo segment{};
  QvrLoadInfo load{};
  load.long1 = 19000;
  load.long2 = 19005;
  uint32_t count = 0;
  // The 250 rows go out in passes of 100, 100 and 50, each into a new segment, since the list
  // starts empty and a full segment is closed.
  ASSERT_EQ(QvrReq_LoadIndexRows(session.get(), &group, rows(250), nullptr, &segment, &load, &count), QVR_RC_OK);
  EXPECT_EQ(count, 250u);
  // A reference and not a copy, so the size check after the second load sees the segment added by
  // then.
  const auto& segs = segmentsOf(21);
  ASSERT_EQ(segs.size(), 3u);
  EXPECT_STREQ(segs[0].name, "STA1");
  EXPECT_STREQ(segs[1].name, "STA2");
  EXPECT_STREQ(segs[2].name, "STA3");
  EXPECT_NE(segs[0].closedDate, 0);
  EXPECT_NE(segs[1].closedDate, 0);
  EXPECT_EQ(segs[2].closedDate, 0) << "the last segment stays open for the next load";
  EXPECT_EQ(segs[2].insRows, 50u);
  EXPECT_EQ(segs[0].startDate, 19000);
  EXPECT_EQ(segs[0].stopDate, 19005);
  ASSERT_EQ(fake.loads.size(), 3u);
  EXPECT_EQ(fake.loads[1].segment, "STA2");
  EXPECT_EQ(fake.loads[1].first, 100u);
  EXPECT_EQ(fake.loads[2].first, 200u);
  EXPECT_EQ(fake.loads[2].count, 50u);
  const Reported* loaded = message(QVR_MSG_APPLGROUP_LOAD_DB);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->inserts[2], "250");

  // The archive lists open segments only up to the first closed one, so the
  // next load makes a segment of its own.
  ASSERT_EQ(QvrReq_LoadIndexRows(session.get(), &group, rows(70), nullptr, &segment, &load, &count), QVR_RC_OK);
  EXPECT_EQ(count, 70u);
  ASSERT_EQ(segs.size(), 4u);
  ASSERT_EQ(fake.loads.size(), 4u);
  // STA3 still has room for 50 rows, but fillSegment stops at the closed STA1 and so all 70 go
  // into a new segment.
  EXPECT_EQ(fake.loads[3].segment, "STA4");
  EXPECT_EQ(fake.loads[3].count, 70u);
}

TEST_F(StoreLocalTest, AnOpenSegmentWithoutARowLimitTakesEveryLoad) {
  group.segRows = 0;
  QvrSegmentInfo segment{};
  QvrLoadInfo load{};
  uint32_t count = 0;
  ASSERT_EQ(QvrReq_LoadIndexRows(session.get(), &group, rows(30), nullptr, &segment, &load, &count), QVR_RC_OK);
  ASSERT_EQ(QvrReq_LoadIndexRows(session.get(), &group, rows(20), nullptr, &segment, &load, &count), QVR_RC_OK);
  EXPECT_EQ(count, 20u);
  ASSERT_EQ(segmentsOf(21).size(), 1u);
  // The segment's count adds up over both loads, 30 and 20, while count above reports the rows of
  // the latest load only.
  EXPECT_EQ(segmentsOf(21)[0].insRows, 50u);
}

TEST_F(StoreLocalTest, ALoadNeedsTheAddPermissionAndAFailedPassKeepsEarlierRows) {
  group.perm.docPerms = QVR_DOCPERM_VIEW;
  QvrSegmentInfo segment{};
  QvrLoadInfo load{};
  // Starts at a value no load would give here, so the zero afterwards shows that a refused load
  // resets the count.
  uint32_t count = 7;
  EXPECT_EQ(QvrReq_LoadIndexRows(session.get(), &group, rows(5), nullptr, &segment, &load, &count), QVR_RC_REFUSED);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(archive.begins, 0) << "refused before the archive is touched";

  group.perm.docPerms = 0xFF;
  group.dbSeg = 'S';  // one segment per load, named by the load id
  std::memcpy(load.loadId, "4FAA", 4);
  ASSERT_EQ(QvrReq_LoadIndexRows(session.get(), &group, rows(5), nullptr, &segment, &load, &count), QVR_RC_OK);
  EXPECT_STREQ(segment.name, "STA4FAA");
  EXPECT_EQ(segmentsOf(21).back().insRows, 5u);

  // The second pass of a spread load fails: the first pass's rows stay counted.
  group.dbSeg = 'M';
  fake.loadRc = QVR_RC_NOT_CONFIRMED;
  // One pass is recorded so far, so this is 2: the next load's first pass is recorded and brings
  // the size to 2, and its second pass meets the limit and fails.
  fake.failAt = fake.loads.size() + 1;
  QvrSegmentInfo other{};
  EXPECT_EQ(QvrReq_LoadIndexRows(session.get(), &group, rows(250), nullptr, &other, &load, &count),
            QVR_RC_NOT_CONFIRMED);
  EXPECT_EQ(count, 95u) << "the open segment had room for 95";
}

TEST_F(StoreLocalTest, AStoredDocumentIsAOneRowLoadReportedWithItsLoggedFields) {
  group.log = QVR_AGLOG_DOC_ADD;
  char account[] = "ABC";
  QvrValue values[3]{};
  values[0].i = 19500;
  values[1].d = 2.5;
  values[2].s = account;
  QvrDocLocator locator{};
  ASSERT_EQ(QvrReq_StoreDocument(session.get(), &group, nullptr, values, &locator, 'D', 'N', nullptr), QVR_RC_OK);
  EXPECT_EQ(locator.annot, 'U') << "notes of a group without note flags are not known";
  ASSERT_EQ(fake.loads.size(), 1u);
  EXPECT_EQ(fake.loads[0].count, 1u);
  const Reported* added = message(QVR_MSG_APPLGROUP_DOC_ADD);
  ASSERT_NE(added, nullptr);
  // The amount is printed with two decimals and the account in quotes. The date is absent because
  // its field is not among the logged ones.
  EXPECT_EQ(added->inserts[2], "2.50,'ABC'");
  EXPECT_EQ(session->info.optionFlags2 & QVR_OPT2_SINGLE_STORE, 0u) << "set only for the store";
  EXPECT_EQ(segmentsOf(21)[0].startDate, 19500);

  group.perm.docPerms = QVR_DOCPERM_VIEW;
  EXPECT_EQ(QvrReq_StoreDocument(session.get(), &group, nullptr, values, &locator, 'D', 'N', nullptr),
            QVR_RC_REFUSED);
}

struct DataStore {
  // Not found stands for a group without an open load object; the test switches it to OK for its
  // second half.
  QvrReqRc appendRc = QVR_RC_NOT_FOUND;
  std::string data;
  std::string objectName;
  uint8_t targets = 0;
};
DataStore* g_data = nullptr;

// Hands out one piece per call and then a count of zero, which ends the data. The pieces are taken
// out of the vector behind the cookie, so it is empty after a full read.
int producePieces(void* cookie, void** buffer, uint32_t* count) {
  auto* left = static_cast<std::vector<std::string>*>(cookie);
  // Static because the caller gets a pointer into the string, which has to survive the return; the
  // next call overwrites it.
  static std::string current;
  *buffer = nullptr;
  *count = 0;
  if (left->empty()) return 0;
  current = left->front();
  left->erase(left->begin());
  *buffer = current.data();
  *count = static_cast<uint32_t>(current.size());
  return 0;
}

TEST_F(StoreLocalTest, DataWithoutAnOpenLoadObjectStartOneNamedByTheNextLoadId) {
  DataStore data;
  g_data = &data;
  QvrLocalQueryOps ops = fakeOps();
  ops.appendToLoadObject = [](QvrSession*, const QvrAppGroupInfo*, const QvrStorageNodeInfo*,
                              const QvrStorageNodeInfo*, QvrDocLocator* locator, char, char, int64_t,
                              QvrLocalPullFn) {
    // On success only the locator is filled in, with scripted values. The producer is never read,
    // so the lengths reported later do not depend on the pieces.
    if (g_data->appendRc == QVR_RC_OK) {
      std::strcpy(locator->objName, "21FAA");
      locator->compOff = 24;
      locator->compLen = 5;
    }
    return g_data->appendRc;
  };
  QvrReq_RegisterLocalQuery(&ops);
  QvrLocalRetrievalOps retrieval{};
  retrieval.storeObject = [](QvrSession* s, const QvrAppGroupInfo*, const QvrStorageNodeInfo*,
                             const QvrStorageNodeInfo*, uint8_t* source, const char* name, char, char, int64_t,
                             uint32_t* stored, QvrLocalReadFn read) {
    g_data->objectName = name;
    // The argument works both ways: the wanted targets come in and are noted here, and the value
    // that reports where the object went replaces them below.
    g_data->targets = *source;
    void* buffer = nullptr;
    uint32_t count = 0;
    // Pulls through the session's cookie until a negative result or a zero count, the two ways a
    // producer can end.
    while (read(s->callbackCookie, &buffer, &count) >= 0 && count > 0) {
      g_data->data.append(static_cast<const char*>(buffer), count);
    }
    *stored = static_cast<uint32_t>(g_data->data.size());
    *source = 0x01;
    return QvrReqRc{QVR_RC_OK};
  };
  QvrReq_RegisterLocalRetrieval(&retrieval);
  group.log = QVR_AGLOG_OBJ_APPEND;
  std::vector<std::string> pieces{"first piece ", "second piece"};
  session->callbackCookie = &pieces;
  QvrValue values[3]{};
  QvrDocLocator locator{};
  ASSERT_EQ(QvrReq_StoreDocument(session.get(), &group, nullptr, values, &locator, 'N', 'N', &producePieces),
            QVR_RC_OK);
  EXPECT_EQ(data.objectName, "21FAA");
  EXPECT_EQ(data.targets, 0x0f);
  EXPECT_EQ(data.data, "first piece second piece");
  EXPECT_STREQ(locator.objName, "21FAA");
  // Both pieces are twelve characters long, so 24 bytes were stored and the locator takes over
  // that length.
  EXPECT_EQ(locator.compLen, 24u);
  EXPECT_EQ(locator.compType, 'N');
  ASSERT_EQ(fake.loads.size(), 1u) << "the index row follows the data";
  EXPECT_EQ(indexes(), std::vector<int>{QVR_MSG_APPLGROUP_OBJ_STORE});

  // An open load object takes the data: message 65 names where they went.
  data.appendRc = QVR_RC_OK;
  // Cleared so that the index check below covers the second store alone.
  messages.clear();
  pieces = {"more"};
  ASSERT_EQ(QvrReq_StoreDocument(session.get(), &group, nullptr, values, &locator, 'N', 'N', &producePieces),
            QVR_RC_OK);
  ASSERT_EQ(indexes(), std::vector<int>{QVR_MSG_APPLGROUP_OBJ_STORE_APPEND});
  EXPECT_EQ(messages[0].inserts[2], "-CACHE-");
  EXPECT_EQ(messages[0].inserts[5], "21FAA");
  EXPECT_EQ(messages[0].inserts[6], "24");
  // The offset 24 and length 5 are what the append operation wrote into the locator, not the size
  // of "more".
  EXPECT_EQ(messages[0].inserts[7], "5");
  // The operation uses g_data and the cookie points at a local vector, so all three are taken back
  // before the test's objects go away.
  QvrReq_RegisterLocalRetrieval(nullptr);
  session->callbackCookie = nullptr;
  g_data = nullptr;
}

TEST_F(StoreLocalTest, DeleteAndUpdateFindTheSegmentBeforeTheyChangeAnything) {
  addStoredSegment("STA1", QVR_SEGMENT_ON_LINE);
  addStoredSegment("STA2", QVR_SEGMENT_OFF_LINE);
  addStoredSegment("STA3", QVR_SEGMENT_ON_LINE);
  addStoredSegment("sta3", QVR_SEGMENT_ON_LINE);
  group.log = QVR_AGLOG_DOC_DELETE | QVR_AGLOG_DOC_UPDATE;
  QvrDocLocator locator{};
  QvrValue values[3]{};
  QvrDocRecord doc{};
  doc.values = values;
  doc.locator = &locator;
  struct Case {
    const char* segment;
    uint16_t perms;
    QvrReqRc rc;
  };
  const Case cases[] = {
      {"STA1", 0xFF, QVR_RC_FAILURE},                      // the local archive removes no rows
      {"STA2", 0xFF, QVR_RC_NOT_AVAILABLE},                // off line: message 148
      {"STA9", 0xFF, QVR_RC_NOT_FOUND},                    // no such segment
      {"STA3", 0xFF, QVR_RC_FAILURE},                      // two segments answer to the name
      {"STA1", QVR_DOCPERM_VIEW | 0x08, QVR_RC_REFUSED},   // no delete permission
  };
  for (const Case& k : cases) {
    // The record names its segment in docText, and the request looks it up by that name.
    std::strcpy(doc.docText, k.segment);
    group.perm.docPerms = k.perms;
    EXPECT_EQ(QvrReq_DeleteDocument(session.get(), &group, &doc), k.rc) << k.segment;
  }
  ASSERT_EQ(indexes(), std::vector<int>{QVR_MSG_SEGMENT_NOT_AVAILABLE});
  EXPECT_EQ(messages[0].inserts[2], "STA2");
  // Four of the five cases reach the archive; the one without the permission is refused before a
  // begin.
  EXPECT_EQ(archive.begins, 4);

  // The update: without a way to rewrite a row it fails and says why.
  group.perm.docPerms = 0xFF;
  std::strcpy(doc.docText, "STA1");
  char oldAccount[] = "OLD", newAccount[] = "NEW";
  values[2].s = oldAccount;
  QvrValue newValues[3]{};
  newValues[2].s = newAccount;
  // Copies the record and swaps only the values. It keeps "STA1" in docText when doc moves on to
  // STA2 below, so the old record is the one that decides which segment is looked up.
  QvrDocRecord updated = doc;
  updated.values = newValues;
  testing::internal::CaptureStderr();
  EXPECT_EQ(QvrReq_UpdateDocIndex(session.get(), &group, &doc, &updated), QVR_RC_FAILURE);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("cannot change the index values"), std::string::npos);
  std::strcpy(doc.docText, "STA2");
  EXPECT_EQ(QvrReq_UpdateDocIndex(session.get(), &group, &doc, &updated), QVR_RC_NOT_AVAILABLE);
  // Every permission bit except 0x08 is set, so the refusal hangs on that bit alone.
  group.perm.docPerms = 0xFF & ~0x08;
  EXPECT_EQ(QvrReq_UpdateDocIndex(session.get(), &group, &doc, &updated), QVR_RC_REFUSED);

  // With a row rewrite the segment counts the update and message 62 follows.
  group.perm.docPerms = 0xFF;
  QvrLocalQueryOps ops = fakeOps();
  ops.rewriteRow = &rewriteRow;
  QvrReq_RegisterLocalQuery(&ops);
  std::strcpy(doc.docText, "STA1");
  messages.clear();
  ASSERT_EQ(QvrReq_UpdateDocIndex(session.get(), &group, &doc, &updated), QVR_RC_OK);
  EXPECT_EQ(fake.rewrites, 1);
  EXPECT_EQ(segmentsOf(21)[0].updRows, 1u);
  ASSERT_EQ(indexes(), std::vector<int>{QVR_MSG_APPLGROUP_DOC_UPDATE});
  // The old and the new values are reported as two inserts. The amount was never set in either
  // record and so reads 0.00.
  EXPECT_EQ(messages[0].inserts[2], "0.00,'OLD'");
  EXPECT_EQ(messages[0].inserts[3], "0.00,'NEW'");
}

// Accepts the first record and answers 1 to any further one. An accepted record belongs to the
// test, which frees it with QvrReq_FreeHitValues.
int keepFirst(void* cookie, void* record) {
  auto* kept = static_cast<std::vector<QvrDocRecord*>*>(cookie);
  if (!kept->empty()) return 1;
  kept->push_back(static_cast<QvrDocRecord*>(record));
  return 0;
}

TEST_F(StoreLocalTest, AQueryOverUnavailableSegmentsFindsNothingAndSaysWhich) {
  addStoredSegment("STA1", 0);
  addStoredSegment("STA2", 0);
  std::vector<QvrDocRecord*> kept;
  session->callbackCookie = &kept;
  EXPECT_EQ(QvrReq_QueryApplGroup(session.get(), &group, "WHERE account = 'x'", nullptr, nullptr, nullptr, 0, 'N', -1,
                                  &keepFirst),
            QVR_RC_NOT_AVAILABLE);
  EXPECT_EQ(indexes(), (std::vector<int>{QVR_MSG_SEGMENT_NOT_AVAILABLE, QVR_MSG_SEGMENT_NOT_AVAILABLE}));
  // With no segment on line the query function is not even called; each of the two segments gets
  // its own message instead.
  EXPECT_EQ(fake.queries, 0);
  EXPECT_TRUE(kept.empty());
}

TEST_F(StoreLocalTest, AQueryHandsOutItsHitsAndLogsItsWhereText) {
  addStoredSegment("STA1", QVR_SEGMENT_ON_LINE);
  addStoredSegment("STA2", 0);
  addStoredSegment("STA3", QVR_SEGMENT_ON_LINE);
  group.log = QVR_AGLOG_QUERY;
  // An array and not a literal because qRestrict is assigned a modifiable string. The group only
  // borrows it, and it is detached after the query.
  char restriction[] = "account <> 'Z'";
  group.perm.qRestrict = restriction;
  fake.hits = {{"A1", "A2", "A3"}};
  std::vector<QvrDocRecord*> kept;
  session->callbackCookie = &kept;
  EXPECT_EQ(QvrReq_QueryApplGroup(session.get(), &group, "WHERE  account   LIKE 'A  %'", nullptr, nullptr, nullptr,
                                  0, 'N', -1, &keepFirst),
            QVR_RC_NOT_AVAILABLE)
      << "some segments could not be searched";
  group.perm.qRestrict = nullptr;
  // STA1 and STA3 are searched and STA2 is left out. The hits are still delivered, although the
  // result reports that something was not available.
  EXPECT_EQ(fake.querySegments, 2u);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_STREQ(kept[0]->values[2].s, "A1");
  QvrReq_FreeHitValues(&group, kept[0]);
  ASSERT_GE(messages.size(), 1u);
  EXPECT_EQ(messages[0].index, QVR_MSG_APPLGROUP_QUERY);
  // Runs of blanks are reduced to one outside the quotes, while the two blanks inside 'A  %' are
  // part of the value and stay.
  EXPECT_EQ(messages[0].inserts[2], "WHERE account LIKE 'A  %'");
  EXPECT_EQ(messages[0].inserts[3], "account <> 'Z'");
  EXPECT_EQ(messages[0].inserts[5], "-1") << "no note filter";

  // A caller area: every hit is a record of the caller's form.
  kept.clear();
  messages.clear();
  // Removes STA2, the only segment that is not on line, so the same query can now end with OK.
  segmentsOf(21).erase(segmentsOf(21).begin() + 1);
  EXPECT_EQ(QvrReq_QueryApplGroup(session.get(), &group, "", nullptr, nullptr, nullptr, 0, 'N', 24, &keepFirst),
            QVR_RC_OK);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0]->kind, QVR_DOC_KIND_COMPACT);
  // The second query rewound the hit position, so it begins with A1 again.
  EXPECT_STREQ(kept[0]->values[2].s, "A1");
  QvrReq_FreeHitValues(&group, kept[0]);
}

// ---- The System Log store of a message raised while a message is stored ----

struct SyslogState {
  QvrSession* session = nullptr;
  QvrAppGroupInfo* group = nullptr;
  std::vector<std::string> events;
};
// Lets openSystemLogGroup, a plain function pointer in the message operations, reach the test's
// group.
SyslogState* g_syslog = nullptr;

QvrReqRc openSystemLogGroup(QvrSession*, QvrAppGroupInfo** group, QvrStorageSetInfo** set) {
  *group = g_syslog->group;
  *set = nullptr;
  return QVR_RC_OK;
}

TEST_F(StoreLocalTest, AMessageRaisedWhileAMessageIsStoredIsStoredToo) {
  // The System Log group logs every document added to it.
  QvrAppInfo app{};
  char alias[] = "TXT";
  app.alias = alias;
  app.docCompType = 'N';
  QvrAppGroupField logFields[8]{};
  const char types[] = {'B', 'S', 'S', 'N', 'S', 'S', 'I', 'S'};
  for (int i = 0; i < 8; ++i) {
    logFields[i].type = types[i];
    logFields[i].stringLen = 20;
  }
  logFields[0].qual = 'Z';
  logFields[0].mask = QVR_AGF_MASK_SEGMENT_DATE | 0x01;
  logFields[4].mask = 0x20;
  QvrAppGroupInfo log{};
  log.agid = 5;
  std::strcpy(log.name, QVR_SYSTEM_LOG_GROUP);
  std::strcpy(log.agidName, "SL");
  log.dbSeg = 'M';
  log.segRows = 1000;
  // This flag makes the store of a log message raise a message of its own, which is what drives
  // the nesting.
  log.log = QVR_AGLOG_DOC_ADD;
  log.perm.docPerms = 0xFF;
  log.fieldCount = 8;
  log.fields = logFields;
  log.appCount = 1;
  log.apps = &app;

  SyslogState state;
  state.session = session.get();
  state.group = &log;
  g_syslog = &state;
  QvrMsgRequestOps msg{};
  msg.toLibrarySession = [](QvrSession* s) { return s; };
  msg.openSystemLogGroup = &openSystemLogGroup;
  // The group lives on the test's stack and no storage set was handed out, so there is nothing to
  // release.
  msg.freeSystemLogGroup = [](QvrAppGroupInfo*, QvrStorageSetInfo*) {};
  // The ordinary store request, so log documents pass through loadRows and can be counted in
  // fake.loads.
  msg.storeDocument = &QvrReq_StoreDocument;
  QvrMsg_RegisterRequestOps(&msg);
  ASSERT_EQ(QvrMsg_OpenSystemLog(session.get(), 1), QVR_RC_OK);

  ASSERT_EQ(QvrReq_LogMessage(session.get(), QVR_MSG_SYSTEM_UPDATE, 'V'), QVR_RC_OK);
  // The message, then message 85 of its store; the 85 of that store is the
  // third level and goes to the machine's log instead.
  EXPECT_EQ(fake.loads.size(), 2u);
  EXPECT_EQ(eventLog.size(), 1u);
  EXPECT_NE(eventLog.empty() ? std::string() : eventLog[0], "");
  // Both flags describe a store in progress, so they have to be clear again once the outermost
  // message is done.
  EXPECT_EQ(session->info.optionFlags & (QVR_OPT_SYSLOG_STORING | QVR_OPT_SYSLOG_NESTED), 0u);
  // Closed while the group and g_syslog still exist, because the open log refers to both.
  QvrMsg_CloseSystemLog();
  g_syslog = nullptr;
}

// ---- The storage set a message with a data callback is stored through -----

struct SetUse {
  QvrAppGroupInfo* group = nullptr;
  QvrStorageSetInfo* loaded = nullptr;
  // Has the same sid as the loaded set, so only its address tells the two apart; the test
  // therefore compares pointers.
  QvrStorageSetInfo clone{};
  std::vector<QvrStorageSetInfo*> storedWith;
  int clonesFreed = 0;
};
SetUse* g_sets = nullptr;

TEST_F(StoreLocalTest, AMessageWithADataCallbackIsStoredThroughASetOfItsOwn) {
  QvrAppInfo app{};
  char alias[] = "TXT";
  app.alias = alias;
  QvrAppGroupInfo log{};
  std::strcpy(log.name, QVR_SYSTEM_LOG_GROUP);
  log.appCount = 1;
  log.apps = &app;
  QvrStorageSetInfo loaded{};
  loaded.sid = 3;
  SetUse use;
  use.group = &log;
  use.loaded = &loaded;
  use.clone.sid = 3;
  g_sets = &use;
  QvrMsgRequestOps msg{};
  msg.toLibrarySession = [](QvrSession* s) { return s; };
  msg.openSystemLogGroup = [](QvrSession*, QvrAppGroupInfo** group, QvrStorageSetInfo** set) {
    *group = g_sets->group;
    *set = g_sets->loaded;
    return QvrReqRc{QVR_RC_OK};
  };
  msg.freeSystemLogGroup = [](QvrAppGroupInfo* group, QvrStorageSetInfo* set) {
    // A call with a null group and the clone is the release of the clone alone; the release of the
    // group with its loaded set is not counted.
    if (group == nullptr && set == &g_sets->clone) ++g_sets->clonesFreed;
  };
  msg.storeDocument = [](QvrSession*, QvrAppGroupInfo*, QvrStorageSetInfo* set, QvrValue*, QvrDocLocator*, char,
                         uint8_t, QvrProducerFn) {
    g_sets->storedWith.push_back(set);
    return QvrReqRc{QVR_RC_OK};
  };
  msg.cloneStorageSet = [](QvrSession*, const QvrStorageSetInfo*) { return &g_sets->clone; };
  QvrMsg_RegisterRequestOps(&msg);
  ASSERT_EQ(QvrMsg_OpenSystemLog(session.get(), 1), QVR_RC_OK);

  // Reports no data at once. The store operation above never calls it; its presence alone decides
  // that the set is cloned.
  const QvrProducerFn producer = [](void*, void**, uint32_t* count) {
    *count = 0;
    return 0;
  };
  ASSERT_EQ(QvrReq_LogMessageWithData(session.get(), QVR_MSG_SYSTEM_UPDATE, nullptr, 'T', producer, 'V'), QVR_RC_OK);
  ASSERT_EQ(QvrReq_LogMessage(session.get(), QVR_MSG_SYSTEM_UPDATE, 'V'), QVR_RC_OK);
  // The message with a producer went through the clone, the plain one through the set loaded with
  // the group.
  EXPECT_EQ(use.storedWith, (std::vector<QvrStorageSetInfo*>{&use.clone, &loaded}));
  EXPECT_EQ(use.clonesFreed, 1);
  QvrMsg_CloseSystemLog();
  g_sets = nullptr;
}

// ---- Two threads load into one group ----------------------------------------

struct Concurrent {
  std::atomic<int> inside{0};
  // The highest number of threads seen inside slowLoad at the same time; 1 means that the passes
  // never overlapped.
  std::atomic<int> most{0};
  std::atomic<int> passes{0};
};
Concurrent* g_concurrent = nullptr;

QvrReqRc slowLoad(QvrSession*, const QvrAppGroupInfo*, QvrSegmentInfo*, const QvrDocChain*, const QvrDocBlockList*,
                  uint32_t, uint32_t count, uint32_t* loaded) {
  const int now = ++g_concurrent->inside;
  int most = g_concurrent->most.load();
  // Raises the maximum without a lock. A failed exchange puts the current value into most, so the
  // loop ends as soon as another thread has stored one at least as high.
  while (now > most && !g_concurrent->most.compare_exchange_weak(most, now)) {
  }
  // Holds the pass open long enough for the other thread to run into it if nothing kept them
  // apart.
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  --g_concurrent->inside;
  ++g_concurrent->passes;
  *loaded = count;
  return QVR_RC_OK;
}

TEST(LoadLock, TwoThreadsNeverLoadIntoOneGroupAtOnce) {
  Concurrent c;
  g_concurrent = &c;
  const QvrLocalArchiveOps local{nullptr, nullptr, [](QvrSession*) { return QvrReqRc{QVR_RC_OK}; },
                                 [](QvrSession*, QvrReqRc rc) { return rc; }, nullptr};
  QvrReq_RegisterLocalArchive(&local);
  QvrLocalQueryOps ops{};
  ops.addSegment = [](QvrSession*, const QvrAppGroupInfo*, const QvrSegmentInfo*) { return QvrReqRc{QVR_RC_OK}; };
  // Never offers an open segment, so every pass has to make a new one. Ids repeat, which is fine
  // because addSegment here does not compare names.
  ops.fillSegment = [](QvrSession*, int32_t, uint32_t, uint32_t*, QvrSegmentInfo*) {
    return QvrReqRc{QVR_RC_NOT_FOUND};
  };
  ops.nextSegmentId = [](QvrSession*, int32_t, int32_t* out) {
    *out = 1;
    return QvrReqRc{QVR_RC_OK};
  };
  ops.getSegmentRange = [](QvrSession*, QvrSegmentInfo*, const char*) { return QvrReqRc{QVR_RC_FAILURE}; };
  ops.updateSegment = [](QvrSession*, const QvrSegmentInfo*, uint32_t, uint32_t, uint32_t) {
    return QvrReqRc{QVR_RC_OK};
  };
  ops.loadRows = &slowLoad;
  QvrReq_RegisterLocalQuery(&ops);

  QvrAppGroupInfo group{};
  group.agid = 33;
  group.dbSeg = 'M';
  group.segRows = 1;  // one row per pass: many passes to interleave
  group.perm.docPerms = QVR_DOCPERM_ADD;
  // Each thread has its own session, chain and counters; the group is the only request argument
  // they share, so the lock must belong to the group and not to the session.
  auto run = [&] {
    QvrSession s{};
    s.info.protocol = QVR_PROTOCOL_LOCAL;
    s.info.optionFlags = QVR_OPT_NO_LOCAL_DB | QVR_OPT_NO_SYSLOG | QVR_OPT_NO_STORAGE;
    QvrReq_SetLocalInstance(&s, QvrReq_DefaultInstance());
    // The rows carry no values, because slowLoad looks only at the count.
    std::vector<QvrDocChain> chain(10);
    for (size_t i = 0; i + 1 < chain.size(); ++i) chain[i].next = &chain[i + 1];
    QvrSegmentInfo segment{};
    QvrLoadInfo load{};
    uint32_t rows = 0;
    EXPECT_EQ(QvrReq_LoadIndexRows(&s, &group, chain.data(), nullptr, &segment, &load, &rows), QVR_RC_OK);
    EXPECT_EQ(rows, 10u);
  };
  std::thread a(run), b(run);
  a.join();
  b.join();
  // Ten rows at one row per segment make ten passes in each of the two threads.
  EXPECT_EQ(c.passes.load(), 20);
  EXPECT_EQ(c.most.load(), 1) << "the group's load lock keeps the passes apart";
  // Done after both joins, since a running load would still call these operations and use
  // g_concurrent.
  QvrReq_RegisterLocalQuery(nullptr);
  QvrReq_RegisterLocalArchive(nullptr);
  g_concurrent = nullptr;
}

}  // namespace
