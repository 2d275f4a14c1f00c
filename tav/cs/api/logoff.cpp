// Logging a handle off: the logoff exit, what the logon layers hold, and the
// handle's removal from the live list.
#include <cstdio>
#include <cstdlib>

#include "tav/cs/api/qvrcs_private.h"

namespace ostrell::cs {

void releaseLogonState(QvrHandle* handle, uint8_t variant) {
  (void)variant;
  // The folder lists, the caches, the storage sets and the logoff or
  // disconnect request are released by the logon layer, which takes over
  // this step. Until that layer is part of the library no handle can hold a
  // server's logon record; one that does was made by code this library does
  // not know, and logging it off here would leave the server session open.
  if (handle->session.logonInfo != nullptr || handle->session.systemParms != nullptr) {
    std::fprintf(stderr, "qvr client services: cannot log off a server session without the logon layer\n");
    std::abort();
  }
}

void freeGroupList(QvrHandle* handle) {
  // The group list joins the handle with the group layer, which frees it here.
  (void)handle;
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
