// The image-view libraries: what the readers make of TIFF (bilevel both
// ways, G3 and G4, colour, several pages), PCX, BMP and PNG files, sound and
// damaged; how a page is turned, scaled and toned when drawn; and the two
// libraries' ordinal tables and print-job order.
#include <gtest/gtest.h>

#include <cairo.h>
#include <gif_lib.h>

#include <cstdio>
#include <jpeglib.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <iterator>
#include <string>
#include <vector>

#include "outside/imageview/glim.h"
#include "outside/imageview/image_reader.h"
#include "outside/imageview/image_render.h"
#include "platform/os/library.h"
#include "tests/outside/imageview/pcx_writer.h"
#include "tests/outside/imageview/tiff_writer.h"
#include "tests/support/temp_dir.h"

namespace {

namespace iv = ostrell::imageview;
namespace gdi = ostrell::gdi;
namespace img = ostrell::test::image;
using ostrell::test::TempDir;
using Bytes = std::vector<uint8_t>;

// A file that does not open gives an empty vector, since the stream iterator is then at its end
// from the start; no error is raised here.
Bytes readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The writer works on a path and the readers on bytes, so the pages go through a file in a
// temporary folder. A failed write is recorded but does not stop the caller, which then goes on
// with whatever could be read back.
Bytes tiffBytes(const std::vector<img::TiffPage>& pages) {
  TempDir dir;
  const std::string path = (dir / "page.tif").string();
  EXPECT_TRUE(img::writeTiff(path, pages));
  return readAll(path);
}

// Ink covers the left half and the top quarter, by whole-number division: at the default 80 x 120
// that is x below 40 and y below 30. The block touches one corner only and is not square, so a
// mirrored, turned or inverted page shows up at the sampled points.
img::TiffPage blockPage(img::Kind kind, uint16_t compression, int width = 80, int height = 120) {
  img::TiffPage p{width, height, kind, compression, 200, 200, {}};
  // Width and height are captured by value because the function outlives these parameters inside
  // the returned page.
  p.ink = [width, height](int x, int y) { return x < width / 2 && y < height / 4; };
  return p;
}

// The weights add up to 77 + 150 + 29 = 256, so the shift by 8 divides by their sum: white stays
// 255, and a red of 200 alone gives 15400 >> 8 = 60.
int grayOf(gdi::Colour c) { return (gdi::red(c) * 77 + gdi::green(c) * 150 + gdi::blue(c) * 29) >> 8; }

// The gray value of a decoded pixel; four bytes are the screen's 32-bit word.
int grayAt(const iv::Raster& r, int x, int y) {
  // Rows follow each other without padding, so a pixel's place depends on width and channels
  // alone. The row is widened to size_t before multiplying, which keeps the product out of int.
  const uint8_t* p = r.pixels.data() + (static_cast<size_t>(y) * r.width + x) * r.channels;
  if (r.channels == 4) {
    uint32_t v;
    // The word is copied out instead of read through a cast pointer, which would break the
    // aliasing rules. Taking the channels by shifts then works in either byte order.
    std::memcpy(&v, p, 4);
    return grayOf(gdi::rgb(v >> 16 & 0xFF, v >> 8 & 0xFF, v & 0xFF));
  }
  // One channel is the gray value itself; three are red, green, blue in that order, with the same
  // weights as grayOf.
  return r.channels == 1 ? p[0] : (p[0] * 77 + p[1] * 150 + p[2] * 29) >> 8;
}

// --- TIFF

TEST(GlimTiff, BilevelAndColourPagesDecodeUpright) {
  // Both bilevel polarities have to come out alike, ink dark and paper light, whichever way the
  // file stores its bits. The same points are therefore checked for every row of the table.
  const struct {
    const char* name;
    img::Kind kind;
    uint16_t compression;
  } cases[] = {
      {"min-is-white G4", img::Kind::MinIsWhite, COMPRESSION_CCITTFAX4},
      {"min-is-black G4", img::Kind::MinIsBlack, COMPRESSION_CCITTFAX4},
      {"min-is-white G3", img::Kind::MinIsWhite, COMPRESSION_CCITTFAX3},
      {"min-is-black uncompressed", img::Kind::MinIsBlack, COMPRESSION_NONE},
      {"colour", img::Kind::Rgb, COMPRESSION_NONE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes file = tiffBytes({blockPage(c.kind, c.compression)});
    auto reader = iv::openImage(file, nullptr);
    ASSERT_NE(reader, nullptr);
    ASSERT_EQ(reader->pageCount(), 1);
    EXPECT_EQ(reader->info(0).width, 80);
    EXPECT_EQ(reader->info(0).height, 120);
    EXPECT_DOUBLE_EQ(reader->info(0).xResolution, 200);
    iv::Raster r;
    ASSERT_EQ(reader->decode(0, r), iv::ReadError::None);
    EXPECT_LT(grayAt(r, 2, 2), 80) << "ink at the top left";
    // The last ink pixel of the 40 x 30 block; the two paper points after it lie just past its
    // right and lower edges.
    EXPECT_LT(grayAt(r, 39, 29), 80);
    EXPECT_GT(grayAt(r, 41, 2), 200) << "paper right of the block";
    EXPECT_GT(grayAt(r, 2, 31), 200) << "paper below the block";
    EXPECT_GT(grayAt(r, 79, 119), 200);
  }
}

TEST(GlimTiff, EveryDirectoryIsAPageOfItsOwnSize) {
  // At 120 x 40 the ink is x below 60 and y below 10. The size differs from both neighbours, so a
  // page decoded with another directory's size would be noticed.
  img::TiffPage wide = blockPage(img::Kind::MinIsWhite, COMPRESSION_CCITTFAX4, 120, 40);
  img::TiffPage fax = blockPage(img::Kind::MinIsWhite, COMPRESSION_CCITTFAX4, 64, 48);
  // At 204 by 98 dots an inch, 48 rows cover as much paper as 48 * 204 / 98 = 99.9 rows at the
  // column spacing; rounded, that is the 100 expected below.
  fax.xdpi = 204;
  fax.ydpi = 98;
  const Bytes file = tiffBytes({blockPage(img::Kind::MinIsWhite, COMPRESSION_CCITTFAX4), wide, fax});
  auto reader = iv::openImage(file, nullptr);
  ASSERT_EQ(reader->pageCount(), 3);
  EXPECT_EQ(reader->info(1).width, 120);
  EXPECT_EQ(reader->info(1).height, 40);
  // A fax page's rows are twice as far apart as its columns.
  EXPECT_EQ(iv::uprightHeight(reader->info(2)), 100);
  iv::Raster r;
  ASSERT_EQ(reader->decode(1, r), iv::ReadError::None);
  EXPECT_EQ(r.width, 120);
  EXPECT_LT(grayAt(r, 0, 0), 80);
  EXPECT_GT(grayAt(r, 119, 39), 200);
  // Pages count from 0, so 3 is one past the last of three. The answer is an error of its own,
  // distinct from a damaged page.
  EXPECT_EQ(reader->decode(3, r), iv::ReadError::Page);
}

// The top byte is widened before its shift: as an int, a byte of 0x80 or more moved up by 24 would
// not fit. The lower three stay within 0xFFFFFF. The caller must make sure that four bytes exist
// at the offset.
uint32_t le32(const Bytes& b, size_t at) { return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24; }
// Overwrites four bytes in place, lowest first, and never grows the vector. In a little-endian
// TIFF a value up to 0xFFFF written this way reads the same from a 16-bit field as from a 32-bit
// one, because the short value sits in the first two bytes.
void putLe32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// The offset of a tag's value field in the directory at `ifd`, or 0.
size_t tagValueAt(const Bytes& b, size_t ifd, uint16_t tag) {
  // A TIFF directory starts with a 16-bit entry count, followed by entries of 12 bytes: tag (2),
  // type (2), value count (4), then the value field, hence the 8 added to the entry's start.
  const size_t count = b[ifd] | b[ifd + 1] << 8;
  for (size_t i = 0; i < count; ++i) {
    const size_t e = ifd + 2 + 12 * i;
    if ((b[e] | b[e + 1] << 8) == tag) return e + 8;
  }
  // Offset 0 is the file header, so it cannot be mistaken for a real value field.
  return 0;
}

// One field is damaged at a time in an otherwise sound file, so each expected count or error comes
// from that field alone.
TEST(GlimTiff, DamagedFilesAnswerWithoutReadingPastTheData) {
  // Two pages let the page count tell how far the reader got: 0 when the first directory is
  // unusable, 1 when only the second is, 2 when the damage lies in the strips.
  const Bytes sound = tiffBytes({blockPage(img::Kind::MinIsWhite, COMPRESSION_CCITTFAX4),
                                 blockPage(img::Kind::MinIsWhite, COMPRESSION_CCITTFAX4)});
  // Bytes 4 to 7 of the header hold the offset of the first directory.
  const uint32_t first = le32(sound, 4);
  const size_t firstCount = sound[first] | sound[first + 1] << 8;
  // The offset of the next directory follows the last entry. With 10 entries, for example, it
  // would lie 2 + 120 = 122 bytes into the directory.
  const size_t nextAt = first + 2 + 12 * firstCount;
  // Counting stops at the first directory that cannot be used: a width of 0 on page one gives 0
  // pages although the second directory is untouched. Bad strip offsets or lengths are found only
  // when decoding, so those files still count 2 pages.
  const struct {
    const char* name;
    std::function<void(Bytes&)> damage;
    int pages;         // pages counted
    int firstDecodes;  // 1 yes, 0 no, -1 as the codec pleases (within bounds either way)
  } cases[] = {
      {"only the header", [](Bytes& b) { b.resize(8); }, 0, 0},
      {"first directory past the data", [&](Bytes& b) { putLe32(b, 4, static_cast<uint32_t>(b.size() + 100)); }, 0, 0},
      {"second directory past the data", [&](Bytes& b) { putLe32(b, nextAt, static_cast<uint32_t>(b.size() + 4)); }, 1, 1},
      {"strip past the data",
       [&](Bytes& b) { putLe32(b, tagValueAt(b, first, TIFFTAG_STRIPOFFSETS), static_cast<uint32_t>(b.size() + 9)); }, 2,
       0},
      {"strip length far too long",
       [&](Bytes& b) { putLe32(b, tagValueAt(b, first, TIFFTAG_STRIPBYTECOUNTS), 0x7FFFFFF0u); }, 2, 0},
      {"no width", [&](Bytes& b) { putLe32(b, tagValueAt(b, first, TIFFTAG_IMAGEWIDTH), 0); }, 0, 0},
      {"width the data cannot hold",
       [&](Bytes& b) { putLe32(b, tagValueAt(b, first, TIFFTAG_IMAGEWIDTH), 0xFFFF); }, 2, -1},
      {"cut in the first page's data", [&](Bytes& b) { b.resize(40); }, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case damages a fresh copy. The offsets worked out from the sound file stay right for
    // it, and no damage carries over to the next case.
    Bytes file = sound;
    c.damage(file);
    auto reader = iv::openImage(file, nullptr);
    // The file is still recognised as a TIFF by its header, so a reader comes back even when it
    // holds no usable page; a null reader is kept for unknown formats.
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->pageCount(), c.pages);
    // Every counted page is decoded, although only the first has an expected answer, so the damage
    // also gets its chance to lead a later page out of bounds.
    for (int32_t page = 0; page < reader->pageCount(); ++page) {
      iv::Raster r;
      const iv::ReadError e = reader->decode(page, r);
      if (page == 0 && c.firstDecodes >= 0) {
        EXPECT_EQ(e == iv::ReadError::None, c.firstDecodes == 1);
      }
      // Callers index the pixels by width, height and channels, so a page reported as decoded must
      // have exactly that many bytes, however odd its file.
      if (e == iv::ReadError::None) {
        EXPECT_EQ(r.pixels.size(), static_cast<size_t>(r.width) * r.height * r.channels);
      }
    }
  }
}

// --- PCX, BMP, PNG and unknown files

TEST(GlimOtherFormats, PcxBmpAndPngPagesDecode) {
  const auto block = [](int x, int y) { return x < 10 && y < 5; };
  {
    SCOPED_TRACE("PCX black and white");
    const Bytes file = img::pcxBytes(30, 20, 1, block);
    auto reader = iv::openImage(file, nullptr);
    ASSERT_NE(reader, nullptr);
    ASSERT_EQ(reader->pageCount(), 1);
    iv::Raster r;
    ASSERT_EQ(reader->decode(0, r), iv::ReadError::None);
    EXPECT_EQ(grayAt(r, 0, 0), 255);  // a set bit is white in PCX
    EXPECT_EQ(grayAt(r, 29, 19), 0);
  }
  {
    SCOPED_TRACE("PCX 256 colours");
    const Bytes file = img::pcxBytes(31, 20, 8, block);
    auto reader = iv::openImage(file, nullptr);
    iv::Raster r;
    ASSERT_EQ(reader->decode(0, r), iv::ReadError::None);
    // The palette is already resolved: one index byte per pixel in the file becomes three colour
    // bytes here.
    ASSERT_EQ(r.channels, 3);
    EXPECT_EQ(r.pixels[0], 255);
    EXPECT_EQ(r.pixels[1], 0);  // red
    // The last pixel of an odd width, 31. It comes out white only if no earlier line has shifted
    // the ones after it.
    EXPECT_EQ(grayAt(r, 30, 19), 255);
  }
  {
    SCOPED_TRACE("PCX cut short and lying about its lines");
    Bytes cut = img::pcxBytes(30, 20, 1, block);
    // The PCX header takes 128 bytes, which leaves 12 for all 20 lines. The fault is met while
    // decoding and answered as damage, not as a missing page.
    cut.resize(140);
    iv::Raster r;
    EXPECT_EQ(iv::openImage(cut, nullptr)->decode(0, r), iv::ReadError::Damaged);
    Bytes narrow = img::pcxBytes(30, 20, 1, block);
    // Bytes 66 and 67 of the header are the line length, low byte first. At one bit a pixel, 30
    // pixels need 4 bytes. This contradiction is found on opening, so no page is counted at all.
    narrow[66] = 1;  // one byte a line cannot hold 30 pixels
    narrow[67] = 0;
    EXPECT_EQ(iv::openImage(narrow, nullptr)->pageCount(), 0);
  }
  {
    SCOPED_TRACE("BMP 24 bits, rows from the bottom");
    // The pixels start after a 14-byte file header and a 40-byte info header. A row of two pixels
    // has 6 bytes of colour and is padded to 8, as BMP rows end on a multiple of four.
    Bytes bmp(54 + 2 * 8, 0);
    bmp[0] = 'B';
    bmp[1] = 'M';
    // The header fields set here are the pixel offset (10), info header size (14), width (18),
    // height (22), planes (26) and bits a pixel (28). The last two are 16 bits wide and their high
    // bytes are already zero.
    putLe32(bmp, 10, 54);
    putLe32(bmp, 14, 40);
    putLe32(bmp, 18, 2);
    putLe32(bmp, 22, 2);
    bmp[26] = 1;
    bmp[28] = 24;
    // bottom row: blue, white; top row: black, red (B, G, R order)
    const uint8_t rows[] = {255, 0, 0, 255, 255, 255, 0, 0, 0, 0, 0, 0, 0, 255, 0, 0};
    std::memcpy(bmp.data() + 54, rows, sizeof rows);
    auto reader = iv::openImage(bmp, nullptr);
    ASSERT_NE(reader, nullptr);
    iv::Raster r;
    ASSERT_EQ(reader->decode(0, r), iv::ReadError::None);
    // Top row first, red before blue and no padding: black, red, then blue, white.
    const Bytes want = {0, 0, 0, 255, 0, 0, 0, 0, 255, 255, 255, 255};
    EXPECT_EQ(Bytes(r.pixels.begin(), r.pixels.end()), want);
    // 60 bytes keep both headers but only 6 of the 16 pixel bytes.
    bmp.resize(60);
    EXPECT_EQ(iv::openImage(bmp, nullptr)->pageCount(), 0) << "rows past the data";
  }
  {
    SCOPED_TRACE("PNG");
    TempDir dir;
    const std::string path = (dir / "page.png").string();
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 8, 6);
    cairo_t* cr = cairo_create(s);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_set_source_rgb(cr, 0, 0, 1);
    cairo_rectangle(cr, 0, 0, 2, 2);
    cairo_fill(cr);
    cairo_destroy(cr);
    ASSERT_EQ(cairo_surface_write_to_png(s, path.c_str()), CAIRO_STATUS_SUCCESS);
    cairo_surface_destroy(s);
    const Bytes file = readAll(path);
    auto reader = iv::openImage(file, nullptr);
    ASSERT_NE(reader, nullptr);
    iv::Raster r;
    ASSERT_EQ(reader->decode(0, r), iv::ReadError::None);
    ASSERT_EQ(r.channels, 3);
    // Blue shows the channel order: with red and blue swapped this would read 255, 0, 0.
    EXPECT_EQ((Bytes{r.pixels[0], r.pixels[1], r.pixels[2]}), (Bytes{0, 0, 255}));
    EXPECT_EQ(grayAt(r, 7, 5), 255);
  }
  // Starting from None proves that the Format answer is set by the call. The error pointer may
  // also be null, as in the calls above.
  iv::ReadError error = iv::ReadError::None;
  const Bytes text = {'h', 'e', 'l', 'l', 'o'};
  EXPECT_EQ(iv::openImage(text, &error), nullptr);
  EXPECT_EQ(error, iv::ReadError::Format);
  EXPECT_EQ(iv::openImage({}, &error), nullptr);
}

// A 16 x 8 JPEG (or of the size given), dark left half, light right half,
// darker down the page.
Bytes jpegBytes(bool gray, int width = 16, int height = 8) {
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  // The compressor keeps a pointer to this handler, so it has to live as long as c. The standard
  // handler ends the whole program on a fatal error, so no return codes are checked here.
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  // A null buffer and size 0 make libjpeg allocate the output itself with malloc. The pointer may
  // change as the data grows, so it is usable only after the compression is finished, and freeing
  // it is left to the caller.
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = static_cast<JDIMENSION>(width);
  c.image_height = static_cast<JDIMENSION>(height);
  c.input_components = gray ? 1 : 3;
  c.in_color_space = gray ? JCS_GRAYSCALE : JCS_RGB;
  // The defaults depend on the input colour space, so that has to be set first; the quality comes
  // after, or the defaults would overwrite it.
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 95, TRUE);
  jpeg_start_compress(&c, TRUE);
  std::vector<uint8_t> row(static_cast<size_t>(width) * static_cast<size_t>(c.input_components));
  while (c.next_scanline < c.image_height) {
    // Whole-number division drops the light half by one level every 8 rows: nothing at 8 rows, but
    // at 50 rows from 235 down to 229.
    const int fade = static_cast<int>(c.next_scanline) / 8;
    for (size_t i = 0; i < row.size(); ++i) row[i] = static_cast<uint8_t>(i < row.size() / 2 ? 20 : 235 - fade);
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  // The bytes are copied once finishing has flushed the last of them, and before the buffer is
  // freed.
  Bytes bytes(out, out + size);
  jpeg_destroy_compress(&c);
  std::free(out);
  return bytes;
}

// giflib hands over each piece of output through this callback; UserData is the vector given to
// EGifOpen. Returning the full length reports the piece as written, anything less would count as a
// failure.
int gifWrite(GifFileType* gif, const GifByteType* data, int length) {
  auto* out = static_cast<Bytes*>(gif->UserData);
  out->insert(out->end(), data, data + length);
  return length;
}

// A GIF of two 6 x 4 images: the first red, the second blue.
Bytes gifBytes() {
  Bytes bytes;
  int error = 0;
  GifFileType* gif = EGifOpen(&bytes, gifWrite, &error);
  GifColorType colours[2] = {{255, 0, 0}, {0, 0, 255}};
  // The map is a copy of the colours, and the screen description takes another copy of its own, so
  // this one still has to be freed at the end.
  ColorMapObject* map = GifMakeMapObject(2, colours);
  EGifPutScreenDesc(gif, 6, 4, 1, 0, map);
  for (int image = 0; image < 2; ++image) {
    // Without a colour map of its own the image uses the screen's. All 4 lines of 6 pixels must be
    // written before the next image may be described.
    EGifPutImageDesc(gif, 0, 0, 6, 4, false, nullptr);
    GifPixelType line[6];
    // The image number doubles as the colour index: 0 is red, 1 is blue.
    std::fill(std::begin(line), std::end(line), static_cast<GifPixelType>(image));
    for (int y = 0; y < 4; ++y) EGifPutLine(gif, line, 6);
  }
  // Closing writes the end mark and frees the handle, so the bytes are complete only from here on.
  EGifCloseFile(gif, &error);
  GifFreeMapObject(map);
  return bytes;
}

TEST(GlimOtherFormats, JpegAndGifPagesDecode) {
  for (bool gray : {true, false}) {
    SCOPED_TRACE(gray ? "gray JPEG" : "colour JPEG");
    Bytes file = jpegBytes(gray);
    auto reader = iv::openImage(file, nullptr);
    ASSERT_NE(reader, nullptr);
    ASSERT_EQ(reader->pageCount(), 1);
    iv::Raster r;
    ASSERT_EQ(reader->decode(0, r), iv::ReadError::None);
    EXPECT_EQ(r.channels, gray ? 1 : 4) << "colour comes in the screen's own pixels";
    // The halves were written as 20 and 235; the bounds of 50 and 200 leave room for what JPEG
    // loses.
    EXPECT_LT(grayAt(r, 1, 4), 50);
    EXPECT_GT(grayAt(r, 14, 4), 200);
    file.resize(file.size() / 2);
    auto cut = iv::openImage(file, nullptr);
    ASSERT_NE(cut, nullptr);
    // Half a JPEG: whatever the codec makes of it stays in bounds.
    if (cut->pageCount() == 1) {
      // Damaged or decoded are both fine, but a page that was counted may not then be called
      // missing.
      EXPECT_NE(cut->decode(0, r), iv::ReadError::Page);
    }
  }
  const Bytes gif = gifBytes();
  auto reader = iv::openImage(gif, nullptr);
  ASSERT_NE(reader, nullptr);
  ASSERT_EQ(reader->pageCount(), 2);
  iv::Raster r;
  // The second page is decoded before the first, so the reader has to be able to go back, and the
  // raster is reused between the two.
  ASSERT_EQ(reader->decode(1, r), iv::ReadError::None);
  EXPECT_EQ((Bytes{r.pixels[0], r.pixels[1], r.pixels[2]}), (Bytes{0, 0, 255}));
  ASSERT_EQ(reader->decode(0, r), iv::ReadError::None);
  EXPECT_EQ((Bytes{r.pixels[0], r.pixels[1], r.pixels[2]}), (Bytes{255, 0, 0}));
}

// Pages cut short: each decoder either answers an error or has written every
// byte of the page. A raster made earlier is used again uncleared, so a page
// decoded once over zeros and once over 0xFF bytes comes out the same unless a
// row was left as it was.
TEST(GlimOtherFormats, CutJpegAndPngPagesLeaveNoByteUnwritten) {
  TempDir dir;
  const std::string pngPath = (dir / "cut.png").string();
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 64, 48);
  cairo_t* cr = cairo_create(s);
  for (int y = 0; y < 48; y += 4) {
    cairo_set_source_rgb(cr, (y % 12) / 12.0, 0.5, 1 - y / 48.0);
    cairo_rectangle(cr, y % 7, y, 64 - y, 4);
    cairo_fill(cr);
  }
  cairo_destroy(cr);
  ASSERT_EQ(cairo_surface_write_to_png(s, pngPath.c_str()), CAIRO_STATUS_SUCCESS);
  cairo_surface_destroy(s);
  const struct {
    const char* name;
    Bytes file;
  } kCutPages[] = {{"gray JPEG", jpegBytes(true, 64, 48)},
                   {"colour JPEG", jpegBytes(false, 64, 48)},
                   {"PNG", readAll(pngPath)}};
  for (const auto& page : kCutPages) {
    for (const double kept : {0.25, 0.5, 0.9}) {
      SCOPED_TRACE(std::string(page.name) + " cut to " + std::to_string(kept));
      const Bytes cutFile(page.file.begin(), page.file.begin() + static_cast<ptrdiff_t>(page.file.size() * kept));
      auto reader = iv::openImage(cutFile, nullptr);
      ASSERT_NE(reader, nullptr);
      // No page at all is also a proper answer to a cut file; there is nothing to compare then.
      if (reader->pageCount() == 0) continue;
      const iv::PageInfo& info = reader->info(0);
      Bytes decoded[2];
      iv::ReadError answers[2] = {};
      for (int fill = 0; fill < 2; ++fill) {
        iv::Raster r;
        // The first letter of the name picks the channels each decoder produces: 1 for gray JPEG,
        // 4 for colour JPEG, 3 for PNG. Size and channels have to match the decoder's own, since
        // the check relies on the prepared bytes being the ones written over.
        ASSERT_TRUE(r.allocate(info.width, info.height, page.name[0] == 'g' ? 1 : page.name[0] == 'c' ? 4 : 3));
        std::memset(r.pixels.data(), fill == 0 ? 0x00 : 0xFF, r.pixels.size());
        answers[fill] = reader->decode(0, r);
        decoded[fill].assign(r.pixels.begin(), r.pixels.end());
      }
      // The answer itself may not depend on what the buffer held before.
      EXPECT_EQ(answers[0], answers[1]);
      EXPECT_TRUE(answers[0] == iv::ReadError::None || answers[0] == iv::ReadError::Damaged);
      // After an error the rows may be left as they were, so the bytes are compared only for a
      // page reported as decoded.
      if (answers[0] == iv::ReadError::None) {
        EXPECT_EQ(decoded[0], decoded[1]) << "a row left unwritten";
      }
    }
  }
}

