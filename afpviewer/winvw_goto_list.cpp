// The index navigator's list arithmetic. The counts are 16-bit in the panes'
// design; a list is never longer than the value pane supports (32767 rows).
#include "afpviewer/winvw_goto_list.h"

#include <algorithm>

// Keeps a pane's top and bottom rows consistent with its height and turns scroll codes into
// bounded moves. WinvwGotoScrollRange fits the state to the pane's size; WinvwGotoVScroll then
// moves both rows together, while WinvwGotoHScroll only answers a distance.
GotoScrollBars WinvwGotoScrollRange(GotoListState& s, int widthChars, int k, int clientWidth, int clientHeight,
                                    int lineHeight, int charWidth, bool rightToLeft, int hPos) {
  const int rows = clientHeight / std::max(1, lineHeight);
  // With 100 rows, room for 20 and k 2, top stops at 82, where bottom is 100 and vMax also 82.
  s.top = std::min(s.top, std::max(s.first, s.count - rows + k));
  s.bottom = std::min(s.count, s.top + rows - k);
  GotoScrollBars bars;
  bars.vMin = k - 1;
  bars.vMax = (s.count - s.first) - (s.bottom - s.top) + k - 1;
  bars.vPos = std::min(s.top, bars.vMax);
  bars.hMax = std::max(0, widthChars + 2 - clientWidth / std::max(1, charWidth));
  bars.hPos = rightToLeft ? std::max(hPos, bars.hMax) : std::min(hPos, bars.hMax);
  return bars;
}

int WinvwGotoVScroll(GotoListState& s, int code, int thumb, int clientHeight, int lineHeight) {
  const int rows = clientHeight / std::max(1, lineHeight);
  int delta = 0;
  switch (code) {
    case kGotoLineUp: delta = -1; break;
    case kGotoLineDown: delta = 1; break;
    case kGotoPageUp: delta = std::max(1 - rows, s.first - s.top); break;
    case kGotoPageDown: delta = std::min(rows - 1, s.count - s.bottom); break;
    case kGotoTop: delta = s.first - s.top; break;
    case kGotoBottom: delta = s.count - s.bottom; break;
    case kGotoThumbTrack: delta = thumb - s.top; break;
    default: delta = 0; break;
  }
  // The same greatest top as in the range rule with k 2. From top 80, bottom 98, a page down moves
  // 2 rows, not 19.
  const int f = std::max(1, s.count - rows + 2);
  delta = std::max(std::min(delta, f - s.top), -f);
  if (delta == 0 || s.top + delta < s.first || s.bottom + delta > s.count) return 0;
  s.top += delta;
  s.bottom += delta;
  return delta;
}

int WinvwGotoHScroll(int code, int thumb, int pos, int max) {
  int delta = 0;
  switch (code) {
    case kGotoLineUp: delta = -1; break;
    case kGotoLineDown: delta = 1; break;
    case kGotoPageUp: delta = -8; break;
    case kGotoPageDown: delta = 8; break;
    case kGotoThumbPosition: delta = thumb - pos; break;
    default: delta = 0; break;
  }
  // Keeps pos plus delta within 0..max: from 5 of 10, a page right moves 5.
  return std::max(std::min(delta, max - pos), -pos);
}
