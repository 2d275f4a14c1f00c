// The application group sheet: one application group of the current server
// added from another (copy), updated or viewed. The sheet loads the group
// with its fields and the permission rows, keeps them in lists that its pages
// edit, and on OK sends the group in one request built from every page, then
// each changed permission row, refreshes the tree's entry and the object
// list, and reports the change to the server's System Log.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/property_sheet.h"

class wxListBox;
class wxWindow;
struct AdmServerNode;
struct QvrAppGroupInfo;
struct AdmPackedApplGroupFields;

namespace adm_ids {
inline constexpr int kDialogApplGroupGeneral = 1096;
inline constexpr int kApplGroupName = 1140;
inline constexpr int kApplGroupDescription = 1015;
inline constexpr int kApplGroupRows = 1651;
inline constexpr int kApplGroupStorageSet = 1784;   // storage through a storage set
inline constexpr int kApplGroupCacheOnly = 1785;
inline constexpr int kApplGroupCacheExit = 2045;
inline constexpr int kApplGroupMultipleTables = 1223;
inline constexpr int kApplGroupSingleTable = 1225;
inline constexpr int kApplGroupNotesYes = 1227;
inline constexpr int kApplGroupNotesNo = 1228;
inline constexpr int kApplGroupLoadSome = 1909;
inline constexpr int kApplGroupLoadLabel = 1910;
inline constexpr int kApplGroupLoadNone = 1911;
inline constexpr int kApplGroupLoadAll = 1912;
inline constexpr int kApplGroupNoLoadInfo = 2204;
inline constexpr int kApplGroupHiddenOn = 2164;
inline constexpr int kApplGroupHiddenOff = 2165;
inline constexpr int kDialogApplGroupLogging = 1097;
inline constexpr int kDialogApplGroupStorage = 1098;
inline constexpr int kStorageSetList = 1628;
inline constexpr int kExpireTypeList = 1649;
inline constexpr int kObjectSize = 1686;
inline constexpr int kNotCached = 2094, kCached = 2095, kCacheDays = 2096, kCacheKept = 2098;
inline constexpr int kMigrateNoNode = 2100, kMigrateAtEnd = 2101, kMigrateNow = 2102, kMigrateAfter = 2103;
inline constexpr int kMigrateDays = 2104;
inline constexpr int kNoIndexMigration = 2107, kIndexMigration = 2108, kIndexMigrateDays = 2109, kReimportDays = 2112;
inline constexpr int kNeverExpires = 2115, kExpires = 2116, kExpireDays = 2117;
inline constexpr int kDialogApplGroupFields = 1100;
inline constexpr int kFieldNameLabel = 1149;
inline constexpr int kFieldName = 1151;
inline constexpr int kFieldList = 1159;
inline constexpr int kFieldAdd = 1277;
inline constexpr int kFieldRemove = 1278;
}  // namespace adm_ids

// The group's own permission entry, always first in the permission list.
inline constexpr const char* kAdmApplGroupHead = "*APPL GRP";

// Bits of the group record's TYPE word.
inline constexpr uint16_t kAdmApplGroupStorageSet = 0x01;
inline constexpr uint16_t kAdmApplGroupCacheOnly = 0x02;
inline constexpr uint16_t kAdmApplGroupCacheExit = 0x08;
inline constexpr uint16_t kAdmApplGroupLoadNone = 0x10;
inline constexpr uint16_t kAdmApplGroupLoadSome = 0x20;
inline constexpr uint16_t kAdmApplGroupHidden = 0x40;

// Field roles in MASK.
inline constexpr uint16_t kAdmFieldSegmentDate = 0x0004;
inline constexpr uint16_t kAdmFieldApplId = 0x0008;
inline constexpr uint16_t kAdmFieldExpiration = 0x0010;
inline constexpr uint16_t kAdmFieldFlag100 = 0x0100;

// States of the entries of a sheet's lists.
inline constexpr int kAdmEntryAdded = 0;
inline constexpr int kAdmEntryRemoved = 1;
inline constexpr int kAdmEntryChanged = 2;
inline constexpr int kAdmEntryLoaded = 5;

