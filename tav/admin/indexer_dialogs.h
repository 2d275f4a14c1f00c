// The dialogs of the graphical line-data indexer: the trigger and index
// dialogs that add, change and delete TRIGGERn and INDEXn, the list window of
// all definitions beside the indexer window, and the read-only display of
// the whole parameter text. Each reads its mode and entry number from
// AdmIndexerWindowState() and changes the tables of indexer_parms.h at once.
#pragma once

#include <string>

#include "platform/ui/dialog.h"

namespace adm_indexer_dialogs {
// Trigger dialog.
inline constexpr int kTriggerTemplate = 1125;
inline constexpr int kTriggerNumber = 1881;
inline constexpr int kTriggerType = 1882;
inline constexpr int kTriggerText = 1883;
inline constexpr int kColumnAny = 1905;
inline constexpr int kColumnAt = 1906;
inline constexpr int kColumnControl = 1907;
inline constexpr int kRecordNone = 1856;
inline constexpr int kRecordRange = 1857;
inline constexpr int kRangeFirst = 1884;
inline constexpr int kRangeLast = 1885;
// Index dialog.
inline constexpr int kIndexTemplate = 1126;
inline constexpr int kIndexNumber = 1888;
inline constexpr int kIndexName = 1887;
inline constexpr int kIndexType = 1886;
inline constexpr int kBreakYes = 1889;
inline constexpr int kBreakNo = 1890;
inline constexpr int kBreakLabel = 1902;
inline constexpr int kFieldsOut = 1891;
inline constexpr int kFieldsIn = 1892;
inline constexpr int kMoveIn = 1893;
inline constexpr int kMoveOut = 1894;
inline constexpr int kIndexNumberLabel = 1960;
// List window.
inline constexpr int kListTemplate = 1128;
inline constexpr int kListTriggers = 1954;
inline constexpr int kListIndexes = 1955;
inline constexpr int kListFields = 1956;
inline constexpr int kListModify = 1958;
inline constexpr int kListDelete = 1003;
inline constexpr int kListForward = 1959;
// Parameter display.
inline constexpr int kDisplayTemplate = 1079;
inline constexpr int kDisplayEdit = 1795;
// Texts.
inline constexpr int kTextAdd = 63065;
inline constexpr int kTextModify = 63066;
inline constexpr int kTextDelete = 63871;
inline constexpr int kTextTriggerTitle = 63864;
inline constexpr int kTextIndexTitle = 63869;
inline constexpr int kTextGroup = 63786;
inline constexpr int kTextFloat = 63788;
inline constexpr int kTextGroupRange = 63837;
inline constexpr int kTextPage = 63838;
inline constexpr int kTextPageRange = 63839;
inline constexpr int kTextColumnAt = 63890;
inline constexpr int kTextDisplayTitle = 63876;
inline constexpr int kTextRangeHalf = 62239;
inline constexpr int kTextRangeFirst = 62240;
inline constexpr int kTextRangeLast = 62241;
inline constexpr int kTextColumn = 62243;
inline constexpr int kTextTriggerEmpty = 62245;
inline constexpr int kTextControlText = 62249;
inline constexpr int kTextIndexNoField = 62247;
inline constexpr int kTextIndexNoName = 62248;
inline constexpr int kTextIndexNameTaken = 62259;
inline constexpr int kTextRemove = 62260;
inline constexpr int kTextInUse = 62261;
}  // namespace adm_indexer_dialogs

class CTriggerDlg : public ostrell::ui::Dialog {
 public:
  explicit CTriggerDlg(wxWindow* parent);

  // Checks the controls and stores the trigger; false after the message of
  // the first refusal (the entry is then unchanged).
  bool StoreTrigger();

 protected:
  bool OnInitDialog() override;
  void OnOK() override;

 private:
  int chosenNumber() const;
  bool groupType() const;
  void followNumberAndType();
  void showRecordDistance();
  void showControlByte();
  void enableRange(bool on);

  int mode_ = 0;
  int selectionRecord_ = 0, selectionColumn_ = 0;
  std::string savedText_;
};

class CIndexDlg : public ostrell::ui::Dialog {
 public:
  explicit CIndexDlg(wxWindow* parent);

  bool StoreIndex();

 protected:
  bool OnInitDialog() override;
  void OnOK() override;

 private:
  void fillFromIndex(int index);
  void fillTypes(bool forDropDown);
  std::string chosenType() const;
  void updateMoveIn();
  void followFloating();
  void move(bool in);
  void showField(int listId);
  void allowMove(bool in, bool on);

  int mode_ = 0;
  bool moveIn_ = false, moveOut_ = false;
};

class CIndexerListDlg : public ostrell::ui::Dialog {
 public:
  // Made on the heap; the window deletes itself when destroyed.
  static CIndexerListDlg* CreateModeless(wxWindow* indexer);
  ~CIndexerListDlg() override;

  void AddTriggerLine(int number);
  void RemoveTriggerLine(int number);
  void RefillIndexList();
  void RemoveIndexLine(int number);
  void RefillFieldList();
  void RemoveFieldLine(int number);
  // Removes the selections on the page, or unmarks every area in
  // show-definitions mode.
  static void ClearMarks();
  // The list's own commands.
  void ModifyOrDelete(int mode);
  void SelectLine(int listId, int row);

 protected:
  bool OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;

 private:
  explicit CIndexerListDlg(wxWindow* indexer);
  void fill();
  void afterChange(int listId);
  void removeLine(int listId, int textId, int number);

  wxWindow* indexer_;
  bool canEdit_ = false;
};

class CParmDisplayDlg : public ostrell::ui::Dialog {
 public:
  explicit CParmDisplayDlg(wxWindow* parent);

 protected:
  bool OnInitDialog() override;
};
