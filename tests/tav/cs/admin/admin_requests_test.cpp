// The administration requests of users, groups, memberships, id
// permissions, storage sets, printers and system parameters on a local
// archive: authority, what the tables hold afterwards (read with the local
// archive's own readers), the caller's record and the change messages.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tav/cs/admin/qvradmreq.h"
#include "tav/cs/wire/qvrcatreq.h"
#include "tav/cs/wire/qvrlogon.h"
#include "tests/tav/cs/admin/admin_fixture.h"

namespace ostrell::test {
namespace {

// Adds the system parameters to the base session, and helpers that build typed records and read
// lists back. The base makes the session in open(), so a test has to call open() before parms(),
// logOn() or any list helper; until then session() is null.
class AdminRequests : public AdminArchiveTest {
 protected:
  // Frees the block that parms() allocated while the session that points to it still exists. The
  // pointer is cleared before the base closes the archive with that same session, so nothing there
  // meets freed memory. A test that ended before open() has no session, hence the null check.
  void TearDown() override {
    if (session() != nullptr) {
      std::free(session()->systemParms);
      session()->systemParms = nullptr;
    }
    AdminArchiveTest::TearDown();
  }

  // The first call allocates a zeroed block and later calls reuse it, so fields not set here are
  // zero until a request changes them. TearDown() releases it with free, which is why it comes
  // from calloc.
  void parms(uint16_t minLen, uint32_t sysMask = 0) {
    if (session()->systemParms == nullptr)
      session()->systemParms = static_cast<QvrSystemParms*>(std::calloc(1, sizeof(QvrSystemParms)));
    session()->systemParms->passwdMinLen = minLen;
    session()->systemParms->sysMask = sysMask;
  }

  // Unlike the base's user(), which stores a finished hash, this puts the password in as clear
  // text, the way a caller types it. The record starts zeroed and the copies stop one byte short,
  // so both strings stay terminated and longer input is cut.
  static QvrUserInfo typed(const char* id, uint32_t uid, const char* password, uint16_t admin = 0) {
    QvrUserInfo u{};
    std::strncpy(u.userId, id, sizeof u.userId - 1);
    std::strncpy(u.password, password, sizeof u.password - 1);
    u.uid = uid;
    u.admin = admin;
    return u;
  }

  // Walks the session's group cursor: the list call delivers the first record, the next call each
  // further one, and any code but QVR_RC_OK ends the loop. The walk calls the local readers
  // directly, so it has to run inside local(), which supplies the call bracket a request would
  // otherwise open.
  std::vector<uint32_t> groupsOf(int32_t uid) {
    std::vector<uint32_t> gids;
    local([&] {
      QvrGroupInfo g{};
      QvrReqRc rc = QvrLocal_ListGroups(session(), nullptr, nullptr, uid, &g);
      while (rc == QVR_RC_OK) {
        gids.push_back(g.gid);
        rc = QvrLocal_NextGroup(session(), &g);
      }
      return QVR_RC_OK;
    });
    return gids;
  }

