// The page view's state and the arithmetic of its mapping, paging and
// scrolling, kept apart from the windows so it can be checked alone. Page
// units are 1/720 inch; paper is in twips (1/1440 inch); the zoom factor is
// per mille, and at 1000 the sheet's width fills the window's.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

inline constexpr int kWinvwPageUnitsPerInch = 720;
inline constexpr int kWinvwUnknownPageLimit = 30000;

enum WinvwPresentation { kPortrait = 0, kLandscape90 = 1, kLandscape270 = 2, kTwoUp = 3, kFourUp = 4, kPortrait180 = 5 };

struct WinvwViewState {
  int zoomFactor = 1000, savedZoomFactor = 1000;
  int originX = 0, originY = 0, savedOriginX = 0, savedOriginY = 0;
  int selectedArea[4] = {0, 0, 0, 0};  // left, top, right, bottom
  int savedArea[4] = {0, 0, 0, 0};     // the area of the view saved or loaded last
  int paperSizeIndex = 0;
  int paperWidth = 12240, paperHeight = 15840;
  int pageWidth = 6120, pageHeight = 7920;
  int presentation = kPortrait;
  int layout = 0;  // 0 one page, 1 2UP, 2 4UP
  int autosize = 1;
  int currentPage = 0;
  int knownPageCount = 0;
  int pageLimit = kWinvwUnknownPageLimit;
  bool endKnown = false;
  int pagesPainted = 1;
  int copyGroup = 1, copyGroupCount = 1;
  int clientWidth = 1, clientHeight = 1;
  int screenPixelsX = 96;
  int imageView = 0, imageColour = 0, textFidelity = 0;

  // Marks of the open document.
  int exactCount = 0;  // 0 not known, -1 while a scan runs, 1 exact
  bool indexMet = false;
  bool thumbTracking = false;
  // Painting state.
  bool scanning = false, repaintAfterScan = false, painting = false, printing = false, busy = false;
  // A vertical step to another sheet: the origin before it, for a refused change.
  int stepSavedOriginY = 0;
  bool pendingPageStep = false;

  // The section of the named view shown ("View:" and its name), empty when
  // none, and the index group chosen, empty when none.
  std::string viewSection, selectedGroup;
  // The selected group's first and last page (whoever selects it sets them).
  int groupFirst = -1, groupLast = -1;
  // The page a refused page change returns to, and the page-change rule
  // (610 current view, 611 last named view, 612 default view).
  int lastShownPage = 0;
  int pageToPage = 610;

  bool hasSelectedArea() const { return selectedArea[2] != 0 && selectedArea[3] != 0; }
};
WinvwViewState& WinvwView();

// The sheet's extent in page units from the paper, presentation and layout.
void WinvwComputeSheetExtent(WinvwViewState& v);
// The window extent of the screen mapping (both axes).
int WinvwWindowExtent(const WinvwViewState& v);
// The name of a named view's section: the text after its colon.
std::string WinvwViewNameOf(std::string_view section);
// The percentage shown for a zoom factor (500 -> 200).
int WinvwZoomPercent(int zoomFactor);
// Six lines an inch on the paper less one inch; a 2UP sheet of upright paper
// takes the paper's width as its height.
int WinvwLinesPerPage(int paperWidth, int paperHeight, int presentation);
// The character shown for code points without a glyph, from the stored setting.
char WinvwDefaultCharacterOf(std::string_view stored);
// The font the filter sets text documents in, by country.
int WinvwFontOfCountry(int country);
// The code page of SCS documents by country when none is set.
int WinvwScsCodePageOfCountry(int country);

// Scroll-bar codes and the virtual keys that step like them.
enum {
  kSbLineUp = 0, kSbLineDown = 1, kSbPageUp = 2, kSbPageDown = 3, kSbThumbPosition = 4, kSbThumbTrack = 5,
  kVkPrior = 0x21, kVkNext = 0x22, kVkUp = 0x26, kVkDown = 0x28
};

struct WinvwScrollRange {
  int min = 0, max = 0, pos = 0;
  bool operator==(const WinvwScrollRange&) const = default;
};
// The vertical bar from the view state: h is the window height in page units.
// greyNext tells that NEXTPAGE is to be greyed (the end is known and one page shows).
WinvwScrollRange WinvwVScrollSetup(const WinvwViewState& v, int h, bool documentOpen, bool* greyNext = nullptr);

// What the paging steps need of the view window.
class WinvwViewPort {
 public:
  virtual ~WinvwViewPort() = default;
  virtual bool documentOpen() = 0;
  virtual int lineStep() = 0;      // 30 pixels in page units
  virtual int windowHeight() = 0;  // client height in page units
  virtual void scrollWindow(int dx, int dy) = 0;
  virtual void beep() = 0;
  virtual void showPage() = 0;  // the page change of the view
  virtual void updateVScrollBar() = 0;
  virtual void removeVScrollBar() = 0;
  virtual void positionFilter(int page) = 0;  // reads forward to the page
  virtual void clearFindHighlight() = 0;
  virtual int hScrollMax() = 0;
  virtual void setHScrollPos(int pos) = 0;
};

void WinvwScrollUp(WinvwViewPort& port, int code);
void WinvwScrollDown(WinvwViewPort& port, int code);
void WinvwScrollLeft(WinvwViewPort& port, int code);
void WinvwScrollRight(WinvwViewPort& port, int code);
void WinvwPreviousPage(WinvwViewPort& port);
void WinvwNextPage(WinvwViewPort& port);
