/* Request and reply records: the fixed headers, the request codes and the
 * payload of every code.
 *
 * Every message between client and server is one request record or one
 * reply record: a header, then a payload whose shape the request code
 * decides. QvrXdr_EncodeRequest and QvrXdr_DecodeReply code both halves in
 * all three operations of the stream (wire_stream.h): the client encodes
 * requests and decodes replies, and the same two functions decode requests
 * and encode replies for a server or a test that stands in for one.
 *
 * Payloads. Each request code has one argument record in QvrRequestArgs and
 * each reply code one in QvrReplyArgs; the table at each record names the
 * codes that use it and what travels. Items travel in the order of the
 * record's fields unless its comment says otherwise. Pointers to records are
 * optional records on the wire (a presence word, then the record); records
 * held inline travel without presence word.
 *
 * Ownership. In a request that the engine fills, every pointer is the
 * caller's: nothing frees it. Records produced by a decode (a decoded reply,
 * or a decoded request on the server side) own what they point to and are
 * released with QvrXdr_Free(QvrXdr_Reply, &reply) or
 * QvrXdr_Free(QvrXdr_Request, &request). Only the borrowed pointers said so
 * below (the session, the query group of a hit reply, the current group of a
 * list-streamed piece) are never freed.
 */
#ifndef OSTRELL_TAV_CS_WIRE_REQUEST_HEADERS_H
#define OSTRELL_TAV_CS_WIRE_REQUEST_HEADERS_H

#include <stdint.h>

#include "tav/cs/wire/qvrsession.h"
#include "tav/cs/wire/server_records.h"
#include "tav/cs/wire/wire_stream.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Request codes ------------------------------------------------------ */

