// Storing a new document from index values typed for the folder's fields
// (and optionally a file with its data), and deleting the document of a hit.
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "tav/cs/api/folder_node.h"
#include "tav/cs/api/handle_state.h"
#include "tav/cs/api/qvrcs_hits.h"
#include "tav/cs/api/qvrcs_private.h"
#include "tav/cs/api/qvrcs_search.h"
#include "tav/cs/api/qvrcs_store.h"
#include "tav/cs/os/qvros.h"
#include "tav/cs/rt/qvrtime.h"
#include "tav/cs/wire/qvrquery.h"

namespace ostrell::cs {
namespace {

// The request layer reads the data in pieces of this size.
constexpr size_t kStorePiece = 32000;

// The letters tell the store request which case newDoc selected: 'N' for a nonzero newDoc, 'D' for
// zero.
constexpr char kNewDocument = 'N';
constexpr char kDocument = 'D';

// A value error: the reason and the folder field it names.
struct StoreError {
  uint32_t reason;
  // Index into the folder definition's fields, or -1 when the error belongs to no folder field;
  // the caller's field output is then left untouched.
  int32_t field;
};

// The index values of one group: one cell per field, and the texts the
// cells own.
class ValueArray {
 public:
  // The cells are sized once and never grow, so references and the data() pointer stay valid. They
  // start value-initialised, and a group field that nothing maps onto goes to the request in that
  // state.
  explicit ValueArray(size_t fields) : cells_(fields) {}
  ~ValueArray() {
    for (char* t : texts_) std::free(t);
  }
  // A copy would hold the same text pointers and free them a second time.
  ValueArray(const ValueArray&) = delete;
  ValueArray& operator=(const ValueArray&) = delete;

  QvrValue& operator[](size_t i) { return cells_[i]; }
  QvrValue* data() { return cells_.empty() ? nullptr : cells_.data(); }
  // Takes over a text from malloc; false without memory (the text is freed).
  bool own(char* text) {
    try {
      texts_.push_back(text);
    } catch (...) {
      std::free(text);
      return false;
    }
    return true;
  }

