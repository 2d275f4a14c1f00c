// Pictures through the clipboard: the tests' fake and the real one.
#include <wx/image.h>

#include <gtest/gtest.h>

#include "platform/ui/clipboard.h"
#include "tests/support/gui/gui_test.h"

using namespace ostrell::ui;

namespace {

// Stores a generated picture through clipboard(), reads it back and compares it channel by
// channel, first with a fake in place and then without one. Both tests go on to store text and
// expect the picture to be gone, so a new item must replace the old one whatever its kind.
class ClipboardTest : public ostrell::test::GuiTest {};

// A picture whose every pixel differs from its neighbours.
wxImage pattern() {
  wxImage image(13, 7, false);
  for (int y = 0; y < image.GetHeight(); ++y)
    for (int x = 0; x < image.GetWidth(); ++x)
      image.SetRGB(x, y, static_cast<unsigned char>(x * 19), static_cast<unsigned char>(y * 37),
                   static_cast<unsigned char>((x * 7 + y * 11) % 256));
  return image;
}

void expectSamePixels(const wxImage& got, const wxImage& want) {
  // A missing picture arrives here as an empty wxImage through value_or, and stops at this check
  // before its pixels are read.
  ASSERT_TRUE(got.IsOk());
  ASSERT_EQ(got.GetSize(), want.GetSize());
  for (int y = 0; y < want.GetHeight(); ++y)
    for (int x = 0; x < want.GetWidth(); ++x) {
      ASSERT_EQ(got.GetRed(x, y), want.GetRed(x, y)) << x << "," << y;
      ASSERT_EQ(got.GetGreen(x, y), want.GetGreen(x, y)) << x << "," << y;
      ASSERT_EQ(got.GetBlue(x, y), want.GetBlue(x, y)) << x << "," << y;
    }
}

TEST_F(ClipboardTest, APictureComesBackPixelForPixelThroughTheFake) {
  ostrell::test::FakeClipboard fake;
  EXPECT_EQ(clipboard().bitmap(), std::nullopt);
  ASSERT_TRUE(clipboard().setBitmap(pattern()));
  expectSamePixels(clipboard().bitmap().value_or(wxImage()), pattern());
  // One thing at a time, as on the real clipboard.
  EXPECT_EQ(clipboard().text(), std::nullopt);
  ASSERT_TRUE(clipboard().setText("page 3"));
  EXPECT_EQ(clipboard().bitmap(), std::nullopt);
  // An image without pixel data is refused.
  EXPECT_FALSE(clipboard().setBitmap(wxImage()));
}

TEST_F(ClipboardTest, APictureComesBackPixelForPixelThroughTheRealClipboard) {
  ASSERT_TRUE(clipboard().setBitmap(pattern()));
  expectSamePixels(clipboard().bitmap().value_or(wxImage()), pattern());
  ASSERT_TRUE(clipboard().setText("page 3"));
  EXPECT_EQ(clipboard().text(), "page 3");
  EXPECT_EQ(clipboard().bitmap(), std::nullopt);
}

}  // namespace
