/* The client library's only door to the operating system.
 *
 * Every other layer of the client library reaches the system through these
 * wrappers, so its logic never depends on the platform. Each wrapper does one
 * job by Linux means and keeps the results and return values stated here.
 * Text is in the platform's character set (the locale's, UTF-8 in practice).
 * Nothing here throws.
 */
#ifndef OSTRELL_TAV_CS_OS_QVROS_H
#define OSTRELL_TAV_CS_OS_QVROS_H

#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <sys/stat.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Libraries ------------------------------------------------------- */

/* A loaded shared library. Created by QvrOs_LoadLibrary, freed by QvrOs_FreeLibrary. */
typedef struct QvrOsLibrary QvrOsLibrary;

/* Loads a library by path. A name in the product's form ("QVRSCKNT.DLL")
 * is mapped to the file on this platform ("qvrscknt.so"), found without
 * regard to letter case in the folder of the path, or in the install folder
 * when the path has none. Answers NULL when the library cannot be loaded. */
QvrOsLibrary* QvrOs_LoadLibrary(const char* path);
/* Unloads the library and frees the handle; NULL is ignored. */
void QvrOs_FreeLibrary(QvrOsLibrary* lib);
/* The entry point of that name, or NULL when the library has none. */
void* QvrOs_GetProcAddress(QvrOsLibrary* lib, const char* name);
/* The entry point with that ordinal from the library's ordinal table
 * (platform/os/ordinal_table.h), or NULL. */
void* QvrOs_GetProcByOrdinal(QvrOsLibrary* lib, unsigned ordinal);

/* ---- Processes, environment, users ------------------------------------ */

/* 4: the platform is of the NT family (always so here); 3 otherwise. */
int QvrOs_GetPlatformKind(void);
/* CCSID of the platform's character set (1208 for UTF-8). */
int QvrOs_GetAnsiCcsid(void);
/* Starts the program argv[0] with the argument vector argv (NULL-ended),
 * without any shell, and waits for it. Answers its exit status, 128 plus the
 * signal number when a signal ended it, or -1 when it could not be started.
 * A program name without '/' is looked up in the install folder, then PATH. */
int QvrOs_System(const char* const argv[]);
/* Ends the process at once, without clean-up. */
void QvrOs_Exit(int status);
uint32_t QvrOs_GetProcessId(void);
uint64_t QvrOs_GetThreadId(void);
/* Writes the logged-on user's name; 0 done, 1 failed or size 0 (the buffer
 * then holds the empty text when size allows). */
int QvrOs_GetUserName(char* buf, uint32_t size);
void QvrOs_SleepSeconds(uint32_t seconds);
/* Takes "name=value" (an empty value removes the name); 0 done, -1 failed. */
int QvrOs_PutEnv(const char* assignment);
/* No effect here; answers its argument. */
uint32_t QvrOs_SetMask(uint32_t mask);

/* ---- Files ------------------------------------------------------------- */

/* Removes a file, making it writable first when it is read-only; 0 or -1. */
int QvrOs_RemoveFile(const char* path);
/* Seeds the standard generator with the current second and answers its first
 * number (0 to 32767). Not for anything that must be unpredictable. */
int QvrOs_Random(void);
int QvrOs_Seek(FILE* stream, int32_t offset, int origin);
int QvrOs_Stat64(const char* path, struct stat* st);
/* The traditional DES crypt(3) of password with a two-character salt into a
 * 16-byte area (13 characters and NUL); answers out, or NULL when the
 * password or salt cannot be hashed. */
char* QvrOs_Crypt(const char* password, const char* salt, char out[16]);

/* ---- Text (platform character set) ------------------------------------ */
/* These decode whole characters of the locale's character set, so a
 * multi-byte character is never split or cased byte by byte; a byte that does
 * not decode counts as a character of its own. Lengths (n) are in bytes, and
 * nothing is read past a NUL or past n. StrCmp and StrICmp follow the
 * locale's collation (0 only for equal texts); the N forms compare character
 * codes. StrUpper and StrLower change a character only when its other case
 * has the same length in bytes, so the text keeps its length; ASCII letters
 * are cased and compared by ASCII's rule in every locale. The character
 * tests take one byte (a negative plain char is accepted); in UTF-8 a byte
 * above 127 is no character, and IsDbcsLeadByte is always 0 there: step with
 * CharNext and CharPrev. */

int QvrOs_StrCmp(const char* a, const char* b);
int QvrOs_StrICmp(const char* a, const char* b);
int QvrOs_StrNCmp(const char* a, const char* b, size_t n);
int QvrOs_StrNICmp(const char* a, const char* b, size_t n);
int QvrOs_StrNICmpLocale(const char* a, const char* b, size_t n);
char* QvrOs_StrUpper(char* text);
char* QvrOs_StrLower(char* text);
const char* QvrOs_StrStr(const char* text, const char* pattern);
const char* QvrOs_StrStrNoCase(const char* text, const char* pattern);
const char* QvrOs_StrNStr(const char* text, const char* pattern, size_t n);
const char* QvrOs_StrNStrNoCase(const char* text, const char* pattern, size_t n);
char* QvrOs_StrTok(char* text, const char* delimiters, char** cursor);
int QvrOs_CharToUpper(int c);
int QvrOs_CharToLower(int c);
int QvrOs_IsAlpha(int c);
int QvrOs_IsLower(int c);
int QvrOs_IsUpper(int c);
int QvrOs_IsDigit(int c);
int QvrOs_IsSpace(int c);
int QvrOs_IsDbcsLeadByte(unsigned char byte);
const char* QvrOs_CharNext(const char* p);
const char* QvrOs_CharPrev(const char* start, const char* p);
int64_t QvrOs_AtoI64(const char* text);
int64_t QvrOs_StrToI64(const char* text, char** end, int base);

/* Numbers with '.' as the decimal point whatever the locale says: for texts
 * that go to or come from files, tables and peers, never the user's eyes.
 * FormatC is snprintf (same return value) and StrToDC is strtod. */
int QvrOs_FormatC(char* out, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
int QvrOs_VFormatC(char* out, size_t size, const char* format, va_list args);
double QvrOs_StrToDC(const char* text, char** end);

/* ---- Mutexes and time ------------------------------------------------------ */

/* A recursive mutex: its owner may lock it again. */
typedef struct QvrOsMutex QvrOsMutex;
QvrOsMutex* QvrOs_CreateMutex(void);
void QvrOs_DestroyMutex(QvrOsMutex* m);
int QvrOs_LockMutex(QvrOsMutex* m);
int QvrOs_UnlockMutex(QvrOsMutex* m);

typedef struct QvrOs_Timer {
  int32_t seconds;       /* since 1970 */
  uint16_t millis;
  int16_t timezone;      /* minutes west of UTC */
  int16_t dstflag;
} QvrOs_Timer;

int QvrOs_StartTimer(QvrOs_Timer* t);
double QvrOs_ElapsedSeconds(const QvrOs_Timer* t);

#ifdef __cplusplus
}
#endif

#endif
