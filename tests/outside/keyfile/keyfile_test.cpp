// The keyed-file library through its ordinal table: data files of fixed
// records, the key form, index walks over duplicate keys, sharing between
// sets, and the failures a caller must tell apart.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "tests/outside/keyfile/keyfile_fixture.h"

namespace ostrell::test {
namespace {

void be32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}
uint32_t rd32(const uint8_t* p) { return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3]; }

// An integer key of 4 value bytes with the given tail.
std::vector<uint8_t> intKey(const QvrKfApi& kf, int32_t v, uint8_t tail) {
  std::vector<uint8_t> k(8, tail);
  be32(k.data(), static_cast<uint32_t>(v));
  kf.keyForm(0, QVRKF_KEY_INTEGER, 4, k.data(), 0, 0);
  return k;
}

int32_t valueOf(const uint8_t* key) { return static_cast<int32_t>(rd32(key) ^ 0x80000000u); }

// Appends `count` records to file 0 of the set, each holding its number
// (its place in `positions`) in its first four bytes and, with `markEnd`,
// the number's complement in its last four.
void appendNumbered(const QvrKfApi& kf, QvrKfSet* set, std::vector<uint8_t>& rec, std::vector<uint32_t>& positions,
                    int count, bool markEnd) {
  for (int i = 0; i < count; ++i) {
    const uint32_t p = kf.newRecord(set, 0);
    ASSERT_NE(p, 0u);
    be32(rec.data(), static_cast<uint32_t>(positions.size()));
    if (markEnd) be32(rec.data() + rec.size() - 4, ~static_cast<uint32_t>(positions.size()));
    ASSERT_EQ(kf.writeRecord(set, 0, p, rec.data()), QVRKF_OK);
    positions.push_back(p);
  }
}

using DataFileTest = KeyfileTest;

TEST_F(DataFileTest, RecordsFollowTheHeaderAtMultiplesOfTheirLength) {
  for (uint16_t length : {uint16_t{50}, uint16_t{7}}) {
    SCOPED_TRACE(length);
    const std::string file = path(length == 50 ? "a.dat" : "b.dat");
    ASSERT_EQ(kf_.createData(set_, 3, file.c_str(), length, 4096, QVRKF_MODE_BUILD), QVRKF_OK);
    // The first record lies at the first positive multiple past the 20-byte header.
    const uint32_t first = length == 50 ? 50 : 21;
    std::vector<uint32_t> positions;
    for (int i = 0; i < 3; ++i) positions.push_back(kf_.newRecord(set_, 3));
    EXPECT_EQ(positions, (std::vector<uint32_t>{first, first + length, first + 2u * length}));
    std::vector<uint8_t> rec(length, 0xAB), back(length, 1);
    ASSERT_EQ(kf_.writeRecord(set_, 3, positions[1], rec.data()), QVRKF_OK);
    ASSERT_EQ(kf_.readRecord(set_, 3, positions[0], back.data()), QVRKF_OK);
    EXPECT_EQ(back, std::vector<uint8_t>(length, 0));  // allocated, never written
    // Positions that are no allocated record.
    for (uint32_t bad : {0u, first + 1, first + 3u * length}) {
      EXPECT_EQ(kf_.readRecord(set_, 3, bad, back.data()), QVRKF_ERR_POSITION) << bad;
    }
    ASSERT_EQ(kf_.close(set_, 3, 0), QVRKF_OK);

    ASSERT_EQ(kf_.open(set_, 3, file.c_str(), QVRKF_MODE_SEARCH), QVRKF_OK);
    ASSERT_EQ(kf_.readRecord(set_, 3, positions[1], back.data()), QVRKF_OK);
    EXPECT_EQ(back, rec);
    EXPECT_EQ(kf_.writeRecord(set_, 3, positions[1], rec.data()), QVRKF_ERR_READ_ONLY);
    EXPECT_EQ(kf_.newRecord(set_, 3), 0u);
    EXPECT_EQ(status_.error, QVRKF_ERR_READ_ONLY);
    ASSERT_EQ(kf_.close(set_, 3, 0), QVRKF_OK);
  }
}

TEST_F(DataFileTest, BufferedAppendsReadBackBeforeAndAfterClose) {
  const std::string file = path("big.dat");
  constexpr uint16_t kLength = 64;
  constexpr int kRecords = 40000;  // well past one write-behind buffer
  ASSERT_EQ(kf_.createData(set_, 0, file.c_str(), kLength, 4096, QVRKF_MODE_BUILD), QVRKF_OK);
  std::vector<uint8_t> rec(kLength), back(kLength);
  std::vector<uint32_t> positions;
  for (int i = 0; i < kRecords; ++i) {
    uint32_t p = kf_.newRecord(set_, 0);
    ASSERT_NE(p, 0u);
    be32(rec.data(), static_cast<uint32_t>(i));
    ASSERT_EQ(kf_.writeRecord(set_, 0, p, rec.data()), QVRKF_OK);
    positions.push_back(p);
  }
  // One record already written out, one still in the buffer; then a rewrite of an old one.
  for (int i : {5, kRecords - 1}) {
    ASSERT_EQ(kf_.readRecord(set_, 0, positions[static_cast<size_t>(i)], back.data()), QVRKF_OK);
    EXPECT_EQ(rd32(back.data()), static_cast<uint32_t>(i));
  }
  be32(rec.data(), 777777);
  ASSERT_EQ(kf_.writeRecord(set_, 0, positions[5], rec.data()), QVRKF_OK);
  ASSERT_EQ(kf_.close(set_, 0, 0), QVRKF_OK);
  EXPECT_EQ(std::filesystem::file_size(file), 64u + uint64_t{kRecords} * kLength);

  ASSERT_EQ(kf_.open(set_, 0, file.c_str(), QVRKF_MODE_SEARCH), QVRKF_OK);
  for (int i = 0; i < kRecords; ++i) {
    ASSERT_EQ(kf_.readRecord(set_, 0, positions[static_cast<size_t>(i)], back.data()), QVRKF_OK);
    ASSERT_EQ(rd32(back.data()), i == 5 ? 777777u : static_cast<uint32_t>(i));
  }
}

