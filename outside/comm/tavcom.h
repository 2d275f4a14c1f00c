/* The communication library (QVRSCKNT.DLL, built here as qvrscknt.so): the
 * only road between a client session and an archive server.
 *
 * The library exports TavCOM_GetFuncs, which fills a sixteen-slot function
 * table, and each of the fifteen entry points under its own name, so that a
 * client may take whatever the table leaves empty by name. Slot 0 of the
 * table belongs to the client (it keeps the module handle there).
 *
 * The client side of a connection: TavCOM_ClientConnect opens it from the
 * protocol, host and port of the client's server-info block and hands back
 * a handle; TavCOM_Send and TavCOM_Recv move exactly the bytes asked for and
 * block until they did; TavCOM_Cancel, from any thread, makes a blocking
 * send or receive on the handle return early; TavCOM_ClientDisconnect closes
 * the connection and frees the handle. The server-side entries and the
 * initialisation entries exist and answer TAVCOM_RC_NOT_SUPPORTED.
 *
 * Waiting. While it waits for the network the library calls the yield
 * callback the client gave (connect, flags) every TAVCOM_YIELD_INTERVAL_MS
 * milliseconds, again at once while it answers non-zero, so that a user
 * interface stays alive.
 *
 * Cancel. A cancel ends the wait of the send or receive that is blocked on
 * the handle now, or of the next one that has to wait. TavCOM_Send begins a
 * new message and forgets a cancel that no wait has taken yet: a client
 * cancels an exchange, then sends its resynchronisation on the same
 * connection.
 *
 * Ownership: every pointer passed in stays the caller's; the library frees
 * only its own handle, in TavCOM_ClientDisconnect. Nothing here throws.
 */
#ifndef OSTRELL_OUTSIDE_COMM_TAVCOM_H
#define OSTRELL_OUTSIDE_COMM_TAVCOM_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* TavCOM_Version answers this for the interface described here. */
#define TAVCOM_INTERFACE_VERSION 5

/* Results of the entry points other than Send, Recv and Version. The
 * connect failures are codes a client may hand on as its own: 2 the server
 * could not be reached, 9 out of memory. */
enum {
  TAVCOM_RC_OK = 0,
  TAVCOM_RC_COMM_FAILURE = 2,
  TAVCOM_RC_NOT_SUPPORTED = 6,
  TAVCOM_RC_NO_MEMORY = 9
};

/* Send and Recv answer the bytes moved, or this when the connection failed
 * (closed by the peer, a socket error, a bad argument). */
#define TAVCOM_IO_FAILED (-1)

/* Protocols of the server-info block that this library serves. Both travel
 * over TCP (IPv4 or IPv6, whichever the host name resolves to). */
enum { TAVCOM_PROTOCOL_TCPIP = 2, TAVCOM_PROTOCOL_SECOND = 4 };

/* TavCOM_Info with level TAVCOM_INFO_LEVEL_TEXT writes a text that names the
 * other side ("address:port"), NUL included, into a buffer that holds
 * TAVCOM_INFO_TEXT_SIZE bytes; a longer name is cut. */
#define TAVCOM_INFO_LEVEL_TEXT 1
#define TAVCOM_INFO_TEXT_SIZE 256

/* How long a connect may take before it fails with TAVCOM_RC_COMM_FAILURE. */
#define TAVCOM_CONNECT_TIMEOUT_MS 30000
/* How often the yield callback is called while the library waits. */
#define TAVCOM_YIELD_INTERVAL_MS 50

/* A connection of this library; 0 is no connection. */
typedef void* TavComHandle;

/* Called while the library waits; a non-zero answer asks to be called again at once. */
typedef int (*TavComYieldFn)(void);

/* The leading part of the client's server-info block, which the library
 * reads and never writes: the client's own record must lay these fields
 * out the same way (the client checks it at compile time). */
