/* The client's plug-in of the PDF reader, QVRPDF32.API (qvrpdf32.api in the
 * reader's plug_ins folder): what the reader's automation does not answer -
 * bookmarks, found words, links, hot spots, copying and printing pages.
 *
 * The caller sets parameters through the Set entries, makes the plug-in act
 * by running one of its menu commands through the reader's application
 * object, and reads the plug-in's current result record in place through
 * the Get...EntAddr entries. Parameters and results are kept per thread, so
 * two threads with their own reader objects do not disturb each other. */
#ifndef OSTRELL_OUTSIDE_ACROBAT_QVRPDF32_H
#define OSTRELL_OUTSIDE_ACROBAT_QVRPDF32_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A bookmark: an empty name ends the list. size is the bytes of the name
 * with its terminator; level 1 for a top bookmark; page from 1 (0 when the
 * bookmark leads nowhere in the document; past the last page when it leads
 * outside it). */
#define QVRPDF_BOOKMARK_NAME 1024
typedef struct QvrPdfBookmark {
  char name[QVRPDF_BOOKMARK_NAME + 1];
  uint16_t size;
  uint16_t level;
  int32_t page;
} QvrPdfBookmark;

/* A found word in page points, y growing upward; index and page are the
 * word's number on the page and the page (from 0). Both -1 end the list. */
typedef struct QvrPdfFoundWord {
  int32_t index;
  int32_t left, right, top, bottom;
  int32_t page;
} QvrPdfFoundWord;

/* A hot spot (a link area) in page points, y upward; four zeros end the list. */
typedef struct QvrPdfHotSpot {
  int32_t left, right, top, bottom;
} QvrPdfHotSpot;

/* Copy modes of SetCopyMode for "NRVP:OVCopyPages" and "NRVP:OVPrintPages":
 * all pages, the current page, a middle, the first and the last of several
 * ranges, and a single range. For the three Get...Ent commands the mode is
 * the number of the entry to read. */
enum {
  QVRPDF_COPY_ALL = 1,
  QVRPDF_COPY_CURRENT = 2,
  QVRPDF_COPY_MIDDLE_RANGE = 3,
  QVRPDF_COPY_FIRST_RANGE = 4,
  QVRPDF_COPY_LAST_RANGE = 5,
  QVRPDF_COPY_SINGLE_RANGE = 6
};

/* SetCopySelFirst before "NRVP:OVPrintPages": -1 prints the whole document
 * with the reader's own printing under the output file name as job title;
 * any other value prints the pages the copy mode names (from that first
 * page for a range) on the reader's default printer. */
#define QVRPDF_PRINT_BY_READER (-1)

/* GetLinkPage: the link's target page (from 0); the page count for a target
 * outside the document (another file, a page the document lacks); -1 when no
 * link lies under the point or its named target is unknown. */
#define QVRPDF_NO_LINK (-1)

/* The entry points, taken by name. */
typedef const QvrPdfBookmark* (*QvrPdfGetBMEntAddr)(void);
typedef const QvrPdfHotSpot* (*QvrPdfGetHSEntAddr)(void);
typedef const QvrPdfFoundWord* (*QvrPdfGetWFEntAddr)(void);
typedef const void* (*QvrPdfGetListHead)(void);
typedef int32_t (*QvrPdfGetLinkPage)(void);
typedef void (*QvrPdfSetInt)(int32_t value);
typedef void (*QvrPdfSetText)(const char* text);
typedef void (*QvrPdfSetPoint)(int32_t x, int32_t y);

#ifdef __cplusplus
}
#endif

#endif
