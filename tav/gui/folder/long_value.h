// The editor of a long IN / NOT IN list value (dialog 110, command 32805):
// the list value of the criterion the user worked in last, in a multi-line
// edit of at most 5000 characters; OK puts it back as one line.
#pragma once

#include <string>

#include "platform/ui/dialog.h"
#include "platform/ui/resource_ids.h"

class CFolderDlg;
struct GuiCriteriaRow;

namespace gui_ids {
inline constexpr ostrell::ui::DialogId kDialogLongValue{110};
inline constexpr ostrell::ui::ControlId kControlLongValueEdit{334};
inline constexpr ostrell::ui::ControlId kControlLongValuePaste{336};
inline constexpr ostrell::ui::CommandId kCommandEditLongValue{32805};
}  // namespace gui_ids

// The end code when no list value had the focus.
inline constexpr int kGuiLongValueNoField = 3;

class CLongValueDlg : public ostrell::ui::Dialog {
 public:
  // The active folder window's list value that last had the focus.
  explicit CLongValueDlg(wxWindow* parent);
  CLongValueDlg(CFolderDlg* folder, wxWindow* parent);

  bool OnInitDialog() override;
  void OnOK() override;

  GuiCriteriaRow* Row() const { return row_; }

 private:
  void OnPaste();
  CFolderDlg* folder_;
  GuiCriteriaRow* row_ = nullptr;
};

// The criteria row whose list value last had the focus in the window, or null.
GuiCriteriaRow* GuiLongValueRow(CFolderDlg* folder);

// The text OK stores: at most 5000 characters, tabs and line ends as blanks.
std::string GuiLongValueText(const std::string& edited);

// Runs the dialog over the active folder window; answers its end code
// (kGuiLongValueNoField when no list value had the focus).
int GuiEditLongValue(wxWindow* parent);
