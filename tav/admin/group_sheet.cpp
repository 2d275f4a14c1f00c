// The group sheet and its general page.
#include "tav/admin/group_sheet.h"

#include <wx/choice.h>
#include <wx/listbox.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

#include "tav/admin/change_report.h"
#include "tav/admin/object_list.h"
#include "tav/admin/holder_perms_pages.h"
#include "tav/admin/membership.h"
#include "tav/admin/pending_perms.h"
#include "tav/admin/routines.h"
#include "tav/admin/server_tree.h"
#include "tav/admin/sheet_common.h"
#include "tav/admin/sheet_modes.h"
#include "tav/admin/user_sheet.h"
#include "tav/cs/admin/qvradmin.h"
#include "tav/cs/admin/qvradmreq.h"
#include "tav/cs/wire/qvrcatreq.h"
#include "tav/gui/env/env.h"
#include "tav/gui/env/globals.h"
#include "tav/gui/env/message.h"
#include "tav/gui/env/screen.h"

namespace group_sheet_impl {

constexpr int kBusy = 63950;
constexpr int kCaption = 63502;
constexpr int kNameEmpty = 54847, kNameBlank = 54848, kNameCharacters = 54841, kGroupExists = 54851;
constexpr int kGidEmpty = 54849, kGidRange = 54850, kTooLong = 62325;
constexpr int kMayNotRemove = 62346, kMayNotAdd = 62348;
constexpr int kMembersContinuation = 63696;
constexpr int kApplGroupsExist = 62094, kApplGroupsNone = 62093, kFoldersExist = 62098, kFoldersNone = 62097;
// Text inserted into the two gid messages, while the check itself compares with QVR_ADM_MAX_UID;
// the two have to change together.
constexpr const char* kMaxUidText = "80000";
constexpr const char* kNone = "*NONE";
constexpr int kMembersPerLine = 5;
constexpr int kListMargin = 8;
// Uids and gids share one number range: ids up to QVR_ADM_MAX_UID are users, ids above it are
// groups.
constexpr int32_t kFirstFreeGid = QVR_ADM_MAX_UID + 1;
// The ADMIN word's group-adding right (server coding).
constexpr uint16_t kServerGroupAdd = 0x80;

constexpr int kNameLabel = 1769, kName = 1045, kGidLabel = 1014, kGid = 1213, kDescriptionLabel = 1141,
              kDescription = 1015, kOwnerLabel = 1775, kOwner = 1774, kMembersLabel = 1765, kMembers = 1046,
              kOthers = 1047, kAdd = 1050, kRemove = 1049;
// Controls that a user without the system right may edit only when the group's owner id is in the
// logged-on list; InitFields switches them off first and on again once the owner is known.
constexpr int kOwnedControls[] = {1769, 1045, 1141, 1015, 1775, 1774};

// Copies into a fixed array, cutting a text that is too long and always ending it with a null; a
// null pointer gives an empty text.
template <size_t N>
void put(char (&dst)[N], const char* text) {
  std::snprintf(dst, N, "%s", text != nullptr ? text : "");
}

// Users the sheet offers: every cached user when the users are not among
// the tree's categories, else those the object list has shown.
bool offered(QvrUserEntry* u) {
  const AdmCategorySwitches& switches = AdmSwitches();
  if (switches.any() && switches.seen[kAdmUsers] == 0) return true;
  const AdmUserRowState* state = AdmUserState(u);
  return state == nullptr || state->shown != 0;
}

// Any severity other than OK counts as a failure, so callers stop or fall back on every result
// that is not plainly good.
bool failed(const QvrResult& r) { return r.severity != QVR_SEV_OK; }

// Membership edits live on the cached users' row states, not in the sheet, so they have to be
// cleared user by user or the next sheet would see them.
void resetMemberEdits(QvrHandle* handle) {
  for (QvrUserEntry* u = QvrCs_FirstUser(handle); u != nullptr; u = QvrCs_NextUser(u))
    if (AdmUserRowState* state = AdmUserState(u)) AdmMemberReset(*state);
}

}  // namespace group_sheet_impl

namespace gsi = group_sheet_impl;

