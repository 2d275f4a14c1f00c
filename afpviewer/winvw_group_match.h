// How the group selection dialog reads a typed text: "*" alone, a text with a
// "*" at its start, its end or both, or an exact name; and whether a name
// fits that form. Names are compared without regard to case.
#pragma once

#include <string>
#include <string_view>

enum class WinvwMatchMode { kAny = 1, kEndsWith = 2, kBeginsWith = 3, kContains = 4, kExact = 0 };

struct WinvwMatch {
  WinvwMatchMode mode = WinvwMatchMode::kExact;
  std::string core;  // the text without its stars, in upper case
};

WinvwMatch WinvwMatchOf(std::string_view typed);
bool WinvwMatchFits(const WinvwMatch& match, std::string_view name);
// Upper case of a UTF-8 text, letter by letter.
std::string WinvwUpper(std::string_view text);
