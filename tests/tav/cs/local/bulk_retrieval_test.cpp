// The bulk engine: location order, joined ranges, repeats, batching and the
// bulk log's pages; and the delivery of a file (request 111).
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "tav/cs/local/bulk_internal.h"
#include "tav/cs/local/qvrbulkrun.h"
#include "tests/tav/cs/local/storage_fixture.h"

namespace ostrell::test {
namespace {

// One call of docStart as the engine made it: where the document begins within the current
// delivery, its length, the value the supplier paired with the hit, and the note flag.
struct Started {
  uint32_t offset, length, value;
  char note;
};

// What the supplier hands out and what the callbacks saw, reached through
// the session's callback cookie.
struct BulkCall {
  QvrAppGroupInfo* group = nullptr;
  // A deque, because add() stores the address of each locator in its record, and push_back on a
  // deque leaves references to existing elements valid. A vector would move them when it grows.
  std::deque<QvrDocLocator> locators;
  std::deque<QvrDocRecord> docs;
  size_t next = 0;
  // While set, hits after the first come with a null group, and the engine is expected to go on
  // with the group it got last.
  bool groupOnFirstOnly = true;
  int stopAt = -1;  // the supplier answers non-zero at this hit
  SinkRecord sink;
  std::vector<Started> started;
  // One entry for each call of supply(), including the call that ends the list or fails, so the
  // entries show how many hits the engine collects before it starts retrieving.
  std::vector<size_t> startedWhenSupplied;  // documents started when each hit was asked for

