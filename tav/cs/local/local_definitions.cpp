// Application groups and folders of a local archive: their definitions,
// fields, aliases, field maps and the applications a folder shows.
#include <charconv>
#include <cstdlib>
#include <cstring>

#include "tav/cs/local/local_state.h"

using namespace ostrell::local;

namespace {

constexpr int64_t kFieldLimit = 255;   // fields of a group or folder
constexpr int64_t kAliasLimit = 4096;  // values of one field's alias lists

bool isDateQual(char q) { return q == 'C' || q == 'D' || q == 'T' || q == 'Z'; }

std::optional<double> toDouble(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  double v = 0;
  const char* b = text->c_str();
  while (*b == ' ') ++b;
  std::from_chars(b, text->c_str() + text->size(), v);
  return v;
}

// Reads into a record's fields, remembering whether a required key was missing.
struct Reader {
  const TableText& t;
  std::string section;
  bool missing = false;

  std::optional<int64_t> num(const char* key) const { return toNumber(t.get(section, key, 64)); }
  int64_t req(const char* key) {
    auto v = num(key);
    if (!v) missing = true;
    return v.value_or(0);
  }
  int64_t opt(const char* key, int64_t def) const { return num(key).value_or(def); }
  std::string text(const char* key, size_t limit) const { return t.get(section, key, limit).value_or(""); }
  std::optional<std::string> reqText(const char* key, size_t limit) {
    auto v = t.get(section, key, limit);
    if (!v) missing = true;
    return v;
  }
};

QvrReqRc readAppGroupName(LocalSession& ls, int32_t agid, QvrAppGroupInfo* out) {
  TableText t(tablePath(ls, Table::Ag));
  const std::string section = std::to_string(agid);
  out->agid = static_cast<uint32_t>(agid);
  auto name = t.get(section, "NAME", 60);
  copyField(out->description, t.get(section, "DESCRIPTION", 120).value_or(""));
  if (!name) {
    // The ids read here come from the catalogue's lists.
    noteMissingSection(tablePath(ls, Table::Ag), agid);
    return QVR_RC_FAILURE;
  }
  copyField(out->name, *name);
  return QVR_RC_OK;
}

QvrReqRc readAppGroupFields(LocalSession& ls, QvrAppGroupInfo* g, int64_t count) {
  if (count < 0 || count > kFieldLimit) return QVR_RC_FAILURE;
  g->fields = nullptr;
  g->fieldCount = 0;
  if (count == 0) return QVR_RC_OK;
  auto* fields = static_cast<QvrAppGroupField*>(std::calloc(static_cast<size_t>(count), sizeof(QvrAppGroupField)));
  if (fields == nullptr) return QVR_RC_NO_MEMORY;
  g->fields = fields;
  TableText t(tablePath(ls, Table::Agfld));
  for (int64_t i = 0; i < count; ++i) {
    Reader r{t, std::to_string(g->agid) + '|' + std::to_string(i)};
    QvrAppGroupField& f = fields[i];
    g->fieldCount = static_cast<uint16_t>(i + 1);
    if (auto name = r.reqText("NAME", 18)) copyField(f.name, *name);
    f.type = static_cast<char>(r.req("TYPE"));
    f.qual = static_cast<char>(r.req("QUAL"));
    f.mask = static_cast<uint16_t>(r.opt("MASK", 0));
    copyField(f.leading, r.text("LEADING", 8));
    copyField(f.strip, r.text("STRIP", 8));
    copyField(f.trailing, r.text("TRAILING", 8));
    if (f.type == 'S') {
      f.stringType = static_cast<char>(r.req("STRING_TYPE"));
      f.stringLen = static_cast<uint16_t>(r.req("STRING_LEN"));
      f.stringCase = static_cast<char>(r.req("STRING_CASE"));
    }
    if (r.missing) return QVR_RC_FAILURE;
  }
  return QVR_RC_OK;
}

char** aliasArray(const std::vector<std::string>& items, size_t padTo) {
  auto** array = static_cast<char**>(std::calloc(items.size(), sizeof(char*)));
  if (array == nullptr) return nullptr;
  for (size_t i = 0; i < items.size(); ++i) {
    std::string v = items[i].substr(0, QVR_TEXT_LIMIT_VALUE);
    if (v.size() < padTo) v.resize(std::min<size_t>(padTo, QVR_TEXT_LIMIT_VALUE), ' ');
    array[i] = heapText(v);
    if (array[i] == nullptr) {
      for (size_t j = 0; j < i; ++j) std::free(array[j]);
      std::free(array);
      return nullptr;
    }
  }
  return array;
}

QvrReqRc readFieldAliases(LocalSession& ls, QvrAppGroupInfo* g) {
  TableText t(tablePath(ls, Table::Agfldal));
  for (uint16_t i = 0; i < g->fieldCount; ++i) {
    QvrAppGroupField& f = g->fields[i];
    const std::string section = std::to_string(g->agid) + '|' + std::to_string(i);
    const int64_t n = toNumber(t.get(section, "ALIAS_NUM", 64)).value_or(0);
    if (n <= 0) continue;
    if (n > kAliasLimit) return QVR_RC_FAILURE;
    auto shown = splitList(t.get(section, "EXTERNAL").value_or(""));
    auto stored = splitList(t.get(section, "INTERNAL").value_or(""));
    if (static_cast<int64_t>(shown.size()) != n || static_cast<int64_t>(stored.size()) != n) return QVR_RC_FAILURE;
    f.externalValues = aliasArray(shown, 0);
    f.internalValues = aliasArray(stored, f.type == 'S' ? f.stringLen : 0);
    if (f.externalValues == nullptr || f.internalValues == nullptr) return QVR_RC_NO_MEMORY;
    f.aliasNum = static_cast<uint16_t>(n);
  }
  return QVR_RC_OK;
}

QvrReqRc getAppGroup(LocalSession& ls, int32_t agid, QvrAppGroupInfo* out) {
  QvrReqRc rc = readAppGroupName(ls, agid, out);
  TableText t(tablePath(ls, Table::Ag));
  Reader r{t, std::to_string(agid)};
  if (auto name = r.reqText("AGID_NAME", 8)) copyField(out->agidName, *name);
  out->dbSeg = static_cast<uint8_t>(r.req("DB_SEG"));
  out->annType = static_cast<char>(r.req("ANN_TYPE"));
  out->dbExpDate = static_cast<uint32_t>(r.req("DB_EXP_DATE"));
  out->dbMgrtDate = static_cast<uint32_t>(r.req("DB_MGRT_DATE"));
  out->smCacheDoc = static_cast<uint32_t>(r.req("SM_CACHE_DOC"));
  out->log = static_cast<uint32_t>(r.req("LOG"));
  out->mgrtCacheDate = static_cast<uint32_t>(r.req("MGRT_CACHE_DATE"));
  out->reimportExpDate = static_cast<uint32_t>(r.req("REIMPORT_EXP_DATE"));
  out->sid = static_cast<uint32_t>(r.req("SID"));
  out->expireType = static_cast<char>(r.req("EXPIRE_TYPE"));
  out->segRows = static_cast<uint32_t>(r.req("SEG_ROWS"));
  out->objSize = static_cast<uint32_t>(r.req("OBJ_SIZE"));
  out->type = static_cast<uint16_t>(r.req("TYPE"));
  const int64_t fields = r.opt("FLDS_NUM", 0);
  if (rc != QVR_RC_OK || r.missing) return QVR_RC_FAILURE;
  if (QvrReqRc frc = readAppGroupFields(ls, out, fields); frc != QVR_RC_OK) return frc;
  return readFieldAliases(ls, out);
}

QvrReqRc readFolder(LocalSession& ls, QvrFolderInfo* out, int32_t fid, int64_t* fieldCount) {
  TableText t(tablePath(ls, Table::Fol));
  Reader r{t, std::to_string(fid)};
  out->fid = static_cast<uint32_t>(fid);
  if (auto name = r.reqText("NAME", 59)) copyField(out->name, *name);
  copyField(out->description, r.text("DESCRIPTION", 120));
  out->annSearch = static_cast<uint8_t>(r.req("ANN_SEARCH"));
  if (fieldCount != nullptr) *fieldCount = r.opt("FLDS_NUM", 0);
  if (r.missing) noteMissingSection(tablePath(ls, Table::Fol), fid);
  return r.missing ? QVR_RC_FAILURE : QVR_RC_OK;
}

QvrReqRc readFolderFields(LocalSession& ls, QvrFolderInfo* folder, int64_t count) {
  if (count <= 0 || count > kFieldLimit) return QVR_RC_FAILURE;  // a folder has fields
  auto* fields = static_cast<QvrFolderField*>(std::calloc(static_cast<size_t>(count), sizeof(QvrFolderField)));
  if (fields == nullptr) return QVR_RC_NO_MEMORY;
  folder->fields = fields;
  folder->fieldCount = static_cast<uint16_t>(count);
  TableText t(tablePath(ls, Table::Folfld));
  for (int64_t i = 0; i < count; ++i) {
    Reader r{t, std::to_string(folder->fid) + '|' + std::to_string(i)};
    QvrFolderField& f = fields[i];
    if (auto name = r.reqText("NAME", 60)) copyField(f.name, *name);
    copyField(f.description, r.text("DESCRIPTION", 120));
    f.type = static_cast<char>(r.req("TYPE"));
    f.qual = static_cast<char>(r.req("QUAL"));
    f.mapType = static_cast<uint16_t>(r.req("MAP_TYPE"));
    if (r.missing) return QVR_RC_FAILURE;
  }
  return QVR_RC_OK;
}

QvrReqRc readFolderFieldUse(LocalSession& ls, QvrFolderInfo* folder, int32_t permId) {
  TableText t(tablePath(ls, Table::Folfldus));
  for (uint16_t i = 0; i < folder->fieldCount; ++i) {
    Reader r{t, std::to_string(permId) + '|' + std::to_string(folder->fid) + '|' + std::to_string(i)};
    QvrFolderField& f = folder->fields[i];
    f.queryOrder = static_cast<uint16_t>(r.req("QUERY_ORDER"));
    f.dsplOrder = static_cast<uint16_t>(r.req("DSPL_ORDER"));
    f.sortOrder = static_cast<uint16_t>(r.req("SORT_ORDER"));
    f.sortType = static_cast<char>(r.req("SORT_TYPE"));
    f.usrMask = static_cast<uint16_t>(r.req("USR_MASK"));
    f.ops = static_cast<uint16_t>(r.req("OPS"));
    f.defOp = static_cast<uint16_t>(r.req("DEF_OP"));
    auto dates = [&] {
      f.dateDefType = static_cast<char>(r.req("DATEDEF_TYPE"));
      f.dateDefArg = static_cast<int32_t>(r.req("DATEDEF_ARG"));
      copyField(f.dsplDateFmt, r.text("DSPL_DATEFMT", 60));
      copyField(f.dateFmt, r.text("DATEFMT", 60));
    };
    switch (f.type) {
      case 'B':
        f.range.b.min = r.req("MIN");
        f.range.b.max = r.req("MAX");
        f.defValue1.b = r.opt("DEF_VALUE1", 0);
        f.defValue2.b = r.opt("DEF_VALUE2", 0);
        if (isDateQual(f.qual)) dates();
        break;
      case 'D': {
        auto min = toDouble(t.get(r.section, "MIN", 64));
        auto max = toDouble(t.get(r.section, "MAX", 64));
        if (!min || !max) r.missing = true;
        f.range.d.min = min.value_or(0);
        f.range.d.max = max.value_or(0);
        f.defValue1.d = toDouble(t.get(r.section, "DEF_VALUE1", 64)).value_or(0);
        f.defValue2.d = toDouble(t.get(r.section, "DEF_VALUE2", 64)).value_or(0);
        f.range.d.decimalPtPos = static_cast<uint16_t>(r.opt("DECIMAL_PT_POS", 0));
        break;
      }
      case 'I':
      case 'N':
        f.range.i.min = static_cast<uint32_t>(r.req("MIN"));
        f.range.i.max = static_cast<uint32_t>(r.req("MAX"));
        if (f.type == 'I') {
          f.defValue1.i = static_cast<int32_t>(r.opt("DEF_VALUE1", 0));
          f.defValue2.i = static_cast<int32_t>(r.opt("DEF_VALUE2", 0));
        } else {
          f.defValue1.n = static_cast<int16_t>(r.opt("DEF_VALUE1", 0));
          f.defValue2.n = static_cast<int16_t>(r.opt("DEF_VALUE2", 0));
        }
        if (isDateQual(f.qual)) dates();
        break;
      case 'S': {
        auto d1 = t.get(r.section, "DEF_VALUE1", QVR_TEXT_LIMIT_VALUE);
        auto d2 = t.get(r.section, "DEF_VALUE2", QVR_TEXT_LIMIT_VALUE);
        f.defValue1.s = d1 ? heapText(*d1) : nullptr;
        f.defValue2.s = d2 ? heapText(*d2) : nullptr;
        if ((d1 && f.defValue1.s == nullptr) || (d2 && f.defValue2.s == nullptr)) return QVR_RC_NO_MEMORY;
        f.range.stringWild = static_cast<uint8_t>(r.opt("STRING_WILD", 0));
        break;
      }
      default:
        break;
    }
    if (r.missing) return QVR_RC_FAILURE;
  }
  return QVR_RC_OK;
}

// Frees what a folder read allocated, when the read failed.
void freeFolderFields(QvrFolderInfo* folder) {
  for (uint16_t i = 0; folder->fields != nullptr && i < folder->fieldCount; ++i) {
    QvrFolderField& f = folder->fields[i];
    if (f.type == 'S') {
      std::free(f.defValue1.s);
      std::free(f.defValue2.s);
    }
  }
  std::free(folder->fields);
  folder->fields = nullptr;
  folder->fieldCount = 0;
}

QvrReqRc takeIds(IdCursor& c, std::optional<std::vector<int32_t>> ids, bool bounded) {
  if (!ids) return QVR_RC_NOT_FOUND;
  if (bounded && ids->size() >= kListLimit) return QVR_RC_FAILURE;
  c.ids = std::move(*ids);
  return QVR_RC_OK;
}

QvrReqRc nextAppGroup(LocalSession& ls, QvrAppGroupInfo* out) {
  IdCursor& c = ls.appGroups;
  if (c.pos >= c.ids.size()) return QVR_RC_NOT_FOUND;
  return readAppGroupName(ls, c.ids[c.pos++], out);
}

QvrReqRc nextFolder(LocalSession& ls, QvrFolderInfo* out) {
  IdCursor& c = ls.folders;
  if (c.pos >= c.ids.size()) return QVR_RC_NOT_FOUND;
  return readFolder(ls, out, c.ids[c.pos++], nullptr);
}

QvrReqRc nextFolderApp(LocalSession& ls, int32_t* out) {
  IdCursor& c = ls.folderApps;
  if (c.pos >= c.ids.size()) return QVR_RC_NOT_FOUND;
  *out = c.ids[c.pos++];
  return QVR_RC_OK;
}

}  // namespace

