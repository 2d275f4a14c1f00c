/* The line-data formatter: turns stored line data (print-ready text records
 * with optional carriage-control and table-reference bytes, ASCII or EBCDIC,
 * single-byte, double-byte or mixed) into numbered pages of display lines.
 *
 * The formatter knows nothing of files or windows. Its caller hands it three
 * callbacks (read the data, fetch a code-page map, hear about conversion
 * problems) and, per document, the QvrOpenDoc whose line-data options and
 * current logical view describe the data.
 *
 * Ownership: QvrLine_Create makes the formatter, QvrLine_Free frees it with
 * every document still open in it. QvrLine_OpenDoc makes a document,
 * QvrLine_CloseDoc frees it. Line nodes belong to the document and stay valid
 * until another page is built, the widths are recomputed or it is closed.
 *
 * Threads: one formatter may serve several threads; its document list and its
 * translate tables are guarded by its two mutexes. One document is used by
 * one thread at a time and is not locked.
 *
 * Memory: opening reads the data once and keeps only the start position of
 * each page; a page's lines are rebuilt from that position when asked for, so
 * building page n reads the same amount of data for every n.
 *
 * Nothing here throws.
 */
#ifndef OSTRELL_TAV_GUI_ENGINES_LINEFMT_QVRLINE_H
#define OSTRELL_TAV_GUI_ENGINES_LINEFMT_QVRLINE_H

#include <stdint.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tav/cs/api/qvrcs_doc.h"
#include "tav/cs/os/qvros.h"
#include "tav/cs/uconv/uconv.h"

/* ---- Limits and codes --------------------------------------------------------- */

enum {
  QVR_LINE_MAX_RECORD = 1000,      /* longer fixed or variable records end the document */
  QVR_LINE_STREAM_RECORD = 991,    /* a delimited record never runs longer */
  QVR_LINE_NO_PAGE = 999999,       /* current page when no page is built */
  QVR_LINE_LOCALE_KOREAN = 16,     /* locale kind with the compressed DBCS indexing */
  QVR_LINE_MAP_LINE = 80           /* bytes per line of a code-page map text */
};

/* Read operations of QvrLineReadProc. */
enum : char {
  QVR_LINE_READ = 'R',     /* read count bytes into buffer; *out = bytes read */
  QVR_LINE_TELL = 'G',     /* *out = current position */
  QVR_LINE_SEEK = 'S'      /* move to the position given (one that 'G' answered, or 0) */
};

/* ---- Callbacks ------------------------------------------------------------------ */

/* Reads the document's data. 'R': a short read at the end of the data is
 * success; only a read error answers 0. 'G' and 'S' as above. Any other
 * letter answers non-zero. The first record lies at position 0. */
typedef int (*QvrLineReadProc)(QvrOpenDoc* description, char operation, int64_t countOrPosition,
                               int64_t* out, void* buffer);

/* The code-page map text of a code page: *lineCount lines of 80 bytes each (a
 * shorter line ends with a NUL inside its slot). Answers 0 when there is none.
 * The text stays the callback's. */
typedef int (*QvrLineTableProc)(int32_t codePage, char** text, int32_t* lineCount);

/* Told of a converter that fails to open or a record that fails to convert
 * (the converter's return code). Its answer is not used. May be NULL. */
typedef int (*QvrLineMessageProc)(QvrOpenDoc* description, int32_t rc);

/* Rewrites the translated text after the control columns in place. text is
 * NUL-terminated; the hook may change its bytes or shorten it with a NUL but
 * never write past its terminator. raw is the record as read, after the same
 * control columns. */
typedef void (*QvrLineTextHook)(char* text, const char* raw);

/* ---- Records ------------------------------------------------------------------- */

/* One code page's translate table, kept for the life of the formatter. */
struct QvrLineTranslateTable {
  int32_t codePage;
  uint8_t map[256];                /* source byte -> host byte */
  bool identity;                   /* every byte maps to itself */
};

