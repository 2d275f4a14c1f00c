// qvrpdoci: the PDF indexer program. It loads QVRPDF from the install folder
// and hands its whole argument list to TavPDF_Index; the exit status is the
// indexer's return code.
#include <cstdio>
#include <string>

#include "pdfindex/qvrpdf.h"
#include "platform/os/library.h"

int main(int argc, char** argv) {
  std::string error;
  auto library = ostrell::os::Library::load("QVRPDF.DLL", &error);
  if (!library) {
    std::fprintf(stderr, "qvrpdoci: QVRPDF cannot be loaded: %s\n", error.c_str());
    return QVRPDF_INDEX_FAILED;
  }
  using IndexFn = int (*)(int, char**);
  auto index = reinterpret_cast<IndexFn>(library->entry("TavPDF_Index"));
  if (index == nullptr) {
    std::fprintf(stderr, "qvrpdoci: QVRPDF has no TavPDF_Index\n");
    return QVRPDF_INDEX_FAILED;
  }
  return index(argc, argv);
}
