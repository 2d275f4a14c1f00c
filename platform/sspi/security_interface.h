/* The security package interface: proof of the identity of the user who runs
 * a program, by a handshake of opaque tokens between a client and a server.
 *
 * The library that offers it (security.so in the install folder, loaded by
 * the product's name SECURITY.DLL) exports one entry, InitSecurityInterfaceA,
 * that answers a table of operations. The package it serves is "NTLM", run
 * over GSSAPI with the gss-ntlmssp mechanism:
 *
 *   - the client side always speaks for the effective user of the process:
 *     its credentials are that account's (from the NTLM user file named by
 *     NTLM_USER_FILE, or winbind), never those of a name a caller chooses;
 *   - the server side checks the client's tokens against the same sources and
 *     can name the account the client proved (queryContextUserName).
 *
 * A handshake: the client initialises a context without input and sends its
 * token; the server accepts it and answers with its token; and so on until
 * a side reports SEC_E_OK. SEC_I_CONTINUE_NEEDED asks for another round;
 * the COMPLETE statuses ask the caller to run completeAuthToken over the
 * output before sending it. Failure statuses are negative.
 *
 * Handles are two words the package fills; a context handle passed back in
 * continues that context. Output tokens are written into the caller's buffer
 * (one buffer of type SECBUFFER_TOKEN), whose size the caller sets to the
 * package's maxToken; a token that does not fit is SEC_E_BUFFER_TOO_SMALL.
 * Blocks that the package allocates (package information, names) are freed
 * with freeContextBuffer.
 *
 * Nothing here throws; the table may be used from any thread, a context and
 * a credential by one thread at a time.
 */
#ifndef OSTRELL_PLATFORM_SSPI_SECURITY_INTERFACE_H
#define OSTRELL_PLATFORM_SSPI_SECURITY_INTERFACE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The product's name of the library and of its one entry. */
#define SSPI_LIBRARY_NAME "SECURITY.DLL"
#define SSPI_INIT_ENTRY "InitSecurityInterfaceA"
/* The package. */
#define SSPI_PACKAGE_NTLM "NTLM"

typedef int32_t SspiStatus;

#define SEC_E_OK ((SspiStatus)0x00000000)
#define SEC_I_CONTINUE_NEEDED ((SspiStatus)0x00090312)
#define SEC_I_COMPLETE_NEEDED ((SspiStatus)0x00090313)
#define SEC_I_COMPLETE_AND_CONTINUE ((SspiStatus)0x00090314)
#define SEC_E_INSUFFICIENT_MEMORY ((SspiStatus)0x80090300)
#define SEC_E_INVALID_HANDLE ((SspiStatus)0x80090301)
#define SEC_E_UNSUPPORTED_FUNCTION ((SspiStatus)0x80090302)
#define SEC_E_INTERNAL_ERROR ((SspiStatus)0x80090304)
#define SEC_E_SECPKG_NOT_FOUND ((SspiStatus)0x80090305)
#define SEC_E_INVALID_TOKEN ((SspiStatus)0x80090308)
#define SEC_E_LOGON_DENIED ((SspiStatus)0x8009030C)
#define SEC_E_NO_CREDENTIALS ((SspiStatus)0x8009030E)
#define SEC_E_BUFFER_TOO_SMALL ((SspiStatus)0x80090321)

/* Credential use. */
#define SECPKG_CRED_INBOUND 1u
#define SECPKG_CRED_OUTBOUND 2u
/* Buffer type of a token. */
#define SECBUFFER_TOKEN 2u
/* Version of a buffer description. */
#define SECBUFFER_VERSION 0u
/* Data representation. */
#define SECURITY_NATIVE_DREP 0x10u

typedef struct SspiHandle {
  uintptr_t lower;
  uintptr_t upper;
} SspiHandle;

typedef struct SspiBuffer {
  uint32_t size;          /* in: room; out: bytes written */
  uint32_t type;          /* SECBUFFER_TOKEN */
  void* data;
} SspiBuffer;

typedef struct SspiBufferDesc {
  uint32_t version;       /* SECBUFFER_VERSION */
  uint32_t count;
  SspiBuffer* buffers;
} SspiBufferDesc;

typedef struct SspiPackageInfo {
  uint32_t capabilities;
  uint16_t version;
  uint16_t rpcId;
  uint32_t maxToken;      /* the largest token the package writes */
  char* name;
  char* comment;
} SspiPackageInfo;

typedef struct SspiFunctionTable {
  uint32_t version;
  /* The package's description (freed with freeContextBuffer). */
  SspiStatus (*querySecurityPackageInfo)(const char* package, SspiPackageInfo** info);
  SspiStatus (*freeContextBuffer)(void* buffer);
  /* Credentials of the effective user (principal NULL, or that user's name)
   * for SECPKG_CRED_OUTBOUND, or of the server for SECPKG_CRED_INBOUND. */
  SspiStatus (*acquireCredentialsHandle)(const char* principal, const char* package, uint32_t use, void* logonId,
                                         void* authData, SspiHandle* credential, int64_t* expiry);
  /* The client's step: context NULL and input NULL on the first call. */
  SspiStatus (*initializeSecurityContext)(SspiHandle* credential, SspiHandle* context, const char* target,
                                          uint32_t requirements, uint32_t dataRep, SspiBufferDesc* input,
                                          SspiHandle* newContext, SspiBufferDesc* output, uint32_t* attributes,
                                          int64_t* expiry);
  /* The server's step: context NULL on the first call. */
  SspiStatus (*acceptSecurityContext)(SspiHandle* credential, SspiHandle* context, SspiBufferDesc* input,
                                      uint32_t requirements, uint32_t dataRep, SspiHandle* newContext,
                                      SspiBufferDesc* output, uint32_t* attributes, int64_t* expiry);
  SspiStatus (*completeAuthToken)(SspiHandle* context, SspiBufferDesc* token);
  SspiStatus (*deleteSecurityContext)(SspiHandle* context);
  SspiStatus (*freeCredentialsHandle)(SspiHandle* credential);
  /* The account a completed server context authenticated, without domain
   * (freed with freeContextBuffer). */
  SspiStatus (*queryContextUserName)(SspiHandle* context, char** name);
} SspiFunctionTable;

enum { SSPI_TABLE_VERSION = 1 };

typedef SspiFunctionTable* (*SspiInitFn)(void);

#ifdef __cplusplus
}
#endif

#endif
