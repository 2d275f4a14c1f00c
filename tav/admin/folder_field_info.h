// The field information page of the folder sheet: for each folder field and
// each holder with field settings, how the end-user client searches with the
// field (its place among the search fields, hit-list columns and sort keys,
// the operators offered and the default one, default values, limits, date
// formats and the user option bits). The page writes into the holder's
// settings whenever another field or holder is shown and when it is left,
// and refuses values that do not fit the field's kind.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/property_sheet.h"

class CFolderSheet;
class wxChoice;
struct AdmFolderPermEntry;
struct AdmFolderFieldSetting;

namespace adm_ids {
inline constexpr int kDialogFolderFieldInfo = 1105;
inline constexpr int kInfoHolder = 1347;
inline constexpr int kInfoField = 1115;
inline constexpr int kInfoQueryOrder = 1215, kInfoDisplayOrder = 1160, kInfoSortOrder = 1217;
inline constexpr int kInfoAscending = 1536;
inline constexpr int kInfoDefaultOp = 1179;
inline constexpr int kInfoValue1 = 1116, kInfoValue2 = 1118, kInfoMin = 1187, kInfoMax = 1188;
inline constexpr int kInfoDecimals = 1192;
inline constexpr int kInfoWildAppend = 1033, kInfoWildPrepend = 1154;
inline constexpr int kInfoBefore = 1724, kInfoAfter = 1725, kInfoCount = 1193;
inline constexpr int kInfoDays = 1184, kInfoMonths = 1185, kInfoYears = 1186;
inline constexpr int kInfoHours = 1181, kInfoMinutes = 1182, kInfoSeconds = 1183;
inline constexpr int kInfoShownFormat = 1219, kInfoDateFormat = 1221;
}  // namespace adm_ids

// One search operator of the page: its box, its bit and its text.
struct AdmFolderOperator {
  int box;
  uint16_t bit;
  int text;
};
extern const AdmFolderOperator AdmFolderOperators[12];

// Whether the operator may be offered for a field: its kind index, TYPE,
// QUAL, MAP_TYPE and the MASK of the group field that restricted it.
bool AdmFolderOperatorAllowed(uint16_t bit, int kind, char type, char qual, uint16_t mapType, uint16_t groupMask);

// The positions of one order (query, display or sort) in a holder's
// settings when field `shown` moves from `was` to `now`; the holder's count
// of fields without a position follows. False when the position is beyond
// the last one that may be taken.
bool AdmRenumberOrder(std::vector<uint16_t*>& orders, size_t shown, uint16_t now, uint16_t was, uint16_t* zeroCount);

class CFFieldInfoPage : public ostrell::ui::PropertyPage {
 public:
  explicit CFFieldInfoPage(CFolderSheet* sheet);

  bool OnInitPage() override;
  bool OnSetActive() override;
  bool OnKillActive() override;
  bool OnApply() override;

  void HolderChanged();
  void LoadField();
  // False keeps the field and holder shown (a value was refused).
  bool SaveField();
  void ToggleOperator(int box);
  void OnOrderChosen(int id);
  // A typed change of a value or limit: blanks alone show as 0x7F.
  void ShowBlanksByKind(int id);
  bool valid() const { return valid_; }
  const std::string& fieldShown() const { return field_; }
  const std::string& holderShown() const { return holder_; }

 private:
  wxChoice* choice(int id) const;
  AdmFolderPermEntry* holderEntry(const std::string& name) const;
  AdmFolderFieldSetting* setting(AdmFolderPermEntry* holder, const std::string& field) const;
  std::vector<std::string> fieldNames() const;
  void fillFields(const std::vector<std::string>& names);
  void fillHolders();
  void RebuildOrderList(int id, AdmFolderPermEntry* holder, uint16_t current);
  void applyPendingOrders(AdmFolderPermEntry* holder, AdmFolderFieldSetting* shown);
  void showKind(int kind);
  void enableAll(bool on);
  bool checkValues(AdmFolderFieldSetting& s);
  bool checkDates(AdmFolderFieldSetting& s);
  bool checkNumbers(AdmFolderFieldSetting& s);
  bool checkTexts(AdmFolderFieldSetting& s);
  bool CheckStringDefaults(const std::string& field, const std::string& v1, const std::string& v2);
  bool viewMode() const;

  CFolderSheet* owner_;
  std::string field_, holder_;
  int kind_ = -1;
  uint16_t ops_ = 0x0101, defOp_ = 0x0100, usrMask_ = 0;
  char sortType_ = 'A', stringWild_ = 'N', dateDefType_ = 'D';
  struct Pending {
    bool on = false;
    uint16_t now = 0, was = 0;
  } pending_[3];
  bool valid_ = true;
};
