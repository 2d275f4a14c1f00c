// What every benchmark program needs to run from a plain optimised build with
// nothing set by hand: the build tree's install folder and source top, a
// settings store, home and temporary folder of its own (removed when the
// program ends, with whatever was left in them), and, for the programs that
// make windows, a private virtual screen, so that nothing shows on the
// user's screen and no display has to be named.
//
// Including the header prepares the run before main; a benchmark that makes
// windows includes private_display.h as well.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "tests/support/build_tree.h"

extern char** environ;

namespace ostrell::bench {

class BenchRun {
 public:
  static BenchRun& get() {
    static BenchRun run;
    return run;
  }

  const std::filesystem::path& root() const { return root_; }

  // Starts Xvfb on a display number it picks itself and points DISPLAY at it.
  // Even where a display exists, windows go to the private one: a benchmark
  // never shows anything to the person at the machine.
  bool usePrivateDisplay() {
    if (xvfb_ > 0) return true;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The display number comes back on descriptor 3; the server's own chatter is dropped.
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::string fdArg = "3";
    const char* argv[] = {"Xvfb", "-displayfd", fdArg.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
                          "-noreset", nullptr};
    // A display server is never in its clients' session: in a session of
    // its own it has its own share of the processors, as on a desktop,
    // rather than taking from the program it serves.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, "Xvfb", &actions, &attributes, const_cast<char* const*>(argv), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (rc != 0) {
      close(fds[0]);
      std::fprintf(stderr, "bench: cannot start Xvfb (%s)\n", std::strerror(rc));
      return false;
    }
    xvfb_ = pid;
    std::string number;
    char c = 0;
    while (true) {
      const ssize_t n = read(fds[0], &c, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0 || c == '\n') break;
      number.push_back(c);
    }
    close(fds[0]);
    if (number.empty()) {
      std::fprintf(stderr, "bench: Xvfb gave no display\n");
      stopDisplay();
      return false;
    }
    setenv("DISPLAY", (":" + number).c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    return true;
  }

  ~BenchRun() {
    stopDisplay();
    std::error_code ec;
    if (!root_.empty()) std::filesystem::remove_all(root_, ec);
  }

 private:
  BenchRun() {
    namespace fs = std::filesystem;
    const fs::path tree = ostrell::test::buildTree();
    setenv("OSTRELL_BIN_DIR", (tree / "bin").c_str(), 0);
    setenv("OSTRELL_SOURCE_DIR", ostrell::test::sourceTree().c_str(), 0);
    setenv("OSTRELL_INSTALL_DIR", std::getenv("OSTRELL_BIN_DIR"), 0);
    std::string templ = (fs::temp_directory_path() / "ostrell-bench-XXXXXX").string();
    if (mkdtemp(templ.data()) == nullptr) {
      std::perror("bench: mkdtemp");
      std::exit(2);
    }
    root_ = templ;
    std::error_code ec;
    for (const char* sub : {"user", "machine", "home/.config", "tmp"}) fs::create_directories(root_ / sub, ec);
    // Settings are always private: a benchmark never reads or changes the real ones.
    setenv("OSTRELL_USER_SETTINGS", (root_ / "user").c_str(), 1);
    setenv("OSTRELL_MACHINE_SETTINGS", (root_ / "machine").c_str(), 1);
    setenv("HOME", (root_ / "home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root_ / "home/.config").c_str(), 1);
    // Whatever a library leaves in the temporary folder goes with the run's folder.
    setenv("TMPDIR", (root_ / "tmp").c_str(), 1);
  }

  void stopDisplay() {
    if (xvfb_ <= 0) return;
    kill(xvfb_, SIGTERM);
    int status = 0;
    while (waitpid(xvfb_, &status, 0) < 0 && errno == EINTR) {
    }
    xvfb_ = 0;
    unsetenv("DISPLAY");
  }

  std::filesystem::path root_;
  pid_t xvfb_ = 0;
};

namespace detail {
inline const bool kRunPrepared = (BenchRun::get(), true);
}

}  // namespace ostrell::bench
