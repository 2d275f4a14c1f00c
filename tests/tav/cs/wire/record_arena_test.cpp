// Hit records moved into an arena: the copy a hit list keeps, freeing in any
// order and past the arena's end, and the records that stay where they are.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tav/cs/wire/qvrretrieve.h"
#include "tav/cs/wire/record_arena.h"

namespace {

using ostrell::wire::inRecordArena;
using ostrell::wire::moveDocRecordInto;
using ostrell::wire::RecordArena;

// Fields: an 'S' of up to `textLength`, an 'I', an 'S' of up to 10.
struct Group {
  explicit Group(int32_t textLength = 40) {
    fields[0].type = 'S';
    fields[0].stringLen = static_cast<uint16_t>(textLength);
    fields[1].type = 'I';
    fields[2].type = 'S';
    fields[2].stringLen = 10;
    info.fieldCount = 3;
    info.fields = fields;
  }
  QvrAppGroupField fields[3]{};
  QvrAppGroupInfo info{};
};

// A template as a search fills it: the text, the number, an empty second
// text, an object text and the caller area marked.
QvrDocRecord* filled(const Group& g, const std::string& text, int32_t n, bool objText = true) {
  QvrDocRecord* r = nullptr;
  EXPECT_EQ(QvrReq_PackDocRecord(&g.info, &r, 24, 0), QVR_RC_OK);
  if (r == nullptr) return nullptr;
  std::snprintf(r->values[0].s, std::min<size_t>(QVR_TEXT_LIMIT_VALUE, g.fields[0].stringLen + 1u), "%s", text.c_str());
  r->values[1].i = n;
  r->source = 4;
  std::memcpy(r->docText, "document text", 14);
  std::snprintf(r->locator->objName, sizeof r->locator->objName, "OBJ%d", n % 100000);
  r->locator->off = static_cast<uint32_t>(n);
  if (objText) r->locator->objText = strdup(("located " + std::to_string(n)).c_str());
  std::snprintf(static_cast<char*>(QvrReq_DocRecordArea(r)), 24, "area %d", n);
  return r;
}

TEST(RecordArenaTest, MovedRecordIsTheCompactCopyWithTheObjectText) {
  Group g;
  RecordArena arena;
  QvrDocRecord* old = filled(g, "Customer 42", 42);
  QvrDocRecord* expected = old;
  ASSERT_EQ(QvrReq_PackDocRecord(&g.info, &expected, 24, 1), QVR_RC_OK);
  char* text = old->locator->objText;

  QvrDocRecord* moved = moveDocRecordInto(arena, &g.info, old);
  ASSERT_NE(moved, nullptr);
  EXPECT_TRUE(inRecordArena(moved));
  EXPECT_FALSE(inRecordArena(old));
  EXPECT_EQ(moved->kind, QVR_DOC_KIND_COMPACT);
  EXPECT_EQ(old->locator->objText, nullptr) << "the object text moved, not copied";
  EXPECT_EQ(moved->locator->objText, text);
  EXPECT_EQ(QvrReq_CompareHitRecords(&g.info, moved, &g.info, expected), 0);
  EXPECT_EQ(moved->values[2].s, nullptr);
  EXPECT_EQ(moved->source, 4);
  EXPECT_EQ(std::memcmp(moved->docText, "document text", 14), 0);
  EXPECT_STREQ(static_cast<char*>(QvrReq_DocRecordArea(moved)), "area 42");
  // The old block goes as before; the moved one is repacked only by copy.
  QvrReq_FreeHitValues(&g.info, old);
  QvrDocRecord* same = moved;
  EXPECT_EQ(QvrReq_PackDocRecord(&g.info, &same, 24, 2), QVR_RC_OK);
  EXPECT_EQ(same, moved);
  QvrDocRecord* copy = moved;
  ASSERT_EQ(QvrReq_PackDocRecord(&g.info, &copy, 24, 1), QVR_RC_OK);
  EXPECT_FALSE(inRecordArena(copy));
  EXPECT_EQ(QvrReq_CompareHitRecords(&g.info, copy, &g.info, moved), 0);
  QvrReq_FreeHitValues(&g.info, copy);
  QvrReq_FreeHitValues(&g.info, moved);
  QvrReq_FreeHitValues(&g.info, expected);
}

// Enough records for several blocks, freed in shuffled order, half of them
// after the arena is gone; each stays whole until it is freed.
TEST(RecordArenaTest, RecordsOutliveTheirArenaAndGoInAnyOrder) {
  Group g(240);
  const std::string wide(230, 'w');
  std::vector<QvrDocRecord*> kept;
  {
    RecordArena arena;
    for (int32_t n = 0; n < 20000; ++n) {
      QvrDocRecord* r = filled(g, wide + std::to_string(n), n, n % 3 == 0);
      QvrDocRecord* moved = moveDocRecordInto(arena, &g.info, r);
      ASSERT_NE(moved, nullptr);
      QvrReq_FreeHitValues(&g.info, r);
      if (!kept.empty() && (reinterpret_cast<uintptr_t>(moved) >> 21) == (reinterpret_cast<uintptr_t>(kept.back()) >> 21)) {
        EXPECT_GT(moved, kept.back()) << "in arrival order within a block";
      }
      kept.push_back(moved);
    }
    std::shuffle(kept.begin(), kept.end(), std::mt19937(7));
    for (size_t k = 0; k < kept.size() / 2; ++k) QvrReq_FreeHitValues(&g.info, kept[k]);
    kept.erase(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(kept.size() / 2));
  }
  for (QvrDocRecord* r : kept) {
    const int32_t n = r->values[1].i;
    ASSERT_EQ(r->values[0].s, wide + std::to_string(n));
    ASSERT_EQ(r->locator->off, static_cast<uint32_t>(n));
    if (n % 3 == 0) {
      ASSERT_STREQ(r->locator->objText, ("located " + std::to_string(n)).c_str());
    } else {
      ASSERT_EQ(r->locator->objText, nullptr);
    }
    QvrReq_FreeHitValues(&g.info, r);
  }
}

TEST(RecordArenaTest, RoomOfFreedRecordsIsFilledAgain) {
  Group g;
  RecordArena arena;
  std::vector<QvrDocRecord*> first;
  for (int32_t n = 0; n < 100; ++n) {
    QvrDocRecord* r = filled(g, "again", n);
    first.push_back(moveDocRecordInto(arena, &g.info, r));
    QvrReq_FreeHitValues(&g.info, r);
  }
  QvrDocRecord* start = first.front();
  for (QvrDocRecord* r : first) QvrReq_FreeHitValues(&g.info, r);
  QvrDocRecord* r = filled(g, "again", 0);
  QvrDocRecord* moved = moveDocRecordInto(arena, &g.info, r);
  QvrReq_FreeHitValues(&g.info, r);
  EXPECT_EQ(moved, start) << "a list searched again reuses its room";
  EXPECT_STREQ(moved->values[0].s, "again");
  QvrReq_FreeHitValues(&g.info, moved);
}

TEST(RecordArenaTest, RecordsThatCannotMoveStayWhereTheyAre) {
  Group g;
  RecordArena arena;
  // A record larger than a block: thousands of full texts.
  constexpr uint16_t kWide = 9000;
  std::vector<QvrAppGroupField> many(kWide);
  for (auto& f : many) {
    f.type = 'S';
    f.stringLen = QVR_TEXT_LIMIT_VALUE;
  }
  QvrAppGroupInfo wide{};
  wide.fieldCount = kWide;
  wide.fields = many.data();
  QvrDocRecord* big = nullptr;
  ASSERT_EQ(QvrReq_PackDocRecord(&wide, &big, 0, 0), QVR_RC_OK);
  for (uint16_t i = 0; i < kWide; ++i) {
    std::memset(big->values[i].s, 'b', QVR_TEXT_LIMIT_VALUE - 1);
    big->values[i].s[QVR_TEXT_LIMIT_VALUE - 1] = '\0';
  }
  EXPECT_EQ(moveDocRecordInto(arena, &wide, big), nullptr);
  EXPECT_EQ(big->values[kWide - 1].s[0], 'b');
  QvrReq_FreeHitValues(&wide, big);
  // A record as decoded is not one block.
  QvrDocRecord decoded{};
  decoded.kind = QVR_DOC_KIND_WIRE;
  EXPECT_EQ(moveDocRecordInto(arena, &g.info, &decoded), nullptr);
  EXPECT_FALSE(inRecordArena(&decoded));
  EXPECT_FALSE(inRecordArena(nullptr));
}

}  // namespace