typedef struct TavComServerInfo {
  char folder[512];
  uint32_t optionFlags;
  uint32_t optionFlags2;
  uint16_t protocol;      /* TAVCOM_PROTOCOL_* */
  char host[256];         /* a host name or a numeric address, NUL-terminated */
  void* transportSlot;
  int32_t busy;
  void* connection;
  void* mutex;
  uint32_t reserved;
  uint16_t port;          /* TCP port, host byte order */
} TavComServerInfo;

typedef int32_t (*TavCOM_ClientConnectFn)(TavComHandle* handle, const void* serverInfo, TavComYieldFn yield);
typedef int32_t (*TavCOM_ClientDisconnectFn)(TavComHandle handle);
typedef int32_t (*TavCOM_ServerInitFn)(void);
typedef int32_t (*TavCOM_ServerTermFn)(void);
typedef int32_t (*TavCOM_ServerConnectFn)(void);
typedef int32_t (*TavCOM_ServerDisconnectFn)(void);
typedef int32_t (*TavCOM_RecvFn)(TavComHandle handle, void* buffer, uint32_t count);
typedef int32_t (*TavCOM_SendFn)(TavComHandle handle, const void* buffer, uint32_t count);
typedef int32_t (*TavCOM_CancelFn)(TavComHandle handle);
typedef int32_t (*TavCOM_FlagsFn)(TavComHandle handle, uint32_t options, uint32_t options2, TavComYieldFn yield);
typedef int32_t (*TavCOM_InfoFn)(TavComHandle* handle, char* buffer, const char* text, int32_t level);
typedef int32_t (*TavCOM_VersionFn)(void);
typedef int32_t (*TavCOM_InitFn)(void);
typedef int32_t (*TavCOM_TermFn)(void);
typedef int32_t (*TavCOM_HostInfoFn)(void);

/* The function table, sixteen pointer-sized slots in this order. */
typedef struct TavComFuncs {
  void* module;                                  /*  0 the client's */
  TavCOM_ClientConnectFn clientConnect;          /*  1 */
  TavCOM_ClientDisconnectFn clientDisconnect;    /*  2 */
  TavCOM_ServerInitFn serverInit;                /*  3 */
  TavCOM_ServerTermFn serverTerm;                /*  4 */
  TavCOM_ServerConnectFn serverConnect;          /*  5 */
  TavCOM_ServerDisconnectFn serverDisconnect;    /*  6 */
  TavCOM_RecvFn recv;                            /*  7 */
  TavCOM_SendFn send;                            /*  8 */
  TavCOM_CancelFn cancel;                        /*  9 */
  TavCOM_FlagsFn flags;                          /* 10 */
  TavCOM_InfoFn info;                            /* 11 */
  TavCOM_VersionFn version;                      /* 12 */
  TavCOM_InitFn init;                            /* 13 */
  TavCOM_TermFn term;                            /* 14 */
  TavCOM_HostInfoFn hostInfo;                    /* 15 */
} TavComFuncs;

enum { TAVCOM_FUNC_SLOTS = 16 };

/* Fills slots 1 to 15 of a table the caller zeroed; answers TAVCOM_RC_OK. */
typedef int32_t (*TavCOM_GetFuncsFn)(TavComFuncs* table);

/* The exported names of slots 1 to 15, in slot order (index 0 is slot 1). */
#define TAVCOM_ENTRY_NAMES                                                                         \
  {"TavCOM_ClientConnect", "TavCOM_ClientDisconnect", "TavCOM_ServerInit", "TavCOM_ServerTerm",   \
   "TavCOM_ServerConnect", "TavCOM_ServerDisconnect", "TavCOM_Recv",       "TavCOM_Send",         \
   "TavCOM_Cancel",        "TavCOM_Flags",            "TavCOM_Info",       "TavCOM_Version",      \
   "TavCOM_Init",          "TavCOM_Term",             "TavCOM_HostInfo"}

#ifdef __cplusplus
}
#endif

#endif
