// The report wizard's finish page: a preview of the report that describes
// what the wizard will define, and on Finish the application group, the
// application and the folder created on the server from the collected
// state, entered in the administration tree, and reported to the server's
// System Log.
//
// Everything sent is derived anew from the indexer's 32 field definitions
// (AdmFieldDefinitions) on each Finish and each preview: the group's
// database fields, the folder's fields, the map between them and the
// application's load information.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "platform/ui/property_sheet.h"
#include "tav/admin/field_sheet.h"
#include "tav/admin/report_wizard.h"

namespace adm_ids {
inline constexpr int kWizardFinishTemplate = 185;
inline constexpr int kWizardShowReport = 1726;
inline constexpr int kTextAddingApplGroup = 64028;
inline constexpr int kTextAddingAppl = 64029;
inline constexpr int kTextAddingFolder = 64030;
}  // namespace adm_ids

// The file name of the wizard's report in the report folder.
inline constexpr const char* kAdmWizardReportName = "RPTWIZRD.TXT";

// TYPE and QUAL of the nine data types of a field definition; the index is
// the field-type index of AdmFieldTypeIndex.
struct AdmWizardDataType {
  char type, qual;
};
inline constexpr AdmWizardDataType kAdmWizardDataTypes[kAdmFieldTypeCount] = {
    {'N', 'B'}, {'I', 'B'}, {'B', 'B'}, {'D', 'B'}, {'S', 'B'}, {'N', 'D'}, {'I', 'C'}, {'I', 'Z'}, {'N', 'T'}};

// What one Finish or preview derives from the field definitions. The
// vectors own the records the requests are handed; dataTypes holds each
// group field's data type, in step with groupFields.
struct AdmWizardDerived {
  std::vector<QvrAppGroupField> groupFields;
  std::vector<int> dataTypes;
  std::vector<QvrFolderField> folderFields;
  std::vector<QvrFolderFieldMap> map;
};

// One group field from definition `def` (its database field or, with a
// name, the range's second one) at the end of the group fields.
void AdmWizardMakeGroupField(const AdmFieldDefinition& def, const std::string& name, AdmWizardDerived& out);
// One folder field from definition `def`: the main field with an empty
// extra name, else one of the range's two extra fields. The counters give
// the display and query order and advance as they are used.
void AdmWizardMakeFolderField(const AdmFieldDefinition& def, int& displayCounter, int& queryCounter,
                              const std::string& extraName, AdmWizardDerived& out);
// The group fields, folder fields and field map of the definitions, in
// definition order. A free definition (no database field name) makes
// nothing.
AdmWizardDerived AdmWizardDerive(const std::array<AdmFieldDefinition, 32>& defs);
// The load-information text: one extraction section per group field. The
// report's form shows the date format of the plain date type; the
// application's form leaves every date format empty.
std::string AdmWizardLoadInfo(const AdmWizardDerived& derived, bool forReport);

// The report's sections of the wizard's own objects.
void AdmWizardReportApplViews();
void AdmWizardReportGroupPerms(const QvrAppGroupInfo& group);
void AdmWizardReportFolderPerm(const QvrFolderInfo& folder);
void AdmWizardReportFolderFields(const QvrFolderInfo& folder);
void AdmWizardReportFieldMap(const AdmWizardDerived& derived, const char* groupName);

// The records of the state with the derived fields put in (owned by
// `derived`) and their text members pointing at the state's texts and at
// `loadInfo`.
struct AdmWizardRecords {
  QvrAppInfo app{};
  QvrAppGroupInfo group{};
  QvrFolderInfo folder{};
};
AdmWizardRecords AdmWizardBindRecords(ReportWizardState& state, AdmWizardDerived& derived, const std::string& loadInfo);

class CFinishPage : public ostrell::ui::PropertyPage {
 public:
  CFinishPage();

  bool OnInitPage() override;
  bool OnSetActive() override;
  int OnWizardBack() override;
  bool OnWizardFinish() override;

  // Writes RPTWIZRD.TXT; with preview the file is shown and kept.
  bool WriteReport(bool preview);
  // The three report pages of the records into the report path; false
  // when the file could not be written (62058 shown).
  static bool WriteReportFile(const AdmWizardRecords& records, const AdmWizardDerived& derived, const char* applName,
                              const char* mode);
  // Both names free on the node: false after the message of a used name or
  // of a list that could not be loaded.
  static bool CheckNamesFree(AdmServerNode* node, const char* groupName, const char* folderName);

 private:
  void onShowReport(wxCommandEvent& event);
};

// Whether a name is taken on the wizard's server: 1 taken (message shown),
// 0 free (also after a list request failed and its message was shown), -1
// when the server's list could not be loaded (its message shown).
int AdmWizardGroupNameUsed(const char* name);
int AdmWizardFolderNameUsed(const char* name);
// The WHERE text that names one object to a server's list request: the
// name quoted with its apostrophes doubled.
std::string AdmWizardNameWhere(const char* name);

// Item callbacks of the name checks' list requests: they remember that an
// object came and let the request layer free it.
int AdmOnApplGroupFound(void* context, void* record);
int AdmOnFolderFound(void* context, void* record);

// Shows the report path in the text-file viewer, or 62058 with the path
// when the file cannot be read.
void AdmWizardShowReport();

// Releases the indexer's keyword values, the option text and the indexer
// parameter text; after Finish and on Cancel.
void AdmWizardFreeState();
