// The requests of storage sets and nodes, server printers, the system
// parameters and the server's text length.
#include <cstdlib>
#include <cstring>

#include "tav/cs/admin/admin_frame.h"
#include "tav/cs/admin/qvradmlocal.h"
#include "tav/cs/admin/qvradmreq.h"
#include "tav/cs/local/qvrlocal.h"
#include "tav/cs/rt/qvrmsg.h"
#include "tav/cs/wire/qvrcatreq.h"
#include "tav/cs/wire/request_headers.h"

using namespace ostrell::admin;

namespace {

// The second option word's bit of a server that measures texts in its own
// code page (request 110).
constexpr uint32_t kServerMeasuresText = 0x1u;

// The authority test before the local call, then the table work.
template <class Body>
QvrReqRc storageChange(QvrSession* s, Body&& body) {
  // The test runs before localCall, so a caller without object authority gets the refusal and the
  // body never starts: a refused add, for example, draws no new node id.
  if (!holds(s, QVR_ADM_OBJECTS)) return QVR_RC_REFUSED;
  return localCall(s, body);
}

// Closes the two text fields in the caller's own record before they are logged as plain strings,
// then returns what QVR_ADM_LOG gives for rc. It has to run after the table work: nid is read
// here, and an add fills it only during that work.
QvrReqRc logNode(QvrSession* s, QvrReqRc rc, int index, QvrStorageNodeInfo* node, int32_t sid) {
  terminateField(node->name);
  terminateField(node->server);
  return QVR_ADM_LOG(s, rc, index, Insert::str(node->name), Insert::str(node->server), Insert::i16(node->nid),
                     Insert::i32(sid));
}

// The set counterpart of logNode. The sid is read from the record at this point, so an add must
// have drawn its id by then.
QvrReqRc logSet(QvrSession* s, QvrReqRc rc, int index, QvrStorageSetInfo* set) {
  terminateField(set->name);
  return QVR_ADM_LOG(s, rc, index, Insert::str(set->name), Insert::i32(static_cast<int32_t>(set->sid)));
}

// Walks the sets of a local archive and hands each one to the callback. It makes no authority
// test, unlike the changes. An archive without sets answers QVR_RC_OK and the callback is not
// called.
QvrReqRc localListSets(QvrSession* s, QvrItemFn callback) {
  return localCall(s, [&]() -> QvrReqRc {
    for (bool first = true;; first = false) {
      // Each pass needs a fresh zeroed record, because the one before it has gone to deliver
      // together with its free function. The walk's position is therefore not carried in the
      // record.
      auto* set = static_cast<QvrStorageSetInfo*>(std::calloc(1, sizeof(QvrStorageSetInfo)));
      if (set == nullptr) return QVR_RC_NO_MEMORY;
      const QvrReqRc rc = first ? QvrLocal_FirstStorageSet(s, set) : QvrLocal_NextStorageSet(s, set);
      // This record was never delivered, so it is freed here. QVR_RC_NOT_FOUND only marks the end
      // of the walk and becomes QVR_RC_OK; any other code goes back as it is, although earlier
      // sets may already have been delivered.
      if (rc != QVR_RC_OK) {
        QvrReq_FreeStorageSet(set);
        return rc == QVR_RC_NOT_FOUND ? QVR_RC_OK : rc;
      }
      deliver(callback, s->callbackCookie, set, QvrReq_FreeStorageSet);
    }
  });
}

// Server printers are not kept on a local archive: what each request answers
// after the authority test.
template <class Body>
QvrReqRc printerChange(QvrSession* s, Body&& body) {
  // Printers ask for system authority, where storage sets and nodes ask for object authority.
  if (!holds(s, QVR_ADM_SYSTEM)) return QVR_RC_REFUSED;
  return localCall(s, body);
}

// The engine hands each id of the printer-permission list as a uint32_t* to
// an item callback with the session's cookie; this turns it into the
// caller's (cookie, id) callback.
struct IdRelay {
  QvrIdFn callback;
  // The caller's own cookie, kept for two uses: relayId passes it on with each id, and the list
  // request puts it back into the session afterwards.
  void* cookie;
};
// Runs once per id while the request is under way. The id is only read, and the answer is 1 even
// when the caller gave no callback.
int relayId(void* cookie, void* id) {
  auto* relay = static_cast<IdRelay*>(cookie);
  // The bits stay the same and only the sign changes: an id of 4294967295 reaches the caller as
  // -1.
  if (relay->callback != nullptr) relay->callback(relay->cookie, static_cast<int32_t>(*static_cast<uint32_t*>(id)));
  return 1;
}

}  // namespace

