// Groups, folders, folder definitions, user views and storage sets, remote
// through the request engine and local through the archive's tables with
// the permission rules a server applies.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "tav/cs/rt/qvrmsg.h"
#include "tav/cs/os/qvros.h"
#include "tav/cs/rt/qvrreport.h"
#include "tav/cs/rt/qvrsrv.h"
#include "tav/cs/wire/qvrcatreq.h"
#include "tav/cs/wire/qvrlocalreq.h"
#include "tav/cs/wire/qvrlogon.h"
#include "tav/cs/wire/qvrsyslog.h"
#include "tav/cs/wire/request_common.h"
#include "tav/cs/wire/request_headers.h"
#include "tav/cs/wire/transport.h"

namespace {

using ostrell::wire::isLocal;
using ostrell::wire::kSourceFile;

// The name of the local archive's System Log application group, as the
// group lookup wants it: quoted.
constexpr const char* kSystemLogGroup = "'System Log'";
// Granted to an administrator without a permission row.
constexpr uint16_t kGrantedFolderPerms = 0x00ff;
constexpr uint16_t kGrantedIdPerms = 0x000f;
constexpr uint16_t kGrantedDocPerms = 0x77;
constexpr uint16_t kGrantedAnnPerms = 0x73;
// The restriction text starts with this much room beyond the old one.
constexpr size_t kRestrictStep = 4096;
// Room in which the group ids of a user are collected.
constexpr size_t kGroupIdStep = 100;
// Marks an application group whose applications a folder narrowed (the
// group record's reserved word; nothing else uses it on the client).
constexpr int32_t kGroupRestricted = 1;

// A session without a logon record counts as having no authority bits.
uint16_t authority(const QvrSession* s) { return s->logonInfo != nullptr ? s->logonInfo->authority : 0; }
// Either of the two bits is enough on its own.
bool isAdministrator(const QvrSession* s) {
  return (authority(s) & (QVR_AUTH_SYSTEM_ADMIN | QVR_AUTH_0010)) != 0;
}
bool isEndUserProgram(const QvrSession* s) { return (s->clientKind & QVR_CLIENT_KIND_USER) != 0; }

// Tells checkFolder and checkAppGroup how to read a permission row or the lack of one: an
// administrator can do without a row, while the caller's own id list needs one that carries the
// use or access bit.
enum class CallerLevel { Administrator, Self, Other };

// Administrator authority is tested first and wins over the text. Self needs inText to equal the
// logon record's list byte for byte, so the same ids in another order or spacing give Other, as
// does a null on either side.
CallerLevel levelOf(const QvrSession* s, const char* inText) {
  if (isAdministrator(s)) return CallerLevel::Administrator;
  const char* own = s->logonInfo != nullptr ? s->logonInfo->inList : nullptr;
  if (inText != nullptr && own != nullptr && std::strcmp(inText, own) == 0) return CallerLevel::Self;
  return CallerLevel::Other;
}

bool equalNoCase(const char* a, const char* b) {
  return QvrOs_StrNICmp(a, b, SIZE_MAX) == 0;
}

// Uses calloc because the records are later released with std::free. All bytes zero must be a
// valid empty state for T, since cleanup may run over a record that was only partly filled.
template <typename T>
T* zeroed() {
  return static_cast<T*>(std::calloc(1, sizeof(T)));
}

// Runs the in-process work of a local call between the local archive's own
// begin and end of a call.
template <typename Work>
QvrReqRc localCall(QvrSession* s, Work&& work) {
  // Begin and end pair up only after a successful begin; if it fails, neither the work nor the end
  // call runs.
  QvrReqRc rc = QvrReq_LocalBeginCall(s);
  if (rc != QVR_RC_OK) return rc;
  try {
    rc = work();
  } catch (...) {
    // The work builds strings and vectors, which can throw. Turning an exception into a code here
    // lets the end call below still run and keeps it from leaving through the extern "C"
    // functions.
    rc = QVR_RC_NO_MEMORY;
  }
  return QvrReq_LocalEndCall(s, rc);
}

// ---- Permission checks ------------------------------------------------------

QvrReqRc checkFolder(QvrSession* s, const QvrLocalRequestOps& ops, int32_t fid, bool listing, const char* inText,
                     QvrFolderPerm& perm) {
  // Entries of the operations table may be null, so each one is tested before it is called.
  if (ops.getFolderPermissions == nullptr) return QvrReq_LocalPartMissing("the local folder permissions");
  const CallerLevel level = levelOf(s, inText);
  // Cleared first, so that values of an earlier lookup cannot survive in the caller's record.
  perm = QvrFolderPerm{};
  // Without an id text there is nothing to look up, and that counts as a missing row: an
  // administrator may still pass, others are refused below.
  QvrReqRc rc = inText != nullptr ? ops.getFolderPermissions(s, fid, inText, 0, &perm) : QVR_RC_NOT_FOUND;
  const bool row = rc == QVR_RC_OK;
  // NOT_FOUND is an answer here and is judged by the switch; other failures end the check.
  if (rc != QVR_RC_OK && rc != QVR_RC_NOT_FOUND) return rc;
  const bool usable = row && (perm.perms & QVR_FOLDER_PERM_USE) != 0;
  switch (level) {
    case CallerLevel::Self:
      if (!usable) return QVR_RC_REFUSED;
      break;
    case CallerLevel::Administrator:
      // A row without the use bit binds an administrator only in an end-user program. In other
      // programs the administrator passes and perm keeps the row's values.
      if (row && isEndUserProgram(s) && !usable) return QVR_RC_REFUSED;
      // With no row, an actual use gets the full grant, where -1 becomes 4294967295, the largest
      // value hits can hold. A listing keeps the cleared record instead, so the caller can see
      // that no row was read.
      if (!row && !listing) {
        perm.hits = static_cast<uint32_t>(-1);
        perm.perms = kGrantedFolderPerms;
      }
      break;
    case CallerLevel::Other:
      // Only what was read can let another id in.
      if (!row) return QVR_RC_REFUSED;
      break;
  }
  return QVR_RC_OK;
}

// Nulls the pointer after freeing it, so it may be called repeatedly on the same record, as the
// error paths do.
void dropRestriction(QvrAppGroupPerm& perm) {
  std::free(perm.qRestrict);
  perm.qRestrict = nullptr;
}

QvrReqRc checkAppGroup(QvrSession* s, const QvrLocalRequestOps& ops, int32_t agid, bool listing, const char* inText,
                       QvrAppGroupPerm& perm) {
  if (ops.getAgPermissions == nullptr) return QvrReq_LocalPartMissing("the local application-group permissions");
  const CallerLevel level = levelOf(s, inText);
  // The record owns its restriction text, which must be freed before the next line overwrites the
  // pointer. The caller therefore has to pass an initialised record, never raw memory.
  dropRestriction(perm);
  perm = QvrAppGroupPerm{};
  QvrReqRc rc = inText != nullptr ? ops.getAgPermissions(s, agid, inText, 0, 1, &perm) : QVR_RC_NOT_FOUND;
  const bool row = rc == QVR_RC_OK;
  if (rc != QVR_RC_OK && rc != QVR_RC_NOT_FOUND) {
    // The lookup may have stored a text before it failed; the failed check hands back none.
    dropRestriction(perm);
    return rc;
  }
  const bool usable = row && (perm.idPerms & QVR_AG_PERM_ACCESS) != 0;
  bool grant = false;
  switch (level) {
    case CallerLevel::Self:
      if (!usable) {
        dropRestriction(perm);
        return QVR_RC_REFUSED;
      }
      break;
    case CallerLevel::Administrator:
      if (row && isEndUserProgram(s) && !usable) {
        dropRestriction(perm);
        return QVR_RC_REFUSED;
      }
      // Only a missing row leads to a grant. A row that exists is kept as read, with its
      // restriction text, even for an administrator.
      grant = !row;
      break;
    case CallerLevel::Other:
      if (!row) return QVR_RC_REFUSED;
      break;
  }
  if (grant && !listing) {
    perm.idPerms = kGrantedIdPerms;
    // Keeps the low byte, adds the granted bits and clears the high byte: 0 becomes 0x77, and
    // 0x0108 would become 0x7f.
    perm.docPerms = static_cast<uint16_t>((perm.docPerms & 0xff) | kGrantedDocPerms);
    perm.annPerms = static_cast<uint16_t>((perm.annPerms & 0xff) | kGrantedAnnPerms);
    dropRestriction(perm);
  }
  return QVR_RC_OK;
}

// ---- Application groups of a local folder -------------------------------------

QvrReqRc readApplications(QvrSession* s, const QvrLocalRequestOps& ops, QvrAppGroupInfo* group, int32_t uid,
                          bool full) {
  // Collects the applications in an array of its own and attaches it to the group only after the
  // whole list was read, so a failure leaves group->apps and appCount as they were.
  if (ops.listApplications == nullptr || ops.nextApplication == nullptr) {
    return QvrReq_LocalPartMissing("the local applications");
  }
  QvrAppInfo* apps = nullptr;
  uint16_t count = 0;
  QvrAppInfo app{};
  QvrReqRc rc = ops.listApplications(s, static_cast<int32_t>(group->agid), uid, full ? 1 : 0, &app);
  while (rc == QVR_RC_OK) {
    // The result goes into a separate pointer because a failed realloc keeps the old block, which
    // is still needed for cleanup.
    auto* grown = static_cast<QvrAppInfo*>(std::realloc(apps, (count + 1u) * sizeof(QvrAppInfo)));
    if (grown == nullptr) {
      QvrXdr_Free(QvrXdr_AppInfo, &app);
      rc = count == 0 ? QVR_RC_FAILURE : QVR_RC_NO_MEMORY;
      break;
    }
    apps = grown;
    // This plain copy moves ownership of the record's pointers into the array. Clearing app
    // afterwards detaches them, so the next fetch starts from an empty record.
    apps[count++] = app;
    app = QvrAppInfo{};
    // The count has 16 bits; one more increment would wrap 65535 to 0 and lose track of the array.
    if (count == UINT16_MAX) break;
    rc = ops.nextApplication(s, static_cast<int32_t>(group->agid), uid, full ? 1 : 0, &app);
  }
  // NOT_FOUND is the normal end of the list. If it comes at once, the group gets a null array and
  // a count of 0.
  if (rc == QVR_RC_NOT_FOUND) rc = QVR_RC_OK;
  if (rc != QVR_RC_OK) {
    QvrXdr_Free(QvrXdr_AppInfo, &app);
    for (uint16_t i = 0; i < count; ++i) QvrXdr_Free(QvrXdr_AppInfo, &apps[i]);
    std::free(apps);
    return rc;
  }
  group->apps = apps;
  group->appCount = count;
  return QVR_RC_OK;
}

// Steps through the archive's group list and returns the next group that passes checkAppGroup,
// passing over refused ones. The position is not held in out, which is emptied before each fetch,
// so the calls of one listing have to follow one another on the same session, with first set only
// for the opening call. NOT_FOUND means that the list is exhausted.
QvrReqRc nextPermittedAppGroup(QvrSession* s, const QvrLocalRequestOps& ops, int32_t uid, const char* inText,
                               const char* nameCondition, int32_t fid, bool first, bool fields, bool apps, bool full,
                               bool listing, QvrAppGroupInfo* out) {
  if (ops.listAppGroups == nullptr || ops.nextAppGroup == nullptr || ops.getAppGroup == nullptr) {
    return QvrReq_LocalPartMissing("the local application groups");
  }
  for (;;) {
    // Frees what out held, be it the caller's previous group or one just refused. A caller that
    // keeps a group must copy the record and clear out before calling again, as
    // localFolderDefinition does.
    dropRestriction(out->perm);
    QvrXdr_Free(QvrXdr_AppGroupInfo, out);
    *out = QvrAppGroupInfo{};
    QvrReqRc rc = first ? ops.listAppGroups(s, nameCondition, fid, out) : ops.nextAppGroup(s, out);
    // After a refusal the loop has to move on; starting the list again would meet the same refused
    // group without end.
    first = false;
    if (rc != QVR_RC_OK) return rc;
    rc = checkAppGroup(s, ops, static_cast<int32_t>(out->agid), listing, inText, out->perm);
    if (rc == QVR_RC_REFUSED) continue;
    if (rc != QVR_RC_OK) return rc;
    // Fields and applications are read only after the permission check, so refused groups cost no
    // further reads. The applications are attached to the record that getAppGroup filled, hence
    // the order.
    if (fields || apps) {
      rc = ops.getAppGroup(s, static_cast<int32_t>(out->agid), out);
      if (rc == QVR_RC_OK && apps) rc = readApplications(s, ops, out, uid, full);
      if (rc != QVR_RC_OK) {
        dropRestriction(out->perm);
        return rc;
      }
    }
    return QVR_RC_OK;
  }
}

// Whether a numeric application identifier may stand unquoted in a WHERE text.
bool isNumber(const std::string& text) {
  if (text.empty()) return false;
  size_t i = (text[0] == '-' || text[0] == '+') ? 1 : 0;
  bool digit = false;
  for (; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (std::isdigit(c) != 0) {
      digit = true;
    } else if (c != '.') {
      return false;
    }
  }
  // At least one digit is required: "-5" and "1.5" pass, while an empty text, a lone "-" and "1e5"
  // fail.
  return digit;
}

// Null gives an empty string. Only trailing blanks go, so "AB  " equals "AB" but " AB" does not.
std::string trimmed(const char* text) {
  std::string t = text != nullptr ? text : "";
  while (!t.empty() && t.back() == ' ') t.pop_back();
  return t;
}

// Narrows a group of two or more applications to those the folder links,
// through its query restriction. 0, 6, 9.
QvrReqRc restrictToFolderApps(QvrSession* s, const QvrLocalRequestOps& ops, int32_t fid, QvrAppGroupInfo* group) {
  // With a single application or none there is nothing to choose between.
  if (group->appCount < 2) return QVR_RC_OK;
  if (ops.listFolderApps == nullptr || ops.nextFolderApp == nullptr) {
    return QvrReq_LocalPartMissing("the local folder applications");
  }
  // The links are read to the end before the group is touched, so a read error leaves it
  // unchanged.
  std::vector<int32_t> linked;
  int32_t aid = 0;
  QvrReqRc rc = ops.listFolderApps(s, fid, static_cast<int32_t>(group->agid), &aid);
  while (rc == QVR_RC_OK) {
    linked.push_back(aid);
    rc = ops.nextFolderApp(s, &aid);
  }
  // The loop ends only on a code other than OK, and NOT_FOUND is the one that means the list is
  // complete.
  if (rc != QVR_RC_NOT_FOUND) return rc;
  // A folder that links no particular application of this group leaves the group whole.
  if (linked.empty()) return QVR_RC_OK;

  const QvrAppGroupField* idField = nullptr;
  for (uint16_t i = 0; group->fields != nullptr && i < group->fieldCount; ++i) {
    if ((group->fields[i].mask & QVR_AGF_MASK_APPL_ID) != 0) {
      idField = &group->fields[i];
      break;
    }
  }
  // Without an application-id field the choice cannot be put into a query. localFolderDefinition
  // then leaves the group out instead of showing it unrestricted.
  if (idField == nullptr) return QVR_RC_FAILURE;
  // Values of an 'S' field are written as quoted texts; those of other types go in bare and must
  // pass isNumber.
  const bool quoted = idField->type == 'S';

  const std::string old = group->perm.qRestrict != nullptr ? group->perm.qRestrict : "";
  std::string text;
  text.reserve(old.size() + kRestrictStep);
  if (!old.empty()) text = old + " AND ";
  text += idField->name;
  text += " IN (";
  bool firstId = true;
  // Remembers which applications matched, by index. The removal waits until the new text is
  // stored, so the failure returns in between leave the application array complete.
  std::vector<bool> keep(group->appCount, false);
  for (uint16_t i = 0; i < group->appCount; ++i) {
    const QvrAppInfo& app = group->apps[i];
    if (std::find(linked.begin(), linked.end(), static_cast<int32_t>(app.aid)) == linked.end()) continue;
    keep[i] = true;
    const std::string id = app.alias != nullptr ? app.alias : "";
    if (!firstId) text += ',';
    firstId = false;
    if (quoted) {
      // The identifier goes into a WHERE text: quoted, its quotes doubled.
      text += '\'';
      for (char c : id) {
        text += c;
        // An alias of O'B is written as 'O''B', so its quote cannot end the literal early.
        if (c == '\'') text += '\'';
      }
      text += '\'';
    } else {
      // A bare value becomes part of the condition itself, so one that is not a number fails the
      // group. An application without an alias counts as empty and fails here too.
      if (!isNumber(id)) return QVR_RC_FAILURE;
      text += id;
    }
  }
  text += ')';
  // Checked before anything is replaced, so a text that is too long leaves the old restriction in
  // place.
  if (text.size() >= QVR_TEXT_LIMIT_LONG) return QVR_RC_FAILURE;

  auto* restrict = static_cast<char*>(std::malloc(text.size() + 1));
  if (restrict == nullptr) return QVR_RC_NO_MEMORY;
  std::memcpy(restrict, text.c_str(), text.size() + 1);
  // The old text is already copied into the new one, and no failure return follows, so it can be
  // released now.
  std::free(group->perm.qRestrict);
  group->perm.qRestrict = restrict;

  // Drop the applications the folder does not show, with their alias
  // entries in the application-id field's value lists.
  QvrAppGroupField* field = const_cast<QvrAppGroupField*>(idField);
  uint16_t kept = 0;
  for (uint16_t i = 0; i < group->appCount; ++i) {
    if (keep[i]) {
      // The target slot is always at or below i and was already moved or freed. With three
      // applications and the middle one dropped, the third moves to slot 1 and the count becomes
      // 2.
      if (kept != i) group->apps[kept] = group->apps[i];
      ++kept;
      continue;
    }
    const std::string alias = trimmed(group->apps[i].alias);
    uint16_t n = 0;
    for (uint16_t a = 0; a < field->aliasNum; ++a) {
      // A match in either list removes the entry from both, because the internal and external
      // values are paired by index. Blanks at the end are ignored on both sides.
      const bool match = (field->internalValues != nullptr && trimmed(field->internalValues[a]) == alias) ||
                         (field->externalValues != nullptr && trimmed(field->externalValues[a]) == alias);
      if (match) {
        if (field->internalValues != nullptr) std::free(field->internalValues[a]);
        if (field->externalValues != nullptr) std::free(field->externalValues[a]);
        continue;
      }
      if (field->internalValues != nullptr) field->internalValues[n] = field->internalValues[a];
      if (field->externalValues != nullptr) field->externalValues[n] = field->externalValues[a];
      ++n;
    }
    // The slots from n on still hold pointers that were moved or freed; the smaller count keeps
    // later loops away from them.
    field->aliasNum = n;
    QvrXdr_Free(QvrXdr_AppInfo, &group->apps[i]);
  }
  group->appCount = kept;
  group->reserved |= kGroupRestricted;
  return QVR_RC_OK;
}

// Fills a zeroed folder in stages: permission check, folder record, then each permitted
// application group with its field map, narrowed to the linked applications. Groups and maps
// gather in two vectors with matching indexes and move into the folder only at the end. On failure
// the caller still owns the folder and frees it with whatever was filled.
QvrReqRc localFolderDefinition(QvrSession* s, int32_t fid, const char* inText, QvrFolderInfo* folder) {
  const QvrLocalRequestOps ops = QvrReq_LocalRequests();
  if (ops.getFolder == nullptr || ops.readFieldMap == nullptr) return QvrReq_LocalPartMissing("the local folders");
  QvrReqRc rc = checkFolder(s, ops, fid, false, inText, folder->perm);
  if (rc != QVR_RC_OK) return rc;
  // Kept aside because the reads below fill the same record, and the second one starts by clearing
  // it.
  const QvrFolderPerm perm = folder->perm;
  rc = ops.getFolder(s, fid, 0, folder);
  if (rc != QVR_RC_OK) return rc;
  // The folder's flag byte is known only now: read its fields again by the
  // permission row when it asks for per-id field use.
  if ((folder->annSearch & 0x10) != 0 && perm.id != 0) {
    // The first reading is released before the record is cleared, as the clearing would lose its
    // pointers.
    QvrXdr_Free(QvrXdr_FolderInfoFull, folder);
    *folder = QvrFolderInfo{};
    rc = ops.getFolder(s, fid, static_cast<int32_t>(perm.id), folder);
    if (rc != QVR_RC_OK) return rc;
  }
  folder->perm = perm;

  const int32_t uid = s->logonInfo != nullptr ? s->logonInfo->uid : 0;
  std::vector<QvrAppGroupInfo> groups;
  std::vector<QvrFolderGroupMaps> maps;
  // For failures before the hand-over. Once the records are copied into the folder it owns them,
  // and calling this would free them twice.
  auto release = [&] {
    for (QvrAppGroupInfo& g : groups) QvrXdr_Free(QvrXdr_AppGroupInfo, &g);
    for (QvrFolderGroupMaps& m : maps) std::free(m.entries);
  };
  QvrAppGroupInfo group{};
  // Full application records: the restriction needs their identifiers.
  rc = nextPermittedAppGroup(s, ops, uid, inText, nullptr, fid, true, true, true, true, false, &group);
  while (rc == QVR_RC_OK) {
    QvrFolderGroupMaps map{};
    if (folder->fieldCount > 0) {
      // One entry per folder field, zeroed. A folder without fields skips this and keeps a null
      // map with count 0.
      map.entries = static_cast<QvrFolderFieldMap*>(std::calloc(folder->fieldCount, sizeof(QvrFolderFieldMap)));
      if (map.entries == nullptr) {
        rc = QVR_RC_NO_MEMORY;
        break;
      }
      map.count = folder->fieldCount;
      rc = ops.readFieldMap(s, fid, static_cast<int32_t>(group.agid), folder->fieldCount, map.entries);
      if (rc != QVR_RC_OK) {
        // This map is not yet in the vector, so release() would miss it. The group is freed after
        // the loop.
        std::free(map.entries);
        break;
      }
    }
    if (restrictToFolderApps(s, ops, fid, &group) == QVR_RC_OK) {
      groups.push_back(group);
      maps.push_back(map);
    } else {
      // A group the folder cannot narrow is left out of the folder.
      std::free(map.entries);
      QvrXdr_Free(QvrXdr_AppGroupInfo, &group);
    }
    // The vector now holds the group's pointers, or they were freed. Without this clearing,
    // nextPermittedAppGroup would free them again at its start.
    group = QvrAppGroupInfo{};
    rc = nextPermittedAppGroup(s, ops, uid, inText, nullptr, fid, false, true, true, true, false, &group);
  }
  QvrXdr_Free(QvrXdr_AppGroupInfo, &group);
  // Only NOT_FOUND means that every group was seen; a break or a failed read gives up the folder
  // instead of returning part of it.
  if (rc != QVR_RC_NOT_FOUND) {
    release();
    return rc;
  }
  if (!groups.empty()) {
    folder->groups = static_cast<QvrAppGroupInfo*>(std::calloc(groups.size(), sizeof(QvrAppGroupInfo)));
    folder->maps = static_cast<QvrFolderGroupMaps*>(std::calloc(groups.size(), sizeof(QvrFolderGroupMaps)));
    // One of the two may have been allocated. Both are freed and reset so that the caller's
    // QvrReq_FreeFolderInfo does not meet a dangling pointer.
    if (folder->groups == nullptr || folder->maps == nullptr) {
      std::free(folder->groups);
      std::free(folder->maps);
      folder->groups = nullptr;
      folder->maps = nullptr;
      release();
      return QVR_RC_NO_MEMORY;
    }
    // Plain copies hand over the nested pointers; the vectors go away without freeing them, as
    // their elements are treated as bare records.
    std::copy(groups.begin(), groups.end(), folder->groups);
    std::copy(maps.begin(), maps.end(), folder->maps);
    folder->groupCount = static_cast<uint16_t>(groups.size());
  }
  return QVR_RC_OK;
}

// ---- Groups and folders of a local session ---------------------------------

QvrReqRc localListGroups(QvrSession* s, const char* userId, const char* groupText, uint32_t agid, uint32_t fid,
                         QvrItemFn item) {
  const QvrLocalRequestOps ops = QvrReq_LocalRequests();
  if (ops.listGroups == nullptr || ops.nextGroup == nullptr) return QvrReq_LocalPartMissing("the local group table");
  // The group table lists a user's groups under the user's number: the
  // group-list caller passes that number as the user text.
  std::string user;
  const char* userArg = nullptr;
  if (userId != nullptr) {
    user = userId;
    // Missing system parameters count as not case-sensitive, so the user text is folded to upper
    // case: "smith" is looked up as "SMITH".
    const bool caseSensitive = s->systemParms != nullptr && (s->systemParms->sysMask & QVR_SYS_MASK_CASE_USER) != 0;
    if (!caseSensitive) {
      for (char& c : user) c = static_cast<char>(QvrOs_CharToUpper(c));
    }
    userArg = user.c_str();
  }
  const uint16_t auth = authority(s);
  const bool seesAll = (auth & (QVR_AUTH_SYSTEM_ADMIN | QVR_AUTH_0020)) != 0;
  const uint32_t ownUid = s->logonInfo != nullptr ? static_cast<uint32_t>(s->logonInfo->uid) : 0;
  std::vector<uint32_t> ownGroups;
  // The caller's own groups are needed only for the visibility test, so a session that sees
  // everything skips this read.
  if (!seesAll && ownUid != 0) {
    ownGroups.reserve(kGroupIdStep);
    QvrGroupInfo g{};
    // Selects by user number in the fourth argument; the main listing further down passes 0 there
    // and selects by the texts.
    QvrReqRc rc = ops.listGroups(s, nullptr, nullptr, static_cast<int32_t>(ownUid), &g);
    while (rc == QVR_RC_OK) {
      if (ownGroups.size() == ownGroups.capacity()) ownGroups.reserve(ownGroups.size() + kGroupIdStep);
      ownGroups.push_back(g.gid);
      rc = ops.nextGroup(s, &g);
    }
    if (rc != QVR_RC_NOT_FOUND) return rc;
  }
  auto member = [&](uint32_t id) { return std::find(ownGroups.begin(), ownGroups.end(), id) != ownGroups.end(); };

  // The group list is the session's working list: collect it first, then
  // ask the permission tables, which keep working lists of their own.
  std::vector<QvrGroupInfo> found;
  QvrGroupInfo g{};
  QvrReqRc rc = ops.listGroups(s, groupText, userArg, 0, &g);
  while (rc == QVR_RC_OK) {
    found.push_back(g);
    g = QvrGroupInfo{};
    rc = ops.nextGroup(s, &g);
  }
  if (rc != QVR_RC_NOT_FOUND) return rc;
  for (const QvrGroupInfo& candidate : found) {
    // Without the right to see all, a group shows when the caller owns it, belongs to it, or
    // belongs to the group that owns it.
    const bool visible = seesAll || candidate.ownerUid == ownUid || member(candidate.gid) ||
                         member(candidate.ownerUid);
    if (!visible) continue;
    // The permission lookups take an id list as text: group 12 gives "IN (12)".
    const std::string in = "IN (" + std::to_string(candidate.gid) + ")";
    if (fid != 0) {
      if (ops.getFolderPermissions == nullptr) return QvrReq_LocalPartMissing("the local folder permissions");
      QvrFolderPerm perm{};
      // The group's own row: the row of everyone does not count here.
      QvrReqRc prc = ops.getFolderPermissions(s, static_cast<int32_t>(fid), in.c_str(),
                                              static_cast<int32_t>(candidate.gid), &perm);
      // With a folder given, the listing shows only groups that have a row for it; a missing row
      // drops the group and is no error.
      if (prc == QVR_RC_NOT_FOUND) continue;
      if (prc != QVR_RC_OK) return prc;
    }
    if (agid != 0) {
      if (ops.getAgPermissions == nullptr) return QvrReq_LocalPartMissing("the local application-group permissions");
      QvrAppGroupPerm perm{};
      QvrReqRc prc = ops.getAgPermissions(s, static_cast<int32_t>(agid), in.c_str(),
                                          static_cast<int32_t>(candidate.gid), 0, &perm);
      // Only the existence of the row matters here, so its restriction text is dropped before the
      // result is judged.
      dropRestriction(perm);
      if (prc == QVR_RC_NOT_FOUND) continue;
      if (prc != QVR_RC_OK) return prc;
    }
    auto* record = zeroed<QvrGroupInfo>();
    if (record == nullptr) return QVR_RC_NO_MEMORY;
    *record = candidate;
    // A callback that returns 0 takes over the record; any other value leaves it here to be freed.
    // The listing goes on in both cases.
    if (item == nullptr || item(s->callbackCookie, record) != 0) QvrReq_FreeGroupInfo(record);
  }
  return QVR_RC_OK;
}

// Reads the whole folder list first and then checks each folder, for the permission lookup uses
// the same session. Folders that are refused are left out silently, and the accepted ones go to
// the callback with their permission filled in.
QvrReqRc localListFolders(QvrSession* s, const char* inText, QvrItemFn item) {
  const QvrLocalRequestOps ops = QvrReq_LocalRequests();
  if (ops.listFolders == nullptr || ops.nextFolder == nullptr) return QvrReq_LocalPartMissing("the local folders");
  std::vector<QvrFolderInfo> found;
  QvrFolderInfo f{};
  QvrReqRc rc = ops.listFolders(s, &f);
  while (rc == QVR_RC_OK) {
    found.push_back(f);
    f = QvrFolderInfo{};
    rc = ops.nextFolder(s, &f);
  }
  // Frees what the last, unsuccessful fetch may have left in f. The folders already collected were
  // detached by the clearing above.
  QvrXdr_Free(QvrXdr_FolderInfoList, &f);
  // Marks the first folder the vector still owns. Entries before it were freed or handed on, so
  // dropRest starts here and cleans up the current one as well.
  size_t next = 0;
  auto dropRest = [&] {
    for (size_t i = next; i < found.size(); ++i) QvrXdr_Free(QvrXdr_FolderInfoList, &found[i]);
  };
  if (rc != QVR_RC_NOT_FOUND) {
    dropRest();
    return rc;
  }
  for (; next < found.size(); ++next) {
    QvrFolderInfo& candidate = found[next];
    // Asked as a listing, so an administrator without a row sees the folder with empty permissions
    // instead of the full grant.
    rc = checkFolder(s, ops, static_cast<int32_t>(candidate.fid), true, inText, candidate.perm);
    if (rc == QVR_RC_REFUSED) {
      QvrXdr_Free(QvrXdr_FolderInfoList, &candidate);
      continue;
    }
    if (rc != QVR_RC_OK) {
      dropRest();
      return rc;
    }
    auto* record = zeroed<QvrFolderInfo>();
    if (record == nullptr) {
      dropRest();
      return QVR_RC_NO_MEMORY;
    }
    *record = candidate;
    // The same ownership rule as for groups: 0 keeps the record, anything else has it freed here.
    if (item == nullptr || item(s->callbackCookie, record) != 0) QvrReq_FreeFolderInfo(record);
  }
  return QVR_RC_OK;
}

// Adds or updates a user view and differs only in the function it calls and the message it logs.
// Administrators go straight to the store; others need a permission row for the application group,
// tested against the id list of their own logon record.
QvrReqRc localUserView(QvrSession* s, bool add, uint32_t agid, uint32_t aid, const char* view, uint32_t uid) {
  const QvrLocalRequestOps ops = QvrReq_LocalRequests();
  auto store = add ? ops.addUserView : ops.updateUserViews;
  if (store == nullptr) return QvrReq_LocalPartMissing("the local user views");
  const uint32_t self = s->logonInfo != nullptr ? static_cast<uint32_t>(s->logonInfo->uid) : 0;
  if (!isAdministrator(s)) {
    if (ops.getAgPermissions == nullptr) return QvrReq_LocalPartMissing("the local application-group permissions");
    const char* in = s->logonInfo != nullptr ? s->logonInfo->inList : nullptr;
    // Without an id list no right can be shown, so the request is refused before any lookup.
    if (in == nullptr) return QVR_RC_REFUSED;
    QvrAppGroupPerm perm{};
    QvrReqRc rc = ops.getAgPermissions(s, static_cast<int32_t>(agid), in, 0, 0, &perm);
    dropRestriction(perm);
    if (rc == QVR_RC_NOT_FOUND) return QVR_RC_REFUSED;
    if (rc != QVR_RC_OK) return rc;
    // The right to manage views for others covers every uid, the caller's included; the own-views
    // right counts only when uid is the logged-on user.
    const bool forOthers = (perm.idPerms & QVR_AG_PERM_VIEWS_FOR_OTHERS) != 0;
    const bool own = uid == self && (perm.idPerms & QVR_AG_PERM_OWN_VIEWS) != 0;
    if (!forOthers && !own) return QVR_RC_REFUSED;
  }
  QvrReqRc rc = store(s, static_cast<int32_t>(agid), static_cast<int32_t>(aid), static_cast<int32_t>(uid), view);
  if (rc == QVR_RC_OK) {
    // The message takes the numbers as texts, and these strings must stay alive until the call
    // returns.
    const std::string u = std::to_string(uid), a = std::to_string(aid), g = std::to_string(agid);
    QvrReq_LogMessage(s, add ? QVR_MSG_ID_TO_APPL_ADD : QVR_MSG_ID_TO_APPL_UPDATE, 'S', u.c_str(), 'S', a.c_str(),
                      'S', g.c_str(), 'S', kSourceFile, 'I', int32_t{__LINE__}, 'V');
  }
  return rc;
}

// ---- Storage sets and node sessions ------------------------------------------

struct NodeSessions {
  // Guards the map only. The sessions it points to are not protected by it and are used after the
  // lock is released.
  std::mutex lock;
  // The key is the address of the node record, so a node array must not be moved while its nodes
  // have sessions. Entries must go before the array is freed, or a later record at the same
  // address would find a dead session.
  std::unordered_map<const QvrStorageNodeInfo*, QvrSession*> byNode;
};

NodeSessions& nodeSessions() {
  static NodeSessions n;
  return n;
}

// Null removes the entry. A session that was registered before is neither freed nor disconnected
// here.
void setNodeSession(const QvrStorageNodeInfo* node, QvrSession* session) {
  NodeSessions& n = nodeSessions();
  std::lock_guard guard(n.lock);
  if (session == nullptr) {
    n.byNode.erase(node);
  } else {
    n.byNode[node] = session;
  }
}

// Frees only what the node session owns. The logon record and system parameters belong to the
// parent and are left alone.
void freeNodeSession(QvrSession* node) {
  if (node->info.connection != nullptr) QvrComm_Disconnect(node, QVR_RC_OK);
  QvrReq_FreeLocalTexts(node);
  std::free(node);
}

// Reads at most fromSize bytes, so a field filled to its last byte needs no terminator. Longer
// texts are cut: twelve characters into an eight-byte field keep seven and the zero. toSize must
// be at least 1.
void copyField(char* to, size_t toSize, const char* from, size_t fromSize) {
  size_t n = strnlen(from, fromSize);
  if (n >= toSize) n = toSize - 1;
  std::memmove(to, from, n);
  to[n] = '\0';
}

// Builds a session for one storage node from the parent's identity and the node's server name.
// Nothing is connected here, and finishNodeSession sets the options later, after the server
// definition had its chance to fill the connection data.
QvrSession* newNodeSession(QvrSession* parent, const QvrStorageNodeInfo& node) {
  auto* s = zeroed<QvrSession>();
  if (s == nullptr) return nullptr;
  copyField(s->serverName, sizeof s->serverName, node.server, sizeof node.server);
  copyField(s->definitionName, sizeof s->definitionName, node.server, sizeof node.server);
  copyField(s->currentServerName, sizeof s->currentServerName, node.server, sizeof node.server);
  std::memcpy(s->userId, parent->userId, sizeof s->userId);
  std::memcpy(s->accountInfo, parent->accountInfo, sizeof s->accountInfo);
  s->clientPid = parent->clientPid;
  s->clientType = parent->clientType;
  s->clientCcsid = parent->clientCcsid;
  s->serverType = parent->serverType;
  s->serverCcsid = parent->serverCcsid;
  s->clientKind = parent->clientKind;
  s->codePageServices = parent->codePageServices;
  // The node session never logs on: it speaks with the parent's logon.
  s->systemParms = parent->systemParms;
  s->logonInfo = parent->logonInfo;
  // The parent has to outlive the node session, which borrows its pointers and leads back to it
  // through QvrReq_ToLibrarySession.
  s->parent = parent;
  std::memcpy(s->info.transportPath, parent->info.transportPath, sizeof s->info.transportPath);
  copyField(s->info.host, sizeof s->info.host, node.server, sizeof node.server);
  // A local parent passes on its server protocol and port, a parent on one of the two network
  // protocols passes on its own. For others both stay zero.
  if (isLocal(parent)) {
    s->info.protocol = parent->info.serverProtocol;
    s->info.port = parent->info.serverPort;
  } else if (parent->info.protocol == QVR_PROTOCOL_TCPIP || parent->info.protocol == QVR_PROTOCOL_SECOND) {
    s->info.protocol = parent->info.protocol;
    s->info.port = parent->info.port;
  } else {
    s->info.port = 0;
  }
  return s;
}

void finishNodeSession(QvrSession* parent, QvrSession* s) {
  QvrOptionFlags bits = QVR_OPT_DISCONNECT | QVR_OPT_NO_SYSLOG;
  // Only these level bits are taken over from the parent; its remaining options do not reach the
  // node session.
  bits |= QvrReq_GetOptionBits(parent) & (QVR_OPT_LEVEL_842 | QVR_OPT_LEVEL_89F | QVR_OPT_LEVEL_8A0);
  QvrReq_SetOptionBits(s, bits);
  QvrReq_SetOption2Bits(s, QvrReq_GetOption2Bits(parent) & (QVR_OPT2_LONG_LOGON_REPLY | QVR_OPT2_QUERY_112 |
                                                             QVR_OPT2_INT64));
  if (isLocal(s)) {
    // The definition named a local archive: the node serves it under the
    // parent's local identity, with local state of its own.
    const char* instance = isLocal(parent) ? QvrReq_GetLocalInstance(parent) : nullptr;
    (void)instance;
    QvrReq_SetLocalInstance(s, QvrReq_DefaultInstance());
    if (isLocal(parent)) {
      std::memcpy(QvrReq_PeerName(s), QvrReq_PeerName(parent), QvrReq_PeerNameSize());
      s->info.savedUid = parent->info.savedUid;
      s->info.savedGid = parent->info.savedGid;
    }
    // The server-definition callback was given s->info and may have filled it, so handles and
    // counters that belong to another session are reset before use.
    s->info.localCallers = 0;
    s->info.savedMask = 0;
    s->info.localArchive = nullptr;
    s->info.storage = nullptr;
    s->info.sharedNode = nullptr;
    s->volumeHook = nullptr;
  }
}

// Gives every node its session. 0 or 9 (then the caller frees the set).
QvrReqRc makeNodeSessions(QvrSession* parent, QvrStorageSetInfo* set, QvrServerDefFn serverDef, void* cookie) {
  // With this option set the nodes stay without sessions, and QvrReq_NodeSession returns null for
  // them.
  if ((QvrReq_GetOptionBits(parent) & QVR_OPT_NO_NODE_SESSIONS) != 0) return QVR_RC_OK;
  for (uint16_t i = 0; set->nodes != nullptr && i < set->nodeCount; ++i) {
    const QvrStorageNodeInfo& node = set->nodes[i];
    if ((node.status & QVR_NODE_NO_SESSION) != 0) continue;
    QvrSession* shared = nullptr;
    bool sharing = false;
    // Nodes on the same server share one session, compared without regard to case: for servers A,
    // B and a, the third node gets the session of the first. Nodes marked as having no session do
    // not count.
    for (uint16_t j = 0; j < i; ++j) {
      const QvrStorageNodeInfo& earlier = set->nodes[j];
      if ((earlier.status & QVR_NODE_NO_SESSION) == 0 && equalNoCase(earlier.server, node.server)) {
        shared = QvrReq_NodeSession(&earlier);
        sharing = true;
        break;
      }
    }
    if (sharing) {
      // If the earlier node has none, this one also stays without.
      if (shared != nullptr) setNodeSession(&node, shared);
      continue;
    }
    QvrSession* s = newNodeSession(parent, node);
    // Nodes handled so far keep their sessions; the caller frees the set, and that releases them.
    if (s == nullptr) return QVR_RC_NO_MEMORY;
    if (serverDef != nullptr) {
      char server[sizeof node.server + 1];
      copyField(server, sizeof server, node.server, sizeof node.server);
      // The callback can either fill in the connection data of the new session or return an
      // existing session to be used in its place.
      QvrSession* other = serverDef(cookie, server, &s->info);
      if (other != nullptr) {
        freeNodeSession(s);
        // The mark tells QvrReq_FreeStorageSet that this session belongs to someone else and must
        // stay alive.
        QvrReq_SetOptionBits(other, QVR_OPT_BORROWED);
        setNodeSession(&node, other);
        continue;
      }
    }
    finishNodeSession(parent, s);
    setNodeSession(&node, s);
  }
  return QVR_RC_OK;
}

QvrReqRc localStorageSet(QvrSession* s, uint32_t sid, QvrStorageSetInfo** out) {
  const QvrLocalRequestOps ops = QvrReq_LocalRequests();
  if (ops.getStorageSet == nullptr) return QvrReq_LocalPartMissing("the local storage sets");
  auto* set = zeroed<QvrStorageSetInfo>();
  if (set == nullptr) return QVR_RC_NO_MEMORY;
  QvrReqRc rc = ops.getStorageSet(s, static_cast<int32_t>(sid), set);
  // The read may have failed halfway, so the record's contents are freed along with it.
  if (rc != QVR_RC_OK) {
    QvrXdr_Free(QvrXdr_StorageSetInfo, set);
    std::free(set);
    return rc;
  }
  *out = set;
  return QVR_RC_OK;
}

// Fetches the set from the local tables or the server, then gives its nodes their sessions. The
// set reaches out only when both steps succeed; otherwise it is freed here.
QvrReqRc storageSetWithNodes(QvrSession* s, uint32_t sid, QvrServerDefFn serverDef, QvrStorageSetInfo** out) {
  QvrStorageSetInfo* set = nullptr;
  QvrReqRc rc = isLocal(s) ? localCall(s, [&] { return localStorageSet(s, sid, &set); })
                           : QvrComm_Request(s, QVR_REQ_GET_STORAGE_SET, sid, &set);
  if (rc != QVR_RC_OK) {
    if (set != nullptr) QvrReq_FreeStorageSet(set);
    return rc;
  }
  // A request can report success without delivering a set, which the next step could not handle.
  if (set == nullptr) return QVR_RC_FAILURE;
  rc = makeNodeSessions(s, set, serverDef, s->callbackCookie);
  if (rc != QVR_RC_OK) {
    QvrReq_FreeStorageSet(set);
    return rc;
  }
  *out = set;
  return QVR_RC_OK;
}

// The result points into the set and is valid only as long as the set. The node array must not be
// null unless the count is 0.
QvrStorageNodeInfo* nodeById(const QvrStorageSetInfo* set, int32_t nid) {
  for (uint16_t i = 0; i < set->nodeCount; ++i) {
    if (set->nodes[i].nid == nid) return &set->nodes[i];
  }
  return nullptr;
}

// The node must take loads, and besides that be either primary or without an archive.
bool storeCandidate(const QvrStorageNodeInfo& n) {
  return (n.status & QVR_NODE_TAKES_LOADS) != 0 && (n.status & (QVR_NODE_PRIMARY | QVR_NODE_NO_ARCHIVE)) != 0;
}

// ---- Records -----------------------------------------------------------------

template <typename T>
void freeRecord(bool (*codec)(QvrXdrStream*, void*), T* record) {
  if (record == nullptr) return;
  // The codec releases what the record points to, and only then can the record itself go.
  QvrXdr_Free(codec, record);
  std::free(record);
}

}  // namespace

