// User-defined documents handed to their programs: file names, the desktop's
// association, the table of watched programs, hand-overs to a program that
// already runs, and the files carried over to the next start.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tav/gui/tools/external_apps.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using ostrell::test::TempDir;
using namespace std::chrono_literals;

// Tests the condition before it looks at the clock, so a condition that already holds succeeds
// without sleeping. The condition runs again on each round, about every 20 ms, so one with side
// effects repeats them; the last test in this file relies on that.
bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds most = 10s) {
  auto end = std::chrono::steady_clock::now() + most;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// Compares whole strings, so the path has to be spelled exactly as it was handed to
// GuiOpenInExternalApp.
bool listed(const std::string& path) {
  for (const std::string& name : GuiListedExternalFiles())
    if (name == path) return true;
  return false;
}

class ExternalApps : public ::testing::Test {
 protected:
  // The variables are set in this process because the shell scripts inherit them when they are
  // started; a program started before a change keeps the old values.
  void SetUp() override {
    ::setenv("OSTRELL_USER_SETTINGS", (dir / "user").c_str(), 1);
    ::setenv("OSTRELL_MACHINE_SETTINGS", (dir / "machine").c_str(), 1);
    ::setenv("EXT_LOG", (dir / "log").c_str(), 1);
    ::setenv("EXT_STOP", (dir / "stop").c_str(), 1);
    ::setenv("EXT_QUICK", (dir / "quick").c_str(), 1);
    // Records its arguments one a line, holds the file open with 3<, and
    // runs until the stop file appears.
    program = makeProgram("holder",
                          "printf '%s\\n' \"$@\" >> \"$EXT_LOG\"\n"
                          "[ -e \"$EXT_QUICK\" ] && exit 0\n"
                          "for last; do :; done\n"
                          "exec 3<\"$last\"\n"
                          "while [ ! -e \"$EXT_STOP\" ]; do sleep 0.02; done\n");
    // Ends as soon as it has logged its arguments and never opens the document, as a program does
    // that passes its file to an instance already running.
    quick = makeProgram("handover", "printf '%s\\n' \"$@\" >> \"$EXT_LOG\"\n");
    GuiExternalApps() = GuiExternalAppHooks();
    // With a zero time the end of a program counts as the end of the work on its file, which is
    // then deleted. The hand-over test raises this to 60 seconds to get the other outcome.
    GuiExternalApps().handOverTime = 0ms;
    // The hook captures the fixture and reads the program's path at each call. TearDown therefore
    // has to replace the hooks before the fixture goes away.
    GuiExternalApps().command = [this](const std::string& path) { return std::vector<std::string>{program, path}; };
    GuiInitExternalFiles();
  }
  // The stop file comes first so that holders still running leave their loops; releasing the
  // processes does not end them by itself.
  void TearDown() override {
    stop();
    GuiReleaseExternalProcesses();
    GuiExternalApps() = GuiExternalAppHooks();
  }

  // The written file gets its execute right here, as a script without it could not be started by
  // its path.
  std::string makeProgram(const std::string& name, const std::string& body) {
    fs::path p = dir.write("bin/" + name, "#!/bin/sh\n" + body);
    fs::permissions(p, fs::perms::owner_all);
    return p.string();
  }
  std::string document(const std::string& name) { return dir.write("data/" + name, "document").string(); }
  // The scripts test just for the existence of this file, and it stays for the rest of the test. A
  // holder started after this call would leave its loop at the first check.
  void stop() { std::ofstream(dir / "stop").put('x'); }

  TempDir dir;
  std::string program, quick;
};

// The expected names have the form U<number>-<process id in hex>.<extension>. With numbers 0 and 1
// already on disk the next one is 2, and the extension keeps its upper case.
TEST_F(ExternalApps, NamesTakeTheFirstFreeNumberAndOnlyPlainExtensions) {
  const std::string folder = (dir / "data").string() + "/";
  fs::create_directories(folder);
  char pid[16];
  std::snprintf(pid, sizeof pid, "%x", static_cast<unsigned>(::getpid()));
  dir.write("data/U0-" + std::string(pid) + ".PDF", "");
  dir.write("data/U1-" + std::string(pid) + ".PDF", "");
  EXPECT_EQ(GuiMakeExternalFileName(folder, "PDF"), folder + "U2-" + pid + ".PDF");

  // Separators would leave the folder, a dot or other signs change the type.
  for (const char* bad : {"", "../x", "a/b", "tar.gz", "p_df", "exe ", "a\\b"})
    EXPECT_EQ(GuiMakeExternalFileName(folder, bad), "") << bad;
  EXPECT_EQ(GuiMakeExternalFileName(folder, nullptr), "");

  // Numbers 0 and 1 exist from above, so this fills the rest of the range up to
  // kGuiMostExternalNames - 1. With no number free the answer is an empty name, not a name that is
  // in use.
  for (int n = 2; n < kGuiMostExternalNames; ++n) dir.write("data/U" + std::to_string(n) + "-" + pid + ".PDF", "");
  EXPECT_EQ(GuiMakeExternalFileName(folder, "PDF"), "");
}

// A file code is replaced by the path, and a line without one gets the path at its end. The codes
// %i, %c and %k vanish, %% becomes a single percent sign, and an empty quoted argument survives.
// An open quote, a bare dollar sign or an empty line yields no arguments at all.
TEST_F(ExternalApps, ExecLinesBecomeArgumentVectors) {
  const std::string path = "/d/U0-1.PDF";
  struct Case {
    const char* exec;
    std::vector<std::string> args;
  } cases[] = {
      {"viewer %f", {"viewer", path}},
      {"viewer", {"viewer", path}},
      {"  viewer  --page 1 %U ", {"viewer", "--page", "1", path}},
      {"\"/opt/my viewer/bin\" %i %c %k %u", {"/opt/my viewer/bin", path}},
      {"viewer --title=100%% %F", {"viewer", "--title=100%", path}},
      {"viewer \"a \\\"b\\\"\" \"\" %f", {"viewer", "a \"b\"", "", path}},
      {"viewer \"open", {}},
      {"viewer $HOME %f", {}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(GuiExecLineArguments(c.exec, path), c.args) << c.exec;
}

TEST_F(ExternalApps, TheDesktopAssociationNamesTheProgram) {
  std::string oldPath = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
  makeProgram("xdg-mime",
              "if [ \"$2\" = filetype ]; then echo application/x-test; exit 0; fi\n"
              "if [ \"$2\" = default ] && [ \"$3\" = application/x-test ]; then echo vendor-viewer.desktop; fi\n");
  ::setenv("PATH", ((dir / "bin").string() + ":" + oldPath).c_str(), 1);
  ::setenv("XDG_DATA_HOME", (dir / "share").c_str(), 1);
  // The id's dash may stand for a subfolder of applications.
  dir.write("share/applications/vendor/viewer.desktop",
            "[Desktop Action New]\nExec=wrong %f\n[Desktop Entry]\nName=Viewer\nExec=holder \"--single\\sx\" %f\n");
  std::string doc = document("U0-1.TST");
  std::optional<std::vector<std::string>> command = GuiAssociatedCommand(doc);
  ASSERT_TRUE(command);
  // Shows three rules at once: the Exec line of the action group is passed over, \s turns into a
  // blank, and the quotes keep that blank inside one argument.
  EXPECT_EQ(*command, (std::vector<std::string>{"holder", "--single x", doc}));

  dir.write("share/applications/vendor/viewer.desktop", "[Desktop Entry]\nExec=holder --single %f\n");
  // The desktop file has changed since the call before, so this answer proves that the entry is
  // read again for each document.
  EXPECT_EQ(GuiAssociatedCommand(doc), (std::vector<std::string>{"holder", "--single", doc}));

  // The whole road: the program found on PATH gets the file and is watched.
  GuiExternalApps().command = nullptr;
  ASSERT_TRUE(GuiOpenInExternalApp(doc));
  EXPECT_TRUE(waitFor([&] { return TempDir::read(dir / "log") == "--single\n" + doc + "\n"; }));
  ::setenv("PATH", oldPath.c_str(), 1);
  ::unsetenv("XDG_DATA_HOME");
  stop();
  EXPECT_TRUE(waitFor([] { return GuiExternalProcessCount() == 0; }));
  EXPECT_FALSE(fs::exists(doc));
}

// The document starts with mode 0777 and must be 0600 once it is handed over, so that other users
// cannot read it while the program runs.
TEST_F(ExternalApps, WatchedProgramsKeepTheirFileUntilTheyEnd) {
  std::string doc = document("U0-1.PDF");
  fs::permissions(doc, fs::perms::all);
  ASSERT_TRUE(GuiOpenInExternalApp(doc));
  EXPECT_EQ(GuiExternalProcessCount(), 1);
  struct stat st {};
  ASSERT_EQ(::stat(doc.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_TRUE(waitFor([&] { return TempDir::read(dir / "log") == doc + "\n"; }));
  EXPECT_TRUE(fs::exists(doc));
  stop();
  ASSERT_TRUE(waitFor([] { return GuiExternalProcessCount() == 0; }));
  EXPECT_FALSE(fs::exists(doc));
  EXPECT_FALSE(listed(doc));
}

TEST_F(ExternalApps, AnEleventhProgramIsRefusedAndTheCallerKeepsItsFile) {
  std::vector<std::string> docs;
  for (int i = 0; i < kGuiMostExternalProcesses; ++i) {
    docs.push_back(document("U" + std::to_string(i) + "-1.PDF"));
    ASSERT_TRUE(GuiOpenInExternalApp(docs.back()));
  }
  std::string eleventh = document("U10-1.PDF");
  EXPECT_FALSE(GuiOpenInExternalApp(eleventh));
  EXPECT_TRUE(fs::exists(eleventh));
  EXPECT_EQ(GuiExternalProcessCount(), kGuiMostExternalProcesses);

  // A program that cannot start leaves the entry free and the file alone.
  GuiExternalApps().command = [](const std::string& path) { return std::vector<std::string>{"/nonexistent/x", path}; };
  stop();
  ASSERT_TRUE(waitFor([] { return GuiExternalProcessCount() == 0; }));
  for (const std::string& d : docs) EXPECT_FALSE(fs::exists(d)) << d;
  EXPECT_FALSE(GuiOpenInExternalApp(eleventh));
  EXPECT_EQ(GuiExternalProcessCount(), 0);
  EXPECT_TRUE(fs::exists(eleventh));
}

TEST_F(ExternalApps, AHandOverJoinsTheRunningProgramOrWaitsForTheNextStart) {
  GuiExternalApps().handOverTime = 60s;
  GuiExternalApps().command = [this](const std::string& path) { return std::vector<std::string>{quick, path}; };
  // No program of that command runs: the file stays for the next start.
  std::string alone = document("U0-1.PDF");
  ASSERT_TRUE(GuiOpenInExternalApp(alone));
  ASSERT_TRUE(waitFor([] { return GuiExternalProcessCount() == 0; }));
  EXPECT_TRUE(fs::exists(alone));
  EXPECT_TRUE(listed(alone));

  // A watched program of the same command runs: the file goes with it.
  GuiExternalApps().command = [this](const std::string& path) { return std::vector<std::string>{program, path}; };
  std::string first = document("U1-1.PDF");
  ASSERT_TRUE(GuiOpenInExternalApp(first));
  ASSERT_TRUE(waitFor([&] { return TempDir::read(dir / "log").find(first) != std::string::npos; }));
  std::ofstream(dir / "quick").put('x');  // the next start hands its file on
  std::string second = document("U2-1.PDF");
  ASSERT_TRUE(GuiOpenInExternalApp(second));
  // The count falls from two to one: the second start has ended while the first holder still runs.
  // The second file then belongs to that holder, which is why it exists but is not on the list.
  ASSERT_TRUE(waitFor([] { return GuiExternalProcessCount() == 1; }));
  EXPECT_TRUE(fs::exists(second));
  EXPECT_FALSE(listed(second));
  // Both files are to go with the remaining holder. Were 60 seconds still in force, its end within
  // the test would look like another hand-over and leave files behind.
  GuiExternalApps().handOverTime = 0ms;
  stop();
  ASSERT_TRUE(waitFor([] { return GuiExternalProcessCount() == 0; }));
  EXPECT_FALSE(fs::exists(first));
  EXPECT_FALSE(fs::exists(second));

  // Calling the initialisation again plays the next start of the client. Nobody holds the first
  // document, so it is deleted and leaves the list.
  GuiInitExternalFiles();
  EXPECT_FALSE(fs::exists(alone));
  EXPECT_FALSE(listed(alone));
}

TEST_F(ExternalApps, AFileStillHeldAtCloseIsDeletedAtTheFirstStartAfterItIsLetGo) {
  std::string doc = document("U0-1.PDF");
  ASSERT_TRUE(GuiOpenInExternalApp(doc));
  ASSERT_TRUE(waitFor([&] { return !TempDir::read(dir / "log").empty(); }));
  // Releasing empties the table of watched programs without ending them. The script keeps
  // descriptor 3 open on the document, so the file has to be listed for a later start.
  GuiReleaseExternalProcesses();
  EXPECT_EQ(GuiExternalProcessCount(), 0);
  EXPECT_TRUE(fs::exists(doc));
  EXPECT_TRUE(listed(doc));

  GuiInitExternalFiles();  // still held: stays listed
  EXPECT_TRUE(fs::exists(doc));
  EXPECT_TRUE(listed(doc));

  stop();
  // The initialisation belongs inside the condition, because the list changes when it runs and not
  // when the holder lets go. The shell may need another round of its 0.02 second sleep to see the
  // stop file.
  ASSERT_TRUE(waitFor([&] {
    GuiInitExternalFiles();
    return !listed(doc);
  }));
  EXPECT_FALSE(fs::exists(doc));
  // A listed file that is gone already is simply dropped.
  GuiReleaseExternalProcesses();
}

}  // namespace
