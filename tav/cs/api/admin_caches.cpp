// The administration caches of a handle and their release, which every
// logoff runs so that a handle never leaves server records behind.
#include <atomic>
#include <cstdlib>

#include "tav/cs/api/handle_state.h"
#include "tav/cs/api/qvrcs_logon.h"
#include "tav/cs/api/qvrcs_private.h"
#include "tav/cs/wire/qvrcatreq.h"

namespace {

std::atomic<QvrCachedUserHook> g_userHook{nullptr};
std::atomic<QvrCachedGroupHook> g_groupHook{nullptr};

QvrAdminCaches* cachesOf(QvrHandle* handle, bool create) {
  ostrell::cs::HandleState* state = ostrell::cs::handleState(ostrell::cs::self(handle), create);
  return state != nullptr ? &state->caches : nullptr;
}

}  // namespace

namespace ostrell::cs {

void releaseCaches(QvrHandle* handle) {
  // The order of the logoff: groups, then users, then application groups
  // (the server printers between them belong to the printer layer).
  QvrCs_FreeCachedGroups(handle);
  QvrCs_FreeCachedUsers(handle);
  QvrCs_FreeAppGroupCache(handle);
}

}  // namespace ostrell::cs

extern "C" {

QvrAdminCaches* QvrCs_AdminCaches(QvrHandle* handle) { return cachesOf(handle, true); }

void QvrCs_SetCachedUserHook(QvrCachedUserHook hook) { g_userHook.store(hook); }
void QvrCs_SetCachedGroupHook(QvrCachedGroupHook hook) { g_groupHook.store(hook); }

QvrCachedUser* QvrCs_FirstCachedUser(QvrHandle* handle) {
  QvrAdminCaches* c = cachesOf(handle, false);
  return c != nullptr ? c->firstUser : nullptr;
}

QvrCachedGroup* QvrCs_FirstCachedGroup(QvrHandle* handle) {
  QvrAdminCaches* c = cachesOf(handle, false);
  return c != nullptr ? c->firstGroup : nullptr;
}

void QvrCs_FreeUserGroupList(QvrCachedUser* entry) {
  if (entry == nullptr) return;
  while (QvrCachedGroupNode* node = entry->firstGroup) {
    entry->firstGroup = node->next;
    QvrReq_FreeGroupInfo(node->group);
    std::free(node);
  }
  entry->lastGroup = nullptr;
  entry->groupCount = 0;
  entry->groupsLoaded = 0;
}

void QvrCs_FreeGroupMemberList(QvrCachedGroup* entry) {
  if (entry == nullptr) return;
  while (QvrCachedUserNode* node = entry->firstMember) {
    entry->firstMember = node->next;
    QvrReq_FreeUserInfo(node->user);
    std::free(node);
  }
  entry->lastMember = nullptr;
  entry->memberCount = 0;
  entry->membersLoaded = 0;
}

void QvrCs_FreeCachedUsers(QvrHandle* handle) {
  QvrAdminCaches* c = cachesOf(handle, false);
  if (c == nullptr) return;
  while (QvrCachedUser* e = c->firstUser) {
    if (QvrCachedUserHook hook = g_userHook.load()) hook(e);
    c->firstUser = e->next;
    if (c->firstUser != nullptr) c->firstUser->previous = nullptr;
    if (c->lastUser == e) c->lastUser = nullptr;
    QvrCs_FreeUserGroupList(e);
    QvrReq_FreeUserInfo(e->user);
    std::free(e);
    --c->userCount;
  }
  c->userCount = 0;
  c->usersLoaded = 0;
}

void QvrCs_FreeCachedGroups(QvrHandle* handle) {
  QvrAdminCaches* c = cachesOf(handle, false);
  if (c == nullptr) return;
  while (QvrCachedGroup* e = c->firstGroup) {
    if (QvrCachedGroupHook hook = g_groupHook.load()) hook(e);
    c->firstGroup = e->next;
    if (c->firstGroup != nullptr) c->firstGroup->previous = nullptr;
    if (c->lastGroup == e) c->lastGroup = nullptr;
    QvrCs_FreeGroupMemberList(e);
    QvrReq_FreeGroupInfo(e->group);
    std::free(e);
    --c->groupCount;
  }
  c->groupCount = 0;
  c->groupsLoaded = 0;
}

void QvrCs_FreeAppGroupCache(QvrHandle* handle) {
  QvrAdminCaches* c = cachesOf(handle, false);
  if (c == nullptr) return;
  while (QvrCachedAppGroup* e = c->firstAppGroup) {
    c->firstAppGroup = e->next;
    if (c->firstAppGroup != nullptr) c->firstAppGroup->previous = nullptr;
    if (c->lastAppGroup == e) c->lastAppGroup = nullptr;
    QvrReq_FreeAppGroupInfo(e->group);
    std::free(e->text);
    std::free(e);
    --c->appGroupCount;
  }
  c->appGroupCount = 0;
  c->appGroupsLoaded = 0;
}

}  // extern "C"
