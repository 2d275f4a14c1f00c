// The percent bar: its percent of a range, when it repaints, and its picture
// rendered off-screen (the text centred, the done part in the opposite
// colours, so the text reads over both parts).
#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/image.h>

#include <climits>

#include <gtest/gtest.h>

#include "tav/gui/widgets/percent_bar.h"
#include "tests/support/gui/gui_test.h"

namespace {

TEST(PercentOf, RangeTable) {
  struct Case {
    int32_t value, minimum, maximum, percent;
  } cases[] = {
      {0, 0, 100, 0},       {100, 0, 100, 100},  {42, 0, 100, 42},   {999, 0, 1000, 99},
      {15, 10, 20, 50},     {-5, -10, 0, 50},    {7, 7, 7, 100},     {6, 7, 7, 0},
      {INT32_MAX, INT32_MIN, INT32_MAX, 100},    {0, INT32_MIN, INT32_MAX, 50},
      {INT32_MIN, INT32_MIN, INT32_MAX, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CPercentBar::PercentOf(c.value, c.minimum, c.maximum), c.percent)
        << c.value << " in " << c.minimum << ".." << c.maximum;
}

class PercentBarTest : public ostrell::test::GuiTest {
 protected:
  CPercentBar* make(const wxSize& size, int32_t minimum = 0, int32_t maximum = 100) {
    auto* bar = new CPercentBar();
    EXPECT_TRUE(bar->Create(wxRect(wxPoint(0, 0), size), parent(), wxID_ANY, *wxWHITE, *wxBLACK, minimum, maximum));
    return bar;
  }
  static wxImage render(const CPercentBar& bar, const wxSize& size) {
    wxBitmap bitmap(size.x, size.y, 24);
    {
      wxMemoryDC dc(bitmap);
      bar.Render(dc, size);
    }
    return bitmap.ConvertToImage();
  }
  static bool dark(const wxImage& image, int x, int y) { return image.GetRed(x, y) < 96; }
  // The columns in [from, to) of the rows inside the bar whose pixels have
  // the other brightness than the background at (from, 4).
  struct Ink {
    int left = INT_MAX, right = -1, top = INT_MAX, bottom = -1;
    long count = 0;
  };
  static Ink ink(const wxImage& image, int from, int to) {
    Ink found;
    const bool background = dark(image, from, 4);
    for (int y = CPercentBar::kFrameWidth; y < image.GetHeight() - CPercentBar::kFrameWidth; ++y)
      for (int x = from; x < to; ++x)
        if (dark(image, x, y) != background) {
          found.left = std::min(found.left, x);
          found.right = std::max(found.right, x);
          found.top = std::min(found.top, y);
          found.bottom = std::max(found.bottom, y);
          ++found.count;
        }
    return found;
  }
};

TEST_F(PercentBarTest, RepaintsOnlyForAWholePercent) {
  CPercentBar* bar = make(wxSize(200, 24), 0, 1000);
  EXPECT_EQ(bar->Text(), "0%");
  bar->SetPos(9);  // 0.9%: still 0
  EXPECT_EQ(bar->Repaints(), 0);
  bar->SetPos(425);
  EXPECT_EQ(bar->Text(), "42%");
  bar->SetPos(429);
  EXPECT_EQ(bar->Repaints(), 1);
  bar->SetPos(1000);
  EXPECT_EQ(bar->Text(), "100%");
  bar->SetPos(0);
  EXPECT_EQ(bar->Text(), "0%");
  EXPECT_EQ(bar->Repaints(), 3);
}

TEST_F(PercentBarTest, EmptyRangeIsGuarded) {
  CPercentBar* bar = make(wxSize(100, 20), 5, 5);
  bar->SetPos(5);
  EXPECT_EQ(bar->Text(), "100%");
  bar->SetPos(4);
  EXPECT_EQ(bar->Text(), "0%");
}

TEST_F(PercentBarTest, PictureAtTheEndsAndHalfway) {
  const wxSize size(200, 24);
  CPercentBar* bar = make(size);

  // 0%: white everywhere but the black text, centred.
  wxImage none = render(*bar, size);
  EXPECT_FALSE(dark(none, 4, 4));
  EXPECT_FALSE(dark(none, 195, 19));
  Ink text = ink(none, 0, size.x);
  ASSERT_GT(text.count, 0);
  EXPECT_NEAR((text.left + text.right) / 2.0, size.x / 2.0, 3.0);
  EXPECT_NEAR((text.top + text.bottom) / 2.0, size.y / 2.0, 4.0);

  // 100%: the bar is black to its edge, the text white and still centred;
  // the frame around the bar keeps the face.
  bar->SetPos(100);
  wxImage full = render(*bar, size);
  EXPECT_TRUE(dark(full, 3, 3));
  EXPECT_TRUE(dark(full, 196, 20));
  EXPECT_FALSE(dark(full, 1, 1));
  EXPECT_FALSE(dark(full, 198, 22));
  Ink white = ink(full, 3, 197);
  ASSERT_GT(white.count, 0);
  EXPECT_NEAR((white.left + white.right) / 2.0, size.x / 2.0, 3.0);

  // 50%: the bar ends at 3 + 194 / 2 + 1; the text lies across the border,
  // white on black on the left and black on white on the right.
  bar->SetPos(50);
  wxImage half = render(*bar, size);
  const int border = 3 + 194 * 50 / 100 + 1;
  EXPECT_TRUE(dark(half, border - 1, 4));
  EXPECT_FALSE(dark(half, border, 4));
  Ink left = ink(half, 3, border);
  Ink right = ink(half, border, 197);
  EXPECT_GT(left.count, 0);
  EXPECT_GT(right.count, 0);
}

TEST_F(PercentBarTest, WindowTooSmallForItsText) {
  const wxSize size(10, 8);
  CPercentBar* bar = make(size);
  bar->SetPos(100);
  wxImage image = render(*bar, size);
  EXPECT_EQ(image.GetWidth(), 10);
  // Only the middle of the centred text fits: its pixels cross both edges.
  Ink white = ink(image, 3, 7);
  EXPECT_GT(white.count, 0);
}

}  // namespace
