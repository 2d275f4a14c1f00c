/* Hits and hit lists: the records a folder search leaves behind.
 *
 * A QvrHit lives in the caller area of the QvrDocRecord the search delivered
 * (QvrReq_DocRecordArea): the record and its hit are one block, made by the
 * request layer and freed with the hit. A hit list takes the records a
 * search hands it into blocks of its own (a compact copy, in arrival order;
 * see tav/cs/wire/record_arena.h); such a record is freed like any other,
 * and stays valid until it is, even after its list is gone. Programs pass
 * hits by their self pointer. A QvrHitList holds the hits of one handle in one open folder; it
 * is made when the handle opens the folder and removed when it closes it.
 *
 * A hit made by the search user exit has a document record whose text starts
 * with QVR_EXIT_HIT_MARKER followed by the address of the exit's QvrExitHit.
 *
 * Nothing here throws.
 */
#ifndef OSTRELL_TAV_CS_API_QVRCS_HITS_H
#define OSTRELL_TAV_CS_API_QVRCS_HITS_H

#include <stddef.h>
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


/* Reasons of the hit-list calls. */
enum {
  QVR_REASON_MASTER_NOT_ENABLED = 53,  /* 53 to 74: the mastering routine's failures */
  QVR_REASON_MASTER_FOLDER_NOT_FOUND = 81
};

/* The copy of a hit that QvrCs_CopyHit fills in memory the caller gives:
 * every pointer of the copy refers to the copies; the application's option
 * text and user view text are duplicated and belong to the block until
 * QvrCs_FreeHitCopy. */
typedef struct QvrHitCopy {
  QvrHit hit;
  QvrAppGroupInfo group;       /* no fields; exactly one application: the copy below */
  QvrAppInfo app;
  QvrDocRecord doc;            /* no index values */
  QvrDocLocator locator;
} QvrHitCopy;

/* Walking a hit list. Counts and hits of the handle's list in the folder;
 * 0 and NULL when the handle has none there. */
int32_t QvrCs_GetHitCount(QvrHandle* handle, QvrFolder* folder);
QvrHit* QvrCs_GetFirstHit(QvrHandle* handle, QvrFolder* folder);
QvrHit* QvrCs_GetLastHit(QvrHandle* handle, QvrFolder* folder);
QvrHit* QvrCs_GetNextHit(QvrHit* hit);
QvrHit* QvrCs_GetPrevHit(QvrHit* hit);

/* The hit lists of an open-folder node (node: the folder's `node`). Add
 * appends an empty list when the handle has none there; Remove unlinks and
 * frees the handle's list (its hits must have been freed). */
QvrHitList* QvrCs_FindHitList(QvrHandle* handle, void* folderNode);
void QvrCs_AddHitList(QvrHandle* handle, void* folderNode);
void QvrCs_RemoveHitList(QvrHandle* handle, void* folderNode);
/* Announces the hit to the hit-freed hook, unlinks it, clears it from the
 * handle's open documents and frees it with its record. */
void QvrCs_FreeHit(QvrHandle* handle, void* folderNode, QvrHit* hit);
/* Frees every hit of the handle's list in the node (hook called per hit). */
void QvrCs_FreeHits(QvrHandle* handle, void* folderNode);

/* 1, 2 or 3 for the record's storage source 1, 2 or 4; else 0. */
int32_t QvrCs_GetHitStorageKind(QvrHit* hit);
/* A field's value as the folder shows it, in the handle's scratch text
 * (valid until the next such call). */
const char* QvrCs_GetHitFieldText(QvrHandle* handle, QvrFolder* folder, QvrHit* hit, int32_t field);
/* The same text, in a text of the calling thread (valid until its next
 * call of this function), with its length in bytes in *length when length
 * is not NULL: for callers that copy the text at once, without a look-up of
 * the handle's state and without counting the text again. */
const char* QvrCs_GetHitFieldTextLength(QvrHandle* handle, QvrFolder* folder, QvrHit* hit, int32_t field,
                                        size_t* length);
