/* The local archive's catalogue writers: users, groups and memberships, the
 * id and node counters, the internal application-group name, the system
 * parameters, storage sets and nodes, and the list cursors that the listing
 * requests of the same objects use.
 *
 * The administration requests of a local session (protocol 1) call these
 * between QvrLocal_BeginCall and QvrLocal_EndCall; they change the ini tables
 * user, group, system, ss and snode (and read ag) in the table folder of the
 * session's archive. A writer that takes no session works on the session its
 * caller bound on this thread (every writer that takes one binds it); without
 * one it answers 6.
 *
 * Two kinds of write. A confirmed write goes through QvrLocal_WriteTableValue
 * (quoted, read back: 6 when the write fails, 14 when the read-back differs);
 * a plain write stores the value as formatted and its result is not looked
 * at. Lists are "," joined without blanks and rewritten whole.
 *
 * Writers are neither atomic nor locked: a writer stops at its first failing
 * step and returns its code, and the steps before it stay written. Before the
 * first write, every writer refuses a value holding a line break (CR or LF)
 * with 6, so that no value can add lines or keys to a table.
 *
 * Codes: 0 done, 5 duplicate or in use, 6 missing key, inconsistent table,
 * refused value or failed write, 11 not found or no entries, 14 read-back
 * mismatch. No password is ever printed: PASSWD holds what the caller's
 * record holds (the crypt(3) hash, or nothing under a security exit).
 */
#ifndef OSTRELL_TAV_CS_ADMIN_QVRADMLOCAL_H
#define OSTRELL_TAV_CS_ADMIN_QVRADMLOCAL_H

#include <stdint.h>

#include "tav/cs/wire/qvrsession.h"
#include "tav/cs/wire/server_records.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Most storage sets a local archive holds. */
#define QVR_LOCAL_MAX_STORAGE_SETS 256

/* ---- Users and groups ---------------------------------------------------- */

/* Adds a user (isUser 1, a QvrUserInfo) or a group (0, a QvrGroupInfo).
 * The user table lists every user id in [USERS] USERS, ordered by uid; the
 * group table every gid in [GROUPS] GROUPS, ascending. 5: the user id (any
 * case) or gid is listed already, or the user id names a section the user
 * table keeps its lists in ("USERS" in any case, or a decimal number above
 * 80000); 6: a value with a line break, or a user id that cannot stand as a
 * list entry and a section name (empty, or holding ',', '[', ']' or '=').
 * Nothing is written in any of these cases. Otherwise the list is written
 * (confirmed), then the object's section: the user's keys (plain), or the
 * group's DESCRIPTION (plain), NAME (confirmed; the result) and UID. */
QvrReqRc QvrLocal_AddUserOrGroup(const void* record, int isUser);
QvrReqRc QvrLocal_AddUser(QvrSession* session, const QvrUserInfo* user);
QvrReqRc QvrLocal_AddGroup(QvrSession* session, const QvrGroupInfo* group);
/* Rewrites a listed group's DESCRIPTION, NAME and owner UID. */
QvrReqRc QvrLocal_UpdateGroup(QvrSession* session, const QvrGroupInfo* group);
/* Removes the user: its memberships (the first failure ends the writer),
 * its entry in USERS, its section of the group table and of the user table.
 * 6 when the user's UID key is missing or differs from the record's. */
QvrReqRc QvrLocal_DeleteUser(QvrSession* session, const QvrUserInfo* user);
/* Removes the group's members, its entry in GROUPS (a missing list: 0 and
 * nothing more), its member section of the user table and its section of the
 * group table. 6 when a member has no UID or the gid is not listed. */
QvrReqRc QvrLocal_DeleteGroup(QvrSession* session, const QvrGroupInfo* group);
/* The user id into the group's member list of the user table (ordered
 * without regard to case), then the gid into the user's [uid] GROUPS of the
 * group table (ascending). 5 when the user id (any case) is a member already
 * (nothing written) or the gid is listed for the user already (the member
 * list stays written). */
QvrReqRc QvrLocal_AddGroupMember(QvrSession* session, const QvrUserInfo* user, const QvrGroupInfo* group);
/* Takes both entries out again; 6 when a list is missing or lacks the entry. */
QvrReqRc QvrLocal_DeleteGroupMember(QvrSession* session, const QvrUserInfo* user, const QvrGroupInfo* group);
/* The next user of the list QvrLocal_ListUsers built; 11 at its end. */
QvrReqRc QvrLocal_NextUser(QvrSession* session, QvrUserInfo* out);

/* ---- Counters --------------------------------------------------------- */

/* The object id counter, key ID of section SYSTEM of the system table, which
 * application groups, applications, folders, server printers and storage
 * sets share: the record's id is set to 0, then to the counter's value on
 * success; the counter is stored plus one. 0 or 6 (missing key). */
