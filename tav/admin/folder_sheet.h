// The folder sheet: one folder of the current server added from another
// (copy), updated or viewed. A folder is a search view over application
// groups: its name, description and option byte, its fields, the field
// settings of its default holder and of holders with settings of their own,
// its permission holders and the mapping of each folder field onto fields of
// its groups. The sheet loads all of it, its pages edit it, and on OK the
// general page sends the folder, then its group links and field maps, then
// the permission changes, and reports the change to the server's System Log.
#pragma once

#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "platform/ui/dialog.h"
#include "platform/ui/property_sheet.h"
#include "tav/cs/wire/server_records.h"

class wxListBox;
class wxListCtrl;
class wxWindow;
struct AdmServerNode;
struct AdmApplGroupNode;

namespace adm_ids {
inline constexpr int kDialogFolderGeneral = 1102;
inline constexpr int kDialogFolderPerms = 1103;
inline constexpr int kDialogFolderAppls = 1083;
inline constexpr int kFolderName = 1338;
inline constexpr int kFolderDescription = 1015;
inline constexpr int kFolderOptionH = 1363, kFolderOptionD = 1364, kFolderOptionA = 1365;
inline constexpr int kFolderOptionFlag = 1992;
inline constexpr int kFolderGroupsFree = 1352;
inline constexpr int kFolderGroupsIn = 1353;
inline constexpr int kFolderGroupAdd = 1342;
inline constexpr int kFolderGroupRemove = 1343;
inline constexpr int kFolderGroupAppls = 1673;
inline constexpr int kFolderApplsOut = 1458;
inline constexpr int kFolderApplsIn = 1675;
inline constexpr int kFolderApplsChoose = 1677;
inline constexpr int kFolderApplsDrop = 1678;
inline constexpr int kDialogFolderFields = 1104;
inline constexpr int kFolderFieldName = 1486;
inline constexpr int kFolderFieldDescription = 1485;
inline constexpr int kFolderFieldKind = 1248;
inline constexpr int kFolderFieldMapType = 1229;
inline constexpr int kFolderFieldList = 1487;
inline constexpr int kFolderFieldAdd = 1489;
inline constexpr int kFolderFieldRemove = 1490;
inline constexpr int kFolderSegmentGroups = 1366;
inline constexpr int kFolderSegmentGroupsLabel = 1379;
inline constexpr int kDialogFolderMap = 1106;
inline constexpr int kFolderMapField = 1356;
inline constexpr int kFolderMapGroupFields = 1358;
inline constexpr int kFolderMapRows = 1361;
inline constexpr int kFolderMapAdd = 1359;
inline constexpr int kFolderMapRemove = 1360;
}  // namespace adm_ids

// The folder's own permission entry, always first in the holder list.
inline constexpr const char* kAdmFolderHead = "*FOLDER";

// Bits of a holder's PERMS the sheet itself reads.
inline constexpr uint16_t kAdmFolderAdminister = 0x06;
inline constexpr uint16_t kAdmFolderOwnSettings = 0x10;

// A map slot that names no group field, and the segment field's own group.
inline constexpr uint16_t kAdmMapNone = 0xFFFF;
inline constexpr uint16_t kAdmMapSegment = 0xFFFE;

// One folder field as one holder sees it. The field record's texts
// (defValue1/defValue2 of 'A', 'C', 'T' and 'S') are kept apart, owned by
// the entry; the record's own text pointers stay empty.
struct AdmFolderFieldSetting {
  QvrFolderField field{};
  std::string value1, value2;
  bool hasValue1 = false, hasValue2 = false;
  // The group field's MASK that restricted the operators (0 none); never sent.
  uint16_t groupMask = 0;
};

struct AdmFolderPermEntry {
  int32_t id = -1;       // -1 the head, a uid, or a gid above 80000
  uint16_t perms = 0;
  int32_t hits = -1;     // -1 no limit
  std::string name;      // "*FOLDER", the user id, or "+" and the group name
  std::vector<AdmFolderFieldSetting> settings;
  uint16_t notShown = 0, notQueried = 0, notSorted = 0;
  int state = 5;
  int onServer = 0;
  int permsChanged = 0, hitsChanged = 0, ownSwitched = 0;
  uint16_t loadedPerms = 0;
  int32_t loadedHits = -1;
};

struct AdmFolderMapEntry {
  std::string folderField;
  std::string group;
  std::string groupField;
};

// PERMS and HITS of the holder being edited: shared by the sheet, its
// permission page and its add-entry operation.
struct AdmFolderEditPerms {
  uint16_t perms = 0;
  int32_t hits = -1;
};
AdmFolderEditPerms& AdmFolderEditValues();

// The mode the object list sets before it runs the sheet (0 add, 8 copy,
// 2 update, 3 view).
int& AdmFolderSheetMode();

