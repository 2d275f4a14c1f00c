// Hit lists: sorting (the order of the insertion it replaces, stops half
// way), parking, freeing, display texts and summary lines, copies, document
// types and CD-ROM mastering.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tav/cs/api/doc_state.h"
#include "tav/cs/api/qvrcs_hits.h"
#include "tav/cs/rt/qvrtime.h"
#include "tests/tav/cs/api/search_fixture.h"

namespace ostrell::test {
namespace {

// Kept for counting only. The hits are freed after the hook returns, so these pointers must not be
// followed.
std::vector<QvrHit*> gFreed;
void onHitFreed(QvrHit* hit) { gFreed.push_back(hit); }
// The count of sorted hits at which stopSort ends the sort or cancels. -1 matches no count, so it
// switches either one off.
int gStopAt = -1;
int gCancelAt = -1;
QvrHandle* gHandle = nullptr;
std::vector<int32_t> gProgress;
// Returning 0 stops the sort. At gCancelAt it still returns 1, so there the cancel alone has to
// end it.
int stopSort(QvrFolder*, int32_t, int32_t sorted) {
  gProgress.push_back(sorted);
  if (sorted == gCancelAt) QvrCs_CancelOperation(gHandle);
  return sorted == gStopAt ? 0 : 1;
}

// Fields: 0 I, 1 S, 2 N holding a day number, 3 D; a second group that
// lacks field 0 when asked for.
class HitLists : public SearchFixture {
 protected:
  void SetUp() override {
    SearchFixture::SetUp();
    gFreed.clear();
    gProgress.clear();
    gStopAt = gCancelAt = -1;
    // The sort callback is given the folder but not the handle, so the handle to cancel is left
    // here for it.
    gHandle = h_;
    QvrCs_SetHitFreedHook(onHitFreed);
  }
  void TearDown() override {
    // Unset before the base tears down, so that hits freed there are no longer recorded.
    QvrCs_SetHitFreedHook(nullptr);
    SearchFixture::TearDown();
  }

  // Builds and opens the folder that most tests use. The definition is completed before open(),
  // because opening derives the criteria from it. A test that changes a field's kind of criterion
  // later has to close and reopen.
  void make(int groups = 1) {
    prepare("ISND", groups);
    QvrFolderField& d = def_->fields[2];
    // With this qualifier the whole number in field 2 is shown as a date in dsplDateFmt. The range
    // 1 to 30000 takes in the day numbers 19000 + i that fill() delivers.
    d.qual = 'D';
    std::strcpy(d.dsplDateFmt, "%Y-%m-%d");
    d.range.i.min = 1;
    d.range.i.max = 30000;
    folder_ = open();
    ASSERT_NE(folder_, nullptr);
    set(folder_, 0, QVR_OP_GT, "-1");
  }

  // Searches; the exit delivers the documents (number, I value, S value)
  // to each group of the folder.
  void fill(const std::vector<std::tuple<uint32_t, int64_t, const char*>>& docs) {
    exitScript().deliver.clear();
    // A document {5, 3, "a"} gets 3 in field 0, "a" in field 1 and day 19003 in field 2. Field 3
    // gets no value, so a test that needs one sets it in the hit.
    for (auto& [n, i, s] : docs) exitScript().deliver.push_back(exitHit(n, {{0, i}, {2, 19000 + i}}, {{1, s}}));
    int32_t at[2];
    ASSERT_EQ(QvrCs_SearchFolder(h_, folder_, 0, 0, nullptr, nullptr, nullptr, at).severity, QVR_SEV_OK);
  }

  // Document numbers in list order. With two groups a number comes twice, so tests over both
  // groups build their own ids.
  std::vector<uint32_t> order() {
    std::vector<uint32_t> out;
    for (QvrHit* x = QvrCs_GetFirstHit(h_, folder_); x != nullptr; x = QvrCs_GetNextHit(x)) {
      out.push_back(QvrCs_GetExitDocNumber(x->doc));
    }
    std::vector<uint32_t> back;
    for (QvrHit* x = QvrCs_GetLastHit(h_, folder_); x != nullptr; x = QvrCs_GetPrevHit(x)) {
      // Inserting at the front turns the backward walk round, so the two vectors are equal only if
      // next and prev describe the same chain.
      back.insert(back.begin(), QvrCs_GetExitDocNumber(x->doc));
    }
    EXPECT_EQ(out, back) << "both links agree";
    return out;
  }