  // Receives the session's callbackCookie and one record per call. The record is copied by value
  // so that it can be examined after the listing is over. Returning 1 lets the listing go on to
  // the next record.
  static int keep(void* cookie, void* record) {
    static_cast<std::vector<QvrUserInfo>*>(cookie)->push_back(*static_cast<QvrUserInfo*>(record));
    return 1;
  }
  // The cookie points at a vector on this stack frame, so it is set just before the request and
  // cleared before the return; a later listing could otherwise write through a dead pointer.
  std::vector<QvrUserInfo> listUsers(const char* group) {
    std::vector<QvrUserInfo> out;
    session()->callbackCookie = &out;
    EXPECT_EQ(QvrReq_ListUsers(session(), nullptr, group, 0, 0, &keep), 0);
    session()->callbackCookie = nullptr;
    return out;
  }
  static std::vector<std::string> ids(const std::vector<QvrUserInfo>& users) {
    std::vector<std::string> out;
    for (const QvrUserInfo& u : users) out.emplace_back(u.userId);
    return out;
  }
};

// ---- Free ids -------------------------------------------------------------

struct FreeIdCase {
  std::vector<int32_t> ids;
  // True fills the user table with the ids and asks for a uid; false does the same with groups and
  // gids.
  bool users;
  int32_t expected;
};

class FreeIds : public AdminRequests, public ::testing::WithParamInterface<FreeIdCase> {};

// The model's users or groups are replaced by exactly the listed ids, so the answer depends on the
// case alone. The session still acts as uid 1 with authority 0x0004, even where the user table has
// no such uid.
TEST_P(FreeIds, TheSmallestUnusedIdFromTheStartOfTheRange) {
  const FreeIdCase& c = GetParam();
  archive::ArchiveModel m = archive::standardArchive();
  if (c.users) {
    m.users.clear();
    for (int32_t id : c.ids) {
      archive::UserDef u;
      u.name = "U" + std::to_string(id);
      u.uid = id;
      u.password = "pw";
      m.users.push_back(u);
    }
  } else {
    m.groups.clear();
    for (int32_t id : c.ids) m.groups.push_back({id, "G" + std::to_string(id), "", 1, {}});
  }
  open(std::move(m));
  // No case expects -7, so a request that returns 0 without setting the id fails the comparison.
  int32_t out = -7;
  ASSERT_EQ(QvrReq_GetFreeId(session(), c.users ? 1 : 0, &out), 0);
  EXPECT_EQ(out, c.expected);
}

// Users 1, 2, 3, 5 leave the gap 4; users 2, 3 leave 1, so the search does not start at the lowest
// id in use; an empty table gives 1. Groups 80001 and 80002 give 80003 and not 1, so group ids
// have a higher start than user ids.
INSTANTIATE_TEST_SUITE_P(Table, FreeIds,
                         ::testing::Values(FreeIdCase{{1, 2, 3, 5}, true, 4}, FreeIdCase{{2, 3}, true, 1},
                                           FreeIdCase{{}, true, 1}, FreeIdCase{{80001, 80002}, false, 80003}),
                         [](const ::testing::TestParamInfo<FreeIdCase>& info) {
                           // The ids become part of the test name, as in Users_1_2_3_5, because
                           // names within a suite must differ. The empty list gives plain Users.
                           std::string name = info.param.users ? "Users" : "Groups";
                           for (int32_t id : info.param.ids) name += "_" + std::to_string(id);
                           return name;
                         });

// ---- Users ----------------------------------------------------------------

TEST_F(AdminRequests, AddUserStoresTheHashAndHandsNoPasswordBack) {
  open();
  parms(4);
  QvrUserInfo u = typed("newbie", 77, "Longer1", 0x04);
  // Starts at -1 so that the 0 expected below proves the request wrote the rule on success too.
  int32_t rule = -1;
  ASSERT_EQ(QvrReq_AddUser(session(), &u, &rule), 0);
  EXPECT_EQ(rule, 0);
  EXPECT_STREQ(u.userId, "NEWBIE");
  EXPECT_EQ(u.password[0], '\0');
  const std::string stored = value("user", "NEWBIE", "PASSWD");
  // A traditional crypt(3) hash has 13 characters, the first two being the salt. That salt is cut
  // out of the stored value and used to hash the expected password again, since the salt is not
  // known beforehand.
  ASSERT_EQ(stored.size(), 13u);
  // The password was upper-cased before it was hashed: the hash is LONGER1's.
  EXPECT_EQ(stored, archive::cryptPassword("LONGER1", stored.substr(0, 2)));
  EXPECT_EQ(value("user", "NEWBIE", "LAST_UPDATE"), "0");
  EXPECT_EQ(read("user").find("LONGER1"), std::string::npos);
  ASSERT_EQ(logged_.size(), 1u);
  EXPECT_EQ(logged_[0].index, QVR_MSG_USER_ADD);
  ASSERT_EQ(logged_[0].inserts.size(), 4u);
  EXPECT_EQ(logged_[0].inserts[0], "NEWBIE");
  EXPECT_EQ(logged_[0].inserts[1], "77");
  EXPECT_EQ(logged_[0].inserts[2], "Qvrcs");
  // Only required to be a positive number: atoi gives 0 for text that does not begin with one, so
  // such text fails here.
  EXPECT_GT(std::atoi(logged_[0].inserts[3].c_str()), 0);
}

TEST_F(AdminRequests, AShortPasswordIsRefusedBeforeAnythingIsWritten) {
  open();
  // The typed password has seven characters, one short of this minimum.
  parms(8);
  QvrUserInfo u = typed("SHORTY", 78, "seven77");
  int32_t rule = -1;
  EXPECT_EQ(QvrReq_AddUser(session(), &u, &rule), QVR_RC_REFUSED);
  EXPECT_EQ(rule, QVR_ADD_USER_PASSWORD_TOO_SHORT);
  EXPECT_EQ(value("user", "SHORTY", "UID"), "<missing>");
  EXPECT_EQ(read("user").find("SHORTY"), std::string::npos);
  EXPECT_TRUE(logged_.empty());
  // The clear password is wiped from the caller's record on refusal as well as on success.
  EXPECT_EQ(u.password[0], '\0');
}

struct GrantCase {
  uint16_t caller;
  uint16_t requested;
  QvrReqRc rc;
  // Compared only when rc is QVR_RC_OK; a refused case expects no user entry at all.
  uint16_t stored;
};

class Grants : public AdminRequests, public ::testing::WithParamInterface<GrantCase> {};

// A caller hands on only the rights the user sheet lets him grant.
TEST_P(Grants, AuthorityBitsTheCallerMayNotGrantAreCleared) {
  const GrantCase& c = GetParam();
  open();
  logOn(1001, "IN (1001)", c.caller);
  QvrUserInfo u = typed("GRANTEE", 90, "pw");
  u.admin = c.requested;
  ASSERT_EQ(QvrReq_AddUser(session(), &u, nullptr), c.rc);
  if (c.rc == QVR_RC_OK) {
    // The table holds the authority word in decimal, so 0x0B is read back as 11.
    EXPECT_EQ(value("user", "GRANTEE", "ADMIN"), std::to_string(c.stored));
  } else {
    EXPECT_EQ(value("user", "GRANTEE", "ADMIN"), "<missing>");
  }
}

// The first row asks for 0x3F and keeps 0x0B: 0x04, 0x10 and 0x20 are cleared and the add still
// succeeds. A caller with 0x04 hands on everything he asks for. The last caller, 0x21, has neither
// 0x04 nor 0x40, and his add is refused outright instead of being trimmed.
INSTANTIATE_TEST_SUITE_P(Table, Grants,
                         ::testing::Values(GrantCase{0x48, 0x3F, QVR_RC_OK, 0x0B},
                                           // only the user-adding right: no group, application-group
                                           // or folder-adding right to hand on
                                           GrantCase{0x40, 0xFF, QVR_RC_OK, 0x40},
                                           GrantCase{0x50, 0x93, QVR_RC_OK, 0x13},
                                           GrantCase{0xC0, 0x80, QVR_RC_OK, 0x80},
                                           GrantCase{0x04, 0xFF, QVR_RC_OK, 0xFF},
                                           GrantCase{0x21, 0x01, QVR_RC_REFUSED, 0}),
                         [](const ::testing::TestParamInfo<GrantCase>& info) {
                           char name[32];
                           std::snprintf(name, sizeof name, "Caller%02X_Asks%02X", info.param.caller,
                                         info.param.requested);
                           return std::string(name);
                         });

TEST_F(AdminRequests, CopyModeStoresTheIdAndTheHashAsTheyCame) {
  open();
  // A minimum of 30 is far above the 13 characters passed in, so success shows that the length
  // rule is not applied to a password that arrives already hashed.
  parms(30);
  session()->info.optionFlags |= QVR_OPT_KEEP_PASSWORD;
  QvrUserInfo u = typed("Mixed", 91, "OSabcdefghijk");
  ASSERT_EQ(QvrReq_AddUser(session(), &u, nullptr), 0);
  EXPECT_EQ(value("user", "Mixed", "PASSWD"), "OSabcdefghijk");
  // In this mode the record keeps its password, where an ordinary add wipes it.
  EXPECT_STREQ(u.password, "OSabcdefghijk");
}

TEST_F(AdminRequests, UnderTheSecurityExitTheTypedPasswordIsNeverStoredNorLogged) {
  open();
  session()->info.optionFlags |= QVR_OPT_SECURITY_EXIT;
  QvrUserInfo u = typed("GUARDED", 92, "Typed#Secret");
  int32_t rule = -1;
  // No exit library is installed here: the exit fails, the user stays written.
  EXPECT_EQ(QvrReq_AddUser(session(), &u, &rule), QVR_RC_FAILURE);
  EXPECT_EQ(rule, QVR_ADD_USER_EXIT_REFUSED);
  EXPECT_EQ(value("user", "GUARDED", "UID"), "92");
  EXPECT_EQ(value("user", "GUARDED", "PASSWD"), "");
  // The search uses capitals because an ordinary add upper-cases the password before it hashes it.
  EXPECT_EQ(read("user").find("SECRET"), std::string::npos);
  EXPECT_EQ(u.password[0], '\0');
  // The user's entry is in the table, yet the failed exit keeps the change message from being
  // written.
  EXPECT_TRUE(logged_.empty());
}

TEST_F(AdminRequests, DeleteUserRefusals) {
  open();
  set("user", "CLERK2", "ADMIN", "16");
  // A user administrator may not delete a user of a higher rank, whatever
  // rank the caller's record claims.
  logOn(1001, "IN (1001)", 0x08);
  // This record carries admin 0, while the table was just given 16 (0x10) for the same user. The
  // refusal therefore has to come from the stored rank.
  QvrUserInfo clerk2 = typed("CLERK2", 1002, "");
  EXPECT_EQ(QvrReq_DeleteUser(session(), &clerk2), QVR_RC_REFUSED);
  // A system administrator may not delete himself.
  logOn(1, "IN (1)", 0x04);
  QvrUserInfo self = typed("ADMIN", 1, "");
  EXPECT_EQ(QvrReq_DeleteUser(session(), &self), QVR_RC_REFUSED);
  // Nobody without 0x04 or 0x08.
  logOn(1003, "IN (1003)", 0x40);
  QvrUserInfo clerk1 = typed("CLERK1", 1001, "");
  EXPECT_EQ(QvrReq_DeleteUser(session(), &clerk1), QVR_RC_REFUSED);
  EXPECT_EQ(value("user", "CLERK2", "UID"), "1002");
  EXPECT_EQ(value("user", "ADMIN", "UID"), "1");
  EXPECT_TRUE(logged_.empty());
}

TEST_F(AdminRequests, DeleteUserRemovesHimAndHisMemberships) {
  open();
  logOn(1001, "IN (1001)", 0x08);
  // The id is typed in lower case on purpose: the table entry and the change message are both
  // found under CLERK2.
  QvrUserInfo clerk2 = typed("clerk2", 1002, "");
  ASSERT_EQ(QvrReq_DeleteUser(session(), &clerk2), 0);
  EXPECT_EQ(value("user", "CLERK2", "UID"), "<missing>");
  EXPECT_TRUE(groupsOf(1002).empty());
  // The user table also holds member lists, in sections named by gid, so deleting a user means
  // editing his groups' sections besides removing his own.
  EXPECT_EQ(value("user", "80002", "USERS"), "CLERK1");
  ASSERT_EQ(logged_.size(), 1u);
  EXPECT_EQ(logged_[0].index, QVR_MSG_USER_DELETE);
  EXPECT_EQ(logged_[0].inserts[0], "CLERK2");
  EXPECT_EQ(logged_[0].inserts[1], "1002");
}

TEST_F(AdminRequests, DeleteUserTakesHisOwnViewsAlong) {
  open();
  // Reads the view that uid 1001 gets and returns the id it is stored under. The read must succeed
  // both before and after the delete: first it yields his own view, 1001, and afterwards one with
  // id 0. The text belongs to the caller of the reader and is freed here.
  auto viewOwner = [&] {
    QvrViewText v{};
    EXPECT_EQ(local([&] { return QvrLocal_GetUserView(session(), 5001, 6001, 1001, &v); }), 0);
    std::free(v.text);
    return v.id;
  };
  ASSERT_EQ(viewOwner(), 1001u);
  QvrUserInfo clerk1 = typed("CLERK1", 1001, "");
  ASSERT_EQ(QvrReq_DeleteUser(session(), &clerk1), 0);
  EXPECT_EQ(viewOwner(), 0u);
}

TEST_F(AdminRequests, ADeleteThatFailsPartWayKeepsTheEarlierRemovalsAndWritesNoMessage) {
  open();
  // The second group's member list has lost CLERK1 already.
  set("user", "80005", "USERS", "VIEWER");
  QvrUserInfo clerk1 = typed("CLERK1", 1001, "");
  EXPECT_NE(QvrReq_DeleteUser(session(), &clerk1), 0);
  // Memberships go first, one group after another, and the user's own entry last. Group 80002 was
  // already done when 80005 failed; that removal is not rolled back, and CLERK1 himself remains.
  EXPECT_EQ(value("user", "80002", "USERS"), "CLERK2");
  EXPECT_EQ(value("user", "CLERK1", "UID"), "1001");
  EXPECT_TRUE(logged_.empty());
}

// ---- Groups and members --------------------------------------------------------

TEST_F(AdminRequests, GroupOwnershipIsJudgedByTheStoredOwner) {
  open();
  // CLERK1 holds no group right and claims to own Readers (owned by ADMIN).
  logOn(1001, "IN (1001,80002)", 0);
  // The record names 1001 as owner, while the table says 1. All four requests below are refused,
  // so the owner in the caller's record carries no weight.
  QvrGroupInfo readers = group(80005, "Readers", 1001);
  EXPECT_EQ(QvrReq_UpdateGroup(session(), &readers, 1001), QVR_RC_REFUSED);
  EXPECT_EQ(QvrReq_DeleteGroup(session(), &readers), QVR_RC_REFUSED);
  QvrUserInfo clerk2 = typed("CLERK2", 1002, "");
  EXPECT_EQ(QvrReq_AddGroupMember(session(), &readers, &clerk2), QVR_RC_REFUSED);
  EXPECT_EQ(QvrReq_DeleteGroupMember(session(), &readers, &clerk2), QVR_RC_REFUSED);
  EXPECT_EQ(value("group", "80005", "UID"), "1");
  EXPECT_EQ(value("user", "80005", "USERS"), "CLERK1,VIEWER");
  EXPECT_TRUE(logged_.empty());

  // A group whose stored owner is one of his groups is his to change.
  set("group", "80005", "UID", "80002");
  // The stored owner is now 80002, which stands in the caller's IN-list, so the update passes
  // although he still has no authority bit.
  QvrGroupInfo renamed = group(80005, "Readers2", 80002);
  ASSERT_EQ(QvrReq_UpdateGroup(session(), &renamed, 1), 0);
  EXPECT_EQ(value("group", "80005", "NAME"), "Readers2");
  ASSERT_EQ(logged_.size(), 1u);
  EXPECT_EQ(logged_[0].index, QVR_MSG_GROUP_UPDATE);
}

TEST_F(AdminRequests, MembershipOfTheCallerRenewsHisInList) {
  open();
  // 0x20 is enough to add a group. The IN-list starts with his uid and his two present groups, so
  // that the new gid shows up as an addition.
  logOn(1001, "IN (1001,80002,80005)", 0x20);
  QvrGroupInfo g = group(80009, "Night", 1001);
  ASSERT_EQ(QvrReq_AddGroup(session(), &g), 0);
  QvrUserInfo me = typed("CLERK1", 1001, "");
  ASSERT_EQ(QvrReq_AddGroupMember(session(), &g, &me), 0);
  EXPECT_STREQ(session()->logonInfo->inList, "IN (1001,80002,80005,80009)");
  ASSERT_EQ(logged_.size(), 2u);
  EXPECT_EQ(logged_[1].index, QVR_MSG_USER_TO_GROUP_ADD);
  // The last insert is compared with itself, which leaves its value open but still fixes the
  // number of inserts at six and the content of the first five.
  EXPECT_EQ(logged_[1].inserts, (std::vector<std::string>{"CLERK1", "1001", "Night", "80009", "Qvrcs",
                                                          logged_[1].inserts.back()}));
  // The caller is still a member when the group is deleted. The request drops the membership
  // itself and takes 80009 out of the session's IN-list again; otherwise the session would keep
  // rights through a group that no longer exists.
  ASSERT_EQ(QvrReq_DeleteGroup(session(), &g), 0);
  EXPECT_STREQ(session()->logonInfo->inList, "IN (1001,80002,80005)");
  EXPECT_EQ(value("group", "80009", "NAME"), "<missing>");
  EXPECT_EQ(logged_.back().index, QVR_MSG_GROUP_DELETE);
}

TEST_F(AdminRequests, AddGroupNeedsAGroupAddingRight) {
  open();
  // 0x48 lets a caller add users, as the Grants table shows, but it does not extend to groups.
  logOn(1001, "IN (1001)", 0x48);
  QvrGroupInfo g = group(80010, "Nope", 1001);
  EXPECT_EQ(QvrReq_AddGroup(session(), &g), QVR_RC_REFUSED);
  EXPECT_EQ(value("group", "80010", "NAME"), "<missing>");
}

TEST_F(AdminRequests, AMemberListingShowsACallerWithoutUserRightsOnlyHimself) {
  open();
  logOn(1001, "IN (1001,80002)", 0x20);
  std::vector<QvrUserInfo> seen = listUsers("80002");
  // Group 80002 has two members, as the second listing shows. The caller with 0x20 gets only his
  // own record, and the request still succeeds.
  EXPECT_EQ(ids(seen), std::vector<std::string>{"CLERK1"});
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].reserved, 3u);
  EXPECT_EQ(seen[0].password[0], '\0');
  logOn(1, "IN (1)", 0x08);
  EXPECT_EQ(ids(listUsers("80002")), (std::vector<std::string>{"CLERK1", "CLERK2"}));
}

