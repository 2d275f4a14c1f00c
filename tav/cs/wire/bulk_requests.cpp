// Bulk retrieval (97), bulk text search (104) and named-object retrieval
// (111): the request for a remote session, the in-process side for a local one.
#include <mutex>

#include "tav/cs/rt/qvrmsg.h"
#include "tav/cs/rt/qvrreport.h"
#include "tav/cs/wire/qvrbulk.h"
#include "tav/cs/wire/qvrcatreq.h"
#include "tav/cs/wire/qvrlocalreq.h"
#include "tav/cs/wire/query_internal.h"

namespace {

// Carries bulk retrieval, bulk text search and named-object retrieval to wherever the session's
// archive runs. A remote session sends the request code and arguments through QvrComm_Request; a
// local one calls a function from the table that QvrReq_RegisterInProcessBulk sets. That table is
// shared by the whole process and has to be filled before the first local request, which otherwise
// gets the result of QvrReq_LocalPartMissing. Each request runs between QvrReq_BeginCall and
// QvrReq_EndCall and delivers its results through the caller's callbacks.
enum BulkRequestCode : int32_t { kBulkRetrieve = 97, kBulkTextSearch = 104, kNamedObject = 111 };

using ostrell::wire::isLocal;
using ostrell::wire::kSourceFile;
using ostrell::wire::serverMode;

struct InProcess {
  std::mutex lock;
  QvrInProcessBulkOps ops{};
};

// The static is built on first use, so registration also works while other globals are still being
// initialised.
InProcess& inProcess() {
  static InProcess p;
  return p;
}

// Returns a copy so that the lock is not held during a long operation, and a new registration
// cannot change the table in the middle of a request.
QvrInProcessBulkOps operations() {
  InProcess& p = inProcess();
  std::lock_guard guard(p.lock);
  return p.ops;
}

}  // namespace

extern "C" {

QvrReqRc QvrReq_BulkRetrieve(QvrSession* session, int keepCompression, int notes, QvrNextDocFn supplier,
                             QvrBulkDocFn documentStart, QvrCompressNoticeFn notice, QvrDataFn sink) {
  if (session == nullptr) return QVR_RC_FAILURE;
  QvrReqRc rc = QvrReq_BeginCall(session);
  if (rc != QVR_RC_OK) return rc;
  if (!isLocal(session)) {
    // The notice callback has no part in the remote request; only the local engine receives it.
    rc = QvrComm_Request(session, kBulkRetrieve, keepCompression, notes & 0xFF, supplier, documentStart, sink);
  } else if (const QvrInProcessBulkOps ops = operations(); ops.bulkRetrieve == nullptr) {
    rc = QvrReq_LocalPartMissing("the bulk retrieval engine");
  } else {
    int32_t uid = 0;
    // Stays null when notes are not asked for or there is no logon record. Otherwise it points at
    // the local uid, which is valid only during the call.
    const int32_t* noteUid = nullptr;
    if (notes == 'Y' && session->logonInfo != nullptr) {
      uid = session->logonInfo->uid;
      noteUid = &uid;
    }
    rc = ops.bulkRetrieve(session, serverMode(session) ? 1 : 0, keepCompression, noteUid, supplier, documentStart,
                          notice, sink);
  }
  return QvrReq_EndCall(session, rc);
}

QvrReqRc QvrReq_BulkRetrieveFromNode(QvrSession* session, QvrStorageSetInfo* set, QvrDocRecord* doc,
                                     int keepCompression, int notes, QvrNextDocFn supplier,
                                     QvrBulkDocFn documentStart, QvrDataFn sink) {
  if (session == nullptr) return QVR_RC_FAILURE;
  QvrSession* serving = nullptr;
  // No begin call is made here, because QvrReq_BulkRetrieve makes it on the serving session.
  const QvrReqRc rc =
      ostrell::wire::query::nodeSessionFor(session, set, doc != nullptr ? doc->locator : nullptr, &serving);
  if (rc != QVR_RC_OK) return rc;
  return QvrReq_BulkRetrieve(serving, keepCompression, notes, supplier, documentStart, nullptr, sink);
}

QvrReqRc QvrReq_BulkTextSearch(QvrSession* session, QvrTextSearchTerm* search, QvrNextDocFn next,
                               QvrTextHitFn found) {
  if (session == nullptr) return QVR_RC_FAILURE;
  QvrReqRc rc = QvrReq_BeginCall(session);
  if (rc != QVR_RC_OK) return rc;
  if (!isLocal(session)) {
    rc = QvrComm_Request(session, kBulkTextSearch, search, next, found);
  } else {
    const QvrInProcessBulkOps ops = operations();
    // The query's own batches are searched as the client's documents.
    const int asServer = serverMode(session) && next != &QvrReq_SearchBatchProvider ? 1 : 0;
    rc = ops.textSearch == nullptr ? QvrReq_LocalPartMissing("the server-side document search")
                                   : ops.textSearch(session, asServer, search, next, found);
    // A cancelled search is a normal end and is not logged as a failure.
    if (rc != QVR_RC_OK && rc != QVR_RC_CANCELLED) {
      QvrReq_LogMessage(session, QVR_MSG_BULK_TEXT_SEARCH_FAILED, 'S', kSourceFile, 'I', int32_t{__LINE__}, 'V');
    }
  }
  return QvrReq_EndCall(session, rc);
}

QvrReqRc QvrReq_RetrieveNamedObject(QvrSession* session, const char* name, QvrDataFn sink) {
  if (session == nullptr) return QVR_RC_FAILURE;
  QvrReqRc rc = QvrReq_BeginCall(session);
  if (rc != QVR_RC_OK) return rc;
  if (!isLocal(session)) {
    rc = QvrComm_Request(session, kNamedObject, name, sink);
  } else {
    const QvrInProcessBulkOps ops = operations();
    rc = ops.deliverFile == nullptr ? QvrReq_LocalPartMissing("the file delivery")
                                    : ops.deliverFile(session, name, sink);
  }
  return QvrReq_EndCall(session, rc);
}

void QvrReq_RegisterInProcessBulk(const QvrInProcessBulkOps* ops) {
  InProcess& p = inProcess();
  std::lock_guard guard(p.lock);
  // Null empties the table; requests already running go on with their own copy.
  p.ops = ops != nullptr ? *ops : QvrInProcessBulkOps{};
}

}  // extern "C"
