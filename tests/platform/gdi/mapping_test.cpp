// Mapping modes, conversions between logical and device units, and the
// state stack.
#include <gtest/gtest.h>

#include "platform/gdi/device_context.h"
#include "tests/platform/gdi/pixels.h"

namespace ostrell::gdi {
namespace {
using namespace ostrell::gdi::test;

// Checks how a device context turns logical coordinates into device pixels and back, and how its
// state stack keeps mapping, colours, pen and clip. The conversion expected is (logical - window
// origin) * viewport extent / window extent + viewport origin. A table of cases runs it in both
// directions, while the other tests draw through a mapping, try refused extents and unwind saved
// states. The mode is set before the extents, because the text mode ignores them.
TEST(Mapping, AnisotropicHundredToHundredFiftyCoversHundredFiftyPixels) {
  Bitmap image(200, 200);
  MemoryContext mem(image);
  DeviceContext& dc = mem.dc();
  dc.setMapMode(MapMode::Anisotropic);
  dc.setWindowExt({100, 100});
  dc.setViewportExt({150, 150});
  // Without a pen the fill alone must reach every edge: 100 * 150 / 100 = 150 pixels each way.
  dc.selectPen(Pen{PenStyle::Null});
  dc.selectBrush(Brush{BrushStyle::Solid, kBlack});
  dc.rectangle({0, 0, 100, 100});
  EXPECT_EQ(inkBox(image), (Rect{0, 0, 150, 150}));
  EXPECT_EQ(count(image, kBlack), 150 * 150);
}

// One row of the table, filled by position, so the field order matters. The two points must
// convert into each other exactly, which calls for values that divide without remainder. The last
// field is the viewport extent the context reports once the mode has adjusted it.
struct MappingCase {
  const char* name;
  MapMode mode;
  Size windowExt, viewportExt;
  Point windowOrg, viewportOrg;
  Point logical, device;
  Size effectiveViewport;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// struct.
void PrintTo(const MappingCase& c, std::ostream* os) { *os << c.name; }

class MappingTable : public ::testing::TestWithParam<MappingCase> {};

TEST_P(MappingTable, ConvertsBothWays) {
  const MappingCase& c = GetParam();
  Bitmap image(4, 4);
  MemoryContext mem(image);
  DeviceContext& dc = mem.dc();
  dc.setMapMode(c.mode);
  dc.setWindowExt(c.windowExt);
  // The isotropic mode fits the viewport to the window extent, which is therefore set first.
  dc.setViewportExt(c.viewportExt);
  dc.setWindowOrg(c.windowOrg);
  dc.setViewportOrg(c.viewportOrg);
  EXPECT_EQ(dc.toDevice(c.logical), c.device);
  EXPECT_EQ(dc.toLogical(c.device), c.logical);
  EXPECT_EQ(dc.viewportExt(), c.effectiveViewport);
}

// With both origins, (60 - 10) * 200 / 100 + 5 = 105. With the upward axis, 1000 * -100 / 1000 +
// 500 = 400. The isotropic row has scales of 3 and 1.5, so 1.5 gives 150 and -150. The names
// become part of the test names and must be unique.
INSTANTIATE_TEST_SUITE_P(
    Modes, MappingTable,
    ::testing::Values(
        // The text mode ignores extents; only origins move.
        MappingCase{"TextIgnoresExtents", MapMode::Text, {10, 10}, {30, 30}, {5, 7}, {100, 200}, {15, 17},
                    {110, 210}, {1, 1}},
        MappingCase{"AnisotropicScalesEachAxis", MapMode::Anisotropic, {100, 200}, {300, 100}, {0, 0}, {0, 0},
                    {100, 200}, {300, 100}, {300, 100}},
        MappingCase{"OriginsOfBothSides", MapMode::Anisotropic, {100, 100}, {200, 200}, {10, 20}, {5, 6},
                    {60, 70}, {105, 106}, {200, 200}},
        MappingCase{"YAxisUpward", MapMode::Anisotropic, {1000, 1000}, {100, -100}, {0, 0}, {0, 500},
                    {1000, 1000}, {100, 400}, {100, -100}},
        // The smaller scale wins on both axes; the sign of each axis stays.
        MappingCase{"IsotropicKeepsAspect", MapMode::Isotropic, {100, 100}, {300, -150}, {0, 0}, {0, 0},
                    {100, 100}, {150, -150}, {150, -150}},
        MappingCase{"IsotropicTallViewport", MapMode::Isotropic, {200, 100}, {100, 400}, {0, 0}, {0, 0},
                    {200, 100}, {100, 50}, {100, 50}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Mapping, ZeroExtentsAreRefusedAndTextModeResetsExtents) {
  Bitmap image(4, 4);
  MemoryContext mem(image);
  DeviceContext& dc = mem.dc();
  dc.setMapMode(MapMode::Anisotropic);
  dc.setWindowExt({10, 10});
  dc.setViewportExt({20, 20});
  // One zero is enough to drop the whole call, so 10 to 20 stays in force and 10 still maps to 20.
  dc.setWindowExt({0, 5});
  dc.setViewportExt({5, 0});
  EXPECT_EQ(dc.toDevice(Point{10, 10}), (Point{20, 20}));
  dc.setMapMode(MapMode::Text);
  EXPECT_EQ(dc.toDevice(Point{10, 10}), (Point{10, 10}));
}

TEST(Mapping, SaveAndRestoreFollowTheStack) {
  Bitmap image(20, 20);
  MemoryContext mem(image);
  DeviceContext& dc = mem.dc();
  dc.setTextColour(rgb(1, 2, 3));
  EXPECT_EQ(dc.save(), 1);
  dc.setMapMode(MapMode::Anisotropic);
  dc.setWindowExt({1, 1});
  dc.setViewportExt({2, 2});
  dc.setTextColour(rgb(4, 5, 6));
  dc.intersectClip({0, 0, 5, 5});  // 10x10 pixels
  EXPECT_EQ(dc.save(), 2);
  // Pen and raster op change after the second save, so the single restore takes back these two and
  // keeps the mapping, text colour and clip set before it.
  dc.selectPen(Pen{PenStyle::Dot, 3, kBlack});
  dc.setRasterOp(RasterOp::Not);

  EXPECT_TRUE(dc.restore());  // pops one
  EXPECT_EQ(dc.pen().style, PenStyle::Solid);
  EXPECT_EQ(dc.rasterOp(), RasterOp::CopyPen);
  EXPECT_EQ(dc.textColour(), rgb(4, 5, 6));
  // Ten units are 20 pixels here, the whole bitmap; only the restored clip cuts the fill to 10 x
  // 10.
  dc.fillRect({0, 0, 10, 10}, Brush{BrushStyle::Solid, kBlack});
  EXPECT_EQ(inkBox(image), (Rect{0, 0, 10, 10})) << "the clip is part of the saved state";

  // One state is left on the stack. Both refused calls must leave it there for restore(1) below.
  EXPECT_FALSE(dc.restore(5));
  EXPECT_FALSE(dc.restore(-2));
  EXPECT_TRUE(dc.restore(1));  // back to the state saved at depth 1
  EXPECT_EQ(dc.mapMode(), MapMode::Text);
  EXPECT_EQ(dc.textColour(), rgb(1, 2, 3));
  dc.fillRect({0, 0, 20, 20}, Brush{BrushStyle::Solid, kBlack});
  EXPECT_EQ(count(image, kBlack), 400);
  EXPECT_FALSE(dc.restore());
}

TEST(Mapping, ADestroyedContextLeavesTheCairoStateBalanced) {
  Bitmap image(10, 10);
  MemoryContext outer(image);
  {
    // The inner context draws on the outer one's cairo handle and ends with two saves open. If its
    // clip survived, the fill below would reach 4 pixels instead of 100.
    DeviceContext inner(outer.dc().cairo(), {10, 10}, {96, 96});
    inner.save();
    inner.intersectClip({0, 0, 2, 2});
    inner.save();
  }
  outer.dc().fillRect({0, 0, 10, 10}, Brush{BrushStyle::Solid, kBlack});
  EXPECT_EQ(count(image, kBlack), 100);
}

}  // namespace
}  // namespace ostrell::gdi
