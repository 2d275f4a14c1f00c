// Finding the records of a delimited document straight in the read block,
// for the road that cuts a document into pages: inline, since it runs once a
// record over reports of millions of records.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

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
// the same test as plainAscii, 64 bytes at a time.
inline size_t plainRun(const char* p, size_t n) {
  size_t i = 0;
#if defined(__SSE2__)
  // Plain bytes are exactly those above zero as signed bytes.
  const __m128i zero = _mm_setzero_si128();
  const auto plain16 = [&](size_t at) {
    return _mm_cmpgt_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at)), zero);
  };
  for (; i + 64 <= n; i += 64) {
    const __m128i all = _mm_and_si128(_mm_and_si128(plain16(i), plain16(i + 16)),
                                      _mm_and_si128(plain16(i + 32), plain16(i + 48)));
    if (_mm_movemask_epi8(all) != 0xFFFF) break;
  }
  for (; i + 16 <= n; i += 16)
    if (_mm_movemask_epi8(plain16(i)) != 0xFFFF) break;
#endif
  while (i < n && p[i] != '\0' && static_cast<unsigned char>(p[i]) < 0x80) ++i;
  return i;
}

}  // namespace ostrell::linefmt
