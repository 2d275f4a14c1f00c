// The application group sheet's permissions page.
#include "tav/admin/appl_group_perms_page.h"

#include <wx/checkbox.h>
#include <wx/listbox.h>
#include <wx/textctrl.h>

#include "tav/admin/appl_group_sheet.h"
#include "tav/admin/server_tree.h"
#include "tav/admin/sheet_modes.h"

namespace ag_perms_page {

// Labels and frames that go grey with the rest in view mode.
constexpr int kViewDisabled[] = {1246, 1247, 1283, 1237, 1143};
// Note bits that no entry keeps.
constexpr uint16_t kAnnDropped = 0x10 | 0x20;

// Holder names are matched exactly, including case. The pointer leads into the sheet's own list,
// so writing through it changes the sheet; use it before entries are added or removed.
AdmApplGroupPermEntry* entryNamed(CApplGrpSheet* sheet, const std::string& holder) {
  for (AdmApplGroupPermEntry& e : sheet->perms())
    if (e.holder == holder) return &e;
  return nullptr;
}

const CObjPermsPageBase::Controls kControls{adm_ids::kApplGroupHolders, adm_ids::kApplGroupAvailable,
                                            adm_ids::kApplGroupHolderAdd, adm_ids::kApplGroupHolderRemove,
                                            kAdmApplGroupHead, true};

}  // namespace ag_perms_page

namespace agp = ag_perms_page;

CAGPermsPage::CAGPermsPage(CApplGrpSheet* sheet)
    : CObjPermsPageBase(adm_ids::kDialogApplGroupPerms, "Permissions", agp::kControls), owner_(sheet) {}

int CAGPermsPage::SheetMode() const { return owner_->mode(); }

AdmServerNode* CAGPermsPage::Node() const { return owner_->serverNode(); }

// Starts at index 1, so the first entry is never listed, and entries marked removed are passed
// over. Of four entries with the third removed, the second and fourth are returned.
std::vector<std::string> CAGPermsPage::EntryNames() const {
  std::vector<std::string> out;
  const auto& perms = owner_->perms();
  for (size_t i = 1; i < perms.size(); ++i)
    if (perms[i].state != kAdmEntryRemoved) out.push_back(perms[i].holder);
  return out;
}

void CAGPermsPage::AddEntry(int32_t id, const std::string& holder) {
  owner_->AddPermEntry(id, holder, kAdmEntryAdded, 0);
}

void CAGPermsPage::RemoveEntry(const std::string& holder) { owner_->RemovePermEntry(holder); }

// Fails the page when either list is missing, since the rest relies on both.
bool CAGPermsPage::OnInitPage() {
  if (holderList() == nullptr || availableList() == nullptr) return false;
  if (auto* edit = dynamic_cast<wxTextCtrl*>(item(adm_perm_ids::kRestriction))) edit->SetMaxLength(kAdmMaxRestriction);
  FillLists();
  // When adding a group, the head entry is made current without a call to ShowHolder. In the other
  // modes the holder is shown once the lists are filled.
  if (SheetMode() != kAdmSheetAdd)
    ShowHolder();
  else
    setCurrent(kAdmApplGroupHead);
  // This follows ShowHolder so that nothing is enabled again afterwards; ShowValues also leaves
  // the boxes' enabled state alone in view mode.
  if (viewMode()) {
    for (int id : AdmApplGroupBoxes()) enable(id, false);
    for (int id : agp::kViewDisabled) enable(id, false);
    for (int id : {controls_.available, controls_.add, controls_.remove, adm_perm_ids::kRestriction}) enable(id, false);
  }
  for (int id : AdmApplGroupBoxes())
    Bind(wxEVT_CHECKBOX, [this, id](wxCommandEvent&) { OnBox(id); }, id);
  BindLists();
  return true;
}

// The check must come before the save: a refused restriction keeps the page open and does not
// reach the holder's entry.
bool CAGPermsPage::OnKillActive() {
  if (!CheckRestriction()) return false;
  SaveHolder();
  return true;
}

bool CAGPermsPage::CheckRestriction() {
  if (viewMode()) return true;
  AdmServerNode* node = Node();
  return AdmCheckRestriction(this, node != nullptr ? node->session : nullptr, getText(adm_perm_ids::kRestriction));
}

void CAGPermsPage::SaveHolder() { SaveCurrent(); }

// No handler here follows the typing in the restriction control, so its text has to be fetched
// into the shared edit values.
void CAGPermsPage::TakeInput() { AdmApplGroupEditValues().restriction = getText(adm_perm_ids::kRestriction); }

// Copies the shared edit values back into the holder's entry, the reverse of ShowValues. A holder
// without an entry is ignored.
void CAGPermsPage::SaveValues(const std::string& holder) {
  AdmApplGroupEditPerms& edit = AdmApplGroupEditValues();
  edit.restriction = getText(adm_perm_ids::kRestriction);
  AdmApplGroupPermEntry* e = agp::entryNamed(owner_, holder);
  if (e == nullptr) return;
  // An entry that matches the edit values returns early and keeps its state. Without this, merely
  // selecting one holder after another would mark each of them changed.
  if (e->idPerms == edit.idPerms && e->docPerms == edit.docPerms && e->annPerms == edit.annPerms &&
      e->restriction == edit.restriction)
    return;
  e->idPerms = edit.idPerms;
  e->docPerms = edit.docPerms;
  e->annPerms = edit.annPerms;
  e->restriction = edit.restriction;
  e->state = kAdmEntryChanged;
}

void CAGPermsPage::ShowValues(const std::string& holder) {
  AdmApplGroupPermEntry* e = agp::entryNamed(owner_, holder);
  if (e == nullptr) return;
  // Those two note bits are not kept: the entry drops them when it is shown.
  e->annPerms = static_cast<uint16_t>(e->annPerms & ~agp::kAnnDropped);
  // The bits were cleared in the entry itself, not just in the copy, so SaveValues finds both
  // sides equal if nothing is edited. With 0x37 loaded, entry and edit values both hold 0x07.
  AdmApplGroupEditPerms& edit = AdmApplGroupEditValues();
  edit.idPerms = e->idPerms;
  edit.docPerms = e->docPerms;
  edit.annPerms = e->annPerms;
  edit.restriction = e->restriction;
  AdmShowApplGroupBits(this, {edit.idPerms, edit.docPerms, edit.annPerms}, false);
  setText(adm_perm_ids::kRestriction, edit.restriction);
  if (!viewMode()) {
    // Read after the bits have been shown, so the box already reflects this holder. While it is
    // ticked, the access and views boxes are disabled.
    const bool administer = getCheck(adm_perm_ids::kAdminister);
    enable(adm_perm_ids::kAccess, !administer);
    enable(adm_perm_ids::kViews, !administer);
  }
}

// Enables the views box unless the administer box is ticked, in keeping with the rule in
// ShowValues.
void CAGPermsPage::PrepareNewHolders() {
  if (!getCheck(adm_perm_ids::kAdminister)) enable(adm_perm_ids::kViews, true);
}

void CAGPermsPage::AfterAdd() {
  if (wxWindow* remove = item(controls_.remove)) remove->SetFocus();
}

// A click works on the shared edit values and the boxes; the holder's entry is written later, in
// SaveValues.
void CAGPermsPage::OnBox(int id) {
  if (viewMode()) return;
  AdmApplGroupEditBoxClicked(this, id);
}
