// The library's other tools: the word dump (TavPDF_Dump, run by qvrpdump),
// the print to PostScript (TavPDF_Print, run by qvrpprnt) and the text find
// (TavPDF_Find, asked by the document-search exit).
#pragma once

#include <string>

#include "pdfindex/pdf_toolkit.h"

namespace ostrell::pdf {

// Return codes of the dump and the print.
enum : int { kToolOk = 0, kToolFailed = 1 };

// TavPDF_Dump: writes every word of the PDF named by -f, page after page,
// with its box in inches, to the -o file or the standard output. Answers 0
// after a dump (also one cut short by a page the toolkit cannot read), 1
// when no PDF was named, the toolkit cannot start, or the output or the PDF
// cannot be opened. Each call starts with fresh flags and no remembered page.
int runDump(int argc, char** argv);

// One coordinate line of the dump: the quad in inches from the page's
// top-left corner, widened by 0.01 inch on every side. `pageTop` is the page
// box's top edge in points.
std::string dumpQuadLine(const PdfQuad& quad, double pageTop);

// TavPDF_Print: writes the PDF named by -f, or its pages from -p on, as
// PostScript into the -o file. Answers 0 when every page was written, 1
// when an option is missing, the toolkit cannot start, the PDF cannot be
// opened, the document forbids printing or the toolkit fails while
// printing; a run that answers 1 leaves no output behind.
int runPrint(int argc, char** argv);

// TavPDF_Find: the 1-based number of the first page whose words hold the
// text (case ignored, each piece of the text the beginning of one word of a
// run of consecutive words), 0 when no page does, -1 when the toolkit cannot
// start, the file cannot be opened or a page cannot be read. Writes nothing
// and keeps nothing between calls.
int findText(const char* path, const char* text) noexcept;

}  // namespace ostrell::pdf
