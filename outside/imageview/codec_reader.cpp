// JPEG (libjpeg), PNG (libpng) and GIF (giflib), read from memory. libjpeg
// and libpng leave their errors by longjmp: the frames between setjmp and
// the jump are the libraries' own C frames and a routine here whose locals
// are plain values, so nothing is skipped that needs destroying.
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>

#include <algorithm>
#include <bit>

#include "outside/imageview/image_reader.h"

namespace ostrell::imageview {

namespace {

// --- JPEG

struct JpegError {
  jpeg_error_mgr mgr;
  jmp_buf jump;
};

void jpegFail(j_common_ptr info) { std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1); }
void jpegQuiet(j_common_ptr, int) {}

// Reads the header into `info` or the whole page into `out` (either may be
// null), the page made at 1/`shrink` of its size by the library's own
// smaller transforms. Answers false on any error of the library.
bool jpegRun(std::span<const uint8_t> bytes, PageInfo* info, Raster* out, int32_t shrink = 1) {
  jpeg_decompress_struct cinfo;
  JpegError error;
  cinfo.err = jpeg_std_error(&error.mgr);
  error.mgr.error_exit = jpegFail;
  error.mgr.emit_message = jpegQuiet;
  if (setjmp(error.jump) != 0) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&cinfo, TRUE);
  bool ok = sizeAllowed(cinfo.image_width, cinfo.image_height) && cinfo.num_components >= 1;
  // CMYK pages are not read: libjpeg does not turn them into RGB.
  if (cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK) ok = false;
  if (ok && info != nullptr) {
    const double unit = cinfo.density_unit == 1 ? 1.0 : cinfo.density_unit == 2 ? 2.54 : 0.0;
    *info = PageInfo{static_cast<int32_t>(cinfo.image_width), static_cast<int32_t>(cinfo.image_height),
                     cinfo.X_density * unit, cinfo.Y_density * unit};
  }
  if (ok && out != nullptr) {
    const bool gray = cinfo.jpeg_color_space == JCS_GRAYSCALE;
    // Colour comes in the screen's own 32-bit pixels, made by the library's
    // colour conversion itself rather than turned about once more afterwards.
    const J_COLOR_SPACE screen = std::endian::native == std::endian::little ? JCS_EXT_BGRX : JCS_EXT_XRGB;
    cinfo.out_color_space = gray ? JCS_GRAYSCALE : screen;
    cinfo.scale_num = 1;
    cinfo.scale_denom = shrink == 2 || shrink == 4 || shrink == 8 ? static_cast<unsigned>(shrink) : 1;
    jpeg_start_decompress(&cinfo);
    const int32_t channels = gray ? 1 : 4;
    if (cinfo.output_components != channels ||
        !out->allocate(static_cast<int32_t>(cinfo.output_width), static_cast<int32_t>(cinfo.output_height), channels)) {
      ok = false;
    } else {
      // As many rows a call as the library makes at once (a whole MCU row),
      // so it hands them over without copying through a buffer of its own.
      // From memory it never suspends: a page cut short is ended with rows
      // of its own making.
      const size_t stride = static_cast<size_t>(cinfo.output_width) * channels;
      JSAMPROW rows[16];
      while (cinfo.output_scanline < cinfo.output_height) {
        const JDIMENSION left = cinfo.output_height - cinfo.output_scanline;
        const JDIMENSION count = std::min<JDIMENSION>(left, 16);
        for (JDIMENSION i = 0; i < count; ++i)
          rows[i] = out->pixels.data() + (static_cast<size_t>(cinfo.output_scanline) + i) * stride;
        if (jpeg_read_scanlines(&cinfo, rows, count) == 0) {
          ok = false;
          break;
        }
      }
      if (ok) jpeg_finish_decompress(&cinfo);
    }
  }
  jpeg_destroy_decompress(&cinfo);
  return ok;
}

