/*
 * Starts a small fixture program in different modes and judges from its output or exit status what
 * reached it. Attached programs are run to their end or held as a Process whose output is read
 * through a pipe and which is then waited for. Detached ones are no children of the test, so they
 * report back through a pipe handed to them. Several tests change the environment, which is shared
 * by the whole process, and rely on scoped objects to put it back.
 */
#include "tests/support/build_tree.h"
#include "platform/os/process.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <cerrno>
#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include "tests/platform/os/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace ostrell::os {
namespace {

const std::filesystem::path kProgramFolder = ostrell::test::inBuildTree(OSTRELL_OS_FIXTURES_IN_BUILD);
const std::string kProgram = (kProgramFolder / "qvrtstpg").string();

// The written file needs the execute right added, or starting it would fail.
std::filesystem::path writeScript(const test::TempDir& dir, const char* name, const char* body) {
  auto path = dir.write(name, body);
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  return path;
}

TEST(Process, ArgumentsArriveUnchangedWithoutAShell) {
  test::TempDir dir;
  const std::string marker = (dir / "ran").string();
  // Several arguments hold a command that would create the marker file. It can appear only if a
  // shell got to interpret one of them.
  const std::vector<std::string> args = {
      "plain", "with space", "quote\"d", "single'q", "semi;colon; touch " + marker,
      "$(touch " + marker + ")", "`touch " + marker + "`", "", "back\\slash", "*", "a|b&c>d",
  };
  std::vector<std::string> argv = {kProgram, "args"};
  argv.insert(argv.end(), args.begin(), args.end());
  ProgramOutput out = runProgramForOutput(argv);
  ASSERT_EQ(out.status, 0);
  std::string expected;
  // The fixture prints each argument as its length, a colon and the text: "with space" gives
  // "10:with space" and the empty one gives "0:". The lengths show where each argument began and
  // ended.
  for (const auto& a : args) expected += std::to_string(a.size()) + ":" + a + "\n";
  EXPECT_EQ(out.output, expected);
  EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST(Process, ReportsTheExitStatus) {
  struct Case {
    std::vector<std::string> args;
    int status;
  };
  // A program ended by a signal reports 128 plus the signal's number, as shells do, so signal 9
  // gives 137.
  const Case cases[] = {
      {{"exit", "0"}, 0}, {{"exit", "1"}, 1}, {{"exit", "42"}, 42}, {{"exit", "255"}, 255},
      {{"signal"}, 128 + 9},
  };
  for (const auto& c : cases) {
    std::vector<std::string> argv = {kProgram};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    EXPECT_EQ(runProgram(argv), c.status) << c.args[0];
  }
}

TEST(Process, ProgramsThatCannotStartFail) {
  test::TempDir dir;
  dir.write("notexec", "#!/bin/sh\nexit 0\n");  // not executable
  std::string error;
  EXPECT_FALSE(Process::start({(dir / "missing").string()}, {}, &error));
  EXPECT_FALSE(error.empty());
  // The status -1 lies outside the 0 to 255 a program can exit with, so a failed start cannot be
  // mistaken for a program's own result.
  EXPECT_EQ(runProgram({(dir / "notexec").string()}), -1);
  EXPECT_EQ(runProgram({}), -1);
  EXPECT_EQ(runProgram({""}), -1);
  EXPECT_EQ(runProgramForOutput({(dir / "missing").string()}).status, -1);
}

TEST(Process, FindsProductNamesInTheInstallFolder) {
  test::TempDir install;
  std::filesystem::copy_file(kProgramFolder / "qvrtstpg", install / "qvrtstpg");
  writeScript(install, "QvrTstSc.sh", "#!/bin/sh\nexit 7\n");
  test::ScopedEnv env("OSTRELL_INSTALL_DIR", install.str());
  EXPECT_EQ(findProgram("QVRTSTPG.EXE"), install / "qvrtstpg");
  EXPECT_EQ(runProgram({"QVRTSTPG.EXE", "exit", "3"}), 3);
  // The .BAT name is mapped to .sh and then matched in any case, which leads to QvrTstSc.sh and
  // its exit code 7.
  EXPECT_EQ(runProgram({"QVRTSTSC.BAT"}), 7);
  EXPECT_EQ(runProgram({(install / "QVRTSTSC.BAT").string()}), 7);
}

TEST(Process, BareNamesFallBackToPathButNeverTheCurrentFolder) {
  test::TempDir install;
  test::TempDir cwd;
  writeScript(cwd, "ostrell-here", "#!/bin/sh\nexit 9\n");
  test::ScopedEnv installEnv("OSTRELL_INSTALL_DIR", install.str());
  EXPECT_EQ(runProgram({"true"}), 0);
  // An empty entry in PATH traditionally means the current folder. This value has two in front and
  // one at the end, and all of them must be passed over.
  test::ScopedEnv pathEnv("PATH", std::string("::") + "/usr/bin:");
  auto old = std::filesystem::current_path();
  std::filesystem::current_path(cwd.path());
  // This check does not leave the test on failure, so the working folder, shared by the whole
  // process, is put back before its temporary folder is removed.
  EXPECT_FALSE(findProgram("ostrell-here"));
  std::filesystem::current_path(old);
}

TEST(Process, EnvironmentAdditionsReplaceInheritedValues) {
  test::ScopedEnv env("OSTRELL_FIXTURE_VAR", "old");
  EXPECT_EQ(runProgramForOutput({kProgram, "env", "OSTRELL_FIXTURE_VAR"}).output, "old");
  ProcessOptions options;
  options.environment = {{"OSTRELL_FIXTURE_VAR", "new value; $(x)"}};
  EXPECT_EQ(runProgramForOutput({kProgram, "env", "OSTRELL_FIXTURE_VAR"}, options).output, "new value; $(x)");
  // An equals sign ends the name in an environment entry, so a name containing one cannot be
  // passed on and the start is refused.
  options.environment = {{"BAD=NAME", "x"}};
  std::string error;
  EXPECT_FALSE(Process::start({kProgram, "exit", "0"}, options, &error));
  EXPECT_NE(error.find("BAD=NAME"), std::string::npos);
}

TEST(Process, OutputIsReadThroughAPipeInPieces) {
  ProcessOptions options;
  options.captureOutput = true;
  auto p = Process::start({kProgram, "bytes", "1000000"}, options);
  ASSERT_TRUE(p);
  ASSERT_GE(p->outputFd(), 0);
  std::string all;
  // The million bytes are far more than a pipe holds by default, so the program can finish only
  // while this loop keeps reading.
  char piece[512];
  ssize_t n;
  while ((n = p->readOutput(piece)) > 0) all.append(piece, static_cast<size_t>(n));
  EXPECT_EQ(n, 0);
  // The second wait must give the status kept from the first, as the system hands it out once.
  EXPECT_EQ(p->wait(), 0);
  EXPECT_EQ(p->wait(), 0);
  ASSERT_EQ(all.size(), 1000000u);
  // The byte at position i is i % 251, so at 9973 it is 184. Stepping by 9973 checks 101 positions
  // spread over the output.
  for (size_t i = 0; i < all.size(); i += 9973) ASSERT_EQ(static_cast<unsigned char>(all[i]), i % 251) << i;
  // Without capture there is nothing to read.
  auto q = Process::start({kProgram, "exit", "0"});
  ASSERT_TRUE(q);
  EXPECT_EQ(q->outputFd(), -1);
  // Reading without a pipe gives -1, which sets it apart from the 0 at the end of real output.
  EXPECT_EQ(q->readOutput(piece), -1);
}

TEST(Process, DroppingAProcessReapsItWithoutHanging) {
  pid_t pid;
  {
    ProcessOptions options;
    options.captureOutput = true;
    // Nobody reads these ten million bytes, so the program blocks on a full pipe. Waiting for it
    // with the pipe still open and unread would hang the test.
    auto p = Process::start({kProgram, "bytes", "10000000"}, options);
    ASSERT_TRUE(p);
    pid = p->pid();
  }
  // The program was waited for: it is no longer our child.
  errno = 0;
  // A program still running would give 0 and an unreaped one its own number; -1 with ECHILD means
  // that there is no such child.
  EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

// A detached program sees exactly the descriptors handed to it, under the
// numbers asked for, and /dev/null for the standard ones not given; a
// descriptor this process left inheritable does not leak into it.
TEST(Process, DetachedProgramsInheritOnlyTheDescriptorsGiven) {
  int report[2];
  // Both ends close on exec, so the program can get the writing end only through the mapping to
  // number 7.
  ASSERT_EQ(pipe2(report, O_CLOEXEC), 0);
  const int leaky = ::open("/dev/null", O_RDONLY);  // no close-on-exec
  ASSERT_GE(leaky, 0);
  std::string error;
  std::optional<pid_t> pid = startDetached({kProgram, "fds", "7"}, {{report[1], 7}}, {}, &error);
  ::close(report[1]);
  ::close(leaky);
  ASSERT_TRUE(pid.has_value()) << error;
  EXPECT_GT(*pid, 0);
  // The program is the pipe's only writer: its end is the end of the listing.
  std::string listing;
  char buffer[1024];
  // A read gives 0 once every writing end is closed. This process closed its own copy above; left
  // open, it would keep the loop waiting forever.
  for (ssize_t n; (n = ::read(report[0], buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    ASSERT_GT(n, 0);
    listing.append(buffer, static_cast<size_t>(n));
  }
  ::close(report[0]);
  std::map<int, std::string> open;
  std::istringstream lines(listing);
  std::string word;
  long session = -1, parent = -1;
  // The listing is made of word pairs: a descriptor and its target, or "session" and its number
  // followed by a label and the parent's number.
  while (lines >> word) {
    if (word == "session") {
      lines >> session >> word >> parent;
      continue;
    }
    std::string target;
    lines >> target;
    open[std::stoi(word)] = target;
  }
  // The four are 0, 1, 2 and 7; the inheritable descriptor opened above would be a fifth.
  ASSERT_EQ(open.size(), 4u) << listing;
  EXPECT_EQ(open[0], "/dev/null");
  EXPECT_EQ(open[1], "/dev/null");
  EXPECT_EQ(open[2], "/dev/null");
  EXPECT_EQ(open[7].rfind("pipe:", 0), 0u) << open[7];
  // It runs in a session of its own and is no child of this process.
  EXPECT_NE(session, static_cast<long>(getsid(0)));
  EXPECT_NE(parent, static_cast<long>(getpid()));
  EXPECT_EQ(waitpid(*pid, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

TEST(Process, DetachedStartsThatCannotBeMadeSayWhy) {
  std::string error;
  // The error text is not cleared between these calls, but each one is checked for different
  // words, so an old message cannot pass for a new one.
  EXPECT_FALSE(startDetached({"/no/such/program"}, {}, {}, &error).has_value());
  EXPECT_NE(error.find("not found"), std::string::npos) << error;
  EXPECT_FALSE(startDetached({kProgram, "exit", "0"}, {{987, 3}}, {}, &error).has_value());
  EXPECT_NE(error.find("not open"), std::string::npos) << error;
  // Two descriptors are asked for under number 3, and one would silently replace the other.
  EXPECT_FALSE(startDetached({kProgram, "exit", "0"}, {{0, 3}, {1, 3}}, {}, &error).has_value());
  EXPECT_NE(error.find("twice"), std::string::npos) << error;
  test::TempDir dir;
  auto notExecutable = dir.write("qvrnoexec", "data");
  std::filesystem::permissions(notExecutable, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  // Even root cannot run a file with no execute right at all, so this holds for any user.
  EXPECT_FALSE(startDetached({notExecutable.string()}, {}, {}, &error).has_value());
}

}  // namespace
}  // namespace ostrell::os
