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

typedef struct QvrFieldLayout {
  uint8_t matched;
  int32_t field;               /* folder field index */
  int32_t startColumn;
  int32_t endColumn;
  char text[QVR_FIELD_LAYOUT_TEXT_SIZE];
} QvrFieldLayout;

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
  QvrFieldLayout* fieldLayouts;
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
};

#ifdef __cplusplus
}
#endif

#endif
