// The application group, application and folder writers of a local archive,
// with the links of folders to application groups.
#include <cerrno>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include "tav/cs/admin/admin_tables.h"
#include "tav/cs/admin/def_tables.h"
#include "tav/cs/admin/qvradmdefs.h"
#include "tav/cs/local/qvrlocal.h"
#include "tav/cs/os/qvros.h"

using namespace ostrell::admin;

namespace {

// Writes and deletes the table sections that define application groups, applications and folders,
// and the links between groups and folders. An exported call takes the session's DefTables from
// withDefTables and hands them to a local writer, where one add flag tells an add from an update.
// A writer checks its input first, then puts the id into a main list, and then fills the section
// named after that id. Values stored through confirmed end the call with their code when they
// fail, while results of plain are not looked at. Deletes follow the stored lists and field counts
// to find dependent sections, so a section that holds such a list goes last or is copied first.
// The user-view ids are walked with a cursor kept per thread.
constexpr char kApps[] = "APPLICATIONS";

// Type and qualifier characters are stored as decimal character codes, not as letters: in ASCII
// 'S' is written as 83.
std::string letter(char c) { return std::to_string(static_cast<int>(c)); }
std::string quoted(const std::string& v) { return '"' + v + '"'; }

// ---- Checks made before anything is written ------------------------------

// An alias value is one item of a quoted comma list: a comma would split it,
// a double quote end the list, and an empty item would vanish from it.
bool aliasValueFits(const char* v) {
  // Null and empty are refused alike, so an alias pair can't lose one half and shift the later
  // items of INTERNAL against those of EXTERNAL.
  if (v == nullptr || *v == '\0') return false;
  return std::string_view(v).find_first_of(",\"\r\n") == std::string_view::npos;
}

// Runs over the whole group before writeApplGroup touches a table, so a bad alias in the last
// field refuses the group while its earlier fields are still unwritten.
bool groupFits(const QvrAppGroupInfo& g) {
  if (!oneLine({field(g.name), field(g.description), field(g.agidName)})) return false;
  if (g.fieldCount > 0 && g.fields == nullptr) return false;
  // The pointer checks here are what lets writeAliases and writeGroupField index fields,
  // internalValues and externalValues without testing them again. A field with aliasNum 0 may
  // leave both alias arrays null.
  for (uint16_t i = 0; i < g.fieldCount; ++i) {
    const QvrAppGroupField& f = g.fields[i];
    if (!oneLine({field(f.name), field(f.leading), field(f.strip), field(f.trailing)})) return false;
    if (f.aliasNum == 0) continue;
    if (f.internalValues == nullptr || f.externalValues == nullptr) return false;
    for (uint16_t a = 0; a < f.aliasNum; ++a) {
      if (!aliasValueFits(f.internalValues[a]) || !aliasValueFits(f.externalValues[a])) return false;
    }
  }
  return true;
}

// ---- Name checks shared by the group and folder writers ------------------

// Add: 5 when the object has a NAME or another listed one has the same name
// (case-sensitive), 6 when a listed one has none. Update: 11 when the list
// exists but the object has no NAME. Then the id goes into the list (add).
QvrReqRc checkAndList(const std::string& path, const char* listKey, int64_t id, const std::string& name, bool add) {
  // The list is stored in a section and under a key that share one name, so listKey is passed
  // twice. A missing list is a valid start for an add: value_or gives an empty text and the new id
  // becomes the first entry.
  auto list = get(path, listKey, listKey);
  const std::string section = num(id);
  const bool named = get(path, section, "NAME").has_value();
  // An update stops here and never changes the list. Without a list it answers OK even for an
  // object that has no NAME.
  if (!add) return list && !named ? QVR_RC_NOT_FOUND : QVR_RC_OK;
  if (list && named) return 5;
  std::vector<std::string> ids = split(list.value_or(""));
  const Snapshot table(path);
  // Every listed object is compared, since names must be unique across the list and not only
  // differ from the neighbours of the new id.
  for (const std::string& other : ids) {
    auto otherName = table.get(other, "NAME");
    if (!otherName) return QVR_RC_FAILURE;
    if (*otherName == name) return 5;
  }
  // insertSorted refuses an id that is already listed, which answers 5 like a duplicate name. The
  // caller writes NAME only after this function returns OK.
  if (!insertSorted(ids, id)) return 5;
  return confirmed(path, listKey, listKey, join(ids));
}

// ---- Application groups --------------------------------------------------

QvrReqRc deleteAliases(const DefTables& t, int64_t agid) {
  // Aliases live in two kinds of section: one named after the group, whose FIELDS key lists the
  // field indexes that have aliases, and one for each of those fields. With FIELDS "0,3" group 12
  // loses the sections 12, 12|0 and 12|3. No FIELDS key means no aliases, which counts as success.
  const std::string group = num(agid);
  auto fields = get(t.agfldal, group, "FIELDS");
  if (!fields) return QVR_RC_OK;
  // FIELDS has already been copied into fields, so its section can go before the sections it
  // points to.
  if (QvrReqRc rc = removeSection(t.agfldal, group); rc != QVR_RC_OK) return rc;
  for (const std::string& i : split(*fields)) {
    if (QvrReqRc rc = removeSection(t.agfldal, group + '|' + i); rc != QVR_RC_OK) return rc;
  }
  return QVR_RC_OK;
}

// Expects the group to have passed groupFits and any old aliases to be gone. The internal and
// external lists are filled in step, so the item at one position of INTERNAL belongs to the item
// at the same position of EXTERNAL.
QvrReqRc writeAliases(const DefTables& t, const QvrAppGroupInfo& g) {
  std::vector<std::string> withAliases;
  for (uint16_t i = 0; i < g.fieldCount; ++i) {
    const QvrAppGroupField& f = g.fields[i];
    if (f.aliasNum == 0) continue;
    const std::string section = pairSection(g.agid, i);
    std::vector<std::string> stored, shown;
    for (uint16_t a = 0; a < f.aliasNum; ++a) {
      stored.emplace_back(f.internalValues[a]);
      shown.emplace_back(f.externalValues[a]);
    }
    if (QvrReqRc rc = confirmed(t.agfldal, section, "ALIAS_NUM", num(f.aliasNum)); rc != QVR_RC_OK) return rc;
    if (QvrReqRc rc = confirmed(t.agfldal, section, "INTERNAL", quoted(join(stored))); rc != QVR_RC_OK) return rc;
    if (QvrReqRc rc = confirmed(t.agfldal, section, "EXTERNAL", quoted(join(shown))); rc != QVR_RC_OK) return rc;
    // Only fields with aliases are noted, by their index. This list becomes FIELDS, the one place
    // where deleteAliases learns which sections exist, so every section written above must appear
    // in it.
    withAliases.push_back(num(i));
  }
  // A group without any alias gets no FIELDS key, which deleteAliases reads as nothing to remove.
  if (withAliases.empty()) return QVR_RC_OK;
  return confirmed(t.agfldal, num(g.agid), "FIELDS", join(withAliases));
}

// The section is found by the field's position and not by its name. An update rewrites neither
// NAME nor TYPE, so its caller has to pass the fields in the order they were added, or the mask
// and strip texts land on another field.
QvrReqRc writeGroupField(const DefTables& t, int64_t agid, uint16_t i, const QvrAppGroupField& f, bool add) {
  const std::string section = pairSection(agid, i);
  if (add) {
    if (QvrReqRc rc = confirmed(t.agfld, section, "NAME", field(f.name)); rc != QVR_RC_OK) return rc;
    plain(t.agfld, section, "TYPE", letter(f.type));
    plain(t.agfld, section, "QUAL", letter(f.qual));
    // The three string keys are stored for type 'S' alone; a field of another type has none of
    // them.
    if (f.type == 'S') {
      plain(t.agfld, section, "STRING_TYPE", letter(f.stringType));
      // The length is stored as a signed 16-bit number, so a length of 40000 would be written as
      // -25536.
      plain(t.agfld, section, "STRING_LEN", num(static_cast<int16_t>(f.stringLen)));
      plain(t.agfld, section, "STRING_CASE", letter(f.stringCase));
    }
  }
  if (QvrReqRc rc = confirmed(t.agfld, section, "MASK", num(f.mask)); rc != QVR_RC_OK) return rc;
  // The quotes mark where the text begins and ends, so an empty text is stored as a pair of
  // quotes.
  plain(t.agfld, section, "LEADING", quoted(field(f.leading)));
  plain(t.agfld, section, "STRIP", quoted(field(f.strip)));
  plain(t.agfld, section, "TRAILING", quoted(field(f.trailing)));
  return QVR_RC_OK;
}

// The order matters: groupFits and the name checks refuse a group before its section is written,
// the section comes next, then the fields, and the aliases last. The first code other than OK ends
// the call, and what was written up to then stays.
QvrReqRc writeApplGroup(const DefTables& t, const QvrAppGroupInfo& g, bool add) {
  if (!groupFits(g)) return QVR_RC_FAILURE;
  const std::string name = field(g.name);
  if (QvrReqRc rc = checkAndList(t.ag, kAppGroupList, g.agid, name, add); rc != QVR_RC_OK) return rc;
  const std::string s = num(g.agid);
  // These keys are set once. An update leaves the segment, the types and FLDS_NUM as they were
  // added, and deleteApplGroup later trusts that stored FLDS_NUM to find the field sections.
  if (add) {
    if (QvrReqRc rc = confirmed(t.ag, s, "AGID_NAME", field(g.agidName)); rc != QVR_RC_OK) return rc;
    plain(t.ag, s, "DB_SEG", num(g.dbSeg));
    plain(t.ag, s, "ANN_TYPE", letter(g.annType));
    plain(t.ag, s, "EXPIRE_TYPE", letter(g.expireType));
    plain(t.ag, s, "TYPE", num(static_cast<int16_t>(g.type)));
    plain(t.ag, s, "FLDS_NUM", num(g.fieldCount));
    plain(t.ag, s, "SID", num(g.sid));
  }
  // NAME is the key checkAndList looks for to decide that a group exists, so its write is
  // confirmed.
  if (QvrReqRc rc = confirmed(t.ag, s, "NAME", name); rc != QVR_RC_OK) return rc;
  plain(t.ag, s, "DESCRIPTION", field(g.description));
  plain(t.ag, s, "DB_EXP_DATE", num(g.dbExpDate));
  plain(t.ag, s, "DB_MGRT_DATE", num(g.dbMgrtDate));
  plain(t.ag, s, "SM_CACHE_DOC", num(g.smCacheDoc));
  plain(t.ag, s, "LOG", num(g.log));
  plain(t.ag, s, "MGRT_CACHE_DATE", num(g.mgrtCacheDate));
  plain(t.ag, s, "REIMPORT_EXP_DATE", num(g.reimportExpDate));
  plain(t.ag, s, "SEG_ROWS", num(g.segRows));
  plain(t.ag, s, "OBJ_SIZE", num(g.objSize));
  plain(t.ag, s, "SID", num(g.sid));
  for (uint16_t i = 0; i < g.fieldCount; ++i) {
    if (QvrReqRc rc = writeGroupField(t, g.agid, i, g.fields[i], add); rc != QVR_RC_OK) return rc;
  }
  // Aliases are replaced as a whole. writeAliases skips fields with no aliases, so without this
  // delete a field that lost its aliases would keep the old ones.
  if (!add) {
    if (QvrReqRc rc = deleteAliases(t, g.agid); rc != QVR_RC_OK) return rc;
  }
  return writeAliases(t, g);
}

// ---- Applications and their text files -----------------------------------

struct TextFile {
  // The key in the application's section whose value is the file's name; the text itself is kept
  // in the file.
  const char* key;
  int kind;  // as QvrLocal_WriteViewFile takes it
  // Chooses the folder in dirOf: viewDir when true, loadDir otherwise.
  bool inViewDir;
};
constexpr TextFile kView{"FIXED_VIEW", 2, true};
constexpr TextFile kIndexer{"INDEXER", 0, false};
constexpr TextFile kPreprocessor{"PREPROCESSOR", 1, false};

// The file name is appended to the result as it is, so both folders must end with a path
// separator. The reference points into t and is valid only as long as t.
const std::string& dirOf(const DefTables& t, const TextFile& f) { return f.inViewDir ? t.viewDir : t.loadDir; }

// A name read from a table is used only as a file of its folder.
bool plainFileName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  // The bytes are taken as unsigned. As signed values, bytes from 0x80 up would be negative, count
  // as below 0x20 and get names with accented letters refused.
  for (unsigned char c : name) {
    if (c == '/' || c == '\\' || c < 0x20) return false;
  }
  return true;
}

