// Every test program moves the settings store, the temporary folders and the
// home folder into a folder of its own before any test runs, so no test can
// read or change the real user's or machine's settings.
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <unistd.h>

namespace {

class IsolationEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    std::string templ = (std::filesystem::temp_directory_path() / "ostrell-home-XXXXXX").string();
    if (mkdtemp(templ.data()) == nullptr) std::abort();
    root_ = templ;
    std::filesystem::create_directories(root_ / "user");
    std::filesystem::create_directories(root_ / "machine");
    std::filesystem::create_directories(root_ / "home");
    setenv("OSTRELL_USER_SETTINGS", (root_ / "user").c_str(), 1);
    setenv("OSTRELL_MACHINE_SETTINGS", (root_ / "machine").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root_ / "home" / ".config").c_str(), 1);
    setenv("HOME", (root_ / "home").c_str(), 1);
    // Programs and libraries loaded by name are found in the build tree's install folder.
    if (const char* bin = std::getenv("OSTRELL_BIN_DIR")) setenv("OSTRELL_INSTALL_DIR", bin, 1);
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }

 private:
  std::filesystem::path root_;
};

const auto* const kRegistered = ::testing::AddGlobalTestEnvironment(new IsolationEnvironment);

}  // namespace
