// What the indexers' sample windows ask of the line engine: selections and
// areas in terms of records and record columns, a block of whole lines, the
// record's raw text, a hit test, and a find that starts at a position.
#include <algorithm>
#include <cstring>
#include <string>

#include "tav/cs/os/qvros.h"
#include "tav/gui/engines/line/line_view.h"

namespace ostrell::lineengine {
namespace {

// Makes page `page` (from 1) the formatter's current page; the engine goes
// back to its own page whenever it paints.
bool formatterPage(LineView& v, int32_t page) {
  // The formatter counts pages from 0, so page 1 goes in as 0. The data file is opened here on
  // first need. On false the formatter may still be on another page, so callers must stop instead
  // of reading its lines.
  if (v.line == nullptr || page < 1) return false;
  if (v.file == nullptr && !openDataFile(v)) return false;
  return QvrLine_SetPage(v.line, page - 1) != 0;
}

int lineCount(const LineView& v) { return static_cast<int>(v.line->lines.size()); }

// The loose number: a spacing line stands for the record that follows it.
int32_t looseNumber(const QvrLineNode& line) { return line.producingRecord; }

// Returns the first line in list order with this number, or -1. As a spacing line shares the
// number of the record below it, the result can be the spacing line above the record; the find
// steps past those itself.
int firstLineOfLoose(const LineView& v, int32_t number) {
  for (const QvrLineNode& l : v.line->lines)
    if (looseNumber(l) == number) return l.lineIndex;
  return -1;
}

std::string displayText(LineView& v, int line) {
  const char* t = QvrLine_FormatLine(v.line, line, 0, 0, 0, 0, 0);
  return t != nullptr ? std::string(t) : std::string();
}

// Both fields are tested because removeSelection resets both; selLine keeps its old value and
// means nothing without them.
bool blockExists(const LineView& v) { return v.selCol != kNoSelection && v.selLines > 0; }

// Drops the block and the areas together, whichever the mode uses. It does not repaint, so each
// caller has to.
void removeSelection(LineView& v) {
  v.selCol = kNoSelection;
  v.selWidth = 0;
  v.selLines = 0;
  v.segments.clear();
}

// The cell column where a byte offset of the line's text starts (its end
// when past the last character).
int cellOfByte(const std::vector<Cell>& cells, size_t offset) {
  // An offset inside a character gives that character's column: with a two-byte character at
  // offset 3, offsets 3 and 4 both give its column and 5 gives the next one's.
  for (const Cell& c : cells)
    if (c.rawOffset + c.rawLength > offset) return c.column;
  return cells.empty() ? 0 : cells.back().column + cells.back().width;
}

// Brings the window over a rectangle of lines and cell columns.
void scrollInto(LineView& v, int column, int columns, int line) {
  const int locked = lockedRowsShown(v);
  if (line >= locked) {
    const int row = line - v.vPos;
    if (row < locked || row >= v.visRows) v.vPos = std::clamp(line - locked, 0, v.vMax);
  }
  // A range wider than the window fails this test at any position, so its left end is what gets
  // shown.
  if (column < v.hPos || column + columns > v.hPos + v.visCols) v.hPos = std::clamp(column, 0, v.hMax);
  v.hPercent = percentOf(v.hPos, v.hMax);
  repaint(v);
}

// A line's text lower-cased without changing its length, into a buffer kept
// from line to line: the case-blind find compares bytes, never per position
// allocating copies.
void foldInto(std::string& buffer, const std::string& text) {
  buffer.assign(text);
  QvrOs_StrLower(buffer.data());
}

int32_t charactersBefore(const std::string& text, size_t offset) {
  int32_t count = 0;
  const char* p = text.c_str();
  const char* end = p + std::min(offset, text.size());
  while (p < end) {
    const char* next = QvrOs_CharNext(p);
    // Should QvrOs_CharNext not advance, one byte is stepped over instead, so the loop ends for
    // any content.
    p = next > p ? next : p + 1;
    ++count;
  }
  return count;
}

}  // namespace
}  // namespace ostrell::lineengine

using namespace ostrell::lineengine;

