/*
 * Turns the entries of a distribution definition into a sectioned text and back, and moves that
 * text, the label documents and the font-mapping documents between temporary files and server
 * groups. To store, text goes to the work file and storeFrom sends it as the server pulls chunks
 * through onRead; to retrieve, the server pushes chunks through onData into a file that is then
 * read and parsed. The request callbacks get no object of ours, so they find their target in
 * gHits, gDocs and gFoundId, which are set just around a request. Definitions need the node's
 * group loaded beforehand by AdmLoadDistribDefs; the label and font-mapping groups load on demand
 * into a cache on the node. The work file path is one per process, so one definition transfer runs
 * at a time.
 */
#include "tav/admin/distrib_defs.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <fstream>
#include <iterator>

#include "tav/admin/busy_scope.h"
#include "tav/admin/distrib_ids.h"
#include "tav/admin/object_list.h"
#include "tav/admin/routines.h"
#include "tav/cs/admin/qvradmopt.h"
#include "tav/cs/admin/qvradmreq.h"
#include "tav/cs/os/qvros.h"
#include "tav/cs/rt/qvrprof.h"
#include "tav/cs/rt/qvrtime.h"
#include "tav/gui/env/env.h"
#include "tav/gui/env/globals.h"

namespace ids = distrib_ids;

// FILES: an entry name of 60, two paths of 254 and the letter, with three
// commas, is what the files dialog writes; the other sections' buffers
// already hold what their dialogs write.
const DistribSection kDistribSections[kDdCategoryCount] = {
    {"USERS", 42},   {"GROUPS", 21}, {"QUERIES", 183}, {"FOLDERS", 61},
    {"CLIENTS", 324}, {"LABELS", 65}, {"FILES", 573},  {"CUSTOM FONT MAPPINGS", 61}};

namespace {

// Sizes handed to the key reader for the values of a section; readKey allocates one byte more than
// the size it passes.
constexpr uint32_t kNumberBuffer = 10;
constexpr uint32_t kAvnBuffer = 2;
constexpr uint32_t kMfBuffer = 129;
constexpr uint32_t kFieldBuffer = 151;
constexpr uint32_t kGroupMemberBuffer = 61;
// A count beyond any definition a dialog makes; a damaged text reads no further.
constexpr long kMaxEntries = 100000;
// kDefArea goes with the queries for definitions, kFileArea with those for label and font-mapping
// documents.
constexpr int32_t kDefArea = 8;
constexpr int32_t kFileArea = 32;
constexpr uint8_t kQueryFlag = 'H';
constexpr char kNotesLetter = 'N';

using HitPtr = std::shared_ptr<QvrDocRecord>;

// Takes over a record the server call delivered. The deleter frees its values when the last copy
// of the pointer goes, so one hit can sit in a query's vector and in the node's list at the same
// time.
HitPtr adoptHit(QvrDocRecord* record) {
  return HitPtr(record, [](QvrDocRecord* d) { QvrReq_FreeHitValues(nullptr, d); });
}

// The hits of the query that runs now.
std::vector<HitPtr>* gHits = nullptr;
// The documents whose retrieval or store runs now.
AdmDistribDocs* gDocs = nullptr;
// The group id a listing by name found.
int32_t gFoundId = 0;

// The record is owned here only when the answer is 0; on both paths that answer 1 it is not
// adopted.
int keepHit(void*, void* record) {
  if (record == nullptr) return 1;
  if (gHits == nullptr) return 1;
  gHits->push_back(adoptHit(static_cast<QvrDocRecord*>(record)));
  return 0;
}

// Copies the id out and keeps no pointer to the record. If the listing delivers several groups,
// the last one wins; with none, gFoundId stays as loadGroup reset it.
int keepGroupId(void*, void* record) {
  const auto* g = static_cast<const QvrAppGroupInfo*>(record);
  if (g != nullptr) gFoundId = static_cast<int32_t>(g->agid);
  return 1;
}

// Passes a retrieved chunk to the documents object named by DocsScope. The answer is 1 with or
// without one, as onData also answers 1 throughout.
int writeData(void*, void* buffer, uint32_t count) {
  return gDocs != nullptr ? gDocs->onData(buffer, count) : 1;
}

// A count of 0 means the end of the data, so without a documents object the store sees an empty
// document.
int readData(void*, void** buffer, uint32_t* count) {
  if (gDocs == nullptr) {
    *buffer = nullptr;
    *count = 0;
    return 0;
  }
  return gDocs->onRead(buffer, count);
}

// Names the object the data callbacks serve while a request runs. The previous pointer is put back
// on leaving, so a request started inside another one does not leave the outer one without its
// target.
struct DocsScope {
  explicit DocsScope(AdmDistribDocs* docs) : previous(gDocs) { gDocs = docs; }
  ~DocsScope() { gDocs = previous; }
  AdmDistribDocs* previous;
};

// Runs a query of the group and answers its code; the hits go to out.
QvrReqRc runQuery(QvrSession* s, QvrAppGroupInfo* group, const std::string& where, int32_t area,
                  std::vector<HitPtr>* out) {
  QvrQueryField options = DistribQueryOptions();
  // Saved and restored for the same reason as in DocsScope: a query that runs inside another must
  // not redirect the outer query's hits.
  std::vector<HitPtr>* previous = gHits;
  gHits = out;
  const QvrReqRc rc = AdmDistribReq().queryApplGroup(s, group, where.c_str(), &options, nullptr, nullptr, kQueryFlag,
                                                     kNotesLetter, area, &keepHit);
  gHits = previous;
  return rc;
}

// Finds a field's position, which is also the index of its cell in a hit's values and in
// IndexValues. The answer is -1 for a missing group, a group without fields or an unknown name,
// and callers must test it before indexing.
int fieldIndex(const QvrAppGroupInfo* group, const char* name) {
  if (group == nullptr || group->fields == nullptr) return -1;
  for (int i = 0; i < group->fieldCount; ++i) {
    const QvrAppGroupField& f = group->fields[i];
    // The name is a fixed-size array that may be filled to its last byte, so its length is bounded
    // by the array and not by a terminator.
    const std::string fieldName(f.name, strnlen(f.name, sizeof f.name));
    if (QvrOs_StrCmp(fieldName.c_str(), name) == 0) return i;
  }
  return -1;
}

std::string appGroupName(const QvrAppGroupInfo* group) {
  return group != nullptr ? std::string(group->name, strnlen(group->name, sizeof group->name)) : std::string();
}

// The group's documents the WHERE clause finds in the file area; false
// after the query's message.
bool queryFiles(QvrSession* s, QvrAppGroupInfo* group, const std::string& where, std::vector<HitPtr>* hits) {
  const QvrReqRc rc = runQuery(s, group, where, kFileArea, hits);
  return AdmCheckServerRc(rc, appGroupName(group).c_str(), ids::kTextQueryExists, ids::kTextQueryNotFound, s) == 0;
}

// Deletes each hit, each failure shown. The result is 1 when the last one
// went (lastDecides), else only when every one went.
int deleteHits(QvrSession* s, QvrAppGroupInfo* group, const std::vector<HitPtr>& hits, const char* name, int existsText,
               int notFoundText, bool lastDecides) {
  // A failure does not stop the loop. With three hits of which the second fails, lastDecides gives
  // 1, because the third went, and otherwise the result is 0. No hits at all count as success.
  bool lastFailed = false, anyFailed = false;
  for (const HitPtr& h : hits) {
    const QvrReqRc rc = AdmDistribReq().deleteDocument(s, group, h.get());
    lastFailed = AdmCheckServerRc(rc, name, existsText, notFoundText, s) != 0;
    anyFailed = anyFailed || lastFailed;
  }
  return (lastDecides ? lastFailed : anyFailed) ? 0 : 1;
}

// The index values of a store: one cell per field of the group, texts kept
// alive beside them.
class IndexValues {
 public:
  // The group must not be null, and it must outlive this object. The cells start out zeroed, so a
  // field that nothing fills is sent as zero or as a null text.
  explicit IndexValues(const QvrAppGroupInfo* group) : group_(group), cells_(group->fieldCount) {}
  void text(const char* field, std::string_view value, size_t max = 0) {
    const int i = fieldIndex(group_, field);
    if (i < 0) return;
    // The value is cut to max characters and to the field's own byte length. The copy lives in a
    // deque because push_back leaves existing elements where they are; in a vector, growth could
    // move the strings and leave earlier cells pointing at freed memory.
    texts_.push_back(DistribCut(value, max, group_->fields[i].stringLen));
    cells_[static_cast<size_t>(i)].s = texts_.back().data();
  }
  // The logged-on user's id in the field's kind.
  void user(const char* field, const QvrSession* s) {
    const int i = fieldIndex(group_, field);
    if (i < 0 || s == nullptr) return;
    const char type = group_->fields[i].type;
    const int32_t uid = s->logonInfo != nullptr ? s->logonInfo->uid : 0;
    // The group decides how the user is recorded: a text field gets the logon name, any other kind
    // the numeric uid, which is 0 when the session has no logon information.
    if (type == 'S' || type == 'T') {
      text(field, std::string(s->userId, strnlen(s->userId, sizeof s->userId)));
    } else {
      number(i, type, uid);
    }
  }
  // The value a stored document carries, unchanged.
  void copy(const char* field, const QvrAppGroupInfo* from, const QvrDocRecord* hit) {
    // The field is looked up in both groups, since its position may differ between them. Texts are
    // copied and cut again, so the cell does not depend on the hit staying alive; other kinds are
    // taken over as the whole cell.
    const int i = fieldIndex(group_, field);
    const int j = fieldIndex(from, field);
    if (i < 0 || j < 0 || hit == nullptr || hit->values == nullptr) return;
    const char type = from->fields[j].type;
    if (type == 'S' || type == 'T') {
      const char* v = hit->values[j].s;
      text(field, v != nullptr ? v : "");
    } else {
      cells_[static_cast<size_t>(i)] = hit->values[j];
    }
  }
  void day(const char* field, int32_t value) {
    const int i = fieldIndex(group_, field);
    if (i >= 0) cells_[static_cast<size_t>(i)].i = value;
  }
  // The pointer, and the text pointers inside the cells, hold just as long as this object, so it
  // must outlive the store call that reads them.
  QvrValue* cells() { return cells_.data(); }

