// The local archive's lookups as the request layer reaches them.
#include <cstdio>
#include <mutex>

#include "tav/cs/wire/qvrlocalreq.h"

namespace {

struct Registered {
  std::mutex lock;
  QvrLocalRequestOps ops{};
};

Registered& registered() {
  static Registered r;
  return r;
}

}  // namespace

extern "C" {

void QvrReq_RegisterLocalRequests(const QvrLocalRequestOps* ops) {
  Registered& r = registered();
  std::lock_guard guard(r.lock);
  r.ops = ops != nullptr ? *ops : QvrLocalRequestOps{};
}

QvrLocalRequestOps QvrReq_LocalRequests(void) {
  Registered& r = registered();
  std::lock_guard guard(r.lock);
  return r.ops;
}

QvrReqRc QvrReq_LocalPartMissing(const char* what) {
  std::fprintf(stderr, "qvr request layer: %s is not available in this program\n", what);
  return QVR_RC_FAILURE;
}

}  // extern "C"
