// The pieces of a local query that finish its hits: the text search in
// batches (what the batch provider hands out, which hits are delivered), the
// completion of a hit (its source located or not), and the bulk retrieval
// from a document's node.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tav/cs/wire/qvrbulk.h"
#include "tav/cs/wire/qvrquery.h"
#include "tav/cs/wire/qvrretrieve.h"
#include "tests/tav/cs/wire/local_requests_fixture.h"

namespace {

using ostrell::wiretest::LocalSessionTest;

// What the batch provider gave for one document. The pointers are reduced to whether they were
// set, and the alias is copied, empty when no application came.
struct Handed {
  bool group;
  bool app;
  std::string alias;
  uint32_t position;
};

// Input and counters of the fakes. The first query and its continuations share pos, and asServer
// stays -1 until a search has run.
struct Fake {
  std::vector<std::string> hits;  // application-field values
  size_t pos = 0;
  std::vector<Handed> handed;
  int searches = 0;
  int asServer = -1;
  QvrReqRc locateRc = QVR_RC_OK;
  int locates = 0;
  int bulkRuns = 0;
};
Fake* g_fake = nullptr;

// Delivers the next hit as a new record and frees the one still in *hit. A caller that keeps a
// record must therefore clear the pointer first. At the end *hit is left untouched.
QvrReqRc nextHit(const QvrAppGroupInfo* group, QvrDocRecord** hit) {
  if (g_fake->pos >= g_fake->hits.size()) return QVR_RC_NOT_FOUND;
  if (*hit != nullptr) QvrReq_FreeHitValues(group, *hit);
  auto* d = static_cast<QvrDocRecord*>(std::calloc(1, sizeof(QvrDocRecord)));
  d->values = static_cast<QvrValue*>(std::calloc(group->fieldCount, sizeof(QvrValue)));
  d->locator = static_cast<QvrDocLocator*>(std::calloc(1, sizeof(QvrDocLocator)));
  d->locator->annot = 'N';
  std::strcpy(d->locator->objName, "1FAA");
  // A heap copy, as the record and its values are later released by QvrReq_FreeHitValues.
  d->values[0].s = strdup(g_fake->hits[g_fake->pos++].c_str());
  *hit = d;
  return QVR_RC_OK;
}

// Stands in for the search engine: it draws documents until the provider sets none, and reports
// each as found. A hit missing from the delivery was therefore never handed out.
QvrReqRc textSearch(QvrSession* s, int serverMode, QvrTextSearchTerm*, QvrNextDocFn next, QvrTextHitFn found) {
  ++g_fake->searches;
  g_fake->asServer = serverMode;
  for (;;) {
    // Declared inside the loop so that they are null on each round; a null group or application
    // then means that the provider left it out this time.
    QvrAppGroupInfo* group = nullptr;
    QvrAppInfo* app = nullptr;
    QvrDocRecord* doc = nullptr;
    uint32_t value = 0;
    next(s->callbackCookie, &group, &app, &doc, &value);
    if (doc == nullptr) break;
    g_fake->handed.push_back({group != nullptr, app != nullptr, app != nullptr ? app->alias : "", value});
    // The value goes back as received, for it tells the query which of its waiting hits is meant.
    found(s->callbackCookie, value, 1);
  }
  return QVR_RC_OK;
}

// Keeps the record itself, not a copy, so the test owns it and TearDown frees it. Returning 0 lets
// the query go on.
int keepAll(void* cookie, void* record) {
  static_cast<std::vector<QvrDocRecord*>*>(cookie)->push_back(static_cast<QvrDocRecord*>(record));
  return 0;
}

class LocalQueryHitsTest : public LocalSessionTest {
 protected:
  void SetUp() override {
    LocalSessionTest::SetUp();
    g_fake = &fake;
    QvrLocalQueryOps ops{};
    ops.query = [](QvrSession*, const QvrAppGroupInfo* group, const QvrSegmentInfo*, uint32_t, const char*,
                   QvrDocRecord** hit) { return nextHit(group, hit); };
    ops.queryNext = [](QvrSession*, const QvrAppGroupInfo* group, QvrDocRecord** hit) { return nextHit(group, hit); };
    QvrReq_RegisterLocalQuery(&ops);
    QvrInProcessBulkOps bulk{};
    bulk.textSearch = &textSearch;
    bulk.bulkRetrieve = [](QvrSession*, int, int, const int32_t*, QvrNextDocFn, QvrBulkDocFn, QvrCompressNoticeFn,
                           QvrDataFn) {
      ++g_fake->bulkRuns;
      // The braces give the lambda the return type QvrReqRc, whatever type the constant itself
      // has.
      return QvrReqRc{QVR_RC_OK};
    };
    QvrReq_RegisterInProcessBulk(&bulk);
    QvrLocalRetrievalOps retrieval{};
    retrieval.locateObject = [](QvrSession*, const QvrAppGroupInfo*, const QvrStorageNodeInfo*, const QvrDocRecord*,
                                uint8_t, const QvrDocLocator*, const char*, uint32_t, uint32_t, uint8_t* located,
                                char**) {
      ++g_fake->locates;
      *located = 2;
      // The location 2 is set even when the code is a failure, so a source of 0 afterwards shows
      // that the caller went by the code.
      return g_fake->locateRc;
    };
    QvrReq_RegisterLocalRetrieval(&retrieval);

    // Filed under 40, the agid of the group below, so that the query has a segment to search.
    QvrSegmentInfo segment{};
    segment.agid = 40;
    std::strcpy(segment.name, "INV1");
    segment.mask = QVR_SEGMENT_ON_LINE;
    archive.segments[40].push_back(segment);

    // The document types make the difference: hits of the 'A' application go to the text search,
    // those of the 'T' one do not.
    apps[0].alias = invoice;
    apps[0].docType = 'A';
    apps[1].alias = text;
    apps[1].docType = 'T';
    std::strcpy(field.name, "appl");
    field.type = 'S';
    field.stringLen = 8;
    // Marks the field whose value names the application: a hit with "INV" belongs to apps[0], and
    // "ZZZ" matches no alias.
    field.mask = QVR_AGF_MASK_APPL_ID;
    group.agid = 40;
    std::strcpy(group.name, "Invoices");
    group.perm.docPerms = 0xFF;
    group.fieldCount = 1;
    group.fields = &field;
    group.appCount = 2;
    group.apps = apps;
    term.text = word;
    // Points to a member, so it stays valid for each query of the test.
    session->callbackCookie = &kept;
  }
  void TearDown() override {
    // Done while the group still exists, because freeing a hit needs its field list.
    for (QvrDocRecord* d : kept) QvrReq_FreeHitValues(&group, d);
    QvrReq_RegisterLocalQuery(nullptr);
    QvrReq_RegisterInProcessBulk(nullptr);
    QvrReq_RegisterLocalRetrieval(nullptr);
    g_fake = nullptr;
    LocalSessionTest::TearDown();
  }

