// The application groups and folders pages of the user and group sheets.
#include "tav/admin/holder_perms_pages.h"

#include <wx/checkbox.h>
#include <wx/listbox.h>
#include <wx/radiobut.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "tav/admin/appl_group_sheet.h"
#include "tav/admin/group_sheet.h"
#include "tav/admin/pending_perms.h"
#include "tav/admin/perms_page_common.h"
#include "tav/admin/routines.h"
#include "tav/admin/server_tree.h"
#include "tav/admin/sheet_modes.h"
#include "tav/admin/user_sheet.h"
#include "tav/cs/admin/qvradmreq.h"
#include "tav/cs/wire/qvrcatreq.h"
#include "tav/gui/env/globals.h"

namespace holder_perms {

constexpr int kListMargin = 8;
// Either bit set counts as administrator access: ShowValues then greys the access control, and the
// views control too on the application groups page.
constexpr uint16_t kAdminBits = 0x06;
// Masked out of a record's note bits when it is shown, so 0x35 becomes 0x05.
constexpr uint16_t kAnnDropped = 0x10 | 0x20;
constexpr int kBusyApplGroups = 63946, kBusyFolders = 63948;
constexpr int kApplGroupsExist = 62094, kApplGroupsNone = 62093;
constexpr int kFoldersExist = 62098, kFoldersNone = 62097;
// What view mode greys besides the boxes.
constexpr int kApplGroupViewDisabled[] = {1283, 1498, 1352, 1246, 1247, 1143, 1142, 1483, 1484};
constexpr int kFolderViewDisabled[] = {1505, 1506, 1245, 1339, 1010, 1576, 1573, 1574,
                                       1575, 1608, 2088, 2089, 2090, 2092, 2091, 1510, 1509};
// All five ids are repeated in kFolderViewDisabled, because the folders page greys its boxes in
// view mode through that one list. A box added here must be added there too.
constexpr int kFolderBoxes[] = {1339, 1010, 1573, 1574, 1575};
// Eight characters hold at most 99999999 in decimal, which fits the uint32_t the hits are read
// into.
constexpr size_t kHitsChars = 8;

// The record's name is a fixed array, so the length is bounded by the array's size. A name that
// fills it with no terminator is still read correctly.
std::string recordName(const char* name, size_t size) { return std::string(name, strnlen(name, size)); }

// The pending entry of the object of that name, or null.
template <class Pending>
auto* pendingNamed(Pending& list, const std::string& name) {
  // Entries marked for deletion are matched as well, since only a null record is skipped. The
  // result points into the list itself, so callers edit the pending entry in place.
  for (auto& e : list)
    if (e.record != nullptr && recordName(e.record->name, sizeof e.record->name) == name) return &e;
  // The cast gives both returns the same pointer type, which the deduced return type needs.
  return static_cast<typename Pending::value_type*>(nullptr);
}

AdmPendingApplGroupPerm* pendingApplGroup(const std::string& name) { return pendingNamed(AdmApplGroupPermList(), name); }
AdmPendingFolderPerm* pendingFolder(const std::string& name) { return pendingNamed(AdmFolderPermList(), name); }

// The names of the objects in the node's list.
template <class Objects>
std::vector<std::string> namesOf(const Objects& objects) {
  std::vector<std::string> out;
  for (const auto& o : objects) out.push_back(o.name);
  return out;
}

// The objects a pending list still grants something on.
template <class Pending>
std::vector<std::string> pendingNamesOf(const Pending& list) {
  // An entry marked for deletion stays in the pending list but is left out here, so its object
  // shows up among those the holder lacks.
  std::vector<std::string> out;
  for (const auto& e : list)
    if (e.record != nullptr && e.state != kAdmPendingDelete) out.push_back(recordName(e.record->name, sizeof e.record->name));
  return out;
}


// Builds the filter the list requests take, for example " IN( 80001 )". The longest 32-bit id has
// 11 characters, which makes 19 bytes with the terminator, well within the buffer.
std::string inText(int32_t id) {
  char text[32];
  std::snprintf(text, sizeof text, " IN( %ld )", static_cast<long>(id));
  return text;
}

}  // namespace holder_perms

