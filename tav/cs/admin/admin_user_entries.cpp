// The administration entry points of users: the user cache loaded once per
// logon, each user's groups and the permission rows held on him, and the
// add, update, delete and refresh that keep the cache in step with what the
// server accepted.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string.h>

#include "tav/cs/admin/admin_entries.h"
#include "tav/cs/admin/qvradmcache.h"
#include "tav/cs/admin/qvradmreq.h"
#include "tav/cs/wire/qvrcatreq.h"
#include "tav/cs/wire/qvrlogon.h"

using namespace ostrell::admin;

// Both conversions below walk this one table, so they stay inverse to each other bit by bit. Five
// pairs have the same bit on both sides, but 32 goes with 64 and 64 with 128. The value 64 thus
// means different things on the two sides, and an authority word must never cross over without
// conversion.
extern "C" const QvrAdmAuthorityPair QvrAdm_AuthorityMap[QVR_ADM_AUTHORITY_PAIRS] = {
    {1, 1}, {16, 16}, {2, 2}, {8, 8}, {4, 4}, {32, 64}, {64, 128}};

namespace ostrell::admin {

// Gives the result both ways, through the pointer and as the return value; a caller that wants
// only the return value may pass null.
QvrResult finish(QvrResult* result, const QvrResult& r) {
  if (result != nullptr) *result = r;
  return r;
}

// The common answer to a missing argument. It is built without a handle, so it works even when the
// handle itself is what is missing.
QvrResult noHandle(QvrResult* result) { return finish(result, QvrCs_MakeResult(nullptr, QVR_RC_FAILURE, QVR_OP_NONE)); }

// Turns the password detail of an add or update into the reason shown to the user. Results that
// are not refusals pass through untouched, so a detail code alone never makes a success look like
// an error.
void applyPasswordRule(QvrResult& r, QvrHandle* h, int32_t rule, bool copyAdd) {
  if (r.severity != QVR_SEV_REFUSED) return;
  switch (rule) {
    case QVR_ADD_USER_PASSWORD_OK:
      // The password was not the cause according to the detail code: a copying add then shows no
      // reason at all, any other call the general password refusal.
      r.reason = copyAdd ? QVR_REASON_NONE : QVR_REASON_PASSWORD_REFUSED;
      break;
    case QVR_ADD_USER_PASSWORD_TOO_SHORT: {
      r.reason = QVR_REASON_PASSWORD_TOO_SHORT;
      // The message gets the minimum length through a pointer into the session's parameters, not
      // as a copy. The result in turn points at the handle's inserts, so it is usable only while
      // the handle lives and its inserts are not filled anew.
      QvrInsert& in = h->inserts[0];
      if (h->session.systemParms != nullptr) {
        in.value = reinterpret_cast<uintptr_t>(&h->session.systemParms->passwdMinLen);
        in.type = QVR_INSERT_INT16_PTR;
      } else {
        // Without system parameters there is nothing to point at, so the insert is a plain number
        // 0.
        in.value = 0;
        in.type = QVR_INSERT_NUMBER;
      }
      r.inserts = h->inserts;
      break;
    }
    case QVR_ADD_USER_EXIT_REFUSED:
      r.reason = QVR_REASON_PASSWORD_RULE;
      break;
    default:
      break;
  }
}

}  // namespace ostrell::admin

