/*
 * Creates files on the real file system and checks their names, rights and contents afterwards.
 * One way of creating picks a fresh name between a prefix and a suffix; the other takes an exact
 * path and must fail if anything is already there. Both give an open descriptor, or nothing and an
 * error text.
 */
#include "platform/os/temp_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <set>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace ostrell::os {
namespace {

mode_t modeOf(const std::filesystem::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0);
  // The mask drops the file type and keeps the rights with the set-id and sticky bits, so a stray
  // one would show too.
  return st.st_mode & 07777;
}

TEST(TempFile, CreatesNewPrivateFilesUnderFreshNames) {
  test::TempDir dir;
  mode_t oldMask = umask(0);  // the mode must not depend on the caller's mask
  std::set<std::filesystem::path> names;
  for (int i = 0; i < 20; ++i) {
    std::string error;
    auto t = createTempFile(dir.path(), "D1-", ".Q32", &error);
    ASSERT_TRUE(t) << error;
    EXPECT_TRUE(t->fd.valid());
    EXPECT_EQ(t->path.parent_path(), dir.path());
    std::string name = t->path.filename().string();
    EXPECT_TRUE(name.starts_with("D1-") && name.ends_with(".Q32")) << name;
    EXPECT_EQ(modeOf(t->path), 0600u);
    names.insert(t->path);
  }
  umask(oldMask);
  // A set drops duplicates, so 20 entries mean that no name came twice.
  EXPECT_EQ(names.size(), 20u);
  std::string error;
  EXPECT_FALSE(createTempFile(dir / "missing", "x", "", &error));
  EXPECT_FALSE(error.empty());
}

TEST(TempFile, ExclusiveCreationRefusesExistingFilesAndLinks) {
  test::TempDir dir;
  auto first = createExclusive(dir / "work.tmp");
  ASSERT_TRUE(first);
  ASSERT_EQ(::write(first->get(), "abc", 3), 3);
  std::string error;
  EXPECT_FALSE(createExclusive(dir / "work.tmp", &error));
  EXPECT_NE(error.find("work.tmp"), std::string::npos);
  // The contents show that the refused call did not empty the existing file.
  EXPECT_EQ(test::TempDir::read(dir / "work.tmp"), "abc");
  // A planted link, even one pointing nowhere, is never followed.
  std::filesystem::create_symlink(dir / "target", dir / "link.tmp");
  EXPECT_FALSE(createExclusive(dir / "link.tmp"));
  EXPECT_FALSE(std::filesystem::exists(dir / "target"));
}

}  // namespace
}  // namespace ostrell::os
