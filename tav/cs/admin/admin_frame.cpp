// The shared parts of the administration requests: the System Log message of
// a local change, the own-id and visibility rules of the local branch, and
// the free operations of the records the requests hand back.
#include "tav/cs/admin/admin_frame.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tav/cs/local/qvrlocal.h"
#include "tav/cs/rt/qvrreport.h"
#include "tav/cs/wire/qvrlogon.h"

namespace ostrell::admin {
namespace {

// Keeps what the local branch of a request leans on. BoundSession swaps the session of the current
// thread in and out, and code without a session argument finds it through boundSession. A change
// passes its result code through logChange, which on success adds the source position and hands
// the inserts to the installed writer or the default report. The id checks work from the caller's
// logon record, and the visibility check asks for permissions and groups only when that record
// does not settle the answer.
thread_local QvrSession* tBound = nullptr;

QvrReqRc reportChange(QvrSession* s, int index, int count, const QvrMsgParm* parms) {
  // The message kind 'D' is what QvrReq_LogMessage reports with.
  return QvrMsg_Report(s, index, count, parms, nullptr, 'D', nullptr);
}

std::atomic<QvrAdmLogFn> g_logWriter{nullptr};

}  // namespace

// The old binding is saved before tBound is overwritten, so bindings nest: with A bound, binding B
// and ending it leaves A bound again. They must end in reverse order on the thread that made them.
BoundSession::BoundSession(QvrSession* s) : previous_(tBound) { tBound = s; }
BoundSession::~BoundSession() { tBound = previous_; }
QvrSession* boundSession() { return tBound; }

QvrReqRc logChange(QvrSession* s, QvrReqRc rc, int index, std::initializer_list<Insert> inserts, int line) {
  if (rc != QVR_RC_OK) return rc;
  QvrMsgParm parms[QVR_MSG_PARM_MAX];
  int count = 0;
  for (const Insert& in : inserts) {
    // Two slots stay reserved for the source name and the line, so inserts beyond QVR_MSG_PARM_MAX
    // - 2 are dropped without an error.
    if (count == QVR_MSG_PARM_MAX - 2) break;  // the source position always fits
    if (in.type == 'S') {
      QvrMsg_SetParmText(&parms[count++], in.text);
    } else {
      QvrMsg_SetParmInt64(&parms[count++], in.type, in.number);
    }
  }
  QvrMsg_SetParmText(&parms[count++], QVR_ADM_LOG_SOURCE);
  QvrMsg_SetParmInt64(&parms[count++], 'I', line);
  // A single load serves both the null test and the call, so a swap on another thread cannot turn
  // the pointer null in between.
  QvrAdmLogFn writer = g_logWriter.load();
  (writer != nullptr ? writer : reportChange)(s, index, count, parms);
  return rc;
}

}  // namespace ostrell::admin

using namespace ostrell::admin;

