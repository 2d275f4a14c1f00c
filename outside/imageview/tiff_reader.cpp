// TIFF through libtiff, read from memory: every directory is a page. Bilevel
// strips (CCITT G3 and G4 among them) are read a row at a time and expanded
// to gray here; everything else goes through libtiff's RGBA reader.
#include <tiffio.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>

#include "outside/imageview/image_reader.h"

namespace ostrell::imageview {

namespace {

// Gives libtiff callbacks over a borrowed span of bytes with a moving position, so the bytes must
// outlive the reader. Opening walks the directories once and records the size and resolution of
// each usable page. Decoding then selects a directory by page number and fills the raster by one
// of two paths. Both share the one libtiff handle and its current directory, so two decodes on the
// same reader must not overlap.
struct MemoryFile {
  std::span<const uint8_t> bytes;
  uint64_t position = 0;
};

tmsize_t readProc(thandle_t h, void* buffer, tmsize_t size) {
  auto* f = static_cast<MemoryFile*>(h);
  // Stopping here at the end also keeps the subtraction below from wrapping. With 100 bytes and
  // the position at 90, a request for 20 copies 10, and the next one gets 0.
  if (size <= 0 || f->position >= f->bytes.size()) return 0;
  const uint64_t n = std::min<uint64_t>(static_cast<uint64_t>(size), f->bytes.size() - f->position);
  std::memcpy(buffer, f->bytes.data() + f->position, n);
  f->position += n;
  return static_cast<tmsize_t>(n);
}
tmsize_t writeProc(thandle_t, void*, tmsize_t) { return -1; }
toff_t seekProc(thandle_t h, toff_t offset, int whence) {
  auto* f = static_cast<MemoryFile*>(h);
  uint64_t base = 0;
  if (whence == SEEK_CUR) base = f->position;
  if (whence == SEEK_END) base = f->bytes.size();
  // Seeking past the end is allowed; reads there answer nothing.
  if (offset > UINT64_MAX - base) return static_cast<toff_t>(-1);
  f->position = base + offset;
  return f->position;
}
int closeProc(thandle_t) { return 0; }
toff_t sizeProc(thandle_t h) { return static_cast<MemoryFile*>(h)->bytes.size(); }
int mapProc(thandle_t h, void** base, toff_t* size) {
  auto* f = static_cast<MemoryFile*>(h);
  *base = const_cast<uint8_t*>(f->bytes.data());
  *size = f->bytes.size();
  return 1;
}
void unmapProc(thandle_t, void*, toff_t) {}

// libtiff's own warnings and errors would go to stderr; the answers of its
// calls are what the library reports.
void silence() {
  static std::once_flag once;
  // The handlers belong to the whole process, so this quiets every other use of libtiff in it as
  // well.
  std::call_once(once, [] {
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
  });
}

double resolution(TIFF* tif, ttag_t tag, uint16_t unit) {
  float value = 0;
  // Written as !(value > 0) so that a NaN is refused too; 0 stands for a missing or unusable
  // resolution.
  if (TIFFGetField(tif, tag, &value) != 1 || !(value > 0) || value > 1e6f) return 0;
  // 100 dots per centimeter become 254 per inch; a value in any other unit passes unchanged.
  return unit == RESUNIT_CENTIMETER ? value * 2.54 : value;
}

class TiffReader final : public ImageReader {
 public:
  explicit TiffReader(std::span<const uint8_t> bytes) : file_{bytes, 0} {
    silence();
    // The m in the mode turns off libtiff's file mapping, so bytes come through readProc and
    // seekProc. The handle keeps the address of file_, so this object must stay in place while
    // tif_ is open.
    tif_ = TIFFClientOpen("image", "rm", &file_, readProc, writeProc, seekProc, closeProc, sizeProc, mapProc,
                          unmapProc);
    if (tif_ == nullptr) return;
    // The open has already read the first directory, so the body runs before the first advance.
    do {
      uint32_t w = 0, h = 0;
      if (TIFFGetField(tif_, TIFFTAG_IMAGEWIDTH, &w) != 1 || TIFFGetField(tif_, TIFFTAG_IMAGELENGTH, &h) != 1) break;
      // An unusable directory ends the walk instead of being skipped: page k must stay directory
      // k, because decode passes the page number straight to TIFFSetDirectory.
      if (!sizeAllowed(w, h)) break;
      uint16_t unit = RESUNIT_INCH;
      TIFFGetFieldDefaulted(tif_, TIFFTAG_RESOLUTIONUNIT, &unit);
      PageInfo info{static_cast<int32_t>(w), static_cast<int32_t>(h), resolution(tif_, TIFFTAG_XRESOLUTION, unit),
                    resolution(tif_, TIFFTAG_YRESOLUTION, unit)};
      pages_.push_back(info);
    } while (static_cast<int32_t>(pages_.size()) < kMaxPages && TIFFReadDirectory(tif_) == 1);
  }
  ~TiffReader() override {
    if (tif_ != nullptr) TIFFClose(tif_);
  }

