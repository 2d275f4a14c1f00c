// The administration entry points of groups and their members, of the
// server printers and the ids holding a permission on them, and the look-up
// of one folder by name.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "tav/cs/admin/admin_entries.h"
#include "tav/cs/admin/qvradmcache.h"
#include "tav/cs/admin/qvradmreq.h"
#include "tav/cs/api/qvrcs_folders.h"
#include "tav/cs/wire/qvrcatreq.h"
#include "tav/cs/wire/qvrsysreq.h"

using namespace ostrell::admin;

namespace {

// Turns calls on groups, printers and folders into requests on the handle's session and mirrors
// the outcome in lists cached on the handle. An entry point resolves its arguments with selfOf,
// runs the request, builds a result with made and hands it out through finish; where it changes a
// cached entry itself, it does so only after an OK severity. Listing requests deliver their items
// to callbacks, which learn their target from currentGroup, currentPrinter or refreshTarget, so
// these must be set before the request starts. The folder look-up instead lends the session a
// callback cookie of its own.
QvrGroupInfo groupOf(const QvrGroupFields& f) {
  QvrGroupInfo g{};
  g.gid = static_cast<uint32_t>(f.gid);
  g.ownerUid = static_cast<uint32_t>(f.ownerId);
  take(g.name, f.name != nullptr ? f.name : "");
  take(g.description, f.description);
  return g;
}

// Guards the kind in both directions, from the caller's fields into a record and back, so a value
// outside these three is not passed on either way.
bool storedKind(char k) { return k == QVR_PRINTER_FAX || k == QVR_PRINTER_PRINTER || k == QVR_PRINTER_THIRD; }

// A null name becomes an empty one, and an unknown kind leaves the zero from the initialisation.
// The pid also stays 0 here; an update has to fill it in from the cached record.
QvrPrinterInfo printerOf(const QvrPrinterFields& f) {
  QvrPrinterInfo p{};
  take(p.name, f.name != nullptr ? f.name : "");
  take(p.description, f.description);
  take(p.destination, f.queue);
  if (storedKind(f.kind)) p.kind = f.kind;
  return p;
}

// What the folder look-up hands the folder list: the named folder only, and
// only when the list lacks it (a local archive lists every folder whatever
// the restriction says, and the list must not hold a folder twice).
struct FolderLookup {
  // Both pointers are borrowed. The structure lives on the stack of QvrCs_LoadFolderByName and is
  // valid only while its listing runs.
  QvrHandle* handle;
  const char* name;
};

// The answer follows the keep-or-free contract of deliver: 1 leaves the record to be freed by the
// lister, 0 means it was kept. The name is compared exactly, including case, so a folder whose
// name differs only in case is turned away.
int onNamedFolder(void* cookie, void* record) {
  auto* look = static_cast<FolderLookup*>(cookie);
  auto* folder = static_cast<QvrFolderInfo*>(record);
  if (folder == nullptr || std::strcmp(folder->name, look->name) != 0 || QvrCs_FolderListHas(look->handle, look->name)) {
    return 1;
  }
  return QvrCs_OnFolderListItem(look->handle, record);
}

}  // namespace

namespace ostrell::admin {

// The restriction that asks for one folder by name: the name between single
// quotes, each quote inside it doubled so the name stays one value.
std::string folderRestriction(const char* name) {
  // The name O'Brien becomes 'O''Brien' inside the brackets; with a single quote the value would
  // end after the O. The name must not be null, as the loop reads it at once.
  std::string quoted;
  for (const char* p = name; *p != '\0'; ++p) {
    quoted += *p;
    if (*p == '\'') quoted += '\'';
  }
  return std::string(" IN ") + " ( " + "'" + quoted + "'" + " ) ";
}

}  // namespace ostrell::admin

