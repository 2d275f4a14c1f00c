// The layer's texts are UTF-8; wx keeps its own. The two conversions every
// window of the layer makes, for the layer's own files only.
#pragma once

#include <wx/string.h>

#include <string>
#include <string_view>

namespace ostrell::ui {

inline wxString utf8(std::string_view text) { return wxString::FromUTF8(text.data(), text.size()); }

inline std::string toUtf8(const wxString& text) {
  wxScopedCharBuffer b = text.utf8_str();
  return std::string(b.data(), b.length());
}

}  // namespace ostrell::ui
