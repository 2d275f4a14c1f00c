// What a search makes of the documents found: hits from the search exit and
// from a remote group query against the scripted peer, the batch callback's
// stop, the folder's maximum, appending without duplicates, the latest rule
// and hits placed by the sort list on arrival.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tav/cs/api/qvrcs_hits.h"
#include "tav/cs/wire/record_arena.h"
#include "tav/cs/wire/request_headers.h"
#include "tests/support/peer/protocol_peer.h"
#include "tests/tav/cs/api/search_fixture.h"

namespace ostrell::test {
namespace {

// Runs whole folder searches and checks the hit list they leave behind. The exit tests script
// documents into exitScript(), call QvrCs_SearchFolder and walk the list, while the remote tests
// let a loopback peer answer the query and also record the texts it was sent. The sorting tests
// work out the expected order from the keys they generated and compare it with the document
// numbers read from the list. The callbacks report through the globals here, which
// SearchHits::SetUp resets before each of its tests.
int gStopAt = 0;
// One entry for each call of the batch callback, so with one call per arrival entry n - 1 belongs
// to document n. A second search in the same test appends to it.
std::vector<int32_t> gPositions;
int gClears = 0;

// Returning 0 asks the search to stop. With gStopAt at 5 the calls for 1 to 4 delivered hits
// return 1 and the fifth returns 0; with gStopAt at 0 the search is never stopped.
uint8_t stopAtBatch(QvrFolder*, QvrHit*, int32_t, int32_t delivered, int32_t position) {
  gPositions.push_back(position);
  return gStopAt > 0 && delivered >= gStopAt ? 0 : 1;
}
void countClear(QvrFolder*) { ++gClears; }

class SearchHits : public SearchFixture {
 protected:
  // Leaves an open folder with a 64-bit field 0, a 32-bit field 1 and a text field 2 over one
  // group served by the exit. prepare must come first, since it creates the definition changed
  // here and the folder name that open looks up.
  void SetUp() override {
    SearchFixture::SetUp();
    gStopAt = 0;
    gPositions.clear();
    gClears = 0;
    prepare("BIS");
    // The added bit makes the text of field 2 name the application of a document, matched against
    // the aliases set below.
    def_->groups[0].fields[2].mask = 0x1 | QVR_AGF_MASK_APPL_ID;
    auto* apps = static_cast<QvrAppInfo*>(std::calloc(2, sizeof(QvrAppInfo)));
    // prepare allocated room for one application, so the array is swapped for one of two and the
    // count is raised with it.
    std::free(def_->groups[0].apps);
    def_->groups[0].apps = apps;
    def_->groups[0].appCount = 2;
    apps[0].aid = 1;
    apps[0].alias = text("first");
    apps[1].aid = 2;
    apps[1].alias = text("second");
    folder_ = open();
    set(folder_, 1, QVR_OP_GT, "0");
  }

  // With append 0 the new hits replace the list, otherwise they are added to it. The positions
  // returned in the last argument are not looked at.
  QvrResult search(uint8_t append = 0) {
    int32_t at[2];
    return QvrCs_SearchFolder(h_, folder_, 0, append, countClear, stopAtBatch, nullptr, at);
  }

  // Document i gets number firstNumber + i, 1000 + i in field 0, i in field 1, and "second" or "x"
  // in field 2 by turns. So deliver(2, 3) makes documents 3 and 4 with the same field values that
  // deliver(3) gives to 1 and 2. Earlier records stay allocated in owned_ until TearDown.
  void deliver(int count, int firstNumber = 1) {
    exitScript().deliver.clear();
    for (int i = 0; i < count; ++i) {
      exitScript().deliver.push_back(
          exitHit(static_cast<uint32_t>(firstNumber + i), {{0, 1000 + i}, {1, i}}, {{2, i % 2 == 0 ? "second" : "x"}}));
    }
  }