int32_t LineEngine_GetPageLastRecord(GuiDocView* doc, int32_t page) {
  LineView* v = viewOf(doc);
  // The empty test guards back(). No view, a page that cannot be set and a page without lines all
  // give -1.
  if (v == nullptr || !formatterPage(*v, page) || v->line->lines.empty()) return -1;
  return looseNumber(v->line->lines.back());
}

// A block counts as one selection however many lines it has; in the two area modes each segment
// counts.
int32_t LineEngine_GetSelectionCount(GuiDocView* doc) {
  LineView* v = viewOf(doc);
  if (v == nullptr) return 0;
  if (v->selMode == kLineModeBlock) return blockExists(*v) ? 1 : 0;
  if (v->selMode != kLineModeAreas && v->selMode != kLineModeAreaList) return 0;
  if (v->segments.empty()) return 0;
  // buildPage comes first because an earlier query may have left the formatter on another page,
  // and lineCount would then measure the wrong one.
  if (v->selMode == kLineModeAreas && (!buildPage(*v) || v->segments.front().line >= lineCount(*v))) return 0;
  return static_cast<int32_t>(v->segments.size());
}

int32_t LineEngine_GetSelections(GuiDocView* doc, LineAreaRecord* out, int32_t capacity) {
  LineView* v = viewOf(doc);
  if (v == nullptr || out == nullptr || capacity <= 0 || !buildPage(*v)) return 0;
  const int base = v->line->baseColumns;
  int32_t written = 0;
  if (v->selMode == kLineModeBlock) {
    if (!blockExists(*v)) return 0;
    int32_t line = v->selLine, count = v->selLines, column = 0, length = 0;
    // The arguments work both ways: line and count go in as page lines and come back as a record
    // and a number of records.
    if (!QvrLine_RecordToLine(v->line, &line, &count, &column, &length, 0)) return 0;
    LineAreaRecord& r = out[0];
    std::memset(&r, 0, sizeof r);
    r.record = line;
    r.records = count;
    r.kind = 'B';
    return 1;
  }
  if (v->selMode != kLineModeAreas && v->selMode != kLineModeAreaList) return 0;
  std::string text;
  for (size_t i = 0; i < v->segments.size() && written < capacity; ++i) {
    const LineSegment& s = v->segments[i];
    // In areas mode the segments lie on one line, so its text is fetched once; in an area list
    // each segment has its own line.
    if (i == 0 || v->selMode == kLineModeAreaList) text = displayText(*v, s.line);
    LineAreaRecord& r = out[written];
    std::memset(&r, 0, sizeof r);
    int32_t line = s.line, count = s.lineCount, column = 0, length = 0;
    if (QvrLine_RecordToLine(v->line, &line, &count, &column, &length, 1)) {
      r.record = line;
      r.records = count;
    } else {
      // The entry is kept even when its line has no record. Entry i thus stays segment i, the same
      // index that LineEngine_AreaAtPoint returns.
      r.record = -1;
    }
    const bool bytes = v->multiByte && s.byteStart >= 0;
    // Segments start at 0, records at column 1 shifted by the base: with base 0, start 4 is
    // reported as 5. LineEngine_SetAreas takes off the same 1 and base, so a reported area can be
    // handed back.
    r.column = std::max(0, (bytes ? s.byteStart : s.start) + 1 + base);
    r.length = bytes ? s.byteLength : s.length;
    r.kind = v->selMode == kLineModeAreaList ? s.colour : 'B';
    r.fill = v->selMode == kLineModeAreaList && s.filled ? 1 : 0;
    // The whole characters that reach into the area's cells.
    std::string part;
    for (const Cell& c : cellsOf(*v, text))
      if (c.column + c.width > s.start && c.column < s.start + s.length) part.append(text, c.rawOffset, c.rawLength);
    const size_t take = std::min(part.size(), sizeof r.text - 1);
    std::memcpy(r.text, part.data(), take);
    r.text[take] = '\0';
    ++written;
  }
  return written;
}

