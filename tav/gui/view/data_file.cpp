#include "tav/gui/view/data_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <system_error>

#include "tav/gui/view/doc_retrieve.h"

GuiDataFile::~GuiDataFile() {
  close();
  closePipe();
}

// The object's pages go into a pipe by reference and from there into this
// file's pages: one copy. A large pipe moves a megabyte a step, where
// copy_file_range moves its own small pipe's 64 KB and took a tenth longer.
ssize_t GuiDataFile::pipeCopy(int from, off_t* offset, int to, size_t length) {
  if (pipe_[0] < 0) {
    if (::pipe2(pipe_, O_CLOEXEC) != 0) return -1;
    ::fcntl(pipe_[1], F_SETPIPE_SZ, static_cast<int>(kPipe));
    const int size = ::fcntl(pipe_[1], F_GETPIPE_SZ);
    pipeSize_ = size > 0 ? static_cast<size_t>(size) : 4096;
  }
  const ssize_t in = ::splice(from, offset, pipe_[1], nullptr, std::min(length, pipeSize_), 0);
  if (in <= 0) return in;
  ssize_t out = 0;
  while (out < in) {
    const ssize_t n = ::splice(pipe_[0], nullptr, to, nullptr, static_cast<size_t>(in - out), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // What the pipe still holds never reached the file: it goes with the
      // pipe, and the copy counts only what did.
      const int err = n < 0 ? errno : EIO;
      *offset -= in - out;
      closePipe();
      if (out > 0) return out;
      errno = err;
      return -1;
    }
    out += n;
  }
  return in;
}

void GuiDataFile::closePipe() {
  for (int& end : pipe_) {
    if (end >= 0) ::close(end);
    end = -1;
  }
}

// The blocks go to the file's descriptor, not through the stream's buffer,
// so that a kernel copy appends at the end of exactly what was written.
bool GuiDataFile::writeOut(const char* bytes, size_t length) {
  if (failed_.load(std::memory_order_relaxed)) return false;
  const int fd = ::fileno(file_);
  while (length > 0) {
    const ssize_t n = ::write(fd, bytes, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      failed_.store(true);
      return false;
    }
    bytes += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

std::unique_ptr<char[]> GuiDataFile::takeBlock() {
  std::unique_lock<std::mutex> lock(mutex_);
  if (spare_.empty() && made_ < kBlocks) {
    ++made_;
    lock.unlock();
    std::unique_ptr<char[]> block(new (std::nothrow) char[kBlock]);
    if (!block) failed_.store(true);
    return block;
  }
  // Every block is waiting to be written: the retrieval waits for the disk.
  changed_.wait(lock, [this] { return !spare_.empty() || failed_.load(); });
  if (spare_.empty()) return nullptr;
  std::unique_ptr<char[]> block = std::move(spare_.back());
  spare_.pop_back();
  return block;
}

bool GuiDataFile::handOver() {
  if (!thread_.joinable()) {
    try {
      thread_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
      // No thread to be had: the block is written here, as it would have
      // been without one.
      const bool ok = writeOut(current_.get(), used_);
      used_ = 0;
      return ok;
    }
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    full_.push_back(Full{std::move(current_), used_});
  }
  used_ = 0;
  changed_.notify_all();
  return !failed_.load();
}

// Every byte taken so far reaches the file: the block being filled is
// written here, and the thread's queue runs empty (the thread then waits
// for the next block and touches the file no more).
bool GuiDataFile::drain() {
  if (used_ > 0) {
    if (!thread_.joinable()) {
      writeOut(current_.get(), used_);
      used_ = 0;
    } else if (!handOver()) {
      return false;
    }
  }
  if (thread_.joinable()) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return (full_.empty() && spare_.size() + (current_ ? 1 : 0) == made_) || failed_; });
  }
  return !failed_.load();
}

void GuiDataFile::run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return !full_.empty() || ending_; });
    if (full_.empty()) return;
    Full block = std::move(full_.front());
    full_.pop_front();
    lock.unlock();
    writeOut(block.bytes.get(), block.used);
    lock.lock();
    spare_.push_back(std::move(block.bytes));
    changed_.notify_all();
  }
}

bool GuiDataFile::write(const void* data, size_t length) {
  if (closed_) return false;
  const char* from = static_cast<const char*>(data);
  while (length > 0) {
    if (failed_.load(std::memory_order_relaxed)) return false;
    if (!current_) {
      current_ = takeBlock();
      if (!current_) return false;
    }
    const size_t n = std::min(length, kBlock - used_);
    std::memcpy(current_.get() + used_, from, n);
    used_ += n;
    from += n;
    length -= n;
    if (used_ == kBlock && !handOver()) return false;
  }
  return !failed_.load(std::memory_order_relaxed);
}

uint64_t GuiDataFile::copyFrom(int fd, uint64_t offset, uint64_t length) {
  if (closed_ || !copying_ || fd < 0 || offset > static_cast<uint64_t>(INT64_MAX) || !drain()) return 0;
  const int to = ::fileno(file_);
  off_t at = static_cast<off_t>(offset);
  uint64_t done = 0;
  while (done < length) {
    const size_t left = static_cast<size_t>(length - done);
    const ssize_t n = kernelCopy_ != nullptr ? kernelCopy_(fd, &at, to, left) : pipeCopy(fd, &at, to, left);
    if (n > 0) {
      done += static_cast<uint64_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // Refused (files on two file systems, a file system without the copy,
    // EINVAL, ENOSYS, EOPNOTSUPP), failed or short: the caller writes the
    // rest as bytes from where the copy stopped. A fault of the disk shows
    // again on that write and fails the file there; one of the object's
    // file shows on the caller's own read.
    copying_ = false;
    closePipe();
    break;
  }
  return done;
}

bool GuiDataFile::close() {
  if (closed_) return result_;
  closed_ = true;
  if (thread_.joinable()) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (used_ > 0) full_.push_back(Full{std::move(current_), used_});
      ending_ = true;
    }
    changed_.notify_all();
    thread_.join();
  } else if (used_ > 0) {
    writeOut(current_.get(), used_);
  }
  used_ = 0;
  closePipe();
  bool ok = !failed_.load();
  if (file_ != nullptr && std::fclose(file_) != 0) ok = false;
  file_ = nullptr;
  current_.reset();
  spare_.clear();
  full_.clear();
  result_ = ok;
  return ok;
}

std::unique_ptr<GuiDataFile> GuiCreateDataFile(const std::string& path) {
  FILE* file = GuiCreateTempFile(path);
  if (file == nullptr) return nullptr;
  auto out = std::unique_ptr<GuiDataFile>(new (std::nothrow) GuiDataFile(file));
  if (!out) {
    std::fclose(file);
    ::remove(path.c_str());
  }
  return out;
}
