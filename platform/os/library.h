// A shared library loaded by the name the product gives it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/os/ordinal_table.h"

namespace ostrell::os {

class Library {
 public:
  // Loads "QVRSCKNT.DLL" as qvrscknt.so from the path's own folder, or from the
  // install folder when the name has none (see product_name.h); a name without
  // an extension is taken as a library (".so" appended). Answers nothing when
  // the file is absent or cannot be loaded; `error` then says why.
  static std::optional<Library> load(std::string_view nameOrPath, std::string* error = nullptr);

  Library(Library&& other) noexcept;
  Library& operator=(Library&& other) noexcept;
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;
  ~Library();

  // The entry (function or object) of that name defined by this library itself,
  // never one of the libraries it depends on; nullptr when it has none.
  void* entry(const char* name) const;
  // The entry with that ordinal from the library's ordinal table
  // (ordinal_table.h); nullptr when the library has no table, the ordinal lies
  // outside it or its slot is empty.
  void* entryByOrdinal(unsigned ordinal) const;

  const std::filesystem::path& path() const { return path_; }

 private:
  Library(void* handle, std::filesystem::path path) : handle_(handle), path_(std::move(path)) {}
  void close();

  void* handle_ = nullptr;
  std::filesystem::path path_;
};

}  // namespace ostrell::os
