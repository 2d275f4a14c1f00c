/*
 * Moves the live view state to and from two places: named sections in the settings, and a short
 * in-memory history used as a stack. Saving writes the current view key by key and also makes it
 * the home view, then empties the history; reading returns a separate record and leaves the live
 * view alone. The history has no counter: a zoom of 0 marks a free entry, so pushing and popping
 * find the top by looking for the first free one. This works only while filled entries stay
 * without gaps and a pushed view has a nonzero zoom.
 */
#include "afpviewer/winvw_saved_views.h"

#include <algorithm>
#include <cctype>

#include "afpviewer/winvw_settings.h"

namespace {

// The position is the presentation's number, and the texts are stored in the settings: reordering
// or renaming them changes what existing views mean.
constexpr const char* kPresentationTexts[] = {"PORTRAIT", "LANDSCAPE90", "LANDSCAPE270", "2UP", "4UP", "PORTRAIT180"};
// In the order of selectedArea's four values; saving and reading both index it, so they stay in
// step.
constexpr const char* kAreaKeys[] = {"ClipULPosX", "ClipULPosY", "ClipLRPosX", "ClipLRPosY"};

bool empty(const WinvwViewHistoryEntry& e) { return e[0] == 0; }

// As filled entries have no gaps, the index is also the number of entries, 10 when the history is
// full.
int firstEmpty() {
  const auto& h = WinvwViewHistory();
  for (int i = 0; i < kWinvwViewHistorySize; ++i)
    if (empty(h[i])) return i;
  return kWinvwViewHistorySize;
}

}  // namespace

const char* WinvwPresentationText(int presentation) {
  return presentation >= 0 && presentation <= 5 ? kPresentationTexts[presentation] : kPresentationTexts[0];
}

int WinvwPresentationOfText(std::string_view text) {
  for (int p = 0; p <= 5; ++p)
    if (text == kPresentationTexts[p]) return p;
  return kPortrait;
}

int WinvwSaveView(const std::string& section) {
  WinvwViewState& v = WinvwView();
  const auto write = [&](const char* key, int value) {
    return WinvwStoreSetting(section, key, std::to_string(value)) == 1;
  };
  v.savedZoomFactor = v.zoomFactor;
  if (!write("Zoom", v.zoomFactor)) return 0;
  v.savedOriginX = v.originX;
  if (!write("OffsetX", v.originX)) return 0;
  v.savedOriginY = v.originY;
  if (!write("OffsetY", v.originY)) return 0;
  for (int i = 0; i < 4; ++i) {
    v.savedArea[i] = v.selectedArea[i];
    if (!write(kAreaKeys[i], v.selectedArea[i])) return 0;
  }
  if (!write("PaperSize", v.paperSizeIndex)) return 0;
  if (WinvwStoreSetting(section, "Presentation", WinvwPresentationText(v.presentation)) != 1) return 0;
  WinvwClearViewHistory();
  return 1;
}

WinvwStoredView WinvwReadView(const std::string& section) {
  WinvwStoredView s;
  s.zoomFactor = WinvwSettingInt(section, "Zoom", 1000);
  // A zero or negative zoom would be unusable and gets the default, though WinvwViewStored counts
  // a negative one as stored.
  if (s.zoomFactor <= 0) s.zoomFactor = 1000;
  s.originX = WinvwSettingInt(section, "OffsetX", 0);
  s.originY = WinvwSettingInt(section, "OffsetY", 0);
  for (int i = 0; i < 4; ++i) s.area[i] = WinvwSettingInt(section, kAreaKeys[i], 0);
  s.paperSizeIndex = WinvwSettingInt(section, "PaperSize", 0);
  // Size 16 leaves 15 characters, enough for the longest text, LANDSCAPE270, with 12.
  s.presentation = WinvwPresentationOfText(WinvwSettingString(section, "Presentation", "PORTRAIT", 16));
  return s;
}

std::vector<std::string> WinvwViewNamesOf(std::string_view names) {
  std::vector<std::string> out;
  for (std::size_t at = 0;;) {
    // "Home;;Detail;;x" gives HOME and DETAIL; the tail x has no separator after it and is
    // dropped.
    const std::size_t end = names.find(";;", at);
    if (end == std::string_view::npos) break;
    std::string name(names.substr(at, end - at));
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    out.push_back(std::move(name));
    at = end + 2;
  }
  return out;
}

std::string WinvwWithoutViewName(std::string_view names, std::string_view name) {
  std::string out;
  for (const std::string& entry : WinvwViewNamesOf(names))
    if (entry != name) out += entry + ";;";
  return out;
}

bool WinvwViewStored(const std::string& section) { return WinvwSettingInt(section, "Zoom", 0) != 0; }

std::array<WinvwViewHistoryEntry, kWinvwViewHistorySize>& WinvwViewHistory() {
  static std::array<WinvwViewHistoryEntry, kWinvwViewHistorySize> history{};
  return history;
}

void WinvwPushViewHistory() {
  auto& h = WinvwViewHistory();
  const WinvwViewState& v = WinvwView();
  // A full history drops the push: the views the user came from first stay.
  if (!empty(h[kWinvwViewHistorySize - 1])) return;
  const int i = firstEmpty();
  if (i >= 2) {
    const WinvwViewHistoryEntry& last = h[i - 1];
    // The origin is not compared, so a view that was merely scrolled adds no entry. The area
    // starts at element 3, after zoom and origin.
    if (last[0] == v.zoomFactor && std::equal(v.selectedArea, v.selectedArea + 4, last.begin() + 3)) return;
  }
  h[i] = {v.zoomFactor, v.originX, v.originY, v.selectedArea[0], v.selectedArea[1], v.selectedArea[2],
          v.selectedArea[3]};
}

int WinvwPopViewHistory() {
  auto& h = WinvwViewHistory();
  WinvwViewState& v = WinvwView();
  if (empty(h[0])) {
    v.zoomFactor = 1000;
    v.originX = v.originY = 0;
    std::fill(std::begin(v.selectedArea), std::end(v.selectedArea), 0);
    return 1;
  }
  // With three entries filled, firstEmpty gives 3 and the latest is 2; a full history gives 10 and
  // so 9.
  const int latest = firstEmpty() - 1;
  const WinvwViewHistoryEntry e = h[latest];
  v.zoomFactor = e[0];
  v.originX = e[1];
  v.originY = e[2];
  std::copy(e.begin() + 3, e.end(), v.selectedArea);
  if (latest == 0) WinvwClearViewHistory();
  else WinvwClearViewHistoryEntry(latest);
  return 1;
}

void WinvwClearViewHistory() {
  for (int i = 0; i < kWinvwViewHistorySize; ++i) WinvwClearViewHistoryEntry(i);
}

void WinvwClearViewHistoryEntry(int index) {
  if (index >= 0 && index < kWinvwViewHistorySize) WinvwViewHistory()[index].fill(0);
}
