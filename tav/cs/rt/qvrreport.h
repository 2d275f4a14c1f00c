/* Message reporting: catalogue messages with typed inserts, routed to the
 * user, the System Log, the machine's system log and the log exit.
 *
 * A report names a catalogue entry (qvrmsg.h) by index and carries up to
 * nine typed inserts (QvrMsgParm). QvrMsg_Report formats the entry's text
 * and routes it by the entry's routing bits and severity:
 *   print      to standard error, or to the session's message callback;
 *   System Log sent to the archive server (request 91) for a remote session,
 *              stored as a document in the local archive's System Log
 *              application group for a local one;
 *   event log  the machine's system log (syslog, ident "Ostrell for WinNT"),
 *              for errors and for messages that could not be logged otherwise;
 *   log exit   the customer script qvrlog.sh of the program folder, started
 *              with eight arguments as separate argument-vector entries (no
 *              shell ever sees them) and waited for.
 *
 * A report on a client session (neither QVR_OPT_SERVER_MODE nor
 * QVR_OPT_REPORT_ALWAYS) does nothing, except the CD-ROM manifest message;
 * a report without a session always goes through.
 *
 * The request layer above this runtime sends request 91, stores System Log
 * documents and looks up the System Log group. It hands those operations
 * over with QvrMsg_RegisterRequestOps at library start; until it has, a
 * report that needs one fails with QVR_RC_FAILURE and says so on standard
 * error.
 *
 * The System Log state (the loaded group and storage set) is process-wide
 * and is loaded and dropped only by the call bracket of local sessions.
 * Nothing here throws.
 */
#ifndef OSTRELL_TAV_CS_RT_QVRREPORT_H
#define OSTRELL_TAV_CS_RT_QVRREPORT_H

#include <stddef.h>
#include <stdint.h>

#include "tav/cs/rt/qvrmsg.h"
#include "tav/cs/wire/qvrsession.h"
#include "tav/cs/wire/server_records.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Hands the request engine the next piece of data to send: the request
 * engine's producer (tav/cs/wire/request_engine.h declares the same type):
 * the session's callback cookie first, then *buffer and *count out (a count
 * of 0 ends the data). Answering 1 lets the engine free the buffer (free)
 * once it is sent. */
typedef int (*QvrProducerFn)(void* cookie, void** buffer, uint32_t* count);

/* Where the log exit and the event log take a message's fields from; also
 * the index values of a stored System Log message. */
typedef struct QvrMsgLogFields {
  int64_t time;          /* 'Z' seconds */
  char userId[21];       /* the library session's user id, else "QVRMSG" */
  char severity[2];      /* '1' to '5' */
  uint16_t number;
  char text[255];        /* the formatted text, cut to 254 characters */
  char kind[2];          /* 'A' a locator is attached, 'T' data from a data callback, 'N' none */
  int32_t pid;           /* the library session's client process id, else 0 */
  char account[61];      /* the library session's account information, else empty */
} QvrMsgLogFields;

/* The session-less user id and the instance of a report without session. */
#define QVR_MSG_DEFAULT_USER "QVRMSG"
#define QVR_MSG_DEFAULT_INSTANCE "ARCHIVE"
/* The identity of the machine's system log entries. */
#define QVR_MSG_EVENT_SOURCE "Ostrell for WinNT"
/* Characters of the text of a stored System Log message. */
enum { QVR_MSG_LOG_TEXT_MAX = 254 };

/* ---- Typed messages ------------------------------------------------------ */

/* Reports a catalogue message with typed inserts: pairs of a type letter and
 * a value, ended by 'V':
 *   'B' int64_t  ("%lld")    'D' double ("%.3f", "%.3e" when longer than the field)
 *   'I' int32_t  ("%d")      'N' int, as a 16-bit value ("%hd")
 *   'S' const char* (NULL is the empty text)
 * After nine inserts the rest of the list is not read (callers append the
 * source file and line, which then drop). Any other letter: QVR_RC_FAILURE
 * and nothing is reported. The letter is passed as int (the promoted type). */
QvrReqRc QvrReq_LogMessage(QvrSession* session, int index, int type, ...);
/* The same with a document attached to the System Log record: a locator or
 * NULL, the data kind letter and a data callback or NULL. */
QvrReqRc QvrReq_LogMessageWithData(QvrSession* session, int index, QvrDocLocator* locator, int kind,
                                   QvrProducerFn producer, int type, ...);

/* Formats one value into a parameter slot by its letter. 'S' keeps the
 * pointer, 'V' empties the slot. Answers 0, or QVR_RC_FAILURE for another
 * letter (the slot is then an empty 'V'). */
QvrReqRc QvrMsg_SetParmInt64(QvrMsgParm* parm, int type, int64_t value);
QvrReqRc QvrMsg_SetParmDouble(QvrMsgParm* parm, double value);
QvrReqRc QvrMsg_SetParmText(QvrMsgParm* parm, const char* text);
/* The insert text of a slot: the text of an 'S' (empty for NULL), else the
 * formatted value. */
