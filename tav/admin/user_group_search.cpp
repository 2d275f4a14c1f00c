// The user and group search dialogs.
#include "tav/admin/user_group_search.h"

#include <wx/dcclient.h>
#include <wx/listbox.h>
#include <wx/utils.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "tav/admin/admin_app.h"
#include "tav/admin/object_list.h"
#include "tav/admin/routines.h"
#include "tav/admin/server_tree.h"
#include "tav/admin/user_sheet.h"
#include "tav/cs/admin/qvradmin.h"
#include "tav/cs/os/qvros.h"
#include "tav/gui/env/env.h"
#include "tav/gui/env/globals.h"
#include "tav/gui/env/message.h"

namespace user_group_search_impl {

constexpr int kLike = 4;
constexpr int kBusy = 63950;
constexpr int kUidRange = 61838, kGidRange = 54850;
// Both range errors insert this text, while the checks themselves compare with QVR_ADM_MAX_UID.
// The two aren't tied together in code, so a change to the limit has to be made in both places.
constexpr const char* kMaxUidText = "80000";

// The user search.
constexpr int kDialogUsers = 107;
constexpr int kUserId = 1006, kUserIdOp = 1027, kUid = 1201, kDescription = 1015, kDescriptionOp = 1031,
              kAccount = 1622, kAccountOp = 1720, kDepartment = 1616, kDepartmentOp = 1721;
constexpr int kAnyLevel = 1016, kLevelNone = 1017, kLevelUser = 1018, kLevelDefinitions = 1019, kLevelSystem = 1020;
constexpr int kUserAdd = 2155, kGroupAdd = 2156, kApplGroupAdd = 1196, kFolderAdd = 1195;
constexpr int kGroups = 1513, kClearGroups = 1723;
constexpr int kPromptUserId = 63070, kPromptDescription = 63069, kPromptAccount = 63071, kPromptDepartment = 63072;

// The group search.
constexpr int kDialogGroups = 114;
// The description field has no edit id here because this dialog reuses kDescription from the user
// search. Only the operator control differs.
constexpr int kGroupName = 1045, kGroupNameOp = 1028, kGid = 1213, kGroupDescriptionOp = 1032;
constexpr int kChosen = 1046, kUsers = 1047, kAddUser = 1052, kRemoveUser = 1053;
constexpr int kPromptGroupName = 63073;
constexpr int kListMargin = 8;

// A null field becomes an empty string, so callers can pass record fields straight in and let the
// criterion decide what empty text means.
std::string upper(const char* text) {
  std::string out = text != nullptr ? text : "";
  for (char& c : out) c = static_cast<char>(QvrOs_CharToUpper(c));
  return out;
}

// Returns the selected indexes in ascending order, or nothing for a null box. move() relies on
// that order when it walks the result backwards to delete rows.
std::vector<int> selections(wxListBox* box) {
  wxArrayInt chosen;
  if (box != nullptr) box->GetSelections(chosen);
  std::vector<int> out(chosen.begin(), chosen.end());
  std::sort(out.begin(), out.end());
  return out;
}

// A linear scan for an exact, case-sensitive name. The group search uses it in append mode to
// avoid adding a second row for a group that an earlier search already listed.
bool rowListed(CAdminListView* view, const std::string& name) {
  for (int i = 0; i < view->rowCount(); ++i)
    if (view->row(i).name == name) return true;
  return false;
}

}  // namespace user_group_search_impl

namespace ugs = user_group_search_impl;

void AdmSetChosenOperator(AdmOperatorTarget* dialog, int index) {
  if (dialog != nullptr) dialog->SetChosenOperator(index);
}

// ---- Users -----------------------------------------------------------------------------------

CSearchUsersDlg::CSearchUsersDlg(wxWindow* parent) : CAdmSearchDlgBase(ugs::kDialogUsers, parent) {
  using namespace user_group_search_impl;
  // Matches() pairs these entries with the user's fields by position, so the order here and the
  // order of its values array must change together.
  criteria_ = {{kUserId, kUserIdOp, kPromptUserId, 20, kLike, {}},
               {kDescription, kDescriptionOp, kPromptDescription, 120, kLike, {}},
               {kAccount, kAccountOp, kPromptAccount, 60, kLike, {}},
               {kDepartment, kDepartmentOp, kPromptDepartment, 60, kLike, {}}};
}

