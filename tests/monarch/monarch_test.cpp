// The Monarch launcher as the client binds it: the library loaded by name,
// MonarchFunc taken by name and called with the seven arguments.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "monarch/monarch_launch.h"
#include "monarch/qvrmon.h"
#include "platform/os/library.h"
#include "platform/registry/registry.h"
#include "platform/ui/message_box.h"
#include "tests/support/temp_dir.h"

namespace {

using ostrell::Hive;
using ostrell::Registry;
using ostrell::monarch::kAppPathsKey;
using ostrell::monarch::splitCommandLine;
using ostrell::test::TempDir;

// Records, NUL-separated: its pid, whether the descriptor named by
// MONARCH_LEAK_FD reached it, the file it runs from, then its arguments.
// With MONARCH_RELEASE set it stays until that file appears (at most 10 s).
constexpr const char* kFakeMonarch = R"(#!/bin/sh
leak=sealed
if [ -n "$MONARCH_LEAK_FD" ] && [ -e "/proc/$$/fd/$MONARCH_LEAK_FD" ]; then leak=leaked; fi
{
  printf 'pid=%s\0%s\0' "$$" "$leak"
  for a in "$0" "$@"; do printf '%s\0' "$a"; done
} > "$MONARCH_RECORD.part" && mv "$MONARCH_RECORD.part" "$MONARCH_RECORD"
if [ -n "$MONARCH_RELEASE" ]; then
  n=0
  while [ ! -e "$MONARCH_RELEASE" ] && [ $n -lt 200 ]; do sleep 0.05; n=$((n+1)); done
fi
)";

struct Record {
  pid_t pid = 0;
  std::string descriptor;          // "sealed" or "leaked"
  std::string ranFrom;             // the program file that ran
  std::vector<std::string> args;   // after the program name
};

class MonarchTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string why;
    library_ = ostrell::os::Library::load("QVRMON.DLL", &why);
    ASSERT_TRUE(library_) << why;
  }
  static void TearDownTestSuite() { library_.reset(); }

  void SetUp() override {
    ASSERT_TRUE(library_);
    entry_ = reinterpret_cast<GuiExternalDllProc>(library_->entry("MonarchFunc"));
    ASSERT_NE(entry_, nullptr);
    savedPath_ = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
    savedMachine_ = std::getenv("OSTRELL_MACHINE_SETTINGS") != nullptr ? std::getenv("OSTRELL_MACHINE_SETTINGS") : "";
    std::filesystem::create_directories(tmp_ / "machine");
    setenv("OSTRELL_MACHINE_SETTINGS", (tmp_ / "machine").c_str(), 1);
    fakeOnPath_ = writeProgram("path/monarch");
    usePath(tmp_ / "path");
    setenv("MONARCH_RECORD", record().c_str(), 1);
    unsetenv("MONARCH_LEAK_FD");
    unsetenv("MONARCH_RELEASE");
  }
  void TearDown() override {
    setenv("PATH", savedPath_.c_str(), 1);
    setenv("OSTRELL_MACHINE_SETTINGS", savedMachine_.c_str(), 1);
    unsetenv("MONARCH_RECORD");
    unsetenv("MONARCH_LEAK_FD");
    unsetenv("MONARCH_RELEASE");
  }

  std::filesystem::path record() const { return tmp_ / "record"; }

  // A fake Monarch at the name below the test folder, executable.
  std::filesystem::path writeProgram(const std::string& name, mode_t mode = 0755) {
    std::filesystem::path file = tmp_.write(name, kFakeMonarch);
    chmod(file.c_str(), mode);
    return file;
  }
  // PATH holds the folder first, then only what the fake itself needs.
  void usePath(const std::filesystem::path& folder) {
    setenv("PATH", (folder.string() + ":/usr/bin:/bin").c_str(), 1);
  }
  void setAppPath(const std::string& value) {
    ASSERT_TRUE(Registry(Hive::Machine).writeString(kAppPathsKey, "", value).ok());
  }

  // Calls the entry as the client does. The first five arguments are never
  // read, so they may point anywhere.
  int call(const char* quotedFile, const char* parameter) {
    std::filesystem::remove(record());
    const char* unread = reinterpret_cast<const char*>(uintptr_t{1});
    return entry_(7, unread, unread, unread, unread, quotedFile, parameter);
  }

  std::optional<Record> waitForRecord() {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!std::filesystem::exists(record())) {
      if (std::chrono::steady_clock::now() > until) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::string text = TempDir::read(record());
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t nul; (nul = text.find('\0', start)) != std::string::npos; start = nul + 1)
      parts.push_back(text.substr(start, nul - start));
    if (parts.size() < 3 || parts[0].rfind("pid=", 0) != 0) return std::nullopt;
    Record r;
    r.pid = static_cast<pid_t>(std::stol(parts[0].substr(4)));
    r.descriptor = parts[1];
    r.ranFrom = parts[2];
    r.args.assign(parts.begin() + 3, parts.end());
    return r;
  }

  static std::optional<ostrell::os::Library> library_;
  GuiExternalDllProc entry_ = nullptr;
  TempDir tmp_;
  std::filesystem::path fakeOnPath_;
  std::string savedPath_;
  std::string savedMachine_;
};

std::optional<ostrell::os::Library> MonarchTest::library_;

