// Dialog placement over the main window, kept inside one monitor.
#include "tav/gui/env/screen.h"

#include <wx/app.h>
#include <wx/display.h>
#include <wx/toplevel.h>

#include <algorithm>
#include <climits>

#include "tav/gui/env/env.h"
#include "tav/gui/env/globals.h"

namespace {

// The monitor that holds most of the rectangle, else the one nearest to it.
const GuiRect& nearestMonitor(const GuiRect& r, const std::vector<GuiRect>& monitors) {
  // Needs at least one monitor, since front() of an empty list is undefined; GuiPlaceDialog calls
  // it only with two or more.
  const GuiRect* best = &monitors.front();
  long bestArea = -1;
  long bestDistance = LONG_MAX;
  for (const GuiRect& m : monitors) {
    long w = std::min(r.right(), m.right()) - std::max(r.x, m.x);
    long h = std::min(r.bottom(), m.bottom()) - std::max(r.y, m.y);
    if (w > 0 && h > 0) {
      // Strictly greater, so of two equal overlaps the earlier monitor in the list stays.
      if (w * h > bestArea) {
        bestArea = w * h;
        best = &m;
      }
      continue;
    }
    // Once some monitor overlaps the rectangle, distance no longer counts.
    if (bestArea >= 0) continue;
    // The gap along each axis, 0 where the spans meet: a rectangle starting at x 2000 beside a
    // monitor ending at 1920 gives dx 80.
    long dx = std::max({0L, static_cast<long>(m.x) - r.right(), static_cast<long>(r.x) - m.right()});
    long dy = std::max({0L, static_cast<long>(m.y) - r.bottom(), static_cast<long>(r.y) - m.bottom()});
    if (dx * dx + dy * dy < bestDistance) {
      bestDistance = dx * dx + dy * dy;
      best = &m;
    }
  }
  return *best;
}

GuiRect toRect(const wxRect& r) { return {r.x, r.y, r.width, r.height}; }

}  // namespace

GuiRect GuiPlaceDialog(const GuiRect& reference, int dialogWidth, int dialogHeight, int virtualWidth,
                       int virtualHeight, const std::vector<GuiRect>& monitors) {
  // With a reference at x 100, 1200 wide, and a dialog 300 wide, x is 100 + 900 / 3 = 400. A
  // dialog wider than the reference starts to the left of it.
  int x = reference.x + (reference.width - dialogWidth) / 3;
  int y = reference.y + (reference.height - dialogHeight) / 3;
  if (x >= virtualWidth - 100) x = virtualWidth - 100;
  if (y >= virtualHeight - 100) y = virtualHeight - 100;
  // Comes after the upper limit, so a virtual screen under 100 pixels gives 0 and not a negative
  // position.
  x = std::max(x, 0);
  y = std::max(y, 0);
  if (monitors.size() >= 2) {
    const GuiRect& m = nearestMonitor({x, y, dialogWidth, dialogHeight}, monitors);
    // The outer max wins: a dialog larger than the monitor keeps its left and top edges visible
    // and runs over at the right and bottom.
    x = std::max(m.x, std::min(x, m.right() - dialogWidth));
    y = std::max(m.y, std::min(y, m.bottom() - dialogHeight));
  }
  return {x, y, dialogWidth, dialogHeight};
}

void GuiPositionDialog(wxWindow* dialog) {
  if (dialog == nullptr) return;
  std::vector<GuiRect> monitors;
  GuiRect all;
  for (unsigned i = 0; i < wxDisplay::GetCount(); ++i) {
    GuiRect m = toRect(wxDisplay(i).GetGeometry());
    monitors.push_back(m);
    // The farthest right and bottom edges measured from 0, not a sum of widths.
    all.width = std::max(all.width, m.right());
    all.height = std::max(all.height, m.bottom());
  }
  GuiRect primary = monitors.empty() ? GuiRect{} : toRect(wxDisplay(0u).GetGeometry());
  // The list stays empty here, so GuiPlaceDialog skips its monitor step.
  if (monitors.empty()) {
    int w = 0, h = 0;
    wxDisplaySize(&w, &h);
    primary = all = {0, 0, w, h};
  }
  GuiRect reference{0, 0, primary.width, primary.height};
  // Null when there is no such window or it is not a top-level one; the screen reference then
  // stays.
  auto* main = dynamic_cast<wxTopLevelWindow*>(GuiGlobals().mainFrame != nullptr
                                                    ? static_cast<wxWindow*>(GuiGlobals().mainFrame)
                                                    : (wxTheApp != nullptr ? wxTheApp->GetTopWindow() : nullptr));
  // A dialog that is itself the top window must not be placed relative to itself.
  if (main != nullptr && main != dialog &&
      (GuiEnv().kind == 'A' || (main->IsShown() && !main->IsIconized()))) {
    reference = toRect(main->GetRect());
  }
  wxSize size = dialog->GetSize();
  GuiRect placed = GuiPlaceDialog(reference, size.x, size.y, all.width, all.height, monitors);
  dialog->Move(placed.x, placed.y);
}

// Adding 0.5 before the cut rounds sizes of zero or more to the nearest: 8.5 inches are 215.9,
// giving 216.
int GuiInchesToMm(double inches) { return static_cast<int>(inches * 25.4 + 0.5); }
double GuiMmToInches(double mm) { return mm / 25.4; }
