/* The entries of the keyed-file library as one table of function pointers,
 * filled from the library's ordinal table by a caller's lookup. */
#ifndef OSTRELL_OUTSIDE_KEYFILE_QVRCT32_API_H
#define OSTRELL_OUTSIDE_KEYFILE_QVRCT32_API_H

#include "outside/keyfile/qvrct32.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct QvrKfApi {
  QvrKfStartFn start;
  QvrKfStopFn stop;
  QvrKfNewSetFn newSet;
  QvrKfFreeSetFn freeSet;
  QvrKfCreateDataFn createData;
  QvrKfCreateIndexFn createIndex;
  QvrKfDefineMemberFn defineMember;
  QvrKfOpenFn open;
  QvrKfCloseFn close;
  QvrKfNewRecordFn newRecord;
  QvrKfWriteRecordFn writeRecord;
  QvrKfReadRecordFn readRecord;
  QvrKfKeyFormFn keyForm;
  QvrKfAddKeyFn addKey;
  QvrKfRemoveKeyFn removeKey;
  QvrKfWalkFn firstKey;
  QvrKfWalkFn lastKey;
  QvrKfWalkFn nextKey;
  QvrKfWalkFn previousKey;
  QvrKfSeekFn keyAtOrAbove;
  QvrKfSeekFn keyAbove;
  QvrKfSeekFn keyAtOrBelow;
  QvrKfSeekFn keyBelow;
  QvrKfHintRecordsFn hintRecords; /* NULL when the library lacks it */
} QvrKfApi;

/* Fills api through lookup (which answers the entry of an ordinal, or NULL).
 * Answers 1 when every entry was found, else 0; hintRecords may be left
 * NULL, since a caller can do without it. */
static inline int QvrKf_BindApi(void* (*lookup)(void* context, unsigned ordinal), void* context, QvrKfApi* api) {
  int ok = 1;
#define QVRKF_BIND(field, ordinal, type)                     \
  api->field = (type)lookup(context, (unsigned)(ordinal));   \
  if (api->field == 0) ok = 0;
  QVRKF_BIND(start, QVRKF_ORD_START, QvrKfStartFn)
  QVRKF_BIND(stop, QVRKF_ORD_STOP, QvrKfStopFn)
  QVRKF_BIND(newSet, QVRKF_ORD_NEW_SET, QvrKfNewSetFn)
  QVRKF_BIND(freeSet, QVRKF_ORD_FREE_SET, QvrKfFreeSetFn)
  QVRKF_BIND(createData, QVRKF_ORD_CREATE_DATA, QvrKfCreateDataFn)
  QVRKF_BIND(createIndex, QVRKF_ORD_CREATE_INDEX, QvrKfCreateIndexFn)
  QVRKF_BIND(defineMember, QVRKF_ORD_DEFINE_MEMBER, QvrKfDefineMemberFn)
  QVRKF_BIND(open, QVRKF_ORD_OPEN, QvrKfOpenFn)
  QVRKF_BIND(close, QVRKF_ORD_CLOSE, QvrKfCloseFn)
  QVRKF_BIND(newRecord, QVRKF_ORD_NEW_RECORD, QvrKfNewRecordFn)
  QVRKF_BIND(writeRecord, QVRKF_ORD_WRITE_RECORD, QvrKfWriteRecordFn)
  QVRKF_BIND(readRecord, QVRKF_ORD_READ_RECORD, QvrKfReadRecordFn)
  QVRKF_BIND(keyForm, QVRKF_ORD_KEY_FORM, QvrKfKeyFormFn)
  QVRKF_BIND(addKey, QVRKF_ORD_ADD_KEY, QvrKfAddKeyFn)
  QVRKF_BIND(removeKey, QVRKF_ORD_REMOVE_KEY, QvrKfRemoveKeyFn)
  QVRKF_BIND(firstKey, QVRKF_ORD_FIRST_KEY, QvrKfWalkFn)
  QVRKF_BIND(lastKey, QVRKF_ORD_LAST_KEY, QvrKfWalkFn)
  QVRKF_BIND(nextKey, QVRKF_ORD_NEXT_KEY, QvrKfWalkFn)
  QVRKF_BIND(previousKey, QVRKF_ORD_PREVIOUS_KEY, QvrKfWalkFn)
  QVRKF_BIND(keyAtOrAbove, QVRKF_ORD_KEY_AT_OR_ABOVE, QvrKfSeekFn)
  QVRKF_BIND(keyAbove, QVRKF_ORD_KEY_ABOVE, QvrKfSeekFn)
  QVRKF_BIND(keyAtOrBelow, QVRKF_ORD_KEY_AT_OR_BELOW, QvrKfSeekFn)
  QVRKF_BIND(keyBelow, QVRKF_ORD_KEY_BELOW, QvrKfSeekFn)
#undef QVRKF_BIND
  api->hintRecords = (QvrKfHintRecordsFn)lookup(context, (unsigned)QVRKF_ORD_HINT_RECORDS);
  return ok;
}

#ifdef __cplusplus
}
#endif

#endif
