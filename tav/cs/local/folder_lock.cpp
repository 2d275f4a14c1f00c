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
  // Guarded by mutex: how many locks the holding thread took, how many of
  // them exclusive, and the flock the lock file holds for them.
  int depth = 0;
  int exclusive = 0;
  int held = 0;  // LOCK_SH, LOCK_EX or 0
  int fd = -1;

  // Gives the lock file the flock its locks need; a reader that goes on to
  // change takes the exclusive one, and gets the shared one back after.
  void settle() {
    const int wanted = exclusive > 0 ? LOCK_EX : LOCK_SH;
    if (fd < 0 || held == wanted) return;
    while (::flock(fd, wanted) != 0) {
      if (errno != EINTR) return;
    }
    held = wanted;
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

int openLockFile(const std::string& folder) {
  std::string name = folder;
  if (!name.empty() && name.back() != '/') name += '/';
  name += kLockName;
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
    if (holder_->fd >= 0) ::close(holder_->fd);  // closing the descriptor drops the flock
    holder_->fd = -1;
    holder_->held = 0;
  } else {
    holder_->settle();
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
