// The segment index files of a local archive and their search: the layer
// between the local query and index load (qvrsegment.h) and the keyed-file
// library.
//
// Per application group and segment there is a data file with one
// fixed-length record per document and an index file with one key member per
// field, in the folder index/<AGID_NAME>/ of the archive, named by the
// segment's file number with eight digits (00000001.dat, 00000001.ind). The
// group's segment file index/<AGID_NAME>.seg describes each segment in a
// section of its own: SEGMENT and INDEX_FILE (the file number), VERSION (4),
// TOTAL_ROWS, DATA_OFFSET (the record length), BLOCK_MULTIPLIER (the first
// record's position over the record length) and, per field index "0", "1",
// ...: "<type code>,<cell length>,<lowest>,<highest>".
//
// Record layout (big-endian numbers): bytes 0-3 zero; 4-41 the document
// locator in row form (object name 11 bytes, offset, length, compressed
// offset, compressed length as 32-bit numbers, note flag, compression code,
// resource id 32-bit, primary and secondary node 16-bit, one zero byte); then
// one cell per field in field order: 'B' 8 bytes (64-bit integer), 'D' 8 bytes
// (the double's bits), 'I' 4, 'N' 2, 'S' the field's length, padded with
// blanks. The record of row r lies at (r + BLOCK_MULTIPLIER) x DATA_OFFSET.
//
// Keys: member i holds field i's cell in key form followed by the record's
// position; library file numbers 0 .. n-1 are the index file's members, n the
// data file. Each open segment has its own file set of the library.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "outside/keyfile/qvrct32_api.h"
#include "tav/cs/local/row_bitmap.h"
#include "tav/cs/local/where_parser.h"
#include "tav/cs/wire/qvrsession.h"
#include "tav/cs/wire/server_records.h"

namespace ostrell::local {

inline constexpr int kSegmentMaxFields = 32;
inline constexpr int kSegmentVersion = 4;
inline constexpr uint32_t kRowHeaderBytes = 42;  // 4 zero bytes, the 37-byte locator row, 1 zero byte
inline constexpr uint32_t kLocatorRowOffset = 4;
inline constexpr size_t kFieldNameLimit = 18;

// Answers of QvrSeg_Open.
enum SegOpenRc : int {
  kSegOpenOk = 0,
  kSegOpenDamaged = 1,      // a description key or a file missing or damaged
  kSegOpenOldVersion = 7,   // VERSION missing or below 4
  kSegOpenTooManyFields = 8
};

// Sleeps the seconds the environment variable names, when it is set: lets
// a test hold a segment call at a known step.
void debugSleep(const char* variable);

// What the segment layer needs of its archive.
class RowGuard;

struct SegmentEnv {
  const QvrKfApi* kf = nullptr;
  std::string indexDir;                     // the archive's index folder, ending in '/'
  std::atomic<int>* cancel = nullptr;       // the local cancel flag (may be null); a new search clears it
  QvrYieldFn yield = nullptr;               // called before each condition and at every key step
};

struct SegmentField {
  std::string name;  // at most 18 characters
  char type = 0;     // the field's TYPE letter
  ValueKind kind = ValueKind::Text;
  uint16_t cellLength = 0;
  uint32_t cellOffset = 0;  // within the record
  int16_t keyType = QVRKF_KEY_TEXT;
  std::string lowest;
  std::string highest;
  // The range of a number field's cells as the description gives it; a
  // cell outside it was damaged on the medium.
  bool ranged = false;
  double low = 0;
  double high = 0;
};

struct QvrSegmentFiles {
  QvrSegmentFiles() = default;
  QvrSegmentFiles(const QvrSegmentFiles&) = delete;
  QvrSegmentFiles& operator=(const QvrSegmentFiles&) = delete;
  ~QvrSegmentFiles();

  int rc = 0;
  std::string name;  // the segment's name
  int64_t totalRows = 0;
  int fieldCount = 0;
  int version = 0;
  std::string dataPath;
  std::string indexPath;
  std::string segPath;  // the group's segment file, which describes the segment
  uint32_t dataOffset = 0;
  uint32_t blockMultiplier = 0;
  int dateField = -1;
  std::vector<SegmentField> fields;