// Replaces the whole selection; a count of 0 just clears it. The plain checks on the areas run
// before the old selection is dropped, so a list they refuse changes nothing.
int32_t LineEngine_SetAreas(GuiDocView* doc, const LineAreaRecord* areas, int32_t count, int32_t* h, int32_t* vp) {
  LineView* v = viewOf(doc);
  if (v == nullptr || count < 0 || (count > 0 && areas == nullptr) || !buildPage(*v)) return 0;
  const int base = v->line->baseColumns;
  if (v->selMode == kLineModeBlock) {
    if (count > 1 || (count == 1 && (areas[0].record < 0 || areas[0].records <= 0))) return 0;
    removeSelection(*v);
    if (count == 1) {
      int32_t line = areas[0].record, lines = areas[0].records, column = 0, length = 0;
      if (!QvrLine_LineToRecord(v->line, &line, &lines, &column, &length, 0)) return 0;
      v->selLine = line;
      v->selLines = lines;
      v->selCol = 0;
      v->selWidth = std::max(v->line->displayWidth, 1);
      scrollInto(*v, 0, 1, line);
    } else {
      repaint(*v);
    }
  } else if (v->selMode == kLineModeAreas || v->selMode == kLineModeAreaList) {
    const bool oneLine = v->selMode == kLineModeAreas;
    for (int32_t i = 0; i < count; ++i) {
      const LineAreaRecord& a = areas[i];
      if (a.record <= 0 || a.column < 0 || a.length <= 0) return 0;
      if (!oneLine && a.records <= 0) return 0;
      if (oneLine && a.record != areas[0].record) return 0;
      // Areas on one line must come in ascending column order without overlap. Touching is
      // allowed: after column 1, length 5, the next may start at 6 but not at 5.
      if (oneLine && i > 0 && a.column < areas[i - 1].column + areas[i - 1].length) return 0;
    }
    removeSelection(*v);
    for (int32_t i = 0; i < count; ++i) {
      const LineAreaRecord& a = areas[i];
      int32_t line = a.record, lines = 1, column = 0, length = 0;
      // The record's first line; an area-list area is one line high.
      if (!QvrLine_LineToRecord(v->line, &line, &lines, &column, &length, 1)) {
        // By now the old selection is gone and the areas before this one are in place; the repaint
        // shows that state.
        repaint(*v);
        return 0;
      }
      LineSegment s;
      s.line = line;
      s.lineCount = oneLine ? std::max(lines, 1) : 1;
      s.start = std::max(0, a.column - 1 - base);
      s.length = a.length;
      if (!oneLine) {
        s.colour = a.kind;
        s.filled = a.fill != 0;
      }
      if (v->multiByte) {
        // Byte terms: kept as given, and shown over the cells of those bytes.
        const std::vector<Cell> cells = cellsOf(*v, displayText(*v, line));
        // Both forms are kept because bytes and cells differ. A character of three bytes and two
        // cells at the line's start, given as start 0 and length 3, is shown with length 2. An
        // area past the text still gets one cell.
        s.byteStart = s.start;
        s.byteLength = s.length;
        const int first = cellOfByte(cells, static_cast<size_t>(s.byteStart));
        const int end = cellOfByte(cells, static_cast<size_t>(s.byteStart + s.byteLength));
        s.start = first;
        s.length = std::max(end - first, 1);
      }
      v->segments.push_back(s);
    }
    // Only the first area is brought into view. scrollInto repaints by itself, so the other branch
    // is needed just for an empty list.
    if (!v->segments.empty()) {
      const LineSegment& s = v->segments.front();
      scrollInto(*v, s.start, s.length, s.line);
    } else {
      repaint(*v);
    }
  } else {
    return 0;
  }
  put(h, percentOf(v->hPos, v->hMax));
  put(vp, percentOf(v->vPos, v->vMax));
  return 1;
}

int32_t LineEngine_GetRecordText(GuiDocView* doc, int32_t page, int32_t record, char* buffer, size_t size) {
  LineView* v = viewOf(doc);
  if (v == nullptr || !formatterPage(*v, page)) return 0;
  // This call takes no page, so the formatter has to be put on the right one first.
  return QvrLine_GetLineWithControl(v->line, record, buffer, size);
}

int32_t LineEngine_GetRecordControl(GuiDocView* doc, int32_t page, int32_t record, char* out) {
  LineView* v = viewOf(doc);
  if (v == nullptr || !formatterPage(*v, page)) return 0;
  return QvrLine_GetLineControl(v->line, record, out);
}