namespace hpp = holder_perms;

// ---- The two lists -------------------------------------------------------------------------------

CIdPermsPageBase::CIdPermsPageBase(int templateId, std::string title, const Controls& controls, CUserSheet* user,
                                   CGroupSheet* group)
    : PropertyPage(templateId, std::move(title)),
      controls_(controls),
      user_(user),
      group_(group),
      lists_(this, controls.with, hpp::kListMargin) {}

// Exactly one of the two sheet pointers is set, because the derived pages' constructors pass null
// for the other. The accessors here rely on that and test only the user's.
int CIdPermsPageBase::mode() const { return user_ != nullptr ? user_->mode() : group_->mode(); }

AdmServerNode* CIdPermsPageBase::node() const { return user_ != nullptr ? user_->serverNode() : group_->serverNode(); }

bool CIdPermsPageBase::viewMode() const { return mode() == kAdmSheetView; }

// The id whose permissions are loaded. When a holder is added from a selected one this is the
// source's id, so the page starts from the source's permissions and not from those of the new,
// still unsaved holder.
int32_t CIdPermsPageBase::holderId() const {
  const bool copy = mode() == kAdmSheetAddFromSelected;
  if (user_ != nullptr) {
    if (copy) return user_->sourceUid;
    AdmUserSheetData d;
    user_->GetUserData(&d);
    return d.uid;
  }
  if (copy) return group_->editedGid;
  AdmGroupSheetData d;
  group_->GetGroupData(&d);
  return d.gid;
}

std::string CIdPermsPageBase::holderName() const {
  if (user_ != nullptr) {
    AdmUserSheetData d;
    user_->GetUserData(&d);
    return hpp::recordName(d.userId, sizeof d.userId);
  }
  AdmGroupSheetData d;
  group_->GetGroupData(&d);
  return hpp::recordName(d.name, sizeof d.name);
}

// Both conditionals yield the sheet's own int, so the reference writes through to the sheet.
// Clearing it stops the sheet from copying these permissions itself once the page has taken them
// over.
void CIdPermsPageBase::clearCopyFlag(bool applGroups) {
  int& flag = user_ != nullptr ? (applGroups ? user_->copyApplGroupPerms : user_->copyFolderPerms)
                               : (applGroups ? group_->copyApplGroupPerms : group_->copyFolderPerms);
  flag = 0;
}

bool CIdPermsPageBase::OnInitPage() {
  wxListBox* without = list(controls_.without);
  wxListBox* with = list(controls_.with);
  if (without == nullptr || with == nullptr) return false;
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnAdd(); }, controls_.add);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnRemove(); }, controls_.remove);
  without->Bind(wxEVT_LISTBOX, [this](wxCommandEvent&) { OnWithoutSelect(); });
  with->Bind(wxEVT_LISTBOX, [this](wxCommandEvent&) { ShowEntry(); });
  // A double click removes the entry without going through the button, so greying the button is
  // not enough and OnRemove checks the mode again.
  with->Bind(wxEVT_LISTBOX_DCLICK, [this](wxCommandEvent&) { OnRemove(); });
  enable(controls_.add, false);
  enable(controls_.remove, false);
  return true;
}

bool CIdPermsPageBase::OnSetActive() {
  // Filled when first shown: until then the sheet copies the source's
  // permissions itself, and a sheet never shown this page asks nothing.
  if (entered_) return true;
  // Set before filling, so a failed fill is not tried again on the next visit. The page then stays
  // disabled, but it can still be shown and left.
  entered_ = true;
  filled_ = Fill();
  if (!filled_) Enable(false);
  return true;
}