 private:
  std::vector<QvrValue> cells_;
  std::vector<char*> texts_;
};

// A whole number of the field's width; nullopt when the text is not one or
// the number does not fit (a number is never stored cut to its width).
std::optional<int64_t> fitWidth(int64_t v, char type) {
  // For type 'N', 32767 passes and 32768 is refused; for 'I' the limit is 2147483647. Type 'B'
  // takes the full 64 bits.
  if (type == 'I' && (v < INT32_MIN || v > INT32_MAX)) return std::nullopt;
  if (type == 'N' && (v < INT16_MIN || v > INT16_MAX)) return std::nullopt;
  return v;
}

// A null or empty text counts as 0. Leading blanks are accepted because strtoll skips them, but
// anything after the digits is refused: " 12" gives 12, "12 " and "12x" give nullopt.
std::optional<int64_t> parseWhole(const char* text, char type) {
  if (text == nullptr || *text == '\0') return 0;
  // strtoll sets errno on overflow but does not clear it on success, so a stale ERANGE would
  // otherwise refuse a good number.
  errno = 0;
  char* end = nullptr;
  const long long v = std::strtoll(text, &end, 10);
  if (end == text || *end != '\0' || errno == ERANGE) return std::nullopt;
  return fitWidth(v, type);
}

// A null text gives 0.0. Trailing characters are refused, and so are infinities and NaN, which
// therefore never reach a cell.
std::optional<double> parseDecimal(const char* text) {
  if (text == nullptr) return 0.0;
  char* end = nullptr;
  const double v = QvrOs_StrToDC(text, &end);
  if (*end != '\0' || !std::isfinite(v)) return std::nullopt;
  return v;
}

// The casts do not check the range, so the value must have passed fitWidth for the same type
// first. Types other than 'B' and 'I' are written as 16 bits.
void setWhole(QvrValue& cell, int64_t v, char type) {
  if (type == 'B') {
    cell.b = v;
  } else if (type == 'I') {
    cell.i = static_cast<int32_t>(v);
  } else {
    cell.n = static_cast<int16_t>(v);
  }
}

// Works in place and never changes the length. A case letter other than 'L' or 'U' leaves the text
// as it is.
void setCase(char* text, char stringCase) {
  // Only ASCII letters change: a byte of a multi-byte character is left alone.
  for (char* p = text; *p != '\0'; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (stringCase == 'L' && c >= 'A' && c <= 'Z') *p = static_cast<char>(c - 'A' + 'a');
    if (stringCase == 'U' && c >= 'a' && c <= 'z') *p = static_cast<char>(c - 'a' + 'A');
  }
}

// The application's identifier into the application-id field, by its type.
bool fillApplicationId(ValueArray& values, size_t index, const QvrAppGroupField& gf, const QvrAppInfo& app) {
  const char* alias = app.alias != nullptr ? app.alias : "";
  QvrValue& cell = values[index];
  switch (gf.type) {
    case 'B': case 'I': case 'N': {
      auto v = parseWhole(alias, gf.type);
      if (!v) return false;
      setWhole(cell, *v, gf.type);
      return true;
    }
    case 'D': {
      auto v = parseDecimal(alias);
      if (!v) return false;
      cell.d = *v;
      return true;
    }
    default: {
      char* copy = strdup(alias);
      if (copy == nullptr || !values.own(copy)) return false;
      cell.s = copy;
      return true;
    }
  }
}

// Types the index values of one document for one application group. fill() places the
// application's identifier first and then converts the folder fields, after which values() hands
// the cells to the request. The object owns the texts the cells point at and keeps references to
// the definition and application, so it must live until the request returns and they must outlive
// it.
class Store {
 public:
  Store(QvrHandle* h, const QvrFolderInfo& def, size_t groupIndex, QvrAppInfo& app)
      : h_(h), def_(def), g_(groupIndex), group_(def.groups[groupIndex]), app_(app), values_(group_.fieldCount) {}

  // Fills the values; an error names its reason and field.
  std::optional<StoreError> fill(const char* const* texts) {
    const QvrFolderGroupMaps& maps = def_.maps[g_];
    std::optional<int32_t> appIdField;
    // SIZE_MAX means the group has no application-id field. No 16-bit map index can equal it, so
    // the comparisons below need no separate test.
    size_t appIdIndex = SIZE_MAX;
    for (size_t i = 0; i < group_.fieldCount; ++i) {
      if ((group_.fields[i].mask & QVR_AGF_MASK_APPL_ID) != 0) {
        appIdIndex = i;
        break;
      }
    }
    // Looks up the folder field that shows the identifier, just to name it in an error; if several
    // map onto it, the last one is taken.
    for (int32_t j = 0; j < def_.fieldCount && j < maps.count; ++j) {
      if (maps.entries[j].index1 == appIdIndex) appIdField = j;
    }
    // This has to come before the loop below: an empty text there leaves the identifier in place,
    // while a typed value overwrites it.
    if (appIdIndex != SIZE_MAX && !fillApplicationId(values_, appIdIndex, group_.fields[appIdIndex], app_)) {
      return StoreError{QVR_REASON_STORE_NOT_NUMBER, appIdField.value_or(-1)};
    }
    // Fields are converted in folder order and the first error ends the work. The map can be
    // shorter than the field list, so both counts bound the loop.
    for (int32_t j = 0; j < def_.fieldCount && j < maps.count; ++j) {
      const uint16_t index = maps.entries[j].index1;
      if (index == QVR_FIELD_NONE || index >= group_.fieldCount) continue;
      const char* text = texts != nullptr ? texts[j] : nullptr;
      // An application-id field left empty keeps the application's identifier.
      if (index == appIdIndex && (text == nullptr || *text == '\0')) continue;
      if (auto error = convert(j, index, text)) return error;
    }
    return std::nullopt;
  }