// A JPEG page asked for at a half or a quarter of its size comes that small
// (rounded up), each pixel near the mean of the whole page's block under it;
// a format that cannot make a smaller page gives the whole one.
TEST(GlimOtherFormats, JpegPagesComeShrunkOthersWhole) {
  for (const bool gray : {true, false}) {
    SCOPED_TRACE(gray ? "gray" : "colour");
    // Neither 66 nor 50 divides by 4, so the rounding up is put to use: a quarter is 17 x 13, a
    // half 33 x 25.
    const Bytes file = jpegBytes(gray, 66, 50);
    auto reader = iv::openImage(file, nullptr);
    ASSERT_NE(reader, nullptr);
    iv::Raster whole;
    ASSERT_EQ(reader->decode(0, whole), iv::ReadError::None);
    for (const int shrink : {2, 4}) {
      iv::Raster small;
      ASSERT_EQ(reader->decodeShrunk(0, shrink, small), iv::ReadError::None);
      EXPECT_EQ(small.width, (66 + shrink - 1) / shrink);
      EXPECT_EQ(small.height, (50 + shrink - 1) / shrink);
      EXPECT_EQ(small.channels, whole.channels);
      int worst = 0;
      // These bounds round down, so only whole blocks are compared. At a quarter that is 16 x 12
      // of the 17 x 13 pixels; the last column and row would reach past the edge of the whole
      // page.
      for (int y = 0; y < 50 / shrink; ++y) {
        for (int x = 0; x < 66 / shrink; ++x) {
          int sum = 0;
          for (int v = 0; v < shrink; ++v)
            for (int u = 0; u < shrink; ++u) sum += grayAt(whole, x * shrink + u, y * shrink + v);
          // Only the largest difference is kept, so a bad transform gives one message per scale
          // instead of one per pixel.
          worst = std::max(worst, std::abs(grayAt(small, x, y) - sum / (shrink * shrink)));
        }
      }
      // Near, not equal: the smaller transform rounds in its own way.
      EXPECT_LE(worst, 4) << "shrunk by " << shrink;
    }
  }
  const Bytes tiff = tiffBytes({blockPage(img::Kind::MinIsWhite, COMPRESSION_CCITTFAX4)});
  auto reader = iv::openImage(tiff, nullptr);
  iv::Raster r;
  // Asking a TIFF for a half is no error: it answers success with the full size, so callers must
  // take the size from the raster, not from what they asked for.
  ASSERT_EQ(reader->decodeShrunk(0, 2, r), iv::ReadError::None);
  EXPECT_EQ(r.width, reader->info(0).width);
  EXPECT_EQ(r.height, reader->info(0).height);
}

