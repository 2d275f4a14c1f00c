/* The System Log request (91) and the request layer's part of message
 * reporting.
 *
 * Message reporting itself lives in the runtime (tav/cs/rt/qvrreport.h),
 * below the request layer; the runtime reaches the request layer only
 * through the operations registered here at library start.
 */
#ifndef OSTRELL_TAV_CS_WIRE_QVRSYSLOG_H
#define OSTRELL_TAV_CS_WIRE_QVRSYSLOG_H

#include <stdint.h>

#include "tav/cs/rt/qvrreport.h"
#include "tav/cs/wire/qvrsession.h"
#include "tav/cs/wire/request_engine.h"
#include "tav/cs/wire/server_records.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Puts a message into the System Log of the session's server, inside the
 * call bracket: a remote session sends request 91 (catalogue index,
 * parameter count, parameters, locator or NULL, the data kind as the data
 * letter, producer or NULL); a local session reports it directly
 * (QvrMsg_Report). count is at most 9. Answers the request's code. */
QvrReqRc QvrReq_SendLogMessage(QvrSession* session, int index, int count, QvrMsgParm* parms,
                               QvrDocLocator* locator, int kind, QvrProducerFn producer);

/* Fills the operations of message reporting that this layer provides:
 * request 91 (QvrReq_SendLogMessage), the peer's name of a server-mode
 * session (QvrComm_GetServerName) and the release of a System Log group and
 * storage set decoded into records. The other fields are left as they are,
 * for the layers that provide them (the library-session choice, the System
 * Log group lookup and the document store). */
void QvrReq_FillMessageRequestOps(QvrMsgRequestOps* ops);

/* Registers, at library start, what this layer provides: the table of
 * QvrReq_FillMessageRequestOps with message reporting, and the System Log
 * load and drop (QvrMsg_OpenSystemLog, QvrMsg_CloseSystemLog) with the call
 * bracket. Calling it again is harmless. */
void QvrReq_RegisterMessageReporting(void);

#ifdef __cplusplus
}
#endif

#endif