  std::vector<std::string> keptApps() const {
    std::vector<std::string> out;
    for (const QvrDocRecord* d : kept) out.emplace_back(d->values[0].s);
    return out;
  }

  Fake fake;
  // Members rather than locals, because the applications and the search term hold pointers to them
  // for the whole test.
  char invoice[4] = "INV";
  char text[4] = "TXT";
  char word[6] = "total";
  QvrAppInfo apps[2]{};
  QvrAppGroupField field{};
  QvrAppGroupInfo group{};
  QvrTextSearchTerm term{};
  std::vector<QvrDocRecord*> kept;
};

TEST_F(LocalQueryHitsTest, OnlyDocumentsOfSearchableApplicationsAreSearchedAndDelivered) {
  // In server mode the hits wait in one batch of their node.
  session->info.optionFlags |= QVR_OPT_SERVER_MODE;
  // Of the positions 0 to 3 only 0 and 3 can be searched: "TXT" has the wrong type and "ZZZ" no
  // application.
  fake.hits = {"INV", "TXT", "ZZZ", "INV"};
  ASSERT_EQ(QvrReq_QueryApplGroup(session.get(), &group, "", nullptr, &term, nullptr, 0, 'N', 0, &keepAll), QVR_RC_OK);
  EXPECT_EQ(fake.searches, 1);
  EXPECT_EQ(fake.asServer, 0) << "the query's own batches are searched as the client's";
  ASSERT_EQ(fake.handed.size(), 2u);
  EXPECT_TRUE(fake.handed[0].group);
  EXPECT_TRUE(fake.handed[0].app);
  EXPECT_EQ(fake.handed[0].alias, "INV");
  EXPECT_EQ(fake.handed[0].position, 0u);
  EXPECT_FALSE(fake.handed[1].group) << "the group goes with the first document only";
  EXPECT_FALSE(fake.handed[1].app) << "the same application as before";
  // The position counts all hits of the batch, including the two that were passed over; among the
  // handed ones it would be 1.
  EXPECT_EQ(fake.handed[1].position, 3u);
  EXPECT_EQ(keptApps(), (std::vector<std::string>{"INV", "INV"}));
}

TEST_F(LocalQueryHitsTest, AClientSearchesEveryHitAsItComes) {
  // Without server mode nothing is collected. "TXT" also starts a search, which gets no document,
  // hence three searches and two hits delivered.
  fake.hits = {"INV", "TXT", "INV"};
  ASSERT_EQ(QvrReq_QueryApplGroup(session.get(), &group, "", nullptr, &term, nullptr, 0, 'N', 0, &keepAll), QVR_RC_OK);
  EXPECT_EQ(fake.searches, 3) << "a batch of one, searched at once";
  EXPECT_EQ(keptApps(), (std::vector<std::string>{"INV", "INV"}));
}

TEST_F(LocalQueryHitsTest, AHitIsLocatedWhenTheQueryAsksAndALostLocateIsNoError) {
  fake.hits = {"INV", "TXT", "ZZZ"};
  // No search term this time, so nothing is filtered and "ZZZ" is delivered too. The 0x10 is what
  // asks for the locate.
  ASSERT_EQ(QvrReq_QueryApplGroup(session.get(), &group, "", nullptr, nullptr, nullptr, 0x10, 'N', -1, &keepAll),
            QVR_RC_OK);
  ASSERT_EQ(kept.size(), 3u);
  EXPECT_EQ(kept[0]->source, 2);
  EXPECT_EQ(kept[1]->source, 2) << "a document of any viewable application is located";
  EXPECT_EQ(kept[2]->source, 0) << "a hit without application is not";
  EXPECT_EQ(fake.locates, 2);

  fake.locateRc = QVR_RC_NOT_FOUND;
  QvrDocRecord* doc = kept[0];
  // A value the fake never sets, so the 0 below proves that a lost locate resets the source while
  // the call still returns OK.
  doc->source = 9;
  EXPECT_EQ(QvrReq_CompleteHit(session.get(), &group, nullptr, 0, 0x10, 'N', doc), QVR_RC_OK);
  EXPECT_EQ(doc->source, 0);
}

TEST_F(LocalQueryHitsTest, BulkRetrievalFromANodeTheSetDoesNotHoldSendsNothing) {
  QvrStorageNodeInfo node{};
  node.nid = 5;
  node.status = 0x0C;
  QvrStorageSetInfo set{};
  set.nodeCount = 1;
  set.nodes = &node;
  QvrDocLocator locator{};
  // The set holds only node 5, so node 9 is not found and the bulk operation is never reached.
  locator.priNid = 9;
  QvrDocRecord doc{};
  doc.locator = &locator;
  EXPECT_EQ(QvrReq_BulkRetrieveFromNode(session.get(), &set, &doc, 0, 'N', nullptr, nullptr, nullptr),
            QVR_RC_NOT_FOUND);
  EXPECT_EQ(fake.bulkRuns, 0);
  // Without a set and a document there is no node to look up, and the bulk retrieval runs.
  EXPECT_EQ(QvrReq_BulkRetrieveFromNode(session.get(), nullptr, nullptr, 0, 'N', nullptr, nullptr, nullptr),
            QVR_RC_OK);
  EXPECT_EQ(fake.bulkRuns, 1);
}

}  // namespace
