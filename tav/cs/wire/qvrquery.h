/* Document store, delete, index update, index-row load and the
 * application-group query.
 *
 * Each runs inside the session's call bracket: a remote session sends the
 * request through the request engine; a local session (protocol 1) does the
 * server's work on the local archive, applying the group's permission bits
 * and writing the System Log messages the group's LOG bits ask for.
 *
 * The local archive lives in a layer above this one, so the local branches
 * reach its segment bookkeeping, index load and query through a table the
 * library registers at start-up (QvrReq_RegisterLocalQuery); a local call
 * that needs an entry nobody registered fails with QVR_RC_FAILURE and says
 * so on standard error.
 *
 * Nothing here throws; every failure is a QvrReqRc.
 */
#ifndef OSTRELL_TAV_CS_WIRE_QVRQUERY_H
#define OSTRELL_TAV_CS_WIRE_QVRQUERY_H

#include <stdint.h>

#include "tav/cs/wire/qvrsession.h"
#include "tav/cs/wire/request_engine.h"
#include "tav/cs/wire/server_records.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Permission bits of DOC_PERMS that the changes need. */
enum {
  QVR_DOCPERM_ADD = 0x02,
  QVR_DOCPERM_DELETE = 0x04,
  QVR_DOCPERM_UPDATE = 0x08
};

/* LOG bits of an application group: which messages a local archive writes. */
enum {
  QVR_AGLOG_QUERY = 0x001,
  QVR_AGLOG_DOC_UPDATE = 0x010,
  QVR_AGLOG_OBJ_APPEND = 0x020,
  QVR_AGLOG_LOAD_DB = 0x080,
  QVR_AGLOG_DOC_ADD = 0x100,
  QVR_AGLOG_DOC_DELETE = 0x200
};

/* Field mask bits of the segment bookkeeping: 0x04 the segment-date field,
 * 0x03 a database (indexed) field. */
enum { QVR_AGF_MASK_SEGMENT_DATE = 0x04, QVR_AGF_MASK_INDEXED = 0x03 };

/* Segment MASK bits: 0x01 on line; 0x02 a segment that cannot be changed
 * (off line). */
enum { QVR_SEGMENT_ON_LINE = 0x01, QVR_SEGMENT_OFF_LINE = 0x02 };

/* The application group of the System Log. */
#define QVR_SYSTEM_LOG_GROUP "System Log"

/* ---- Store ----------------------------------------------------------------- */

/* Stores a document: its data (when a producer gives any) on the storage
 * node the set chooses for a store, and its index row. values holds one
 * 8-byte cell per field of the group. locator NULL: a zeroed one is used;
 * with a producer the locator is cleared first and receives where the data
 * went. kind is the data letter, compression the stored compression byte.
 * A group that keeps one segment (DB_SEG 'S') or expires by load
 * (EXPIRE_TYPE 'L') takes no documents: QVR_RC_FAILURE. Local: the add
 * permission (13 without). */
QvrReqRc QvrReq_StoreDocument(QvrSession* session, QvrAppGroupInfo* group, QvrStorageSetInfo* set, QvrValue* values,
                              QvrDocLocator* locator, char kind, uint8_t compression, QvrProducerFn producer);

/* One step of a store: request 96 on this session with the nodes (or NULL),
 * the index values (NULL: the data only), the locator (receives the
 * server's), the segment date ('D'), the data letter, the compression byte
 * and the producer (or NULL: the index row only). Local: the data goes into
 * the in-process object store, the index row into the group's segments. */
QvrReqRc QvrReq_StoreDocData(QvrSession* session, QvrAppGroupInfo* group, QvrStorageNodeInfo* primary,
                             QvrStorageNodeInfo* secondary, QvrValue* values, QvrDocLocator* locator,
                             int64_t segmentDate, char kind, uint8_t compression, QvrProducerFn producer);

/* The segment date of an index row: the value of the group's segment-date
 * field (mask 0x04), read with the width of its TYPE ('I' 32-bit, 'B' 64-bit,
 * 'N' and any other 16-bit), converted from the field's date type to 'D';
 * today ('D') without such a field. */
int64_t QvrReq_SegmentDateOfRow(const QvrAppGroupInfo* group, const QvrValue* values);

