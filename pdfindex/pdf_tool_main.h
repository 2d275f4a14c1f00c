// The thin programs over QVRPDF: each loads the library from the install
// folder and hands its whole argument list to one tool entry; the exit status
// is the entry's answer.
#pragma once

#include <dlfcn.h>

#include <cstdio>

#include "platform/os/product_name.h"

namespace ostrell::pdf {

inline int runToolEntry(const char* program, const char* entry, int failure, int argc, char** argv) {
  auto path = ostrell::os::locateProductFile("QVRPDF.DLL");
  if (!path) {
    std::fprintf(stderr, "%s: QVRPDF is not in the install folder\n", program);
    return failure;
  }
  // The library stays for the life of the process: its process-wide caches
  // end with the process, not before it.
  void* library = dlopen(path->c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (library == nullptr) {
    std::fprintf(stderr, "%s: QVRPDF cannot be loaded: %s\n", program, dlerror());
    return failure;
  }
  using ToolFn = int (*)(int, char**);
  auto tool = reinterpret_cast<ToolFn>(dlsym(library, entry));
  if (tool == nullptr) {
    std::fprintf(stderr, "%s: QVRPDF has no %s\n", program, entry);
    return failure;
  }
  return tool(argc, argv);
}

}  // namespace ostrell::pdf
