// The PDF dialect of the indexer parameter text and the definition tables the
// graphical PDF indexer edits: up to 8 triggers, 32 fields and 32 indexes,
// and the keywords COORDINATES, INDEXSTARTBY, FONTLIB and TEMPDIR.
//
// The reader turns a text into the tables in two stages (the keyword lines,
// then each group's definitions); the writers turn the tables back into
// lines, into a new text, or into the text the application held before with
// its comments and foreign lines kept.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

class wxWindow;

inline constexpr int kPdfTriggerCount = 8;
inline constexpr int kPdfFieldCount = 32;
inline constexpr int kPdfIndexCount = 32;
inline constexpr int kPdfKeywordCount = 7;
inline constexpr int kPdfPageOffsetLimit = 16;
inline constexpr size_t kPdfTextLimit = 250;

enum PdfKeyword : int {
  kPdfKwCoordinates = 0,
  kPdfKwTrigger = 1,
  kPdfKwField = 2,
  kPdfKwIndex = 3,
  kPdfKwIndexStartBy = 4,
  kPdfKwFontLib = 5,
  kPdfKwTempDir = 6
};
extern const char* const kPdfKeywords[kPdfKeywordCount];

// An owned text or none.
using PdfText = std::optional<std::string>;

struct PdfTriggerDef {
  PdfText ulH, ulV, lrH, lrV;  // inches; ulH present: the trigger is defined
  PdfText page;                // "*" (trigger 1) or the offset from trigger 1's page
  PdfText text;
  int32_t locatedPage = -1;    // where the trigger was found last; -1 not found
  bool inUse() const { return ulH.has_value(); }
};

struct PdfFieldDef {
  PdfText ulH, ulV, lrH, lrV;  // absolute, or from the trigger's upper-left corner
  PdfText pageOffset;          // -16..16 from the trigger's page
  PdfText trigger;             // the number of the trigger it depends on
  PdfText constant;            // a field without location
  PdfText mask;
  PdfText defaultValue;
  PdfText base;                // "0" or "TRIGGER"
  bool located() const { return ulH.has_value(); }
  bool inUse() const { return ulH.has_value() || constant.has_value(); }
};

struct PdfIndexDef {
  PdfText name;    // a database field of the application group; present: defined
  PdfText fields;  // "FIELDa,FIELDb,..."
  PdfText type;    // "GROUP"
  PdfText breakValue;
  bool inUse() const { return name.has_value(); }
};

// One graphical PDF indexer is open at a time; its state is the process's.
struct PdfIndexerState {
  // COORDINATES, TRIGGER, FIELD, INDEX, INDEXSTARTBY, FONTLIB, TEMPDIR; the
  // three definition slots hold their lines only while a text is read or written.
  std::array<PdfText, kPdfKeywordCount> keywords;
  std::array<PdfText, kPdfKeywordCount> saved;
  std::array<PdfTriggerDef, kPdfTriggerCount> triggers;
  std::array<PdfFieldDef, kPdfFieldCount> fields;
  std::array<PdfIndexDef, kPdfIndexCount> indexes;
  int32_t triggerCount = 0, fieldCount = 0, indexCount = 0;
  // The trailing comments read with the lines, by keyword and by number.
  std::array<PdfText, kPdfKeywordCount> keywordComments;
  std::array<PdfText, kPdfTriggerCount> triggerComments;
  std::array<PdfText, kPdfFieldCount> fieldComments;
  std::array<PdfText, kPdfIndexCount> indexComments;
  // The page on which trigger 1 was found last (0 none), and whether a document was found.
  int32_t documentStartPage = 0;
  bool inDocument = false;
  int searchForward = 1;
  // The dialogs' modes (0 add, 2 update, 0x10000 delete) and targets.
  int triggerMode = 0, triggerIndex = 0;
  int fieldMode = 0, fieldIndex = 0;
  int indexMode = 0, indexPosition = 0;
  bool fromListWindow = false;
  int displayMode = 0;
  // The text the writers leave, and the text the application held before.
  std::string parmText;
  std::string mergeBase;
};
PdfIndexerState& AdmPdfState();
// Everything back to how a newly opened indexer has it.
void AdmPdfResetState();

// ---- Reader -----------------------------------------------------------------------------

// The keyword values and comments of a text; false after message 62352 with
// the offending line.
bool AdmReadPdfIndexerParms(std::string_view text);
// The definitions of the TRIGGER, FIELD and INDEX slots; false after 62352.
bool AdmReadPdfTriggerLines();
bool AdmReadPdfFieldLines();
bool AdmReadPdfIndexLines();

// ---- Writers ------------------------------------------------------------------------------

void AdmWritePdfTriggerLines();
void AdmWritePdfFieldLines();
void AdmWritePdfIndexLines();
// The whole text anew, into parmText.
void AdmBuildPdfIndexerParms();
// The merge base rewritten in place with its comments and foreign lines kept, into parmText.
void AdmMergePdfIndexerParms();

// ---- Store operations -------------------------------------------------------------------

void AdmPdfClearTrigger(int i);
void AdmPdfClearField(int i);
void AdmPdfClearIndex(int i);
void AdmPdfClearAllTriggers();
void AdmPdfClearAllFields();
void AdmPdfClearAllIndexes();
void AdmPdfSetKeyword(const char* text, int keyword);
void AdmPdfSetKeywordFromWindow(wxWindow* window, int keyword);
// Message 62353 with the keyword's name and value; then the value and its saved copy go.
void AdmPdfRejectKeyword(int keyword);
// The generated line of definition n (1-based) among the lines: the line that
// begins with the keyword, n and "="; empty when there is none.
std::string AdmPdfDefinitionLine(std::string_view keyword, int n, std::string_view lines, bool withEquals);
// Without firstToken: the key's trailing number minus one; with it: the first
// comma-separated token's number minus one; -1 when there is none.
int AdmPdfDefinitionNumber(std::string_view key, bool firstToken);
// The value's trailing comment: from the first "/*" back over the blanks in
// front of it; the value keeps what stands before. Empty when there is none.
std::string AdmPdfSplitComment(std::string& value);
