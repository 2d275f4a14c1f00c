/* The local archive: a directory tree that the library serves in-process.
 *
 * A server definition of protocol 1 names no host but a folder (its
 * DIRECTORY value). Below that root lie a "volume" file, the folders data,
 * view, index, load, note and table, and in the table folder 22 ini tables
 * (<name>.tbl) that hold the catalogue. The request layer sends every request
 * of a local session here instead of to the wire.
 *
 * Tables are read and written with the ini routines of qvrprof.h. Ids and
 * numbers are decimal texts, a single character (field type, qualifier, data
 * type, note type, compression code) is stored as its decimal character code,
 * lists are joined by "," without blanks, compound section names join decimal
 * ids with "|", dates are signed 64-bit decimals. Values written through the
 * verified write are stored in double quotes, read back and compared.
 *
 * State. Each archive tree that is open in the process has one state (paths,
 * code page, keyed-file library), shared by the local sessions that opened it
 * and freed by the close of the last of them; every operation holds the
 * archive's lock, so sessions on two threads never see each other's half-done
 * work. Working lists ("list" followed by "next" calls) and the cancel flag
 * belong to the session. Operations that take no session work on the session
 * whose local call (QvrLocal_BeginCall .. QvrLocal_EndCall) runs on the
 * calling thread; without one they answer QVR_RC_FAILURE.
 *
 * Names read from tables and files (file names, object and group short
 * names, the volume id) are joined to a folder only when they are one plain
 * path component; anything else is refused with QVR_RC_FAILURE.
 *
 * Results are request-layer codes (QvrReqRc): 0 done, 1 cancelled, 5 exists
 * already, 6 failed (missing key, unreadable file, refused name, write
 * error), 9 out of memory or a full working list, 11 nothing found or end of
 * list, 14 a table value did not read back as written, 16 segment files of a
 * level this library does not read. Nothing here throws.
 */
#ifndef OSTRELL_TAV_CS_LOCAL_QVRLOCAL_H
#define OSTRELL_TAV_CS_LOCAL_QVRLOCAL_H

#include <stddef.h>
#include <stdint.h>

#include "tav/cs/wire/qvrsession.h"
#include "tav/cs/wire/server_records.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The session's volume id block (QvrSession volumeIds): present while the
 * archive is open and its tree has a "volume" file. */
typedef struct QvrLocalVolumeIds {
  char* volumeId; /* first line of the volume file, without its line end */
} QvrLocalVolumeIds;

/* An entry that is to be added exists already (a request-layer code 5). */
enum { QVR_LOCAL_RC_EXISTS = 5 };

/* Answers of the volume check (besides QVR_RC_OK and QVR_RC_CANCELLED). */
enum {
  QVR_LOCAL_VOLUME_NO_HOOK = 2, /* QvrLocal_AskVolume: no volume hook; QvrLocal_CheckVolume: absent and nobody to ask */
  QVR_LOCAL_VOLUME_ABSENT = 4   /* QvrLocal_CheckVolume: not present, the user wants another try */
};

/* Room for a load id with its terminator ("%ld" and three letters). */
#define QVR_LOCAL_LOAD_ID_SIZE 12

/* ---- Open, close and the call bracket -------------------------------- */

/* Opens the archive of a local session: reads DIRECTORY of the session's
 * definition text (section "@SRV@_<server name>"; its first "," item is the
 * root), reads the volume id when the session has none, checks the volume,
 * builds the paths and binds the keyed-file library. The environment
 * variable QVR_SLEEP_DB delays the open by its seconds. 0, 1 or 6. */
QvrReqRc QvrLocal_Open(QvrSession* session);
/* Leaves the archive: frees the session's volume id and local state; the
 * archive's own state goes with the last session that holds it. 0 or 6 (the
 * keyed-file library did not stop cleanly; the state is freed anyway). */
QvrReqRc QvrLocal_Close(QvrSession* session);
/* Starts one local call on the calling thread: binds the session's yield
 * callback and the session as the thread's running local call, checks the
 * volume, builds the paths on first use, clears the cancel flag.
 * 0, 1 (the user gave up at the volume prompt) or 6. Every 0 must be paired
 * with QvrLocal_EndCall on the same thread. */
