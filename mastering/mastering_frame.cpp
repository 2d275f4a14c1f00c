// The library's frame: its ordinal table and the three small entries
// (whether mastering is enabled, making folders, counting a tree).
#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <deque>
#include <string>

#include "mastering/mastering_internal.h"
#include "mastering/qvrmst.h"
#include "platform/os/ordinal_table.h"
#include "tav/cs/os/qvros.h"

namespace {

using ostrell::mastering::profileString;

// The only version of the mastering settings this library works with.
constexpr const char* kSettingsVersion = "2";
// Folder that the file system keeps for itself on a removable volume; it
// never belongs to what is staged.
constexpr const char* kSystemFolderName = "System Volume Information";

bool isDotComponent(const std::string& path, std::size_t slash) {
  return slash >= 1 && path[slash - 1] == '.' && (slash == 1 || path[slash - 2] == '/');
}

int walk(const std::string& top) {
  std::deque<std::string> folders{top};
  int count = 0;
  while (!folders.empty()) {
    const std::string folder = std::move(folders.front());
    folders.pop_front();
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) continue;
    while (const dirent* e = ::readdir(dir)) {
      if (e->d_name[0] == '.' || QvrOs_StrICmp(e->d_name, kSystemFolderName) == 0) continue;
      ++count;
      const std::string path = ostrell::mastering::joinPath(folder, e->d_name);
      struct stat st {};
      // A link is an entry of its own; following it could loop or leave the tree.
      if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) folders.push_back(path);
    }
    ::closedir(dir);
  }
  return count;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int MasteringEnabled(int code, const char* iniPath) {
  if (code != QVRMST_INTERFACE_CODE || iniPath == nullptr) return 0;
  try {
    const std::string version = profileString("VERSION", "VERSION", "None", iniPath);
    return QvrOs_StrICmp(version.c_str(), kSettingsVersion) == 0 ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

__attribute__((visibility("default"))) int makeDir(const char* path) {
  if (path == nullptr) return 0;
  try {
    const std::string text(path);
    int made = 0;
    for (std::size_t slash = text.find('/'); slash != std::string::npos; slash = text.find('/', slash + 1)) {
      if (slash == 0 || text[slash - 1] == '/' || isDotComponent(text, slash)) continue;
      const std::string folder = text.substr(0, slash);
      if (::mkdir(folder.c_str(), 0777) == 0) {
        ++made;
      } else if (errno != EEXIST && errno != EACCES && errno != ENOENT) {
        break;
      }
    }
    return made;
  } catch (...) {
    return 0;
  }
}

__attribute__((visibility("default"))) int walkDir(const char* folder) {
  if (folder == nullptr) return 0;
  try {
    std::string top(folder);
    if (top.size() > 1 && top.back() == '/') top.pop_back();
    return walk(top);
  } catch (...) {
    return 0;
  }
}

}  // extern "C"

namespace {

void* const kEntries[QVRMST_ORD_SLOTS + 1] = {
    nullptr,
    OSTRELL_ORDINAL_ENTRY(MasteringEnabled),
    nullptr,
    nullptr,
    OSTRELL_ORDINAL_ENTRY(makeDir),
    OSTRELL_ORDINAL_ENTRY(makeTables),
    OSTRELL_ORDINAL_ENTRY(makeManifest),
    OSTRELL_ORDINAL_ENTRY(walkDir),
};

}  // namespace

OSTRELL_EXPORT_ORDINAL_TABLE(kEntries);
