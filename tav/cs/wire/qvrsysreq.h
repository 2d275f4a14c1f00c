/* Fax options, server print, printers, fax/print profiles, segments, system
 * parameters and the archive's running counters.
 *
 * Small request-layer operations behind the client-services calls. Each runs
 * inside the session's call bracket: a remote session sends the request
 * (request_engine.h), a local session (protocol 1) does the local archive's
 * equivalent (qvrlocalreq.h).
 *
 * List requests hand each record to the caller's item callback with the
 * session's callback cookie: answer 0 to keep the record (free it later with
 * the list's free operation below), non-zero to have it freed at once. The
 * end of a list is success. Records handed over before a failure stay with
 * the callback.
 *
 * Nothing here throws.
 */
#ifndef OSTRELL_TAV_CS_WIRE_QVRSYSREQ_H
#define OSTRELL_TAV_CS_WIRE_QVRSYSREQ_H

#include <stdint.h>

#include "tav/cs/wire/qvrsession.h"
#include "tav/cs/wire/request_engine.h"
#include "tav/cs/wire/server_records.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Room for a load id and its terminator: a number and three letters. */
enum { QVR_REQ_LOAD_ID_SIZE = 13 };

/* Request 61: the fax option text of a document. Local: the FAXOPTS exit
 * (exit_binding.h). On 0 *options is the text (from malloc; the caller
 * frees it) or NULL; otherwise NULL. */
QvrReqRc QvrReq_GetFaxOptions(QvrSession* session, QvrAppGroupInfo* group, QvrDocRecord* doc, char** options);

/* Request 93: prints (or faxes) the documents that `next` hands out on the
 * server printer, with the print option text and the notes text (or NULL).
 * Local: the local server print; a result other than 0 and 1 (cancelled) is
 * also reported as message 119. */
QvrReqRc QvrReq_ServerPrintList(QvrSession* session, QvrPrinterInfo* printer, const char* options,
                                const char* notes, QvrNextDocFn next);

/* Request 78: the server printers (QvrPrinterInfo*). Local: none. */
QvrReqRc QvrReq_ListPrinters(QvrSession* session, QvrItemFn item);
void QvrReq_FreePrinterInfo(QvrPrinterInfo* printer);

/* Requests 79 to 82: fax/print profiles (QvrProfileInfo*). Local: adding and
 * changing answer QVR_RC_FAILURE, deleting QVR_RC_NOT_FOUND, the list is empty. */
QvrReqRc QvrReq_AddProfile(QvrSession* session, QvrProfileInfo* profile);
QvrReqRc QvrReq_DeleteProfile(QvrSession* session, QvrProfileInfo* profile);
QvrReqRc QvrReq_UpdateProfile(QvrSession* session, QvrProfileInfo* profile);
QvrReqRc QvrReq_ListProfiles(QvrSession* session, QvrItemFn item);
/* Frees the profile's option text and the record; NULL is ignored. */
void QvrReq_FreeProfileRecord(QvrProfileInfo* profile);

/* Request 74: the index segments (QvrSegmentInfo*) that the selection text
 * "AGID = <application group id>" names. Local: the group's segments of the
 * local archive; a selection of another form is refused (QVR_RC_FAILURE). */
QvrReqRc QvrReq_ListSegments(QvrSession* session, const char* selection, QvrItemFn item);
void QvrReq_FreeSegmentInfo(QvrSegmentInfo* segment);

/* Request 84: on 0 *parms is a new record (free it with
 * QvrReq_FreeSystemParms); otherwise NULL. */
QvrReqRc QvrReq_GetSystemParms(QvrSession* session, QvrSystemParms** parms);
void QvrReq_FreeSystemParms(QvrSystemParms* parms);

/* Request 85: the next CD-ROM id. */
QvrReqRc QvrReq_NextCdId(QvrSession* session, int32_t* id);

/* Request 86: the next load id of the application group, terminated, into
 * out of QVR_REQ_LOAD_ID_SIZE bytes (the empty text on failure). */
QvrReqRc QvrReq_NextLoadId(QvrSession* session, int32_t agid, char out[QVR_REQ_LOAD_ID_SIZE]);

#ifdef __cplusplus
}
#endif

#endif