// Suggests a gid for a new group. Without a connected server, or when the request fails (its
// message is shown), the first gid above the uid range is returned, so the field still starts with
// a valid number.
int32_t AdmGetFreeGid(AdmServerNode* node) {
  if (node == nullptr || node->handle == nullptr) return gsi::kFirstFreeGid;
  QvrResult r{};
  int32_t gid = gsi::kFirstFreeGid;
  QvrCs_GetFreeGroupId(&r, node->handle, &gid);
  if (gsi::failed(r)) {
    GuiShowResult(&r);
    return gsi::kFirstFreeGid;
  }
  return gid;
}

int AdmRunGroupSheet(wxWindow* parent, int mode) {
  // The constructor reads the mode from this global, so it has to be set before the sheet is
  // created.
  AdmGroupSheetMode() = mode;
  auto* sheet = new CGroupSheet(AdmSheetCaption(gsi::kCaption, mode), parent);
  int result = 0;
  if (sheet->loaded() && sheet->create()) {
    result = AdmShowSheetOkOnly(sheet);
  } else {
    // The sheet never ran, so no page's OK or Cancel will release the pending permission changes;
    // it is done here.
    AdmReleasePending(0);
  }
  // Whatever the end, no membership edit outlives the sheet.
  if (AdmServerNode* node = sheet->serverNode(); node != nullptr && node->handle != nullptr)
    gsi::resetMemberEdits(node->handle);
  // Destroyed only now because the server node was still read from the sheet above.
  sheet->Destroy();
  // Both modes go back to add; InitFields changed the user sheet's mode while this sheet was open.
  AdmGroupSheetMode() = kAdmSheetAdd;
  AdmUserSheetMode() = kAdmSheetAdd;
  return result;
}

CGroupSheet::CGroupSheet(const std::string& caption, wxWindow* parent)
    : PropertySheet(caption, parent), mode_(AdmGroupSheetMode()) {
  GuiBeginBusy(gsi::kBusy);
  node_ = AdmSelectedServerNode();
  if (node_ != nullptr && node_->handle != nullptr) {
    // The general page has to stay the first one: OnApply and ShowRefusal bring it to the front as
    // page 0.
    general_ = new CGroupGeneralPage(this);
    addPage(general_);
    const AdmCategorySwitches& switches = AdmSwitches();
    // A permission page appears when no category switches are in use, or when its own category is
    // switched on.
    if (!switches.any() || switches.seen[kAdmApplGroups] != 0) addPage(new CApplGrpsPermsPage(this));
    if (!switches.any() || switches.seen[kAdmFolders] != 0) addPage(new CFldrsPermsPage(this));
  }
  GuiEndBusy();
}

// ---- The general page ---------------------------------------------------------------------------

CGroupGeneralPage::CGroupGeneralPage(CGroupSheet* sheet)
    : PropertyPage(111, "General"), owner_(sheet), lists_(this, gsi::kMembers, gsi::kListMargin) {}

bool CGroupGeneralPage::OnInitPage() {
  using namespace group_sheet_impl;
  GuiBeginBusy(kBusy);
  GuiPositionDialog(owner_);
  node_ = owner_->serverNode();
  const int mode = owner_->mode();
  const int copy = mode == kAdmSheetAddFromSelected ? 1 : 0;
  // Set only for a copy. OnApply lists the source group's permissions for each flag that is still
  // set when OK is pressed.
  owner_->copyApplGroupPerms = owner_->copyFolderPerms = copy;
  const bool ok = InitFields(mode != kAdmSheetAdd ? AdmSelectedRowName(20) : std::string());
  // Viewing sends nothing, so the page counts as done from the start and OnApply goes straight to
  // the cleanup.
  if (mode == kAdmSheetView) done_ = 1;
  GuiEndBusy();
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnAddMembers(); }, kAdd);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnRemoveMembers(); }, kRemove);
  if (wxListBox* others = lists_.list(kOthers)) {
    others->Bind(wxEVT_LISTBOX, [this](wxCommandEvent&) { OnOthersChange(); });
    others->Bind(wxEVT_LISTBOX_DCLICK, [this](wxCommandEvent&) { OnAddMembers(); });
  }
  if (wxListBox* members = lists_.list(kMembers)) {
    members->Bind(wxEVT_LISTBOX, [this](wxCommandEvent&) { OnMembersChange(); });
    members->Bind(wxEVT_LISTBOX_DCLICK, [this](wxCommandEvent&) { OnRemoveMembers(); });
  }
  return ok;
}

