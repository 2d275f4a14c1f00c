// What the window tests on a small screen check (their main is
// small_screen_main.cpp): the controls a user cannot reach.
#pragma once

#include <wx/bookctrl.h>
#include <wx/control.h>
#include <wx/display.h>
#include <wx/scrolwin.h>
#include <wx/statbox.h>
#include <wx/window.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/ui/resources.h"

namespace ostrell::test {

// The work area of the monitor the window shows on.
inline wxRect screenArea(wxWindow* window) {
  const int index = wxDisplay::GetFromWindow(window);
  return wxDisplay(static_cast<unsigned>(index == wxNOT_FOUND ? 0 : index)).GetClientArea();
}

// The window itself when it lies off the screen, and its controls, shown,
// that lie off the screen or are cut below their least size: what a user
// cannot reach or read. The content of a scrolled window is reached by
// scrolling. Each as its number, label, kind and size.
inline std::vector<std::string> unreachableControls(wxWindow* top) {
  std::vector<std::string> out;
  const wxRect area = screenArea(top);
  if (!area.Contains(top->GetScreenRect())) out.push_back("the window itself");
  std::function<void(wxWindow*)> walk = [&](wxWindow* parent) {
    for (wxWindow* child : parent->GetChildren()) {
      if (!child->IsShown() || child->IsTopLevel()) continue;
      const wxSize least = child->GetMinSize(), size = child->GetSize();
      if (!area.Contains(child->GetScreenRect()) || size.x < least.x || size.y < least.y) {
        out.push_back(std::to_string(ostrell::ui::programId(child->GetId())) + " \"" +
                      child->GetLabel().utf8_string() + "\" " +
                      wxString(child->GetClassInfo()->GetClassName()).utf8_string() + " " + std::to_string(size.x) +
                      "x" + std::to_string(size.y));
      }
      // A control's own parts (a list's rows and header) are its own affair.
      const bool container = dynamic_cast<wxControl*>(child) == nullptr ||
                             dynamic_cast<wxStaticBox*>(child) != nullptr ||
                             dynamic_cast<wxBookCtrlBase*>(child) != nullptr;
      if (container && dynamic_cast<wxScrolledWindow*>(child) == nullptr) walk(child);
    }
  };
  walk(top);
  return out;
}

}  // namespace ostrell::test