  QvrFolder* folder_ = nullptr;
};

TEST_F(SearchHits, ExitDocumentsBecomeHits) {
  deliver(3);
  // An exit document without an entry for a string field.
  QvrExitHit* bare = exitHit(50, {{1, 7}});
  // Delivered last, so it shows what fields without an entry become: a null text in field 2 and 0
  // in field 0.
  exitScript().deliver.push_back(bare);
  QvrResult r = search();
  ASSERT_EQ(r.severity, QVR_SEV_OK);
  EXPECT_EQ(gClears, 1);
  ASSERT_EQ(QvrCs_GetHitCount(h_, folder_), 4);
  QvrHit* first = QvrCs_GetFirstHit(h_, folder_);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->self, first);
  EXPECT_EQ(first->doc->values[0].b, 1000);
  EXPECT_EQ(first->doc->values[1].i, 0);
  EXPECT_STREQ(first->doc->values[2].s, "second");
  EXPECT_EQ(first->app->aid, 2u) << "the application whose identifier the document names";
  EXPECT_EQ(QvrCs_GetNextHit(first)->app->aid, 1u) << "no match: the group's first application";
  EXPECT_EQ(QvrCs_GetExitDocNumber(first->doc), 1u);
  // Compared by address: the hit keeps the exit's own record, which the free-document exit is
  // handed later.
  EXPECT_EQ(QvrCs_GetExitHitRecord(first->doc), exitScript().deliver[0]);
  QvrHit* last = QvrCs_GetLastHit(h_, folder_);
  EXPECT_EQ(QvrCs_GetExitDocNumber(last->doc), 50u);
  EXPECT_EQ(last->doc->values[2].s, nullptr) << "no entry: a null text";
  EXPECT_EQ(last->doc->values[0].b, 0);
  // Sorting is off in this fixture, so each hit goes to the end of the list.
  EXPECT_EQ(gPositions, (std::vector<int32_t>{0, 1, 2, 3}));
  // Searching again frees the old hits through the free-document exit.
  deliver(1, 9);
  ASSERT_EQ(search().severity, QVR_SEV_OK);
  EXPECT_EQ(QvrCs_GetHitCount(h_, folder_), 1);
  // Three documents from deliver and the bare one.
  EXPECT_EQ(exitScript().freed.size(), 4u);
  // The handle was given kExitSession, so 12345 matches none and the answer is 0, the same value
  // that tells an exit to stop. The record is still valid here because testFreeDoc only notes the
  // pointer.
  EXPECT_EQ(ExitSearchFolderCallback(12345, bare), 0u) << "no handle has that exit session";
}

TEST_F(SearchHits, BatchCallbackStopsTheSearch) {
  deliver(8);
  gStopAt = 5;
  QvrResult r = search();
  EXPECT_EQ(r.severity, QVR_SEV_CANCELLED);
  // The batch callback runs once the hit is in the list, so the fifth hit, on which it said stop,
  // is kept.
  EXPECT_EQ(QvrCs_GetHitCount(h_, folder_), 5);
  // The stop also reaches the exit: its hit callback returned 0 for the fifth document, which
  // ended the delivery loop.
  EXPECT_EQ(exitScript().stoppedAt, 5u);
}

TEST_F(SearchHits, FolderMaximumStopsAtTheLimit) {
  // prepare sets this field to -1; a real number must be in place before the search starts.
  def_->perm.hits = 100;
  deliver(130);
  QvrResult r = search();
  EXPECT_EQ(r.severity, QVR_SEV_CANCELLED);
  EXPECT_EQ(r.reason, QVR_REASON_MAX_HITS);
  // For this reason the first insert points at a 32-bit number, the limit itself, and not at a
  // text.
  EXPECT_EQ(*reinterpret_cast<const int32_t*>(r.inserts[0].value), 100);
  EXPECT_EQ(QvrCs_GetHitCount(h_, folder_), 100);
  ASSERT_EQ(exitScript().freed.size(), 1u) << "the hundred-and-first is freed";
  EXPECT_EQ(exitScript().freed[0]->docNumber, 101u);
}

TEST_F(SearchHits, AppendingLeavesOutDocumentsAlreadyThere) {
  deliver(3);
  ASSERT_EQ(search().severity, QVR_SEV_OK);
  // The same three records come again and are recognised, so each goes to the free-document exit
  // while the list stays at three.
  ASSERT_EQ(search(1).severity, QVR_SEV_OK);
  EXPECT_EQ(QvrCs_GetHitCount(h_, folder_), 3);
  EXPECT_EQ(exitScript().freed.size(), 3u) << "the duplicates are freed";
  // The new document 3 has the field values of the old document 1, and 4 those of 2. Comparing
  // values would drop both; the count of 4 below shows that the document number decides.
  deliver(2, 3);  // 3 again, 4 new
  ASSERT_EQ(search(1).severity, QVR_SEV_OK);
  EXPECT_EQ(QvrCs_GetHitCount(h_, folder_), 4);
}

TEST_F(SearchHits, ExitValueNotAboveThirtyTwoYieldsNothing) {
  deliver(3);
  // Set after open, which stores kExitFolder there. With 32 the group is passed over without an
  // error: the exit is not called and the result is still OK.
  node_->exitFolder = 32;
  EXPECT_EQ(search().severity, QVR_SEV_OK);
  EXPECT_EQ(QvrCs_GetHitCount(h_, folder_), 0);
  EXPECT_EQ(exitScript().calls, 0);
}

class SortedArrival : public SearchHits {
 protected:
  void SetUp() override {
    // Must precede the base SetUp, which copies the flag into the settings given to QvrCs_Init.
    sortHits_ = true;
    SearchHits::SetUp();
  }
  // The exit's numbers of the listed hits, walked from the first on.
  std::vector<uint32_t> forward() {
    std::vector<uint32_t> got;
    for (QvrHit* x = QvrCs_GetFirstHit(h_, folder_); x != nullptr; x = QvrCs_GetNextHit(x)) {
      got.push_back(QvrCs_GetExitDocNumber(x->doc));
    }
    return got;
  }
  // The same walked from the last back, in the first-on order.
  std::vector<uint32_t> backward() {
    // Follows the previous links and turns the result round, so it equals forward() only if both
    // directions of the links agree.
    std::vector<uint32_t> got;
    for (QvrHit* x = QvrCs_GetLastHit(h_, folder_); x != nullptr; x = QvrCs_GetPrevHit(x)) {
      got.push_back(QvrCs_GetExitDocNumber(x->doc));
    }
    std::reverse(got.begin(), got.end());
    return got;
  }
};

TEST_F(SortedArrival, HitsGoBeforeTheFirstThatSortsAfterThem) {
  folder_->sortCount = 1;
  // The entry is a field index and a direction, where 1 sorts ascending and 0 descending.
  folder_->sortOrder[0] = QvrSortEntry{1, 1};
  exitScript().deliver = {exitHit(1, {{1, 5}}), exitHit(2, {{1, 3}}), exitHit(3, {{1, 5}}), exitHit(4, {{1, 9}}),
                          exitHit(5, {{1, 1}})};
  ASSERT_EQ(search().severity, QVR_SEV_OK);
  std::vector<uint32_t> order;
  for (QvrHit* x = QvrCs_GetFirstHit(h_, folder_); x != nullptr; x = QvrCs_GetNextHit(x)) {
    order.push_back(QvrCs_GetExitDocNumber(x->doc));
  }
  EXPECT_EQ(order, (std::vector<uint32_t>{5, 2, 1, 3, 4})) << "equal hits keep their order";
  // The keys arrive as 5, 3, 5, 9, 1. The 3 goes before the 5 at 0, the second 5 after its equal
  // at 2, the 9 at the end at 3, and the 1 in front at 0.
  EXPECT_EQ(gPositions, (std::vector<int32_t>{0, 0, 2, 3, 0}));
}

TEST_F(SortedArrival, ManyHitsInRandomOrderKeepTheRuleOfTheWalk) {
  folder_->sortCount = 2;
  // Field 1 ascending, and among equals field 0 descending.
  folder_->sortOrder[0] = QvrSortEntry{1, 1};
  folder_->sortOrder[1] = QvrSortEntry{0, 0};
  std::vector<std::pair<int64_t, int64_t>> keys;  // (field 1, field 0)
  uint32_t seed = 5;
  exitScript().deliver.clear();
  // Enough hits that the index of the list splits its pieces and its groups
  // of pieces many times, with runs of equal hits across their borders.
  constexpr uint32_t kHits = 6000;
  for (uint32_t n = 1; n <= kHits; ++n) {
    // A fixed seed and wrapping 32-bit arithmetic give the same sequence on each run. The keys are
    // taken from higher bits, since the low bits of such a generator repeat after short periods.
    seed = seed * 1103515245u + 12345u;
    // At most 40 * 7 = 280 different key pairs for 6000 hits, so there are long runs of equal
    // hits.
    const int64_t a = (seed >> 8) % 40, b = (seed >> 16) % 7;
    keys.emplace_back(a, b);
    exitScript().deliver.push_back(exitHit(n, {{1, a}, {0, b}}));
  }
  ASSERT_EQ(search().severity, QVR_SEV_OK);
  // The walk's rule: each hit before the first that sorts after it.
  std::vector<uint32_t> expected;
  auto after = [&](uint32_t x, uint32_t y) {  // x sorts after y
    const auto& kx = keys[x - 1];
    const auto& ky = keys[y - 1];
    return kx.first != ky.first ? kx.first > ky.first : kx.second < ky.second;
  };
  // Replays the arrivals with a plain linear search. The position of hit n depends on just the
  // hits before it, so the model must grow in step and be compared before n is inserted.
  for (uint32_t n = 1; n <= kHits; ++n) {
    auto at = std::find_if(expected.begin(), expected.end(), [&](uint32_t e) { return after(e, n); });
    const int32_t position = static_cast<int32_t>(at - expected.begin());
    EXPECT_EQ(gPositions[n - 1], position) << n;
    expected.insert(at, n);
  }
  std::vector<uint32_t> got;
  for (QvrHit* x = QvrCs_GetFirstHit(h_, folder_); x != nullptr; x = QvrCs_GetNextHit(x)) {
    got.push_back(QvrCs_GetExitDocNumber(x->doc));
  }
  EXPECT_EQ(got, expected);
}

TEST_F(SortedArrival, WithoutBatchCallbackTheListReadsInTheSameOrderBothWays) {
  // No callback sees the hits while they come, so the list is linked only
  // when it is read: it must hold the order of a stable sort of the
  // arrivals, walked from either end, and stay whole when a hit goes.
  folder_->sortCount = 2;
  // Field 1 descending, then field 0 ascending, the reverse of the test before.
  folder_->sortOrder[0] = QvrSortEntry{1, 0};
  folder_->sortOrder[1] = QvrSortEntry{0, 1};
  std::vector<std::pair<int64_t, int64_t>> keys;  // (field 1, field 0)
  uint32_t seed = 17;
  exitScript().deliver.clear();
  constexpr uint32_t kHits = 7000;
  for (uint32_t n = 1; n <= kHits; ++n) {
    seed = seed * 1103515245u + 12345u;
    const int64_t a = (seed >> 8) % 50, b = (seed >> 16) % 9;
    keys.emplace_back(a, b);
    exitScript().deliver.push_back(exitHit(n, {{1, a}, {0, b}}));
  }
  int32_t at[2];
  // The null batch callback is the point of this test; search() would pass stopAtBatch.
  ASSERT_EQ(QvrCs_SearchFolder(h_, folder_, 0, 0, countClear, nullptr, nullptr, at).severity, QVR_SEV_OK);
  std::vector<uint32_t> expected(kHits);
  for (uint32_t n = 1; n <= kHits; ++n) expected[n - 1] = n;
  // The expression equals that of the "after" rule in the test before, but here it means that x
  // comes before y, which turns both directions round. The numbers start in arrival order, so a
  // stable sort leaves equal hits that way.
  std::stable_sort(expected.begin(), expected.end(), [&](uint32_t x, uint32_t y) {
    const auto& kx = keys[x - 1];
    const auto& ky = keys[y - 1];
    return kx.first != ky.first ? kx.first > ky.first : kx.second < ky.second;
  });
  EXPECT_EQ(QvrCs_GetHitCount(h_, folder_), static_cast<int32_t>(kHits));
  EXPECT_EQ(forward(), expected);
  EXPECT_EQ(backward(), expected);
  QvrHit* middle = QvrCs_GetFirstHit(h_, folder_);
  // 3500 steps from the first hit lead to index 3500, the entry erased from the expected order
  // below.
  for (uint32_t k = 0; k < kHits / 2; ++k) middle = QvrCs_GetNextHit(middle);
  // Taking out a hit from the middle must mend the links on both sides, which the two walks after
  // it check.
  QvrCs_FreeHit(h_, folder_->node, middle);
  expected.erase(expected.begin() + kHits / 2);
  EXPECT_EQ(forward(), expected);
  EXPECT_EQ(backward(), expected);
}

TEST_F(SortedArrival, EveryReaderOfTheListDuringTheSearchSeesItLinked) {
  // Without a batch callback the links wait for the list's next reader; a
  // reader between two arrivals must find every hit so far, in order, and
  // the search must go on placing hits after it.
  folder_->sortCount = 1;
  folder_->sortOrder[0] = QvrSortEntry{1, 1};
  // Reads fall after 97, 194 and so on up to 873 arrivals, nine in all; the last 27 arrivals are
  // left for the read after the search.
  constexpr uint32_t kArrivals = 900, kEvery = 97;
  std::vector<int64_t> keys;
  uint32_t seed = 23;
  exitScript().deliver.clear();
  for (uint32_t n = 1; n <= kArrivals; ++n) {
    seed = seed * 1103515245u + 12345u;
    keys.push_back((seed >> 8) % 30);
    exitScript().deliver.push_back(exitHit(n, {{1, keys.back()}}));
  }
  // Expected order of the first count arrivals; equal keys stay in arrival order.
  auto sortedUpTo = [&](uint32_t count) {
    std::vector<uint32_t> order(count);
    for (uint32_t n = 1; n <= count; ++n) order[n - 1] = n;
    std::stable_sort(order.begin(), order.end(), [&](uint32_t x, uint32_t y) { return keys[x - 1] < keys[y - 1]; });
    return order;
  };
  auto forwardFrom = [](QvrHit* x) {
    std::vector<uint32_t> got;
    for (; x != nullptr; x = QvrCs_GetNextHit(x)) got.push_back(QvrCs_GetExitDocNumber(x->doc));
    return got;
  };
  auto backwardFrom = [](QvrHit* x) {
    std::vector<uint32_t> got;
    // Puts each number in front, so the result is in first-on order and can be compared with the
    // same expectation.
    for (; x != nullptr; x = QvrCs_GetPrevHit(x)) got.insert(got.begin(), QvrCs_GetExitDocNumber(x->doc));
    return got;
  };
  // Each reader is the first call on the list after the arrivals before it.
  struct Reader {
    const char* name;
    std::function<std::vector<uint32_t>()> read;
  };
  const std::vector<Reader> readers = {
      {"the count, then the walk from the head",
       [&] {
         const int32_t count = QvrCs_GetHitCount(h_, folder_);
         std::vector<uint32_t> got = forwardFrom(QvrCs_GetFirstHit(h_, folder_));
         // A count that disagrees with the walk empties the answer, which makes the comparison in
         // the loop below fail.
         if (static_cast<size_t>(count) != got.size()) got.clear();
         return got;
       }},
      {"the first hit", [&] { return forwardFrom(QvrCs_GetFirstHit(h_, folder_)); }},
      {"the last hit", [&] { return backwardFrom(QvrCs_GetLastHit(h_, folder_)); }},
      {"the list of the node",
       [&] {
         // Takes first and last straight from the list record, without the accessor calls, so
         // finding the list must itself leave it fully linked.
         QvrHitList* list = QvrCs_FindHitList(h_, folder_->node);
         std::vector<uint32_t> got = forwardFrom(list != nullptr ? list->first : nullptr);
         if (list == nullptr || backwardFrom(list->last) != got) got.clear();
         return got;
       }},
  };
  for (const Reader& reader : readers) {
    SCOPED_TRACE(reader.name);
    int reads = 0;
    // Runs inside the search, between two documents. It refers to locals of this loop round, so it
    // is removed before the round ends.
    exitScript().between = [&](uint32_t delivered) {
      if (delivered % kEvery != 0) return;
      ++reads;
      EXPECT_EQ(reader.read(), sortedUpTo(delivered)) << "after " << delivered << " arrivals";
    };
    int32_t at[2];
    // Append is 0, so each reader begins with a fresh list from the same arrivals.
    ASSERT_EQ(QvrCs_SearchFolder(h_, folder_, 0, 0, countClear, nullptr, nullptr, at).severity, QVR_SEV_OK);
    // Without this count the test would also pass if the hook had never run.
    EXPECT_EQ(reads, static_cast<int>(kArrivals / kEvery));
    EXPECT_EQ(reader.read(), sortedUpTo(kArrivals)) << "when the search has ended";
    exitScript().between = nullptr;
  }
}

TEST_F(SortedArrival, LongTextsAlikeAtTheirStartKeepTheRuleOfTheWalk) {
  // A descending text first: texts that agree in their first 24 bytes and
  // part only after them, part at their 17th to 24th byte, end inside them
  // or end right after them; then a number, with equal hits among them.
  folder_->sortCount = 2;
  folder_->sortOrder[0] = QvrSortEntry{2, 0};
  folder_->sortOrder[1] = QvrSortEntry{1, 1};
  const std::string start = "Ledger entry 2026-12-15 ";  // 24 bytes
  // The variants part from the start text at its 18th, 21st or 23rd byte, end at byte 6, 16 or 24,
  // or go on for one or two bytes more. The empty text is the smallest and so comes last.
  const std::vector<std::string> texts = {start,        start + "a",  start + "b",       start + "ab",
                                          start.substr(0, 20) + "zz", start.substr(0, 17) + "0", "Ledger",
                                          "Ledger entry 2026-12-16", start.substr(0, 16), ""};
  std::vector<std::pair<size_t, int64_t>> keys;  // (text, field 1)
  uint32_t seed = 9;
  exitScript().deliver.clear();
  constexpr uint32_t kHits = 5000;
  for (uint32_t n = 1; n <= kHits; ++n) {
    seed = seed * 1103515245u + 12345u;
    const size_t t = (seed >> 8) % texts.size();
    const int64_t b = (seed >> 16) % 5;
    // Keeps the index of the text, not the text. exitHit stores just the pointer, so texts must
    // outlive the search.
    keys.emplace_back(t, b);
    exitScript().deliver.push_back(exitHit(n, {{1, b}}, {{2, texts[t].c_str()}}));
  }
  ASSERT_EQ(search().severity, QVR_SEV_OK);
  std::vector<uint32_t> expected;
  // Descending for the text: x comes after y when it compares lower, so the variant ending in "ab"
  // precedes the one ending in "a". Equal texts fall back to field 1 ascending.
  auto after = [&](uint32_t x, uint32_t y) {  // x sorts after y
    const int c = std::strcmp(texts[keys[x - 1].first].c_str(), texts[keys[y - 1].first].c_str());
    return c != 0 ? c < 0 : keys[x - 1].second > keys[y - 1].second;
  };
  for (uint32_t n = 1; n <= kHits; ++n) {
    auto at = std::find_if(expected.begin(), expected.end(), [&](uint32_t e) { return after(e, n); });
    EXPECT_EQ(gPositions[n - 1], static_cast<int32_t>(at - expected.begin())) << n;
    expected.insert(at, n);
  }
  std::vector<uint32_t> got;
  for (QvrHit* x = QvrCs_GetFirstHit(h_, folder_); x != nullptr; x = QvrCs_GetNextHit(x)) {
    got.push_back(QvrCs_GetExitDocNumber(x->doc));
  }
  EXPECT_EQ(got, expected);
}

TEST_F(SortedArrival, ManyHitsWithoutBatchCallbackReadAsAStableSortOfTheirArrival) {
  // Lists long enough that the hits waiting for their links are dealt by
  // their leading key bits before they are merged, keys that part in their
  // highest bits, in their lowest or not within their first 24 bytes, many
  // equal hits, and readers part way that make the later hits merge into
  // those already linked.
  constexpr uint32_t kHits = 12000;
  // The values of one document for the three fields; a case sets those it does not sort by to
  // zero.
  struct Values {
    int64_t b;
    int64_t i;
    size_t text;
  };
  const std::string start = "Ledger entry 2026-12-15 ";  // 24 bytes
  const std::vector<std::string> texts = {start + "b", start + "a", start, start + "ab", "Ledger", ""};
  // make turns a random number into field values, less is the order expected from keys, and
  // readsAt lists the arrival counts at which the list is read during the search.
  struct Case {
    const char* name;
    std::vector<QvrSortEntry> keys;
    std::function<Values(uint32_t random)> make;
    std::function<bool(const Values&, const Values&)> less;
    std::vector<uint32_t> readsAt;
  };
  // The first case spans -1000000000000 to 999600000000, within the range prepare gives field 0,
  // and has no early read, so its 12000 hits are linked at the end. The third reads at 1500 and
  // 2900, so 1400 and later 9100 hits have to merge into a list already linked.
  const std::vector<Case> cases = {
      {"a 64-bit number over both signs",
       {{0, 1}},
       [](uint32_t r) { return Values{(static_cast<int64_t>(r % 5000) - 2500) * 400000000LL, 0, 0}; },
       [](const Values& x, const Values& y) { return x.b < y.b; },
       {}},
      {"a 64-bit number of four values, then a 32-bit one descending",
       {{0, 1}, {1, 0}},
       [](uint32_t r) { return Values{r % 4, static_cast<int64_t>(r >> 8) % 60 - 30, 0}; },
       [](const Values& x, const Values& y) { return x.b != y.b ? x.b < y.b : x.i > y.i; },
       {2000}},
      {"a 32-bit number descending, read part way",
       {{1, 0}},
       [](uint32_t r) { return Values{0, static_cast<int64_t>(r % 100000) - 50000, 0}; },
       [](const Values& x, const Values& y) { return x.i > y.i; },
       {1500, 2900}},
      {"texts alike in their first 24 bytes descending, then a 32-bit number",
       {{2, 0}, {1, 1}},
       [&](uint32_t r) { return Values{0, static_cast<int64_t>(r >> 8) % 7, r % texts.size()}; },
       [&](const Values& x, const Values& y) {
         const int c = std::strcmp(texts[x.text].c_str(), texts[y.text].c_str());
         // Larger text first, as the sort entry {2, 0} asks, then the smaller number.
         return c != 0 ? c > 0 : x.i < y.i;
       },
       {5000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    folder_->sortCount = static_cast<int32_t>(c.keys.size());
    // The folder is shared by the cases, so count and entries are set together; entries beyond the
    // count may be left from an earlier case.
    std::copy(c.keys.begin(), c.keys.end(), folder_->sortOrder);
    std::vector<Values> values;
    uint32_t seed = 31;
    exitScript().deliver.clear();
    for (uint32_t n = 1; n <= kHits; ++n) {
      seed = seed * 1103515245u + 12345u;
      values.push_back(c.make(seed >> 4));
      const Values& v = values.back();
      exitScript().deliver.push_back(exitHit(n, {{0, v.b}, {1, v.i}}, {{2, texts[v.text].c_str()}}));
    }
    auto sortedUpTo = [&](uint32_t count) {
      std::vector<uint32_t> order(count);
      for (uint32_t n = 1; n <= count; ++n) order[n - 1] = n;
      std::stable_sort(order.begin(), order.end(),
                       [&](uint32_t x, uint32_t y) { return c.less(values[x - 1], values[y - 1]); });
      return order;
    };
    // forward() is a reader of the list, so calling it here forces the links for the hits so far.
    // Only the listed counts do so, which leaves large batches waiting between them.
    exitScript().between = [&](uint32_t delivered) {
      if (std::find(c.readsAt.begin(), c.readsAt.end(), delivered) != c.readsAt.end()) {
        EXPECT_EQ(forward(), sortedUpTo(delivered)) << "after " << delivered << " arrivals";
      }
    };
    int32_t at[2];
    ASSERT_EQ(QvrCs_SearchFolder(h_, folder_, 0, 0, countClear, nullptr, nullptr, at).severity, QVR_SEV_OK);
    // The hook refers to values and sortedUpTo, which end with this round.
    exitScript().between = nullptr;
    const std::vector<uint32_t> expected = sortedUpTo(kHits);
    EXPECT_EQ(forward(), expected);
    EXPECT_EQ(backward(), expected);
  }
}

// ---- A remote group query -------------------------------------------------------

class RemoteSearch : public SearchFixture {
 protected:
  void SetUp() override {
    const auto comm = std::filesystem::path(peer::binDir()) / "qvrscknt.so";
    // Fails before the base SetUp has made a handle, so h_ stays null and TearDown can tell.
    if (!std::filesystem::exists(comm)) GTEST_FAIL() << "the communication library is not built";
    SearchFixture::SetUp();
    // A 32-bit field 0 and a text field 1. The last argument leaves the group without the exit
    // type, so its query goes to the peer.
    prepare("IS", 1, false);
    group_ = &def_->groups[0];
  }
  void TearDown() override {
    // Comes before the peer is destroyed: its script loops until a read or a send fails, which the
    // disconnect brings about.
    if (h_ != nullptr && h_->session.info.connection != nullptr) QvrComm_Disconnect(&h_->session, QVR_RC_OK);
    server_.reset();  // its script ends when the client has gone
    // The base TearDown writes through h_, so it must be left out when SetUp failed early.
    if (h_ != nullptr) SearchFixture::TearDown();
  }

  void serve(std::vector<std::pair<int32_t, std::string>> docs) {
    // The peer has to exist before connect, which needs its port.
    server_ = std::make_unique<peer::LoopbackPeer>(answer(std::move(docs)));
    connect(server_->port());
  }

  // Opens nothing itself. It fills in the session fields that a later request needs to reach the
  // peer on the loopback address.
  void connect(uint16_t port) {
    QvrSession* s = &h_->session;
    s->clientCcsid = peer::kClientCcsid;
    s->codePageServices = peer::codePages();
    s->clientKind = QVR_CLIENT_KIND_USER;
    s->clientType = QVR_CLIENT_TYPE_SUITE;
    s->info.protocol = QVR_PROTOCOL_TCPIP;
    s->info.port = port;
    s->info.optionFlags = peer::kCurrentLevel;
    s->info.optionFlags2 = QVR_OPT2_QUERY_112;
    std::snprintf(s->info.host, sizeof s->info.host, "%s", "127.0.0.1");
    // A directory with a closing slash, not the file name of the library.
    std::snprintf(s->info.transportPath, sizeof s->info.transportPath, "%s/", peer::binDir().c_str());
  }

  // Answers every query with the documents (value of c0, text of c1).
  peer::LoopbackPeer::Script answer(std::vector<std::pair<int32_t, std::string>> docs) {
    // docs is captured by value because the script runs after answer has returned.
    return [this, docs](peer::PeerConnection& c, int) {
      for (;;) {
        QvrRequest r{};
        if (!c.readRequest(r)) return;
        if (r.code == QVR_REQ_FOLDER_QUERY) {
          wheres_.emplace_back(r.args.query.where != nullptr ? r.args.query.where : "");
        }
        // Saved because the request is freed before the replies that must repeat its code.
        const uint32_t code = r.code;
        if (code == QVR_REQ_LIST_FOLDERS) {
          // Copied before freeRequest releases the text.
          selects_.emplace_back(r.args.texts.text2 != nullptr ? r.args.texts.text2 : "");
          peer::PeerConnection::freeRequest(r);
          for (const char* name : {"Related one", "Related two"}) {
            QvrFolderInfo f{};
            std::snprintf(f.name, sizeof f.name, "%s", name);
            QvrReply reply{};
            reply.code = code;
            reply.args.folder = &f;
            if (!c.sendReply(reply)) return;
          }
          // A reply without a folder ends the list.
          QvrReply end{};
          end.code = code;
          if (!c.sendReply(end)) return;
          continue;
        }
        peer::PeerConnection::freeRequest(r);
        for (const auto& [value, text] : docs) {
          QvrValue values[2]{};
          values[0].i = value;
          values[1].s = const_cast<char*>(text.c_str());
          QvrDocLocator locator{};
          // Value 7 gives object name "1FAA7" and offset 70, so a test can check from the value
          // alone that a hit kept its own locator.
          std::snprintf(locator.objName, sizeof locator.objName, "1FAA%d", value);
          locator.off = static_cast<uint32_t>(value) * 10u;
          locator.annot = 'N';
          locator.compType = 'N';
          QvrDocRecord doc{};
          // Comes back to the tests through QvrCs_GetHitStorageKind.
          doc.source = 2;
          doc.values = values;
          doc.locator = &locator;
          QvrReply reply{};
          reply.code = code;
          reply.queryGroup = group_;
          reply.args.hits.doc = &doc;
          if (!c.sendReply(reply)) return;
        }
        // A reply without a document ends the query; with no documents to serve it is the sole
        // answer.
        QvrReply end{};
        end.code = code;
        end.queryGroup = group_;
        if (!c.sendReply(end)) return;
      }
    };
  }

  std::unique_ptr<peer::LoopbackPeer> server_;
  QvrAppGroupInfo* group_ = nullptr;
  // Filled before the reply is sent, so it can be read once the search has returned.
  std::vector<std::string> wheres_;
  std::vector<std::string> selects_;
};

TEST_F(RemoteSearch, QueryHitsComeIntoTheList) {
  serve({{1, "alpha"}, {2, "beta"}, {3, "gamma"}});
  QvrFolder* folder = open();
  set(folder, 1, QVR_OP_EQ, "O'Brien");
  int32_t at[2];
  QvrResult r = QvrCs_SearchFolder(h_, folder, 0, 0, nullptr, nullptr, nullptr, at);
  ASSERT_EQ(r.severity, QVR_SEV_OK) << r.reason;
  ASSERT_EQ(wheres_.size(), 1u);
  // The quote inside the value is doubled, so it does not end the literal.
  EXPECT_EQ(wheres_[0], where("c1 = 'O''Brien'"));
  ASSERT_EQ(QvrCs_GetHitCount(h_, folder), 3);
  QvrHit* hit = QvrCs_GetFirstHit(h_, folder);
  EXPECT_EQ(hit->doc->values[0].i, 1);
  EXPECT_STREQ(hit->doc->values[1].s, "alpha");
  EXPECT_EQ(hit->group, group_);
  EXPECT_EQ(QvrCs_GetHitStorageKind(hit), 2);
  EXPECT_STREQ(QvrCs_GetHitFieldText(h_, folder, QvrCs_GetLastHit(h_, folder), 1), "gamma");
  // A new index value that does not convert leaves the hit as it was.
  QvrHit* changed = hit;
  // The hit is passed by address, so the call could hand back another one; after the failed
  // conversion the pointer, the value and the locator must be as before.
  QvrResult u = QvrCs_UpdateHitValues(h_, folder, &changed, 0, "12x");
  EXPECT_EQ(u.severity, QVR_SEV_NO_CONVERT);
  EXPECT_EQ(u.reason, QVR_REASON_ENCODING);
  EXPECT_EQ(changed, hit);
  EXPECT_EQ(hit->doc->values[0].i, 1);
  ASSERT_NE(hit->doc->locator, nullptr);
  EXPECT_STREQ(hit->doc->locator->objName, "1FAA1");
  // Appending the same search adds nothing.
  r = QvrCs_SearchFolder(h_, folder, 0, 1, nullptr, nullptr, nullptr, at);
  ASSERT_EQ(r.severity, QVR_SEV_OK);
  EXPECT_EQ(QvrCs_GetHitCount(h_, folder), 3);
}

// A group field that is neither an index nor a filter field is searched as
// any other: the server is sent its condition.
TEST_F(RemoteSearch, AFieldOfNeitherUsageTravelsWithItsCondition) {
  // Overrides the 0x1 that prepare gives each group field.
  group_->fields[0].mask = 0;
  serve({{5, "alpha"}});
  QvrFolder* folder = open();
  set(folder, 0, QVR_OP_EQ, "5");
  int32_t at[2];
  QvrResult r = QvrCs_SearchFolder(h_, folder, 0, 0, nullptr, nullptr, nullptr, at);
  ASSERT_EQ(r.severity, QVR_SEV_OK) << r.reason;
  ASSERT_EQ(wheres_.size(), 1u);
  EXPECT_EQ(wheres_[0], where("c0 = 5"));
}

// The WHERE text reaches the server as the folder search wrote it: letters
// beyond ASCII and a list longer than a record of the wire.
TEST_F(RemoteSearch, TheServerReadsTheWhereTextAsWritten) {
  serve({});
  QvrFolder* folder = open();
  std::string many;
  // 2500 five-digit numbers: the value is 15000 bytes long, and the list in the WHERE text, with "
  // , " between the numbers, comes to 19997.
  for (int i = 0; i < 2500; ++i) many += std::to_string(10000 + i) + " ";
  const struct {
    int field;
    uint32_t op;
    std::string value;
  } cases[] = {
      {1, QVR_OP_EQ, "M\xc3\xbcller \xe2\x82\xac"},
      {1, QVR_OP_LIKE, "%\xce\xb1\xce\xb2_"},
      {0, QVR_OP_IN, many},
  };
  int32_t at[2];
  for (const auto& c : cases) {
    // set touches a single field, so without this the condition of the round before would be sent
    // as well.
    clearAll(folder);
    set(folder, c.field, c.op, c.value.c_str());
    const size_t before = wheres_.size();
    QvrResult r = QvrCs_SearchFolder(h_, folder, 0, 0, nullptr, nullptr, nullptr, at);
    ASSERT_EQ(r.severity, QVR_SEV_OK) << r.reason;
    ASSERT_EQ(wheres_.size(), before + 1);
    // The value of the LIKE case already begins with "%", so the expected text adds just the
    // closing one.
    std::string expected;
    if (c.op == QVR_OP_IN) {
      std::string list;
      for (int i = 0; i < 2500; ++i) list += (i > 0 ? " , " : "") + std::to_string(10000 + i);
      expected = where("c0 IN  ( " + list + " ) ");
    } else {
      // The field's wildcard letter puts a "%" at either end.
      expected = where(std::string("c1") + (c.op == QVR_OP_EQ ? " = '" + c.value : " LIKE '" + c.value + "%") + "'");
    }
    EXPECT_EQ(wheres_.back(), expected);
  }
}

// The list keeps its hits' records in blocks of its own; parking a list,
// freeing one hit and bringing the parked list back each free a record
// once, and leave the others whole.
TEST_F(RemoteSearch, ParkedAndFreedHitsKeepTheirRecordsApart) {
  serve({{1, "alpha"}, {2, "beta"}, {3, "gamma"}});
  QvrFolder* folder = open();
  set(folder, 1, QVR_OP_EQ, "x");
  int32_t at[2];
  auto values = [&] {
    std::vector<std::string> out;
    for (QvrHit* x = QvrCs_GetFirstHit(h_, folder); x != nullptr; x = QvrCs_GetNextHit(x)) {
      EXPECT_TRUE(wire::inRecordArena(x->doc));
      EXPECT_EQ(x, x->self);
      // The offset is ten times the document's own value, 20 for "beta", so a locator mixed up
      // with another record shows here.
      EXPECT_EQ(x->doc->locator->off, static_cast<uint32_t>(x->doc->values[0].i) * 10u);
      out.push_back(x->doc->values[1].s);
    }
    return out;
  };
  ASSERT_EQ(QvrCs_SearchFolder(h_, folder, 0, 0, nullptr, nullptr, nullptr, at).severity, QVR_SEV_OK);
  EXPECT_EQ(values(), (std::vector<std::string>{"alpha", "beta", "gamma"}));
  QvrHit* parked = QvrCs_GetFirstHit(h_, folder);
  ASSERT_NE(QvrCs_SaveHitList(h_, folder), nullptr);
  ASSERT_EQ(QvrCs_SearchFolder(h_, folder, 0, 0, nullptr, nullptr, nullptr, at).severity, QVR_SEV_OK);
  // Frees "beta" of the second list; the parked list holds a "beta" of its own that must survive.
  QvrCs_FreeHit(h_, folder->node, QvrCs_GetNextHit(QvrCs_GetFirstHit(h_, folder)));
  EXPECT_EQ(values(), (std::vector<std::string>{"alpha", "gamma"}));
  QvrCs_RestoreHitList(h_, folder);
  // Restoring brings back the parked hits themselves, at the same address, not copies of them.
  EXPECT_EQ(QvrCs_GetFirstHit(h_, folder), parked);
  EXPECT_EQ(values(), (std::vector<std::string>{"alpha", "beta", "gamma"}));
  EXPECT_STREQ(parked->doc->locator->objName, "1FAA1");
}

TEST_F(RemoteSearch, LatestRuleKeepsTheNewestOfEqualDocuments) {
  // Field 0 carries the latest code; the documents agree on field 1.
  serve({{3, "same"}, {7, "same"}, {5, "same"}, {4, "other"}});
  QvrFolder* folder = open();
  set(folder, 0, QVR_OP_EQ, "l");
  int32_t at[2];
  set(folder, 1, QVR_OP_LIKE, "%");
  QvrResult r = QvrCs_SearchFolder(h_, folder, 0, 0, nullptr, nullptr, nullptr, at);
  ASSERT_EQ(r.severity, QVR_SEV_OK) << r.reason;
  // The latest code adds no condition of its own, and a value that is just "%" is not given
  // further wildcards.
  EXPECT_EQ(wheres_.back(), where("c1 LIKE '%'"));
  // Among the documents with "same", 7 wins over the earlier 3 and the later 5, so arrival order
  // does not decide. "other" has no rival, and 4 stays as the second hit.
  ASSERT_EQ(QvrCs_GetHitCount(h_, folder), 2);
  EXPECT_EQ(QvrCs_GetFirstHit(h_, folder)->doc->values[0].i, 7);
  EXPECT_EQ(QvrCs_GetLastHit(h_, folder)->doc->values[0].i, 4);
}

uint8_t stopAtTwo(QvrFolder*, QvrHit*, int32_t, int32_t delivered, int32_t) { return delivered >= 2 ? 0 : 1; }

TEST_F(RemoteSearch, BatchCallbackCancelsTheQuery) {
  serve({{1, "a"}, {2, "b"}, {3, "c"}, {4, "d"}});
  QvrFolder* folder = open();
  set(folder, 1, QVR_OP_EQ, "x");
  int32_t at[2];
  QvrResult r = QvrCs_SearchFolder(h_, folder, 0, 0, nullptr, stopAtTwo, nullptr, at);
  EXPECT_EQ(r.severity, QVR_SEV_CANCELLED);
  // The hit that brought the stop is kept, while documents 3 and 4 do not enter the list.
  EXPECT_EQ(QvrCs_GetHitCount(h_, folder), 2);
  // A cancelled query must not leave the handle marked as busy.
  EXPECT_EQ(h_->requestRunning, 0);
}

TEST_F(RemoteSearch, RelatedFoldersOverTheFoldersGroups) {
  // A quote in the group name shows whether names are escaped in the select text.
  std::strcpy(def_->groups[0].name, "O'Hara");
  serve({});
  QvrFolder* folder = open();
  QvrResult r = QvrCs_LoadRelatedFolders(h_, folder);
  ASSERT_EQ(r.severity, QVR_SEV_OK) << r.reason;
  ASSERT_EQ(selects_.size(), 1u);
  EXPECT_EQ(selects_[0], " IN  ( 'O''Hara' ) ");
  EXPECT_TRUE(QvrCs_IsRelatedFolder(folder, "Related two"));
  // The name is compared with regard to case.
  EXPECT_FALSE(QvrCs_IsRelatedFolder(folder, "related two"));
  EXPECT_EQ(node_->relatedFolders.size(), 2u);
}

}  // namespace
}  // namespace ostrell::test
