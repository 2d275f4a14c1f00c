/* The archive's objects as records, and their codecs on the wire.
 *
 * Users, groups, folders and their fields, application groups and their
 * fields, applications, storage sets and nodes, printers, profiles, notes,
 * segments, documents and their locators, and the system parameters travel
 * in request and reply payloads as these records. The same layouts are what
 * the local archive fills from its tables and what the administration client
 * edits.
 *
 * Each record has one codec, QvrXdr_<Record>, that encodes, decodes or frees
 * it by the stream's operation (wire_stream.h). Codecs take the record's
 * address as void* so that they fit QvrXdr_Optional, QvrXdr_Array and
 * QvrXdr_Free.
 *
 * Ownership. Fixed-size character arrays are inline. Texts (char*), arrays
 * and optional parts are allocated with malloc/calloc by a decode and freed
 * by QvrXdr_Free(QvrXdr_<Record>, &record), which empties every pointer, so
 * a second free is harmless. A text that carries a limit may also be decoded
 * into a buffer the caller put there, which must then hold the limit in
 * bytes; a text without a limit is always decoded into a fresh allocation
 * (any text already there is freed first).
 *
 * Hit records (QvrDocRecord) have no value types of their own: the stream's
 * current application group (QvrXdrStream.group) types them, one 8-byte
 * cell per field of the group. Whoever codes a document sets the group
 * first, also for a free.
 */
#ifndef OSTRELL_TAV_CS_WIRE_SERVER_RECORDS_H
#define OSTRELL_TAV_CS_WIRE_SERVER_RECORDS_H

#include <stdint.h>

#include "tav/cs/wire/qvrsession.h"
#include "tav/cs/wire/wire_stream.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Text limits for decoding into a caller's buffer. */
enum {
  QVR_TEXT_LIMIT_VALUE = 255,    /* alias values, index values, ALIAS */
  QVR_TEXT_LIMIT_LONG = 32701    /* option texts, views, criteria, notes, Q_RESTRICT */
};

/* Field index of a folder-field map entry that names no field. */
#define QVR_FIELD_NONE 0xFFFFu

typedef struct QvrUserInfo {
  uint32_t uid;
  char userId[21];
  char password[21];
  char description[121];
  char name[61];
  char acctInfo[61];
  char company[61];
  char title[61];
  char addr1[61];
  char addr2[61];
  char addr3[61];
  char addr4[61];
  char dept[61];
  char building[61];
  char room[61];
  char phone[33];
  char fax[33];
  char coverPage[61];
  uint32_t pid;          /* default printer */
  uint16_t admin;        /* authority bits */
  int64_t lastUpdate;
  int64_t timeout;       /* seconds; travels only with 64-bit numbers */
  uint32_t reserved;     /* the holder bits: the QvrIdPerm bits the logged-on user holds
                            on this user; travels only with 64-bit numbers */
} QvrUserInfo;

typedef struct QvrGroupInfo {
  uint32_t gid;
  uint32_t ownerUid;
  char name[21];
  char description[121];
} QvrGroupInfo;

typedef struct QvrFolderPerm {
  uint32_t id;
  uint16_t perms;        /* PERMS; carries the named-query bits */
  uint32_t hits;         /* HITS: maximum hits */
} QvrFolderPerm;

typedef struct QvrFolderFieldMap {
  uint16_t index1;       /* a field of the application group, or QVR_FIELD_NONE */
  uint16_t index2;
} QvrFolderFieldMap;

/* The value area of a folder field: MIN and MAX in the width of the field's
 * TYPE ('N' and 'I' in the 32-bit pair), DECIMAL_PT_POS of 'D', STRING_WILD
 * of 'S'. A numeric field whose qualifier is neither 'B' nor a date carries
 * the area once per wider type after its own (see QvrXdr_FolderField), each
 * time reading the same bytes. */
typedef union QvrFolderFieldRange {
  struct { uint32_t min, max; } i;
  struct { int64_t min, max; } b;
  struct { double min, max; uint16_t decimalPtPos; } d;
  uint8_t stringWild;
  uint8_t bytes[24];
} QvrFolderFieldRange;

typedef struct QvrFolderField {
  char name[61];
  char description[121];
  char type;             /* 'B', 'D', 'I', 'N', 'S' */
  char qual;             /* 'C', 'D', 'T', 'Z' mark a date or time in a numeric field */
  uint16_t mapType;
  QvrFolderFieldRange range;
  char dateFmt[61];      /* the date part: only for a numeric field with a date qualifier */
  char dsplDateFmt[61];
  char dateDefType;
  int32_t dateDefArg;
  uint16_t queryOrder;
  uint16_t dsplOrder;
  uint16_t sortOrder;
  char sortType;
  uint16_t usrMask;
  uint16_t ops;          /* search operator bits */
  uint16_t defOp;
  QvrValue defValue1;    /* typed by TYPE */
  QvrValue defValue2;
} QvrFolderField;

