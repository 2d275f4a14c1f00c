/* Archive dates and times: formatting, parsing, conversion and arithmetic of
 * the four kinds of date value that index fields hold.
 *
 * Values are signed 64-bit integers of a kind named by one letter
 * (QvrDateType):
 *   'C'  local wall-clock seconds since 1 January 1970, counted as if the
 *        local time were UTC;
 *   'D'  day number: 1 is 1 January 1970 (1 and above only);
 *   'T'  time of day in units of 3 seconds, 0 to 28799 (hours v / 1200,
 *        minutes (v mod 1200) / 20, seconds 3 x (v mod 20));
 *   'Z'  UTC seconds since 1970, shown in local time.
 * Values are broken down with the system's 64-bit time functions, so dates
 * after 2038 (and up to the year 9999) work like any other. The local zone is
 * the process's (TZ). A 'C' value carries the zone's full offset, minutes
 * included.
 *
 * Format directives follow strftime/strptime with a few additions; month and
 * day names, AM/PM texts and the default formats come from the installed
 * QvrDateLocale. Nothing here keeps state but the process-wide locale
 * pointer, so every function may be called from any thread. Nothing throws.
 */
#ifndef OSTRELL_TAV_CS_RT_QVRTIME_H
#define OSTRELL_TAV_CS_RT_QVRTIME_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The kind of a date value, one letter. */
typedef char QvrDateType;
enum {
  QVR_DATE_LOCAL = 'C', /* local wall-clock seconds */
  QVR_DATE_DAY = 'D',   /* day number */
  QVR_DATE_TIME = 'T',  /* time of day in 3-second units */
  QVR_DATE_UTC = 'Z'    /* UTC seconds shown in local time */
};

/* The failure answer of QvrTime_ParseRange, QvrTime_ConvertValue,
 * QvrTime_AddInterval and QvrTime_Now. */
#define QVRTIME_FAILED (-1)

/* Buffer sizes the interface fixes. */
#define QVRTIME_TEXT_SIZE 128   /* output of QvrTime_FormatValue, NUL included */
#define QVRTIME_FORMAT_SIZE 61  /* a format text, NUL included */

/* Names and formats of the user's locale: fixed-width texts, each
 * NUL-terminated within its width. An empty format means the built-in
 * default; an empty zone name means the system's standard zone name. */
typedef struct QvrDateLocale {
  char monthNames[12][21];      /* "January" ... */
  char shortMonthNames[12][21]; /* "Jan" ... */
  char dayNames[7][21];         /* Sunday first */
  char shortDayNames[7][21];
  char amText[5];
  char pmText[5];
  char timeFormat[61];
  char dateFormat[61];
  char dateTimeFormat[61];
  int32_t timeZoneFlag;         /* 0 or below: %Z writes the standard zone name, else the second */
  char standardZoneName[31];
  char secondZoneName[31];
} QvrDateLocale;

/* Installs the locale record, used by reference from then on by every thread
 * (the record belongs to the caller and must outlive its use); NULL installs
 * the built-in English record ("%H:%M:%S", "%m/%d/%y", "%m/%d/%y %H:%M:%S"). */
void QvrTime_SetLocale(const QvrDateLocale* locale);

/* Formats a value of the type into out (QVRTIME_TEXT_SIZE bytes) with the
 * format, or with the type's default when format is NULL or empty. Answers
 * out, or NULL when the value is not one of its type (negative 'C' or 'Z',
 * 'D' below 1, 'T' beyond 23:59:59), a field does not fit its directive
 * (%y outside 1970 to 2069, %Y beyond 9999) or the text does not fit. */
char* QvrTime_FormatValue(char* out, int64_t value, const char* format, QvrDateType type);

/* Reads text as a value of the type and gives the earliest (*low) and latest
 * (*high) value it can mean: "1999" read as 'D' covers the whole year. With
 * no format the type's default is used; when the format does not read the
 * text a few shorter forms are tried ("%y", "%Y", "%m/%y", "%m/%Y", the date
 * default, the date default with " %H" and " %H:%M"; for 'T' "%H" and
 * "%H:%M"). Answers 0, or QVRTIME_FAILED when the text cannot be read. */
int QvrTime_ParseRange(const char* text, const char* format, QvrDateType type, int64_t* low, int64_t* high);

/* The value of one type as a value of another (the latest one the value
 * covers when the target is finer), or QVRTIME_FAILED. */
int64_t QvrTime_ConvertValue(int64_t value, QvrDateType from, QvrDateType to);

/* Moves a value by an interval; the parts may be negative. 'C' and 'Z' move
 * the wall clock (a month on from 31 January runs into March); 'D' moves the
 * day number (days first, then months and years); 'T' moves the time of day
 * and stops at 28799. Answers the moved value, or QVRTIME_FAILED when the value or the
 * result is not one of its type. */
int64_t QvrTime_AddInterval(int64_t value, int64_t days, int64_t months, int64_t years, int64_t hours,
                            int64_t minutes, int64_t seconds, QvrDateType type);

/* The current time as a value of the type; 0 for a letter that is no type,
 * QVRTIME_FAILED when the system time cannot be broken down. */
int64_t QvrTime_Now(QvrDateType type);

/* The default format of the type: 'C' and 'Z' the locale's date-time format,
 * 'D' its date format, 'T' its time format, each the built-in default when
 * empty; the empty text for any other letter. With out (QVRTIME_FORMAT_SIZE
 * bytes) the format is copied there and out is answered; without, the answer
 * points into the locale record or a constant text. */
const char* QvrTime_DefaultFormat(char* out, QvrDateType type);

#ifdef __cplusplus
}
#endif

#endif
