// Libraries, processes, the environment and the user: the QvrOs_ wrappers over
// the platform layer and the C library.
#include <pwd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/library.h"
#include "platform/os/process.h"
#include "tav/cs/os/qvros.h"

// Gives C callers access to library loading, program starts, ids, the user name and the
// environment. A loaded library travels as an opaque handle that owns the C++ object, from
// QvrOs_LoadLibrary through the entry lookups to QvrOs_FreeLibrary. Wrappers whose C++ code may
// throw catch everything and turn it into their failure value, so no exception crosses the C
// boundary.
struct QvrOsLibrary {
  ostrell::os::Library library;
};

namespace {

// The value the platform answers for the NT family of systems.
constexpr int kPlatformKindNt = 4;

}  // namespace

extern "C" {

QvrOsLibrary* QvrOs_LoadLibrary(const char* path) {
  if (path == nullptr || *path == '\0') return nullptr;
  try {
    std::optional<ostrell::os::Library> lib = ostrell::os::Library::load(path);
    if (!lib) return nullptr;
    return new (std::nothrow) QvrOsLibrary{std::move(*lib)};
  } catch (...) {
    return nullptr;
  }
}

void QvrOs_FreeLibrary(QvrOsLibrary* lib) { delete lib; }

void* QvrOs_GetProcAddress(QvrOsLibrary* lib, const char* name) {
  return lib != nullptr ? lib->library.entry(name) : nullptr;
}

void* QvrOs_GetProcByOrdinal(QvrOsLibrary* lib, unsigned ordinal) {
  return lib != nullptr ? lib->library.entryByOrdinal(ordinal) : nullptr;
}

int QvrOs_GetPlatformKind(void) { return kPlatformKindNt; }

int QvrOs_System(const char* const argv[]) {
  if (argv == nullptr || argv[0] == nullptr) return -1;
  try {
    std::vector<std::string> args;
    // argv must end in a null pointer, since nothing else stops this loop.
    for (const char* const* a = argv; *a != nullptr; ++a) args.emplace_back(*a);
    return ostrell::os::runProgram(args);
  } catch (...) {
    return -1;
  }
}

// _exit skips atexit handlers and stdio flushing, so buffered output is lost unless flushed
// before.
void QvrOs_Exit(int status) { _exit(status); }

uint32_t QvrOs_GetProcessId(void) { return static_cast<uint32_t>(getpid()); }

// The group load lock stores this id as a slot's owner and uses 0 for a free slot, which works
// because Linux thread ids are positive.
uint64_t QvrOs_GetThreadId(void) { return static_cast<uint64_t>(gettid()); }

int QvrOs_GetUserName(char* buf, uint32_t size) {
  if (buf == nullptr || size == 0) return 1;
  buf[0] = '\0';
  try {
    long hint = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> work(hint > 0 ? static_cast<size_t>(hint) : 1024);
    struct passwd pw{};
    struct passwd* found = nullptr;
    int rc;
    // ERANGE means the buffer was too small: from 1024 bytes it doubles up to 1 MiB, and ERANGE at
    // that size ends in failure.
    while ((rc = getpwuid_r(geteuid(), &pw, work.data(), work.size(), &found)) == ERANGE &&
           work.size() < (1u << 20)) {
      work.resize(work.size() * 2);
    }
    if (rc != 0 || found == nullptr || found->pw_name == nullptr) return 1;
    size_t len = std::strlen(found->pw_name);
    // A name is never cut short: eight characters need size 9, and size 8 fails with buf left
    // empty.
    if (len + 1 > size) return 1;
    std::memcpy(buf, found->pw_name, len + 1);
    return 0;
  } catch (...) {
    return 1;
  }
}

void QvrOs_SleepSeconds(uint32_t seconds) { std::this_thread::sleep_for(std::chrono::seconds(seconds)); }

int QvrOs_PutEnv(const char* assignment) {
  if (assignment == nullptr) return -1;
  const char* eq = std::strchr(assignment, '=');
  // The first '=' splits the text, so "A=B=C" sets A to "B=C", while "=B" is refused.
  if (eq == nullptr || eq == assignment) return -1;
  try {
    std::string name(assignment, eq);
    // As on the product's platform, "name=" removes the variable.
    if (eq[1] == '\0') return unsetenv(name.c_str()) == 0 ? 0 : -1;
    // setenv copies both strings, so the caller may reuse assignment afterwards.
    return setenv(name.c_str(), eq + 1, 1) == 0 ? 0 : -1;
  } catch (...) {
    return -1;
  }
}

uint32_t QvrOs_SetMask(uint32_t mask) { return mask; }

}  // extern "C"