// Order matters: Prepare resets the edit values and binds the controls, and LoadPending loads the
// node's objects and the pending list. Only then can the two lists be worked out from them. False
// leaves the page disabled.
bool CIdPermsPageBase::Fill() {
  AdmServerNode* n = node();
  if (n == nullptr || n->handle == nullptr || n->session == nullptr) return false;
  current_.clear();
  Prepare();
  if (!LoadPending()) return false;
  wxListBox* without = list(controls_.without);
  wxListBox* with = list(controls_.with);
  // The objects the id holds leave the other list before it is filled: a
  // look-up and a delete in the toolkit's list for each of thousands of
  // folders took seconds.
  std::vector<std::string> others = ObjectNames();
  std::unordered_map<std::string, std::vector<size_t>> rowsOf;
  // Rows are pushed from last to first, so back() is the lowest row still free. With the names A,
  // B, A, the rows of A are {2, 0}: the first pending A takes row 0 and a second one takes row 2.
  for (size_t i = others.size(); i-- > 0;) rowsOf[others[i]].push_back(i);
  std::vector<bool> held(others.size(), false);
  for (const std::string& name : PendingNames()) {
    auto found = rowsOf.find(name);
    if (found != rowsOf.end() && !found->second.empty()) {
      held[found->second.back()] = true;
      found->second.pop_back();
    }
    // Added even when the node's list has no object of that name, so a permission the holder has
    // is shown regardless.
    with->Append(wxString::FromUTF8(name));
  }
  wxArrayString shown;
  for (size_t i = 0; i < others.size(); ++i)
    if (!held[i]) shown.Add(wxString::FromUTF8(others[i]));
  without->Append(shown);
  fitAll(controls_.without);
  fitAll(controls_.with);
  if (with->GetCount() > 0) {
    // Selecting from code raises no list box event, so the entry has to be shown by an explicit
    // call.
    with->SetSelection(0);
    ShowEntry();
  }
  return true;
}

// current_ names the entry whose values the controls hold. It is empty when the controls belong to
// no entry, and then there is nothing to write back.
void CIdPermsPageBase::SaveCurrent() {
  if (!current_.empty()) SaveValues(current_);
}

// Moves the controls from one entry to another: check the old input, save it under the old name,
// then load the newly selected entry. False means the input was refused and nothing was switched.
bool CIdPermsPageBase::ShowEntry() {
  wxListBox* with = list(controls_.with);
  wxListBox* without = list(controls_.without);
  if (with == nullptr || without == nullptr) return false;
  if (!current_.empty() && !CheckInput()) {
    // The toolkit has already moved the selection, so it is put back on the entry whose input was
    // refused. The search is case-sensitive, so names that differ only in case are not confused.
    const int at = with->FindString(wxString::FromUTF8(current_), true);
    if (at != wxNOT_FOUND) with->SetSelection(at);
    return false;
  }
  // Must run before current_ changes, or the old values would be written to the newly selected
  // entry.
  SaveCurrent();
  AdmListDeselectAll(without);
  enable(controls_.add, false);
  const std::vector<int> chosen = AdmListSelections(with);
  if (!viewMode()) enable(controls_.remove, !chosen.empty());
  // If several rows are selected, only the first is shown. With none, current_ becomes empty and
  // the controls keep what they last showed.
  current_ = chosen.empty() ? std::string() : AdmListText(with, chosen.front());
  if (!current_.empty()) ShowValues(current_);
  return true;
}

// Selecting an object the holder lacks first saves the entry being edited, then clears the other
// list's selection, so that only one of the add and remove buttons is enabled.
void CIdPermsPageBase::OnWithoutSelect() {
  wxListBox* without = list(controls_.without);
  // On refusal the new selection is dropped while the other list and current_ stay as they were,
  // so the user is still on the entry to correct.
  if (!SaveBeforeWithoutSelect()) {
    AdmListDeselectAll(without);
    return;
  }
  const bool any = !AdmListSelections(without).empty();
  enable(controls_.add, any && !viewMode());
  if (!any) return;
  wxListBox* with = list(controls_.with);
  AdmListDeselectAll(with);
  enable(controls_.remove, false);
  // The boxes now prepare the object about to be added, not the one whose
  // values were just saved.
  current_.clear();
}

