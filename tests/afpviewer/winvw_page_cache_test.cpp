// The rendered-page cache: keys, order of use, eviction and size changes.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "afpviewer/winvw_page_cache.h"

namespace gdi = ostrell::gdi;

namespace {

// The cache is one object for the whole process, so it is emptied and set to size 0 both before
// and after each test. A test that wants caching sets a size first.
class PageCache : public ::testing::Test {
 protected:
  void SetUp() override {
    WinvwCacheClear();
    WinvwCache().size = 0;
  }
  void TearDown() override {
    WinvwCacheClear();
    WinvwCache().size = 0;
  }
  static WinvwCacheKey key(int page) {
    WinvwCacheKey k;
    k.page = page;
    k.zoomFactor = 1000;
    k.clientWidth = 800;
    k.clientHeight = 600;
    k.pageWidth = 6120;
    k.pageHeight = 7920;
    k.copyGroup = 1;
    return k;
  }
  // Ownership of the bitmap and its context passes to the cache. The pointer returned is taken
  // before the move and owns nothing; it ends with the entry.
  static gdi::Bitmap* insert(int page) {
    auto bitmap = std::make_unique<gdi::Bitmap>(4, 4);
    auto memory = std::make_unique<gdi::MemoryContext>(*bitmap);
    gdi::Bitmap* raw = bitmap.get();
    WinvwCacheInsert(key(page), std::move(bitmap), std::move(memory));
    return raw;
  }
};

TEST_F(PageCache, AnyDifferenceInTheKeyMisses) {
  WinvwCache().size = 3;
  gdi::Bitmap* b = insert(4);
  EXPECT_EQ(WinvwCacheLookup(key(4)), b);
  EXPECT_NE(WinvwCacheGetDC(b), nullptr);
  // Six copies of the key that was just found, each changed in one field, so a miss can be put
  // down to that field.
  std::vector<WinvwCacheKey> others(6, key(4));
  others[0].highlightedText = "Total";
  others[1].caseSensitive = 1;
  others[2].searchOverlay = 1;
  others[3].clientWidth = 801;
  others[4].presentation = 3;
  others[5].page = 5;
  for (const auto& k : others) EXPECT_EQ(WinvwCacheLookup(k), nullptr);
  WinvwCacheKey upper = key(4);
  upper.highlightedText = "total";
  WinvwCacheKey lower = key(4);
  lower.highlightedText = "Total";
  gdi::Bitmap* found = insert(9);
  // The newest entry sits in slot 0, so this gives the bitmap just inserted another key without a
  // new insert.
  WinvwCache().slots[0].key = lower;
  EXPECT_EQ(WinvwCacheLookup(lower), found);
  EXPECT_EQ(WinvwCacheLookup(upper), nullptr) << "the highlighted text compares with case";
}

TEST_F(PageCache, TheMostRecentlyUsedStayAndLeaversAreFreed) {
  WinvwCache().size = 1;
  gdi::Bitmap* first = insert(1);
  insert(2);
  EXPECT_EQ(WinvwCacheLookup(key(1)), nullptr) << "size 1: every miss evicts the only entry";
  EXPECT_EQ(WinvwCacheTouch(first), 0);
  WinvwCacheClear();

  WinvwCache().size = 5;
  std::vector<gdi::Bitmap*> b;
  // Each insert goes to the front, so page 4 ends up in slot 0 and page 0 in the last one.
  for (int p = 0; p < 5; ++p) b.push_back(insert(p));
  EXPECT_EQ(WinvwCacheTouch(b[4]), 1) << "already in slot 0: nothing moves";
  EXPECT_EQ(WinvwCache().slots[0].bitmap.get(), b[4]);
  EXPECT_EQ(WinvwCacheTouch(b[1]), 1);
  EXPECT_EQ(WinvwCache().slots[0].bitmap.get(), b[1]);
  EXPECT_EQ(WinvwCache().slots[1].bitmap.get(), b[4]);
  WinvwCacheSetPagesPainted(b[1], 2);
  EXPECT_EQ(WinvwCacheGetPagesPainted(b[1]), 2);
  // Touching page 1 moved it before page 4, so the two slots that survive hold pages 1 and 4. Page
  // 3, inserted later than page 1 but not used since, has to go.
  WinvwCacheResize(5, 2);
  EXPECT_EQ(WinvwCacheUsed(), 2) << "three entries and their contexts are released";
  EXPECT_NE(WinvwCacheLookup(key(1)), nullptr);
  EXPECT_NE(WinvwCacheLookup(key(4)), nullptr);
  EXPECT_EQ(WinvwCacheLookup(key(3)), nullptr);
  WinvwCacheResize(2, 6);
  EXPECT_EQ(WinvwCacheUsed(), 2) << "growing changes nothing";
  WinvwCacheResize(6, 0);
  EXPECT_EQ(WinvwCacheUsed(), 0);
}

TEST_F(PageCache, SizesOutsideZeroToNineAreZero) {
  // A size out of range is not cut to the nearest limit: 12 gives 0, not 9, and so turns the cache
  // off.
  for (int stored : {12, -1, 10}) EXPECT_EQ(WinvwCacheSizeFrom(stored), 0) << stored;
  EXPECT_EQ(WinvwCacheSizeFrom(9), 9);
  WinvwCache().size = WinvwCacheSizeFrom(12);
  insert(1);
  EXPECT_EQ(WinvwCacheUsed(), 0) << "size 0 never caches";
}

}  // namespace
