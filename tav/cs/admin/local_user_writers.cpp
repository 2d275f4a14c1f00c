// The user and group writers of a local archive. The user table and the
// group table index each other: [USERS] USERS and [GROUPS] GROUPS list every
// user and group, [gid] USERS of the user table a group's members and [uid]
// GROUPS of the group table a user's groups.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tav/cs/admin/admin_frame.h"
#include "tav/cs/admin/admin_tables.h"
#include "tav/cs/admin/qvradmlocal.h"
#include "tav/cs/local/qvrlocal.h"
#include "tav/cs/os/qvros.h"

using namespace ostrell::admin;

namespace {

constexpr char kUsers[] = "USERS";
constexpr char kGroupList[] = "GROUPS";

bool sameName(const std::string& a, const std::string& b) { return QvrOs_StrICmp(a.c_str(), b.c_str()) == 0; }

// A user id names the section of its keys and is an entry of "," lists, so
// it must not be a list section of the user table ("USERS", or a decimal
// gid above 80000) nor hold what a list or a section header cannot carry.
QvrReqRc checkUserId(const std::string& id) {
  if (id.empty() || id.find_first_of(",[]=") != std::string::npos) return QVR_RC_FAILURE;
  if (sameName(id, kUsers)) return QVR_LOCAL_RC_EXISTS;
  bool digits = id.find_first_not_of("0123456789") == std::string::npos;
  if (digits && (id.size() > 5 || std::strtol(id.c_str(), nullptr, 10) > QVR_ADM_MAX_UID)) return QVR_LOCAL_RC_EXISTS;
  return QVR_RC_OK;
}

// The user's keys in the order they are written, DESCRIPTION first.
std::vector<std::pair<const char*, std::string>> userKeys(const QvrUserInfo& u) {
  return {
      {"DESCRIPTION", field(u.description)},
      {"UID", std::to_string(static_cast<int32_t>(u.uid))},
      {"PASSWD", '"' + field(u.password) + '"'},
      {"ADMIN", std::to_string(u.admin)},
      {"PID", std::to_string(static_cast<int32_t>(u.pid))},
      {"LAST_UPDATE", std::to_string(u.lastUpdate)},
      {"TIMEOUT", std::to_string(u.timeout)},
      {"ACCT_INFO", field(u.acctInfo)},
      {"NAME", field(u.name)},
      {"COMPANY", field(u.company)},
      {"TITLE", field(u.title)},
      {"ADDR1", field(u.addr1)},
      {"ADDR2", field(u.addr2)},
      {"ADDR3", field(u.addr3)},
      {"ADDR4", field(u.addr4)},
      {"DEPT", field(u.dept)},
      {"BUILDING", field(u.building)},
      {"ROOM", field(u.room)},
      {"PHONE", field(u.phone)},
      {"FAX", field(u.fax)},
      {"COVERPAGE", field(u.coverPage)},
  };
}

QvrReqRc addUser(const Tables& t, const QvrUserInfo& u) {
  const std::string id = field(u.userId);
  if (QvrReqRc rc = checkUserId(id); rc != QVR_RC_OK) return rc;
  const auto keys = userKeys(u);
  for (const auto& [key, value] : keys) {
    if (!oneLine({value})) return QVR_RC_FAILURE;
  }
  std::vector<std::string> list = split(get(t.user, kUsers, kUsers).value_or(""));
  for (const std::string& entry : list) {
    if (sameName(entry, id)) return QVR_LOCAL_RC_EXISTS;
  }
  // The list stays ordered by uid: the new user goes before the first one
  // whose uid is greater (a user without UID counts as 0).
  auto at = list.end();
  const auto uid = static_cast<int32_t>(u.uid);
  const Snapshot table(t.user);
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (table.getNumber(*it, "UID").value_or(0) > uid) {
      at = it;
      break;
    }
  }
  list.insert(at, id);
  // The record is whole before the list names it: a client may be reading the list.
  for (const auto& [key, value] : keys) plain(t.user, id, key, value);
  return confirmed(t.user, kUsers, kUsers, join(list));
}

