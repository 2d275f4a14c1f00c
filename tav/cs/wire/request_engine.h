/* The request engine: the single road from the request layer to an archive
 * server.
 *
 * A request function of the request layer calls QvrComm_Request with the
 * session, a request code and that code's arguments (table below). The
 * engine connects on the session's first request (transport.h), sends the
 * request as framed records (framing.h), reads the replies and hands back
 * what they carry: into the caller's records and out-parameters, or record
 * by record through the caller's callbacks. It runs the flow control of long
 * transfers in both directions, sends the older form of a request to a
 * server of an older level, resynchronises the connection after a cancel and
 * decides when the connection is closed.
 *
 * Local sessions (protocol 1) never come here: the request layer serves them
 * in-process.
 *
 * Threads. A session runs one request at a time: a second QvrComm_Request
 * while one runs answers QVR_RC_BUSY (7) at once and changes nothing.
 * QvrReq_Cancel (qvrsession.h), from any thread, ends a running request with
 * QVR_RC_CANCELLED (1); the engine registers its transport cancel with the
 * request layer on its first call.
 *
 * Callbacks run on the thread that runs the request; each gets the
 * session's callback cookie (QvrSession.callbackCookie) first, except the
 * token callback, which gets the session.
 *
 * Nothing here throws; every failure is a QvrReqRc.
 */
#ifndef OSTRELL_TAV_CS_WIRE_REQUEST_ENGINE_H
#define OSTRELL_TAV_CS_WIRE_REQUEST_ENGINE_H

#include <stdint.h>

#include "tav/cs/codec/qvrcmp.h"
#include "tav/cs/wire/qvrsession.h"
#include "tav/cs/wire/server_records.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Callbacks ---------------------------------------------------------- */

/* One decoded record of a list reply. Answer 0: the callback keeps the
 * record (and frees it later: QvrXdr_Free with the record's codec, then
 * free()); non-zero: the engine frees it when the callback returns. */
typedef int (*QvrItemFn)(void* cookie, void* record);

/* One piece of document, resource or object data. Answer 0: the callback
 * keeps the buffer (allocated with malloc; it frees it); non-zero: the
 * buffer stays the engine's and is valid only during the call. A call with
 * no buffer and count 0 marks the end of a document that brought no data at
 * all. */
typedef int (*QvrDataFn)(void* cookie, void* buffer, uint32_t count);

/* Hands the engine the next piece of data to send: *buffer and *count out.
 * Answer 1: the buffer came from malloc and the engine frees it once it has
 * sent it; any other answer: the buffer stays the producer's and must stay
 * valid until the producer is called again or the request ends. A count of 0
 * ends the data. */
typedef int (*QvrProducerFn)(void* cookie, void** buffer, uint32_t* count);

/* The next document of a list-streamed request. The out slots that the code
 * does not use are NULL: 92 and 97 fill group, doc and value (app NULL); 93
 * fills group, app and doc (value NULL); 104 fills all four. A group or app
 * left NULL, or equal by id to the one sent last, is not sent again. Leaving
 * *doc NULL ends the list. Answer 0 to go on; non-zero ends the request with
 * QVR_RC_CANCELLED. The records stay the callback's; the engine only reads
 * them until the callback is called again. */
typedef int (*QvrNextDocFn)(void* cookie, QvrAppGroupInfo** group, QvrAppInfo** app, QvrDocRecord** doc,
                            uint32_t* value);

/* The four words of a bulk document header reply; the answer is ignored. */
typedef int (*QvrBulkDocFn)(void* cookie, uint32_t value1, uint32_t value2, uint8_t flag, uint32_t value3);

/* One hit of a bulk text search (request 104): the reply's u32 and i32;
 * the answer is ignored. */
typedef int (*QvrTextHitFn)(void* cookie, uint32_t value, int32_t found);

/* One client step of the integrated logon (request 108): the server token of
 * the last reply in, the client token out (it stays the callback's and must
 * stay valid until the next step or the end of the request), *done set when
 * the client needs no further step. Answer 0 on success; non-zero ends the
 * request with QVR_RC_FAILURE. */
typedef int (*QvrTokenFn)(QvrSession* session, const void* serverToken, uint32_t serverLength, void** clientToken,
                          uint32_t* clientLength, int32_t* done);

