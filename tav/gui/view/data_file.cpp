#include "tav/gui/view/data_file.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <system_error>

#include "tav/gui/view/doc_retrieve.h"

GuiDataFile::~GuiDataFile() { close(); }

bool GuiDataFile::writeOut(const char* bytes, size_t length) {
  if (failed_.load(std::memory_order_relaxed)) return false;
  if (std::fwrite(bytes, 1, length, file_) != length) {
    failed_.store(true);
    return false;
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
