/* The token machinery of integrated logon.
 *
 * A user logs on as the account that runs the program, without a password:
 * the client proves that identity with the NTLM package of the security
 * library (platform/sspi/security_interface.h), and the tokens of the
 * handshake travel in request 108. A state (QvrSspiState) wraps the
 * package's function table for one logon; QvrSspi_ClientStep and
 * QvrSspi_ServerStep run one step of each side. The request layer's
 * integrated logon (qvrlogon.h) creates the state, puts it into the session
 * as the callback cookie for the time of request 108 and frees it; the
 * server step is used when the library plays the server for a local archive.
 *
 * A state belongs to one logon and one thread. Nothing here throws.
 */
#ifndef OSTRELL_TAV_CS_WIRE_QVRSSPI_H
#define OSTRELL_TAV_CS_WIRE_QVRSSPI_H

#include <stdint.h>

#include "platform/sspi/security_interface.h"
#include "tav/cs/os/qvros.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The target name the client step names. */
#define QVR_SSPI_TARGET "HdewZcxg"

typedef struct QvrSspiState {
  QvrOsLibrary* module;             /* the security library; NULL when the table came from elsewhere */
  SspiFunctionTable* table;
  int32_t firstCall;                /* 1 until the first step succeeded */
  int32_t credentialsAcquired;
  int32_t contextMade;
  SspiHandle credential;
  SspiHandle context;
  void* tokenBuffer;                /* every step's output token; owned by the state */
  uint32_t tokenSize;               /* the package's maxToken */
} QvrSspiState;

/* A new state: the security library loaded, its table taken, the NTLM
 * package's token size known. 0 and the state, or 1 and NULL (library,
 * entry or package missing, or no memory). */
int QvrSspi_Create(QvrSspiState** state);
/* Deletes the context and the credentials when they were made, unloads the
 * library, frees the token buffer and the state. NULL is ignored. */
void QvrSspi_Free(QvrSspiState* state);

/* One step of the client (outbound) or the server (inbound) side: the
 * other side's token in, this side's token out (*outToken points into the
 * state's token buffer, valid until the next step), *done set when this side
 * needs no further step. 0 success, 1 failure. */
int QvrSspi_ClientStep(QvrSspiState* state, const void* inToken, uint32_t inLength, void** outToken,
                       uint32_t* outLength, int32_t* done);
int QvrSspi_ServerStep(QvrSspiState* state, const void* inToken, uint32_t inLength, void** outToken,
                       uint32_t* outLength, int32_t* done);

/* The account a completed server context authenticated, into out (size
 * bytes). 0 done, 1 failure (no completed server context, or the name does
 * not fit). */
int QvrSspi_AuthenticatedUser(QvrSspiState* state, char* out, uint32_t size);

/* Where QvrSspi_Create takes the function table from: NULL (the default)
 * loads the security library of the install folder and calls its entry;
 * another function is called instead (a program that carries a package of
 * its own, or a test's stand-in). */
void QvrSspi_SetInterfaceSource(SspiInitFn init);

#ifdef __cplusplus
}
#endif

#endif
