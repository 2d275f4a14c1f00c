// The requests of application groups, their permissions, applications and
// users' views, and the unload of a group's storage objects. On a local
// archive the caller administers a group through his authority or through
// the permission row the group permission table holds for him; the unload
// too tests that stored row, never the one the caller's record carries.
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "tav/cs/admin/admin_frame.h"
#include "tav/cs/admin/appgroup_access.h"
#include "tav/cs/admin/qvradmdefs.h"
#include "tav/cs/admin/qvradmlocal.h"
#include "tav/cs/admin/qvradmreq.h"
#include "tav/cs/local/qvrlocal.h"
#include "tav/cs/local/qvrsm.h"
#include "tav/cs/rt/qvrmsg.h"
#include "tav/cs/rt/qvrsrv.h"
#include "tav/cs/wire/qvrcatreq.h"
#include "tav/cs/wire/qvrquery.h"
#include "tav/cs/wire/request_headers.h"

using namespace ostrell::admin;

namespace ostrell::admin {
namespace {
// ID_PERMS bits of the group test.
constexpr uint16_t kAdministerGroup = 0x06;
// Counts only for a caller removing his own views; groupTest wants the view owner's id to match
// the caller before it looks at this bit.
constexpr uint16_t kRemoveOwnViews = 0x08;
}  // namespace
}  // namespace ostrell::admin

