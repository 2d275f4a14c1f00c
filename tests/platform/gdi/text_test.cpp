// Text placement, font sizes and metrics, and the face table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>

#include <cairo-pdf.h>
#include <cairo.h>

#include "platform/gdi/device_context.h"
#include "platform/gdi/faces.h"
#include "tests/platform/gdi/pixels.h"

namespace ostrell::gdi {
namespace {
using namespace ostrell::gdi::test;

// Measures and draws text, then compares the metrics and extents a device context reports with the
// place where the ink lands. Most tests take their font from this helper, where a negative height
// sets the character size and a positive one the whole cell. Placement is checked through the
// bounding box of a string drawn on a fresh bitmap, with a small tolerance for the shapes of the
// letters. The last test covers the face table and needs the listed fonts installed on the
// machine.
LogFont sans(int height) {
  LogFont f;
  f.height = height;
  f.faceName = "Arial";
  return f;
}

// Ink of `text` drawn at (x, y) with the alignment, transparent, black.
Rect inkOf(unsigned align, Point at, std::string_view text = "H", int height = -40) {
  Bitmap image(300, 200);
  MemoryContext mem(image);
  DeviceContext& dc = mem.dc();
  dc.selectFont(sans(height));
  // Leaves the glyphs as the only pixels that can differ from white, whatever the background
  // colour.
  dc.setBackgroundMode(BackgroundMode::Transparent);
  dc.setTextAlign(align);
  dc.textOut(at, text);
  return inkBox(image);
}

TEST(Text, VerticalAlignmentPlacesTheBaseLine) {
  // Measuring needs a context but draws nothing, so one pixel is enough.
  Bitmap probe(1, 1);
  MemoryContext mem(probe);
  mem.dc().selectFont(sans(-40));
  const TextMetrics tm = mem.dc().textMetrics();

  // The bottom of an ink box is exclusive, so a letter whose last row is 99 reports 100.
  const Rect baseline = inkOf(TextAlign::Baseline, {20, 100});
  EXPECT_NEAR(baseline.bottom, 100, 1) << "a capital stands on the reference line";
  EXPECT_NEAR(baseline.height(), 40 * 0.72, 3) << "cap height of the sans face";

  // The point is now the top of the cell: the base line lies one ascent below it, and a capital
  // starts a little lower than the cell.
  const Rect top = inkOf(TextAlign::Top, {20, 100});
  EXPECT_GT(top.top, 100);
  EXPECT_NEAR(top.bottom, 100 + tm.ascent, 1);

  // Here the point is the bottom of the cell, so the base line lies one descent above it.
  const Rect bottom = inkOf(TextAlign::Bottom, {20, 100});
  EXPECT_NEAR(bottom.bottom, 100 - tm.descent, 1);
}

TEST(Text, HorizontalAlignmentAndCurrentPosition) {
  const Rect left = inkOf(TextAlign::Left, {100, 20}, "HH");
  const Rect right = inkOf(TextAlign::Right, {100, 20}, "HH");
  const Rect center = inkOf(TextAlign::Center, {100, 20}, "HH");
  EXPECT_GE(left.left, 100);
  EXPECT_LE(right.right, 100);
  EXPECT_LT(center.left, 100);
  EXPECT_GT(center.right, 100);

  Bitmap image(300, 100);
  MemoryContext mem(image);
  DeviceContext& dc = mem.dc();
  dc.selectFont(sans(-20));
  // In this mode textOut starts at the current position and moves it on by the width of the text;
  // y stays at 10.
  dc.setTextAlign(TextAlign::UpdateCp);
  dc.moveTo({10, 10});
  const int width = dc.textExtent("abc").cx;
  dc.textOut({200, 200}, "abc");  // the point is ignored
  EXPECT_EQ(dc.currentPosition(), (Point{10 + width, 10}));
  EXPECT_LT(inkBox(image).right, 10 + width + 2);
}

TEST(Text, NegativeHeightIsTheCharacterAndPositiveTheCell) {
  Bitmap probe(1, 1);
  MemoryContext mem(probe);
  DeviceContext& dc = mem.dc();
  // The characters are 100 high and the cell is taller by the internal leading.
  dc.selectFont(sans(-100));
  const TextMetrics character = dc.textMetrics();
  EXPECT_GT(character.height, 100);
  EXPECT_EQ(character.internalLeading, character.height - 100);
  // Now the cell including its leading has to fit in 100, so the letters and the ascent come out
  // smaller.
  dc.selectFont(sans(100));
  const TextMetrics cell = dc.textMetrics();
  EXPECT_NEAR(cell.height, 100, 1);
  EXPECT_LT(cell.ascent, character.ascent);
  EXPECT_EQ(dc.textExtent("x").cy, cell.height);
  const int unscaled = dc.textExtent("mmmm").cx;

  // Heights are logical: twice the scale, half the logical size.
  dc.setMapMode(MapMode::Anisotropic);
  dc.setWindowExt({1, 1});
  dc.setViewportExt({2, 2});
  // 50 units at two pixels each give the same 100 pixel cell as before, so the width measured
  // above halves in logical units.
  dc.selectFont(sans(50));
  EXPECT_NEAR(dc.textMetrics().height, 50, 1);
  EXPECT_NEAR(dc.textExtent("mmmm").cx, unscaled / 2, 2);
}

TEST(Text, FixedFacesAreMonospacedAndBoldIsWider) {
  Bitmap probe(1, 1);
  MemoryContext mem(probe);
  DeviceContext& dc = mem.dc();
  LogFont courier = sans(-20);
  courier.faceName = "Courier New";
  dc.selectFont(courier);
  // The narrowest and the widest letters show best whether the advance is fixed.
  EXPECT_EQ(dc.textExtent("iiii").cx, dc.textExtent("MMMM").cx);
  EXPECT_EQ(dc.textMetrics().aveCharWidth, 12) << "Courier New's 0.6 em advance";
  LogFont normal = sans(-20);
  dc.selectFont(normal);
  const int plain = dc.textExtent("Hello world").cx;
  normal.weight = FontWeight::Bold;
  dc.selectFont(normal);
  EXPECT_GT(dc.textExtent("Hello world").cx, plain);
  EXPECT_EQ(dc.textMetrics().weight, FontWeight::Bold);
}

TEST(Text, BackgroundUnderlineAndEscapement) {
  Bitmap image(200, 200);
  MemoryContext mem(image);
  DeviceContext& dc = mem.dc();
  dc.selectFont(sans(-20));
  dc.setBackgroundColour(kYellow);
  dc.setBackgroundMode(BackgroundMode::Opaque);
  dc.textOut({10, 10}, "ab");
  const Size extent = dc.textExtent("ab");
  EXPECT_EQ(image.pixel(10, 10), kYellow);
  // The background covers the text extent exactly, right and bottom edges excluded, so this is its
  // last pixel.
  EXPECT_EQ(image.pixel(10 + extent.cx - 1, 10 + extent.cy - 1), kYellow);
  EXPECT_EQ(image.pixel(10 + extent.cx + 1, 10), kWhite);

  // An empty opaque text fills its rectangle with the background colour.
  dc.setBackgroundColour(rgb(0, 0, 255));
  const Rect fill{100, 100, 120, 110};
  dc.extTextOut({100, 100}, &fill, false, "");
  EXPECT_EQ(image.pixel(100, 100), rgb(0, 0, 255));
  EXPECT_EQ(image.pixel(119, 109), rgb(0, 0, 255));
  EXPECT_EQ(image.pixel(120, 110), kWhite);

  Bitmap plain(200, 100), underlined(200, 100);
  for (Bitmap* b : {&plain, &underlined}) {
    MemoryContext m(*b);
    LogFont f = sans(-30);
    f.underline = b == &underlined;
    m.dc().selectFont(f);
    m.dc().setTextAlign(TextAlign::Baseline);
    // The letter a has no descender, so ink further down can only come from the underline.
    m.dc().textOut({10, 50}, "aaa");
  }
  EXPECT_GT(inkBox(underlined).bottom, inkBox(plain).bottom);

  LogFont rotated = sans(-30);
  // Escapement counts tenths of a degree anticlockwise, so 900 is a quarter turn.
  rotated.escapement = 900;  // reads upward
  Bitmap up(200, 200);
  MemoryContext m(up);
  m.dc().selectFont(rotated);
  m.dc().setBackgroundMode(BackgroundMode::Transparent);
  m.dc().textOut({50, 150}, "HHHHH");
  const Rect ink = inkBox(up);
  EXPECT_GT(ink.height(), 2 * ink.width());
  // The text climbs from y = 150 and its cell extends to the right of x = 50, so the ink stays
  // above and to the right of the starting point.
  EXPECT_LE(ink.bottom, 151);
  EXPECT_GE(ink.left, 50);
}

TEST(Text, TabsAdvanceToTheStops) {
  Bitmap image(400, 50);
  MemoryContext mem(image);
  DeviceContext& dc = mem.dc();
  dc.selectFont(sans(-16));
  dc.setBackgroundMode(BackgroundMode::Transparent);
  const int stops[] = {100, 250};
  // Stops count from the tab origin, here 10, which is also where the text starts. So c begins at
  // 260, and the width returned is 250 plus its own.
  const Size drawn = dc.tabbedTextOut({10, 10}, "a\tb\tc", stops, 10);
  EXPECT_EQ(drawn.cx, 250 + dc.textExtent("c").cx);
  // A single stop repeats at its multiples: two tabs lead to 80.
  const int one[] = {40};
  EXPECT_EQ(dc.tabbedTextOut({0, 30}, "\t\tx", one, 0).cx, 80 + dc.textExtent("x").cx);
}

// On paper (a PDF page in 300-dpi dots) a letter keeps the font's own
// advance at every size: a line of small text is as long as the same line
// ten times larger, divided by ten. Advances hinted to the page's grid of
// points would make 100 small i's tens of points too long.
TEST(Text, OnPaperLettersKeepTheFontsOwnAdvances) {
  // The written bytes are thrown away, since only measurements matter. The page of 612 x 792
  // points is 8.5 x 11 inches, or 2550 x 3300 dots at the scale set below.
  cairo_surface_t* page = cairo_pdf_surface_create_for_stream(
      [](void*, const unsigned char*, unsigned int) { return CAIRO_STATUS_SUCCESS; }, nullptr, 612, 792);
  cairo_t* cr = cairo_create(page);
  cairo_scale(cr, 72.0 / 300, 72.0 / 300);
  {
    // The context gets the same scale as the cairo handle. The block ends it before the handle is
    // destroyed.
    DeviceContext dc(cr, {2550, 3300}, {300, 300}, 72.0 / 300);
    // A hundred equal letters add up even a small error in the single advance.
    const std::string line(100, 'i');
    dc.selectFont(sans(-29));  // 7 points
    const int small = dc.textExtent(line).cx;
    dc.selectFont(sans(-290));
    const int large = dc.textExtent(line).cx;
    EXPECT_NEAR(small * 10.0, large, large * 0.01);
  }
  cairo_destroy(cr);
  cairo_surface_destroy(page);
}

TEST(Text, TextThatIsNotUtf8IsDrawnAndLeavesTheContextUsable) {
  Bitmap image(200, 60);
  MemoryContext mem(image);
  DeviceContext& dc = mem.dc();
  dc.selectFont(sans(-20));
  // In turn: a byte that UTF-8 never uses, a sequence cut short, an encoded surrogate and an
  // overlong form. The first literal is split because the b would otherwise be read as part of the
  // hex escape.
  for (std::string_view bad : {std::string_view("a\xff" "b"), std::string_view("\xe2\x82"),
                               std::string_view("\xed\xa0\x80"), std::string_view("\xc0\xaf")}) {
    EXPECT_GT(dc.textExtent(bad).cx, 0);
    dc.textOut({0, 0}, bad);
  }
  // A cairo context that has met an error ignores all later drawing, so this fill would be missing
  // if one of the strings had caused one.
  dc.fillRect({100, 0, 200, 60}, Brush{BrushStyle::Solid, kBlack});
  EXPECT_EQ(image.pixel(150, 30), kBlack);
  EXPECT_EQ(cairo_status(dc.cairo()), 0);
}

bool sameFamily(std::string a, std::string b) {
  auto lower = [](std::string s) {
    // The parameter is unsigned char because tolower is undefined for negative values, which a
    // plain char can hold.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
  };
  return lower(std::move(a)) == lower(std::move(b));
}

TEST(Faces, EveryFaceOfTheTableResolvesToAnInstalledFont) {
  for (const FaceMapping& face : faceTable()) {
    SCOPED_TRACE(std::string(face.requested));
    EXPECT_EQ(mapFace(face.requested), face.installed);
    // Font matching may settle for a substitute instead of failing, so the family found is
    // compared with the one the table names.
    const auto family = matchedFamily(mapFace(face.requested));
    ASSERT_TRUE(family);
    EXPECT_TRUE(sameFamily(*family, std::string(face.installed))) << *family;
    EXPECT_TRUE(matchedFile(face.installed, FontWeight::Bold, false));
  }
  // The lookup ignores case, and DejaVu Serif maps to itself.
  EXPECT_EQ(mapFace("courier new"), "Liberation Mono");
  EXPECT_EQ(mapFace(""), "Liberation Sans");
  EXPECT_EQ(mapFace("DejaVu Serif"), "DejaVu Serif");
}

}  // namespace
}  // namespace ostrell::gdi