 private:
  void number(int i, char type, int64_t value) {
    QvrValue& c = cells_[static_cast<size_t>(i)];
    // The type letter selects the member of the value that is written; DistribHitText reads the
    // same letters from the same members, and the two must stay in step.
    switch (type) {
      case 'N': c.n = static_cast<int16_t>(value); break;
      case 'B': c.b = value; break;
      case 'D': c.d = static_cast<double>(value); break;
      default: c.i = static_cast<int32_t>(value); break;
    }
  }
  const QvrAppGroupInfo* group_;
  std::vector<QvrValue> cells_;
  std::deque<std::string> texts_;
};

std::string iniQuoted(std::string_view v) {
  std::string out;
  out.reserve(v.size() + 2);
  out += '"';
  out += v;
  out += '"';
  return out;
}

// The buffer is zeroed and one byte longer than the size passed on, so the text taken from it is
// terminated even when the value fills that size. A missing key gives def.
std::string readKey(const char* text, const char* section, const std::string& key, const char* def, uint32_t size) {
  std::vector<char> buffer(size + 1, '\0');
  QvrProf_GetStringFromText(section, key.c_str(), def, buffer.data(), size, text);
  return std::string(buffer.data());
}

// Without its one pair of enclosing double quotes.
std::string_view unquoted(std::string_view field) {
  // The length test keeps a lone quote character as it is; it would otherwise match as both the
  // opening and the closing quote.
  if (field.size() >= 2 && field.front() == '"' && field.back() == '"') return field.substr(1, field.size() - 2);
  return field;
}

// The text is passed by address because setting a key may replace the buffer; a caller must not
// hold on to an older copy of the pointer.
bool set(char** text, const char* section, const std::string& key, const std::string& value) {
  return QvrProf_SetStringInText(section, key.c_str(), value.c_str(), text) == QVRPROF_OK;
}

// Writes one section; false when a value was refused.
bool writeSection(char** text, int category, const std::vector<DistribEntry>& entries) {
  const char* section = kDistribSections[category].name;
  // NUMBER is written even for an empty category, as "0". The entries follow under the keys 1 to
  // NUMBER, which is how readSection finds them again.
  if (!set(text, section, "NUMBER", iniQuoted(std::to_string(entries.size())))) return false;
  for (size_t k = 0; k < entries.size(); ++k) {
    const DistribEntry& e = entries[k];
    const std::string n = std::to_string(k + 1);
    std::string value;
    switch (category) {
      // A user without data is stored as the bare text with no trailing comma; readSection turns a
      // value without a comma into an entry with empty data.
      case kDdUsers: value = e.data.empty() ? e.text : e.text + "," + e.data; break;
      case kDdGroups:
      case kDdFolders:
      case kDdFontMaps: value = e.text; break;
      case kDdLabels: {
        // The record splits into kind, AVN, MF and eight fields, f[0] to f[10]. A first entry "L1"
        // of kind LAB gives 1="L1,LAB", MF1 from f[2] and F11 to F18 from f[3] to f[10]. The parts
        // are still quoted from the record, so they are written without iniQuoted.
        const std::vector<std::string> f = DistribSplitLabelRecord(e.data);
        const std::string_view kind = unquoted(f[0]);
        value = e.text + "," + std::string(kind.empty() ? "LAB" : kind);
        // AVN carries no entry number: the section has one, each label entry overwrites it and the
        // last one stays. An empty value is stored as "0".
        if (!set(text, section, "AVN", f[1] == "\"\"" ? iniQuoted("0") : f[1])) return false;
        if (!set(text, section, "MF" + n, f[2])) return false;
        for (int i = 1; i <= 8; ++i) {
          // The field index is one digit, so the key stays unambiguous for longer entry numbers:
          // F113 is field 3 of entry 11.
          if (!set(text, section, "F" + n + std::to_string(i), f[static_cast<size_t>(2 + i)])) return false;
        }
        break;
      }
      // Queries, clients and files get the comma even when their data is empty.
      default: value = e.text + "," + e.data; break;
    }
    if (!set(text, section, n, iniQuoted(value))) return false;
  }
  return true;
}

void readSection(const char* text, int category, std::vector<DistribEntry>* out) {
  const char* section = kDistribSections[category].name;
  const uint32_t size = kDistribSections[category].buffer;
  long count = std::strtol(readKey(text, section, "NUMBER", "0", kNumberBuffer).c_str(), nullptr, 10);
  // Text without a leading number reads as 0, and a negative or huge count is brought into range,
  // so the loop below is bounded whatever the text holds.
  count = std::clamp(count, 0L, kMaxEntries);
  out->clear();
  for (long k = 1; k <= count; ++k) {
    const std::string n = std::to_string(k);
    const std::string value = readKey(text, section, n, "", size);
    DistribEntry e;
    // Groups, folders and font mappings are stored as a name alone, so a comma in one belongs to
    // the name. Other values split at the first comma: "Q1,a,b" becomes the text Q1 and the data
    // "a,b", so data may hold commas and the text before it may not.
    const bool whole = category == kDdGroups || category == kDdFolders || category == kDdFontMaps;
    const size_t comma = whole ? std::string::npos : value.find(',');
    e.text = value.substr(0, comma);
    std::string data = comma == std::string::npos ? std::string() : value.substr(comma + 1);
    if (category == kDdLabels) {
      // A label value without a comma counts as kind LAB. Together with the keys of its own number
      // and the section's one AVN it is rebuilt into the eleven-part record that writeSection
      // splits.
      const std::string kind = comma == std::string::npos ? "LAB" : data;
      const std::string avn = readKey(text, section, "AVN", "", kAvnBuffer);
      const std::string mf = readKey(text, section, "MF" + n, "", kMfBuffer);
      std::array<std::string, 8> fields;
      for (int i = 1; i <= 8; ++i)
        fields[static_cast<size_t>(i - 1)] = readKey(text, section, "F" + n + std::to_string(i), "", kFieldBuffer);
      data = DistribLabelRecord(kind, avn, mf, fields);
    }
    e.data = std::move(data);
    out->push_back(std::move(e));
  }
}

}  // namespace

