// The find dialog: history, match case, field restriction and find all.
#include "tav/gui/view/find_dialog.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/combobox.h>

#include <algorithm>

#include "tav/gui/env/app_state.h"
#include "tav/gui/env/globals.h"
#include "tav/gui/env/message.h"
#include "tav/gui/env/screen.h"

// One set of flags for the whole program: matchCase carries over from one find to the next, while
// findAll is cleared each time the dialog opens.
GuiFindFlags& GuiFindState() {
  static GuiFindFlags flags;
  return flags;
}

CFindDlg::CFindDlg(wxWindow* parent, GuiFindViewContext* view)
    : ostrell::ui::Dialog(gui_ids::kDialogFind, parent), view_(view) {}

bool CFindDlg::OnInitDialog() {
  using namespace gui_ids;
  GuiFindFlags& find = GuiFindState();
  const std::deque<std::string>& history = GuiGlobals().findHistory;
  clearList(kControlFindText);
  // The newest text is at the back of the history, so walking it backwards lists the newest first.
  // That entry is also preset in the box.
  for (auto it = history.rbegin(); it != history.rend(); ++it) addString(kControlFindText, *it);
  if (!history.empty()) {
    setSelection(kControlFindText, 0);
    setText(kControlFindText, history.back());
  }
  setCheck(kControlFindMatchCase, find.matchCase);
  // Cleared on opening, so that a find all from an earlier run does not carry over; only onFindAll
  // sets it again.
  find.findAll = false;

  bool findAllOffered = view_ != nullptr && view_->fromViewFind && view_->viewerClass == 'L' && view_->documentHasHit;
  enable(kControlFindAll, findAllOffered);
  // The setting hides the button altogether, whether or not it was enabled above.
  if (GuiApp().prefs.findAll == 0) show(kControlFindAll, false);

  // Both start disabled and are enabled only in the block below. OnCancel and accept later read
  // the enabled state to learn whether a field restriction was offered.
  enable(kControlFindInField, false);
  enable(kControlFindField, false);
  if (view_ != nullptr && view_->fromViewFind && view_->fieldsApply && !view_->fields.empty()) {
    // onInField changes the view while the dialog is still open, so the old values are kept here
    // for OnCancel.
    savedRestrict_ = view_->restrictToField;
    savedField_ = view_->restrictField;
    if (auto* choice = dynamic_cast<wxChoice*>(item(kControlFindField))) {
      choice->Clear();
      std::vector<int> listed;
      for (const GuiFindField& f : view_->fields) {
        // A field the logical view displays twice is offered once.
        if (std::find(listed.begin(), listed.end(), f.index) != listed.end()) continue;
        listed.push_back(f.index);
        // The client data is the field index itself cast to a pointer, never an address to follow.
        // It is needed because rows and indexes differ: fields with indexes 4, 2, 4 give only two
        // rows, holding 4 and 2.
        choice->Append(wxString::FromUTF8(f.name), reinterpret_cast<void*>(static_cast<intptr_t>(f.index)));
      }
    }
    enable(kControlFindInField, true);
    setCheck(kControlFindInField, view_->restrictToField);
    enable(kControlFindField, view_->restrictToField);
    if (view_->restrictToField) selectField(view_->restrictField);
  }
  if (auto* combo = item(kControlFindText)) {
    combo->Bind(wxEVT_LEFT_DCLICK, &CFindDlg::onTextDoubleClick, this);
    combo->SetFocus();
  }
  Bind(wxEVT_CHECKBOX, &CFindDlg::onInField, this, kControlFindInField);
  Bind(wxEVT_BUTTON, &CFindDlg::onFindAll, this, kControlFindAll);
  GuiPositionDialog(this);
  return true;
}