// --- drawing

struct Drawn {
  gdi::Bitmap bitmap;
  int gray(int x, int y) const { return grayOf(bitmap.pixel(x, y)); }
};

// Draws into a new bitmap with target and clip both covering all of it, so a case depends on
// nothing but the page, the size and the settings.
Drawn draw(const iv::Raster& page, const iv::PageInfo& info, int width, int height, const iv::PageSettings& s,
           bool printing = false) {
  // The near-black 1, 2, 3 is a colour the pages do not use, so a pixel that nothing was drawn on
  // can be recognised afterwards.
  Drawn d{gdi::Bitmap(width, height, gdi::rgb(1, 2, 3))};
  gdi::MemoryContext memory(d.bitmap);
  // Empty at the start, so no picture from an earlier drawing is taken over.
  std::optional<gdi::Bitmap> picture;
  iv::renderPage(page, info, memory.dc(), gdi::Rect{0, 0, width, height}, gdi::Rect{0, 0, width, height}, s, printing,
                 picture);
  return d;
}

TEST(GlimDraw, EachOrientationPutsThePageTopWhereItBelongs) {
  const Bytes file = tiffBytes({blockPage(img::Kind::MinIsWhite, COMPRESSION_CCITTFAX4)});  // 80 x 120
  auto reader = iv::openImage(file, nullptr);
  iv::Raster page;
  ASSERT_EQ(reader->decode(0, page), iv::ReadError::None);
  // A clockwise turn takes page pixel (x, y) to (119 - y, x): the block moves to x 90 to 119 and y
  // 0 to 39, which holds (115, 5). Counter-clockwise takes it to (y, 79 - x), so x 0 to 29 and y
  // 40 to 79, which holds (5, 75). Each paper point is the ink point of the opposite turn.
  const struct {
    int orientation;
    int width, height;  // of the turned page at full size
    int inkX, inkY;     // a point in the block
    int paperX, paperY;  // where the block would be, had the turn gone the other way
  } cases[] = {
      {GLIM_ORIENT_UPRIGHT, 80, 120, 5, 5, 75, 115},
      {GLIM_ORIENT_UPSIDE_DOWN, 80, 120, 75, 115, 5, 5},
      {GLIM_ORIENT_COUNTER_CLOCKWISE, 120, 80, 5, 75, 115, 5},  // the top to the left
      {GLIM_ORIENT_CLOCKWISE, 120, 80, 115, 5, 5, 75},          // the top to the right
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.orientation);
    iv::PageSettings s;
    s.orientation = c.orientation;
    const Drawn d = draw(page, reader->info(0), c.width, c.height, s);
    EXPECT_LT(d.gray(c.inkX, c.inkY), 60);
    EXPECT_GT(d.gray(c.paperX, c.paperY), 200);
    // Shrunk to half on screen the block keeps its place.
    const Drawn half = draw(page, reader->info(0), c.width / 2, c.height / 2, s);
    EXPECT_LT(half.gray(c.inkX / 2, c.inkY / 2), 60);
  }
}

