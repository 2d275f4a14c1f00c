// The wire encoding primitives: units, strings with their code-page
// conversion and complemented form, arrays, optional records, typed values,
// and the byte-order helpers that the framing and the local files share.
#include "tav/cs/wire/wire_stream.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>

#include "tav/cs/uconv/uconv.h"

#if defined(__SSE2__) && defined(__x86_64__)
#include <emmintrin.h>
#endif

static_assert(sizeof(QvrValue) == 8, "a value cell is 8 bytes");
// The text shortcuts move four characters in one 64-bit word, and the folder
// field's value area is one block seen in several widths: both take the
// little-endian layout of the hosts this system runs on.
static_assert(std::endian::native == std::endian::little, "little-endian host");

namespace {

// Small texts are transformed on the stack; longer ones get a heap block.
constexpr uint32_t kStackText = 512;
// Big counted blocks are read in steps of this size, so that memory only
// grows as fast as a peer's bytes actually arrive.
constexpr uint32_t kReadStep = 64u * 1024u;
// The memory writer's window grows by at least this much at a time.
constexpr size_t kWriterStep = 64u * 1024u;
// Arrays of unknown remaining input start with this many elements and double.
constexpr uint32_t kFirstElements = 64;

bool fail(QvrXdrStream* s, QvrXdrFault fault) {
  if (s->fault == QVR_XDR_FAULT_NONE) s->fault = fault;
  return false;
}

bool convertFailed(QvrXdrStream* s, int rc) {
  s->lastError = rc;
  return fail(s, QVR_XDR_FAULT_CONVERT);
}

uint32_t padOf(uint64_t count) { return static_cast<uint32_t>((4 - count % 4) % 4); }

inline bool fits(const QvrXdrStream* s, uint64_t count) {
  return !s->remainingKnown || count <= s->avail + s->remaining;
}

// What the window holds goes first; the reader is asked for the rest.
__attribute__((noinline)) bool readSlow(QvrXdrStream* s, uint8_t* buffer, uint32_t count) {
  const uint32_t take = std::min(count, s->avail);
  if (take > 0) {
    std::memcpy(buffer, s->next, take);
    s->next += take;
    s->avail -= take;
  }
  if (take == count) return true;
  if (s->reader == nullptr || !s->reader(s, buffer + take, count - take)) return fail(s, QVR_XDR_FAULT_IO);
  return true;
}

inline bool readBytes(QvrXdrStream* s, void* buffer, uint32_t count) {
  if (count == 0) return true;
  if (count <= s->avail) {
    std::memcpy(buffer, s->next, count);
    s->next += count;
    s->avail -= count;
    return true;
  }
  return readSlow(s, static_cast<uint8_t*>(buffer), count);
}

__attribute__((noinline)) bool writeSlow(QvrXdrStream* s, const uint8_t* bytes, uint32_t count) {
  const uint32_t put = std::min(count, s->avail);
  if (put > 0) {
    std::memcpy(s->next, bytes, put);
    s->next += put;
    s->avail -= put;
  }
  if (put == count) return true;
  if (s->writer == nullptr || !s->writer(s, bytes + put, count - put)) return fail(s, QVR_XDR_FAULT_IO);
  return true;
}

inline bool writeBytes(QvrXdrStream* s, const void* bytes, uint32_t count) {
  if (count == 0) return true;
  if (count <= s->avail) {
    std::memcpy(s->next, bytes, count);
    s->next += count;
    s->avail -= count;
    return true;
  }
  return writeSlow(s, static_cast<const uint8_t*>(bytes), count);
}

bool readPad(QvrXdrStream* s, uint64_t count) {
  uint8_t pad[4];
  return readBytes(s, pad, padOf(count));
}

bool writePad(QvrXdrStream* s, uint64_t count) {
  static const uint8_t zeros[4] = {0, 0, 0, 0};
  return writeBytes(s, zeros, padOf(count));
}

inline bool putUnit(QvrXdrStream* s, uint32_t value) {
  const uint32_t be = __builtin_bswap32(value);
  return writeBytes(s, &be, 4);
}

inline bool getUnit(QvrXdrStream* s, uint32_t* value) {
  uint32_t be;
  if (!readBytes(s, &be, 4)) return false;
  *value = __builtin_bswap32(be);
  return true;
}

// The string transform: the converters speak UCS-2 low byte first, the wire
// high byte first, and logon texts travel complemented. Units (or bytes) are
// changed up to the first zero one, which itself stays, so a complemented
// text still ends in zero. Applying it twice gives the input back.
void transform(uint8_t* p, size_t size, bool wide, bool complemented) {
  if (wide) {
    for (size_t i = 0; i + 1 < size; i += 2) {
      if (p[i] == 0 && p[i + 1] == 0) break;
      uint8_t a = p[i], b = p[i + 1];
      if (complemented) {
        a = static_cast<uint8_t>(~a);
        b = static_cast<uint8_t>(~b);
      }
      p[i] = b;
      p[i + 1] = a;
    }
  } else if (complemented) {
    for (size_t i = 0; i < size && p[i] != 0; ++i) p[i] = static_cast<uint8_t>(~p[i]);
  }
}

// UTF-8 and UCS-2 agree on ASCII: such texts skip the converter (with the
// very bytes it would give), which keeps hit lists fast.
bool asciiShortcut(const QvrXdrStream* s) {
  return s->wide && s->clientCcsid == UCONV_CCSID_UTF8 && s->toWire != nullptr && s->toClient != nullptr;
}

// A heap or stack block that frees itself.
class Scratch {
 public:
  uint8_t* get(size_t size) {
    if (size <= sizeof(local_)) return local_;
    heap_ = static_cast<uint8_t*>(std::malloc(size));
    return heap_;
  }
  ~Scratch() {
    if (heap_ != nullptr) std::free(heap_);
  }

