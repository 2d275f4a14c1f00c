// The bulk log: a report of the documents a bulk run retrieved, printed or
// searched, in pages of sixty lines, handed to the System Log at the end.
#include <cerrno>
#include <cinttypes>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "tav/cs/local/bulk_internal.h"
#include "tav/cs/local/sm_report.h"
#include "tav/cs/os/qvros.h"
#include "tav/cs/rt/qvrpath.h"
#include "tav/cs/rt/qvrreport.h"

namespace ostrell::bulk {

namespace {

// Collects a bulk run's report in a work file and hands it over in one go when the run ends. A log
// goes through create, any number of writeLine calls and then finish, which rewinds the file, has
// it read back in pieces, closes it and deletes it. A line is formatted in memory, passes through
// put, which converts it to UTF-8 where a converter is open, and lands in the file. The first
// failure stays in rc_: later writes and reads do nothing but answer it, while closing and
// deleting still happen.
constexpr int32_t kUtf8 = 1208;
constexpr uint32_t kReadPiece = 4096;
constexpr const char* kDisabled = "--LOGGING DISABLED--\n";
constexpr const char* kNotProcessed = "--NOT PROCESSED-- ";
constexpr const char* kHeader =
    "BULK DOCUMENT RETRIEVAL\n\n"
    "Application Group                                            Agid         Flds->Handle\n"
    "--------------------------------------------------------------------------------------\n";

// Log lines and the log's message inserts are read by programs: numbers in
// the C notation.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Formats in two passes: the first, with no buffer, only measures, and the second writes. The
// arguments are copied because a va_list is used up by the measuring pass. The string gets one
// byte more for the terminating zero and is then cut back: 2.5 with "%.2f" measures 4, gets room
// for 5 and ends as the 4 characters 2.50. A failed measurement gives an empty string.
std::string format(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  va_list copy;
  va_copy(copy, args);
  const int n = QvrOs_VFormatC(nullptr, 0, fmt, copy);
  va_end(copy);
  std::string out;
  if (n > 0) {
    out.resize(static_cast<size_t>(n) + 1);
    QvrOs_VFormatC(out.data(), out.size(), fmt, args);
    out.resize(static_cast<size_t>(n));
  }
  va_end(args);
  return out;
}

// Fixed-size name fields may be filled to the last byte without a terminating zero, so the length
// is bounded by the array size.
std::string fieldText(const char* field, size_t size) { return std::string(field, strnlen(field, size)); }

// The hook lives inside the function so that it is constructed on first use, whichever static
// initializer of the program calls first.
std::function<void(int, const std::string&)>& logHook() {
  static std::function<void(int, const std::string&)> hook;
  return hook;
}

// Hands the System Log the log in pieces of 4,096 bytes.
int produceLog(void* cookie, void** buffer, uint32_t* count) {
  auto* log = static_cast<BulkLog*>(cookie);
  *buffer = nullptr;
  *count = 0;
  // Each piece is a fresh block that goes to the receiver together with the answer 1. When there
  // is nothing to hand over, at the end or on a failed read, it is released here and the answer is
  // 0.
  void* piece = std::malloc(kReadPiece);
  if (piece == nullptr) return 0;
  uint32_t got = 0;
  if (log->read(piece, kReadPiece, &got) != QVR_RC_OK || got == 0) {
    std::free(piece);
    return 0;
  }
  *buffer = piece;
  *count = got;
  return 1;
}

}  // namespace

void setLogReportHook(std::function<void(int, const std::string&)> hook) { logHook() = std::move(hook); }

const std::function<void(int, const std::string&)>& dataReportHook() { return logHook(); }

// Covers runs that end without finish. Both calls do nothing for a log already closed and removed,
// so running them again after finish is harmless.
BulkLog::~BulkLog() {
  close();
  remove();
}

QvrReqRc BulkLog::create(QvrSession* session) {
  session_ = session;
  char path[QVR_PATH_SIZE_LONG] = {};
  const int fd = QvrPriv_CreateWorkFile(path, sizeof path, 0, 0, "BULKLOG", nullptr);
  if (fd < 0) {
    sm::report(session, sm::kMsgOpenFailed, {path[0] != '\0' ? path : "BULKLOG", int32_t{errno}}, __LINE__);
    return rc_ = QVR_RC_FAILURE;
  }
  // Stored before fdopen is tried: if that fails, remove() still knows the path and deletes the
  // file that already exists on disk.
  path_ = path;
  file_ = fdopen(fd, "w+");
  if (file_ == nullptr) {
    const int err = errno;
    ::close(fd);
    sm::report(session, sm::kMsgOpenFailed, {path_, int32_t{err}}, __LINE__);
    return rc_ = QVR_RC_FAILURE;
  }
  const int32_t from = static_cast<int32_t>(session->clientCcsid);
  if (session->codePageServices == nullptr ||
      Uconv_Open(session->codePageServices, from, kUtf8, &converter_) != UCONV_OK) {
    // Not a failure of the log: without a converter, put writes the lines in the session's own
    // code page.
    converter_ = nullptr;
    sm::report(session, 232, {int32_t{from}, int32_t{kUtf8}}, __LINE__);
  }
  return QVR_RC_OK;
}

// Writes one finished line. A line that does not convert is written as it came rather than
// dropped. The converted copy is owned here and freed after the write; free accepts the null
// pointer left when nothing was converted.
QvrReqRc BulkLog::put(const std::string& line) {
  if (rc_ != QVR_RC_OK) return rc_;
  if (file_ == nullptr) return rc_ = QVR_RC_FAILURE;
  const char* data = line.data();
  uint32_t size = static_cast<uint32_t>(line.size());
  void* converted = nullptr;
  if (converter_ != nullptr && size > 0) {
    uint32_t outSize = 0;
    if (Uconv_ConvertAlloc(converter_, data, size, &converted, &outSize) == UCONV_OK) {
      data = static_cast<const char*>(converted);
      size = outSize;
    }
  }
  const size_t written = size > 0 ? std::fwrite(data, 1, size, file_) : 0;
  std::free(converted);
  if (written != size) {
    sm::report(session_, sm::kMsgWriteFailed, {path_, int32_t{errno}}, __LINE__);
    rc_ = QVR_RC_FAILURE;
  }
  return rc_;
}

// From the second page on, a form feed comes first. Forgetting the previous group makes the next
// line print its group name again, so each page can be read alone.
void BulkLog::header() {
  put(lines_ == 0 ? std::string(kHeader) : std::string("\f") + kHeader);
  previousGroup_ = -1;
}

QvrReqRc BulkLog::writeLine(const QvrAppGroupInfo* group, const QvrDocRecord* doc, bool notProcessed) {
  if (rc_ != QVR_RC_OK) return rc_;
  // Tested before the line is counted, so the header comes ahead of the very first line and then
  // after each full page.
  if (lines_ % QVR_BULK_LOG_PAGE_LINES == 0) header();
  std::string line;
  // The name and number columns are filled only when the group changes; otherwise the same width
  // is padded with blanks to keep the last column aligned. Names are cut or padded to 60
  // characters.
  if (group != nullptr && static_cast<int64_t>(group->agid) != previousGroup_) {
    line = format("%-*.*s %-12s ", 60, 60, fieldText(group->name, sizeof group->name).c_str(),
                  std::to_string(group->agid).c_str());
    previousGroup_ = group->agid;
  } else {
    line = format("%-*.*s %-12s ", 60, 60, "", "");
  }
  if (doc == nullptr || group == nullptr) {
    line += kDisabled;
    ++disabled_;
  } else {
    if (notProcessed) line += kNotProcessed;
    bool first = true;
    for (uint16_t i = 0; i < group->fieldCount; ++i) {
      const QvrAppGroupField& f = group->fields[i];
      // Skipped fields leave no empty place: the comma is written ahead of a logged field, and
      // only if another was logged before it.
      if ((f.mask & QVR_AGF_MASK_LOG) == 0 || doc->values == nullptr) continue;
      if (!first) line += ",";
      first = false;
      const QvrValue& v = doc->values[i];
      switch (f.type) {
        case 'B': line += format("%" PRId64, v.b); break;
        case 'D': line += format("%.2f", v.d); break;
        case 'I': line += format("%" PRId32, v.i); break;
        case 'N': line += format("%hd", v.n); break;
        case 'S': line += format("'%s'", v.s != nullptr ? v.s : ""); break;
        default: break;
      }
    }
    if (doc->locator != nullptr) {
      const QvrDocLocator& l = *doc->locator;
      line += format("->%s,%" PRIu32 ",%" PRIu32 ",%" PRIu32 ",%" PRIu32 ",0x%02X,0x%02X,%" PRId32 ",%hd,%hd\n",
                     fieldText(l.objName, sizeof l.objName).c_str(), l.off, l.len, l.compOff, l.compLen,
                     static_cast<unsigned>(static_cast<uint8_t>(l.annot)),
                     static_cast<unsigned>(static_cast<uint8_t>(l.compType)), l.rid,
                     static_cast<short>(l.priNid), static_cast<short>(l.secNid));
    } else {
      line += "\n";
    }
  }
  ++lines_;
  return put(line);
}

QvrReqRc BulkLog::rewind() {
  if (rc_ != QVR_RC_OK) return rc_;
  if (file_ == nullptr) return rc_ = QVR_RC_FAILURE;
  // One stream is used for writing and then reading, and C requires a flush or a repositioning
  // between the two. The flush also brings out write errors still held back by buffering.
  if (std::fflush(file_) != 0) {
    sm::report(session_, sm::kMsgWriteFailed, {path_, int32_t{errno}}, __LINE__);
    return rc_ = QVR_RC_FAILURE;
  }
  const long at = std::ftell(file_);
  if (std::fseek(file_, 0, SEEK_SET) != 0) {
    sm::report(session_, sm::kMsgSeekFailed, {path_, int64_t{at}, "0", int32_t{errno}}, __LINE__);
    return rc_ = QVR_RC_FAILURE;
  }
  return QVR_RC_OK;
}

QvrReqRc BulkLog::read(void* buffer, uint32_t room, uint32_t* got) {
  *got = 0;
  if (rc_ != QVR_RC_OK) return rc_;
  if (file_ == nullptr) return rc_ = QVR_RC_FAILURE;
  const size_t n = std::fread(buffer, 1, room, file_);
  // A short read alone is normal at the end of the file; only the stream's error flag makes it a
  // failure.
  if (n < room && std::ferror(file_)) {
    sm::report(session_, sm::kMsgReadFailed, {path_, int32_t{errno}}, __LINE__);
    return rc_ = QVR_RC_FAILURE;
  }
  *got = static_cast<uint32_t>(n);
  return QVR_RC_OK;
}

QvrReqRc BulkLog::close() {
  if (converter_ != nullptr) {
    Uconv_Close(converter_);
    converter_ = nullptr;
  }
  if (file_ == nullptr) return rc_;
  FILE* f = file_;
  // Cleared before fclose, because the stream is gone even if fclose fails and must not be closed
  // a second time.
  file_ = nullptr;
  if (std::fclose(f) != 0 && rc_ == QVR_RC_OK) {
    sm::report(session_, sm::kMsgCloseFailed, {path_, int32_t{errno}}, __LINE__);
    rc_ = QVR_RC_FAILURE;
  }
  return rc_;
}

QvrReqRc BulkLog::remove() {
  if (path_.empty()) return rc_;
  const std::string path = std::move(path_);
  path_.clear();
  // A file that has already disappeared counts as removed.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
    sm::report(session_, sm::kMsgUnlinkFailed, {path, int32_t{errno}}, __LINE__);
    if (rc_ == QVR_RC_OK) rc_ = QVR_RC_FAILURE;
  }
  return rc_;
}

QvrReqRc BulkLog::finish(int index, double seconds) {
  // Nothing is handed over when every line is a disabled notice: 3 lines of which 3 are disabled
  // send no report, 4 of which 3 are disabled do. Closing and removing follow in either case.
  if (file_ != nullptr && rewind() == QVR_RC_OK && lines_ > disabled_) {
    if (const auto& hook = logHook()) {
      std::string text;
      char piece[kReadPiece];
      uint32_t got = 0;
      while (read(piece, sizeof piece, &got) == QVR_RC_OK && got > 0) text.append(piece, got);
      hook(index, text);
    } else {
      // The System Log pulls the log through the producer, which finds it
      // in the session's callback cookie.
      const std::string elapsed = format("%.3f", seconds);
      void* previous = session_->callbackCookie;
      session_->callbackCookie = this;
      QvrReq_LogMessageWithData(session_, index, nullptr, 'T', produceLog, 'S', elapsed.c_str(), 'S',
                                sm::kSourceFile, 'I', int32_t{__LINE__}, 'V');
      session_->callbackCookie = previous;
    }
  }
  close();
  remove();
  return rc_;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace ostrell::bulk