// Fills the page for the mode: fetches the group's current data and members from the server unless
// adding, then builds the owner choice and the two user lists. Returns false when a control is
// missing, the group is not cached or a request fails.
bool CGroupGeneralPage::InitFields(const std::string& name) {
  using namespace group_sheet_impl;
  wxListBox* members = lists_.list(kMembers);
  wxListBox* others = lists_.list(kOthers);
  auto* ownerBox = dynamic_cast<wxChoice*>(item(kOwner));
  if (members == nullptr || others == nullptr || ownerBox == nullptr) return false;
  const int mode = owner_->mode();
  QvrHandle* handle = node_->handle;
  // Permission lists left from an earlier run must not mix with the edits of this one.
  AdmFreeApplGroupPermList();
  AdmFreeFolderPermList();
  AdmUserSheetMode() = 5;
  applGroupRefused_ = folderRefused_ = membersChanged_ = ownerFlag_ = wasMember_ = 0;
  old_ = AdmGroupSheetData{};

  owner_->SetTitle(wxString::FromUTF8(AdmSheetCaption(kCaption, mode)));
  const uint16_t admin = AdmLogonAdminWord(node_);
  const bool system = (admin & QVR_ADM_AUTH_SYSTEM) != 0;
  // Without the system right an update starts with the owned controls off; the owner check near
  // the end of this method may turn them on again.
  if ((mode == kAdmSheetUpdate && !system) || mode == kAdmSheetView)
    for (int id : kOwnedControls) enable(id, false);
  if (mode == kAdmSheetView)
    for (int id : {kGidLabel, kGid, kMembersLabel, kOthers}) enable(id, false);
  for (auto [id, limit] : {std::pair{kName, 20}, {kGid, 5}, {kDescription, 120}})
    if (auto* edit = dynamic_cast<wxTextCtrl*>(item(id))) edit->SetMaxLength(static_cast<unsigned long>(limit));
  if (wxWindow* field = item(kName)) field->SetFocus();
  enable(kAdd, false);
  enable(kRemove, false);
  const int32_t freeGid = AdmGetFreeGid(node_);

  AdmGroupSheetData block;
  QvrGroupEntry* self = nullptr;
  if (mode != kAdmSheetAdd) {
    self = AdmGroupByName(handle, name);
    if (self == nullptr) return false;
    QvrResult r{};
    {
      wxBusyCursor wait;
      // The cached entry may be out of date, so it is refreshed before its fields are read;
      // otherwise the sheet would edit old values.
      QvrCs_RefreshGroup(&r, handle, self);
    }
    if (AdmCheckCsResult(r) != 0) return false;
    QvrGroupFields* fields = nullptr;
    QvrCs_GetGroupFields(self, &fields);
    if (fields == nullptr) return false;
    block.gid = fields->gid;
    put(block.name, fields->name);
    put(block.description, fields->description);
    block.ownerId = fields->ownerId;
    // Kept as the state before editing: UpdateGroup sends its owner id, Validate falls back on it
    // for an unknown owner, and the change report compares against it.
    old_ = block;
    char gidText[16];
    std::snprintf(gidText, sizeof gidText, "%ld", static_cast<long>(block.gid));
    // Drops members cached by an earlier load so that the list holds just what the server returns
    // now.
    QvrCs_FreeGroupMemberList(self);
    {
      wxBusyCursor wait;
      QvrCs_LoadGroupMembers(&r, handle, self, gidText);
    }
    if (AdmCheckCsResult(r) != 0) return false;
    setText(kName, block.name);
    setText(kDescription, block.description);
    // For a copy this stays the source group's gid, while the gid field shows the new one; OnApply
    // uses it to select the source's permissions.
    owner_->editedGid = block.gid;
    // A copy gets a new gid that can be edited; in update and view the gid is fixed, because
    // UpdateGroup finds the group by it.
    if (mode == kAdmSheetAddFromSelected) {
      setText(kGid, std::to_string(freeGid));
    } else {
      enable(kGidLabel, false);
      enable(kGid, false);
      setText(kGid, gidText);
    }
    std::vector<std::string> old;
    for (QvrGroupMemberNode* m = QvrCs_FirstGroupMember(self); m != nullptr; m = QvrCs_NextGroupMember(m)) {
      old.push_back(m->userId);
      members->Append(wxString::FromUTF8(m->userId));
      lists_.fit(kMembers, m->userId);
      // A copy passes true, since the members shown belong to the source group and the new group
      // does not have them yet. Members without a cached user get no state.
      if (AdmUserRowState* state = AdmUserState(AdmUserByName(handle, m->userId)))
        AdmMemberLoaded(*state, mode == kAdmSheetAddFromSelected);
    }
    // Taken before any edit, as the change report needs the member list as it was, five ids to a
    // line.
    owner_->oldMembers = AdmBeforeNamesText(old, kMembersContinuation, kMembersPerLine);
  } else {
    block.gid = freeGid;
    setText(kGid, std::to_string(freeGid));
  }

  ownerBox->Append(kNone);
  for (QvrGroupEntry* g = QvrCs_FirstGroup(handle); g != nullptr; g = QvrCs_NextGroup(g)) {
    // A group is not offered as its own owner. In a copy the source is a different group from the
    // new one, so it stays in the choice.
    if (g == self && mode != kAdmSheetAddFromSelected) continue;
    ownerBox->Append(wxString::FromUTF8(std::string("+") + QvrCs_GetGroupName(g)));
  }
  for (QvrUserEntry* u = QvrCs_FirstUser(handle); u != nullptr; u = QvrCs_NextUser(u)) {
    // This skips the user for the owner choice as well as for the list of others.
    if (!offered(u)) continue;
    const std::string id = QvrCs_GetUserName(u);
    ownerBox->Append(wxString::FromUTF8(id));
    // Members were listed above; skipping them keeps each user in just one of the two lists.
    if (members->FindString(wxString::FromUTF8(id), true) != wxNOT_FOUND) continue;
    others->Append(wxString::FromUTF8(id));
    lists_.fit(kOthers, id.c_str());
  }
  const std::string self_id = AdmLoggedOnUserId(node_);
  if (mode == kAdmSheetAdd) {
    // A new group defaults to the logged-on user as owner only with the group-adding right and
    // when that id is in the choice; otherwise entry 0, "*NONE", is selected.
    const int at = (admin & kServerGroupAdd) != 0 ? ownerBox->FindString(wxString::FromUTF8(self_id), true) : wxNOT_FOUND;
    ownerBox->SetSelection(at != wxNOT_FOUND ? at : 0);
  } else {
    std::string shown;
    // The id alone tells the kind of owner: above QVR_ADM_MAX_UID it is looked up as a group and
    // shown with "+", otherwise as a user.
    if (block.ownerId > QVR_ADM_MAX_UID) {
      if (QvrGroupEntry* g = AdmGroupByGid(handle, block.ownerId)) shown = std::string("+") + QvrCs_GetGroupName(g);
    } else if (QvrUserEntry* u = AdmUserByUid(handle, block.ownerId)) {
      shown = QvrCs_GetUserName(u);
    }
    int at = shown.empty() ? wxNOT_FOUND : ownerBox->FindString(wxString::FromUTF8(shown), true);
    // An owner that is not cached or not offered gets a placeholder entry, which Validate turns
    // back into the old id, so saving does not lose the owner. A copy falls back to "*NONE"
    // instead.
    if (at == wxNOT_FOUND && block.ownerId != 0 && mode != kAdmSheetAddFromSelected)
      at = ownerBox->Append(QVR_ADM_UNKNOWN_ID);
    ownerBox->SetSelection(at != wxNOT_FOUND ? at : 0);
    if (mode != kAdmSheetView && AdmInLoggedOnList(node_, block.ownerId)) {
      ownerFlag_ = 1;
      for (int id : kOwnedControls) enable(id, true);
    }
  }
  // Compared in UpdateGroup with the list after editing, to see whether the logged-on user joined
  // or left the group.
  wasMember_ = members->FindString(wxString::FromUTF8(self_id), true) != wxNOT_FOUND ? 1 : 0;
  owner_->SetGroupData(block);
  return true;
}

