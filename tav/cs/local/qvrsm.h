/* The in-process storage manager of a local session, and the conversion
 * stream that every in-process retrieval ends in.
 *
 * For a local session (protocol 1) the request layer calls here instead of
 * sending requests 88 (object by pieces), 102 (object location), 87 (object
 * store), 96 (its append step), 101 (document) and 62 (resource). The
 * storage manager finds an object's bytes in the cache, through the external
 * cache exit or on a storage node of the archive, and decides where a new
 * object is placed; the object files are read and written by the object
 * store (qvrobjstore.h).
 *
 * Sources (QvrSmSource bits): 0x01 cache, 0x02 primary storage node, 0x04
 * secondary storage node, 0x08 dated cache copy (store only), 0x10 external
 * cache exit. As input the byte says which sources may be used; as output
 * which one served (or received) the object.
 *
 * Sinks. Data is handed to a sink as (sink context, buffer, byte count). The
 * sink answers 0 when it keeps the buffer (it then frees it with free()) and
 * non-zero when it leaves it to the caller. A call with a NULL buffer and a
 * count of 0 ends the data. The sink context is the session's callback
 * cookie; a conversion stream puts itself there while its fetcher runs.
 *
 * Results are request-layer codes (QvrReqRc). Object-store answers map by one
 * table: 0 to 0, 1 to 1, 3 to 5, 4 to 11, 5 to 10, any other to 6. Failures
 * are reported through the message catalogue with the source position.
 * Nothing here throws.
 */
#ifndef OSTRELL_TAV_CS_LOCAL_QVRSM_H
#define OSTRELL_TAV_CS_LOCAL_QVRSM_H

#include <stdint.h>

#include "tav/cs/codec/qvrcmp.h"
#include "tav/cs/local/qvrobjstore.h"
#include "tav/cs/wire/qvrsession.h"
#include "tav/cs/wire/server_records.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef uint8_t QvrSmSource;
enum {
  QVR_SM_CACHE = 0x01,
  QVR_SM_PRIMARY = 0x02,
  QVR_SM_SECONDARY = 0x04,
  QVR_SM_DATED_CACHE = 0x08,
  QVR_SM_EXTERNAL = 0x10,
  QVR_SM_RETRIEVE_ALL = 0x17 /* the four retrieval sources */
};

/* Sources that QvrSm_LocateObject reports (not the bit values above). */
enum { QVR_SM_LOCATED_CACHE = 1, QVR_SM_LOCATED_NODE = 2, QVR_SM_LOCATED_EXIT = 4 };

/* Group TYPE bit: the group uses the external cache exit. */
#define QVR_AG_TYPE_EXTERNAL_CACHE 0x08u
/* Storage-node STATUS bit: the node keeps no archive copy. */
#define QVR_NODE_STATUS_NO_ARCHIVE 0x10u

/* The storage manager's state of a session (QvrServerInfo.storage). */
struct QvrSmState {
  uint8_t flags;          /* QVR_SM_STATE_* */
  QvrObjCache* cache;     /* the cache store */
  QvrObjArchive* archive; /* the archive store */
};
enum { QVR_SM_STATE_CACHE_OPEN = 0x01, QVR_SM_STATE_ARCHIVE_OPEN = 0x02 };

typedef int (*QvrSmSinkFn)(void* context, void* buffer, uint32_t count);
/* The data source of a store: hands the next piece (buffer and count out;
 * the buffer stays the callee's). A piece of 0 bytes ends the data; an
 * answer outside -1..1 cancels the store. */
typedef int (*QvrSmReadFn)(void* context, void** buffer, uint32_t* count);

/* The external cache exit (SMEXTCAC), as the server-side exit binding calls
 * it: the group and the hit; with a buffer pointer it may hand back the whole
 * object in a buffer from malloc (the caller frees it) and its length,
 * without one only the length. 0, or 6 when the exit could not be run or
 * failed. */
typedef QvrReqRc (*QvrSmExternalCacheFn)(QvrSession* session, const QvrAppGroupInfo* group, const QvrDocRecord* hit,
                                         void** buffer, uint32_t* length);
