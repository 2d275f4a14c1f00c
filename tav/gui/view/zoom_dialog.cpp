// The zoom dialog: presets, edit field and scroll bar kept in step.
#include "tav/gui/view/zoom_dialog.h"

#include <wx/radiobut.h>
#include <wx/scrolbar.h>
#include <wx/textctrl.h>
#include <wx/utils.h>
#include <wx/xrc/xmlres.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>

#include "tav/gui/env/message.h"
#include "tav/gui/env/screen.h"
#include "tav/gui/view/view_commands.h"

namespace {

// Ties a radio button to its percentage. The edit field holds the value that OnOK and OnHScroll
// read back; the presets and the scroll bar are set to match it.
struct Preset {
  int id;
  int32_t percent;
};
constexpr Preset kPresets[] = {
    {gui_ids::kControlZoom25, 25},   {gui_ids::kControlZoom50, 50},   {gui_ids::kControlZoom75, 75},
    {gui_ids::kControlZoom100, 100}, {gui_ids::kControlZoom150, 150}, {gui_ids::kControlZoom200, 200},
    {gui_ids::kControlZoom500, 500}, {gui_ids::kControlZoom1000, 1000},
};

// Only this many characters of the edit field are read.
constexpr size_t kEditReadMax = 9;

}  // namespace

// One set of values for the whole program. The current zoom has to be in it before the dialog
// runs, since OnInitDialog shows it; OnOK leaves the result in chosen.
GuiZoomValues& GuiZoom() {
  static GuiZoomValues values;
  return values;
}

CZoomDlg::CZoomDlg(wxWindow* parent) : ostrell::ui::Dialog(gui_ids::kDialogZoom, parent) {}

int CZoomDlg::RunModal(int32_t minimum, int32_t maximum) {
  // The limits must be set before the dialog comes up, because OnInitDialog derives the page step
  // and the bar's range from them.
  SetRange(minimum, maximum);
  int code = doModal();
  return code == ostrell::ui::kIdOk ? ostrell::ui::kIdOk : ostrell::ui::kIdCancel;
}

int32_t CZoomDlg::GetEditValue() const {
  // Nine digits give at most 999999999, which fits int32_t, so the cast below loses nothing. A
  // tenth digit is dropped: "1234567890" reads as 123456789.
  std::string text = getText(gui_ids::kControlZoomValue).substr(0, kEditReadMax);
  if (text.empty()) return 0;
  char* end = nullptr;
  errno = 0;
  long value = std::strtol(text.c_str(), &end, 10);
  // A letter, a blank or a percent sign after the number makes it no number.
  if (end == text.c_str() || *end != '\0' || errno != 0) return 0;
  return static_cast<int32_t>(value);
}

void CZoomDlg::CheckPreset(int32_t value) {
  // A radio button is unchecked only by checking another of its group: the
  // group's hidden button stands for "no preset".
  bool any = false;
  for (const Preset& p : kPresets)
    if (p.percent == value) {
      setCheck(p.id, true);
      any = true;
    }
  if (!any)
    if (auto* none = dynamic_cast<wxRadioButton*>(FindWindow(XRCID("zoomNoPreset")))) none->SetValue(true);
}

int32_t CZoomDlg::ScrollValue() const {
  auto* bar = dynamic_cast<wxScrollBar*>(item(gui_ids::kControlZoomScroll));
  // The bar counts from 0, so the minimum is added back: with a minimum of 10, position 90 means
  // 100 percent.
  return bar != nullptr ? bar->GetThumbPosition() + minimum_ : 0;
}

// The bar keeps positions inside its range, as a scroll bar control does.
void CZoomDlg::setScrollValue(int32_t value) {
  auto* bar = dynamic_cast<wxScrollBar*>(item(gui_ids::kControlZoomScroll));
  if (bar == nullptr) return;
  // With a range of 25 to 400, a value of 500 is held at 400 and the thumb goes to position 375.
  int32_t clamped = value < minimum_ ? minimum_ : value > maximum_ ? maximum_ : value;
  bar->SetThumbPosition(clamped - minimum_);
}

void CZoomDlg::beep() {
  if (GuiViewCommandHooks().beep)
    GuiViewCommandHooks().beep();
  else
    wxBell();
}

bool CZoomDlg::OnInitDialog() {
  using namespace gui_ids;
  // A tenth of the range: 10 to 800 gives 79.
  pageStep_ = (maximum_ - minimum_) / 10;
  const int32_t current = GuiZoom().current;
  setText(kControlZoomValue, std::to_string(current));
  for (const Preset& p : kPresets)
    if (wxWindow* radio = item(p.id)) radio->Bind(wxEVT_RADIOBUTTON, &CZoomDlg::onPreset, this);
  CheckPreset(current);
  for (const Preset& p : kPresets)
    if (p.percent == current)
      if (wxWindow* radio = item(p.id)) radio->SetFocus();
  if (wxWindow* edit = item(kControlZoomValue)) {
    // The handlers are bound before SetFocus so that the first focus already selects the text.
    // This SetFocus comes after the one for the preset, so the field ends up with the focus.
    edit->Bind(wxEVT_SET_FOCUS, &CZoomDlg::onEditFocus, this);
    edit->Bind(wxEVT_KILL_FOCUS, &CZoomDlg::onEditKillFocus, this);
    edit->SetFocus();
  }
  if (auto* bar = dynamic_cast<wxScrollBar*>(item(kControlZoomScroll))) {
    // One position for each percentage: 10 to 800 gives 791 positions, 0 to 790. A maximum below
    // the minimum gives a bar with a single position.
    int range = maximum_ >= minimum_ ? maximum_ - minimum_ + 1 : 1;
    bar->SetScrollbar(0, 1, range, pageStep_ > 0 ? pageStep_ : 1, true);
    setScrollValue(current);
    bar->Bind(wxEVT_SCROLL_LINEUP, &CZoomDlg::onScroll, this);
    bar->Bind(wxEVT_SCROLL_LINEDOWN, &CZoomDlg::onScroll, this);
    bar->Bind(wxEVT_SCROLL_PAGEUP, &CZoomDlg::onScroll, this);
    bar->Bind(wxEVT_SCROLL_PAGEDOWN, &CZoomDlg::onScroll, this);
    bar->Bind(wxEVT_SCROLL_THUMBTRACK, &CZoomDlg::onScroll, this);
    bar->Bind(wxEVT_SCROLL_THUMBRELEASE, &CZoomDlg::onScroll, this);
    bar->Bind(wxEVT_SCROLL_TOP, &CZoomDlg::onScroll, this);
    bar->Bind(wxEVT_SCROLL_BOTTOM, &CZoomDlg::onScroll, this);
  }
  GuiPositionDialog(this);
  return true;
}

