// The user sheet's information, groups and permissions pages, and the
// holders of the administration permission on the user.
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/listbox.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "tav/admin/membership.h"
#include "tav/admin/object_list.h"
#include "tav/admin/pending_perms.h"
#include "tav/admin/routines.h"
#include "tav/admin/server_tree.h"
#include "tav/admin/sheet_modes.h"
#include "tav/admin/user_sheet.h"
#include "tav/cs/admin/qvradmin.h"
#include "tav/cs/api/qvrcs_print.h"
#include "tav/gui/env/env.h"
#include "tav/gui/env/globals.h"
#include "tav/gui/env/message.h"

namespace user_pages_impl {

constexpr int kHolderExists = 62349;
constexpr int kTooLong = 62325;
constexpr int kGroupsContinuation = 63541;
constexpr int kListMargin = 8;
constexpr int kGroupsPerLine = 6;
constexpr const char* kNone = "*NONE";

// The information page's texts: control, limit.
struct InfoField {
  // Doubles as the key of the error display: OnKillActive passes it on so that the message belongs
  // to the control whose text was refused.
  int control;
  // Length in bytes without the closing zero. OnKillActive compares the text with it and gives
  // snprintf one more, so the block's field must have room for limit + 1.
  int limit;
  // Returns the start of the field inside the block passed in, so the same pointer serves for
  // reading in OnInitPage and writing in OnKillActive. It is valid no longer than that block.
  char* (*field)(AdmUserSheetData&);
};
// CheckServerLengths of the general page tests the same texts against its own copy of these
// control numbers and limits, so a row changed here has to change there too.
const InfoField kInfoFields[] = {
    {1140, 60, [](AdmUserSheetData& d) { return d.name; }},
    {1610, 60, [](AdmUserSheetData& d) { return d.company; }},
    {1216, 60, [](AdmUserSheetData& d) { return d.title; }},
    {1612, 60, [](AdmUserSheetData& d) { return d.address[0]; }},
    {1613, 60, [](AdmUserSheetData& d) { return d.address[1]; }},
    {1614, 60, [](AdmUserSheetData& d) { return d.address[2]; }},
    {1615, 60, [](AdmUserSheetData& d) { return d.address[3]; }},
    {1616, 60, [](AdmUserSheetData& d) { return d.department; }},
    {1617, 60, [](AdmUserSheetData& d) { return d.building; }},
    {1618, 60, [](AdmUserSheetData& d) { return d.room; }},
    {1622, 60, [](AdmUserSheetData& d) { return d.accountInfo; }},
    {1619, 32, [](AdmUserSheetData& d) { return d.phone; }},
    {1620, 32, [](AdmUserSheetData& d) { return d.fax; }},
    {1621, 60, [](AdmUserSheetData& d) { return d.coverPage; }}};
constexpr int kPrinterCombo = 1626;
// Holds the controls of kInfoFields and the printer choice together with further ids of the page.
// A control added to the page needs its number here as well, or view mode would leave it open for
// input.
constexpr int kInfoViewDisabled[] = {1139, 1140, 1740, 1610, 1741, 1216, 1742, 1612, 1613, 1614, 1615, 1743, 1616, 1744,
                                     1617, 1745, 1618, 1746, 1622, 1747, 1619, 1749, 1620, 1748, 1621, 1625, 1626};

constexpr int kGroupsLabel = 1512, kOtherGroups = 1513, kJoin = 1516, kLeave = 1517, kMemberGroups = 1515;
constexpr int kPermsLabel = 1362, kOthers = 1354, kAddHolder = 1286, kRemoveHolder = 1285, kHolders = 1353,
              kHoldersLabel = 1245, kMayChange = 1010, kMaySee = 2161;

// Compares whole names and minds case, so two names that differ just in case count as different
// entries.
bool has(wxListBox* box, const std::string& text) {
  return box->FindString(wxString::FromUTF8(text), true) != wxNOT_FOUND;
}

// Any severity other than OK counts as failed, not just QVR_SEV_ERROR.
bool failed(const QvrResult& r) { return r.severity != QVR_SEV_OK; }

}  // namespace user_pages_impl

namespace upi = user_pages_impl;

// ---- The holders -----------------------------------------------------------------------------

