// Row bitmaps (see row_bitmap.h).
#include "tav/cs/local/row_bitmap.h"

#include <algorithm>
#include <bit>
#include <new>

namespace ostrell::local {
// Sizes, allocates and combines row bitmaps and walks their set bits. QvrBitmap_Size turns a row
// count into the page count and byte size that QvrBitmap_Alloc expects, and the other functions
// work on the pages made there. Sizes are whole 32-bit words: 33 rows give 8 bytes in 1 page,
// 262,145 rows give 32,772 bytes in 2 pages. On 9 neither output is written.
int QvrBitmap_Size(int64_t rows, int32_t* pages, int64_t* bytes) {
  if (rows > kBitmapMaxRows) return kBitmapNoMemory;
  // Signed on purpose: a segment of no rows still gets one word.
  const int64_t words = (rows - 1) / 32;
  *bytes = 4 * words + 4;
  *pages = static_cast<int32_t>((words * 4 + 3) / kBitmapPageBytes + 1);
  return kBitmapOk;
}

int QvrBitmap_Alloc(QvrRowBitmap& bitmap, int32_t pages, int64_t bytes) {
  // The old pages go first, so a refused size also leaves the bitmap empty.
  QvrBitmap_Free(bitmap);
  // The byte count must end inside the last page: 2 pages take 32,772 to 65,536 bytes.
  if (pages <= 0 || pages > kBitmapMaxPages || bytes <= 0 || bytes % 4 != 0 ||
      bytes > int64_t{pages} * kBitmapPageBytes || bytes <= int64_t{pages - 1} * kBitmapPageBytes) {
    return kBitmapNoMemory;
  }
  try {
    bitmap.pages.resize(static_cast<size_t>(pages));
    int64_t left = bytes;
    for (auto& page : bitmap.pages) {
      const int64_t n = left < kBitmapPageBytes ? left : kBitmapPageBytes;
      page.assign(static_cast<size_t>(n / 4), 0);
      left -= n;
    }
  } catch (const std::bad_alloc&) {
    QvrBitmap_Free(bitmap);
    return kBitmapNoMemory;
  }
  bitmap.pageCount = pages;
  bitmap.bytes = bytes;
  return kBitmapOk;
}

void QvrBitmap_Free(QvrRowBitmap& bitmap) {
  bitmap.pages.clear();
  bitmap.pages.shrink_to_fit();
  bitmap.pageCount = 0;
  bitmap.bytes = 0;
}

void QvrBitmap_Fill(QvrRowBitmap& bitmap, bool set) {
  for (auto& page : bitmap.pages) std::fill(page.begin(), page.end(), set ? 0xFFFFFFFFu : 0u);
}

// The row must lie within the allocated pages, as nothing checks it here. Row 262,177 is page 1,
// word 1, bit 1.
bool QvrBitmap_Test(const QvrRowBitmap& bitmap, int64_t row) {
  const auto& page = bitmap.pages[static_cast<size_t>(row / kBitmapPageRows)];
  return (page[static_cast<size_t>((row % kBitmapPageRows) / 32)] >> (row % 32)) & 1u;
}

void QvrBitmap_Put(QvrRowBitmap& bitmap, int64_t row, bool set) {
  auto& word = bitmap.pages[static_cast<size_t>(row / kBitmapPageRows)][static_cast<size_t>((row % kBitmapPageRows) / 32)];
  const uint32_t mask = 1u << (row % 32);
  word = set ? word | mask : word & ~mask;
}

void QvrBitmap_Combine(QvrRowBitmap& target, const QvrRowBitmap& source, BitmapOp op) {
  for (size_t p = 0; p < target.pages.size() && p < source.pages.size(); ++p) {
    auto& t = target.pages[p];
    const auto& s = source.pages[p];
    const size_t n = t.size() < s.size() ? t.size() : s.size();
    switch (op) {
      case BitmapOp::And: for (size_t i = 0; i < n; ++i) t[i] &= s[i]; break;
      case BitmapOp::Or: for (size_t i = 0; i < n; ++i) t[i] |= s[i]; break;
      case BitmapOp::ExclusiveOr: for (size_t i = 0; i < n; ++i) t[i] ^= s[i]; break;
    }
  }
}

int64_t QvrBitmap_Next(const QvrRowBitmap& bitmap, int64_t rows, int64_t* cursor) {
  int64_t row = *cursor < 0 ? 0 : *cursor;
  const int64_t limit = rows < int64_t{bitmap.pageCount} * kBitmapPageRows ? rows : int64_t{bitmap.pageCount} * kBitmapPageRows;
  while (row < limit) {
    const auto& page = bitmap.pages[static_cast<size_t>(row / kBitmapPageRows)];
    const int64_t w = (row % kBitmapPageRows) / 32;
    if (w >= static_cast<int64_t>(page.size())) break;
    // Clear words are passed whole, so a sparse result is walked quickly.
    const uint32_t bits = page[static_cast<size_t>(w)] >> (row % 32);
    if (bits == 0) {
      // Moves to the first row of the next word, for example from row 37 to row 64.
      row = (row / 32 + 1) * 32;
      continue;
    }
    row += std::countr_zero(bits);
    // Bits past the last row can be set, as after QvrBitmap_Fill: with 40 rows the second word
    // also holds bits for rows 40 to 63, which must not be reported.
    if (row >= limit) break;
    *cursor = row + 1;
    return row;
  }
  *cursor = 0;
  return -1;
}

bool QvrBitmap_Any(const QvrRowBitmap& bitmap, int64_t rows) {
  // A cursor of its own leaves a caller's walk undisturbed.
  int64_t cursor = 0;
  return QvrBitmap_Next(bitmap, rows, &cursor) >= 0;
}

}  // namespace ostrell::local
