// The user sheet and its general page.
#include "tav/admin/user_sheet.h"

#include <wx/radiobut.h>
#include <wx/spinbutt.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "tav/admin/change_report.h"
#include "tav/admin/object_list.h"
#include "tav/admin/holder_perms_pages.h"
#include "tav/admin/membership.h"
#include "tav/admin/pending_perms.h"
#include "tav/admin/routines.h"
#include "tav/admin/server_tree.h"
#include "tav/admin/sheet_common.h"
#include "tav/admin/sheet_modes.h"
#include "tav/cs/admin/qvradmin.h"
#include "tav/cs/admin/qvradmreq.h"
#include "tav/cs/wire/qvrcatreq.h"
#include "tav/cs/wire/qvrsysreq.h"
#include "tav/gui/env/env.h"
#include "tav/gui/env/globals.h"
#include "tav/gui/env/message.h"
#include "tav/gui/env/screen.h"
#include "tav/gui/env/switch.h"

namespace user_sheet_impl {

constexpr int kBusy = 63950;
constexpr int kCaption = 63501;
constexpr int kNotAuthorised = 54976;
constexpr int kIdEmpty = 54839, kIdBlank = 54840, kIdCharacters = 54841, kIdExists = 54844;
constexpr int kUidEmpty = 54843, kUidRange = 61838, kPasswordsDiffer = 54842;
constexpr int kTimeOutEmpty = 54963, kTimeOutRange = 54962, kTooLong = 62325;
constexpr int kApplGroupsExist = 62094, kApplGroupsNone = 62093, kFoldersExist = 62098, kFoldersNone = 62097;
// Feeds the messages alone; the range test uses QVR_ADM_MAX_UID, so the two have to state the same
// bound.
constexpr const char* kMaxUidText = "80000";

// Controls of the general page.
constexpr int kUserIdLabel = 1737, kUserId = 1006, kUidLabel = 1199, kUid = 1201, kSecondLabel = 1496,
              kSecondPassword = 1260, kPasswordLabel = 1738, kPassword = 1007, kConfirmLabel = 1707, kConfirm = 1008,
              kDescriptionLabel = 1141, kDescription = 1015;
constexpr int kLevelLabel = 2070, kLevelNone = 1017, kLevelUser = 1018, kLevelDefinitions = 1019, kLevelSystem = 1020;
constexpr int kRightsLabel = 2167, kUserAdd = 2155, kGroupAdd = 2156, kApplGroupAdd = 1196, kFolderAdd = 1195;
constexpr int kTimeOutLabel = 2158, kTimeOutNever = 2085, kTimeOutMinutes = 2086, kTimeOutField = 1560,
              kTimeOutUnit = 2159, kTimeOutDefault = 2157, kTimeOutSpin = 2087;
// Contains the ids of the three smaller groups below, which InitFields switches off separately
// when an update is restricted.
constexpr int kViewDisabled[] = {1737, 1006, 1199, 1201, 1496, 1260, 1738, 1007, 1707, 1008, 1141, 1015, 2070, 1017, 2167,
                                 2155, 2156, 1196, 1195, 1018, 1019, 1020, 2158, 2085, 2086, 1560, 2159, 2157, 2087};
constexpr int kTimeOutControls[] = {2158, 2085, 2086, 1560, 2159, 2157, 2087};
constexpr int kLevelControls[] = {2070, 1017, 1018, 1019, 1020};
constexpr int kRightControls[] = {2167, 2155, 2156, 1196, 1195};

template <size_t N>
void put(char (&dst)[N], const char* text) {
  // The size comes from the array itself, so the text is cut to fit and closed with a zero, and a
  // null pointer becomes an empty text.
  std::snprintf(dst, N, "%s", text != nullptr ? text : "");
}

// The block as the client services take it: texts point into the block.
QvrUserFields viewOf(AdmUserSheetData& d, bool withPrinter = true) {
  // Nothing is copied, so the block must outlive the view and must not be refilled while a request
  // uses it.
  QvrUserFields f{};
  f.userId = d.userId;
  f.password = d.password;
  f.description = d.description;
  f.accountInfo = d.accountInfo;
  f.name = d.name;
  f.company = d.company;
  f.title = d.title;
  f.department = d.department;
  f.building = d.building;
  f.room = d.room;
  for (int i = 0; i < 4; ++i) f.address[i] = d.address[i];
  f.phone = d.phone;
  f.fax = d.fax;
  f.coverPage = d.coverPage;
  // A block cannot tell a missing printer from an empty one, so the caller says which it is;
  // SendChangeReport passes oldHasPrinter_ for this.
  f.defaultPrinter = withPrinter ? d.defaultPrinter : nullptr;
  f.authority = d.authority;
  f.userNumber = d.uid;
  f.timeOut = d.timeOut;
  return f;
}

void blockFrom(AdmUserSheetData& d, const QvrUserFields& f) {
  // Clearing first leaves no text of an earlier user in the block. The result owns its texts and
  // stays valid when the cached entry is refreshed or updated.
  d = AdmUserSheetData{};
  put(d.userId, f.userId);
  put(d.password, f.password);
  put(d.description, f.description);
  put(d.accountInfo, f.accountInfo);
  put(d.name, f.name);
  put(d.company, f.company);
  put(d.title, f.title);
  put(d.department, f.department);
  put(d.building, f.building);
  put(d.room, f.room);
  for (int i = 0; i < 4; ++i) put(d.address[i], f.address[i]);
  put(d.phone, f.phone);
  put(d.fax, f.fax);
  put(d.coverPage, f.coverPage);
  put(d.defaultPrinter, f.defaultPrinter);
  d.authority = f.authority;
  d.uid = f.userNumber;
  d.timeOut = f.timeOut;
}

bool failed(const QvrResult& r) { return r.severity != QVR_SEV_OK; }

}  // namespace user_sheet_impl

