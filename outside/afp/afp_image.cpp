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

// Decodes image data into bilevel, grey or RGB pixel buffers. The IOCA entry point walks the
// fields of a segment, gathers parameters and data for the image or for its tiles, and hands each
// raster to a common decoder that chooses by compression and element size. Raw fax data is first
// wrapped in a small TIFF built in memory, so that libtiff can read it through the same client
// procedures that serve real TIFF objects. Decoders report failure by returning false with a
// reason, and sizes are checked against shared limits before pixel buffers are allocated.
constexpr int kMaxImageSide = 60000;
// An RGB image of 4700 by 4700 takes 66,270,000 bytes and just fits in the 67,108,864 allowed. The
// same figure bounds the encoded data gathered from one image segment.
constexpr std::size_t kMaxImageBytes = 64u << 20;  // decoded pixels of one image

// A TIFF held in memory, read by libtiff through client procedures.
struct MemTiff {
  std::vector<std::uint8_t> bytes;
  // May lie past the end after a seek; memRead then reports end of data.
  toff_t pos = 0;
};
// Gives what is left when more is asked for: with 10 bytes remaining, a request for 16 returns 10.
// The position is tested first because the subtraction below is unsigned and would wrap around
// past the end.
tsize_t memRead(thandle_t h, tdata_t buf, tsize_t size) {
  auto* m = static_cast<MemTiff*>(h);
  if (m->pos >= m->bytes.size()) return 0;
  tsize_t n = static_cast<tsize_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(size), m->bytes.size() - m->pos));
  std::memcpy(buf, m->bytes.data() + m->pos, static_cast<std::size_t>(n));
  m->pos += static_cast<toff_t>(n);
  return n;
}
// The files are opened for reading, so this exists because libtiff wants a full set of procedures.
tsize_t memWrite(thandle_t, tdata_t, tsize_t) { return 0; }
// A whence other than SEEK_CUR and SEEK_END counts from the start. Offsets are unsigned, so a
// negative step arrives as a huge number and the wrapping addition still yields the right
// position.
toff_t memSeek(thandle_t h, toff_t off, int whence) {
  auto* m = static_cast<MemTiff*>(h);
  std::uint64_t base = whence == SEEK_CUR ? m->pos : whence == SEEK_END ? m->bytes.size() : 0;
  m->pos = base + off;
  return m->pos;
}
// The MemTiff belongs to the calling decoder's stack frame, so there is nothing to release here.
int memClose(thandle_t) { return 0; }
toff_t memSize(thandle_t h) { return static_cast<MemTiff*>(h)->bytes.size(); }
// Zero tells libtiff that there is no mapping, which leaves it to the read and seek procedures.
int memMap(thandle_t, tdata_t*, toff_t*) { return 0; }
void memUnmap(thandle_t, tdata_t, toff_t) {}

// Low byte first, to match the II mark in the header: 0x0102 is written as 02 01.
void put16(std::vector<std::uint8_t>& v, std::uint16_t x) {
  v.push_back(static_cast<std::uint8_t>(x & 0xFF));
  v.push_back(static_cast<std::uint8_t>(x >> 8));
}
void put32(std::vector<std::uint8_t>& v, std::uint32_t x) {
  for (int i = 0; i < 4; ++i) v.push_back(static_cast<std::uint8_t>(x >> (8 * i)));
}

// Drops libtiff's messages; the decoders learn of failures from return values instead.
void quietTiff(const char*, const char*, va_list) {}

// CMYK (one byte each, 255 full ink, or 0 full ink when `inverted`) to RGB.
void cmykToRgb(const std::uint8_t* src, std::uint8_t* dst, std::size_t pixels, bool inverted) {
  for (std::size_t k = 0; k < pixels; ++k, src += 4, dst += 3) {
    // Both key and v are the light left over by the ink, so either convention ends in the same
    // product. Without inversion, cyan 51 and black 51 give red 204 * 204 / 255 = 163, and full
    // black gives 0 whatever the other inks.
    const unsigned key = inverted ? src[3] : 255u - src[3];
    for (int c = 0; c < 3; ++c) {
      const unsigned v = inverted ? src[c] : 255u - src[c];
      dst[c] = static_cast<std::uint8_t>(v * key / 255);
    }
  }
}

}  // namespace

