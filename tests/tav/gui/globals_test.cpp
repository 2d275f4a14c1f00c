// Shared client state without windows: dialog placement, colours, histories,
// the user-input counter and the temporary-file sweep.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/file.h>
#include <unistd.h>

#include "tav/gui/env/globals.h"
#include "tav/gui/env/screen.h"

namespace {

namespace fs = std::filesystem;

// Each expected place follows from reference start plus a third of the free space, then clamping.
// The first case gives x = 100 + (700 - 100) / 3 = 300 and y = 50 + (500 - 200) / 3 = 150. In the
// seam case x starts at 733, so 291 of the 400 columns lie on the left monitor, and the dialog
// moves back to 1024 - 400 = 624.
TEST(ScreenTest, DialogsGoAThirdIntoTheFreeSpaceAndStayOnAMonitor) {
  struct Case {
    const char* what;
    GuiRect reference;
    int w, h;
    std::vector<GuiRect> monitors;
    int x, y;
  };
  const GuiRect screen{0, 0, 1024, 768};
  const std::vector<GuiRect> two{{0, 0, 1024, 768}, {1024, 0, 1024, 768}};
  const Case cases[] = {
      {"one monitor, over the main window", {100, 50, 700, 500}, 100, 200, {screen}, 300, 150},
      {"larger than the reference: never negative", {0, 0, 300, 200}, 600, 500, {screen}, 0, 0},
      {"beyond the virtual screen less 100", {1000, 700, 900, 900}, 30, 30, {screen}, 924, 668},
      {"sticks out of the right monitor: ends at its edge", {1700, 0, 600, 768}, 500, 100, two, 1548, 222},
      {"across the seam: kept on the monitor holding most of it", {700, 0, 500, 768}, 400, 100, two, 624, 222},
      {"left monitor keeps its place", {0, 0, 1024, 768}, 300, 300, two, 241, 156},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The virtual screen reaches to the furthest right and bottom edge of the monitors, so the
    // two-monitor cases run with 2048 by 768.
    int vw = 0, vh = 0;
    for (const GuiRect& m : c.monitors) {
      vw = std::max(vw, m.right());
      vh = std::max(vh, m.bottom());
    }
    GuiRect r = GuiPlaceDialog(c.reference, c.w, c.h, vw, vh, c.monitors);
    EXPECT_EQ(r.x, c.x);
    EXPECT_EQ(r.y, c.y);
    EXPECT_EQ(r.width, c.w);
  }
}

// Half an inch is 12.7 mm, so the expected 13 shows that millimetres are rounded rather than cut.
TEST(ScreenTest, UnitConversions) {
  EXPECT_EQ(GuiInchesToMm(0.5), 13);
  EXPECT_EQ(GuiInchesToMm(0.0), 0);
  EXPECT_DOUBLE_EQ(GuiMmToInches(25.4), 1.0);
}

// Two numbers or none give the default, and a fourth number is ignored. Values outside a byte keep
// their low eight bits: 256 becomes 0, -1 becomes 255 and 513 becomes 1.
TEST(GlobalsTest, GreenBarColourNeedsThreeNumbers) {
  const GuiRgb def{128, 255, 128};
  EXPECT_EQ(GuiParseRgb("0,0", def), def);
  EXPECT_EQ(GuiParseRgb("255,0,0,9", def), (GuiRgb{255, 0, 0}));
  EXPECT_EQ(GuiParseRgb("256,-1,513", def), (GuiRgb{0, 255, 1}));
  EXPECT_EQ(GuiParseRgb("", def), def);
}

// The 33rd text pushes out text1, so the 32 kept run from text2 to text33. The expression history
// holds 100, and equal entries count separately there: 101 times the same text still fills it.
TEST(GlobalsTest, AFullHistoryDropsItsOldest) {
  GuiGlobals().findHistory.clear();
  for (int i = 1; i <= 33; ++i) GuiAddFindHistory(("text" + std::to_string(i)).c_str());
  ASSERT_EQ(GuiGlobals().findHistory.size(), 32u);
  EXPECT_EQ(GuiGlobals().findHistory.front(), "text2");
  EXPECT_EQ(GuiGlobals().findHistory.back(), "text33");
  GuiGlobals().expressionHistory.clear();
  for (int i = 1; i <= 101; ++i) GuiAddExpressionHistory("e");
  EXPECT_EQ(GuiGlobals().expressionHistory.size(), 100u);
}

// Disabling nests by a count, and the outermost disable also clears a cancel left from before.
// Surplus ends must leave the counters at 0, since a negative count would make the next disable
// fail to balance.
TEST(GlobalsTest, UserInputReturnsOnlyAtTheOutermostEnd) {
  GuiClientGlobals& g = GuiGlobals();
  g.cancel = true;
  GuiDisableUserInput();
  EXPECT_TRUE(g.inputDisabled);
  EXPECT_FALSE(g.cancel);
  GuiDisableUserInput();
  GuiEnableUserInput();
  EXPECT_TRUE(g.inputDisabled);
  GuiEnableUserInput();
  EXPECT_FALSE(g.inputDisabled);
  GuiEnableUserInput();  // one too many
  EXPECT_EQ(g.disableCount, 0);
  GuiEndCancelableWait();  // no begin: nothing
  EXPECT_EQ(g.cancelableWaits, 0);
  GuiUpdateWaitText(9200);  // outside a wait: nothing
  EXPECT_TRUE(g.statusStack.empty());
}

class SweepTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("sweep" + std::to_string(::getpid()));
    fs::create_directories(root_ / "RES");
    fs::create_directories(root_ / "DATA");
    GuiGlobals().resourceFolder = (root_ / "RES").string() + "/";
    GuiGlobals().dataFolder = (root_ / "DATA").string() + "/";
    // Names that should go stand beside near misses: the right letter in the wrong folder, another
    // extension, and a lower-case q32 that must still be recognised.
    for (const char* f : {"RES/R1.Q32", "RES/D1.Q32", "RES/keep.txt", "DATA/D7.q32", "DATA/R2.Q32", "DATA/Dx.Q33"}) {
      std::ofstream(root_ / f) << "x";
    }
  }
  // The lock outlives a test in the global state, so it is given up before its folder is deleted
  // and the next test begins without it.
  void TearDown() override {
    GuiReleaseTempFileLock();
    fs::remove_all(root_);
  }
  fs::path root_;
};

