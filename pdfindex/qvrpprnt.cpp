// qvrpprnt: the PostScript print program that server print starts for a PDF
// document; runs TavPDF_Print of QVRPDF.
#include "pdfindex/pdf_tool_main.h"

int main(int argc, char** argv) { return ostrell::pdf::runToolEntry("qvrpprnt", "TavPDF_Print", 1, argc, argv); }
