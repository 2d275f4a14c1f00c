// The launcher's program lookup, argument vector and detached start.
#include "monarch/monarch_launch.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "platform/registry/registry.h"

extern char** environ;

namespace ostrell::monarch {

std::string monarchProgram() {
  std::optional<std::string> value = Registry(Hive::Machine).readString(kAppPathsKey, "");
  if (value && !value->empty()) return *value;
  return std::string(kDefaultProgram);
}

std::vector<std::string> splitCommandLine(std::string_view text) {
  std::vector<std::string> out;
  size_t i = 0;
  const size_t n = text.size();
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (true) {
    while (i < n && blank(text[i])) ++i;
    if (i >= n) break;
    std::string arg;
    bool quoted = false;
    while (i < n && (quoted || !blank(text[i]))) {
      char c = text[i];
      if (c == '\\') {
        size_t slashes = 0;
        while (i < n && text[i] == '\\') ++slashes, ++i;
        if (i < n && text[i] == '"') {
          arg.append(slashes / 2, '\\');
          if (slashes % 2 == 1) {
            arg += '"';
            ++i;
          }
          // An even run leaves the quote to act below.
        } else {
          arg.append(slashes, '\\');
        }
        continue;
      }
      if (c == '"') {
        if (quoted && i + 1 < n && text[i + 1] == '"') {
          arg += '"';
          i += 2;
          continue;
        }
        quoted = !quoted;
        ++i;
        continue;
      }
      arg += c;
      ++i;
    }
    out.push_back(std::move(arg));
  }
  return out;
}

std::vector<std::string> monarchArguments(const std::string& program, std::string_view quotedFile,
                                          std::string_view parameter) {
  std::vector<std::string> argv{program};
  if (!quotedFile.empty()) {
    std::string_view file = quotedFile;
    if (file.size() >= 2 && file.front() == '"' && file.back() == '"') file = file.substr(1, file.size() - 2);
    argv.emplace_back(file);
  }
  for (std::string& arg : splitCommandLine(parameter)) argv.push_back(std::move(arg));
  return argv;
}

std::string commandText(std::string_view program, std::string_view quotedFile, std::string_view parameter) {
  std::string text(program);
  text += ' ';
  text += quotedFile;
  text += ' ';
  text += parameter;
  return text;
}

namespace {

#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
#define OSTRELL_SPAWN_CLOSEFROM 1
#endif

// Runs in the forked go-between, which owns a copy of the caller's descriptor
// table: whatever it does to it leaves the caller's alone.
[[noreturn]] void spawnAndLeave(char* const* argv, const posix_spawn_file_actions_t* actions,
                                const posix_spawnattr_t* attributes) {
#ifndef OSTRELL_SPAWN_CLOSEFROM
  long most = sysconf(_SC_OPEN_MAX);
  if (most < 0 || most > 65536) most = 65536;
  for (int fd = 3; fd < most; ++fd) fcntl(fd, F_SETFD, FD_CLOEXEC);
#endif
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, argv[0], actions, attributes, argv, environ);
  // Error numbers fit in an exit status; the caller reads the reason there.
  _exit(rc & 0xff);
}

}  // namespace

int startDetached(const std::vector<std::string>& argv) {
  if (argv.empty() || argv[0].empty()) return ENOENT;
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  // Everything that allocates happens before the fork: the go-between of a
  // threaded program may only make async-signal-safe calls.
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  if (int rc = posix_spawn_file_actions_init(&actions); rc != 0) return rc;
  if (int rc = posix_spawnattr_init(&attributes); rc != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return rc;
  }
  int result = 0;
#ifdef OSTRELL_SPAWN_CLOSEFROM
  result = posix_spawn_file_actions_addclosefrom_np(&actions, 3);
#endif
  // The program gets a session of its own, so the client's terminal and its
  // signals do not reach it, and starts with no signal blocked or ignored.
  sigset_t none;
  sigset_t all;
  sigemptyset(&none);
  sigfillset(&all);
  if (result == 0) result = posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK |
                                                                      POSIX_SPAWN_SETSIGDEF);
  if (result == 0) result = posix_spawnattr_setsigmask(&attributes, &none);
  if (result == 0) result = posix_spawnattr_setsigdefault(&attributes, &all);

  if (result == 0) {
    // The go-between starts the program and ends at once, so the program is
    // handed to init and the client only ever waits for the go-between.
    pid_t middle = fork();
    if (middle == 0) spawnAndLeave(args.data(), &actions, &attributes);
    if (middle < 0) {
      result = errno;
    } else {
      int status = 0;
      pid_t got;
      while ((got = waitpid(middle, &status, 0)) < 0 && errno == EINTR) {
      }
      if (got < 0) result = errno;
      else if (!WIFEXITED(status)) result = ECHILD;
      else result = WEXITSTATUS(status);
    }
  }
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  return result;
}

}  // namespace ostrell::monarch