namespace usi = user_sheet_impl;

// ---- The logged-on administrator -----------------------------------------------------------

uint16_t AdmLoggedOnAuthority(const AdmServerNode* node) {
  // Taken from the cached user record of the node, unlike AdmLogonAdminWord, which reads the logon
  // information. Without a node or user it is 0, which the callers treat as no authority at all.
  return node != nullptr && node->user != nullptr ? node->user->authority : 0;
}

std::string AdmLoggedOnUserId(const AdmServerNode* node) {
  return node != nullptr && node->user != nullptr && node->user->userId != nullptr ? node->user->userId : "";
}

bool AdmInLoggedOnList(const AdmServerNode* node, int32_t id) {
  // Each link may be missing, for instance without a session; the answer is then no, so a right is
  // not granted on missing data.
  if (node == nullptr || node->session == nullptr || node->session->logonInfo == nullptr ||
      node->session->logonInfo->inList == nullptr)
    return false;
  char text[16];
  // The list is text, so the number is compared in its decimal form; user and group numbers are
  // both looked up this way.
  std::snprintf(text, sizeof text, "%ld", static_cast<long>(id));
  return AdmIdInList(text, node->session->logonInfo->inList) != 0;
}

uint16_t AdmLogonAdminWord(const AdmServerNode* node) {
  return node != nullptr && node->session != nullptr && node->session->logonInfo != nullptr
             ? node->session->logonInfo->authority
             : 0;
}

int32_t AdmGetFreeUid(AdmServerNode* node) {
  // Failure gives -1, after a message if the server refused. InitFields accepts 1 to
  // QVR_ADM_MAX_UID, so -1 leaves the number field empty and the operator has to type one.
  if (node == nullptr || node->handle == nullptr) return -1;
  QvrResult r{};
  int32_t uid = -1;
  QvrCs_GetFreeUserId(&r, node->handle, &uid);
  if (usi::failed(r)) {
    GuiShowResult(&r);
    return -1;
  }
  return uid;
}

int AdmRunUserSheet(wxWindow* parent, int mode) {
  // Set before the sheet is built, because the constructor copies the mode from here into mode_.
  AdmUserSheetMode() = mode;
  auto* sheet = new CUserSheet(AdmSheetCaption(usi::kCaption, mode), parent);
  int result = 0;
  if (sheet->loaded() && sheet->create()) {
    result = AdmShowSheetOkOnly(sheet);
  } else if (sheet->loaded()) {
    // Normally OnApply or OnCancel of the general page releases the pending edits. A sheet that
    // could not be created reaches neither, so it is done here.
    AdmReleasePending(1);
  }
  // Release frees the permission rows on the cached user while the sheet still exists. The modes
  // are put back afterwards, so that a later caller does not find the mode of this run.
  sheet->Release();
  sheet->Destroy();
  AdmUserSheetMode() = kAdmSheetAdd;
  AdmGroupSheetMode() = kAdmSheetAdd;
  return result;
}

// ---- The sheet ---------------------------------------------------------------------------------

CUserSheet::CUserSheet(const std::string& caption, wxWindow* parent)
    : PropertySheet(caption, parent), mode_(AdmUserSheetMode()) {
  GuiBeginBusy(usi::kBusy);
  node_ = AdmSelectedServerNode();
  if (node_ != nullptr && node_->handle != nullptr) AddPages();
  GuiEndBusy();
}

CUserSheet::~CUserSheet() = default;

void CUserSheet::Release() {
  // The entry belongs to the handle's cache, so just its permission rows are freed here. Clearing
  // target_ makes a second call harmless to the entry.
  if (target_ != nullptr && QvrCs_GetIdPermCount(target_) > 0) QvrCs_FreeIdPerms(target_);
  target_ = nullptr;
  FreeHolderList();
}

void CUserSheet::AddPages() {
  // BuildHolderList can raise this mark but does not lower it, so it starts at 0 before LoadTarget
  // and is ready for the test below.
  loggedOnHolder = 0;
  if (LoadTarget() != 0) return;
  const uint16_t l = AdmLoggedOnAuthority(node_);
  // Updating needs system or user authority, a holder entry with the change bit, or one's own
  // record. Returning here leaves the sheet without pages.
  if (mode_ == kAdmSheetUpdate && (l & (kAdmAuthSystem | kAdmAuthUser)) == 0 && loggedOnHolder == 0 &&
      (target_ == nullptr || AdmLoggedOnUserId(node_) != QvrCs_GetUserName(target_))) {
    AdmShowError(usi::kNotAuthorised);
    return;
  }
  general_ = new CUserGeneralPage(this);
  info_ = new CUserInfoPage(this);
  perms_ = new CUserPermsPage(this);
  // The first two positions are fixed: CheckServerLengths and the save errors activate page 0 for
  // general and page 1 for information.
  addPage(general_);
  addPage(info_);
  addPage(perms_);
  // With no category switched on at all the pages are all shown, otherwise just those of the
  // categories seen. If the groups page is left out of a copy, copySource still carries the
  // memberships over.
  const AdmCategorySwitches& switches = AdmSwitches();
  if (!switches.any() || switches.seen[kAdmGroups] != 0) {
    groups_ = new CUsrGpPage(this);
    addPage(groups_);
  }
  if (!switches.any() || switches.seen[kAdmApplGroups] != 0) addPage(new CApplGrpsPermsPage(this));
  if (!switches.any() || switches.seen[kAdmFolders] != 0) addPage(new CFldrsPermsPage(this));
}