// One database field of the group as the sheet edits it.
struct AdmApplGroupFieldEntry {
  std::string name;
  char type = 'S', qual = 'B', stringType = 'F';
  uint16_t stringLen = 0;
  char stringCase = 'U';
  uint16_t mask = 0x0001;
  std::vector<std::pair<std::string, std::string>> values;  // database value, displayed value
  std::string leading, strip, trailing;
};

struct AdmApplGroupPermEntry {
  int32_t id = -1;      // a uid, a gid above 80000, -1 for the head
  std::string holder;   // the user id, "+" and the group name, or the head's name
  uint16_t idPerms = 0, docPerms = 0, annPerms = 0;
  std::string restriction;
  int state = kAdmEntryLoaded;
  int onServer = 0;
  uint16_t loadedId = 0, loadedDoc = 0, loadedAnn = 0;
  std::string loadedRestriction;
};

// What the holder being edited gets: shared by the sheet and its permission page.
struct AdmApplGroupEditPerms {
  uint16_t idPerms = 0, docPerms = 0, annPerms = 0;
  std::string restriction;
};
AdmApplGroupEditPerms& AdmApplGroupEditValues();
// A click on an application-group box of a page that edits those values:
// the rules applied, the boxes shown again.
void AdmApplGroupEditBoxClicked(ostrell::ui::PropertyPage* page, int box);

// The mode the object list sets before it runs the sheet (0 add, 8 copy,
// 2 update, 3 view).
int& AdmApplGroupSheetMode();

// The storage values the storage page leaves; the loaded group's stand in
// for those the page never set.
struct AdmApplGroupStorage {
  uint32_t sid = 0;      // chosen set, 0 none chosen
  char expireType = 0;   // 0 not set
  std::string objSizeKb, expireDays, cacheDays, migrateCacheDays, migrateDays, reimportDays;
};

class CAGGeneralPage;
class CAGFieldDefnPage;
class CAGPermsPage;
class CMsgLoggingPage;
class CStgMgmtPage;
class CAGFieldInfoPage;

// An application group holds at most this many fields.
inline constexpr size_t kAdmMaxApplGroupFields = 32;

class CApplGrpSheet : public ostrell::ui::PropertySheet {
 public:
  CApplGrpSheet(const std::string& caption, wxWindow* parent);
  ~CApplGrpSheet() override;

  static CApplGrpSheet* Current();

  // False when the group could not be loaded (its message was shown): the
  // sheet has no pages and is not run.
  bool loaded() const { return loaded_; }
  int mode() const { return mode_; }
  bool addMode() const { return mode_ == 0 || mode_ == 8; }
  AdmServerNode* serverNode() const { return node_; }
  const QvrAppGroupInfo* loadedGroup() const { return group_; }
  CAGGeneralPage* generalPage() const { return general_; }
  CAGFieldDefnPage* fieldPage() const { return fieldPage_; }
  CMsgLoggingPage* loggingPage() const { return logging_; }
  CStgMgmtPage* storagePage() const { return storagePage_; }
  CAGPermsPage* permsPage() const { return permsPage_; }
  CAGFieldInfoPage* fieldInfoPage() const { return fieldInfo_; }
  // Brings the page forward when the sheet has it.
  void ShowPage(ostrell::ui::PropertyPage* page);

  std::vector<AdmApplGroupFieldEntry>& fields() { return fields_; }
  void AddFieldEntry(const std::string& name);
  void RemoveFieldEntry(const std::string& name);

  std::vector<AdmApplGroupPermEntry>& perms() { return perms_; }
  void AddPermEntry(int32_t id, const std::string& holder, int state, int onServer);
  void RemovePermEntry(const std::string& holder);

  uint32_t logMask = 6;
  AdmApplGroupStorage storage;
  // The field roles and the question about a missing segment date field,
  // kept for the field information page.
  bool pendingQuestion = false;
  std::string segmentDateField, applIdField, expirationField, flagField;