// At its own size every picture pixel is its page pixel; shrunk to a half or
// a third, the mean of the block of page pixels under it, rounded down, in
// every channel, upright or upside down, and in gray the weighted mean of
// those. Four bytes are the screen's own word, its top byte ignored. The top
// blocks are white, those below them white but for the row's last byte.
TEST(GlimDraw, ShrunkPagesAverageEachBlockExactly) {
  for (const int channels : {1, 3, 4}) {
    for (const int factor : {1, 2, 3}) {
      for (const bool upsideDown : {false, true}) {
        for (const bool gray : {false, true}) {
          SCOPED_TRACE(std::to_string(channels) + " channels shrunk by " + std::to_string(factor) +
                       (upsideDown ? ", upside down" : "") + (gray ? ", gray" : ""));
          iv::Raster page;
          // The page is an exact multiple of the 12 x 7 picture, so each picture pixel has a full
          // block of factor by factor page pixels under it.
          ASSERT_TRUE(page.allocate(12 * factor, 7 * factor, channels));
          for (size_t i = 0; i < page.pixels.size(); ++i) page.pixels[i] = static_cast<uint8_t>((i * 97 + i / 5) % 256);
          const size_t rowBytes = static_cast<size_t>(page.width) * channels;
          // White fills the page rows under the top two picture rows.
          std::fill_n(page.pixels.begin(), rowBytes * 2 * factor, uint8_t{0xFF});
          // This is the last byte of the first page row under the second picture row. With one
          // channel and factor 2 its block averages (3 * 255 + 0) / 4 = 191, so a shortcut for
          // blank rows that misses the final byte is caught.
          page.pixels[rowBytes * (factor + 1) - 1] = 0;
          const iv::PageInfo info{page.width, page.height, 0, 0};
          iv::PageSettings settings;
          if (upsideDown) settings.orientation = GLIM_ORIENT_UPSIDE_DOWN;
          if (gray) settings.colourMode = GLIM_GRAY;
          const Drawn d = draw(page, info, 12, 7, settings);
          for (int y = 0; y < 7; ++y) {
            for (int x = 0; x < 12; ++x) {
              // Upside down is a half turn, not a flip, so both directions are mirrored: picture
              // pixel (0, 0) comes from block (11, 6).
              const int bx = upsideDown ? 11 - x : x, by = upsideDown ? 6 - y : y;
              unsigned sum[4] = {0, 0, 0, 0};
              for (int v = 0; v < factor; ++v)
                for (int u = 0; u < factor; ++u)
                  for (int k = 0; k < channels; ++k)
                    sum[k] += page.pixels[(static_cast<size_t>(by * factor + v) * page.width + bx * factor + u) * channels + k];
              const unsigned n = static_cast<unsigned>(factor * factor);
              // The word 0x00RRGGBB in the machine's byte order.
              const bool word = channels == 4, little = std::endian::native == std::endian::little;
              // In memory the word is B, G, R, 0 on a little-endian machine and 0, R, G, B on a
              // big-endian one, so red is byte 2 or 1 and blue byte 0 or 3.
              const int red = word ? (little ? 2 : 1) : 0, blue = word ? (little ? 0 : 3) : 2;
              unsigned r = sum[red] / n, g = channels > 1 ? sum[word ? (little ? 1 : 2) : 1] / n : r,
                       b = channels > 1 ? sum[blue] / n : r;
              // Each channel is averaged and rounded down first and only then weighted. Weighting
              // each page pixel before averaging could round differently, and the comparison is
              // exact.
              if (gray) r = g = b = (r * 77 + g * 150 + b * 29) >> 8;
              ASSERT_EQ(d.bitmap.pixel(x, y), gdi::rgb(r, g, b)) << "at " << x << "," << y;
            }
          }
        }
      }
    }
  }
}

