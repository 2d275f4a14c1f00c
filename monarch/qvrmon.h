/* QVRMON, the Monarch launcher: an external library of the end-user client
 * whose one entry hands the document on screen to the Monarch report-mining
 * program.
 *
 * Binding. The library is QVRMON.DLL, qvrmon.so. An administrator adds an
 * ExternalDlls entry whose PATH names it and whose FUNCTION is "MonarchFunc";
 * the client loads it, takes the entry by name and calls it on the entry's
 * command with the seven arguments every external library entry gets.
 *
 * Ownership. The caller owns every text it passes; the entry keeps none.
 */
#ifndef OSTRELL_MONARCH_QVRMON_H
#define OSTRELL_MONARCH_QVRMON_H

#ifdef __cplusplus
extern "C" {
#endif

/* The entry of an external library, called with: the page number, the folder
 * name, the clipboard text, the page-index text, the field-values text, the
 * copied document file's path in double quotes, and the entry's PARAMETER
 * text. A text is NUL-terminated, or null when the client has none. The
 * client does not use the result. */
typedef int (*GuiExternalDllProc)(long page, const char* folder, const char* clipboard,
                                  const char* pageIndex, const char* fieldValues,
                                  const char* quotedFile, const char* parameter);

/* Starts Monarch on the document file with the PARAMETER text and returns at
 * once; the program runs on its own. Only the last two arguments are read,
 * a null one counting as empty. The program is the default value of the
 * machine key "Software\Microsoft\Windows\CurrentVersion\App Paths\Monarch.exe"
 * in the settings store, else "monarch" looked up along PATH. Answers 1 when
 * the program started; otherwise it shows "CreateProcess failed - <reason>"
 * with the command in a message box and answers the box's button. */
int MonarchFunc(long page, const char* folder, const char* clipboard, const char* pageIndex,
                const char* fieldValues, const char* quotedFile, const char* parameter);

#ifdef __cplusplus
}
#endif

#endif