const char* QvrMsg_ParmText(const QvrMsgParm* parm);

/* ---- Reporting ------------------------------------------------------------ */

/* Routes one message (see the file comment). count is at most 9 (more are
 * taken as 9); parms may be NULL when count is 0. Answers 0, the failure of
 * the System Log step, of the log exit, or QVR_RC_FAILURE when the message
 * callback refused the text. */
QvrReqRc QvrMsg_Report(QvrSession* session, int index, int count, const QvrMsgParm* parms,
                       QvrDocLocator* locator, int kind, QvrProducerFn producer);

/* Loads the local archive's System Log group and its storage set, once per
 * process unless reload is set (a failed load counts as loaded). An archive
 * without System Log group is no error (0, nothing loaded); a group without
 * an application whose identifier begins with 'T' gives QVR_RC_FAILURE. */
QvrReqRc QvrMsg_OpenSystemLog(QvrSession* session, int reload);
/* Drops what QvrMsg_OpenSystemLog loaded; 0. */
QvrReqRc QvrMsg_CloseSystemLog(void);
/* A private copy of the loaded storage set and its nodes (calloc; release
 * with QvrMsg_FreeStorageSetCopy), or NULL when none is loaded or memory
 * runs out. */
QvrStorageSetInfo* QvrMsg_CloneSystemLogStorage(void);
void QvrMsg_FreeStorageSetCopy(QvrStorageSetInfo* copy);

/* Writes one entry into the machine's system log: priority error for
 * severities '1' and '2', warning for '3', information otherwise; the text
 * names the message number and id and holds the entry's text filled with
 * the inserts (at most nine). Failures are ignored. */
void QvrMsg_WriteEventLog(const QvrMsgEntry* entry, const QvrMsgLogFields* fields, const char* const* inserts,
                          int count);

/* Starts the log exit (qvrlog.sh of the program folder) with the eight texts
 * as its arguments, each its own argument-vector entry, and waits for it.
 * Answers 0 when it ran (its exit code is not examined) or when no log exit
 * is installed, QVR_RC_FAILURE when it is there but could not be started or
 * waited for. */
QvrReqRc QvrMsg_RunLogExit(const char* instance, const char* time, const char* pid, const char* userId,
                           const char* account, const char* severity, const char* number, const char* text);

/* ---- Operations of the request layer -------------------------------------- */

typedef struct QvrMsgRequestOps {
  /* QvrReq_ToLibrarySession: the library-server session of a node session. */
  QvrSession* (*toLibrarySession)(QvrSession* session);
  /* QvrReq_SendLogMessage: request 91 to the session's server. */
  QvrReqRc (*sendLogMessage)(QvrSession* session, int index, uint16_t count, QvrMsgParm* parms,
                             QvrDocLocator* locator, char kind, QvrProducerFn producer);
  /* QvrReq_OpenSystemLogGroup: the local archive's System Log group (11 when there is none). */
  QvrReqRc (*openSystemLogGroup)(QvrSession* session, QvrAppGroupInfo** group, QvrStorageSetInfo** set);
  /* Frees a group and a set that openSystemLogGroup made; either may be NULL. */
  void (*freeSystemLogGroup)(QvrAppGroupInfo* group, QvrStorageSetInfo* set);
  /* QvrReq_StoreDocument into the System Log group. */
  QvrReqRc (*storeDocument)(QvrSession* session, QvrAppGroupInfo* group, QvrStorageSetInfo* set,
                            QvrValue* values, QvrDocLocator* locator, char kind, uint8_t compression,
                            QvrProducerFn producer);
  /* QvrComm_GetServerName: the peer's name of a server-mode session into
   * out (size bytes); answers non-zero when it wrote one. */
  int32_t (*getServerName)(QvrSession* session, char* out, size_t size);
  /* A private copy of the loaded System Log storage set whose nodes have
   * sessions of their own, for a message whose data come from a data
   * callback (its store may run while other messages use the loaded set);
   * NULL when none can be made. Freed with freeSystemLogGroup(NULL, copy).
   * Without it the copy is QvrMsg_CloneSystemLogStorage's (nodes without
   * sessions: the library session serves them). */
  QvrStorageSetInfo* (*cloneStorageSet)(QvrSession* session, const QvrStorageSetInfo* set);
} QvrMsgRequestOps;

/* The table is copied; NULL takes the operations away again. */
void QvrMsg_RegisterRequestOps(const QvrMsgRequestOps* ops);

/* The writer of the machine's system log; NULL restores syslog. Tests use
 * it to see the entries without touching the real log. */
typedef void (*QvrMsgEventLogFn)(int priority, const char* line);
void QvrMsg_SetEventLogWriter(QvrMsgEventLogFn writer);

#ifdef __cplusplus
}
#endif

#endif