// The picture is made without clearing it first, and one of the right size
// is used again uncleared: drawn over two different fills, every way of
// drawing gives the same picture, so no pixel is left as it was.
TEST(GlimDraw, EveryPicturePixelIsWrittenWhateverWasThere) {
  iv::PageSettings gray;
  gray.colourMode = GLIM_GRAY;
  iv::PageSettings scrolled;
  // At its own size the page then ends 7 columns and 5 rows short of the target's edges, so part
  // of the target has no page under it.
  scrolled.x = 7;
  scrolled.y = 5;
  iv::PageSettings upsideDown;
  upsideDown.orientation = GLIM_ORIENT_UPSIDE_DOWN;
  iv::PageSettings turned;
  turned.orientation = GLIM_ORIENT_CLOCKWISE;
  const struct {
    const char* name;
    int width, height;
    iv::PageSettings settings;
  } cases[] = {{"own size", 30, 20, {}},           {"own size in gray", 30, 20, gray},
               {"own size scrolled", 30, 20, scrolled}, {"upside down", 30, 20, upsideDown},
               {"half", 15, 10, {}},               {"two thirds", 20, 14, {}},
               {"enlarged", 45, 30, {}},           {"turned", 20, 30, turned}};
  for (const int channels : {3, 4}) {
    iv::Raster page;
    ASSERT_TRUE(page.allocate(30, 20, channels));
    for (size_t i = 0; i < page.pixels.size(); ++i) page.pixels[i] = static_cast<uint8_t>((i * 37 + i / 7) % 256);
    std::fill_n(page.pixels.begin(), 30 * channels * 4, uint8_t{0xFF});  // blank rows at the top
    const iv::PageInfo info{page.width, page.height, 0, 0};
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(channels) + " channels");
      // Both targets start out alike, so any difference at the end comes from the picture in
      // between and not from the targets.
      gdi::Bitmap shown[2] = {gdi::Bitmap(c.width, c.height), gdi::Bitmap(c.width, c.height)};
      const gdi::Colour fills[2] = {gdi::rgb(0, 0, 0), gdi::rgb(255, 0, 255)};
      for (int i = 0; i < 2; ++i) {
        gdi::MemoryContext memory(shown[i]);
        const gdi::Rect all{0, 0, c.width, c.height};
        std::optional<gdi::Bitmap> picture;
        iv::renderPage(page, info, memory.dc(), all, all, c.settings, false, picture);
        // Again on the same picture, filled first with something else (a
        // page in the screen's pixels at its own size needs none).
        if (picture) {
          // The first drawing has made the picture at the size it needs, so painting over it here
          // keeps that size and the next drawing can reuse it. A pixel left unwritten would show
          // black in one result and magenta in the other. The painting context ends with this
          // block, before the picture is used again.
          gdi::MemoryContext paint(*picture);
          paint.dc().fillRect(gdi::Rect{0, 0, picture->width(), picture->height()},
                              gdi::Brush{gdi::BrushStyle::Solid, fills[i]});
        }
        iv::renderPage(page, info, memory.dc(), all, all, c.settings, false, picture);
      }
      for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x)
          ASSERT_EQ(shown[0].pixel(x, y), shown[1].pixel(x, y)) << "at " << x << "," << y;
    }
  }
}

