// The library's exports, by name and by ordinal. No exception leaves them.
#include <cstring>

#include "pdfindex/pdf_index.h"
#include "pdfindex/pdf_tools.h"
#include "pdfindex/qvrpdf.h"
#include "platform/os/ordinal_table.h"

extern "C" {

int TavPDF_Index(int argc, char** argv) {
  try {
    return ostrell::pdf::runIndexer(argc, argv);
  } catch (...) {
    // An exception answers 4, not 1, because 1 tells the caller that no document was found or a
    // file did not open.
    return QVRPDF_INDEX_FAILED;
  }
}

int TavPDF_Dump(int argc, char** argv) {
  try {
    return ostrell::pdf::runDump(argc, argv);
  } catch (...) {
    return ostrell::pdf::kToolFailed;
  }
}

int TavPDF_Print(int argc, char** argv) {
  try {
    return ostrell::pdf::runPrint(argc, argv);
  } catch (...) {
    return ostrell::pdf::kToolFailed;
  }
}

int TavPDF_Find(const char** request) {
  // A null block answers -1, since 0 would mean that no page holds the text.
  if (request == nullptr) return -1;
  return ostrell::pdf::findText(request[0], request[1]);
}

int TavPDF_GetFuncs(void* table) {
  // A null table is accepted and still answers 0.
  if (table != nullptr) std::memset(table, 0, 5 * sizeof(void*));
  return 0;
}

int TavPDF_Version(void) { return 1; }

}  // extern "C"

namespace {
// The index is the ordinal, so the order must match the QVRPDF_ORDINAL_ values: slot 0 stays null
// and TavPDF_Find sits at 4.
void* const kEntries[] = {
    nullptr,
    OSTRELL_ORDINAL_ENTRY(TavPDF_Index),
    OSTRELL_ORDINAL_ENTRY(TavPDF_Dump),
    OSTRELL_ORDINAL_ENTRY(TavPDF_Print),
    OSTRELL_ORDINAL_ENTRY(TavPDF_Find),
    OSTRELL_ORDINAL_ENTRY(TavPDF_GetFuncs),
    OSTRELL_ORDINAL_ENTRY(TavPDF_Version),
};
}  // namespace
OSTRELL_EXPORT_ORDINAL_TABLE(kEntries);