// ---- The general page ---------------------------------------------------------------------------

CUserGeneralPage::CUserGeneralPage(CUserSheet* sheet) : PropertyPage(104, "General"), owner_(sheet) {}

bool CUserGeneralPage::OnInitPage() {
  GuiBeginBusy(usi::kBusy);
  GuiPositionDialog(owner_);
  node_ = owner_->serverNode();
  const int mode = owner_->mode();
  const int copy = mode == kAdmSheetAddFromSelected ? 1 : 0;
  // Set to 1 in a copy: the permissions and memberships of the source are still to be fetched. A
  // page that loads them itself or copySource clears its flag.
  owner_->copyMemberships = owner_->copyApplGroupPerms = owner_->copyFolderPerms = copy;
  const std::string name = mode != kAdmSheetAdd ? AdmSelectedRowName(20) : std::string();
  const bool ok = InitFields(name);
  GuiEndBusy();

  // Bound after InitFields, so filling the controls does not run these handlers. That is why
  // InitFields calls OnLevel itself and the spin button is synchronised by hand below.
  for (int radio : {usi::kLevelNone, usi::kLevelUser, usi::kLevelDefinitions, usi::kLevelSystem})
    Bind(wxEVT_RADIOBUTTON, [this, radio](wxCommandEvent&) { OnLevel(radio); }, radio);
  Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { enable(usi::kTimeOutField, false); }, usi::kTimeOutNever);
  Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { enable(usi::kTimeOutField, false); }, usi::kTimeOutDefault);
  Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) {
    enable(usi::kTimeOutField, true);
    if (getText(usi::kTimeOutField).empty()) setText(usi::kTimeOutField, "60");
    AdmSyncSpin(item(usi::kTimeOutSpin), getText(usi::kTimeOutField));
  }, usi::kTimeOutMinutes);
  if (auto* spin = dynamic_cast<wxSpinButton*>(item(usi::kTimeOutSpin))) {
    // The same bounds as in Validate, which tests again because the field can also be typed into.
    spin->SetRange(1, 1440);
    spin->Bind(wxEVT_SPIN, [this](wxSpinEvent& e) {
      // The arrows write to the field just while minutes are chosen; with never or default the
      // field is disabled and keeps its text.
      if (getCheck(usi::kTimeOutMinutes)) setText(usi::kTimeOutField, std::to_string(e.GetPosition()));
    });
    AdmSyncSpin(spin, getText(usi::kTimeOutField));
    if (wxWindow* field = item(usi::kTimeOutField))
      field->Bind(wxEVT_TEXT, [this](wxCommandEvent& e) {
        // Lets the text control go on with its own handling of the event.
        e.Skip();
        AdmSyncSpin(item(usi::kTimeOutSpin), getText(usi::kTimeOutField));
      });
  }
  return ok;
}

void CUserGeneralPage::FreeOldValues() {
  old_ = AdmUserSheetData{};
  haveOld_ = false;
  oldHasPrinter_ = false;
}

