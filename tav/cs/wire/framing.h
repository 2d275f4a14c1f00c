/* Wire records and framing (C++ only).
 *
 * A message (one request, reply, continue or resync record as the encoder of
 * request_headers.h writes it, or several pieces of a streamed request) is
 * cut into records of at most 8192 bytes, header included:
 *
 *   plain      u32 sequence number, u32 record length, message bytes
 *   extended   u32 0xFFFFFFFF, u32 record length, u32 sequence number,
 *              u32 compression letter, u32 flags (0x1 continuation,
 *              0x2 last record of the message), compressed message bytes
 *
 * (all words big-endian). A message whose encoding is longer than 512 bytes
 * travels compressed ('O', zlib) in extended records when the request allows
 * compression; everything else travels in plain records. Records that come
 * in may be longer than 8192 bytes, up to QVR_COMM_MAX_RECORD.
 *
 * Every record carries the sequence number of its message; the request
 * engine numbers its exchanges and the server answers with the number of the
 * message it answers. Records of another number are dropped whole before a
 * reply is read, so late answers to a cancelled message never reach the
 * decoder.
 *
 * The stream (wire_stream.h) reads and writes through QvrComm_GetBytes and
 * QvrComm_PutBytes; between their calls the stream's window lies over the
 * connection's receive or send buffer, so the codecs move their units in
 * place. The framing calls below take the window back before they work.
 *
 * A connection whose byte stream is no longer in step (a short send, a
 * failed or impossible receive, a record header that cannot be right, a
 * body that does not decompress) is marked broken: the request engine then
 * closes it rather than reading anything more from it.
 *
 * Nothing here throws.
 */
#ifndef OSTRELL_TAV_CS_WIRE_FRAMING_H
#define OSTRELL_TAV_CS_WIRE_FRAMING_H

#ifndef __cplusplus
#error "framing.h is a C++ header"
#endif

#include <cstdint>
#include <vector>

#include "tav/cs/codec/qvrcmp.h"
#include "tav/cs/wire/qvrsession.h"
#include "tav/cs/wire/transport.h"
#include "tav/cs/wire/wire_stream.h"

/* Sizes of the record layout. */
enum : uint32_t {
  QVR_COMM_RECORD_SIZE = 8192,           /* longest record this client sends */
  QVR_COMM_PLAIN_HEADER = 8,
  QVR_COMM_EXTENDED_HEADER = 20,
  QVR_COMM_COMPRESS_ABOVE = 512,         /* message bodies up to this travel plain */
  QVR_COMM_COMPRESS_OUT_SIZE = 8320,     /* a record plus headroom for a chunk that overshoots */
  QVR_COMM_DECOMPRESS_SIZE = 8192,
  QVR_COMM_EXTENDED_MARK = 0xFFFFFFFFu,
  QVR_COMM_FLAG_CONTINUATION = 0x1,
  QVR_COMM_FLAG_LAST = 0x2,
  /* The longest record accepted from a peer; a longer length is refused
   * before anything is allocated. */
  QVR_COMM_MAX_RECORD = 4u << 20
};

/* Read state of the receive side. */
enum : uint32_t {
  QVR_COMM_MUST_READ = 0,   /* the next byte needs a new record */
  QVR_COMM_IN_USE = 1,      /* the record's bytes are being handed out */
  QVR_COMM_JUST_READ = 2    /* a record was read; nothing handed out yet */
};

/* The connection record, one per connected session, owned by the session's
 * stream (QvrXdrStream.conn). */
struct QvrCommConn {
  /* Receive side. */
  uint32_t recvSequence = 0;        /* sequence number of the record last read */
  uint32_t readState = QVR_COMM_MUST_READ;
  uint32_t available = 0;           /* bytes at `position` not handed out yet */
  uint8_t* position = nullptr;
  bool bodyCompressed = false;
  std::vector<uint8_t> decompressBuffer;   /* QVR_COMM_DECOMPRESS_SIZE when in use */
  uint32_t received = 0;            /* bytes of the current record received so far */
  std::vector<uint8_t> receiveBuffer;      /* grows to the longest record received */
  uint32_t recordLength = 0;        /* total length of the current record */
  uint32_t bodyLeft = 0;            /* plain body bytes not handed out yet */
  uint32_t bodyOffset = 0;          /* 8 or 20 */
  char recvLetter = 'N';            /* compression of the current record */
  QvrCmpStream* decompressStream = nullptr;
  bool decompressing = false;       /* a compressed message is being read */
  bool flushing = false;            /* its last record is spent: the decompressor is being flushed */
  uint32_t recvFlags = 0;

