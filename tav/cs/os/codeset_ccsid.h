// The CCSID of a character set as a Linux locale names it (nl_langinfo(CODESET)).
// Private to the platform wrappers; kept apart so the mapping can be tested
// without the locales installed.
#pragma once

#include <string_view>

namespace ostrell::qvros {

// UTF-8 gives 1208, ISO-8859-1 819, the Windows-numbered sets (CP1252, CP932 ...)
// follow the product's rules for the ANSI code page; an unknown set gives 1208.
int ccsidOfCodeset(std::string_view codeset);

}  // namespace ostrell::qvros
