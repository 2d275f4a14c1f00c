// Folder search: reading the typed criteria, the WHERE text of each
// application group, and running the group queries or the search exit.
#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "tav/cs/api/folder_node.h"
#include "tav/cs/api/handle_state.h"
#include "tav/cs/api/qvrcs_folder.h"
#include "tav/cs/api/qvrcs_private.h"
#include "tav/cs/api/qvrcs_search.h"
#include "tav/cs/api/search_state.h"
#include "tav/cs/os/qvros.h"
#include "tav/cs/rt/qvrtime.h"
#include "tav/cs/wire/qvrquery.h"

// Each row gives the operator's bit, its SQL text, and what opens, separates and closes its
// values. For IN with the values 3 and 5, conditionText joins " IN ", " ( ", "3", " , ", "5" and "
// ) ". Rows are found by bit through QvrCs_OperatorIndex, and that index is used straight on this
// table.
extern "C" const QvrOperatorEntry QvrOperatorTable[QVR_OPERATOR_COUNT] = {
    {QVR_OP_EQ, " = ", "", "", ""},
    {QVR_OP_NE, " <> ", "", "", ""},
    {QVR_OP_LT, " < ", "", "", ""},
    {QVR_OP_LE, " <= ", "", "", ""},
    {QVR_OP_GT, " > ", "", "", ""},
    {QVR_OP_GE, " >= ", "", "", ""},
    {QVR_OP_BETWEEN, " BETWEEN ", "", " AND ", ""},
    {QVR_OP_NOT_BETWEEN, " NOT BETWEEN ", "", " AND ", ""},
    {QVR_OP_IN, " IN ", " ( ", " , ", " ) "},
    {QVR_OP_NOT_IN, " NOT IN ", " ( ", " , ", " ) "},
    {QVR_OP_LIKE, " LIKE ", "", "", ""},
    {QVR_OP_NOT_LIKE, " NOT LIKE ", "", "", ""},
};

namespace ostrell::cs {
namespace {

constexpr size_t kMaxValue = 254;
// Each of the two texts of a group query, terminator included.
constexpr size_t kWhereLimit = 32000;
// "WHERE " and the area reserved for the segment-date condition, " AND " at
// 81 to 85, and the opening of the other conditions.
constexpr size_t kWherePrefix = 6;
// The reserved area runs from 6 to 80, so a segment-date condition may have at most 75 characters.
constexpr size_t kReservedEnd = 81;
constexpr size_t kAndEnd = 86;
constexpr uint16_t kAgfSegmentDate = 0x4;
// The first map slot of the group whose segments the folder's segment field
// chooses from; that field has no group field.
constexpr uint16_t kSegmentFieldSlot = 0xFFFE;
constexpr uint16_t kGroupExitFlag = 0x2;
// Both bits must be set for a field to stay joined with AND in a search that joins the others with
// OR.
constexpr uint16_t kJoinWithAnd = 0x2 | 0x4;
constexpr uint8_t kNotesFlags = 0x08 | 0x40;

// Positions in the library's table of language codes, which are the words or letters a user may
// type for them.
enum Code { kToday = 0, kDay = 1, kMonth = 2, kYear = 3, kLatest = 4 };

bool isInteger(char t) { return t == 'B' || t == 'I' || t == 'N'; }
bool isRange(uint32_t op) { return op == QVR_OP_BETWEEN || op == QVR_OP_NOT_BETWEEN; }

// One typed value, converted by the field's type.
struct Value {
  // The text is kept beside the converted value because strings are written from it and error
  // messages show it as typed.
  std::string text;
  QvrValue v{};
  // The span the value covers. A date typed in a coarse format can cover many stored numbers, so
  // low and high differ; a plain integer has both equal to itself.
  int64_t low = 0;
  int64_t high = 0;
};

// One criterion as the user filled it in, before it is tied to an application group. It carries
// either a chosen segment or a list of values; the WHERE text is made from it anew for each group,
// as groups differ in field names and stored forms.
struct FieldQuery {
  int32_t field = 0;
  uint32_t op = 0;
  std::vector<Value> values;
  const QvrSegmentNode* segment = nullptr;
};

// What stops a search before anything is sent.
struct CriterionError {
  uint32_t reason = 0;
  int32_t field = 0;
  // Tells the program which input to mark: 0 for the first value, 1 for the second value of a
  // range.
  int32_t valueNumber = 0;
};

// ---- Language codes -------------------------------------------------------------

// The length of the code matched at p, or 0.
size_t codeAt(const char* p, int which) {
  // An empty code matches nothing, which is how a language can do without one. A one-byte
  // character is raised to upper case and compared with the code as stored, so the stored code has
  // to be upper case to match; a multibyte character must match byte for byte.
  const char* code = library().codes[which];
  if (code[0] == '\0' || *p == '\0') return 0;
  const size_t n = static_cast<size_t>(QvrOs_CharNext(p) - p);
  if (n <= 1) {
    return std::strlen(code) == 1 && QvrOs_CharToUpper(static_cast<unsigned char>(*p)) ==
                                         static_cast<unsigned char>(code[0])
               ? 1
               : 0;
  }
  return std::strlen(code) == n && std::memcmp(p, code, n) == 0 ? n : 0;
}

bool isLatestCode(const std::string& text) {
  const char* code = library().codes[kLatest];
  return code[0] != '\0' && QvrOs_StrICmp(text.c_str(), code) == 0;
}

const char* skipSpace(const char* p) {
  while (*p != '\0' && QvrOs_IsSpace(static_cast<unsigned char>(*p))) ++p;
  return p;
}

// ---- Folder access --------------------------------------------------------------

const QvrFolderFieldMap* mapOf(const QvrFolderInfo* def, int32_t group, int32_t field) {
  // Null means that the group has no entry for the field, which callers treat as "not mapped" and
  // not as an error.
  if (def->maps == nullptr) return nullptr;
  const QvrFolderGroupMaps& m = def->maps[group];
  if (m.entries == nullptr || field >= m.count) return nullptr;
  return &m.entries[field];
}

const QvrAppGroupField* groupField(const QvrAppGroupInfo& group, uint16_t index) {
  // Marks such as QVR_FIELD_NONE, and any index past the group's fields, give null, so callers can
  // pass a map index unchecked.
  if (index == QVR_FIELD_NONE || group.fields == nullptr || index >= group.fieldCount) return nullptr;
  return &group.fields[index];
}

// True only if each group has a real field behind the folder field. The code for the latest
// document depends on this, because a group without the field could not take part in the
// comparison.
bool everyGroupMaps(const QvrFolderInfo* def, int32_t field) {
  for (uint16_t g = 0; g < def->groupCount; ++g) {
    const QvrFolderFieldMap* m = mapOf(def, g, field);
    if (m == nullptr || groupField(def->groups[g], m->index1) == nullptr) return false;
  }
  return true;
}

// ---- Reading the criteria -----------------------------------------------------------

class CriteriaReader {
 public:
  // All groups start as eligible; narrow() can only take groups away, and SearchFolder later
  // builds texts for those that are left.
  CriteriaReader(QvrHandle* h, QvrFolder* folder, const QvrFolderInfo* def)
      : h_(h), state_(handleState(h)), folder_(folder), def_(def), eligible_(def->groupCount, true) {}

