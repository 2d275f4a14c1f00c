// Kept text layouts draw and measure exactly what the device context draws
// and measures, in every script and font, also once the keeping started over
// or the font changed between paints.
#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/font.h>
#include <wx/image.h>
#include <wx/settings.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/text_layouts.h"
#include "tests/support/gui/gui_test.h"

namespace ui = ostrell::ui;

namespace {

// Each text is drawn twice on equal grey bitmaps, once by the device context's own DrawText and
// once through TextLayouts, and the two pictures must match byte for byte; widths are compared
// with GetTextExtent in the same way. The helpers make a new memory DC on each call, so one
// TextLayouts passes through many short-lived contexts and carries its kept layouts between them.
// They set a transparent background before begin(), which refuses a solid one, and put draw() or
// width() between begin() and end().
constexpr int kWidth = 360, kHeight = 40;
const wxColour kPaper(230, 230, 230);

class TextLayoutsTest : public ostrell::test::GuiTest {};

// The picture of one text drawn either way on a grey bitmap.
wxImage picture(const wxFont& font, const std::string& text, const wxColour& colour, ui::TextLayouts* layouts) {
  wxBitmap bitmap(kWidth, kHeight, 24);
  wxMemoryDC dc(bitmap);
  dc.SetBackground(wxBrush(kPaper));
  dc.Clear();
  dc.SetFont(font);
  dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
  // A null layouts chooses the reference picture; both branches use the same place and colour, so
  // the pictures may differ only by the way of drawing.
  if (layouts == nullptr) {
    dc.SetTextForeground(colour);
    dc.DrawText(wxString::FromUTF8(text), 7, 5);
  } else {
    EXPECT_TRUE(layouts->begin(dc, font));
    layouts->draw(text, 7, 5, colour);
    layouts->end();
  }
  // The bitmap has to leave the DC before it is converted, as wx wants no bitmap read while a DC
  // still holds it.
  dc.SelectObject(wxNullBitmap);
  return bitmap.ConvertToImage();
}

// Measuring draws nothing, so a bitmap of 8 by 8 is enough for a text of any width.
int deviceWidth(const wxFont& font, const std::string& text) {
  wxBitmap bitmap(8, 8, 24);
  wxMemoryDC dc(bitmap);
  dc.SetFont(font);
  return dc.GetTextExtent(wxString::FromUTF8(text)).x;
}

int keptWidth(ui::TextLayouts& layouts, const wxFont& font, const std::string& text) {
  wxBitmap bitmap(8, 8, 24);
  wxMemoryDC dc(bitmap);
  dc.SetFont(font);
  dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
  EXPECT_TRUE(layouts.begin(dc, font));
  const int width = layouts.width(text);
  layouts.end();
  return width;
}

bool samePixels(const wxImage& a, const wxImage& b) {
  // Two empty pictures would prove nothing.
  bool ink = false;
  // Steps one RGB pixel at a time and looks at red and blue only. Each test colour differs from
  // the paper's 230 in both: black has 0, the red 200 and 90, white 255.
  for (int i = 0; i < 3 * a.GetWidth() * a.GetHeight(); i += 3)
    ink = ink || a.GetData()[i] != kPaper.Red() || a.GetData()[i + 2] != kPaper.Blue();
  EXPECT_TRUE(ink);
  // The sizes are compared first because std::equal reads as many bytes from b as a has.
  return a.GetWidth() == b.GetWidth() && a.GetHeight() == b.GetHeight() &&
         std::equal(a.GetData(), a.GetData() + 3 * a.GetWidth() * a.GetHeight(), b.GetData());
}

const std::vector<std::string> kTexts = {
    "X-1000012",      "100012",           "4,999.25",    "Ünïcødé straße", "e\xcc\x81t\xc3\xa9",
    "日本語のテキスト", "שלום עולם 12",     "مرحبا بالعالم", "tab\there",      "  leading and trailing  ",
    "WWWWWWWWWWWWWW", "iiiiiiiiiiiiiiii", "ﬁﬂ office"};

std::vector<wxFont> fonts() {
  const wxFont gui = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
  return {gui, gui.Bold(), gui.Scaled(1.7f), wxFont(wxFontInfo(10).Family(wxFONTFAMILY_TELETYPE)),
          wxFont(wxFontInfo(9).Family(wxFONTFAMILY_ROMAN).Italic())};
}

TEST_F(TextLayoutsTest, DrawAndMeasureAsTheDeviceContextDoes) {
  ui::TextLayouts layouts;
  const wxColour colours[] = {*wxBLACK, wxColour(200, 30, 90), wxColour(255, 255, 255)};
  int i = 0;
  for (const wxFont& font : fonts()) {
    for (const std::string& text : kTexts) {
      SCOPED_TRACE(font.GetNativeFontInfoDesc().utf8_string() + " / " + text);
      // The counter runs on across fonts. With 13 texts and 3 colours a text changes colour from
      // font to font: the first is black in font 0 and, as 13 % 3 is 1, red in font 1.
      const wxColour& colour = colours[i++ % 3];
      EXPECT_TRUE(samePixels(picture(font, text, colour, nullptr), picture(font, text, colour, &layouts)));
      EXPECT_EQ(keptWidth(layouts, font, text), deviceWidth(font, text));
    }
  }
}

TEST_F(TextLayoutsTest, KeepingStartsOverAndFontsChangeBetweenPaints) {
  // Room for 3 layouts against 13 texts makes the keeping start over several times within the
  // first loop.
  ui::TextLayouts layouts(3);
  const wxFont small = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
  const wxFont large = small.Scaled(2.0f);
  for (const std::string& text : kTexts) {
    EXPECT_EQ(keptWidth(layouts, small, text), deviceWidth(small, text)) << text;
    EXPECT_LE(layouts.kept(), 3u);
  }
  // The same texts in another font are not the kept ones.
  for (const std::string& text : {kTexts[0], kTexts[1]}) {
    EXPECT_EQ(keptWidth(layouts, large, text), deviceWidth(large, text)) << text;
    EXPECT_TRUE(samePixels(picture(large, text, *wxBLACK, nullptr), picture(large, text, *wxBLACK, &layouts)));
  }
}

TEST_F(TextLayoutsTest, LeavesToTheDeviceContextWhatItDrawsAroundTheText) {
  ui::TextLayouts layouts;
  wxBitmap bitmap(8, 8, 24);
  wxMemoryDC dc(bitmap);
  const wxFont gui = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
  // Set first, so that the three refusals below come from the font and not from the background
  // mode.
  dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
  EXPECT_FALSE(layouts.begin(dc, gui.Underlined()));
  EXPECT_FALSE(layouts.begin(dc, gui.Strikethrough()));
  EXPECT_FALSE(layouts.begin(dc, wxNullFont));
  dc.SetBackgroundMode(wxBRUSHSTYLE_SOLID);
  EXPECT_FALSE(layouts.begin(dc, gui));
  EXPECT_FALSE(ui::TextLayouts::takes(""));
  EXPECT_FALSE(ui::TextLayouts::takes("two\nlines"));
  EXPECT_TRUE(ui::TextLayouts::takes("one line"));
}

}  // namespace
