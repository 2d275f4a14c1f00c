// Where test programs and benchmarks find what the build made beside them: fixture
// programs, modules, the sample archive. They are looked up at run time from the build
// tree's place, never compiled in: an absolute path in an object differs between two
// clones of the tree and keeps the compiler cache from sharing the object between them.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

namespace ostrell::test {

// The top of the build tree. CTest names its bin folder (OSTRELL_BIN_DIR); a program run
// by hand finds it from its own place, since every program lands one folder below the top
// (bin, bench, fuzz).
inline std::filesystem::path buildTree() {
  if (const char* bin = std::getenv("OSTRELL_BIN_DIR"); bin != nullptr && *bin != '\0')
    return std::filesystem::path(bin).parent_path();
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::current_path() : self.parent_path().parent_path();
}

// A path given relative to the top of the build tree.
inline std::filesystem::path inBuildTree(std::string_view relative) { return buildTree() / relative; }

// The top of the source tree: CTest names it (OSTRELL_SOURCE_DIR); otherwise the build
// tree's cache remembers it.
inline std::filesystem::path sourceTree() {
  if (const char* src = std::getenv("OSTRELL_SOURCE_DIR"); src != nullptr && *src != '\0') return src;
  std::ifstream cache(buildTree() / "CMakeCache.txt");
  constexpr std::string_view key = "CMAKE_HOME_DIRECTORY:INTERNAL=";
  for (std::string line; std::getline(cache, line);)
    if (line.compare(0, key.size(), key) == 0) return line.substr(key.size());
  return std::filesystem::current_path();
}

}  // namespace ostrell::test
