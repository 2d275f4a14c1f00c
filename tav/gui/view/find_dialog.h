// The find dialog (template 115): the text to find with the find history,
// the match-case option, the restriction of a line-data find to one display
// field of the logical view, and the find-all button.
//
// The dialog does not know the document view: the view hands over what the
// dialog needs of it in a GuiFindViewContext and reads back the restriction.
// Without a context the dialog runs in its list form (the folder list's find):
// no field restriction and no find all.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/dialog.h"
#include "platform/ui/resource_ids.h"

namespace gui_ids {
inline constexpr ostrell::ui::DialogId kDialogFind{115};
inline constexpr ostrell::ui::ControlId kControlFindText{210};
inline constexpr ostrell::ui::ControlId kControlFindMatchCase{235};
inline constexpr ostrell::ui::ControlId kControlFindInField{291};
inline constexpr ostrell::ui::ControlId kControlFindField{292};
inline constexpr ostrell::ui::ControlId kControlFindAll{246};
inline constexpr ostrell::ui::TextId kTextFindTextEmpty{10017};
}  // namespace gui_ids

// The process-wide find state the dialogs set and the view's find reads.
struct GuiFindFlags {
  bool matchCase = false;  // kept for the next find
  bool findAll = false;    // set by the find-all button, cleared when a find dialog opens
};
GuiFindFlags& GuiFindState();

// One display field of the logical view, in display order.
struct GuiFindField {
  std::string name;
  int index = 0;  // the field's index in the logical view
};

// What the document view hands the dialog, and what it gets back.
struct GuiFindViewContext {
  bool fromViewFind = false;     // opened by the view's find command
  char viewerClass = 0;          // the document's viewer class letter
  bool documentHasHit = false;   // the document was opened from a hit
  // The view shows line data through a logical view that applies, the
  // document has field layouts and the view displays fields: these fields.
  bool fieldsApply = false;
  std::vector<GuiFindField> fields;
  // The view's restriction of the find to one field: edited by the dialog,
  // put back as it was on Cancel.
  bool restrictToField = false;
  int restrictField = -1;
};

class wxCommandEvent;
class wxMouseEvent;

class CFindDlg : public ostrell::ui::Dialog {
 public:
  // view may be null: the list form.
  CFindDlg(wxWindow* parent, GuiFindViewContext* view);

 protected:
  bool OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;

 private:
  void onInField(wxCommandEvent& event);
  void onFindAll(wxCommandEvent& event);
  void onTextDoubleClick(wxMouseEvent& event);
  void selectField(int fieldIndex);
  // OK's work: false (the dialog stays) when the text is empty.
  bool accept();

  GuiFindViewContext* view_;
  bool savedRestrict_ = false;
  int savedField_ = -1;
};

// Runs the dialog modal: ostrell::ui::kIdOk after a text was taken (the
// history's newest entry), kIdCancel otherwise.
int GuiRunFindDialog(wxWindow* parent, GuiFindViewContext* view);
