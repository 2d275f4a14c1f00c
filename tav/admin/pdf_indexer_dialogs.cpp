// Placeholder until the definition dialogs are built.
#include <wx/defs.h>

#include "tav/admin/pdf_indexer_host.h"

int AdmPdfRunTriggerDialog(PdfIndexerHost&) { return wxID_CANCEL; }
int AdmPdfRunFieldDialog(PdfIndexerHost&) { return wxID_CANCEL; }
int AdmPdfRunIndexDialog(PdfIndexerHost&) { return wxID_CANCEL; }
int AdmPdfRunParameterSheet(PdfIndexerHost&) { return wxID_CANCEL; }
