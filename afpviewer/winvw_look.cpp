/*
 * Turns the stored look of selections and media into pens and brushes, and turns view settings
 * back into name and text pairs for saving. A colour is a code from 0 to 6 that indexes both the
 * name table and the value table. WinvwLook holds the shared look, while the tool functions work
 * on whichever look they are passed and change nothing in it. Two further helpers do the mouse
 * arithmetic for dragging out an area and for panning.
 */
#include "afpviewer/winvw_look.h"

#include <algorithm>
#include <array>
#include <climits>

namespace gdi = ostrell::gdi;

namespace {

// A name's position is its colour code, so the order must match the values in WinvwColourValue:
// "Red" is 3 and its value there is rgb(180, 0, 0).
constexpr std::array<const char*, 7> kColourNames = {"Black", "White", "Grey", "Red", "Green", "Blue", "Yellow"};
constexpr int kThickBorder = 20;

const char* flagText(bool on) { return on ? "TRUE" : "FALSE"; }

}  // namespace

WinvwSelectionLook& WinvwLook() {
  static WinvwSelectionLook look;
  return look;
}

// The comparison is exact, including case: "red" is not found and gives `otherwise`.
int WinvwColourCode(std::string_view name, int otherwise) {
  for (std::size_t i = 0; i < kColourNames.size(); ++i)
    if (name == kColourNames[i]) return static_cast<int>(i);
  return otherwise;
}

// A code outside 0 to 6 becomes "White", in line with WinvwColourValue, which falls back to white
// too.
std::string WinvwColourName(int code) {
  return code >= 0 && code < static_cast<int>(kColourNames.size()) ? kColourNames[static_cast<std::size_t>(code)]
                                                                    : "White";
}

// The same colours as the pens and brushes of the output record.
gdi::Colour WinvwColourValue(int code) {
  static constexpr std::array<gdi::Colour, 7> values = {gdi::rgb(0, 0, 0),     gdi::rgb(255, 255, 255),
                                                        gdi::rgb(128, 128, 128), gdi::rgb(180, 0, 0),
                                                        gdi::rgb(0, 180, 0),   gdi::rgb(0, 0, 180),
                                                        gdi::rgb(200, 200, 0)};
  return code >= 0 && code < 7 ? values[static_cast<std::size_t>(code)] : values[1];
}

WinvwSelectionLook WinvwLookFromSettings(bool showSelectAreaOnly, std::string_view borderType,
                                         std::string_view borderSize, std::string_view mark,
                                         std::string_view media, std::string_view selectArea) {
  // Starts from the default look and only adds flags. The border colour and the kLookColours flag
  // are not among the settings read here, so they keep their defaults.
  WinvwSelectionLook look;
  if (showSelectAreaOnly) look.flags |= kLookAreaOnly;
  if (borderType == "SOLID") look.flags |= kLookSolid;
  if (borderSize == "THICK") look.flags |= kLookThick;
  look.mark = WinvwColourCode(mark, kBlack);
  look.media = WinvwColourCode(media, kWhite);
  look.selectArea = WinvwColourCode(selectArea, kWhite);
  return look;
}

// Without kLookColours the result is a dotted black pen and a white brush, whatever else the look
// says. With it, the border colour, the flags and the select area colour decide.
WinvwLookTools WinvwSelectionTools(const WinvwSelectionLook& look, bool hollow) {
  const gdi::Pen dottedBlack{gdi::PenStyle::Dot, 0, WinvwColourValue(kBlack)};
  WinvwLookTools t{dottedBlack, gdi::Brush{gdi::BrushStyle::Solid, WinvwColourValue(kWhite)}};
  if ((look.flags & kLookColours) != 0) {
    const bool thick = (look.flags & kLookThick) != 0, solid = (look.flags & kLookSolid) != 0;
    const gdi::Colour colour = WinvwColourValue(look.border);
    // Black, red, green and blue can be thick, solid or dotted, and thick wins over solid. White,
    // grey and yellow are drawn solid in either width. Another code keeps the dotted black pen.
    switch (look.border) {
      case kBlack:
      case kRed:
      case kGreen:
      case kBlue:
        if (thick) t.pen = gdi::Pen{gdi::PenStyle::Solid, kThickBorder, colour};
        else if (solid) t.pen = gdi::Pen{gdi::PenStyle::Solid, 0, colour};
        else t.pen = gdi::Pen{gdi::PenStyle::Dot, 0, colour};
        break;
      case kWhite:
      case kGrey:
      case kYellow: t.pen = gdi::Pen{gdi::PenStyle::Solid, thick ? kThickBorder : 0, colour}; break;
      default: break;
    }
    // Without kLookBorder the pen is dropped, except for a thick border in a known colour. Red
    // with only kLookColours and kLookSolid set gives no outline; adding kLookThick gives a solid
    // red one 20 wide.
    if ((look.flags & kLookBorder) == 0 && !(thick && look.border >= kBlack && look.border <= kYellow))
      t.pen = gdi::Pen{gdi::PenStyle::Null, 0, 0};
    t.brush = gdi::Brush{gdi::BrushStyle::Solid, WinvwColourValue(look.selectArea)};
  }
  // Comes last so that it overrides the brush of both the plain and the coloured case; the pen
  // stays.
  if (hollow) t.brush = gdi::Brush{gdi::BrushStyle::Null, 0};
  return t;
}

