// The requests of users, groups, memberships and id permissions, and the
// free-id search. The local branch judges group ownership by the owner the
// group table holds: the caller's record can name any owner it likes.
#include <strings.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "tav/cs/admin/admin_frame.h"
#include "tav/cs/admin/qvradmdefs.h"
#include "tav/cs/admin/qvradmlocal.h"
#include "tav/cs/admin/qvradmreq.h"
#include "tav/cs/local/qvrlocal.h"
#include "tav/cs/os/qvros.h"
#include "tav/cs/rt/qvrmsg.h"
#include "tav/cs/wire/exit_binding.h"
#include "tav/cs/wire/qvrcatreq.h"
#include "tav/cs/wire/qvrlogon.h"
#include "tav/cs/wire/request_headers.h"

using namespace ostrell::admin;

namespace {

// Security-exit actions.
constexpr int kExitAddUser = 1;
constexpr int kExitDeleteUser = 2;

bool hasOption(const QvrSession* s, uint32_t bit) { return (s->info.optionFlags & bit) != 0; }
bool copyMode(const QvrSession* s) { return hasOption(s, QVR_OPT_KEEP_PASSWORD); }
bool securityExit(const QvrSession* s) { return hasOption(s, QVR_OPT_SECURITY_EXIT); }
// Without system parameters the mask is 0, so ids and passwords are folded to upper case;
// localAddUser likewise takes a minimum length of 0 then.
uint32_t sysMask(const QvrSession* s) { return s->systemParms != nullptr ? s->systemParms->sysMask : 0; }
bool caseUserIds(const QvrSession* s) { return (sysMask(s) & QVR_SYS_MASK_CASE_USER) != 0; }

// Takes the field by array reference, so N is its full size and a bare pointer does not compile. A
// plain memset on storage that is not read again could be optimised away; explicit_bzero is not.
template <size_t N>
void wipe(char (&f)[N]) {
  explicit_bzero(f, N);
}

// The authority bits a caller holding `a` may not hand on to a new user: the
// user sheet lets him grant only what his own rights cover.
uint16_t grantable(uint16_t a, uint16_t requested) {
  // Each test names the rights of which the caller needs at least one for the requested bits to
  // stay. With a = 0x08 and requested = 0x1F, 0x04 and 0x10 are dropped and 0x0B comes back.
  auto any = [a](uint16_t mask) { return (a & mask) != 0; };
  uint16_t out = requested;
  if (!any(0x04)) out &= static_cast<uint16_t>(~0x04);
  if (!any(0x14)) out &= static_cast<uint16_t>(~0x10);
  if (!any(0x24)) out &= static_cast<uint16_t>(~0x20);
  // The two bits are cleared together, but the first test has already taken 0x04 from a caller
  // without it, so 0x08 alone can pass on 0x08 and not 0x04.
  if (!any(0x0C)) out &= static_cast<uint16_t>(~0x0C);
  if (!any(0x8C)) out &= static_cast<uint16_t>(~0x80);
  if (!any(0x1D)) out &= static_cast<uint16_t>(~0x01);
  if (!any(0x1E)) out &= static_cast<uint16_t>(~0x02);
  return out;
}

// The group as the group table holds it: 11 when no group has the gid.
QvrReqRc storedGroup(QvrSession* s, uint32_t gid, QvrGroupInfo& out) {
  out = QvrGroupInfo{};
  const std::string text = std::to_string(gid);
  QvrReqRc rc = QvrLocal_ListGroups(s, text.c_str(), nullptr, 0, &out);
  // The listing takes the gid as text, so the row that comes back is compared with the number as
  // well.
  if (rc == QVR_RC_OK && out.gid != gid) rc = QVR_RC_NOT_FOUND;
  return rc;
}

// Without 0x04 or 0x20 the caller must own the group as the table records it.
QvrReqRc ownerTest(QvrSession* s, const QvrGroupInfo& group, QvrGroupInfo& stored) {
  // Looked up before the rights test, so that stored is filled for a privileged caller too, and a
  // missing group is reported to him as well. The callers go on to work with stored.
  QvrReqRc rc = storedGroup(s, group.gid, stored);
  if (rc != QVR_RC_OK) return rc;
  if (holds(s, QVR_ADM_GROUPS)) return QVR_RC_OK;
  return QvrReq_IsOwnId(s, static_cast<int32_t>(stored.ownerUid));
}

// A change that concerns the caller's own groups renews his IN-list, so it
// counts from his next request on.
QvrReqRc renewInList(QvrSession* s) {
  char* list = nullptr;
  // The new list is built before the old one is released, so a failure leaves the session with its
  // former list.
  QvrReqRc rc = QvrReq_BuildGroupInList(s, callerUid(s), &list);
  if (rc != QVR_RC_OK) return rc;
  std::free(s->logonInfo->inList);
  s->logonInfo->inList = list;
  return QVR_RC_OK;
}

// Finds the lowest free id by counting along the listing, which must come in ascending order for
// this to hold. With uids 1, 2 and 4 the candidate moves from 1 to 3, then 4 does not match, gap
// is set and 3 is the answer. An empty listing gives the start value.
QvrReqRc localFreeId(QvrSession* s, bool users, int32_t* out) {
  int64_t candidate = users ? 1 : QVR_ADM_MAX_UID + 1;
  bool gap = false;
  auto see = [&](int64_t id) {
    if (gap) return;
    if (id == candidate) {
      candidate = id + 1;
    } else {
      gap = true;
    }
  };
  QvrReqRc rc;
  if (users) {
    QvrUserInfo u{};
    rc = QvrLocal_ListUsers(s, nullptr, nullptr, 0, &u);
    while (rc == QVR_RC_OK) {
      see(u.uid);
      rc = QvrLocal_NextUser(s, &u);
    }
    // One record is reused for the whole walk, so it may still hold the password data of the last
    // user read.
    wipe(u.password);
  } else {
    QvrGroupInfo g{};
    rc = QvrLocal_ListGroups(s, nullptr, nullptr, 0, &g);
    while (rc == QVR_RC_OK) {
      see(g.gid);
      rc = QvrLocal_NextGroup(s, &g);
    }
  }
  // QVR_RC_NOT_FOUND is the normal end of the walk. After another code the listing is incomplete,
  // so out stays untouched.
  if (rc != QVR_RC_NOT_FOUND) return rc;
  *out = static_cast<int32_t>(candidate);
  return QVR_RC_OK;
}

// Works on the caller's record in place: the id, the password and the authority bits may all
// differ afterwards. A missing right or a short password returns before the table is touched and
// without a log message.
QvrReqRc localAddUser(QvrSession* s, QvrUserInfo* user, int32_t* rule) {
  if (!holds(s, QVR_ADM_ADD_USERS)) return QVR_RC_REFUSED;
  terminateField(user->userId);
  terminateField(user->password);
  const bool copy = copyMode(s);
  // In copy mode the id and password are not upper-cased and no minimum length applies; further
  // down the password is stored unhashed, unless the security exit is on.
  if (!copy) {
    if (!caseUserIds(s)) QvrOs_StrUpper(user->userId);
    if ((sysMask(s) & QVR_SYS_MASK_CASE_PASSWORD) == 0) QvrOs_StrUpper(user->password);
    const size_t minimum = s->systemParms != nullptr ? s->systemParms->passwdMinLen : 0;
    // Measured before hashing, because the hash tells nothing about the length of what was typed.
    if (std::strlen(user->password) < minimum) {
      *rule = QVR_ADD_USER_PASSWORD_TOO_SHORT;
      wipe(user->password);
      return QVR_RC_REFUSED;
    }
  }
  user->lastUpdate = 0;
  // Bits the caller may not hand on are dropped and the request goes on: a caller with 0x10 who
  // asks for 0x14 creates a user with 0x10.
  user->admin = grantable(authority(s), user->admin);

  // The typed password leaves the record before anything is written: the
  // table stores its hash, or nothing at all under the security exit.
  char typed[sizeof user->password] = {};
  const bool exit = securityExit(s);
  // The exit takes precedence over copy mode: typed keeps the password for the call below, and the
  // record goes to the table with an empty one.
  if (exit) {
    std::memcpy(typed, user->password, sizeof typed);
    wipe(user->password);
  } else if (!copy) {
    char hash[QVR_PASSWORD_HASH_SIZE] = {};
    // Without a hash the request must end here, or the typed password itself would be stored.
    if (QvrReq_HashNewPassword(user->password, hash) == nullptr) {
      wipe(user->password);
      return QVR_RC_FAILURE;
    }
    wipe(user->password);
    // Copies the whole hash buffer, so the password field must hold at least
    // QVR_PASSWORD_HASH_SIZE bytes.
    std::memcpy(user->password, hash, sizeof hash);
    explicit_bzero(hash, sizeof hash);
  }

  QvrReqRc rc = localCall(s, [&] { return QvrLocal_AddUser(s, user); });
  // Keeps the new hash from going back to the caller. In copy mode he supplied the value himself,
  // so it stays.
  if (!copy) wipe(user->password);
  // The exit hears only of a user the table has accepted. Its code replaces rc, and rule tells the
  // caller that the exit refused, not the length test.
  if (rc == QVR_RC_OK && exit) {
    rc = QvrUserExit_Security(s, s->userId, nullptr, nullptr, user->userId, typed, kExitAddUser);
    if (rc != QVR_RC_OK) *rule = QVR_ADD_USER_EXIT_REFUSED;
  }
  explicit_bzero(typed, sizeof typed);
  return QVR_ADM_LOG(s, rc, QVR_MSG_USER_ADD, Insert::str(user->userId), Insert::i32(static_cast<int32_t>(user->uid)));
}

QvrReqRc localDeleteUser(QvrSession* s, QvrUserInfo* user) {
  terminateField(user->userId);
  if (!caseUserIds(s)) QvrOs_StrUpper(user->userId);
  QvrReqRc rc = localCall(s, [&]() -> QvrReqRc {
    // The rank of the user comes from his stored record, not from the one
    // the caller hands in.
    QvrUserInfo stored{};
    QvrReqRc found = QvrLocal_ListUsers(s, user->userId, nullptr, 2, &stored);
    // Only the uid and the authority bits are needed from here on, so the password is cleared
    // before the first return.
    wipe(stored.password);
    if (found != QVR_RC_OK) return found;
    const uint16_t a = authority(s);
    const bool self = static_cast<int32_t>(stored.uid) == callerUid(s);
    // True for a caller with 0x08 but not 0x04 when the user holds 0x04 or 0x10. A caller with
    // 0x08 against a user with 0x10 gives true; a caller with 0x0C gives false.
    const bool rankAbove = (a & 0x08) != 0 && (a & 0x04) == 0 && (stored.admin & 0x14) != 0;
    // A caller without the right, one who deletes himself and one whom the user outranks all need
    // QVR_IDPERM_CHANGE on this uid.
    if (!holds(s, QVR_ADM_USERS) || self || rankAbove) {
      uint32_t bits = 0;
      if (QvrReqRc prc = QvrReq_GetGroupPermissionBits(s, static_cast<int32_t>(stored.uid), &bits); prc != QVR_RC_OK)
        return prc;
      if ((bits & QVR_IDPERM_CHANGE) == 0) return QVR_RC_REFUSED;
    }
    // The references go before the user row, so after a failure the user still exists and the
    // request can be repeated; rows already gone are accepted then.
    if (QvrReqRc r = QvrReq_RemoveIdReferences(s, static_cast<int32_t>(stored.uid)); r != QVR_RC_OK) return r;
    // The id permissions on and of the user: a local archive keeps none.
    return QvrLocal_DeleteUser(s, user);
  });
  if (rc == QVR_RC_OK && securityExit(s)) {
    rc = QvrUserExit_Security(s, s->userId, user->userId, nullptr, nullptr, nullptr, kExitDeleteUser);
  }
  return QVR_ADM_LOG(s, rc, QVR_MSG_USER_DELETE, Insert::str(user->userId),
                     Insert::i32(static_cast<int32_t>(user->uid)));
}

// Walks the users and delivers those the caller may see, narrowed to holders of a folder or
// application-group permission when fid or agid is not 0. rc is both the loop condition and the
// result, so each lookup inside the loop has to treat it with care.
QvrReqRc localListUsers(QvrSession* s, const char* userId, const char* group, int32_t agid, int32_t fid,
                        QvrItemFn callback) {
  std::string wanted;
  if (userId != nullptr) {
    wanted = userId;
    // The argument is const, so a copy is upper-cased. It is declared outside the lambda, which
    // uses its buffer.
    if (!caseUserIds(s)) QvrOs_StrUpper(wanted.data());
  }
  return localCall(s, [&]() -> QvrReqRc {
    auto* rec = static_cast<QvrUserInfo*>(std::calloc(1, sizeof(QvrUserInfo)));
    if (rec == nullptr) return QVR_RC_NO_MEMORY;
    QvrReqRc rc = QvrLocal_ListUsers(s, userId != nullptr ? wanted.c_str() : nullptr, group, 0, rec);
    while (rc == QVR_RC_OK) {
      if (!copyMode(s)) wipe(rec->password);
      bool visible = false;
      if (holds(s, QVR_ADM_USERS) || static_cast<int32_t>(rec->uid) == callerUid(s)) {
        // Tells the callback what the caller may do with this user. A holder of the right, and the
        // user himself, get both bits without a lookup.
        rec->reserved |= QVR_IDPERM_SEE | QVR_IDPERM_CHANGE;
        visible = true;
      } else {
        uint32_t bits = 0;
        rc = QvrReq_GetGroupPermissionBits(s, static_cast<int32_t>(rec->uid), &bits);
        // Has to leave the loop here, because the next read would overwrite the failing code.
        if (rc != QVR_RC_OK) break;
        rec->reserved |= bits;
        visible = (rec->reserved & (QVR_IDPERM_SEE | QVR_IDPERM_CHANGE)) != 0;
      }
      // The permission lookups take an IN-list, so the single uid is written as one: 12 becomes
      // "IN (12)".
      const std::string uidList = "IN (" + std::to_string(rec->uid) + ")";
      if (visible && fid != 0) {
        QvrFolderPerm perm{};
        QvrReqRc prc = QvrLocal_GetFolderPermissions(s, fid, uidList.c_str(), -1, &perm);
        // A missing row hides the user and is no error. The code stays in prc, since
        // QVR_RC_NOT_FOUND in rc means the end of the listing.
        if (prc == QVR_RC_NOT_FOUND) visible = false;
        else if (prc != QVR_RC_OK) { rc = prc; break; }
      }
      if (visible && agid != 0) {
        QvrAppGroupPerm perm{};
        QvrReqRc prc = QvrLocal_GetAgPermissions(s, agid, uidList.c_str(), -1, 0, &perm);
        if (prc == QVR_RC_NOT_FOUND) visible = false;
        else if (prc != QVR_RC_OK) { rc = prc; break; }
      }
      if (visible) {
        // The record leaves this function together with its release function, so it is not touched
        // again and the walk needs a fresh one.
        deliver(callback, s->callbackCookie, rec, QvrReq_FreeUserInfo);
        rec = static_cast<QvrUserInfo*>(std::calloc(1, sizeof(QvrUserInfo)));
        if (rec == nullptr) return QVR_RC_NO_MEMORY;
      } else {
        // The permission bits are added with |=, so a reused record has to start from zero, or
        // bits of this user could remain for the next.
        std::memset(rec, 0, sizeof *rec);
      }
      rc = QvrLocal_NextUser(s, rec);
    }
    // Reached at the end of the walk and by the breaks; in both cases rec is a record that was not
    // delivered.
    wipe(rec->password);
    std::free(rec);
    // Running out of users is success, even when none was visible.
    return rc == QVR_RC_NOT_FOUND ? QVR_RC_OK : rc;
  });
}

QvrReqRc localGroupChange(QvrSession* s, QvrGroupInfo* group, int message, bool deleting) {
  QvrGroupInfo stored{};
  QvrReqRc rc = localCall(s, [&]() -> QvrReqRc {
    if (QvrReqRc r = ownerTest(s, *group, stored); r != QVR_RC_OK) return r;
    // Writes the caller's record, which may name a new owner; the test above was made on the owner
    // stored so far.
    if (!deleting) return QvrLocal_UpdateGroup(s, group);
    // Asked while the group still exists; the answer decides after the deletion whether the
    // caller's IN-list must be renewed.
    const bool mine = QvrReq_IsOwnId(s, static_cast<int32_t>(stored.gid)) == QVR_RC_OK;
    if (QvrReqRc r = QvrReq_RemoveIdReferences(s, static_cast<int32_t>(stored.gid)); r != QVR_RC_OK) return r;
    if (QvrReqRc r = QvrLocal_DeleteGroup(s, &stored); r != QVR_RC_OK) return r;
    return mine ? renewInList(s) : QVR_RC_OK;
  });
  terminateField(group->name);
  // For a deletion the name comes from the stored record, so the caller's record needs no valid
  // name, only the gid.
  return QVR_ADM_LOG(s, rc, message, Insert::str(deleting ? stored.name : group->name),
                     Insert::i32(static_cast<int32_t>(group->gid)));
}

QvrReqRc localMember(QvrSession* s, QvrGroupInfo* group, QvrUserInfo* user, bool add) {
  QvrGroupInfo stored{};
  QvrReqRc rc = localCall(s, [&]() -> QvrReqRc {
    if (QvrReqRc r = ownerTest(s, *group, stored); r != QVR_RC_OK) return r;
    // Works with the stored group, so its name and owner are those of the table and not those the
    // caller sent.
    QvrReqRc r = add ? QvrLocal_AddGroupMember(s, user, &stored) : QvrLocal_DeleteGroupMember(s, user, &stored);
    if (r != QVR_RC_OK) return r;
    // Only a change to the caller's own membership affects the IN-list of this session.
    return static_cast<int32_t>(user->uid) == callerUid(s) ? renewInList(s) : QVR_RC_OK;
  });
  terminateField(user->userId);
  return QVR_ADM_LOG(s, rc, add ? QVR_MSG_USER_TO_GROUP_ADD : QVR_MSG_USER_TO_GROUP_DELETE, Insert::str(user->userId),
                     Insert::i32(static_cast<int32_t>(user->uid)), Insert::str(stored.name),
                     Insert::i32(static_cast<int32_t>(stored.gid)));
}

// The id-permission change messages: a local archive stores nothing, but the
// change is still reported as made.
QvrReqRc localIdPerm(QvrSession* s, QvrUserInfo* user, QvrUserInfo* holderUser, QvrGroupInfo* holderGroup,
                     uint32_t bits, int kind) {
  // Exactly one holder, a user or a group, has to be given; with both or neither this is false.
  const bool one = (holderUser != nullptr) != (holderGroup != nullptr);
  // kind is 0 for add, 1 for delete and 2 for update. Incomplete arguments fail an add or update,
  // while a delete returns QVR_RC_OK on the next line without a message.
  if (kind != 1 && (user == nullptr || !one)) return QVR_RC_FAILURE;
  if (user == nullptr || !one) return QVR_RC_OK;
  terminateField(user->userId);
  std::string holderName;
  int32_t holderId;
  if (holderUser != nullptr) {
    terminateField(holderUser->name);
    holderName = holderUser->name;
    holderId = static_cast<int32_t>(holderUser->uid);
  } else {
    terminateField(holderGroup->name);
    holderName = holderGroup->name;
    holderId = static_cast<int32_t>(holderGroup->gid);
  }
  // Both arrays are indexed by kind, so their order must stay add, delete, update.
  static constexpr int kUser[] = {QVR_MSG_USER_ID_ADD, QVR_MSG_USER_ID_DELETE, QVR_MSG_USER_ID_UPDATE};
  static constexpr int kGroup[] = {QVR_MSG_GROUP_ID_ADD, QVR_MSG_GROUP_ID_DELETE, QVR_MSG_GROUP_ID_UPDATE};
  const int index = holderUser != nullptr ? kUser[kind] : kGroup[kind];
  const auto uid = static_cast<int32_t>(user->uid);
  // A deletion has no bits to report, so its message takes one insert fewer.
  if (kind == 1) {
    return QVR_ADM_LOG(s, QVR_RC_OK, index, Insert::str(user->userId), Insert::i32(uid), Insert::str(holderName.c_str()),
                       Insert::i32(holderId));
  }
  return QVR_ADM_LOG(s, QVR_RC_OK, index, Insert::str(user->userId), Insert::i32(uid), Insert::str(holderName.c_str()),
                     Insert::i32(holderId), Insert::i32(static_cast<int32_t>(bits)));
}

}  // namespace