  // Reads the criteria in the folder's query order and stops at the first error, so the user is
  // shown one fault at a time. Order numbers outside the folder's fields are skipped.
  std::optional<CriterionError> read(std::vector<FieldQuery>& out) {
    state_->search.latestField = -1;
    for (int32_t k = 0; k < folder_->queryCount; ++k) {
      const int32_t f = folder_->queryOrder[k];
      if (f < 0 || f >= folder_->fieldCount) continue;
      FieldQuery q;
      bool empty = false;
      if (auto e = readField(f, q, empty)) return e;
      if (!empty && (q.segment != nullptr || !q.values.empty())) out.push_back(std::move(q));
      // A criterion that asks for the latest document yields no values and so adds no query. It is
      // remembered here, or a search for it alone would be refused below as having no criteria.
      if (!empty && state_->search.latestField == f) given_ = true;
    }
    if (out.empty() && !given_) {
      return CriterionError{QVR_REASON_NO_CRITERIA, folder_->queryCount > 0 ? folder_->queryOrder[0] : 0, 0};
    }
    return std::nullopt;
  }

  const std::vector<bool>& eligible() const { return eligible_; }

 private:
  std::optional<CriterionError> fail(uint32_t reason, int32_t field, int32_t number) {
    return CriterionError{reason, field, number};
  }
  void insertText(int i, const char* text) {
    h_->inserts[i].value = reinterpret_cast<uintptr_t>(text);
    h_->inserts[i].type = QVR_INSERT_TEXT;
  }
  void insertPtr(int i, const void* p, uint32_t type) {
    h_->inserts[i].value = reinterpret_cast<uintptr_t>(p);
    h_->inserts[i].type = type;
  }
  // The value goes to the start of the exit-text buffer, dates at 256 and 512.
  const char* keep(const std::string& text, size_t at = 0) {
    // The insert points into the handle's buffer, so the text lives on after this call. Each part
    // has 256 bytes and longer text is cut to 255; a second call for the same part replaces the
    // first text.
    std::snprintf(h_->exitText + at, 256, "%s", text.c_str());
    return h_->exitText + at;
  }
  const char* fieldName(int32_t f) const { return def_->fields[f].name; }

  // Takes blanks off both ends, in the criterion's own buffer. For two blanks, "12" and one blank,
  // the end is cut first, then three bytes move to the front: the two digits and the terminator.
  // Text of blanks alone becomes empty.
  static void trim(char* text) {
    if (text == nullptr) return;
    size_t n = std::strlen(text);
    while (n > 0 && text[n - 1] == ' ') text[--n] = '\0';
    size_t s = 0;
    while (text[s] == ' ') ++s;
    if (s > 0) std::memmove(text, text + s, n - s + 1);
  }
  static bool blank(const char* t) { return t == nullptr || t[0] == '\0'; }

  // Checks one criterion and fills q from it. The order matters: emptiness is settled first, so
  // that an unused field is not refused for its operator; then the operator, then the values, and
  // the comparison of a range's ends comes after both are converted. "empty" tells read() to leave
  // the field out.
  std::optional<CriterionError> readField(int32_t f, FieldQuery& q, bool& empty) {
    const QvrFolderField& fd = def_->fields[f];
    QvrCriterion& c = folder_->criteria[f];
    q.field = f;
    q.op = c.op;
    const bool range = isRange(c.op);
    // Numbers are trimmed before the test for emptiness, so a numeric field holding only blanks
    // counts as not filled in. Blanks in text fields are kept, as they may be part of the value.
    if (fd.type == 'I' || fd.type == 'B' || fd.type == 'N' || fd.type == 'D') {
      trim(c.value1);
      if (range) trim(c.value2);
    }
    if (c.kind == QVR_CRIT_SEGMENT) {
      empty = c.segment == nullptr;
    } else if (range) {
      // A range with one end filled is not empty; it goes on to the check below, which reports the
      // missing end.
      empty = blank(c.value1) && blank(c.value2);
    } else {
      empty = blank(c.value1);
    }
    if (empty) {
      if ((fd.usrMask & QVR_FIELD_REQUIRED) != 0) {
        insertText(0, fieldName(f));
        return fail(QVR_REASON_REQUIRED_EMPTY, f, 0);
      }
      return std::nullopt;
    }
    const bool dated = isInteger(fd.type) && isDateQualifier(fd.qual);
    const uint32_t dateOps = QVR_OP_EQ | QVR_OP_NE | QVR_OP_LT | QVR_OP_LE | QVR_OP_GT | QVR_OP_GE |
                             QVR_OP_BETWEEN | QVR_OP_NOT_BETWEEN;
    // A date field is written only with the comparisons and ranges; any other
    // operator would give a condition the server cannot read.
    if (QvrCs_OperatorIndex(c.op) >= QVR_OPERATOR_COUNT || (c.ops & c.op) == 0 ||
        (dated && c.kind != QVR_CRIT_CHOICE && (c.op & dateOps) == 0)) {
      insertText(0, fieldName(f));
      return fail(QVR_REASON_OPERATOR_NOT_ALLOWED, f, 0);
    }
    // Value number 0 is reported when the first end is blank, even if the second is too, and 1
    // when only the second is.
    if (range && (blank(c.value1) || blank(c.value2))) {
      return fail(QVR_REASON_BETWEEN_INCOMPLETE, f, blank(c.value1) ? 0 : 1);
    }
    if (c.kind == QVR_CRIT_SEGMENT) {
      q.segment = c.segment;
      return std::nullopt;
    }
    // The values.
    std::vector<std::string> texts;
    // A list is split at blanks, and runs of blanks count as one: "3 5  8" gives three values. A
    // list value therefore cannot itself contain a blank, while other operators take the whole
    // text as one value.
    if (c.op == QVR_OP_IN || c.op == QVR_OP_NOT_IN) {
      const char* p = c.value1;
      while (*p != '\0') {
        while (*p == ' ') ++p;
        const char* start = p;
        while (*p != '\0' && *p != ' ') ++p;
        if (p > start) texts.emplace_back(start, p);
      }
    } else {
      texts.emplace_back(c.value1);
      if (range) texts.emplace_back(c.value2);
    }
    for (size_t i = 0; i < texts.size(); ++i) {
      // Only the ends of a range have separate input fields. A bad member of a list is reported as
      // value 0, since the whole list was typed in one field.
      const int32_t number = range ? static_cast<int32_t>(i) : 0;
      if (texts[i].size() > kMaxValue) {
        insertText(0, keep(texts[i]));
        insertText(1, fieldName(f));
        // The limit is stored in the search state because the insert carries a pointer to it,
        // which must stay valid after this function returns.
        state_->search.insert32[0] = static_cast<int32_t>(kMaxValue);
        insertPtr(2, &state_->search.insert32[0], QVR_INSERT_INT32_PTR);
        return fail(QVR_REASON_VALUE_TOO_LONG, f, number);
      }
      Value v;
      v.text = texts[i];
      q.values.push_back(std::move(v));
    }
    // A choice is not converted here: what the user picked is a shown text, and WhereBuilder
    // replaces it with the stored value of each group before it is converted.
    if (c.kind == QVR_CRIT_APPLICATION || c.kind == QVR_CRIT_NORMAL || c.kind == QVR_CRIT_TEXT_SEARCH ||
        c.kind == QVR_CRIT_ONE_CHAR) {
      for (size_t i = 0; i < q.values.size(); ++i) {
        bool latest = false;
        if (auto e = convert(f, q, q.values[i], range ? static_cast<int32_t>(i) : 0, latest)) return e;
        // The word for the latest document is not a value to compare with, so the list is emptied.
        // The field is already noted in latestField, which makes runQuery use the callback for
        // latest hits.
        if (latest) {
          q.values.clear();
          return std::nullopt;
        }
      }
    }
    if (range && q.values.size() == 2) {
      const Value& a = q.values[0];
      const Value& b = q.values[1];
      bool reversed = false;
      if (dated) {
        // The condition for a date range runs from the first value's low end to the second value's
        // high end, so these are the ends compared. Values covering 100 to 130 and 110 to 120 are
        // in order, as 100 is not above 120.
        reversed = a.low > b.high;
      } else if (fd.type == 'B') {
        reversed = a.v.b > b.v.b;
      } else if (fd.type == 'I') {
        reversed = a.v.i > b.v.i;
      } else if (fd.type == 'N') {
        reversed = a.v.n > b.v.n;
      } else if (fd.type == 'D') {
        reversed = a.v.d > b.v.d;
      } else if (fd.type == 'S') {
        reversed = std::strcmp(a.text.c_str(), b.text.c_str()) > 0;
      }
      if (reversed) {
        insertText(0, fieldName(f));
        return fail(QVR_REASON_BETWEEN_REVERSED, f, 1);
      }
    }
    // The chosen text must be equal, byte for byte, to one of the offered choices. It then removes
    // the groups that do not know it, which is how one choice can limit where the others are
    // searched.
    if (c.kind == QVR_CRIT_CHOICE && !q.values.empty()) {
      const std::string& chosen = q.values[0].text;
      bool found = false;
      for (int32_t k = 0; k < c.choiceCount && !found; ++k) found = c.choices[k] != nullptr && chosen == c.choices[k];
      if (!found) {
        insertText(0, keep(chosen));
        insertText(1, fieldName(f));
        return fail(QVR_REASON_NOT_A_CHOICE, f, 0);
      }
      narrow(f, chosen);
      if (std::none_of(eligible_.begin(), eligible_.end(), [](bool e) { return e; })) {
        insertText(0, keep(chosen));
        insertText(1, fieldName(f));
        insertText(2, h_->exitText);
        // The message names this field and the one that last narrowed the groups, since the two
        // choices together left nothing. If no earlier choice narrowed them, the field is named
        // twice.
        insertText(3, fieldName(lastNarrowing_ >= 0 ? lastNarrowing_ : f));
        return fail(QVR_REASON_NO_GROUP_LEFT, f, 0);
      }
      lastNarrowing_ = f;
    }
    return std::nullopt;
  }