// Moves the selected users to the members and marks each on its row state. Nothing is sent here;
// ApplyMembers does that after OK.
void CGroupGeneralPage::OnAddMembers() {
  using namespace group_sheet_impl;
  if (owner_->mode() == kAdmSheetView) return;
  for (const std::string& id : lists_.moveSelected(kOthers, kMembers, true))
    if (AdmUserRowState* state = AdmUserState(AdmUserByName(node_->handle, id))) AdmMemberJoined(*state);
  enable(kAdd, false);
}

// The reverse of OnAddMembers: the removal is only marked, and Validate may still refuse it on OK.
void CGroupGeneralPage::OnRemoveMembers() {
  using namespace group_sheet_impl;
  if (owner_->mode() == kAdmSheetView) return;
  for (const std::string& id : lists_.moveSelected(kMembers, kOthers, true))
    if (AdmUserRowState* state = AdmUserState(AdmUserByName(node_->handle, id))) AdmMemberLeft(*state);
  enable(kRemove, false);
}

// Only one of the lists keeps a selection at a time, so just the button that fits it is enabled.
void CGroupGeneralPage::OnOthersChange() {
  using namespace group_sheet_impl;
  const bool any = !AdmListSelections(lists_.list(kOthers)).empty();
  enable(kAdd, any);
  if (!any) return;
  AdmListDeselectAll(lists_.list(kMembers));
  enable(kRemove, false);
  if (wxWindow* add = item(kAdd)) add->SetFocus();
}