QvrReqRc addGroup(const Tables& t, const QvrGroupInfo& g) {
  const std::string name = field(g.name);
  const std::string description = field(g.description);
  if (!oneLine({name, description})) return QVR_RC_FAILURE;
  std::vector<std::string> list = split(get(t.group, kGroupList, kGroupList).value_or(""));
  const std::string gid = std::to_string(static_cast<int32_t>(g.gid));
  auto at = list.end();
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (*it == gid) return QVR_LOCAL_RC_EXISTS;
    if (at == list.end() && QvrOs_AtoI64(it->c_str()) > static_cast<int32_t>(g.gid)) at = it;
  }
  list.insert(at, gid);
  // The record is whole before the list names it: a client may be reading the list.
  plain(t.group, gid, "DESCRIPTION", description);
  QvrReqRc rc = confirmed(t.group, gid, "NAME", name);
  plain(t.group, gid, "UID", std::to_string(static_cast<int32_t>(g.ownerUid)));
  if (rc != QVR_RC_OK) return rc;
  return confirmed(t.group, kGroupList, kGroupList, join(list));
}

// Inserts id into the "," list at key before the first entry that sorts after
// it; 5 when it is there already. A missing list becomes the id alone.
template <class Less, class Equal>
QvrReqRc insertEntry(const std::string& path, const std::string& section, const char* key, const std::string& id,
                     Less less, Equal equal) {
  std::vector<std::string> list = split(get(path, section, key).value_or(""));
  auto at = list.end();
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (equal(*it, id)) return QVR_LOCAL_RC_EXISTS;
    if (at == list.end() && less(id, *it)) at = it;
  }
  list.insert(at, id);
  return confirmed(path, section, key, join(list));
}

// Removes id from the "," list at key; 6 when the list is missing or lacks it.
template <class Equal>
QvrReqRc removeEntry(const std::string& path, const std::string& section, const char* key, const std::string& id,
                     Equal equal) {
  auto text = get(path, section, key);
  if (!text) return QVR_RC_FAILURE;
  std::vector<std::string> list = split(*text);
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (equal(*it, id)) {
      list.erase(it);
      return confirmed(path, section, key, join(list));
    }
  }
  return QVR_RC_FAILURE;
}

auto caseless = [](const std::string& a, const std::string& b) { return sameName(a, b); };
auto caselessLess = [](const std::string& a, const std::string& b) { return QvrOs_StrICmp(a.c_str(), b.c_str()) < 0; };
auto sameId = [](const std::string& a, const std::string& b) { return QvrOs_AtoI64(a.c_str()) == QvrOs_AtoI64(b.c_str()); };
auto idLess = [](const std::string& a, const std::string& b) { return QvrOs_AtoI64(a.c_str()) < QvrOs_AtoI64(b.c_str()); };

QvrReqRc addMember(const Tables& t, const QvrUserInfo& u, const QvrGroupInfo& g) {
  const std::string id = field(u.userId);
  if (!oneLine({id}) || id.find(',') != std::string::npos) return QVR_RC_FAILURE;
  const std::string gid = std::to_string(static_cast<int32_t>(g.gid));
  if (QvrReqRc rc = insertEntry(t.user, gid, kUsers, id, caselessLess, caseless); rc != QVR_RC_OK) return rc;
  return insertEntry(t.group, std::to_string(static_cast<int32_t>(u.uid)), kGroupList, gid, idLess, sameId);
}

QvrReqRc deleteMember(const Tables& t, const QvrUserInfo& u, const QvrGroupInfo& g) {
  const std::string gid = std::to_string(static_cast<int32_t>(g.gid));
  if (QvrReqRc rc = removeEntry(t.user, gid, kUsers, field(u.userId), caseless); rc != QVR_RC_OK) return rc;
  return removeEntry(t.group, std::to_string(static_cast<int32_t>(u.uid)), kGroupList, gid, sameId);
}

QvrReqRc deleteUser(const Tables& t, const QvrUserInfo& u) {
  const std::string id = field(u.userId);
  const std::string uid = std::to_string(static_cast<int32_t>(u.uid));
  auto stored = getNumber(t.user, id, "UID");
  if (!stored || *stored != static_cast<int32_t>(u.uid)) return QVR_RC_FAILURE;
  for (const std::string& gid : split(get(t.group, uid, kGroupList).value_or(""))) {
    QvrGroupInfo g{};
    g.gid = static_cast<uint32_t>(QvrOs_AtoI64(gid.c_str()));
    if (QvrReqRc rc = deleteMember(t, u, g); rc != QVR_RC_OK) return rc;
  }
  auto users = get(t.user, kUsers, kUsers);
  if (!users) return QVR_RC_OK;
  std::vector<std::string> list = split(*users);
  auto it = list.begin();
  while (it != list.end() && !sameName(*it, id)) ++it;
  if (it == list.end()) return QVR_RC_FAILURE;
  list.erase(it);
  (void)confirmed(t.user, kUsers, kUsers, join(list));
  if (QvrReqRc rc = removeSection(t.group, uid); rc != QVR_RC_OK) return rc;
  return removeSection(t.user, id);
}

