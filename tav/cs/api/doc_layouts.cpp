// Field layouts of an application's option text for the open-document layer.
#include "tav/cs/api/doc_layouts.h"

#include <algorithm>

#include "tav/cs/opt/qvropt.h"

namespace ostrell::cs {

// Copies the option reader's field layouts into the open-document layer's own records, taking the
// smaller of the announced count and the entries delivered. An exception, even halfway through,
// empties the result, so a caller never gets part of a copy.
std::vector<OptionFieldLayout> readFieldLayouts(const char* options) {
  std::vector<OptionFieldLayout> out;
  try {
    const int32_t count = QvrOpt_GetFieldCount(options);
    if (count <= 0) return out;
    auto layouts = QvrOpt_GetFieldLayouts(options);
    if (!layouts) return out;
    const size_t n = std::min(static_cast<size_t>(count), layouts->size());
    out.reserve(n);
    for (size_t i = 0; i < n; ++i) {
      const QvrFieldLayout& f = (*layouts)[i];
      out.push_back(OptionFieldLayout{f.startColumn, f.endColumn, f.name, f.text});
    }
  } catch (...) {
    out.clear();
  }
  return out;
}

}  // namespace ostrell::cs
