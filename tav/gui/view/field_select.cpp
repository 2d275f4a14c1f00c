// The field selection dialog over the document's current logical view.
#include "tav/gui/view/field_select.h"

#include <wx/listbox.h>

#include <algorithm>
#include <cctype>
#include <string>

#include "tav/cs/api/qvrcs_doc.h"
#include "tav/gui/env/message.h"
#include "tav/gui/env/screen.h"

using namespace gui_ids;

namespace {

// The controls 426 disables and gives back.
constexpr int kGroupControls[] = {329, 323, 330, 331, 332, 333, 327, 328};

// False for an empty string as well, so an empty box never counts as a number. The cast to
// unsigned char is needed because isdigit is undefined for negative char values, which bytes above
// 127 can be.
bool allDigits(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

}  // namespace

CFieldSelectDlg::CFieldSelectDlg(wxWindow* parent, QvrOpenDoc* doc)
    : ostrell::ui::Dialog(kDialogFieldSelect, parent), doc_(doc) {}

// Returns the selected rows in ascending order, or nothing if the control is missing or is no list
// box. removeSelected relies on the order when it walks the rows backwards.
std::vector<int> CFieldSelectDlg::selected(int listId) const {
  std::vector<int> rows;
  if (auto* list = dynamic_cast<wxListBox*>(item(listId))) {
    wxArrayInt chosen;
    list->GetSelections(chosen);
    for (int r : chosen) rows.push_back(r);
    std::sort(rows.begin(), rows.end());
  }
  return rows;
}

void CFieldSelectDlg::select(int listId, const std::vector<int>& rows) {
  auto* list = dynamic_cast<wxListBox*>(item(listId));
  if (list == nullptr) return;
  // In a multiple-selection list SetSelection adds to what is selected, so the old selection has
  // to be cleared first. Rows outside the list are skipped, because saved rows may no longer
  // exist.
  list->SetSelection(wxNOT_FOUND);
  for (int r : rows)
    if (r >= 0 && r < static_cast<int>(list->GetCount())) list->SetSelection(r);
}

bool CFieldSelectDlg::OnInitDialog() {
  const QvrViewSettings& view = doc_->view;
  const bool headerRows = doc_->pageHeaderRows > 0 || doc_->fieldHeaderRows > 0;
  const bool layouts = doc_->fieldLayoutCount > 0 && doc_->fieldLayouts != nullptr;
  if (headerRows) {
    setCheck(kControlLockHeader, false);
    enable(kControlFieldGroupFirst, true);
  } else {
    enable(kControlLockHeader, false);
  }
  // Does no checking of its own: call it only when layouts is true and with an index below
  // fieldLayoutCount.
  auto name = [&](int index) { return std::string(doc_->fieldLayouts[index].text); };
  if (!layouts) {
    for (int id : {324, 330, 331, 332, 333, 325, 326, 426}) enable(id, false);
  } else {
    setText(kControlLockedFields, "0");
    setTextLimit(kControlLockedFields, 2);
    enable(kControlFieldGroupFirst, true);
    clearList(kControlAllFields);
    // Row i of the list is layout i. addSelected uses the row number directly as a field index, so
    // the entries must stay in this order.
    for (int i = 0; i < doc_->fieldLayoutCount; ++i) addString(kControlAllFields, name(i));
  }
  clearList(kControlShownFields);
  shown_.clear();
  if (layouts) {
    // A count of -1 (definition order) or 0 skips the loop and leaves the list empty.
    for (int i = 0; i < std::min<int32_t>(view.fieldOrderCount, QVR_VIEW_FIELD_ORDER_MAX); ++i) {
      // The view numbers fields from 1, shown_ from 0: a fieldOrder of 3, 1 becomes 2, 0 here, and
      // OnOK adds the 1 again. Numbers without a layout are dropped, so shown_ and the rows of the
      // list keep matching one to one.
      const int index = view.fieldOrder[i] - 1;
      if (index < 0 || index >= doc_->fieldLayoutCount) continue;
      shown_.push_back(index);
      addString(kControlShownFields, name(index));
    }
  }
  setCheck(kControlLockHeader, view.lockHeader != 0);
  setText(kControlLockedFields, std::to_string(view.lockedFields));
  setCheck(kControlDefinitionOrder, view.fieldOrderCount == -1);
  // Nothing is selected yet, so there is nothing to add or remove. This must come before
  // applyDefinitionOrder below, which records the enabled state of both buttons.
  enable(kControlAddFields, false);
  enable(kControlRemoveFields, false);

  Bind(wxEVT_LISTBOX, [this](wxCommandEvent&) { updateButtons(); }, kControlAllFields);
  Bind(wxEVT_LISTBOX, [this](wxCommandEvent&) { updateButtons(); }, kControlShownFields);
  Bind(wxEVT_LISTBOX_DCLICK, [this](wxCommandEvent&) { addSelected(); }, kControlAllFields);
  Bind(wxEVT_LISTBOX_DCLICK, [this](wxCommandEvent&) { removeSelected(); }, kControlShownFields);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { addSelected(); }, kControlAddFields);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { removeSelected(); }, kControlRemoveFields);
  Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { applyDefinitionOrder(); }, kControlDefinitionOrder);
  // A view already in definition order needs the group disabled from the start; the states set
  // above are what unchecking the box later gives back.
  if (getCheck(kControlDefinitionOrder)) applyDefinitionOrder();
  GuiPositionDialog(this);
  return true;
}

