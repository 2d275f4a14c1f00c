// How the view draws the selected area and the media around the sheet, the
// rules of the mouse (area selection and panning) and the view settings the
// frame writes at the end. Everything here is arithmetic and choices over the
// view state, so it is checked without windows.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "afpviewer/winvw_view_state.h"
#include "platform/gdi/device_context.h"

enum WinvwColour { kBlack = 0, kWhite = 1, kGrey = 2, kRed = 3, kGreen = 4, kBlue = 5, kYellow = 6 };

// The look record the view shares with the output driver and the notes
// library: flags and four colour codes, then bytes only those two read.
struct WinvwSelectionLook {
  int flags = 0x100D;
  int border = kBlack, mark = kYellow, media = kWhite, selectArea = kWhite;
  unsigned char libraryBytes[17] = {};
};
inline constexpr int kLookColours = 0x0001;    // the colours apply
inline constexpr int kLookAreaOnly = 0x0002;   // only the selected area of the page is drawn
inline constexpr int kLookBorder = 0x0004;     // the border is drawn
inline constexpr int kLookSolid = 0x0100;
inline constexpr int kLookThick = 0x0200;
WinvwSelectionLook& WinvwLook();

// "Black" 0 ... "Yellow" 6; another text gives `otherwise`.
int WinvwColourCode(std::string_view name, int otherwise);
// The name of a code; "White" for an unknown one.
std::string WinvwColourName(int code);
ostrell::gdi::Colour WinvwColourValue(int code);
// The record as the settings make it at start.
WinvwSelectionLook WinvwLookFromSettings(bool showSelectAreaOnly, std::string_view borderType,
                                         std::string_view borderSize, std::string_view mark,
                                         std::string_view media, std::string_view selectArea);

// Pen and brush for the selected area (hollow: the null brush). A thick
// border is a 20-unit pen drawn even when the border flag is off.
struct WinvwLookTools {
  ostrell::gdi::Pen pen;
  ostrell::gdi::Brush brush;
};
WinvwLookTools WinvwSelectionTools(const WinvwSelectionLook& look, bool hollow);
WinvwLookTools WinvwMediaTools(const WinvwSelectionLook& look);
// Whether the paint clips the page to the selected area.
bool WinvwClipsToArea(const WinvwSelectionLook& look);

// Area selection: the rectangle in pixels from a press at `start` to a release
// at `end` (limited to the client), or false when it selects nothing (10
// pixels or less on an axis, or up or to the left).
bool WinvwDraggedArea(int startX, int startY, int endX, int endY, int clientWidth, int clientHeight, int out[4]);

// Panning: the delta of one axis for a move from `start` to `current` (page
// units), 0 below 31 units; `size` is the sheet's extent on that axis.
int WinvwPanAxisDelta(int start, int current, int size);
inline constexpr int kWinvwPanThreshold = 31;

// The view settings the frame writes at the end, in their order.
struct WinvwSavedView {
  bool shrinkToFit, rotateToFit, caseSensitive, searchOverlay, autosize, showNotes;
  int pageToPage;  // 610, 611 or 612
  int imageView, imageColour, textFidelity;
};
std::vector<std::pair<std::string, std::string>> WinvwViewSettings(const WinvwSavedView& s,
                                                                   const WinvwSelectionLook& look);
