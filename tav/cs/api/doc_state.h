// What a handle keeps for open documents, retrieval, notes and views.
// Private to tav/cs/api.
#pragma once

#include <cstdint>

#include "tav/cs/api/qvrcs_doc.h"

namespace ostrell::cs {

struct DocState {
};

}  // namespace ostrell::cs
