// Logging a handle off: the logoff exit, what the logon layers hold, and the
// handle's removal from the live list.

#include "tav/cs/api/doc_state.h"
#include "tav/cs/api/handle_state.h"
#include "tav/cs/api/qvrcs_private.h"
#include "tav/cs/wire/qvrcatreq.h"
#include "tav/cs/wire/qvrlogon.h"
#include "tav/cs/wire/qvrsysreq.h"

namespace ostrell::cs {

void releaseLogonState(QvrHandle* handle, uint8_t variant) {
  HandleState* state = handleState(handle, false);
  releaseDocState(handle);
  if (state != nullptr) {
    // Open folders close (freeing their hits) before the folder records go.
    releaseFolderList(handle, *state);
  }
  releaseCaches(handle);
  releasePrintState(handle);  // printers, profiles, page-index converter
  if (state != nullptr) {
    for (QvrStorageSetInfo* set : state->storageSets) QvrReq_FreeStorageSet(set);
    state->storageSets.clear();
  }
  QvrSession* s = &handle->session;
  if (variant == 0) {
    // The logoff request frees the logon record and the system parameters.
    QvrReq_Logoff(s);
  } else {
    QvrReq_Disconnect(s);
    QvrReq_FreeLogonInfo(s->logonInfo);
    s->logonInfo = nullptr;
    QvrReq_FreeSystemParms(s->systemParms);
    s->systemParms = nullptr;
  }
}

void freeGroupList(QvrHandle* handle) {
  HandleState* state = handleState(handle, false);
  if (state == nullptr) return;
  for (QvrGroupInfo* g : state->groups) QvrReq_FreeGroupInfo(g);
  state->groups.clear();
  state->groupsLoaded = false;
  // The handle goes next: what the other layers kept beside it goes with it.
  releaseDocState(handle);
  releaseFolderList(handle, *state);
  releaseCaches(handle);
  releasePrintState(handle);
  for (QvrStorageSetInfo* set : state->storageSets) QvrReq_FreeStorageSet(set);
  dropHandleState(handle);
}

}  // namespace ostrell::cs

using namespace ostrell::cs;

extern "C" {

void QvrCs_Logoff(QvrHandle* handle, uint8_t variant) {
  QvrHandle* h = nullptr;
  {
    // Only a handle of the live list is ours to free: a second logoff of the
    // same handle, or a pointer that never was a handle, is left alone.
    Mutex1Lock lock;
    for (QvrHandle* live = library().first; live != nullptr; live = live->next) {
      if (live == handle) h = live;
    }
  }
  if (h == nullptr) return;
  if (h->loggedOn != 0) {
    callLogoffExit(h);
    releaseLogonState(h, variant);
    h->loggedOn = 0;
  }
  unlinkAndFreeHandle(h);
}

}  // extern "C"
