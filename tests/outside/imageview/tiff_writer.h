// TIFF fixtures written with libtiff: pages of a given size, kind and
// compression whose pixels come from a function (true = ink). Shared by the
// image-view library tests, the image engine tests and the benchmark.
#pragma once

#include <tiffio.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace ostrell::test::image {

enum class Kind { MinIsWhite, MinIsBlack, Rgb };

struct TiffPage {
  int width = 64;
  int height = 96;
  Kind kind = Kind::MinIsWhite;
  uint16_t compression = COMPRESSION_CCITTFAX4;  // bilevel pages; RGB pages are written uncompressed
  float xdpi = 200, ydpi = 200;
  std::function<bool(int x, int y)> ink = [](int, int) { return false; };
};

// Ink in the top-left quarter: a page shown turned or mirrored shows it elsewhere.
inline bool topLeftBlock(const TiffPage& p, int x, int y) { return x < p.width / 2 && y < p.height / 4; }

// Writes the pages to `path`; false when libtiff refuses.
inline bool writeTiff(const std::string& path, const std::vector<TiffPage>& pages) {
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  if (tif == nullptr) return false;
  bool ok = true;
  for (const TiffPage& p : pages) {
    const bool bilevel = p.kind != Kind::Rgb;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(p.width));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(p.height));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bilevel ? 1 : 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, bilevel ? 1 : 3);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, p.kind == Kind::MinIsWhite   ? PHOTOMETRIC_MINISWHITE
                                          : p.kind == Kind::MinIsBlack ? PHOTOMETRIC_MINISBLACK
                                                                       : PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, bilevel ? p.compression : COMPRESSION_NONE);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(p.height));
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, p.xdpi);
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, p.ydpi);
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    if (pages.size() > 1) {
      TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
      TIFFSetField(tif, TIFFTAG_PAGENUMBER, static_cast<uint16_t>(&p - pages.data()),
                   static_cast<uint16_t>(pages.size()));
    }
    std::vector<uint8_t> row(bilevel ? (p.width + 7) / 8 : p.width * 3);
    for (int y = 0; y < p.height && ok; ++y) {
      std::fill(row.begin(), row.end(), 0);
      for (int x = 0; x < p.width; ++x) {
        const bool ink = p.ink(x, y);
        if (bilevel) {
          // Min-is-white stores ink as 1, min-is-black as 0.
          const bool bit = p.kind == Kind::MinIsWhite ? ink : !ink;
          if (bit) row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
        } else {
          const uint8_t v = ink ? 0 : 255;
          row[3 * x] = ink ? 200 : v;  // ink is red
          row[3 * x + 1] = v;
          row[3 * x + 2] = v;
        }
      }
      ok = TIFFWriteScanline(tif, row.data(), static_cast<uint32_t>(y), 0) == 1;
    }
    ok = ok && TIFFWriteDirectory(tif) == 1;
  }
  TIFFClose(tif);
  return ok;
}

}  // namespace ostrell::test::image
