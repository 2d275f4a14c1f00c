// The fixed-record data file (see data_file.h for its layout).
#include "outside/keyfile/data_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csetjmp>
#include <csignal>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "outside/keyfile/keyfile_codes.h"
#include "outside/keyfile/qvrct32.h"

namespace ostrell::keyfile {
namespace {

constexpr char kMagic[8] = {'Q', 'V', 'R', 'K', 'F', 'D', 'A', 'T'};
// Appended records are written out in pieces of about this size.
constexpr size_t kBufferBytes = 1 << 20;
// Positions are 32-bit and 0 means "no record", so no record may end past this.
constexpr uint64_t kPositionLimit = 0xFFFFFFFFull;

bool writeAll(int fd, const uint8_t* data, size_t size, uint64_t offset) {
  while (size > 0) {
    ssize_t n = ::pwrite(fd, data, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
    offset += static_cast<uint64_t>(n);
  }
  return true;
}

bool readAll(int fd, uint8_t* data, size_t size, uint64_t offset) {
  while (size > 0) {
    ssize_t n = ::pread(fd, data, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
    offset += static_cast<uint64_t>(n);
  }
  return true;
}

// A record is copied out of the map under a guard. Another process may cut
// the file short while a search reads it; the copy then touches pages past
// the file's new end, which raises SIGBUS. The guard turns that fault into a
// failed read. A SIGBUS that no guarded copy of this thread raised goes on
// to the handler that was there before.
thread_local sigjmp_buf* tGuard = nullptr;
struct sigaction gPreviousBusHandler {};
std::once_flag gBusHandlerInstalled;

void onBusError(int signal, siginfo_t* info, void* context) {
  if (sigjmp_buf* guard = tGuard; guard != nullptr) {
    tGuard = nullptr;
    siglongjmp(*guard, 1);
  }
  const struct sigaction& previous = gPreviousBusHandler;
  if ((previous.sa_flags & SA_SIGINFO) != 0 && previous.sa_sigaction != nullptr) {
    previous.sa_sigaction(signal, info, context);
  } else if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN && previous.sa_handler != nullptr) {
    previous.sa_handler(signal);
  } else {
    // The default action: once this handler returns, the fault comes again
    // (or the signal sent is delivered) and ends the process as it would have.
    ::sigaction(SIGBUS, &previous, nullptr);
    if (info == nullptr || info->si_code <= 0) ::raise(signal);
  }
}

void installBusHandler() {
  std::call_once(gBusHandlerInstalled, [] {
    struct sigaction action {};
    action.sa_sigaction = onBusError;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGBUS, &action, &gPreviousBusHandler);
  });
}

// Copies size bytes from the map; false when the pages were gone.
bool guardedCopy(void* to, const uint8_t* from, size_t size) {
  sigjmp_buf jump;
  // The signal mask is not saved: that would cost a system call a record.
  // SIGBUS stays blocked after the jump out of its handler, and is let
  // through again here.
  if (sigsetjmp(jump, 0) != 0) {
    sigset_t bus;
    sigemptyset(&bus);
    sigaddset(&bus, SIGBUS);
    pthread_sigmask(SIG_UNBLOCK, &bus, nullptr);
    return false;
  }
  tGuard = &jump;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  std::memcpy(to, from, size);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  tGuard = nullptr;
  return true;
}

int16_t openError(int err, bool creating) {
  switch (err) {
    case EEXIST: return QVRKF_ERR_EXISTS;
    case ENOENT: return creating ? QVRKF_ERR_NO_FOLDER : QVRKF_ERR_NOT_FOUND;
    case ENOTDIR: return creating ? QVRKF_ERR_NO_FOLDER : QVRKF_ERR_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS: return QVRKF_ERR_ACCESS;
    default: return creating ? QVRKF_ERR_WRITE : QVRKF_ERR_READ;
  }
}

// Building is exclusive: a second builder, here or in another process, is refused.
bool lockForBuilding(int fd) { return ::flock(fd, LOCK_EX | LOCK_NB) == 0; }

}  // namespace

uint32_t firstRecordPosition(uint32_t recordLength) {
  uint64_t n = (DataFile::kHeaderSize + recordLength - 1) / recordLength;
  if (n == 0) n = 1;
  return static_cast<uint32_t>(n * recordLength);
}

DataFile::DataFile(os::UniqueFd fd, bool build, uint32_t length, uint32_t first, uint64_t end)
    : fd_(std::move(fd)), build_(build), length_(length), first_(first), end_(end), pendingStart_(end) {}

DataFile::~DataFile() { close(); }

int16_t DataFile::create(const std::string& path, uint16_t recordLength, uint16_t extension, bool build,
                         std::unique_ptr<DataFile>& out) {
  if (recordLength == 0) return QVRKF_ERR_ARGUMENT;
  os::UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
  if (!fd) return openError(errno, true);
  const uint32_t first = firstRecordPosition(recordLength);
  std::vector<uint8_t> header(first, 0);
  std::memcpy(header.data(), kMagic, sizeof kMagic);
  putBe32(&header[8], recordLength);
  putBe32(&header[12], first);
  putBe32(&header[16], extension);
  if ((build && !lockForBuilding(fd.get())) || !writeAll(fd.get(), header.data(), header.size(), 0)) {
    ::unlink(path.c_str());
    return QVRKF_ERR_WRITE;
  }
  out.reset(new DataFile(std::move(fd), build, recordLength, first, first));
  out->written_ = true;
  return QVRKF_OK;
}

int16_t DataFile::open(const std::string& path, bool build, std::unique_ptr<DataFile>& out) {
  os::UniqueFd fd(::open(path.c_str(), (build ? O_RDWR : O_RDONLY) | O_CLOEXEC));
  if (!fd) return openError(errno, false);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return QVRKF_ERR_READ;
  if (!S_ISREG(st.st_mode)) return QVRKF_ERR_BAD_FILE;
  uint8_t header[kHeaderSize];
  if (static_cast<uint64_t>(st.st_size) < kHeaderSize || !readAll(fd.get(), header, sizeof header, 0)) {
    return QVRKF_ERR_BAD_FILE;
  }
  const uint32_t length = getBe32(&header[8]);
  const uint32_t first = getBe32(&header[12]);
  if (std::memcmp(header, kMagic, sizeof kMagic) != 0 || length == 0 || length > 0xFFFF ||
      first != firstRecordPosition(length) || static_cast<uint64_t>(st.st_size) < first) {
    return QVRKF_ERR_BAD_FILE;
  }
  if (build && !lockForBuilding(fd.get())) return QVRKF_ERR_LOCKED;
  // A record cut short by a crash is not a record; the next one allocated takes its place.
  uint64_t records = (static_cast<uint64_t>(st.st_size) - first) / length;
  uint64_t end = first + records * length;
  if (end > kPositionLimit) end = first + ((kPositionLimit - first) / length) * length;
  out.reset(new DataFile(std::move(fd), build, length, first, end));
  return QVRKF_OK;
}

void DataFile::refreshEnd() {
  struct stat st {};
  if (!fd_ || ::fstat(fd_.get(), &st) != 0 || static_cast<uint64_t>(st.st_size) < first_) return;
  uint64_t end = first_ + ((static_cast<uint64_t>(st.st_size) - first_) / length_) * length_;
  if (end > end_ && end <= kPositionLimit) end_ = end;
}

int16_t DataFile::check(uint32_t position) {
  if (!fd_) return QVRKF_ERR_NOT_OPEN;
  if (position < first_ || position % length_ != 0) return QVRKF_ERR_POSITION;
  if (position + static_cast<uint64_t>(length_) > end_) {
    if (!build_) refreshEnd();
    if (position + static_cast<uint64_t>(length_) > end_) return QVRKF_ERR_POSITION;
  }
  return QVRKF_OK;
}

uint32_t DataFile::allocate(int16_t& code) {
  if (!fd_) {
    code = QVRKF_ERR_NOT_OPEN;
    return 0;
  }
  if (!build_) {
    code = QVRKF_ERR_READ_ONLY;
    return 0;
  }
  if (end_ + length_ > kPositionLimit) {
    code = QVRKF_ERR_FILE_FULL;
    return 0;
  }
  if (pending_.size() + length_ > kBufferBytes && !pending_.empty()) {
    code = flush();
    if (code != QVRKF_OK) return 0;
  }
  if (pending_.empty()) pendingStart_ = end_;
  try {
    pending_.resize(pending_.size() + length_, 0);
  } catch (const std::bad_alloc&) {
    code = QVRKF_ERR_NO_MEMORY;
    return 0;
  }
  const uint64_t position = end_;
  end_ += length_;
  code = QVRKF_OK;
  return static_cast<uint32_t>(position);
}

int16_t DataFile::write(uint32_t position, const void* record) {
  if (record == nullptr) return QVRKF_ERR_ARGUMENT;
  if (int16_t code = check(position); code != QVRKF_OK) return code;
  if (!build_) return QVRKF_ERR_READ_ONLY;
  if (!pending_.empty() && position >= pendingStart_) {
    std::memcpy(&pending_[position - pendingStart_], record, length_);
    return QVRKF_OK;
  }
  written_ = true;
  return writeAll(fd_.get(), static_cast<const uint8_t*>(record), length_, position) ? QVRKF_OK
                                                                                      : QVRKF_ERR_WRITE;
}

void DataFile::unmap() {
  if (map_ != nullptr) ::munmap(const_cast<uint8_t*>(map_), static_cast<size_t>(mapped_));
  map_ = nullptr;
  mapped_ = 0;
}

void DataFile::remap() {
  unmap();
  if (!fd_ || end_ == 0 || cut_) return;
  installBusHandler();
  void* p = ::mmap(nullptr, static_cast<size_t>(end_), PROT_READ, MAP_SHARED, fd_.get(), 0);
  if (p == MAP_FAILED) return;
  map_ = static_cast<const uint8_t*>(p);
  mapped_ = end_;
}

int16_t DataFile::read(uint32_t position, void* buffer) {
  if (buffer == nullptr) return QVRKF_ERR_ARGUMENT;
  if (int16_t code = check(position); code != QVRKF_OK) return code;
  if (!build_ && !cut_) {
    // check() has made sure the record lies below end_, which lay inside the
    // file when it was looked at; another process may have cut it since.
    if (position + static_cast<uint64_t>(length_) > mapped_) remap();
    if (position + static_cast<uint64_t>(length_) <= mapped_) {
      if (guardedCopy(buffer, map_ + position, length_)) return QVRKF_OK;
      // The file was cut short: what is left of it is read, not mapped.
      cut_ = true;
      unmap();
      return QVRKF_ERR_READ;
    }
  }
  if (!pending_.empty() && position >= pendingStart_) {
    std::memcpy(buffer, &pending_[position - pendingStart_], length_);
    return QVRKF_OK;
  }
  return readAll(fd_.get(), static_cast<uint8_t*>(buffer), length_, position) ? QVRKF_OK : QVRKF_ERR_READ;
}

void DataFile::hint(const uint32_t* positions, size_t count) {
  if (build_ || !fd_) return;
  if (mapped_ < end_ && map_ == nullptr) remap();
  if (map_ == nullptr) return;
  // A search's hits lie on pages of their own far apart: one read after the
  // other, each waits for memory alone, and that wait is most of a hit's
  // cost once the file outgrows the processor's caches. Asked for ahead,
  // the memory brings many in at once.
  for (size_t k = 0; k < count; ++k) {
    const uint64_t at = positions[k];
    if (at < first_ || at + length_ > mapped_) continue;
    const uint8_t* record = map_ + at;
    for (uint32_t line = 0; line < length_; line += 64) __builtin_prefetch(record + line);
    __builtin_prefetch(record + length_ - 1);
  }
}

int16_t DataFile::flush() {
  if (pending_.empty()) return QVRKF_OK;
  written_ = true;
  bool ok = writeAll(fd_.get(), pending_.data(), pending_.size(), pendingStart_);
  pending_.clear();
  pendingStart_ = end_;
  return ok ? QVRKF_OK : QVRKF_ERR_WRITE;
}

int16_t DataFile::close() {
  unmap();
  if (!fd_) return QVRKF_OK;
  int16_t code = QVRKF_OK;
  if (build_) {
    if (flush() != QVRKF_OK) code = QVRKF_ERR_CLOSE_WRITE;
    if (written_ && ::fdatasync(fd_.get()) != 0) code = QVRKF_ERR_CLOSE_WRITE;
  }
  fd_.reset();
  return code;
}

}  // namespace ostrell::keyfile