 private:
  uint8_t local_[kStackText];
  uint8_t* heap_ = nullptr;
};

// Encodes `n` bytes of client text, the NUL among them (text[n-1] == 0).
bool encodeText(QvrXdrStream* s, const char* text, size_t n) {
  const auto* in = reinterpret_cast<const uint8_t*>(text);
  const bool complemented = s->stringMode == QVR_XDR_STRING_COMPLEMENTED;
  if (n > QVR_XDR_MAX_TEXT_BYTES) return fail(s, QVR_XDR_FAULT_LIMIT);
  if (asciiShortcut(s)) {
    // ASCII widens to UCS-2 by itself; the text is widened straight into the
    // window when it fits, and takes the converter's road at its first byte
    // of 0x80 or more.
    const size_t size = 2 * n;
    const size_t padded = size + padOf(size);
    Scratch scratch;
    const bool direct = 4 + padded <= s->avail;
    uint8_t* out = direct ? s->next + 4 : scratch.get(padded);
    if (out == nullptr) return fail(s, QVR_XDR_FAULT_MEMORY);
    const uint16_t hi = complemented ? 0x00FF : 0x0000;
    const uint8_t flip = complemented ? 0xFF : 0x00;
    const size_t chars = n - 1;
    uint8_t any = 0;
    size_t i = 0;
    const uint64_t mask64 = complemented ? ~0ULL : 0ULL;
#if defined(__SSE2__) && defined(__x86_64__)
    // Eight characters at a time: each byte behind a zero byte, as a unit.
    const __m128i flipAll = _mm_set1_epi8(static_cast<char>(flip));
    for (; i + 8 <= chars; i += 8) {
      uint64_t eight;
      std::memcpy(&eight, in + i, 8);
      any |= static_cast<uint8_t>((eight & 0x8080808080808080ULL) != 0 ? 0x80 : 0);
      const __m128i c = _mm_cvtsi64_si128(static_cast<long long>(eight));
      const __m128i units = _mm_xor_si128(_mm_unpacklo_epi8(_mm_setzero_si128(), c), flipAll);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i), units);
    }
#endif
    // Four characters at a time: each byte into the low half of a unit.
    for (; i + 4 <= chars; i += 4) {
      uint32_t four;
      std::memcpy(&four, in + i, 4);
      any |= static_cast<uint8_t>(((four >> 24) | (four >> 16) | (four >> 8) | four) & 0x80);
      uint64_t x = four;
      x = (x | (x << 16)) & 0x0000FFFF0000FFFFULL;
      x = (x | (x << 8)) & 0x00FF00FF00FF00FFULL;
      x = (x << 8) ^ mask64;
      std::memcpy(out + 2 * i, &x, 8);
    }
    for (; i < chars; ++i) {
      any |= in[i];
      const auto unit = static_cast<uint16_t>(hi | (static_cast<uint16_t>(in[i] ^ flip) << 8));
      std::memcpy(out + 2 * i, &unit, 2);  // bytes: high, low
    }
    if ((any & 0x80) == 0) {
      std::memset(out + size - 2, 0, 2 + padOf(size));
      if (direct) {
        const uint32_t be = __builtin_bswap32(static_cast<uint32_t>(size));
        std::memcpy(s->next, &be, 4);
        s->next += 4 + padded;
        s->avail -= static_cast<uint32_t>(4 + padded);
        return true;
      }
      return putUnit(s, static_cast<uint32_t>(size)) && writeBytes(s, out, static_cast<uint32_t>(padded));
    }
  }
  void* converted = nullptr;
  uint32_t size = 0;
  if (s->toWire != nullptr) {
    const int rc = Uconv_ConvertAlloc(s->toWire, in, static_cast<uint32_t>(n), &converted, &size);
    if (rc != UCONV_OK) return convertFailed(s, rc);
  } else {
    converted = std::malloc(n);
    if (converted == nullptr) return fail(s, QVR_XDR_FAULT_MEMORY);
    std::memcpy(converted, in, n);
    size = static_cast<uint32_t>(n);
  }
  transform(static_cast<uint8_t*>(converted), size, s->wide != 0, complemented);
  const bool ok = putUnit(s, size) && writeBytes(s, converted, size) && writePad(s, size);
  std::free(converted);
  return ok;
}

