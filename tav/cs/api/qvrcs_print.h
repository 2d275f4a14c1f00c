/* What a user may do with a document, the server's printers, the user's fax
 * and print profiles, fax cover texts and printing on a server printer.
 *
 * Permission readers answer one bit of the permission bytes that the folder
 * definition delivered for the hit's or document's application group.
 *
 * Printers and profiles are loaded once per logon (a failed load leaves
 * nothing behind and is tried again by the next call) and live until the
 * logoff. Their nodes belong to the library: programs walk them and read
 * them, and use only the program text and the two program words of a
 * printer node as their own. A program text must come from malloc; it is
 * freed with the node.
 *
 * Texts a program hands in are cut to the lengths given below, at a
 * character boundary, before they are sent.
 *
 * Nothing here throws.
 */
#ifndef OSTRELL_TAV_CS_API_QVRCS_PRINT_H
#define OSTRELL_TAV_CS_API_QVRCS_PRINT_H

#include <stdint.h>

#include "tav/cs/api/qvrcs.h"
#include "tav/cs/api/qvrcs_doc.h"
#include "tav/cs/api/qvrcs_hits.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Reason of a profile saved without a name. */
enum { QVR_REASON_PROFILE_NO_NAME = 84 };

/* ---- Permissions -------------------------------------------------------------- */

/* Each answers 1 when the bit is set, 0 when it is clear or the record is NULL. */
int QvrCs_HitMayView(const QvrHit* hit);          /* DOC_PERMS 0x01 */
int QvrCs_HitMayDelete(const QvrHit* hit);        /* DOC_PERMS 0x04 */
int QvrCs_HitMayUpdate(const QvrHit* hit);        /* DOC_PERMS 0x08 */
int QvrCs_HitMayPrint(const QvrHit* hit);         /* DOC_PERMS 0x10 */
int QvrCs_DocMayPrint(const QvrOpenDoc* doc);     /* DOC_PERMS 0x10 */
int QvrCs_DocMayCopy(const QvrOpenDoc* doc);      /* DOC_PERMS 0x40 */
int QvrCs_DocMaySaveViews(const QvrOpenDoc* doc); /* ID_PERMS 0x08 */
int QvrCs_DocMayViewNotes(const QvrOpenDoc* doc); /* ANN_PERMS 0x01 */
int QvrCs_DocMayAddNote(const QvrOpenDoc* doc);   /* ANN_PERMS 0x02 */
int QvrCs_DocMayDeleteNote(const QvrOpenDoc* doc);/* ANN_PERMS 0x04 */
int QvrCs_DocMayUpdateNote(const QvrOpenDoc* doc);/* ANN_PERMS 0x08 */
int QvrCs_DocNotePermBit6(const QvrOpenDoc* doc); /* ANN_PERMS 0x40 */

/* ---- Server printers ------------------------------------------------------------ */

/* Printer kinds. */
enum { QVR_PRINTER_FAX = 'F', QVR_PRINTER_PRINTER = 'P', QVR_PRINTER_THIRD = 'I' };

typedef struct QvrServerPrinter QvrServerPrinter;
struct QvrServerPrinter {
  const char* name;            /* the printer record's name */
  char kind;                   /* QVR_PRINTER_*, 0 for any other letter */
  QvrServerPrinter* self;
  QvrPrinterInfo* printer;
  uint32_t* permIds;          /* ids holding a permission on the printer (administration); */
  int32_t permCount;           /* NULL and 0 when made, freed with the node */
  int32_t permCapacity;
  QvrHandle* handle;
  QvrServerPrinter* previous;
  QvrServerPrinter* next;
};

/* Request 78, once per logon; operation kind 28. */
QvrResult QvrCs_LoadServerPrinters(QvrHandle* handle);
/* Frees every printer node; the next load asks the server again. */
void QvrCs_FreeServerPrinters(QvrHandle* handle);
int32_t QvrCs_GetServerPrinterCount(QvrHandle* handle);
QvrServerPrinter* QvrCs_GetFirstServerPrinter(QvrHandle* handle);
QvrServerPrinter* QvrCs_GetLastServerPrinter(QvrHandle* handle);
QvrServerPrinter* QvrCs_GetNextServerPrinter(QvrServerPrinter* printer);
/* The first printer with the application's default printer id, else the
 * first with the user's; NULL when neither names a loaded printer. */
QvrServerPrinter* QvrCs_GetDocDefaultPrinter(QvrOpenDoc* doc);
QvrServerPrinter* QvrCs_GetHitDefaultPrinter(QvrHandle* handle, QvrHit* hit);

/* ---- Fax and print profiles ------------------------------------------------------ */

/* Field sizes of the profile texts (the longest text plus its NUL). */
enum {
  QVR_FAX_ATTN_SIZE = 51,
  QVR_FAX_COMPANY_SIZE = 51,
  QVR_FAX_NUMBER_SIZE = 33,
  QVR_FAX_FROM_SIZE = 51,
  QVR_FAX_SENDER_COMPANY_SIZE = 51,
  QVR_FAX_PHONE_SIZE = 33,
  QVR_FAX_SENDER_FAX_SIZE = 33,
  QVR_FAX_COVER_PAGE_SIZE = 11,
  QVR_FAX_COVER_PAGE_MAX = 8,    /* a cover page name has at most 8 characters */
  QVR_PROFILE_NAME_MAX = 60
};

