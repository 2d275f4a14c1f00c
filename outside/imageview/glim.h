/* The image-view libraries GLIMPN (environment, documents, files, views,
 * pages) and GLIMDLN (page attributes, settings, rendering, print jobs), as
 * the engines import them: by ordinal, from the table each library exports
 * (platform/os/ordinal_table.h).
 *
 * Every call answers GLIM_OK (0) or one of the positive GLIM_ERR_ codes,
 * except GlimDocPageCount, which answers the number of pages (0 when no page
 * of the file can be read) or the negative of an error code.
 *
 * Ownership: each New call hands out an object the caller frees with the
 * matching free ordinal; a file object belongs to the document once added;
 * a view keeps the pages it has locked until each is released as often as
 * it was locked; a print job is freed by its end or abort call. Objects of
 * one document are used by one thread at a time; two documents may be used
 * from two threads at once.
 *
 * Readable files: TIFF (uncompressed, CCITT G3 and G4, LZW, PackBits, JPEG,
 * Deflate; every directory is a page), JPEG, GIF (every image is a page),
 * PNG, BMP (uncompressed) and PCX.
 */
#ifndef OSTRELL_OUTSIDE_IMAGEVIEW_GLIM_H
#define OSTRELL_OUTSIDE_IMAGEVIEW_GLIM_H

#include <stdint.h>

