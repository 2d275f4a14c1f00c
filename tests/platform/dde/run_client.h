// Runs the command-line DDE client (or another program) while this process
// keeps handling events, so that a service of the test itself can answer it.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/dde/dde.h"
#include "platform/os/process.h"

namespace ostrell::test {

struct ClientRun {
  int status = -1;
  std::string output;
};

inline ClientRun runPumping(const std::vector<std::string>& argv, int mostMs = 20000) {
  ClientRun run;
  ostrell::os::ProcessOptions options;
  options.captureOutput = true;
  auto process = ostrell::os::Process::start(argv, options);
  if (!process) return run;
  fcntl(process->outputFd(), F_SETFL, fcntl(process->outputFd(), F_GETFL) | O_NONBLOCK);
  bool ended = false;
  ostrell::dde::Client::pump(mostMs, [&] {
    char buffer[4096];
    while (true) {
      ssize_t n = read(process->outputFd(), buffer, sizeof buffer);
      if (n > 0) run.output.append(buffer, static_cast<size_t>(n));
      else {
        ended = n == 0;
        break;
      }
    }
    return ended;
  });
  if (!ended) kill(process->pid(), SIGKILL);
  run.status = process->wait();
  return run;
}

// The path of a program of the build (the tool in bin/, test helpers in tests/).
inline std::string buildProgram(const std::string& name, bool inBin) {
  const char* bin = std::getenv("OSTRELL_BIN_DIR");
  std::string base = bin != nullptr ? bin : "bin";
  return inBin ? base + "/" + name : base + "/../tests/" + name;
}

}  // namespace ostrell::test
