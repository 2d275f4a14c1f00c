/* Protocol level, logon, logoff, disconnect, password and user update.
 *
 * These request functions open and close the server side of a session. A
 * remote session agrees on a protocol level with the server (request 0),
 * logs on with a user id and password (3) or as the account that runs the
 * program (108, integrated logon), logs off (4), drops the connection (5),
 * updates a user (8) and fetches the client authority (109). A local
 * session (protocol 1) does the server's work in-process on the local
 * archive's user and group tables (qvrlocalreq.h): passwords are checked
 * with crypt(3), the SECURITY exit is applied (exit_binding.h), the logon
 * record is built and password expiry decided.
 *
 * User ids and passwords are at most 20 characters (they go into 21-byte
 * fields); a longer one is refused with QVR_RC_REFUSED. A password is never
 * written into a message or a log.
 *
 * Every function runs inside the session's call bracket (qvrsession.h) and
 * answers a QvrReqRc. Nothing here throws.
 */
#ifndef OSTRELL_TAV_CS_WIRE_QVRLOGON_H
#define OSTRELL_TAV_CS_WIRE_QVRLOGON_H

#include <stdint.h>

#include "tav/cs/wire/qvrsession.h"
#include "tav/cs/wire/request_engine.h"
#include "tav/cs/wire/server_records.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The protocol levels, in the order they are probed. */
enum {
  QVR_LEVEL_8A2 = 0x8a2,
  QVR_LEVEL_55FE = 0x55fe,
  QVR_LEVEL_8A1 = 0x8a1,
  QVR_LEVEL_8A0 = 0x8a0,
  QVR_LEVEL_89F = 0x89f,
  QVR_LEVEL_842 = 0x842,
  QVR_LEVEL_D2 = 0xd2
};

/* The environment variable that changes the probe: a decimal value other
 * than 0 skips the first level; any other value leaves out the levels
 * 0x55fe to 0x89f after the first one is refused. */
#define QVR_ENV_SKIP_VERSION "QVR_KESTREL_SKIP_VERSION"

/* Authority bits of the ADMIN word. */
enum {
  QVR_AUTH_SYSTEM_ADMIN = 0x0004,
  QVR_AUTH_USER_ADMIN = 0x0008,
  QVR_AUTH_0010 = 0x0010,
  QVR_AUTH_0020 = 0x0020
};

/* Bits of the system parameters' SYS_MASK. */
enum { QVR_SYS_MASK_CASE_USER = 0x1, QVR_SYS_MASK_CASE_PASSWORD = 0x2 };

/* The final word of a user record that a local logon made. */
enum { QVR_USER_LOCAL_LOGON_MARK = 3 };

/* Client type of the unified logon. */
enum { QVR_CLIENT_TYPE_UNIFIED = 6 };

/* Detail codes of a user update. */
enum { QVR_UPDATE_OK = 0, QVR_UPDATE_PASSWORD_TOO_SHORT = 1, QVR_UPDATE_EXIT_REFUSED = 2 };

/* Room for a password hash and its terminator. */
enum { QVR_PASSWORD_HASH_SIZE = 14 };

/* Agrees on the protocol level: probes the levels in order (request 0) and
 * keeps the level bits of the first one the server accepts in the option
 * words. stopBefore842 / stopBefore89f: the caller needs at least 0x842 /
 * 0x89f, so the probe ends with QVR_RC_LEVEL_NOT_SUPPORTED before going
 * below. The administration client (client kind bit 8) needs the first
 * level. A failed negotiation leaves the option words as they were. Nothing
 * for a local session (0). */
QvrReqRc QvrReq_NegotiateLevel(QvrSession* session, int stopBefore842, int stopBefore89f);

/* Request 109 after a logon, at level 0x8a0 or above: the server's client
 * authority goes into the session (0 when the level is not reached). */
QvrReqRc QvrReq_PostLogon(QvrSession* session);

