// Placeholder until the finish page is built: the page exists so the
// wizard's sheet can be made and walked.
#include "tav/admin/report_wizard_finish.h"

CFinishPage::CFinishPage() : ostrell::ui::PropertyPage(185, "") {}
bool CFinishPage::OnInitPage() { return true; }
bool CFinishPage::OnSetActive() { return true; }
int CFinishPage::OnWizardBack() { return kDefaultPage; }
bool CFinishPage::OnWizardFinish() { return false; }
bool CFinishPage::WriteReport(bool) { return false; }
int AdmWizardGroupNameUsed(const char*) { return 0; }
int AdmWizardFolderNameUsed(const char*) { return 0; }
void AdmWizardFreeState() {}
