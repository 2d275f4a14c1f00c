/* The administration entry points over the handle's caches of users, groups
 * and server printers, and the look-up of one folder by name.
 *
 * Each entry point that talks to the server sends exactly one administration
 * request on the handle's session, fills *result with QvrCs_MakeResult of the
 * request's code and the operation kind named below, and answers a copy of
 * it. Only a result of severity 0 changes a cache; a failed load keeps what
 * arrived before the failure and leaves the loaded flag clear, so the next
 * load lists again and appends. The result's insert and server message live
 * in the handle until the next call on it.
 *
 * Entries, nodes and printers are the caches' own (qvrcs_logon.h,
 * qvrcs_print.h): callers never free them; the free calls and the logoff do.
 * Every call follows an entry's self link first. Texts answered point into
 * the cached records and stay valid until the record is replaced or removed.
 *
 * Authority: the views carry the administration pages' coding, the records
 * the server's ADMIN word; QvrAdm_AuthorityMap converts between them.
 *
 * Unlocked: one thread (the administration program's GUI thread) per handle;
 * load and refresh calls are not reentrant on a handle. Nothing here throws.
 */
#ifndef OSTRELL_TAV_CS_ADMIN_QVRADMCACHE_H
#define OSTRELL_TAV_CS_ADMIN_QVRADMCACHE_H

#include <stdint.h>

#include "tav/cs/api/admin_caches.h"
#include "tav/cs/api/qvrcs.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A printer name that stands for a pid no cached printer has; an update that
 * passes it back keeps the user's pid. */
#define QVR_ADM_UNKNOWN_ID "**********"
/* The copy mode of the export to another server: the record travels as the
 * source stored it, password hash included. */
enum { QVR_ADM_COPY_MODE = 0x08000000u };

/* {client bit, server bit} pairs of the authority conversion. */
typedef struct QvrAdmAuthorityPair {
  uint16_t client;
  uint16_t server;
} QvrAdmAuthorityPair;
enum { QVR_ADM_AUTHORITY_PAIRS = 7, QVR_ADM_AUTH_SYSTEM = 0x0004 };
extern const QvrAdmAuthorityPair QvrAdm_AuthorityMap[QVR_ADM_AUTHORITY_PAIRS];

/* The API view of one server printer. */
typedef struct QvrPrinterFields {
  char* name;                  /* at most 60 characters taken; mandatory */
  char* description;           /* at most 120; NULL leaves it empty */
  char* queue;                 /* at most 16; NULL leaves it empty */
  char kind;                   /* 'P', 'F' or 'I'; any other letter is not stored */
} QvrPrinterFields;

QvrSession* QvrCs_GetSession(QvrHandle* handle);

/* ---- Users (kinds: listing 23, add 24, update 25, delete 26) ---------------- */

QvrResult QvrCs_LoadUsers(QvrResult* result, QvrHandle* handle);
int32_t QvrCs_GetUserListCount(QvrHandle* handle);
QvrUserEntry* QvrCs_FirstUser(QvrHandle* handle);
QvrUserEntry* QvrCs_NextUser(QvrUserEntry* entry);
const char* QvrCs_GetUserName(QvrUserEntry* entry);
int32_t QvrCs_GetUserUid(QvrUserEntry* entry);
/* The entry's view, texts aimed into its record; the printer name is NULL
 * for pid 0, the printer's name when the handle's list has the pid, else
 * QVR_ADM_UNKNOWN_ID. */
QvrUserFields* QvrCs_GetUserFields(QvrUserEntry* entry);
/* The user's groups, once (kind 33). */
QvrResult QvrCs_LoadUserGroups(QvrResult* result, QvrHandle* handle, QvrUserEntry* entry, const char* userId);
QvrUserGroupNode* QvrCs_FirstUserGroup(QvrUserEntry* entry);
QvrUserGroupNode* QvrCs_NextUserGroup(QvrUserGroupNode* node);
/* Severity 6 is told apart by the password rule: reason 32 for a refusal
 * (0 in copy mode), 29 with the system's minimum length as insert (a 16-bit
 * pointer; the number 0 when the session holds no parameters), 30 for the
 * security exit. */
