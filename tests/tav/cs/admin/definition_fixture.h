// The definitions and permissions of an archive model as the administration
// requests hand them to the catalogue writers, and what the local archive's
// own readers make of the tables they are in.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "tav/cs/admin/qvradmdefs.h"
#include "tav/cs/local/qvrlocal.h"
#include "tav/cs/wire/wire_stream.h"
#include "tests/support/archive/archive_builder.h"

namespace ostrell::test {

// Turns an archive model into the records of the administration requests, writes them through the
// local catalogue writers, and reads the tables back as lines of text that can be compared.
// ModelRecords owns the texts and arrays its records point to, so it must outlive their use.
// writeDefinitions sends each group with its applications and permissions before the folders,
// whose links name those groups. ReadBack takes from the model only the numbers to ask for; the
// values it prints come from the readers, return codes among them.
template <size_t N>
void copyTo(char (&dst)[N], const std::string& src) {
  // strncpy writes no terminator when the source fills the count, so the last byte is set by hand.
  // With N = 4, "ABCDE" becomes "ABC".
  std::strncpy(dst, src.c_str(), N - 1);
  dst[N - 1] = '\0';
}

// Owns the records built from a model and everything they point to.
class ModelRecords {
 public:
  // The record is returned by value, but its field array and alias lists stay in this object. A
  // copy of the record shares them.
  QvrAppGroupInfo group(const archive::AppGroupDef& d) {
    QvrAppGroupInfo g{};
    g.agid = static_cast<uint32_t>(d.agid);
    copyTo(g.name, d.name);
    copyTo(g.description, d.description);
    copyTo(g.agidName, d.agidName);
    g.type = static_cast<uint16_t>(d.type);
    g.dbSeg = static_cast<uint8_t>(d.dbSeg);
    g.segRows = static_cast<uint32_t>(d.segRows);
    g.annType = d.annType;
    g.sid = static_cast<uint32_t>(d.sid);
    g.expireType = d.expireType;
    g.dbExpDate = static_cast<uint32_t>(d.dbExpDate);
    g.dbMgrtDate = static_cast<uint32_t>(d.dbMgrtDate);
    g.reimportExpDate = static_cast<uint32_t>(d.reimportExpDate);
    g.smCacheDoc = static_cast<uint32_t>(d.smCacheDoc);
    g.mgrtCacheDate = static_cast<uint32_t>(d.mgrtCacheDate);
    g.log = static_cast<uint32_t>(d.log);
    g.objSize = static_cast<uint32_t>(d.objSize);
    // Each group gets a vector of its own, so building a second group leaves the first one's field
    // pointer valid.
    auto& fields = agFields_.emplace_back();
    for (const archive::AgFieldDef& fd : d.fields) {
      QvrAppGroupField f{};
      copyTo(f.name, fd.name);
      f.type = fd.type;
      f.qual = fd.qual;
      f.stringType = fd.stringType;
      f.stringLen = static_cast<uint16_t>(fd.stringLen);
      f.stringCase = fd.stringCase;
      f.mask = fd.mask;
      copyTo(f.leading, fd.leading);
      copyTo(f.strip, fd.strip);
      copyTo(f.trailing, fd.trailing);
      if (!fd.aliases.empty()) {
        // Two parallel lists, in which entry i of one belongs to entry i of the other: a pair
        // ("Paid", "P") puts "Paid" among the external and "P" among the internal values. The
        // first reference survives the second emplace_back, because a deque does not move its
        // elements when it grows at the end.
        auto& stored = pointers_.emplace_back();
        auto& shown = pointers_.emplace_back();
        for (const auto& [ext, in] : fd.aliases) {
          shown.push_back(keep(ext));
          stored.push_back(keep(in));
        }
        f.aliasNum = static_cast<uint16_t>(fd.aliases.size());
        // Taken only after the loop, since push_back may move a vector's storage while it fills.
        f.internalValues = stored.data();
        f.externalValues = shown.data();
      }
      fields.push_back(f);
    }
    g.fieldCount = static_cast<uint16_t>(fields.size());
    // Also taken after the last push_back, for the same reason; count and pointer then describe
    // the finished vector.
    g.fields = fields.data();
    return g;
  }

