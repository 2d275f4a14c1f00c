// Ini files: the whole file is read, looked up or edited as a text, and an
// edit is written back as a new file that replaces the old one.
//
// Local archive tables are written by several threads and programs at once,
// so the read-edit-write of one file runs under a lock on a lock file beside
// it (the file itself is replaced by every write, so it cannot carry the
// lock), and the new text reaches the file's name only by a rename: readers,
// which take no lock, see the old file or the new one, never a part.
#include "tav/cs/rt/qvrprof.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tav/cs/rt/qvrprof_impl.h"

namespace {

using ostrell::rt::ini::Splice;

// Closes a descriptor when it goes out of scope.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

bool nativeSwitch() {
  const char* v = std::getenv(QVRPROF_NATIVE_CALL_ENV);
  return v != nullptr && std::strtol(v, nullptr, 10) != 0;
}

struct FileText {
  bool exists = false;
  mode_t mode = 0;
  std::string raw;  // the bytes as they are on disk, until turned into the text
};

// Reads a whole file. A missing file is an empty text; answers 0 or errno.
int readFile(const char* path, FileText& file) {
  Fd fd(::open(path, O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return errno == ENOENT ? 0 : errno;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return errno;
  if (S_ISDIR(st.st_mode)) return EISDIR;
  file.exists = true;
  file.mode = st.st_mode & 07777;
  if (st.st_size > 0) file.raw.reserve(static_cast<std::size_t>(st.st_size));
  char block[65536];
  for (;;) {
    ssize_t n = ::read(fd.get(), block, sizeof block);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) break;
    file.raw.append(block, static_cast<std::size_t>(n));
  }
  return 0;
}

// The text of a file as the parser sees it: CR LF line ends become line feeds,
// as text-mode reading does on the platform these files were first made on.
void toText(std::string& raw) {
  std::size_t first = raw.find("\r\n");
  if (first == std::string::npos) return;
  std::size_t out = first;
  for (std::size_t i = first; i < raw.size(); ++i) {
    if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') continue;
    raw[out++] = raw[i];
  }
  raw.resize(out);
}

int writeAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

// Writes text to a new file beside path and renames it over path. Called
// under the file's edit lock, so the new file's name can be the same every
// time: one that a writer killed before its rename left is taken away here,
// instead of piling up beside the table.
int replaceFile(const char* path, const std::string& text, const FileText& old) {
  const std::string temp = std::string(path) + ".tmpedit";
  if (::unlink(temp.c_str()) != 0 && errno != ENOENT) return errno;
  // O_EXCL: a file or link planted under the name after the unlink is not written through.
  Fd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (fd.get() < 0) return errno;
  int rc = writeAll(fd.get(), text);
  // A table keeps the permissions it had; a new one stays private to its owner.
  if (rc == 0 && old.exists && ::fchmod(fd.get(), old.mode) != 0) rc = errno;
  if (rc == 0 && ::fsync(fd.get()) != 0) rc = errno;
  if (rc == 0 && ::close(fd.release()) != 0) rc = errno;
  if (rc == 0 && ::rename(temp.c_str(), path) != 0) rc = errno;
  if (rc != 0) ::unlink(temp.c_str());
  return rc;
}

// Holds the exclusive lock of one ini file for the time of an edit.
class EditLock {
 public:
  explicit EditLock(const char* path) {
    std::string name = std::string(path) + ".lck";
    // A link planted under the lock file's name must not lead the open (and the
    // creation) elsewhere.
    fd_ = ::open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    // A lock file made by another user may be only readable to us: that is
    // enough for flock.
    if (fd_ < 0 && errno == EACCES) fd_ = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd_ < 0) {
      error_ = errno;
      return;
    }
    while (::flock(fd_, LOCK_EX) != 0) {
      if (errno != EINTR) {
        error_ = errno;
        break;
      }
    }
  }
  ~EditLock() {
    if (fd_ >= 0) ::close(fd_);  // closing the last descriptor releases the lock
  }
  EditLock(const EditLock&) = delete;
  EditLock& operator=(const EditLock&) = delete;
  int error() const { return error_; }

 private:
  int fd_ = -1;
  int error_ = 0;
};

int writeString(const char* section, const char* key, const char* value, const char* path) {
  if (path == nullptr || *path == '\0') return EINVAL;
  // A refused name or value must not even create the lock file. In an empty
  // text no section is found, so the editor can fail there only by refusing.
  Splice change;
  int rc = ostrell::rt::ini::planEdit(section, key, value, std::string_view(), change);
  if (rc != QVRPROF_OK) return rc;

  EditLock lock(path);
  if (lock.error() != 0) return lock.error();
  FileText file;
  rc = readFile(path, file);
  if (rc != 0) return rc;
  // An ini text ends at its first NUL: editing such a file would cut it off there.
  if (file.raw.find('\0') != std::string::npos) return EINVAL;
  toText(file.raw);
  std::string& text = file.raw;
  rc = ostrell::rt::ini::planEdit(section, key, value, text, change);
  if (rc != QVRPROF_OK) return rc;
  // An edit that changes nothing leaves the file as it is, line ends included.
  if (text.compare(change.offset, change.erase, change.insert) == 0) return 0;
  ostrell::rt::ini::apply(change, text);
  if (!file.exists && text.empty()) return 0;
  return replaceFile(path, text, file);
}

}  // namespace

extern "C" uint32_t QvrProf_GetString(const char* section, const char* key, const char* def, char* out,
                                      uint32_t size, const char* path) {
  if (size == 0 || out == nullptr) return 0;
  try {
    FileText file;
    if (path == nullptr || readFile(path, file) != 0) file.raw.clear();
    toText(file.raw);
    return QvrProf_GetStringFromText(section, key, def, out, size, file.raw.c_str());
  } catch (...) {
    // Out of memory while reading: the caller still gets the start value.
    return QvrProf_GetStringFromText(section, key, def, out, size, "");
  }
}

extern "C" int QvrProf_WriteString(const char* section, const char* key, const char* value, const char* path) {
  int rc;
  try {
    rc = writeString(section, key, value, path);
  } catch (const std::bad_alloc&) {
    rc = QVRPROF_FAILED;
  } catch (...) {
    rc = EIO;
  }
  if (nativeSwitch()) return rc == 0 ? 0 : 1;
  return rc;
}
