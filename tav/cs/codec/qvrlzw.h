/* LZW codec of the compression types 'L', '3', '4', '5' and 'Z'.
 *
 * The data is that of the Unix `compress` program in block mode with our own
 * magic bytes:
 *
 *   byte 0   0xF1
 *   byte 1   0xD9
 *   byte 2   flags: bits 0-4 the widest code width W of the writer (9 to 16);
 *            0x40 set: the reader takes groups plainly; clear: the reader also
 *            re-feeds the tail of a clear group that a writer did not pad
 *            (our writer pads, so both readings agree on our data);
 *            0x80 clear codes may occur (always set by our writer)
 *   byte 3.. codes, least-significant bit first, in groups of eight codes of
 *            one width; a group is written whole when the width grows and
 *            after a clear code (code 256).
 *
 * An empty input compresses to an empty output, without a header.
 *
 * Both codecs work incrementally in the manner of zlib: each call is handed
 * the input not yet consumed and free output room, says how much of each it
 * used, and keeps everything else in its state. Output buffers of any size,
 * down to a single byte, are served; input may come in pieces of any size.
 * A codec never needs more memory than its tables, however long the data.
 *
 * Ownership: a state is created by its Init call (when *state is NULL) and
 * freed by the matching Free call. Init on an existing state restarts it and
 * keeps its tables. Nothing here throws.
 */
#ifndef OSTRELL_TAV_CS_CODEC_QVRLZW_H
#define OSTRELL_TAV_CS_CODEC_QVRLZW_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Return codes of the Init, Encode and Decode calls. */
enum {
  QVRLZW_OK = 0,
  QVRLZW_NO_MEMORY = 102, /* a state or its tables could not be allocated */
  QVRLZW_BAD_MAGIC = 129, /* the data does not start with 0xF1 0xD9 */
  QVRLZW_BAD_WIDTH = 130, /* the data's code width is above the limit, or below 9 */
  QVRLZW_CORRUPT = 131,   /* a code that no dictionary state allows, or a cut-off header */
  QVRLZW_BAD_CALL = 132   /* a NULL state or buffer */
};

/* The status a successful Encode or Decode call reports. */
enum {
  QVRLZW_INPUT_USED = 2,  /* all input consumed; call again with more (or finish) */
  QVRLZW_OUTPUT_FULL = 3, /* the output is full; call again with fresh output room */
  QVRLZW_END = 4          /* everything is out; further calls report 4 with nothing */
};

/* Bounds of the code width; widths given outside them are cut into them. */
#define QVRLZW_MIN_WIDTH 9
#define QVRLZW_MAX_WIDTH 16

typedef struct QvrLzwEncoder QvrLzwEncoder;
typedef struct QvrLzwDecoder QvrLzwDecoder;

/* Creates (*state NULL) or restarts an encoder that writes codes up to
 * widestWidth bits. Answers QVRLZW_OK or QVRLZW_NO_MEMORY (then *state is
 * left as it was). */
int QvrLzw_InitEncoder(QvrLzwEncoder** state, int widestWidth);

/* Compresses in[0..inLen) into out[0..outSize). *inUsed and *written receive
 * the bytes consumed and produced by this call. `finish` non-zero says that
 * no input follows what is handed over now: the encoder then writes its last
 * code and group. *status: QVRLZW_INPUT_USED, QVRLZW_OUTPUT_FULL or, once
 * finishing has written everything, QVRLZW_END. Answers QVRLZW_OK, or
 * QVRLZW_BAD_CALL for NULL arguments. */
int QvrLzw_Encode(QvrLzwEncoder* state, const uint8_t* in, size_t inLen, size_t* inUsed, uint8_t* out, size_t outSize,
                  size_t* written, int finish, int* status);

/* Creates (*state NULL) or restarts a decoder that accepts data written with
 * codes of at most limitWidth bits. Answers QVRLZW_OK or QVRLZW_NO_MEMORY. */
int QvrLzw_InitDecoder(QvrLzwDecoder** state, int limitWidth);

/* Expands in[0..inLen) into out[0..outSize), with the same conventions as
 * QvrLzw_Encode; `finish` says the data ends after this input (a last partial
 * group is then decoded with the bytes it has). Empty data (finish before any
 * byte) ends at once with nothing. Answers QVRLZW_OK with *status, or
 * QVRLZW_BAD_MAGIC, QVRLZW_BAD_WIDTH, QVRLZW_CORRUPT, QVRLZW_BAD_CALL; a
 * failed decoder answers the same failure again until it is restarted. */
int QvrLzw_Decode(QvrLzwDecoder* state, const uint8_t* in, size_t inLen, size_t* inUsed, uint8_t* out, size_t outSize,
                  size_t* written, int finish, int* status);

/* Free a state and its tables; NULL is ignored. */
void QvrLzw_FreeEncoder(QvrLzwEncoder* state);
void QvrLzw_FreeDecoder(QvrLzwDecoder* state);

#ifdef __cplusplus
}
#endif

#endif