// 0 deleted, 11 the file was not there, 14 access refused, 6 otherwise.
QvrReqRc deleteTextFile(const DefTables& t, const TextFile& f, const std::string& name) {
  // Tested before the path is built, so a stored name such as "../x" is refused and unlink is not
  // called.
  if (!plainFileName(name)) return QVR_RC_FAILURE;
  if (::unlink((dirOf(t, f) + name).c_str()) == 0) return QVR_RC_OK;
  if (errno == ENOENT) return QVR_RC_NOT_FOUND;
  if (errno == EACCES || errno == EPERM) return QVR_RC_NOT_CONFIRMED;
  return QVR_RC_FAILURE;
}

// A null or empty body is no error: it writes no file and sets no key. Otherwise the file is made
// first and the key is set to the name that came back, so the key is not written when making the
// file fails.
QvrReqRc writeTextFile(const DefTables& t, const std::string& section, const TextFile& f, const char* body) {
  if (body == nullptr || *body == '\0') return QVR_RC_OK;
  char name[64] = {};
  if (QvrReqRc rc = QvrLocal_WriteViewFile(name, sizeof name, f.kind, dirOf(t, f).c_str(), body); rc != QVR_RC_OK)
    return rc;
  return confirmed(t.app, section, f.key, name);
}

// Adds or updates one application, which is listed twice: in the main list of the application
// table and in the APPLICATIONS key of its group. Only an add touches the two lists and DOC_TYPE;
// an update uses neither agid nor the group table. Unlike groups and folders, applications are not
// checked for a name already in use.
QvrReqRc writeApplication(const DefTables& t, int64_t agid, const QvrAppInfo& a, bool add) {
  const std::string name = field(a.name), description = field(a.description), alias = text(a.alias);
  if (!oneLine({name, description, alias})) return QVR_RC_FAILURE;
  const std::string s = num(a.aid);
  auto list = get(t.app, kApps, kApps);
  const bool named = get(t.app, s, "NAME").has_value();
  if (add) {
    if (list && named) return 5;
    if (QvrReqRc rc = addToSortedList(t.app, kApps, kApps, a.aid); rc != QVR_RC_OK) return rc;
    if (QvrReqRc rc = confirmed(t.app, s, "DOC_TYPE", letter(a.docType)); rc != QVR_RC_OK) return rc;
    // The group's own list keeps the order added.
    auto own = get(t.ag, num(agid), kApps);
    // Appends instead of sorting: a group that holds "7,3" and gets application 5 ends with
    // "7,3,5". An absent or empty list starts with the id alone, with no leading comma.
    const std::string entry = own && !own->empty() ? *own + ',' + s : s;
    if (QvrReqRc rc = confirmed(t.ag, num(agid), kApps, entry); rc != QVR_RC_OK) return rc;
  } else if (list && !named) {
    return QVR_RC_NOT_FOUND;
  }
  if (QvrReqRc rc = confirmed(t.app, s, "NAME", name); rc != QVR_RC_OK) return rc;
  plain(t.app, s, "DESCRIPTION", description);
  // An empty alias leaves the ALIAS key untouched, so an update can't clear a stored alias by
  // passing none.
  if (!alias.empty()) {
    if (QvrReqRc rc = confirmed(t.app, s, "ALIAS", alias); rc != QVR_RC_OK) return rc;
  }
  plain(t.app, s, "DOC_COMP_TYPE", letter(a.docCompType));
  plain(t.app, s, "RES_COMP_TYPE", letter(a.resCompType));
  plain(t.app, s, "IDX_TYPE", letter(a.idxType));
  plain(t.app, s, "COMP_OBJSIZE", num(a.compObjSize));
  plain(t.app, s, "PID", num(a.pid));
  if (!add) {
    // The old text files go whether or not the update brings new ones. An update that passes a
    // null indexer therefore ends with no INDEXER file and no INDEXER key.
    for (const TextFile* f : {&kView, &kIndexer, &kPreprocessor}) {
      auto old = get(t.app, s, f->key);
      if (!old || old->empty()) continue;
      QvrReqRc rc = deleteTextFile(t, *f, *old);
      // A file that is already gone is accepted, since the aim is only that none is left. Refused
      // access and other failures end the update with the key still in place.
      if (rc != QVR_RC_OK && rc != QVR_RC_NOT_FOUND) return rc;
      // The key never outlives its file, also when no new text follows.
      if (QvrReqRc removed = QvrLocal_WriteTableValue(s.c_str(), f->key, nullptr, t.app.c_str());
          removed != QVR_RC_OK)
        return removed;
    }
  }
  // On an update this has to follow the loop above, which would otherwise delete the files just
  // written.
  if (QvrReqRc rc = writeTextFile(t, s, kView, a.options); rc != QVR_RC_OK) return rc;
  if (QvrReqRc rc = writeTextFile(t, s, kIndexer, a.indexer); rc != QVR_RC_OK) return rc;
  return writeTextFile(t, s, kPreprocessor, a.preprocessor);
}

