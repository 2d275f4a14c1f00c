/* Bulk requests and the small query services of the request layer.
 *
 *   bulk retrieval (97)      many documents streamed one after the other
 *   bulk text search (104)   which of a list of documents hold a text
 *   named object (111)       a file's contents into a data callback
 *
 * A remote session sends the request through the request engine. A local
 * session (protocol 1) runs the in-process side instead: the bulk engine,
 * the server-side document search and the file delivery, which the layers
 * that build them register with QvrReq_RegisterInProcessBulk at library
 * start. Until they have, a local call fails with QVR_RC_FAILURE and says
 * so on standard error.
 *
 * Every request runs inside the session's call bracket. Nothing here throws.
 */
#ifndef OSTRELL_TAV_CS_WIRE_QVRBULK_H
#define OSTRELL_TAV_CS_WIRE_QVRBULK_H

#include <stdint.h>

#include "tav/cs/wire/qvrsession.h"
#include "tav/cs/wire/request_engine.h"
#include "tav/cs/wire/server_records.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Tells the data sink of a local bulk retrieval the compression letter of
 * the data that follows. */
typedef void (*QvrCompressNoticeFn)(void* cookie, char letter);

/* Request 97. keepCompression non-zero: documents keep their stored
 * compression. notes 'Y': every document's note flag is established. The
 * hit supplier hands out the documents (group, doc and a caller value), the
 * document-start callback gets each document's header, the data sink its
 * data. The compression notice is used by local sessions only (may be
 * NULL). */
QvrReqRc QvrReq_BulkRetrieve(QvrSession* session, int keepCompression, int notes, QvrNextDocFn supplier,
                             QvrBulkDocFn documentStart, QvrCompressNoticeFn notice, QvrDataFn sink);

/* Request 97 on the session of the storage node that holds the document:
 * the node ids come from the document's locator (0 and 0 without a record),
 * the nodes from the set (none without one), the serving session is chosen
 * for a cache source (0x01). No compression notice. A node id the set does
 * not hold answers 11 before anything is sent. */
QvrReqRc QvrReq_BulkRetrieveFromNode(QvrSession* session, QvrStorageSetInfo* set, QvrDocRecord* doc,
                                     int keepCompression, int notes, QvrNextDocFn supplier,
                                     QvrBulkDocFn documentStart, QvrDataFn sink);

/* Request 104: the text-search chain, the next-document callback (group,
 * application, document, caller value) and the found callback. A local
 * search that fails (a code other than 0 and 1) is also reported as
 * catalogue message 155. */
QvrReqRc QvrReq_BulkTextSearch(QvrSession* session, QvrTextSearchTerm* search, QvrNextDocFn next, QvrTextHitFn found);

/* Request 111: the object's name and the data callback. */
QvrReqRc QvrReq_RetrieveNamedObject(QvrSession* session, const char* name, QvrDataFn sink);

/* The in-process side of the three requests. */
typedef struct QvrInProcessBulkOps {
  /* QvrBulk_Run: ownership flag (the session's server mode), keep-compression
   * flag, note switch (the logged-on user's uid when notes are wanted, else
   * NULL), and the four callbacks. */
  QvrReqRc (*bulkRetrieve)(QvrSession* session, int ownership, int keepCompression, const int32_t* noteUid,
                           QvrNextDocFn supplier, QvrBulkDocFn documentStart, QvrCompressNoticeFn notice,
                           QvrDataFn sink);
  /* The server-side document search, in server mode or not. */
  QvrReqRc (*textSearch)(QvrSession* session, int serverMode, QvrTextSearchTerm* search, QvrNextDocFn next,
                         QvrTextHitFn found);
  /* QvrSm_DeliverFile. */
  QvrReqRc (*deliverFile)(QvrSession* session, const char* path, QvrDataFn sink);
} QvrInProcessBulkOps;

/* The table is copied; NULL takes the operations away again. */
void QvrReq_RegisterInProcessBulk(const QvrInProcessBulkOps* ops);

/* ---- Query support -------------------------------------------------------- */

/* Cuts every run of two or more white-space characters to its first
 * character, in place, except inside single quotes (up to the closing
 * quote, or the end). NULL is ignored. */
void QvrReq_SqueezeBlanks(char* text);

/* The application of a hit. A group of two or more applications whose
 * application-id field (by index) is one of its fields: the first
 * application whose identifier equals the hit's value of that field, as
 * text ('B' "%lld", 'D' "%e", 'I' "%d", 'N' "%hd", 'S' the text), or NULL
 * when none does. Otherwise the group's first application (NULL when it has
 * none). */
QvrAppInfo* QvrReq_FindHitApplication(const QvrAppGroupInfo* group, uint16_t fieldIndex, const QvrDocRecord* doc);

/* The hits of a text-searched query that wait for their search, one batch
 * per primary storage node. The batch owns its records (QvrReq_FreeHitValues)
 * until a hit callback keeps one (its slot is then emptied). */
typedef struct QvrSearchBatch {
  uint16_t priNid;
  uint32_t capacity;
  uint32_t count;
  QvrDocRecord** docs;      /* count records; NULL where a caller took one */
  uint8_t* found;           /* one flag per record */
  struct QvrSearchBatch* next;
} QvrSearchBatch;

/* Finishes a hit of a local query before it is handed out: with notes 'Y'
 * and the note flag not known yet, the flag is fetched; the record's source
 * byte is cleared, and with query flag 0x10 the document is located (cache,
 * primary node or external cache; a failed locate leaves the byte 0). The
 * hit's application must exist and have a viewer (data type other than
 * 'N'). Answers the note fetch's code. */
QvrReqRc QvrReq_CompleteHit(QvrSession* session, QvrAppGroupInfo* group, QvrStorageSetInfo* set,
                            uint16_t fieldIndex, uint8_t flags, char notes, QvrDocRecord* doc);

/* Runs the text search of every batch on the session of its node, then
 * completes every found document and hands it to the hit callback (0 keeps
 * it). A batch whose node the set does not hold is passed over; any other
 * failure ends the run. Afterwards all batches are freed and *batches is
 * NULL. Answers the first failure, else 0. */
QvrReqRc QvrReq_SearchBatches(QvrSession* session, QvrAppGroupInfo* group, QvrTextSearchTerm* search,
                              QvrStorageSetInfo* set, uint8_t flags, char notes, uint16_t fieldIndex, QvrItemFn hit,
                              QvrSearchBatch** batches);

/* Frees every batch and the records still in it; *batches becomes NULL. */
void QvrReq_FreeSearchBatches(const QvrAppGroupInfo* group, QvrSearchBatch** batches);

/* The next-document callback that hands out a batch's documents to the text
 * search (the cookie is the running batch search of QvrReq_SearchBatches).
 * A local text search fed by it runs as the client's, never in server mode. */
int QvrReq_SearchBatchProvider(void* cookie, QvrAppGroupInfo** group, QvrAppInfo** app, QvrDocRecord** doc,
                               uint32_t* value);

#ifdef __cplusplus
}
#endif

#endif
