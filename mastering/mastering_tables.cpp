// The definition tables of a staged folder, its view, indexer and
// preprocessor files, and the CD-ROM user who logs on to the volume.
//
// The tables are the local archive's: numbers in decimal, a letter as the
// decimal code of its character, section names that join decimal ids with
// "|", lists joined by ",". Each key is set with the profile functions'
// editor, so a table is made when missing and keys this library does not
// write stay as they were; each table is read and written once per run.
#include <sys/random.h>

#include <cerrno>
#include <charconv>
#include <cinttypes>
#include <cstdlib>
#include <string>
#include <vector>

#include "mastering/mastering_internal.h"
#include "mastering/qvrmst.h"
#include "tav/cs/os/qvros.h"

namespace ostrell::mastering {
namespace {

// The CD-ROM user's password, when QVRMSTR.INI names none.
constexpr const char* kDefaultPassword = "pavil";
constexpr const char* kUserDescription = "CD-ROM Client User";
constexpr int kUserUid = 2;

// The permissions the volume grants everyone (id 0).
constexpr int kAgIdPerms = 9;
constexpr int kAgDocPerms = 113;
constexpr int kAgAnnPerms = 119;
constexpr int kFolderPerms = 225;
constexpr int kFolderHits = -1;
constexpr char kAnnSearch = 'D';
constexpr char kStoredUncompressed = 'N';
constexpr char kStoredAsIs = 'D';
// The first byte of a view file: the option text follows it.
constexpr char kViewFileMarker = 1;

// The characters of a crypt(3) salt.
constexpr char kSaltAlphabet[] = "./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
constexpr unsigned kSaltChars = 64;

// Numbers the view, indexer and preprocessor files from 0 for as long as the
// library is loaded.
struct FileCounters {
  int view = 0;
  int indexer = 0;
  int preprocessor = 0;
};
FileCounters gCounters;

std::string num(long long v) { return std::to_string(v); }
std::string letter(char c) { return std::to_string(static_cast<unsigned char>(c)); }
std::string inQuotes(const std::string& text) { return '"' + text + '"'; }

// "%f" of the local archive's tables: six decimals and a full stop, whatever
// the program's locale says.
std::string sixDecimals(double v) {
  std::string out(32, '\0');
  for (;;) {
    auto r = std::to_chars(out.data(), out.data() + out.size(), v, std::chars_format::fixed, 6);
    if (r.ec == std::errc()) {
      out.resize(static_cast<std::size_t>(r.ptr - out.data()));
      return out;
    }
    out.resize(out.size() * 2);
  }
}

bool isDateQual(char q) { return q == 'C' || q == 'D' || q == 'T' || q == 'Z'; }

std::vector<std::string> splitItems(const std::string& list) {
  std::vector<std::string> items;
  if (list.empty()) return items;
  std::size_t from = 0;
  for (;;) {
    const std::size_t comma = list.find(',', from);
    items.push_back(list.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
    if (comma == std::string::npos) return items;
    from = comma + 1;
  }
}

std::string joinItems(const std::vector<std::string>& items) {
  std::string out;
  for (const std::string& item : items) {
    if (!out.empty()) out += ',';
    out += item;
  }
  return out;
}

// The id list with the id put before the first larger id, so a list kept
// this way stays in ascending order. Nothing when the id is listed already,
// or when the list could not be read whole.
std::optional<std::string> insertAscending(const std::optional<std::string>& list, uint32_t id) {
  if (!list) return std::nullopt;
  const std::string text = std::to_string(id);
  std::vector<std::string> items = splitItems(*list);
  for (const std::string& item : items) {
    if (item == text) return std::nullopt;
  }
  auto at = items.begin();
  while (at != items.end() && std::strtoll(at->c_str(), nullptr, 10) <= static_cast<long long>(id)) ++at;
  items.insert(at, text);
  return joinItems(items);
}

struct Tables {
  std::string folder;  // the table folder
  std::string path(const char* name) const { return joinPath(folder, name); }
};

// ---- The definition must be whole before anything is written -------------

bool groupIsWhole(const QvrAppGroupInfo& g) {
  if (g.fieldCount > 0 && g.fields == nullptr) return false;
  if (g.appCount > 0 && g.apps == nullptr) return false;
  for (uint16_t i = 0; i < g.fieldCount; ++i) {
    const QvrAppGroupField& f = g.fields[i];
    if (f.aliasNum > 0 && (f.internalValues == nullptr || f.externalValues == nullptr)) return false;
  }
  return true;
}

bool folderIsWhole(const QvrFolderInfo& f) {
  if (f.fieldCount > 0 && f.fields == nullptr) return false;
  if (f.groupCount > 0 && f.groups == nullptr) return false;
  for (uint16_t g = 0; g < f.groupCount; ++g) {
    if (!groupIsWhole(f.groups[g])) return false;
  }
  return true;
}

// ---- Group tables ---------------------------------------------------------

// The two group fields that serve folder field i in group g; an entry the
// caller did not give counts as none.
QvrFolderFieldMap fieldMap(const QvrFolderInfo& folder, uint16_t g, uint16_t i) {
  QvrFolderFieldMap none{QVR_FIELD_NONE, QVR_FIELD_NONE};
  if (folder.maps == nullptr) return none;
  const QvrFolderGroupMaps& maps = folder.maps[g];
  if (maps.entries == nullptr || i >= maps.count) return none;
  return maps.entries[i];
}

void writeFieldMaps(const QvrFolderInfo& folder, TableEdit& table) {
  for (uint16_t g = 0; g < folder.groupCount; ++g) {
    const std::string section = num(folder.fid) + '|' + num(folder.groups[g].agid);
    for (uint16_t i = 0; i < folder.fieldCount; ++i) {
      const QvrFolderFieldMap m = fieldMap(folder, g, i);
      table.set(section, num(i).c_str(), num(m.index1) + ',' + num(m.index2));
    }
  }
}

void writeAgFields(const QvrAppGroupInfo& group, TableEdit& table) {
  for (uint16_t i = 0; i < group.fieldCount; ++i) {
    const QvrAppGroupField& f = group.fields[i];
    const std::string section = num(group.agid) + '|' + num(i);
    table.set(section, "NAME", fieldText(f.name));
    table.set(section, "TYPE", letter(f.type));
    table.set(section, "QUAL", letter(f.qual));
    table.set(section, "MASK", num(static_cast<int16_t>(f.mask)));
    // Quoted, so that leading and trailing blanks survive the reader's trim.
    table.set(section, "STRIP", inQuotes(fieldText(f.strip)));
    table.set(section, "LEADING", inQuotes(fieldText(f.leading)));
    table.set(section, "TRAILING", inQuotes(fieldText(f.trailing)));
    if (f.type == 'S') {
      table.set(section, "STRING_TYPE", num(static_cast<unsigned char>(f.stringType)));
      table.set(section, "STRING_LEN", num(f.stringLen));
      table.set(section, "STRING_CASE", num(static_cast<unsigned char>(f.stringCase)));
    }
  }
}

void writeAgPermissions(const QvrAppGroupInfo& group, TableEdit& table) {
  table.set(num(group.agid), "IDS", "0");
  const std::string section = "0|" + num(group.agid);
  table.set(section, "ID_PERMS", num(kAgIdPerms));
  table.set(section, "DOC_PERMS", num(kAgDocPerms));
  table.set(section, "ANN_PERMS", num(kAgAnnPerms));
  table.set(section, "Q_RESTRICT", "\"\"");
}

void writeFieldAliases(const QvrAppGroupInfo& group, TableEdit& table) {
  for (uint16_t i = 0; i < group.fieldCount; ++i) {
    const QvrAppGroupField& f = group.fields[i];
    if (f.aliasNum == 0) continue;
    std::vector<std::string> internal, external;
    for (uint16_t v = 0; v < f.aliasNum; ++v) {
      internal.push_back(optText(f.internalValues[v]));
      external.push_back(optText(f.externalValues[v]));
    }
    const std::string section = num(group.agid) + '|' + num(i);
    table.set(section, "ALIAS_NUM", num(f.aliasNum));
    table.set(section, "INTERNAL", inQuotes(joinItems(internal)));
    table.set(section, "EXTERNAL", inQuotes(joinItems(external)));
  }
}

// ---- Applications and their files -----------------------------------------

// Writes a numbered file of an application; its bare name, or nothing when
// the text is empty or the file could not be written whole.
std::optional<std::string> writeNumberedFile(const char* prefix, const char* suffix, int& counter,
                                             const std::string& folder, const char* text, bool marker) {
  if (text == nullptr || *text == '\0') return std::string();
  char name[48];
  std::snprintf(name, sizeof name, "%s%04d%s", prefix, counter, suffix);
  std::string data;
  if (marker) data += kViewFileMarker;
  data += text;
  if (!replaceFile(joinPath(folder, name), data)) return std::nullopt;
  ++counter;
  return std::string(name);
}

char storedCompression(char appLetter, char compression) {
  if (compression != kStoredUncompressed) return appLetter;
  return appLetter == kStoredAsIs ? kStoredAsIs : kStoredUncompressed;
}

int writeApplication(const QvrAppInfo& app, TableEdit& table, const std::string& loadFolder,
                     const std::string& viewFolder, char compression) {
  auto list = insertAscending(table.list("APPLICATIONS", "APPLICATIONS"), app.aid);
  if (!list) return 0;
  table.set("APPLICATIONS", "APPLICATIONS", *list);
  const std::string section = num(app.aid);
  table.set(section, "NAME", fieldText(app.name));
  table.set(section, "DESCRIPTION", fieldText(app.description));
  table.set(section, "DOC_TYPE", letter(app.docType));
  table.set(section, "DOC_COMP_TYPE", letter(storedCompression(app.docCompType, compression)));
  table.set(section, "RES_COMP_TYPE", letter(storedCompression(app.resCompType, compression)));
  if (app.alias != nullptr && *app.alias != '\0') table.set(section, "ALIAS", app.alias);
  table.set(section, "PID", "0");
  table.set(section, "IDX_TYPE", letter(app.idxType));
  table.set(section, "COMP_OBJSIZE", num(app.compObjSize));
  if (auto name = writeNumberedFile("view", ".ugv", gCounters.view, viewFolder, app.options, true))
    table.set(section, "FIXED_VIEW", *name);
  if (auto name = writeNumberedFile("indx", ".api", gCounters.indexer, loadFolder, app.indexer, false))
    table.set(section, "INDEXER", *name);
  if (auto name = writeNumberedFile("prep", ".api", gCounters.preprocessor, loadFolder, app.preprocessor, false))
    table.set(section, "PREPROCESSOR", *name);
  return 1;
}

// ---- Folder tables --------------------------------------------------------

int writeFolderTable(const QvrFolderInfo& folder, const std::string& description, TableEdit& table) {
  auto list = insertAscending(table.list("FOLDERS", "FOLDERS"), folder.fid);
  if (!list) return 0;
  table.set("FOLDERS", "FOLDERS", *list);
  std::vector<std::string> groups;
  for (uint16_t g = 0; g < folder.groupCount; ++g) groups.push_back(num(folder.groups[g].agid));
  const std::string section = num(folder.fid);
  table.set(section, "NAME", fieldText(folder.name));
  table.set(section, "DESCRIPTION", description);
  table.set(section, "FLDS_NUM", num(folder.fieldCount));
  table.set(section, "ANN_SEARCH", letter(kAnnSearch));
  table.set(section, "APPLICATION_GROUPS", joinItems(groups));
  return 1;
}

int writeFolderFieldDefs(const QvrFolderInfo& folder, TableEdit& table) {
  for (uint16_t i = 0; i < folder.fieldCount; ++i) {
    const QvrFolderField& f = folder.fields[i];
    const std::string section = num(folder.fid) + '|' + num(i);
    table.set(section, "NAME", fieldText(f.name));
    table.set(section, "DESCRIPTION", fieldText(f.description));
    table.set(section, "TYPE", letter(f.type));
    table.set(section, "MAP_TYPE", num(f.mapType));
    table.set(section, "QUAL", letter(f.qual));
  }
  return 1;
}

// The default values of a field by its TYPE; nothing for another type.
std::optional<std::string> defaultValue(const QvrFolderField& f, const QvrValue& v) {
  switch (f.type) {
    case 'B': return num(v.b);
    case 'D': return sixDecimals(v.d);
    case 'I': return num(v.i);
    case 'N': return num(v.n);
    case 'S': return optText(v.s);
    default: return std::nullopt;
  }
}

int writeFolderFields(const QvrFolderInfo& folder, TableEdit& table, uint32_t uid) {
  table.set(num(folder.fid), "IDS", num(uid));
  table.set(num(folder.fid), "FLDS_NUM", num(folder.fieldCount));
  for (uint16_t i = 0; i < folder.fieldCount; ++i) {
    const QvrFolderField& f = folder.fields[i];
    const std::string section = num(uid) + '|' + num(folder.fid) + '|' + num(i);
    table.set(section, "QUERY_ORDER", num(f.queryOrder));
    table.set(section, "DSPL_ORDER", num(f.dsplOrder));
    table.set(section, "SORT_ORDER", num(f.sortOrder));
    table.set(section, "SORT_TYPE", num(static_cast<unsigned char>(f.sortType)));
    table.set(section, "USR_MASK", num(static_cast<int16_t>(f.usrMask)));
    table.set(section, "OPS", num(f.ops));
    table.set(section, "DEF_OP", num(f.defOp));
    if (auto d1 = defaultValue(f, f.defValue1)) {
      table.set(section, "DEF_VALUE1", *d1);
      table.set(section, "DEF_VALUE2", *defaultValue(f, f.defValue2));
    }
    switch (f.type) {
      case 'B':
        table.set(section, "MIN", num(f.range.b.min));
        table.set(section, "MAX", num(f.range.b.max));
        break;
      case 'D':
        table.set(section, "MIN", sixDecimals(f.range.d.min));
        table.set(section, "MAX", sixDecimals(f.range.d.max));
        table.set(section, "DECIMAL_PT_POS", num(f.range.d.decimalPtPos));
        break;
      case 'I':
      case 'N':
        table.set(section, "MIN", num(static_cast<int32_t>(f.range.i.min)));
        table.set(section, "MAX", num(static_cast<int32_t>(f.range.i.max)));
        break;
      default:
        break;
    }
    if ((f.type == 'B' || f.type == 'I' || f.type == 'N') && isDateQual(f.qual)) {
      table.set(section, "DSPL_DATEFMT", fieldText(f.dsplDateFmt));
      table.set(section, "DATEFMT", fieldText(f.dateFmt));
      table.set(section, "DATEDEF_TYPE", num(static_cast<unsigned char>(f.dateDefType)));
      table.set(section, "DATEDEF_ARG", num(f.dateDefArg));
    }
    if (f.type == 'S') table.set(section, "STRING_WILD", num(f.range.stringWild));
  }
  return 1;
}

int writeFolderPermissions(const QvrFolderInfo& folder, TableEdit& table, uint32_t id) {
  table.set(num(folder.fid), "IDS", num(id));
  const std::string section = num(id) + '|' + num(folder.fid);
  table.set(section, "PERMS", num(kFolderPerms));
  table.set(section, "HITS", num(kFolderHits));
  return 1;
}

// ---- The CD-ROM user --------------------------------------------------------

// Two salt characters from the system's random source: volumes mastered in
// the same second must not share a salt.
std::optional<std::string> makeSalt() {
  uint16_t r = 0;
  for (;;) {
    const ssize_t n = getrandom(&r, sizeof r, 0);
    if (n == static_cast<ssize_t>(sizeof r)) break;
    if (n < 0 && errno == EINTR) continue;
    return std::nullopt;
  }
  std::string salt;
  salt += kSaltAlphabet[r % kSaltChars];
  salt += kSaltAlphabet[(r >> 6) % kSaltChars];
  return salt;
}

// The hash the local archive checks at logon: the upper-cased password
// through the traditional crypt(3).
std::optional<std::string> hashPassword(std::string password) {
  auto salt = makeSalt();
  if (!salt) return std::nullopt;
  QvrOs_StrUpper(password.data());
  char hash[16] = {};
  const bool ok = QvrOs_Crypt(password.c_str(), salt->c_str(), hash) != nullptr;
  explicit_bzero(password.data(), password.size());
  if (!ok) return std::nullopt;
  std::string out(hash);
  explicit_bzero(hash, sizeof hash);
  return out;
}

// A user id names a section and is an item of the USERS list.
bool isUsableUserId(const std::string& id) {
  return !id.empty() && id.find_first_of("\r\n[]=,") == std::string::npos;
}

int writeUserTable(const std::string& iniPath, TableEdit& table) {
  std::string password = profileString("OPTIONS", "PASSWORD", kDefaultPassword, iniPath, true);
  auto hash = hashPassword(password);
  explicit_bzero(password.data(), password.size());
  const std::string userId = profileString("OPTIONS", "USERID", kDefaultUser, iniPath);
  if (!hash || !isUsableUserId(userId)) return 0;

  auto list = table.list("USERS", "USERS");
  if (!list) return 0;
  std::vector<std::string> users = splitItems(*list);
  for (const std::string& user : users) {
    if (QvrOs_StrICmp(user.c_str(), userId.c_str()) == 0) return 0;
  }
  users.insert(users.begin(), userId);
  table.set("USERS", "USERS", joinItems(users));
  table.set(userId, "UID", num(kUserUid));
  table.set(userId, "DESCRIPTION", kUserDescription);
  table.set(userId, "PASSWD", inQuotes(*hash));
  table.set(userId, "ADMIN", "0");
  table.set(userId, "PID", "0");
  table.set(userId, "LAST_UPDATE", "0");
  return 1;
}

// Why the last run could not write a table; empty after a run that wrote all.
std::string gFailure;

// A table that could not be written ends the run.
struct TableFailed {};

// Runs one step on its table and writes the table before the next step
// begins, so a run that stops leaves the tables of the steps before it
// written.
template <class Step>
int onTable(const Tables& tables, const char* name, Step step) {
  TableEdit table(tables.path(name));
  const int result = step(table);
  table.commit();
  if (!table.failure().empty()) {
    gFailure = table.failure();
    throw TableFailed{};
  }
  return result;
}

int stage(const QvrFolderInfo& folder, const std::string& description, const Tables& tables,
          const std::string& loadFolder, const std::string& viewFolder, const std::string& iniPath, char compression) {
  const uint16_t groups = folder.groupCount;
  onTable(tables, "ag2fol.tbl", [&](TableEdit& t) {
    writeFieldMaps(folder, t);
    return 1;
  });
  onTable(tables, "agfld.tbl", [&](TableEdit& t) {
    for (uint16_t g = 0; g < groups; ++g) writeAgFields(folder.groups[g], t);
    return 1;
  });
  onTable(tables, "agperms.tbl", [&](TableEdit& t) {
    for (uint16_t g = 0; g < groups; ++g) writeAgPermissions(folder.groups[g], t);
    return 1;
  });
  onTable(tables, "app.tbl", [&](TableEdit& t) {
    // An application that is on the volume already keeps its section.
    for (uint16_t g = 0; g < groups; ++g) {
      const QvrAppGroupInfo& group = folder.groups[g];
      for (uint16_t a = 0; a < group.appCount; ++a)
        (void)writeApplication(group.apps[a], t, loadFolder, viewFolder, compression);
    }
    return 1;
  });
  onTable(tables, "agfldal.tbl", [&](TableEdit& t) {
    for (uint16_t g = 0; g < groups; ++g) writeFieldAliases(folder.groups[g], t);
    return 1;
  });
  // The folder's entry in fol.tbl is what shows it on the volume: it is
  // edited here but written only once every other table of the folder is,
  // so a run that fails leaves the folder off the volume.
  TableEdit fol(tables.path("fol.tbl"));
  if (writeFolderTable(folder, description, fol) == 0) return 0;
  if (!fol.failure().empty()) {
    gFailure = fol.failure();
    throw TableFailed{};
  }
  if (onTable(tables, "folfld.tbl", [&](TableEdit& t) { return writeFolderFieldDefs(folder, t); }) == 0) return 0;
  if (onTable(tables, "folfldus.tbl", [&](TableEdit& t) { return writeFolderFields(folder, t, 0); }) == 0) return 0;
  if (onTable(tables, "folperms.tbl", [&](TableEdit& t) { return writeFolderPermissions(folder, t, 0); }) == 0)
    return 0;
  const int user = onTable(tables, "user.tbl", [&](TableEdit& t) { return writeUserTable(iniPath, t); });
  fol.commit();
  if (!fol.failure().empty()) {
    gFailure = fol.failure();
    throw TableFailed{};
  }
  return user;
}

}  // namespace
}  // namespace ostrell::mastering

extern "C" __attribute__((visibility("default"))) int makeTables(const QvrFolderInfo* folder, const char* description,
                                                                 const char* tableFolder, const char* loadFolder,
                                                                 const char* viewFolder, const char* iniPath,
                                                                 char compression) {
  using namespace ostrell::mastering;
  if (folder == nullptr || tableFolder == nullptr || loadFolder == nullptr || viewFolder == nullptr ||
      iniPath == nullptr || !folderIsWhole(*folder))
    return 0;
  gFailure.clear();
  try {
    return stage(*folder, optText(description), Tables{tableFolder}, loadFolder, viewFolder, iniPath, compression);
  } catch (const TableFailed&) {
    return -1;
  } catch (...) {
    // Anything else half-way (memory ran out) may have left some tables
    // written: a failure like a table that could not be written, never the
    // answer of a folder that is on the volume already.
    try {
      gFailure = "the catalogue tables could not be written";
    } catch (...) {
    }
    return -1;
  }
}

extern "C" __attribute__((visibility("default"))) const char* makeTablesFailure(void) {
  return ostrell::mastering::gFailure.c_str();
}
