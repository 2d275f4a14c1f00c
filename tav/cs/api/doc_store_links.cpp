// Stand-ins for two calls of the hit-list and search layers that the
// document store uses, for a build that does not link those layers. Their
// own definitions replace these wherever they are linked.
#include <cstdint>

#include "tav/cs/api/handle_state.h"
#include "tav/cs/api/qvrcs_hits.h"
#include "tav/cs/api/qvrcs_private.h"
#include "tav/cs/wire/qvrretrieve.h"

extern "C" {

// A hit outside any hit list: announced, taken out of the open documents
// and freed with its record.
__attribute__((weak)) void QvrCs_FreeHit(QvrHandle* handle, void*, QvrHit* hit) {
  if (hit == nullptr) return;
  if (QvrHitFreedHook hook = ostrell::cs::library().hooks.hitFreed) hook(hit);
  if (ostrell::cs::HandleState* state = ostrell::cs::handleState(ostrell::cs::self(handle), false)) {
    for (QvrOpenDoc* d = state->docs.first; d != nullptr; d = d->next) {
      if (d->hit == hit) d->hit = nullptr;
    }
  }
  QvrReq_FreeHitValues(hit->group, hit->doc);
}

// No relative dates: only the field's own date format reads a date.
__attribute__((weak)) int QvrCs_ParseRelativeDate(const char*, char, char, const char*, int64_t*, int64_t*) {
  return -1;
}

}  // extern "C"
