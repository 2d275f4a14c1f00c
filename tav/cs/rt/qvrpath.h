/* Install folders, the program table, and the temporary and print folders.
 *
 * The library finds its companion files by position: programs, scripts and
 * the server-side exit libraries lie in the program folder (the folder of
 * the running program, or OSTRELL_INSTALL_DIR when that is set), and the
 * language and code-page files under the install folder next to it. Every
 * folder text ends with '/'.
 *
 *   module folder   the folder of the running program
 *   program folder  the module folder (also the folder of the exit libraries)
 *   install folder  the module folder when it holds an entry named "locale",
 *                   else its parent
 *   config folder   install folder + "config/"
 *   locale folder   install folder + "locale/"
 *
 * Temporary files go to the first folder of QVR_TMP, else TEMP, else TMP,
 * else the system's ($TMPDIR or /tmp/); print work files to one of the
 * ';'-separated folders of QVR_PRINT_PATH. Work files are named
 * "QVR.<process id>.<thread id>[.<name>][.<extension>]", so two processes or
 * threads never pick the same name; because such names can be foreseen,
 * QvrPriv_CreateWorkFile makes the file itself, new and private (0600).
 *
 * Texts go into the caller's buffer of `size` bytes. A folder or path that
 * does not fit whole is never cut: the buffer then holds the empty text and
 * the answer is 0 or NULL, as for a folder that is not there. Nothing here
 * throws; every function may be called from any thread.
 */
#ifndef OSTRELL_TAV_CS_RT_QVRPATH_H
#define OSTRELL_TAV_CS_RT_QVRPATH_H

#include <stdint.h>

#ifdef __cplusplus
#include <optional>
#include <string>
extern "C" {
#endif

/* Rows of the program table (QvrProgramTable). */
enum {
  QVR_PROG_VORN = 0,        /* QVRVORN.EXE */
  QVR_PROG_ADMIN = 1,       /* QVRADMIN.EXE */
  QVR_PROG_CONFIG = 2,      /* the config folder itself */
  QVR_PROG_LOAD = 3,        /* QVRLOAD.EXE */
  QVR_PROG_LOG_EXIT = 4,    /* QVRLOG.BAT: the log exit of message reporting */
  QVR_PROG_PDOCI = 5,       /* QVRPDOCI.EXE */
  QVR_PROG_PPRNT = 6,       /* QVRPPRNT.EXE: PostScript print conversion */
  QVR_PROG_PRINT_EXIT = 7,  /* QVRPRT.BAT: the print exit */
  QVR_PROG_UFAX = 8,        /* QVRUFAX.DLL: FAXOPTS exit */
  QVR_PROG_USDOC = 9,       /* QVRUSDOC.DLL: DOCSRCH exit */
  QVR_PROG_USEC = 10,       /* QVRUSEC.DLL: SECURITY exit */
  QVR_PROG_USMXC = 11,      /* QVRUSMXC.DLL: SMEXTCAC exit */
  QVR_PROG_USXCT = 12,      /* QVRUSXCT.DLL: DOCXTRAC exit */
  QVR_PROG_VIEW = 13,       /* QVRVIEW.EXE: AFP-to-line conversion */
  QVR_PROG_COUNT = 14
};

/* Buffer sizes the callers use: a path, and the path of the print conversion. */
enum { QVR_PATH_SIZE = 261, QVR_PATH_SIZE_LONG = 520 };

/* The folders. The first three leave the empty text when the folder does
 * not fit; the others answer the length of the text (0 when it does not fit). */
void QvrPath_GetModuleFolder(char* out, uint32_t size);
void QvrPath_GetProgramFolder(char* out, uint32_t size);
void QvrPath_GetExitFolder(char* out, uint32_t size);
uint32_t QvrPath_GetInstallFolder(char* out, uint32_t size);
uint32_t QvrPath_GetConfigFolder(char* out, uint32_t size);
uint32_t QvrPath_GetLocaleFolder(char* out, uint32_t size);

/* The full path of a program-table row (0 to 13): its folder followed by the
 * row's file under its name on this platform (QVRLOG.BAT is qvrlog.sh,
 * QVRUSDOC.DLL is qvrusdoc.so, QVRVIEW.EXE is qvrview); row 2 gives the
 * config folder itself. Answers the length, 0 for a row outside the table. */
uint32_t QvrPath_GetProgramPath(int index, char* out, uint32_t size);

/* The temporary folder (entry 1 of QVR_TMP, else TEMP, else TMP, else the
 * system's); answers out, or NULL. */
char* QvrPriv_GetTempFolder(char* out, uint32_t size);
/* Entry `index` (from 1) of QVR_PRINT_PATH (TEMP, TMP or the system's folder
 * when it is not set); answers out, or NULL when the index is beyond the list. */
char* QvrPriv_GetPrintFolder(char* out, uint32_t size, int index);
/* A folder from a ';'-separated list:
 *   list NULL:  TEMP, else TMP, taken as one folder; when neither is set, the
 *               system's temporary folder for index 0 and 1, none above;
 *   index 0:    the chosen text unchanged (no '/' added);
 *   index n:    the n-th entry, with '/' appended unless it ends in one;
 *               none beyond the last entry, for an empty entry, and above 1
 *               for a text from TEMP or TMP.
 * Answers out, or NULL (out then holds the empty text). */
char* QvrPriv_GetFolderFromList(char* out, uint32_t size, int index, const char* list);

/* Work file names: the temporary folder (print flag 0) or print folder
 * `index` (print flag 1), then "QVR.<pid>.<tid>", then "." and the name
 * when one is given, then "." and the extension when one is given. A name
 * or extension that holds '/' would leave the folder and gives NULL. */
char* QvrPriv_MakeTempName(char* out, uint32_t size, const char* name, const char* extension);
char* QvrPriv_MakePrintFileName(char* out, uint32_t size, int index, const char* name, const char* extension);
char* QvrPriv_MakeWorkFileName(char* out, uint32_t size, int printFlag, int index, const char* name,
                               const char* extension);

/* Makes the work file that QvrPriv_MakeWorkFileName names, new (O_EXCL) and
 * readable and writable by its owner only (0600). When a file of that name
 * is already there it is left alone and a name with a random part before
 * the extension is made instead ("QVR.<pid>.<tid>.<name>.<random>.<ext>").
 * Answers the open file descriptor, with the path in out, or -1. */
int QvrPriv_CreateWorkFile(char* out, uint32_t size, int printFlag, int index, const char* name,
                           const char* extension);

#ifdef __cplusplus
}

namespace ostrell::rt {

std::string moduleFolder();
std::string installFolder();
std::string configFolder();
std::string localeFolder();
// Empty for a row outside the table.
std::string programPath(int index);
std::optional<std::string> folderFromList(int index, const char* list);
std::optional<std::string> tempFolder();
std::optional<std::string> printFolder(int index);
std::optional<std::string> workFileName(bool print, int index, const char* name, const char* extension);

}  // namespace ostrell::rt
#endif

#endif