bool CSearchUsersDlg::OnInitDialog() {
  using namespace user_group_search_impl;
  GuiBeginBusy(kBusy);
  const bool ok = CAdmSearchDlgBase::OnInitDialog();
  setTextLimit(kUid, 5);
  setCheck(kAnyLevel, true);
  // Called directly so that the add-right boxes agree with the preselected radio button before the
  // first click.
  onLevel(kAnyLevel);
  for (int radio : {kAnyLevel, kLevelNone, kLevelUser, kLevelDefinitions, kLevelSystem})
    Bind(wxEVT_RADIOBUTTON, [this, radio](wxCommandEvent&) { onLevel(radio); }, radio);
  auto* groups = dynamic_cast<wxListBox*>(item(kGroups));
  if (groups != nullptr && node_ != nullptr && node_->handle != nullptr) {
    int widest = 0;
    wxClientDC dc(groups);
    dc.SetFont(groups->GetFont());
    for (QvrGroupEntry* g = QvrCs_FirstGroup(node_->handle); g != nullptr; g = QvrCs_NextGroup(g)) {
      // The list holds plain names with no link to the group entries. OnOK finds each group's row
      // again by its name.
      groups->Append(wxString::FromUTF8(QvrCs_GetGroupName(g)));
      AdmListBoxFitText(groups, &widest, QvrCs_GetGroupName(g), dc, kListMargin);
    }
  }
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    for (int i : ugs::selections(dynamic_cast<wxListBox*>(item(ugs::kGroups))))
      dynamic_cast<wxListBox*>(item(ugs::kGroups))->Deselect(i);
  }, kClearGroups);
  GuiEndBusy();
  return ok;
}

// Keeps the add-right boxes consistent with the chosen level. A box the level rules out is
// disabled and cleared, because OnOK reads every box whether it is enabled or not, and a leftover
// tick would end up in the authority value.
void CSearchUsersDlg::onLevel(int radio) {
  using namespace user_group_search_impl;
  auto set = [this](int id, bool on, bool clear) {
    enable(id, on);
    if (clear) setCheck(id, false);
  };
  switch (radio) {
    case kAnyLevel:
      // The ticks are kept here, unlike in the other disabling cases. Matches() ignores authority_
      // when any level is accepted, so they do no harm and are still there if the user goes back
      // to a narrower level.
      for (int id : {kUserAdd, kGroupAdd, kApplGroupAdd, kFolderAdd}) set(id, false, false);
      break;
    case kLevelNone:
      for (int id : {kUserAdd, kGroupAdd, kApplGroupAdd, kFolderAdd}) set(id, true, false);
      break;
    case kLevelUser:
      set(kUserAdd, false, true);
      for (int id : {kGroupAdd, kApplGroupAdd, kFolderAdd}) set(id, true, false);
      break;
    case kLevelDefinitions:
      set(kUserAdd, true, false);
      set(kGroupAdd, true, false);
      set(kApplGroupAdd, false, true);
      set(kFolderAdd, false, true);
      break;
    case kLevelSystem:
      for (int id : {kUserAdd, kGroupAdd, kApplGroupAdd, kFolderAdd}) set(id, false, true);
      break;
    default:
      break;
  }
}

// All conditions must hold together: the four text criteria, then the uid if one was entered, then
// the authority.
bool CSearchUsersDlg::Matches(const QvrUserFields& user) const {
  const char* values[] = {user.userId, user.description, user.accountInfo, user.department};
  for (size_t i = 0; i < criteria_.size(); ++i)
    if (!matches(i, ugs::upper(values[i]))) return false;
  if (!uid_.empty() && std::to_string(user.userNumber) != uid_) return false;
  // The authority must be equal, not merely contain the wanted bits. A search for kAdmAuthUser
  // alone passes over a user who holds kAdmAuthUser plus kAdmAuthGroupAdd.
  return anyAuthority_ || user.authority == authority_;
}