/* One display line of the current page. */
struct QvrLineNode {
  /* The line's bytes. With overstrike 'F' further layers follow the first,
   * each after a NUL; the string's own terminator ends the last. */
  std::string text;
  int32_t length = 0;              /* bytes of the first layer */
  int32_t lineIndex = 0;           /* within the page, from 0 */
  int32_t recordNumber = -1;       /* record of a text line; -1 for a spacing line */
  int32_t producingRecord = 0;     /* record that made the line (spacing lines too) */
  uint8_t controlByte = 0;         /* the record's first byte */
  int32_t extraLayers = 0;         /* overstrike layers after the first */

  const char* c_str() const { return text.c_str(); }
};

struct QvrLineDoc;

struct QvrLineFormatter {
  const uint16_t* dbcsTable = nullptr;
  uint16_t dbcsTableSize = 0;
  int32_t openDocuments = 0;
  int32_t hostCodePage = 0;
  QvrOsMutex* docListMutex = nullptr;
  QvrOsMutex* mapListMutex = nullptr;
  QvrLineDoc* firstDoc = nullptr;
  QvrLineDoc* lastDoc = nullptr;
  std::vector<std::unique_ptr<QvrLineTranslateTable>> translateTables;
  QvrLineReadProc readProc = nullptr;
  QvrLineTableProc tableProc = nullptr;
  QvrLineMessageProc messageProc = nullptr;
  int32_t localeKind = 0;
  uint8_t useConverter = 0;
  UconvServices* services = nullptr;
};

/* The reading state of a delimited document: a block of data and where the
 * next record starts in it. Private to the formatter. */
struct QvrLineStreamState {
  std::vector<char> block;
  size_t cursor = 0;
  size_t end = 0;
  bool endOfData = false;
  bool decoded = false;
  std::string delimiter;
};

/* What a text find keeps between pages to look at a page's raw bytes before
 * building it: the raw bytes mapped to the displayed (and, case-blind,
 * folded) bytes, and the part of the text that must stand in them. */
struct QvrLineFindCheck {
  bool ready = false;
  bool usable = false;
  bool caseSensitive = false;
  bool identity = false;             /* every raw byte shows as itself */
  std::string pattern;
  std::string key;                   /* the longest run of the text without a blank, mapped */
  uint8_t map[256] = {};
  int32_t anchor = -1;               /* the key's byte with the fewest raw bytes showing as it */
  std::string anchorBytes;           /* those raw bytes */
  std::string carry;                 /* the last bytes of the block before, raw */
  std::string mapped;                /* a page's mapped bytes, a block at a time */
  std::string raw;                   /* read buffer of fixed and variable documents */
};

struct QvrLineDoc {
  /* Fixed once the document is open. */
  int32_t pageCount = 0;
  int32_t maxLinesPerPage = 0;
  int32_t maxAdvancingLines = 0;     /* page height for overstrike 'M' and 'F' */
  int32_t widestLine = 0;            /* characters after the control columns */
  int32_t widestLineBytes = 0;
  int32_t baseColumns = 0;           /* control columns in front of every record's text */
  std::vector<int64_t> pageOffsets;  /* page starts, then the position after the last record */
  uint8_t ebcdic = 0;
  uint8_t multiByte = 0;
  char dbcsKind = 'S';               /* 'C' mixed (SO/SI), 'D' double-byte, 'S' single-byte */
  int32_t codePage = 0;              /* the code page translated by (a mixed one's single-byte part) */

  /* Set by QvrLine_UpdateWidths. */
  int32_t displayWidth = 0;
  int32_t totalViewWidth = 0;

  /* The current page. */
  int32_t currentPage = QVR_LINE_NO_PAGE;
  int32_t currentPageLines = 0;
  int32_t linesBuilt = 0;
  int32_t recordNumber = 0;
  int32_t lockedRows = 0;
  int32_t pageHeaderLines = 0;
  int32_t fieldHeaderLines = 0;
  uint8_t lockHeader = 0;
  int32_t lockedWidth = 0;
  uint8_t viewApplies = 0;
  std::vector<QvrLineNode> lines;    /* the first is line 0, the last is lines.back() */
  int32_t lastUsedLine = -1;

