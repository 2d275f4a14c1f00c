/*
 * Finds programs and starts them in two ways. Process::start uses posix_spawn and yields a child
 * that this process must reap, through wait or through the destructor. startDetached forks twice
 * instead, so that the program is not a child of this process, and learns through a pipe whether
 * exec worked. Both rely on findProgram, childEnvironment and pointers, and prepare their strings
 * before the new process exists. runProgram and runProgramForOutput wrap the first way.
 */
#include "platform/os/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "platform/os/install_dir.h"
#include "platform/os/product_name.h"

extern char** environ;

namespace ostrell::os {
namespace {

bool isExecutableFile(const std::filesystem::path& p) {
  std::error_code ec;
  return std::filesystem::is_regular_file(p, ec) && ::access(p.c_str(), X_OK) == 0;
}

// The mapped name wins over the given one. A match that is not a regular file or lacks execute
// permission counts as absent, so findProgram goes on to the next folder.
std::optional<std::filesystem::path> findIn(const std::filesystem::path& folder, const std::string& mapped,
                                            const std::string& given) {
  if (auto f = findFileNoCase(folder, mapped); f && isExecutableFile(*f)) return f;
  if (given != mapped) {
    if (auto f = findFileNoCase(folder, given); f && isExecutableFile(*f)) return f;
  }
  return std::nullopt;
}

// The environment of the child: ours, with the additions put in place.
std::vector<std::string> childEnvironment(const ProcessOptions& options, std::string* error) {
  std::vector<std::string> env;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) env.emplace_back(*e);
  for (const auto& [name, value] : options.environment) {
    // An invalid name is reported through error with an empty result, so callers test the error
    // text, not the list.
    if (name.empty() || name.find('=') != std::string::npos || name.find('\0') != std::string::npos) {
      if (error != nullptr) *error = "invalid environment name \"" + name + "\"";
      return {};
    }
    std::string prefix = name + "=";
    // The prefix includes the '=': setting LANG removes "LANG=..." but leaves "LANGUAGE=..."
    // alone.
    std::erase_if(env, [&](const std::string& s) { return s.starts_with(prefix); });
    env.push_back(prefix + value);
  }
  return env;
}

// The result points into texts, which must outlive it and stay unchanged until the program has
// started. The closing null is how exec and posix_spawn find the end.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  out.reserve(texts.size() + 1);
  for (auto& t : texts) out.push_back(t.data());
  out.push_back(nullptr);
  return out;
}

int decodeStatus(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // Death by signal 9 gives 137, as in a shell; a program that itself exits with 137 looks the
  // same.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// posix_spawn's attribute and file-action records, released on every path.
struct SpawnSetup {
  posix_spawnattr_t attr;
  posix_spawn_file_actions_t actions;
  // Destroying a record that was never initialised is undefined, so each flag is set only after
  // its init succeeded.
  bool attrReady = false;
  bool actionsReady = false;
  ~SpawnSetup() {
    if (attrReady) posix_spawnattr_destroy(&attr);
    if (actionsReady) posix_spawn_file_actions_destroy(&actions);
  }
};

}  // namespace

std::optional<std::filesystem::path> findProgram(std::string_view name) {
  if (name.empty()) return std::nullopt;
  std::filesystem::path given{std::string(name)};
  std::string file = given.filename().string();
  if (file.empty()) return std::nullopt;
  std::string mapped = platformFileName(file);
  if (given.has_parent_path()) return findIn(given.parent_path(), mapped, file);
  if (auto f = findIn(installDir(), mapped, file)) return f;
  const char* pathVar = std::getenv("PATH");
  // The built-in list stands in for an unset PATH only; a PATH that is set but empty ends the
  // search after the install folder.
  std::string_view path = (pathVar != nullptr) ? pathVar : "/usr/local/bin:/usr/bin:/bin";
  while (!path.empty()) {
    // With "/usr/bin::/bin" dir is "/usr/bin", then empty, then "/bin"; once no colon is left,
    // substr takes the rest and path becomes empty.
    size_t colon = path.find(':');
    std::string_view dir = path.substr(0, colon);
    path = (colon == std::string_view::npos) ? std::string_view{} : path.substr(colon + 1);
    // An empty element would mean the current folder; a program is never taken from there.
    if (dir.empty()) continue;
    if (auto f = findIn(std::filesystem::path(std::string(dir)), mapped, file)) return f;
  }
  return std::nullopt;
}

