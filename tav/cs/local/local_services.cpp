// Everything a local session needs of the request layer, registered in one
// place: library start and the test peer that serves an archive both call it,
// so the two cannot drift apart.
#include "tav/cs/local/qvrbulkrun.h"
#include "tav/cs/local/qvrlocal.h"
#include "tav/cs/local/qvrlocalretr.h"
#include "tav/cs/local/qvrsegment.h"
#include "tav/cs/local/qvrsm.h"
#include "tav/cs/wire/exit_binding.h"
#include "tav/cs/wire/qvrcatreq.h"
#include "tav/cs/wire/qvrquery.h"
#include "tav/cs/wire/qvrretrieve.h"
#include "tav/cs/wire/qvrsyslog.h"

extern "C" {

void QvrLocal_RegisterServices(void) {
  // The request layer's bracket opens and closes local archives through
  // the local archive's own operations.
  QvrLocal_RegisterWithRequestLayer();
  // The in-process storage manager serves the object requests of local
  // sessions; it asks the external cache exit through the exit binding.
  QvrSm_RegisterWithRequestLayer();
  QvrSm_SetExternalCacheExit(QvrUserExit_ExternalCache);
  // Bulk retrieval, server print and file delivery of local sessions.
  QvrBulk_RegisterWithRequestLayer();
  // Document, resource and note requests of local sessions, and hits
  // packed into the caller's record form.
  QvrLocal_RegisterRetrieval();
  QvrReq_RegisterDocRecordPacker();
  QvrReq_RegisterMessageReporting();
  // A local session's first call loads its archive's System Log group,
  // which only the catalogue requests can look up.
  QvrReq_RegisterCatalogRequests();
  // Document store, index load, query and row rewrite of local sessions;
  // System Log messages are stored through them.
  static const QvrLocalQueryOps kLocalQuery{
      &QvrLocal_AddSegment, &QvrLocal_FillSegment, &QvrLocal_NextSegmentId, &QvrLocal_GetSegmentRange,
      &QvrLocal_UpdateSegment, &QvrLocal_LoadRows, &QvrLocal_Query, &QvrLocal_QueryNext, &QvrSm_AppendToLoadObject,
      &QvrLocal_RewriteRow};
  QvrReq_RegisterStoreRequests(&kLocalQuery);
}

}  // extern "C"
