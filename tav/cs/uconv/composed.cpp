// A pivot between two stateless single-byte steps - a single-byte page to UCS-2,
// then UCS-2 to another single-byte page or to UTF-8 - folded into one lookup
// per byte when the converter opens. It converts exactly as the two steps
// would (same output, same substitution counts, same stopping point and cause),
// without the pivot buffer: this is the road of every EBCDIC report line.
//
// Blocks of input go through a loop without branches: each byte's result is
// stored whole and the output moves on by its length; a block that meets a
// byte that fails is done again byte by byte, which stops in front of it.
#include <bit>
#include <cerrno>
#include <cstring>
#include <new>

#include "tav/cs/uconv/uconv_impl.h"

namespace ostrell::uconv {

namespace {

constexpr size_t kBlock = 64;

// Per byte, for a UTF-8 target: the UTF-8 bytes (up to 3, first in the low
// byte), and in the top byte the count of bytes (bits 0-3; 0: the byte fails)
// and the substitutions made on the way (bits 4-7).
inline uint32_t packUtf8(uint16_t u, unsigned subs) {
  uint32_t bytes, len;
  if (u < 0x80) {
    bytes = u;
    len = 1;
  } else if (u < 0x800) {
    bytes = (0xC0u | (u >> 6)) | ((0x80u | (u & 0x3Fu)) << 8);
    len = 2;
  } else {
    bytes = (0xE0u | (u >> 12)) | ((0x80u | ((u >> 6) & 0x3Fu)) << 8) | ((0x80u | (u & 0x3Fu)) << 16);
    len = 3;
  }
  return bytes | ((len | (subs << 4)) << 24);
}

inline void store4(uint8_t* p, uint32_t v) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(p, &v, 4);
  } else {
    for (int k = 0; k < 4; ++k) p[k] = static_cast<uint8_t>(v >> (8 * k));
  }
}

class ComposedConverter final : public UconvEngConverter {
 public:
  ComposedConverter(UconvEngConverter* a, UconvEngConverter* b, bool utf8) : legA_(a), legB_(b), utf8_(utf8) {}

  // UTF-8 target: packUtf8 of each byte's outcome (0 when it fails), and the
  // same for the loop over whole blocks, with kSpecial in place of every
  // outcome that substitutes or fails.
  std::array<uint32_t, 256> utf8{};
  std::array<uint32_t, 256> utf8Plain{};
  static constexpr uint32_t kSpecial = 0x80000000u;
  // Single-byte target: the byte written, with bit 8 set when the byte
  // substitutes (bits 9-10 the count) or fails (all of bits 8-15 set).
  std::array<uint16_t, 256> single{};
  static constexpr uint16_t kSingleFails = 0xFF00;

  int64_t convert(const uint8_t*& in, size_t& inLeft, uint8_t*& out, size_t& outLeft) override {
    return utf8_ ? toUtf8(in, inLeft, out, outLeft) : toSingle(in, inLeft, out, outLeft);
  }

  int close(UconvServices* services) override {
    int ra = UconvEng_Close(services, legA_);
    int rb = UconvEng_Close(services, legB_);
    legA_ = legB_ = nullptr;
    return (ra < 0 || rb < 0) ? -1 : 0;
  }

 private:
  int64_t finish(const uint8_t*& in, size_t& inLeft, uint8_t*& out, size_t& outLeft, const uint8_t* ip,
                 uint8_t* op, int err, int64_t count) {
    inLeft -= static_cast<size_t>(ip - in);
    in = ip;
    outLeft -= static_cast<size_t>(op - out);
    out = op;
    if (err != 0) {
      lastError = err;
      return -1;
    }
    return count;
  }