/* ---- The request -------------------------------------------------------- */

/* Runs request `code` on the session with the arguments of the code, as
 * listed here in the order they are passed. "sent" items travel to the
 * server; "out" items receive reply data; records passed by pointer stay the
 * caller's. Texts are NUL-terminated char*; bytes and letters, 16-bit
 * counts and i32 are passed as int; u32 as uint32_t; 64-bit values as two
 * uint32_t words, low word first; every record as a pointer, NULL where the
 * table says "or NULL".
 *
 *   0            u32 level (sent; the request goes without session block)
 *   1, 2         refused with QVR_RC_FAILURE: the engine sends these itself
 *   4, 5, 109    none (109: the reply's client authority goes into the session)
 *   3            user id text, password text (sent, at most 20 characters each),
 *                QvrUserInfo* out. Status 12 (password expired) still logs on.
 *                The session takes the logon info, system parameters, user-id
 *                block, server type, server CCSID and client authority.
 *   6            QvrUserInfo* (sent; overwritten by the server's record), int32_t* out
 *   7            QvrUserInfo*
 *   8            QvrUserInfo* (sent; overwritten), new password text, int value,
 *                int32_t* out
 *   9, 13        text, text, u32, u32, QvrItemFn (9: QvrUserInfo*, 13: QvrGroupInfo*)
 *   10           QvrGroupInfo* (sent; overwritten by the server's record)
 *   11           QvrGroupInfo*; the reply's IN list goes into the session's logon info
 *   12           QvrGroupInfo* (sent; overwritten), u32
 *   14, 15       QvrGroupInfo*, QvrUserInfo*; the IN list as for 11
 *   16           QvrFolderInfo* (full form; fid receives the new id)
 *   17           u32 folder id
 *   18           QvrFolderInfo*
 *   19           text, text, text, QvrItemFn (QvrFolderInfo*, list form)
 *   20           u32, text, QvrFolderInfo** out (full form; the caller owns it)
 *   21, 23       QvrFolderInfo*, u32
 *   22, 34, 39   u32, u32
 *   24           u32, QvrItemFn (QvrFolderPerm*)
 *   25           u32, u32, u32, int count, QvrFolderFieldMap* entries
 *   26, 42       u32, u32, u32
 *   27           u32, u32, int count, QvrFolderFieldMap* entries
 *   28           QvrAppGroupInfo* (agid and agidName receive the server's), u32
 *   29           QvrAppGroupInfo*
 *   30           QvrAppGroupInfo*, u32
 *   31           int, text, text, u32, QvrItemFn (QvrAppGroupInfo*)
 *   32           u32, text, QvrAppGroupInfo** out
 *   33, 35       u32, QvrAppGroupPerm*, u32
 *   36           u32, QvrItemFn (QvrAppGroupPerm*)
 *   37           u32, u32, QvrAppGroupPerm** out
 *   38           u32 agid, QvrAppInfo* (aid receives the new id)
 *   40           u32, QvrAppInfo*
 *   41, 43       u32, u32, QvrViewText*, u32
 *   44           u32, u32, QvrItemFn (QvrViewText*)
 *   45           u32, u32, u32, QvrViewText** out
 *   46           QvrStorageNodeInfo* (nid receives the new id), u32
 *   47, 48       QvrStorageNodeInfo*, u32
 *   49           QvrStorageSetInfo* (sid receives the new id)
 *   50, 51       QvrStorageSetInfo*
 *   52, 78, 82   QvrItemFn (QvrStorageSetInfo*, QvrPrinterInfo*, QvrProfileInfo*)
 *   53           u32, QvrStorageSetInfo** out
 *   54, 95       QvrAppGroupInfo*, QvrStorageNodeInfo* primary, QvrStorageNodeInfo*
 *                secondary, QvrDocChain*, QvrDocLocator* (sent; 95 receives the
 *                server's locator), int compression letter, int option byte,
 *                QvrProducerFn or NULL
 *   96           as 95 with the 64-bit size (two words) after the locator
 *   55, 61       QvrAppGroupInfo*, QvrDocRecord*; 61 then char** out (the caller frees it)
 *   56           QvrAppGroupInfo*, QvrDocRecord* old, QvrDocRecord* new
 *   57, 103      QvrAppGroupInfo*, QvrDocChain*, [103: QvrDocBlockList* or NULL],
 *                QvrSegmentInfo* (sent; overwritten), QvrLoadInfo* (sent;
 *                overwritten), uint32_t* (its value is sent, then it receives
 *                the reply's u32)
 *   58           QvrAppGroupInfo*, QvrLoadInfo*, uint32_t* out
 *   59, 100, 112 QvrAppGroupInfo*, WHERE text, QvrQueryField* or NULL,
 *                QvrTextSearchTerm* or NULL, QvrNoteFilter* or NULL, int byte,
 *                int byte, int caller area size, QvrItemFn (QvrDocRecord*)
 *   60, 101      QvrAppGroupInfo*, QvrAppInfo*, QvrStorageNodeInfo*, QvrDocRecord*
 *                (its locator's note flag and, for 101, its source byte receive
 *                the server's), QvrResourceInfo* or NULL, int view letter, int
 *                compression letter, int notes letter, QvrDataFn
 *   62           QvrAppGroupInfo*, QvrStorageNodeInfo*, int compression letter,
 *                QvrResourceInfo*, QvrDataFn
 *   63           QvrResourceInfo*
 *   64           u32, u32, QvrResourceInfo** out
 *   65           u32, QvrItemFn (QvrResourceInfo*)
 *   66, 116      u32 (116: int), uint32_t* out
 *   67           QvrAppGroupInfo*, QvrDocRecord*, QvrServerNote* (dateTime receives
 *                the server's stamp)
 *   68, 99       QvrAppGroupInfo*, QvrDocRecord*, QvrServerNote*
 *   69           u32 group id, QvrDocLocator*, QvrItemFn (QvrServerNote*) or NULL;
 *                without callback the reply's note flag goes into the locator
 *   70, 71       QvrNamedQuery*
 *   72           u32, u32, text
 *   73           u32, QvrItemFn (QvrNamedQuery*)
 *   74           text, QvrItemFn (QvrSegmentInfo*)
 *   75           QvrPrinterInfo* (pid receives the new id)
 *   76, 77       QvrPrinterInfo*
 *   79, 80, 81   QvrProfileInfo*
 *   83           QvrSystemParms*
 *   84           QvrSystemParms** out
 *   85           uint32_t* out
 *   86           u32, char* out (at least 12 bytes; the load id, not NUL-terminated)
 *   87           QvrAppGroupInfo*, QvrStorageNodeInfo*, QvrStorageNodeInfo*, int
 *                target byte, object name text, int compression letter, int
 *                option byte, 64-bit value (two words), uint32_t* out,
 *                QvrProducerFn or NULL
 *   88           QvrAppGroupInfo*, QvrStorageNodeInfo*, QvrStorageNodeInfo*, int
 *                source byte, object name text, u32 offset, u32 length, QvrDataFn
 *                (the data as it came, not decompressed)
 *   89           QvrAppGroupInfo*, QvrStorageNodeInfo*, QvrLoadInfo*
 *   90           QvrLoadInfo*
 *   91           int catalogue index, int parameter count, QvrMsgParm*,
 *                QvrDocLocator* or NULL, int compression letter, QvrProducerFn or NULL
 *   92, 97       int, int byte, QvrNextDocFn (group, doc, value), QvrBulkDocFn,
 *                QvrDataFn
 *   93           QvrPrinterInfo*, text, text, QvrNextDocFn (group, app, doc)
 *   94, 98       none; the encoder refuses them: QVR_RC_COMM_FAILURE
 *   102          QvrAppGroupInfo*, QvrStorageNodeInfo*, QvrStorageNodeInfo*, int
 *                source byte, QvrDocRecord*, text, u32, u32, uint8_t* out, char**
 *                out or NULL (the caller frees the text)
 *   104          QvrTextSearchTerm*, QvrNextDocFn (group, app, doc, value), QvrTextHitFn
 *   105          QvrAppGroupInfo*, u32, 64-bit value (two words)
 *   106          QvrAppGroupInfo*, text
 *   107          QvrAppGroupChain*, int, u32, 64-bit value (two words), int, int, int
 *   108          user id text, char* out (21 bytes: the user id the server logged
 *                on), QvrTokenFn
 *   110          text, uint32_t* out
 *   111          text, QvrDataFn
 *   113, 114     QvrPrinterInfo*, QvrUserInfo*, QvrGroupInfo*
 *   115          QvrPrinterInfo*, QvrItemFn (receives a uint32_t* to each id; its
 *                answer is not used)
 *   117, 119     QvrUserInfo*, QvrUserInfo*, QvrGroupInfo*, u32
 *   118          QvrUserInfo*, QvrUserInfo*, QvrGroupInfo*
 *   120          u32, QvrItemFn (QvrIdPerm*)
 *
 * Answers 0, the server's status (5, 8, 10 to 16, ...), or the engine's own
 * code: 1 cancelled, 2 communication failure, 3 encoding or code-page
 * failure, 4 communication library unusable, 6 failure, 7 session busy,
 * 9 out of memory; a connect failure answers the communication library's
 * own code. The session's serverMessage holds the server's text with its
 * last reply. A code above 120 answers QVR_RC_FAILURE. */
