/* The client-services programming interface: library start and stop, the
 * session handle, the result record and the program hooks.
 *
 * A program starts the library once with its start-up record (QvrCs_Init),
 * registers its hooks and the client user exits (qvrexit.h), sets the option
 * words of later sessions, logs on (which creates a QvrHandle), works, logs
 * off and stops the library (QvrCs_Term, which also logs off every handle
 * still live).
 *
 * Every entry point that can fail answers a QvrResult by value. Its insert
 * list and server-message text point into the handle and stay valid until
 * the next call on the same handle.
 *
 * Threads. The live-handle list and the server-name list are guarded by the
 * library's mutex 1. A handle serves one call at a time; a second call on a
 * busy handle is refused by the request layer (severity 9, reason 33).
 * QvrCs_CancelOperation is the call another thread makes on a busy handle.
 * Hooks, exits and the library options are set from the program's main
 * thread before or between operations.
 *
 * Nothing here throws.
 */
#ifndef OSTRELL_TAV_CS_API_QVRCS_H
#define OSTRELL_TAV_CS_API_QVRCS_H

#include <stdint.h>

#include "tav/cs/api/qvrexit.h"
#include "tav/cs/wire/qvrsession.h"
#include "tav/cs/wire/server_records.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Start-up record ---------------------------------------------------- */

/* Program kinds. */
enum {
  QVR_KIND_CLIENT = 'C',
  QVR_KIND_ADMIN = 'A',
  QVR_KIND_CONFIG = 'N',
  QVR_KIND_INSTALL = 'I'
};

/* What the program hands QvrCs_Init; the library copies what it needs and
 * keeps no pointer into it. Texts are NUL-terminated within their width
 * (a text that fills its width is cut to it). */
typedef struct QvrClientSettings {
  char kind;                      /* QVR_KIND_* */
  uint8_t loadFolderList;
  uint8_t loadNamedQueries;
  uint8_t useNoteFlags;
  uint8_t selectDefaultView;
  uint8_t sortHits;
  uint8_t reserved;               /* not read */
  uint8_t showLocationColumn;
  uint32_t codePage;              /* CCSID of the program's texts */
  char monthNames[12][21];
  char shortMonthNames[12][21];
  char dayNames[7][21];           /* Sunday first */
  char shortDayNames[7][21];
  char amText[5];
  char pmText[5];
  char timeZone[31];              /* the TZ value, e.g. "EST5EDT"; empty when unset */
  char dateFormat[61];
  char timeFormat[61];
  char dateTimeFormat[61];
  char noteText[61];
  char decimalChar;
  char thousandsChar;             /* kept, not used */
  char codes[5][3];               /* today, day, month, year, latest */
  const char* localeFolder;       /* code-page folder when the library opens its own services */
  UconvServices* codePageServices;/* services the program opened, or NULL */
  const char* installFolder;      /* the program's folder, ending in a separator, or NULL */
} QvrClientSettings;

/* ---- Result record ------------------------------------------------------ */

/* Insert types of the programs' message formatter. */
enum {
  QVR_INSERT_TEXT = 0,       /* value: pointer to a text */
  QVR_INSERT_INT16_PTR = 4,  /* value: pointer to a 16-bit number */
  QVR_INSERT_INT32_PTR = 6,  /* value: pointer to a 32-bit number */
  QVR_INSERT_DOUBLE_PTR = 8, /* value: pointer to a floating number */
  QVR_INSERT_NUMBER = 9,     /* value: the number itself */
  QVR_INSERT_INT64_PTR = 11  /* value: pointer to a 64-bit number */
};

typedef struct QvrInsert {
  uintptr_t value;           /* a pointer or, for QVR_INSERT_NUMBER, the number */
  uint32_t type;
} QvrInsert;

enum { QVR_INSERT_COUNT = 5, QVR_EXIT_TEXT_SIZE = 1280 };

/* Severities. */
enum {
  QVR_SEV_OK = 0,
  QVR_SEV_NOTICE = 1,         /* success with a notice */
  QVR_SEV_CANCELLED = 2,
  QVR_SEV_ACTION_NEEDED = 3,  /* the password has expired */
  QVR_SEV_WARNING = 4,        /* a document's data is not available */
  QVR_SEV_BAD_CRITERION = 5,
  QVR_SEV_REFUSED = 6,        /* not authorised, a password rule; may be retried */
  QVR_SEV_TIMED_OUT = 7,
  QVR_SEV_NO_CONVERT = 8,     /* a new index value does not convert */
  QVR_SEV_ERROR = 9
};