std::optional<Process> Process::start(const std::vector<std::string>& argv, const ProcessOptions& options,
                                      std::string* error) {
  auto fail = [&](std::string why) -> std::optional<Process> {
    if (error != nullptr) *error = std::move(why);
    return std::nullopt;
  };
  if (argv.empty() || argv[0].empty()) return fail("no program named");
  std::optional<std::filesystem::path> program = findProgram(argv[0]);
  if (!program) return fail("program " + argv[0] + " not found");

  std::string envError;
  std::vector<std::string> envTexts = childEnvironment(options, &envError);
  if (!envError.empty()) return fail(envError);
  std::vector<std::string> argTexts = argv;
  std::vector<char*> args = pointers(argTexts);
  std::vector<char*> envp = pointers(envTexts);

  SpawnSetup setup;
  if (posix_spawnattr_init(&setup.attr) != 0) return fail("out of memory");
  setup.attrReady = true;
  if (posix_spawn_file_actions_init(&setup.actions) != 0) return fail("out of memory");
  setup.actionsReady = true;
  // The program starts with default signal handling and nothing blocked,
  // whatever this process has set up for itself.
  sigset_t none;
  sigset_t all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&setup.attr, &none);
  posix_spawnattr_setsigdefault(&setup.attr, &all);
  posix_spawnattr_setflags(&setup.attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  UniqueFd readEnd;
  UniqueFd writeEnd;
  if (options.captureOutput) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return fail(std::string("pipe: ") + std::strerror(errno));
    readEnd.reset(fds[0]);
    writeEnd.reset(fds[1]);
    // dup2 onto 1 clears close-on-exec for the child's copy only.
    if (posix_spawn_file_actions_adddup2(&setup.actions, writeEnd.get(), STDOUT_FILENO) != 0) {
      return fail("out of memory");
    }
  }

  pid_t pid = -1;
  int rc = posix_spawn(&pid, program->c_str(), &setup.actions, &setup.attr, args.data(), envp.data());
  // posix_spawn returns the error number itself, so errno is not consulted.
  if (rc != 0) return fail("cannot start " + program->string() + ": " + std::strerror(rc));
  // The parent's write end closes on return; if it stayed open, readOutput would wait for more
  // after the child had ended.
  return Process(pid, std::move(readEnd));
}

// The source is left with pid -1, so its destructor waits for nothing and the child is reaped
// once.
Process::Process(Process&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), output_(std::move(other.output_)), status_(other.status_) {}

Process& Process::operator=(Process&& other) noexcept {
  if (this != &other) {
    finish();
    pid_ = std::exchange(other.pid_, -1);
    output_ = std::move(other.output_);
    status_ = other.status_;
  }
  return *this;
}

Process::~Process() { finish(); }

void Process::finish() {
  if (pid_ > 0 && !status_) wait();
}

ssize_t Process::readOutput(std::span<char> buffer) {
  if (!output_) return -1;
  for (;;) {
    ssize_t n = ::read(output_.get(), buffer.data(), buffer.size());
    if (n >= 0 || errno != EINTR) return n;
  }
}

int Process::wait() {
  if (status_) return *status_;
  // Closing our end first keeps a child that is blocked on a full pipe from waiting for a reader
  // forever: its write fails with SIGPIPE or EPIPE. Output still wanted must be read before this
  // call.
  output_.reset();
  if (pid_ <= 0) return -1;
  int status = 0;
  pid_t r;
  do {
    r = ::waitpid(pid_, &status, 0);
  } while (r < 0 && errno == EINTR);
  // The kernel hands out the status once, so it is kept for later calls; a failed waitpid is kept
  // as -1.
  status_ = (r == pid_) ? decodeStatus(status) : -1;
  return *status_;
}