/* Profile kinds. */
enum { QVR_PROFILE_FAX = 'F', QVR_PROFILE_PRINT = 'P' };

typedef struct QvrFaxPrintProfile QvrFaxPrintProfile;
struct QvrFaxPrintProfile {
  const char* name;            /* into the server record; the profile's name when saving */
  char kind;                   /* QVR_PROFILE_* */
  uint8_t isPublic;            /* 1: the profile has no owner */
  char RAttn[QVR_FAX_ATTN_SIZE];
  char RCompany[QVR_FAX_COMPANY_SIZE];
  char RFax[QVR_FAX_NUMBER_SIZE];
  char SFrom[QVR_FAX_FROM_SIZE];
  char SCompany[QVR_FAX_SENDER_COMPANY_SIZE];
  char SPhone[QVR_FAX_PHONE_SIZE];
  char SFax[QVR_FAX_SENDER_FAX_SIZE];
  char SCoverPage[QVR_FAX_COVER_PAGE_SIZE];
  QvrFaxPrintProfile* self;
  QvrProfileInfo* record;      /* the server record */
  QvrHandle* handle;
  QvrFaxPrintProfile* previous;
  QvrFaxPrintProfile* next;
};

/* Request 82, once per logon; operation kind 28. The list is sorted by name
 * without regard to case. */
QvrResult QvrCs_LoadFaxPrintProfiles(QvrHandle* handle);
int32_t QvrCs_GetProfileCount(QvrHandle* handle);
QvrFaxPrintProfile* QvrCs_GetFirstProfile(QvrHandle* handle);
QvrFaxPrintProfile* QvrCs_GetLastProfile(QvrHandle* handle);
QvrFaxPrintProfile* QvrCs_GetNextProfile(QvrFaxPrintProfile* profile);
QvrFaxPrintProfile* QvrCs_GetPrevProfile(QvrFaxPrintProfile* profile);
/* Reads name (at most QVR_PROFILE_NAME_MAX characters), kind, isPublic and
 * the eight texts of `values`; the rest is not looked at. Updates the loaded
 * profile of the same name and ownership (request 81), else adds one
 * (request 79); operation kind 28. No name: severity 9, reason 84. */
QvrResult QvrCs_SaveFaxPrintProfile(QvrHandle* handle, const QvrFaxPrintProfile* values);
/* Request 80; on success the node is gone. */
QvrResult QvrCs_DeleteFaxPrintProfile(QvrFaxPrintProfile* profile);

/* ---- Fax cover texts ------------------------------------------------------------- */

/* The cover texts the server proposes for a document (request 61; operation
 * kind 32). Each buffer that is not NULL gets its key's value cut to 50, 50,
 * 32, 50, 50, 32, 32 and 8 bytes (RAttn, RCompany, RFax, SFrom, SCompany,
 * SPhone, SFax, SCoverPage) and terminated, so it must hold one byte more;
 * a missing key gives the empty text. A document of the search exit gets
 * empty texts without a request. */
QvrResult QvrCs_GetDocFaxOptions(QvrOpenDoc* doc, char* rAttn, char* rCompany, char* rFax, char* sFrom,
                                 char* sCompany, char* sPhone, char* sFax, char* sCoverPage);
QvrResult QvrCs_GetHitFaxOptions(QvrHandle* handle, QvrHit* hit, char* rAttn, char* rCompany, char* rFax,
                                 char* sFrom, char* sCompany, char* sPhone, char* sFax, char* sCoverPage);

/* ---- Server print ---------------------------------------------------------------- */

/* A list of pages to print, first to last inclusive. */
typedef struct QvrPageRange QvrPageRange;
struct QvrPageRange {
  int32_t first;
  int32_t last;
  QvrPageRange* next;
};

/* Room of the print option text the server receives, its NUL included. */
enum { QVR_PRINT_OPTIONS_TEXT_SIZE = 2000 };
/* Longest subject and banner line (FROM_n / TO_n) sent; a banner text has at
 * most six lines. */
enum { QVR_PRINT_TEXT_MAX = 50, QVR_PRINT_BANNER_LINES = 6 };

/* Prints (or faxes) on the server printer; operation kind 32. text1 and
 * text2 are the attention and company of a fax, else the banner's sender
 * and receiver lines (a line ends at '\n'; a '\r' before it is dropped; at
 * most six lines each). Every other text may be NULL. `notes` is handed to
 * the request layer as it stands. Documents of the search exit go to the
 * print exit instead, one call each. An option text that would not fit its
 * room is refused (severity 9, reason 27) and nothing is printed. */
QvrResult QvrCs_ServerPrintDoc(QvrServerPrinter* printer, QvrOpenDoc* doc, int32_t copies, const char* text1,
                               const char* text2, const char* rFax, const char* sFrom, const char* sCompany,
                               const char* sPhone, const char* sFax, const char* sCoverPage, const char* sSubject,
                               const char* notes, const QvrPageRange* pages);
QvrResult QvrCs_ServerPrintHits(QvrServerPrinter* printer, QvrHit* const* hits, int32_t count, int32_t copies,
                                const char* text1, const char* text2, const char* rFax, const char* sFrom,
                                const char* sCompany, const char* sPhone, const char* sFax, const char* sCoverPage,
                                const char* sSubject, const char* notes);

#ifdef __cplusplus
}
#endif

#endif
