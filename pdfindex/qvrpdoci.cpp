// qvrpdoci: the PDF indexer program. It loads QVRPDF from the install folder
// and hands its whole argument list to TavPDF_Index; the exit status is the
// indexer's return code.
#include <dlfcn.h>

#include <cstdio>

#include "pdfindex/qvrpdf.h"
#include "platform/os/product_name.h"

int main(int argc, char** argv) {
  auto path = ostrell::os::locateProductFile("QVRPDF.DLL");
  if (!path) {
    std::fprintf(stderr, "qvrpdoci: QVRPDF is not in the install folder\n");
    return QVRPDF_INDEX_FAILED;
  }
  // The library stays for the life of the process: its process-wide caches
  // end with the process, not before it.
  void* library = dlopen(path->c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (library == nullptr) {
    std::fprintf(stderr, "qvrpdoci: QVRPDF cannot be loaded: %s\n", dlerror());
    return QVRPDF_INDEX_FAILED;
  }
  using IndexFn = int (*)(int, char**);
  auto index = reinterpret_cast<IndexFn>(dlsym(library, "TavPDF_Index"));
  if (index == nullptr) {
    std::fprintf(stderr, "qvrpdoci: QVRPDF has no TavPDF_Index\n");
    return QVRPDF_INDEX_FAILED;
  }
  return index(argc, argv);
}
