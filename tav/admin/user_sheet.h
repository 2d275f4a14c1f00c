// The user sheet: one user of the current server added, copied, updated or
// viewed. The general page holds the logon id, uid, password, description,
// administrator level and time-out, and on OK sends the user and then,
// once the user went through, its holders, its permission lists, its group
// memberships and the change report. The information page holds the
// address texts and the default printer, the groups page the memberships,
// the permissions page the users and groups that may see or change the user.
#pragma once

#include <cstdint>
#include <list>
#include <string>

#include "platform/ui/property_sheet.h"
#include "tav/admin/perms_page_common.h"
#include "tav/cs/admin/qvradmcache.h"

class wxDC;
class wxListBox;
class wxWindow;
struct AdmServerNode;

// The user data the pages edit, copied in and out whole.
struct AdmUserSheetData {
  int32_t uid = 0;
  char userId[21] = {};
  char password[21] = {};
  char description[121] = {};
  char name[61] = {};
  char accountInfo[61] = {};
  char company[61] = {};
  char title[61] = {};
  char address[4][61] = {};
  char department[61] = {};
  char building[61] = {};
  char room[61] = {};
  char phone[33] = {};
  char fax[33] = {};
  char coverPage[61] = {};
  char defaultPrinter[61] = {};
  uint16_t authority = 0;
  int64_t timeOut = 0;
};

// Authority in the pages' coding: one level, four rights.
enum AdmAuthority : uint16_t {
  kAdmAuthApplGroupAdd = 1,
  kAdmAuthFolderAdd = 2,
  kAdmAuthSystem = 4,
  kAdmAuthUser = 8,
  kAdmAuthDefinitions = 16,
  kAdmAuthUserAdd = 32,
  kAdmAuthGroupAdd = 64
};

// One user or group that holds the administration permission on the user.
struct AdmIdPermHolder {
  int32_t number = 0;
  std::string name;  // the user id, or "+" and the group name
  int state = 0;     // 0 to be sent, 1 to be deleted, 2 changed, 5 loaded
  int exists = 0;
  uint32_t bits = 0, loadedBits = 0;
  QvrUserEntry* user = nullptr;
  QvrGroupEntry* group = nullptr;
};
inline constexpr uint32_t kAdmIdPermSee = 1;
inline constexpr uint32_t kAdmIdPermChange = 2;

// The text a password field shows for a password that is kept.
inline constexpr const char* kAdmKeptPassword = "????????";

class CUserGeneralPage;
class CUserInfoPage;
class CUserPermsPage;
class CUsrGpPage;

class CUserSheet : public ostrell::ui::PropertySheet {
 public:
  CUserSheet(const std::string& caption, wxWindow* parent);
  ~CUserSheet() override;

  // False when no page was added (the reason was shown): the sheet is not run.
  bool loaded() const { return pageCount() > 0; }
  int mode() const { return mode_; }
  AdmServerNode* serverNode() const { return node_; }

  void GetUserData(AdmUserSheetData* out) const { *out = data_; }
  void SetUserData(const AdmUserSheetData& in) { data_ = in; }

  int32_t sourceUid = 0;
  int copyMemberships = 0, copyApplGroupPerms = 0, copyFolderPerms = 0;
  std::string oldGroups;
  int idPermsChanged = 0;
  int loggedOnHolder = 0;
  QvrUserEntry* target() const { return target_; }
  void clearTarget() { target_ = nullptr; }
  CUserInfoPage* infoPage() const { return info_; }

  // The holders of the administration permission on the user.
  int LoadTarget();
  void BuildHolderList();
  AdmIdPermHolder* AddHolder(int32_t number, const std::string& name, QvrUserEntry* user, QvrGroupEntry* group,
                             int state, int exists, uint32_t bits);
  void RemoveHolder(const std::string& name);
  uint32_t GetHolderPerms(const std::string& name) const;
  void SetHolderPerms(const std::string& name, uint32_t bits);
  // Sends the holders in list order until one fails: that result, else 0.
  int ApplyIdPerms(AdmServerNode* node, QvrUserEntry* user);
  void FreeHolderList() { holders_.clear(); }
  // Frees the holders and the target's cached rows; the sheet's window
  // outlives the caches, so the runner calls it when the sheet ends.
  void Release();
  const std::list<AdmIdPermHolder>& holders() const { return holders_; }

 private:
  void AddPages();

  int mode_;
  AdmServerNode* node_ = nullptr;
  AdmUserSheetData data_;
  CUserGeneralPage* general_ = nullptr;
  CUserInfoPage* info_ = nullptr;
  CUserPermsPage* perms_ = nullptr;
  CUsrGpPage* groups_ = nullptr;
  std::list<AdmIdPermHolder> holders_;
  QvrUserEntry* target_ = nullptr;
};

class CUserGeneralPage : public ostrell::ui::PropertyPage {
 public:
  explicit CUserGeneralPage(CUserSheet* sheet);

  bool OnInitPage() override;
  bool OnKillActive() override;
  bool OnApply() override;
  void OnCancel() override;

  // Sends the membership changes the group row states hold; 0 when all went.
  int ApplyMemberships(QvrUserEntry* user);

 private:
  bool InitFields(const std::string& name);
  void OnLevel(int radio);
  bool Validate();
  bool CheckServerLengths();
  bool AddUser();
  bool UpdateUser();
  void SendChangeReport(QvrUserEntry* user, int index);
  void ShowFieldError(int textId, const std::string& insert, int control);
  void FreeOldValues();
  bool copySource();

  CUserSheet* owner_;
  AdmServerNode* node_ = nullptr;
  std::string secondPassword_;
  int applGroupRefused_ = 0, folderRefused_ = 0, membershipsChanged_ = 0;
  // The target's values before an update, for the change report.
  AdmUserSheetData old_;
  bool haveOld_ = false;
  bool oldHasPrinter_ = false;
};

class CUserInfoPage : public ostrell::ui::PropertyPage {
 public:
  explicit CUserInfoPage(CUserSheet* sheet);
  bool OnInitPage() override;
  bool OnKillActive() override;

 private:
  CUserSheet* owner_;
};

class CUsrGpPage : public ostrell::ui::PropertyPage {
 public:
  explicit CUsrGpPage(CUserSheet* sheet);
  bool OnInitPage() override;
  bool OnSetActive() override;

  void OnJoin();
  void OnLeave();

 private:
  void OnOthersChange();
  void OnMemberChange();

  CUserSheet* owner_;
  bool entered_ = false;
  AdmFittedLists lists_;
};

class CUserPermsPage : public ostrell::ui::PropertyPage {
 public:
  explicit CUserPermsPage(CUserSheet* sheet);
  bool OnInitPage() override;

  void OnAdd();
  void OnRemove();

 private:
  void OnOthersChange();
  void OnHoldersChange();
  void OnBox(int id);

  CUserSheet* owner_;
  bool readOnly_ = false;
  AdmFittedLists lists_;
};

// The first free uid of the server, or -1 after the failure was shown.
int32_t AdmGetFreeUid(AdmServerNode* node);
// The logged-on administrator of the node: his authority (pages' coding),
// his user id, and whether a number is his uid or one of his gids.
uint16_t AdmLoggedOnAuthority(const AdmServerNode* node);
std::string AdmLoggedOnUserId(const AdmServerNode* node);
bool AdmInLoggedOnList(const AdmServerNode* node, int32_t id);
// The ADMIN word of the session's logon (server coding).
uint16_t AdmLogonAdminWord(const AdmServerNode* node);

// Runs the sheet in the mode; its result (0 when it did not run).
int AdmRunUserSheet(wxWindow* parent, int mode);
