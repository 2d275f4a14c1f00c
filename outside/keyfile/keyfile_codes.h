// Byte-order helpers shared by the files of the keyed-file library.
#pragma once

#include <cstdint>

namespace ostrell::keyfile {

inline void putBe32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

inline uint32_t getBe32(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

inline uint64_t getBe64(const uint8_t* p) {
  return (static_cast<uint64_t>(getBe32(p)) << 32) | getBe32(p + 4);
}

inline void putBe64(uint8_t* p, uint64_t v) {
  putBe32(p, static_cast<uint32_t>(v >> 32));
  putBe32(p + 4, static_cast<uint32_t>(v));
}

// Turns length bytes into key form in place (see QvrKfKeyFormFn); a library code.
int16_t toKeyForm(int16_t keyType, int16_t length, uint8_t* buf);

}  // namespace ostrell::keyfile
