// The local archive's lookups as the request layer reaches them.
#include <cstdio>
#include <mutex>

#include "tav/cs/wire/qvrlocalreq.h"

namespace {

// Keeps one process-wide copy of the local archive's function table behind a mutex. Registration
// replaces it as a whole and callers get a copy, so a call under way keeps the table it fetched
// even when another is registered meanwhile.
struct LocalRequests {
  std::mutex lock;
  QvrLocalRequestOps ops{};
};

LocalRequests& localRequests() {
  static LocalRequests r;
  return r;
}

}  // namespace

extern "C" {

void QvrReq_RegisterLocalRequests(const QvrLocalRequestOps* ops) {
  LocalRequests& r = localRequests();
  std::lock_guard guard(r.lock);
  r.ops = ops != nullptr ? *ops : QvrLocalRequestOps{};
}

QvrLocalRequestOps QvrReq_LocalRequests(void) {
  LocalRequests& r = localRequests();
  std::lock_guard guard(r.lock);
  return r.ops;
}

QvrReqRc QvrReq_LocalPartMissing(const char* what) {
  std::fprintf(stderr, "qvr request layer: %s is not available in this program\n", what);
  return QVR_RC_FAILURE;
}

}  // extern "C"
