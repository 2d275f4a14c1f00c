// The folder and group lists of a handle and the named-object retrieval.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <strings.h>

#include "tav/cs/api/folder_node.h"
#include "tav/cs/api/handle_state.h"
#include "tav/cs/api/qvrcs_folders.h"
#include "tav/cs/api/qvrcs_logon.h"
#include "tav/cs/api/qvrcs_private.h"
#include "tav/cs/wire/qvrbulk.h"
#include "tav/cs/wire/qvrcatreq.h"

namespace ostrell::cs {

// Keeps a handle's folder and group lists and runs the retrieval of named objects. A load sends
// one request with the handle as the session's callback cookie, and the matching callback adds
// each record to the handle's state. The counting and naming calls load their list first and hand
// out pointers into the records, which live no longer than the list. On release each folder node
// is closed while its records still exist, then both records and the node are freed, and both
// folder vectors are cleared so no dead pointers remain.
void releaseFolderList(QvrHandle* handle, HandleState& state) {
  for (FolderNode* node : state.folders) {
    closeFolderNode(handle, node, true);
    QvrReq_FreeFolderInfo(node->definition);
    QvrReq_FreeFolderInfo(node->listRecord);
    delete node;
  }
  state.folders.clear();
  state.openFolders.clear();
}

}  // namespace ostrell::cs

using namespace ostrell::cs;

namespace {

}  // namespace

