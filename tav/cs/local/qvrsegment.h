/* The segments of a local archive: their bookkeeping, the load of index rows
 * (the local side of request 103) and the folder query (request 112).
 *
 * seg.tbl [<agid>] lists a group's segments (SEGMENTS, "," joined, in the
 * order they were added) and names the group's short name (AGID_NAME). The
 * group's segment file index/<AGID_NAME>.seg holds one section per segment:
 * START_DATE, STOP_DATE, POST_DATE, CLOSED_DATE (0: open), REIMPORTED_DATE,
 * LAST_UPDATE, LAST_BACKUP, LAST_STATS (signed 64-bit), MASK, INS_ROWS,
 * UPD_ROWS, DEL_ROWS, MOD_ROWS, MAX_ROWS, and, once rows are loaded, the keys
 * of the segment index files (segment_files.h); its section [INDEXES] COUNT
 * numbers the group's index files.
 *
 * Open segments stay open, for later queries, in a cache of at most 256
 * entries per archive, emptied when the archive closes. A session runs one
 * query and one segment list at a time.
 *
 * Results are request-layer codes: 0 done, 1 cancelled between hits, 3 a
 * value that did not convert, 6 failed (bookkeeping missing or damaged, a
 * file that cannot be opened or written, a malformed WHERE text, the
 * keyed-file library missing), 9 out of memory or the cache of open segments
 * full, 11 nothing selected or the end, 14 a table value did not read back,
 * 16 segment files of a level this library does not read. Nothing here
 * throws.
 */
#ifndef OSTRELL_TAV_CS_LOCAL_QVRSEGMENT_H
#define OSTRELL_TAV_CS_LOCAL_QVRSEGMENT_H

#include <stdint.h>

#include "tav/cs/wire/qvrsession.h"
#include "tav/cs/wire/server_records.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Directions of the conversions. */
enum {
  QVR_CONVERT_TO_ROW = 0,   /* the value or locator into its row bytes */
  QVR_CONVERT_FROM_ROW = 1, /* the row bytes into the value or locator */
  QVR_CONVERT_NONE = 2
};

/* Bytes of a locator's row form. */
enum { QVR_LOCATOR_ROW_SIZE = 37 };

/* The locator and its 37-byte row form (big-endian numbers): object name 11
 * bytes as they are, offset, length, compressed offset, compressed length
 * (32-bit each), note flag, compression code, resource id (32-bit), primary
 * and secondary node (16-bit). Reading frees and clears the locator's object
 * text. 1 done, 0 for any other direction. */
int QvrLocal_ConvertDocRow(QvrDocLocator* locator, uint8_t* row, int direction);

/* An index value and its cell, by TYPE letter: 'B' the 64-bit integer, 'D'
 * the double's bits (8 bytes), 'I' 4 bytes, 'N' 2 bytes, big-endian; 'S' the
 * text cut to length and padded with blanks, a zero byte after the cell (the
 * cell has length + 1 bytes). Reading an 'S' cell copies length bytes into
 * value->s (length + 1 bytes) and ends them with a zero byte. A letter other
 * than these converts nothing. 1 done (also for a NULL text, which converts
 * nothing), 0 for any other direction. */
int QvrLocal_ConvertFieldCell(QvrValue* value, uint8_t* cell, int direction, char type, uint16_t length);

/* Adds a segment to the group: 0, 6 when the name is listed already (without
 * regard to case), or the failed write's code. */
QvrReqRc QvrLocal_AddSegment(QvrSession* session, const QvrAppGroupInfo* group, const QvrSegmentInfo* segment);
/* Collects the group's segments that the selection takes and reads the first
 * into out. mode -1 continues the list (as QvrLocal_NextSegment); mode -3
 * takes open segments and answers 11 at the first closed one. closedBefore
 * above 0 takes segments closed at or before it; name takes that segment
 * (without regard to case); a date range (start above 0) takes segments that
 * hold the start, or, when end differs, the end, or lie wholly within it (OR-ed
 * with the name when both are given). agid 0 takes every name unread.
 * 0, 6, 11. */