int CUserSheet::LoadTarget() {
  // A result other than 0 makes AddPages stop before it adds a page. It is 1 when no row is
  // selected or the name is not found, else the code from AdmCheckCsResult. Add mode has no target
  // and returns 0 with an empty holder list.
  idPermsChanged = 0;
  FreeHolderList();
  target_ = nullptr;
  if (mode_ != kAdmSheetUpdate && mode_ != kAdmSheetView && mode_ != kAdmSheetAddFromSelected) return 0;
  CAdminListView* list = CAdminListView::Instance();
  const std::vector<int> selected = list != nullptr ? list->selectedRows() : std::vector<int>{};
  if (selected.empty()) return 1;
  target_ = AdmUserByName(node_->handle, list->row(selected.front()).name.substr(0, 20));
  if (target_ == nullptr) return 1;
  // Permission rows still hanging on the cached entry are dropped, so that the load starts from an
  // empty list.
  if (QvrCs_GetIdPermCount(target_) > 0) QvrCs_FreeIdPerms(target_);
  QvrResult r{};
  {
    wxBusyCursor wait;
    QvrCs_LoadIdPerms(&r, node_->handle, target_);
  }
  const int error = AdmCheckCsResult(r);
  if (error != 0) return error;
  BuildHolderList();
  return 0;
}

// Turns the loaded rows of target_ into sheet holders. Outside a copy a row enters with state 5
// and exists 1, which ApplyIdPerms passes over until the operator changes it. In a copy it enters
// with state 0 and exists 0, so ApplyIdPerms sends it as a new permission on the new user.
void CUserSheet::BuildHolderList() {
  const bool copy = mode_ == kAdmSheetAddFromSelected;
  const std::string self = AdmLoggedOnUserId(node_);
  for (int32_t i = 0; i < QvrCs_GetIdPermCount(target_); ++i) {
    QvrIdPermRow row{};
    QvrCs_GetIdPerm(&row, target_, i);
    const auto holder = static_cast<int32_t>(row.holderId);
    // One row with the change bit is enough, whether it names the administrator or a group in the
    // logged-on list. The test comes before the lookups below, so a row that gets no entry in the
    // sheet still counts. AddPages and the permissions page read the result.
    if (loggedOnHolder == 0 && AdmInLoggedOnList(node_, holder) && (row.perms & kAdmIdPermChange) != 0)
      loggedOnHolder = 1;
    QvrUserEntry* user = nullptr;
    QvrGroupEntry* group = nullptr;
    std::string name;
    // Users and groups share one range of numbers, split at QVR_ADM_MAX_UID: a number above it is
    // a group, whose name gets a leading plus. CUserPermsPage::OnAdd looks for that plus to tell
    // the two apart again.
    if (holder > QVR_ADM_MAX_UID) {
      group = AdmGroupByGid(node_->handle, holder);
      // A row whose holder is not found gets no entry, so ApplyIdPerms sends nothing for it and
      // the stored permission stays.
      if (group == nullptr) continue;
      name = std::string("+") + QvrCs_GetGroupName(group);
    } else {
      user = AdmUserByUid(node_->handle, holder);
      if (user == nullptr) continue;
      name = QvrCs_GetUserName(user);
      if (copy && name == self) continue;
    }
    AddHolder(static_cast<int32_t>(row.uid), name, user, group, copy ? 0 : 5, copy ? 0 : 1, row.perms);
  }
}

AdmIdPermHolder* CUserSheet::AddHolder(int32_t number, const std::string& name, QvrUserEntry* user,
                                       QvrGroupEntry* group, int state, int exists, uint32_t bits) {
  // In update a known name is not entered twice. The entry keeps its exists mark, so a loaded
  // holder that was removed and is added again goes from state 1 to 0, and ApplyIdPerms updates
  // its permission instead of adding a second one.
  if (mode_ == kAdmSheetUpdate) {
    for (AdmIdPermHolder& h : holders_) {
      if (h.name != name) continue;
      h.state = state;
      return &h;
    }
  }
  AdmIdPermHolder h;
  h.number = number;
  h.name = name.substr(0, 23);
  h.state = state;
  h.exists = exists;
  // SetHolderPerms later changes bits alone; loadedBits keeps the starting value, which
  // SendChangeReport hands on as the state before the edit.
  h.bits = h.loadedBits = bits;
  h.user = user;
  h.group = group;
  holders_.push_back(h);
  return &holders_.back();
}

