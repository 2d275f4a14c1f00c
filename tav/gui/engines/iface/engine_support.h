// What the document engines share besides their scrolling: the table they
// start from, the colours of the option letters, the user's message about a
// library that would not load, the message boxes they show with one
// inserted text, and the rubber band of an area selection.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/gdi/device_context.h"
#include "platform/os/library.h"
#include "platform/ui/resource_ids.h"
#include "tav/gui/engines/iface/doc_engine.h"
#include "tav/gui/engines/iface/print_request.h"

namespace docengine {

// Messages more than one engine shows.
inline constexpr ostrell::ui::TextId kMsgNoMemory{10024};
inline constexpr ostrell::ui::TextId kMsgCannotOpenFile{10031};
inline constexpr ostrell::ui::TextId kMsgCannotLoadLibrary{10043};
inline constexpr ostrell::ui::TextId kMsgMissingEntry{10064};

// A table in which every entry is unsupported: Engine_ReturnZero where the
// callers read a result, Engine_DoNothing elsewhere, no PrintViaReader. An
// engine fills in what it supports.
DocEngineTable unsupportedTable();

// The colour of a background, header or selection letter: '0' grey, 'B'
// black, 'G' green, 'L' blue, 'R' red, 'Y' yellow, any other white.
ostrell::gdi::Colour letterColour(char letter);

// An error box of the language library's text with insert in its place.
void showMessageWith(int textId, const char* insert);
inline void showMessageWith(int textId, const std::string& insert) { showMessageWith(textId, insert.c_str()); }

// Loads one of an engine's libraries by its product name (or a path); when it
// is missing the user is told the file looked for (kMsgCannotLoadLibrary).
std::optional<ostrell::os::Library> loadEngineLibrary(const std::string& name);

// The 0-based pages a kind letter of ExtractPages or PrintPage names: 'A'
// every page to last, 'C' the current one, 'S' those rangePages(range,
// pages) appends for each range of the list, which may loop back on itself
// and ends where it was entered. Any other letter names none.
template <class RangePages>
std::vector<int32_t> pagesOfKind(char kind, int32_t current, int32_t last, const PrintPageRange* ranges,
                                 RangePages&& rangePages) {
  std::vector<int32_t> pages;
  if (kind == 'A') {
    for (int32_t p = 0; p <= last; ++p) pages.push_back(p);
  } else if (kind == 'C') {
    pages.push_back(current);
  } else if (kind == 'S') {
    for (const PrintPageRange* r = ranges; r != nullptr; r = r->next == ranges ? nullptr : r->next)
      rangePages(*r, pages);
  }
  return pages;
}

// The rubber band of an area selection follows the mouse to p, a window
// point already held inside the page: it shows only while it runs right of
// and below its anchor, and keeps its last corner while it does not. True
// when the window must be drawn again.
template <class Mouse>
bool followBand(Mouse& mouse, ostrell::gdi::Point p) {
  const bool wasDrawn = mouse.bandDrawn;
  mouse.bandDrawn = p.x > mouse.anchor.x && p.y > mouse.anchor.y;
  if (mouse.bandDrawn) mouse.end = p;
  return wasDrawn || mouse.bandDrawn;
}

}  // namespace docengine
