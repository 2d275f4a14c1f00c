// Ini values read whole, keys written through the profile functions, and
// files written through a new file and a rename.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "mastering/mastering_internal.h"
#include "platform/os/temp_file.h"
#include "tav/cs/rt/qvrprof.h"

namespace ostrell::mastering {
namespace {

// First buffer of a profile read; it doubles until the value fits.
constexpr uint32_t kFirstReadSize = 256;
// Mode of the files a volume carries: everyone who mounts it reads them.
constexpr mode_t kVolumeFileMode = 0644;

}  // namespace

std::string profileString(const char* section, const char* key, const char* def, const std::string& path,
                          bool secret) {
  std::vector<char> buffer(kFirstReadSize);
  for (;;) {
    const uint32_t size = static_cast<uint32_t>(buffer.size());
    const uint32_t n = QvrProf_GetString(section, key, def, buffer.data(), size, path.c_str());
    // A value that leaves room in the buffer was read whole.
    if (n + 1 < size) {
      std::string value(buffer.data(), n);
      if (secret) explicit_bzero(buffer.data(), buffer.size());
      return value;
    }
    if (secret) explicit_bzero(buffer.data(), buffer.size());
    buffer.assign(buffer.size() * 2, '\0');
  }
}

std::optional<std::string> profileList(const char* section, const char* key, const std::string& path) {
  std::string value = profileString(section, key, "", path);
  // The reader looks at the first QVRPROF_LINE_LIMIT characters of a line:
  // "KEY=" and a value that reach that far may go on beyond it.
  if (std::strlen(key) + 1 + value.size() >= QVRPROF_LINE_LIMIT) return std::nullopt;
  return value;
}

void writeKey(const std::string& path, const std::string& section, const char* key, const std::string& value) {
  (void)QvrProf_WriteString(section.c_str(), key, value.c_str(), path.c_str());
}

std::string joinPath(std::string_view folder, std::string_view name) {
  std::string out(folder);
  if (!out.empty() && out.back() != '/') out += '/';
  out += name;
  return out;
}

bool replaceFile(const std::string& path, std::string_view data) {
  namespace fs = std::filesystem;
  const fs::path target(path);
  fs::path folder = target.parent_path();
  if (folder.empty()) folder = ".";
  auto temp = ostrell::os::createTempFile(folder, "." + target.filename().string() + ".", ".new");
  if (!temp) return false;
  bool ok = true;
  const char* p = data.data();
  std::size_t left = data.size();
  while (ok && left > 0) {
    const ssize_t n = ::write(temp->fd.get(), p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  if (ok) ok = ::fchmod(temp->fd.get(), kVolumeFileMode) == 0;
  if (ok) ok = ::fsync(temp->fd.get()) == 0;
  if (ok) ok = ::rename(temp->path.c_str(), path.c_str()) == 0;
  if (!ok) ::unlink(temp->path.c_str());
  return ok;
}

}  // namespace ostrell::mastering
