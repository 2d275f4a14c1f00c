/*
 * Checks the steps that lead from a product's file name to a real file. A name is first put in
 * lower case with its extension mapped, then looked for in a folder without regard to case. The
 * folder is the one in the given path, or else the install folder, which comes from an environment
 * variable or from where the program lies.
 */
#include "platform/os/product_name.h"

#include <gtest/gtest.h>

#include "platform/os/install_dir.h"
#include "tests/platform/os/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace ostrell::os {
namespace {

TEST(PlatformFileName, MapsTheProductsNames) {
  struct Case {
    const char* product;
    const char* here;
  };
  // Only the last extension counts, so "A.DLL.EXE" loses .EXE and keeps .dll. In ".DLL" the
  // leading dot starts the name and is no extension.
  const Case cases[] = {
      {"QVRSCKNT.DLL", "qvrscknt.so"}, {"qvrct32.dll", "qvrct32.so"}, {"QVRVIEW.EXE", "qvrview"},
      {"QvrPrt.Bat", "qvrprt.sh"},     {"PRODUCT.INF", "product.inf"}, {"A.DLL.EXE", "a.dll"},
      {"NOEXT", "noext"},              {".DLL", ".dll"},                {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(platformFileName(c.product), c.here) << c.product;
}

TEST(InstallDir, IsTheVariableElseTheProgramsFolder) {
  {
    test::ScopedEnv env("OSTRELL_INSTALL_DIR", "/opt/somewhere");
    EXPECT_EQ(installDir(), std::filesystem::path("/opt/somewhere"));
  }
  test::ScopedEnv env("OSTRELL_INSTALL_DIR", std::nullopt);
  // With the variable unset, the answer is the folder of the running test program itself.
  EXPECT_EQ(installDir(), std::filesystem::read_symlink("/proc/self/exe").parent_path());
}

TEST(FindFileNoCase, FindsAnyCasePreferringTheExactName) {
  test::TempDir dir;
  dir.write("QvrSckNt.SO", "x");
  EXPECT_EQ(findFileNoCase(dir.path(), "qvrscknt.so"), dir / "QvrSckNt.SO");
  EXPECT_FALSE(findFileNoCase(dir.path(), "qvrscknt.s"));
  EXPECT_FALSE(findFileNoCase(dir / "missing", "qvrscknt.so"));
  // Both spellings now exist, and the exact one must win whatever order the folder lists them in.
  dir.write("qvrscknt.so", "y");
  EXPECT_EQ(findFileNoCase(dir.path(), "qvrscknt.so"), dir / "qvrscknt.so");
  // A folder of a matching name is not a file.
  std::filesystem::create_directory(dir / "QVRDIR.SO");
  EXPECT_FALSE(findFileNoCase(dir.path(), "qvrdir.so"));
}

TEST(LocateProductFile, LooksInThePathsFolderElseTheInstallFolder) {
  test::TempDir install;
  test::TempDir other;
  install.write("qvrscknt.so", "i");
  other.write("QVRSCKNT.so", "o");
  test::ScopedEnv env("OSTRELL_INSTALL_DIR", install.str());
  EXPECT_EQ(locateProductFile("QVRSCKNT.DLL"), install / "qvrscknt.so");
  EXPECT_EQ(locateProductFile((other / "QVRSCKNT.DLL").string()), other / "QVRSCKNT.so");
  // A name as given is found when the mapped one is absent.
  install.write("Data.DLL", "d");
  // The mapped name data.so does not exist, so the name as given is tried, again in any case.
  EXPECT_EQ(locateProductFile("data.dll"), install / "Data.DLL");
  EXPECT_FALSE(locateProductFile("MISSING.DLL"));
  EXPECT_FALSE(locateProductFile(""));
}

}  // namespace
}  // namespace ostrell::os