// Leaves one bit per pixel in rows, a set bit being ink, with each row padded to a whole byte. The
// libtiff strip reader does the decoding; the work here is to describe the data to it correctly.
bool decodeFax(std::span<const std::uint8_t> data, int compression, bool reversedBits, int width, int height,
               std::vector<std::uint8_t>& rows, std::string& reason) {
  // The sides are tested before the product, so the int arithmetic cannot overflow.
  if (width <= 0 || height <= 0 || width > kMaxImageSide || height > kMaxImageSide ||
      static_cast<std::size_t>((width + 7) / 8) * static_cast<std::size_t>(height) > kMaxImageBytes) {
    reason = "bad image size";
    return false;
  }
  // A little-endian TIFF header with one IFD that frames the fax data as one strip.
  MemTiff m;
  auto& b = m.bytes;
  b = {'I', 'I', 42, 0};
  // Any code other than 0x82 is treated as Group 3.
  const std::uint16_t tiffCompression = compression == 0x82 ? COMPRESSION_CCITTFAX4 : COMPRESSION_CCITTFAX3;
  struct Entry { std::uint16_t tag, type; std::uint32_t count, value; };
  // TIFF wants directory entries in ascending tag order, so a new one must go in its place. Type 3
  // is a 16-bit value and type 4 a 32-bit one.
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
  // Bit 0 of this tag selects two-dimensional Group 3 coding, which 0x81 stands for. As the
  // highest tag it can go last without breaking the order.
  if (tiffCompression == COMPRESSION_CCITTFAX3) entries.push_back({292, 4, 1, compression == 0x81 ? 1u : 0u});
  const std::uint32_t ifdOffset = 8;
  // The header, the entry count, 12 bytes per entry and the closing link come before the data: 10
  // entries for Group 4 give 134, 11 for Group 3 give 146. It must agree with the bytes written
  // below.
  const std::uint32_t dataOffset = ifdOffset + 2 + static_cast<std::uint32_t>(entries.size()) * 12 + 4;
  put32(b, ifdOffset);
  put16(b, static_cast<std::uint16_t>(entries.size()));
  for (auto e : entries) {
    if (e.tag == 273) e.value = dataOffset;
    put16(b, e.tag);
    put16(b, e.type);
    put32(b, e.count);
    // A 16-bit value sits in the first half of the four-byte value field, and the rest is padding.
    if (e.type == 3) {
      put16(b, static_cast<std::uint16_t>(e.value));
      put16(b, 0);
    } else {
      put32(b, e.value);
    }
  }
  // No further directory follows. These are the last four bytes counted in dataOffset.
  put32(b, 0);
  b.insert(b.end(), data.begin(), data.end());

  // The handlers are global to libtiff, so the old ones must be put back on every way out; that is
  // why no branch returns before the end.
  TIFFErrorHandler oldErr = TIFFSetErrorHandler(quietTiff);
  TIFFErrorHandler oldWarn = TIFFSetWarningHandler(quietTiff);
  TIFF* tif = TIFFClientOpen("ioca", "rm", &m, memRead, memWrite, memSeek, memClose, memSize, memMap, memUnmap);
  bool ok = false;
  if (tif) {
    const std::size_t stride = static_cast<std::size_t>((width + 7) / 8);
    // Zero is white here, so rows that the decoder does not reach stay blank.
    rows.assign(stride * static_cast<std::size_t>(height), 0);
    tmsize_t got = TIFFReadEncodedStrip(tif, 0, rows.data(), static_cast<tmsize_t>(rows.size()));
    // A strip that decodes in part counts as success, while an error gives -1.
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
// The libjpeg manager must stay the first member, because the handlers cast the library's error
// pointer back to this type.
struct JpegError {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
  // On running out of data libjpeg merely warns and carries on with a made-up end marker, so this
  // flag is how a cut-off file is noticed.
  bool endedEarly;
};
// libjpeg requires that error_exit does not return; the jump lands in the setjmp branch of
// decodeJpeg.
void jpegFail(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1); }
void jpegQuiet(j_common_ptr cinfo, int level) {
  // Negative levels are warnings. The others are trace messages and are dropped.
  if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF) reinterpret_cast<JpegError*>(cinfo->err)->endedEarly = true;
}
}  // namespace

