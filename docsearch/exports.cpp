// The exit library's exports: DOCSRCH, and its own build of the client
// library's three callbacks for user exits.
#include "docsearch/docsrch.h"
#include "tav/cs/api/qvrexit.h"

extern "C" {

QVR_EXPORT int DOCSRCH(UconvServices* services, QvrAppGroupInfo* group, QvrAppInfo* app, QvrTextSearchTerm* search,
                       const char* path, int* hit) {
  return ostrell::docsearch::docSearch(services, group, app, search, path, hit);
}

// This instance runs no search or retrieval of its own, so no session or
// handle is known to it: there is nothing to yield to and every delivery stops.
QVR_EXPORT int CsYieldControlCallback(void) { return 0; }
QVR_EXPORT uint32_t ExitSearchFolderCallback(uint32_t, QvrExitHit*) { return 0; }
QVR_EXPORT int32_t ExitDataCallback(uint32_t, QvrExitData*) { return 0; }

}  // extern "C"