QvrReqRc deleteApplicationEntry(const DefTables& t, int64_t aid) {
  // Id 0 stands for all applications of a group in deleteApplications, so it can't name a single
  // one here.
  if (aid == 0) return QVR_RC_FAILURE;
  std::vector<std::string> aids = split(get(t.app, kApps, kApps).value_or(""));
  if (!removeText(aids, aid)) return QVR_RC_NOT_FOUND;
  // Takes the application out of the main list only; the list of its group is left to
  // deleteApplications.
  if (QvrReqRc rc = confirmed(t.app, kApps, kApps, join(aids)); rc != QVR_RC_OK) return rc;
  const std::string s = num(aid);
  for (const TextFile* f : {&kView, &kIndexer, &kPreprocessor}) {
    auto name = get(t.app, s, f->key);
    if (!name || name->empty()) continue;
    QvrReqRc rc = deleteTextFile(t, *f, *name);
    // NOT_FOUND from this function means that the id is not listed. A missing text file is turned
    // into FAILURE so that the caller can tell the two apart.
    if (rc == QVR_RC_NOT_FOUND) return QVR_RC_FAILURE;
    if (rc != QVR_RC_OK) return rc;
  }
  // The section goes last because the loop above reads the file names from it.
  return removeSection(t.app, s);
}

