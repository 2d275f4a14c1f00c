// Dialog bars: panels from templates, docked in a frame's layout.
#include "platform/ui/dialog_bar.h"

#include <wx/frame.h>
#include <wx/sizer.h>
#include <wx/statusbr.h>
#include <wx/textentry.h>
#include <wx/toolbar.h>
#include <wx/xrc/xmlres.h>

#include "platform/ui/resources.h"

namespace ostrell::ui {

// Builds a panel from a template of the current resource library and fits it into a frame's sizer.
// Both create overloads first check that the library has such a panel, then share make, which
// docks the bar once loading has succeeded, so a failed load leaves the frame's layout alone. The
// text accessors reach their controls through item.
bool DialogBar::create(wxFrame* frame, int templateId, Side side) {
  ResourceLibrary* lib = ResourceLibrary::current();
  if (lib == nullptr || !lib->isPanel(templateId)) return false;
  return make(frame, resourceName("dialog", templateId), side);
}

bool DialogBar::create(wxFrame* frame, std::string_view templateName, Side side) {
  ResourceLibrary* lib = ResourceLibrary::current();
  if (lib == nullptr || !lib->isPanel(templateName)) return false;
  return make(frame, resourceName("dialog", templateName), side);
}

bool DialogBar::make(wxFrame* frame, const wxString& name, Side side) {
  if (frame == nullptr || !wxXmlResource::Get()->LoadPanel(this, frame, name)) return false;
  dock(frame, side);
  return true;
}

// The frame's other windows share what the bar leaves; the frame's own bars
// (tool and status) lie outside its client area and stay where wx puts them.
void DialogBar::dock(wxFrame* frame, Side side) {
  // A frame without a sizer gets one holding its present children at proportion 1, which split the
  // space left by the bar at proportion 0.
  wxSizer* sizer = frame->GetSizer();
  if (sizer == nullptr) {
    sizer = new wxBoxSizer(wxVERTICAL);
    for (wxWindow* child : frame->GetChildren()) {
      // LoadPanel has already made the bar a child of the frame, so it is skipped here and added
      // once, below.
      if (child == this || child->IsTopLevel() || child == frame->GetStatusBar() || child == frame->GetToolBar())
        continue;
      sizer->Add(child, 1, wxEXPAND);
    }
    frame->SetSizer(sizer);
  }
  if (side == Side::Top) {
    // In the vertical sizer made above, index 0 puts a later top bar above an earlier one.
    sizer->Insert(0, this, 0, wxEXPAND);
  } else {
    sizer->Add(this, 0, wxEXPAND);
  }
  frame->Layout();
}

wxWindow* DialogBar::item(int id) const {
  if (wxWindow* w = FindWindow(windowId(id))) return w;
  return isReservedWindowId(id) ? FindWindow(id) : nullptr;
}

std::string DialogBar::getText(int id) const {
  wxWindow* w = item(id);
  if (w == nullptr) return {};
  if (auto* entry = dynamic_cast<wxTextEntry*>(w)) return entry->GetValue().utf8_string();
  return w->GetLabel().utf8_string();
}

void DialogBar::setText(int id, std::string_view text) {
  wxWindow* w = item(id);
  if (w == nullptr) return;
  const wxString value = wxString::FromUTF8(text.data(), text.size());
  if (auto* entry = dynamic_cast<wxTextEntry*>(w)) {
    // ChangeValue, unlike SetValue, sends no text event, so handlers do not take this for typing.
    entry->ChangeValue(value);
  } else {
    w->SetLabel(value);
  }
}

void DialogBar::updateCommands() { UpdateWindowUI(wxUPDATE_UI_RECURSE); }

}  // namespace ostrell::ui
