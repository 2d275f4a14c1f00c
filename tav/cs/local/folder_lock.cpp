// The change lock of a folder's tables (see FolderLock in local_state.h).
#include <cerrno>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "tav/cs/local/local_state.h"

namespace ostrell::local {

// One per folder and process: the threads of a program wait for each other
// on the mutex, the program holds the lock file's flock for all of them.
struct FolderLock::Holder {
  std::recursive_mutex mutex;
  int depth = 0;  // guarded by mutex
  int fd = -1;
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

int lockFile(const std::string& folder) {
  std::string name = folder;
  if (!name.empty() && name.back() != '/') name += '/';
  name += kLockName;
  int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  // A lock file made by another user may be only readable to us: that is enough for flock.
  if (fd < 0 && errno == EACCES) fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return -1;
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) {
      ::close(fd);
      return -1;
    }
  }
  return fd;
}

}  // namespace

FolderLock::FolderLock(const std::string& folder) : holder_(&holderOf(folder)) {
  holder_->mutex.lock();
  if (holder_->depth++ == 0) holder_->fd = lockFile(folder);
}

ArchiveLock::ArchiveLock(LocalSession* s, Change change)
    : lock_(s != nullptr && s->archive ? std::unique_lock(s->archive->mutex)
                                       : std::unique_lock<std::recursive_mutex>()) {
  if (change == Change::Yes && lock_.owns_lock() && s->archive->built) {
    change_ = std::make_unique<FolderLock>(s->archive->dirs[static_cast<int>(Dir::Table)]);
  }
}

ArchiveLock::~ArchiveLock() { change_.reset(); }

FolderLock::~FolderLock() {
  if (--holder_->depth == 0 && holder_->fd >= 0) {
    ::close(holder_->fd);  // closing the descriptor drops the flock
    holder_->fd = -1;
  }
  holder_->mutex.unlock();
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