// While a user is being added nothing is stored yet, so the entry simply goes. In update it stays
// with state 1: with exists 1 ApplyIdPerms deletes the permission, with exists 0 it skips the
// entry, as the server never had it.
void CUserSheet::RemoveHolder(const std::string& name) {
  auto at = std::find_if(holders_.begin(), holders_.end(), [&](const AdmIdPermHolder& h) { return h.name == name; });
  if (at == holders_.end()) return;
  if (mode_ == kAdmSheetAdd || mode_ == kAdmSheetAddFromSelected)
    holders_.erase(at);
  else
    at->state = 1;
}

// An unknown name gives 0, which the permissions page shows as two clear boxes.
uint32_t CUserSheet::GetHolderPerms(const std::string& name) const {
  for (const AdmIdPermHolder& h : holders_)
    if (h.name == name) return h.bits;
  return 0;
}

// State 2 makes ApplyIdPerms send an update for a stored permission. A holder added in this sheet
// has exists 0 and is still sent as an add, now with the new bits.
void CUserSheet::SetHolderPerms(const std::string& name, uint32_t bits) {
  for (AdmIdPermHolder& h : holders_) {
    if (h.name != name) continue;
    h.bits = bits;
    h.state = 2;
  }
}

// The marks of a holder choose the request: exists 0 with a state other than 1 adds, exists 1 with
// state 0 or 2 updates, exists 1 with state 1 deletes. The rest, such as an untouched 5, sends
// nothing. The user must already be on the server, so AddUser and UpdateUser call this after their
// own request.
int CUserSheet::ApplyIdPerms(AdmServerNode* node, QvrUserEntry* user) {
  // Worked out afresh, because the operator may have removed or changed holders since LoadTarget.
  // UpdateUser reads it after this call to decide whether the node's caches must go.
  loggedOnHolder = 0;
  int result = 0;
  for (AdmIdPermHolder& h : holders_) {
    if (loggedOnHolder == 0 && AdmInLoggedOnList(node, h.number) && h.bits != 0 && h.state != 1) loggedOnHolder = 1;
    QvrResult r{};
    wxBusyCursor wait;
    if (h.exists == 0 && h.state != 1) {
      QvrCs_AddIdPerm(&r, node->handle, user, h.user, h.group, h.bits);
      result = AdmCheckCsResult(r);
      if (r.severity == QVR_SEV_ERROR && r.reason == 7) AdmShowError(upi::kHolderExists, {GuiArgText(h.name.c_str())});
      // The flag needs the mode test here but not in the two branches below: those require exists
      // 1, which holders of a new user do not have.
      if (mode_ == kAdmSheetUpdate) idPermsChanged = 1;
    } else if (h.exists == 1 && (h.state == 0 || h.state == 2)) {
      QvrCs_UpdateIdPerm(&r, node->handle, user, h.user, h.group, h.bits);
      result = AdmCheckCsResult(r);
      idPermsChanged = 1;
    } else if (h.exists == 1 && h.state == 1) {
      QvrCs_DeleteIdPerm(&r, node->handle, user, h.user, h.group);
      result = AdmCheckCsResult(r);
      idPermsChanged = 1;
    } else {
      continue;
    }
    // The first failure ends the loop. If the check gave 0 for it, 1 is returned, so that it does
    // not read as success.
    if (upi::failed(r)) return result != 0 ? result : 1;
  }
  return result;
}

// ---- The information page ------------------------------------------------------------------------

CUserInfoPage::CUserInfoPage(CUserSheet* sheet) : PropertyPage(1051, "Information"), owner_(sheet) {}

bool CUserInfoPage::OnInitPage() {
  using namespace user_pages_impl;
  AdmUserSheetData d;
  // The block was filled by the general page's InitFields, so that page has to be set up before
  // this one.
  owner_->GetUserData(&d);
  for (const InfoField& f : kInfoFields) {
    if (auto* edit = dynamic_cast<wxTextCtrl*>(item(f.control))) edit->SetMaxLength(static_cast<unsigned long>(f.limit));
    setText(f.control, f.field(d));
  }
  if (owner_->mode() == kAdmSheetView)
    for (int id : kInfoViewDisabled) enable(id, false);
  auto* combo = dynamic_cast<wxChoice*>(item(kPrinterCombo));
  if (combo == nullptr) return false;
  combo->Append(kNone);
  // Index 0 is *NONE and stays chosen when no printer matches. A match takes the index just
  // appended: with two printers before it the count is 4 and chosen becomes 3.
  int chosen = 0;
  QvrHandle* handle = owner_->serverNode()->handle;
  for (QvrServerPrinter* p = QvrCs_GetFirstServerPrinter(handle); p != nullptr; p = QvrCs_GetNextServerPrinter(p)) {
    if (p->name == nullptr) continue;
    combo->Append(wxString::FromUTF8(p->name));
    if (std::strcmp(p->name, d.defaultPrinter) == 0) chosen = static_cast<int>(combo->GetCount()) - 1;
  }
  // A printer id the list does not have: shown as such and kept.
  if (std::strcmp(d.defaultPrinter, QVR_ADM_UNKNOWN_ID) == 0) {
    // Goes right behind *NONE and moves the printers down by one, so the choice has to be set to 1
    // after the loop.
    combo->Insert(QVR_ADM_UNKNOWN_ID, 1);
    chosen = 1;
  }
  combo->SetSelection(chosen);
  return true;
}

