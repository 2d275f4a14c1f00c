/* The administration requests of users, groups, memberships, id
 * permissions, folders and their links and permissions, application groups
 * with their permissions, applications, views and storage objects, storage
 * sets and nodes, server printers, system parameters and the server text
 * length.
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

/* Removes the local rows that name an id: its folder permissions, its own
 * folder field settings and its application-group permissions in every
 * folder and group, and its user views; runs inside a local call. 0 or the
 * first failing code (11, nothing to remove, counts as done). */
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

/* ---- Folders, folder links and folder permissions ------------------------
 *
 * Local: the folder test admits a caller holding 0x04 or 0x10, or whose row
 * on the folder (his own, a group's, else the id-0 row, as the folder
 * permission table holds them) has PERMS 0x02 or 0x04; 13 otherwise. */

/* Local: 13 without 0x02, 0x04 or 0x10. The new fid goes into the record;
 * the id-0 row gets the record's PERMS with 0x10 and the id-0 field
 * settings, the caller's uid a row of 0xEF. The record keeps its PERMS. */
QvrReqRc QvrReq_AddFolder(QvrSession* session, QvrFolderInfo* folder);
/* Local: the folder, then its permissions, field settings and links (11
 * counts as done). The folder's named queries stay. */
QvrReqRc QvrReq_DeleteFolder(QvrSession* session, int32_t fid);
/* Local: the folder, then the id-0 row and field settings as in the add. */
QvrReqRc QvrReq_UpdateFolder(QvrSession* session, QvrFolderInfo* folder);
/* The row is the record's embedded one (PERMS, HITS); PERMS 0x10 also
 * writes the id's field settings. */
QvrReqRc QvrReq_AddFolderPerm(QvrSession* session, QvrFolderInfo* folder, int32_t id);
/* Local: 11 when the id has no row. */
QvrReqRc QvrReq_DeleteFolderPerm(QvrSession* session, int32_t fid, int32_t id);
/* Local: besides the folder test, a caller whose row has 0x08 may resend
 * his own row with PERMS unchanged, to rewrite his own field settings. */
QvrReqRc QvrReq_UpdateFolderPerm(QvrSession* session, QvrFolderInfo* folder, int32_t id);
/* Each row the caller may see to the callback (QvrFolderPerm*, freed with
 * QvrReq_FreeFolderPerm). */
QvrReqRc QvrReq_ListFolderPerms(QvrSession* session, int32_t fid, QvrItemFn callback);
/* aid 0 links the whole group with one map entry per folder field; a link
 * of one application (aid not 0) carries no map and a local archive stores
 * nothing for it (0, message still written). */
QvrReqRc QvrReq_AddFolderApplGroup(QvrSession* session, int32_t fid, int32_t agid, int32_t aid, uint16_t count,
                                   QvrFolderFieldMap* maps);
QvrReqRc QvrReq_DeleteFolderApplGroup(QvrSession* session, int32_t fid, int32_t agid, int32_t aid);
QvrReqRc QvrReq_UpdateFolderApplGroup(QvrSession* session, int32_t fid, int32_t agid, uint16_t count,
                                      QvrFolderFieldMap* maps);

/* ---- Application groups, permissions, applications, views, unload --------
 *
 * Local: the group test admits a caller holding 0x04 or 0x10, or whose row
 * on the group has ID_PERMS 0x02 or 0x04; 13 otherwise. */

/* What an unload removes: agid (number), primary nid (short1), secondary
 * nid (short2), load name (loadId; empty: every load), three bounds. */
typedef QvrLoadInfo QvrUnloadSpec;

/* Local: 13 without 0x01, 0x04 or 0x10. The new agid and internal name go
 * into the record, its sid is the argument; the id-0 row is the record's,
 * the caller's uid gets ID_PERMS 0x0F, DOC_PERMS 0x77, ANN_PERMS 0x73. */
QvrReqRc QvrReq_AddApplGroup(QvrSession* session, QvrAppGroupInfo* group, int32_t sid);
/* Local: a group that has segments is refused with 6 before anything is
 * unloaded or removed. Otherwise its objects are unloaded from the cache
 * (no storage set) or node by node, then its tables go; DOC_PERMS 0x04 is
 * added to the record's row. Steps done stay done. */
