// Where a field sits in a laid-out line.
#include <algorithm>

#include "tav/gui/engines/linexpr/linexpr.h"

namespace ostrell::linexpr {

std::optional<std::string_view> LaidOutLine::fieldText(int fieldIndex) const {
  size_t offset = 0;
  for (int number : displayOrder_) {
    if (number < 1 || static_cast<size_t>(number) > layouts_.size()) continue;
    const FieldLayout& layout = layouts_[static_cast<size_t>(number) - 1];
    // Widths are counted in 64 bits: layouts come from archive definitions.
    int64_t width = std::max<int64_t>(0, int64_t{layout.endColumn} - layout.startColumn + 1);
    if (number - 1 == fieldIndex) {
      if (offset >= text_.size()) return std::string_view();
      return text_.substr(offset, static_cast<size_t>(std::min<int64_t>(width, static_cast<int64_t>(text_.size() - offset))));
    }
    offset += static_cast<size_t>(width);
  }
  return std::nullopt;
}

}  // namespace ostrell::linexpr
