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
  if (i < 0) return;
  const wxString value = wxString::FromUTF8(text.data(), text.size());
  widenToShow(i, value);
  bar_->SetStatusText(value, i);
}

void StatusPanes::widenToShow(int index, const wxString& text) {
  // A pane's width in pixels was chosen for the default font: with larger
  // fonts its text would be cut. The pane widens to show it; it never
  // narrows below the width it has, nor does a pane of a share change.
  const int count = bar_->GetFieldsCount();
  if (index >= count) return;
  std::vector<int> widths(static_cast<size_t>(count));
  for (int f = 0; f < count; ++f) widths[static_cast<size_t>(f)] = bar_->GetStatusWidth(f);
  int& width = widths[static_cast<size_t>(index)];
  const int needed = bar_->GetTextExtent(text).x + bar_->GetCharHeight();
  if (width < 0 || needed <= width) return;
  width = needed;
  bar_->SetStatusWidths(count, widths.data());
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
