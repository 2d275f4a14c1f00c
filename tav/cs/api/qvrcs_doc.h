/* Open documents, their display options and logical views, and their notes.
 *
 * A QvrOpenDoc is made by QvrCs_OpenDoc from one hit of a folder's hit list
 * and freed by QvrCs_CloseDoc (or when its folder closes, or at logoff).
 * Programs hold its address; every operation reaches the record through its
 * self field. Open copies of the same document share one QvrNoteList and
 * their page index; both go with the last copy.
 *
 * Nothing here throws.
 */
#ifndef OSTRELL_TAV_CS_API_QVRCS_DOC_H
#define OSTRELL_TAV_CS_API_QVRCS_DOC_H

#include <stdint.h>

#include "tav/cs/api/qvrcs.h"
#include "tav/cs/api/qvrcs_hits.h"
#include "tav/cs/wire/page_index.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Logical views ---------------------------------------------------------- */

enum { QVR_VIEW_NAME_SIZE = 31, QVR_VIEW_FIELD_ORDER_MAX = 30, QVR_MAX_USER_VIEWS = 20 };

typedef struct QvrViewEntry {
  char name[QVR_VIEW_NAME_SIZE];
  uint8_t applicationView;     /* 1 the application's view, 0 the user's */
} QvrViewEntry;

/* The view in force; an empty name is no view. */
typedef struct QvrViewSettings {
  char name[QVR_VIEW_NAME_SIZE];
  uint8_t applicationView;
  int32_t zoom;
  int32_t copyGroup;
  int32_t contrast;
  int32_t brightness;
  char grayscale;
  char backgroundColour;
  char headerColour;
  char highlightColour;
  char imageColour;
  char imageIntensity;
  char textFidelity;
  char overstrike;
  uint8_t lockHeader;
  int32_t lockedFields;
  int32_t fieldOrderCount;     /* -1: no order given */
  int32_t fieldOrder[QVR_VIEW_FIELD_ORDER_MAX];
} QvrViewSettings;

/* The user's views of one application, one entry per application the handle
 * opened a document of. */
typedef struct QvrAppUserViews QvrAppUserViews;
struct QvrAppUserViews {
  QvrAppInfo* app;
  int32_t agid;
  int32_t aid;
  uint8_t createdEmpty;        /* the application came without the user's view text */
  char* viewText;              /* the user's view text (an option text) */
  QvrAppUserViews* previous;
  QvrAppUserViews* next;
};

/* ---- Notes ------------------------------------------------------------------ */

typedef struct QvrNoteList {
  uint8_t retrieved;
  int32_t count;               /* deleted notes included */
  QvrNote* first;              /* newest first */
  QvrNote* last;
} QvrNoteList;

enum { QVR_NOTE_USER_SIZE = 21, QVR_NOTE_DATE_SIZE = 103 };

struct QvrNote {
  char kind;                   /* 'T' text note, 'C' otherwise */
  uint8_t isPublic;
  uint8_t copyable;
  uint8_t deleted;             /* stays in the list */
  int32_t position[3];
  char colour;                 /* colour letter */
  int32_t number;
  char user[QVR_NOTE_USER_SIZE];
  char dateText[QVR_NOTE_DATE_SIZE];
  char* groupName;             /* the owner group's name when it is one of the user's groups */
  char* text;
  void* graphicData;
  uint32_t graphicLength;
  void* reserved;
  QvrNote* self;
  QvrServerNote* record;
  QvrExitNote* exitRecord;     /* a note of a search-exit document, or NULL */
  uint8_t madeHere;            /* the library made the record: it frees text, graphic and record */
  QvrOpenDoc* doc;
  QvrHandle* handle;
  QvrNote* previous;
  QvrNote* next;
};

/* ---- Open documents ------------------------------------------------------------ */

/* Document types (the QvrDocType letters). */
enum {
  QVR_DOC_AFP = 'A', QVR_DOC_LINE = 'L', QVR_DOC_LINE_VIEWER = 'E', QVR_DOC_PDF = 'P', QVR_DOC_TIFF = 'T',
  QVR_DOC_BITMAP = 'B', QVR_DOC_GIF = 'G', QVR_DOC_JPEG = 'F', QVR_DOC_PCX = 'X', QVR_DOC_OTHER = 'O',
  QVR_DOC_USER = 'U', QVR_DOC_NOT_VIEWABLE = 'N'
};

enum { QVR_FIELD_LAYOUT_TEXT_SIZE = 21, QVR_PRINT_OPTIONS_SIZE = 101 };

/* One FLDnn layout of the document, matched against the folder's fields. */
typedef struct QvrDocFieldLayout {
  uint8_t matched;
  int32_t field;               /* folder field index */
  int32_t startColumn;
  int32_t endColumn;
  char text[QVR_FIELD_LAYOUT_TEXT_SIZE];
} QvrDocFieldLayout;