QvrReqRc QvrReq_DeleteApplGroup(QvrSession* session, QvrAppGroupInfo* group);
/* A record sid of 0 takes the argument; the id-0 row is rewritten. */
QvrReqRc QvrReq_UpdateApplGroup(QvrSession* session, QvrAppGroupInfo* group, int32_t sid);
/* Groups the IN-list's ids may see, each with their row (QvrAppGroupInfo*,
 * freed with QvrReq_FreeAppGroupInfo); detail adds the fields. condition:
 * NULL, or "='name'" with embedded quotes doubled (QvrReq_MakeNameCondition);
 * a local archive selects the group of exactly that NAME and refuses any
 * other condition with 6. fid not 0: the folder's groups. */
QvrReqRc QvrReq_ListApplGroups(QvrSession* session, int32_t detail, const char* inText, const char* condition,
                               int32_t fid, QvrItemFn callback);
/* "='name'" with every quote of name doubled, in a new buffer (malloc; the
 * caller frees it); NULL for a NULL name or without memory. */
char* QvrReq_MakeNameCondition(const char* name);
/* *out: the group with its fields, applications and the IN-list's row (the
 * caller frees it with QvrReq_FreeAppGroupInfo); NULL on any failure. */
QvrReqRc QvrReq_GetApplGroup(QvrSession* session, int32_t agid, const char* inText, QvrAppGroupInfo** out);
QvrReqRc QvrReq_AddApplGroupPerm(QvrSession* session, int32_t agid, QvrAppGroupPerm* perm, int32_t id);
QvrReqRc QvrReq_DeleteApplGroupPerm(QvrSession* session, int32_t agid, int32_t id);
QvrReqRc QvrReq_UpdateApplGroupPerm(QvrSession* session, int32_t agid, QvrAppGroupPerm* perm, int32_t id);
/* Each visible row (QvrAppGroupPerm*, freed with QvrReq_FreeAppGroupPerm). */
QvrReqRc QvrReq_ListApplGroupPerms(QvrSession* session, int32_t agid, QvrItemFn callback);
/* The new aid goes into the record; the application's view text is the
 * id-0 view. */
QvrReqRc QvrReq_AddApplication(QvrSession* session, int32_t agid, QvrAppInfo* app);
QvrReqRc QvrReq_DeleteApplication(QvrSession* session, int32_t agid, int32_t aid);
QvrReqRc QvrReq_UpdateApplication(QvrSession* session, int32_t agid, QvrAppInfo* app);
/* id 0: every id's view. Local: the group test, or a row with ID_PERMS 0x08
 * when id is the caller's own uid. */
QvrReqRc QvrReq_DeleteUserViews(QvrSession* session, int32_t agid, int32_t aid, int32_t id);
/* Each visible id's view (QvrViewText*, freed with QvrReq_FreeUserView). */
QvrReqRc QvrReq_ListUserViews(QvrSession* session, int32_t agid, int32_t aid, QvrItemFn callback);
/* Removes the group's objects of the load the unload record names (every load when empty)
 * from the cache (node NULL) or the node. Local: admitted by 0x04 or 0x10,
 * or by DOC_PERMS 0x04 in the caller's stored row on the group (the
 * record's row is not trusted); a node without logon (STATUS 0x10) holds
 * nothing: 0. Message 67 is written when the removal went well or removed
 * anything. */
QvrReqRc QvrReq_UnloadStorageObjects(QvrSession* session, QvrAppGroupInfo* group, QvrStorageNodeInfo* node,
                                     QvrUnloadSpec* spec);

/* The local pieces the listing and reading of groups use. Inside a local
 * call. The row the IN-list's ids hold on the group (with its restriction,
 * the caller's to free): the first listed id's, else the id-0 row; with the
 * caller's own IN-list and neither 0x04 nor 0x10, no row or one without
 * ID_PERMS 0x07 gives 13; a holder of 0x04 or 0x10 given the id-0 row gets
 * it raised to a full row when flag is 0. */
QvrReqRc QvrReq_GetLocalAgPermRow(QvrSession* session, int32_t agid, int32_t flag, const char* inText,
                                  QvrAppGroupPerm* out);
/* The group's keys and fields (keys not 0) and applications as uid sees
 * them (apps not 0) into the record; its permission row is left alone. */
QvrReqRc QvrReq_ReadLocalAppGroupParts(QvrSession* session, int32_t agid, int32_t uid, int32_t keys, int32_t apps,
                                       int32_t flag, QvrAppGroupInfo* group);

#ifdef __cplusplus
}
#endif

#endif
