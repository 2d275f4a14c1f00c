// The documents a search finds become hits: the duplicate test of appending
// searches, the folder's maximum, the document's application, the place in
// the hit list, the batch callback, the latest rule, and the documents of
// the search exit.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <string_view>

#include "tav/cs/api/folder_node.h"
#include "tav/cs/api/handle_state.h"
#include "tav/cs/api/qvrcs_private.h"
#include "tav/cs/api/qvrcs_search.h"
#include "tav/cs/api/search_state.h"
#include "tav/cs/wire/qvrretrieve.h"
#include "tav/cs/wire/record_arena.h"

namespace ostrell::cs {
namespace {

// A document of the search exit: the record, its locator and its hit in one
// block; the value array is allocated beside it.
struct ExitDoc {
  QvrDocRecord record;
  QvrDocLocator locator;
  QvrHit hit;
};

ExitDoc* exitDocOf(const QvrDocRecord* doc) {
  return reinterpret_cast<ExitDoc*>(const_cast<QvrDocRecord*>(doc));
}

QvrExitHit* exitHitOf(const QvrDocRecord* doc) {
  QvrExitHit* hit = nullptr;
  std::memcpy(&hit, doc->docText + QVR_EXIT_HIT_MARKER_SIZE, sizeof hit);
  return hit;
}

// What the duplicate test files a document under: equal documents give
// equal keys (the full comparison decides).
uint64_t duplicateKey(const QvrAppGroupInfo* group, const QvrDocRecord* doc) {
  if (isExitDoc(doc)) {
    const QvrExitHit* e = exitHitOf(doc);
    return 0x9E3779B97F4A7C15ull ^ (e != nullptr ? e->docNumber : 0);
  }
  const QvrDocLocator* l = doc->locator;
  uint64_t k = group != nullptr ? group->agid : 0;
  if (l != nullptr) {
    for (uint32_t part : {l->off, l->len, l->compOff, l->compLen}) k = k * 1000003u ^ part;
  }
  return k;
}

bool sameDocumentByRecord(const QvrAppGroupInfo* ga, const QvrDocRecord* a, const QvrAppGroupInfo* gb,
                          const QvrDocRecord* b) {
  const bool exitA = isExitDoc(a), exitB = isExitDoc(b);
  if (exitA != exitB) return false;
  if (exitA) {
    const QvrExitHit* x = exitHitOf(a);
    const QvrExitHit* y = exitHitOf(b);
    return x != nullptr && y != nullptr && x->docNumber == y->docNumber;
  }
  return QvrReq_CompareHitRecords(ga, a, gb, b) == 0;
}

}  // namespace

bool isExitDoc(const QvrDocRecord* doc) {
  return doc != nullptr && std::memcmp(doc->docText, QVR_EXIT_HIT_MARKER, QVR_EXIT_HIT_MARKER_SIZE) == 0 &&
         doc->kind == QVR_DOC_KIND_WIRE;
}

QvrHit* hitOfDoc(QvrDocRecord* doc) {
  if (doc == nullptr) return nullptr;
  if (isExitDoc(doc)) return &exitDocOf(doc)->hit;
  return static_cast<QvrHit*>(QvrReq_DocRecordArea(doc));
}

int32_t appIdFieldOf(const QvrAppGroupInfo* group) {
  for (uint16_t i = 0; group != nullptr && group->fields != nullptr && i < group->fieldCount; ++i) {
    if ((group->fields[i].mask & QVR_AGF_MASK_APPL_ID) != 0) return i;
  }
  return -1;
}

QvrAppInfo* applicationOf(QvrAppGroupInfo* group, int32_t appIdField, const QvrDocRecord* doc) {
  if (group == nullptr || group->apps == nullptr || group->appCount == 0) return nullptr;
  if (appIdField >= 0 && appIdField < group->fieldCount && doc != nullptr && doc->values != nullptr) {
    const char* id = doc->values[appIdField].s != nullptr ? doc->values[appIdField].s : "";
    for (uint16_t a = 0; a < group->appCount; ++a) {
      const char* alias = group->apps[a].alias != nullptr ? group->apps[a].alias : "";
      if (std::strcmp(alias, id) == 0) return &group->apps[a];
    }
  }
  return &group->apps[0];
}

void linkHitAfter(QvrHitList* list, QvrHit* after, QvrHit* hit) {
  hit->previous = after;
  hit->next = after != nullptr ? after->next : list->first;
  if (hit->next != nullptr) {
    hit->next->previous = hit;
  } else {
    list->last = hit;
  }
  if (after != nullptr) {
    after->next = hit;
  } else {
    list->first = hit;
  }
}

void unlinkHit(QvrHitList* list, QvrHit* hit) {
  if (hit->previous != nullptr) {
    hit->previous->next = hit->next;
  } else {
    list->first = hit->next;
  }
  if (hit->next != nullptr) {
    hit->next->previous = hit->previous;
  } else {
    list->last = hit->previous;
  }
  hit->previous = hit->next = nullptr;
}

namespace {

// Fills the hit part of the record for the running group.
QvrHit* makeHit(SearchState& s, QvrDocRecord* doc) {
  QvrHit* hit = hitOfDoc(doc);
  if (hit == nullptr) return nullptr;
  *hit = QvrHit{};
  hit->self = hit;
  hit->groupIndex = s.groupIndex;
  hit->group = s.group;
  hit->app = applicationOf(s.group, s.appIdField, doc);
  hit->doc = doc;
  return hit;
}

using Item = ArrivalItem;
using Piece = ArrivalPieces::Piece;
using Group = ArrivalPieces::Group;
constexpr size_t kPiece = ArrivalPieces::kPiece;
constexpr size_t kGroup = ArrivalPieces::kGroup;

bool keyless(const Item& x) { return (x.key[0] & x.key[1] & x.key[2]) == ~uint64_t{0}; }

// The order of two items: their key words where they differ and both have
// them, else the hits themselves.
int compareItems(const PreparedCompare& order, const Item& a, const Item& b) {
  for (size_t w = 0; w < 3; ++w) {
    if (a.key[w] != b.key[w]) {
      if (keyless(a) || keyless(b)) break;
      return a.key[w] < b.key[w] ? -1 : 1;
    }
  }
  return comparePrepared(order, a.hit, b.hit);
}

// Asks for every cache line of the items at once: halving over them then
// waits for memory once, not once a step.
void prefetchItems(const Item* items, size_t count) {
  if (count == 0) return;
  const char* from = reinterpret_cast<const char*>(items);
  const char* to = reinterpret_cast<const char*>(items + count);
  for (const char* at = from; at < to; at += 64) __builtin_prefetch(at);
  __builtin_prefetch(to - 1);
  // A function of nothing but prefetches has no effect the compiler sees,
  // and its calls are dropped whole; this keeps them.
  asm volatile("" : : "r"(from));
}

// The first of the `count` items that sorts after the new one, or count.
// The halving moves its start by the answer of each step rather than
// branching on it: hits arrive in no order, so a branch would be mistaken
// every other step.
template <class Above>
size_t firstAbove(const Item* items, size_t count, Above above) {
  if (count == 0) return 0;
  const Item* base = items;
  for (size_t n = count; n > 1;) {
    const size_t half = n / 2;
    base += above(base[half]) ? 0 : half;
    n -= half;
  }
  return static_cast<size_t>(base - items) + (above(*base) ? 0 : 1);
}

// Splits the piece p of the group in two halves side by side.
void splitPiece(Group& group, size_t p) {
  auto upper = std::make_unique_for_overwrite<Piece>();  // the only step that throws
  const size_t n = group.sizes[p] - kPiece;
  Piece& piece = *group.pieces[p];
  std::copy(piece.items + kPiece, piece.items + group.sizes[p], upper->items);
  const size_t end = group.pieceCount;
  std::move_backward(group.pieces + p + 1, group.pieces + end, group.pieces + end + 1);
  std::copy_backward(group.sizes + p + 1, group.sizes + end, group.sizes + end + 1);
  std::copy_backward(group.lasts + p + 1, group.lasts + end, group.lasts + end + 1);
  group.lasts[p] = piece.items[kPiece - 1];
  group.lasts[p + 1] = upper->items[n - 1];
  group.sizes[p] = static_cast<uint16_t>(kPiece);
  group.sizes[p + 1] = static_cast<uint16_t>(n);
  group.pieces[p + 1] = std::move(upper);
  ++group.pieceCount;
}

// Splits the group g in two halves side by side.
void splitGroup(ArrivalPieces& index, size_t g) {
  Group& group = *index.groups[g];
  auto upper = std::make_unique<Group>();
  index.lasts.reserve(index.lasts.size() + 1);
  index.groups.reserve(index.groups.size() + 1);
  // Nothing throws from here on.
  const size_t n = group.pieceCount - kGroup;
  for (size_t k = 0; k < n; ++k) {
    upper->pieces[k] = std::move(group.pieces[kGroup + k]);
    upper->lasts[k] = group.lasts[kGroup + k];
    upper->sizes[k] = group.sizes[kGroup + k];
    upper->count += group.sizes[kGroup + k];
  }
  upper->pieceCount = n;
  group.pieceCount = kGroup;
  group.count -= upper->count;
  index.lasts[g] = group.lasts[kGroup - 1];
  index.lasts.insert(index.lasts.begin() + static_cast<std::ptrdiff_t>(g) + 1, upper->lasts[n - 1]);
  index.groups.insert(index.groups.begin() + static_cast<std::ptrdiff_t>(g) + 1, std::move(upper));
}

// Places the hit by the index and, when `link`, links it and answers its
// position. Whatever throws leaves the hit out of the links, and the caller
// then links what the index holds and lets it go.
int32_t placeSorted(SearchState& s, const PreparedCompare& order, QvrHitList* list, QvrHit* hit, bool link) {
  ArrivalPieces& index = s.arrivalChunks;
  Item item{{}, hit};
  preparedKeyWords(order, hit, item.key, 3);
  auto above = [&](const Item& x) { return compareItems(order, x, item) > 0; };
  if (index.groups.empty()) {
    auto group = std::make_unique<Group>();
    group->pieces[0] = std::make_unique<Piece>();
    group->pieceCount = 1;
    group->lasts[0] = item;  // the piece's last hit once the hit is in
    index.lasts.push_back(item);
    index.groups.push_back(std::move(group));
    index.recount();
  }
  if (index.counts.size() != index.groups.size()) index.recount();
  // The first group, then the first piece in it, whose last hit sorts after
  // the new one; past every last hit, the hit goes at the end of the last.
  const size_t g = std::min(firstAbove(index.lasts.data(), index.lasts.size(), above), index.groups.size() - 1);
  Group& group = *index.groups[g];
  prefetchItems(group.lasts, group.pieceCount);
  const size_t p = std::min(firstAbove(group.lasts, group.pieceCount, above), group.pieceCount - 1);
  Piece& piece = *group.pieces[p];
  const size_t size = group.sizes[p];
  prefetchItems(piece.items, size);
  const size_t offset = firstAbove(piece.items, size, above);
  QvrHit* before = nullptr;
  if (link) {
    before = offset > 0 ? piece.items[offset - 1].hit
             : p > 0    ? group.lasts[p - 1].hit
             : g > 0    ? index.lasts[g - 1].hit
                        : nullptr;
    // The two neighbours in the list lie anywhere in memory; they are
    // fetched while the piece makes room, not when they are linked.
    QvrHit* after = offset < size                  ? piece.items[offset].hit
                    : p + 1 < group.pieceCount     ? group.pieces[p + 1]->items[0].hit
                    : g + 1 < index.groups.size() ? index.groups[g + 1]->pieces[0]->items[0].hit
                                                   : nullptr;
    if (before != nullptr) __builtin_prefetch(before, 1);
    if (after != nullptr) __builtin_prefetch(after, 1);
  }
  std::copy_backward(piece.items + offset, piece.items + size, piece.items + size + 1);
  piece.items[offset] = item;
  group.sizes[p] = static_cast<uint16_t>(size + 1);
  if (offset == size) {
    group.lasts[p] = item;
    if (p + 1 == group.pieceCount) index.lasts[g] = item;
  }
  ++group.count;
  index.grew(g);
  size_t position = 0;
  if (link) {
    position = index.before(g) + offset;
    for (size_t k = 0; k < p; ++k) position += group.sizes[k];
  }
  if (size + 1 > 2 * kPiece) {
    splitPiece(group, p);
    if (group.pieceCount > 2 * kGroup) {
      splitGroup(index, g);
      index.recount();
    }
  }
  if (link) linkHitAfter(list, before, hit);
  return static_cast<int32_t>(position);
}

// Whether a sorts before b: by their key words where neither lacks them
// and they differ, else by the hits. Written without a branch on the
// answer, so that the merges below do not guess.
inline bool sortsBefore(const PreparedCompare& order, const Item& a, const Item& b) {
  const bool same0 = a.key[0] == b.key[0], same1 = a.key[1] == b.key[1], same2 = a.key[2] == b.key[2];
  if ((same0 & same1 & same2) | keyless(a) | keyless(b)) [[unlikely]] {
    return comparePrepared(order, a.hit, b.hit) < 0;
  }
  return (a.key[0] < b.key[0]) | (same0 & ((a.key[1] < b.key[1]) | (same1 & (a.key[2] < b.key[2]))));
}

// Sorts items[lo, hi) into place, equal ones in the order they came: short
// runs by insertion, then merges between the items and `spare`, each step
// taking the next item from the run its comparison names.
void mergeSort(const PreparedCompare& order, Item* items, Item* spare, size_t lo, size_t hi) {
  constexpr size_t kRun = 8;
  for (size_t start = lo; start < hi; start += kRun) {
    const size_t end = std::min(start + kRun, hi);
    for (size_t k = start + 1; k < end; ++k) {
      const Item x = items[k];
      size_t at = k;
      for (; at > start && sortsBefore(order, x, items[at - 1]); --at) items[at] = items[at - 1];
      items[at] = x;
    }
  }
  Item* from = items;
  Item* to = spare;
  for (size_t width = kRun; width < hi - lo; width *= 2) {
    for (size_t start = lo; start < hi; start += 2 * width) {
      const size_t mid = std::min(start + width, hi), end = std::min(start + 2 * width, hi);
      const Item* left = from + start;
      const Item* right = from + mid;
      const Item* leftEnd = right;
      const Item* rightEnd = from + end;
      Item* out = to + start;
      while (left < leftEnd && right < rightEnd) {
        const bool takeRight = sortsBefore(order, *right, *left);
        *out++ = *(takeRight ? right : left);
        right += takeRight;
        left += !takeRight;
      }
      out = std::copy(left, leftEnd, out);
      std::copy(right, rightEnd, out);
    }
    std::swap(from, to);
  }
  if (from != items) std::copy(from + lo, from + hi, items + lo);
}

// Sorts the arrived items, equal ones in the order they came. Where every
// item has its key words, they are first dealt by the first bits in which
// their first words differ, in order, into buckets that each sort within
// the cache; the order of the buckets is already the items' order.
void sortArrived(ArrivalPieces& index, const PreparedCompare& order) noexcept {
  std::vector<Item>& items = index.arrived;
  const size_t n = items.size();
  if (n < 2) return;
  try {
    if (index.spareSize < n) {
      index.spare.reset();
      index.spareSize = 0;
      index.spare = std::make_unique_for_overwrite<Item[]>(n);
      index.spareSize = n;
    }
  } catch (...) {
    // Without room for the second array std::stable_sort works in place.
    std::stable_sort(items.begin(), items.end(),
                     [&](const Item& a, const Item& b) { return sortsBefore(order, a, b); });
    return;
  }
  Item* spare = index.spare.get();
  constexpr unsigned kDigitBits = 11;
  constexpr size_t kBuckets = size_t{1} << kDigitBits;
  constexpr size_t kWorthDealing = 4 * kBuckets;
  uint64_t differ = 0;
  bool anyKeyless = false;
  for (const Item& x : items) {
    differ |= x.key[0] ^ items[0].key[0];
    anyKeyless |= keyless(x);
  }
  if (n < kWorthDealing || n > UINT32_MAX || anyKeyless || differ == 0) {
    mergeSort(order, items.data(), spare, 0, n);
    return;
  }
  const unsigned top = static_cast<unsigned>(std::countl_zero(differ));
  const unsigned shift = top + kDigitBits <= 64 ? 64 - top - kDigitBits : 0;
  const uint64_t mask = kBuckets - 1;
  std::vector<uint32_t> starts;
  try {
    starts.assign(kBuckets + 1, 0);
  } catch (...) {
    mergeSort(order, items.data(), spare, 0, n);
    return;
  }
  for (const Item& x : items) ++starts[((x.key[0] >> shift) & mask) + 1];
  for (size_t b = 1; b <= kBuckets; ++b) starts[b] += starts[b - 1];
  // Each bucket's start moves on as it fills, and ends as its end.
  for (const Item& x : items) spare[starts[(x.key[0] >> shift) & mask]++] = x;
  std::copy(spare, spare + n, items.data());
  size_t lo = 0;
  for (size_t b = 0; b < kBuckets; ++b) {
    const size_t hi = starts[b];
    if (hi - lo > 1) mergeSort(order, items.data(), spare, lo, hi);
    lo = hi;
  }
}

// Fills an empty index with items already in order: pieces and groups
// half again their least, so that the hits that come next split few.
void fillIndex(ArrivalPieces& index, const std::vector<Item>& items) {
  constexpr size_t kFill = kPiece + kPiece / 2;
  constexpr size_t kGroupFill = kGroup + kGroup / 2;
  const size_t pieces = (items.size() + kFill - 1) / kFill;
  const size_t groups = (pieces + kGroupFill - 1) / kGroupFill;
  index.groups.reserve(groups);
  index.lasts.reserve(groups);
  size_t at = 0;
  while (at < items.size()) {
    auto group = std::make_unique<Group>();
    while (at < items.size() && group->pieceCount < kGroupFill) {
      const size_t n = std::min(kFill, items.size() - at);
      auto piece = std::make_unique_for_overwrite<Piece>();
      std::copy(items.begin() + static_cast<std::ptrdiff_t>(at), items.begin() + static_cast<std::ptrdiff_t>(at + n),
                piece->items);
      const size_t p = group->pieceCount++;
      group->pieces[p] = std::move(piece);
      group->sizes[p] = static_cast<uint16_t>(n);
      group->lasts[p] = items[at + n - 1];
      group->count += n;
      at += n;
    }
    index.lasts.push_back(group->lasts[group->pieceCount - 1]);
    index.groups.push_back(std::move(group));
  }
  index.recount();
}

}  // namespace

void linkArrivals(SearchState& s) noexcept {
  QvrHitList* list = s.unlinked;
  if (list == nullptr) return;
  s.unlinked = nullptr;
  ArrivalPieces& index = s.arrivalChunks;
  std::vector<Item>& arrived = index.arrived;
  const PreparedCompare* order = index.arrivedOrder.get();
  // Equal hits keep the order they came in, and those in the pieces came
  // before every arrived one.
  if (order != nullptr) sortArrived(index, *order);
  // The hits lie anywhere in memory: each is asked for a few steps before
  // its links are written, so the pass waits for memory seldom.
  constexpr size_t kAhead = 8;
  QvrHit* ring[kAhead] = {};
  size_t seen = 0;
  QvrHit* previous = nullptr;
  auto linkNext = [&](QvrHit* hit) {
    hit->previous = previous;
    if (previous != nullptr) {
      previous->next = hit;
    } else {
      list->first = hit;
    }
    previous = hit;
  };
  auto take = [&](QvrHit* hit) {
    __builtin_prefetch(hit, 1);
    if (seen >= kAhead) linkNext(ring[seen % kAhead]);
    ring[seen % kAhead] = hit;
    ++seen;
  };
  size_t next = 0;
  for (const auto& group : index.groups) {
    for (size_t p = 0; p < group->pieceCount; ++p) {
      const Piece& piece = *group->pieces[p];
      for (size_t k = 0; k < group->sizes[p]; ++k) {
        const Item& x = piece.items[k];
        if (order != nullptr) {
          while (next < arrived.size() && compareItems(*order, arrived[next], x) < 0) take(arrived[next++].hit);
        }
        take(x.hit);
      }
    }
  }
  while (next < arrived.size()) take(arrived[next++].hit);
  for (size_t k = seen > kAhead ? seen - kAhead : 0; k < seen; ++k) linkNext(ring[k % kAhead]);
  if (previous != nullptr) previous->next = nullptr;
  list->last = previous;
  markLinksPending(list, false);
  // The pieces take the arrived hits, so that hits still to come find their
  // place; where that fails, they are placed by walking the list instead.
  if (!arrived.empty()) {
    try {
      if (order == nullptr) throw std::bad_alloc();
      if (index.groups.empty()) {
        fillIndex(index, arrived);
      } else {
        for (const Item& x : arrived) placeSorted(s, *order, list, x.hit, false);
      }
    } catch (...) {
      index.clear();
      s.sortedOnArrival = false;
    }
    arrived.clear();
  }
}

namespace {

// The position of a linked hit, counted from the head.
int32_t positionOf(QvrHitList* list, QvrHit* hit) {
  int32_t position = 0;
  for (QvrHit* x = list->first; x != nullptr && x != hit; x = x->next) ++position;
  return position;
}

// Places the hit by the folder's sort list (after every hit that does not
// sort after it) or at the end; answers its position.
int32_t placeHit(SearchState& s, QvrHitList* list, QvrHit* hit) {
  QvrFolder* folder = s.node->folder;
  // Only a search that hands no hit to a callback and tests no duplicates
  // by the list leaves the links to be made once it is read.
  const bool link = s.batch != nullptr || s.append;
  if (link || s.unlinked != list) linkArrivals(s);
  if (library().sortHits == 0 || folder == nullptr || folder->sortCount <= 0) {
    linkArrivals(s);
    linkHitAfter(list, list->last, hit);
    s.sortedOnArrival = false;
    return list->count;
  }
  if (!s.arrivalOrder) s.arrivalOrder = prepareCompare(folder, folder->sortOrder, folder->sortCount);
  if (!s.arrivalOrder) {
    linkArrivals(s);
    linkHitAfter(list, list->last, hit);
    s.sortedOnArrival = false;
    return list->count;
  }
  const PreparedCompare& order = *s.arrivalOrder;
  // While every hit has every key field the comparison is an order, the
  // list stays sorted and the first hit that sorts after the new one is
  // found by halving, in an index of the list in short pieces; else only
  // the walk from the head finds it.
  if (s.sortedOnArrival && !preparedOrders(order, hit)) {
    s.sortedOnArrival = false;
    linkArrivals(s);
    s.arrivalChunks.clear();
  }
  if (s.sortedOnArrival) {
    try {
      if (!link) {
        // Nothing reads the list before it is looked up again: the hit
        // waits with its keys for the sort that links it.
        ArrivalPieces& index = s.arrivalChunks;
        if (index.arrivedOrder != s.arrivalOrder) {
          linkArrivals(s);
          index.arrivedOrder = s.arrivalOrder;
        }
        Item item{{}, hit};
        preparedKeyWords(order, hit, item.key, 3);
        index.arrived.push_back(item);
        s.unlinked = list;
        markLinksPending(list, true);
        return 0;
      }
      return placeSorted(s, order, list, hit, link);
    } catch (...) {
      s.sortedOnArrival = false;
      linkArrivals(s);
      s.arrivalChunks.clear();
      // The index may have taken the hit before what threw.
      if (hit->previous != nullptr || list->first == hit) return positionOf(list, hit);
    }
  }
  linkArrivals(s);
  QvrHit* at = list->first;
  int32_t position = 0;
  while (at != nullptr && comparePrepared(order, at, hit) <= 0) {
    at = at->next;
    ++position;
  }
  linkHitAfter(list, at != nullptr ? at->previous : list->last, hit);
  return position;
}

void countAndAnnounce(QvrHandle* h, SearchState& s, QvrHitList* list, QvrHit* hit, int32_t position) {
  ++list->count;
  ++s.delivered;
  if (s.append) {
    try {
      s.seen.emplace(duplicateKey(hit->group, hit->doc), hit);
    } catch (...) {
      // The test only gets slower for this hit: it is found by the walk below.
      s.seenComplete = false;
    }
  }
  if (s.batch != nullptr && s.batch(s.node->folder, hit, list->count, s.delivered, position) == 0) {
    QvrCs_CancelOperation(h);
  }
}

bool isDuplicate(SearchState& s, QvrHitList* list, QvrDocRecord* doc) {
  if (!s.seenBuilt) {
    s.seen.clear();
    s.seenComplete = true;
    try {
      for (QvrHit* x = list->first; x != nullptr; x = x->next) s.seen.emplace(duplicateKey(x->group, x->doc), x);
    } catch (...) {
      s.seenComplete = false;
    }
    s.seenBuilt = true;
  }
  if (!s.seenComplete) {
    for (QvrHit* x = list->first; x != nullptr; x = x->next) {
      if (sameDocumentByRecord(x->group, x->doc, s.group, doc)) return true;
    }
    return false;
  }
  auto [from, to] = s.seen.equal_range(duplicateKey(s.group, doc));
  for (auto it = from; it != to; ++it) {
    if (sameDocumentByRecord(it->second->group, it->second->doc, s.group, doc)) return true;
  }
  return false;
}

// Compares one mapped field of two documents of the group.
bool sameValue(char type, const QvrValue& a, const QvrValue& b) {
  switch (type) {
    case 'B': return a.b == b.b;
    case 'D': return a.d == b.d;
    case 'I': return a.i == b.i;
    case 'N': return a.n == b.n;
    case 'S': return std::strcmp(a.s != nullptr ? a.s : "", b.s != nullptr ? b.s : "") == 0;
    default: return true;
  }
}

// A key of one compared value: equal values give equal keys.
uint64_t valueKey(char type, const QvrValue& v) {
  switch (type) {
    case 'B': return static_cast<uint64_t>(v.b);
    case 'D': return v.d == 0.0 ? 0 : std::hash<double>{}(v.d);
    case 'I': return static_cast<uint32_t>(v.i);
    case 'N': return static_cast<uint16_t>(v.n);
    case 'S': return std::hash<std::string_view>{}(v.s != nullptr ? v.s : "");
    default: return 0;
  }
}

}  // namespace

void exitHitSink(QvrHandle* handle, QvrExitHit* exitHit) {
  HandleState* state = handleState(handle, false);
  if (state == nullptr || exitHit == nullptr) return;
  SearchState& s = state->search;
  const QvrAppGroupInfo* group = s.group;
  if (group == nullptr) return;
  auto* block = static_cast<ExitDoc*>(std::calloc(1, sizeof(ExitDoc)));
  const uint16_t count = group->fields != nullptr ? group->fieldCount : 0;
  auto* values = static_cast<QvrValue*>(std::calloc(count > 0 ? count : 1, sizeof(QvrValue)));
  if (block == nullptr || values == nullptr) {
    std::free(block);
    std::free(values);
    return;
  }
  QvrDocRecord& r = block->record;
  r.kind = QVR_DOC_KIND_WIRE;
  r.source = 0;
  std::memcpy(r.docText, QVR_EXIT_HIT_MARKER, QVR_EXIT_HIT_MARKER_SIZE);
  std::memcpy(r.docText + QVR_EXIT_HIT_MARKER_SIZE, &exitHit, sizeof exitHit);
  r.values = values;
  r.locator = &block->locator;
  block->locator.annot = 'N';
  block->locator.compType = 'N';
  for (uint16_t i = 0; i < count; ++i) {
    const QvrAppGroupField& f = group->fields[i];
    const QvrExitHitField* entry = nullptr;
    for (uint16_t k = 0; exitHit->fields != nullptr && k < count && entry == nullptr; ++k) {
      const char* name = exitHit->fields[k].name;
      if (name != nullptr && std::strcmp(name, f.name) == 0) entry = &exitHit->fields[k];
    }
    if (entry == nullptr) continue;  // calloc left 0, 0.0 and a null text
    switch (f.type) {
      case 'B': values[i].b = entry->value.number; break;
      case 'D': values[i].d = entry->value.decimal; break;
      case 'I': values[i].i = static_cast<int32_t>(entry->value.number); break;
      case 'N': values[i].n = static_cast<int16_t>(entry->value.number); break;
      case 'S': values[i].s = const_cast<char*>(entry->value.text); break;
      default: break;  // no value of another type comes from the exit
    }
  }
  if (QvrCs_OnHitItem(handle, &r) != 0) QvrCs_FreeHitData(group, &r);
}

}  // namespace ostrell::cs

