// The logical-view pages of the application sheet. On the fields page the
// administrator cuts the records of a line-data report into up to 30
// columns, each with a heading and optionally the group field it shows, and
// gives the rows and the text by which a page header is recognised. On the
// views page he defines the named views of the application and of each
// user or group that holds views of their own: zoom, colours, image and
// text rendering and, for line data, the order and locking of the fields.
//
// Both pages work on the sheet's shared state: the fields list and the
// holder list with each holder's working option text. They commit the
// application's own option text when they are left.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/property_sheet.h"
#include "platform/ui/resource_ids.h"

class CApplSheet;
class wxListBox;

namespace adm_ids {
// The logical view fields page.
inline constexpr ostrell::ui::DialogId kDialogApplViewFields{1111};
inline constexpr ostrell::ui::ControlId kLvfHeadings{1422};
inline constexpr ostrell::ui::ControlId kLvfNumbers{1439};
inline constexpr ostrell::ui::ControlId kLvfHeading{1416};
inline constexpr ostrell::ui::ControlId kLvfStart{1417};
inline constexpr ostrell::ui::ControlId kLvfEnd{1420};
inline constexpr ostrell::ui::ControlId kLvfFieldName{1587};
inline constexpr ostrell::ui::ControlId kLvfAdd{1425};
inline constexpr ostrell::ui::ControlId kLvfRemove{1426};
inline constexpr ostrell::ui::ControlId kLvfDefine{1965};
inline constexpr ostrell::ui::ControlId kLvfPageHeaderRows{1428};
inline constexpr ostrell::ui::ControlId kLvfFieldHeaderRows{1429};
inline constexpr ostrell::ui::ControlId kLvfValueRow{1430};
inline constexpr ostrell::ui::ControlId kLvfValueColumn{1431};
inline constexpr ostrell::ui::ControlId kLvfValueText{1432};
// The logical views page.
inline constexpr ostrell::ui::DialogId kDialogApplViews{1112};
inline constexpr ostrell::ui::ControlId kLvHolderList{1257};
inline constexpr ostrell::ui::ControlId kLvHolders{1494};
inline constexpr ostrell::ui::ControlId kLvUsers{1220};
inline constexpr ostrell::ui::ControlId kLvAddHolders{1254};
inline constexpr ostrell::ui::ControlId kLvRemoveHolder{1252};
inline constexpr ostrell::ui::ControlId kLvViews{1397};
inline constexpr ostrell::ui::ControlId kLvViewName{1394};
inline constexpr ostrell::ui::ControlId kLvAddView{1413};
inline constexpr ostrell::ui::ControlId kLvDeleteView{1414};
inline constexpr ostrell::ui::ControlId kLvDefault{1395};
inline constexpr ostrell::ui::ControlId kLvZoom{1317};
inline constexpr ostrell::ui::ControlId kLvContrast{2048};
inline constexpr ostrell::ui::ControlId kLvBrightness{2049};
inline constexpr ostrell::ui::ControlId kLvCopyGroup{1988};
inline constexpr ostrell::ui::ControlId kLvGrayscale{2052};
inline constexpr ostrell::ui::ControlId kLvImageColor{1373};
inline constexpr ostrell::ui::ControlId kLvBackColor{1987};
inline constexpr ostrell::ui::ControlId kLvHeaderColor{2168};
inline constexpr ostrell::ui::ControlId kLvHighlightColor{1986};
inline constexpr ostrell::ui::ControlId kLvOverstrike{2200};
inline constexpr ostrell::ui::ControlId kLvImageIntensity{1985};
inline constexpr ostrell::ui::ControlId kLvTextFidelity{1989};
inline constexpr ostrell::ui::ControlId kLvLockedFields{1411};
inline constexpr ostrell::ui::ControlId kLvLockHeader{1409};
inline constexpr ostrell::ui::ControlId kLvFieldOrder{1403};
}  // namespace adm_ids

// Offered beside the group's fields for a column that shows none.
inline constexpr const char* kAdmNoViewFieldName = "*NONE";
inline constexpr size_t kAdmMaxViewFields = 30;
inline constexpr size_t kAdmMaxViews = 20;

