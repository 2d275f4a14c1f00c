/*
 * Carries out the view commands by changing the shared view state, then bringing the scroll bar,
 * the window and, where the zoom or view changes, the status line into step with it. Origins, page
 * sizes and the selected area are held in page units, while clicks and window sizes arrive in
 * pixels, so most steps pass through one pair of conversions that depends on the present zoom. A
 * selected area takes precedence over the sheet when going home or centring. Fitting an area can
 * push the old view on a history, which a later double click outside the area pops.
 */
#include "afpviewer/winvw_view_commands.h"

#include <wx/utils.h>
#include <wx/window.h>

#include <algorithm>
#include <cstdint>

#include "afpviewer/winvw_app.h"
#include "afpviewer/winvw_document.h"
#include "afpviewer/winvw_ids.h"
#include "afpviewer/winvw_libraries.h"
#include "afpviewer/winvw_notes.h"
#include "afpviewer/winvw_present.h"
#include "afpviewer/winvw_saved_views.h"
#include "afpviewer/winvw_settings.h"
#include "afpviewer/winvw_view_state.h"

namespace {

// Areas narrower than a twentieth of the sheet are not fitted to the window.
constexpr int kMinimumFitZoom = 50;
constexpr int kNoteFilterType = 8;

// A missing window counts as left to right, which lets moveHome use the view pointer only after
// this returned true.
bool rightToLeft(wxWindow* view) { return view != nullptr && view->GetLayoutDirection() == wxLayout_RightToLeft; }

// Pixels and page units at the present zoom, the window origin at (0, 0).
int toUnits(long long pixels) {
  const WinvwViewState& v = WinvwView();
  return static_cast<int>(pixels * WinvwWindowExtent(v) / std::max(1, v.screenPixelsX));
}
int toPixels(long long units) {
  const WinvwViewState& v = WinvwView();
  return static_cast<int>(units * v.screenPixelsX / std::max(1, WinvwWindowExtent(v)));
}

void repaint() {
  if (wxWindow* view = WinvwViewWindow()) view->Refresh(false);
}

// The horizontal bar: none at 100% or wider; else the part of the sheet the
// window does not show, the bar at the origin.
void hScrollSetup() {
  const WinvwViewState& v = WinvwView();
  wxWindow* view = WinvwViewWindow();
  if (view == nullptr) return;
  if (v.zoomFactor >= 1000) {
    view->SetScrollbar(wxHORIZONTAL, 0, 0, 0, false);
    return;
  }
  // The range is max + 1 with a thumb of 1, so positions run from 0 to max. Only the bar's
  // position is clamped; originX keeps its value, which may be negative after centring.
  const int max = std::max(0, v.pageWidth - toUnits(v.clientWidth));
  view->SetScrollbar(wxHORIZONTAL, std::clamp(v.originX, 0, max), 1, max + 1, true);
}

void setHScrollPos() {
  if (wxWindow* view = WinvwViewWindow(); view != nullptr && view->GetScrollRange(wxHORIZONTAL) > 0)
    view->SetScrollPos(wxHORIZONTAL, WinvwView().originX);
}

void moveHome(bool savedOrigin) {
  WinvwViewState& v = WinvwView();
  if (v.hasSelectedArea()) {
    v.originX = v.selectedArea[0];
    v.originY = v.selectedArea[1];
  } else if (savedOrigin) {
    v.originX = v.savedOriginX;
    v.originY = v.savedOriginY;
  } else {
    wxWindow* view = WinvwViewWindow();
    // Right to left, home is the last scroll position: a range of 801 gives 800. Without a bar the
    // range is 0, and the max turns -1 into 0.
    v.originX = rightToLeft(view) ? std::max(0, view->GetScrollRange(wxHORIZONTAL) - 1) : 0;
    v.originY = 0;
  }
  setHScrollPos();
  repaint();
}

// The margin before something of that size centred in the window, in page units.
int centreMargin(int units, int clientPixels) { return toUnits((clientPixels - toPixels(units)) / 2); }

void centre() {
  WinvwViewState& v = WinvwView();
  if (v.hasSelectedArea()) {
    const int* a = v.selectedArea;
    v.originX = a[0] - centreMargin(a[2] - a[0], v.clientWidth);
    v.originY = a[1] - centreMargin(a[3] - a[1], v.clientHeight);
  } else {
    v.originX = -centreMargin(v.pageWidth, v.clientWidth);
    v.originY = -centreMargin(v.pageHeight, v.clientHeight);
    hScrollSetup();
  }
  repaint();
}

void scaleFit() {
  WinvwViewState& v = WinvwView();
  if (!v.hasSelectedArea()) {
    WinvwClearViewHistory();
    return;
  }
  // The zoom factor is in thousandths of the sheet width: an area 500 units wide on a sheet of
  // 2000 gives 250. The area's height plays no part.
  const int z = static_cast<int>(static_cast<long long>(v.selectedArea[2] - v.selectedArea[0]) * 1000 /
                                 std::max(1, v.pageWidth));
  if (z < kMinimumFitZoom) {
    WinvwMessage(KVX_MSG_AREA_TOO_NARROW);
    return;
  }
  // Must come before the origin and zoom change, so that the history holds the view to return to.
  if (WinvwFlagOn(winvw_flag::kRememberSelectedArea)) WinvwPushViewHistory();
  v.originX = v.selectedArea[0];
  v.originY = v.selectedArea[1];
  v.zoomFactor = z;
  hScrollSetup();
  repaint();
  WinvwUiNow().refreshStatus();
}

void zoom() {
  WinvwViewState& v = WinvwView();
  const int kept = v.savedZoomFactor;
  WinvwShowCommandHelp(winvw::kCmdZoom);
  wxWindow* view = WinvwViewWindow();
  if (WinvwZoomDialog(view, WinvwSettingString("Misc", "HelpPath", "", 256)) == 1 && view != nullptr) {
    if (v.zoomFactor < 1000) {
      const int max = std::max(0, v.pageWidth - toUnits(v.clientWidth));
      // Right to left, a view still at origin 0 moves to the far end, where such a sheet begins;
      // an origin already scrolled is kept.
      if (rightToLeft(view) && v.originX == 0) {
        v.originX = max;
        view->SetScrollbar(wxHORIZONTAL, max, 1, max + 1, false);
      } else {
        view->SetScrollbar(wxHORIZONTAL, std::clamp(v.originX, 0, max), 1, max + 1, true);
      }
    } else {
      if (rightToLeft(view)) v.originX = 0;
      view->SetScrollbar(wxHORIZONTAL, 0, 0, 0, false);
    }
    // Puts back the saved zoom read before the dialog, so a zoom chosen there leaves it as it was.
    v.savedZoomFactor = kept;
    repaint();
  }
  WinvwShowCommandHelp(0);
}

}  // namespace