  // The insertion the sort stands for, over (group index, I value or
  // missing, S value) with the keys I ascending then S descending.
  struct Item {
    uint32_t number;
    bool hasI;
    int64_t i;
    std::string s;
  };
  static int compare(const Item& a, const Item& b) {
    if (a.hasI && b.hasI && a.i != b.i) return a.i < b.i ? -1 : 1;
    const int c = a.s.compare(b.s);
    return c < 0 ? 1 : (c > 0 ? -1 : 0);
  }
  // The reference order. Since compare() can run in a circle, a library sort may not be used with
  // it and the insertion is carried out step by step. taken must not exceed the number of items.
  static std::vector<uint32_t> insertion(const std::vector<Item>& items, size_t taken) {
    std::vector<Item> sorted;
    for (size_t k = 0; k < taken; ++k) {
      // The scan starts at the front and stops at the first item that sorts after the new one.
      // Equal items thus keep the order they came in, and where compare() runs in a circle the
      // direction of the scan settles the place.
      auto at = sorted.begin();
      while (at != sorted.end() && compare(items[k], *at) >= 0) ++at;
      sorted.insert(at, items[k]);
    }
    std::vector<uint32_t> out;
    for (const Item& x : sorted) out.push_back(x.number);
    // Hits that were not taken follow in their old order, as after a stopped sort.
    for (size_t k = taken; k < items.size(); ++k) out.push_back(items[k].number);
    return out;
  }

