// The AFP fixture writer. Every layout here is written from the format's
// published field descriptions; nothing is copied from an existing document.
#include "tests/support/afp/afp_fixture.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <gif_lib.h>
#include <iconv.h>
#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>

#include <fstream>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace ostrell::test::afp {

namespace {

// Builds small AFP documents in memory, with the images, fonts and PDF that go inside them, so
// that tests know where each mark lies. The put helpers write big-endian numbers;
// AfpWriter::field() wraps a body in its header and framing and appends it to out_, so the order
// of calls is the order in the stream and each begin needs its end. Ptoca gathers text controls,
// which text() writes as one field. The document functions compose these parts, and the encoders
// turn plain colours or pixels into JPEG, PNG, GIF, TIFF, G4 and PDF bytes.
void put16(Bytes& b, int v) {
  b.push_back(static_cast<std::uint8_t>(v >> 8));
  b.push_back(static_cast<std::uint8_t>(v));
}
// Keeps the low 24 bits, so a negative position goes out in two's complement: -1 becomes FF FF FF.
// field() uses it for the three-byte field id too.
void put24(Bytes& b, int v) {
  b.push_back(static_cast<std::uint8_t>(v >> 16));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
  b.push_back(static_cast<std::uint8_t>(v));
}
// Splits the value into two halves for put16: 0x12345678 goes out as 12 34 and then 56 78.
void put32(Bytes& b, std::uint32_t v) {
  put16(b, static_cast<int>(v >> 16));
  put16(b, static_cast<int>(v & 0xFFFF));
}
// The two must be different buffers, since inserting a vector's own range into itself is
// undefined.
void append(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }

// Makes a name triplet whose first byte counts the whole of it: "O1TEST" gives 4 + 6 = 10. That
// count is one byte, so a name may have at most 251 EBCDIC bytes. The fourth byte stays 0.
Bytes fqn(std::uint8_t type, std::string_view name) {
  Bytes n = ebcdic(name);
  Bytes t(4 + n.size(), 0);
  t[0] = static_cast<std::uint8_t>(t.size());
  t[1] = 0x02;
  t[2] = type;
  std::copy(n.begin(), n.end(), t.begin() + 4);
  return t;
}

// The measure is 14400 units per 10 inches, that is 1440 per inch, so sizes in twips go in
// unchanged: 12240 by 15840 is 8.5 by 11 inches. The result has 15 bytes; the page environments
// reuse its first 12 for the text descriptor.
Bytes pageDescriptor(int widthTwips, int heightTwips) {
  Bytes d{0x00, 0x00};
  put16(d, 14400);
  put16(d, 14400);
  put24(d, widthTwips);
  put24(d, heightTwips);
  d.insert(d.end(), {0, 0, 0});
  return d;
}

// Two pieces that each begin with their own length, 8 bytes of measure and 9 bytes of size. The
// place is not in here: objectPosition() writes it, so an object needs both fields.
Bytes objectArea(int x, int y, int w, int h) {
  Bytes obd{8, 0x4B, 0x00, 0x00};
  put16(obd, 14400);
  put16(obd, 14400);
  obd.insert(obd.end(), {9, 0x4C, 0x02});
  put24(obd, w);
  put24(obd, h);
  (void)x;
  (void)y;
  return obd;
}

Bytes objectPosition(int x, int y, int rotation = 0) {
  // The 23 counts itself and all that follows: 6 bytes of position, 4 of rotation, 1, 6 of offset,
  // 4 of inner rotation and 1. Adding or removing a byte below means changing it.
  Bytes obp{0x01, 23};
  put24(obp, x);
  put24(obp, y);
  // Angles are written as degrees shifted left by 7, so 90 becomes 0x2D00. The second axis runs 90
  // degrees ahead of the first and wraps: a rotation of 270 gives 0 for it.
  put16(obp, (rotation % 360) << 7);
  put16(obp, ((rotation + 90) % 360) << 7);
  obp.push_back(0);
  put24(obp, 0);
  put24(obp, 0);
  put16(obp, 0x0000);
  put16(obp, 0x2D00);
  obp.push_back(0x00);
  return obp;
}

}  // namespace