// ---- The definition text ---------------------------------------------------------

std::string DistribLabelRecord(std::string_view kind, std::string_view avn, std::string_view mf,
                               const std::array<std::string, 8>& fields) {
  // Writes the parts in the order DistribSplitLabelRecord returns them. That function cuts at
  // commas without regard to quotes, so a part must not contain one if it is to come back
  // unchanged.
  std::string out = iniQuoted(kind) + "," + iniQuoted(avn) + "," + iniQuoted(mf);
  for (const std::string& f : fields) out += "," + iniQuoted(f);
  return out;
}

std::vector<std::string> DistribSplitLabelRecord(std::string_view record) {
  std::vector<std::string> fields;
  size_t start = 0;
  // The result has exactly eleven parts, so callers index f[0] to f[10] without a check. A shorter
  // record is filled up with empty quoted parts, anything past the eleventh part is dropped, and
  // an empty part is normalised to a pair of quotes.
  while (fields.size() < 11) {
    const size_t comma = record.find(',', start);
    fields.emplace_back(record.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  while (fields.size() < 11) fields.emplace_back("\"\"");
  for (std::string& f : fields)
    if (f.empty()) f = "\"\"";
  return fields;
}

const char* DistribLabelKind(std::string_view path) {
  // The search covers the whole path and ignores case, so BTW in a folder name decides the kind
  // just as it does in the file's extension.
  std::string upper(path);
  for (char& c : upper) c = static_cast<char>(QvrOs_CharToUpper(c));
  return upper.find("BTW") != std::string::npos ? "BTW" : "LAB";
}

// On success the caller owns *text and releases it with std::free; on failure the partial text is
// already freed and *text is null. A category count below the full number leaves the later
// sections out, and a count of 0 succeeds with *text still null.
bool DistribWriteText(const DistribEntries& entries, int categoryCount, char** text) {
  *text = nullptr;
  for (int c = 0; c < categoryCount && c < kDdCategoryCount; ++c) {
    if (!writeSection(text, c, entries[static_cast<size_t>(c)])) {
      std::free(*text);
      *text = nullptr;
      return false;
    }
  }
  return true;
}

// A null text reads like an empty one, with no entries anywhere. Categories at or beyond
// categoryCount are cleared too, so entries from an earlier read do not survive.
void DistribReadText(const char* text, int categoryCount, DistribEntries* entries) {
  const char* t = text != nullptr ? text : "";
  for (int c = 0; c < kDdCategoryCount; ++c) {
    if (c < categoryCount)
      readSection(t, c, &(*entries)[static_cast<size_t>(c)]);
    else
      (*entries)[static_cast<size_t>(c)].clear();
  }
}

// Same layout and ownership as DistribWriteText, with a single section: two members A and B give
// NUMBER="2", 1="A" and 2="B".
bool DistribWriteGroupText(const std::vector<std::string>& members, char** text) {
  *text = nullptr;
  const char* section = "DISTRIBUTION FILES";
  bool ok = set(text, section, "NUMBER", iniQuoted(std::to_string(members.size())));
  for (size_t k = 0; ok && k < members.size(); ++k) ok = set(text, section, std::to_string(k + 1), iniQuoted(members[k]));
  if (!ok) {
    std::free(*text);
    *text = nullptr;
  }
  return ok;
}

std::vector<std::string> DistribReadGroupText(const char* text) {
  const char* t = text != nullptr ? text : "";
  const char* section = "DISTRIBUTION FILES";
  long count = std::strtol(readKey(t, section, "NUMBER", "0", kNumberBuffer).c_str(), nullptr, 10);
  count = std::clamp(count, 0L, kMaxEntries);
  std::vector<std::string> members;
  // A number whose key is missing still adds an empty member, so the result has as many members as
  // the clamped NUMBER says.
  for (long k = 1; k <= count; ++k) members.push_back(readKey(t, section, std::to_string(k), "", kGroupMemberBuffer));
  return members;
}

// ---- Helpers -------------------------------------------------------------------

std::string DistribCut(std::string_view text, size_t maxChars, size_t maxBytes) {
  // Moves forward one UTF-8 character at a time and stops before one that would break either
  // limit; a limit of 0 is no limit. For "aéb", four bytes long, maxBytes 2 gives "a", because é
  // would end at byte 3, while maxChars 2 gives "aé".
  size_t chars = 0, end = 0;
  while (end < text.size()) {
    size_t next = end + 1;
    while (next < text.size() && (static_cast<unsigned char>(text[next]) & 0xC0) == 0x80) ++next;
    if ((maxChars != 0 && chars + 1 > maxChars) || (maxBytes != 0 && next > maxBytes)) break;
    ++chars;
    end = next;
  }
  return std::string(text.substr(0, end));
}

// Doubles each single quote, so it's becomes it''s and a name with an apostrophe stays inside its
// quotes in the WHERE clause. The surrounding quotes are left to the caller.
std::string AdmSqlQuoted(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out;
}

std::string DistribWorkFolder() {
  // A TEMP that is set but empty counts as unset, and the install folder is used.
  if (const char* temp = std::getenv("TEMP"); temp != nullptr && *temp != '\0') return temp;
  return GuiEnv().installFolder;
}

// Returns an empty string when no name could be made, which callers must treat as failure. The
// name handed back by the call is heap memory and is freed once copied.
std::string DistribNewTempFile() {
  const std::string folder = DistribWorkFolder();
  char* name = QvrOs_TempFileName(folder.empty() ? nullptr : folder.c_str(), "QVR");
  if (name == nullptr) return {};
  std::string out = name;
  std::free(name);
  return out;
}

std::string& DistribWorkFile() {
  static std::string path;
  return path;
}

bool DistribNewWorkFile() {
  DistribWorkFile() = DistribNewTempFile();
  return !DistribWorkFile().empty();
}

// Deletes the file but leaves the path set; DistribNewWorkFile replaces it before the next
// transfer.
void DistribRemoveWorkFile() {
  if (!DistribWorkFile().empty()) std::remove(DistribWorkFile().c_str());
}

bool DistribWriteWorkFile(const char* content) {
  // There is no O_CREAT, so the file must already exist from DistribNewWorkFile, and O_NOFOLLOW
  // makes the open fail if the path's last part is a symbolic link.
  const int fd = ::open(DistribWorkFile().c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW);
  const size_t size = content != nullptr ? std::strlen(content) : 0;
  bool written = fd >= 0 && content != nullptr;
  // A write may take just part of the data, so the loop goes on from where the last one stopped.
  // Null content skips the loop and is reported as a failed write.
  for (size_t at = 0; written && at < size;) {
    const ssize_t n = ::write(fd, content + at, size - at);
    written = n > 0;
    if (written) at += static_cast<size_t>(n);
  }
  // A failing close counts as a failed write, because some file systems report a write error no
  // earlier than that.
  if (fd >= 0 && ::close(fd) != 0) written = false;
  if (!written) AdmShowError(ids::kTextWriteIncomplete, {GuiArgText(DistribWorkFile().c_str())});
  return written;
}

// The byte length of a text field, or 0 when the group has no such field; DistribCut takes a 0 as
// no limit.
uint16_t DistribFieldLength(const QvrAppGroupInfo* group, const char* field) {
  if (group == nullptr || group->fields == nullptr) return 0;
  for (int i = 0; i < group->fieldCount; ++i) {
    const std::string n(group->fields[i].name, strnlen(group->fields[i].name, sizeof group->fields[i].name));
    if (QvrOs_StrCmp(n.c_str(), field) == 0) return group->fields[i].stringLen;
  }
  return 0;
}

int32_t DistribToday() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // The local date goes through text and the range parser to obtain the day number in the
  // library's own form; the low end of the parsed range is that day. If parsing fails the result
  // is 0.
  char text[16];
  std::strftime(text, sizeof text, "%m/%d/%y", &local);
  int64_t low = 0, high = 0;
  if (QvrTime_ParseRange(text, "%m/%d/%y", QVR_DATE_DAY, &low, &high) != 0) return 0;
  return static_cast<int32_t>(low);
}

QvrQueryField DistribQueryOptions() {
  // The option is set by its byte offset within the block, so a change in the structure's size has
  // to stop the build here.
  static_assert(sizeof(QvrQueryField) == 40, "the options block is 40 bytes");
  QvrQueryField options;
  std::memset(&options, 0, sizeof options);
  reinterpret_cast<unsigned char*>(&options)[19] = 'I';
  return options;
}

// ---- Requests --------------------------------------------------------------------

namespace {
QvrReqRc realRetrieve(const QvrRetrieveDocCall* call) { return QvrReq_RetrieveDocFromNode(call); }
AdmDistribRequests realRequests() {
  return {&QvrReq_GetStorageSet, &QvrReq_FreeStorageSet, &QvrReq_QueryApplGroup, &realRetrieve,
          &QvrReq_StoreDocument, &QvrReq_DeleteDocument, &QvrReq_Cancel};
}
}  // namespace

// The server calls of this code go through one replaceable table. The calls that list and fetch
// application groups are in a different one, AdmRequests(), and AdmResetDistribRequests does not
// touch it.
AdmDistribRequests& AdmDistribReq() {
  static AdmDistribRequests requests = realRequests();
  return requests;
}

void AdmResetDistribRequests() { AdmDistribReq() = realRequests(); }

AdmServerNode*& AdmDistribNodeOverride() {
  static AdmServerNode* node = nullptr;
  return node;
}

// A node set as the override takes precedence over the one selected in the object list.
AdmServerNode* AdmDistribCurrentNode() {
  if (AdmDistribNodeOverride() != nullptr) return AdmDistribNodeOverride();
  return AdmSelectedServerNode();
}

// The pointers are tested one by one because a load can stop halfway and leave a group cached
// without its storage set.
AdmDistribCache::~AdmDistribCache() {
  if (labelSet != nullptr) AdmDistribReq().freeStorageSet(labelSet);
  if (mapSet != nullptr) AdmDistribReq().freeStorageSet(mapSet);
  if (labelGroup != nullptr) QvrReq_FreeAppGroupInfo(labelGroup);
  if (mapGroup != nullptr) QvrReq_FreeAppGroupInfo(mapGroup);
}

// Created on first use and kept on the node, so all document objects working on that node share
// the loaded groups. The node must not be null.
AdmDistribCache& AdmDistribCacheOf(AdmServerNode* node) {
  if (!node->distribCache) node->distribCache = std::make_shared<AdmDistribCache>();
  return *node->distribCache;
}

// Gives any field as text, with numbers in decimal form. A missing field, a hit without values and
// a null text all give an empty string, so callers cannot tell these apart.
std::string DistribHitText(const QvrAppGroupInfo* group, const QvrDocRecord* hit, const char* field) {
  const int i = fieldIndex(group, field);
  if (i < 0 || hit == nullptr || hit->values == nullptr) return {};
  const QvrValue& v = hit->values[i];
  switch (group->fields[i].type) {
    case 'S':
    case 'T': return v.s != nullptr ? v.s : "";
    case 'N': return std::to_string(v.n);
    case 'B': return std::to_string(v.b);
    case 'D': return std::to_string(v.d);
    default: return std::to_string(v.i);
  }
}

namespace {
// The entry keeps the hit beside its texts because retrieving, replacing or deleting the document
// later needs the server's own record.
AdmDistribNode listEntry(const QvrAppGroupInfo* group, const HitPtr& hit) {
  AdmDistribNode d;
  d.ddName = DistribHitText(group, hit.get(), "dd_name");
  d.ddInfo = DistribHitText(group, hit.get(), "dd_info");
  d.ddType = DistribHitText(group, hit.get(), "dd_type");
  d.hit = hit;
  return d;
}

const char* inListOf(const QvrSession* s) { return s != nullptr && s->logonInfo != nullptr ? s->logonInfo->inList : nullptr; }
}  // namespace

int AdmEnsureDistribDefsLoaded() {
  AdmServerNode* node = AdmDistribCurrentNode();
  if (node == nullptr) return 0;
  // The flag says that a load was tried, not that it worked: after a failed first load, later
  // calls answer 1 and the list stays empty.
  if (node->distribDefsLoaded) return 1;
  // Set whatever the load gives: a server without the group is not asked again.
  node->distribDefsLoaded = true;
  return AdmLoadDistribDefs() == 0 ? 1 : 0;
}

// Answers 0 for success and 1 for failure, the reverse of AdmEnsureDistribDefsLoaded, which
// converts it.
int AdmLoadDistribDefs() {
  AdmServerNode* node = AdmDistribCurrentNode();
  if (node == nullptr || node->session == nullptr) return 1;
  if (node->distribGroupId == 0) {
    AdmShowError(ids::kTextNoSystemGroup, {GuiArgText(kDistribFgGroup)});
    return 1;
  }
  AdmBusyScope busy(ids::kBusyListing);
  QvrSession* s = node->session;
  QvrAppGroupInfo* group = nullptr;
  QvrReqRc rc = AdmRequests().getApplGroup(s, node->distribGroupId, inListOf(s), &group);
  if (AdmCheckServerRc(rc, kDistribFgGroup, ids::kTextGroupExists, ids::kTextGroupNotFound, s) != 0 ||
      group == nullptr) {
    if (group != nullptr) QvrReq_FreeAppGroupInfo(group);
    return 1;
  }
  // The old group is released once its replacement is in hand, so a request that failed above
  // leaves the node with the group it had.
  if (node->distribGroup != nullptr && node->distribGroup != group) QvrReq_FreeAppGroupInfo(node->distribGroup);
  node->distribGroup = group;
  std::vector<HitPtr> hits;
  rc = runQuery(s, group, "WHERE dd_type='F' OR dd_type='G'", kDefArea, &hits);
  // Hits are taken into the list before the query's code is checked, so those delivered ahead of
  // an error are kept.
  for (const HitPtr& h : hits) node->distribDefs.push_back(listEntry(group, h));
  if (AdmCheckServerRc(rc, appGroupName(group).c_str(), ids::kTextQueryExists, ids::kTextQueryNotFound, s) != 0)
    return 1;
  return 0;
}

// ---- AdmDistribDocs -------------------------------------------------------------

AdmDistribDocs::AdmDistribDocs(AdmServerNode* node) : node_(node != nullptr ? node : AdmDistribCurrentNode()) {}

AdmDistribDocs::~AdmDistribDocs() {
  if (fd_ >= 0) ::close(fd_);
}

QvrSession* AdmDistribDocs::session() const { return node_ != nullptr ? node_->session : nullptr; }

// The source name set by the caller wins over the list's first selected row. With neither, the
// result is empty, which StoreDefinition replaces with the new name and DeleteStoredDefinition
// looks up as it is.
std::string AdmDistribDocs::selectedName() const {
  if (!sourceName.empty()) return sourceName;
  CAdminListView* list = CAdminListView::Instance();
  if (list == nullptr) return {};
  const std::vector<int> rows = list->selectedRows();
  if (rows.empty()) return {};
  std::string n = list->row(rows.front()).name;
  if (n.size() > kDistribNameMax) n.resize(kDistribNameMax);
  return n;
}

bool AdmDistribDocs::hasFontMapGroup() const {
  return node_ != nullptr && node_->distribCache && node_->distribCache->mapGroup != nullptr;
}

// The answer is 1 on every path, so failure travels by other means: writeError_ is set, the
// session's request is cancelled and retrieveInto reads the flag afterwards. Once it is set,
// further chunks are not written.
int AdmDistribDocs::onData(const void* buffer, uint32_t count) {
  if (count == 0 || buffer == nullptr) return 1;
  const char* p = static_cast<const char*>(buffer);
  size_t left = count;
  while (left > 0 && !writeError_) {
    const ssize_t n = fd_ >= 0 ? ::write(fd_, p, left) : -1;
    // A signal that interrupts the write is no error, and the same piece is tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      writeError_ = true;
      break;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  if (writeError_) {
    if (session() != nullptr) AdmDistribReq().cancel(session());
  } else {
    // Set after a whole chunk has been written, so empty chunks do not count and retrieveInto can
    // recognise a document without data.
    gotData_ = true;
  }
  return 1;
}

int AdmDistribDocs::onRead(void** buffer, uint32_t* count) {
  *buffer = nullptr;
  *count = 0;
  if (fd_ < 0) return 0;
  // The server gets a pointer into buffer_, which stays valid until the next call overwrites it. A
  // file of one and a half chunks is handed over as a full chunk, a half one and then a count of
  // 0.
  buffer_.resize(kDistribChunk);
  ssize_t n;
  do {
    n = ::read(fd_, buffer_.data(), kDistribChunk);
  } while (n < 0 && errno == EINTR);
  if (n > 0) {
    *buffer = buffer_.data();
    *count = static_cast<uint32_t>(n);
    return 0;
  }
  if (n < 0) {
    // A document cut short must not be stored as though it were whole.
    readError_ = true;
    if (session() != nullptr) AdmDistribReq().cancel(session());
  }
  // The request layer may read the file once more from its start.
  ::lseek(fd_, 0, SEEK_SET);
  return 0;
}

int AdmDistribDocs::retrieveInto(QvrAppGroupInfo* group, QvrStorageSetInfo* set, QvrDocRecord* hit,
                                 const std::string& path, const std::string& shownName) {
  QvrSession* s = session();
  // The file must exist already, as there is no O_CREAT, and its old content is dropped before the
  // first chunk arrives.
  fd_ = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW);
  if (fd_ < 0) {
    AdmShowError(ids::kTextFileNotOpened, {GuiArgText(path.c_str())});
    return 0;
  }
  gotData_ = false;
  writeError_ = false;
  // Starts as a failure so that a group without an application, for which no request is made, is
  // still reported by the check below.
  QvrReqRc rc = QVR_RC_FAILURE;
  if (group->apps != nullptr && group->appCount > 0) {
    QvrRetrieveDocCall call{};
    call.session = s;
    call.group = group;
    call.app = &group->apps[0];
    call.set = set;
    call.doc = hit;
    call.view = group->apps[0].docType;
    call.compression = 'N';
    call.notes = 'N';
    call.data = &writeData;
    // onData reaches this object through gDocs, so the scope has to be open before the request
    // starts.
    DocsScope scope(this);
    rc = AdmDistribReq().retrieveDoc(&call);
  }
  const int failed =
      AdmCheckServerRc(rc, appGroupName(group).c_str(), ids::kTextGroupExists, ids::kTextGroupNotFound, s);
  const bool closed = ::close(fd_) == 0;
  fd_ = -1;
  // The server succeeded but sent nothing: the empty file is removed, so a caller that opens the
  // path finds no file.
  if (failed == 0 && !gotData_ && !writeError_) {
    std::remove(path.c_str());
    AdmShowError(ids::kTextNoData, {GuiArgText(shownName.c_str())});
  }
  if (!closed || writeError_) AdmShowError(ids::kTextWriteIncomplete, {GuiArgText(path.c_str())});
  return failed == 0 ? 1 : 0;
}

QvrReqRc AdmDistribDocs::storeFrom(QvrAppGroupInfo* group, QvrStorageSetInfo* set, QvrValue* values,
                                   const std::string& path) {
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) {
    AdmShowError(ids::kTextFileNotOpened, {GuiArgText(path.c_str())});
    // -1 means that the file could not be opened and the message has been shown. Callers must test
    // for it before AdmCheckServerRc, which would report the failure a second time.
    return -1;
  }
  buffer_.assign(kDistribChunk, '\0');
  readError_ = false;
  const uint8_t compression =
      group->apps != nullptr && group->appCount > 0 ? static_cast<uint8_t>(group->apps[0].docCompType) : 0;
  QvrReqRc rc;
  {
    DocsScope scope(this);
    rc = AdmDistribReq().storeDocument(session(), group, set, values, nullptr, 'N', compression, &readData);
  }
  // A read error cancels the request, but the code that comes back may still be good; readError_
  // turns it into a failure.
  if (rc == QVR_RC_OK && readError_) rc = QVR_RC_FAILURE;
  ::close(fd_);
  fd_ = -1;
  buffer_.clear();
  buffer_.shrink_to_fit();
  return rc;
}