// Works on a copy of the block and stores it after the last check, so a refused text leaves the
// sheet's data as it was. Reading the whole block first carries the general page's fields along
// unchanged.
bool CUserInfoPage::OnKillActive() {
  using namespace user_pages_impl;
  if (owner_->mode() == kAdmSheetView) return true;
  AdmUserSheetData d;
  owner_->GetUserData(&d);
  for (const InfoField& f : kInfoFields) {
    const std::string text = getText(f.control);
    // Whole or not at all: the field would lose the end of a longer text.
    if (text.size() > static_cast<size_t>(f.limit)) {
      AdmShowFieldError(this, kTooLong, GuiArgText(text.c_str()), f.control);
      return false;
    }
    std::snprintf(f.field(d), static_cast<size_t>(f.limit) + 1, "%s", text.c_str());
  }
  auto* combo = dynamic_cast<wxChoice*>(item(kPrinterCombo));
  const std::string printer = combo != nullptr ? combo->GetStringSelection().utf8_string().substr(0, 60) : std::string();
  // *NONE exists for display; the block gets an empty name for it, and OnInitPage falls back to
  // index 0 when no printer has the stored name.
  std::snprintf(d.defaultPrinter, sizeof d.defaultPrinter, "%s", printer == kNone ? "" : printer.c_str());
  owner_->SetUserData(d);
  return true;
}

// ---- The groups page ---------------------------------------------------------------------------------

CUsrGpPage::CUsrGpPage(CUserSheet* sheet)
    : PropertyPage(1061, "Groups"), owner_(sheet), lists_(this, upi::kOtherGroups, upi::kListMargin) {}

