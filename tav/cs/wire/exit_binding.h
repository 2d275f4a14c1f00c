/* The server-side exit libraries and how the library binds them.
 *
 * Where an archive server would call a customer's exit library, the
 * in-process server of a local archive calls the same kind of library
 * itself:
 *
 *   exit               program table row    entry      binding operation
 *   fax options        QVR_PROG_UFAX (8)    FAXOPTS    QvrUserExit_FaxOptions
 *   document search    QVR_PROG_USDOC (9)   DOCSRCH    QvrUserExit_DocSearch
 *   security           QVR_PROG_USEC (10)   SECURITY   QvrUserExit_Security
 *   external cache     QVR_PROG_USMXC (11)  SMEXTCAC   QvrUserExit_ExternalCache
 *   page extraction    QVR_PROG_USXCT (12)  DOCXTRAC   QvrUserExit_DocExtract
 *
 * Each library lies in the program folder (tav/cs/rt/qvrpath.h). It is
 * loaded for every call, its entry is taken by name, called once, and the
 * library is freed again: nothing of an exit stays loaded between calls, and
 * two threads calling at once each load it for themselves. An exit that
 * needs state between calls keeps it in files of its own.
 *
 * Failures are reported through the message catalogue on the calling
 * session: a library or entry that cannot be had as message 140, an exit
 * that answers a failure as message 141. Both end the call with
 * QVR_RC_FAILURE. Nothing here throws.
 *
 * The records below are what an exit library receives. They keep the fields
 * and their order; pointers have the platform's width, so their offsets are
 * those of this platform (an exit library is built with this header).
 */
#ifndef OSTRELL_TAV_CS_WIRE_EXIT_BINDING_H
#define OSTRELL_TAV_CS_WIRE_EXIT_BINDING_H

#include <stdint.h>

#include "tav/cs/wire/qvrsession.h"
#include "tav/cs/wire/server_records.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Entry names ------------------------------------------------------- */

#define QVR_EXIT_FAXOPTS "FAXOPTS"
#define QVR_EXIT_DOCSRCH "DOCSRCH"
#define QVR_EXIT_SECURITY "SECURITY"
#define QVR_EXIT_SMEXTCAC "SMEXTCAC"
#define QVR_EXIT_DOCXTRAC "DOCXTRAC"

/* ---- Records handed to the exits --------------------------------------- */

/* The application group, first argument of the document exits. The texts
 * point into the group record and are only valid during the call. */
typedef struct QvrExitGroup {
  const char* name;       /* NAME */
  int32_t agid;
  const char* agidName;   /* AGID_NAME */
} QvrExitGroup;

/* One index value of the document. */
typedef struct QvrExitField {
  const QvrAppGroupField* field; /* the group's field record; its first member is the NAME */
  uint8_t type;                  /* the field's TYPE letter */
  uint8_t reserved[3];
  QvrValue value;                /* 'B' b, 'D' d, 'I' i, 'N' n, 'S' s (a text of the document) */
} QvrExitField;

/* The document, second argument of the document exits. */
typedef struct QvrExitDocInfo {
  int32_t fieldCount;
  QvrExitField* fields;   /* fieldCount entries, or NULL when the count is 0 */
  char objName[12];       /* the locator's object name, not terminated when it fills the field */
  uint32_t off;
  uint32_t len;
  uint32_t compOff;
  uint32_t compLen;
} QvrExitDocInfo;

/* The fax block, third argument of FAXOPTS: zeroed before the call; each
 * text ends with a zero byte within its size (312 bytes in all). */
typedef struct QvrExitFaxBlock {
  char rAttn[51];
  char rCompany[51];
  char rFax[33];
  char sFrom[51];
  char sCompany[51];
  char sPhone[33];
  char sFax[33];
  char sCoverPage[9];
} QvrExitFaxBlock;

/* Mask bit of an application-group field that FAXOPTS gets to see. */
enum { QVR_AGF_MASK_FAX = 0x40 };

/* Actions of SECURITY. */
enum {
  QVR_SECURITY_LOGON = 0,
  QVR_SECURITY_ADD_USER = 1,
  QVR_SECURITY_DELETE_USER = 2,
  QVR_SECURITY_UPDATE_USER = 3
};

/* Answers of SECURITY: 0 accepted, 1 refused, 2 the password has expired;
 * any other answer is a failure of the exit. */
enum { QVR_SECURITY_ACCEPT = 0, QVR_SECURITY_REFUSE = 1, QVR_SECURITY_EXPIRED = 2 };

/* The size of the message buffer SECURITY may write a text into for the user. */
enum { QVR_SECURITY_MESSAGE_SIZE = 1025 };

/* ---- Entry points -------------------------------------------------------- */

/* SECURITY (logged-on user id or NULL, user id, password, new user id or
 * NULL, new password or NULL, action, message buffer of 1025 bytes). */