extern "C" {

// Gives runRequest one function for the server and one for the local archive, as the other
// requests do. Both write *out only on success, so a failed search leaves the caller's value as it
// was.
QvrReqRc QvrReq_GetFreeId(QvrSession* session, int32_t users, int32_t* out) {
  if (out == nullptr) return QVR_RC_FAILURE;
  return runRequest(
      session,
      [&] {
        uint32_t id = 0;
        QvrReqRc rc = QvrComm_Request(session, QVR_REQ_FREE_ID, static_cast<int>(users), &id);
        if (rc == QVR_RC_OK) *out = static_cast<int32_t>(id);
        return rc;
      },
      [&] { return localCall(session, [&] { return localFreeId(session, users != 0, out); }); });
}

QvrReqRc QvrReq_GetFreeUid(QvrSession* session, int32_t* out) { return QvrReq_GetFreeId(session, 1, out); }
QvrReqRc QvrReq_GetFreeGid(QvrSession* session, int32_t* out) { return QvrReq_GetFreeId(session, 0, out); }

// rule starts as QVR_ADD_USER_PASSWORD_OK and is passed out even when the request fails, so the
// caller can tell a short password or a refusing exit from other failures. passwordRule may be
// null.
QvrReqRc QvrReq_AddUser(QvrSession* session, QvrUserInfo* user, int32_t* passwordRule) {
  if (user == nullptr) return QVR_RC_FAILURE;
  int32_t rule = QVR_ADD_USER_PASSWORD_OK;
  const QvrReqRc rc = runRequest(
      session,
      [&] {
        QvrReqRc r = QvrComm_Request(session, QVR_REQ_ADD_USER, user, &rule);
        // The server's copy of the user comes back; it carries no password here.
        if (!copyMode(session)) wipe(user->password);
        return r;
      },
      [&] { return localAddUser(session, user, &rule); });
  if (passwordRule != nullptr) *passwordRule = rule;
  return rc;
}

QvrReqRc QvrReq_DeleteUser(QvrSession* session, QvrUserInfo* user) {
  if (user == nullptr) return QVR_RC_FAILURE;
  return runRequest(
      session, [&] { return QvrComm_Request(session, QVR_REQ_DELETE_USER, user); },
      [&] { return localDeleteUser(session, user); });
}

QvrReqRc QvrReq_ListUsers(QvrSession* session, const char* userId, const char* group, int32_t agid, int32_t fid,
                          QvrItemFn callback) {
  return runRequest(
      session,
      [&] {
        return QvrComm_Request(session, QVR_REQ_LIST_USERS, userId, group, static_cast<uint32_t>(agid),
                               static_cast<uint32_t>(fid), callback);
      },
      [&] { return localListUsers(session, userId, group, agid, fid, callback); });
}

QvrReqRc QvrReq_AddGroup(QvrSession* session, QvrGroupInfo* group) {
  if (group == nullptr) return QVR_RC_FAILURE;
  return runRequest(
      session, [&] { return QvrComm_Request(session, QVR_REQ_ADD_GROUP, group); },
      [&]() -> QvrReqRc {
        // A new group has no stored owner to test, so the right alone decides.
        if (!holds(session, QVR_ADM_ADD_GROUPS)) return QVR_RC_REFUSED;
        QvrReqRc rc = localCall(session, [&] { return QvrLocal_AddGroup(session, group); });
        terminateField(group->name);
        return QVR_ADM_LOG(session, rc, QVR_MSG_GROUP_ADD, Insert::str(group->name),
                           Insert::i32(static_cast<int32_t>(group->gid)));
      });
}

QvrReqRc QvrReq_DeleteGroup(QvrSession* session, QvrGroupInfo* group) {
  if (group == nullptr) return QVR_RC_FAILURE;
  return runRequest(
      session, [&] { return QvrComm_Request(session, QVR_REQ_DELETE_GROUP, group); },
      [&] { return localGroupChange(session, group, QVR_MSG_GROUP_DELETE, true); });
}

// previousOwner goes to the server only; the local branch reads the present owner from the group
// table.
QvrReqRc QvrReq_UpdateGroup(QvrSession* session, QvrGroupInfo* group, int32_t previousOwner) {
  if (group == nullptr) return QVR_RC_FAILURE;
  return runRequest(
      session,
      [&] { return QvrComm_Request(session, QVR_REQ_UPDATE_GROUP, group, static_cast<uint32_t>(previousOwner)); },
      [&] { return localGroupChange(session, group, QVR_MSG_GROUP_UPDATE, false); });
}

QvrReqRc QvrReq_AddGroupMember(QvrSession* session, QvrGroupInfo* group, QvrUserInfo* user) {
  // localMember dereferences both records, so a null one fails before either branch runs.
  if (group == nullptr || user == nullptr) return QVR_RC_FAILURE;
  return runRequest(
      session, [&] { return QvrComm_Request(session, QVR_REQ_ADD_GROUP_MEMBER, group, user); },
      [&] { return localMember(session, group, user, true); });
}

QvrReqRc QvrReq_DeleteGroupMember(QvrSession* session, QvrGroupInfo* group, QvrUserInfo* user) {
  if (group == nullptr || user == nullptr) return QVR_RC_FAILURE;
  return runRequest(
      session, [&] { return QvrComm_Request(session, QVR_REQ_DELETE_GROUP_MEMBER, group, user); },
      [&] { return localMember(session, group, user, false); });
}

QvrReqRc QvrReq_AddIdPerm(QvrSession* session, QvrUserInfo* user, QvrUserInfo* holderUser,
                          QvrGroupInfo* holderGroup, uint32_t bits) {
  return runRequest(
      session, [&] { return QvrComm_Request(session, QVR_REQ_ADD_ID_PERM, user, holderUser, holderGroup, bits); },
      [&] { return localIdPerm(session, user, holderUser, holderGroup, bits, 0); });
}

// A deletion carries no bits, so localIdPerm gets 0 for them.
QvrReqRc QvrReq_DeleteIdPerm(QvrSession* session, QvrUserInfo* user, QvrUserInfo* holderUser,
                             QvrGroupInfo* holderGroup) {
  return runRequest(
      session, [&] { return QvrComm_Request(session, QVR_REQ_DELETE_ID_PERM, user, holderUser, holderGroup); },
      [&] { return localIdPerm(session, user, holderUser, holderGroup, 0, 1); });
}

QvrReqRc QvrReq_UpdateIdPerm(QvrSession* session, QvrUserInfo* user, QvrUserInfo* holderUser,
                             QvrGroupInfo* holderGroup, uint32_t bits) {
  return runRequest(
      session,
      [&] { return QvrComm_Request(session, QVR_REQ_UPDATE_ID_PERM, user, holderUser, holderGroup, bits); },
      [&] { return localIdPerm(session, user, holderUser, holderGroup, bits, 2); });
}

// The local branch succeeds without calling the callback, which amounts to an empty list.
QvrReqRc QvrReq_ListIdPerms(QvrSession* session, int32_t uid, QvrItemFn callback) {
  return runRequest(
      session,
      [&] { return QvrComm_Request(session, QVR_REQ_LIST_ID_PERMS, static_cast<uint32_t>(uid), callback); },
      [] { return QVR_RC_OK; });
}

// Called with a uid by localDeleteUser and with a gid by localGroupChange. It stops at the first
// real failure and leaves earlier removals done; since missing rows are accepted, it can be run
// again.
QvrReqRc QvrReq_RemoveIdReferences(QvrSession* session, int32_t id) {
  if (session == nullptr) return QVR_RC_FAILURE;
  auto accepted = [](QvrReqRc rc) { return rc == QVR_RC_OK || rc == QVR_RC_NOT_FOUND; };
  // The id's rows in every folder and application group: its folder
  // permissions, its own folder field settings, its group permissions.
  if (QvrReqRc rc = QvrLocal_DeleteFolderPermissions(session, 0, id); !accepted(rc)) return rc;
  if (QvrReqRc rc = QvrLocal_DeleteFolderFieldSettings(session, 0, id); !accepted(rc)) return rc;
  if (QvrReqRc rc = QvrLocal_DeleteAgPermissions(session, 0, id); !accepted(rc)) return rc;
  // The id's own logical views, application by application: the view
  // removal takes one application at a time, so the applications that hold a
  // view of the id are found from the sections [agid|aid|id] of the view
  // table. Its named queries and notes are kept by folder and document and
  // cannot be selected by owner; id permissions are not kept locally.
  const char* root = QvrLocal_GetRoot(session);
  if (root == nullptr) return QVR_RC_FAILURE;
  // When the table cannot be opened the first getline fails, apps stays empty and the result is
  // QVR_RC_OK.
  std::ifstream in(std::string(root) + "table/appusr.tbl");
  // The leading bar keeps id 12 from matching a section that ends in "112]".
  const std::string suffix = "|" + std::to_string(id) + "]";
  std::vector<std::pair<int32_t, int32_t>> apps;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // The shortest match has one digit each for agid and aid: "[5|7|12]" has 8 characters, the 4
    // of the suffix "|12]" plus 4.
    if (line.size() < suffix.size() + 4 || line[0] != '[' || line.compare(line.size() - suffix.size(), suffix.size(), suffix) != 0)
      continue;
    int32_t agid = 0, aid = 0;
    char tail = 0;
    // The character after aid must be a bar, which shows that a third part follows. "[500|12]"
    // passes the length and suffix tests but gives 500, 12 and ']', so it is skipped.
    if (std::sscanf(line.c_str(), "[%" SCNd32 "|%" SCNd32 "%c", &agid, &aid, &tail) == 3 && tail == '|')
      apps.emplace_back(agid, aid);
  }
  // Removal starts once the table has been read to its end, so the reading loop does not meet a
  // table that changes under it.
  for (auto [agid, aid] : apps) {
    QvrReqRc rc = QvrLocal_DeleteUserViews(session, agid, aid, id);
    if (rc != QVR_RC_OK && rc != QVR_RC_NOT_FOUND) return rc;
  }
  return QVR_RC_OK;
}

}  // extern "C"