QvrReqRc QvrLocal_NewApplGroupId(QvrSession* session, QvrAppGroupInfo* group);
QvrReqRc QvrLocal_NewApplicationId(QvrSession* session, QvrAppInfo* app);
QvrReqRc QvrLocal_NewFolderId(QvrSession* session, QvrFolderInfo* folder);
QvrReqRc QvrLocal_NewPrinterId(QvrSession* session, QvrPrinterInfo* printer);
QvrReqRc QvrLocal_NewStorageSetId(QvrSession* session, QvrStorageSetInfo* set);
/* Key NID as a 16-bit id; NID plus one is stored as a 16-bit signed value
 * (32767 is followed by -32768). 0, 6 (missing), 14. */
QvrReqRc QvrLocal_NewNodeId(QvrSession* session, int16_t* out);
/* The internal name of a new application group (out: 9 bytes): key NAME as
 * it stands, unless an application group has that AGID_NAME already, in
 * which case the counter moves on to the first name that none has. NAME is
 * a letter counter whose first character is the lowest digit: every leading
 * 'Z' becomes 'A' and carries, the first other character goes up by one; the
 * last character is never counted, so a text of length n gives 26^(n-1)
 * names. When the carry would reach the last character no unused name of
 * the stored length remains: 6, and the name handed out last stays stored.
 * 6 also when NAME is missing or longer than 8 characters. */
QvrReqRc QvrLocal_NextAgidName(QvrSession* session, char out[9]);

/* ---- System parameters ------------------------------------------------- */

/* Writes PASSWD_EXP, TIME_OUT, SYSLOG_MASK, EXITLOG_MASK, PASSWD_MIN_LEN and
 * SYS_MASK of section SYSTEM (plain), then reads them back: the read's
 * failure (6), or 14 when any value differs. */
QvrReqRc QvrLocal_WriteSystemParams(QvrSession* session, const QvrSystemParms* parms);

/* ---- Storage sets and nodes -------------------------------------------- */

/* Adds (add 1) or updates (0) a storage set: [STORAGE_SETS] STORAGE_SETS
 * lists every sid in the order added. 5 on add when the sid is listed or
 * another set has the name (without regard to case); 6 when the list is
 * missing on update, or 256 other sets exist. Then section [sid]:
 * DESCRIPTION (plain), NAME and LOAD_TYPE ("%i" of the letter; the result),
 * both confirmed. */
QvrReqRc QvrLocal_WriteStorageSet(QvrSession* session, const QvrStorageSetInfo* set, int add);
QvrReqRc QvrLocal_AddStorageSet(QvrSession* session, const QvrStorageSetInfo* set);
QvrReqRc QvrLocal_UpdateStorageSet(QvrSession* session, const QvrStorageSetInfo* set);
/* 0 when no application group names the set in SID (also when there is no
 * application group list), 5 when one does, 6 when a group has no SID. */
QvrReqRc QvrLocal_CheckStorageSetFree(QvrSession* session, int32_t sid);
/* Removes a free set from STORAGE_SETS and its section of table ss (its
 * nodes are QvrLocal_DeleteStorageNodes' work). 5 or 6 as the check above;
 * 6 when the list is missing, 11 when it is empty or lacks the sid. */
QvrReqRc QvrLocal_DeleteStorageSet(QvrSession* session, int32_t sid);
/* Writes a node's section [sid|nid] of table snode (NAME confirmed first,
 * DESCRIPTION and SERVER plain, LOGON and PASSWORD plain in double quotes,
 * STATUS and SEC_NID plain). On add: 6 when the section has a NAME already;
 * afterwards the nid is appended to the set's STORAGE_NODES and NODE_NUM
 * goes up by one (both confirmed). */
QvrReqRc QvrLocal_WriteStorageNode(QvrSession* session, int32_t sid, const QvrStorageNodeInfo* node, int add);
QvrReqRc QvrLocal_AddStorageNode(QvrSession* session, int32_t sid, const QvrStorageNodeInfo* node);
QvrReqRc QvrLocal_UpdateStorageNode(QvrSession* session, int32_t sid, const QvrStorageNodeInfo* node);
/* One node (nid not 0): its section, its entry in STORAGE_NODES (6 when the
 * list is missing, empty or lacks it) and one off NODE_NUM (6 when missing).
 * Every node (nid 0): the set must be free (the check's code otherwise),
 * then each listed node goes as above; no STORAGE_NODES: 0. */
QvrReqRc QvrLocal_DeleteStorageNodes(QvrSession* session, int32_t sid, int16_t nid);
/* The storage set listing: the first set (with its nodes) of STORAGE_SETS,
 * then the next; 11 after the last. The caller frees the node array
 * (QvrXdr_Free with QvrXdr_StorageSetInfo). */
QvrReqRc QvrLocal_FirstStorageSet(QvrSession* session, QvrStorageSetInfo* out);
QvrReqRc QvrLocal_NextStorageSet(QvrSession* session, QvrStorageSetInfo* out);

#ifdef __cplusplus
}
#endif

#endif