// Telling the library of reads to come changes what no read answers, and
// refuses only what a read refuses: positions that are no record, a file
// not mapped yet, one open for building, one grown since its map.
TEST_F(DataFileTest, HintsOfReadsToComeChangeNoRead) {
  ASSERT_NE(kf_.hintRecords, nullptr);
  const std::string file = path("hinted.dat");
  constexpr uint16_t kLength = 100;  // records that straddle cache lines
  std::vector<uint8_t> rec(kLength), back(kLength);
  std::vector<uint32_t> positions;
  auto append = [&](int count) { appendNumbered(kf_, set_, rec, positions, count, true); };
  ASSERT_EQ(kf_.createData(set_, 0, file.c_str(), kLength, 4096, QVRKF_MODE_BUILD), QVRKF_OK);
  append(300);
  // While building, a hint is taken and does nothing.
  ASSERT_EQ(kf_.hintRecords(set_, 0, positions.data(), 4), QVRKF_OK);
  ASSERT_EQ(kf_.close(set_, 0, 0), QVRKF_OK);

  QvrKfStatus st{};
  QvrKfSet* searcher = kf_.newSet(&st);
  ASSERT_EQ(kf_.open(searcher, 0, file.c_str(), QVRKF_MODE_SEARCH), QVRKF_OK);
  const uint32_t end = positions.back() + kLength;
  // Before any read; with positions that are no record among them.
  const std::vector<uint32_t> told = {positions[299], 0, positions[0] + 1, end, end + kLength, 0xFFFFFFFFu,
                                      positions[150], positions[0]};
  ASSERT_EQ(kf_.hintRecords(searcher, 0, told.data(), static_cast<int32_t>(told.size())), QVRKF_OK);
  auto readBack = [&](size_t i) {
    ASSERT_EQ(kf_.readRecord(searcher, 0, positions[i], back.data()), QVRKF_OK) << i;
    EXPECT_EQ(rd32(back.data()), static_cast<uint32_t>(i));
    EXPECT_EQ(rd32(back.data() + kLength - 4), ~static_cast<uint32_t>(i));
  };
  for (size_t i : {size_t{299}, size_t{150}, size_t{0}}) readBack(i);
  EXPECT_EQ(kf_.readRecord(searcher, 0, end, back.data()), QVRKF_ERR_POSITION);

  // The file grows past the searcher's map: the new records are passed
  // over until a read maps them.
  ASSERT_EQ(kf_.open(set_, 0, file.c_str(), QVRKF_MODE_BUILD), QVRKF_OK);
  append(100);
  ASSERT_EQ(kf_.close(set_, 0, 0), QVRKF_OK);
  ASSERT_EQ(kf_.hintRecords(searcher, 0, &positions[399], 1), QVRKF_OK);
  for (size_t i : {size_t{399}, size_t{300}}) readBack(i);
  ASSERT_EQ(kf_.hintRecords(searcher, 0, positions.data(), static_cast<int32_t>(positions.size())), QVRKF_OK);
  for (size_t i = 0; i < positions.size(); i += 37) readBack(i);

  // What a read refuses.
  EXPECT_EQ(kf_.hintRecords(searcher, 0, nullptr, 0), QVRKF_OK);
  EXPECT_EQ(kf_.hintRecords(searcher, 0, nullptr, 2), QVRKF_ERR_ARGUMENT);
  EXPECT_EQ(kf_.hintRecords(searcher, 0, positions.data(), -1), QVRKF_ERR_ARGUMENT);
  EXPECT_EQ(kf_.hintRecords(searcher, 5, positions.data(), 1), QVRKF_ERR_NOT_OPEN);
  EXPECT_EQ(kf_.hintRecords(nullptr, 0, positions.data(), 1), QVRKF_ERR_ARGUMENT);
  kf_.freeSet(searcher);
}

TEST_F(DataFileTest, ASearcherReadsRecordsAppendedAndRewrittenAfterItsOpen) {
  const std::string file = path("shared.dat");
  constexpr uint16_t kLength = 48;
  std::vector<uint8_t> rec(kLength), back(kLength);
  ASSERT_EQ(kf_.createData(set_, 0, file.c_str(), kLength, 4096, QVRKF_MODE_BUILD), QVRKF_OK);
  std::vector<uint32_t> positions;
  auto append = [&](int count) { appendNumbered(kf_, set_, rec, positions, count, false); };
  append(100);
  ASSERT_EQ(kf_.close(set_, 0, 0), QVRKF_OK);

  QvrKfStatus st{};
  QvrKfSet* searcher = kf_.newSet(&st);
  ASSERT_EQ(kf_.open(searcher, 0, file.c_str(), QVRKF_MODE_SEARCH), QVRKF_OK);
  ASSERT_EQ(kf_.readRecord(searcher, 0, positions[99], back.data()), QVRKF_OK);
  EXPECT_EQ(rd32(back.data()), 99u);

  // A builder appends well past a page and rewrites a record the searcher has read.
  ASSERT_EQ(kf_.open(set_, 0, file.c_str(), QVRKF_MODE_BUILD), QVRKF_OK);
  append(5000);
  be32(rec.data(), 424242);
  ASSERT_EQ(kf_.writeRecord(set_, 0, positions[7], rec.data()), QVRKF_OK);
  ASSERT_EQ(kf_.close(set_, 0, 0), QVRKF_OK);
  for (size_t i : {size_t{7}, size_t{99}, size_t{100}, positions.size() - 1}) {
    ASSERT_EQ(kf_.readRecord(searcher, 0, positions[i], back.data()), QVRKF_OK) << i;
    EXPECT_EQ(rd32(back.data()), i == 7 ? 424242u : static_cast<uint32_t>(i));
  }
  EXPECT_EQ(kf_.readRecord(searcher, 0, positions.back() + kLength, back.data()), QVRKF_ERR_POSITION);
  kf_.freeSet(searcher);
}

