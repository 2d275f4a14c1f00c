// Hit lists: walking and freeing them, showing a hit's values as its folder
// wants them, sorting, parking, copying a hit for a print thread, related
// folders and CD-ROM mastering of a hit list.
#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

#include "tav/cs/api/folder_node.h"
#include "tav/cs/api/handle_state.h"
#include "tav/cs/api/qvrcs_doc.h"
#include "tav/cs/api/qvrcs_folders.h"
#include "tav/cs/api/qvrcs_private.h"
#include "tav/cs/api/qvrcs_search.h"
#include "tav/cs/api/search_state.h"
#include "tav/cs/local/where_parser.h"
#include "tav/cs/os/qvros.h"
#include "tav/cs/rt/qvrtime.h"
#include "tav/cs/wire/qvrcatreq.h"
#include "tav/cs/wire/qvrretrieve.h"
#include "tav/cs/wire/record_arena.h"

namespace ostrell::cs {
namespace {

constexpr uint16_t kSummaryField = 0x08;
// Runs of the sort shorter than this grow by insertion before they merge.
constexpr size_t kShortRun = 8;
constexpr size_t kExtensionBlock = 21;

std::atomic<QvrMasteringRoutine> gMasteringRoutine{nullptr};
// The handle whose mastering runs: the routine's callbacks find the program
// through it.
std::atomic<QvrHandle*> gMasteringHandle{nullptr};

const QvrAppGroupField* mappedField(const QvrFolderInfo* def, const QvrHit* hit, int32_t field) {
  const uint16_t index = mappedIndex(def, hit->groupIndex, field);
  if (index == QVR_FIELD_NONE || hit->group == nullptr || hit->group->fields == nullptr ||
      index >= hit->group->fieldCount) {
    return nullptr;
  }
  return &hit->group->fields[index];
}

const QvrValue* valueOf(const QvrFolderInfo* def, const QvrHit* hit, int32_t field) {
  const uint16_t index = mappedIndex(def, hit->groupIndex, field);
  if (index == QVR_FIELD_NONE || hit->doc == nullptr || hit->doc->values == nullptr || hit->group == nullptr ||
      index >= hit->group->fieldCount) {
    return nullptr;
  }
  return &hit->doc->values[index];
}

// Step 4 of the display text: the stored value by the field's type.
void formatStored(const QvrFolderField& fd, const QvrHit* hit, const QvrValue* v, std::string& out) {
  char text[400];
  const bool dated = isDateQualifier(fd.qual);
  switch (fd.type) {
    case 'B':
    case 'I':
    case 'N': {
      if (v == nullptr) return;
      const int64_t n = fd.type == 'B' ? v->b : fd.type == 'I' ? v->i : v->n;
      if (dated) {
        if (QvrTime_FormatValue(text, n, fd.dsplDateFmt, fd.qual) != nullptr) out += text;
      } else {
        std::snprintf(text, sizeof text, "%" PRId64, n);
        out += text;
      }
      return;
    }
    case 'D': {
      if (v == nullptr) return;
      QvrOs_FormatC(text, sizeof text, "%.*f", static_cast<int>(std::min<uint16_t>(fd.range.d.decimalPtPos, 30)),
                    v->d);
      const char decimal = library().decimalChar;
      if (decimal != '\0') std::replace(text, text + std::strlen(text), '.', decimal);
      out += text;
      return;
    }
    case 'S':
      if (v != nullptr && v->s != nullptr) out += v->s;
      return;
    case 'G':
      if (hit->group != nullptr) out += hit->group->name;
      return;
    default:
      return;
  }
}

// The text of a field as the folder shows it.
void fieldText(QvrFolder* folder, const QvrFolderInfo* def, const QvrHit* hit, int32_t field, std::string& out) {
  out.clear();
  if (def == nullptr || hit == nullptr || field < 0 || field >= folder->fieldCount) return;
  const QvrFolderField& fd = def->fields[field];
  const QvrAppGroupField* af = mappedField(def, hit, field);
  if (af == nullptr && fd.type != 'G') return;
  const QvrValue* v = valueOf(def, hit, field);
  const QvrCriterion& c = folder->criteria[field];
  if (c.kind == QVR_CRIT_CHOICE && (fd.usrMask & QVR_FIELD_FIRST_VALUE_LIST) == 0 && fd.type != 'G' && af != nullptr) {
    std::string stored;
    formatStored(fd, hit, v, stored);
    for (uint16_t k = 0; af->internalValues != nullptr && k < af->aliasNum; ++k) {
      if (af->internalValues[k] != nullptr && stored == af->internalValues[k]) {
        out = af->externalValues != nullptr && af->externalValues[k] != nullptr ? af->externalValues[k] : "";
        return;
      }
    }
    if (fd.type == 'S') {
      for (uint16_t k = 0; af->internalValues != nullptr && k < af->aliasNum; ++k) {
        const char* pattern = af->internalValues[k];
        if (pattern != nullptr && std::strchr(pattern, '%') != nullptr &&
            ostrell::local::QvrLike_Match(pattern, stored.c_str()) != 0) {
          out = af->externalValues != nullptr && af->externalValues[k] != nullptr ? af->externalValues[k] : "";
          return;
        }
      }
    }
  }
  formatStored(fd, hit, v, out);
}

template <class T>
int sign(T a, T b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

QvrHitList* listOfFolder(QvrHandle* handle, QvrFolder* folder) {
  FolderNode* node = nodeOf(folder);
  return node != nullptr ? hitListOf(self(handle), node) : nullptr;
}

// Merges the neighbouring sorted runs [a, m) and [m, b); a hit of the right
// run goes first only when it sorts below, so equal hits keep their order.
template <class T, class Less>
void mergeRuns(std::vector<T>& v, std::vector<T>& buffer, size_t a, size_t m, size_t b, Less below) {
  buffer.assign(v.begin() + static_cast<std::ptrdiff_t>(a), v.begin() + static_cast<std::ptrdiff_t>(m));
  size_t i = 0, j = m, k = a;
  while (i < buffer.size() && j < b) {
    if (below(v[j], buffer[i])) {
      v[k++] = v[j++];
    } else {
      v[k++] = buffer[i++];
    }
  }
  while (i < buffer.size()) v[k++] = buffer[i++];
}

}  // namespace

// The sort's comparison with what each key needs looked up once: the group
// field of every group, so that comparing two hits reads only their values.
// Outside the file's namespace: the prepared compare the search state names
// derives from it.
class HitComparer {
 public:
  HitComparer(QvrFolder* folder, const QvrSortEntry* keys, int32_t keyCount)
      : folder_(folder), def_(QvrCs_GetFolderDefinition(folder)) {
    if (def_ == nullptr) return;
    for (int32_t k = 0; k < keyCount; ++k) {
      const int32_t field = keys[k].field;
      if (field < 0 || field >= folder->fieldCount) continue;
      Key key;
      key.field = field;
      key.type = def_->fields[field].type;
      key.ascending = keys[k].ascending != 0;
      key.choice = folder->criteria[field].kind == QVR_CRIT_CHOICE;
      for (uint16_t g = 0; g < def_->groupCount; ++g) {
        const uint16_t index = mappedIndex(def_, g, field);
        key.index.push_back(index != QVR_FIELD_NONE && def_->groups[g].fields != nullptr &&
                                    index < def_->groups[g].fieldCount
                                ? index
                                : QVR_FIELD_NONE);
      }
      // Most folders map a field to the same place in every group.
      key.uniform = !key.index.empty() && key.index.front() != QVR_FIELD_NONE &&
                    std::all_of(key.index.begin(), key.index.end(), [&](uint16_t i) { return i == key.index.front(); });
      keys_.push_back(std::move(key));
    }
    allFlat_ = std::all_of(keys_.begin(), keys_.end(), [](const Key& k) { return k.uniform && !k.choice; });
    for (const Key& k : keys_) flat_.push_back(Flat{k.index.empty() ? uint16_t{0} : k.index.front(), k.type, k.ascending});
  }

