/* The request-layer session and the call bracket around every request.
 *
 * A session (`QvrSession`) is what the request layer knows about one
 * logged-on connection: where the server is and how to reach it (the
 * server-info block, handed whole to the communication library), the two
 * option words that steer every request, the user and logon record, the
 * program's callbacks and the last message text of the server.
 *
 * Every request function has one shape:
 *
 *     QvrReqRc rc = QvrReq_BeginCall(s);
 *     if (rc != QVR_RC_OK) return rc;              // the bracket is already closed
 *     rc = <remote: the server request | local: the in-process work>;
 *     return QvrReq_EndCall(s, rc);
 *
 * Threads. A session serves one call at a time. The first QvrReq_BeginCall
 * of a call claims the session for the calling thread; while that thread is
 * inside the bracket, a QvrReq_BeginCall from any other thread is refused
 * with QVR_RC_BUSY before anything of the session changes. The owning thread
 * may nest calls (a request function that calls another one). QvrReq_Cancel
 * and QvrReq_TestTimeout are the calls another thread may make on a busy
 * session.
 *
 * The option words are written from more than one thread (a cancel sets
 * QVR_OPT_CANCEL while the running call opens and closes local resources),
 * so every change of them goes through QvrReq_SetOptionBits /
 * QvrReq_ClearOptionBits (and the *Option2* pair), which change the word
 * atomically. A plain store into the fields can lose a bit set meanwhile by
 * another thread. Reading the fields of the owning thread directly is safe
 * for bits that only that thread changes; QvrReq_GetOptionBits reads the
 * word as a whole from any thread.
 *
 * Nothing here throws; every failure is a return code.
 */
#ifndef OSTRELL_TAV_CS_WIRE_QVRSESSION_H
#define OSTRELL_TAV_CS_WIRE_QVRSESSION_H

#include <stddef.h>
#include <stdint.h>

#include "tav/cs/os/qvros.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Return codes of the request layer ------------------------------- */

/* A request-layer return code. Values outside the named ones occur: a
 * communication library's own connect failure is returned unchanged. */
typedef int32_t QvrReqRc;

enum {
  QVR_RC_OK = 0,
  QVR_RC_CANCELLED = 1,            /* a cancel was pending at the end of the call, or the transport was cancelled */
  QVR_RC_COMM_FAILURE = 2,         /* sending or receiving a record failed */
  QVR_RC_ENCODING = 3,             /* encoding or code-page conversion failed */
  QVR_RC_NO_COMM_LIBRARY = 4,      /* communication library missing or unusable */
  QVR_RC_SERVER_NOT_FOUND = 5,     /* reported by the server; treated like 11 */
  QVR_RC_FAILURE = 6,              /* generic failure; also exits and what a local archive does not support */
  QVR_RC_BUSY = 7,                 /* a call is already running on the session */
  QVR_RC_SERVER_FAILURE = 8,       /* reported by the server; treated like 6 */
  QVR_RC_NO_MEMORY = 9,
  QVR_RC_NOT_AVAILABLE = 10,       /* data not available (segment off line) or not configured */
  QVR_RC_NOT_FOUND = 11,           /* end of list, or not found */
  QVR_RC_PASSWORD_EXPIRED = 12,    /* the logon itself succeeded */
  QVR_RC_REFUSED = 13,             /* wrong user or password, no permission, a password rule */
  QVR_RC_NOT_CONFIRMED = 14,       /* a local table write did not read back as written */
  QVR_RC_TIMED_OUT = 15,           /* the session timed out */
  QVR_RC_LEVEL_NOT_SUPPORTED = 16  /* protocol level not supported by the server */
};

/* ---- Option words ---------------------------------------------------- */

/* QvrOptionFlags: the first option word. All bits also travel to the server
 * in the session part of every request header. */
