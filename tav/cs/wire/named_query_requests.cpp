// Named queries: requests 70 to 73 of a remote session, the local archive's
// named-query files for a local one.
#include <cstdlib>
#include <string>

#include "tav/cs/rt/qvrmsg.h"
#include "tav/cs/rt/qvrreport.h"
#include "tav/cs/wire/qvrcatreq.h"
#include "tav/cs/wire/qvrlocalreq.h"
#include "tav/cs/wire/qvrlogon.h"
#include "tav/cs/wire/request_common.h"
#include "tav/cs/wire/request_headers.h"

namespace {

using ostrell::wire::isLocal;
using ostrell::wire::kSourceFile;

// Folder permission bits that let a user see every named query of the folder.
constexpr uint16_t kFolderQueryAdmin = 0x02 | 0x04;

// Logs a successful local change under one of two message ids: a non-zero owner goes ahead of the
// name, while owner 0 selects the form without it. Arguments go in pairs of type letter and value,
// 'I' for int32_t and 'S' for a string, with 'V' last, so casts and letters must stay in step.
void report(QvrSession* s, int withOwner, int withoutOwner, uint32_t owner, const char* name, uint32_t fid) {
  // A null name is logged as an empty string; the delete request hands its name over without
  // testing it.
  const char* n = name != nullptr ? name : "";
  if (owner != 0) {
    QvrReq_LogMessage(s, withOwner, 'I', static_cast<int32_t>(owner), 'S', n, 'I', static_cast<int32_t>(fid), 'S',
                      kSourceFile, 'I', int32_t{__LINE__}, 'V');
  } else {
    QvrReq_LogMessage(s, withoutOwner, 'S', n, 'I', static_cast<int32_t>(fid), 'S', kSourceFile, 'I',
                      int32_t{__LINE__}, 'V');
  }
}

// Runs one local named-query operation between the local archive's begin
// and end of a call.
template <typename Work>
QvrReqRc local(QvrSession* s, Work&& work) {
  // If the begin fails, neither the work nor the matching end runs.
  QvrReqRc rc = QvrReq_LocalBeginCall(s);
  if (rc != QVR_RC_OK) return rc;
  try {
    rc = work(QvrReq_LocalRequests());
  } catch (...) {
    // Whatever type is thrown becomes this code, so no exception from the work reaches the extern
    // "C" callers and the end below still runs.
    rc = QVR_RC_NO_MEMORY;
  }
  return QvrReq_LocalEndCall(s, rc);
}

QvrReqRc localList(QvrSession* s, const QvrLocalRequestOps& ops, uint32_t fid, QvrItemFn item) {
  // Both steps of the walk are needed, so they are checked before anything is allocated.
  if (ops.listNamedQueries == nullptr || ops.nextNamedQuery == nullptr) {
    return QvrReq_LocalPartMissing("the local named queries");
  }
  // Everyone's queries for an administrator or a folder administrator;
  // otherwise the public ones and the user's own.
  const QvrLogonInfo* logon = s->logonInfo;
  // Either authority bit is enough, and the folder permission lookup is then skipped.
  bool all = logon != nullptr && (logon->authority & (QVR_AUTH_SYSTEM_ADMIN | QVR_AUTH_0010)) != 0;
  if (!all && logon != nullptr && logon->inList != nullptr) {
    if (ops.getFolderPermissions == nullptr) return QvrReq_LocalPartMissing("the local folder permissions");
    QvrFolderPerm perm{};
    QvrReqRc rc = ops.getFolderPermissions(s, static_cast<int32_t>(fid), logon->inList, 0, &perm);
    // Not found just means no extra rights, so the listing goes on with public and own queries;
    // other errors end it.
    if (rc == QVR_RC_OK) {
      // One of the two bits suffices: perms 0x04 gives 0x04 & 0x06 = 0x04 and shows everything,
      // perms 0x01 gives 0 and does not.
      all = (perm.perms & kFolderQueryAdmin) != 0;
    } else if (rc != QVR_RC_NOT_FOUND) {
      return rc;
    }
  }
  // Without logon data this is 0, the same value as a public owner, so only public queries pass
  // the test below.
  const uint32_t own = logon != nullptr ? static_cast<uint32_t>(logon->uid) : 0;
  auto* record = static_cast<QvrNamedQuery*>(std::calloc(1, sizeof(QvrNamedQuery)));
  if (record == nullptr) return QVR_RC_NO_MEMORY;
  QvrReqRc rc = ops.listNamedQueries(s, static_cast<int32_t>(fid), nullptr, record);
  while (rc == QVR_RC_OK) {
    const bool shown = all || record->ownerId == 0 || record->ownerId == own;
    // A zero return from item means the callback keeps the record and must free it later with
    // QvrReq_FreeNamedQuery. A hidden record, a missing callback or a non-zero return leaves it
    // here to be freed.
    if (!shown || item == nullptr || item(s->callbackCookie, record) != 0) QvrReq_FreeNamedQuery(record);
    // The previous record is now either freed or owned by the callback, so each step needs a fresh
    // zeroed one.
    record = static_cast<QvrNamedQuery*>(std::calloc(1, sizeof(QvrNamedQuery)));
    if (record == nullptr) return QVR_RC_NO_MEMORY;
    rc = ops.nextNamedQuery(s, record);
  }
  // The loop ends with one record that was never handed out, the one passed to the step that did
  // not return QVR_RC_OK.
  QvrReq_FreeNamedQuery(record);
  // Not found is how the walk signals its end, so an empty folder also counts as success.
  return rc == QVR_RC_NOT_FOUND ? QVR_RC_OK : rc;
}

}  // namespace

