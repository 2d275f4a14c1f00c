// Row bitmaps of the segment index search: one bit per row of a segment, in
// pages of 32,768 bytes (262,144 rows), at most 512 pages. Row r lives in page
// r / 262,144, byte (r / 8) mod 32,768, bit r mod 8; the last page holds only
// the bytes still needed. Pages are kept as 32-bit words, which is the same
// layout on this (little-endian) platform and lets the combinations work a
// word at a time.
#pragma once

#include <cstdint>
#include <vector>

namespace ostrell::local {

inline constexpr int64_t kBitmapPageBytes = 32768;
inline constexpr int64_t kBitmapPageRows = kBitmapPageBytes * 8;
inline constexpr int32_t kBitmapMaxPages = 512;
inline constexpr int64_t kBitmapMaxRows = kBitmapPageRows * kBitmapMaxPages;  // 134,217,728

// Results of the bitmap operations.
inline constexpr int kBitmapOk = 0;
inline constexpr int kBitmapNoMemory = 9;

enum class BitmapOp { And = 2, Or = 3, ExclusiveOr = 4 };

struct QvrRowBitmap {
  std::vector<std::vector<uint32_t>> pages;
  int32_t pageCount = 0;
  int64_t bytes = 0;
};

// The page count and byte size for rows; 9 past 134,217,728 rows.
int QvrBitmap_Size(int64_t rows, int32_t* pages, int64_t* bytes);
// Makes the pages (zeroed); 9 past 512 pages, for a size that does not fit
// them, or when memory is short (the bitmap is then empty).
int QvrBitmap_Alloc(QvrRowBitmap& bitmap, int32_t pages, int64_t bytes);
void QvrBitmap_Free(QvrRowBitmap& bitmap);
// Every byte 0xFF (set) or 0.
void QvrBitmap_Fill(QvrRowBitmap& bitmap, bool set);
bool QvrBitmap_Test(const QvrRowBitmap& bitmap, int64_t row);
void QvrBitmap_Put(QvrRowBitmap& bitmap, int64_t row, bool set);
// target = target op source, word by word over the bitmap's size (both the same size).
void QvrBitmap_Combine(QvrRowBitmap& target, const QvrRowBitmap& source, BitmapOp op);
// The first set row at or after the cursor and below rows, the cursor moved
// past it; -1 and the cursor 0 when there is none.
int64_t QvrBitmap_Next(const QvrRowBitmap& bitmap, int64_t rows, int64_t* cursor);
// Whether any row below rows is set.
bool QvrBitmap_Any(const QvrRowBitmap& bitmap, int64_t rows);

}  // namespace ostrell::local