void CIdPermsPageBase::OnAdd() {
  if (viewMode() || !filled_) return;
  wxListBox* without = list(controls_.without);
  wxListBox* with = list(controls_.with);
  const std::vector<int> chosen = AdmListSelections(without);
  if (chosen.empty()) return;
  const std::string name = AdmListText(without, chosen.front());
  // Comes before any change to the lists: a refused restriction or hits value leaves both lists
  // and the selection untouched.
  if (!AddObject(name)) return;
  without->Delete(static_cast<unsigned>(chosen.front()));
  without->SetSelection(wxNOT_FOUND);
  AdmListDeselectAll(with);
  // Append returns the row the name landed in, which need not be the last if the list is sorted.
  with->SetSelection(static_cast<int>(with->Append(wxString::FromUTF8(name))));
  // Set by hand rather than through ShowEntry: the controls already hold the values chosen for
  // this object, and later edits must be saved under its name.
  current_ = name;
  fitAll(controls_.with);
  with->SetFocus();
  enable(controls_.add, false);
  enable(controls_.remove, true);
  fitAll(controls_.without);
}

void CIdPermsPageBase::OnRemove() {
  if (viewMode() || !filled_) return;
  wxListBox* without = list(controls_.without);
  wxListBox* with = list(controls_.with);
  const std::vector<int> chosen = AdmListSelections(with);
  if (chosen.empty()) return;
  // Copied before the row is deleted, because RemoveObject still needs the name afterwards.
  const std::string name = AdmListText(with, chosen.front());
  without->Append(wxString::FromUTF8(name));
  fitAll(controls_.without);
  with->Delete(static_cast<unsigned>(chosen.front()));
  with->SetSelection(wxNOT_FOUND);
  RemoveObject(name);
  // Cleared before ShowEntry, which would otherwise check the controls and save them into the
  // entry just removed.
  current_.clear();
  ShowEntry();
  enable(controls_.remove, false);
  fitAll(controls_.with);
}

// ---- Application groups ----------------------------------------------------------------------------

namespace holder_perms {
const CIdPermsPageBase::Controls kApplGroupControls{adm_ids::kIdApplGroupsWithout, adm_ids::kIdApplGroupsWith,
                                                    adm_ids::kIdApplGroupAdd, adm_ids::kIdApplGroupRemove};
const CIdPermsPageBase::Controls kFolderControls{adm_ids::kIdFoldersWithout, adm_ids::kIdFoldersWith,
                                                 adm_ids::kIdFolderAdd, adm_ids::kIdFolderRemove};
}  // namespace holder_perms

CApplGrpsPermsPage::CApplGrpsPermsPage(CUserSheet* sheet)
    : CIdPermsPageBase(adm_ids::kDialogIdApplGroupPerms, "Application Groups", hpp::kApplGroupControls, sheet,
                       nullptr) {}

CApplGrpsPermsPage::CApplGrpsPermsPage(CGroupSheet* sheet)
    : CIdPermsPageBase(adm_ids::kDialogIdApplGroupPerms, "Application Groups", hpp::kApplGroupControls, nullptr,
                       sheet) {}

void CApplGrpsPermsPage::Prepare() {
  // The edit values are shared state outside the page, so they are reset to keep those of an
  // earlier sheet from showing through.
  AdmApplGroupEditValues() = AdmApplGroupEditPerms();
  if (auto* edit = dynamic_cast<wxTextCtrl*>(item(adm_perm_ids::kRestriction))) edit->SetMaxLength(kAdmMaxRestriction);
  // The id is captured by value, since the handler runs long after the loop variable is gone.
  for (int id : AdmApplGroupBoxes())
    Bind(wxEVT_CHECKBOX, [this, id](wxCommandEvent&) { OnBox(id); }, id);
  if (!viewMode()) return;
  for (int id : AdmApplGroupBoxes()) enable(id, false);
  for (int id : hpp::kApplGroupViewDisabled) enable(id, false);
}