void CGroupGeneralPage::OnMembersChange() {
  using namespace group_sheet_impl;
  const bool any = !AdmListSelections(lists_.list(kMembers)).empty();
  if (!any) return;
  AdmListDeselectAll(lists_.list(kOthers));
  enable(kAdd, false);
  // In view mode members can still be selected, but Remove stays off.
  if (owner_->mode() == kAdmSheetView) return;
  enable(kRemove, true);
  if (wxWindow* remove = item(kRemove)) remove->SetFocus();
}

// Leaving the page validates it and stores the result in the sheet, which is where OnApply takes
// its data from.
bool CGroupGeneralPage::OnKillActive() {
  if (owner_->mode() == kAdmSheetView) return true;
  return Validate();
}

// Checks the fields in order and stops at the first error, with the message at its control. Only
// when all checks pass is the data handed to the sheet.
bool CGroupGeneralPage::Validate() {
  using namespace group_sheet_impl;
  const int mode = owner_->mode();
  const std::string name = getText(kName);
  const std::string gidText = AdmCutText(getText(kGid), 5);
  const std::string description = getText(kDescription);
  auto* ownerBox = dynamic_cast<wxChoice*>(item(kOwner));
  const std::string ownerText = ownerBox != nullptr ? ownerBox->GetStringSelection().utf8_string() : std::string();
  int found = -1, selected = -1;
  if (CAdminListView* view = CAdminListView::Instance()) {
    // Looks for the first row of the object list with this name, ignoring case; with no list both
    // indexes stay -1 and the test below finds no clash.
    for (int i = 0; i < view->rowCount() && found < 0; ++i)
      if (AdmSameIgnoringCase(view->row(i).name, name)) found = i;
    const std::vector<int> rows = view->selectedRows();
    if (!rows.empty()) selected = rows.front();
  }
  // Returns false in every case, so a check can show its message and leave Validate in one
  // statement.
  auto refuse = [this](int text, const std::string& insert, int control) {
    AdmShowFieldError(this, text, GuiArgText(insert.c_str()), control);
    return false;
  };
  const bool adding = mode == kAdmSheetAdd || mode == kAdmSheetAddFromSelected;
  if (name.empty()) return refuse(kNameEmpty, "", kName);
  if (name.find(' ') != std::string::npos) return refuse(kNameBlank, name, kName);
  if (AdmHasNoSpecialChars(name.c_str(), 1) == 0) return refuse(kNameCharacters, name, kName);
  // In an update the group's own row may match. With row 3 "SALES" selected, typing "sales" finds
  // row 3 and passes, while typing the name of row 5 is refused.
  if (found >= 0 && (adding || (mode == kAdmSheetUpdate && found != selected))) {
    AdmShowFieldError2(this, kGroupExists, name.c_str(), gidText.c_str(), kName);
    return false;
  }
  int32_t gid = 0;
  if (gidText.empty()) return refuse(kGidEmpty, kMaxUidText, kGid);
  // The largest uid itself is refused too, since gids start one above it.
  if (AdmParseLong(gidText.c_str(), &gid, 0) != 0 || gid <= QVR_ADM_MAX_UID) return refuse(kGidRange, kMaxUidText, kGid);
  // Needed only when adding; in an update the gid is the group's own and would always be found.
  if (adding && AdmGroupByGid(node_->handle, gid) != nullptr) {
    AdmShowFieldError2(this, kGroupExists, name.c_str(), gidText.c_str(), kName);
    return false;
  }
  // 0 stands for no owner and is what "*NONE" gives.
  int32_t ownerId = 0;
  if (ownerText == QVR_ADM_UNKNOWN_ID) {
    ownerId = old_.ownerId;
  } else if (!ownerText.empty() && ownerText[0] == '+') {
    if (QvrGroupEntry* g = AdmGroupByName(node_->handle, ownerText.substr(1))) ownerId = QvrCs_GetGroupGid(g);
  } else if (ownerText != kNone) {
    if (QvrUserEntry* u = AdmUserByName(node_->handle, ownerText)) ownerId = QvrCs_GetUserUid(u);
  }
  // The pending edits are read from the users' row states, the same values ApplyMembers sends
  // later.
  bool additions = false, removals = false;
  for (QvrUserEntry* u = QvrCs_FirstUser(node_->handle); u != nullptr; u = QvrCs_NextUser(u)) {
    const AdmUserRowState* state = AdmUserState(u);
    if (state == nullptr) continue;
    additions = additions || AdmMemberToAdd(state->work1, state->work2);
    removals = removals || AdmMemberToRemove(state->work1, state->work2);
  }
  // Judged by the owner chosen now, not the loaded one: changing the owner can take away the right
  // to change members in the same step.
  const bool allowed = (AdmLogonAdminWord(node_) & QVR_ADM_AUTH_SYSTEM) != 0 || AdmInLoggedOnList(node_, ownerId);
  // Removals matter only in an update. In a copy, taking out a listed member just means that the
  // new group never gets it.
  if (!allowed && removals && mode == kAdmSheetUpdate) return AdmShowError(kMayNotRemove), false;
  if (!allowed && additions) return AdmShowError(kMayNotAdd), false;
  if (AdmTextFitsField(node_->session, name.c_str(), 20) == 0) return refuse(kTooLong, name, kName);
  if (AdmTextFitsField(node_->session, description.c_str(), 120) == 0)
    return refuse(kTooLong, description, kDescription);
  AdmGroupSheetData block;
  block.gid = gid;
  put(block.name, name.c_str());
  put(block.description, description.c_str());
  block.ownerId = ownerId;
  owner_->SetGroupData(block);
  return true;
}

