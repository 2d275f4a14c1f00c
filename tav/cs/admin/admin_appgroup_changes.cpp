// The requests that change what belongs to an application group: its
// permissions, applications and users' views, the unload of its storage
// objects and the delete of the whole group.
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "tav/cs/admin/admin_frame.h"
#include "tav/cs/admin/admin_tables.h"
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

namespace {

constexpr uint16_t kDeleteDocuments = 0x04;

// ---- Permissions ---------------------------------------------------------

QvrReqRc localPerm(QvrSession* s, int kind, int32_t agid, QvrAppGroupPerm* perm, int32_t id) {
  QvrReqRc rc = localCall(s, [&]() -> QvrReqRc {
    if (QvrReqRc r = groupTest(s, agid); r != QVR_RC_OK) return r;
    switch (kind) {
      case 0: return QvrLocal_AddAgPermission(s, agid, id, perm);
      case 1: return QvrLocal_DeleteAgPermissions(s, agid, id);
      default: return QvrLocal_UpdateAgPermission(s, agid, id, perm);
    }
  });
  static constexpr int kMessage[] = {QVR_MSG_ID_TO_APPLGROUP_ADD, QVR_MSG_ID_TO_APPLGROUP_DELETE,
                                     QVR_MSG_ID_TO_APPLGROUP_UPDATE};
  return QVR_ADM_LOG(s, rc, kMessage[kind], Insert::i32(id), Insert::i32(agid));
}

// One new record per row or id; a visible one goes to the callback, the
// others are freed. The end of the rows, and a row naming a group that is
// gone, end the listing with 0.
template <class Record, class Fill, class Free>
QvrReqRc listVisible(QvrSession* s, QvrItemFn callback, Fill&& fill, Free&& release) {
  int32_t count = 0;
  int32_t* groups = nullptr;
  if (QvrReqRc r = QvrReq_GetUserGroupIds(s, &count, &groups); r != QVR_RC_OK) return r;
  QvrReqRc rc = QVR_RC_OK;
  for (bool first = true;; first = false) {
    auto* rec = static_cast<Record*>(std::calloc(1, sizeof(Record)));
    if (rec == nullptr) {
      rc = QVR_RC_NO_MEMORY;
      break;
    }
    rc = fill(first, rec);
    int32_t visible = 0;
    if (rc == QVR_RC_OK) rc = QvrReq_IsIdVisible(s, static_cast<int32_t>(rec->id), count, groups, &visible);
    if (rc != QVR_RC_OK) {
      release(rec);
      break;
    }
    if (visible != 0) {
      deliver(callback, s->callbackCookie, rec, release);
    } else {
      release(rec);
    }
  }
  std::free(groups);
  return rc == QVR_RC_NOT_FOUND ? QVR_RC_OK : rc;
}

// ---- Applications and views ------------------------------------------------

QvrReqRc localApp(QvrSession* s, int kind, int32_t agid, QvrAppInfo* app, int32_t aid) {
  QvrReqRc rc = localCall(s, [&]() -> QvrReqRc {
    if (QvrReqRc r = groupTest(s, agid); r != QVR_RC_OK) return r;
    switch (kind) {
      case 0: {
        if (QvrReqRc r = QvrLocal_NewApplicationId(s, app); r != QVR_RC_OK) return r;
        if (QvrReqRc r = QvrLocal_AddApplication(s, agid, app); r != QVR_RC_OK) return r;
        return QvrLocal_AddUserView(s, agid, static_cast<int32_t>(app->aid), 0, app->options);
      }
      case 1: {
        if (QvrReqRc r = QvrLocal_DeleteApplications(s, agid, aid); r != QVR_RC_OK) return r;
        QvrReqRc r = QvrLocal_DeleteUserViews(s, agid, aid, 0);
        return r == QVR_RC_NOT_FOUND ? QVR_RC_OK : r;
      }
      default: {
        if (QvrReqRc r = QvrLocal_UpdateApplication(s, agid, app); r != QVR_RC_OK) return r;
        return QvrLocal_UpdateUserViews(s, agid, static_cast<int32_t>(app->aid), 0, app->options);
      }
    }
  });
  if (kind == 1) return QVR_ADM_LOG(s, rc, QVR_MSG_APPL_DELETE, Insert::i32(aid), Insert::i32(agid));
  terminateField(app->name);
  return QVR_ADM_LOG(s, rc, kind == 0 ? QVR_MSG_APPL_ADD : QVR_MSG_APPL_UPDATE, Insert::str(app->name),
                     Insert::i32(static_cast<int32_t>(app->aid)), Insert::i32(agid));
}

// ---- Unload -------------------------------------------------------------------

// The unload proper, once the caller is admitted (by the delete's group
// test, or by request 89's test of his stored row): from the cache (no node)
// or one node, with message 67 whenever it went well or removed anything.
// cacheOf: the primary node whose cache this is, for the message.
QvrReqRc unload(QvrSession* s, QvrAppGroupInfo* group, QvrStorageNodeInfo* node, const QvrLoadInfo* spec,
                const QvrStorageNodeInfo* cacheOf = nullptr) {
  if (node != nullptr && (node->status & QVR_NODE_NO_ARCHIVE) != 0) return QVR_RC_OK;
  const std::string load = field(spec->loadId);
  const std::string pattern = load + "*";
  int32_t count = 0;
  const QvrReqRc rc = QvrSm_DeleteObjects(s, group, node, pattern.c_str(), &count);
  if (rc == QVR_RC_OK || count > 0) {
    uint8_t source = QVR_SOURCE_CACHE;
    const QvrStorageNodeInfo* primary = cacheOf;
    const QvrStorageNodeInfo* secondary = nullptr;
    if (node != nullptr && node->nid == spec->short2 && spec->short2 != spec->short1) {
      source = QVR_SOURCE_SECONDARY;
      secondary = node;
    } else if (node != nullptr) {
      source = QVR_SOURCE_PRIMARY;
      primary = node;
    }
    QvrSourceDescription where{};
    QvrReq_DescribeSource(s, primary, secondary, source, &where);
    terminateField(group->name);
    terminateField(where.name);
    terminateField(where.server);
    // Written with the count also when the removal failed part-way.
    QVR_ADM_LOG(s, QVR_RC_OK, QVR_MSG_APPLGROUP_UNLOAD_SM, Insert::str(group->name),
                Insert::i32(static_cast<int32_t>(group->agid)), Insert::str(where.name), Insert::i16(where.nid),
                Insert::str(where.server), Insert::str(load.c_str()), Insert::i32(count));
  }
  return rc;
}

// The unload on the session that serves the node: a node of another server
// gets the request itself.
QvrReqRc unloadOn(QvrSession* s, QvrAppGroupInfo* group, QvrStorageNodeInfo* node, QvrLoadInfo* spec,
                  const QvrStorageNodeInfo* cacheOf = nullptr) {
  if (s->info.protocol != QVR_PROTOCOL_LOCAL) return QvrReq_UnloadStorageObjects(s, group, node, spec);
  return unload(s, group, node, spec, cacheOf);
}

// Request 89 on a local archive. The caller's own record can carry any
// DOC_PERMS it likes, so admission comes from his authority over every group
// or from the row the table holds for him on this group.
QvrReqRc localUnload(QvrSession* s, QvrAppGroupInfo* group, QvrStorageNodeInfo* node, QvrLoadInfo* spec) {
  if (!holds(s, QVR_ADM_OBJECTS)) {
    QvrAppGroupPerm row{};
    QvrReqRc rc = localCall(s, [&] { return callerAgRow(s, static_cast<int32_t>(group->agid), row); });
    if (rc == QVR_RC_NOT_FOUND) return QVR_RC_REFUSED;
    if (rc != QVR_RC_OK) return rc;
    if ((row.docPerms & kDeleteDocuments) == 0) return QVR_RC_REFUSED;
  }
  return unload(s, group, node, spec);
}

// Steps 4 and 5 of the group delete: the cache, then every node of the set.
QvrReqRc unloadGroup(QvrSession* s, QvrAppGroupInfo* group, QvrLoadInfo& spec) {
  if (group->sid == 0) return unloadOn(s, group, nullptr, &spec);
  QvrStorageSetInfo* set = nullptr;
  void* cookie = s->callbackCookie;
  s->callbackCookie = s;
  QvrReqRc rc = QvrReq_GetStorageSet(s, group->sid, &QvrSrv_ReloadIfOtherServer, &set);
  s->callbackCookie = cookie;
  if (rc != QVR_RC_OK) return rc;
  for (uint16_t i = 0; rc == QVR_RC_OK && set->nodes != nullptr && i < set->nodeCount; ++i) {
    QvrStorageNodeInfo* node = &set->nodes[i];
    if ((node->status & QVR_NODE_PRIMARY) != 0) {
      spec.short1 = node->nid;
      uint8_t flags = QVR_SOURCE_CACHE;
      QvrSession* on = QvrReq_SelectNodeSession(s, node, nullptr, &flags);
      rc = unloadOn(on, group, nullptr, &spec, node);
      if (rc == QVR_RC_OK) rc = unloadOn(on, group, node, &spec);
    } else {
      spec.short2 = node->nid;
      uint8_t flags = QVR_SOURCE_SECONDARY;
      QvrSession* on = QvrReq_SelectNodeSession(s, nullptr, node, &flags);
      rc = unloadOn(on, group, node, &spec);
    }
  }
  QvrReq_FreeStorageSet(set);
  return rc;
}

QvrReqRc localDeleteGroup(QvrSession* s, QvrAppGroupInfo* group) {
  const auto agid = static_cast<int32_t>(group->agid);
  // The definition as the tables hold it names the storage set and the
  // folder the objects lie in.
  QvrAppGroupInfo stored{};
  auto release = [&] { QvrXdr_Free(QvrXdr_AppGroupInfo, &stored); };
  // The group's applications, whose users' views go with it: the group's
  // table removal takes the applications themselves first.
  std::vector<std::string> aids;
  QvrReqRc rc = localCall(s, [&]() -> QvrReqRc {
    if (QvrReqRc r = groupTest(s, agid); r != QVR_RC_OK) return r;
    if (QvrReqRc r = QvrLocal_GetAppGroup(s, agid, &stored); r != QVR_RC_OK) return r;
    if (auto tables = tablesOf(s)) aids = split(get(tables->ag, std::to_string(agid), "APPLICATIONS").value_or(""));
    // A local archive cannot drop segments: a group that has any is refused
    // before anything of it is unloaded or removed.
    QvrSegmentInfo* segments = nullptr;
    uint32_t count = 0;
    QvrReqRc r = QvrReq_ListSegmentsLocal(s, &stored, nullptr, &segments, &count);
    std::free(segments);
    if (r != QVR_RC_OK) return r;
    return count > 0 ? QvrLocal_Unsupported(s) : QVR_RC_OK;
  });
  if (rc == QVR_RC_OK) {
    group->perm.docPerms = static_cast<uint16_t>(group->perm.docPerms | kDeleteDocuments);
    stored.perm = group->perm;
    stored.perm.qRestrict = nullptr;
    QvrLoadInfo spec{};
    spec.number = u32(agid);
    spec.long1 = 0;
    spec.long2 = std::numeric_limits<int64_t>::max();
    spec.long3 = std::numeric_limits<int64_t>::max();
    rc = unloadGroup(s, &stored, spec);
  }
  if (rc == QVR_RC_OK) {
    rc = localCall(s, [&]() -> QvrReqRc {
      // The step that would take the unload record with the agid alone: a
      // local archive has nothing for it.
      if (QvrReqRc r = QvrLocal_NoItems(s); !acceptable(r)) return r;
      if (QvrReqRc r = QvrLocal_DeleteAgResources(s, agid); !acceptable(r)) return r;
      if (QvrReqRc r = QvrLocal_DeleteFolderApplGroup(s, agid, 0); !acceptable(r)) return r;
      if (QvrReqRc r = QvrLocal_DeleteApplGroup(s, agid); r != QVR_RC_OK) return r;
      if (QvrReqRc r = QvrLocal_DeleteAgPermissions(s, agid, 0); r != QVR_RC_OK) return r;
      if (QvrReqRc r = QvrLocal_DeleteApplications(s, agid, 0); !acceptable(r)) return r;
      for (const std::string& aid : aids) {
        QvrReqRc r = QvrLocal_DeleteUserViews(s, agid, static_cast<int32_t>(std::strtol(aid.c_str(), nullptr, 10)), 0);
        if (!acceptable(r)) return r;
      }
      return QVR_RC_OK;
    });
  }
  terminateField(group->name);
  std::string name = field(group->name);
  if (name.empty()) name = field(stored.name);
  release();
  return QVR_ADM_LOG(s, rc, QVR_MSG_APPLGROUP_DELETE, Insert::str(name.c_str()), Insert::i32(agid));
}

}  // namespace