// Reads the controls into the members that Matches() uses, fetches the members of any selected
// groups, then lists the hits. A bad uid or a failed member query returns early and leaves the
// dialog open.
void CSearchUsersDlg::OnOK() {
  using namespace user_group_search_impl;
  for (AdmSearchCriterion& c : criteria_) c.pattern = AdmCutText(getText(c.edit), static_cast<size_t>(c.limit));
  uid_ = AdmCutText(getText(kUid), 5);
  if (!uid_.empty()) {
    int32_t uid = 0;
    if (AdmParseLong(uid_.c_str(), &uid, 0) != 0 || uid < 1 || uid > QVR_ADM_MAX_UID) {
      AdmShowFieldError(this, kUidRange, GuiArgText(kMaxUidText), kUid);
      return;
    }
    // Matches() compares uids as text, so the entry is rewritten in the form std::to_string gives.
    // An entry of 007 that parses as 7 is stored as 7 and can then equal a user number of 7.
    uid_ = std::to_string(uid);
  }
  anyAuthority_ = getCheck(kAnyLevel);
  // The level gives the base value and each ticked box adds its bit. With kLevelNone the base is
  // 0, so leaving all boxes empty looks for users with no authority at all.
  authority_ = getCheck(kLevelUser) ? kAdmAuthUser
               : getCheck(kLevelDefinitions) ? kAdmAuthDefinitions
               : getCheck(kLevelSystem) ? kAdmAuthSystem
                                        : 0;
  if (getCheck(kUserAdd)) authority_ |= kAdmAuthUserAdd;
  if (getCheck(kGroupAdd)) authority_ |= kAdmAuthGroupAdd;
  if (getCheck(kApplGroupAdd)) authority_ |= kAdmAuthApplGroupAdd;
  if (getCheck(kFolderAdd)) authority_ |= kAdmAuthFolderAdd;

  // Stays null when no group is selected, which tells ListMatches to go through every user instead
  // of a member list.
  QvrGroupEntry* carrier = nullptr;
  QvrHandle* handle = node_ != nullptr ? node_->handle : nullptr;
  auto* groups = dynamic_cast<wxListBox*>(item(kGroups));
  if (handle != nullptr && groups != nullptr && !selections(groups).empty()) {
    std::string filter;
    for (QvrGroupEntry* g = QvrCs_FirstGroup(handle); g != nullptr; g = QvrCs_NextGroup(g)) {
      if (!groups->IsSelected(groups->FindString(wxString::FromUTF8(QvrCs_GetGroupName(g)), true))) continue;
      // One query serves all selected groups. The first of them in handle order lends its entry to
      // receive the result, and the filter joins their ids: groups 90001 and 90002 give "90001,
      // 90002".
      if (carrier == nullptr) carrier = g;
      if (!filter.empty()) filter += ", ";
      filter += std::to_string(QvrCs_GetGroupGid(g));
    }
    if (carrier != nullptr && node_->session != nullptr) {
      // The carrier's list is the filter's answer, not the group's own.
      QvrCs_FreeGroupMemberList(carrier);
      QvrResult r{};
      {
        // The inner block ends the busy cursor before the result is checked.
        wxBusyCursor wait;
        QvrCs_LoadGroupMembers(&r, handle, carrier, filter.c_str());
      }
      if (AdmCheckCsResult(r) != 0) return;
    }
  }
  ListMatches(carrier);
  endDialog(ostrell::ui::kIdOk);
}

