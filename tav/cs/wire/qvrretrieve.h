/* Document, resource and storage-object retrieval, and note requests.
 *
 * These request functions fetch what a viewer needs of an archived document:
 * its data (request 101), its AFP resource group (64 and 62), single storage
 * objects (87, 88, 102), and its notes (67, 68, 69, 99). Each runs inside the
 * session's call bracket: a remote session sends the request through the
 * request engine, a local session (protocol 1) runs the in-process storage
 * manager or the local archive between QvrReq_LocalBeginCall and
 * QvrReq_LocalEndCall. A remote session sends without checking permissions:
 * the server does that. A local session applies the group's permission bits
 * itself and refuses with QVR_RC_REFUSED (13), without a message.
 *
 * The node variants (…FromNode) choose the session that talks to the storage
 * node holding the object (QvrReq_ChooseStorageNodes and
 * QvrReq_SelectNodeSession, qvrcatreq.h) before they send the request. A node
 * lookup failure answers 11 before anything is sent.
 *
 * The local archive and the storage manager live in a layer above this one,
 * so the local branches reach them through a table registered at library
 * start (QvrLocal_RegisterRetrieval, tav/cs/local/qvrlocalretr.h). A local
 * request whose entry nobody registered fails with QVR_RC_FAILURE.
 *
 * Nothing here throws; every failure is a QvrReqRc.
 */
#ifndef OSTRELL_TAV_CS_WIRE_QVRRETRIEVE_H
#define OSTRELL_TAV_CS_WIRE_QVRRETRIEVE_H

#include <stdint.h>

#include "tav/cs/wire/page_index.h"
#include "tav/cs/wire/qvrsession.h"
#include "tav/cs/wire/request_engine.h"
#include "tav/cs/wire/server_records.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Application-group permission and logging bits used here. */
enum {
  QVR_DOCPERM_VIEW = 0x01,
  QVR_DOCPERM_STORE = 0x02,
  QVR_ANNPERM_ADD = 0x02,
  QVR_ANNPERM_DELETE = 0x04,
  QVR_ANNPERM_UPDATE = 0x08,
  QVR_AGLOG_DOC_RETRIEVE = 0x02,
  QVR_AGLOG_OBJ_STORE = 0x20,
  QVR_AGLOG_OBJ_RETRIEVE = 0x40,
  QVR_AGLOG_NOTE_ADD = 0x400,
  QVR_AGLOG_NOTE_DELETE = 0x800
};
/* A field whose values the document-retrieval message lists. */
#define QVR_AGF_MASK_LOGGED 0x20u
/* Authority bits (qvrlogon.h: system administrator 0x04, 0x10) that see
 * every note of a local archive. */
enum { QVR_NOTE_AUTH_ALL = 0x04 | 0x10 };
/* Id-permission bits of the group that see every note. */
enum { QVR_IDPERM_NOTES_ALL = 0x02 | 0x04 };
/* Note flag 0x4: a text note. */
enum { QVR_NOTE_TEXT = 0x04 };

/* ---- What a local session takes from the layers above ----------------- */

typedef int (*QvrLocalSinkFn)(void* context, void* buffer, uint32_t count);
typedef int (*QvrLocalReadFn)(void* context, void** buffer, uint32_t* count);

/* Each entry has the signature of the local layer's own function, so the
 * table is filled with their addresses (tav/cs/local/qvrsm.h, qvrlocal.h):
 *   retrieveDocument  QvrSm_RetrieveDocument    retrieveResource QvrSm_RetrieveResource
 *   retrieveObject    QvrSm_RetrieveObject      locateObject     QvrSm_LocateObject
 *   storeObject       QvrSm_StoreObject         getResource      QvrLocal_GetResource
 *   addNote           QvrLocal_AddNote          deleteNote       QvrLocal_DeleteNote
 *   countNotes        QvrLocal_CountNotes       firstNote        QvrLocal_RetrieveNotes
 *   nextNote          QvrLocal_NextNote         getAgPermissions QvrLocal_GetAgPermissions
 * Source bytes are QvrSmSource bits; the compression types are letters. */
