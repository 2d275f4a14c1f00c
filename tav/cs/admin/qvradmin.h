/* The administration extension: what every administration request shares.
 *
 * An administration request (users, groups, memberships, id permissions,
 * folders, application groups, storage sets and nodes, printers, system
 * parameters) has the form (session, arguments...) -> QvrReqRc and runs one
 * frame (admin_frame.h):
 *   1. QvrReq_BeginCall; a non-zero code is returned at once;
 *   2. a remote session: QvrComm_Request with the request's code and its
 *      arguments, whose code is the result;
 *   3. a local session (protocol 1): the request's authority test, then its
 *      table work between QvrLocal_BeginCall and QvrLocal_EndCall; a change
 *      whose final code is 0 writes its System Log message itself;
 *   4. QvrReq_EndCall with the result.
 *
 * Item callbacks of the list requests are QvrItemFn (request_engine.h):
 * (the session's callback cookie, record) -> 0 keeps the record (the callee
 * frees it later with the record's free operation below), non-zero has the
 * library free it at once. The local branch keeps the same contract: it
 * allocates each record, fills it, calls the callback and frees the record
 * when the answer is not 0.
 *
 * Codes of the local branch: 13 the caller's authority or permission does
 * not admit the change, 11 nothing there, 9 out of memory, 6 not supported
 * or an unreadable table, 14 a table write read back differently. Nothing
 * here throws.
 */
#ifndef OSTRELL_TAV_CS_ADMIN_QVRADMIN_H
#define OSTRELL_TAV_CS_ADMIN_QVRADMIN_H

#include <stdint.h>

#include "tav/cs/rt/qvrmsg.h"
#include "tav/cs/wire/qvrsession.h"
#include "tav/cs/wire/request_engine.h"
#include "tav/cs/wire/server_records.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Authority masks (the ADMIN word of QvrLogonInfo) that the local branch
 * tests; a caller holding any bit of a mask is admitted. */
enum {
  QVR_ADM_SYSTEM = 0x04,        /* printers, printer permissions, system parameters */
  QVR_ADM_USERS = 0x0C,         /* see and delete other users */
  QVR_ADM_ADD_USERS = 0x4C,
  QVR_ADM_ADD_GROUPS = 0xA4,
  QVR_ADM_GROUPS = 0x24,        /* groups of others, their members, every group */
  QVR_ADM_ADD_FOLDERS = 0x16,
  QVR_ADM_ADD_APPL_GROUPS = 0x15,
  QVR_ADM_OBJECTS = 0x14        /* every folder, application group, application and storage set */
};

/* Permission bits of a QvrIdPerm (and of a user record's holder bits). */
enum { QVR_IDPERM_SEE = 0x1, QVR_IDPERM_CHANGE = 0x2 };

/* User ids run from 1 to this; group ids lie above it. */
#define QVR_ADM_MAX_UID 80000

/* 0 when id is the logged-on user's uid or one of his groups, as his group
 * IN-list in the session's logon record names them; 13 otherwise (also
 * without a logon record or IN-list). */
QvrReqRc QvrReq_IsOwnId(QvrSession* session, int32_t id);

/* Whether the logged-on user may see rows that name id: *visible 1 or 0.
 * groupIds are the caller's own groups as QvrReq_GetUserGroupIds gives them.
 * Answers 0, 11 for a group id that no group of the local archive has (the
 * caller then holds neither 0x04 nor 0x20), or the failing code of a lookup.
 * A group lookup reads the local group table: call it inside a local call. */
QvrReqRc QvrReq_IsIdVisible(QvrSession* session, int32_t id, int32_t groupCount, const int32_t* groupIds,
                            int32_t* visible);

/* The logged-on user's gids from the local group table in a new array
 * (malloc; the caller frees it), when he holds neither 0x04 nor 0x20; else
 * count 0 and no array. 0, 9, or the group lookup's failure (6). Runs inside
 * a local call. */
QvrReqRc QvrReq_GetUserGroupIds(QvrSession* session, int32_t* count, int32_t** ids);

/* Free operations of the records the administration requests hand back:
 * each frees what the decoder allocated inside the record, then the record
 * (malloc'ed); NULL is allowed. QvrReq_FreeUserInfo, QvrReq_FreeAppGroupInfo
 * and QvrReq_FreeStorageSet are those of qvrcatreq.h. */
void QvrReq_FreeGroupList(QvrGroupInfo* group);
void QvrReq_FreeFolderPerm(QvrFolderPerm* perm);
void QvrReq_FreeAppGroupPerm(QvrAppGroupPerm* perm);
void QvrReq_FreeUserView(QvrViewText* view);

/* ---- System Log message of a local change ------------------------------ */

/* Where the local branch's System Log messages go: (session, catalogue
 * index, count, typed inserts). The default writes them with the library's
 * message reporting, as QvrReq_LogMessage does; NULL restores it. */
typedef QvrReqRc (*QvrAdmLogFn)(QvrSession* session, int index, int count, const QvrMsgParm* parms);
void QvrAdm_SetLogWriter(QvrAdmLogFn writer);

/* The source file name that ends the inserts of every local change message. */
#define QVR_ADM_LOG_SOURCE "Qvrcs"

#ifdef __cplusplus
}
#endif

#endif
