// The rewrite of one index row of a local segment, the local side of an
// index update (request 56). A row's values are also keys of the segment's
// index members, so the record cannot simply be written again: the row is
// found through the index and the data file as a search finds it, its keys
// are replaced, and its record is written again in place. Every check comes
// before the first write; a failure after it puts back what was there, so a
// row never answers a search by a mix of old and new values.
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "tav/cs/local/local_state.h"
#include "tav/cs/local/qvrsegment.h"
#include "tav/cs/local/segment_files.h"
#include "tav/cs/local/segment_state.h"

namespace ostrell::local {
namespace {

constexpr size_t kKeyBuffer = 512;  // a stored key, position included, is at most 511 bytes
// The part of the locator's row form that names the document: object name,
// offset, length, compressed offset and compressed length. The note flag may
// have changed since the hit was read.
constexpr size_t kLocatorIdentityBytes = 27;

// A text that would lose characters in its cell does not fit: the row would
// not hold the value asked for. Blanks past the field are the cell's padding.
bool fits(const SegmentField& f, const QvrValue& v) {
  if (f.type != 'S' || v.s == nullptr) return true;
  const size_t n = std::strlen(v.s);
  for (size_t i = f.cellLength; i < n; ++i) {
    if (v.s[i] != ' ') return false;
  }
  return true;
}

// The document of a stored record: its locator's name, offsets and lengths,
// and every cell.
bool sameRow(const SegmentLayout& layout, const uint8_t* stored, const uint8_t* wanted) {
  return std::memcmp(stored + kLocatorRowOffset, wanted + kLocatorRowOffset, kLocatorIdentityBytes) == 0 &&
         std::memcmp(stored + kRowHeaderBytes, wanted + kRowHeaderBytes, layout.recordLength - kRowHeaderBytes) == 0;
}

// A changed field: the value parts of its old and its new key.
struct KeyChange {
  int16_t field = 0;
  std::vector<uint8_t> oldKey;
  std::vector<uint8_t> newKey;
};

// A range entry of the segment file that the rewrite replaces.
struct EntryChange {
  std::string key;
  std::string before;
  std::string after;
};

class RowRewrite {
 public:
  RowRewrite(const SegmentEnv& env, const SegmentLayout& layout, std::string section)
      : kf_(*env.kf), layout_(layout), section_(std::move(section)),
        segFile_(env.indexDir + layout.agidName + ".seg") {}
  RowRewrite(const RowRewrite&) = delete;
  RowRewrite& operator=(const RowRewrite&) = delete;
  ~RowRewrite() {
    if (set_ != nullptr) kf_.freeSet(set_);
  }

  int run(const std::string& indexPath, const std::string& dataPath, uint32_t multiplier, int64_t totalRows,
          const QvrDocRecord& oldDoc, const QvrDocRecord& newDoc);

 private:
  int16_t data() const { return layout_.dataFileNo(); }
  int find(const uint8_t* wanted, uint32_t multiplier, int64_t totalRows);
  int prepare(const uint8_t* fresh);
  bool applyKeys();
  bool writeEntries();
  void putBack();
  bool restoreKeys();