  // What the storage page answers for each value.
  uint32_t StorageSetId() const;
  char ExpireType() const;
  std::string StorageText(const std::string AdmApplGroupStorage::*text) const;

  // The OK processing; false keeps the sheet open.
  bool ApplyChanges();

  // The holder text of a server id ("" when neither cache has it).
  std::string HolderName(int32_t id) const;

 private:
  bool Load();
  bool AddGroup();
  bool UpdateGroup();
  // The permission rows after the head; false once one was refused.
  bool SendPermissions(uint32_t agid, bool adding);
  void WriteChangeReport(const std::string& name, int index);
  void FillRecord(QvrAppGroupInfo& record, AdmPackedApplGroupFields& packed) const;
  int32_t StorageNumber(const std::string AdmApplGroupStorage::*text) const;

  int mode_;
  bool loaded_ = false;
  AdmServerNode* node_ = nullptr;
  QvrAppGroupInfo* group_ = nullptr;
  std::string loadedName_;
  std::vector<AdmApplGroupFieldEntry> fields_;
  std::vector<AdmApplGroupPermEntry> perms_;
  CAGGeneralPage* general_ = nullptr;
  CAGFieldDefnPage* fieldPage_ = nullptr;
  CMsgLoggingPage* logging_ = nullptr;
  CStgMgmtPage* storagePage_ = nullptr;
  CAGPermsPage* permsPage_ = nullptr;
  CAGFieldInfoPage* fieldInfo_ = nullptr;
};

class CAGGeneralPage : public ostrell::ui::PropertyPage {
 public:
  explicit CAGGeneralPage(CApplGrpSheet* sheet);

  bool OnInitPage() override;
  bool OnKillActive() override;
  bool OnApply() override;

  uint16_t type() const { return type_; }
  char dbSeg() const { return dbSeg_; }
  char annType() const { return annType_; }
  const std::string& name() const { return name_; }
  const std::string& description() const { return description_; }
  const std::string& rowsText() const { return rows_; }

  bool CheckPage();

 private:
  bool radio(int id) const;
  void setRadio(int id);
  void show(int id, bool on);
  void OnStorageSet();
  void OnCacheOnly();
  void OnLoadRadio(int id);
  void OnNotes(int id);

  CApplGrpSheet* owner_;
  uint16_t type_ = 0;
  char dbSeg_ = 'M', annType_ = 'N';
  std::string name_, description_, rows_;
};

class CAGFieldDefnPage : public ostrell::ui::PropertyPage {
 public:
  explicit CAGFieldDefnPage(CApplGrpSheet* sheet);

  bool OnInitPage() override;
  bool OnSetActive() override;
  bool OnKillActive() override;

  void AddField();
  void RemoveField();

 private:
  wxListBox* list() const;
  void OnSelect();

  CApplGrpSheet* owner_;
  int widest_ = 0;
};

class CMsgLoggingPage : public ostrell::ui::PropertyPage {
 public:
  explicit CMsgLoggingPage(CApplGrpSheet* sheet);
  bool OnInitPage() override;
  bool OnSetActive() override;

 private:
  CApplGrpSheet* owner_;
};

class CStgMgmtPage : public ostrell::ui::PropertyPage {
 public:
  explicit CStgMgmtPage(CApplGrpSheet* sheet);
  bool OnInitPage() override;
  bool OnSetActive() override;
  bool OnKillActive() override;

  // Whether the chosen set has a node that documents can migrate to.
  bool ChosenSetCanMigrate() const;

 private:
  bool radio(int id) const;
  void setRadio(int id);
  void enableAll(bool on);
  void show(int id, bool on);
  void StorageSetRules();
  void OnNotCached();
  void OnCached();
  void OnMigrateRadio(int id);
  void OnIndexMigration(bool on);
  void OnExpires(bool on);
  bool Check();

  CApplGrpSheet* owner_;
};

// Runs the sheet in the mode; its result (0 when it did not run).
int AdmRunApplGroupSheet(wxWindow* parent, int mode);