  QvrFolder* folder_ = nullptr;
};

TEST_F(HitLists, SortGivesTheOrderOfTheInsertion) {
  make(2);
  // Group 1 lacks field 0 in the second round: its key then counts as equal.
  for (int round = 0; round < 2; ++round) {
    if (round == 1) def_->maps[1].entries[0].index1 = QVR_FIELD_NONE;
    // Fixed seeds give the same documents in each run, so a failure can be repeated.
    std::mt19937 random(7 + round);
    std::vector<std::tuple<uint32_t, int64_t, const char*>> docs;
    static const char* const kTexts[] = {"a", "b", "c", "d"};
    for (uint32_t n = 1; n <= 300; ++n) {
      // 20 numbers and 4 texts make only 80 different key pairs for 300 documents, so ties are
      // certain and their order is tested too.
      docs.emplace_back(n, static_cast<int64_t>(random() % 20), kTexts[random() % 4]);
    }
    fill(docs);
    ASSERT_EQ(QvrCs_GetHitCount(h_, folder_), 600) << "both groups";
    std::vector<Item> items;
    for (QvrHit* x = QvrCs_GetFirstHit(h_, folder_); x != nullptr; x = x->next) {
      const bool hasI = round == 0 || x->groupIndex == 0;
      // Both groups deliver the same numbers, so the group is worked into the id: document 5 is 5
      // in group 0 and 1005 in group 1. Numbers end at 300, so the ids cannot meet.
      items.push_back(Item{QvrCs_GetExitDocNumber(x->doc) + 1000u * static_cast<uint32_t>(x->groupIndex), hasI,
                           x->doc->values[0].i, x->doc->values[1].s});
    }
    // Each key is a field and an ascending flag: field 0 up, then field 1 down. It must agree with
    // compare(), which has the same two keys built in.
    const QvrSortEntry keys[2] = {{0, 1}, {1, 0}};
    gProgress.clear();
    QvrCs_SortHits(h_, folder_, 2, keys, stopSort, nullptr);
    std::vector<uint32_t> got;
    for (QvrHit* x = QvrCs_GetFirstHit(h_, folder_); x != nullptr; x = x->next) {
      got.push_back(QvrCs_GetExitDocNumber(x->doc) + 1000u * static_cast<uint32_t>(x->groupIndex));
    }
    EXPECT_EQ(got, insertion(items, items.size())) << "round " << round;
    // The callback comes once for each hit, 300 documents in two groups.
    EXPECT_EQ(gProgress.size(), 600u);
    gProgress.clear();
    // Stopped after some runs were merged: the hits taken sorted first.
    std::vector<Item> now;
    // The next sort starts from the order the last one left, so the items are lined up again in
    // that order.
    for (QvrHit* x = QvrCs_GetFirstHit(h_, folder_); x != nullptr; x = x->next) {
      const auto at = std::find_if(items.begin(), items.end(), [&](const Item& it) {
        return it.number == QvrCs_GetExitDocNumber(x->doc) + 1000u * static_cast<uint32_t>(x->groupIndex);
      });
      now.push_back(*at);
    }
    const QvrSortEntry other[1] = {{1, 1}};
    gStopAt = 137;
    QvrCs_SortHits(h_, folder_, 1, other, stopSort, nullptr);
    // Reset at once, or the full sort of the next round would stop at 137 too.
    gStopAt = -1;
    got.clear();
    for (QvrHit* x = QvrCs_GetFirstHit(h_, folder_); x != nullptr; x = x->next) {
      got.push_back(QvrCs_GetExitDocNumber(x->doc) + 1000u * static_cast<uint32_t>(x->groupIndex));
    }
    std::vector<uint32_t> expected;
    std::vector<Item> taken(now.begin(), now.begin() + 137);
    // Here a library sort will do: the only key is S, which both groups have, so the comparison
    // cannot run in a circle. A stable sort then equals the insertion, and the other 463 hits
    // follow untouched.
    std::stable_sort(taken.begin(), taken.end(), [](const Item& a, const Item& b) { return a.s < b.s; });
    for (const Item& x : taken) expected.push_back(x.number);
    for (size_t k = 137; k < now.size(); ++k) expected.push_back(now[k].number);
    EXPECT_EQ(got, expected) << "round " << round;
  }
}

// Every type at its edges (extremes, signs, both zeros, texts that are the
// start of one another, longer than a key's first bytes or with bytes of
// 0x80 and more, none at all), sorted up and down by several key lists: the
// order is that of a stable sort by the values themselves.
TEST_F(HitLists, SortOrdersEveryTypeByItsValuesAtTheirEdges) {
  // Field numbers follow the letters: 0 B, 1 D, 2 N, 3 I, 4 S. The key lists and byField() below
  // count on this order.
  prepare("BDNIS");
  folder_ = open();
  ASSERT_NE(folder_, nullptr);
  set(folder_, 3, QVR_OP_GT, "-1");
  static const int64_t kWide[] = {INT64_MIN, -1099511627776LL, -1, 0, 1, 255, 256, 1099511627776LL, INT64_MAX};
  static const double kDecimals[] = {-1e300, -2.5, -1e-300, -0.0, 0.0, 1e-300, 2.5, 3.0, 1e300};
  static const int64_t kShort[] = {-32768, -256, -1, 0, 1, 255, 256, 32767};
  static const int64_t kWhole[] = {INT32_MIN, -65536, -1, 0, 1, 255, 65536, INT32_MAX};
  // Two of the texts differ only in their 21st byte, and the one of 17 letters is the start of
  // both. A sort that compared only the first bytes would take them for equal. The null entry
  // stands for no value.
  static const char* const kTexts[] = {"",  "a", "ab", "abcdefghijklmnopqrstu", "abcdefghijklmnopqrstv",
                                       "abcdefghijklmnopq", "\xc3\xa9t\xc3\xa9", "Z", nullptr};
  struct Values {
    uint32_t number;
    int64_t b, n, i;
    double d;
    const char* s;
  };
  std::vector<Values> made;
  std::mt19937 random(17);
  exitScript().deliver.clear();
  for (uint32_t n = 1; n <= 400; ++n) {
    Values v{n, kWide[random() % 9], kShort[random() % 8], kWhole[random() % 8], kDecimals[random() % 9],
             kTexts[random() % 9]};
    made.push_back(v);
    std::vector<std::pair<int, const char*>> texts;
    // A missing text is left out of the delivery altogether, which is not the same as delivering
    // the empty text that is also in the list.
    if (v.s != nullptr) texts.emplace_back(4, v.s);
    QvrExitHit* e = exitHit(n, {{0, v.b}, {1, 0}, {2, v.n}, {3, v.i}}, texts);
    // The list above holds whole numbers only, so field 1 went in as 0 and gets its decimal value
    // here.
    e->fields[1].value.decimal = v.d;
    exitScript().deliver.push_back(e);
  }
  int32_t at[2];
  ASSERT_EQ(QvrCs_SearchFolder(h_, folder_, 0, 0, nullptr, nullptr, nullptr, at).severity, QVR_SEV_OK);
  // The criterion asks for field 3 above -1, yet all 400 count, negative ones included: what the
  // exit delivers is not filtered again.
  ASSERT_EQ(QvrCs_GetHitCount(h_, folder_), 400);

  // Uses nothing but <, so -0.0 and 0.0 come out equal and must keep their order in the list.
  auto sign = [](auto x, auto y) { return x < y ? -1 : (y < x ? 1 : 0); };
  auto byField = [&](const Values& x, const Values& y, int field) {
    switch (field) {
      case 0: return sign(x.b, y.b);
      case 1: return sign(x.d, y.d);
      case 2: return sign(x.n, y.n);
      case 3: return sign(x.i, y.i);
      // No text ranks as an empty one. strcmp compares bytes as unsigned, so the text starting
      // with 0xc3 comes after "Z" and the lower-case ones.
      default: return sign(std::strcmp(x.s != nullptr ? x.s : "", y.s != nullptr ? y.s : ""), 0);
    }
  };
  const std::vector<std::vector<QvrSortEntry>> lists = {
      {{4, 1}, {1, 0}},         {{4, 0}, {0, 1}},         {{1, 1}, {2, 0}, {3, 1}},
      {{0, 0}, {4, 1}},         {{2, 1}, {3, 0}, {4, 0}}, {{3, 1}, {1, 0}, {0, 1}, {2, 1}, {4, 1}},
  };
  for (const auto& keys : lists) {
    // Each key list sorts what the one before it left, so the expectation starts from the present
    // list and not from the order of delivery. Numbers start at 1, hence the - 1 into made.
    std::vector<Values> listed;
    for (QvrHit* x = QvrCs_GetFirstHit(h_, folder_); x != nullptr; x = x->next) {
      listed.push_back(made[QvrCs_GetExitDocNumber(x->doc) - 1]);
    }
    std::stable_sort(listed.begin(), listed.end(), [&](const Values& x, const Values& y) {
      for (const QvrSortEntry& k : keys) {
        // The first key that differs decides. If none does, the answer is false both ways and the
        // stable sort keeps the hits as they were.
        if (const int d = byField(x, y, k.field); d != 0) return k.ascending != 0 ? d < 0 : d > 0;
      }
      return false;
    });
    QvrCs_SortHits(h_, folder_, static_cast<int32_t>(keys.size()), keys.data(), nullptr, nullptr);
    std::vector<uint32_t> expected, got;
    for (const Values& v : listed) expected.push_back(v.number);
    for (QvrHit* x = QvrCs_GetFirstHit(h_, folder_); x != nullptr; x = x->next) {
      got.push_back(QvrCs_GetExitDocNumber(x->doc));
    }
    EXPECT_EQ(got, expected) << "keys starting with field " << keys.front().field;
  }
}

TEST_F(HitLists, StoppedSortLeavesTheUntouchedHitsInTheirOrder) {
  make();
  fill({{1, 5, "a"}, {2, 3, "a"}, {3, 9, "a"}, {4, 1, "a"}, {5, 0, "a"}, {6, 2, "a"}});
  const QvrSortEntry key{0, 1};
  gStopAt = 3;
  QvrCs_SortHits(h_, folder_, 1, &key, stopSort, nullptr);
  EXPECT_EQ(order(), (std::vector<uint32_t>{2, 1, 3, 4, 5, 6}));
  // A cancel from the program stops before the next hit.
  gStopAt = -1;
  gCancelAt = 1;
  const QvrSortEntry down{0, 0};
  QvrCs_SortHits(h_, folder_, 1, &down, stopSort, nullptr);
  // Hit 3 has the largest value, 9, and would lead a finished descending sort, as it does below.
  // It is still third because the cancel came first.
  EXPECT_EQ(order(), (std::vector<uint32_t>{1, 2, 3, 4, 5, 6}));
  // A cancelled sort must also take back its mark on the handle that a walk is running.
  EXPECT_EQ(h_->walkRunning, 0);
  // Unstopped: all of them.
  gCancelAt = -1;
  QvrCs_SortHits(h_, folder_, 1, &down, nullptr, nullptr);
  EXPECT_EQ(order(), (std::vector<uint32_t>{3, 1, 2, 6, 4, 5}));
}

TEST_F(HitLists, ParkFreeAndClose) {
  make();
  fill({{1, 1, "a"}, {2, 2, "b"}});
  // Parking moves the hits out of the folder: the parked list counts 2 and the folder 0, and
  // nothing is freed.
  QvrHitList* parked = QvrCs_SaveHitList(h_, folder_);
  ASSERT_NE(parked, nullptr);
  EXPECT_EQ(parked->savedCount, 2);
  EXPECT_EQ(QvrCs_GetHitCount(h_, folder_), 0);
  fill({{3, 3, "c"}});
  EXPECT_TRUE(gFreed.empty()) << "a parked list is not freed by a search";
  QvrCs_RestoreHitList(h_, folder_);
  EXPECT_EQ(gFreed.size(), 1u) << "the hit shown in between";
  EXPECT_EQ(order(), (std::vector<uint32_t>{1, 2}));
  // Parking twice frees the list parked first instead of losing it.
  QvrCs_SaveHitList(h_, folder_);
  fill({{4, 4, "d"}, {5, 5, "e"}});
  QvrCs_SaveHitList(h_, folder_);
  // One hit was freed by the restore above. The second parking adds hits 1 and 2, which were still
  // parked, and 4 and 5 take their place.
  EXPECT_EQ(gFreed.size(), 3u);
  QvrCs_RestoreHitList(h_, folder_);
  EXPECT_EQ(order(), (std::vector<uint32_t>{4, 5}));
  gFreed.clear();
  fill({{1, 1, "a"}, {2, 2, "b"}});
  // A search frees the hits shown before it, here 4 and 5.
  EXPECT_EQ(gFreed.size(), 2u);
  gFreed.clear();

  // An open document on a freed hit loses it.
  QvrOpenDoc doc{};
  doc.hit = QvrCs_GetFirstHit(h_, folder_);
  cs::DocState& docs = cs::handleState(h_)->docs;
  // The document is linked in by hand, as the only one of the handle, so that freeing its hit has
  // an open document to find.
  docs.first = docs.last = &doc;
  docs.count = 1;
  QvrCs_FreeHit(h_, folder_->node, doc.hit);
  EXPECT_EQ(doc.hit, nullptr);
  // doc is on the stack, so it must leave the handle's list before the test ends.
  docs.first = docs.last = nullptr;
  docs.count = 0;
  EXPECT_EQ(order(), (std::vector<uint32_t>{2}));
  // Closing the folder frees the rest, each through the hook.
  gFreed.clear();
  QvrCs_CloseFolder(h_, folder_, 0);
  EXPECT_EQ(gFreed.size(), 1u);
  // The count may still be asked after the close and is then 0.
  EXPECT_EQ(QvrCs_GetHitCount(h_, folder_), 0);
}

TEST_F(HitLists, FieldTextsAndSummaryLines) {
  make();
  // Takes field 1 off the summary line, so that the first FormatHitLine below finds no summary
  // field.
  def_->fields[1].usrMask = 0;
  // Stored values and their display texts pair up by position. "Ax" fits the pattern "A%" and
  // shows as "Alpha", "b" shows as "Bee", and "zz" fits neither and is shown as stored.
  valueLists(def_->groups[0].fields[1], {"A%", "b"}, {"Alpha", "Bee"});
  // Reopen so that field 1 becomes a choice field.
  QvrCs_CloseFolder(h_, folder_, 0);
  folder_ = open();
  folder_->criteria[1].kind = QVR_CRIT_CHOICE;
  fill({{1, 42, "Ax"}, {2, -3, "b"}, {3, 7, "zz"}});
  QvrHit* a = QvrCs_GetFirstHit(h_, folder_);
  QvrHit* b = a->next;
  QvrHit* c = b->next;
  a->doc->values[3].d = 12.5;
  EXPECT_STREQ(QvrCs_GetHitFieldText(h_, folder_, a, 0), "42");
  EXPECT_STREQ(QvrCs_GetHitFieldText(h_, folder_, a, 1), "Alpha") << "a % pattern of the value pairs";
  EXPECT_STREQ(QvrCs_GetHitFieldText(h_, folder_, b, 1), "Bee");
  EXPECT_STREQ(QvrCs_GetHitFieldText(h_, folder_, c, 1), "zz");
  char day[QVRTIME_TEXT_SIZE];
  // 19042 is 19000 + 42, the day number fill() gives the first document.
  ASSERT_NE(QvrTime_FormatValue(day, 19042, "%Y-%m-%d", 'D'), nullptr);
  EXPECT_STREQ(QvrCs_GetHitFieldText(h_, folder_, a, 2), day);
  EXPECT_STREQ(QvrCs_GetHitFieldText(h_, folder_, a, 3), "12,50") << "the program's decimal character";

  char line[64];
  // Filled with x, so that bytes left alone can be told from written ones and a missing end of
  // text would show.
  std::memset(line, 'x', sizeof line);
  QvrCs_FormatHitLine(h_, folder_, a, line, 0);
  EXPECT_EQ(line[0], 'x') << "size 0 writes nothing";
  QvrCs_FormatHitLine(h_, folder_, a, line, 40);
  EXPECT_STREQ(line, "42") << "no summary field: the first display field";
  // Bit 0x08 puts a field on the summary line. Fields 1 and 3 then appear in field order with one
  // blank between them.
  def_->fields[1].usrMask = 0x08;
  def_->fields[3].usrMask = 0x08;
  QvrCs_FormatHitLine(h_, folder_, a, line, 40);
  EXPECT_STREQ(line, "Alpha 12,50");
  // The size counts characters without the closing zero: 3 gives "Alp" and a zero in the fourth
  // byte. The buffer must therefore hold one byte more than the size passed.
  QvrCs_FormatHitLine(h_, folder_, a, line, 3);
  EXPECT_STREQ(line, "Alp");
  // Six characters of "Alpha 12,50" end in the blank, which is then cut.
  QvrCs_FormatHitLine(h_, folder_, a, line, 6);
  EXPECT_STREQ(line, "Alpha") << "trailing blanks are cut";
}

TEST_F(HitLists, FieldTextLengthGoesWithTheText) {
  make(2);
  def_->maps[1].entries[0].index1 = QVR_FIELD_NONE;  // the second group lacks field 0
  // 70002 bytes, more than a 16-bit length could hold, with a two-byte character at the end so
  // that bytes and characters differ in number.
  const std::string longValue = std::string(70000, 'w') + "\xc3\xa9";
  fill({{1, 5, ""}, {2, 6, longValue.c_str()}, {3, 7, "k\xc3\xa9y"}});
  QvrHit* inFirstGroup = nullptr;
  QvrHit* inSecondGroup = nullptr;
  for (QvrHit* x = QvrCs_GetFirstHit(h_, folder_); x != nullptr; x = x->next) {
    // Keeps the first hit of each group, which for the first group is document 1 with the value 5.
    QvrHit*& slot = x->group == &def_->groups[0] ? inFirstGroup : inSecondGroup;
    if (slot == nullptr) slot = x;
  }
  ASSERT_NE(inFirstGroup, nullptr);
  ASSERT_NE(inSecondGroup, nullptr);
  // Finds a hit by its text in field 1, looking only at the group of the hit it starts from, since
  // both groups hold the same documents.
  auto withValue = [&](QvrHit* from, const std::string& s) {
    for (QvrHit* x = from; x != nullptr; x = x->next)
      if (x->group == from->group && std::string(QvrCs_GetHitFieldText(h_, folder_, x, 1)) == s) return x;
    return static_cast<QvrHit*>(nullptr);
  };
  struct Case {
    const char* what;
    QvrHandle* handle;
    QvrHit* hit;
    int32_t field;
    std::string text;
  };
  // The order matters: the empty value follows the long one, so a text or length left over from
  // the call before would show. The last five cases have nothing to show and must give an empty
  // text, not null.
  const Case cases[] = {
      {"a long value after nothing", h_, withValue(inFirstGroup, longValue), 1, longValue},
      {"an empty value after a long one", h_, withValue(inFirstGroup, ""), 1, ""},
      {"bytes, not characters", h_, withValue(inFirstGroup, "k\xc3\xa9y"), 1, "k\xc3\xa9y"},
      {"a number", h_, withValue(inFirstGroup, longValue), 0, "6"},
      {"a field the hit's group lacks", h_, inSecondGroup, 0, ""},
      {"a field past the folder's", h_, inFirstGroup, 4, ""},
      {"a negative field", h_, inFirstGroup, -1, ""},
      {"no hit", h_, nullptr, 1, ""},
      {"no handle", nullptr, inFirstGroup, 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A value no case expects, so a call that leaves the length unset is noticed.
    size_t length = 12345;
    const char* text = QvrCs_GetHitFieldTextLength(c.handle, folder_, c.hit, c.field, &length);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(length, c.text.size());
    EXPECT_EQ(std::string(text, length), c.text);
    EXPECT_EQ(text[length], '\0') << "still ends as a C text";
    EXPECT_EQ(std::string(QvrCs_GetHitFieldText(c.handle, folder_, c.hit, c.field)), c.text) << "both calls agree";
  }
  EXPECT_STREQ(QvrCs_GetHitFieldTextLength(h_, folder_, inFirstGroup, 0, nullptr), "5") << "the length is optional";

  // Each thread has its own text: another thread's call and the handle's
  // scratch text leave it as it was.
  size_t length = 0;
  const char* mine = QvrCs_GetHitFieldTextLength(h_, folder_, inFirstGroup, 0, &length);
  // Joined at once, so the other thread's long text has certainly been written before mine is read
  // again.
  std::thread([&] { QvrCs_GetHitFieldTextLength(h_, folder_, withValue(inFirstGroup, longValue), 1, nullptr); }).join();
  QvrCs_GetHitFieldText(h_, folder_, inFirstGroup, 1);
  EXPECT_EQ(std::string(mine, length), "5");
}

TEST_F(HitLists, HitFactsAndCopies) {
  make();
  // The first two hits share number 1 but have different values, so being the same document must
  // go by the number alone.
  fill({{1, 1, "a"}, {1, 2, "b"}, {2, 3, "c"}});
  QvrHit* a = QvrCs_GetFirstHit(h_, folder_);
  QvrHit* b = a->next;
  QvrHit* c = b->next;
  EXPECT_TRUE(QvrCs_IsSameDocument(a, b)) << "the same exit document number";
  EXPECT_FALSE(QvrCs_IsSameDocument(a, c));
  EXPECT_EQ(QvrCs_GetHitStorageKind(a), 0);
  QvrHit* changed = a;
  QvrResult u = QvrCs_UpdateHitValues(h_, folder_, &changed, 0, "5");
  EXPECT_EQ(u.severity, QVR_SEV_REFUSED) << "an exit hit keeps its values";
  EXPECT_EQ(u.reason, QVR_REASON_REFUSED);
  // The hit is passed by address, so a refusal must also leave the caller's pointer as it was.
  EXPECT_EQ(changed, a);
  EXPECT_EQ(QvrCs_GetHitDocType(a), QVR_DOC_PDF);
  EXPECT_EQ(QvrCs_GetHitFileExtension(a), nullptr);
  int32_t agid = 0, aid = 0;
  QvrCs_GetHitAppIds(a, &agid, &aid);
  EXPECT_EQ(agid, 100);
  EXPECT_EQ(aid, 500);

  QvrAppInfo& app = def_->groups[0].apps[0];
  // With this document type the extension comes from EXTENSION= in the options. As a PDF the same
  // hit gave none.
  app.docType = 'U';
  app.options = text("[@_FIXED_@]\nEXTENSION=xlsx\n[_LOCAL_PRINT_OVERLAY_]\nIMAGE_OVERLAY_NAME_1=logo\n"
                     "IMAGE_OVERLAY_FILE_1=/o/logo.tif\nIMAGE_OVERLAY_NAME_2=half\n");
  char* ext = QvrCs_GetHitFileExtension(a);
  ASSERT_NE(ext, nullptr);
  EXPECT_STREQ(ext, "xlsx");
  // The extension belongs to the caller, who frees it.
  std::free(ext);
  // The callback is a plain function, so the lambda cannot capture. A static list can be used
  // without that, but has to be emptied first.
  static std::vector<std::string> overlays;
  overlays.clear();
  QvrCs_EnumPrintOverlays(1, a, [](char* name, char* file) {
    overlays.push_back(std::string(name) + "=" + file);
    // Name and file are handed over to the callback, which must free both.
    std::free(name);
    std::free(file);
  });
  // The second overlay has a name but no file, so it is not reported.
  EXPECT_EQ(overlays, (std::vector<std::string>{"logo=/o/logo.tif"}));

  QvrHitCopy copy;
  QvrCs_CopyHit(a, &copy);
  // The copy's pointers lead to its own members and not to the original hit. Assigning the
  // structure to another one would therefore leave them pointing into the old.
  EXPECT_EQ(copy.hit.self, &copy.hit);
  EXPECT_EQ(copy.hit.app, &copy.app);
  EXPECT_EQ(copy.group.apps, &copy.app);
  EXPECT_EQ(copy.group.fieldCount, 0);
  EXPECT_EQ(copy.doc.values, nullptr);
  EXPECT_EQ(copy.doc.locator, &copy.locator);
  ASSERT_NE(copy.app.options, nullptr);
  // The options are duplicated, so they are equal in content but not in address. FreeHitCopy gives
  // them back.
  EXPECT_NE(copy.app.options, app.options);
  EXPECT_STREQ(copy.app.options, app.options);
  QvrCs_FreeHitCopy(&copy);
}

// What the mastering routine was last called with, what the program heard of its progress, and the
// code the routine is to return.
struct MasterCall {
  int32_t count = 0;
  QvrHit* first = nullptr;
  std::string settings;
  std::vector<std::string> progress;
  uint32_t answer = 0;
};
MasterCall gMaster;

// Takes the place of the client's mastering routine: it notes its arguments, reports progress
// twice and returns the code the test has chosen.
uint32_t fakeMastering(QvrSession*, const char* settings, const QvrFolderInfo*, const char*, int32_t count,
                       QvrHit* first, void*, QvrMasterProgressFn progress, QvrMasterLineFn) {
  gMaster.count = count;
  gMaster.first = first;
  gMaster.settings = settings;
  progress(2, 1, 5);
  progress(9, 3, 6);
  return gMaster.answer;
}

void programProgress(QvrHandle*, int item, int state, int32_t value) {
  // One text for each report: the item and state as characters, then the value, so 'S', 'N' and 5
  // become "SN5".
  gMaster.progress.push_back(std::string(1, static_cast<char>(item)) + static_cast<char>(state) + std::to_string(value));
}

TEST_F(HitLists, CdRomMastering) {
  make();
  fill({{1, 1, "a"}, {2, 2, "b"}});
  QvrResult r = QvrCs_MasterCdRomFromHits(h_, folder_, "/s/", "No such", "T", nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(r.severity, QVR_SEV_ERROR);
  // No routine is set yet, but the unknown name is reported first. Only a folder that exists gets
  // as far as the missing routine, as the next call shows.
  EXPECT_EQ(r.reason, QVR_REASON_MASTER_FOLDER_NOT_FOUND);
  r = QvrCs_MasterCdRomFromHits(h_, folder_, "/s/", "Built", "T", nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(r.severity, QVR_SEV_ERROR) << "without the client's routine: not enabled";
  EXPECT_EQ(r.reason, QVR_REASON_MASTER_NOT_ENABLED);

  QvrCs_SetMasteringRoutine(fakeMastering);
  // Routine codes and the result each must turn into. The reasons follow no fixed step (13 gives
  // 64 but 15 gives 63), 5 and 6 share one, 1 gives severity 2 without a reason, and the unlisted
  // 99 counts as success.
  const struct {
    uint32_t code, severity, reason;
  } table[] = {{0, 0, 0}, {1, 2, 0}, {2, 9, 53}, {5, 9, 56}, {6, 9, 56}, {8, 9, 1}, {10, 9, 60},
               {12, 9, 62}, {13, 9, 64}, {15, 9, 63}, {16, 9, 66}, {24, 9, 74}, {99, 0, 0}};
  for (const auto& row : table) {
    // A fresh record for each row, so the checks after the loop see the last call only.
    gMaster = MasterCall{};
    gMaster.answer = row.code;
    r = QvrCs_MasterCdRomFromHits(h_, folder_, "/s/", "Built", "T", nullptr, nullptr, programProgress, nullptr);
    EXPECT_EQ(r.severity, row.severity) << row.code;
    EXPECT_EQ(r.reason, row.reason) << row.code;
  }
  EXPECT_EQ(gMaster.count, 2);
  EXPECT_EQ(gMaster.first, QvrCs_GetFirstHit(h_, folder_));
  EXPECT_EQ(gMaster.settings, "/s/");
  // The routine's numbers reach the program as letters: item 2 as S, state 1 as N, state 3 as U.
  // Item 9 has no letter and comes through as the byte 9.
  EXPECT_EQ(gMaster.progress, (std::vector<std::string>{"SN5", std::string(1, '\x09') + "U6"}));
  // The mark of a running request must be gone after every call, or it would still stand on the
  // handle.
  EXPECT_EQ(h_->requestRunning, 0);
  QvrCs_SetMasteringRoutine(nullptr);
}

}  // namespace
}  // namespace ostrell::test
