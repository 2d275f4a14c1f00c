// Inline forms of the unit primitives for the codecs of this folder. While
// the item fits the stream's window they move it in place; anything else
// (no window, the window's end, the free operation) goes to the primitive
// of wire_stream.cpp, which stays the one definition of every item.
// Private to tav/cs/wire.
#pragma once

#include <cstdint>
#include <cstring>

#include "tav/cs/wire/wire_stream.h"

namespace qvrxdr {

inline bool putUnit(QvrXdrStream* s, uint32_t v) {
  const uint32_t be = __builtin_bswap32(v);
  std::memcpy(s->next, &be, 4);
  s->next += 4;
  s->avail -= 4;
  return true;
}

inline uint32_t getUnit(QvrXdrStream* s) {
  uint32_t be;
  std::memcpy(&be, s->next, 4);
  s->next += 4;
  s->avail -= 4;
  return __builtin_bswap32(be);
}

inline bool u32(QvrXdrStream* s, uint32_t* v) {
  if (s->avail >= 4) {
    if (s->op == QVR_XDR_ENCODE) return putUnit(s, *v);
    if (s->op == QVR_XDR_DECODE) {
      *v = getUnit(s);
      return true;
    }
  }
  return QvrXdr_U32(s, v);
}

inline bool i32(QvrXdrStream* s, int32_t* v) { return u32(s, reinterpret_cast<uint32_t*>(v)); }

inline bool u16(QvrXdrStream* s, uint16_t* v) {
  if (s->avail >= 4) {
    if (s->op == QVR_XDR_ENCODE) return putUnit(s, *v);
    if (s->op == QVR_XDR_DECODE) {
      *v = static_cast<uint16_t>(getUnit(s));
      return true;
    }
  }
  return QvrXdr_U16(s, v);
}

inline bool i16(QvrXdrStream* s, int16_t* v) {
  if (s->avail >= 4) {
    if (s->op == QVR_XDR_ENCODE) return putUnit(s, static_cast<uint32_t>(static_cast<int32_t>(*v)));
    if (s->op == QVR_XDR_DECODE) {
      *v = static_cast<int16_t>(getUnit(s) & 0xFFFFu);
      return true;
    }
  }
  return QvrXdr_I16(s, v);
}

inline bool byte(QvrXdrStream* s, uint8_t* v) {
  if (s->avail >= 4) {
    if (s->op == QVR_XDR_ENCODE) return putUnit(s, static_cast<uint32_t>(*v) << 24);
    if (s->op == QVR_XDR_DECODE) {
      *v = static_cast<uint8_t>(getUnit(s) >> 24);
      return true;
    }
  }
  return QvrXdr_Byte(s, v);
}

inline bool byte(QvrXdrStream* s, char* v) { return byte(s, reinterpret_cast<uint8_t*>(v)); }
inline bool u32(QvrXdrStream* s, int32_t* v) { return u32(s, reinterpret_cast<uint32_t*>(v)); }
inline bool i32(QvrXdrStream* s, uint32_t* v) { return u32(s, v); }
inline bool u16(QvrXdrStream* s, int16_t* v) { return u16(s, reinterpret_cast<uint16_t*>(v)); }
inline bool i16(QvrXdrStream* s, uint16_t* v) { return i16(s, reinterpret_cast<int16_t*>(v)); }

inline bool i64(QvrXdrStream* s, int64_t* v) {
  if (s->avail >= 8) {
    if (s->op == QVR_XDR_ENCODE) {
      const auto u = static_cast<uint64_t>(*v);
      putUnit(s, static_cast<uint32_t>(u >> 32));
      return putUnit(s, static_cast<uint32_t>(u));
    }
    if (s->op == QVR_XDR_DECODE) {
      const uint64_t high = getUnit(s);
      *v = static_cast<int64_t>((high << 32) | getUnit(s));
      return true;
    }
  }
  return QvrXdr_I64(s, v);
}

inline bool dbl(QvrXdrStream* s, double* v) {
  if (s->avail >= 8 && s->op != QVR_XDR_FREE) {
    int64_t bits;
    std::memcpy(&bits, v, 8);
    i64(s, &bits);
    if (s->op == QVR_XDR_DECODE) std::memcpy(v, &bits, 8);
    return true;
  }
  return QvrXdr_Double(s, v);
}

// A long: 64 bits with 64-bit numbers, else one unit, sign-extended back.
inline bool lng(QvrXdrStream* s, int64_t* v) {
  if ((s->flags & QVR_XDR_FLAG_INT64) != 0) return i64(s, v);
  if (s->avail >= 4) {
    if (s->op == QVR_XDR_ENCODE) return putUnit(s, static_cast<uint32_t>(static_cast<uint64_t>(*v)));
    if (s->op == QVR_XDR_DECODE) {
      *v = static_cast<int32_t>(getUnit(s));
      return true;
    }
  }
  return QvrXdr_Long(s, v);
}

inline bool typed(QvrXdrStream* s, QvrValue* v, char type, uint32_t limit = 255) {
  switch (type) {
    case 'B': return i64(s, &v->b);
    case 'D': return dbl(s, &v->d);
    case 'I': return i32(s, &v->i);
    case 'N': return i16(s, &v->n);
    default: return QvrXdr_TypedValueLimit(s, v, type, limit);
  }
}

// What the record and header codecs ask of the stream around their items:
// the first fault since the reset stays (answering false for the codec to
// return), the operation under way, and a record behind a presence flag.
inline bool fault(QvrXdrStream* s, QvrXdrFault f) {
  if (s->fault == QVR_XDR_FAULT_NONE) s->fault = f;
  return false;
}

inline bool decoding(const QvrXdrStream* s) { return s->op == QVR_XDR_DECODE; }
inline bool freeing(const QvrXdrStream* s) { return s->op == QVR_XDR_FREE; }

template <class T>
bool optional(QvrXdrStream* s, T** record, QvrXdrCodec codec) {
  return QvrXdr_Optional(s, reinterpret_cast<void**>(record), sizeof(T), codec);
}

}  // namespace qvrxdr
