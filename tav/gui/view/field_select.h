// The line-data field selection dialog (template 141): which fields of the
// document's layouts the logical view displays and in which order, how many
// leading fields stay when scrolling sideways, and whether the header rows
// stay at the top. The dialog writes straight into the document's current
// view; the caller re-applies the document's options after OK.
#pragma once

#include <vector>

#include "platform/ui/dialog.h"
#include "platform/ui/resource_ids.h"

class wxCommandEvent;
struct QvrOpenDoc;

namespace gui_ids {
inline constexpr ostrell::ui::DialogId kDialogFieldSelect{141};
inline constexpr ostrell::ui::ControlId kControlAllFields{325};
inline constexpr ostrell::ui::ControlId kControlShownFields{326};
inline constexpr ostrell::ui::ControlId kControlAddFields{327};
inline constexpr ostrell::ui::ControlId kControlRemoveFields{328};
inline constexpr ostrell::ui::ControlId kControlLockHeader{323};
inline constexpr ostrell::ui::ControlId kControlLockedFields{324};
inline constexpr ostrell::ui::ControlId kControlDefinitionOrder{426};
inline constexpr ostrell::ui::ControlId kControlFieldGroupFirst{329};
inline constexpr ostrell::ui::ControlId kControlFieldGroup330{330};
inline constexpr ostrell::ui::ControlId kControlFieldGroup331{331};
inline constexpr ostrell::ui::ControlId kControlFieldGroup332{332};
inline constexpr ostrell::ui::ControlId kControlFieldGroupLast{333};
inline constexpr ostrell::ui::TextId kTextLockedFieldsTooMany{10050};
inline constexpr ostrell::ui::TextId kTextDisplayFieldsFull{10052};
}  // namespace gui_ids

inline constexpr int kGuiMaxDisplayFields = 30;

class CFieldSelectDlg : public ostrell::ui::Dialog {
 public:
  CFieldSelectDlg(wxWindow* parent, QvrOpenDoc* doc);

  // Appends the fields selected in 325 to 326 (327 or a double click).
  void addSelected();
  // Deletes the selected entries of 326 (328 or a double click).
  void removeSelected();
  // Applies the show-all rule of 426 after its check changed.
  void applyDefinitionOrder();

 protected:
  bool OnInitDialog() override;
  void OnOK() override;

 private:
  std::vector<int> selected(int listId) const;
  void select(int listId, const std::vector<int>& rows);
  void updateButtons();

  QvrOpenDoc* doc_;
  std::vector<int> shown_;  // field indexes of 326, in its order
  // What 426 put aside: the selections of both lists and the enabled state
  // of the controls it disables.
  std::vector<int> savedAll_, savedShown_;
  std::vector<std::pair<int, bool>> savedEnabled_;
};

// Runs the dialog modal over the document's current view.
int GuiRunFieldSelectDialog(wxWindow* parent, QvrOpenDoc* doc);
