// qvrpdump: the PDF word dump program; runs TavPDF_Dump of QVRPDF.
#include "pdfindex/pdf_tool_main.h"

int main(int argc, char** argv) { return ostrell::pdf::runToolEntry("qvrpdump", "TavPDF_Dump", 1, argc, argv); }
