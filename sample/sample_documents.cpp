// Makers of the sample archive's documents.
#include "sample/sample_documents.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <iconv.h>
#include <tiffio.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace ostrell::sample {
namespace {

// Builds each document as a byte string in memory; the TIFF alone passes through a temporary file.
// The EBCDIC and AFP makers convert their text here from Latin-1, while the PDF maker gives it to
// cairo, which expects UTF-8, so text outside ASCII needs a different encoding for each. The AFP
// maker wraps its parts with field(), whose numbers go out high byte first through put16 and
// put24. Failures are thrown as std::runtime_error.
std::string toEbcdic(const std::string& text) {
  iconv_t cd = iconv_open("IBM037", "ISO-8859-1");
  if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("no EBCDIC converter");
  std::string in = text;
  // Roomy, since both code pages use one byte a character; ol ends as the bytes left unused. For
  // one letter the buffer is 6 long, ol ends at 5 and one byte is kept.
  std::string out(text.size() * 2 + 4, '\0');
  char* ip = in.data();
  size_t il = in.size();
  char* op = out.data();
  size_t ol = out.size();
  size_t rc = iconv(cd, &ip, &il, &op, &ol);
  iconv_close(cd);
  if (rc == static_cast<size_t>(-1)) throw std::runtime_error("text does not convert to EBCDIC");
  out.resize(out.size() - ol);
  return out;
}

void put16(std::string& out, unsigned v) {
  out += static_cast<char>((v >> 8) & 0xFF);
  out += static_cast<char>(v & 0xFF);
}
void put24(std::string& out, unsigned v) {
  out += static_cast<char>((v >> 16) & 0xFF);
  put16(out, v & 0xFFFF);
}

// One structured field: the 0x5A introducer, its length, id, flags and sequence, then the data.
void field(std::string& out, unsigned id, const std::string& data) {
  out += '\x5A';
  // The length counts itself (2), the id (3), the flags (1) and the sequence (2) but not the
  // introducer, so an eight-byte name gives 16. Data over 65527 bytes would not fit.
  put16(out, static_cast<unsigned>(8 + data.size()));
  put24(out, id);
  out += '\0';
  put16(out, 0);
  out += data;
}

std::string name8(const char* name) {
  std::string n(name);
  // Padded before the conversion so that the blanks become EBCDIC too; a longer name is cut to
  // eight characters.
  n.resize(8, ' ');
  return toEbcdic(n);
}

cairo_status_t appendToString(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

}  // namespace

std::string asciiLineData(const std::vector<std::string>& lines) {
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    out += i == 0 ? '1' : ' ';
    out += lines[i];
    out += '\n';
  }
  return out;
}

std::string ebcdicLineData(const std::vector<std::string>& lines) {
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string record = (i == 0 ? "1" : " ") + lines[i];
    // One control byte and 80 characters: longer lines lose their tail. Without delimiters a
    // reader finds record n at byte 81 * n, so no record may differ in length.
    record.resize(81, ' ');
    out += toEbcdic(record);
  }
  return out;
}

std::string ebcdicLineData(const std::vector<std::vector<std::string>>& pages) {
  std::string out;
  for (const std::vector<std::string>& page : pages) out += ebcdicLineData(page);
  return out;
}

std::string afpDocument(const std::vector<std::string>& lines) {
  constexpr unsigned kUnits = 14400;  // per 10 inches: 1440 a inch
  constexpr unsigned kWidth = 12240, kHeight = 15840;
  std::string out;
  field(out, 0xD3A8A8, name8("SAMPLE") + std::string(2, '\0'));  // begin document
  field(out, 0xD3A8AF, name8("PAGE0001"));                        // begin page
  field(out, 0xD3A8C9, name8("AEG00001"));                        // begin active environment group
  std::string pgd;
  pgd += '\0';
  pgd += '\0';
  put16(pgd, kUnits);
  put16(pgd, kUnits);
  put24(pgd, kWidth);
  put24(pgd, kHeight);
  put24(pgd, 0);
  field(out, 0xD3A6AF, pgd);  // page descriptor
  std::string ptd;
  ptd += '\0';
  ptd += '\0';
  put16(ptd, kUnits);
  put16(ptd, kUnits);
  put24(ptd, kWidth);
  put24(ptd, kHeight);
  put16(ptd, 0);
  field(out, 0xD3B19B, ptd);                // presentation text descriptor
  field(out, 0xD3A9C9, name8("AEG00001"));  // end active environment group
  field(out, 0xD3A89B, name8("PTX00001"));  // begin presentation text

  // One chain of text controls: per line an absolute move to its baseline and
  // inline position, then the text; the last control ends the chain.
  std::string ptx = "\x2B\xD3";
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string amb;
    put16(amb, 1440 + static_cast<unsigned>(i) * 240);
    ptx += '\x04';
    ptx += '\xD3';
    ptx += amb;
    std::string ami;
    put16(ami, 1080);
    ptx += '\x04';
    ptx += '\xC7';
    ptx += ami;
    std::string text = toEbcdic(lines[i].substr(0, 250));
    // The length byte counts itself and the control's type besides the text; the cut at 250
    // characters keeps it within 252.
    ptx += static_cast<char>(text.size() + 2);
    // An odd type says that another control follows and the even one ends the chain, so only the
    // last line may carry it.
    ptx += i + 1 == lines.size() ? '\xDA' : '\xDB';
    ptx += text;
  }
  field(out, 0xD3EE9B, ptx);                // presentation text data
  field(out, 0xD3A99B, name8("PTX00001"));  // end presentation text
  field(out, 0xD3A9AF, name8("PAGE0001"));  // end page
  field(out, 0xD3A9A8, name8("SAMPLE"));    // end document
  return out;
}

