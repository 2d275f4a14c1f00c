/*
 * Turns a product file name into the one used here and looks for it on disk. locateProductFile
 * splits off the folder, or takes installDir() for a bare name, then gives findFileNoCase the
 * mapped name and after it the given one. Nothing here is remembered between calls, so a file that
 * appears later is found by the next call.
 */
#include "platform/os/product_name.h"

#include <array>
#include <system_error>

#include "platform/os/install_dir.h"

namespace ostrell::os {
namespace {

// Only A to Z change, so the bytes of UTF-8 letters pass untouched and the locale has no say.
char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string asciiLowerText(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = asciiLower(c);
  return out;
}

bool equalsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (asciiLower(a[i]) != asciiLower(b[i])) return false;
  }
  return true;
}

struct ExtensionMap {
  std::string_view product;  // lower case, with the dot
  std::string_view here;
};
constexpr std::array<ExtensionMap, 3> kExtensions{{
    {".dll", ".so"},
    {".exe", ""},
    {".bat", ".sh"},
}};

}  // namespace

std::string platformFileName(std::string_view productName) {
  std::string name = asciiLowerText(productName);
  for (const auto& ext : kExtensions) {
    // The name must be longer than the extension: a bare ".exe" stays as it is instead of becoming
    // an empty name.
    if (name.size() > ext.product.size() && name.ends_with(ext.product)) {
      name.resize(name.size() - ext.product.size());
      name += ext.here;
      break;
    }
  }
  return name;
}

std::optional<std::filesystem::path> findFileNoCase(const std::filesystem::path& folder,
                                                    std::string_view name) {
  if (name.empty()) return std::nullopt;
  std::error_code ec;
  std::filesystem::path exact = folder / name;
  // The exact spelling is tried before the folder is read, so it wins over names that differ only
  // in case.
  if (std::filesystem::is_regular_file(exact, ec)) return exact;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) return std::nullopt;
  for (const auto& entry : it) {
    std::string file = entry.path().filename().string();
    if (equalsNoCase(file, name) && entry.is_regular_file(ec)) return entry.path();
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> locateProductFile(std::string_view nameOrPath) {
  if (nameOrPath.empty()) return std::nullopt;
  std::filesystem::path given{std::string(nameOrPath)};
  std::filesystem::path folder = given.has_parent_path() ? given.parent_path() : installDir();
  std::string file = given.filename().string();
  // A path that ends in a slash has no file name to look for.
  if (file.empty()) return std::nullopt;
  std::string mapped = platformFileName(file);
  if (auto found = findFileNoCase(folder, mapped)) return found;
  // When "QVRVIEW.EXE" is not there as "qvrview", it is searched for under its own name. If the
  // mapping changed nothing, a second search would only repeat the first.
  if (mapped != file) return findFileNoCase(folder, file);
  return std::nullopt;
}

}  // namespace ostrell::os
