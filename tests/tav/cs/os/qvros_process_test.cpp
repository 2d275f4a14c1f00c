/*
 * Runs the QvrOs process calls against the real system and compares the answers with what POSIX
 * itself reports. The library and program tests first point OSTRELL_INSTALL_DIR at the fixture
 * directory in the build tree, because they ask for the fixtures by bare names. The other tests
 * need no fixtures and check the user name, the environment and the process and thread ids.
 */
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "tests/support/build_tree.h"
#include "tav/cs/os/qvros.h"
#include "tests/platform/os/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace {

const std::filesystem::path kFixtures = ostrell::test::inBuildTree(OSTRELL_OS_FIXTURES_IN_BUILD);
using BinaryFn = int (*)(int, int);

TEST(QvrOsLibrary, LoadsByProductNameAndFindsEntries) {
  ostrell::test::ScopedEnv env("OSTRELL_INSTALL_DIR", kFixtures.string());
  QvrOsLibrary* lib = QvrOs_LoadLibrary("QVRTSTLB.DLL");
  ASSERT_NE(lib, nullptr);
  auto add = reinterpret_cast<BinaryFn>(QvrOs_GetProcAddress(lib, "fixture_add"));
  ASSERT_NE(add, nullptr);
  EXPECT_EQ(add(40, 2), 42);
  auto mul = reinterpret_cast<BinaryFn>(QvrOs_GetProcByOrdinal(lib, 3));
  ASSERT_NE(mul, nullptr);
  EXPECT_EQ(mul(6, 7), 42);
  // Ordinals may have gaps: 3 is found, while 2 gives null and not a neighbouring entry.
  EXPECT_EQ(QvrOs_GetProcByOrdinal(lib, 2), nullptr);
  EXPECT_EQ(QvrOs_GetProcAddress(lib, "missing"), nullptr);
  QvrOs_FreeLibrary(lib);
  EXPECT_EQ(QvrOs_LoadLibrary("ABSENT.DLL"), nullptr);
  EXPECT_EQ(QvrOs_LoadLibrary(nullptr), nullptr);
  EXPECT_EQ(QvrOs_GetProcAddress(nullptr, "fixture_add"), nullptr);
  QvrOs_FreeLibrary(nullptr);
}

TEST(QvrOsSystem, RunsAnArgumentVectorWithoutAShell) {
  ostrell::test::TempDir dir;
  const std::string marker = (dir / "ran").string();
  // A shell would act on the semicolon and on the $( ) and create the marker; passed as one plain
  // argument, the text runs nothing.
  const std::string injected = "x; touch " + marker + " $(touch " + marker + ")";
  ostrell::test::ScopedEnv env("OSTRELL_INSTALL_DIR", kFixtures.string());
  const char* exitFive[] = {"QVRTSTPG.EXE", "exit", "5", nullptr};
  EXPECT_EQ(QvrOs_System(exitFive), 5);
  const char* injection[] = {"QVRTSTPG.EXE", "args", injected.c_str(), nullptr};
  EXPECT_EQ(QvrOs_System(injection), 0);
  EXPECT_FALSE(std::filesystem::exists(marker));
  const char* missing[] = {"ABSENT.EXE", nullptr};
  EXPECT_EQ(QvrOs_System(missing), -1);
  EXPECT_EQ(QvrOs_System(nullptr), -1);
}

TEST(QvrOsUser, UserNameFillsTheBufferOnlyWhenItFits) {
  char buf[8] = "XXXXXXX";
  EXPECT_EQ(QvrOs_GetUserName(buf, 0), 1);
  EXPECT_EQ(buf[0], 'X');  // size 0: nothing written
  // One byte holds just the terminator, so the call reports 1 and leaves an empty string.
  EXPECT_EQ(QvrOs_GetUserName(buf, 1), 1);
  EXPECT_EQ(buf[0], '\0');
  const struct passwd* pw = getpwuid(geteuid());
  char name[256];
  // An effective user id may have no password entry, and then there is no name to return.
  if (pw == nullptr) {
    EXPECT_EQ(QvrOs_GetUserName(name, sizeof name), 1);
  } else {
    ASSERT_EQ(QvrOs_GetUserName(name, sizeof name), 0);
    EXPECT_STREQ(name, pw->pw_name);
  }
}

TEST(QvrOsEnvironment, PutEnvSetsAndRemoves) {
  // The first equals sign ends the name; later ones belong to the value.
  EXPECT_EQ(QvrOs_PutEnv("OSTRELL_QVROS_VAR=a=b"), 0);
  EXPECT_STREQ(std::getenv("OSTRELL_QVROS_VAR"), "a=b");
  // An empty value removes the variable, so getenv gives null and not an empty string.
  EXPECT_EQ(QvrOs_PutEnv("OSTRELL_QVROS_VAR="), 0);
  EXPECT_EQ(std::getenv("OSTRELL_QVROS_VAR"), nullptr);
  EXPECT_EQ(QvrOs_PutEnv("NOEQUALS"), -1);
  EXPECT_EQ(QvrOs_PutEnv("=value"), -1);
  EXPECT_EQ(QvrOs_PutEnv(nullptr), -1);
}

TEST(QvrOsProcess, IdsAndConstants) {
  EXPECT_EQ(QvrOs_GetPlatformKind(), 4);
  EXPECT_EQ(QvrOs_SetMask(63), 63u);
  EXPECT_EQ(QvrOs_GetProcessId(), static_cast<uint32_t>(getpid()));
  uint64_t main = QvrOs_GetThreadId();
  uint64_t other = 0;
  std::thread([&] { other = QvrOs_GetThreadId(); }).join();
  EXPECT_NE(main, other);
  EXPECT_EQ(main, static_cast<uint64_t>(getpid()));  // the main thread's id is the process id
}

}  // namespace
