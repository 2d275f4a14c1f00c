// The application option text: the small ini-like text every application
// carries (display, print, load and page-identifier settings, logical views),
// which also carries the keys of a fax/print profile and the criteria of a
// named query.
//
// Format: lines that each end with a line feed; a section starts with a header
// line "[name]" at the start of the text or right after a line feed; a key line
// is "key=value" (the key runs to the first '='); names and keys match exactly,
// with case. For an EBCDIC host code page the brackets and the '@' of the three
// fixed section names are those characters in that code page (QvrOpt_Init).
//
// Readers take the text as a NUL-terminated string (NULL reads as empty) and
// answer the key's value or its default when the section or key is missing.
// Writers change a std::string in place; it grows as needed. Values, keys and
// section names that writers store never carry a line break into the text: a
// CR or LF in them is stored as a blank.
//
// View names are stored with every ',' replaced by the byte 0x01 (so that
// VIEWS can be a comma list); readers give them back with the ','.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tav/cs/uconv/uconv.h"

// ---- Records the readers build ----------------------------------------------

// One FLDnn entry: columns, and name and text cut to 18 and 20 characters.
struct QvrFieldLayout {
  int32_t startColumn;
  int32_t endColumn;
  char name[19];
  char text[21];
};

// The extraction rules of one index field (texts cut to their sizes).
struct QvrFieldExtraction {
  char FieldName[101];
  char LeadingCharsToRemove[65];
  char TrailingCharsToRemove[65];
  char StripChars[65];
  char DateFormat[61];
  char DefaultValue[255];
  int32_t DivideBy;
};

// One criterion of a named query. The reader points value1 and value2 into the
// option text (not terminated); the writer reads them the same way.
struct QvrCriteriaEntry {
  const char* value1;
  const char* value2;
  int32_t length1;
  int32_t length2;
  int32_t op;  // the search operator bits
};

// ---- Limits that the readers keep ----------------------------------------------

inline constexpr size_t kQvrOptViewNameMax = 30;
inline constexpr size_t kQvrOptViewsMax = 20;
inline constexpr size_t kQvrOptFieldLayoutsMax = 30;
inline constexpr size_t kQvrOptFieldOrderMax = 30;
inline constexpr size_t kQvrOptTextMax = 1024;  // print options, overlays, PRTOPT

// ---- Codes of the word-valued keys ----------------------------------------------

enum QvrOptColor : int32_t {
  QVR_COLOR_NONE = 0, QVR_COLOR_WHITE = 1, QVR_COLOR_BLACK = 2, QVR_COLOR_RED = 3,
  QVR_COLOR_BLUE = 4, QVR_COLOR_GREEN = 5, QVR_COLOR_YELLOW = 6, QVR_COLOR_MAGENTA = 7,
  QVR_COLOR_CYAN = 8, QVR_COLOR_GREY = 9, QVR_COLOR_DEFAULT = 10, QVR_COLOR_BAR = 11
};
enum QvrOptCarriageControl : int32_t { QVR_CC_NONE = 0, QVR_CC_ANSI = 1, QVR_CC_MACH = 2 };
enum QvrOptShiftMode : int32_t { QVR_PR_NONE = 0, QVR_PR_SOSI1 = 1, QVR_PR_SOSI2 = 2, QVR_PR_SOSI3 = 3 };
enum QvrOptRecordFormat : int32_t { QVR_RECFM_F = 0, QVR_RECFM_V = 1, QVR_RECFM_D = 2 };
enum QvrOptOrientation : int32_t { QVR_ORIENT_0 = 0, QVR_ORIENT_90 = 1, QVR_ORIENT_180 = 2, QVR_ORIENT_270 = 3 };
enum QvrOptPrintPages : int32_t { QVR_PAGES_ALL = 0, QVR_PAGES_CUR = 1, QVR_PAGES_SEL = 2 };
enum QvrOptImageIntensity : int32_t { QVR_IMGINT_NORM = 0, QVR_IMGINT_LITE = 1, QVR_IMGINT_NONE = 2 };
enum QvrOptTextFidelity : int32_t {
  QVR_TXFID_LINE = 0, QVR_TXFID_WORD = 1, QVR_TXFID_CHAR = 2, QVR_TXFID_DRAFT = 3, QVR_TXFID_240 = 4
};
enum QvrOptGrayscale : int32_t { QVR_GRAYSCALE_SCALE = 0, QVR_GRAYSCALE_COLOR = 1 };
enum QvrOptOverstrike : int32_t { QVR_OVERSTRIKE_SEP = 0, QVR_OVERSTRIKE_MERGE = 1, QVR_OVERSTRIKE_FULL = 2 };

// ---- Set-up and section names ----------------------------------------------

// Chooses the section brackets and the '@' of the fixed section names for the
// host code page: for an EBCDIC CCSID the characters that 0x4A, 0x5A and 0x7C
// of CCSID 500 become in it; otherwise (or when that conversion fails) '[',
// ']' and '@'. Called once at library start, before other threads read texts.
void QvrOpt_Init(UconvServices* services, int32_t hostCcsid);