  QvrAppInfo app(const archive::AppDef& d) {
    QvrAppInfo a{};
    a.aid = static_cast<uint32_t>(d.aid);
    copyTo(a.name, d.name);
    copyTo(a.description, d.description);
    a.alias = d.alias.empty() ? nullptr : keep(d.alias);
    a.docType = d.docType;
    a.docCompType = d.docComp;
    a.resCompType = d.resComp;
    a.idxType = d.idxType;
    a.compObjSize = static_cast<uint32_t>(d.compObjSize);
    a.pid = static_cast<uint32_t>(d.pid);
    a.options = d.optionText.empty() ? nullptr : keep(d.optionText);
    a.indexer = d.indexer.empty() ? nullptr : keep(d.indexer);
    a.preprocessor = d.preprocessor.empty() ? nullptr : keep(d.preprocessor);
    return a;
  }

  // The rights go into unsigned 16-bit members, so a -1 in the model is stored as 65535. ReadBack
  // casts back to signed and prints -1 again.
  QvrAppGroupPerm agPerm(const archive::AgPermDef& d) {
    QvrAppGroupPerm p{};
    p.id = static_cast<uint32_t>(d.id);
    p.idPerms = static_cast<uint16_t>(d.idPerms);
    p.docPerms = static_cast<uint16_t>(d.docPerms);
    p.annPerms = static_cast<uint16_t>(d.annPerms);
    p.qRestrict = d.restriction.empty() ? nullptr : keep(d.restriction);
    return p;
  }

  // The folder with each field's settings taken from uses (one per field).
  QvrFolderInfo folder(const archive::FolderDef& d, const std::vector<archive::FieldUseDef>& uses) {
    QvrFolderInfo f{};
    f.fid = static_cast<uint32_t>(d.fid);
    copyTo(f.name, d.name);
    copyTo(f.description, d.description);
    f.annSearch = static_cast<uint8_t>(d.annSearch);
    auto& fields = folderFields_.emplace_back();
    // Field i is paired with uses[i]; at() throws if the list is shorter than the folder's fields.
    // The permission part of the record stays zero until writeDefinitions fills it.
    for (size_t i = 0; i < d.fields.size(); ++i) fields.push_back(folderField(d.fields[i], uses.at(i)));
    f.fieldCount = static_cast<uint16_t>(fields.size());
    f.fields = fields.data();
    return f;
  }

  // Collects each field's own settings in field order, which gives folder() a list of just the
  // length it needs.
  static std::vector<archive::FieldUseDef> everyone(const archive::FolderDef& d) {
    std::vector<archive::FieldUseDef> uses;
    for (const archive::FolderFieldDef& f : d.fields) uses.push_back(f.use);
    return uses;
  }

  // The field map of the folder's g-th application group.
  static std::vector<QvrFolderFieldMap> maps(const archive::FolderDef& d, size_t g) {
    // Yields one entry for each folder field, in field order. The index g is the same one that
    // selects the group in d.agids, and at() throws for a field that has no map for it.
    std::vector<QvrFolderFieldMap> out;
    for (const archive::FolderFieldDef& f : d.fields)
      out.push_back({static_cast<uint16_t>(f.maps.at(g).first), static_cast<uint16_t>(f.maps.at(g).second)});
    return out;
  }

  // Gives a writable pointer that stays valid as long as this object. The deque matters here: a
  // short string may hold its characters inside the string object, so moving the object, as a
  // growing vector would, could leave the pointer dangling.
  char* keep(const std::string& s) { return texts_.emplace_back(s).data(); }

