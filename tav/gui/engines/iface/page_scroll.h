// Scrolling, positions and rotated points of the engines that show one page
// of a document at a time (AFP, PDF, image). Their records keep the same
// scroll fields under the same names (hRange, vRange, hPos, vPos, hPercent,
// currentPage, zoom and a five-word saved position); these templates work on
// those fields by name, so that each record keeps the layout its libraries
// know and nothing is called through a pointer. What an engine does besides
// (its page change, its origins, its rubber band, its repaint) stays its own.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "platform/gdi/device_context.h"
#include "tav/gui/engines/iface/doc_engine.h"
#include "tav/gui/engines/iface/gui_docview.h"

namespace docengine {

// A position as a percent of its range; 0 at the start and for an empty range.
inline int32_t percentOf(int32_t pos, int32_t range) {
  return pos == 0 || range == 0 ? 0 : static_cast<int32_t>(static_cast<int64_t>(pos) * 100 / range);
}

// A position carried to a new range at the same fraction of it.
inline int32_t rescale(int32_t pos, int32_t oldRange, int32_t newRange) {
  if (pos == 0 || oldRange == 0) return 0;
  return static_cast<int32_t>(static_cast<int64_t>(pos) * newRange / oldRange);
}

// Height over width of a page, 1 for a page without width.
inline double heightRatio(int32_t width, int32_t height) {
  return width != 0 ? static_cast<double>(height) / width : 1.0;
}

// Sets hPercent and hands out both percents; either out may be null.
template <class D>
void givePercents(D& d, int32_t* h, int32_t* v) {
  d.hPercent = percentOf(d.hPos, d.hRange);
  if (h != nullptr) *h = d.hPercent;
  if (v != nullptr) *v = percentOf(d.vPos, d.vRange);
}

// Moves hPos by a DocScroll code within 0..hRange; false when the code is
// unknown or the position stays.
template <class D>
bool scrollHorzBy(D& d, int32_t code, int32_t percent, int32_t line, int32_t page) {
  int32_t pos = d.hPos;
  switch (code) {
    case DocScroll::LineBack: pos -= line; break;
    case DocScroll::LineForward: pos += line; break;
    case DocScroll::PageBack: pos -= page; break;
    case DocScroll::PageForward: pos += page; break;
    case DocScroll::ToPercent:
      pos = static_cast<int32_t>(static_cast<int64_t>(std::clamp(percent, 0, 100)) * d.hRange / 100);
      break;
    case DocScroll::First: pos = 0; break;
    case DocScroll::Last: pos = d.hRange; break;
    default: return false;
  }
  pos = std::clamp(pos, 0, d.hRange);
  if (pos == d.hPos) return false;
  d.hPos = pos;
  return true;
}

// Moves vPos by a DocScroll code, going on to the page before or after at
// either end of the page; toPage(page, atBottom) shows another page (0 to
// last) from its top or its bottom. False when the code is unknown or
// neither the page nor the position changed.
template <class D, class ToPage>
bool scrollVertBy(D& d, int32_t code, int32_t percent, int32_t line, int32_t half, int32_t last, ToPage&& toPage) {
  const int32_t oldPage = d.currentPage, oldPos = d.vPos;
  switch (code) {
    case DocScroll::LineBack:
    case DocScroll::PageBack:
      if (d.vPos > 0) {
        d.vPos = std::max(0, d.vPos - (code == DocScroll::LineBack ? line : half));
      } else if (d.currentPage > 0) {
        toPage(d.currentPage - 1, true);
      }
      break;
    case DocScroll::LineForward:
    case DocScroll::PageForward:
      if (d.vPos < d.vRange) {
        d.vPos = std::min(d.vRange, d.vPos + (code == DocScroll::LineForward ? line : half));
      } else if (d.currentPage < last) {
        toPage(d.currentPage + 1, false);
      }
      break;
    case DocScroll::ToPercent: {
      const int32_t p = std::clamp(percent, 0, 100);
      toPage(static_cast<int32_t>(std::lround(static_cast<double>(last) * p / 100.0)), p == 100);
      break;
    }
    case DocScroll::First: toPage(0, false); break;
    case DocScroll::Last: toPage(last, true); break;
    default: return false;
  }
  return d.currentPage != oldPage || d.vPos != oldPos;
}

// What ScrollVert answers after a move: 100 at the bottom of the last page,
// 0 at the top of the first, else the percent within the page.
template <class D>
int32_t vertAnswer(const D& d, int32_t last) {
  if (d.currentPage == last && d.vPos == d.vRange) return 100;
  if (d.vPos != 0 || d.currentPage != 0) return percentOf(d.vPos, d.vRange);
  return 0;
}

// Scrolls the least that brings a rectangle of the page (pixels at the
// present zoom) into the window: its left and top edges win over the others.
template <class D>
void scrollIntoView(D& d, int32_t l, int32_t t, int32_t r, int32_t b) {
  if (l < d.hPos) {
    d.hPos = l;
  } else if (r > d.hPos + d.windowWidth) {
    d.hPos = r - l > d.windowWidth ? l : r - d.windowWidth;
  }
  if (t < d.vPos) {
    d.vPos = t;
  } else if (b > d.vPos + d.windowHeight) {
    d.vPos = b - d.windowHeight;
  }
  d.hPos = std::clamp(d.hPos, 0, d.hRange);
  d.vPos = std::clamp(d.vPos, 0, d.vRange);
}

// ConvertRect of an engine whose page is drawn at zoom percent from the
// scrolled origin and turned by the rotation letter; ratio is the page's
// height over its width.
template <class D>
int32_t convertPoint(const D& d, ostrell::gdi::Point* point, int32_t direction, double ratio, char letter) {
  if (point == nullptr) return 1;
  const double f = d.zoom / 100.0;
  const double x = point->x, y = point->y;
  if (direction == kWindowToDocument) {
    point->x = static_cast<int>((d.hPos + x) / f);
    point->y = static_cast<int>((d.vPos + y) / f);
    return 1;
  }
  const double w = d.windowWidth;
  const double r = ratio;
  double rx = x, ry = y;
  switch (letter) {
    case '1': rx = w - x; ry = r * w - y; break;
    case '9': rx = r * y; ry = r * w - r * x; break;
    case '2': rx = w - r * y; ry = r * x; break;
    default: break;
  }
  point->x = static_cast<int>(f * rx - d.hPos);
  point->y = static_cast<int>(f * ry - d.vPos);
  return 1;
}

// RotatePoint: an extent turned with the page by the rotation letter, r the
// engine's side ratio.
inline void rotateExtent(double& x, double& y, double r, char letter) {
  const double ox = x, oy = y;
  switch (letter) {
    case '1': x = -ox; y = -oy; break;
    case '2': x = -r * oy; y = r * ox; break;
    case '9': x = r * oy; y = -r * ox; break;
    default: break;
  }
}

// SavePosition and RestorePosition: ranges, positions and the horizontal
// percent, in the record's five saved words.
template <class D>
void savePosition(D& d) {
  d.saved[0] = d.hRange;
  d.saved[1] = d.vRange;
  d.saved[2] = d.hPos;
  d.saved[3] = d.vPos;
  d.saved[4] = d.hPercent;
}

template <class D>
void restorePosition(D& d) {
  d.hRange = d.saved[0];
  d.vRange = d.saved[1];
  d.hPos = d.saved[2];
  d.vPos = d.saved[3];
  d.hPercent = d.saved[4];
}

// Table entries that only read the scroll fields; Data is the engine's own
// routine from a document to its record.
template <auto Data>
int32_t currentPageEntry(GuiDocView* doc) {
  return Data(doc)->currentPage + 1;
}

template <auto Data>
int32_t isFirstPageEntry(GuiDocView* doc) {
  const auto* d = Data(doc);
  return d->currentPage == 0 && d->vPos == 0 ? 1 : 0;
}

// For a record whose last page is lastPage (from 0).
template <auto Data>
int32_t isLastPageEntry(GuiDocView* doc) {
  const auto* d = Data(doc);
  return d->currentPage == d->lastPage && d->vPos == d->vRange ? 1 : 0;
}

template <auto Data>
int32_t isHorzScrollRequiredEntry(GuiDocView* doc) {
  return Data(doc)->zoom > 100 ? 1 : 0;
}

template <auto Data>
void savePositionEntry(GuiDocView* doc) {
  savePosition(*Data(doc));
}

template <auto Data>
void restorePositionEntry(GuiDocView* doc) {
  restorePosition(*Data(doc));
}

}  // namespace docengine