// Makes sure the node's application groups are loaded, then fills the pending list with the
// holder's permissions. It asks the server for those only when there is something to ask and the
// list is still empty.
bool CApplGrpsPermsPage::LoadPending() {
  clearCopyFlag(true);
  const std::string in = hpp::inText(holderId());
  CAdminTreeView* tree = CAdminTreeView::Instance();
  if (tree == nullptr || tree->LoadCategory(kAdmApplGroups) == 0) return false;
  // A new holder has no permissions to fetch, and a list that already has entries is used as it
  // stands, which keeps pending edits.
  if (mode() == kAdmSheetAdd || !AdmApplGroupPermList().empty()) return true;
  QvrSession* session = node()->session;
  GuiBeginBusy(hpp::kBusyApplGroups);
  QvrReqRc rc = QVR_RC_OK;
  {
    // The inner block ends the busy cursor as soon as the request returns, before the result is
    // checked.
    wxBusyCursor wait;
    rc = QvrReq_ListApplGroups(session, 0, in.c_str(), nullptr, 0, AdmOnApplGroupPermItem);
  }
  GuiEndBusy();
  return AdmCheckServerRc(rc, holderName().c_str(), hpp::kApplGroupsExist, hpp::kApplGroupsNone, session) == 0;
}

std::vector<std::string> CApplGrpsPermsPage::ObjectNames() const { return hpp::namesOf(node()->applGroups); }

std::vector<std::string> CApplGrpsPermsPage::PendingNames() const { return hpp::pendingNamesOf(AdmApplGroupPermList()); }

bool CApplGrpsPermsPage::CheckRestriction() {
  if (viewMode()) return true;
  return AdmCheckRestriction(this, node() != nullptr ? node()->session : nullptr, getText(adm_perm_ids::kRestriction));
}

void CApplGrpsPermsPage::SaveEntry() { SaveCurrent(); }

// Writes the controls to the pending entry, but only when something differs. Merely looking at an
// entry must not mark it changed.
void CApplGrpsPermsPage::SaveValues(const std::string& name) {
  AdmApplGroupEditPerms& edit = AdmApplGroupEditValues();
  edit.restriction = getText(adm_perm_ids::kRestriction);
  AdmPendingApplGroupPerm* e = hpp::pendingApplGroup(name);
  if (e == nullptr) return;
  QvrAppGroupPerm& perm = e->record->perm;
  // No restriction is stored as a null pointer, so empty text equals null. Null against empty text
  // is no change, while "x" against empty text is one. The null test also keeps the string
  // comparison from reading a null pointer.
  const bool textChanged = edit.restriction.empty() ? perm.qRestrict != nullptr
                                                    : perm.qRestrict == nullptr || edit.restriction != perm.qRestrict;
  if (!textChanged && perm.idPerms == edit.idPerms && perm.docPerms == edit.docPerms && perm.annPerms == edit.annPerms)
    return;
  perm.idPerms = edit.idPerms;
  perm.docPerms = edit.docPerms;
  perm.annPerms = edit.annPerms;
  // The record owns this text as a malloc allocation, so the old one is freed and the new one must
  // come from strdup, not from new.
  std::free(perm.qRestrict);
  perm.qRestrict = edit.restriction.empty() ? nullptr : strdup(edit.restriction.c_str());
  e->state = kAdmPendingChanged;
}

void CApplGrpsPermsPage::ShowValues(const std::string& name) {
  AdmPendingApplGroupPerm* e = hpp::pendingApplGroup(name);
  if (e == nullptr) return;
  QvrAppGroupPerm& perm = e->record->perm;
  // Those two note bits are not kept: the entry drops them when it is shown.
  perm.annPerms = static_cast<uint16_t>(perm.annPerms & ~hpp::kAnnDropped);
  // The edit values start as an exact copy of the record, so SaveValues finds no difference until
  // the user changes something.
  AdmApplGroupEditPerms& edit = AdmApplGroupEditValues();
  edit.idPerms = perm.idPerms;
  edit.docPerms = perm.docPerms;
  edit.annPerms = perm.annPerms;
  edit.restriction = perm.qRestrict != nullptr ? perm.qRestrict : "";
  AdmShowApplGroupBits(this, {edit.idPerms, edit.docPerms, edit.annPerms}, false);
  setText(adm_perm_ids::kRestriction, edit.restriction);
  if (!viewMode()) {
    // With idPerms 0x04 the test gives false and both controls are greyed; with 0x01 it gives true
    // and they are enabled.
    const bool free = (edit.idPerms & hpp::kAdminBits) == 0;
    enable(adm_perm_ids::kAccess, free);
    enable(adm_perm_ids::kViews, free);
  }
}