typedef struct QvrLocalRetrievalOps {
  QvrReqRc (*retrieveDocument)(QvrSession* session, const QvrAppGroupInfo* group, const QvrAppInfo* app,
                               const QvrStorageNodeInfo* node, const QvrDocRecord* hit, char dataType, char outType,
                               const QvrResourceInfo* res, uint8_t* source, QvrLocalSinkFn sink);
  QvrReqRc (*retrieveResource)(QvrSession* session, const QvrAppGroupInfo* group, const QvrStorageNodeInfo* node,
                               char outType, const QvrResourceInfo* res, uint8_t* source, QvrLocalSinkFn sink);
  QvrReqRc (*retrieveObject)(QvrSession* session, const QvrAppGroupInfo* group, const QvrStorageNodeInfo* primary,
                             const QvrStorageNodeInfo* secondary, uint8_t* source, const QvrDocRecord* hit,
                             const char* objectName, const QvrDocLocator* locator, uint32_t compOff, uint32_t compLen,
                             QvrLocalSinkFn sink);
  QvrReqRc (*locateObject)(QvrSession* session, const QvrAppGroupInfo* group, const QvrStorageNodeInfo* primary,
                           const QvrDocRecord* hit, uint8_t sources, const QvrDocLocator* locator,
                           const char* objectName, uint32_t compOff, uint32_t compLen, uint8_t* located,
                           char** locationText);
  QvrReqRc (*storeObject)(QvrSession* session, const QvrAppGroupInfo* group, const QvrStorageNodeInfo* primary,
                          const QvrStorageNodeInfo* secondary, uint8_t* source, const char* objectName, char inType,
                          char outType, int64_t baseDate, uint32_t* stored, QvrLocalReadFn read);
  QvrReqRc (*getResource)(QvrSession* session, int32_t agid, int32_t rid, QvrResourceInfo* out);
  QvrReqRc (*addNote)(QvrSession* session, const QvrAppGroupInfo* group, QvrDocRecord* doc,
                      const QvrServerNote* note);
  QvrReqRc (*deleteNote)(QvrSession* session, const QvrAppGroupInfo* group, void* unused, const QvrDocRecord* doc,
                         const QvrServerNote* note);
  QvrReqRc (*countNotes)(QvrSession* session, int32_t agid, const QvrDocLocator* locator, void* unused,
                         int32_t* count);
  QvrReqRc (*firstNote)(QvrSession* session, const QvrAppGroupInfo* group, const QvrDocLocator* locator,
                        void* unused, QvrServerNote* out);
  QvrReqRc (*nextNote)(QvrSession* session, QvrServerNote* out);
  QvrReqRc (*getAgPermissions)(QvrSession* session, int32_t agid, const char* inList, int32_t extraId,
                               int wantRestriction, QvrAppGroupPerm* out);
} QvrLocalRetrievalOps;

/* The table is copied; NULL takes the operations away again. */
void QvrReq_RegisterLocalRetrieval(const QvrLocalRetrievalOps* ops);

/* ---- Documents and resources --------------------------------------------- */

/* Request 101 (60 on older servers). The three letters travel as bytes; the
 * closing reply sets the locator's note flag and the record's source byte.
 * Local: view bit required; the in-process document delivery; the record's
 * source byte becomes 1 (cache), 4 (external cache exit) or 2; with notes 'Y'
 * and the note flag not yet known, it is fetched (QvrReq_RetrieveNotes). */
QvrReqRc QvrReq_RetrieveDocument(QvrSession* session, QvrAppGroupInfo* group, QvrAppInfo* app,
                                 QvrStorageNodeInfo* node, QvrDocRecord* doc, QvrResourceInfo* res, char view,
                                 char compression, char notes, QvrDataFn data);

typedef struct QvrRetrieveDocCall {
  QvrSession* session;
  QvrAppGroupInfo* group;
  QvrAppInfo* app;
  QvrStorageSetInfo* set;
  QvrDocRecord* doc;
  QvrResourceInfo* res;    /* or NULL */
  char view;
  char compression;
  char notes;              /* 'Y' / 'N' */
  QvrDataFn data;
  QvrPageIndex* pageIndex; /* NULL: part 0, the object the locator names */
  uint32_t part;           /* 1 .. part count - 1 with a page index */
} QvrRetrieveDocCall;
/* The document (or one part of a large one) from the node that holds it. The
 * hit's own locator is left as it was except for its note flag. 11 for a
 * part number outside the page index. */