extern "C" {

// Once linked, the record belongs to the node and is freed by releaseFolderList. When 1 is
// returned the list has not kept it.
int QvrCs_OnFolderListItem(void* cookie, void* record) {
  auto* h = static_cast<QvrHandle*>(cookie);
  auto* folder = static_cast<QvrFolderInfo*>(record);
  HandleState* state = handleState(h);
  if (state == nullptr) return 1;
  // Failures become return codes here and in the catch below, so no exception passes through the
  // request layer that calls back.
  auto* node = new (std::nothrow) FolderNode{};
  if (node == nullptr) return 1;
  node->listRecord = folder;
  node->handle = h;
  try {
    auto& list = state->folders;
    // Ignores case and asks for strictly greater, so equal names keep their order of arrival:
    // "Beta" arriving at alpha, beta, Delta goes between beta and Delta.
    auto greater = [&](const FolderNode* n) { return strcasecmp(n->listRecord->name, folder->name) > 0; };
    // Names that arrive already sorted are appended without a scan. The test also guarantees that
    // the scan below ends, because the last entry is known to be greater.
    if (!list.empty() && greater(list.back())) {
      auto at = list.begin();
      while (!greater(*at)) ++at;
      list.insert(at, node);
    } else {
      list.push_back(node);
    }
  } catch (...) {
    delete node;
    return 1;
  }
  return 0;
}

QvrResult QvrCs_LoadFolderList(QvrHandle* handle) {
  QvrHandle* h = self(handle);
  if (h == nullptr || !QvrCs_IsLiveHandle(h) || library().loadFolderList == 0) return okResult(h);
  HandleState* state = handleState(h);
  if (state == nullptr) return QvrCs_MakeResult(h, QVR_RC_NO_MEMORY, QVR_OP_FOLDER);
  // A non-empty list counts as loaded. A user with no folders therefore causes a new request on
  // each call.
  if (!state->folders.empty()) return okResult(h);
  const char* in = h->session.logonInfo != nullptr ? h->session.logonInfo->inList : nullptr;
  h->session.callbackCookie = h;
  const QvrReqRc rc = QvrReq_ListFolders(&h->session, in, nullptr, nullptr, QvrCs_OnFolderListItem);
  return QvrCs_MakeResult(h, rc, QVR_OP_FOLDER);
}

// The result of the load is dropped, so a load that brought nothing is seen here as 0.
int32_t QvrCs_GetFolderCount(QvrHandle* handle) {
  QvrHandle* h = self(handle);
  QvrCs_LoadFolderList(h);
  HandleState* state = handleState(h, false);
  return state != nullptr ? static_cast<int32_t>(state->folders.size()) : 0;
}

// The caller's array needs room for as many pairs as QvrCs_GetFolderCount reports; no size is
// passed or checked. The pairs point into the list records and are not copies.
void QvrCs_GetFolderNames(QvrHandle* handle, QvrNamePair* names) {
  QvrHandle* h = self(handle);
  QvrCs_LoadFolderList(h);
  HandleState* state = handleState(h, false);
  if (state == nullptr || names == nullptr) return;
  size_t i = 0;
  for (const FolderNode* node : state->folders) {
    names[i++] = QvrNamePair{node->listRecord->name, node->listRecord->description};
  }
}

// Groups stay in the order the server sends them, unlike the folders.
int QvrCs_OnGroupListItem(void* cookie, void* record) {
  HandleState* state = handleState(static_cast<QvrHandle*>(cookie));
  if (state == nullptr) return 1;
  try {
    state->groups.push_back(static_cast<QvrGroupInfo*>(record));
  } catch (...) {
    return 1;
  }
  return 0;
}

QvrResult QvrCs_LoadGroupList(QvrHandle* handle) {
  QvrHandle* h = self(handle);
  if (h == nullptr) return QvrCs_MakeResult(h, QVR_RC_FAILURE, QVR_OP_GROUP_LIST);
  HandleState* state = handleState(h);
  if (state == nullptr) return QvrCs_MakeResult(h, QVR_RC_NO_MEMORY, QVR_OP_GROUP_LIST);
  // A flag is used instead of testing for an empty list, so a user without groups is asked for
  // once. It is set only after a successful request, which lets a failed load be tried again.
  if (state->groupsLoaded) return okResult(h);
  char user[16];
  // The request takes the user as text, so the numeric id is written in decimal: 1001 becomes
  // "1001".
  std::snprintf(user, sizeof user, "%ld", static_cast<long>(h->user.uid));
  h->session.callbackCookie = h;
  const QvrReqRc rc = QvrReq_ListGroups(&h->session, user, nullptr, 0, 0, QvrCs_OnGroupListItem);
  if (rc == QVR_RC_OK) state->groupsLoaded = true;
  return QvrCs_MakeResult(h, rc, QVR_OP_GROUP_LIST);
}

// The count is written even when the load fails, so the returned result has to be checked to tell
// an empty list from an error.
QvrResult QvrCs_GetGroupCount(QvrHandle* handle, int32_t* count) {
  QvrHandle* h = self(handle);
  QvrResult r = QvrCs_LoadGroupList(h);
  HandleState* state = handleState(h, false);
  if (count != nullptr) *count = state != nullptr ? static_cast<int32_t>(state->groups.size()) : 0;
  return r;
}

void QvrCs_GetGroupNames(QvrHandle* handle, QvrNamePair* names) {
  QvrHandle* h = self(handle);
  QvrCs_LoadGroupList(h);
  HandleState* state = handleState(h, false);
  if (state == nullptr || names == nullptr) return;
  size_t i = 0;
  for (const QvrGroupInfo* g : state->groups) names[i++] = QvrNamePair{g->name, g->description};
}

// Searches the groups already loaded and sends no request. A null or unknown name leaves no group
// selected, because the old selection is dropped first.
void QvrCs_SelectGroup(QvrHandle* handle, const char* name) {
  HandleState* state = handleState(self(handle), false);
  if (state == nullptr) return;
  state->currentGroup = nullptr;
  if (name == nullptr) return;
  for (QvrGroupInfo* g : state->groups) {
    if (std::strcmp(g->name, name) == 0) {
      state->currentGroup = g;
      return;
    }
  }
}

const QvrGroupInfo* QvrCs_CurrentGroup(QvrHandle* handle) {
  HandleState* state = handleState(self(handle), false);
  return state != nullptr ? state->currentGroup : nullptr;
}

// A callback answer of 0 cancels the running operation through the handle; the value returned to
// the request layer is 1 either way. Without a callback the data is dropped.
int QvrCs_OnObjectData(void* cookie, void* data, uint32_t length) {
  auto* h = static_cast<QvrHandle*>(cookie);
  HandleState* state = handleState(h, false);
  if (state != nullptr && state->objectData != nullptr && state->objectData(nullptr, data, length) == 0) {
    QvrCs_CancelOperation(h);
  }
  return 1;
}

QvrResult QvrCs_RetrieveObject(QvrHandle* handle, const char* objectName, QvrObjectDataFn callback) {
  QvrHandle* h = self(handle);
  HandleState* state = handleState(h);
  if (state == nullptr) return QvrCs_MakeResult(h, QVR_RC_NO_MEMORY, QVR_OP_RETRIEVE);
  // The cookie carries just the handle, so the callback travels in its state. That allows one
  // object retrieval at a time per handle, and the pointer is cleared once the request returns.
  state->objectData = callback;
  h->session.callbackCookie = h;
  // A retrieval: a cancel of the program reaches the request.
  h->requestRunning = 1;
  const QvrReqRc rc = QvrReq_RetrieveNamedObject(&h->session, objectName, QvrCs_OnObjectData);
  h->requestRunning = 0;
  state->objectData = nullptr;
  return QvrCs_MakeResult(h, rc, QVR_OP_RETRIEVE);
}

}  // extern "C"
