/* The administration requests of users, groups, memberships, id
 * permissions, storage sets and nodes, server printers, system parameters
 * and the server text length.
 *
 * Each runs the frame of qvradmin.h: a remote session sends the request with
 * QvrComm_Request (the engine hands the reply back as its table says); a
 * local session (protocol 1) tests the caller's authority, changes the
 * tables through the catalogue writers (qvradmlocal.h) and, when the final
 * code is 0, writes the change's System Log message.
 *
 * Passwords. A user add hashes the typed password with crypt(3) before it is
 * stored; the caller's record carries no password afterwards (copy mode,
 * QVR_OPT_KEEP_PASSWORD, stores the record's hash as it came and leaves it).
 * Under the security exit (QVR_OPT_SECURITY_EXIT) the typed password goes to
 * the exit alone and the table stores none.
 *
 * Group ownership on a local archive is judged by the owner stored in the
 * group table, never by what the caller's record or argument claims.
 */
#ifndef OSTRELL_TAV_CS_ADMIN_QVRADMREQ_H
#define OSTRELL_TAV_CS_ADMIN_QVRADMREQ_H

#include <stdint.h>

#include "tav/cs/admin/qvradmin.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Password rule of QvrReq_AddUser. */
enum { QVR_ADD_USER_PASSWORD_OK = 0, QVR_ADD_USER_PASSWORD_TOO_SHORT = 1, QVR_ADD_USER_EXIT_REFUSED = 2 };

/* ---- Users, groups, memberships, id permissions -------------------------- */

/* The smallest unused uid from 1 up (users non-zero) or gid from 80001 up
 * (0) into *out; *out is left alone on any failure. */
QvrReqRc QvrReq_GetFreeId(QvrSession* session, int32_t users, int32_t* out);
QvrReqRc QvrReq_GetFreeUid(QvrSession* session, int32_t* out);
QvrReqRc QvrReq_GetFreeGid(QvrSession* session, int32_t* out);

/* Adds a user. *passwordRule (may be NULL): QVR_ADD_USER_PASSWORD_*; a remote
 * server's rule word on 0 and 13. On 0 a remote server's record replaces the
 * caller's. Local: 13 without 0x04, 0x08 or 0x40, or with a password shorter
 * than PASSWD_MIN_LEN (rule 1, nothing written); authority bits the caller
 * may not hand on are cleared; a refusal of the security exit (rule 2, its
 * code) leaves the user written. */
QvrReqRc QvrReq_AddUser(QvrSession* session, QvrUserInfo* user, int32_t* passwordRule);
/* Deletes a user with his memberships and the local rows that name him.
 * Local: 13 unless the caller holds 0x04 or 0x08, the user is not the
 * caller, and a caller with 0x08 but not 0x04 deletes no user whose stored
 * ADMIN has 0x04 or 0x10. */
QvrReqRc QvrReq_DeleteUser(QvrSession* session, QvrUserInfo* user);
/* Lists users (the user id text as QvrLocal_ListUsers takes it, or NULL; the
 * group given by the decimal gid that names its member list, or NULL;
 * agid and fid 0 or a filter) to the item callback (QvrUserInfo*, freed
 * with QvrReq_FreeUserInfo). Local: only the users the caller may see. */
QvrReqRc QvrReq_ListUsers(QvrSession* session, const char* userId, const char* group, int32_t agid, int32_t fid,
                          QvrItemFn callback);

/* Group add (local: 13 without 0x04, 0x20 or 0x80), delete, update (the
 * previous owner travels to a remote server; a local archive tests the
 * stored owner), and the member add and delete. Without 0x04 or 0x20 the
 * caller must own the group: its stored owner is his uid or one of his
 * groups. A delete or membership change that concerns the caller renews his
 * group IN-list. */
QvrReqRc QvrReq_AddGroup(QvrSession* session, QvrGroupInfo* group);
QvrReqRc QvrReq_DeleteGroup(QvrSession* session, QvrGroupInfo* group);
QvrReqRc QvrReq_UpdateGroup(QvrSession* session, QvrGroupInfo* group, int32_t previousOwner);
QvrReqRc QvrReq_AddGroupMember(QvrSession* session, QvrGroupInfo* group, QvrUserInfo* user);
QvrReqRc QvrReq_DeleteGroupMember(QvrSession* session, QvrGroupInfo* group, QvrUserInfo* user);