QvrReqRc QvrLocal_ListSegments(QvrSession* session, int32_t agid, int64_t closedBefore, int64_t rangeStart,
                               int64_t rangeEnd, const char* name, int mode, QvrSegmentInfo* out);
/* The next segment of the list: 0, 6, 11 at the end. */
QvrReqRc QvrLocal_NextSegment(QvrSession* session, QvrSegmentInfo* out);
/* Reads a segment's section (of the running local call's archive): 0, 6. */
QvrReqRc QvrLocal_ReadSegment(int32_t agid, const char* name, QvrSegmentInfo* out);
/* Writes what changed of the segment and the row counts given (non-zero
 * ones). 0 or the failed write's code. */
QvrReqRc QvrLocal_UpdateSegment(QvrSession* session, const QvrSegmentInfo* segment, uint32_t inserted,
                                uint32_t updated, uint32_t deleted);
/* Reserves up to `wanted` rows in the group's open segment: *granted rows,
 * out its record with INS_ROWS grown. 0, 11 (no open segment), 6. */
QvrReqRc QvrLocal_FillSegment(QvrSession* session, int32_t agid, uint32_t wanted, uint32_t* granted,
                              QvrSegmentInfo* out);
/* Replaces the record's START_DATE and STOP_DATE with the lowest and highest
 * value stored of the named field ('N', 'I' or 'B'). 0, 6. */
QvrReqRc QvrLocal_GetSegmentRange(QvrSession* session, QvrSegmentInfo* segment, const char* fieldName);

/* Loads rows first .. first+count-1 of the chain (or, without one, of the
 * block list) into the segment, giving it its index files on the first load;
 * TOTAL_ROWS grows only after a successful load. 0 with *loaded rows; 3, 6,
 * 9, 14 with *loaded 0. */
QvrReqRc QvrLocal_LoadRows(QvrSession* session, const QvrAppGroupInfo* group, QvrSegmentInfo* segment,
                           const QvrDocChain* chain, const QvrDocBlockList* blocks, uint32_t first, uint32_t count,
                           uint32_t* loaded);

/* Rewrites the row of the old document in the segment with the new
 * document's values (the local side of an index update). The row is the one
 * whose locator has the old record's object name, offsets and lengths and
 * whose cells hold the old record's values; it keeps its locator. Its old
 * keys go, the new ones come and the record is written again in place; the
 * fields' range entries follow. Everything is checked before the first
 * write, and a failure after it puts back the old record, keys and entries.
 * 0 when the row holds the new values; 3 a new value that does not convert
 * or does not fit its field (a text longer than the field), 6 a failure (the
 * row found more than once among them), 11 no such row, 16 segment files of
 * a level this library does not read. */
QvrReqRc QvrLocal_RewriteRow(QvrSession* session, const QvrAppGroupInfo* group, const QvrSegmentInfo* segment,
                             const QvrDocRecord* oldDoc, const QvrDocRecord* newDoc);

/* Starts a query of the group over the given segments (in their order) and
 * delivers the first hit. The group's restriction (perm.qRestrict) is
 * applied to every hit. *hit is made on the first hit (a kind-0 record typed
 * by the group, freed by the caller with QvrXdr_FreeHitRecord) or filled
 * again when the caller passes one (kind 0, or kind 1 with its text slots);
 * its docText holds the segment's name. 0 first hit, 11 none, 6, 9, 16. */
QvrReqRc QvrLocal_Query(QvrSession* session, const QvrAppGroupInfo* group, const QvrSegmentInfo* segments,
                        uint32_t segmentCount, const char* where, QvrDocRecord** hit);
/* The next hit: 0, 1 when the cancel flag is set, 11 at the end, 6. */
QvrReqRc QvrLocal_QueryNext(QvrSession* session, const QvrAppGroupInfo* group, QvrDocRecord** hit);
/* The segment walk of the running local call's query: with a WHERE text the
 * current segment's search starts over with it, NULL continues. 0, 11, 6, 9. */
QvrReqRc QvrLocal_QuerySegments(const char* where, QvrDocRecord** hit);

#ifdef __cplusplus
}
#endif

#endif
