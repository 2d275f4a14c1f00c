// A temporary document file that the retrieval streams into. The pieces
// are copied into blocks, and full blocks are written by a thread of the
// file's own, so the retrieval goes on while the kernel takes the blocks
// before: a large document costs little more than its retrieval. A file of
// less than one block never starts the thread; close() writes it.
//
// Bytes that lie in another file unchanged (a stored document in the local
// archive) are copied from that file into this one in the kernel instead
// (copyFrom), after every byte of the blocks, so they never pass through
// the retrieval's buffers.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class GuiDataFile {
 public:
  // Every block in flight stays in the processor's cache, so the copy and
  // the kernel's read of it do not go to memory (4 MB blocks were slower
  // than writing on the retrieval's thread); a block is still large enough
  // that waking the thread for it costs little.
  static constexpr size_t kBlock = size_t{512} << 10;
  static constexpr size_t kBlocks = 4;  // at most this many in memory

  // A kernel copy with copy_file_range's arguments and answer, in place of
  // the file's own: a test's, that refuses or stops part way.
  using KernelCopy = ssize_t (*)(int from, off_t* offset, int to, size_t length);
  // The most one step of the file's own kernel copy moves.
  static constexpr size_t kPipe = size_t{1} << 20;

  // Takes the file (open for writing).
  explicit GuiDataFile(FILE* file) : file_(file) {}
  // Closes the file if close() was not called; a failure is then not told.
  ~GuiDataFile();
  GuiDataFile(const GuiDataFile&) = delete;
  GuiDataFile& operator=(const GuiDataFile&) = delete;

  // Appends the bytes. False once any write failed (or a block could not
  // be had): nothing more reaches the file, and close() answers false.
  bool write(const void* data, size_t length);
  // Appends up to length bytes of the open file fd from offset, copied in
  // the kernel after the bytes written before; fd's position stays. The
  // bytes appended: fewer than length when the kernel cannot copy between
  // the two files or stops short, and from then on 0, so the caller writes
  // the rest (and everything after) as bytes. A write failure fails the
  // file as write() does.
  uint64_t copyFrom(int fd, uint64_t offset, uint64_t length);
  // Writes what is left, waits for the thread and closes the file. False
  // when a write or the close failed. A second call answers the first's.
  bool close();
  // False once a write failed.
  bool good() const { return !failed_.load(); }

  void setKernelCopy(KernelCopy copy) { kernelCopy_ = copy; }

 private:
  struct Full {
    std::unique_ptr<char[]> bytes;
    size_t used;
  };
  std::unique_ptr<char[]> takeBlock();
  bool handOver();
  bool drain();
  void run();
  bool writeOut(const char* bytes, size_t length);
  ssize_t pipeCopy(int from, off_t* offset, int to, size_t length);
  void closePipe();

  FILE* file_;
  std::unique_ptr<char[]> current_;
  size_t used_ = 0;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Full> full_;                       // to be written, in order
  std::vector<std::unique_ptr<char[]>> spare_;  // written, to be filled again
  size_t made_ = 0;
  bool ending_ = false;
  std::atomic<bool> failed_{false};
  std::thread thread_;
  bool closed_ = false;
  bool result_ = false;
  bool copying_ = true;  // the kernel copy has not refused or stopped short
  KernelCopy kernelCopy_ = nullptr;
  int pipe_[2] = {-1, -1};
  size_t pipeSize_ = 0;
};

// Makes the file as GuiCreateTempFile does (never over an existing one);
// null when it cannot be made.
std::unique_ptr<GuiDataFile> GuiCreateDataFile(const std::string& path);
