// The line-data engine: the DocEngineTable of documents of type 'L' and of
// the find-all listings the view makes. Pages come from the line-data
// formatter (qvrline.h) and are drawn as a grid of fixed-size character cells
// in the chosen font, with background, green-bar bands, header colour,
// highlights and the selections of five mouse modes.
//
// Ownership: the engine's state is process-wide, made by LineEngine_Create
// and ended by LineEngine_Release (which writes the stored font back). Each
// Open makes the document's own view data, linked from the GuiDocView's
// engine handle, and Close frees it.
//
// Threads: creation, release and font changes run on the GUI thread; a
// document is used by the thread that opened it (the view, or the print
// worker with its own GuiDocView).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/ui/resource_ids.h"
#include "tav/gui/engines/iface/doc_engine.h"
#include "tav/gui/engines/iface/print_request.h"

namespace ostrell::gdi {
class DeviceContext;
}


// The font as the settings store keeps it: 60 bytes, the numbers in the
// machine's byte order, the face name NUL-terminated.
struct LineLogFont {
  int32_t height;
  int32_t width;
  int32_t escapement;  // -1 marks a font that was never stored
  int32_t orientation;
  int32_t weight;
  uint8_t italic;
  uint8_t underline;
  uint8_t strikeOut;
  uint8_t charSet;
  uint8_t outPrecision;
  uint8_t clipPrecision;
  uint8_t quality;
  uint8_t pitchAndFamily;
  char faceName[32];
};
static_assert(sizeof(LineLogFont) == 60);

// Message numbers of the engine.
namespace LineMsg {
inline constexpr ostrell::ui::TextId NoMemory{10024};
inline constexpr ostrell::ui::TextId CannotOpenData{10031};
inline constexpr ostrell::ui::TextId CannotReadData{10032};
inline constexpr ostrell::ui::TextId DbcsLibraryMissing{10043};
inline constexpr ostrell::ui::TextId NoPages{10063};
inline constexpr ostrell::ui::TextId DbcsEntryMissing{10064};
inline constexpr ostrell::ui::TextId NoFixedFace{10068};
inline constexpr ostrell::ui::TextId CannotFormat{10084};
inline constexpr ostrell::ui::TextId MapFileMissing{10085};
inline constexpr ostrell::ui::TextId CodePageNotConverted{10104};
inline constexpr ostrell::ui::TextId TextNotConverted{10105};
}  // namespace LineMsg

// Makes the engine once per process: reads the stored font, loads the
// double-byte library of the language folder, makes the formatter, picks
// the fixed face. Null after the failure was shown.
DocEngineTable* LineEngine_Create();
// Frees the formatter and the library and writes the stored font back.
void LineEngine_Release();
// Binds LineEngine_Create and LineEngine_Release to the viewer letter 'L'.
bool LineEngine_Bind();

// --- entry points of the view's font commands (the font dialog and its reset
// are the view's; these do what the engine does with their answer)

// Takes a font chosen for the document: with forDocumentOnly the document
// keeps it alone, otherwise it also becomes the stored font. Repaints.
void LineEngine_ChooseFont(GuiDocView* doc, const LineLogFont& font, bool forDocumentOnly);
// Puts the default font back for the document and as the stored font.
void LineEngine_ResetFont(GuiDocView* doc);
// Copies the document's font.
void LineEngine_GetFont(GuiDocView* doc, LineLogFont* out);
// The stored font of the engine (what LineEngine_Release writes).
LineLogFont LineEngine_StoredFont();

// The zoom that fits the document width into the window; applied, with both
// positions at 0. Answers the zoom.
int32_t LineEngine_FitWidth(GuiDocView* doc);

// One line of the find-all listing for the last found line: the format is
// filled with the digit count of the largest page's line count (1 to 5), the
// found line (from 1, also put in *outLine) and its text; a line feed
// follows. False when nothing was found or the write failed.
bool LineEngine_WriteFoundLine(GuiDocView* doc, FILE* file, const char* format, int32_t* outLine);
// The view's find mode: the text FindText gets is a compiled expression list.
void LineEngine_SetExpressionFind(GuiDocView* doc, bool expression);
// Highlights a line (from 1) of the current page as found.
void LineEngine_HighlightLine(GuiDocView* doc, int32_t line);

// The text CopyText puts on the clipboard ("\r\n" between lines).
std::string LineEngine_SelectedText(GuiDocView* doc);

// Printing: called before (start true) and after each printed page with the
// surface of that page; answers the surface to go on with (a print file's
// next page is a new one), or null to stop the print. Without a hook pages
// follow one another on the same surface.
using LinePageHook = ostrell::gdi::DeviceContext* (*)(ostrell::gdi::DeviceContext* dc, bool start, void* context);
void LineEngine_SetPageHook(LinePageHook hook, void* context);