typedef enum QvrRequestCode {
  QVR_REQ_PROTOCOL_LEVEL = 0,
  QVR_REQ_CONTINUE = 1,
  QVR_REQ_RESYNC = 2,
  QVR_REQ_LOGON = 3,
  QVR_REQ_LOGOFF = 4,
  QVR_REQ_DISCONNECT = 5,
  QVR_REQ_ADD_USER = 6,
  QVR_REQ_DELETE_USER = 7,
  QVR_REQ_UPDATE_USER = 8,
  QVR_REQ_LIST_USERS = 9,
  QVR_REQ_ADD_GROUP = 10,
  QVR_REQ_DELETE_GROUP = 11,
  QVR_REQ_UPDATE_GROUP = 12,
  QVR_REQ_LIST_GROUPS = 13,
  QVR_REQ_ADD_GROUP_MEMBER = 14,
  QVR_REQ_DELETE_GROUP_MEMBER = 15,
  QVR_REQ_ADD_FOLDER = 16,
  QVR_REQ_DELETE_FOLDER = 17,
  QVR_REQ_UPDATE_FOLDER = 18,
  QVR_REQ_LIST_FOLDERS = 19,
  QVR_REQ_FOLDER_DEFINITION = 20,
  QVR_REQ_ADD_FOLDER_PERM = 21,
  QVR_REQ_DELETE_FOLDER_PERM = 22,
  QVR_REQ_UPDATE_FOLDER_PERM = 23,
  QVR_REQ_LIST_FOLDER_PERMS = 24,
  QVR_REQ_ADD_FOLDER_GROUP_LINK = 25,
  QVR_REQ_DELETE_FOLDER_GROUP_LINK = 26,
  QVR_REQ_UPDATE_FOLDER_GROUP_LINK = 27,
  QVR_REQ_ADD_APP_GROUP = 28,
  QVR_REQ_DELETE_APP_GROUP = 29,
  QVR_REQ_UPDATE_APP_GROUP = 30,
  QVR_REQ_LIST_APP_GROUPS = 31,
  QVR_REQ_GET_APP_GROUP = 32,
  QVR_REQ_ADD_APP_GROUP_PERM = 33,
  QVR_REQ_DELETE_APP_GROUP_PERM = 34,
  QVR_REQ_UPDATE_APP_GROUP_PERM = 35,
  QVR_REQ_LIST_APP_GROUP_PERMS = 36,
  QVR_REQ_SPARE_37 = 37,
  QVR_REQ_ADD_APP = 38,
  QVR_REQ_DELETE_APP = 39,
  QVR_REQ_UPDATE_APP = 40,
  QVR_REQ_ADD_USER_VIEW = 41,
  QVR_REQ_DELETE_USER_VIEWS = 42,
  QVR_REQ_UPDATE_USER_VIEW = 43,
  QVR_REQ_LIST_USER_VIEWS = 44,
  QVR_REQ_SPARE_45 = 45,
  QVR_REQ_ADD_STORAGE_NODE = 46,
  QVR_REQ_DELETE_STORAGE_NODE = 47,
  QVR_REQ_UPDATE_STORAGE_NODE = 48,
  QVR_REQ_ADD_STORAGE_SET = 49,
  QVR_REQ_DELETE_STORAGE_SET = 50,
  QVR_REQ_UPDATE_STORAGE_SET = 51,
  QVR_REQ_LIST_STORAGE_SETS = 52,
  QVR_REQ_GET_STORAGE_SET = 53,
  QVR_REQ_SPARE_STORE_54 = 54,
  QVR_REQ_DELETE_DOCUMENT = 55,
  QVR_REQ_UPDATE_DOC_INDEX = 56,
  QVR_REQ_LOAD_INDEX_ROWS_57 = 57,
  QVR_REQ_SPARE_58 = 58,
  QVR_REQ_FOLDER_QUERY_59 = 59,
  QVR_REQ_DOCUMENT_DATA_60 = 60,
  QVR_REQ_PRINT_ONE_DOCUMENT = 61,
  QVR_REQ_RESOURCE_DATA = 62,
  QVR_REQ_SPARE_63 = 63,
  QVR_REQ_RESOURCE_INFO = 64,
  QVR_REQ_SPARE_65 = 65,
  QVR_REQ_SPARE_66 = 66,
  QVR_REQ_ADD_NOTE = 67,
  QVR_REQ_DELETE_NOTE = 68,
  QVR_REQ_RETRIEVE_NOTES = 69,
  QVR_REQ_ADD_NAMED_QUERY = 70,
  QVR_REQ_UPDATE_NAMED_QUERY = 71,
  QVR_REQ_DELETE_NAMED_QUERY = 72,
  QVR_REQ_LIST_NAMED_QUERIES = 73,
  QVR_REQ_LIST_SEGMENTS = 74,
  QVR_REQ_ADD_PRINTER = 75,
  QVR_REQ_DELETE_PRINTER = 76,
  QVR_REQ_UPDATE_PRINTER = 77,
  QVR_REQ_LIST_PRINTERS = 78,
  QVR_REQ_ADD_PROFILE = 79,
  QVR_REQ_DELETE_PROFILE = 80,
  QVR_REQ_UPDATE_PROFILE = 81,
  QVR_REQ_LIST_PROFILES = 82,
  QVR_REQ_UPDATE_SYSTEM_PARMS = 83,
  QVR_REQ_GET_SYSTEM_PARMS = 84,
  QVR_REQ_CDROM_ID = 85,
  QVR_REQ_NEXT_LOAD_ID = 86,
  QVR_REQ_STORE_OBJECT = 87,
  QVR_REQ_OBJECT_DATA = 88,
  QVR_REQ_UNLOAD_OBJECTS = 89,
  QVR_REQ_SPARE_90 = 90,
  QVR_REQ_SYSLOG_MESSAGE = 91,
  QVR_REQ_SPARE_92 = 92,
  QVR_REQ_SERVER_PRINT = 93,
  QVR_REQ_REFUSED_94 = 94,
  QVR_REQ_SPARE_STORE_95 = 95,
  QVR_REQ_STORE_DOCUMENT = 96,
  QVR_REQ_BULK_RETRIEVAL = 97,
  QVR_REQ_REFUSED_98 = 98,
  QVR_REQ_UPDATE_NOTE = 99,
  QVR_REQ_FOLDER_QUERY_100 = 100,
  QVR_REQ_DOCUMENT_DATA = 101,
  QVR_REQ_LOCATE_OBJECT = 102,
  QVR_REQ_LOAD_INDEX_ROWS = 103,
  QVR_REQ_BULK_TEXT_SEARCH = 104,
  QVR_REQ_SPARE_105 = 105,
  QVR_REQ_SPARE_106 = 106,
  QVR_REQ_SPARE_107 = 107,
  QVR_REQ_WINDOWS_LOGON_STEP = 108,
  QVR_REQ_AFTER_LOGON = 109,
  QVR_REQ_TEXT_LENGTH = 110,
  QVR_REQ_OBJECT_TO_CALLBACK = 111,
  QVR_REQ_FOLDER_QUERY = 112,
  QVR_REQ_ADD_PRINTER_PERM = 113,
  QVR_REQ_DELETE_PRINTER_PERM = 114,
  QVR_REQ_LIST_PRINTER_PERMS = 115,
  QVR_REQ_FREE_ID = 116,
  QVR_REQ_ADD_ID_PERM = 117,
  QVR_REQ_DELETE_ID_PERM = 118,
  QVR_REQ_UPDATE_ID_PERM = 119,
  QVR_REQ_LIST_ID_PERMS = 120,
  QVR_REQ_LAST = 120
} QvrRequestCode;