/* Binds the exit (the exit binding registers QvrUserExit_ExternalCache);
 * NULL unbinds it. Unbound, asking the exit fails as a missing exit library
 * does: message 140 and 6. */
void QvrSm_SetExternalCacheExit(QvrSmExternalCacheFn exitFn);

/* The wire record writer of a server-mode delivery and the record capacity
 * of its connection: a stream into that sink uses output buffers of that
 * capacity instead of 131,068 bytes. NULL unbinds it. */
void QvrSm_SetRecordWriter(QvrSmSinkFn writer, uint32_t (*capacity)(void* context));

/* Takes up to length bytes of the open file fd from offset, in order after
 * every byte the sink had (context: the sink's). Answers the bytes it took
 * from the start of the range; the rest goes to the sink as ever. It
 * neither closes fd nor moves its position. */
typedef uint64_t (*QvrSmRangeFn)(void* context, int fd, uint64_t offset, uint64_t length);
/* Non-zero when the retrieval into the sink's context would take a range
 * now; asked before the object's file is looked at. */
typedef int (*QvrSmRangeWantedFn)(void* context);
/* The file route: a retrieval whose stream passes stored data unchanged into
 * sink, from the object's file in the cache or on a node, offers each range
 * after its first piece to range (while wanted says so) instead of reading
 * it into buffers for the sink. Converted or compressed data, data of the
 * external cache exit, resources and every other sink keep the buffers.
 * NULL unbinds it. */
void QvrSm_SetFileRoute(QvrSmSinkFn sink, QvrSmRangeFn range, QvrSmRangeWantedFn wanted);

/* ---- Open and close (the call bracket) ---------------------------------- */

/* Opens the state: the cache store, then the archive store; a store that is
 * not configured stays closed. 0 or the mapped store answer. */
QvrReqRc QvrSm_Open(QvrSession* session);
/* Closes what is open and frees the state; the first error. */
QvrReqRc QvrSm_Close(QvrSession* session);
/* Registers QvrSm_Open and QvrSm_Close with the request layer's bracket. */
void QvrSm_RegisterWithRequestLayer(void);

/* ---- Storage objects ----------------------------------------------------- */

/* Request 88 and the fetcher of every conversion stream: the bytes compOff
 * up to compLen (0: to the end) of the object into the sink, then the end
 * call. *source narrows the sources and reports the one that served. The
 * object name may end in '$' (a large object); hit may be NULL. */
QvrReqRc QvrSm_RetrieveObject(QvrSession* session, const QvrAppGroupInfo* group, const QvrStorageNodeInfo* primary,
                              const QvrStorageNodeInfo* secondary, QvrSmSource* source, const QvrDocRecord* hit,
                              const char* objectName, const QvrDocLocator* locator, uint32_t compOff,
                              uint32_t compLen, QvrSmSinkFn sink);
/* Request 102: where the object lies (*located QVR_SM_LOCATED_*) and, for a
 * node, a location text "%lu %lu %lu %lu %lu" from malloc (caller frees). */
QvrReqRc QvrSm_LocateObject(QvrSession* session, const QvrAppGroupInfo* group, const QvrStorageNodeInfo* primary,
                            const QvrDocRecord* hit, QvrSmSource sources, const QvrDocLocator* locator,
                            const char* objectName, uint32_t compOff, uint32_t compLen, uint8_t* located,
                            char** locationText);
/* The location step shared with bulk retrieval: exitLast asks the exit after
 * the node; location (may be NULL) receives the five numbers; node is the
 * caller's open node handle or NULL. */
QvrReqRc QvrSm_FindObjectSource(QvrSession* session, const QvrAppGroupInfo* group,
                                const QvrStorageNodeInfo* primary, const QvrDocRecord* hit, QvrSmSource sources,
                                const QvrDocLocator* locator, const char* objectName, uint32_t compOff,
                                uint32_t compLen, uint8_t* located, char** locationText, int exitLast,
                                uint32_t location[5], QvrObjNode* node);