  ReadError decode(int32_t page, Raster& out) override {
    if (tif_ == nullptr || page < 0 || page >= pageCount()) return ReadError::Page;
    if (TIFFSetDirectory(tif_, static_cast<tdir_t>(page)) != 1) return ReadError::Damaged;
    uint32_t w = 0, h = 0;
    TIFFGetField(tif_, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif_, TIFFTAG_IMAGELENGTH, &h);
    if (static_cast<int32_t>(w) != info(page).width || static_cast<int32_t>(h) != info(page).height)
      return ReadError::Damaged;
    uint16_t bits = 1, samples = 1, photometric = PHOTOMETRIC_MINISWHITE;
    TIFFGetFieldDefaulted(tif_, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif_, TIFFTAG_SAMPLESPERPIXEL, &samples);
    // libtiff supplies no default for this tag, so a file without it is taken as 0 for white.
    if (TIFFGetField(tif_, TIFFTAG_PHOTOMETRIC, &photometric) != 1) photometric = PHOTOMETRIC_MINISWHITE;
    // Tiled images cannot be read by scanline, so even bilevel ones take the RGBA path.
    if (bits == 1 && samples == 1 && !TIFFIsTiled(tif_) &&
        (photometric == PHOTOMETRIC_MINISWHITE || photometric == PHOTOMETRIC_MINISBLACK))
      return decodeBilevel(photometric == PHOTOMETRIC_MINISWHITE, out);
    return decodeRgba(samples == 1 && (photometric == PHOTOMETRIC_MINISWHITE || photometric == PHOTOMETRIC_MINISBLACK),
                      out);
  }

 private:
  ReadError decodeBilevel(bool minIsWhite, Raster& out) {
    uint32_t width = 0, height = 0;
    TIFFGetField(tif_, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif_, TIFFTAG_IMAGELENGTH, &height);
    const tmsize_t lineSize = TIFFScanlineSize(tif_);
    // Keeps line[x >> 3] inside the buffer: a width of 10 needs two bytes, and a one-byte line
    // covers only 8 pixels.
    if (lineSize <= 0 || static_cast<uint64_t>(lineSize) * 8 < width) return ReadError::Damaged;
    if (!out.allocate(static_cast<int32_t>(width), static_cast<int32_t>(height), 1)) return ReadError::Memory;
    std::vector<uint8_t> line(static_cast<size_t>(lineSize));
    // A set bit is black when the file says 0 is white. Each byte of a row
    // becomes its eight pixels at once.
    const uint8_t one = minIsWhite ? 0 : 255, zero = minIsWhite ? 255 : 0;
    // When 0 is white, the byte 0xA0 expands to 0, 255, 0 and then five times 255.
    std::array<std::array<uint8_t, 8>, 256> expand{};
    for (int b = 0; b < 256; ++b)
      for (int k = 0; k < 8; ++k) expand[b][k] = (b & (0x80 >> k)) != 0 ? one : zero;
    // Rows are asked for in rising order because compressed strips decode forward only.
    for (uint32_t y = 0; y < height; ++y) {
      if (TIFFReadScanline(tif_, line.data(), y, 0) != 1) return ReadError::Damaged;
      uint8_t* row = out.pixels.data() + static_cast<size_t>(y) * width;
      uint32_t x = 0;
      for (; x + 8 <= width; x += 8) std::memcpy(row + x, expand[line[x >> 3]].data(), 8);
      // The last width % 8 pixels go one by one, since a full copy would run past the row. At
      // width 10, pixels 8 and 9 come from the top two bits of the second byte.
      for (; x < width; ++x) row[x] = expand[line[x >> 3]][x & 7];
    }
    // Scanlines arrive in stored order, so they are turned here; the RGBA path has libtiff do it.
    applyOrientation(out);
    return ReadError::None;
  }

