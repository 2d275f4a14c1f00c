// AFP documents delivered as line data: the AFP resources and the document go
// into a work file, the AFP-to-line converter QVRVIEW.EXE reads it and writes
// the line data to its standard output, which a conversion stream hands to the
// caller's sink. The converter is started with an argument vector, never
// through a shell, and the work file is removed on every path.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/os/process.h"
#include "tav/cs/local/qvrlocal.h"
#include "tav/cs/local/sm_internal.h"
#include "tav/cs/local/sm_report.h"
#include "tav/cs/opt/qvropt.h"
#include "tav/cs/rt/qvrpath.h"

namespace ostrell::sm {
namespace {

// The converter's output is read in pieces of this size.
constexpr size_t kPipePiece = 512;
// The work file's name and the room for its path.
constexpr const char* kWorkName = "CONVERT";
constexpr size_t kWorkPathSize = 4096;

struct ConvertJob {
  QvrReqRc rc = QVR_RC_OK;
  QvrSession* session = nullptr;
  QvrSmStream* stream = nullptr;  // the converted data on its way to the caller's sink
  uint64_t passLeading = 0;       // leading bytes still to pass unconverted
  std::string tempPath;
  FILE* file = nullptr;

  void fail(QvrReqRc code) {
    if (rc == QVR_RC_OK) rc = code;
  }
};

// The job's sink: the leading bytes of a large object (its page index) go on
// unconverted, everything else is appended to the work file.
int jobSink(void* context, void* buffer, uint32_t count) {
  auto* job = static_cast<ConvertJob*>(context);
  if (buffer == nullptr || count == 0) return 1;
  const char* p = static_cast<const char*>(buffer);
  uint64_t n = count;
  if (job->passLeading > 0) {
    const uint32_t c = static_cast<uint32_t>(std::min<uint64_t>(n, job->passLeading));
    QvrSm_StreamWrite(job->stream, const_cast<char*>(p), c);
    job->passLeading -= c;
    p += c;
    n -= c;
  }
  if (n > 0 && job->rc == QVR_RC_OK && std::fwrite(p, 1, n, job->file) != n) {
    report(job->session, kMsgWriteFailed, {job->tempPath, errno}, __LINE__);
    job->fail(QVR_RC_FAILURE);
  }
  return 1;
}

// The option text's words. No shell reads them: blanks separate words and
// double quotes keep blanks inside one; nothing else is interpreted.
std::vector<std::string> optionWords(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false;
  bool quoted = false;
  for (char c : text) {
    if (c == '"') {
      quoted = !quoted;
      inWord = true;
    } else if (!quoted && (c == ' ' || c == '\t' || c == '\r' || c == '\n')) {
      if (inWord) words.push_back(std::move(word));
      word.clear();
      inWord = false;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (inWord) words.push_back(std::move(word));
  return words;
}

// Runs the converter over the work file and feeds its output to the stream.
void runAfpConverter(ConvertJob& job, const std::string& program, const std::optional<std::string>& options) {
  const std::string command = program + " " + options.value_or("") + " " + job.tempPath;
  std::vector<std::string> argv{program};
  if (options) {
    for (std::string& w : optionWords(*options)) argv.push_back(std::move(w));
  }
  argv.push_back(job.tempPath);
  os::ProcessOptions po;
  po.captureOutput = true;
  errno = 0;
  std::optional<os::Process> proc = os::Process::start(argv, po);
  if (!proc) {
    report(job.session, kMsgPopenFailed, {command, errno != 0 ? errno : ENOENT}, __LINE__);
    job.fail(QVR_RC_FAILURE);
    return;
  }
  std::array<char, kPipePiece> piece{};
  bool cancelled = false;
  for (;;) {
    if (cancelPending(job.session)) {
      cancelled = true;
      job.fail(QVR_RC_CANCELLED);
      break;
    }
    const ssize_t n = proc->readOutput(piece);
    if (n < 0) {
      report(job.session, kMsgReadFailed, {command, errno}, __LINE__);
      job.fail(QVR_RC_FAILURE);
      break;
    }
    if (n == 0) break;
    QvrSm_StreamWrite(job.stream, piece.data(), static_cast<uint32_t>(n));
    if (streamStopped(job.stream)) break;
  }
  // A converter that is no longer listened to is not left running.
  if (job.rc != QVR_RC_OK || streamStopped(job.stream)) ::kill(proc->pid(), SIGTERM);
  const int status = proc->wait();
  if (cancelled || job.rc != QVR_RC_OK || streamStopped(job.stream)) return;
  if (status == -1 && errno != ECHILD) {
    report(job.session, kMsgPcloseFailed, {command, errno}, __LINE__);
    job.fail(QVR_RC_FAILURE);
  } else if (status != 0) {
    // The line data of a converter that failed is not a document.
    report(job.session, kMsgPcloseFailed, {command, status}, __LINE__);
    job.fail(QVR_RC_FAILURE);
  }
}

}  // namespace

QvrReqRc convertAfpToLine(QvrSession* session, const QvrAppGroupInfo* group, const QvrAppInfo* app,
                          const QvrStorageNodeInfo* node, const QvrDocRecord* hit, QvrCompressType outType,
                          const QvrResourceInfo* res, QvrSmSource* source, QvrSmSinkFn sink) {
  ConvertJob job;
  job.session = session;
  const QvrDocLocator& loc = *hit->locator;
  const std::string program = rt::programPath(QVR_PROG_VIEW);
  const std::optional<std::string> options = QvrOpt_GetAfpToLineCommand(app->options);
  void* const cookie = session->callbackCookie;

  // The work file: new, of this user alone.
  std::vector<char> name(kWorkPathSize);
  const int fd = QvrPriv_CreateWorkFile(name.data(), static_cast<uint32_t>(name.size()), 0, 0, kWorkName, nullptr);
  if (fd < 0) {
    const int err = errno;
    report(session, kMsgOpenFailed, {rt::workFileName(false, 0, kWorkName, nullptr).value_or(kWorkName), err},
           __LINE__);
    return QVR_RC_FAILURE;
  }
  job.tempPath = name.data();
  job.file = ::fdopen(fd, "w+");
  if (job.file == nullptr) {
    report(session, kMsgOpenFailed, {job.tempPath, errno}, __LINE__);
    ::close(fd);
    job.fail(QVR_RC_FAILURE);
  }

  // The AFP resources first, then the document.
  if (job.rc == QVR_RC_OK && res != nullptr && res->rid != 0) {
    session->callbackCookie = &job;
    QvrReqRc rc = QvrSm_RetrieveResource(session, group, node, QVR_CMP_NONE, res, source, jobSink);
    session->callbackCookie = cookie;
    job.fail(rc);
  }
  if (job.rc == QVR_RC_OK) {
    QvrReqRc rc = QVR_RC_OK;
    job.stream = openStream(session, QVR_CMP_NONE, outType, 0, 0, sink, cookie, &rc);
    job.fail(rc);
  }
  if (job.rc == QVR_RC_OK) {
    const std::string objectName = locatorName(loc);
    const bool large = isLargeObject(objectName);
    job.passLeading = large ? loc.len : 0;
    session->callbackCookie = &job;
    QvrReqRc rc = deliver(session, group, node, hit, objectName, &loc, loc.compType, QVR_CMP_NONE, loc.off,
                          large ? 0 : loc.len, loc.compOff, loc.compLen, source, jobSink);
    session->callbackCookie = cookie;
    job.fail(rc);
  }
  if (job.file != nullptr) {
    if (std::fclose(job.file) != 0 && job.rc == QVR_RC_OK) {
      report(session, kMsgCloseFailed, {job.tempPath, errno}, __LINE__);
      job.fail(QVR_RC_FAILURE);
    }
    job.file = nullptr;
  }
  if (job.rc == QVR_RC_OK) runAfpConverter(job, program, options);
  if (job.stream != nullptr) {
    if (job.rc == QVR_RC_OK) {
      QvrSm_StreamWrite(job.stream, nullptr, 0);
      job.fail(QvrSm_StreamRc(job.stream));
    }
    const QvrReqRc closeRc = QvrSm_StreamClose(job.stream);
    job.fail(closeRc);
  }
  if (QvrOs_RemoveFile(job.tempPath.c_str()) != 0) report(session, kMsgUnlinkFailed, {job.tempPath, errno}, __LINE__);
  return job.rc;
}

}  // namespace ostrell::sm