typedef int (*QvrSecurityExitFn)(const char* loggedOnUserId, const char* userId, const char* password,
                                 const char* newUserId, const char* newPassword, int action, char* message);
/* FAXOPTS (group, document with the fields of mask bit 0x40, fax block out). */
typedef int (*QvrFaxOptionsExitFn)(QvrExitGroup* group, QvrExitDocInfo* doc, QvrExitFaxBlock* fax);
/* SMEXTCAC (group, document with all fields, buffer out or NULL, length out).
 * A non-zero length hands over the whole object: the buffer comes from
 * malloc and belongs to the caller from then on. */
typedef int (*QvrExternalCacheExitFn)(QvrExitGroup* group, QvrExitDocInfo* doc, void** buffer, uint32_t* length);
/* DOCSRCH (code-page services, group, application, search record whose
 * second member is the search text, document file, hit out). */
typedef int (*QvrDocSearchExitFn)(UconvServices* services, QvrAppGroupInfo* group, QvrAppInfo* app,
                                  QvrTextSearchTerm* search, const char* path, int* hit);
/* DOCXTRAC (code-page services, group, application, page ranges as
 * "begin-end" items joined by ",", input file, output file). */
typedef int (*QvrDocExtractExitFn)(UconvServices* services, QvrAppGroupInfo* group, QvrAppInfo* app,
                                   const char* pageRanges, const char* inputPath, const char* outputPath);

/* ---- Binding operations ----------------------------------------------------- */

/* A loaded exit library. */
typedef struct QvrOsLibrary QvrExitModule;

/* SECURITY for one decision. Answers 0 accepted, QVR_RC_REFUSED (the exit
 * answered 1), QVR_RC_PASSWORD_EXPIRED (2), QVR_RC_FAILURE (the library is
 * missing, or any other answer: message 141). The exit may leave a text for
 * the user in the session's serverMessage. */
QvrReqRc QvrUserExit_Security(QvrSession* session, const char* loggedOnUserId, const char* userId,
                              const char* password, const char* newUserId, const char* newPassword, int action);

/* FAXOPTS for one document. On 0 *options is the fax option text (from
 * malloc; the caller frees it), or NULL when the exit filled in nothing.
 * On any other answer *options is NULL. QVR_RC_NO_MEMORY when the text or
 * the document description cannot be had. */
QvrReqRc QvrUserExit_FaxOptions(QvrSession* session, const QvrAppGroupInfo* group, const QvrDocRecord* doc,
                                char** options);

/* SMEXTCAC for one document. buffer may be NULL (the caller only wants to
 * know whether the exit has the object). On 0 a non-zero *length hands the
 * whole object over in *buffer (from malloc; the caller frees it). On any
 * other answer both outputs are empty. */
QvrReqRc QvrUserExit_ExternalCache(QvrSession* session, const QvrAppGroupInfo* group, const QvrDocRecord* doc,
                                   void** buffer, uint32_t* length);

/* DOCSRCH over one document file: *hit receives the exit's hit value. */
QvrReqRc QvrUserExit_DocSearch(QvrSession* session, QvrAppGroupInfo* group, QvrAppInfo* app,
                               QvrTextSearchTerm* search, const char* path, int* hit);

/* DOCXTRAC: the page ranges of the input file into the output file. */
QvrReqRc QvrUserExit_DocExtract(QvrSession* session, QvrAppGroupInfo* group, QvrAppInfo* app,
                                const char* pageRanges, const char* inputPath, const char* outputPath);

/* Loads the library and takes the entry by name. 0, or QVR_RC_FAILURE after
 * message 140 (the library then is not loaded). */
QvrReqRc QvrUserExit_Load(QvrSession* session, const char* path, const char* entryName, QvrExitModule** module,
                          void** entry);
/* Frees a library that QvrUserExit_Load loaded; NULL is ignored. */
void QvrUserExit_Unload(QvrExitModule* module);

/* The group record and the document description of a document exit: every
 * field of the group (allFields non-zero) or those with mask bit 0x40. The
 * field list comes from malloc (NULL for a count of 0) and is freed with
 * QvrUserExit_FreeDocInfo. 0, or QVR_RC_NO_MEMORY. */
QvrReqRc QvrUserExit_BuildDocInfo(const QvrAppGroupInfo* group, QvrExitGroup* exitGroup, const QvrDocRecord* doc,
                                  QvrExitDocInfo* docInfo, int allFields);
void QvrUserExit_FreeDocInfo(QvrExitDocInfo* docInfo);

/* The full path of the exit library of a program-table row into out (size
 * bytes); 0 when it does not fit. */
uint32_t QvrUserExit_LibraryPath(int programIndex, char* out, uint32_t size);

#ifdef __cplusplus
}
#endif

#endif
