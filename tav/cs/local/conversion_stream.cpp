// The conversion stream that every in-process retrieval ends in: the fetched
// bytes are decoded from their stored type, cut to the document, encoded to
// the type the caller asked for and handed to the caller's sink in output
// buffers of a fixed size; and the delivery of documents and resources.
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "tav/cs/local/qvrsm.h"
#include "tav/cs/local/sm_internal.h"

struct QvrSmStream {
  QvrSession* session = nullptr;
  QvrReqRc rc = QVR_RC_OK;
  bool endOfData = false;  // everything is delivered (the sink had its end call)
  bool ownsInput = false;  // the fetcher hands its blocks over
  bool adopted = false;    // the first block was taken over as it was
  bool passThrough = false;
  QvrCmpStream* cmp = nullptr;
  char* out = nullptr;  // from malloc: a sink that keeps it frees it
  size_t outSize = 0;
  size_t outUsed = 0;   // pass-through only: bytes waiting in out
  uint64_t limit = 0;   // pass-through only: 0 none
  uint64_t passed = 0;  // pass-through only
  QvrSmSinkFn sink = nullptr;
  void* context = nullptr;
};

namespace ostrell::sm {
namespace {

// The largest output buffer, and the size of every one not bound for the wire.
constexpr size_t kOutputSize = 131068;

std::atomic<QvrSmSinkFn> gRecordWriter{nullptr};
std::atomic<uint32_t (*)(void*)> gRecordCapacity{nullptr};
// The file route: the sink whose stored data may go straight from the
// object's file, and what takes it. Both are set before any retrieval.
std::atomic<QvrSmSinkFn> gRouteSink{nullptr};
std::atomic<QvrSmRangeFn> gRouteRange{nullptr};
std::atomic<QvrSmRangeWantedFn> gRouteWanted{nullptr};

size_t outputSizeFor(QvrSmSinkFn sink, void* context) {
  QvrSmSinkFn writer = gRecordWriter.load();
  auto capacity = gRecordCapacity.load();
  if (writer != nullptr && sink == writer && capacity != nullptr) {
    const uint32_t c = capacity(context);
    if (c > 0) return std::min<size_t>(c, kOutputSize);
  }
  return kOutputSize;
}

bool ensureOutput(QvrSmStream& s) {
  if (s.out != nullptr) return true;
  s.out = static_cast<char*>(std::malloc(s.outSize));
  if (s.out == nullptr) {
    s.rc = QVR_RC_NO_MEMORY;
    return false;
  }
  s.outUsed = 0;
  return true;
}

// Hands n bytes of the output buffer to the sink; a sink that keeps the
// buffer owns it from then on.
void handOut(QvrSmStream& s, size_t n) {
  if (s.sink(s.context, s.out, static_cast<uint32_t>(n)) == 0) s.out = nullptr;
  s.outUsed = 0;
}

void finishOutput(QvrSmStream& s) {
  if (s.endOfData) return;
  s.endOfData = true;
  s.sink(s.context, nullptr, 0);
}

// Stored to stored from offset 0: the bytes are only counted against the limit
// and gathered into output buffers; the first owned block goes on as it is.
bool passWrite(QvrSmStream& s, char* block, uint32_t count) {
  uint64_t n = count;
  if (s.limit != 0) n = std::min<uint64_t>(n, s.limit - s.passed);
  if (s.ownsInput && !s.adopted && s.out == nullptr && n > 0) {
    s.adopted = true;
    s.passed += n;
    // Taken over: a sink that leaves it gives it back to the stream, which is done with it.
    if (s.sink(s.context, block, static_cast<uint32_t>(n)) != 0) std::free(block);
    if (s.limit != 0 && s.passed >= s.limit) finishOutput(s);
    return true;
  }
  const char* p = block;
  while (n > 0) {
    if (!ensureOutput(s)) return false;
    const size_t c = std::min<uint64_t>(n, s.outSize - s.outUsed);
    std::memcpy(s.out + s.outUsed, p, c);
    s.outUsed += c;
    s.passed += c;
    p += c;
    n -= c;
    if (s.outUsed == s.outSize) handOut(s, s.outUsed);
  }
  if (s.limit != 0 && s.passed >= s.limit) {
    if (s.outUsed > 0) handOut(s, s.outUsed);
    finishOutput(s);
  }
  return false;
}

void passEnd(QvrSmStream& s) {
  // Fewer bytes than the locator names: the object was cut short.
  if (s.limit != 0 && s.passed < s.limit) {
    s.rc = QVR_RC_FAILURE;
    return;
  }
  if (s.outUsed > 0) handOut(s, s.outUsed);
  finishOutput(s);
}

// Runs the compression stream over the block (count 0: the end mark).
void codedWrite(QvrSmStream& s, const void* block, uint32_t count) {
  for (;;) {
    if (!ensureOutput(s)) return;
    size_t produced = 0;
    const int r = QvrCmp_Process(s.cmp, block, count, s.out, s.outSize, &produced);
    if (r == QVRCMP_NEED_INPUT) return;
    if (r == QVRCMP_OUTPUT) {
      if (produced > 0) handOut(s, produced);
      continue;
    }
    if (r == QVRCMP_END) {
      finishOutput(s);
      return;
    }
    s.rc = mapCmpRc(r);
    return;
  }
}

}  // namespace

QvrReqRc mapCmpRc(int rc) {
  if (rc == QVRCMP_OK) return QVR_RC_OK;
  return rc == QVRCMP_NO_MEMORY ? QVR_RC_NO_MEMORY : QVR_RC_FAILURE;
}

QvrSmStream* openStream(QvrSession* session, QvrCompressType inType, QvrCompressType outType, uint32_t off,
                        uint32_t len, QvrSmSinkFn sink, void* context, QvrReqRc* rc) {
  QvrReqRc ignored;
  if (rc == nullptr) rc = &ignored;
  *rc = QVR_RC_OK;
  if (sink == nullptr) {
    *rc = QVR_RC_FAILURE;
    return nullptr;
  }
  if (off == 0 && len == 0 && inType == outType) inType = outType = QVR_CMP_DONE;
  std::unique_ptr<QvrSmStream> s;
  try {
    s = std::make_unique<QvrSmStream>();
  } catch (const std::bad_alloc&) {
    *rc = QVR_RC_NO_MEMORY;
    return nullptr;
  }
  int passThrough = 0;
  const int r = QvrCmp_Open(inType, outType, off, len, &passThrough, &s->cmp);
  if (r != QVRCMP_OK) {
    *rc = mapCmpRc(r);
    return nullptr;
  }
  s->session = session;
  s->passThrough = passThrough != 0;
  s->limit = len;
  s->sink = sink;
  s->context = context;
  s->outSize = outputSizeFor(sink, context);
  return s.release();
}

void streamOwnsInput(QvrSmStream* stream) {
  if (stream != nullptr) stream->ownsInput = true;
}

bool streamStopped(const QvrSmStream* stream) {
  return stream == nullptr || stream->endOfData || stream->rc != QVR_RC_OK;
}

bool streamRoutable(const QvrSmStream* s) {
  // Bytes gathered for the sink go first: the route waits until the output
  // buffer is handed out whole (every fourth piece) rather than cutting it.
  if (s == nullptr || !s->passThrough || !s->ownsInput || s->rc != QVR_RC_OK || s->endOfData || s->outUsed != 0 ||
      s->sink == nullptr || s->sink != gRouteSink.load() || gRouteRange.load() == nullptr)
    return false;
  const QvrSmRangeWantedFn wanted = gRouteWanted.load();
  return wanted == nullptr || wanted(s->context) != 0;
}

uint64_t streamRoute(QvrSmStream* s, int fd, uint64_t offset, uint64_t length) {
  if (!streamRoutable(s)) return 0;
  uint64_t n = length;
  if (s->limit != 0) n = std::min<uint64_t>(n, s->limit - s->passed);
  if (n == 0) return 0;
  // A route that claims more than it was offered took no more than that.
  const uint64_t taken = std::min(gRouteRange.load()(s->context, fd, offset, n), n);
  s->passed += taken;
  if (s->limit != 0 && s->passed >= s->limit) finishOutput(*s);
  return taken;
}

QvrReqRc deliver(QvrSession* session, const QvrAppGroupInfo* group, const QvrStorageNodeInfo* primary,
                 const QvrDocRecord* hit, const std::string& objectName, const QvrDocLocator* locator,
                 QvrCompressType inType, QvrCompressType outType, uint32_t off, uint32_t len, uint32_t compOff,
                 uint32_t compLen, QvrSmSource* source, QvrSmSinkFn sink) {
  QvrReqRc rc = QVR_RC_OK;
  QvrSmStream* stream = QvrSm_StreamOpen(session, inType, outType, off, len, sink, &rc);
  if (stream == nullptr) return rc;
  QvrSmSource src = QVR_SM_RETRIEVE_ALL;
  void* previous = session->callbackCookie;
  session->callbackCookie = stream;
  rc = QvrSm_RetrieveObject(session, group, primary, nullptr, &src, hit, objectName.c_str(), locator, compOff, compLen,
                            QvrSm_StreamSink);
  session->callbackCookie = previous;
  if (source != nullptr) *source = src;
  const QvrReqRc streamRc = stream->rc;
  const QvrReqRc closeRc = QvrSm_StreamClose(stream);
  if (rc != QVR_RC_OK) return rc;
  return streamRc != QVR_RC_OK ? streamRc : closeRc;
}

}  // namespace ostrell::sm