// The three fixed section names with the chosen '@'.
const char* QvrOpt_FixedSection();      // "@_FIXED_@"
const char* QvrOpt_PrintSection();      // "@_PRINT_OPTIONS_@"
const char* QvrOpt_PageIdSection();     // "@_PageIdentifier_@"
inline constexpr const char* kQvrOptOverlaySection = "_LOCAL_PRINT_OVERLAY_";

// ---- Primitives ---------------------------------------------------------------------

// The first body line of the section, or NULL.
const char* QvrOpt_FindSection(const char* text, std::string_view name);
// The value of the key in the section whose body starts at `body`, or NULL.
const char* QvrOpt_FindKey(const char* body, std::string_view key);
// The whole value (to its line end) in a new string, or nullopt.
std::optional<std::string> QvrOpt_GetText(const char* text, std::string_view section, std::string_view key);

// Replaces the key's value, or inserts the key line as the first line of the
// section, or appends the section and the key line at the end.
void QvrOpt_SetValue(std::string& text, std::string_view section, std::string_view key, std::string_view value);
// Appends a header line for the section; answers the offset of the text's end.
size_t QvrOpt_AppendSection(std::string& text, std::string_view name);
// Removes the header and every line up to the next header or the end.
void QvrOpt_DeleteSection(std::string& text, std::string_view name);
// Removes the line of the key whose value starts at valueOffset (as found by
// QvrOpt_FindKey on text.c_str()); nothing when the offset does not hold that key.
void QvrOpt_DeleteKey(std::string& text, std::string_view key, size_t valueOffset);

// ---- Readers of "@_FIXED_@" -----------------------------------------------------------

int32_t QvrOpt_GetCarriageControl(const char* text);  // CC: NONE 0, ANSI 1, MACH 2; 0
int32_t QvrOpt_GetTrc(const char* text);              // TRC; 0
int32_t QvrOpt_GetShiftMode(const char* text);        // PR: NONE 0, SOSI1-3; 0
int32_t QvrOpt_GetRecordFormat(const char* text);     // RECFM: F 0, V 1, D 2; 2
int32_t QvrOpt_GetCodePage(const char* text);         // CDPG; 850
int32_t QvrOpt_GetLineCount(const char* text);        // LNCT; 0
int32_t QvrOpt_GetRecordLength(const char* text);     // LRECL; 1
std::string QvrOpt_GetRecordDelimiter(const char* text);  // RECDELIM, at most 16; "0A"
float QvrOpt_GetPageWidth(const char* text);          // PWIDTH; 0
float QvrOpt_GetPageLength(const char* text);         // PLENGTH; 0
int32_t QvrOpt_GetOrientation(const char* text);      // ORIENT: 0 0, 90 1, 180 2, 270 3; 0
std::string QvrOpt_GetFileExtension(const char* text);  // EXTENSION, at most 20; empty
int32_t QvrOpt_GetPrintPages(const char* text);       // PAGES: CUR 1, ALL 0, SEL 2 (other 1); 0
std::optional<std::string> QvrOpt_GetPrintOptions(const char* text);  // PRTOPT, at most 1024
int32_t QvrOpt_GetPageHeaderRows(const char* text);   // PAGEHDRROWS; 0
int32_t QvrOpt_GetFieldHeaderRows(const char* text);  // FLDHDRROWS; 0
int32_t QvrOpt_GetValueRow(const char* text);         // VALROW; 0
int32_t QvrOpt_GetValueColumn(const char* text);      // VALCOL; 0
std::string QvrOpt_GetValueText(const char* text);    // VALVALUE, at most 8; empty
int32_t QvrOpt_GetFieldCount(const char* text);       // consecutive FLD01, FLD02, ...
// 30 entries (zeroed past the FLDnn keys), or nullopt without "@_FIXED_@".
std::optional<std::vector<QvrFieldLayout>> QvrOpt_GetFieldLayouts(const char* text);
int32_t QvrOpt_GetViewCount(const char* text);        // names in VIEWS
// At most 20 names of at most 30 characters; nullopt without "@_FIXED_@" or VIEWS.
std::optional<std::vector<std::string>> QvrOpt_GetViewNames(const char* text);
std::optional<std::string> QvrOpt_GetDefaultView(const char* text);  // DEFVIEW, at most 30
std::optional<std::string> QvrOpt_GetServerPrintOptions(const char* text);  // SRVR_PAGEWRIGHT
std::optional<std::string> QvrOpt_GetAfpToLineCommand(const char* text);   // AFP2LINE_CMD

// ---- Readers of a view section ---------------------------------------------------------

