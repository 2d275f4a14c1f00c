/* The message catalogue and its formatter.
 *
 * Every message the library reports (to the user, to a System Log, to the
 * system log of the machine, to the log exit) is an entry of one built-in
 * catalogue. Callers name a message by its index in the catalogue, never by
 * its number. An entry carries the message number, its id (the number with
 * the severity bits), a severity character, category bits that the System
 * Log masks select on, routing bits that say where the message goes, and the
 * English text with the placeholders "%1$s" to "%9$s".
 *
 * Other languages. Texts for another language come from the message text
 * file of that language, <locale folder>/<language>/qvrlgs32.msg: UTF-8
 * lines "<id> <text>" (the id in decimal or as 0x hex; '#' starts a comment
 * line; "\n", "\t" and "\\" in a text stand for a line feed, a tab and a
 * backslash). Choosing a language other than "enu" drops the built-in
 * English texts; each text is then fetched from the file by the entry's id
 * the first time the entry is asked for, and kept. A text the file does not
 * have becomes "Unable to find message number (<id>)".
 *
 * The catalogue carries the entries that this system reports; an index in
 * 0 to 1,287 that it does not carry answers like an index outside it.
 *
 * Every function may be called from any thread; entry texts stay valid for
 * the life of the process. Nothing here throws.
 */
#ifndef OSTRELL_TAV_CS_RT_QVRMSG_H
#define OSTRELL_TAV_CS_RT_QVRMSG_H