  /* Per-document options. */
  uint8_t padLines = 0;
  QvrLineTextHook textHook = nullptr;

  /* Reading. */
  int64_t position = 0;              /* after the record last read */
  UconvConverter* converter = nullptr;
  uint8_t converterKeepsAscii = 0;   /* the converter gives plain ASCII back unchanged */
  QvrLineTranslateTable* translateTable = nullptr;
  std::string input;                 /* read buffer of fixed and variable records */
  std::string_view record;           /* the raw record, until the next read */
  bool recordPlain = false;          /* the record is ASCII without NULs */
  std::string output;                /* the translated record */
  std::string scratch[2];            /* results of the display-text calls, sized by the line */
  int32_t outputChars = 0;           /* characters of the translated record */
  QvrLineStreamState stream;
  QvrLineFindCheck findCheck;

  QvrLineFormatter* formatter = nullptr;
  QvrOpenDoc* description = nullptr;
  QvrLineDoc* previous = nullptr;
  QvrLineDoc* next = nullptr;
};

/* ---- Operations ------------------------------------------------------------------- */

/* Makes the formatter. Answers 0 (and *out NULL) when the read or table
 * callback is missing, memory runs out or a mutex cannot be made. dbcsTable
 * (dbcsTableSize entries, may be NULL) stays the caller's and must outlive
 * the formatter. services is needed only when useConverter is set. */
int QvrLine_Create(QvrLineFormatter** out, QvrLineReadProc read, QvrLineTableProc table,
                   QvrLineMessageProc message, const uint16_t* dbcsTable, uint16_t dbcsTableSize,
                   int32_t localeKind, int32_t hostCodePage, uint8_t useConverter,
                   UconvServices* services);

/* Frees the translate tables, closes every document still open, frees the formatter. */
void QvrLine_Free(QvrLineFormatter* formatter);

/* Opens a document: reads it once to cut it into pages. pageLimit > 0 keeps
 * at most that many pages (reading stops once pageLimit + 2 pages have been
 * found); 0 keeps all. NULL only when memory runs out or an argument is
 * missing; a document without records opens with page count 0. */
QvrLineDoc* QvrLine_OpenDoc(QvrLineFormatter* formatter, QvrOpenDoc* description, int32_t pageLimit);

/* Unlinks the document from its formatter, frees its lines and offsets,
 * closes its converter and frees it. NULL is ignored. */
void QvrLine_CloseDoc(QvrLineDoc* doc);

/* Builds page `page` (0-based) unless it is current and sets the current
 * page lines. 0 when the page is outside 0 to page count - 1 (the current
 * page stays as it was). */
int QvrLine_SetPage(QvrLineDoc* doc, int32_t page);

/* The start position of a page; a page beyond the last gives the position
 * after the last record (0 for a document without pages). */
int64_t QvrLine_GetPageOffset(const QvrLineDoc* doc, int32_t page);

/* Recomputes the total view width and the display width from the
 * description's current view and forgets the current page. Call after the
 * view, the overstrike mode or the options change. */
void QvrLine_UpdateWidths(QvrLineDoc* doc);

void QvrLine_SetPadLines(QvrLineDoc* doc, uint8_t flag);
void QvrLine_SetTextHook(QvrLineDoc* doc, QvrLineTextHook hook);

/* ---- Display text, search and line queries (the current page) ---------------------
 * Texts these answer belong to the document and stay valid until the next
 * call on it; they are NUL-terminated. Lines are 0-based within the page. */

/* The text of a line for display (selectionWidth <= 0) or of a selection
 * within it, in display columns. Where the logical view applies, lines below
 * the page header are laid out by the display fields, and with a horizontal
 * offset the locked fields stay at its left edge. markFieldEnds puts a tab
 * after each field's last column inside a selection; wordMode widens the
 * selection to whole words and squeezes blanks. NULL when there is no such
 * line. The line becomes the last-used line. */
const char* QvrLine_FormatLine(QvrLineDoc* doc, int32_t line, int32_t horizontalOffset,
                               int32_t selectionStart, int32_t selectionWidth, uint8_t markFieldEnds,
                               uint8_t wordMode);

