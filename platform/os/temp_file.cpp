/*
 * Creates files that did not exist before and clears away those whose writer has died.
 * createTempFile draws a random name, creates the file exclusively and puts a lock on its
 * descriptor; removeAbandonedTempFiles picks out names of the same shape and tries the same lock
 * to learn whether a writer still holds it. Both build on kAlphabet and kRandomChars, so after a
 * change to either, files left under the old shape may no longer be recognised.
 */
#include "platform/os/temp_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <system_error>

namespace ostrell::os {

std::optional<UniqueFd> createExclusive(const std::filesystem::path& path, std::string* error) {
  int fd;
  // A signal can interrupt the open before it has made anything, so only EINTR is tried again.
  do {
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    if (error != nullptr) *error = "cannot create " + path.string() + ": " + std::strerror(errno);
    return std::nullopt;
  }
  return UniqueFd(fd);
}

namespace {

constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
constexpr size_t kRandomChars = 12;
constexpr time_t kAbandonedAfterSeconds = 60;

}  // namespace

std::optional<TempFile> createTempFile(const std::filesystem::path& folder, std::string_view prefix,
                                       std::string_view suffix, std::string* error, unsigned mode) {
  // Only a name already taken or an interrupted getrandom leads to another attempt; other failures
  // end the call at once.
  for (int attempt = 0; attempt < 100; ++attempt) {
    unsigned char bytes[kRandomChars];
    if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
      if (errno == EINTR) continue;
      if (error != nullptr) *error = std::string("no random source: ") + std::strerror(errno);
      return std::nullopt;
    }
    std::string name(prefix);
    // sizeof counts the closing null, so the divisor is 36: a byte of 255 gives 255 % 36 = 3, the
    // letter d.
    for (unsigned char b : bytes) name += kAlphabet[b % (sizeof kAlphabet - 1)];
    name += suffix;
    std::filesystem::path path = folder / name;
    int fd;
    do {
      fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(mode));
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0) {
      ::flock(fd, LOCK_EX | LOCK_NB);
      return TempFile{UniqueFd(fd), std::move(path)};
    }
    if (errno != EEXIST) {
      if (error != nullptr) *error = "cannot create " + path.string() + ": " + std::strerror(errno);
      return std::nullopt;
    }
  }
  if (error != nullptr) *error = "cannot find a free temporary name in " + folder.string();
  return std::nullopt;
}

void removeAbandonedTempFiles(const std::filesystem::path& folder, std::string_view prefix, std::string_view suffix) {
  std::error_code ec;
  const time_t now = std::time(nullptr);
  // A folder that cannot be opened sets ec and the loop does not run; increment(ec) likewise ends
  // it without throwing.
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // With the prefix ".a.pdf." and the suffix ".tmp" a name must have 7 + 12 + 4 = 23 bytes, and
    // the first character outside the alphabet may come no earlier than position 19, where the
    // suffix starts.
    if (name.size() != prefix.size() + kRandomChars + suffix.size() || !name.starts_with(prefix) ||
        !name.ends_with(suffix) ||
        name.find_first_not_of(kAlphabet, prefix.size()) < prefix.size() + kRandomChars) {
      continue;
    }
    struct stat st {};
    // lstat does not follow a link, so a link is never taken for a regular file. A time in the
    // future gives a negative age, and that file stays.
    if (::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
        now - st.st_mtime < kAbandonedAfterSeconds) {
      continue;
    }
    // The name may have changed hands since lstat: O_NOFOLLOW refuses a link, and O_NONBLOCK keeps
    // the open from hanging on a pipe.
    const UniqueFd fd(::open(it->path().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    // Locked: its writer is alive.
    if (!fd || ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;
    ::unlink(it->path().c_str());
  }
}

}  // namespace ostrell::os
