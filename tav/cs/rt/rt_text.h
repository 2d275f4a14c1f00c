// Small text helpers of the runtime. Private to tav/cs/rt.
#pragma once

#include <string_view>

namespace ostrell::rt {

// True when the two names are the same without regard to letter case, by the
// platform's locale-aware comparison (plain ASCII names are compared in place).
bool sameNoCase(std::string_view a, std::string_view b);

}  // namespace ostrell::rt