QvrReqRc deleteApplications(const DefTables& t, int64_t agid, int64_t aid) {
  // Here aid 0 means every application of the group. A group without a list answers FAILURE when
  // one application was asked for and NOT_FOUND when all were.
  if (agid == 0) return aid != 0 ? QVR_RC_OK : QVR_RC_FAILURE;
  const std::string g = num(agid);
  auto list = get(t.ag, g, kApps);
  if (!list) return aid != 0 ? QVR_RC_FAILURE : QVR_RC_NOT_FOUND;
  std::vector<std::string> aids = split(*list);
  if (aid != 0) {
    if (QvrReqRc rc = deleteApplicationEntry(t, aid); rc != QVR_RC_OK) return rc;
    // Entries are compared as numbers, and only the first match is erased. An application that was
    // in the main list but not in this group's list is still deleted and answers OK.
    auto it = aids.begin();
    while (it != aids.end() && QvrOs_AtoI64(it->c_str()) != aid) ++it;
    if (it == aids.end()) return QVR_RC_OK;
    aids.erase(it);
    return confirmed(t.ag, g, kApps, join(aids));
  }
  for (const std::string& each : aids) {
    if (QvrReqRc rc = deleteApplicationEntry(t, QvrOs_AtoI64(each.c_str())); rc != QVR_RC_OK) return rc;
  }
  // The group's list is dropped only after every entry was deleted, so a failure in the loop
  // leaves the key as it was.
  return QvrLocal_WriteTableValue(g.c_str(), kApps, nullptr, t.ag.c_str());
}

