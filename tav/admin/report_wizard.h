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
