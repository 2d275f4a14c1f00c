// The line engine's own records: its process-wide state and the view data
// of one open document. Private to the engine and its tests.
#pragma once

#include <climits>
#include <cstdio>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/gdi/device_context.h"
#include "platform/gdi/rubber_band.h"
#include "platform/os/library.h"
#include "tav/cs/api/qvrcs_doc.h"
#include "tav/gui/engines/iface/gui_docview.h"
#include "tav/gui/engines/line/line_engine.h"
#include "tav/gui/engines/linefmt/qvrline.h"

namespace ostrell::lineengine {

using gdi::Colour;

inline constexpr int kNoSelection = -1;
inline constexpr int kNoLine = -1;
inline constexpr int kMinZoom = 10;
inline constexpr int kMaxZoom = 1000;
inline constexpr int kScrollBy = 31000;      // move by the given number of lines or columns
inline constexpr int kMultiByteColumns = 10000;
inline constexpr size_t kRawPiece = 32000;
inline constexpr size_t kMapBufferSize = 64000;
inline constexpr int kPrintMinWidth = 500;

// A segment of selection modes 2 and 4, on one line.
struct LineSegment {
  int start = kNoSelection;  // column
  int length = 0;            // columns
  int line = 0;
  int lineCount = 1;
  char colour = 'W';         // mode 4
  bool filled = false;       // mode 4
  // Set from record terms on a double-byte page: the bytes they named.
  int byteStart = -1;
  int byteLength = 0;
};

struct SavedPosition {
  int hPos = 0, hMax = 0, vPos = 0, vMax = 0, hPercent = 0;
};

struct LineView {
  GuiDocView* doc = nullptr;
  // What the formatter reads: a copy of the document's description, taken
  // again whenever the options are applied, so that two windows or a print
  // job of one document each read their own file; a listing's copy is
  // rewritten as host text.
  QvrOpenDoc description{};
  QvrOpenDoc* open = nullptr;  // &description
  QvrLineDoc* line = nullptr;
  gdi::DeviceContext* dc = nullptr;   // while painting or printing

  FILE* file = nullptr;
  int64_t savedFilePos = 0;
  std::string path;
  bool readStarted = false;
  bool errorDuringOpen = false;

  int clientW = 0, clientH = 0;
  int visCols = 0, visRows = 0;
  int docWidth = 0, pageHeight = 0;
  int hPos = 0, hMax = 0, vPos = 0, vMax = 0;
  int cellW = 8, dbcsCellW = 16, lineH = 16, ascent = 12;

  // block selection, columns absolute in the display text
  int selCol = kNoSelection, selWidth = 0, selLine = 0, selLines = 0;
  std::vector<LineSegment> segments;
  int foundLine = kNoLine, markedLine = kNoLine;
  int zoom = 100;
  int hPercent = 0;
  int currentPage = 0, lastPage = 0, foundPage = -1;
  bool conversionReported = false;

  char bkLetter = 'W', hdLetter = 'D', saLetter = 'W';
  Colour bk = gdi::rgb(255, 255, 255), hd = gdi::rgb(255, 255, 255), sel = gdi::rgb(255, 255, 255);
  char fidelity = 'L';
  char overstrike = 'S';
  int selMode = 0;
  SavedPosition saved;

  LineLogFont font{};
  bool ownFont = false;  // the font was chosen for this document only
  bool multiByte = false;
  bool listing = false;
  bool printing = false;
  bool expressionFind = false;  // FindText gets a compiled expression list

