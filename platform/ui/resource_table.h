/* The record a language resource library hands the program that loads it.
 *
 * A resource library (qvrlgc32.so and its kin) is plain data: it exports one
 * entry, OstrellLang_GetResources, which answers a pointer to a table that
 * lives as long as the library stays loaded. The program never frees it.
 *
 * Texts are UTF-8, sorted by number, each number once. Blobs carry the window
 * layouts (XRC documents, one blob per source file), PNG bitmaps, icons and
 * cursors, and accelerator tables (lines "<command><TAB><key>", such as
 * "57601\tCtrl+O"). A number is unique within its kind.
 *
 * Version 2 adds resources kept by name (a dialog "ABOUTBOX", a bitmap
 * "CopyX"): named texts and named blobs, each name unique within its kind,
 * and the library's language with its writing direction. A version 1 table
 * ends after blobs; nothing past it is read from one.
 */
#ifndef OSTRELL_PLATFORM_UI_RESOURCE_TABLE_H
#define OSTRELL_PLATFORM_UI_RESOURCE_TABLE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { OSTRELL_LANG_TABLE_VERSION = 2, OSTRELL_LANG_TABLE_VERSION_NUMBERED = 1 };

enum {
  OSTRELL_LANG_XRC = 1,
  OSTRELL_LANG_BITMAP = 2,
  OSTRELL_LANG_CURSOR = 3,
  OSTRELL_LANG_ICON = 4,
  OSTRELL_LANG_ACCEL = 5
};

typedef struct OstrellLangText {
  uint32_t number;
  const char* text;
} OstrellLangText;

typedef struct OstrellLangBlob {
  uint32_t kind;          /* OSTRELL_LANG_* */
  uint32_t number;        /* resource number; for XRC the index of the source file */
  int32_t hotX, hotY;     /* a cursor's hot spot; 0 for other kinds */
  uint32_t size;          /* bytes at data */
  const unsigned char* data;
} OstrellLangBlob;

typedef struct OstrellLangNamedText {
  const char* name;
  const char* text;
} OstrellLangNamedText;

typedef struct OstrellLangNamedBlob {
  uint32_t kind;          /* OSTRELL_LANG_BITMAP, _CURSOR, _ICON or _ACCEL */
  const char* name;
  int32_t hotX, hotY;
  uint32_t size;
  const unsigned char* data;
} OstrellLangNamedBlob;

enum { OSTRELL_LANG_RIGHT_TO_LEFT = 1 };

typedef struct OstrellLangTable {
  uint32_t version;       /* OSTRELL_LANG_TABLE_VERSION */
  uint32_t textCount;
  const OstrellLangText* texts;
  uint32_t blobCount;
  const OstrellLangBlob* blobs;
  /* Version 2 and later. */
  uint32_t namedTextCount;
  const OstrellLangNamedText* namedTexts;
  uint32_t namedBlobCount;
  const OstrellLangNamedBlob* namedBlobs;
  const char* language;   /* "enu", "ara", ...; never null */
  uint32_t flags;         /* OSTRELL_LANG_RIGHT_TO_LEFT */
} OstrellLangTable;

typedef const OstrellLangTable* (*OstrellLangGetResourcesFn)(void);

#define OSTRELL_LANG_ENTRY "OstrellLang_GetResources"

#ifdef __cplusplus
}
#endif

#endif
