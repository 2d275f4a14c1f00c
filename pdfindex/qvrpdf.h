/* QVRPDF: the PDF indexing library.
 *
 * The library cuts a PDF report into documents and writes their index
 * (TavPDF_Index, run by the indexer program qvrpdoci), dumps the words of a
 * PDF with their boxes (TavPDF_Dump, run by qvrpdump), prints a PDF to a
 * PostScript file (TavPDF_Print, run by qvrpprnt) and finds the first page
 * that holds a text (TavPDF_Find). Its entries are
 * exported by name and, through the ordinal table (platform/os/
 * ordinal_table.h), by ordinal:
 *
 *   1 TavPDF_Index     2 TavPDF_Dump     3 TavPDF_Print
 *   4 TavPDF_Find      5 TavPDF_GetFuncs 6 TavPDF_Version
 *
 * The tool entries take the argument list of a command line (argv[0] is the
 * program name) and answer the tool's return code; they write their messages
 * to the process's standard streams or to the files the arguments name. No
 * entry throws, and none changes the process environment or its working
 * folder. The library serves one call at a time.
 */
#ifndef OSTRELL_PDFINDEX_QVRPDF_H
#define OSTRELL_PDFINDEX_QVRPDF_H

#ifdef __cplusplus
extern "C" {
#endif

#define QVRPDF_EXPORT __attribute__((visibility("default")))

/* Ordinals of the exported entries. */
enum {
  QVRPDF_ORDINAL_INDEX = 1,
  QVRPDF_ORDINAL_DUMP = 2,
  QVRPDF_ORDINAL_PRINT = 3,
  QVRPDF_ORDINAL_FIND = 4,
  QVRPDF_ORDINAL_GETFUNCS = 5,
  QVRPDF_ORDINAL_VERSION = 6
};

/* The request block of TavPDF_Find: five pointer-sized words, the PDF's
 * path, the text sought, and three the caller sets to 0 and the find does
 * not read. The caller owns the block and its texts. */
typedef struct TavPdfFindRequest {
  const char* path;
  const char* text;
  const char* reserved[3];
} TavPdfFindRequest;

/* Return codes of TavPDF_Index. */
enum {
  QVRPDF_INDEX_OK = 0,          /* done; also when the parameters were rejected or HELP shown */
  QVRPDF_INDEX_NO_DOCUMENT = 1, /* no document found, or the index file or the PDF could not be opened */
  QVRPDF_INDEX_FAILED = 4       /* unsupported input, memory, conversion, toolkit or segment error */
};

/* Splits the PDF named by INPUTDD into documents (see qvrpdoci's usage). */
QVRPDF_EXPORT int TavPDF_Index(int argc, char** argv);
/* The word dump (see qvrpdump's usage): 0 after a dump, also one cut short
 * by a page the toolkit cannot read (message 867 on standard error); 1 when
 * no PDF was named, the toolkit cannot start or the output or the PDF cannot
 * be opened. Each call starts afresh: nothing of a call before carries over. */
QVRPDF_EXPORT int TavPDF_Dump(int argc, char** argv);
/* The print to PostScript (see qvrpprnt's usage): 0 when the -o file holds
 * every page asked for; 1 when -f or -o is missing, the toolkit cannot
 * start, the PDF cannot be opened, the document forbids printing or the
 * toolkit fails while printing. A run that answers 1 leaves no output. */
QVRPDF_EXPORT int TavPDF_Print(int argc, char** argv);
/* The text find; `request` is a TavPdfFindRequest seen as its words. The
 * 1-based number of the first page whose words hold the text (case ignored,
 * each word of the text the beginning of a word, the words one after the
 * other), 0 when no page does, -1 when the toolkit cannot start, the file
 * cannot be opened or a page cannot be read. Writes nothing, keeps nothing
 * between calls; may run inside any program's process. */
QVRPDF_EXPORT int TavPDF_Find(const char** request);
/* Zeroes the caller's table of five pointer-sized slots and answers 0: the
 * library offers no function table. */
QVRPDF_EXPORT int TavPDF_GetFuncs(void* table);
/* The interface version, 1. */
QVRPDF_EXPORT int TavPDF_Version(void);

#ifdef __cplusplus
}
#endif

#endif
