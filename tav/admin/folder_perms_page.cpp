// The folder sheet's permissions page.
#include "tav/admin/folder_perms_page.h"

#include <wx/listbox.h>
#include <wx/radiobut.h>
#include <wx/textctrl.h>

#include "tav/admin/folder_sheet.h"
#include "tav/admin/server_tree.h"
#include "tav/admin/sheet_modes.h"

namespace f_perms_page {

using namespace adm_perm_ids;

// Labels and frames that go grey with the rest in view mode.
constexpr int kViewDisabled[] = {1245, 1576, 1608, 2091, 1296};
// The check boxes that report to OnBox; the same list greys them in view mode.
constexpr int kBoxes[] = {kAccess, kViews, kAdminister, kPublicQueries, kPrivateQueries, kQueries};
constexpr uint16_t kOwnBit = kAdmFolderOwnSettings;
constexpr uint16_t kViewsBit = 0x08;
// States of the sheet's entries.
constexpr int kAdded = 0, kRemoved = 1, kChanged = 2;

const CObjPermsPageBase::Controls kControls{adm_ids::kFolderHolders, adm_ids::kFolderAvailable,
                                            adm_ids::kFolderHolderAdd, adm_ids::kFolderHolderRemove, kAdmFolderHead,
                                            false};

// The result points into the sheet's own entries, so writes through it change the sheet. Use it
// before entries are added or removed. Entries marked as removed are found too, as the state is
// not tested.
AdmFolderPermEntry* entryNamed(CFolderSheet* sheet, const std::string& holder) {
  for (AdmFolderPermEntry& e : sheet->GetPermEntries())
    if (e.name == holder) return &e;
  return nullptr;
}

}  // namespace f_perms_page

namespace fpp = f_perms_page;

CFPermsPage::CFPermsPage(CFolderSheet* sheet)
    : CObjPermsPageBase(adm_ids::kDialogFolderPerms, "Permissions", fpp::kControls), owner_(sheet) {}

int CFPermsPage::SheetMode() const { return owner_->mode(); }

AdmServerNode* CFPermsPage::Node() const { return owner_->serverNode(); }

// Counting starts at 1 because the first entry holds the folder's own settings and is not a
// holder's. Removed entries remain in the sheet with their state set, so they are filtered out
// here.
std::vector<std::string> CFPermsPage::EntryNames() const {
  std::vector<std::string> out;
  const auto& perms = owner_->GetPermEntries();
  for (size_t i = 1; i < perms.size(); ++i)
    if (perms[i].state != fpp::kRemoved) out.push_back(perms[i].name);
  return out;
}

void CFPermsPage::AddEntry(int32_t id, const std::string& holder) {
  owner_->AddPermEntry(id, holder, fpp::kAdded, 0);
}

void CFPermsPage::RemoveEntry(const std::string& holder) { owner_->RemovePermEntry(holder); }

// Reads the shared edit values, which hold the number CheckHits last accepted, not the raw text of
// the input.
int32_t CFPermsPage::GetHits() const { return AdmFolderEditValues().hits; }

bool CFPermsPage::OnInitPage() {
  using namespace adm_perm_ids;
  wxListBox* holders = holderList();
  wxListBox* available = availableList();
  if (holders == nullptr || available == nullptr) return false;
  if (auto* edit = dynamic_cast<wxTextCtrl*>(item(kHitsText))) edit->SetMaxLength(8);
  // The page opens on the holders: a single-selection list that takes the
  // focus selects its first row, which in the other list would start
  // preparing a new holder.
  holders->MoveBeforeInTabOrder(available);
  setCheck(kFolderFields, true);
  const AdmFolderEditPerms& edit = AdmFolderEditValues();
  // An existing folder shows the values already in the shared edit values. A new one starts with
  // all hits allowed and the number input off.
  if (SheetMode() != kAdmSheetAdd) {
    AdmShowFolderBits(this, edit.perms);
    AdmShowHits(this, static_cast<uint32_t>(edit.hits), !viewMode(), false);
  }
  FillLists();
  if (SheetMode() == kAdmSheetAdd) {
    setCheck(kFolderFields, true);
    setCheck(kHitsAll, true);
    enable(kHitsText, false);
  }
  // The folder's own entry is current at the start, so the controls are enabled as for the default
  // holder.
  setCurrent(kAdmFolderHead);
  enableForHolder(true);
  // This greying comes after the steps above that enable controls, so it has the last word. Later
  // calls cannot undo it, as enableForHolder and the event handlers return early in view mode.
  if (viewMode()) {
    for (int id : fpp::kBoxes) enable(id, false);
    for (int id : fpp::kViewDisabled) enable(id, false);
    for (int id : {kOwnFields, kFolderFields, kOwnFieldsLabel, kHitsAll, kHitsNone, kHitsCount, kHitsText,
                   controls_.available, controls_.add, controls_.remove})
      enable(id, false);
  }
  for (int id : fpp::kBoxes) Bind(wxEVT_CHECKBOX, [this, id](wxCommandEvent&) { OnBox(id); }, id);
  // The two field radios go through OnBox like the check boxes, since their choice is also kept as
  // a bit of the permissions.
  for (int id : {kOwnFields, kFolderFields}) Bind(wxEVT_RADIOBUTTON, [this, id](wxCommandEvent&) { OnBox(id); }, id);
  for (int id : {kHitsAll, kHitsNone, kHitsCount})
    Bind(wxEVT_RADIOBUTTON, [this, id](wxCommandEvent&) { OnHitsRadio(id); }, id);
  BindLists();
  return true;
}