void CZoomDlg::onPreset(wxCommandEvent& event) {
  for (const Preset& p : kPresets)
    if (p.id == event.GetId()) {
      // The limits are not checked here. With a maximum of 400, the preset 500 fills the field,
      // the bar stops at 400, and OnOK refuses the value.
      setText(gui_ids::kControlZoomValue, std::to_string(p.percent));
      setScrollValue(p.percent);
      CheckPreset(p.percent);
    }
}

void CZoomDlg::onScroll(wxScrollEvent& event) {
  wxEventType type = event.GetEventType();
  int code = GuiZoomScroll::EndScroll;
  if (type == wxEVT_SCROLL_LINEUP) code = GuiZoomScroll::LineLeft;
  else if (type == wxEVT_SCROLL_LINEDOWN) code = GuiZoomScroll::LineRight;
  else if (type == wxEVT_SCROLL_PAGEUP) code = GuiZoomScroll::PageLeft;
  else if (type == wxEVT_SCROLL_PAGEDOWN) code = GuiZoomScroll::PageRight;
  else if (type == wxEVT_SCROLL_THUMBTRACK) code = GuiZoomScroll::ThumbTrack;
  else if (type == wxEVT_SCROLL_THUMBRELEASE) code = GuiZoomScroll::ThumbPosition;
  else if (type == wxEVT_SCROLL_TOP) code = GuiZoomScroll::Left;
  else if (type == wxEVT_SCROLL_BOTTOM) code = GuiZoomScroll::Right;
  // The event's position counts from 0, while OnHScroll expects a percentage.
  OnHScroll(code, event.GetPosition() + minimum_);
}

void CZoomDlg::OnHScroll(int code, int32_t thumb) {
  // Steps start from the edit field and not from the thumb, which the toolkit may have moved
  // already.
  int32_t value = GetEditValue();
  switch (code) {
    case GuiZoomScroll::LineLeft: value -= 1; break;
    case GuiZoomScroll::LineRight: value += 1; break;
    // Page steps stop at the limits, whereas line steps can pass them by one: at a maximum of 800,
    // a page step stays at 800, but a line step gives 801 and ends in the beep below.
    case GuiZoomScroll::PageLeft: value = std::max(value - pageStep_, minimum_); break;
    case GuiZoomScroll::PageRight: value = std::min(value + pageStep_, maximum_); break;
    case GuiZoomScroll::ThumbPosition:
    case GuiZoomScroll::ThumbTrack: value = thumb; break;
    case GuiZoomScroll::Left: value = minimum_; break;
    case GuiZoomScroll::Right: value = maximum_; break;
    default: break;
  }
  if (value < minimum_ || value > maximum_) {
    beep();
    // The toolkit's bar moved on its own; it goes back to the value shown.
    setScrollValue(GetEditValue());
    return;
  }
  setText(gui_ids::kControlZoomValue, std::to_string(value));
  setScrollValue(value);
  CheckPreset(value);
}

void CZoomDlg::onEditFocus(wxFocusEvent& event) {
  if (auto* edit = dynamic_cast<wxTextCtrl*>(item(gui_ids::kControlZoomValue))) {
    edit->SelectAll();
    edit->ShowPosition(edit->GetLastPosition());
  }
  // Skip lets the control do its own focus handling as well; the toolkit needs this for focus
  // events.
  event.Skip();
}

void CZoomDlg::OnEditKillFocus() {
  // Typed text is not corrected here. An out-of-range number stays in the field while the bar goes
  // to the nearer end; the error message waits for OnOK.
  int32_t value = GetEditValue();
  setScrollValue(value);
  CheckPreset(value);
}

void CZoomDlg::onEditKillFocus(wxFocusEvent& event) {
  OnEditKillFocus();
  event.Skip();
}

void CZoomDlg::OnOK() {
  int32_t value = GetEditValue();
  if (value >= minimum_ && value <= maximum_) {
    // An unchanged zoom closes the dialog as a cancel, so the caller sees no new choice and chosen
    // keeps its old value.
    if (value == GuiZoom().current) {
      endDialog(ostrell::ui::kIdCancel);
      return;
    }
    GuiZoom().chosen = value;
    endDialog(ostrell::ui::kIdOk);
    return;
  }
  // Out of range, the dialog stays open and the focus returns to the field so the number can be
  // changed.
  GuiShowErrorArgs(gui_ids::kTextZoomOutOfRange, {GuiArgValue(minimum_), GuiArgValue(maximum_)});
  if (wxWindow* edit = item(gui_ids::kControlZoomValue)) edit->SetFocus();
}
