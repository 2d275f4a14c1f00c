/* Transport binding and connection: the communication library bound per
 * session, the session's connection made by its first request and torn down
 * when a request asks for it, and the cancel that another thread makes.
 *
 * The client never opens a socket itself: every byte passes through the
 * communication library (outside/comm/tavcom.h), loaded at run time as
 * QVRSCKNT.DLL or QVRSCK32.DLL and reached through its function table.
 *
 * Locks. A connected session has a mutex (QvrServerInfo.mutex) that
 * serialises a cancel against the bookkeeping of the running request: the
 * set-up and tear-down, the flags call before each request and the library's
 * cancel. It is never held while the library waits on the network. While
 * QvrComm_Cancel runs, QVR_OPT_CANCELLING is set; whoever closes the mutex
 * waits until it is clear, so a cancel never uses a closed mutex.
 *
 * Nothing here throws.
 */
#ifndef OSTRELL_TAV_CS_WIRE_TRANSPORT_H
#define OSTRELL_TAV_CS_WIRE_TRANSPORT_H

#include <stdint.h>

#include "outside/comm/tavcom.h"
#include "tav/cs/wire/qvrsession.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The communication function table: slot 0 the bound module
 * (QvrOsLibrary*), slots 1 to 15 the library's entry points. */
typedef TavComFuncs QvrCommFuncs;

/* The two file names of the communication library, tried in this order. */
#define QVR_COMM_LIBRARY_NAME "QVRSCKNT.DLL"
#define QVR_COMM_LIBRARY_NAME_ALT "QVRSCK32.DLL"

/* Wire code page of every connection: UCS-2. */
#define QVR_COMM_WIRE_CCSID 13488u

/* A buffer that QvrComm_GetServerName writes into holds this many bytes. */
#define QVR_COMM_SERVER_NAME_SIZE TAVCOM_INFO_TEXT_SIZE

/* Binds the communication library for the session's protocol into `funcs`.
 * The library-path slot of the block (the server-side slot for protocol 1,
 * else the transport slot) names the file bound or tried last: when it is
 * set only that file is loaded; when it is empty the names are built in the
 * block's folder text (its folder, cut after the last separator, then
 * QVRSCKNT.DLL, the folder then QVRSCK32.DLL, then both names alone in the
 * install folder) and the slot is pointed at that text, which keeps the
 * name that loaded (or was tried last).
 * Answers 0 bound, or 4: no file loads, TavCOM_GetFuncs or an entry point is
 * missing, or TavCOM_Version does not answer 5 (the module is unloaded). */
QvrReqRc QvrComm_LoadTransport(QvrServerInfo* info, QvrCommFuncs* funcs);
/* Unloads the module of slot 0 and empties the table; an empty table is ignored. */
void QvrComm_UnloadTransport(QvrCommFuncs* funcs);

/* Makes the session's connection (the first request does this while the
 * session has none): the mutex, the stream with its buffers, the stream's
 * converters between the session's client code page and the wire, the
 * library binding, TavCOM_ClientConnect. Answers 0 with the connection in
 * place; else the session holds no connection and no mutex afterwards and
 * the answer is 9 (no memory), 1 (cancelled), 3 (converters), 4 (library)
 * or the library's own connect failure. */
QvrReqRc QvrComm_Connect(QvrSession* session);

/* Tears the session's connection down: disconnect, unload the library,
 * close the converters, free the connection, close the mutex. `rc` is the
 * request's code so far: when it is 0 the disconnect's result becomes the
 * answer (1 when a cancel is pending; 3 when the converters fail to close),
 * otherwise it is answered unchanged. A session without connection answers rc. */
QvrReqRc QvrComm_Disconnect(QvrSession* session, QvrReqRc rc);

/* Cancels what runs on the session's connection. Safe from any thread,
 * with or without a connection. */
void QvrComm_Cancel(QvrSession* session);

/* Only with QVR_OPT_SERVER_MODE: the connection of the session's server-side
 * context (QvrServerInfo.serverConnection, a QvrXdrStream*) is named by the
 * communication library. `sequence` (or NULL) receives that connection's
 * current request number; `buffer` (or NULL) receives the text and must hold
 * QVR_COMM_SERVER_NAME_SIZE bytes; `text` is handed to the library when it
 * is empty. Answers the result of TavCOM_Info, or 0 outside server mode or
 * without such a connection. */
int32_t QvrComm_GetServerName(QvrSession* session, int32_t* sequence, char* buffer, const char* text);

#ifdef __cplusplus
}
#endif

#endif