bool CFPermsPage::OnSetActive() {
  if (wxListBox* holders = holderList()) holders->SetFocus();
  return true;
}

// Stores what is on the page before it is left and answers with valid_, in which SaveValues also
// keeps the result of its check of the hits.
bool CFPermsPage::OnKillActive() {
  if (viewMode()) return true;
  // With no holder current (the boxes prepare new holders) only the input is checked.
  if (currentHolder().empty())
    valid_ = CheckHits();
  else
    SaveCurrent();
  return valid_;
}

// With a general page in the sheet nothing is sent from here; without one, this page applies the
// permissions by itself.
bool CFPermsPage::OnApply() {
  if (owner_->generalPage() != nullptr || viewMode()) return true;
  owner_->ApplyPermissionsAlone(this);
  return true;
}

// The shared hits change only when the input can be read; after a failure they keep the last good
// number.
bool CFPermsPage::CheckHits() {
  if (viewMode()) return true;
  uint32_t hits = 0;
  if (!AdmReadHits(this, &hits)) return false;
  AdmFolderEditValues().hits = static_cast<int32_t>(hits);
  return true;
}

void CFPermsPage::OnHitsRadio(int id) {
  using namespace adm_perm_ids;
  if (viewMode()) return;
  // Only the counted choice needs a number, so the other two radios turn the text input off.
  if (id == kHitsCount)
    AdmOnHitsCount(this);
  else
    enable(kHitsText, false);
}

// A selection in the available list outranks one in the holders list, and only the first selected
// name counts. A name starting with an asterisk means the default holder, and so does having
// nothing selected in either list.
bool CFPermsPage::forDefaultHolder() const {
  wxListBox* available = availableList();
  const std::vector<int> chosen = AdmListSelections(available);
  if (!chosen.empty()) return AdmListText(available, chosen.front()).starts_with("*");
  wxListBox* holders = holderList();
  const std::vector<int> held = AdmListSelections(holders);
  return held.empty() || AdmListText(holders, held.front()).starts_with("*");
}

// The default holder has no choice between own and folder fields, so those controls go off for it.
// Ticking administer locks the access box, and the views box needs both a non-default holder and
// administer unticked.
void CFPermsPage::enableForHolder(bool defaultHolder) {
  using namespace adm_perm_ids;
  if (viewMode()) return;
  const bool administer = getCheck(kAdminister);
  for (int id : {kOwnFieldsLabel, kOwnFields, kFolderFields}) enable(id, !defaultHolder);
  enable(kAccess, !administer);
  enable(kViews, !defaultHolder && !administer);
}

// Passes the change through AdmFolderBoxRule and then redraws the boxes from the resulting bits,
// so one click can alter several boxes.
void CFPermsPage::OnBox(int id) {
  if (viewMode()) return;
  AdmFolderEditPerms& edit = AdmFolderEditValues();
  const bool defaultHolder = forDefaultHolder();
  AdmPermBoxEnables enables;
  // The rule starts from the present enabled states, so a box it leaves alone stays as it was. A
  // missing control counts as enabled.
  enables.access = item(adm_perm_ids::kAccess) == nullptr || item(adm_perm_ids::kAccess)->IsEnabled();
  enables.views = item(adm_perm_ids::kViews) == nullptr || item(adm_perm_ids::kViews)->IsEnabled();
  AdmFolderBoxRule(id, getCheck(id), defaultHolder, edit.perms, enables);
  AdmShowFolderBits(this, edit.perms);
  enable(adm_perm_ids::kAccess, enables.access);
  enable(adm_perm_ids::kViews, enables.views && !defaultHolder);
}

