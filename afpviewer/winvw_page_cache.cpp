/*
 * Keeps drawn page bitmaps and their contexts in one shared array ordered by last use, and drops
 * the entry at the back when a new one comes in. A lookup by key gives a bitmap pointer that the
 * cache still owns, and the other calls find the slot again from that pointer. The pointer ends
 * with its slot's release on insert, clear or resize. A lookup does not reorder, so a caller that
 * uses the bitmap calls the touch function as well.
 */
#include "afpviewer/winvw_page_cache.h"

#include <utility>

namespace gdi = ostrell::gdi;

WinvwPageCache& WinvwCache() {
  static WinvwPageCache cache;
  return cache;
}

int WinvwCacheSizeFrom(int value) { return value >= 0 && value <= kWinvwCacheSlots ? value : 0; }

namespace {

int slotOf(const gdi::Bitmap* bitmap) {
  WinvwPageCache& c = WinvwCache();
  if (bitmap == nullptr) return -1;
  for (int i = 0; i < c.size; ++i)
    if (c.slots[i].bitmap.get() == bitmap) return i;
  return -1;
}

}  // namespace

gdi::Bitmap* WinvwCacheLookup(const WinvwCacheKey& key) {
  WinvwPageCache& c = WinvwCache();
  for (int i = 0; i < c.size; ++i)
    if (c.slots[i].used() && c.slots[i].key == key) return c.slots[i].bitmap.get();
  return nullptr;
}

gdi::MemoryContext* WinvwCacheGetDC(const gdi::Bitmap* bitmap) {
  const int i = slotOf(bitmap);
  return i < 0 ? nullptr : WinvwCache().slots[i].memory.get();
}

// Neighbours are swapped step by step so the others keep their order: touching C in A B C gives C
// A B.
int WinvwCacheTouch(const gdi::Bitmap* bitmap) {
  const int i = slotOf(bitmap);
  if (i < 0) return 0;
  auto& slots = WinvwCache().slots;
  for (int k = i; k > 0; --k) std::swap(slots[k], slots[k - 1]);
  return 1;
}

void WinvwCacheInsert(const WinvwCacheKey& key, std::unique_ptr<gdi::Bitmap> bitmap,
                      std::unique_ptr<gdi::MemoryContext> memory) {
  WinvwPageCache& c = WinvwCache();
  if (c.size <= 0) return;
  // The emptied last slot is then swapped down to the front, where the new entry is written.
  c.slots[c.size - 1].release();
  for (int k = c.size - 1; k > 0; --k) std::swap(c.slots[k], c.slots[k - 1]);
  WinvwCacheEntry& e = c.slots[0];
  e.key = key;
  e.pagesPainted = 0;
  e.bitmap = std::move(bitmap);
  e.memory = std::move(memory);
}

int WinvwCacheGetPagesPainted(const gdi::Bitmap* bitmap) {
  const int i = slotOf(bitmap);
  return i < 0 ? 0 : WinvwCache().slots[i].pagesPainted;
}

void WinvwCacheSetPagesPainted(const gdi::Bitmap* bitmap, int n) {
  const int i = slotOf(bitmap);
  if (i >= 0) WinvwCache().slots[i].pagesPainted = n;
}

void WinvwCacheClear() {
  for (auto& slot : WinvwCache().slots) slot.release();
}

// The most recently used entries stay, packed from slot 0.
void WinvwCacheResize(int oldSize, int newSize) {
  WinvwPageCache& c = WinvwCache();
  newSize = WinvwCacheSizeFrom(newSize);
  oldSize = WinvwCacheSizeFrom(oldSize);
  if (newSize == 0) {
    WinvwCacheClear();
  } else if (newSize < oldSize) {
    // Shrinking from 5 to 3 with five used slots keeps 0 to 2 and releases 3 and 4. Growing moves
    // nothing.
    int kept = 0;
    for (int i = 0; i < kWinvwCacheSlots; ++i) {
      if (!c.slots[i].used()) continue;
      if (kept < newSize) {
        if (i != kept) std::swap(c.slots[i], c.slots[kept]);
        ++kept;
      } else {
        c.slots[i].release();
      }
    }
  }
  c.size = newSize;
}

int WinvwCacheUsed() {
  int n = 0;
  for (const auto& slot : WinvwCache().slots) n += slot.used() ? 1 : 0;
  return n;
}
