// The line engine's lines on the page, selections in five mouse modes, find
// and highlight, the find-all listing, copying, extracting and printing.
#include <wx/app.h>
#include <wx/image.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "platform/ui/clipboard.h"
#include "tav/gui/engines/line/line_view.h"
#include "tav/gui/env/globals.h"

namespace ostrell::lineengine {
namespace {

// The display text of a line; empty when the page has no such line.
std::string lineText(LineView& v, int line, int h) {
  // `h` is the horizontal scroll handed to the formatter. Selection code passes 0, so that its
  // columns count from the line's start.
  const char* t = QvrLine_FormatLine(v.line, line, h, 0, 0, 0, 0);
  return t != nullptr ? std::string(t) : std::string();
}

// lockedWidth counts only while viewApplies is set; on its own it locks nothing.
bool lockedColumns(const LineView& v) { return v.line->viewApplies && v.line->lockedWidth > 0; }

// Where a column (of the line) shows in the window: the locked columns stay
// at the left edge, the others move with the horizontal position.
int windowColumn(const LineView& v, int column) {
  // With 10 locked columns and hPos 5, column 3 stays at 3 and column 20 shows at 15.
  return lockedColumns(v) && column < v.line->lockedWidth ? column : column - v.hPos;
}

// The selection start the formatter takes: on a page with locked columns it
// counts from the window's left edge, otherwise from the line's start.
int formatterStart(const LineView& v, int column) { return lockedColumns(v) ? windowColumn(v, column) : column; }

gdi::Rect blockRect(const LineView& v, int width) {
  const int top = rowOfLine(v, v.selLine);
  const int rowTop = top < 0 ? 0 : top;
  // When the block's first line has no row in the window, the lines hidden above are taken off its
  // height. With no locked rows, selLine 5, selLines 10 and vPos 8, 3 lines are hidden and 7 rows
  // remain from row 0.
  const int rows = v.selLines - (top < 0 ? lockedRowsShown(v) - (v.selLine - v.vPos) : 0);
  // A mode-3 selection consists of whole records, so it spans the given width whatever its columns
  // are.
  if (v.selMode == 3) return {0, rowTop * v.lineH, width, (rowTop + std::max(rows, 0)) * v.lineH + 2};
  const int left = windowColumn(v, v.selCol) * v.cellW;
  return {left, rowTop * v.lineH, left + v.selWidth * v.cellW, (rowTop + std::max(rows, 0)) * v.lineH};
}

// Cells outside the window columns [first, end) are not drawn.
void drawCells(LineView& v, gdi::DeviceContext& dc, std::string_view text, int x0, int y, int first = 0,
               int end = INT_MAX) {
  // Each character is placed at its own cell, so columns line up whatever widths the font gives.
  // Blanks are skipped, which leaves the background as it was painted.
  for (const Cell& c : cellsOf(v, text)) {
    if (c.text == " ") continue;
    const int x = x0 + c.column * v.cellW;
    // A character partly inside the range is still drawn. INT_MAX stands for no right limit and is
    // tested first, because multiplying it by the cell width would overflow.
    if (x + c.width * v.cellW <= first * v.cellW || (end != INT_MAX && x >= end * v.cellW)) continue;
    dc.textOut({x, y}, c.text);
  }
}

// Words of a text: first column, column after, and the text, in cells.
struct Word {
  int start, end;
  std::string text;
};
// Runs between blanks or tabs become words: "AB  C" gives AB in columns 0 to 2 and C in 4 to 5,
// the second number being the column after the word.
std::vector<Word> wordsOf(const LineView& v, std::string_view text) {
  std::vector<Word> words;
  bool in = false;
  for (const Cell& c : cellsOf(v, text)) {
    const bool blank = c.text == " " || c.text == "\t";
    if (blank) {
      in = false;
    } else if (!in) {
      words.push_back({c.column, c.column + c.width, c.text});
      in = true;
    } else {
      words.back().end = c.column + c.width;
      words.back().text += c.text;
    }
  }
  return words;
}

void drawInverse(gdi::DeviceContext& dc, const gdi::Rect& r, int x, int y, std::string_view text) {
  // The mode and both colours are put back at the end, because the caller goes on drawing ordinary
  // text with the same context.
  const gdi::BackgroundMode mode = dc.backgroundMode();
  const gdi::Colour fore = dc.textColour(), back = dc.backgroundColour();
  dc.setBackgroundMode(gdi::BackgroundMode::Opaque);
  dc.setBackgroundColour(gdi::rgb(0, 0, 0));
  dc.setTextColour(gdi::rgb(255, 255, 255));
  dc.extTextOut({x, y}, &r, false, text);
  dc.setBackgroundMode(mode);
  dc.setBackgroundColour(back);
  dc.setTextColour(fore);
}

// The cell under a window point: column (absolute) and page line.
struct CellAt {
  int column, line;
};
CellAt cellAt(const LineView& v, gdi::Point p) {
  // The zoom and cell sizes must not be zero. At zoom 150, x 120 becomes 80, which is column 10
  // with cells 8 wide.
  const int x = p.x * 100 / v.zoom, y = p.y * 100 / v.zoom;
  int column = x / v.cellW;
  // The counterpart of windowColumn: a point over the locked columns is taken as it is, one to the
  // right of them moves with hPos.
  const int lockedCols = pageHasLockedArea(v) && lockedColumns(v) ? v.line->lockedWidth : 0;
  if (column >= lockedCols) column += v.hPos;
  return {column, lineOfRow(v, y / v.lineH)};
}

gdi::Point limit(const LineView& v, int x, int y) {
  // The point is held to the smaller of the window and the page, so a drag that leaves either one
  // ends on the last cell there. The inner max keeps the upper bound from going below 0 on an
  // empty page, which std::clamp requires.
  const int w = std::min(v.clientW, v.line->displayWidth * v.cellW * v.zoom / 100);
  const int h = std::min(v.clientH, v.line->currentPageLines * v.lineH * v.zoom / 100);
  return {std::clamp(x, 0, std::max(w - 1, 0)), std::clamp(y, 0, std::max(h - 1, 0))};
}

// Moves only the vertical position and does not repaint. Locked rows are on screen already, and a
// row hidden behind them counts as out of view.
void scrollToLine(LineView& v, int line) {
  if (line < 0) return;
  const int locked = lockedRowsShown(v);
  if (line < locked) return;
  const int row = line - v.vPos;
  if (row < locked || row >= v.visRows) v.vPos = std::clamp(line - locked, 0, v.vMax);
}

bool cancelled() { return GuiGlobals().cancel; }

void pumpMessages() {
  // Without a wx application there are no events to process.
  if (wxTheApp != nullptr) GuiPumpMessages(true);
}

bool plainAscii(std::string_view text) {
  // The cast matters where char is signed: a byte such as 0xC3 would be negative and pass as
  // ASCII. The answer decides whether a selection can be cut by the formatter or needs cutByCells.
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// A block cut from a line by cells rather than bytes, so that a character of
// several bytes (UTF-8, or a double-byte character two cells wide) is copied
// whole or not at all: every character that reaches into the block's columns
// is taken. Word mode widens to the blanks around and squeezes blanks.
std::string cutByCells(const LineView& v, std::string_view full, int start, int width, bool word) {
  const std::vector<Cell> cells = cellsOf(v, full);
  auto blank = [&](size_t i) { return cells[i].text == " "; };
  // `first` stays at the cell count when no character touches the block, and the result is then
  // empty.
  size_t first = cells.size(), last = 0;
  for (size_t i = 0; i < cells.size(); ++i) {
    // With start 4 and width 3, a two-cell character at column 3 is taken because it reaches into
    // column 4; one at column 7 is not.
    if (cells[i].column + cells[i].width <= start || cells[i].column >= start + width) continue;
    first = std::min(first, i);
    last = i;
  }
  if (first == cells.size()) return {};
  // Each edge moves outward until a blank is next to it; an edge that is itself a blank stays put.
  // In "one two three", a block on column 5 alone grows to "two".
  if (word) {
    while (first > 0 && !blank(first - 1) && !blank(first)) --first;
    while (last + 1 < cells.size() && !blank(last + 1) && !blank(last)) ++last;
  }
  std::string out;
  for (size_t i = first; i <= last; ++i) {
    // The first blank of a run is kept and the rest are dropped. The test on `first` keeps a blank
    // outside the cut from being compared.
    if (word && blank(i) && i > first && blank(i - 1)) continue;
    out.append(full.substr(cells[i].rawOffset, cells[i].rawLength));
  }
  return out;
}

// The selected lines' texts, in order.
std::vector<std::string> selectedLines(LineView& v) {
  std::vector<std::string> out;
  // The page is built first because the texts come from the formatter, which may be on another
  // page after a find or an export.
  if (!hasSelection(v) || !buildPage(v)) return out;
  const bool word = v.selMode == 1 && v.overstrike != 'F';
  if (v.selMode == 2 || v.selMode == 4) {
    for (const LineSegment& s : v.segments) {
      // A segment with a negative start has no columns to cut; the painting skips it in the same
      // way.
      if (s.start < 0) continue;
      // Plain ASCII goes through the formatter, where one byte is one column. Other text is cut by
      // cells, so that a character is not split.
      if (!v.line->viewApplies) {
        const std::string full = lineText(v, s.line, 0);
        if (!plainAscii(full)) {
          out.push_back(cutByCells(v, full, s.start, s.length, false));
          continue;
        }
      }
      // The start has to go through formatterStart, because with locked columns the formatter
      // counts it from the window's edge.
      const char* t = QvrLine_FormatLine(v.line, s.line, v.hPos, formatterStart(v, s.start), s.length, 1, 0);
      out.emplace_back(t != nullptr ? t : "");
    }
    return out;
  }
  // The block is held to the page's lines here, as its stored end may lie beyond them.
  for (int line = v.selLine; line < v.selLine + v.selLines && line < v.line->currentPageLines; ++line) {
    // Without display fields a line's columns are its characters' cells.
    if (!v.line->viewApplies) {
      const std::string full = lineText(v, line, 0);
      if (!plainAscii(full)) {
        out.push_back(cutByCells(v, full, v.selCol, v.selWidth, word));
        continue;
      }
    }
    const char* t =
        QvrLine_FormatLine(v.line, line, v.hPos, formatterStart(v, v.selCol), v.selWidth, 1, word ? 1 : 0);
    out.emplace_back(t != nullptr ? t : "");
  }
  return out;
}

}  // namespace

void drawPageLines(LineView& v, gdi::DeviceContext& dc, char fidelity, int rows, int width, const DrawRange& range) {
  // Such a selection is drawn word by word over the lines, and it also turns off formatter
  // scrolling below.
  const bool modeOneSelection = v.selMode == 1 && v.overstrike != 'F' && hasSelection(v);
  // Character fidelity scrolls through the formatter (locked columns stay),
  // the others by shifting the whole line.
  const bool formatterScroll = fidelity == 'C' && !modeOneSelection;
  // The scroll is in h or in x0, not in both, or the text would move twice. With hPos 10 and cells
  // 8 wide, formatter scrolling gives h 10 and x0 0; otherwise h is 0 and x0 is -80.
  const int h = formatterScroll ? v.hPos : 0;
  const int x0 = formatterScroll ? 0 : -v.hPos * v.cellW;
  const int lastRow = std::min(rows, range.endRow);
  for (int row = std::max(range.firstRow, 0); row < lastRow; ++row) {
    // A printed page starts at its first line, so row and line are the same; on screen the locked
    // rows and vPos come in.
    const int line = v.printing ? row : lineOfRow(v, row);
    if (line >= v.line->currentPageLines) break;
    const int y = row * v.lineH;
    // The marked line of a listing is filled first, so a found line on the same row ends up
    // yellow.
    if (v.listing && line == v.markedLine)
      dc.fillRect({0, y, width + 1, y + v.lineH}, gdi::Brush{gdi::BrushStyle::Solid, gdi::rgb(0, 255, 0)});
    if (line == v.foundLine && v.currentPage == v.foundPage && !v.printing)
      dc.fillRect({0, y, width + 1, y + v.lineH}, gdi::Brush{gdi::BrushStyle::Solid, gdi::rgb(255, 255, 0)});
    const std::string text = lineText(v, line, h);
    switch (fidelity) {
      case 'C': {
        drawCells(v, dc, text, x0, y, range.firstColumn, range.endColumn);
        if (v.overstrike == 'F') {
          // The node is looked up by its lineIndex, not by its place in the list. Its extra layers
          // are then drawn over the base text at the same cells, which gives the overstruck look.
          const QvrLineNode* node = nullptr;
          for (const QvrLineNode& n : v.line->lines)
            if (n.lineIndex == line) node = &n;
          for (int layer = 1; node != nullptr && layer <= node->extraLayers; ++layer) {
            const char* t = QvrLine_GetLineLayer(v.line, line, layer, h);
            if (t != nullptr) drawCells(v, dc, t, x0, y, range.firstColumn, range.endColumn);
          }
        }
        break;
      }
      case 'W': {
        // In a listing the first three words are blue. The colour is set for each word and goes
        // back to black afterwards, so it does not carry over to the next row.
        int index = 0;
        for (const Word& w : wordsOf(v, text)) {
          const bool blue = v.listing && index++ < 3;
          dc.setTextColour(blue ? gdi::rgb(0, 0, 255) : gdi::rgb(0, 0, 0));
          dc.textOut({x0 + w.start * v.cellW, y}, w.text);
        }
        dc.setTextColour(gdi::rgb(0, 0, 0));
        break;
      }
      default: dc.textOut({x0, y}, toUtf8(v, text)); break;
    }
    // Selected text white on black: the words of a mode-1 block, the
    // characters of mode-2 segments.
    if (v.printing || !hasSelection(v)) continue;
    // Selected text is painted over the normal text of the row. A word is inverted whole as soon
    // as the block touches it, matching the word mode in which selectedLines copies.
    if (modeOneSelection && line >= v.selLine && line < v.selLine + v.selLines) {
      for (const Word& w : wordsOf(v, lineText(v, line, 0))) {
        if (w.end <= v.selCol || w.start >= v.selCol + v.selWidth) continue;
        const int x = windowColumn(v, w.start) * v.cellW;
        drawInverse(dc, {x, y, x + (w.end - w.start) * v.cellW, y + v.lineH}, x, y, w.text);
      }
    } else if (v.selMode == 2) {
      // The text is read again unscrolled, because segment columns count from the line's start;
      // windowColumn then moves the result to its place.
      const std::string full = lineText(v, line, 0);
      for (const LineSegment& s : v.segments) {
        if (s.line != line || s.start < 0 || s.length <= 0) continue;
        std::string part;
        for (const Cell& c : cellsOf(v, full))
          if (c.column >= s.start && c.column < s.start + s.length) part += c.text;
        const int x = windowColumn(v, s.start) * v.cellW;
        drawInverse(dc, {x, y, x + s.length * v.cellW, y + v.lineH}, x, y, part);
      }
    }
  }
}

void drawLengthWindow(LineView& v, gdi::DeviceContext& dc) {
  if (!v.captured || v.selMode != 2 || v.lengthText.empty() || v.segments.empty()) return;
  // The segment being dragged is the last one, as mouseDown appends it and mouseMove changes only
  // that one.
  const LineSegment& s = v.segments.back();
  const int row = rowOfLine(v, s.line);
  if (s.start < 0 || row < 0) return;
  // Three cells wide, just right of the segment's end, a line above it so
  // the pointer does not cover it (below when the segment is on row 0).
  const int left = (windowColumn(v, s.start) + s.length) * v.cellW + v.cellW / 2;
  const int top = (row > 0 ? row - 1 : row + 1) * v.lineH;
  const gdi::Rect box{left, top, left + 3 * v.cellW, top + v.lineH};
  dc.selectPen(gdi::Pen{gdi::PenStyle::Solid, 0, gdi::rgb(0, 0, 0)});
  dc.selectBrush(gdi::Brush{gdi::BrushStyle::Solid, gdi::rgb(255, 255, 225)});
  dc.rectangle(box);
  dc.setTextColour(gdi::rgb(0, 0, 0));
  const unsigned align = dc.textAlign();
  // Centre alignment makes x the middle of the box. The old alignment and an empty pen are set
  // afterwards, so later drawing is not affected.
  dc.setTextAlign(gdi::TextAlign::Center | gdi::TextAlign::Top);
  dc.extTextOut({(box.left + box.right) / 2, box.top}, nullptr, false, v.lengthText);
  dc.setTextAlign(align);
  dc.selectPen(gdi::Pen{gdi::PenStyle::Null, 0, 0});
}

void drawSelectionBefore(LineView& v, gdi::DeviceContext& dc) {
  if (!hasSelection(v)) return;
  // The window width in unzoomed units, rounded up with one to spare so the fill reaches the right
  // edge: 801 pixels at zoom 200 give 402.
  const int width = (v.clientW * 100 + v.zoom - 1) / v.zoom + 1;
  // Each area of a list is a rectangle in its own colour, filled or just outlined; areas that have
  // no row in the window are skipped.
  if (v.selMode == 4) {
    for (const LineSegment& s : v.segments) {
      const int row = rowOfLine(v, s.line);
      if (s.start < 0 || row < 0) continue;
      const gdi::Colour c = letterColour(s.colour);
      dc.selectPen(gdi::Pen{gdi::PenStyle::Solid, 0, c});
      dc.selectBrush(s.filled ? gdi::Brush{gdi::BrushStyle::Solid, c} : gdi::Brush{gdi::BrushStyle::Null, c});
      const int x = windowColumn(v, s.start) * v.cellW;
      dc.rectangle({x, row * v.lineH, x + s.length * v.cellW, (row + s.lineCount) * v.lineH});
    }
    dc.selectPen(gdi::Pen{gdi::PenStyle::Null, 0, 0});
    return;
  }
  // These modes need no fill here, because drawPageLines paints their text white on black itself.
  const bool opaqueText = v.selMode == 2 || (v.selMode == 1 && v.overstrike != 'F');
  if (opaqueText) return;
  dc.fillRect(blockRect(v, width), gdi::Brush{gdi::BrushStyle::Solid, v.sel});
}

void drawSelectionAfter(LineView& v, gdi::DeviceContext& dc) {
  // The yellow fill of a found line can cover the selection's colour, so while one exists the
  // block also gets an outline.
  if (!hasSelection(v) || v.foundLine == kNoLine) return;
  if (v.selMode != 0 && v.overstrike != 'F') return;
  const int width = (v.clientW * 100 + v.zoom - 1) / v.zoom + 1;
  dc.selectPen(gdi::Pen{gdi::PenStyle::Solid, 0, gdi::rgb(0, 0, 0)});
  dc.selectBrush(gdi::Brush{gdi::BrushStyle::Null, 0});
  dc.rectangle(blockRect(v, width));
  dc.selectPen(gdi::Pen{gdi::PenStyle::Null, 0, 0});
}

// --- find

int32_t findText(GuiDocView* doc, const void* text, int32_t field, int32_t matchCase, int32_t page, int32_t forward,
                 int32_t again) {
  LineView* v = viewOf(doc);
  if (v == nullptr || text == nullptr) return 0;
  int start = -1;
  if (again != 0 && v->foundLine != kNoLine) {
    // The line before 0 would be -1, the value that stands for no start line, and the search would
    // cover the page again; going back from the first line therefore ends here.
    if (forward == 0 && v->foundLine == 0) return 0;
    start = forward != 0 ? v->foundLine + 1 : v->foundLine - 1;
  }
  if (v->file == nullptr && !openDataFile(*v)) return 0;
  int32_t found = -1;
  if (!QvrLine_FindText(v->line, page, start, forward != 0 ? 1 : 0, field, text, matchCase != 0 ? 1 : 0, &found,
                        v->expressionFind ? 1 : 0))
    return 0;
  // Only the place is stored, with the page counted from 0 (page 3 becomes 2). Nothing is scrolled
  // or painted; that is left to highlightFound.
  v->foundLine = found;
  v->foundPage = page - 1;
  return 1;
}

void highlightFound(GuiDocView* doc, const char*, int32_t* h, int32_t* vp) {
  LineView* v = viewOf(doc);
  if (v == nullptr) return;
  if (v->foundPage >= 0 && v->foundPage != v->currentPage) {
    // The line is held across changePage and set again, so the highlight does not depend on what
    // the page change does to it.
    const int line = v->foundLine;
    changePage(*v, v->foundPage);
    v->foundLine = line;
  }
  scrollToLine(*v, v->foundLine);
  repaint(*v);
  put(h, percentOf(v->hPos, v->hMax));
  put(vp, percentOf(v->vPos, v->vMax));
}

int32_t findFieldValues(GuiDocView* doc, int32_t count, const int32_t* fields, const char* const* values, int32_t* h,
                        int32_t* vp) {
  LineView* v = viewOf(doc);
  if (v == nullptr) return 0;
  if (v->file == nullptr && !openDataFile(*v)) return 0;
  int32_t page = 0, line = 0;
  if (!QvrLine_FindFieldValues(v->line, count, fields, values, &page, &line)) return 0;
  // The page found here counts from 0 already, unlike the argument of findText. The line is stored
  // after the page change, and highlightFound then has no page left to change.
  changePage(*v, page);
  v->foundLine = line;
  v->foundPage = page;
  highlightFound(doc, nullptr, h, vp);
  return 1;
}

int32_t hasHighlight(GuiDocView* doc) {
  LineView* v = viewOf(doc);
  return v != nullptr && v->foundLine != kNoLine && !v->printing;
}

void clearHighlight(GuiDocView* doc) {
  LineView* v = viewOf(doc);
  if (v == nullptr) return;
  v->foundLine = kNoLine;
  repaint(*v);
}

int32_t zoomToRect(GuiDocView* doc, int32_t* h, int32_t* vp, int32_t* percent) {
  LineView* v = viewOf(doc);
  put(h, 0);
  if (v == nullptr || !buildPage(*v)) return 0;
  // Locked rows or columns rule this zoom out. The caller can tell it from the other failures by
  // h, which is -1 here and 0 for those.
  if (v->line->lockHeader || lockedColumns(*v)) {
    put(h, -1);
    return 0;
  }
  if (!hasSelection(*v) || v->selWidth <= 0) return 0;
  const double clientAt100 = v->clientW * 100.0 / v->zoom;
  // The zoom at which the selection fills the window's width. The current zoom cancels out: 800
  // pixels for 40 columns of 10 give 200, whatever it is now. A result outside the limits is
  // refused, not clamped.
  const int zoom = static_cast<int>(std::lround(clientAt100 / (v->selWidth * v->cellW) * v->zoom));
  if (zoom < kMinZoom || zoom > kMaxZoom) return 0;
  setZoom(doc, zoom, nullptr, nullptr);
  // Done after setZoom, so that the selection's corner is held to the scroll limits in force by
  // then.
  v->hPos = std::min(v->selCol, v->hMax);
  v->vPos = std::min(v->selLine, v->vMax);
  v->hPercent = percentOf(v->hPos, v->hMax);
  put(h, v->hPercent);
  put(vp, percentOf(v->vPos, v->vMax));
  put(percent, zoom);
  return 1;
}

int32_t isTextSelected(GuiDocView* doc) {
  LineView* v = viewOf(doc);
  if (v == nullptr) return 0;
  // A selection of the kind no longer asked counts as none: the next mouse
  // press or paint drops it.
  const int asked = selectionKindMode(*v);
  // A negative kind means none is being asked for, and any selection then counts.
  return (asked < 0 || asked == v->selMode) && hasSelection(*v) ? 1 : 0;
}

// --- the mouse

int32_t mouseDown(GuiDocView* doc, uint32_t keys, int32_t x, int32_t y) {
  LineView* v = viewOf(doc);
  if (v == nullptr || !buildPage(*v)) return 0;
  // This may change selMode, so it has to run before the mode is looked at.
  followSelectionKind(*v);
  // The press is kept in window pixels, limited to the page; mouseMove and mouseUp turn it into a
  // cell again when they need it.
  v->press = v->pointer = limit(*v, x, y);
  v->dragged = false;
  const CellAt at = cellAt(*v, v->press);
  switch (v->selMode) {
    case 2: {
      // A line without text ends the press here: captured stays as it was, and no segment is
      // begun.
      if (!QvrLine_LineHasText(v->line, at.line)) {
        clearSelection(*v);
        repaint(*v);
        return 0;
      }
      bool keep = false;
      // With Control held, a press on the same line outside its segments adds one more. Any other
      // press starts over, which keeps all segments on a single line.
      if ((keys & kKeyControl) != 0 && !v->segments.empty() && v->segments.back().line == at.line) {
        keep = std::none_of(v->segments.begin(), v->segments.end(), [&](const LineSegment& s) {
          return s.line == at.line && at.column >= s.start && at.column < s.start + s.length;
        });
      }
      if (!keep) v->segments.clear();
      LineSegment s;
      // The new segment has just its line; mouseMove, or mouseUp for a plain click, gives it its
      // columns.
      s.line = at.line;
      v->segments.push_back(s);
      break;
    }
    // Mode 4 takes no selection from the mouse, so it returns before the capture.
    case 4: return 0;
    case 1:
    case 3: clearSelection(*v); break;
    // The default mode keeps its old selection until mouseUp sees a real move; a double click can
    // thus still land inside it.
    default: break;
  }
  v->captured = true;
  return 1;
}

void mouseMove(GuiDocView* doc, uint32_t, int32_t x, int32_t y) {
  LineView* v = viewOf(doc);
  if (v == nullptr || !v->captured) return;
  v->pointer = limit(*v, x, y);
  // One pixel of movement is still a click. Once set, the flag stays for the whole press, so
  // coming back to the starting point does not turn a drag into a click.
  if (std::abs(v->pointer.x - v->press.x) > 1 || std::abs(v->pointer.y - v->press.y) > 1) v->dragged = true;
  const CellAt a = cellAt(*v, v->press), b = cellAt(*v, v->pointer);
  switch (v->selMode) {
    case 1:
      v->selCol = std::min(a.column, b.column);
      // Both end cells belong to the block, in either direction: from column 4 to 9, or back from
      // 9 to 4, gives start 4 and width 6.
      v->selWidth = std::abs(b.column - a.column) + 1;
      v->selLine = std::min(a.line, b.line);
      v->selLines = std::abs(b.line - a.line) + 1;
      repaint(*v);
      break;
    case 2: {
      if (v->segments.empty()) return;
      LineSegment& s = v->segments.back();
      // The pointer's column is held to the last column of the page's widest line.
      const int end = std::min(b.column, std::max(v->line->widestLine - 1, 0));
      s.start = std::min(a.column, end);
      s.length = std::abs(end - a.column) + 1;
      // drawLengthWindow shows this text beside the segment until mouseUp clears it.
      v->lengthText = std::to_string(s.length);
      repaint(*v);
      break;
    }
    // Whole records are worked out once, in mouseUp, so nothing changes during the drag.
    case 3: break;
    default:
      // The band is state the paint draws over the page; only the area it
      // left and the area it covers now are drawn again.
      v->rubberBand = v->dragged;
      if (v->rubberBand)
        repaintArea(*v, v->band.show({v->press.x, v->press.y, v->pointer.x, v->pointer.y}));
      break;
  }
}

void mouseUp(GuiDocView* doc, uint32_t, int32_t x, int32_t y) {
  LineView* v = viewOf(doc);
  if (v == nullptr || !v->captured) return;
  v->pointer = limit(*v, x, y);
  // The release point is measured as well, since the button can come up at a place no move was
  // reported for.
  const bool moved = std::abs(v->pointer.x - v->press.x) > 1 || std::abs(v->pointer.y - v->press.y) > 1;
  const CellAt a = cellAt(*v, v->press), b = cellAt(*v, v->pointer);
  switch (v->selMode) {
    case 1:
      if (!v->dragged && !moved) {
        clearSelection(*v);
      } else {
        v->selCol = std::min(a.column, b.column);
        v->selWidth = std::max(std::abs(b.column - a.column) + 1, 1);
        v->selLine = std::min(a.line, b.line);
        v->selLines = std::max(std::abs(b.line - a.line) + 1, 1);
      }
      break;
    case 2: {
      v->lengthText.clear();
      if (v->segments.empty()) break;
      LineSegment& s = v->segments.back();
      if (!v->dragged && !moved) {
        // The word under the pointer, from the blank before it to the blank after it.
        const std::vector<Cell> cells = cellsOf(*v, lineText(*v, s.line, 0));
        // The indexes stay at -1 when the click is on a blank or past the text; the empty segment
        // is then removed and nothing is selected.
        int first = -1, last = -1;
        for (size_t i = 0; i < cells.size(); ++i) {
          if (cells[i].column > a.column) break;
          if (cells[i].column + cells[i].width > a.column && cells[i].text != " ") first = last = static_cast<int>(i);
        }
        if (first < 0) {
          v->segments.pop_back();
          break;
        }
        while (first > 0 && cells[static_cast<size_t>(first) - 1].text != " ") --first;
        while (static_cast<size_t>(last) + 1 < cells.size() && cells[static_cast<size_t>(last) + 1].text != " ") ++last;
        // In "pay 125 now", a click on column 5 finds the characters in columns 4 to 6, so start
        // is 4 and length 3.
        s.start = cells[static_cast<size_t>(first)].column;
        s.length = cells[static_cast<size_t>(last)].column + cells[static_cast<size_t>(last)].width - s.start;
      }
      break;
    }
    case 3: {
      const int lo = std::min(a.line, b.line), hi = std::max(a.line, b.line);
      // The lines are widened to whole records: from the first line of the upper line's record to
      // the last line of the lower one's. If either lookup gives no usable line, the selection is
      // cleared.
      const int first = QvrLine_FindLineByRecordNumber(v->line, QvrLine_GetLineRecordNumber(v->line, lo));
      const int last = QvrLine_FindLastLineOfRecord(v->line, QvrLine_GetLineRecordNumber(v->line, hi));
      if (first < 0 || last < first) {
        clearSelection(*v);
      } else {
        v->selCol = 0;
        v->selWidth = std::max(v->line->displayWidth, 1);
        v->selLine = first;
        v->selLines = last - first + 1;
      }
      break;
    }
    case 4: break;
    default:
      v->rubberBand = false;
      // The band's last area is drawn again even after a plain click, which then leaves the old
      // selection as it was.
      repaintArea(*v, v->band.hide());
      if (!moved) break;
      clearSelection(*v);
      v->selCol = std::min(a.column, b.column);
      v->selWidth = std::abs(b.column - a.column) + 1;
      v->selLine = std::min(a.line, b.line);
      v->selLines = std::abs(b.line - a.line) + 1;
      break;
  }
  v->captured = false;
  repaint(*v);
}

int32_t mouseDoubleClick(GuiDocView* doc, uint32_t, int32_t x, int32_t y, int32_t* out) {
  LineView* v = viewOf(doc);
  if (v == nullptr || !buildPage(*v)) return DocDoubleClick::Nothing;
  followSelectionKind(*v);
  const CellAt at = cellAt(*v, limit(*v, x, y));
  // In a listing a selection one cell wide is treated as a click. The line is marked, for
  // drawPageLines to show in green, and given to the caller.
  if (v->listing && (!hasSelection(*v) || v->selWidth == 1)) {
    v->markedLine = at.line;
    put(out, at.line);
    repaint(*v);
    return DocDoubleClick::ListingLine;
  }
  if (!hasSelection(*v)) return DocDoubleClick::Nothing;
  // A double click inside the block reports it and keeps it; anywhere else the selection is
  // dropped.
  if ((v->selMode == 0 || v->selMode > 3) && at.column >= v->selCol && at.column < v->selCol + v->selWidth &&
      at.line >= v->selLine && at.line < v->selLine + v->selLines)
    return DocDoubleClick::InSelection;
  clearSelection(*v);
  repaint(*v);
  return DocDoubleClick::Nothing;
}

// --- copy

void copyText(GuiDocView* doc) {
  const std::string text = LineEngine_SelectedText(doc);
  // With nothing selected the clipboard keeps its content.
  if (!text.empty()) ui::clipboard().setText(text);
}

void copyBitmap(GuiDocView* doc) {
  LineView* v = viewOf(doc);
  if (v == nullptr || !hasSelection(*v)) return;
  std::vector<std::string> lines = selectedLines(*v);
  if (lines.empty()) return;
  if (v->selMode == 0 || v->overstrike == 'F')
    for (std::string& l : lines) l.erase(std::remove(l.begin(), l.end(), '\t'), l.end());
  const int tabStops[] = {2 * v->cellW};
  // A bitmap of one pixel gives a context in which the font can be measured, as the real size is
  // not known until the widest line is.
  int widest = 1;
  {
    gdi::Bitmap probe(1, 1);
    gdi::MemoryContext mc(probe);
    mc.dc().selectFont(toLogFont(v->font));
    for (const std::string& l : lines) widest = std::max(widest, mc.dc().textExtent(toUtf8(*v, l)).cx);
  }
  // Measured at 100 percent and scaled by the zoom. At least one pixel each way keeps the bitmap
  // valid when the scaled size rounds down to 0.
  const int w = std::max(1, widest * v->zoom / 100), h = std::max(1, static_cast<int>(lines.size()) * v->lineH * v->zoom / 100);
  gdi::Bitmap bitmap(w, h);
  {
    gdi::MemoryContext mc(bitmap);
    gdi::DeviceContext& dc = mc.dc();
    // 100 units map to zoom pixels, so all drawing below uses unzoomed sizes.
    dc.setMapMode(gdi::MapMode::Anisotropic);
    dc.setWindowExt({100, 100});
    dc.setViewportExt({v->zoom, v->zoom});
    dc.selectFont(toLogFont(v->font));
    dc.setBackgroundMode(gdi::BackgroundMode::Transparent);
    const int right = widest + 1;
    dc.fillRect({0, 0, right, static_cast<int>(lines.size()) * v->lineH}, gdi::Brush{gdi::BrushStyle::Solid, v->bk});
    const GuiRgb g = GuiGlobals().greenBar;
    for (size_t i = 0; i < lines.size(); ++i) {
      const int line = v->selLine + static_cast<int>(i);
      const int y = static_cast<int>(i) * v->lineH;
      const gdi::Rect r{0, y, right, y + v->lineH};
      if (line == v->foundLine && v->foundPage == v->currentPage)
        dc.fillRect(r, gdi::Brush{gdi::BrushStyle::Solid, gdi::rgb(255, 255, 0)});
      else if (line < v->line->lockedRows && v->hd != v->bk)
        dc.fillRect(r, gdi::Brush{gdi::BrushStyle::Solid, v->hd});
      else if (v->bkLetter == 'X' && line % 6 < 3)
        dc.fillRect(r, gdi::Brush{gdi::BrushStyle::Solid, gdi::rgb(g.red, g.green, g.blue)});
      dc.tabbedTextOut({0, y}, toUtf8(*v, lines[i]), tabStops, 0);
    }
  }
  // The drawing context ended with its block above, before the pixels are read. They are then
  // copied one by one into the image type the clipboard takes.
  wxImage image(w, h);
  for (int yy = 0; yy < h; ++yy)
    for (int xx = 0; xx < w; ++xx) {
      const gdi::Colour c = bitmap.pixel(xx, yy);
      image.SetRGB(xx, yy, static_cast<unsigned char>(gdi::red(c)), static_cast<unsigned char>(gdi::green(c)),
                   static_cast<unsigned char>(gdi::blue(c)));
    }
  ui::clipboard().setBitmap(image);
}

// --- extract

int32_t extractPages(GuiDocView* doc, char kind, const PrintPageRange* ranges, int32_t native, const char* path) {
  LineView* v = viewOf(doc);
  if (v == nullptr || path == nullptr) return 0;
  // The data file is released at the end only if it was opened here; one that was open already
  // stays open.
  const bool wasOpen = v->file != nullptr;
  if (!wasOpen && !openDataFile(*v)) return 0;
  // Pages are appended, so repeated calls can fill one file. Native data is written in binary
  // mode, which keeps a C library from changing line ends.
  FILE* out = std::fopen(path, native != 0 ? "ab" : "a");
  if (out == nullptr) {
    if (!wasOpen) releaseDataFile(*v);
    return 0;
  }
  std::vector<int> pages;
  // The list holds pages from 0, while ranges count from 1 and are cut to the document: with
  // lastPage 9, a range of 8 to 20 gives 7, 8 and 9.
  if (kind == 'A') {
    for (int p = 0; p <= v->lastPage; ++p) pages.push_back(p);
  } else if (kind == 'C') {
    pages.push_back(v->currentPage);
  } else {
    for (const PrintPageRange* r = ranges; r != nullptr; r = r->next) {
      if (r->first > r->last) continue;
      for (int p = std::max(r->first, 1); p <= std::min(r->last, v->lastPage + 1); ++p) pages.push_back(p - 1);
    }
  }
  bool ok = true;
  std::vector<char> piece;
  for (int page : pages) {
    // A cancel leaves `ok` as it is, so the result is still 1 and the file holds the pages written
    // so far.
    if (cancelled()) break;
    if (native != 0) {
      // A page's raw data runs from its own offset to that of the next page. It is copied in
      // pieces of at most kRawPiece bytes, so a large page does not need a buffer of its size.
      int64_t at = QvrLine_GetPageOffset(v->line, page);
      const int64_t end = QvrLine_GetPageOffset(v->line, page + 1);
      if (fseeko(v->file, static_cast<off_t>(at), SEEK_SET) != 0) ok = false;
      while (ok && at < end) {
        piece.resize(static_cast<size_t>(std::min<int64_t>(end - at, static_cast<int64_t>(kRawPiece))));
        const size_t n = std::fread(piece.data(), 1, piece.size(), v->file);
        // Reading nothing before the page's end counts as a failure, which also stops a loop that
        // would no longer advance.
        if (n == 0 || std::fwrite(piece.data(), 1, n, out) != n) ok = false;
        at += static_cast<int64_t>(n);
      }
    } else {
      // A form feed goes before each page, the first included, except when just the current page
      // is written.
      if (kind != 'C' && std::fputc('\f', out) == EOF) ok = false;
      if (!QvrLine_SetPage(v->line, page)) ok = false;
      for (int line = 0; ok && line < v->line->currentPageLines; ++line) {
        std::string text = toUtf8(*v, lineText(*v, line, 0));
        if (text.empty()) text.push_back(' ');
        text.push_back('\n');
        if (std::fwrite(text.data(), 1, text.size(), out) != text.size()) ok = false;
      }
    }
    if (!ok) break;
    // Lets the window handle input between pages, which gives a cancel the chance to be set.
    pumpMessages();
  }
  // Buffered data may not be written until the close, so its result counts as much as the writes.
  if (std::fclose(out) != 0) ok = false;
  if (!wasOpen) releaseDataFile(*v);
  return ok ? 1 : 0;
}

// --- print

int32_t printPage(GuiDocView* doc, gdi::DeviceContext* dc, PrintRequest*, char kind, const PrintPageRange* ranges,
                  double top, double bottom, double left, double right) {
  LineView* v = viewOf(doc);
  if (v == nullptr || dc == nullptr) return 0;
  std::vector<int> pages;
  if (kind == 'A') {
    for (int p = 0; p <= v->lastPage; ++p) pages.push_back(p);
  } else if (kind == 'C') {
    pages.push_back(v->currentPage);
  } else {
    for (const PrintPageRange* r = ranges; r != nullptr; r = r->next)
      for (int p = std::max(r->first, 1); p <= std::min(r->last, v->lastPage + 1); ++p) pages.push_back(p - 1);
  }
  // buildPage works from the view's own page and position, so printing borrows them. Failures in
  // the loop use break instead of return, so that they are put back below.
  const int keepPage = v->currentPage, keepH = v->hPos, keepV = v->vPos;
  bool ok = true;
  for (int page : pages) {
    // The print worker's cancel stops the job between pages.
    const DocEngineHost& host = GuiDocEngineHost();
    if (host.printCancelled != nullptr && host.printCancelled()) {
      ok = false;
      break;
    }
    // Measured for each page, because pageBoundary can hand back a different context.
    const gdi::Size dpi = dc->unitsPerInch();
    gdi::Size paper = dc->physicalPageSize();
    if (paper.cx <= 0 || paper.cy <= 0) paper = dc->deviceSize();
    const gdi::Point offset = dc->printingOffset();
    // Margins are in inches: at 600 units per inch, paper 5100 wide with 0.5 on each side leaves
    // 4500.
    const int areaW = paper.cx - static_cast<int>((left + right) * dpi.cx);
    const int areaH = paper.cy - static_cast<int>((top + bottom) * dpi.cy);
    // Margins that leave nothing to print on would scale the page to nothing.
    if (areaW <= 0 || areaH <= 0 || (dc = pageBoundary(dc, true)) == nullptr) {
      ok = false;
      break;
    }
    v->currentPage = page;
    v->hPos = v->vPos = 0;
    if (!buildPage(*v)) {
      ok = false;
      break;
    }
    // The minimum width keeps a narrow page from being blown up to fill the paper.
    const int docW = std::max(kPrintMinWidth, v->docWidth);
    const int docH = std::max(1, v->line->currentPageLines * v->lineH);
    double scale = static_cast<double>(areaW) / docW;
    // The width sets the scale: 4500 units for a width of 900 give 5. On landscape paper a page
    // narrower than pageHeight must also fit by height.
    if (paper.cx > paper.cy && v->docWidth < v->pageHeight) scale = std::min(scale, static_cast<double>(areaH) / docH);
    const int saved = dc->save();
    dc->setMapMode(gdi::MapMode::Anisotropic);
    dc->setWindowExt({1000, 1000});
    // Extents are whole numbers, so the scale is carried in thousandths: 5.25 becomes 5250 to
    // 1000.
    dc->setViewportExt({static_cast<int>(scale * 1000), static_cast<int>(scale * 1000)});
    // The device's origin lies inside the paper by the printing offset; taking it off measures the
    // margins from the paper's edge.
    dc->setViewportOrg({static_cast<int>(left * dpi.cx) - offset.x, static_cast<int>(top * dpi.cy) - offset.y});
    dc->setBackgroundMode(gdi::BackgroundMode::Transparent);
    dc->setTextColour(gdi::rgb(0, 0, 0));
    dc->setTextAlign(gdi::TextAlign::Left | gdi::TextAlign::Top);
    dc->selectFont(toLogFont(v->font));
    // The form goes under the lines, stretched over the whole printable area
    // (a page of few lines would squeeze it otherwise).
    if (host.drawPrintOverlay != nullptr)
      host.drawPrintOverlay(dc, static_cast<int32_t>(areaW / scale), static_cast<int32_t>(areaH / scale));
    // While set, drawPageLines takes rows as lines and leaves out the found line and the
    // selection. It is reset at once, so that a later screen paint is not affected.
    v->printing = true;
    drawPageLines(*v, *dc, 'L', v->line->currentPageLines, docW);
    v->printing = false;
    // The context goes back to its saved state before the page is ended, because the next page may
    // get the same one.
    dc->restore(saved);
    if ((dc = pageBoundary(dc, false)) == nullptr) {
      ok = false;
      break;
    }
  }
  v->currentPage = keepPage;
  v->hPos = keepH;
  v->vPos = keepV;
  // Puts the formatter back on the page the view shows.
  buildPage(*v);
  return ok ? 1 : 0;
}

}  // namespace ostrell::lineengine

using namespace ostrell::lineengine;

std::string LineEngine_SelectedText(GuiDocView* doc) {
  LineView* v = viewOf(doc);
  if (v == nullptr) return {};
  // Grown line by line: word mode may widen a line past the block.
  std::string text;
  // The line break goes before each line but the first, so the text does not end with one.
  bool first = true;
  for (const std::string& l : selectedLines(*v)) {
    if (!first) text += "\r\n";
    text += toUtf8(*v, l);
    first = false;
  }
  return text;
}

void LineEngine_SetExpressionFind(GuiDocView* doc, bool expression) {
  LineView* v = viewOf(doc);
  if (v != nullptr) v->expressionFind = expression;
}

void LineEngine_HighlightLine(GuiDocView* doc, int32_t line) {
  LineView* v = viewOf(doc);
  if (v == nullptr || line < 1) return;
  // Lines are counted from 1 by the caller and from 0 here. With foundPage on the current page,
  // highlightFound scrolls without changing the page.
  v->foundLine = line - 1;
  v->foundPage = v->currentPage;
  highlightFound(doc, nullptr, nullptr, nullptr);
}

namespace {
// The view's format with "%*d" given the digit count and the line, "%s" the
// text and "%%" a percent sign; nothing else is taken as a conversion, so a
// text with '%' in it cannot reach the C library's formatting.
std::string fillFormat(const char* format, int digits, int line, const std::string& text) {
  std::string out;
  // Each conversion is filled once; a second "%s" or number is copied as it stands.
  bool numberDone = false, textDone = false;
  for (const char* p = format; *p != '\0'; ++p) {
    if (p[0] == '%' && p[1] == '%') {
      out.push_back('%');
      ++p;
    } else if (!numberDone && (std::strncmp(p, "%*d", 3) == 0 || std::strncmp(p, "%*ld", 4) == 0)) {
      // The find builds its format for a long line number ("%*ld"), as
      // printf would take it.
      std::string n = std::to_string(line);
      if (static_cast<int>(n.size()) < digits) n.insert(0, static_cast<size_t>(digits) - n.size(), ' ');
      out += n;
      numberDone = true;
      // The loop adds one step itself, so p moves by one less than the conversion's length: 3 for
      // "%*ld", 2 for "%*d".
      p += p[2] == 'l' ? 3 : 2;
    } else if (!textDone && std::strncmp(p, "%s", 2) == 0) {
      out += text;
      textDone = true;
      ++p;
    } else {
      out.push_back(*p);
    }
  }
  return out;
}
}  // namespace

bool LineEngine_WriteFoundLine(GuiDocView* doc, FILE* file, const char* format, int32_t* outLine) {
  LineView* v = viewOf(doc);
  if (v == nullptr || file == nullptr || format == nullptr || v->foundLine == kNoLine || v->foundPage < 0) return false;
  if (v->file == nullptr && !openDataFile(*v)) return false;
  if (!QvrLine_SetPage(v->line, v->foundPage)) return false;
  // In these cases the line is written from the horizontal position on; otherwise it is written
  // from its start.
  const bool useOffset = lockedColumns(*v) || v->fidelity == 'C';
  const std::string text = toUtf8(*v, lineText(*v, v->foundLine, useOffset ? v->hPos : 0));
  // The width comes from the largest page, so the numbers line up from one found line to the next:
  // 66 lines give 2 digits.
  const int digits = std::clamp(static_cast<int>(std::to_string(std::max(v->line->maxLinesPerPage, 0)).size()), 1, 5);
  const int line = v->foundLine + 1;
  put(outLine, line);
  const std::string out = fillFormat(format, digits, line, text) + "\n";
  const bool ok = std::fwrite(out.data(), 1, out.size(), file) == out.size();
  // The formatter was moved to the found page, so it is brought back to the view's own, whether
  // the write worked or not.
  buildPage(*v);
  return ok;
}
