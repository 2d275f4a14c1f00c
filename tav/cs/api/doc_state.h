// What a handle keeps for open documents, retrieval, notes and views.
// Private to tav/cs/api.
#pragma once

#include <cstdint>

#include "tav/cs/api/qvrcs_doc.h"

namespace ostrell::cs {

struct DocState {
  // The handle's open documents, in opening order; other layers walk it
  // (freeing a hit clears the hit pointer of every document that used it).
  QvrOpenDoc* first = nullptr;
  QvrOpenDoc* last = nullptr;
  int32_t count = 0;
};

}  // namespace ostrell::cs
