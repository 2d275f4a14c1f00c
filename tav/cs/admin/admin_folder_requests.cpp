// The requests of folders, their links to application groups and the
// permissions users and groups hold on them. On a local archive the caller
// administers a folder through his authority or through the permission row
// the folder permission table holds for him, never through what his record
// claims.
#include <cstdlib>
#include <cstring>

#include "tav/cs/admin/admin_frame.h"
#include "tav/cs/admin/qvradmdefs.h"
#include "tav/cs/admin/qvradmlocal.h"
#include "tav/cs/admin/qvradmreq.h"
#include "tav/cs/local/qvrlocal.h"
#include "tav/cs/rt/qvrmsg.h"
#include "tav/cs/wire/request_headers.h"

using namespace ostrell::admin;

namespace {

// Folder PERMS bits the requests test.
constexpr uint16_t kAdministerFolder = 0x06;
// Lets a user without kAdministerFolder rewrite his field settings; only localUpdateFolderPerm
// honours it, folderTest does not.
constexpr uint16_t kOwnFieldSettings = 0x08;
// Says that the id has field settings stored beside its permission row. The requests below write
// settings for a single id only when this bit is set, so bit and settings have to change together.
constexpr uint16_t kHasFieldSettings = 0x10;
// Every bit of a creator's row but the field-settings bit.
constexpr uint16_t kCreatorPerms = 0xEF;

// The caller's row on the folder: his own, else a group's, else the id-0 row.
QvrReqRc callerRow(QvrSession* s, int32_t fid, QvrFolderPerm& row) {
  row = QvrFolderPerm{};
  // Without an id list there is nothing to look up; QVR_RC_NOT_FOUND makes the callers treat this
  // like a missing row and refuse.
  if (inList(s) == nullptr) return QVR_RC_NOT_FOUND;
  return QvrLocal_GetFolderPermissions(s, fid, inList(s), 0, &row);
}

// The folder test: authority over every folder, or a row that administers it.
QvrReqRc folderTest(QvrSession* s, int32_t fid) {
  if (holds(s, QVR_ADM_OBJECTS)) return QVR_RC_OK;
  QvrFolderPerm row{};
  QvrReqRc rc = callerRow(s, fid, row);
  if (rc == QVR_RC_NOT_FOUND) return QVR_RC_REFUSED;
  if (rc != QVR_RC_OK) return rc;
  return (row.perms & kAdministerFolder) != 0 ? QVR_RC_OK : QVR_RC_REFUSED;
}

// Gives the record back the PERMS it came with, whatever happened between.
class KeepPerms {
 public:
  // Holds the record by pointer, so the record must outlive this object. Copying is disabled
  // because each copy would write the saved bits back again at its own end.
  explicit KeepPerms(QvrFolderInfo* f) : f_(f), saved_(f->perm.perms) {}
  ~KeepPerms() { f_->perm.perms = saved_; }
  KeepPerms(const KeepPerms&) = delete;
  KeepPerms& operator=(const KeepPerms&) = delete;
  uint16_t saved() const { return saved_; }

