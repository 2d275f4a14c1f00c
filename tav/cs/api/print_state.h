// What a handle keeps for permissions, server printers, print and fax
// profiles, document store and page-index access. Private to tav/cs/api.
#pragma once

#include <cstdint>

#include "tav/cs/api/qvrcs_doc.h"

namespace ostrell::cs {

struct PrintState {
};

}  // namespace ostrell::cs
