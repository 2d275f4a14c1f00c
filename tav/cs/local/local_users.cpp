// Users, groups and permissions of a local archive: the lookups that the
// logon, the user and group requests and every permission test make.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>

#include "tav/cs/local/local_state.h"

using namespace ostrell::local;

namespace {

// What a user without a stored password is read with: no crypt(3) hash is
// one character long, so no password matches it.
constexpr const char* kNoPassword = "*";

// A user read without a password is written back without one.
std::string storedPassword(std::string password) { return password == kNoPassword ? std::string() : password; }

// The text between the first and the last character of a quoted name.

QvrReqRc readGroup(LocalSession& ls, QvrGroupInfo* out) {
  // The cursor in the session carries the state between calls: a list function fills ids, and each
  // call here hands out the group at pos and moves on, until QVR_RC_NOT_FOUND marks the end.
  IdCursor& c = ls.groups;
  if (c.pos >= c.ids.size()) return QVR_RC_NOT_FOUND;
  // The position moves before the table is read, so a group whose record turns out bad is stepped
  // over by the next call instead of being met again.
  const int32_t gid = c.ids[c.pos++];
  out->gid = static_cast<uint32_t>(gid);
  TableText t(tablePath(ls, Table::Group));
  const std::string section = std::to_string(gid);
  auto name = t.get(section, "NAME", 20);
  // A group must have a NAME and a usable UID, its owner; a missing DESCRIPTION just reads as
  // empty text.
  if (!name) return QVR_RC_FAILURE;
  copyField(out->name, *name);
  copyField(out->description, t.get(section, "DESCRIPTION", 120).value_or(""));
  auto owner = toNumber(t.get(section, "UID", 64), 0, UINT32_MAX);
  if (!owner) return QVR_RC_FAILURE;
  out->ownerUid = static_cast<uint32_t>(*owner);
  return QVR_RC_OK;
}

// Reads the user at the cursor, or the one called given. A given name replaces only the name: the
// call still needs an unread entry in the cursor and uses it up, so with an empty or finished list
// it returns QVR_RC_NOT_FOUND.
QvrReqRc readUser(LocalSession& ls, QvrUserInfo* out, const char* given) {
  NameCursor& c = ls.users;
  if (c.pos >= c.names.size()) return QVR_RC_NOT_FOUND;
  const std::string name = given != nullptr ? std::string(given) : c.names[c.pos];
  ++c.pos;
  // The name is filled in before the lookup, so the record carries it even when the user is not
  // found.
  copyField(out->userId, name);
  TableText t(tablePath(ls, Table::User));
  auto uid = toNumber(t.get(name, "UID", 64), 0, UINT32_MAX);
  // The UID decides whether the user exists: without a usable one the answer is QVR_RC_NOT_FOUND,
  // while a bad ADMIN or PID further down is QVR_RC_FAILURE.
  if (!uid) return QVR_RC_NOT_FOUND;
  out->uid = static_cast<uint32_t>(*uid);
  QvrReqRc rc = QVR_RC_OK;
  // A user without a password (every user of an archive whose logons go
  // through the security exit) is read with a hash that no password
  // matches: only the exit lets him on.
  auto password = t.get(name, "PASSWD", 20);
  copyField(out->password, password.value_or(kNoPassword));
  copyField(out->description, t.get(name, "DESCRIPTION", 120).value_or(""));
  auto admin = toNumber(t.get(name, "ADMIN", 64), kWordLow, kWordHigh);
  // The range takes both signed and unsigned spellings, because writeUserOrGroup stores the pid as
  // a signed number: 4294967295 is written as -1, read here as -1, and the cast to uint32_t gives
  // 4294967295 again.
  auto pid = toNumber(t.get(name, "PID", 64), INT32_MIN, UINT32_MAX);
  if (!admin || !pid) rc = QVR_RC_FAILURE;
  out->admin = static_cast<uint16_t>(admin.value_or(0));
  out->pid = static_cast<uint32_t>(pid.value_or(0));
  out->lastUpdate = toNumber(t.get(name, "LAST_UPDATE", 64)).value_or(0);
  out->timeout = toNumber(t.get(name, "TIMEOUT", 64)).value_or(0);
  // On a bad ADMIN or PID the fields up to timeout are already set, but the contact fields below
  // keep whatever the caller had in them.
  if (rc != QVR_RC_OK) return rc;
  struct Field {
    const char* key;
    char* dest;
    size_t size;
  };
  // Pairs each key with its field and that field's size, so the loop below can fill them all
  // alike; a new text field needs one entry here and one in the keys of writeUserOrGroup.
  const Field fields[] = {
      {"ACCT_INFO", out->acctInfo, sizeof out->acctInfo}, {"NAME", out->name, sizeof out->name},
      {"COMPANY", out->company, sizeof out->company},     {"TITLE", out->title, sizeof out->title},
      {"ADDR1", out->addr1, sizeof out->addr1},           {"ADDR2", out->addr2, sizeof out->addr2},
      {"ADDR3", out->addr3, sizeof out->addr3},           {"ADDR4", out->addr4, sizeof out->addr4},
      {"DEPT", out->dept, sizeof out->dept},              {"BUILDING", out->building, sizeof out->building},
      {"ROOM", out->room, sizeof out->room},              {"PHONE", out->phone, sizeof out->phone},
      {"FAX", out->fax, sizeof out->fax},                 {"COVERPAGE", out->coverPage, sizeof out->coverPage},
  };
  for (const Field& f : fields) {
    // The limit is one less than the field, which leaves room for the terminator that the copy
    // below includes. The copy has no check of its own and relies on get keeping to this limit.
    std::string v = t.get(name, f.key, f.size - 1).value_or("");
    std::memcpy(f.dest, v.c_str(), v.size() + 1);
  }
  return QVR_RC_OK;
}

// The order is the precedence: the ids of the IN list come first and extraId last, so
// buildPermList falls back on extraId only when none of the others has an entry.
std::vector<int32_t> matchCandidates(const char* inList, int32_t extraId) {
  std::vector<int32_t> ids = inListIds(inList);
  ids.push_back(extraId);
  return ids;
}

// Builds a permission id list: the first candidate with an entry (match) or every id of [object] IDS.
QvrReqRc buildPermList(IdCursor& c, const std::string& table, int32_t object, const char* inList, int32_t extraId,
                       bool match, const char* permKey) {
  // The cursor is emptied and given the new object first, so whichever way this ends, no ids of an
  // earlier object are left to be read under this one.
  c.reset(object);
  // Permission sections are named by id and object: id 12 on object 5001 is the section "12|5001".
  const std::string suffix = '|' + std::to_string(object);
  if (match) {
    TableText t(table);
    for (int32_t id : matchCandidates(inList, extraId)) {
      // A missing or unusable value becomes -1, the same as a stored -1, and both mean no entry.
      // The cast to 16 bits makes 65535 count as -1 too, should the range admit it. A value of 0
      // is an entry and ends the search.
      int64_t perms = toNumber(t.get(std::to_string(id) + suffix, permKey, 64), kWordLow, kWordHigh).value_or(-1);
      if (static_cast<int16_t>(perms) != -1) {
        c.ids.push_back(id);
        break;
      }
    }
    // Finding no candidate is not an error here: the list stays empty, and the read that follows
    // turns that into QVR_RC_NOT_FOUND. An object without an IDS list ends the same way.
    return QVR_RC_OK;
  }
  auto ids = readIdList(table, std::to_string(object), "IDS");
  if (!ids) return QVR_RC_OK;
  // A list that reaches the limit is refused as a whole rather than handed on, since it might not
  // be complete.
  if (ids->size() >= kListLimit) return QVR_RC_FAILURE;
  c.ids = std::move(*ids);
  return QVR_RC_OK;
}

// Reads the permission entry at the cursor. Only a bad ID_PERMS makes the result QVR_RC_FAILURE,
// and even then the rest of the record is filled in.
QvrReqRc nextAgPermission(LocalSession& ls, int32_t agid, bool wantRestriction, QvrAppGroupPerm* out) {
  IdCursor& c = ls.agPerms;
  if (c.pos >= c.ids.size()) return QVR_RC_NOT_FOUND;
  const int32_t id = c.ids[c.pos++];
  // An agid of 0 keeps the object the list was built for. Another value replaces it for this call
  // and the later ones, while the ids stay those already listed.
  if (agid != 0) c.object = agid;
  const std::string section = std::to_string(id) + '|' + std::to_string(c.object);
  TableText t(tablePath(ls, Table::Agperms));
  QvrReqRc rc = QVR_RC_OK;
  out->id = static_cast<uint32_t>(id);
  auto idPerms = toNumber(t.get(section, "ID_PERMS", 64), kWordLow, kWordHigh);
  if (!idPerms) rc = QVR_RC_FAILURE;
  // In the unsigned 16-bit fields a missing value shows as 65535, the cast of -1, so it can be
  // told from a stored 0, which grants no bits.
  out->idPerms = static_cast<uint16_t>(idPerms.value_or(-1));
  out->docPerms = static_cast<uint16_t>(toNumber(t.get(section, "DOC_PERMS", 64), kWordLow, kWordHigh).value_or(-1));
  out->annPerms = static_cast<uint16_t>(toNumber(t.get(section, "ANN_PERMS", 64), kWordLow, kWordHigh).value_or(-1));
  // Cleared on the way to every later return, so the caller can test the pointer whatever the
  // result is.
  out->qRestrict = nullptr;
  if (wantRestriction) {
    auto restriction = t.get(section, "Q_RESTRICT", QVR_TEXT_LIMIT_LONG - 1);
    if (restriction) {
      // The record's restriction buffer has the size its decoder would give it.
      auto* buf = static_cast<char*>(std::calloc(QVR_TEXT_LIMIT_LONG, 1));
      if (buf == nullptr) return QVR_RC_NO_MEMORY;
      // The text is at most one byte shorter than the buffer, and calloc has zeroed the rest, so
      // the copy needs no terminator of its own.
      std::memcpy(buf, restriction->data(), restriction->size());
      // The buffer now belongs to the record and has to be released with free by whoever holds it,
      // also when rc is a failure because of ID_PERMS.
      out->qRestrict = buf;
    }
  }
  return rc;
}

QvrReqRc nextFolderPermission(LocalSession& ls, int32_t fid, QvrFolderPerm* out) {
  IdCursor& c = ls.folderPerms;
  if (c.pos >= c.ids.size()) return QVR_RC_NOT_FOUND;
  const int32_t id = c.ids[c.pos++];
  // As with application groups, 0 goes on with the object the list was built for.
  if (fid != 0) c.object = fid;
  const std::string section = std::to_string(id) + '|' + std::to_string(c.object);
  TableText t(tablePath(ls, Table::Folperms));
  out->id = static_cast<uint32_t>(id);
  auto perms = toNumber(t.get(section, "PERMS", 64), kWordLow, kWordHigh);
  out->perms = static_cast<uint16_t>(perms.value_or(-1));
  // A missing HITS does not fail the read: it becomes -1, which the unsigned field shows as
  // 4294967295. Only PERMS decides the result.
  out->hits = static_cast<uint32_t>(toNumber(t.get(section, "HITS", 64), INT32_MIN, UINT32_MAX).value_or(-1));
  return perms ? QVR_RC_OK : QVR_RC_FAILURE;
}

QvrReqRc writeUserOrGroup(LocalSession& s, const void* record, bool isUser) {
  LocalSession* ls = &s;
  // The record is viewed both ways, but only the view that isUser selects may be read; a flag that
  // does not fit the record would read the wrong layout.
  const auto* user = static_cast<const QvrUserInfo*>(record);
  const auto* group = static_cast<const QvrGroupInfo*>(record);
  const std::string& table = isUser ? tablePath(*ls, Table::User) : tablePath(*ls, Table::Group);
  const std::string section = isUser ? std::string(user->userId, strnlen(user->userId, sizeof user->userId))
                                     : std::to_string(group->gid);
  // The whole list is searched: a user far down a long USERS list can be rewritten too.
  auto list = readList(table, isUser ? "USERS" : "GROUPS", isUser ? "USERS" : "GROUPS");
  if (!list) return QVR_RC_FAILURE;
  // Only an entry that the list already names can be rewritten. An unknown user or group is
  // refused before anything is written, so this function cannot create one.
  bool listed = false;
  for (const std::string& item : *list) listed = listed || QvrOs_StrICmp(item.c_str(), section.c_str()) == 0;
  if (!listed) return QVR_RC_FAILURE;

  // The length is bounded by the field, so a field filled to its last byte without a terminator is
  // still read correctly.
  auto text = [](const char* field, size_t size) { return std::string(field, strnlen(field, size)); };
  const std::string description = isUser ? text(user->description, sizeof user->description)
                                         : text(group->description, sizeof group->description);
  // The description goes first, and if it cannot be written, none of the other keys is touched.
  if (QvrReqRc rc = verifiedWrite(table, section, "DESCRIPTION", description); rc != QVR_RC_OK) return rc;
  if (!isUser) {
    int failed = plainWrite(table, section, "UID", std::to_string(static_cast<int32_t>(group->ownerUid)));
    // The name is written even when the UID write failed; its own error is then the one returned,
    // ahead of the general failure.
    QvrReqRc rc = verifiedWrite(table, section, "NAME", text(group->name, sizeof group->name));
    return rc != QVR_RC_OK ? rc : failed != 0 ? QVR_RC_FAILURE : QVR_RC_OK;
  }
  const std::pair<const char*, std::string> keys[] = {
      {"UID", std::to_string(static_cast<int32_t>(user->uid))},
      {"PASSWD", '"' + storedPassword(text(user->password, sizeof user->password)) + '"'},
      {"ADMIN", std::to_string(user->admin)},
      {"PID", std::to_string(static_cast<int32_t>(user->pid))},
      {"LAST_UPDATE", std::to_string(user->lastUpdate)},
      {"TIMEOUT", std::to_string(user->timeout)},
      {"ACCT_INFO", text(user->acctInfo, sizeof user->acctInfo)},
      {"NAME", text(user->name, sizeof user->name)},
      {"COMPANY", text(user->company, sizeof user->company)},
      {"TITLE", text(user->title, sizeof user->title)},
      {"ADDR1", text(user->addr1, sizeof user->addr1)},
      {"ADDR2", text(user->addr2, sizeof user->addr2)},
      {"ADDR3", text(user->addr3, sizeof user->addr3)},
      {"ADDR4", text(user->addr4, sizeof user->addr4)},
      {"DEPT", text(user->dept, sizeof user->dept)},
      {"BUILDING", text(user->building, sizeof user->building)},
      {"ROOM", text(user->room, sizeof user->room)},
      {"PHONE", text(user->phone, sizeof user->phone)},
      {"FAX", text(user->fax, sizeof user->fax)},
      {"COVERPAGE", text(user->coverPage, sizeof user->coverPage)},
  };
  // Every key is written; a value the table refuses (a line break) makes the rewrite fail.
  int failed = 0;
  for (const auto& [key, value] : keys) failed |= plainWrite(table, section, key, value) != 0 ? 1 : 0;
  return failed != 0 ? QVR_RC_FAILURE : QVR_RC_OK;
}

}  // namespace