// Field records as a request takes them: the texts live as long as this.
struct AdmPackedFolderFields {
  std::vector<QvrFolderField> fields;
  std::list<std::string> texts;
};
// Writes entry `index` of the packed fields from the setting (the array
// grows as needed), with copies of its texts.
void AdmPackFolderField(size_t index, AdmPackedFolderFields& packed, const AdmFolderFieldSetting& setting);

class CFGeneralPage;
class CFPermsPage;
class CFFieldInfoPage;
class CFFieldDefnPage;
class CFFieldMapPage;

// The kinds a folder holds at most one field of, in this order.
enum AdmFolderSingleKind { kAdmSingleG, kAdmSingleR, kAdmSingleT, kAdmSingleA, kAdmSingleC, kAdmSingleKinds };
// The single kind of a TYPE letter, -1 for the others.
int AdmFolderSingleKindOf(char type);

class CFolderSheet : public ostrell::ui::PropertySheet {
 public:
  CFolderSheet(const std::string& caption, wxWindow* parent);
  ~CFolderSheet() override;

  static CFolderSheet* Current();

  // False when the folder could not be loaded or the user may not work on
  // it (its message was shown): the sheet has no pages and is not run.
  bool loaded() const { return loaded_; }
  int mode() const { return mode_; }
  bool addMode() const { return mode_ == 0 || mode_ == 8; }
  AdmServerNode* serverNode() const { return node_; }
  QvrSession* session() const;
  CFGeneralPage* generalPage() const { return general_; }
  CFFieldDefnPage* fieldPage() const { return fieldPage_; }
  CFFieldMapPage* mapPage() const { return mapPage_; }
  CFPermsPage* permsPage() const { return permsPage_; }
  CFFieldInfoPage* fieldInfoPage() const { return fieldInfoPage_; }
  // The OK of a sheet that runs without its general page: the holders'
  // changes, sent once whichever page confirms first.
  void ApplyPermissionsAlone(ostrell::ui::PropertyPage* page);
  void ShowPage(ostrell::ui::PropertyPage* page);

  const QvrFolderInfo* GetDefinition() const { return definition_; }
  const std::string& loadedName() const { return loadedName_; }
  std::vector<AdmFolderPermEntry>& GetPermEntries() { return perms_; }
  std::vector<AdmFolderMapEntry>& GetMapEntries() { return maps_; }
  bool GetOwnSettingsOnly() const { return ownSettingsOnly_; }
  const std::string& GetHiddenFieldName(size_t i) const { return hidden_.at(i); }
  const std::string& GetShownFieldName(size_t i) const { return shown_.at(i); }
  size_t hiddenCount() const { return hidden_.size(); }
  size_t shownCount() const { return shownCount_; }

  void AddPermEntry(int32_t id, const std::string& name, int state, int onServer);
  void RemovePermEntry(const std::string& name);
  void AddMapEntry(const std::string& folderField, const std::string& group, const std::string& groupField);
  // Removes the first entry of the folder field whose group and group field
  // match where given; true when one went.
  bool RemoveMapEntry(const std::string& folderField, const std::string* group, const std::string* groupField);
  void LoadFieldSettings(AdmFolderPermEntry& holder, const QvrFolderInfo& definition);

  // The user's permission bits on a cached group: every bit with the
  // authority bits 0x14, else the user's own row (read once per group).
  uint16_t GroupPerms(const AdmApplGroupNode& group);
  uint16_t authority() const;
  std::string selfId() const;
  // The holder text of a server id ("" when neither cache has it).
  std::string HolderName(int32_t id) const;
  // The segment field's application group chosen for the folder ("" none).
  std::string segmentGroup;
  // The names of the folder's G, R, T, A and C fields ("" none).
  std::string singleField[kAdmSingleKinds];

  // The permission rows, one per call (request 24).
  void OnPermRow(const QvrFolderPerm& row);

 private:
  bool LoadFolder();

  int mode_;
  bool loaded_ = false;
  bool ownSettingsOnly_ = false;
  AdmServerNode* node_ = nullptr;
  QvrFolderInfo* definition_ = nullptr;
  std::string loadedName_;
  std::vector<AdmFolderPermEntry> perms_;
  std::vector<AdmFolderMapEntry> maps_;
  std::vector<std::string> hidden_;
  std::vector<std::string> shown_ = std::vector<std::string>(32);
  size_t shownCount_ = 0;
  std::vector<std::pair<uint32_t, uint16_t>> groupPerms_;
  CFGeneralPage* general_ = nullptr;
  CFFieldDefnPage* fieldPage_ = nullptr;
  CFFieldMapPage* mapPage_ = nullptr;
  CFPermsPage* permsPage_ = nullptr;
  CFFieldInfoPage* fieldInfoPage_ = nullptr;
  bool permsSent_ = false;
};

// Reads the field settings of one holder from the server when its list is
// still empty. The request's result (reported when it failed).
QvrReqRc AdmFetchHolderFieldSettings(uint32_t fid, AdmFolderPermEntry& holder, bool ownId);
// Sends the holders' changes after "*FOLDER"; the last request's result.
QvrReqRc AdmApplyFolderPermissions(const std::string& folderName, uint32_t fid);

