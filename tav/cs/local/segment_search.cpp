// The search of one open segment: a parsed WHERE text evaluated into row
// bitmaps through the fields' index members or by testing the rows still in
// the result, and the matching rows handed out as hit records.
//
// Every condition is first turned into a plan over key-form bytes: ranges of
// values (=, <, <=, >, >=, BETWEEN and each IN item) or a LIKE pattern. The
// index walk and the row test use the same plan and the same key form, so a
// row passes the one exactly when it passes the other.
#include <malloc.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "tav/cs/local/local_state.h"
#include "tav/cs/local/qvrsegment.h"
#include "tav/cs/local/segment_files.h"
#include "tav/cs/os/qvros.h"

namespace ostrell::local {
namespace {

constexpr uint8_t kLowTail = 0x00;   // lands before every stored key of a value
constexpr uint8_t kHighTail = 0xFF;  // lands after them
constexpr int kPriorityIndex = 1;
constexpr int kPriorityDateField = 2;
constexpr int kPriorityLike = 3;
constexpr int64_t kFailed = -1;

struct Bound {
  bool present = false;
  bool inclusive = true;
  std::vector<uint8_t> value;  // key form, the field's cell length
};

struct Range {
  Bound low;
  Bound high;
};

struct Plan {
  enum class Kind { None, All, Ranges, Like } kind = Kind::None;
  bool negated = false;
  int field = -1;
  int priority = kPriorityIndex;
  std::vector<Range> ranges;
  std::unique_ptr<LikePattern> like;
};

// Tells the keyed-file library of the records of the rows a walk over the
// bitmap will read next, once it has reached all but half a batch of those
// told of before; `walk` is the walk's cursor, past the row it reads now.
// Each read would otherwise wait for memory alone, and the records of a
// search's hits lie far apart.
void hintComingRows(QvrSegmentFiles& seg, const QvrRowBitmap& rows, int64_t walk, RowHints& hints) {
  // Far enough ahead that a record has arrived when its read comes, even
  // when its page must first be looked up in memory.
  constexpr int32_t kBatch = 64;
  if (hints.told > 0) --hints.told;
  if (seg.kf->hintRecords == nullptr || hints.done || hints.told >= kBatch / 2) return;
  if (hints.cursor < walk) {
    hints.cursor = walk;
    hints.told = 0;
  }
  uint32_t positions[kBatch];
  int32_t n = 0;
  while (n < kBatch) {
    const int64_t row = QvrBitmap_Next(rows, seg.totalRows, &hints.cursor);
    if (row < 0) {
      hints.done = true;
      break;
    }
    positions[n++] = QvrSeg_RowPosition(seg, row);
  }
  if (n > 0) seg.kf->hintRecords(seg.set, seg.dataFileNo(), positions, n);
  hints.told += n;
}

class Evaluator {
 public:
  Evaluator(const SegmentEnv& env, QvrSegmentFiles& seg, SegmentSearch& search)
      : env_(env), seg_(seg), search_(search), kf_(*seg.kf) {}