// Ends a text that the peer sent without its terminating zero inside `room`.
bool terminate(QvrXdrStream* s, char* out, uint32_t written, uint32_t room) {
  if (written > 0 && out[written - 1] == '\0') return true;
  if (written < room) {
    out[written] = '\0';
    return true;
  }
  return convertFailed(s, UCONV_OUTPUT_TOO_SMALL);
}

// Checks `chars` wire units (00 xx, or FF ~xx when complemented) for
// characters from 0x01 to 0x7F, narrowing them into `out` when given. Four
// units at a time: the high bytes must be zero and the low ones below 0x80
// and not zero.
bool narrowAscii(const uint8_t* w, uint32_t chars, bool complemented, char* out) {
  const uint64_t flip = complemented ? ~0ULL : 0ULL;
  uint64_t bad = 0;
  uint32_t i = 0;
#if defined(__SSE2__) && defined(__x86_64__)
  // Eight units at a time: as 16-bit lanes the high byte of a unit is the
  // lane's low byte, which must be zero; the character is its high byte.
  const __m128i flipAll = _mm_set1_epi8(static_cast<char>(flip));
  const __m128i lowBytes = _mm_set1_epi16(0x00FF);
  const __m128i zero = _mm_setzero_si128();
  const __m128i limit = _mm_set1_epi16(0x80);
  for (; i + 8 <= chars; i += 8) {
    const __m128i x = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(w + 2 * i)), flipAll);
    const __m128i c = _mm_srli_epi16(x, 8);
    const __m128i ok = _mm_and_si128(_mm_and_si128(_mm_cmpeq_epi16(_mm_and_si128(x, lowBytes), zero),
                                                    _mm_cmpgt_epi16(c, zero)),
                                     _mm_cmplt_epi16(c, limit));
    if (_mm_movemask_epi8(ok) != 0xFFFF) return false;
    if (out != nullptr) _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(c, c));
  }
#endif
  for (; i + 4 <= chars; i += 4) {
    uint64_t x;
    std::memcpy(&x, w + 2 * i, 8);
    x ^= flip;
    const uint64_t y = (x >> 8) & 0x00FF00FF00FF00FFULL;  // the four characters, one a lane
    bad |= (x & 0x00FF00FF00FF00FFULL) | (y & 0x0080008000800080ULL) |
           ((y - 0x0001000100010001ULL) & ~y & 0x8000800080008000ULL);
    if (out != nullptr) {
      const uint64_t z = y | (y >> 8);
      const uint32_t four = static_cast<uint32_t>((z & 0xFFFF) | ((z >> 16) & 0xFFFF0000ULL));
      std::memcpy(out + i, &four, 4);
    }
  }
  for (; i < chars; ++i) {
    const auto c = static_cast<uint8_t>(w[2 * i + 1] ^ static_cast<uint8_t>(flip));
    bad |= static_cast<uint8_t>((w[2 * i] ^ static_cast<uint8_t>(flip)) | (c & 0x80) | (c == 0 ? 0x80 : 0));
    if (out != nullptr) out[i] = static_cast<char>(c);
  }
  return bad == 0;
}

// An ASCII text read straight from the window: every unit but the last is
// 00 xx (FF ~xx when complemented) with xx a character below 0x80, and the
// last is the zero unit. Anything else takes the converter's road.
bool decodeAsciiFromWindow(QvrXdrStream* s, char** text, uint32_t count, uint32_t limit, bool* done) {
  *done = false;
  const uint32_t padded = count + padOf(count);
  if (count < 2 || count % 2 != 0 || padded > s->avail) return true;
  const uint8_t* w = s->next;
  const uint32_t chars = count / 2 - 1;
  if (w[count - 2] != 0 || w[count - 1] != 0) return true;
  const uint8_t hi = s->stringMode == QVR_XDR_STRING_COMPLEMENTED ? 0xFF : 0x00;
  // Narrowed straight into its place while checked; a text that turns out
  // not to be ASCII is done again by the converter's road, which overwrites
  // (or frees) what was narrowed.
  char* out = *text;
  const bool fresh = out == nullptr;
  if (fresh) {
    out = static_cast<char*>(std::malloc(chars + 1));
    if (out == nullptr) return fail(s, QVR_XDR_FAULT_MEMORY);
  } else if (chars + 1 > limit) {
    return true;  // the converter's road reports what does not fit
  }
  if (!narrowAscii(w, chars, hi != 0, out)) {
    if (fresh) std::free(out);
    return true;
  }
  out[chars] = '\0';
  *text = out;
  s->next += padded;
  s->avail -= padded;
  *done = true;
  return true;
}