struct QvrOpenDoc {
  uint8_t hasResources;
  QvrResGroupCache* resourceGroup;
  char docType;                /* QVR_DOC_* */
  char viewerClass;            /* 'A', 'L', 'O', 'P', 'T' or 'N' */
  int32_t partCount;           /* 1 without page index */
  int32_t pagesPerPart;
  int32_t pagesInLastPart;
  char orientation;            /* '0', '9', '1', '2' */
  char shiftMode;              /* '1', '2', 'N' */
  char printOptions[QVR_PRINT_OPTIONS_SIZE];
  float pageWidth;
  float pageLength;
  char recordFormat;           /* 'F', 'V', 'S' */
  uint32_t recordLength;
  char recordDelimiter[17];
  char carriageControl;        /* 'N', 'A', 'M' */
  uint8_t trc;
  uint32_t codePage;
  int32_t lineCount;
  int32_t conversionColumns;
  int32_t conversionLines;
  char printPages;             /* 'A', 'C', 'S' */
  int32_t pageHeaderRows;
  int32_t fieldHeaderRows;
  int32_t valueRow;
  int32_t valueColumn;
  char valueText[12];
  int32_t fieldLayoutCount;
  QvrDocFieldLayout* fieldLayouts;
  uint8_t fieldsMatched;
  uint8_t pageIds;
  QvrViewSettings view;
  const char* appName;
  QvrOpenDoc* self;
  void* openFolder;            /* the open-folder node the hit came from */
  QvrHit* hit;                 /* NULL once that hit is freed */
  int32_t groupIndex;
  QvrAppGroupInfo* group;
  QvrAppInfo* app;
  QvrDocRecord doc;            /* copy of the hit's header; values and locator point to the copies */
  QvrDocLocator locator;
  QvrResourceInfo resourceLocator;
  QvrPageIndex* pageIndex;
  uint32_t entryCursor;
  uint8_t groupCursor;
  int32_t itemCursor;          /* -1 before the first */
  uint8_t asLineData;
  uint8_t namesConverted;
  uint8_t noReuse;
  QvrNoteList* notes;
  QvrAppUserViews* userViews;
  QvrHandle* handle;
  QvrOpenDoc* previous;
  QvrOpenDoc* next;
  void* userData;              /* the program's own word (the client's view record); the library only carries it */
};

/* ---- Reasons of this layer ------------------------------------------------------ */

enum {
  QVR_REASON_DEFAULT_VIEW_DELETED = 51,  /* notice; insert: the view name */
  QVR_REASON_TOO_MANY_VIEWS = 52,        /* insert: the most views a user may keep (a number) */
  QVR_REASON_BAD_PART = 80,              /* a part number the document does not have */
  QVR_REASON_VIEW_NOT_ALLOWED = 82       /* not allowed, an application view, or no such view */
};

/* ---- Open documents and retrieval ---------------------------------------------- */

/* The program's data callback: the folder of the document, one piece of data
 * (valid only during the call) and its length. Non-zero goes on; 0 cancels
 * the retrieval (the result is then severity 2). Pieces arrive in order. */
typedef uint8_t (*QvrDocDataFn)(QvrFolder* folder, const void* data, uint32_t length);

/* Opens a hit of the folder's hit list: fetches the document (unless
 * noRetrieve is set) into the data callback, splitting off the page index of
 * a large object, and makes the QvrOpenDoc (in *out on success, NULL
 * otherwise). The record is the handle's until QvrCs_CloseDoc, the folder's
 * closing or the logoff. yield may be NULL. Failures: the retrieval's result
 * (a document that is not available: severity 4, reason 49 with the hit's
 * summary line as insert; a page index that cannot be read: its own code),
 * an exit's refusal, or the resource lookup's result. */
QvrResult QvrCs_OpenDoc(QvrHandle* handle, QvrFolder* folder, QvrHit* hit, QvrOpenDoc** out, uint8_t noRetrieve,
                        uint8_t asLineData, QvrDocDataFn data, QvrYieldFn yield);
/* Part 1 to part count - 1 of a large document (part 0 is what
 * QvrCs_OpenDoc delivered); any other number: severity 9, reason 80. */
QvrResult QvrCs_RetrieveDocPart(QvrOpenDoc* doc, int32_t part, QvrDocDataFn data, QvrYieldFn yield);
/* The AFP resource group of a document that has one and no group yet; else
 * success and nothing happens. The group is kept in the process-wide cache
 * (its entry marked unusable when the retrieval fails). */