// Copies the holder's entry into the shared edit values, which the boxes then work on. The entry
// itself stays untouched until SaveValues compares the two. An unknown holder leaves the page as
// it is.
void CFPermsPage::ShowValues(const std::string& holder) {
  AdmFolderPermEntry* e = fpp::entryNamed(owner_, holder);
  if (e == nullptr) return;
  AdmFolderEditPerms& edit = AdmFolderEditValues();
  edit.perms = e->perms;
  edit.hits = e->hits;
  const bool defaultHolder = holder == kAdmFolderHead;
  if (defaultHolder) {
    // The folder's own entry has the folder's settings, never its own, and
    // logical views go with administering it.
    edit.perms = static_cast<uint16_t>(edit.perms & ~fpp::kOwnBit);
    if ((edit.perms & kAdmFolderAdminister) == 0) edit.perms = static_cast<uint16_t>(edit.perms & ~fpp::kViewsBit);
  }
  AdmShowFolderBits(this, edit.perms);
  AdmShowHits(this, static_cast<uint32_t>(edit.hits), !viewMode(), false);
  enableForHolder(defaultHolder);
}

void CFPermsPage::SaveValues(const std::string& holder) {
  // The input is read first so that the comparison below sees the latest hits; if it cannot be
  // read, the previous number is compared.
  valid_ = CheckHits();
  AdmFolderPermEntry* e = fpp::entryNamed(owner_, holder);
  if (e == nullptr) return;
  const AdmFolderEditPerms& edit = AdmFolderEditValues();
  // Exclusive or leaves just the bits that differ. The bit for own settings is masked out here and
  // tested separately below, because switching it also affects the field settings.
  const bool bitsChanged = ((e->perms ^ edit.perms) & ~fpp::kOwnBit) != 0;
  const bool hitsChanged = e->hits != edit.hits;
  const bool switched = ((e->perms ^ edit.perms) & fpp::kOwnBit) != 0;
  // These flags are kept for entries the server already has. Once set to 1 a flag stays set, so a
  // later save without changes does not lose an earlier one.
  if (e->onServer != 0) {
    if (e->permsChanged == 0) e->permsChanged = bitsChanged ? 1 : 0;
    if (e->hitsChanged == 0) e->hitsChanged = hitsChanged ? 1 : 0;
    if (e->ownSwitched == 0) e->ownSwitched = switched ? 1 : 0;
  }
  if (!bitsChanged && !hitsChanged && e->ownSwitched == 0) return;
  e->perms = edit.perms;
  e->hits = edit.hits;
  e->state = fpp::kChanged;
  // A holder given its own fields starts from the folder's, unless it already has settings. Going
  // back to the folder's fields drops the holder's copy, but the folder's entry is spared, because
  // its settings are the folder's fields themselves.
  if ((e->perms & fpp::kOwnBit) != 0 && e->settings.empty())
    CopyFieldSettings(*e);
  else if ((e->perms & fpp::kOwnBit) == 0 && e->name != kAdmFolderHead)
    e->settings.clear();
}

// The three lists are replaced but the settings are appended, so the holder's settings should be
// empty beforehand, as SaveValues ensures. The folder's own entry is turned away, since inserting
// a vector's range into itself is not allowed.
void CFPermsPage::CopyFieldSettings(AdmFolderPermEntry& holder) {
  const AdmFolderPermEntry& head = owner_->GetPermEntries().front();
  if (&holder == &head) return;
  holder.notShown = head.notShown;
  holder.notQueried = head.notQueried;
  holder.notSorted = head.notSorted;
  // The settings own their texts, so the copies are the holder's own.
  holder.settings.insert(holder.settings.end(), head.settings.begin(), head.settings.end());
}

// Unlike enableForHolder for the default holder, this opens the own and folder field choice, so
// the boxes can be set before a holder is added. The views box stays locked while administer is
// ticked.
void CFPermsPage::PrepareNewHolders() {
  using namespace adm_perm_ids;
  if (viewMode()) return;
  for (int id : {kOwnFieldsLabel, kOwnFields, kFolderFields}) enable(id, true);
  if (!getCheck(kAdminister)) enable(kViews, true);
}
