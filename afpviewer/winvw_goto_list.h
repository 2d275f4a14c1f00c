// The list mechanics both panes of the index navigator share: the list state,
// the rule that fits the scroll ranges to the pane, and the scroll steps.
// Kept apart from the windows so the arithmetic is checked alone.
#pragma once

#include <cstdint>

// One pane's list; rows are numbered from 1 and row 0 of the pane is the header.
struct GotoListState {
  int32_t first = 1;       // the first selectable row
  int32_t count = 0;       // rows in the list
  int32_t top = 1;         // the row shown first under the header
  int32_t bottom = 1;      // the last row that fits completely
  int32_t selection = 1;   // the selected row, -1 for none (value pane only)
};

// The scroll bars the rule sets: vertical min..max at pos, horizontal 0..max at pos.
struct GotoScrollBars {
  int vMin = 0, vMax = 0, vPos = 0;
  int hMax = 0, hPos = 0;
};

// Fits top and bottom to a pane of that client size and answers the ranges.
// `widthChars` is the widest row in characters, `k` 2; `hPos` the current
// horizontal position (right-to-left panes start at the range's end).
GotoScrollBars WinvwGotoScrollRange(GotoListState& s, int widthChars, int k, int clientWidth, int clientHeight,
                                    int lineHeight, int charWidth, bool rightToLeft, int hPos);

// The scroll codes of the panes' bars.
enum WinvwGotoScroll {
  kGotoLineUp, kGotoLineDown, kGotoPageUp, kGotoPageDown, kGotoTop, kGotoBottom, kGotoThumbTrack, kGotoThumbPosition
};

// A vertical scroll: moves top and bottom and answers the rows moved (0: nothing happened).
int WinvwGotoVScroll(GotoListState& s, int code, int thumb, int clientHeight, int lineHeight);
// A horizontal scroll from position `pos` in 0..max; answers the columns to move (0: none).
int WinvwGotoHScroll(int code, int thumb, int pos, int max);

// The row under a point y of the pane (the header is row top - 1).
inline int32_t WinvwGotoRowAt(const GotoListState& s, int y, int lineHeight) {
  return s.top + y / (lineHeight > 0 ? lineHeight : 1) - 1;
}
// Whether a row is one a click selects: shown (top .. bottom + 1) and in the list.
inline bool WinvwGotoRowClickable(const GotoListState& s, int32_t row) {
  return row >= s.top && row <= s.bottom + 1 && row <= s.count && row >= s.first;
}