TEST_F(AdminRequests, IdPermissionsAreReportedButNotKept) {
  open();
  QvrUserInfo clerk1 = typed("CLERK1", 1001, "");
  QvrUserInfo holder = typed("CLERK2", 1002, "");
  std::strcpy(holder.name, "Cleo Clerk");
  QvrGroupInfo readers = group(80005, "Readers");
  // A snapshot of both tables as text, so that the comparison after the calls catches a change in
  // any entry.
  const std::string before = read("user") + read("group");
  ASSERT_EQ(QvrReq_AddIdPerm(session(), &clerk1, &holder, nullptr, 3), 0);
  ASSERT_EQ(QvrReq_UpdateIdPerm(session(), &clerk1, nullptr, &readers, 1), 0);
  ASSERT_EQ(QvrReq_DeleteIdPerm(session(), &clerk1, nullptr, nullptr), 0);
  ASSERT_EQ(QvrReq_DeleteIdPerm(session(), &clerk1, nullptr, &readers), 0);
  // A permission goes to a user or to a group; naming both at once is a failure and is not
  // reported.
  EXPECT_EQ(QvrReq_AddIdPerm(session(), &clerk1, &holder, &readers, 3), QVR_RC_FAILURE);
  EXPECT_EQ(QvrReq_ListIdPerms(session(), 1001, nullptr), 0);
  EXPECT_EQ(read("user") + read("group"), before);
  // Four changes succeeded but only three are logged: the delete that named neither a user nor a
  // group returns 0 and writes no message.
  ASSERT_EQ(logged_.size(), 3u);
  EXPECT_EQ(logged_[0].index, QVR_MSG_USER_ID_ADD);
  // The message shows the holder's name from the record passed in, not his user id.
  EXPECT_EQ(logged_[0].inserts[2], "Cleo Clerk");
  EXPECT_EQ(logged_[0].inserts[4], "3");
  EXPECT_EQ(logged_[1].index, QVR_MSG_GROUP_ID_UPDATE);
  EXPECT_EQ(logged_[2].index, QVR_MSG_GROUP_ID_DELETE);
}