/* True for the codes that can be coded: 0 to 120 except 94 and 98. */
bool QvrXdr_IsCodableCode(uint32_t code);

/* Header word C in requests, and in continue and resync messages. */
#define QVR_HEADER_WORD_C_REQUEST 0xFFFFFFFFu
#define QVR_HEADER_WORD_C_CONTROL 0u
/* Bit 0 of the reply flags word: close the connection after this request. */
#define QVR_REPLY_FLAG_CLOSE 0x1u
/* The first i32 of a streamed piece: the descriptor, or a data piece. */
enum { QVR_PIECE_DATA = 0, QVR_PIECE_FIRST = 1 };

/* ---- Request argument records ------------------------------------------- */

/* 0: the protocol level. */
typedef struct QvrLevelArgs { uint32_t level; } QvrLevelArgs;

/* 3: user id and password, both complemented on the wire. */
typedef struct QvrLogonArgs { char userId[21]; char password[21]; } QvrLogonArgs;

/* 6 add user, 7 delete user. */
typedef struct QvrUserArgs { QvrUserInfo* user; } QvrUserArgs;

/* 8: the user, the new password (complemented), an i32. */
typedef struct QvrUpdateUserArgs {
  QvrUserInfo* user;
  char newPassword[21];
  int32_t value;
} QvrUpdateUserArgs;

/* 9 list users, 13 list groups: text, text, u32, u32. */
typedef struct QvrListArgs {
  char* text1;
  char* text2;
  uint32_t value1;
  uint32_t value2;
} QvrListArgs;

/* 10 add group, 11 delete group; 12 update group (with the u32). */
typedef struct QvrGroupArgs { QvrGroupInfo* group; uint32_t value; } QvrGroupArgs;

/* 14 add group member, 15 delete group member. */
typedef struct QvrGroupMemberArgs { QvrGroupInfo* group; QvrUserInfo* user; } QvrGroupMemberArgs;

/* 16 add folder, 18 update folder (full form); 21 add and 23 update folder
 * permission (full form, then the u32). */
typedef struct QvrFolderArgs { QvrFolderInfo* folder; uint32_t value; } QvrFolderArgs;

/* One u32: 17 delete folder, 24 list folder permissions, 36 list
 * application-group permissions, 53 get storage set, 65, 66, 73 list named
 * queries, 86 next load id, 120 list id permissions; 116 free id (as i32). */
typedef struct QvrIdArgs { uint32_t id; } QvrIdArgs;

/* Two u32: 22, 34, 37, 39, 44, 64. Three u32: 26, 42, 45. */
typedef struct QvrIdsArgs { uint32_t id1; uint32_t id2; uint32_t id3; } QvrIdsArgs;

/* 19 list folders: three texts. */
typedef struct QvrTextsArgs { char* text1; char* text2; char* text3; } QvrTextsArgs;

/* 20 folder definition, 32 get application group: u32, text. */
typedef struct QvrIdTextArgs { uint32_t id; char* text; } QvrIdTextArgs;

/* 25 add folder-group link: ids[0..2], then the map entries; 27 update
 * folder-group link: ids[0..1], then the map entries. 26 uses QvrIdsArgs. */
typedef struct QvrFolderLinkArgs {
  uint32_t ids[3];
  uint16_t mapCount;
  QvrFolderFieldMap* maps;
} QvrFolderLinkArgs;

/* 29 delete application group; 28 add and 30 update (then the u32). */
typedef struct QvrAppGroupArgs { QvrAppGroupInfo* group; uint32_t value; } QvrAppGroupArgs;

/* 31 list application groups: i32, text, text, u32. */
typedef struct QvrListAppGroupsArgs {
  int32_t kind;
  char* text1;
  char* text2;
  uint32_t value;
} QvrListAppGroupsArgs;

/* 33 add, 35 update application-group permission: u32, the permission, u32. */
typedef struct QvrAppGroupPermArgs {
  uint32_t agid;
  QvrAppGroupPerm* perm;
  uint32_t value;
} QvrAppGroupPermArgs;

