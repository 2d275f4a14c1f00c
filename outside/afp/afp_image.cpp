// IOCA image content: the self-defining fields of an image segment, with the
// raster uncompressed, CCITT G3/G4 (through libtiff) or JPEG (through libjpeg).
#include <tiffio.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <jpeglib.h>
#include <jerror.h>

#include "outside/afp/afp_fields.h"
#include "outside/afp/afp_internal.h"

namespace ostrell::afp {

namespace {

constexpr int kMaxImageSide = 60000;
constexpr std::size_t kMaxImageBytes = 64u << 20;  // decoded pixels of one image

// A TIFF held in memory, read by libtiff through client procedures.
struct MemTiff {
  std::vector<std::uint8_t> bytes;
  toff_t pos = 0;
};
tsize_t memRead(thandle_t h, tdata_t buf, tsize_t size) {
  auto* m = static_cast<MemTiff*>(h);
  if (m->pos >= m->bytes.size()) return 0;
  tsize_t n = static_cast<tsize_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(size), m->bytes.size() - m->pos));
  std::memcpy(buf, m->bytes.data() + m->pos, static_cast<std::size_t>(n));
  m->pos += static_cast<toff_t>(n);
  return n;
}
tsize_t memWrite(thandle_t, tdata_t, tsize_t) { return 0; }
toff_t memSeek(thandle_t h, toff_t off, int whence) {
  auto* m = static_cast<MemTiff*>(h);
  std::uint64_t base = whence == SEEK_CUR ? m->pos : whence == SEEK_END ? m->bytes.size() : 0;
  m->pos = base + off;
  return m->pos;
}
int memClose(thandle_t) { return 0; }
toff_t memSize(thandle_t h) { return static_cast<MemTiff*>(h)->bytes.size(); }
int memMap(thandle_t, tdata_t*, toff_t*) { return 0; }
void memUnmap(thandle_t, tdata_t, toff_t) {}

void put16(std::vector<std::uint8_t>& v, std::uint16_t x) {
  v.push_back(static_cast<std::uint8_t>(x & 0xFF));
  v.push_back(static_cast<std::uint8_t>(x >> 8));
}
void put32(std::vector<std::uint8_t>& v, std::uint32_t x) {
  for (int i = 0; i < 4; ++i) v.push_back(static_cast<std::uint8_t>(x >> (8 * i)));
}

void quietTiff(const char*, const char*, va_list) {}

}  // namespace

bool decodeFax(std::span<const std::uint8_t> data, int compression, bool reversedBits, int width, int height,
               std::vector<std::uint8_t>& rows, std::string& reason) {
  if (width <= 0 || height <= 0 || width > kMaxImageSide || height > kMaxImageSide ||
      static_cast<std::size_t>((width + 7) / 8) * static_cast<std::size_t>(height) > kMaxImageBytes) {
    reason = "bad image size";
    return false;
  }
  // A little-endian TIFF header with one IFD that frames the fax data as one strip.
  MemTiff m;
  auto& b = m.bytes;
  b = {'I', 'I', 42, 0};
  const std::uint16_t tiffCompression = compression == 0x82 ? COMPRESSION_CCITTFAX4 : COMPRESSION_CCITTFAX3;
  struct Entry { std::uint16_t tag, type; std::uint32_t count, value; };
  std::vector<Entry> entries = {
      {256, 4, 1, static_cast<std::uint32_t>(width)},
      {257, 4, 1, static_cast<std::uint32_t>(height)},
      {258, 3, 1, 1},
      {259, 3, 1, tiffCompression},
      {262, 3, 1, 0},  // white is zero: a set bit is ink
      {266, 3, 1, reversedBits ? 2u : 1u},
      {273, 4, 1, 0},  // strip offset, filled below
      {277, 3, 1, 1},
      {278, 4, 1, static_cast<std::uint32_t>(height)},
      {279, 4, 1, static_cast<std::uint32_t>(data.size())},
  };
  if (tiffCompression == COMPRESSION_CCITTFAX3) entries.push_back({292, 4, 1, compression == 0x81 ? 1u : 0u});
  const std::uint32_t ifdOffset = 8;
  const std::uint32_t dataOffset = ifdOffset + 2 + static_cast<std::uint32_t>(entries.size()) * 12 + 4;
  put32(b, ifdOffset);
  put16(b, static_cast<std::uint16_t>(entries.size()));
  for (auto e : entries) {
    if (e.tag == 273) e.value = dataOffset;
    put16(b, e.tag);
    put16(b, e.type);
    put32(b, e.count);
    if (e.type == 3) {
      put16(b, static_cast<std::uint16_t>(e.value));
      put16(b, 0);
    } else {
      put32(b, e.value);
    }
  }
  put32(b, 0);
  b.insert(b.end(), data.begin(), data.end());

  TIFFErrorHandler oldErr = TIFFSetErrorHandler(quietTiff);
  TIFFErrorHandler oldWarn = TIFFSetWarningHandler(quietTiff);
  TIFF* tif = TIFFClientOpen("ioca", "rm", &m, memRead, memWrite, memSeek, memClose, memSize, memMap, memUnmap);
  bool ok = false;
  if (tif) {
    const std::size_t stride = static_cast<std::size_t>((width + 7) / 8);
    rows.assign(stride * static_cast<std::size_t>(height), 0);
    tmsize_t got = TIFFReadEncodedStrip(tif, 0, rows.data(), static_cast<tmsize_t>(rows.size()));
    ok = got > 0;
    if (!ok) reason = "the CCITT data could not be decoded";
    TIFFClose(tif);
  } else {
    reason = "the CCITT data could not be framed";
  }
  TIFFSetErrorHandler(oldErr);
  TIFFSetWarningHandler(oldWarn);
  return ok;
}