void CGroupGeneralPage::ResetUserStates() { gsi::resetMemberEdits(node_->handle); }

// Sends the data stored by Validate. False keeps the sheet open with the membership edits intact,
// so the user can correct the entry and press OK again.
bool CGroupGeneralPage::OnApply() {
  using namespace group_sheet_impl;
  const int mode = owner_->mode();
  GuiBeginBusy(kBusy);
  bool ok = true;
  if (mode != kAdmSheetView) {
    AdmGroupSheetData d;
    owner_->GetGroupData(&d);
    if (AdmTextFitsServer(node_->session, d.name, 20) == 0) {
      // OK may be pressed on another page, so the general page comes to the front before the error
      // points to one of its fields.
      owner_->setActivePage(0);
      AdmShowFieldError(this, kTooLong, GuiArgText(d.name), kName);
      ok = false;
    } else if (d.description[0] != '\0' && AdmTextFitsServer(node_->session, d.description, 120) == 0) {
      owner_->setActivePage(0);
      AdmShowFieldError(this, kTooLong, GuiArgText(d.description), kDescription);
      ok = false;
    }
    if (ok && mode != kAdmSheetUpdate) {
      Enable(false);
      char restriction[32];
      // Restricts the lists to the source group's gid; for gid 80005 the text is " IN( 80005 )".
      std::snprintf(restriction, sizeof restriction, " IN( %ld )", static_cast<long>(owner_->editedGid));
      if (owner_->copyApplGroupPerms != 0) {
        // Cleared before the request, so a second OK after a refused add does not collect the same
        // permissions again.
        owner_->copyApplGroupPerms = 0;
        const QvrReqRc rc = QvrReq_ListApplGroups(node_->session, 0, restriction, nullptr, 0, AdmOnApplGroupPermItem);
        ok = AdmCheckServerRc(rc, d.name, kApplGroupsExist, kApplGroupsNone, node_->session) == 0;
      }
      if (ok && owner_->copyFolderPerms != 0) {
        owner_->copyFolderPerms = 0;
        const QvrReqRc rc = QvrReq_ListFolders(node_->session, restriction, nullptr, nullptr, AdmOnFolderPermItem);
        ok = AdmCheckServerRc(rc, d.name, kFoldersExist, kFoldersNone, node_->session) == 0;
      }
      Enable(true);
      // The group is added only once the permissions to copy have been collected, since AddGroup
      // sends them right after it.
      if (ok) ok = AddGroup();
    } else if (ok) {
      ok = UpdateGroup();
    }
    Enable(true);
    if (QvrGroupEntry* edited = AdmGroupByGid(node_->handle, owner_->editedGid)) QvrCs_FreeGroupMemberList(edited);
  }
  GuiEndBusy();
  if (!ok) return false;
  if (mode != kAdmSheetView) ResetUserStates();
  if (done_ != 0) {
    AdmReleasePending(0);
    old_ = AdmGroupSheetData{};
  }
  return true;
}

