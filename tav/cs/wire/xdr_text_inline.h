// Inline road of the texts that hit replies are full of: an ASCII text that
// lies whole in the stream's window is checked and narrowed in place, with
// no call. Anything else (no window, the window's end, a character of 0x80
// or more, a text without its zero, no room) is left untouched for the
// primitive of wire_stream.cpp, which stays the one definition of a text and
// gives the very same result on this road's texts. Private to tav/cs/wire.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "tav/cs/uconv/uconv.h"
#include "tav/cs/wire/wire_stream.h"

#if defined(__SSE2__) && defined(__x86_64__)
#include <emmintrin.h>
#endif

namespace qvrxdr {

// True when `chars` units at w (00 xx, or FF ~xx complemented) are all
// characters 0x01 to 0x7F; they are then narrowed into out[0..chars).
inline bool narrowUnits(const uint8_t* w, uint32_t chars, bool complemented, char* out) {
  uint32_t i = 0;
#if defined(__SSE2__) && defined(__x86_64__)
  if (chars >= 8) {
    const __m128i flip = _mm_set1_epi8(complemented ? static_cast<char>(0xFF) : 0);
    const __m128i lowBytes = _mm_set1_epi16(0x00FF);
    const __m128i zero = _mm_setzero_si128();
    const __m128i limit = _mm_set1_epi16(0x80);
    // Eight units at a time; the last eight overlap the ones before when the
    // count is not a multiple of eight, so no load passes the text.
    for (;;) {
      if (i + 8 > chars) i = chars - 8;
      const __m128i x = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(w + 2 * i)), flip);
      const __m128i c = _mm_srli_epi16(x, 8);
      const __m128i ok = _mm_and_si128(
          _mm_and_si128(_mm_cmpeq_epi16(_mm_and_si128(x, lowBytes), zero), _mm_cmpgt_epi16(c, zero)),
          _mm_cmplt_epi16(c, limit));
      if (_mm_movemask_epi8(ok) != 0xFFFF) return false;
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(c, c));
      i += 8;
      if (i >= chars) return true;
    }
  }
#endif
  const uint8_t flip = complemented ? 0xFF : 0x00;
  uint8_t bad = 0;
  for (; i < chars; ++i) {
    const auto c = static_cast<uint8_t>(w[2 * i + 1] ^ flip);
    bad |= static_cast<uint8_t>((w[2 * i] ^ flip) | (c & 0x80) | (c == 0 ? 0x80 : 0));
    out[i] = static_cast<char>(c);
  }
  return bad == 0;
}

// The road's text at the window's start: its wire count (a count unit, then
// the units, the zero unit last, padded to four bytes) when the road takes
// it, else 0. A count of zero is not the road's.
inline uint32_t asciiTextAhead(const QvrXdrStream* s) {
  if (s->op != QVR_XDR_DECODE || s->avail < 8 || !s->wide || s->clientCcsid != UCONV_CCSID_UTF8 ||
      s->toWire == nullptr || s->toClient == nullptr) {
    return 0;
  }
  uint32_t be;
  std::memcpy(&be, s->next, 4);
  const uint32_t count = __builtin_bswap32(be);
  if (count < 2 || count % 2 != 0 || count > QVR_XDR_MAX_TEXT_BYTES) return 0;
  const uint32_t padded = (count + 3) & ~3u;
  if (padded > s->avail - 4) return 0;
  const uint8_t* w = s->next + 4;
  if (w[count - 2] != 0 || w[count - 1] != 0) return 0;
  return count;
}

inline void skipText(QvrXdrStream* s, uint32_t count) {
  const uint32_t step = 4 + ((count + 3) & ~3u);
  s->next += step;
  s->avail -= step;
}

// True, with the unit read, when the window starts with a zero count (no
// text at all).
inline bool noTextAhead(QvrXdrStream* s) {
  if (s->op != QVR_XDR_DECODE || s->avail < 4) return false;
  uint32_t be;
  std::memcpy(&be, s->next, 4);
  if (be != 0) return false;
  s->next += 4;
  s->avail -= 4;
  return true;
}

// A text into a fixed array of `size` bytes.
inline bool fixedText(QvrXdrStream* s, char* array, uint32_t size) {
  if (size > 0 && noTextAhead(s)) {
    array[0] = '\0';
    return true;
  }
  if (const uint32_t count = asciiTextAhead(s)) {
    const uint32_t chars = count / 2 - 1;
    if (chars < size &&
        narrowUnits(s->next + 4, chars, s->stringMode == QVR_XDR_STRING_COMPLEMENTED, array)) {
      array[chars] = '\0';
      skipText(s, count);
      return true;
    }
  }
  return QvrXdr_FixedString(s, array, size);
}

// A text into a fixed array, its size taken from the array.
template <size_t N>
bool fixed(QvrXdrStream* s, char (&array)[N]) {
  return fixedText(s, array, static_cast<uint32_t>(N));
}

// A text into *text: an existing buffer of `limit` bytes, or a new block
// when *text is null (the primitive's String).
inline bool stringText(QvrXdrStream* s, char** text, uint32_t limit) {
  if (noTextAhead(s)) {
    if (*text != nullptr && limit > 0) (*text)[0] = '\0';
    return true;
  }
  if (const uint32_t count = asciiTextAhead(s)) {
    const uint32_t chars = count / 2 - 1;
    const bool complemented = s->stringMode == QVR_XDR_STRING_COMPLEMENTED;
    if (*text != nullptr) {
      if (chars < limit && narrowUnits(s->next + 4, chars, complemented, *text)) {
        (*text)[chars] = '\0';
        skipText(s, count);
        return true;
      }
    } else if (auto* out = static_cast<char*>(std::malloc(chars + 1))) {
      if (narrowUnits(s->next + 4, chars, complemented, out)) {
        out[chars] = '\0';
        *text = out;
        skipText(s, count);
        return true;
      }
      std::free(out);
    }
  }
  return QvrXdr_String(s, text, limit);
}

// QvrXdr_Has without the call.
inline bool has(const QvrXdrStream* s, uint32_t flag) { return s->op == QVR_XDR_FREE || (s->flags & flag) != 0; }

// A present optional record decoded into the record that is already there
// (a template's), with its codec called straight; anything else goes to
// QvrXdr_Optional.
template <class T>
inline bool presentInPlace(QvrXdrStream* s, T** record, size_t size, bool (*codec)(QvrXdrStream*, void*)) {
  if (s->op == QVR_XDR_DECODE && s->avail >= 4 && *record != nullptr) {
    uint32_t word;
    std::memcpy(&word, s->next, 4);
    if (word == 0) {
      s->next += 4;
      s->avail -= 4;
      return codec(s, *record);
    }
  }
  return QvrXdr_Optional(s, reinterpret_cast<void**>(record), size, codec);
}

}  // namespace qvrxdr