  // Keeps an eligible group if the choice belongs to it. For type 'G' the choice must be the
  // group's name; otherwise it must occur in the value list of either field that the folder field
  // is mapped to. A group ruled out by an earlier choice is not looked at again, so the choices
  // add up.
  void narrow(int32_t f, const std::string& chosen) {
    const QvrFolderField& fd = def_->fields[f];
    const bool firstList = (fd.usrMask & QVR_FIELD_FIRST_VALUE_LIST) != 0;
    for (uint16_t g = 0; g < def_->groupCount; ++g) {
      if (!eligible_[g]) continue;
      if (fd.type == 'G') {
        eligible_[g] = chosen == def_->groups[g].name;
        continue;
      }
      bool keepIt = false;
      const QvrFolderFieldMap* m = mapOf(def_, g, f);
      for (uint16_t index : {m != nullptr ? m->index1 : QVR_FIELD_NONE, m != nullptr ? m->index2 : QVR_FIELD_NONE}) {
        const QvrAppGroupField* af = groupField(def_->groups[g], index);
        if (af == nullptr) continue;
        char** shown = firstList ? af->internalValues : af->externalValues;
        for (uint16_t k = 0; shown != nullptr && k < af->aliasNum && !keepIt; ++k) {
          // A missing list entry counts as the empty text, the same reading that WhereBuilder uses
          // when it looks the choice up again.
          keepIt = chosen == (shown[k] != nullptr ? shown[k] : "");
        }
      }
      eligible_[g] = keepIt;
    }
  }

  // Converts one value by the folder field's type and checks it against the field's limits. No
  // error means that v is ready; on an error the inserts carry the value, the field name and,
  // where the type has them, the limits. "latest" is set in place of a value when the user typed
  // the latest code.
  std::optional<CriterionError> convert(int32_t f, const FieldQuery& q, Value& v, int32_t number, bool& latest) {
    const QvrFolderField& fd = def_->fields[f];
    const QvrCriterion& c = folder_->criteria[f];
    const char t = fd.type;
    if (t == 'A' || t == 'T') return std::nullopt;
    if (isInteger(t) && isLatestCode(v.text)) {
      // Type 'N' only has to be free of the required flag, while the other integer types may have
      // no user flag set at all.
      const bool flagsOk = t == 'N' ? (fd.usrMask & QVR_FIELD_REQUIRED) == 0 : fd.usrMask == 0;
      // At most one field in a search can ask for the latest document, only with "equals", and
      // only if each group has the field. In any other case the word is refused instead of being
      // read as a number.
      if (q.op == QVR_OP_EQ && state_->search.latestField < 0 && everyGroupMaps(def_, f) && flagsOk) {
        state_->search.latestField = f;
        latest = true;
        return std::nullopt;
      }
      // The insert keeps a pointer, so the text is moved into the handle's state, which outlives
      // the local value.
      state_->scratch = v.text;
      insertText(0, state_->scratch.c_str());
      insertText(1, fieldName(f));
      return fail(QVR_REASON_LATEST_NOT_ALLOWED, f, number);
    }
    if (isInteger(t) && isDateQualifier(fd.qual)) {
      int64_t low = 0, high = 0;
      int64_t min = t == 'B' ? fd.range.b.min : static_cast<int32_t>(fd.range.i.min);
      int64_t max = t == 'B' ? fd.range.b.max : static_cast<int32_t>(fd.range.i.max);
      // The text is first read as a plain date in the field's display format, and only if that
      // fails as a relative date. Both give a span, and the whole span must lie within the field's
      // limits: one that starts inside and ends beyond them is refused.
      const bool read = QvrTime_ParseRange(v.text.c_str(), fd.dsplDateFmt, fd.qual, &low, &high) == 0 ||
                        QvrCs_ParseRelativeDate(v.text.c_str(), fd.dateDefType, fd.qual, fd.dsplDateFmt, &low,
                                                &high) == 0;
      if (read && low >= min && high <= max) {
        v.low = low;
        v.high = high;
        v.v.b = low;
        return std::nullopt;
      }
      char earliest[QVRTIME_TEXT_SIZE] = "", latestText[QVRTIME_TEXT_SIZE] = "";
      // The limits are shown in the same format in which the user types. A limit that cannot be
      // written in it is shown as empty text, so the message still appears.
      if (QvrTime_FormatValue(earliest, std::max<int64_t>(min, 1), fd.dsplDateFmt, fd.qual) == nullptr) earliest[0] = 0;
      if (QvrTime_FormatValue(latestText, max, fd.dsplDateFmt, fd.qual) == nullptr) latestText[0] = 0;
      insertText(0, keep(v.text));
      insertText(1, fieldName(f));
      insertText(2, keep(earliest, 256));
      insertText(3, keep(latestText, 512));
      return fail(QVR_REASON_BAD_DATE, f, number);
    }
    if (isInteger(t)) {
      // strtoll reports overflow through errno but does not clear it on success, so it is reset
      // first. The number counts as whole only if digits were read and nothing follows: "12x" and
      // an empty text are refused.
      errno = 0;
      char* end = nullptr;
      const long long n = std::strtoll(v.text.c_str(), &end, 10);
      const bool whole = errno == 0 && end != v.text.c_str() && *end == '\0';
      SearchState& s = state_->search;
      if (t == 'B') {
        if (whole && n >= fd.range.b.min && n <= fd.range.b.max) {
          v.v.b = n;
          v.low = v.high = n;
          return std::nullopt;
        }
        // The limits are stored in the width of the field's type, and the insert type says which
        // width the pointer leads to. The two must be changed together, or the program reads the
        // wrong number of bytes.
        s.insert64[0] = fd.range.b.min;
        s.insert64[1] = fd.range.b.max;
        insertPtr(2, &s.insert64[0], QVR_INSERT_INT64_PTR);
        insertPtr(3, &s.insert64[1], QVR_INSERT_INT64_PTR);
      } else if (t == 'I') {
        const int32_t min = static_cast<int32_t>(fd.range.i.min), max = static_cast<int32_t>(fd.range.i.max);
        if (whole && n >= min && n <= max) {
          v.v.i = static_cast<int32_t>(n);
          v.low = v.high = n;
          return std::nullopt;
        }
        s.insert32[0] = min;
        s.insert32[1] = max;
        insertPtr(2, &s.insert32[0], QVR_INSERT_INT32_PTR);
        insertPtr(3, &s.insert32[1], QVR_INSERT_INT32_PTR);
      } else {
        const int16_t min = static_cast<int16_t>(fd.range.i.min), max = static_cast<int16_t>(fd.range.i.max);
        if (whole && n >= min && n <= max) {
          v.v.n = static_cast<int16_t>(n);
          v.low = v.high = n;
          return std::nullopt;
        }
        s.insert16[0] = min;
        s.insert16[1] = max;
        insertPtr(2, &s.insert16[0], QVR_INSERT_INT16_PTR);
        insertPtr(3, &s.insert16[1], QVR_INSERT_INT16_PTR);
      }
      insertText(0, keep(v.text));
      insertText(1, fieldName(f));
      return fail(QVR_REASON_BAD_INTEGER, f, number);
    }
    if (t == 'C') {
      static constexpr char kColours[] = "WBRLGYMC0";
      const char* at = v.text.empty() ? nullptr : std::strchr(kColours, v.text[0]);
      // The colour's number is its place in the list, counted from 1: 'R' is at offset 2 and gives
      // 3. A letter that is not in the list, lower case included, gives 0.
      v.v.i = at != nullptr && *at != '\0' ? static_cast<int32_t>(at - kColours) + 1 : 0;
      return std::nullopt;
    }
    if (t == 'D') {
      // The decimal sign of the user's language is replaced in a copy, so an error message still
      // shows the text as it was typed.
      std::string text = v.text;
      const char decimal = library().decimalChar;
      if (decimal != '\0' && decimal != '.') std::replace(text.begin(), text.end(), decimal, '.');
      errno = 0;
      char* end = nullptr;
      const double d = QvrOs_StrToDC(text.c_str(), &end);
      const bool whole = errno == 0 && end != text.c_str() && *end == '\0';
      const char* point = std::strchr(text.c_str(), '.');
      size_t decimals = 0;
      if (point != nullptr) {
        const char* e = point + 1;
        while (*e >= '0' && *e <= '9') ++e;
        // Counts the digits right after the point, so "12.345" has three and is refused for a
        // field with two places. Zeros at the end count as well: "1.500" also has three.
        decimals = static_cast<size_t>(e - point - 1);
      }
      if (whole && std::isfinite(d) && d >= fd.range.d.min && d <= fd.range.d.max &&
          decimals <= fd.range.d.decimalPtPos) {
        v.v.d = d;
        return std::nullopt;
      }
      SearchState& s = state_->search;
      s.insertDouble[0] = fd.range.d.min;
      s.insertDouble[1] = fd.range.d.max;
      s.insert16[0] = static_cast<int16_t>(fd.range.d.decimalPtPos);
      insertText(0, keep(v.text));
      insertText(1, fieldName(f));
      insertPtr(2, &s.insertDouble[0], QVR_INSERT_DOUBLE_PTR);
      insertPtr(3, &s.insertDouble[1], QVR_INSERT_DOUBLE_PTR);
      insertPtr(4, &s.insert16[0], QVR_INSERT_INT16_PTR);
      return fail(QVR_REASON_BAD_DECIMAL, f, number);
    }
    if (t == 'S') {
      bool trimmed = false;
      for (const QvrAppGroupField* af : mappedFields(def_, f)) {
        // If a mapped field removes characters from values, the typed text may be longer than what
        // is stored, so the width is not checked at all. Otherwise the length in bytes must not
        // exceed the criterion's width.
        if (af->leading[0] != '\0' || af->strip[0] != '\0' || af->trailing[0] != '\0') trimmed = true;
      }
      if (!trimmed && static_cast<int32_t>(v.text.size()) > c.width) {
        state_->search.insert32[0] = c.width;
        insertText(0, keep(v.text));
        insertText(1, fieldName(f));
        insertPtr(2, &state_->search.insert32[0], QVR_INSERT_INT32_PTR);
        return fail(QVR_REASON_VALUE_TOO_LONG, f, number);
      }
    }
    return std::nullopt;
  }