class JpegReader final : public ImageReader {
 public:
  explicit JpegReader(std::span<const uint8_t> bytes) : bytes_(bytes) {
    PageInfo info;
    if (jpegRun(bytes_, &info, nullptr)) pages_.push_back(info);
  }
  ReadError decode(int32_t page, Raster& out) override {
    if (page != 0 || pageCount() == 0) return ReadError::Page;
    return jpegRun(bytes_, nullptr, &out) ? ReadError::None : ReadError::Damaged;
  }
  ReadError decodeShrunk(int32_t page, int32_t shrink, Raster& out) override {
    if (page != 0 || pageCount() == 0) return ReadError::Page;
    return jpegRun(bytes_, nullptr, &out, shrink) ? ReadError::None : ReadError::Damaged;
  }

 private:
  std::span<const uint8_t> bytes_;
};

// --- PNG

struct PngSource {
  std::span<const uint8_t> bytes;
  size_t position = 0;
};

void pngRead(png_structp png, png_bytep data, size_t length) {
  auto* src = static_cast<PngSource*>(png_get_io_ptr(png));
  if (length > src->bytes.size() - src->position) png_error(png, "truncated");
  std::memcpy(data, src->bytes.data() + src->position, length);
  src->position += length;
}
void pngQuiet(png_structp, png_const_charp) {}

bool pngRun(std::span<const uint8_t> bytes, PageInfo* info, Raster* out) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngQuiet, pngQuiet);
  if (png == nullptr) return false;
  png_infop pinfo = png_create_info_struct(png);
  if (pinfo == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return false;
  }
  PngSource source{bytes, 0};
  // Set after setjmp and read after the jump: volatile.
  std::vector<png_bytep>* volatile rows = nullptr;
  if (setjmp(png_jmpbuf(png)) != 0) {
    delete rows;
    png_destroy_read_struct(&png, &pinfo, nullptr);
    return false;
  }
  png_set_read_fn(png, &source, pngRead);
  png_set_user_limits(png, kMaxPageSide, kMaxPageSide);
  png_read_info(png, pinfo);
  const png_uint_32 width = png_get_image_width(png, pinfo), height = png_get_image_height(png, pinfo);
  bool ok = sizeAllowed(width, height);
  if (ok && info != nullptr) {
    const png_uint_32 xppm = png_get_x_pixels_per_meter(png, pinfo), yppm = png_get_y_pixels_per_meter(png, pinfo);
    *info = PageInfo{static_cast<int32_t>(width), static_cast<int32_t>(height), xppm * 0.0254, yppm * 0.0254};
  }
  if (ok && out != nullptr) {
    // Only the transforms the page needs: any transform at all sends every
    // row through libpng's transform pass, which an 8-bit RGB or gray page
    // (the scanner's) does not need.
    const int colourType = png_get_color_type(png, pinfo), depth = png_get_bit_depth(png, pinfo);
    if (colourType == PNG_COLOR_TYPE_PALETTE || depth < 8 || png_get_valid(png, pinfo, PNG_INFO_tRNS) != 0)
      png_set_expand(png);
    if (depth == 16) png_set_strip_16(png);
    if ((colourType & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(png, pinfo, PNG_INFO_tRNS) != 0)
      png_set_strip_alpha(png);
    if (png_get_interlace_type(png, pinfo) != PNG_INTERLACE_NONE) png_set_interlace_handling(png);
    png_read_update_info(png, pinfo);
    const int channels = png_get_channels(png, pinfo);
    if ((channels != 1 && channels != 3) ||
        !out->allocate(static_cast<int32_t>(width), static_cast<int32_t>(height), channels)) {
      ok = false;
    } else {
      rows = new std::vector<png_bytep>(height);
      for (png_uint_32 y = 0; y < height; ++y)
        (*rows)[y] = out->pixels.data() + static_cast<size_t>(y) * width * channels;
      png_read_image(png, rows->data());
      png_read_end(png, nullptr);
    }
  }
  delete rows;
  png_destroy_read_struct(&png, &pinfo, nullptr);
  return ok;
}