typedef uint32_t QvrOptionFlags;
enum {
  QVR_OPT_DISCONNECT = 0x00000001u,        /* close the connection after every request */
  QVR_OPT_TIMED_OUT = 0x00000002u,         /* sticky until logoff or disconnect clears it */
  QVR_OPT_CANCEL = 0x00000004u,            /* a cancel is pending */
  QVR_OPT_SERVER_MODE = 0x00000008u,       /* the library runs inside an archive server */
  QVR_OPT_OWN_SERVER_NAME = 0x00000010u,
  QVR_OPT_LOCAL_DB_OPEN = 0x00000020u,     /* bracket: the local archive is open */
  QVR_OPT_STORAGE_OPEN = 0x00000040u,      /* bracket: the storage manager is open */
  QVR_OPT_SYSLOG_OPEN = 0x00000080u,       /* bracket: the System Log group is loaded */
  QVR_OPT_NO_LOCAL_DB = 0x00000100u,       /* the bracket leaves the local archive alone */
  QVR_OPT_NO_SYSLOG = 0x00000200u,         /* the bracket leaves the System Log group alone */
  QVR_OPT_NO_STORAGE = 0x00000400u,        /* the bracket leaves the storage manager alone */
  QVR_OPT_NO_LOGIN_MSG = 0x00000800u,
  QVR_OPT_NO_LOGOFF_MSG = 0x00001000u,
  QVR_OPT_TRUSTED_LOGON = 0x00002000u,
  QVR_OPT_SYSLOG_STORING = 0x00004000u,
  QVR_OPT_SYSLOG_NESTED = 0x00008000u,
  QVR_OPT_SRVR_SUFFIX = 0x00010000u,
  QVR_OPT_SECURITY_EXIT = 0x00020000u,
  QVR_OPT_COM_DEBUG = 0x00040000u,
  QVR_OPT_NO_COMPRESS = 0x00080000u,
  QVR_OPT_LEVEL_842 = 0x00100000u,
  QVR_OPT_SRVR_DISCONNECT = 0x00200000u,
  QVR_OPT_CANCELLING = 0x00400000u,        /* a transport cancel is running */
  QVR_OPT_REPORT_ALWAYS = 0x00800000u,
  QVR_OPT_NO_NODE_SESSIONS = 0x01000000u,
  QVR_OPT_BORROWED = 0x02000000u,
  QVR_OPT_SERVER_LOGS = 0x04000000u,
  QVR_OPT_KEEP_PASSWORD = 0x08000000u,
  QVR_OPT_LEVEL_89F = 0x10000000u,
  QVR_OPT_WINDOWS_LOGON = 0x20000000u,
  QVR_OPT_LEVEL_8A0 = 0x40000000u,
  QVR_OPT_NO_COMPRESS_MISC = 0x80000000u
};

/* QvrOptionFlags2: the second option word. */
typedef uint32_t QvrOptionFlags2;
enum {
  QVR_OPT2_LONG_LOGON_REPLY = 0x01u,
  QVR_OPT2_CACHE_CHECK = 0x02u,
  QVR_OPT2_QUERY_112 = 0x04u,
  QVR_OPT2_SINGLE_NODE_LOGON = 0x08u,
  QVR_OPT2_KEEP_IDENTITY = 0x10u,          /* the bracket does not switch identities for local work */
  QVR_OPT2_SINGLE_STORE = 0x20u,
  QVR_OPT2_INT64 = 0x40u,
  QVR_OPT2_UNIFIED_LOGON = 0x80u
};

/* Session protocols. */
enum {
  QVR_PROTOCOL_LOCAL = 1,   /* local archive, served in-process */
  QVR_PROTOCOL_TCPIP = 2,
  QVR_PROTOCOL_SECOND = 4   /* the second transport kind (protocol letter 'S') */
};

/* Client kinds of a session (bit 8 also narrows the level negotiation). */
enum { QVR_CLIENT_KIND_USER = 1, QVR_CLIENT_KIND_ADMIN = 8 };
/* Client type of the programs of this suite. */
enum { QVR_CLIENT_TYPE_SUITE = 8 };