QvrReqRc QvrComm_Request(QvrSession* session, int32_t code, ...);

/* How long a logon (with the level negotiation and token steps before it),
 * a logoff or a disconnect waits for a server that has stopped answering
 * before it fails as a communication failure (milliseconds). */
#define QVR_COMM_LOGON_WAIT_MS 60000
/* Sets that time (tests); 0 puts the default back. */
void QvrComm_SetLogonWait(uint32_t milliseconds);

/* ---- Data delivery ------------------------------------------------------ */

/* Output size of the data (de)compression buffers. */
#define QVR_COMM_DATA_CHUNK 32767u

/* Runs one received data piece through the data decompression and hands the
 * output to the data callback.
 *   letter   the piece's compression letter; 'N' and 'D' hand the piece
 *            itself to the callback, any other letter decompresses into
 *            *outBuffer (allocated here when empty, outSize bytes or
 *            QVR_COMM_DATA_CHUNK for 0).
 *   data, count  the piece; NULL and 0 flush the decompressor at the end.
 *   produced out: bytes handed to the callback.
 *   open     non-zero on a document's first piece: opens *stream from the
 *            letter to 'N' (reusing a stream that is there).
 *   owner    the slot that owns `data`: emptied when the callback keeps the
 *            piece itself.
 *   kept     out: non-zero when the callback kept a buffer; when it kept
 *            *outBuffer a new one is allocated.
 * Answers 0, or 9 (no memory) / 6 (any other (de)compression failure). The
 * caller closes *stream (QvrCmp_Close) and frees *outBuffer. */
