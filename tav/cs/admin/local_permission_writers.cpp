// The permission writers of a local archive: application group permissions
// (agperms), folder permissions (folperms) and the per-holder search
// settings of folder fields (folfldus), with the listing cursors.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tav/cs/admin/admin_tables.h"
#include "tav/cs/admin/def_tables.h"
#include "tav/cs/admin/qvradmdefs.h"
#include "tav/cs/local/qvrlocal.h"
#include "tav/cs/os/qvros.h"

using namespace ostrell::admin;

namespace {

// Stores and removes what a holder may do with application groups and folders, and the holder's
// search settings for folder fields. In each of the three tables a section named after the object
// keeps an IDS list of holders, and further sections named with the holder first keep the values.
// An add enters the holder into IDS before writing the values, and deletes use IDS to find the
// sections when all holders are meant. Object id 0 makes a delete run over every group or folder
// in the main list, and holder id 0 means all holders. The calls for a first permission pass on to
// the listing functions.
constexpr size_t kRestrictionLimit = 32700;


// The %f form gives six decimals, so 1.5 becomes "1.500000". The buffer has room for the largest
// double, whose 309 digits before the point would overflow a small one.
std::string fixed(double v) {
  char out[512];
  QvrOs_FormatC(out, sizeof out, "%f", v);
  return out;
}

// Only fields with one of these qualifiers get the date keys in writeFieldValues.
bool isDateQual(char q) { return q == 'C' || q == 'D' || q == 'T' || q == 'Z'; }

// ---- Deletes shared by the two permission tables -------------------------

// One object's permissions for the holder (or all of them: holder 0).
// unlistedCode: what a holder missing from IDS answers (0 goes on and
// removes its absent section).
QvrReqRc deletePerms(const std::string& path, int64_t object, int64_t holder, bool unlistedIsNotFound) {
  const std::string s = num(object);
  auto list = get(path, s, "IDS");
  if (!list) return QVR_RC_FAILURE;
  std::vector<std::string> ids = split(*list);
  // For one holder the IDS entry goes first and the section after it. When the holder is not
  // listed, unlistedIsNotFound decides between stopping here and still removing the section.
  if (holder != 0) {
    if (removeText(ids, holder)) {
      if (QvrReqRc rc = confirmed(path, s, "IDS", join(ids)); rc != QVR_RC_OK) return rc;
    } else if (unlistedIsNotFound) {
      return QVR_RC_NOT_FOUND;
    }
    return removeSection(path, pairSection(holder, object));
  }
  // The object's own section, with IDS in it, can go first because ids already holds a copy of the
  // list.
  if (QvrReqRc rc = removeSection(path, s); rc != QVR_RC_OK) return rc;
  for (const std::string& id : ids) {
    // Builds the same holder-first name that pairSection(holder, object) gives: holder 9 on object
    // 4 is 9|4.
    if (QvrReqRc rc = removeSection(path, id + '|' + s); rc != QVR_RC_OK) return rc;
  }
  return QVR_RC_OK;
}

// Runs one delete over every object of a main list: 11 without the list; the
// first 6 ends the sweep, any other code goes on and the last one is answered.
template <class Each>
QvrReqRc sweep(const std::string& listPath, const char* listKey, Each&& each) {
  // The list is read once before the first delete, so the deletes can't change which objects are
  // visited.
  auto list = get(listPath, listKey, listKey);
  if (!list) return QVR_RC_NOT_FOUND;
  QvrReqRc rc = QVR_RC_OK;
  for (const std::string& object : split(*list)) {
    // With the codes 0, 11, 0 the answer is 0, and with 0, 11 it is 11, so NOT_FOUND tells only
    // about the last object.
    rc = each(QvrOs_AtoI64(object.c_str()));
    if (rc == QVR_RC_FAILURE) return rc;
  }
  return rc;
}

// ---- Application group permissions ---------------------------------------

QvrReqRc writeAgPerm(const DefTables& t, int64_t agid, int64_t holder, const QvrAppGroupPerm& p, bool add) {
  std::string restriction = text(p.qRestrict);
  if (!oneLine({restriction})) return QVR_RC_FAILURE;
  // The limit counts the text alone. The two quotes added for Q_RESTRICT come on top, so the
  // stored value has at most 32702 characters.
  if (restriction.size() > kRestrictionLimit) restriction.resize(kRestrictionLimit);
  if (add) {
    // IDS is what deletePerms goes by when it removes all holders, so the holder is listed before
    // its section is written. An update leaves the list alone.
    if (QvrReqRc rc = addToSortedList(t.agperms, num(agid), "IDS", holder); rc != QVR_RC_OK) return rc;
  }
  const std::string s = pairSection(holder, agid);
  // Permission bits are stored as a signed 16-bit number: a value of 0x8001 is written as -32767.
  if (QvrReqRc rc = confirmed(t.agperms, s, "ID_PERMS", num(static_cast<int16_t>(p.idPerms))); rc != QVR_RC_OK)
    return rc;
  plain(t.agperms, s, "DOC_PERMS", num(static_cast<int16_t>(p.docPerms)));
  plain(t.agperms, s, "ANN_PERMS", num(static_cast<int16_t>(p.annPerms)));
  // No restriction is stored as an empty value, not as a pair of quotes. Writing it also clears an
  // older restriction on an update.
  plain(t.agperms, s, "Q_RESTRICT", restriction.empty() ? std::string() : '"' + restriction + '"');
  return QVR_RC_OK;
}

// ---- Folder permissions ----------------------------------------------------

QvrReqRc writeFolderPerm(const DefTables& t, const QvrFolderInfo& f, int64_t holder, bool add) {
  // Only an add enters the holder into the folder's IDS. Of the folder structure this function
  // uses just fid and perm; name and fields are not read.
  if (add) {
    if (QvrReqRc rc = addToSortedList(t.folperms, num(f.fid), "IDS", holder); rc != QVR_RC_OK) return rc;
  }
  const std::string s = pairSection(holder, f.fid);
  if (QvrReqRc rc = confirmed(t.folperms, s, "PERMS", num(static_cast<int16_t>(f.perm.perms))); rc != QVR_RC_OK)
    return rc;
  plain(t.folperms, s, "HITS", num(static_cast<int32_t>(f.perm.hits)));
  return QVR_RC_OK;
}

// ---- Per-holder field settings -------------------------------------------

bool knownType(char type) {
  // C, G, R and V are accepted although writeFieldValues stores no default and no range for them.
  // Any other character makes writeFieldSettings refuse the whole folder.
  switch (type) {
    case 'A': case 'S': case 'T': case 'B': case 'D': case 'I': case 'N':
    case 'C': case 'G': case 'R': case 'V':
      return true;
    default:
      return false;
  }
}

// Only for these types is the s member of a default value read as text. The other types keep a
// number there, which must not be followed as a pointer.
bool isText(char type) { return type == 'A' || type == 'S' || type == 'T'; }

// The two default values and the keys that go with the field's type.
QvrReqRc writeFieldValues(const DefTables& t, const std::string& s, const QvrFolderField& f, bool add) {
  // Both defaults are turned into text first and written afterwards, so one loop can treat all
  // types alike. present is false for types that have no default at all, which differs from a text
  // default that is merely empty.
  std::string def[2];
  bool present[2] = {true, true};
  const QvrValue* values[2] = {&f.defValue1, &f.defValue2};
  for (int n = 0; n < 2; ++n) {
    switch (f.type) {
      case 'A': case 'S': case 'T': def[n] = text(values[n]->s); break;
      case 'B': def[n] = num(values[n]->b); break;
      case 'D': def[n] = fixed(values[n]->d); break;
      case 'I': def[n] = num(values[n]->i); break;
      case 'N': def[n] = num(values[n]->n); break;
      default: present[n] = false; break;  // a choice or other kind: no value
    }
  }
  for (int n = 0; n < 2; ++n) {
    // An empty value is written (as an empty key) only by an update.
    if ((!present[n] || def[n].empty()) && add) continue;
    // The keys count from 1, so n = 0 gives DEF_VALUE1 and n = 1 gives DEF_VALUE2. A numeric
    // default of zero becomes "0", which is not empty, so an add writes it too.
    const std::string key = "DEF_VALUE" + num(n + 1);
    if (QvrReqRc rc = confirmed(t.folfldus, s, key.c_str(), present[n] ? def[n] : std::string()); rc != QVR_RC_OK)
      return rc;
  }
  auto dates = [&] {
    if (!isDateQual(f.qual)) return;
    plain(t.folfldus, s, "DSPL_DATEFMT", field(f.dsplDateFmt));
    plain(t.folfldus, s, "DATEFMT", field(f.dateFmt));
    // The step through uint8_t keeps the number positive where char is signed: a byte of 0xFF is
    // stored as 255 and not as -1.
    plain(t.folfldus, s, "DATEDEF_TYPE", num(static_cast<int16_t>(static_cast<uint8_t>(f.dateDefType))));
    plain(t.folfldus, s, "DATEDEF_ARG", num(f.dateDefArg));
  };
  switch (f.type) {
    case 'A': case 'S': case 'T':
      plain(t.folfldus, s, "STRING_WILD", num(f.range.stringWild));
      break;
    case 'B':
      plain(t.folfldus, s, "MIN", num(f.range.b.min));
      plain(t.folfldus, s, "MAX", num(f.range.b.max));
      dates();
      break;
    case 'D':
      // Type D uses the same MIN and MAX keys as the whole-number types but with decimals, so a
      // reader has to know the field's type to read them.
      plain(t.folfldus, s, "MIN", fixed(f.range.d.min));
      plain(t.folfldus, s, "MAX", fixed(f.range.d.max));
      plain(t.folfldus, s, "DECIMAL_PT_POS", num(f.range.d.decimalPtPos));
      break;
    case 'I':
      plain(t.folfldus, s, "MIN", num(static_cast<int32_t>(f.range.i.min)));
      plain(t.folfldus, s, "MAX", num(static_cast<int32_t>(f.range.i.max)));
      dates();
      break;
    case 'N':
      // The range of a 16-bit field travels in the 32-bit pair, as it is read.
      plain(t.folfldus, s, "MIN", num(static_cast<int32_t>(f.range.i.min)));
      plain(t.folfldus, s, "MAX", num(static_cast<int32_t>(f.range.i.max)));
      dates();
      break;
    default:
      break;
  }
  return QVR_RC_OK;
}

// The first loop checks every field and writes nothing, so an unknown type in the last field is
// refused before the holder is listed or any value is stored.
QvrReqRc writeFieldSettings(const DefTables& t, const QvrFolderInfo& f, int64_t holder, bool add) {
  if (f.fieldCount > 0 && f.fields == nullptr) return QVR_RC_FAILURE;
  for (uint16_t i = 0; i < f.fieldCount; ++i) {
    const QvrFolderField& ff = f.fields[i];
    if (!knownType(ff.type)) return QVR_RC_FAILURE;
    // Numeric defaults are passed to the check as empty text, because their s member is not text.
    const std::string value1 = isText(ff.type) ? text(ff.defValue1.s) : std::string();
    const std::string value2 = isText(ff.type) ? text(ff.defValue2.s) : std::string();
    if (!oneLine({value1, value2, field(ff.dateFmt), field(ff.dsplDateFmt)})) return QVR_RC_FAILURE;
  }
  const std::string folder = num(f.fid);
  if (add) {
    if (QvrReqRc rc = addToSortedList(t.folfldus, folder, "IDS", holder); rc != QVR_RC_OK) return rc;
  }
  // The count sits in the folder's section and is shared by all holders. deleteFieldSettings uses
  // it to know how many field sections each of them has.
  if (QvrReqRc rc = confirmed(t.folfldus, folder, "FLDS_NUM", num(f.fieldCount)); rc != QVR_RC_OK) return rc;
  for (uint16_t i = 0; i < f.fieldCount; ++i) {
    const QvrFolderField& ff = f.fields[i];
    // The name has three parts, holder, folder and field position: holder 9, folder 4 and the
    // first field give 9|4|0.
    const std::string s = num(holder) + '|' + folder + '|' + num(i);
    // USR_MASK serves as the sign that settings are already there, and an add answers 5 instead of
    // overwriting that field. An update skips the test and overwrites.
    if (add && get(t.folfldus, s, "USR_MASK")) return 5;
    if (QvrReqRc rc = confirmed(t.folfldus, s, "QUERY_ORDER", num(ff.queryOrder)); rc != QVR_RC_OK) return rc;
    plain(t.folfldus, s, "DSPL_ORDER", num(ff.dsplOrder));
    plain(t.folfldus, s, "SORT_ORDER", num(ff.sortOrder));
    plain(t.folfldus, s, "SORT_TYPE", num(static_cast<int16_t>(static_cast<uint8_t>(ff.sortType))));
    plain(t.folfldus, s, "USR_MASK", num(ff.usrMask));
    plain(t.folfldus, s, "OPS", num(ff.ops));
    plain(t.folfldus, s, "DEF_OP", num(ff.defOp));
    if (QvrReqRc rc = writeFieldValues(t, s, ff, add); rc != QVR_RC_OK) return rc;
  }
  return QVR_RC_OK;
}

QvrReqRc deleteFieldSettings(const DefTables& t, int64_t fid, int64_t holder) {
  // Folder 0 runs this function again for each listed folder, with the holder unchanged. NOT_FOUND
  // from one folder lets the sweep go on to the next.
  if (fid == 0) {
    return sweep(t.fol, kFolderList, [&](int64_t each) { return deleteFieldSettings(t, each, holder); });
  }
  const std::string folder = num(fid);
  // Read now because the removal for all holders deletes the section that stores it. Without a
  // count no field section is removed, only the list entry or the folder's section.
  const int64_t fields = getNumber(t.folfldus, folder, "FLDS_NUM").value_or(0);
  // A folder that no holder has settings of keeps no IDS list: there is
  // nothing to remove, and a sweep over every folder must not stop there.
  auto list = get(t.folfldus, folder, "IDS");
  if (!list) return QVR_RC_NOT_FOUND;
  std::vector<std::string> ids = split(*list);
  // Removes the field sections of one holder, from position 0 up to the stored count. The id is
  // passed as text, so entries of IDS can be used as they are.
  auto removeFields = [&](const std::string& id) -> QvrReqRc {
    for (int64_t i = 0; i < fields; ++i) {
      if (QvrReqRc rc = removeSection(t.folfldus, id + '|' + folder + '|' + num(i)); rc != QVR_RC_OK) return rc;
    }
    return QVR_RC_OK;
  };
  // One holder is taken out of IDS before its sections go, and the folder's section stays for the
  // others. For all holders that section goes first, and the copy in ids leads to the rest.
  if (holder != 0) {
    if (!removeText(ids, holder)) return QVR_RC_NOT_FOUND;
    if (QvrReqRc rc = confirmed(t.folfldus, folder, "IDS", join(ids)); rc != QVR_RC_OK) return rc;
    return removeFields(num(holder));
  }
  if (QvrReqRc rc = removeSection(t.folfldus, folder); rc != QVR_RC_OK) return rc;
  for (const std::string& id : ids) {
    if (QvrReqRc rc = removeFields(id); rc != QVR_RC_OK) return rc;
  }
  return QVR_RC_OK;
}

}  // namespace