 private:
  // Name, type, qualifier and map type come from the definition, the same for all holders; orders,
  // operators, formats, range and defaults come from the settings passed in, which may be one
  // holder's own.
  QvrFolderField folderField(const archive::FolderFieldDef& d, const archive::FieldUseDef& u) {
    QvrFolderField f{};
    copyTo(f.name, d.name);
    copyTo(f.description, d.description);
    f.type = d.type;
    f.qual = d.qual;
    f.mapType = d.mapType;
    f.queryOrder = static_cast<uint16_t>(u.queryOrder);
    f.dsplOrder = static_cast<uint16_t>(u.dsplOrder);
    f.sortOrder = static_cast<uint16_t>(u.sortOrder);
    f.sortType = u.sortType;
    f.usrMask = u.usrMask;
    f.ops = u.ops;
    f.defOp = u.defOp;
    f.dateDefType = u.dateDefType;
    f.dateDefArg = u.dateDefArg;
    copyTo(f.dsplDateFmt, u.dsplDateFmt);
    copyTo(f.dateFmt, u.dateFmt);
    // The model holds numbers as optional decimal text; a missing one counts as 0, here and in the
    // next helper.
    auto number = [](const std::optional<std::string>& v) { return v ? std::strtoll(v->c_str(), nullptr, 10) : 0; };
    auto real = [](const std::optional<std::string>& v) { return v ? std::strtod(v->c_str(), nullptr) : 0.0; };
    const std::optional<std::string> min = u.min, max = u.max;
    // The type decides which range and default members are filled. For a type not listed, they
    // keep the zeros of the fresh record.
    switch (d.type) {
      case 'B':
        f.range.b = {number(min), number(max)};
        f.defValue1.b = number(u.def1);
        f.defValue2.b = number(u.def2);
        break;
      case 'D':
        f.range.d.min = real(min);
        f.range.d.max = real(max);
        f.range.d.decimalPtPos = static_cast<uint16_t>(u.decimalPtPos);
        f.defValue1.d = real(u.def1);
        f.defValue2.d = real(u.def2);
        break;
      case 'I':
      case 'N':
        f.range.i = {static_cast<uint32_t>(number(min)), static_cast<uint32_t>(number(max))};
        if (d.type == 'I') {
          f.defValue1.i = static_cast<int32_t>(number(u.def1));
          f.defValue2.i = static_cast<int32_t>(number(u.def2));
        } else {
          f.defValue1.n = static_cast<int16_t>(number(u.def1));
          f.defValue2.n = static_cast<int16_t>(number(u.def2));
        }
        break;
      case 'S':
        f.range.stringWild = static_cast<uint8_t>(u.stringWild);
        // A missing default gives null, while one that is present but empty gives an empty string,
        // and ReadBack prints the two differently.
        f.defValue1.s = u.def1 ? keep(*u.def1) : nullptr;
        f.defValue2.s = u.def2 ? keep(*u.def2) : nullptr;
        break;
      default:
        break;
    }
    return f;
  }

