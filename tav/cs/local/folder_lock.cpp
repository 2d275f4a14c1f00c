// The change lock of a folder's tables (see FolderLock in local_state.h).
#include <atomic>
#include <cerrno>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "tav/cs/local/local_state.h"

namespace ostrell::local {

namespace {

// The count of changes lies in the first bytes of the lock file, which an
// older lock file (empty) is grown to hold.
constexpr off_t kCountSize = sizeof(uint64_t);

// Maps the count of the lock file open on fd; nullptr where it cannot be
// (a file opened only for reading cannot be grown or written).
uint64_t* mapCount(int fd, int protection) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
  if (st.st_size < kCountSize && ::ftruncate(fd, kCountSize) != 0) return nullptr;
  void* p = ::mmap(nullptr, kCountSize, protection, MAP_SHARED, fd, 0);
  return p == MAP_FAILED ? nullptr : static_cast<uint64_t*>(p);
}

}  // namespace

// One per folder and process: the threads of a program wait for each other
// on the mutex, the program holds the lock file's flock for all of them.
struct FolderLock::Holder {
  std::recursive_mutex mutex;
  // Guarded by mutex: how many locks the holding thread took, how many of
  // them exclusive, and the flock the lock file holds for them.
  int depth = 0;
  int exclusive = 0;
  int held = 0;  // LOCK_SH, LOCK_EX or 0
  int fd = -1;
  uint64_t* count = nullptr;  // the lock file's count of changes, mapped while held exclusive

  // Gives the lock file the flock its locks need; a reader that goes on to
  // change takes the exclusive one, and gets the shared one back after.
  void settle() {
    const int wanted = exclusive > 0 ? LOCK_EX : LOCK_SH;
    if (fd < 0 || held == wanted) return;
    if (held == LOCK_EX) endChange();
    while (::flock(fd, wanted) != 0) {
      if (errno != EINTR) return;
    }
    held = wanted;
    if (held == LOCK_EX) beginChange();
  }

  // The count goes odd before the first write under the exclusive lock, and
  // even after the last, so that a reader without the lock sees any change
  // its read may have met (see RowGuard). A count left odd by a program
  // killed while it changed stays odd until this change ends.
  void beginChange() {
    count = mapCount(fd, PROT_READ | PROT_WRITE);
    if (count == nullptr) return;
    std::atomic_ref<uint64_t> c(*count);
    const uint64_t v = c.load();
    if (v % 2 == 0) c.store(v + 1);
  }
  void endChange() {
    if (count == nullptr) return;
    std::atomic_ref<uint64_t> c(*count);
    const uint64_t v = c.load();
    if (v % 2 != 0) c.store(v + 1);
    ::munmap(count, kCountSize);
    count = nullptr;
  }
};

namespace {

// The lock file is not one of the ".lck" files beside each table, which the
// ini writer takes for every single write made under this lock.
constexpr char kLockName[] = "update.lck";

FolderLock::Holder& holderOf(const std::string& folder) {
  static std::mutex registryMutex;
  static std::map<std::string, std::unique_ptr<FolderLock::Holder>> holders;
  std::lock_guard g(registryMutex);
  std::unique_ptr<FolderLock::Holder>& h = holders[folder];
  if (!h) h = std::make_unique<FolderLock::Holder>();
  return *h;
}

std::string lockFileName(const std::string& folder) {
  std::string name = folder;
  if (!name.empty() && name.back() != '/') name += '/';
  return name + kLockName;
}

int openLockFile(const std::string& folder) {
  const std::string name = lockFileName(folder);
  int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  // A lock file made by another user may be only readable to us: that is enough for flock.
  if (fd < 0 && (errno == EACCES || errno == EROFS)) fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  return fd;
}

}  // namespace

FolderLock::FolderLock(const std::string& folder, Mode mode) : holder_(&holderOf(folder)), mode_(mode) {
  holder_->mutex.lock();
  if (holder_->depth++ == 0) holder_->fd = openLockFile(folder);
  if (mode_ == Mode::Exclusive) ++holder_->exclusive;
  holder_->settle();
}

ArchiveLock::ArchiveLock(LocalSession* s, Change change)
    : lock_(s != nullptr && s->archive ? std::unique_lock(s->archive->mutex)
                                       : std::unique_lock<std::recursive_mutex>()) {
  if (change != Change::No && lock_.owns_lock() && s->archive->built) {
    change_ = std::make_unique<FolderLock>(s->archive->dirs[static_cast<int>(Dir::Table)],
                                           change == Change::Yes ? FolderLock::Mode::Exclusive
                                                                 : FolderLock::Mode::Shared);
  }
}