// Turns UTF-8 into bytes of the given code page: 500 asks iconv for "IBM500", and 37 for "IBM037".
// It throws when iconv has no such converter or the page lacks a character, so a fixture cannot
// come out with wrong text unnoticed.
Bytes ebcdic(std::string_view utf8, int cpgid) {
  char charset[32];
  std::snprintf(charset, sizeof charset, "IBM%03d", cpgid);
  iconv_t cd = iconv_open(charset, "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("no converter for code page");
  // Twice the input is more than a single-byte code page needs; the unused tail, counted by
  // outLeft, is cut off at the end.
  Bytes out(utf8.size() * 2 + 4);
  // iconv's signature wants a pointer to non-const text, though it only moves the pointer and
  // leaves the text alone.
  char* in = const_cast<char*>(utf8.data());
  std::size_t inLeft = utf8.size(), outLeft = out.size();
  char* o = reinterpret_cast<char*>(out.data());
  if (iconv(cd, &in, &inLeft, &o, &outLeft) == static_cast<std::size_t>(-1)) {
    // The converter is closed before the throw, as nothing else would release it.
    iconv_close(cd);
    throw std::runtime_error("text not representable in the code page");
  }
  iconv_close(cd);
  out.resize(out.size() - outLeft);
  return out;
}

// Naming the byte order in the converter keeps iconv from writing a byte order mark, which would
// otherwise be an extra character in the text. "Plan" gives 8 bytes: 00 50 00 6C 00 61 00 6E.
Bytes utf16be(std::string_view utf8) {
  iconv_t cd = iconv_open("UTF-16BE", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("no UTF-16 converter");
  Bytes out(utf8.size() * 4 + 4);
  char* in = const_cast<char*>(utf8.data());
  std::size_t inLeft = utf8.size(), outLeft = out.size();
  char* o = reinterpret_cast<char*>(out.data());
  const bool ok = iconv(cd, &in, &inLeft, &o, &outLeft) != static_cast<std::size_t>(-1);
  iconv_close(cd);
  if (!ok) throw std::runtime_error("text is no UTF-8");
  out.resize(out.size() - outLeft);
  return out;
}

// Fits a name to exactly 8 bytes: a short one is filled up with 0x40, the EBCDIC blank, and a long
// one is cut. "P1" gives D7 F1 and six blanks, and an empty name gives eight blanks.
Bytes name8(std::string_view name) {
  Bytes b = ebcdic(name);
  b.resize(8, 0x40);
  return b;
}

// Only stores the control. Its final code depends on whether another one follows, which is not
// known until bytes() runs.
Ptoca& Ptoca::ctl(std::uint8_t type, const Bytes& params) {
  controls_.emplace_back(type, params);
  return *this;
}

// Writes both text directions with the angle coding of objectPosition(): 90 degrees gives 0x2D00
// and, for the second axis, 0x5A00.
Ptoca& Ptoca::sto(int degrees) {
  Bytes p;
  put16(p, (degrees % 360) << 7);
  put16(p, ((degrees + 90) % 360) << 7);
  return ctl(0xF6, p);
}

Ptoca& Ptoca::secRgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  // Thirteen parameter bytes: the three 8s give the bits of each component, and the components
  // themselves come last.
  return ctl(0x80, Bytes{0x00, 0x01, 0, 0, 0, 0, 8, 8, 8, 0, r, g, b});
}

// Length runs along the line and width across it, both in twips and cut to 16 bits; a length of
// 2880 is written as 0B 40.
Ptoca& Ptoca::dir(int length, int width) {
  Bytes p;
  put16(p, length);
  put16(p, width);
  p.push_back(0);
  return ctl(0xE4, p);
}

Ptoca& Ptoca::dbr(int length, int width) {
  Bytes p;
  put16(p, length);
  put16(p, width);
  p.push_back(0);
  return ctl(0xE6, p);
}

// Writes the controls as one chain. The low bit of a code says that another control follows
// without a new prefix, so it is set on each but the last: dir() goes out as 0xE5 in the middle of
// a chain and as 0xE4 at its end.
Bytes Ptoca::bytes() const {
  Bytes out{0x2B, 0xD3};
  for (std::size_t k = 0; k < controls_.size(); ++k) {
    const auto& [type, params] = controls_[k];
    const bool last = k + 1 == controls_.size();
    // Counts itself, the code and the parameters, so secRgb() with 13 parameter bytes gives 15. A
    // control can thus hold at most 253 parameter bytes.
    out.push_back(static_cast<std::uint8_t>(2 + params.size()));
    out.push_back(static_cast<std::uint8_t>(last ? (type & 0xFE) : (type | 1)));
    append(out, params);
  }
  // With no controls the chain still gets one of two bytes and no parameters, so the prefix is not
  // left without a control.
  if (controls_.empty()) out.insert(out.end(), {2, 0xF8});
  return out;
}

void AfpWriter::field(std::uint32_t fieldId, const Bytes& data) {
  // The header takes 8 bytes, so this is the largest body whose length still fits 32767. Longer
  // data has to be split by the caller, as the image, font and container writers do in steps of
  // 8000 or 30000 bytes.
  if (data.size() > 32759) throw std::length_error("structured field too long");
  Bytes sf;
  // The length covers itself, the id, three zero bytes and the body, but not the 0x5A or the
  // record prefix that the framing puts before it.
  put16(sf, static_cast<int>(8 + data.size()));
  put24(sf, static_cast<int>(fieldId));
  sf.insert(sf.end(), {0, 0, 0});
  append(sf, data);
  switch (framing_) {
    case Framing::CarriageControl:
      out_.push_back(0x5A);
      append(out_, sf);
      break;
    case Framing::Bare:
      append(out_, sf);
      break;
    case Framing::Records:
      // The record length counts its own 4 bytes, the 0x5A and the field: a field with no body has
      // 8 bytes and makes a record of 13. The two zeros on the next line complete the 4-byte
      // prefix.
      put16(out_, static_cast<int>(4 + 1 + sf.size()));
      out_.insert(out_.end(), {0, 0, 0x5A});
      append(out_, sf);
      break;
  }
}

// The tags have to follow the group's begin field directly, ahead of its pages, to belong to the
// group; they are written in the order given.
void AfpWriter::beginGroup(std::string_view name, const std::vector<std::pair<std::string, std::string>>& tags) {
  field(id::BNG, name8(name));
  for (const auto& [n, v] : tags) tag(n, v);
}

// The field holds two triplets, the name and then the value. The value's length counts its 4
// leading bytes, so "42" becomes 06 36 00 00 F4 F2.
void AfpWriter::tag(std::string_view name, std::string_view value) {
  Bytes t = fqn(0x0B, name);
  Bytes v = ebcdic(value);
  t.insert(t.end(), {static_cast<std::uint8_t>(4 + v.size()), 0x36, 0x00, 0x00});
  append(t, v);
  field(id::TLE, t);
}

// Writes one link as two groups, the source area on the page and then the target. Each target part
// is left out when it is empty, but the target group itself is still written, with a length of 3
// if nothing is set.
void AfpWriter::link(int x, int y, int w, int h, const LinkTarget& target, std::uint8_t linkType) {
  auto group = [](std::uint8_t function, const Bytes& triplets) {
    Bytes g;
    // A group's length counts itself and the function byte. The source has 8 bytes of measure and
    // 15 of area, 23 in all, so its group says 26.
    put16(g, static_cast<int>(3 + triplets.size()));
    g.push_back(function);
    append(g, triplets);
    return g;
  };
  Bytes source{0x08, 0x4B, 0x00, 0x00};
  put16(source, 14400);
  put16(source, 14400);
  Bytes area{0x0F, 0x4D, 0x00};
  put24(area, x);
  put24(area, y);
  put24(area, w);
  put24(area, h);
  append(source, area);
  Bytes to;
  if (!target.file.empty()) append(to, fqn(0x83, target.file));
  if (!target.pageName.empty()) append(to, fqn(0x87, target.pageName));
  if (!target.program.empty()) append(to, fqn(0xCE, target.program));
  // A negative offset means none; 0 is a real offset and is written.
  if (target.pageOffset >= 0) {
    Bytes offset{0x08, 0x5A, 0xAF, 0x00};
    put32(offset, static_cast<std::uint32_t>(target.pageOffset));
    append(to, offset);
  }
  if (!target.text.empty()) {
    Bytes v = ebcdic(target.text);
    to.insert(to.end(), {static_cast<std::uint8_t>(4 + v.size()), 0x36, 0x00, 0x00});
    append(to, v);
  }
  Bytes lle{linkType, 0x00};
  append(lle, group(0x01, source));
  append(lle, group(0x02, to));
  field(id::LLE, lle);
}

// Writes the group that gives a page or an overlay its size and fonts. It has to follow the begin
// field directly, since text after it picks its fonts by the local ids mapped here.
void AfpWriter::environment(int widthTwips, int heightTwips, const std::vector<FontMap>& fonts) {
  field(id::BAG, name8(""));
  field(id::PGD, pageDescriptor(widthTwips, heightTwips));
  Bytes ptd = pageDescriptor(widthTwips, heightTwips);
  // The text descriptor shares the first 12 bytes of the page descriptor and ends with two bytes
  // of its own, 14 in all.
  ptd.resize(12);
  ptd.insert(ptd.end(), {0, 0});
  field(id::PTD, ptd);
  // Format 1: one field of fixed groups (local id, section, coded font, code page, character set, rotation).
  Bytes mcf1{30, 0, 0, 0};
  for (const auto& f : fonts) {
    if (f.format != 1) continue;
    // A group takes 4 + 8 + 8 + 8 + 2 = 30 bytes, the number in the field's first byte, so the two
    // must change together.
    mcf1.insert(mcf1.end(), {static_cast<std::uint8_t>(f.localId), 0, 0, 0});
    // Eight 0xFF bytes mark a name as not given. A font names either its coded font or a code page
    // with a character set, and the three lines below fill the other places with this mark.
    const Bytes none(8, 0xFF);
    append(mcf1, f.codedFont.empty() ? none : name8(f.codedFont));
    append(mcf1, f.codedFont.empty() ? name8(f.codePage) : none);
    append(mcf1, f.codedFont.empty() ? name8(f.charset) : none);
    put16(mcf1, 0);
  }
  // Four bytes are the bare head, so without a font of format 1 no field is written.
  if (mcf1.size() > 4) field(id::MCF1, mcf1);
  // Both kinds of font may be in one list; each gets its own field, and this test avoids one
  // without groups.
  if (std::any_of(fonts.begin(), fonts.end(), [](const FontMap& f) { return f.format != 1; })) {
    Bytes mcf;
    for (const auto& f : fonts) {
      if (f.format == 1) continue;
      Bytes rg;
      if (!f.codedFont.empty()) {
        append(rg, fqn(0x8E, f.codedFont));
      } else {
        append(rg, fqn(0x85, f.codePage));
        append(rg, fqn(0x86, f.charset));
      }
      rg.insert(rg.end(), {4, 0x24, 0x05, static_cast<std::uint8_t>(f.localId)});
      rg.insert(rg.end(), {12, 0x1F, 5, 5});
      put16(rg, f.sizeTwips);
      put16(rg, 0);
      rg.insert(rg.end(), {0, 0, 0, 0});
      // The group length counts its own two bytes. A code page and a character set with names of 8
      // take 12 each, and the two triplets after them 4 and 12, so the group says 42.
      put16(mcf, static_cast<int>(2 + rg.size()));
      append(mcf, rg);
    }
    field(id::MCF, mcf);
  }
  field(id::EAG, name8(""));
}

void AfpWriter::beginPage(std::string_view name, int widthTwips, int heightTwips, const std::vector<FontMap>& fonts) {
  field(id::BPG, name8(name));
  environment(widthTwips, heightTwips, fonts);
}

// An overlay gets an environment like a page's, so its text chooses from the fonts passed here.
void AfpWriter::beginOverlay(std::string_view name, int widthTwips, int heightTwips, const std::vector<FontMap>& fonts) {
  field(id::BMO, name8(name));
  environment(widthTwips, heightTwips, fonts);
}

// Each call makes a text object of its own. The fixtures set font and position anew in each Ptoca
// and do not count on what an earlier object left behind.
void AfpWriter::text(const Ptoca& p) {
  field(id::BPT, name8(""));
  field(id::PTX, p.bytes());
  field(id::EPT, name8(""));
}

// The code page used to encode the text has to be the one the font is mapped with, or the codes
// would select other characters.
void AfpWriter::textAt(int x, int y, std::string_view utf8, int font, int cpgid) {
  text(Ptoca().scfl(font).amb(y).ami(x).text(utf8, cpgid));
}

void AfpWriter::rule(int x, int y, int length, int width) {
  text(Ptoca().amb(y).ami(x).dir(length, width));
}

// Writes an uncompressed image of one bit per pel. The rows are whole bytes, (width + 7) / 8 each,
// as solidRows() makes them.
void AfpWriter::imImage(int x, int y, int width, int height, const Bytes& rows, int resolution) {
  field(id::BII, name8(""));
  Bytes ioc;
  put24(ioc, x);
  put24(ioc, y);
  put16(ioc, 0x0000);
  put16(ioc, 0x2D00);
  // With a count and a value in round brackets this inserts eight zeros; in braces it would insert
  // the two bytes 8 and 0.
  ioc.insert(ioc.end(), 8, 0);
  put16(ioc, 1000);
  put16(ioc, 1000);
  put16(ioc, 0);
  field(id::IOC, ioc);
  Bytes iid{0x00, 0x00};
  // The field counts pels per 10 inches, so a resolution of 240 is written as 2400.
  put16(iid, resolution * 10);
  put16(iid, resolution * 10);
  iid.insert(iid.end(), 6, 0);
  put16(iid, width);
  put16(iid, height);
  iid.insert(iid.end(), 14, 0);
  field(id::IID, iid);
  // Cuts the rows into fields of at most 8000 bytes. An image of 240 by 120 has 30 * 120 = 3600
  // bytes and needs one.
  for (std::size_t at = 0; at < rows.size(); at += 8000)
    field(id::IRD, Bytes(rows.begin() + static_cast<std::ptrdiff_t>(at),
                         rows.begin() + static_cast<std::ptrdiff_t>(std::min(rows.size(), at + 8000))));
  field(id::EII, name8(""));
}

// Places an image of given pixels in an area of given twips: 240 pixels across 1440 twips are 240
// per inch. The data must already be packed by the method that compression names; only its code is
// written here, so 0x82 goes with the output of encodeG4().
void AfpWriter::iocaImage(int x, int y, int w, int h, int pixelsWide, int pixelsHigh, const Bytes& data,
                          std::uint8_t compression, int bitsPerPixel, int resolution, int rotation) {
  field(id::BIM, name8(""));
  field(id::BOG, name8(""));
  field(id::OBD, objectArea(x, y, w, h));
  field(id::OBP, objectPosition(x, y, rotation));
  field(id::MIO, Bytes{0x00, 0x05, 0x03, 0x04, 0x20});
  field(id::EOG, name8(""));
  Bytes idd{0x00};
  put16(idd, resolution * 10);
  put16(idd, resolution * 10);
  put16(idd, pixelsWide);
  put16(idd, pixelsHigh);
  field(id::IDD, idd);
  // The content is a run of pieces made of a code, a length and data. The last one begun here has
  // length 9: its zero byte and the four 16-bit numbers that follow.
  Bytes content{0x70, 0x00, 0x91, 0x01, 0xFF, 0x94, 0x09, 0x00};
  put16(content, resolution * 10);
  put16(content, resolution * 10);
  put16(content, pixelsWide);
  put16(content, pixelsHigh);
  content.insert(content.end(), {0x95, 0x02, compression, 0x01, 0x96, 0x01, static_cast<std::uint8_t>(bitsPerPixel)});
  // The test for 0 lets the loop run once for empty data, so the image still gets a data piece, of
  // length 0.
  for (std::size_t at = 0; at < data.size() || at == 0; at += 0xFFF0) {
    std::size_t n = std::min<std::size_t>(0xFFF0, data.size() - at);
    // After 0xFE the code is followed by a length of two bytes instead of one. Steps of 0xFFF0
    // bytes keep that length within 16 bits.
    content.insert(content.end(), {0xFE, 0x92});
    put16(content, static_cast<int>(n));
    content.insert(content.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
                   data.begin() + static_cast<std::ptrdiff_t>(at + n));
    if (data.empty()) break;
  }
  content.insert(content.end(), {0x93, 0x00, 0x71, 0x00});
  // Cuts the content without regard to its pieces, so one piece may run on into the next field;
  // the fields only make sense joined in order.
  for (std::size_t at = 0; at < content.size(); at += 30000)
    field(id::IPD, Bytes(content.begin() + static_cast<std::ptrdiff_t>(at),
                         content.begin() + static_cast<std::ptrdiff_t>(std::min(content.size(), at + 30000))));
  field(id::EIM, name8(""));
}

namespace {
// Puts the drawing orders behind a head of 14 bytes. The 0x0C counts the 12 bytes after it, and
// the 16-bit number gives the length of the orders.
Bytes gocaPicture(const Bytes& orders) {
  Bytes gad{0x70, 0x0C, 0, 0, 0, 0, 0, 0};
  put16(gad, static_cast<int>(orders.size()));
  gad.insert(gad.end(), {0, 0, 0, 0});
  append(gad, orders);
  return gad;
}
// Sets up a window from 0 to 1000 both ways. Orders written in these coordinates fill the object
// area whatever its size, so the two drawing functions need no scaling of their own. The 20 counts
// the bytes that follow it.
Bytes gocaDescriptor() {
  Bytes f6{0xF6, 20, 0, 0, 0x08, 0x00};
  put16(f6, 14400);
  put16(f6, 14400);
  put16(f6, 1000);
  put16(f6, 1000);
  put16(f6, 0);
  put16(f6, 1000);
  put16(f6, 0);
  put16(f6, 1000);
  return f6;
}
}  // namespace

void AfpWriter::gocaFilledBox(int x, int y, int w, int h, std::uint8_t color, int rotation) {
  field(id::BGR, name8(""));
  field(id::BOG, name8(""));
  field(id::OBD, objectArea(x, y, w, h));
  field(id::OBP, objectPosition(x, y, rotation));
  field(id::EOG, name8(""));
  field(id::GDD, gocaDescriptor());
  // Sets the colour, begins an area, draws a box and, with the two bytes added below, ends the
  // area, which fills it. The box order's length of 10 covers two bytes and its two corners.
  Bytes orders{0x0A, color, 0x68, 0x00, 0xC0, 10, 0x40, 0x00};
  put16(orders, 0);
  put16(orders, 0);
  put16(orders, 1000);
  put16(orders, 1000);
  orders.insert(orders.end(), {0x60, 0x00});
  field(id::GAD, gocaPicture(orders));
  field(id::EGR, name8(""));
}

// Draws one line from corner to corner of the area. As GOCA counts y upwards, it rises from the
// lower left to the upper right.
void AfpWriter::gocaLine(int x, int y, int w, int h) {
  field(id::BGR, name8(""));
  field(id::BOG, name8(""));
  field(id::OBD, objectArea(x, y, w, h));
  field(id::OBP, objectPosition(x, y));
  field(id::EOG, name8(""));
  field(id::GDD, gocaDescriptor());
  Bytes orders{0x19, 0x04, 0xC1, 8};
  put16(orders, 0);
  put16(orders, 0);
  put16(orders, 1000);
  put16(orders, 1000);
  field(id::GAD, gocaPicture(orders));
  field(id::EGR, name8(""));
}

// The name must be the one the resource is known by in the stream; resourceNameDocument() shows
// that it can differ from the name of the overlay inside.
void AfpWriter::includeOverlay(std::string_view name, int x, int y) {
  Bytes d = name8(name);
  put24(d, x);
  put24(d, y);
  put16(d, 0);
  field(id::IPO, d);
}

void AfpWriter::includeSegment(std::string_view name, int x, int y) {
  Bytes d = name8(name);
  put24(d, x);
  put24(d, y);
  field(id::IPS, d);
}

// Writes the same object around its content as iocaImage(), but the content is made of tiles.
// Their places and sizes are in pixels of the whole image, whose size pixelsWide and pixelsHigh
// give.
void AfpWriter::iocaTiledImage(int x, int y, int w, int h, int pixelsWide, int pixelsHigh,
                               const std::vector<IocaTile>& tiles, int resolution) {
  field(id::BIM, name8(""));
  field(id::BOG, name8(""));
  field(id::OBD, objectArea(x, y, w, h));
  field(id::OBP, objectPosition(x, y));
  field(id::MIO, Bytes{0x00, 0x05, 0x03, 0x04, 0x20});
  field(id::EOG, name8(""));
  Bytes idd{0x00};
  put16(idd, resolution * 10);
  put16(idd, resolution * 10);
  put16(idd, pixelsWide);
  put16(idd, pixelsHigh);
  field(id::IDD, idd);
  Bytes content{0x70, 0x00, 0x91, 0x01, 0xFF, 0x94, 0x09, 0x00};
  put16(content, resolution * 10);
  put16(content, resolution * 10);
  put16(content, pixelsWide);
  put16(content, pixelsHigh);
  // Writes data in pieces of at most 0xFF00 bytes and repeats the prefix in each, so that every
  // piece says which band it belongs to. The step leaves 255 bytes of the 16-bit length for the
  // prefix. Empty data writes nothing, unlike in iocaImage().
  auto longData = [&](std::uint8_t code, const Bytes& prefix, const Bytes& data) {
    for (std::size_t at = 0; at < data.size(); at += 0xFF00) {
      const std::size_t n = std::min<std::size_t>(0xFF00, data.size() - at);
      content.insert(content.end(), {0xFE, code});
      put16(content, static_cast<int>(prefix.size() + n));
      append(content, prefix);
      content.insert(content.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
                     data.begin() + static_cast<std::ptrdiff_t>(at + n));
    }
  };
  for (const auto& t : tiles) {
    content.insert(content.end(), {0x8C, 0x00, 0xB5, 0x08});
    put32(content, t.x);
    put32(content, t.y);
    content.insert(content.end(), {0xB6, 0x09});
    put32(content, t.width);
    put32(content, t.height);
    content.push_back(0x01);  // the image's own resolution
    content.insert(content.end(), {0x95, 0x02, t.compression, 0x01, 0x96, 0x01, static_cast<std::uint8_t>(t.bitsPerPixel)});
    // A colour space of 0 means none is named. The length of 9 covers the zero byte, the space,
    // three zeros and four component sizes.
    if (t.colorSpace) content.insert(content.end(), {0x9B, 0x09, 0x00, t.colorSpace, 0, 0, 0, 8, 8, 8, 8});
    // A tile holds its components either mixed in data or apart in bands; when there are bands,
    // data is not written.
    if (!t.bands.empty()) {
      // The piece holds the number of bands and one size for each: four bands give 98 05 04 08 08
      // 08 08. In the data pieces below the bands count from 1.
      content.insert(content.end(), {0x98, static_cast<std::uint8_t>(1 + t.bands.size()), static_cast<std::uint8_t>(t.bands.size())});
      for (std::size_t b = 0; b < t.bands.size(); ++b) content.push_back(8);
      for (std::size_t b = 0; b < t.bands.size(); ++b)
        longData(0x9C, Bytes{static_cast<std::uint8_t>(b + 1), 0x00, 0x00}, t.bands[b]);
    } else {
      longData(0x92, {}, t.data);
    }
    content.insert(content.end(), {0x8D, 0x00});
  }
  content.insert(content.end(), {0x93, 0x00, 0x71, 0x00});
  for (std::size_t at = 0; at < content.size(); at += 30000)
    field(id::IPD, Bytes(content.begin() + static_cast<std::ptrdiff_t>(at),
                         content.begin() + static_cast<std::ptrdiff_t>(std::min(content.size(), at + 30000))));
  field(id::EIM, name8(""));
}

// Writes the bar code's kind and measures first and its data after them. Width and height go into
// 16 bits here, though the object area has 24 for them.
void AfpWriter::barCode(int x, int y, int w, int h, const BarCode& code) {
  field(id::BBC, name8(""));
  field(id::BOG, name8(""));
  field(id::OBD, objectArea(x, y, w, h));
  field(id::OBP, objectPosition(x, y));
  field(id::EOG, name8(""));
  Bytes bdd{0x00, 0x00};
  put16(bdd, 14400);
  put16(bdd, 14400);
  put16(bdd, w);
  put16(bdd, h);
  put16(bdd, 0);
  bdd.insert(bdd.end(), {static_cast<std::uint8_t>(code.type), static_cast<std::uint8_t>(code.modifier), 0xFF, 0xFF, 0xFF,
                         static_cast<std::uint8_t>(code.moduleMils)});
  put16(bdd, code.elementHeightTwips);
  bdd.push_back(1);
  put16(bdd, 0x0300);  // wide to narrow 3:1
  field(id::BDD, bdd);
  // Five bytes come before the special parameters, so the nine of the QR fixture take places 5 to
  // 13. Codes without such parameters have their data follow at once.
  Bytes bsa{code.flags, 0, 0, 0, 0};
  append(bsa, code.special);
  append(bsa, code.data);
  field(id::BDA, bsa);
  field(id::EBC, name8(""));
}

// Makes one copy group for each inner list, named by its position from M0000001 on. An empty list
// still gives a group, only without an overlay field.
void AfpWriter::formDefinition(std::string_view name, const std::vector<std::vector<std::string>>& copyGroups) {
  field(id::BFM, name8(name));
  int n = 0;
  for (const auto& overlays : copyGroups) {
    char mapName[16];
    std::snprintf(mapName, sizeof mapName, "M%07d", ++n);
    field(id::BMM, name8(mapName));
    if (!overlays.empty()) {
      Bytes mmo;
      // Overlay ids start at 1 again in each copy group. An entry has 12 bytes, 4 and the name of
      // 8, as its first byte says.
      std::uint8_t local = 1;
      for (const auto& o : overlays) {
        mmo.insert(mmo.end(), {12, 0, 0, local++});
        append(mmo, name8(o));
      }
      field(id::MMO, mmo);
    }
    field(id::EMM, name8(mapName));
  }
  field(id::EFM, name8(name));
}

// Ties code bytes to character ids. A font finds its pictures by those ids, so the character set
// used with this page must carry the same ones.
void AfpWriter::codePage(std::string_view name, int cpgid, const std::vector<std::pair<std::uint8_t, std::string>>& map) {
  field(id::BCP, name8(name));
  Bytes cpd = ebcdic("TEST CODE PAGE");
  // Filled up with blanks to 32 bytes so that the numbers behind the description start at a fixed
  // place.
  cpd.resize(32, 0x40);
  put16(cpd, 8);
  put32(cpd, static_cast<std::uint32_t>(map.size()));
  put16(cpd, 0xFFFF);
  put16(cpd, cpgid);
  put16(cpd, 0x6100);
  field(id::CPD, cpd);
  Bytes cpc = name8("SP010000");  // the default character, flags, entry length 10
  cpc.insert(cpc.end(), {0x00, 10, 0x00, 0x00, 0x00});
  field(id::CPC, cpc);
  Bytes cpi;
  for (const auto& [code, gcgid] : map) {
    // An entry has 8 + 1 + 1 = 10 bytes, the entry length given in the CPC field above.
    append(cpi, name8(gcgid));
    cpi.push_back(0);
    cpi.push_back(code);
  }
  field(id::CPI, cpi);
  field(id::ECP, name8(name));
}

void AfpWriter::rasterFont(std::string_view name, int nominalSizeTenthPoints, const std::vector<RasterChar>& chars) {
  characterSet(name, nominalSizeTenthPoints, chars, CharacterSetOptions{});
}

// Writes a font whose characters are solid boxes, with or without their pictures. The loop gathers
// the three tables first because the FNC field, which comes before them in the stream, needs the
// largest box and the size of all patterns.
void AfpWriter::characterSet(std::string_view name, int nominalSizeTenthPoints, const std::vector<RasterChar>& chars,
                             const CharacterSetOptions& o) {
  // Metric units: per 10 inches at the pattern resolution (sizes in pels as they
  // are), 10000 per 10 centimetres, or units per em of the nominal size.
  const int metricUnits = o.unitBase == 0 ? o.resolution * 10 : o.unitBase == 1 ? 10000 : o.unitsPerEm;
  // Turns pels into the set's own unit. In base 1, 24 pels at 240 per inch give 24 * 2540 / 240 =
  // 254. In base 2 with 1000 units per em, 20 pels of a 10 point font at 300 per inch give 480, as
  // the em is 41.67 pels.
  auto metric = [&](int pels) {
    double v = pels;
    if (o.unitBase == 1) v = pels * 2540.0 / o.resolution;
    if (o.unitBase == 2) v = pels * o.unitsPerEm / (nominalSizeTenthPoints / 720.0 * o.resolution);
    return static_cast<int>(std::lround(v));
  };
  field(id::BFN, name8(name));
  Bytes fnd = ebcdic(o.typeface);
  fnd.resize(32, 0x40);
  fnd.insert(fnd.end(), {static_cast<std::uint8_t>(o.weightClass), static_cast<std::uint8_t>(o.widthClass)});
  put16(fnd, nominalSizeTenthPoints);
  put16(fnd, nominalSizeTenthPoints);
  // Fills with zeros up to the full 80 bytes, so the byte at 64 that holds the italic flag exists
  // before it is set.
  fnd.resize(80, 0);
  if (o.italic) fnd[64] = 0x80;  // font design flags: italic
  field(id::FND, fnd);
  Bytes patterns, fnm, fni;
  int maxW = 0, maxH = 0;
  for (std::size_t k = 0; k < chars.size(); ++k) {
    const auto& c = chars[k];
    maxW = std::max(maxW, c.width);
    maxH = std::max(maxH, c.height);
    if (o.patterns) {
      // Sizes in the pattern table are one less than the real ones: a box 24 wide and 30 high is
      // written as 23 and 29.
      put16(fnm, c.width - 1);
      put16(fnm, c.height - 1);
      // Taken before the rows are added, so it is where this pattern starts. A box of 24 by 30 has
      // 90 bytes, and the second character therefore starts at 90.
      put32(fnm, static_cast<std::uint32_t>(patterns.size()));
      Bytes rows = solidRows(c.width, c.height);
      append(patterns, rows);
    }
    // An entry has the id and ten numbers, 28 bytes, which is the entry length the FNC field
    // gives. A change here needs that number changed too.
    append(fni, name8(c.gcgid));
    put16(fni, metric(c.increment));
    put16(fni, metric(c.height));
    put16(fni, 0);
    put16(fni, 0);
    // The index into the pattern table; it holds because both tables are filled in the same pass.
    // Without pictures there is nothing to point to.
    put16(fni, o.patterns ? static_cast<int>(k) : 0);
    put16(fni, 0);
    put16(fni, metric(c.width));
    // Subtracts the rounded values instead of rounding the difference, so that box and space
    // together give exactly the increment: 30 - 24 leaves 6.
    put16(fni, metric(c.increment) - metric(c.width));
    put16(fni, 0);
    put16(fni, metric(c.height));
  }
  // Only a set with pictures at 240 per inch in fixed units leaves out its shape resolution; the
  // bytes stay zero, since the field is filled up to 32 either way.
  const bool defaults = o.unitBase == 0 && o.resolution == 240 && o.patterns;
  Bytes fnc{0x01, static_cast<std::uint8_t>(o.patterns ? 0x05 : 0x1F), 0x00, 0x00,
            static_cast<std::uint8_t>(o.unitBase), static_cast<std::uint8_t>(o.unitBase)};
  put16(fnc, metricUnits);
  put16(fnc, metricUnits);
  // The largest box is in pels when there are pictures and in metric units when there are none.
  put16(fnc, o.patterns ? maxW : metric(maxW));
  put16(fnc, o.patterns ? maxH : metric(maxH));
  fnc.insert(fnc.end(), {26, 28, 0});
  put24(fnc, static_cast<int>(patterns.size()));
  fnc.insert(fnc.end(), {22, 8});
  if (!defaults) {  // the shape resolution, in pels per 10 inches
    fnc.insert(fnc.end(), {0x00, 0x00});
    put16(fnc, o.resolution * 10);
    put16(fnc, o.resolution * 10);
  }
  fnc.resize(32, 0);
  field(id::FNC, fnc);
  if (o.patterns) field(id::FNM, fnm);
  field(id::FNI, fni);
  for (std::size_t at = 0; at < patterns.size(); at += 30000)
    field(id::FNG, Bytes(patterns.begin() + static_cast<std::ptrdiff_t>(at),
                         patterns.begin() + static_cast<std::ptrdiff_t>(std::min(patterns.size(), at + 30000))));
  field(id::EFN, name8(name));
}

namespace {

// The object classification triplet of a registered object type (an OID under 1.3.18.0.4.1.1).
Bytes classification(int objectType, std::uint8_t objectClass = 0x01) {
  // The length of 24 covers these 8 bytes and the 16 of the object id.
  Bytes t{24, 0x10, 0x00, objectClass, 0x00, 0x00, 0x00, 0x00};
  Bytes oid{0x06, 0x07, 0x2B, 0x12, 0x00, 0x04, 0x01, 0x01, static_cast<std::uint8_t>(objectType)};
  // The id itself has 9 bytes and is filled up with zeros. The object type must stay below 128, as
  // an OID takes more than one byte for larger numbers.
  oid.resize(16, 0);
  append(t, oid);
  return t;
}

// Like fqn(), but with the name in UTF-16, so each letter takes two bytes: "Arial" gives a length
// of 14. At most 125 such units fit the one-byte length.
Bytes fqnUtf16(std::uint8_t type, std::string_view name) {
  Bytes n = utf16be(name);
  Bytes t{static_cast<std::uint8_t>(4 + n.size()), 0x02, type, 0x00};
  append(t, n);
  return t;
}

void containerData(AfpWriter& w, const Bytes& data) {
  for (std::size_t at = 0; at < data.size(); at += 8000)
    w.field(id::OCD, Bytes(data.begin() + static_cast<std::ptrdiff_t>(at),
                           data.begin() + static_cast<std::ptrdiff_t>(std::min(data.size(), at + 8000))));
}

// TrueType objects get another class byte than the rest. beginModernPage() writes the same class
// where it maps such a font, and the two should stay equal.
Bytes beginContainer(std::string_view name, int objectType) {
  Bytes boc = name8(name);
  boc.insert(boc.end(), {0, 0});
  append(boc, classification(objectType, objectType == objtype::TrueType ? 0x41 : 0x01));
  return boc;
}

}  // namespace

// Starts a page whose fonts are TrueType, mapped by full name instead of by code page and
// character set. The size fields are those of environment(); only the font field differs, and it
// is left out when the list is empty.
void AfpWriter::beginModernPage(std::string_view name, const std::vector<DataObjectFont>& fonts, int widthTwips,
                                int heightTwips) {
  field(id::BPG, name8(name));
  field(id::BAG, name8(""));
  field(id::PGD, pageDescriptor(widthTwips, heightTwips));
  Bytes ptd = pageDescriptor(widthTwips, heightTwips);
  ptd.resize(12);
  ptd.insert(ptd.end(), {0, 0});
  field(id::PTD, ptd);
  Bytes mdr;
  for (const auto& f : fonts) {
    Bytes rg = fqnUtf16(0xDE, f.fullName);
    append(rg, classification(objtype::TrueType, 0x41));
    // Sixteen bytes in all: these four and the six numbers below, with size and width in twips and
    // the rotation shifted as elsewhere.
    Bytes desc{16, 0x8B, 0x00, 0x20};
    put16(desc, f.sizeTwips);
    put16(desc, f.horizontalTwips);
    put16(desc, (f.rotation % 360) << 7);
    put16(desc, 3);  // Microsoft environment, Unicode BMP
    put16(desc, 1);
    put16(desc, 0);
    append(rg, desc);
    Bytes esid{6, 0x50, 0x00, 0x00};
    // Tells how the text's bytes are to be read, so it has to match what is passed to trn(). The
    // fixtures that use these pages write UTF-16.
    switch (f.encoding) {
      case DataObjectFont::Encoding::Utf16: put16(esid, 0x7200); break;
      case DataObjectFont::Encoding::Utf8: put16(esid, 0x7807); break;
      case DataObjectFont::Encoding::SingleByte: put16(esid, 0x6100); break;
    }
    append(rg, esid);
    // Only single-byte text needs a character set named, since its codes mean nothing without one.
    if (f.encoding == DataObjectFont::Encoding::SingleByte) {
      Bytes cgcsid{6, 0x01, 0x00, 0x00};
      put16(cgcsid, f.ccsid);
      append(rg, cgcsid);
    }
    // The local id can be given by either of two triplets, of 5 or of 4 bytes. Text selects the
    // font by the same number in both cases.
    if (f.localIdByReference) rg.insert(rg.end(), {5, 0x02, 0xBE, 0x00, static_cast<std::uint8_t>(f.localId)});
    else rg.insert(rg.end(), {4, 0x24, 0x05, static_cast<std::uint8_t>(f.localId)});
    put16(mdr, static_cast<int>(2 + rg.size()));
    append(mdr, rg);
  }
  if (!mdr.empty()) field(id::MDR, mdr);
  field(id::EAG, name8(""));
}

// Wraps an object in a resource so that includeObject() can place it by name. For a font, fullName
// is what ties it to a page: it must equal the fullName in the page's font list.
void AfpWriter::containerResource(std::string_view name, int objectType, const Bytes& data, std::string_view fullName) {
  Bytes brs = name8(name);
  brs.insert(brs.end(), {0, 0});
  if (!fullName.empty()) append(brs, fqnUtf16(0x6E, fullName));
  brs.insert(brs.end(), {10, 0x21, 0x92, 0, 0, 0, 0, 0, 0, 0});  // resource object type: object container
  field(id::BRS, brs);
  field(id::BOC, beginContainer(name, objectType));
  containerData(*this, data);
  field(id::EOC, name8(name));
  field(id::ERS, name8(name));
}

// Puts the object straight on the page, with no resource. Its area and position stand inside the
// container, ahead of the data.
void AfpWriter::containerOnPage(int x, int y, int w, int h, int objectType, const Bytes& data, std::uint8_t mappingOption) {
  field(id::BOC, beginContainer("", objectType));
  field(id::BOG, name8(""));
  field(id::OBD, objectArea(x, y, w, h));
  field(id::OBP, objectPosition(x, y));
  field(id::MCD, Bytes{0x00, 0x05, 0x03, 0x04, mappingOption});
  field(id::EOG, name8(""));
  containerData(*this, data);
  field(id::EOC, name8(""));
}

void AfpWriter::includeObject(std::string_view name, int x, int y, int w, int h, std::uint8_t mappingOption, int rotation,
                              std::uint8_t objectKind) {
  Bytes iob = name8(name);
  iob.push_back(0);
  iob.push_back(objectKind);
  put24(iob, x);
  put24(iob, y);
  put16(iob, (rotation % 360) << 7);
  put16(iob, ((rotation + 90) % 360) << 7);
  put24(iob, 0);
  put24(iob, 0);
  iob.push_back(0x01);
  iob.insert(iob.end(), {8, 0x4B, 0x00, 0x00});
  put16(iob, 14400);
  put16(iob, 14400);
  // Without a positive size the size piece is left out, so the include says where the object goes
  // but not how large it is.
  if (w > 0 && h > 0) {
    iob.insert(iob.end(), {9, 0x4C, 0x02});
    put24(iob, w);
    put24(iob, h);
  }
  iob.insert(iob.end(), {3, 0x04, mappingOption});
  field(id::IOB, iob);
}

void AfpWriter::writeTo(const std::filesystem::path& path) const {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) throw std::runtime_error("cannot write " + path.string());
  std::fwrite(out_.data(), 1, out_.size(), f);
  std::fclose(f);
}