  // Deques throughout, since adding at the end never moves the elements already there. The records
  // handed out hold bare pointers into them, even while further records are built.
  std::deque<std::string> texts_;
  std::deque<std::vector<char*>> pointers_;
  std::deque<std::vector<QvrAppGroupField>> agFields_;
  std::deque<std::vector<QvrFolderField>> folderFields_;
};

// Writes the model's definitions and permissions through the writers, in
// the order the administration requests make them. The first failure stops.
inline QvrReqRc writeDefinitions(QvrSession* s, const archive::ArchiveModel& m) {
  // Lives until the function returns, so the pointers in every record hold for all the writer
  // calls below.
  ModelRecords r;
  for (const archive::AppGroupDef& d : m.appGroups) {
    QvrAppGroupInfo g = r.group(d);
    // The group goes in before its applications and permissions, which name it by the model's
    // agid.
    if (QvrReqRc rc = QvrLocal_AddApplGroup(s, &g); rc != QVR_RC_OK) return rc;
    for (const archive::AppDef& a : d.apps) {
      QvrAppInfo app = r.app(a);
      if (QvrReqRc rc = QvrLocal_AddApplication(s, d.agid, &app); rc != QVR_RC_OK) return rc;
    }
    for (const archive::AgPermDef& p : d.perms) {
      QvrAppGroupPerm perm = r.agPerm(p);
      if (QvrReqRc rc = QvrLocal_AddAgPermission(s, d.agid, p.id, &perm); rc != QVR_RC_OK) return rc;
    }
  }
  for (const archive::FolderDef& d : m.folders) {
    // Built with the settings meant for everyone. The same record then serves the permissions and
    // the settings of holder 0.
    QvrFolderInfo f = r.folder(d, ModelRecords::everyone(d));
    if (QvrReqRc rc = QvrLocal_AddFolder(s, &f); rc != QVR_RC_OK) return rc;
    for (size_t g = 0; g < d.agids.size(); ++g) {
      auto maps = ModelRecords::maps(d, g);
      // Group and map are both picked by g, so the entries line up with the folder's fields for
      // that very group.
      if (QvrReqRc rc = QvrLocal_AddFolderApplGroup(s, d.agids[g], d.fid, maps.data(),
                                                    static_cast<int32_t>(maps.size()), nullptr);
          rc != QVR_RC_OK)
        return rc;
    }
    for (const archive::FolderPermDef& p : d.perms) {
      // Only this part of the record changes from holder to holder; the writer is given the
      // holder's number as a separate argument as well.
      f.perm = {static_cast<uint32_t>(p.id), static_cast<uint16_t>(p.perms), static_cast<uint32_t>(p.hits)};
      if (QvrReqRc rc = QvrLocal_AddFolderPermission(s, &f, p.id); rc != QVR_RC_OK) return rc;
    }
    // Holder 0 stands for the settings that apply to everyone; the loop after it adds the sets of
    // single holders under their own numbers.
    if (QvrReqRc rc = QvrLocal_AddFolderFieldSettings(s, &f, 0); rc != QVR_RC_OK) return rc;
    for (const auto& [id, uses] : d.perIdUse) {
      // A record of its own for the holder: same folder and fields, but with his orders, operators
      // and defaults.
      QvrFolderInfo holder = r.folder(d, uses);
      if (QvrReqRc rc = QvrLocal_AddFolderFieldSettings(s, &holder, id); rc != QVR_RC_OK) return rc;
    }
  }
  return QVR_RC_OK;
}

// Lines that describe what the readers deliver of the model's definitions.
class ReadBack {
 public:
  explicit ReadBack(QvrSession* s) : s_(s) {}

  // The order of lines is fixed by the model: groups first, then the list of all folders, then
  // each folder in detail. The lines gather in a member, so a second call on the same object would
  // return the first call's lines too.
  std::vector<std::string> of(const archive::ArchiveModel& m) {
    for (const archive::AppGroupDef& d : m.appGroups) {
      group(d.agid);
      applications(d.agid);
      agPermissions(d.agid);
    }
    QvrFolderInfo f{};
    // One record is reused for the whole list, so what it points to is freed before the next
    // folder is read into it.
    for (QvrReqRc rc = QvrLocal_ListFolders(s_, &f); rc == QVR_RC_OK; rc = QvrLocal_NextFolder(s_, &f)) {
      line("folder %u %s|%s|%u", f.fid, f.name, f.description, f.annSearch);
      QvrXdr_Free(QvrXdr_FolderInfoFull, &f);
    }
    for (const archive::FolderDef& d : m.folders) {
      folder(d.fid, 0);
      // Reads the folder once more for each holder with settings of his own, to show what differs
      // from the reading for holder 0.
      for (const auto& [id, uses] : d.perIdUse) folder(d.fid, id);
      QvrAppGroupInfo g{};
      for (QvrReqRc rc = QvrLocal_ListAppGroups(s_, nullptr, d.fid, &g); rc == QVR_RC_OK;
           rc = QvrLocal_NextAppGroup(s_, &g)) {
        // Sized by the model's field count, which is also the number of entries asked for, and
        // zeroed, so entries the reader leaves alone print as 0,0.
        std::vector<QvrFolderFieldMap> maps(d.fields.size());
        QvrReqRc mrc = QvrLocal_ReadFieldMap(s_, d.fid, static_cast<int32_t>(g.agid),
                                             static_cast<int32_t>(maps.size()), maps.data());
        std::string text;
        for (const QvrFolderFieldMap& e : maps) text += std::to_string(e.index1) + ',' + std::to_string(e.index2) + ' ';
        // The return code is part of the line, so a failed map read appears as a difference
        // instead of ending the run.
        line("link %d %u rc %d: %s", d.fid, g.agid, mrc, text.c_str());
        QvrXdr_Free(QvrXdr_AppGroupInfo, &g);
      }
      std::vector<std::string> rows;
      QvrFolderPerm p{};
      for (QvrReqRc rc = QvrLocal_FirstFolderPermission(s_, d.fid, &p); rc == QVR_RC_OK;
           rc = QvrLocal_NextFolderPermission(0, &p))
        rows.push_back(format("folperm %d %u %u %u", d.fid, p.id, p.perms, p.hits));
      // Sorted so that the order in which the table delivers its rows does not affect the
      // comparison.
      std::sort(rows.begin(), rows.end());
      lines_.insert(lines_.end(), rows.begin(), rows.end());
    }
    return lines_;
  }

