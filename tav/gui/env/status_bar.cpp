#include "tav/gui/env/status_bar.h"

void GuiStatusBar::SetStatusTextLater(const wxString& text, int field) {
  later_ = true;
  SetStatusText(text, field);
  later_ = false;
}

// The bar asks for its immediate paint through Update once it has marked
// the pane for repainting.
void GuiStatusBar::Update() {
  if (!later_) wxStatusBar::Update();
}

void GuiSetStatusPaneText(wxStatusBar* bar, const wxString& text, int field, bool atOnce) {
  if (bar == nullptr) return;
  if (atOnce) {
    bar->SetStatusText(text, field);
  } else if (auto* ours = dynamic_cast<GuiStatusBar*>(bar)) {
    ours->SetStatusTextLater(text, field);
  } else {
    bar->Freeze();
    bar->SetStatusText(text, field);
    bar->Thaw();
  }
}