// The framing changes only the bytes around each field; the two pages have the same fields in each
// form.
Bytes simpleDocument(Framing framing) {
  AfpWriter w(framing);
  w.beginDocument("SIMPLE");
  for (int p = 1; p <= 2; ++p) {
    char name[16];
    std::snprintf(name, sizeof name, "PAGE%04d", p);
    w.beginPage(name);
    w.textAt(1440, 1440, "Hello page " + std::to_string(p));
    w.endPage();
  }
  w.endDocument();
  return w.bytes();
}

// Everything a page can draw, each at a known place (positions in 1/1440 inch).
Bytes richDocument() {
  AfpWriter w;
  w.beginResourceGroup();
  w.beginResource("O1TEST");
  w.beginOverlay("O1TEST");
  w.textAt(0, 360, "Overlay");
  w.rule(0, 720, 1440, 40);
  w.endOverlay();
  w.endResource("O1TEST");
  w.beginResource("S1TEST");
  w.beginSegment("S1TEST");
  w.iocaImage(0, 0, 1440, 1440, 240, 240, solidRows(240, 240));
  w.endSegment();
  w.endResource("S1TEST");
  w.beginResource("T1RAST01");
  // 0xC1 and 0xC2 are A and B in EBCDIC. The ids beside them are the two that the raster font
  // below draws, so "ABAB" in font 5 shows four solid boxes.
  w.codePage("T1RAST01", 500, {{0xC1, "LA020000"}, {0xC2, "LB020000"}});
  w.endResource("T1RAST01");
  w.beginResource("C0RAST01");
  w.rasterFont("C0RAST01", 100, {{"LA020000", 24, 30, 30}, {"LB020000", 24, 30, 30}});
  w.endResource("C0RAST01");
  w.endResourceGroup();
  w.beginDocument("RICH");
  w.beginPage("P1", 12240, 15840, {FontMap{}, FontMap{5, "C0RAST01", "T1RAST01", 200}});
  w.textAt(1440, 1440, "Hello AFP");
  w.imImage(1440, 4320, 240, 120, solidRows(240, 120));
  // The image of 240 by 120 pixels fills 1 by 0.5 inch, which keeps its shape. The code 0x82 says
  // that the data is G4.
  w.iocaImage(4320, 4320, 1440, 720, 240, 120, encodeG4(solidRows(240, 120), 240, 120), 0x82);
  w.rule(1440, 7200, 2880, 40);
  w.gocaFilledBox(1440, 8640, 1440, 720);
  w.includeOverlay("O1TEST", 7200, 1440);
  w.includeSegment("S1TEST", 7200, 8640);
  w.textAt(1440, 12960, "ABAB", 5);
  w.endPage();
  w.endDocument();
  return w.bytes();
}