bool CUserGeneralPage::InitFields(const std::string& name) {
  using namespace user_sheet_impl;
  // Fills the page in stages that build on each other: empty the pending lists, limit input by the
  // administrator's rights, read the user, then lock what an update may not change. The locks need
  // the level already chosen. False means the user could not be found or read.
  const int mode = owner_->mode();
  AdmFreeApplGroupPermList();
  AdmFreeFolderPermList();
  AdmGroupSheetMode() = 5;
  applGroupRefused_ = folderRefused_ = membershipsChanged_ = 0;
  FreeOldValues();
  secondPassword_.clear();

  for (auto [id, limit] : {std::pair{kUserId, 20}, {kUid, 5}, {kSecondPassword, 20}, {kPassword, 20}, {kConfirm, 20},
                           {kDescription, 120}, {kTimeOutField, 5}})
    if (auto* edit = dynamic_cast<wxTextCtrl*>(item(id))) edit->SetMaxLength(static_cast<unsigned long>(limit));
  owner_->SetTitle(wxString::FromUTF8(AdmSheetCaption(kCaption, mode)));
  if (mode == kAdmSheetView)
    for (int id : kViewDisabled) enable(id, false);

  const uint16_t l = AdmLoggedOnAuthority(node_);
  const bool lSystem = (l & kAdmAuthSystem) != 0, lUser = (l & kAdmAuthUser) != 0, lDefs = (l & kAdmAuthDefinitions) != 0;
  // What the administrator may grant at all.
  bool groupAddOk = true, applGroupAddOk = true, folderAddOk = true;
  // Each level opens more. User authority may grant all three rights, definitions authority those
  // for application groups and folders, and anyone else just the rights he holds himself.
  if (mode != kAdmSheetView && !lSystem) {
    if (!lUser) {
      groupAddOk = (l & kAdmAuthGroupAdd) != 0;
      if (!lDefs) {
        applGroupAddOk = (l & kAdmAuthApplGroupAdd) != 0;
        folderAddOk = (l & kAdmAuthFolderAdd) != 0;
      }
    }
    enable(kGroupAdd, groupAddOk);
    enable(kApplGroupAdd, applGroupAddOk);
    enable(kFolderAdd, folderAddOk);
    enable(kLevelSystem, false);
    enable(kLevelDefinitions, lDefs);
    enable(kLevelUser, lUser);
  }

  AdmUserSheetData block;
  QvrHandle* handle = node_->handle;
  if (mode != kAdmSheetAdd) {
    QvrUserEntry* entry = AdmUserByName(handle, name);
    if (entry == nullptr) return false;
    QvrResult r{};
    {
      wxBusyCursor wait;
      // The cached entry may be older than the server's record, so it is read again before its
      // fields are copied.
      QvrCs_RefreshUser(&r, handle, entry, 0);
    }
    if (AdmCheckCsResult(r) != 0) return false;
    const QvrUserFields* fields = QvrCs_GetUserFields(entry);
    if (fields == nullptr) return false;
    blockFrom(block, *fields);
    // Kept before the password is replaced and the operator edits anything, so that the change
    // report can compare with the record as it was read.
    old_ = block;
    haveOld_ = true;
    // blockFrom turns a null printer into an empty text; this keeps the difference for the report.
    oldHasPrinter_ = fields->defaultPrinter != nullptr;
    const bool copy = mode == kAdmSheetAddFromSelected;
    const char* shownPassword = copy ? "" : kAdmKeptPassword;
    // Update and view show a mark instead of a password. If it comes back unchanged, UpdateUser
    // leaves the password alone. A copy starts empty, since the new user needs his own.
    put(block.password, shownPassword);
    setText(kPassword, shownPassword);
    setText(kConfirm, shownPassword);
    setText(kSecondPassword, shownPassword);

    // The level; a copy proposes only what the administrator may grant.
    const uint16_t a = block.authority;
    // The highest authority wins when several bits are set: system, then definitions, then user.
    int level = (a & kAdmAuthSystem) ? kLevelSystem
                : (a & kAdmAuthDefinitions) ? kLevelDefinitions
                : (a & kAdmAuthUser) ? kLevelUser
                                     : kLevelNone;
    // For example, an administrator with just user authority who copies a system user gets the
    // lowest level proposed, while copying a user-level one keeps that level.
    if (copy && ((level == kLevelSystem && !lSystem) || (level == kLevelDefinitions && !lSystem && !lDefs) ||
                 (level == kLevelUser && !lSystem && !lUser)))
      level = kLevelNone;
    // The level comes first, because OnLevel clears the ticks of some rights; set in the other
    // order, the record's own rights would be lost from view.
    setCheck(level, true);
    OnLevel(level);
    // A right the administrator cannot grant still shows as the user has
    // it in update and view; a copy does not take it.
    setCheck(kUserAdd, (a & kAdmAuthUserAdd) != 0);
    setCheck(kGroupAdd, (a & kAdmAuthGroupAdd) != 0 && (groupAddOk || !copy));
    setCheck(kApplGroupAdd, (a & kAdmAuthApplGroupAdd) != 0 && (applGroupAddOk || !copy));
    setCheck(kFolderAdd, (a & kAdmAuthFolderAdd) != 0 && (folderAddOk || !copy));

    // The record holds seconds: below 0 is never, 0 the default. 5400 shows as 90 minutes, which
    // Validate turns back into 5400.
    if (block.timeOut < 0 || block.timeOut == 0) {
      setCheck(block.timeOut < 0 ? kTimeOutNever : kTimeOutDefault, true);
      enable(kTimeOutField, false);
      setText(kTimeOutField, "60");
    } else {
      setCheck(kTimeOutMinutes, true);
      setText(kTimeOutField, std::to_string(block.timeOut / 60));
    }

    if (copy) {
      const int32_t freeUid = AdmGetFreeUid(node_);
      setText(kUid, freeUid >= 1 && freeUid <= QVR_ADM_MAX_UID ? std::to_string(freeUid) : std::string());
      enable(kSecondLabel, false);
      enable(kSecondPassword, false);
      // Saved now, because Validate later overwrites the block's number with the one of the new
      // user.
      owner_->sourceUid = block.uid;
    } else {
      enable(kUidLabel, false);
      enable(kUid, false);
      setText(kUid, std::to_string(block.uid));
    }
    setText(kUserId, block.userId);
    setText(kDescription, block.description);
  } else {
    // No number is assigned yet; Validate puts in the one from the field once it has passed the
    // checks.
    block.uid = -1;
    block.authority = 0;
    enable(kSecondLabel, false);
    enable(kSecondPassword, false);
    const int32_t freeUid = AdmGetFreeUid(node_);
    setText(kUid, freeUid >= 1 && freeUid <= QVR_ADM_MAX_UID ? std::to_string(freeUid) : std::string());
    setCheck(kLevelNone, true);
    OnLevel(kLevelNone);
    setCheck(kTimeOutDefault, true);
    setText(kTimeOutField, "60");
    enable(kTimeOutField, false);
  }

  if (mode == kAdmSheetUpdate) {
    const bool p = owner_->loggedOnHolder != 0;
    const bool self = AdmLoggedOnUserId(node_) == block.userId;
    // Read back from the buttons rather than from the record, so the locks follow the level really
    // shown.
    const int t = getCheck(kLevelSystem) ? kLevelSystem
                  : getCheck(kLevelDefinitions) ? kLevelDefinitions
                  : getCheck(kLevelUser) ? kLevelUser
                                         : kLevelNone;
    if (!lSystem && !lUser && !p)
      for (int id : kTimeOutControls) enable(id, false);
    // Decides whether the level may be changed. User authority stops at system and definitions
    // users, definitions authority at system and user ones, and neither may change its own level.
    // Without any of the three authorities the level is locked in each case.
    const bool locked = (lUser && (t == kLevelSystem || self || t == kLevelDefinitions)) || (!lSystem && !lUser && !lDefs) ||
                        (lDefs && (self || t == kLevelSystem || t == kLevelUser));
    if (locked) {
      for (int id : kLevelControls) enable(id, false);
      // The rights are less strict than the level. Someone with user authority who opens a
      // definitions user finds the level locked but the rights and the user id open; a holder with
      // the change permission keeps the rights too.
      if (!(p || (lUser && (t == kLevelDefinitions || t == kLevelUser))))
        for (int id : kRightControls) enable(id, false);
      enable(kUserIdLabel, lUser);
      enable(kUserId, lUser);
    }
    CAdminTreeView* tree = CAdminTreeView::Instance();
    // Comes after the locks, since they may switch the user id on again; for the local server it
    // has to end up disabled.
    if (tree != nullptr && node_->session != nullptr && tree->IsLocalServer(node_->session->serverName) != 0) {
      enable(kUserIdLabel, false);
      enable(kUserId, false);
    }
  }
  if (wxWindow* field = item(kUserId)) field->SetFocus();
  // Hands the record to the sheet, from which the information and groups pages fill themselves
  // when they are first opened.
  owner_->SetUserData(block);
  return true;
}

