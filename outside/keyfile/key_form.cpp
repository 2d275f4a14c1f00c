// The key form of values: byte strings that sort, compared byte by byte, in
// the order of the values they stand for.
#include "outside/keyfile/keyfile_codes.h"
#include "outside/keyfile/qvrct32.h"

namespace ostrell::keyfile {

int16_t toKeyForm(int16_t keyType, int16_t length, uint8_t* buf) {
  if (buf == nullptr || length < 0) return QVRKF_ERR_ARGUMENT;
  switch (keyType) {
    case QVRKF_KEY_TEXT:
      return QVRKF_OK;
    case QVRKF_KEY_INTEGER:
      // Two's complement sorts as unsigned once the sign bit is flipped.
      if (length < 1 || length > 8) return QVRKF_ERR_ARGUMENT;
      buf[0] ^= 0x80;
      return QVRKF_OK;
    case QVRKF_KEY_FLOAT: {
      if (length != 8) return QVRKF_ERR_ARGUMENT;
      uint64_t bits = getBe64(buf);
      constexpr uint64_t kSign = uint64_t{1} << 63;
      // -0.0 equals 0.0, so it must find the same keys.
      if (bits == kSign) bits = 0;
      // Negative numbers sort backwards in their magnitude bits: invert them all.
      bits = (bits & kSign) != 0 ? ~bits : bits | kSign;
      putBe64(buf, bits);
      return QVRKF_OK;
    }
    default:
      return QVRKF_ERR_ARGUMENT;
  }
}

}  // namespace ostrell::keyfile
