// The graphic-note codec: the record is big-endian whatever the machine, and
// a reader never trusts the point count beyond the data it holds.
#include "tav/gui/notes/graphic_note.h"

#include <bit>
#include <cmath>
#include <cstring>

namespace {

// Turns a GuiGraphicNote into its big-endian record and back, through two small cursors that step
// over a caller's buffer. GuiCodeGraphicNote is the way in: it works out the size, checks the
// length it was given and only then lets a cursor run, because Writer and Reader have no bounds
// checks of their own. encodeHeader and decodeHeader must name the same fields in the same order
// and widths, as nothing in the record marks where a field begins. The two pen-up helpers work on
// offsets already in memory and take no part in the coding.
class Writer {
 public:
  explicit Writer(uint8_t* out) : out_(out) {}
  void u16(uint32_t v) {
    out_[at_++] = static_cast<uint8_t>(v >> 8);
    out_[at_++] = static_cast<uint8_t>(v);
  }
  void u32(uint32_t v) {
    // Highest byte first by shifting, so the result does not depend on the machine: 34000 is
    // written as 00 00 84 D0.
    for (int shift = 24; shift >= 0; shift -= 8) out_[at_++] = static_cast<uint8_t>(v >> shift);
  }
  void i32(int32_t v) { u32(static_cast<uint32_t>(v)); }
  void f32(float v) { u32(std::bit_cast<uint32_t>(v)); }
  void bytes(const void* from, size_t n) {
    std::memcpy(out_ + at_, from, n);
    at_ += n;
  }

 private:
  uint8_t* out_;
  size_t at_ = 0;
};

// The mirror of Writer: each call moves at_ by the width it reads, so one call left out or added
// shifts every later field. The caller must have checked that the buffer holds all that will be
// read.
class Reader {
 public:
  explicit Reader(const uint8_t* in) : in_(in) {}
  void skip(size_t n) { at_ += n; }
  uint16_t u16() {
    uint16_t v = static_cast<uint16_t>((in_[at_] << 8) | in_[at_ + 1]);
    at_ += 2;
    return v;
  }
  uint32_t u32() {
    uint32_t v = 0;
    // v is unsigned, so the shifts are well defined even when the top bit is set; i32 turns the
    // finished pattern into a signed number afterwards.
    for (int i = 0; i < 4; ++i) v = (v << 8) | in_[at_ + i];
    at_ += 4;
    return v;
  }
  int32_t i32() { return static_cast<int32_t>(u32()); }
  // A style flag: 16 bits, sign-extended, so 65535 reads back as -1.
  int32_t flag16() { return static_cast<int16_t>(u16()); }
  float f32() { return std::bit_cast<float>(u32()); }
  // Copies a fixed-size name and ends it, whatever the sender put in its last byte.
  void name(char* to, size_t n) {
    std::memcpy(to, in_ + at_, n);
    to[n - 1] = '\0';
    at_ += n;
  }

 private:
  const uint8_t* in_;
  size_t at_ = 0;
};

// A null note counts as one without points. A full record with 3 points takes 183 + 8 * 3 = 207
// bytes; the header-only form stays at 106 whatever the points.
int32_t sizeOf(const GuiGraphicNote* note, bool headerOnly) {
  if (headerOnly) return kGuiGraphicHeaderSize;
  const size_t points = note != nullptr ? note->points.size() : 0;
  return kGuiGraphicFullSize + kGuiGraphicPointSize * static_cast<int32_t>(points);
}

// The widths written here must add up to kGuiGraphicHeaderSize: 2 + 4 + 12 + 8 + 12 + 20 + 16 + 32
// = 106. A field added here needs its partner in decodeHeader and new sizes and offsets
// throughout.
void encodeHeader(const GuiGraphicNote& n, Writer& w) {
  w.u16(1);
  w.i32(n.tool);
  w.u32(n.lineColour);
  w.u32(n.fillColour);
  w.u32(n.textColour);
  // The mask keeps the low 16 bits, so a flag of -1 goes out as FFFF and flag16 reads it back as
  // -1.
  w.u16(static_cast<uint32_t>(n.transparent) & 0xFFFFu);
  w.u16(static_cast<uint32_t>(n.filled) & 0xFFFFu);
  w.u16(static_cast<uint32_t>(n.onEveryPage) & 0xFFFFu);
  w.u16(static_cast<uint32_t>(n.fourthStyle) & 0xFFFFu);
  w.i32(n.lineWidth);
  w.i32(n.value2);
  w.i32(n.value3);
  const GuiNoteFont& f = n.font;
  w.i32(f.height);
  w.i32(f.width);
  w.i32(f.escapement);
  w.i32(f.orientation);
  w.i32(f.weight);
  for (uint8_t b : {f.italic, f.underline, f.strikeOut, f.charSet, f.outPrecision, f.clipPrecision, f.quality,
                    f.pitchAndFamily})
    w.u16(b);
  w.bytes(f.faceName, kGuiFaceNameSize);
}

void decodeHeader(GuiGraphicNote& n, Reader& r) {
  r.skip(2);  // the format marker: any value is taken
  n.tool = r.i32();
  n.lineColour = r.u32();
  n.fillColour = r.u32();
  n.textColour = r.u32();
  n.transparent = r.flag16();
  n.filled = r.flag16();
  n.onEveryPage = r.flag16();
  n.fourthStyle = r.flag16();
  n.lineWidth = r.i32();
  n.value2 = r.i32();
  n.value3 = r.i32();
  GuiNoteFont& f = n.font;
  f.height = r.i32();
  f.width = r.i32();
  f.escapement = r.i32();
  f.orientation = r.i32();
  f.weight = r.i32();
  for (uint8_t* b : {&f.italic, &f.underline, &f.strikeOut, &f.charSet, &f.outPrecision, &f.clipPrecision,
                     &f.quality, &f.pitchAndFamily})
    *b = static_cast<uint8_t>(r.u16() & 0xFFu);
  r.name(f.faceName, kGuiFaceNameSize);
}

}  // namespace

