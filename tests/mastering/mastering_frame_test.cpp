// The frame of the mastering library: its ordinal table, whether mastering
// is enabled, making the folders of a path and counting a tree.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/mastering/mastering_fixture.h"

namespace ostrell::test {
namespace {

namespace fs = std::filesystem;

TEST_F(MasteringTest, OrdinalTableHasSevenSlotsWithTwoAndThreeEmpty) {
  const os::Library& lib = *mst_.library;
  EXPECT_EQ(lib.entryByOrdinal(2), nullptr);
  EXPECT_EQ(lib.entryByOrdinal(3), nullptr);
  EXPECT_EQ(lib.entryByOrdinal(8), nullptr);
  // The same entries by name.
  EXPECT_EQ(lib.entry("MasteringEnabled"), lib.entryByOrdinal(1));
  EXPECT_EQ(lib.entry("makeDir"), lib.entryByOrdinal(4));
  EXPECT_EQ(lib.entry("makeTables"), lib.entryByOrdinal(5));
  EXPECT_EQ(lib.entry("makeManifest"), lib.entryByOrdinal(6));
  EXPECT_EQ(lib.entry("walkDir"), lib.entryByOrdinal(7));
  // The runtime the library carries is not exported.
  EXPECT_EQ(lib.entry("QvrProf_GetString"), nullptr);
}

TEST_F(MasteringTest, MasteringEnabledOnlyForCodeElevenAndVersionTwo) {
  struct Case {
    int code;
    const char* ini;  // nullptr: no file
    int expected;
  };
  const Case cases[] = {
      {11, "[VERSION]\nVERSION=2\n", 1},
      {11, "[version]\r\nversion= \"2\" \r\n", 1},
      {11, "[OPTIONS]\nSTAGINGDRIVE=/stage\n[VERSION]\nVERSION=2\n", 1},
      {11, "[VERSION]\nVERSION=3\n", 0},
      {11, "[VERSION]\nVERSION=20\n", 0},
      {11, "[VERSION]\nVERSION=\n", 0},
      {11, "[OPTIONS]\nVERSION=2\n", 0},
      {11, nullptr, 0},
      {10, "[VERSION]\nVERSION=2\n", 0},
      {12, "[VERSION]\nVERSION=2\n", 0},
      {0, "[VERSION]\nVERSION=2\n", 0},
  };
  int n = 0;
  for (const Case& c : cases) {
    const fs::path ini = tmp_ / ("qvrmstr" + std::to_string(n++) + ".ini");
    if (c.ini != nullptr) tmp_.write(ini.filename().string(), c.ini);
    EXPECT_EQ(mst_.masteringEnabled(c.code, ini.c_str()), c.expected) << "code " << c.code << " file "
                                                                        << (c.ini ? c.ini : "(none)");
  }
  EXPECT_EQ(mst_.masteringEnabled(11, nullptr), 0);
}

TEST_F(MasteringTest, MakeDirMakesTheFoldersBeforeTheLastSlash) {
  const std::string top = tmp_.str();
  // Two missing folders before a file name: both made, never the file's name.
  EXPECT_EQ(mst_.makeDir((top + "/data/AAA/doc.1").c_str()), 2);
  EXPECT_TRUE(fs::is_directory(tmp_ / "data" / "AAA"));
  EXPECT_FALSE(fs::exists(tmp_ / "data" / "AAA" / "doc.1"));
  // Existing folders are passed over; only the new one counts.
  EXPECT_EQ(mst_.makeDir((top + "/data/AAA/res/1").c_str()), 1);
  EXPECT_EQ(mst_.makeDir((top + "/data/AAA/res/1").c_str()), 0);
  // A trailing slash makes the last folder too; doubled slashes make nothing of their own.
  EXPECT_EQ(mst_.makeDir((top + "//index//load/").c_str()), 2);
  EXPECT_TRUE(fs::is_directory(tmp_ / "index" / "load"));
  // No slash: nothing.
  EXPECT_EQ(mst_.makeDir("view"), 0);
  EXPECT_EQ(mst_.makeDir(""), 0);
  EXPECT_EQ(mst_.makeDir(nullptr), 0);
  // A file where a folder should be ends the walk.
  tmp_.write("plain", "x");
  EXPECT_EQ(mst_.makeDir((top + "/plain/a/b").c_str()), 0);
  EXPECT_FALSE(fs::exists(tmp_ / "plain" / "a"));
}

TEST_F(MasteringTest, MakeDirSkipsDotComponents) {
  const fs::path before = fs::current_path();
  fs::current_path(tmp_.path());
  EXPECT_EQ(mst_.makeDir("./note/table/x"), 2);
  EXPECT_EQ(mst_.makeDir("note/./view/x"), 1);
  fs::current_path(before);
  EXPECT_TRUE(fs::is_directory(tmp_ / "note" / "table"));
  EXPECT_TRUE(fs::is_directory(tmp_ / "note" / "view"));
}

TEST_F(MasteringTest, MakeDirTakesPathsLongerThanTheOldLimit) {
  std::string path = tmp_.str();
  int folders = 0;
  while (path.size() < 600) {
    path += "/a-rather-long-folder-name-" + std::to_string(folders);
    ++folders;
  }
  EXPECT_EQ(mst_.makeDir((path + "/file").c_str()), folders);
  EXPECT_TRUE(fs::is_directory(path));
}

TEST_F(MasteringTest, WalkDirCountsWhatIsStaged) {
  const fs::path top = tmp_ / "stage";
  fs::create_directories(top);
  EXPECT_EQ(mst_.walkDir(top.c_str()), 0);

  tmp_.write("stage/a.tbl", "x");
  tmp_.write("stage/data/1FAA", "x");
  tmp_.write("stage/data/2FAA", "x");
  EXPECT_EQ(mst_.walkDir(top.c_str()), 4);
  EXPECT_EQ(mst_.walkDir((top.string() + "/").c_str()), 4) << "a trailing slash is dropped";

  // Dot names and the file system's own folder are neither counted nor visited.
  tmp_.write("stage/.hidden", "x");
  tmp_.write("stage/.cache/1", "x");
  tmp_.write("stage/data/.keep", "x");
  tmp_.write("stage/system volume information/x", "x");
  tmp_.write("stage/System Volume Information/y", "x");
  EXPECT_EQ(mst_.walkDir(top.c_str()), 4);

  // A link is counted, not followed.
  fs::create_directory_symlink(top, top / "data" / "loop");
  EXPECT_EQ(mst_.walkDir(top.c_str()), 5);

  EXPECT_EQ(mst_.walkDir((tmp_ / "missing").c_str()), 0);
  EXPECT_EQ(mst_.walkDir(nullptr), 0);
}

}  // namespace
}  // namespace ostrell::test
