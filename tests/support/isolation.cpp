// Every test program moves the settings store, the temporary folders and the
// home folder into a folder of its own before any test runs, so no test can
// read or change the real user's or machine's settings. Each case gets fresh
// folders of its own within it: the cases of one suite share a process, and a
// setting one case wrote must not reach the next.
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <unistd.h>

namespace {

std::filesystem::path g_root;
int g_folderNumber = 0;

void useFolders(const std::filesystem::path& base) {
  std::filesystem::create_directories(base / "user");
  std::filesystem::create_directories(base / "machine");
  std::filesystem::create_directories(base / "home");
  setenv("OSTRELL_USER_SETTINGS", (base / "user").c_str(), 1);
  setenv("OSTRELL_MACHINE_SETTINGS", (base / "machine").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (base / "home" / ".config").c_str(), 1);
  setenv("HOME", (base / "home").c_str(), 1);
}

class IsolationEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    std::string templ = (std::filesystem::temp_directory_path() / "ostrell-home-XXXXXX").string();
    if (mkdtemp(templ.data()) == nullptr) std::abort();
    g_root = templ;
    useFolders(g_root / "program");
    // Programs and libraries loaded by name are found in the build tree's install folder.
    if (const char* bin = std::getenv("OSTRELL_BIN_DIR")) setenv("OSTRELL_INSTALL_DIR", bin, 1);
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(g_root, ec);
  }
};

// Each suite starts from a copy of the program's folders as the global set-up
// left them, and each case from a copy of its suite's as the suite's set-up
// left them: what a case finds is what it found when it ran in a process of
// its own. The copies stay until the program ends, since a window closed late
// may still write its settings.
void copyFolders(const std::filesystem::path& from, const std::filesystem::path& to) {
  std::filesystem::create_directories(to);
  std::filesystem::copy(from, to, std::filesystem::copy_options::recursive);
}

class FreshFoldersPerCase : public ::testing::EmptyTestEventListener {
 public:
  void OnTestSuiteStart(const ::testing::TestSuite&) override {
    if (g_root.empty()) return;
    suite_ = g_root / ("suite-" + std::to_string(++g_folderNumber));
    copyFolders(g_root / "program", suite_);
    useFolders(suite_);
  }
  void OnTestStart(const ::testing::TestInfo&) override {
    if (suite_.empty()) return;
    const std::filesystem::path folder = g_root / ("case-" + std::to_string(++g_folderNumber));
    copyFolders(suite_, folder);
    useFolders(folder);
  }

 private:
  std::filesystem::path suite_;
};

const auto* const kRegistered = ::testing::AddGlobalTestEnvironment(new IsolationEnvironment);

// Listeners are appended from a static initialiser, before main has parsed
// the command line, which gtest allows.
const bool kListening = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new FreshFoldersPerCase);
  return true;
}();

}  // namespace