int32_t QvrOpt_GetViewBackColor(const char* text, std::string_view view);       // BKCOL; 1
int32_t QvrOpt_GetViewHeaderColor(const char* text, std::string_view view);     // HDCOL; 10
int32_t QvrOpt_GetViewHighlightColor(const char* text, std::string_view view);  // SACOL; 6
int32_t QvrOpt_GetViewImageColor(const char* text, std::string_view view);      // IMGCOLOR; 2
int32_t QvrOpt_GetViewImageIntensity(const char* text, std::string_view view);  // IMGINT; 0
int32_t QvrOpt_GetViewTextFidelity(const char* text, std::string_view view);    // TXFID; 0
int32_t QvrOpt_GetViewGrayscale(const char* text, std::string_view view);       // GRAYSCALE; 0
int32_t QvrOpt_GetViewOverstrike(const char* text, std::string_view view);      // OVERSTRIKE; 0
int32_t QvrOpt_GetViewContrast(const char* text, std::string_view view);        // CONTRAST; 128
int32_t QvrOpt_GetViewBrightness(const char* text, std::string_view view);      // BRIGHT; 128
int32_t QvrOpt_GetViewZoom(const char* text, std::string_view view);            // ZOOM; 100
int32_t QvrOpt_GetViewCopyGroup(const char* text, std::string_view view);       // CPYGRP; 1
int32_t QvrOpt_GetViewLockHeader(const char* text, std::string_view view);      // LOCKHDR; 0
int32_t QvrOpt_GetViewLockedFields(const char* text, std::string_view view);    // LOCKEDFLDS; 0
// FLDDISPORD: at most 30 numbers, then -1; only -1 when missing.
std::vector<int32_t> QvrOpt_GetViewFieldOrder(const char* text, std::string_view view);

// ---- Other readers ---------------------------------------------------------------------

QvrFieldExtraction QvrOpt_GetFieldExtraction(const char* text, std::string_view fieldSection);
int32_t QvrOpt_GetPageId(const char* text);            // PageId of "@_PageIdentifier_@"; 0
int32_t QvrOpt_GetPrintCopies(const char* text);       // Copies: 1 to 99; 1
// RAttn, RCompany, RFax, SFrom, SCompany, SPhone, SFax, SCoverPage, SSubject; at most 1024.
std::optional<std::string> QvrOpt_GetPrintOption(const char* text, std::string_view key);
std::optional<std::string> QvrOpt_GetFaxFrom(const char* text, int n);  // FROM_n
std::optional<std::string> QvrOpt_GetFaxTo(const char* text, int n);    // TO_n
// PAGE_RANGE_BGN_n and PAGE_RANGE_END_n: both 0 without the first, end 0 without the second.
void QvrOpt_GetPageRange(const char* text, int32_t* begin, int32_t* end, int n);
// IMAGE_OVERLAY_NAME_n and IMAGE_OVERLAY_FILE_n: true with both, false (both empty) otherwise.
bool QvrOpt_GetPrintOverlay(const char* text, std::string* name, std::string* file, int n);
// The criteria 0, 1, ... of a named query, as many as `entries` holds; answers the count.
size_t QvrOpt_ReadCriteria(const char* text, std::string_view queryName, std::span<QvrCriteriaEntry> entries);

// ---- Writers -------------------------------------------------------------------------------

void QvrOpt_AddView(std::string& text, std::string_view view);
void QvrOpt_DeleteView(std::string& text, std::string_view view);
void QvrOpt_SetDefaultView(std::string& text, std::string_view view);  // empty: no default
void QvrOpt_SetViewBackColor(std::string& text, std::string_view view, int32_t code);
void QvrOpt_SetViewHeaderColor(std::string& text, std::string_view view, int32_t code);
void QvrOpt_SetViewHighlightColor(std::string& text, std::string_view view, int32_t code);
void QvrOpt_SetViewImageColor(std::string& text, std::string_view view, int32_t code);
void QvrOpt_SetViewImageIntensity(std::string& text, std::string_view view, int32_t code);
void QvrOpt_SetViewTextFidelity(std::string& text, std::string_view view, int32_t code);
void QvrOpt_SetViewGrayscale(std::string& text, std::string_view view, int32_t code);
void QvrOpt_SetViewOverstrike(std::string& text, std::string_view view, int32_t code);
void QvrOpt_SetViewContrast(std::string& text, std::string_view view, int32_t number);
void QvrOpt_SetViewBrightness(std::string& text, std::string_view view, int32_t number);
void QvrOpt_SetViewZoom(std::string& text, std::string_view view, int32_t number);
void QvrOpt_SetViewCopyGroup(std::string& text, std::string_view view, int32_t number);
void QvrOpt_SetViewLockHeader(std::string& text, std::string_view view, int32_t flag);
void QvrOpt_SetViewLockedFields(std::string& text, std::string_view view, int32_t number);
// At most the first 30 numbers; a negative count writes "-66".
void QvrOpt_SetViewFieldOrder(std::string& text, std::string_view view, int count, const int32_t* numbers);
void QvrOpt_SetPrintCopies(std::string& text, int32_t copies);
void QvrOpt_SetPrintOption(std::string& text, std::string_view key, std::string_view value);
void QvrOpt_SetFaxFrom(std::string& text, int n, std::string_view value);
void QvrOpt_SetFaxTo(std::string& text, int n, std::string_view value);
void QvrOpt_SetPageRange(std::string& text, int32_t begin, int32_t end, int n);
// Replaces the text by a header for the query and one key per criterion.
void QvrOpt_WriteCriteria(std::string& text, std::string_view queryName, std::span<const QvrCriteriaEntry> criteria);