namespace {

// Between fork and exec only calls that are safe after a fork in a program
// with threads: raw system calls on memory prepared before.
[[noreturn]] void execDetached(const char* program, char* const* args, char* const* envp,
                               const std::vector<InheritedFd>& inherit, int highest, int report) {
  // Each given descriptor first goes above every number in play, so that
  // placing one cannot close another still to be placed.
  std::vector<InheritedFd>::size_type i = 0;
  // Fixed in size because a vector would allocate, and after a fork the heap's lock may be held by
  // a thread that no longer exists.
  int moved[256];
  // The report pipe moves up as well, since a requested number may equal its own. With highest at
  // 7 the copies start at 8.
  const int reportFd = fcntl(report, F_DUPFD_CLOEXEC, highest + 1);
  if (reportFd >= 0) report = reportFd;
  for (i = 0; i < inherit.size(); ++i) {
    moved[i] = fcntl(inherit[i].fd, F_DUPFD_CLOEXEC, highest + 1);
    if (moved[i] < 0) goto failed;
  }
  for (i = 0; i < inherit.size(); ++i) {
    if (dup2(moved[i], inherit[i].as) < 0) goto failed;  // dup2 clears close-on-exec
  }
  {
    // Standard streams that were not handed over are tied to /dev/null. The blocks around this
    // step and the next limit the scope of their variables, because C++ forbids a goto past an
    // initialisation into the same scope.
    bool given[3] = {false, false, false};
    for (const InheritedFd& f : inherit)
      if (f.as >= 0 && f.as < 3) given[f.as] = true;
    const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    for (int std = 0; std < 3; ++std) {
      if (!given[std] && (null < 0 || dup2(null, std) < 0)) goto failed;
    }
  }
  // Every other descriptor closes on exec (the report pipe too).
  {
    int next = 0;
    bool keep[1024] = {};
    for (const InheritedFd& f : inherit) keep[f.as] = true;
    for (int std = 0; std < 3; ++std) keep[std] = true;
    // Marks the gaps between the kept numbers: with 0, 1, 2 and 5 kept, 3 and 4 are marked at fd
    // 5, and the call after the loop marks 6 and up. Marking instead of closing keeps report
    // usable if execve fails.
    for (int fd = 0; fd <= highest && fd < 1024; ++fd) {
      if (keep[fd]) {
        if (next < fd && close_range(static_cast<unsigned>(next), static_cast<unsigned>(fd - 1), CLOSE_RANGE_CLOEXEC) != 0)
          goto failed;
        next = fd + 1;
      }
    }
    if (close_range(static_cast<unsigned>(next), ~0u, CLOSE_RANGE_CLOEXEC) != 0) goto failed;
  }
  execve(program, args, envp);
failed:
  // errno is taken before write can change it. A failed execve arrives here too, since a
  // successful one does not return.
  const int why = errno;
  (void)!write(report, &why, sizeof why);
  _exit(127);
}

}  // namespace

