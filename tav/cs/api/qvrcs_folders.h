/* The folder and group lists of a logged-on handle, and the retrieval of a
 * named server object into a program callback.
 *
 * Both lists are loaded from the server once per logon and live until the
 * logoff; the folder list is kept sorted by name without regard to case
 * (names equal but for case keep their order of arrival). Name pairs point
 * into the library's records and stay valid until the logoff. The name
 * arrays must hold as many pairs as the matching count call answered.
 *
 * Nothing here throws.
 */
#ifndef OSTRELL_TAV_CS_API_QVRCS_FOLDERS_H
#define OSTRELL_TAV_CS_API_QVRCS_FOLDERS_H

#include <stdint.h>

#include "tav/cs/api/qvrcs.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct QvrNamePair {
  const char* name;
  const char* description;
} QvrNamePair;

QvrResult QvrCs_LoadFolderList(QvrHandle* handle);
int32_t QvrCs_GetFolderCount(QvrHandle* handle);
void QvrCs_GetFolderNames(QvrHandle* handle, QvrNamePair* names);
QvrResult QvrCs_LoadGroupList(QvrHandle* handle);
QvrResult QvrCs_GetGroupCount(QvrHandle* handle, int32_t* count);
void QvrCs_GetGroupNames(QvrHandle* handle, QvrNamePair* names);
void QvrCs_SelectGroup(QvrHandle* handle, const char* name);
/* The current group's record, or NULL. */
const QvrGroupInfo* QvrCs_CurrentGroup(QvrHandle* handle);

/* The program's data callback: (0, data, length); false stops the retrieval. */
typedef int (*QvrObjectDataFn)(void* zero, const void* data, uint32_t length);
QvrResult QvrCs_RetrieveObject(QvrHandle* handle, const char* objectName, QvrObjectDataFn callback);

/* The request layer's callbacks (cookie: the handle). */
int QvrCs_OnFolderListItem(void* handle, void* record);
int QvrCs_OnGroupListItem(void* handle, void* record);
int QvrCs_OnObjectData(void* handle, void* data, uint32_t length);

#ifdef __cplusplus
}
#endif

#endif
