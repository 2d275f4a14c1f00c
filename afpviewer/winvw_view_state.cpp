/*
 * Turns paper, zoom and scroll position into mapping extents, scroll-bar ranges and page changes.
 * The paging and scrolling functions share the one state that WinvwView returns and reach the
 * window through the port. A vertical scroll first moves the origin within the sheet; at the
 * sheet's edge it places the origin for the neighbouring sheet and hands over to the page step.
 * WinvwComputeSheetExtent has to run after a change of paper, presentation or layout, since the
 * other functions read the page extent it leaves.
 */
#include "afpviewer/winvw_view_state.h"

#include <algorithm>

WinvwViewState& WinvwView() {
  static WinvwViewState view;
  return view;
}

void WinvwComputeSheetExtent(WinvwViewState& v) {
  const bool turned = v.presentation == kLandscape90 || v.presentation == kLandscape270;
  int width = turned ? v.paperHeight : v.paperWidth;
  int height = turned ? v.paperWidth : v.paperHeight;
  // The layout overrides a turned sheet's width: paper 12240 wide gives 24480 twips, so 12240 page
  // units.
  if (v.layout == 1 || v.layout == 2) width = 2 * v.paperWidth;
  if (v.layout == 2) height = 2 * v.paperHeight;
  v.pageWidth = static_cast<int>(width * (720.0 / 1440.0));
  v.pageHeight = static_cast<int>(height * (720.0 / 1440.0));
}

int WinvwWindowExtent(const WinvwViewState& v) {
  const long long clientWidth = std::max(1, v.clientWidth);
  // Multiplied in 64 bits and divided from left to right, each division dropping its fraction: 96
  // * 6120 / 800 is 734, and zoom factor 500 makes it 367.
  long long e = static_cast<long long>(v.screenPixelsX) * v.pageWidth / clientWidth * v.zoomFactor / 1000;
  return static_cast<int>(std::clamp<long long>(e, 1, 0x7FFFFFFF));
}

std::string WinvwViewNameOf(std::string_view section) {
  const std::size_t colon = section.find(':');
  return colon == std::string_view::npos ? std::string() : std::string(section.substr(colon + 1));
}

int WinvwZoomPercent(int zoomFactor) { return zoomFactor > 0 ? 100000 / zoomFactor : 0; }

int WinvwLinesPerPage(int paperWidth, int paperHeight, int presentation) {
  const int h = presentation == kTwoUp && paperHeight > paperWidth ? paperWidth : paperHeight;
  // The division drops a part inch before the lines are counted: 15840 gives 10 * 6 = 60, 12240
  // gives 7 * 6 = 42.
  return (h - 1440) / 1440 * 6;
}

char WinvwDefaultCharacterOf(std::string_view stored) {
  if (stored.size() != 1) return ' ';
  switch (stored[0]) {
    case '#': return '-';
    case '*': return '*';
    case '.': return '.';
    case '?': return '?';
    default: return ' ';
  }
}

int WinvwFontOfCountry(int country) {
  switch (country) {
    case 81: return 53248;
    case 82: return 53559;
    case 88: return 54583;
    case 86: return 54327;
    default: return 416;
  }
}

int WinvwScsCodePageOfCountry(int country) {
  switch (country) {
    case 81: return 290;
    case 82: return 833;
    case 88: return 37;
    case 86: return 836;
    case 72: return 424;
    case 73: return 420;
    default: return 500;
  }
}

WinvwScrollRange WinvwVScrollSetup(const WinvwViewState& v, int h, bool documentOpen, bool* greyNext) {
  if (greyNext != nullptr) *greyNext = false;
  if (!documentOpen) return {};
  const int n = v.knownPageCount, y = v.originY, p = v.currentPage, ph = v.pageHeight;
  // While the end is unknown the maximum stays ahead of the page: 10 up to page 8, then p + 1.
  if (!v.endKnown) return {0, p < 9 ? 10 : p + 1, p == 0 && y > 0 ? 1 : p};
  if (n <= 1) {
    if (greyNext != nullptr) *greyNext = true;
    if (h >= ph) return {0, 1, 1};
    if (y <= 0) return {0, 1, y + h < ph ? 0 : 1};
    return y + h < ph ? WinvwScrollRange{0, 2, 1} : WinvwScrollRange{0, 1, 1};
  }
  if (h >= ph) return {0, n - 1, p};
  // A sheet taller than the window gets two positions, 2p at its top and 2p + 1 once scrolled.
  // With 5 pages the range is 0 to 9, and page 2 scrolled stands at 5.
  WinvwScrollRange r{0, 2 * n - 1, 0};
  if (n < 200) {
    if (p == 0 && y > 0) r.pos = 1;
    else if (p == n - 1 && y + h < ph) r.pos = 2 * n - 2;
    else r.pos = y > 0 ? 2 * p + 1 : 2 * p;
  } else {
    // In long documents the first and last hundredth share one position each, so the thumb reaches
    // an end only at the true top or bottom. With 300 pages b is 3: pages 0 to 2 stand at 6, pages
    // 297 to 299 at 593.
    const int b = n / 100;
    if (p < b && (p > 0 || y > 0)) r.pos = 2 * b;
    else if (p >= n - b && (p != n - 1 || y + h < ph)) r.pos = 2 * n - 1 - 2 * b;
    else r.pos = y > 0 ? 2 * p + 1 : 2 * p;
  }
  return r;
}

