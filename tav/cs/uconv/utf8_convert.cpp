// The UTF-8 method: UCS-2 against UTF-8 by algorithm. Sequences of one to three
// bytes only (UCS-2 holds no code above U+FFFF); surrogate codes pass as they are.
#include <cerrno>
#include <cstring>

#include "tav/cs/uconv/uconv_impl.h"

namespace ostrell::uconv {

namespace {

// Converts between UCS-2 units and UTF-8, with the direction fixed at construction and the byte
// order chosen as a template argument on each call. convert() hands the caller's pointers and
// counts to one of two static loops, which work on local copies and write them back once, so after
// success or failure they stand just past the last whole character converted. The loops report
// through err, which convert() turns into lastError and -1. Nothing is kept between calls, so a
// character cut off at the end has to be offered again with its remaining bytes.
class Utf8Converter final : public UconvEngConverter {
 public:
  Utf8Converter(bool toUtf8, const Modifiers& mods)
      : toUtf8_(toUtf8), inOrder_(mods.inOrder), outOrder_(mods.outOrder) {}

  int64_t convert(const uint8_t*& in, size_t& inLeft, uint8_t*& out, size_t& outLeft) override {
    int err = 0;
    if (toUtf8_) {
      if (inOrder_ == kBigEndian) toUtf8<true>(in, inLeft, out, outLeft, err);
      else toUtf8<false>(in, inLeft, out, outLeft, err);
      // Half a code unit is left over from an odd byte count. It is reported only when nothing
      // else stopped the loop, so an E2BIG is not overwritten.
      if (err == 0 && inLeft == 1) err = EINVAL;
    } else {
      if (outOrder_ == kBigEndian) fromUtf8<true>(in, inLeft, out, outLeft, err);
      else fromUtf8<false>(in, inLeft, out, outLeft, err);
    }
    if (err != 0) {
      lastError = err;
      return -1;
    }
    return 0;
  }

  int close(UconvServices*) override { return 0; }

  bool fromLittleUcs2() const { return toUtf8_ && inOrder_ == kLittleEndian; }

 private:
  template <bool Big>
  static void toUtf8(const uint8_t*& in, size_t& inLeft, uint8_t*& out, size_t& outLeft, int& err) {
    const uint8_t* ip = in;
    // Rounding down to even keeps readUcs2 inside the input: 5 bytes give two units and leave
    // inLeft at 1.
    const uint8_t* end = in + (inLeft & ~size_t{1});
    uint8_t* op = out;
    uint8_t* opEnd = out + outLeft;
    while (ip < end) {
      // Runs of ASCII, the usual case, go without the branches below.
      while (ip < end && op < opEnd) {
        uint16_t c = readUcs2<Big>(ip);
        if (c >= 0x80) break;
        *op++ = static_cast<uint8_t>(c);
        ip += 2;
      }
      if (ip >= end) break;
      uint16_t c = readUcs2<Big>(ip);
      size_t room = static_cast<size_t>(opEnd - op);
      if (c < 0x80) {
        if (room < 1) { err = E2BIG; break; }
        *op++ = static_cast<uint8_t>(c);
      } else if (c < 0x800) {
        if (room < 2) { err = E2BIG; break; }
        // U+00E9: 0xE9 >> 6 is 3, giving C3, and the low six bits 0x29 give A9.
        op[0] = static_cast<uint8_t>(0xC0 | (c >> 6));
        op[1] = static_cast<uint8_t>(0x80 | (c & 0x3F));
        op += 2;
      } else {
        if (room < 3) { err = E2BIG; break; }
        // U+20AC gives E2 82 AC: the top four bits are 2, the middle six 02, the low six 2C.
        op[0] = static_cast<uint8_t>(0xE0 | (c >> 12));
        op[1] = static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F));
        op[2] = static_cast<uint8_t>(0x80 | (c & 0x3F));
        op += 3;
      }
      ip += 2;
    }
    inLeft -= static_cast<size_t>(ip - in);
    in = ip;
    outLeft -= static_cast<size_t>(op - out);
    out = op;
  }

  template <bool Big>
  static void fromUtf8(const uint8_t*& in, size_t& inLeft, uint8_t*& out, size_t& outLeft, int& err) {
    const uint8_t* ip = in;
    const uint8_t* end = in + inLeft;
    uint8_t* op = out;
    uint8_t* opEnd = out + (outLeft & ~size_t{1});
    while (ip < end) {
      uint8_t b = *ip;
      uint16_t c;
      size_t len;
      if (b < 0x80) {
        c = b;
        len = 1;
      } else if ((b & 0xE0) == 0xC0) {
        if (end - ip < 2) { err = EINVAL; break; }
        if ((ip[1] & 0xC0) != 0x80) { err = EILSEQ; break; }
        c = static_cast<uint16_t>(((b & 0x1F) << 6) | (ip[1] & 0x3F));
        if (c < 0x80) { err = EILSEQ; break; }  // over-long
        len = 2;
      } else if ((b & 0xF0) == 0xE0) {
        // A follower that is wrong already is wrong, even when the text is cut short.
        if (end - ip >= 2 && (ip[1] & 0xC0) != 0x80) { err = EILSEQ; break; }
        // EINVAL means that more input could complete the character; EILSEQ means that no further
        // bytes can.
        if (end - ip < 3) { err = EINVAL; break; }
        if ((ip[2] & 0xC0) != 0x80) { err = EILSEQ; break; }
        c = static_cast<uint16_t>(((b & 0x0F) << 12) | ((ip[1] & 0x3F) << 6) | (ip[2] & 0x3F));
        if (c < 0x800) { err = EILSEQ; break; }  // over-long
        len = 3;
      } else {
        // Bytes 80 to BF without a lead, and leads from F0 up, end here.
        err = EILSEQ;
        break;
      }
      // Room is tested after decoding, so a bad sequence is reported as such even when the output
      // is full.
      if (opEnd - op < 2) { err = E2BIG; break; }
      writeUcs2<Big>(op, c);
      op += 2;
      ip += len;
    }
    inLeft -= static_cast<size_t>(ip - in);
    in = ip;
    outLeft -= static_cast<size_t>(op - out);
    out = op;
  }

  bool toUtf8_;
  uint16_t inOrder_;
  uint16_t outOrder_;
};

}  // namespace

bool isUtf8FromLittleUcs2(const UconvEngConverter* cv) {
  // A null pointer or another kind of converter makes the cast yield null, and the answer is
  // false.
  const auto* u = dynamic_cast<const Utf8Converter*>(cv);
  return u != nullptr && u->fromLittleUcs2();
}

std::unique_ptr<UconvEngConverter> openUtf8(bool toUtf8, const Modifiers& mods, int*) {
  return std::make_unique<Utf8Converter>(toUtf8, mods);
}

}  // namespace ostrell::uconv
