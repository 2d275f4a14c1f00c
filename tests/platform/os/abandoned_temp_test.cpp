// Temporary files that a writer killed before its rename left beside the
// user's file: the next writer takes them away, so that they do not pile up,
// and leaves every other file alone.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/os/temp_file.h"
#include "tests/support/temp_dir.h"

namespace ostrell::os {
namespace {

namespace fs = std::filesystem;

// A writer that makes its file and is killed with it open.
void killedWriter(const fs::path& folder, const char* prefix) {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(createTempFile(folder, prefix, ".tmp") ? 0 : 1);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

void backdate(const fs::path& file) {
  const timespec twoMinutesAgo[2] = {{::time(nullptr) - 120, 0}, {::time(nullptr) - 120, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), twoMinutesAgo, AT_SYMLINK_NOFOLLOW), 0);
}

std::vector<std::string> entriesOf(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(AbandonedTempFiles, OnlyThoseOfDeadWritersGo) {
  test::TempDir dir;
  ASSERT_NO_FATAL_FAILURE(killedWriter(dir.path(), ".report.txt."));
  const std::vector<std::string> dead = entriesOf(dir.path());
  ASSERT_EQ(dead.size(), 1u);
  std::optional<TempFile> alive = createTempFile(dir.path(), ".report.txt.", ".tmp");
  ASSERT_TRUE(alive);
  ASSERT_NO_FATAL_FAILURE(killedWriter(dir.path(), ".other.txt."));
  dir.write("report.txt", "the user's own");
  dir.write(".report.txt.handmade.tmp", "not one of ours");
  for (const std::string& name : entriesOf(dir.path())) ASSERT_NO_FATAL_FAILURE(backdate(dir / name));
  // A dead writer's file of this very moment: its writer may not have locked it yet.
  ASSERT_NO_FATAL_FAILURE(killedWriter(dir.path(), ".report.txt."));
  std::vector<std::string> expected = entriesOf(dir.path());
  std::erase(expected, dead[0]);

  removeAbandonedTempFiles(dir.path(), ".report.txt.", ".tmp");
  EXPECT_EQ(entriesOf(dir.path()), expected);
  EXPECT_TRUE(fs::exists(alive->path));
}

}  // namespace
}  // namespace ostrell::os