  QvrHandle* h_;
  HandleState* state_;
  QvrFolder* folder_;
  const QvrFolderInfo* def_;
  std::vector<bool> eligible_;
  int32_t lastNarrowing_ = -1;
  bool given_ = false;
};

// ---- The WHERE text of one group ------------------------------------------------

// What one group's query is sent with.
struct GroupQuery {
  int32_t groupIndex = 0;
  std::string where;
  bool hasSegment = false;
  QvrQueryField segment{};
  // Text-search terms as pairs of the mapped field index, or QVR_FIELD_NONE without a map, and the
  // text. They are sent beside the WHERE text, not inside it.
  std::vector<std::pair<uint16_t, std::string>> terms;
  bool hasRestriction = false;
  int32_t colourGiven = 0;
  char colour = 0;
  std::string application;
  // False when nothing typed applies to this group. SearchFolder then sends no query, as one
  // without conditions would bring in the whole group. Groups served by the exit are called
  // regardless.
  bool searched = false;
};

// Brings a typed string into the form in which the group stores it and makes it an SQL literal.
// Case comes first, then the characters removed everywhere, then those removed at the start and
// the end; removing from the ends last lets it see characters that the earlier step laid bare.
std::string quoteString(const QvrFolderField& fd, const QvrAppGroupField& af, const std::string& value, uint32_t op) {
  std::string s = value;
  if (af.stringCase == 'U') {
    QvrOs_StrUpper(s.data());
  } else if (af.stringCase == 'L') {
    QvrOs_StrLower(s.data());
  }
  const std::string strip(af.strip, strnlen(af.strip, sizeof af.strip));
  if (!strip.empty()) std::erase_if(s, [&](char ch) { return strip.find(ch) != std::string::npos; });
  const std::string lead(af.leading, strnlen(af.leading, sizeof af.leading));
  const std::string trail(af.trailing, strnlen(af.trailing, sizeof af.trailing));
  if (!lead.empty()) s.erase(0, s.find_first_not_of(lead) == std::string::npos ? s.size() : s.find_first_not_of(lead));
  if (!trail.empty()) {
    const size_t last = s.find_last_not_of(trail);
    s.erase(last == std::string::npos ? 0 : last + 1);
  }
  if (op == QVR_OP_LIKE || op == QVR_OP_NOT_LIKE) {
    const char wild = static_cast<char>(fd.range.stringWild);
    if (s.size() == kMaxValue) s.resize(kMaxValue - 1);
    // The folder field says whether a pattern gets '%' in front ('P'), behind ('A') or both ('B').
    // With 'B', abc becomes %abc%, and a '%' the user already typed there is not doubled.
    if ((wild == 'P' || wild == 'B') && (s.empty() || s.front() != '%')) s.insert(s.begin(), '%');
    if ((wild == 'A' || wild == 'B') && (s.empty() || s.back() != '%')) s.push_back('%');
  }
  std::string out = "'";
  // An apostrophe inside the value is written twice, so it does not end the literal: O'Neil
  // becomes 'O''Neil'.
  for (char ch : s) {
    out.push_back(ch);
    if (ch == '\'') out.push_back('\'');
  }
  out.push_back('\'');
  return out;
}

// Writes one value as it stands in the WHERE text. The folder field's type selects the form; the
// group field matters only for strings, whose stored form differs by group.
std::string formatValue(const QvrFolderField& fd, const QvrAppGroupField& af, const Value& v, uint32_t op) {
  char text[400];
  switch (fd.type) {
    case 'B':
      std::snprintf(text, sizeof text, "%" PRId64, v.v.b);
      return text;
    case 'I':
      std::snprintf(text, sizeof text, "%ld", static_cast<long>(v.v.i));
      return text;
    case 'N':
      std::snprintf(text, sizeof text, "%hd", v.v.n);
      return text;
    case 'D':
      // The cap of 30 decimals keeps the text within the buffer: the largest double has 309 digits
      // before the point, which with sign, point, decimals and terminator makes 342 of the 400
      // bytes.
      QvrOs_FormatC(text, sizeof text, "%.*f", std::min<int>(fd.range.d.decimalPtPos, 30), v.v.d);
      return text;
    case 'S':
      return quoteString(fd, af, v.text, op);
    default:
      return v.text;
  }
}

std::string number64(int64_t n) {
  char text[32];
  std::snprintf(text, sizeof text, "%" PRId64, n);
  return text;
}

// The converted value of a choice's database text, by the field's type.
bool convertStored(const QvrFolderField& fd, const char* text, Value& v) {
  v.text = text;
  if (isInteger(fd.type) && isDateQualifier(fd.qual)) {
    int64_t low = 0, high = 0;
    if (QvrTime_ParseRange(text, fd.dsplDateFmt, fd.qual, &low, &high) != 0 &&
        QvrCs_ParseRelativeDate(text, fd.dateDefType, fd.qual, fd.dsplDateFmt, &low, &high) != 0) {
      return false;
    }
    // A stored choice stands for one number, so both ends take the low end of the span that was
    // read.
    v.low = v.high = v.v.b = low;
    return true;
  }
  char* end = nullptr;
  switch (fd.type) {
    case 'B':
      v.v.b = std::strtoll(text, &end, 10);
      v.low = v.high = v.v.b;
      break;
    case 'I':
      v.v.i = static_cast<int32_t>(std::strtol(text, &end, 10));
      v.low = v.high = v.v.i;
      break;
    case 'N':
      v.v.n = static_cast<int16_t>(std::strtol(text, &end, 10));
      v.low = v.high = v.v.n;
      break;
    case 'D':
      v.v.d = QvrOs_StrToDC(text, &end);
      break;
    default:
      return true;
  }
  // For numbers, true only if something was read and nothing is left over; what was read stays in
  // v either way.
  return end != text && *end == '\0';
}

// The segments a condition on the segment-date field can match: from the
// first value's low end to the last value's high end, open on the side an
// open-ended operator leaves open, none for an operator that excludes a range
// (every segment may hold matches). False when the condition sets no range.
bool segmentRange(uint32_t op, const std::vector<Value>& values, QvrQueryField& segment) {
  // These limits stand for the side that the operator leaves open. The local kLatest hides the
  // language code of the same name inside this function.
  constexpr int64_t kEarliest = INT64_MIN;
  constexpr int64_t kLatest = INT64_MAX;
  switch (op) {
    case QVR_OP_EQ:
    case QVR_OP_BETWEEN:
    case QVR_OP_IN:
      segment.value1.b = values.front().low;
      segment.value2.b = values.back().high;
      return true;
    case QVR_OP_GT:
    case QVR_OP_GE:
      segment.value1.b = values.front().low;
      segment.value2.b = kLatest;
      return true;
    case QVR_OP_LT:
    case QVR_OP_LE:
      segment.value1.b = kEarliest;
      segment.value2.b = values.front().high;
      return true;
    default:
      return false;
  }
}

// Makes the WHERE text of one group at a time. The text is "WHERE ", 80 characters kept free for
// the segment-date condition, and the other conditions in brackets. The fixed width lets that
// condition be put in whenever its field comes up, without moving what is already written.
class WhereBuilder {
 public:
  WhereBuilder(QvrFolder* folder, const QvrFolderInfo* def, bool orMode) : folder_(folder), def_(def), or_(orMode) {}