  QvrValue* values() { return values_.data(); }
  QvrAppGroupInfo& group() { return const_cast<QvrAppGroupInfo&>(group_); }

 private:
  // j selects the folder field, which supplies the date format and is named in errors; index
  // selects the group field, which decides the type and the cell.
  std::optional<StoreError> convert(int32_t j, uint16_t index, const char* text) {
    const QvrAppGroupField& gf = group_.fields[index];
    const QvrFolderField& ff = def_.fields[j];
    QvrValue& cell = values_[index];
    switch (gf.type) {
      case 'B': case 'I': case 'N': {
        if (text == nullptr || *text == '\0') {
          setWhole(cell, 0, gf.type);
          return std::nullopt;
        }
        if (isDateQualifier(gf.qual)) {
          int64_t low = 0, high = 0;
          // The relative-date reader is tried only when the field's own display format refuses the
          // text. Both deliver a range, and its low end is what gets stored.
          if (QvrTime_ParseRange(text, ff.dsplDateFmt, gf.qual, &low, &high) != 0 &&
              QvrCs_ParseRelativeDate(text, ff.dateDefType, gf.qual, ff.dsplDateFmt, &low, &high) != 0) {
            return StoreError{QVR_REASON_STORE_NOT_DATE, j};
          }
          // A date too large for the field's width is refused as a number error instead of being
          // cut.
          auto v = fitWidth(low, gf.type);
          if (!v) return StoreError{QVR_REASON_STORE_NOT_NUMBER, j};
          setWhole(cell, *v, gf.type);
          return std::nullopt;
        }
        auto v = parseWhole(text, gf.type);
        if (!v) return StoreError{QVR_REASON_STORE_NOT_NUMBER, j};
        setWhole(cell, *v, gf.type);
        return std::nullopt;
      }
      case 'D': {
        auto v = parseDecimal(text);
        if (!v) {
          // The inserts must be filled before returning, because QvrCs_StoreDoc keeps them for
          // this reason and clears them for most others.
          notDecimalInserts(text, gf, ff);
          return StoreError{QVR_REASON_STORE_NOT_DECIMAL, j};
        }
        cell.d = *v;
        return std::nullopt;
      }
      case 'S': {
        // A null text stays a null cell, whereas an empty text is stored as an empty string of its
        // own.
        cell.s = nullptr;
        if (text == nullptr) return std::nullopt;
        // The limit counts bytes, not characters, and is inclusive: with stringLen 8, a text of 8
        // bytes passes and one of 9 is refused.
        if (std::strlen(text) > gf.stringLen) {
          tooLongInserts(text, gf);
          return StoreError{QVR_REASON_STORE_TOO_LONG, j};
        }
        char* copy = strdup(text);
        if (copy == nullptr || !values_.own(copy)) return StoreError{QVR_REASON_NO_MEMORY, -1};
        // The case change is made on the copy, since the caller's texts are read-only.
        setCase(copy, gf.stringCase);
        cell.s = copy;
        return std::nullopt;
      }
      default:
        return StoreError{QVR_REASON_STORE_FIELD_TYPE, j};
    }
  }

  // The value text of an insert lives in the handle's exit-text buffer.
  const char* valueInsert(const char* text) {
    // There is one such buffer per handle, so a second call replaces the text an earlier insert
    // points at. Long values are cut to fit.
    copyCut(h_->exitText, QVR_EXIT_TEXT_SIZE - 1, text != nullptr ? text : "");
    return h_->exitText;
  }

  void tooLongInserts(const char* text, const QvrAppGroupField& gf) {
    QvrInsert* in = h_->inserts;
    in[0] = {reinterpret_cast<uintptr_t>(valueInsert(text)), QVR_INSERT_TEXT};
    in[1] = {reinterpret_cast<uintptr_t>(gf.name), QVR_INSERT_TEXT};
    in[2] = {gf.stringLen, QVR_INSERT_NUMBER};
    in[3] = {0, QVR_INSERT_TEXT};
  }

