// Folders of the document search, over the client runtime's install folders.
#include "docsearch/docsrch_paths.h"

#include "tav/cs/rt/qvrpath.h"

namespace ostrell::docsearch {

std::string programFolder() {
  char buffer[QVR_PATH_SIZE * 4];
  QvrPath_GetProgramFolder(buffer, sizeof buffer);
  return buffer;
}

std::string installFolder() {
  char buffer[QVR_PATH_SIZE * 4];
  if (QvrPath_GetInstallFolder(buffer, sizeof buffer) == 0) return std::string();
  return buffer;
}

// Without an install folder there is no font folder: a bare "font/" would
// be taken from whatever folder the process runs in.
std::string QvrPath_GetFontFolder() {
  const std::string install = installFolder();
  return install.empty() ? std::string() : install + "font/";
}

std::string QvrPath_GetFontMapsFolder() {
  const std::string fonts = QvrPath_GetFontFolder();
  return fonts.empty() ? std::string() : fonts + "maps/";
}

}  // namespace ostrell::docsearch