QvrReqRc QvrReq_RetrieveDocFromNode(const QvrRetrieveDocCall* args);

/* Request 62; local: view bit required, the in-process resource delivery. */
QvrReqRc QvrReq_RetrieveResource(QvrSession* session, QvrAppGroupInfo* group, QvrStorageNodeInfo* node,
                                 char compression, QvrResourceInfo* res, QvrDataFn data);
/* The same on the session of the node that the resource record names. */
QvrReqRc QvrReq_RetrieveResourceFromNode(QvrSession* session, QvrAppGroupInfo* group, QvrStorageSetInfo* set,
                                         char compression, QvrResourceInfo* res, QvrDataFn data);

/* Request 64; local: the archive's resource table. *out receives a record
 * (free with QvrReq_FreeResourceInfo); on failure it is NULL. */
QvrReqRc QvrReq_GetResourceInfo(QvrSession* session, int32_t agid, int32_t rid, QvrResourceInfo** out);
void QvrReq_FreeResourceInfo(QvrResourceInfo* res);

/* ---- Storage objects ------------------------------------------------------ */

typedef struct QvrStoreObjectCall {
  QvrSession* session;
  QvrAppGroupInfo* group;
  QvrStorageNodeInfo* primary;
  QvrStorageNodeInfo* secondary;
  uint8_t targets;         /* in: the wanted targets; local out: those that received it */
  const char* objectName;
  char option1;            /* the compression letter of the data handed over */
  char option2;            /* the compression letter to store in (local); the option byte (remote) */
  int64_t value;           /* the base date of the object */
  uint32_t* stored;        /* out: bytes stored */
  QvrProducerFn read;
} QvrStoreObjectCall;
/* Request 87; local: store bit required, the in-process store, one message
 * 64 per target that received the object when the group logs stores. */
QvrReqRc QvrReq_StoreObject(QvrStoreObjectCall* args);

typedef struct QvrObjectDataCall {
  QvrSession* session;
  QvrAppGroupInfo* group;
  QvrStorageSetInfo* set;          /* node variant only */
  QvrStorageNodeInfo* primary;     /* plain variant only */
  QvrStorageNodeInfo* secondary;   /* plain variant only */
  uint16_t priNid, secNid;         /* node variant only */
  uint8_t* source;                 /* in: allowed sources; local out: the one that served */
  const char* objectName;
  uint32_t offset, length;
  QvrDataFn data;
} QvrObjectDataCall;
/* Request 88: the object's bytes as stored. Local: view bit required. */
QvrReqRc QvrReq_RetrieveObjectData(const QvrObjectDataCall* args);
QvrReqRc QvrReq_RetrieveObjectDataFromNode(const QvrObjectDataCall* args);

typedef struct QvrLocateCall {
  QvrSession* session;
  QvrAppGroupInfo* group;
  QvrStorageSetInfo* set;          /* node variant only */
  QvrStorageNodeInfo* primary;     /* plain variant only */
  QvrStorageNodeInfo* secondary;   /* plain variant only */
  uint16_t priNid, secNid;         /* node variant only */
  uint8_t sources;
  QvrDocRecord* doc;
  const char* objectName;
  uint32_t offset, length;
  uint8_t* located;                /* out: the source that holds it */
  char** locationText;             /* out or NULL; the caller frees the text */
} QvrLocateCall;
/* Request 102. Local: view bit required; the in-process locate. */
QvrReqRc QvrReq_LocateObject(const QvrLocateCall* args);
QvrReqRc QvrReq_LocateObjectFromNode(const QvrLocateCall* args);

/* ---- Locators and document records ------------------------------------------ */