/* Reasons: each selects the text the program shows. */
enum {
  QVR_REASON_NONE = 0,
  QVR_REASON_NO_MEMORY = 1,
  QVR_REASON_LEVEL_NOT_SUPPORTED = 2,
  QVR_REASON_COMM_FAILURE = 4,         /* insert: the server name (or an exit's text) */
  QVR_REASON_COMM_LIBRARY = 5,         /* insert: the communication library's path */
  QVR_REASON_TIMED_OUT = 6,
  QVR_REASON_NOT_FOUND = 7,
  QVR_REASON_LOGON_FAILED = 8,
  QVR_REASON_SEGMENTS_FAILED = 9,      /* also any operation kind without a reason of its own */
  QVR_REASON_FOLDER_FAILED = 10,
  QVR_REASON_NAMED_QUERIES_FAILED = 11,
  QVR_REASON_NAMED_QUERY_UPDATE_FAILED = 12,
  QVR_REASON_RETRIEVE_FAILED = 13,
  QVR_REASON_INDEX_UPDATE_FAILED = 14,
  QVR_REASON_STORE_FAILED = 15,
  QVR_REASON_DELETE_FAILED = 16,
  QVR_REASON_RESOURCES_FAILED = 17,
  QVR_REASON_STORAGE_SET_FAILED = 18,
  QVR_REASON_OP21_FAILED = 19,
  QVR_REASON_OP22_FAILED = 20,
  QVR_REASON_USER_FAILED = 21,
  QVR_REASON_NOTES_FAILED = 22,
  QVR_REASON_NOTE_SAVE_FAILED = 23,
  QVR_REASON_NOTE_CHANGE_FAILED = 24,
  QVR_REASON_VIEW_SAVE_FAILED = 25,
  QVR_REASON_PRINTERS_FAILED = 26,
  QVR_REASON_SERVER_PRINT_FAILED = 27,
  QVR_REASON_LOGON_REFUSED = 28,
  QVR_REASON_PASSWORD_TOO_SHORT = 29,
  QVR_REASON_PASSWORD_RULE = 30,
  QVR_REASON_PASSWORD_MISMATCH = 31,
  QVR_REASON_PASSWORD_REFUSED = 32,
  QVR_REASON_BUSY = 33,
  QVR_REASON_ENCODING = 34,
  QVR_REASON_REFUSED = 35,
  QVR_REASON_NOT_CONFIRMED = 36,
  QVR_REASON_FOLDER_NO_GROUPS = 37,
  QVR_REASON_MAX_HITS = 48,
  QVR_REASON_DOC_NOT_AVAILABLE = 49,
  QVR_REASON_NOT_AVAILABLE = 50,
  QVR_REASON_EXIT_REFUSED = 75,
  QVR_REASON_FOLDER_NOT_LISTED = 77,
  QVR_REASON_GROUP_ADMIN_FAILED = 85,
  QVR_REASON_PRINTER_ADMIN_FAILED = 86,
  QVR_REASON_ADMIN_FAILED = 87
};

/* The result of every entry point that can fail: five 32-bit-or-pointer words. */
typedef struct QvrResult {
  uint32_t severity;           /* QVR_SEV_* */
  uint32_t reason;             /* QVR_REASON_* */
  QvrInsert* inserts;          /* the handle's insert list (QVR_INSERT_COUNT entries) */
  uint32_t precision;          /* digits of a floating insert; always 0 */
  const char* serverMessage;   /* the server's text with its last answer, or NULL */
} QvrResult;

