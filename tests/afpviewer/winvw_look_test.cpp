// The look record of the selected area and the media, the mouse's rules for
// selecting and panning, and the view settings written at the end.
#include <gtest/gtest.h>

#include <climits>

#include "afpviewer/winvw_look.h"

namespace gdi = ostrell::gdi;

// Checks functions that turn settings into a look record, the record into pens and brushes, mouse
// positions into areas and pan distances, and the view state back into setting strings. The flags
// word ties them together: one value decides colours, border and clipping, and the saved settings
// are read from it again. No window is needed; each test fills in its own values and compares the
// results.
TEST(ViewerLook, TheSettingsMakeTheRecordAndUnknownColoursFallBack) {
  const WinvwSelectionLook start = WinvwLookFromSettings(false, "SOLID", "THICK", "Yellow", "White", "White");
  EXPECT_EQ(start.flags, 0x130D);
  EXPECT_EQ(start.border, kBlack);
  EXPECT_EQ(start.mark, kYellow);
  // The word solid stands in the size position here, where it does not count as thick, so neither
  // 0x200 nor 0x100 is set.
  const WinvwSelectionLook other = WinvwLookFromSettings(true, "DASHED", "solid", "Pink", "Pink", "Pink");
  EXPECT_EQ(other.flags, 0x100F) << "area only; a dashed, normal border";
  EXPECT_EQ(other.mark, kBlack) << "an unknown mark colour is black";
  EXPECT_EQ(other.media, kWhite);
  EXPECT_EQ(other.selectArea, kWhite);
}

TEST(ViewerLook, PenAndFillOfTheSelectedArea) {
  const gdi::Colour black = WinvwColourValue(kBlack), red = WinvwColourValue(kRed), grey = WinvwColourValue(kGrey);
  // The flags differ by single bits: 0x1 turns colours on, 0x4 allows a border, 0x100 makes it
  // solid and 0x200 thick. So 0x130D is both solid and thick and gets width 20, while 0x100D has
  // neither bit and gets a dotted pen of width 0.
  struct Case {
    int flags, border, selectArea;
    bool hollow;
    gdi::PenStyle pen;
    int width;
    gdi::Colour penColour;
    gdi::BrushStyle brush;
    gdi::Colour fill;
    const char* why;
  } cases[] = {
      {0x100C, kRed, kGrey, false, gdi::PenStyle::Dot, 0, black, gdi::BrushStyle::Solid, WinvwColourValue(kWhite),
       "without the colour flag: dotted black on white"},
      {0x130D, kRed, kGrey, false, gdi::PenStyle::Solid, 20, red, gdi::BrushStyle::Solid, grey, "thick wins over solid"},
      {0x110D, kRed, kGrey, false, gdi::PenStyle::Solid, 0, red, gdi::BrushStyle::Solid, grey, "solid"},
      {0x100D, kRed, kGrey, true, gdi::PenStyle::Dot, 0, red, gdi::BrushStyle::Null, 0, "dashed, hollow"},
      {0x100D, kGrey, kGrey, false, gdi::PenStyle::Solid, 0, grey, gdi::BrushStyle::Solid, grey,
       "grey has no dotted pen"},
      {0x1009, kRed, kGrey, false, gdi::PenStyle::Null, 0, 0, gdi::BrushStyle::Solid, grey,
       "without the border flag a thin border goes"},
      {0x1209, kRed, kGrey, false, gdi::PenStyle::Solid, 20, red, gdi::BrushStyle::Solid, grey,
       "a thick one is drawn all the same"},
      {0x100D, 9, kGrey, false, gdi::PenStyle::Dot, 0, black, gdi::BrushStyle::Solid, grey,
       "another code keeps the dotted black pen"},
  };
  for (const Case& c : cases) {
    WinvwSelectionLook look;
    look.flags = c.flags;
    look.border = c.border;
    look.selectArea = c.selectArea;
    const WinvwLookTools t = WinvwSelectionTools(look, c.hollow);
    EXPECT_EQ(t.pen.style, c.pen) << c.why;
    // A null pen draws nothing, so its width and colour are left unchecked; the same goes for the
    // fill of a null brush below.
    if (c.pen != gdi::PenStyle::Null) {
      EXPECT_EQ(t.pen.width, c.width) << c.why;
      EXPECT_EQ(t.pen.colour, c.penColour) << c.why;
    }
    EXPECT_EQ(t.brush.style, c.brush) << c.why;
    if (c.brush == gdi::BrushStyle::Solid) {
      EXPECT_EQ(t.brush.colour, c.fill) << c.why;
    }
  }
}