  // False when the hit lacks a key field or holds NaN in a decimal key: the
  // comparison is then no order.
  bool ordersHit(const QvrHit* hit, const QvrValue* values) const {
    for (const Key& key : keys_) {
      if (key.type == 'G') continue;
      const uint16_t index = key.uniform ? key.index.front() : indexOf(key, hit);
      if (index == QVR_FIELD_NONE) return false;
      if (key.type == 'D' && !key.choice && values != nullptr && std::isnan(values[index].d)) return false;
    }
    return true;
  }

  using Item = SortItem;

  // The hit with the first 16 bytes of its keys in the flat order, each key
  // written so that the bytes compare as the key does: whole numbers
  // big-endian with the sign bit turned, decimals by their bits turned as
  // their sign asks (a zero of either sign alike), texts byte by byte up to
  // and with their zero, every byte of a descending key inverted; keys that
  // compare equal whatever their values write nothing. No key's bytes are
  // the start of another value's bytes, so where two hits' bytes differ the
  // keys differ there, in that order; where they agree the values decide.
  //
  // A hit without values gets the bytes that send every comparison of it to
  // the comparison of the hits themselves (as does any hit whose bytes
  // happen to be those).
  Item item(QvrHit* hit) const {
    Item it{{kNoKey, kNoKey}, hit};
    keyWords(hit, it.key, 2);
    return it;
  }

  // The first 8 x `count` bytes of the hit's keys as item() writes them,
  // in `count` words (at most kMaxKeyWords); false, with every word all
  // ones, when the comparison of the hits themselves must decide.
  bool keyWords(const QvrHit* hit, uint64_t* words, size_t count) const {
    count = std::min(count, kMaxKeyWords);
    std::fill(words, words + count, kNoKey);
    const QvrValue* values = hit->doc != nullptr ? hit->doc->values : nullptr;
    if (!allFlat_ || values == nullptr) return false;
    uint8_t bytes[8 * kMaxKeyWords] = {};
    const size_t size = 8 * count;
    size_t n = 0;
    for (const Flat& k : flat_) {
      if (n == size) break;
      const uint8_t flip = k.ascending ? 0x00 : 0xFF;
      const QvrValue& v = values[k.index];
      uint64_t u = 0;
      int width = 0;
      switch (k.type) {
        case 'B': u = static_cast<uint64_t>(v.b) ^ (uint64_t{1} << 63); width = 8; break;
        case 'I': u = static_cast<uint32_t>(v.i) ^ 0x80000000u; width = 4; break;
        case 'N': u = static_cast<uint16_t>(static_cast<uint16_t>(v.n) ^ 0x8000u); width = 2; break;
        case 'D': {
          const double d = v.d == 0.0 ? 0.0 : v.d;
          std::memcpy(&u, &d, sizeof u);
          u = (u >> 63) != 0 ? ~u : u | (uint64_t{1} << 63);
          width = 8;
          break;
        }
        case 'S': {
          for (const char* c = v.s != nullptr ? v.s : ""; n < size; ++c) {
            bytes[n++] = static_cast<uint8_t>(static_cast<uint8_t>(*c) ^ flip);
            if (*c == '\0') break;
          }
          continue;
        }
        default: continue;
      }
      for (int i = width - 1; i >= 0 && n < size; --i) bytes[n++] = static_cast<uint8_t>((u >> (8 * i)) ^ flip);
    }
    for (size_t w = 0; w < count; ++w) {
      words[w] = 0;
      for (size_t i = 0; i < 8; ++i) words[w] = words[w] << 8 | bytes[8 * w + i];
    }
    return true;
  }

