/* What the logon, user, system and print requests of a local session take
 * from the local archive.
 *
 * The local archive is a layer above the request layer (it includes this
 * folder's headers), so the request functions reach its lookups through a
 * table that the library registers at start-up, the way the call bracket
 * reaches the archive's open and close (qvrsession.h). Each entry has the
 * signature of the local archive's own function (tav/cs/local/qvrlocal.h,
 * qvrsegment.h) so the table is filled with their addresses:
 *
 *   listUsers         QvrLocal_ListUsers
 *   listGroups        QvrLocal_ListGroups
 *   nextGroup         QvrLocal_NextGroup
 *   updateUser        QvrLocal_UpdateUser
 *   readSystemParams  QvrLocal_ReadSystemParams
 *   nextCdId          QvrLocal_NextCdId
 *   nextLoadId        QvrLocal_NextLoadId
 *   listSegments      QvrLocal_ListSegments
 *   nextSegment       QvrLocal_NextSegment
 *   serverPrint       the local server print (request 93 of a local session)
 *   the catalogue (qvrcatreq.h): getFolderPermissions, getAgPermissions,
 *   listFolders, nextFolder, getFolder, listAppGroups, nextAppGroup,
 *   getAppGroup, listApplications, nextApplication, readFieldMap,
 *   listFolderApps, nextFolderApp, addUserView, updateUserViews,
 *   getStorageSet, and the named queries addNamedQuery, deleteNamedQuery,
 *   updateNamedQuery, listNamedQueries, nextNamedQuery: the QvrLocal_
 *   function of the same name
 *
 * A local request that needs an entry nobody registered fails with
 * QVR_RC_FAILURE and says so on standard error.
 */
#ifndef OSTRELL_TAV_CS_WIRE_QVRLOCALREQ_H
#define OSTRELL_TAV_CS_WIRE_QVRLOCALREQ_H

#include <stdint.h>

#include "tav/cs/wire/qvrsession.h"
#include "tav/cs/wire/request_engine.h"
#include "tav/cs/wire/server_records.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct QvrLocalRequestOps {
  QvrReqRc (*listUsers)(QvrSession* session, const char* userText, const char* group, int mode, QvrUserInfo* out);
  QvrReqRc (*listGroups)(QvrSession* session, const char* groupText, const char* userName, int32_t uid,
                         QvrGroupInfo* out);
  QvrReqRc (*nextGroup)(QvrSession* session, QvrGroupInfo* out);
  QvrReqRc (*updateUser)(QvrSession* session, const QvrUserInfo* user);
  QvrReqRc (*readSystemParams)(QvrSession* session, QvrSystemParms* out);
  QvrReqRc (*nextCdId)(QvrSession* session, int32_t* out);
  QvrReqRc (*nextLoadId)(QvrSession* session, int32_t agid, char out[12]);
  QvrReqRc (*listSegments)(QvrSession* session, int32_t agid, int64_t closedBefore, int64_t rangeStart,
                           int64_t rangeEnd, const char* name, int mode, QvrSegmentInfo* out);
  QvrReqRc (*nextSegment)(QvrSession* session, QvrSegmentInfo* out);
  /* The local server print: whether the session runs in server mode, the
   * printer, the print option text, the notes text or NULL, and the
   * next-document callback (group, application, document). */
  QvrReqRc (*serverPrint)(QvrSession* session, int serverMode, QvrPrinterInfo* printer, const char* options,
                          const char* notes, QvrNextDocFn next);
  /* The catalogue and the named queries. */
  QvrReqRc (*getFolderPermissions)(QvrSession* session, int32_t fid, const char* inList, int32_t extraId,
                                   QvrFolderPerm* out);
  QvrReqRc (*getAgPermissions)(QvrSession* session, int32_t agid, const char* inList, int32_t extraId,
                               int wantRestriction, QvrAppGroupPerm* out);
  QvrReqRc (*listFolders)(QvrSession* session, QvrFolderInfo* out);
  QvrReqRc (*nextFolder)(QvrSession* session, QvrFolderInfo* out);
  QvrReqRc (*getFolder)(QvrSession* session, int32_t fid, int32_t permId, QvrFolderInfo* out);
  QvrReqRc (*listAppGroups)(QvrSession* session, const char* quotedName, int32_t fid, QvrAppGroupInfo* out);
  QvrReqRc (*nextAppGroup)(QvrSession* session, QvrAppGroupInfo* out);
  QvrReqRc (*getAppGroup)(QvrSession* session, int32_t agid, QvrAppGroupInfo* out);
  QvrReqRc (*listApplications)(QvrSession* session, int32_t agid, int32_t uid, int full, QvrAppInfo* out);
  QvrReqRc (*nextApplication)(QvrSession* session, int32_t agid, int32_t uid, int full, QvrAppInfo* out);
  QvrReqRc (*readFieldMap)(QvrSession* session, int32_t fid, int32_t agid, int32_t count, QvrFolderFieldMap* out);
  QvrReqRc (*listFolderApps)(QvrSession* session, int32_t fid, int32_t agid, int32_t* out);
  QvrReqRc (*nextFolderApp)(QvrSession* session, int32_t* out);
  QvrReqRc (*addUserView)(QvrSession* session, int32_t agid, int32_t aid, int32_t uid, const char* view);
  QvrReqRc (*updateUserViews)(QvrSession* session, int32_t agid, int32_t aid, int32_t uid, const char* view);
  QvrReqRc (*getStorageSet)(QvrSession* session, int32_t sid, QvrStorageSetInfo* out);
  QvrReqRc (*addNamedQuery)(QvrSession* session, const QvrNamedQuery* query);
  QvrReqRc (*deleteNamedQuery)(QvrSession* session, int32_t owner, int32_t fid, const char* name);
  QvrReqRc (*updateNamedQuery)(QvrSession* session, const QvrNamedQuery* query);
  QvrReqRc (*listNamedQueries)(QvrSession* session, int32_t fid, void* unused, QvrNamedQuery* out);
  QvrReqRc (*nextNamedQuery)(QvrSession* session, QvrNamedQuery* out);
} QvrLocalRequestOps;

/* The table is copied; NULL takes the operations away again. */
void QvrReq_RegisterLocalRequests(const QvrLocalRequestOps* ops);

/* A copy of the registered table (empty entries where nothing is registered). */
QvrLocalRequestOps QvrReq_LocalRequests(void);

/* Says on standard error that a local request needs a part this program
 * lacks; answers QVR_RC_FAILURE. */
QvrReqRc QvrReq_LocalPartMissing(const char* what);

#ifdef __cplusplus
}
#endif

#endif