  // The group's query; a criterion error when a text would not fit.
  std::optional<CriterionError> build(int32_t gi, const std::vector<FieldQuery>& queries, GroupQuery& out) {
    const QvrAppGroupInfo& group = def_->groups[gi];
    out.groupIndex = gi;
    std::string main, andText;
    bool mainConditions = false;
    bool andConditions = false;
    bool segmentDateRange = false;
    // A value1 of -1 means that no date range was set; runQuery tests for it when it decides
    // whether to pass the segment.
    out.segment.value1.b = -1;
    out.segment.value2.b = -1;
    out.segment.type = 'B';
    out.segment.op = QVR_OP_BETWEEN;
    for (const FieldQuery& q : queries) {
      const QvrFolderField& fd = def_->fields[q.field];
      const QvrCriterion& c = folder_->criteria[q.field];
      // A choice of group has done its work in narrow() and has no field to compare with.
      if (fd.type == 'G') continue;
      const QvrFolderFieldMap* m = mapOf(def_, gi, q.field);
      const QvrAppGroupField* af = m != nullptr ? groupField(group, m->index1) : nullptr;
      // The types 'A', 'C' and 'T' go out beside the WHERE text and 'R' names a segment, so they
      // need no group field. For the other types, a group without the field gets no condition for
      // it.
      const bool needsMap = fd.type != 'A' && fd.type != 'C' && fd.type != 'T' && fd.type != 'R';
      if (needsMap && af == nullptr) continue;
      if (fd.type == 'R' && (m == nullptr || m->index1 != kSegmentFieldSlot)) continue;
      std::vector<Value> values = q.values;
      // Replaces the shown text of a choice with the value stored at the same place in the group's
      // list. If the user picked "Paid" and the group stores "P" for it, the condition compares
      // with 'P'. This is done for each group because their lists can differ.
      if (c.kind == QVR_CRIT_CHOICE && !values.empty() && af != nullptr) {
        const bool firstList = (fd.usrMask & QVR_FIELD_FIRST_VALUE_LIST) != 0;
        char** shown = firstList ? af->internalValues : af->externalValues;
        for (uint16_t k = 0; shown != nullptr && af->internalValues != nullptr && k < af->aliasNum; ++k) {
          if (values[0].text != (shown[k] != nullptr ? shown[k] : "")) continue;
          Value stored;
          convertStored(fd, af->internalValues[k] != nullptr ? af->internalValues[k] : "", stored);
          values[0] = stored;
          break;
        }
      }
      switch (fd.type) {
        case 'R':
          if (q.segment != nullptr && q.segment->segment != nullptr) {
            std::snprintf(out.segment.name, sizeof out.segment.name, "%s", q.segment->segment->name);
            out.hasSegment = true;
          }
          continue;
        case 'A':
          if (!values.empty()) {
            out.application = values[0].text;
            out.hasRestriction = true;
          }
          continue;
        case 'C':
          if (!values.empty()) {
            out.colourGiven = 1;
            out.colour = static_cast<char>(values[0].v.i);
            out.hasRestriction = true;
          }
          continue;
        case 'T':
          if (!values.empty()) out.terms.emplace_back(m != nullptr ? m->index1 : QVR_FIELD_NONE, values[0].text);
          continue;
        default:
          break;
      }
      if (values.empty()) continue;
      uint32_t op = q.op;
      // Map type 2 tests whether the value lies between two group fields. The first comparison is
      // "at most", whatever operator was chosen, and conditionText adds the second, "at least".
      if (fd.mapType == 2) {
        op = QVR_OP_LE;
      } else if (c.kind == QVR_CRIT_CHOICE && fd.type == 'S' && values[0].text.find('%') != std::string::npos) {
        // A stored choice containing '%' is a pattern, and comparing it with "equals" would look
        // for the percent sign itself.
        op = QVR_OP_LIKE;
      }
      const bool segmentDate = (af->mask & kAgfSegmentDate) != 0;
      // segmentRange stands first so that it is called for each segment-date condition; with the
      // flag first, a range found earlier would cut the call short.
      if (segmentDate) segmentDateRange = segmentRange(op, values, out.segment) || segmentDateRange;
      // A field that is neither an index nor a filter field still gets its
      // condition: left out, the search would answer with the hits of the
      // other conditions as if they matched what the user typed. The local
      // archive keeps such a field's values in its segments; a server that
      // does not answers with an error instead of wrong hits.
      const int32_t index = QvrCs_OperatorIndex(op);
      if (index >= QVR_OPERATOR_COUNT) continue;
      const QvrAppGroupField* second = m != nullptr ? groupField(group, m->index2) : nullptr;
      const std::string condition = conditionText(fd, *af, second, values, op, index);
      // The opening is written with the first condition of any sort, so a group without conditions
      // keeps an empty text and adds nothing to "searched".
      if (main.empty()) main = "WHERE " + std::string(80, ' ') + " ( ";
      if (segmentDate) {
        if (condition.size() > kReservedEnd - kWherePrefix) return tooLong(q.field, kReservedEnd - kWherePrefix);
        // Replaces as many blanks as the condition is long, so the length of the text stays the
        // same. A condition of 40 characters fills 6 to 45, and the blanks from there to 80
        // remain.
        main.replace(kWherePrefix, condition.size(), condition);
        // Overwrites five blanks at 81 to 85, right before the bracket at 86.
        main.replace(kReservedEnd, 5, " AND ");
      } else if (or_ && (fd.usrMask & kJoinWithAnd) == kJoinWithAnd) {
        // In an OR search, fields marked to be joined with AND are gathered in a bracket of their
        // own. Mixed in with the others, they would no longer restrict the result.
        andText += andConditions ? " AND " : " ( ";
        andText += condition;
        andConditions = true;
      } else {
        if (mainConditions) main += or_ ? " OR " : " AND ";
        main += condition;
        mainConditions = true;
      }
      // The finished texts carry at most " ) AND " and " ) " more.
      if (main.size() + 7 + andText.size() + 3 >= kWhereLimit) return tooLong(q.field, kWhereLimit - 1);
    }
    if (andConditions) andText += " ) ";
    // Without other conditions the opening bracket would stay empty, so it is cut off. With only a
    // segment-date condition the text ends at 81, which drops " AND " too; with AND conditions it
    // ends at 86, so " AND " is kept if it was written, and their own bracket follows.
    if (!mainConditions) {
      if (!andConditions) {
        if (main.size() > kReservedEnd) main.resize(kReservedEnd);
      } else {
        if (main.empty()) main = "WHERE " + std::string(80, ' ') + " ( ";
        main.resize(kAndEnd);
        main += andText;
      }
    } else {
      main += " ) ";
      // An OR search with conditions a and b, and c marked for AND, ends as ( a OR b ) AND ( c ).
      if (andConditions) main += " AND " + andText;
    }
    out.where = std::move(main);
    // A note text or colour narrows every group's documents by their notes:
    // a search for them alone searches the groups too, not none of them.
    out.searched = !out.where.empty() || out.hasSegment || segmentDateRange || !out.terms.empty() || out.hasRestriction;
    return std::nullopt;
  }