namespace {

// Bits of a group permission row the requests test or grant.
constexpr uint16_t kSeeGroup = 0x07;
// Covers both kAdministerGroup (0x06) and kRemoveOwnViews (0x08), so a creator given this row
// passes groupTest on his new group without holding QVR_ADM_OBJECTS.
constexpr uint16_t kFullIdPerms = 0x0F;
constexpr uint16_t kFullDocPerms = 0x77;
constexpr uint16_t kFullAnnPerms = 0x73;

// The restriction text is released with free, so it must come from the malloc family or be null.
// Clearing the pointer lets the row be dropped again, or freed with its record, without a double
// free.
void dropRestriction(QvrAppGroupPerm& p) {
  std::free(p.qRestrict);
  p.qRestrict = nullptr;
}

// ---- Adding, changing and reading groups ---------------------------------

QvrReqRc localAddGroup(QvrSession* s, QvrAppGroupInfo* group, int32_t sid) {
  // A caller without this authority is turned away before the log call below, so that refusal
  // leaves no log entry here. In localUpdateGroup the test sits inside the bracket and its refusal
  // is logged.
  if (!holds(s, QVR_ADM_ADD_APPL_GROUPS)) return QVR_RC_REFUSED;
  QvrReqRc rc = localCall(s, [&]() -> QvrReqRc {
    if (QvrReqRc r = QvrLocal_NewApplGroupId(s, group); r != QVR_RC_OK) return r;
    if (QvrReqRc r = QvrLocal_NextAgidName(s, group->agidName); r != QVR_RC_OK) return r;
    group->sid = u32(sid);
    // Read only after the new-id call has had the record; taken earlier it would be whatever id
    // the caller sent in, and both permission rows would be filed under that.
    const auto agid = static_cast<int32_t>(group->agid);
    if (QvrReqRc r = QvrLocal_AddApplGroup(s, group); r != QVR_RC_OK) return r;
    // Two rows are written: id 0 with the permissions the record carries, then the creator's own
    // row with full bits and no restriction. Without the second, a creator lacking QVR_ADM_OBJECTS
    // would depend on the id-0 row to administer the group.
    if (QvrReqRc r = QvrLocal_AddAgPermission(s, agid, 0, &group->perm); r != QVR_RC_OK) return r;
    QvrAppGroupPerm creator{u32(callerUid(s)), kFullIdPerms, kFullDocPerms, kFullAnnPerms, nullptr};
    return QvrLocal_AddAgPermission(s, agid, callerUid(s), &creator);
  });
  // The name is logged as a C string, so the fixed field has to be terminated first, even when the
  // call failed.
  terminateField(group->name);
  return QVR_ADM_LOG(s, rc, QVR_MSG_APPLGROUP_ADD, Insert::str(group->name),
                     Insert::i32(static_cast<int32_t>(group->agid)));
}

QvrReqRc localUpdateGroup(QvrSession* s, QvrAppGroupInfo* group, int32_t sid) {
  const auto agid = static_cast<int32_t>(group->agid);
  QvrReqRc rc = localCall(s, [&]() -> QvrReqRc {
    if (QvrReqRc r = groupTest(s, agid); r != QVR_RC_OK) return r;
    // The sid argument is only a fallback: a record with sid 0 and an argument of 5 is stored with
    // 5, while a record that already has 7 keeps 7.
    if (group->sid == 0) group->sid = u32(sid);
    if (QvrReqRc r = QvrLocal_UpdateApplGroup(s, group); r != QVR_RC_OK) return r;
    // Only the id-0 row follows the record's permissions; rows of single users and groups are not
    // touched by a group update.
    return QvrLocal_UpdateAgPermission(s, agid, 0, &group->perm);
  });
  terminateField(group->name);
  return QVR_ADM_LOG(s, rc, QVR_MSG_APPLGROUP_UPDATE, Insert::str(group->name), Insert::i32(agid));
}

// The landed lister takes a name between one pair of quotes; the request's
// condition is "='name'" with embedded quotes doubled. Anything else is
// refused rather than guessed at.
bool conditionName(const char* condition, std::string& quoted) {
  const std::string c(condition);
  if (c.size() < 3 || c.compare(0, 2, "='") != 0 || c.back() != '\'') return false;
  std::string name;
  for (size_t i = 2; i + 1 < c.size(); ++i) {
    if (c[i] == '\'') {
      // The character after a quote must be a second quote that is not the closing one. For
      // ='O''B' (7 characters) the quote at index 3 pairs with index 4 and one quote is kept,
      // giving 'O'B'. For ='O'B' index 4 is B, so the condition is refused.
      if (i + 2 >= c.size() || c[i + 1] != '\'') return false;  // a lone quote inside
      ++i;
    }
    name += c[i];
  }
  quoted = '\'' + name + '\'';
  return true;
}

// Reads one permitted group per round, starting the search on the first round and continuing it
// afterwards. QVR_RC_NOT_FOUND is the normal end of the list and becomes QVR_RC_OK, so an empty
// list succeeds too; other codes go back to the caller, after the groups found so far were
// delivered.
QvrReqRc localListGroups(QvrSession* s, int32_t detail, const char* inText, const char* condition, int32_t fid,
                         QvrItemFn callback) {
  std::string quoted;
  if (condition != nullptr && !conditionName(condition, quoted)) return QVR_RC_FAILURE;
  const char* name = condition != nullptr ? quoted.c_str() : nullptr;
  return localCall(s, [&]() -> QvrReqRc {
    QvrReqRc rc = QVR_RC_OK;
    for (bool first = true;; first = false) {
      // Each group needs a fresh zeroed record, because a delivered one is handed on together with
      // its free function and not touched here again. Only the record of the round that ends the
      // loop is freed here.
      auto* rec = static_cast<QvrAppGroupInfo*>(std::calloc(1, sizeof(QvrAppGroupInfo)));
      if (rec == nullptr) return QVR_RC_NO_MEMORY;
      rc = QvrReq_NextPermittedAppGroup(s, callerUid(s), inText, name, fid, first ? 1 : 0, detail, 1, detail,
                                        detail == 0 ? 1 : 0, rec);
      if (rc != QVR_RC_OK) {
        QvrReq_FreeAppGroupInfo(rec);
        break;
      }
      deliver(callback, s->callbackCookie, rec, QvrReq_FreeAppGroupInfo);
    }
    return rc == QVR_RC_NOT_FOUND ? QVR_RC_OK : rc;
  });
}

// Collects the applications into an array that grows by one per record. Whatever the outcome, the
// array and its count end up in the group, so after an error the records read so far are released
// with the group and not by this function.
QvrReqRc readApplications(QvrSession* s, int32_t agid, int32_t uid, QvrAppGroupInfo* group) {
  QvrAppInfo* apps = nullptr;
  uint16_t count = 0;
  QvrAppInfo app{};
  QvrReqRc rc = QvrLocal_ListApplications(s, agid, uid, 1, &app);
  while (rc == QVR_RC_OK) {
    auto* grown = static_cast<QvrAppInfo*>(std::realloc(apps, (count + 1u) * sizeof(QvrAppInfo)));
    if (grown == nullptr) {
      // This record was read but has no slot in the array, so its contents must be freed here; the
      // old array is still valid after a failed realloc and stays in apps.
      QvrXdr_Free(QvrXdr_AppInfo, &app);
      rc = QVR_RC_NO_MEMORY;
      break;
    }
    apps = grown;
    apps[count++] = app;
    // The array entry took over the pointers in app by plain copy. Resetting app keeps the next
    // read from working on memory the array now owns.
    app = QvrAppInfo{};
    // The count is 16 bits wide: one more record after 65535 would wrap it to 0 and lose the
    // array's true length. Stopping before the next read leaves no unstored record behind.
    if (count == UINT16_MAX) break;
    rc = QvrLocal_NextApplication(s, agid, uid, 1, &app);
  }
  if (rc == QVR_RC_NOT_FOUND) rc = QVR_RC_OK;
  group->apps = apps;
  group->appCount = count;
  return rc;
}

}  // namespace