bool GuiIsPenUp(float dx) { return std::fabs(dx) >= kGuiPenUpOffset; }

// Takes the push off again on the side where it was added: 1000012 gives 12 and -1000005 gives -5,
// while 12 comes back as it is.
float GuiTrueOffset(float dx) {
  if (!GuiIsPenUp(dx)) return dx;
  return dx > 0 ? dx - kGuiPenUpOffset : dx + kGuiPenUpOffset;
}

int32_t GuiCodeGraphicNote(GuiGraphicNote* note, GuiCodeDirection direction, uint8_t* buffer, size_t length,
                           bool headerOnly) {
  // Taken before anything is decoded, so for Decode it reflects the points the note has on entry,
  // not those read.
  const int32_t size = sizeOf(note, headerOnly);
  switch (direction) {
    case GuiCodeDirection::Size:
      return size;
    case GuiCodeDirection::Encode: {
      if (note == nullptr || buffer == nullptr || length < static_cast<size_t>(size)) return kGuiGraphicBadRecord;
      Writer w(buffer);
      encodeHeader(*note, w);
      if (headerOnly) return size;
      w.f32(note->extentWidth);
      w.f32(note->extentHeight);
      w.f32(note->scaleBasis);
      w.bytes(note->groupName, kGuiGroupNameSize);
      w.i32(static_cast<int32_t>(note->points.size()));
      for (size_t i = 0; i < note->points.size(); ++i) {
        const GuiFreehandPoint& p = note->points[i];
        // The first point is two integers and the later ones two floats, but both take 8 bytes,
        // which lets the size be a plain multiple.
        if (i == 0) {
          w.i32(p.x);
          w.i32(p.y);
        } else {
          w.f32(p.dx);
          w.f32(p.dy);
        }
      }
      return size;
    }
    case GuiCodeDirection::Decode: {
      if (note == nullptr || buffer == nullptr) return kGuiGraphicBadRecord;
      const size_t form = headerOnly ? kGuiGraphicHeaderSize : kGuiGraphicFullSize;
      if (length < form) return kGuiGraphicBadRecord;
      Reader r(buffer);
      if (headerOnly) {
        decodeHeader(*note, r);
        return size;
      }
      // The count is checked before anything of the note changes, so a
      // refused record leaves the note as it was.
      int32_t count = 0;
      // The count lies behind the header, three floats and the group name, 106 + 12 + 61 = 179,
      // and is read from there directly because the Reader has not moved yet.
      for (int i = 0; i < 4; ++i) count = static_cast<int32_t>((static_cast<uint32_t>(count) << 8) | buffer[179 + i]);
      // Whole points only: 210 bytes leave 27 after the fixed part, room for 3 points. The length
      // check above keeps the subtraction from wrapping round.
      const size_t room = (length - kGuiGraphicFullSize) / kGuiGraphicPointSize;
      if (count > 0 && static_cast<size_t>(count) > room) return kGuiGraphicBadRecord;
      decodeHeader(*note, r);
      note->extentWidth = r.f32();
      note->extentHeight = r.f32();
      note->scaleBasis = r.f32();
      r.name(note->groupName, kGuiGroupNameSize);
      // Steps over the count, already read above, to reach the first point.
      r.skip(4);
      note->points.clear();
      // A count of zero or below gives a note without points, not a refusal.
      if (count > 0) {
        note->points.resize(static_cast<size_t>(count));
        note->points[0].x = r.i32();
        note->points[0].y = r.i32();
        for (int32_t k = 1; k < count; ++k) {
          note->points[static_cast<size_t>(k)].dx = r.f32();
          note->points[static_cast<size_t>(k)].dy = r.f32();
        }
      }
      return size;
    }
  }
  return kGuiGraphicBadRecord;
}