  int32_t tooLongField() const { return tooLongField_; }
  size_t tooLongLimit() const { return tooLongLimit_; }

 private:
  std::optional<CriterionError> tooLong(int32_t field, size_t limit) {
    // The limit depends on where the text overflowed, 75 for the reserved area or the whole text's
    // limit, so it is kept for the message that SearchFolder makes.
    tooLongField_ = field;
    tooLongLimit_ = limit;
    return CriterionError{QVR_REASON_VALUE_TOO_LONG, field, 0};
  }

  std::string conditionText(const QvrFolderField& fd, const QvrAppGroupField& af, const QvrAppGroupField* second,
                            const std::vector<Value>& values, uint32_t op, int32_t index) {
    const QvrOperatorEntry& e = QvrOperatorTable[index];
    // The values are kept apart from the operator because map type 2 writes them a second time
    // with a different operator.
    std::string valueText;
    std::string tail;  // operator and values
    // A date value covers a span, so each operator compares with the end that fits it. For a value
    // covering 100 to 130, "equals" becomes BETWEEN 100 AND 130, "less" becomes < 100, "at most"
    // <= 130, "greater" > 130 and "at least" >= 100.
    if (isInteger(fd.type) && isDateQualifier(fd.qual)) {
      const Value& a = values.front();
      const Value& b = values.back();
      switch (op) {
        case QVR_OP_EQ: valueText = number64(a.low) + " AND " + number64(a.high); tail = " BETWEEN " + valueText; break;
        case QVR_OP_NE: valueText = number64(a.low) + " AND " + number64(a.high); tail = " NOT BETWEEN " + valueText; break;
        case QVR_OP_LT: valueText = number64(a.low); tail = " < " + valueText; break;
        case QVR_OP_LE: valueText = number64(a.high); tail = " <= " + valueText; break;
        case QVR_OP_GT: valueText = number64(a.high); tail = " > " + valueText; break;
        case QVR_OP_GE: valueText = number64(a.low); tail = " >= " + valueText; break;
        default: valueText = number64(a.low) + " AND " + number64(b.high); tail = e.text + valueText; break;
      }
    } else {
      for (size_t i = 0; i < values.size(); ++i) {
        if (i > 0) valueText += e.separator;
        valueText += formatValue(fd, af, values[i], op);
      }
      tail = std::string(e.text) + e.open + valueText + e.close;
    }
    std::string out;
    // Map type 1 gives a single comparison without brackets. The other types give two joined
    // comparisons, which need brackets so that the AND or OR inside does not mix with the joins
    // around them.
    if (fd.mapType != 1) out += " ( ";
    out += af.name;
    out += tail;
    // Without a second field the first one is compared twice, which keeps the condition valid.
    const char* secondName = second != nullptr ? second->name : af.name;
    if (fd.mapType == 2) {
      // For fields named from and to and the value 7, this gives ( from <= 7 AND to >= 7 ). For
      // types other than 1 and 2 the branch below gives ( a = 7 OR b = 7 ), which finds the value
      // in either field.
      out += std::string(" AND ") + secondName + " >= " + e.open + valueText + e.close + " ) ";
    } else if (fd.mapType != 1) {
      out += std::string(" OR ") + secondName + tail + " ) ";
    }
    return out;
  }