TEST_F(KeyfileTest, OpenAndCreateFailuresHaveTheirOwnCodes) {
  const std::string data = path("d.dat"), index = path("i.ind");
  ASSERT_EQ(kf_.createData(set_, 1, data.c_str(), 40, 4096, QVRKF_MODE_BUILD), QVRKF_OK);
  ASSERT_EQ(kf_.createIndex(set_, 2, index.c_str(), 8, QVRKF_KEY_INTEGER, 1, 0, 4096, QVRKF_MODE_BUILD), QVRKF_OK);
  tmp_.write("garbage.ind", std::string(5000, 'x'));
  tmp_.write("empty.ind", "");
  tmp_.write("short.dat", "QVRKFDAT\0\0");

  QvrKfStatus otherStatus{};
  QvrKfSet* other = kf_.newSet(&otherStatus);
  ASSERT_NE(other, nullptr);
  const uint32_t forty = 40;
  struct Case {
    const char* what;
    int16_t code;
    int16_t expected;
  } cases[] = {
      {"missing file", kf_.open(other, 0, path("none.dat").c_str(), QVRKF_MODE_SEARCH), QVRKF_ERR_NOT_FOUND},
      {"existing data file", kf_.createData(other, 0, data.c_str(), 40, 4096, 1), QVRKF_ERR_EXISTS},
      {"existing index file", kf_.createIndex(other, 0, index.c_str(), 8, 8, 1, 0, 4096, 1), QVRKF_ERR_EXISTS},
      {"missing folder", kf_.createData(other, 0, path("no/such/x.dat").c_str(), 40, 4096, 1), QVRKF_ERR_NO_FOLDER},
      {"not our file", kf_.open(other, 0, path("garbage.ind").c_str(), QVRKF_MODE_SEARCH), QVRKF_ERR_BAD_FILE},
      {"empty file", kf_.open(other, 0, path("empty.ind").c_str(), QVRKF_MODE_SEARCH), QVRKF_ERR_BAD_FILE},
      {"cut header", kf_.open(other, 0, path("short.dat").c_str(), QVRKF_MODE_SEARCH), QVRKF_ERR_BAD_FILE},
      {"second data builder", kf_.open(other, 0, data.c_str(), QVRKF_MODE_BUILD), QVRKF_ERR_LOCKED},
      {"second index builder", kf_.open(other, 0, index.c_str(), QVRKF_MODE_BUILD), QVRKF_ERR_LOCKED},
      {"number taken", kf_.open(set_, 1, index.c_str(), QVRKF_MODE_SEARCH), QVRKF_ERR_FILE_NUMBER},
      {"number past the set", kf_.open(other, 1024, data.c_str(), QVRKF_MODE_SEARCH), QVRKF_ERR_FILE_NUMBER},
      {"bad mode", kf_.open(other, 0, data.c_str(), 3), QVRKF_ERR_ARGUMENT},
      {"key call on a data file", static_cast<int16_t>(kf_.addKey(set_, 1, "abcd", 40, 0)), QVRKF_ERR_WRONG_KIND},
      {"record call on an index", kf_.readRecord(set_, 2, 40, nullptr), QVRKF_ERR_WRONG_KIND},
      {"hint on an index", kf_.hintRecords(set_, 2, &forty, 1), QVRKF_ERR_WRONG_KIND},
      {"close of nothing", kf_.close(other, 7, 0), QVRKF_ERR_NOT_OPEN},
  };
  for (const Case& c : cases) EXPECT_EQ(c.code, c.expected) << c.what;
  // Searching needs no lock: both files open beside their builder.
  EXPECT_EQ(kf_.open(other, 0, data.c_str(), QVRKF_MODE_SEARCH), QVRKF_OK);
  EXPECT_EQ(kf_.open(other, 1, index.c_str(), QVRKF_MODE_SEARCH), QVRKF_OK);
  EXPECT_EQ(kf_.freeSet(other), QVRKF_OK);
}

