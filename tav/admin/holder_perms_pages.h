// The permission pages of the user and group sheets: the application groups
// and the folders on which the user or group holds a permission, and that
// permission. The pages load the holder's permissions once, keep every change
// in the sheet's pending lists (pending_perms.h) and leave the requests to
// the sheet's OK.
#pragma once

#include <cstdint>
#include <string>

#include "platform/ui/property_sheet.h"
#include "platform/ui/resource_ids.h"
#include "tav/admin/perms_page_common.h"

class CGroupSheet;
class CUserSheet;
class wxListBox;
struct AdmServerNode;

namespace adm_ids {
inline constexpr ostrell::ui::DialogId kDialogIdApplGroupPerms{1058};
inline constexpr int kIdApplGroupsWithout = 1352, kIdApplGroupsWith = 1499;
inline constexpr int kIdApplGroupAdd = 1483, kIdApplGroupRemove = 1484;
inline constexpr ostrell::ui::DialogId kDialogIdFolderPerms{1060};
inline constexpr int kIdFoldersWithout = 1506, kIdFoldersWith = 1507;
inline constexpr int kIdFolderAdd = 1510, kIdFolderRemove = 1509;
}  // namespace adm_ids

// The two lists, Add and Remove, and the sheet the page belongs to.
class CIdPermsPageBase : public ostrell::ui::PropertyPage {
 public:
  struct Controls {
    int without, with, add, remove;
  };
  CIdPermsPageBase(int templateId, std::string title, const Controls& controls, CUserSheet* user, CGroupSheet* group);

  bool OnInitPage() override;
  bool OnSetActive() override;

  // False when the page could not load what it shows: it stays empty and grey.
  bool filled() const { return filled_; }
  // The object shown, "" for none.
  const std::string& currentEntry() const { return current_; }

  // ShowEntry: the selected object of the right list after the current one
  // was checked and saved.
  bool ShowEntry();
  void OnAdd();
  void OnRemove();
  void OnWithoutSelect();

 protected:
  int mode() const;
  AdmServerNode* node() const;
  // The user or group whose permissions are shown: the copied one in mode 8.
  int32_t holderId() const;
  std::string holderName() const;
  void clearCopyFlag(bool applGroups);
  bool viewMode() const;
  wxListBox* list(int id) const { return lists_.list(id); }
  void fitAll(int id) { lists_.fitAll(id); }

  // What differs between the application groups and the folders.
  virtual void Prepare() = 0;
  virtual bool LoadPending() = 0;  // false after the failure was shown
  virtual std::vector<std::string> ObjectNames() const = 0;
  virtual std::vector<std::string> PendingNames() const = 0;
  virtual bool CheckInput() = 0;
  virtual void SaveValues(const std::string& name) = 0;
  virtual void ShowValues(const std::string& name) = 0;
  virtual bool AddObject(const std::string& name) = 0;  // false: nothing added
  virtual void RemoveObject(const std::string& name) = 0;
  virtual bool SaveBeforeWithoutSelect() = 0;

  void SaveCurrent();

  Controls controls_;
  CUserSheet* user_;
  CGroupSheet* group_;

 private:
  bool Fill();

  std::string current_;
  bool entered_ = false, filled_ = false;
  AdmFittedLists lists_;
};

class CApplGrpsPermsPage : public CIdPermsPageBase {
 public:
  explicit CApplGrpsPermsPage(CUserSheet* sheet);
  explicit CApplGrpsPermsPage(CGroupSheet* sheet);

  bool OnKillActive() override;
  bool CheckRestriction();
  void SaveEntry();
  void OnBox(int id);

 protected:
  void Prepare() override;
  bool LoadPending() override;
  std::vector<std::string> ObjectNames() const override;
  std::vector<std::string> PendingNames() const override;
  bool CheckInput() override { return CheckRestriction(); }
  void SaveValues(const std::string& name) override;
  void ShowValues(const std::string& name) override;
  bool AddObject(const std::string& name) override;
  void RemoveObject(const std::string& name) override;
  bool SaveBeforeWithoutSelect() override;
};

class CFldrsPermsPage : public CIdPermsPageBase {
 public:
  explicit CFldrsPermsPage(CUserSheet* sheet);
  explicit CFldrsPermsPage(CGroupSheet* sheet);

  bool OnKillActive() override;
  // The HITS choice is valid; it becomes the edit HITS.
  bool CheckHits();
  void SaveEntry();
  void OnBox(int id);
  void OnHitsRadio(int id);

 protected:
  void Prepare() override;
  bool LoadPending() override;
  std::vector<std::string> ObjectNames() const override;
  std::vector<std::string> PendingNames() const override;
  bool CheckInput() override { return CheckHits(); }
  void SaveValues(const std::string& name) override;
  void ShowValues(const std::string& name) override;
  bool AddObject(const std::string& name) override;
  void RemoveObject(const std::string& name) override;
  bool SaveBeforeWithoutSelect() override;
};
