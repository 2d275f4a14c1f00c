/*
 * Owns a dlopen handle and resolves entries in it. load turns the product's name into a file and
 * opens it; entry looks up a symbol, and entryByOrdinal uses entry to find the exported table,
 * then indexes it. One Library at a time holds the handle, and its destructor gives it up, so
 * addresses taken from it must not be used after that.
 */
#include "platform/os/library.h"

#include <dlfcn.h>
#include <link.h>

#include <utility>

#include "platform/os/product_name.h"

namespace ostrell::os {

std::optional<Library> Library::load(std::string_view nameOrPath, std::string* error) {
  auto fail = [&](std::string why) -> std::optional<Library> {
    if (error != nullptr) *error = std::move(why);
    return std::nullopt;
  };
  std::string name(nameOrPath);
  // Like the product's loader, a bare name without extension means a library.
  if (!name.empty() && std::filesystem::path(name).extension().empty()) name += ".DLL";
  std::optional<std::filesystem::path> file = locateProductFile(name);
  if (!file) return fail("library " + std::string(nameOrPath) + " not found");
  // Clears an older error, so that the dlerror below speaks of this dlopen.
  dlerror();
  void* handle = dlopen(file->c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = dlerror();
    return fail(why != nullptr ? std::string(why) : "cannot load " + file->string());
  }
  return Library(handle, *file);
}

Library::Library(Library&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), path_(std::move(other.path_)) {}

Library& Library::operator=(Library&& other) noexcept {
  if (this != &other) {
    close();
    handle_ = std::exchange(other.handle_, nullptr);
    path_ = std::move(other.path_);
  }
  return *this;
}

Library::~Library() { close(); }

void Library::close() {
  if (handle_ != nullptr) dlclose(handle_);
  handle_ = nullptr;
}

void* Library::entry(const char* name) const {
  if (handle_ == nullptr || name == nullptr || *name == '\0') return nullptr;
  void* address = dlsym(handle_, name);
  if (address == nullptr) return nullptr;
  // dlsym also searches the libraries this one depends on; a product library
  // only answers for what it defines itself.
  struct link_map* own = nullptr;
  struct link_map* owner = nullptr;
  Dl_info info{};
  // own is the link map of the handle, owner that of the object containing the address; they
  // differ when the symbol came from a dependency.
  if (dlinfo(handle_, RTLD_DI_LINKMAP, &own) != 0 ||
      dladdr1(address, &info, reinterpret_cast<void**>(&owner), RTLD_DL_LINKMAP) == 0 ||
      own != owner) {
    return nullptr;
  }
  return address;
}

void* Library::entryByOrdinal(unsigned ordinal) const {
  const auto* table = static_cast<const OstrellOrdinalTable*>(entry(OSTRELL_ORDINAL_TABLE_SYMBOL));
  // A count of 4 admits ordinals 1 to 3. An empty slot needs no test, as it comes back as nullptr.
  if (table == nullptr || table->entries == nullptr || ordinal == 0 || ordinal >= table->count) {
    return nullptr;
  }
  return table->entries[ordinal];
}

}  // namespace ostrell::os
