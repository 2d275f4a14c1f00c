// The retrieval and note operations that a local session's requests take
// from this layer, registered with the request layer at library start.
#include "tav/cs/local/qvrlocal.h"
#include "tav/cs/local/qvrlocalretr.h"
#include "tav/cs/local/qvrsm.h"
#include "tav/cs/wire/qvrretrieve.h"

extern "C" void QvrLocal_RegisterRetrieval(void) {
  QvrLocalRetrievalOps ops{};
  ops.retrieveDocument = &QvrSm_RetrieveDocument;
  ops.retrieveResource = &QvrSm_RetrieveResource;
  ops.retrieveObject = &QvrSm_RetrieveObject;
  ops.locateObject = &QvrSm_LocateObject;
  ops.storeObject = &QvrSm_StoreObject;
  ops.getResource = &QvrLocal_GetResource;
  ops.addNote = &QvrLocal_AddNote;
  ops.deleteNote = &QvrLocal_DeleteNote;
  ops.countNotes = &QvrLocal_CountNotes;
  ops.firstNote = &QvrLocal_RetrieveNotes;
  ops.nextNote = &QvrLocal_NextNote;
  ops.getAgPermissions = &QvrLocal_GetAgPermissions;
  QvrReq_RegisterLocalRetrieval(&ops);
}
