// Table access of the local archive: reading keys and lists, the verified
// write, the id counters, folder creation and the confinement of names read
// from the archive to their folders.
#include <cerrno>
#include <charconv>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <sys/stat.h>

#include "tav/cs/local/local_state.h"
#include "tav/cs/rt/qvrprof.h"

namespace ostrell::local {
namespace {

// The longest value the verified write can confirm: a longer one comes back cut, compares unequal
// and is answered as not confirmed.
constexpr uint32_t kReadBackLimit = 32767;
// The number part of a load id runs from 1 to this value, then starts again at 1 with the next
// suffix.
constexpr int64_t kLoadIdLimit = 999999;

// Counts the damage met by this thread and is never set back: a DamageWatch compares two looks at
// it. Being per thread, it keeps damage met by one session's call from failing a call that runs on
// another thread.
thread_local uint64_t tDamage = 0;

// Any section at all: see listSectionOf.
constexpr const char* kAnySection = "";

// The list section that the catalogue's writers give each of these tables
// from the archive's start, so that a table without it was emptied or cut:
// without its user list nobody logs on, without its group lists a user would
// fall out of the groups whose restrictions bind him, and without the
// folder, group, application, storage-set and system lists the archive would
// read as one that holds none. Folder applications have no list: the table is written only when a
// folder names the applications it shows, so one without any section was
// emptied, and its folders would show every application of their groups.
const char* listSectionOf(std::string_view file) {
  static const std::pair<const char*, const char*> kLists[] = {
      {"user.tbl", "USERS"},           {"group.tbl", "GROUPS"},
      {"fol.tbl", "FOLDERS"},          {"ag.tbl", "APPLICATION_GROUPS"},
      {"app.tbl", "APPLICATIONS"},     {"ss.tbl", "STORAGE_SETS"},
      {"system.tbl", "SYSTEM"},        {"folagapp.tbl", kAnySection}};
  for (const auto& [name, section] : kLists) {
    if (file == name) return section;
  }
  // Null means that no section is required, so such a table may even be an empty file.
  return nullptr;
}

// Checks the text in one pass, and a single bad line condemns the whole table. A null listSection
// asks for no section, an empty one for any section, and another text for the section of exactly
// that name.
bool soundText(std::string_view text, const char* listSection) {
  if (text.empty()) return listSection == nullptr;
  // The loop below relies on this as well: with a final '\n' its search for the end of a line
  // always succeeds.
  if (text.back() != '\n') return false;  // the writers end every line; a cut file does not
  bool listFound = listSection == nullptr;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    for (char c : line) {
      const auto u = static_cast<unsigned char>(c);
      // Bytes from 0x80 up pass, so names in the archive's code page are no damage.
      if ((u < 0x20 && c != '\t' && c != '\r') || u == 0x7F) return false;
    }
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    size_t first = line.find_first_not_of(" \t");
    if (first == std::string_view::npos || line[0] == ';') continue;
    // A header must start in the first column. An indented "[USERS]" falls through to the key test
    // and is refused there for want of a '='.
    if (line[0] == '[') {
      const size_t close = line.find(']');
      if (close == std::string_view::npos || close == 1) return false;
      // listSection may be dereferenced here because listFound starts out true when it is null.
      if (!listFound && (*listSection == '\0' || line.substr(1, close - 1) == listSection)) listFound = true;
      continue;
    }
    const size_t eq = line.find('=');
    // A key line needs a name before its '=': "A=" passes, while "=5" and a line without '=' do
    // not.
    if (eq == std::string_view::npos || line.find_first_not_of(" \t") == eq) return false;
  }
  return listFound;
}

// The verdict on a table together with the file's identity, size and time when it was reached. It
// holds only while all four still match; a table replaced by a new file normally shows another
// inode.
struct Health {
  dev_t dev;
  ino_t ino;
  off_t size;
  int64_t mtime;
  bool sound;
};

// Guards the cache, which all threads and archives share. Both are statics inside functions, so
// they are built at first use and do not depend on the order in which source files are
// initialised.
std::mutex& healthMutex() {
  static std::mutex m;
  return m;
}
std::map<std::string, Health>& healthCache() {
  static std::map<std::string, Health> cache;
  return cache;
}

// Turns CR LF line ends into LF, so that no value ends in a CR. A CR that stands elsewhere is
// kept.
std::string normalise(std::string text) {
  // An ini text cannot carry a NUL byte (such a table was refused already).
  if (text.find('\0') != std::string::npos) return {};
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out += text[i];
  }
  return out;
}