extern "C" {

QvrReqRc QvrReq_ListGroups(QvrSession* session, const char* userId, const char* group, uint32_t agid, uint32_t fid,
                           QvrItemFn item) {
  if (session == nullptr) return QVR_RC_FAILURE;
  QvrReqRc rc = QvrReq_BeginCall(session);
  if (rc != QVR_RC_OK) return rc;
  if (isLocal(session)) {
    rc = localCall(session, [&] { return localListGroups(session, userId, group, agid, fid, item); });
  } else {
    rc = QvrComm_Request(session, QVR_REQ_LIST_GROUPS, userId, group, agid, fid, item);
    // An empty list is a success, just as the local branch reports it.
    if (rc == QVR_RC_NOT_FOUND) rc = QVR_RC_OK;
  }
  return QvrReq_EndCall(session, rc);
}

QvrReqRc QvrReq_ListFolders(QvrSession* session, const char* inText, const char* select1, const char* select2,
                            QvrItemFn item) {
  if (session == nullptr) return QVR_RC_FAILURE;
  QvrReqRc rc = QvrReq_BeginCall(session);
  if (rc != QVR_RC_OK) return rc;
  if (isLocal(session)) {
    // The two selection texts mean nothing to the local folder list.
    rc = localCall(session, [&] { return localListFolders(session, inText, item); });
  } else {
    rc = QvrComm_Request(session, QVR_REQ_LIST_FOLDERS, inText, select1, select2, item);
    if (rc == QVR_RC_NOT_FOUND) rc = QVR_RC_OK;
  }
  return QvrReq_EndCall(session, rc);
}

QvrReqRc QvrReq_GetFolderDefinition(QvrSession* session, uint32_t fid, const char* inText, QvrFolderInfo** out) {
  // Cleared before the checks, so a failed call leaves the caller with null and not an old
  // pointer.
  if (out != nullptr) *out = nullptr;
  if (session == nullptr || out == nullptr) return QVR_RC_FAILURE;
  QvrReqRc rc = QvrReq_BeginCall(session);
  if (rc != QVR_RC_OK) return rc;
  if (isLocal(session)) {
    auto* folder = zeroed<QvrFolderInfo>();
    // The begin call has succeeded by now, so even this early return goes through the end call.
    if (folder == nullptr) return QvrReq_EndCall(session, QVR_RC_NO_MEMORY);
    const char* in = inText;
    // Only the local branch falls back on the logon record's id list; a remote request sends the
    // text as given.
    if (in == nullptr && session->logonInfo != nullptr) in = session->logonInfo->inList;
    rc = localCall(session, [&] { return localFolderDefinition(session, static_cast<int32_t>(fid), in, folder); });
    if (rc == QVR_RC_OK) {
      *out = folder;
    } else {
      QvrReq_FreeFolderInfo(folder);
    }
  } else {
    rc = QvrComm_Request(session, QVR_REQ_FOLDER_DEFINITION, fid, inText, out);
    // A request that broke off may have delivered part of a folder, which is freed instead of
    // being handed out.
    if (rc != QVR_RC_OK && *out != nullptr) {
      QvrReq_FreeFolderInfo(*out);
      *out = nullptr;
    }
  }
  return QvrReq_EndCall(session, rc);
}

QvrReqRc QvrReq_NextPermittedAppGroup(QvrSession* session, int32_t uid, const char* inText, const char* nameCondition,
                                      int32_t fid, int first, int fields, int apps, int full, int listing,
                                      QvrAppGroupInfo* out) {
  // For local sessions only, and without a begin or end call of its own. out has to be zeroed or
  // hold an earlier result, because its contents are freed first.
  if (session == nullptr || out == nullptr || !isLocal(session)) return QVR_RC_FAILURE;
  try {
    return nextPermittedAppGroup(session, QvrReq_LocalRequests(), uid, inText, nameCondition, fid, first != 0,
                                 fields != 0, apps != 0, full != 0, listing != 0, out);
  } catch (...) {
    return QVR_RC_NO_MEMORY;
  }
}

QvrReqRc QvrReq_AddUserView(QvrSession* session, uint32_t agid, uint32_t aid, const char* view, uint32_t uid) {
  if (session == nullptr) return QVR_RC_FAILURE;
  QvrReqRc rc = QvrReq_BeginCall(session);
  if (rc != QVR_RC_OK) return rc;
  if (isLocal(session)) {
    rc = localCall(session, [&] { return localUserView(session, true, agid, aid, view, uid); });
  } else {
    // The wrapper lives on this stack frame for the length of the request. The cast is there only
    // because its text member is not const.
    QvrViewText text{uid, const_cast<char*>(view)};
    rc = QvrComm_Request(session, QVR_REQ_ADD_USER_VIEW, agid, aid, &text, uid);
  }
  return QvrReq_EndCall(session, rc);
}

QvrReqRc QvrReq_UpdateUserView(QvrSession* session, uint32_t agid, uint32_t aid, const char* view, uint32_t uid) {
  if (session == nullptr) return QVR_RC_FAILURE;
  QvrReqRc rc = QvrReq_BeginCall(session);
  if (rc != QVR_RC_OK) return rc;
  if (isLocal(session)) {
    rc = localCall(session, [&] { return localUserView(session, false, agid, aid, view, uid); });
  } else {
    QvrViewText text{uid, const_cast<char*>(view)};
    rc = QvrComm_Request(session, QVR_REQ_UPDATE_USER_VIEW, agid, aid, &text, uid);
  }
  return QvrReq_EndCall(session, rc);
}

QvrReqRc QvrReq_GetStorageSet(QvrSession* session, uint32_t sid, QvrServerDefFn serverDef, QvrStorageSetInfo** out) {
  if (out != nullptr) *out = nullptr;
  if (session == nullptr || out == nullptr) return QVR_RC_FAILURE;
  QvrReqRc rc = QvrReq_BeginCall(session);
  if (rc != QVR_RC_OK) return rc;
  // The remote branch does not pass through localCall, and node sessions are set up outside it in
  // both, so exceptions are caught here before the end call.
  try {
    rc = storageSetWithNodes(session, sid, serverDef, out);
  } catch (...) {
    rc = QVR_RC_NO_MEMORY;
  }
  return QvrReq_EndCall(session, rc);
}

// Picks the node pair for reading or storing. The results point into the set. OK can come with a
// null primary, when no number was asked for and no node qualifies, so callers have to test it.
QvrReqRc QvrReq_ChooseStorageNodes(const QvrStorageSetInfo* set, int32_t primaryNid, int32_t secondaryNid, int store,
                                   QvrStorageNodeInfo** primary, QvrStorageNodeInfo** secondary) {
  if (primary != nullptr) *primary = nullptr;
  if (secondary != nullptr) *secondary = nullptr;
  if (set == nullptr || primary == nullptr || secondary == nullptr) return QVR_RC_FAILURE;
  if (set->nodes == nullptr || set->nodeCount == 0) return QVR_RC_OK;
  QvrStorageNodeInfo* chosen = nullptr;
  if (store == 0) {
    // For reading, an explicit number decides; with 0 the first node that is both primary and
    // secondary is taken.
    if (primaryNid != 0) {
      chosen = nodeById(set, primaryNid);
    } else {
      for (uint16_t i = 0; i < set->nodeCount && chosen == nullptr; ++i) {
        const uint32_t both = QVR_NODE_PRIMARY | QVR_NODE_SECONDARY;
        if ((set->nodes[i].status & both) == both) chosen = &set->nodes[i];
      }
    }
  } else {
    const char loadType = static_cast<char>(std::toupper(static_cast<unsigned char>(set->loadType)));
    if (loadType == 'F') {
      // Load type 'F' takes the first node that qualifies, in the order of the set.
      for (uint16_t i = 0; i < set->nodeCount && chosen == nullptr; ++i) {
        if (storeCandidate(set->nodes[i])) chosen = &set->nodes[i];
      }
    } else if (loadType == 'L') {
      // Preference: served locally, served by the server its session names,
      // served without a session of its own, any.
      QvrStorageNodeInfo* best[4] = {};
      for (uint16_t i = 0; i < set->nodeCount; ++i) {
        QvrStorageNodeInfo* n = &set->nodes[i];
        if (!storeCandidate(*n)) continue;
        const QvrSession* ns = QvrReq_NodeSession(n);
        int rank = 3;
        if (ns != nullptr && ns->info.protocol == QVR_PROTOCOL_LOCAL) {
          rank = 0;
        } else if (ns != nullptr && equalNoCase(n->server, ns->serverName)) {
          rank = 1;
        } else if ((n->status & QVR_NODE_NO_SESSION) != 0) {
          rank = 2;
        }
        // The first node of each rank stays, so ties go to the order of the set. With ranks 3, 1,
        // 1 the second node is chosen.
        if (best[rank] == nullptr) best[rank] = n;
      }
      for (QvrStorageNodeInfo* n : best) {
        if (n != nullptr) {
          chosen = n;
          break;
        }
      }
    } else {
      return QVR_RC_FAILURE;
    }
  }
  // A missing node is an error only when the caller named a number, and this also holds for
  // storing, where the number plays no part in the choice.
  if (chosen == nullptr) return primaryNid != 0 ? QVR_RC_NOT_FOUND : QVR_RC_OK;
  *primary = chosen;

  QvrStorageNodeInfo* second = nullptr;
  // A positive number names the secondary and must exist, 0 takes the first node that is secondary
  // but not primary, and a negative one follows the link stored in the chosen primary. The primary
  // is already set when this fails.
  if (secondaryNid > 0) {
    second = nodeById(set, secondaryNid);
    if (second == nullptr) return QVR_RC_NOT_FOUND;
  } else if (secondaryNid == 0) {
    for (uint16_t i = 0; i < set->nodeCount && second == nullptr; ++i) {
      const uint32_t st = set->nodes[i].status;
      if ((st & QVR_NODE_SECONDARY) != 0 && (st & QVR_NODE_PRIMARY) == 0) second = &set->nodes[i];
    }
  } else if (chosen->secNid != 0) {
    second = nodeById(set, chosen->secNid);
    if (second == nullptr) return QVR_RC_NOT_FOUND;
  }
  *secondary = second;
  return QVR_RC_OK;
}

// Chooses the session that serves a request by the source flags and prepares it with the caller's
// state. The flags are narrowed in place to what the chosen session can supply. Without a matching
// node session the caller's own session serves.
QvrSession* QvrReq_SelectNodeSession(QvrSession* session, QvrStorageNodeInfo* primary, QvrStorageNodeInfo* secondary,
                                     uint8_t* sourceFlags) {
  if (session == nullptr) return nullptr;
  uint8_t flags = sourceFlags != nullptr ? *sourceFlags : 0;
  QvrSession* serving = session;
  QvrSession* primarySession = primary != nullptr ? QvrReq_NodeSession(primary) : nullptr;
  QvrSession* secondarySession = secondary != nullptr ? QvrReq_NodeSession(secondary) : nullptr;
  if ((flags & (QVR_SOURCE_CACHE | QVR_SOURCE_PRIMARY | QVR_SOURCE_EXTERNAL)) != 0) {
    if (primary == nullptr) flags = static_cast<uint8_t>(flags & ~QVR_SOURCE_PRIMARY);
    if (primarySession != nullptr) serving = primarySession;
    // One request goes to one server, so the secondary flag stays only if both nodes lead to the
    // same session; two nodes without any count as the same.
    const bool sameSecondary = primary != nullptr && secondary != nullptr && secondarySession == primarySession;
    if (!sameSecondary) flags = static_cast<uint8_t>(flags & ~QVR_SOURCE_SECONDARY);
  } else if ((flags & QVR_SOURCE_SECONDARY) != 0 && secondary != nullptr && secondarySession != nullptr) {
    serving = secondarySession;
  } else {
    // Reached when no source was asked for, or just the secondary while it has no session. The
    // flags are emptied and the caller's session serves.
    flags = 0;
  }
  if (sourceFlags != nullptr) *sourceFlags = flags;

  if (serving != session) {
    // A node session lives longer than one request and may serve others in between, so the
    // callbacks, logon and yield setting are copied afresh each time.
    QvrReq_SetYield(serving, QvrReq_GetYield(session));
    serving->logonInfo = session->logonInfo;
    serving->callbackCookie = session->callbackCookie;
    serving->msgCallback = session->msgCallback;
    serving->msgCallbackCookie = session->msgCallbackCookie;
    serving->codePageServices = session->codePageServices;
    QvrReq_SetLinkedSession(session, serving);
    copyField(session->currentServerName, sizeof session->currentServerName, serving->serverName,
              sizeof serving->serverName);
    // A cancel left over from an earlier request must not stop this one.
    QvrReq_ClearOptionBits(serving, QVR_OPT_CANCEL);
    const QvrOptionFlags2 copied = QVR_OPT2_CACHE_CHECK | QVR_OPT2_SINGLE_NODE_LOGON;
    const QvrOptionFlags2 wanted = QvrReq_GetOption2Bits(session) & copied;
    // The bits the caller lacks are cleared as well, since the node session may still carry them
    // from an earlier request.
    QvrReq_ClearOption2Bits(serving, copied & ~wanted);
    if (wanted != 0) QvrReq_SetOption2Bits(serving, wanted);
  } else {
    // Removes the link of an earlier choice, so the session no longer points at a node that does
    // not serve it.
    QvrReq_SetLinkedSession(session, nullptr);
    copyField(session->currentServerName, sizeof session->currentServerName, session->serverName,
              sizeof session->serverName);
  }
  return serving;
}

// Null means that the node has no session of its own. The pointer stays valid only until the set
// is freed, as the lock covers just the lookup.
QvrSession* QvrReq_NodeSession(const QvrStorageNodeInfo* node) {
  if (node == nullptr) return nullptr;
  NodeSessions& n = nodeSessions();
  std::lock_guard guard(n.lock);
  auto it = n.byNode.find(node);
  return it != n.byNode.end() ? it->second : nullptr;
}

// The way back from a node session to the one it was made from, carrying the same caller state
// along. A session without a parent, or one that is its own parent, is returned unchanged.
QvrSession* QvrReq_ToLibrarySession(QvrSession* session) {
  if (session == nullptr) return nullptr;
  QvrSession* library = session->parent;
  if (library == nullptr || library == session) return session;
  QvrReq_SetYield(library, QvrReq_GetYield(session));
  library->logonInfo = session->logonInfo;
  library->callbackCookie = session->callbackCookie;
  library->msgCallback = session->msgCallback;
  library->msgCallbackCookie = session->msgCallbackCookie;
  QvrReq_SetLinkedSession(session, library);
  copyField(session->currentServerName, sizeof session->currentServerName, library->serverName,
            sizeof library->serverName);
  QvrReq_ClearOptionBits(library, QVR_OPT_CANCEL);
  return library;
}

// Finds the one application group of the System Log and its storage set for a local session. Both
// results are handed out together or not at all, and the caller frees them with the function
// registered in QvrReq_RegisterCatalogRequests.
QvrReqRc QvrReq_OpenSystemLogGroup(QvrSession* session, QvrAppGroupInfo** group, QvrStorageSetInfo** set) {
  if (group != nullptr) *group = nullptr;
  if (set != nullptr) *set = nullptr;
  if (session == nullptr || group == nullptr || set == nullptr || !isLocal(session)) return QVR_RC_FAILURE;
  auto* found = zeroed<QvrAppGroupInfo>();
  if (found == nullptr) return QVR_RC_NO_MEMORY;
  QvrStorageSetInfo* storage = nullptr;
  QvrReqRc rc = localCall(session, [&]() -> QvrReqRc {
    // The lookup runs with administrator authority, on a logon record of
    // its own when the session has none yet.
    QvrLogonInfo temporary{};
    const bool borrowed = session->logonInfo == nullptr;
    if (borrowed) session->logonInfo = &temporary;
    const uint16_t saved = session->logonInfo->authority;
    session->logonInfo->authority = static_cast<uint16_t>(saved | QVR_AUTH_SYSTEM_ADMIN);
    const QvrLocalRequestOps ops = QvrReq_LocalRequests();
    const int32_t uid = session->logonInfo->uid;
    const char* in = session->logonInfo->inList;
    QvrReqRc r = nextPermittedAppGroup(session, ops, uid, in, kSystemLogGroup, 0, true, true, true, true, false, found);
    if (r == QVR_RC_OK) {
      QvrAppGroupInfo another{};
      QvrReqRc more = nextPermittedAppGroup(session, ops, uid, in, nullptr, 0, false, false, false, false, false,
                                            &another);
      dropRestriction(another.perm);
      QvrXdr_Free(QvrXdr_AppGroupInfo, &another);
      // The name has to lead to exactly one group. A second match fails the lookup, and so does an
      // error while looking for it.
      if (more != QVR_RC_NOT_FOUND) r = QVR_RC_FAILURE;
    }
    session->logonInfo->authority = saved;
    if (borrowed) session->logonInfo = nullptr;
    return r;
  });
  // A group without a storage set number is accepted, and the set stays null.
  if (rc == QVR_RC_OK && found->sid != 0) {
    try {
      storage = nullptr;
      QvrStorageSetInfo* fetched = nullptr;
      rc = localCall(session, [&] { return localStorageSet(session, found->sid, &fetched); });
      if (rc == QVR_RC_OK) {
        rc = makeNodeSessions(session, fetched, &QvrSrv_ReloadIfOtherServer, session);
        // Taken over even when the node sessions failed, so that the cleanup below frees the set
        // with the sessions made so far.
        storage = fetched;
      } else if (fetched != nullptr) {
        QvrReq_FreeStorageSet(fetched);
      }
    } catch (...) {
      rc = QVR_RC_NO_MEMORY;
    }
  }
  if (rc != QVR_RC_OK) {
    QvrReq_FreeAppGroupInfo(found);
    QvrReq_FreeStorageSet(storage);
    return rc;
  }
  *group = found;
  *set = storage;
  return QVR_RC_OK;
}

void QvrReq_RegisterCatalogRequests(void) {
  QvrMsgRequestOps ops{};
  // Fills in the general message operations first; the three catalog ones are then added to the
  // same table before it is registered as a whole.
  QvrReq_FillMessageRequestOps(&ops);
  ops.toLibrarySession = &QvrReq_ToLibrarySession;
  ops.openSystemLogGroup = &QvrReq_OpenSystemLogGroup;
  ops.freeSystemLogGroup = [](QvrAppGroupInfo* group, QvrStorageSetInfo* set) {
    QvrReq_FreeAppGroupInfo(group);
    QvrReq_FreeStorageSet(set);
  };
  QvrMsg_RegisterRequestOps(&ops);
}

void QvrReq_FreeUserInfo(QvrUserInfo* user) { freeRecord(QvrXdr_UserInfo, user); }
void QvrReq_FreeGroupInfo(QvrGroupInfo* group) { freeRecord(QvrXdr_GroupInfo, group); }
void QvrReq_FreeFolderInfo(QvrFolderInfo* folder) { freeRecord(QvrXdr_FolderInfoFull, folder); }
void QvrReq_FreeAppInfo(QvrAppInfo* app) { freeRecord(QvrXdr_AppInfo, app); }

void QvrReq_FreeAppGroupInfo(QvrAppGroupInfo* group) {
  if (group == nullptr) return;
  freeRecord(QvrXdr_AppGroupInfo, group);
}

void QvrReq_FreeStorageSet(QvrStorageSetInfo* set) {
  if (set == nullptr) return;
  // Each node session once: later nodes that share it are cleared first.
  for (uint16_t i = 0; set->nodes != nullptr && i < set->nodeCount; ++i) {
    // Has to happen before the record is freed, because the node addresses are the keys of the
    // session map.
    QvrSession* s = QvrReq_NodeSession(&set->nodes[i]);
    if (s == nullptr) continue;
    for (uint16_t j = i; j < set->nodeCount; ++j) {
      if (QvrReq_NodeSession(&set->nodes[j]) == s) setNodeSession(&set->nodes[j], nullptr);
    }
    // Borrowed sessions only lose their entries; they belong to whoever returned them from the
    // server-definition callback.
    if ((QvrReq_GetOptionBits(s) & QVR_OPT_BORROWED) == 0) freeNodeSession(s);
  }
  freeRecord(QvrXdr_StorageSetInfo, set);
}

}  // extern "C"
