// The administration caches of a handle - users with their groups and the
// permission rows held on them, groups with their members, application
// groups, and the permission ids of the server printers - and their
// release, which every logoff runs so that a handle never leaves server
// records behind.
#include "tav/cs/api/admin_caches.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "tav/cs/wire/qvrsysreq.h"
#include "tav/cs/api/folder_node.h"
#include "tav/cs/api/handle_state.h"
#include "tav/cs/api/qvrcs_logon.h"
#include "tav/cs/api/qvrcs_private.h"
#include "tav/cs/wire/qvrcatreq.h"

namespace {

// Both hooks are process-wide and shared by every handle, so they are atomic. NULL means no hook
// is called.
std::atomic<QvrCachedUserHook> g_userHook{nullptr};
std::atomic<QvrCachedGroupHook> g_groupHook{nullptr};

// Rows and ids are kept in arrays that grow by this many.
constexpr int32_t kGrowth = 100;

// With create false, a NULL answer is treated by the callers as "nothing cached"; the release and
// lookup functions ask this way, while the functions that add entries pass true.
QvrAdminCaches* cachesOf(QvrHandle* handle, bool create) {
  ostrell::cs::HandleState* state = ostrell::cs::handleState(ostrell::cs::self(handle), create);
  return state != nullptr ? &state->caches : nullptr;
}

template <typename T>
T* zeroed() {
  return static_cast<T*>(std::calloc(1, sizeof(T)));
}

// A bytewise copy in calloc memory. A NULL record gives a zeroed record rather than NULL, so a
// NULL result here only ever means that memory ran out.
template <typename T>
T* copyOf(const T* record) {
  T* out = zeroed<T>();
  if (out != nullptr && record != nullptr) std::memcpy(out, record, sizeof(T));
  return out;
}

// Cuts the text to N - 1 characters and always terminates it: with N = 9, a text of 12 characters
// keeps its first 8. The strnlen bound also stops the read at N - 1 characters. The text must not
// be NULL.
template <size_t N>
void copyCachedName(char (&out)[N], const char* text) {
  const size_t n = strnlen(text, N - 1);
  std::memcpy(out, text, n);
  out[n] = '\0';
}

// Links an entry last in a list kept by its two ends and a count.
template <typename E>
void linkLast(E*& first, E*& last, int32_t& count, E* e) {
  // The entry's own links are set before it is hooked in; the former last entry, or the list head
  // when the list was empty, then points to it.
  e->previous = last;
  e->next = nullptr;
  if (last != nullptr) {
    last->next = e;
  } else {
    first = e;
  }
  last = e;
  ++count;
}

// The entry must be in exactly this list, since its neighbours, the two ends and the count are
// changed without a check; callers that receive an entry from outside test it with isIn first. The
// entry's own links are left as they were, and freeing it is the caller's part.
template <typename E>
void unlink(E*& first, E*& last, int32_t& count, E* e) {
  if (e->previous != nullptr) {
    e->previous->next = e->next;
  } else {
    first = e->next;
  }
  if (e->next != nullptr) {
    e->next->previous = e->previous;
  } else {
    last = e->previous;
  }
  --count;
}

// Compares addresses only, walking from the head. The removals use it so that an entry of another
// handle is not unlinked from this handle's list, which would spoil its ends and count.
template <typename E>
bool isIn(E* first, const E* e) {
  for (E* p = first; p != nullptr; p = p->next) {
    if (p == e) return true;
  }
  return false;
}

// Grows an array of `capacity` items so one more fits: it starts at 100
// when the first item arrives at a count of 0, and grows by 100 when full.
template <typename T>
bool roomForOne(T*& items, int32_t count, int32_t& capacity) {
  // The functions that free an array set the pointer and count to 0 but leave the capacity. With a
  // stale capacity of 100 and a count of 0, the next test would report room and the caller would
  // write through NULL; resetting to 0 forces a fresh allocation.
  if (count == 0 && items == nullptr) capacity = 0;
  if (count < capacity) return true;
  const int32_t grown = capacity + kGrowth;
  // The result goes to a separate pointer so that a failed realloc leaves the old array, its items
  // and its capacity valid. A full array of 100 becomes one of 200 here.
  auto* bigger = static_cast<T*>(std::realloc(items, sizeof(T) * static_cast<size_t>(grown)));
  if (bigger == nullptr) return false;
  items = bigger;
  capacity = grown;
  return true;
}

// Expects an entry that is already out of the handle's list. The group list and permission rows go
// first because they are reached through the entry, which is freed last.
void freeUserEntry(QvrCachedUser* e) {
  QvrCs_FreeUserGroupList(e);
  QvrCs_FreeIdPerms(e);
  QvrReq_FreeUserInfo(e->user);
  std::free(e);
}

// Same order as for a user entry: the member list and the record hang on the entry and must go
// before it.
void freeGroupEntry(QvrCachedGroup* e) {
  QvrCs_FreeGroupMemberList(e);
  QvrReq_FreeGroupInfo(e->group);
  std::free(e);
}

}  // namespace

