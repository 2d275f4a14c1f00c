// The folder windows keep their texts in UTF-8 and hand wx its own strings;
// the conversions and the cut by characters every window of the folder makes.
#pragma once

#include <wx/string.h>

#include <string>

inline wxString fromUtf8(const std::string& text) { return wxString::FromUTF8(text); }

// A missing text shows as an empty one.
inline wxString fromUtf8(const char* text) { return wxString::FromUTF8(text != nullptr ? text : ""); }

// At most `limit` characters of a text, cut at a character boundary.
inline std::string cutCharacters(const std::string& text, size_t limit) {
  wxString w = fromUtf8(text);
  if (w.length() <= limit) return text;
  return w.Left(limit).utf8_string();
}
