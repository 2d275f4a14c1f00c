// The indexer parameter text of line-data and AFP applications, and the one
// state that every indexer editor of the administration client works on.
//
// A text is read into the state (AdmReadIndexerParms), its general keywords
// checked (AdmCheckIndexerParms), and its TRIGGER, FIELD, INDEX and USERMASK
// lines parsed into entries by the four kind readers, in that order, with
// `converter` open from the document code page (CPGID) to the client's. A
// save runs the four writers with `converter` open the other way and then
// writes the whole text. AdmLoadIndexerParms and AdmSaveIndexerParms run
// these sequences as an editor does.
//
// Only the GUI thread calls these; the state is process-wide and unguarded.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tav/admin/admin_ids.h"
#include "tav/cs/uconv/uconv.h"

inline constexpr int kAdmKeywordCount = 49;
inline constexpr int kAdmTriggerCount = 8;
inline constexpr int kAdmFieldCount = 32;
inline constexpr int kAdmIndexCount = 32;
inline constexpr int kAdmUserMaskCount = 4;

enum AdmIndexerKeyword : int {
  kAdmKwCc = 0,
  kAdmKwCcType = 1,
  kAdmKwChars = 2,
  kAdmKwConvert = 3,
  kAdmKwCpgid = 4,
  kAdmKwMcf2Ref = 5,
  kAdmKwNewPage = 6,
  kAdmKwLineCnt = 7,
  kAdmKwTrc = 8,
  kAdmKwPrMode = 9,
  kAdmKwFileFormat = 10,
  kAdmKwTrigger = 11,
  kAdmKwField = 12,
  kAdmKwIndex = 13,
  kAdmKwUserMask = 14,
  kAdmKwKvfPageNames = 15,
  kAdmKwUniqueBngs = 16,
  kAdmKwGroupName = 17,
  kAdmKwGroupMaxPages = 18,
  kAdmKwImageOut = 19,
  kAdmKwIndexObj = 20,
  kAdmKwIndexStartBy = 21,
  kAdmKwInsertImm = 22,
  kAdmKwFormDef = 23,
  kAdmKwFDefLib = 24,
  kAdmKwPageDef = 25,
  kAdmKwPDefLib = 26,
  kAdmKwPSegLib = 27,
  kAdmKwOvlyLib = 28,
  kAdmKwFontLib = 29,
  kAdmKwUserLib = 30,
  kAdmKwResLib = 31,
  kAdmKwResType = 32,
  kAdmKwInpExit = 33,
  kAdmKwOutExit = 34,
  kAdmKwIndxExit = 35,
  kAdmKwResExit = 36,
  kAdmKwInputData = 37,
  kAdmKwXcLib = 38,
  kAdmKwXjdl = 39,
  kAdmKwXafpRc = 40,
  kAdmKwXfmtLib = 41,
  kAdmKwXjde = 42,
  kAdmKwXspacing = 43,
  kAdmKwXmsgFile = 44,
  kAdmKwXrptFile = 45,
  kAdmKwXzDump = 46,
  kAdmKwXaccount = 47,
  kAdmKwXtrBlanks = 48
};
extern const char* const AdmIndexerKeywordNames[kAdmKeywordCount];

// Messages of the readers and the check.
inline constexpr int kAdmTextParmLineError = adm_ids::kTextParmLineError;
inline constexpr int kAdmTextParmRejected = adm_ids::kTextParmRejected;

// TRIGGERn; in use while `record` is set.
struct AdmIndexerTrigger {
  std::string record, column;
  std::string text;         // client code page
  std::string writtenText;  // as it stood: the hex digits or the quoted characters
  bool isHex = false;
  std::string type;         // GROUP or FLOAT
  std::string rangeFirst, rangeLast;
  std::string commentText;
  int foundRecord = -1, foundColumn = -1, foundPage = -1;
  bool inUse() const { return !record.empty(); }
};

// FIELDn; in use while `record` or `constantText` is set. A constant field
// has a constant and no record; a transaction field has offsets.
struct AdmIndexerField {
  std::string record, column, length, trigger;
  std::string constantText, constantWritten;
  bool constantIsHex = false;
  std::string offsets, mask, order;
  std::string defaultText, defaultWritten;
  bool defaultIsHex = false;
  std::string base;  // "0" or "TRIGGER"
  std::string commentText;
  bool inUse() const { return !record.empty() || !constantText.empty(); }
  bool isConstant() const { return record.empty() && !constantText.empty(); }
  bool isTransaction() const { return !offsets.empty(); }
};

// INDEXn; in use while `name` is set.
struct AdmIndexerIndex {
  std::string name, nameWritten;
  bool nameIsHex = false;
  std::string fields;  // FIELDn references as written, joined by commas
  std::string type;    // GROUP, PAGE, GROUPRANGE or PAGERANGE
  std::string breakOption;
  std::string commentText;
  bool inUse() const { return !name.empty(); }
};