  // off and len place the document inside its block, compOff and compLen place the block inside
  // the object. The locator starts zeroed and one byte is held back from strncpy, so a long name
  // still ends in a null.
  void add(const char* name, uint32_t off, uint32_t len, uint32_t compOff, uint32_t compLen, char comp = 'N') {
    QvrDocLocator l{};
    std::strncpy(l.objName, name, sizeof l.objName - 1);
    l.off = off;
    l.len = len;
    l.compOff = compOff;
    l.compLen = compLen;
    l.compType = comp;
    l.annot = 'N';
    l.priNid = 1;
    locators.push_back(l);
    QvrDocRecord d{};
    d.locator = &locators.back();
    docs.push_back(d);
  }
};

// The list ends with a zero return and a null record; a non-zero return is a failure. The value is
// 1000 plus the position in the list, so a test can still tell which hit a delivery belongs to
// after the engine has sorted them.
int supply(void* cookie, QvrAppGroupInfo** group, QvrAppInfo**, QvrDocRecord** doc, uint32_t* value) {
  auto* c = static_cast<BulkCall*>(cookie);
  c->startedWhenSupplied.push_back(c->started.size());
  // The default of -1 matches no position, as next counts up from 0.
  if (static_cast<int>(c->next) == c->stopAt) return 1;
  if (c->next >= c->docs.size()) {
    *doc = nullptr;
    return 0;
  }
  *group = c->next == 0 || !c->groupOnFirstOnly ? c->group : nullptr;
  *doc = &c->docs[c->next];
  *value = static_cast<uint32_t>(1000 + c->next);
  ++c->next;
  return 0;
}

int docStart(void* cookie, uint32_t offset, uint32_t length, uint8_t note, uint32_t value) {
  static_cast<BulkCall*>(cookie)->started.push_back({offset, length, value, static_cast<char>(note)});
  return 0;
}

// The session has one cookie, and it points at the whole BulkCall, while recordSink expects a
// SinkRecord. This hands it the one inside.
int sinkOf(void* cookie, void* buffer, uint32_t count) {
  return recordSink(&static_cast<BulkCall*>(cookie)->sink, buffer, count);
}

class BulkTest : public StorageTest {
 protected:
  void SetUp() override {
    StorageTest::SetUp();
    // The hook captures this fixture, so TearDown has to replace it before the object goes away.
    bulk::setLogReportHook([this](int index, const std::string& text) {
      logIndex_ = index;
      logText_ = text;
    });
  }
  void TearDown() override {
    bulk::setLogReportHook({});
    StorageTest::TearDown();
  }
  // Sets the group itself, so a test that wants none, or wants a user id passed, has to call
  // QvrBulk_Run directly. The cookie is cleared afterwards because it points at a local of the
  // test.
  QvrReqRc run(BulkCall& call) {
    call.group = &group_;
    session()->callbackCookie = &call;
    const QvrReqRc rc = QvrBulk_Run(session(), 0, 0, nullptr, supply, docStart, nullptr, sinkOf);
    session()->callbackCookie = nullptr;
    return rc;
  }
  // Stays -1 when no report was sent, which is how a test tells silence from a log.
  int logIndex_ = -1;
  std::string logText_;
};

TEST_F(BulkTest, DocumentsOfOneBlockReachTheSinkAsOneStream) {
  build(model());
  const std::string data = patterned(400, 3);
  writeObject("OBJA", data);
  open();
  BulkCall call;
  // Added in reverse on purpose: this hit gets value 1000 but lies behind the next one, which gets
  // 1001. Value 1001 must therefore be started first.
  call.add("OBJA", 100, 50, 0, 400);
  call.add("OBJA", 0, 100, 0, 400);
  ASSERT_EQ(run(call), QVR_RC_OK);
  // Sorted into object order, then joined: starts at 0 and 100 of one delivery.
  ASSERT_EQ(call.started.size(), 2u);
  EXPECT_EQ(call.started[0].offset, 0u);
  EXPECT_EQ(call.started[0].length, 100u);
  EXPECT_EQ(call.started[0].value, 1001u);
  EXPECT_EQ(call.started[1].offset, 100u);
  EXPECT_EQ(call.started[1].length, 50u);
  EXPECT_EQ(call.sink.data, data.substr(0, 150));
  EXPECT_EQ(call.sink.ends, 0) << "the caller sees one stream of documents";
}

TEST_F(BulkTest, StoredNeighboursJoinAcrossBlocksAndRepeatsAreDeliveredTwice) {
  build(model());
  const std::string data = patterned(300, 5);
  writeObject("OBJB", data);
  open();
  // In server mode the object's range is read once into memory and the
  // deliveries come from there; the result is the same.
  for (const bool serverMode : {false, true}) {
    SCOPED_TRACE(serverMode);
    if (serverMode) QvrReq_SetOptionBits(session(), QVR_OPT_SERVER_MODE);
    BulkCall call;
    // The three blocks at 0, 100 and 220 with lengths 100, 120 and 80 cover the 300 bytes of the
    // object without a gap.
    call.add("OBJB", 0, 100, 0, 100);
    call.add("OBJB", 0, 120, 100, 120);  // starts where the range before ends
    call.add("OBJB", 0, 80, 220, 80);
    call.add("OBJB", 0, 80, 220, 80);    // the same document again
    // Both lengths are zero, so the document runs from 220 + 10 = 230 to byte 299, which is 70
    // bytes.
    call.add("OBJB", 10, 0, 220, 0);     // to the end of the object
    ASSERT_EQ(run(call), QVR_RC_OK);
    QvrReq_ClearOptionBits(session(), QVR_OPT_SERVER_MODE);
    // The documents in the order they were started, each with its own bytes;
    // neighbours in one pass start behind each other, a repeat starts anew.
    const std::map<uint32_t, std::string> expected = {{1000, data.substr(0, 100)},
                                                      {1001, data.substr(100, 120)},
                                                      {1002, data.substr(220, 80)},
                                                      {1003, data.substr(220, 80)},
                                                      {1004, data.substr(230)}};
    ASSERT_EQ(call.started.size(), 5u);
    // The expected stream is put together in the order the engine reported, so the check holds
    // wherever the open-ended hit is placed among those at 220.
    std::string want;
    for (const Started& st : call.started) want += expected.at(st.value);
    EXPECT_EQ(call.sink.data, want);
    EXPECT_EQ(call.started[0].value, 1000u);
    EXPECT_EQ(call.started[1].value, 1001u);
    EXPECT_EQ(call.started[1].offset, 100u) << "the next block of a stored object joins the pass";
    // The two identical hits must follow each other directly, in the order supplied, exactly once.
    // The loop begins at 1 because it looks back one entry.
    size_t repeats = 0;
    for (size_t k = 1; k < 5; ++k) {
      if (call.started[k].value == 1003 && call.started[k - 1].value == 1002) {
        ++repeats;
        EXPECT_EQ(call.started[k].offset, 0u) << "a repeat starts a delivery of its own";
      }
    }
    EXPECT_EQ(repeats, 1u);
  }
}

TEST_F(BulkTest, NoteFlagIsEstablishedOnlyWhenAskedFor) {
  build(model());
  writeObject("OBJN", patterned(10));
  open();
  for (const bool ask : {false, true}) {
    BulkCall call;
    call.add("OBJN", 0, 10, 0, 10);
    // The locator says U. Without a user id the flag reaches docStart unchanged; with one the
    // engine looks for notes, and as the test adds none the answer becomes N.
    call.locators.back().annot = 'U';
    call.group = &group_;
    const int32_t uid = 1;
    session()->callbackCookie = &call;
    ASSERT_EQ(QvrBulk_Run(session(), 0, 0, ask ? &uid : nullptr, supply, docStart, nullptr, sinkOf), QVR_RC_OK);
    session()->callbackCookie = nullptr;
    ASSERT_EQ(call.started.size(), 1u);
    EXPECT_EQ(call.started[0].note, ask ? 'N' : 'U');
  }
}

// Records from malloc that the engine owns: each freed once (the sanitizer
// build reports a leak or a double free).
struct OwnedCall {
  std::vector<std::pair<QvrAppGroupInfo*, QvrDocRecord*>> given;
  size_t next = 0;
  std::string data;
};

// Follows the same end-of-list protocol as supply(). The value is a plain 0 because this run
// passes no document start callback.
int ownedSupply(void* cookie, QvrAppGroupInfo** group, QvrAppInfo**, QvrDocRecord** doc, uint32_t* value) {
  auto* c = static_cast<OwnedCall*>(cookie);
  if (c->next >= c->given.size()) {
    *doc = nullptr;
    return 0;
  }
  *group = c->given[c->next].first;
  *doc = c->given[c->next].second;
  *value = 0;
  ++c->next;
  return 0;
}

// A null buffer carries no bytes and is skipped. The return of 1 does not stop the run, which is
// still expected to end with QVR_RC_OK.
int ownedSink(void* cookie, void* buffer, uint32_t count) {
  if (buffer != nullptr) static_cast<OwnedCall*>(cookie)->data.append(static_cast<char*>(buffer), count);
  return 1;
}

TEST_F(BulkTest, OwnedHitsAndGroupsAreFreedOnce) {
  build(model());
  writeObject("OBJO", "owned");
  open();
  // Copies selected members instead of the whole structure, because a full copy would also take
  // over the fields pointer of group_, and freeing the copy could then release memory the fixture
  // still uses.
  auto makeGroup = [this] {
    auto* g = static_cast<QvrAppGroupInfo*>(std::calloc(1, sizeof(QvrAppGroupInfo)));
    g->agid = group_.agid;
    g->sid = group_.sid;
    g->smCacheDoc = group_.smCacheDoc;
    g->mgrtCacheDate = group_.mgrtCacheDate;
    std::memcpy(g->name, group_.name, sizeof g->name);
    std::memcpy(g->agidName, group_.agidName, sizeof g->agidName);
    return g;
  };
  // The record and its locator are two separate allocations, so the engine has two blocks to
  // release for each hit.
  auto makeHit = [] {
    auto* d = static_cast<QvrDocRecord*>(std::calloc(1, sizeof(QvrDocRecord)));
    d->locator = static_cast<QvrDocLocator*>(std::calloc(1, sizeof(QvrDocLocator)));
    std::strcpy(d->locator->objName, "OBJO");
    d->locator->len = 5;
    d->locator->compLen = 5;
    d->locator->compType = 'N';
    d->locator->priNid = 1;
    return d;
  };
  OwnedCall call;
  QvrDocRecord* twice = makeHit();
  // The third entry repeats the first record with a null group. The engine has to deliver it
  // again, yet free it only once, and not before its second use.
  call.given = {{makeGroup(), twice}, {makeGroup(), makeHit()}, {nullptr, twice}};
  session()->callbackCookie = &call;
  // The second argument is 1 here, where the engine owns the records. The other runs pass 0, as
  // their records sit in deques and must not be given to free.
  ASSERT_EQ(QvrBulk_Run(session(), 1, 0, nullptr, ownedSupply, nullptr, nullptr, ownedSink), QVR_RC_OK);
  session()->callbackCookie = nullptr;
  EXPECT_EQ(call.data, "ownedownedowned");
}

TEST_F(BulkTest, SupplierFailuresAndMissingGroups) {
  build(model());
  writeObject("OBJC", patterned(50));
  open();
  BulkCall stopped;
  stopped.add("OBJC", 0, 50, 0, 50);
  stopped.add("OBJC", 0, 50, 0, 50);
  // The first hit is supplied and the second request answers 1. The run counts as cancelled, and
  // not even the first hit is started, since retrieval waits until the batch is collected.
  stopped.stopAt = 1;
  EXPECT_EQ(run(stopped), QVR_RC_CANCELLED);
  EXPECT_TRUE(stopped.started.empty());

  // Called without run(), which would fill in the group. With no group on the first hit there is
  // none to carry over from an earlier one.
  BulkCall noGroup;
  noGroup.add("OBJC", 0, 50, 0, 50);
  noGroup.group = nullptr;
  session()->callbackCookie = &noGroup;
  EXPECT_EQ(QvrBulk_Run(session(), 0, 0, nullptr, supply, docStart, nullptr, sinkOf), QVR_RC_SERVER_FAILURE);
  session()->callbackCookie = nullptr;
}

TEST_F(BulkTest, HitsAreRetrievedInBatchesOfOneHundredThousand) {
  build(model());
  writeObject("OBJD", "x");
  open();
  BulkCall call;
  for (int i = 0; i < QVR_BULK_BATCH_SIZE + 1; ++i) call.add("OBJD", 0, 1, 0, 1);
  group_.log = 0;
  ASSERT_EQ(run(call), QVR_RC_OK);
  EXPECT_EQ(QVR_BULK_BATCH_SIZE, 100000);
  ASSERT_EQ(call.startedWhenSupplied.size(), 100002u);  // every hit, plus the end of the list
  // Index 99999 is the 100,000th request. Nothing has been started by then, whereas at index
  // 100000 the whole first batch has been.
  EXPECT_EQ(call.startedWhenSupplied[99999], 0u) << "the first batch holds 100,000 hits";
  EXPECT_EQ(call.startedWhenSupplied[100000], 100000u) << "the 100,001st is asked for after they are retrieved";
  EXPECT_EQ(call.sink.data.size(), 100001u);
}

TEST_F(BulkTest, LogShowsEveryDocumentInPagesOfSixtyLines) {
  build(model());
  writeObject("OBJE", patterned(61));
  open();
  group_.log = QVR_AG_LOG_RETRIEVE;
  group_.fields[0].mask = QVR_AGF_MASK_LOG;
  BulkCall call;
  // Both vectors get their full size first: the records point into values, and the values point
  // into texts, so growing either one would leave dangling pointers.
  std::vector<QvrValue> values(61);
  std::vector<std::string> texts(61);
  for (int i = 0; i < 61; ++i) {
    call.add("OBJE", 0, 1, static_cast<uint32_t>(i), 1);
    texts[static_cast<size_t>(i)] = "A-" + std::to_string(i);
    values[static_cast<size_t>(i)].s = texts[static_cast<size_t>(i)].data();
    call.docs.back().values = &values[static_cast<size_t>(i)];
  }
  ASSERT_EQ(run(call), QVR_RC_OK);
  EXPECT_EQ(logIndex_, 72);
  const std::string header =
      "BULK DOCUMENT RETRIEVAL\n\nApplication Group                                            Agid         "
      "Flds->Handle\n" + std::string(86, '-') + "\n";
  ASSERT_EQ(logText_.rfind(header, 0), 0u);
  // 61 is the 60-character name column plus one blank, the same widths as in the line format
  // below.
  EXPECT_EQ(header.find("Agid") - header.find("Application"), 61u) << "the column heading starts at column 62";
  const size_t page2 = logText_.find("\f" + header);
  ASSERT_NE(page2, std::string::npos);
  // 60 lines on the first page, the 61st after the form feed, and the group
  // named again at the top of the new page.
  const std::string firstPage = logText_.substr(header.size(), page2 - header.size());
  EXPECT_EQ(std::count(firstPage.begin(), firstPage.end(), '\n'), 60);
  char first[200];
  // The numbers after the object name are off, len, compOff and compLen. 0x4E is the letter N,
  // which add() puts into both compType and annot.
  std::snprintf(first, sizeof first, "%-60.60s %-12s 'A-0'->OBJE,0,1,0,1,0x4E,0x4E,0,1,0\n", "Statements", "5101");
  EXPECT_EQ(firstPage.substr(0, firstPage.find('\n') + 1), first);
  // The group is not repeated on later lines of a page: 60 + 1 + 12 + 1 = 74 blanks stand in its
  // place, and the five characters of 'A-1' make 79.
  EXPECT_EQ(firstPage.substr(firstPage.find('\n') + 1, 79), std::string(74, ' ') + "'A-1'");
  // The extra 1 steps over the form feed in front of the second header.
  const std::string secondPage = logText_.substr(page2 + 1 + header.size());
  std::snprintf(first, sizeof first, "%-60.60s %-12s 'A-60'->OBJE,0,1,60,1,0x4E,0x4E,0,1,0\n", "Statements", "5101");
  EXPECT_EQ(secondPage, first);
}

TEST_F(BulkTest, GroupWithoutLoggingGetsOneDisabledLineAndNoReport) {
  build(model());
  writeObject("OBJF", patterned(20));
  open();
  group_.log = 0;
  BulkCall call;
  call.add("OBJF", 0, 10, 0, 20);
  call.add("OBJF", 10, 10, 0, 20);
  ASSERT_EQ(run(call), QVR_RC_OK);
  EXPECT_EQ(logIndex_, -1) << "a log of only disabled lines is not sent";
  EXPECT_EQ(call.sink.data.size(), 20u);
}

TEST_F(BulkTest, DeliverFileHandsTheWholeFileThenTheEnd) {
  build(model());
  open();
  const std::string data = patterned(200000, 9);
  const std::string path = (tmp_ / "named.bin").string();
  writeFile(path, data);
  SinkRecord rec;
  session()->callbackCookie = &rec;
  EXPECT_EQ(QvrSm_DeliverFile(session(), path.c_str(), recordSink), QVR_RC_OK);
  EXPECT_EQ(rec.data, data);
  EXPECT_EQ(rec.ends, 1);
  // A fresh record for the absent file, which must fail with a reported stat error.
  SinkRecord none;
  session()->callbackCookie = &none;
  EXPECT_EQ(QvrSm_DeliverFile(session(), (tmp_ / "absent").c_str(), recordSink), QVR_RC_FAILURE);
  EXPECT_TRUE(reported(sm::kMsgStatFailed));
  session()->callbackCookie = nullptr;
}

}  // namespace
}  // namespace ostrell::test