Bytes fontsDocument() {
  AfpWriter w;
  w.beginResourceGroup();
  w.beginResource("T1OTHER1");
  // Four codes are mapped but the character set below draws only three of them: 0x44 leads to an
  // id that the set lacks.
  w.codePage("T1OTHER1", 65535, {{0x41, "LA010000"}, {0x42, "LB010000"}, {0x43, "UNIC2014"}, {0x44, "UNICFB01"}});
  w.endResource("T1OTHER1");
  w.beginResource("C0OTHER1");
  AfpWriter::CharacterSetOptions o;
  o.unitBase = 2;
  o.resolution = 300;
  w.characterSet("C0OTHER1", 100, {{"LA010000", 20, 24, 26}, {"LB010000", 22, 30, 28}, {"UNIC2014", 40, 4, 42}}, o);
  w.endResource("C0OTHER1");
  w.endResourceGroup();
  w.beginDocument("OTHER");
  FontMap font(3, "C0OTHER1", "T1OTHER1", 200);
  // Makes environment() map the font through the older field of fixed groups.
  font.format = 1;
  w.beginPage("P1", 12240, 15840, {font});
  // Passes the codes as raw bytes because this page maps them from 0x41 on, which is not where
  // EBCDIC has its letters.
  w.text(Ptoca().scfl(3).amb(1440).ami(1440).trn({0x41, 0x42, 0x43, 0x44}).ami(2400).trn({0x42, 0x41}));
  w.endPage();
  w.endDocument();
  return w.bytes();
}

