/* The page index of a large document.
 *
 * A large object is stored in parts, and its data stream begins with a
 * binary prefix (the page index) that says how many pages the document has,
 * how the pages are cut into parts, where each part lies and which index
 * values apply from which page on. The prefix is parsed piece by piece while
 * the data arrives, the way a zlib stream is fed: the parser keeps its place
 * in the record and never needs the whole prefix in memory. The builder
 * writes a record back into the same stream form.
 *
 * Stream form (integers unsigned 32-bit big-endian, no padding):
 *   flags (4): 0x1 every part entry carries its offset (the builder looks at
 *     it), 0x2 part entries after the first carry none (the parser looks at
 *     it), 0x4 each page entry carries a text, 0x8 a CCSID follows;
 *   CCSID (4, with 0x8; else 850); total pages (4); pages per part (4, not 0);
 *   part entries (part count - 1 of them): offset (4, see the flags),
 *     length (4), suffix length (signed byte 0..3; 0 repeats the previous
 *     suffix), suffix;
 *   group count (1), per group a length (signed byte 0..127) and the name;
 *   page entries until a start page of 0: start page (4), with 0x4 a text
 *     (length byte and bytes, 0 no text), item count (1), per item group
 *     number (1), value (4), text (length byte and bytes).
 *
 * Ownership. Everything a QvrPageIndex points to is allocated with malloc and
 * freed by QvrReq_FreePageIndex. Nothing here throws.
 */
#ifndef OSTRELL_TAV_CS_WIRE_PAGE_INDEX_H
#define OSTRELL_TAV_CS_WIRE_PAGE_INDEX_H

#include <stdint.h>

#include "tav/cs/wire/qvrsession.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
  QVR_PX_OFFSET_EVERY_PART = 0x1u, /* written: every part entry carries its offset */
  QVR_PX_OFFSET_FIRST_ONLY = 0x2u, /* read: only the first part entry carries one */
  QVR_PX_PAGE_TEXT = 0x4u,         /* each page entry carries a text */
  QVR_PX_HAS_CCSID = 0x8u          /* the CCSID field is present */
};

enum {
  QVR_PX_DEFAULT_CCSID = 850,
  QVR_PX_PART_BLOCK = 2000,  /* part entries per block at most */
  QVR_PX_ENTRY_BLOCK = 1000, /* page entries per block while parsing */
  QVR_PX_TEXT_MAX = 127,     /* longest text a length byte can carry */
  QVR_PX_SUFFIX_MAX = 3      /* longest part suffix */
};

typedef struct QvrPagePart {
  uint32_t offset;
  uint32_t length;
  char suffix[4]; /* up to three characters and a NUL */
} QvrPagePart;

typedef struct QvrPageItem {
  uint8_t group;  /* index into the group names */
  uint32_t value;
  char* text;     /* owned; NULL for an empty text */
} QvrPageItem;

typedef struct QvrPageEntry {
  uint32_t startPage; /* 1-based */
  char* text;         /* owned; NULL when absent */
  uint8_t itemCount;
  QvrPageItem* items; /* owned array of itemCount */
} QvrPageEntry;

typedef struct QvrPageIndexParse QvrPageIndexParse; /* private to the parser */

typedef struct QvrPageIndex {
  uint32_t flags;
  uint32_t totalPages;
  uint32_t pagesPerPart;
  uint32_t partCount;        /* total pages / pages per part, rounded up */
  uint16_t partsPerBlock;    /* min(part count - 1, 2000); 1 when the part count is 0 or 1 */
  QvrPagePart** partBlocks;  /* ceil((part count - 1) / partsPerBlock) blocks, the last the remainder */
  uint32_t ccsid;            /* of every text; 850 by default */
  uint32_t entryCount;
  uint16_t entriesPerBlock;  /* 1000; the entry count when all entries fit into the first block */
  QvrPageEntry** entryBlocks;
  uint8_t groupCount;
  char** groupNames;         /* groupCount owned texts, NUL-terminated */
  QvrPageIndexParse* parse;  /* present only while the prefix is still arriving */
} QvrPageIndex;

/* Feeds the next piece of a page-index prefix.
 *   services   code-page services (texts are kept as they stand, in the
 *              index's CCSID; the reader converts them), may be NULL
 *   first      non-zero on the first piece: a new record is made and stored
 *              in *index (any record there is not looked at)
 * Bytes after the terminating start page 0 are ignored, as are pieces fed to
 * a finished index. A stream that stops early leaves the record with its
 * parse state (index->parse not NULL).
 * Answers 0; 9 when memory runs out; 6 when the prefix is malformed (pages
 * per part 0, a suffix length outside 0..3, a length byte of 128 or more) or
 * when no index is being parsed. On any failure the whole record is freed
 * and *index set to NULL. */
QvrReqRc QvrReq_ParsePageIndex(UconvServices* services, const void* piece, uint32_t length, int32_t first,
                               QvrPageIndex** index);

/* Frees the page entries with their texts and items, the entry blocks, the
 * group names and the parse state; with all set also the part table and the
 * record itself. NULL is ignored. */
void QvrReq_FreePageIndex(QvrPageIndex* index, int32_t all);

/* Receives successive pieces of a built index; the bytes are valid only
 * during the call. Answer 0 to go on; non-zero stops the build with 6. */
typedef int (*QvrPageIndexSinkFn)(void* cookie, const void* bytes, uint32_t length);

/* Writes the index in the stream form into the sink. Page entries without
 * items and without text (with 0x4) are left out; texts longer than a length
 * byte can carry are cut to 127 bytes. Answers 0, 9 (no memory) or 6 (the
 * sink stopped, or the record is inconsistent). */
QvrReqRc QvrReq_BuildPageIndex(UconvServices* services, const QvrPageIndex* index, void* cookie,
                               QvrPageIndexSinkFn sink);

/* Part-table entry k (0-based; it describes part k + 1), or NULL when k is
 * out of range or the entry has not arrived yet. */
const QvrPagePart* QvrReq_PageIndexPart(const QvrPageIndex* index, uint32_t k);
/* Page entry i (0-based), or NULL when out of range. */
const QvrPageEntry* QvrReq_PageIndexEntry(const QvrPageIndex* index, uint32_t i);

#ifdef __cplusplus
}
#endif

#endif