QvrResult QvrCs_AddUser(QvrResult* result, QvrHandle* handle, const QvrUserFields* fields, int copy);
/* The new password travels only with passwordChanged set. */
QvrResult QvrCs_UpdateUser(QvrResult* result, QvrHandle* handle, QvrUserEntry* entry, const QvrUserFields* fields,
                           const char* newPassword, int passwordChanged);
QvrResult QvrCs_DeleteUser(QvrResult* result, QvrHandle* handle, QvrUserEntry* entry);
QvrResult QvrCs_RefreshUser(QvrResult* result, QvrHandle* handle, QvrUserEntry* entry, int copy);
/* *out is meaningful only on severity 0. */
QvrResult QvrCs_GetFreeUserId(QvrResult* result, QvrHandle* handle, int32_t* out);

/* Rows held on a user: the load appends (free first to load afresh). Holders:
 * the user entry's record when given, else the group entry's. Kinds 23, 29,
 * 29, 31; the cached rows are not changed by add, update or delete. */
QvrResult QvrCs_LoadIdPerms(QvrResult* result, QvrHandle* handle, QvrUserEntry* entry);
int32_t QvrCs_GetIdPermCount(QvrUserEntry* entry);
/* Index 0-based below the count; out of range leaves *row zeroed. */
void QvrCs_GetIdPerm(QvrIdPermRow* row, QvrUserEntry* entry, int32_t index);
QvrResult QvrCs_AddIdPerm(QvrResult* result, QvrHandle* handle, QvrUserEntry* entry, QvrUserEntry* holderUser,
                          QvrGroupEntry* holderGroup, uint32_t perms);
QvrResult QvrCs_UpdateIdPerm(QvrResult* result, QvrHandle* handle, QvrUserEntry* entry, QvrUserEntry* holderUser,
                             QvrGroupEntry* holderGroup, uint32_t perms);
QvrResult QvrCs_DeleteIdPerm(QvrResult* result, QvrHandle* handle, QvrUserEntry* entry, QvrUserEntry* holderUser,
                             QvrGroupEntry* holderGroup);

/* Item callbacks (cookie: the handle). 0 keeps the record. */
int QvrCs_OnCachedUserItem(void* handle, void* record);
int QvrCs_OnUserGroupItem(void* handle, void* record);
int QvrCs_OnIdPermItem(void* handle, void* record);
int QvrCs_OnUserRefreshItem(void* handle, void* record);

/* ---- Groups and members (kinds 33 to 38; member listing 23) --------------- */

QvrResult QvrCs_LoadGroups(QvrResult* result, QvrHandle* handle);
int32_t QvrCs_GetGroupListCount(QvrHandle* handle);
QvrGroupEntry* QvrCs_FirstGroup(QvrHandle* handle);
QvrGroupEntry* QvrCs_NextGroup(QvrGroupEntry* entry);
const char* QvrCs_GetGroupName(QvrGroupEntry* entry);
int32_t QvrCs_GetGroupGid(QvrGroupEntry* entry);
void QvrCs_GetGroupFields(QvrGroupEntry* entry, QvrGroupFields** out);
QvrResult QvrCs_LoadGroupMembers(QvrResult* result, QvrHandle* handle, QvrGroupEntry* entry, const char* group);
QvrGroupMemberNode* QvrCs_FirstGroupMember(QvrGroupEntry* entry);
QvrGroupMemberNode* QvrCs_NextGroupMember(QvrGroupMemberNode* node);
QvrResult QvrCs_AddGroup(QvrResult* result, QvrHandle* handle, const QvrGroupFields* fields);
QvrResult QvrCs_UpdateGroup(QvrResult* result, QvrHandle* handle, QvrGroupEntry* entry, const QvrGroupFields* fields,
                            int32_t previousOwner);
