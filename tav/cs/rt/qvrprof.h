/* Ini profiles: lookup and edit of ini-format texts, in memory and in files.
 *
 * The local archive's tables, the merged server-definition text and the
 * object store's cache settings are ini texts. They are read and edited here
 * with our own parser, so their layout never depends on the platform.
 *
 * An ini text (QvrIniText) is a NUL-terminated text of lines, each ended by a
 * line feed; a CR before the line feed stays in the text and counts as white
 * space. By its first character a line is
 *   '['            a section header when a ']' follows on the line (the name
 *                  is the text between '[' and the first ']', blanks
 *                  included; the rest of the line is ignored);
 *   ';', CR, none  a comment or an empty line;
 *   anything else  a key line when it holds '=' (key before the first '=',
 *                  value after it up to the line end).
 * Section and key names are compared without regard to letter case. Only the
 * first QVRPROF_LINE_LIMIT characters of a line are examined.
 *
 * Writes never let a value carry a line break, nor a section or key name a
 * line break, '=' or '[' (nor a section name a ']'), into a text. Nor do they
 * write what the lookup would not read back as written: a key that starts
 * with ';' or has white space at either end, a header longer than
 * QVRPROF_LINE_LIMIT characters, or a key line (key, '=', value) longer than
 * that. Such an edit is refused with QVRPROF_FAILED and nothing changes.
 *
 * Nothing here throws; every function may be called from any thread.
 */
#ifndef OSTRELL_TAV_CS_RT_QVRPROF_H
#define OSTRELL_TAV_CS_RT_QVRPROF_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* An ini text. Texts handed to QvrProf_SetStringInText are allocated with
 * malloc (or NULL); the caller frees them with free(). */
typedef char* QvrIniText;

/* Results of the editor (and of QvrProf_WriteString besides errno values). */
enum {
  QVRPROF_OK = 0,
  /* Out of memory, a key to delete that its section does not hold, or a
   * name or value refused because it would break the text's lines. */
  QVRPROF_FAILED = 1
};

/* Characters of a line that are examined; the rest of a longer line is passed over. */
#define QVRPROF_LINE_LIMIT 32766

/* Environment variable that historically switched the file forms to the
 * platform's profile functions. Read at every file call; when it is non-zero
 * QvrProf_WriteString answers only 0 (done) or 1 (failed), as those functions
 * did. The same parser serves both ways. */
#define QVRPROF_NATIVE_CALL_ENV "QVRPROF_NATIVE_CALL"

/* Looks a key up in an ini text.
 * The output starts as the default when a key is given and def is not NULL,
 * "0" when key is NULL and def is not NULL, and the empty text when def is
 * NULL. In the first section whose name equals section:
 *   key NULL: the output becomes "1" (the section exists);
 *   otherwise the first key line whose text before '=' (not trimmed) equals
 *   key gives the value, with white space trimmed at both ends and one pair
 *   of equal quotes (' or ") around it removed.
 * The output holds at most size - 1 characters and is always terminated when
 * size > 0. Answers the length of the text in out (0 when size is 0). */
uint32_t QvrProf_GetStringFromText(const char* section, const char* key, const char* def,
                                   char* out, uint32_t size, const char* text);

/* Edits an ini text in place; *text may be NULL (an empty text) and is
 * reallocated as needed.
 *   key NULL:               deletes the first section of that name (its
 *                           header and every line up to the next '[' line);
 *   key and value:          replaces the key's line in the section, or adds
 *                           it after the section's last line that is neither
 *                           empty nor a comment, or appends the section;
 *   key given, value NULL:  deletes the key's line.
 * Answers QVRPROF_OK, or QVRPROF_FAILED when memory runs out, the key to
 * delete is not in its section, or a name or value is refused (the text is
 * then unchanged). Deleting anything in a missing section answers QVRPROF_OK. */
int QvrProf_SetStringInText(const char* section, const char* key, const char* value, QvrIniText* text);

/* QvrProf_GetStringFromText over the whole file at path (CR LF line ends
 * read as line feeds). A missing or unreadable file counts as an empty text,
 * so the output then holds the start value described above. */
uint32_t QvrProf_GetString(const char* section, const char* key, const char* def,
                           char* out, uint32_t size, const char* path);

/* QvrProf_SetStringInText on the file at path. The edit runs under an
 * exclusive lock (flock on "<path>.lck" beside the file), so concurrent
 * writers of one file lose no update, and the new text is written to a new
 * temporary file in the same folder (mode 0600, then the old file's mode) and
 * renamed over the file, so a reader or a crash never sees a half-written
 * file. A missing file is created only when the edit leaves text in it; an
 * edit that changes nothing writes nothing.
 * Answers 0, QVRPROF_FAILED as the editor does, or the errno value of the
 * failing read or write (EINVAL for a missing argument or a file that holds
 * a NUL byte, which an ini text cannot carry); the file is then unchanged. */
int QvrProf_WriteString(const char* section, const char* key, const char* value, const char* path);

#ifdef __cplusplus
}
#endif

#endif
