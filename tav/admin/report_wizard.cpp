// The report wizard's sheet and its first four pages.
#include "tav/admin/report_wizard.h"

ReportWizardState& AdmWizardState() {
  static ReportWizardState state;
  return state;
}
