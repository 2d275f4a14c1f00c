/* Opening a folder: the folder and its search criteria, opening and closing,
 * and the accessors the programs use.
 *
 * A folder opens from its definition (request 20) into a QvrFolder of at
 * most 32 criteria, one per folder field, with the lists of fields in query,
 * display and sort order. Closing without freeing keeps the folder prepared:
 * the next opening returns the same QvrFolder without a request. Closing
 * with freeing (and every logoff) frees it.
 *
 * Nothing here throws.
 */
#ifndef OSTRELL_TAV_CS_API_QVRCS_FOLDER_H
#define OSTRELL_TAV_CS_API_QVRCS_FOLDER_H

#include <stdint.h>

#include "tav/cs/api/qvrcs.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { QVR_MAX_CRITERIA = 32 };

/* Criterion kinds. */
enum {
  QVR_CRIT_NORMAL = 'N',
  QVR_CRIT_APPLICATION = 'A',
  QVR_CRIT_ONE_CHAR = 'Z',
  QVR_CRIT_CHOICE = 'C',
  QVR_CRIT_SEGMENT = 'S',
  QVR_CRIT_TEXT_SEARCH = 'T'
};

/* Operator bits. */
enum {
  QVR_OP_EQ = 0x1, QVR_OP_NE = 0x2, QVR_OP_LT = 0x4, QVR_OP_LE = 0x8, QVR_OP_GT = 0x10, QVR_OP_GE = 0x20,
  QVR_OP_IN = 0x40, QVR_OP_NOT_IN = 0x80, QVR_OP_LIKE = 0x100, QVR_OP_NOT_LIKE = 0x200, QVR_OP_BETWEEN = 0x400,
  QVR_OP_NOT_BETWEEN = 0x800
};

/* Folder field flags (usrMask). */
enum {
  QVR_FIELD_REQUIRED = 0x1,
  QVR_FIELD_HAS_DEFAULTS = 0x2,
  QVR_FIELD_PROGRAM_FLAG = 0x4,
  QVR_FIELD_FIRST_VALUE_LIST = 0x10
};

typedef struct QvrSegmentNode {
  QvrSegmentInfo* segment;
  char dateType;               /* of the group's segment-date field; 'D' when none */
  struct QvrSegmentNode* previous;
  struct QvrSegmentNode* next;
} QvrSegmentNode;

typedef struct QvrCriterion {
  char kind;                   /* QVR_CRIT_* */
  int32_t opCount;
  uint32_t ops;
  uint32_t defaultOp;
  uint8_t fieldFlag;
  uint8_t rightAlign;
  int32_t width;
  int32_t valueWidth;
  int32_t nameColumn;
  int32_t valueColumn;
  uint8_t numeric;
  uint8_t decimal;
  int32_t choiceCount;
  char** choices;              /* the texts belong to the folder definition */
  int32_t segmentCount;
  QvrSegmentNode* segments;    /* segmentCount nodes, latest first, linked in that order */
  uint32_t op;                 /* written by the program */
  char* value1;
  char* value2;
  QvrSegmentNode* segment;
  uint32_t word1;              /* not read by the library; 0 after opening */
  uint32_t word2;
} QvrCriterion;

typedef struct QvrSortEntry {
  int32_t field;
  uint8_t ascending;
} QvrSortEntry;

struct QvrFolder {
  int32_t fieldCount;
  QvrCriterion criteria[QVR_MAX_CRITERIA];
  int32_t queryCount;
  int32_t queryOrder[QVR_MAX_CRITERIA];
  int32_t displayCount;
  int32_t displayOrder[QVR_MAX_CRITERIA];
  int32_t sortCount;
  QvrSortEntry sortOrder[QVR_MAX_CRITERIA];
  void* userData;
  void* node;                  /* the folder's node of the folder list */
};

QvrResult QvrCs_OpenFolder(QvrHandle* handle, const char* name, QvrFolder** out);
void QvrCs_CloseFolder(QvrHandle* handle, QvrFolder* folder, int free);
void QvrCs_CloseAllFolders(QvrHandle* handle, int free);
int32_t QvrCs_GetOpenFolderCount(QvrHandle* handle);
QvrFolder* QvrCs_GetFirstOpenFolder(QvrHandle* handle);
QvrFolder* QvrCs_GetLastOpenFolder(QvrHandle* handle);
QvrFolder* QvrCs_GetNextOpenFolder(QvrFolder* folder);
const char* QvrCs_GetFolderName(QvrFolder* folder);
const char* QvrCs_GetFieldName(QvrFolder* folder, int32_t field);
/* The folder's definition, as request 20 delivered it. */
const QvrFolderInfo* QvrCs_GetFolderDefinition(QvrFolder* folder);
int QvrCs_FolderShowsLocationColumn(QvrFolder* folder);
uint8_t QvrCs_GetFolderSearchFlags(const QvrFolderInfo* definition);
int QvrCs_FolderHasSpecialQueryField(QvrFolder* folder);
/* The folder's named queries and their counts (private: with an owner). */
int32_t QvrCs_GetNamedQueryCounts(QvrFolder* folder, int32_t* privateCount, int32_t* publicCount);
/* The first (which 0) or second (1) default of a query field, in the
 * handle's scratch text; empty when it has none. */
const char* QvrCs_GetFieldDefaultText(QvrHandle* handle, QvrFolder* folder, int32_t field, int which);
/* For a date field: the second value of a BETWEEN that the typed first
 * value suggests, into out (QVR_CRITERION_TEXT_SIZE bytes); empty for other
 * fields and for input that cannot be read or stands for more than one
 * instant. *negative (or NULL) tells whether the field's default offset is
 * negative. Answers out. */
enum { QVR_CRITERION_TEXT_SIZE = 128 };
char* QvrCs_ConvertCriterionValue(QvrFolder* folder, int32_t field, const char* input, char* out, int* negative);
/* which 0: both dates separated by a tab; 1: the first date in the node's
 * type; 2: the second as a 'C' date. In the handle's scratch text. */
const char* QvrCs_FormatSegmentRange(QvrHandle* handle, const QvrSegmentNode* node, int which);
const char* QvrCs_FormatSegmentDate(QvrHandle* handle, const QvrSegmentNode* node);

#ifdef __cplusplus
}
#endif

#endif