  int64_t toSingle(const uint8_t*& in, size_t& inLeft, uint8_t*& out, size_t& outLeft) {
    const uint8_t* ip = in;
    const uint8_t* end = in + inLeft;
    uint8_t* op = out;
    uint8_t* opEnd = out + outLeft;
    int64_t count = 0;
    int err = 0;
    while (ip < end && err == 0) {
      const uint8_t* limit = end;
      if (end - ip >= static_cast<ptrdiff_t>(kBlock) && opEnd - op >= static_cast<ptrdiff_t>(kBlock)) {
        uint16_t marks = 0;
        for (size_t k = 0; k < kBlock; ++k) {
          uint16_t e = single[ip[k]];
          op[k] = static_cast<uint8_t>(e);
          marks |= e;
        }
        if ((marks & 0xFF00) == 0) {
          ip += kBlock;
          op += kBlock;
          continue;
        }
        limit = ip + kBlock;  // a substitution or a failure: this block byte by byte
      }
      for (; ip < limit; ++ip) {
        uint16_t e = single[*ip];
        if (e >= kSingleFails) {
          err = EILSEQ;
          break;
        }
        if (op == opEnd) {
          err = E2BIG;
          break;
        }
        *op++ = static_cast<uint8_t>(e);
        count += e >> 9;
      }
    }
    return finish(in, inLeft, out, outLeft, ip, op, err, count);
  }

  int64_t toUtf8(const uint8_t*& in, size_t& inLeft, uint8_t*& out, size_t& outLeft) {
    const uint8_t* ip = in;
    const uint8_t* end = in + inLeft;
    uint8_t* op = out;
    uint8_t* opEnd = out + outLeft;
    int64_t count = 0;
    int err = 0;
    while (ip < end && err == 0) {
      const uint8_t* limit = end;
      // Room for a block: three bytes a character, and the last store of four.
      if (end - ip >= static_cast<ptrdiff_t>(kBlock) && opEnd - op >= static_cast<ptrdiff_t>(3 * kBlock + 1)) {
        uint8_t* start = op;
        uint32_t marks = 0;
        for (size_t k = 0; k < kBlock; ++k) {
          uint32_t e = utf8Plain[ip[k]];
          store4(op, e);
          op += (e >> 24) & 0xF;
          marks |= e;
        }
        if ((marks & kSpecial) == 0) {
          ip += kBlock;
          continue;
        }
        op = start;  // a substitution or a failure: this block byte by byte
        limit = ip + kBlock;
      }
      for (; ip < limit; ++ip) {
        uint32_t e = utf8[*ip];
        uint32_t len = (e >> 24) & 0xF;
        if (len == 0) {
          err = EILSEQ;
          break;
        }
        if (static_cast<size_t>(opEnd - op) < len) {
          err = E2BIG;
          break;
        }
        for (uint32_t k = 0; k < len; ++k) op[k] = static_cast<uint8_t>(e >> (8 * k));
        op += len;
        count += e >> 28;
      }
    }
    return finish(in, inLeft, out, outLeft, ip, op, err, count);
  }

  UconvEngConverter* legA_;
  UconvEngConverter* legB_;
  bool utf8_;
};

}  // namespace

std::unique_ptr<UconvEngConverter> composeSingleByte(UconvEngConverter* a, UconvEngConverter* b) {
  SingleByteToUcs first;
  if (!viewSingleByteToUcs(a, first)) return nullptr;
  const bool utf8 = isUtf8FromLittleUcs2(b);
  if (!utf8 && !viewUcsToSingleByte(b)) return nullptr;
  std::unique_ptr<ComposedConverter> cv(new (std::nothrow) ComposedConverter(a, b, utf8));
  if (!cv) return nullptr;
  for (int x = 0; x < 256; ++x) {
    const uint16_t u = first.code[x];
    cv->utf8Plain[x] = ComposedConverter::kSpecial;
    unsigned subs = first.substituted[x];
    if (u == tablefile::kNoMapping) {
      cv->utf8[x] = 0;
      cv->single[x] = ComposedConverter::kSingleFails;
      continue;
    }
    if (utf8) {
      cv->utf8[x] = packUtf8(u, subs);
      if (subs == 0) cv->utf8Plain[x] = cv->utf8[x];
      continue;
    }
    uint8_t byte = 0;
    int r = ucsToSingleByte(b, u, byte);
    if (r < 0) {
      cv->single[x] = ComposedConverter::kSingleFails;
      continue;
    }
    subs += static_cast<unsigned>(r);
    cv->single[x] = static_cast<uint16_t>(byte | (subs != 0 ? 0x100 : 0) | (subs << 9));
  }
  return cv;
}

}  // namespace ostrell::uconv