namespace ostrell::admin {

// Overwrites row without freeing it, so pass one that owns no restriction. The restriction is
// dropped on success and failure alike, leaving the caller nothing to free. A session without an
// id list answers QVR_RC_NOT_FOUND.
QvrReqRc callerAgRow(QvrSession* s, int32_t agid, QvrAppGroupPerm& row) {
  row = QvrAppGroupPerm{};
  if (inList(s) == nullptr) return QVR_RC_NOT_FOUND;
  QvrReqRc rc = QvrLocal_GetAgPermissions(s, agid, inList(s), 0, 0, &row);
  dropRestriction(row);
  return rc;
}

// Authority is checked first and spares the table read. Otherwise the stored row decides: idPerms
// 0x02 or 0x04 passes outright, while 0x08 passes only if ownViewsOf is the caller's own nonzero
// id. A missing row means refusal, but a read error is returned as it is.
QvrReqRc groupTest(QvrSession* s, int32_t agid, int32_t ownViewsOf) {
  if (holds(s, QVR_ADM_OBJECTS)) return QVR_RC_OK;
  QvrAppGroupPerm row{};
  QvrReqRc rc = callerAgRow(s, agid, row);
  if (rc == QVR_RC_NOT_FOUND) return QVR_RC_REFUSED;
  if (rc != QVR_RC_OK) return rc;
  if ((row.idPerms & kAdministerGroup) != 0) return QVR_RC_OK;
  if (ownViewsOf != 0 && ownViewsOf == callerUid(s) && (row.idPerms & kRemoveOwnViews) != 0) return QVR_RC_OK;
  return QVR_RC_REFUSED;
}

}  // namespace ostrell::admin

