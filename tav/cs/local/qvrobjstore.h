/* The object store of a local archive: its stored objects (documents and
 * resources) as plain files, and the cache folder that objects read from a
 * removable medium are written back into.
 *
 * Object path below a root: "/data/<group short name>/RES/<object>" for an
 * object whose name ends in a digit (a resource), ".../DOC/<object>" for
 * any other (a document). The group short name is the application group's
 * AGID_NAME. Group and object names come from tables, locators and callers,
 * so each must be one plain path component (no '/', no "." or "..", no
 * control character): any other name is refused with QVR_OBJ_FAILED, and no
 * path built here leaves its root.
 *
 * Roots. The archive folders are the items of the server definition's
 * DIRECTORY list ("," separated). The cache root is, in this order:
 * CACHE_NAME of section "@SRV@_<server>" of qvr.ini; the QVR value of its
 * section PATHS followed by "/set"; the first DIRECTORY folder. The session's
 * volume id (a CD-ROM's label) is then appended as a folder of its own, so
 * every volume caches into its own folder. qvr.ini lies in the machine's
 * settings folder ($OSTRELL_MACHINE_SETTINGS, else /etc/ostrell).
 *
 * Reads deliver at most QVR_OBJ_PIECE_MAX bytes per call; the caller goes on
 * with the offset moved on. Every failure other than an absent object is
 * reported through the message catalogue with the path and the system error.
 *
 * Handles are small blocks owned by the store and freed by their close
 * operations; they belong to the session's running request (no locks).
 * A per-call cache handle and a node handle keep the file of the object they
 * read last open, so the next piece of the same object is read without
 * opening it again; a failed read, a read of another object, the handle's
 * release or close, and QvrObjStore_EndNodeRead close it.
 * Nothing here throws.
 */
#ifndef OSTRELL_TAV_CS_LOCAL_QVROBJSTORE_H
#define OSTRELL_TAV_CS_LOCAL_QVROBJSTORE_H

#include <stddef.h>
#include <stdint.h>

#include "tav/cs/wire/qvrsession.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Answers of the object store. */
enum {
  QVR_OBJ_OK = 0,
  QVR_OBJ_CANCELLED = 1, /* the user gave up at the volume prompt */
  QVR_OBJ_FAILED = 2,
  QVR_OBJ_ABSENT = 4,    /* the object is not there */
  QVR_OBJ_NO_FOLDER = 5  /* no archive folder (not configured) */
};

/* The most bytes one read delivers. */
#define QVR_OBJ_PIECE_MAX 32767u

typedef struct QvrObjCache QvrObjCache;       /* the session's cache root */
typedef struct QvrObjCacheRef QvrObjCacheRef; /* a per-call reference to it */
typedef struct QvrObjArchive QvrObjArchive;   /* the archive folders */
typedef struct QvrObjNode QvrObjNode;         /* one storage node */

/* ---- Cache ----------------------------------------------------------- */

/* Finds the cache root of the session (see above). 0; 2 without memory;
 * 5 when no root can be found (no qvr.ini value and an empty DIRECTORY) or
 * the volume id is no plain folder name. */
int QvrObjStore_OpenCache(QvrSession* session, QvrObjCache** out, const char* serverName);
/* Frees the handle and clears *cache; 0. */
int QvrObjStore_CloseCache(QvrSession* session, QvrObjCache** cache);
/* A per-call handle on the session's cache. 0; 2 without a cache handle or
 * memory (message 130). */
int QvrObjStore_UseCache(QvrSession* session, QvrObjCache* cache, QvrObjCacheRef** out);
int QvrObjStore_ReleaseCache(QvrSession* session, QvrObjCacheRef* ref);
/* 0 when the object is in the cache (writable, when given, says whether
 * its file has the owner-write bit), 4 when not, 2 for a refused name. */
int QvrObjStore_StatCache(QvrSession* session, QvrObjCacheRef* ref, const char* group, const char* object,
                          int* writable);
/* Reads one piece of an object. On a volume archive the file is below the
 * cache root; otherwise it is below the DIRECTORY value taken whole (with a
 * trailing '/' cut), so a DIRECTORY listing several folders names no file.
 * *length is the wanted length (0: to the end of the file) and becomes the
 * piece's size; the piece is at most QVR_OBJ_PIECE_MAX bytes (and at most
 * room when *buffer is given); a buffer is allocated (malloc) when *buffer is
 * NULL. *complete is set when the piece reaches the wanted end.
 * 0; 4 absent; 2 failed (message 97, 98, 99, 100 or 130). */
int QvrObjStore_ReadCache(QvrSession* session, QvrObjCacheRef* ref, const char* group, const char* object,
                          void* ignored, void** buffer, uint32_t room, uint64_t offset, uint32_t* length,
                          int* complete);
/* The open file of a range of an object, for a caller that copies it in the
 * kernel instead of reading it: the range of *length bytes at offset (0: to
 * the end of the file) of the object whose file the handle holds open from
 * its last read, when its path still names that file and the file holds the
 * whole range. *fd is the handle's (valid until its next call; the caller
 * neither closes nor moves it) and *length the range's size. 0; 2 when the
 * handle holds no such file or range: nothing is reported or closed, and the
 * next read looks the object up as it always does. */