typedef struct QvrAppGroupField {
  char name[19];
  char type;             /* 'B', 'D', 'I', 'N', 'S', 'T' */
  char qual;
  char stringType;       /* STRING_TYPE, STRING_LEN, STRING_CASE travel only for TYPE 'S' */
  uint16_t stringLen;
  char stringCase;
  uint16_t mask;         /* 0x08 marks the application-id field */
  uint16_t aliasNum;     /* count of both alias arrays */
  char** internalValues; /* stored values, limit 255 each */
  char** externalValues; /* displayed values */
  char leading[9];
  char strip[9];
  char trailing[9];
} QvrAppGroupField;

enum { QVR_AGF_MASK_APPL_ID = 0x08 };

typedef struct QvrAppGroupPerm {
  uint32_t id;
  uint16_t idPerms;
  uint16_t docPerms;
  uint16_t annPerms;
  char* qRestrict;       /* limit 32701 */
} QvrAppGroupPerm;

typedef struct QvrViewText {
  uint32_t id;           /* the user it belongs to; 0 for the application's own */
  char* text;            /* limit 32701 */
} QvrViewText;

typedef struct QvrAppInfo {
  uint32_t aid;
  char name[61];
  char description[121];
  char* alias;           /* application identifier text, limit 255 */
  char docType;
  char docCompType;
  char resCompType;
  char idxType;
  uint32_t compObjSize;
  uint32_t pid;
  char* options;         /* the option text, limit 32701 */
  char* indexer;         /* limit 32701 */
  char* preprocessor;    /* limit 32701 */
  QvrViewText userView;  /* inline */
} QvrAppInfo;

struct QvrAppGroupInfo {
  uint32_t agid;
  char name[61];
  char description[121];
  char agidName[9];
  uint16_t type;         /* 0x08: external cache exit */
  uint8_t dbSeg;
  uint32_t segRows;
  char annType;
  uint32_t sid;
  char expireType;
  uint32_t dbExpDate;
  uint32_t dbMgrtDate;
  uint32_t reimportExpDate;
  uint32_t smCacheDoc;
  uint32_t mgrtCacheDate;
  uint32_t log;
  uint32_t objSize;
  int32_t reserved;
  uint16_t fieldCount;
  QvrAppGroupField* fields;   /* the index fields; they type hit records */
  uint16_t appCount;
  QvrAppInfo* apps;
  QvrAppGroupPerm perm;       /* inline: the asking user's or group's permission */
};

/* The field maps of one application group of a folder: one entry per folder field. */
typedef struct QvrFolderGroupMaps {
  uint16_t count;
  QvrFolderFieldMap* entries;
} QvrFolderGroupMaps;

typedef struct QvrFolderInfo {
  uint32_t fid;
  char name[61];
  char description[121];
  uint8_t annSearch;
  QvrFolderPerm perm;         /* inline */
  uint16_t fieldCount;
  QvrFolderField* fields;
  uint16_t groupCount;
  QvrAppGroupInfo* groups;
  QvrFolderGroupMaps* maps;   /* groupCount entries, allocated with the groups */
} QvrFolderInfo;

typedef struct QvrStorageNodeInfo {
  int16_t nid;
  char name[61];
  char description[121];
  char logon[21];
  char password[21];          /* the node's storage logon, in normal string mode */
  char server[255];
  uint32_t status;
  int16_t secNid;
} QvrStorageNodeInfo;

typedef struct QvrStorageSetInfo {
  uint32_t sid;
  char name[61];
  char description[121];
  char loadType;
  uint16_t nodeCount;
  QvrStorageNodeInfo* nodes;
} QvrStorageSetInfo;

typedef struct QvrPrinterInfo {
  uint32_t pid;
  char name[61];
  char description[121];
  char destination[17];
  char kind;             /* 'P' printer, 'F' fax, 'I' */
} QvrPrinterInfo;

typedef struct QvrProfileInfo {
  uint32_t ownerUid;     /* 0 public */
  char name[61];
  char kind;             /* 'F' fax, 'P' print */
  char* options;         /* the profile's texts, limit 32701 */
} QvrProfileInfo;

struct QvrSystemParms {
  int32_t passwdExp;     /* days; below 0 no expiry */
  uint16_t passwdMinLen;
  int64_t timeOut;
  uint32_t syslogMask;
  uint32_t exitlogMask;
  uint32_t sysMask;
};

typedef struct QvrNamedQuery {
  uint32_t ownerId;      /* 0 public */
  uint32_t folderId;
  char name[61];
  char* criteria;        /* limit 32701 */
} QvrNamedQuery;