 private:
  QvrFolderInfo* f_;
  uint16_t saved_;
};

// Writes the folder, the id-0 row with its field settings, and last the creator's row. The same
// record serves for both rows, its PERMS being changed in between: a caller's 0x01 is stored as
// 0x11 for id 0, then 0xEF for the creator, and reads 0x01 again once the lambda ends.
QvrReqRc localAddFolder(QvrSession* s, QvrFolderInfo* folder) {
  if (!holds(s, QVR_ADM_ADD_FOLDERS)) return QVR_RC_REFUSED;
  QvrReqRc rc = localCall(s, [&]() -> QvrReqRc {
    // The id must be settled first, since the folder, its rows and its settings are all written
    // from this one record.
    if (QvrReqRc r = QvrLocal_NewFolderId(s, folder); r != QVR_RC_OK) return r;
    if (QvrReqRc r = QvrLocal_AddFolder(s, folder); r != QVR_RC_OK) return r;
    KeepPerms keep(folder);
    // The id-0 row gets the bit whatever the caller sent, because field settings for id 0 are
    // written right after it.
    folder->perm.perms = static_cast<uint16_t>(keep.saved() | kHasFieldSettings);
    if (QvrReqRc r = QvrLocal_AddFolderPermission(s, folder, 0); r != QVR_RC_OK) return r;
    if (QvrReqRc r = QvrLocal_AddFolderFieldSettings(s, folder, 0); r != QVR_RC_OK) return r;
    // Leaves out 0x10 (0xEF has every low bit but that one), as no field settings are stored under
    // the creator's own id.
    folder->perm.perms = kCreatorPerms;
    return QvrLocal_AddFolderPermission(s, folder, callerUid(s));
  });
  terminateField(folder->name);
  return QVR_ADM_LOG(s, rc, QVR_MSG_FOLDER_ADD, Insert::str(folder->name), Insert::i32(static_cast<int32_t>(folder->fid)));
}

// The folder itself goes first and must succeed outright; the rows, settings, links and queries
// hanging on it follow, each judged by acceptable() and not by a plain QVR_RC_OK test. The first
// result that is not acceptable stops the rest.
QvrReqRc localDeleteFolder(QvrSession* s, int32_t fid) {
  QvrReqRc rc = localCall(s, [&]() -> QvrReqRc {
    if (QvrReqRc r = folderTest(s, fid); r != QVR_RC_OK) return r;
    if (QvrReqRc r = QvrLocal_DeleteFolder(s, fid); r != QVR_RC_OK) return r;
    QvrReqRc r = QvrLocal_DeleteFolderPermissions(s, fid, 0);
    if (!acceptable(r)) return r;
    r = QvrLocal_DeleteFolderFieldSettings(s, fid, 0);
    if (!acceptable(r)) return r;
    r = QvrLocal_DeleteFolderApplGroup(s, 0, fid);
    if (!acceptable(r)) return r;
    // The removal takes queries of the name given only: with no name the
    // folder's named queries stay in the client's query folder.
    r = QvrLocal_DeleteNamedQuery(s, 0, fid, "");
    if (!acceptable(r)) return r;
    return QVR_RC_OK;
  });
  return QVR_ADM_LOG(s, rc, QVR_MSG_FOLDER_DELETE, Insert::i32(fid));
}

QvrReqRc localUpdateFolder(QvrSession* s, QvrFolderInfo* folder) {
  QvrReqRc rc = localCall(s, [&]() -> QvrReqRc {
    if (QvrReqRc r = folderTest(s, static_cast<int32_t>(folder->fid)); r != QVR_RC_OK) return r;
    if (QvrReqRc r = QvrLocal_UpdateFolder(s, folder); r != QVR_RC_OK) return r;
    KeepPerms keep(folder);
    // As when adding, the id-0 row must carry the settings bit because its field settings are
    // updated next. KeepPerms takes the bit out again if the caller had not set it, on the early
    // return as well.
    folder->perm.perms = static_cast<uint16_t>(keep.saved() | kHasFieldSettings);
    if (QvrReqRc r = QvrLocal_UpdateFolderPermission(s, folder, 0); r != QVR_RC_OK) return r;
    return QvrLocal_UpdateFolderFieldSettings(s, folder, 0);
  });
  terminateField(folder->name);
  return QVR_ADM_LOG(s, rc, QVR_MSG_FOLDER_UPDATE, Insert::str(folder->name),
                     Insert::i32(static_cast<int32_t>(folder->fid)));
}

// Stores the row for id and, if the record's PERMS include 0x10, the settings too: 0x11 writes
// both, 0x01 only the row. The row comes first, so a failure there leaves no settings without a
// row.
QvrReqRc localAddFolderPerm(QvrSession* s, QvrFolderInfo* folder, int32_t id) {
  const auto fid = static_cast<int32_t>(folder->fid);
  QvrReqRc rc = localCall(s, [&]() -> QvrReqRc {
    if (QvrReqRc r = folderTest(s, fid); r != QVR_RC_OK) return r;
    if (QvrReqRc r = QvrLocal_AddFolderPermission(s, folder, id); r != QVR_RC_OK) return r;
    if ((folder->perm.perms & kHasFieldSettings) == 0) return QVR_RC_OK;
    return QvrLocal_AddFolderFieldSettings(s, folder, id);
  });
  return QVR_ADM_LOG(s, rc, QVR_MSG_ID_TO_FOLDER_ADD, Insert::i32(id), Insert::i32(fid));
}

QvrReqRc localDeleteFolderPerm(QvrSession* s, int32_t fid, int32_t id) {
  QvrReqRc rc = localCall(s, [&]() -> QvrReqRc {
    if (QvrReqRc r = folderTest(s, fid); r != QVR_RC_OK) return r;
    if (QvrReqRc r = QvrLocal_DeleteFolderPermissions(s, fid, id); r != QVR_RC_OK) return r;
    QvrReqRc r = QvrLocal_DeleteFolderFieldSettings(s, fid, id);
    // An id need not have field settings, so finding none is success. A missing permission row, in
    // contrast, is reported to the caller by the line before.
    return r == QVR_RC_NOT_FOUND ? QVR_RC_OK : r;
  });
  return QVR_ADM_LOG(s, rc, QVR_MSG_ID_TO_FOLDER_DELETE, Insert::i32(id), Insert::i32(fid));
}

// Serves two kinds of caller. An administrator replaces the row and the field settings; a holder
// of only 0x08 goes through with his row left alone and just the settings rewritten. The log call
// covers both, refusals included.
QvrReqRc localUpdateFolderPerm(QvrSession* s, QvrFolderInfo* folder, int32_t id) {
  const auto fid = static_cast<int32_t>(folder->fid);
  QvrReqRc rc = localCall(s, [&]() -> QvrReqRc {
    bool rowToo = true;
    if (!holds(s, QVR_ADM_OBJECTS)) {
      QvrFolderPerm row{};
      QvrReqRc r = callerRow(s, fid, row);
      if (r == QVR_RC_NOT_FOUND) return QVR_RC_REFUSED;
      if (r != QVR_RC_OK) return r;
      if ((row.perms & kAdministerFolder) == 0) {
        // A holder of 0x08 may only resend his own row unchanged, to
        // rewrite his own field settings.
        if ((row.perms & kOwnFieldSettings) == 0 || static_cast<int32_t>(row.id) != id) return QVR_RC_REFUSED;
        // Compared with the stored bits, not with anything the caller says of himself. With a
        // stored 0x18 he must send 0x18; sending 0x1A to gain an administer bit is refused. The
        // settings bit is fixed the same way, so whether settings are written below follows from
        // the stored row.
        if (folder->perm.perms != row.perms) return QVR_RC_REFUSED;
        rowToo = false;
      }
    }
    if (rowToo) {
      if (QvrReqRc r = QvrLocal_UpdateFolderPermission(s, folder, id); r != QVR_RC_OK) return r;
    }
    // Old settings are removed before new ones are added, which also covers an update that clears
    // 0x10: the old ones go and nothing replaces them. Having none to remove must not stop an id
    // that gets settings for the first time.
    if (QvrReqRc r = QvrLocal_DeleteFolderFieldSettings(s, fid, id); !acceptable(r)) return r;
    if ((folder->perm.perms & kHasFieldSettings) == 0) return QVR_RC_OK;
    return QvrLocal_AddFolderFieldSettings(s, folder, id);
  });
  return QVR_ADM_LOG(s, rc, QVR_MSG_ID_TO_FOLDER_UPDATE, Insert::i32(id), Insert::i32(fid));
}

// Walks the folder's rows and delivers those whose id the caller may see, judged with the group
// ids fetched once up front. Hidden rows are freed and skipped. Rows already delivered stay
// delivered if a later read fails.
QvrReqRc localListFolderPerms(QvrSession* s, int32_t fid, QvrItemFn callback) {
  return localCall(s, [&]() -> QvrReqRc {
    int32_t count = 0;
    int32_t* groups = nullptr;
    if (QvrReqRc r = QvrReq_GetUserGroupIds(s, &count, &groups); r != QVR_RC_OK) return r;
    QvrReqRc rc = QVR_RC_OK;
    for (bool first = true;; first = false) {
      auto* row = static_cast<QvrFolderPerm*>(std::calloc(1, sizeof(QvrFolderPerm)));
      if (row == nullptr) {
        // Leaves by break and not by return, so that the group id array is still freed after the
        // loop.
        rc = QVR_RC_NO_MEMORY;
        break;
      }
      // Only the first call names the folder; the next ones continue from it, so the rows must be
      // read in one unbroken run.
      rc = first ? QvrLocal_FirstFolderPermission(s, fid, row) : QvrLocal_NextFolderPermission(0, row);
      int32_t visible = 0;
      // A row's visibility is asked only after a good read, and its result shares rc with the
      // read. An error here therefore ends the loop and frees the row just as a failed read does.
      if (rc == QVR_RC_OK) rc = QvrReq_IsIdVisible(s, static_cast<int32_t>(row->id), count, groups, &visible);
      if (rc != QVR_RC_OK) {
        QvrReq_FreeFolderPerm(row);
        break;
      }
      if (visible != 0) {
        deliver(callback, s->callbackCookie, row, QvrReq_FreeFolderPerm);
      } else {
        QvrReq_FreeFolderPerm(row);
      }
    }
    std::free(groups);
    // The end of the rows, and a row naming a group that is gone, end the list.
    return rc == QVR_RC_NOT_FOUND ? QVR_RC_OK : rc;
  });
}

// Common body of the three link requests: kind 0 adds, 1 deletes, and any other value updates.
// Each needs the folder test on fid; no right on the application group is checked here. The local
// calls take agid before fid, the reverse of the entry points, and both are int32_t, so a swap
// would compile unnoticed.
QvrReqRc localLink(QvrSession* s, int kind, int32_t fid, int32_t agid, int32_t aid, uint16_t count,
                   const QvrFolderFieldMap* maps) {
  QvrReqRc rc = localCall(s, [&]() -> QvrReqRc {
    if (QvrReqRc r = folderTest(s, fid); r != QVR_RC_OK) return r;
    switch (kind) {
      case 0:
        // A link of one application carries no map and the writer stores
        // nothing for it: the list argument says so.
        if (aid != 0) return QvrLocal_AddFolderApplGroup(s, agid, fid, nullptr, 0, &aid);
        // With aid 0 the link is for the group as a whole and carries the field maps; the null
        // list argument sets it apart from the case above.
        return QvrLocal_AddFolderApplGroup(s, agid, fid, maps, count, nullptr);
      case 1:
        // The link is found by group and folder alone; aid only goes into the log entry.
        return QvrLocal_DeleteFolderApplGroup(s, agid, fid);
      default:
        return QvrLocal_UpdateFolderApplGroup(s, agid, fid, maps, count);
    }
  });
  // A second switch is needed because the messages take different inserts: add and delete name
  // agid, aid and fid, while update has no aid to name.
  switch (kind) {
    case 0:
      return QVR_ADM_LOG(s, rc, QVR_MSG_APPLGROUP_TO_FOLDER_ADD, Insert::i32(agid), Insert::i32(aid), Insert::i32(fid));
    case 1:
      return QVR_ADM_LOG(s, rc, QVR_MSG_APPLGROUP_TO_FOLDER_DELETE, Insert::i32(agid), Insert::i32(aid),
                         Insert::i32(fid));
    default:
      return QVR_ADM_LOG(s, rc, QVR_MSG_APPLGROUP_TO_FOLDER_UPDATE, Insert::i32(agid), Insert::i32(fid));
  }
}

}  // namespace