ArchiveLock::~ArchiveLock() { change_.reset(); }

FolderLock::~FolderLock() {
  if (mode_ == Mode::Exclusive) --holder_->exclusive;
  if (--holder_->depth == 0) {
    if (holder_->held == LOCK_EX) holder_->endChange();
    if (holder_->fd >= 0) ::close(holder_->fd);  // closing the descriptor drops the flock
    holder_->fd = -1;
    holder_->held = 0;
  } else {
    holder_->settle();
  }
  holder_->mutex.unlock();
}

RowGuard::RowGuard(std::string folder) : folder_(std::move(folder)) { follow(); }

RowGuard::~RowGuard() { unmap(); }

void RowGuard::unmap() {
  if (count_ != nullptr) ::munmap(count_, kCountSize);
  count_ = nullptr;
  device_ = inode_ = 0;
}

void RowGuard::follow() {
  // Nobody changes the tables of a read-only medium: its rows need no lock.
  struct statvfs fs {};
  fixed_ = ::statvfs(folder_.c_str(), &fs) == 0 && (fs.f_flag & ST_RDONLY) != 0;
  if (fixed_) {
    unmap();
    return;
  }
  struct stat st {};
  if (count_ != nullptr && ::stat(lockFileName(folder_).c_str(), &st) == 0 && st.st_dev == device_ &&
      st.st_ino == inode_) {
    lockUser_ = st.st_uid;
    lockGroup_ = st.st_gid;
    lockMode_ = st.st_mode;
    return;
  }
  unmap();
  const int fd = openLockFile(folder_);
  if (fd < 0) return;
  count_ = mapCount(fd, PROT_READ);
  if (count_ != nullptr && ::fstat(fd, &st) == 0) {
    device_ = st.st_dev;
    inode_ = st.st_ino;
    lockUser_ = st.st_uid;
    lockGroup_ = st.st_gid;
    lockMode_ = st.st_mode;
  } else {
    unmap();
  }
  ::close(fd);
}

bool RowGuard::before(uint64_t* count) const {
  *count = 0;
  if (fixed_) return true;
  if (count_ == nullptr) return false;
  *count = std::atomic_ref<uint64_t>(*count_).load(std::memory_order_acquire);
  return *count % 2 == 0;
}

bool RowGuard::countedFor(const std::string& file) const {
  if (fixed_) return true;
  if (count_ == nullptr) return false;
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return false;
  // Each class of users that may write the file must be one that may write
  // the lock file (root writes both whatever their modes).
  const bool othersCount = (lockMode_ & S_IWOTH) != 0;
  if ((st.st_mode & S_IWOTH) != 0 && !othersCount) return false;
  if ((st.st_mode & S_IWGRP) != 0 && !othersCount && !((lockMode_ & S_IWGRP) != 0 && st.st_gid == lockGroup_))
    return false;
  if ((st.st_mode & S_IWUSR) != 0 && !othersCount && !((lockMode_ & S_IWUSR) != 0 && st.st_uid == lockUser_))
    return false;
  return true;
}

bool RowGuard::after(uint64_t count) const {
  if (fixed_) return true;
  // The row's bytes are read before the count is looked at again.
  std::atomic_thread_fence(std::memory_order_acquire);
  return std::atomic_ref<uint64_t>(*count_).load(std::memory_order_relaxed) == count;
}

}  // namespace ostrell::local

namespace {

// A change lock that QvrLocal_BeginChange took. It keeps the archive alive
// until the lock on its mutex is let go, whatever closes it meanwhile.
struct HeldChange {
  std::shared_ptr<ostrell::local::Archive> archive;
  std::unique_ptr<ostrell::local::ArchiveLock> lock;  // let go first
};

// The change locks of this thread, innermost last.
thread_local std::vector<HeldChange> tChanges;

}  // namespace

extern "C" {

void QvrLocal_BeginChange(QvrSession* session) {
  using namespace ostrell::local;
  LocalSession* ls = stateOrBound(session);
  HeldChange held{ls != nullptr ? ls->archive : nullptr, nullptr};
  held.lock = std::make_unique<ArchiveLock>(ls, Change::Yes);
  tChanges.push_back(std::move(held));
}

void QvrLocal_EndChange(QvrSession*) {
  if (!tChanges.empty()) tChanges.pop_back();
}

}  // extern "C"