void CUserGeneralPage::OnLevel(int radio) {
  using namespace user_sheet_impl;
  if (owner_->mode() == kAdmSheetView) return;
  const uint16_t l = AdmLoggedOnAuthority(node_);
  const bool groupAdd = (l & (kAdmAuthSystem | kAdmAuthUser | kAdmAuthGroupAdd)) != 0;
  const bool applGroupAdd = (l & (kAdmAuthSystem | kAdmAuthUser | kAdmAuthDefinitions | kAdmAuthApplGroupAdd)) != 0;
  const bool folderAdd = (l & (kAdmAuthSystem | kAdmAuthUser | kAdmAuthDefinitions | kAdmAuthFolderAdd)) != 0;
  // Clearing the tick matters as much as disabling it, because Validate builds the authority from
  // ticks without looking at whether a box is enabled.
  auto off = [this](int id) {
    enable(id, false);
    setCheck(id, false);
  };
  // Going back from a higher level enables the boxes again but does not restore ticks that were
  // cleared. Moving from system to none, for instance, leaves all four rights empty until they are
  // ticked.
  switch (radio) {
    case kLevelSystem:
      for (int id : {kUserAdd, kGroupAdd, kApplGroupAdd, kFolderAdd}) off(id);
      break;
    case kLevelNone:
    case kLevelUser:
      if (radio == kLevelUser)
        off(kUserAdd);
      else
        enable(kUserAdd, true);
      enable(kGroupAdd, groupAdd);
      enable(kApplGroupAdd, applGroupAdd);
      enable(kFolderAdd, folderAdd);
      break;
    case kLevelDefinitions:
      enable(kUserAdd, true);
      enable(kGroupAdd, groupAdd);
      off(kApplGroupAdd);
      off(kFolderAdd);
      break;
    default:
      break;
  }
}

void CUserGeneralPage::ShowFieldError(int textId, const std::string& insert, int control) {
  AdmShowFieldError(this, textId, GuiArgText(insert.c_str()), control);
}

// Refusing here keeps the operator on the page, so the block the other pages share holds checked
// values once this page has been left.
bool CUserGeneralPage::OnKillActive() {
  if (owner_->mode() == kAdmSheetView) return true;
  return Validate();
}