extern "C" {

QvrReqRc QvrLocal_GetAppGroup(QvrSession* session, int32_t agid, QvrAppGroupInfo* out) {
  LocalSession* ls = builtSession(session);
  if (ls == nullptr || out == nullptr) return QVR_RC_FAILURE;
  ArchiveLock lock(ls);
  return getAppGroup(*ls, agid, out);
}

QvrReqRc QvrLocal_ListAppGroups(QvrSession* session, const char* quotedName, int32_t fid, QvrAppGroupInfo* out) {
  LocalSession* ls = builtSession(session);
  if (ls == nullptr || out == nullptr) return QVR_RC_FAILURE;
  ArchiveLock lock(ls);
  IdCursor& c = ls->appGroups;
  c.reset(fid);
  if (fid != 0 && quotedName != nullptr) return QVR_RC_NOT_FOUND;
  QvrReqRc rc;
  if (fid != 0) {
    rc = takeIds(c, readIdList(tablePath(*ls, Table::Fol), std::to_string(fid), "APPLICATION_GROUPS"), true);
  } else {
    rc = takeIds(c, readIdList(tablePath(*ls, Table::Ag), "APPLICATION_GROUPS", "APPLICATION_GROUPS"), false);
    if (rc == QVR_RC_OK && quotedName != nullptr) {
      const std::string wanted = unquote(quotedName);
      TableText t(tablePath(*ls, Table::Ag));
      std::vector<int32_t> found;
      for (int32_t agid : c.ids) {
        auto name = t.get(std::to_string(agid), "NAME", 60);
        if (name && QvrOs_StrCmp(name->c_str(), wanted.c_str()) == 0) {
          found.push_back(agid);
          break;
        }
      }
      c.ids = std::move(found);
    }
  }
  if (rc != QVR_RC_OK) return rc;
  return nextAppGroup(*ls, out);
}

QvrReqRc QvrLocal_NextAppGroup(QvrSession* session, QvrAppGroupInfo* out) {
  LocalSession* ls = builtSession(session);
  if (ls == nullptr || out == nullptr) return QVR_RC_FAILURE;
  ArchiveLock lock(ls);
  return nextAppGroup(*ls, out);
}

QvrReqRc QvrLocal_ReadAppGroupName(int32_t agid, QvrAppGroupInfo* out) {
  LocalSession* ls = builtSession(nullptr);
  if (ls == nullptr || out == nullptr) return QVR_RC_FAILURE;
  ArchiveLock lock(ls);
  return readAppGroupName(*ls, agid, out);
}

QvrReqRc QvrLocal_ReadAppGroupFields(QvrAppGroupInfo* group) {
  LocalSession* ls = builtSession(nullptr);
  if (ls == nullptr || group == nullptr) return QVR_RC_FAILURE;
  ArchiveLock lock(ls);
  auto count = readNumber(tablePath(*ls, Table::Ag), std::to_string(group->agid), "FLDS_NUM");
  QvrReqRc rc = readAppGroupFields(*ls, group, count.value_or(0));
  return rc != QVR_RC_OK ? rc : readFieldAliases(*ls, group);
}

QvrReqRc QvrLocal_ReadFieldAliases(QvrAppGroupInfo* group) {
  LocalSession* ls = builtSession(nullptr);
  if (ls == nullptr || group == nullptr) return QVR_RC_FAILURE;
  ArchiveLock lock(ls);
  return readFieldAliases(*ls, group);
}

QvrReqRc QvrLocal_ReadFieldMap(QvrSession* session, int32_t fid, int32_t agid, int32_t count, QvrFolderFieldMap* out) {
  LocalSession* ls = builtSession(session);
  if (ls == nullptr || (out == nullptr && count > 0)) return QVR_RC_FAILURE;
  ArchiveLock lock(ls);
  TableText t(tablePath(*ls, Table::Ag2fol));
  TableText folderFields(tablePath(*ls, Table::Folfld));
  TableText groupFields(tablePath(*ls, Table::Agfld));
  const std::string section = std::to_string(fid) + '|' + std::to_string(agid);
  for (int32_t i = 0; i < count; ++i) {
    auto value = t.get(section, std::to_string(i).c_str(), 64);
    if (!value) return QVR_RC_FAILURE;
    auto items = splitList(*value);
    out[i].index1 = static_cast<uint16_t>(items.empty() ? -1 : QvrOs_AtoI64(items[0].c_str()));
    out[i].index2 = static_cast<uint16_t>(items.size() < 2 ? -1 : QvrOs_AtoI64(items[1].c_str()));
    if (out[i].index1 == QVR_FIELD_NONE) continue;
    // A hit's value is kept by its group field's type and read by its folder
    // field's: a folder field of another value type would read a number as
    // text. (A folder field of a text kind serves any field.)
    const std::string shown = std::to_string(fid) + '|' + std::to_string(i);
    const std::string kept = std::to_string(agid) + '|' + std::to_string(out[i].index1);
    auto folderType = toNumber(folderFields.get(shown, "TYPE", 64));
    auto groupType = toNumber(groupFields.get(kept, "TYPE", 64));
    const int64_t type = folderType.value_or(0);
    const bool readByType = type == 'B' || type == 'D' || type == 'I' || type == 'N' || type == 'S';
    if (readByType && groupType && type != *groupType) {
      noteDamage("the folder field [" + shown + "] has another type than the group field [" + kept + "] it shows");
      return QVR_RC_FAILURE;
    }
  }
  return QVR_RC_OK;
}

QvrReqRc QvrLocal_ListFolderApps(QvrSession* session, int32_t fid, int32_t agid, int32_t* out) {
  LocalSession* ls = builtSession(session);
  if (ls == nullptr || out == nullptr) return QVR_RC_FAILURE;
  ArchiveLock lock(ls);
  DamageWatch watch;
  if (fid != 0) {
    IdCursor& c = ls->folderApps;
    c.reset(fid);
    QvrReqRc rc = takeIds(c, readIdList(tablePath(*ls, Table::Folagapp),
                                        std::to_string(fid) + '|' + std::to_string(agid), "APPLICATIONS"),
                          true);
    if (rc != QVR_RC_OK) return watch.result(rc);
  }
  return watch.result(nextFolderApp(*ls, out));
}

QvrReqRc QvrLocal_NextFolderApp(QvrSession* session, int32_t* out) {
  LocalSession* ls = builtSession(session);
  if (ls == nullptr || out == nullptr) return QVR_RC_FAILURE;
  ArchiveLock lock(ls);
  return nextFolderApp(*ls, out);
}

QvrReqRc QvrLocal_ListFolders(QvrSession* session, QvrFolderInfo* out) {
  LocalSession* ls = builtSession(session);
  if (ls == nullptr || out == nullptr) return QVR_RC_FAILURE;
  ArchiveLock lock(ls);
  ls->folders.reset();
  QvrReqRc rc = takeIds(ls->folders, readIdList(tablePath(*ls, Table::Fol), "FOLDERS", "FOLDERS"), true);
  if (rc != QVR_RC_OK) return rc;
  return nextFolder(*ls, out);
}

QvrReqRc QvrLocal_NextFolder(QvrSession* session, QvrFolderInfo* out) {
  LocalSession* ls = builtSession(session);
  if (ls == nullptr || out == nullptr) return QVR_RC_FAILURE;
  ArchiveLock lock(ls);
  return nextFolder(*ls, out);
}

QvrReqRc QvrLocal_ReadFolder(QvrFolderInfo* folder, int32_t fid) {
  LocalSession* ls = builtSession(nullptr);
  if (ls == nullptr || folder == nullptr) return QVR_RC_FAILURE;
  ArchiveLock lock(ls);
  return readFolder(*ls, folder, fid, nullptr);
}

QvrReqRc QvrLocal_GetFolder(QvrSession* session, int32_t fid, int32_t permId, QvrFolderInfo* out) {
  LocalSession* ls = builtSession(session);
  if (ls == nullptr || out == nullptr) return QVR_RC_FAILURE;
  ArchiveLock lock(ls);
  int64_t count = 0;
  QvrReqRc rc = readFolder(*ls, out, fid, &count);
  if (rc == QVR_RC_OK) rc = readFolderFields(*ls, out, count);
  if (rc == QVR_RC_OK) rc = readFolderFieldUse(*ls, out, permId);
  if (rc != QVR_RC_OK) freeFolderFields(out);
  return rc;
}

QvrReqRc QvrLocal_ReadFolderFields(QvrFolderInfo* folder, int32_t permId) {
  LocalSession* ls = builtSession(nullptr);
  if (ls == nullptr || folder == nullptr) return QVR_RC_FAILURE;
  ArchiveLock lock(ls);
  auto count = readNumber(tablePath(*ls, Table::Fol), std::to_string(folder->fid), "FLDS_NUM");
  QvrReqRc rc = readFolderFields(*ls, folder, count.value_or(0));
  if (rc == QVR_RC_OK) rc = readFolderFieldUse(*ls, folder, permId);
  if (rc != QVR_RC_OK) freeFolderFields(folder);
  return rc;
}

QvrReqRc QvrLocal_ReadFolderFieldUse(QvrFolderInfo* folder, int32_t permId) {
  LocalSession* ls = builtSession(nullptr);
  if (ls == nullptr || folder == nullptr) return QVR_RC_FAILURE;
  ArchiveLock lock(ls);
  return readFolderFieldUse(*ls, folder, permId);
}

}  // extern "C"
