// The indexing run: cuts the input PDF into documents, appends each to
// OUTPUTDD and writes its record to INDEXDD.
#pragma once

#include <cstdio>
#include <string>

#include "pdfindex/pdf_parms.h"

namespace ostrell::pdf {

enum class InputKind { Unreadable = 0, Pdf = 1, PostScript = 2, Afp = 5 };

// What the input's first bytes say it is.
InputKind sniffInput(const std::string& path, std::FILE* messages);

// The whole run for parsed parameters: the return code of TavPDF_Index.
int indexMain(const IndexParameters& params);

// TavPDF_Index itself.
int runIndexer(int argc, char** argv);

}  // namespace ostrell::pdf
