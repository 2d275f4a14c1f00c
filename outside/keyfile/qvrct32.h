/* The keyed-file library qvrct32: fixed-record data files and keyed index
 * files, imported by ordinal.
 *
 * A caller binds the library by name ("QVRCT32.DLL", qvrct32.so here) and
 * takes every entry from its ordinal table (platform/os/ordinal_table.h); the
 * QVRKF_ORD_* constants are the ordinals and the QvrKf*Fn types their
 * signatures. Nothing is exported by name but the table.
 *
 * Files are reached through a file set (QvrKfSet): a small table of file
 * numbers that one caller owns, so that several segments can have their
 * files open at once, each under the same numbers. A data file takes one
 * number; an index file takes one number per member (its key), the file's
 * own number being that of member 0 and member k having number + k.
 *
 * Data file: a plain file of fixed-length records. A header (magic
 * "QVRKFDAT", record length and first position, big-endian) fills the first
 * record slots; records follow at positive multiples of the record length,
 * allocated one after another and never reused, so the n-th record (from 0)
 * lies at first + n x length. Positions are byte offsets of 32 bits; a file
 * stops growing before a position would pass 0xFFFFFFFF.
 *
 * Index file: an LMDB environment in one file (its lock file "<path>-lock"
 * beside it), one named database per member. A stored key is the value in
 * key form (QVRKF_ORD_KEY_FORM) followed by the record's position as 4
 * big-endian bytes; keys compare byte by byte over their whole declared
 * length, so equal values stay apart and lie in position order. A caller that
 * looks a value up fills those 4 bytes with 0 to land before every equal key
 * or with 0xFF to land after them. On a medium that cannot be written, such
 * as a CD-ROM, the file is opened read-only without a lock file.
 *
 * Results. Every call that does not return a position returns a 16-bit code,
 * QVRKF_OK on success. A call that returns a position returns 0 when there is
 * no such record or key; the set's status block (given to QVRKF_ORD_NEW_SET,
 * written by every call on the set) then holds QVRKF_OK for a plain miss and
 * an error code otherwise. Nothing here throws; a set is used by one thread at
 * a time, different sets may be used on different threads.
 */
#ifndef OSTRELL_OUTSIDE_KEYFILE_QVRCT32_H
#define OSTRELL_OUTSIDE_KEYFILE_QVRCT32_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The product name of the library, mapped to qvrct32.so by the platform layer. */
#define QVRKF_LIBRARY_NAME "QVRCT32.DLL"

/* Ordinals of the entries. */
enum {
  QVRKF_ORD_ADD_KEY = 2,
  QVRKF_ORD_NEW_SET = 10,
  QVRKF_ORD_FREE_SET = 11,
  QVRKF_ORD_CLOSE = 16,
  QVRKF_ORD_CREATE_DATA = 20,
  QVRKF_ORD_CREATE_INDEX = 22,
  QVRKF_ORD_DEFINE_MEMBER = 28,
  QVRKF_ORD_KEY_FORM = 32,
  QVRKF_ORD_FIRST_KEY = 55,
  QVRKF_ORD_KEY_AT_OR_ABOVE = 71,
  QVRKF_ORD_KEY_ABOVE = 73,
  QVRKF_ORD_START = 80,
  QVRKF_ORD_LAST_KEY = 86,
  QVRKF_ORD_KEY_AT_OR_BELOW = 89,
  QVRKF_ORD_KEY_BELOW = 91,
  QVRKF_ORD_NEW_RECORD = 94,
  QVRKF_ORD_NEXT_KEY = 97,
  QVRKF_ORD_OPEN = 100,
  QVRKF_ORD_PREVIOUS_KEY = 111,
  QVRKF_ORD_READ_RECORD = 123,
  QVRKF_ORD_STOP = 144,
  QVRKF_ORD_WRITE_RECORD = 164,
  QVRKF_ORD_REMOVE_KEY = 165,
  QVRKF_ORD_HINT_RECORDS = 170
};