// Size and format come from the JPEG itself, not from the caller. With strict set, data that stops
// early is an error; otherwise the image is kept as far as libjpeg could fill it.
bool decodeJpeg(std::span<const std::uint8_t> data, Image& out, std::string& reason, bool strict) {
  jpeg_decompress_struct cinfo{};
  JpegError err{};
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = jpegFail;
  err.mgr.emit_message = jpegQuiet;
  // Everything that must be released after a longjmp lives outside this frame's locals that change.
  std::vector<std::uint8_t>* pixels = &out.pixels;
  // Must be armed before the first libjpeg call that can fail. Destroying is fine even if creation
  // failed, because cinfo starts out zeroed and libjpeg skips a missing memory manager.
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    pixels->clear();
    reason = "the JPEG data could not be decoded";
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, data.data(), static_cast<unsigned long>(data.size()));
  // TRUE makes a stream that holds tables but no image an error.
  jpeg_read_header(&cinfo, TRUE);
  const bool gray = cinfo.num_components == 1;
  // Four-colour data is read as CMYK and turned into RGB row by row below.
  const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
  // Has to be set after the header is read, which fills in defaults, and before decompression
  // starts. libjpeg turns YCCK into CMYK but does not go from CMYK to RGB, hence the separate
  // step.
  cinfo.out_color_space = gray ? JCS_GRAYSCALE : cmyk ? JCS_CMYK : JCS_RGB;
  // Tested before jpeg_start_decompress, which allocates working memory by image size. CMYK counts
  // three bytes a pixel since it is stored as RGB.
  if (cinfo.image_width > static_cast<unsigned>(kMaxImageSide) || cinfo.image_height > static_cast<unsigned>(kMaxImageSide) ||
      static_cast<std::size_t>(cinfo.image_width) * cinfo.image_height * (gray ? 1 : 3) > kMaxImageBytes) {
    jpeg_destroy_decompress(&cinfo);
    reason = "JPEG image too large";
    return false;
  }
  jpeg_start_decompress(&cinfo);
  // Takes the common failure path. The row buffer below holds exactly four bytes per pixel, so
  // another count would not fit it.
  if (cmyk && cinfo.output_components != 4) std::longjmp(err.jump, 1);
  // This is the stored row, not the decoded one: a CMYK image 100 pixels wide reads 400 bytes a
  // row and keeps 300.
  const std::size_t stride = static_cast<std::size_t>(cinfo.output_width) * (cmyk ? 3 : cinfo.output_components);
  pixels->assign(stride * cinfo.output_height, 0);
  std::vector<std::uint8_t> cmykRow(cmyk ? static_cast<std::size_t>(cinfo.output_width) * 4 : 0);
  // Adobe's writers store CMYK inverted (0 full ink); others store it as it is.
  const bool inverted = cinfo.saw_Adobe_marker;
  while (cinfo.output_scanline < cinfo.output_height) {
    // Worked out before the read, because jpeg_read_scanlines advances output_scanline.
    std::uint8_t* dst = pixels->data() + stride * cinfo.output_scanline;
    JSAMPROW row = cmyk ? cmykRow.data() : dst;
    if (jpeg_read_scanlines(&cinfo, &row, 1) != 1) break;
    if (cmyk) cmykToRgb(cmykRow.data(), dst, cinfo.output_width, inverted);
  }
  out.width = static_cast<int>(cinfo.output_width);
  out.height = static_cast<int>(cinfo.output_height);
  out.format = cinfo.output_components == 1 ? Image::Format::Gray : Image::Format::Rgb;
  // If the loop above stopped short, libjpeg raises an error here for the missing lines, which
  // ends in the setjmp branch.
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  // Looked at after finishing, since that call still reads on towards the end marker and can raise
  // the warning itself.
  if (strict && err.endedEarly) {
    pixels->clear();
    reason = "the JPEG data ends before its image does";
    return false;
  }
  return true;
}