// Adds a row for each user that passes Matches(), taking candidates from the carrier's members or,
// without a carrier, from the whole user list. The null checks come first so that ShowList(0) is
// always followed by ShowList(1).
void CSearchUsersDlg::ListMatches(QvrGroupEntry* carrier) {
  CAdminListView* view = CAdminListView::Instance();
  QvrHandle* handle = node_ != nullptr ? node_->handle : nullptr;
  if (view == nullptr || handle == nullptr) return;
  wxBusyCursor wait;
  view->ShowList(0);
  // A fresh search clears the shown marks along with the rows, since consider() skips marked
  // users. In append mode both stay, so users already listed aren't added again.
  if (!AdmApp().appendSearchResults) {
    view->ClearList();
    for (QvrUserEntry* u = QvrCs_FirstUser(handle); u != nullptr; u = QvrCs_NextUser(u))
      if (AdmUserRowState* state = AdmUserState(u)) state->shown = 0;
  }
  auto consider = [&](QvrUserEntry* u) {
    const QvrUserFields* fields = u != nullptr ? QvrCs_GetUserFields(u) : nullptr;
    AdmUserRowState* state = AdmUserState(u);
    if (fields == nullptr || (state != nullptr && state->shown != 0) || !Matches(*fields)) return;
    // The mark also covers duplicates within one search: a user who belongs to two selected groups
    // may turn up twice in the member list but gets one row.
    if (state != nullptr) state->shown = 1;
    view->AddObjectRow(view->rowCount(), QvrCs_GetUserName(u), kAdmUsers, fields->description);
  };
  if (carrier != nullptr) {
    for (QvrGroupMemberNode* m = QvrCs_FirstGroupMember(carrier); m != nullptr; m = QvrCs_NextGroupMember(m)) {
      // Member nodes carry only a user id here, so the matching user entry is looked up by name.
      // If there is none, u ends as null and consider() drops it.
      QvrUserEntry* u = QvrCs_FirstUser(handle);
      while (u != nullptr && std::strcmp(QvrCs_GetUserName(u), m->userId) != 0) u = QvrCs_NextUser(u);
      consider(u);
    }
    // The carrier now holds the members of all selected groups. Left in place, that list would
    // pass for the carrier group's own membership.
    QvrCs_FreeGroupMemberList(carrier);
  } else {
    for (QvrUserEntry* u = QvrCs_FirstUser(handle); u != nullptr; u = QvrCs_NextUser(u)) consider(u);
  }
  view->ShowList(1);
}

// ---- Groups ------------------------------------------------------------------------------------

CSearchGroupsDlg::CSearchGroupsDlg(wxWindow* parent) : CAdmSearchDlgBase(ugs::kDialogGroups, parent) {
  using namespace user_group_search_impl;
  // TestGroup() addresses these by index: 0 is the name and 1 the description.
  criteria_ = {{kGroupName, kGroupNameOp, kPromptGroupName, 20, kLike, {}},
               {kDescription, kGroupDescriptionOp, kPromptDescription, 120, kLike, {}}};
}

wxListBox* CSearchGroupsDlg::list(int id) const { return dynamic_cast<wxListBox*>(item(id)); }

bool CSearchGroupsDlg::OnInitDialog() {
  using namespace user_group_search_impl;
  GuiBeginBusy(kBusy);
  const bool ok = CAdmSearchDlgBase::OnInitDialog();
  setTextLimit(kGid, 5);
  wxListBox* users = list(kUsers);
  if (users != nullptr && node_ != nullptr && node_->handle != nullptr) {
    const AdmCategorySwitches& switches = AdmSwitches();
    // When true, every user is offered. Otherwise users whose row state says they aren't shown are
    // left out, so the choice follows the current user list.
    const bool all = switches.any() && switches.seen[kAdmUsers] == 0;
    wxClientDC dc(users);
    dc.SetFont(users->GetFont());
    for (QvrUserEntry* u = QvrCs_FirstUser(node_->handle); u != nullptr; u = QvrCs_NextUser(u)) {
      const AdmUserRowState* state = AdmUserState(u);
      if (!all && state != nullptr && state->shown == 0) continue;
      users->Append(wxString::FromUTF8(QvrCs_GetUserName(u)));
      AdmListBoxFitText(users, &widestUsers_, QvrCs_GetUserName(u), dc, kListMargin);
    }
    if (users->GetCount() > 0) users->SetSelection(0);
  }
  enable(kAddUser, node_ != nullptr && QvrCs_GetUserListCount(node_->handle) != 0);
  enable(kRemoveUser, false);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { move(ugs::kUsers, ugs::kChosen); }, kAddUser);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { move(ugs::kChosen, ugs::kUsers); }, kRemoveUser);
  for (int id : {kUsers, kChosen}) {
    if (wxListBox* box = list(id)) {
      box->Bind(wxEVT_LISTBOX, [this](wxCommandEvent&) { onSelection(); });
      // A double click moves the selection to the opposite list, through the same move() as the
      // buttons.
      const int to = id == kUsers ? kChosen : kUsers;
      box->Bind(wxEVT_LISTBOX_DCLICK, [this, id, to](wxCommandEvent&) { move(id, to); });
    }
  }
  GuiEndBusy();
  return ok;
}

