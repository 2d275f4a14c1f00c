#include "tav/gui/widgets/page_tip.h"

#include <wx/settings.h>
#include <wx/stattext.h>

#include <algorithm>
#include <cstdint>

namespace {
// When the toolkit cannot say how wide its bars are.
constexpr int kFallbackBarWidth = 16;
}  // namespace

void GuiPageTip::Show(wxWindow* owner, long page, int position, int range) {
  if (owner == nullptr) return;
  const wxString text = wxString::Format(" %ld", page);
  auto* label = dynamic_cast<wxStaticText*>(tip_.get());
  if (label == nullptr) {
    // A static control without an id of its own (0xFFFF is -1 in a word).
    label = new wxStaticText(owner, wxID_ANY, text, wxDefaultPosition, wxDefaultSize, wxBORDER_SIMPLE);
    label->SetBackgroundColour(wxColour(255, 255, 225));
    tip_ = label;
  } else {
    label->SetLabel(text);
  }
  // Beside the scroll box: the toolkit's bars have no arrow buttons to keep
  // clear of, so the box's travel is the whole height of the client area.
  // They may lie over the client area's right edge, and would hide a tip
  // put there: it keeps a bar's width away from the edge.
  const wxSize tip = label->GetBestSize();
  const wxSize client = owner->GetClientSize();
  int bar = wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, owner);
  if (bar <= 0) bar = kFallbackBarWidth;
  const int x = std::max(0, client.x - tip.x - bar - 2);
  const int64_t travel = std::max(0, client.y - tip.y);
  const int y = range > 0 ? static_cast<int>(travel * std::clamp(position, 0, range) / range) : 0;
  label->SetSize(x, y, tip.x, tip.y);
  label->Show();
}

bool GuiPageTip::Hide() {
  wxWindow* tip = tip_.get();
  if (tip == nullptr) return false;
  tip_ = nullptr;
  tip->Destroy();
  return true;
}

std::string GuiPageTip::Text() const {
  const auto* label = dynamic_cast<const wxStaticText*>(tip_.get());
  return label != nullptr ? label->GetLabel().utf8_string() : std::string();
}

wxRect GuiPageTip::Rect() const { return tip_ != nullptr ? tip_->GetRect() : wxRect(); }