/* 38 add, 40 update application: group id, then the application. */
typedef struct QvrAppArgs { uint32_t agid; QvrAppInfo* app; } QvrAppArgs;

/* 41 add, 43 update user view: u32, u32, the view, u32. */
typedef struct QvrViewArgs {
  uint32_t id1;
  uint32_t id2;
  QvrViewText* view;
  uint32_t value;
} QvrViewArgs;

/* 46 add, 47 delete, 48 update storage node: the node, then a u32. */
typedef struct QvrStorageNodeArgs { QvrStorageNodeInfo* node; uint32_t value; } QvrStorageNodeArgs;

/* 49 add, 50 delete, 51 update storage set. */
typedef struct QvrStorageSetArgs { QvrStorageSetInfo* set; } QvrStorageSetArgs;

/* 54, 95 and 96, streamed stores. The descriptor (piece 1): group, chain,
 * primary node, secondary node, locator, [96: size as a long], compression
 * letter, option byte, i32 more (1 when data pieces follow). A data piece
 * (piece 0): the data as counted opaque. */
typedef struct QvrStoreArgs {
  int32_t piece;
  QvrAppGroupInfo* group;
  QvrDocChain* chain;
  QvrStorageNodeInfo* primary;
  QvrStorageNodeInfo* secondary;
  QvrDocLocator* locator;
  int64_t size;
  uint8_t compression;
  uint8_t option;
  int32_t more;
  void* data;
  uint32_t dataLength;
} QvrStoreArgs;

/* 55 delete document, 61 one-document print or fax. */
typedef struct QvrDocArgs { QvrAppGroupInfo* group; QvrDocRecord* doc; } QvrDocArgs;

/* 56 update document index: the group, the old values, the new values. */
typedef struct QvrUpdateIndexArgs {
  QvrAppGroupInfo* group;
  QvrDocRecord* oldDoc;
  QvrDocRecord* newDoc;
} QvrUpdateIndexArgs;

/* 57 and 103 load index rows: group, chain, [103: block list], segment,
 * load record, u32. */
typedef struct QvrLoadRowsArgs {
  QvrAppGroupInfo* group;
  QvrDocChain* chain;
  QvrDocBlockList* blocks;
  QvrSegmentInfo* segment;
  QvrLoadInfo* load;
  uint32_t value;
} QvrLoadRowsArgs;

/* 58: group, load record. 89 unload objects: group, node, load record.
 * 90: load record only. */
typedef struct QvrLoadArgs {
  QvrAppGroupInfo* group;
  QvrStorageNodeInfo* node;
  QvrLoadInfo* load;
} QvrLoadArgs;

/* 59, 100, 112 folder queries: group, WHERE text, criterion, byte;
 * 100 and 112 add the text-search chain and a byte; 112 adds the note filter. */
typedef struct QvrQueryArgs {
  QvrAppGroupInfo* group;
  char* where;
  QvrQueryField* field;
  uint8_t flag1;
  QvrTextSearchTerm* terms;
  uint8_t flag2;
  QvrNoteFilter* noteFilter;
} QvrQueryArgs;

/* 60 and 101 document data: group, document, application, node, resource,
 * view letter, compression letter, notes wanted. */
typedef struct QvrDocDataArgs {
  QvrAppGroupInfo* group;
  QvrDocRecord* doc;
  QvrAppInfo* app;
  QvrStorageNodeInfo* node;
  QvrResourceInfo* resource;
  char view;
  char compression;
  char notes;
} QvrDocDataArgs;

/* 62 resource data: group, node, compression letter, resource.
 * 63: the resource only. */
typedef struct QvrResourceDataArgs {
  QvrAppGroupInfo* group;
  QvrStorageNodeInfo* node;
  uint8_t compression;
  QvrResourceInfo* resource;
} QvrResourceDataArgs;

/* 67 add, 68 delete, 99 update note: group, document, note. */
typedef struct QvrNoteArgs {
  QvrAppGroupInfo* group;
  QvrDocRecord* doc;
  QvrServerNote* note;
} QvrNoteArgs;

/* 69 retrieve notes: group id, locator, i32 (1 when the caller gave a note callback). */
typedef struct QvrRetrieveNotesArgs {
  uint32_t agid;
  QvrDocLocator* locator;
  int32_t withCallback;
} QvrRetrieveNotesArgs;

/* 70 add, 71 update named query. */
typedef struct QvrNamedQueryArgs { QvrNamedQuery* query; } QvrNamedQueryArgs;

