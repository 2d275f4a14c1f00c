// Object container data: images of other formats (JPEG, TIFF, GIF, PNG) into
// the page model's pixels, and one-page PDF objects checked through poppler
// and kept as they are for painting.
#include <gif_lib.h>
#include <glib.h>
#include <png.h>
#include <poppler.h>

#include <cstring>

#include "outside/afp/afp_fields.h"
#include "outside/afp/afp_internal.h"

namespace ostrell::afp {

namespace {

// Turns the bytes of an embedded object into something the page can paint: RGB pixels for raster
// formats, or the untouched PDF bytes with their page size. decodeObject is the way in; it picks a
// decoder by object type, and sniffObjectType can supply that type from the leading bytes. For
// JPEG and PNG the resolution is read from the header separately, before the pixels are decoded.
// The decoders report failure by returning false with a reason, and the PNG and GIF ones check the
// size against the limits here before they allocate the output.
constexpr int kMaxSide = 60000;
constexpr std::size_t kMaxPixels = 24u << 20;  // decoded RGB pixels of one object

// Both sides are bounded before they are multiplied, so the product stays below 3.6e9 and cannot
// wrap a 64-bit size. 5000 x 5000 passes; 6000 x 5000 is over the pixel limit.
bool sizeFits(std::size_t w, std::size_t h) {
  return w > 0 && h > 0 && w <= kMaxSide && h <= kMaxSide && w * h <= kMaxPixels;
}

// Pixels per inch a JFIF header declares; 0 when it declares none.
void jfifDensity(std::span<const std::uint8_t> d, double& xRes, double& yRes) {
  Bytes b{d};
  // The density is looked for only in an APP0 segment directly after the start-of-image marker;
  // otherwise both values stay as the caller set them.
  if (b.u16(0) != 0xFFD8 || b.u16(2) != 0xFFE0) return;
  // The 12 bytes from offset 6 cover the identifier, version, units and both densities. The
  // comparison takes five bytes to include the identifier's closing zero.
  if (!b.has(6, 12) || std::memcmp(&d[6], "JFIF", 5) != 0) return;
  const int units = b.u8(13);
  const double x = b.u16(14), y = b.u16(16);
  if (units == 1) { xRes = x; yRes = y; }
  // Dots per centimetre: 118 becomes 299.72 per inch. Units of 0 give only an aspect ratio, so
  // nothing is set.
  if (units == 2) { xRes = x * 2.54; yRes = y * 2.54; }
}

// Pixels per inch of a PNG's pHYs chunk; 0 when it has none.
void pngDensity(std::span<const std::uint8_t> d, double& xRes, double& yRes) {
  Bytes b{d};
  // Starts after the 8-byte signature; a chunk is a 4-byte length, a 4-byte type, the data and a
  // 4-byte checksum.
  for (std::size_t at = 8; b.has(at, 8);) {
    const std::uint32_t len = b.u32(at);
    if (len > d.size()) return;
    if (std::memcmp(&d[at + 4], "pHYs", 4) == 0 && len >= 9 && b.has(at + 8, 9)) {
      // Unit 1 means pixels per metre, so 11811 becomes about 300 per inch. Another unit gives
      // only the pixel shape and is ignored.
      if (b.u8(at + 16) == 1) {
        xRes = b.u32(at + 8) * 0.0254;
        yRes = b.u32(at + 12) * 0.0254;
      }
      return;
    }
    // pHYs has to come before the image data, so the search can end here.
    if (std::memcmp(&d[at + 4], "IDAT", 4) == 0) return;
    // The 12 bytes are the length, type and checksum around the data; even an empty chunk moves
    // the position forward.
    at += 12 + static_cast<std::size_t>(len);
  }
}

bool decodePng(std::span<const std::uint8_t> d, Image& out, std::string& reason) {
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  // This reads only the header, so the dimensions can be checked before the pixel buffer is
  // allocated.
  if (!png_image_begin_read_from_memory(&img, d.data(), d.size())) {
    reason = "the PNG data could not be read";
    return false;
  }
  if (!sizeFits(img.width, img.height)) {
    png_image_free(&img);
    reason = "PNG image too large";
    return false;
  }
  // Transparent parts show the white of the page.
  img.format = PNG_FORMAT_RGB;
  out.pixels.assign(static_cast<std::size_t>(img.width) * img.height * 3, 255);
  png_color white{255, 255, 255};
  // The background colour is needed because the RGB output has no alpha. A row stride of 0 means
  // rows packed without padding, which matches the buffer size above.
  if (!png_image_finish_read(&img, &white, out.pixels.data(), 0, nullptr)) {
    png_image_free(&img);
    out.pixels.clear();
    reason = "the PNG data could not be decoded";
    return false;
  }
  out.width = static_cast<int>(img.width);
  out.height = static_cast<int>(img.height);
  out.format = Image::Format::Rgb;
  return true;
}

// The read position for giflib's callback. It must outlive the GifFileType, which keeps a pointer
// to it, and pos never passes the end of d.
struct GifSource {
  std::span<const std::uint8_t> d;
  std::size_t pos = 0;
};
int gifRead(GifFileType* g, GifByteType* buf, int n) {
  auto* s = static_cast<GifSource*>(g->UserData);
  // A request past the end is cut to what is left; giflib sees the short count as a read error.
  const std::size_t k = std::min<std::size_t>(static_cast<std::size_t>(std::max(n, 0)), s->d.size() - s->pos);
  std::memcpy(buf, s->d.data() + s->pos, k);
  s->pos += k;
  return static_cast<int>(k);
}

bool decodeGif(std::span<const std::uint8_t> d, Image& out, std::string& reason) {
  GifSource src{d};
  int err = 0;
  GifFileType* g = DGifOpen(&src, gifRead, &err);
  if (!g) {
    reason = "the GIF data could not be read";
    return false;
  }
  // Closes the file on each return below, which also frees the frames and colour maps used until
  // then.
  struct Closer {
    GifFileType* g;
    ~Closer() { int e = 0; DGifCloseFile(g, &e); }
  } closer{g};
  if (!sizeFits(static_cast<std::size_t>(std::max(g->SWidth, 0)), static_cast<std::size_t>(std::max(g->SHeight, 0)))) {
    reason = "GIF image too large";
    return false;
  }
  if (DGifSlurp(g) != GIF_OK || g->ImageCount < 1) {
    reason = "the GIF data could not be decoded";
    return false;
  }
  // The first frame on the logical screen; the rest of the screen and the
  // transparent colour show the page's white.
  const SavedImage& frame = g->SavedImages[0];
  // A frame's own colour map takes precedence over the one shared by the file.
  const ColorMapObject* map = frame.ImageDesc.ColorMap ? frame.ImageDesc.ColorMap : g->SColorMap;
  if (!map || !frame.RasterBits) {
    reason = "the GIF image has no colours";
    return false;
  }
  // -1 matches no pixel, so a frame without a transparent colour is drawn whole.
  int transparent = -1;
  GraphicsControlBlock gcb{};
  if (DGifSavedExtensionToGCB(g, 0, &gcb) == GIF_OK) transparent = gcb.TransparentColor;
  const int W = g->SWidth, H = g->SHeight;
  out.pixels.assign(static_cast<std::size_t>(W) * H * 3, 255);
  const GifImageDesc& id = frame.ImageDesc;
  for (int y = 0; y < id.Height; ++y) {
    const int py = id.Top + y;
    // A frame may reach beyond the logical screen; those pixels are dropped, since writing them
    // would leave the buffer.
    if (py < 0 || py >= H) continue;
    for (int x = 0; x < id.Width; ++x) {
      const int px = id.Left + x;
      if (px < 0 || px >= W) continue;
      const int c = frame.RasterBits[static_cast<std::size_t>(y) * id.Width + x];
      if (c == transparent || c >= map->ColorCount) continue;
      std::uint8_t* o = &out.pixels[(static_cast<std::size_t>(py) * W + px) * 3];
      o[0] = map->Colors[c].Red;
      o[1] = map->Colors[c].Green;
      o[2] = map->Colors[c].Blue;
    }
  }
  out.width = W;
  out.height = H;
  out.format = Image::Format::Rgb;
  return true;
}

bool checkPdf(const std::shared_ptr<const std::vector<std::uint8_t>>& bytes, double& w, double& h, std::string& reason) {
  // The bytes are not copied, so they must stay alive until the document is released, which
  // happens before this function returns.
  GBytes* gb = g_bytes_new_static(bytes->data(), bytes->size());
  GError* error = nullptr;
  PopplerDocument* doc = poppler_document_new_from_bytes(gb, nullptr, &error);
  g_bytes_unref(gb);
  if (!doc) {
    if (error) g_error_free(error);
    reason = "the PDF object could not be opened";
    return false;
  }
  bool ok = false;
  if (poppler_document_get_n_pages(doc) >= 1) {
    if (PopplerPage* page = poppler_document_get_page(doc, 0)) {
      poppler_page_get_size(page, &w, &h);
      // A first page of zero width or height is refused too, with the same reason as a document
      // without pages.
      ok = w > 0 && h > 0;
      g_object_unref(page);
    }
  }
  g_object_unref(doc);
  if (!ok) reason = "the PDF object has no page";
  return ok;
}

}  // namespace

// The length is checked before comparing, so short data matches nothing and gives 0. A PDF is
// always reported as PdfPage, however many pages it has.
int sniffObjectType(std::span<const std::uint8_t> d) {
  auto starts = [&](std::initializer_list<std::uint8_t> magic) {
    return d.size() >= magic.size() && std::equal(magic.begin(), magic.end(), d.begin());
  };
  if (starts({0xFF, 0xD8, 0xFF})) return objtype::Jpeg;
  if (starts({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A})) return objtype::Png;
  if (starts({'G', 'I', 'F', '8'})) return objtype::Gif;
  if (starts({'I', 'I', 42, 0}) || starts({'M', 'M', 0, 42})) return objtype::Tiff;
  if (starts({'%', 'P', 'D', 'F', '-'})) return objtype::PdfPage;
  if (starts({0x00, 0x01, 0x00, 0x00}) || starts({'O', 'T', 'T', 'O'}) || starts({'t', 'r', 'u', 'e'}))
    return objtype::TrueType;
  if (starts({'t', 't', 'c', 'f'})) return objtype::TrueTypeCollection;
  return 0;
}

// The list holds the same types as the switch in decodeObject, PDF included; a type added to one
// belongs in the other.
bool isImageType(int type) {
  switch (type) {
    case objtype::Jpeg: case objtype::Png: case objtype::Gif: case objtype::Tiff: case objtype::TiffOpaque:
    case objtype::TiffSubset: case objtype::TiffMultiple: case objtype::TiffMultipleOpaque: case objtype::PdfPage:
    case objtype::PdfMultiple: case objtype::PdfMultipleOpaque:
      return true;
    default:
      return false;
  }
}

bool decodeObject(int type, const std::shared_ptr<const std::vector<std::uint8_t>>& data, DecodedObject& out,
                  std::string& reason) {
  // Clears what an earlier object left, so a reused result cannot carry over its pixels, size or
  // resolution.
  out = DecodedObject{};
  const std::span<const std::uint8_t> d(*data);
  if (d.empty()) {
    reason = "the object holds no data";
    return false;
  }
  switch (type) {
    case objtype::Jpeg:
      jfifDensity(d, out.xRes, out.yRes);
      return decodeJpeg(d, out.image, reason, true);
    case objtype::Png:
      pngDensity(d, out.xRes, out.yRes);
      return decodePng(d, out.image, reason);
    case objtype::Gif:
      return decodeGif(d, out.image, reason);
    case objtype::Tiff: case objtype::TiffOpaque: case objtype::TiffSubset: case objtype::TiffMultiple:
    case objtype::TiffMultipleOpaque:
      return decodeTiff(d, out.image, out.xRes, out.yRes, reason);
    case objtype::PdfPage: case objtype::PdfMultiple: case objtype::PdfMultipleOpaque: {
      double w = 0, h = 0;
      if (!checkPdf(data, w, h, reason)) return false;
      // Points are 1/72 inch; the page model counts 1/720.
      out.width = w * kUnitsPerInch / 72.0;
      out.height = h * kUnitsPerInch / 72.0;
      // Shares ownership of the bytes instead of copying them, so the image can outlive the
      // caller's pointer.
      out.image.pdf = data;
      return true;
    }
    default:
      reason = "objects of type " + std::to_string(type) + " are not shown";
      return false;
  }
}

}  // namespace ostrell::afp
