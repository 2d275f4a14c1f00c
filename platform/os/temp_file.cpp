#include "platform/os/temp_file.h"

#include <fcntl.h>
#include <sys/random.h>

#include <cerrno>
#include <cstring>

namespace ostrell::os {

std::optional<UniqueFd> createExclusive(const std::filesystem::path& path, std::string* error) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    if (error != nullptr) *error = "cannot create " + path.string() + ": " + std::strerror(errno);
    return std::nullopt;
  }
  return UniqueFd(fd);
}

std::optional<TempFile> createTempFile(const std::filesystem::path& folder, std::string_view prefix,
                                       std::string_view suffix, std::string* error, unsigned mode) {
  static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  constexpr size_t kRandomChars = 12;
  for (int attempt = 0; attempt < 100; ++attempt) {
    unsigned char bytes[kRandomChars];
    if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
      if (errno == EINTR) continue;
      if (error != nullptr) *error = std::string("no random source: ") + std::strerror(errno);
      return std::nullopt;
    }
    std::string name(prefix);
    for (unsigned char b : bytes) name += kAlphabet[b % (sizeof kAlphabet - 1)];
    name += suffix;
    std::filesystem::path path = folder / name;
    int fd;
    do {
      fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(mode));
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0) return TempFile{UniqueFd(fd), std::move(path)};
    if (errno != EEXIST) {
      if (error != nullptr) *error = "cannot create " + path.string() + ": " + std::strerror(errno);
      return std::nullopt;
    }
  }
  if (error != nullptr) *error = "cannot find a free temporary name in " + folder.string();
  return std::nullopt;
}

}  // namespace ostrell::os