#ifdef __cplusplus
namespace ostrell::gdi {
class DeviceContext;
}
typedef ostrell::gdi::DeviceContext GlimDC;
extern "C" {
#else
typedef struct GlimDC GlimDC;
#endif

typedef struct GlimEnv GlimEnv;
typedef struct GlimDoc GlimDoc;
typedef struct GlimFile GlimFile;
typedef struct GlimView GlimView;
typedef struct GlimPage GlimPage;
typedef struct GlimSettings GlimSettings;
typedef struct GlimPrintJob GlimPrintJob;

/* A rectangle in the logical units of the device context it is used on;
 * right and bottom lie outside it. */
typedef struct GlimRect {
  int32_t left, top, right, bottom;
} GlimRect;

enum {
  GLIM_OK = 0,
  GLIM_ERR_ARGUMENT = 1, /* a null or unknown handle, tag, attribute or option */
  GLIM_ERR_MEMORY = 2,
  GLIM_ERR_OPEN = 3,     /* the file cannot be opened or read */
  GLIM_ERR_FORMAT = 4,   /* not an image file this library reads */
  GLIM_ERR_PAGE = 5,     /* no such page */
  GLIM_ERR_DAMAGED = 6,  /* the page's data is damaged or too large */
  GLIM_ERR_STATE = 7     /* a print-job call out of its order */
};

/* GLIMPN ordinals. */
enum {
  GLIMPN_ENV_NEW = 2,       /* (GlimEnv** out) */
  GLIMPN_ENV_FREE = 3,      /* (GlimEnv*) */
  GLIMPN_DOC_NEW = 6,       /* (GlimEnv*, GlimDoc** out) */
  GLIMPN_DOC_FREE = 7,      /* (GlimDoc*) */
  GLIMPN_ADD_FILE = 10,     /* (GlimDoc*, GlimFile*, int32 position (-1 last), int32 0, int32 flags) */
  GLIMPN_PAGE_LOCK = 11,    /* (GlimView*, int32 page, GlimPage** out) */
  GLIMPN_PAGE_RELEASE = 12, /* (GlimView*, int32 page, int32 0) */
  GLIMPN_FILE_NEW = 13,     /* (GlimEnv*, GlimFile** out) */
  GLIMPN_FILE_SET = 16,     /* (GlimFile*, int32 what, const char* value) */
  GLIMPN_DOC_PAGE_COUNT = 20, /* (GlimDoc*) -> pages */
  GLIMPN_VIEW_NEW = 21,     /* (GlimEnv*, GlimView** out) */
  GLIMPN_VIEW_FREE = 22,    /* (GlimView*) */
  GLIMPN_VIEW_SET = 23      /* (GlimView*, int32 what, void* value) */
};

/* GLIMDLN ordinals. */
enum {
  GLIMDLN_END = 4,              /* () */
  GLIMDLN_INITIALIZE = 5,       /* () */
  GLIMDLN_PAGE_ATTRIBUTE = 13,  /* (GlimPage*, int32 attribute, int32* out) */
  GLIMDLN_SETTINGS_NEW = 20,    /* (GlimSettings** out, int32 pages) */
  GLIMDLN_SETTINGS_FREE = 21,   /* (GlimSettings*) */
  GLIMDLN_SETTINGS_SET = 22,    /* (GlimSettings*, int32 tag, int32 page, int32 count (1), int32 value) */
  GLIMDLN_PAGE_PREPARE = 40,    /* (GlimPage*, GlimSettings*, int32 0, const GlimRect*, int32* out, int32 2) */
  GLIMDLN_RECT_PAINT = 42,      /* see GlimRectPaintFn */
  GLIMDLN_JOB_NEW = 61,         /* (GlimPrintJob** out) */
  GLIMDLN_JOB_START = 62,       /* (GlimPrintJob*, GlimDC* printer, int32 option) */
  GLIMDLN_JOB_END = 63,         /* (GlimPrintJob*): ends and frees the job */
  GLIMDLN_JOB_ABORT = 64,       /* (GlimPrintJob*): abandons and frees the job */
  GLIMDLN_JOB_PAGE_START = 65,  /* (GlimPrintJob*, int32 0) */
  GLIMDLN_JOB_PAGE_END = 66,    /* (GlimPrintJob*) */
  GLIMDLN_JOB_BAND_START = 69,  /* (GlimPrintJob*, int32* out needed) */
  GLIMDLN_JOB_BAND_END = 70     /* (GlimPrintJob*) */
};

/* GlimFileSet: the path of the file to read. */
#define GLIM_FILE_PATH 0x1008
/* GlimViewSet: the document the view shows. */
#define GLIM_VIEW_DOCUMENT 0x1121
/* GlimAddFile flags the engines pass. */
#define GLIM_ADD_DEFAULT 0x7000
/* Page attributes: width and height in pixels (the height brought to the
 * width's resolution when the two differ, so the proportions are the page's). */
#define GLIM_ATTR_WIDTH 0x100
#define GLIM_ATTR_HEIGHT 0x101
/* GlimPrintJobStart: the option the print worker passes. */
#define GLIM_JOB_OPTION_DEFAULT 4140

/* Setting tags (GlimSettingsSet). */
#define GLIM_SET_CONTRAST 0x501    /* 0..255, 128 leaves the page as it is */
#define GLIM_SET_BRIGHTNESS 0x502  /* 0..255, 128 leaves the page as it is */
#define GLIM_SET_COLOUR_MODE 0x1002 /* GLIM_COLOUR or GLIM_GRAY; contrast and brightness act in gray only */
#define GLIM_SET_ORIENTATION 0x112 /* GLIM_ORIENT_ */
#define GLIM_SET_OUTPUT 0x1000     /* 0 screen or clipboard, 1 printer */
#define GLIM_SET_FIT 0x1003        /* 1 */
#define GLIM_SET_X_POSITION 0x11E  /* scroll offset into the page, device-context units */
#define GLIM_SET_Y_POSITION 0x11F

#define GLIM_COLOUR 1
#define GLIM_GRAY 4

/* How the page is turned: upright, turned clockwise a quarter (its top to
 * the right), upside down, turned counter-clockwise a quarter (its top to the
 * left). */
#define GLIM_ORIENT_UPRIGHT 1
#define GLIM_ORIENT_CLOCKWISE 2
#define GLIM_ORIENT_UPSIDE_DOWN 3
#define GLIM_ORIENT_COUNTER_CLOCKWISE 4

/* GlimRectPaint mode: GLIM_MODE_SCREEN, or a print job's handle with bit 0
 * set (the job must be inside a page and a band). */
#define GLIM_MODE_SCREEN 23

/* Draws `page` on `dc`. On the screen the page, turned by its orientation,
 * is scaled so that its width fills the target's width and is moved up and
 * left by the x and y positions; when printing it is scaled to fit the
 * target whole, at its top-left corner. Only what lies inside both the target
 * and `clip` is drawn. The window argument is not used. */
typedef int32_t (*GlimRectPaintFn)(void* window, GlimDC* dc, GlimPage* page, GlimSettings* settings, int32_t pageIndex,
                                   const GlimRect* target, const GlimRect* clip, int32_t, int32_t, uintptr_t mode,
                                   int32_t, int32_t);

/* The other entry points as the engines call them. */
typedef int32_t (*GlimVoidFn)(void);
typedef int32_t (*GlimEnvNewFn)(GlimEnv**);
typedef int32_t (*GlimEnvFreeFn)(GlimEnv*);
typedef int32_t (*GlimDocNewFn)(GlimEnv*, GlimDoc**);
typedef int32_t (*GlimDocFreeFn)(GlimDoc*);
typedef int32_t (*GlimAddFileFn)(GlimDoc*, GlimFile*, int32_t, int32_t, int32_t);
typedef int32_t (*GlimPageLockFn)(GlimView*, int32_t, GlimPage**);
typedef int32_t (*GlimPageReleaseFn)(GlimView*, int32_t, int32_t);
typedef int32_t (*GlimFileNewFn)(GlimEnv*, GlimFile**);
typedef int32_t (*GlimFileSetFn)(GlimFile*, int32_t, const char*);
typedef int32_t (*GlimDocPageCountFn)(GlimDoc*);
typedef int32_t (*GlimViewNewFn)(GlimEnv*, GlimView**);
typedef int32_t (*GlimViewFreeFn)(GlimView*);
typedef int32_t (*GlimViewSetFn)(GlimView*, int32_t, void*);
typedef int32_t (*GlimPageAttributeFn)(GlimPage*, int32_t, int32_t*);
typedef int32_t (*GlimSettingsNewFn)(GlimSettings**, int32_t);
typedef int32_t (*GlimSettingsFreeFn)(GlimSettings*);
typedef int32_t (*GlimSettingsSetFn)(GlimSettings*, int32_t, int32_t, int32_t, int32_t);
typedef int32_t (*GlimPagePrepareFn)(GlimPage*, GlimSettings*, int32_t, const GlimRect*, int32_t*, int32_t);
typedef int32_t (*GlimJobNewFn)(GlimPrintJob**);
typedef int32_t (*GlimJobStartFn)(GlimPrintJob*, GlimDC*, int32_t);
typedef int32_t (*GlimJobFn)(GlimPrintJob*);
typedef int32_t (*GlimJobPageStartFn)(GlimPrintJob*, int32_t);
typedef int32_t (*GlimJobBandStartFn)(GlimPrintJob*, int32_t*);

#ifdef __cplusplus
}
#endif

#endif