extern "C" {

// ---- Groups ---------------------------------------------------------------------

QvrResult QvrCs_LoadGroups(QvrResult* result, QvrHandle* handle) {
  QvrHandle* h = selfOf(handle);
  QvrAdminCaches* c = caches(h);
  if (c == nullptr) return noHandle(result);
  // A list that is already loaded answers success without a request, so later changes by other
  // clients do not show through this call. QvrCs_RefreshGroup asks again for a single entry.
  if (c->groupsLoaded != 0) return finish(result, made(h, QVR_RC_OK, QVR_OP_GROUP_LIST));
  const QvrReqRc rc = runRequest(h, false, [](QvrSession* s) {
    return QvrReq_ListGroups(s, nullptr, nullptr, 0, 0, QvrCs_OnCachedGroupItem);
  });
  const QvrResult r = made(h, rc, QVR_OP_GROUP_LIST);
  // Set only after success, so a failed load is tried again by the next call, while a successful
  // load of no groups still counts as loaded.
  if (r.severity == QVR_SEV_OK) c->groupsLoaded = 1;
  return finish(result, r);
}

int32_t QvrCs_GetGroupListCount(QvrHandle* handle) {
  QvrAdminCaches* c = caches(selfOf(handle));
  return c != nullptr ? c->groupCount : 0;
}

// Gives null for an empty list as well as for a handle without caches. The list is not loaded on
// demand, so QvrCs_LoadGroups has to come first.
QvrGroupEntry* QvrCs_FirstGroup(QvrHandle* handle) {
  return QvrCs_GetGroupListCount(handle) > 0 ? QvrCs_FirstCachedGroup(selfOf(handle)) : nullptr;
}

QvrGroupEntry* QvrCs_NextGroup(QvrGroupEntry* entry) {
  QvrGroupEntry* e = selfOf(entry);
  return e != nullptr ? e->next : nullptr;
}

const char* QvrCs_GetGroupName(QvrGroupEntry* entry) {
  QvrGroupEntry* e = selfOf(entry);
  return e != nullptr && e->group != nullptr ? e->group->name : nullptr;
}

// Answers 0 when the entry or its record is missing. The record holds the id unsigned, so it is
// cast back to the signed form callers use.
int32_t QvrCs_GetGroupGid(QvrGroupEntry* entry) {
  QvrGroupEntry* e = selfOf(entry);
  return e != nullptr && e->group != nullptr ? static_cast<int32_t>(e->group->gid) : 0;
}

// The caller gets a pointer to the fields inside the entry, not a copy. The name and description
// in turn point to the record's text, so all of it is usable only while the entry and its record
// stay in place, and the next call on this entry writes the same structure again.
void QvrCs_GetGroupFields(QvrGroupEntry* entry, QvrGroupFields** out) {
  QvrGroupEntry* e = selfOf(entry);
  if (out == nullptr) return;
  *out = nullptr;
  if (e == nullptr || e->group == nullptr) return;
  e->fields.gid = static_cast<int32_t>(e->group->gid);
  e->fields.name = e->group->name;
  e->fields.description = e->group->description;
  e->fields.ownerId = static_cast<int32_t>(e->group->ownerUid);
  *out = &e->fields;
}

// The group text restricts the request while the entry receives the members, and nothing here
// compares the two. The caller must pass the text for the same group, or the members end up under
// the wrong entry.
QvrResult QvrCs_LoadGroupMembers(QvrResult* result, QvrHandle* handle, QvrGroupEntry* entry, const char* group) {
  QvrHandle* h = selfOf(handle);
  QvrGroupEntry* e = selfOf(entry);
  QvrAdminCaches* c = caches(h);
  if (c == nullptr || e == nullptr) return noHandle(result);
  if (e->membersLoaded != 0) return finish(result, made(h, QVR_RC_OK, QVR_OP_ADMIN_USER_LIST));
  // QvrCs_OnGroupMemberItem receives only the handle and the record, so this is how it learns
  // which entry to fill. Without it the callback turns members away.
  c->currentGroup = e;
  const QvrReqRc rc = runRequest(h, false, [&](QvrSession* s) {
    return QvrReq_ListUsers(s, nullptr, group, 0, 0, QvrCs_OnGroupMemberItem);
  });
  const QvrResult r = made(h, rc, QVR_OP_ADMIN_USER_LIST);
  if (r.severity == QVR_SEV_OK) e->membersLoaded = 1;
  return finish(result, r);
}

// Null can mean that the group has no members or that they have not been loaded yet.
QvrGroupMemberNode* QvrCs_FirstGroupMember(QvrGroupEntry* entry) {
  QvrGroupEntry* e = selfOf(entry);
  return e != nullptr ? e->firstMember : nullptr;
}

QvrGroupMemberNode* QvrCs_NextGroupMember(QvrGroupMemberNode* node) {
  QvrGroupMemberNode* n = selfOf(node);
  return n != nullptr ? n->next : nullptr;
}

QvrResult QvrCs_AddGroup(QvrResult* result, QvrHandle* handle, const QvrGroupFields* fields) {
  QvrHandle* h = selfOf(handle);
  if (h == nullptr || fields == nullptr) return noHandle(result);
  QvrGroupInfo g = groupOf(*fields);
  const QvrReqRc rc = runRequest(h, false, [&](QvrSession* s) { return QvrReq_AddGroup(s, &g); });
  const QvrResult r = made(h, rc, QVR_OP_ADMIN_GROUP_ADD);
  // The request worked on g by address, so the cached group gets whatever g holds once the request
  // has returned, not a fresh conversion of the caller's fields.
  if (r.severity == QVR_SEV_OK) QvrCs_AppendGroup(h, &g);
  return finish(result, r);
}

QvrResult QvrCs_UpdateGroup(QvrResult* result, QvrHandle* handle, QvrGroupEntry* entry, const QvrGroupFields* fields,
                            int32_t previousOwner) {
  QvrHandle* h = selfOf(handle);
  QvrGroupEntry* e = selfOf(entry);
  if (h == nullptr || e == nullptr || fields == nullptr) return noHandle(result);
  // The record is built from the fields alone, with nothing merged from the entry. The caller must
  // therefore supply the gid and the values that are to stay the same, for example by starting
  // from QvrCs_GetGroupFields.
  QvrGroupInfo g = groupOf(*fields);
  const QvrReqRc rc =
      runRequest(h, false, [&](QvrSession* s) { return QvrReq_UpdateGroup(s, &g, previousOwner); });
  const QvrResult r = made(h, rc, QVR_OP_ADMIN_GROUP_UPDATE);
  if (r.severity == QVR_SEV_OK) QvrCs_SetGroupRecord(e, &g);
  return finish(result, r);
}

QvrResult QvrCs_DeleteGroup(QvrResult* result, QvrHandle* handle, QvrGroupEntry* entry) {
  QvrHandle* h = selfOf(handle);
  QvrGroupEntry* e = selfOf(entry);
  if (h == nullptr || e == nullptr) return noHandle(result);
  const QvrReqRc rc = runRequest(h, false, [&](QvrSession* s) { return QvrReq_DeleteGroup(s, e->group); });
  const QvrResult r = made(h, rc, QVR_OP_ADMIN_GROUP_DELETE);
  // Removal comes last because the request still reads the entry's record. After a success the
  // caller must not go on using the entry pointer.
  if (r.severity == QVR_SEV_OK) QvrCs_RemoveCachedGroup(h, e);
  return finish(result, r);
}

QvrResult QvrCs_RefreshGroup(QvrResult* result, QvrHandle* handle, QvrGroupEntry* entry) {
  QvrHandle* h = selfOf(handle);
  QvrGroupEntry* e = selfOf(entry);
  QvrAdminCaches* c = caches(h);
  if (c == nullptr || e == nullptr || e->group == nullptr) return noHandle(result);
  // The slot is shared by group and printer refreshes and carries no type, so each refresh sets it
  // just before its own request and clears it afterwards.
  c->refreshTarget = e;
  char gid[24];
  // The id is written in its signed form: a stored 4294967295 goes out as "-1". The longest value,
  // "-2147483648", takes 11 characters and a terminator, well within the 24 bytes.
  std::snprintf(gid, sizeof gid, "%ld", static_cast<long>(static_cast<int32_t>(e->group->gid)));
  const QvrReqRc rc = runRequest(h, false, [&](QvrSession* s) {
    return QvrReq_ListGroups(s, nullptr, gid, 0, 0, QvrCs_OnGroupRefreshItem);
  });
  // Cleared whatever rc is, so that no later callback writes to an entry that has since been
  // removed.
  c->refreshTarget = nullptr;
  return finish(result, made(h, rc, QVR_OP_GROUP_LIST));
}

QvrResult QvrCs_GetFreeGroupId(QvrResult* result, QvrHandle* handle, int32_t* out) {
  QvrHandle* h = selfOf(handle);
  if (h == nullptr || out == nullptr) return noHandle(result);
  const QvrReqRc rc = runRequest(h, false, [&](QvrSession* s) { return QvrReq_GetFreeGid(s, out); });
  return finish(result, made(h, rc, QVR_OP_GROUP_LIST));
}

// The user keeps its own record in the user entry, and the group's member list gets a separate
// one. If that copy cannot be allocated or taken, the result still reports success, because the
// membership itself was added; only the cached list lacks it.
QvrResult QvrCs_AddGroupMember(QvrResult* result, QvrHandle* handle, QvrGroupEntry* entry, QvrUserEntry* user) {
  QvrHandle* h = selfOf(handle);
  QvrGroupEntry* e = selfOf(entry);
  QvrUserEntry* u = selfOf(user);
  if (h == nullptr || e == nullptr || u == nullptr) return noHandle(result);
  const QvrReqRc rc =
      runRequest(h, false, [&](QvrSession* s) { return QvrReq_AddGroupMember(s, e->group, u->user); });
  const QvrResult r = made(h, rc, QVR_OP_ADMIN_MEMBER_ADD);
  if (r.severity == QVR_SEV_OK && u->user != nullptr) {
    auto* copy = static_cast<QvrUserInfo*>(std::malloc(sizeof(QvrUserInfo)));
    if (copy != nullptr) {
      std::memcpy(copy, u->user, sizeof *copy);
      // A null answer means the list did not take the copy, so it is still owned here and has to
      // be freed.
      if (QvrCs_TakeGroupMember(e, copy) == nullptr) QvrReq_FreeUserInfo(copy);
    }
  }
  return finish(result, r);
}

QvrResult QvrCs_RemoveGroupMember(QvrResult* result, QvrHandle* handle, QvrGroupEntry* entry, QvrUserEntry* user) {
  QvrHandle* h = selfOf(handle);
  QvrGroupEntry* e = selfOf(entry);
  QvrUserEntry* u = selfOf(user);
  if (h == nullptr || e == nullptr || u == nullptr) return noHandle(result);
  const QvrReqRc rc =
      runRequest(h, false, [&](QvrSession* s) { return QvrReq_DeleteGroupMember(s, e->group, u->user); });
  const QvrResult r = made(h, rc, QVR_OP_ADMIN_MEMBER_DELETE);
  // With no cached members, be it an empty group or one never loaded, there is nothing to drop.
  if (r.severity == QVR_SEV_OK && e->firstMember != nullptr) QvrCs_DropGroupMember(e, u);
  return finish(result, r);
}

int QvrCs_OnCachedGroupItem(void* handle, void* record) {
  return QvrCs_TakeGroup(static_cast<QvrHandle*>(handle), static_cast<QvrGroupInfo*>(record)) != nullptr ? 0 : 1;
}

// Answers 0 once the member list has taken the record and 1 otherwise, which leaves the record to
// the lister.
int QvrCs_OnGroupMemberItem(void* handle, void* record) {
  QvrAdminCaches* c = caches(selfOf(static_cast<QvrHandle*>(handle)));
  if (c == nullptr || c->currentGroup == nullptr) return 1;
  return QvrCs_TakeGroupMember(c->currentGroup, static_cast<QvrUserInfo*>(record)) != nullptr ? 0 : 1;
}

// Always answers 1: the record only serves as the source for the entry and is never kept, so
// QvrCs_SetGroupRecord must not hold on to the pointer.
int QvrCs_OnGroupRefreshItem(void* handle, void* record) {
  QvrAdminCaches* c = caches(selfOf(static_cast<QvrHandle*>(handle)));
  const auto* g = static_cast<const QvrGroupInfo*>(record);
  auto* target = c != nullptr ? static_cast<QvrGroupEntry*>(c->refreshTarget) : nullptr;
  // The gid is compared again so that a listed record of another group cannot overwrite the
  // target.
  if (target != nullptr && g != nullptr && target->group != nullptr && g->gid == target->group->gid) {
    QvrCs_SetGroupRecord(target, g);
  }
  return 1;
}

// ---- Server printers ------------------------------------------------------------

uint32_t QvrCs_GetServerPrinterId(QvrServerPrinter* printer) {
  QvrServerPrinter* p = selfOf(printer);
  return p != nullptr && p->printer != nullptr ? p->printer->pid : 0;
}

uint32_t QvrCs_GetPrinterPid(QvrServerPrinter* printer) { return QvrCs_GetServerPrinterId(printer); }

const char* QvrCs_GetServerPrinterDescription(QvrServerPrinter* printer) {
  QvrServerPrinter* p = selfOf(printer);
  return p != nullptr && p->printer != nullptr ? p->printer->description : nullptr;
}

// Returns nothing, so a missing printer shows only in that out is left untouched; likewise an
// unknown kind leaves out->kind as it was. Callers should initialise the structure. The texts are
// borrowed from the printer's record.
void QvrCs_GetPrinterFields(QvrServerPrinter* printer, QvrPrinterFields* out) {
  QvrServerPrinter* p = selfOf(printer);
  if (p == nullptr || p->printer == nullptr || out == nullptr) return;
  out->name = p->printer->name;
  out->description = p->printer->description;
  out->queue = p->printer->destination;
  if (storedKind(p->printer->kind)) out->kind = p->printer->kind;
}

QvrResult QvrCs_AddServerPrinter(QvrResult* result, QvrHandle* handle, const QvrPrinterFields* fields) {
  QvrHandle* h = selfOf(handle);
  if (h == nullptr || fields == nullptr) return noHandle(result);
  QvrPrinterInfo p = printerOf(*fields);
  const QvrReqRc rc = runRequest(h, false, [&](QvrSession* s) { return QvrReq_AddPrinter(s, &p); });
  const QvrResult r = made(h, rc, QVR_OP_ADMIN_ADD);
  if (r.severity == QVR_SEV_OK) QvrCs_AppendServerPrinter(h, &p);
  return finish(result, r);
}

QvrResult QvrCs_UpdateServerPrinter(QvrResult* result, QvrHandle* handle, QvrServerPrinter* printer,
                                    const QvrPrinterFields* fields) {
  QvrHandle* h = selfOf(handle);
  QvrServerPrinter* node = selfOf(printer);
  if (h == nullptr || node == nullptr || node->printer == nullptr || fields == nullptr) return noHandle(result);
  QvrPrinterInfo p = printerOf(*fields);
  // The caller's fields carry no pid, so it comes from the cached record. Without it the request
  // would go out with pid 0 instead of the printer's own.
  p.pid = node->printer->pid;
  const QvrReqRc rc = runRequest(h, false, [&](QvrSession* s) { return QvrReq_UpdatePrinter(s, &p); });
  const QvrResult r = made(h, rc, QVR_OP_ADMIN_UPDATE);
  if (r.severity == QVR_SEV_OK) QvrCs_SetPrinterRecord(node, &p);
  return finish(result, r);
}

QvrResult QvrCs_DeleteServerPrinter(QvrResult* result, QvrHandle* handle, QvrServerPrinter* printer) {
  QvrHandle* h = selfOf(handle);
  QvrServerPrinter* node = selfOf(printer);
  if (h == nullptr || node == nullptr) return noHandle(result);
  const QvrReqRc rc = runRequest(h, false, [&](QvrSession* s) { return QvrReq_DeletePrinter(s, node->printer); });
  const QvrResult r = made(h, rc, QVR_OP_ADMIN_DELETE);
  // As with groups, the node goes only after the request has used its record, and the caller's
  // pointer is finished with after a success.
  if (r.severity == QVR_SEV_OK) QvrCs_RemoveServerPrinter(h, node);
  return finish(result, r);
}

// The request lists printers without a restriction, and the callback picks out the one with the
// matching pid. If none matches, the cached record stays as it was and the result still follows rc
// alone, so success does not prove that the printer exists.
QvrResult QvrCs_RefreshServerPrinter(QvrResult* result, QvrHandle* handle, QvrServerPrinter* printer) {
  QvrHandle* h = selfOf(handle);
  QvrServerPrinter* node = selfOf(printer);
  QvrAdminCaches* c = caches(h);
  if (c == nullptr || node == nullptr) return noHandle(result);
  c->refreshTarget = node;
  const QvrReqRc rc =
      runRequest(h, false, [](QvrSession* s) { return QvrReq_ListPrinters(s, QvrCs_OnPrinterRefreshItem); });
  c->refreshTarget = nullptr;
  return finish(result, made(h, rc, QVR_OP_PRINTERS));
}

QvrResult QvrCs_LoadPrinterPerms(QvrResult* result, QvrHandle* handle, QvrServerPrinter* printer) {
  QvrHandle* h = selfOf(handle);
  QvrServerPrinter* node = selfOf(printer);
  QvrAdminCaches* c = caches(h);
  if (c == nullptr || node == nullptr) return noHandle(result);
  // Tells QvrCs_OnPrinterPermItem which printer receives the ids. Unlike the group lists there is
  // no loaded flag, so each call sends a request.
  c->currentPrinter = node;
  const QvrReqRc rc = runRequest(
      h, false, [&](QvrSession* s) { return QvrReq_ListPrinterPerms(s, node->printer, QvrCs_OnPrinterPermItem); });
  return finish(result, made(h, rc, QVR_OP_PRINTERS));
}

int32_t QvrCs_GetPrinterPermCount(QvrServerPrinter* printer) {
  QvrServerPrinter* p = selfOf(printer);
  return p != nullptr ? p->permCount : 0;
}

uint32_t QvrCs_GetPrinterPerm(QvrServerPrinter* printer, int32_t index) {
  QvrServerPrinter* p = selfOf(printer);
  // With permCount 3 the valid indexes are 0 to 2; index 3 or a negative one answers 0 instead of
  // reading outside the array.
  return p != nullptr && index >= 0 && index < p->permCount ? p->permIds[index] : 0;
}

namespace {

// Adding and deleting share this path and differ only in the request and the operation code. The
// printer's cached ids are not changed here in either case.
QvrResult printerPermRequest(QvrResult* result, QvrHandle* handle, QvrServerPrinter* printer,
                             QvrUserEntry* holderUser, QvrGroupEntry* holderGroup, bool add) {
  QvrHandle* h = selfOf(handle);
  QvrServerPrinter* node = selfOf(printer);
  if (h == nullptr || node == nullptr) return noHandle(result);
  QvrUserEntry* hu = selfOf(holderUser);
  // A user wins over a group when both are given. A user entry sends its user and no group, a
  // group entry alone sends no user and its group, and neither sends the blank user and no group.
  QvrGroupEntry* hg = hu == nullptr ? selfOf(holderGroup) : nullptr;
  // With neither holder a blank user stands for the printer's default entry.
  QvrUserInfo blank{};
  QvrUserInfo* user = hu != nullptr ? hu->user : (hg == nullptr ? &blank : nullptr);
  QvrGroupInfo* group = hg != nullptr ? hg->group : nullptr;
  const QvrReqRc rc = runRequest(h, false, [&](QvrSession* s) {
    return add ? QvrReq_AddPrinterPerm(s, node->printer, user, group)
               : QvrReq_DeletePrinterPerm(s, node->printer, user, group);
  });
  return finish(result, made(h, rc, add ? QVR_OP_ADMIN_ADD : QVR_OP_ADMIN_DELETE));
}

}  // namespace

QvrResult QvrCs_AddPrinterPerm(QvrResult* result, QvrHandle* handle, QvrServerPrinter* printer,
                               QvrUserEntry* holderUser, QvrGroupEntry* holderGroup) {
  return printerPermRequest(result, handle, printer, holderUser, holderGroup, true);
}

QvrResult QvrCs_DeletePrinterPerm(QvrResult* result, QvrHandle* handle, QvrServerPrinter* printer,
                                  QvrUserEntry* holderUser, QvrGroupEntry* holderGroup) {
  return printerPermRequest(result, handle, printer, holderUser, holderGroup, false);
}

int QvrCs_OnPrinterRefreshItem(void* handle, void* record) {
  QvrAdminCaches* c = caches(selfOf(static_cast<QvrHandle*>(handle)));
  const auto* p = static_cast<const QvrPrinterInfo*>(record);
  auto* target = c != nullptr ? static_cast<QvrServerPrinter*>(c->refreshTarget) : nullptr;
  // Since the whole printer list comes past, this test is what selects the target; the other
  // records are just handed back.
  if (target != nullptr && p != nullptr && target->printer != nullptr && p->pid == target->printer->pid) {
    QvrCs_SetPrinterRecord(target, p);
  }
  return 1;
}

// The item here is a plain id, so there is no record to keep or free. The answer is the length of
// the list after the append, 3 when it then holds three ids, and it is raised to 1 if the count is
// not positive, so it is never 0.
int QvrCs_OnPrinterPermItem(void* handle, int32_t id) {
  QvrAdminCaches* c = caches(selfOf(static_cast<QvrHandle*>(handle)));
  if (c == nullptr || c->currentPrinter == nullptr) return 1;
  QvrCs_AppendPrinterPerm(c->currentPrinter, static_cast<uint32_t>(id));
  const int32_t count = c->currentPrinter->permCount;
  return count > 0 ? count : 1;
}

// ---- Folder by name ---------------------------------------------------------------

QvrResult QvrCs_LoadFolderByName(QvrResult* result, QvrHandle* handle, const char* name) {
  QvrHandle* h = selfOf(handle);
  if (h == nullptr || !QvrCs_IsLiveHandle(h)) return finish(result, made(h, QVR_RC_OK, QVR_OP_FOLDER));
  if (name == nullptr) return finish(result, made(h, QVR_RC_FAILURE, QVR_OP_FOLDER));
  // A folder already in the list needs no request, so its cached state is not renewed by this
  // call.
  if (QvrCs_FolderListHas(h, name)) return finish(result, made(h, QVR_RC_OK, QVR_OP_FOLDER));
  std::string restriction;
  // Building the text can run out of memory, and the exception must not leave a function with C
  // linkage.
  try {
    restriction = folderRestriction(name);
  } catch (...) {
    return finish(result, made(h, QVR_RC_NO_MEMORY, QVR_OP_FOLDER));
  }
  FolderLookup look{h, name};
  const char* in = h->session.logonInfo != nullptr ? h->session.logonInfo->inList : nullptr;
  QvrSession* s = &h->session;
  void* savedCookie = s->callbackCookie;
  // The callbacks of the other listings here read their cookie as the handle, while onNamedFolder
  // expects a FolderLookup. The old value must be back in place before another listing runs, and
  // before look goes out of scope.
  s->callbackCookie = &look;
  const QvrReqRc rc = QvrReq_ListFolders(s, in, restriction.c_str(), nullptr, onNamedFolder);
  s->callbackCookie = savedCookie;
  QvrResult r = made(h, rc, QVR_OP_FOLDER);
  // Whatever the list held before, a folder that is still not there is not
  // there: the caller must not go on as if it were.
  if (r.severity == QVR_SEV_OK && !QvrCs_FolderListHas(h, name)) {
    // The request itself succeeded, so the severity has to be raised by hand. The separate reason
    // lets the caller tell a folder that was not listed from a request that failed.
    r.severity = QVR_SEV_ERROR;
    r.reason = QVR_REASON_FOLDER_NOT_LISTED;
  }
  return finish(result, r);
}

}  // extern "C"
