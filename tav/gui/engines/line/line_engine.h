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

// --- the indexers' sample windows: selections, areas and finds in terms of
// the records and record columns of the input, a block of whole lines, a
// list of coloured areas, a record's raw text and carriage-control byte, a
// hit test and a found-line mark. GUI thread only.

// A selection or area as the sample window hands it over: the record (from 1
// on the page), the number of records it spans, the 1-based record column
// and the length (bytes on a double-byte page, else characters), the kind
// letter and fill flag of an area-list area, and the selected text.
struct LineAreaRecord {
  int32_t record;
  int32_t records;
  int32_t column;
  int32_t length;
  char kind;
  int32_t fill;
  char text[500];
};

// The selection modes the sample windows set for the whole process.
inline constexpr int kLineModeAreas = 2;     // areas on one displayed line
inline constexpr int kLineModeBlock = 3;     // whole displayed lines
inline constexpr int kLineModeAreaList = 4;  // areas anywhere, each with a kind and fill

// The loose number of the page's last line (page from 1); -1 without that page.
int32_t LineEngine_GetPageLastRecord(GuiDocView* doc, int32_t page);
int32_t LineEngine_GetSelectionCount(GuiDocView* doc);
// Writes at most capacity selections; answers how many.
int32_t LineEngine_GetSelections(GuiDocView* doc, LineAreaRecord* out, int32_t capacity);
// Replaces the selection by the areas (count 0 removes it); false and the
// old selection kept when an area is not fit for the mode. The scroll
// percentages go to h and v when given.
int32_t LineEngine_SetAreas(GuiDocView* doc, const LineAreaRecord* areas, int32_t count, int32_t* h, int32_t* v);
// The record's line with its control bytes in front, zero-terminated in size bytes.
int32_t LineEngine_GetRecordText(GuiDocView* doc, int32_t page, int32_t record, char* buffer, size_t size);
int32_t LineEngine_GetRecordControl(GuiDocView* doc, int32_t page, int32_t record, char* out);
// Pages the formatter prepares at the next opens (0 all).
void LineEngine_SetPageLimit(int32_t pages);
// 1 block mode, 2 area-list mode, 0 otherwise.
int32_t LineEngine_GetSelectionKind();
// 1 block, 2 area list, anything else line areas; a change removes the
// document's selection first. Documents opened later take the mode.
void LineEngine_SetSelectionMode(GuiDocView* doc, int32_t mode);
// The selection under a window point (from 0); -1 none.
int32_t LineEngine_AreaAtPoint(GuiDocView* doc, int32_t x, int32_t y);
// Marks a line of a page as found (a line index with lineNumbering, else
// the first line of that loose record number), shows it.
int32_t LineEngine_ShowFound(GuiDocView* doc, int32_t page, int32_t position, int32_t lineNumbering);
// Looks for text on a page from a position (record and record column, or
// line and character index with lineNumbering; negative: from the page's
// first or last line). Found: the position of the match and true; else the
// arguments stay as they were.
int32_t LineEngine_FindText(GuiDocView* doc, const char* text, int32_t matchCase, int32_t page, int32_t forward,
                            int32_t oneLineOnly, int32_t fixedColumn, int32_t* position, int32_t* column,
                            int32_t lineNumbering);

// Where the engine's messages go instead of its own message box (null: the
// box). A message during Open still fails the Open.
using LineMessageHook = void (*)(int id, const std::string& insert, const std::string& insert2);
void LineEngine_SetMessageHook(LineMessageHook hook);