void LineEngine_SetPageLimit(int32_t pages) { engine().pageLimit = std::max(pages, 0); }

// The reverse of the mapping in LineEngine_SetSelectionMode; a new mode has to be added to both.
int32_t LineEngine_GetSelectionKind() {
  switch (engine().indexerMode) {
    case kLineModeBlock: return 1;
    case kLineModeAreaList: return 2;
    default: return 0;
  }
}

void LineEngine_SetSelectionMode(GuiDocView* doc, int32_t mode) {
  const int wanted = mode == 1 ? kLineModeBlock : mode == 2 ? kLineModeAreaList : kLineModeAreas;
  LineView* v = viewOf(doc);
  // Asking for the mode already set keeps the selection. A real change drops it, because a block
  // and areas are stored in different fields.
  if (v != nullptr && v->selMode != wanted) {
    removeSelection(*v);
    v->selMode = wanted;
    repaint(*v);
  }
  // Set even when the document has no view, so LineEngine_GetSelectionKind answers with the last
  // mode asked for.
  engine().indexerMode = wanted;
}

int32_t LineEngine_AreaAtPoint(GuiDocView* doc, int32_t x, int32_t y) {
  LineView* v = viewOf(doc);
  if (v == nullptr || v->zoom <= 0) return -1;
  // The point is scaled back to 100 percent before it is divided into cells: at zoom 200 with
  // cells 10 wide, x 90 becomes 45, which is the fifth cell, 4 past hPos.
  const int ux = x * 100 / v->zoom, uy = y * 100 / v->zoom;
  const int line = lineOfRow(*v, uy / std::max(v->lineH, 1));
  const int column = v->hPos + ux / std::max(v->cellW, 1);
  if (v->selMode == kLineModeBlock)
    return blockExists(*v) && line >= v->selLine && line < v->selLine + v->selLines ? 0 : -1;
  if (v->selMode != kLineModeAreas && v->selMode != kLineModeAreaList) return -1;
  for (size_t i = 0; i < v->segments.size(); ++i) {
    const LineSegment& s = v->segments[i];
    // Ends are exclusive, so of two touching areas the right one owns the shared edge. Where areas
    // overlap, the earlier index wins.
    if (line >= s.line && line < s.line + s.lineCount && column >= s.start && column < s.start + s.length)
      return static_cast<int32_t>(i);
  }
  return -1;
}

int32_t LineEngine_ShowFound(GuiDocView* doc, int32_t page, int32_t position, int32_t lineNumbering) {
  LineView* v = viewOf(doc);
  if (v == nullptr || !formatterPage(*v, page)) return 0;
  // Cleared before the lookup, so a position that is not on the page leaves no old highlight after
  // the repaint.
  v->foundLine = kNoLine;
  const int line = lineNumbering != 0 ? position : firstLineOfLoose(*v, position);
  if (line < 0 || line >= lineCount(*v)) {
    repaint(*v);
    return 0;
  }
  // The page is changed before foundLine is set, since the highlight is not relied on to survive
  // changePage; highlightFound keeps to the same order.
  if (page - 1 != v->currentPage) changePage(*v, page - 1);
  v->foundLine = line;
  v->foundPage = page - 1;
  // The engine's own page is the formatter's again.
  buildPage(*v);
  const int locked = lockedRowsShown(*v);
  if (line >= locked && (line - v->vPos < locked || line - v->vPos >= v->visRows))
    v->vPos = std::clamp(line - locked, 0, v->vMax);
  repaint(*v);
  return 1;
}