/* Library codes. */
enum {
  QVRKF_OK = 0,
  QVRKF_ERR_ARGUMENT = 1,        /* a null pointer, a bad length, type or mode */
  QVRKF_ERR_NOT_STARTED = 2,     /* the library was not started */
  QVRKF_ERR_NO_MEMORY = 3,
  QVRKF_ERR_FILE_NUMBER = 4,     /* a number outside the set, or taken already */
  QVRKF_ERR_NOT_OPEN = 5,        /* no file is open under that number */
  QVRKF_ERR_WRONG_KIND = 6,      /* a record call on an index or a key call on a data file */
  QVRKF_ERR_EXISTS = 7,          /* creating a file that is there already */
  QVRKF_ERR_NOT_FOUND = 8,       /* opening a file that is not there */
  QVRKF_ERR_NO_FOLDER = 9,       /* creating a file in a folder that is not there */
  QVRKF_ERR_ACCESS = 10,         /* the file or its folder refuses the access */
  QVRKF_ERR_LOCKED = 11,         /* opened for building by another caller */
  QVRKF_ERR_BAD_FILE = 12,       /* not a file of this library, or damaged */
  QVRKF_ERR_READ = 13,
  QVRKF_ERR_WRITE = 14,
  QVRKF_ERR_POSITION = 15,       /* a position that is no allocated record */
  QVRKF_ERR_FILE_FULL = 16,      /* the next record would lie past 32-bit positions */
  QVRKF_ERR_READ_ONLY = 17,      /* a write to a file opened for searching */
  QVRKF_ERR_KEY_LENGTH = 18,     /* a declared key length the index cannot hold */
  QVRKF_ERR_DUPLICATE = 19,      /* a key value again in a member without duplicates */
  QVRKF_ERR_NO_CURRENT = 20,     /* next / previous without a key found before */
  QVRKF_ERR_MEMBER = 21,         /* a member number that the file does not declare */
  QVRKF_ERR_INDEX = 22,          /* the index engine failed (also after an earlier failure) */
  QVRKF_ERR_NO_KEY = 23,         /* remove: the member holds no such key for that position */
  QVRKF_ERR_CLOSE_WRITE = 24,    /* close: data could not be written back */
  QVRKF_ERR_CLOSE_INDEX = 26,    /* close: the index could not be committed */
  QVRKF_ALREADY_STARTED = 125,   /* start: the library was running; a success */
  QVRKF_NOT_RUNNING = 133,       /* stop: the library was not started; a success */
  QVRKF_STOPPED_OPEN_FILES = 162 /* stop: files still open were closed; a success */
};

/* Key types of QVRKF_ORD_KEY_FORM and of member definitions. */
enum {
  QVRKF_KEY_TEXT = 0,    /* bytes as they are */
  QVRKF_KEY_INTEGER = 8, /* a big-endian signed integer of 1 to 8 bytes: its sign bit is flipped */
  QVRKF_KEY_FLOAT = 9    /* a big-endian IEEE double (8 bytes): made to sort by value */
};

/* Open and create modes. */
enum {
  QVRKF_MODE_BUILD = 1, /* read and write; one builder per file at a time */
  QVRKF_MODE_SEARCH = 9 /* read only, shared */
};

/* The status block of a set: the code of the set's last call. */
typedef struct QvrKfStatus {
  int32_t error; /* QVRKF_OK, or the code of the failure */
  int32_t file;  /* the file number the last call named (-1 none) */
} QvrKfStatus;

typedef struct QvrKfSet QvrKfSet;

/* 80: starts the library. files: how many file numbers a set has (numbers
 * 0 to files - 1); buffers: index pages to keep per file, a hint; keys: the
 * most members an index file may declare. Each start is paired with a stop;
 * the first answers QVRKF_OK, later ones QVRKF_ALREADY_STARTED. */
typedef int16_t (*QvrKfStartFn)(int32_t files, int32_t buffers, int32_t keys);
/* 144: the stop of one start. The last stop closes every file still open in
 * any set (the sets stay valid until freed; their calls then answer
 * QVRKF_ERR_NOT_OPEN) and answers QVRKF_STOPPED_OPEN_FILES when there were
 * such files; QVRKF_NOT_RUNNING when the library was not started. */
typedef int16_t (*QvrKfStopFn)(void);

/* 10: a new empty set; status (owned by the caller, kept until the set is
 * freed) receives the code of every call on the set. NULL when the library is
 * not started, the status is NULL or memory is short. */
typedef QvrKfSet* (*QvrKfNewSetFn)(QvrKfStatus* status);
/* 11: closes the set's open files as QVRKF_ORD_CLOSE does and frees the set;
 * the first close failure, else QVRKF_OK. */
typedef int16_t (*QvrKfFreeSetFn)(QvrKfSet* set);

/* 20: creates a data file (the file must not exist) and leaves it open under
 * fileNo in mode. recordLength is at least 1; extension is a growth hint. */
typedef int16_t (*QvrKfCreateDataFn)(QvrKfSet* set, int16_t fileNo, const char* path, uint16_t recordLength,
                                     uint16_t extension, int16_t mode);
/* 22: creates an index file (the file must not exist) with member 0 under
 * fileNo and room for `members` further members under fileNo + 1 ... (defined
 * with QVRKF_ORD_DEFINE_MEMBER), and leaves it open in mode. keyLength is the
 * declared key length: the value's bytes plus the 4 position bytes. duplicates
 * non-zero lets a value occur in many records. */
