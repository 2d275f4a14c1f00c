/*
 * Both flushes open the path read-only and call fsync on that descriptor; they differ just in
 * O_DIRECTORY, which makes a folder flush fail on anything else.
 */
#include "platform/os/durable.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace ostrell::os {

namespace {

bool syncPath(const std::filesystem::path& path, int flags) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | flags);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  const bool synced = ::fsync(fd) == 0;
  ::close(fd);
  return synced;
}

}  // namespace

bool syncFile(const std::filesystem::path& file) { return syncPath(file, 0); }

bool syncFolder(const std::filesystem::path& folder) { return syncPath(folder, O_DIRECTORY); }

std::filesystem::path folderOf(const std::filesystem::path& file) {
  // An empty path cannot be opened, so a bare "notes.txt" yields "." for syncFolder.
  return file.parent_path().empty() ? std::filesystem::path(".") : file.parent_path();
}

}  // namespace ostrell::os
