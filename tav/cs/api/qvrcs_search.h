/* Folder search: the criteria a program typed into an open folder become
 * one query per application group of the folder (or a call of the search
 * user exit), and the documents found become the hits of the folder's hit
 * list.
 *
 * A program runs QvrCs_SearchFolder on a worker thread and stops it from
 * its main thread with QvrCs_CancelOperation. The clear and batch callbacks
 * and the yield function run on the searching thread. One search runs per
 * handle at a time.
 *
 * Criterion errors (severity QVR_SEV_BAD_CRITERION) stop a search before
 * anything is sent; the old hits stay. Their inserts point into the handle
 * and stay valid until the next call on the same handle.
 *
 * Nothing here throws.
 */
#ifndef OSTRELL_TAV_CS_API_QVRCS_SEARCH_H
#define OSTRELL_TAV_CS_API_QVRCS_SEARCH_H

#include <stdint.h>

#include "tav/cs/api/qvrcs.h"
#include "tav/cs/api/qvrcs_folder.h"
#include "tav/cs/api/qvrcs_hits.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Reasons of a search. */
enum {
  QVR_REASON_NO_CRITERIA = 38,        /* no query field has a value */
  QVR_REASON_REQUIRED_EMPTY = 39,     /* insert: field name */
  QVR_REASON_VALUE_TOO_LONG = 40,     /* inserts: value, field name, the limit */
  QVR_REASON_BETWEEN_INCOMPLETE = 41,
  QVR_REASON_BAD_INTEGER = 42,        /* inserts: value, field name, minimum, maximum */
  QVR_REASON_BAD_DECIMAL = 43,        /* inserts: value, field name, minimum, maximum, decimals */
  QVR_REASON_BAD_DATE = 44,           /* inserts: value, field name, earliest date, latest date */
  QVR_REASON_BETWEEN_REVERSED = 45,   /* insert: field name */
  QVR_REASON_NO_GROUP_LEFT = 46,      /* inserts: choice, field name, value, narrowing field's name */
  QVR_REASON_LATEST_NOT_ALLOWED = 47, /* inserts: value, field name */
  QVR_REASON_OPERATOR_NOT_ALLOWED = 78, /* insert: field name */
  QVR_REASON_NOT_A_CHOICE = 79        /* inserts: value, field name */
};

/* One entry of the operator table. */
typedef struct QvrOperatorEntry {
  uint32_t bit;
  char text[14];
  char open[6];
  char separator[6];
  char close[6];
} QvrOperatorEntry;

enum { QVR_OPERATOR_COUNT = 12 };
extern const QvrOperatorEntry QvrOperatorTable[QVR_OPERATOR_COUNT];

/* The table index of an operator bit; QVR_OPERATOR_COUNT for a value that
 * is not exactly one table bit. */
int32_t QvrCs_OperatorIndex(uint32_t op);

/* Called once when the search starts delivering hits (after the old hits
 * were freed unless appending). */
typedef void (*QvrSearchClearFn)(QvrFolder* folder);
/* Called for every new hit: folder, hit, hits in the folder's list, hits
 * delivered by this search, the hit's position in the list. False stops
 * the search (severity QVR_SEV_CANCELLED). */
typedef uint8_t (*QvrSearchBatchFn)(QvrFolder* folder, QvrHit* hit, int32_t listCount, int32_t delivered,
                                    int32_t position);

/* Runs the folder's search. orMode joins the conditions with OR; append
 * keeps the old hits and leaves out documents already in the list. On a
 * criterion error errorAt[0] is the field index of the criterion in error
 * and errorAt[1] the number of its value (0 first, 1 second). */
QvrResult QvrCs_SearchFolder(QvrHandle* handle, QvrFolder* folder, uint8_t orMode, uint8_t append,
                             QvrSearchClearFn clear, QvrSearchBatchFn batch, QvrYieldFn yield, int32_t errorAt[2]);

/* Reads a relative date ("today", "today -3 months", or a text in which the
 * day, month and year codes stand for today's) as a range of the date type,
 * written and read back with the format. 0, or -1 when the text is no
 * relative date. */
int QvrCs_ParseRelativeDate(const char* text, char defaultUnit, char dateType, const char* format, int64_t* low,
                            int64_t* high);

/* ---- Hits as the search makes them ------------------------------------------ */

/* The request layer's item callbacks of the group query (cookie: the
 * handle): 1 the record is to be freed, 0 the library keeps it (the hit
 * list may keep a copy and free the record at once: the caller no longer
 * reads it). */
uint32_t QvrCs_OnHitItem(void* handle, void* record);
uint32_t QvrCs_OnLatestHitItem(void* handle, void* record);
/* Frees a hit's document: a server record through the request layer, an
 * exit record through the free-document exit and then itself. */
void QvrCs_FreeHitData(const QvrAppGroupInfo* group, QvrDocRecord* doc);
/* Makes the record a hit of the node's hit list after the first `position`
 * hits (at the end when the list is shorter). */
QvrHit* QvrCs_InsertHitAt(QvrHandle* handle, void* folderNode, QvrDocRecord* doc, int32_t groupIndex,
                          int32_t position);
/* For a record the search exit made; 0 and NULL for any other. */
uint32_t QvrCs_GetExitDocNumber(const QvrDocRecord* doc);
QvrExitHit* QvrCs_GetExitHitRecord(const QvrDocRecord* doc);

#ifdef __cplusplus
}
#endif

#endif
