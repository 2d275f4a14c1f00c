// The group sheet: one group of the current server added, copied, updated or
// viewed, with its name, gid, description, owner and members. The member
// edits live in the users' row states until OK, which sends the group, its
// pending permission lists, the member changes and the change report.
#pragma once

#include <cstdint>
#include <string>

#include "platform/ui/property_sheet.h"
#include "tav/admin/perms_page_common.h"
#include "tav/cs/admin/qvradmcache.h"

class wxListBox;
class wxWindow;
struct AdmServerNode;

// The group data the pages edit, copied in and out whole.
struct AdmGroupSheetData {
  int32_t gid = 0;
  char name[21] = {};
  char description[121] = {};
  int32_t ownerId = 0;  // a uid, a gid above 80000, or 0 for none
};

class CGroupGeneralPage;

class CGroupSheet : public ostrell::ui::PropertySheet {
 public:
  CGroupSheet(const std::string& caption, wxWindow* parent);

  bool loaded() const { return pageCount() > 0; }
  int mode() const { return mode_; }
  AdmServerNode* serverNode() const { return node_; }
  CGroupGeneralPage* generalPage() const { return general_; }

  void GetGroupData(AdmGroupSheetData* out) const { *out = data_; }
  void SetGroupData(const AdmGroupSheetData& in) { data_ = in; }

  int32_t editedGid = 0;
  int copyApplGroupPerms = 0, copyFolderPerms = 0;
  std::string oldMembers;

 private:
  int mode_;
  AdmServerNode* node_ = nullptr;
  AdmGroupSheetData data_;
  CGroupGeneralPage* general_ = nullptr;
};

class CGroupGeneralPage : public ostrell::ui::PropertyPage {
 public:
  explicit CGroupGeneralPage(CGroupSheet* sheet);

  bool OnInitPage() override;
  bool OnKillActive() override;
  bool OnApply() override;
  void OnCancel() override;

  void OnAddMembers();
  void OnRemoveMembers();
  // Sends the member changes the users' row states hold; 0 when all went.
  int ApplyMembers(QvrGroupEntry* group);

 private:
  bool InitFields(const std::string& name);
  bool Validate();
  bool AddGroup();
  bool UpdateGroup();
  // A refused add or update: a name or gid taken points at the name, any
  // other result is shown as it came.
  void ShowRefusal(const QvrResult& r, const AdmGroupSheetData& d);
  void SendChangeReport(QvrGroupEntry* group, int index);
  void ResetUserStates();
  void OnOthersChange();
  void OnMembersChange();

  CGroupSheet* owner_;
  AdmServerNode* node_ = nullptr;
  int applGroupRefused_ = 0, folderRefused_ = 0, done_ = 0, membersChanged_ = 0;
  int ownerFlag_ = 0, wasMember_ = 0;
  AdmGroupSheetData old_;
  AdmFittedLists lists_;
};

// The first free gid of the server, or 80001 after the failure was shown.
int32_t AdmGetFreeGid(AdmServerNode* node);

// Runs the sheet in the mode; its result (0 when it did not run).
int AdmRunGroupSheet(wxWindow* parent, int mode);