// Works from the outside in: aliases, the main list, the field sections, the applications, and the
// group's own section at the end. FLDS_NUM and APPLICATIONS are both read from that last section,
// so removing it earlier would leave the fields and applications unreachable.
QvrReqRc deleteApplGroup(const DefTables& t, int64_t agid) {
  if (QvrReqRc rc = deleteAliases(t, agid); rc != QVR_RC_OK) return rc;
  auto list = get(t.ag, kAppGroupList, kAppGroupList);
  if (!list) return QVR_RC_FAILURE;
  std::vector<std::string> agids = split(*list);
  // A group missing from the list is no error; the rest of its data is still removed.
  if (removeText(agids, agid)) {
    if (QvrReqRc rc = confirmed(t.ag, kAppGroupList, kAppGroupList, join(agids)); rc != QVR_RC_OK) return rc;
  }
  const std::string g = num(agid);
  auto fields = getNumber(t.ag, g, "FLDS_NUM");
  if (!fields) return QVR_RC_FAILURE;
  for (int64_t i = 0; i < *fields; ++i) {
    if (QvrReqRc rc = removeSection(t.agfld, pairSection(agid, i)); rc != QVR_RC_OK) return rc;
  }
  // The loop runs over a copy, because each call rewrites the APPLICATIONS key it came from. One
  // call with aid 0 would answer NOT_FOUND for a group that has no such key.
  for (const std::string& aid : split(get(t.ag, g, kApps).value_or(""))) {
    if (QvrReqRc rc = deleteApplications(t, agid, QvrOs_AtoI64(aid.c_str())); rc != QVR_RC_OK) return rc;
  }
  return removeSection(t.ag, g);
}

