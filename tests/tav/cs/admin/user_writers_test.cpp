// The user, group and membership writers, read back with the local archive's
// own user and group readers.
#include <string>
#include <vector>

#include "tests/tav/cs/admin/admin_fixture.h"

namespace ostrell::test {
namespace {

class UserWriters : public AdminArchiveTest, public ::testing::WithParamInterface<Source> {
 protected:
  void SetUp() override {
    AdminArchiveTest::SetUp();
    openFrom(GetParam());
  }

  // Every user id of the user list, in list order, through the readers.
  std::vector<std::string> users(const char* group = nullptr) {
    std::vector<std::string> names;
    local([&] {
      QvrUserInfo u{};
      QvrReqRc rc = QvrLocal_ListUsers(session(), nullptr, group, 0, &u);
      while (rc == QVR_RC_OK) {
        names.emplace_back(u.userId);
        u = QvrUserInfo{};
        rc = QvrLocal_NextUser(session(), &u);
      }
      return rc == QVR_RC_NOT_FOUND ? QVR_RC_OK : rc;
    });
    return names;
  }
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
  QvrReqRc addUser(const QvrUserInfo& u) {
    return local([&] { return QvrLocal_AddUser(session(), &u); });
  }
  QvrReqRc addMember(const char* id, uint32_t uid, uint32_t gid) {
    QvrUserInfo u = user(id, uid);
    QvrGroupInfo g = group(gid, "");
    return local([&] { return QvrLocal_AddGroupMember(session(), &u, &g); });
  }
};

TEST_P(UserWriters, UsersListInUidOrderAndReadBackWithTheirKeys) {
  for (auto [id, uid] : {std::pair{"SEVEN", 7u}, {"three", 3u}, {"Five", 5u}}) ASSERT_EQ(addUser(user(id, uid)), 0);
  EXPECT_EQ(users(), (std::vector<std::string>{"ADMIN", "three", "Five", "SEVEN", "CLERK1", "CLERK2", "VIEWER"}));

  QvrUserInfo u = user("NEWBIE", 2000);
  std::strcpy(u.password, "OSabcdefghijk");  // what the add request hands over: the crypt(3) hash
  std::strcpy(u.name, "New Person");
  std::strcpy(u.description, "Joined today");
  std::strcpy(u.coverPage, "cover.txt");
  u.admin = 0x48;
  u.pid = 9001;
  u.timeout = -1;
  u.lastUpdate = 0;
  ASSERT_EQ(addUser(u), 0);
  QvrUserInfo back{};
  ASSERT_EQ(local([&] { return QvrLocal_ListUsers(session(), "NEWBIE", nullptr, 2, &back); }), 0);
  EXPECT_EQ(back.uid, 2000u);
  EXPECT_STREQ(back.password, "OSabcdefghijk");
  EXPECT_STREQ(back.name, "New Person");
  EXPECT_STREQ(back.description, "Joined today");
  EXPECT_STREQ(back.coverPage, "cover.txt");
  EXPECT_EQ(back.admin, 0x48);
  EXPECT_EQ(back.pid, 9001u);
  EXPECT_EQ(back.timeout, -1);
  EXPECT_EQ(value("user", "NEWBIE", "PASSWD"), "OSabcdefghijk");
  EXPECT_NE(read("user").find("PASSWD=\"OSabcdefghijk\""), std::string::npos);
  EXPECT_EQ(users().back(), "NEWBIE");
}

TEST_P(UserWriters, RefusedUserIdsWriteNothing) {
  const std::string before = read("user");
  struct Case {
    const char* id;
    QvrReqRc rc;
  };
  // A user id that differs only in case is a duplicate; "USERS" and numbers
  // above 80000 name the sections of the table's lists; a comma or a bracket
  // cannot stand in a list or a section name.
  for (const Case& c : {Case{"clerk1", 5}, Case{"Users", 5}, Case{"USERS", 5}, Case{"80002", 5},
                        Case{"123456789", 5}, Case{"a,b", 6}, Case{"[x]", 6}, Case{"", 6}}) {
    EXPECT_EQ(addUser(user(c.id, 4000)), c.rc) << c.id;
  }
  QvrUserInfo u = user("MULTI", 4001);
  std::strcpy(u.name, "Two\nLines");
  EXPECT_EQ(addUser(u), QVR_RC_FAILURE);
  u = user("MULTI", 4001);
  std::strcpy(u.addr2, "CR\r");
  EXPECT_EQ(addUser(u), QVR_RC_FAILURE);
  EXPECT_EQ(read("user"), before);
  // The largest user id that a number may be is still a user.
  EXPECT_EQ(addUser(user("80000", 4002)), 0);
}

TEST_P(UserWriters, DeletingAUserWithTheListSectionsNameNoLongerWipesTheList) {
  // Before the mend, a user "USERS" could be added and its delete removed [USERS].
  EXPECT_EQ(addUser(user("users", 4000)), QVR_LOCAL_RC_EXISTS);
  EXPECT_EQ(users().size(), 4u);
  EXPECT_EQ(value("user", "80002", "USERS"), "CLERK1,CLERK2");
}

TEST_P(UserWriters, MembersStayOrderedWithoutRegardToCase) {
  for (auto [id, uid] : {std::pair{"Alice", 20u}, {"bob", 21u}, {"carl", 22u}}) ASSERT_EQ(addUser(user(id, uid)), 0);
  QvrGroupInfo g = group(80010, "Team");
  ASSERT_EQ(local([&] { return QvrLocal_AddGroup(session(), &g); }), 0);
  ASSERT_EQ(addMember("carl", 22, 80010), 0);
  ASSERT_EQ(addMember("Alice", 20, 80010), 0);
  EXPECT_EQ(value("user", "80010", "USERS"), "Alice,carl");
  ASSERT_EQ(addMember("bob", 21, 80010), 0);
  EXPECT_EQ(users("80010"), (std::vector<std::string>{"Alice", "bob", "carl"}));
  EXPECT_EQ(groupsOf(21), std::vector<uint32_t>{80010});

  const std::string userTable = read("user"), groupTable = read("group");
  EXPECT_EQ(addMember("BOB", 21, 80010), QVR_LOCAL_RC_EXISTS);
  EXPECT_EQ(read("user"), userTable);
  EXPECT_EQ(read("group"), groupTable);

  // The user's own list is checked second: a gid listed for the user already
  // answers 5 with the member list written (a writer is not atomic).
  set("group", "22", "GROUPS", "80002,80010");
  QvrUserInfo carl = user("carl", 22);
  QvrGroupInfo team = group(80010, "Team");
  ASSERT_EQ(local([&] { return QvrLocal_DeleteGroupMember(session(), &carl, &team); }), QVR_RC_OK);
  EXPECT_EQ(value("user", "80010", "USERS"), "Alice,bob");
  EXPECT_EQ(value("group", "22", "GROUPS"), "80002");
  set("group", "22", "GROUPS", "80010");
  EXPECT_EQ(addMember("carl", 22, 80010), QVR_LOCAL_RC_EXISTS);
  EXPECT_EQ(value("user", "80010", "USERS"), "Alice,bob,carl");
  EXPECT_EQ(local([&] { return QvrLocal_DeleteGroupMember(session(), &carl, &team); }), 0);
  EXPECT_EQ(local([&] { return QvrLocal_DeleteGroupMember(session(), &carl, &team); }), QVR_RC_FAILURE);
}

TEST_P(UserWriters, GroupsListAscendingAndDeletesUndoEveryIndex) {
  QvrGroupInfo late = group(80009, "Late"), early = group(80003, "Early", 1001);
  std::strcpy(early.description, "Added second");
  ASSERT_EQ(local([&] { return QvrLocal_AddGroup(session(), &late); }), 0);
  ASSERT_EQ(local([&] { return QvrLocal_AddGroup(session(), &early); }), 0);
  EXPECT_EQ(value("group", "GROUPS", "GROUPS"), "80002,80003,80005,80007,80009");
  EXPECT_EQ(local([&] { return QvrLocal_AddGroup(session(), &early); }), QVR_LOCAL_RC_EXISTS);
  QvrGroupInfo back{};
  ASSERT_EQ(local([&] { return QvrLocal_ListGroups(session(), "80003", nullptr, 0, &back); }), 0);
  EXPECT_STREQ(back.name, "Early");
  EXPECT_STREQ(back.description, "Added second");
  EXPECT_EQ(back.ownerUid, 1001u);

  std::strcpy(early.name, "Earliest");
  ASSERT_EQ(local([&] { return QvrLocal_UpdateGroup(session(), &early); }), 0);
  EXPECT_EQ(value("group", "80003", "NAME"), "Earliest");

  // CLERK1 belongs to 80002 and 80005; deleting him leaves both groups without him.
  QvrUserInfo clerk = user("clerk1", 1001);
  EXPECT_EQ(local([&] { return QvrLocal_DeleteUser(session(), &clerk); }), 0);
  EXPECT_EQ(users(), (std::vector<std::string>{"ADMIN", "CLERK2", "VIEWER"}));
  EXPECT_EQ(value("user", "80002", "USERS"), "CLERK2");
  EXPECT_EQ(value("user", "80005", "USERS"), "VIEWER");
  EXPECT_EQ(value("group", "1001", "GROUPS"), "<missing>");
  EXPECT_EQ(value("user", "CLERK1", "UID"), "<missing>");
  // A record whose uid is not the stored one deletes nothing.
  QvrUserInfo wrong = user("VIEWER", 5);
  EXPECT_EQ(local([&] { return QvrLocal_DeleteUser(session(), &wrong); }), QVR_RC_FAILURE);

  QvrGroupInfo readers = group(80005, "Readers");
  EXPECT_EQ(local([&] { return QvrLocal_DeleteGroup(session(), &readers); }), 0);
  EXPECT_EQ(value("group", "1003", "GROUPS"), "");
  EXPECT_EQ(value("user", "80005", "USERS"), "<missing>");
  EXPECT_EQ(value("group", "80005", "NAME"), "<missing>");
  EXPECT_EQ(value("group", "GROUPS", "GROUPS"), "80002,80003,80007,80009");
}

TEST_P(UserWriters, WritersNeedAnOpenArchive) {
  QvrUserInfo u = user("NOBODY", 77);
  EXPECT_EQ(QvrLocal_AddUserOrGroup(&u, 1), QVR_RC_FAILURE);
  EXPECT_EQ(QvrLocal_AddUser(nullptr, &u), QVR_RC_FAILURE);
}

INSTANTIATE_TEST_SUITE_P(Archives, UserWriters, ::testing::Values(Source::Fixture, Source::Sample),
                         [](const auto& info) { return info.param == Source::Fixture ? "Fixture" : "Sample"; });

}  // namespace
}  // namespace ostrell::test
