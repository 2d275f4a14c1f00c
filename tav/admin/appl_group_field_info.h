// The field information page of the application group sheet: the settings
// of one field of the group at a time (its kind, usage and role bits, the
// string settings and the value mappings), with the rules on which
// combinations a field may have. The page writes into the sheet's field
// list whenever another field is shown and when it is left, and checks the
// string settings of every field before it lets the administrator go.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/property_sheet.h"

class CApplGrpSheet;
class wxChoice;
class wxListCtrl;
class wxListEvent;
struct AdmApplGroupFieldEntry;

namespace adm_ids {
inline constexpr int kDialogApplGroupFieldInfo = 1101;
inline constexpr int kInfoFieldLabel = 1264;
inline constexpr int kInfoFieldList = 1129;
inline constexpr int kInfoKindLabel = 1152;
inline constexpr int kInfoKindList = 1120;
inline constexpr int kInfoUsageLabel = 1134;
inline constexpr int kInfoUsageList = 1521;
inline constexpr int kInfoCaseList = 1522;
inline constexpr int kInfoStringTypeList = 1524;
inline constexpr int kInfoLength = 1122;
inline constexpr int kInfoLeading = 1693;
inline constexpr int kInfoStrip = 1690;
inline constexpr int kInfoTrailing = 1692;
inline constexpr int kInfoMappings = 1272;
inline constexpr int kInfoMappingsLabel = 1275;
inline constexpr int kInfoDbValue = 1270;
inline constexpr int kInfoDbValueLabel = 1267;
inline constexpr int kInfoShownValue = 1271;
inline constexpr int kInfoShownValueLabel = 1269;
inline constexpr int kInfoAddMapping = 1273;
inline constexpr int kInfoRemoveMapping = 1274;
inline constexpr int kInfoSegmentDate = 1378;
inline constexpr int kInfoApplId = 1155;
inline constexpr int kInfoExpiration = 1689;
inline constexpr int kInfoUpdatable = 1691;
inline constexpr int kInfoHidden = 1708;
inline constexpr int kInfoFlag100 = 2043;
}  // namespace adm_ids

// One field kind the type list offers: its text and the letters it stands for.
struct AdmFieldKind {
  int text;
  char type, qual;
};
// The nine kinds in the order the type list shows them.
extern const AdmFieldKind AdmFieldKinds[9];
// The kind table's index of a type and qualifier (a date read as 'I'/'D'
// is the date kind), -1 for none.
int AdmFieldKindIndex(char type, char qual);
// 1 when the text is a value of the kind (strings take any text).
int AdmIsValueOfKind(int kindIndex, const char* text);

class CAGFieldInfoPage : public ostrell::ui::PropertyPage {
 public:
  explicit CAGFieldInfoPage(CApplGrpSheet* sheet);

  bool OnInitPage() override;
  bool OnSetActive() override;
  bool OnKillActive() override;

  // What is being edited, for the sheet and for tests.
  uint16_t mask() const { return mask_; }
  // The kind table index of the kind the type list shows, -1 none.
  int kindShown() const;
  // The name of the field shown, empty for none.
  const std::string& fieldShown() const { return shown_; }

  // The events, as the controls send them.
  void LoadField();
  void OnTypeChange(bool full = false);
  void OnUsageChange();
  void OnFlag100();
  void OnApplIdField();
  void ComputeMask();
  void AddMapping();
  void RemoveMapping();
  // False keeps the field shown (its length was refused).
  bool SaveField();
  // Selects the field in the field list and shows it.
  void ShowField(const std::string& name);

 private:
  wxChoice* choice(int id) const;
  wxListCtrl* mappings() const;
  AdmApplGroupFieldEntry* entry(const std::string& name) const;
  int usageBits() const;
  void setUsageNone(bool offered);
  void enableCountGroup(bool on);
  void showStringControls(bool on);
  void fillFieldList();
  bool isString() const;
  void onEndEdit(wxListEvent& event);
  void onKind();

  CApplGrpSheet* owner_;
  std::vector<int> kinds_;  // the kind table index of each entry of the type list
  std::string shown_;
  int lastKind_ = -1;
  uint16_t mask_ = 0x0001;
  char case_ = 'U', stringType_ = 'F';
  bool countEnabled_ = true;
  bool valid_ = true;
};