int32_t LineEngine_FindText(GuiDocView* doc, const char* text, int32_t matchCase, int32_t page, int32_t forward,
                            int32_t oneLineOnly, int32_t fixedColumn, int32_t* position, int32_t* column,
                            int32_t lineNumbering) {
  // Searches one page. position and column are read as the starting point and written only on a
  // match, so a failed search leaves the caller's values alone. A negative position starts at the
  // page's first or last line, by direction.
  LineView* v = viewOf(doc);
  if (v == nullptr || text == nullptr || *text == '\0' || position == nullptr || column == nullptr) return 0;
  if (!formatterPage(*v, page)) return 0;
  const int lines = lineCount(*v);
  if (lines == 0) return 0;
  const int step = forward != 0 ? 1 : -1;

  // 1. The start line.
  int start;
  if (*position < 0) {
    start = forward != 0 ? 0 : lines - 1;
  } else if (lineNumbering != 0) {
    start = *position;
  } else {
    // The number may lead to a spacing line, whose recordNumber is -1, so the start moves down to
    // the record's own line. An unknown number stays -1 and ends the search below.
    start = firstLineOfLoose(*v, *position);
    while (start >= 0 && start < lines && v->line->lines[static_cast<size_t>(start)].recordNumber == -1) ++start;
    if (start >= lines) start = -1;
  }
  if (start < 0 || start >= lines) return 0;
  // 2. The end line, not searched.
  const int end = oneLineOnly != 0 ? start + step : (forward != 0 ? lines : -1);
  if (start == end) return 0;
  // 3. Where the start line is searched from.
  bool hasStart = false;
  int startIndex = 0;
  if (*column >= 0) {
    int32_t number = looseNumber(v->line->lines[static_cast<size_t>(start)]), count = 1, c = 1, l = 0;
    // Only success counts here; the converted values are not read again.
    if (!QvrLine_LineToRecord(v->line, &number, &count, &c, &l, 0)) return 0;
    hasStart = true;
    // With base 0, column 8 becomes index 7. Going backward from column 0 nothing is left on this
    // line, and -1 makes the loop skip to the line above.
    startIndex = *column == 0 && forward == 0 ? -1 : std::max(0, *column - 1 - v->line->baseColumns);
  }

  // A page whose bytes cannot hold the text is passed over without building
  // its lines: the formatter looks at its raw data first. Case-blind texts
  // beyond ASCII are left to the search below, whose folding is the locale's.
  const size_t n = std::strlen(text);
  const bool ascii = std::all_of(text, text + n, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if ((matchCase != 0 || ascii) && v->line->description != nullptr && v->line->description->fieldLayoutCount == 0) {
    int32_t anyLine = -1;
    // anyLine is not used: the call only tells whether the line search is worth running.
    if (!QvrLine_FindText(v->line, page, -1, 1, -1, text, matchCase != 0 ? 1 : 0, &anyLine, 0)) return 0;
  }

  // 4. Line by line.
  std::string pattern(text), folded;
  if (matchCase == 0) QvrOs_StrLower(pattern.data());
  int previous = 0;
  for (int line = start; line != end; line += step) {
    const std::string shown = displayText(*v, line);
    const std::string* hay = &shown;
    if (matchCase == 0) {
      foldInto(folded, shown);
      hay = &folded;
    }
    // The last offset at which the text still fits: 10 bytes and a text of 3 give 7. It is
    // negative for a line that is too short, which the range test below skips.
    const int last = static_cast<int>(shown.size()) - static_cast<int>(n);
    int from;
    if (line == start && hasStart)
      from = startIndex;
    else if (fixedColumn != 0 && line != start)
      from = previous;
    else
      from = forward != 0 ? 0 : last;
    // Kept for the fixed-column search, which tries the same offset on each following line.
    previous = from;
    if (from < 0 || from > last) continue;
    const int to = fixedColumn != 0 ? from : (forward != 0 ? last : 0);
    // Both ends are searched, in either direction, so the loop leaves at `to` only after comparing
    // there. With a fixed column `to` equals `from` and one comparison is made per line.
    for (int at = from;; at += step) {
      if (std::memcmp(hay->data() + at, pattern.data(), n) == 0) {
        // 5. The match in the caller's terms.
        int32_t index = charactersBefore(shown, static_cast<size_t>(at));
        // With line numbering the caller gets the line index and a character index from 0.
        // Otherwise both are converted to a record and its column.
        if (lineNumbering != 0) {
          *position = line;
          *column = index;
          return 1;
        }
        int32_t number = line, count = 1, c = index, l = static_cast<int32_t>(n);
        if (!QvrLine_RecordToLine(v->line, &number, &count, &c, &l, 0)) return 0;
        *position = number;
        *column = c;
        return 1;
      }
      if (at == to) break;
    }
  }
  return 0;
}

void LineEngine_SetMessageHook(LineMessageHook hook) { engine().messageHook = hook; }