QvrReqRc QvrLocal_BeginCall(QvrSession* session);
/* Ends the local call: unbinds what QvrLocal_BeginCall bound; answers rc. */
QvrReqRc QvrLocal_EndCall(QvrSession* session, QvrReqRc rc);
/* Sets (flag non-zero) or clears the session's cancel flag. Safe from any thread. */
void QvrLocal_SetCancel(QvrSession* session, int flag);
/* Non-zero when the running local call of this thread (session NULL) or the
 * given session is to stop; long scans poll it. */
int QvrLocal_IsCancelled(QvrSession* session);
/* The yield callback bound for the running local call of this thread, or NULL. */
QvrYieldFn QvrLocal_BoundYield(void);
/* Answers rc: the point through which the request layer passes local results. */
QvrReqRc QvrLocal_TraceRc(QvrSession* session, QvrReqRc rc, const char* file, int line);

/* The session's volume id, or NULL when its archive has none. */
const char* QvrLocal_GetVolumeId(const QvrSession* session);
/* The archive's root folder (ending in '/') and its archive code page, of an
 * open session; NULL / 0 when the archive is not open. The text lives until
 * the session closes the archive. */
const char* QvrLocal_GetRoot(QvrSession* session);
int32_t QvrLocal_GetCodePage(QvrSession* session);
/* Holds the change lock of the session's archive (its tables and segment
 * files) on this thread until the matching QvrLocal_EndChange: the threads
 * and programs that change the archive meanwhile wait, so a change that reads
 * a list or counter and writes it back is not lost to theirs. Pairs nest;
 * nothing is locked while the archive is not open. */
void QvrLocal_BeginChange(QvrSession* session);
void QvrLocal_EndChange(QvrSession* session);

/* Registers QvrLocal_Open, _Close, _BeginCall, _EndCall and _SetCancel with
 * the request layer's bracket (QvrReq_RegisterLocalArchive). Called once at
 * library start. */
void QvrLocal_RegisterWithRequestLayer(void);
/* Registers every operation local sessions need with the request layer: the
 * bracket above, the storage manager and its external cache exit, bulk
 * retrieval and server print, retrieval and notes, the hit-record packer,
 * message reporting, the catalogue requests, and store, load, query and row
 * rewrite. Called once at library start. */
void QvrLocal_RegisterServices(void);

/* What the local archive answers for requests it has no implementation of:
 * always 6, and always 11 (an empty list). */
QvrReqRc QvrLocal_Unsupported(QvrSession* session, ...);
QvrReqRc QvrLocal_NoItems(QvrSession* session, ...);

/* ---- Tables and counters ----------------------------------------------- */

/* The verified write. value NULL removes the key (key and value NULL remove
 * the section). Otherwise the value is stored in double quotes unless it is
 * empty or already begins with one, and a non-empty value is read back and
 * compared, case-sensitively, with the value passed (without its first and
 * last character when it came quoted). 0, 6 (the store failed, also for a
 * value with a line break) or 14 (read back differently). */
QvrReqRc QvrLocal_WriteTableValue(const char* section, const char* key, const char* value, const char* tablePath);

/* The next load id of an application group: "%ld%.*s" of LOAD_ID (default 1)
 * and the three letters of LOAD_ID_SUFFIX (default FAA). LOAD_ID then steps
 * by one; past 999999 it restarts at 1 and the suffix steps: from its first
 * letter, a Z becomes F and carries, the first other letter goes up by one.
 * A suffix past ZZZ, one not 3 characters long, or a load id that does not
 * fit the out buffer: 6, nothing written. out has QVR_LOCAL_LOAD_ID_SIZE bytes. */
QvrReqRc QvrLocal_NextLoadId(QvrSession* session, int32_t agid, char out[QVR_LOCAL_LOAD_ID_SIZE]);
/* SEG_ID of the group (default 1) to out, the value plus 1 written back. */
QvrReqRc QvrLocal_NextSegmentId(QvrSession* session, int32_t agid, int32_t* out);
/* A counter of section SYSTEM of the system table (missing: 6) to out, the
 * value plus 1 written back as "%ld". */
QvrReqRc QvrLocal_NextSystemCounter(int32_t* out, const char* key);
/* CDID through QvrLocal_NextSystemCounter; out is 0 on failure. */
QvrReqRc QvrLocal_NextCdId(QvrSession* session, int32_t* out);
/* APP_CNT (default 1; numbers the view and load files) to out, plus 1 written back as "%i". */
QvrReqRc QvrLocal_NextAppCount(int32_t* out);