bool CUsrGpPage::OnInitPage() {
  using namespace user_pages_impl;
  wxListBox* others = lists_.list(kOtherGroups);
  wxListBox* members = lists_.list(kMemberGroups);
  if (others == nullptr || members == nullptr) return false;
  const int mode = owner_->mode();
  if (mode == kAdmSheetView)
    for (int id : {kGroupsLabel, kOtherGroups, kJoin, kLeave}) enable(id, false);
  AdmServerNode* node = owner_->serverNode();
  QvrHandle* handle = node->handle;
  const bool lSystem = (AdmLoggedOnAuthority(node) & kAdmAuthSystem) != 0;
  // System authority and view mode show all groups; other administrators see the groups whose
  // number is in their logged-on list. A group that fails the test appears in neither list, so it
  // cannot be joined or left here.
  auto visible = [&](QvrGroupEntry* g) {
    return lSystem || mode == kAdmSheetView || AdmInLoggedOnList(node, QvrCs_GetGroupGid(g));
  };
  if (mode != kAdmSheetAdd) {
    AdmUserSheetData d;
    owner_->GetUserData(&d);
    // In a copy the general page's Validate puts the new user's number into the block, so the
    // number of the user to read from is kept apart in sourceUid.
    const int32_t uid = mode == kAdmSheetAddFromSelected ? owner_->sourceUid : d.uid;
    QvrUserEntry* user = AdmUserByUid(handle, uid);
    if (user == nullptr) return false;
    char uidText[16];
    std::snprintf(uidText, sizeof uidText, "%ld", static_cast<long>(uid));
    QvrCs_FreeUserGroupList(user);
    QvrResult r{};
    {
      wxBusyCursor wait;
      QvrCs_LoadUserGroups(&r, handle, user, uidText);
    }
    if (AdmCheckCsResult(r) != 0) return false;
    std::vector<std::string> old;
    for (QvrUserGroupNode* n = QvrCs_FirstUserGroup(user); n != nullptr; n = QvrCs_NextUserGroup(n)) {
      // Recorded before the lookup and the visibility test, so the text for the change report also
      // names groups that this page does not show.
      old.push_back(n->name);
      QvrGroupEntry* g = AdmGroupByName(handle, n->name);
      if (g == nullptr) continue;
      // The membership is kept on the group itself, where OnJoin and OnLeave alter it and
      // ApplyMemberships finds it at OK. The flag is true for a copy, as in copySource.
      AdmMemberLoaded(*AdmGroupState(g, true), mode == kAdmSheetAddFromSelected);
      if (visible(g)) {
        members->Append(wxString::FromUTF8(n->name));
        lists_.fit(kMemberGroups, n->name);
      }
    }
    owner_->oldGroups = AdmBeforeNamesText(old, kGroupsContinuation, kGroupsPerLine);
    QvrCs_FreeUserGroupList(user);
  }
  for (QvrGroupEntry* g = QvrCs_FirstGroup(handle); g != nullptr; g = QvrCs_NextGroup(g)) {
    const std::string name = QvrCs_GetGroupName(g);
    // Needs the member list filled first. When a user is added that list is empty, so each visible
    // group is offered.
    if (has(members, name) || !visible(g)) continue;
    others->Append(wxString::FromUTF8(name));
    lists_.fit(kOtherGroups, name.c_str());
  }
  OnMemberChange();
  enable(kJoin, false);
  enable(kLeave, false);

  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnJoin(); }, kJoin);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnLeave(); }, kLeave);
  others->Bind(wxEVT_LISTBOX, [this](wxCommandEvent&) { OnOthersChange(); });
  members->Bind(wxEVT_LISTBOX, [this](wxCommandEvent&) { OnMemberChange(); });
  others->Bind(wxEVT_LISTBOX_DCLICK, [this](wxCommandEvent&) { OnJoin(); });
  members->Bind(wxEVT_LISTBOX_DCLICK, [this](wxCommandEvent&) { OnLeave(); });
  return true;
}

// By the first visit OnInitPage has already put the source's groups on the group states, so
// copySource must not load them again over the operator's changes. If the page is never opened, a
// copy keeps copyMemberships at 1 and copySource does the work.
bool CUsrGpPage::OnSetActive() {
  // From now on the page decides the memberships, not the copy at OK.
  if (!entered_) owner_->copyMemberships = 0;
  entered_ = true;
  return true;
}

void CUsrGpPage::OnJoin() {
  using namespace user_pages_impl;
  if (owner_->mode() == kAdmSheetView) return;
  QvrHandle* handle = owner_->serverNode()->handle;
  for (const std::string& name : lists_.moveSelected(kOtherGroups, kMemberGroups, false))
    // A group left earlier in this sheet is joined afresh, as one never touched.
    if (QvrGroupEntry* g = AdmGroupByName(handle, name)) AdmMemberJoined(*AdmGroupState(g, true));
  enable(kJoin, false);
}

void CUsrGpPage::OnLeave() {
  using namespace user_pages_impl;
  if (owner_->mode() == kAdmSheetView) return;
  QvrHandle* handle = owner_->serverNode()->handle;
  // The state is looked up without creating one: a group in the member list got its state when it
  // was loaded or joined.
  for (const std::string& name : lists_.moveSelected(kMemberGroups, kOtherGroups, false))
    if (AdmGroupRowState* state = AdmGroupState(AdmGroupByName(handle, name), false)) AdmMemberLeft(*state);
  enable(kLeave, false);
  OnMemberChange();
}

// A selection in one list clears the other, so Join and Leave are not both live. When the
// selection here became empty, the other list is left alone.
void CUsrGpPage::OnOthersChange() {
  using namespace user_pages_impl;
  const bool any = !AdmListSelections(lists_.list(kOtherGroups)).empty();
  enable(kJoin, any && owner_->mode() != kAdmSheetView);
  if (!any) return;
  AdmListDeselectAll(lists_.list(kMemberGroups));
  enable(kLeave, false);
  if (wxWindow* join = item(kJoin)) join->SetFocus();
}

void CUsrGpPage::OnMemberChange() {
  using namespace user_pages_impl;
  const bool any = !AdmListSelections(lists_.list(kMemberGroups)).empty();
  if (any) {
    AdmListDeselectAll(lists_.list(kOtherGroups));
    enable(kJoin, false);
  }
  if (owner_->mode() != kAdmSheetView) enable(kLeave, any);
}

