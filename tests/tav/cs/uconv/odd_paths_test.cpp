// The code-page services over folders whose names hold what users' folders
// hold: spaces, quotes, ';', '$', a leading '-', non-ASCII letters.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "tests/tav/cs/uconv/uconv_test_support.h"

namespace ostrell::test {
namespace {

namespace fs = std::filesystem;

// A copy of the installed code-page data under an odd folder name, with the
// alias file and the one table a conversion from 37 needs.
fs::path oddInstall(const TempDir& top, const std::string& name) {
  const fs::path folder = top / name;
  fs::create_directories(folder / "uconvtab");
  fs::copy_file(binDir() / "qvrcpcs.cfg", folder / "qvrcpcs.cfg");
  fs::copy_file(binDir() / "uconvtab" / "NORVANE-037", folder / "uconvtab" / "NORVANE-037");
  return folder;
}

TEST(UconvOddFolders, AFolderGivenOrFoundIsUsedWholeWhateverItsName) {
  EnvGuard noList("OVLOCPATH", nullptr);
  TempDir top;
  for (const std::string name : {"with space", "a;b", "-lead", "J\xC3\xBCrgen's \"x\" $HOME `id`",
                                 "\xE6\x97\xA5\xE6\x9C\xAC;x"}) {
    SCOPED_TRACE(name);
    // The part before ';' exists and holds no alias file: a cut there fails.
    fs::create_directories(top / name.substr(0, name.find(';')));
    const fs::path folder = oddInstall(top, name);
    for (bool given : {true, false}) {
      EnvGuard install("OSTRELL_INSTALL_DIR", folder.c_str());
      UconvServices* services = nullptr;
      ASSERT_EQ(Uconv_OpenServices(&services, given ? folder.c_str() : nullptr), UCONV_OK) << given;
      UconvConverter* cv = nullptr;
      EXPECT_EQ(Uconv_Open(services, 37, 1208, &cv), UCONV_OK) << given;
      Uconv_Close(cv);
      Uconv_CloseServices(services);
    }
  }
}

}  // namespace
}  // namespace ostrell::test
