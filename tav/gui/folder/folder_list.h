// The folder list (template 116): the chooser of the open-folder command. It
// lists the folders of the logon's folder list, name and description, in a
// CColumnList sized to them, lets the user search the list through the find
// dialog's list form, and hands the chosen folder back to the command.
#pragma once

#include "platform/ui/dialog.h"
#include "platform/ui/resource_ids.h"

namespace gui_ids {
inline constexpr ostrell::ui::DialogId kDialogFolderList{116};
inline constexpr ostrell::ui::ControlId kControlFolderList{294};
inline constexpr ostrell::ui::ControlId kControlFolderFind{283};
inline constexpr ostrell::ui::ControlId kControlFolderFindPrevious{284};
inline constexpr ostrell::ui::ControlId kControlFolderFindNext{285};
inline constexpr ostrell::ui::TextId kTextFolderNotFound{10010};
inline constexpr ostrell::ui::TextId kTextFolderNotFoundBefore{10011};
inline constexpr ostrell::ui::TextId kTextFolderNotFoundAfter{10012};
}  // namespace gui_ids

class CColumnList;
class wxCommandEvent;

// Where CFolderListDlg::FindInList starts and which way it walks.
enum class GuiFolderFind { FromStart = 0, Backwards = 1, Forwards = 2 };

class CFolderListDlg : public ostrell::ui::Dialog {
 public:
  explicit CFolderListDlg(wxWindow* parent);

  // After OK: the index of the chosen folder in the logon's folder list; -1 otherwise.
  int chosen() const { return chosen_; }
  CColumnList* list() const { return list_; }
  // Searches the item texts for the find history's newest text; the first
  // match becomes the current item. Tells the user when there is none.
  bool FindInList(GuiFolderFind direction);

 protected:
  bool OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;

 private:
  void OnFind(wxCommandEvent& event);
  void OnFindPrevious(wxCommandEvent& event);
  void OnFindNext(wxCommandEvent& event);
  void onHelp(wxCommandEvent& event);
  void onDoubleClick(wxCommandEvent& event);
  // After a find in one direction: its button stays when found (and the
  // other is enabled), else it is disabled and the other takes the focus.
  void afterStep(bool found, int self, int other);

  CColumnList* list_ = nullptr;
  int chosen_ = -1;
};

// The main frame's folder list hook: runs the dialog and answers the choice.
void GuiInstallFolderListHooks();
