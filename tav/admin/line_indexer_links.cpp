// Where the graphical line-data indexer meets the sheets of other files: the
// field sheets, the indexer parameter sheet and the field definitions of the
// report wizard. Until a sheet is joined here its commands stay disabled and
// the window opens on the parameters it reads alone.
#include "tav/admin/line_indexer.h"

#include "platform/ui/dialog.h"

bool AdmIndexerFieldSheetReady() { return false; }
int AdmIndexerRunFieldSheet(wxWindow*, int, int) { return ostrell::ui::kIdCancel; }

bool AdmIndexerTransFieldSheetReady() { return false; }
int AdmIndexerRunTransFieldSheet(wxWindow*, int, int) { return ostrell::ui::kIdCancel; }

bool AdmIndexerParmSheetReady() { return false; }
int AdmIndexerRunParmSheet(wxWindow*) { return ostrell::ui::kIdCancel; }

bool AdmIndexerSetParmsFromViewInfo() { return false; }

void AdmIndexerSaveFieldDefinitions() {}
void AdmIndexerRestoreFieldDefinitions() {}
bool AdmIndexerFieldDefinitionIndex(int, std::string&, std::string&) { return false; }
std::vector<std::string> AdmIndexerFieldDefinitionNames() { return {}; }
void AdmIndexerResetFieldDefinition(int) {}
