/*
 * Defines the C library's file-changing calls again, so that the program they are linked into
 * calls these instead and each goes to the kernel by a direct system call. Before doing so each
 * asks a shared countdown whether this change is the fatal one; if so the process leaves through
 * _exit, where a plain or positioned write may first land half its bytes. Arming sets the
 * countdown and disarming switches it off.
 */
#include "tests/support/kill_point.h"

#include <fcntl.h>
#include <sys/uio.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>

namespace {

int gLeft = -1;  // changes still allowed; -1 when disarmed
bool gTorn = false;

// True when this change is the one the process dies at.
bool dieHere() {
  if (gLeft < 0) return false;
  // After arm(3) the count is 2: the first change leaves 1, the second 0, and the third takes it
  // to -1 and is the one that dies.
  return --gLeft < 0;
}

}  // namespace

namespace ostrell::test::kill_point {

void arm(int n, bool torn) {
  // With n = 1 the very next change is fatal; n = 0 gives -1, the same as disarmed.
  gLeft = n - 1;
  gTorn = torn;
}
void disarm() { gLeft = -1; }

}  // namespace ostrell::test::kill_point

using ostrell::test::kill_point::kKilledExit;

extern "C" {

ssize_t write(int fd, const void* data, size_t n) {
  if (dieHere()) {
    // Half is rounded down: of 5 bytes 2 land. A write of one byte has no half and leaves nothing.
    if (gTorn && n > 1) (void)::syscall(SYS_write, fd, data, n / 2);
    ::_exit(kKilledExit);
  }
  return ::syscall(SYS_write, fd, data, n);
}

ssize_t pwrite(int fd, const void* data, size_t n, off_t at) {
  if (dieHere()) {
    if (gTorn && n > 1) (void)::syscall(SYS_pwrite64, fd, data, n / 2, at);
    ::_exit(kKilledExit);
  }
  return ::syscall(SYS_pwrite64, fd, data, n, at);
}
// Goes through pwrite, so the change is counted once.
ssize_t pwrite64(int fd, const void* data, size_t n, off_t at) { return pwrite(fd, data, n, at); }

// A torn vector write keeps none of it: the halves of its pieces are not
// worth the code.
ssize_t writev(int fd, const struct iovec* pieces, int count) {
  if (dieHere()) ::_exit(kKilledExit);
  return ::syscall(SYS_writev, fd, pieces, count);
}

ssize_t pwritev(int fd, const struct iovec* pieces, int count, off_t at) {
  if (dieHere()) ::_exit(kKilledExit);
  // The kernel takes the offset as a low and a high part; a 64-bit offset fits in the low one, so
  // the high one is 0.
  return ::syscall(SYS_pwritev, fd, pieces, count, at, 0);
}
ssize_t pwritev64(int fd, const struct iovec* pieces, int count, off_t at) { return pwritev(fd, pieces, count, at); }

int ftruncate(int fd, off_t length) {
  if (dieHere()) ::_exit(kKilledExit);
  return static_cast<int>(::syscall(SYS_ftruncate, fd, length));
}
int ftruncate64(int fd, off_t length) { return ftruncate(fd, length); }

int rename(const char* from, const char* to) {
  if (dieHere()) ::_exit(kKilledExit);
  return static_cast<int>(::syscall(SYS_renameat, AT_FDCWD, from, AT_FDCWD, to));
}

int unlink(const char* path) {
  if (dieHere()) ::_exit(kKilledExit);
  return static_cast<int>(::syscall(SYS_unlinkat, AT_FDCWD, path, 0));
}

}  // extern "C"
