// The wildcard forms of the group selection dialog.
#include "afpviewer/winvw_group_match.h"

#include <cwctype>
#include <string>

namespace {

// Decodes and re-encodes UTF-8 so that letters beyond ASCII change case too;
// a byte that is no character stays as it is.
std::u32string decode(std::string_view s) {
  std::u32string out;
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    const int n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + static_cast<std::size_t>(n) > s.size()) {
      out.push_back(b);
      ++i;
      continue;
    }
    char32_t c = n == 1 ? b : b & (0x7F >> n);
    for (int k = 1; k < n; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]) & 0x3F);
    out.push_back(c);
    i += static_cast<std::size_t>(n);
  }
  return out;
}

std::string encode(const std::u32string& s) {
  std::string out;
  for (char32_t c : s) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

}  // namespace

std::string WinvwUpper(std::string_view text) {
  std::u32string s = decode(text);
  // ASCII letters by ASCII's rule: a Turkish locale would make "i" a dotted
  // capital that no group name typed in capitals holds.
  for (char32_t& c : s)
    c = c < 0x80 ? (c >= U'a' && c <= U'z' ? c - U'a' + U'A' : c) : static_cast<char32_t>(std::towupper(static_cast<wint_t>(c)));
  return encode(s);
}

WinvwMatch WinvwMatchOf(std::string_view typed) {
  WinvwMatch m;
  const std::string upper = WinvwUpper(typed);
  if (upper == "*") {
    m.mode = WinvwMatchMode::kAny;
    return m;
  }
  const bool starts = upper.size() >= 2 && upper.front() == '*';
  const bool ends = upper.size() >= 2 && upper.back() == '*';
  if (starts && ends) {
    m.mode = WinvwMatchMode::kContains;
    m.core = upper.size() > 2 ? upper.substr(1, upper.size() - 2) : std::string();
  } else if (ends) {
    m.mode = WinvwMatchMode::kBeginsWith;
    m.core = upper.substr(0, upper.size() - 1);
  } else if (starts) {
    m.mode = WinvwMatchMode::kEndsWith;
    m.core = upper.substr(1);
  } else {
    m.core = upper;
  }
  return m;
}

bool WinvwMatchFits(const WinvwMatch& match, std::string_view name) {
  const std::string upper = WinvwUpper(name);
  switch (match.mode) {
    case WinvwMatchMode::kAny: return true;
    case WinvwMatchMode::kBeginsWith: return upper.compare(0, match.core.size(), match.core) == 0;
    case WinvwMatchMode::kEndsWith:
      // A name shorter than the text never ends with it.
      return upper.size() >= match.core.size() && upper.compare(upper.size() - match.core.size(), match.core.size(), match.core) == 0;
    case WinvwMatchMode::kContains: return upper.find(match.core) != std::string::npos;
    case WinvwMatchMode::kExact: return upper == match.core;
  }
  return false;
}