TEST_F(SweepTest, OnlyTheFirstRunningClientDeletesLeftovers) {
  // Another client runs on these folders: it holds the lock shared.
  std::string lock = GuiGlobals().dataFolder + ".qvrgui32.lock";
  // flock belongs to the open file description, so a second open in this same process conflicts
  // with the client's lock just as another process would.
  int other = ::open(lock.c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(other, 0);
  ASSERT_EQ(::flock(other, LOCK_SH), 0);
  EXPECT_FALSE(GuiCleanTempFiles());
  EXPECT_TRUE(fs::exists(root_ / "RES/R1.Q32"));
  GuiReleaseTempFileLock();
  ::close(other);

  // Every client ended: the next one sweeps R files of RES and D files of DATA only.
  EXPECT_TRUE(GuiCleanTempFiles());
  EXPECT_FALSE(fs::exists(root_ / "RES/R1.Q32"));
  EXPECT_TRUE(fs::exists(root_ / "RES/D1.Q32"));
  EXPECT_TRUE(fs::exists(root_ / "RES/keep.txt"));
  EXPECT_FALSE(fs::exists(root_ / "DATA/D7.q32"));
  EXPECT_TRUE(fs::exists(root_ / "DATA/R2.Q32"));
  EXPECT_TRUE(fs::exists(root_ / "DATA/Dx.Q33"));
  // While it runs, a later client deletes nothing.
  int later = ::open(lock.c_str(), O_RDWR);
  // LOCK_NB turns the conflict into an error at once; a blocking request would wait for a lock
  // this same test holds.
  EXPECT_NE(::flock(later, LOCK_EX | LOCK_NB), 0);
  ::close(later);
}

// Two users' clients on folders they share: each sweeps only its own
// files, and one user's running client keeps the other's from sweeping.
TEST_F(SweepTest, AnotherUsersClientAndFilesAreLeftAlone) {
  // Giving files away with chown and switching to another user both need root.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a client as another user";
  constexpr uid_t kOther = 61239;
  for (const char* f : {"RES/R3.Q32", "DATA/D8.Q32"}) {
    std::ofstream(root_ / f) << "theirs";
    ASSERT_EQ(::chown((root_ / f).c_str(), kOther, kOther), 0);
  }
  // The sweep runs as root here, which could delete the other user's files too. Their survival
  // therefore shows a check of the owner and not a mere refusal by the file system.
  EXPECT_TRUE(GuiCleanTempFiles());
  EXPECT_FALSE(fs::exists(root_ / "RES/R1.Q32"));
  EXPECT_FALSE(fs::exists(root_ / "DATA/D7.q32"));
  EXPECT_TRUE(fs::exists(root_ / "RES/R3.Q32"));
  EXPECT_TRUE(fs::exists(root_ / "DATA/D8.Q32"));

  // The other user's client starts while this one runs, and runs on after it ended.
  for (const char* f : {"RES", "DATA"}) ::chmod((root_ / f).c_str(), 0777);
  // The child reports over started once it has tried to sweep, and stays alive until a byte
  // arrives over stop.
  int started[2], stop[2];
  ASSERT_EQ(::pipe(started), 0);
  ASSERT_EQ(::pipe(stop), 0);
  const pid_t other = ::fork();
  if (other == 0) {
    // The groups and the group id change first, because after the user id is dropped the process
    // may no longer change them.
    if (::setgroups(0, nullptr) != 0 || ::setresgid(kOther, kOther, kOther) != 0 ||
        ::setresuid(kOther, kOther, kOther) != 0)
      ::_exit(1);
    // The lock this process held came along with the fork: it is not this client's.
    ::close(GuiGlobals().tempLockFd);
    // Closing the child's copy leaves the parent's lock in place, as the parent still has the
    // description open. With -1 the child starts like a client that holds nothing.
    GuiGlobals().tempLockFd = -1;
    // f means it swept, l that it did not sweep but holds a lock, n that it has neither. The
    // expected answer is l.
    const char first = GuiCleanTempFiles() ? 'f' : (GuiGlobals().tempLockFd >= 0 ? 'l' : 'n');
    char c = 0;
    // The blocking read keeps the child, and with it its lock, alive while the parent makes its
    // checks.
    if (::write(started[1], &first, 1) != 1 || ::read(stop[0], &c, 1) != 1) ::_exit(1);
    ::_exit(0);
  }
  char seen = 0;
  ASSERT_EQ(::read(started[0], &seen, 1), 1);
  EXPECT_EQ(seen, 'l') << "the other user's client took no lock";
  GuiReleaseTempFileLock();
  // A fresh file of this user's own would be swept if the other client's lock did not count.
  std::ofstream(root_ / "RES/R4.Q32") << "x";
  EXPECT_FALSE(GuiCleanTempFiles());
  EXPECT_TRUE(fs::exists(root_ / "RES/R4.Q32"));
  ASSERT_EQ(::write(stop[1], &seen, 1), 1);
  int status = 0;
  ASSERT_EQ(::waitpid(other, &status, 0), other);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  for (int* p : {started, stop}) {
    ::close(p[0]);
    ::close(p[1]);
  }
}

}  // namespace
