// What the retrieval and note requests share: the local-session test, the
// local archive's bracket around in-process work and the registered table of
// the local layer's operations.
#pragma once

#include "tav/cs/wire/qvrretrieve.h"

namespace ostrell::wire {

inline bool isLocal(const QvrSession* s) { return s->info.protocol == QVR_PROTOCOL_LOCAL; }

// One local-archive call around the in-process work.
template <class Work>
QvrReqRc inLocalCall(QvrSession* s, Work&& work) {
  const QvrReqRc rc = QvrReq_LocalBeginCall(s);
  if (rc != QVR_RC_OK) return rc;
  return QvrReq_LocalEndCall(s, work());
}

// A copy of the registered table.
QvrLocalRetrievalOps localRetrieval();
// Says on standard error that a local request needs a part this program
// lacks; answers QVR_RC_FAILURE.
QvrReqRc localPartMissing(const char* what);

}  // namespace ostrell::wire