/* The summary line into buffer (size + 1 bytes; nothing for a size below 1). */
void QvrCs_FormatHitLine(QvrHandle* handle, QvrFolder* folder, QvrHit* hit, char* buffer, int32_t size);
char QvrCs_GetHitDocType(QvrHit* hit);
/* For type 'U' the EXTENSION value in a new 21-byte block (free()); else NULL. */
char* QvrCs_GetHitFileExtension(QvrHit* hit);
void QvrCs_GetHitAppIds(QvrHit* hit, int32_t* agid, int32_t* aid);
int QvrCs_IsSameDocument(QvrHit* a, QvrHit* b);
void QvrCs_CopyHit(QvrHit* hit, QvrHitCopy* block);
void QvrCs_FreeHitCopy(QvrHitCopy* block);
/* For n = 1, 2, ... the application's IMAGE_OVERLAY_NAME_n and _FILE_n;
 * the callback takes over both texts (free()). */
typedef void (*QvrOverlayFn)(char* name, char* file);
void QvrCs_EnumPrintOverlays(uint8_t isHit, void* hitOrDoc, QvrOverlayFn callback);

/* Parks the list (it becomes empty) and brings it back (the hits shown in
 * between are freed). */
QvrHitList* QvrCs_SaveHitList(QvrHandle* handle, QvrFolder* folder);
void QvrCs_RestoreHitList(QvrHandle* handle, QvrFolder* folder);

/* Sorting: (folder, hit count, hits sorted so far) before each hit; 0 stops. */
typedef int (*QvrSortProgressFn)(QvrFolder* folder, int32_t count, int32_t sorted);
/* Stable; a stop leaves the hits taken so far sorted first and the others
 * after them in their old order. QvrCs_CancelOperation stops it. */
void QvrCs_SortHits(QvrHandle* handle, QvrFolder* folder, int32_t keyCount, const QvrSortEntry* keys,
                    QvrSortProgressFn progress, QvrYieldFn yield);

/* Changes one index value of the hit at the server; *hit becomes the new hit. */
QvrResult QvrCs_UpdateHitValues(QvrHandle* handle, QvrFolder* folder, QvrHit** hit, int32_t field,
                                const char* text);

/* Related folders: the folders over the folder's application groups (request 19). */
QvrResult QvrCs_LoadRelatedFolders(QvrHandle* handle, QvrFolder* folder);
int QvrCs_IsRelatedFolder(QvrFolder* folder, const char* name);

/* CD-ROM mastering of a hit list. The routine belongs to the end-user
 * client, which installs it with QvrCs_SetMasteringRoutine; without it the
 * call answers as a mastering that is not enabled (severity 9, reason 53).
 * Routine arguments: session, settings folder, folder definition, title,
 * hit count, first hit, mastering library instance, progress (item 1-5,
 * state 0-3, value), line (text pointer out -> 1 while it gave a line). */
typedef void (*QvrMasterProgressFn)(int item, int state, int32_t value);
typedef int (*QvrMasterLineFn)(char** line);
typedef uint32_t (*QvrMasteringRoutine)(QvrSession* session, const char* settingsFolder,
                                        const QvrFolderInfo* folder, const char* title, int32_t hitCount,
                                        QvrHit* firstHit, void* library, QvrMasterProgressFn progress,
                                        QvrMasterLineFn line);
void QvrCs_SetMasteringRoutine(QvrMasteringRoutine routine);
/* The program's callbacks: (handle, item letter, state letter, value) and
 * (handle, text pointer out). */
typedef void (*QvrCsMasterProgressFn)(QvrHandle* handle, int item, int state, int32_t value);
typedef int (*QvrCsMasterLineFn)(QvrHandle* handle, char** line);
QvrResult QvrCs_MasterCdRomFromHits(QvrHandle* handle, QvrFolder* source, const char* settingsFolder,
                                    const char* folderName, const char* title, void* library, QvrYieldFn yield,
                                    QvrCsMasterProgressFn progress, QvrCsMasterLineFn line);

#ifdef __cplusplus
}
#endif

#endif
