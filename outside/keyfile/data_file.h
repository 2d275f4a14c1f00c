// The data file of the keyed-file library: a header, then fixed-length records
// at positive multiples of the record length, appended and never reused.
//
// Layout (big-endian): bytes 0-7 "QVRKFDAT", 8-11 the record length, 12-15 the
// position of the first record, 16-19 the growth hint given at creation, then
// zero bytes up to the first record. The first position is the smallest
// positive multiple of the record length that lies past the header.
//
// A file open for building holds an exclusive lock on it and keeps the records
// it appends in a buffer that is written out when it fills, before a record
// outside it is read, and at close. A file open for searching takes no lock and
// looks again at the file's size when asked for a record past its end, so it
// sees the records another caller appended since. It reads its records
// through a shared read-only map of the file (made again when the file has
// grown): a search reads thousands of scattered records, and a system call
// for each one cost more than all the rest of the search. The map shows a
// record rewritten in place by another caller as a read would; a file that
// another caller cuts short fails the read of a record past its new end
// (the fault of the map is caught), and is read without a map from then on.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/os/unique_fd.h"

namespace ostrell::keyfile {

class DataFile {
 public:
  static constexpr size_t kHeaderSize = 20;

  // Creates a new file (it must not exist) and opens it in that mode.
  static int16_t create(const std::string& path, uint16_t recordLength, uint16_t extension, bool build,
                        std::unique_ptr<DataFile>& out);
  // Opens an existing file.
  static int16_t open(const std::string& path, bool build, std::unique_ptr<DataFile>& out);

  DataFile(const DataFile&) = delete;
  DataFile& operator=(const DataFile&) = delete;
  ~DataFile();

  // The position of a new zeroed record, or 0 with code set.
  uint32_t allocate(int16_t& code);
  int16_t write(uint32_t position, const void* record);
  int16_t read(uint32_t position, void* buffer);
  // Starts bringing in the records at the positions for reads to come (a
  // file open for searching only); nothing is checked or reported.
  void hint(const uint32_t* positions, size_t count);
  // Writes back what is buffered and syncs a file that was written; the file
  // is closed afterwards whatever the answer.
  int16_t close();

  uint32_t recordLength() const { return length_; }
  uint32_t firstPosition() const { return first_; }

 private:
  DataFile(os::UniqueFd fd, bool build, uint32_t length, uint32_t first, uint64_t end);
  int16_t flush();
  int16_t check(uint32_t position);
  void refreshEnd();
  // Maps the file up to its known end; no map (reads by pread) when that fails.
  void remap();
  void unmap();

  os::UniqueFd fd_;
  bool build_;
  uint32_t length_;
  uint32_t first_;
  uint64_t end_;           // the end of the last allocated record
  uint64_t pendingStart_;  // where the buffer's first record lies
  std::vector<uint8_t> pending_;
  bool written_ = false;
  const uint8_t* map_ = nullptr;  // searching only: bytes 0 .. mapped_ - 1 of the file
  uint64_t mapped_ = 0;
  bool cut_ = false;  // a read found the file cut short under the map: no more maps
};

// The smallest positive multiple of the record length at or past the header.
uint32_t firstRecordPosition(uint32_t recordLength);

}  // namespace ostrell::keyfile