int QvrObjStore_RangeCache(QvrSession* session, QvrObjCacheRef* ref, const char* group, const char* object,
                           uint64_t offset, uint64_t* length, int* fd);
/* Writes the object into the cache, creating its folders as needed. The file
 * takes the place of an older one only when it was written whole; a failure
 * leaves no file behind and removes the folders it emptied. The dates and
 * the dated-copy flag are accepted and not used by this store. 0 or 2
 * (messages 96, 101). */
int QvrObjStore_WriteCache(QvrSession* session, QvrObjCacheRef* ref, const char* group, const char* object,
                           const void* data, uint32_t length, int64_t expiryDate, int64_t migrationDate,
                           int datedCopy);
/* Removes the object from the cache (the clean-up of a failed placement).
 * 0, 4 when it is not there, 2. */
int QvrObjStore_RemoveCache(QvrSession* session, QvrObjCacheRef* ref, const char* group, const char* object);

/* ---- Archive folders and storage nodes --------------------------------- */

/* The DIRECTORY folders in order, each ending in '/'. 0; 2 without memory;
 * 5 when DIRECTORY is empty. */
int QvrObjStore_OpenArchive(QvrSession* session, QvrObjArchive** out);
int QvrObjStore_CloseArchive(QvrSession* session, QvrObjArchive* archive);
/* A node handle: the part of NAME after its first '.' is the node's disc
 * number, LOGON is its volume id. 0; 2 when the folders, NAME or LOGON are
 * missing or memory is short. */
int QvrObjStore_OpenNode(QvrSession* session, QvrObjArchive* archive, QvrObjNode** out, const char* userId,
                         const char* name, const char* logon, const char* password);
/* Zeroes out[5] and puts the node's disc number in out[0]; 0. */
int QvrObjStore_NodeInfo(QvrSession* session, QvrObjNode* node, const char* group, const char* object,
                         uint32_t out[5]);
/* Reads one piece of an object from the node's folder: the only folder, or
 * folder n for disc n (a disc beyond the folders takes the second). The
 * medium is checked first (QvrLocal_CheckVolume, asking the user while it is
 * missing); a piece of the object whose file the handle holds open is read
 * from it without a check. Arguments and piece rules as
 * QvrObjStore_ReadCache. 0; 1 the user gave up; 2 failed (also for a
 * missing file). */
int QvrObjStore_ReadNode(QvrSession* session, QvrObjNode* node, const char* group, const char* object, void* ignored,
                         void** buffer, uint32_t room, uint64_t offset, uint32_t* length, int* complete);
/* QvrObjStore_RangeCache on the file a node handle holds open. */
int QvrObjStore_RangeNode(QvrSession* session, QvrObjNode* node, const char* group, const char* object,
                          uint64_t offset, uint64_t* length, int* fd);
int QvrObjStore_CloseNode(QvrSession* session, QvrObjNode* node);
/* Closes the object file a node handle keeps open from its last read (the
 * end of a retrieval on a node handle that outlives it); 0. */
int QvrObjStore_EndNodeRead(QvrSession* session, QvrObjNode* node);
/* Removes the group's stored objects (documents and resources) whose names
 * begin with prefix, from the cache (ref) or else from the node's folder,
 * and counts them; an emptied group folder goes too. 0 (also when the group
 * has no folder there); 2 for a refused group name or a removal that failed
 * (the objects removed before it stay removed and counted). */
int QvrObjStore_RemoveMatching(QvrSession* session, QvrObjCacheRef* ref, QvrObjNode* node, const char* group,
                               const char* prefix, int32_t* count);

/* What the store answers where another store would reserve or prepare:
 * clears *out when given; 0. */
int QvrObjStore_Nothing(QvrSession* session, void* any, int32_t* out);
/* What the store answers for operations it does not offer (storing on a
 * node, the state of a load's current object, one node logon for a run); 2. */
int QvrObjStore_NotSupported(QvrSession* session);

/* ---- Paths -------------------------------------------------------------- */

/* The object path with its leading '/' (FormatPath) or without it
 * (FormatNodePath) into out (room bytes with the terminator). 0; 2 for an
 * empty or refused name or too little room. */
int QvrObjStore_FormatPath(const char* group, const char* object, char* out, size_t room);
int QvrObjStore_FormatNodePath(const char* group, const char* object, char* out, size_t room);
/* After an open failed with ENOENT (errno), creates the missing folders of
 * the file path; EACCES and EEXIST are passed over, any other error ends the
 * walk. 0 when at least one folder was made, else 2. */
int QvrObjStore_MakeParentDirs(const char* path);
/* Removes up to count emptied parent folders of path, the nearest first; the
 * first removal that fails ends the walk with -1 (errno says why). 0. */
int QvrObjStore_RemoveDirs(const char* path, int count);

#ifdef __cplusplus
}
#endif

#endif