int AdmDistribDocs::RetrieveDefinition(const char* defName, char type) {
  if (node_ == nullptr || node_->distribGroup == nullptr || defName == nullptr) return 0;
  AdmBusyScope busy(ids::kBusyRetrieving);
  QvrAppGroupInfo* group = node_->distribGroup;
  const AdmDistribNode* found = nullptr;
  // Both the type letter and the name must match, since the list holds definitions of type F and
  // groups of type G that may share a name.
  for (const AdmDistribNode& d : node_->distribDefs) {
    if (!d.ddType.empty() && d.ddType[0] == type && QvrOs_StrCmp(d.ddName.c_str(), defName) == 0) {
      found = &d;
      break;
    }
  }
  if (found == nullptr || !found->hit) {
    // Not in the list: a definition nobody stored yet reads empty.
    AdmShowError(ids::kTextNoData, {GuiArgText(defName)});
    return 0;
  }
  // An own reference keeps the record alive for the whole retrieval, even if the list drops its
  // entry meanwhile.
  const HitPtr hit = found->hit;
  QvrStorageSetInfo* set = nullptr;
  QvrReqRc rc = AdmDistribReq().getStorageSet(session(), group->sid, nullptr, &set);
  if (AdmCheckServerRc(rc, appGroupName(group).c_str(), ids::kTextStorageSetFailed, ids::kTextStorageSetMissing,
                       session()) != 0) {
    if (set != nullptr) AdmDistribReq().freeStorageSet(set);
    return 0;
  }
  const int ok = retrieveInto(group, set, hit.get(), DistribWorkFile(), defName);
  if (set != nullptr) AdmDistribReq().freeStorageSet(set);
  return ok;
}

