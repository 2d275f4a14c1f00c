/* Code-page services and converters.
 *
 * Every text the client library exchanges with a server (UCS-2), reads from a
 * document (its host code page, often EBCDIC) or shows to the user (the
 * platform's character set, UTF-8 here) crosses a code page. A code page is
 * named by its CCSID; 1200 and 13488 are UCS-2 (low byte first), 1208 is
 * UTF-8, 0 is no code page.
 *
 * Calling order: Uconv_OpenServices once; any number of Uconv_Open,
 * Uconv_Convert / Uconv_ConvertAlloc, Uconv_Close; Uconv_CloseServices after
 * the last converter is closed (converters keep a reference to the services
 * and to the shared conversion tables).
 *
 * The services may be shared by every thread of the process. A converter keeps
 * state between calls (the shift state of a shift-out/shift-in code page) and
 * serves one thread at a time.
 *
 * Nothing here throws.
 */
#ifndef OSTRELL_TAV_CS_UCONV_UCONV_H
#define OSTRELL_TAV_CS_UCONV_UCONV_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Result of every operation of the converter. */
typedef enum UconvRc {
  UCONV_OK = 0,
  UCONV_NO_MEMORY = 1,
  UCONV_TOO_MANY_FILES = 2,    /* a table file could not be opened: file limit reached */
  UCONV_NOT_SUPPORTED = 3,     /* no name for the CCSID, or no conversion for the pair
                                  (a table file missing or unusable) */
  UCONV_INVALID_INPUT = 4,     /* a character that does not convert and is not substituted,
                                  or UCS-2 input of an odd byte count (fallback) */
  UCONV_INCOMPLETE_INPUT = 5,  /* the input ends inside a character */
  UCONV_OUTPUT_TOO_SMALL = 6,
  UCONV_OTHER_FAILURE = 7      /* alias file missing or malformed, close failure, anything else */
} UconvRc;

/* The process-wide code-page services: the code-page folder, the alias table
 * of qvrcpcs.cfg and the cache of loaded conversion tables. */
typedef struct UconvServices UconvServices;

/* A converter from one CCSID to another. */
typedef struct UconvConverter UconvConverter;

/* CCSIDs with a meaning of their own. */
enum {
  UCONV_CCSID_NONE = 0,
  UCONV_CCSID_UCS2 = 1200,
  UCONV_CCSID_UCS2_ALT = 13488,
  UCONV_CCSID_UTF8 = 1208
};

/* Opens the services. folder: the code-page folder, or NULL for the value of
 * OVLOCPATH, else the install folder. Only its first 260 characters count and
 * it is cut at its first ';'. The folder must hold the alias file qvrcpcs.cfg
 * (comments only is enough); the tables lie in its sub-folder uconvtab/.
 * The environment value QVR_IGN_ICONV_ERR, when a non-zero number, makes
 * converters whose tables are missing open anyway with the built-in fallback.
 * On success *out holds the services; on failure NULL and:
 *   1 out of memory; 7 alias file missing or holding a line whose number is
 *   not followed by white space. */
UconvRc Uconv_OpenServices(UconvServices** out, const char* folder);

/* Frees the services. Every converter must have been closed. Answers 0. */
UconvRc Uconv_CloseServices(UconvServices* services);

/* Opens a converter from CCSID `from` to CCSID `to`, directly or through a
 * UCS-2 or UTF-8 pivot. On success *out holds the converter; on failure
 * *out is NULL and the code says why (3: no conversion for the pair). */
UconvRc Uconv_Open(UconvServices* services, int32_t from, int32_t to, UconvConverter** out);

/* Converts in_len bytes of input into the caller's buffer. *out_size holds the
 * buffer's room on entry and the number of bytes written on return, also on
 * failure (the caller may keep the converted part). A text with its NUL is
 * passed with its length plus one: the NUL converts like any character.
 *
 * A text that ends inside a double-byte run ends without a closing shift-in;
 * the next call continues in that state. A failed call leaves the converter
 * in the state it had before the call, so the same input may be handed again
 * (with a larger buffer) without losing a shift or writing text twice.
 *
 * Codes: 0; 4 a character does not convert; 5 the input ends inside a
 * character; 6 the output does not fit (also for a room of 0 with input);
 * 7 other failure. */
UconvRc Uconv_Convert(UconvConverter* converter, const void* in, uint32_t in_len,
                      void* out, uint32_t* out_size);

/* Converts into a block that the call allocates with malloc; the caller frees
 * it with free(). *out_size receives the bytes written. Input of 0 bytes gives
 * a block of one zero byte and a size of 0. On failure *out is NULL and *out_size 0. */
UconvRc Uconv_ConvertAlloc(UconvConverter* converter, const void* in, uint32_t in_len,
                           void** out, uint32_t* out_size);

/* Closes and frees the converter (NULL is allowed). Answers 0, or 7 when a
 * conversion step failed to close; the converter is freed in any case. */
UconvRc Uconv_Close(UconvConverter* converter);

/* Classes of CCSIDs; each answers non-zero for a member. The lists overlap. */
int Uconv_IsEbcdicCcsid(int32_t ccsid);
int Uconv_IsAsciiCcsid(int32_t ccsid);       /* neither EBCDIC, UCS-2 nor UTF-8 */
int Uconv_IsSingleByteCcsid(int32_t ccsid);  /* neither wide, multi-byte nor mixed EBCDIC */
int Uconv_IsMultiByteCcsid(int32_t ccsid);
int Uconv_IsWideCcsid(int32_t ccsid);
int Uconv_IsMixedEbcdicCcsid(int32_t ccsid); /* single- and double-byte with SO/SI */
int Uconv_IsUcs2Ccsid(int32_t ccsid);
int Uconv_IsUtf8Ccsid(int32_t ccsid);

#ifdef __cplusplus
}
#endif

#endif
