/* The client user-exit interface.
 *
 * A customer may install a client user-exit library that the end-user
 * client loads (its /E switch), whose fifteen entry points it takes by name
 * and registers with QvrCs_RegisterUserExits right after QvrCs_Init. An entry
 * point the library does not export is registered as NULL and never called.
 * The exit can refuse a logon or a folder, serve a whole search or a
 * document itself, and keep notes of its own. It answers the library through
 * the four callbacks below, which the library hands it as arguments and which
 * every program that contains the library also exports by these names.
 *
 * Answers that refuse an operation (QvrCs_MakeExitResult turns them into the
 * result the program shows):
 *   3  failure naming a text (the host or server name)
 *   4  time-out         5  out of memory      6  not authorised
 *   7  cancelled        anything else: the exit refused
 *
 * Calls happen on the thread that runs the operation (often a worker); the
 * cancel exit runs on the thread that calls QvrCs_CancelOperation.
 */
#ifndef OSTRELL_TAV_CS_API_QVREXIT_H
#define OSTRELL_TAV_CS_API_QVREXIT_H

#include <stdint.h>

#include "tav/cs/wire/server_records.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct QvrHandle QvrHandle;
typedef struct QvrAppGroupField QvrAppGroupField;
/* A note block the note exits take and give. The exit owns the blocks it
 * hands the library (they go back to QvrExitFreeNote); blocks the library
 * hands the exit are valid only during the call. */
typedef struct QvrExitNote {
  int32_t dateTime;        /* seconds since 1970 */
  char* text;              /* the note text; the record's own text pointer is not used */
  QvrServerNote note;
} QvrExitNote;

/* One index value of a document the search exit delivers. */
typedef struct QvrExitHitField {
  const char* name;      /* the application-group field it fills */
  uint32_t unused;       /* not read by the library */
  union {
    int64_t number;      /* 'B' the whole, 'I' the low 32 bits, 'N' the low 16 bits */
    double decimal;      /* 'D' */
    const char* text;    /* 'S' */
    unsigned char bytes[8];
  } value;
} QvrExitHitField;

/* A document the search exit delivers; the library keeps the pointer and
 * hands it back to QvrExitFreeDoc when it frees the hit. */
typedef struct QvrExitHit {
  uint32_t docNumber;            /* the exit's identity of the document */
  QvrExitHitField* fields;       /* one per field of the application group, any order */
} QvrExitHit;

/* The fields of the application group that the search exit serves. */
typedef struct QvrExitFieldEntry {
  const QvrAppGroupField* field;
  char dataType;                 /* 'B', 'D', 'I', 'N', 'S', ... */
} QvrExitFieldEntry;

typedef struct QvrExitFieldDesc {
  uint16_t count;
  const QvrExitFieldEntry* entries;
} QvrExitFieldDesc;

/* A piece of document data the exit hands back. */
typedef struct QvrExitData {
  const void* data;
  uint32_t length;
} QvrExitData;

/* ---- The callbacks the library gives the exit -------------------------- */

/* Keeps the program's window alive; always answers 0. */
typedef int (*QvrExitYieldFn)(void);
/* exit session value, hit -> 1 go on, 0 stop. */
typedef uint32_t (*QvrExitSearchCallbackFn)(uint32_t exitSession, QvrExitHit* hit);
/* exit handle (the exit session value), data -> 1 go on, 0 stop. */
typedef int32_t (*QvrExitDataCallbackFn)(uint32_t exitHandle, QvrExitData* data);
/* exit handle (the exit session value), note -> 1 go on, 0 stop. */
typedef int32_t (*QvrExitNoteCallbackFn)(uint32_t exitHandle, QvrExitNote* note);

#if defined(__GNUC__)
#define QVR_EXPORT __attribute__((visibility("default")))
#else
#define QVR_EXPORT
#endif

QVR_EXPORT int CsYieldControlCallback(void);
QVR_EXPORT uint32_t ExitSearchFolderCallback(uint32_t exitSession, QvrExitHit* hit);
QVR_EXPORT int32_t ExitDataCallback(uint32_t exitHandle, QvrExitData* data);
QVR_EXPORT int32_t ExitNoteCallback(uint32_t exitHandle, QvrExitNote* note);

/* ---- The fifteen entry points, in the order of registration ------------- */

/* server, user id, password (NULL for a Windows logon) -> the exit session:
 * 1 or 32 and above accept, 0 and 2 to 31 refuse. */
typedef uint32_t (*QvrExitLogonFn)(const char* server, const char* userId, const char* password);
typedef void (*QvrExitLogoffFn)(uint32_t exitSession);
/* exit session, user id, new password; the answer is not looked at. */
typedef uint32_t (*QvrExitChangePasswordFn)(uint32_t exitSession, const char* userId, const char* newPassword);
/* exit session, folder name -> the exit's folder value: 2 and 32 and above accept. */
typedef uint32_t (*QvrExitOpenFolderFn)(uint32_t exitSession, const char* folderName);
/* folder value, criteria, segment selection, WHERE text, fields, hit callback,
 * yield callback or NULL -> 0 served, else a refusal. */
typedef uint32_t (*QvrExitSearchFolderFn)(uint32_t folderValue, const void* criteria, const void* segments,
                                          const char* where, const QvrExitFieldDesc* fields,
                                          QvrExitSearchCallbackFn hitCallback, QvrExitYieldFn yield);
typedef uint32_t (*QvrExitCloseFolderFn)(uint32_t folderValue);
/* document number, data callback, yield callback or NULL -> 0 delivered, else a refusal. */
typedef uint32_t (*QvrExitOpenDocFn)(uint32_t docNumber, QvrExitDataCallbackFn dataCallback, QvrExitYieldFn yield);
/* document number, copies -> 0 go on, else a refusal. */
typedef uint32_t (*QvrExitPrintDocFn)(uint32_t docNumber, uint32_t copies);
/* document number, note callback, 0. */
typedef uint32_t (*QvrExitRetrieveNotesFn)(uint32_t docNumber, QvrExitNoteCallbackFn noteCallback, uint32_t reserved);
typedef uint32_t (*QvrExitSaveNoteFn)(uint32_t docNumber, QvrExitNote* note);
typedef uint32_t (*QvrExitDeleteNoteFn)(uint32_t docNumber, QvrExitNote* note);
typedef void (*QvrExitFreeNoteFn)(QvrExitNote* note);
typedef void (*QvrExitCloseDocFn)(uint32_t docNumber);
typedef void (*QvrExitFreeDocFn)(QvrExitHit* hit);
/* the handle as the program passed it to QvrCs_CancelOperation. */
typedef void (*QvrExitCancelOperationFn)(QvrHandle* handle);

#ifdef __cplusplus
}
#endif

#endif