// ---- Folders ---------------------------------------------------------------

QvrReqRc writeFolder(const DefTables& t, const QvrFolderInfo& f, bool add) {
  const std::string name = field(f.name), description = field(f.description);
  if (!oneLine({name, description})) return QVR_RC_FAILURE;
  if (f.fieldCount > 0 && f.fields == nullptr) return QVR_RC_FAILURE;
  // All field texts are checked before checkAndList, which on an add already writes the folder
  // list.
  for (uint16_t i = 0; i < f.fieldCount; ++i) {
    if (!oneLine({field(f.fields[i].name), field(f.fields[i].description)})) return QVR_RC_FAILURE;
  }
  if (QvrReqRc rc = checkAndList(t.fol, kFolderList, f.fid, name, add); rc != QVR_RC_OK) return rc;
  const std::string s = num(f.fid);
  if (QvrReqRc rc = confirmed(t.fol, s, "NAME", name); rc != QVR_RC_OK) return rc;
  plain(t.fol, s, "DESCRIPTION", description);
  plain(t.fol, s, "ANN_SEARCH", num(f.annSearch));
  // Written on updates too, unlike the count of a group; deleteFolder uses it to find the field
  // sections.
  plain(t.fol, s, "FLDS_NUM", num(f.fieldCount));
  for (uint16_t i = 0; i < f.fieldCount; ++i) {
    const QvrFolderField& ff = f.fields[i];
    const std::string section = pairSection(f.fid, i);
    if (QvrReqRc rc = confirmed(t.folfld, section, "NAME", field(ff.name)); rc != QVR_RC_OK) return rc;
    plain(t.folfld, section, "DESCRIPTION", field(ff.description));
    plain(t.folfld, section, "TYPE", letter(ff.type));
    plain(t.folfld, section, "QUAL", letter(ff.qual));
    plain(t.folfld, section, "MAP_TYPE", num(ff.mapType));
  }
  return QVR_RC_OK;
}

QvrReqRc deleteFolder(const DefTables& t, int64_t fid) {
  auto list = get(t.fol, kFolderList, kFolderList);
  if (!list) return QVR_RC_FAILURE;
  std::vector<std::string> fids = split(*list);
  if (removeText(fids, fid)) {
    if (QvrReqRc rc = confirmed(t.fol, kFolderList, kFolderList, join(fids)); rc != QVR_RC_OK) return rc;
  }
  const std::string s = num(fid);
  auto fields = getNumber(t.fol, s, "FLDS_NUM");
  if (!fields) return QVR_RC_FAILURE;
  for (int64_t i = 0; i < *fields; ++i) {
    if (QvrReqRc rc = removeSection(t.folfld, pairSection(fid, i)); rc != QVR_RC_OK) return rc;
  }
  // The folder's own group list names its link sections, with the folder id first and the group id
  // second. Folder 4 linked to group 12 has the section 4|12.
  for (const std::string& agid : split(get(t.fol, s, kAppGroupList).value_or(""))) {
    if (QvrReqRc rc = removeSection(t.ag2fol, s + '|' + agid); rc != QVR_RC_OK) return rc;
  }
  // Must stay last, as FLDS_NUM and the group list used above are stored in this section.
  return removeSection(t.fol, s);
}