  const QvrKfApi* kf = nullptr;
  QvrKfSet* set = nullptr;
  QvrKfStatus status{};
  std::vector<uint8_t> record;  // one record, read again for every row
  // Tells a row read whole from one a change of another program met; without
  // it (a segment not of an open archive's) the caller holds the lock.
  const RowGuard* rows = nullptr;
  // Whether rows may be read without the lock at all (RowGuard::countedFor).
  bool rowsCounted = false;
  int16_t dataFileNo() const { return static_cast<int16_t>(fieldCount); }
};

// The search's working state: the result and the scratch bitmaps (and more
// for nested parentheses), sized for the largest segment seen and reused, and
// the plans of the running search.
// How far a walk over a bitmap's rows has told the keyed-file library of
// the records it will read: the next row to tell of, how many rows told of
// the walk has not reached, and whether the bitmap has no more.
struct RowHints {
  int64_t cursor = 0;
  int32_t told = 0;
  bool done = false;
};

struct SegmentSearch {
  QvrRowBitmap result;
  std::deque<QvrRowBitmap> scratch;  // [0] the scratch bitmap, further ones per nesting level (never moved)
  int64_t sizedRows = -1;             // the rows the bitmaps were made for
  int64_t cursor = 0;                 // the next row to test
  RowHints hints;                     // of the result's rows past the cursor
  std::vector<uint8_t> key;           // key buffers, reused
  std::vector<uint8_t> found;
};

// Makes the bitmaps large enough for rows (they only grow). 0, or 9.
int QvrSeg_SizeBitmaps(SegmentSearch& search, int64_t rows);

// ---- Cells ---------------------------------------------------------------

// The cell length of a TYPE letter: B 8, D 8, I 4, N 2, S the string length, else 0.
uint16_t QvrSeg_CellLength(const QvrAppGroupField& field);
ValueKind QvrSeg_ValueKind(char type);

// ---- Rows ------------------------------------------------------------------
// The record layout, the checks and the encoding of a row: the row loader's,
// shared with the rewrite of a row.

struct SegmentLayout {
  const char* agidName = nullptr;  // the group's short name: the segment file and the files' folder
  std::vector<SegmentField> fields;
  uint32_t recordLength = 0;  // DATA_OFFSET
  int16_t dataFileNo() const { return static_cast<int16_t>(fields.size()); }
};

// The group's layout: 0, or 6 when its short name cannot name a file, it has
// no fields or more than 32, a TYPE letter has no key type, or a key or the
// record would be longer than the files hold.
int QvrSeg_Layout(const QvrAppGroupInfo* group, SegmentLayout& out);
// 0, or 3 when the row has no locator or no values.
int QvrSeg_CheckRow(const QvrDocRecord* row);
// Encodes a checked row into record (recordLength + 1 bytes, the last a spare
// for the zero after a text cell): zero bytes, the locator in row form, the
// cells in field order. 0, or 3 when a value does not convert.
int QvrSeg_EncodeRow(const SegmentLayout& layout, const QvrDocRecord& row, uint8_t* record);
// The value part of a field's key (cellLength bytes) from its cell in record;
// a library code.
int16_t QvrSeg_KeyValue(const QvrKfApi& kf, const SegmentField& field, const uint8_t* record, uint8_t* key);
// A field's range entry ("<type code>,<cell length>,<lowest>,<highest>") from
// the first and the last key of its member, in a set that has the segment's
// index file open under 0 and its data file under the layout's number. 0, 6.
int QvrSeg_RangeEntry(const QvrKfApi& kf, QvrKfSet* set, const SegmentLayout& layout, int16_t field,
                      std::string& entry);
// <indexDir><agidName>/<number with eight digits><ext>.
std::string QvrSeg_FilePath(const std::string& indexDir, const char* agidName, int64_t number, const char* ext);

// ---- Files -----------------------------------------------------------------

// Appends rows first .. first+count-1 of the chain or block list to the
// segment's files, creating them on first use, and writes the fields'
// ranges. 0, 3 (a value did not convert), 6 (a file or library failure, an
// unknown TYPE letter), 9; rows added in *added. Every row is checked before
// the first is written, so a conversion failure leaves the files as they were.
int QvrSeg_AddRows(const SegmentEnv& env, const QvrAppGroupInfo* group, const QvrSegmentInfo* segment,
                   const QvrDocChain* chain, const QvrDocBlockList* blocks, uint32_t first, uint32_t count,
                   uint32_t* added);

// Opens a segment for searching; nothing with rc 1, 7 or 8 on failure. The
// segment's fields must agree with the group's (name order, TYPE, length).
std::unique_ptr<QvrSegmentFiles> QvrSeg_Open(const SegmentEnv& env, const QvrAppGroupInfo* group,
                                             const char* segmentName, int* rc);
void QvrSeg_Close(std::unique_ptr<QvrSegmentFiles>& segment);
// Reads TOTAL_ROWS again (a load may have added rows since the open).
void QvrSeg_Refresh(const SegmentEnv& env, const QvrAppGroupInfo* group, QvrSegmentFiles& segment);

// ---- Search ----------------------------------------------------------------

// Parses text against the segment's fields.
std::optional<WhereExpr> QvrSeg_ParseWhere(const QvrSegmentFiles& segment, std::string_view text,
                                           std::string* error = nullptr);
// Evaluates the condition over the segment into the result bitmap and reads
// the first matching row into *hit (made on the first hit, a kind-0 record
// typed by group, or filled again). 1 and the hit; 0 when no row matches,
// the search was cancelled; -1 when a row or key could not be read.
int QvrSeg_Search(const SegmentEnv& env, QvrSegmentFiles& segment, SegmentSearch& search, const WhereExpr& where,
                  const QvrAppGroupInfo* group, QvrDocRecord** hit, bool firstCall);
// The next matching row in row order: 1, 0 at the end, -1 when it cannot be read.
int QvrSeg_NextHit(QvrSegmentFiles& segment, SegmentSearch& search, const QvrAppGroupInfo* group,
                   QvrDocRecord** hit);

// Where row r's record lies in the data file (r a row of the segment).
uint32_t QvrSeg_RowPosition(const QvrSegmentFiles& segment, int64_t row);
// Reads row r's record into segment.record; a library code.
int16_t QvrSeg_ReadRow(QvrSegmentFiles& segment, int64_t row);

// ---- Rewrite ---------------------------------------------------------------

// Rewrites the one row of the segment that holds oldDoc (found by its
// locator's object name, offsets and lengths, and its values) with newDoc's
// values; the row keeps its locator. Everything is checked before the first
// write; a failure after it puts back the old record, the old keys and the
// old range entries. 0 when the row holds the new values; 3 a new value that
// does not convert or does not fit its field (a text longer than the field),
// 6 a failure (description, files, library, a row found twice), 11 no such
// row, 16 segment files of a level this library does not read.
int QvrSeg_RewriteRow(const SegmentEnv& env, const QvrAppGroupInfo* group, const char* segmentName,
                      const QvrDocRecord* oldDoc, const QvrDocRecord* newDoc);

}  // namespace ostrell::local