// Runs the whole path: new work file, retrieval into it, reading it back, removal. content is left
// alone when the retrieval fails and becomes empty when the document had no data, because the file
// is then gone.
int AdmDistribDocs::ReadStoredDefinition(const std::string& defName, char type, std::string* content) {
  if (!DistribNewWorkFile()) {
    AdmShowError(ids::kTextFileNotOpened, {GuiArgText(DistribWorkFolder().c_str())});
    return 0;
  }
  const int ok = RetrieveDefinition(defName.c_str(), type);
  if (ok) {
    std::ifstream in(DistribWorkFile(), std::ios::binary);
    content->assign(std::istreambuf_iterator<char>(in), {});
  }
  DistribRemoveWorkFile();
  return ok;
}

int AdmDistribDocs::WriteStoredDefinition(char type, const std::function<bool(char**)>& makeText) {
  if (!DistribNewWorkFile()) {
    AdmShowError(ids::kTextFileNotOpened, {GuiArgText(DistribWorkFolder().c_str())});
    return 0;
  }
  char* content = nullptr;
  int ok = 0;
  // makeText hands over heap text that is freed here. When it answers false it must have released
  // its own text, as DistribWriteText does, because that branch frees nothing.
  if (makeText(&content)) {
    if (DistribWriteWorkFile(content)) ok = StoreDefinition(type);
    std::free(content);
  } else {
    AdmShowError(ids::kTextWriteIncomplete, {GuiArgText(DistribWorkFile().c_str())});
  }
  DistribRemoveWorkFile();
  return ok;
}