#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
#include <string>
#include <string_view>
extern "C" {
#endif

/* One catalogue entry, copied whole to callers. */
typedef struct QvrMsgEntry {
  uint16_t number;    /* the message number, 0 to 7002 */
  uint32_t id;        /* number | the severity bits below: the id in the language file and the system log */
  char severity;      /* '1' to '5': '1' and '2' error, '3' warning, '4' and '5' information */
  uint32_t category;  /* QVR_MSG_CAT_* */
  uint32_t routing;   /* QVR_MSG_ROUTE_* */
  const char* text;   /* NULL only for entry 0 before a language file was asked */
} QvrMsgEntry;

/* Size of the catalogue: indexes 0 to QVR_MSG_CATALOG_SIZE - 1. */
enum { QVR_MSG_CATALOG_SIZE = 1288 };

/* Severity bits of an id. */
#define QVR_MSG_ID_ERROR 0xC0000000u
#define QVR_MSG_ID_WARNING 0x80000000u
#define QVR_MSG_ID_INFO 0x40000000u

/* Category bits, selected by the System Log and log-exit masks. */
enum {
  QVR_MSG_CAT_GENERAL = 0x01,
  QVR_MSG_CAT_LOGON = 0x02,
  QVR_MSG_CAT_LOGOFF = 0x04,
  QVR_MSG_CAT_FAILED_LOGON = 0x08,
  QVR_MSG_CAT_APPLGROUP = 0x10  /* queries, retrievals, stores, notes, bulk work */
};

/* Routing bits. */
enum {
  QVR_MSG_ROUTE_SYSLOG = 0x1,  /* the System Log */
  QVR_MSG_ROUTE_PRINT = 0x2,   /* standard error or the session's message callback */
  QVR_MSG_ROUTE_SUFFIX = 0x4   /* append the server's name */
};

/* Catalogue indexes of the entries this system reports. */
enum QvrMsgIndex {
  QVR_MSG_NONE = 0,
  QVR_MSG_NO_CACHE_DEFINED = 6,
  QVR_MSG_NOT_IN_CACHE = 7,
  QVR_MSG_CACHE_ONLY = 10,
  QVR_MSG_LOGIN = 12,
  QVR_MSG_FAILED_LOGIN = 13,
  QVR_MSG_LOGOFF = 14,
  QVR_MSG_LOGOFF_TIMEOUT = 15,
  QVR_MSG_USER_ADD = 16,
  QVR_MSG_USER_DELETE = 17,
  QVR_MSG_USER_UPDATE = 18,
  QVR_MSG_USER_UPDATE_PASSWORD = 19,
  QVR_MSG_USER_UPDATE_PASSWORD_FAILED = 20,
  QVR_MSG_GROUP_ADD = 21,
  QVR_MSG_GROUP_DELETE = 22,
  QVR_MSG_GROUP_UPDATE = 23,
  QVR_MSG_USER_TO_GROUP_ADD = 24,
  QVR_MSG_USER_TO_GROUP_DELETE = 25,
  QVR_MSG_FOLDER_ADD = 26,
  QVR_MSG_FOLDER_DELETE = 27,
  QVR_MSG_FOLDER_UPDATE = 28,
  QVR_MSG_APPLGROUP_TO_FOLDER_ADD = 29,
  QVR_MSG_APPLGROUP_TO_FOLDER_DELETE = 30,
  QVR_MSG_APPLGROUP_TO_FOLDER_UPDATE = 31,
  QVR_MSG_ID_TO_FOLDER_ADD = 32,
  QVR_MSG_ID_TO_FOLDER_DELETE = 33,
  QVR_MSG_ID_TO_FOLDER_UPDATE = 34,
  QVR_MSG_APPLGROUP_ADD = 35,
  QVR_MSG_APPLGROUP_DELETE = 36,
  QVR_MSG_APPLGROUP_UPDATE = 37,
  QVR_MSG_ID_TO_APPLGROUP_ADD = 38,
  QVR_MSG_ID_TO_APPLGROUP_DELETE = 39,
  QVR_MSG_ID_TO_APPLGROUP_UPDATE = 40,
  QVR_MSG_APPL_ADD = 41,
  QVR_MSG_APPL_DELETE = 42,
  QVR_MSG_APPL_UPDATE = 43,
  QVR_MSG_ID_TO_APPL_ADD = 44,
  QVR_MSG_ID_TO_APPL_DELETE = 45,
  QVR_MSG_ID_TO_APPL_UPDATE = 46,
  QVR_MSG_APPLGROUP_QUERY = 47,
  QVR_MSG_APPLGROUP_DOC_GET = 48,
  QVR_MSG_APPLGROUP_RES_GET = 49,
  QVR_MSG_ANNOTATION_ADD = 50,
  QVR_MSG_ANNOTATION_ID_ADD = 51,
  QVR_MSG_ANNOTATION_DELETE = 52,
  QVR_MSG_ANNOTATION_ID_DELETE = 53,
  QVR_MSG_NAMED_QUERY_ADD = 54,
  QVR_MSG_ID_NAMED_QUERY_ADD = 55,
  QVR_MSG_NAMED_QUERY_DELETE = 56,
  QVR_MSG_ID_NAMED_QUERY_DELETE = 57,
  QVR_MSG_NAMED_QUERY_UPDATE = 58,
  QVR_MSG_ID_NAMED_QUERY_UPDATE = 59,
  QVR_MSG_SYSTEM_UPDATE = 60,
  QVR_MSG_APPLGROUP_DOC_DELETE = 61,
  QVR_MSG_APPLGROUP_DOC_UPDATE = 62,
  QVR_MSG_APPLGROUP_OBJ_RETRIEVE = 63,
  QVR_MSG_APPLGROUP_OBJ_STORE = 64,
  QVR_MSG_APPLGROUP_OBJ_STORE_APPEND = 65,
  QVR_MSG_APPLGROUP_UNLOAD_SM = 67,
  QVR_MSG_APPLGROUP_LOAD_DB = 68,
  QVR_MSG_CDROM_MANIFEST = 71,
  QVR_MSG_BULK_PROCESS = 72,
  QVR_MSG_BULK_PRINT = 73,
  QVR_MSG_STORAGE_NODE_ADD = 74,
  QVR_MSG_STORAGE_NODE_DELETE = 75,
  QVR_MSG_STORAGE_NODE_UPDATE = 76,
  QVR_MSG_STORAGE_SET_ADD = 77,
  QVR_MSG_STORAGE_SET_DELETE = 78,
  QVR_MSG_STORAGE_SET_UPDATE = 79,
  QVR_MSG_PRINTER_ADD = 82,
  QVR_MSG_PRINTER_DELETE = 83,
  QVR_MSG_PRINTER_UPDATE = 84,
  QVR_MSG_APPLGROUP_DOC_ADD = 85,
  QVR_MSG_POPEN_FAILED = 86,
  QVR_MSG_PCLOSE_FAILED = 87,
  QVR_MSG_UNLINK_FAILED = 88,
  QVR_MSG_OPEN_FAILED = 96,
  QVR_MSG_SEEK_FAILED = 97,
  QVR_MSG_STAT_FAILED = 98,
  QVR_MSG_BEYOND_FILE = 99,
  QVR_MSG_READ_FAILED = 100,
  QVR_MSG_WRITE_FAILED = 101,
  QVR_MSG_CLOSE_FAILED = 103,
  QVR_MSG_NO_PLACE_TO_STORE = 111,
  QVR_MSG_NO_PLACE_TO_RETRIEVE = 112,
  QVR_MSG_PRT_OPTIONS_ADD = 113,
  QVR_MSG_ID_PRT_OPTIONS_ADD = 114,
  QVR_MSG_PRT_OPTIONS_DELETE = 115,
  QVR_MSG_ID_PRT_OPTIONS_DELETE = 116,
  QVR_MSG_PRT_OPTIONS_UPDATE = 117,
  QVR_MSG_ID_PRT_OPTIONS_UPDATE = 118,
  QVR_MSG_BULK_PRINT_FAILED = 119,
  QVR_MSG_FORK_FAILED = 121,
  QVR_MSG_SERVER_ENVIRONMENT = 128,
  QVR_MSG_NO_MEMORY = 130,
  QVR_MSG_LOAD_MODULE_FAILED = 140,
  QVR_MSG_USEREXIT_FAILED = 141,
  QVR_MSG_SEGMENT_NOT_AVAILABLE = 148,
  QVR_MSG_ANNOTATION_UPDATE = 152,
  QVR_MSG_ANNOTATION_ID_UPDATE = 153,
  QVR_MSG_NO_PERMISSION = 154,
  QVR_MSG_BULK_TEXT_SEARCH_FAILED = 155,
  QVR_MSG_SYSTEM_CALL_FAILED = 157,
  QVR_MSG_CDROM_MANIFEST_FAILED = 179,
  QVR_MSG_USER_ID_ADD = 185,
  QVR_MSG_USER_ID_DELETE = 186,
  QVR_MSG_USER_ID_UPDATE = 187,
  QVR_MSG_GROUP_ID_ADD = 188,
  QVR_MSG_GROUP_ID_DELETE = 189,
  QVR_MSG_GROUP_ID_UPDATE = 190,
  QVR_MSG_BULK_TEXT_SEARCH = 191,
  QVR_MSG_OPEN_FILE = 222,
  QVR_MSG_ICONV_OPEN_FAILED = 232,
  /* Texts of the PDF tools. */
  QVR_MSG_PDF_INDEX_USAGE = 848,
  QVR_MSG_PDF_TEXT = 849,
  QVR_MSG_PDF_INPUT_PAGES = 850,
  QVR_MSG_PDF_NON_NUMERIC = 851,
  QVR_MSG_PDF_NO_MEMORY = 852,
  QVR_MSG_PDF_SYNTAX = 853,
  QVR_MSG_PDF_UNKNOWN_PARAMETER = 854,
  QVR_MSG_PDF_INDEX_FILE = 855,
  QVR_MSG_PDF_INPUT_FILE = 856,
  QVR_MSG_PDF_OUTPUT_FILE = 857,
  QVR_MSG_PDF_INCOMPLETE = 858,
  QVR_MSG_PDF_OPEN_INDEX = 859,
  QVR_MSG_PDF_OPEN_INPUT = 860,
  QVR_MSG_PDF_OPEN_PARAMETER = 861,
  QVR_MSG_PDF_TRIGGERS = 862,
  QVR_MSG_PDF_FIELDS = 863,
  QVR_MSG_PDF_TOOLKIT_INIT = 864,
  QVR_MSG_PDF_SEGMENT_CREATE = 865,
  QVR_MSG_PDF_PAGE_EXTRACTION = 866,
  QVR_MSG_PDF_WORD_SEARCH = 867,
  QVR_MSG_PDF_DISTIL = 868,
  QVR_MSG_PDF_UNSUPPORTED = 869,
  QVR_MSG_PDF_COMPLETED = 870,
  QVR_MSG_PDF_VERSION = 871,
  QVR_MSG_PDF_API_ERROR = 872,
  QVR_MSG_PDF_DUMP_USAGE = 873,
  QVR_MSG_PDF_DUMP_PAGE = 874,
  QVR_MSG_PDF_DUMP_ROTATED_90 = 875,
  QVR_MSG_PDF_DUMP_ROTATED_180 = 876,
  QVR_MSG_PDF_DUMP_ROTATED_270 = 877,
  QVR_MSG_PDF_WORDFINDER_VERSION = 878,
  QVR_MSG_PDF_PAGE_COUNT = 879,
  QVR_MSG_PDF_PRINT_USAGE = 880,
  QVR_MSG_PDF_NO_PRINT_PERMISSION = 881,
  QVR_MSG_PDF_EXCEPTION = 882,
  QVR_MSG_PDF_NO_FILE = 883
};

/* Number of inserts the formatter takes. */
enum { QVR_MSG_INSERTS = 9 };

/* Loads the message text file of the language when none is loaded yet; a
 * folder or language given (not NULL) first sets them as
 * TavMSGS_SetLanguage does. Answers 0 when a file is loaded (now or
 * before), 1 when it cannot be loaded; the next lookup then tries again. */
int TavMSGS_Open(const char* folder, const char* language);

/* Sets where the message text file is looked for: the folder given (with
 * '/' appended) or the locale folder, then the language given or "enu",
 * cut to its first three characters and lower-cased. A language of other
 * characters than letters and digits is taken as "enu". A language other
 * than "enu" drops the English texts (for good) so that every text comes
 * from the language's file; a file loaded before is let go. */
void TavMSGS_SetLanguage(const char* folder, const char* language);

/* Copies the entry of the index: 0, or 1 (nothing copied) for an index the
 * catalogue does not carry. An entry without text gets the language file's
 * text for its id, else "Unable to find message number (<id>)". */
int TavMSGS_GetEntry(int index, QvrMsgEntry* entry);

/* A loaded message text file. */
typedef struct TavMsgLibrary TavMsgLibrary;

/* Reads a message text file; NULL when it cannot be read. The file stays
 * loaded until TavMSGS_FreeLibrary. */
TavMsgLibrary* TavMSGS_LoadLibrary(const char* path);
void TavMSGS_FreeLibrary(TavMsgLibrary* library);
/* The file's text for the id with trailing line ends removed, from malloc
 * (released with free), or NULL when the file has none. */
char* TavMSGS_LoadText(const TavMsgLibrary* library, uint32_t id);

/* Fills the placeholders of a template from nine inserts (NULL inserts, or
 * no array, are empty texts): "%N$s" (N 1 to 9, in any order, any number of
 * times) is insert N; "%N" followed by another character than '$' is insert
 * N too, that character staying; "%0" counts as insert 1; "%%" is one '%'.
 * Any other '%' and a "%N" among the last two characters of the template
 * stay as they are: a template is never used as a printf format.
 *
 * With a stream the whole text is written to it; else it goes into buffer
 * (size bytes, NUL included), cut on a character boundary when it does not
 * fit. Answers the number of characters (bytes) written. When memory runs
 * out, the buffer receives "TavMSGS_FormatString Memory Error (<template
 * length>)". */
int32_t TavMSGS_FormatString(FILE* stream, char* buffer, uint32_t size, const char* text,
                             const char* const* inserts);
/* The same, always into the buffer. */
int32_t TavMSGS_FormatToBuffer(char* buffer, uint32_t size, const char* text, const char* const* inserts);

#ifdef __cplusplus
}

namespace ostrell::rt {

// The whole formatted text, whatever its length. May throw std::bad_alloc.
std::string formatMessage(std::string_view text, const char* const* inserts);

}  // namespace ostrell::rt
#endif

#endif
