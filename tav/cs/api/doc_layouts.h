// The FLDnn field layouts of an application's option text as the open
// document matches them. Private to tav/cs/api.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ostrell::cs {

struct OptionFieldLayout {
  int32_t startColumn = 0;
  int32_t endColumn = 0;
  std::string name;  // at most 18 characters
  std::string text;  // at most 20 characters
};

// One entry per FLDnn key of the text (at most 30); empty when the text has
// none or its layouts cannot be read.
std::vector<OptionFieldLayout> readFieldLayouts(const char* options);

}  // namespace ostrell::cs