 private:
  // The arguments reach snprintf unchecked, so their types must match the format. The text ends at
  // the first zero byte and holds at most 4095 characters.
  template <class... A>
  static std::string format(const char* f, A... a) {
    char out[4096];
    std::snprintf(out, sizeof out, f, a...);
    return out;
  }
  template <class... A>
  void line(const char* f, A... a) {
    lines_.push_back(format(f, a...));
  }
  static const char* orNone(const char* t) { return t != nullptr ? t : "<none>"; }

  // Prints one line for the group and an indented one for each field. The code comes first, so a
  // read that fails is still visible in the lines.
  void group(int32_t agid) {
    QvrAppGroupInfo g{};
    QvrReqRc rc = QvrLocal_GetAppGroup(s_, agid, &g);
    line("group %d rc %d: %s|%s|%s|%u|%u|%u|%c|%u|%c|%u|%u|%u|%u|%u|%u|%u", agid, rc, g.name, g.description,
         g.agidName, g.type, g.dbSeg, g.segRows, g.annType, g.sid, g.expireType, g.dbExpDate, g.dbMgrtDate,
         g.reimportExpDate, g.smCacheDoc, g.mgrtCacheDate, g.log, g.objSize);
    for (uint16_t i = 0; i < g.fieldCount; ++i) {
      const QvrAppGroupField& f = g.fields[i];
      std::string aliases;
      // Writes each pair as external=internal; so "Paid" for "P" gives "Paid=P;". Pairs keep their
      // stored order, which makes a changed order show up as well.
      for (uint16_t a = 0; a < f.aliasNum; ++a) aliases += std::string(f.externalValues[a]) + '=' + f.internalValues[a] + ';';
      line("  field %u %s|%c|%c|%c|%u|%c|%u|%s|%s|%s|%s", i, f.name, f.type, f.qual, f.stringType, f.stringLen,
           f.stringCase, f.mask, f.leading, f.strip, f.trailing, aliases.c_str());
    }
    QvrXdr_Free(QvrXdr_AppGroupInfo, &g);
  }

  // The start and the continuation must be called with the same group and selection arguments. The
  // texts an application points to are freed before the record is cleared for the next one.
  void applications(int32_t agid) {
    QvrAppInfo a{};
    for (QvrReqRc rc = QvrLocal_ListApplications(s_, agid, 0, 1, &a); rc == QVR_RC_OK;
         rc = QvrLocal_NextApplication(s_, agid, 0, 1, &a)) {
      line("app %d %u %s|%s|%s|%c|%c|%c|%d|%u|%u|%s|%s|%s", agid, a.aid, a.name, a.description, orNone(a.alias),
           a.docType, a.docCompType, a.resCompType, a.idxType, a.compObjSize, a.pid, orNone(a.options),
           orNone(a.indexer), orNone(a.preprocessor));
      QvrXdr_Free(QvrXdr_AppInfo, &a);
      a = QvrAppInfo{};  // each application read into a fresh record
    }
  }

