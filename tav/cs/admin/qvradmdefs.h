/* The local archive's catalogue writers of definitions and permissions:
 * application groups with their fields and aliases, applications with their
 * view, indexer and preprocessor files, folders with their fields, the links
 * of folders to application groups with their field maps, the permissions
 * on application groups and folders, the per-holder folder field settings,
 * and the list cursors the listing requests use.
 *
 * They follow every convention of qvradmlocal.h: tables ag, agfld, agfldal,
 * agperms, app, appusr, fol, folfld, folfldus, folperms, ag2fol and res of
 * the session's table folder; confirmed and plain writes; sorted id lists
 * (the new id before the first larger one; an equal text is a duplicate: 5,
 * nothing written); the codes 0, 5, 6, 11 and 14; the first failing step
 * ends a writer and the steps before it stay written. Before its first
 * write, every writer refuses with 6 a value holding CR or LF, and an alias
 * value holding ',' or '"' (the aliases are stored as one quoted comma
 * list, which such a value would split or cut short).
 */
#ifndef OSTRELL_TAV_CS_ADMIN_QVRADMDEFS_H
#define OSTRELL_TAV_CS_ADMIN_QVRADMDEFS_H

#include <stdint.h>

#include "tav/cs/wire/qvrsession.h"
#include "tav/cs/wire/server_records.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Application groups ------------------------------------------------- */

/* Add: 5 when [agid] has a NAME already or another group has the same name
 * (case-sensitive), 6 when a listed group has no NAME. Then the agid goes
 * into APPLICATION_GROUPS, the group's keys, one agfld section per field
 * and the aliases. Update: 11 when the group is not there; rewrites the
 * descriptive keys, the field masks and trims, and the aliases. */
QvrReqRc QvrLocal_AddApplGroup(QvrSession* session, const QvrAppGroupInfo* group);
QvrReqRc QvrLocal_UpdateApplGroup(QvrSession* session, const QvrAppGroupInfo* group);
/* Aliases, the agid out of APPLICATION_GROUPS, the field sections, every
 * application of the group, then section [agid]. 6 when the list or
 * FLDS_NUM is missing. */
QvrReqRc QvrLocal_DeleteApplGroup(QvrSession* session, int32_t agid);
/* The group's resource entries of table res: [agid|rid] for every rid of
 * [agid] RID, then [agid]; 11 when the group has no RID list. */
QvrReqRc QvrLocal_DeleteAgResources(QvrSession* session, int32_t agid);

/* ---- Applications -------------------------------------------------------- */

/* Add: 5 when [aid] has a NAME; the aid into APPLICATIONS of table app,
 * DOC_TYPE, the aid appended to the group's APPLICATIONS, the keys, then the
 * view, indexer and preprocessor texts each into a new numbered file.
 * Update: 11 when [aid] has no NAME; the keys, then each named file is
 * deleted (14 access refused, 6 another failure; a file already gone only
 * drops its key) and the new text written. */
QvrReqRc QvrLocal_AddApplication(QvrSession* session, int32_t agid, const QvrAppInfo* app);
QvrReqRc QvrLocal_UpdateApplication(QvrSession* session, int32_t agid, const QvrAppInfo* app);
/* One application (aid not 0) or every one of the group (aid 0). */
QvrReqRc QvrLocal_DeleteApplications(QvrSession* session, int32_t agid, int32_t aid);
/* The ids with own views of an application (appusr [agid|aid] IDS), one by
 * one; 11 when there is none and after the last. */
QvrReqRc QvrLocal_FirstUserViewId(QvrSession* session, int32_t agid, int32_t aid, int32_t* out);
QvrReqRc QvrLocal_NextUserViewId(QvrSession* session, int32_t* out);

/* ---- Application group permissions --------------------------------------- */

QvrReqRc QvrLocal_AddAgPermission(QvrSession* session, int32_t agid, int32_t holder, const QvrAppGroupPerm* perm);
QvrReqRc QvrLocal_UpdateAgPermission(QvrSession* session, int32_t agid, int32_t holder,
                                     const QvrAppGroupPerm* perm);
/* agid 0 sweeps every application group for the holder, stopping at the
 * first 6; a holder that is not listed only has its (absent) section removed. */
QvrReqRc QvrLocal_DeleteAgPermissions(QvrSession* session, int32_t agid, int32_t holder);
/* Every holder's row of the group (the restriction allocated, the caller's). */
QvrReqRc QvrLocal_FirstAgPermission(QvrSession* session, int32_t agid, QvrAppGroupPerm* out);
/* The next rows come from the landed cursor: QvrLocal_NextAgPermission(0, 1, out). */

/* ---- Folders -------------------------------------------------------------- */

QvrReqRc QvrLocal_AddFolder(QvrSession* session, const QvrFolderInfo* folder);
QvrReqRc QvrLocal_UpdateFolder(QvrSession* session, const QvrFolderInfo* folder);
QvrReqRc QvrLocal_DeleteFolder(QvrSession* session, int32_t fid);
/* A non-null list argument: nothing done, 0. Otherwise the field map of
 * [fid|agid] (count entries), then the agid appended to the folder's
 * APPLICATION_GROUPS. */
QvrReqRc QvrLocal_AddFolderApplGroup(QvrSession* session, int32_t agid, int32_t fid, const QvrFolderFieldMap* maps,
                                     int32_t count, const void* list);
QvrReqRc QvrLocal_UpdateFolderApplGroup(QvrSession* session, int32_t agid, int32_t fid,
                                        const QvrFolderFieldMap* maps, int32_t count);
/* fid 0 sweeps every folder (agid 0 then: 6), stopping at the first 6. */
QvrReqRc QvrLocal_DeleteFolderApplGroup(QvrSession* session, int32_t agid, int32_t fid);

/* ---- Folder permissions and per-holder field settings --------------------- */

/* The folder record's perm row (PERMS, HITS) under the holder id. */
QvrReqRc QvrLocal_AddFolderPermission(QvrSession* session, const QvrFolderInfo* folder, int32_t holder);
QvrReqRc QvrLocal_UpdateFolderPermission(QvrSession* session, const QvrFolderInfo* folder, int32_t holder);
/* As QvrLocal_DeleteAgPermissions, but a holder that is not listed: 11. */
QvrReqRc QvrLocal_DeleteFolderPermissions(QvrSession* session, int32_t fid, int32_t holder);
QvrReqRc QvrLocal_FirstFolderPermission(QvrSession* session, int32_t fid, QvrFolderPerm* out);
/* The next rows: QvrLocal_NextFolderPermission(0, out). */
/* The search settings of every folder field for the holder. 5 on add when
 * a field's section has USR_MASK already; 6 for a field type no value
 * format exists for. */
QvrReqRc QvrLocal_AddFolderFieldSettings(QvrSession* session, const QvrFolderInfo* folder, int32_t holder);
QvrReqRc QvrLocal_UpdateFolderFieldSettings(QvrSession* session, const QvrFolderInfo* folder, int32_t holder);
/* A folder without an IDS list in folfldus holds no settings: 11 (also for
 * a named holder that is not listed), so a sweep (fid 0) goes past it. */
QvrReqRc QvrLocal_DeleteFolderFieldSettings(QvrSession* session, int32_t fid, int32_t holder);

#ifdef __cplusplus
}
#endif

#endif