/* ---- Volumes and folders ----------------------------------------------- */

/* Checks that <folder>/volume begins with volumeId and lists disc. 0 present;
 * otherwise the volume hook is asked: 1 the user gave up, 4 another try
 * wanted, 2 no hook (the medium is missing and nobody can mount it). */
QvrReqRc QvrLocal_CheckVolume(QvrSession* session, const char* folder, const char* volumeId, const char* disc);
/* Calls the session's volume hook: kind 1 with the inserts disc, volume name,
 * folder when folder is NULL or a drive root (at most 3 characters), else
 * kind 0 with the volume name (the volume id up to its first "."). 1 the user
 * gave up, 0 another try wanted, 2 no hook. */
QvrReqRc QvrLocal_AskVolume(QvrSession* session, const char* folder, const char* volumeId, const char* disc);
/* Creates every missing folder of path up to its last '/'; answers how many
 * were made. Existing, refused and parent-less folders are passed over; any
 * other error ends the walk. */
int QvrLocal_MakeDirs(const char* path);

/* ---- Users, groups and permissions --------------------------------------
 * The logon, the user and group requests and every permission test of a
 * local session read the tables user, group, agperms and folperms here.
 * "List" operations collect ids or names into the session's working list and
 * deliver the first entry; "next" operations deliver the following ones, 11
 * at the end. */

/* Groups: groupText "'name'" (the first group whose NAME equals name,
 * case-sensitive), a decimal gid (taken unchecked), or NULL: the GROUPS list
 * of the user (section uid when uid is not 0, else userName) or of all groups.
 * A list of 256 or more ids: 6. 0, 6, 11. */
QvrReqRc QvrLocal_ListGroups(QvrSession* session, const char* groupText, const char* userName, int32_t uid,
                             QvrGroupInfo* out);
QvrReqRc QvrLocal_NextGroup(QvrSession* session, QvrGroupInfo* out);
/* The group at the list's read position (NAME, DESCRIPTION, owner UID); advances it. */
QvrReqRc QvrLocal_ReadGroup(QvrGroupInfo* out);

/* Users: mode 2 with a user text takes that bare name alone; otherwise the
 * USERS list of the group section named (or of [USERS]) is walked: every name
 * without a user text, the first name equal to "'name'", or every user whose
 * UID equals the decimal user text. 0, 6, 11. */
QvrReqRc QvrLocal_ListUsers(QvrSession* session, const char* userText, const char* group, int mode,
                            QvrUserInfo* out);
/* Reads the section of name (NULL: the list's entry at its read position) and
 * advances the read position; 11 at the end of the list or without UID, 6
 * when PASSWD, ADMIN or PID is missing. */
QvrReqRc QvrLocal_ReadUser(QvrUserInfo* out, const char* name);
/* Rewrites the user's section (QvrLocal_WriteUserOrGroup for a user). */
QvrReqRc QvrLocal_UpdateUser(QvrSession* session, const QvrUserInfo* user);
/* Rewrites a user's (isUser 1, record a QvrUserInfo) or group's (0, a
 * QvrGroupInfo) section; the user or group must be in [USERS] USERS or
 * [GROUPS] GROUPS. 0, 6 (not listed, or a value the table cannot carry),
 * 14 (DESCRIPTION or a group's NAME did not read back). */
QvrReqRc QvrLocal_WriteUserOrGroup(const void* record, int isUser);

/* Application-group permissions. Match mode: the first of the IN-list's ids
 * (then extraId) whose ID_PERMS, as a 16-bit number, is not -1 is the only
 * entry (the user's own id wins over the groups; entries are not combined).
 * Listing mode: every id of [agid] IDS. agid 0 continues the list. The
 * restriction text, when wanted, is allocated (32701 bytes) and belongs to
 * the caller. 0, 6, 9, 11. */
QvrReqRc QvrLocal_GetAgPermissions(QvrSession* session, int32_t agid, const char* inList, int32_t extraId,
                                   int wantRestriction, QvrAppGroupPerm* out);
QvrReqRc QvrLocal_ListAgPermissions(QvrSession* session, int32_t agid, const char* inList, int32_t extraId,
                                    int match, int wantRestriction, QvrAppGroupPerm* out);