/* Permissions a holder (exactly one of holderUser and holderGroup) holds on
 * a user. A local archive keeps none: add, update and delete store nothing
 * and answer 0 (6 for an add or update without exactly one holder), the
 * listing lists nothing. */
QvrReqRc QvrReq_AddIdPerm(QvrSession* session, QvrUserInfo* user, QvrUserInfo* holderUser,
                          QvrGroupInfo* holderGroup, uint32_t bits);
QvrReqRc QvrReq_DeleteIdPerm(QvrSession* session, QvrUserInfo* user, QvrUserInfo* holderUser,
                             QvrGroupInfo* holderGroup);
QvrReqRc QvrReq_UpdateIdPerm(QvrSession* session, QvrUserInfo* user, QvrUserInfo* holderUser,
                             QvrGroupInfo* holderGroup, uint32_t bits);
QvrReqRc QvrReq_ListIdPerms(QvrSession* session, int32_t uid, QvrItemFn callback);

/* Removes the local rows that name an id (its user views); runs inside a
 * local call. 0 or the first failing code. */
QvrReqRc QvrReq_RemoveIdReferences(QvrSession* session, int32_t id);

/* ---- Storage sets and nodes, printers, system parameters ------------------ */

/* Local: 13 unless the caller holds 0x04 or 0x10. An add stores the new id
 * in the record's first field. A set delete removes the set's nodes first;
 * a set an application group names is refused (5) and keeps its nodes. */
QvrReqRc QvrReq_AddStorageNode(QvrSession* session, QvrStorageNodeInfo* node, int32_t sid);
QvrReqRc QvrReq_DeleteStorageNode(QvrSession* session, QvrStorageNodeInfo* node, int32_t sid);
QvrReqRc QvrReq_UpdateStorageNode(QvrSession* session, QvrStorageNodeInfo* node, int32_t sid);
QvrReqRc QvrReq_AddStorageSet(QvrSession* session, QvrStorageSetInfo* set);
QvrReqRc QvrReq_DeleteStorageSet(QvrSession* session, QvrStorageSetInfo* set);
QvrReqRc QvrReq_UpdateStorageSet(QvrSession* session, QvrStorageSetInfo* set);
/* Each set with its nodes to the callback (freed with QvrReq_FreeStorageSet). */
QvrReqRc QvrReq_ListStorageSets(QvrSession* session, QvrItemFn callback);

/* Server printers; a local archive keeps none (13 without 0x04; then the add
 * draws an id and answers 6, update and permission add 6, delete and
 * permission delete 11). */
QvrReqRc QvrReq_AddPrinter(QvrSession* session, QvrPrinterInfo* printer);
QvrReqRc QvrReq_DeletePrinter(QvrSession* session, QvrPrinterInfo* printer);
QvrReqRc QvrReq_UpdatePrinter(QvrSession* session, QvrPrinterInfo* printer);
QvrReqRc QvrReq_AddPrinterPerm(QvrSession* session, QvrPrinterInfo* printer, QvrUserInfo* user, QvrGroupInfo* group);
QvrReqRc QvrReq_DeletePrinterPerm(QvrSession* session, QvrPrinterInfo* printer, QvrUserInfo* user,
                                  QvrGroupInfo* group);
/* (callback cookie, id) for each id that holds a permission; the answer is
 * not used. A local archive lists none. */
typedef int (*QvrIdFn)(void* cookie, int32_t id);
QvrReqRc QvrReq_ListPrinterPerms(QvrSession* session, QvrPrinterInfo* printer, QvrIdFn callback);

/* Writes the system parameters (local: 13 without 0x04). On 0 they replace
 * the session's own copy, so the running session follows them. */
QvrReqRc QvrReq_UpdateSystemParms(QvrSession* session, QvrSystemParms* parms);

/* The text's length as the server stores it: the client byte length, which a
 * remote server that measures texts itself (the second option word's bit
 * 0x1) replaces with its own on 0. 0 without a request. */
QvrReqRc QvrReq_GetServerTextLength(QvrSession* session, const char* text, int32_t* length);

#ifdef __cplusplus
}
#endif

#endif
