// File and memory ports and the resource folder lookup.
#include "outside/afp/afp_port.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ostrell::afp {

// Serves bytes by offset from a file or from memory, and turns a resource name into such a source
// by probing folders. A descriptor passes to the port once it has proved to be a regular file, and
// the destructor closes it. A short count from a read means the end or, for a file, an error kept
// in failed_. Names lose their trailing blanks and must pass isSafeName() before they touch a
// path.
std::unique_ptr<FilePort> FilePort::open(const std::filesystem::path& path, std::string* error) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (error) *error = path.string() + ": " + std::strerror(errno);
    return nullptr;
  }
  struct stat st {};
  // A directory also opens with O_RDONLY, so the type is checked, and on the descriptor: the path
  // could name something else by now.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    if (error) *error = path.string() + ": not a regular file";
    ::close(fd);
    return nullptr;
  }
  return std::unique_ptr<FilePort>(new FilePort(fd, static_cast<std::uint64_t>(st.st_size)));
}

FilePort::~FilePort() { ::close(fd_); }

std::size_t FilePort::read(std::uint64_t offset, std::span<std::uint8_t> buffer) {
  std::size_t done = 0;
  // pread may give less than asked, so the loop goes on until the buffer is full, the end or an
  // error; bytes got before an error still count.
  while (done < buffer.size()) {
    ssize_t n = ::pread(fd_, buffer.data() + done, buffer.size() - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      failed_ = true;
      break;
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

std::size_t MemoryPort::read(std::uint64_t offset, std::span<std::uint8_t> buffer) {
  // Keeps the subtraction below from wrapping. With 10 bytes, offset 8 and a buffer of 4, the
  // answer is 2.
  if (offset >= bytes_.size()) return 0;
  std::size_t n = std::min<std::size_t>(buffer.size(), bytes_.size() - static_cast<std::size_t>(offset));
  std::memcpy(buffer.data(), bytes_.data() + offset, n);
  return n;
}

bool FolderResourceProvider::isSafeName(std::string_view name) {
  if (name.empty() || name.size() > 250 || name == "." || name == "..") return false;
  for (unsigned char c : name) {
    if (c < 0x20 || c == '/' || c == '\\' || c == 0x7F) return false;
  }
  return name.find("..") == std::string_view::npos;
}

std::unique_ptr<Port> FolderResourceProvider::open(ResourceKind kind, std::string_view rawName) {
  // Resource names are blank-padded to eight characters in the data stream.
  std::string_view name = rawName;
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  // A name of blanks alone is empty by now and is refused here.
  if (!isSafeName(name)) return nullptr;
  static const char* const kExtensions[] = {"", ".ovl", ".olay", ".psg", ".pseg", ".fdf", ".fde", ".afp",
                                            ".OVL", ".OLAY", ".PSG", ".PSEG", ".FDF", ".FDE", ".AFP"};
  static const char* const kFontExtensions[] = {"", ".ttf", ".otf", ".ttc", ".TTF", ".OTF", ".TTC", ".afp", ".AFP"};
  static const char* const kObjectExtensions[] = {"", ".jpg", ".jpeg", ".png", ".tif", ".tiff", ".gif", ".pdf", ".afp",
                                                  ".JPG", ".JPEG", ".PNG", ".TIF", ".TIFF", ".GIF", ".PDF", ".AFP"};
  std::span<const char* const> extensions = kExtensions;
  if (kind == ResourceKind::DataObjectFont) extensions = kFontExtensions;
  if (kind == ResourceKind::ObjectContainer) extensions = kObjectExtensions;
  for (const auto& folder : folders_) {
    // The bare name goes first, and one folder is tried in full before the next; a candidate that
    // fails to open does not end the search.
    for (const char* ext : extensions) {
      auto candidate = folder / (std::string(name) + ext);
      std::error_code ec;
      if (std::filesystem::is_regular_file(candidate, ec)) {
        if (auto port = FilePort::open(candidate)) return port;
      }
    }
  }
  return nullptr;
}

}  // namespace ostrell::afp