TEST(GlimDraw, ScrollPositionsPrintFitAndToneInGrayOnly) {
  img::TiffPage p{40, 40, img::Kind::Rgb, COMPRESSION_NONE, 100, 100, [](int x, int) { return x >= 20; }};
  const Bytes file = tiffBytes({p});  // left half white, right half red (200, 0, 0)
  auto reader = iv::openImage(file, nullptr);
  iv::Raster page;
  ASSERT_EQ(reader->decode(0, page), iv::ReadError::None);

  iv::PageSettings scrolled;
  scrolled.x = 20;  // at twice the size the page is 80 wide; 20 pixels scrolled off
  // On screen the page is scaled to the target's width. Red starts at 20 * 2 = 40, less the 20
  // scrolled, so at 20, and the page ends at 80 - 20 = 60, which leaves column 70 untouched.
  const Drawn d = draw(page, reader->info(0), 80, 40, scrolled);
  EXPECT_EQ(gdi::red(d.bitmap.pixel(19, 0)), 255u);
  EXPECT_EQ(gdi::green(d.bitmap.pixel(21, 0)), 0u) << "red begins 20 pixels earlier";
  EXPECT_EQ(d.bitmap.pixel(70, 0), gdi::rgb(1, 2, 3)) << "nothing drawn right of the page";

  // Printing fits the page whole into a wide target.
  const Drawn printed = draw(page, reader->info(0), 100, 40, iv::PageSettings{}, true);
  // The height limits the scale to 1 here, so the page takes columns 0 to 39: white at 10, red at
  // 30 and bare paper at 60. Scaled to the width, as on screen, column 30 would still be white.
  EXPECT_EQ(gdi::green(printed.bitmap.pixel(10, 20)), 255u);
  EXPECT_EQ(gdi::green(printed.bitmap.pixel(30, 20)), 0u);
  EXPECT_EQ(printed.bitmap.pixel(60, 20), gdi::rgb(1, 2, 3));

  iv::PageSettings colour;
  colour.brightness = 255;
  colour.contrast = 40;
  EXPECT_EQ(draw(page, reader->info(0), 40, 40, colour).bitmap.pixel(30, 5), gdi::rgb(200, 0, 0))
      << "colour pages ignore contrast and brightness";
  iv::PageSettings gray;
  gray.colourMode = GLIM_GRAY;
  const int plain = draw(page, reader->info(0), 40, 40, gray).gray(30, 5);
  // Gray by weight alone, (200 * 77) >> 8 = 60; this is the value the toned pictures are measured
  // against.
  EXPECT_EQ(plain, (200 * 77) >> 8);
  gray.brightness = 200;
  EXPECT_GT(draw(page, reader->info(0), 40, 40, gray).gray(30, 5), plain + 60);
  // Put back to the middle, so the brightness raised above does not mix with the effect of the
  // contrast.
  gray.brightness = 128;
  gray.contrast = 0;
  EXPECT_EQ(draw(page, reader->info(0), 40, 40, gray).gray(30, 5), 128) << "no contrast: all mid-gray";
}