QvrReqRc QvrLocal_NextAgPermission(int32_t agid, int wantRestriction, QvrAppGroupPerm* out);
/* The same over folperms: PERMS (required) and HITS (default -1). */
QvrReqRc QvrLocal_GetFolderPermissions(QvrSession* session, int32_t fid, const char* inList, int32_t extraId,
                                       QvrFolderPerm* out);
QvrReqRc QvrLocal_ListFolderPermissions(QvrSession* session, int32_t fid, const char* inList, int32_t extraId,
                                        int match, QvrFolderPerm* out);
QvrReqRc QvrLocal_NextFolderPermission(int32_t fid, QvrFolderPerm* out);

/* ---- Notes and named queries --------------------------------------------
 * Notes that came with the archive are counted in ann.tbl and lie in its
 * "note" folder; notes added on this machine and every named query live in
 * the client installation: the folder named by the value QVR of
 * SOFTWARE\Norvane\Ostrell32\Common\Paths in the machine's settings (else
 * the user's data folder, $XDG_DATA_HOME/ostrell or ~/.local/share/ostrell),
 * below it "note" and "query", each with the session's volume id as a
 * subfolder when it has one. Note and named-query files are read with every
 * length checked against the file; a damaged record gives 6. */

/* The key of a document's notes: "%ld|%s|%ld|%ld|%ld|%ld" of the group id
 * and the locator's object name, offset, length, compressed offset and
 * compressed length, then "|" and the volume id when one is given. 6 when it
 * needs more than room (or 255) bytes with its terminator. */
QvrReqRc QvrLocal_FormatNoteKey(char* out, size_t room, int32_t agid, const QvrDocLocator* locator,
                                const char* volumeId);
/* Appends a note (a record with deleted mark 0) to the document's note file
 * in the client folder, counting it in the client note index; sets the
 * locator's note flag to 'Y' when the group's ANN_TYPE is 'Y'. 0 or 6. */
QvrReqRc QvrLocal_AddNote(QvrSession* session, const QvrAppGroupInfo* group, QvrDocRecord* doc,
                          const QvrServerNote* note);
/* Archive notes plus live client notes of a document: 0 with the count, 11 when none. */
QvrReqRc QvrLocal_CountNotes(QvrSession* session, int32_t agid, const QvrDocLocator* locator, void* unused,
                             int32_t* count);
/* Marks the first live client note equal to note (owner, flags, date, the
 * three positions and the text exactly, the user id without regard to case)
 * deleted. 0 (also when none is equal), 6 (no note file, or a damaged one). */
QvrReqRc QvrLocal_DeleteNote(QvrSession* session, const QvrAppGroupInfo* group, void* unused, const QvrDocRecord* doc,
                             const QvrServerNote* note);
/* The document's live notes: the archive's first, then the client's. out's
 * text is allocated and belongs to the caller. First: 0, none: 11; 6, 9. */
QvrReqRc QvrLocal_RetrieveNotes(QvrSession* session, const QvrAppGroupInfo* group, const QvrDocLocator* locator,
                                void* unused, QvrServerNote* out);
QvrReqRc QvrLocal_NextNote(QvrSession* session, QvrServerNote* out);

/* Stores a named query in a new file of the client query folder and lists it
 * under its folder. 0 or 6. */
QvrReqRc QvrLocal_AddNamedQuery(QvrSession* session, const QvrNamedQuery* query);
/* Deletes the folder's named query of that name (without regard to case)
 * that belongs to owner (0: the public one). The session's user may delete
 * his own queries; a public one needs authority 0x0004 or 0x0010, or a
 * folder permission with 0x02, 0x04 or 0x20; another user's private one
 * authority 0x0004 or 0x0010, or 0x02 or 0x04. Queries of that name of
 * other owners stay. 0, 11 (the folder has no queries), 13 (not allowed). */
QvrReqRc QvrLocal_DeleteNamedQuery(QvrSession* session, int32_t owner, int32_t fid, const char* name);
/* Delete by folder, name and owner, then add; the first failure other than 11. */
QvrReqRc QvrLocal_UpdateNamedQuery(QvrSession* session, const QvrNamedQuery* query);
/* Every named query of the folder, public and private (the request layer
 * filters by owner); out's criteria text is allocated and belongs to the
 * caller. First: 0; 6, 11. */
