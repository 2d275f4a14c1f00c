/* Catalogue requests: groups, folders, folder definitions with their
 * application groups, user views, storage sets with their node sessions,
 * and named queries.
 *
 * A remote session sends one request each (13, 19, 20, 41, 43, 53, 70 to
 * 73) and hands every decoded record to the caller's item callback, whose
 * first argument is the session's callback cookie: 0 keeps the record (the
 * caller frees it with the matching QvrReq_Free* function), non-zero hands it
 * back to be freed at once. The end of a list is success.
 *
 * A local session (protocol 1) reads the local archive's tables through the
 * operations of qvrlocalreq.h and applies the permission rules a server
 * would, so that a local archive shows each user what a server would show:
 *   administrator  the logon record's authority holds 0x0004 or 0x0010;
 *   self           the caller passes the session's own IN list (same text);
 *   other          any other IN text.
 *
 * Every function runs inside the session's call bracket. Nothing here throws.
 */
#ifndef OSTRELL_TAV_CS_WIRE_QVRCATREQ_H
#define OSTRELL_TAV_CS_WIRE_QVRCATREQ_H

#include <stdint.h>

#include "tav/cs/wire/qvrsession.h"
#include "tav/cs/wire/request_engine.h"
#include "tav/cs/wire/server_records.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Folder permission bits that let a user use a folder; application-group
 * ID_PERMS bits of access and of storing views. */
enum {
  QVR_FOLDER_PERM_USE = 0x7,
  QVR_AG_PERM_ACCESS = 0x7,
  QVR_AG_PERM_VIEWS_FOR_OTHERS = 0x6,
  QVR_AG_PERM_OWN_VIEWS = 0x8
};

/* Storage node STATUS bits. */
enum {
  QVR_NODE_NO_SESSION = 0x01,
  QVR_NODE_TAKES_LOADS = 0x02,
  QVR_NODE_PRIMARY = 0x04,
  QVR_NODE_SECONDARY = 0x08,
  QVR_NODE_NO_ARCHIVE = 0x10
};

/* Storage-source bits of the node-session choice. */
enum {
  QVR_SOURCE_CACHE = 0x01,
  QVR_SOURCE_PRIMARY = 0x02,
  QVR_SOURCE_SECONDARY = 0x04,
  QVR_SOURCE_EXTERNAL = 0x10
};

/* The session that serves a node of a set fetched by QvrReq_GetStorageSet
 * is kept beside the node record, not inside it, so that the record keeps
 * the layout its codec and every copy of it share: QvrReq_NodeSession
 * answers it (NULL: the caller's own session serves the node, or the node
 * is not part of such a set). */
QvrSession* QvrReq_NodeSession(const QvrStorageNodeInfo* node);

/* The server-definition callback of QvrReq_GetStorageSet
 * (QvrSrv_ReloadIfOtherServer or a test's own). */
typedef QvrSession* (*QvrServerDefFn)(void* current, const char* nodeServer, QvrServerInfo* info);

QvrReqRc QvrReq_ListGroups(QvrSession* session, const char* userId, const char* group, uint32_t agid, uint32_t fid,
                           QvrItemFn item);
QvrReqRc QvrReq_ListFolders(QvrSession* session, const char* inText, const char* select1, const char* select2,
                            QvrItemFn item);
/* *out receives a folder record from calloc (free with QvrReq_FreeFolderInfo). */
QvrReqRc QvrReq_GetFolderDefinition(QvrSession* session, uint32_t fid, const char* inText, QvrFolderInfo** out);
/* Local sessions only; see the file comment of catalog_requests.cpp. */
QvrReqRc QvrReq_NextPermittedAppGroup(QvrSession* session, int32_t uid, const char* inText, const char* nameCondition,
                                      int32_t fid, int first, int fields, int apps, int full, int listing,
                                      QvrAppGroupInfo* out);
QvrReqRc QvrReq_AddUserView(QvrSession* session, uint32_t agid, uint32_t aid, const char* view, uint32_t uid);
QvrReqRc QvrReq_UpdateUserView(QvrSession* session, uint32_t agid, uint32_t aid, const char* view, uint32_t uid);
/* *out receives the set (free with QvrReq_FreeStorageSet). */
QvrReqRc QvrReq_GetStorageSet(QvrSession* session, uint32_t sid, QvrServerDefFn serverDef, QvrStorageSetInfo** out);
QvrReqRc QvrReq_ChooseStorageNodes(const QvrStorageSetInfo* set, int32_t primaryNid, int32_t secondaryNid, int store,
                                   QvrStorageNodeInfo** primary, QvrStorageNodeInfo** secondary);
QvrSession* QvrReq_SelectNodeSession(QvrSession* session, QvrStorageNodeInfo* primary, QvrStorageNodeInfo* secondary,
                                     uint8_t* sourceFlags);

/* The library-server session of a node session (the session itself for any
 * other); the callbacks and logon of the node session go with it. */
QvrSession* QvrReq_ToLibrarySession(QvrSession* session);
/* The local archive's System Log application group and its storage set
 * (local sessions only: any other gets QVR_RC_FAILURE; 11 when the archive
 * has none). Free both with QvrReq_FreeAppGroupInfo / QvrReq_FreeStorageSet. */
QvrReqRc QvrReq_OpenSystemLogGroup(QvrSession* session, QvrAppGroupInfo** group, QvrStorageSetInfo** set);
/* Registers toLibrarySession and openSystemLogGroup with message
 * reporting, on top of QvrReq_FillMessageRequestOps. */
void QvrReq_RegisterCatalogRequests(void);

void QvrReq_FreeUserInfo(QvrUserInfo* user);
void QvrReq_FreeGroupInfo(QvrGroupInfo* group);
void QvrReq_FreeFolderInfo(QvrFolderInfo* folder);
void QvrReq_FreeAppGroupInfo(QvrAppGroupInfo* group);
void QvrReq_FreeAppInfo(QvrAppInfo* app);
void QvrReq_FreeStorageSet(QvrStorageSetInfo* set);

/* ---- Named queries ------------------------------------------------------- */

QvrReqRc QvrReq_AddNamedQuery(QvrSession* session, QvrNamedQuery* query);
QvrReqRc QvrReq_UpdateNamedQuery(QvrSession* session, QvrNamedQuery* query);
QvrReqRc QvrReq_DeleteNamedQuery(QvrSession* session, uint32_t owner, uint32_t fid, const char* name);
QvrReqRc QvrReq_ListNamedQueries(QvrSession* session, uint32_t fid, QvrItemFn item);
void QvrReq_FreeNamedQuery(QvrNamedQuery* query);

#ifdef __cplusplus
}
#endif

#endif