namespace {

// A user record that may hold a typed password: wiped before it is freed.
struct WipeUser {
  // Uses explicit_bzero because a compiler may drop an ordinary memset on memory that is freed
  // right after. std::free matches the calloc in recordOf.
  void operator()(QvrUserInfo* u) const {
    if (u == nullptr) return;
    explicit_bzero(u->password, sizeof u->password);
    std::free(u);
  }
};
using UserRecord = std::unique_ptr<QvrUserInfo, WipeUser>;

// Collects the server bit of each pair whose client bit is set. Bits without a pair are dropped:
// 265, which is 256 + 8 + 1, becomes 9.
uint16_t serverAuthority(uint16_t client) {
  uint16_t out = 0;
  for (const QvrAdmAuthorityPair& p : QvrAdm_AuthorityMap) {
    if ((client & p.client) != 0) out = static_cast<uint16_t>(out | p.server);
  }
  return out;
}

// The way back from serverAuthority, with one exception: the system bit is tested first and hides
// all the others.
uint16_t clientAuthority(uint16_t server) {
  // A system administrator shows as that alone: the pages grant him everything.
  if ((server & QVR_ADM_AUTH_SYSTEM) != 0) return QVR_ADM_AUTH_SYSTEM;
  uint16_t out = 0;
  for (const QvrAdmAuthorityPair& p : QvrAdm_AuthorityMap) {
    if ((server & p.server) != 0) out = static_cast<uint16_t>(out | p.client);
  }
  return out;
}

// Takes the first printer whose name matches exactly, case included. 0 means no match, and it is
// also the value of a user without a default printer, so callers cannot tell the two apart.
uint32_t pidOfPrinterName(QvrHandle* h, const char* name) {
  for (QvrServerPrinter* p = QvrCs_GetFirstServerPrinter(h); p != nullptr; p = QvrCs_GetNextServerPrinter(p)) {
    if (p->printer != nullptr && std::strcmp(p->printer->name, name) == 0) return p->printer->pid;
  }
  return 0;
}

// The record a view describes; NULL without memory.
UserRecord recordOf(QvrHandle* h, const QvrUserFields& f) {
  // The zeroed memory matters: pid is set below only when the view names a printer, and otherwise
  // has to read as 0.
  UserRecord u(static_cast<QvrUserInfo*>(std::calloc(1, sizeof(QvrUserInfo))));
  if (!u) return u;
  take(u->userId, f.userId != nullptr ? f.userId : "");
  u->uid = static_cast<uint32_t>(f.userNumber);
  u->timeout = f.timeOut;
  take(u->password, f.password);
  take(u->description, f.description);
  take(u->acctInfo, f.accountInfo);
  take(u->name, f.name);
  take(u->company, f.company);
  take(u->title, f.title);
  take(u->dept, f.department);
  take(u->building, f.building);
  take(u->room, f.room);
  take(u->addr1, f.address[0]);
  take(u->addr2, f.address[1]);
  take(u->addr3, f.address[2]);
  take(u->addr4, f.address[3]);
  take(u->phone, f.phone);
  take(u->fax, f.fax);
  take(u->coverPage, f.coverPage);
  // The view holds client bits and the record server bits; QvrCs_GetUserFields converts the other
  // way.
  u->admin = serverAuthority(f.authority);
  if (f.defaultPrinter != nullptr) u->pid = pidOfPrinterName(h, f.defaultPrinter);
  return u;
}

}  // namespace