QvrReqRc QvrLocal_ListNamedQueries(QvrSession* session, int32_t fid, void* unused, QvrNamedQuery* out);
QvrReqRc QvrLocal_NextNamedQuery(QvrSession* session, QvrNamedQuery* out);

/* What this machine keeps for an archive object that is deleted: its named
 * queries (files and index entries of the client query folder) and client
 * notes go with it, so that nothing belongs to an id that a new object may
 * be given again. The notes of the archive's own note folder stay.
 * DropOwnerData: the named queries that the user or group id owns, in every
 * folder, and the client notes restricted to it (marked deleted, as a note
 * delete marks them). DropFolderData: every named query of the folder.
 * DropGroupNotes: every client note of the application group's documents,
 * with its note file. 0, or 6 when a file or index could not be changed. */
QvrReqRc QvrLocal_DropOwnerData(QvrSession* session, int32_t id);
QvrReqRc QvrLocal_DropFolderData(QvrSession* session, int32_t fid);
QvrReqRc QvrLocal_DropGroupNotes(QvrSession* session, int32_t agid);

/* ---- Catalogue: applications, views, application groups, folders, storage
 * sets, resources and system parameters -----------------------------------
 * Each lookup fills the record the wire would deliver (server_records.h).
 * Texts and arrays it allocates (view and option texts, indexer and
 * preprocessor parameters, the application identifier, alias lists, field
 * default strings, field and node arrays) come from the C heap and are freed
 * with the record by QvrXdr_Free and the record's codec. Names of view and
 * load files are joined to their folders only when they are plain file
 * names; view and parameter files longer than a record's text (32700
 * characters) are refused. */

/* The group's applications (ag [agid] APPLICATIONS) with the first one read
 * and its view for uid looked up; full adds ALIAS (padded with blanks to the
 * application-id field's length when that field is a string), the option
 * text (FIXED_VIEW), IDX_TYPE, INDEXER and PREPROCESSOR. 0, 6, 11. */
QvrReqRc QvrLocal_ListApplications(QvrSession* session, int32_t agid, int32_t uid, int full, QvrAppInfo* out);
QvrReqRc QvrLocal_NextApplication(QvrSession* session, int32_t agid, int32_t uid, int full, QvrAppInfo* out);
/* The application at the list's read position; advances it. */
QvrReqRc QvrLocal_ReadApplication(QvrSession* session, int32_t agid, QvrAppInfo* out, int full);

/* The view of uid for an application: the file named by appusr
 * [agid|aid|uid] USER_VIEW (the view's id is uid), else the application's
 * FIXED_VIEW (id 0). A missing file leaves the text NULL. 0. */
QvrReqRc QvrLocal_GetUserView(QvrSession* session, int32_t agid, int32_t aid, int32_t uid, QvrViewText* out);
/* The reading half: agid not 0 starts at the view lookup's first id, agid 0
 * takes its next id (and the remembered group and application); 11 past the last. */
QvrReqRc QvrLocal_ReadViewText(int32_t agid, int32_t aid, QvrViewText* out);
QvrReqRc QvrLocal_AddUserView(QvrSession* session, int32_t agid, int32_t aid, int32_t uid, const char* view);
QvrReqRc QvrLocal_UpdateUserViews(QvrSession* session, int32_t agid, int32_t aid, int32_t uid, const char* view);
/* Writes the view into a new view file (its name under USER_VIEW) and puts
 * uid into the ascending [agid|aid] IDS; add 0 first removes uid's entry.
 * 0, 5 (uid had a view already), 6, 9, 14. */
QvrReqRc QvrLocal_StoreUserView(QvrSession* session, int add, int32_t agid, int32_t aid, int32_t uid,
                                const char* view);
/* Removes uid's view entry and file (uid 0: every one, and the list).
 * 0, 6, 11 (none there), 14 (the file could not be deleted: access refused). */
QvrReqRc QvrLocal_DeleteUserViews(QvrSession* session, int32_t agid, int32_t aid, int32_t uid);
/* Writes text into a new numbered file of folder (number from APP_CNT):
 * kind 0 "indx%04d.lsv", 1 "prep%04d.lsv", 2 "view%04d.fvw" (the byte 01
 * before the text); its name goes to out. 0, 6, 9, 11 (no text). */