/* The operation that was running, second argument of QvrCs_MakeResult. */
typedef uint32_t QvrOpKind;
enum {
  QVR_OP_NONE = 0,
  QVR_OP_LOGON = 1,
  QVR_OP_SEGMENT_LIST = 2,
  QVR_OP_FOLDER = 3,            /* folder list, related folders, folder definition; 4 to 7 likewise */
  QVR_OP_RETRIEVE = 8,          /* document, object, document part */
  QVR_OP_INDEX_UPDATE = 9,
  QVR_OP_STORE = 10,
  QVR_OP_DELETE = 11,
  QVR_OP_PREPARE_UPDATE = 12,
  QVR_OP_RESOURCES = 13,
  QVR_OP_NOTE_RETRIEVE = 14,
  QVR_OP_NOTE_SAVE = 15,
  QVR_OP_NOTE_DELETE = 16,
  QVR_OP_NOTE_UPDATE = 17,
  QVR_OP_NAMED_QUERY_LIST = 18,
  QVR_OP_NAMED_QUERY_UPDATE = 19,
  QVR_OP_STORAGE_SET = 20,
  QVR_OP_ADMIN_USER_LIST = 23,
  QVR_OP_ADMIN_USER_ADD = 24,
  QVR_OP_USER_UPDATE = 25,       /* also the password change */
  QVR_OP_ADMIN_USER_DELETE = 26,
  QVR_OP_VIEW_SAVE = 27,
  QVR_OP_PRINTERS = 28,
  QVR_OP_ADMIN_ADD = 29,
  QVR_OP_ADMIN_UPDATE = 30,
  QVR_OP_ADMIN_DELETE = 31,
  QVR_OP_SERVER_PRINT = 32,
  QVR_OP_GROUP_LIST = 33,
  QVR_OP_ADMIN_GROUP_ADD = 34,
  QVR_OP_ADMIN_GROUP_UPDATE = 35,
  QVR_OP_ADMIN_GROUP_DELETE = 36,
  QVR_OP_ADMIN_MEMBER_ADD = 37,
  QVR_OP_ADMIN_MEMBER_DELETE = 38,
  QVR_OP_ADMIN_OTHER = 39        /* 39 to 45 */
};

/* ---- The session handle -------------------------------------------------- */

/* An entry of the library's list of server names seen by logons. */
typedef struct QvrServerEntry QvrServerEntry;

/* A view of the handle's user record; QvrCs_GetUserInfo answers its address. */
typedef struct QvrUserFields {
  char* userId;
  char* password;
  char* description;
  char* accountInfo;
  char* name;
  char* company;
  char* title;
  char* department;
  char* building;
  char* room;
  char* address[4];
  char* phone;
  char* fax;
  char* coverPage;
  char* defaultPrinter;        /* the user's own view leaves it NULL */
  uint16_t authority;          /* client authority bits of the user's ADMIN word */
  int32_t userNumber;
  int64_t timeOut;             /* inactivity time-out in seconds; the user's own view leaves it 0 */
} QvrUserFields;

/* The client-services session handle, allocated zeroed by the logon and freed
 * by the logoff (or by QvrCs_Term). The folder, document, note, print and
 * administration layers of the library keep their per-session state here
 * as well, in fields of their own. */
struct QvrHandle {
  uint32_t reserved;
  QvrHandle* self;             /* the handle's own address: every entry point works on it */
  QvrSession session;          /* the request-layer session; every request passes its address */
  QvrUserInfo user;            /* the logged-on user's record */
  uint8_t loggedOn;            /* logon succeeded or the password has expired */
  uint8_t requestRunning;      /* a search, retrieval or CD-ROM mastering request runs */
  uint8_t walkCancel;
  uint8_t walkRunning;         /* a local walk over a hit list runs */
  uint8_t exitRunning;         /* a user-exit operation runs */
  uint8_t exitCancel;          /* ... and has been asked to stop */
  QvrServerEntry* serverEntry; /* this logon's entry of the server-name list */
  uint32_t exitSession;        /* what the logon exit answered; 0 none */
  QvrUserFields userFields;
  QvrInsert inserts[QVR_INSERT_COUNT];
  char* exitText;              /* QVR_EXIT_TEXT_SIZE bytes for texts that results carry */
  QvrHandle* next;             /* link of the live list */
};

/* ---- Library start and options -------------------------------------------- */

/* Starts the library: true when it is ready. False when the code-page
 * services cannot be opened or a mutex cannot be made (nothing is reported). */
int QvrCs_Init(const QvrClientSettings* settings);
/* Logs off every live handle, empties the caches and stops the library. */
void QvrCs_Term(void);
UconvServices* QvrCs_GetCodePageServices(void);
/* "2.2.1.8" */
const char* QvrCs_GetVersion(void);

/* The handle (this very address) is on the live list and logged on. */
int QvrCs_IsLiveHandle(const QvrHandle* handle);
/* The same test for a handle or its self; NULL answers false. A handle that
 * has been logged off answers false without being read. */
int QvrCs_IsLoggedOn(const QvrHandle* handle);
/* Live, logged on, and its session is on a local archive. */
int QvrCs_IsLocalServer(const QvrHandle* handle);
/* The request layer's time-out test of the handle's session answers 15. */
int QvrCs_IsSessionTimedOut(QvrHandle* handle);
QvrUserFields* QvrCs_GetUserInfo(QvrHandle* handle);
/* index 0 to 9 against the session's client authority word; other indexes false. */
int QvrCs_UserHasAuthority(QvrHandle* handle, int index);