extern "C" {

// Gives runRequest two routes, one that sends the request to a server and one that works on the
// local archive's tables. The other changes below have the same shape; only the local route tests
// authority and writes the log line here.
QvrReqRc QvrReq_AddStorageNode(QvrSession* session, QvrStorageNodeInfo* node, int32_t sid) {
  if (node == nullptr) return QVR_RC_FAILURE;
  return runRequest(
      session,
      [&] { return QvrComm_Request(session, QVR_REQ_ADD_STORAGE_NODE, node, static_cast<uint32_t>(sid)); },
      [&] {
        QvrReqRc rc = storageChange(session, [&]() -> QvrReqRc {
          // The new id goes straight into the caller's record, where both the table write and the
          // log line pick it up. If no id can be drawn, no row is written and that code is the
          // answer.
          if (QvrReqRc r = QvrLocal_NewNodeId(session, &node->nid); r != QVR_RC_OK) return r;
          return QvrLocal_AddStorageNode(session, sid, node);
        });
        return logNode(session, rc, QVR_MSG_STORAGE_NODE_ADD, node, sid);
      });
}

QvrReqRc QvrReq_DeleteStorageNode(QvrSession* session, QvrStorageNodeInfo* node, int32_t sid) {
  if (node == nullptr) return QVR_RC_FAILURE;
  return runRequest(
      session,
      [&] { return QvrComm_Request(session, QVR_REQ_DELETE_STORAGE_NODE, node, static_cast<uint32_t>(sid)); },
      [&] {
        QvrReqRc rc =
            storageChange(session, [&] { return QvrLocal_DeleteStorageNodes(session, sid, node->nid); });
        return logNode(session, rc, QVR_MSG_STORAGE_NODE_DELETE, node, sid);
      });
}

// No id is drawn here: the node keeps the nid that the caller's record holds.
QvrReqRc QvrReq_UpdateStorageNode(QvrSession* session, QvrStorageNodeInfo* node, int32_t sid) {
  if (node == nullptr) return QVR_RC_FAILURE;
  return runRequest(
      session,
      [&] { return QvrComm_Request(session, QVR_REQ_UPDATE_STORAGE_NODE, node, static_cast<uint32_t>(sid)); },
      [&] {
        QvrReqRc rc = storageChange(session, [&] { return QvrLocal_UpdateStorageNode(session, sid, node); });
        return logNode(session, rc, QVR_MSG_STORAGE_NODE_UPDATE, node, sid);
      });
}

QvrReqRc QvrReq_AddStorageSet(QvrSession* session, QvrStorageSetInfo* set) {
  if (set == nullptr) return QVR_RC_FAILURE;
  return runRequest(
      session, [&] { return QvrComm_Request(session, QVR_REQ_ADD_STORAGE_SET, set); },
      [&] {
        QvrReqRc rc = storageChange(session, [&]() -> QvrReqRc {
          // The id must be drawn before the row is written, since QvrLocal_AddStorageSet gets
          // nothing but this record to work from.
          if (QvrReqRc r = QvrLocal_NewStorageSetId(session, set); r != QVR_RC_OK) return r;
          return QvrLocal_AddStorageSet(session, set);
        });
        return logSet(session, rc, QVR_MSG_STORAGE_SET_ADD, set);
      });
}

// On a local archive the set's nodes go first and the set itself last. The nid of 0 passed to the
// node removal means all nodes of the set.
QvrReqRc QvrReq_DeleteStorageSet(QvrSession* session, QvrStorageSetInfo* set) {
  if (set == nullptr) return QVR_RC_FAILURE;
  return runRequest(
      session, [&] { return QvrComm_Request(session, QVR_REQ_DELETE_STORAGE_SET, set); },
      [&] {
        const auto sid = static_cast<int32_t>(set->sid);
        QvrReqRc rc = storageChange(session, [&]() -> QvrReqRc {
          // The node removal refuses a set that an application group names,
          // so such a set keeps its nodes as well.
          QvrReqRc r = QvrLocal_DeleteStorageNodes(session, sid, 0);
          // A set without nodes answers QVR_RC_NOT_FOUND here and is still deleted. Any other
          // failure stops before the set is touched.
          if (r != QVR_RC_OK && r != QVR_RC_NOT_FOUND) return r;
          return QvrLocal_DeleteStorageSet(session, sid);
        });
        return logSet(session, rc, QVR_MSG_STORAGE_SET_DELETE, set);
      });
}

QvrReqRc QvrReq_UpdateStorageSet(QvrSession* session, QvrStorageSetInfo* set) {
  if (set == nullptr) return QVR_RC_FAILURE;
  return runRequest(
      session, [&] { return QvrComm_Request(session, QVR_REQ_UPDATE_STORAGE_SET, set); },
      [&] {
        QvrReqRc rc = storageChange(session, [&] { return QvrLocal_UpdateStorageSet(session, set); });
        return logSet(session, rc, QVR_MSG_STORAGE_SET_UPDATE, set);
      });
}

// The server route passes the callback along with the request; the local route calls it from
// localListSets.
QvrReqRc QvrReq_ListStorageSets(QvrSession* session, QvrItemFn callback) {
  return runRequest(
      session, [&] { return QvrComm_Request(session, QVR_REQ_LIST_STORAGE_SETS, callback); },
      [&] { return localListSets(session, callback); });
}

QvrReqRc QvrReq_AddPrinter(QvrSession* session, QvrPrinterInfo* printer) {
  if (printer == nullptr) return QVR_RC_FAILURE;
  return runRequest(
      session, [&] { return QvrComm_Request(session, QVR_REQ_ADD_PRINTER, printer); },
      [&] {
        return printerChange(session, [&]() -> QvrReqRc {
          // The local answers come in a fixed order: the refusal for missing authority, then a
          // failure to draw an id, then the unsupported answer. No printer is stored on this
          // route.
          if (QvrReqRc r = QvrLocal_NewPrinterId(session, printer); r != QVR_RC_OK) return r;
          return QvrLocal_Unsupported(session);
        });
      });
}

// Locally this answers as for an empty list, not as unsupported: with no printers kept there,
// there is none to delete.
QvrReqRc QvrReq_DeletePrinter(QvrSession* session, QvrPrinterInfo* printer) {
  if (printer == nullptr) return QVR_RC_FAILURE;
  return runRequest(
      session, [&] { return QvrComm_Request(session, QVR_REQ_DELETE_PRINTER, printer); },
      [&] { return printerChange(session, [&] { return QvrLocal_NoItems(session); }); });
}

QvrReqRc QvrReq_UpdatePrinter(QvrSession* session, QvrPrinterInfo* printer) {
  if (printer == nullptr) return QVR_RC_FAILURE;
  return runRequest(
      session, [&] { return QvrComm_Request(session, QVR_REQ_UPDATE_PRINTER, printer); },
      [&] { return printerChange(session, [&] { return QvrLocal_Unsupported(session); }); });
}

QvrReqRc QvrReq_AddPrinterPerm(QvrSession* session, QvrPrinterInfo* printer, QvrUserInfo* user, QvrGroupInfo* group) {
  if (printer == nullptr) return QVR_RC_FAILURE;
  return runRequest(
      session, [&] { return QvrComm_Request(session, QVR_REQ_ADD_PRINTER_PERM, printer, user, group); },
      [&] { return printerChange(session, [&] { return QvrLocal_Unsupported(session); }); });
}

QvrReqRc QvrReq_DeletePrinterPerm(QvrSession* session, QvrPrinterInfo* printer, QvrUserInfo* user,
                                  QvrGroupInfo* group) {
  if (printer == nullptr) return QVR_RC_FAILURE;
  return runRequest(
      session, [&] { return QvrComm_Request(session, QVR_REQ_DELETE_PRINTER_PERM, printer, user, group); },
      [&] { return printerChange(session, [&] { return QvrLocal_NoItems(session); }); });
}

// On a local archive the list is empty, so the answer is QVR_RC_OK without a callback and without
// an authority test.
QvrReqRc QvrReq_ListPrinterPerms(QvrSession* session, QvrPrinterInfo* printer, QvrIdFn callback) {
  if (printer == nullptr) return QVR_RC_FAILURE;
  return runRequest(
      session,
      [&] {
        IdRelay relay{callback, session->callbackCookie};
        // The engine passes the session's cookie to the callback, so the relay takes its place for
        // the length of this request. The relay lives on the stack, which is enough because the
        // ids arrive before QvrComm_Request returns.
        session->callbackCookie = &relay;
        QvrReqRc rc = QvrComm_Request(session, QVR_REQ_LIST_PRINTER_PERMS, printer, &relayId);
        // Must run whatever rc is: a return before this line would leave the session pointing at a
        // relay that no longer exists.
        session->callbackCookie = relay.cookie;
        return rc;
      },
      [] { return QVR_RC_OK; });
}

QvrReqRc QvrReq_UpdateSystemParms(QvrSession* session, QvrSystemParms* parms) {
  if (parms == nullptr) return QVR_RC_FAILURE;
  // The code is kept rather than returned at once, because the session's own copy may change only
  // after the write was accepted. After a failure the old parameters stay in force.
  const QvrReqRc rc = runRequest(
      session, [&] { return QvrComm_Request(session, QVR_REQ_UPDATE_SYSTEM_PARMS, parms); },
      [&] {
        QvrReqRc r = localCall(session, [&]() -> QvrReqRc {
          if (!holds(session, QVR_ADM_SYSTEM)) return QVR_RC_REFUSED;
          return QvrLocal_WriteSystemParams(session, parms);
        });
        return logChange(session, r, QVR_MSG_SYSTEM_UPDATE, {}, __LINE__);
      });
  // The running session follows the new password rules and time-out.
  if (rc == QVR_RC_OK && session->systemParms != nullptr) *session->systemParms = *parms;
  return rc;
}

QvrReqRc QvrReq_GetServerTextLength(QvrSession* session, const char* text, int32_t* length) {
  // The session is tested here because its option flags are read before runRequest gets it.
  if (session == nullptr || text == nullptr || length == nullptr) return QVR_RC_FAILURE;
  *length = static_cast<int32_t>(std::strlen(text));
  // On a local archive, or with a server that does not set the bit, the byte count already stored
  // is the answer: "abc" gives 3 and no request is sent.
  if (isLocal(session) || (session->info.optionFlags2 & kServerMeasuresText) == 0) return QVR_RC_OK;
  uint32_t measured = 0;
  const QvrReqRc rc = runRequest(
      session, [&] { return QvrComm_Request(session, QVR_REQ_TEXT_LENGTH, text, &measured); },
      [] { return QVR_RC_OK; });
  // The server's figure is taken only on success, so after a failed request the caller gets the
  // error code while *length still holds the local byte count.
  if (rc == QVR_RC_OK) *length = static_cast<int32_t>(measured);
  return rc;
}

}  // extern "C"