extern "C" {

// A null record is rejected before either path runs, since the local one reads its fields without
// testing the pointer. The other entry points that take a folder record do the same.
QvrReqRc QvrReq_AddFolder(QvrSession* session, QvrFolderInfo* folder) {
  if (folder == nullptr) return QVR_RC_FAILURE;
  return runRequest(
      session, [&] { return QvrComm_Request(session, QVR_REQ_ADD_FOLDER, folder); },
      [&] { return localAddFolder(session, folder); });
}

QvrReqRc QvrReq_DeleteFolder(QvrSession* session, int32_t fid) {
  return runRequest(
      session, [&] { return QvrComm_Request(session, QVR_REQ_DELETE_FOLDER, u32(fid)); },
      [&] { return localDeleteFolder(session, fid); });
}

QvrReqRc QvrReq_UpdateFolder(QvrSession* session, QvrFolderInfo* folder) {
  if (folder == nullptr) return QVR_RC_FAILURE;
  return runRequest(
      session, [&] { return QvrComm_Request(session, QVR_REQ_UPDATE_FOLDER, folder); },
      [&] { return localUpdateFolder(session, folder); });
}

QvrReqRc QvrReq_AddFolderPerm(QvrSession* session, QvrFolderInfo* folder, int32_t id) {
  if (folder == nullptr) return QVR_RC_FAILURE;
  return runRequest(
      session, [&] { return QvrComm_Request(session, QVR_REQ_ADD_FOLDER_PERM, folder, u32(id)); },
      [&] { return localAddFolderPerm(session, folder, id); });
}

QvrReqRc QvrReq_DeleteFolderPerm(QvrSession* session, int32_t fid, int32_t id) {
  return runRequest(
      session, [&] { return QvrComm_Request(session, QVR_REQ_DELETE_FOLDER_PERM, u32(fid), u32(id)); },
      [&] { return localDeleteFolderPerm(session, fid, id); });
}

QvrReqRc QvrReq_UpdateFolderPerm(QvrSession* session, QvrFolderInfo* folder, int32_t id) {
  if (folder == nullptr) return QVR_RC_FAILURE;
  return runRequest(
      session, [&] { return QvrComm_Request(session, QVR_REQ_UPDATE_FOLDER_PERM, folder, u32(id)); },
      [&] { return localUpdateFolderPerm(session, folder, id); });
}

QvrReqRc QvrReq_ListFolderPerms(QvrSession* session, int32_t fid, QvrItemFn callback) {
  return runRequest(
      session, [&] { return QvrComm_Request(session, QVR_REQ_LIST_FOLDER_PERMS, u32(fid), callback); },
      [&] { return localListFolderPerms(session, fid, callback); });
}

QvrReqRc QvrReq_AddFolderApplGroup(QvrSession* session, int32_t fid, int32_t agid, int32_t aid, uint16_t count,
                                   QvrFolderFieldMap* maps) {
  // A null map list is fine with a count of 0, but a positive count would promise entries that are
  // not there. Testing here covers the wire request and the local call alike.
  if (count > 0 && maps == nullptr) return QVR_RC_FAILURE;
  return runRequest(
      session,
      [&] {
        return QvrComm_Request(session, QVR_REQ_ADD_FOLDER_GROUP_LINK, u32(fid), u32(agid), u32(aid),
                               static_cast<int>(count), maps);
      },
      [&] { return localLink(session, 0, fid, agid, aid, count, maps); });
}

// Deleting needs no maps, so localLink gets a count of 0 and a null list, neither of which its
// delete case reads.
QvrReqRc QvrReq_DeleteFolderApplGroup(QvrSession* session, int32_t fid, int32_t agid, int32_t aid) {
  return runRequest(
      session,
      [&] { return QvrComm_Request(session, QVR_REQ_DELETE_FOLDER_GROUP_LINK, u32(fid), u32(agid), u32(aid)); },
      [&] { return localLink(session, 1, fid, agid, aid, 0, nullptr); });
}

QvrReqRc QvrReq_UpdateFolderApplGroup(QvrSession* session, int32_t fid, int32_t agid, uint16_t count,
                                      QvrFolderFieldMap* maps) {
  if (count > 0 && maps == nullptr) return QVR_RC_FAILURE;
  return runRequest(
      session,
      [&] {
        return QvrComm_Request(session, QVR_REQ_UPDATE_FOLDER_GROUP_LINK, u32(fid), u32(agid), static_cast<int>(count),
                               maps);
      },
      [&] { return localLink(session, 2, fid, agid, 0, count, maps); });
}

}  // extern "C"