// Has libtiff render the file to RGBA, whatever its inner layout, and stores RGB. The resolutions
// are per inch and keep the caller's values where the file gives no positive one.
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
    // Four bytes per pixel for the RGBA raster set the limit here, so 4096 by 4096 is just
    // accepted.
    if (w == 0 || h == 0 || w > static_cast<std::uint32_t>(kMaxImageSide) || h > static_cast<std::uint32_t>(kMaxImageSide) ||
        static_cast<std::size_t>(w) * h * 4 > kMaxImageBytes) {
      reason = "bad or too large TIFF image";
    } else {
      std::vector<std::uint32_t> raster(static_cast<std::size_t>(w) * h);
      // Asks for the top row first, where libtiff's plain call would put the bottom row first. The
      // final 0 lets it carry on past damaged parts.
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
        // 100 dots per centimetre become 254 per inch. A file that declares no absolute unit gets
        // factor 0, so its resolution comes out as 0.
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

namespace {

// The raster of one image or tile as its parameters describe it.
struct RasterSpec {
  int width = 0, height = 0;
  // These defaults, uncompressed with one bit per pixel, apply when the fields that set them are
  // absent.
  int compression = 0x03, bits = 1;
  bool reversed = false;
  int format = 0;  // IDE structure: 0x01 RGB, 0x04 CMYK, 0 not given
  std::vector<std::uint8_t> data;
  // Band n sits at index n - 1, and a number that was skipped leaves an empty entry.
  std::vector<std::vector<std::uint8_t>> bands;  // banded data, by band number from 1
};

// Bit k moves to bit 7 - k, so 0x50 becomes 0x0A.
void reverseBits(std::vector<std::uint8_t>& bytes) {
  for (auto& byte : bytes) {
    std::uint8_t r = 0;
    for (int k = 0; k < 8; ++k) if (byte & (1 << k)) r |= static_cast<std::uint8_t>(0x80 >> k);
    byte = r;
  }
}

// Uncompressed bands (one plane of 8-bit elements each) into grey or RGB.
bool decodeBands(const RasterSpec& r, Image& out, std::string& reason) {
  // One byte per pixel in each band, so this is also the least length a band may have.
  const std::size_t plane = static_cast<std::size_t>(r.width) * static_cast<std::size_t>(r.height);
  std::size_t count = 0;
  for (const auto& b : r.bands) count += b.empty() ? 0 : 1;
  if (r.compression != 0x03) { reason = "banded image data is only read uncompressed"; return false; }
  if (plane * 3 > kMaxImageBytes) { reason = "image too large"; return false; }
  auto band = [&](std::size_t n) -> const std::vector<std::uint8_t>& { return r.bands[n]; };
  // A band that was skipped is empty and fails here too; bytes beyond the plane are ignored.
  for (std::size_t n = 0; n < r.bands.size(); ++n)
    if (band(n).size() < plane) { reason = "damaged image: a band is shorter than its tile"; return false; }
  out.width = r.width;
  out.height = r.height;
  if (r.bands.size() == 1) {
    out.format = Image::Format::Gray;
    out.pixels.assign(band(0).begin(), band(0).begin() + static_cast<std::ptrdiff_t>(plane));
    return true;
  }
  out.format = Image::Format::Rgb;
  out.pixels.assign(plane * 3, 255);
  // Four bands are taken as CMYK even if no format was given, and a CMYK format with another
  // number of bands is refused.
  if (r.bands.size() == 4 || r.format == 0x04) {
    if (r.bands.size() != 4) { reason = "damaged image: CMYK data without four bands"; return false; }
    std::uint8_t px[4];
    for (std::size_t k = 0; k < plane; ++k) {
      for (int c = 0; c < 4; ++c) px[c] = band(static_cast<std::size_t>(c))[k];
      cmykToRgb(px, out.pixels.data() + k * 3, 1, false);
    }
    return true;
  }
  if (r.bands.size() != 3 || count != 3) { reason = "damaged image: " + std::to_string(r.bands.size()) + " bands"; return false; }
  for (std::size_t k = 0; k < plane; ++k)
    for (std::size_t c = 0; c < 3; ++c) out.pixels[k * 3 + c] = band(c)[k];
  return true;
}

// Bands take precedence over plain data. The resolutions change just for a JPEG whose size differs
// from the one declared.
bool decodeRaster(RasterSpec& r, Image& out, double& xRes, double& yRes, std::string& reason) {
  if (r.width <= 0 || r.height <= 0 || r.width > kMaxImageSide || r.height > kMaxImageSide) {
    reason = "bad image size";
    return false;
  }
  if (!r.bands.empty()) return decodeBands(r, out, reason);
  out.width = r.width;
  out.height = r.height;
  const int width = r.width, height = r.height;
  switch (r.compression) {
    case 0x03: {  // uncompressed
      std::size_t stride;
      const bool cmyk = r.bits == 32 && r.format == 0x04;
      // Bilevel rows are padded to whole bytes, so 10 pixels take 2.
      if (r.bits == 1) { out.format = Image::Format::Bilevel; stride = static_cast<std::size_t>((width + 7) / 8); }
      else if (r.bits == 8) { out.format = Image::Format::Gray; stride = static_cast<std::size_t>(width); }
      else if (r.bits == 24) { out.format = Image::Format::Rgb; stride = static_cast<std::size_t>(width) * 3; }
      else if (cmyk) { out.format = Image::Format::Rgb; stride = static_cast<std::size_t>(width) * 4; }
      else { reason = "unsupported image element size " + std::to_string(r.bits); return false; }
      std::size_t need = stride * static_cast<std::size_t>(height);
      if (need > kMaxImageBytes) { reason = "image too large"; return false; }
      // Uncompressed data comes whole; far less than the size says is a damaged image.
      if (r.data.size() < need / 2) { reason = "image data shorter than the image"; return false; }
      if (cmyk) {
        // Zero means no ink, so CMYK pixels missing at the end come out white; surplus bytes are
        // cut off.
        r.data.resize(need, 0);
        out.pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3, 255);
        cmykToRgb(r.data.data(), out.pixels.data(), static_cast<std::size_t>(width) * static_cast<std::size_t>(height), false);
        return true;
      }
      // Starts out white, which is 0 for bilevel and 255 for the rest, so data that is somewhat
      // short leaves a blank lower part.
      out.pixels.assign(need, r.bits == 1 ? 0 : 255);
      std::copy_n(r.data.begin(), std::min(r.data.size(), need), out.pixels.begin());
      // Fax data is not turned here, since its bit order is passed to libtiff in the fill order
      // tag.
      if (r.bits == 1 && r.reversed) reverseBits(out.pixels);
      return true;
    }
    case 0x80:
    case 0x81:
    case 0x82:
      out.format = Image::Format::Bilevel;
      return decodeFax(r.data, r.compression, r.reversed, width, height, out.pixels, reason);
    case 0x83: {
      double rx = xRes, ry = yRes;
      bool ok = decodeJpeg(r.data, out, reason);
      xRes = rx;
      yRes = ry;
      // A JPEG 2000 pixels wide, declared as 1000 at 300 per inch, gets 600 per inch and so keeps
      // its printed width.
      if (ok && (out.width != width || out.height != height)) {
        // The JPEG's own size wins; the resolution keeps the image its intended size.
        if (out.width > 0 && width > 0) xRes = xRes * out.width / width;
        if (out.height > 0 && height > 0) yRes = yRes * out.height / height;
      }
      return ok;
    }
    default:
      reason = "unsupported image compression " + std::to_string(r.compression);
      return false;
  }
}

// Lays a decoded tile into the RGB image at (x, y), as far as both reach.
void placeTile(const Image& tile, int x, int y, Image& out) {
  // The target must already be allocated as RGB. Only the right and bottom edges are clipped, so x
  // and y must not be negative.
  const std::size_t outStride = static_cast<std::size_t>(out.width) * 3;
  for (int ty = 0; ty < tile.height && y + ty < out.height; ++ty) {
    std::uint8_t* dst = out.pixels.data() + static_cast<std::size_t>(y + ty) * outStride;
    for (int tx = 0; tx < tile.width && x + tx < out.width; ++tx) {
      std::uint8_t* px = dst + static_cast<std::size_t>(x + tx) * 3;
      const std::size_t k = static_cast<std::size_t>(ty) * static_cast<std::size_t>(tile.width) + static_cast<std::size_t>(tx);
      switch (tile.format) {
        case Image::Format::Bilevel: {
          // Pixel 10 of a row is in its byte 1, under mask 0x80 >> 2 = 0x20.
          const std::size_t at = static_cast<std::size_t>(ty) * static_cast<std::size_t>((tile.width + 7) / 8) +
                                 static_cast<std::size_t>(tx / 8);
          // A bilevel pixel missing from the data is painted white, while a missing grey or RGB
          // pixel leaves the target as it was.
          const bool ink = at < tile.pixels.size() && (tile.pixels[at] & (0x80 >> (tx % 8)));
          px[0] = px[1] = px[2] = ink ? 0 : 255;
          break;
        }
        case Image::Format::Gray:
          if (k < tile.pixels.size()) px[0] = px[1] = px[2] = tile.pixels[k];
          break;
        case Image::Format::Rgb:
          if (k * 3 + 2 < tile.pixels.size()) std::copy_n(tile.pixels.begin() + static_cast<std::ptrdiff_t>(k * 3), 3, px);
          break;
      }
    }
  }
}

}  // namespace

