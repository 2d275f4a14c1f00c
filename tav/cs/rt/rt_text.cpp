// Name comparison of the runtime: section and key names, month names, AM/PM texts.
#include "tav/cs/rt/rt_text.h"

#include <cstddef>
#include <string>

#include "tav/cs/os/qvros.h"

namespace ostrell::rt {
namespace {

bool isAscii(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool sameNoCase(std::string_view a, std::string_view b) {
  // Nearly every name is plain ASCII, where folding case is all the platform
  // comparison does; only other names pay for copies and a wide comparison.
  if (isAscii(a) && isAscii(b)) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (asciiLower(a[i]) != asciiLower(b[i])) return false;
    return true;
  }
  try {
    std::string ca(a), cb(b);
    return QvrOs_StrICmp(ca.c_str(), cb.c_str()) == 0;
  } catch (...) {
    return false;
  }
}

}  // namespace ostrell::rt
