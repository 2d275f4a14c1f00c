// The report wizard's finish page: a preview of the report that describes
// what the wizard will define, and on Finish the application group, the
// application and the folder created on the server from the collected
// state, entered in the administration tree, and reported to the server's
// System Log.
#pragma once

#include "platform/ui/property_sheet.h"
#include "tav/admin/report_wizard.h"

class CFinishPage : public ostrell::ui::PropertyPage {
 public:
  CFinishPage();

  bool OnInitPage() override;
  bool OnSetActive() override;
  int OnWizardBack() override;
  bool OnWizardFinish() override;

  // Writes RPTWIZRD.TXT; with preview the file is shown and kept.
  bool WriteReport(bool preview);
};

// Whether a name is taken on the wizard's server: 1 taken (message shown),
// 0 free (also after a list request failed and its message was shown), -1
// when the server's list could not be loaded (its message shown).
int AdmWizardGroupNameUsed(const char* name);
int AdmWizardFolderNameUsed(const char* name);

// Releases the indexer's keyword values, the option text and the indexer
// parameter text; after Finish and on Cancel.
void AdmWizardFreeState();
