// Printed pages: PDF and PostScript files read back with the PDF tools.
#include <gtest/gtest.h>

#include <cairo.h>

#include <cstring>
#include <tuple>
#include <vector>

#include "platform/gdi/surfaces.h"
#include "platform/os/process.h"
#include "tests/support/temp_dir.h"

namespace ostrell::gdi {
namespace {

// Produces pages as a print job does: a surface is made for a file or a writer function, its
// current page is drawn on through a device context, and finish completes the output and reports
// whether it succeeded. The result is then examined from outside, by rasterising the PDF and
// sampling pixels, by searching the PostScript text or by looking at the first bytes. Page sizes
// are in printer dots.
constexpr Size kLetter300{2550, 3300};  // 8.5 x 11 inches at 300 dots per inch

TEST(Pages, ARectangleLandsOnThePrintersDots) {
  ostrell::test::TempDir dir;
  const std::string pdf = (dir / "page.pdf").string();
  auto surface = PageSurface::toFile(PageFormat::Pdf, pdf, kLetter300, {300, 300});
  ASSERT_TRUE(surface);
  DeviceContext& dc = surface->page();
  EXPECT_EQ(dc.unitsPerInch(), (Size{300, 300}));
  EXPECT_EQ(dc.physicalPageSize(), kLetter300);
  EXPECT_EQ(dc.printingOffset(), (Point{0, 0}));
  // One inch square, one inch from the top left corner, in the engines'
  // usual mapping of 100 logical units to the inch.
  dc.setMapMode(MapMode::Anisotropic);
  dc.setWindowExt({100, 100});
  // 100 units become 300 dots, so the rectangle below covers dots 300 to 599 on both axes.
  dc.setViewportExt({300, 300});
  dc.selectPen(Pen{PenStyle::Null});
  dc.selectBrush(Brush{BrushStyle::Solid, rgb(0, 0, 0)});
  dc.rectangle({100, 100, 200, 200});
  // The file must be finished before another program reads it.
  ASSERT_TRUE(surface->finish());

  const std::string prefix = (dir / "page").string();
  // At 300 dots per inch one pixel of the image is one printer dot. With -singlefile the output
  // name is the prefix plus .png, without a page number.
  ASSERT_EQ(os::runProgram({"/usr/bin/pdftoppm", "-r", "300", "-png", "-singlefile", pdf, prefix}), 0);
  cairo_surface_t* png = cairo_image_surface_create_from_png((prefix + ".png").c_str());
  ASSERT_EQ(cairo_surface_status(png), CAIRO_STATUS_SUCCESS);
  EXPECT_EQ(cairo_image_surface_get_width(png), 2550);
  EXPECT_EQ(cairo_image_surface_get_height(png), 3300);
  cairo_surface_flush(png);
  const unsigned char* data = cairo_image_surface_get_data(png);
  const int stride = cairo_image_surface_get_stride(png);
  // Rows are found by the stride, which may exceed the width times 4. The mask drops the top byte,
  // which holds no colour.
  auto dark = [&](int x, int y) {
    std::uint32_t v;
    std::memcpy(&v, data + static_cast<size_t>(y) * stride + x * 4u, 4);
    return (v & 0xFFFFFF) < 0x808080;
  };
  // The outside points next to the square keep one pixel away, at 298 and 601, so a softened edge
  // at 299 or 600 does not matter.
  for (const auto& [x, y, inside] : std::vector<std::tuple<int, int, bool>>{
           {300, 300, true}, {599, 599, true}, {450, 450, true}, {298, 450, false},
           {601, 450, false}, {450, 298, false}, {450, 601, false}, {10, 10, false}}) {
    EXPECT_EQ(dark(x, y), inside) << x << "," << y;
  }
  cairo_surface_destroy(png);
}

TEST(Pages, PostScriptAndSeveralPages) {
  ostrell::test::TempDir dir;
  const std::string ps = (dir / "job.ps").string();
  {
    auto surface = PageSurface::toFile(PageFormat::PostScript, ps, {600, 600}, {300, 300});
    ASSERT_TRUE(surface);
    surface->page().textOut({10, 10}, "one");
    surface->nextPage();
    EXPECT_EQ(surface->page().mapMode(), MapMode::Text);
    surface->page().textOut({10, 10}, "two");
    EXPECT_TRUE(surface->finish());
  }
  const std::string text = ostrell::test::TempDir::read(ps);
  // Searching backwards from position 0 can only match at the very start.
  EXPECT_EQ(text.rfind("%!PS", 0), 0u);
  EXPECT_NE(text.find("%%Pages: 2"), std::string::npos);
}

TEST(Pages, BadSizesAndFailedWritesAreReported) {
  // Wrong sizes, a missing writer and a file that cannot be created are all refused before there
  // is a page to draw on.
  EXPECT_FALSE(PageSurface::toWriter(PageFormat::Pdf, [](auto) { return true; }, {0, 100}, {300, 300}));
  EXPECT_FALSE(PageSurface::toWriter(PageFormat::Pdf, [](auto) { return true; }, {100, 100}, {0, 300}));
  EXPECT_FALSE(PageSurface::toWriter(PageFormat::Pdf, nullptr, {100, 100}, {300, 300}));
  EXPECT_FALSE(PageSurface::toFile(PageFormat::Pdf, "/nonexistent-folder/x.pdf", {100, 100}, {300, 300}));

  // A writer that fails does not prevent creation; the failure is reported by finish.
  auto refusing = PageSurface::toWriter(PageFormat::Pdf, [](auto) { return false; }, {100, 100}, {300, 300});
  ASSERT_TRUE(refusing);
  refusing->page().rectangle({0, 0, 50, 50});
  EXPECT_FALSE(refusing->finish());

  // Declared before the surface so that it outlives it, as the writer appends to it by reference,
  // possibly in several pieces.
  std::vector<unsigned char> bytes;
  auto collecting = PageSurface::toWriter(
      PageFormat::Pdf,
      [&](std::span<const unsigned char> b) {
        bytes.insert(bytes.end(), b.begin(), b.end());
        return true;
      },
      {100, 100}, {300, 300});
  ASSERT_TRUE(collecting);
  EXPECT_TRUE(collecting->finish());
  ASSERT_GT(bytes.size(), 4u);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "%PDF");
}

}  // namespace
}  // namespace ostrell::gdi