QvrResult QvrCs_RetrieveDocResources(QvrOpenDoc* doc, QvrDocDataFn data, QvrYieldFn yield);
void QvrCs_CloseDoc(QvrOpenDoc* doc);
/* Closes every open document of the handle that came from the folder. */
void QvrCs_CloseFolderDocs(QvrHandle* handle, QvrFolder* folder);
void QvrCs_CloseAllDocs(QvrHandle* handle);
int32_t QvrCs_GetOpenDocCount(QvrHandle* handle);
QvrOpenDoc* QvrCs_GetFirstOpenDoc(QvrHandle* handle);
QvrOpenDoc* QvrCs_GetLastOpenDoc(QvrHandle* handle);
QvrOpenDoc* QvrCs_GetNextOpenDoc(QvrOpenDoc* doc);
QvrOpenDoc* QvrCs_GetPrevOpenDoc(QvrOpenDoc* doc);
QvrFolder* QvrCs_GetDocFolder(QvrOpenDoc* doc);
QvrHit* QvrCs_GetDocHit(QvrOpenDoc* doc);
int QvrCs_DocHasPageIndex(QvrOpenDoc* doc);
/* For a document of type 'U' its application's file extension in a new
 * 21-byte block (the caller frees it with free()); else NULL. */
char* QvrCs_GetDocFileExtension(QvrOpenDoc* doc);
/* The first open document of the handle that holds the hit's document and
 * may be reused; else NULL. */
QvrOpenDoc* QvrCs_FindOpenDocForHit(QvrHandle* handle, QvrHit* hit);
void QvrCs_ExcludeDocFromReuse(QvrOpenDoc* doc);

/* ---- Notes ------------------------------------------------------------------------- */

/* 'Y' the document has notes, 'N' it has none, 'U' not known yet. */
char QvrCs_GetHitNoteState(QvrHandle* handle, QvrHit* hit);
char QvrCs_GetDocNoteState(QvrOpenDoc* doc);
/* Fetches the notes once per document; a failed fetch is not repeated. */
QvrResult QvrCs_RetrieveNotes(QvrOpenDoc* doc);
QvrResult QvrCs_AddNote(QvrOpenDoc* doc, uint8_t isPublic, uint8_t copyable, int32_t position1, int32_t position2,
                        int32_t position3, char colour, const char* text);
/* Not for a document of the search exit (severity 9, reason 23). The
 * graphic data is copied. */
QvrResult QvrCs_AddGraphicNote(QvrOpenDoc* doc, uint8_t isPublic, uint8_t copyable, int32_t position1,
                               int32_t position2, int32_t position3, int32_t unused, const char* text,
                               const void* graphic, uint32_t graphicLength);
/* Sends the note's new place and colour; the QvrNote's own fields are the
 * caller's to change. */
QvrResult QvrCs_MoveNote(QvrNote* note, int32_t position2, int32_t position3, char colour);
/* The text and the graphic data are copied. */
QvrResult QvrCs_UpdateGraphicNote(QvrNote* note, int32_t position2, int32_t position3, const char* text,
                                  const void* graphic, uint32_t graphicLength);
/* Marks the note deleted; it stays in the list until the document closes. */
QvrResult QvrCs_DeleteNote(QvrNote* note);
int32_t QvrCs_GetNoteCount(QvrOpenDoc* doc);
int32_t QvrCs_GetActiveNoteCount(QvrOpenDoc* doc);
QvrNote* QvrCs_GetFirstNote(QvrOpenDoc* doc);
QvrNote* QvrCs_GetLastNote(QvrOpenDoc* doc);
QvrNote* QvrCs_GetNextNote(QvrNote* note);
QvrNote* QvrCs_GetPrevNote(QvrNote* note);
/* key 'D' date-time, 'P' first position word, any other the user id. */
void QvrCs_SortNotes(QvrOpenDoc* doc, char key, uint8_t ascending);

/* ---- Logical views -------------------------------------------------------------------- */

/* Settings arguments may be NULL: the document's own current view. */
int32_t QvrCs_GetViewCount(QvrOpenDoc* doc);
/* Application views, then the user's; `entries` holds QvrCs_GetViewCount. */
void QvrCs_ListViewNames(QvrOpenDoc* doc, QvrViewEntry* entries);
int QvrCs_SelectView(QvrOpenDoc* doc, const QvrViewEntry* entry, QvrViewSettings* settings);
void QvrCs_ClearView(QvrOpenDoc* doc, QvrViewSettings* settings);
void QvrCs_SelectDefaultView(QvrOpenDoc* doc, QvrViewSettings* settings, uint8_t ignoreUserDefault);
/* Saves a user view (at most QVR_MAX_USER_VIEWS per application). */
QvrResult QvrCs_SaveView(QvrOpenDoc* doc, const QvrViewSettings* settings);
QvrResult QvrCs_DeleteView(QvrOpenDoc* doc, const QvrViewEntry* entry);
/* With clear set the user has no default view; else `name` (a user view) becomes it. */
QvrResult QvrCs_SetDefaultView(QvrOpenDoc* doc, uint8_t clear, const char* name);

#ifdef __cplusplus
}
#endif

#endif