std::string pdfDocument(const std::vector<std::string>& lines) {
  std::string out;
  cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(appendToString, &out, 612, 792);
  cairo_t* cr = cairo_create(surface);
  cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, 11);
  cairo_set_source_rgb(cr, 0, 0, 0);
  double y = 72;
  for (const std::string& line : lines) {
    cairo_move_to(cr, 54, y);
    cairo_show_text(cr, line.c_str());
    y += 16;
  }
  // Drawn after the text because its height depends on the final y: three lines leave y at 120,
  // which makes the box 66 high.
  cairo_rectangle(cr, 48, 54, 516, y - 54);
  cairo_set_line_width(cr, 0.5);
  cairo_stroke(cr);
  cairo_show_page(cr);
  cairo_destroy(cr);
  // Finishing sends the remaining PDF bytes through appendToString, so out is complete, and the
  // status final, only after this call.
  cairo_surface_finish(surface);
  const cairo_status_t status = cairo_surface_status(surface);
  cairo_surface_destroy(surface);
  if (status != CAIRO_STATUS_SUCCESS) throw std::runtime_error("the PDF surface failed");
  return out;
}

std::string tiffDocument(int seed, const std::string& workFolder) {
  constexpr uint32_t kWidth = 400, kHeight = 200;
  const std::string path = workFolder + "/page-" + std::to_string(::getpid()) + ".tif";
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  if (tif == nullptr) throw std::runtime_error("cannot write " + path);
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, kWidth);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, kHeight);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
  TIFFSetField(tif, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, kHeight);
  TIFFSetField(tif, TIFFTAG_XRESOLUTION, 100.0);
  TIFFSetField(tif, TIFFTAG_YRESOLUTION, 100.0);
  TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  // 400 pixels fill exactly 50 bytes. The buffer serves every row, so white pixels must be cleared
  // below just as black ones are set.
  std::vector<unsigned char> row(kWidth / 8);
  for (uint32_t y = 0; y < kHeight; ++y) {
    for (uint32_t x = 0; x < kWidth; ++x) {
      const bool border = x < 4 || y < 4 || x >= kWidth - 4 || y >= kHeight - 4;
      // Lines of "text": short dark runs whose lengths depend on the seed.
      const bool textLine = (y / 12) % 2 == 1 && y > 20 && y < kHeight - 20;
      // Leaves one run of 7 pixels in five white, and the seed shifts it from band to band: in row
      // 36, seed 0 leaves x 35 to 41 white and seed 1 leaves x 28 to 34. Seeds 0 and 5 draw the
      // same picture.
      const bool ink = textLine && x > 20 && x < 380 && ((x / 7 + static_cast<uint32_t>(seed) * (y / 24)) % 5 != 0);
      if (border || ink) {
        row[x / 8] |= static_cast<unsigned char>(0x80 >> (x % 8));
      } else {
        row[x / 8] &= static_cast<unsigned char>(~(0x80 >> (x % 8)));
      }
    }
    if (TIFFWriteScanline(tif, row.data(), y, 0) < 0) {
      TIFFClose(tif);
      throw std::runtime_error("cannot write a TIFF row");
    }
  }
  // Closing writes out what libtiff still holds, including the directory, so it must come before
  // the file is read back.
  TIFFClose(tif);
  std::ifstream in(path, std::ios::binary);
  std::stringstream data;
  data << in.rdbuf();
  std::remove(path.c_str());
  return data.str();
}

std::string csvDocument(const std::vector<std::vector<std::string>>& rows) {
  std::string out;
  for (const auto& row : rows) {
    for (size_t i = 0; i < row.size(); ++i) {
      if (i > 0) out += ',';
      // Cells go out without quoting, so they must hold no comma, quote or line break.
      out += row[i];
    }
    out += "\r\n";
  }
  return out;
}

}  // namespace ostrell::sample
