/* QVRMST32, the CD-ROM mastering library: the steps that shape a staged
 * volume. The end-user client stages a folder of the archive as a local
 * archive in a staging tree and burns it; this library says whether
 * mastering is enabled, makes folders, writes the folder's definition
 * tables with the view, indexer and preprocessor files, counts the entries
 * of a tree, and writes the volume's manifest. It writes files only.
 *
 * Binding. The library is QVRMST32.DLL, qvrmst32.so in the install folder.
 * The client loads it once per run and binds it by ordinal through its
 * ordinal table (platform/os/ordinal_table.h): seven slots, 1 and 4 to 7
 * filled, 2 and 3 empty. The entries are exported by name as well.
 *
 * Ownership. The caller owns every record and text it passes; the library
 * keeps none of them and frees what it makes before it returns.
 *
 * State. Three file counters (view, indexer and preprocessor files) start at
 * 0 when the library is loaded and live until it is unloaded. The entries
 * are not reentrant: the client calls them from one thread, one at a time.
 *
 * Folders are written with '/'. Ini files (QVRMSTR.INI, the machine's
 * qvr.ini and the *.tbl tables) are read and written with the profile
 * functions of tav/cs/rt/qvrprof.h. Nothing here throws.
 */
#ifndef OSTRELL_MASTERING_QVRMST_H
#define OSTRELL_MASTERING_QVRMST_H

#include "tav/cs/wire/qvrsession.h"
#include "tav/cs/wire/server_records.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Ordinals of the exports. */
enum {
  QVRMST_ORD_MASTERING_ENABLED = 1,
  QVRMST_ORD_MAKE_DIR = 4,
  QVRMST_ORD_MAKE_TABLES = 5,
  QVRMST_ORD_MAKE_MANIFEST = 6,
  QVRMST_ORD_WALK_DIR = 7,
  QVRMST_ORD_SLOTS = 7 /* the highest ordinal */
};

/* The only interface code under which mastering may be enabled. */
enum { QVRMST_INTERFACE_CODE = 11 };

/* 1 when code is QVRMST_INTERFACE_CODE and [VERSION] VERSION of the
 * mastering settings file at iniPath is "2" (any case); otherwise 0, also
 * when the file or the key is missing. */
int MasteringEnabled(int code, const char* iniPath);

/* Makes every folder that leads to the last '/' of path; what follows the
 * last '/' is never made. A '/' at the start, after another '/' or after a
 * "." component makes nothing. Folders that exist, that may not be made
 * (EACCES) or whose parent is missing (ENOENT) are passed over; any other
 * failure ends the walk. Answers the number of folders made; 0 for a path
 * without '/' or NULL. */
int makeDir(const char* path);

/* Writes the definition tables of the folder into tableFolder (ag2fol,
 * agfld, agperms, app, agfldal, fol, folfld, folfldus, folperms and user
 * .tbl), the view files into viewFolder and the indexer and preprocessor
 * files into loadFolder. description is the folder's description on the
 * volume; iniPath the mastering settings ([OPTIONS] USERID and PASSWORD,
 * "pavil" each by default); compression the upper-cased first character of
 * [OPTIONS] COMPRESSION ('N': objects are stored uncompressed).
 * Answers 1 when everything was written; 0 when the folder is already in
 * fol.tbl (only the group tables and new applications were written), when
 * the CD-ROM user is already in user.tbl (user.tbl is left as it was), or
 * when an argument is missing or the definition is not whole (nothing is
 * written); -1 when a table could not be written (a full disk, a folder or
 * table it may not write, memory that ran out): the run stops there, the tables before it stay
 * written, the folder is not entered in fol.tbl, and makeTablesFailure
 * says why. */
int makeTables(const QvrFolderInfo* folder, const char* description, const char* tableFolder,
               const char* loadFolder, const char* viewFolder, const char* iniPath, char compression);

/* Why the last makeTables answered -1: a text naming the table and the
 * cause, kept until the next makeTables; empty after any other answer.
 * Exported by name only: the ordinal table stays as the client binds it. */
const char* makeTablesFailure(void);

/* Writes the manifest <folder>/<volume, eight digits at least>.man of a
 * volume: the volume, the date text, the session's user, the copies, the
 * CD-ROM user (its password masked), the folders of the comma list
 * folderList when it names two or more, and every line of the mastering log
 * at logPath. Lines end in CR LF. The folder is [PATHS] MANIFEST of the
 * machine's qvr.ini, else [PATHS] QVR followed by "/manifest", else TEMP
 * (TMPDIR, /tmp) followed by "/manifest"; its last level is made when
 * missing. Answers 1 when written; 0 when the log cannot be read, the
 * folder cannot be made or the file cannot be written (then no manifest
 * is left behind). */
int makeManifest(const QvrSession* session, int volume, int copies, const char* date, const char* folderList,
                 const char* logPath, const char* iniPath);

/* Counts the entries (files and folders) of the tree below folder, breadth
 * first. Names that begin with "." and "System Volume Information" (any
 * case) are neither counted nor visited; links are counted, not followed;
 * folders that cannot be listed are passed over. 0 for NULL. */
int walkDir(const char* folder);

/* The entries as the client binds them. */
typedef int (*QvrMstMasteringEnabledFn)(int, const char*);
typedef int (*QvrMstMakeDirFn)(const char*);
typedef int (*QvrMstMakeTablesFn)(const QvrFolderInfo*, const char*, const char*, const char*, const char*,
                                  const char*, char);
typedef int (*QvrMstMakeManifestFn)(const QvrSession*, int, int, const char*, const char*, const char*,
                                    const char*);
typedef int (*QvrMstWalkDirFn)(const char*);
typedef const char* (*QvrMstTablesFailureFn)(void);

#ifdef __cplusplus
}
#endif

#endif
