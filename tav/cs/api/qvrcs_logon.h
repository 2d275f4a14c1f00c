/* Logon, logoff, the user's own record and password, the cancel call, and
 * the administration caches that every logoff empties.
 *
 * Protocol letters of the logon calls: 'L' a local archive (the directory
 * argument names its folder), 'T' a remote server over TCP/IP, 'S' over the
 * second remote protocol; with a NULL host the server's definition decides
 * and the letter is not read. A handle comes back when the logon succeeded
 * (severity 0) or the password has expired (severity 3: the program asks for
 * a new one and calls QvrCs_ChangePassword).
 *
 * Nothing here throws.
 */
#ifndef OSTRELL_TAV_CS_API_QVRCS_LOGON_H
#define OSTRELL_TAV_CS_API_QVRCS_LOGON_H

#include <stdint.h>

#include "tav/cs/api/qvrcs.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { QVR_PROTOCOL_LETTER_LOCAL = 'L', QVR_PROTOCOL_LETTER_TCPIP = 'T', QVR_PROTOCOL_LETTER_SECOND = 'S' };

QvrResult QvrCs_Logon(const char* server, const char* host, const char* userId, const char* password, char protocol,
                      uint16_t port, const char* directory, QvrHandle** out);
QvrResult QvrCs_LogonAsWindowsUser(const char* server, const char* host, char protocol, uint16_t port,
                                   const char* directory, QvrHandle** out);
QvrResult QvrCs_DoLogon(const char* server, const char* host, const char* userId, const char* password, char protocol,
                        uint16_t port, const char* directory, int windowsLogon, QvrHandle** out);

/* Changes the texts of the user's record that are not NULL (description to
 * cover page; the user id and password are not read). A text longer than its
 * field is refused (severity 9, reason 21) and nothing is sent. */
QvrResult QvrCs_UpdateUserInfo(QvrHandle* handle, const QvrUserFields* fields);
QvrResult QvrCs_ChangePassword(QvrHandle* handle, const char* oldPassword, const char* newPassword,
                               const char* confirmation);
/* From another thread than the one running the operation. */
void QvrCs_CancelOperation(QvrHandle* handle);

/* ---- Administration caches ------------------------------------------------
 *
 * Per handle: the users (each with his groups and the id-permission rows held
 * on him), the groups (each with its members) and the application groups.
 * Entries and nodes are handed out by address; every accessor follows the
 * self link (second word) first, as for the handle. The administration
 * extension fills them (tav/cs/admin/qvradmcache.h); every logoff empties
 * them once. Entries and nodes are allocated with calloc, records as the
 * request layer delivers them (malloc). */

typedef struct QvrCachedGroupNode QvrCachedGroupNode;
typedef struct QvrCachedUserNode QvrCachedUserNode;

/* A group of a cached user. */
struct QvrCachedGroupNode {
  char name[21];               /* copy of the group's name */
  QvrCachedGroupNode* self;
  QvrGroupInfo* group;         /* owned */
  QvrCachedGroupNode* previous;
  QvrCachedGroupNode* next;
};
/* A member of a cached group. */
struct QvrCachedUserNode {
  char userId[21];             /* copy of the member's user id */
  QvrCachedUserNode* self;
  QvrUserInfo* user;           /* owned */
  QvrCachedUserNode* previous;
  QvrCachedUserNode* next;
};

typedef struct QvrCachedAppGroup {
  struct QvrCachedAppGroup* self;
  QvrAppGroupInfo* group;
  char* text;                       /* the administration client's text; freed with the entry */
  struct QvrCachedAppGroup* previous;
  struct QvrCachedAppGroup* next;
} QvrCachedAppGroup;

/* One permission row held on a user: the three words of a QvrIdPerm
 * (the user's uid, the holder - a gid above 80000, else a uid - and the bits). */
typedef struct QvrIdPermRow {
  uint32_t uid;
  uint32_t holderId;
  uint32_t perms;
} QvrIdPermRow;

/* The API view of one group. */
typedef struct QvrGroupFields {
  int32_t gid;
  char* name;                  /* at most 20 characters taken; mandatory on input */
  char* description;           /* at most 120 taken; NULL leaves it empty */
  int32_t ownerId;
} QvrGroupFields;

typedef struct QvrCachedUser {
  void* programWord;                /* the program's; NULL when made, never read here */
  struct QvrCachedUser* self;
  QvrUserFields fields;             /* valid after QvrCs_GetUserFields */
  QvrUserInfo* user;                /* owned */
  QvrCachedGroupNode* firstGroup;
  QvrCachedGroupNode* lastGroup;
  uint8_t groupsLoaded;
  int32_t groupCount;
  QvrIdPermRow* idPerms;            /* rows held on the user; grows by 100 */
  int32_t idPermCount;
  int32_t idPermCapacity;
  QvrHandle* handle;                /* owning handle */
  struct QvrCachedUser* previous;
  struct QvrCachedUser* next;
} QvrCachedUser;