// Decodes `count` wire bytes (already checked against the limits) into an
// existing buffer of `limit` bytes, or into a new allocation when *text is null.
bool decodeText(QvrXdrStream* s, char** text, uint32_t count, uint32_t limit) {
  if (asciiShortcut(s)) {
    bool done = false;
    if (!decodeAsciiFromWindow(s, text, count, limit, &done)) return false;
    if (done) return true;
  }
  Scratch scratch;
  uint8_t* wire = scratch.get(count);
  if (wire == nullptr) return fail(s, QVR_XDR_FAULT_MEMORY);
  if (!readBytes(s, wire, count) || !readPad(s, count)) return false;
  const bool complemented = s->stringMode == QVR_XDR_STRING_COMPLEMENTED;
  transform(wire, count, s->wide != 0, complemented);

  // ASCII shortcut: units 00 xx with xx below 0x80 narrow to one byte each.
  if (asciiShortcut(s) && count % 2 == 0) {
    bool ascii = true;
    for (uint32_t i = 0; i < count && ascii; i += 2) ascii = wire[i + 1] == 0 && wire[i] < 0x80;
    if (ascii) {
      const uint32_t chars = count / 2;
      char* out = *text;
      uint32_t room = limit;
      if (out == nullptr) {
        out = static_cast<char*>(std::malloc(chars + 1));
        if (out == nullptr) return fail(s, QVR_XDR_FAULT_MEMORY);
        room = chars + 1;
      } else if (chars > room) {
        return convertFailed(s, UCONV_OUTPUT_TOO_SMALL);
      }
      for (uint32_t i = 0; i < chars; ++i) out[i] = static_cast<char>(wire[2 * i]);
      if (!terminate(s, out, chars, room)) {
        if (*text == nullptr) std::free(out);
        return false;
      }
      *text = out;
      return true;
    }
  }

  if (*text != nullptr) {
    uint32_t written = limit;
    if (s->toClient != nullptr) {
      if (limit == 0) return convertFailed(s, UCONV_OUTPUT_TOO_SMALL);
      const int rc = Uconv_Convert(s->toClient, wire, count, *text, &written);
      if (rc != UCONV_OK) return convertFailed(s, rc);
    } else {
      if (count > limit) return convertFailed(s, UCONV_OUTPUT_TOO_SMALL);
      std::memcpy(*text, wire, count);
      written = count;
    }
    return terminate(s, *text, written, limit);
  }

  void* converted = nullptr;
  uint32_t size = 0;
  if (s->toClient != nullptr) {
    const int rc = Uconv_ConvertAlloc(s->toClient, wire, count, &converted, &size);
    if (rc != UCONV_OK) return convertFailed(s, rc);
  } else {
    converted = std::malloc(count);
    if (converted == nullptr) return fail(s, QVR_XDR_FAULT_MEMORY);
    std::memcpy(converted, wire, count);
    size = count;
  }
  char* out = static_cast<char*>(converted);
  if (size == 0 || out[size - 1] != '\0') {
    // A peer's text without its zero gets one, so nobody reads past it.
    char* longer = static_cast<char*>(std::realloc(out, size + 1));
    if (longer == nullptr) {
      std::free(out);
      return fail(s, QVR_XDR_FAULT_MEMORY);
    }
    longer[size] = '\0';
    out = longer;
  }
  *text = out;
  return true;
}

bool readTextCount(QvrXdrStream* s, uint32_t* count) {
  if (!getUnit(s, count)) return false;
  if (*count > QVR_XDR_MAX_TEXT_BYTES || !fits(s, static_cast<uint64_t>(*count) + padOf(*count))) {
    return fail(s, QVR_XDR_FAULT_LIMIT);
  }
  return true;
}

// Memory ends of a stream. The writer's window is the free room of `out`,
// which is kept sized to its capacity while the stream writes; the reader's
// window is the whole input, so the reader itself has nothing more to give.
bool memoryWrite(QvrXdrStream* s, const void* bytes, uint32_t count) {
  auto* m = static_cast<QvrXdrMemory*>(s->io);
  const size_t used = s->next == nullptr ? m->out.size() : static_cast<size_t>(s->next - m->out.data());
  m->out.resize(std::max<size_t>({used + count, m->out.size() + m->out.size() / 2, used + kWriterStep}));
  std::memcpy(m->out.data() + used, bytes, count);
  s->next = m->out.data() + used + count;
  s->avail = static_cast<uint32_t>(std::min<size_t>(m->out.size() - used - count, UINT32_MAX));
  return true;
}