WinvwLookTools WinvwMediaTools(const WinvwSelectionLook& look) {
  const gdi::Colour white = WinvwColourValue(kWhite);
  if ((look.flags & kLookColours) == 0) return {gdi::Pen{gdi::PenStyle::Solid, 0, white}, gdi::Brush{gdi::BrushStyle::Solid, white}};
  // A media code outside the table gives a white outline with no fill, unlike the plain case
  // above, which fills with white.
  if (look.media < kBlack || look.media > kYellow)
    return {gdi::Pen{gdi::PenStyle::Solid, 0, white}, gdi::Brush{gdi::BrushStyle::Null, 0}};
  const gdi::Colour c = WinvwColourValue(look.media);
  return {gdi::Pen{gdi::PenStyle::Solid, 0, c}, gdi::Brush{gdi::BrushStyle::Solid, c}};
}

// The plain look clips as well; only a coloured look without kLookAreaOnly does not.
bool WinvwClipsToArea(const WinvwSelectionLook& look) {
  return (look.flags & kLookColours) == 0 || (look.flags & kLookAreaOnly) != 0;
}

bool WinvwDraggedArea(int startX, int startY, int endX, int endY, int clientWidth, int clientHeight, int out[4]) {
  endX = std::min(endX, clientWidth);
  endY = std::min(endY, clientHeight);
  // Tested after the end is cut to the client area: a drag from 95 to 300 in a width of 100 counts
  // as 5 and is refused. More than 10 is needed both ways, so 100 to 110 fails and 100 to 111
  // passes. A drag to the left or upwards gives a negative size and fails too. On false, `out` is
  // left untouched.
  if (endX - startX <= 10 || endY - startY <= 10) return false;
  out[0] = startX;
  out[1] = startY;
  out[2] = endX;
  out[3] = endY;
  return true;
}

int WinvwPanAxisDelta(int start, int current, int size) {
  // Subtracted in 64 bits, because two int positions far apart can differ by more than an int
  // holds.
  const long long distance = static_cast<long long>(current) - start;
  if (distance > -kWinvwPanThreshold && distance < kWinvwPanThreshold) return 0;
  // The origin moves by minus the delta; neither it nor the far edge may leave
  // the 32-bit range.
  const long long low = -static_cast<long long>(INT_MAX);
  const long long high = static_cast<long long>(INT_MAX) - size;
  // With a size of 1000 the delta stays between -2147483647 and 2147482647. The lower end is one
  // above INT_MIN, so the delta can be negated without overflow.
  return static_cast<int>(std::clamp(distance, low, std::max(low, high)));
}

std::vector<std::pair<std::string, std::string>> WinvwViewSettings(const WinvwSavedView& s,
                                                                   const WinvwSelectionLook& look) {
  static constexpr std::array<const char*, 7> imageColours = {"DEFAULT", "BLUE", "RED", "MAGENTA",
                                                              "GREEN", "CYAN", "YELLOW"};
  // Unknown values fall back to a default text here and in the choices below, so each setting gets
  // a valid word.
  const char* pageToPage = s.pageToPage == 611 ? "LastNamedView" : s.pageToPage == 612 ? "DefaultView" : "CurrentView";
  const char* imageView = s.imageView == 1 ? "LIGHT" : s.imageView == 2 ? "DRAFT" : s.imageView == 3 ? "COLOR" : "NORMAL";
  const char* imageColour = s.imageColour >= 1 && s.imageColour <= 6 ? imageColours[static_cast<std::size_t>(s.imageColour)]
                                                                     : "DEFAULT";
  // 2 and 4 are both written as "CHAR", so the saved text does not tell them apart.
  const char* fidelity = s.textFidelity == 1                           ? "WORD"
                         : s.textFidelity == 2 || s.textFidelity == 4 ? "CHAR"
                         : s.textFidelity == 3                         ? "DRAFT"
                                                                       : "LINE";
  // "SOLID", "THICK" and the colour names must stay spelled as WinvwLookFromSettings compares
  // them; it takes any other border text, such as "DASHED", as the flag being off.
  return {{"ShrinkToFit", flagText(s.shrinkToFit)},
          {"RotateToFit", flagText(s.rotateToFit)},
          {"CaseSensitive", flagText(s.caseSensitive)},
          {"SearchOverlay", flagText(s.searchOverlay)},
          {"Autosize", flagText(s.autosize)},
          {"ShowNotes", flagText(s.showNotes)},
          {"PageToPageView", pageToPage},
          {"ImageView", imageView},
          {"ImageColor", imageColour},
          {"TextFidelity", fidelity},
          {"ShowSelectAreaOnly", flagText((look.flags & kLookAreaOnly) != 0)},
          {"SelectBorderType", (look.flags & kLookSolid) != 0 ? "SOLID" : "DASHED"},
          {"SelectBorderSize", (look.flags & kLookThick) != 0 ? "THICK" : "NORMAL"},
          {"MarkColor", WinvwColourName(look.mark)},
          {"MediaColor", WinvwColourName(look.media)},
          {"SelectAreaColor", WinvwColourName(look.selectArea)}};
}
