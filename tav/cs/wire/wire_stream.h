/* The wire encoding stream and its primitives.
 *
 * Requests and replies travel as a sequence of 4-byte big-endian units:
 * numbers, UCS-2 strings with a byte count, optional records behind a
 * presence word and arrays behind a 16-bit count. One codec per record is
 * written once as a sequence of the primitives below and serves three
 * operations, chosen by the stream: encoding a record into bytes, decoding
 * bytes into a record (allocating what the record points to), and freeing
 * what a decode allocated.
 *
 * Ownership. Everything a decode allocates comes from the C heap
 * (calloc/malloc) and is released by running the same codec in the free
 * operation (QvrXdr_Free); the record itself belongs to whoever holds it.
 * A decode that fails half-way leaves what it allocated in the record, so
 * the caller always frees with QvrXdr_Free, and freeing twice is harmless:
 * every pointer is emptied as its memory goes.
 *
 * Trust. A decoder believes no count it reads. Texts, counted data, arrays
 * and chains are checked against the bytes the reader can still hand out
 * (when it knows them) and against fixed limits before anything is
 * allocated, and big blocks grow only as their bytes actually arrive.
 *
 * Every primitive takes the stream first and answers true on success; in
 * the free operation it frees and succeeds. Nothing here throws.
 */