// USERMASK number 1 to 4; in use while `symbol` is not 0.
struct AdmIndexerUserMask {
  char symbol = 0;
  std::string mask;
  bool inUse() const { return symbol != 0; }
};

// Every text is owned by the state; an empty text is an empty slot.
struct AdmIndexerParms {
  std::array<std::string, kAdmKeywordCount> values;
  std::array<std::string, kAdmKeywordCount> comments;  // kept with the blanks before "/*"
  std::array<std::string, kAdmFieldCount> fieldComments;
  std::array<std::string, kAdmUserMaskCount> userMaskComments;
  std::array<std::string, kAdmKeywordCount> savedValues;
  std::array<AdmIndexerTrigger, kAdmTriggerCount> triggers;
  std::array<AdmIndexerField, kAdmFieldCount> fields;
  std::array<AdmIndexerIndex, kAdmIndexCount> indexes;
  std::array<AdmIndexerUserMask, kAdmUserMaskCount> userMasks;
  int triggerCount = 0, fieldCount = 0, indexCount = 0;
  UconvConverter* converter = nullptr;  // opened and closed by the caller
  int commentColumn = 0, commentWidth = 0;
  std::string text;          // the text handed to an editor, or produced by a save
  std::string previousText;  // the text an editor opened; a save merges into it
  std::string pendingComment;
};
AdmIndexerParms& AdmParms();

// ---- Reading and checking ------------------------------------------------------

bool AdmReadIndexerParms(std::string_view text);
bool AdmCheckIndexerParms();
bool AdmReadTriggerParm();
bool AdmReadFieldParm();
bool AdmReadIndexParm();
bool AdmReadUserMaskParm();

// The value checks that the indexer window, its dialogs and the parameter
// sheet share with AdmCheckIndexerParms.
bool AdmCheckCodePage(const char* text);
bool AdmCheckLineCount(const char* text);
bool AdmCheckNewPage(const char* text);
bool AdmCheckFileFormatValue(const char* text, const char* kind);  // kind "RECORD" or "STREAM"
bool AdmIsShortName(const char* text);
bool AdmIsPageCount(const char* text);
bool AdmIsShortText(const char* text);
bool AdmIsReturnCode(const char* text);

// ---- Writing ---------------------------------------------------------------------

// Each rebuilds its keyword's value from the entries. False when a text does
// not convert into the document code page: the text was named in message
// 62316 and the value is left as it was.
bool AdmWriteTriggerParms();
bool AdmWriteFieldParms();
bool AdmWriteIndexParms();
bool AdmWriteUserMaskParms();
// A new `text` from the values and kept comments in keyword order; nothing
// when no keyword has a value.
void AdmWriteIndexerParms();
// `previousText` with its lines replaced by the current values and entries,
// its comment lines and unknown lines kept, what is new appended.
void AdmMergeIndexerParms();

// ---- The editors' sequences ---------------------------------------------------------

// Clears the whole state: values, saved values, kept comments and entries.
void AdmClearIndexerState();
// Clears the state and reads `text` (read, check, then the kind readers with
// a converter from CPGID to the client code page); `text` is kept as
// `previousText` and emptied. False at the first refused line or when CPGID
// has no converter; what was read before stays.
bool AdmLoadIndexerParms(UconvServices* services);
// Runs the writers with a converter from the client code page to CPGID
// (without one, the lines are kept as read) and writes `text`: merged into
// `previousText` when there is one, else afresh. False when a text did not
// convert; `text` is then left as it was.
bool AdmSaveIndexerParms(UconvServices* services);

// ---- Slots and entries --------------------------------------------------------------

void AdmSetIndexerParm(const char* value, int keyword);
void AdmRejectIndexerParm(int keyword);
void AdmClearIndexerTrigger(int i);
void AdmClearIndexerField(int i);
void AdmClearIndexerIndex(int i);
void AdmClearIndexerUserMask(int i);
void AdmClearIndexerTriggers();
void AdmClearIndexerFields();
void AdmClearIndexerIndexes();
void AdmClearIndexerUserMasks();

// ---- Text operations ------------------------------------------------------------------

bool AdmIsParmCommentLine(std::string_view line);
// The text's lines without their ends, empty lines left out; a carriage
// return ends a line too when crToo.
std::vector<std::string> AdmParmLines(std::string_view text, bool crToo = true);
// Cuts the value at its first "/*" into `pendingComment` (with the blanks in
// front of it; they stay in the value too).
void AdmSplitParmComment(std::string& value);
// With a text: its first piece; without: the next. None at an empty piece and
// at the end. A text over kAdmParmTokenLimit characters gives none at once.
inline constexpr size_t kAdmParmTokenLimit = 735;
const char* AdmNextParmToken(const char* text, char separator);
int AdmParseParmKeyNumber(std::string_view key);
void AdmUpperOutsideQuotes(std::string& text);
// Bytes of the hex digits; false (out empty) for an odd or zero length or a
// pair that is not hexadecimal.
bool AdmHexToBytes(std::string_view hex, std::string& out);
std::string AdmBytesToHex(std::string_view bytes);