/* True when the object name holds '$'. */
int QvrReq_IsLargeObject(const QvrDocLocator* locator);
/* The locator of part n (1 .. part count - 1) of a large object: a copy with
 * Off and Len 0, CompOff and CompLen from part-table entry n-1, and the
 * characters p+3 and p+4 of the name (p the first letter among the first
 * eight) replaced by the entry's suffix, the name ending after it. The copy
 * shares the object text pointer. 11 when n names no entry. */
QvrReqRc QvrReq_SelectLargeObjectPart(const QvrPageIndex* index, uint32_t n, const QvrDocLocator* locator,
                                      QvrDocLocator* out);
/* 0 when both name the same group id and equal Off, Len, CompOff, CompLen
 * and ObjName (locale-aware); else 1. */
int QvrReq_CompareLocators(const QvrAppGroupInfo* ga, const QvrDocLocator* a, const QvrAppGroupInfo* gb,
                           const QvrDocLocator* b);
/* 0 when the locators compare equal and every value is equal by its type. */
int QvrReq_CompareHitRecords(const QvrAppGroupInfo* ga, const QvrDocRecord* a, const QvrAppGroupInfo* gb,
                             const QvrDocRecord* b);
/* Frees a document record of any kind; NULL is ignored. */
void QvrReq_FreeHitValues(const QvrAppGroupInfo* group, QvrDocRecord* doc);
/* Builds or repacks a document record as one block: the header, a caller
 * area of `area` bytes (raised to a multiple of 8), the locator, one 8-byte
 * value per field of the group and the texts of its 'S' fields.
 *   mode 0  a template (kind 1) with a slot of the field's longest value for
 *           every 'S' field; *record, when given, must be a template made
 *           for the same group and area: it is reused (its locator's object
 *           text is freed); else one is allocated
 *   mode 1  a compact copy (kind 2) of *record into *record; the old record
 *           stays the caller's
 *   mode 2  *record compacted in place (kind 2); a failed shrink keeps the
 *           larger block
 * Answers 0, or 9 with *record cleared (modes 0 and 1). Free the result
 * with QvrReq_FreeHitValues. */
QvrReqRc QvrReq_PackDocRecord(const QvrAppGroupInfo* group, QvrDocRecord** record, int32_t area, int32_t mode);
/* The caller area of a packed record (kind 1 or 2), NULL for any other. */
void* QvrReq_DocRecordArea(QvrDocRecord* record);
/* Registers QvrReq_PackDocRecord and QvrReq_FreeHitValues as the request
 * engine's hit-record packer (QvrComm_RegisterHitRecordOps). */
void QvrReq_RegisterDocRecordPacker(void);

/* A compression-stream code as a request code: 0 to 0, 5 to 9, else 6. */
QvrReqRc QvrReq_MapCmpRc(int rc);

/* ---- Notes ----------------------------------------------------------------- */

typedef struct QvrNoteMatch {
  uint32_t colourFilter;   /* non-zero when a colour is asked for */
  uint8_t colour;
  const char* text;        /* or NULL */
} QvrNoteMatch;

QvrReqRc QvrReq_AddNote(QvrSession* session, QvrAppGroupInfo* group, QvrDocRecord* doc, QvrServerNote* note);
QvrReqRc QvrReq_DeleteNote(QvrSession* session, QvrAppGroupInfo* group, QvrDocRecord* doc, QvrServerNote* note);
QvrReqRc QvrReq_UpdateNote(QvrSession* session, QvrAppGroupInfo* group, QvrDocRecord* doc, QvrServerNote* note);
/* Request 69. With a callback every note goes to it (item-callback form,
 * first argument the session's callback cookie: 0 keeps it, free it with
 * QvrReq_FreeServerNote); without one only the locator's note flag is set. */
QvrReqRc QvrReq_RetrieveNotes(QvrSession* session, int32_t agid, QvrDocLocator* locator, QvrItemFn note);
void QvrReq_FreeServerNote(QvrServerNote* note);
/* 0 when at least one note matches the filter, 11 when none; the locator's
 * note flag is set from whether the document has notes at all. */
QvrReqRc QvrReq_CountMatchingNotes(QvrSession* session, QvrAppGroupInfo* group, QvrDocRecord* doc,
                                   const QvrNoteMatch* filter);

#ifdef __cplusplus
}
#endif

#endif