// Stores the work file, which must have been written before, under name and info. An update stores
// the new document first, then deletes the old one, and a query afterwards brings the node's list
// up to date.
int AdmDistribDocs::StoreDefinition(char type) {
  if (node_ == nullptr || node_->distribGroup == nullptr) return 0;
  AdmBusyScope busy(ids::kBusyStoring);
  QvrAppGroupInfo* group = node_->distribGroup;
  QvrSession* s = session();
  QvrStorageSetInfo* set = nullptr;
  QvrReqRc rc = AdmDistribReq().getStorageSet(s, group->sid, nullptr, &set);
  if (AdmCheckServerRc(rc, appGroupName(group).c_str(), ids::kTextStorageSetFailed, ids::kTextStorageSetMissing, s) !=
      0) {
    if (set != nullptr) AdmDistribReq().freeStorageSet(set);
    return 0;
  }
  const bool update = mode == 2;
  const std::string typeText(1, type);
  // The document this store replaces: the hit kept in the list.
  HitPtr old;
  if (update) {
    // An update may rename, so the old document is sought under the name it was opened with. The
    // new name serves when no source is known, and if nothing matches the store just adds a
    // document.
    const std::string source = selectedName().empty() ? name : selectedName();
    for (const AdmDistribNode& d : node_->distribDefs)
      if (!d.ddType.empty() && d.ddType[0] == type && QvrOs_StrCmp(d.ddName.c_str(), source.c_str()) == 0) {
        old = d.hit;
        break;
      }
  }
  // A replaced document passes its dd_userid on, so an update keeps the recorded user; a new one
  // gets the logged-on user. The date is today's in both cases.
  IndexValues values(group);
  values.text("dd_name", name, kDistribNameMax);
  values.text("dd_info", info, kDistribInfoMax);
  values.text("dd_type", typeText);
  if (old)
    values.copy("dd_userid", group, old.get());
  else
    values.user("dd_userid", s);
  values.day("dd_date", DistribToday());
  values.text("dd_codepage", "A");

  rc = storeFrom(group, set, values.cells(), DistribWorkFile());
  if (rc == -1) {
    AdmDistribReq().freeStorageSet(set);
    return 0;
  }
  int failed = AdmCheckServerRc(rc, name.c_str(), ids::kTextStoreExists, ids::kTextStoreNotFound, s);
  if (failed == 0 && old) {
    // The new document is on the server: only now may the old one go, so a
    // refused store never loses the definition.
    const QvrReqRc drc = AdmDistribReq().deleteDocument(s, group, old.get());
    // If the old document cannot be deleted, the message is shown and its entry stays in the list,
    // matching what is still on the server. The result does not change, because the new document
    // is stored.
    if (AdmCheckServerRc(drc, name.c_str(), ids::kTextDeleteExists, ids::kTextDeleteNotFound, s) == 0) {
      auto& defs = node_->distribDefs;
      // Entries are matched by the hit itself and not by name, since other documents may carry the
      // same name.
      defs.erase(std::remove_if(defs.begin(), defs.end(), [&](const AdmDistribNode& d) { return d.hit == old; }),
                 defs.end());
    }
  }
  if (failed == 0) {
    // The store hands back no record, so the document is queried again to get the hit that later
    // retrievals and deletes need.
    std::vector<HitPtr> hits;
    const std::string where = "WHERE dd_name='" + AdmSqlQuoted(name) + "' AND dd_type='" + typeText + "'";
    // The query answers every stored document of the name; those the list
    // already holds are not added twice.
    rc = runQuery(s, group, where, kDefArea, &hits);
    for (const HitPtr& h : hits) {
      AdmDistribNode entry = listEntry(group, h);
      auto& defs = node_->distribDefs;
      // A fresh query gives new record objects for known documents, so pointers cannot be
      // compared; the records' contents are.
      const bool known = std::any_of(defs.begin(), defs.end(), [&](const AdmDistribNode& d) {
        return d.hit && QvrReq_CompareHitRecords(group, d.hit.get(), group, h.get()) == 0;
      });
      if (!known) defs.push_back(std::move(entry));
    }
    failed = AdmCheckServerRc(rc, appGroupName(group).c_str(), ids::kTextQueryExists, ids::kTextQueryNotFound, s);
    if (failed == 0 && !hits.empty()) {
      const AdmDistribNode last = listEntry(group, hits.back());
      if (CAdminListView* list = CAdminListView::Instance()) {
        // A new definition, whether added or copied, gets its own row; an update changes the
        // description of the selected row.
        if (mode == 0 || mode == 8) {
          list->AddObjectRow(0, last.ddName.c_str(), kAdmDistribDefs, last.ddInfo.c_str());
        } else if (update) {
          const std::vector<int> rows = list->selectedRows();
          if (!rows.empty()) list->SetRowDescription(rows.front(), last.ddInfo.c_str());
        }
      }
    }
  }
  AdmDistribReq().freeStorageSet(set);
  return failed == 0 ? 1 : 0;
}