extern "C" {

void QvrAdm_SetLogWriter(QvrAdmLogFn writer) { g_logWriter.store(writer); }

QvrReqRc QvrReq_IsOwnId(QvrSession* session, int32_t id) {
  if (session == nullptr || session->logonInfo == nullptr || session->logonInfo->inList == nullptr)
    return QVR_RC_REFUSED;
  const std::string list = session->logonInfo->inList;
  const std::string text = std::to_string(id);
  // An occurrence counts only as a whole item: "8" is not among "18,80008".
  for (size_t at = list.find(text); at != std::string::npos; at = list.find(text, at + 1)) {
    if (at == 0 || (list[at - 1] != ',' && list[at - 1] != '(')) continue;
    // For id 18 in "(7,18,42)" the match starts at 3 and the comma is at 5, so length 2 fits. Id 4
    // matches at 6, but the bracket at 8 gives length 2 against 1, and the search goes on.
    size_t end = list.find(',', at);
    if (end == std::string::npos) end = list.find(')', at);
    if (end != std::string::npos && end - at == text.size()) return QVR_RC_OK;
  }
  return QVR_RC_REFUSED;
}

QvrReqRc QvrReq_IsIdVisible(QvrSession* session, int32_t id, int32_t groupCount, const int32_t* groupIds,
                            int32_t* visible) {
  if (session == nullptr || visible == nullptr) return QVR_RC_FAILURE;
  *visible = 0;
  if (id == 0) {
    *visible = 1;
    return QVR_RC_OK;
  }
  const bool isUser = id <= QVR_ADM_MAX_UID;
  if (isUser ? (holds(session, QVR_ADM_USERS) || id == callerUid(session)) : holds(session, QVR_ADM_GROUPS)) {
    *visible = 1;
    return QVR_RC_OK;
  }
  uint32_t bits = 0;
  if (QvrReqRc rc = QvrReq_GetGroupPermissionBits(session, id, &bits); rc != QVR_RC_OK) return rc;
  if ((bits & (QVR_IDPERM_SEE | QVR_IDPERM_CHANGE)) != 0) {
    *visible = 1;
    return QVR_RC_OK;
  }
  // For a user id nothing further can grant sight: the answer is success with visible still 0, not
  // an error.
  if (isUser) return QVR_RC_OK;

  // The whole group list is read, so a group that is not there says so with 11.
  QvrGroupInfo g{};
  QvrReqRc rc = QvrLocal_ListGroups(session, nullptr, nullptr, 0, &g);
  while (rc == QVR_RC_OK && static_cast<int32_t>(g.gid) != id) rc = QvrLocal_NextGroup(session, &g);
  if (rc != QVR_RC_OK) return rc;
  auto listed = [&](int32_t which) {
    for (int32_t i = 0; groupIds != nullptr && i < groupCount; ++i) {
      if (groupIds[i] == which) return true;
    }
    return false;
  };
  const auto owner = static_cast<int32_t>(g.ownerUid);
  if (listed(id) || listed(owner) || owner == callerUid(session) || holds(session, QVR_ADM_GROUPS)) *visible = 1;
  return QVR_RC_OK;
}

// The array comes from malloc and passes to the caller, who releases it with std::free. A holder
// of QVR_ADM_GROUPS gets success with a count of 0 and no array, just like a caller for whom no
// group is found.
QvrReqRc QvrReq_GetUserGroupIds(QvrSession* session, int32_t* count, int32_t** ids) {
  if (session == nullptr || count == nullptr || ids == nullptr) return QVR_RC_FAILURE;
  *count = 0;
  *ids = nullptr;
  if (holds(session, QVR_ADM_GROUPS)) return QVR_RC_OK;
  return guarded([&]() -> QvrReqRc {
    std::vector<int32_t> found;
    QvrGroupInfo g{};
    QvrReqRc rc = QvrLocal_ListGroups(session, nullptr, nullptr, callerUid(session), &g);
    while (rc == QVR_RC_OK) {
      found.push_back(static_cast<int32_t>(g.gid));
      rc = QvrLocal_NextGroup(session, &g);
    }
    // The walk ends normally with QVR_RC_NOT_FOUND. Any other code is a failure, and the ids
    // gathered so far are dropped while the outputs are still empty.
    if (rc != QVR_RC_NOT_FOUND) return rc;
    if (found.empty()) return QVR_RC_OK;
    auto* out = static_cast<int32_t*>(std::malloc(found.size() * sizeof(int32_t)));
    if (out == nullptr) return QVR_RC_NO_MEMORY;
    std::memcpy(out, found.data(), found.size() * sizeof(int32_t));
    *ids = out;
    *count = static_cast<int32_t>(found.size());
    return QVR_RC_OK;
  });
}

void QvrReq_FreeGroupList(QvrGroupInfo* group) {
  if (group == nullptr) return;
  // This must come before std::free, as it still works on the record. The record itself has to be
  // a malloc block.
  QvrXdr_Free(QvrXdr_GroupInfo, group);
  std::free(group);
}

void QvrReq_FreeFolderPerm(QvrFolderPerm* perm) {
  if (perm == nullptr) return;
  QvrXdr_Free(QvrXdr_FolderPerm, perm);
  std::free(perm);
}

void QvrReq_FreeAppGroupPerm(QvrAppGroupPerm* perm) {
  if (perm == nullptr) return;
  QvrXdr_Free(QvrXdr_AppGroupPerm, perm);
  std::free(perm);
}

void QvrReq_FreeUserView(QvrViewText* view) {
  if (view == nullptr) return;
  QvrXdr_Free(QvrXdr_ViewText, view);
  std::free(view);
}

}  // extern "C"