QvrResult QvrCs_DeleteGroup(QvrResult* result, QvrHandle* handle, QvrGroupEntry* entry);
QvrResult QvrCs_RefreshGroup(QvrResult* result, QvrHandle* handle, QvrGroupEntry* entry);
QvrResult QvrCs_GetFreeGroupId(QvrResult* result, QvrHandle* handle, int32_t* out);
/* The add appends a member whether or not the members were loaded; the
 * remove drops one only from a non-empty list. */
QvrResult QvrCs_AddGroupMember(QvrResult* result, QvrHandle* handle, QvrGroupEntry* entry, QvrUserEntry* user);
QvrResult QvrCs_RemoveGroupMember(QvrResult* result, QvrHandle* handle, QvrGroupEntry* entry, QvrUserEntry* user);

int QvrCs_OnCachedGroupItem(void* handle, void* record);
int QvrCs_OnGroupMemberItem(void* handle, void* record);
int QvrCs_OnGroupRefreshItem(void* handle, void* record);

/* ---- Server printers (kinds 28 to 31) ---------------------------------------- */

uint32_t QvrCs_GetServerPrinterId(QvrServerPrinter* printer);
/* 0 for a printer whose self link is NULL. */
uint32_t QvrCs_GetPrinterPid(QvrServerPrinter* printer);
const char* QvrCs_GetServerPrinterDescription(QvrServerPrinter* printer);
/* The kind is set only when the record's is 'F', 'I' or 'P'. */
void QvrCs_GetPrinterFields(QvrServerPrinter* printer, QvrPrinterFields* out);
QvrResult QvrCs_AddServerPrinter(QvrResult* result, QvrHandle* handle, const QvrPrinterFields* fields);
QvrResult QvrCs_UpdateServerPrinter(QvrResult* result, QvrHandle* handle, QvrServerPrinter* printer,
                                    const QvrPrinterFields* fields);
QvrResult QvrCs_DeleteServerPrinter(QvrResult* result, QvrHandle* handle, QvrServerPrinter* printer);
/* Lists every printer again and takes the one with the node's pid; none
 * leaves the node as it was and answers the listing's result. */
QvrResult QvrCs_RefreshServerPrinter(QvrResult* result, QvrHandle* handle, QvrServerPrinter* printer);
/* Appends (free first to load afresh). */
QvrResult QvrCs_LoadPrinterPerms(QvrResult* result, QvrHandle* handle, QvrServerPrinter* printer);
int32_t QvrCs_GetPrinterPermCount(QvrServerPrinter* printer);
/* 0 for an index out of range. */
uint32_t QvrCs_GetPrinterPerm(QvrServerPrinter* printer, int32_t index);
/* With neither holder, a blank user (uid 0) is the holder. */
QvrResult QvrCs_AddPrinterPerm(QvrResult* result, QvrHandle* handle, QvrServerPrinter* printer,
                               QvrUserEntry* holderUser, QvrGroupEntry* holderGroup);
QvrResult QvrCs_DeletePrinterPerm(QvrResult* result, QvrHandle* handle, QvrServerPrinter* printer,
                                  QvrUserEntry* holderUser, QvrGroupEntry* holderGroup);

int QvrCs_OnPrinterRefreshItem(void* handle, void* record);
int QvrCs_OnPrinterPermItem(void* handle, int32_t id);

/* ---- Folder by name (kind 3) ---------------------------------------------------
 *
 * Makes sure the handle's folder list holds the named folder (exact name).
 * A handle that is not live answers severity 0 and does nothing; a listed
 * folder answers 0 without a request; otherwise the folder is asked for by
 * name and, when the list still lacks it, the result is severity 9 reason 77. */
QvrResult QvrCs_LoadFolderByName(QvrResult* result, QvrHandle* handle, const char* name);

#ifdef __cplusplus
}
#endif

#endif