/* ---- Delete and index update ------------------------------------------------ */

/* Request 55. Local: the delete permission (13), the document's segment
 * (11 none, 6 more than one, 10 and message 148 off line); the local archive
 * removes no rows, so an available document answers QVR_RC_FAILURE. */
QvrReqRc QvrReq_DeleteDocument(QvrSession* session, QvrAppGroupInfo* group, QvrDocRecord* doc);

/* Request 56: the old record names the document, the new one carries its
 * new index values. Local: the update permission (13), the segment checks of
 * the delete, then the row is rewritten in its segment (the registered
 * rewriteRow; without one QVR_RC_FAILURE). */
QvrReqRc QvrReq_UpdateDocIndex(QvrSession* session, QvrAppGroupInfo* group, QvrDocRecord* oldDoc,
                               QvrDocRecord* newDoc);

/* ---- Index-row load ----------------------------------------------------------- */

/* Request 103 (57 on older servers without a block list): loads the rows of
 * the chain (or of the block list) into the group's segments. segment and
 * load are sent and receive the answer's records. *rows: in, non-zero to
 * close the segment after the load; out, the rows loaded (also after a
 * failed pass: rows of earlier passes stay counted). Local: the add
 * permission (13); DB_SEG 'M' groups fill segments of SEG_ROWS rows each. */
QvrReqRc QvrReq_LoadIndexRows(QvrSession* session, QvrAppGroupInfo* group, QvrDocChain* chain,
                              QvrDocBlockList* blocks, QvrSegmentInfo* segment, QvrLoadInfo* load, uint32_t* rows);

/* ---- Query --------------------------------------------------------------------- */

/* Request 112: the documents of one application group that match the WHERE
 * text, handed one by one to the hit callback (item-callback rule: 0 keeps
 * the record, non-zero has the request layer free it).
 *   where       "WHERE ..." text, or empty
 *   segment     segment selection (name, date range low and high in value1
 *               and value2, -1 when absent) or NULL
 *   terms       text-search terms or NULL
 *   notes       note filter or NULL (value: enabled, flag: colour code,
 *               text: note text or NULL)
 *   flags       the folder's search flag byte (0x10: locate every hit)
 *   notesLetter 'Y' to have the note flag of each hit settled, else 'N'
 *   area        caller-area size of each hit record (-1: records are handed
 *               over as decoded, not repacked)
 * Answers 0 at the end of the hits, 10 when segments were off line, or the
 * failure. */
QvrReqRc QvrReq_QueryApplGroup(QvrSession* session, QvrAppGroupInfo* group, const char* where,
                               QvrQueryField* segment, QvrTextSearchTerm* terms, QvrNoteFilter* notes,
                               uint8_t flags, char notesLetter, int32_t area, QvrItemFn hit);

/* The group's local segments that the selection takes (all of them without
 * one), in the order the archive lists them, into *out (malloc; the caller
 * frees it) and *count. Inside a local call. 0 (also for none: *count 0),
 * 6, 9. */
QvrReqRc QvrReq_ListSegmentsLocal(QvrSession* session, const QvrAppGroupInfo* group, const QvrQueryField* selection,
                                  QvrSegmentInfo** out, uint32_t* count);

/* ---- Messages ------------------------------------------------------------------ */

/* Where a stored or retrieved document went or came from, for the inserts
 * NodeName, Nid and Server of the System Log messages. */
typedef struct QvrSourceDescription {
  char name[61];
  int16_t nid;
  char server[255];
} QvrSourceDescription;

/* Describes the source by its flags (0x01 cache, 0x02 primary node, 0x04
 * secondary node, 0x10 external cache) and the nodes (either may be NULL). */
void QvrReq_DescribeSource(QvrSession* session, const QvrStorageNodeInfo* primary,
                           const QvrStorageNodeInfo* secondary, uint8_t sourceFlags, QvrSourceDescription* out);

/* Bytes of the text of QvrReq_FormatLoggedFields, NUL included. */
enum { QVR_LOGGED_FIELDS_SIZE = 512 };
/* The values of the fields whose mask has 0x20, in field order, joined by
 * ",": 'B' "%lld", 'D' "%.2f", 'I' "%d", 'N' "%hd", 'S' "'%s'" (no text:
 * empty); other types are skipped; no further value is added once the text
 * passes 254 characters, and the text is cut to the buffer. Answers out. */
