/* Storing a new document into a folder's application group, deleting the
 * document of a hit, and walking the page index of an open document.
 *
 * QvrCs_StoreDoc converts and checks every index value against its field
 * before anything is sent; the first value that does not fit stops the
 * store and names its folder field. Nothing is stored unless every value
 * converted.
 *
 * The page-index accessors convert the index's texts into the program's
 * code page once per document (on the first access); the texts they answer
 * belong to the document and live as long as it is open. The record that
 * QvrCs_GetNextPageIndexEntry and QvrCs_FindPageIndexName answer belongs to
 * the handle and is overwritten by the next such call.
 *
 * Nothing here throws.
 */
#ifndef OSTRELL_TAV_CS_API_QVRCS_STORE_H
#define OSTRELL_TAV_CS_API_QVRCS_STORE_H

#include <stdint.h>
#include <stdio.h>

#include "tav/cs/api/qvrcs.h"
#include "tav/cs/api/qvrcs_doc.h"
#include "tav/cs/api/qvrcs_folder.h"
#include "tav/cs/api/qvrcs_hits.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Reasons of the store (severity 9). */
enum {
  QVR_REASON_STORE_NO_GROUP = QVR_REASON_FOLDER_NO_GROUPS, /* 37: no such application group in the folder */
  QVR_REASON_STORE_NO_APP = QVR_REASON_FOLDER_NOT_LISTED,  /* 77: no such application in the group */
  QVR_REASON_STORE_FIELD_TYPE = 39,  /* the group field has a type that cannot be stored */
  QVR_REASON_STORE_TOO_LONG = 40,    /* inserts: value, field name, STRING_LEN */
  QVR_REASON_STORE_NOT_NUMBER = 42,  /* a whole number does not read or does not fit its field */
  QVR_REASON_STORE_NOT_DECIMAL = 43, /* inserts: value, field name, MIN, MAX, decimal places */
  QVR_REASON_STORE_NOT_DATE = 44     /* a date reads neither in the field's format nor as a relative date */
};

/* Stores a document. values holds one text per folder field in folder order
 * (NULL for an empty value). newDoc set stores with mode 'N', else 'D'. With
 * a file the data is read from its start in pieces of 32000 bytes (the file
 * is left at its start). On a value error *field (when not NULL) gets the
 * folder field's index; it is not changed otherwise. Operation kind 10. */
QvrResult QvrCs_StoreDoc(QvrHandle* handle, QvrFolder* folder, const char* groupName, const char* appName,
                         const char* const* values, uint8_t newDoc, FILE* file, int32_t* field);
/* Deletes the hit's document at the server (request 55; operation kind 11);
 * on success the hit is freed. */
QvrResult QvrCs_DeleteDoc(QvrHandle* handle, QvrFolder* folder, QvrHit* hit);

/* One item of a page index. */
typedef struct QvrPageIndexValue {
  const char* text;            /* the item's value text ("" when it has none) */
  uint32_t startPage;          /* of the entry that holds the item */
  uint32_t value;              /* the item's extra value */
} QvrPageIndexValue;

/* The group names, in order; NULL past the last, or when the document has
 * no page index or its texts do not convert. */
const char* QvrCs_GetFirstPageIndexName(QvrOpenDoc* doc);
const char* QvrCs_GetNextPageIndexName(QvrOpenDoc* doc);
/* Makes the group of that name (exact) current and answers its first item. */
const QvrPageIndexValue* QvrCs_FindPageIndexName(QvrOpenDoc* doc, const char* name);
/* The next item of the current group, or NULL at the end. */
const QvrPageIndexValue* QvrCs_GetNextPageIndexEntry(QvrOpenDoc* doc);
/* The page identifier text of the entry that starts on the page, or NULL. */
const char* QvrCs_GetPageIndexTextAtPage(QvrOpenDoc* doc, int32_t page);
/* The value in force at the page: the last item of the last entry that
 * starts on or before it. False when there is none. */
int QvrCs_GetPageIndexEntryAtPage(QvrOpenDoc* doc, int32_t page, const char** groupName, QvrPageIndexValue* out);

#ifdef __cplusplus
}
#endif

#endif