// Image content: parameters (image size, encoding, element size and
// structure), then the data whole, in bands, or in tiles that each carry their
// own position, size, encoding and data (or bands).
bool decodeIoca(std::span<const std::uint8_t> content, Image& out, double& xRes, double& yRes, std::string& reason) {
  // Gathers first and decodes afterwards: the loop only collects parameters and data, so nothing
  // is decoded until the whole segment has been walked.
  Bytes d{content};
  RasterSpec image;
  bool sawContent = false;
  struct Tile {
    RasterSpec raster;
    long x = 0, y = 0;
    bool sized = false;
  };
  std::vector<Tile> tiles;
  bool inTile = false;
  // Adds up the data fields of the whole image and its bands as well as those of tiles, so memory
  // stays bounded before decoding.
  std::size_t tileBytes = 0;
  std::size_t i = 0;
  // Sends a field to the open tile, or to the image when none is open. Ask for it afresh after
  // adding a tile, as growing the vector invalidates earlier references.
  auto current = [&]() -> RasterSpec& { return inTile ? tiles.back().raster : image; };
  while (i < d.d.size()) {
    std::uint8_t code = d.u8(i);
    if (code == 0xFE) {
      // A header cut off at the end stops the walk and what was gathered is still decoded, whereas
      // a length that overruns the content is an error.
      if (!d.has(i, 4)) break;
      std::uint8_t code2 = d.u8(i + 1);
      std::size_t len = d.u16(i + 2);
      if (!d.has(i + 4, len)) {
        reason = "image data runs past its object";
        return false;
      }
      auto s = d.sub(i + 4, len);
      if (code2 == 0x92 || code2 == 0x9C) {
        if (tileBytes + len > kMaxImageBytes) {
          reason = "image data too large";
          return false;
        }
        tileBytes += len;
      }
      if (code2 == 0x92) {
        // Data may be split over many fields; the pieces are joined in order into one stream.
        current().data.insert(current().data.end(), s.begin(), s.end());
      } else if (code2 == 0x9C) {
        // Band image data: the band's number (from 1), two reserved bytes, the data.
        const std::size_t band = len >= 3 ? s[0] : 0;
        // A field shorter than three bytes also gives band 0, so this test keeps the begin() + 3
        // below within the field.
        if (band == 0 || band > 4) {
          reason = "damaged image: band data without a band number";
          return false;
        }
        auto& bands = current().bands;
        // Band 3 arriving first creates three entries, two of them empty until their own data
        // comes.
        if (bands.size() < band) bands.resize(band);
        bands[band - 1].insert(bands[band - 1].end(), s.begin() + 3, s.end());
      }
      i += 4 + len;
      continue;
    }
    if (code == 0x8C || code == 0x8D) {  // begin and end of a tile: a length byte of zero
      if (code == 0x8C) {
        if (inTile || tiles.size() >= 4096) {
          reason = "damaged image: tiles nested or too many";
          return false;
        }
        Tile t;
        // A tile starts from the image's settings as they stand at this point, and its own fields
        // may override them. Its size must come from a field of its own.
        t.raster.compression = image.compression;
        t.raster.bits = image.bits;
        t.raster.format = image.format;
        tiles.push_back(std::move(t));
        inTile = true;
      } else {
        inTile = false;
      }
      i += 2 + d.u8(i + 1);
      continue;
    }
    if (!d.has(i, 2)) break;
    std::size_t len = d.u8(i + 1);
    if (!d.has(i + 2, len)) {
      reason = "bad image parameter length";
      return false;
    }
    Bytes p{d.sub(i + 2, len)};
    RasterSpec& r = current();
    switch (code) {
      case 0x91: sawContent = true; break;
      case 0x94: {
        // Resolution is given per 10 inches or per 10 centimetres: 3000 in inches is 300 per inch,
        // and 1181 in centimetres is about 299.97. A zero leaves the caller's value alone.
        double base = p.u8(0) == 0 ? 10.0 : 10.0 / 2.54;
        if (p.u16(1)) xRes = p.u16(1) / base;
        if (p.u16(3)) yRes = p.u16(3) / base;
        // The size goes to the image even if a tile is open.
        image.width = p.u16(5);
        image.height = p.u16(7);
        break;
      }
      case 0x95:
        r.compression = p.u8(0, 0x03);
        r.reversed = p.u8(2) == 0x01;
        break;
      case 0x96: r.bits = p.u8(0, 1); break;
      case 0x9B: r.format = p.u8(1); break;
      case 0xB5:  // tile position: x and y offsets in the image, four bytes each
        if (inTile) {
          tiles.back().x = static_cast<long>(p.u32(0));
          tiles.back().y = static_cast<long>(p.u32(4));
        }
        break;
      case 0xB6:  // tile size: width and height, four bytes each
        if (inTile) {
          // Compared as unsigned values before the casts to int, so an oversized number cannot
          // turn negative and slip through.
          if (!p.has(0, 8) || p.u32(0) == 0 || p.u32(4) == 0 || p.u32(0) > static_cast<std::uint32_t>(kMaxImageSide) ||
              p.u32(4) > static_cast<std::uint32_t>(kMaxImageSide)) {
            reason = "damaged image: a bad tile size";
            return false;
          }
          r.width = static_cast<int>(p.u32(0));
          r.height = static_cast<int>(p.u32(4));
          tiles.back().sized = true;
        }
        break;
      default: break;
    }
    i += 2 + len;
  }
  // Data or tiles are accepted even without the field that opens the content.
  if (!sawContent && image.data.empty() && tiles.empty()) {
    reason = "no image content";
    return false;
  }
  if (tiles.empty()) return decodeRaster(image, out, xRes, yRes, reason);
  // A tiled image: each tile decoded on its own and laid into the whole.
  if (image.width <= 0 || image.height <= 0 || image.width > kMaxImageSide || image.height > kMaxImageSide) {
    reason = "bad image size";
    return false;
  }
  // Three bytes per pixel whatever the tiles hold, because tiles of different formats are merged
  // into one RGB image.
  const std::size_t whole = static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 3;
  if (whole > kMaxImageBytes) {
    reason = "image too large";
    return false;
  }
  // Every tile is checked before any is decoded. A tile 50 wide at x = 100 is refused in an image
  // 140 wide.
  for (const Tile& t : tiles) {
    if (!t.sized) {
      reason = "damaged image: a tile without a size";
      return false;
    }
    if (t.x + t.raster.width > image.width || t.y + t.raster.height > image.height) {
      reason = "damaged image: a tile reaches past the image";
      return false;
    }
  }
  out.width = image.width;
  out.height = image.height;
  out.format = Image::Format::Rgb;
  // Places that no tile covers stay white.
  out.pixels.assign(whole, 255);
  for (Tile& t : tiles) {
    Image tile;
    // Each tile gets copies, so a JPEG tile of unexpected size cannot alter the resolution of the
    // whole image.
    double rx = xRes, ry = yRes;
    if (!decodeRaster(t.raster, tile, rx, ry, reason)) {
      // One bad tile fails the image, and the part already assembled is dropped.
      out.pixels.clear();
      reason = "a tile: " + reason;
      return false;
    }
    // A JPEG tile may come out larger than its declared size; placeTile cuts off what reaches past
    // the image.
    placeTile(tile, static_cast<int>(t.x), static_cast<int>(t.y), out);
  }
  return true;
}

}  // namespace ostrell::afp