  // Collects the rows apart from the other lines so that only they are sorted, whatever order the
  // table gives them in.
  void agPermissions(int32_t agid) {
    std::vector<std::string> rows;
    QvrAppGroupPerm p{};
    for (QvrReqRc rc = QvrLocal_FirstAgPermission(s_, agid, &p); rc == QVR_RC_OK;
         rc = QvrLocal_NextAgPermission(0, 1, &p)) {
      rows.push_back(format("agperm %d %u %d %d %d %s", agid, p.id, static_cast<int16_t>(p.idPerms),
                            static_cast<int16_t>(p.docPerms), static_cast<int16_t>(p.annPerms),
                            p.qRestrict != nullptr ? p.qRestrict : ""));
      std::free(p.qRestrict);
      // Set to null after the free, so the record never carries a dangling pointer into the next
      // read.
      p.qRestrict = nullptr;
    }
    std::sort(rows.begin(), rows.end());
    lines_.insert(lines_.end(), rows.begin(), rows.end());
  }

  // Prints the folder as one holder gets it. Fields are listed, and the record freed, only when
  // the read succeeded; otherwise the heading line with its return code is all there is.
  void folder(int32_t fid, int32_t holder) {
    QvrFolderInfo f{};
    QvrReqRc rc = QvrLocal_GetFolder(s_, fid, holder, &f);
    line("folder %d for %d rc %d: %s|%s|%u", fid, holder, rc, f.name, f.description, f.annSearch);
    for (uint16_t i = 0; rc == QVR_RC_OK && i < f.fieldCount; ++i) {
      const QvrFolderField& x = f.fields[i];
      std::string values;
      // Prints only the members that the field's type uses, in the form they are stored in. A type
      // not listed leaves the values empty.
      switch (x.type) {
        // The casts make the arguments fit %lld on platforms where a 64-bit integer is a plain
        // long.
        case 'B': values = format("%lld %lld %lld %lld", static_cast<long long>(x.range.b.min),
                                  static_cast<long long>(x.range.b.max), static_cast<long long>(x.defValue1.b),
                                  static_cast<long long>(x.defValue2.b)); break;
        // %g keeps six significant digits: 12.5 prints as 12.5 and 1000000000 as 1e+09, so smaller
        // differences in large values do not show.
        case 'D': values = format("%g %g %u %g %g", x.range.d.min, x.range.d.max, x.range.d.decimalPtPos,
                                  x.defValue1.d, x.defValue2.d); break;
        case 'I': values = format("%u %u %d %d", x.range.i.min, x.range.i.max, x.defValue1.i, x.defValue2.i); break;
        case 'N': values = format("%u %u %d %d", x.range.i.min, x.range.i.max, x.defValue1.n, x.defValue2.n); break;
        case 'S': values = format("%u %s %s", x.range.stringWild, orNone(x.defValue1.s), orNone(x.defValue2.s)); break;
        default: break;
      }
      // A date default type of zero is printed as '-', because a zero byte written by %c would end
      // the line early when format() turns the buffer into a string.
      line("  field %u %s|%s|%c|%c|%u|%u|%u|%u|%c|%u|%u|%u|%s|%s|%c|%d|%s", i, x.name, x.description, x.type, x.qual,
           x.mapType, x.queryOrder, x.dsplOrder, x.sortOrder, x.sortType, x.usrMask, x.ops, x.defOp, x.dateFmt,
           x.dsplDateFmt, x.dateDefType != 0 ? x.dateDefType : '-', x.dateDefArg, values.c_str());
    }
    if (rc == QVR_RC_OK) QvrXdr_Free(QvrXdr_FolderInfoFull, &f);
  }

  // Borrowed, not owned: the session must stay open for as long as of() is being called.
  QvrSession* s_;
  std::vector<std::string> lines_;
};

}  // namespace ostrell::test