  const QvrKfApi& kf_;
  const SegmentLayout& layout_;
  const std::string section_;
  const std::string segFile_;
  std::string indexPath_;
  std::string dataPath_;
  QvrKfStatus status_{};
  QvrKfSet* set_ = nullptr;
  bool indexOpen_ = false;
  bool dataOpen_ = false;
  uint32_t position_ = 0;
  std::vector<uint8_t> stored_;  // the row's record as found
  std::vector<uint8_t> fresh_;   // the record to write: the row's locator, the new cells
  std::vector<KeyChange> keys_;
  std::vector<EntryChange> entries_;
  size_t entriesWritten_ = 0;
};

// The one row whose record holds the wanted document, through the first
// field's member: 0, 6, 11.
int RowRewrite::find(const uint8_t* wanted, uint32_t multiplier, int64_t totalRows) {
  const SegmentField& f = layout_.fields[0];
  const uint32_t length = layout_.recordLength;
  std::vector<uint8_t> key(kKeyBuffer, 0), found(kKeyBuffer, 0), probe(length + 1, 0);
  if (QvrSeg_KeyValue(kf_, f, wanted, key.data()) != QVRKF_OK) return QVR_RC_FAILURE;
  // Zero position bytes land before every key of the value.
  int matches = 0;
  for (uint32_t pos = kf_.keyAtOrAbove(set_, 0, key.data(), found.data());
       pos != 0 && std::memcmp(found.data(), key.data(), f.cellLength) == 0;
       pos = kf_.nextKey(set_, 0, found.data())) {
    // A record behind the counted rows is what a failed load left over: no row.
    const int64_t row = static_cast<int64_t>(pos / length) - multiplier;
    if (pos % length != 0 || row < 0 || row >= totalRows) continue;
    if (kf_.readRecord(set_, data(), pos, probe.data()) != QVRKF_OK) return QVR_RC_FAILURE;
    if (!sameRow(layout_, probe.data(), wanted)) continue;
    if (++matches > 1) return QVR_RC_FAILURE;
    position_ = pos;
    stored_ = probe;
  }
  if (status_.error != QVRKF_OK) return QVR_RC_FAILURE;
  return matches == 0 ? QVR_RC_NOT_FOUND : QVR_RC_OK;
}

// The keys and range entries that change: 0, 6.
int RowRewrite::prepare(const uint8_t* fresh) {
  fresh_.assign(fresh, fresh + layout_.recordLength + 1);
  std::memcpy(fresh_.data(), stored_.data(), kRowHeaderBytes);
  for (size_t i = 0; i < layout_.fields.size(); ++i) {
    const SegmentField& f = layout_.fields[i];
    if (std::memcmp(stored_.data() + f.cellOffset, fresh_.data() + f.cellOffset, f.cellLength) == 0) continue;
    KeyChange c;
    c.field = static_cast<int16_t>(i);
    c.oldKey.assign(f.cellLength, 0);
    c.newKey.assign(f.cellLength, 0);
    if (QvrSeg_KeyValue(kf_, f, stored_.data(), c.oldKey.data()) != QVRKF_OK ||
        QvrSeg_KeyValue(kf_, f, fresh_.data(), c.newKey.data()) != QVRKF_OK) {
      return QVR_RC_FAILURE;
    }
    keys_.push_back(std::move(c));
  }
  TableText seg(segFile_);
  for (const KeyChange& c : keys_) {
    EntryChange e;
    e.key = std::to_string(c.field);
    // A segment without its entries did not open for the description.
    auto before = seg.get(section_, e.key.c_str());
    if (!before) return QVR_RC_FAILURE;
    e.before = *before;
    entries_.push_back(std::move(e));
  }
  return QVR_RC_OK;
}

// The old keys out, the new ones in, within the index file's running write.
bool RowRewrite::applyKeys() {
  for (const KeyChange& c : keys_) {
    if (kf_.removeKey(set_, c.field, c.oldKey.data(), position_, 0) != QVRKF_OK ||
        kf_.addKey(set_, c.field, c.newKey.data(), position_, 0) != QVRKF_OK) {
      return false;
    }
  }
  return true;
}

bool RowRewrite::writeEntries() {
  for (const EntryChange& e : entries_) {
    if (e.after == e.before) continue;
    ++entriesWritten_;  // counted first: a failed write may have replaced the file all the same
    if (plainWrite(segFile_, section_, e.key.c_str(), e.after) != 0) return false;
  }
  return true;
}

// Every new key out and every old key in; a key already as wanted is no
// failure, so this holds whether or not the changes were committed.
bool RowRewrite::restoreKeys() {
  for (auto it = keys_.rbegin(); it != keys_.rend(); ++it) {
    const int16_t removed = kf_.removeKey(set_, it->field, it->newKey.data(), position_, 0);
    if (removed != QVRKF_OK && removed != QVRKF_ERR_NO_KEY) return false;
    const int16_t added = kf_.addKey(set_, it->field, it->oldKey.data(), position_, 0);
    if (added != QVRKF_OK && added != QVRKF_ERR_DUPLICATE) return false;
  }
  return true;
}

// Puts back the old keys, the old record and the old range entries, at
// whatever step the rewrite stopped. Best effort: there is nothing more to
// fall back on.
void RowRewrite::putBack() {
  if (indexOpen_ && !restoreKeys()) {
    // The running write is spoiled; closing drops it, and the committed
    // keys are put right in a write of their own.
    kf_.close(set_, 0, 0);
    indexOpen_ = false;
  }
  if (!indexOpen_ && kf_.open(set_, 0, indexPath_.c_str(), QVRKF_MODE_BUILD) == QVRKF_OK) {
    indexOpen_ = true;
    restoreKeys();
  }
  if (!dataOpen_ && kf_.open(set_, data(), dataPath_.c_str(), QVRKF_MODE_BUILD) == QVRKF_OK) dataOpen_ = true;
  if (dataOpen_) {
    kf_.writeRecord(set_, data(), position_, stored_.data());
    kf_.close(set_, data(), 0);
    dataOpen_ = false;
  }
  if (indexOpen_) {
    kf_.close(set_, 0, 0);
    indexOpen_ = false;
  }
  for (size_t i = 0, written = 0; i < entries_.size() && written < entriesWritten_; ++i) {
    if (entries_[i].after == entries_[i].before) continue;
    plainWrite(segFile_, section_, entries_[i].key.c_str(), entries_[i].before);
    ++written;
  }
}

int RowRewrite::run(const std::string& indexPath, const std::string& dataPath, uint32_t multiplier,
                    int64_t totalRows, const QvrDocRecord& oldDoc, const QvrDocRecord& newDoc) {
  indexPath_ = indexPath;
  dataPath_ = dataPath;
  const uint32_t length = layout_.recordLength;
  std::vector<uint8_t> wanted(length + 1), fresh(length + 1);
  if (int rc = QvrSeg_EncodeRow(layout_, oldDoc, wanted.data()); rc != QVR_RC_OK) return rc;
  if (int rc = QvrSeg_EncodeRow(layout_, newDoc, fresh.data()); rc != QVR_RC_OK) return rc;

  set_ = kf_.newSet(&status_);
  if (set_ == nullptr) return QVR_RC_FAILURE;
  if (kf_.open(set_, 0, indexPath_.c_str(), QVRKF_MODE_BUILD) != QVRKF_OK) return QVR_RC_FAILURE;
  indexOpen_ = true;
  if (kf_.open(set_, data(), dataPath_.c_str(), QVRKF_MODE_BUILD) != QVRKF_OK) return QVR_RC_FAILURE;
  dataOpen_ = true;
  if (int rc = find(wanted.data(), multiplier, totalRows); rc != QVR_RC_OK) return rc;
  if (int rc = prepare(fresh.data()); rc != QVR_RC_OK) return rc;
  // The row holds the new values already.
  if (keys_.empty()) return QVR_RC_OK;

  // From here on every failure puts back what was there.
  bool ok = applyKeys() && kf_.writeRecord(set_, data(), position_, fresh_.data()) == QVRKF_OK;
  // The ranges with the new keys, read before they are committed; written
  // once the row is safe.
  for (size_t i = 0; ok && i < keys_.size(); ++i) {
    ok = QvrSeg_RangeEntry(kf_, set_, layout_, keys_[i].field, entries_[i].after) == QVR_RC_OK;
  }
  // The record is on disk before the keys that lead to it are committed.
  if (ok) {
    dataOpen_ = false;
    ok = kf_.close(set_, data(), 0) == QVRKF_OK;
  }
  if (ok) {
    indexOpen_ = false;
    ok = kf_.close(set_, 0, 0) == QVRKF_OK;
  }
  if (ok) ok = writeEntries();
  if (!ok) {
    putBack();
    return QVR_RC_FAILURE;
  }
  return QVR_RC_OK;
}

}  // namespace

int QvrSeg_RewriteRow(const SegmentEnv& env, const QvrAppGroupInfo* group, const char* segmentName,
                      const QvrDocRecord* oldDoc, const QvrDocRecord* newDoc) {
  if (env.kf == nullptr || segmentName == nullptr || *segmentName == '\0') return QVR_RC_FAILURE;
  SegmentLayout layout;
  if (QvrSeg_Layout(group, layout) != QVR_RC_OK) return QVR_RC_FAILURE;
  if (int rc = QvrSeg_CheckRow(oldDoc); rc != QVR_RC_OK) return rc;
  if (int rc = QvrSeg_CheckRow(newDoc); rc != QVR_RC_OK) return rc;
  for (size_t i = 0; i < layout.fields.size(); ++i) {
    if (!fits(layout.fields[i], newDoc->values[i])) return QVR_RC_ENCODING;
  }
  // The segment's description, checked as for a search; its files are
  // opened again for writing.
  std::string indexPath, dataPath;
  uint32_t multiplier = 0;
  int64_t totalRows = 0;
  {
    int openRc = kSegOpenDamaged;
    std::unique_ptr<QvrSegmentFiles> seg = QvrSeg_Open(env, group, segmentName, &openRc);
    if (!seg) return openRc == kSegOpenOldVersion ? QVR_RC_LEVEL_NOT_SUPPORTED : QVR_RC_FAILURE;
    indexPath = seg->indexPath;
    dataPath = seg->dataPath;
    multiplier = seg->blockMultiplier;
    totalRows = seg->totalRows;
  }
  if (totalRows == 0) return QVR_RC_NOT_FOUND;
  try {
    RowRewrite rewrite(env, layout, segmentName);
    return rewrite.run(indexPath, dataPath, multiplier, totalRows, *oldDoc, *newDoc);
  } catch (const std::bad_alloc&) {
    return QVR_RC_NO_MEMORY;
  }
}

}  // namespace ostrell::local

using namespace ostrell::local;

extern "C" {

QvrReqRc QvrLocal_RewriteRow(QvrSession* session, const QvrAppGroupInfo* group, const QvrSegmentInfo* segment,
                             const QvrDocRecord* oldDoc, const QvrDocRecord* newDoc) {
  LocalSession* ls = stateOrBound(session);
  if (ls == nullptr || !ls->archive || !ls->archive->built || group == nullptr || segment == nullptr ||
      oldDoc == nullptr || newDoc == nullptr) {
    return QVR_RC_FAILURE;
  }
  ArchiveLock lock(ls, Change::Yes);
  SegmentState* state = segmentStateOf(*ls);
  if (state == nullptr) return QVR_RC_FAILURE;
  const SegmentEnv env = segmentEnv(*ls, *state);
  if (env.kf == nullptr) return QVR_RC_FAILURE;  // the keyed-file library is not installed
  const std::string name(segment->name, strnlen(segment->name, sizeof segment->name));
  return QvrSeg_RewriteRow(env, group, name.c_str(), oldDoc, newDoc);
}

}  // extern "C"