// A link has two parts: a section with one numbered key for each field pair, and the group's id in
// the folder's own list. With a count of 0 only the list entry is written.
QvrReqRc addFolderLink(const DefTables& t, int64_t agid, int64_t fid, const QvrFolderFieldMap* maps, int32_t count) {
  if (count > 0 && maps == nullptr) return QVR_RC_FAILURE;
  const std::string section = pairSection(fid, agid);
  for (int32_t i = 0; i < count; ++i) {
    // The key is the position and the value is both indexes: a first map with index1 2 and index2
    // 5 is stored as 0 = "2,5".
    const std::string entry = num(static_cast<int16_t>(maps[i].index1)) + ',' + num(static_cast<int16_t>(maps[i].index2));
    if (QvrReqRc rc = confirmed(t.ag2fol, section, num(i).c_str(), entry); rc != QVR_RC_OK) return rc;
  }
  const std::string s = num(fid);
  auto own = get(t.fol, s, kAppGroupList);
  // The id is appended without a search for it in the list, so a caller that replaces a link has
  // to remove the old one first.
  return confirmed(t.fol, s, kAppGroupList, own && !own->empty() ? *own + ',' + num(agid) : num(agid));
}

QvrReqRc deleteFolderLink(const DefTables& t, int64_t agid, int64_t fid) {
  // Folder 0 means every listed folder, and the function calls itself for each. Only FAILURE stops
  // the run; other codes go on and the last one is answered, so the codes 0, 11, 0 answer 0.
  if (fid == 0) {
    if (agid == 0) return QVR_RC_FAILURE;
    auto list = get(t.fol, kFolderList, kFolderList);
    if (!list) return QVR_RC_NOT_FOUND;
    QvrReqRc rc = QVR_RC_OK;
    for (const std::string& each : split(*list)) {
      rc = deleteFolderLink(t, agid, QvrOs_AtoI64(each.c_str()));
      if (rc == QVR_RC_FAILURE) return rc;
    }
    return rc;
  }
  if (QvrReqRc rc = removeSection(t.ag2fol, pairSection(fid, agid)); rc != QVR_RC_OK) return rc;
  const std::string s = num(fid);
  auto list = get(t.fol, s, kAppGroupList);
  if (!list) return QVR_RC_NOT_FOUND;
  std::vector<std::string> agids = split(*list);
  // A group that is not in the folder's list answers OK, since its link section has been removed
  // by then. A folder with no list at all answers NOT_FOUND.
  if (!removeText(agids, agid)) return QVR_RC_OK;
  return confirmed(t.fol, s, kAppGroupList, join(agids));
}

// The user-view id cursor of this thread.
thread_local std::vector<std::string> g_viewIds;
// Index of the id handed out next. It belongs to g_viewIds and is set back to 0 whenever that list
// is replaced.
thread_local size_t g_viewPos = 0;

}  // namespace