TEST_F(KeyfileTest, KeyFormSortsLikeTheValues) {
  std::mt19937_64 rng(7);
  auto check = [&](auto values, int16_t type, int16_t length, auto encode) {
    std::sort(values.begin(), values.end());
    std::vector<std::vector<uint8_t>> keys;
    for (auto v : values) {
      std::vector<uint8_t> k(static_cast<size_t>(length));
      encode(v, k.data());
      ASSERT_EQ(kf_.keyForm(0, type, length, k.data(), 0, 0), QVRKF_OK);
      keys.push_back(k);
    }
    for (size_t i = 1; i < keys.size(); ++i) {
      ASSERT_LE(keys[i - 1], keys[i]) << i;
      ASSERT_EQ(keys[i - 1] == keys[i], values[i - 1] == values[i]) << i;
    }
  };
  auto beN = [](uint64_t v, uint8_t* p, int n) {
    for (int i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(v >> (8 * (n - 1 - i)));
  };
  std::vector<int16_t> shorts{-32768, -1, 0, 1, 32767};
  std::vector<int32_t> ints{std::numeric_limits<int32_t>::min(), -5, -5, 0, 5, std::numeric_limits<int32_t>::max()};
  std::vector<int64_t> longs{std::numeric_limits<int64_t>::min(), -1, 0, 1, std::numeric_limits<int64_t>::max()};
  std::vector<double> doubles{-HUGE_VAL, -1e300, -2.5, -0.0, 0.0, 1e-300, 2.5, 3.0, HUGE_VAL};
  for (int i = 0; i < 200; ++i) {
    shorts.push_back(static_cast<int16_t>(rng()));
    ints.push_back(static_cast<int32_t>(rng()));
    longs.push_back(static_cast<int64_t>(rng()));
    doubles.push_back(std::ldexp(static_cast<double>(static_cast<int32_t>(rng())), static_cast<int>(rng() % 200) - 100));
  }
  check(shorts, QVRKF_KEY_INTEGER, 2, [&](int16_t v, uint8_t* p) { beN(static_cast<uint16_t>(v), p, 2); });
  check(ints, QVRKF_KEY_INTEGER, 4, [&](int32_t v, uint8_t* p) { beN(static_cast<uint32_t>(v), p, 4); });
  check(longs, QVRKF_KEY_INTEGER, 8, [&](int64_t v, uint8_t* p) { beN(static_cast<uint64_t>(v), p, 8); });
  check(doubles, QVRKF_KEY_FLOAT, 8, [&](double v, uint8_t* p) {
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    beN(bits, p, 8);
  });
  uint8_t buf[8] = {};
  EXPECT_EQ(kf_.keyForm(0, QVRKF_KEY_FLOAT, 4, buf, 0, 0), QVRKF_ERR_ARGUMENT);
  EXPECT_EQ(kf_.keyForm(0, QVRKF_KEY_INTEGER, 9, buf, 0, 0), QVRKF_ERR_ARGUMENT);
  EXPECT_EQ(kf_.keyForm(0, 5, 4, buf, 0, 0), QVRKF_ERR_ARGUMENT);
}

class IndexWalkTest : public KeyfileTest {
 protected:
  // Member 0: integers; member 1: 3-byte texts. Values 3, 5, 5, 5, 7 at positions 40, 10, 20, 30, 50.
  void build() {
    file_ = path("walk.ind");
    ASSERT_EQ(kf_.createIndex(set_, 0, file_.c_str(), 8, QVRKF_KEY_INTEGER, 1, 1, 4096, QVRKF_MODE_BUILD), QVRKF_OK);
    ASSERT_EQ(kf_.defineMember(set_, 0, 7, QVRKF_KEY_TEXT, 1, 1), QVRKF_OK);
    const std::pair<int32_t, uint32_t> rows[] = {{5, 20}, {7, 50}, {5, 10}, {3, 40}, {5, 30}};
    for (auto [v, pos] : rows) {
      ASSERT_EQ(kf_.addKey(set_, 0, intKey(kf_, v, 0).data(), pos, 0), QVRKF_OK);
      std::string text = v == 5 ? "bbb" : v == 3 ? "aaa" : "ccc";
      ASSERT_EQ(kf_.addKey(set_, 1, text.data(), pos, 0), QVRKF_OK);
    }
  }
  // Every position from a start call onwards with next (or previous).
  std::vector<uint32_t> run(uint32_t first, bool forward, int16_t member = 0) {
    std::vector<uint32_t> got;
    uint8_t key[8];
    for (uint32_t p = first; p != 0; p = forward ? kf_.nextKey(set_, member, key) : kf_.previousKey(set_, member, key)) {
      got.push_back(p);
    }
    EXPECT_EQ(status_.error, QVRKF_OK);
    return got;
  }
  void checkWalks() {
    uint8_t key[8];
    using V = std::vector<uint32_t>;
    EXPECT_EQ(run(kf_.firstKey(set_, 0, key), true), (V{40, 10, 20, 30, 50}));
    EXPECT_EQ(run(kf_.lastKey(set_, 0, key), false), (V{50, 30, 20, 10, 40}));
    // The position bytes of a search key place it before (0) or after (0xFF) the equal keys.
    EXPECT_EQ(kf_.keyAtOrAbove(set_, 0, intKey(kf_, 5, 0).data(), key), 10u);
    EXPECT_EQ(valueOf(key), 5);
    EXPECT_EQ(rd32(key + 4), 10u);
    EXPECT_EQ(kf_.keyAtOrAbove(set_, 0, intKey(kf_, 5, 0xFF).data(), key), 50u);
    EXPECT_EQ(kf_.keyAbove(set_, 0, intKey(kf_, 5, 0xFF).data(), key), 50u);
    EXPECT_EQ(kf_.keyAtOrBelow(set_, 0, intKey(kf_, 5, 0xFF).data(), key), 30u);
    EXPECT_EQ(kf_.keyBelow(set_, 0, intKey(kf_, 5, 0).data(), key), 40u);
    EXPECT_EQ(kf_.keyAtOrAbove(set_, 0, intKey(kf_, 4, 0).data(), key), 10u);
    EXPECT_EQ(kf_.keyAtOrBelow(set_, 0, intKey(kf_, 100, 0).data(), key), 50u);
    // An exact stored key: at-or-above finds it, above passes it.
    std::vector<uint8_t> exact = intKey(kf_, 5, 0);
    be32(exact.data() + 4, 20);
    EXPECT_EQ(kf_.keyAtOrAbove(set_, 0, exact.data(), key), 20u);
    EXPECT_EQ(kf_.keyAbove(set_, 0, exact.data(), key), 30u);
    EXPECT_EQ(kf_.keyAtOrBelow(set_, 0, exact.data(), key), 20u);
    EXPECT_EQ(kf_.keyBelow(set_, 0, exact.data(), key), 10u);
    // Misses answer 0 with no error; next after a miss has nothing to go on.
    for (uint32_t miss : {kf_.keyAbove(set_, 0, intKey(kf_, 7, 0xFF).data(), key),
                          kf_.keyBelow(set_, 0, intKey(kf_, 3, 0).data(), key)}) {
      EXPECT_EQ(miss, 0u);
      EXPECT_EQ(status_.error, QVRKF_OK);
    }
    EXPECT_EQ(kf_.nextKey(set_, 0, key), 0u);
    EXPECT_EQ(status_.error, QVRKF_ERR_NO_CURRENT);
    // The text member walks on its own.
    uint8_t bbb[7] = {'b', 'b', 'b', 0, 0, 0, 0};
    EXPECT_EQ(run(kf_.keyAtOrAbove(set_, 1, bbb, key), true, 1), (V{10, 20, 30, 50}));
  }
  std::string file_;
};

TEST_F(IndexWalkTest, WalksFindDuplicatesInPositionOrderWhileBuildingAndAfterReopening) {
  build();
  checkWalks();
  ASSERT_EQ(kf_.close(set_, 0, 0), QVRKF_OK);
  ASSERT_EQ(kf_.open(set_, 0, file_.c_str(), QVRKF_MODE_SEARCH), QVRKF_OK);
  checkWalks();
  EXPECT_EQ(kf_.addKey(set_, 0, intKey(kf_, 1, 0).data(), 60, 0), QVRKF_ERR_READ_ONLY);
  EXPECT_EQ(kf_.close(set_, 1, 0), QVRKF_ERR_FILE_NUMBER);  // a member closes with its file
}

TEST_F(IndexWalkTest, ASearcherSeesWhatABuilderCommittedAtItsNextWalk) {
  build();
  ASSERT_EQ(kf_.close(set_, 0, 0), QVRKF_OK);
  QvrKfStatus st{};
  QvrKfSet* searcher = kf_.newSet(&st);
  ASSERT_EQ(kf_.open(searcher, 0, file_.c_str(), QVRKF_MODE_SEARCH), QVRKF_OK);
  uint8_t key[8];
  EXPECT_EQ(kf_.lastKey(searcher, 0, key), 50u);

  ASSERT_EQ(kf_.open(set_, 0, file_.c_str(), QVRKF_MODE_BUILD), QVRKF_OK);
  ASSERT_EQ(kf_.addKey(set_, 0, intKey(kf_, 9, 0).data(), 60, 0), QVRKF_OK);
  EXPECT_EQ(kf_.lastKey(searcher, 0, key), 50u);  // not committed yet
  ASSERT_EQ(kf_.close(set_, 0, 0), QVRKF_OK);
  EXPECT_EQ(kf_.lastKey(searcher, 0, key), 60u);
  EXPECT_EQ(valueOf(key), 9);
  kf_.freeSet(searcher);
}

TEST_F(IndexWalkTest, AWalkUnderWayGoesOnWhenAnotherMemberSeesANewerSnapshot) {
  build();
  ASSERT_EQ(kf_.close(set_, 0, 0), QVRKF_OK);
  QvrKfStatus st{};
  QvrKfSet* searcher = kf_.newSet(&st);
  ASSERT_EQ(kf_.open(searcher, 0, file_.c_str(), QVRKF_MODE_SEARCH), QVRKF_OK);
  uint8_t key[8];
  ASSERT_EQ(kf_.firstKey(searcher, 0, key), 40u);
  ASSERT_EQ(kf_.nextKey(searcher, 0, key), 10u);
  // A builder commits a key that sorts behind the walk's place.
  ASSERT_EQ(kf_.open(set_, 0, file_.c_str(), QVRKF_MODE_BUILD), QVRKF_OK);
  ASSERT_EQ(kf_.addKey(set_, 0, intKey(kf_, 6, 0).data(), 60, 0), QVRKF_OK);
  ASSERT_EQ(kf_.addKey(set_, 1, "ddd", 60, 0), QVRKF_OK);
  ASSERT_EQ(kf_.close(set_, 0, 0), QVRKF_OK);
  // A new walk on the other member sees it; the walk under way goes on from its key.
  uint8_t text[7];
  EXPECT_EQ(kf_.lastKey(searcher, 1, text), 60u);
  std::vector<uint32_t> rest;
  for (uint32_t p = kf_.nextKey(searcher, 0, key); p != 0; p = kf_.nextKey(searcher, 0, key)) rest.push_back(p);
  EXPECT_EQ(rest, (std::vector<uint32_t>{20, 30, 60, 50}));
  kf_.freeSet(searcher);
}

TEST_F(IndexWalkTest, ARemovedKeyIsGoneAndWalksThatStoodOnItGoOn) {
  build();
  uint8_t key[8];
  using V = std::vector<uint32_t>;
  // The builder's own walk stands on 5 at 10 when that key goes.
  ASSERT_EQ(kf_.firstKey(set_, 0, key), 40u);
  ASSERT_EQ(kf_.nextKey(set_, 0, key), 10u);
  ASSERT_EQ(kf_.removeKey(set_, 0, intKey(kf_, 5, 0).data(), 10, 0), QVRKF_OK);
  EXPECT_EQ(kf_.nextKey(set_, 0, key), 20u);
  ASSERT_EQ(kf_.removeKey(set_, 0, intKey(kf_, 5, 0).data(), 20, 0), QVRKF_OK);
  EXPECT_EQ(kf_.previousKey(set_, 0, key), 40u);
  // A key that is not there: the same key again, or the value at another position.
  for (uint32_t pos : {10u, 99u}) {
    EXPECT_EQ(kf_.removeKey(set_, 0, intKey(kf_, 5, 0).data(), pos, 0), QVRKF_ERR_NO_KEY) << pos;
    EXPECT_EQ(status_.error, QVRKF_ERR_NO_KEY);
  }
  EXPECT_EQ(kf_.removeKey(set_, 1, "bbb", 10, 0), QVRKF_OK);  // members are apart
  EXPECT_EQ(kf_.removeKey(set_, 0, intKey(kf_, 3, 0).data(), 0, 0), QVRKF_ERR_ARGUMENT);
  EXPECT_EQ(kf_.removeKey(set_, 0, nullptr, 40, 0), QVRKF_ERR_ARGUMENT);
  EXPECT_EQ(kf_.removeKey(set_, 5, intKey(kf_, 3, 0).data(), 40, 0), QVRKF_ERR_NOT_OPEN);
  // Put back: a removed key is added again like any other.
  ASSERT_EQ(kf_.addKey(set_, 0, intKey(kf_, 5, 0).data(), 20, 0), QVRKF_OK);
  ASSERT_EQ(kf_.close(set_, 0, 0), QVRKF_OK);

  ASSERT_EQ(kf_.open(set_, 0, file_.c_str(), QVRKF_MODE_SEARCH), QVRKF_OK);
  EXPECT_EQ(run(kf_.firstKey(set_, 0, key), true), (V{40, 20, 30, 50}));
  uint8_t bbb[7] = {'b', 'b', 'b', 0, 0, 0, 0};
  EXPECT_EQ(run(kf_.keyAtOrAbove(set_, 1, bbb, key), true, 1), (V{20, 30, 50}));
  EXPECT_EQ(kf_.removeKey(set_, 0, intKey(kf_, 3, 0).data(), 40, 0), QVRKF_ERR_READ_ONLY);

  // A searcher's walks stand on keys a builder removes and commits.
  QvrKfStatus st{};
  QvrKfSet* builder = kf_.newSet(&st);
  ASSERT_EQ(kf_.open(builder, 0, file_.c_str(), QVRKF_MODE_BUILD), QVRKF_OK);
  ASSERT_EQ(kf_.firstKey(set_, 0, key), 40u);
  ASSERT_EQ(kf_.nextKey(set_, 0, key), 20u);
  uint8_t text[7];
  ASSERT_EQ(kf_.lastKey(set_, 1, text), 50u);
  ASSERT_EQ(kf_.removeKey(builder, 0, intKey(kf_, 5, 0).data(), 20, 0), QVRKF_OK);
  ASSERT_EQ(kf_.removeKey(builder, 1, "ccc", 50, 0), QVRKF_OK);
  ASSERT_EQ(kf_.close(builder, 0, 0), QVRKF_OK);
  // The next walk that starts sees the newer snapshot; the walks under way go on from their places.
  EXPECT_EQ(kf_.lastKey(set_, 1, text), 30u);
  EXPECT_EQ(kf_.nextKey(set_, 0, key), 30u);
  ASSERT_EQ(kf_.open(builder, 0, file_.c_str(), QVRKF_MODE_BUILD), QVRKF_OK);
  ASSERT_EQ(kf_.removeKey(builder, 0, intKey(kf_, 5, 0).data(), 30, 0), QVRKF_OK);
  ASSERT_EQ(kf_.close(builder, 0, 0), QVRKF_OK);
  EXPECT_EQ(kf_.keyAtOrAbove(set_, 1, bbb, text), 20u);  // a seek on the other member: a newer snapshot
  EXPECT_EQ(kf_.previousKey(set_, 0, key), 40u);
  EXPECT_EQ(kf_.nextKey(set_, 0, key), 50u);
  EXPECT_EQ(kf_.nextKey(set_, 0, key), 0u);
  EXPECT_EQ(status_.error, QVRKF_OK);
  kf_.freeSet(builder);
}

TEST_F(KeyfileTest, KeysOfSeveralLoadsWalkInKeyOrderWhereverTheyFall) {
  // Integer keys of 8 bytes and text keys of 14 and 24, each load mixing keys below,
  // among and past those of the loads before it, and keys stored already
  // (the first ones and the last one) given again.
  const std::string file = path("loads.ind");
  ASSERT_EQ(kf_.createIndex(set_, 0, file.c_str(), 8, QVRKF_KEY_INTEGER, 1, 2, 4096, QVRKF_MODE_BUILD), QVRKF_OK);
  const size_t lengths[3] = {8, 14, 24};
  for (int16_t m = 1; m < 3; ++m) {
    ASSERT_EQ(kf_.defineMember(set_, 0, static_cast<int16_t>(lengths[m]), QVRKF_KEY_TEXT, 1, m), QVRKF_OK);
  }
  std::mt19937 rng(11);
  std::set<std::vector<uint8_t>> expected[3];
  uint32_t position = 1;
  for (int load = 0; load < 4; ++load) {
    if (load > 0) {
      ASSERT_EQ(kf_.open(set_, 0, file.c_str(), QVRKF_MODE_BUILD), QVRKF_OK);
    }
    std::vector<std::vector<uint8_t>> keys[3];
    for (int m = 0; m < 3 && load > 0; ++m) {
      keys[m].assign(expected[m].begin(), std::next(expected[m].begin(), 20));
      keys[m].push_back(*expected[m].rbegin());
    }
    for (int i = 0; i < 3000; ++i, ++position) {
      // Later loads reach higher, so part of each goes past the keys already there.
      const int32_t v = static_cast<int32_t>(rng() % (1000u * (load + 1))) - 500;
      std::vector<uint8_t> k = intKey(kf_, v, 0);
      be32(k.data() + 4, position);
      keys[0].push_back(k);
      for (int m = 1; m < 3; ++m) {
        std::vector<uint8_t> t(lengths[m], ' ');
        char text[16];
        std::snprintf(text, sizeof text, "T%07d", v + 10000);
        std::memcpy(t.data(), text, 8);
        be32(t.data() + lengths[m] - 4, position);
        keys[m].push_back(t);
      }
    }
    if (load == 1) std::reverse(keys[0].begin(), keys[0].end());
    for (int m = 0; m < 3; ++m) {
      for (const auto& k : keys[m]) {
        ASSERT_EQ(kf_.addKey(set_, static_cast<int16_t>(m), k.data(), rd32(k.data() + k.size() - 4), 0), QVRKF_OK);
        expected[m].insert(k);
      }
    }
    ASSERT_EQ(kf_.close(set_, 0, 0), QVRKF_OK);
  }
  ASSERT_EQ(kf_.open(set_, 0, file.c_str(), QVRKF_MODE_SEARCH), QVRKF_OK);
  for (int16_t m = 0; m < 3; ++m) {
    std::vector<std::vector<uint8_t>> walked;
    std::vector<uint8_t> key(lengths[m]);
    for (uint32_t p = kf_.firstKey(set_, m, key.data()); p != 0; p = kf_.nextKey(set_, m, key.data())) {
      ASSERT_EQ(p, rd32(key.data() + key.size() - 4));
      walked.push_back(key);
    }
    EXPECT_EQ(status_.error, QVRKF_OK);
    EXPECT_EQ(walked.size(), expected[m].size());
    EXPECT_TRUE(std::equal(walked.begin(), walked.end(), expected[m].begin(), expected[m].end())) << "member " << m;
  }
}

TEST_F(KeyfileTest, IndexLimitsAreRefused) {
  const std::string file = path("lim.ind");
  EXPECT_EQ(kf_.createIndex(set_, 0, file.c_str(), 600, 0, 1, 0, 4096, 1), QVRKF_ERR_KEY_LENGTH);
  EXPECT_FALSE(std::filesystem::exists(file));  // nothing left behind
  EXPECT_EQ(kf_.createIndex(set_, 0, file.c_str(), 8, 0, 1, 40, 4096, 1), QVRKF_ERR_MEMBER);  // past 32 keys
  ASSERT_EQ(kf_.createIndex(set_, 0, file.c_str(), 8, QVRKF_KEY_INTEGER, 0, 1, 4096, 1), QVRKF_OK);
  EXPECT_EQ(kf_.defineMember(set_, 0, 8, QVRKF_KEY_INTEGER, 1, 2), QVRKF_ERR_MEMBER);  // only one more declared
  EXPECT_EQ(kf_.addKey(set_, 1, intKey(kf_, 1, 0).data(), 10, 0), QVRKF_ERR_MEMBER);   // declared, not defined
  ASSERT_EQ(kf_.addKey(set_, 0, intKey(kf_, 1, 0).data(), 10, 0), QVRKF_OK);
  EXPECT_EQ(kf_.addKey(set_, 0, intKey(kf_, 1, 0).data(), 20, 0), QVRKF_ERR_DUPLICATE);
  EXPECT_EQ(kf_.addKey(set_, 0, intKey(kf_, 2, 0).data(), 0, 0), QVRKF_ERR_ARGUMENT);  // 0 is no position
}

TEST_F(KeyfileTest, TheLastStopClosesWhatIsStillOpen) {
  EXPECT_EQ(kf_.start(1024, 33, 32), QVRKF_ALREADY_STARTED);
  EXPECT_EQ(kf_.stop(), QVRKF_OK);  // one start still stands
  const std::string file = path("s.dat");
  ASSERT_EQ(kf_.createData(set_, 0, file.c_str(), 30, 4096, QVRKF_MODE_BUILD), QVRKF_OK);
  ASSERT_NE(kf_.newRecord(set_, 0), 0u);
  EXPECT_EQ(kf_.stop(), QVRKF_STOPPED_OPEN_FILES);
  EXPECT_EQ(std::filesystem::file_size(file), 60u);  // the buffered record was written out
  EXPECT_EQ(kf_.newRecord(set_, 0), 0u);
  EXPECT_EQ(status_.error, QVRKF_ERR_NOT_OPEN);
  EXPECT_EQ(kf_.stop(), QVRKF_NOT_RUNNING);
  QvrKfStatus st{};
  EXPECT_EQ(kf_.newSet(&st), nullptr);
  ASSERT_EQ(kf_.start(1024, 33, 32), QVRKF_OK);  // for TearDown's stop
}

TEST_F(KeyfileTest, AFolderThatCannotBeWrittenIsSearchedWithoutALockFile) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
  const std::string dir = path("cd");
  std::filesystem::create_directories(dir);
  const std::string file = dir + "/x.ind";
  ASSERT_EQ(kf_.createIndex(set_, 0, file.c_str(), 8, QVRKF_KEY_INTEGER, 1, 0, 4096, 1), QVRKF_OK);
  ASSERT_EQ(kf_.addKey(set_, 0, intKey(kf_, 4, 0).data(), 10, 0), QVRKF_OK);
  ASSERT_EQ(kf_.close(set_, 0, 0), QVRKF_OK);
  std::filesystem::remove(file + "-lock");
  ::chmod(file.c_str(), 0444);
  ::chmod(dir.c_str(), 0555);
  EXPECT_EQ(kf_.open(set_, 0, file.c_str(), QVRKF_MODE_SEARCH), QVRKF_OK);
  uint8_t key[8];
  EXPECT_EQ(kf_.firstKey(set_, 0, key), 10u);
  EXPECT_FALSE(std::filesystem::exists(file + "-lock"));
  EXPECT_EQ(kf_.close(set_, 0, 0), QVRKF_OK);
  ::chmod(dir.c_str(), 0755);
}