// Moves the selected names between the two lists, then refits both widths, resets the selections
// and updates the buttons.
void CSearchGroupsDlg::move(int from, int to) {
  wxListBox* source = list(from);
  wxListBox* target = list(to);
  if (source == nullptr || target == nullptr) return;
  const std::vector<int> chosen = ugs::selections(source);
  if (chosen.empty()) return;
  int last = wxNOT_FOUND;
  // Going from the highest index down keeps the remaining indexes valid. With rows 2 and 5
  // selected, deleting 2 first would shift the old row 5 to 4.
  for (auto at = chosen.rbegin(); at != chosen.rend(); ++at) {
    last = target->Append(source->GetString(static_cast<unsigned>(*at)));
    source->Delete(static_cast<unsigned>(*at));
  }
  wxClientDC dc(target);
  dc.SetFont(target->GetFont());
  AdmListBoxFitAll(target, to == ugs::kChosen ? &widestChosen_ : &widestUsers_, dc, ugs::kListMargin);
  AdmListBoxFitAll(source, from == ugs::kChosen ? &widestChosen_ : &widestUsers_, dc, ugs::kListMargin);
  // Selecting the first remaining row lets repeated clicks move one name after another. In the
  // target, only the name appended last ends up selected.
  if (source->GetCount() > 0) source->SetSelection(0);
  for (int i : ugs::selections(target)) target->Deselect(i);
  if (last != wxNOT_FOUND) target->SetSelection(last);
  // Changing a wxListBox selection from code sends no selection event, so the buttons are
  // refreshed by hand.
  onSelection();
}

void CSearchGroupsDlg::onSelection() {
  enable(ugs::kAddUser, !ugs::selections(list(ugs::kUsers)).empty());
  enable(ugs::kRemoveUser, !ugs::selections(list(ugs::kChosen)).empty());
}

// Returns 0 for a match and -1 for a mismatch; a failed member query returns its own code. Without
// chosen users a match is added to the view at once. With chosen users it adds no row but leaves
// the group's member list loaded, which ListMemberMatches() later reads as the sign of a match.
int CSearchGroupsDlg::TestGroup(QvrGroupEntry* group) {
  QvrGroupFields* fields = nullptr;
  QvrCs_GetGroupFields(group, &fields);
  const char* name = QvrCs_GetGroupName(group);
  if (!matches(0, ugs::upper(name)) || !matches(1, ugs::upper(fields != nullptr ? fields->description : ""))) return -1;
  if (!gid_.empty() && std::to_string(QvrCs_GetGroupGid(group)) != gid_) return -1;
  CAdminListView* view = CAdminListView::Instance();
  if (chosenUsers_.empty()) {
    if (view == nullptr || (AdmApp().appendSearchResults && ugs::rowListed(view, name))) return 0;
    view->AddObjectRow(view->rowCount(), name, kAdmGroups, fields != nullptr ? fields->description : "");
    return 0;
  }
  if (node_ == nullptr || node_->session == nullptr) return -1;
  QvrCs_FreeGroupMemberList(group);
  QvrResult r{};
  {
    wxBusyCursor wait;
    QvrCs_LoadGroupMembers(&r, node_->handle, group, std::to_string(QvrCs_GetGroupGid(group)).c_str());
  }
  if (const int failure = AdmCheckCsResult(r); failure != 0) return failure;
  // One chosen user among the members is enough. The early return deliberately skips the free
  // below, because the loaded list is the record of the match.
  for (const std::string& wanted : chosenUsers_)
    for (QvrGroupMemberNode* m = QvrCs_FirstGroupMember(group); m != nullptr; m = QvrCs_NextGroupMember(m))
      if (wanted == m->userId) return 0;
  QvrCs_FreeGroupMemberList(group);
  return -1;
}