typedef struct QvrServerNote {
  uint32_t owner;        /* 0 public, else the group or user the note is restricted to */
  char userId[21];       /* author */
  uint32_t flags;        /* copy 0x1 / 0x2, kind 0x4 text / 0x8 graphic */
  int64_t dateTime;      /* stamped by the server when the note is added */
  uint32_t position1;
  char* text;            /* limit 32701 */
  uint32_t position2;
  uint32_t position3;
  uint8_t attributes[32];/* colour code and reserved bytes */
  void* graphicData;     /* travels only with 64-bit numbers */
  uint32_t graphicLength;
} QvrServerNote;

typedef struct QvrSegmentInfo {
  uint32_t agid;
  char name[19];
  int64_t startDate;
  int64_t stopDate;
  int64_t postDate;
  int64_t closedDate;
  int64_t reimportedDate;
  int64_t lastUpdate;
  int64_t lastBackup;
  int64_t lastStats;
  uint32_t mask;
  uint32_t insRows;
  uint32_t updRows;
  uint32_t delRows;
  uint32_t modRows;
  uint32_t maxRows;
} QvrSegmentInfo;

/* The load record of requests 57, 58, 89, 90 and 103. The client reads none
 * of its numbers; it hands them between the server and the load programs. */
typedef struct QvrLoadInfo {
  uint32_t number;
  int16_t short1;
  int16_t short2;
  char loadId[12];
  int64_t long1;
  int64_t long2;
  int64_t long3;
} QvrLoadInfo;

typedef struct QvrResourceInfo {
  int32_t rid;
  int32_t agid;
  uint16_t priNid;
  uint16_t secNid;
  uint8_t compression;   /* numeric compression code of the stored resource */
} QvrResourceInfo;

typedef struct QvrDocLocator {
  char objName[12];      /* a '$' marks a large object stored in parts */
  uint32_t off;          /* place of the document in the decompressed object */
  uint32_t len;
  uint32_t compOff;      /* place in the stored object */
  uint32_t compLen;
  char annot;            /* 'Y' notes, 'N' none, else not fetched yet */
  char compType;         /* QvrCompressType letter of the object */
  int32_t rid;
  uint16_t priNid;
  uint16_t secNid;
  char* objText;         /* travels only with extended hit records; owned */
} QvrDocLocator;

/* Kinds of a document record. */
enum {
  QVR_DOC_KIND_WIRE = 0,     /* as decoded: every part allocated on its own */
  QVR_DOC_KIND_PACKED = 1,   /* one block with room for the longest value of every 'S' field */
  QVR_DOC_KIND_COMPACT = 2   /* one block, texts packed tight */
};

typedef struct QvrDocRecord {
  uint8_t kind;          /* QVR_DOC_KIND_* */
  uint8_t source;        /* storage source; travels only with extended hit records */
  char docText[19];
  QvrValue* values;      /* one cell per field of the group, or none */
  QvrDocLocator* locator;
} QvrDocRecord;

typedef struct QvrDocChain {
  QvrDocRecord doc;      /* inline */
  struct QvrDocChain* next;
} QvrDocChain;

/* The documents of request 103, kept in blocks of QVR_DOC_BLOCK records
 * (the last block holds the rest). */
enum { QVR_DOC_BLOCK = 1000 };
typedef struct QvrDocBlockList {
  uint32_t count;
  QvrDocRecord** blocks;
} QvrDocBlockList;

typedef struct QvrQueryField {
  char name[19];
  char type;
  uint16_t op;           /* search operator bits */
  QvrValue value1;
  QvrValue value2;
} QvrQueryField;

typedef struct QvrTextSearchTerm {
  uint16_t word;
  char* text;
  struct QvrTextSearchTerm* next;
} QvrTextSearchTerm;

typedef struct QvrNoteFilter {
  int32_t value;
  char flag;
  char* text;
} QvrNoteFilter;

/* A typed insert of a system-log message. */
typedef struct QvrMsgParm {
  char type;             /* 'B', 'D', 'I', 'N', 'S'; 'V' empty slot */
  char* text;            /* 'S' only */
  char formatted[36];    /* the value as text for the other letters; 33 bytes travel */
} QvrMsgParm;

enum { QVR_MSG_PARM_MAX = 9 };

typedef struct QvrAppGroupChain {
  QvrAppGroupInfo* group;
  struct QvrAppGroupChain* next;
} QvrAppGroupChain;

/* One permission that a holder (a user, or a group when the id is above
 * 80000) holds on a user: bit 0x1 see the user, 0x2 change and delete him.
 * The user it applies to travels first. */
typedef struct QvrIdPerm {
  uint32_t targetId;
  uint32_t holderId;
  uint32_t perms;
} QvrIdPerm;