  static constexpr size_t kMaxKeyWords = 4;

  int operator()(const Item& a, const Item& b) const {
    if (!allFlat_ || (a.key[0] == kNoKey && a.key[1] == kNoKey) || (b.key[0] == kNoKey && b.key[1] == kNoKey)) {
      return (*this)(a.hit, b.hit);
    }
    if (a.key[0] != b.key[0]) return a.key[0] < b.key[0] ? -1 : 1;
    if (a.key[1] != b.key[1]) return a.key[1] < b.key[1] ? -1 : 1;
    // Both hits have values: only such hits get other bytes.
    const QvrValue* va = a.hit->doc->values;
    const QvrValue* vb = b.hit->doc->values;
    for (const Flat& k : flat_) {
      const int d = compareValues(k.type, va[k.index], vb[k.index]);
      if (d != 0) return k.ascending ? d : -d;
    }
    return 0;
  }

  int operator()(const QvrHit* a, const QvrHit* b) const {
    for (const Key& key : keys_) {
      if (key.uniform && !key.choice) {
        const QvrValue* va = a->doc->values;
        const QvrValue* vb = b->doc->values;
        if (va == nullptr || vb == nullptr) continue;
        const int d = compareValues(key.type, va[key.index.front()], vb[key.index.front()]);
        if (d != 0) return key.ascending ? d : -d;
        continue;
      }
      const uint16_t ia = indexOf(key, a);
      const uint16_t ib = indexOf(key, b);
      if (key.type != 'G' && (ia == QVR_FIELD_NONE || ib == QVR_FIELD_NONE)) continue;
      int d = 0;
      if (key.choice) {
        fieldText(folder_, def_, a, key.field, textA_);
        fieldText(folder_, def_, b, key.field, textB_);
        d = sign(std::strcmp(textA_.c_str(), textB_.c_str()), 0);
      } else {
        if (ia == QVR_FIELD_NONE || ib == QVR_FIELD_NONE || a->doc->values == nullptr || b->doc->values == nullptr) {
          continue;
        }
        d = compareValues(key.type, a->doc->values[ia], b->doc->values[ib]);
      }
      if (d != 0) return key.ascending ? d : -d;
    }
    return 0;
  }

 private:
  static int compareValues(char type, const QvrValue& x, const QvrValue& y) {
    switch (type) {
      case 'B': return sign(x.b, y.b);
      case 'D': return x.d < y.d ? -1 : (x.d > y.d ? 1 : 0);
      case 'I': return sign(x.i, y.i);
      case 'N': return sign(x.n, y.n);
      case 'S': return sign(std::strcmp(x.s != nullptr ? x.s : "", y.s != nullptr ? y.s : ""), 0);
      default: return 0;
    }
  }

  static constexpr uint64_t kNoKey = ~uint64_t{0};

  struct Key {
    int32_t field = 0;
    char type = 0;
    bool ascending = true;
    bool choice = false;
    bool uniform = false;  // the same group field in every group
    std::vector<uint16_t> index;  // per group of the folder
  };
  static uint16_t indexOf(const Key& key, const QvrHit* hit) {
    const int32_t g = hit->groupIndex;
    return g >= 0 && static_cast<size_t>(g) < key.index.size() ? key.index[static_cast<size_t>(g)] : QVR_FIELD_NONE;
  }

  // Keys that read the same group field of every hit.
  struct Flat {
    uint16_t index;
    char type;
    bool ascending;
  };

