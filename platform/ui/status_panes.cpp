// Status bar panes by id.
#include "platform/ui/status_panes.h"

#include <wx/statusbr.h>
#include <wx/toolbar.h>

namespace ostrell::ui {

StatusPanes::StatusPanes(wxStatusBar* bar, std::vector<Pane> panes) : bar_(bar), panes_(std::move(panes)) {
  std::vector<int> widths;
  for (const Pane& p : panes_) widths.push_back(p.width);
  bar_->SetFieldsCount(static_cast<int>(widths.size()), widths.data());
}

int StatusPanes::indexOf(int id) const {
  for (size_t i = 0; i < panes_.size(); ++i) {
    if (panes_[i].id == id) return static_cast<int>(i);
  }
  return -1;
}

void StatusPanes::setText(int id, std::string_view text) {
  int i = indexOf(id);
  if (i >= 0) bar_->SetStatusText(wxString::FromUTF8(text.data(), text.size()), i);
}

std::string StatusPanes::text(int id) const {
  int i = indexOf(id);
  if (i < 0) return {};
  const wxString value = bar_->GetStatusText(i);
  wxScopedCharBuffer b = value.utf8_str();
  return std::string(b.data(), b.length());
}

void showCommandPrompts(wxToolBar* bar, StatusPanes* panes, int paneId, std::string idleText) {
  if (bar == nullptr || panes == nullptr) return;
  bar->Bind(wxEVT_TOOL_ENTER, [bar, panes, paneId, idle = std::move(idleText)](wxCommandEvent& event) {
    std::string prompt;
    if (event.GetSelection() >= 0) {
      const wxString help = bar->GetToolLongHelp(event.GetSelection());
      prompt = std::string(help.utf8_str());
    }
    panes->setText(paneId, prompt.empty() ? idle : prompt);
  });
}

}  // namespace ostrell::ui