#ifndef OSTRELL_TAV_CS_WIRE_WIRE_STREAM_H
#define OSTRELL_TAV_CS_WIRE_WIRE_STREAM_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#include <span>
#include <vector>
extern "C" {
#endif

typedef struct UconvServices UconvServices;
typedef struct UconvConverter UconvConverter;
typedef struct QvrCommConn QvrCommConn;
typedef struct QvrAppGroupInfo QvrAppGroupInfo;
typedef struct QvrXdrStream QvrXdrStream;

/* What a stream does with the records handed to its codecs. */
typedef enum QvrXdrOp {
  QVR_XDR_ENCODE = 0,
  QVR_XDR_DECODE = 1,
  QVR_XDR_FREE = 2
} QvrXdrOp;

/* String modes: the logon texts travel complemented. */
enum {
  QVR_XDR_STRING_NORMAL = 0,
  QVR_XDR_STRING_COMPLEMENTED = 1
};

/* Stream option flags, set from the session's level bits by the request
 * encoder before every request. */
enum {
  QVR_XDR_FLAG_LEVEL_842 = 0x1,        /* extended hit records */
  QVR_XDR_FLAG_LEVEL_8A0 = 0x2,        /* extended logon reply, reply 109 */
  QVR_XDR_FLAG_LONG_LOGON_REPLY = 0x4, /* changes no codec of this system */
  QVR_XDR_FLAG_INT64 = 0x8             /* 64-bit longs, user TIMEOUT, note graphics */
};

/* Why the last primitive failed; reset with the stream. The request engine
 * only needs lastError (a converter failure, request rc 3, against any other
 * failure, rc 2); the fault says what went wrong in plain terms. */
typedef enum QvrXdrFault {
  QVR_XDR_FAULT_NONE = 0,
  QVR_XDR_FAULT_IO = 1,        /* the reader or writer failed: short or broken input */
  QVR_XDR_FAULT_LIMIT = 2,     /* a count or length beyond what remains or a fixed limit */
  QVR_XDR_FAULT_MEMORY = 3,    /* an allocation failed */
  QVR_XDR_FAULT_CONVERT = 4,   /* the code-page converter failed; see lastError */
  QVR_XDR_FAULT_BAD_CODE = 5,  /* a request or reply code that cannot be coded */
  QVR_XDR_FAULT_BAD_DATA = 6   /* an item that contradicts an earlier one */
} QvrXdrFault;

/* Limits that no server of this system comes near; a peer that asks for
 * more is refused before anything is allocated. */
enum {
  QVR_XDR_MAX_TEXT_BYTES = 1u << 20,      /* one string on the wire */
  QVR_XDR_MAX_OPAQUE_BYTES = 64u << 20,   /* one counted data piece */
  QVR_XDR_MAX_CHAIN_LINKS = 1u << 20      /* links of one chained record */
};

/* The connection's four server-level flags. They belong to the connection
 * (one per stream), and the stream keeps them so that the reply decoder can
 * read them without knowing the framing's record. */
typedef struct QvrXdrConnLevel {
  uint8_t replyFlags;     /* QVR_OPT_LEVEL_842: the reply flags word travels */
  uint8_t replyMessage;   /* QVR_OPT_LEVEL_8A0: the reply message travels */
  uint8_t longLogonReply; /* QVR_OPT2_LONG_LOGON_REPLY: the logon reply has the server CCSID */
  uint8_t int64;          /* QVR_OPT2_INT64 */
} QvrXdrConnLevel;

/* Byte reader and writer: true when the whole count was read or accepted. */
typedef bool (*QvrXdrReadFn)(QvrXdrStream* stream, void* buffer, uint32_t count);
typedef bool (*QvrXdrWriteFn)(QvrXdrStream* stream, const void* bytes, uint32_t count);
/* A record codec: encodes, decodes or frees *record by the stream's operation. */
typedef bool (*QvrXdrCodec)(QvrXdrStream* stream, void* record);

struct QvrXdrStream {
  uint32_t op;                 /* QvrXdrOp */
  uint32_t stringMode;         /* QVR_XDR_STRING_* */
  QvrXdrReadFn reader;
  QvrXdrWriteFn writer;
  uint32_t wide;               /* the wire code page is UCS-2 (1200 or 13488) */
  int32_t lastError;           /* UconvRc of the last converter failure; 0 none */
  UconvConverter* toClient;    /* wire code page -> client code page */
  UconvConverter* toWire;      /* client code page -> wire code page */
  QvrCommConn* conn;           /* absent for a stream that only frees or works in memory;
                                  a reply header without connection always has its
                                  flags word and message (request_headers.h) */
  const QvrAppGroupInfo* group;/* types the values of hit records while one is coded */
  uint32_t flags;              /* QVR_XDR_FLAG_* */
  /* Kept beside the fields above: */
  QvrXdrConnLevel level;       /* the connection's server-level flags */
  uint32_t clientCcsid;        /* code page of the client's texts; 0 none */
  uint32_t fault;              /* QvrXdrFault of the first failure since QvrXdr_Reset */
  /* A window of bytes that the primitives read from or write into directly
   * (next, avail); the reader or writer is called only for what lies beyond
   * it, and may open a new window. A stream without window (avail 0) goes
   * through the reader and writer for every item. */
  uint8_t* next;
  uint32_t avail;
  uint8_t remainingKnown;      /* the reader knows how many bytes it has beyond the window */
  uint64_t remaining;          /* those bytes, when known */
  void* io;                    /* the reader's and writer's own state */
};

/* ---- Stream management ------------------------------------------------ */

/* Opens the converters between the client CCSID and the wire CCSID (13488 in
 * practice) and sets the operation to free and the string mode to normal.
 * With client CCSID 0 no converter is opened (texts then pass unchanged) and
 * the answer is true. The other fields are left as they are. */
bool QvrXdr_Create(QvrXdrStream* stream, UconvServices* services, uint32_t clientCcsid,
                   uint32_t wireCcsid);
/* With a non-zero flag closes both converters, keeping the first failure in
 * lastError; true when none failed. */
bool QvrXdr_CloseConverters(QvrXdrStream* stream, int flag);
/* String mode normal, no converter error, no fault; true. Called at the
 * start of every message. */
bool QvrXdr_Reset(QvrXdrStream* stream);
/* Runs the codec over the record in the free operation on a private stream
 * without connection: every buffer that a decode allocated inside the record
 * is freed and its pointer emptied; the record itself is not freed. */
bool QvrXdr_Free(QvrXdrCodec codec, void* record);
/* Does nothing; true. The codec of an optional part without contents. */
bool QvrXdr_NoOp(QvrXdrStream* stream, void* record);
/* True when the reader can still hand out `count` bytes, or cannot tell. */
bool QvrXdr_Fits(const QvrXdrStream* stream, uint64_t count);
/* Tells whether a conditional item travels: the flag is set, or the stream
 * frees (a free visits every item that may own memory). */
bool QvrXdr_Has(const QvrXdrStream* stream, uint32_t flag);

/* ---- Primitives ------------------------------------------------------- */

bool QvrXdr_U32(QvrXdrStream* s, uint32_t* value);
bool QvrXdr_I32(QvrXdrStream* s, int32_t* value);
/* 16-bit values travel in one unit: signed sign-extended, unsigned zero-extended. */
bool QvrXdr_I16(QvrXdrStream* s, int16_t* value);
bool QvrXdr_U16(QvrXdrStream* s, uint16_t* value);
/* Two units, high word first. */
bool QvrXdr_I64(QvrXdrStream* s, int64_t* value);
bool QvrXdr_Double(QvrXdrStream* s, double* value);
/* 64 bits with QVR_XDR_FLAG_INT64; else one unit of the low 32 bits,
 * sign-extended when decoded. */
bool QvrXdr_Long(QvrXdrStream* s, int64_t* value);
/* One unit: the byte and three pad bytes. */
bool QvrXdr_Byte(QvrXdrStream* s, uint8_t* value);
/* The bytes and 0 to 3 pad bytes up to a multiple of 4. */
bool QvrXdr_Opaque(QvrXdrStream* s, void* buffer, uint32_t count);
/* A byte count, then the bytes as opaque. Decoding allocates the buffer when
 * the pointer is empty and the count is not 0; a pointer that is not empty
 * is a buffer of *length bytes, which a larger count does not fit. */
bool QvrXdr_CountedOpaque(QvrXdrStream* s, void** data, uint32_t* length);
/* A text held by pointer. On the wire: the byte count of the converted text
 * with its terminating NUL (0 for a null pointer), then the bytes. Decoding
 * converts into an existing buffer of at most limit bytes, or into a new
 * allocation when the pointer is empty; a count of 0 leaves an empty text in
 * an existing buffer and an empty pointer empty. */
bool QvrXdr_String(QvrXdrStream* s, char** text, uint32_t limit);
/* A text in a character array of size bytes, NUL included. */
bool QvrXdr_FixedString(QvrXdrStream* s, char* array, uint32_t size);
/* A 16-bit count in one unit, then each element by its codec. Decoding fails
 * for a count above the maximum and allocates count zeroed elements when the
 * pointer is empty. An existing array holds capacity elements: a count above
 * it is refused before any element is decoded, and the count stays as it was.
 * Freeing frees each element's contents, then the array, and empties the
 * pointer (the count stays: a second array may share it). */
bool QvrXdr_Array(QvrXdrStream* s, void** elements, uint16_t* count, uint16_t maximum, uint16_t capacity,
                  size_t elementSize, QvrXdrCodec codec);
/* A presence word (1 none, 0 a record follows), then the record. Decoding
 * allocates a zeroed record of the size when the pointer is empty. Freeing
 * frees the record's contents and the record and empties the pointer. */
bool QvrXdr_Optional(QvrXdrStream* s, void** record, size_t recordSize, QvrXdrCodec codec);

/* An 8-byte value cell, typed by a letter from elsewhere. */
typedef union QvrValue {
  int64_t b;       /* 'B' 64-bit integer */
  double d;        /* 'D' double */
  int32_t i;       /* 'I' 32-bit integer, in the first four bytes */
  int16_t n;       /* 'N' 16-bit integer, in the first two bytes */
  char* s;         /* 'S', 'T' text held by pointer */
  uint8_t raw[8];
} QvrValue;

/* 'B' and 'D' two units, 'I' one, 'N' one (signed), 'S' and 'T' a string of
 * limit 255; any other letter moves nothing. */
bool QvrXdr_TypedValue(QvrXdrStream* s, QvrValue* value, char type);
/* The same with the limit of an existing text buffer given (at most 255). */
bool QvrXdr_TypedValueLimit(QvrXdrStream* s, QvrValue* value, char type, uint32_t limit);

/* ---- Byte order --------------------------------------------------------- */

/* Read a big-endian field into a host value, store a host value big-endian. */
uint16_t QvrXdr_ReadBe16(const void* field);
uint32_t QvrXdr_ReadBe32(const void* field);
void QvrXdr_WriteBe16(void* field, uint16_t value);
void QvrXdr_WriteBe32(void* field, uint32_t value);
/* A second entry that does what QvrXdr_WriteBe32 does. */
void QvrXdr_WriteBe32b(void* field, uint32_t value);
/* Two big-endian words, high first. */
uint64_t QvrXdr_ReadBe64(const void* field);
void QvrXdr_WriteBe64(void* field, uint32_t high, uint32_t low);
/* The bits of a big-endian float, and of a double stored as two words. */
float QvrXdr_ReadBeFloat(const void* field);
double QvrXdr_ReadBeDouble(const void* field);
/* The byte-swapped value of a 16-bit or 32-bit field, and the store of a
 * byte-swapped value. */
uint16_t QvrXdr_Be16ToHost(const void* field);
uint32_t QvrXdr_Be32ToHost(const void* field);
void QvrXdr_HostToBe16(void* field, uint16_t value);
void QvrXdr_HostToBe32(void* field, uint32_t value);

#ifdef __cplusplus
}

