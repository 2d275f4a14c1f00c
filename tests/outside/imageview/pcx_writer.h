// PCX fixtures: black-and-white and 256-colour pages, run-length coded as
// the format wants. Shared by the reader tests and the fuzz seeds.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace ostrell::test::image {

// bits 1: ink(x, y) true is a set bit (shown white by PCX's black-and-white
// palette); bits 8: ink gives palette index 1 (red), else 0 (white).
inline std::vector<uint8_t> pcxBytes(int width, int height, int bits, const std::function<bool(int, int)>& ink) {
  std::vector<uint8_t> out(128, 0);
  const int lineBytes = bits == 1 ? ((width + 15) / 16) * 2 : width + (width & 1);
  out[0] = 0x0A;
  out[1] = 5;
  out[2] = 1;
  out[3] = static_cast<uint8_t>(bits);
  const auto put16 = [&](size_t at, int v) {
    out[at] = static_cast<uint8_t>(v & 0xFF);
    out[at + 1] = static_cast<uint8_t>(v >> 8);
  };
  put16(8, width - 1);
  put16(10, height - 1);
  put16(12, 200);
  put16(14, 200);
  out[65] = 1;
  put16(66, lineBytes);
  for (int y = 0; y < height; ++y) {
    std::vector<uint8_t> line(static_cast<size_t>(lineBytes), 0);
    for (int x = 0; x < width; ++x) {
      if (bits == 1) {
        if (ink(x, y)) line[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
      } else {
        line[x] = ink(x, y) ? 1 : 0;
      }
    }
    for (size_t i = 0; i < line.size();) {
      size_t run = 1;
      while (i + run < line.size() && line[i + run] == line[i] && run < 63) ++run;
      if (run > 1 || (line[i] & 0xC0) == 0xC0) {
        out.push_back(static_cast<uint8_t>(0xC0 | run));
      }
      out.push_back(line[i]);
      i += run;
    }
  }
  if (bits == 8) {
    out.push_back(12);
    for (int i = 0; i < 256; ++i) {
      const uint8_t rgb[3] = {static_cast<uint8_t>(i == 1 ? 255 : i == 0 ? 255 : 0), static_cast<uint8_t>(i == 0 ? 255 : 0),
                              static_cast<uint8_t>(i == 0 ? 255 : 0)};
      out.insert(out.end(), rgb, rgb + 3);
    }
  }
  return out;
}

}  // namespace ostrell::test::image
