// What the document engines share besides their scrolling: the table they
// start from, the colours of the option letters, the user's message about a
// library that would not load, the message boxes they show with one
// inserted text, and the rubber band of an area selection.
#pragma once

#include <optional>
#include <string>

#include "platform/gdi/device_context.h"
#include "platform/os/library.h"
#include "platform/ui/resource_ids.h"
#include "tav/gui/engines/iface/doc_engine.h"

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
