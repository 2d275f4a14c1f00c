/* Server definitions: how to reach a server by its name alone.
 *
 * A definition is read from the machine's settings store, key
 *   SOFTWARE\Norvane\Ostrell for WinNT\@SRV@_<name>
 * (ARCHIVE for an empty name), and turned into one ini text whose section
 * @SRV@_<name> holds every value of the key as name=value. When the value
 * SRVR_OV_CFG is not empty, the sub-keys CFG, DBFS and CACHE are read too,
 * each into the section of its own name, and the values of CFG are also put
 * into the process environment. Values with an empty name or empty data
 * are passed over; names and data are cut to 2,048 characters; numbers are
 * taken as their decimal text.
 *
 * QvrSrv_LoadDefinition fills a session's server-info block from such a text
 * (keys PROTOCOL, COMPRESS, COMPRESS_MISC, DISCONNECT, HOST, PORT,
 * SRVR_INSTANCE and the SRVR_FLAGS_* switches; every key has a default, so a
 * missing definition gives TCP/IP to the server name as host). A local
 * definition's text stays with the block (its localDefinition, from malloc)
 * for the local archive to read DIRECTORY from.
 *
 * A server name that holds a path separator ('/' or '\') is refused: it
 * would reach another key, and local archives join names to paths.
 * Definitions are read anew on every call; nothing is cached.
 */
#ifndef OSTRELL_TAV_CS_RT_QVRSRV_H
#define OSTRELL_TAV_CS_RT_QVRSRV_H

#include <stdint.h>

#include "tav/cs/wire/qvrsession.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The key under which the definitions lie, in the machine's settings. */
#define QVR_SRV_REGISTRY_KEY "SOFTWARE\\Norvane\\Ostrell for WinNT"
/* The name that stands for an empty server name. */
#define QVR_SRV_DEFAULT_NAME "ARCHIVE"
/* The longest value name or data taken into a definition. */
enum { QVR_SRV_VALUE_MAX = 2048 };

/* Reasons of QvrSrv_ReadRegistry (also the insert of message 128). */
enum {
  QVR_SRV_REASON_OPEN = 671,      /* a sub-key (or a refused server name) cannot be opened */
  QVR_SRV_REASON_ENV = 699,       /* an environment entry cannot be made */
  QVR_SRV_REASON_ADD_VALUE = 718, /* a value cannot be added to the text */
  QVR_SRV_REASON_ENUM = 729,      /* the value enumeration failed */
  QVR_SRV_REASON_CLOSE = 733      /* the key cannot be closed */
};

/* Writes "@SRV@_<name>" (ARCHIVE for NULL or empty) into out; answers its
 * length, or 0 with the empty text when it does not fit. */
uint32_t QvrSrv_FormatSectionName(const char* name, char* out, uint32_t size);

/* Reads the definition into *text (an ini text from malloc, to be freed
 * with free; NULL when the key does not exist). Answers 0, or a reason
 * above with *text NULL. */
int QvrSrv_ReadRegistry(const char* name, char** text);

/* Fills the block from the definition of the server. With serverSide set,
 * the block is a local server's own (protocol 1 whatever PROTOCOL says) and
 * a definition that cannot be read is reported (message 128) and gives
 * QVR_RC_FAILURE; otherwise such a definition is passed over and every key
 * takes its default. Answers 0, QVR_RC_FAILURE (a protocol other than 1, 2
 * and 4, or a refused name) or QVR_RC_NO_MEMORY. */
QvrReqRc QvrSrv_LoadDefinition(const char* name, int serverSide, QvrServerInfo* info);
/* The same; the entry the logon uses. */
QvrReqRc QvrSrv_GetDefinition(const char* name, int serverSide, QvrServerInfo* info);

/* The server-definition callback of the storage-set request: `current` is
 * the callback cookie of the parent session (the session itself). Answers
 * that session when its server name equals the node's exactly; otherwise
 * loads the node's definition into the new node session's block and
 * answers NULL. */
QvrSession* QvrSrv_ReloadIfOtherServer(void* current, const char* nodeServer, QvrServerInfo* info);

#ifdef __cplusplus
}
#endif

#endif
