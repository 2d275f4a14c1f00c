// The temporary file of the change reports and the object-list commands.
#include <cstdlib>
#include <cstring>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "tav/cs/admin/qvradmopt.h"

namespace {

bool isDirectory(const char* path) {
  struct stat st {};
  return path != nullptr && *path != '\0' && ::stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

extern "C" char* QvrOs_TempFileName(const char* folder, const char* prefix) {
  const std::string pre = prefix != nullptr ? prefix : "";
  // The name must stay inside the folder.
  if (pre.find('/') != std::string::npos) return nullptr;
  std::string dir;
  if (isDirectory(folder)) {
    dir = folder;
  } else if (const char* env = std::getenv("TMPDIR"); isDirectory(env)) {
    dir = env;
  } else {
    dir = "/tmp";
  }
  if (dir.back() != '/') dir += '/';
  // The file is created here, exclusively and private to its owner, so that
  // no other process can take the name between its choice and its use.
  std::string name = dir + pre + "XXXXXX";
  const int fd = ::mkstemp(name.data());
  if (fd < 0) return nullptr;
  ::close(fd);
  char* copy = static_cast<char*>(std::malloc(name.size() + 1));
  if (copy == nullptr) {
    ::unlink(name.c_str());
    return nullptr;
  }
  std::memcpy(copy, name.c_str(), name.size() + 1);
  return copy;
}