extern "C" {

QvrReqRc QvrReq_DeleteApplGroup(QvrSession* session, QvrAppGroupInfo* group) {
  if (group == nullptr) return QVR_RC_FAILURE;
  return runRequest(
      session, [&] { return QvrComm_Request(session, QVR_REQ_DELETE_APP_GROUP, group); },
      [&] { return localDeleteGroup(session, group); });
}

QvrReqRc QvrReq_AddApplGroupPerm(QvrSession* session, int32_t agid, QvrAppGroupPerm* perm, int32_t id) {
  if (perm == nullptr) return QVR_RC_FAILURE;
  return runRequest(
      session, [&] { return QvrComm_Request(session, QVR_REQ_ADD_APP_GROUP_PERM, u32(agid), perm, u32(id)); },
      [&] { return localPerm(session, 0, agid, perm, id); });
}

QvrReqRc QvrReq_DeleteApplGroupPerm(QvrSession* session, int32_t agid, int32_t id) {
  return runRequest(
      session, [&] { return QvrComm_Request(session, QVR_REQ_DELETE_APP_GROUP_PERM, u32(agid), u32(id)); },
      [&] { return localPerm(session, 1, agid, nullptr, id); });
}

QvrReqRc QvrReq_UpdateApplGroupPerm(QvrSession* session, int32_t agid, QvrAppGroupPerm* perm, int32_t id) {
  if (perm == nullptr) return QVR_RC_FAILURE;
  return runRequest(
      session, [&] { return QvrComm_Request(session, QVR_REQ_UPDATE_APP_GROUP_PERM, u32(agid), perm, u32(id)); },
      [&] { return localPerm(session, 2, agid, perm, id); });
}

QvrReqRc QvrReq_ListApplGroupPerms(QvrSession* session, int32_t agid, QvrItemFn callback) {
  return runRequest(
      session, [&] { return QvrComm_Request(session, QVR_REQ_LIST_APP_GROUP_PERMS, u32(agid), callback); },
      [&] {
        return localCall(session, [&] {
          return listVisible<QvrAppGroupPerm>(
              session, callback,
              [&](bool first, QvrAppGroupPerm* rec) {
                return first ? QvrLocal_FirstAgPermission(session, agid, rec) : QvrLocal_NextAgPermission(0, 1, rec);
              },
              QvrReq_FreeAppGroupPerm);
        });
      });
}

QvrReqRc QvrReq_AddApplication(QvrSession* session, int32_t agid, QvrAppInfo* app) {
  if (app == nullptr) return QVR_RC_FAILURE;
  return runRequest(
      session, [&] { return QvrComm_Request(session, QVR_REQ_ADD_APP, u32(agid), app); },
      [&] { return localApp(session, 0, agid, app, 0); });
}

QvrReqRc QvrReq_DeleteApplication(QvrSession* session, int32_t agid, int32_t aid) {
  return runRequest(
      session, [&] { return QvrComm_Request(session, QVR_REQ_DELETE_APP, u32(agid), u32(aid)); },
      [&] { return localApp(session, 1, agid, nullptr, aid); });
}

QvrReqRc QvrReq_UpdateApplication(QvrSession* session, int32_t agid, QvrAppInfo* app) {
  if (app == nullptr) return QVR_RC_FAILURE;
  return runRequest(
      session, [&] { return QvrComm_Request(session, QVR_REQ_UPDATE_APP, u32(agid), app); },
      [&] { return localApp(session, 2, agid, app, 0); });
}

QvrReqRc QvrReq_DeleteUserViews(QvrSession* session, int32_t agid, int32_t aid, int32_t id) {
  return runRequest(
      session, [&] { return QvrComm_Request(session, QVR_REQ_DELETE_USER_VIEWS, u32(agid), u32(aid), u32(id)); },
      [&] {
        QvrReqRc rc = localCall(session, [&]() -> QvrReqRc {
          if (QvrReqRc r = groupTest(session, agid, id); r != QVR_RC_OK) return r;
          return QvrLocal_DeleteUserViews(session, agid, aid, id);
        });
        return QVR_ADM_LOG(session, rc, QVR_MSG_ID_TO_APPL_DELETE, Insert::i32(id), Insert::i32(aid),
                           Insert::i32(agid));
      });
}

QvrReqRc QvrReq_ListUserViews(QvrSession* session, int32_t agid, int32_t aid, QvrItemFn callback) {
  return runRequest(
      session, [&] { return QvrComm_Request(session, QVR_REQ_LIST_USER_VIEWS, u32(agid), u32(aid), callback); },
      [&] {
        return localCall(session, [&] {
          return listVisible<QvrViewText>(
              session, callback,
              [&](bool first, QvrViewText* rec) -> QvrReqRc {
                int32_t id = 0;
                QvrReqRc rc = first ? QvrLocal_FirstUserViewId(session, agid, aid, &id)
                                    : QvrLocal_NextUserViewId(session, &id);
                if (rc != QVR_RC_OK) return rc;
                return QvrLocal_GetUserView(session, agid, aid, id, rec);
              },
              QvrReq_FreeUserView);
        });
      });
}

QvrReqRc QvrReq_UnloadStorageObjects(QvrSession* session, QvrAppGroupInfo* group, QvrStorageNodeInfo* node,
                                     QvrLoadInfo* spec) {
  if (group == nullptr || spec == nullptr) return QVR_RC_FAILURE;
  return runRequest(
      session, [&] { return QvrComm_Request(session, QVR_REQ_UNLOAD_OBJECTS, group, node, spec); },
      [&] { return localUnload(session, group, node, spec); });
}

}  // extern "C"
