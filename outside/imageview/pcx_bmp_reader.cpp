// The two small formats read here without a library: PCX (run-length coded
// planes: black and white, 16 colours, 256 colours, true colour) and BMP
// (uncompressed, 1 to 32 bits a pixel). Each holds one page.
#include <algorithm>
#include <array>
#include <cstring>

#include "outside/imageview/image_reader.h"

namespace ostrell::imageview {

namespace {

// Turns PCX and BMP files held in memory into rasters and picks the reader for a file by its first
// bytes. Each reader's constructor parses the header and adds its one page only when every check
// has passed; a refused header leaves the page list empty, and decode then answers Page. Decode
// relies on the fields the constructor checked and sizes its output through Raster::allocate,
// which applies the same sizeAllowed limits. PCX data is checked byte by byte while it unpacks,
// whereas the extent of BMP pixels is settled before the page is added.
uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
// The top byte is made unsigned before its shift, since 0x80 or more would not fit a signed int
// once moved up 24 bits.
uint32_t le32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }

using Palette = std::array<std::array<uint8_t, 3>, 256>;

// --- PCX

constexpr size_t kPcxHeader = 128;

class PcxReader final : public ImageReader {
 public:
  explicit PcxReader(std::span<const uint8_t> bytes) : bytes_(bytes) {
    if (bytes.size() < kPcxHeader) return;
    const uint8_t* h = bytes.data();
    bits_ = h[3];
    planes_ = h[65];
    lineBytes_ = le16(h + 66);
    const int32_t xmin = le16(h + 4), ymin = le16(h + 6), xmax = le16(h + 8), ymax = le16(h + 10);
    if (xmax < xmin || ymax < ymin) return;
    // The corners are inclusive: xmin 0 and xmax 639 make 640 pixels.
    const int32_t width = xmax - xmin + 1, height = ymax - ymin + 1;
    const bool known = (bits_ == 1 && (planes_ == 1 || planes_ == 4)) || (bits_ == 8 && (planes_ == 1 || planes_ == 3));
    if (!known || h[2] != 1 || !sizeAllowed(width, height)) return;
    // One plane's row must hold the whole width, because decode indexes the row buffer by x
    // without a further check. Ten pixels at 1 bit need at least 2 bytes.
    if (static_cast<int64_t>(lineBytes_) * 8 < static_cast<int64_t>(width) * bits_ || lineBytes_ == 0) return;
    pages_.push_back(PageInfo{width, height, static_cast<double>(le16(h + 12)), static_cast<double>(le16(h + 14))});
  }

  ReadError decode(int32_t page, Raster& out) override {
    if (page != 0 || pageCount() == 0) return ReadError::Page;
    const int32_t width = info(0).width, height = info(0).height;
    const bool colour = planes_ > 1 || bits_ == 8;
    if (!out.allocate(width, height, colour ? 3 : 1)) return ReadError::Memory;
    Palette palette{};
    // Without a palette at the end of the file, the 256 values are shown as a gray ramp.
    if (bits_ == 8 && planes_ == 1 && !vgaPalette(palette)) {
      for (int i = 0; i < 256; ++i) palette[i] = {uint8_t(i), uint8_t(i), uint8_t(i)};
    } else if (bits_ == 1 && planes_ == 4) {
      for (int i = 0; i < 16; ++i) std::memcpy(palette[i].data(), bytes_.data() + 16 + 3 * i, 3);
    }
    // One row of every plane, plane after plane, is unpacked here before any pixel of it is made.
    const size_t scanBytes = static_cast<size_t>(lineBytes_) * planes_;
    std::vector<uint8_t> scan(scanBytes);
    size_t at = kPcxHeader;
    for (int32_t y = 0; y < height; ++y) {
      // Runs may cross from one plane into the next, but not past the row.
      for (size_t n = 0; n < scanBytes;) {
        if (at >= bytes_.size()) return ReadError::Damaged;
        uint8_t b = bytes_[at++];
        size_t count = 1;
        // Two set top bits mark a run, its length in the low six bits and its value in the next
        // byte: C5 FF gives five bytes of FF. A literal of C0 or more therefore has to be written
        // as a run of one. A length of zero stores nothing but still uses up two bytes, so the
        // loop ends with the data at the latest.
        if ((b & 0xC0) == 0xC0) {
          count = b & 0x3F;
          if (at >= bytes_.size()) return ReadError::Damaged;
          b = bytes_[at++];
        }
        // Whatever a run has left at the end of the row is dropped, which keeps the memset inside
        // the buffer; the next row starts with a fresh code.
        count = std::min(count, scanBytes - n);
        std::memset(scan.data() + n, b, count);
        n += count;
      }
      uint8_t* row = out.pixels.data() + static_cast<size_t>(y) * width * out.channels;
      for (int32_t x = 0; x < width; ++x) {
        if (bits_ == 1 && planes_ == 1) {
          row[x] = (scan[x >> 3] & (0x80 >> (x & 7))) != 0 ? 255 : 0;
        } else if (bits_ == 1) {
          unsigned index = 0;
          // Plane p gives bit p of the colour index: a pixel set in planes 0 and 2 only has index
          // 5.
          for (int p = 0; p < 4; ++p)
            if ((scan[p * lineBytes_ + (x >> 3)] & (0x80 >> (x & 7))) != 0) index |= 1u << p;
          std::memcpy(row + 3 * x, palette[index].data(), 3);
        } else if (planes_ == 1) {
          std::memcpy(row + 3 * x, palette[scan[x]].data(), 3);
        } else {
          for (int p = 0; p < 3; ++p) row[3 * x + p] = scan[p * lineBytes_ + x];
        }
      }
    }
    return ReadError::None;
  }