TEST_F(MonarchTest, ArgumentsArriveAsTheCommandLineMeantThem) {
  const std::string longText(5000, 'p');
  struct Case {
    const char* name;
    const char* file;
    const char* parameter;
    std::vector<std::string> args;
  } cases[] = {
      {"both null", nullptr, nullptr, {}},
      {"both empty", "", "", {}},
      {"file with blanks", "\"/tmp/my docs/report 1.txt\"", nullptr, {"/tmp/my docs/report 1.txt"}},
      {"quoted parameter part", "\"f.txt\"", "/x \"y z\"", {"f.txt", "/x", "y z"}},
      {"blanks and tabs between", "\"f.txt\"", "  a\t b  ", {"f.txt", "a", "b"}},
      {"parameter alone", nullptr, "/run", {"/run"}},
      {"shell characters are text", "\"a;b\"", "$(id) `id` |x", {"a;b", "$(id)", "`id`", "|x"}},
      {"long parameter", "\"f.txt\"", longText.c_str(), {"f.txt", longText}},
  };
  ostrell::ui::ScriptedAnswers boxes;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NE(call(c.file, c.parameter), 0);
    std::optional<Record> r = waitForRecord();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->ranFrom, fakeOnPath_.string());
    EXPECT_EQ(r->args, c.args);
  }
  EXPECT_TRUE(boxes.asked().empty());
}

TEST_F(MonarchTest, AppPathsNamesTheProgram) {
  std::filesystem::path spaced = writeProgram("Monarch Files/mon arch");
  struct Case {
    const char* name;
    std::optional<std::string> value;  // nothing: the key is not there
    std::filesystem::path runs;
  } cases[] = {
      {"missing key", std::nullopt, fakeOnPath_},
      {"path with blanks", spaced.string(), spaced},
      {"empty value", "", fakeOnPath_},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.value) setAppPath(*c.value);
    EXPECT_NE(call("\"f.txt\"", "p"), 0);
    std::optional<Record> r = waitForRecord();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->ranFrom, c.runs.string());
    EXPECT_EQ(r->args, (std::vector<std::string>{"f.txt", "p"}));
  }
  // A key without its default value counts as missing too.
  ASSERT_TRUE(Registry(Hive::Machine).deleteValue(kAppPathsKey, "").ok());
  ASSERT_TRUE(Registry(Hive::Machine).writeString(kAppPathsKey, "Path", spaced.parent_path().string()).ok());
  EXPECT_NE(call(nullptr, nullptr), 0);
  std::optional<Record> r = waitForRecord();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->ranFrom, fakeOnPath_.string());
}

TEST_F(MonarchTest, TheProgramRunsOnItsOwn) {
  // A descriptor the client forgot to mark close-on-exec.
  int open = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(open, 0);
  ASSERT_EQ(dup2(open, 57), 57);
  ::close(open);
  setenv("MONARCH_LEAK_FD", "57", 1);
  setenv("MONARCH_RELEASE", (tmp_ / "release").c_str(), 1);

  EXPECT_NE(call("\"f.txt\"", nullptr), 0);
  std::optional<Record> r = waitForRecord();
  ::close(57);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->descriptor, "sealed");
  // The entry came back while the program still runs, and the client has
  // no child left to reap, neither running nor a zombie.
  EXPECT_EQ(kill(r->pid, 0), 0);
  errno = 0;
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
  // It leads a session of its own, away from the client's terminal.
  EXPECT_EQ(getsid(r->pid), r->pid);
  // Let it go, and see it gone before the test folder is.
  tmp_.write("release", "");
  for (int i = 0; i < 500 && kill(r->pid, 0) == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

TEST_F(MonarchTest, AFailedStartIsShownAndAnswered) {
  std::filesystem::path spaced = writeProgram("No Run/mon arch", 0644);
  struct Case {
    const char* name;
    std::optional<std::string> appPath;
    std::string text;
  } cases[] = {
      {"not on the path", std::nullopt,
       "CreateProcess failed - No such file or directory\n\nmonarch \"f.txt\" /x \"y z\""},
      {"not executable", spaced.string(),
       "CreateProcess failed - Permission denied\n\n" + spaced.string() + " \"f.txt\" /x \"y z\""},
  };
  usePath(tmp_ / "empty");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.appPath) setAppPath(*c.appPath);
    ostrell::ui::ScriptedAnswers boxes({ostrell::ui::kIdCancel});
    EXPECT_EQ(call("\"f.txt\"", "/x \"y z\""), ostrell::ui::kIdCancel);
    ASSERT_EQ(boxes.asked().size(), 1u);
    EXPECT_EQ(boxes.asked()[0].text, c.text);
    EXPECT_EQ(boxes.asked()[0].buttons, ostrell::ui::MessageButtons::Ok);
    EXPECT_FALSE(std::filesystem::exists(record()));
  }
  errno = 0;
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

TEST(MonarchSplit, WindowsCommandLineRules) {
  struct Case {
    const char* text;
    std::vector<std::string> args;
  } cases[] = {
      {"", {}},
      {"   ", {}},
      {"a\"b c\"d e", {"ab cd", "e"}},
      {"\"\"", {""}},
      {"\"a \"\"q\"\" b\"", {"a \"q\" b"}},
      {"C:\\dir\\ x", {"C:\\dir\\", "x"}},
      {"\"C:\\dir\\\\\" x", {"C:\\dir\\", "x"}},
      {"a\\\"b", {"a\"b"}},
      {"a\\\\\\\"b", {"a\\\"b"}},
      {"\"open ended", {"open ended"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(splitCommandLine(c.text), c.args);
  }
}

}  // namespace
