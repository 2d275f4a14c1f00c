/*
 * Loads small fixture libraries from the build tree and calls into them, to pin down how a library
 * is found and which entries it answers for. A load goes from a product name or a path to a real
 * file, then entries are fetched by name or ordinal and cast to the function type the fixture has.
 * The returned object keeps the library loaded, so it must outlive every pointer taken from it.
 */
#include "tests/support/build_tree.h"
#include "platform/os/library.h"

#include <gtest/gtest.h>

#include "tests/platform/os/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace ostrell::os {
namespace {

using BinaryFn = int (*)(int, int);

const std::filesystem::path kFixtures = ostrell::test::inBuildTree(OSTRELL_OS_FIXTURES_IN_BUILD);

TEST(Library, LoadsByProductNameFromTheInstallFolderInAnyCase) {
  test::TempDir install;
  // The copy's mixed case matches none of the names tried, so a load succeeds only if the
  // extension is mapped to .so and case is ignored.
  std::filesystem::copy_file(kFixtures / "qvrtstlb.so", install / "QvrTstLb.SO");
  test::ScopedEnv env("OSTRELL_INSTALL_DIR", install.str());
  for (const char* name : {"QVRTSTLB.DLL", "qvrtstlb.dll", "QVRTSTLB"}) {
    std::string error;
    auto lib = Library::load(name, &error);
    ASSERT_TRUE(lib) << name << ": " << error;
    EXPECT_EQ(lib->path(), install / "QvrTstLb.SO");
    auto add = reinterpret_cast<BinaryFn>(lib->entry("fixture_add"));
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add(2, 3), 5);
  }
}

TEST(Library, LoadsFromThePathsOwnFolder) {
  auto lib = Library::load((kFixtures / "QVRTSTLB.DLL").string());
  ASSERT_TRUE(lib);
  // The entry's address is the text itself, which shows that data can be looked up as well as
  // functions.
  EXPECT_STREQ(static_cast<const char*>(lib->entry("fixture_name")), "entries");
}

TEST(Library, MissingOrBrokenLibrariesFailWithAReason) {
  test::TempDir dir;
  dir.write("broken.so", "this is not a library");
  std::string error;
  EXPECT_FALSE(Library::load((dir / "ABSENT.DLL").string(), &error));
  EXPECT_NE(error.find("not found"), std::string::npos) << error;
  error.clear();
  // The file is found this time, as broken.so, and it is the loading that fails. The reason
  // therefore comes from another step than "not found".
  EXPECT_FALSE(Library::load((dir / "BROKEN.DLL").string(), &error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(Library::load(""));
}

TEST(Library, AnswersOnlyForItsOwnEntries) {
  auto lib = Library::load((kFixtures / "qvrtstdp.so").string());
  ASSERT_TRUE(lib);
  auto twice = reinterpret_cast<int (*)(int)>(lib->entry("fixture_twice"));
  ASSERT_NE(twice, nullptr);
  EXPECT_EQ(twice(21), 42);
  // Defined by the library it depends on, or by the C library: not its own.
  EXPECT_EQ(lib->entry("fixture_add"), nullptr);
  // A plain dlsym on a library handle also searches its dependencies, so a null here needs a check
  // of which library defines the symbol.
  EXPECT_EQ(lib->entry("malloc"), nullptr);
  EXPECT_EQ(lib->entry("no_such_entry"), nullptr);
  EXPECT_EQ(lib->entry(""), nullptr);
  EXPECT_EQ(lib->entry(nullptr), nullptr);
  // Nor is the dependency's ordinal table.
  EXPECT_EQ(lib->entryByOrdinal(1), nullptr);
}

TEST(Library, EntriesByOrdinal) {
  auto lib = Library::load((kFixtures / "qvrtstlb.so").string());
  ASSERT_TRUE(lib);
  auto add = reinterpret_cast<BinaryFn>(lib->entryByOrdinal(1));
  auto mul = reinterpret_cast<BinaryFn>(lib->entryByOrdinal(3));
  ASSERT_NE(add, nullptr);
  ASSERT_NE(mul, nullptr);
  // The sum 13 and the product 42 differ, so swapped table slots would show.
  EXPECT_EQ(add(6, 7), 13);
  EXPECT_EQ(mul(6, 7), 42);
  EXPECT_EQ(lib->entryByOrdinal(0), nullptr);  // ordinals start at 1
  EXPECT_EQ(lib->entryByOrdinal(2), nullptr);  // an empty slot
  EXPECT_EQ(lib->entryByOrdinal(4), nullptr);  // past the table
  EXPECT_EQ(lib->entryByOrdinal(0xFFFFFFFFu), nullptr);
}

TEST(Library, MovesKeepTheLibraryLoaded) {
  auto lib = Library::load((kFixtures / "qvrtstlb.so").string());
  ASSERT_TRUE(lib);
  // The optional still holds a Library after the move, but an empty one, and a lookup on it must
  // give null.
  Library moved = std::move(*lib);
  auto add = reinterpret_cast<BinaryFn>(moved.entry("fixture_add"));
  ASSERT_NE(add, nullptr);
  EXPECT_EQ(add(1, 1), 2);
  EXPECT_EQ(lib->entry("fixture_add"), nullptr);  // NOLINT: the moved-from library is empty
}

}  // namespace
}  // namespace ostrell::os
