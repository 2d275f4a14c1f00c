// The folders the document search looks in, each ending in '/'.
#pragma once

#include <string>

namespace ostrell::docsearch {

std::string programFolder();
std::string installFolder();
// The install folder followed by "font/", and that followed by "maps/".
std::string QvrPath_GetFontFolder();
std::string QvrPath_GetFontMapsFolder();
inline std::string fontMapsFolder() { return QvrPath_GetFontMapsFolder(); }

}  // namespace ostrell::docsearch