// Gives up the edits without sending: frees the loaded members, clears the marks on the users and
// releases the pending permissions.
void CGroupGeneralPage::OnCancel() {
  if (QvrGroupEntry* edited = AdmGroupByGid(node_->handle, owner_->editedGid)) QvrCs_FreeGroupMemberList(edited);
  ResetUserStates();
  AdmReleasePending(0);
  old_ = AdmGroupSheetData{};
}

// Adds the group first, then its permissions and members, which need the group to exist. A refusal
// of these later parts does not undo the add; it goes into the change report.
bool CGroupGeneralPage::AddGroup() {
  using namespace group_sheet_impl;
  QvrHandle* handle = node_->handle;
  AdmGroupSheetData d;
  owner_->GetGroupData(&d);
  // The record points at the texts in d, so d has to live until the request is finished.
  QvrGroupFields fields{d.gid, d.name, d.description, d.ownerId};
  QvrResult r{};
  Enable(false);
  {
    wxBusyCursor wait;
    QvrCs_AddGroup(&r, handle, &fields);
  }
  Enable(true);
  if (failed(r)) {
    ShowRefusal(r, d);
    return false;
  }
  done_ = 1;
  // Relies on the new group being the last one in the cache, so it is read right after the add.
  QvrGroupEntry* added = QvrCs_LastCachedGroup(handle);
  AdmListAddedObject(d.name, kAdmGroups, d.description);
  if (added == nullptr) return true;
  {
    wxBusyCursor wait;
    applGroupRefused_ = AdmAddApplGroupPerms(d.name, d.gid) == -1 ? 1 : 0;
    folderRefused_ = AdmAddFolderPerms(d.name, d.gid) == -1 ? 1 : 0;
    ApplyMembers(added);
  }
  SendChangeReport(added, kAdmGroupChange.add);
  // Without the system right and without an owner id in the logged-on list, the cached lists may
  // no longer match what this user may see, so they are dropped and the selection is shown again.
  if (!AdmInLoggedOnList(node_, d.ownerId) && (AdmLogonAdminWord(node_) & QVR_ADM_AUTH_SYSTEM) == 0) {
    if (CAdminTreeView* tree = CAdminTreeView::Instance()) {
      tree->ClearNodeCaches(node_, AdmCurrentCategory());
      tree->ShowSelection();
    }
  }
  return true;
}