/* Logs on with a user id and password (NULL is the empty text); `user`
 * (or NULL) receives the user's record without its password. Answers 0, or
 * QVR_RC_PASSWORD_EXPIRED: logged on, the password must be changed. */
QvrReqRc QvrReq_Logon(QvrSession* session, const char* userId, const char* password, QvrUserInfo* user);

/* Logs on as the account that runs the program (the effective user): the
 * integrated logon proves it to the server, which names the user id; then,
 * when `user` is given, the logon proper. A local session has nobody to
 * prove it to here and answers QVR_RC_FAILURE. */
QvrReqRc QvrReq_LogonAsWindowsUser(QvrSession* session, QvrUserInfo* user);

/* A token from the client side of a local integrated logon: *token from
 * malloc (freed with free after use) and its length. 0 to go on. */
typedef int (*QvrTokenReceiveFn)(void* cookie, void** token, uint32_t* length);
/* A token to the client side (NULL and 0 to start). 0 to go on. */
typedef int (*QvrTokenSendFn)(void* cookie, const void* token, uint32_t length);

/* The integrated logon's token exchange for the account `windowsUser`.
 * userIdOut (21 bytes) receives the user id to log on with: the server's, or
 * on a local session the account name. Remote: request 108, the server too
 * old for it answers QVR_RC_REFUSED. Local: the library plays the server
 * against the caller's client side through the two callbacks (both needed,
 * else QVR_RC_FAILURE); the proven account must be windowsUser, else
 * QVR_RC_REFUSED. */
QvrReqRc QvrReq_LogonSspi(QvrSession* session, const char* windowsUser, char userIdOut[21],
                          QvrTokenReceiveFn receive, QvrTokenSendFn send);

/* The step callback of request 108: the client step of the state that the
 * session's callback cookie holds. */
int QvrReq_SspiTokenStep(QvrSession* session, const void* serverToken, uint32_t serverLength, void** clientToken,
                         uint32_t* clientLength, int32_t* done);

/* "IN (uid,gid,...)" of the user's groups in the local group table, into *out
 * (from malloc; the caller frees it). At most 255 groups (more:
 * QVR_RC_FAILURE). */
QvrReqRc QvrReq_BuildGroupInList(QvrSession* session, int32_t uid, char** out);

/* Ends the logon (request 4): the logon record and, outside server mode,
 * the system parameters are freed and the connection closes. A timed-out
 * session may log off. */
QvrReqRc QvrReq_Logoff(QvrSession* session);

/* Drops the connection (request 5) and keeps the logon: a later request
 * connects again. */
QvrReqRc QvrReq_Disconnect(QvrSession* session);

/* The crypt(3) hash of a new password with a random two-character salt into
 * out (QVR_PASSWORD_HASH_SIZE bytes). Answers out, or NULL when no random
 * salt or no hash could be had. */
char* QvrReq_HashNewPassword(const char* password, char out[QVR_PASSWORD_HASH_SIZE]);

/* The permission bits that the logged-on user's ids hold on an id. The local
 * archive keeps no such permissions: 0 bits, answer 0. */
QvrReqRc QvrReq_GetGroupPermissionBits(QvrSession* session, int32_t id, uint32_t* bits);

/* Updates a user (request 8). `user` holds the new values and, in its
 * password field, the current password; newPassword is NULL when it stays.
 * *detail: QVR_UPDATE_OK, QVR_UPDATE_PASSWORD_TOO_SHORT (the new password is
 * shorter than the system's minimum; result QVR_RC_REFUSED),
 * QVR_UPDATE_EXIT_REFUSED (the SECURITY exit refused). */
QvrReqRc QvrReq_UpdateUser(QvrSession* session, QvrUserInfo* user, const char* newPassword, int32_t* detail);

/* The clock of the password expiry, in 'Z' seconds (UTC seconds since
 * 1970). NULL restores the system clock. */
void QvrReq_SetUtcClock(QvrClockFn clock);

#ifdef __cplusplus
}
#endif

#endif
