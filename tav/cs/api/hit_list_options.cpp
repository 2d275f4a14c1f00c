// The keys of an application's option text that hit lists read.
#include <string>

#include "tav/cs/api/search_state.h"
#include "tav/cs/opt/qvropt.h"

namespace ostrell::cs {

std::string optionFileExtension(const char* options) {
  try {
    return QvrOpt_GetFileExtension(options);
  } catch (...) {
    return std::string();
  }
}

bool optionPrintOverlay(const char* options, int n, std::string& name, std::string& file) {
  try {
    return QvrOpt_GetPrintOverlay(options, &name, &file, n);
  } catch (...) {
    return false;
  }
}

}  // namespace ostrell::cs
