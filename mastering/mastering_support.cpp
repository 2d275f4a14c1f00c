// Ini values read whole, tables edited in memory and written back once, and
// files written through a new file and a rename.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <vector>

#include "mastering/mastering_internal.h"
#include "platform/os/durable.h"
#include "platform/os/temp_file.h"
#include "tav/cs/rt/qvrprof.h"

namespace ostrell::mastering {
namespace {

// First buffer of a profile read; it doubles until the value fits.
constexpr uint32_t kFirstReadSize = 256;
// Mode of the files a volume carries: everyone who mounts it reads them.
constexpr mode_t kVolumeFileMode = 0644;

// A value read through read(buffer, size), a profile reader, whole however
// long it is.
template <class Read>
std::string readWhole(Read read, bool secret) {
  std::vector<char> buffer(kFirstReadSize);
  for (;;) {
    const uint32_t size = static_cast<uint32_t>(buffer.size());
    const uint32_t n = read(buffer.data(), size);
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

// A list value, or nothing when it may have been cut at the line limit.
std::optional<std::string> wholeList(const char* key, std::string value) {
  // The reader looks at the first QVRPROF_LINE_LIMIT characters of a line:
  // "KEY=" and a value that reach that far may go on beyond it.
  if (std::strlen(key) + 1 + value.size() >= QVRPROF_LINE_LIMIT) return std::nullopt;
  return value;
}

int writeAll(int fd, std::string_view data) {
  const char* p = data.data();
  std::size_t left = data.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 ? errno : EIO;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return 0;
}

// Writes data into a new file beside path and renames it over path, so a
// failed write leaves neither a part nor a planted link behind. The new
// file is private until given mode; 0 leaves it so. Answers 0 or errno.
int writeBeside(const std::string& path, std::string_view data, mode_t mode) {
  namespace fs = std::filesystem;
  const fs::path target(path);
  fs::path folder = target.parent_path();
  if (folder.empty()) folder = ".";
  errno = 0;
  auto temp = ostrell::os::createTempFile(folder, "." + target.filename().string() + ".", ".new");
  if (!temp) return errno != 0 ? errno : EIO;
  int rc = writeAll(temp->fd.get(), data);
  if (rc == 0 && mode != 0 && ::fchmod(temp->fd.get(), mode) != 0) rc = errno;
  if (rc == 0 && ::fsync(temp->fd.get()) != 0) rc = errno;
  if (rc == 0 && ::close(temp->fd.release()) != 0) rc = errno;
  if (rc == 0 && ::rename(temp->path.c_str(), path.c_str()) != 0) rc = errno;
  if (rc != 0) ::unlink(temp->path.c_str());
  if (rc == 0) ostrell::os::syncFolder(folder);
  return rc;
}

// Takes the lock the profile writer takes on an ini file: flock on
// "<path>.lck" beside it. Answers the descriptor holding it, or -1.
int lockTable(const std::string& path) {
  const std::string name = path + ".lck";
  int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  // A lock file made by another user may be only readable to us: that is
  // enough for flock.
  if (fd < 0 && errno == EACCES) fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) {
      ::close(fd);
      return -1;
    }
  }
  return fd;
}

}  // namespace

std::string profileString(const char* section, const char* key, const char* def, const std::string& path,
                          bool secret) {
  return readWhole(
      [&](char* out, uint32_t size) { return QvrProf_GetString(section, key, def, out, size, path.c_str()); },
      secret);
}

TableEdit::TableEdit(std::string path) : path_(std::move(path)) {
  lock_ = lockTable(path_);
  // As with the profile functions, a table that cannot be opened reads as
  // an empty text, and only a missing one may be made.
  const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    writable_ = lock_ >= 0 && errno == ENOENT;
    return;
  }
  std::string raw;
  struct stat st {};
  bool whole = ::fstat(fd, &st) == 0 && !S_ISDIR(st.st_mode);
  if (whole) {
    existed_ = true;
    mode_ = st.st_mode & 07777;
    char block[65536];
    for (;;) {
      const ssize_t n = ::read(fd, block, sizeof block);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) whole = false;
      if (n <= 0) break;
      raw.append(block, static_cast<std::size_t>(n));
    }
  }
  ::close(fd);
  if (!whole) {
    raw.clear();
    existed_ = false;
  }
  writable_ = whole && lock_ >= 0 && raw.find('\0') == std::string::npos;
  // CR LF line ends read as line feeds, as the profile functions read them.
  std::size_t out = 0;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') continue;
    raw[out++] = raw[i];
  }
  raw.resize(out);
  text_ = static_cast<char*>(std::malloc(raw.size() + 1));
  if (text_ == nullptr) {
    if (lock_ >= 0) ::close(lock_);
    throw std::bad_alloc();
  }
  std::memcpy(text_, raw.data(), raw.size());
  text_[raw.size()] = '\0';
}

TableEdit::~TableEdit() {
  std::free(text_);
  if (lock_ >= 0) ::close(lock_);
}

std::string TableEdit::value(const char* section, const char* key, const char* def) const {
  const char* text = text_ != nullptr ? text_ : "";
  return readWhole(
      [&](char* out, uint32_t size) { return QvrProf_GetStringFromText(section, key, def, out, size, text); },
      false);
}

std::optional<std::string> TableEdit::list(const char* section, const char* key) const {
  return wholeList(key, value(section, key, ""));
}

void TableEdit::set(const std::string& section, const char* key, const std::string& value) {
  if (!writable_) {
    if (failure_.empty()) failure_ = "the table " + path_ + " cannot be read and written whole";
    return;
  }
  // Until the text has changed, an edit that sets a key to what it holds
  // already must leave the table untouched, its line ends included.
  std::string before;
  if (!changed_ && text_ != nullptr) before = text_;
  if (QvrProf_SetStringInText(section.c_str(), key, value.c_str(), &text_) != QVRPROF_OK) {
    if (failure_.empty()) {
      failure_ = "the key " + std::string(key) + " of [" + section + "] in " + path_ + " cannot be set";
    }
    return;
  }
  if (!changed_) changed_ = text_ != nullptr && before != text_;
}

void TableEdit::commit() {
  if (writable_ && changed_ && (existed_ || (text_ != nullptr && *text_ != '\0'))) {
    // A table keeps the permissions it had; a new one stays private to its owner.
    if (const int rc = writeBeside(path_, text_, existed_ ? mode_ : 0); rc == 0) {
      existed_ = true;
      changed_ = false;
    } else if (failure_.empty()) {
      failure_ = "the table " + path_ + " cannot be written: " + std::strerror(rc);
    }
  }
  if (lock_ >= 0) ::close(lock_);
  lock_ = -1;
  writable_ = false;
}

std::string joinPath(std::string_view folder, std::string_view name) {
  std::string out(folder);
  if (!out.empty() && out.back() != '/') out += '/';
  out += name;
  return out;
}

bool replaceFile(const std::string& path, std::string_view data) {
  return writeBeside(path, data, kVolumeFileMode) == 0;
}

}  // namespace ostrell::mastering