Bytes modernDocument(bool embeddedFont) {
  AfpWriter w;
  w.beginResourceGroup();
  w.containerResource("L1LOGO", objtype::Jpeg, encodeJpegRgb(96, 48, 0, 70, 160, 96));
  if (embeddedFont) {
    Bytes font = trueTypeFontBytes();
    // When no font file was found, only the container is left out; the page below still maps font
    // 4 by name and still writes its text.
    if (!font.empty()) w.containerResource("F1SAMPLE", objtype::TrueType, font, "Ostrell Sample Mono");
  }
  w.endResourceGroup();
  w.beginDocument("LETTER");
  std::vector<DataObjectFont> fonts = {{1, "Arial", 240}, {2, "Arial Bold", 280}, {3, "Segoe UI", 200}};
  if (embeddedFont) fonts.push_back({4, "Ostrell Sample Mono", 240});
  w.beginModernPage("P1", fonts);
  // The logo has 96 by 48 pixels and the area is 1440 by 720, both two to one, so fitting it
  // leaves no margin.
  w.includeObject("L1LOGO", 1080, 720, 1440, 720, mapping::ScaleToFit);
  Ptoca header;
  header.scfl(2).amb(2160).ami(1080).trn(utf16be("Continuing Health Coverage"));
  w.text(header);
  // Drawn before the body, as the white words "Plan" and "Coverage" lie on top of this bar and
  // would not show on paper.
  w.gocaFilledBox(1080, 2520, 10080, 360, 0x09);
  Ptoca body;
  body.secRgb(255, 255, 255).scfl(1).amb(2790).ami(1200).trn(utf16be("Plan"));
  body.ami(5000).trn(utf16be("Coverage"));
  body.secRgb(0, 0, 0).scfl(3).amb(3240).ami(1200).trn(utf16be("Größe — Ωμέγα ✓ 12,345.67 €"));
  if (embeddedFont) body.scfl(4).amb(3960).ami(1200).trn(utf16be("Mono █ text"));
  w.text(body);
  w.rule(1080, 4320, 10080, 20);
  w.endPage();
  w.endDocument();
  return w.bytes();
}

