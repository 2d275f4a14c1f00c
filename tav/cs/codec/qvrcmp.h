/* Compression streams: decode one compression type and encode another in one
 * pass, with a start offset and a length limit, and the choice of an object's
 * compression type by its size.
 *
 * Request and reply bodies and stored document objects are compressed under a
 * one-letter type:
 *
 *   'N', 'D'   stored (not compressed)
 *   'O'        zlib (deflate stream with zlib header, default level)
 *   'L'        LZW, codes up to 12 bits     '3'  13 bits     '4'  14 bits
 *   '5'        LZW, codes up to 15 bits     'Z'  16 bits
 *
 * A stream decodes its input type and encodes its output type; either side
 * may be stored, so one stream can expand, compress, recompress or copy. It
 * can drop the first `startOffset` bytes of the decoded data and stop after
 * `limit` bytes of it (0: no limit), so a part of a stored object is taken out
 * without expanding it anywhere first. Decoded data that ends before the
 * start offset, or before the limit is reached, was cut short or is not the
 * data asked for: the stream answers QVRCMP_CODEC_FAILED instead of a part. The stream keeps all of its state; no
 * whole document is ever held in memory.
 *
 * Calling QvrCmp_Process (in the manner of zlib's inflate/deflate):
 *   1. Hand the input in chunks of any size. While the result is
 *      QVRCMP_NEED_INPUT, the output written so far stays in the output
 *      buffer and is not yet reported: the next call must pass the same output
 *      buffer and size with the next input chunk.
 *   2. When the input is exhausted, call with 0 input bytes (the end mark).
 *      zlib input ('O') ends by itself at the end of its data; the end mark
 *      before that end means the data was cut off (QVRCMP_CODEC_FAILED).
 *   3. QVRCMP_OUTPUT reports *produced bytes at the start of the output buffer
 *      (everything written since the last report). Take them and call again
 *      with the same input and byte count as before: the stream remembers how
 *      far into that input it got.
 *   4. QVRCMP_END ends the stream; every further call answers QVRCMP_END
 *      with 0 bytes.
 * Output buffers of any size from 1 byte up are served. Input and output may
 * be the same buffer: the stream then works from a private copy of the input.
 * An error result (4 to 8) stays in the stream: every further call answers it.
 *
 * Ownership: QvrCmp_Open creates the stream (or reuses one given to it) and
 * QvrCmp_Close frees it. Nothing here throws; a stream is used by one thread
 * at a time.
 */
#ifndef OSTRELL_TAV_CS_CODEC_QVRCMP_H
#define OSTRELL_TAV_CS_CODEC_QVRCMP_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The compression type: one letter (see above); any other letter is invalid. */
typedef char QvrCompressType;

#define QVR_CMP_NONE 'N'
#define QVR_CMP_DONE 'D' /* stored; also the type recorded for data that is not to be compressed again */
#define QVR_CMP_ZLIB 'O'
#define QVR_CMP_LZW12 'L'
#define QVR_CMP_LZW13 '3'
#define QVR_CMP_LZW14 '4'
#define QVR_CMP_LZW15 '5'
#define QVR_CMP_LZW16 'Z'

/* Results of QvrCmp_Open, QvrCmp_Process and QvrCmp_Close. */
enum {
  QVRCMP_OK = 0,         /* success (open, close) */
  QVRCMP_NEED_INPUT = 1, /* this call's input is used up: call with more, or with 0 bytes at the end */
  QVRCMP_OUTPUT = 2,     /* output ready: the buffer holds *produced bytes */
  QVRCMP_END = 3,        /* end of data: nothing more will be written */
  QVRCMP_BAD_WIDTH = 4,  /* the LZW data uses a wider code than the type allows */
  QVRCMP_NO_MEMORY = 5,
  QVRCMP_BAD_MAGIC = 6,   /* the LZW data does not start with the LZW magic bytes */
  QVRCMP_BAD_TYPE = 7,    /* invalid compression type letter */
  QVRCMP_CODEC_FAILED = 8 /* zlib error, corrupt or cut-off data, or a misuse of the stream */
};

/* Data under this many bytes is stored rather than compressed. */
#define QVRCMP_MIN_COMPRESS_SIZE 200

typedef struct QvrCmpStream QvrCmpStream;

/* Opens a stream that decodes inType and encodes outType. *stream NULL
 * creates a stream; a stream given is reused (its codecs of the same letter
 * and direction are reset, not reallocated). passThrough (may be NULL)
 * receives 1 when both types are stored and startOffset is 0: the caller may
 * then copy the data itself instead of calling QvrCmp_Process (honouring
 * `limit`), else 0. Answers QVRCMP_OK, QVRCMP_NO_MEMORY, QVRCMP_BAD_TYPE or
 * QVRCMP_CODEC_FAILED; on failure the stream is freed and *stream set NULL. */
int QvrCmp_Open(QvrCompressType inType, QvrCompressType outType, uint64_t startOffset, uint64_t limit, int* passThrough,
                QvrCmpStream** stream);

/* Runs the stream over in[0..inLen) into out[0..outSize) as described above.
 * *produced receives the bytes reported with QVRCMP_OUTPUT (0 otherwise).
 * Answers QVRCMP_NEED_INPUT, QVRCMP_OUTPUT, QVRCMP_END or an error; a NULL
 * stream or output buffer, or an output size of 0, answers
 * QVRCMP_CODEC_FAILED. */
int QvrCmp_Process(QvrCmpStream* stream, const void* in, size_t inLen, void* out, size_t outSize, size_t* produced);

/* Frees the stream (NULL is ignored). Answers the first failure of its two
 * codecs, the encoder's first (a zlib encoder closed before its end reports
 * QVRCMP_CODEC_FAILED), else QVRCMP_OK. */
int QvrCmp_Close(QvrCmpStream* stream);

/* 1 when the type compresses ('O' or an LZW letter) and size is at least
 * QVRCMP_MIN_COMPRESS_SIZE; 0 for 'N' and 'D' and for smaller data; -1 for
 * an invalid letter. */
int QvrCmp_ShouldCompress(QvrCompressType type, uint64_t size);

/* Chooses the compression of an object of `size` bytes whose data is now of
 * type *currentType, for the requested type:
 *   - *currentType 'N': a request of 'D' records 'D' and keeps 'N'. A request
 *     of 'N' (taken as 'Z'), 'L', '3', '4', '5', 'O' or 'Z' applies the size
 *     rule; any other request changes nothing.
 *   - *currentType already compressed ('3', '4', '5', 'D', 'L', 'O', 'Z'):
 *     records 'D'.
 *   - any other *currentType: nothing changes.
 * Size rule for request R: size 0 sets both types to R; 1 to 199 keeps 'N'
 * and records 'D'; otherwise both become 'L' up to 29999 bytes, '3' up to
 * 59999, '4' up to 89999, '5' up to 119999 and 'Z' above (for 'O' too).
 * recordedType is written only when a rule above sets it. */
void QvrCmp_ChooseType(QvrCompressType requested, QvrCompressType* currentType, QvrCompressType* recordedType,
                       uint64_t size);

#ifdef __cplusplus
}
#endif

#endif