namespace ostrell::cs {

void releaseCaches(QvrHandle* handle) {
  // The order of the logoff: groups, then users, then application groups
  // (the server printers between them belong to the printer layer).
  QvrCs_FreeGroupCache(handle);
  QvrCs_FreeUserCache(handle);
  QvrCs_FreeAppGroupCache(handle);
  // The loops above clear the user and group cursors only as they meet the matching entry, and
  // none of them touches currentPrinter. Clearing all four here leaves no cursor set after a
  // logoff, including a refreshTarget that names a printer.
  if (QvrAdminCaches* c = cachesOf(handle, false)) {
    c->currentUser = nullptr;
    c->currentGroup = nullptr;
    c->currentPrinter = nullptr;
    c->refreshTarget = nullptr;
  }
}

}  // namespace ostrell::cs

extern "C" {

// Passes create true, unlike the first and last lookups below, which answer NULL for a handle
// without state just as for an empty list.
QvrAdminCaches* QvrCs_AdminCaches(QvrHandle* handle) { return cachesOf(handle, true); }

// Replaces the earlier hook; NULL turns it off. The release loops load the hook anew for each
// entry, so a change takes effect from the next entry on.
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

QvrCachedUser* QvrCs_LastCachedUser(QvrHandle* handle) {
  QvrAdminCaches* c = cachesOf(handle, false);
  return c != nullptr ? c->lastUser : nullptr;
}

QvrCachedGroup* QvrCs_LastCachedGroup(QvrHandle* handle) {
  QvrAdminCaches* c = cachesOf(handle, false);
  return c != nullptr ? c->lastGroup : nullptr;
}

// Each node owns its group record, so both are freed. Clearing groupsLoaded along with the ends
// and count keeps an emptied list from passing for a loaded one.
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

// The member counterpart of the user's group list: nodes own their user records, and membersLoaded
// falls back to 0 with the list.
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

void QvrCs_FreeUserCache(QvrHandle* handle) {
  QvrAdminCaches* c = cachesOf(handle, false);
  if (c == nullptr) return;
  while (QvrCachedUser* e = c->firstUser) {
    // The hook runs while the entry is still complete and at the head of the list. It must not
    // remove or free the entry, because its next link is read right after the call.
    if (QvrCachedUserHook hook = g_userHook.load()) hook(e);
    c->firstUser = e->next;
    if (c->firstUser != nullptr) c->firstUser->previous = nullptr;
    if (c->lastUser == e) c->lastUser = nullptr;
    // Cursors are dropped before the entry is freed, so neither can point to released memory while
    // later entries and their hooks are handled.
    if (c->currentUser == e) c->currentUser = nullptr;
    if (c->refreshTarget == e) c->refreshTarget = nullptr;
    freeUserEntry(e);
  }
  // The count is not stepped down inside the loop, so a hook that reads it sees the number from
  // before the release began.
  c->lastUser = nullptr;
  c->userCount = 0;
  c->usersLoaded = 0;
}

void QvrCs_FreeGroupCache(QvrHandle* handle) {
  QvrAdminCaches* c = cachesOf(handle, false);
  if (c == nullptr) return;
  while (QvrCachedGroup* e = c->firstGroup) {
    // As with users, the hook sees the entry before it is detached and must leave it in place.
    if (QvrCachedGroupHook hook = g_groupHook.load()) hook(e);
    c->firstGroup = e->next;
    if (c->firstGroup != nullptr) c->firstGroup->previous = nullptr;
    if (c->lastGroup == e) c->lastGroup = nullptr;
    if (c->currentGroup == e) c->currentGroup = nullptr;
    if (c->refreshTarget == e) c->refreshTarget = nullptr;
    freeGroupEntry(e);
  }
  c->lastGroup = nullptr;
  c->groupCount = 0;
  c->groupsLoaded = 0;
}

void QvrCs_FreeCachedUsers(QvrHandle* handle) { QvrCs_FreeUserCache(handle); }
void QvrCs_FreeCachedGroups(QvrHandle* handle) { QvrCs_FreeGroupCache(handle); }

// Application groups have no hook and no cursor to clear. Each entry owns its record and its text,
// and the count goes down with every entry freed.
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

// ---- Users -------------------------------------------------------------------

QvrCachedUser* QvrCs_TakeUser(QvrHandle* handle, QvrUserInfo* user) {
  // The record passes to the cache only when an entry is returned; on NULL the caller still owns
  // it. The entry stores the handle as resolved by self, not the argument.
  QvrHandle* h = ostrell::cs::self(handle);
  QvrAdminCaches* c = cachesOf(h, true);
  if (c == nullptr || user == nullptr) return nullptr;
  auto* e = zeroed<QvrCachedUser>();
  if (e == nullptr) return nullptr;
  e->self = e;
  e->user = user;
  e->handle = h;
  linkLast(c->firstUser, c->lastUser, c->userCount, e);
  return e;
}

// Caches a copy, so the caller keeps his record. If no entry can be made, the copy is released
// here because QvrCs_TakeUser did not take it over. A NULL user adds an entry with a zeroed
// record.
QvrCachedUser* QvrCs_AppendUser(QvrHandle* handle, const QvrUserInfo* user) {
  QvrUserInfo* copy = copyOf(user);
  if (copy == nullptr) return nullptr;
  QvrCachedUser* e = QvrCs_TakeUser(handle, copy);
  if (e == nullptr) QvrReq_FreeUserInfo(copy);
  return e;
}

int QvrCs_SetUserRecord(QvrCachedUser* entry, const QvrUserInfo* user) {
  QvrCachedUser* e = entry != nullptr ? entry->self : nullptr;
  if (e == nullptr) return 0;
  // The copy is made before the old record is freed, so a failure leaves the entry unchanged, and
  // passing the entry's own record works. Pointers to the old record are invalid after a success.
  QvrUserInfo* copy = copyOf(user);
  if (copy == nullptr) return 0;
  QvrReq_FreeUserInfo(e->user);
  e->user = copy;
  return 1;
}

// Does nothing for an entry that is not in this handle's list. The user hook is not called here;
// it belongs to the release of the whole cache.
void QvrCs_RemoveCachedUser(QvrHandle* handle, QvrCachedUser* entry) {
  QvrAdminCaches* c = cachesOf(handle, false);
  QvrCachedUser* e = entry != nullptr ? entry->self : nullptr;
  if (c == nullptr || e == nullptr || !isIn(c->firstUser, e)) return;
  unlink(c->firstUser, c->lastUser, c->userCount, e);
  if (c->currentUser == e) c->currentUser = nullptr;
  if (c->refreshTarget == e) c->refreshTarget = nullptr;
  freeUserEntry(e);
}

// Takes ownership of the group only when a node is returned. The node keeps its own, possibly
// shortened, copy of the name. Duplicates are not looked for, and groupsLoaded is left to the
// caller.
QvrCachedGroupNode* QvrCs_TakeUserGroup(QvrCachedUser* entry, QvrGroupInfo* group) {
  QvrCachedUser* e = entry != nullptr ? entry->self : nullptr;
  if (e == nullptr || group == nullptr) return nullptr;
  auto* node = zeroed<QvrCachedGroupNode>();
  if (node == nullptr) return nullptr;
  copyCachedName(node->name, group->name);
  node->self = node;
  node->group = group;
  linkLast(e->firstGroup, e->lastGroup, e->groupCount, node);
  return node;
}

int QvrCs_AppendIdPerm(QvrCachedUser* entry, const QvrIdPermRow* row) {
  QvrCachedUser* e = entry != nullptr ? entry->self : nullptr;
  if (e == nullptr || row == nullptr) return 0;
  // Room is made before the count moves, so a failed growth leaves the rows as they were and
  // answers 0. The row is copied by value, and a repeated row is stored again.
  if (!roomForOne(e->idPerms, e->idPermCount, e->idPermCapacity)) return 0;
  e->idPerms[e->idPermCount++] = *row;
  return 1;
}

void QvrCs_FreeIdPerms(QvrCachedUser* entry) {
  QvrCachedUser* e = entry != nullptr ? entry->self : nullptr;
  if (e == nullptr) return;
  // The capacity keeps its old value here; roomForOne resets it when the next row arrives at a
  // NULL array.
  std::free(e->idPerms);
  e->idPerms = nullptr;
  e->idPermCount = 0;
}

// ---- Groups ------------------------------------------------------------------

QvrCachedGroup* QvrCs_TakeGroup(QvrHandle* handle, QvrGroupInfo* group) {
  // Ownership follows the rule of QvrCs_TakeUser: on NULL the group record still belongs to the
  // caller.
  QvrHandle* h = ostrell::cs::self(handle);
  QvrAdminCaches* c = cachesOf(h, true);
  if (c == nullptr || group == nullptr) return nullptr;
  auto* e = zeroed<QvrCachedGroup>();
  if (e == nullptr) return nullptr;
  e->self = e;
  e->group = group;
  e->handle = h;
  linkLast(c->firstGroup, c->lastGroup, c->groupCount, e);
  return e;
}

QvrCachedGroup* QvrCs_AppendGroup(QvrHandle* handle, const QvrGroupInfo* group) {
  QvrGroupInfo* copy = copyOf(group);
  if (copy == nullptr) return nullptr;
  QvrCachedGroup* e = QvrCs_TakeGroup(handle, copy);
  // The entry was refused, so the copy has no other owner and is released here.
  if (e == nullptr) QvrReq_FreeGroupInfo(copy);
  return e;
}

int QvrCs_SetGroupRecord(QvrCachedGroup* entry, const QvrGroupInfo* group) {
  QvrCachedGroup* e = entry != nullptr ? entry->self : nullptr;
  if (e == nullptr) return 0;
  // Copied first so that running out of memory keeps the entry's present record.
  QvrGroupInfo* copy = copyOf(group);
  if (copy == nullptr) return 0;
  QvrReq_FreeGroupInfo(e->group);
  e->group = copy;
  return 1;
}

void QvrCs_RemoveCachedGroup(QvrHandle* handle, QvrCachedGroup* entry) {
  QvrAdminCaches* c = cachesOf(handle, false);
  QvrCachedGroup* e = entry != nullptr ? entry->self : nullptr;
  if (c == nullptr || e == nullptr || !isIn(c->firstGroup, e)) return;
  unlink(c->firstGroup, c->lastGroup, c->groupCount, e);
  // Both cursors may name this entry, and both must let go of it before it is freed.
  if (c->currentGroup == e) c->currentGroup = nullptr;
  if (c->refreshTarget == e) c->refreshTarget = nullptr;
  freeGroupEntry(e);
}

// The node owns the user record it is given, separate from any record in the user cache; on NULL
// the caller keeps it.
QvrCachedUserNode* QvrCs_TakeGroupMember(QvrCachedGroup* entry, QvrUserInfo* user) {
  QvrCachedGroup* e = entry != nullptr ? entry->self : nullptr;
  if (e == nullptr || user == nullptr) return nullptr;
  auto* node = zeroed<QvrCachedUserNode>();
  if (node == nullptr) return nullptr;
  copyCachedName(node->userId, user->userId);
  node->self = node;
  node->user = user;
  linkLast(e->firstMember, e->lastMember, e->memberCount, node);
  return node;
}

void QvrCs_DropGroupMember(QvrCachedGroup* entry, const QvrCachedUser* user) {
  QvrCachedGroup* e = entry != nullptr ? entry->self : nullptr;
  const QvrCachedUser* u = user != nullptr ? user->self : nullptr;
  if (e == nullptr || u == nullptr || u->user == nullptr) return;
  for (QvrCachedUserNode* node = e->firstMember; node != nullptr; node = node->next) {
    // Matches by user id rather than by address, because a member node holds its own record and
    // not the cached user's. The comparison is exact, and only the first match is removed.
    if (node->user != nullptr && std::strcmp(node->user->userId, u->user->userId) == 0) {
      unlink(e->firstMember, e->lastMember, e->memberCount, node);
      QvrReq_FreeUserInfo(node->user);
      std::free(node);
      // Returning at once also keeps the loop from reading the next link of the freed node.
      return;
    }
  }
}

// ---- Server printers ---------------------------------------------------------

QvrServerPrinter* QvrCs_AppendServerPrinter(QvrHandle* handle, const QvrPrinterInfo* printer) {
  QvrHandle* h = ostrell::cs::self(handle);
  // Server printers are listed in the handle's print state, not in the administration caches,
  // although the cursors that may point to them are kept there.
  ostrell::cs::PrintState* s = ostrell::cs::printState(h, true);
  if (s == nullptr || printer == nullptr) return nullptr;
  auto* node = zeroed<QvrServerPrinter>();
  QvrPrinterInfo* copy = copyOf(printer);
  if (node == nullptr || copy == nullptr) {
    std::free(node);
    QvrReq_FreePrinterInfo(copy);
    return nullptr;
  }
  node->printer = copy;
  // The name points into the copied record instead of holding its own text, so it lives only as
  // long as that record.
  node->name = copy->name;
  const char k = copy->kind;
  // A kind other than the three known ones is stored as 0 in the node; the copied record keeps the
  // original value.
  node->kind = k == QVR_PRINTER_FAX || k == QVR_PRINTER_PRINTER || k == QVR_PRINTER_THIRD ? k : 0;
  node->self = node;
  node->handle = h;
  linkLast(s->firstPrinter, s->lastPrinter, s->printerCount, node);
  return node;
}

int QvrCs_SetPrinterRecord(QvrServerPrinter* printer, const QvrPrinterInfo* record) {
  QvrServerPrinter* p = printer != nullptr ? printer->self : nullptr;
  if (p == nullptr) return 0;
  QvrPrinterInfo* copy = copyOf(record);
  if (copy == nullptr) return 0;
  QvrReq_FreePrinterInfo(p->printer);
  p->printer = copy;
  // The old name pointed into the record just freed, so it must be moved to the new one together
  // with the record.
  p->name = copy->name;
  return 1;
}

void QvrCs_RemoveServerPrinter(QvrHandle* handle, QvrServerPrinter* printer) {
  ostrell::cs::PrintState* s = ostrell::cs::printState(ostrell::cs::self(handle), true);
  QvrServerPrinter* p = printer != nullptr ? printer->self : nullptr;
  if (s == nullptr || p == nullptr || !isIn(s->firstPrinter, p)) return;
  unlink(s->firstPrinter, s->lastPrinter, s->printerCount, p);
  // The cursors sit in the administration caches, so a second lookup is needed to clear them
  // before the printer is freed.
  if (QvrAdminCaches* c = cachesOf(handle, false)) {
    if (c->currentPrinter == p) c->currentPrinter = nullptr;
    if (c->refreshTarget == p) c->refreshTarget = nullptr;
  }
  std::free(p->permIds);
  QvrReq_FreePrinterInfo(p->printer);
  std::free(p);
}

int QvrCs_AppendPrinterPerm(QvrServerPrinter* printer, uint32_t id) {
  QvrServerPrinter* p = printer != nullptr ? printer->self : nullptr;
  if (p == nullptr) return 0;
  // Grows like the id permission rows: by 100, with the old array kept on failure. Ids are not
  // checked for duplicates.
  if (!roomForOne(p->permIds, p->permCount, p->permCapacity)) return 0;
  p->permIds[p->permCount++] = id;
  return 1;
}

void QvrCs_FreePrinterPerms(QvrServerPrinter* printer) {
  QvrServerPrinter* p = printer != nullptr ? printer->self : nullptr;
  if (p == nullptr) return;
  std::free(p->permIds);
  // The NULL pointer together with the count of 0 is what makes roomForOne discard the old
  // capacity on the next append.
  p->permIds = nullptr;
  p->permCount = 0;
}

int QvrCs_FolderListHas(QvrHandle* handle, const char* name) {
  ostrell::cs::HandleState* state = ostrell::cs::handleState(ostrell::cs::self(handle), false);
  if (state == nullptr || name == nullptr) return 0;
  for (const ostrell::cs::FolderNode* node : state->folders) {
    // Nodes without a list record are skipped. Names must match exactly, including case, and a
    // handle without state has no folders to match.
    if (node->listRecord != nullptr && std::strcmp(node->listRecord->name, name) == 0) return 1;
  }
  return 0;
}

}  // extern "C"