  void notDecimalInserts(const char* text, const QvrAppGroupField& gf, const QvrFolderField& ff) {
    // The state is known to exist because QvrCs_StoreDoc checks it before building a Store. The
    // limits are kept there and not in locals because the inserts carry their addresses, which are
    // read after this call has returned.
    PrintState& s = handleState(h_)->print;
    // range.d is read only when the folder field itself is of type 'D'; otherwise both limits and
    // the decimal position are reported as 0.
    const bool decimal = ff.type == 'D';
    s.storeMin = decimal ? ff.range.d.min : 0.0;
    s.storeMax = decimal ? ff.range.d.max : 0.0;
    QvrInsert* in = h_->inserts;
    in[0] = {reinterpret_cast<uintptr_t>(valueInsert(text)), QVR_INSERT_TEXT};
    in[1] = {reinterpret_cast<uintptr_t>(gf.name), QVR_INSERT_TEXT};
    in[2] = {reinterpret_cast<uintptr_t>(&s.storeMin), QVR_INSERT_DOUBLE_PTR};
    in[3] = {reinterpret_cast<uintptr_t>(&s.storeMax), QVR_INSERT_DOUBLE_PTR};
    in[4] = {decimal ? ff.range.d.decimalPtPos : 0u, QVR_INSERT_NUMBER};
  }

  QvrHandle* h_;
  const QvrFolderInfo& def_;
  size_t g_;
  const QvrAppGroupInfo& group_;
  QvrAppInfo& app_;
  // Must stay declared after group_: members are initialised in declaration order, and the number
  // of cells comes from group_.fieldCount.
  ValueArray values_;
};

// Hands the request layer the file in pieces; at the end of the file no
// data, and the file is back at its start for a second reading.
struct FileReader {
  FILE* file;
  std::vector<char> buffer;
  bool failed = false;
};

// With the 32000-byte buffer a file of 70000 bytes arrives as 32000, 32000 and 6000, followed by a
// null buffer with count 0. A read error also looks like the end here; it is remembered in failed,
// which QvrCs_StoreDoc checks after the request.
int readPiece(void* cookie, void** buffer, uint32_t* count) {
  auto* r = static_cast<FileReader*>(cookie);
  const size_t n = std::fread(r->buffer.data(), 1, r->buffer.size(), r->file);
  if (n > 0) {
    *buffer = r->buffer.data();
    *count = static_cast<uint32_t>(n);
    return 0;
  }
  // ferror has to be asked before clearerr, which wipes the error flag.
  if (std::ferror(r->file) != 0) r->failed = true;
  std::clearerr(r->file);
  std::fseek(r->file, 0, SEEK_SET);
  *buffer = nullptr;
  *count = 0;
  return 0;
}

// QvrCs_MakeResult supplies the common parts of the result, then severity and reason are replaced.
// The handle may be null here.
QvrResult storeErrorResult(QvrHandle* h, uint32_t reason) {
  QvrResult r = QvrCs_MakeResult(h, QVR_RC_OK, QVR_OP_STORE);
  r.severity = QVR_SEV_ERROR;
  r.reason = reason;
  return r;
}

}  // namespace
}  // namespace ostrell::cs

using namespace ostrell::cs;

