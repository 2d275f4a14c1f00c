// Constants of the LZW data format shared by the encoder and the decoder.
#pragma once

#include <cstdint>

namespace ostrell::codec::lzw {

constexpr uint8_t kMagic0 = 0xF1;
constexpr uint8_t kMagic1 = 0xD9;
constexpr uint8_t kFlagWidthMask = 0x1F;
constexpr uint8_t kFlagPlainGroups = 0x40;  // reader takes groups plainly (no re-feed)
constexpr uint8_t kFlagBlock = 0x80;        // clear codes may occur

constexpr int kMinWidth = 9;
constexpr int kMaxWidth = 16;
constexpr uint32_t kClearCode = 256;
constexpr uint32_t kFirstCode = 257;

// A group holds eight codes of one width, so at most 16 bytes; the buffers get
// a few spare bytes so that a code can be read or written with whole-word
// accesses near the group's end.
constexpr uint32_t kGroupBufferSize = 16 + 8;

inline int clampWidth(int w) { return w < kMinWidth ? kMinWidth : (w > kMaxWidth ? kMaxWidth : w); }

// The largest code of the first width. At the widest width the largest code is
// 2^W itself (the width never grows past W), which for W = 9 already applies
// at the start.
inline uint32_t initialMaxCode(int widest) { return widest == kMinWidth ? (1u << kMinWidth) : (1u << kMinWidth) - 1; }

}  // namespace ostrell::codec::lzw