// ---- Storage sets, printers, system parameters, text length ----------------------

TEST_F(AdminRequests, StorageSetsAndNodes) {
  open();
  logOn(1001, "IN (1001)", 0x08);
  QvrStorageSetInfo set{};
  std::strcpy(set.name, "Spare");
  set.loadType = 'F';
  EXPECT_EQ(QvrReq_AddStorageSet(session(), &set), QVR_RC_REFUSED);
  logOn(1001, "IN (1001)", 0x10);
  ASSERT_EQ(QvrReq_AddStorageSet(session(), &set), 0);
  // New ids come from the counter ID in the system table: 9000 is handed out and 9001 left for the
  // next. The refused add before it used up no number.
  EXPECT_EQ(set.sid, 9000u);
  EXPECT_EQ(value("system", "SYSTEM", "ID"), "9001");
  EXPECT_EQ(value("ss", "9000", "NAME"), "Spare");

  QvrStorageNodeInfo node{};
  std::strcpy(node.name, "Disk2");
  node.status = 0x01;
  ASSERT_EQ(QvrReq_AddStorageNode(session(), &node, 9000), 0);
  // Node ids do not come from that counter, which already stands at 9001. A node is stored under
  // set and node id together, as in 9000|10.
  EXPECT_EQ(node.nid, 10);
  EXPECT_EQ(value("ss", "9000", "STORAGE_NODES"), "10");
  ASSERT_EQ(QvrReq_DeleteStorageNode(session(), &node, 9000), 0);
  EXPECT_EQ(value("snode", "9000|10", "NAME"), "<missing>");

  // A set without nodes goes.
  ASSERT_EQ(QvrReq_DeleteStorageSet(session(), &set), 0);
  EXPECT_EQ(value("ss", "9000", "NAME"), "<missing>");
  std::vector<int> indexes;
  for (const Logged& l : logged_) indexes.push_back(l.index);
  // The messages stand in the order of the successful requests; the refused first add left none.
  EXPECT_EQ(indexes, (std::vector<int>{QVR_MSG_STORAGE_SET_ADD, QVR_MSG_STORAGE_NODE_ADD, QVR_MSG_STORAGE_NODE_DELETE,
                                       QVR_MSG_STORAGE_SET_DELETE}));
  EXPECT_EQ(logged_[1].inserts[0], "Disk2");
  EXPECT_EQ(logged_[1].inserts[2], "10");
  EXPECT_EQ(logged_[1].inserts[3], "9000");

  // The set an application group stores into stays, nodes and all.
  const std::string nodes = value("ss", "100", "STORAGE_NODES");
  QvrStorageSetInfo used{};
  used.sid = 100;
  // The request reports that the set is in use and touches nothing: the node list and the name are
  // unchanged and no fifth message appears.
  EXPECT_EQ(QvrReq_DeleteStorageSet(session(), &used), QVR_LOCAL_RC_EXISTS);
  EXPECT_EQ(value("ss", "100", "STORAGE_NODES"), nodes);
  EXPECT_NE(value("ss", "100", "NAME"), "<missing>");
  EXPECT_EQ(logged_.size(), 4u);
}