/* 72 delete named query: u32, u32, text. */
typedef struct QvrDeleteNamedQueryArgs { uint32_t id1; uint32_t id2; char* name; } QvrDeleteNamedQueryArgs;

/* One text: 74 list segments, 110 text length, 111 object to callback.
 * 106: the group, then the text. */
typedef struct QvrTextArgs { QvrAppGroupInfo* group; char* text; } QvrTextArgs;

/* 75 add, 76 delete, 77 update printer, 115 list printer permissions. */
typedef struct QvrPrinterArgs { QvrPrinterInfo* printer; } QvrPrinterArgs;

/* 79 add, 80 delete, 81 update fax/print profile. */
typedef struct QvrProfileArgs { QvrProfileInfo* profile; } QvrProfileArgs;

/* 83 update system parameters. */
typedef struct QvrSystemParmsArgs { QvrSystemParms* parms; } QvrSystemParmsArgs;

/* 87 store object, streamed. Descriptor: group, primary, secondary, target
 * byte, object name, compression letter, option byte, long. Data piece: the
 * data as counted opaque. */
typedef struct QvrStoreObjectArgs {
  int32_t piece;
  QvrAppGroupInfo* group;
  QvrStorageNodeInfo* primary;
  QvrStorageNodeInfo* secondary;
  uint8_t targets;
  char* objName;
  uint8_t compression;
  uint8_t option;
  int64_t value;
  void* data;
  uint32_t dataLength;
} QvrStoreObjectArgs;

/* 88 object data: group, primary, secondary, source byte, object name,
 * offset, length. 102 locate object: group, primary, secondary, source byte,
 * document, object name, offset, length (the document comes before the name). */
typedef struct QvrObjectArgs {
  QvrAppGroupInfo* group;
  QvrStorageNodeInfo* primary;
  QvrStorageNodeInfo* secondary;
  uint8_t sources;
  QvrDocRecord* doc;
  char* objName;
  uint32_t offset;
  uint32_t length;
} QvrObjectArgs;

/* 91 system-log message, streamed. Descriptor: catalogue index, the
 * parameters (at most 9), locator, compression letter, i32 more. Data piece:
 * counted opaque. */
typedef struct QvrLogMessageArgs {
  int32_t piece;
  int32_t index;
  uint16_t parmCount;
  QvrMsgParm* parms;
  QvrDocLocator* locator;
  uint8_t compression;
  int32_t more;
  void* data;
  uint32_t dataLength;
} QvrLogMessageArgs;

/* 92, 93, 97 and 104, list-streamed. Descriptor (piece 1): 92 and 97 an i32
 * and a byte (value, flag); 93 the printer and two texts; 104 the
 * text-search chain. Per document (piece 0): i32 changed (1 when the group
 * travels), the group (only after 1), for 93 and 104 the application
 * (absent when unchanged), the document, for 92, 97 and 104 a u32. The final
 * piece has changed 0, no records and the u32 0.
 *
 * When no group travels, the document is typed by the request record's
 * currentGroup (the last group sent or received). A decode starts the
 * payload from zero, so a decoded piece never points at an earlier piece's
 * group. */
typedef struct QvrListPieceArgs {
  int32_t piece;
  int32_t value;
  uint8_t flag;
  QvrPrinterInfo* printer;
  char* text1;
  char* text2;
  QvrTextSearchTerm* terms;
  int32_t changed;
  QvrAppGroupInfo* group;
  QvrAppInfo* app;
  QvrDocRecord* doc;
  uint32_t docValue;
} QvrListPieceArgs;

/* 105: group, u32, long. */
typedef struct QvrSpare105Args { QvrAppGroupInfo* group; uint32_t value; int64_t longValue; } QvrSpare105Args;

/* 107: group chain, i32, u32, long, i32, i32, i32. */
typedef struct QvrSpare107Args {
  QvrAppGroupChain* chain;
  int32_t value1;
  uint32_t value2;
  int64_t longValue;
  int32_t value3;
  int32_t value4;
  int32_t value5;
} QvrSpare107Args;

/* 108 integrated logon step: token flag; with 1 the client token (counted
 * opaque), with 0 the user id (complemented). */
typedef struct QvrTokenArgs {
  int32_t tokenFlag;
  void* token;
  uint32_t tokenLength;
  char userId[21];
} QvrTokenArgs;

/* 113 add, 114 delete printer permission: printer, user, group. */
typedef struct QvrPrinterPermArgs {
  QvrPrinterInfo* printer;
  QvrUserInfo* user;
  QvrGroupInfo* group;
} QvrPrinterPermArgs;

