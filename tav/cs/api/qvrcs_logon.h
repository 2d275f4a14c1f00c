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

/* ---- Administration caches ------------------------------------------------ */

typedef struct QvrCachedGroupNode QvrCachedGroupNode;
typedef struct QvrCachedUserNode QvrCachedUserNode;

/* A node of an inner list: a group of a cached user, a member of a cached group. */
struct QvrCachedGroupNode {
  QvrGroupInfo* group;
  QvrCachedGroupNode* previous;
  QvrCachedGroupNode* next;
};
struct QvrCachedUserNode {
  QvrUserInfo* user;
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

typedef struct QvrCachedUser {
  struct QvrCachedUser* self;
  QvrUserInfo* user;
  int32_t groupCount;
  uint8_t groupsLoaded;
  QvrCachedGroupNode* firstGroup;
  QvrCachedGroupNode* lastGroup;
  struct QvrCachedUser* previous;
  struct QvrCachedUser* next;
} QvrCachedUser;

typedef struct QvrCachedGroup {
  struct QvrCachedGroup* self;
  QvrGroupInfo* group;
  int32_t memberCount;
  uint8_t membersLoaded;
  QvrCachedUserNode* firstMember;
  QvrCachedUserNode* lastMember;
  struct QvrCachedGroup* previous;
  struct QvrCachedGroup* next;
} QvrCachedGroup;

/* The three caches of a handle (count, ends, loaded flag each). */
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
} QvrAdminCaches;

/* The caches of a live handle (the administration extension fills them);
 * NULL for NULL or without memory. Entries and nodes are allocated with
 * calloc, records as the request layer delivers them. */
QvrAdminCaches* QvrCs_AdminCaches(QvrHandle* handle);
/* Called with each cached user or group before it is freed. */
typedef void (*QvrCachedUserHook)(QvrCachedUser* entry);
typedef void (*QvrCachedGroupHook)(QvrCachedGroup* entry);
void QvrCs_SetCachedUserHook(QvrCachedUserHook hook);
void QvrCs_SetCachedGroupHook(QvrCachedGroupHook hook);

void QvrCs_FreeAppGroupCache(QvrHandle* handle);
void QvrCs_FreeCachedUsers(QvrHandle* handle);
void QvrCs_FreeCachedGroups(QvrHandle* handle);
QvrCachedUser* QvrCs_FirstCachedUser(QvrHandle* handle);
QvrCachedGroup* QvrCs_FirstCachedGroup(QvrHandle* handle);
void QvrCs_FreeUserGroupList(QvrCachedUser* entry);
void QvrCs_FreeGroupMemberList(QvrCachedGroup* entry);

#ifdef __cplusplus
}
#endif

#endif
