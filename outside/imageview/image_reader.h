// The readers under the image-view libraries: one per file format, each
// answering the pages of a file held in memory, their sizes, and the pixels
// of one page. Every length, count and offset in a file is checked against
// the data and against the limits below before anything is allocated.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace ostrell::imageview {

// No page is decoded past this many pixels (an A4 page at 600 dpi has 35
// million): larger claims in a file are taken as damage.
inline constexpr int64_t kMaxPagePixels = int64_t{64} << 20;
inline constexpr int32_t kMaxPageSide = 65535;
// Pages counted in one file at most.
inline constexpr int32_t kMaxPages = 100000;

struct PageInfo {
  int32_t width = 0;   // pixels
  int32_t height = 0;  // pixels
  double xResolution = 0;  // dots per inch; 0 when the file gives none
  double yResolution = 0;
};

// Makes the bytes of a vector without writing them: a page's decoder writes
// every pixel, and clearing an A4 colour page first costs as much again as
// a tenth of decoding it.
template <typename T>
struct UnclearedAllocator : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = UnclearedAllocator<U>;
  };
  UnclearedAllocator() = default;
  template <typename U>
  UnclearedAllocator(const UnclearedAllocator<U>&) noexcept {}
  template <typename U>
  void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(p)) U;
  }
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

// One decoded page, rows from the top, 1 (gray), 3 (red, green, blue) or 4
// bytes a pixel; 4 is the screen's own 32-bit word 0x00RRGGBB in the
// machine's byte order, its top byte unspecified, so a page shown at its own
// size goes on the screen as it is.
struct Raster {
  int32_t width = 0;
  int32_t height = 0;
  int32_t channels = 1;
  // Not cleared when made: a decoder that returns None has written every
  // byte; one that fails leaves them unspecified, and the page is not used.
  std::vector<uint8_t, UnclearedAllocator<uint8_t>> pixels;
  bool allocate(int32_t w, int32_t h, int32_t c);  // false past kMaxPagePixels or out of memory
};

// Answers of the readers (the library's GLIM_ERR_ values).
enum class ReadError : int32_t { None = 0, Memory = 2, Format = 4, Page = 5, Damaged = 6 };

class ImageReader {
 public:
  virtual ~ImageReader() = default;
  // Pages whose headers could be read, from the first; stops at the first
  // page that cannot.
  int32_t pageCount() const { return static_cast<int32_t>(pages_.size()); }
  const PageInfo& info(int32_t page) const { return pages_[static_cast<size_t>(page)]; }
  // Decodes one page (0-based); a damaged page answers Damaged and leaves
  // `out` unspecified.
  virtual ReadError decode(int32_t page, Raster& out) = 0;
  // The page at a half, a quarter or an eighth of its size in each direction
  // (`shrink` 2, 4 or 8; rounded up) where the format can make it for less
  // than the whole page, otherwise the whole page: the raster says which.
  virtual ReadError decodeShrunk(int32_t page, int32_t shrink, Raster& out) {
    (void)shrink;
    return decode(page, out);
  }

 protected:
  std::vector<PageInfo> pages_;
};

// The reader for the bytes, which must outlive it; null with `error` set when
// the format is not one the library reads.
std::unique_ptr<ImageReader> openImage(std::span<const uint8_t> bytes, ReadError* error);

// Readers by format, for the dispatch above and the fuzz targets.
std::unique_ptr<ImageReader> openTiff(std::span<const uint8_t> bytes);
std::unique_ptr<ImageReader> openPcx(std::span<const uint8_t> bytes);
std::unique_ptr<ImageReader> openBmp(std::span<const uint8_t> bytes);
std::unique_ptr<ImageReader> openJpeg(std::span<const uint8_t> bytes);
std::unique_ptr<ImageReader> openPng(std::span<const uint8_t> bytes);
std::unique_ptr<ImageReader> openGif(std::span<const uint8_t> bytes);

// Whether a page of that size may be decoded.
bool sizeAllowed(int64_t width, int64_t height);

}  // namespace ostrell::imageview
