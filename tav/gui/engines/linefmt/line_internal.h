// Helpers shared by the formatter's files; not for callers.
#pragma once

#include <cstdint>
#include <vector>

#include "tav/gui/engines/linefmt/qvrline.h"

namespace ostrell::linefmt {

// One entry of a carriage-control table.
struct CcEntry {
  uint8_t code;
  int32_t blankBefore;
  int32_t blankAfter;
  bool pageBefore;
  bool pageAfter;
  bool prints;
};

inline constexpr uint8_t kShiftOut = 0x0E;
inline constexpr uint8_t kShiftIn = 0x0F;
inline constexpr uint8_t kFormFeed = 0x0C;
inline constexpr uint8_t kMachineSkipToPage = 0x8B;  // skip to channel 1, no print
inline constexpr uint8_t kMachineOverprinted = 0x01; // print, no space: the next record overprints
inline constexpr char kAnsiOverprint = '+';

// The entry of a record's code in the table of carriage control 'A', 'M' or
// 'N' ('N' and unknown codes get the default entry).
const CcEntry& ccEntry(char carriageControl, uint8_t code);

// The entries of all 256 codes of one carriage control, for a caller that
// looks up every record of a document.
const CcEntry* const* ccEntries(char carriageControl);

// The carriage-control code of the record in doc.output (0xFF, the default
// entry's code, for an empty record).
uint8_t recordCode(const QvrLineDoc& doc);

// A record that is the bare machine code 0x8B: it starts a page and shows nothing.
bool isBareSkipRecord(const QvrLineDoc& doc);

// Moves the reading to a position (asks the read callback to seek; its answer
// is not checked) and forgets any data read ahead.
void seekTo(QvrLineDoc& doc, int64_t position);

// Reads the next record into doc.input and translates it into doc.output
// (with its character count in doc.outputChars); doc.position is then the
// position after it. false: no further record (end of the data, a record
// longer than the formatter takes, or a callback failure).
bool readRecord(QvrLineDoc& doc);

// What readRecord does once the record is read: translates doc.record into
// doc.output and counts its characters.
void finishRecord(QvrLineDoc& doc);

// Whether every plain ASCII record of a delimited document shows as its own
// bytes: read without a hook or padding, through no translation that changes
// a byte, or through a converter that keeps ASCII. Cutting such a document
// into pages needs no translated copy of those records.
bool recordsShowRaw(const QvrLineDoc& doc);


// Whether the raw bytes of a page (0-based) may hold the text as a find over
// the page's displayed lines would see it. False only when they surely do
// not: the page then need not be built. Documents whose display is not made
// of their bytes one for one (converters, double-byte data, merged overstrikes,
// logical views, text hooks) always answer true.
bool pageMayHoldText(QvrLineDoc& doc, int32_t page, const char* pattern, bool caseSensitive);

// Characters of a text in the host's character set; a byte that does not
// decode counts as one.
int32_t countChars(const char* text, size_t length);

// Fills map from a code-page map text: lines of 80 bytes, tokens split at
// blanks, token 2 the source byte and token 4 the host byte in hex.
void parseMapText(const char* text, int32_t lineCount, uint8_t map[256]);

// The host bytes of the built-in EBCDIC table.
extern const uint8_t kBuiltInEbcdic[256];

// One display field of the current view, in display order.
struct DisplayField {
  int32_t layout;    // index into the field layouts
  int32_t width;     // end - start + 1, never below 0
  int32_t offset;    // start of its text in a record's text (start - base columns - 1)
  int32_t textEnd;   // end - base columns
};

// The display fields of the description's current view; numbers that name no
// field layout are passed over. Empty without field layouts.
std::vector<DisplayField> displayFields(const QvrLineDoc& doc);

// Cuts the document into pages (the last step of the open).
void cutPages(QvrLineDoc& doc, int32_t pageLimit);

}  // namespace ostrell::linefmt
