/*
 * Gives a test a folder of its own under the system's temporary folder and deletes it with the
 * object, and finds the build and source folders from environment variables or else from the
 * current folder.
 */
#include "tests/support/temp_dir.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <unistd.h>

namespace ostrell::test {

TempDir::TempDir() {
  // mkdtemp writes the real name over the six X in place, so it needs this writable string.
  std::string templ = (std::filesystem::temp_directory_path() / "ostrell-test-XXXXXX").string();
  if (mkdtemp(templ.data()) == nullptr) throw std::runtime_error("cannot create a temporary folder");
  path_ = templ;
}

TempDir::~TempDir() {
  // With an error_code a failed removal does not throw out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::filesystem::path TempDir::write(std::string_view name, std::string_view content) const {
  std::filesystem::path file = path_ / name;
  std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (!out) throw std::runtime_error("cannot write " + file.string());
  return file;
}

std::string TempDir::read(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::filesystem::path binDir() {
  const char* d = std::getenv("OSTRELL_BIN_DIR");
  // Without the variable, a current folder of /b/tests gives /b/bin.
  return d ? std::filesystem::path(d) : std::filesystem::current_path().parent_path() / "bin";
}

std::filesystem::path sourceDir() {
  const char* d = std::getenv("OSTRELL_SOURCE_DIR");
  return d ? std::filesystem::path(d) : std::filesystem::current_path();
}

}  // namespace ostrell::test