/* Sets (set true) or clears bits of the handle's two option words, or with a
 * NULL handle of the default words that logons with an explicit host copy. */
void QvrCs_ChangeOptionFlags(QvrHandle* handle, uint32_t bits1, uint32_t bits2, int set);
void QvrCs_SetDisconnectMode(QvrHandle* handle, int on);
void QvrCs_SetCompression(QvrHandle* handle, int compress, int compressMisc);

/* ---- Results ----------------------------------------------------------------- */

/* The result of a request-layer return code for an operation kind. The
 * handle's first insert may be set. With a NULL handle the inserts live in
 * storage of the calling thread until its next NULL-handle result. */
QvrResult QvrCs_MakeResult(QvrHandle* handle, QvrReqRc rc, QvrOpKind kind);
/* The result of a user exit's refusal; answer 3 copies the text (at most
 * QVR_EXIT_TEXT_SIZE - 1 bytes, cut at a character boundary) into the
 * handle's exit-text buffer as the first insert. */
QvrResult QvrCs_MakeExitResult(QvrHandle* handle, uint32_t exitRc, const char* text);

/* ---- Program hooks ---------------------------------------------------------- */

typedef struct QvrFolder QvrFolder;
typedef struct QvrHit QvrHit;
typedef struct QvrOpenDoc QvrOpenDoc;
typedef struct QvrResGroupCache QvrResGroupCache;
typedef struct QvrNote QvrNote;

/* A resource group retrieved once, kept for the life of the library and
 * shared by every session on the same server (guarded by mutex 2). */
struct QvrResGroupCache {
  void* programData;           /* the program's own word; the library only carries it */
  QvrResGroupCache* self;
  int32_t agid;
  int32_t resourceId;          /* -1: the retrieval failed; never matches again */
  QvrServerEntry* server;      /* the session's entry of the server-name list */
  QvrResourceInfo locator;
  QvrResGroupCache* previous;
  QvrResGroupCache* next;
};

typedef void (*QvrFolderClosedHook)(QvrFolder* folder);
typedef void (*QvrHitFreedHook)(QvrHit* hit);
typedef void (*QvrDocClosedHook)(QvrOpenDoc* doc);
typedef void (*QvrResourceFreedHook)(QvrResGroupCache* entry);
typedef void (*QvrNoteFreedHook)(QvrNote* note);
typedef int (*QvrCompareHook)(const char* a, const char* b);
/* The confirm callback: asks the user to mount a volume (QvrVolumeHookFn). */
typedef QvrVolumeHookFn QvrConfirmCallback;

void QvrCs_SetFolderClosedHook(QvrFolderClosedHook hook);
void QvrCs_SetHitFreedHook(QvrHitFreedHook hook);
void QvrCs_SetDocClosedHook(QvrDocClosedHook hook);
void QvrCs_SetResourceFreedHook(QvrResourceFreedHook hook);
void QvrCs_SetNoteFreedHook(QvrNoteFreedHook hook);
void QvrCs_SetCompareHook(QvrCompareHook hook);
void QvrCs_SetConfirmCallback(QvrConfirmCallback callback);
/* Replaces the whole exit table; any entry may be NULL. */
void QvrCs_RegisterUserExits(QvrExitLogonFn logon, QvrExitLogoffFn logoff, QvrExitChangePasswordFn changePassword,
                             QvrExitOpenFolderFn openFolder, QvrExitSearchFolderFn searchFolder,
                             QvrExitCloseFolderFn closeFolder, QvrExitOpenDocFn openDoc,
                             QvrExitPrintDocFn printDoc, QvrExitRetrieveNotesFn retrieveNotes,
                             QvrExitSaveNoteFn saveNote, QvrExitDeleteNoteFn deleteNote,
                             QvrExitFreeNoteFn freeNote, QvrExitCloseDocFn closeDoc, QvrExitFreeDocFn freeDoc,
                             QvrExitCancelOperationFn cancelOperation);
/* 0 (after start) keeps notes with graphic data out of the note lists. */
void QvrCs_SetNoteFilter(uint8_t flag);

/* Logs the handle off (variant 0: logoff request, else disconnect) and frees it. */
void QvrCs_Logoff(QvrHandle* handle, uint8_t variant);

#ifdef __cplusplus
}
#endif

#endif