using namespace ostrell::sm;

extern "C" {

void QvrSm_SetRecordWriter(QvrSmSinkFn writer, uint32_t (*capacity)(void* context)) {
  gRecordWriter.store(writer);
  gRecordCapacity.store(capacity);
}

void QvrSm_SetFileRoute(QvrSmSinkFn sink, QvrSmRangeFn range, QvrSmRangeWantedFn wanted) {
  gRouteRange.store(range);
  gRouteWanted.store(wanted);
  gRouteSink.store(sink);
}

QvrSmStream* QvrSm_StreamOpen(QvrSession* session, QvrCompressType inType, QvrCompressType outType, uint32_t off,
                              uint32_t len, QvrSmSinkFn sink, QvrReqRc* rc) {
  if (session == nullptr) {
    if (rc != nullptr) *rc = QVR_RC_FAILURE;
    return nullptr;
  }
  return openStream(session, inType, outType, off, len, sink, session->callbackCookie, rc);
}

int QvrSm_StreamWrite(QvrSmStream* s, void* block, uint32_t count) {
  if (s == nullptr) return 1;
  char* data = static_cast<char*>(block);
  if (data == nullptr) {
    // The end of the input: drain what the stream still holds.
    if (count == 0 && s->rc == QVR_RC_OK && !s->endOfData) {
      if (s->passThrough) {
        passEnd(*s);
      } else {
        codedWrite(*s, nullptr, 0);
      }
    }
    return 1;
  }
  bool taken = false;
  if (s->rc == QVR_RC_OK && !s->endOfData && count > 0) {
    if (s->passThrough) {
      taken = passWrite(*s, data, count);
    } else {
      codedWrite(*s, data, count);
    }
  }
  if (!taken && s->ownsInput) std::free(data);
  return taken ? 0 : 1;
}

QvrReqRc QvrSm_StreamRc(const QvrSmStream* stream) { return stream != nullptr ? stream->rc : QVR_RC_FAILURE; }

int QvrSm_StreamEnded(const QvrSmStream* stream) { return stream != nullptr && stream->endOfData ? 1 : 0; }

QvrReqRc QvrSm_StreamClose(QvrSmStream* stream) {
  std::unique_ptr<QvrSmStream> s(stream);
  if (!s) return QVR_RC_OK;
  const QvrReqRc rc = mapCmpRc(QvrCmp_Close(s->cmp));
  std::free(s->out);
  return rc;
}

int QvrSm_StreamSink(void* context, void* buffer, uint32_t count) {
  return QvrSm_StreamWrite(static_cast<QvrSmStream*>(context), buffer, count);
}

QvrReqRc QvrSm_RetrieveDocument(QvrSession* session, const QvrAppGroupInfo* group, const QvrAppInfo* app,
                                const QvrStorageNodeInfo* node, const QvrDocRecord* hit, char dataType,
                                QvrCompressType outType, const QvrResourceInfo* res, QvrSmSource* source,
                                QvrSmSinkFn sink) {
  if (session == nullptr || group == nullptr || app == nullptr || hit == nullptr || hit->locator == nullptr ||
      sink == nullptr) {
    return QVR_RC_FAILURE;
  }
  const QvrDocLocator& loc = *hit->locator;
  if (dataType == app->docType) {
    const std::string name = locatorName(loc);
    const bool large = isLargeObject(name);
    return deliver(session, group, node, hit, name, &loc, loc.compType, outType, loc.off, large ? 0 : loc.len,
                   loc.compOff, loc.compLen, source, sink);
  }
  if (app->docType == 'A' && dataType == 'L') {
    return convertAfpToLine(session, group, app, node, hit, outType, res, source, sink);
  }
  return QVR_RC_FAILURE;
}

QvrReqRc QvrSm_RetrieveResource(QvrSession* session, const QvrAppGroupInfo* group, const QvrStorageNodeInfo* node,
                                QvrCompressType outType, const QvrResourceInfo* res, QvrSmSource* source,
                                QvrSmSinkFn sink) {
  if (session == nullptr || group == nullptr || res == nullptr || sink == nullptr) return QVR_RC_FAILURE;
  const std::string name = std::to_string(res->rid);
  return deliver(session, group, node, nullptr, name, nullptr, static_cast<QvrCompressType>(res->compression), outType,
                 0, 0, 0, 0, source, sink);
}

}  // extern "C"