void WinvwPreviousPage(WinvwViewPort& port) {
  WinvwViewState& v = WinvwView();
  if (v.currentPage <= 0) {
    port.beep();
    return;
  }
  v.currentPage = std::max(0, v.currentPage - v.pagesPainted);
  port.clearFindHighlight();
  port.showPage();
}

void WinvwNextPage(WinvwViewPort& port) {
  WinvwViewState& v = WinvwView();
  if (!port.documentOpen()) {
    port.removeVScrollBar();
    return;
  }
  if (v.currentPage + v.pagesPainted >= v.pageLimit) {
    port.beep();
    return;
  }
  v.currentPage += v.pagesPainted;
  if (!v.endKnown) {
    port.positionFilter(v.currentPage);
    // Arriving on page 4 with 3 pages known raises the count to 5; it is never lowered here.
    if (v.currentPage >= v.knownPageCount) v.knownPageCount = v.currentPage + 1;
  }
  port.clearFindHighlight();
  port.showPage();
}

void WinvwScrollUp(WinvwViewPort& port, int code) {
  WinvwViewState& v = WinvwView();
  const int line = port.lineStep();
  const int h = port.windowHeight();
  if (code == kSbPageUp || code == kVkPrior) {
    if (v.originY > 0) {
      // Nine tenths of the window, but at most one line beyond the sheet's top, which leaves
      // originY at -line.
      const int step = std::min(h / 10 * 9, v.originY + line);
      v.originY -= step;
      port.scrollWindow(0, step);
      port.updateVScrollBar();
      return;
    }
  } else if ((v.originY + line > 0 && v.pageHeight > h) || v.originY > 0) {
    v.originY -= line;
    port.scrollWindow(0, line);
    port.updateVScrollBar();
    return;
  }
  if (v.currentPage == 0 && v.originY <= 0) {
    port.beep();
    return;
  }
  if (v.pageHeight > h) {
    v.stepSavedOriginY = v.originY;
    v.originY = v.pageHeight - h + line;
  }
  v.pendingPageStep = true;
  WinvwPreviousPage(port);
}

void WinvwScrollDown(WinvwViewPort& port, int code) {
  WinvwViewState& v = WinvwView();
  if (!port.documentOpen()) {
    port.removeVScrollBar();
    return;
  }
  const int line = port.lineStep();
  const int h = port.windowHeight();
  if (code == kSbPageDown || code == kVkNext) {
    const int rest = v.pageHeight - v.originY - h;
    if (rest > 0) {
      const int step = std::min(h / 10 * 9, rest + line);
      v.originY += step;
      port.scrollWindow(0, -step);
      port.updateVScrollBar();
      return;
    }
  } else if (v.originY + h - line < v.pageHeight) {
    v.originY += line;
    port.scrollWindow(0, -line);
    port.updateVScrollBar();
    return;
  }
  // With the end unknown the step goes on past the last known page, and WinvwNextPage reads
  // forward.
  if (v.endKnown && v.currentPage >= v.knownPageCount - 1) {
    port.beep();
    return;
  }
  if (v.pageHeight > h) {
    v.stepSavedOriginY = v.originY;
    v.originY = -line;
  }
  v.pendingPageStep = true;
  WinvwNextPage(port);
}

void WinvwScrollLeft(WinvwViewPort& port, int code) {
  WinvwViewState& v = WinvwView();
  int step = port.lineStep() * (code == kSbPageUp ? 6 : 1);
  if (v.originX <= 0) {
    port.beep();
    return;
  }
  // The window is scrolled by the shortened step too, so picture and origin stay together: at
  // originX 100 a step of 225 becomes 100.
  step = std::min(step, v.originX);
  v.originX -= step;
  port.scrollWindow(step, 0);
  port.setHScrollPos(v.originX);
}

void WinvwScrollRight(WinvwViewPort& port, int code) {
  WinvwViewState& v = WinvwView();
  int step = port.lineStep() * (code == kSbPageDown ? 6 : 1);
  const int max = port.hScrollMax();
  if (v.originX >= max) {
    port.beep();
    return;
  }
  step = std::min(step, max - v.originX);
  v.originX += step;
  port.scrollWindow(-step, 0);
  port.setHScrollPos(v.originX);
}