/* ---- Records --------------------------------------------------------- */

typedef struct QvrSession QvrSession;
typedef struct QvrXdrStream QvrXdrStream;     /* the session's wire stream */
typedef struct QvrSmState QvrSmState;         /* the in-process storage manager */
typedef struct QvrSystemParms QvrSystemParms; /* the server's system parameters */
typedef struct UconvServices UconvServices;   /* the code-page services */

/* Called while waiting; a non-zero answer asks to be called again at once. */
typedef int (*QvrYieldFn)(void);
/* Receives a printed message instead of standard error; non-zero is a failure. */
typedef int (*QvrMsgCallbackFn)(void* cookie, const char* text);
/* Asks the user to mount a volume of a local archive: kind and a list of
 * message inserts ended by a null pointer; non-zero means the user gives up. */
typedef int (*QvrVolumeHookFn)(int kind, const char* const* inserts);

/* The largest 64-bit value: no call has ended on the session yet. */
#define QVR_NO_ACTIVITY INT64_MAX

/* The logon record of a session: made by the logon, sent with every request
 * header, freed by the logoff. Made by QvrReq_NewLogonInfo and freed by
 * QvrReq_FreeLogonInfo; the IN list belongs to the record and is allocated
 * with malloc (the record's free releases it with free). */
typedef struct QvrLogonInfo {
  int32_t uid;
  char* inList;           /* "IN (uid,gid,...)" */
  uint16_t authority;     /* ADMIN word; 0x0004 system administrator */
  int64_t lastActivity;   /* 'C' seconds at the end of the last call; QVR_NO_ACTIVITY before the first */
  int64_t userTimeout;    /* seconds: < 0 never, 0 the system TIME_OUT, > 0 overrides it */
} QvrLogonInfo;

/* The server-info block, handed whole to the communication library. */
typedef struct QvrServerInfo {
  char transportPath[512];        /* program folder ending in a separator; becomes the library's path */
  QvrOptionFlags optionFlags;
  QvrOptionFlags2 optionFlags2;
  uint16_t protocol;
  /* Remote: the host name. Local: a pointer to the instance name at the start,
   * the rest is the peer-name buffer (QvrReq_SetLocalInstance, QvrReq_PeerName). */
  char host[256];
  void* transportSlot;            /* path text of the communication library bound or tried */
  int32_t busy;                   /* the request engine's busy mark: QvrReq_MarkBusy / QvrReq_ClearBusy */
  QvrXdrStream* connection;
  QvrOsMutex* mutex;              /* serialises the connection against a cancel */
  uint32_t reserved;
  uint16_t port;
  int32_t localCallers;           /* calls now inside the bracket of a local session */
  int32_t savedMask;              /* file-creation mask before the first local caller */
  int32_t savedUid;
  int32_t savedGid;
  void* localArchive;
  QvrSmState* storage;
  void* sharedNode;               /* node logon shared by a bulk retrieval run */
  char* localDefinition;          /* the server definition as an ini text, from malloc */
  uint16_t serverProtocol;
  void* serverTransportSlot;
  void* serverConnection;
  uint16_t serverPort;
} QvrServerInfo;

struct QvrSession {
  char serverName[255];
  char definitionName[257];
  QvrServerInfo info;
  QvrVolumeHookFn volumeHook;     /* local sessions: copied from the program by the logon */
  uint32_t clientKind;            /* QVR_CLIENT_KIND_* */
  int32_t clientType;
  uint32_t clientCcsid;
  int32_t serverType;
  uint32_t serverCcsid;
  char userId[21];
  char accountInfo[61];
  int32_t clientPid;
  QvrYieldFn yield;
  QvrSystemParms* systemParms;    /* owned by the session */
  QvrLogonInfo* logonInfo;        /* absent before logon and after logoff */
  QvrSession* parent;             /* the library session that made this node session */
  QvrSession* linked;             /* QvrReq_SetLinkedSession; cleared by every QvrReq_BeginCall */
  void* callbackCookie;           /* first argument of every item, data and token callback */
  QvrMsgCallbackFn msgCallback;
  void* msgCallbackCookie;
  char currentServerName[255];
  char serverMessage[1025];       /* the server's text with its last answer; shown as it came */
  uint32_t clientAuthority;
  UconvServices* codePageServices;
  void* volumeIds;                /* the local archive's volume id block, freed at its close */

