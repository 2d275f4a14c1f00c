/*
 * Fills the find box from the list view's history and, on OK, writes the answer back to the same
 * list view. OnInitDialog gives up when there is no list, which is what lets OnOK use it without a
 * test. OnOK brings the history up to date first, because the text for the next find is then taken
 * from its front.
 */
#include "tav/admin/find_dialog.h"

#include <wx/combobox.h>

#include "tav/admin/admin_ids.h"
#include "tav/admin/object_list.h"
#include "tav/admin/routines.h"
#include "tav/cs/os/qvros.h"
#include "tav/gui/env/screen.h"

CAdmFindDlg::CAdmFindDlg(wxWindow* parent, CAdminListView* list)
    : Dialog(adm_ids::kDialogFind, parent), list_(list != nullptr ? list : CAdminListView::Instance()) {}

bool CAdmFindDlg::OnInitDialog() {
  if (list_ == nullptr) return false;
  for (const std::string& text : list_->FindHistory()) addString(adm_ids::kFindText, text);
  if (count(adm_ids::kFindText) > 0) setSelection(adm_ids::kFindText, 0);
  setCheck(adm_ids::kFindMatchCase, list_->FindMatchCase() != 0);
  // A combo box's own entry keeps Enter from the default button: it is OK here.
  if (wxWindow* box = item(adm_ids::kFindText))
    box->Bind(wxEVT_TEXT_ENTER, [this](wxCommandEvent&) { OnOK(); });
  GuiPositionDialog(this);
  return true;
}

void CAdmFindDlg::OnOK() {
  const std::string text = getText(adm_ids::kFindText);
  if (text.empty()) {
    AdmShowError(adm_ids::kTextFindEmpty);
    if (wxWindow* box = item(adm_ids::kFindText)) box->SetFocus();
    return;
  }
  // Letter case counts: a text differing from an entry only in case is new.
  const auto& history = list_->FindHistory();
  // The history's size stands for "not found", so a match at index 0 is still told apart from
  // none.
  size_t found = history.size();
  for (size_t i = 0; i < history.size(); ++i) {
    if (QvrOs_StrCmp(history[i].c_str(), text.c_str()) == 0) {
      found = i;
      break;
    }
  }
  if (found == history.size()) {
    list_->AddFindHistory(text.c_str());
  } else {
    list_->MoveFindHistoryToHead(found);
  }
  list_->FindMatchCase() = getCheck(adm_ids::kFindMatchCase) ? 1 : 0;
  list_->CurrentFindText() = list_->FindHistory().front();
  endDialog(ostrell::ui::kIdOk);
}