std::string fmt(int64_t v) { return std::to_string(v); }

}  // namespace

// Answers from the cache while the file is unchanged, and otherwise reads and checks it. The mutex
// is not held during the read, so a slow medium holds up no other thread; two threads may then
// check the same file, and the later one stores its verdict.
bool tableSound(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return true;  // a missing table has no keys; that is no damage
  // Kept in nanoseconds, so that two writes within one second that leave the same size can still
  // be told apart.
  const int64_t mtime = int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec;
  {
    std::lock_guard g(healthMutex());
    auto it = healthCache().find(path);
    if (it != healthCache().end() && it->second.dev == st.st_dev && it->second.ino == st.st_ino &&
        it->second.size == st.st_size && it->second.mtime == mtime) {
      // A known damaged table counts again each time it is met, so every later call on it fails
      // too, but the message is not printed again.
      if (!it->second.sound) ++tDamage;
      return it->second.sound;
    }
  }
  const size_t slash = path.find_last_of('/');
  const std::string_view file = std::string_view(path).substr(slash == std::string::npos ? 0 : slash + 1);
  // Anything but a regular file, a folder for instance, is not opened and counts as damaged.
  const std::optional<std::string> text = S_ISREG(st.st_mode) ? readFile(path) : std::nullopt;
  const bool sound = text && soundText(*text, listSectionOf(file));
  std::lock_guard g(healthMutex());
  // The stamp was taken before the read. If the file was replaced in between, the stored stamp is
  // the old one and the next call checks again.
  healthCache()[path] = Health{st.st_dev, st.st_ino, st.st_size, mtime, sound};
  if (!sound) {
    ++tDamage;
    std::fprintf(stderr, "ostrell: the archive table %s is damaged; nothing is read from it\n", path.c_str());
  }
  return sound;
}

void noteDamage(const std::string& what) {
  ++tDamage;
  std::fprintf(stderr, "ostrell: damaged archive table entry: %s\n", what.c_str());
}

// For use after a listed id failed to read: it loads the table again to tell a missing section
// from a section that lacks a key.
bool noteMissingSection(const std::string& table, int32_t id) {
  if (TableText(table).hasSection(std::to_string(id))) return false;
  noteDamage(table + " has no section [" + std::to_string(id) + "] for an id its list names");
  return true;
}

void noteFileDamage(const std::string& path) {
  ++tDamage;
  std::fprintf(stderr, "ostrell: the archive file %s is damaged or cut short; nothing more is read from it\n",
               path.c_str());
}

uint64_t damageCount() { return tDamage; }

std::optional<std::string> readFile(const std::string& path, size_t limit) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string data;
  char buf[65536];
  // The last, partly filled block sets the stream's fail state, so the loop goes by the bytes read
  // and not by the state. The limit cuts what is appended.
  while (data.size() < limit && in.read(buf, sizeof buf).gcount() > 0) {
    data.append(buf, std::min(static_cast<size_t>(in.gcount()), limit - data.size()));
  }
  // A read error gives nothing at all, so a caller never takes half a file for the whole.
  if (in.bad()) return std::nullopt;
  return data;
}

TableText::TableText(const std::string& path) {
  // For a damaged table the text stays empty, and every later get answers as if the key were
  // missing.
  if (!tableSound(path)) return;
  if (auto data = readFile(path)) text_ = normalise(std::move(*data));
}

std::optional<std::string> TableText::get(const char* section, const char* key, size_t limit) const {
  // One character more than the limit, for the terminating NUL. The length returned then cuts the
  // buffer to the value.
  std::string out(limit + 1, '\0');
  uint32_t n = QvrProf_GetStringFromText(section, key, nullptr, out.data(), static_cast<uint32_t>(out.size()),
                                         text_.c_str());
  if (n == 0) return std::nullopt;
  out.resize(n);
  return out;
}

bool TableText::hasSection(const std::string& section) const {
  // With no key the question is about the section itself, and only the answer "1" counts as
  // present.
  char out[4];
  QvrProf_GetStringFromText(section.c_str(), nullptr, "", out, sizeof out, text_.c_str());
  return std::strcmp(out, "1") == 0;
}

std::optional<std::string> readValue(const std::string& path, const std::string& section, const char* key,
                                     size_t limit) {
  // Each call checks the table and then goes to the file by its path. Two calls may therefore see
  // two versions of it; a TableText keeps several keys to one.
  if (!tableSound(path)) return std::nullopt;
  std::string out(limit + 1, '\0');
  uint32_t n = QvrProf_GetString(section.c_str(), key, nullptr, out.data(), static_cast<uint32_t>(out.size()),
                                 path.c_str());
  if (n == 0) return std::nullopt;
  out.resize(n);
  return out;
}