/* 117 add, 119 update id permission (then the u32); 118 delete. */
typedef struct QvrIdPermArgs {
  QvrUserInfo* user1;
  QvrUserInfo* user2;
  QvrGroupInfo* group;
  uint32_t value;
} QvrIdPermArgs;

typedef union QvrRequestArgs {
  QvrLevelArgs level;                 /* 0 */
  QvrLogonArgs logon;                 /* 3 */
  QvrUserArgs user;                   /* 6, 7 */
  QvrUpdateUserArgs updateUser;       /* 8 */
  QvrListArgs list;                   /* 9, 13 */
  QvrGroupArgs group;                 /* 10, 11, 12 */
  QvrGroupMemberArgs groupMember;     /* 14, 15 */
  QvrFolderArgs folder;               /* 16, 18, 21, 23 */
  QvrIdArgs id;                       /* 17, 24, 36, 53, 65, 66, 73, 86, 116, 120 */
  QvrIdsArgs ids;                     /* 22, 26, 34, 37, 39, 42, 44, 45, 64 */
  QvrTextsArgs texts;                 /* 19 */
  QvrIdTextArgs idText;               /* 20, 32 */
  QvrFolderLinkArgs folderLink;       /* 25, 27 */
  QvrAppGroupArgs appGroup;           /* 28, 29, 30 */
  QvrListAppGroupsArgs listAppGroups; /* 31 */
  QvrAppGroupPermArgs appGroupPerm;   /* 33, 35 */
  QvrAppArgs app;                     /* 38, 40 */
  QvrViewArgs view;                   /* 41, 43 */
  QvrStorageNodeArgs node;            /* 46, 47, 48 */
  QvrStorageSetArgs set;              /* 49, 50, 51 */
  QvrStoreArgs store;                 /* 54, 95, 96 */
  QvrDocArgs doc;                     /* 55, 61 */
  QvrUpdateIndexArgs updateIndex;     /* 56 */
  QvrLoadRowsArgs loadRows;           /* 57, 103 */
  QvrLoadArgs load;                   /* 58, 89, 90 */
  QvrQueryArgs query;                 /* 59, 100, 112 */
  QvrDocDataArgs docData;             /* 60, 101 */
  QvrResourceDataArgs resource;       /* 62, 63 */
  QvrNoteArgs note;                   /* 67, 68, 99 */
  QvrRetrieveNotesArgs retrieveNotes; /* 69 */
  QvrNamedQueryArgs namedQuery;       /* 70, 71 */
  QvrDeleteNamedQueryArgs deleteNamedQuery; /* 72 */
  QvrTextArgs text;                   /* 74, 106, 110, 111 */
  QvrPrinterArgs printer;             /* 75, 76, 77, 115 */
  QvrProfileArgs profile;             /* 79, 80, 81 */
  QvrSystemParmsArgs systemParms;     /* 83 */
  QvrStoreObjectArgs storeObject;     /* 87 */
  QvrObjectArgs object;               /* 88, 102 */
  QvrLogMessageArgs logMessage;       /* 91 */
  QvrListPieceArgs listPiece;         /* 92, 93, 97, 104 */
  QvrSpare105Args spare105;           /* 105 */
  QvrSpare107Args spare107;           /* 107 */
  QvrTokenArgs token;                 /* 108 */
  QvrPrinterPermArgs printerPerm;     /* 113, 114 */
  QvrIdPermArgs idPerm;               /* 117, 118, 119 */
} QvrRequestArgs;

/* ---- The request record ------------------------------------------------- */

/* The session part of a request header. */
typedef struct QvrSessionBlock {
  uint32_t options;      /* the first option word (QvrOptionFlags) */
  uint32_t clientKind;
  int32_t clientType;
  uint32_t clientCcsid;
  char userId[21];
  char accountInfo[61];
  uint32_t clientPid;
  QvrLogonInfo* logon;   /* short form */
} QvrSessionBlock;

