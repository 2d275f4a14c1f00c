/*
 * Finds the install folder from the environment first, then from the /proc/self/exe link, with the
 * current folder as last resort when that link cannot be read.
 */
#include "platform/os/install_dir.h"

#include <cstdlib>
#include <system_error>

namespace ostrell::os {

std::filesystem::path installDir() {
  if (const char* dir = std::getenv("OSTRELL_INSTALL_DIR"); dir != nullptr && *dir != '\0') {
    return std::filesystem::path(dir);
  }
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::filesystem::current_path(ec);
  return exe.parent_path();
}

}  // namespace ostrell::os
