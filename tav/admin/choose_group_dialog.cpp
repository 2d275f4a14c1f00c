/*
 * Lists the application groups of a server, leaving out the two system groups, and stores the
 * picked one in the single AdmApplSheetChoice that AdmApplSheet hands out. The sheet's mode has to
 * be set before OK is taken, because OnOK reads it to decide whether the group needs an identifier
 * left. A double click and Enter lead to OnOK as well, which closes the dialog only after its
 * checks have passed and the choice is filled.
 */
#include "tav/admin/choose_group_dialog.h"

#include <wx/busyinfo.h>
#include <wx/dcclient.h>
#include <wx/listbox.h>
#include <wx/utils.h>

#include <cstring>

#include "tav/admin/admin_ids.h"
#include "tav/admin/routines.h"
#include "tav/admin/server_tree.h"
#include "tav/gui/env/screen.h"

namespace {

// The server's own groups, which no application is added to.
bool isSystemGroup(const std::string& name) { return name == "System Log" || name == "System Migration"; }

constexpr int kListMargin = 8;

}  // namespace

AdmApplSheetChoice& AdmApplSheet() {
  static AdmApplSheetChoice choice;
  return choice;
}

CChooseApplGroupDlg::CChooseApplGroupDlg(wxWindow* parent, AdmServerNode* server)
    : Dialog(adm_ids::kDialogChooseApplGroup, parent), server_(server) {}

bool CChooseApplGroupDlg::OnInitDialog() {
  GuiPositionDialog(this);
  if (server_ == nullptr && CAdminTreeView::Instance() != nullptr) server_ = CAdminTreeView::Instance()->GetServerNode();
  auto* list = dynamic_cast<wxListBox*>(item(adm_ids::kChooseApplGroupList));
  if (server_ != nullptr && list != nullptr) {
    wxClientDC dc(list);
    dc.SetFont(list->GetFont());
    int widest = 0;
    for (const AdmApplGroupNode& g : server_->applGroups) {
      if (isSystemGroup(g.name)) continue;
      addString(adm_ids::kChooseApplGroupList, g.name);
      AdmListBoxFitText(list, &widest, g.name.c_str(), dc, kListMargin);
    }
  }
  if (count(adm_ids::kChooseApplGroupList) > 0) setSelection(adm_ids::kChooseApplGroupList, 0);
  if (list != nullptr) list->Bind(wxEVT_LISTBOX_DCLICK, [this](wxCommandEvent&) { OnOK(); });
  // Enter chooses, as the default button of the platform's dialogs does.
  Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& event) {
    if (event.GetKeyCode() == WXK_RETURN || event.GetKeyCode() == WXK_NUMPAD_ENTER) {
      OnOK();
      return;
    }
    event.Skip();
  });
  return true;
}

void CChooseApplGroupDlg::OnOK() {
  const int row = getSelection(adm_ids::kChooseApplGroupList);
  if (row < 0 || server_ == nullptr) return;
  // The row is matched by name and not used as an index: with System Log first in applGroups, row
  // 0 shows the second group.
  const std::string name = getString(adm_ids::kChooseApplGroupList, row);
  AdmApplGroupNode* group = nullptr;
  for (AdmApplGroupNode& g : server_->applGroups) {
    if (g.name == name) {
      group = &g;
      break;
    }
  }
  if (group == nullptr) return;
  if (group->fields.empty()) {
    wxBusyCursor wait;
    if (AdmLoadApplGroupDetails(group) != QVR_RC_OK) return;
  }
  AdmApplSheetChoice& sheet = AdmApplSheet();
  const bool adding = sheet.mode == kAdmSheetAdd || sheet.mode == kAdmSheetAddFromSelected;
  // When adding, a group that has applications needs more value texts than applications: 3 texts
  // with 3 applications are refused, 4 with 3 pass. A group without applications passes unchecked.
  if (adding && group->appCount > 0 && group->valueTexts.size() <= group->appCount) {
    AdmShowError(adm_ids::kTextNoApplIdLeft, {GuiArgText(group->name.c_str())});
    return;
  }
  sheet.group = group;
  sheet.objSize = group->objSize;
  endDialog(ostrell::ui::kIdOk);
}
