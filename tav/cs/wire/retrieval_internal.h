// What the retrieval and note requests share: the registered table of the
// local layer's operations.
#pragma once

#include "tav/cs/wire/qvrretrieve.h"
#include "tav/cs/wire/request_common.h"

namespace ostrell::wire {

// A copy of the registered table.
QvrLocalRetrievalOps localRetrieval();
// Says on standard error that a local request needs a part this program
// lacks; answers QVR_RC_FAILURE.
QvrReqRc localPartMissing(const char* what);

}  // namespace ostrell::wire