QvrReqRc QvrLocal_WriteViewFile(char* out, size_t room, int kind, const char* folder, const char* text);

/* The application group with its fields and their aliases. 0, 6. */
QvrReqRc QvrLocal_GetAppGroup(QvrSession* session, int32_t agid, QvrAppGroupInfo* out);
/* Application groups: of a folder (fid not 0), the one named "'name'" among
 * all (a name with a folder: 11), or all; the first read with NAME and
 * DESCRIPTION. 0, 6, 11. */
QvrReqRc QvrLocal_ListAppGroups(QvrSession* session, const char* quotedName, int32_t fid, QvrAppGroupInfo* out);
QvrReqRc QvrLocal_NextAppGroup(QvrSession* session, QvrAppGroupInfo* out);
QvrReqRc QvrLocal_ReadAppGroupName(int32_t agid, QvrAppGroupInfo* out);
QvrReqRc QvrLocal_ReadAppGroupFields(QvrAppGroupInfo* group);
QvrReqRc QvrLocal_ReadFieldAliases(QvrAppGroupInfo* group);
/* One map entry per folder field from ag2fol [fid|agid]; a missing entry: 6. */
QvrReqRc QvrLocal_ReadFieldMap(QvrSession* session, int32_t fid, int32_t agid, int32_t count, QvrFolderFieldMap* out);
/* The applications a folder shows of a group (folagapp [fid|agid]); fid 0 continues. 0, 6, 11. */
QvrReqRc QvrLocal_ListFolderApps(QvrSession* session, int32_t fid, int32_t agid, int32_t* out);
QvrReqRc QvrLocal_NextFolderApp(QvrSession* session, int32_t* out);
/* All folders, the first read without its fields. 0, 6, 11. */
QvrReqRc QvrLocal_ListFolders(QvrSession* session, QvrFolderInfo* out);
QvrReqRc QvrLocal_NextFolder(QvrSession* session, QvrFolderInfo* out);
/* NAME, DESCRIPTION and ANN_SEARCH of a folder. 0, 6. */
QvrReqRc QvrLocal_ReadFolder(QvrFolderInfo* folder, int32_t fid);
/* The folder with its fields and how they are offered to permId (0 everyone). 0, 6, 9. */
QvrReqRc QvrLocal_GetFolder(QvrSession* session, int32_t fid, int32_t permId, QvrFolderInfo* out);
QvrReqRc QvrLocal_ReadFolderFields(QvrFolderInfo* folder, int32_t permId);
QvrReqRc QvrLocal_ReadFolderFieldUse(QvrFolderInfo* folder, int32_t permId);

/* A storage set and its nodes; the set list must exist. 0, 6, 9, 11. */
QvrReqRc QvrLocal_GetStorageSet(QvrSession* session, int32_t sid, QvrStorageSetInfo* out);
/* first: collects the set ids (only sid when single) and reads the first;
 * else the next set. 0, 6, 9, 11. */
QvrReqRc QvrLocal_ListStorageSets(int32_t sid, int single, int first, QvrStorageSetInfo* out);
QvrReqRc QvrLocal_ReadStorageSet(int32_t sid, QvrStorageSetInfo* out);
QvrReqRc QvrLocal_ReadStorageNode(int32_t sid, int32_t nid, QvrStorageNodeInfo* out);
/* The six system parameters; 6 when any is missing. */
QvrReqRc QvrLocal_ReadSystemParams(QvrSession* session, QvrSystemParms* out);
/* Replaces the group's resource entry of res's rid. The last verified write's result. */
QvrReqRc QvrLocal_AddResource(QvrSession* session, const QvrResourceInfo* res);
QvrReqRc QvrLocal_GetResource(QvrSession* session, int32_t agid, int32_t rid, QvrResourceInfo* out);
/* Removes one resource entry (rid) or all of the group (rid 0). 0, 6, 11, 14. */
QvrReqRc QvrLocal_DeleteResources(int32_t agid, int32_t rid);

/* Makes each folder of path that is missing, outermost first, and answers how
 * many it made: 0 when the whole path was there, -1 when one could not be made
 * (those made before it stay). */
int32_t QvrLocal_MakeFolders(const char* path);

#ifdef __cplusplus
}
#endif

#endif