// Deletes the definition that selectedName gives; name serves for the message alone. A definition
// missing from the node's list answers 0 without a message.
int AdmDistribDocs::DeleteStoredDefinition(char type) {
  if (node_ == nullptr || node_->distribGroup == nullptr) return 0;
  const std::string target = selectedName();
  auto& defs = node_->distribDefs;
  auto it = std::find_if(defs.begin(), defs.end(), [&](const AdmDistribNode& d) {
    return !d.ddType.empty() && d.ddType[0] == type && QvrOs_StrCmp(d.ddName.c_str(), target.c_str()) == 0;
  });
  if (it == defs.end() || !it->hit) return 0;
  // This has to be a copy and not a reference into the list: remove_if moves entries while its
  // test still compares against this pointer.
  const HitPtr hit = it->hit;
  const QvrReqRc rc = AdmDistribReq().deleteDocument(session(), node_->distribGroup, hit.get());
  if (AdmCheckServerRc(rc, name.empty() ? target.c_str() : name.c_str(), ids::kTextDeleteExists,
                       ids::kTextDeleteNotFound, session()) != 0)
    return 0;
  defs.erase(std::remove_if(defs.begin(), defs.end(), [&](const AdmDistribNode& d) { return d.hit == hit; }),
             defs.end());
  return 1;
}

// Answers 0 when the group and its storage set are loaded, 1 after a failure, and -1 when the
// server has no such group and it is not required. The last case shows no message of its own.
int AdmDistribDocs::loadGroup(const char* wanted, bool required, QvrAppGroupInfo** group,
                              QvrStorageSetInfo** set) {
  QvrSession* s = session();
  if (s == nullptr) return 1;
  char* condition = QvrReq_MakeNameCondition(wanted);
  // Without the reset, a listing that finds nothing would leave the id of an earlier search, and
  // the wrong group would be loaded.
  gFoundId = 0;
  QvrReqRc rc = AdmRequests().listApplGroups(s, 0, inListOf(s), condition, 0, &keepGroupId);
  std::free(condition);
  if (AdmCheckServerRc(rc, "", ids::kTextListGroupsExist, ids::kTextListGroupsNone, s) != 0) return 1;
  if (gFoundId <= 0) {
    if (!required) return -1;
    AdmShowError(ids::kTextNoSystemGroup, {GuiArgText(wanted)});
    return 1;
  }
  // Fetched into a local so that a failed request leaves the caller's cached group untouched.
  QvrAppGroupInfo* record = nullptr;
  rc = AdmRequests().getApplGroup(s, gFoundId, inListOf(s), &record);
  if (AdmCheckServerRc(rc, wanted, ids::kTextGroupExists, ids::kTextGroupNotFound, s) != 0 || record == nullptr) {
    if (record != nullptr) QvrReq_FreeAppGroupInfo(record);
    return 1;
  }
  if (*group != nullptr) QvrReq_FreeAppGroupInfo(*group);
  *group = record;
  if (*set == nullptr) {
    rc = AdmDistribReq().getStorageSet(s, record->sid, nullptr, set);
    if (AdmCheckServerRc(rc, appGroupName(record).c_str(), ids::kTextStorageSetFailed, ids::kTextStorageSetMissing,
                         s) != 0) {
      // The set is dropped and nulled so that a later call asks for it again; the group fetched
      // above stays in the cache.
      if (*set != nullptr) AdmDistribReq().freeStorageSet(*set);
      *set = nullptr;
      return 1;
    }
  }
  return 0;
}

int AdmDistribDocs::LoadLabelGroup() {
  if (node_ == nullptr) return 0;
  AdmDistribCache& cache = AdmDistribCacheOf(node_);
  return loadGroup(kDistribLabelGroup, true, &cache.labelGroup, &cache.labelSet) == 0 ? 1 : 0;
}

// Passes loadGroup's answer through, so 0 is success here while LoadLabelGroup answers 1 for
// success. The -1 lets a caller tell a server without font mappings from a failed request.
int AdmDistribDocs::LoadFontMapGroup() {
  if (node_ == nullptr) return 1;
  AdmDistribCache& cache = AdmDistribCacheOf(node_);
  return loadGroup(kDistribFontMapGroup, false, &cache.mapGroup, &cache.mapSet);
}

// Fetches the source definition's label into a temporary file, so that it can be stored again
// under another definition by StoreLabelDoc.
int AdmDistribDocs::CopyLabelDoc() {
  if (node_ == nullptr) return 0;
  AdmBusyScope busy(ids::kBusyLabelCopy);
  AdmDistribCache& cache = AdmDistribCacheOf(node_);
  if (cache.labelGroup == nullptr && !LoadLabelGroup()) return 0;
  const std::string path = DistribNewTempFile();
  if (path.empty()) {
    AdmShowError(ids::kTextFileNotOpened, {GuiArgText(DistribWorkFolder().c_str())});
    return 0;
  }
  std::vector<HitPtr> hits;
  const std::string where =
      "WHERE dd_name='" + AdmSqlQuoted(labelName) + "' AND dd_info='" + AdmSqlQuoted(sourceName) + "'";
  if (!queryFiles(session(), cache.labelGroup, where, &hits)) {
    std::remove(path.c_str());
    return 0;
  }
  // A definition whose label has no stored document is not an error: the answer is 1 and
  // pendingLabelFile stays as it was.
  if (hits.empty()) {
    std::remove(path.c_str());
    return 1;
  }
  // The group can be in the cache without its set when an earlier load failed between the two, so
  // the set is asked for separately.
  if (cache.labelSet == nullptr) {
    const QvrReqRc rc = AdmDistribReq().getStorageSet(session(), cache.labelGroup->sid, nullptr, &cache.labelSet);
    if (AdmCheckServerRc(rc, appGroupName(cache.labelGroup).c_str(), ids::kTextStorageSetFailed,
                         ids::kTextStorageSetMissing, session()) != 0) {
      std::remove(path.c_str());
      return 0;
    }
  }
  if (!retrieveInto(cache.labelGroup, cache.labelSet, hits.back().get(), path, labelName)) {
    std::remove(path.c_str());
    return 0;
  }
  // From here the file belongs to this object. tempCopy marks it as a copy made here, which
  // StoreLabelDoc removes after use.
  pendingLabelFile = path;
  tempCopy = true;
  return 1;
}