Bytes referencedFontsLetter() {
  AfpWriter w;
  w.beginDocument("LETTER2");
  DataObjectFont body{1, "Arial", 240};
  // Chooses the 5-byte form of the local id in beginModernPage(), which is how this letter's
  // mapping differs from that of modernDocument().
  body.localIdByReference = true;
  DataObjectFont bold{2, "Arial Bold", 280};
  bold.localIdByReference = true;
  w.beginModernPage("P1", {body, bold});
  Ptoca p;
  p.scfl(2).amb(1440).ami(1440).trn(utf16be("Your plan"));
  p.scfl(1).amb(2160).ami(1440).trn(utf16be("Dear John Doe,"));
  w.text(p);
  w.endPage();
  w.endDocument();
  return w.bytes();
}

namespace {
// Registered ids of the characters the fixtures' raster sets draw.
std::string gcgidOf(char c) {
  if (c == ' ') return "SP010000";
  if (c == ',') return "SP080000";
  // Subtracting 32 makes an ASCII small letter a capital; the case is then told by the digits, so
  // 'a' gives LA010000 and 'A' gives LA020000. Besides letters, only the blank and the comma have
  // ids.
  const char upper = static_cast<char>(c >= 'a' ? c - 32 : c);
  return std::string("L") + upper + (c >= 'a' ? "01" : "02") + "0000";
}
}  // namespace

Bytes absentCodePageDocument() {
  AfpWriter w;
  w.beginResourceGroup();
  w.beginResource("C0PLAIN1");
  std::vector<AfpWriter::RasterChar> chars;
  // Holds each character of "plain text" once, so no id appears twice in the set.
  for (char c : std::string("plaintex ")) chars.push_back({gcgidOf(c), c == ' ' ? 4 : 20, 28, c == ' ' ? 12 : 24});
  w.rasterFont("C0PLAIN1", 100, chars);
  w.endResource("C0PLAIN1");
  w.endResourceGroup();
  w.beginDocument("ABSENTCP");
  // The font names a code page that is not among the resources, though its character set is. The
  // text is encoded in 1140 to match.
  w.beginPage("P1", 12240, 15840, {FontMap{1, "C0PLAIN1", "T1001140", 200}});
  w.textAt(1440, 1440, "plain text", 1, 1140);
  w.endPage();
  w.endDocument();
  return w.bytes();
}

Bytes resourceNameDocument() {
  AfpWriter w;
  w.beginResourceGroup();
  // The resource and the overlay inside it have different names, and the page asks for the
  // resource's. The segment below is built the same way.
  w.beginResource("O1AGKB");
  w.beginOverlay("AGKB");
  w.textAt(1440, 7200, "WATERMARK");
  w.endOverlay();
  w.endResource("O1AGKB");
  w.beginResource("S1AGKB");
  w.beginSegment("AGKB");
  w.iocaImage(0, 0, 1440, 1440, 240, 240, solidRows(240, 240));
  w.endSegment();
  w.endResource("S1AGKB");
  w.endResourceGroup();
  w.beginDocument("BRSNAME");
  w.beginPage("P1");
  w.textAt(1440, 1440, "Statement");
  w.includeOverlay("O1AGKB", 0, 0);
  w.includeSegment("S1AGKB", 7200, 1440);
  w.endPage();
  w.endDocument();
  return w.bytes();
}

Bytes streamOrderDocument() {
  AfpWriter w;
  w.beginDocument("ORDER");
  w.beginPage("P1");
  // A white rule over the whole page comes first; what follows stays visible only if things are
  // painted in the order of the stream.
  w.text(Ptoca().secRgb(255, 255, 255).amb(0).ami(0).dir(12240, 15840));
  w.iocaImage(1440, 1440, 1440, 720, 240, 120, solidRows(240, 120));
  Ptoca covered;
  // The text comes first and the white rule after it. The rule runs from 4080 to 4480 down the
  // page, across the baseline at 4320, and so hides the letters.
  covered.scfl(1).amb(4320).ami(1440).text("MMMM").secRgb(255, 255, 255).amb(4080).ami(1400).dir(1600, 400);
  w.text(covered);
  Ptoca over;
  // The same pair in the opposite order: the rule from 5520 to 5920 is painted first, so the black
  // text at 5760 stays.
  over.secRgb(255, 255, 255).amb(5520).ami(1400).dir(1600, 400).secRgb(0, 0, 0).scfl(1).amb(5760).ami(1440).text("MMMM");
  w.text(over);
  w.endPage();
  w.endDocument();
  return w.bytes();
}