typedef struct QvrRequest {
  /* Encoding: the session whose block, option words and level bits go out
   * (borrowed; absent for request 0 and for data pieces). */
  QvrSession* session;
  uint32_t code;         /* QvrRequestCode */
  uint32_t wordA;        /* window: data pieces sent before a continue reply */
  uint32_t wordB;        /* batch: replies before a continue request */
  uint32_t wordC;        /* QVR_HEADER_WORD_C_*; travels with QVR_OPT_LEVEL_842 */
  char* headerText;      /* always null */
  /* The session block when there is no session: what a decode received, or
   * what an encoder without a QvrSession sends. Owned by the record. A
   * decode starts from an empty record: everything but currentGroup is
   * overwritten, so what the record held must have been freed before. */
  QvrSessionBlock* block;
  uint32_t options2;     /* the second option word, when it travels */
  /* Borrowed, never coded: types the document of a list-streamed piece
   * that carries no group of its own (92, 93, 97, 104). */
  const QvrAppGroupInfo* currentGroup;
  /* The payload. A decode starts it from zero: whatever it held must have
   * been freed or taken over before. */
  QvrRequestArgs args;
} QvrRequest;

/* ---- Reply argument records --------------------------------------------- */

/* 3 logon. The user record inline; the user-id block; the logon info (long
 * form) and the system parameters as optional records; the server type;
 * then the server CCSID when the connection has the long logon reply, and
 * the client authority with QVR_OPT_LEVEL_8A0 (0 where they do not travel). */
typedef struct QvrLogonReply {
  QvrUserInfo user;
  char userId[21];
  char accountInfo[61];
  uint32_t clientPid;
  QvrLogonInfo* logon;
  QvrSystemParms* parms;
  int32_t serverType;
  uint32_t serverCcsid;
  uint32_t clientAuthority;
} QvrLogonReply;

/* 6 add user, 8 update user: the user, an i32. 9 list users: the user. */
typedef struct QvrUserReply { QvrUserInfo* user; int32_t value; } QvrUserReply;

/* One u32: 16, 38, 49, 75 new ids; 58, 66, 85, 87, 110, 115 (an id; the
 * list ends with 0xFFFFFFFF), 116. 109: the client authority, only with
 * QVR_OPT_LEVEL_8A0. */
typedef struct QvrValueReply { uint32_t value; } QvrValueReply;

/* 28 add application group: the new id and the short name of its tables. */
typedef struct QvrNewAppGroupReply { uint32_t agid; char agidName[9]; } QvrNewAppGroupReply;

/* 46 add storage node: the new node id (i16). */
typedef struct QvrNodeIdReply { int16_t nid; } QvrNodeIdReply;

/* 57 and 103: segment and load record inline, a u32. */
typedef struct QvrLoadRowsReply {
  QvrSegmentInfo segment;
  QvrLoadInfo load;
  uint32_t value;
} QvrLoadRowsReply;

/* 59, 100, 112: one hit per reply, typed by the reply record's queryGroup
 * and decoded into its hitTemplate when there is one. Absent: the list ends. */
typedef struct QvrHitReply {
  QvrDocRecord* doc;
} QvrHitReply;

/* Data streams. 60: compression letter, status byte, data. 101: the same
 * and a last byte (the storage source). 62: compression letter, data.
 * 88: data. 111: data, then a byte. A piece without data ends the stream. */
typedef struct QvrDataReply {
  uint8_t compression;
  uint8_t status;
  void* data;
  uint32_t length;
  uint8_t last;
} QvrDataReply;

/* 67 add note: the note id (long) the server stamped. */
typedef struct QvrNoteIdReply { int64_t noteId; } QvrNoteIdReply;

/* 69 retrieve notes: one note per reply, then a byte. */
typedef struct QvrNoteReply { QvrServerNote* note; uint8_t flag; } QvrNoteReply;

/* 86 next load id. */
typedef struct QvrLoadIdReply { char loadId[12]; } QvrLoadIdReply;

/* 92 and 97 bulk: a header reply (i32 1; u32; u32; byte; u32) per document,
 * then data replies (i32 0; data; compression letter). */
typedef struct QvrBulkReply {
  int32_t header;
  uint32_t value1;
  uint32_t value2;
  uint8_t flag;
  uint32_t value3;
  void* data;
  uint32_t length;
  uint8_t compression;
} QvrBulkReply;

/* 102 locate object: source byte, location text. */
typedef struct QvrLocateReply { uint8_t source; char* text; } QvrLocateReply;

/* 104 bulk text search: i32 (0 ends the list), u32. */
typedef struct QvrTextHitReply { int32_t found; uint32_t value; } QvrTextHitReply;

/* 108 integrated logon step: continue flag; with 1 the server token, with 0
 * the user id (complemented). */
typedef struct QvrTokenReply {
  int32_t more;
  void* token;
  uint32_t tokenLength;
  char userId[21];
} QvrTokenReply;