extern "C" {

QvrReqRc QvrReq_GetLocalAgPermRow(QvrSession* session, int32_t agid, int32_t flag, const char* inText,
                                  QvrAppGroupPerm* out) {
  if (session == nullptr || out == nullptr) return QVR_RC_FAILURE;
  // Frees what out already holds, so out must be zeroed or a valid row on entry, never
  // uninitialized memory.
  dropRestriction(*out);
  *out = QvrAppGroupPerm{};
  QvrReqRc rc = inText != nullptr ? QvrLocal_GetAgPermissions(session, agid, inText, 0, 1, out) : QVR_RC_NOT_FOUND;
  if (rc != QVR_RC_OK && rc != QVR_RC_NOT_FOUND) {
    dropRestriction(*out);
    return rc;
  }
  const bool administrator = holds(session, QVR_ADM_OBJECTS);
  const char* own = inList(session);
  const bool ownList = inText != nullptr && own != nullptr && std::strcmp(inText, own) == 0;
  // Someone asking with his own id list must hold a bit of 0x07 to see the group: a row with only
  // 0x08 is refused, as is a missing row. For another list a missing row is answered with
  // QVR_RC_NOT_FOUND instead.
  if (ownList && !administrator && (rc != QVR_RC_OK || (out->idPerms & kSeeGroup) == 0)) {
    dropRestriction(*out);
    return QVR_RC_REFUSED;
  }
  if (rc == QVR_RC_NOT_FOUND && !administrator) return rc;
  // An administrator whom no listed id's row names sees the group in full.
  if (administrator && out->id == 0 && flag == 0) {
    // The id bits are replaced, while document and annotation bits are added to those of the row
    // found: docPerms 0x80 becomes 0xF7. With a nonzero flag the row is returned as stored.
    out->idPerms = kFullIdPerms;
    out->docPerms = static_cast<uint16_t>(out->docPerms | kFullDocPerms);
    out->annPerms = static_cast<uint16_t>(out->annPerms | kFullAnnPerms);
  }
  return QVR_RC_OK;
}

QvrReqRc QvrReq_ReadLocalAppGroupParts(QvrSession* session, int32_t agid, int32_t uid, int32_t keys, int32_t apps,
                                       int32_t, QvrAppGroupInfo* group) {
  if (session == nullptr || group == nullptr) return QVR_RC_FAILURE;
  if (keys != 0) {
    // The group's own keys and fields; the permission row stays the caller's.
    const QvrAppGroupPerm row = group->perm;
    // The row is set aside during the read and put back before the result is tested, so a failed
    // read also leaves the group owning its restriction.
    group->perm = QvrAppGroupPerm{};
    QvrReqRc rc = QvrLocal_GetAppGroup(session, agid, group);
    group->perm = row;
    if (rc != QVR_RC_OK) return rc;
  }
  return apps != 0 ? readApplications(session, agid, uid, group) : QVR_RC_OK;
}

QvrReqRc QvrReq_AddApplGroup(QvrSession* session, QvrAppGroupInfo* group, int32_t sid) {
  if (group == nullptr) return QVR_RC_FAILURE;
  return runRequest(
      session, [&] { return QvrComm_Request(session, QVR_REQ_ADD_APP_GROUP, group, u32(sid)); },
      [&] { return localAddGroup(session, group, sid); });
}

QvrReqRc QvrReq_UpdateApplGroup(QvrSession* session, QvrAppGroupInfo* group, int32_t sid) {
  if (group == nullptr) return QVR_RC_FAILURE;
  return runRequest(
      session, [&] { return QvrComm_Request(session, QVR_REQ_UPDATE_APP_GROUP, group, u32(sid)); },
      [&] { return localUpdateGroup(session, group, sid); });
}

QvrReqRc QvrReq_ListApplGroups(QvrSession* session, int32_t detail, const char* inText, const char* condition,
                               int32_t fid, QvrItemFn callback) {
  return runRequest(
      session,
      [&] {
        return QvrComm_Request(session, QVR_REQ_LIST_APP_GROUPS, static_cast<int>(detail), inText, condition, u32(fid),
                               callback);
      },
      [&] { return localListGroups(session, detail, inText, condition, fid, callback); });
}

// Builds the form conditionName takes apart again: O'B becomes ='O''B'. The caller owns the
// malloc'd text and frees it; null comes back for a null name or when memory runs out.
char* QvrReq_MakeNameCondition(const char* name) {
  if (name == nullptr) return nullptr;
  std::string c = "='";
  for (const char* p = name; *p != '\0'; ++p) {
    if (*p == '\'') c += '\'';
    c += *p;
  }
  c += '\'';
  char* out = static_cast<char*>(std::malloc(c.size() + 1));
  if (out != nullptr) std::memcpy(out, c.c_str(), c.size() + 1);
  return out;
}

QvrReqRc QvrReq_GetApplGroup(QvrSession* session, int32_t agid, const char* inText, QvrAppGroupInfo** out) {
  if (out == nullptr) return QVR_RC_FAILURE;
  *out = nullptr;
  return runRequest(
      session, [&] { return QvrComm_Request(session, QVR_REQ_GET_APP_GROUP, u32(agid), inText, out); },
      [&] {
        return localCall(session, [&]() -> QvrReqRc {
          // Zeroed memory matters here: QvrReq_GetLocalAgPermRow frees the restriction it finds in
          // the row before filling it. The permission check also runs before any of the group's
          // parts are read, and a failure frees the record and leaves the caller a null pointer.
          auto* rec = static_cast<QvrAppGroupInfo*>(std::calloc(1, sizeof(QvrAppGroupInfo)));
          if (rec == nullptr) return QVR_RC_NO_MEMORY;
          *out = rec;
          QvrReqRc rc = QvrReq_GetLocalAgPermRow(session, agid, 0, inText, &rec->perm);
          if (rc == QVR_RC_OK) rc = QvrReq_ReadLocalAppGroupParts(session, agid, callerUid(session), 1, 1, 0, rec);
          if (rc != QVR_RC_OK) {
            QvrReq_FreeAppGroupInfo(rec);
            *out = nullptr;
          }
          return rc;
        });
      });
}

}  // extern "C"