  QvrFolder* folder_;
  const QvrFolderInfo* def_;
  bool or_;
  int32_t tooLongField_ = -1;
  size_t tooLongLimit_ = 0;
};

// ---- Running -------------------------------------------------------------------

QvrResult criterionResult(QvrHandle* h, const CriterionError& e, int32_t errorAt[2]) {
  // Reports the field and value to mark, if the caller wants them. The inserts must already have
  // been filled by whoever found the error; they are only attached here.
  if (errorAt != nullptr) {
    errorAt[0] = e.field;
    errorAt[1] = e.valueNumber;
  }
  return QvrResult{QVR_SEV_BAD_CRITERION, e.reason, h->inserts, 0, nullptr};
}

// Frees the list nodes only. Their texts belong to the GroupQuery the list was made from.
void freeTerms(QvrTextSearchTerm* t) {
  while (t != nullptr) {
    QvrTextSearchTerm* next = t->next;
    delete t;
    t = next;
  }
}

void freeHeld(SearchState& s) {
  // Documents still held were not handed to a hit list, so their data is freed here; the list and
  // its index are emptied together.
  for (HeldDoc& d : s.held) QvrCs_FreeHitData(d.group, d.doc);
  s.held.clear();
  s.heldIndex.clear();
}

// A search stopped at the folder's maximum number of hits says so.
void maximumResult(QvrHandle* h, FolderNode* node, QvrResult& r) {
  // Replaces the result of the stopped query, which would otherwise look like an ordinary cancel,
  // with one that gives the limit. The number goes to slot 2 of the state because the insert
  // points to it. The flag is cleared so that it counts for one result only.
  SearchState& s = handleState(h)->search;
  if (!s.maxReached) return;
  r = QvrResult{QVR_SEV_CANCELLED, QVR_REASON_MAX_HITS, h->inserts, 0, nullptr};
  s.insert32[2] = static_cast<int32_t>(node->definition->perm.hits);
  h->inserts[0].value = reinterpret_cast<uintptr_t>(&s.insert32[2]);
  h->inserts[0].type = QVR_INSERT_INT32_PTR;
  s.maxReached = false;
}

// The request layer's item callbacks answer an int.
int onItem(void* cookie, void* record) { return static_cast<int>(QvrCs_OnHitItem(cookie, record)); }
int onLatestItem(void* cookie, void* record) { return static_cast<int>(QvrCs_OnLatestHitItem(cookie, record)); }

// Sends one group's query and waits for it, while the hits arrive through the item callback. The
// running flag and yield forwarding cover the request itself; afterwards held documents are
// delivered or freed, so nothing is carried over to the next group.
QvrResult runQuery(QvrHandle* h, FolderNode* node, GroupQuery& q, QvrYieldFn yield) {
  HandleState* state = handleState(h);
  SearchState& s = state->search;
  QvrAppGroupInfo* group = &node->definition->groups[q.groupIndex];
  // The text-search list, in order.
  QvrTextSearchTerm* terms = nullptr;
  QvrTextSearchTerm** tail = &terms;
  for (auto& [word, text] : q.terms) {
    // The node borrows the text from q, which must therefore stay unchanged until the query has
    // returned.
    auto* t = new (std::nothrow) QvrTextSearchTerm{word, text.data(), nullptr};
    if (t == nullptr) {
      freeTerms(terms);
      return QvrCs_MakeResult(h, QVR_RC_NO_MEMORY, QVR_OP_SEGMENT_LIST);
    }
    *tail = t;
    // Points to the link that the next node will fill, so the list keeps the order of the criteria
    // without a special case for the first node.
    tail = &t->next;
  }
  QvrNoteFilter restriction{q.colourGiven, q.colour, q.application.data()};
  const uint8_t flags = QvrCs_GetFolderSearchFlags(node->definition);
  // Notes are asked for with 'Y' only if the library is set to use them and the folder has both
  // flags.
  const char notes = library().useNoteFlags != 0 && (flags & kNotesFlags) == kNotesFlags ? 'Y' : 'N';
  if (yield != nullptr) beginYieldForwarding(h, yield);
  std::atomic_ref<uint8_t>(h->requestRunning).store(1);
  h->session.callbackCookie = h;
  // The segment is passed if one was chosen by name or a date condition set a range; otherwise
  // null leaves the segments unrestricted. The term list and note restriction are likewise null
  // when unused.
  const QvrReqRc rc = QvrReq_QueryApplGroup(&h->session, group, q.where.c_str(), q.hasSegment || q.segment.value1.b != -1 ? &q.segment : nullptr,
                                            terms, q.hasRestriction ? &restriction : nullptr, flags, notes,
                                            static_cast<int32_t>(sizeof(QvrHit)),
                                            s.latestField >= 0 ? &onLatestItem : &onItem);
  QvrResult r = QvrCs_MakeResult(h, rc, QVR_OP_SEGMENT_LIST);
  freeTerms(terms);
  // Called after the return code has been turned into a result, because it overrides that result.
  maximumResult(h, node, r);
  std::atomic_ref<uint8_t>(h->requestRunning).store(0);
  endYieldForwarding(h);
  if (r.severity == QVR_SEV_OK) {
    std::vector<HeldDoc> held;
    // The held documents are moved out first, so the freeHeld below cannot free one that has just
    // been delivered.
    held.swap(s.held);
    s.heldIndex.clear();
    for (HeldDoc& d : held) {
      s.appIdField = d.appIdField;
      // A non-zero answer means that the hit was not taken, so its data is still owned here and
      // has to be freed. Delivery waits for a successful query, because the latest document is
      // known only once all of them have been seen; after a failure freeHeld drops them.
      if (QvrCs_OnHitItem(h, d.doc) != 0) QvrCs_FreeHitData(d.group, d.doc);
    }
  }
  freeHeld(s);
  return r;
}

QvrResult runExit(QvrHandle* h, QvrFolder* folder, FolderNode* node, GroupQuery& q, QvrYieldFn yield) {
  // Without a folder value above the floor the exit did not accept this folder, so the group gives
  // no hits and no error, and the search goes on to the next group.
  if (node->exitFolder <= kExitValueFloor || library().exits.searchFolder == nullptr) return okResult(h);
  // The sink belongs to the whole process and must be set before the call, as the exit may deliver
  // its first hit at once.
  library().sinks.hit = &exitHitSink;
  const QvrAppGroupInfo& group = node->definition->groups[q.groupIndex];
  std::vector<QvrExitFieldEntry> entries;
  try {
    for (uint16_t i = 0; group.fields != nullptr && i < group.fieldCount; ++i) {
      // The entries point into the folder definition, and the description points to this vector;
      // both live through the call to the exit.
      entries.push_back(QvrExitFieldEntry{&group.fields[i], group.fields[i].type});
    }
  } catch (...) {
    return QvrCs_MakeResult(h, QVR_RC_NO_MEMORY, QVR_OP_SEGMENT_LIST);
  }
  const QvrExitFieldDesc desc{static_cast<uint16_t>(entries.size()), entries.data()};
  auto answer = callSearchFolderExit(h, node->exitFolder, folder->criteria, &q.segment, q.where.c_str(), &desc, yield);
  // No answer from the call counts as success.
  QvrResult r = answer ? *answer : okResult(h);
  // An exit stopped through its callback (the batch callback, the maximum or
  // a cancel) may still answer that it served the search.
  if (r.severity == QVR_SEV_OK && std::atomic_ref<uint8_t>(h->exitCancel).load() != 0) {
    r = QvrResult{QVR_SEV_CANCELLED, QVR_REASON_NONE, h->inserts, 0, nullptr};
  }
  // Stands after the cancel check so that reaching the maximum is reported as such and not as a
  // plain cancel.
  maximumResult(h, node, r);
  return r;
}

}  // namespace

}  // namespace ostrell::cs

using namespace ostrell::cs;