  // the mouse
  bool captured = false;
  bool dragged = false;
  bool rubberBand = false;
  gdi::RubberBand band;  // mode 0: the outline drawn over the page while dragging
  gdi::Point press{}, pointer{};
  std::string lengthText;  // mode 2: the number of selected characters while dragging
};

struct LineEngineState {
  std::mutex mutex;
  int indexerMode = 0;                 // the sample windows' selection mode; 0 none set
  int32_t pageLimit = 0;               // pages the formatter prepares at an open
  LineMessageHook messageHook = nullptr;
  QvrLineFormatter* formatter = nullptr;
  std::optional<os::Library> dbcsLibrary;
  const uint16_t* dbcsTable = nullptr;
  uint16_t dbcsTableSize = 0;
  std::string dbcsHostEncoding;  // the code page the table's entries are in (iconv name)
  LineLogFont stored{};
  LineLogFont defaultFont{};
  std::string mapFolder;
  std::set<int32_t> unknownCodePages;
  std::vector<char> mapBuffer;
  int localeKind = 22;
  int charSet = 0;
  DocEngineFeatures features{};
  bool created = false;
};

LineEngineState& engine();
LineView* viewOf(GuiDocView* doc);

// The colour of a letter and whether it is a known one.
Colour letterColour(char letter);
bool knownLetter(char letter);

// The font as the drawing surface takes it.
gdi::LogFont toLogFont(const LineLogFont& f);

// Shared helpers of the engine's files.
// Answers through an out parameter the caller may leave null.
inline void put(int32_t* out, int value) {
  if (out != nullptr) *out = value;
}
void syncDescription(LineView& v);
void repaint(LineView& v);
void updateRanges(LineView& v);
int percentOf(int pos, int max);
bool buildPage(LineView& v);
bool changePage(LineView& v, int page);
// With the embedding program's selection kind set, the view's mode follows
// it (1 area: the block of mode 0; 0 text: the word-by-word block of mode 1),
// dropping a selection made in the other mode; a listing, the sample windows'
// program-wide mode and overstrike 'F' keep their own. True when the kind rules.
bool followSelectionKind(LineView& v);
// The mode the kind asks of the view, -1 when the kind does not rule it.
int selectionKindMode(const LineView& v);
void clearSelection(LineView& v);
bool hasSelection(const LineView& v);
bool pageHasLockedArea(const LineView& v);
int lockedRowsShown(const LineView& v);  // header rows that stay at the top
int lineOfRow(const LineView& v, int row);
int rowOfLine(const LineView& v, int line);
bool openDataFile(LineView& v);
void releaseDataFile(LineView& v);
gdi::DeviceContext* pageBoundary(gdi::DeviceContext* dc, bool start);
void showMessage(int id, const std::string& insert = {}, const std::string& insert2 = {});

// One display character: its UTF-8 text, its first column and its width in cells.
struct Cell {
  std::string text;
  int column = 0;
  int width = 1;
  size_t rawOffset = 0;  // where its bytes start in the text it was cut from
  size_t rawLength = 0;
};
std::vector<Cell> cellsOf(const LineView& v, std::string_view text);
std::string toUtf8(const LineView& v, std::string_view text);

// Paint of the selection, find and copy (line_select.cpp).
void drawSelectionBefore(LineView& v, gdi::DeviceContext& dc);
void drawSelectionAfter(LineView& v, gdi::DeviceContext& dc);
// The screen rows [firstRow, endRow) and the columns [firstColumn, endColumn)
// (of the window, not of the line) a paint has to renew.
struct DrawRange {
  int firstRow = 0, endRow = INT_MAX;
  int firstColumn = 0, endColumn = INT_MAX;
};
void drawPageLines(LineView& v, gdi::DeviceContext& dc, char fidelity, int rows, int width,
                   const DrawRange& range = DrawRange{});
// Mode 2 while dragging: the small box beside the segment with its length.
void drawLengthWindow(LineView& v, gdi::DeviceContext& dc);
// Repaints part of the document's window (window pixels), as repaint does all of it.
void repaintArea(LineView& v, const gdi::Rect& area);

// The slots of line_select.cpp.
int32_t findText(GuiDocView* doc, const void* text, int32_t field, int32_t matchCase, int32_t page, int32_t forward,
                 int32_t again);
void highlightFound(GuiDocView* doc, const char* text, int32_t* h, int32_t* v);
int32_t findFieldValues(GuiDocView* doc, int32_t count, const int32_t* fields, const char* const* values, int32_t* h,
                        int32_t* v);
int32_t hasHighlight(GuiDocView* doc);
void clearHighlight(GuiDocView* doc);
int32_t zoomToRect(GuiDocView* doc, int32_t* h, int32_t* v, int32_t* percent);
int32_t isTextSelected(GuiDocView* doc);
int32_t mouseDown(GuiDocView* doc, uint32_t keys, int32_t x, int32_t y);
void mouseUp(GuiDocView* doc, uint32_t keys, int32_t x, int32_t y);
int32_t mouseDoubleClick(GuiDocView* doc, uint32_t keys, int32_t x, int32_t y, int32_t* out);
void mouseMove(GuiDocView* doc, uint32_t keys, int32_t x, int32_t y);
void copyText(GuiDocView* doc);
void copyBitmap(GuiDocView* doc);
int32_t extractPages(GuiDocView* doc, char kind, const PrintPageRange* ranges, int32_t native, const char* path);
int32_t printPage(GuiDocView* doc, gdi::DeviceContext* dc, PrintRequest* request, char kind,
                  const PrintPageRange* ranges, double top, double bottom, double left, double right);
void setZoom(GuiDocView* doc, int32_t percent, int32_t* h, int32_t* v);

// The text hook of documents shown to a right-to-left language: puts the
// translated line (UTF-8) into display order in place.
void reorderRightToLeft(char* text, const char* raw);
// Whether the client's language reads right to left (its lines need the hook).
bool rightToLeftLanguage();

// Mouse key flags of the view.
inline constexpr uint32_t kKeyControl = 0x0008;

}  // namespace ostrell::lineengine