/* ---- Codecs ------------------------------------------------------------ */

bool QvrXdr_UserInfo(QvrXdrStream* s, void* record);
bool QvrXdr_GroupInfo(QvrXdrStream* s, void* record);
bool QvrXdr_FolderPerm(QvrXdrStream* s, void* record);
bool QvrXdr_FolderFieldMap(QvrXdrStream* s, void* record);
/* The folder field with its value part by TYPE and QUAL: 'N' then (unless
 * QUAL is 'B' or a date) 'I', then 'B', then 'D'; a date qualifier adds the
 * date part after the first numeric pair. */
bool QvrXdr_FolderField(QvrXdrStream* s, void* record);
bool QvrXdr_FolderInfoFull(QvrXdrStream* s, void* record);
bool QvrXdr_FolderInfoList(QvrXdrStream* s, void* record);
bool QvrXdr_AppGroupField(QvrXdrStream* s, void* record);
bool QvrXdr_AppGroupPerm(QvrXdrStream* s, void* record);
bool QvrXdr_ViewText(QvrXdrStream* s, void* record);
bool QvrXdr_AppInfo(QvrXdrStream* s, void* record);
bool QvrXdr_AppGroupInfo(QvrXdrStream* s, void* record);
bool QvrXdr_StorageNodeInfo(QvrXdrStream* s, void* record);
bool QvrXdr_StorageSetInfo(QvrXdrStream* s, void* record);
bool QvrXdr_PrinterInfo(QvrXdrStream* s, void* record);
bool QvrXdr_ProfileInfo(QvrXdrStream* s, void* record);
bool QvrXdr_SystemParms(QvrXdrStream* s, void* record);
/* QvrLogonInfo, long form (logon reply) and short form (request headers:
 * the last activity as one unit of its low 32 bits, sign-extended back). */
bool QvrXdr_LogonInfoLong(QvrXdrStream* s, void* record);
bool QvrXdr_LogonInfoShort(QvrXdrStream* s, void* record);
bool QvrXdr_NamedQuery(QvrXdrStream* s, void* record);
bool QvrXdr_ServerNote(QvrXdrStream* s, void* record);
bool QvrXdr_SegmentInfo(QvrXdrStream* s, void* record);
bool QvrXdr_LoadInfo(QvrXdrStream* s, void* record);
bool QvrXdr_ResourceInfo(QvrXdrStream* s, void* record);
bool QvrXdr_DocLocator(QvrXdrStream* s, void* record);
/* A document typed by the stream's current group. A packed record (kind 1
 * or 2) owns no separate parts: freeing it frees only its locator's object
 * text. Decoding into a packed record of kind 1 writes the 'S' values into
 * their slots (the field's STRING_LEN + 1 bytes, at most 255); a compact
 * record (kind 2) cannot be decoded into. */
bool QvrXdr_DocRecord(QvrXdrStream* s, void* record);
/* The chain record: its document inline, then the optional next link. */
bool QvrXdr_DocChain(QvrXdrStream* s, void* record);
bool QvrXdr_DocBlockList(QvrXdrStream* s, void* record);
/* Without 64-bit numbers a 'B' criterion goes out as 'I' with the low 32 bits
 * of each value, and the caller's record is left in that form. */
bool QvrXdr_QueryField(QvrXdrStream* s, void* record);
bool QvrXdr_TextSearchTerm(QvrXdrStream* s, void* record);
bool QvrXdr_NoteFilter(QvrXdrStream* s, void* record);
bool QvrXdr_MsgParm(QvrXdrStream* s, void* record);
bool QvrXdr_AppGroupChain(QvrXdrStream* s, void* record);
bool QvrXdr_IdPerm(QvrXdrStream* s, void* record);

/* Chains as they travel in payloads: an optional head, then links. Coded
 * link by link, never by recursion, so a long chain costs no stack. */
bool QvrXdr_OptDocChain(QvrXdrStream* s, QvrDocChain** head);
bool QvrXdr_OptTextSearchTerms(QvrXdrStream* s, QvrTextSearchTerm** head);
bool QvrXdr_OptAppGroupChain(QvrXdrStream* s, QvrAppGroupChain** head);

/* An optional document typed by `group` (the stream's group is restored). */
bool QvrXdr_OptDocRecord(QvrXdrStream* s, QvrDocRecord** doc, const QvrAppGroupInfo* group);

/* Frees a decoded hit record and all it owns, typed by the group's fields;
 * empties *record. */
void QvrXdr_FreeHitRecord(const QvrAppGroupInfo* group, QvrDocRecord** record);

/* The record in a document block list, by its index. */
QvrDocRecord* QvrXdr_DocBlockAt(const QvrDocBlockList* list, uint32_t index);

#ifdef __cplusplus
}
#endif

#endif