Bytes tiledImageAndBarCodeDocument() {
  AfpWriter w;
  w.beginResourceGroup();
  w.beginResource("S1TILED");
  w.beginSegment("S1TILED");
  AfpWriter::IocaTile left;
  left.width = 32;
  left.height = 32;
  left.compression = 0x83;
  left.colorSpace = 0x04;
  left.bitsPerPixel = 32;
  // The left tile is full cyan and comes as a JPEG with its components mixed.
  left.data = encodeJpegCmyk(32, 32, 255, 0, 0, 0);
  AfpWriter::IocaTile right;
  right.x = 32;
  right.width = 32;
  right.height = 32;
  right.colorSpace = 0x04;
  right.bitsPerPixel = 32;
  // The right tile comes as four planes of 1024 bytes, one byte per pixel. Only the second,
  // magenta, is full. It starts at 32, where the left tile ends.
  right.bands = {Bytes(32 * 32, 0), Bytes(32 * 32, 255), Bytes(32 * 32, 0), Bytes(32 * 32, 0)};
  w.iocaTiledImage(0, 0, 1440, 720, 64, 32, {left, right});
  w.endSegment();
  w.endResource("S1TILED");
  w.endResourceGroup();
  w.beginDocument("TILEDBC");
  w.beginPage("P1");
  w.textAt(1440, 1080, "Tiles and bar codes");
  w.includeSegment("S1TILED", 1440, 1440);
  AfpWriter::BarCode code39;
  code39.data = ebcdic("OSTRELL1");
  w.barCode(1440, 4320, 4320, 1440, code39);
  AfpWriter::BarCode code128;
  code128.type = 0x11;
  code128.modifier = 0x02;
  code128.data = ebcdic("AFP-128");
  w.barCode(1440, 7200, 4320, 1440, code128);
  AfpWriter::BarCode qr;
  qr.type = 0x20;
  qr.moduleMils = 20;
  qr.flags = 0x80;
  qr.special = {0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00};  // bytes 5..13: ASCII data, level M
  const std::string url = "https://example.org/ostrell";
  // The address goes in as ASCII, as the special bytes above declare, while the other two bar
  // codes take EBCDIC.
  qr.data.assign(url.begin(), url.end());
  w.barCode(7200, 4320, 2880, 2880, qr);
  w.endPage();
  w.endDocument();
  return w.bytes();
}

Bytes descriptorFontDocument() {
  AfpWriter w;
  const std::string letters = "Mi ";
  std::vector<std::pair<std::uint8_t, std::string>> map;
  std::vector<AfpWriter::RasterChar> chars;
  for (char c : letters) {
    // Code page and character set are filled in one pass, so each code has a character with the
    // same id.
    map.emplace_back(ebcdic(std::string(1, c))[0], gcgidOf(c));
    chars.push_back({gcgidOf(c), 40, 40, c == ' ' ? 20 : 60});
  }
  w.beginResourceGroup();
  w.beginResource("T1FACE01");
  w.codePage("T1FACE01", 500, map);
  w.endResource("T1FACE01");
  AfpWriter::CharacterSetOptions serif;
  // Without pictures a reader has only the typeface, weight and slant of the descriptor to choose
  // a font by. Both sets share the code page and the widths and differ in just those.
  serif.patterns = false;
  serif.typeface = "TIMES-ROMAN";
  serif.weightClass = 7;
  serif.italic = true;
  w.beginResource("C0FACE01");
  w.characterSet("C0FACE01", 100, chars, serif);
  w.endResource("C0FACE01");
  AfpWriter::CharacterSetOptions mono;
  mono.patterns = false;
  mono.typeface = "COURIER";
  w.beginResource("C0FACE02");
  w.characterSet("C0FACE02", 100, chars, mono);
  w.endResource("C0FACE02");
  w.endResourceGroup();
  w.beginDocument("FACES");
  w.beginPage("P1", 12240, 15840, {FontMap{1, "C0FACE01", "T1FACE01", 200}, FontMap{2, "C0FACE02", "T1FACE01", 200}});
  w.textAt(1440, 1440, "MMMM", 1);
  w.textAt(1440, 2880, "MMMM", 2);
  w.endPage();
  w.endDocument();
  return w.bytes();
}

Bytes wordGapDocument() {
  AfpWriter w;
  const std::string letters = "JohnDeBywa ";
  std::vector<std::pair<std::uint8_t, std::string>> map;
  std::vector<AfpWriter::RasterChar> chars;
  for (char c : letters) {
    map.emplace_back(ebcdic(std::string(1, c))[0], gcgidOf(c));
    // Letters advance 24 pels and the blank only 8, that is 48 twips at 240 pels per inch.
    chars.push_back({gcgidOf(c), c == ' ' ? 4 : 20, 28, c == ' ' ? 8 : 24});
  }
  w.beginResourceGroup();
  w.beginResource("T1GAP001");
  w.codePage("T1GAP001", 500, map);
  w.endResource("T1GAP001");
  w.beginResource("C0GAP001");
  w.rasterFont("C0GAP001", 100, chars);
  w.endResource("C0GAP001");
  w.endResourceGroup();
  w.beginDocument("WORDGAP");
  w.beginPage("P1", 12240, 15840, {FontMap{1, "C0GAP001", "T1GAP001", 200}});
  // A letter advances 24 pels = 144 twips; "John" ends 576 twips after its start.
  w.text(Ptoca().scfl(1).amb(1440).ami(1440).text("John").ami(1440 + 576 + 30).text("Do").rmi(2).text("e"));
  w.text(Ptoca().scfl(1).amb(2160).ami(1440).text("By now"));
  w.endPage();
  w.endDocument();
  return w.bytes();
}

// Returns the first of two installed fonts that can be read, or an empty result when there is
// neither, so callers have to check for that.
Bytes trueTypeFontBytes() {
  // fonts-dejavu-core, else fonts-liberation2: both are packages of the AFP core's dependencies.
  for (const char* path : {"/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf",
                           "/usr/share/fonts/truetype/liberation2/LiberationMono-Regular.ttf"}) {
    std::ifstream in(path, std::ios::binary);
    if (!in) continue;
    // The extra brackets keep the compiler from taking this line as the declaration of a function.
    Bytes b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!b.empty()) return b;
  }
  return {};
}

