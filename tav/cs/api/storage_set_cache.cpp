// The handle's cache of storage sets: every retrieval, resource fetch and
// store of a document needs the set of its application group, fetched once
// per handle.
#include "tav/cs/api/handle_state.h"
#include "tav/cs/api/qvrcs_private.h"
#include "tav/cs/wire/qvrcatreq.h"

namespace ostrell::cs {
namespace {

// Nodes of a cached set are served through the handle's own session.
QvrSession* noServerDefinition(void*, const char*, QvrServerInfo*) { return nullptr; }

}  // namespace

QvrStorageSetInfo* storageSetForGroup(QvrHandle* handle, const QvrAppGroupInfo* group) {
  if (handle == nullptr || group == nullptr) return nullptr;
  HandleState* state = handleState(handle);
  if (state == nullptr) return nullptr;
  for (QvrStorageSetInfo* set : state->storageSets) {
    if (set != nullptr ? set->sid == group->sid : group->sid == 0) return set;
  }
  QvrStorageSetInfo* set = nullptr;
  if (group->sid != 0) {
    // A failed fetch leaves an entry without set; the next call asks again.
    if (QvrReq_GetStorageSet(&handle->session, group->sid, &noServerDefinition, &set) != QVR_RC_OK) set = nullptr;
  }
  state->storageSets.push_back(set);
  return set;
}

}  // namespace ostrell::cs