  /* Send side. */
  uint32_t sequence = 0;            /* the current sequence number */
  uint32_t sendFree = 0;            /* free bytes in the send buffer */
  uint32_t fill = QVR_COMM_PLAIN_HEADER;
  std::vector<uint8_t> sendBuffer;  /* QVR_COMM_RECORD_SIZE */
  bool compressing = false;         /* the message being sent is compressed */
  uint32_t sent = 0;                /* bytes of the current record already sent */
  uint32_t sendRecordLength = QVR_COMM_EXTENDED_HEADER;
  std::vector<uint8_t> compressBuffer;     /* QVR_COMM_COMPRESS_OUT_SIZE when in use */
  char sendLetter = QVR_CMP_ZLIB;
  QvrCmpStream* compressStream = nullptr;
  bool lastRecordSent = false;      /* the record with the last flag went out */
  uint32_t sendFlags = 0;
  uint32_t messageRecords = 0;      /* records of the current message already sent */

  /* The communication library's handle of the connection. */
  TavComHandle handle = nullptr;
  /* Whether the current request lets its message bodies be compressed. */
  bool compressionAllowed = false;
  QvrCommFuncs funcs{};

  /* Kept beside the fields above. */
  bool broken = false;
  /* Set by a peer that plays the server: a record read takes its sequence
   * number as the current one instead of failing on another. */
  bool followPeerSequence = false;
  uint8_t window = 0;               /* which buffer the stream's window lies over */

  QvrCommConn() = default;
  QvrCommConn(const QvrCommConn&) = delete;
  QvrCommConn& operator=(const QvrCommConn&) = delete;
  ~QvrCommConn();
};

extern "C" {

/* A stream with a fresh connection record whose send and receive buffers
 * (8192 bytes each) are allocated; NULL without memory. */
QvrXdrStream* QvrComm_NewConnection(void);
/* Opens the stream's converters (client CCSID <-> wire CCSID), makes the
 * framing the stream's reader and writer and resets both sides; false when
 * a converter does not open (its code in stream->lastError). */
bool QvrComm_InitConnection(QvrXdrStream* stream, UconvServices* services, uint32_t clientCcsid, uint32_t wireCcsid);
/* Frees the compression streams, the buffers, the connection and the
 * stream; NULL is ignored. The converters must have been closed. */
void QvrComm_FreeConnection(QvrXdrStream* stream);
void QvrComm_SetCompression(QvrXdrStream* stream, int flag);
/* Closes the stream's converters (when a client CCSID is set); false on failure. */
bool QvrComm_CloseConverters(QvrXdrStream* stream, uint32_t clientCcsid);

/* Starts a message with that sequence number: resets the stream's string
 * mode and error and the send side, and opens the stream's window on the
 * send buffer. */
void QvrComm_BeginMessage(QvrXdrStream* stream, uint32_t sequence);
/* The stream's writer: appends to the send buffer, sending a record each
 * time it is full. */
bool QvrComm_PutBytes(QvrXdrStream* stream, const void* bytes, uint32_t count);
/* Sends what the send buffer holds as one or more records (compressing when
 * the message qualifies); `last` ends the message. */
bool QvrComm_SendRecord(QvrCommConn* conn, bool last);
/* Writes the header of the current record (plain: in the send buffer;
 * extended: in the compression buffer) and sends the record's unsent bytes
 * with one TavCOM_Send; false unless the whole record went out. */
bool QvrComm_WriteRecordHeader(QvrCommConn* conn);
/* Ends the message: QvrComm_SendRecord with `last`. */
bool QvrComm_FlushMessage(QvrXdrStream* stream);

/* Reads records until one of the current sequence number is there and none
 * is half received (records of other numbers are dropped whole); resets the
 * stream's string mode and error. */
bool QvrComm_SyncReply(QvrXdrStream* stream);
/* Reads one record (resuming one that a cancelled receive left half read). */
bool QvrComm_ReadRecord(QvrCommConn* conn);
/* The stream's reader: the next bytes of the reply, reading records as
 * needed; a record of another sequence number fails the call. */
bool QvrComm_GetBytes(QvrXdrStream* stream, void* buffer, uint32_t count);

/* How long a resynchronisation waits for the server's resync reply before
 * it gives the connection up (milliseconds). */
#define QVR_COMM_RESYNC_WAIT_MS 3000

/* Resynchronises after a cancel: sends a resync message (code 2) with the
 * next sequence number and reads replies until the server's resync reply,
 * at most QVR_COMM_RESYNC_WAIT_MS in all.
 * Answers 1 in step (its close flag sets *disconnect), 3 when a converter
 * failed, else 2. `group` types hit replies still on the way (NULL: none). */
int QvrComm_Resync(QvrSession* session, QvrXdrStream* stream, int* disconnect, const QvrAppGroupInfo* group);

}  // extern "C"

#endif
