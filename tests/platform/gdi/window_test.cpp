// The window side: a DeviceContext over wx's cairo renderer.
#include <wx/dcgraph.h>
#include <wx/dcmemory.h>

#include "platform/gdi/window_context.h"
#include "tests/support/gui/gui_test.h"

namespace ostrell::gdi {
namespace {

class WindowContextTest : public ostrell::test::GuiTest {};

// The inner block ends before the bitmap is read, because wx needs the drawing contexts gone
// before the pixels can be relied on.
TEST_F(WindowContextTest, DrawsThroughTheGraphicsContextInPixels) {
  wxBitmap bitmap(100, 100, 24);
  {
    wxMemoryDC memory(bitmap);
    memory.SetBackground(*wxWHITE_BRUSH);
    memory.Clear();
    wxGCDC gcdc(memory);
    auto dc = windowContext(gcdc);
    ASSERT_TRUE(dc);
    EXPECT_EQ(dc->deviceSize(), (Size{100, 100}));
    EXPECT_GT(dc->unitsPerInch().cx, 0);
    dc->setMapMode(MapMode::Anisotropic);
    dc->setWindowExt({100, 100});
    // Extents of 100 and 150 make one logical unit cover one and a half pixels.
    dc->setViewportExt({150, 150});
    dc->selectPen(Pen{PenStyle::Null});
    dc->selectBrush(Brush{BrushStyle::Solid, rgb(0, 0, 0)});
    dc->rectangle({0, 0, 40, 40});
  }
  const wxImage image = bitmap.ConvertToImage();
  int black = 0;
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 100; ++x) black += image.GetRed(x, y) == 0 && image.GetBlue(x, y) == 0;
  // A side of 40 units becomes 40 * 150 / 100 = 60 pixels, so pixel 59 is the last black one. A
  // blended edge pixel would not count as black.
  EXPECT_EQ(black, 60 * 60);
  EXPECT_EQ(image.GetRed(59, 59), 0);
  EXPECT_EQ(image.GetRed(60, 60), 255);
}

}  // namespace
}  // namespace ostrell::gdi