class PngReader final : public ImageReader {
 public:
  explicit PngReader(std::span<const uint8_t> bytes) : bytes_(bytes) {
    PageInfo info;
    if (pngRun(bytes_, &info, nullptr)) pages_.push_back(info);
  }
  ReadError decode(int32_t page, Raster& out) override {
    if (page != 0 || pageCount() == 0) return ReadError::Page;
    return pngRun(bytes_, nullptr, &out) ? ReadError::None : ReadError::Damaged;
  }

 private:
  std::span<const uint8_t> bytes_;
};

// --- GIF

struct GifSource {
  std::span<const uint8_t> bytes;
  size_t position = 0;
};

int gifRead(GifFileType* gif, GifByteType* data, int length) {
  auto* src = static_cast<GifSource*>(gif->UserData);
  if (length <= 0) return 0;
  const size_t n = std::min(static_cast<size_t>(length), src->bytes.size() - src->position);
  std::memcpy(data, src->bytes.data() + src->position, n);
  src->position += n;
  return static_cast<int>(n);
}

class GifReader final : public ImageReader {
 public:
  explicit GifReader(std::span<const uint8_t> bytes) : source_{bytes, 0} {
    int error = 0;
    gif_ = DGifOpen(&source_, gifRead, &error);
    if (gif_ == nullptr) return;
    if (!sizeAllowed(gif_->SWidth, gif_->SHeight) || DGifSlurp(gif_) != GIF_OK) {
      // The images read before the damage still count.
      if (gif_->SavedImages == nullptr) return;
    }
    for (int i = 0; i < gif_->ImageCount && i < kMaxPages; ++i) {
      const GifImageDesc& d = gif_->SavedImages[i].ImageDesc;
      if (!sizeAllowed(d.Width, d.Height) || gif_->SavedImages[i].RasterBits == nullptr) break;
      pages_.push_back(PageInfo{d.Width, d.Height, 0, 0});
    }
  }
  ~GifReader() override {
    int error = 0;
    if (gif_ != nullptr) DGifCloseFile(gif_, &error);
  }
  ReadError decode(int32_t page, Raster& out) override {
    if (page < 0 || page >= pageCount()) return ReadError::Page;
    const SavedImage& image = gif_->SavedImages[page];
    const ColorMapObject* map = image.ImageDesc.ColorMap != nullptr ? image.ImageDesc.ColorMap : gif_->SColorMap;
    if (map == nullptr || map->Colors == nullptr || map->ColorCount <= 0) return ReadError::Damaged;
    const int32_t w = image.ImageDesc.Width, h = image.ImageDesc.Height;
    if (!out.allocate(w, h, 3)) return ReadError::Memory;
    const size_t count = static_cast<size_t>(w) * h;
    for (size_t i = 0; i < count; ++i) {
      const int index = image.RasterBits[i];
      const GifColorType c = index < map->ColorCount ? map->Colors[index] : GifColorType{0, 0, 0};
      out.pixels[3 * i] = c.Red;
      out.pixels[3 * i + 1] = c.Green;
      out.pixels[3 * i + 2] = c.Blue;
    }
    return ReadError::None;
  }

 private:
  GifSource source_;
  GifFileType* gif_ = nullptr;
};

}  // namespace

std::unique_ptr<ImageReader> openJpeg(std::span<const uint8_t> bytes) { return std::make_unique<JpegReader>(bytes); }
std::unique_ptr<ImageReader> openPng(std::span<const uint8_t> bytes) { return std::make_unique<PngReader>(bytes); }
std::unique_ptr<ImageReader> openGif(std::span<const uint8_t> bytes) { return std::make_unique<GifReader>(bytes); }

}  // namespace ostrell::imageview