// ---- The permissions page --------------------------------------------------------------------------

CUserPermsPage::CUserPermsPage(CUserSheet* sheet)
    : PropertyPage(192, "Permissions"), owner_(sheet), lists_(this, upi::kOthers, upi::kListMargin) {}

bool CUserPermsPage::OnInitPage() {
  using namespace user_pages_impl;
  wxListBox* others = lists_.list(kOthers);
  wxListBox* holders = lists_.list(kHolders);
  if (others == nullptr || holders == nullptr) return false;
  const int mode = owner_->mode();
  AdmServerNode* node = owner_->serverNode();
  QvrHandle* handle = node->handle;
  setCheck(kMaySee, true);
  const uint16_t l = AdmLoggedOnAuthority(node);
  // AddPages also lets users without these rights open their own record; for them this page shows
  // the holders but takes no changes.
  readOnly_ = mode == kAdmSheetUpdate && (l & (kAdmAuthSystem | kAdmAuthUser)) == 0 && owner_->loggedOnHolder == 0;
  if (mode == kAdmSheetView || readOnly_)
    for (int id : {kPermsLabel, kOthers, kAddHolder, kRemoveHolder, kHoldersLabel, kMayChange, kMaySee}) enable(id, false);
  QvrUserEntry* target = owner_->target();
  if (mode != kAdmSheetAdd && target != nullptr) {
    for (int32_t i = 0; i < QvrCs_GetIdPermCount(target); ++i) {
      QvrIdPermRow row{};
      QvrCs_GetIdPerm(&row, target, i);
      const auto holder = static_cast<int32_t>(row.holderId);
      // Has to be built exactly as in BuildHolderList, because the sheet finds a holder by this
      // text when permissions are read, set or removed.
      std::string name;
      if (holder > QVR_ADM_MAX_UID) {
        if (QvrGroupEntry* g = AdmGroupByGid(handle, holder)) name = std::string("+") + QvrCs_GetGroupName(g);
      } else if (QvrUserEntry* u = AdmUserByUid(handle, holder)) {
        name = QvrCs_GetUserName(u);
      }
      if (name.empty()) continue;
      holders->Append(wxString::FromUTF8(name));
      lists_.fit(kHolders, name.c_str());
    }
  }
  for (QvrGroupEntry* g = QvrCs_FirstGroup(handle); g != nullptr; g = QvrCs_NextGroup(g)) {
    const std::string name = std::string("+") + QvrCs_GetGroupName(g);
    if (has(holders, name)) continue;
    others->Append(wxString::FromUTF8(name));
    lists_.fit(kOthers, name.c_str());
  }
  for (QvrUserEntry* u = QvrCs_FirstUser(handle); u != nullptr; u = QvrCs_NextUser(u)) {
    const AdmUserRowState* state = AdmUserState(u);
    const std::string name = QvrCs_GetUserName(u);
    // A user whose row state says shown 0 is not offered; one without a state is.
    if ((state != nullptr && state->shown == 0) || has(holders, name)) continue;
    others->Append(wxString::FromUTF8(name));
    lists_.fit(kOthers, name.c_str());
  }
  auto drop = [](wxListBox* box, const std::string& name) {
    const int at = box->FindString(wxString::FromUTF8(name), true);
    if (at != wxNOT_FOUND) box->Delete(static_cast<unsigned>(at));
  };
  // An existing user is not offered as a holder on himself. For a new user the logged-on
  // administrator is taken out of both lists instead, in step with BuildHolderList, which leaves
  // that name out of a copy.
  if (mode == kAdmSheetUpdate || mode == kAdmSheetView) {
    if (target != nullptr) drop(others, QvrCs_GetUserName(target));
  } else {
    const std::string self = AdmLoggedOnUserId(node);
    drop(others, self);
    drop(holders, self);
  }
  lists_.fitAll(kOthers);
  enable(kAddHolder, false);
  enable(kRemoveHolder, false);

  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnAdd(); }, kAddHolder);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnRemove(); }, kRemoveHolder);
  Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { OnBox(upi::kMayChange); }, kMayChange);
  Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { OnBox(upi::kMaySee); }, kMaySee);
  others->Bind(wxEVT_LISTBOX, [this](wxCommandEvent&) { OnOthersChange(); });
  holders->Bind(wxEVT_LISTBOX, [this](wxCommandEvent&) { OnHoldersChange(); });
  others->Bind(wxEVT_LISTBOX_DCLICK, [this](wxCommandEvent&) { OnAdd(); });
  holders->Bind(wxEVT_LISTBOX_DCLICK, [this](wxCommandEvent&) { OnRemove(); });
  return true;
}

