// The bulk engine and its log as server print and the document search use
// them; not for use outside this folder.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "tav/cs/local/qvrbulkrun.h"
#include "tav/cs/uconv/uconv.h"

namespace ostrell::bulk {

// The report of a bulk run: a private temporary file of formatted lines,
// converted to UTF-8 when the session's code page converts. The first
// failure sticks; later steps answer it.
class BulkLog {
 public:
  BulkLog() = default;
  BulkLog(const BulkLog&) = delete;
  BulkLog& operator=(const BulkLog&) = delete;
  ~BulkLog();

  // Steps 0 and 1: makes the file (new, 0600) and the converter.
  QvrReqRc create(QvrSession* session);
  // Step 3: one line for a hit (doc NULL: a "--LOGGING DISABLED--" line).
  QvrReqRc writeLine(const QvrAppGroupInfo* group, const QvrDocRecord* doc, bool notProcessed);
  // Step 4: flush and rewind.
  QvrReqRc rewind();
  // Step 2: the next piece of at most `room` bytes; 0 bytes at the end.
  QvrReqRc read(void* buffer, uint32_t room, uint32_t* got);
  // Steps 5 and 6.
  QvrReqRc close();
  QvrReqRc remove();

  // Reports `index` with the elapsed seconds and the log attached when it
  // holds more lines than "--LOGGING DISABLED--" lines, then closes and
  // removes it.
  QvrReqRc finish(int index, double seconds);

  uint32_t lines() const { return lines_; }
  uint32_t disabledLines() const { return disabled_; }
  QvrReqRc rc() const { return rc_; }
  const std::string& path() const { return path_; }
  bool isOpen() const { return file_ != nullptr; }

 private:
  void header();
  QvrReqRc put(const std::string& line);

  QvrSession* session_ = nullptr;
  FILE* file_ = nullptr;
  std::string path_;
  UconvConverter* converter_ = nullptr;
  uint32_t lines_ = 0;
  uint32_t disabled_ = 0;
  int64_t previousGroup_ = -1;
  QvrReqRc rc_ = QVR_RC_OK;
};

// How server print and the search run the engine.
struct RunSetup {
  bool serverPrint = false;  // no log of its own; an empty delivery ends with one end call
  bool ownership = false;
  bool keepCompression = false;
  const int32_t* noteUid = nullptr;
  void* supplierContext = nullptr;  // first argument of the supplier
  void* sinkContext = nullptr;      // first argument of the start callback, notice and sink
  BulkLog* log = nullptr;           // the engine's own log when NULL (outside server print)
};

QvrReqRc run(QvrSession* session, const RunSetup& setup, QvrNextDocFn supplier, QvrBulkDocFn documentStart,
             QvrCompressNoticeFn notice, QvrDataFn sink);

// Tests watch the log's report: a hook set here receives the message index
// and the log's text instead of the System Log. An empty hook restores it.
void setLogReportHook(std::function<void(int, const std::string&)> hook);
// The hook in place, also for other reports that carry a document.
const std::function<void(int, const std::string&)>& dataReportHook();

// Seconds since `start`, for the log's report.
double secondsSince(std::chrono::steady_clock::time_point start);

}  // namespace ostrell::bulk