// The inks are given as 0 for none and 255 for full; the rows hold the opposite, so full cyan is
// stored as 0.
Bytes encodeJpegCmyk(int width, int height, std::uint8_t cyan, std::uint8_t magenta, std::uint8_t yellow, std::uint8_t black) {
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  // The standard handler ends the process on an error, so the calls below have no failure to
  // check.
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* buf = nullptr;
  unsigned long size = 0;
  // libjpeg allocates the buffer itself; it belongs to this function, which copies it and frees it
  // at the end.
  jpeg_mem_dest(&c, &buf, &size);
  c.image_width = static_cast<JDIMENSION>(width);
  c.image_height = static_cast<JDIMENSION>(height);
  c.input_components = 4;
  c.in_color_space = JCS_CMYK;
  // Has to come after the colour space is set, because the defaults depend on it, and before the
  // quality, which it would reset.
  jpeg_set_defaults(&c);  // CMYK with the Adobe marker, whose readers take the values inverted
  jpeg_set_quality(&c, 95, TRUE);
  jpeg_start_compress(&c, TRUE);
  Bytes row(static_cast<std::size_t>(width) * 4);
  for (int x = 0; x < width; ++x) {
    const std::size_t at = static_cast<std::size_t>(x) * 4;
    row[at] = static_cast<std::uint8_t>(255 - cyan);
    row[at + 1] = static_cast<std::uint8_t>(255 - magenta);
    row[at + 2] = static_cast<std::uint8_t>(255 - yellow);
    row[at + 3] = static_cast<std::uint8_t>(255 - black);
  }
  while (c.next_scanline < c.image_height) {
    // The same row serves for the whole picture; each call moves next_scanline on, which ends the
    // loop.
    JSAMPROW p = row.data();
    jpeg_write_scanlines(&c, &p, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  Bytes out(buf, buf + size);
  std::free(buf);
  return out;
}

Bytes encodeJpegRgb(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b, int dpi) {
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* buf = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &buf, &size);
  c.image_width = static_cast<JDIMENSION>(width);
  c.image_height = static_cast<JDIMENSION>(height);
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 95, TRUE);
  // With a dpi of 0 no density is set here, so the picture gives no size in inches.
  if (dpi > 0) {
    c.write_JFIF_header = TRUE;
    c.density_unit = 1;
    c.X_density = static_cast<UINT16>(dpi);
    c.Y_density = static_cast<UINT16>(dpi);
  }
  jpeg_start_compress(&c, TRUE);
  Bytes row(static_cast<std::size_t>(width) * 3);
  for (int x = 0; x < width; ++x) {
    row[static_cast<std::size_t>(x) * 3] = r;
    row[static_cast<std::size_t>(x) * 3 + 1] = g;
    row[static_cast<std::size_t>(x) * 3 + 2] = b;
  }
  while (c.next_scanline < c.image_height) {
    JSAMPROW p = row.data();
    jpeg_write_scanlines(&c, &p, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  Bytes out(buf, buf + size);
  std::free(buf);
  return out;
}

Bytes encodePng(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b, int dpi) {
  Bytes pixels(static_cast<std::size_t>(width) * height * 3);
  for (std::size_t k = 0; k < pixels.size(); k += 3) {
    pixels[k] = r;
    pixels[k + 1] = g;
    pixels[k + 2] = b;
  }
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  img.width = static_cast<png_uint_32>(width);
  img.height = static_cast<png_uint_32>(height);
  img.format = PNG_FORMAT_RGB;
  png_alloc_size_t size = 0;
  // The first call has no buffer and only asks for the size needed; the second one writes.
  if (!png_image_write_to_memory(&img, nullptr, &size, 0, pixels.data(), 0, nullptr))
    throw std::runtime_error("libpng cannot size the image");
  Bytes out(size);
  if (!png_image_write_to_memory(&img, out.data(), &size, 0, pixels.data(), 0, nullptr))
    throw std::runtime_error("libpng cannot write the image");
  out.resize(size);
  if (dpi > 0) {
    // A pHYs chunk after IHDR (8 + 25 bytes in), pixels per metre.
    Bytes chunk;
    // The data of the chunk has 9 bytes: two numbers of 4 and the unit.
    put32(chunk, 9);
    const char type[] = "pHYs";
    chunk.insert(chunk.end(), type, type + 4);
    // An inch is 0.0254 metre, so 96 dots per inch become 3780 per metre after rounding.
    const auto ppm = static_cast<std::uint32_t>(std::lround(dpi / 0.0254));
    put32(chunk, ppm);
    put32(chunk, ppm);
    chunk.push_back(1);
    // CRC-32 of type and data.
    std::uint32_t crc = 0xFFFFFFFFu;
    // Starts at 4 because PNG leaves the length out of the checksum.
    for (std::size_t k = 4; k < chunk.size(); ++k) {
      crc ^= chunk[k];
      // Subtracting the low bit from 0 gives all ones or all zeros, so the polynomial is applied
      // only when that bit was set, without a branch.
      for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    put32(chunk, crc ^ 0xFFFFFFFFu);
    out.insert(out.begin() + 33, chunk.begin(), chunk.end());
  }
  return out;
}

namespace {
// giflib hands back the buffer given to EGifOpen as UserData. Returning n says that everything was
// taken; less would count as an error.
int gifWrite(GifFileType* g, const GifByteType* data, int n) {
  auto* out = static_cast<Bytes*>(g->UserData);
  out->insert(out->end(), data, data + n);
  return n;
}
}  // namespace

Bytes encodeGif(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  Bytes out;
  int err = 0;
  GifFileType* gif = EGifOpen(&out, gifWrite, &err);
  if (!gif) throw std::runtime_error("giflib cannot write");
  // A GIF colour table needs a power of two as its size, so white fills the second place. The
  // lines hold only zeros and show the first colour.
  GifColorType colours[2] = {{r, g, b}, {255, 255, 255}};
  ColorMapObject* map = GifMakeMapObject(2, colours);
  EGifSetGifVersion(gif, true);
  EGifPutScreenDesc(gif, width, height, 1, 0, map);
  EGifPutImageDesc(gif, 0, 0, width, height, false, nullptr);
  std::vector<GifPixelType> line(static_cast<std::size_t>(width), 0);
  for (int y = 0; y < height; ++y) EGifPutLine(gif, line.data(), width);
  EGifCloseFile(gif, &err);
  // The screen description took a copy of the map, so this one is still ours to free.
  GifFreeMapObject(map);
  return out;
}

namespace {
// cairo may call this many times for one file; each part is added to the end.
cairo_status_t pdfWrite(void* closure, const unsigned char* data, unsigned int n) {
  auto* out = static_cast<Bytes*>(closure);
  out->insert(out->end(), data, data + n);
  return CAIRO_STATUS_SUCCESS;
}
}  // namespace

Bytes onePagePdf(double widthPoints, double heightPoints, double r, double g, double b) {
  Bytes out;
  cairo_surface_t* s = cairo_pdf_surface_create_for_stream(pdfWrite, &out, widthPoints, heightPoints);
  cairo_t* cr = cairo_create(s);
  cairo_set_source_rgb(cr, r, g, b);
  cairo_paint(cr);
  cairo_destroy(cr);
  // Finishing writes the rest of the file through pdfWrite, so it must happen while out still
  // exists and before it is returned.
  cairo_surface_finish(s);
  cairo_surface_destroy(s);
  return out;
}

// Makes rows of one bit per pel with all pels set. The bits beyond the width are cleared: 20 pels
// take 3 bytes, and the last one is 0xFF << 4, cut to F0.
Bytes solidRows(int width, int height) {
  const int stride = (width + 7) / 8;
  Bytes rows(static_cast<std::size_t>(stride) * height, 0xFF);
  if (width % 8) {
    std::uint8_t last = static_cast<std::uint8_t>(0xFF << (8 - width % 8));
    for (int y = 0; y < height; ++y) rows[static_cast<std::size_t>(y * stride + stride - 1)] = last;
  }
  return rows;
}

namespace {
// Stands in for a file when libtiff reads and writes. The callbacks below get it as their handle
// and share its position.
struct MemFile {
  Bytes bytes;
  toff_t pos = 0;
};
tsize_t mRead(thandle_t h, tdata_t buf, tsize_t n) {
  auto* m = static_cast<MemFile*>(h);
  if (m->pos >= m->bytes.size()) return 0;
  std::size_t k = std::min<std::size_t>(static_cast<std::size_t>(n), m->bytes.size() - m->pos);
  std::memcpy(buf, m->bytes.data() + m->pos, k);
  m->pos += k;
  return static_cast<tsize_t>(k);
}
// Writes at the position and grows the bytes only when needed, since libtiff goes back to fill in
// offsets it did not know earlier.
tsize_t mWrite(thandle_t h, tdata_t buf, tsize_t n) {
  auto* m = static_cast<MemFile*>(h);
  if (m->pos + static_cast<std::size_t>(n) > m->bytes.size()) m->bytes.resize(m->pos + static_cast<std::size_t>(n));
  std::memcpy(m->bytes.data() + m->pos, buf, static_cast<std::size_t>(n));
  m->pos += static_cast<toff_t>(n);
  return n;
}
toff_t mSeek(thandle_t h, toff_t off, int whence) {
  auto* m = static_cast<MemFile*>(h);
  toff_t base = whence == SEEK_CUR ? m->pos : whence == SEEK_END ? m->bytes.size() : 0;
  m->pos = base + off;
  return m->pos;
}
// Frees nothing: the bytes belong to the caller, who uses them after the close.
int mClose(thandle_t) { return 0; }
toff_t mSize(thandle_t h) { return static_cast<MemFile*>(h)->bytes.size(); }
// Returning 0 tells libtiff that the file cannot be mapped, so it reads through mRead.
int mMap(thandle_t, tdata_t*, toff_t*) { return 0; }
void mUnmap(thandle_t, tdata_t, toff_t) {}
}  // namespace

// Gets bare G4 data by way of a TIFF: libtiff packs the rows into a file in memory, which is then
// opened again to take out the packed strip without the file around it.
Bytes encodeG4(const Bytes& rows, int width, int height) {
  MemFile m;
  TIFF* t = TIFFClientOpen("g4", "w", &m, mRead, mWrite, mSeek, mClose, mSize, mMap, mUnmap);
  if (!t) throw std::runtime_error("libtiff cannot write");
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
  TIFFSetField(t, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
  // One strip for all rows, so strip 0 is the whole picture and one read gets it.
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, height);
  TIFFWriteEncodedStrip(t, 0, const_cast<std::uint8_t*>(rows.data()), static_cast<tmsize_t>(rows.size()));
  TIFFClose(t);
  // Writing left the position elsewhere; the second open has to find the header at 0.
  m.pos = 0;
  TIFF* r = TIFFClientOpen("g4", "r", &m, mRead, mWrite, mSeek, mClose, mSize, mMap, mUnmap);
  if (!r) throw std::runtime_error("libtiff cannot read back");
  Bytes raw(static_cast<std::size_t>(TIFFRawStripSize(r, 0)));
  // The raw read returns the strip still packed. A failed read gives a negative count, which
  // becomes an empty result below.
  tmsize_t n = TIFFReadRawStrip(r, 0, raw.data(), static_cast<tmsize_t>(raw.size()));
  TIFFClose(r);
  raw.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return raw;
}

Bytes encodeJpegGray(const Bytes& pixels, int width, int height) {
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* buf = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &buf, &size);
  c.image_width = static_cast<JDIMENSION>(width);
  c.image_height = static_cast<JDIMENSION>(height);
  c.input_components = 1;
  c.in_color_space = JCS_GRAYSCALE;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 90, TRUE);
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < c.image_height) {
    // Each row starts next_scanline * width bytes in, so the pixels must be one byte each with no
    // padding between rows. The cast is needed only by libjpeg's type for rows.
    JSAMPROW row = const_cast<unsigned char*>(pixels.data()) + static_cast<std::size_t>(c.next_scanline) * width;
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  Bytes out(buf, buf + size);
  std::free(buf);
  return out;
}

// Returns the whole TIFF file, unlike encodeG4(), with its pixels unpacked in one strip. A dpi of
// 0 leaves the resolution out.
Bytes encodeTiffRgb(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b, int dpi) {
  MemFile m;
  TIFF* t = TIFFClientOpen("rgb", "w", &m, mRead, mWrite, mSeek, mClose, mSize, mMap, mUnmap);
  if (!t) throw std::runtime_error("libtiff cannot write");
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, height);
  if (dpi > 0) {
    TIFFSetField(t, TIFFTAG_XRESOLUTION, static_cast<float>(dpi));
    TIFFSetField(t, TIFFTAG_YRESOLUTION, static_cast<float>(dpi));
    TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  }
  Bytes pixels(static_cast<std::size_t>(width) * height * 3);
  for (std::size_t k = 0; k < pixels.size(); k += 3) {
    pixels[k] = r;
    pixels[k + 1] = g;
    pixels[k + 2] = b;
  }
  TIFFWriteEncodedStrip(t, 0, pixels.data(), static_cast<tmsize_t>(pixels.size()));
  // Closing writes the directory, so the bytes are a complete file only after it.
  TIFFClose(t);
  return m.bytes;
}

}  // namespace ostrell::test::afp