TEST(ViewerLook, MediaAndTheClipToTheArea) {
  WinvwSelectionLook look;
  look.media = kGreen;
  EXPECT_EQ(WinvwMediaTools(look).brush.colour, WinvwColourValue(kGreen));
  look.media = 12;
  EXPECT_EQ(WinvwMediaTools(look).brush.style, gdi::BrushStyle::Null) << "another code: no fill";
  // Bit 0x1 is now clear, so white replaces the green that is still set as media colour.
  look.flags = 0x100C;
  look.media = kGreen;
  EXPECT_EQ(WinvwMediaTools(look).brush.colour, WinvwColourValue(kWhite)) << "colours off: white";
  EXPECT_TRUE(WinvwClipsToArea(look)) << "colours off";
  look.flags = 0x100D;
  EXPECT_FALSE(WinvwClipsToArea(look));
  // Bit 0x2 asks for the area only, which brings the clip back although colours are on.
  look.flags = 0x100F;
  EXPECT_TRUE(WinvwClipsToArea(look)) << "area only";
}

// Both distances from the start at 100,100 must exceed ten: 111 is eleven away and selects, 110 is
// not enough however far the other axis goes. The end at 5000,900 is cut to the limits 400 and
// 300.
TEST(ViewerMouse, ADragSelectsOnlyWhenItGoesMoreThanTenPixelsRightAndDown) {
  struct Case {
    int endX, endY;
    bool selects;
    int right, bottom;
  } cases[] = {
      {111, 111, true, 111, 111}, {110, 150, false, 0, 0}, {150, 110, false, 0, 0},
      {50, 150, false, 0, 0},     {150, 50, false, 0, 0},  {5000, 900, true, 400, 300},
  };
  for (const Case& c : cases) {
    int area[4] = {0, 0, 0, 0};
    EXPECT_EQ(WinvwDraggedArea(100, 100, c.endX, c.endY, 400, 300, area), c.selects) << c.endX << "," << c.endY;
    if (c.selects) {
      EXPECT_EQ(area[0], 100);
      EXPECT_EQ(area[2], c.right) << "past the edge the drag ends at the edge";
      EXPECT_EQ(area[3], c.bottom);
    }
  }
}

// The result is the second value minus the first, and 0 up to a distance of 30 either way. At the
// extremes the plain difference would not fit an int; the result stops at -INT_MAX one way and at
// INT_MAX less the third argument the other.
TEST(ViewerMouse, PanningStartsAt31UnitsAndKeepsTheOriginInRange) {
  EXPECT_EQ(WinvwPanAxisDelta(100, 130, 6120), 0);
  EXPECT_EQ(WinvwPanAxisDelta(100, 70, 6120), 0);
  EXPECT_EQ(WinvwPanAxisDelta(100, 131, 6120), 31);
  EXPECT_EQ(WinvwPanAxisDelta(100, 69, 6120), -31);
  EXPECT_EQ(WinvwPanAxisDelta(INT_MAX, -INT_MAX, 6120), -INT_MAX);
  EXPECT_EQ(WinvwPanAxisDelta(-INT_MAX, INT_MAX, 6120), INT_MAX - 6120);
}

TEST(ViewerLook, TheEndWritesTheViewInOrder) {
  WinvwSavedView s{};
  s.shrinkToFit = true;
  s.autosize = true;
  s.pageToPage = 612;
  s.imageView = 3;
  s.imageColour = 4;
  s.textFidelity = 4;
  WinvwSelectionLook look;
  look.flags = 0x100F;
  look.mark = kYellow;
  look.media = kGrey;
  // 17 is written as White, the fallback for a code without a colour name.
  look.selectArea = 17;
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"ShrinkToFit", "TRUE"},          {"RotateToFit", "FALSE"},      {"CaseSensitive", "FALSE"},
      {"SearchOverlay", "FALSE"},       {"Autosize", "TRUE"},          {"ShowNotes", "FALSE"},
      {"PageToPageView", "DefaultView"}, {"ImageView", "COLOR"},       {"ImageColor", "GREEN"},
      {"TextFidelity", "CHAR"},         {"ShowSelectAreaOnly", "TRUE"}, {"SelectBorderType", "DASHED"},
      {"SelectBorderSize", "NORMAL"},   {"MarkColor", "Yellow"},       {"MediaColor", "Grey"},
      {"SelectAreaColor", "White"}};
  // Comparing vectors of pairs checks the order too, which the numbered lookups below rely on:
  // entry 6 is PageToPageView.
  EXPECT_EQ(WinvwViewSettings(s, look), expected);
  s.pageToPage = 0;
  s.imageView = 7;
  s.imageColour = 9;
  s.textFidelity = 3;
  const auto other = WinvwViewSettings(s, look);
  EXPECT_EQ(other[6].second, "CurrentView");
  EXPECT_EQ(other[7].second, "NORMAL");
  EXPECT_EQ(other[8].second, "DEFAULT");
  EXPECT_EQ(other[9].second, "DRAFT");
}
