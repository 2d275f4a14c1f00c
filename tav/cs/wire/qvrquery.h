/* Document store, delete, index update, index-row load and the
 * application-group query.
 *
 * Each runs inside the session's call bracket: a remote session sends the
 * request through the request engine; a local session (protocol 1) does the
 * server's work on the local archive, applying the group's permission bits
 * and writing the System Log messages the group's LOG bits ask for.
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

/* Request 112: the documents of one application group that match the WHERE
 * text, handed one by one to the hit callback (item-callback rule: 0 keeps
 * the record, non-zero has the request layer free it).
 *   where       "WHERE ..." text, or empty
 *   segment     segment selection (name, date range) or NULL
 *   terms       text-search terms or NULL
 *   notes       note filter or NULL
 *   flags       the folder's search flag byte
 *   notesLetter 'Y' to have the note flag of each hit settled, else 'N'
 *   area        caller-area size of each hit record (-1: records are handed
 *               over as decoded, not repacked)
 * Answers 0 at the end of the hits, 10 when segments were off line, or the
 * failure. */
QvrReqRc QvrReq_QueryApplGroup(QvrSession* session, QvrAppGroupInfo* group, const char* where,
                               QvrQueryField* segment, QvrTextSearchTerm* terms, QvrNoteFilter* notes,
                               uint8_t flags, char notesLetter, int32_t area, QvrItemFn hit);

#ifdef __cplusplus
}
#endif

#endif