extern "C" {

// The holder is given apart from the permissions, and the flag true makes writeAgPerm enter it
// into the group's IDS.
QvrReqRc QvrLocal_AddAgPermission(QvrSession* session, int32_t agid, int32_t holder, const QvrAppGroupPerm* perm) {
  if (perm == nullptr) return QVR_RC_FAILURE;
  return withDefTables(session, [&](const DefTables& t) { return writeAgPerm(t, agid, holder, *perm, true); });
}

QvrReqRc QvrLocal_UpdateAgPermission(QvrSession* session, int32_t agid, int32_t holder,
                                     const QvrAppGroupPerm* perm) {
  if (perm == nullptr) return QVR_RC_FAILURE;
  return withDefTables(session, [&](const DefTables& t) { return writeAgPerm(t, agid, holder, *perm, false); });
}

QvrReqRc QvrLocal_DeleteAgPermissions(QvrSession* session, int32_t agid, int32_t holder) {
  return withDefTables(session, [&](const DefTables& t) -> QvrReqRc {
    // With false, a holder missing from a group's IDS is no reason to stop: the delete goes on to
    // that holder's section. Group 0 applies this to each group in the main list.
    if (agid != 0) return deletePerms(t.agperms, agid, holder, false);
    return sweep(t.ag, kAppGroupList, [&](int64_t each) { return deletePerms(t.agperms, each, holder, false); });
  });
}

QvrReqRc QvrLocal_FirstAgPermission(QvrSession* session, int32_t agid, QvrAppGroupPerm* out) {
  // Id 0, which the deletes take as all groups, is refused because this call reads the permissions
  // of one group.
  if (agid == 0) return QVR_RC_FAILURE;
  return QvrLocal_ListAgPermissions(session, agid, nullptr, 0, 0, 1, out);
}

QvrReqRc QvrLocal_AddFolderPermission(QvrSession* session, const QvrFolderInfo* folder, int32_t holder) {
  if (folder == nullptr) return QVR_RC_FAILURE;
  return withDefTables(session, [&](const DefTables& t) { return writeFolderPerm(t, *folder, holder, true); });
}

QvrReqRc QvrLocal_UpdateFolderPermission(QvrSession* session, const QvrFolderInfo* folder, int32_t holder) {
  if (folder == nullptr) return QVR_RC_FAILURE;
  return withDefTables(session, [&](const DefTables& t) { return writeFolderPerm(t, *folder, holder, false); });
}

QvrReqRc QvrLocal_DeleteFolderPermissions(QvrSession* session, int32_t fid, int32_t holder) {
  return withDefTables(session, [&](const DefTables& t) -> QvrReqRc {
    // With true, a holder who is not listed for the folder answers NOT_FOUND. In the sweep below
    // that code does not end the run, so folders the holder has no permission for are passed over.
    if (fid != 0) return deletePerms(t.folperms, fid, holder, true);
    return sweep(t.fol, kFolderList, [&](int64_t each) { return deletePerms(t.folperms, each, holder, true); });
  });
}

QvrReqRc QvrLocal_FirstFolderPermission(QvrSession* session, int32_t fid, QvrFolderPerm* out) {
  // As for groups, 0 can't stand for all folders here and is refused before the listing is called.
  if (fid == 0) return QVR_RC_FAILURE;
  return QvrLocal_ListFolderPermissions(session, fid, nullptr, 0, 0, out);
}

QvrReqRc QvrLocal_AddFolderFieldSettings(QvrSession* session, const QvrFolderInfo* folder, int32_t holder) {
  if (folder == nullptr) return QVR_RC_FAILURE;
  // An add skips empty defaults and stops at a field that already has settings.
  return withDefTables(session, [&](const DefTables& t) { return writeFieldSettings(t, *folder, holder, true); });
}

QvrReqRc QvrLocal_UpdateFolderFieldSettings(QvrSession* session, const QvrFolderInfo* folder, int32_t holder) {
  if (folder == nullptr) return QVR_RC_FAILURE;
  // An update writes empty defaults as well, which is how a stored default value gets cleared.
  return withDefTables(session, [&](const DefTables& t) { return writeFieldSettings(t, *folder, holder, false); });
}

QvrReqRc QvrLocal_DeleteFolderFieldSettings(QvrSession* session, int32_t fid, int32_t holder) {
  // Both ids may be 0: folder 0 takes every listed folder and holder 0 every holder, so two zeros
  // clear the settings of all listed folders.
  return withDefTables(session, [&](const DefTables& t) { return deleteFieldSettings(t, fid, holder); });
}

}  // extern "C"