QvrReqRc deleteGroup(const Tables& t, const QvrGroupInfo& g) {
  const std::string gid = std::to_string(static_cast<int32_t>(g.gid));
  for (const std::string& member : split(get(t.user, gid, kUsers).value_or(""))) {
    QvrUserInfo u{};
    auto uid = getNumber(t.user, member, "UID");
    if (!uid) return QVR_RC_FAILURE;
    std::strncpy(u.userId, member.c_str(), sizeof u.userId - 1);
    u.uid = static_cast<uint32_t>(*uid);
    if (QvrReqRc rc = deleteMember(t, u, g); rc != QVR_RC_OK) return rc;
  }
  auto groups = get(t.group, kGroupList, kGroupList);
  if (!groups) return QVR_RC_OK;
  if (QvrReqRc rc = removeEntry(t.group, kGroupList, kGroupList, gid, sameId); rc != QVR_RC_OK) return rc;
  if (QvrReqRc rc = removeSection(t.user, gid); rc != QVR_RC_OK) return rc;
  return removeSection(t.group, gid);
}

}  // namespace

extern "C" {

QvrReqRc QvrLocal_AddUserOrGroup(const void* record, int isUser) {
  if (record == nullptr) return QVR_RC_FAILURE;
  auto t = boundTables();
  if (!t) return QVR_RC_FAILURE;
  return guarded([&]() -> QvrReqRc {
    return isUser != 0 ? addUser(*t, *static_cast<const QvrUserInfo*>(record))
                       : addGroup(*t, *static_cast<const QvrGroupInfo*>(record));
  });
}

QvrReqRc QvrLocal_AddUser(QvrSession* session, const QvrUserInfo* user) {
  if (user == nullptr) return QVR_RC_FAILURE;
  BoundSession bind(session);
  return QvrLocal_AddUserOrGroup(user, 1);
}

QvrReqRc QvrLocal_AddGroup(QvrSession* session, const QvrGroupInfo* group) {
  if (group == nullptr) return QVR_RC_FAILURE;
  BoundSession bind(session);
  return QvrLocal_AddUserOrGroup(group, 0);
}

QvrReqRc QvrLocal_UpdateGroup(QvrSession* session, const QvrGroupInfo* group) {
  if (group == nullptr || tablesOf(session) == std::nullopt) return QVR_RC_FAILURE;
  // The local archive's own rewrite, which refuses a value with a line break.
  return QvrLocal_WriteUserOrGroup(group, 0);
}

// The named queries and client notes of a deleted user or group go with
// it: a new user or group may be given its id again.
QvrReqRc QvrLocal_DeleteUser(QvrSession* session, const QvrUserInfo* user) {
  if (user == nullptr) return QVR_RC_FAILURE;
  return withTables(session, [&](const Tables& t) -> QvrReqRc {
    const QvrReqRc rc = deleteUser(t, *user);
    return rc == QVR_RC_OK ? QvrLocal_DropOwnerData(session, static_cast<int32_t>(user->uid)) : rc;
  });
}

QvrReqRc QvrLocal_DeleteGroup(QvrSession* session, const QvrGroupInfo* group) {
  if (group == nullptr) return QVR_RC_FAILURE;
  return withTables(session, [&](const Tables& t) -> QvrReqRc {
    const QvrReqRc rc = deleteGroup(t, *group);
    return rc == QVR_RC_OK ? QvrLocal_DropOwnerData(session, static_cast<int32_t>(group->gid)) : rc;
  });
}

QvrReqRc QvrLocal_AddGroupMember(QvrSession* session, const QvrUserInfo* user, const QvrGroupInfo* group) {
  if (user == nullptr || group == nullptr) return QVR_RC_FAILURE;
  return withTables(session, [&](const Tables& t) -> QvrReqRc { return addMember(t, *user, *group); });
}

QvrReqRc QvrLocal_DeleteGroupMember(QvrSession* session, const QvrUserInfo* user, const QvrGroupInfo* group) {
  if (user == nullptr || group == nullptr) return QVR_RC_FAILURE;
  return withTables(session, [&](const Tables& t) -> QvrReqRc { return deleteMember(t, *user, *group); });
}

QvrReqRc QvrLocal_NextUser(QvrSession* session, QvrUserInfo* out) {
  if (out == nullptr) return QVR_RC_FAILURE;
  (void)session;  // the list belongs to the session of the running local call
  return QvrLocal_ReadUser(out, nullptr);
}

}  // extern "C"
