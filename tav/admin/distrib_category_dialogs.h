// The small windows through which the definition window adds, edits and
// shows the entries of its categories: one user, several groups, a named
// query, several folders, a client kind with its languages, the label, a
// file entry, and the custom font mappings of a folder.
//
// Each runs modal on the definition window in its sub-dialog mode (0 add,
// 2 edit, 3 view) for its current item: the category when adding, the entry
// when editing. In view mode the controls are disabled and OK changes
// nothing.
#pragma once

#include <wx/treectrl.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/ui/dialog.h"
#include "tav/admin/distrib_def_dialog.h"

// The windows of the categories, by category, as the definition window
// runs them (the font mappings: adding a folder's files, or showing one).
std::array<AdmDistribCategoryDialog, kDdCategoryCount> AdmDistribStandardCategoryDialogs();

// The public named queries of a folder, in the folder's order; false when
// the folder could not be opened. Tests put their own lister in.
using AdmDistribQueryLister =
    std::function<bool(AdmServerNode* node, const std::string& folder, std::vector<std::string>* names)>;
AdmDistribQueryLister& AdmDistribNamedQueries();

// The client kinds' languages: the code of a language text of the list
// (compared without case), "" when none.
std::string DistribLanguageCode(const std::string& languageText);

// What the category windows share: the definition window, the mode and
// the entry they work on.
class CDistribCategoryDlg : public ostrell::ui::Dialog {
 public:
  CDistribCategoryDlg(int templateId, CDistribDefDlg& def);

 protected:
  bool adding() const { return def_.subMode() == 0; }
  bool viewing() const { return def_.subMode() == 3; }
  // The title text with the mode's word inserted.
  void setModeTitle(int titleText);
  // The entry being edited (the current item), its text and data.
  wxTreeItemId entry() const { return def_.currentItem(); }
  std::string entryText() const;
  std::string entryData() const { return def_.itemData(entry()); }
  // Inserts an entry under the category being added to and selects it.
  wxTreeItemId insertEntry(int category, const std::string& text, const std::string& data);
  // OK's end: the new entry inserted, or the edited entry's data replaced.
  void storeEntryAndEnd(int category, const std::string& text, const std::string& data);
  // A new entry's proposed name: the text with the category's next number.
  void proposeName(int control, int text, int category);
  void disable(std::initializer_list<int> ids);

  CDistribDefDlg& def_;
};

class CDistribUserDlg : public CDistribCategoryDlg {
 public:
  explicit CDistribUserDlg(CDistribDefDlg& def);

 protected:
  bool OnInitDialog() override;
  void OnOK() override;
};

// Groups (template 1073) and folders (1074): several chosen at once.
class CDistribAddNamesDlg : public CDistribCategoryDlg {
 public:
  CDistribAddNamesDlg(int templateId, CDistribDefDlg& def, int category);

 protected:
  bool OnInitDialog() override;
  void OnOK() override;

 private:
  int category_;
  int listId_;
};

class CDistribAddGroupsDlg : public CDistribAddNamesDlg {
 public:
  explicit CDistribAddGroupsDlg(CDistribDefDlg& def);
};

class CDistribAddFoldersDlg : public CDistribAddNamesDlg {
 public:
  explicit CDistribAddFoldersDlg(CDistribDefDlg& def);
};

class CDistribQueryDlg : public CDistribCategoryDlg {
 public:
  explicit CDistribQueryDlg(CDistribDefDlg& def);
  int LoadNamedQueries();
  void EnsureFolderEntry(const std::string& folder);

 protected:
  bool OnInitDialog() override;
  void OnOK() override;

 private:
  void onFolderChanged();
};

class CDistribClientDlg : public CDistribCategoryDlg {
 public:
  explicit CDistribClientDlg(CDistribDefDlg& def);

 protected:
  bool OnInitDialog() override;
  void OnOK() override;

 private:
  void onKindChanged();
  void onLanguageChecked(int row);
  // The three languages the reduced client lacks: enabled or not (and then unchecked).
  void enableFullLanguages(bool on);
  bool languageEnabled(int row) const;
  std::vector<std::string> disabled_;
};

class CDistribLabelDlg : public CDistribCategoryDlg {
 public:
  explicit CDistribLabelDlg(CDistribDefDlg& def);

 protected:
  bool OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;

 private:
  void onBrowse();
  std::string kind_;
};

class CDistribFileDlg : public CDistribCategoryDlg {
 public:
  explicit CDistribFileDlg(CDistribDefDlg& def);

 protected:
  bool OnInitDialog() override;
  void OnOK() override;
};

class CDistribFontMapDlg : public CDistribCategoryDlg {
 public:
  explicit CDistribFontMapDlg(CDistribDefDlg& def);
  // Lists the mapping files of the folder in 2007.
  void Refresh();

 protected:
  bool OnInitDialog() override;
  void OnOK() override;

 private:
  void onBrowse();
  void updateDefault();
};

class CDistribFontMapViewDlg : public CDistribCategoryDlg {
 public:
  explicit CDistribFontMapViewDlg(CDistribDefDlg& def);

 protected:
  bool OnInitDialog() override;
};