namespace {
struct JpegError {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
  bool endedEarly;
};
void jpegFail(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1); }
void jpegQuiet(j_common_ptr cinfo, int level) {
  if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF) reinterpret_cast<JpegError*>(cinfo->err)->endedEarly = true;
}
}  // namespace

bool decodeJpeg(std::span<const std::uint8_t> data, Image& out, std::string& reason, bool strict) {
  jpeg_decompress_struct cinfo{};
  JpegError err{};
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = jpegFail;
  err.mgr.emit_message = jpegQuiet;
  // Everything that must be released after a longjmp lives outside this frame's locals that change.
  std::vector<std::uint8_t>* pixels = &out.pixels;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    pixels->clear();
    reason = "the JPEG data could not be decoded";
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, data.data(), static_cast<unsigned long>(data.size()));
  jpeg_read_header(&cinfo, TRUE);
  const bool gray = cinfo.num_components == 1;
  cinfo.out_color_space = gray ? JCS_GRAYSCALE : JCS_RGB;
  if (cinfo.image_width > static_cast<unsigned>(kMaxImageSide) || cinfo.image_height > static_cast<unsigned>(kMaxImageSide) ||
      static_cast<std::size_t>(cinfo.image_width) * cinfo.image_height * (gray ? 1 : 3) > kMaxImageBytes) {
    jpeg_destroy_decompress(&cinfo);
    reason = "JPEG image too large";
    return false;
  }
  jpeg_start_decompress(&cinfo);
  const std::size_t stride = static_cast<std::size_t>(cinfo.output_width) * cinfo.output_components;
  pixels->assign(stride * cinfo.output_height, 0);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = pixels->data() + stride * cinfo.output_scanline;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  out.width = static_cast<int>(cinfo.output_width);
  out.height = static_cast<int>(cinfo.output_height);
  out.format = cinfo.output_components == 1 ? Image::Format::Gray : Image::Format::Rgb;
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  if (strict && err.endedEarly) {
    pixels->clear();
    reason = "the JPEG data ends before its image does";
    return false;
  }
  return true;
}

bool decodeTiff(std::span<const std::uint8_t> data, Image& out, double& xRes, double& yRes, std::string& reason) {
  MemTiff m;
  m.bytes.assign(data.begin(), data.end());
  TIFFErrorHandler oldErr = TIFFSetErrorHandler(quietTiff);
  TIFFErrorHandler oldWarn = TIFFSetWarningHandler(quietTiff);
  TIFF* tif = TIFFClientOpen("object", "rm", &m, memRead, memWrite, memSeek, memClose, memSize, memMap, memUnmap);
  bool ok = false;
  if (!tif) {
    reason = "the TIFF data could not be read";
  } else {
    std::uint32_t w = 0, h = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    if (w == 0 || h == 0 || w > static_cast<std::uint32_t>(kMaxImageSide) || h > static_cast<std::uint32_t>(kMaxImageSide) ||
        static_cast<std::size_t>(w) * h * 4 > kMaxImageBytes) {
      reason = "bad or too large TIFF image";
    } else {
      std::vector<std::uint32_t> raster(static_cast<std::size_t>(w) * h);
      if (TIFFReadRGBAImageOriented(tif, w, h, raster.data(), ORIENTATION_TOPLEFT, 0)) {
        // Transparent parts show the white of the page.
        out.pixels.resize(raster.size() * 3);
        for (std::size_t k = 0; k < raster.size(); ++k) {
          const std::uint32_t p = raster[k], a = TIFFGetA(p);
          out.pixels[k * 3] = static_cast<std::uint8_t>((TIFFGetR(p) * a + 255 * (255 - a)) / 255);
          out.pixels[k * 3 + 1] = static_cast<std::uint8_t>((TIFFGetG(p) * a + 255 * (255 - a)) / 255);
          out.pixels[k * 3 + 2] = static_cast<std::uint8_t>((TIFFGetB(p) * a + 255 * (255 - a)) / 255);
        }
        out.width = static_cast<int>(w);
        out.height = static_cast<int>(h);
        out.format = Image::Format::Rgb;
        float rx = 0, ry = 0;
        std::uint16_t unit = RESUNIT_INCH;
        TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
        const double perInch = unit == RESUNIT_CENTIMETER ? 2.54 : unit == RESUNIT_INCH ? 1.0 : 0.0;
        if (TIFFGetField(tif, TIFFTAG_XRESOLUTION, &rx) && rx > 0) xRes = rx * perInch;
        if (TIFFGetField(tif, TIFFTAG_YRESOLUTION, &ry) && ry > 0) yRes = ry * perInch;
        ok = true;
      } else {
        reason = "the TIFF data could not be decoded";
      }
    }
    TIFFClose(tif);
  }
  TIFFSetErrorHandler(oldErr);
  TIFFSetWarningHandler(oldWarn);
  return ok;
}

