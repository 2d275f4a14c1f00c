// Shapes, raster operations, rubber bands and bitmaps, checked by pixels.
#include <gtest/gtest.h>

#include <vector>

#include "platform/gdi/device_context.h"
#include "platform/gdi/rubber_band.h"
#include "tests/platform/gdi/pixels.h"

namespace ostrell::gdi {
namespace {
using namespace ostrell::gdi::test;

// Draws into in-memory bitmaps through a device context and judges the result by reading pixels
// back: singly, by colour count, by the bounding box of the ink or by comparing two whole bitmaps.
// A drawing test makes the Bitmap first and a MemoryContext over it second, and no state passes
// from one test to the next. Bitmaps start out white unless a fill colour is given, and many
// expectations lean on that. The rubber band test works by repainting: the band hands back the
// area to refresh, and content and band are drawn again inside it.
TEST(RasterOps, YellowMaskPenLeavesBlackBlackAndTurnsWhiteYellow) {
  Bitmap image(40, 20);
  MemoryContext mem(image);
  DeviceContext& dc = mem.dc();
  // Only the left half turns black; the right 20 x 20 pixels stay white, so each half accounts for
  // 400 pixels in the counts below.
  dc.fillRect({0, 0, 20, 20}, Brush{BrushStyle::Solid, kBlack});
  dc.selectPen(Pen{PenStyle::Solid, 0, kYellow});
  dc.selectBrush(Brush{BrushStyle::Solid, kYellow});
  // MaskPen ANDs the drawn colour with the pixel below: 255,255,0 over black stays 0,0,0 and over
  // white gives 255,255,0. Pen and brush share the colour, so outline and inside give the same
  // result.
  dc.setRasterOp(RasterOp::MaskPen);
  dc.rectangle({0, 0, 40, 20});
  EXPECT_EQ(count(image, kBlack), 400);
  EXPECT_EQ(count(image, kYellow), 400);
}

TEST(RasterOps, InvertingTwiceGivesThePixelsBack) {
  Bitmap image(60, 60);
  MemoryContext mem(image);
  DeviceContext& dc = mem.dc();
  dc.fillRect({10, 10, 30, 50}, Brush{BrushStyle::Solid, rgb(12, 200, 90)});
  // The snapshot has to be taken before the first inverting call, as the whole-bitmap comparisons
  // below measure against it.
  Bitmap before(60, 60);
  { MemoryContext copy(before); copy.dc().blit({0, 0, 60, 60}, image, {0, 0}); }

  dc.selectPen(Pen{PenStyle::Dot, 0, kBlack});
  dc.selectBrush(Brush{BrushStyle::Null});
  // Not ignores the pen's colour and flips whatever lies under the pixels the pen touches:
  // 12,200,90 becomes 243,55,165.
  dc.setRasterOp(RasterOp::Not);
  dc.rectangle({10, 10, 55, 55});
  EXPECT_EQ(image.pixel(10, 10), rgb(255 - 12, 255 - 200, 255 - 90));
  EXPECT_EQ(image.pixel(54, 10), kBlack) << "white under a dot inverts to black";
  // The same pen over the same rectangle touches the same pixels, and a second inversion undoes
  // the first.
  dc.rectangle({10, 10, 55, 55});
  EXPECT_TRUE(samePixels(image, before));

  dc.invertRect({0, 0, 60, 30});
  EXPECT_EQ(image.pixel(0, 0), kBlack);
  dc.invertRect({0, 0, 60, 30});
  // The two invertRect calls have cancelled out, so the focus rectangle starts on white again. It
  // inverts too, which is why drawing it a second time removes it.
  dc.drawFocusRect({2, 2, 40, 40});
  EXPECT_EQ(image.pixel(2, 2), kBlack);
  EXPECT_EQ(image.pixel(3, 2), kWhite) << "every other pixel only";
  dc.drawFocusRect({2, 2, 40, 40});
  EXPECT_TRUE(samePixels(image, before));

  // A filled inverted shape is inverted once, also under its outline.
  dc.selectPen(Pen{PenStyle::Solid, 2, kBlack});
  dc.selectBrush(Brush{BrushStyle::Solid, kBlack});
  // The raster op is still Not. Where the 2 pixel outline overlaps the fill, inverting once for
  // each would bring the white back, so the edge at (30,1) is probed as well as the centre.
  dc.ellipse({0, 0, 60, 60});
  EXPECT_EQ(image.pixel(30, 1), kBlack);
  EXPECT_EQ(image.pixel(30, 30), kBlack);
  dc.ellipse({0, 0, 60, 60});
  EXPECT_TRUE(samePixels(image, before));
}

TEST(Shapes, PenWidthIsInLogicalUnitsAndLinesStopBeforeTheirEnd) {
  Bitmap image(100, 100);
  MemoryContext mem(image);
  DeviceContext& dc = mem.dc();
  dc.selectPen(Pen{PenStyle::Solid, 0, kBlack});
  dc.moveTo({10, 5});
  dc.lineTo({20, 5});
  // The line covers x 10 to 19. The current position still moves to 20, so a following lineTo can
  // start there without drawing a pixel twice, which would matter under Not.
  EXPECT_EQ(inkBox(image), (Rect{10, 5, 20, 6}));
  EXPECT_EQ(dc.currentPosition(), (Point{20, 5}));

  Bitmap wide(100, 100);
  MemoryContext mem2(wide);
  DeviceContext& w = mem2.dc();
  w.setMapMode(MapMode::Anisotropic);
  w.setWindowExt({1, 1});
  // One logical unit becomes two pixels: the pen of 3 draws 6 pixels, and the edges 5 and 45 land
  // on 10 and 90.
  w.setViewportExt({2, 2});
  w.selectPen(Pen{PenStyle::Solid, 3, kBlack});
  w.selectBrush(Brush{BrushStyle::Null});
  w.rectangle({5, 5, 45, 45});
  // The outline is 6 pixels wide and lies inside the 80x80 pixel rectangle.
  EXPECT_EQ(inkBox(wide), (Rect{10, 10, 90, 90}));
  // The left side takes x 10 to 15, so 16 is the first pixel of the unfilled inside. A pen centred
  // on the edge would cover 7 to 12 instead.
  EXPECT_EQ(wide.pixel(15, 50), kBlack);
  EXPECT_EQ(wide.pixel(16, 50), kWhite);
}

TEST(Shapes, DottedPenGapsShowTheBackgroundOnlyWhenOpaque) {
  for (BackgroundMode mode : {BackgroundMode::Opaque, BackgroundMode::Transparent}) {
    // On a black bitmap a gap that is left alone counts as neither red nor yellow.
    Bitmap image(30, 10, kBlack);
    MemoryContext mem(image);
    DeviceContext& dc = mem.dc();
    dc.setBackgroundMode(mode);
    dc.setBackgroundColour(kYellow);
    dc.selectPen(Pen{PenStyle::Dot, 0, rgb(255, 0, 0)});
    dc.moveTo({0, 5});
    dc.lineTo({20, 5});
    // The line covers 20 pixels, half dots and half gaps, so an opaque background adds exactly 10
    // yellow ones.
    EXPECT_EQ(count(image, rgb(255, 0, 0)), 10);
    EXPECT_EQ(count(image, kYellow), mode == BackgroundMode::Opaque ? 10 : 0);
  }
}

TEST(Shapes, PolygonFillsInsideItsOutlineAndNullStylesDrawNothing) {
  Bitmap image(50, 50);
  MemoryContext mem(image);
  DeviceContext& dc = mem.dc();
  dc.selectPen(Pen{PenStyle::Solid, 0, rgb(255, 0, 0)});
  dc.selectBrush(Brush{BrushStyle::Solid, rgb(0, 0, 255)});
  // The last point does not repeat the first; polygon closes the shape itself. The long side runs
  // along x + y = 50, so (15,15) is inside while (38,38) is outside, though within the bounding
  // box.
  const std::vector<Point> triangle{{10, 10}, {40, 10}, {10, 40}};
  dc.polygon(triangle);
  EXPECT_EQ(image.pixel(10, 10), rgb(255, 0, 0));
  EXPECT_EQ(image.pixel(15, 15), rgb(0, 0, 255));
  EXPECT_EQ(image.pixel(38, 38), kWhite);

  Bitmap blank(50, 50);
  MemoryContext mem2(blank);
  mem2.dc().selectPen(Pen{PenStyle::Null});
  mem2.dc().selectBrush(Brush{BrushStyle::Null});
  mem2.dc().polygon(triangle);
  mem2.dc().rectangle({0, 0, 50, 50});
  mem2.dc().ellipse({0, 0, 50, 50});
  mem2.dc().lineTo({49, 49});
  EXPECT_EQ(inkBox(blank), Rect{});
}

// What a window paints before any feedback: a few bands of colour.
void paintContent(DeviceContext& dc) {
  // Eight bands of 10 pixels cover the whole 80 x 80 bitmap, so a repaint leaves no old pixel
  // within its clip. The largest step, 7 * 30 = 210, stays within a colour channel.
  for (int i = 0; i < 8; ++i)
    dc.fillRect({i * 10, 0, i * 10 + 10, 80}, Brush{BrushStyle::Solid, rgb(i * 30, 255 - i * 30, 100)});
}

// A repaint limited to `area`, as the toolkit does for a refreshed rectangle.
void repaint(Bitmap& window, const Rect& area, const RubberBand& band) {
  // The clip comes first so that it limits both drawings, and the band comes last because the
  // content would otherwise cover it. The context is new for each call, so no clip carries over.
  MemoryContext mem(window);
  mem.dc().intersectClip(area);
  paintContent(mem.dc());
  band.paint(mem.dc());
}

TEST(RubberBandTest, DrawnMovedAndRemovedLeavesThePixelsAsTheyWere) {
  Bitmap original(80, 80);
  { MemoryContext mem(original); paintContent(mem.dc()); }
  Bitmap window(80, 80);
  RubberBand band;
  repaint(window, {0, 0, 80, 80}, band);
  ASSERT_TRUE(samePixels(window, original));

  // The band goes to repaint by reference, so it is painted at its new place whichever argument is
  // evaluated first.
  repaint(window, band.show({50, 60, 10, 20}), band);  // corners in either order
  EXPECT_EQ(band.band(), (Rect{10, 20, 50, 60}));
  EXPECT_FALSE(samePixels(window, original));
  EXPECT_NE(window.pixel(10, 20), original.pixel(10, 20));

  // The pixel (49,59) lies in the old band but outside the new one. It is only restored if the
  // area returned by show covers both.
  repaint(window, band.show({5, 5, 30, 30}), band);
  EXPECT_EQ(window.pixel(49, 59), original.pixel(49, 59)) << "the old band is gone";

  // Hiding has to come before the repaint, or the band would be painted once more.
  const Rect damaged = band.hide();
  EXPECT_EQ(damaged, (Rect{5, 5, 30, 30}));
  repaint(window, damaged, band);
  EXPECT_TRUE(samePixels(window, original));
  EXPECT_TRUE(band.hide().empty());
}

// A paint's update area: nothing is drawn outside it, whatever the mapping
// and the saved states, and the clip box reports it in logical units (the
// whole device when a paint covers it all).
TEST(PaintArea, DrawingStaysInsideAndTheClipBoxReportsIt) {
  Bitmap bitmap(100, 80);
  MemoryContext mc(bitmap);
  DeviceContext& dc = mc.dc();
  dc.setMapMode(MapMode::Anisotropic);
  dc.setWindowExt({100, 100});
  dc.setViewportExt({200, 200});
  // At two pixels to the unit, the 100 x 80 device is 50 x 40 logical units.
  const Rect whole = dc.clipBox();
  EXPECT_LE(whole.left, 0);
  EXPECT_GE(whole.right, 50);
  EXPECT_GE(whole.bottom, 40);
  // The area is given in device pixels whatever the mapping: 20,10,60,30 is 10,5,30,15 in logical
  // units. The clip box may be up to two units larger at the left and right, but not smaller.
  dc.setPaintArea({20, 10, 60, 30});
  const Rect box = dc.clipBox();
  EXPECT_LE(box.left, 10);
  EXPECT_GE(box.left, 8);
  EXPECT_LE(box.top, 5);
  EXPECT_GE(box.right, 30);
  EXPECT_LE(box.right, 32);
  EXPECT_GE(box.bottom, 15);
  const int level = dc.save();
  dc.selectPen(Pen{PenStyle::Null});
  // This rectangle covers the whole device, so only the paint area holds it back. It is filled
  // inside the saved state and again after restore, as neither may lift the limit.
  dc.fillRect({0, 0, 50, 40}, Brush{BrushStyle::Solid, rgb(0, 0, 0)});
  dc.restore(level);
  dc.fillRect({0, 0, 50, 40}, Brush{BrushStyle::Solid, rgb(0, 0, 0)});
  int black = 0;
  for (int y = 0; y < 80; ++y)
    for (int x = 0; x < 100; ++x) black += bitmap.pixel(x, y) == rgb(0, 0, 0);
  EXPECT_EQ(black, 40 * 20);
  EXPECT_EQ(bitmap.pixel(20, 10), rgb(0, 0, 0));
  EXPECT_EQ(bitmap.pixel(19, 10), rgb(255, 255, 255));
  EXPECT_EQ(bitmap.pixel(60, 29), rgb(255, 255, 255));
  // An area off the device draws nothing.
  Bitmap other(10, 10);
  MemoryContext mo(other);
  mo.dc().setPaintArea({20, 20, 30, 30});
  EXPECT_TRUE(mo.dc().clipBox().width() <= 2);
  mo.dc().fillRect({0, 0, 10, 10}, Brush{BrushStyle::Solid, rgb(0, 0, 0)});
  EXPECT_EQ(other.pixel(5, 5), rgb(255, 255, 255));
}

TEST(Bitmaps, BlitStretchAndMaskCopyPixels) {
  // 2x2 source: red, green / blue, white, as 32-bit BGRX rows.
  const std::vector<std::uint8_t> bgrx{0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 0, 255, 255, 255, 0};
  // The stride of 8 is two pixels of 4 bytes.
  auto source = Bitmap::fromPixels(2, 2, bgrx, 8);
  ASSERT_TRUE(source);
  EXPECT_EQ(source->pixel(1, 0), rgb(0, 255, 0));

  Bitmap image(10, 10);
  MemoryContext mem(image);
  DeviceContext& dc = mem.dc();
  // Each source pixel becomes a 2 x 2 block of its exact colour; smoothing would tint pixels such
  // as (1,1), which borders on other blocks.
  dc.stretchBlit({0, 0, 4, 4}, *source, {0, 0, 2, 2});
  EXPECT_EQ(image.pixel(1, 1), rgb(255, 0, 0));
  EXPECT_EQ(image.pixel(3, 0), rgb(0, 255, 0));
  EXPECT_EQ(image.pixel(0, 3), rgb(0, 0, 255));
  EXPECT_EQ(image.pixel(4, 4), kWhite);

  dc.blit({6, 6, 7, 7}, *source, {1, 1});
  EXPECT_EQ(image.pixel(6, 6), kWhite);

  // AND with the destination: the blue pixel over yellow gives black.
  dc.fillRect({5, 0, 10, 5}, Brush{BrushStyle::Solid, kYellow});
  dc.blit({5, 0, 7, 2}, *source, {0, 0}, BlitOp::SourceAnd);
  EXPECT_EQ(image.pixel(5, 0), rgb(255, 0, 0));
  EXPECT_EQ(image.pixel(5, 1), kBlack);
  EXPECT_EQ(image.pixel(6, 1), kYellow);
}

TEST(Bitmaps, BadSizesAreRefusedAndOutOfBoundsReadsNothing) {
  // Two rows at a stride of 8 need 16 bytes.
  const std::vector<std::uint8_t> data(15);
  EXPECT_FALSE(Bitmap::fromPixels(2, 2, data, 8)) << "one byte short";
  EXPECT_FALSE(Bitmap::fromPixels(2, 2, std::vector<std::uint8_t>(64), 4)) << "stride below a row";
  EXPECT_FALSE(Bitmap::fromPixels(0, 2, data, 8));
  EXPECT_FALSE(Bitmap::fromPixels(-1, 2, data, 8));
  // A constructor cannot return a failure, so a refused size shows as a width of 0.
  Bitmap huge(100000, 10);
  EXPECT_EQ(huge.width(), 0);
  for (const Size bad : {Size{0, 2}, Size{-1, 2}, Size{100000, 10}, Size{10, 100000}})
    EXPECT_EQ(Bitmap::unfilled(bad.cx, bad.cy).width(), 0) << bad.cx << " x " << bad.cy;
  Bitmap small(2, 2);
  EXPECT_EQ(small.pixel(2, 0), 0xFFFFFFFFu);
  EXPECT_EQ(small.pixel(0, -1), 0xFFFFFFFFu);
}

// An unfilled bitmap owns its pixels as any other: drawn on, moved, blitted
// and freed once (the leak checker sees a second free or none).
TEST(Bitmaps, AnUnfilledBitmapIsDrawnOnAndFreedAsAnyOther) {
  Bitmap made = Bitmap::unfilled(3, 2);
  ASSERT_EQ(made.width(), 3);
  ASSERT_EQ(made.height(), 2);
  {
    MemoryContext mem(made);
    // The pixels of an unfilled bitmap have no known value, so the first fill covers them all
    // before one corner is marked.
    mem.dc().fillRect({0, 0, 3, 2}, Brush{BrushStyle::Solid, kYellow});
    mem.dc().fillRect({2, 1, 3, 2}, Brush{BrushStyle::Solid, kBlack});
  }
  Bitmap moved = std::move(made);
  Bitmap image(4, 4);
  MemoryContext mem(image);
  mem.dc().blit({1, 1, 4, 3}, moved, {0, 0});
  EXPECT_EQ(image.pixel(1, 1), kYellow);
  // The marked source pixel (2,1) lands at 1 + 2, 1 + 1.
  EXPECT_EQ(image.pixel(3, 2), kBlack);
  EXPECT_EQ(image.pixel(0, 0), kWhite);
}

TEST(Bitmaps, AMemoryContextTakesTheUnitsPerInchOfItsModel) {
  Bitmap page(10, 10), thumb(5, 5);
  MemoryContext printer(page, {300, 600});
  // Only the resolution comes from the model; the device size is that of the context's own bitmap.
  MemoryContext compatible(thumb, printer.dc());
  EXPECT_EQ(compatible.dc().unitsPerInch(), (Size{300, 600}));
  EXPECT_EQ(compatible.dc().deviceSize(), (Size{5, 5}));
}

}  // namespace
}  // namespace ostrell::gdi