TEST_F(AdminRequests, ListStorageSetsHandsEachSetWithItsNodes) {
  open();
  std::vector<std::pair<uint32_t, uint16_t>> sets;
  session()->callbackCookie = &sets;
  // A lambda without captures converts to the plain function pointer the request takes, so the
  // results have to travel through the cookie.
  ASSERT_EQ(QvrReq_ListStorageSets(session(),
                                   [](void* cookie, void* record) {
                                     auto* set = static_cast<QvrStorageSetInfo*>(record);
                                     static_cast<std::vector<std::pair<uint32_t, uint16_t>>*>(cookie)->emplace_back(
                                         set->sid, set->nodeCount);
                                     return 1;
                                   }),
            0);
  const std::string nodes = value("ss", "100", "STORAGE_NODES");
  // The node list is separated by commas, so two commas mean three nodes. The sum holds only for a
  // list that is not empty.
  const auto count = static_cast<uint16_t>(std::count(nodes.begin(), nodes.end(), ',') + 1);
  ASSERT_EQ(sets.size(), 1u);
  EXPECT_EQ(sets[0], std::make_pair(100u, count));
}

TEST_F(AdminRequests, PrintersAreNotKeptLocally) {
  open();
  QvrPrinterInfo p{};
  std::strcpy(p.name, "LASER");
  EXPECT_EQ(QvrReq_AddPrinter(session(), &p), QVR_RC_FAILURE);
  // The number is drawn before the local archive turns the printer down, and it is not given back:
  // the counter moves to 9001 although no printer was stored.
  EXPECT_EQ(p.pid, 9000u);
  EXPECT_EQ(value("system", "SYSTEM", "ID"), "9001");
  EXPECT_EQ(QvrReq_UpdatePrinter(session(), &p), QVR_RC_FAILURE);
  EXPECT_EQ(QvrReq_DeletePrinter(session(), &p), QVR_RC_NOT_FOUND);
  EXPECT_EQ(QvrReq_AddPrinterPerm(session(), &p, nullptr, nullptr), QVR_RC_FAILURE);
  EXPECT_EQ(QvrReq_DeletePrinterPerm(session(), &p, nullptr, nullptr), QVR_RC_NOT_FOUND);
  EXPECT_EQ(QvrReq_ListPrinterPerms(session(), &p, nullptr), 0);
  EXPECT_TRUE(logged_.empty());
  logOn(1001, "IN (1001)", 0x10);
  EXPECT_EQ(QvrReq_AddPrinter(session(), &p), QVR_RC_REFUSED);
  // Here the authority check comes first, so the refused add leaves the counter where it was.
  EXPECT_EQ(value("system", "SYSTEM", "ID"), "9001");
}

