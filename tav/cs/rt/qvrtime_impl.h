// Internals of qvrtime.h that its tests reach. Private to tav/cs/rt.
#pragma once

#include <cstdint>

#include "tav/cs/rt/qvrtime.h"

namespace ostrell::rt::time {

// QvrTime_Now for the moment `utcSeconds` (seconds since 1970, UTC) instead of
// the system clock.
int64_t nowAt(int64_t utcSeconds, QvrDateType type);

}  // namespace ostrell::rt::time