extern "C" {

// Compares the whole value, so 0 and a combination of several bits are as unknown as a foreign
// bit. QVR_OPERATOR_COUNT means "not found" and must be tested before the answer is used on the
// table.
int32_t QvrCs_OperatorIndex(uint32_t op) {
  for (int32_t i = 0; i < QVR_OPERATOR_COUNT; ++i) {
    if (QvrOperatorTable[i].bit == op) return i;
  }
  return QVR_OPERATOR_COUNT;
}

// Reads two forms: the code for today with an optional signed count and unit, or a date in which
// codes stand for today's day, month or year. Answers 0 with the span in low and high, or -1 if
// the text is neither.
int QvrCs_ParseRelativeDate(const char* text, char defaultUnit, char dateType, const char* format, int64_t* low,
                            int64_t* high) {
  if (text == nullptr || low == nullptr || high == nullptr) return -1;
  try {
    const char* p = skipSpace(text);
    // If today's code were T and the day code D, "T -3 D" would give three days ago and "T" alone
    // today. The count's sign must touch its digits, and without a unit the field's default unit
    // is taken.
    if (const size_t n = codeAt(p, kToday)) {
      p += n;
      while (*p == ' ') ++p;
      int64_t count = 0;
      char unit = defaultUnit;
      if (*p != '\0') {
        char* end = nullptr;
        errno = 0;
        count = std::strtoll(p, &end, 10);
        if (end == p || errno != 0) return -1;
        p = end;
        while (*p == ' ') ++p;
        if (*p != '\0') {
          size_t m = 0;
          if ((m = codeAt(p, kDay)) != 0) {
            unit = 'D';
          } else if ((m = codeAt(p, kMonth)) != 0) {
            unit = 'M';
          } else if ((m = codeAt(p, kYear)) != 0) {
            unit = 'Y';
          } else {
            return -1;
          }
          p += m;
          while (*p == ' ') ++p;
          if (*p != '\0') return -1;
        }
      }
      // This also refuses a text without a count if the field's default unit is none of the three.
      if (unit != 'D' && unit != 'M' && unit != 'Y') return -1;
      const int64_t now = QvrTime_Now(dateType);
      if (now == QVRTIME_FAILED || now == 0) return -1;
      const int64_t moved = QvrTime_AddInterval(now, unit == 'D' ? count : 0, unit == 'M' ? count : 0,
                                                unit == 'Y' ? count : 0, 0, 0, 0, dateType);
      char written[QVRTIME_TEXT_SIZE];
      if (moved == QVRTIME_FAILED || QvrTime_FormatValue(written, moved, format, dateType) == nullptr) return -1;
      // The date is written in the field's format and read back, so the span comes out just as
      // wide as if the user had typed that date.
      return QvrTime_ParseRange(written, format, dateType, low, high) == 0 ? 0 : -1;
    }
    // Codes standing for today's day, month and year inside a date.
    const int64_t today = QvrTime_Now('D');
    // The text has fixed places: month at 0, day at 3, year at 6. For 9 March 2024 it is 03/09/24,
    // so the day code inserts 09 and the year code 24.
    char mdy[QVRTIME_TEXT_SIZE];
    if (today == QVRTIME_FAILED || QvrTime_FormatValue(mdy, today, "%m/%d/%y", 'D') == nullptr) return -1;
    std::string out;
    bool replaced = false;
    for (const char* q = text; *q != '\0';) {
      size_t m = 0;
      if ((m = codeAt(q, kDay)) != 0) {
        out.append(mdy + 3, 2);
      } else if ((m = codeAt(q, kMonth)) != 0) {
        out.append(mdy, 2);
      } else if ((m = codeAt(q, kYear)) != 0) {
        out.append(mdy + 6, 2);
      } else {
        const char* next = QvrOs_CharNext(q);
        // Moves on by at least one byte, as the loop would otherwise not end if CharNext stayed
        // where it is.
        if (next == q) next = q + 1;
        out.append(q, next);
        q = next;
        continue;
      }
      replaced = true;
      q += m;
    }
    // Without a code in it the text is a plain date or no date, and reading plain dates is not
    // this function's task.
    if (!replaced) return -1;
    return QvrTime_ParseRange(out.c_str(), format, dateType, low, high) == 0 ? 0 : -1;
  } catch (...) {
    // An exception, such as lack of memory for the text, must not leave a C function; the caller
    // sees a text that could not be read.
    return -1;
  }
}

// Runs in three steps: read the criteria, make the query texts of all eligible groups, then send
// them group by group. An error in the first two returns while the earlier hits are still in
// place, so a mistyped value does not cost the user the current list.
QvrResult QvrCs_SearchFolder(QvrHandle* handle, QvrFolder* folder, uint8_t orMode, uint8_t append,
                             QvrSearchClearFn clear, QvrSearchBatchFn batch, QvrYieldFn yield, int32_t errorAt[2]) {
  QvrHandle* h = self(handle);
  if (errorAt != nullptr) errorAt[0] = errorAt[1] = 0;
  FolderNode* node = nodeOf(folder);
  HandleState* state = h != nullptr ? handleState(h) : nullptr;
  if (h == nullptr || node == nullptr || node->definition == nullptr || state == nullptr) {
    return QvrResult{QVR_SEV_ERROR, QVR_REASON_NO_MEMORY, h != nullptr ? h->inserts : nullptr, 0, nullptr};
  }
  const QvrFolderInfo* def = node->definition;
  SearchState& s = state->search;
  try {
    std::vector<FieldQuery> queries;
    CriteriaReader reader(h, folder, def);
    if (auto e = reader.read(queries)) return criterionResult(h, *e, errorAt);
    // Every group's texts are made before anything is sent or freed.
    WhereBuilder builder(folder, def, orMode != 0);
    std::vector<GroupQuery> groups;
    for (uint16_t g = 0; g < def->groupCount; ++g) {
      if (!reader.eligible()[g]) continue;
      GroupQuery q;
      if (auto e = builder.build(g, queries, q)) {
        // The error names only the field, so its query is looked up again to show the first value
        // typed there.
        const FieldQuery* fq = nullptr;
        for (const FieldQuery& x : queries) {
          if (x.field == e->field) fq = &x;
        }
        std::snprintf(h->exitText, 256, "%s", fq != nullptr && !fq->values.empty() ? fq->values[0].text.c_str() : "");
        h->inserts[0] = QvrInsert{reinterpret_cast<uintptr_t>(h->exitText), QVR_INSERT_TEXT};
        h->inserts[1] = QvrInsert{reinterpret_cast<uintptr_t>(def->fields[e->field].name), QVR_INSERT_TEXT};
        s.insert32[0] = static_cast<int32_t>(builder.tooLongLimit());
        h->inserts[2] = QvrInsert{reinterpret_cast<uintptr_t>(&s.insert32[0]), QVR_INSERT_INT32_PTR};
        return criterionResult(h, *e, errorAt);
      }
      groups.push_back(std::move(q));
    }

    // Starting.
    s.append = append != 0;
    s.node = node;
    // From here on the old hits are gone, unless the new ones are to be appended to them.
    if (!s.append) QvrCs_FreeHits(h, node);
    QvrCs_AddHitList(h, node);
    QvrHitList* list = hitListOf(h, node);
    // The list counts as sorted on arrival only if it starts empty; when appending to existing
    // hits it does not.
    s.sortedOnArrival = list != nullptr && list->count == 0;
    s.delivered = 0;
    s.batch = batch;
    s.maxReached = false;
    s.seen.clear();
    s.seenBuilt = false;
    s.arrivalOrder.reset();
    linkArrivals(s);
    s.arrivalChunks.clear();
    if (clear != nullptr) clear(folder);
    QvrResult r = okResult(h);
    for (GroupQuery& q : groups) {
      // The hit callbacks receive no group, so they rely on the state set here. It has to be right
      // before a query or an exit starts.
      s.node = node;
      s.groupIndex = q.groupIndex;
      s.group = &node->definition->groups[q.groupIndex];
      s.appIdField = appIdFieldOf(s.group);
      if ((s.group->type & kGroupExitFlag) != 0) {
        r = runExit(h, folder, node, q, yield);
      } else {
        // The group is passed over and the result of the group before it stands.
        if (!q.searched) continue;
        r = runQuery(h, node, q, yield);
      }
      // The first result that is not OK, a warning or a cancel included, ends the search; later
      // groups are not asked. Hits already delivered stay in the list.
      if (r.severity != QVR_SEV_OK) break;
    }
    s.batch = nullptr;
    s.latestField = -1;
    s.seen.clear();
    s.seenBuilt = false;
    s.arrivalOrder.reset();
    linkArrivals(s);
    // The chunks are dropped only after linkArrivals has run, on this path as before the first
    // query.
    s.arrivalChunks.clear();
    return r;
  } catch (...) {
    linkArrivals(s);
    freeHeld(s);
    // The exception may have come from the middle of a request, so the running flag is cleared
    // here as well; otherwise the handle would go on looking busy.
    std::atomic_ref<uint8_t>(h->requestRunning).store(0);
    return QvrCs_MakeResult(h, QVR_RC_NO_MEMORY, QVR_OP_SEGMENT_LIST);
  }
}

}  // extern "C"