// Second pass for searches with chosen users, run once the scan has finished. It turns each loaded
// member list into a row and then frees it, even if the group was already listed. The caller has
// checked node_ and its handle.
void CSearchGroupsDlg::ListMemberMatches() {
  CAdminListView* view = CAdminListView::Instance();
  if (view == nullptr) return;
  view->ShowList(0);
  for (QvrGroupEntry* g = QvrCs_FirstGroup(node_->handle); g != nullptr; g = QvrCs_NextGroup(g)) {
    if (g->membersLoaded == 0) continue;
    const char* name = QvrCs_GetGroupName(g);
    if (!AdmApp().appendSearchResults || !ugs::rowListed(view, name)) {
      QvrGroupFields* fields = nullptr;
      QvrCs_GetGroupFields(g, &fields);
      view->AddObjectRow(view->rowCount(), name, kAdmGroups, fields != nullptr ? fields->description : "");
    }
    QvrCs_FreeGroupMemberList(g);
  }
  view->ShowList(1);
}

void CSearchGroupsDlg::OnOK() {
  using namespace user_group_search_impl;
  gid_ = AdmCutText(getText(kGid), 5);
  int32_t gid = 0;
  // Group ids lie above QVR_ADM_MAX_UID, the reverse of the user search, where that value is the
  // upper bound. Unlike there, the check also runs when the field is empty.
  if (AdmParseLong(gid_.c_str(), &gid, QVR_ADM_MAX_UID + 1) != 0 || gid <= QVR_ADM_MAX_UID) {
    AdmShowFieldError(this, kGidRange, GuiArgText(kMaxUidText), kGid);
    return;
  }
  if (!gid_.empty()) gid_ = std::to_string(gid);
  // The dialog is disabled only after validation, so a rejected gid can still be corrected. Every
  // path from here on must enable it again before endDialog.
  Enable(false);
  for (AdmSearchCriterion& c : criteria_) c.pattern = AdmCutText(getText(c.edit), static_cast<size_t>(c.limit));
  chosenUsers_.clear();
  if (wxListBox* chosen = list(kChosen))
    for (unsigned i = 0; i < chosen->GetCount(); ++i) chosenUsers_.push_back(chosen->GetString(i).utf8_string());
  CAdminListView* view = CAdminListView::Instance();
  // The view has to be cleared before the scan, because TestGroup() may add rows while it runs.
  if (view != nullptr && !AdmApp().appendSearchResults) view->ClearList();
  if (node_ != nullptr && node_->handle != nullptr) {
    for (QvrGroupEntry* g = QvrCs_FirstGroup(node_->handle); g != nullptr; g = QvrCs_NextGroup(g)) {
      // Only the member query can give a positive value, and TestGroup() makes it only when users
      // are chosen. A mismatch is -1 and lets the scan go on.
      if (TestGroup(g) > 0) {
        // The scan ends as cancelled: the rows added stay, the member lists go.
        for (QvrGroupEntry* loaded = QvrCs_FirstGroup(node_->handle); loaded != nullptr;
             loaded = QvrCs_NextGroup(loaded))
          QvrCs_FreeGroupMemberList(loaded);
        Enable(true);
        endDialog(ostrell::ui::kIdCancel);
        return;
      }
    }
    if (!chosenUsers_.empty()) ListMemberMatches();
  }
  Enable(true);
  endDialog(ostrell::ui::kIdOk);
}