std::optional<pid_t> startDetached(const std::vector<std::string>& argv, const std::vector<InheritedFd>& inherit,
                                   const ProcessOptions& options, std::string* error) {
  auto fail = [&](std::string why) -> std::optional<pid_t> {
    if (error != nullptr) *error = std::move(why);
    return std::nullopt;
  };
  if (argv.empty() || argv[0].empty()) return fail("no program named");
  std::optional<std::filesystem::path> program = findProgram(argv[0]);
  if (!program) return fail("program " + argv[0] + " not found");
  // This limit and the 1024 below match the arrays in execDetached: moved has 256 places, keep has
  // 1024.
  if (inherit.size() > 256) return fail("too many descriptors to hand over");
  int highest = 2;
  for (const InheritedFd& f : inherit) {
    if (f.as < 0 || f.as >= 1024) return fail("descriptor number " + std::to_string(f.as) + " out of range");
    if (fcntl(f.fd, F_GETFD) < 0) return fail("descriptor " + std::to_string(f.fd) + " is not open");
    for (const InheritedFd& g : inherit)
      if (&g != &f && g.as == f.as) return fail("descriptor number " + std::to_string(f.as) + " given twice");
    highest = std::max({highest, f.fd, f.as});
  }
  std::string envError;
  std::vector<std::string> envTexts = childEnvironment(options, &envError);
  if (!envError.empty()) return fail(envError);
  std::vector<std::string> argTexts = argv;
  std::vector<char*> args = pointers(argTexts);
  std::vector<char*> envp = pointers(envTexts);
  const std::string path = program->string();

  // The grandchild reports its process id, then either nothing (the pipe
  // closes on exec) or why it could not start.
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return fail(std::string("pipe: ") + std::strerror(errno));
  UniqueFd readEnd(fds[0]);
  UniqueFd writeEnd(fds[1]);
  highest = std::max({highest, fds[0], fds[1]});

  const pid_t middle = fork();
  if (middle < 0) return fail(std::string("fork: ") + std::strerror(errno));
  if (middle == 0) {
    // The middle process leads the new session; the program, as its child, does not, and so cannot
    // gain a controlling terminal by opening one.
    setsid();
    // Default signal handling and nothing blocked, as for any started program.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig) sigaction(sig, &byDefault, nullptr);
    // A failed fork reports nothing: the closed pipe says it.
    const pid_t child = fork();
    if (child < 0) _exit(127);
    // With the middle process gone, the program passes to init or a subreaper, which reaps it.
    // _exit skips the exit handlers and buffered output copied from this process.
    if (child > 0) _exit(0);
    const pid_t self = getpid();
    (void)!write(writeEnd.get(), &self, sizeof self);
    execDetached(path.c_str(), args.data(), envp.data(), inherit, highest, writeEnd.get());
  }
  // Our write end must go before the reading, or the second readAll would never reach the end of
  // the pipe.
  writeEnd.reset();
  int status = 0;
  while (waitpid(middle, &status, 0) < 0 && errno == EINTR) {
  }
  pid_t started = -1;
  int why = 0;
  auto readAll = [&](void* into, size_t size) {
    size_t got = 0;
    while (got < size) {
      ssize_t n = ::read(readEnd.get(), static_cast<char*>(into) + got, size - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      got += static_cast<size_t>(n);
    }
    return true;
  };
  if (!readAll(&started, sizeof started)) {
    // The middle process reported why it could not fork, or died.
    return fail("cannot start " + path);
  }
  // A complete error number means that a step up to exec failed; the end of the pipe is taken as a
  // successful exec. Success therefore says that the program started, not how it fares afterwards.
  if (readAll(&why, sizeof why)) return fail("cannot start " + path + ": " + std::strerror(why));
  return started;
}

int runProgram(const std::vector<std::string>& argv, const ProcessOptions& options) {
  ProcessOptions opts = options;
  opts.captureOutput = false;
  std::optional<Process> p = Process::start(argv, opts);
  return p ? p->wait() : -1;
}

ProgramOutput runProgramForOutput(const std::vector<std::string>& argv, const ProcessOptions& options) {
  ProgramOutput result;
  ProcessOptions opts = options;
  opts.captureOutput = true;
  std::optional<Process> p = Process::start(argv, opts);
  if (!p) return result;
  char buffer[4096];
  for (;;) {
    ssize_t n = p->readOutput(buffer);
    // Reading goes on to the end before wait is called, because wait closes the pipe.
    if (n <= 0) break;
    result.output.append(buffer, static_cast<size_t>(n));
  }
  result.status = p->wait();
  return result;
}

}  // namespace ostrell::os