  // Evaluates e into target: 1 when rows remain, 0 when none does, -1 on a
  // read failure or cancel (cancelled() tells which).
  int64_t eval(const WhereExpr& e, QvrRowBitmap& target, size_t depth) {
    switch (e.op) {
      case WhereExpr::Op::Predicate: {
        Plan plan = compile(*e.predicate);
        return viaIndex(plan, target);
      }
      case WhereExpr::Op::And: {
        if (e.children.empty()) {
          QvrBitmap_Fill(target, true);
          return seg_.totalRows > 0 ? 1 : 0;
        }
        // Conditions on ordinary fields go first, through their index; the
        // segment-date field and LIKE then test the rows that are left.
        std::vector<std::pair<int, const WhereExpr*>> order;
        for (const WhereExpr& c : e.children) order.emplace_back(priorityOf(c), &c);
        std::stable_sort(order.begin(), order.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        int64_t r = eval(*order.front().second, target, depth);
        for (size_t i = 1; i < order.size() && r > 0; ++i) {
          if (!step()) return kFailed;
          const WhereExpr& c = *order[i].second;
          if (c.op == WhereExpr::Op::Predicate && order[i].first > kPriorityIndex) {
            Plan plan = compile(*c.predicate);
            r = onRows(plan, target);
          } else {
            QvrRowBitmap* scratch = scratchAt(depth);
            if (scratch == nullptr) return kFailed;
            r = eval(c, *scratch, depth + 1);
            if (r < 0) return r;
            QvrBitmap_Combine(target, *scratch, BitmapOp::And);
            r = QvrBitmap_Any(target, seg_.totalRows) ? 1 : 0;
          }
        }
        return r;
      }
      case WhereExpr::Op::Or: {
        int64_t r = eval(e.children.front(), target, depth);
        for (size_t i = 1; i < e.children.size() && r >= 0; ++i) {
          if (!step()) return kFailed;
          QvrRowBitmap* scratch = scratchAt(depth);
          if (scratch == nullptr) return kFailed;
          int64_t s = eval(e.children[i], *scratch, depth + 1);
          if (s < 0) return s;
          QvrBitmap_Combine(target, *scratch, BitmapOp::Or);
          r = QvrBitmap_Any(target, seg_.totalRows) ? 1 : 0;
        }
        return r;
      }
    }
    return kFailed;
  }

  bool cancelled() const { return cancelled_; }
  bool failed() const { return failed_; }

 private:
  // The yield callback at every step; false once the search is to stop.
  bool step() {
    if (env_.yield != nullptr) env_.yield();
    if (env_.cancel != nullptr && env_.cancel->load() != 0) cancelled_ = true;
    return !cancelled_;
  }

  QvrRowBitmap* scratchAt(size_t depth) {
    while (search_.scratch.size() <= depth) search_.scratch.emplace_back();
    QvrRowBitmap& b = search_.scratch[depth];
    if (b.bytes != search_.result.bytes) {
      if (QvrBitmap_Alloc(b, search_.result.pageCount, search_.result.bytes) != kBitmapOk) {
        failed_ = true;
        return nullptr;
      }
    }
    return &b;
  }

  int priorityOf(const WhereExpr& e) const {
    if (e.op != WhereExpr::Op::Predicate) return kPriorityIndex;
    const QvrWhereNode& n = *e.predicate;
    if (n.code == kWhereLike) return kPriorityLike;
    if (n.code == kWhereAll || n.field < 0 || n.field != seg_.dateField) return kPriorityIndex;
    return kPriorityDateField;
  }

  // ---- Plans ---------------------------------------------------------------

  std::vector<uint8_t> keyOf(const SegmentField& f, const QvrWhereValue& v) const {
    std::vector<uint8_t> bytes(f.cellLength + size_t{1}, 0);
    QvrValue value{};
    std::string text;
    switch (f.kind) {
      case ValueKind::Text:
        text = v.text;
        value.s = text.data();
        break;
      case ValueKind::Floating: value.d = v.kind == 1 ? v.floating : QvrOs_StrToDC(v.text.c_str(), nullptr); break;
      case ValueKind::Wide: value.b = v.integer; break;
      case ValueKind::Long: value.i = static_cast<int32_t>(v.integer); break;
      case ValueKind::Short: value.n = static_cast<int16_t>(v.integer); break;
    }
    QvrLocal_ConvertFieldCell(&value, bytes.data(), QVR_CONVERT_TO_ROW, f.type, f.cellLength);
    bytes.resize(f.cellLength);
    kf_.keyForm(0, f.keyType, static_cast<int16_t>(f.cellLength), bytes.data(), 0, 0);
    return bytes;
  }

  static std::pair<int64_t, int64_t> widthLimits(ValueKind kind) {
    switch (kind) {
      case ValueKind::Short: return {std::numeric_limits<int16_t>::min(), std::numeric_limits<int16_t>::max()};
      case ValueKind::Long: return {std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()};
      default: return {std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max()};
    }
  }

  // A range of one integer field, [low, high] with open ends, clamped to the
  // field's width: a value past what the field can hold never wraps around.
  void addIntegerRange(Plan& plan, const SegmentField& f, std::optional<int64_t> low, bool lowIncl,
                       std::optional<int64_t> high, bool highIncl) const {
    auto [minV, maxV] = widthLimits(f.kind);
    int64_t lo = minV, hi = maxV;
    if (low) {
      if (!lowIncl && *low == std::numeric_limits<int64_t>::max()) return;
      lo = std::max(lo, lowIncl ? *low : *low + 1);
    }
    if (high) {
      if (!highIncl && *high == std::numeric_limits<int64_t>::min()) return;
      hi = std::min(hi, highIncl ? *high : *high - 1);
    }
    if (lo > hi) return;
    Range r;
    QvrWhereValue v;
    v.kind = 2;
    v.integer = lo;
    r.low = {lo != minV, true, keyOf(f, v)};
    v.integer = hi;
    r.high = {hi != maxV, true, keyOf(f, v)};
    plan.ranges.push_back(std::move(r));
  }

  // A bound in key form. A text longer than the field is cut to the field's
  // length in its key; unless only blanks follow the cut, the text itself
  // lies between the stored texts equal to its first bytes and their
  // neighbours (above them when the first byte past the blanks sorts after a
  // blank), so the bound moves off those texts: equal to such a text, or
  // its range, would otherwise find rows that hold only its beginning.
  Bound bound(const SegmentField& f, const QvrWhereValue& v, bool inclusive, bool isLow) const {
    Bound b{true, inclusive, keyOf(f, v)};
    if (f.kind != ValueKind::Text || v.text.size() <= f.cellLength) return b;
    const size_t beyond = v.text.find_first_not_of(' ', f.cellLength);
    if (beyond == std::string::npos) return b;
    const bool above = static_cast<unsigned char>(v.text[beyond]) > static_cast<unsigned char>(' ');
    b.inclusive = isLow ? !above : above;
    return b;
  }

  void addRange(Plan& plan, const SegmentField& f, const QvrWhereValue* low, bool lowIncl, const QvrWhereValue* high,
                bool highIncl) const {
    if (f.kind == ValueKind::Long || f.kind == ValueKind::Short || f.kind == ValueKind::Wide) {
      auto num = [](const QvrWhereValue* v) -> std::optional<int64_t> {
        if (v == nullptr) return std::nullopt;
        return v->kind == 2 ? v->integer : std::strtoll(v->text.c_str(), nullptr, 10);
      };
      addIntegerRange(plan, f, num(low), lowIncl, num(high), highIncl);
      return;
    }
    Range r;
    if (low != nullptr) r.low = bound(f, *low, lowIncl, true);
    if (high != nullptr) r.high = bound(f, *high, highIncl, false);
    if (r.low.present && r.high.present) {
      int c = std::memcmp(r.low.value.data(), r.high.value.data(), f.cellLength);
      if (c > 0 || (c == 0 && !(r.low.inclusive && r.high.inclusive))) return;
    }
    plan.ranges.push_back(std::move(r));
  }

  Plan compile(const QvrWhereNode& n) const {
    Plan plan;
    plan.negated = n.negated != 0;
    plan.field = n.field;
    if (n.code == kWhereAll) {
      plan.kind = Plan::Kind::All;
      return plan;
    }
    if (n.field < 0 || n.field >= seg_.fieldCount) return plan;
    const SegmentField& f = seg_.fields[static_cast<size_t>(n.field)];
    switch (n.code) {
      case kWhereEq: addRange(plan, f, &n.value1, true, &n.value1, true); break;
      case kWhereLt: addRange(plan, f, nullptr, true, &n.value1, false); break;
      case kWhereLe: addRange(plan, f, nullptr, true, &n.value1, true); break;
      case kWhereGt: addRange(plan, f, &n.value1, false, nullptr, true); break;
      case kWhereGe: addRange(plan, f, &n.value1, true, nullptr, true); break;
      case kWhereBetween: addRange(plan, f, &n.value1, true, &n.value2, true); break;
      case kWhereIn:
        for (const QvrWhereValue& item : n.items) addRange(plan, f, &item, true, &item, true);
        break;
      case kWhereLike:
        // A pattern is matched against stored texts; numbers have none.
        if (f.kind == ValueKind::Text) {
          plan.kind = Plan::Kind::Like;
          plan.like = std::make_unique<LikePattern>(n.value1.text);
        }
        return plan;
      default: return plan;
    }
    plan.kind = plan.ranges.empty() ? Plan::Kind::None : Plan::Kind::Ranges;
    return plan;
  }

  // ---- Through the index -------------------------------------------------

  // The row of a record position; -1 for a row that is not (yet) part of the
  // segment, such as one of a load that failed.
  int64_t rowOf(uint32_t position) const {
    if (position % seg_.dataOffset != 0) return -1;
    const int64_t row = int64_t{position / seg_.dataOffset} - seg_.blockMultiplier;
    return row >= 0 && row < seg_.totalRows ? row : -1;
  }

  bool keyFailed() {
    if (seg_.status.error != QVRKF_OK) {
      noteFileDamage(seg_.indexPath);
      failed_ = true;
      return true;
    }
    return false;
  }

  // Walks the keys of one range, marking each row reached; how many.
  int64_t walkRange(const Plan& plan, const Range& r, QvrRowBitmap& target) {
    const SegmentField& f = seg_.fields[static_cast<size_t>(plan.field)];
    const int16_t member = static_cast<int16_t>(plan.field);
    const size_t len = f.cellLength;
    std::vector<uint8_t>& key = search_.key;
    std::vector<uint8_t>& found = search_.found;
    key.assign(len + 4, 0);
    found.assign(len + 4, 0);
    uint32_t pos;
    if (r.low.present) {
      std::memcpy(key.data(), r.low.value.data(), len);
      std::memset(key.data() + len, r.low.inclusive ? kLowTail : kHighTail, 4);
      pos = kf_.keyAtOrAbove(seg_.set, member, key.data(), found.data());
    } else {
      pos = kf_.firstKey(seg_.set, member, found.data());
    }
    int64_t reached = 0;
    while (pos != 0) {
      if (r.high.present) {
        int c = std::memcmp(found.data(), r.high.value.data(), len);
        if (c > 0 || (c == 0 && !r.high.inclusive)) break;
      }
      if (int64_t row = rowOf(pos); row >= 0) {
        QvrBitmap_Put(target, row, !plan.negated);
        ++reached;
      }
      if (!step()) return reached;
      pos = kf_.nextKey(seg_.set, member, found.data());
    }
    keyFailed();
    return reached;
  }

  int64_t walkLike(const Plan& plan, QvrRowBitmap& target) {
    const SegmentField& f = seg_.fields[static_cast<size_t>(plan.field)];
    const int16_t member = static_cast<int16_t>(plan.field);
    const size_t len = f.cellLength;
    // Every text the pattern matches begins with its literal prefix, so the
    // walk starts at the prefix and ends where the keys leave it.
    const std::string& prefix = plan.like->prefix();
    const size_t plen = std::min(prefix.size(), len);
    std::vector<uint8_t>& key = search_.key;
    std::vector<uint8_t>& found = search_.found;
    key.assign(len + 4, 0);
    found.assign(len + 4, 0);
    std::memcpy(key.data(), prefix.data(), plen);
    uint32_t pos = plen > 0 ? kf_.keyAtOrAbove(seg_.set, member, key.data(), found.data())
                            : kf_.firstKey(seg_.set, member, found.data());
    int64_t reached = 0;
    while (pos != 0 && std::memcmp(found.data(), prefix.data(), plen) == 0) {
      // A text key is the stored cell itself, blanks included.
      if (plan.like->matches(std::string_view(reinterpret_cast<const char*>(found.data()), len))) {
        if (int64_t row = rowOf(pos); row >= 0) {
          QvrBitmap_Put(target, row, !plan.negated);
          ++reached;
        }
      }
      if (!step()) return reached;
      pos = kf_.nextKey(seg_.set, member, found.data());
    }
    keyFailed();
    return reached;
  }

  int64_t viaIndex(const Plan& plan, QvrRowBitmap& target) {
    if (!step()) return kFailed;
    QvrBitmap_Fill(target, plan.negated);
    int64_t reached = 0;
    switch (plan.kind) {
      case Plan::Kind::None: break;
      case Plan::Kind::All:
        QvrBitmap_Fill(target, !plan.negated);
        reached = seg_.totalRows;
        break;
      case Plan::Kind::Ranges:
        for (const Range& r : plan.ranges) {
          reached += walkRange(plan, r, target);
          if (cancelled_ || failed_) return kFailed;
        }
        // IN items may name one value twice; count what is set.
        if (plan.ranges.size() > 1) return QvrBitmap_Any(target, seg_.totalRows) ? 1 : 0;
        break;
      case Plan::Kind::Like:
        reached = walkLike(plan, target);
        break;
    }
    if (cancelled_ || failed_) return kFailed;
    const int64_t count = plan.negated ? seg_.totalRows - reached : reached;
    return count > 0 ? 1 : 0;
  }

  // ---- On the rows left ---------------------------------------------------

  bool rowMatches(const Plan& plan, const uint8_t* cell, const SegmentField& f) {
    switch (plan.kind) {
      case Plan::Kind::None: return false;
      case Plan::Kind::All: return true;
      case Plan::Kind::Like:
        return plan.like->matches(std::string_view(reinterpret_cast<const char*>(cell), f.cellLength));
      case Plan::Kind::Ranges: {
        uint8_t key[512];
        std::memcpy(key, cell, f.cellLength);
        kf_.keyForm(0, f.keyType, static_cast<int16_t>(f.cellLength), key, 0, 0);
        for (const Range& r : plan.ranges) {
          if (r.low.present) {
            int c = std::memcmp(key, r.low.value.data(), f.cellLength);
            if (c < 0 || (c == 0 && !r.low.inclusive)) continue;
          }
          if (r.high.present) {
            int c = std::memcmp(key, r.high.value.data(), f.cellLength);
            if (c > 0 || (c == 0 && !r.high.inclusive)) continue;
          }
          return true;
        }
        return false;
      }
    }
    return false;
  }

  int64_t onRows(const Plan& plan, QvrRowBitmap& target) {
    if (plan.field < 0 || plan.field >= seg_.fieldCount) {
      // No field to read: every row passes or none does.
      if ((plan.kind == Plan::Kind::All) == plan.negated) QvrBitmap_Fill(target, false);
      return QvrBitmap_Any(target, seg_.totalRows) ? 1 : 0;
    }
    const SegmentField& f = seg_.fields[static_cast<size_t>(plan.field)];
    int64_t cursor = 0;
    int64_t kept = 0;
    RowHints hints;
    for (int64_t row = QvrBitmap_Next(target, seg_.totalRows, &cursor); row >= 0;
         row = QvrBitmap_Next(target, seg_.totalRows, &cursor)) {
      if (!step()) return kFailed;
      hintComingRows(seg_, target, cursor, hints);
      // A row that cannot be read fails the search: leaving it out would
      // pass for a complete answer.
      if (QvrSeg_ReadRow(seg_, row) != QVRKF_OK) {
        failed_ = true;
        return kFailed;
      }
      const bool pass = rowMatches(plan, seg_.record.data() + f.cellOffset, f) != plan.negated;
      if (pass) {
        ++kept;
      } else {
        QvrBitmap_Put(target, row, false);
      }
    }
    return kept > 0 ? 1 : 0;
  }

  const SegmentEnv& env_;
  QvrSegmentFiles& seg_;
  SegmentSearch& search_;
  const QvrKfApi& kf_;
  bool cancelled_ = false;
  bool failed_ = false;
};

// Makes or checks the hit record: one value per field of the group, text
// values with room for the field's length, and a locator. The record may come
// from elsewhere, so a text buffer of a record as decoded is kept only when
// the allocator, which made it (such buffers are freed with the record), says
// it holds the field: the record handed back for the next hit then costs no
// allocation.
bool prepareHit(const QvrAppGroupInfo* group, QvrDocRecord** hit) {
  QvrDocRecord* d = *hit;
  if (d == nullptr) {
    d = static_cast<QvrDocRecord*>(std::calloc(1, sizeof(QvrDocRecord)));
    if (d == nullptr) return false;
    d->kind = QVR_DOC_KIND_WIRE;
    *hit = d;
  }
  if (d->kind == QVR_DOC_KIND_COMPACT) return false;
  if (d->values == nullptr) {
    if (d->kind != QVR_DOC_KIND_WIRE) return false;
    d->values = static_cast<QvrValue*>(std::calloc(std::max<size_t>(group->fieldCount, 1), sizeof(QvrValue)));
    if (d->values == nullptr) return false;
  }
  for (uint16_t i = 0; i < group->fieldCount; ++i) {
    const QvrAppGroupField& f = group->fields[i];
    if (f.type != 'S' && f.type != 'T') continue;
    QvrValue& v = d->values[i];
    if (d->kind != QVR_DOC_KIND_WIRE) {
      if (v.s == nullptr) return false;  // a packed record brings its own slots
      continue;
    }
    const size_t room = size_t{QvrSeg_CellLength(f)} + 1;
    if (v.s != nullptr && malloc_usable_size(v.s) >= room) continue;
    std::free(v.s);
    v.s = static_cast<char*>(std::calloc(room, 1));
    if (v.s == nullptr) return false;
  }
  if (d->locator == nullptr) {
    d->locator = static_cast<QvrDocLocator*>(std::calloc(1, sizeof(QvrDocLocator)));
    if (d->locator == nullptr) return false;
  }
  return true;
}

// Reads the row's record into the hit.
bool readHit(QvrSegmentFiles& seg, const QvrAppGroupInfo* group, int64_t row, QvrDocRecord** hit) {
  if (group == nullptr || group->fieldCount != seg.fieldCount) return false;
  for (int i = 0; i < seg.fieldCount; ++i) {
    if (group->fields[i].type != seg.fields[static_cast<size_t>(i)].type) return false;
  }
  if (QvrSeg_ReadRow(seg, row) != QVRKF_OK || !prepareHit(group, hit)) return false;
  QvrDocRecord* d = *hit;
  const bool packed = d->kind != QVR_DOC_KIND_WIRE;
  for (int i = 0; i < seg.fieldCount; ++i) {
    const SegmentField& f = seg.fields[static_cast<size_t>(i)];
    QvrValue& v = d->values[i];
    uint8_t* cell = seg.record.data() + f.cellOffset;
    if (f.type == 'T') {
      v.s[0] = '\0';
    } else if (f.type == 'S' && packed) {
      // A packed slot holds at most the longest value the wire carries.
      const size_t room = std::min<size_t>(QVR_TEXT_LIMIT_VALUE, f.cellLength + size_t{1});
      const size_t n = std::min<size_t>(f.cellLength, room - 1);
      std::memcpy(v.s, cell, n);
      v.s[n] = '\0';
    } else {
      QvrLocal_ConvertFieldCell(&v, cell, QVR_CONVERT_FROM_ROW, f.type, f.cellLength);
    }
  }
  QvrLocal_ConvertDocRow(d->locator, seg.record.data() + kLocatorRowOffset, QVR_CONVERT_FROM_ROW);
  // The document's segment, which a delete or an update looks for.
  const size_t n = std::min(seg.name.size(), sizeof d->docText - 1);
  std::memcpy(d->docText, seg.name.data(), n);
  d->docText[n] = '\0';
  return true;
}

}  // namespace

int QvrSeg_SizeBitmaps(SegmentSearch& search, int64_t rows) {
  if (search.sizedRows >= 0 && rows <= search.sizedRows) return kBitmapOk;
  int32_t pages = 0;
  int64_t bytes = 0;
  if (QvrBitmap_Size(rows, &pages, &bytes) != kBitmapOk) return kBitmapNoMemory;
  if (QvrBitmap_Alloc(search.result, pages, bytes) != kBitmapOk) {
    search.sizedRows = -1;
    return kBitmapNoMemory;
  }
  search.scratch.resize(1);
  if (QvrBitmap_Alloc(search.scratch[0], pages, bytes) != kBitmapOk) {
    QvrBitmap_Free(search.result);
    search.sizedRows = -1;
    return kBitmapNoMemory;
  }
  for (size_t i = 1; i < search.scratch.size(); ++i) QvrBitmap_Free(search.scratch[i]);
  search.sizedRows = rows;
  return kBitmapOk;
}

std::optional<WhereExpr> QvrSeg_ParseWhere(const QvrSegmentFiles& segment, std::string_view text,
                                           std::string* error) {
  std::vector<WhereField> fields;
  for (const SegmentField& f : segment.fields) fields.push_back({f.name, f.kind});
  return QvrWhere_Parse(text, fields, error);
}

int QvrSeg_Search(const SegmentEnv& env, QvrSegmentFiles& segment, SegmentSearch& search, const WhereExpr& where,
                  const QvrAppGroupInfo* group, QvrDocRecord** hit, bool firstCall) {
  debugSleep("QVR_SLEEP_NDX");
  if (firstCall) {
    search.cursor = 0;
    search.hints = RowHints{};
    if (env.cancel != nullptr) env.cancel->store(0);
  }
  if (segment.kf == nullptr || QvrSeg_SizeBitmaps(search, segment.totalRows) != kBitmapOk) return -1;
  Evaluator ev(env, segment, search);
  const int64_t r = ev.eval(where, search.result, 0);
  if (ev.cancelled()) return 0;
  if (r < 0 || ev.failed()) return -1;
  if (r == 0) return 0;
  return QvrSeg_NextHit(segment, search, group, hit);
}

int QvrSeg_NextHit(QvrSegmentFiles& segment, SegmentSearch& search, const QvrAppGroupInfo* group,
                   QvrDocRecord** hit) {
  if (search.sizedRows < segment.totalRows) return 0;
  const int64_t row = QvrBitmap_Next(search.result, segment.totalRows, &search.cursor);
  if (row < 0) return 0;
  hintComingRows(segment, search.result, search.cursor, search.hints);
  return readHit(segment, group, row, hit) ? 1 : -1;
}

}  // namespace ostrell::local
