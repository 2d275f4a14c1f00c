// The permissions page of the application group sheet: who may do what with
// the group. The page edits the sheet's permission list in place, one holder
// at a time; the sheet sends the changes when it is confirmed.
#pragma once

#include <string>
#include <vector>

#include "tav/admin/perms_page_common.h"

class CApplGrpSheet;

namespace adm_ids {
inline constexpr ostrell::ui::DialogId kDialogApplGroupPerms{1099};
inline constexpr int kApplGroupHolders = 1291;
inline constexpr int kApplGroupAvailable = 1220;
inline constexpr int kApplGroupHolderAdd = 1286;
inline constexpr int kApplGroupHolderRemove = 1285;
}  // namespace adm_ids

class CAGPermsPage : public CObjPermsPageBase {
 public:
  explicit CAGPermsPage(CApplGrpSheet* sheet);

  bool OnInitPage() override;
  bool OnKillActive() override;

  // The restriction typed for the current holder fits the server.
  bool CheckRestriction();
  // The current holder's entry takes the values shown when they changed.
  void SaveHolder();
  void OnBox(int id);

 protected:
  int SheetMode() const override;
  AdmServerNode* Node() const override;
  std::vector<std::string> EntryNames() const override;
  void AddEntry(int32_t id, const std::string& holder) override;
  void RemoveEntry(const std::string& holder) override;
  bool CheckInput() override { return CheckRestriction(); }
  void ShowValues(const std::string& holder) override;
  void SaveValues(const std::string& holder) override;
  void TakeInput() override;
  void PrepareNewHolders() override;
  void AfterAdd() override;

 private:
  CApplGrpSheet* owner_;
};