typedef int16_t (*QvrKfCreateIndexFn)(QvrKfSet* set, int16_t fileNo, const char* path, int16_t keyLength,
                                      int16_t keyType, int16_t duplicates, int16_t members, uint16_t extension,
                                      int16_t mode);
/* 28: defines member `member` (1 to the declared count) of the index file
 * open under fileNo; it takes number fileNo + member. */
typedef int16_t (*QvrKfDefineMemberFn)(QvrKfSet* set, int16_t fileNo, int16_t keyLength, int16_t keyType,
                                       int16_t duplicates, int16_t member);
/* 100: opens a data or an index file under fileNo (an index file also takes
 * the numbers of its members). QVRKF_ERR_NOT_FOUND when it is not there,
 * QVRKF_ERR_BAD_FILE when it is no file of this library. */
typedef int16_t (*QvrKfOpenFn)(QvrKfSet* set, int16_t fileNo, const char* path, int16_t mode);
/* 16: closes the file open under fileNo (an index file by its own number):
 * writes back what is buffered, commits the index and syncs a file that was
 * written. QVRKF_ERR_CLOSE_WRITE or QVRKF_ERR_CLOSE_INDEX when that failed
 * (the file is closed all the same). */
typedef int16_t (*QvrKfCloseFn)(QvrKfSet* set, int16_t fileNo, int16_t reserved);

/* 94: allocates the next record of a data file open for building; its
 * position, or 0. The record reads as zero bytes until it is written. */
typedef uint32_t (*QvrKfNewRecordFn)(QvrKfSet* set, int16_t fileNo);
/* 164 / 123: writes / reads the record at position (record length bytes). */
typedef int16_t (*QvrKfWriteRecordFn)(QvrKfSet* set, int16_t fileNo, uint32_t position, const void* record);
typedef int16_t (*QvrKfReadRecordFn)(QvrKfSet* set, int16_t fileNo, uint32_t position, void* buffer);
/* 170: tells the library that the records at the count positions of a data
 * file open for searching will be read soon, in that order, so that it can
 * start bringing them in while the caller works on earlier ones. Nothing is
 * read or checked now: a position that is no record is passed over, and the
 * reads later answer as they would have. QVRKF_ERR_NOT_OPEN,
 * QVRKF_ERR_WRONG_KIND or QVRKF_ERR_ARGUMENT as for a read. A library
 * without this entry is used all the same: the caller then reads without
 * telling it ahead. */
typedef int16_t (*QvrKfHintRecordsFn)(QvrKfSet* set, int16_t fileNo, const uint32_t* positions, int32_t count);

/* 32: turns length bytes of buf into key form in place by keyType. Integer:
 * 1 to 8 big-endian bytes; float: 8 big-endian bytes of a double (a negative
 * zero becomes zero). fileNo and the two reserved words are not used. */
typedef int16_t (*QvrKfKeyFormFn)(int16_t fileNo, int16_t keyType, int16_t length, void* buf, int32_t reserved1,
                                  int32_t reserved2);

/* 2: adds the key of member fileNo for the record at position: value holds the
 * value part (declared length - 4 bytes, in key form); the library appends the
 * position. */
typedef int16_t (*QvrKfAddKeyFn)(QvrKfSet* set, int16_t fileNo, const void* value, uint32_t position,
                                 int16_t reserved);
/* 165: removes the key of member fileNo for the record at position: value
 * holds the value part as for QVRKF_ORD_ADD_KEY. QVRKF_ERR_NO_KEY when the
 * member holds no such key (nothing changes). The removal belongs to the
 * file's running write, committed with it at close; a walk of the member
 * that stood on the key removed goes on from where the key stood. */
typedef int16_t (*QvrKfRemoveKeyFn)(QvrKfSet* set, int16_t fileNo, const void* value, uint32_t position,
                                    int16_t reserved);
/* 55 / 86: the first / last key of a member; 97 / 111: the key after / before
 * the one found last in that member. The whole stored key (declared length)
 * goes to keyOut; the answer is the key's record position, or 0. */
typedef uint32_t (*QvrKfWalkFn)(QvrKfSet* set, int16_t fileNo, void* keyOut);
/* 71, 73, 89, 91: the first key at or above / strictly above, the last key at
 * or below / strictly below `key` (declared length, position bytes included). */
typedef uint32_t (*QvrKfSeekFn)(QvrKfSet* set, int16_t fileNo, const void* key, void* keyOut);

#ifdef __cplusplus
}
#endif

#endif