// One application group of the folder as the general page keeps it.
struct AdmFolderGroupEntry {
  uint32_t agid = 0;
  std::string name;
  bool listed = false;               // the field map page has its fields
  bool restricted = false;           // linked to chosen applications only
  std::vector<bool> chosen;          // per application of the cached group
};

class CFGeneralPage : public ostrell::ui::PropertyPage {
 public:
  explicit CFGeneralPage(CFolderSheet* sheet);

  bool OnInitPage() override;
  bool OnKillActive() override;
  bool OnApply() override;

  bool CheckPage();
  uint8_t optionByte() const { return option_; }
  const std::string& name() const { return name_; }
  const std::string& description() const { return description_; }
  std::vector<AdmFolderGroupEntry>& groups() { return groups_; }
  void FreeGroupList() { groups_.clear(); }

  void AddGroups();
  void RemoveGroup();
  void OpenAppls();

  // The OK sequence of the modes that send; false keeps the sheet open.
  bool AddFolder();
  bool UpdateFolder();
  QvrReqRc ApplyGroupsAndMaps(const QvrFolderInfo& sent);

 private:
  wxListBox* list(int id) const;
  void OnOption();
  void OnFreeSelect();
  void OnInSelect();
  void ShowFocused(int id);
  void TakeGroup(AdmApplGroupNode& group);
  AdmApplGroupNode* cached(const std::string& name) const;
  void FillRecord(QvrFolderInfo& record, AdmPackedFolderFields& packed) const;

  CFolderSheet* owner_;
  uint8_t option_ = 'D';
  std::string name_, description_;
  std::vector<AdmFolderGroupEntry> groups_;
  int widestFree_ = 0, widestIn_ = 0;
};

// The folder's fields: added, renamed and removed with their settings for
// every holder that has settings.
class CFFieldDefnPage : public ostrell::ui::PropertyPage {
 public:
  explicit CFFieldDefnPage(CFolderSheet* sheet);

  bool OnInitPage() override;
  bool OnSetActive() override;
  bool OnKillActive() override;

  void AddField();
  void RemoveField();
  // Takes the edits into the field shown so far, then shows the selected one.
  void RenameField();
  void OnKindChange();
  // The field names in list order as the page was last left.
  const std::vector<std::string>& savedNames() const { return saved_; }
  size_t fieldCount() const { return count_; }

 private:
  wxListBox* list(int id) const;
  int kindIndex() const;
  void selectKind(int kind);
  void CreateFieldEntries(const std::string& name, const std::string& description, int kind, int mapEntry);
  bool ReadHolderLists();
  void SyncGroups();
  void ShowSegmentGroups(bool on);

  CFolderSheet* owner_;
  size_t count_ = 0;
  int shown_ = -1;
  bool valid_ = true;
  bool emptiedByRemoval_ = false;
  std::vector<int> kinds_;  // kind index of each entry of the kind list
  std::vector<std::string> saved_;
  int widest_ = 0;
};

// The mapping of the folder's fields onto the fields of its groups.
class CFFieldMapPage : public ostrell::ui::PropertyPage {
 public:
  explicit CFFieldMapPage(CFolderSheet* sheet);

  bool OnInitPage() override;
  bool OnSetActive() override;
  bool OnKillActive() override;

  void AddMapping();
  void RemoveMapping();

 private:
  wxListCtrl* report(int id) const;
  void FillFields(bool fromTables);
  void FillRows();
  void ListGroupFields();
  void EnableAll();
  std::string cell(int id, long row, int column) const;

  CFolderSheet* owner_;
};

// Chooses the applications of one group that the folder covers.
class CFolderApplsDlg : public ostrell::ui::Dialog {
 public:
  CFolderApplsDlg(wxWindow* parent, const AdmApplGroupNode& group, AdmFolderGroupEntry& entry, bool view);
  bool OnInitDialog() override;
  void OnOK() override;

  void Move(bool choose);

 private:
  wxListBox* list(int id) const;
  void Rules(int id);

  const AdmApplGroupNode& group_;
  AdmFolderGroupEntry& entry_;
  bool view_;
};

// Runs the sheet in the mode; its result (0 when it did not run).
int AdmRunFolderSheet(wxWindow* parent, int mode);
// The change report of an added or changed folder (`index` 26 or 28): the
// folder as the server now holds it, compared in update mode with what the
// sheet loaded. For an add it is also sent. True when the report is complete.
bool AdmWriteFolderChangeReport(CFolderSheet* sheet, const std::string& name, uint32_t fid, int index);
// Whether a mapping the folder had is gone: a group left, or a field's first
// used slot is empty now. False without a loaded definition.
bool AdmFolderMapsChanged(const QvrFolderInfo& now, const QvrFolderInfo* loaded);
// The field-map section: every used slot of the folder now, marked when the
// loaded folder (none: every line) did not have it.
void AdmReportFolderFieldMaps(const QvrFolderInfo& now, const QvrFolderInfo* loaded);
