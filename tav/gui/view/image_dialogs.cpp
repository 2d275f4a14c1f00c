// The contrast and brightness dialog and the copy group dialog.
#include "tav/gui/view/image_dialogs.h"

#include <wx/listbox.h>
#include <wx/scrolbar.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <string>

#include "tav/cs/api/qvrcs_doc.h"
#include "tav/gui/view/doc_view.h"
#include "tav/gui/env/screen.h"

namespace ids = gui_ids;
using ostrell::ui::kIdCancel;
using ostrell::ui::kIdOk;

namespace {

// A text that is wholly a number of 0..255; -1 otherwise.
int32_t adjustValue(const std::string& text) {
  // At most three digits get through, so the sum stays below 1000 and cannot overflow. Leading
  // zeros are accepted: "007" gives 7.
  if (text.empty() || text.size() > 3) return -1;
  int32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
  }
  // Three digits can still be too large: "300" adds up to 300 here and gives -1.
  return value <= kGuiAdjustMax ? value : -1;
}

}  // namespace

CImageAdjustDlg::CImageAdjustDlg(wxWindow* parent, CQvrView& view)
    : Dialog(ids::kDialogImageAdjust, parent), view_(view) {}

bool CImageAdjustDlg::OnInitDialog() {
  // A stored value outside the bar's range is pulled to its nearest end. With no document both
  // values stay 0.
  if (QvrOpenDoc* doc = view_.Doc()) {
    contrast_ = std::clamp(doc->view.contrast, 0, kGuiAdjustMax);
    brightness_ = std::clamp(doc->view.brightness, 0, kGuiAdjustMax);
  }
  // These are the clamped values; OnCancel compares with them and returns to them.
  savedContrast_ = contrast_;
  savedBrightness_ = brightness_;
  for (int id : {int{ids::kControlContrastBar}, int{ids::kControlBrightnessBar}}) {
    auto* bar = dynamic_cast<wxScrollBar*>(item(id));
    if (bar == nullptr) continue;
    // The range counts the thumb's own size of 1, so 256 positions let the thumb reach 0 to 255,
    // which is kGuiAdjustMax.
    bar->SetScrollbar(0, 1, kGuiAdjustMax + 1, kGuiAdjustPageStep, true);
    bar->Bind(wxEVT_SCROLL_CHANGED, &CImageAdjustDlg::onScroll, this);
    bar->Bind(wxEVT_SCROLL_THUMBTRACK, &CImageAdjustDlg::onScroll, this);
    bar->Bind(wxEVT_SCROLL_LINEUP, &CImageAdjustDlg::onScroll, this);
    bar->Bind(wxEVT_SCROLL_LINEDOWN, &CImageAdjustDlg::onScroll, this);
    bar->Bind(wxEVT_SCROLL_PAGEUP, &CImageAdjustDlg::onScroll, this);
    bar->Bind(wxEVT_SCROLL_PAGEDOWN, &CImageAdjustDlg::onScroll, this);
    bar->Bind(wxEVT_SCROLL_TOP, &CImageAdjustDlg::onScroll, this);
    bar->Bind(wxEVT_SCROLL_BOTTOM, &CImageAdjustDlg::onScroll, this);
  }
  show(ids::kControlContrastBar, ids::kControlContrastEdit, contrast_);
  show(ids::kControlBrightnessBar, ids::kControlBrightnessEdit, brightness_);
  // The edits are bound after their first text is in, so onText answers to the user's typing and
  // not to the setup.
  for (int id : {int{ids::kControlContrastEdit}, int{ids::kControlBrightnessEdit}})
    if (wxWindow* edit = item(id)) edit->Bind(wxEVT_TEXT, &CImageAdjustDlg::onText, this);
  GuiPositionDialog(this);
  return true;
}

// The bar and the edit show the value; the edit is set without a change event.
void CImageAdjustDlg::show(int bar, int edit, int32_t value) {
  if (auto* b = dynamic_cast<wxScrollBar*>(item(bar))) b->SetThumbPosition(value);
  if (auto* e = dynamic_cast<wxTextCtrl*>(item(edit))) e->ChangeValue(std::to_string(value));
}

// Writes both values whichever one changed. The document's settings are updated even when the view
// has no open document; the engine is called just when there is one.
void CImageAdjustDlg::apply() {
  QvrOpenDoc* doc = view_.Doc();
  if (doc == nullptr) return;
  doc->view.contrast = contrast_;
  doc->view.brightness = brightness_;
  if (!view_.IsDocOpen()) return;
  // The repaint that follows is quick and shows no wait cursor.
  GuiViews().noWaitCursorOnce = true;
  view_.Engine()->SetContrastBrightness(view_.DocView(), contrast_, brightness_);
}

void CImageAdjustDlg::onScroll(wxScrollEvent& event) {
  const wxEventType type = event.GetEventType();
  // wxEVT_SCROLL_CHANGED and wxEVT_SCROLL_THUMBTRACK match no test below and stay Thumb, which
  // takes the event's position as the new value. If that position equals the stored value,
  // OnHScroll returns without another repaint.
  int code = GuiAdjustScroll::Thumb;
  if (type == wxEVT_SCROLL_LINEUP) code = GuiAdjustScroll::LineLeft;
  else if (type == wxEVT_SCROLL_LINEDOWN) code = GuiAdjustScroll::LineRight;
  else if (type == wxEVT_SCROLL_PAGEUP) code = GuiAdjustScroll::PageLeft;
  else if (type == wxEVT_SCROLL_PAGEDOWN) code = GuiAdjustScroll::PageRight;
  else if (type == wxEVT_SCROLL_TOP) code = GuiAdjustScroll::Left;
  else if (type == wxEVT_SCROLL_BOTTOM) code = GuiAdjustScroll::Right;
  OnHScroll(event.GetId(), code, event.GetPosition());
}

