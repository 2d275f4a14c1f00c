// Writes an archive model as a local archive tree (see archive_builder.h).
#include "tests/support/archive/archive_builder.h"

#include <crypt.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <set>
#include <string_view>
#include <stdexcept>

namespace ostrell::test::archive {

// Turns an in-memory model of an archive into files on disk, for the server side and for a
// client's install folder. write() goes through the model section by section and gathers rows in
// named ini tables, writing views, indexer texts, objects and note files on the way; the tables go
// out last, once all rows and counters are final. While packing documents into objects it fills in
// their locators, and noteKey() builds the keys of note entries from these. writeClient() uses the
// same keys for the client's own notes, so it has to run after write() on the same builder.
ArchiveModel::ArchiveModel() = default;
ArchiveModel::ArchiveModel(const ArchiveModel&) = default;
ArchiveModel::ArchiveModel(ArchiveModel&&) noexcept = default;
ArchiveModel& ArchiveModel::operator=(const ArchiveModel&) = default;
ArchiveModel& ArchiveModel::operator=(ArchiveModel&&) noexcept = default;
ArchiveModel::~ArchiveModel() = default;

namespace fs = std::filesystem;

namespace {

// One ini table, sections and keys kept in the order they were first set.
class IniTable {
 public:
  // Adds a key or replaces its value in place, so a repeated key keeps its first position. The
  // checks come before any change: a rejected entry leaves the table as it was.
  void set(const std::string& section, const std::string& key, const std::string& value) {
    check(section, "section");
    check(key, "key");
    check(value, "value");
    if (key.find('=') != std::string::npos || key.find('[') != std::string::npos)
      throw std::invalid_argument("table key carries '=' or '[': " + key);
    // The index holds positions, not pointers, because sections_ moves its elements when it grows.
    // Sections are only ever appended, so a stored position stays right.
    auto it = index_.find(section);
    if (it == index_.end()) {
      it = index_.emplace(section, sections_.size()).first;
      sections_.push_back({section, {}});
    }
    auto& keys = sections_[it->second].second;
    for (auto& kv : keys) {
      if (kv.first == key) {
        kv.second = value;
        return;
      }
    }
    keys.emplace_back(key, value);
  }
  void set(const std::string& section, const std::string& key, long long value) {
    set(section, key, std::to_string(value));
  }
  // A single character is kept as its decimal character code.
  void setChar(const std::string& section, const std::string& key, char c) {
    set(section, key, std::to_string(static_cast<int>(static_cast<unsigned char>(c))));
  }

  // Gives each section as "[name]", its "key=value" lines and a blank line. A table without
  // sections gives an empty string, which write() relies on when it decides about folagapp.
  std::string text() const {
    std::string out;
    for (const auto& [name, keys] : sections_) {
      out += '[' + name + "]\n";
      for (const auto& [k, v] : keys) out += k + '=' + v + '\n';
      out += '\n';
    }
    return out;
  }

  bool empty() const { return sections_.empty(); }