extern "C" {

QvrReqRc QvrReq_AddNamedQuery(QvrSession* session, QvrNamedQuery* query) {
  if (session == nullptr || query == nullptr) return QVR_RC_FAILURE;
  QvrReqRc rc = QvrReq_BeginCall(session);
  if (rc != QVR_RC_OK) return rc;
  if (isLocal(session)) {
    rc = local(session, [&](const QvrLocalRequestOps& ops) {
      return ops.addNamedQuery != nullptr ? ops.addNamedQuery(session, query)
                                          : QvrReq_LocalPartMissing("the local named queries");
    });
    // Logged after the local call has ended but before QvrReq_EndCall, and only on success; the
    // remote branch logs nothing here.
    if (rc == QVR_RC_OK) {
      report(session, QVR_MSG_ID_NAMED_QUERY_ADD, QVR_MSG_NAMED_QUERY_ADD, query->ownerId, query->name,
             query->folderId);
    }
  } else {
    rc = QvrComm_Request(session, QVR_REQ_ADD_NAMED_QUERY, query);
  }
  return QvrReq_EndCall(session, rc);
}

QvrReqRc QvrReq_UpdateNamedQuery(QvrSession* session, QvrNamedQuery* query) {
  if (session == nullptr || query == nullptr) return QVR_RC_FAILURE;
  QvrReqRc rc = QvrReq_BeginCall(session);
  if (rc != QVR_RC_OK) return rc;
  if (isLocal(session)) {
    rc = local(session, [&](const QvrLocalRequestOps& ops) {
      return ops.updateNamedQuery != nullptr ? ops.updateNamedQuery(session, query)
                                             : QvrReq_LocalPartMissing("the local named queries");
    });
    if (rc == QVR_RC_OK) {
      report(session, QVR_MSG_ID_NAMED_QUERY_UPDATE, QVR_MSG_NAMED_QUERY_UPDATE, query->ownerId, query->name,
             query->folderId);
    }
  } else {
    rc = QvrComm_Request(session, QVR_REQ_UPDATE_NAMED_QUERY, query);
  }
  return QvrReq_EndCall(session, rc);
}

QvrReqRc QvrReq_DeleteNamedQuery(QvrSession* session, uint32_t owner, uint32_t fid, const char* name) {
  if (session == nullptr) return QVR_RC_FAILURE;
  QvrReqRc rc = QvrReq_BeginCall(session);
  if (rc != QVR_RC_OK) return rc;
  if (isLocal(session)) {
    rc = local(session, [&](const QvrLocalRequestOps& ops) {
      return ops.deleteNamedQuery != nullptr
                 ? ops.deleteNamedQuery(session, static_cast<int32_t>(owner), static_cast<int32_t>(fid), name)
                 : QvrReq_LocalPartMissing("the local named queries");
    });
    if (rc == QVR_RC_OK) report(session, QVR_MSG_ID_NAMED_QUERY_DELETE, QVR_MSG_NAMED_QUERY_DELETE, owner, name, fid);
  } else {
    rc = QvrComm_Request(session, QVR_REQ_DELETE_NAMED_QUERY, owner, fid, name);
  }
  return QvrReq_EndCall(session, rc);
}

QvrReqRc QvrReq_ListNamedQueries(QvrSession* session, uint32_t fid, QvrItemFn item) {
  if (session == nullptr) return QVR_RC_FAILURE;
  QvrReqRc rc = QvrReq_BeginCall(session);
  if (rc != QVR_RC_OK) return rc;
  if (isLocal(session)) {
    rc = local(session, [&](const QvrLocalRequestOps& ops) { return localList(session, ops, fid, item); });
  } else {
    rc = QvrComm_Request(session, QVR_REQ_LIST_NAMED_QUERIES, fid, item);
    // Gives a remote listing without queries the same result as a local one, where localList makes
    // this change.
    if (rc == QVR_RC_NOT_FOUND) rc = QVR_RC_OK;
  }
  return QvrReq_EndCall(session, rc);
}

void QvrReq_FreeNamedQuery(QvrNamedQuery* query) {
  if (query == nullptr) return;
  // Releases what the record points to, while the free below releases the record itself. It must
  // therefore come from the malloc family, as the calloc in localList does, and never from the
  // stack.
  QvrXdr_Free(QvrXdr_NamedQuery, query);
  std::free(query);
}

}  // extern "C"
