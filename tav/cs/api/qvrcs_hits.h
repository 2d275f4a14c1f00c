/* Hits and hit lists: the records a folder search leaves behind.
 *
 * A QvrHit lives in the caller area of the QvrDocRecord the search delivered
 * (QvrReq_DocRecordArea): the record and its hit are one block, made by the
 * request layer and freed with the hit. Programs pass hits by their self
 * pointer. A QvrHitList holds the hits of one handle in one open folder; it
 * is made when the handle opens the folder and removed when it closes it.
 *
 * A hit made by the search user exit has a document record whose text starts
 * with QVR_EXIT_HIT_MARKER followed by the address of the exit's QvrExitHit.
 *
 * Nothing here throws.
 */
#ifndef OSTRELL_TAV_CS_API_QVRCS_HITS_H
#define OSTRELL_TAV_CS_API_QVRCS_HITS_H

#include <stdint.h>

#include "tav/cs/api/qvrcs.h"
#include "tav/cs/api/qvrcs_folder.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The first four bytes of the document text of a hit the search exit made. */
#define QVR_EXIT_HIT_MARKER "\x04\x03\x02\x01"
enum { QVR_EXIT_HIT_MARKER_SIZE = 4 };

struct QvrHit {
  int32_t programWord;         /* 0 when made; the program's own; kept across an index update */
  QvrHit* self;
  uint8_t reserved[4];
  int32_t groupIndex;          /* index of the hit's group in the folder definition */
  QvrAppGroupInfo* group;
  QvrAppInfo* app;
  QvrDocRecord* doc;           /* the record whose caller area this hit is */
  QvrHit* previous;
  QvrHit* next;
};

typedef struct QvrHitList QvrHitList;
struct QvrHitList {
  QvrHandle* handle;
  int32_t count;
  QvrHit* first;
  QvrHit* last;
  int32_t savedCount;          /* a list parked by QvrCs_SaveHitList */
  QvrHit* savedFirst;
  QvrHit* savedLast;
  QvrHitList* previous;        /* the open-folder node's list of hit lists */
  QvrHitList* next;
};

#ifdef __cplusplus
}
#endif

#endif