  QvrFolder* folder_;
  const QvrFolderInfo* def_;
  std::vector<Key> keys_;
  std::vector<Flat> flat_;
  bool allFlat_ = false;
  mutable std::string textA_, textB_;
};

namespace {

// Frees a parked list's hits, each announced to the hit-freed hook.
void freeParked(QvrHitList* l) {
  for (QvrHit* hit = l->savedFirst; hit != nullptr;) {
    QvrHit* next = hit->next;
    if (QvrHitFreedHook hook = library().hooks.hitFreed) hook(hit);
    QvrCs_FreeHitData(hit->group, hit->doc);
    hit = next;
  }
  l->savedFirst = l->savedLast = nullptr;
  l->savedCount = 0;
}

}  // namespace

uint16_t mappedIndex(const QvrFolderInfo* def, int32_t groupIndex, int32_t field) {
  if (def == nullptr || def->maps == nullptr || groupIndex < 0 || groupIndex >= def->groupCount || field < 0) {
    return QVR_FIELD_NONE;
  }
  const QvrFolderGroupMaps& m = def->maps[groupIndex];
  if (m.entries == nullptr || field >= m.count) return QVR_FIELD_NONE;
  return m.entries[field].index1;
}

std::vector<const QvrAppGroupField*> mappedFields(const QvrFolderInfo* def, int32_t field) {
  std::vector<const QvrAppGroupField*> out;
  for (uint16_t g = 0; def->maps != nullptr && g < def->groupCount; ++g) {
    const QvrFolderGroupMaps& m = def->maps[g];
    if (m.entries == nullptr || field >= m.count) continue;
    const QvrAppGroupInfo& group = def->groups[g];
    for (uint16_t index : {m.entries[field].index1, m.entries[field].index2}) {
      if (index != QVR_FIELD_NONE && group.fields != nullptr && index < group.fieldCount) {
        out.push_back(&group.fields[index]);
      }
    }
  }
  return out;
}

namespace {

// A hit list with the arena its hits' records move into as they arrive.
struct ListedHits {
  QvrHitList list{};
  wire::RecordArena arena;
  std::atomic<bool> linksPending{false};
};
static_assert(std::is_standard_layout_v<ListedHits>);

}  // namespace

wire::RecordArena& recordArenaOf(QvrHitList* list) {
  static_assert(offsetof(ListedHits, list) == 0);
  return reinterpret_cast<ListedHits*>(list)->arena;
}

void markLinksPending(QvrHitList* list, bool pending) noexcept {
  reinterpret_cast<ListedHits*>(list)->linksPending.store(pending, std::memory_order_release);
}

bool linksPending(const QvrHitList* list) noexcept {
  return reinterpret_cast<const ListedHits*>(list)->linksPending.load(std::memory_order_acquire);
}

QvrHitList* hitListAsPlaced(QvrHandle* handle, FolderNode* node) {
  if (node == nullptr) return nullptr;
  for (QvrHitList* l = node->hitListFirst; l != nullptr; l = l->next) {
    if (l->handle == handle) return l;
  }
  return nullptr;
}

QvrHitList* hitListOf(QvrHandle* handle, FolderNode* node) {
  QvrHitList* l = hitListAsPlaced(handle, node);
  if (l != nullptr && linksPending(l)) {
    if (HandleState* state = handleState(handle, false); state != nullptr && state->search.unlinked == l) {
      linkArrivals(state->search);
    }
  }
  return l;
}

struct PreparedCompare : HitComparer {
  using HitComparer::HitComparer;
};

std::shared_ptr<PreparedCompare> prepareCompare(QvrFolder* folder, const QvrSortEntry* keys, int32_t keyCount) {
  try {
    return std::make_shared<PreparedCompare>(folder, keys, keyCount);
  } catch (...) {
    return nullptr;
  }
}

int comparePrepared(const PreparedCompare& compare, QvrHit* a, QvrHit* b) { return compare(a, b); }

int comparePreparedItems(const PreparedCompare& compare, const SortItem& a, const SortItem& b) {
  return compare(a, b);
}

SortItem preparedItem(const PreparedCompare& compare, QvrHit* hit) { return compare.item(hit); }

bool preparedKeyWords(const PreparedCompare& compare, const QvrHit* hit, uint64_t* words, size_t count) {
  return compare.keyWords(hit, words, count);
}

bool preparedOrders(const PreparedCompare& compare, const QvrHit* hit) {
  return compare.ordersHit(hit, hit->doc != nullptr ? hit->doc->values : nullptr);
}

void releaseNodeHits(QvrHandle* handle, FolderNode* node) {
  if (node == nullptr) return;
  QvrCs_FreeHits(handle, node);
  QvrCs_RemoveHitList(handle, node);
  for (QvrFolderInfo* f : node->relatedFolders) QvrReq_FreeFolderInfo(f);
  node->relatedFolders.clear();
  if (HandleState* state = handleState(handle, false)) {
    SearchState& s = state->search;
    std::vector<QvrHit*>().swap(s.sortHits);
    std::vector<SortItem>().swap(s.sortItems);
    std::vector<SortItem>().swap(s.sortBuffer);
    s.arrivalChunks.releaseRoom();
  }
}

}  // namespace ostrell::cs

using namespace ostrell::cs;

namespace {

void masteringProgress(int item, int state, int32_t value) {
  QvrHandle* h = gMasteringHandle.load();
  HandleState* s = h != nullptr ? handleState(h, false) : nullptr;
  if (s == nullptr || s->search.masterProgress == nullptr) return;
  static constexpr char kItems[] = {'C', 'S', 'F', 'I', 'V'};
  static constexpr char kStates[] = {'D', 'N', 'I', 'U'};
  const int itemLetter = item >= 1 && item <= 5 ? kItems[item - 1] : item;
  const int stateLetter = state >= 0 && state <= 3 ? kStates[state] : state;
  s->search.masterProgress(h, itemLetter, stateLetter, value);
}

int masteringLine(char** line) {
  QvrHandle* h = gMasteringHandle.load();
  HandleState* s = h != nullptr ? handleState(h, false) : nullptr;
  if (s == nullptr || s->search.masterLine == nullptr) return 0;
  return s->search.masterLine(h, line);
}

struct MasterRow {
  uint32_t low, high, severity, reason;
  bool inTurn;  // the codes of the range map onto reasons in turn
};
// Codes of the mastering routine; a range maps onto reasons in turn.
constexpr MasterRow kMasterCodes[] = {
    {1, 1, QVR_SEV_CANCELLED, 0, false},  {2, 2, QVR_SEV_ERROR, 53, false},   {3, 3, QVR_SEV_ERROR, 54, false},
    {4, 4, QVR_SEV_ERROR, 55, false},     {5, 6, QVR_SEV_ERROR, 56, false},   {7, 7, QVR_SEV_ERROR, 58, false},
    {8, 8, QVR_SEV_ERROR, 1, false},      {9, 12, QVR_SEV_ERROR, 59, true},   {13, 13, QVR_SEV_ERROR, 64, false},
    {14, 14, QVR_SEV_ERROR, 65, false},   {15, 15, QVR_SEV_ERROR, 63, false}, {16, 24, QVR_SEV_ERROR, 66, true},
};

}  // namespace

extern "C" {

int32_t QvrCs_GetHitCount(QvrHandle* handle, QvrFolder* folder) {
  QvrHitList* l = listOfFolder(handle, folder);
  return l != nullptr ? l->count : 0;
}

QvrHit* QvrCs_GetFirstHit(QvrHandle* handle, QvrFolder* folder) {
  QvrHitList* l = listOfFolder(handle, folder);
  return l != nullptr ? l->first : nullptr;
}

QvrHit* QvrCs_GetLastHit(QvrHandle* handle, QvrFolder* folder) {
  QvrHitList* l = listOfFolder(handle, folder);
  return l != nullptr ? l->last : nullptr;
}

QvrHit* QvrCs_GetNextHit(QvrHit* hit) { return hit != nullptr ? hit->next : nullptr; }
QvrHit* QvrCs_GetPrevHit(QvrHit* hit) { return hit != nullptr ? hit->previous : nullptr; }

QvrHitList* QvrCs_FindHitList(QvrHandle* handle, void* folderNode) {
  return hitListOf(self(handle), static_cast<FolderNode*>(folderNode));
}

void QvrCs_AddHitList(QvrHandle* handle, void* folderNode) {
  QvrHandle* h = self(handle);
  auto* node = static_cast<FolderNode*>(folderNode);
  if (h == nullptr || node == nullptr || hitListOf(h, node) != nullptr) return;
  auto* listed = new (std::nothrow) ListedHits;
  if (listed == nullptr) return;
  QvrHitList* l = &listed->list;
  l->handle = h;
  l->previous = node->hitListLast;
  if (node->hitListLast != nullptr) {
    node->hitListLast->next = l;
  } else {
    node->hitListFirst = l;
  }
  node->hitListLast = l;
  ++node->hitListCount;
}

void QvrCs_RemoveHitList(QvrHandle* handle, void* folderNode) {
  auto* node = static_cast<FolderNode*>(folderNode);
  QvrHitList* l = hitListOf(self(handle), node);
  if (l == nullptr) return;
  if (l->previous != nullptr) {
    l->previous->next = l->next;
  } else {
    node->hitListFirst = l->next;
  }
  if (l->next != nullptr) {
    l->next->previous = l->previous;
  } else {
    node->hitListLast = l->previous;
  }
  --node->hitListCount;
  freeParked(l);
  // Records of hits still held elsewhere keep their block.
  delete reinterpret_cast<ListedHits*>(l);
}

void QvrCs_FreeHit(QvrHandle* handle, void* folderNode, QvrHit* hit) {
  QvrHandle* h = self(handle);
  if (hit == nullptr) return;
  if (QvrHitFreedHook hook = library().hooks.hitFreed) hook(hit);
  if (QvrHitList* l = hitListOf(h, static_cast<FolderNode*>(folderNode))) {
    unlinkHit(l, hit);
    --l->count;
  }
  if (HandleState* state = handleState(h, false)) {
    // The pieces would point at the freed hit: later hits are placed by
    // walking the list instead.
    SearchState& s = state->search;
    if (!s.arrivalChunks.empty()) {
      linkArrivals(s);
      s.arrivalChunks.clear();
      s.sortedOnArrival = false;
    }
    std::lock_guard lock(state->docs.listLock);
    for (QvrOpenDoc* d = state->docs.first; d != nullptr; d = d->next) {
      if (d->hit == hit) d->hit = nullptr;
    }
  }
  QvrCs_FreeHitData(hit->group, hit->doc);
}

void QvrCs_FreeHits(QvrHandle* handle, void* folderNode) {
  QvrHitList* l = hitListOf(self(handle), static_cast<FolderNode*>(folderNode));
  while (l != nullptr && l->first != nullptr) QvrCs_FreeHit(handle, folderNode, l->first);
}

int32_t QvrCs_GetHitStorageKind(QvrHit* hit) {
  if (hit == nullptr || hit->doc == nullptr) return 0;
  switch (hit->doc->source) {
    case 1: return 1;
    case 2: return 2;
    case 4: return 3;
    default: return 0;
  }
}

const char* QvrCs_GetHitFieldText(QvrHandle* handle, QvrFolder* folder, QvrHit* hit, int32_t field) {
  HandleState* state = handleState(self(handle));
  if (state == nullptr) return "";
  try {
    fieldText(folder, QvrCs_GetFolderDefinition(folder), hit, field, state->scratch);
  } catch (...) {
    state->scratch.clear();
  }
  return state->scratch.c_str();
}

const char* QvrCs_GetHitFieldTextLength(QvrHandle* handle, QvrFolder* folder, QvrHit* hit, int32_t field,
                                        size_t* length) {
  // The text is the calling thread's: finding the handle's scratch text
  // takes the lock of every handle's state, which costs as much as the
  // formatting of a short value, and two threads of one session no longer
  // write into the same text.
  thread_local std::string text;
  if (length != nullptr) *length = 0;
  if (self(handle) == nullptr) return "";
  try {
    fieldText(folder, QvrCs_GetFolderDefinition(folder), hit, field, text);
  } catch (...) {
    text.clear();
  }
  if (length != nullptr) *length = text.size();
  return text.c_str();
}

void QvrCs_FormatHitLine(QvrHandle* handle, QvrFolder* folder, QvrHit* hit, char* buffer, int32_t size) {
  if (buffer == nullptr || size < 1) return;
  buffer[0] = '\0';
  const QvrFolderInfo* def = QvrCs_GetFolderDefinition(folder);
  if (def == nullptr || hit == nullptr) return;
  std::vector<int32_t> fields;
  try {
    for (int32_t k = 0; k < folder->displayCount; ++k) {
      const int32_t f = folder->displayOrder[k];
      if (f >= 0 && f < folder->fieldCount && (def->fields[f].usrMask & kSummaryField) != 0) fields.push_back(f);
    }
    if (fields.empty() && folder->displayCount > 0) fields.push_back(folder->displayOrder[0]);
    int32_t written = 0;
    std::string text;
    for (size_t i = 0; i < fields.size(); ++i) {
      fieldText(folder, def, hit, fields[i], text);
      if (i > 0 && written < size) buffer[written++] = ' ';
      for (char ch : text) {
        if (written >= size) break;
        buffer[written++] = ch;
      }
      while (written > 0 && buffer[written - 1] == ' ') --written;
    }
    buffer[written] = '\0';
  } catch (...) {
    buffer[0] = '\0';
  }
  (void)handle;
}

char QvrCs_GetHitDocType(QvrHit* hit) {
  if (hit == nullptr || hit->app == nullptr) return QVR_DOC_NOT_VIEWABLE;
  switch (hit->app->docType) {
    case 'A': return QVR_DOC_AFP;
    case 'B': return QVR_DOC_BITMAP;
    case 'E': return QVR_DOC_LINE_VIEWER;
    case 'G': return QVR_DOC_GIF;
    case 'J': return QVR_DOC_JPEG;
    case 'L': return QVR_DOC_LINE;
    case 'O': return QVR_DOC_OTHER;
    case 'P': return QVR_DOC_PCX;
    case 'R': return QVR_DOC_PDF;
    case 'T': return QVR_DOC_TIFF;
    case 'U': return QVR_DOC_USER;
    default: return QVR_DOC_NOT_VIEWABLE;
  }
}

char* QvrCs_GetHitFileExtension(QvrHit* hit) {
  if (QvrCs_GetHitDocType(hit) != QVR_DOC_USER) return nullptr;
  auto* block = static_cast<char*>(std::calloc(1, kExtensionBlock));
  if (block == nullptr) return nullptr;
  const std::string ext = optionFileExtension(hit->app->options);
  std::snprintf(block, kExtensionBlock, "%s", ext.c_str());
  return block;
}

void QvrCs_GetHitAppIds(QvrHit* hit, int32_t* agid, int32_t* aid) {
  if (agid != nullptr) *agid = hit != nullptr && hit->group != nullptr ? static_cast<int32_t>(hit->group->agid) : 0;
  if (aid != nullptr) *aid = hit != nullptr && hit->app != nullptr ? static_cast<int32_t>(hit->app->aid) : 0;
}

int QvrCs_IsSameDocument(QvrHit* a, QvrHit* b) {
  if (a == nullptr || b == nullptr || a->doc == nullptr || b->doc == nullptr) return 0;
  const bool exitA = isExitDoc(a->doc), exitB = isExitDoc(b->doc);
  if (exitA != exitB) return 0;
  if (exitA) return QvrCs_GetExitDocNumber(a->doc) == QvrCs_GetExitDocNumber(b->doc) ? 1 : 0;
  if (a->group == nullptr || b->group == nullptr || a->group->agid != b->group->agid) return 0;
  if (a->doc->locator == nullptr || b->doc->locator == nullptr) return 0;
  return QvrReq_CompareLocators(a->group, a->doc->locator, b->group, b->doc->locator) == 0 ? 1 : 0;
}

void QvrCs_CopyHit(QvrHit* hit, QvrHitCopy* block) {
  if (hit == nullptr || block == nullptr) return;
  *block = QvrHitCopy{};
  block->hit = *hit;
  block->hit.self = &block->hit;
  block->hit.previous = block->hit.next = nullptr;
  if (hit->group != nullptr) {
    block->group = *hit->group;
    block->group.perm.qRestrict = nullptr;
  }
  block->group.fieldCount = 0;
  block->group.fields = nullptr;
  block->group.appCount = 1;
  block->group.apps = &block->app;
  if (hit->app != nullptr) {
    block->app = *hit->app;
    // Only the two texts a print thread reads are copied; the others would
    // point into records the copy does not own.
    block->app.alias = nullptr;
    block->app.indexer = nullptr;
    block->app.preprocessor = nullptr;
    block->app.options = hit->app->options != nullptr ? strdup(hit->app->options) : nullptr;
    block->app.userView.text = hit->app->userView.text != nullptr ? strdup(hit->app->userView.text) : nullptr;
  }
  if (hit->doc != nullptr) {
    block->doc = *hit->doc;
    block->doc.values = nullptr;
    if (hit->doc->locator != nullptr) {
      block->locator = *hit->doc->locator;
      block->locator.objText = nullptr;
    }
  }
  block->doc.locator = &block->locator;
  block->hit.group = &block->group;
  block->hit.app = &block->app;
  block->hit.doc = &block->doc;
}

void QvrCs_FreeHitCopy(QvrHitCopy* block) {
  if (block == nullptr) return;
  std::free(block->app.options);
  block->app.options = nullptr;
  std::free(block->app.userView.text);
  block->app.userView.text = nullptr;
}

void QvrCs_EnumPrintOverlays(uint8_t isHit, void* hitOrDoc, QvrOverlayFn callback) {
  if (hitOrDoc == nullptr || callback == nullptr) return;
  const QvrAppInfo* app =
      isHit != 0 ? static_cast<QvrHit*>(hitOrDoc)->app : static_cast<QvrOpenDoc*>(hitOrDoc)->app;
  if (app == nullptr || app->options == nullptr) return;
  try {
    for (int n = 1;; ++n) {
      std::string name, file;
      if (!optionPrintOverlay(app->options, n, name, file)) return;
      char* a = strdup(name.c_str());
      char* b = strdup(file.c_str());
      if (a == nullptr || b == nullptr) {
        std::free(a);
        std::free(b);
        return;
      }
      callback(a, b);
    }
  } catch (...) {
  }
}

QvrHitList* QvrCs_SaveHitList(QvrHandle* handle, QvrFolder* folder) {
  QvrHitList* l = listOfFolder(handle, folder);
  if (l == nullptr) return nullptr;
  // A list parked before would be lost: it goes.
  freeParked(l);
  l->savedCount = l->count;
  l->savedFirst = l->first;
  l->savedLast = l->last;
  l->count = 0;
  l->first = l->last = nullptr;
  return l;
}

void QvrCs_RestoreHitList(QvrHandle* handle, QvrFolder* folder) {
  QvrHitList* l = listOfFolder(handle, folder);
  if (l == nullptr) return;
  QvrCs_FreeHits(handle, folder->node);
  l->count = l->savedCount;
  l->first = l->savedFirst;
  l->last = l->savedLast;
  l->savedCount = 0;
  l->savedFirst = l->savedLast = nullptr;
}

void QvrCs_SortHits(QvrHandle* handle, QvrFolder* folder, int32_t keyCount, const QvrSortEntry* keys,
                    QvrSortProgressFn progress, QvrYieldFn yield) {
  QvrHandle* h = self(handle);
  QvrHitList* l = listOfFolder(h, folder);
  if (h == nullptr || l == nullptr) return;
  if (keys == nullptr) keyCount = 0;
  std::atomic_ref<uint8_t> cancel(h->walkCancel);
  std::atomic_ref<uint8_t> running(h->walkRunning);
  cancel.store(0);
  running.store(1);
  const int32_t count = l->count;
  const QvrFolderInfo* def = QvrCs_GetFolderDefinition(folder);
  try {
    const HitComparer compare(folder, keys, keyCount);
    auto below = [&](QvrHit* a, QvrHit* b) { return compare(a, b) < 0; };
    // Taking the hits one by one into a growing sorted list, each after the
    // hits that do not sort above it, is a stable sort of the hits taken.
    // When the comparison is an order (every hit has every key field, no
    // key value is NaN) a merge sort gives that same order in O(n log n):
    // the hits taken are kept as sorted runs of falling length, merged as
    // they come, so each hit still costs little when it is taken. Otherwise
    // (a key that a group lacks counts as equal to anything) only the
    // insertion itself gives its order.
    using Item = SortItem;
    SearchState& scratch = handleState(h)->search;
    std::vector<QvrHit*>& hits = scratch.sortHits;
    std::vector<Item>& items = scratch.sortItems;
    std::vector<Item>& buffer = scratch.sortBuffer;
    hits.clear();
    items.clear();
    hits.reserve(static_cast<size_t>(count));
    items.reserve(static_cast<size_t>(count));
    bool ordered = def != nullptr;
    for (QvrHit* x = l->first; x != nullptr; x = x->next) {
      hits.push_back(x);
      items.push_back(compare.item(x));
      if (ordered) ordered = compare.ordersHit(x, x->doc != nullptr ? x->doc->values : nullptr);
    }
    size_t taken = 0;
    if (ordered) {
      auto before = [&](const Item& a, const Item& b) { return compare(a, b) < 0; };
      std::vector<size_t> runs;  // starts of the sorted runs, oldest first
      buffer.reserve(items.size());
      for (; taken < items.size(); ++taken) {
        if (cancel.load() != 0) break;
        if (progress != nullptr && progress(folder, count, static_cast<int32_t>(taken)) == 0) break;
        const size_t end = taken + 1;
        if (!runs.empty() && taken - runs.back() < kShortRun) {
          // A short run takes the hit in by insertion, after every hit that
          // does not sort above it.
          const Item item = items[taken];
          size_t at = taken;
          while (at > runs.back() && before(item, items[at - 1])) {
            items[at] = items[at - 1];
            --at;
          }
          items[at] = item;
          if (end - runs.back() < kShortRun) {
            if (yield != nullptr) yield();
            continue;
          }
        } else {
          runs.push_back(taken);
        }
        while (runs.size() >= 2) {
          const size_t top = runs[runs.size() - 1];
          const size_t second = runs[runs.size() - 2];
          if (end - top < top - second) break;
          mergeRuns(items, buffer, second, top, end, before);
          runs.pop_back();
        }
        if (yield != nullptr) yield();
      }
      while (runs.size() >= 2) {
        const size_t top = runs.back();
        runs.pop_back();
        mergeRuns(items, buffer, runs.back(), top, taken, before);
      }
      for (size_t k = 0; k < taken; ++k) hits[k] = items[k].hit;
    } else {
      // The insertion, over the links of a new list.
      QvrHit* first = nullptr;
      QvrHit* last = nullptr;
      for (; taken < hits.size(); ++taken) {
        if (cancel.load() != 0) break;
        if (progress != nullptr && progress(folder, count, static_cast<int32_t>(taken)) == 0) break;
        QvrHit* hit = hits[taken];
        QvrHit* at = first;
        while (at != nullptr && !below(hit, at)) at = at->next;
        hit->next = at;
        hit->previous = at != nullptr ? at->previous : last;
        if (hit->previous != nullptr) {
          hit->previous->next = hit;
        } else {
          first = hit;
        }
        if (at != nullptr) {
          at->previous = hit;
        } else {
          last = hit;
        }
        if (yield != nullptr) yield();
      }
      for (size_t k = 0; first != nullptr && k < taken; ++k, first = first->next) hits[k] = first;
    }
    if (taken > 0) {
      // The sorted hits first, the hits not taken after them in their order.
      for (size_t k = 0; k < hits.size(); ++k) {
        hits[k]->previous = k > 0 ? hits[k - 1] : nullptr;
        hits[k]->next = k + 1 < hits.size() ? hits[k + 1] : nullptr;
      }
      l->first = hits.front();
      l->last = hits.back();
    }
  } catch (...) {
    // Without memory for the sort the list stays as it was.
  }
  running.store(0);
}

QvrResult QvrCs_LoadRelatedFolders(QvrHandle* handle, QvrFolder* folder) {
  QvrHandle* h = self(handle);
  FolderNode* node = nodeOf(folder);
  HandleState* state = h != nullptr ? handleState(h) : nullptr;
  if (state == nullptr || node == nullptr || node->definition == nullptr) {
    return QvrCs_MakeResult(h, QVR_RC_FAILURE, QVR_OP_FOLDER);
  }
  state->search.node = node;
  std::string text;
  try {
    text = std::string(" IN ") + " ( ";
    const QvrFolderInfo* def = node->definition;
    for (uint16_t g = 0; g < def->groupCount; ++g) {
      if (g > 0) text += " , ";
      text += '\'';
      for (const char* p = def->groups[g].name; *p != '\0'; ++p) {
        text += *p;
        if (*p == '\'') text += '\'';
      }
      text += '\'';
    }
    text += " ) ";
  } catch (...) {
    return QvrCs_MakeResult(h, QVR_RC_NO_MEMORY, QVR_OP_FOLDER);
  }
  const char* in = h->session.logonInfo != nullptr ? h->session.logonInfo->inList : nullptr;
  void* saved = h->session.callbackCookie;
  h->session.callbackCookie = node;
  const QvrReqRc rc = QvrReq_ListFolders(&h->session, in, text.c_str(), nullptr, [](void* cookie, void* record) {
    auto* n = static_cast<FolderNode*>(cookie);
    try {
      n->relatedFolders.push_back(static_cast<QvrFolderInfo*>(record));
    } catch (...) {
      return 1;
    }
    return 0;
  });
  h->session.callbackCookie = saved;
  return QvrCs_MakeResult(h, rc, QVR_OP_FOLDER);
}

int QvrCs_IsRelatedFolder(QvrFolder* folder, const char* name) {
  FolderNode* node = nodeOf(folder);
  if (node == nullptr || name == nullptr) return 0;
  for (const QvrFolderInfo* f : node->relatedFolders) {
    if (f != nullptr && std::strcmp(f->name, name) == 0) return 1;
  }
  return 0;
}

void QvrCs_SetMasteringRoutine(QvrMasteringRoutine routine) { gMasteringRoutine = routine; }

QvrResult QvrCs_MasterCdRomFromHits(QvrHandle* handle, QvrFolder* source, const char* settingsFolder,
                                    const char* folderName, const char* title, void* masterLibrary, QvrYieldFn yield,
                                    QvrCsMasterProgressFn progress, QvrCsMasterLineFn line) {
  QvrHandle* h = self(handle);
  HandleState* state = h != nullptr ? handleState(h) : nullptr;
  if (state == nullptr) return QvrCs_MakeResult(h, QVR_RC_NO_MEMORY, QVR_OP_NONE);
  FolderNode* named = nullptr;
  for (FolderNode* n : state->folders) {
    if (folderName != nullptr && std::strcmp(n->listRecord->name, folderName) == 0) named = n;
  }
  if (named == nullptr) {
    return QvrResult{QVR_SEV_ERROR, QVR_REASON_MASTER_FOLDER_NOT_FOUND, h->inserts, 0, nullptr};
  }
  const bool open = named->folder != nullptr &&
                    std::find(state->openFolders.begin(), state->openFolders.end(), named) != state->openFolders.end();
  QvrFolder* opened = nullptr;
  if (!open) {
    QvrResult r = QvrCs_OpenFolder(h, folderName, &opened);
    if (r.severity != QVR_SEV_OK) return r;
  }
  state->search.masterProgress = progress;
  state->search.masterLine = line;
  if (yield != nullptr) beginYieldForwarding(h, yield);
  std::atomic_ref<uint8_t>(h->requestRunning).store(1);
  gMasteringHandle = h;
  QvrHitList* l = listOfFolder(h, source);
  uint32_t code = 2;  // without the client's routine: mastering is not enabled
  if (QvrMasteringRoutine routine = gMasteringRoutine.load()) {
    code = routine(&h->session, settingsFolder, named->definition, title, l != nullptr ? l->count : 0,
                   l != nullptr ? l->first : nullptr, masterLibrary, &masteringProgress, &masteringLine);
  }
  gMasteringHandle = nullptr;
  std::atomic_ref<uint8_t>(h->requestRunning).store(0);
  if (yield != nullptr) endYieldForwarding(h);
  state->search.masterProgress = nullptr;
  state->search.masterLine = nullptr;
  QvrResult r{QVR_SEV_OK, QVR_REASON_NONE, h->inserts, 0, nullptr};
  for (const MasterRow& row : kMasterCodes) {
    if (code >= row.low && code <= row.high) {
      r.severity = row.severity;
      r.reason = row.inTurn ? row.reason + (code - row.low) : row.reason;
    }
  }
  if (opened != nullptr) {
    // The folder opened only for the mastering closes without telling the program.
    const QvrFolderClosedHook hook = library().hooks.folderClosed;
    library().hooks.folderClosed = nullptr;
    QvrCs_CloseFolder(h, opened, 0);
    library().hooks.folderClosed = hook;
  }
  return r;
}

}  // extern "C"