// Selects the entry of that field in 292; the first entry when the field is not listed.
void CFindDlg::selectField(int fieldIndex) {
  auto* choice = dynamic_cast<wxChoice*>(item(gui_ids::kControlFindField));
  if (choice == nullptr || choice->GetCount() == 0) return;
  int row = 0;
  for (unsigned i = 0; i < choice->GetCount(); ++i) {
    if (static_cast<int>(reinterpret_cast<intptr_t>(choice->GetClientData(i))) == fieldIndex) {
      row = static_cast<int>(i);
      break;
    }
  }
  choice->SetSelection(row);
}

void CFindDlg::onInField(wxCommandEvent&) {
  using namespace gui_ids;
  if (view_ == nullptr) return;
  bool on = getCheck(kControlFindInField);
  auto* choice = dynamic_cast<wxChoice*>(item(kControlFindField));
  // When the box is unchecked the chosen field is stored before the selection is cleared below, so
  // checking it again brings the same field back.
  if (!on && choice != nullptr && choice->GetSelection() != wxNOT_FOUND)
    view_->restrictField = static_cast<int>(reinterpret_cast<intptr_t>(choice->GetClientData(choice->GetSelection())));
  view_->restrictToField = on;
  enable(kControlFindField, on);
  if (on) {
    selectField(view_->restrictField);
  } else if (choice != nullptr) {
    choice->SetSelection(wxNOT_FOUND);
  }
}

void CFindDlg::onFindAll(wxCommandEvent&) {
  // Set before accept, which closes the dialog when it succeeds.
  GuiFindState().findAll = true;
  // A refused text leaves the dialog open: a later OK is a plain find again.
  if (!accept()) GuiFindState().findAll = false;
}

void CFindDlg::onTextDoubleClick(wxMouseEvent& event) {
  // Lets the control handle the double click as usual too.
  event.Skip();
  OnOK();
}

void CFindDlg::OnOK() { accept(); }

// Shared by OK, find all and the double click. Returns false, with the dialog still open and
// nothing stored, only when the text is empty.
bool CFindDlg::accept() {
  using namespace gui_ids;
  std::string text = getText(kControlFindText);
  if (text.empty()) {
    GuiShowMessage(kTextFindTextEmpty);
    if (wxWindow* w = item(kControlFindText)) w->SetFocus();
    return false;
  }
  std::deque<std::string>& history = GuiGlobals().findHistory;
  auto known = std::find(history.begin(), history.end(), text);
  // A text already in the history moves to the end instead of being stored twice: a, b, c searched
  // for a becomes b, c, a. The comparison is exact, so texts differing only in case are separate
  // entries.
  if (known != history.end()) {
    history.erase(known);
    history.push_back(text);
  } else {
    GuiAddFindHistory(text.c_str());
  }
  GuiFindState().matchCase = getCheck(kControlFindMatchCase);
  // Takes the field chosen last, since changing the choice alone does not update the view. Without
  // a selection the earlier field stays.
  if (view_ != nullptr && isEnabled(kControlFindField) && view_->restrictToField) {
    auto* choice = dynamic_cast<wxChoice*>(item(kControlFindField));
    if (choice != nullptr && choice->GetSelection() != wxNOT_FOUND)
      view_->restrictField = static_cast<int>(reinterpret_cast<intptr_t>(choice->GetClientData(choice->GetSelection())));
  }
  endDialog(ostrell::ui::kIdOk);
  return true;
}

void CFindDlg::OnCancel() {
  // Enabled means OnInitDialog saved the old restriction; otherwise the saved members were never
  // filled from the view and must not be written back. Match case needs no undoing, as only accept
  // stores it.
  if (view_ != nullptr && isEnabled(gui_ids::kControlFindInField)) {
    view_->restrictToField = savedRestrict_;
    view_->restrictField = savedField_;
  }
  endDialog(ostrell::ui::kIdCancel);
}

int GuiRunFindDialog(wxWindow* parent, GuiFindViewContext* view) {
  // The view may be null: the dialog then offers neither find all nor the field restriction.
  CFindDlg dialog(parent, view);
  return dialog.doModal();
}