 private:
  // The format has one entry per line and no escapes, so a line break in a name or value would
  // start a new entry.
  static void check(const std::string& text, const char* what) {
    if (text.find_first_of("\r\n") != std::string::npos)
      throw std::invalid_argument(std::string("table ") + what + " carries a line break");
  }
  std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>> sections_;
  std::map<std::string, size_t> index_;
};

// Replaces the file if it exists and creates the folders above it first.
void writeFile(const fs::path& file, const std::string& data) {
  fs::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
  // Closing before the test flushes the buffer, so a write that fails only at the end, as on a
  // full disk, is reported too.
  out.close();
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

// Joins ids or names with commas and no blanks: 3 and 7 give "3,7", an empty list gives an empty
// string. Nothing is escaped, so a name in such a list must not hold a comma itself.
template <typename T>
std::string joinIds(const std::vector<T>& ids) {
  std::string out;
  for (const auto& id : ids) {
    if (!out.empty()) out += ',';
    if constexpr (std::is_same_v<T, std::string>) {
      out += id;
    } else {
      out += std::to_string(id);
    }
  }
  return out;
}

// Appends the value with its lowest byte first, whatever the byte order of the machine. The width
// comes from T, which is why callers name it: 300 as uint32_t gives 2C 01 00 00. Negative numbers
// come out in two's complement, -1 as int32_t being four bytes FF.
template <typename T>
void putLE(std::string& out, T value) {
  for (size_t i = 0; i < sizeof(T); ++i) out += static_cast<char>((static_cast<uint64_t>(value) >> (8 * i)) & 0xFF);
}

// Appends a cell of exactly `width` bytes, padded with zeros. At most width - 1 bytes of text are
// copied, so the cell always ends in a zero byte: a width of 21 keeps 20 bytes and cuts the rest.
// The width must be at least 1.
void putFixed(std::string& out, const std::string& text, size_t width) {
  std::string cell(width, '\0');
  std::memcpy(cell.data(), text.data(), std::min(text.size(), width - 1));
  out += cell;
}

// One deflate stream for all the blobs of an archive, reset between them: a
// fresh stream per blob allocates and clears its window and hash tables each
// time, which under the address sanitizer's quarantine means new pages for
// every document, and was a quarter of a window test's start. A reset stream
// with the same parameters writes the same bytes as compress().
class Deflater {
 public:
  Deflater() {
    if (deflateInit(&z_, Z_DEFAULT_COMPRESSION) != Z_OK) throw std::runtime_error("deflate failed");
  }
  ~Deflater() { deflateEnd(&z_); }
  // The stream owns memory inside zlib, so a copied object would release the same state twice.
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;

  // Compresses one blob into a zlib stream of its own that can be expanded without the blobs
  // before it.
  std::string operator()(const std::string& in) {
    if (deflateReset(&z_) != Z_OK) throw std::runtime_error("deflate failed");
    // deflateBound gives the largest size the result can have, so a single call with Z_FINISH has
    // room to complete. Any status other than Z_STREAM_END is therefore an error, not a request
    // for more output space.
    std::string out(deflateBound(&z_, static_cast<uLong>(in.size())), '\0');
    // The cast is needed because next_in is not const by default; deflate only reads from it.
    z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z_.avail_in = static_cast<uInt>(in.size());
    z_.next_out = reinterpret_cast<Bytef*>(out.data());
    z_.avail_out = static_cast<uInt>(out.size());
    if (deflate(&z_, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate failed");
    // The buffer was made for the worst case; total_out, which the reset set back to zero, is the
    // real length of this blob.
    out.resize(z_.total_out);
    return out;
  }

 private:
  // Zeroed because deflateInit reads the allocator members, and null there selects zlib's own
  // allocator.
  z_stream z_{};
};

// Pads the number to four digits, so "view", 7 and ".fvw" give "view0007.fvw". A number above 9999
// simply gets longer.
std::string numbered(const char* prefix, int n, const char* suffix) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s%04d%s", prefix, n, suffix);
  return buf;
}

// Names a note file by its number, 12 giving "ujo00012.not". write() and writeClient() each count
// from 0 in their own folder.
std::string noteFileName(int n) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "ujo%05d.not", n);
  return buf;
}

// Writes how one folder field is used in a query into the given section. The first keys go out for
// every field; the switch adds those that depend on the field's type, and a type it does not list
// gets the common keys alone.
void writeUse(IniTable& t, const std::string& section, const FolderFieldDef& field, const FieldUseDef& u) {
  t.set(section, "QUERY_ORDER", u.queryOrder);
  t.set(section, "DSPL_ORDER", u.dsplOrder);
  t.set(section, "SORT_ORDER", u.sortOrder);
  t.setChar(section, "SORT_TYPE", u.sortType);
  t.set(section, "USR_MASK", u.usrMask);
  t.set(section, "OPS", u.ops);
  t.set(section, "DEF_OP", u.defOp);
  const bool dated = field.qual == 'C' || field.qual == 'D' || field.qual == 'T' || field.qual == 'Z';
  switch (field.type) {
    case 'B':
    case 'I':
    case 'N':
    case 'D':
      // The limits are always written, with "0" for an empty one, while a default value that is
      // not set leaves its key out altogether.
      t.set(section, "MIN", u.min.empty() ? "0" : u.min);
      t.set(section, "MAX", u.max.empty() ? "0" : u.max);
      if (u.def1) t.set(section, "DEF_VALUE1", *u.def1);
      if (u.def2) t.set(section, "DEF_VALUE2", *u.def2);
      if (field.type == 'D') {
        t.set(section, "DECIMAL_PT_POS", u.decimalPtPos);
      } else if (dated) {
        t.setChar(section, "DATEDEF_TYPE", u.dateDefType);
        t.set(section, "DATEDEF_ARG", u.dateDefArg);
        t.set(section, "DSPL_DATEFMT", u.dsplDateFmt);
        t.set(section, "DATEFMT", u.dateFmt);
      }
      break;
    case 'S':
      if (u.def1) t.set(section, "DEF_VALUE1", *u.def1);
      if (u.def2) t.set(section, "DEF_VALUE2", *u.def2);
      t.set(section, "STRING_WILD", u.stringWild);
      break;
    default:
      break;
  }
}

}  // namespace

// Hashes with the traditional crypt scheme, whose result is 13 characters: two of salt and eleven
// of hash. A longer result means the salt chose another scheme.
std::string cryptPassword(const std::string& password, const std::string& salt) {
  // The braces zero the work area, as crypt_r requires before its first use.
  crypt_data data{};
  const char* hash = crypt_r(password.c_str(), salt.c_str(), &data);
  // A failure can show as null or as a short error string such as "*0", so both the pointer and
  // the length are tested.
  if (hash == nullptr || std::strlen(hash) != 13) throw std::runtime_error("crypt failed");
  return hash;
}

// Packs one note into the binary record used in the archive's and the client's note files. Records
// follow one another without a separator, so the length at the front is what tells where the next
// one begins.
std::string noteRecord(const NoteDef& note) {
  std::string out;
  // The stored text length counts the closing zero byte.
  const uint32_t n = static_cast<uint32_t>(note.text.size()) + 1;
  // The total includes this length field itself. The fixed parts are 4 + 4 + 21 + 4 + 8 + 12 + 32
  // + 4 + 2 = 91 bytes, so the text "abc" has n = 4 and a record of 95 bytes. A change to any
  // field below has to change the 91 as well.
  putLE<uint32_t>(out, n + 91);
  putLE<int32_t>(out, note.owner);
  putFixed(out, note.userId, 21);
  putLE<uint32_t>(out, note.flags);
  putLE<int64_t>(out, note.dateTime);
  putLE<uint32_t>(out, note.pos1);
  putLE<uint32_t>(out, note.pos2);
  putLE<uint32_t>(out, note.pos3);
  // The attribute block is always 32 bytes; only the first one carries something, the colour, and
  // the rest stay zero.
  std::string attr(32, '\0');
  attr[0] = static_cast<char>(note.colour);
  out += attr;
  putLE<uint32_t>(out, n);
  out += note.text;
  out += '\0';
  putLE<int16_t>(out, note.deleted ? 1 : 0);
  return out;
}

// Packs a saved query in the same style as a note, its length again counting itself.
std::string namedQueryRecord(const NamedQueryDef& q) {
  std::string out;
  const uint32_t n = static_cast<uint32_t>(q.criteria.size()) + 1;
  // The fixed parts are 4 + 4 + 4 + 61 + 4 = 77 bytes, and n is the criteria with the closing zero
  // byte.
  putLE<uint32_t>(out, n + 77);
  putLE<int32_t>(out, q.owner);
  putLE<int32_t>(out, q.fid);
  putFixed(out, q.name, 61);
  putLE<uint32_t>(out, n);
  out += q.criteria;
  out += '\0';
  return out;
}

// Builds the section name that ties notes to a document: group id, object name, offset, length,
// compressed offset and compressed length, joined by '|', with the volume id last when there is
// one. A document of 100 bytes stored as 60 at the start of object "1FAA" in group 5 gives
// "5|1FAA|0|100|0|60". The numbers are printed as signed 32-bit values, so one of 2147483648 or
// more appears negative. The locator must be filled in beforehand.
std::string ArchiveBuilder::noteKey(const DocumentDef& doc) const {
  const Locator& l = doc.locator;
  std::string key = std::to_string(doc.agid) + '|' + l.objectName + '|' + std::to_string(static_cast<int32_t>(l.offset)) +
                    '|' + std::to_string(static_cast<int32_t>(l.length)) + '|' +
                    std::to_string(static_cast<int32_t>(l.compOffset)) + '|' +
                    std::to_string(static_cast<int32_t>(l.compLength));
  if (!model_.volumeId.empty()) key += '|' + model_.volumeId;
  return key;
}

// Writes the whole tree under `root`. It also changes the model: each document's locator is filled
// in as its data is placed. Existing files of the same name are replaced, but other files in the
// tree are left alone, so a fresh folder gives the cleanest result.
void ArchiveBuilder::write(const fs::path& root) {
  const ArchiveModel& m = model_;
  // Made up front so that the folders exist even when the model puts nothing into them.
  for (const char* dir : {"data", "view", "index", "load", "note", "table"}) fs::create_directories(root / dir);

  // The volume id stands on the first line, with one disc number per line after it. The same id
  // also ends the note keys and names the client's subfolders.
  if (!m.volumeId.empty()) {
    std::string v = m.volumeId + '\n';
    for (int disc : m.discs) v += std::to_string(disc) + '\n';
    writeFile(root / "volume", v);
  }

  // Tables by name, created on first use. A std::map never moves its elements, so a reference such
  // as `a` to t["ag"] stays valid while other tables are added.
  std::map<std::string, IniTable> t;
  // Restarted on every call, so writing the same model again gives the same file names.
  appCounter_ = 1;
  // Stores a text in a numbered file and returns the name for the table entry. All prefixes share
  // one counter: a view, an indexer and a preprocessor text written in turn become view0001.fvw,
  // indx0002.lsv and prep0003.lsv. With `marker` set, a byte of value 1 goes before the text.
  auto textFile = [&](const char* prefix, const char* suffix, const std::string& folder, const std::string& text,
                      bool marker) {
    std::string name = numbered(prefix, appCounter_++, suffix);
    writeFile(root / folder / name, marker ? std::string(1, '\x01') + text : text);
    return name;
  };

  // Users and groups.
  std::vector<std::string> userNames;
  for (const UserDef& u : m.users) {
    userNames.push_back(u.name);
    IniTable& ut = t["user"];
    ut.set(u.name, "UID", u.uid);
    // A user without a password gets no PASSWD key at all.
    if (!u.password.empty()) {
      // Where passwords ignore case a logon hashes them upper-cased, so the
      // table must hold the hash of that form (bit 0x2: passwords keep case).
      std::string stored = u.password;
      if ((m.system.sysMask & 0x2) == 0)
        for (char& c : stored) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      ut.set(u.name, "PASSWD", '"' + cryptPassword(stored) + '"');
    }
    ut.set(u.name, "DESCRIPTION", u.description);
    ut.set(u.name, "ADMIN", u.admin);
    ut.set(u.name, "PID", u.pid);
    ut.set(u.name, "LAST_UPDATE", u.lastUpdate);
    ut.set(u.name, "TIMEOUT", u.timeout);
    // Written last so that an extra entry can replace one of the standard keys above.
    for (const auto& [k, v] : u.extra) ut.set(u.name, k, v);
  }
  // A pattern used throughout: one section lists the ids or names, and each of these has a section
  // of its own.
  t["user"].set("USERS", "USERS", joinIds(userNames));
  std::vector<int32_t> gids;
  std::map<int32_t, std::vector<int32_t>> groupsOfUser;
  for (const GroupDef& g : m.groups) {
    gids.push_back(g.gid);
    IniTable& gt = t["group"];
    gt.set(std::to_string(g.gid), "NAME", g.name);
    gt.set(std::to_string(g.gid), "DESCRIPTION", g.description);
    gt.set(std::to_string(g.gid), "UID", g.owner);
    // The user table holds the members of a group under the group's id, beside the sections named
    // after users.
    if (!g.members.empty()) t["user"].set(std::to_string(g.gid), "USERS", joinIds(g.members));
    for (const std::string& member : g.members) {
      for (const UserDef& u : m.users)
        if (u.name == member) groupsOfUser[u.uid].push_back(g.gid);
    }
  }
  t["group"].set("GROUPS", "GROUPS", joinIds(gids));
  // The reverse direction: the group table holds each user's groups under the user id. Should a
  // user id equal a group id, both share one section, which works because GROUPS is not among the
  // keys of a group.
  for (const auto& [uid, list] : groupsOfUser) t["group"].set(std::to_string(uid), "GROUPS", joinIds(list));

  // Application groups, their fields, applications and permissions.
  std::vector<int32_t> agids;
  std::vector<int32_t> allApps;
  for (const AppGroupDef& ag : m.appGroups) {
    agids.push_back(ag.agid);
    const std::string s = std::to_string(ag.agid);
    IniTable& a = t["ag"];
    a.set(s, "NAME", ag.name);
    a.set(s, "DESCRIPTION", ag.description);
    a.set(s, "AGID_NAME", ag.agidName);
    a.setChar(s, "DB_SEG", ag.dbSeg);
    a.setChar(s, "ANN_TYPE", ag.annType);
    a.set(s, "DB_EXP_DATE", ag.dbExpDate);
    a.set(s, "DB_MGRT_DATE", ag.dbMgrtDate);
    a.set(s, "SM_CACHE_DOC", ag.smCacheDoc);
    a.set(s, "LOG", ag.log);
    a.set(s, "MGRT_CACHE_DATE", ag.mgrtCacheDate);
    a.set(s, "REIMPORT_EXP_DATE", ag.reimportExpDate);
    a.set(s, "SID", ag.sid);
    a.setChar(s, "EXPIRE_TYPE", ag.expireType);
    a.set(s, "SEG_ROWS", ag.segRows);
    a.set(s, "OBJ_SIZE", ag.objSize);
    a.set(s, "TYPE", ag.type);
    a.set(s, "FLDS_NUM", static_cast<long long>(ag.fields.size()));
    std::vector<int32_t> aids;
    for (const AppDef& app : ag.apps) aids.push_back(app.aid);
    a.set(s, "APPLICATIONS", joinIds(aids));
    a.set(s, "LOAD_ID", ag.loadId);
    a.set(s, "LOAD_ID_SUFFIX", '"' + ag.loadIdSuffix + '"');
    a.set(s, "SEG_ID", ag.segId);

    // Positions of the fields that have aliases, listed under the group's id after the loop.
    std::vector<int> aliased;
    for (size_t i = 0; i < ag.fields.size(); ++i) {
      const AgFieldDef& f = ag.fields[i];
      // Fields are identified by position, not by name: the second field of group 5 is "5|1".
      // Reordering the model's fields therefore changes their identity in every table that refers
      // to them.
      const std::string fs = s + '|' + std::to_string(i);
      IniTable& ft = t["agfld"];
      ft.set(fs, "NAME", f.name);
      ft.setChar(fs, "TYPE", f.type);
      ft.setChar(fs, "QUAL", f.qual);
      ft.set(fs, "MASK", f.mask);
      ft.set(fs, "LEADING", f.leading);
      ft.set(fs, "STRIP", f.strip);
      ft.set(fs, "TRAILING", f.trailing);
      if (f.type == 'S') {
        ft.setChar(fs, "STRING_TYPE", f.stringType);
        ft.set(fs, "STRING_LEN", f.stringLen);
        ft.setChar(fs, "STRING_CASE", f.stringCase);
      }
      if (!f.aliases.empty()) {
        // Two parallel lists: the first name in EXTERNAL belongs to the first in INTERNAL, and so
        // on, so both must be filled in step.
        std::vector<std::string> ext, in;
        for (const auto& [shown, stored] : f.aliases) {
          ext.push_back(shown);
          in.push_back(stored);
        }
        t["agfldal"].set(fs, "ALIAS_NUM", static_cast<long long>(f.aliases.size()));
        t["agfldal"].set(fs, "EXTERNAL", joinIds(ext));
        t["agfldal"].set(fs, "INTERNAL", joinIds(in));
        aliased.push_back(static_cast<int>(i));
      }
    }
    if (!aliased.empty()) t["agfldal"].set(s, "FIELDS", joinIds(aliased));

    for (const AppDef& app : ag.apps) {
      allApps.push_back(app.aid);
      const std::string as = std::to_string(app.aid);
      IniTable& at = t["app"];
      at.set(as, "NAME", app.name);
      at.set(as, "DESCRIPTION", app.description);
      at.setChar(as, "DOC_TYPE", app.docType);
      at.setChar(as, "DOC_COMP_TYPE", app.docComp);
      at.setChar(as, "RES_COMP_TYPE", app.resComp);
      at.set(as, "COMP_OBJSIZE", app.compObjSize);
      at.set(as, "PID", app.pid);
      if (!app.alias.empty()) at.set(as, "ALIAS", app.alias);
      if (!app.optionText.empty()) at.set(as, "FIXED_VIEW", textFile("view", ".fvw", "view", app.optionText, true));
      if (app.idxType != 0) at.setChar(as, "IDX_TYPE", app.idxType);
      if (!app.indexer.empty()) at.set(as, "INDEXER", textFile("indx", ".lsv", "load", app.indexer, false));
      if (!app.preprocessor.empty())
        at.set(as, "PREPROCESSOR", textFile("prep", ".lsv", "load", app.preprocessor, false));
    }

    std::vector<int32_t> permIds;
    for (const AgPermDef& p : ag.perms) {
      permIds.push_back(p.id);
      // The row is keyed by the user or group id first and the application group second; the IDS
      // list below has only the application group as its section.
      const std::string ps = std::to_string(p.id) + '|' + s;
      IniTable& pt = t["agperms"];
      pt.set(ps, "ID_PERMS", p.idPerms);
      pt.set(ps, "DOC_PERMS", p.docPerms);
      pt.set(ps, "ANN_PERMS", p.annPerms);
      if (!p.restriction.empty()) pt.set(ps, "Q_RESTRICT", p.restriction);
    }
    if (!permIds.empty()) t["agperms"].set(s, "IDS", joinIds(permIds));
  }
  t["ag"].set("APPLICATION_GROUPS", "APPLICATION_GROUPS", joinIds(agids));
  t["app"].set("APPLICATIONS", "APPLICATIONS", joinIds(allApps));

  // User views.
  std::map<std::string, std::vector<int32_t>> viewIds;
  for (const UserViewDef& v : m.userViews) {
    const std::string base = std::to_string(v.agid) + '|' + std::to_string(v.aid);
    t["appusr"].set(base + '|' + std::to_string(v.uid), "USER_VIEW", textFile("view", ".fvw", "view", v.text, true));
    viewIds[base].push_back(v.uid);
  }
  for (auto& [base, ids] : viewIds) {
    // The views come in model order, so the ids are sorted to list them ascending.
    std::sort(ids.begin(), ids.end());
    t["appusr"].set(base, "IDS", joinIds(ids));
  }

  // Folders.
  std::vector<int32_t> fids;
  for (const FolderDef& f : m.folders) {
    fids.push_back(f.fid);
    const std::string s = std::to_string(f.fid);
    IniTable& ft = t["fol"];
    ft.set(s, "NAME", f.name);
    ft.set(s, "DESCRIPTION", f.description);
    ft.setChar(s, "ANN_SEARCH", f.annSearch);
    ft.set(s, "FLDS_NUM", static_cast<long long>(f.fields.size()));
    ft.set(s, "APPLICATION_GROUPS", joinIds(f.agids));
    for (size_t i = 0; i < f.fields.size(); ++i) {
      const FolderFieldDef& fld = f.fields[i];
      const std::string fs = s + '|' + std::to_string(i);
      IniTable& ff = t["folfld"];
      ff.set(fs, "NAME", fld.name);
      ff.set(fs, "DESCRIPTION", fld.description);
      ff.setChar(fs, "TYPE", fld.type);
      ff.setChar(fs, "QUAL", fld.qual);
      ff.set(fs, "MAP_TYPE", fld.mapType);
      // Id 0 holds the use that applies by default; the entries of perIdUse below have the same
      // form under their own id.
      writeUse(t["folfldus"], "0|" + fs, fld, fld.use);
      // Links folder field i to a field of each application group, by matching positions in agids
      // and maps. The loop ends with the shorter list, so a group without a mapping gets no entry
      // for this field.
      for (size_t g = 0; g < f.agids.size() && g < fld.maps.size(); ++g) {
        t["ag2fol"].set(s + '|' + std::to_string(f.agids[g]), std::to_string(i),
                        std::to_string(fld.maps[g].first) + ',' + std::to_string(fld.maps[g].second));
      }
    }
    for (const auto& [id, uses] : f.perIdUse) {
      for (size_t i = 0; i < f.fields.size() && i < uses.size(); ++i)
        writeUse(t["folfldus"], std::to_string(id) + '|' + s + '|' + std::to_string(i), f.fields[i], uses[i]);
    }
    for (const auto& [agid, aids] : f.apps) t["folagapp"].set(s + '|' + std::to_string(agid), "APPLICATIONS", joinIds(aids));
    std::vector<int32_t> permIds;
    for (const FolderPermDef& p : f.perms) {
      permIds.push_back(p.id);
      const std::string ps = std::to_string(p.id) + '|' + s;
      t["folperms"].set(ps, "PERMS", p.perms);
      t["folperms"].set(ps, "HITS", p.hits);
    }
    if (!permIds.empty()) t["folperms"].set(s, "IDS", joinIds(permIds));
  }
  t["fol"].set("FOLDERS", "FOLDERS", joinIds(fids));

  // Storage sets and nodes.
  std::vector<int32_t> sids;
  for (const StorageSetDef& ss : m.storageSets) {
    sids.push_back(ss.sid);
    const std::string s = std::to_string(ss.sid);
    t["ss"].set(s, "NAME", ss.name);
    t["ss"].set(s, "DESCRIPTION", ss.description);
    t["ss"].setChar(s, "LOAD_TYPE", ss.loadType);
    t["ss"].set(s, "NODE_NUM", static_cast<long long>(ss.nodes.size()));
    std::vector<int32_t> nids;
    for (const NodeDef& n : ss.nodes) {
      nids.push_back(n.nid);
      const std::string ns = s + '|' + std::to_string(n.nid);
      IniTable& nt = t["snode"];
      nt.set(ns, "NAME", n.name);
      nt.set(ns, "DESCRIPTION", n.description);
      nt.set(ns, "LOGON", n.logon);
      nt.set(ns, "PASSWORD", n.password);
      nt.set(ns, "SERVER", n.server);
      nt.set(ns, "STATUS", n.status);
      nt.set(ns, "SEC_NID", n.secNid);
    }
    if (!nids.empty()) t["ss"].set(s, "STORAGE_NODES", joinIds(nids));
  }
  t["ss"].set("STORAGE_SETS", "STORAGE_SETS", joinIds(sids));

  // Resources.
  std::map<int32_t, std::vector<int32_t>> rids;
  for (const ResourceDef& r : m.resources) {
    const std::string rs = std::to_string(r.agid) + '|' + std::to_string(r.rid);
    t["res"].set(rs, "RID", r.rid);
    t["res"].set(rs, "PRI_NID", r.priNid);
    t["res"].set(rs, "SEC_NID", r.secNid);
    t["res"].setChar(rs, "COMP_TYPE", r.comp);
    rids[r.agid].push_back(r.rid);
  }
  for (const auto& [agid, list] : rids) t["res"].set(std::to_string(agid), "RID", joinIds(list));

  // Documents into their objects, then the notes that came with them.
  std::map<std::pair<int32_t, std::string>, std::string> objects;
  int noteFiles = 0;
  Deflater compressBlob;
  // Goes through model_ itself, as `m` is a const view of it and the locators must be written
  // back.
  for (DocumentDef& d : model_.documents) {
    const AppGroupDef* ag = nullptr;
    for (const AppGroupDef& g : m.appGroups)
      if (g.agid == d.agid) ag = &g;
    if (ag == nullptr) throw std::invalid_argument("document of an unknown application group");
    // Values and fields are matched by position, so a count that differs is refused.
    if (d.values.size() != ag->fields.size()) throw std::invalid_argument("document needs one value per field");
    auto key = std::make_pair(d.agid, d.objectName);
    std::string& object = objects[key];
    // Only type 'O' is compressed here; for any other type the data goes in unchanged and both
    // lengths are equal.
    const std::string stored = d.comp == 'O' ? compressBlob(d.data) : d.data;
    d.locator.objectName = d.objectName;
    // Every document is stored as its own block (compressed on its own), so
    // its data starts at the beginning of what its compressed range expands to.
    d.locator.offset = 0;
    d.locator.length = static_cast<uint32_t>(d.data.size());
    // Taken before the blob is appended, so it is where this blob begins: after one of 60 stored
    // bytes the next gets 60.
    d.locator.compOffset = static_cast<uint32_t>(object.size());
    d.locator.compLength = static_cast<uint32_t>(stored.size());
    d.locator.comp = d.comp;
    // A group that keeps no note marks stores its rows with the mark unknown,
    // as the library's own store does, so the client asks for notes.
    d.locator.noteFlag = ag->annType != 'Y' ? 'U' : d.notes.empty() ? 'N' : 'Y';
    object += stored;
    if (!d.notes.empty()) {
      std::string file = noteFileName(noteFiles++);
      std::string records;
      for (const NoteDef& n : d.notes) records += noteRecord(n);
      writeFile(root / "note" / file, records);
      // The key is built only now because it needs the finished locator. The count includes notes
      // marked as deleted, since their records are in the file too.
      t["ann"].set(noteKey(d), "NOTE", static_cast<long long>(d.notes.size()));
      t["ann"].set(noteKey(d), "FILE", file);
    }
  }
  for (const auto& [key, data] : objects) {
    std::string agidName;
    for (const AppGroupDef& g : m.appGroups)
      if (g.agid == key.first) agidName = g.agidName;
    // The last character of the object name decides the folder: a digit puts it under RES,
    // anything else under DOC.
    const bool resource = !key.second.empty() && std::isdigit(static_cast<unsigned char>(key.second.back()));
    writeFile(root / "data" / agidName / (resource ? "RES" : "DOC") / key.second, data);
  }

  // System table last: APP_CNT is the next view or load file number.
  const SystemDef& sys = m.system;
  IniTable& st = t["system"];
  st.set("SYSTEM", "CODEPAGE", sys.codepage);
  st.set("SYSTEM", "CDID", sys.cdid);
  st.set("SYSTEM", "APP_CNT", appCounter_);
  st.set("SYSTEM", "PASSWD_EXP", sys.passwdExp);
  st.set("SYSTEM", "TIME_OUT", sys.timeOut);
  st.set("SYSTEM", "SYSLOG_MASK", sys.syslogMask);
  st.set("SYSTEM", "EXITLOG_MASK", sys.exitlogMask);
  st.set("SYSTEM", "PASSWD_MIN_LEN", sys.passwdMinLen);
  st.set("SYSTEM", "SYS_MASK", sys.sysMask);
  st.set("SYSTEM", "ID", sys.nextId);
  st.set("SYSTEM", "NID", sys.nextNid);
  st.set("SYSTEM", "NAME", sys.nextAgidName);

  // Looking up a name creates its table if nothing did before, so a table without entries still
  // comes out as an empty file.
  for (const char* name : {"ag", "ag2fol", "agfld", "agfldal", "agperms", "ann", "app", "appusr", "folagapp", "folfld",
                           "folfldus", "fol", "folperms", "group", "note", "res", "seg", "snode", "ss", "system", "ugid",
                           "user"}) {
    // Only a folder that names the applications it shows has entries there;
    // without any, the archive has no such table.
    if (std::string_view(name) == "folagapp" && t[name].text().empty()) continue;
    writeFile(root / "table" / (std::string(name) + ".tbl"), t[name].text());
  }
}

// Writes the notes and saved queries a client keeps for itself, in subfolders named after the
// volume when there is one. The note keys come from the locators that write() fills in, so without
// that call first they would not match the archive's.
void ArchiveBuilder::writeClient(const fs::path& installFolder) const {
  const ArchiveModel& m = model_;
  fs::path noteDir = installFolder / "note";
  fs::path queryDir = installFolder / "query";
  if (!m.volumeId.empty()) {
    noteDir /= m.volumeId;
    queryDir /= m.volumeId;
  }
  fs::create_directories(noteDir);
  fs::create_directories(queryDir);

  IniTable notes;
  std::map<std::string, std::pair<std::string, std::string>> files;  // key -> (file name, records)
  std::map<std::string, int> counts, deleted;
  int next = 0;
  // Collects all notes of a document into one file, whatever their order in the model. The file
  // number is given when the document first appears.
  for (const ClientNoteDef& cn : m.clientNotes) {
    if (cn.document >= m.documents.size()) throw std::invalid_argument("client note of an unknown document");
    const std::string key = noteKey(m.documents[cn.document]);
    auto it = files.find(key);
    if (it == files.end()) it = files.emplace(key, std::make_pair(noteFileName(next++), std::string())).first;
    it->second.second += noteRecord(cn.note);
    ++counts[key];
    if (cn.note.deleted) ++deleted[key];
  }
  for (const auto& [key, file] : files) {
    writeFile(noteDir / file.first, file.second);
    notes.set(key, "NOTE", counts[key]);
    // Present only when at least one note is marked as deleted; NOTE above counts those as well.
    if (deleted[key] > 0) notes.set(key, "DELETED", deleted[key]);
    notes.set(key, "FILE", file.first);
  }
  // The number of files written, which is also the next free file number: after ujo00000.not and
  // ujo00001.not it is 2.
  if (next > 0) notes.set("NOTES", "NOTE", next);
  if (!notes.empty()) writeFile(noteDir / "note.tbl", notes.text());

  IniTable index;
  std::map<int32_t, std::vector<int>> perFolder;
  int n = 0;
  for (const NamedQueryDef& q : m.namedQueries) {
    char file[32];
    std::snprintf(file, sizeof file, "ujo%05d.ndq", n);
    // Files count from 0 but query ids from 1, so the first query is NDQ_1 in ujo00000.ndq.
    const int id = n + 1;
    writeFile(queryDir / file, namedQueryRecord(q));
    const std::string s = "NDQ_" + std::to_string(id);
    index.set(s, "NAME", q.name);
    index.set(s, "UGID", q.owner);
    index.set(s, "FILE", file);
    perFolder[q.fid].push_back(id);
    ++n;
  }
  // Lists the query ids under their folder id, so that a folder's queries can be found without
  // going through all NDQ_ sections.
  for (const auto& [fid, ids] : perFolder) index.set(std::to_string(fid), "NAMEDQ", joinIds(ids));
  if (n > 0) {
    index.set("NAMED_QUERIES", "NAMEDQ", n);
    writeFile(queryDir / "namedq.ndq", index.text());
  }
}

}  // namespace ostrell::test::archive