// --- the libraries

TEST(GlimLibraries, OrdinalsAndThePrintJobOrder) {
  auto pn = ostrell::os::Library::load("GLIMPN.DLL");
  auto dln = ostrell::os::Library::load("GLIMDLN.DLL");
  ASSERT_TRUE(pn && dln);
  // Callers bind these entries by number, so a changed number breaks them. Only presence is
  // checked here; the print-job calls below show that their numbers also lead to the right
  // functions.
  for (unsigned o : {2u, 3u, 6u, 7u, 10u, 11u, 12u, 13u, 16u, 20u, 21u, 22u, 23u})
    EXPECT_NE(pn->entryByOrdinal(o), nullptr) << "GLIMPN " << o;
  for (unsigned o : {4u, 5u, 13u, 20u, 21u, 22u, 40u, 42u, 61u, 62u, 63u, 64u, 65u, 66u, 69u, 70u})
    EXPECT_NE(dln->entryByOrdinal(o), nullptr) << "GLIMDLN " << o;

  // Nothing checks these casts, so each function type has to match the entry behind its ordinal.
  auto jobNew = reinterpret_cast<GlimJobNewFn>(dln->entryByOrdinal(GLIMDLN_JOB_NEW));
  auto jobStart = reinterpret_cast<GlimJobStartFn>(dln->entryByOrdinal(GLIMDLN_JOB_START));
  auto jobEnd = reinterpret_cast<GlimJobFn>(dln->entryByOrdinal(GLIMDLN_JOB_END));
  auto pageStart = reinterpret_cast<GlimJobPageStartFn>(dln->entryByOrdinal(GLIMDLN_JOB_PAGE_START));
  auto pageEnd = reinterpret_cast<GlimJobFn>(dln->entryByOrdinal(GLIMDLN_JOB_PAGE_END));
  auto bandStart = reinterpret_cast<GlimJobBandStartFn>(dln->entryByOrdinal(GLIMDLN_JOB_BAND_START));
  auto bandEnd = reinterpret_cast<GlimJobFn>(dln->entryByOrdinal(GLIMDLN_JOB_BAND_END));
  // A small bitmap stands in for the printer, as the job needs only a context to draw on.
  gdi::Bitmap paper(10, 10);
  gdi::MemoryContext printer(paper);
  GlimPrintJob* job = nullptr;
  ASSERT_EQ(jobNew(&job), GLIM_OK);
  // A job goes from new to started, then into a page and into a band, and back out the same way. A
  // call out of turn answers the state error and leaves the job where it was, as the right call
  // succeeds after each refusal below.
  EXPECT_EQ(pageStart(job, 0), GLIM_ERR_STATE) << "not started";
  ASSERT_EQ(jobStart(job, &printer.dc(), GLIM_JOB_OPTION_DEFAULT), GLIM_OK);
  int32_t needed = 0;
  EXPECT_EQ(bandStart(job, &needed), GLIM_ERR_STATE) << "outside a page";
  ASSERT_EQ(pageStart(job, 0), GLIM_OK);
  ASSERT_EQ(bandStart(job, &needed), GLIM_OK);
  // One band is enough for the whole page; the 0 set before shows that the call wrote the answer.
  EXPECT_EQ(needed, 1);
  EXPECT_EQ(pageEnd(job), GLIM_ERR_STATE) << "inside a band";
  EXPECT_EQ(bandEnd(job), GLIM_OK);
  EXPECT_EQ(pageEnd(job), GLIM_OK);
  EXPECT_EQ(jobEnd(job), GLIM_OK);
}

}  // namespace