bool memoryRead(QvrXdrStream*, void*, uint32_t) { return false; }

}  // namespace

extern "C" {

bool QvrXdr_Create(QvrXdrStream* s, UconvServices* services, uint32_t clientCcsid, uint32_t wireCcsid) {
  s->op = QVR_XDR_FREE;
  s->stringMode = QVR_XDR_STRING_NORMAL;
  s->lastError = 0;
  s->fault = QVR_XDR_FAULT_NONE;
  s->wide = Uconv_IsUcs2Ccsid(static_cast<int32_t>(wireCcsid)) ? 1 : 0;
  s->clientCcsid = clientCcsid;
  s->toClient = nullptr;
  s->toWire = nullptr;
  if (clientCcsid == 0) return true;
  int rc = Uconv_Open(services, static_cast<int32_t>(clientCcsid), static_cast<int32_t>(wireCcsid), &s->toWire);
  if (rc == UCONV_OK) {
    rc = Uconv_Open(services, static_cast<int32_t>(wireCcsid), static_cast<int32_t>(clientCcsid), &s->toClient);
  }
  if (rc != UCONV_OK) {
    Uconv_Close(s->toWire);
    s->toWire = nullptr;
    s->toClient = nullptr;
    s->lastError = rc;
    return false;
  }
  return true;
}

bool QvrXdr_CloseConverters(QvrXdrStream* s, int flag) {
  if (flag == 0) return true;
  const int rcClient = Uconv_Close(s->toClient);
  const int rcWire = Uconv_Close(s->toWire);
  s->toClient = nullptr;
  s->toWire = nullptr;
  const int rc = rcClient != UCONV_OK ? rcClient : rcWire;
  if (rc != UCONV_OK) {
    s->lastError = rc;
    return false;
  }
  return true;
}

bool QvrXdr_Reset(QvrXdrStream* s) {
  s->stringMode = QVR_XDR_STRING_NORMAL;
  s->lastError = 0;
  s->fault = QVR_XDR_FAULT_NONE;
  return true;
}

bool QvrXdr_Free(QvrXdrCodec codec, void* record) {
  if (record == nullptr) return true;
  QvrXdrStream s{};
  s.op = QVR_XDR_FREE;
  return codec(&s, record);
}

bool QvrXdr_NoOp(QvrXdrStream*, void*) { return true; }

bool QvrXdr_Fits(const QvrXdrStream* s, uint64_t count) { return fits(s, count); }

bool QvrXdr_Has(const QvrXdrStream* s, uint32_t flag) {
  return s->op == QVR_XDR_FREE || (s->flags & flag) != 0;
}

bool QvrXdr_U32(QvrXdrStream* s, uint32_t* value) {
  switch (s->op) {
    case QVR_XDR_ENCODE: return putUnit(s, *value);
    case QVR_XDR_DECODE: return getUnit(s, value);
    default: return true;
  }
}

bool QvrXdr_I32(QvrXdrStream* s, int32_t* value) {
  return QvrXdr_U32(s, reinterpret_cast<uint32_t*>(value));
}

bool QvrXdr_I16(QvrXdrStream* s, int16_t* value) {
  if (s->op == QVR_XDR_ENCODE) return putUnit(s, static_cast<uint32_t>(static_cast<int32_t>(*value)));
  if (s->op != QVR_XDR_DECODE) return true;
  uint32_t unit = 0;
  if (!getUnit(s, &unit)) return false;
  *value = static_cast<int16_t>(unit & 0xFFFFu);
  return true;
}

bool QvrXdr_U16(QvrXdrStream* s, uint16_t* value) {
  if (s->op == QVR_XDR_ENCODE) return putUnit(s, *value);
  if (s->op != QVR_XDR_DECODE) return true;
  uint32_t unit = 0;
  if (!getUnit(s, &unit)) return false;
  *value = static_cast<uint16_t>(unit & 0xFFFFu);
  return true;
}

bool QvrXdr_I64(QvrXdrStream* s, int64_t* value) {
  if (s->op == QVR_XDR_ENCODE) {
    uint8_t units[8];
    const auto v = static_cast<uint64_t>(*value);
    QvrXdr_WriteBe64(units, static_cast<uint32_t>(v >> 32), static_cast<uint32_t>(v));
    return writeBytes(s, units, 8);
  }
  if (s->op != QVR_XDR_DECODE) return true;
  uint8_t units[8];
  if (!readBytes(s, units, 8)) return false;
  *value = static_cast<int64_t>(QvrXdr_ReadBe64(units));
  return true;
}

bool QvrXdr_Double(QvrXdrStream* s, double* value) {
  int64_t bits = 0;
  std::memcpy(&bits, value, sizeof bits);
  if (!QvrXdr_I64(s, &bits)) return false;
  if (s->op == QVR_XDR_DECODE) std::memcpy(value, &bits, sizeof bits);
  return true;
}

bool QvrXdr_Long(QvrXdrStream* s, int64_t* value) {
  if ((s->flags & QVR_XDR_FLAG_INT64) != 0) return QvrXdr_I64(s, value);
  if (s->op == QVR_XDR_ENCODE) return putUnit(s, static_cast<uint32_t>(static_cast<uint64_t>(*value)));
  if (s->op != QVR_XDR_DECODE) return true;
  uint32_t unit = 0;
  if (!getUnit(s, &unit)) return false;
  *value = static_cast<int32_t>(unit);
  return true;
}

bool QvrXdr_Byte(QvrXdrStream* s, uint8_t* value) {
  uint8_t unit[4] = {0, 0, 0, 0};
  if (s->op == QVR_XDR_ENCODE) {
    unit[0] = *value;
    return writeBytes(s, unit, 4);
  }
  if (s->op != QVR_XDR_DECODE) return true;
  if (!readBytes(s, unit, 4)) return false;
  *value = unit[0];
  return true;
}

bool QvrXdr_Opaque(QvrXdrStream* s, void* buffer, uint32_t count) {
  if (s->op == QVR_XDR_ENCODE) return writeBytes(s, buffer, count) && writePad(s, count);
  if (s->op != QVR_XDR_DECODE) return true;
  if (!fits(s, static_cast<uint64_t>(count) + padOf(count))) return fail(s, QVR_XDR_FAULT_LIMIT);
  return readBytes(s, buffer, count) && readPad(s, count);
}

bool QvrXdr_CountedOpaque(QvrXdrStream* s, void** data, uint32_t* length) {
  if (s->op == QVR_XDR_FREE) {
    std::free(*data);
    *data = nullptr;
    *length = 0;
    return true;
  }
  if (s->op == QVR_XDR_ENCODE) {
    if (*length != 0 && *data == nullptr) return fail(s, QVR_XDR_FAULT_BAD_DATA);
    return putUnit(s, *length) && QvrXdr_Opaque(s, *data, *length);
  }
  uint32_t count = 0;
  if (!getUnit(s, &count)) return false;
  if (count == 0) {
    *length = 0;
    return true;
  }
  if (count > QVR_XDR_MAX_OPAQUE_BYTES || !fits(s, static_cast<uint64_t>(count) + padOf(count))) {
    return fail(s, QVR_XDR_FAULT_LIMIT);
  }
  if (*data != nullptr) {
    if (count > *length) return fail(s, QVR_XDR_FAULT_LIMIT);
    if (!readBytes(s, *data, count) || !readPad(s, count)) return false;
    *length = count;
    return true;
  }
  // Grow with the bytes that actually arrive: a peer that announces much and
  // sends little never makes us hold more than it sent.
  uint8_t* block = nullptr;
  uint32_t have = 0;
  while (have < count) {
    const uint32_t step = std::min(count - have, kReadStep);
    auto* bigger = static_cast<uint8_t*>(std::realloc(block, have + step));
    if (bigger == nullptr) {
      std::free(block);
      return fail(s, QVR_XDR_FAULT_MEMORY);
    }
    block = bigger;
    if (!readBytes(s, block + have, step)) {
      std::free(block);
      return false;
    }
    have += step;
  }
  if (!readPad(s, count)) {
    std::free(block);
    return false;
  }
  *data = block;
  *length = count;
  return true;
}

bool QvrXdr_String(QvrXdrStream* s, char** text, uint32_t limit) {
  if (s->op == QVR_XDR_FREE) {
    std::free(*text);
    *text = nullptr;
    return true;
  }
  if (s->op == QVR_XDR_ENCODE) {
    if (*text == nullptr) return putUnit(s, 0);
    return encodeText(s, *text, std::strlen(*text) + 1);
  }
  uint32_t count = 0;
  if (!readTextCount(s, &count)) return false;
  if (count == 0) {
    if (*text != nullptr && limit > 0) (*text)[0] = '\0';
    return true;
  }
  return decodeText(s, text, count, limit);
}

bool QvrXdr_FixedString(QvrXdrStream* s, char* array, uint32_t size) {
  if (s->op == QVR_XDR_FREE || size == 0) return true;
  if (s->op == QVR_XDR_ENCODE) {
    // A full array without its NUL goes out cut to what the peer's array holds.
    const size_t n = strnlen(array, size - 1);
    if (array[n] == '\0') return encodeText(s, array, n + 1);
    Scratch scratch;
    auto* cut = reinterpret_cast<char*>(scratch.get(n + 1));
    if (cut == nullptr) return fail(s, QVR_XDR_FAULT_MEMORY);
    std::memcpy(cut, array, n);
    cut[n] = '\0';
    return encodeText(s, cut, n + 1);
  }
  uint32_t count = 0;
  if (!readTextCount(s, &count)) return false;
  if (count == 0) {
    array[0] = '\0';
    return true;
  }
  char* target = array;
  return decodeText(s, &target, count, size);
}

bool QvrXdr_Array(QvrXdrStream* s, void** elements, uint16_t* count, uint16_t maximum, uint16_t capacity,
                  size_t elementSize, QvrXdrCodec codec) {
  if (s->op == QVR_XDR_FREE) {
    auto* p = static_cast<uint8_t*>(*elements);
    if (p == nullptr) return true;
    for (uint32_t i = 0; i < *count; ++i) codec(s, p + i * elementSize);
    std::free(p);
    *elements = nullptr;
    return true;
  }
  if (s->op == QVR_XDR_ENCODE) {
    if (*count > maximum) return fail(s, QVR_XDR_FAULT_LIMIT);
    if (*count != 0 && *elements == nullptr) return fail(s, QVR_XDR_FAULT_BAD_DATA);
    if (!putUnit(s, *count)) return false;
    auto* p = static_cast<uint8_t*>(*elements);
    for (uint32_t i = 0; i < *count; ++i) {
      if (!codec(s, p + i * elementSize)) return false;
    }
    return true;
  }
  uint16_t wanted = 0;
  if (!QvrXdr_U16(s, &wanted)) return false;
  // Every element takes at least one unit on the wire.
  if (wanted > maximum || !fits(s, static_cast<uint64_t>(wanted) * 4)) return fail(s, QVR_XDR_FAULT_LIMIT);
  if (*elements != nullptr) {
    // The peer's count must not carry the decode past the array's end.
    if (wanted > capacity) return fail(s, QVR_XDR_FAULT_LIMIT);
    *count = wanted;
    auto* p = static_cast<uint8_t*>(*elements);
    for (uint32_t i = 0; i < wanted; ++i) {
      if (!codec(s, p + i * elementSize)) return false;
    }
    return true;
  }
  *count = 0;
  if (wanted == 0) return true;
  // The block grows with the elements that decode; the count always names
  // the zeroed elements the block holds, so a failed decode frees cleanly.
  uint32_t room = s->remainingKnown ? wanted : std::min<uint32_t>(wanted, kFirstElements);
  auto* p = static_cast<uint8_t*>(std::calloc(room, elementSize));
  if (p == nullptr) return fail(s, QVR_XDR_FAULT_MEMORY);
  *elements = p;
  *count = static_cast<uint16_t>(room);
  for (uint32_t i = 0; i < wanted; ++i) {
    if (i == room) {
      const uint32_t bigger = std::min<uint32_t>(wanted, room * 2);
      auto* q = static_cast<uint8_t*>(std::realloc(p, bigger * elementSize));
      if (q == nullptr) return fail(s, QVR_XDR_FAULT_MEMORY);
      std::memset(q + room * elementSize, 0, (bigger - room) * elementSize);
      p = q;
      room = bigger;
      *elements = p;
      *count = static_cast<uint16_t>(room);
    }
    if (!codec(s, p + i * elementSize)) return false;
  }
  return true;
}

bool QvrXdr_Optional(QvrXdrStream* s, void** record, size_t recordSize, QvrXdrCodec codec) {
  if (s->op == QVR_XDR_FREE) {
    if (*record == nullptr) return true;
    codec(s, *record);
    std::free(*record);
    *record = nullptr;
    return true;
  }
  if (s->op == QVR_XDR_ENCODE) {
    if (!putUnit(s, *record == nullptr ? 1u : 0u)) return false;
    return *record == nullptr || codec(s, *record);
  }
  uint32_t word = 0;
  if (!getUnit(s, &word)) return false;
  if (word == 1) {
    *record = nullptr;
    return true;
  }
  if (word != 0) return fail(s, QVR_XDR_FAULT_BAD_DATA);
  if (*record == nullptr) {
    *record = std::calloc(1, recordSize);
    if (*record == nullptr) return fail(s, QVR_XDR_FAULT_MEMORY);
  }
  return codec(s, *record);
}

bool QvrXdr_TypedValueLimit(QvrXdrStream* s, QvrValue* value, char type, uint32_t limit) {
  switch (type) {
    case 'B': return QvrXdr_I64(s, &value->b);
    case 'D': return QvrXdr_Double(s, &value->d);
    case 'I': return QvrXdr_I32(s, &value->i);
    case 'N': return QvrXdr_I16(s, &value->n);
    case 'S':
    case 'T': return QvrXdr_String(s, &value->s, std::min<uint32_t>(limit, 255));
    default: return true;
  }
}

bool QvrXdr_TypedValue(QvrXdrStream* s, QvrValue* value, char type) {
  return QvrXdr_TypedValueLimit(s, value, type, 255);
}

uint16_t QvrXdr_ReadBe16(const void* field) {
  const auto* p = static_cast<const uint8_t*>(field);
  return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

uint32_t QvrXdr_ReadBe32(const void* field) {
  const auto* p = static_cast<const uint8_t*>(field);
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

void QvrXdr_WriteBe16(void* field, uint16_t value) {
  auto* p = static_cast<uint8_t*>(field);
  p[0] = static_cast<uint8_t>(value >> 8);
  p[1] = static_cast<uint8_t>(value);
}

void QvrXdr_WriteBe32(void* field, uint32_t value) {
  auto* p = static_cast<uint8_t*>(field);
  p[0] = static_cast<uint8_t>(value >> 24);
  p[1] = static_cast<uint8_t>(value >> 16);
  p[2] = static_cast<uint8_t>(value >> 8);
  p[3] = static_cast<uint8_t>(value);
}

void QvrXdr_WriteBe32b(void* field, uint32_t value) { QvrXdr_WriteBe32(field, value); }

uint64_t QvrXdr_ReadBe64(const void* field) {
  const auto* p = static_cast<const uint8_t*>(field);
  return (static_cast<uint64_t>(QvrXdr_ReadBe32(p)) << 32) | QvrXdr_ReadBe32(p + 4);
}

void QvrXdr_WriteBe64(void* field, uint32_t high, uint32_t low) {
  auto* p = static_cast<uint8_t*>(field);
  QvrXdr_WriteBe32(p, high);
  QvrXdr_WriteBe32(p + 4, low);
}

float QvrXdr_ReadBeFloat(const void* field) { return std::bit_cast<float>(QvrXdr_ReadBe32(field)); }

double QvrXdr_ReadBeDouble(const void* field) { return std::bit_cast<double>(QvrXdr_ReadBe64(field)); }

uint16_t QvrXdr_Be16ToHost(const void* field) {
  uint16_t v;
  std::memcpy(&v, field, sizeof v);
  return static_cast<uint16_t>((v >> 8) | (v << 8));
}

uint32_t QvrXdr_Be32ToHost(const void* field) {
  uint32_t v;
  std::memcpy(&v, field, sizeof v);
  return __builtin_bswap32(v);
}

void QvrXdr_HostToBe16(void* field, uint16_t value) {
  const auto v = static_cast<uint16_t>((value >> 8) | (value << 8));
  std::memcpy(field, &v, sizeof v);
}

void QvrXdr_HostToBe32(void* field, uint32_t value) {
  const uint32_t v = __builtin_bswap32(value);
  std::memcpy(field, &v, sizeof v);
}

}  // extern "C"

void QvrXdr_AttachWriter(QvrXdrStream& s, QvrXdrMemory& memory) {
  s.op = QVR_XDR_ENCODE;
  s.writer = memoryWrite;
  s.reader = nullptr;
  s.io = &memory;
  const size_t used = memory.out.size();
  memory.out.resize(used + kWriterStep);
  s.next = memory.out.data() + used;
  s.avail = static_cast<uint32_t>(std::min<size_t>(memory.out.size() - used, UINT32_MAX));
}

void QvrXdr_FinishWriter(QvrXdrStream& s, QvrXdrMemory& memory) {
  if (s.io == &memory && s.writer == memoryWrite && s.next != nullptr) {
    memory.out.resize(static_cast<size_t>(s.next - memory.out.data()));
  }
  s.next = nullptr;
  s.avail = 0;
}

void QvrXdr_AttachReader(QvrXdrStream& s, QvrXdrMemory& memory) {
  s.op = QVR_XDR_DECODE;
  s.reader = memoryRead;
  s.writer = nullptr;
  s.io = &memory;
  if (memory.pos > memory.in.size()) memory.pos = memory.in.size();
  s.next = const_cast<uint8_t*>(memory.in.data() + memory.pos);
  s.avail = static_cast<uint32_t>(std::min<size_t>(memory.in.size() - memory.pos, UINT32_MAX));
  s.remainingKnown = 1;
  s.remaining = memory.in.size() - memory.pos - s.avail;
}

size_t QvrXdr_Unread(const QvrXdrStream& s) { return s.avail + (s.remainingKnown ? s.remaining : 0); }
