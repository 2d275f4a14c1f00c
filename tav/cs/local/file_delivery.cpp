// Request 111 of a local session: a file's contents into a data callback.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>

#include "tav/cs/local/qvrbulkrun.h"
#include "tav/cs/local/sm_internal.h"
#include "tav/cs/local/sm_report.h"

using namespace ostrell;

// Reads a whole regular file into memory and passes it uncoded to the caller's sink through a
// conversion stream, then sends the end call. Each failed file operation is reported to the
// session, and files over 4 GiB are refused because a stream write counts in 32 bits. The first
// error decides the result, while buffer and file are let go on every path after the open.
extern "C" QvrReqRc QvrSm_DeliverFile(QvrSession* session, const char* path, QvrDataFn sink) {
  if (session == nullptr || path == nullptr || sink == nullptr) return QVR_RC_FAILURE;
  struct stat st {};
  if (::stat(path, &st) != 0 || !S_ISREG(st.st_mode)) {
    sm::report(session, sm::kMsgStatFailed, {path, int32_t{errno != 0 ? errno : EINVAL}}, __LINE__);
    return QVR_RC_FAILURE;
  }
  if (static_cast<uint64_t>(st.st_size) > UINT32_MAX) {
    sm::report(session, sm::kMsgReadFailed, {path, int32_t{EFBIG}}, __LINE__);
    return QVR_RC_FAILURE;
  }
  FILE* f = std::fopen(path, "rb");
  if (f == nullptr) {
    sm::report(session, sm::kMsgOpenFailed, {path, int32_t{errno}}, __LINE__);
    return QVR_RC_FAILURE;
  }
  const auto size = static_cast<uint32_t>(st.st_size);
  // An empty file still gets one byte, so a null buffer can only mean that memory ran out.
  void* buffer = std::malloc(size > 0 ? size : 1);
  QvrReqRc rc = QVR_RC_OK;
  if (buffer == nullptr) {
    rc = QVR_RC_NO_MEMORY;
  } else if (size > 0 && std::fread(buffer, 1, size, f) != size) {
    sm::report(session, sm::kMsgReadFailed, {path, int32_t{errno}}, __LINE__);
    rc = QVR_RC_FAILURE;
  }
  if (rc == QVR_RC_OK) {
    // A pass-through stream hands the buffer on whole and then the end call.
    QvrSmStream* stream = sm::openStream(session, 'D', 'D', 0, 0, sink, session->callbackCookie, &rc);
    if (stream != nullptr) {
      // The stream was not told that it owns its input, so it copies the bytes and the buffer
      // stays ours to free.
      if (size > 0 && QvrSm_StreamWrite(stream, buffer, size) == 0) buffer = nullptr;
      QvrSm_StreamWrite(stream, nullptr, 0);
      const QvrReqRc streamRc = QvrSm_StreamRc(stream);
      const QvrReqRc closeRc = QvrSm_StreamClose(stream);
      rc = streamRc != QVR_RC_OK ? streamRc : closeRc;
    }
  }
  std::free(buffer);
  if (std::fclose(f) != 0 && rc == QVR_RC_OK) {
    sm::report(session, sm::kMsgCloseFailed, {path, int32_t{errno}}, __LINE__);
    rc = QVR_RC_FAILURE;
  }
  return rc;
}
