// The rendered-page cache: the last sheets drawn at 150% or less, kept as
// bitmaps with their drawing contexts so a repaint of an unchanged sheet is
// one blit. Slot 0 is the most recently used; everything that changes the
// rendered image is part of the key.
#pragma once

#include <array>
#include <memory>
#include <string>

#include "platform/gdi/device_context.h"

struct WinvwCacheKey {
  int page = 0, zoomFactor = 0, clientWidth = 0, pageWidth = 0, clientHeight = 0, pageHeight = 0;
  int imageView = 0, imageColour = 0, textFidelity = 0, copyGroup = 0, presentation = 0;
  std::string highlightedText;  // at most 32 characters
  int flag0 = 0, searchOverlay = 0, caseSensitive = 0;
  bool operator==(const WinvwCacheKey&) const = default;
};

struct WinvwCacheEntry {
  WinvwCacheKey key;
  int pagesPainted = 0;
  // The device context goes before its bitmap.
  std::unique_ptr<ostrell::gdi::Bitmap> bitmap;
  std::unique_ptr<ostrell::gdi::MemoryContext> memory;
  bool used() const { return bitmap != nullptr; }
  void release() {
    memory.reset();
    bitmap.reset();
    key = WinvwCacheKey{};
    pagesPainted = 0;
  }
};

inline constexpr int kWinvwCacheSlots = 9;

struct WinvwPageCache {
  std::array<WinvwCacheEntry, kWinvwCacheSlots> slots;
  int size = 0;  // CacheSize: slots in use, 0 disables
};
WinvwPageCache& WinvwCache();

// A size read or chosen outside 0 to 9 is 0.
int WinvwCacheSizeFrom(int value);

ostrell::gdi::Bitmap* WinvwCacheLookup(const WinvwCacheKey& key);
ostrell::gdi::MemoryContext* WinvwCacheGetDC(const ostrell::gdi::Bitmap* bitmap);
int WinvwCacheTouch(const ostrell::gdi::Bitmap* bitmap);
void WinvwCacheInsert(const WinvwCacheKey& key, std::unique_ptr<ostrell::gdi::Bitmap> bitmap,
                      std::unique_ptr<ostrell::gdi::MemoryContext> memory);
int WinvwCacheGetPagesPainted(const ostrell::gdi::Bitmap* bitmap);
void WinvwCacheSetPagesPainted(const ostrell::gdi::Bitmap* bitmap, int n);
void WinvwCacheClear();
void WinvwCacheResize(int oldSize, int newSize);
// Slots holding an entry, for the tests and the status of the view.
int WinvwCacheUsed();