// Removes the field with that heading from the sheet's list, numbers the
// later ones down and keeps every holder's views consistent; false when no
// field has the heading.
bool AdmRemoveViewField(CApplSheet& sheet, const std::string& heading);
// Field `removed` is gone: in every view of every holder its number leaves
// the field order and the numbers above it go down by one, and the locked
// count drops for each of its places among the locked fields. A holder
// whose text changed is marked changed so that the sheet sends it; the views
// page then reads its current holder afresh.
void AdmRenumberViewFields(CApplSheet& sheet, int removed);
// The same in one option text; true when a view changed.
bool AdmRenumberViewFieldsInText(std::string& text, int removed);
// Makes a holder of a user (uid) or group ("+name", gid) with the sheet's
// scratch text as its views; one the administrator adds (state 0, not on the
// server) starts without views.
void AdmAddViewHolder(CApplSheet& sheet, int id, const std::string& name, int state, int onServer);
// In update and view mode the holder is kept for deletion on the server; in
// the add modes it goes.
void AdmRemoveViewHolder(CApplSheet& sheet, const std::string& name);

class CLVFieldsPage : public ostrell::ui::PropertyPage {
 public:
  explicit CLVFieldsPage(CApplSheet* sheet);

  bool OnInitPage() override;
  bool OnSetActive() override;
  bool OnKillActive() override;

  // The shown field's values into its entry; false after the message.
  bool StoreField();
  // The header values and the fields into the option text, which is then
  // committed; false after the message.
  bool StoreLayout();
  // A new field from the controls; false after the message.
  bool AddField();
  void RemoveField();
  // Stores the page and runs the logical-view definer on a sample file;
  // after its OK the page shows the layout it defined. The definer's result
  // (0 when it did not run).
  int DefineGraphically();
  // The position of the field the controls show, -1 none.
  int shownField() const { return shown_; }

 private:
  struct Input {
    std::string heading, name, start, end;
    int32_t startColumn = 0, endColumn = 0;
  };
  Input ReadInput() const;
  // The checks of a field's values; `self` is the position the heading may
  // equal (-1 none).
  bool CheckField(Input& in, int self);
  void ShowField(int index);
  void ClearField();
  void FillFieldNames();
  void ApplyEnables();
  void OnHeadingSelected();
  void OnNumberSelected();
  void fit(const std::string& text);
  void fitAll();
  // The definer's layout from the committed option text into the page and
  // the sheet's field list; the holders take the texts it saved for them.
  void TakeDefinedLayout();

  CApplSheet* owner_;
  int shown_ = -1;
  bool valid_ = true;
  int widest_ = 0;
};

class CLogViewsPage : public ostrell::ui::PropertyPage {
 public:
  explicit CLogViewsPage(CApplSheet* sheet);

  bool OnInitPage() override;
  bool OnSetActive() override;
  bool OnKillActive() override;

  // The shown view's values into the scratch text; false after the message.
  bool StoreView();
  // The current holder's scratch text into its entry; false after the message.
  bool StoreHolder();
  bool AddView();
  void DeleteView();
  void AddHolders();
  void RemoveHolder();
  // Makes the holder chosen in the drop-down list the current one.
  void SelectHolder();
  // The view chosen in the view list into the controls.
  void ShowSelectedView();
  int shownView() const { return shownView_; }

 private:
  bool viewsPossible() const;
  bool lineData() const;
  void ShowView(int index);
  // The view keys from the controls into the scratch text under the name.
  void WriteView(const std::string& name);
  void GrayscaleRule();
  void ApplyEnables();
  void FillUsers();
  void OnUsersSelected();
  void OnHoldersListSelected();
  void fit(int id, const std::string& text);
  void fitAll(int id);
  int& widest(int id);

  CApplSheet* owner_;
  int shownView_ = -1;
  bool valid_ = true;
  int widestHolders_ = 0, widestUsers_ = 0, widestViews_ = 0;
};