void WinvwLoadView(const std::string& section) {
  WinvwViewState& v = WinvwView();
  const WinvwStoredView s = WinvwReadView(section);
  v.viewSection = section;
  v.zoomFactor = v.savedZoomFactor = s.zoomFactor;
  v.originX = v.savedOriginX = s.originX;
  v.originY = v.savedOriginY = s.originY;
  std::copy(std::begin(s.area), std::end(s.area), v.selectedArea);
  std::copy(std::begin(s.area), std::end(s.area), v.savedArea);
  v.paperSizeIndex = s.paperSizeIndex;
  WinvwLookUpPaperSize(v.paperSizeIndex);
  // Paper sizes are in twips, 1440 to the inch. The page width, zoom and origin must be set before
  // hScrollSetup below, which reads all three.
  v.pageWidth = v.paperWidth * kWinvwPageUnitsPerInch / 1440;
  v.pageHeight = v.paperHeight * kWinvwPageUnitsPerInch / 1440;
  WinvwSetPresentation(s.presentation, kWinvwKeepView);
  hScrollSetup();
  WinvwUiNow().refreshStatus();
}

void WinvwViewCommand(int command) {
  switch (command) {
    case winvw::kCmdMoveHome: moveHome(false); break;
    case winvw::kCmdCenter: centre(); break;
    case winvw::kCmdViewHome: moveHome(true); break;
    case winvw::kCmdZoom: zoom(); break;
    case winvw::kCmdScaleFit: scaleFit(); break;
    case winvw::kCmdResetView:
      WinvwLoadView("View:" + WinvwSettingString("Preferences", "DefaultView", "", 16));
      repaint();
      break;
    default: break;
  }
}