 private:
  // The 256-colour palette: the last 769 bytes, a 12 and three bytes each.
  bool vgaPalette(Palette& palette) const {
    // The size test keeps the palette from overlapping the header; the marker byte then tells a
    // palette from ordinary picture data.
    if (bytes_.size() < kPcxHeader + 769) return false;
    const uint8_t* p = bytes_.data() + bytes_.size() - 769;
    if (*p != 12) return false;
    for (int i = 0; i < 256; ++i) std::memcpy(palette[i].data(), p + 1 + 3 * i, 3);
    return true;
  }

  std::span<const uint8_t> bytes_;
  int bits_ = 0, planes_ = 0;
  // Bytes in one row of one plane, padding included; plane p of a row starts at p times this.
  uint32_t lineBytes_ = 0;
};

// --- BMP

class BmpReader final : public ImageReader {
 public:
  explicit BmpReader(std::span<const uint8_t> bytes) : bytes_(bytes) {
    // 26 bytes are the 14 of the file header and the 12 of the smallest info header; the longer
    // form is checked for its own 54 below.
    if (bytes.size() < 26 || bytes[0] != 'B' || bytes[1] != 'M') return;
    const uint8_t* h = bytes.data();
    dataOffset_ = le32(h + 10);
    headerSize_ = le32(h + 14);
    int64_t width = 0, height = 0;
    if (headerSize_ == 12) {
      width = le16(h + 18);
      height = le16(h + 20);
      bits_ = le16(h + 24);
    } else if (headerSize_ >= 40 && bytes.size() >= 14 + 40) {
      width = static_cast<int32_t>(le32(h + 18));
      height = static_cast<int32_t>(le32(h + 22));
      bits_ = le16(h + 28);
      const uint32_t compression = le32(h + 30);
      // Bit fields are taken only in their usual 32-bit order.
      if (compression != 0 && !(compression == 3 && bits_ == 32)) return;
      colours_ = le32(h + 46);
    } else {
      return;
    }
    topDown_ = height < 0;
    // The height is held in 64 bits, so even the lowest 32-bit value can be negated.
    height = height < 0 ? -height : height;
    if (bits_ != 1 && bits_ != 4 && bits_ != 8 && bits_ != 24 && bits_ != 32) return;
    if (!sizeAllowed(width, height)) return;
    // Rows are padded to four bytes: 10 pixels at 24 bits are 240 bits, which round up to 32
    // bytes.
    stride_ = (static_cast<uint64_t>(width) * bits_ + 31) / 32 * 4;
    // The offset is compared first so that the subtraction cannot wrap. After this, decode reads
    // pixel rows without bounds checks.
    if (dataOffset_ > bytes.size() || stride_ * static_cast<uint64_t>(height) > bytes.size() - dataOffset_) return;
    double dpi = 0;
    // The file counts pixels per metre: 3780 becomes about 96 dots per inch. Zero or negative
    // values are stored as 0, meaning none given.
    if (headerSize_ >= 40) dpi = static_cast<int32_t>(le32(h + 38)) * 0.0254;
    pages_.push_back(PageInfo{static_cast<int32_t>(width), static_cast<int32_t>(height), dpi > 0 ? dpi : 0,
                              dpi > 0 ? dpi : 0});
  }