  // The file may say its rows run from the bottom or its columns from the
  // right; the page is brought upright (the transposing orientations are
  // rare enough to be shown as stored).
  void applyOrientation(Raster& r) {
    uint16_t orientation = ORIENTATION_TOPLEFT;
    TIFFGetFieldDefaulted(tif_, TIFFTAG_ORIENTATION, &orientation);
    const bool flipX = orientation == ORIENTATION_TOPRIGHT || orientation == ORIENTATION_BOTRIGHT;
    const bool flipY = orientation == ORIENTATION_BOTRIGHT || orientation == ORIENTATION_BOTLEFT;
    const size_t stride = static_cast<size_t>(r.width) * r.channels;
    // Half the height is enough: of 5 rows, 0 and 4 swap, 1 and 3 swap, and row 2 stays.
    if (flipY)
      for (int32_t y = 0; y < r.height / 2; ++y)
        std::swap_ranges(r.pixels.begin() + y * stride, r.pixels.begin() + (y + 1) * stride,
                         r.pixels.begin() + (r.height - 1 - y) * stride);
    // This reverses bytes, which mirrors pixels only with one channel per pixel, as decodeBilevel
    // allocates; three channels would come out in swapped order.
    if (flipX)
      for (int32_t y = 0; y < r.height; ++y) std::reverse(r.pixels.begin() + y * stride, r.pixels.begin() + (y + 1) * stride);
  }

  ReadError decodeRgba(bool gray, Raster& out) {
    char message[1024] = {};
    if (TIFFRGBAImageOK(tif_, message) != 1) return ReadError::Damaged;
    uint32_t width = 0, height = 0;
    TIFFGetField(tif_, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif_, TIFFTAG_IMAGELENGTH, &height);
    // The four-byte pixels and the finished raster are held at the same time, up to 7 bytes a
    // pixel.
    if (!sizeAllowed(width, height) || static_cast<int64_t>(width) * height > kMaxPagePixels / 2)
      return ReadError::Damaged;
    std::vector<uint32_t> rgba;
    try {
      rgba.resize(static_cast<size_t>(width) * height);
    } catch (const std::bad_alloc&) {
      return ReadError::Memory;
    }
    // The final 0 lets libtiff carry on after a decoding error instead of stopping at it.
    if (TIFFReadRGBAImageOriented(tif_, width, height, rgba.data(), ORIENTATION_TOPLEFT, 0) != 1)
      return ReadError::Damaged;
    if (!out.allocate(static_cast<int32_t>(width), static_cast<int32_t>(height), gray ? 1 : 3)) return ReadError::Memory;
    uint8_t* p = out.pixels.data();
    // Gray pixels have equal red, green and blue, so green alone is kept; alpha is dropped in both
    // cases.
    for (const uint32_t px : rgba) {
      if (gray) {
        *p++ = static_cast<uint8_t>(TIFFGetG(px));
      } else {
        *p++ = static_cast<uint8_t>(TIFFGetR(px));
        *p++ = static_cast<uint8_t>(TIFFGetG(px));
        *p++ = static_cast<uint8_t>(TIFFGetB(px));
      }
    }
    return ReadError::None;
  }

  MemoryFile file_;
  TIFF* tif_ = nullptr;
};

}  // namespace

// Bytes libtiff cannot open still give a reader, one without pages, whose decode answers
// ReadError::Page.
std::unique_ptr<ImageReader> openTiff(std::span<const uint8_t> bytes) { return std::make_unique<TiffReader>(bytes); }

}  // namespace ostrell::imageview