extern "C" {

// Matches group and application by exact name, converts the values, then sends one store request.
// values is indexed by folder field, not by group field, and may be null. The file is read from
// its start whatever its position, and stays open for the caller to close.
QvrResult QvrCs_StoreDoc(QvrHandle* handle, QvrFolder* folder, const char* groupName, const char* appName,
                         const char* const* values, uint8_t newDoc, FILE* file, int32_t* field) {
  QvrHandle* h = self(handle);
  const QvrFolderInfo* def = QvrCs_GetFolderDefinition(folder);
  if (h == nullptr || def == nullptr || groupName == nullptr) return storeErrorResult(h, QVR_REASON_STORE_NO_GROUP);
  size_t g = 0;
  while (g < def->groupCount && std::strcmp(def->groups[g].name, groupName) != 0) ++g;
  if (g == def->groupCount || def->maps == nullptr) return storeErrorResult(h, QVR_REASON_STORE_NO_GROUP);
  QvrAppGroupInfo& group = def->groups[g];
  QvrAppInfo* app = nullptr;
  // The app == nullptr condition ends the loop at the first match; a null appName skips it and is
  // reported as an unknown application.
  for (uint16_t a = 0; appName != nullptr && a < group.appCount && app == nullptr; ++a) {
    if (std::strcmp(group.apps[a].name, appName) == 0) app = &group.apps[a];
  }
  if (app == nullptr) return storeErrorResult(h, QVR_REASON_STORE_NO_APP);
  if (handleState(h) == nullptr) return storeErrorResult(h, QVR_REASON_NO_MEMORY);

  try {
    Store store(h, *def, g, *app);
    if (auto error = store.fill(values)) {
      if (field != nullptr && error->reason != QVR_REASON_NO_MEMORY && error->field >= 0) *field = error->field;
      // These two reasons arrive with their inserts already filled. For the others the first
      // insert is emptied, so the message cannot show values from an earlier call.
      if (error->reason != QVR_REASON_STORE_TOO_LONG && error->reason != QVR_REASON_STORE_NOT_DECIMAL) {
        h->inserts[0] = {0, QVR_INSERT_TEXT};
      }
      return storeErrorResult(h, error->reason);
    }
    std::optional<FileReader> reader;
    if (file != nullptr) {
      reader.emplace(FileReader{file, std::vector<char>(kStorePiece)});
      if (std::fseek(file, 0, SEEK_SET) != 0) return QvrCs_MakeResult(h, QVR_RC_FAILURE, QVR_OP_STORE);
    }
    QvrStorageSetInfo* set = storageSetForGroup(h, &group);
    void* saved = h->session.callbackCookie;
    // The session has a single cookie slot, and readPiece finds its reader through it. The old
    // cookie is put back after the request, since the reader ends with this block.
    h->session.callbackCookie = reader ? &*reader : nullptr;
    QvrReqRc rc = QvrReq_StoreDocument(&h->session, &group, set, store.values(), nullptr,
                                       newDoc != 0 ? kNewDocument : kDocument,
                                       static_cast<uint8_t>(app->docCompType), reader ? readPiece : nullptr);
    h->session.callbackCookie = saved;
    // A file that could not be read whole must not pass for stored.
    if (rc == QVR_RC_OK && reader && reader->failed) rc = QVR_RC_FAILURE;
    return QvrCs_MakeResult(h, rc, QVR_OP_STORE);
  } catch (...) {
    return storeErrorResult(h, QVR_REASON_NO_MEMORY);
  }
}

// The server deletes first, and the local hit is released only when that succeeded; after a
// failure the hit stays usable. After success the caller must not touch the hit again.
QvrResult QvrCs_DeleteDoc(QvrHandle* handle, QvrFolder* folder, QvrHit* hit) {
  QvrHandle* h = self(handle);
  QvrHit* t = hit != nullptr ? hit->self : nullptr;
  if (h == nullptr || t == nullptr) return QvrCs_MakeResult(h, QVR_RC_NOT_FOUND, QVR_OP_DELETE);
  const QvrReqRc rc = QvrReq_DeleteDocument(&h->session, t->group, t->doc);
  if (rc == QVR_RC_OK) QvrCs_FreeHit(h, folder != nullptr ? folder->node : nullptr, t);
  return QvrCs_MakeResult(h, rc, QVR_OP_DELETE);
}

}  // extern "C"