int AdmDistribDocs::StoreLabelDoc(const char* path, const char* defName) {
  if (node_ == nullptr || path == nullptr || defName == nullptr) return 0;
  AdmBusyScope busy(ids::kBusyLabelStore);
  const std::string file = path;
  // Called on each way out below. It deletes the file only if CopyLabelDoc made it; a label file
  // given from elsewhere stays on disk.
  auto dropCopy = [&] {
    if (tempCopy) {
      std::remove(file.c_str());
      tempCopy = false;
    }
  };
  // An update first removes the label documents stored under the name the definition had before,
  // which a rename may have changed. If that fails, nothing is stored.
  if (mode == 2 && !DeleteLabelDocs(nullptr, sourceName.empty() ? defName : sourceName.c_str())) {
    dropCopy();
    return 0;
  }
  AdmDistribCache& cache = AdmDistribCacheOf(node_);
  if (cache.labelGroup == nullptr && !LoadLabelGroup()) {
    dropCopy();
    return 0;
  }
  // In the label and font-mapping groups dd_info holds the name of the owning definition, not a
  // description. The lookups and deletes by dd_info depend on it.
  IndexValues values(cache.labelGroup);
  values.text("dd_name", labelName);
  values.text("dd_type", "L");
  values.text("dd_info", defName);
  values.user("dd_userid", session());
  values.day("dd_date", DistribToday());
  const QvrReqRc rc = storeFrom(cache.labelGroup, cache.labelSet, values.cells(), file);
  dropCopy();
  if (rc == -1) return 0;
  return AdmCheckServerRc(rc, defName, ids::kTextStoreExists, ids::kTextStoreNotFound, session()) == 0 ? 1 : 0;
}

// The first parameter is not used: labels are deleted by definition name alone. A definition
// without labels counts as done and answers 1.
int AdmDistribDocs::DeleteLabelDocs(const char*, const char* defName) {
  if (node_ == nullptr || defName == nullptr) return 0;
  AdmBusyScope busy(ids::kBusyLabelDelete);
  AdmDistribCache& cache = AdmDistribCacheOf(node_);
  if (cache.labelGroup == nullptr && !LoadLabelGroup()) return 0;
  std::vector<HitPtr> hits;
  if (!queryFiles(session(), cache.labelGroup, "WHERE dd_info='" + AdmSqlQuoted(defName) + "'", &hits)) return 0;
  // Every label document of the definition goes, not only the last one, and
  // one that stays fails the delete: the definition must not go without it.
  return deleteHits(session(), cache.labelGroup, hits, defName, ids::kTextLabelDeleteExists, ids::kTextLabelDeleteNotFound,
                    false);
}

int AdmDistribDocs::RetrieveFontMapDoc(const char* mapping, const char* defName, std::string* pathOut) {
  if (node_ == nullptr || mapping == nullptr || pathOut == nullptr) return 0;
  (void)defName;
  AdmBusyScope busy(ids::kBusyMapRetrieve);
  AdmDistribCache& cache = AdmDistribCacheOf(node_);
  if (cache.mapGroup == nullptr && LoadFontMapGroup() != 0) return 0;
  *pathOut = DistribNewTempFile();
  if (pathOut->empty()) {
    AdmShowError(ids::kTextFileNotOpened, {GuiArgText(DistribWorkFolder().c_str())});
    return 0;
  }
  // The document is looked up under sourceName, the definition the mapping is taken from; defName
  // plays no part. *pathOut is already set, so a 0 from here on can still leave a temporary file
  // for the caller to remove.
  std::vector<HitPtr> hits;
  const std::string where =
      "WHERE dd_name='" + AdmSqlQuoted(mapping) + "' AND dd_info='" + AdmSqlQuoted(sourceName) + "'";
  if (!queryFiles(session(), cache.mapGroup, where, &hits)) return 0;
  if (hits.empty()) return 0;
  if (cache.mapSet == nullptr) {
    const QvrReqRc rc = AdmDistribReq().getStorageSet(session(), cache.mapGroup->sid, nullptr, &cache.mapSet);
    if (AdmCheckServerRc(rc, appGroupName(cache.mapGroup).c_str(), ids::kTextStorageSetFailed,
                         ids::kTextStorageSetMissing, session()) != 0)
      return 0;
  }
  return retrieveInto(cache.mapGroup, cache.mapSet, hits.front().get(), *pathOut, mapping);
}

int AdmDistribDocs::StoreFontMapDoc(const char* mapping, const char* defName, const char* path) {
  if (node_ == nullptr || mapping == nullptr || defName == nullptr || path == nullptr) return 0;
  AdmBusyScope busy(ids::kBusyMapStore);
  AdmDistribCache& cache = AdmDistribCacheOf(node_);
  if (cache.mapGroup == nullptr && LoadFontMapGroup() != 0) return 0;
  // The mapping is stored in upper case; the copy is needed because the conversion works in place,
  // and the message below still shows the name as given.
  std::string upper = mapping;
  QvrOs_StrUpper(upper.data());
  IndexValues values(cache.mapGroup);
  values.text("dd_name", upper);
  values.text("dd_type", "C");
  values.text("dd_info", defName);
  values.user("dd_userid", session());
  values.day("dd_date", DistribToday());
  const QvrReqRc rc = storeFrom(cache.mapGroup, cache.mapSet, values.cells(), path);
  if (rc == -1) return 0;
  return AdmCheckServerRc(rc, mapping, ids::kTextMapStoreExists, ids::kTextMapStoreNotFound, session()) == 0 ? 1 : 0;
}

int AdmDistribDocs::DeleteFontMapDocs(const char* mapping, const char* defName) {
  if (node_ == nullptr || defName == nullptr) return 0;
  AdmBusyScope busy(ids::kBusyMapDelete);
  AdmDistribCache& cache = AdmDistribCacheOf(node_);
  if (cache.mapGroup == nullptr && LoadFontMapGroup() != 0) return 0;
  // With a mapping M1 and a definition D1 the clause is WHERE dd_name='M1' AND dd_info='D1'. A
  // null or empty mapping drops the first condition, so all font-mapping documents of the
  // definition are deleted.
  const std::string where = mapping != nullptr && *mapping != '\0'
                                ? "WHERE dd_name='" + AdmSqlQuoted(mapping) + "' AND dd_info='" +
                                      AdmSqlQuoted(defName) + "'"
                                : "WHERE dd_info='" + AdmSqlQuoted(defName) + "'";
  std::vector<HitPtr> hits;
  if (!queryFiles(session(), cache.mapGroup, where, &hits)) return 0;
  // Unlike the label delete, the last document alone decides the result; an earlier failure is
  // shown but does not make the answer 0.
  return deleteHits(session(), cache.mapGroup, hits, defName, ids::kTextMapDeleteExists, ids::kTextMapDeleteNotFound,
                    true);
}