// Updates the group's fields, then its permissions and members. A group no longer cached leaves
// nothing to update, and the sheet closes normally.
bool CGroupGeneralPage::UpdateGroup() {
  using namespace group_sheet_impl;
  QvrHandle* handle = node_->handle;
  AdmGroupSheetData d;
  owner_->GetGroupData(&d);
  QvrGroupEntry* entry = AdmGroupByGid(handle, d.gid);
  if (entry == nullptr) {
    done_ = 1;
    return true;
  }
  const char* name = QvrCs_GetGroupName(entry);
  // Both comparisons are made before the update request, while the cached entry still has the
  // values from before it.
  const bool nameChanged = std::strcmp(d.name, name != nullptr ? name : "") != 0;
  QvrGroupFields* current = nullptr;
  QvrCs_GetGroupFields(entry, &current);
  const bool descriptionChanged =
      current == nullptr || std::strcmp(d.description, current->description != nullptr ? current->description : "") != 0;
  QvrGroupFields fields{d.gid, d.name, d.description, d.ownerId};
  QvrResult r{};
  {
    wxBusyCursor wait;
    // The old owner id goes along separately, as the record carries only the new one.
    QvrCs_UpdateGroup(&r, handle, entry, &fields, old_.ownerId);
  }
  if (failed(r)) {
    ShowRefusal(r, d);
    return false;
  }
  done_ = 1;
  AdmListUpdatedObject(nameChanged, d.name, descriptionChanged, d.description);
  {
    wxBusyCursor wait;
    applGroupRefused_ = AdmApplyApplGroupPerms(d.name, d.gid) == -1 ? 1 : 0;
    folderRefused_ = AdmApplyFolderPerms(d.name, d.gid) == -1 ? 1 : 0;
    ApplyMembers(entry);
  }
  SendChangeReport(entry, kAdmGroupChange.update);
  const std::string self = AdmLoggedOnUserId(node_);
  const bool isMember = lists_.list(kMembers)->FindString(wxString::FromUTF8(self), true) != wxNOT_FOUND;
  const bool left = wasMember_ != 0 && !isMember;
  const bool joined = wasMember_ == 0 && isMember;
  // Same membership and an owner id in the logged-on list mean that this user's view has not
  // changed, so the caches are kept.
  if (!left && !joined && AdmInLoggedOnList(node_, d.ownerId)) return true;
  if ((AdmLogonAdminWord(node_) & QVR_ADM_AUTH_SYSTEM) == 0) {
    if (CAdminTreeView* tree = CAdminTreeView::Instance()) {
      tree->ClearNodeCaches(node_, AdmCurrentCategory());
      // If the logged-on user joined or left, the cached users are dropped as well as the current
      // category.
      if (left || joined) tree->ClearNodeCaches(node_, kAdmUsers);
      tree->ShowSelection();
    }
  }
  return true;
}

void CGroupGeneralPage::ShowRefusal(const QvrResult& r, const AdmGroupSheetData& d) {
  using namespace group_sheet_impl;
  // Reason 7 is shown as the group-exists message at the name field; any other failure shows the
  // server's own result.
  if (r.severity == QVR_SEV_ERROR && r.reason == 7) {
    owner_->setActivePage(0);
    AdmShowFieldError2(this, kGroupExists, d.name, std::to_string(d.gid).c_str(), kName);
  } else {
    GuiShowResult(&r);
  }
}

// Sends the marked membership edits user by user and stops at the first failure with 1. Users
// after that one are not sent.
int CGroupGeneralPage::ApplyMembers(QvrGroupEntry* group) {
  QvrHandle* handle = node_->handle;
  for (QvrUserEntry* u = QvrCs_FirstUser(handle); u != nullptr; u = QvrCs_NextUser(u)) {
    const AdmUserRowState* state = AdmUserState(u);
    if (state == nullptr) continue;
    const int sent = AdmSendMemberEdit(handle, group, u, state->work1, state->work2);
    // A negative result means there was nothing to send for this user; 0 is a successful send and
    // anything else a failed one.
    if (sent < 0) continue;
    // Set before the result is checked, so the report also covers members when the first request
    // fails.
    membersChanged_ = 1;
    if (sent != 0) return 1;
  }
  return 0;
}

// Builds the report from the loaded data and the group as it is now. It has to run before OnApply
// clears old_, whose texts this record points at.
void CGroupGeneralPage::SendChangeReport(QvrGroupEntry* group, int index) {
  QvrGroupFields old{old_.gid, old_.name, old_.description, old_.ownerId};
  const int rc = AdmGroupChangeReport(node_, group, owner_->mode(), owner_->oldMembers.c_str(), &old, membersChanged_,
                                      applGroupRefused_, folderRefused_);
  // The report is sent to the server only when building it returned 0.
  if (rc != 0) return;
  AdmSendChangeReport(node_, index, QvrCs_GetGroupName(group), QvrCs_GetGroupGid(group), nullptr, -1);
}