TEST_F(AdminRequests, SystemParametersReplaceTheSessionsOnlyWhenWritten) {
  open();
  parms(4);
  QvrSystemParms next{};
  next.passwdExp = 30;
  next.passwdMinLen = 9;
  next.timeOut = 600;
  logOn(1001, "IN (1001)", 0x08);
  EXPECT_EQ(QvrReq_UpdateSystemParms(session(), &next), QVR_RC_REFUSED);
  // A refused update leaves both copies alone, the session's and the table's. The write below then
  // changes both, so the session follows the new minimum without a new logon.
  EXPECT_EQ(session()->systemParms->passwdMinLen, 4);
  EXPECT_NE(value("system", "SYSTEM", "PASSWD_MIN_LEN"), "9");
  logOn(1, "IN (1)", 0x04);
  ASSERT_EQ(QvrReq_UpdateSystemParms(session(), &next), 0);
  EXPECT_EQ(session()->systemParms->passwdMinLen, 9);
  EXPECT_EQ(session()->systemParms->timeOut, 600);
  EXPECT_EQ(value("system", "SYSTEM", "PASSWD_MIN_LEN"), "9");
  ASSERT_EQ(logged_.size(), 1u);
  EXPECT_EQ(logged_[0].index, QVR_MSG_SYSTEM_UPDATE);
  EXPECT_EQ(logged_[0].inserts.size(), 2u);
}

TEST_F(AdminRequests, ALocalTextIsMeasuredInClientBytes) {
  open();
  int32_t length = -1;
  // The accented letter takes two bytes in UTF-8, so five characters measure six bytes.
  EXPECT_EQ(QvrReq_GetServerTextLength(session(), "h\xc3\xa9llo", &length), 0);
  EXPECT_EQ(length, 6);
}

}  // namespace
}  // namespace ostrell::test