/* ---- Memory streams (C++) ---------------------------------------------- */

/* Bytes in memory as the two ends of a stream: a writer that appends to
 * `out`, and a reader over `in` that tells the decoder how much is left.
 * Used by tests, benchmarks and everything that keeps encoded records
 * outside a connection. The memory must outlive its use by the stream. */
struct QvrXdrMemory {
  std::vector<uint8_t> out;
  std::span<const uint8_t> in;
  size_t pos = 0;
};

/* Sets encode and opens the stream's window on memory.out, after what it
 * holds. `out` holds exactly the bytes written once QvrXdr_FinishWriter ran. */
void QvrXdr_AttachWriter(QvrXdrStream& stream, QvrXdrMemory& memory);
/* Cuts memory.out to the bytes written and closes the window. */
void QvrXdr_FinishWriter(QvrXdrStream& stream, QvrXdrMemory& memory);
/* Sets decode and opens the stream's window on memory.in from memory.pos. */
void QvrXdr_AttachReader(QvrXdrStream& stream, QvrXdrMemory& memory);
/* Bytes of memory.in not read yet. */
size_t QvrXdr_Unread(const QvrXdrStream& stream);

/* Overloads that keep the codecs free of casts. */
inline bool QvrXdr_Byte(QvrXdrStream* s, char* value) {
  return QvrXdr_Byte(s, reinterpret_cast<uint8_t*>(value));
}
inline bool QvrXdr_U16(QvrXdrStream* s, int16_t* value) {
  return QvrXdr_U16(s, reinterpret_cast<uint16_t*>(value));
}
inline bool QvrXdr_I16(QvrXdrStream* s, uint16_t* value) {
  return QvrXdr_I16(s, reinterpret_cast<int16_t*>(value));
}
inline bool QvrXdr_U32(QvrXdrStream* s, int32_t* value) {
  return QvrXdr_U32(s, reinterpret_cast<uint32_t*>(value));
}
inline bool QvrXdr_I32(QvrXdrStream* s, uint32_t* value) {
  return QvrXdr_I32(s, reinterpret_cast<int32_t*>(value));
}
#endif

#endif