extern "C" {

QvrReqRc QvrLocal_AddApplGroup(QvrSession* session, const QvrAppGroupInfo* group) {
  if (group == nullptr) return QVR_RC_FAILURE;
  return withDefTables(session, [&](const DefTables& t) { return writeApplGroup(t, *group, true); });
}

QvrReqRc QvrLocal_UpdateApplGroup(QvrSession* session, const QvrAppGroupInfo* group) {
  if (group == nullptr) return QVR_RC_FAILURE;
  return withDefTables(session, [&](const DefTables& t) { return writeApplGroup(t, *group, false); });
}

// The client notes of a deleted group, and the named queries of a deleted
// folder, go with it: a new group or folder may be given its id again.
QvrReqRc QvrLocal_DeleteApplGroup(QvrSession* session, int32_t agid) {
  return withDefTables(session, [&](const DefTables& t) {
    const QvrReqRc rc = deleteApplGroup(t, agid);
    // The notes are dropped only after the group itself is gone, and the result of dropping them
    // becomes the answer.
    return rc == QVR_RC_OK ? QvrLocal_DropGroupNotes(session, agid) : rc;
  });
}

QvrReqRc QvrLocal_DeleteAgResources(QvrSession* session, int32_t agid) {
  return withDefTables(session, [&](const DefTables&) { return QvrLocal_DeleteResources(agid, 0); });
}

QvrReqRc QvrLocal_AddApplication(QvrSession* session, int32_t agid, const QvrAppInfo* app) {
  if (app == nullptr) return QVR_RC_FAILURE;
  return withDefTables(session, [&](const DefTables& t) { return writeApplication(t, agid, *app, true); });
}

QvrReqRc QvrLocal_UpdateApplication(QvrSession* session, int32_t agid, const QvrAppInfo* app) {
  if (app == nullptr) return QVR_RC_FAILURE;
  return withDefTables(session, [&](const DefTables& t) { return writeApplication(t, agid, *app, false); });
}

QvrReqRc QvrLocal_DeleteApplications(QvrSession* session, int32_t agid, int32_t aid) {
  return withDefTables(session, [&](const DefTables& t) { return deleteApplications(t, agid, aid); });
}

QvrReqRc QvrLocal_FirstUserViewId(QvrSession* session, int32_t agid, int32_t aid, int32_t* out) {
  if (out == nullptr) return QVR_RC_FAILURE;
  return withDefTables(session, [&](const DefTables& t) -> QvrReqRc {
    // Replaces the thread's cursor, so a second listing begun on the same thread ends the first. A
    // missing IDS key gives an empty text in place of an error.
    g_viewIds = split(get(t.appusr, pairSection(agid, aid), "IDS").value_or(""));
    g_viewPos = 0;
    return QvrLocal_NextUserViewId(session, out);
  });
}

QvrReqRc QvrLocal_NextUserViewId(QvrSession*, int32_t* out) {
  if (out == nullptr) return QVR_RC_FAILURE;
  // Reached at the end of the list, and also on a thread that has not begun a listing. The output
  // is left unchanged.
  if (g_viewPos >= g_viewIds.size()) return QVR_RC_NOT_FOUND;
  *out = static_cast<int32_t>(QvrOs_AtoI64(g_viewIds[g_viewPos++].c_str()));
  return QVR_RC_OK;
}

QvrReqRc QvrLocal_AddFolder(QvrSession* session, const QvrFolderInfo* folder) {
  if (folder == nullptr) return QVR_RC_FAILURE;
  return withDefTables(session, [&](const DefTables& t) { return writeFolder(t, *folder, true); });
}

QvrReqRc QvrLocal_UpdateFolder(QvrSession* session, const QvrFolderInfo* folder) {
  if (folder == nullptr) return QVR_RC_FAILURE;
  return withDefTables(session, [&](const DefTables& t) { return writeFolder(t, *folder, false); });
}

QvrReqRc QvrLocal_DeleteFolder(QvrSession* session, int32_t fid) {
  return withDefTables(session, [&](const DefTables& t) {
    const QvrReqRc rc = deleteFolder(t, fid);
    // A failed delete keeps the folder's other data, since the folder may still be there.
    return rc == QVR_RC_OK ? QvrLocal_DropFolderData(session, fid) : rc;
  });
}

QvrReqRc QvrLocal_AddFolderApplGroup(QvrSession* session, int32_t agid, int32_t fid, const QvrFolderFieldMap* maps,
                                     int32_t count, const void* list) {
  if (list != nullptr) return QVR_RC_OK;
  return withDefTables(session, [&](const DefTables& t) { return addFolderLink(t, agid, fid, maps, count); });
}

QvrReqRc QvrLocal_UpdateFolderApplGroup(QvrSession* session, int32_t agid, int32_t fid,
                                        const QvrFolderFieldMap* maps, int32_t count) {
  return withDefTables(session, [&](const DefTables& t) -> QvrReqRc {
    // The old link must go first, as addFolderLink only appends. A folder with no group list
    // answers NOT_FOUND here and gets no link, while a folder whose list merely lacks this group
    // gets it added.
    if (QvrReqRc rc = deleteFolderLink(t, agid, fid); rc != QVR_RC_OK) return rc;
    return addFolderLink(t, agid, fid, maps, count);
  });
}

QvrReqRc QvrLocal_DeleteFolderApplGroup(QvrSession* session, int32_t agid, int32_t fid) {
  return withDefTables(session, [&](const DefTables& t) { return deleteFolderLink(t, agid, fid); });
}

}  // extern "C"