extern "C" {

// The session is a part of the handle, so the pointer is valid only as long as the handle and must
// not be freed.
QvrSession* QvrCs_GetSession(QvrHandle* handle) {
  QvrHandle* h = selfOf(handle);
  return h != nullptr ? &h->session : nullptr;
}

// ---- The cache -----------------------------------------------------------------

QvrResult QvrCs_LoadUsers(QvrResult* result, QvrHandle* handle) {
  QvrHandle* h = selfOf(handle);
  QvrAdminCaches* c = h != nullptr ? caches(h) : nullptr;
  if (c == nullptr) return noHandle(result);
  // A cache that is already filled answers OK without a request, so calling this again is cheap
  // and adds no second set of entries.
  if (c->usersLoaded != 0) return finish(result, made(h, QVR_RC_OK, QVR_OP_ADMIN_USER_LIST));
  // The entries are built while the request runs: each record goes to QvrCs_OnCachedUserItem,
  // which puts it into the handle's cache.
  const QvrReqRc rc = runRequest(h, false, [](QvrSession* s) {
    return QvrReq_ListUsers(s, nullptr, nullptr, 0, 0, QvrCs_OnCachedUserItem);
  });
  const QvrResult r = made(h, rc, QVR_OP_ADMIN_USER_LIST);
  // The flag is set only after a complete list. After a failure the next call asks the server
  // again.
  if (r.severity == QVR_SEV_OK) c->usersLoaded = 1;
  return finish(result, r);
}

// Reads the cache as it stands and does not load it: 0 can mean no users, no load yet or no
// handle.
int32_t QvrCs_GetUserListCount(QvrHandle* handle) {
  QvrHandle* h = selfOf(handle);
  QvrAdminCaches* c = h != nullptr ? caches(h) : nullptr;
  return c != nullptr ? c->userCount : 0;
}

QvrUserEntry* QvrCs_FirstUser(QvrHandle* handle) {
  return QvrCs_GetUserListCount(handle) > 0 ? QvrCs_FirstCachedUser(selfOf(handle)) : nullptr;
}

QvrUserEntry* QvrCs_NextUser(QvrUserEntry* entry) {
  QvrUserEntry* e = selfOf(entry);
  return e != nullptr ? e->next : nullptr;
}

// Points into the cached record and is no copy, so it must not be kept beyond changes to the
// entry.
const char* QvrCs_GetUserName(QvrUserEntry* entry) {
  QvrUserEntry* e = selfOf(entry);
  return e != nullptr && e->user != nullptr ? e->user->userId : nullptr;
}

// 0 also stands for a missing entry or record. The number is shown as signed, so 4294967295 comes
// back as -1.
int32_t QvrCs_GetUserUid(QvrUserEntry* entry) {
  QvrUserEntry* e = selfOf(entry);
  return e != nullptr && e->user != nullptr ? static_cast<int32_t>(e->user->uid) : 0;
}

// Fills the one view stored in the entry and returns its address. The texts point into the cached
// record, so nothing is to be freed, and a second call for the same entry overwrites the first
// view.
QvrUserFields* QvrCs_GetUserFields(QvrUserEntry* entry) {
  QvrUserEntry* e = selfOf(entry);
  if (e == nullptr || e->user == nullptr) return nullptr;
  QvrUserInfo* u = e->user;
  QvrUserFields& f = e->fields;
  // Clears what an earlier call left. Otherwise a user whose pid has become 0 would still show his
  // former default printer.
  f = QvrUserFields{};
  f.userId = u->userId;
  f.password = u->password;
  f.description = u->description;
  f.accountInfo = u->acctInfo;
  f.name = u->name;
  f.company = u->company;
  f.title = u->title;
  f.department = u->dept;
  f.building = u->building;
  f.room = u->room;
  f.address[0] = u->addr1;
  f.address[1] = u->addr2;
  f.address[2] = u->addr3;
  f.address[3] = u->addr4;
  f.phone = u->phone;
  f.fax = u->fax;
  f.coverPage = u->coverPage;
  f.authority = clientAuthority(u->admin);
  f.userNumber = static_cast<int32_t>(u->uid);
  f.timeOut = u->timeout;
  if (u->pid != 0) {
    // Stays in place when no server printer has the user's pid. It is static because the view
    // keeps the pointer after this function returns; QvrCs_UpdateUser recognises the text when the
    // view comes back.
    static char unknown[] = QVR_ADM_UNKNOWN_ID;
    f.defaultPrinter = unknown;
    for (QvrServerPrinter* p = QvrCs_GetFirstServerPrinter(e->handle); p != nullptr;
         p = QvrCs_GetNextServerPrinter(p)) {
      if (p->printer != nullptr && p->printer->pid == u->pid) {
        f.defaultPrinter = p->printer->name;
        break;
      }
    }
  }
  return &f;
}

QvrResult QvrCs_LoadUserGroups(QvrResult* result, QvrHandle* handle, QvrUserEntry* entry, const char* userId) {
  QvrHandle* h = selfOf(handle);
  QvrUserEntry* e = selfOf(entry);
  QvrAdminCaches* c = h != nullptr ? caches(h) : nullptr;
  if (c == nullptr || e == nullptr) return noHandle(result);
  if (e->groupsLoaded != 0) return finish(result, made(h, QVR_RC_OK, QVR_OP_GROUP_LIST));
  // The item callback gets only the handle and a record, so the entry that takes the groups is
  // passed through the cache. It must be set before the request. The permission load uses the same
  // field, so the two must not run inside each other.
  c->currentUser = e;
  const QvrReqRc rc = runRequest(h, false, [&](QvrSession* s) {
    // The server is asked for the userId given, while the groups are stored at the entry: the
    // caller has to pass the id of that same user.
    return QvrReq_ListGroups(s, userId, nullptr, 0, 0, QvrCs_OnUserGroupItem);
  });
  const QvrResult r = made(h, rc, QVR_OP_GROUP_LIST);
  if (r.severity == QVR_SEV_OK) e->groupsLoaded = 1;
  return finish(result, r);
}

// Null before the groups are loaded as well as for a user without groups; groupsLoaded is what
// tells the two apart.
QvrUserGroupNode* QvrCs_FirstUserGroup(QvrUserEntry* entry) {
  QvrUserEntry* e = selfOf(entry);
  return e != nullptr ? e->firstGroup : nullptr;
}

QvrUserGroupNode* QvrCs_NextUserGroup(QvrUserGroupNode* node) {
  QvrUserGroupNode* n = selfOf(node);
  return n != nullptr ? n->next : nullptr;
}

// ---- Changes -------------------------------------------------------------------

QvrResult QvrCs_AddUser(QvrResult* result, QvrHandle* handle, const QvrUserFields* fields, int copy) {
  QvrHandle* h = selfOf(handle);
  if (h == nullptr || fields == nullptr) return noHandle(result);
  UserRecord u = recordOf(h, *fields);
  if (!u) return finish(result, made(h, QVR_RC_NO_MEMORY, QVR_OP_ADMIN_USER_ADD));
  int32_t rule = QVR_ADD_USER_PASSWORD_OK;
  // The request reports through rule why a password was turned down; rule keeps its OK value if
  // the request does not set it.
  const QvrReqRc rc = runRequest(h, copy != 0, [&](QvrSession* s) { return QvrReq_AddUser(s, u.get(), &rule); });
  QvrResult r = made(h, rc, QVR_OP_ADMIN_USER_ADD);
  if (r.severity == QVR_SEV_OK) {
    // The cache follows only after the server accepted the user. The record still belongs to u,
    // which wipes and frees it on return, so this pointer must not be kept beyond the call.
    QvrCs_AppendUser(h, u.get());
  } else {
    applyPasswordRule(r, h, rule, copy != 0);
  }
  return finish(result, r);
}

QvrResult QvrCs_UpdateUser(QvrResult* result, QvrHandle* handle, QvrUserEntry* entry, const QvrUserFields* fields,
                           const char* newPassword, int passwordChanged) {
  QvrHandle* h = selfOf(handle);
  QvrUserEntry* e = selfOf(entry);
  if (h == nullptr || e == nullptr || e->user == nullptr || fields == nullptr) return noHandle(result);
  UserRecord u = recordOf(h, *fields);
  if (!u) return finish(result, made(h, QVR_RC_NO_MEMORY, QVR_OP_USER_UPDATE));
  // A printer shown as unknown cannot be found by name, so recordOf has set pid to 0. The old
  // number is restored: a user with pid 7 and no such printer in the list keeps 7 when only his
  // phone is changed.
  if (fields->defaultPrinter != nullptr && std::strcmp(fields->defaultPrinter, QVR_ADM_UNKNOWN_ID) == 0) {
    u->pid = e->user->pid;
  }
  int32_t detail = QVR_UPDATE_OK;
  // Null tells the request that the password stays as it is, whatever newPassword holds.
  const char* sent = passwordChanged != 0 ? newPassword : nullptr;
  const QvrReqRc rc =
      runRequest(h, false, [&](QvrSession* s) { return QvrReq_UpdateUser(s, u.get(), sent, &detail); });
  QvrResult r = made(h, rc, QVR_OP_USER_UPDATE);
  if (r.severity == QVR_SEV_OK) {
    // The record sent carries the password typed on the sheet: the cache
    // keeps no password in clear.
    explicit_bzero(u->password, sizeof u->password);
    // Has to follow both the request, which still needed the password, and the wipe. A refused
    // update does not get here and leaves the cached record as it was.
    QvrCs_SetUserRecord(e, u.get());
  } else {
    applyPasswordRule(r, h, detail, false);
  }
  return finish(result, r);
}

QvrResult QvrCs_DeleteUser(QvrResult* result, QvrHandle* handle, QvrUserEntry* entry) {
  QvrHandle* h = selfOf(handle);
  QvrUserEntry* e = selfOf(entry);
  if (h == nullptr || e == nullptr) return noHandle(result);
  const QvrReqRc rc = runRequest(h, false, [&](QvrSession* s) { return QvrReq_DeleteUser(s, e->user); });
  const QvrResult r = made(h, rc, QVR_OP_ADMIN_USER_DELETE);
  // The entry leaves the cache only once the server has deleted the user. After a failure it stays
  // and the caller may try again.
  if (r.severity == QVR_SEV_OK) QvrCs_RemoveCachedUser(h, e);
  return finish(result, r);
}

QvrResult QvrCs_RefreshUser(QvrResult* result, QvrHandle* handle, QvrUserEntry* entry, int copy) {
  QvrHandle* h = selfOf(handle);
  QvrUserEntry* e = selfOf(entry);
  QvrAdminCaches* c = h != nullptr ? caches(h) : nullptr;
  if (c == nullptr || e == nullptr || e->user == nullptr) return noHandle(result);
  // Tells QvrCs_OnUserRefreshItem which entry to renew, since the callback receives only the
  // handle and a record.
  c->refreshTarget = e;
  char uid[24];
  // The list request takes the user as text. The number is written as signed, so 4294967295 is
  // sent as "-1"; the longest value, "-2147483648", needs 12 bytes with its terminator.
  std::snprintf(uid, sizeof uid, "%ld", static_cast<long>(static_cast<int32_t>(e->user->uid)));
  const QvrReqRc rc = runRequest(h, copy != 0, [&](QvrSession* s) {
    return QvrReq_ListUsers(s, uid, nullptr, 0, 0, QvrCs_OnUserRefreshItem);
  });
  // Cleared after success and failure alike, so that no later callback writes into an entry whose
  // refresh is over.
  c->refreshTarget = nullptr;
  return finish(result, made(h, rc, QVR_OP_ADMIN_USER_LIST));
}

// The request writes the number straight to out, so the value counts only when the result is OK.
QvrResult QvrCs_GetFreeUserId(QvrResult* result, QvrHandle* handle, int32_t* out) {
  QvrHandle* h = selfOf(handle);
  if (h == nullptr || out == nullptr) return noHandle(result);
  const QvrReqRc rc = runRequest(h, false, [&](QvrSession* s) { return QvrReq_GetFreeUid(s, out); });
  return finish(result, made(h, rc, QVR_OP_ADMIN_USER_LIST));
}

// ---- Permission rows held on a user ------------------------------------------

QvrResult QvrCs_LoadIdPerms(QvrResult* result, QvrHandle* handle, QvrUserEntry* entry) {
  QvrHandle* h = selfOf(handle);
  QvrUserEntry* e = selfOf(entry);
  QvrAdminCaches* c = h != nullptr ? caches(h) : nullptr;
  if (c == nullptr || e == nullptr || e->user == nullptr) return noHandle(result);
  // Names the entry that QvrCs_OnIdPermItem adds its rows to, and so has to be set before the
  // request starts.
  c->currentUser = e;
  const int32_t uid = static_cast<int32_t>(e->user->uid);
  const QvrReqRc rc = runRequest(h, false, [&](QvrSession* s) { return QvrReq_ListIdPerms(s, uid, QvrCs_OnIdPermItem); });
  return finish(result, made(h, rc, QVR_OP_ADMIN_USER_LIST));
}

int32_t QvrCs_GetIdPermCount(QvrUserEntry* entry) {
  QvrUserEntry* e = selfOf(entry);
  return e != nullptr ? e->idPermCount : 0;
}

void QvrCs_GetIdPerm(QvrIdPermRow* row, QvrUserEntry* entry, int32_t index) {
  if (row == nullptr) return;
  QvrUserEntry* e = selfOf(entry);
  *row = QvrIdPermRow{};
  // Valid indexes run from 0 to idPermCount - 1. With 3 rows, index 2 copies the last one, while 3
  // or -1 leaves the row cleared above.
  if (e != nullptr && index >= 0 && index < e->idPermCount) *row = e->idPerms[index];
}

namespace {

enum class IdPermOp { Add, Update, Delete };

// The common path of the three permission changes. It only sends the request: the rows cached at
// the entry are not touched and show the change only after they are loaded again.
QvrResult idPermRequest(QvrResult* result, QvrHandle* handle, QvrUserEntry* entry, QvrUserEntry* holderUser,
                        QvrGroupEntry* holderGroup, uint32_t perms, IdPermOp op) {
  QvrHandle* h = selfOf(handle);
  QvrUserEntry* e = selfOf(entry);
  if (h == nullptr || e == nullptr) return noHandle(result);
  QvrUserEntry* hu = selfOf(holderUser);
  // The holder is a user or a group, never both: when a user entry is given, the group is ignored.
  QvrGroupEntry* hg = hu == nullptr ? selfOf(holderGroup) : nullptr;
  QvrUserInfo* userHolder = hu != nullptr ? hu->user : nullptr;
  QvrGroupInfo* groupHolder = hg != nullptr ? hg->group : nullptr;
  const QvrReqRc rc = runRequest(h, false, [&](QvrSession* s) {
    switch (op) {
      case IdPermOp::Add: return QvrReq_AddIdPerm(s, e->user, userHolder, groupHolder, perms);
      case IdPermOp::Update: return QvrReq_UpdateIdPerm(s, e->user, userHolder, groupHolder, perms);
      // Leaves the switch for the delete call below it, which takes no permission bits. In this
      // way the lambda returns a value on every path.
      case IdPermOp::Delete: break;
    }
    return QvrReq_DeleteIdPerm(s, e->user, userHolder, groupHolder);
  });
  // An update reports under the same operation code as an add; only the delete has its own.
  return finish(result, made(h, rc, op == IdPermOp::Delete ? QVR_OP_ADMIN_DELETE : QVR_OP_ADMIN_ADD));
}

}  // namespace

QvrResult QvrCs_AddIdPerm(QvrResult* result, QvrHandle* handle, QvrUserEntry* entry, QvrUserEntry* holderUser,
                          QvrGroupEntry* holderGroup, uint32_t perms) {
  return idPermRequest(result, handle, entry, holderUser, holderGroup, perms, IdPermOp::Add);
}

QvrResult QvrCs_UpdateIdPerm(QvrResult* result, QvrHandle* handle, QvrUserEntry* entry, QvrUserEntry* holderUser,
                             QvrGroupEntry* holderGroup, uint32_t perms) {
  return idPermRequest(result, handle, entry, holderUser, holderGroup, perms, IdPermOp::Update);
}

QvrResult QvrCs_DeleteIdPerm(QvrResult* result, QvrHandle* handle, QvrUserEntry* entry, QvrUserEntry* holderUser,
                             QvrGroupEntry* holderGroup) {
  // The 0 only fills the parameter; the delete request does not receive it.
  return idPermRequest(result, handle, entry, holderUser, holderGroup, 0, IdPermOp::Delete);
}

// ---- Item callbacks ----------------------------------------------------------------

int QvrCs_OnCachedUserItem(void* handle, void* record) {
  // The answer tells whether the record was taken over: 0 when the cache kept it, 1 when it did
  // not.
  return QvrCs_TakeUser(static_cast<QvrHandle*>(handle), static_cast<QvrUserInfo*>(record)) != nullptr ? 0 : 1;
}

int QvrCs_OnUserGroupItem(void* handle, void* record) {
  QvrAdminCaches* c = caches(selfOf(static_cast<QvrHandle*>(handle)));
  // Without an entry to receive the group, the record is reported as not taken.
  if (c == nullptr || c->currentUser == nullptr) return 1;
  return QvrCs_TakeUserGroup(c->currentUser, static_cast<QvrGroupInfo*>(record)) != nullptr ? 0 : 1;
}

int QvrCs_OnIdPermItem(void* handle, void* record) {
  QvrAdminCaches* c = caches(selfOf(static_cast<QvrHandle*>(handle)));
  const auto* perm = static_cast<const QvrIdPerm*>(record);
  if (c != nullptr && c->currentUser != nullptr && perm != nullptr) {
    // Only the three numbers are copied into a row, so nothing refers to the record afterwards and
    // the answer is 1, not taken, in every case.
    const QvrIdPermRow row{perm->targetId, perm->holderId, perm->perms};
    QvrCs_AppendIdPerm(c->currentUser, &row);
  }
  return 1;
}

int QvrCs_OnUserRefreshItem(void* handle, void* record) {
  QvrAdminCaches* c = caches(selfOf(static_cast<QvrHandle*>(handle)));
  const auto* u = static_cast<const QvrUserInfo*>(record);
  auto* target = c != nullptr ? static_cast<QvrUserEntry*>(c->refreshTarget) : nullptr;
  // The number is compared again before anything is written: a record of another user is passed
  // over, and the entry keeps its old data if no match arrives.
  if (target != nullptr && u != nullptr && target->user != nullptr && u->uid == target->user->uid) {
    QvrCs_SetUserRecord(target, u);
  }
  return 1;
}

}  // extern "C"
