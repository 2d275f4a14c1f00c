// The graphic-note record (sizes, the round trip of every stored field, the
// 16-bit flags, pen-up points, records that lie about their length) and the
// note icon (its geometry by size, and its pixels in a solid and a null brush).
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/gdi/device_context.h"
#include "tav/gui/notes/graphic_note.h"
#include "tav/gui/notes/note_icon.h"

namespace {

using D = GuiCodeDirection;

std::vector<uint8_t> encode(GuiGraphicNote& note, bool headerOnly) {
  const int32_t size = GuiCodeGraphicNote(&note, D::Size, nullptr, 0, headerOnly);
  std::vector<uint8_t> buffer(static_cast<size_t>(size), 0xEE);
  EXPECT_EQ(GuiCodeGraphicNote(&note, D::Encode, buffer.data(), buffer.size(), headerOnly), size);
  return buffer;
}

GuiGraphicNote fullNote() {
  GuiGraphicNote n;
  n.tool = 34005;
  n.lineColour = 0x00112233;
  n.fillColour = 0x00FFEEDD;
  n.textColour = 0x00808080;
  n.font.height = -27;
  n.font.width = 3;
  n.font.escapement = 900;
  n.font.orientation = 1800;
  n.font.weight = 700;
  n.font.italic = 1;
  n.font.underline = 0xFF;
  n.font.strikeOut = 2;
  n.font.charSet = 238;
  n.font.outPrecision = 3;
  n.font.clipPrecision = 4;
  n.font.quality = 5;
  n.font.pitchAndFamily = 0x22;
  std::strcpy(n.font.faceName, "Liberation Sans");
  n.transparent = 1;
  n.filled = 0;
  n.onEveryPage = -2;
  n.fourthStyle = 7;
  n.lineWidth = 3;
  n.value2 = 30;
  n.value3 = -25;
  n.extentWidth = -120.5f;
  n.extentHeight = 64.25f;
  n.scaleBasis = 700.0f;
  std::strcpy(n.groupName, "ACCOUNTING");
  return n;
}

TEST(GraphicNoteRecord, SizesOfBothForms) {
  EXPECT_EQ(GuiCodeGraphicNote(nullptr, D::Size, nullptr, 0, true), 106);
  EXPECT_EQ(GuiCodeGraphicNote(nullptr, D::Size, nullptr, 0, false), 183);
  GuiGraphicNote freehand;
  freehand.tool = kGuiToolFreehand;
  freehand.points.resize(5);
  EXPECT_EQ(GuiCodeGraphicNote(&freehand, D::Size, nullptr, 0, true), 106);
  EXPECT_EQ(GuiCodeGraphicNote(&freehand, D::Size, nullptr, 0, false), 183 + 8 * 5);
  GuiGraphicNote arrow = fullNote();
  EXPECT_EQ(encode(arrow, false).size(), 183u);
  EXPECT_EQ(encode(arrow, true).size(), 106u);
}

TEST(GraphicNoteRecord, EveryStoredFieldComesBackBigEndian) {
  GuiGraphicNote in = fullNote();
  std::vector<uint8_t> rec = encode(in, false);
  // Spot checks of the layout: marker, tool, a flag, the face, the group, the count.
  EXPECT_EQ(rec[0], 0);
  EXPECT_EQ(rec[1], 1);
  EXPECT_EQ((rec[2] << 24 | rec[3] << 16 | rec[4] << 8 | rec[5]), 34005);
  EXPECT_EQ(rec[18], 0);
  EXPECT_EQ(rec[19], 1);
  EXPECT_EQ(rec[22], 0xFF);  // -2 as 16 bits
  EXPECT_EQ(rec[23], 0xFE);
  EXPECT_EQ(rec[60], 0);  // the underline byte widened to 16 bits
  EXPECT_EQ(rec[61], 0xFF);
  EXPECT_EQ(std::memcmp(&rec[74], "Liberation Sans", 16), 0);
  EXPECT_EQ(std::memcmp(&rec[118], "ACCOUNTING", 11), 0);
  EXPECT_EQ(rec[179] | rec[180] | rec[181] | rec[182], 0);

  GuiGraphicNote out;
  out.points.resize(3);  // replaced by the record's none
  ASSERT_NE(GuiCodeGraphicNote(&out, D::Decode, rec.data(), rec.size(), false), kGuiGraphicBadRecord);
  EXPECT_EQ(out.tool, in.tool);
  EXPECT_EQ(out.lineColour, in.lineColour);
  EXPECT_EQ(out.fillColour, in.fillColour);
  EXPECT_EQ(out.textColour, in.textColour);
  EXPECT_EQ(out.transparent, 1);
  EXPECT_EQ(out.filled, 0);
  EXPECT_EQ(out.onEveryPage, -2);
  EXPECT_EQ(out.fourthStyle, 7);
  EXPECT_EQ(out.lineWidth, 3);
  EXPECT_EQ(out.value2, 30);
  EXPECT_EQ(out.value3, -25);
  EXPECT_EQ(std::memcmp(&out.font, &in.font, sizeof in.font), 0);
  EXPECT_EQ(out.extentWidth, -120.5f);
  EXPECT_EQ(out.extentHeight, 64.25f);
  EXPECT_EQ(out.scaleBasis, 700.0f);
  EXPECT_STREQ(out.groupName, "ACCOUNTING");
  EXPECT_TRUE(out.points.empty());

  // A 16-bit flag of 65535 reads back as -1; the marker may be anything.
  in.filled = 65535;
  rec = encode(in, true);
  rec[0] = 0x7F;
  rec[1] = 0x00;
  GuiGraphicNote header;
  header.extentWidth = 9.0f;
  header.points.resize(2);
  ASSERT_EQ(GuiCodeGraphicNote(&header, D::Decode, rec.data(), rec.size(), true), 106);
  EXPECT_EQ(header.filled, -1);
  EXPECT_EQ(header.tool, 34005);
  // The header-only form leaves the rest of the note alone.
  EXPECT_EQ(header.extentWidth, 9.0f);
  EXPECT_EQ(header.points.size(), 2u);
}

TEST(GraphicNoteRecord, FreehandPointsAndPenUpMoves) {
  GuiGraphicNote in;
  in.tool = kGuiToolFreehand;
  in.points.push_back({1234, -56, 0, 0});
  std::vector<uint8_t> rec = encode(in, false);
  ASSERT_EQ(rec.size(), 191u);
  GuiGraphicNote one;
  ASSERT_NE(GuiCodeGraphicNote(&one, D::Decode, rec.data(), rec.size(), false), kGuiGraphicBadRecord);
  ASSERT_EQ(one.points.size(), 1u);
  EXPECT_EQ(one.points[0].x, 1234);
  EXPECT_EQ(one.points[0].y, -56);

  in.points.push_back({0, 0, 1000000.5f, 2.0f});
  in.points.push_back({0, 0, -1000000.0f, -3.5f});
  in.points.push_back({0, 0, 4.25f, 0.0f});
  rec = encode(in, false);
  ASSERT_EQ(rec.size(), 183u + 8 * 4);
  GuiGraphicNote out;
  ASSERT_NE(GuiCodeGraphicNote(&out, D::Decode, rec.data(), rec.size(), false), kGuiGraphicBadRecord);
  ASSERT_EQ(out.points.size(), 4u);
  EXPECT_TRUE(GuiIsPenUp(out.points[1].dx));
  EXPECT_FLOAT_EQ(GuiTrueOffset(out.points[1].dx), 0.5f);
  EXPECT_EQ(out.points[1].dy, 2.0f);
  EXPECT_TRUE(GuiIsPenUp(out.points[2].dx));
  EXPECT_EQ(GuiTrueOffset(out.points[2].dx), 0.0f);
  EXPECT_FALSE(GuiIsPenUp(out.points[3].dx));
  EXPECT_EQ(GuiTrueOffset(out.points[3].dx), 4.25f);
}

TEST(GraphicNoteRecord, RecordsThatDoNotHoldWhatTheyClaimAreRefused) {
  GuiGraphicNote in = fullNote();
  in.tool = kGuiToolFreehand;
  in.points.resize(3);
  std::vector<uint8_t> rec = encode(in, false);
  GuiGraphicNote out = fullNote();
  out.tool = 34002;
  // Shorter than the header, than the style part, than its points.
  for (size_t cut : {size_t{0}, size_t{105}, size_t{182}, rec.size() - 1}) {
    SCOPED_TRACE(cut);
    EXPECT_EQ(GuiCodeGraphicNote(&out, D::Decode, rec.data(), cut, cut < 106), kGuiGraphicBadRecord);
    EXPECT_EQ(out.tool, 34002);  // untouched
  }
  // A count far beyond the data.
  rec[179] = 0x7F;
  EXPECT_EQ(GuiCodeGraphicNote(&out, D::Decode, rec.data(), rec.size(), false), kGuiGraphicBadRecord);
  // Count 0 leaves no points, a negative count none either.
  for (uint8_t top : {uint8_t{0x00}, uint8_t{0xFF}}) {
    rec[179] = rec[180] = rec[181] = rec[182] = top;
    out.points.resize(4);
    ASSERT_NE(GuiCodeGraphicNote(&out, D::Decode, rec.data(), rec.size(), false), kGuiGraphicBadRecord);
    EXPECT_TRUE(out.points.empty());
  }
  // Names without a terminator are ended inside their fields.
  std::memset(&rec[74], 'F', 32);
  std::memset(&rec[118], 'G', 61);
  ASSERT_NE(GuiCodeGraphicNote(&out, D::Decode, rec.data(), rec.size(), false), kGuiGraphicBadRecord);
  EXPECT_EQ(std::strlen(out.font.faceName), 31u);
  EXPECT_EQ(std::strlen(out.groupName), 60u);
  // A buffer too small to write into.
  std::vector<uint8_t> small(182);
  EXPECT_EQ(GuiCodeGraphicNote(&in, D::Encode, small.data(), small.size(), false), kGuiGraphicBadRecord);
}

// ---- The icon ----

TEST(NoteIcon, GeometryBySize) {
  struct Case {
    int size, fold, lines, first, spacing, indent, length;
  };
  const Case cases[] = {
      {30, 20, 3, 6, 5, 7, 16},  // c = 5: first line c + 1
      {12, 8, 3, 2, 2, 3, 6},    // 3c + 2 reaches the fold: first line c
      {18, 12, 3, 4, 3, 4, 10},  // 3c + 2 = 11 below 12: c + 1
      {10, 6, 2, 2, 2, 2, 6},
      {5, 3, 1, 2, 0, 1, 3},
      {50, 33, 3, 9, 8, 12, 26},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    GuiNoteIconGeometry g;
    GuiSetNoteIconGeometry(g, c.size, 4, 1);
    EXPECT_EQ(g.size, c.size);
    EXPECT_EQ(g.xOffset, 4);
    EXPECT_EQ(g.yOffset, 1);
    EXPECT_EQ(g.right, c.size - 1);
    EXPECT_EQ(g.bottom, c.size - 1);
    EXPECT_EQ(g.foldRight, c.fold);
    EXPECT_EQ(g.foldBottom, c.fold);
    EXPECT_EQ(g.lineCount, c.lines);
    EXPECT_EQ(g.firstLine, c.first);
    EXPECT_EQ(g.spacing, c.spacing);
    EXPECT_EQ(g.indent, c.indent);
    EXPECT_EQ(g.lineLength, c.length);
  }
}

namespace gdi = ostrell::gdi;

// The rows of the icon's text lines, found by their black pixels in the
// column of the lines' middle.
std::vector<int> blackRows(const gdi::Bitmap& b, int x, int from, int to) {
  std::vector<int> rows;
  for (int y = from; y < to; ++y)
    if (b.pixel(x, y) == gdi::rgb(0, 0, 0)) rows.push_back(y);
  return rows;
}

TEST(NoteIcon, DrawnByItsGeometry) {
  const gdi::Colour white = gdi::rgb(255, 255, 255), black = gdi::rgb(0, 0, 0), yellow = gdi::rgb(255, 255, 0);
  GuiNoteIconGeometry g;
  GuiSetNoteIconGeometry(g, 30, 2, 3);
  gdi::Bitmap bitmap(60, 60, white);
  {
    gdi::MemoryContext mc(bitmap);
    GuiDrawNoteIcon(g, mc.dc(), GuiNoteIconBrush('Y'), 10, 10);
  }
  const int X = 12, Y = 13;  // the corner with the offsets
  EXPECT_EQ(bitmap.pixel(X, Y), black);            // the outline's corner
  EXPECT_EQ(bitmap.pixel(X + 29, Y), black);       // the right edge's top
  EXPECT_EQ(bitmap.pixel(X + 29, Y + 20), black);  // where the fold starts
  EXPECT_EQ(bitmap.pixel(X, Y + 29), black);       // the bottom-left corner
  EXPECT_EQ(bitmap.pixel(X + 29, Y + 29), white);  // the folded-away corner
  EXPECT_EQ(bitmap.pixel(X + 3, Y + 3), yellow);   // inside the sheet
  EXPECT_EQ(bitmap.pixel(X + 20, Y + 25), black);  // the fold's vertical line
  EXPECT_EQ(bitmap.pixel(X + 25, Y + 20), black);  // the fold's horizontal line
  EXPECT_EQ(blackRows(bitmap, X + 7 + 8, Y + 1, Y + 20), (std::vector<int>{Y + 6, Y + 11, Y + 16}));
  EXPECT_EQ(bitmap.pixel(X + 6, Y + 6), yellow);       // the lines start at the indent
  EXPECT_EQ(bitmap.pixel(X + 7 + 16, Y + 6), yellow);  // and stop before indent + length

  // Small sizes: two lines at 10, one at 5 (at row 2).
  for (auto [size, rows] : {std::pair{10, std::vector<int>{2, 4}}, std::pair{5, std::vector<int>{2}}}) {
    SCOPED_TRACE(size);
    GuiNoteIconGeometry small;
    GuiSetNoteIconGeometry(small, size, 0, 0);
    gdi::Bitmap b(20, 20, white);
    {
      gdi::MemoryContext mc(b);
      GuiDrawNoteIcon(small, mc.dc(), GuiNoteIconBrush('G'), 0, 0);
    }
    std::vector<int> found = blackRows(b, small.indent, 1, small.foldRight);
    EXPECT_EQ(found, rows);
  }

  // The null brush draws an outline only: the inside keeps what was there,
  // and the lines are still drawn.
  gdi::Bitmap outline(40, 40, gdi::rgb(0, 0, 255));
  {
    gdi::MemoryContext mc(outline);
    GuiDrawNoteIcon(g, mc.dc(), gdi::Brush{gdi::BrushStyle::Null, 0}, 0, 0);
  }
  EXPECT_EQ(outline.pixel(2 + 3, 3 + 3), gdi::rgb(0, 0, 255));
  EXPECT_EQ(outline.pixel(2, 3), black);
  EXPECT_EQ(blackRows(outline, 2 + 15, 3 + 1, 3 + 20), (std::vector<int>{3 + 6, 3 + 11, 3 + 16}));

  // On a black or blue sheet the fold and the lines are white.
  gdi::Bitmap dark(40, 40, white);
  {
    gdi::MemoryContext mc(dark);
    GuiDrawNoteIcon(g, mc.dc(), GuiNoteIconBrush('L'), 0, 0);
  }
  EXPECT_EQ(dark.pixel(2 + 15, 3 + 6), white);
  EXPECT_EQ(dark.pixel(2 + 3, 3 + 3), gdi::rgb(0, 0, 255));
}

TEST(NoteIcon, BrushesOfTheColourLetters) {
  const std::pair<char, gdi::Colour> cases[] = {
      {'0', gdi::rgb(192, 192, 192)}, {'B', gdi::rgb(0, 0, 0)},   {'G', gdi::rgb(0, 255, 0)},
      {'L', gdi::rgb(0, 0, 255)},     {'R', gdi::rgb(255, 0, 0)}, {'W', gdi::rgb(255, 255, 255)},
      {'Y', gdi::rgb(255, 255, 0)},   {'x', gdi::rgb(255, 255, 0)},
  };
  for (auto [letter, colour] : cases) EXPECT_EQ(GuiNoteIconBrush(letter).colour, colour) << letter;
}

}  // namespace
