// Branding pictures: decoding, damaged files read as missing, and logo fitting.
#include <gtest/gtest.h>

#include <cstring>

#include "tav/gui/env/picture.h"

namespace {

// Writes the value lowest byte first, the byte order of bitmap headers, whatever the host's own:
// 70 becomes 46 00 00 00 in hex. The vector must already reach at + 3, since nothing is grown or
// checked here.
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
// Bits above the low 16 are dropped.
void put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}

// A 3x2 picture of 8 bits with two colours, bottom row first as stored.
std::vector<uint8_t> sample() {
  // Rows are padded to a multiple of four bytes, so three one-byte pixels take a stride of 4. The
  // whole file is 14 + 40 + 8 + 8 = 70 bytes, with the colour table at 54 and the pixels at 62;
  // the fixed offsets below depend on these sizes.
  const size_t header = 40, table = 2 * 4, stride = 4, pixels = stride * 2;
  std::vector<uint8_t> b(14 + header + table + pixels, 0);
  b[0] = 'B';
  b[1] = 'M';
  put32(b, 2, static_cast<uint32_t>(b.size()));
  put32(b, 10, 14 + header + table);
  put32(b, 14, header);
  put32(b, 18, 3);
  put32(b, 22, 2);
  put16(b, 26, 1);
  put16(b, 28, 8);
  // Zero here would mean the full 256 colours of an 8-bit picture, far more than the two entries
  // stored.
  put32(b, 46, 2);                       // colours used
  const uint8_t red[4] = {0, 0, 255, 0}; // blue, green, red, reserved
  const uint8_t blue[4] = {255, 0, 0, 0};
  std::memcpy(&b[54], red, 4);
  std::memcpy(&b[58], blue, 4);
  uint8_t* px = &b[62];
  // px[3] and px[7] stay zero as row padding.
  px[0] = 1; px[1] = 0; px[2] = 1;  // bottom row: blue red blue
  px[4] = 0; px[5] = 0; px[6] = 1;  // top row: red red blue
  return b;
}

TEST(PictureTest, DecodesTopRowFirst) {
  auto picture = GuiDecodeBitmapFile(sample());
  // Stops the test here, as the lines below dereference the optional.
  ASSERT_TRUE(picture.has_value());
  EXPECT_EQ(picture->width, 3);
  EXPECT_EQ(picture->height, 2);
  const std::vector<uint8_t> expected = {255, 0, 0, 255, 0, 0, 0, 0, 255, 0, 0, 255, 255, 0, 0, 0, 0, 255};
  EXPECT_EQ(picture->rgb, expected);
}

TEST(PictureTest, EveryDamagedLengthReadsAsNoPicture) {
  struct Case {
    const char* what;
    // A plain function pointer is enough because the lambdas capture nothing.
    void (*damage)(std::vector<uint8_t>&);
  };
  const Case cases[] = {
      {"cut inside the pixels", [](std::vector<uint8_t>& b) { b.resize(b.size() - 1); }},
      {"cut inside the colour table", [](std::vector<uint8_t>& b) { b.resize(58); }},
      {"cut inside the header", [](std::vector<uint8_t>& b) { b.resize(30); }},
      {"stated file size cuts the pixels", [](std::vector<uint8_t>& b) { put32(b, 2, 60); }},
      {"header size past the end", [](std::vector<uint8_t>& b) { put32(b, 14, 0x7fffffff); }},
      {"header size too small", [](std::vector<uint8_t>& b) { put32(b, 14, 16); }},
      {"bit count not drawn", [](std::vector<uint8_t>& b) { put16(b, 28, 7); }},
      {"colour count beyond the bit count", [](std::vector<uint8_t>& b) { put32(b, 46, 257); }},
      {"huge colour count", [](std::vector<uint8_t>& b) { put32(b, 46, 0xffffffff); }},
      {"width beyond the pixels", [](std::vector<uint8_t>& b) { put32(b, 18, 5000); }},
      {"huge height", [](std::vector<uint8_t>& b) { put32(b, 22, 0x7fffffff); }},
      {"most negative height", [](std::vector<uint8_t>& b) { put32(b, 22, 0x80000000); }},
      {"zero width", [](std::vector<uint8_t>& b) { put32(b, 18, 0); }},
      {"compressed", [](std::vector<uint8_t>& b) { put32(b, 30, 1); }},
      {"not a bitmap file", [](std::vector<uint8_t>& b) { b[0] = 'X'; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case damages a fresh copy, so a refusal comes from that one change alone.
    std::vector<uint8_t> b = sample();
    c.damage(b);
    EXPECT_FALSE(GuiDecodeBitmapFile(b).has_value());
  }
  EXPECT_FALSE(GuiReadBitmapFile("/nonexistent/OVSPLASH.BMP").has_value());
}

TEST(PictureTest, CoreHeaderAndTopDownPictures) {
  // A 2x1 picture of 24 bits with the 12-byte header.
  std::vector<uint8_t> core(12 + 8, 0);
  put32(core, 0, 12);
  put16(core, 4, 2);
  put16(core, 6, 1);
  put16(core, 8, 1);
  put16(core, 10, 24);
  // Two pixels take 6 bytes, padded to a row of 8, hence the 12 + 8 buffer. Each is stored blue,
  // green, red, so 1 2 3 comes out as 3 2 1.
  const uint8_t px[6] = {1, 2, 3, 4, 5, 6};
  std::memcpy(&core[12], px, 6);
  auto picture = GuiDecodePackedBitmap(core.data(), core.size());
  ASSERT_TRUE(picture.has_value());
  EXPECT_EQ(picture->rgb, (std::vector<uint8_t>{3, 2, 1, 6, 5, 4}));
  // The byte removed is only padding, yet the picture is refused: a row must be present at its
  // full stride.
  EXPECT_FALSE(GuiDecodePackedBitmap(core.data(), core.size() - 1).has_value());

  std::vector<uint8_t> b = sample();
  put32(b, 22, static_cast<uint32_t>(-2));  // stored top row first
  auto flipped = GuiDecodeBitmapFile(b);
  ASSERT_TRUE(flipped.has_value());
  EXPECT_EQ(flipped->rgb[0], 0);  // the stored first row (blue red blue) is now on top
  EXPECT_EQ(flipped->rgb[2], 255);
}

TEST(PictureTest, LogosFitTheirWindowWithTheirProportions) {
  // Halved to fit the width, giving 100x50, then centred: (100 - 50) / 2 = 25 from the top.
  EXPECT_EQ(GuiFitLogo(200, 100, 100, 100), (GuiPlacement{0, 25, 100, 50}));
  EXPECT_EQ(GuiFitLogo(100, 200, 100, 100), (GuiPlacement{25, 0, 50, 100}));
  // A logo smaller than its window is centred but not enlarged.
  EXPECT_EQ(GuiFitLogo(40, 20, 100, 100), (GuiPlacement{30, 40, 40, 20}));
  EXPECT_EQ(GuiFitLogo(0, 20, 100, 100), (GuiPlacement{}));
}

}  // namespace
