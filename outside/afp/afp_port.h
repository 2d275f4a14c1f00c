// The port through which the AFP core reads a document: the core never opens a
// document file itself, it asks its port for bytes at an offset. A file port, a
// memory port and the resource provider that finds overlays, page segments and
// fonts in a resource folder are given here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ostrell::afp {

// A random-access byte source. read() fills at most buffer.size() bytes from
// `offset` and answers how many it gave; 0 means the end (or a read error,
// which failed() then reports). Implementations need not be thread-safe.
class Port {
 public:
  virtual ~Port() = default;
  virtual std::size_t read(std::uint64_t offset, std::span<std::uint8_t> buffer) = 0;
  virtual bool failed() const { return false; }
  // The size when the port knows it; unknown sizes answer UINT64_MAX.
  virtual std::uint64_t size() const { return UINT64_MAX; }
};

// A document file read with pread; the descriptor is held for the port's life.
class FilePort final : public Port {
 public:
  // Null when the file cannot be opened; `error` then says why.
  static std::unique_ptr<FilePort> open(const std::filesystem::path& path, std::string* error = nullptr);
  ~FilePort() override;
  FilePort(const FilePort&) = delete;
  FilePort& operator=(const FilePort&) = delete;

  std::size_t read(std::uint64_t offset, std::span<std::uint8_t> buffer) override;
  bool failed() const override { return failed_; }
  std::uint64_t size() const override { return size_; }

 private:
  FilePort(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
  int fd_;
  std::uint64_t size_;
  bool failed_ = false;
};

// Bytes held by the caller (tests, documents already in memory). The bytes
// must outlive the port unless the owning constructor is used.
class MemoryPort final : public Port {
 public:
  explicit MemoryPort(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  explicit MemoryPort(std::vector<std::uint8_t> owned) : owned_(std::move(owned)), bytes_(owned_) {}
  std::size_t read(std::uint64_t offset, std::span<std::uint8_t> buffer) override;
  std::uint64_t size() const override { return bytes_.size(); }

 private:
  std::vector<std::uint8_t> owned_;
  std::span<const std::uint8_t> bytes_;
};

// What kind of resource a document asks for outside its own inline resources.
enum class ResourceKind {
  Overlay, PageSegment, CodedFont, CodePage, FontCharacterSet, FormDefinition,
  DataObjectFont,  // a TrueType or OpenType font by its full name
  ObjectContainer  // an object to include: its own bytes (JPEG, PNG, ...) or an AFP file holding the container
};

// Finds resources that a document does not carry inline. The default finds nothing.
class ResourceProvider {
 public:
  virtual ~ResourceProvider() = default;
  virtual std::unique_ptr<Port> open(ResourceKind kind, std::string_view name) = 0;
};

// A resource folder (or several, searched in order). A resource is the file
// named exactly as the resource, or the name with one of the usual extensions
// (".ovl", ".olay", ".psg", ".pseg", ".fdf", ".fde", ".afp"), in either case;
// data-object fonts also as ".ttf", ".otf", ".ttc", and objects as ".jpg",
// ".png", ".tif", ".gif", ".pdf".
// Names that are not plain file names (a separator, "..", control characters)
// are refused, so a document cannot reach outside its folders.
class FolderResourceProvider final : public ResourceProvider {
 public:
  explicit FolderResourceProvider(std::vector<std::filesystem::path> folders) : folders_(std::move(folders)) {}
  std::unique_ptr<Port> open(ResourceKind kind, std::string_view name) override;
  static bool isSafeName(std::string_view name);

 private:
  std::vector<std::filesystem::path> folders_;
};

}  // namespace ostrell::afp