  ReadError decode(int32_t page, Raster& out) override {
    if (page != 0 || pageCount() == 0) return ReadError::Page;
    const int32_t width = info(0).width, height = info(0).height;
    Palette palette{};
    if (bits_ <= 8) {
      const size_t entry = headerSize_ == 12 ? 3 : 4;
      const size_t table = 14 + static_cast<size_t>(headerSize_);
      // A count of zero, or one larger than the depth can index, means the full table: 256 entries
      // at 8 bits. Indexes past a shorter table stay black, as the palette starts zeroed.
      const uint32_t count = colours_ != 0 && colours_ <= (1u << bits_) ? colours_ : (1u << bits_);
      for (uint32_t i = 0; i < count; ++i) {
        const size_t at = table + i * entry;
        if (at + 3 > bytes_.size()) return ReadError::Damaged;
        // Entries are stored blue, green, red, and are turned round here.
        palette[i] = {bytes_[at + 2], bytes_[at + 1], bytes_[at]};
      }
    }
    if (!out.allocate(width, height, 3)) return ReadError::Memory;
    for (int32_t y = 0; y < height; ++y) {
      // Rows normally run from the bottom up: with a height of 3, output row 0 is file row 2.
      const int32_t fileRow = topDown_ ? y : height - 1 - y;
      const uint8_t* src = bytes_.data() + dataOffset_ + stride_ * static_cast<uint64_t>(fileRow);
      uint8_t* row = out.pixels.data() + static_cast<size_t>(y) * width * 3;
      for (int32_t x = 0; x < width; ++x, row += 3) {
        switch (bits_) {
          case 1: std::memcpy(row, palette[(src[x >> 3] >> (7 - (x & 7))) & 1].data(), 3); break;
          // The left pixel of each pair is in the high four bits: x = 5 reads the low half of byte
          // 2.
          case 4: std::memcpy(row, palette[(src[x >> 1] >> ((x & 1) != 0 ? 0 : 4)) & 15].data(), 3); break;
          case 8: std::memcpy(row, palette[src[x]].data(), 3); break;
          default: {
            // Only 24 and 32 bits get here; the fourth byte of a 32-bit pixel is skipped.
            const uint8_t* p = src + static_cast<size_t>(x) * (bits_ / 8);
            row[0] = p[2];
            row[1] = p[1];
            row[2] = p[0];
          }
        }
      }
    }
    return ReadError::None;
  }

 private:
  std::span<const uint8_t> bytes_;
  uint32_t dataOffset_ = 0, headerSize_ = 0, colours_ = 0;
  int bits_ = 0;
  uint64_t stride_ = 0;
  bool topDown_ = false;
};

}  // namespace

std::unique_ptr<ImageReader> openPcx(std::span<const uint8_t> bytes) { return std::make_unique<PcxReader>(bytes); }
std::unique_ptr<ImageReader> openBmp(std::span<const uint8_t> bytes) { return std::make_unique<BmpReader>(bytes); }

bool sizeAllowed(int64_t width, int64_t height) {
  // Both sides are bounded before they are multiplied, so the product fits easily. 65535 by 1024
  // just passes, 65535 by 1025 does not.
  return width > 0 && height > 0 && width <= kMaxPageSide && height <= kMaxPageSide &&
         width * height <= kMaxPagePixels;
}

bool Raster::allocate(int32_t w, int32_t h, int32_t c) {
  if (!sizeAllowed(w, h) || c < 1 || c > 4) return false;
  // Every reader writes each pixel of a page it decodes, so neither a fresh
  // raster nor one of the same size used again is cleared. The old page is
  // let go first: a fresh one never needs room for both.
  try {
    const size_t size = static_cast<size_t>(w) * h * c;
    // Only the total byte count matters, so a page of another shape with the same total keeps the
    // buffer.
    if (pixels.size() != size) {
      pixels = {};
      pixels.resize(size);
    }
  } catch (const std::bad_alloc&) {
    width = height = 0;
    return false;
  }
  width = w;
  height = h;
  channels = c;
  return true;
}

std::unique_ptr<ImageReader> openImage(std::span<const uint8_t> bytes, ReadError* error) {
  // The length is compared first, so a file shorter than the signature is never read past its end.
  const auto starts = [&](std::initializer_list<uint8_t> magic) {
    return bytes.size() >= magic.size() && std::equal(magic.begin(), magic.end(), bytes.begin());
  };
  std::unique_ptr<ImageReader> reader;
  // II and MM give the byte order, little or big; 42 is classic TIFF and 43 BigTIFF.
  if (starts({'I', 'I', 42, 0}) || starts({'M', 'M', 0, 42}) || starts({'I', 'I', 43, 0}) || starts({'M', 'M', 0, 43}))
    reader = openTiff(bytes);
  else if (starts({0xFF, 0xD8, 0xFF}))
    reader = openJpeg(bytes);
  else if (starts({0x89, 'P', 'N', 'G'}))
    reader = openPng(bytes);
  else if (starts({'G', 'I', 'F', '8'}))
    reader = openGif(bytes);
  else if (starts({'B', 'M'}))
    reader = openBmp(bytes);
  else if (starts({0x0A}) && bytes.size() >= 3 && bytes[2] == 1)
    reader = openPcx(bytes);
  // For PCX and BMP, None means only that the signature matched: a file whose header was refused
  // still gets a reader, with a page count of 0.
  if (error != nullptr) *error = reader ? ReadError::None : ReadError::Format;
  return reader;
}

}  // namespace ostrell::imageview
