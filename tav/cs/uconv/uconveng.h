/* The conversion engine: converts text between two code pages named by text,
 * the way POSIX iconv does (open, convert while advancing the input and output
 * pointers, close).
 *
 * Three methods: UTF-8 against UCS-2 by algorithm; a table code page against
 * UCS-2 through a binary table file of the folder uconvtab/ below the
 * code-page folder; any code page against any other through a UCS-2 pivot.
 * "UCS-2"/"UCS2" and "UTF-8"/"UTF8" (any letter case) name the built-in
 * encodings; any other name is a table name.
 *
 * A target name may carry modifiers: name@key=value,key=value with the keys
 *   map=irv|none                 (types 2, 3: bytes and codes below 0x80 map to
 *                                 each other unchanged)
 *   sub=from-ucs|to-ucs|yes|no   (which direction substitutes a character that
 *                                 has no mapping instead of failing; from-ucs)
 *   subchar=TEXT | \xHH... | \dNNN...   (substitution bytes from UCS-2)
 *   endian=big|little|system[:big|little|system]  (UCS-2 input[:output] order;
 *                                 little for both unless given)
 * The UTF-8 method accepts only endian.
 *
 * Causes (errno values) left by a failing operation:
 *   E2BIG output full; EINVAL input ends inside a character, bad modifier,
 *   table missing or damaged; EILSEQ invalid input, or no mapping while
 *   substitution is off for the direction; ENOMEM; EBADF invalid converter;
 *   EMFILE/ENFILE; ENAMETOOLONG table path longer than 260 characters.
 *
 * Table files are checked when they are loaded: an offset, length or count that
 * points outside the file makes the table unusable (EINVAL), never a read out
 * of bounds.
 */
#ifndef OSTRELL_TAV_CS_UCONV_UCONVENG_H
#define OSTRELL_TAV_CS_UCONV_UCONVENG_H

#include <stddef.h>
#include <stdint.h>

#include "tav/cs/uconv/uconv.h"

#ifdef __cplusplus
extern "C" {
#endif

/* An engine converter; created by UconvEng_Open, freed by UconvEng_Close. */
typedef struct UconvEngConverter UconvEngConverter;

/* Opens a conversion from from_name to to_name (target first, as iconv_open).
 * Answers the converter, or NULL with the cause in *cause (may be NULL). */
UconvEngConverter* UconvEng_Open(UconvServices* services, const char* to_name,
                                 const char* from_name, int* cause);

/* Converts *in_left bytes at *in into *out_left bytes of room at *out; both
 * pointers and counts advance over what was converted, also on failure.
 * Answers the number of substitutions made, or -1 with the cause in the
 * converter's last-error field (UconvEng_LastError). On success errno is left
 * as it was. The converter keeps its shift state from call to call; after a
 * failure its state matches the input position it reports. */
int64_t UconvEng_Convert(UconvEngConverter* cv, const char** in, size_t* in_left,
                         char** out, size_t* out_left);

/* The cause of the converter's last failure (0 when none yet). */
int UconvEng_LastError(const UconvEngConverter* cv);

/* Closes the converter and releases its tables. Answers 0, or -1 (errno EBADF
 * for a missing converter or a table the cache does not know). */
int UconvEng_Close(UconvServices* services, UconvEngConverter* cv);

#ifdef __cplusplus
}
#endif

#endif
