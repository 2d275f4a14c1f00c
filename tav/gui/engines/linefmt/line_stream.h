// Reading the records of a delimited document straight from the read block,
// for the road that cuts a document into pages: inline, since it runs once a
// record over reports of millions of records.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "tav/gui/engines/linefmt/line_internal.h"

namespace ostrell::linefmt {

// The delimiter of the document, decoded once from its option.
void decodeStreamDelimiter(QvrLineDoc& doc);

// Moves what is left of the block to its front and tops it up from the read
// callback; false when the callback fails.
bool topUpStream(QvrLineDoc& doc);

// The first delimiter lying wholly within [text, text + length). Delimiters
// are a byte or two, where memchr on the first byte beats a general search.
inline const char* findDelimiter(const char* text, size_t length, const std::string& delimiter) {
  const size_t dl = delimiter.size();
  if (length < dl) return nullptr;
  const char* p = text;
  const char* last = text + (length - dl);
  while (p <= last) {
    p = static_cast<const char*>(std::memchr(p, delimiter[0], static_cast<size_t>(last - p) + 1));
    if (p == nullptr) return nullptr;
    if (dl == 1 || (dl == 2 ? p[1] == delimiter[1] : std::memcmp(p + 1, delimiter.data() + 1, dl - 1) == 0))
      return p;
    ++p;
  }
  return nullptr;
}

// findDelimiter for the common two-byte delimiter, its bytes given apart.
inline const char* findPair(const char* text, size_t length, char first, char second) {
  if (length < 2) return nullptr;
  const char* p = text;
  const char* last = text + (length - 2);
  while (p <= last) {
    p = static_cast<const char*>(std::memchr(p, first, static_cast<size_t>(last - p) + 1));
    if (p == nullptr || p[1] == second) return p;
    ++p;
  }
  return nullptr;
}

// How many bytes from p on are plain (no NUL, nothing above 127), up to n;
// the same test as plainAscii, 32 bytes at a time.
inline size_t plainRun(const char* p, size_t n) {
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  for (; i + 32 <= n; i += 32) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 16));
    // A byte above 127 has its top bit set; a NUL compares equal to zero.
    const __m128i odd = _mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(_mm_cmpeq_epi8(a, zero), _mm_cmpeq_epi8(b, zero)));
    if (_mm_movemask_epi8(odd) != 0) break;
  }
#endif
  while (i < n && p[i] != '\0' && static_cast<unsigned char>(p[i]) < 0x80) ++i;
  return i;
}

// readRecord for a document whose plain records show raw (recordsShowRaw):
// a plain record is left in doc.record only (doc.output is not touched); any
// other goes through the whole translation into doc.output. doc.recordPlain
// and doc.outputChars are as readRecord sets them, and `shown` is the record
// as displayed. plainEnd is the caller's note of how far the read block is
// known to be plain ASCII; it starts at 0.
inline bool readRawRecord(QvrLineDoc& doc, size_t& plainEnd, std::string_view& shown) {
  // The records are cut exactly as readStream cuts them; only the plain
  // test looks ahead, over the rest of the block at once, so that a block
  // of plain text is tested in one pass instead of record by record.
  QvrLineStreamState& s = doc.stream;
  if (!s.decoded) decodeStreamDelimiter(doc);
  const size_t dl = s.delimiter.size();
  if (s.end - s.cursor < QVR_LINE_STREAM_RECORD + dl && !s.endOfData) {
    // Topping up moves the block's bytes: nothing is known of them any more.
    plainEnd = 0;
    if (!topUpStream(doc)) return false;
  }
  const size_t available = s.end - s.cursor;
  if (available == 0) return false;
  const size_t window = std::min<size_t>(available, QVR_LINE_STREAM_RECORD);
  char* start = s.block.data() + s.cursor;
  const char* hit = findDelimiter(start, window, s.delimiter);
  const size_t length = hit != nullptr ? static_cast<size_t>(hit - start) : window;
  const size_t advance = hit != nullptr ? length + dl : length;
  if (plainEnd < s.cursor) plainEnd = s.cursor;
  if (plainEnd < s.cursor + length) plainEnd += plainRun(s.block.data() + plainEnd, s.end - plainEnd);
  doc.record = std::string_view(start, length);
  doc.recordPlain = s.cursor + length <= plainEnd;
  if (doc.recordPlain) {
    doc.outputChars = static_cast<int32_t>(length);
    shown = doc.record;
  } else {
    // As takeRecord leaves it: every NUL a blank of the code page.
    if (std::memchr(start, '\0', length) != nullptr)
      std::replace(start, start + length, '\0', static_cast<char>(doc.ebcdic ? 0x40 : 0x20));
    finishRecord(doc);
    shown = doc.output;
  }
  s.cursor += advance;
  doc.position += static_cast<int64_t>(advance);
  return true;
}

}  // namespace ostrell::linefmt
