// A folder of the test's own, removed with everything in it when the test ends.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace ostrell::test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string str() const { return path_.string(); }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

  // Writes a file below the folder (creating folders on the way) and returns its path.
  std::filesystem::path write(std::string_view name, std::string_view content) const;
  // Reads a whole file; an unreadable file gives the empty text.
  static std::string read(const std::filesystem::path& file);

 private:
  std::filesystem::path path_;
};

// The folder of the built programs and libraries (build/bin), laid out like an install folder.
std::filesystem::path binDir();
// The top of the source tree, for the small data files under tests/data.
std::filesystem::path sourceDir();

}  // namespace ostrell::test
