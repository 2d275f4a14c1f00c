// The permissions page of the folder sheet: who may use the folder, who may
// administer it, which holders search with field settings of their own, and
// how many hits each may see. The page edits the sheet's holder list in
// place; the sheet sends the changes when it is confirmed (the page itself
// does when the sheet runs without its general page).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tav/admin/perms_page_common.h"

class CFolderSheet;
struct AdmFolderPermEntry;

namespace adm_ids {
inline constexpr int kFolderHolders = 1348;
inline constexpr int kFolderAvailable = 1354;
inline constexpr int kFolderHolderAdd = 1349;
inline constexpr int kFolderHolderRemove = 1350;
}  // namespace adm_ids

class CFPermsPage : public CObjPermsPageBase {
 public:
  explicit CFPermsPage(CFolderSheet* sheet);

  bool OnInitPage() override;
  bool OnSetActive() override;
  bool OnKillActive() override;
  bool OnApply() override;

  // The HITS choice read into the edit values; false after its message.
  bool CheckHits();
  // The current holder's entry takes the values shown when they changed.
  void SaveHolder() { SaveCurrent(); }
  // The holder gets the folder's own field settings and counts.
  void CopyFieldSettings(AdmFolderPermEntry& holder);
  int32_t GetHits() const;
  bool valid() const { return valid_; }

  void OnBox(int id);
  void OnHitsRadio(int id);

 protected:
  int SheetMode() const override;
  AdmServerNode* Node() const override;
  std::vector<std::string> EntryNames() const override;
  void AddEntry(int32_t id, const std::string& holder) override;
  void RemoveEntry(const std::string& holder) override;
  bool CheckInput() override { return CheckHits(); }
  void ShowValues(const std::string& holder) override;
  void SaveValues(const std::string& holder) override;
  void PrepareNewHolders() override;

 private:
  // Whether the boxes are now for the folder's own holder.
  bool forDefaultHolder() const;
  void enableForHolder(bool defaultHolder);

  CFolderSheet* owner_;
  bool valid_ = true;
};