typedef struct QvrCachedGroup {
  void* programWord;                /* the program's; NULL when made, never read here */
  struct QvrCachedGroup* self;
  QvrGroupFields fields;            /* valid after QvrCs_GetGroupFields */
  QvrGroupInfo* group;              /* owned */
  QvrCachedUserNode* firstMember;
  QvrCachedUserNode* lastMember;
  uint8_t membersLoaded;
  int32_t memberCount;
  QvrHandle* handle;
  struct QvrCachedGroup* previous;
  struct QvrCachedGroup* next;
} QvrCachedGroup;

/* The names the administration entry points use for the same records. */
typedef QvrCachedUser QvrUserEntry;
typedef QvrCachedGroup QvrGroupEntry;
typedef QvrCachedGroupNode QvrUserGroupNode;
typedef QvrCachedUserNode QvrGroupMemberNode;

/* The caches of a handle (count, ends, loaded flag each), with the current
 * entries the item callbacks fill and the target of a refresh. */
typedef struct QvrAdminCaches {
  int32_t appGroupCount;
  uint8_t appGroupsLoaded;
  QvrCachedAppGroup* firstAppGroup;
  QvrCachedAppGroup* lastAppGroup;
  int32_t userCount;
  uint8_t usersLoaded;
  QvrCachedUser* firstUser;
  QvrCachedUser* lastUser;
  int32_t groupCount;
  uint8_t groupsLoaded;
  QvrCachedGroup* firstGroup;
  QvrCachedGroup* lastGroup;
  QvrCachedUser* currentUser;
  QvrCachedGroup* currentGroup;
  struct QvrServerPrinter* currentPrinter;
  void* refreshTarget;
} QvrAdminCaches;

/* The caches of a live handle; NULL for NULL or without memory. */
QvrAdminCaches* QvrCs_AdminCaches(QvrHandle* handle);
/* Called with each cached user or group before it is freed. */
typedef void (*QvrCachedUserHook)(QvrCachedUser* entry);
typedef void (*QvrCachedGroupHook)(QvrCachedGroup* entry);
void QvrCs_SetCachedUserHook(QvrCachedUserHook hook);
void QvrCs_SetCachedGroupHook(QvrCachedGroupHook hook);

void QvrCs_FreeAppGroupCache(QvrHandle* handle);
/* Empty the user (group) cache and clear its loaded flag, so that the next
 * load asks again. The logoff runs them; the FreeCached names are the same. */
void QvrCs_FreeUserCache(QvrHandle* handle);
void QvrCs_FreeGroupCache(QvrHandle* handle);
void QvrCs_FreeCachedUsers(QvrHandle* handle);
void QvrCs_FreeCachedGroups(QvrHandle* handle);
QvrCachedUser* QvrCs_FirstCachedUser(QvrHandle* handle);
QvrCachedGroup* QvrCs_FirstCachedGroup(QvrHandle* handle);
/* The entry the latest add appended; NULL when the cache is empty. */
QvrCachedUser* QvrCs_LastCachedUser(QvrHandle* handle);
QvrCachedGroup* QvrCs_LastCachedGroup(QvrHandle* handle);
/* Free a user's group list (a group's member list) and clear its loaded flag. */
void QvrCs_FreeUserGroupList(QvrCachedUser* entry);
void QvrCs_FreeGroupMemberList(QvrCachedGroup* entry);

/* Building blocks of the administration entry points. Append: a new entry
 * holding a copy of the record (Take: the record itself, which the entry then
 * owns); NULL without memory (a taken record is then not owned). Set: the
 * entry's record is replaced by a copy. Remove: unlinked and freed with all
 * it holds; an entry not in the handle's cache is left alone. */
QvrCachedUser* QvrCs_AppendUser(QvrHandle* handle, const QvrUserInfo* user);
QvrCachedUser* QvrCs_TakeUser(QvrHandle* handle, QvrUserInfo* user);
int QvrCs_SetUserRecord(QvrCachedUser* entry, const QvrUserInfo* user);
void QvrCs_RemoveCachedUser(QvrHandle* handle, QvrCachedUser* entry);
QvrCachedGroup* QvrCs_AppendGroup(QvrHandle* handle, const QvrGroupInfo* group);
QvrCachedGroup* QvrCs_TakeGroup(QvrHandle* handle, QvrGroupInfo* group);
int QvrCs_SetGroupRecord(QvrCachedGroup* entry, const QvrGroupInfo* group);
void QvrCs_RemoveCachedGroup(QvrHandle* handle, QvrCachedGroup* entry);
/* A group of a user; a member of a group (taking the record). */
QvrCachedGroupNode* QvrCs_TakeUserGroup(QvrCachedUser* entry, QvrGroupInfo* group);
QvrCachedUserNode* QvrCs_TakeGroupMember(QvrCachedGroup* entry, QvrUserInfo* user);
/* Drops the first member whose user id equals the user's exactly; nothing
 * when none does. */
void QvrCs_DropGroupMember(QvrCachedGroup* entry, const QvrCachedUser* user);
/* Rows and ids grow by 100; false without memory (nothing changed). */
int QvrCs_AppendIdPerm(QvrCachedUser* entry, const QvrIdPermRow* row);
void QvrCs_FreeIdPerms(QvrCachedUser* entry);

#ifdef __cplusplus
}
#endif

#endif
