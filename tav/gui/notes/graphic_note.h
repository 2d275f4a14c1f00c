// The graphic note in memory (GuiGraphicNote) and its stored form, the
// big-endian graphic-note record, with the codec between them.
//
// The record is what the server keeps as a note's graphic data and what the
// settings store keeps, header-only, as the style of a drawing tool:
//
//   header (106 bytes, the whole header-only form)
//     0  u16 format marker (written 1, not read)     58..72 eight u16: the font bytes
//     2  i32 tool   6/10/14 i32 line, fill, text colour        74  char[32] face name
//    18..24 four i16 style flags   26/30/34 i32 line width, value 2, value 3
//    38..54 i32 font height, width, escapement, orientation, weight
//   style part and points (full form only)
//   106/110/114 f32 extent width, extent height, scale basis
//   118 char[61] group name   179 i32 point count n
//   183 i32 x, y of the first point; then n-1 pairs of f32 offsets
//
// A full record is 183 + 8 n bytes. Only freehand notes have points.
//
// The record comes from other users through the server, so the reader takes
// the length of the data it got, refuses a record shorter than its form or a
// point count the data cannot hold, and ends the names it copies with a NUL.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct QvrNote;

// The first tool command and the freehand pen.
inline constexpr int32_t kGuiToolFreehand = 34000;
// The tools whose notes are drawn or edited other than as a pen's stroke.
inline constexpr int32_t kGuiToolArrow = kGuiToolFreehand + 5;
inline constexpr int32_t kGuiToolTextBox = kGuiToolFreehand + 6;
inline constexpr int32_t kGuiToolStamp = kGuiToolFreehand + 7;

// A pen-up move carries its x offset pushed out by this much.
inline constexpr float kGuiPenUpOffset = 1000000.0f;

// Sizes of the two forms.
inline constexpr int32_t kGuiGraphicHeaderSize = 106;
inline constexpr int32_t kGuiGraphicFullSize = 183;  // without points
inline constexpr int32_t kGuiGraphicPointSize = 8;

inline constexpr size_t kGuiFaceNameSize = 32;
inline constexpr size_t kGuiGroupNameSize = 61;

// A font as the note keeps it.
struct GuiNoteFont {
  int32_t height = 0;  // unscaled
  int32_t width = 0;
  int32_t escapement = 0;  // tenths of a degree
  int32_t orientation = 0;
  int32_t weight = 0;
  uint8_t italic = 0;
  uint8_t underline = 0;
  uint8_t strikeOut = 0;
  uint8_t charSet = 0;
  uint8_t outPrecision = 0;
  uint8_t clipPrecision = 0;
  uint8_t quality = 0;
  uint8_t pitchAndFamily = 0;
  char faceName[kGuiFaceNameSize] = {};
};

// One point of a freehand drawing. The first point of a drawing holds
// absolute document coordinates in x, y; every later one holds in dx, dy its
// offset from the point before, in document units at the scale basis.
struct GuiFreehandPoint {
  int32_t x = 0, y = 0;
  float dx = 0, dy = 0;
};

// An offset whose x magnitude is at least kGuiPenUpOffset is reached without
// drawing.
bool GuiIsPenUp(float dx);
// The true x offset of a point, pen-up or not.
float GuiTrueOffset(float dx);

struct GuiGraphicNote {
  int32_t tool = -1;  // 34000..34008; -1 in a tool record without a stored style
  uint32_t lineColour = 0;  // 0x00BBGGRR
  uint32_t fillColour = 0;
  uint32_t textColour = 0;
  GuiNoteFont font;
  int32_t transparent = 0;
  int32_t filled = 0;
  int32_t onEveryPage = 0;
  int32_t fourthStyle = 0;
  int32_t isPublic = 0;  // travels in the note, not the record
  int32_t copyable = 0;  // travels in the note, not the record
  int32_t lineWidth = 0, lineWidthMin = 0, lineWidthMax = 0;
  int32_t value2 = 0, value2Min = 0, value2Max = 0;
  int32_t value3 = 0, value3Min = 0, value3Max = 0;
  int32_t page = 0;  // travels in the note
  int32_t anchorX = 0, anchorY = 0;  // travel in the note
  int32_t dialogTemplate = 0;
  int32_t hasLine = 0, hasFill = 0, hasText = 0;
  int32_t penChanged = 0, brushChanged = 0, fontChanged = 0;
  int32_t resizable = 0;
  float extentWidth = 0, extentHeight = 0;
  float scaleBasis = 0;
  int32_t textLength = 0;
  int32_t lineHeight = 0;
  char groupName[kGuiGroupNameSize] = {};
  std::string text;  // text box and stamp
  int32_t empty = 0;
  int32_t isNew = 0;
  int32_t modified = 0;
  int32_t textBoxWidth = 0, textBoxHeight = 0;
  QvrNote* serverNote = nullptr;
  std::vector<GuiFreehandPoint> points;  // freehand only
};

enum class GuiCodeDirection : int { Size = 0, Encode = 1, Decode = 2 };

// A record that cannot be read or a buffer too small to write into.
inline constexpr int32_t kGuiGraphicBadRecord = -1;

// Sizes, writes or reads a record.
// - Size: the record's size in the chosen form; `note` may be null (no points).
// - Encode: writes the note into `buffer` (`length` bytes, at least the size
//   Size gave); answers the size, or kGuiGraphicBadRecord when the buffer is
//   too small or the note is null.
// - Decode: reads `length` bytes of `buffer` into the note; the header-only
//   form leaves the style part and the points as they were, the full form
//   replaces the points. Answers the size of the record as the note held it
//   before, or kGuiGraphicBadRecord (the note unchanged) when the data is
//   shorter than the form or than its point count asks.
int32_t GuiCodeGraphicNote(GuiGraphicNote* note, GuiCodeDirection direction, uint8_t* buffer, size_t length,
                           bool headerOnly);