/* An overstrike layer of a line (0: its own text) from a column: the empty
 * text past its end, NULL when the line has no such layer. */
const char* QvrLine_GetLineLayer(QvrLineDoc* doc, int32_t line, int32_t layer, int32_t column);

/* Finds text on a page (1-based; it becomes the current page), from startLine
 * (-1: the first line going forward, the last going back) in the given
 * direction, the start line included. field is an index into the field
 * layouts (-1: the whole line); a field search needs the logical view to
 * apply to the page and skips the page header lines. Found: *outLine and
 * non-zero. With isExpression non-zero textOrExpression is a compiled
 * expression (a SearchExprNode list): it needs the logical view to apply and
 * is evaluated over the laid-out text of each line below the locked rows. */
int QvrLine_FindText(QvrLineDoc* doc, int32_t page, int32_t startLine, uint8_t forward, int32_t field,
                     const void* textOrExpression, uint8_t caseSensitive, int32_t* outLine,
                     uint8_t isExpression);

/* Looks from the first page on for the first line below the locked rows in
 * which any of the given fields (0-based field-layout indexes) holds its
 * value, without regard to case. Found: *outPage, *outLine (0-based) and
 * non-zero; the page of the match, else the last page, stays current. */
int QvrLine_FindFieldValues(QvrLineDoc* doc, int32_t count, const int32_t* fields, const char* const* values,
                            int32_t* outPage, int32_t* outLine);

/* The line exists and carries a record's text (it is no spacing line). */
int QvrLine_LineHasText(QvrLineDoc* doc, int32_t line);
/* The record (within the page, from 1) that produced the line; -1 when none. */
int32_t QvrLine_GetLineRecordNumber(QvrLineDoc* doc, int32_t line);
/* The first line the record produced; -1 when none. */
int32_t QvrLine_FindLineByRecordNumber(QvrLineDoc* doc, int32_t record);
/* The last line of the first run of lines the record produced; -1 when none. */
int32_t QvrLine_FindLastLineOfRecord(QvrLineDoc* doc, int32_t record);
/* 0 for a lead byte of the host's double-byte code page, else the C
 * library's white-space test. */
int QvrLine_IsBlank(unsigned char byte);

/* ---- Positions in record terms (the current page) -----------------------------------
 * These read the current page without the formatter's mutexes: call them on
 * the thread that made the page current (QvrLine_SetPage). Each answers
 * non-zero when the line was found; otherwise no output changes. Columns and
 * lengths count characters of the line's text as the locale reads them (a
 * double-byte or UTF-8 character is one), not bytes. */

/* A position on the page in record terms. In: *line a line index, *count a
 * number of lines, *column a 0-based column in the line's text, *length
 * characters. Out: the line's record number (numbering non-zero) or its
 * producing record (numbering zero), the lines with a record among the
 * *count lines from it, the 1-based record column and the length clamped to
 * the text. */
int QvrLine_RecordToLine(QvrLineDoc* doc, int32_t* line, int32_t* count, int32_t* column, int32_t* length,
                         int numbering);
/* The inverse: in, a number in the chosen numbering, a count of numbers, a
 * 1-based record column and a length; out, the line index, the lines whose
 * producing record lies below number + count, the 0-based column in the
 * text and the clamped length. */
int QvrLine_LineToRecord(QvrLineDoc* doc, int32_t* number, int32_t* count, int32_t* column, int32_t* length,
                         int numbering);
/* The carriage-control byte of the record's first line (the record number
 * within the page, from 1). Answers 0 as well for a record without carriage
 * control that starts with a form feed: it has no control byte of its own. */
int QvrLine_GetLineControl(QvrLineDoc* doc, int32_t record, char* out);
/* The record's first line as it stood in the record: its control bytes, then
 * its text, in at most size - 1 bytes (never half a character) and a
 * terminating zero; a size of 0 writes nothing. */
int QvrLine_GetLineWithControl(QvrLineDoc* doc, int32_t record, char* buffer, size_t size);

#endif
