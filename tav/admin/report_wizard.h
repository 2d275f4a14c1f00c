// The report wizard: an application, its application group and a folder
// defined in one pass from a sample report. The pages collect what the
// finish page turns into the three server objects; the index fields come
// from the graphical line-data indexer's field definitions
// (AdmFieldDefinitions) and its keyword values (AdmParms).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/ui/property_sheet.h"
#include "tav/cs/wire/server_records.h"

struct AdmServerNode;
class CAdminTreeView;
class CAdminListView;

// What the wizard collects, from the sheet's start to its finish or cancel.
struct ReportWizardState {
  // The records the finish page sends; their text members point into the
  // owned texts below while the wizard runs.
  QvrAppInfo app{};
  QvrAppGroupInfo group{};
  QvrFolderInfo folder{};
  // The application's option text and indexer parameter text (none: no text).
  std::string options;
  std::optional<std::string> indexer;
  // The data format the graphical indexer reads the sample with.
  int recordFormat = 2;  // 0 fixed, 1 variable, 2 stream
  int shiftMode = 0;
  int carriageControl = 1;  // 0 none, 1 ANSI, 2 machine
  int32_t recordLength = 133;
  std::string codePage = "500";
  int32_t lineCount = 0;
  std::string recordDelimiter = "0A";
  int trc = 0;
  // Computed when the start page is left.
  int32_t folderFieldCount = 0;
  int32_t usage16 = 0;
  // Per page: the sample was designed (the indexer ended with OK); the
  // question about segment fields was answered Yes; the storage page was
  // left with Next.
  bool sampleDefined = false;
  bool questionAnswered = false;
  bool storageForward = false;
  // Where the objects go and the windows that list them.
  AdmServerNode* server = nullptr;
  CAdminTreeView* tree = nullptr;
  CAdminListView* list = nullptr;
};

// The wizard is modal and one at a time; its state is the process's.
ReportWizardState& AdmWizardState();

namespace adm_wizard {
inline constexpr int kTitle = 64031;
// Templates.
inline constexpr int kStartPage = 187;
inline constexpr int kGeneralPage = 184;
inline constexpr int kStoragePage = 189;
inline constexpr int kNamesPage = 183;
// Start page.
inline constexpr int kLineData = 2026;
inline constexpr int kAfpData = 2027;
inline constexpr int kDesign = 2012;
// General page.
inline constexpr int kIndexByGroup = 2057;
inline constexpr int kIndexAll = 2058;
inline constexpr int kObjectSize = 2059;
inline constexpr int kObjectSizeLabel = 2060;
inline constexpr int kNoAnnotations = 2022;
inline constexpr int kAnnotations = 2023;
// Storage page.
inline constexpr int kStorageSet = 1628;
inline constexpr int kExpireSegment = 2019;
inline constexpr int kExpireLoad = 2020;
inline constexpr int kExpireDocument = 2021;
inline constexpr int kNewStorageSet = 2036;
// Names page.
inline constexpr int kApplName = 2017;
inline constexpr int kGroupName = 2018;
inline constexpr int kFolderName = 1338;
inline constexpr int kCopyToGroup = 2034;
inline constexpr int kCopyToFolder = 2035;
// Texts.
inline constexpr int kTextYes = 63759;
inline constexpr int kTextNo = 63760;
inline constexpr int kTextNoFields = 54852;
inline constexpr int kTextNoSegmentField = 54974;
inline constexpr int kTextBadObjectSize = 62053;
inline constexpr int kTextNoStorageSet = 62207;
inline constexpr int kTextNeedExpirationField = 62046;
inline constexpr int kTextNeedExpireByDocument = 62351;
inline constexpr int kTextNoApplName = 54904;
inline constexpr int kTextNoGroupName = 54881;
inline constexpr int kTextNoFolderName = 54936;
inline constexpr int kTextBadCharacters = 54921;
inline constexpr int kTextTooLong = 62325;
inline constexpr int kTextReservedName = 62206;
inline constexpr int kTextNoStorageSets = 62296;
// The usage flags of an index field the wizard looks at.
inline constexpr int kUsageSegmentDate = 4;
inline constexpr int kUsageExpirationDate = 16;
}  // namespace adm_wizard

// The wizard's sheet: the state is set to a new report's defaults when the
// sheet is made, the pages in order start, general, storage, names, finish.
class CReportWizardSheet : public ostrell::ui::PropertySheet {
 public:
  CReportWizardSheet(wxWindow* parent, AdmServerNode* server);
  // Makes the window and its pages, centred; false when a page is missing.
  bool Build();
  int Run();
};

class CStartPage : public ostrell::ui::PropertyPage {
 public:
  CStartPage();
  bool OnInitPage() override;
  bool OnSetActive() override;
  int OnWizardNext() override;
  void OnCancel() override;
  void OnLineData();
  void OnAfpData();
  void OnDesign();
};

class CGeneralPage : public ostrell::ui::PropertyPage {
 public:
  CGeneralPage();
  bool OnInitPage() override;
  bool OnSetActive() override;
  int OnWizardNext() override;

 private:
  void enableSize();
};

class CAGStgMgmtPage : public ostrell::ui::PropertyPage {
 public:
  CAGStgMgmtPage();
  bool OnInitPage() override;
  bool OnSetActive() override;
  bool OnKillActive() override;
  int OnWizardNext() override;
  int OnWizardBack() override;
  void OnNewStorageSet();
};

class CNamesPage : public ostrell::ui::PropertyPage {
 public:
  CNamesPage();
  bool OnInitPage() override;
  bool OnSetActive() override;
  int OnWizardNext() override;
};

// The state set to a new report's defaults for the server.
void AdmWizardInitState(AdmServerNode* server);
// Points the application record's texts at the state's option text and
// indexer parameter text; after either changed.
void AdmWizardSyncTexts();
// The line-data keywords of the indexer into the wizard's data format and a
// new copy of its option text.
void AdmIndexerParmsToOptions();
// The option text of an AFP report: the defaults with code page 850.
std::string AdmWizardAfpOptions();
// The INDEXOBJ line of the text set to the wanted line ("INDEXOBJ=ALL" or
// "INDEXOBJ=GROUP"); a text without one stays as it is.
void AdmWizardSetIndexObj(std::string& text, const char* wanted);
// Folder fields the index-field definitions make: each used definition and
// each of its extra folder field names.
int32_t AdmWizardFolderFieldCount();
// Some used definition has the usage flag (4 or 16).
bool AdmWizardAnyUsage(int flag);

// The tree's report wizard command: enabled for a logged-on server whose
// administrator may define objects; refused when the server has no storage
// set for a system administrator to choose.
bool AdmCanRunReportWizard(CAdminTreeView* tree, AdmServerNode* node);
void AdmOnReportWizard(CAdminTreeView* tree, wxWindow* parent);
