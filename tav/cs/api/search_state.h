// What a handle keeps for folder searches, hit lists and sorting. Private to
// tav/cs/api.
#pragma once

#include <cstdint>

#include "tav/cs/api/qvrcs_hits.h"

namespace ostrell::cs {

struct SearchState {
};

}  // namespace ostrell::cs