char* QvrReq_FormatLoggedFields(const QvrAppGroupInfo* group, const QvrDocRecord* doc,
                                char out[QVR_LOGGED_FIELDS_SIZE]);

/* ---- What a local session takes from the local archive -------------------------- */

typedef int (*QvrLocalPullFn)(void* context, void** buffer, uint32_t* count);

/* Each entry has the signature of the local archive's own function
 * (tav/cs/local/qvrsegment.h, qvrlocal.h, qvrsm.h), so the table is filled
 * with their addresses:
 *   addSegment QvrLocal_AddSegment        fillSegment     QvrLocal_FillSegment
 *   nextSegmentId QvrLocal_NextSegmentId  getSegmentRange QvrLocal_GetSegmentRange
 *   updateSegment QvrLocal_UpdateSegment  loadRows        QvrLocal_LoadRows
 *   query QvrLocal_Query                  queryNext       QvrLocal_QueryNext
 *   appendToLoadObject QvrSm_AppendToLoadObject
 *   rewriteRow: rewrites one index row of a segment (the row the old
 *     record's locator names) with the new record's values; 0 when the row
 *     now holds them. The local archive has no such operation yet: leave it
 *     NULL and a local index update answers QVR_RC_FAILURE.
 * The segment list itself comes from QvrLocalRequestOps (qvrlocalreq.h). */
typedef struct QvrLocalQueryOps {
  QvrReqRc (*addSegment)(QvrSession* session, const QvrAppGroupInfo* group, const QvrSegmentInfo* segment);
  QvrReqRc (*fillSegment)(QvrSession* session, int32_t agid, uint32_t wanted, uint32_t* granted,
                          QvrSegmentInfo* out);
  QvrReqRc (*nextSegmentId)(QvrSession* session, int32_t agid, int32_t* out);
  QvrReqRc (*getSegmentRange)(QvrSession* session, QvrSegmentInfo* segment, const char* fieldName);
  QvrReqRc (*updateSegment)(QvrSession* session, const QvrSegmentInfo* segment, uint32_t inserted,
                            uint32_t updated, uint32_t deleted);
  QvrReqRc (*loadRows)(QvrSession* session, const QvrAppGroupInfo* group, QvrSegmentInfo* segment,
                       const QvrDocChain* chain, const QvrDocBlockList* blocks, uint32_t first, uint32_t count,
                       uint32_t* loaded);
  QvrReqRc (*query)(QvrSession* session, const QvrAppGroupInfo* group, const QvrSegmentInfo* segments,
                    uint32_t segmentCount, const char* where, QvrDocRecord** hit);
  QvrReqRc (*queryNext)(QvrSession* session, const QvrAppGroupInfo* group, QvrDocRecord** hit);
  QvrReqRc (*appendToLoadObject)(QvrSession* session, const QvrAppGroupInfo* group,
                                 const QvrStorageNodeInfo* primary, const QvrStorageNodeInfo* secondary,
                                 QvrDocLocator* locator, char inType, char outType, int64_t baseDate,
                                 QvrLocalPullFn read);
  QvrReqRc (*rewriteRow)(QvrSession* session, const QvrAppGroupInfo* group, const QvrSegmentInfo* segment,
                         const QvrDocRecord* oldDoc, const QvrDocRecord* newDoc);
} QvrLocalQueryOps;

/* The table is copied; NULL takes the operations away again. */
void QvrReq_RegisterLocalQuery(const QvrLocalQueryOps* ops);

/* At library start, after the catalogue requests: registers the table
 * (QvrReq_RegisterLocalQuery) and hands message reporting the document store
 * of System Log messages (QvrReq_StoreDocument), together with everything
 * the catalogue and System Log requests give it. */
void QvrReq_RegisterStoreRequests(const QvrLocalQueryOps* ops);

/* A copy of the registered table (empty entries where nothing is registered). */
QvrLocalQueryOps QvrReq_LocalQuery(void);

#ifdef __cplusplus
}
#endif

#endif