void CImageAdjustDlg::OnHScroll(int bar, int code, int32_t thumb) {
  const bool contrast = bar == ids::kControlContrastBar;
  if (!contrast && bar != ids::kControlBrightnessBar) return;
  // A reference, so the assignment below changes the member that belongs to the bar. Steps count
  // from this stored value, not from the bar's position.
  int32_t& value = contrast ? contrast_ : brightness_;
  int32_t next = value;
  switch (code) {
    case GuiAdjustScroll::LineLeft: next = value - 1; break;
    case GuiAdjustScroll::LineRight: next = value + 1; break;
    case GuiAdjustScroll::PageLeft: next = value - kGuiAdjustPageStep; break;
    case GuiAdjustScroll::PageRight: next = value + kGuiAdjustPageStep; break;
    case GuiAdjustScroll::Left: next = 0; break;
    case GuiAdjustScroll::Right: next = kGuiAdjustMax; break;
    case GuiAdjustScroll::Thumb: next = thumb; break;
    default: return;
  }
  // Keeps page steps in range: 250 + 26 = 276 becomes 255, and 10 - 26 = -16 becomes 0.
  next = std::clamp(next, 0, kGuiAdjustMax);
  if (next == value) return;
  value = next;
  show(bar, contrast ? ids::kControlContrastEdit : ids::kControlBrightnessEdit, value);
  apply();
}

void CImageAdjustDlg::onText(wxCommandEvent& event) { OnEditChanged(event.GetId()); }

void CImageAdjustDlg::OnEditChanged(int edit) {
  const bool contrast = edit == ids::kControlContrastEdit;
  if (!contrast && edit != ids::kControlBrightnessEdit) return;
  const int32_t typed = adjustValue(getText(edit));
  int32_t& value = contrast ? contrast_ : brightness_;
  // Text that is no valid value leaves the last good one in force. Typing "30" and then another 0
  // gives "300", which is refused, so the value stays 30 while the edit keeps what was typed.
  if (typed < 0 || typed == value) return;
  value = typed;
  // Just the bar follows. Calling show() here would rewrite the edit under the user's hands,
  // turning "07" into "7".
  if (auto* b = dynamic_cast<wxScrollBar*>(item(contrast ? ids::kControlContrastBar : ids::kControlBrightnessBar)))
    b->SetThumbPosition(value);
  apply();
}

void CImageAdjustDlg::OnCancel() {
  // Changes were already applied while the dialog was up, so Cancel has to apply the saved pair
  // again. Without a change the repaint is spared.
  if (contrast_ != savedContrast_ || brightness_ != savedBrightness_) {
    contrast_ = savedContrast_;
    brightness_ = savedBrightness_;
    apply();
  }
  endDialog(kIdCancel);
}

int GuiRunImageAdjustDialog(CQvrView& view) {
  CImageAdjustDlg dialog(view.GetParent(), view);
  return dialog.doModal();
}

// ---- Copy group

CCopyGroupDlg::CCopyGroupDlg(wxWindow* parent, CQvrView& view) : Dialog(ids::kDialogCopyGroup, parent), view_(view) {}

bool CCopyGroupDlg::OnInitDialog() {
  // Without an open document the count is 0 and the list stays empty.
  const int32_t count = view_.IsDocOpen() ? view_.Engine()->GetCopyGroupCount(view_.DocView()) : 0;
  for (int32_t group = 1; group <= count; ++group) addString(ids::kControlCopyGroupList, std::to_string(group));
  // Groups count from 1 and rows from 0. A stored group 7 in a document of 3 groups is clamped to
  // 3 and selects row 2. The test for count > 0 also keeps std::clamp from getting a lower bound
  // above its upper one.
  if (view_.Doc() != nullptr && count > 0)
    setSelection(ids::kControlCopyGroupList, std::clamp(view_.Doc()->view.copyGroup, 1, count) - 1);
  if (wxWindow* list = item(ids::kControlCopyGroupList))
    list->Bind(wxEVT_LISTBOX_DCLICK, &CCopyGroupDlg::onDoubleClick, this);
  GuiPositionDialog(this);
  return true;
}

void CCopyGroupDlg::onDoubleClick(wxCommandEvent&) { OnOK(); }

void CCopyGroupDlg::OnOK() {
  const int row = getSelection(ids::kControlCopyGroupList);
  // With no row selected the stored group stays, yet the dialog still ends with kIdOk. Nothing is
  // sent to the engine here; the choice is left in the document's settings.
  if (row >= 0 && view_.Doc() != nullptr) view_.Doc()->view.copyGroup = row + 1;
  endDialog(kIdOk);
}

int GuiRunCopyGroupDialog(CQvrView& view) {
  CCopyGroupDlg dialog(view.GetParent(), view);
  return dialog.doModal();
}
