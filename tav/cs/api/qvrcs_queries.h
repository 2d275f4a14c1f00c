/* Named queries: a folder's search criteria kept on the server under a name,
 * public or private to their owner.
 *
 * The named queries of a folder are fetched when it opens and live as long
 * as it stays open. What a folder allows is its flag byte (the PERMS word of
 * the folder definition): 0x80 named queries are used, 0x20 the user may save
 * and delete public ones, 0x40 private ones. Names compare with case.
 *
 * Nothing here throws.
 */
#ifndef OSTRELL_TAV_CS_API_QVRCS_QUERIES_H
#define OSTRELL_TAV_CS_API_QVRCS_QUERIES_H

#include <stdint.h>

#include "tav/cs/api/qvrcs.h"
#include "tav/cs/api/qvrcs_folder.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Folder flag bits. */
enum { QVR_FOLDER_PUBLIC_QUERIES = 0x20, QVR_FOLDER_PRIVATE_QUERIES = 0x40, QVR_FOLDER_NAMED_QUERIES = 0x80 };

/* A named query missing, or its kind not allowed in the folder (severity 9). */
enum { QVR_REASON_NAMED_QUERY_REFUSED = 83 };

enum { QVR_QUERY_NAME_SIZE = 31 };

/* A query named for a listing, a load or a delete. */
typedef struct QvrQueryName {
  const char* name;
  uint8_t isPublic;
} QvrQueryName;

/* One folder field's criterion. The values are not terminated: the lengths
 * count their bytes. After a load they point into the query's text (valid
 * while the folder is open) or at an empty text. */
typedef struct QvrQueryCriterion {
  int32_t op;                  /* operator bits (QVR_OP_*) */
  const char* value1;
  const char* value2;
  int32_t length1;
  int32_t length2;
} QvrQueryCriterion;

/* What QvrCs_LoadNamedQuery fills and QvrCs_SaveNamedQuery reads; one
 * criterion per folder field, in folder field order. */
typedef struct QvrQueryCriteria {
  char name[QVR_QUERY_NAME_SIZE];
  uint8_t isPublic;
  QvrQueryCriterion fields[QVR_MAX_CRITERIA];
} QvrQueryCriteria;

int QvrCs_FolderUsesNamedQueries(QvrFolder* folder);
int QvrCs_FolderMayEditPublicQueries(QvrFolder* folder);
int QvrCs_FolderMayEditPrivateQueries(QvrFolder* folder);
int QvrCs_FolderMayEditQueries(QvrFolder* folder);
int32_t QvrCs_GetNamedQueryCount(QvrFolder* folder);
int32_t QvrCs_GetPrivateQueryCount(QvrFolder* folder);
int32_t QvrCs_GetPublicQueryCount(QvrFolder* folder);
/* Fills names (room for QvrCs_GetNamedQueryCount entries) in list order;
 * the name pointers stay valid until the logoff. */
void QvrCs_ListNamedQueries(QvrFolder* folder, QvrQueryName* names);
/* True when the query was found in a folder that uses named queries. Only
 * the fields of the folder's query order take values from the query; a
 * second value only with BETWEEN and NOT BETWEEN. */
int QvrCs_LoadNamedQuery(QvrFolder* folder, const QvrQueryName* which, QvrQueryCriteria* criteria);
/* Adds (request 70) or updates (request 71) the query named in the block;
 * operation kind 19. A value's tabs are stored as blanks, its line breaks
 * as blanks: a value never reaches into another criterion, key or section.
 * Without the folder's permission for the kind: severity 9, reason 83. */
QvrResult QvrCs_SaveNamedQuery(QvrHandle* handle, QvrFolder* folder, const QvrQueryCriteria* criteria);
/* Request 72; operation kind 19. Missing or not allowed: 9, 83. */
QvrResult QvrCs_DeleteNamedQuery(QvrHandle* handle, QvrFolder* folder, const QvrQueryName* which);

#ifdef __cplusplus
}
#endif

#endif