bool CApplGrpsPermsPage::AddObject(const std::string& name) {
  const std::string text = getText(adm_perm_ids::kRestriction);
  if (!AdmCheckRestriction(this, node()->session, text)) return false;
  // Looks up the id by name, as the list box holds only names. It stays 0 if no node matches, and
  // the last match wins if several do.
  uint32_t agid = 0;
  for (const AdmApplGroupNode& g : node()->applGroups)
    if (g.name == name) agid = g.agid;
  AdmApplGroupEditValues().restriction = text;
  // Empty text is passed as null, the same form SaveValues uses for no restriction.
  AdmAddApplGroupPermEntry(agid, name.c_str(), text.empty() ? nullptr : text.c_str());
  return true;
}

void CApplGrpsPermsPage::RemoveObject(const std::string& name) { AdmRemoveApplGroupPermEntry(name.c_str()); }

bool CApplGrpsPermsPage::SaveBeforeWithoutSelect() {
  SaveEntry();
  return true;
}

bool CApplGrpsPermsPage::OnKillActive() {
  // A page that was never shown or failed to fill has nothing valid in its controls, so it must
  // neither block leaving nor save.
  if (!filled()) return true;
  if (!CheckRestriction()) return false;
  SaveEntry();
  return true;
}

void CApplGrpsPermsPage::OnBox(int id) {
  if (viewMode()) return;
  AdmApplGroupEditBoxClicked(this, id);
}

// ---- Folders ------------------------------------------------------------------------------------

CFldrsPermsPage::CFldrsPermsPage(CUserSheet* sheet)
    : CIdPermsPageBase(adm_ids::kDialogIdFolderPerms, "Folders", hpp::kFolderControls, sheet, nullptr) {}

CFldrsPermsPage::CFldrsPermsPage(CGroupSheet* sheet)
    : CIdPermsPageBase(adm_ids::kDialogIdFolderPerms, "Folders", hpp::kFolderControls, nullptr, sheet) {}

void CFldrsPermsPage::Prepare() {
  using namespace adm_perm_ids;
  AdmFolderPermIn() = AdmFolderPermInput();
  if (auto* edit = dynamic_cast<wxTextCtrl*>(item(kHitsText)))
    edit->SetMaxLength(static_cast<unsigned long>(hpp::kHitsChars));
  setCheck(kHitsAll, true);
  // Checking the radio button from code raises no event, so OnHitsRadio does not run and the count
  // field is greyed here to match.
  enable(kHitsText, false);
  for (int id : hpp::kFolderBoxes)
    Bind(wxEVT_CHECKBOX, [this, id](wxCommandEvent&) { OnBox(id); }, id);
  for (int id : {kHitsAll, kHitsNone, kHitsCount})
    Bind(wxEVT_RADIOBUTTON, [this, id](wxCommandEvent&) { OnHitsRadio(id); }, id);
  if (!viewMode()) return;
  for (int id : hpp::kFolderViewDisabled) enable(id, false);
}

// Works like the application groups version, with the folder category, the folder list request and
// the other copy flag.
bool CFldrsPermsPage::LoadPending() {
  clearCopyFlag(false);
  const std::string in = hpp::inText(holderId());
  CAdminTreeView* tree = CAdminTreeView::Instance();
  if (tree == nullptr || tree->LoadCategory(kAdmFolders) == 0) return false;
  if (mode() == kAdmSheetAdd || !AdmFolderPermList().empty()) return true;
  QvrSession* session = node()->session;
  GuiBeginBusy(hpp::kBusyFolders);
  QvrReqRc rc = QVR_RC_OK;
  {
    wxBusyCursor wait;
    rc = QvrReq_ListFolders(session, in.c_str(), nullptr, nullptr, AdmOnFolderPermItem);
  }
  GuiEndBusy();
  return AdmCheckServerRc(rc, holderName().c_str(), hpp::kFoldersExist, hpp::kFoldersNone, session) == 0;
}

