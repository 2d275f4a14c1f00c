// Starting programs: always with an argument vector, never through a shell, so
// no text from a user, an archive or a server can become a command.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/os/unique_fd.h"

namespace ostrell::os {

struct ProcessOptions {
  // Added to (or replacing in) the environment the program inherits.
  std::vector<std::pair<std::string, std::string>> environment;
  // When set, the program's standard output is a pipe the caller reads.
  bool captureOutput = false;
};

// Where the program of that name lies. A name with a folder is looked up in
// that folder; a bare name in the install folder, then along PATH. The product's
// name is mapped first ("QVRVIEW.EXE" is qvrview, see product_name.h), then the
// name as given is tried. Only executable files count.
std::optional<std::filesystem::path> findProgram(std::string_view name);

// A started program. Destroying it without wait() closes the pipe and waits for
// the program, so no process is left behind unreaped.
class Process {
 public:
  // argv[0] names the program (found with findProgram); the program sees argv
  // unchanged. Answers nothing, with the reason in `error`, when the program is
  // absent or cannot be started.
  static std::optional<Process> start(const std::vector<std::string>& argv,
                                      const ProcessOptions& options = {},
                                      std::string* error = nullptr);

  Process(Process&& other) noexcept;
  Process& operator=(Process&& other) noexcept;
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  ~Process();

  pid_t pid() const { return pid_; }
  // The read end of the output pipe, or -1 when the output is not captured.
  int outputFd() const { return output_.get(); }
  // Reads the next piece of the program's output: the byte count, 0 at its
  // end, -1 on a read error or when the output is not captured.
  ssize_t readOutput(std::span<char> buffer);
  // Waits for the program to end: its exit status, 128 plus the signal number
  // when a signal ended it, -1 when it cannot be waited for. Closes the pipe
  // first. A second call answers the same value.
  int wait();

 private:
  Process(pid_t pid, UniqueFd output) : pid_(pid), output_(std::move(output)) {}
  void finish();

  pid_t pid_ = -1;
  UniqueFd output_;
  std::optional<int> status_;
};

// A descriptor handed to a detached program: this process's fd, seen by the
// program as number `as`.
struct InheritedFd {
  int fd;
  int as;
};

// Starts a program that runs on its own: in a session of its own, not a
// child of this process (nothing is left to reap), living on when this one
// ends. It inherits exactly the descriptors given and no other; standard
// input, output and error that are not given read and write /dev/null.
// Answers the program's process id, or nothing with the reason in `error`
// (the program is absent, cannot be executed, or a descriptor is not open).
// captureOutput in the options is ignored.
std::optional<pid_t> startDetached(const std::vector<std::string>& argv, const std::vector<InheritedFd>& inherit,
                                   const ProcessOptions& options = {}, std::string* error = nullptr);

// Starts the program and waits for it: the status as Process::wait, or -1 when
// it cannot be started.
int runProgram(const std::vector<std::string>& argv, const ProcessOptions& options = {});

struct ProgramOutput {
  int status = -1;      // as Process::wait; -1 when the program could not start
  std::string output;   // everything it wrote to its standard output
};
// Starts the program with its output captured, reads it all and waits.
ProgramOutput runProgramForOutput(const std::vector<std::string>& argv,
                                  const ProcessOptions& options = {});

}  // namespace ostrell::os