typedef union QvrReplyArgs {
  QvrLogonReply logon;                 /* 3 */
  QvrUserReply user;                   /* 6, 8, 9 */
  QvrGroupInfo* group;                 /* 10, 12, 13 */
  char* text;                          /* 11, 14, 15, 61 */
  QvrValueReply value;                 /* 16, 38, 49, 58, 66, 75, 85, 87, 109, 110, 115, 116 */
  QvrFolderInfo* folder;               /* 19 (list form), 20 (full form) */
  QvrFolderPerm* folderPerm;           /* 24 */
  QvrNewAppGroupReply newAppGroup;     /* 28 */
  QvrAppGroupInfo* appGroup;           /* 31, 32 */
  QvrAppGroupPerm* appGroupPerm;       /* 36, 37 */
  QvrViewText* view;                   /* 44, 45 */
  QvrNodeIdReply node;                 /* 46 */
  QvrStorageSetInfo* set;              /* 52, 53 */
  QvrLoadRowsReply loadRows;           /* 57, 103 */
  QvrHitReply hits;                    /* 59, 100, 112 */
  QvrDataReply data;                   /* 60, 62, 88, 101, 111 */
  QvrResourceInfo* resource;           /* 64, 65 */
  QvrNoteIdReply noteId;               /* 67 */
  QvrNoteReply note;                   /* 69 */
  QvrNamedQuery* namedQuery;           /* 73 */
  QvrSegmentInfo* segment;             /* 74 */
  QvrPrinterInfo* printer;             /* 78 */
  QvrProfileInfo* profile;             /* 82 */
  QvrSystemParms* parms;               /* 84 */
  QvrLoadIdReply loadId;               /* 86 */
  QvrBulkReply bulk;                   /* 92, 97 */
  QvrDocLocator locator;               /* 95, 96 (inline) */
  QvrLocateReply locate;               /* 102 */
  QvrTextHitReply textHit;             /* 104 */
  QvrTokenReply token;                 /* 108 */
  QvrIdPerm* idPerm;                   /* 120 */
} QvrReplyArgs;

typedef struct QvrReply {
  int32_t status;        /* the server's QvrReqRc; 0 success */
  uint32_t code;         /* the code answered; 1 continue reply, 2 resync reply */
  uint32_t flags;        /* QVR_REPLY_FLAG_* */
  char* messageText;     /* read and dropped: always null after a decode */
  char message[1025];    /* the server's message */
  /* Borrowed, never coded, for the query codes 59, 100 and 112: the
   * request's group, which types the hits, and a document record the hits
   * are decoded into (a packed template; none: each hit is allocated).
   * Freeing the reply leaves the template alone. They stay outside the
   * payload so that a reply of another code can never be decoded into them. */
  const QvrAppGroupInfo* queryGroup;
  QvrDocRecord* hitTemplate;
  /* The payload. A decode starts it from zero: whatever it held must have
   * been freed or taken over before. */
  QvrReplyArgs args;
} QvrReply;

/* ---- Coding ------------------------------------------------------------- */

/* Codes the request header and the payload of its code. Encoding refuses a
 * code above 120 and the codes 94 and 98 before writing anything; decoding
 * refuses them when it reads the code. With a session, encoding first copies
 * the session's level bits into the stream's flags and level (a request
 * without session leaves them as they were); decoding does the same from the
 * received session block and second option word. In the free operation the
 * session is left alone. */
bool QvrXdr_EncodeRequest(QvrXdrStream* stream, QvrRequest* request);

/* Codes the reply header and the payload of the code it carries. The flags
 * word travels when the connection reads it (QVR_OPT_LEVEL_842), the
 * message text and message when it reads the reply message
 * (QVR_OPT_LEVEL_8A0); a stream without connection always codes them. A
 * reply code above 120, 94 or 98 fails. */
bool QvrXdr_DecodeReply(QvrXdrStream* stream, QvrReply* reply);

/* QvrXdrCodec forms of the two, for QvrXdr_Free. */
bool QvrXdr_Request(QvrXdrStream* stream, void* request);
bool QvrXdr_Reply(QvrXdrStream* stream, void* reply);
bool QvrXdr_SessionBlock(QvrXdrStream* stream, void* block);

/* Copies the level bits of two option words into the stream's flags and
 * connection level, as the request encoder does. */
void QvrXdr_SetLevel(QvrXdrStream* stream, uint32_t options, uint32_t options2);

#ifdef __cplusplus
}
#endif

#endif
