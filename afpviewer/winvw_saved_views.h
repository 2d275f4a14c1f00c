// Named views in the settings and the history of views the user came from.
// A named view is a section "View:" and its name holding the zoom, origin,
// selected area, paper and presentation as decimal texts.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "afpviewer/winvw_view_state.h"

// The presentation's text in a named view; an unknown value is PORTRAIT.
const char* WinvwPresentationText(int presentation);
int WinvwPresentationOfText(std::string_view text);

// Writes the view into the section, key by key: the first write that fails
// ends it (the settings store reported it), the home values set up to there.
// Answers 1 when every key was written, which also empties the view history.
int WinvwSaveView(const std::string& section);

// A named view as the settings hold it, each missing value its default.
struct WinvwStoredView {
  int zoomFactor = 1000, originX = 0, originY = 0;
  int area[4] = {0, 0, 0, 0};
  int paperSizeIndex = 0;
  int presentation = kPortrait;
};
WinvwStoredView WinvwReadView(const std::string& section);
// The list of view names: every name followed by ";;", read in upper case;
// what follows the last ";;" is no name.
inline constexpr int kWinvwViewNamesSize = 512;
std::vector<std::string> WinvwViewNamesOf(std::string_view names);
// The list without that name's entry; other names that hold it stay whole.
std::string WinvwWithoutViewName(std::string_view names, std::string_view name);

// A view counts as stored when its Zoom reads as a nonzero number.
bool WinvwViewStored(const std::string& section);

// Ten views, each zoom, origin x and y and the area's four sides; an entry
// whose zoom is 0 is empty, and the filled ones run from entry 0 up.
inline constexpr int kWinvwViewHistorySize = 10;
using WinvwViewHistoryEntry = std::array<int32_t, 7>;
std::array<WinvwViewHistoryEntry, kWinvwViewHistorySize>& WinvwViewHistory();
// The present view becomes the latest entry, unless the history is full or
// (from the third entry on) the latest one has the same zoom and area.
void WinvwPushViewHistory();
// The latest entry becomes the view and leaves the history; with none the
// view is 100%, at the start, without area. Always 1.
int WinvwPopViewHistory();
void WinvwClearViewHistory();
void WinvwClearViewHistoryEntry(int index);