void CUserPermsPage::OnAdd() {
  using namespace user_pages_impl;
  // A double-click gets here without the button, so disabling the button is not enough and the
  // mode is tested again.
  if (owner_->mode() == kAdmSheetView || readOnly_) return;
  const uint32_t bits = (getCheck(kMaySee) ? kAdmIdPermSee : 0) | (getCheck(kMayChange) ? kAdmIdPermChange : 0);
  QvrHandle* handle = owner_->serverNode()->handle;
  for (const std::string& text : lists_.moveSelected(kOthers, kHolders, false)) {
    QvrUserEntry* user = nullptr;
    QvrGroupEntry* group = nullptr;
    int32_t number = 0;
    if (!text.empty() && text[0] == '+') {
      group = AdmGroupByName(handle, text.substr(1));
      if (group != nullptr) number = QvrCs_GetGroupGid(group);
    } else {
      user = AdmUserByName(handle, text);
      if (user != nullptr) number = QvrCs_GetUserUid(user);
    }
    owner_->AddHolder(number, text, user, group, 0, 0, bits);
  }
  enable(kAddHolder, false);
}

void CUserPermsPage::OnRemove() {
  using namespace user_pages_impl;
  if (owner_->mode() == kAdmSheetView || readOnly_) return;
  wxListBox* others = lists_.list(kOthers);
  wxListBox* holders = lists_.list(kHolders);
  const std::vector<int> chosen = AdmListSelections(holders);
  if (chosen.empty()) return;
  const int index = chosen.front();
  // Read before the row is deleted, since both the other list and RemoveHolder need the text and
  // the index means another row afterwards.
  const std::string text = AdmListText(holders, index);
  others->Append(wxString::FromUTF8(text));
  lists_.fit(kOthers, text.c_str());
  owner_->RemoveHolder(text);
  holders->Delete(static_cast<unsigned>(index));
  lists_.fitAll(kHolders);
  enable(kRemoveHolder, false);
}

void CUserPermsPage::OnOthersChange() {
  using namespace user_pages_impl;
  const bool any = !AdmListSelections(lists_.list(kOthers)).empty();
  enable(kAddHolder, any && owner_->mode() != kAdmSheetView && !readOnly_);
  if (!any) return;
  setCheck(kMaySee, true);
  AdmListDeselectAll(lists_.list(kHolders));
  enable(kRemoveHolder, false);
  if (wxWindow* add = item(kAddHolder)) add->SetFocus();
}

void CUserPermsPage::OnHoldersChange() {
  using namespace user_pages_impl;
  const std::vector<int> chosen = AdmListSelections(lists_.list(kHolders));
  if (chosen.empty()) return;
  const uint32_t bits = owner_->GetHolderPerms(AdmListText(lists_.list(kHolders), chosen.front()));
  setCheck(kMaySee, (bits & kAdmIdPermSee) != 0);
  setCheck(kMayChange, (bits & kAdmIdPermChange) != 0);
  AdmListDeselectAll(lists_.list(kOthers));
  enable(kAddHolder, false);
  if (owner_->mode() != kAdmSheetView && !readOnly_) enable(kRemoveHolder, true);
}

void CUserPermsPage::OnBox(int id) {
  using namespace user_pages_impl;
  // Every holder may see the user; changing implies seeing.
  if (id == kMayChange && getCheck(kMayChange)) setCheck(kMaySee, true);
  if (id == kMaySee && !getCheck(kMaySee)) setCheck(kMaySee, true);
  const std::vector<int> chosen = AdmListSelections(lists_.list(kHolders));
  // Without a selected holder the boxes are just the preset that OnAdd gives to the holders it
  // adds next.
  if (chosen.empty()) return;
  const bool see = getCheck(kMaySee), change = getCheck(kMayChange);
  // Seeing counts 1 and changing 2. Ticking change also ticks see and gives 3; clearing change
  // again leaves 1.
  const uint32_t bits = change ? (see ? 3u : 2u) : (see ? 1u : 0u);
  owner_->SetHolderPerms(AdmListText(lists_.list(kHolders), chosen.front()), bits);
}
