// Dialogs that scroll on a small screen, and saved places brought onto it.
#include "platform/ui/screen_fit.h"

#include <wx/dialog.h>
#include <wx/event.h>
#include <wx/bookctrl.h>
#include <wx/display.h>
#include <wx/scrolwin.h>
#include <wx/sizer.h>

#include <algorithm>
#include <climits>

namespace ostrell::ui {

namespace {

// wx's own adaptation, after which the dialog, now no larger than the screen,
// is brought onto it: a dialog placed for its former size (a message box
// centres itself before it is shown) would lie partly off the screen. Made
// for each adaptation and never handed to wx to keep: wx deletes its adapter
// as it ends, after a library that made one may have been unloaded.
class OnScreenAdapter : public wxStandardDialogLayoutAdapter {
 public:
  bool DoLayoutAdaptation(wxDialog* dialog) override {
    if (!(dynamic_cast<wxBookCtrlBase*>(dialog->GetContentWindow()) != nullptr
              ? scrollPages(dialog, static_cast<wxBookCtrlBase*>(dialog->GetContentWindow()))
              : wxStandardDialogLayoutAdapter::DoLayoutAdaptation(dialog)))
      return false;
    int index = wxDisplay::GetFromWindow(dialog);
    if (index == wxNOT_FOUND) index = 0;
    const wxRect area = wxDisplay(static_cast<unsigned>(index)).GetClientArea();
    const wxRect now = dialog->GetRect();
    if (!area.Contains(now)) {
      const wxRect placed = placeOnScreen(now, {area});
      dialog->SetSize(area.x + (area.width - placed.width) / 2, area.y + (area.height - placed.height) / 2,
                      placed.width, placed.height);
    }
    return true;
  }

 private:
  // Each page scrolls on its own. Its controls move into the scrolled window
  // before their sizer does: wx's own way moves the sizer first, and its
  // checks then refuse the controls it manages.
  bool scrollPages(wxDialog* dialog, wxBookCtrlBase* book) {
    wxWindowList windows;
    for (size_t i = 0; i < book->GetPageCount(); ++i) {
      wxWindow* page = book->GetPage(i);
      if (page == nullptr || page->GetSizer() == nullptr || dynamic_cast<wxScrolledWindow*>(page) != nullptr) continue;
      wxSizer* sizer = page->GetSizer();
      page->SetSizer(nullptr, false);
      wxScrolledWindow* scrolled = CreateScrolledWindow(page);
      ReparentControls(page, scrolled);
      scrolled->SetSizer(sizer);
      auto* outer = new wxBoxSizer(wxVERTICAL);
      outer->Add(scrolled, 1, wxEXPAND);
      page->SetSizer(outer);
      windows.Append(scrolled);
    }
    return FitWithScrolling(dialog, windows);
  }
};

}  // namespace

bool adaptToScreen(wxDialog* dialog) {
  if (dialog == nullptr) return false;
  wxWindow* focus = wxFindFocusDescendant(dialog);
  OnScreenAdapter adapter;
  if (!adapter.DoLayoutAdaptation(dialog)) return false;
  dialog->SetLayoutAdaptationDone(true);
  if (focus != nullptr) focus->SetFocus();
  return true;
}

void scrollWhenLargerThanScreen(wxDialog* dialog, std::initializer_list<int> buttonIds) {
  if (dialog == nullptr) return;
  // wx checks the size when the dialog is shown, against the monitor it
  // shows on; only then is the content moved into a scrolled window.
  dialog->SetLayoutAdaptationMode(wxDIALOG_ADAPTATION_MODE_ENABLED);
  for (int id : buttonIds) {
    if (!dialog->IsMainButtonId(id)) dialog->AddMainButtonId(id);
  }
}

std::vector<wxRect> screenAreas() {
  std::vector<wxRect> areas;
  for (unsigned i = 0; i < wxDisplay::GetCount(); ++i) {
    wxDisplay display(i);
    const wxRect area = display.GetClientArea();
    if (area.IsEmpty()) continue;
    if (display.IsPrimary()) {
      areas.insert(areas.begin(), area);
    } else {
      areas.push_back(area);
    }
  }
  return areas;
}

namespace {

long long overlap(const wxRect& a, const wxRect& b) {
  const wxRect both = a.Intersect(b);
  return both.IsEmpty() ? 0 : static_cast<long long>(both.width) * both.height;
}

// How far the rectangles lie apart (0 when they touch or overlap).
long long gap(const wxRect& a, const wxRect& b) {
  const long long dx = std::max({0LL, static_cast<long long>(b.x) - (a.x + static_cast<long long>(a.width)),
                                 static_cast<long long>(a.x) - (b.x + static_cast<long long>(b.width))});
  const long long dy = std::max({0LL, static_cast<long long>(b.y) - (a.y + static_cast<long long>(a.height)),
                                 static_cast<long long>(a.y) - (b.y + static_cast<long long>(b.height))});
  return dx * dx + dy * dy;
}

}  // namespace

wxRect placeOnScreen(const wxRect& wanted, const std::vector<wxRect>& areas) {
  if (areas.empty()) return wanted;
  for (const wxRect& area : areas) {
    if (area.Contains(wanted)) return wanted;
  }
  // A saved number far beyond any screen must not overflow on the way.
  wxRect place = wanted;
  place.width = std::max(place.width, 1);
  place.height = std::max(place.height, 1);
  place.x = std::clamp(place.x, INT_MIN / 2, INT_MAX / 2);
  place.y = std::clamp(place.y, INT_MIN / 2, INT_MAX / 2);
  place.width = std::min(place.width, INT_MAX / 4);
  place.height = std::min(place.height, INT_MAX / 4);
  const wxRect* best = &areas.front();
  long long bestOverlap = overlap(place, *best), bestGap = gap(place, *best);
  for (const wxRect& area : areas) {
    const long long o = overlap(place, area), g = gap(place, area);
    if (o > bestOverlap || (bestOverlap == 0 && o == 0 && g < bestGap)) {
      best = &area;
      bestOverlap = o;
      bestGap = g;
    }
  }
  place.width = std::min(place.width, best->width);
  place.height = std::min(place.height, best->height);
  place.x = std::clamp(place.x, best->x, best->x + best->width - place.width);
  place.y = std::clamp(place.y, best->y, best->y + best->height - place.height);
  return place;
}

}  // namespace ostrell::ui
