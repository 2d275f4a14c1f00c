// Install folders, the program table, and the temporary and print folders.
#include "tav/cs/rt/qvrpath.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "tav/cs/os/qvros.h"
#include "tests/support/temp_dir.h"
#include "tests/tav/cs/rt/rt_env.h"

namespace {

using ostrell::test::EnvGuard;
using ostrell::test::TempDir;

// Expected start of each work file name: "QVR.", the process id, a dot and the thread id. It uses
// the ids of the calling thread, so it has to run on the same thread as the QvrPriv call whose
// result it is compared with.
std::string baseName() {
  return "QVR." + std::to_string(QvrOs_GetProcessId()) + "." +
         std::to_string(static_cast<int64_t>(QvrOs_GetThreadId()));
}

// The same program folder is asked about twice. While bin holds no locale folder, its parent
// counts as the install folder; once bin/locale exists, bin itself does. The locale and config
// folders are built on whichever one was chosen.
TEST(QvrPathTest, InstallFolderIsTheProgramFolderOnlyWhenItHoldsLocale) {
  TempDir tmp;
  std::filesystem::create_directories(tmp / "qvr" / "bin");
  EnvGuard env;
  env.set("OSTRELL_INSTALL_DIR", (tmp / "qvr" / "bin").string());
  const std::string root = tmp.str() + "/qvr/";

  char out[QVR_PATH_SIZE];
  QvrPath_GetModuleFolder(out, sizeof out);
  EXPECT_EQ(std::string(out), root + "bin/");
  // The returned length leaves out the terminator and includes the closing slash.
  EXPECT_EQ(QvrPath_GetInstallFolder(out, sizeof out), root.size());
  EXPECT_EQ(std::string(out), root);
  QvrPath_GetLocaleFolder(out, sizeof out);
  EXPECT_EQ(std::string(out), root + "locale/");

  // Changing the disk between two calls also requires the answer to be worked out again, not
  // remembered from the first call.
  std::filesystem::create_directories(tmp / "qvr" / "bin" / "locale");
  QvrPath_GetInstallFolder(out, sizeof out);
  EXPECT_EQ(std::string(out), root + "bin/");
  QvrPath_GetConfigFolder(out, sizeof out);
  EXPECT_EQ(std::string(out), root + "bin/config/");
}

TEST(QvrPathTest, ProgramTableNamesFilesOfThisPlatform) {
  TempDir tmp;
  // Without this locale folder the parent of the temporary folder would be taken as the install
  // folder and every expected path would be wrong.
  std::filesystem::create_directories(tmp / "locale");
  EnvGuard env;
  env.set("OSTRELL_INSTALL_DIR", tmp.str());
  const std::string folder = tmp.str() + "/";
  struct Case {
    int index;
    std::string path;
  } cases[] = {
      {QVR_PROG_LOG_EXIT, folder + "qvrlog.sh"},      {QVR_PROG_PRINT_EXIT, folder + "qvrprt.sh"},
      {QVR_PROG_USDOC, folder + "qvrusdoc.so"},       {QVR_PROG_VIEW, folder + "qvrview"},
      {QVR_PROG_CONFIG, folder + "config/"},          {QVR_PROG_COUNT, ""},
      {-1, ""},
  };
  for (const Case& c : cases) {
    char out[QVR_PATH_SIZE_LONG];
    uint32_t n = QvrPath_GetProgramPath(c.index, out, sizeof out);
    EXPECT_EQ(n, c.path.size()) << c.index;
    // Building the string from n bytes, not up to the terminator, checks that the count and the
    // text agree. For an index outside the table both are empty.
    EXPECT_EQ(std::string(out, n), c.path) << c.index;
  }
  // A path is never cut: a buffer too small gets nothing.
  char tiny[8] = "x";
  // The buffer starts as "x", so the empty text afterwards shows that the failing call cleared it.
  EXPECT_EQ(QvrPath_GetProgramPath(QVR_PROG_LOG_EXIT, tiny, sizeof tiny), 0u);
  EXPECT_STREQ(tiny, "");
}

// Indexes count from 1 and the chosen entry gets a closing slash if it lacks one. Index 0 gives
// the whole text as it stands, which is why "/var/qtemp" comes back without a slash for 0 and with
// one for 1. A null list is replaced by the temporary folder, which has a single entry.
TEST(QvrPathTest, FolderFromListTakesEntriesByIndex) {
  EnvGuard env;
  env.set("TEMP", "/var/qtemp");
  struct Case {
    const char* list;
    int index;
    const char* folder;  // nullptr: none
  } cases[] = {
      {"/d/p1;/e/p2/", 1, "/d/p1/"},
      {"/d/p1;/e/p2/", 2, "/e/p2/"},
      {"/d/p1;/e/p2/", 3, nullptr},
      {"/d/p1;/e/p2/", 0, "/d/p1;/e/p2/"},
      {"/d/p1;;/e", 2, nullptr},  // an empty entry would be the root folder
      {"/d/p1", -1, nullptr},
      {nullptr, 1, "/var/qtemp/"},
      {nullptr, 0, "/var/qtemp"},
      {nullptr, 2, nullptr},
  };
  for (const Case& c : cases) {
    char out[QVR_PATH_SIZE];
    char* got = QvrPriv_GetFolderFromList(out, sizeof out, c.index, c.list);
    if (c.folder == nullptr) {
      EXPECT_EQ(got, nullptr) << (c.list ? c.list : "(temp)") << " " << c.index;
      // The buffer is not initialised above, so a failing call must itself leave an empty text in
      // it.
      EXPECT_STREQ(out, "");
    } else {
      ASSERT_EQ(got, out) << (c.list ? c.list : "(temp)") << " " << c.index;
      EXPECT_STREQ(out, c.folder);
    }
  }
}

TEST(QvrPathTest, TemporaryFolderFallsBackFromQvrTmpToTempTmpAndTheSystem) {
  EnvGuard env;
  env.unset("QVR_TMP");
  env.unset("TMP");
  env.set("TEMP", "/winnt/temp");
  char out[QVR_PATH_SIZE];
  ASSERT_NE(QvrPriv_GetTempFolder(out, sizeof out), nullptr);
  EXPECT_STREQ(out, "/winnt/temp/");

  // Each step removes the variable that answered before, so the next one in line has to supply the
  // folder. A value that already ends in a slash does not get a second one.
  env.unset("TEMP");
  env.set("TMP", "/other/tmp/");
  ASSERT_NE(QvrPriv_GetTempFolder(out, sizeof out), nullptr);
  EXPECT_STREQ(out, "/other/tmp/");

  env.unset("TMP");
  env.set("TMPDIR", "/sys/tmp");
  ASSERT_NE(QvrPriv_GetTempFolder(out, sizeof out), nullptr);
  EXPECT_STREQ(out, "/sys/tmp/");
  // Without any list only index 0 and 1 exist.
  EXPECT_NE(QvrPriv_GetPrintFolder(out, sizeof out, 1), nullptr);
  EXPECT_EQ(QvrPriv_GetPrintFolder(out, sizeof out, 2), nullptr);

  // TMPDIR is still set here, so this also shows that QVR_TMP goes first. It may hold a list, of
  // which the first entry is used.
  env.set("QVR_TMP", "/q/one;/q/two");
  ASSERT_NE(QvrPriv_GetTempFolder(out, sizeof out), nullptr);
  EXPECT_STREQ(out, "/q/one/");
}

TEST(QvrPathTest, WorkFileNamesCarryProcessAndThread) {
  EnvGuard env;
  env.set("QVR_TMP", "/t");
  env.set("QVR_PRINT_PATH", "/p1;/p2");
  char out[QVR_PATH_SIZE];
  ASSERT_NE(QvrPriv_MakeTempName(out, sizeof out, "1", "opts"), nullptr);
  EXPECT_EQ(std::string(out), "/t/" + baseName() + ".1.opts");
  // A null part is left out together with its dot, so no stray dots remain in the name.
  ASSERT_NE(QvrPriv_MakeTempName(out, sizeof out, nullptr, nullptr), nullptr);
  EXPECT_EQ(std::string(out), "/t/" + baseName());
  ASSERT_NE(QvrPriv_MakePrintFileName(out, sizeof out, 2, nullptr, "ps"), nullptr);
  EXPECT_EQ(std::string(out), "/p2/" + baseName() + ".ps");
  // QVR_PRINT_PATH has two entries; index 3 fails and does not fall back to another folder.
  EXPECT_EQ(QvrPriv_MakePrintFileName(out, sizeof out, 3, "x", "ps"), nullptr);
  // A name may not lead out of the folder.
  EXPECT_EQ(QvrPriv_MakeTempName(out, sizeof out, "../../etc/x", nullptr), nullptr);
  EXPECT_EQ(QvrPriv_MakeTempName(out, sizeof out, "1", "a/b"), nullptr);
}

TEST(QvrPathTest, WorkFilesAreNewAndPrivateAndNeverReuseAPlantedName) {
  TempDir tmp;
  EnvGuard env;
  env.set("QVR_TMP", tmp.str());
  char path[QVR_PATH_SIZE];
  // The file comes back open, and the caller has to close the descriptor.
  int fd = QvrPriv_CreateWorkFile(path, sizeof path, 0, 0, "doc", "q32");
  ASSERT_GE(fd, 0);
  close(fd);
  EXPECT_EQ(std::string(path), tmp.str() + "/" + baseName() + ".doc.q32");
  struct stat st {};
  ASSERT_EQ(stat(path, &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // The foreseeable name is taken, here by a link planted towards another
  // file: that file stays untouched and a fresh name is made instead.
  const std::string planted = path;
  std::filesystem::remove(planted);
  const auto victim = tmp.write("victim", "keep");
  std::filesystem::create_symlink(victim, planted);
  char second[QVR_PATH_SIZE];
  fd = QvrPriv_CreateWorkFile(second, sizeof second, 0, 0, "doc", "q32");
  ASSERT_GE(fd, 0);
  // Writing through the descriptor matters: had the link been followed, these bytes would land in
  // the victim file and the last check would fail.
  ASSERT_EQ(write(fd, "new", 3), 3);
  close(fd);
  EXPECT_NE(std::string(second), planted);
  // The fresh name keeps the usual start and extension and differs only between them. A result of
  // 0 from rfind with position 0 means "starts with".
  EXPECT_EQ(std::string(second).rfind(tmp.str() + "/" + baseName() + ".doc.", 0), 0u);
  EXPECT_TRUE(std::string(second).ends_with(".q32"));
  EXPECT_EQ(TempDir::read(victim), "keep");

  // A path that does not fit the buffer makes no file.
  char tiny[10];
  EXPECT_EQ(QvrPriv_CreateWorkFile(tiny, sizeof tiny, 0, 0, "doc", "q32"), -1);
}

}  // namespace