void CFieldSelectDlg::updateButtons() {
  // While definition order is checked both buttons stay disabled, whatever is selected in the
  // lists.
  if (getCheck(kControlDefinitionOrder)) return;
  enable(kControlAddFields, !selected(kControlAllFields).empty());
  enable(kControlRemoveFields, !selected(kControlShownFields).empty());
}

void CFieldSelectDlg::applyDefinitionOrder() {
  if (getCheck(kControlDefinitionOrder)) {
    // The selections are read before the lists are cleared, and each control's state before it is
    // disabled; the other way round there would be nothing left to restore.
    savedAll_ = selected(kControlAllFields);
    savedShown_ = selected(kControlShownFields);
    select(kControlAllFields, {});
    select(kControlShownFields, {});
    savedEnabled_.clear();
    for (int id : kGroupControls) {
      savedEnabled_.emplace_back(id, isEnabled(id));
      enable(id, false);
    }
  } else {
    for (const auto& [id, on] : savedEnabled_) enable(id, on);
    savedEnabled_.clear();
    select(kControlAllFields, savedAll_);
    select(kControlShownFields, savedShown_);
    // The two buttons are also in the saved group, but their saved state may not fit the selection
    // just restored, so they are set again from the lists.
    enable(kControlAddFields, !selected(kControlAllFields).empty());
    enable(kControlRemoveFields, !selected(kControlShownFields).empty());
  }
}

void CFieldSelectDlg::addSelected() {
  if (doc_->fieldLayouts == nullptr) return;
  for (int row : selected(kControlAllFields)) {
    // Checked before each field, so a large selection is added in part: with 29 fields shown and
    // three selected, the first is added, then the message appears and the other two are left out.
    // The limit also keeps shown_ within what OnOK may write to the view.
    if (static_cast<int>(shown_.size()) >= kGuiMaxDisplayFields) {
      int most = kGuiMaxDisplayFields;
      GuiShowMessage(kTextDisplayFieldsFull, {GuiMsgArg{&most, kGuiArgInt}});
      break;
    }
    if (row < 0 || row >= doc_->fieldLayoutCount) continue;
    // shown_ and the list grow together. A field that is already shown is not refused, so it can
    // be displayed twice.
    shown_.push_back(row);
    addString(kControlShownFields, doc_->fieldLayouts[row].text);
  }
  updateButtons();
}

void CFieldSelectDlg::removeSelected() {
  std::vector<int> rows = selected(kControlShownFields);
  auto* list = dynamic_cast<wxListBox*>(item(kControlShownFields));
  // Deleting from the last row to the first keeps the remaining row numbers valid. With rows 1 and
  // 3 selected, deleting 1 first would move the old row 3 to 2, and the wrong field would go next.
  for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
    if (*it < 0 || *it >= static_cast<int>(shown_.size())) continue;
    shown_.erase(shown_.begin() + *it);
    if (list != nullptr) list->Delete(static_cast<unsigned>(*it));
  }
  // The selected entries are gone, so there is nothing left to remove until the next selection.
  enable(kControlRemoveFields, false);
  if (list != nullptr) list->SetFocus();
}

void CFieldSelectDlg::OnOK() {
  QvrViewSettings& view = doc_->view;
  if (getCheck(kControlDefinitionOrder)) {
    // Only the count changes here: the field order and the number of locked fields stored in the
    // view stay as they were.
    view.fieldOrderCount = -1;
  } else {
    const int displayed = static_cast<int>(shown_.size());
    const std::string text = getText(kControlLockedFields);
    // Anything but digits counts as more than can be locked.
    const int locked = allDigits(text) ? std::stoi(text.substr(0, 9)) : displayed + 1;
    // With no field chosen the layout's own order is written below, so the limit is then the
    // number of layouts.
    const int most = displayed > 0 ? displayed : doc_->fieldLayoutCount;
    // This comes before any write to the view, so a refused number leaves the document unchanged
    // and the dialog open.
    if (locked > most) {
      GuiShowMessage(kTextLockedFieldsTooMany);
      if (wxWindow* w = item(kControlLockedFields)) w->SetFocus();
      return;
    }
    if (displayed > 0) {
      // Back to numbers from 1. The limits in OnInitDialog and addSelected keep displayed within
      // the array.
      for (int i = 0; i < displayed; ++i) view.fieldOrder[i] = shown_[static_cast<size_t>(i)] + 1;
      view.fieldOrderCount = displayed;
    } else {
      // The record holds at most 30 numbers: a longer layout list shows its first 30.
      const int n = std::min<int32_t>(doc_->fieldLayoutCount, QVR_VIEW_FIELD_ORDER_MAX);
      for (int i = 0; i < n; ++i) view.fieldOrder[i] = i + 1;
      view.fieldOrderCount = n;
    }
    view.lockedFields = locked;
  }
  view.lockHeader = getCheck(kControlLockHeader) ? 1 : 0;
  endDialog(ostrell::ui::kIdOk);
}

int GuiRunFieldSelectDialog(wxWindow* parent, QvrOpenDoc* doc) {
  // The dialog uses the document without checking it, so a null one is answered as a cancel before
  // anything is built.
  if (doc == nullptr) return ostrell::ui::kIdCancel;
  CFieldSelectDlg dialog(parent, doc);
  return dialog.doModal();
}