// Does not ask tableSound, so a damaged file still gives the names that can be made out. A header
// may be indented, one without ']' is skipped, and a last line without '\n' counts.
std::vector<std::string> sectionNames(const std::string& path) {
  std::vector<std::string> names;
  auto text = readFile(path);
  if (!text) return names;
  size_t pos = 0;
  while (pos < text->size()) {
    size_t end = text->find('\n', pos);
    if (end == std::string::npos) end = text->size();
    std::string_view line(text->data() + pos, end - pos);
    pos = end + 1;
    const size_t first = line.find_first_not_of(" \t");
    if (first == std::string_view::npos || line[first] != '[') continue;
    const size_t close = line.find(']', first);
    if (close != std::string_view::npos) names.emplace_back(line.substr(first + 1, close - first - 1));
  }
  return names;
}

std::optional<int64_t> toNumber(const std::optional<std::string>& text) {
  return toNumber(text, INT64_MIN, INT64_MAX);
}

// A missing text is passed on as missing and is no damage. A text that is there but is empty, has
// trailing letters ("12x"), overflows or lies outside the range is counted as damage.
std::optional<int64_t> toNumber(const std::optional<std::string>& text, int64_t low, int64_t high) {
  if (!text) return std::nullopt;
  std::string_view t(*text);
  while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
  while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.remove_suffix(1);
  int64_t value = 0;
  // std::from_chars accepts a minus sign but no plus, so a leading '+' is stepped over.
  const char* first = t.data() + (!t.empty() && t.front() == '+' ? 1 : 0);
  const auto [end, ec] = std::from_chars(first, t.data() + t.size(), value);
  if (t.empty() || ec != std::errc() || end != t.data() + t.size() || value < low || value > high) {
    noteDamage("the number \"" + *text + "\"");
    return std::nullopt;
  }
  return value;
}

std::optional<int64_t> readNumber(const std::string& path, const std::string& section, const char* key) {
  return toNumber(readValue(path, section, key, 64));
}

// Empty items are dropped and blanks are kept: "1,,2," gives "1" and "2", and an empty text gives
// no items.
std::vector<std::string> splitList(const std::string& text) {
  std::vector<std::string> items;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(',', start);
    if (end == std::string::npos) end = text.size();
    if (end > start) items.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return items;
}

std::optional<std::vector<std::string>> readList(const std::string& path, const std::string& section,
                                                 const char* key) {
  auto text = readValue(path, section, key, 32767);
  if (!text) return std::nullopt;
  return splitList(*text);
}

std::optional<std::vector<int32_t>> readIdList(const std::string& path, const std::string& section,
                                               const char* key) {
  auto items = readList(path, section, key);
  if (!items) return std::nullopt;
  std::vector<int32_t> ids;
  ids.reserve(items->size());
  for (const std::string& item : *items) {
    auto id = toNumber(item, 0, INT32_MAX);  // ids are never negative
    // One bad item refuses the whole list. A shortened list would look valid and silently leave
    // out an id.
    if (!id) return std::nullopt;
    ids.push_back(static_cast<int32_t>(*id));
  }
  return ids;
}

std::string joinIds(const std::vector<int32_t>& ids) {
  std::string out;
  for (int32_t id : ids) {
    if (!out.empty()) out += ',';
    out += std::to_string(id);
  }
  return out;
}

int plainWrite(const std::string& path, const std::string& section, const char* key, const std::string& value) {
  return QvrProf_WriteString(section.c_str(), key, value.c_str(), path.c_str());
}

QvrReqRc verifiedWrite(const std::string& path, const std::string& section, const char* key,
                       const std::string& value) {
  return QvrLocal_WriteTableValue(section.c_str(), key, value.c_str(), path.c_str());
}

bool isSafeName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name) {
    if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
  }
  return true;
}

std::optional<std::string> joinInside(const std::string& folder, std::string_view name) {
  if (!isSafeName(name)) return std::nullopt;
  std::string path = folder;
  // An empty folder gets no '/', which would turn the name into a path from the root.
  if (!path.empty() && path.back() != '/') path += '/';
  path += name;
  return path;
}

}  // namespace ostrell::local

using namespace ostrell::local;