bool decodeIoca(std::span<const std::uint8_t> content, Image& out, double& xRes, double& yRes, std::string& reason) {
  Bytes d{content};
  int width = 0, height = 0, compression = 0x03, bits = 1;
  bool reversed = false, sawContent = false;
  std::vector<std::uint8_t> data;
  std::size_t i = 0;
  while (i < d.d.size()) {
    std::uint8_t code = d.u8(i);
    if (code == 0xFE) {
      if (!d.has(i, 4)) break;
      std::uint8_t code2 = d.u8(i + 1);
      std::size_t len = d.u16(i + 2);
      if (!d.has(i + 4, len)) {
        reason = "image data runs past its object";
        return false;
      }
      if (code2 == 0x92) {
        if (data.size() + len > kMaxImageBytes) {
          reason = "image data too large";
          return false;
        }
        auto s = d.sub(i + 4, len);
        data.insert(data.end(), s.begin(), s.end());
      }
      i += 4 + len;
      continue;
    }
    if (!d.has(i, 2)) break;
    std::size_t len = d.u8(i + 1);
    if (!d.has(i + 2, len)) {
      reason = "bad image parameter length";
      return false;
    }
    Bytes p{d.sub(i + 2, len)};
    switch (code) {
      case 0x91: sawContent = true; break;
      case 0x94: {
        double base = p.u8(0) == 0 ? 10.0 : 10.0 / 2.54;
        if (p.u16(1)) xRes = p.u16(1) / base;
        if (p.u16(3)) yRes = p.u16(3) / base;
        width = p.u16(5);
        height = p.u16(7);
        break;
      }
      case 0x95:
        compression = p.u8(0, 0x03);
        reversed = p.u8(2) == 0x01;
        break;
      case 0x96: bits = p.u8(0, 1); break;
      default: break;
    }
    i += 2 + len;
  }
  if (!sawContent && data.empty()) {
    reason = "no image content";
    return false;
  }
  if (width <= 0 || height <= 0 || width > kMaxImageSide || height > kMaxImageSide) {
    reason = "bad image size";
    return false;
  }
  out.width = width;
  out.height = height;
  switch (compression) {
    case 0x03: {  // uncompressed
      std::size_t stride;
      if (bits == 1) { out.format = Image::Format::Bilevel; stride = static_cast<std::size_t>((width + 7) / 8); }
      else if (bits == 8) { out.format = Image::Format::Gray; stride = static_cast<std::size_t>(width); }
      else if (bits == 24) { out.format = Image::Format::Rgb; stride = static_cast<std::size_t>(width) * 3; }
      else { reason = "unsupported image element size " + std::to_string(bits); return false; }
      std::size_t need = stride * static_cast<std::size_t>(height);
      if (need > kMaxImageBytes) { reason = "image too large"; return false; }
      // Uncompressed data comes whole; far less than the size says is a damaged image.
      if (data.size() < need / 2) { reason = "image data shorter than the image"; return false; }
      out.pixels.assign(need, bits == 1 ? 0 : 255);
      std::copy_n(data.begin(), std::min(data.size(), need), out.pixels.begin());
      if (bits == 1 && reversed) {
        for (auto& byte : out.pixels) {
          std::uint8_t r = 0;
          for (int k = 0; k < 8; ++k) if (byte & (1 << k)) r |= static_cast<std::uint8_t>(0x80 >> k);
          byte = r;
        }
      }
      return true;
    }
    case 0x80:
    case 0x81:
    case 0x82:
      out.format = Image::Format::Bilevel;
      return decodeFax(data, compression, reversed, width, height, out.pixels, reason);
    case 0x83: {
      double rx = xRes, ry = yRes;
      bool ok = decodeJpeg(data, out, reason);
      xRes = rx;
      yRes = ry;
      if (ok && (out.width != width || out.height != height)) {
        // The JPEG's own size wins; the resolution keeps the image its intended size.
        if (out.width > 0 && width > 0) xRes = xRes * out.width / width;
        if (out.height > 0 && height > 0) yRes = yRes * out.height / height;
      }
      return ok;
    }
    default:
      reason = "unsupported image compression " + std::to_string(compression);
      return false;
  }
}

}  // namespace ostrell::afp