// An index file damaged on its medium is refused when it is opened, never
// read past its end (which would kill the process with SIGBUS).
TEST_F(KeyfileTest, ADamagedIndexFileIsRefusedAtItsOpen) {
  const std::string file = path("big.ind");
  ASSERT_EQ(kf_.createIndex(set_, 0, file.c_str(), 8, QVRKF_KEY_INTEGER, 1, 0, 4096, QVRKF_MODE_BUILD), QVRKF_OK);
  for (uint32_t i = 1; i <= 20000; ++i) ASSERT_EQ(kf_.addKey(set_, 0, intKey(kf_, int32_t(i % 977), 0).data(), i * 8, 0), QVRKF_OK);
  ASSERT_EQ(kf_.close(set_, 0, 0), QVRKF_OK);
  std::string whole;
  {
    std::ifstream in(file, std::ios::binary);
    whole.assign(std::istreambuf_iterator<char>(in), {});
  }
  const size_t page = 4096;
  ASSERT_GT(whole.size(), 8 * page);
  struct Case {
    const char* name;
    std::function<std::string(std::string)> damage;
  };
  const Case cases[] = {
      {"empty", [](std::string) { return std::string(); }},
      {"one page", [&](std::string s) { return s.substr(0, page); }},
      {"cut at a page inside", [&](std::string s) { return s.substr(0, (s.size() / page / 2) * page); }},
      {"cut by the last page", [&](std::string s) { return s.substr(0, s.size() - page); }},
      {"cut inside a page", [&](std::string s) { return s.substr(0, s.size() - 100); }},
      {"both meta pages zeroed", [&](std::string s) { return std::string(2 * page, '\0') + s.substr(2 * page); }},
      {"last page named past the end",
       [&](std::string s) {
         for (size_t at : {size_t{136}, page + 136}) s[at + 3] = '\x7f';
         return s;
       }},
  };
  for (const Case& c : cases) {
    {
      std::ofstream out(file, std::ios::binary | std::ios::trunc);
      const std::string damaged = c.damage(whole);
      out.write(damaged.data(), static_cast<std::streamsize>(damaged.size()));
    }
    std::filesystem::remove(file + "-lock");
    EXPECT_EQ(kf_.open(set_, 0, file.c_str(), QVRKF_MODE_SEARCH), QVRKF_ERR_BAD_FILE) << c.name;
    kf_.close(set_, 0, 0);
  }
  // Whole again, the file opens and answers.
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(whole.data(), static_cast<std::streamsize>(whole.size()));
  }
  ASSERT_EQ(kf_.open(set_, 0, file.c_str(), QVRKF_MODE_SEARCH), QVRKF_OK);
  uint8_t key[8];
  EXPECT_EQ(kf_.firstKey(set_, 0, key), 977u * 8);
}

