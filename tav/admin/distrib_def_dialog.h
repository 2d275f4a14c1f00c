// The data-distribution definition window: adds, copies, changes and shows
// one definition of type 'F' as a tree of its categories and their entries,
// keeps the label and font-mapping documents in step with the entries and
// stores the definition's text.
//
// It opens in the process-wide mode of its kind (0 add, 8 add from the
// selected definition, 2 update, 3 view) on the current server; the source
// definition is the object list's selected row. The category windows that
// add and edit entries are reached through AdmDistribCategoryDialogs(),
// which starts with the program's own; a category without one offers no Add
// and no Edit.
#pragma once

#include <wx/treectrl.h>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/dialog.h"
#include "tav/admin/distrib_defs.h"

class wxImageList;
class CDistribDefDlg;

// The process-wide mode of the definition window.
int& AdmDistribDefMode();

// The selected row of the object list the window takes its source from
// (name, description); unset: the list's own selection.
struct AdmDistribSelection {
  bool set = false;
  std::string name;
  std::string info;
};
AdmDistribSelection& AdmDistribSelectedRow();
// The row a window takes its source from: the one set, else the list's
// first selected row (empty with none).
AdmDistribSelection AdmDistribSourceRow();
// The name and description a definition or a distribution group is stored
// under are given (the name without the special characters of
// AdmHasNoSpecialChars kind specialKind); false after the message.
bool AdmDistribNameAndInfoValid(wxWindow* dialog, const std::string& name, const std::string& info, int specialKind);
// A window's title: the title text with %1 the mode's word.
std::string AdmDistribTitle(int titleText, int modeText);

// Runs the definition window in the mode on the object list's selected row.
int AdmRunDistribDefDlg(wxWindow* parent, int mode);

// A category's window: runs modal on the definition window in the
// sub-dialog mode (0 add, 2 edit, 3 view) for the current item; answers the
// button that ended it (kIdOk, kIdCancel).
using AdmDistribCategoryDialog = std::function<int(CDistribDefDlg&)>;
std::array<AdmDistribCategoryDialog, kDdCategoryCount>& AdmDistribCategoryDialogs();

class CDistribDefDlg : public ostrell::ui::Dialog {
 public:
  explicit CDistribDefDlg(wxWindow* parent);
  ~CDistribDefDlg() override;
  // The definition window now open, or null.
  static CDistribDefDlg* Current();

  // Images of the tree: categories 0 to 7, the root, an entry.
  static constexpr int kImageRoot = 8;
  static constexpr int kImageEntry = 9;

  // For the category windows.
  int subMode() const { return subMode_; }
  wxTreeCtrl* tree() const { return tree_; }
  wxTreeItemId rootItem() const { return root_; }
  wxTreeItemId currentItem() const { return current_; }
  wxTreeItemId categoryItem(int category) const;
  int count(int category) const { return counts_[static_cast<size_t>(category)]; }
  void addCount(int category, int n) { counts_[static_cast<size_t>(category)] += n; }
  int categoryCount() const { return categoryCount_; }
  void DisableAdd();
  std::string& pendingLabelFile() { return docs_.pendingLabelFile; }
  void SetLabelName(const std::string& label, bool removed);
  void AddCurrentMapping(const std::string& text) { currentMaps_.push_back(text); }
  const std::vector<std::string>& currentMappings() const { return currentMaps_; }
  // Replaces the entry's data text.
  void SetItemDataText(wxTreeItemId item, const std::string& data);
  // Every entry of the category goes, without a question.
  void RemoveCategoryEntries(wxTreeItemId category);
  // Inserts an item (image -1: the entry icon) with a copy of the data text
  // (none: null) under the parent after insertAfter (or sorted by text when
  // insertAfter is not ok); the new item, or none.
  wxTreeItemId InsertTreeItem(const std::string& text, int image, const char* data, wxTreeItemId parent,
                              wxTreeItemId insertAfter = wxTreeItemId());
  void FreeItemData();

  // The entry's data text ("" when none).
  std::string itemData(wxTreeItemId item) const;
  // The category (0 to 7) of a category item or of an entry; -1 for the root.
  int categoryOf(wxTreeItemId item) const;

  int WriteDefinition();
  int ReadDefinition(const std::string& sourceName);
  void UpdateButtons();

  // The document operations, as the object list's commands call them.
  int RetrieveDefinition(const char* name, char type) { return docs_.RetrieveDefinition(name, type); }
  int StoreDefinition(char type) { return docs_.StoreDefinition(type); }
  int DeleteStoredDefinition(char type) { return docs_.DeleteStoredDefinition(type); }
  int DeleteLabelDocs(const char* unused, const char* name) { return docs_.DeleteLabelDocs(unused, name); }
  int DeleteFontMapDocs(const char* mapping, const char* name) { return docs_.DeleteFontMapDocs(mapping, name); }
  AdmDistribDocs& docs() { return docs_; }

  // Button handlers, also for tests that drive them by id.
  void OnAdd();
  void OnRemove();
  void OnEdit();

 protected:
  bool OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;

 private:
  void onSelChanged(wxTreeEvent& event);
  void onActivated(wxTreeEvent& event);
  void removeEntry(wxTreeItemId item);
  bool checkFields();
  void syncFontMapDocs(const std::string& defName);
  bool nameFits(const std::string& text, const char* field) const;
  bool canAdd(int category);
  std::vector<wxTreeItemId> children(wxTreeItemId parent) const;
  bool hasEntryText(int category, const std::string& text) const;
  void close(int code);

  AdmDistribDocs docs_;
  std::array<int, kDdCategoryCount> counts_{};
  std::array<wxTreeItemId, kDdCategoryCount> categories_{};
  int categoryCount_ = kDdFontMaps;
  int subMode_ = 0;
  bool hadLabel_ = false;
  bool labelRemoved_ = false;
  std::vector<std::string> currentMaps_;
  std::vector<std::string> removedMaps_;
  std::vector<std::string> storedNames_;
  wxTreeCtrl* tree_ = nullptr;
  std::unique_ptr<wxImageList> images_;
  wxTreeItemId root_, current_;
  bool updating_ = false;
};