extern "C" {

// Starts a group listing and returns its first record; QvrLocal_NextGroup gives the rest. A quoted
// groupText selects by name, any other text is taken as a gid, and a null one lists the groups of
// a user or of the archive.
QvrReqRc QvrLocal_ListGroups(QvrSession* session, const char* groupText, const char* userName, int32_t uid,
                             QvrGroupInfo* out) {
  // Damage met in the tables fails the lookup: nothing is let through on a guess.
  DamageWatch watch;
  LocalSession* ls = builtSession(session);
  if (ls == nullptr || out == nullptr) return watch.result(QVR_RC_FAILURE);
  ArchiveLock lock(ls);
  IdCursor& c = ls->groups;
  // The session has one group cursor, so a new listing drops whatever an earlier one had left to
  // read.
  c.reset();
  const std::string& table = tablePath(*ls, Table::Group);
  if (groupText != nullptr && groupText[0] == '\'') {
    const std::string wanted = unquote(groupText);
    auto ids = readIdList(table, "GROUPS", "GROUPS");
    if (!ids) return watch.result(QVR_RC_NOT_FOUND);
    TableText t(table);
    for (int32_t gid : *ids) {
      auto name = t.get(std::to_string(gid), "NAME", 20);
      // A listed group without a NAME stops the search with a failure, even if the wanted group
      // comes later in the list.
      if (!name) return watch.result(QVR_RC_FAILURE);
      if (QvrOs_StrCmp(name->c_str(), wanted.c_str()) == 0) {
        c.ids.push_back(gid);
        break;
      }
    }
    if (c.ids.empty()) return watch.result(QVR_RC_NOT_FOUND);
  } else if (groupText != nullptr) {
    // The gid is not looked up in the GROUPS list. One that has no record shows only in readGroup,
    // as a failure for the missing NAME and not as QVR_RC_NOT_FOUND.
    c.ids.push_back(static_cast<int32_t>(QvrOs_AtoI64(groupText)));
  } else {
    // A uid other than 0 wins over userName, and with neither the list of the whole archive is
    // read: uid 1007 reads the key GROUPS of section "1007", no user at all reads it from section
    // "GROUPS".
    const std::string section = uid != 0 ? std::to_string(uid) : userName != nullptr ? userName : "GROUPS";
    auto ids = readIdList(table, section, "GROUPS");
    if (!ids) return watch.result(QVR_RC_NOT_FOUND);
    if (ids->size() >= kListLimit) return watch.result(QVR_RC_FAILURE);
    c.ids = std::move(*ids);
  }
  return watch.result(readGroup(*ls, out));
}

QvrReqRc QvrLocal_NextGroup(QvrSession* session, QvrGroupInfo* out) {
  // Damage met in the tables fails the lookup: nothing is let through on a guess.
  DamageWatch watch;
  LocalSession* ls = builtSession(session);
  if (ls == nullptr || out == nullptr) return watch.result(QVR_RC_FAILURE);
  ArchiveLock lock(ls);
  return watch.result(readGroup(*ls, out));
}

// Goes on with the group cursor of the session that builtSession gives for null.
QvrReqRc QvrLocal_ReadGroup(QvrGroupInfo* out) { return QvrLocal_NextGroup(nullptr, out); }

// Starts a user listing and returns its first record. The candidates come from the group or from
// the whole archive, and userText then narrows them by quoted name or by uid.
QvrReqRc QvrLocal_ListUsers(QvrSession* session, const char* userText, const char* group, int mode,
                            QvrUserInfo* out) {
  // Damage met in the tables fails the lookup: nothing is let through on a guess.
  DamageWatch watch;
  LocalSession* ls = builtSession(session);
  if (ls == nullptr || out == nullptr) return watch.result(QVR_RC_FAILURE);
  ArchiveLock lock(ls);
  NameCursor& c = ls->users;
  c.reset();
  const std::string& table = tablePath(*ls, Table::User);
  // In mode 2 userText is the user's name itself, unquoted: it is read directly, and group is not
  // looked at.
  if (mode == 2 && userText != nullptr) {
    c.names.emplace_back(userText);
  } else {
    // A group text may name several gids ("80002, 80005"): their members,
    // each once, in the order the groups list them.
    std::optional<std::vector<std::string>> names;
    if (group != nullptr && std::strchr(group, ',') != nullptr) {
      std::vector<std::string> all;
      std::string rest = group;
      // For "80002, 80005" the first comma is at 5, giving "80002" and at = 6; no further comma is
      // found, so the end, 12, is used, giving " 80005" before trimming, and at = 13 ends the
      // loop.
      for (size_t at = 0; at <= rest.size();) {
        const size_t comma = std::min(rest.find(',', at), rest.size());
        std::string gid = rest.substr(at, comma - at);
        gid.erase(0, gid.find_first_not_of(' '));
        gid.erase(gid.find_last_not_of(' ') + 1);
        at = comma + 1;
        if (gid.empty()) continue;
        auto members = readList(table, gid, "USERS");
        // A gid without a member list is skipped. If none of them has one, names is an empty list,
        // and the test before the final read answers QVR_RC_NOT_FOUND.
        if (!members) continue;
        for (std::string& m : *members)
          if (std::find(all.begin(), all.end(), m) == all.end()) all.push_back(std::move(m));
      }
      names = std::move(all);
    } else {
      names = readList(table, group != nullptr ? group : "USERS", "USERS");
    }
    if (!names) return watch.result(QVR_RC_NOT_FOUND);
    if (userText == nullptr) {
      c.names = std::move(*names);
    } else if (userText[0] == '\'') {
      const std::string wanted = unquote(userText);
      for (const std::string& name : *names) {
        if (QvrOs_StrCmp(name.c_str(), wanted.c_str()) == 0) {
          c.names.push_back(name);
          break;
        }
      }
    } else {
      const int64_t wanted = QvrOs_AtoI64(userText);
      TableText t(table);
      for (const std::string& name : *names) {
        auto uid = toNumber(t.get(name, "UID", 64));
        // There is no break as in the search by name: every candidate with this uid is kept, and
        // later reads return them in turn.
        if (uid && *uid == wanted) c.names.push_back(name);
      }
    }
  }
  if (c.names.empty()) return watch.result(QVR_RC_NOT_FOUND);
  return watch.result(readUser(*ls, out, nullptr));
}

// Reads the next user of the current listing, or with a name that user in its place; either way a
// listing must have entries left.
QvrReqRc QvrLocal_ReadUser(QvrUserInfo* out, const char* name) {
  // Damage met in the tables fails the lookup: nothing is let through on a guess.
  DamageWatch watch;
  LocalSession* ls = builtSession(nullptr);
  if (ls == nullptr || out == nullptr) return watch.result(QVR_RC_FAILURE);
  ArchiveLock lock(ls);
  return watch.result(readUser(*ls, out, name));
}

QvrReqRc QvrLocal_UpdateUser(QvrSession* session, const QvrUserInfo* user) {
  LocalSession* ls = builtSession(session);
  if (ls == nullptr || user == nullptr) return QVR_RC_FAILURE;
  // Both writing entry points take the lock with Change::Yes, which the lookups do not, and hold
  // it over the membership test and all the key writes.
  ArchiveLock lock(ls, Change::Yes);
  return writeUserOrGroup(*ls, user, true);
}

QvrReqRc QvrLocal_WriteUserOrGroup(const void* record, int isUser) {
  LocalSession* ls = builtSession(nullptr);
  if (ls == nullptr || record == nullptr) return QVR_RC_FAILURE;
  ArchiveLock lock(ls, Change::Yes);
  return writeUserOrGroup(*ls, record, isUser != 0);
}

QvrReqRc QvrLocal_ListAgPermissions(QvrSession* session, int32_t agid, const char* inList, int32_t extraId,
                                    int match, int wantRestriction, QvrAppGroupPerm* out) {
  // Damage met in the tables fails the lookup: nothing is let through on a guess.
  DamageWatch watch;
  LocalSession* ls = builtSession(session);
  if (ls == nullptr || out == nullptr) return watch.result(QVR_RC_FAILURE);
  ArchiveLock lock(ls);
  // With agid 0 no list is built and the call simply continues the current one, ignoring inList,
  // extraId and match.
  if (agid != 0) {
    QvrReqRc rc = buildPermList(ls->agPerms, tablePath(*ls, Table::Agperms), agid, inList, extraId, match != 0,
                                "ID_PERMS");
    if (rc != QVR_RC_OK) return watch.result(rc);
  }
  return watch.result(nextAgPermission(*ls, agid, wantRestriction != 0, out));
}

QvrReqRc QvrLocal_GetAgPermissions(QvrSession* session, int32_t agid, const char* inList, int32_t extraId,
                                   int wantRestriction, QvrAppGroupPerm* out) {
  // The 1 is match: the list holds at most one id, the first candidate with an entry, so a
  // following read finds nothing more.
  return QvrLocal_ListAgPermissions(session, agid, inList, extraId, 1, wantRestriction, out);
}

QvrReqRc QvrLocal_NextAgPermission(int32_t agid, int wantRestriction, QvrAppGroupPerm* out) {
  // Damage met in the tables fails the lookup: nothing is let through on a guess.
  DamageWatch watch;
  LocalSession* ls = builtSession(nullptr);
  if (ls == nullptr || out == nullptr) return watch.result(QVR_RC_FAILURE);
  ArchiveLock lock(ls);
  return watch.result(nextAgPermission(*ls, agid, wantRestriction != 0, out));
}

QvrReqRc QvrLocal_ListFolderPermissions(QvrSession* session, int32_t fid, const char* inList, int32_t extraId,
                                        int match, QvrFolderPerm* out) {
  // Damage met in the tables fails the lookup: nothing is let through on a guess.
  DamageWatch watch;
  LocalSession* ls = builtSession(session);
  if (ls == nullptr || out == nullptr) return watch.result(QVR_RC_FAILURE);
  ArchiveLock lock(ls);
  // The folder list has its own cursor, so it can be read alternately with an application group
  // list. A fid of 0 continues it without rebuilding.
  if (fid != 0) {
    QvrReqRc rc =
        buildPermList(ls->folderPerms, tablePath(*ls, Table::Folperms), fid, inList, extraId, match != 0, "PERMS");
    if (rc != QVR_RC_OK) return watch.result(rc);
  }
  return watch.result(nextFolderPermission(*ls, fid, out));
}

QvrReqRc QvrLocal_GetFolderPermissions(QvrSession* session, int32_t fid, const char* inList, int32_t extraId,
                                       QvrFolderPerm* out) {
  return QvrLocal_ListFolderPermissions(session, fid, inList, extraId, 1, out);
}

// Steps through the list that QvrLocal_ListFolderPermissions built; pass 0 as fid to stay with
// that list's folder.
QvrReqRc QvrLocal_NextFolderPermission(int32_t fid, QvrFolderPerm* out) {
  // Damage met in the tables fails the lookup: nothing is let through on a guess.
  DamageWatch watch;
  LocalSession* ls = builtSession(nullptr);
  if (ls == nullptr || out == nullptr) return watch.result(QVR_RC_FAILURE);
  ArchiveLock lock(ls);
  return watch.result(nextFolderPermission(*ls, fid, out));
}

}  // extern "C"