bool CUserGeneralPage::Validate() {
  using namespace user_sheet_impl;
  // Checks in a fixed order and stops at the first mistake, whose control goes with the message.
  // The block is written at the very end, so a refused entry leaves it as it was.
  wxBusyCursor wait;
  const int mode = owner_->mode();
  const std::string userId = getText(kUserId);
  const std::string uidText = AdmCutText(getText(kUid), 5);
  const std::string password = getText(kPassword);
  const std::string confirm = getText(kConfirm);
  std::string description = getText(kDescription);
  const std::string minutes = AdmCutText(getText(kTimeOutField), 5);
  // A description of blanks alone is stored as empty.
  if (AdmIsBlank(description.c_str()) != 0) description.clear();
  int32_t uid = 0;
  const int uidBad = AdmParseLong(uidText.c_str(), &uid, 0);
  if (mode == kAdmSheetUpdate) secondPassword_ = getText(kSecondPassword);
  int found = -1, selected = -1;
  if (CAdminListView* list = CAdminListView::Instance()) {
    // Ids that differ just in case count as the same, and the search stops at the first such row.
    for (int i = 0; i < list->rowCount() && found < 0; ++i)
      if (AdmSameIgnoringCase(list->row(i).name, userId)) found = i;
    const std::vector<int> rows = list->selectedRows();
    if (!rows.empty()) selected = rows.front();
  }
  QvrSystemParms* parms = nullptr;
  if (node_->session != nullptr && QvrReq_GetSystemParms(node_->session, &parms) != QVR_RC_OK) parms = nullptr;
  // Frees the parameters on whichever of the many returns below is taken.
  struct ParmsFree {
    QvrSystemParms* p;
    ~ParmsFree() { QvrReq_FreeSystemParms(p); }
  } freeParms{parms};

  const bool adding = mode == kAdmSheetAdd || mode == kAdmSheetAddFromSelected;
  if (userId.empty()) return ShowFieldError(kIdEmpty, "", kUserId), false;
  if (userId.find(' ') != std::string::npos) return ShowFieldError(kIdBlank, userId, kUserId), false;
  if (AdmHasNoSpecialChars(userId.c_str(), 0) == 0) return ShowFieldError(kIdCharacters, userId, kUserId), false;
  // When adding, any row with this id is a clash. In update the selected row is the user himself,
  // so changing just the case of his id is accepted, while another row with the name is refused.
  if (found >= 0 && (adding || (mode == kAdmSheetUpdate && found != selected))) {
    AdmShowFieldError2(this, kIdExists, userId.c_str(), uidText.c_str(), kUserId);
    return false;
  }
  if (uidText.empty()) return ShowFieldError(kUidEmpty, kMaxUidText, kUid), false;
  if (uidBad != 0 || uid < 1 || uid > QVR_ADM_MAX_UID) return ShowFieldError(kUidRange, kMaxUidText, kUid), false;
  if (parms != nullptr) {
    // The system decides whether case counts in passwords. With the bit set, Secret and SECRET
    // differ; without it they pass as equal.
    const bool differ = (parms->sysMask & 0x2) != 0 ? password != confirm : !AdmSameIgnoringCase(password, confirm);
    if (differ) return ShowFieldError(kPasswordsDiffer, "", kPassword), false;
  }
  int64_t timeOut = 0;
  if (getCheck(kTimeOutMinutes)) {
    int32_t value = 0;
    if (minutes.empty()) return ShowFieldError(kTimeOutEmpty, "", kTimeOutField), false;
    if (AdmParseLong(minutes.c_str(), &value, 0) != 0 || value < 1 || value > 1440)
      return ShowFieldError(kTimeOutRange, "", kTimeOutField), false;
    // Stored in seconds, so 90 minutes become 5400. With the default button neither branch runs
    // and the value stays 0.
    timeOut = static_cast<int64_t>(value) * 60;
  } else if (getCheck(kTimeOutNever)) {
    timeOut = -1;
  }
  // The list search above covers the id; this covers a number another user already has. In update
  // the number field is disabled, so the test is for new users.
  if (adding && AdmUserByUid(node_->handle, uid) != nullptr) {
    AdmShowFieldError2(this, kIdExists, userId.c_str(), uidText.c_str(), kUserId);
    return false;
  }
  // At most one level bit comes from the buttons; the single rights are added to it bit by bit.
  uint16_t authority = getCheck(kLevelUser) ? kAdmAuthUser
                       : getCheck(kLevelDefinitions) ? kAdmAuthDefinitions
                       : getCheck(kLevelSystem) ? kAdmAuthSystem
                                                : 0;
  if (getCheck(kUserAdd)) authority |= kAdmAuthUserAdd;
  if (getCheck(kGroupAdd)) authority |= kAdmAuthGroupAdd;
  if (getCheck(kApplGroupAdd)) authority |= kAdmAuthApplGroupAdd;
  if (getCheck(kFolderAdd)) authority |= kAdmAuthFolderAdd;

  // Whole or not at all: the block's fields would lose the end of a longer text.
  const struct {
    const std::string& text;
    int limit;
    int control;
  } lengths[] = {{userId, 20, kUserId}, {password, 20, kPassword}, {description, 120, kDescription},
                 {secondPassword_, 20, kSecondPassword}};
  // Passwords are left out of the message text, as it would show them on the screen.
  for (const auto& l : lengths)
    if (l.text.size() > static_cast<size_t>(l.limit))
      return ShowFieldError(kTooLong, l.control == kPassword || l.control == kSecondPassword ? "" : l.text.c_str(),
                            l.control),
             false;
  AdmUserSheetData block;
  // Read again so that what the information page stored stays in place; just this page's fields
  // are replaced. The second password is not part of the block and stays in secondPassword_ for
  // UpdateUser.
  owner_->GetUserData(&block);
  put(block.userId, userId.c_str());
  put(block.password, password.c_str());
  put(block.description, description.c_str());
  block.uid = uid;
  block.timeOut = timeOut;
  block.authority = authority;
  owner_->SetUserData(block);
  return true;
}

bool CUserGeneralPage::CheckServerLengths() {
  using namespace user_sheet_impl;
  // Validate measured the texts as they are here; this asks whether each still fits once it is in
  // the server's form. It runs at OK because it covers the fields of two pages.
  AdmUserSheetData d;
  owner_->GetUserData(&d);
  QvrSession* session = node_->session;
  struct Check {
    const char* text;
    int limit;
    int control;
    int page;
    bool always;
  };
  // The mark for a kept password was not typed by the operator, so it is not measured.
  const bool password = d.password[0] != '\0' && std::strcmp(d.password, kAdmKeptPassword) != 0;
  const bool second = !secondPassword_.empty() && secondPassword_ != kAdmKeptPassword;
  const Check checks[] = {
      {d.userId, 20, kUserId, 0, true},          {password ? d.password : "", 20, kPassword, 0, false},
      {d.description, 120, kDescription, 0, false}, {second ? secondPassword_.c_str() : "", 20, kSecondPassword, 0, false},
      {d.name, 60, 1140, 1, false},              {d.accountInfo, 60, 1622, 1, false},
      {d.company, 60, 1610, 1, false},           {d.title, 60, 1216, 1, false},
      {d.address[0], 60, 1612, 1, false},        {d.address[1], 60, 1613, 1, false},
      {d.address[2], 60, 1614, 1, false},        {d.address[3], 60, 1615, 1, false},
      {d.department, 60, 1616, 1, false},        {d.building, 60, 1617, 1, false},
      {d.room, 60, 1618, 1, false},              {d.phone, 32, 1619, 1, false},
      {d.fax, 32, 1620, 1, false},               {d.coverPage, 60, 1621, 1, false}};
  for (const Check& c : checks) {
    // Empty optional texts need no test; the user id is put to it in any case.
    if (!c.always && c.text[0] == '\0') continue;
    if (AdmTextFitsServer(session, c.text, c.limit) != 0) continue;
    // The page is brought forward before the message, since the control in question may lie on the
    // one that is hidden.
    owner_->setActivePage(c.page);
    wxWindow* page = c.page == 0 ? static_cast<wxWindow*>(this) : static_cast<wxWindow*>(owner_->infoPage());
    // A password is not shown.
    const bool secret = c.control == kPassword || c.control == kSecondPassword;
    AdmShowFieldError(page, kTooLong, GuiArgText(secret ? "" : c.text), c.control);
    return false;
  }
  return true;
}

