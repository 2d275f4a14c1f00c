// Packed bitmaps with every stated length checked against the data.
#include "tav/gui/env/picture.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace {

// Larger pictures are not branding: refusing them keeps a forged size from
// asking for gigabytes.
constexpr int64_t kMaxSide = 16384;
// The file limit binds before kMaxSide for deep pictures: 16384 x 16384 pixels at 24 bits would
// take 768 MiB.
constexpr size_t kMaxFile = 256u * 1024 * 1024;

uint32_t u16(const uint8_t* p) { return p[0] | (p[1] << 8); }
// Each byte is widened before its shift: as a plain int, a top byte of 0x80 or more would be
// shifted into the sign bit.
uint32_t u32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace

std::optional<GuiPicture> GuiDecodePackedBitmap(const uint8_t* data, size_t size) {
  if (data == nullptr || size < 4) return std::nullopt;
  uint32_t headerSize = u32(data);
  // Twelve bytes is the core header with 16-bit width and height; from 40 bytes on, the fields
  // read below sit at the same offsets.
  if (headerSize != 12 && headerSize < 40) return std::nullopt;
  if (headerSize > size) return std::nullopt;
  int64_t width, height;
  unsigned bits;
  uint64_t colours;
  unsigned entry;
  if (headerSize == 12) {
    width = u16(data + 4);
    height = u16(data + 6);
    bits = u16(data + 10);
    colours = bits <= 8 ? (1u << bits) : 0;
    entry = 3;
  } else {
    width = static_cast<int32_t>(u32(data + 4));
    height = static_cast<int32_t>(u32(data + 8));
    bits = u16(data + 14);
    if (u32(data + 16) != 0) return std::nullopt;  // only uncompressed pixels
    uint32_t used = u32(data + 32);
    // A count of zero means the full table for the depth, 16 colours at 4 bits. Above 8 bits a
    // stated table is not used for colours but still moves the start of the pixels.
    colours = used != 0 ? used : (bits <= 8 ? (1u << bits) : 0);
    entry = 4;
  }
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) return std::nullopt;
  if (bits <= 8 && colours > (1u << bits)) return std::nullopt;
  bool topDown = height < 0;
  // The 64-bit type lets even the lowest 32-bit height be negated without overflow.
  if (topDown) height = -height;
  if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return std::nullopt;
  uint64_t tableEnd = headerSize + colours * entry;
  // Rows are padded to whole 32-bit words: 5 pixels at 24 bits are 120 bits, which round up to 4
  // words or 16 bytes.
  uint64_t stride = ((static_cast<uint64_t>(width) * bits + 31) / 32) * 4;
  // The table is tested first so that size - tableEnd cannot wrap. The loops below index without
  // further checks and rely on this line.
  if (tableEnd > size || stride * static_cast<uint64_t>(height) > size - tableEnd) return std::nullopt;

  const uint8_t* table = data + headerSize;
  const uint8_t* pixels = data + tableEnd;
  GuiPicture picture;
  picture.width = static_cast<int>(width);
  picture.height = static_cast<int>(height);
  picture.rgb.resize(static_cast<size_t>(width * height * 3));
  for (int64_t row = 0; row < height; ++row) {
    const uint8_t* src = pixels + stride * static_cast<uint64_t>(topDown ? row : height - 1 - row);
    uint8_t* dst = picture.rgb.data() + row * width * 3;
    for (int64_t x = 0; x < width; ++x, dst += 3) {
      if (bits >= 24) {
        const uint8_t* p = src + x * (bits / 8);
        dst[0] = p[2];
        dst[1] = p[1];
        dst[2] = p[0];
        continue;
      }
      int64_t bit = x * bits;
      // The leftmost pixel sits in the highest bits. At 4 bits, x = 3 gives bit 12: byte 1, shift
      // 0, the low half.
      unsigned index = (src[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
      if (index >= colours) index = 0;  // a pixel past a short table takes the first colour
      if (colours == 0) continue;
      const uint8_t* c = table + static_cast<size_t>(index) * entry;
      dst[0] = c[2];
      dst[1] = c[1];
      dst[2] = c[0];
    }
  }
  return picture;
}

std::optional<GuiPicture> GuiDecodeBitmapFile(const std::vector<uint8_t>& file) {
  if (file.size() < 14 + 12 || file[0] != 'B' || file[1] != 'M') return std::nullopt;
  // The stated file size may only be smaller than what is there (padding after it).
  uint32_t stated = u32(file.data() + 2);
  size_t size = stated != 0 && stated < file.size() ? stated : file.size();
  // Tested again because the stated size may have shrunk it; a stated 10 would make size - 14
  // wrap.
  if (size < 14 + 12) return std::nullopt;
  return GuiDecodePackedBitmap(file.data() + 14, size - 14);
}

std::optional<GuiPicture> GuiReadBitmapFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  in.seekg(0, std::ios::end);
  std::streamoff length = in.tellg();
  // A failed tellg gives -1 and is refused here together with the empty file.
  if (length <= 0 || static_cast<uint64_t>(length) > kMaxFile) return std::nullopt;
  in.seekg(0);
  std::vector<uint8_t> bytes(static_cast<size_t>(length));
  if (!in.read(reinterpret_cast<char*>(bytes.data()), length)) return std::nullopt;
  return GuiDecodeBitmapFile(bytes);
}

GuiPlacement GuiFitLogo(int pictureWidth, int pictureHeight, int windowWidth, int windowHeight) {
  if (pictureWidth <= 0 || pictureHeight <= 0 || windowWidth <= 0 || windowHeight <= 0) return {};
  if (pictureWidth <= windowWidth && pictureHeight <= windowHeight) {
    return {(windowWidth - pictureWidth) / 2, (windowHeight - pictureHeight) / 2, pictureWidth, pictureHeight};
  }
  // Compare the ratios without rounding: w/W > h/H.
  if (static_cast<int64_t>(pictureWidth) * windowHeight > static_cast<int64_t>(pictureHeight) * windowWidth) {
    // The width is the tighter side: 800 x 400 in a 400 x 300 window gives h = 200, placed at y =
    // 50.
    int h = static_cast<int>(static_cast<int64_t>(pictureHeight) * windowWidth / pictureWidth);
    return {0, (windowHeight - h) / 2, windowWidth, h};
  }
  // The height is the tighter side: 400 x 800 in a 400 x 300 window gives w = 150, placed at x =
  // 125.
  int w = static_cast<int>(static_cast<int64_t>(pictureWidth) * windowHeight / pictureHeight);
  return {(windowWidth - w) / 2, 0, w, windowHeight};
}