  /* Kept by the bracket alone. */
  uint64_t callOwner;             /* thread inside the bracket; 0 when none */
  int32_t callDepth;              /* how deep that thread is nested */
};

/* ---- The call bracket ------------------------------------------------ */

/* Opens the bracket of one call. QVR_RC_BUSY: another thread is inside the
 * bracket of this session (nothing changed). Any other non-zero code: the
 * time-out, a pending cancel or a failure opening the local resources; the
 * bracket is then already closed and QvrReq_EndCall must not be called. */
QvrReqRc QvrReq_BeginCall(QvrSession* session);
/* Closes the bracket: records the activity time, closes the local resources
 * when the last local caller leaves, and turns a pending cancel into
 * QVR_RC_CANCELLED when the work succeeded. Answers the final code. */
QvrReqRc QvrReq_EndCall(QvrSession* session, QvrReqRc rc);
/* Asks the running call (and a linked session serving it) to stop. Safe from
 * any thread; a cancel while no call runs stays pending for the next one. */
void QvrReq_Cancel(QvrSession* session);
/* Calls the yield callback (again while it answers non-zero); non-zero when a
 * cancel is pending. */
int QvrReq_YieldAndTestCancel(QvrSession* session);
/* Clears a pending cancel when the session is remote or no local caller remains. */
void QvrReq_ClearCancel(QvrSession* session);
/* The inactivity rule: 0, QVR_RC_CANCELLED or QVR_RC_TIMED_OUT (sticky). */
QvrReqRc QvrReq_CheckTimeout(QvrSession* session);
/* The same test, as QvrCs_IsSessionTimedOut uses it. */
QvrReqRc QvrReq_TestTimeout(QvrSession* session);

/* ---- Option words, busy mark, linked session (safe from any thread) --- */

/* Set or clear bits of the first / second option word; answer the word as it
 * was before the change. */
QvrOptionFlags QvrReq_SetOptionBits(QvrSession* session, QvrOptionFlags bits);
QvrOptionFlags QvrReq_ClearOptionBits(QvrSession* session, QvrOptionFlags bits);
QvrOptionFlags QvrReq_GetOptionBits(const QvrSession* session);
QvrOptionFlags2 QvrReq_SetOption2Bits(QvrSession* session, QvrOptionFlags2 bits);
QvrOptionFlags2 QvrReq_ClearOption2Bits(QvrSession* session, QvrOptionFlags2 bits);
QvrOptionFlags2 QvrReq_GetOption2Bits(const QvrSession* session);

/* The request engine's busy mark: QVR_RC_OK when the mark was free and is
 * now set, QVR_RC_BUSY when it was already set (then nothing changed). */
QvrReqRc QvrReq_MarkBusy(QvrSession* session);
void QvrReq_ClearBusy(QvrSession* session);

/* The session that now does the work for this one, or NULL. */
void QvrReq_SetLinkedSession(QvrSession* session, QvrSession* linked);
QvrSession* QvrReq_GetLinkedSession(const QvrSession* session);

/* The yield callback; a cancel or a time-out test on another thread calls
 * whichever is in place, so it is replaced as a whole. */
void QvrReq_SetYield(QvrSession* session, QvrYieldFn yield);
QvrYieldFn QvrReq_GetYield(const QvrSession* session);

/* ---- Local sessions --------------------------------------------------- */

