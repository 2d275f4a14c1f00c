// Folders of a local archive made on demand.
#include <filesystem>
#include <system_error>

#include "tav/cs/local/qvrlocal.h"

// Walks the path from its root down, creates the folders that are missing and returns how many, or
// -1 on failure, leaving those already made.
int32_t QvrLocal_MakeFolders(const char* path) {
  if (path == nullptr || *path == '\0') return -1;
  namespace fs = std::filesystem;
  int32_t made = 0;
  fs::path walked;
  for (const fs::path& part : fs::path(path)) {
    walked /= part;
    // A trailing slash gives an empty last part, and the root is not ours to create.
    if (part.empty() || walked == walked.root_path()) continue;
    std::error_code ec;
    if (fs::is_directory(walked, ec)) continue;
    if (!fs::create_directory(walked, ec) || ec) return -1;
    ++made;
  }
  return made;
}
