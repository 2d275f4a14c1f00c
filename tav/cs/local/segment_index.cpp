// The segment index files: adding rows (the row loader of an index load) and
// opening a segment for searching (see segment_files.h).
#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "tav/cs/local/local_state.h"
#include "tav/cs/local/qvrsegment.h"
#include "tav/cs/local/segment_files.h"
#include "tav/cs/os/qvros.h"
#include "tav/cs/wire/wire_stream.h"

namespace ostrell::local {
namespace {

constexpr uint16_t kExtension = 4096;
constexpr uint16_t kPositionBytes = 4;
constexpr uint16_t kMaxKeyLength = 511;  // what an index member can hold, position included
constexpr uint32_t kMaxRecordLength = 0xFFFF;
constexpr size_t kEntryLimit = 1200;  // a field's entry: two numbers and two values of at most 255 characters

int16_t keyTypeOf(char type) {
  switch (type) {
    case 'B':
    case 'I':
    case 'N': return QVRKF_KEY_INTEGER;
    case 'D': return QVRKF_KEY_FLOAT;
    default: return QVRKF_KEY_TEXT;
  }
}

bool indexedType(char type) { return type == 'B' || type == 'D' || type == 'I' || type == 'N' || type == 'S'; }

// Frees the library's file set (and closes what is still open in it) on every way out.
struct SetGuard {
  const QvrKfApi* kf;
  QvrKfSet* set;
  ~SetGuard() {
    if (set != nullptr) kf->freeSet(set);
  }
};

// The rows to add, in order, from a chain or from a block list.
std::vector<const QvrDocRecord*> collectRows(const QvrDocChain* chain, const QvrDocBlockList* blocks, uint32_t first,
                                             uint32_t count) {
  std::vector<const QvrDocRecord*> rows;
  if (chain != nullptr) {
    uint32_t index = 0;
    for (const QvrDocChain* link = chain; link != nullptr && rows.size() < count; link = link->next, ++index) {
      if (index >= first) rows.push_back(&link->doc);
    }
  } else if (blocks != nullptr) {
    for (uint64_t i = first; i < blocks->count && rows.size() < count; ++i) {
      const QvrDocRecord* r = QvrXdr_DocBlockAt(blocks, static_cast<uint32_t>(i));
      if (r == nullptr) break;
      rows.push_back(r);
    }
  }
  return rows;
}

// The range of a number field from its description entry's lowest and
// highest value; a field without a readable range keeps none.
void setRange(SegmentField& f) {
  f.ranged = false;
  if (f.type != 'B' && f.type != 'D' && f.type != 'I' && f.type != 'N') return;
  auto number = [&](const std::string& text, double& out) {
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    if (f.type == 'D') {
      out = QvrOs_StrToDC(text.c_str(), &end);
    } else {
      const long long v = std::strtoll(text.c_str(), &end, 10);
      out = static_cast<double>(v);
    }
    return errno == 0 && end != nullptr && *end == '\0' && std::isfinite(out);
  };
  double low = 0, high = 0;
  if (!number(f.lowest, low) || !number(f.highest, high) || low > high) return;
  // The description keeps a decimal with six places: its ends are rounded.
  const double slack = f.type == 'D' ? 1e-6 : 0;
  f.low = low - slack;
  f.high = high + slack;
  f.ranged = true;
}

// A value of a field's range entry as the segment file keeps it.
std::string rangeText(const SegmentField& f, const uint8_t* cell) {
  QvrValue v{};
  char buf[64];
  switch (f.type) {
    case 'B':
      QvrLocal_ConvertFieldCell(&v, const_cast<uint8_t*>(cell), QVR_CONVERT_FROM_ROW, 'B', f.cellLength);
      std::snprintf(buf, sizeof buf, "%" PRId64, v.b);
      return buf;
    case 'D':
      QvrLocal_ConvertFieldCell(&v, const_cast<uint8_t*>(cell), QVR_CONVERT_FROM_ROW, 'D', f.cellLength);
      QvrOs_FormatC(buf, sizeof buf, "'%f'", v.d);
      return buf;
    case 'I':
      QvrLocal_ConvertFieldCell(&v, const_cast<uint8_t*>(cell), QVR_CONVERT_FROM_ROW, 'I', f.cellLength);
      return std::to_string(v.i);
    case 'N':
      QvrLocal_ConvertFieldCell(&v, const_cast<uint8_t*>(cell), QVR_CONVERT_FROM_ROW, 'N', f.cellLength);
      return std::to_string(v.n);
    default: {
      // An ini line cannot carry control characters; the entry only describes the range.
      std::string text(reinterpret_cast<const char*>(cell), f.cellLength);
      for (char& c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
      }
      return "'" + text + "'";
    }
  }
}

std::vector<SegmentField> fieldsOf(const QvrAppGroupInfo* group) {
  std::vector<SegmentField> fields;
  uint32_t offset = kRowHeaderBytes;
  for (uint16_t i = 0; i < group->fieldCount; ++i) {
    const QvrAppGroupField& g = group->fields[i];
    SegmentField f;
    f.name.assign(g.name, strnlen(g.name, kFieldNameLimit));
    f.type = g.type;
    f.kind = QvrSeg_ValueKind(g.type);
    f.cellLength = QvrSeg_CellLength(g);
    f.cellOffset = offset;
    f.keyType = keyTypeOf(g.type);
    offset += f.cellLength;
    fields.push_back(std::move(f));
  }
  return fields;
}

uint32_t recordLength(const std::vector<SegmentField>& fields) {
  uint32_t length = kRowHeaderBytes;
  for (const SegmentField& f : fields) length += f.cellLength;
  return length;
}

// The group's short name, which names the segment file and the folder of the segment files.
const char* agidNameOf(const QvrAppGroupInfo* group) {
  const std::string_view name(group->agidName, strnlen(group->agidName, sizeof group->agidName));
  return isSafeName(name) && name.size() < sizeof group->agidName ? group->agidName : nullptr;
}

}  // namespace

void debugSleep(const char* variable) {
  if (const char* s = std::getenv(variable); s != nullptr && *s != '\0') {
    QvrOs_SleepSeconds(static_cast<uint32_t>(std::strtoul(s, nullptr, 10)));
  }
}

uint16_t QvrSeg_CellLength(const QvrAppGroupField& field) {
  switch (field.type) {
    case 'B':
    case 'D': return 8;
    case 'I': return 4;
    case 'N': return 2;
    case 'S': return field.stringLen;
    default: return 0;
  }
}

ValueKind QvrSeg_ValueKind(char type) {
  switch (type) {
    case 'B': return ValueKind::Wide;
    case 'D': return ValueKind::Floating;
    case 'I': return ValueKind::Long;
    case 'N': return ValueKind::Short;
    default: return ValueKind::Text;
  }
}

std::string QvrSeg_FilePath(const std::string& indexDir, const char* agidName, int64_t number, const char* ext) {
  char digits[32];
  std::snprintf(digits, sizeof digits, "%08" PRId64, number);
  return indexDir + agidName + '/' + digits + ext;
}

int QvrSeg_Layout(const QvrAppGroupInfo* group, SegmentLayout& out) {
  out = SegmentLayout{};
  if (group == nullptr) return QVR_RC_FAILURE;
  out.agidName = agidNameOf(group);
  if (out.agidName == nullptr || group->fieldCount == 0 || group->fieldCount > kSegmentMaxFields ||
      group->fields == nullptr) {
    return QVR_RC_FAILURE;
  }
  out.fields = fieldsOf(group);
  for (const SegmentField& f : out.fields) {
    if (!indexedType(f.type) || f.cellLength + kPositionBytes > kMaxKeyLength) return QVR_RC_FAILURE;
  }
  out.recordLength = recordLength(out.fields);
  return out.recordLength > kMaxRecordLength ? QVR_RC_FAILURE : QVR_RC_OK;
}

int QvrSeg_CheckRow(const QvrDocRecord* row) {
  return row == nullptr || row->locator == nullptr || row->values == nullptr ? QVR_RC_ENCODING : QVR_RC_OK;
}

int QvrSeg_EncodeRow(const SegmentLayout& layout, const QvrDocRecord& row, uint8_t* record) {
  std::memset(record, 0, layout.recordLength + 1);
  QvrLocal_ConvertDocRow(row.locator, record + kLocatorRowOffset, QVR_CONVERT_TO_ROW);
  // In field order: the zero after a text cell is overwritten by the next cell.
  for (size_t i = 0; i < layout.fields.size(); ++i) {
    const SegmentField& f = layout.fields[i];
    QvrValue value = row.values[i];
    if (QvrLocal_ConvertFieldCell(&value, record + f.cellOffset, QVR_CONVERT_TO_ROW, f.type, f.cellLength) != 1) {
      return QVR_RC_ENCODING;
    }
  }
  return QVR_RC_OK;
}

int16_t QvrSeg_KeyValue(const QvrKfApi& kf, const SegmentField& field, const uint8_t* record, uint8_t* key) {
  std::memcpy(key, record + field.cellOffset, field.cellLength);
  return kf.keyForm(0, field.keyType, static_cast<int16_t>(field.cellLength), key, 0, 0);
}

int QvrSeg_RangeEntry(const QvrKfApi& kf, QvrKfSet* set, const SegmentLayout& layout, int16_t field,
                      std::string& entry) {
  if (field < 0 || static_cast<size_t>(field) >= layout.fields.size()) return QVR_RC_FAILURE;
  const SegmentField& f = layout.fields[static_cast<size_t>(field)];
  const int16_t data = layout.dataFileNo();
  std::vector<uint8_t> key(512), low(layout.recordLength), high(layout.recordLength);
  const uint32_t lowPos = kf.firstKey(set, field, key.data());
  const uint32_t highPos = lowPos != 0 ? kf.lastKey(set, field, key.data()) : 0;
  if (highPos == 0 || kf.readRecord(set, data, lowPos, low.data()) != QVRKF_OK ||
      kf.readRecord(set, data, highPos, high.data()) != QVRKF_OK) {
    return QVR_RC_FAILURE;
  }
  entry = std::to_string(static_cast<unsigned char>(f.type)) + ',' + std::to_string(f.cellLength) + ',' +
          rangeText(f, low.data() + f.cellOffset) + ',' + rangeText(f, high.data() + f.cellOffset);
  return QVR_RC_OK;
}

QvrSegmentFiles::~QvrSegmentFiles() {
  if (set != nullptr && kf != nullptr) kf->freeSet(set);
}

int QvrSeg_AddRows(const SegmentEnv& env, const QvrAppGroupInfo* group, const QvrSegmentInfo* segment,
                   const QvrDocChain* chain, const QvrDocBlockList* blocks, uint32_t first, uint32_t count,
                   uint32_t* added) {
  debugSleep("QVR_SLEEP_BT");
  if (added != nullptr) *added = 0;
  if (count == 0) return QVR_RC_OK;
  if (group == nullptr || segment == nullptr || added == nullptr || env.kf == nullptr) return QVR_RC_FAILURE;
  const std::string section(segment->name, strnlen(segment->name, sizeof segment->name));
  SegmentLayout layout;
  if (section.empty() || QvrSeg_Layout(group, layout) != QVR_RC_OK) return QVR_RC_FAILURE;
  const char* agidName = layout.agidName;
  const std::vector<SegmentField>& fields = layout.fields;
  const uint32_t length = layout.recordLength;

  std::vector<const QvrDocRecord*> rows;
  try {
    rows = collectRows(chain, blocks, first, count);
  } catch (const std::bad_alloc&) {
    return QVR_RC_NO_MEMORY;
  }
  // Every row is checked first: a row that cannot be converted must not
  // leave the rows before it in the files, where a later load would bring
  // them to light.
  for (const QvrDocRecord* r : rows) {
    if (int rc = QvrSeg_CheckRow(r); rc != QVR_RC_OK) return rc;
  }
  if (rows.empty()) return QVR_RC_OK;

  const std::string segFile = env.indexDir + agidName + ".seg";
  TableText seg(segFile);
  const int64_t number = toNumber(seg.get(section, "SEGMENT", 32)).value_or(1);
  const int64_t totalRows = toNumber(seg.get(section, "TOTAL_ROWS", 32)).value_or(0);
  // Where row 0 lies, once the first record fixed it (-1 before).
  int64_t multiplier = toNumber(seg.get(section, "BLOCK_MULTIPLIER", 32)).value_or(-1);
  const std::string dataPath = QvrSeg_FilePath(env.indexDir, agidName, number, ".dat");
  const std::string indexPath = QvrSeg_FilePath(env.indexDir, agidName, number, ".ind");
  const QvrKfApi& kf = *env.kf;
  const int16_t n = static_cast<int16_t>(fields.size());

  QvrKfStatus status{};
  SetGuard guard{&kf, kf.newSet(&status)};
  if (guard.set == nullptr) return QVR_RC_FAILURE;
  QvrKfSet* set = guard.set;

  std::error_code ec;
  if (!std::filesystem::exists(dataPath, ec)) {
    int16_t code = kf.createData(set, n, dataPath.c_str(), static_cast<uint16_t>(length), kExtension, QVRKF_MODE_BUILD);
    if (code == QVRKF_ERR_NO_FOLDER) {
      QvrLocal_MakeDirs(dataPath.c_str());
      code = kf.createData(set, n, dataPath.c_str(), static_cast<uint16_t>(length), kExtension, QVRKF_MODE_BUILD);
    }
    if (code != QVRKF_OK) return QVR_RC_FAILURE;
    if (kf.createIndex(set, 0, indexPath.c_str(), static_cast<int16_t>(fields[0].cellLength + kPositionBytes),
                       fields[0].keyType, 1, static_cast<int16_t>(n - 1), kExtension, QVRKF_MODE_BUILD) != QVRKF_OK) {
      return QVR_RC_FAILURE;
    }
    for (int16_t i = 1; i < n; ++i) {
      const SegmentField& f = fields[static_cast<size_t>(i)];
      if (kf.defineMember(set, 0, static_cast<int16_t>(f.cellLength + kPositionBytes), f.keyType, 1, i) != QVRKF_OK) {
        return QVR_RC_FAILURE;
      }
    }
    if (plainWrite(segFile, section, "DATA_OFFSET", std::to_string(length)) != 0) return QVR_RC_FAILURE;
    multiplier = -1;
  } else {
    // Files made for other fields than the group has now cannot take its rows.
    if (toNumber(seg.get(section, "DATA_OFFSET", 32)).value_or(-1) != length) return QVR_RC_FAILURE;
    if (kf.open(set, 0, indexPath.c_str(), QVRKF_MODE_BUILD) != QVRKF_OK ||
        kf.open(set, n, dataPath.c_str(), QVRKF_MODE_BUILD) != QVRKF_OK) {
      return QVR_RC_FAILURE;
    }
  }

  std::vector<uint8_t> record(length + 1);  // one spare byte for the zero after a text cell
  std::vector<uint8_t> key(512);
  // A record behind the last counted row is one that a failed load left
  // over: a new row would be read as another row than it is, so such a
  // segment takes no more rows.
  if (multiplier >= 0) {
    const int64_t next = (totalRows + multiplier) * int64_t{length};
    if (next > 0 && next <= 0xFFFFFFFFll &&
        kf.readRecord(set, n, static_cast<uint32_t>(next), record.data()) == QVRKF_OK) {
      return QVR_RC_FAILURE;
    }
  }
  int64_t expectedRow = totalRows;
  for (const QvrDocRecord* row : rows) {
    if (int rc = QvrSeg_EncodeRow(layout, *row, record.data()); rc != QVR_RC_OK) return rc;
    const uint32_t position = kf.newRecord(set, n);
    if (position == 0) return QVR_RC_FAILURE;
    if (multiplier < 0) {
      // The first record ever added fixes where row 0 lies.
      multiplier = position / length;
      if (plainWrite(segFile, section, "BLOCK_MULTIPLIER", std::to_string(multiplier)) != 0) return QVR_RC_FAILURE;
    }
    if (position % length != 0 || static_cast<int64_t>(position / length) - multiplier != expectedRow) {
      return QVR_RC_FAILURE;
    }
    ++expectedRow;
    for (int16_t i = 0; i < n; ++i) {
      if (QvrSeg_KeyValue(kf, fields[static_cast<size_t>(i)], record.data(), key.data()) != QVRKF_OK ||
          kf.addKey(set, i, key.data(), position, 0) != QVRKF_OK) {
        return QVR_RC_FAILURE;
      }
    }
    if (kf.writeRecord(set, n, position, record.data()) != QVRKF_OK) return QVR_RC_FAILURE;
    ++*added;
  }

  // The ranges are read from the committed index. The rows reach the data
  // file before the keys that point at them are committed: a loader killed
  // in between leaves rows behind the last counted one, which the next load
  // finds and refuses, never keys that the next load's rows would answer.
  if (kf.close(set, n, 0) != QVRKF_OK || kf.close(set, 0, 0) != QVRKF_OK ||
      kf.open(set, 0, indexPath.c_str(), QVRKF_MODE_BUILD) != QVRKF_OK ||
      kf.open(set, n, dataPath.c_str(), QVRKF_MODE_BUILD) != QVRKF_OK) {
    *added = 0;
    return QVR_RC_FAILURE;
  }
  for (int16_t i = 0; i < n; ++i) {
    std::string entry;
    if (QvrSeg_RangeEntry(kf, set, layout, i, entry) != QVR_RC_OK ||
        plainWrite(segFile, section, std::to_string(i).c_str(), entry) != 0) {
      *added = 0;
      return QVR_RC_FAILURE;
    }
  }
  const int16_t closeIndex = kf.close(set, 0, 0);
  const int16_t closeData = kf.close(set, n, 0);
  for (int16_t code : {closeIndex, closeData}) {
    if (code == QVRKF_ERR_CLOSE_WRITE || code == QVRKF_ERR_CLOSE_INDEX) {
      *added = 0;
      return QVR_RC_FAILURE;
    }
  }
  return QVR_RC_OK;
}

std::unique_ptr<QvrSegmentFiles> QvrSeg_Open(const SegmentEnv& env, const QvrAppGroupInfo* group,
                                             const char* segmentName, int* rc) {
  int dummy = 0;
  int& result = rc != nullptr ? *rc : dummy;
  result = kSegOpenDamaged;
  if (group == nullptr || segmentName == nullptr || env.kf == nullptr) return nullptr;
  const char* agidName = agidNameOf(group);
  if (agidName == nullptr) return nullptr;
  const std::string section(segmentName);
  TableText seg(env.indexDir + agidName + ".seg");

  auto s = std::make_unique<QvrSegmentFiles>();
  s->name = section;
  s->segPath = env.indexDir + agidName + ".seg";
  auto indexFile = toNumber(seg.get(section, "INDEX_FILE", 32));
  if (!indexFile) return nullptr;
  s->dataPath = QvrSeg_FilePath(env.indexDir, agidName, *indexFile, ".dat");
  s->indexPath = QvrSeg_FilePath(env.indexDir, agidName, *indexFile, ".ind");
  auto version = toNumber(seg.get(section, "VERSION", 32));
  if (!version || *version < kSegmentVersion) {
    result = kSegOpenOldVersion;
    return nullptr;
  }
  s->version = static_cast<int>(*version);
  auto total = toNumber(seg.get(section, "TOTAL_ROWS", 32));
  auto offset = toNumber(seg.get(section, "DATA_OFFSET", 32));
  auto multiplier = toNumber(seg.get(section, "BLOCK_MULTIPLIER", 32));
  if (!total || !offset || !multiplier) return nullptr;
  if (group->fieldCount > kSegmentMaxFields) {
    result = kSegOpenTooManyFields;
    return nullptr;
  }
  s->fields = fieldsOf(group);
  s->fieldCount = static_cast<int>(s->fields.size());
  for (int i = 0; i < s->fieldCount; ++i) {
    SegmentField& f = s->fields[static_cast<size_t>(i)];
    if (s->dateField < 0 && (group->fields[i].mask & 0x04) != 0) s->dateField = i;
    if (!indexedType(f.type) || f.cellLength + kPositionBytes > kMaxKeyLength) return nullptr;
    auto entry = seg.get(section, std::to_string(i).c_str(), kEntryLimit);
    if (!entry) return nullptr;
    // Type code and cell length, then the lowest and the highest value.
    auto items = splitList(*entry);
    if (items.size() < 2 || QvrOs_AtoI64(items[0].c_str()) != static_cast<unsigned char>(f.type) ||
        QvrOs_AtoI64(items[1].c_str()) != f.cellLength) {
      return nullptr;
    }
    auto unquote = [](std::string v) {
      return v.size() >= 2 && v.front() == '\'' && v.back() == '\'' ? v.substr(1, v.size() - 2) : v;
    };
    if (items.size() > 2) f.lowest = unquote(items[2]);
    if (items.size() > 3) f.highest = unquote(items[3]);
    setRange(f);
  }
  // The description must agree with the files it describes.
  if (*total < 0 || *total > kBitmapMaxRows || *offset != recordLength(s->fields) || *multiplier < 1 ||
      (*total + *multiplier) * *offset > 0xFFFFFFFFll) {
    return nullptr;
  }
  s->totalRows = *total;
  s->dataOffset = static_cast<uint32_t>(*offset);
  s->blockMultiplier = static_cast<uint32_t>(*multiplier);

  s->kf = env.kf;
  s->set = env.kf->newSet(&s->status);
  if (s->set == nullptr || s->fieldCount == 0) return nullptr;
  if (env.kf->open(s->set, 0, s->indexPath.c_str(), QVRKF_MODE_SEARCH) != QVRKF_OK) {
    noteFileDamage(s->indexPath);
    return nullptr;
  }
  if (env.kf->open(s->set, s->dataFileNo(), s->dataPath.c_str(), QVRKF_MODE_SEARCH) != QVRKF_OK) {
    noteFileDamage(s->dataPath);
    return nullptr;
  }
  // Every field needs its member in the index file.
  std::vector<uint8_t> key(512);
  for (int i = 0; i < s->fieldCount; ++i) {
    env.kf->firstKey(s->set, static_cast<int16_t>(i), key.data());
    if (s->status.error != QVRKF_OK) {
      noteFileDamage(s->indexPath);
      return nullptr;
    }
  }
  s->record.assign(s->dataOffset + 1, 0);
  s->rc = kSegOpenOk;
  result = kSegOpenOk;
  return s;
}

void QvrSeg_Close(std::unique_ptr<QvrSegmentFiles>& segment) { segment.reset(); }

namespace {

// The fields' ranges as the segment file describes them now.
void readRanges(const TableText& seg, QvrSegmentFiles& segment) {
  for (int i = 0; i < segment.fieldCount; ++i) {
    SegmentField& f = segment.fields[static_cast<size_t>(i)];
    auto entry = seg.get(segment.name, std::to_string(i).c_str(), kEntryLimit);
    if (!entry) continue;
    auto items = splitList(*entry);
    if (items.size() < 4) continue;
    auto unquote = [](std::string v) {
      return v.size() >= 2 && v.front() == '\'' && v.back() == '\'' ? v.substr(1, v.size() - 2) : v;
    };
    f.lowest = unquote(items[2]);
    f.highest = unquote(items[3]);
    setRange(f);
  }
}

}  // namespace

void QvrSeg_Refresh(const SegmentEnv& env, const QvrAppGroupInfo* group, QvrSegmentFiles& segment) {
  const char* agidName = group != nullptr ? agidNameOf(group) : nullptr;
  if (agidName == nullptr) return;
  TableText seg(env.indexDir + agidName + ".seg");
  auto total = toNumber(seg.get(segment.name, "TOTAL_ROWS", 32));
  if (total && *total >= 0 && *total <= kBitmapMaxRows &&
      (*total + segment.blockMultiplier) * int64_t{segment.dataOffset} <= 0xFFFFFFFFll) {
    segment.totalRows = *total;
  }
  // A load or a rewrite since the open may have widened the fields' ranges;
  // the loader writes them before TOTAL_ROWS.
  readRanges(seg, segment);
}

namespace {

// A locator loaded without a compression letter keeps the zero byte.
bool isCompressionLetter(uint8_t c) {
  return c == 0 || c == 'N' || c == 'D' || c == 'O' || c == 'L' || c == '3' || c == '4' || c == '5' || c == 'Z';
}

// A record read from a data file on a medium may have been damaged there. The
// writer leaves marks that a sound record keeps: zero bytes around the
// locator, an object name of printable characters padded with zero bytes, a
// compression letter, a stored document inside its stored range, text
// cells of text, and number cells inside the range the segment file gives
// the field (which its writer takes from the field's index). A record
// without them is refused rather than shown. A number outside its range is
// told apart: the range may have grown since it was read.
enum class RowCheck { Sound, Damaged, OutOfRange };

RowCheck rowCheck(const QvrSegmentFiles& segment, const uint8_t* record) {
  const auto damaged = RowCheck::Damaged;
  if (record[0] != 0 || record[1] != 0 || record[2] != 0 || record[3] != 0) return damaged;
  const uint8_t* doc = record + kLocatorRowOffset;
  if (doc[37] != 0) return damaged;
  if (doc[0] <= 0x20 || doc[0] >= 0x7F) return damaged;
  bool ended = false;
  for (int i = 1; i < 11; ++i) {
    if (doc[i] == 0) {
      ended = true;
    } else if (ended || doc[i] <= 0x20 || doc[i] >= 0x7F) {
      return damaged;
    }
  }
  if (!isCompressionLetter(doc[28])) return damaged;
  if (doc[28] == 'N' || doc[28] == 'D') {
    const uint64_t off = QvrXdr_ReadBe32(doc + 11), len = QvrXdr_ReadBe32(doc + 15), compLen = QvrXdr_ReadBe32(doc + 23);
    if (compLen != 0 && off + len > compLen) return damaged;
  }
  bool outside = false;
  for (const SegmentField& f : segment.fields) {
    const uint8_t* cell = record + f.cellOffset;
    if (f.type == 'S') {
      for (uint16_t i = 0; i < f.cellLength; ++i) {
        if (cell[i] < 0x20) return damaged;
      }
    } else if (f.type == 'D') {
      uint64_t bits = QvrXdr_ReadBe64(cell);
      double v;
      std::memcpy(&v, &bits, sizeof v);
      if (std::isnan(v)) return damaged;
      if (f.ranged && (v < f.low || v > f.high)) outside = true;
    } else if (f.ranged) {
      // A number cell outside the range its index holds was changed on the medium.
      QvrValue v{};
      QvrLocal_ConvertFieldCell(&v, const_cast<uint8_t*>(cell), QVR_CONVERT_FROM_ROW, f.type, f.cellLength);
      const double n = f.type == 'B' ? static_cast<double>(v.b) : f.type == 'I' ? v.i : v.n;
      if (n < f.low || n > f.high) outside = true;
    }
  }
  return outside ? RowCheck::OutOfRange : RowCheck::Sound;
}

}  // namespace

uint32_t QvrSeg_RowPosition(const QvrSegmentFiles& segment, int64_t row) {
  return static_cast<uint32_t>(static_cast<uint64_t>(row + segment.blockMultiplier) * segment.dataOffset);
}

namespace {

int16_t readRowOnce(QvrSegmentFiles& segment, int64_t row) {
  const int16_t code = segment.kf->readRecord(segment.set, segment.dataFileNo(), QvrSeg_RowPosition(segment, row),
                                              segment.record.data());
  // A row the segment counts lies in its data file: one that cannot be read
  // was cut off or damaged there.
  if (code != QVRKF_OK) {
    noteFileDamage(segment.dataPath);
    return code;
  }
  RowCheck check = rowCheck(segment, segment.record.data());
  if (check == RowCheck::OutOfRange && !segment.segPath.empty()) {
    // A rewrite since the last look may have widened a range.
    readRanges(TableText(segment.segPath), segment);
    check = rowCheck(segment, segment.record.data());
  }
  if (check != RowCheck::Sound) {
    noteFileDamage(segment.dataPath);
    return QVRKF_ERR_BAD_FILE;
  }
  return code;
}

}  // namespace

int16_t QvrSeg_ReadRow(QvrSegmentFiles& segment, int64_t row) {
  if (row < 0 || row >= segment.totalRows) return QVRKF_ERR_POSITION;
  if (segment.rows == nullptr) return readRowOnce(segment, row);
  // A row no change met while it was read needs no lock; one that may have
  // been read half-written is read again once the change is done. A row
  // that does not look sound is looked at under the lock too, so that damage
  // is told only of what the file holds.
  uint64_t count = 0;
  if (segment.rowsCounted && segment.rows->before(&count) &&
      segment.kf->readRecord(segment.set, segment.dataFileNo(), QvrSeg_RowPosition(segment, row),
                             segment.record.data()) == QVRKF_OK &&
      rowCheck(segment, segment.record.data()) == RowCheck::Sound && segment.rows->after(count)) {
    return QVRKF_OK;
  }
  FolderLock lock(segment.rows->folder(), FolderLock::Mode::Shared);
  return readRowOnce(segment, row);
}

}  // namespace ostrell::local