bool CUserGeneralPage::copySource() {
  using namespace user_sheet_impl;
  QvrHandle* handle = node_->handle;
  AdmUserSheetData d;
  owner_->GetUserData(&d);
  if (owner_->copyMemberships != 0 && owner_->mode() == kAdmSheetAddFromSelected) {
    // Each flag is cleared before its load. If AddUser is refused afterwards and the operator
    // presses OK again, what was already fetched is not loaded a second time.
    owner_->copyMemberships = 0;
    QvrUserEntry* source = AdmUserByUid(handle, owner_->sourceUid);
    if (source != nullptr) {
      char uidText[16];
      std::snprintf(uidText, sizeof uidText, "%ld", static_cast<long>(owner_->sourceUid));
      QvrResult r{};
      {
        wxBusyCursor wait;
        QvrCs_LoadUserGroups(&r, handle, source, uidText);
      }
      if (AdmCheckCsResult(r) != 0) return false;
      for (QvrUserGroupNode* g = QvrCs_FirstUserGroup(source); g != nullptr; g = QvrCs_NextUserGroup(g)) {
        // Marks the group as the groups page would in a copy, so ApplyMemberships treats both ways
        // alike.
        if (QvrGroupEntry* c = AdmGroupByName(handle, g->name)) AdmMemberLoaded(*AdmGroupState(c, true), true);
      }
      QvrCs_FreeUserGroupList(source);
    }
  }
  char restriction[32];
  // Limits both listings to the source user: number 1234 gives " IN( 1234 )".
  std::snprintf(restriction, sizeof restriction, " IN( %ld )", static_cast<long>(owner_->sourceUid));
  if (owner_->copyApplGroupPerms != 0) {
    owner_->copyApplGroupPerms = 0;
    // The callback is called with the items found. AddUser sends the pending permissions for the
    // new user later, when he exists on the server.
    const QvrReqRc rc = QvrReq_ListApplGroups(node_->session, 0, restriction, nullptr, 0, AdmOnApplGroupPermItem);
    if (AdmCheckServerRc(rc, d.userId, kApplGroupsExist, kApplGroupsNone, node_->session) != 0) return false;
  }
  if (owner_->copyFolderPerms != 0) {
    owner_->copyFolderPerms = 0;
    const QvrReqRc rc = QvrReq_ListFolders(node_->session, restriction, nullptr, nullptr, AdmOnFolderPermItem);
    if (AdmCheckServerRc(rc, d.userId, kFoldersExist, kFoldersNone, node_->session) != 0) return false;
  }
  return true;
}

bool CUserGeneralPage::OnApply() {
  const int mode = owner_->mode();
  if (mode == kAdmSheetView) {
    // The groups page hung its states on the groups even to show them.
    AdmReleasePending(1);
    FreeOldValues();
    return true;
  }
  GuiBeginBusy(user_sheet_impl::kBusy);
  // The checks without side effects come first, then the copy, then the save. A failure at any
  // point returns false and leaves the pending edits in place, so the operator can correct the
  // entry and press OK again.
  bool done = CheckServerLengths();
  if (done && mode != kAdmSheetUpdate) {
    Enable(false);
    done = copySource();
    Enable(true);
    if (done) done = AddUser();
  } else if (done) {
    done = UpdateUser();
  }
  GuiEndBusy();
  if (!done) return false;
  // Released after the save, because ApplyMemberships reads the states on the groups and
  // SendChangeReport reads the old values.
  AdmReleasePending(1);
  FreeOldValues();
  return true;
}

void CUserGeneralPage::OnCancel() {
  AdmReleasePending(1);
  FreeOldValues();
}

bool CUserGeneralPage::AddUser() {
  using namespace user_sheet_impl;
  QvrHandle* handle = node_->handle;
  AdmUserSheetData d;
  owner_->GetUserData(&d);
  // Points into d, which therefore has to stay alive and unchanged until the request is done.
  QvrUserFields fields = viewOf(d);
  QvrResult r{};
  Enable(false);
  {
    wxBusyCursor wait;
    QvrCs_AddUser(&r, handle, &fields, 0);
  }
  Enable(true);
  if (failed(r)) {
    // Reason 7 is shown as an id or number already in use, on the field itself. Other failures
    // show the server's own result; reason 6 also brings the general page forward.
    if (r.severity == QVR_SEV_ERROR && r.reason == 7) {
      owner_->setActivePage(0);
      AdmShowFieldError2(this, kIdExists, d.userId, std::to_string(d.uid).c_str(), kUserId);
    } else {
      if (r.reason == 6) owner_->setActivePage(0);
      GuiShowResult(&r);
    }
    return false;
  }
  // The permissions and memberships below need the cached entry of the new user, not just his
  // number. Without one the method ends here, still with success, as the server has accepted the
  // user.
  QvrUserEntry* added = QvrCs_LastCachedUser(handle);
  AdmListAddedObject(d.userId, kAdmUsers, d.description);
  if (added == nullptr) return true;
  AdmNewUserState(node_, added);
  {
    wxBusyCursor wait;
    owner_->ApplyIdPerms(node_, added);
    // A refusal, reported as -1, does not undo the new user. It is kept in a flag and passed to
    // the change report.
    applGroupRefused_ = AdmAddApplGroupPerms(d.userId, d.uid) == -1 ? 1 : 0;
    folderRefused_ = AdmAddFolderPerms(d.userId, d.uid) == -1 ? 1 : 0;
    ApplyMemberships(added);
  }
  SendChangeReport(added, kAdmUserChange.add);
  return true;
}