std::vector<std::string> CFldrsPermsPage::ObjectNames() const { return hpp::namesOf(node()->folders); }

std::vector<std::string> CFldrsPermsPage::PendingNames() const { return hpp::pendingNamesOf(AdmFolderPermList()); }

// Reads the hits controls into the shared edit values. The result goes through a local, so refused
// input leaves the earlier hits in place.
bool CFldrsPermsPage::CheckHits() {
  uint32_t hits = 0;
  if (!AdmReadHits(this, &hits)) return false;
  AdmFolderPermIn().hits = hits;
  return true;
}

void CFldrsPermsPage::SaveEntry() { SaveCurrent(); }

void CFldrsPermsPage::SaveValues(const std::string& name) {
  // The folder bits reach the edit values as the boxes are clicked, but the hits must be read from
  // the controls now. If they can't be read, the entry keeps its old values.
  if (!CheckHits()) return;
  AdmPendingFolderPerm* e = hpp::pendingFolder(name);
  if (e == nullptr) return;
  const AdmFolderPermInput& edit = AdmFolderPermIn();
  if (e->record->perm.perms == edit.perms && e->record->perm.hits == edit.hits) return;
  e->record->perm.perms = edit.perms;
  e->record->perm.hits = edit.hits;
  e->state = kAdmPendingChanged;
}

void CFldrsPermsPage::ShowValues(const std::string& name) {
  AdmPendingFolderPerm* e = hpp::pendingFolder(name);
  if (e == nullptr) return;
  AdmFolderPermInput& edit = AdmFolderPermIn();
  // Both values are copied before the controls are set, so a later save compares against what the
  // record held.
  edit.perms = e->record->perm.perms;
  edit.hits = e->record->perm.hits;
  AdmShowHits(this, edit.hits, !viewMode(), true);
  AdmShowFolderBits(this, edit.perms);
  if (!viewMode()) enable(adm_perm_ids::kAccess, (edit.perms & hpp::kAdminBits) == 0);
}

bool CFldrsPermsPage::AddObject(const std::string& name) {
  // Also stores the hits in the edit values, so this must come before the new entry is made.
  if (!CheckHits()) return false;
  uint32_t fid = 0;
  for (const AdmFolderNode& f : node()->folders)
    if (f.name == name) fid = f.fid;
  AdmAddFolderPermEntry(fid, name.c_str(), kAdmPendingNew, 0, nullptr);
  return true;
}

void CFldrsPermsPage::RemoveObject(const std::string& name) { AdmRemoveFolderPermEntry(name.c_str()); }

bool CFldrsPermsPage::SaveBeforeWithoutSelect() {
  // The hits matter only while an entry is being edited. With no current entry, unfinished text in
  // the field does not block the selection.
  if (!currentEntry().empty() && !CheckHits()) return false;
  SaveEntry();
  return true;
}

bool CFldrsPermsPage::OnKillActive() {
  if (!filled()) return true;
  // Returning false keeps the user on the page until the current entry's hits can be read.
  if (!currentEntry().empty() && !CheckHits()) return false;
  SaveEntry();
  return true;
}

void CFldrsPermsPage::OnBox(int id) {
  if (viewMode()) return;
  AdmFolderPermInput& edit = AdmFolderPermIn();
  AdmPermBoxEnables enables;
  wxWindow* access = item(adm_perm_ids::kAccess);
  // The rule takes the access control's present state as input and may change it, so the state is
  // read first and applied again below. A missing control counts as enabled.
  enables.access = access == nullptr || access->IsEnabled();
  AdmHolderFolderBoxRule(id, getCheck(id), edit.perms, enables);
  // One click can change other bits under the rule, so all the boxes are redrawn from the
  // resulting permissions.
  AdmShowFolderBits(this, edit.perms);
  enable(adm_perm_ids::kAccess, enables.access);
}

void CFldrsPermsPage::OnHitsRadio(int id) {
  // Only the count choice needs a number; with either of the others the text field is greyed.
  if (id == adm_perm_ids::kHitsCount)
    AdmOnHitsCount(this);
  else
    enable(adm_perm_ids::kHitsText, false);
}