QvrReqRc QvrComm_FeedData(char letter, void* data, uint32_t count, uint32_t* produced, void* cookie, QvrDataFn fn,
                          int32_t open, QvrCmpStream** stream, void** owner, void** outBuffer, uint32_t outSize,
                          int32_t* kept);

/* The block size a data sink of the in-process storage manager asks for: 0
 * for every sink of this system (the caller then uses its own block size). */
uint32_t QvrComm_LocalChunkSize(void* context, QvrDataFn sink);

/* ---- Hit records of the query codes -------------------------------------- */

/* The hits of requests 59, 100 and 112 are decoded into one template record
 * per request and repacked once per hit by the document-record packer of the
 * retrieval requests, which registers itself here at library start:
 *   pack   (group, record in/out, caller area size, mode) -> QvrReqRc; mode 0
 *          makes a template (allocating *record when NULL), mode 1 makes a new
 *          compact copy of *record into *record;
 *   free   (group, record) frees a record the packer made.
 * Without a packer every hit reaches the item callback as decoded (kind 0,
 * each part allocated on its own; freed with QvrXdr_FreeHitRecord). The
 * table is copied; NULL takes it away again. */
typedef struct QvrHitRecordOps {
  QvrReqRc (*pack)(const QvrAppGroupInfo* group, QvrDocRecord** record, int32_t area, int32_t mode);
  void (*free)(const QvrAppGroupInfo* group, QvrDocRecord* record);
} QvrHitRecordOps;

void QvrComm_RegisterHitRecordOps(const QvrHitRecordOps* ops);

#ifdef __cplusplus
}
#endif

#endif