bool CUserGeneralPage::UpdateUser() {
  using namespace user_sheet_impl;
  QvrHandle* handle = node_->handle;
  AdmUserSheetData d;
  owner_->GetUserData(&d);
  QvrUserEntry* entry = AdmUserByUid(handle, d.uid);
  if (entry == nullptr) return true;
  const QvrUserFields* current = QvrCs_GetUserFields(entry);
  // Compared before the request, since current points at the fields of the very entry that the
  // request updates. The answers tell the list which columns to redraw.
  const bool idChanged = current == nullptr || std::strcmp(d.userId, current->userId != nullptr ? current->userId : "") != 0;
  const bool descriptionChanged =
      current == nullptr || std::strcmp(d.description, current->description != nullptr ? current->description : "") != 0;
  // A kept password travels as the mark; a new one with the current one as the record's.
  const bool newPassword = std::strcmp(d.password, kAdmKeptPassword) != 0;
  const std::string typed = d.password;
  AdmUserSheetData sent = d;
  // For a changed password the record carries the second password field and the new one travels as
  // a separate argument with flag 1. For a kept one the argument is null and the flag 0.
  put(sent.password, newPassword ? secondPassword_.c_str() : kAdmKeptPassword);
  QvrUserFields fields = viewOf(sent);
  QvrResult r{};
  {
    wxBusyCursor wait;
    QvrCs_UpdateUser(&r, handle, entry, &fields, newPassword ? typed.c_str() : nullptr, newPassword ? 1 : 0);
  }
  if (failed(r)) {
    Enable(true);
    if (r.severity == QVR_SEV_ERROR && r.reason == 7) {
      owner_->setActivePage(0);
      AdmShowFieldError2(this, kIdExists, d.userId, std::to_string(d.uid).c_str(), kUserId);
    } else {
      // These reasons concern entries of the general page, so it is brought forward before the
      // result is shown.
      if (r.reason == 6 || r.reason == 29 || r.reason == 30 || r.reason == 32) owner_->setActivePage(0);
      GuiShowResult(&r);
    }
    return false;
  }
  AdmListUpdatedObject(idChanged, d.userId, descriptionChanged, d.description);
  {
    wxBusyCursor wait;
    // Runs before the test at the end of the method, which relies on the loggedOnHolder worked out
    // in here from the edited holders.
    owner_->ApplyIdPerms(node_, entry);
    applGroupRefused_ = AdmApplyApplGroupPerms(d.userId, d.uid) == -1 ? 1 : 0;
    folderRefused_ = AdmApplyFolderPerms(d.userId, d.uid) == -1 ? 1 : 0;
    ApplyMemberships(entry);
  }
  SendChangeReport(entry, kAdmUserChange.update);
  const uint16_t admin = AdmLogonAdminWord(node_);
  // An administrator who managed this user just as a holder may have given that up with this save.
  // The node's caches are then cleared and the selection shown again.
  if ((admin & (kAdmAuthSystem | kAdmAuthUser)) == 0 && owner_->loggedOnHolder == 0) {
    if (CAdminTreeView* tree = CAdminTreeView::Instance()) {
      tree->ClearNodeCaches(node_, AdmCurrentCategory());
      tree->ShowSelection();
    }
    // The cached entries are gone from the node, so the sheet must not reach for its target when
    // it is released.
    owner_->clearTarget();
  }
  return true;
}

void CUserGeneralPage::SendChangeReport(QvrUserEntry* user, int index) {
  const int mode = owner_->mode();
  // The rows on the entry date from before the save, so they are dropped before the report is made
  // up.
  if (QvrCs_GetIdPermCount(user) > 0) QvrCs_FreeIdPerms(user);
  std::vector<AdmOldIdHolder> holders;
  // Pairs each holder with the bits it had when it entered the sheet and a mark for those added
  // here. The list is handed on in update alone, where there is an earlier state to compare.
  for (const AdmIdPermHolder& h : owner_->holders())
    holders.push_back({static_cast<uint32_t>(h.number), h.loadedBits, h.exists == 0});
  // Points into old_, so FreeOldValues may not run until the report is done; OnApply keeps that
  // order.
  QvrUserFields old = user_sheet_impl::viewOf(old_, oldHasPrinter_);
  const int rc = AdmChangeReport(node_, user, mode, owner_->oldGroups.c_str(), haveOld_ ? &old : nullptr,
                                 owner_->idPermsChanged, mode == kAdmSheetUpdate ? &holders : nullptr,
                                 membershipsChanged_, applGroupRefused_, folderRefused_);
  // A result other than 0 from the report step means that no change report is sent.
  if (rc != 0) return;
  AdmSendChangeReport(node_, index, QvrCs_GetUserName(user), QvrCs_GetUserUid(user), nullptr, -1);
}

int CUserGeneralPage::ApplyMemberships(QvrUserEntry* user) {
  QvrHandle* handle = node_->handle;
  for (QvrGroupEntry* g = QvrCs_FirstGroup(handle); g != nullptr; g = QvrCs_NextGroup(g)) {
    const AdmGroupRowState* state = AdmGroupState(g, false);
    // A group without a state was neither loaded nor touched in this sheet, so there is nothing to
    // send for it.
    if (state == nullptr) continue;
    const int sent = AdmSendMemberEdit(handle, g, user, state->work1, state->work2);
    // Below 0 nothing was sent for this group, 0 is success, and anything above ends the walk. The
    // change mark is set in both of the latter cases, since a request went out.
    if (sent < 0) continue;
    membershipsChanged_ = 1;
    if (sent != 0) return 1;
  }
  return 0;
}