void WinvwZoomToSelection(int x, int y) {
  WinvwViewState& v = WinvwView();
  if (!v.hasSelectedArea()) return;
  const int* a = v.selectedArea;
  const auto x0 = static_cast<long long>(v.originX), y0 = static_cast<long long>(v.originY);
  const int left = toPixels(a[0] - x0), top = toPixels(a[1] - y0);
  const int right = toPixels(a[2] - x0), bottom = toPixels(a[3] - y0);
  // The left and top edges belong to the area, the right and bottom ones do not. With the origin
  // at 200, an area from 300 to 500 and two units to a pixel, x counts as inside from 50 to 149.
  if (x >= left && x < right && y >= top && y < bottom) {
    WinvwDispatchCommand(winvw::kCmdScaleFit);
    return;
  }
  // Without the remembering flag scaleFit pushed nothing, so there is no view to pop and the area
  // is just cleared.
  if (!WinvwFlagOn(winvw_flag::kRememberSelectedArea)) {
    std::fill(std::begin(v.selectedArea), std::end(v.selectedArea), 0);
  } else {
    WinvwPopViewHistory();
    hScrollSetup();
    WinvwUiNow().refreshStatus();
  }
  repaint();
}

void WinvwAddNoteAtPoint(int x, int y) {
  WinvwViewState& v = WinvwView();
  WinvwDocument& d = WinvwDoc();
  const uint32_t held = WinvwLetters().held;
  if ((held & (1u << ('N' - 'A'))) != 0 || (held & (1u << ('W' - 'A'))) != 0) return;
  if (d.filterType == kNoteFilterType) return;
  const int px = v.originX + toUnits(x), py = v.originY + toUnits(y);
  bool inside = px > 0 && px < v.pageWidth && py > 0 && py < v.pageHeight;
  // Layout 1 accepts only the left half and layout 2 only the upper left quarter: on a sheet 2000
  // units wide, px must be below 1000.
  if (v.layout >= 1) inside = inside && px < v.pageWidth / 2;
  if (v.layout == 2) inside = inside && py < v.pageHeight / 2;
  if (!inside) {
    wxBell();
    return;
  }
  if (!WinvwCommandEnabled(winvw::kCmdAnnOpen)) return;
  WinvwNotesState& notes = WinvwNotes();
  if (notes.handle == nullptr) {
    WinvwDispatchCommand(winvw::kCmdAnnOpen);
    // Opening the notes can fail or be given up, so the handle is tested again before it is used.
    if (notes.handle == nullptr) return;
    AnnotateShow(nullptr, notes.handle, v.currentPage);
  } else if (v.layout == 1 || v.layout == 2) {
    WinvwMessage(KVX_MSG_NOTES_LAYOUT);
  }
  // The library takes the point in twips of the upright page.
  int tx = px * 1440 / kWinvwPageUnitsPerInch, ty = py * 1440 / kWinvwPageUnitsPerInch;
  const int w = v.pageWidth * 1440 / kWinvwPageUnitsPerInch, h = v.pageHeight * 1440 / kWinvwPageUnitsPerInch;
  // Turns the point back to the upright page. On a sheet shown 15840 wide and 12240 high, (1000,
  // 2000) becomes (10240, 1000) at 90 degrees and (2000, 14840) at 270. Each pair is built from
  // the old values before tie assigns them, so swapping needs no temporary.
  switch (v.presentation) {
    case kLandscape90: std::tie(tx, ty) = std::pair(h - ty, tx); break;
    case kLandscape270: std::tie(tx, ty) = std::pair(ty, w - tx); break;
    case kPortrait180: std::tie(tx, ty) = std::pair(w - tx, h - ty); break;
    default: break;
  }
  AnnotateOpen(nullptr, notes.handle, static_cast<int16_t>(tx), static_cast<int16_t>(ty), v.currentPage, v.originX,
               v.originY, v.zoomFactor, v.selectedArea[0], v.selectedArea[1], v.selectedArea[2], v.selectedArea[3]);
}
