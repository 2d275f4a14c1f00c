// The main of the window tests on a small screen: before wx starts, a
// virtual screen of their own, 1024 by 768, with fonts half as large again
// as the default (144 dots per inch), as on a small laptop set to large
// fonts. The screen ends with the tests.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Starts the X server on a free display number, which it writes to the pipe
// once it takes clients; 0 when it cannot be started.
pid_t startScreen(std::string& display) {
  int ready[2];
  if (pipe(ready) != 0) return 0;
  const pid_t pid = fork();
  if (pid == 0) {
    close(ready[0]);
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) {
      dup2(null, STDOUT_FILENO);
      dup2(null, STDERR_FILENO);
    }
    const std::string fd = std::to_string(ready[1]);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp", "-noreset",
           static_cast<char*>(nullptr));
    _exit(127);
  }
  close(ready[1]);
  if (pid < 0) {
    close(ready[0]);
    return 0;
  }
  char number[32] = {};
  size_t got = 0;
  ssize_t n = 0;
  while (got + 1 < sizeof number && (n = read(ready[0], number + got, sizeof number - 1 - got)) > 0) {
    got += static_cast<size_t>(n);
    if (number[got - 1] == '\n') break;
  }
  close(ready[0]);
  if (got == 0) {
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    return 0;
  }
  display = ":" + std::string(number, number + got - (number[got - 1] == '\n' ? 1 : 0));
  return pid;
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  pid_t screen = 0;
  if (!::testing::GTEST_FLAG(list_tests)) {
    std::string display;
    screen = startScreen(display);
    if (screen == 0) {
      std::fprintf(stderr, "the small screen (Xvfb) could not be started\n");
      unsetenv("DISPLAY");
    } else {
      setenv("DISPLAY", display.c_str(), 1);
    }
    unsetenv("WAYLAND_DISPLAY");
    setenv("GDK_DPI_SCALE", "1.5", 1);
    setenv("GDK_BACKEND", "x11", 1);
  }
  const int result = RUN_ALL_TESTS();
  if (screen != 0) {
    kill(screen, SIGTERM);
    waitpid(screen, nullptr, 0);
  }
  return result;
}
