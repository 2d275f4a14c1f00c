// The branding pictures: OVSPLASH.BMP and the LOGO_FILE of PRODUCT.INF, read
// as packed device-independent bitmaps (header, colour table, pixels).
//
// Every length the file states (file header, header size, bit count, colour
// count, width and height) is checked against the bytes that are there; a
// picture that fails a check, or uses a compression or depth the client does
// not draw, reads as no picture at all.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct GuiPicture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;  // width * height * 3, top row first
};

// A packed bitmap (the bytes behind the 14-byte file header).
std::optional<GuiPicture> GuiDecodePackedBitmap(const uint8_t* data, size_t size);
// A .BMP file: its file header, then the packed bitmap.
std::optional<GuiPicture> GuiDecodeBitmapFile(const std::vector<uint8_t>& file);
std::optional<GuiPicture> GuiReadBitmapFile(const std::string& path);

struct GuiPlacement {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const GuiPlacement&) const = default;
};
// Where a logo goes in its window: unscaled in the middle when it fits, else
// scaled to fit with its proportions kept and centred along the other side.
GuiPlacement GuiFitLogo(int pictureWidth, int pictureHeight, int windowWidth, int windowHeight);