// A builder and searchers of one index file on threads of their own, each with
// a set of its own, as two sessions of one archive are: every answer is one
// that a committed state had, and no lock is held across calls.
TEST_F(KeyfileTest, ABuilderAndSearchersOnThreadsOfTheirOwn) {
  const std::string file = path("shared.ind");
  ASSERT_EQ(kf_.createIndex(set_, 0, file.c_str(), 8, QVRKF_KEY_INTEGER, 1, 0, 4096, QVRKF_MODE_BUILD), QVRKF_OK);
  ASSERT_EQ(kf_.addKey(set_, 0, intKey(kf_, 0, 0).data(), 8, 0), QVRKF_OK);
  ASSERT_EQ(kf_.close(set_, 0, 0), QVRKF_OK);
  std::atomic<bool> done{false};
  std::atomic<int> bad{0}, disorder{0}, errors{0}, lost{0};
  std::thread builder([&] {
    QvrKfStatus st{};
    QvrKfSet* set = kf_.newSet(&st);
    for (int round = 0; round < 20; ++round) {
      if (int16_t rc = kf_.open(set, 0, file.c_str(), QVRKF_MODE_BUILD); rc != QVRKF_OK) {
        ADD_FAILURE() << "builder open " << rc;
        ++bad;
        break;
      }
      uint8_t key[8];
      for (int i = 1; i <= 50; ++i) {
        const uint32_t pos = static_cast<uint32_t>((round * 50 + i) * 8 + 8);
        if (int16_t rc = kf_.addKey(set, 0, intKey(kf_, round * 50 + i, 0).data(), pos, 0); rc != QVRKF_OK) {
          ADD_FAILURE() << "add " << rc;
          ++bad;
        }
        if (i % 10 == 0 && kf_.lastKey(set, 0, key) != pos) {
          ADD_FAILURE() << "last " << st.error;
          ++bad;  // the builder sees its own keys
        }
      }
      if (int16_t rc = kf_.close(set, 0, 0); rc != QVRKF_OK) {
        ADD_FAILURE() << "close " << rc;
        ++bad;
      }
    }
    kf_.freeSet(set);
    done = true;
  });
  std::vector<std::thread> searchers;
  for (int t = 0; t < 2; ++t) {
    searchers.emplace_back([&] {
      QvrKfStatus st{};
      QvrKfSet* set = kf_.newSet(&st);
      if (kf_.open(set, 0, file.c_str(), QVRKF_MODE_SEARCH) != QVRKF_OK) {
        ++bad;
        kf_.freeSet(set);
        return;
      }
      uint32_t seen = 0;
      while (!done) {
        uint8_t key[8];
        uint32_t count = 0, previous = 0;
        for (uint32_t p = kf_.firstKey(set, 0, key); p != 0; p = kf_.nextKey(set, 0, key)) {
          if (p <= previous) ++disorder;  // keys in order, each once
          previous = p;
          ++count;
        }
        if (st.error != QVRKF_OK) ++errors;
        if (count < seen) ++lost;  // committed keys never vanish
        seen = count;
      }
      kf_.freeSet(set);
    });
  }
  builder.join();
  for (std::thread& t : searchers) t.join();
  EXPECT_EQ(bad.load(), 0);
  EXPECT_EQ(disorder.load(), 0);
  EXPECT_EQ(errors.load(), 0);
  EXPECT_EQ(lost.load(), 0);
  ASSERT_EQ(kf_.open(set_, 0, file.c_str(), QVRKF_MODE_SEARCH), QVRKF_OK);
  uint8_t key[8];
  EXPECT_EQ(kf_.lastKey(set_, 0, key), 1000u * 8 + 8);
}

}  // namespace
}  // namespace ostrell::test