using namespace ostrell::cs;

extern "C" {

uint32_t QvrCs_OnHitItem(void* handle, void* record) {
  auto* h = static_cast<QvrHandle*>(handle);
  auto* doc = static_cast<QvrDocRecord*>(record);
  HandleState* state = h != nullptr ? handleState(h, false) : nullptr;
  if (state == nullptr || doc == nullptr) return 1;
  SearchState& s = state->search;
  if (s.node == nullptr || s.node->definition == nullptr) return 1;
  QvrHitList* list = hitListAsPlaced(h, s.node);
  if (list == nullptr) return 1;
  if (s.append && list->count > 0 && isDuplicate(s, list, doc)) return 1;
  const int32_t maximum = static_cast<int32_t>(s.node->definition->perm.hits);
  if (maximum >= 0 && list->count >= maximum) {
    s.maxReached = true;
    QvrCs_CancelOperation(h);
    return 1;
  }
  // A block of its own moves into the list's arena, beside the hits that
  // came before it; the block it came in goes back at once, so the next
  // record the search makes reuses memory that is warm.
  if (doc->kind != QVR_DOC_KIND_WIRE) {
    if (QvrDocRecord* moved = ostrell::wire::moveDocRecordInto(recordArenaOf(list), s.group, doc)) {
      QvrReq_FreeHitValues(s.group, doc);
      doc = moved;
    }
  }
  QvrHit* hit = makeHit(s, doc);
  if (hit == nullptr) return 1;
  const int32_t position = placeHit(s, list, hit);
  countAndAnnounce(h, s, list, hit, position);
  return 0;
}

uint32_t QvrCs_OnLatestHitItem(void* handle, void* record) {
  auto* h = static_cast<QvrHandle*>(handle);
  auto* doc = static_cast<QvrDocRecord*>(record);
  HandleState* state = h != nullptr ? handleState(h, false) : nullptr;
  if (state == nullptr || doc == nullptr) return 1;
  SearchState& s = state->search;
  if (s.node == nullptr || s.node->definition == nullptr || doc->values == nullptr) return 1;
  const QvrFolderInfo* def = s.node->definition;
  const int32_t fieldCount = std::min<int32_t>(def->fieldCount, QVR_MAX_CRITERIA);
  const uint16_t latest = mappedIndex(def, s.groupIndex, s.latestField);
  // Held documents are found by a key of the values they are compared on
  // (equal values give equal keys); the comparison itself decides.
  uint64_t key = std::hash<const void*>{}(s.group);
  for (int32_t f = 0; f < fieldCount; ++f) {
    if (f == s.latestField) continue;
    const uint16_t index = mappedIndex(def, s.groupIndex, f);
    if (index == QVR_FIELD_NONE || index >= s.group->fieldCount) continue;
    key = key * 0x100000001B3ull ^ valueKey(def->fields[f].type, doc->values[index]);
  }
  auto [from, to] = s.heldIndex.equal_range(key);
  for (auto it = from; it != to; ++it) {
    HeldDoc& held = s.held[it->second];
    if (held.group != s.group) continue;
    bool agree = true;
    for (int32_t f = 0; f < fieldCount && agree; ++f) {
      if (f == s.latestField) continue;
      const uint16_t index = mappedIndex(def, s.groupIndex, f);
      if (index == QVR_FIELD_NONE || index >= s.group->fieldCount) continue;
      agree = sameValue(def->fields[f].type, held.doc->values[index], doc->values[index]);
    }
    if (!agree) continue;
    if (latest == QVR_FIELD_NONE || latest >= s.group->fieldCount) return 1;
    const QvrValue& a = doc->values[latest];
    const QvrValue& b = held.doc->values[latest];
    bool greater = false;
    switch (def->fields[s.latestField].type) {
      case 'B': greater = a.b > b.b; break;
      case 'I': greater = a.i > b.i; break;
      case 'N': greater = a.n > b.n; break;
      default: return 1;
    }
    if (!greater) return 1;
    QvrCs_FreeHitData(held.group, held.doc);
    held.doc = doc;
    return 0;
  }
  try {
    s.held.push_back(HeldDoc{s.appIdField, s.groupIndex, s.group, doc});
    try {
      s.heldIndex.emplace(key, s.held.size() - 1);
    } catch (...) {
      s.held.pop_back();
      throw;
    }
  } catch (...) {
    return 1;
  }
  return 0;
}

void QvrCs_FreeHitData(const QvrAppGroupInfo* group, QvrDocRecord* doc) {
  if (doc == nullptr) return;
  if (!isExitDoc(doc)) {
    QvrReq_FreeHitValues(group, doc);
    return;
  }
  if (QvrExitHit* e = exitHitOf(doc)) callFreeDocExit(e);
  std::free(doc->values);
  std::free(exitDocOf(doc));
}

QvrHit* QvrCs_InsertHitAt(QvrHandle* handle, void* folderNode, QvrDocRecord* doc, int32_t groupIndex,
                          int32_t position) {
  QvrHandle* h = self(handle);
  auto* node = static_cast<FolderNode*>(folderNode);
  HandleState* state = h != nullptr ? handleState(h, false) : nullptr;
  if (state == nullptr || node == nullptr || node->definition == nullptr || doc == nullptr) return nullptr;
  if (groupIndex < 0 || groupIndex >= node->definition->groupCount) return nullptr;
  QvrHitList* list = hitListOf(h, node);
  if (list == nullptr) return nullptr;
  SearchState& s = state->search;
  s.node = node;
  s.groupIndex = groupIndex;
  s.group = &node->definition->groups[groupIndex];
  s.appIdField = appIdFieldOf(s.group);
  s.delivered = 0;
  s.batch = nullptr;
  s.append = false;
  QvrHit* hit = makeHit(s, doc);
  if (hit == nullptr) return nullptr;
  QvrHit* after = nullptr;
  QvrHit* at = list->first;
  for (int32_t k = 0; k < position && at != nullptr; ++k) {
    after = at;
    at = at->next;
  }
  linkHitAfter(list, after, hit);
  ++list->count;
  ++s.delivered;
  s.sortedOnArrival = false;
  s.arrivalChunks.clear();
  return hit;
}

uint32_t QvrCs_GetExitDocNumber(const QvrDocRecord* doc) {
  if (!isExitDoc(doc)) return 0;
  const QvrExitHit* e = exitHitOf(doc);
  return e != nullptr ? e->docNumber : 0;
}

QvrExitHit* QvrCs_GetExitHitRecord(const QvrDocRecord* doc) { return isExitDoc(doc) ? exitHitOf(doc) : nullptr; }

}  // extern "C"
