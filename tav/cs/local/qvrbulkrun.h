/* The in-process bulk engine of a local session, server print and the
 * server-side document search.
 *
 * QvrBulk_Run retrieves many documents in one call: it takes hits from a
 * supplier, sorts them by where their objects lie, locates each object once
 * and streams the documents one after the other to the caller's callbacks,
 * joining documents that lie next to each other in one object into one
 * decompression pass. It writes a report of what it retrieved (the bulk log)
 * and hands it to the System Log.
 *
 * QvrServerPrint_Run prints or faxes a list of documents through the print
 * folders and the print exit (qvrprt.sh), or searches them for a text
 * through the document-search exit (DOCSRCH). QvrSm_DeliverFile hands a
 * file's contents to a data sink.
 *
 * QvrBulk_RegisterWithRequestLayer fills the request layer's seams for
 * requests 97, 104, 111 (qvrbulk.h) and the local server print (93,
 * qvrlocalreq.h). Nothing here throws.
 */
#ifndef OSTRELL_TAV_CS_LOCAL_QVRBULKRUN_H
#define OSTRELL_TAV_CS_LOCAL_QVRBULKRUN_H

#include <stdint.h>

#include "tav/cs/wire/qvrbulk.h"
#include "tav/cs/wire/qvrsession.h"
#include "tav/cs/wire/request_engine.h"
#include "tav/cs/wire/server_records.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Items collected before a batch is retrieved (outside server mode). */
enum { QVR_BULK_BATCH_SIZE = 100000 };
/* Lines of the bulk log between two page headers. */
enum { QVR_BULK_LOG_PAGE_LINES = 60 };

/* Group LOG bits: 0x08 retrievals are logged, 0x04 prints and searches. */
enum { QVR_AG_LOG_RETRIEVE = 0x08u, QVR_AG_LOG_PRINT = 0x04u };
/* Group field mask bit: the field's value goes into the bulk log. */
enum { QVR_AGF_MASK_LOG = 0x20u };
/* Group DOC_PERMS bit: documents may be printed. */
enum { QVR_DOC_PERM_PRINT = 0x10u };

/* Request 97 of a local session. ownership: the engine frees the hits and
 * groups the supplier hands it. keepCompression non-zero: documents keep
 * their stored compression. noteUid non-NULL: every document's note flag is
 * established. The supplier and the sink are called with the session's
 * callback cookie. 0, 1 (cancelled or stopped by the supplier), 6, 8 (a hit
 * came without any group), 9, or the first retrieval error. */
QvrReqRc QvrBulk_Run(QvrSession* session, int ownership, int keepCompression, const int32_t* noteUid,
                     QvrNextDocFn supplier, QvrBulkDocFn documentStart, QvrCompressNoticeFn notice,
                     QvrDataFn sink);

/* Request 93 (printer given) or 104 (search record given) of a local
 * session. The supplier fills group, app, doc (and the caller value for a
 * search); found receives each document that holds the text. ownership
 * non-zero: the call frees every hit, group and application the supplier
 * hands it, each once, whatever the outcome (an application that lies in a
 * group's own list goes with the group). A large object is printed or
 * searched whole: its first part behind the page index, then every further
 * part the index names, in one work file. */
QvrReqRc QvrServerPrint_Run(QvrSession* session, int ownership, const QvrPrinterInfo* printer,
                            const char* options, const char* notes, QvrTextSearchTerm* search,
                            QvrNextDocFn supplier, QvrTextHitFn found);

/* Request 111: the whole file through a pass-through stream into the sink. */
QvrReqRc QvrSm_DeliverFile(QvrSession* session, const char* path, QvrDataFn sink);

/* Registers the three in-process bulk operations and the local server print. */
void QvrBulk_RegisterWithRequestLayer(void);

#ifdef __cplusplus
}
#endif

#endif