namespace {

// Hands out the stored value and stores the next: with SEG_ID at 7 the caller gets 7 and 8 is
// written. The caller must hold the lock with Change::Yes, or two programs could draw the same id.
// The result is set before the write, so it counts only when the call succeeds.
QvrReqRc nextCounter(const std::string& path, const std::string& section, const char* key,
                     std::optional<int64_t> def, int32_t* out) {
  // Only a missing counter starts at its first value: a damaged one, or one
  // in a damaged table, would hand out ids again that are in use. Ids are
  // never negative: a counter past the last id would hand out negative
  // ones, which no id list of the archive takes.
  if (!tableSound(path)) return QVR_RC_FAILURE;
  std::optional<int64_t> value = def;
  if (auto text = readValue(path, section, key, 64)) {
    // This replaces the default too, so a damaged value fails below and does not start the counter
    // again. The upper bound leaves room for the 1 added to it.
    value = toNumber(text, 0, INT32_MAX - 1);
  }
  if (!value) return QVR_RC_FAILURE;
  *out = static_cast<int32_t>(*value);
  return verifiedWrite(path, section, key, fmt(static_cast<int32_t>(*value) + int64_t{1}));
}

}  // namespace

extern "C" {

// Writes a value and reads it back. A null value removes the key, and a null key with a null value
// removes the whole section, as deleteResources does.
QvrReqRc QvrLocal_WriteTableValue(const char* section, const char* key, const char* value, const char* tablePath) {
  if (section == nullptr || tablePath == nullptr) return QVR_RC_FAILURE;
  if (key == nullptr && value != nullptr) return QVR_RC_FAILURE;
  std::string stored;
  bool quoted = false;
  if (value != nullptr) {
    quoted = value[0] == '"';
    // Reading takes one pair of quotes off, so a value is stored inside a pair that keeps its
    // outer blanks. A value that already begins with a quote is stored as it stands.
    stored = (value[0] == '\0' || quoted) ? std::string(value) : '"' + std::string(value) + '"';
  }
  if (QvrProf_WriteString(section, key, value != nullptr ? stored.c_str() : nullptr, tablePath) != 0)
    return QVR_RC_FAILURE;
  // A removal and an empty value are not read back; the store's own answer is the result.
  if (value == nullptr || value[0] == '\0') return QVR_RC_OK;

  std::string back(kReadBackLimit + 1, '\0');
  uint32_t n = QvrProf_GetString(section, key, "", back.data(), static_cast<uint32_t>(back.size()), tablePath);
  back.resize(n);
  std::string expected(value);
  // A value that came with quotes is compared without them, since reading drops them: "abc" in
  // quotes must come back as abc.
  if (quoted) expected = expected.size() >= 2 ? expected.substr(1, expected.size() - 2) : std::string();
  return QvrOs_StrCmp(back.c_str(), expected.c_str()) == 0 ? QVR_RC_OK : QVR_RC_NOT_CONFIRMED;
}

// Builds a load id from a number and a three-letter suffix. A group with neither key starts at
// 1FAA and goes on with 2FAA; 999999FAA is followed by 1GAA.
QvrReqRc QvrLocal_NextLoadId(QvrSession* session, int32_t agid, char out[QVR_LOCAL_LOAD_ID_SIZE]) {
  LocalSession* ls = builtSession(session);
  if (ls == nullptr || out == nullptr) return QVR_RC_FAILURE;
  ArchiveLock lock(ls, Change::Yes);
  const std::string& ag = tablePath(*ls, Table::Ag);
  const std::string section = std::to_string(agid);
  int64_t loadId = readNumber(ag, section, "LOAD_ID").value_or(1);
  std::string suffix = readValue(ag, section, "LOAD_ID_SUFFIX", 64).value_or("FAA");
  if (suffix.size() != 3) return QVR_RC_FAILURE;
  char text[64];
  int len = std::snprintf(text, sizeof text, "%" PRId64 "%.*s", loadId, 3, suffix.c_str());
  // The terminating NUL must fit as well, so a length equal to the size is already too long.
  if (len < 0 || len >= QVR_LOCAL_LOAD_ID_SIZE) return QVR_RC_FAILURE;

  int64_t value = loadId + 1;
  bool stepped = false;
  if (value > kLoadIdLimit) {
    size_t i = 0;
    // Steps the suffix like a counter whose first letter moves fastest. A Z goes back to F and
    // carries to the next letter: "FAA" becomes "GAA", and "ZAA" becomes "FBA". The index reaches
    // the end only when all three were Z.
    for (; i < suffix.size(); ++i) {
      if (suffix[i] == 'Z') {
        suffix[i] = 'F';
        continue;
      }
      ++suffix[i];
      break;
    }
    if (i == suffix.size()) return QVR_RC_FAILURE;  // ZZZ: the load ids of this group are used up
    value = 1;
    stepped = true;
  }
  if (stepped) {
    // The suffix goes before the number. If the call stops between the two writes, the next id is
    // 999999 with the new suffix, which is unused; the other order would give out 1FAA a second
    // time.
    if (QvrReqRc rc = verifiedWrite(ag, section, "LOAD_ID_SUFFIX", suffix); rc != QVR_RC_OK) return rc;
  }
  std::memcpy(out, text, static_cast<size_t>(len) + 1);
  return verifiedWrite(ag, section, "LOAD_ID", fmt(value));
}

QvrReqRc QvrLocal_NextSegmentId(QvrSession* session, int32_t agid, int32_t* out) {
  LocalSession* ls = builtSession(session);
  if (ls == nullptr || out == nullptr) return QVR_RC_FAILURE;
  ArchiveLock lock(ls, Change::Yes);
  return nextCounter(tablePath(*ls, Table::Ag), std::to_string(agid), "SEG_ID", 1, out);
}

QvrReqRc QvrLocal_NextSystemCounter(int32_t* out, const char* key) {
  LocalSession* ls = builtSession(nullptr);
  if (ls == nullptr || out == nullptr || key == nullptr) return QVR_RC_FAILURE;
  ArchiveLock lock(ls, Change::Yes);
  // No default is passed, so a key missing from the system table fails and no counter is started.
  return nextCounter(tablePath(*ls, Table::System), "SYSTEM", key, std::nullopt, out);
}

QvrReqRc QvrLocal_NextCdId(QvrSession* session, int32_t* out) {
  if (out == nullptr) return QVR_RC_FAILURE;
  *out = 0;
  LocalSession* ls = builtSession(session);
  if (ls == nullptr) return QVR_RC_FAILURE;
  ArchiveLock lock(ls, Change::Yes);
  int32_t value = 0;
  // Drawn into a local first, because nextCounter sets its result before the write is confirmed;
  // out thus stays 0 on every failure.
  QvrReqRc rc = nextCounter(tablePath(*ls, Table::System), "SYSTEM", "CDID", std::nullopt, &value);
  if (rc == QVR_RC_OK) *out = value;
  return rc;
}

QvrReqRc QvrLocal_NextAppCount(int32_t* out) {
  LocalSession* ls = builtSession(nullptr);
  if (ls == nullptr || out == nullptr) return QVR_RC_FAILURE;
  ArchiveLock lock(ls, Change::Yes);
  return nextCounter(tablePath(*ls, Table::System), "SYSTEM", "APP_CNT", 1, out);
}

// Makes each folder of the path that is followed by a '/'. For "a/b/c.tbl" these are a and a/b;
// the last part is taken as a file name. The result counts the folders newly made, so 0 can also
// mean that all of them existed.
int QvrLocal_MakeDirs(const char* path) {
  if (path == nullptr) return 0;
  const std::string p(path);
  int made = 0;
  for (size_t i = 0; i < p.size(); ++i) {
    if (p[i] != '/') continue;
    if (i == 0 || p[i - 1] == '/') continue;
    // A "." component names a folder that is already there, so it is passed over.
    if (p[i - 1] == '.' && (i == 1 || p[i - 2] == '/')) continue;
    const std::string folder = p.substr(0, i);
    if (::mkdir(folder.c_str(), 0777) == 0) {
      ++made;
    } else if (errno != EEXIST && errno != EACCES && errno != ENOENT) {
      break;
    }
  }
  return made;
}

}  // extern "C"

namespace ostrell::local {

char* heapText(std::string_view text) {
  char* p = static_cast<char*>(std::malloc(text.size() + 1));
  if (p == nullptr) return nullptr;
  text.copy(p, text.size());
  p[text.size()] = '\0';
  return p;
}

std::vector<int32_t> inListIds(const char* inList) {
  std::vector<int32_t> ids;
  if (inList == nullptr) return ids;
  std::string_view text(inList);
  size_t first = text.find_first_of("0123456789");
  // Nothing is left between the first digit and the last character when that digit is itself the
  // last one.
  if (first == std::string_view::npos || text.size() < 1 || first >= text.size() - 1) return ids;
  // For "IN (1,2,3)", ten characters long with the first digit at 4, this takes five characters,
  // "1,2,3", and leaves out the closing bracket.
  for (const std::string& item : splitList(std::string(text.substr(first, text.size() - 1 - first)))) {
    ids.push_back(static_cast<int32_t>(QvrOs_AtoI64(item.c_str())));
  }
  return ids;
}

}  // namespace ostrell::local