/* Local host field: the instance name pointer at its start and the peer-name
 * buffer behind it. The instance is either QvrReq_DefaultInstance() ("LOCAL")
 * or a text from malloc that the session takes over. */
const char* QvrReq_DefaultInstance(void);
void QvrReq_SetLocalInstance(QvrSession* session, const char* instance);
const char* QvrReq_GetLocalInstance(const QvrSession* session);
char* QvrReq_PeerName(QvrSession* session);
size_t QvrReq_PeerNameSize(void);
/* Frees the local definition text (from malloc) and, in a local session, an
 * instance text the session took over; clears both. */
void QvrReq_FreeLocalTexts(QvrSession* session);

/* ---- The logon record ------------------------------------------------- */

/* A zeroed record whose last activity is QVR_NO_ACTIVITY; NULL without memory. */
QvrLogonInfo* QvrReq_NewLogonInfo(void);
/* Frees the record and its IN list; NULL is ignored. */
void QvrReq_FreeLogonInfo(QvrLogonInfo* info);

/* ---- Services of the layers above the request layer ------------------- *
 * The bracket opens and closes the resources of a local archive and cancels
 * a running transport, but those live in layers built on top of this one
 * (the local archive, message reporting, the storage manager, the request
 * engine). Each registers its operations once at library start; NULL takes
 * them away again. A local call that needs an operation nobody registered
 * fails with QVR_RC_FAILURE and says so on standard error. */

typedef struct QvrLocalArchiveOps {
  QvrReqRc (*open)(QvrSession* session);            /* QvrLocal_Open */
  QvrReqRc (*close)(QvrSession* session);           /* QvrLocal_Close */
  QvrReqRc (*beginCall)(QvrSession* session);       /* QvrLocal_BeginCall */
  QvrReqRc (*endCall)(QvrSession* session, QvrReqRc rc); /* QvrLocal_EndCall */
  void (*setCancel)(QvrSession* session, int flag); /* QvrLocal_SetCancel */
} QvrLocalArchiveOps;

typedef struct QvrSystemLogOps {
  QvrReqRc (*open)(QvrSession* session, int reload); /* QvrMsg_OpenSystemLog */
  QvrReqRc (*close)(void);                           /* QvrMsg_CloseSystemLog */
} QvrSystemLogOps;

typedef struct QvrStorageOps {
  QvrReqRc (*open)(QvrSession* session);   /* QvrSm_Open */
  QvrReqRc (*close)(QvrSession* session);  /* QvrSm_Close */
} QvrStorageOps;

typedef struct QvrTransportOps {
  void (*cancel)(QvrSession* session);     /* QvrComm_Cancel */
} QvrTransportOps;

/* The tables are copied. */
void QvrReq_RegisterLocalArchive(const QvrLocalArchiveOps* ops);
void QvrReq_RegisterSystemLog(const QvrSystemLogOps* ops);
void QvrReq_RegisterStorage(const QvrStorageOps* ops);
void QvrReq_RegisterTransport(const QvrTransportOps* ops);

/* The local request functions' own bracket around the in-process work
 * (QvrLocal_BeginCall / QvrLocal_EndCall of the local archive). Without a
 * registered local archive BeginCall fails with QVR_RC_FAILURE and EndCall
 * passes the code through. */
QvrReqRc QvrReq_LocalBeginCall(QvrSession* session);
QvrReqRc QvrReq_LocalEndCall(QvrSession* session, QvrReqRc rc);

/* ---- Clock ------------------------------------------------------------ */

/* The current time as 'C' seconds (local wall-clock seconds since 1970).
 * The time-out rule and the activity stamps use it. */
typedef int64_t (*QvrClockFn)(void);
/* Replaces the clock (tests); NULL restores the system clock. */
void QvrReq_SetClock(QvrClockFn clock);
int64_t QvrReq_Now(void);

#ifdef __cplusplus
}
#endif

#endif