/* Request 87: pulls the data from read (context: the session's callback
 * cookie) through a stream from inType to outType and places it. *source in:
 * the wanted targets; out: those that received it. *stored receives the
 * byte count. The in-process store writes only into the cache: a placement
 * that still names a storage node ends with 6. */
QvrReqRc QvrSm_StoreObject(QvrSession* session, const QvrAppGroupInfo* group, const QvrStorageNodeInfo* primary,
                           const QvrStorageNodeInfo* secondary, QvrSmSource* source, const char* objectName,
                           QvrCompressType inType, QvrCompressType outType, int64_t baseDate, uint32_t* stored,
                           QvrSmReadFn read);
/* Request 89 on a local archive: removes the group's objects whose names
 * match pattern ("<load name>*", the part before '*' taken literally) from
 * the cache (node NULL) or from the node's folder, and counts them in
 * *count (also when a removal fails part-way). No node and no cache in use:
 * nothing removed, 0. A node while the archive store is not open: message
 * 10 and 6. */
QvrReqRc QvrSm_DeleteObjects(QvrSession* session, const QvrAppGroupInfo* group, const QvrStorageNodeInfo* node,
                             const char* pattern, int32_t* count);
/* The first step of request 96: 11 without an open cache store (the caller
 * then stores a new object), else 6 (the in-process store keeps no state of
 * a load's current object). */
QvrReqRc QvrSm_AppendToLoadObject(QvrSession* session, const QvrAppGroupInfo* group,
                                  const QvrStorageNodeInfo* primary, const QvrStorageNodeInfo* secondary,
                                  QvrDocLocator* locator, QvrCompressType inType, QvrCompressType outType,
                                  int64_t baseDate, QvrSmReadFn read);

/* ---- Conversion stream ------------------------------------------------------ */

typedef struct QvrSmStream QvrSmStream;

/* Opens a stream that decodes inType, skips off bytes, stops after len bytes
 * (0: all) and encodes outType into sink, with the session's callback cookie
 * as sink context. off and len 0 with equal types pass the data unchanged.
 * *rc receives 0, 9 or 6. */
QvrSmStream* QvrSm_StreamOpen(QvrSession* session, QvrCompressType inType, QvrCompressType outType, uint32_t off,
                              uint32_t len, QvrSmSinkFn sink, QvrReqRc* rc);
/* Feeds a block (NULL and 0: the end of the data, which is passed on to the
 * sink once the stream has delivered everything). 0 when the stream took the
 * block over as its output buffer, else 1; errors stay in the stream. */
int QvrSm_StreamWrite(QvrSmStream* stream, void* block, uint32_t count);
/* The stream's error so far (0 none); non-zero end flag once all is delivered. */
QvrReqRc QvrSm_StreamRc(const QvrSmStream* stream);
int QvrSm_StreamEnded(const QvrSmStream* stream);
/* Frees the stream and what it still owns; the mapped close error. */
QvrReqRc QvrSm_StreamClose(QvrSmStream* stream);
/* The stream's writer as a sink: context is the stream. */
int QvrSm_StreamSink(void* context, void* buffer, uint32_t count);

/* ---- Documents and resources ------------------------------------------------- */

/* Request 101: the document of hit, as the application stores it or, for an
 * AFP application asked as 'L', converted to line data by QVRVIEW.EXE. The
 * node is the primary node. res (RID not 0) names the AFP resources that
 * precede the document in the converter's input. */
QvrReqRc QvrSm_RetrieveDocument(QvrSession* session, const QvrAppGroupInfo* group, const QvrAppInfo* app,
                                const QvrStorageNodeInfo* node, const QvrDocRecord* hit, char dataType,
                                QvrCompressType outType, const QvrResourceInfo* res, QvrSmSource* source,
                                QvrSmSinkFn sink);
/* Request 62: the resource object named by the decimal RID, whole. */
QvrReqRc QvrSm_RetrieveResource(QvrSession* session, const QvrAppGroupInfo* group, const QvrStorageNodeInfo* node,
                                QvrCompressType outType, const QvrResourceInfo* res, QvrSmSource* source,
                                QvrSmSinkFn sink);

#ifdef __cplusplus
}
#endif

#endif
