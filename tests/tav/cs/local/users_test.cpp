// Users, groups and permissions of a local archive.
#include <cctype>
#include <string>
#include <vector>

#include "tav/cs/rt/qvrprof.h"
#include "tests/tav/cs/local/local_fixture.h"

namespace ostrell::test {
namespace {

// Runs the library's user, group and permission calls against the tables of a local archive and
// compares what comes back with the table contents. The lists work as cursors: a List call
// delivers the first row, and the Read or Next calls deliver the rest until a code other than
// QVR_RC_OK ends the walk. Tests alter the tables through set() and then call the library again,
// so the expectations after a set() depend on the changes made before it in the same test.
class UsersTest : public LocalArchiveTest {
 protected:
  void SetUp() override {
    LocalArchiveTest::SetUp();
    begin();
  }
  // A null value takes the key out of its section, and a null key drops the whole section. The
  // assertion ends only this helper when it fails; the calling test goes on.
  void set(const char* tableName, const std::string& section, const char* key, const char* value) {
    ASSERT_EQ(QvrProf_WriteString(section.c_str(), key, value, table(tableName).c_str()), 0);
  }
  // A missing key and an empty value both come back as an empty string, because the default passed
  // in is empty.
  std::string get(const char* tableName, const std::string& section, const char* key) {
    char out[256] = {};
    QvrProf_GetString(section.c_str(), key, "", out, sizeof out, table(tableName).c_str());
    return out;
  }
  // Walks a user list to its end. The code that stopped the walk goes to last, where
  // QVR_RC_NOT_FOUND means the rows ran out and any other code means an error.
  std::vector<std::string> userNames(const char* text, const char* group, int mode, QvrReqRc* last = nullptr) {
    std::vector<std::string> names;
    QvrUserInfo u{};
    QvrReqRc rc = QvrLocal_ListUsers(*session_, text, group, mode, &u);
    while (rc == QVR_RC_OK) {
      names.emplace_back(u.userId);
      // The record is zeroed between rows so that no field of the user before it can show through.
      u = QvrUserInfo{};
      // The call takes no session and no cursor, so the place in the list is kept behind the
      // interface. Finish one walk before starting another.
      rc = QvrLocal_ReadUser(&u, nullptr);
    }
    if (last != nullptr) *last = rc;
    return names;
  }
  // IDs gathered before an error stay in the result, so a caller can check both how far the walk
  // came and the code in last that stopped it.
  std::vector<uint32_t> groupIds(const char* text, const char* user, int32_t uid, QvrReqRc* last = nullptr) {
    std::vector<uint32_t> ids;
    QvrGroupInfo g{};
    QvrReqRc rc = QvrLocal_ListGroups(*session_, text, user, uid, &g);
    while (rc == QVR_RC_OK) {
      ids.push_back(g.gid);
      rc = QvrLocal_NextGroup(*session_, &g);
    }
    if (last != nullptr) *last = rc;
    return ids;
  }
};

TEST_F(UsersTest, ALogonReadsTheUserByName) {
  QvrUserInfo u{};
  ASSERT_EQ(QvrLocal_ListUsers(*session_, "ADMIN", nullptr, 2, &u), QVR_RC_OK);
  EXPECT_EQ(u.uid, 1u);
  EXPECT_STREQ(u.userId, "ADMIN");
  // Passwords of the standard archive ignore case: the table holds the hash of the upper-cased form.
  std::string upper = archive::kAdminPassword;
  // The cast to unsigned char is needed because toupper is undefined for negative values other
  // than EOF, which a plain char can hold.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(std::string(u.password), archive::cryptPassword(upper));
  EXPECT_EQ(u.admin, 0x0004);
  EXPECT_STREQ(u.name, "Ada Admin");
  EXPECT_STREQ(u.phone, "555-0100");
  EXPECT_STREQ(u.description, "Archive administrator");

  u = QvrUserInfo{};
  ASSERT_EQ(QvrLocal_ListUsers(*session_, "CLERK1", nullptr, 2, &u), QVR_RC_OK);
  EXPECT_EQ(u.timeout, 600);
  EXPECT_EQ(QvrLocal_ListUsers(*session_, "NOBODY", nullptr, 2, &u), QVR_RC_NOT_FOUND);
}

TEST_F(UsersTest, UserListsByGroupQuotedNameAndId) {
  QvrReqRc last = 0;
  EXPECT_EQ(userNames(nullptr, nullptr, 0, &last), (std::vector<std::string>{"ADMIN", "CLERK1", "CLERK2", "VIEWER"}));
  EXPECT_EQ(last, QVR_RC_NOT_FOUND);
  EXPECT_EQ(userNames(nullptr, "80002", 0), (std::vector<std::string>{"CLERK1", "CLERK2"}));
  // A quoted text is matched as a name with its case: 'CLERK2' finds the user and 'clerk2' finds
  // nobody.
  EXPECT_EQ(userNames("'CLERK2'", nullptr, 0), std::vector<std::string>{"CLERK2"});
  EXPECT_TRUE(userNames("'clerk2'", nullptr, 0).empty());
  // Mode 3 with a numeric text: every user with that UID, the first delivered first.
  set("user", "VIEWER", "UID", "1001");
  EXPECT_EQ(userNames("1001", nullptr, 3), (std::vector<std::string>{"CLERK1", "VIEWER"}));
  // Group 80007 exists but has no members here. That is an empty list ending in QVR_RC_NOT_FOUND,
  // not a failure.
  EXPECT_TRUE(userNames(nullptr, "80007", 0, &last).empty());
  EXPECT_EQ(last, QVR_RC_NOT_FOUND);
}

TEST_F(UsersTest, MissingUserKeys) {
  QvrUserInfo u{};
  // A user without a password is listed and read, with a hash no password
  // matches, and is written back without one.
  set("user", "CLERK2", "PASSWD", nullptr);
  ASSERT_EQ(QvrLocal_ListUsers(*session_, "CLERK2", nullptr, 2, &u), QVR_RC_OK);
  EXPECT_EQ(u.uid, 1002u);
  EXPECT_STREQ(u.password, "*");
  EXPECT_EQ(userNames(nullptr, nullptr, 0), (std::vector<std::string>{"ADMIN", "CLERK1", "CLERK2", "VIEWER"}));
  EXPECT_EQ(QvrLocal_UpdateUser(*session_, &u), QVR_RC_OK);
  // The "*" put into the record by the read must not reach the table as if it were a stored hash.
  EXPECT_EQ(get("user", "CLERK2", "PASSWD"), "");
  // These two keys are required: a user lacking either one makes the read fail. A missing UID
  // further down gives QVR_RC_NOT_FOUND instead.
  for (const char* key : {"ADMIN", "PID"}) {
    SCOPED_TRACE(key);
    // The old value is put back at the end of each round, so only one key is missing at a time.
    const std::string kept = get("user", "CLERK2", key);
    set("user", "CLERK2", key, nullptr);
    EXPECT_EQ(QvrLocal_ListUsers(*session_, "CLERK2", nullptr, 2, &u), QVR_RC_FAILURE);
    set("user", "CLERK2", key, kept.c_str());
  }
  set("user", "CLERK2", "UID", nullptr);
  EXPECT_EQ(QvrLocal_ListUsers(*session_, "CLERK2", nullptr, 2, &u), QVR_RC_NOT_FOUND);
}

TEST_F(UsersTest, GroupsByNameIdAndUser) {
  QvrGroupInfo g{};
  // Quotes mark a group name, matched with its case, while bare digits such as 80007 below are
  // taken as a group ID.
  ASSERT_EQ(QvrLocal_ListGroups(*session_, "'Clerks'", nullptr, 0, &g), QVR_RC_OK);
  EXPECT_EQ(g.gid, 80002u);
  EXPECT_EQ(g.ownerUid, 1u);
  EXPECT_STREQ(g.description, "Billing clerks");
  EXPECT_EQ(QvrLocal_ListGroups(*session_, "'clerks'", nullptr, 0, &g), QVR_RC_NOT_FOUND);
  EXPECT_EQ(groupIds("80007", nullptr, 0), std::vector<uint32_t>{80007});
  QvrReqRc last = 0;
  // 1001 is the UID of CLERK1 and limits the list to the groups of that user; a UID of 0 below
  // sets no limit and gives all three groups.
  EXPECT_EQ(groupIds(nullptr, nullptr, 1001, &last), (std::vector<uint32_t>{80002, 80005}));
  EXPECT_EQ(last, QVR_RC_NOT_FOUND);
  EXPECT_EQ(groupIds(nullptr, nullptr, 0), (std::vector<uint32_t>{80002, 80005, 80007}));
  set("group", "80005", "UID", nullptr);
  // Group 80005 has lost its owner UID. The walk still delivers 80002 and then stops with a
  // failure; the incomplete group is not skipped silently.
  EXPECT_EQ(groupIds(nullptr, nullptr, 1001, &last), std::vector<uint32_t>{80002});
  EXPECT_EQ(last, QVR_RC_FAILURE);
}

TEST_F(UsersTest, AGroupListOf256IdsIsRefused) {
  std::string ids;
  // Builds the IDs 90000 to 90255, which is 256 of them. Cutting the text at its last comma
  // further down leaves 255, the longest list accepted here.
  for (int i = 0; i < 256; ++i) ids += (i ? "," : "") + std::to_string(90000 + i);
  set("group", "GROUPS", "GROUPS", ids.c_str());
  QvrGroupInfo g{};
  EXPECT_EQ(QvrLocal_ListGroups(*session_, nullptr, nullptr, 0, &g), QVR_RC_FAILURE);
  set("group", "GROUPS", "GROUPS", ids.substr(0, ids.rfind(',')).c_str());
  set("group", "90000", "NAME", "G");
  set("group", "90000", "UID", "1");
  // Only group 90000 was given a section, which is enough because the List call delivers just the
  // first row.
  EXPECT_EQ(QvrLocal_ListGroups(*session_, nullptr, nullptr, 0, &g), QVR_RC_OK);
}

TEST_F(UsersTest, RewritingAUserOrAGroup) {
  QvrUserInfo u{};
  ASSERT_EQ(QvrLocal_ListUsers(*session_, "CLERK2", nullptr, 2, &u), QVR_RC_OK);
  std::strcpy(u.description, "Moved to audit");
  std::strcpy(u.dept, "Audit");
  EXPECT_EQ(QvrLocal_UpdateUser(*session_, &u), QVR_RC_OK);
  QvrUserInfo back{};
  ASSERT_EQ(QvrLocal_ListUsers(*session_, "CLERK2", nullptr, 2, &back), QVR_RC_OK);
  EXPECT_STREQ(back.description, "Moved to audit");
  EXPECT_STREQ(back.dept, "Audit");
  // The record carries the stored hash, and the update writes it back as it is. Hashing it again
  // would change the password on every rewrite.
  EXPECT_STREQ(back.password, u.password);

  // A line feed in a value is refused, since the tables hold one key per line and the rest of the
  // value would become a line of its own.
  std::strcpy(u.dept, "two\nlines");
  EXPECT_EQ(QvrLocal_UpdateUser(*session_, &u), QVR_RC_FAILURE);
  std::strcpy(u.userId, "GHOST");
  EXPECT_EQ(QvrLocal_UpdateUser(*session_, &u), QVR_RC_FAILURE);

  QvrGroupInfo g{};
  ASSERT_EQ(QvrLocal_ListGroups(*session_, "80005", nullptr, 0, &g), QVR_RC_OK);
  std::strcpy(g.name, "Viewers");
  g.ownerUid = 1002;
  EXPECT_EQ(QvrLocal_WriteUserOrGroup(&g, 0), QVR_RC_OK);
  QvrGroupInfo gb{};
  // The group keeps its ID 80005 and is now found under the new name, so the ID and not the name
  // ties the record to its entry.
  ASSERT_EQ(QvrLocal_ListGroups(*session_, "'Viewers'", nullptr, 0, &gb), QVR_RC_OK);
  EXPECT_EQ(gb.ownerUid, 1002u);
}

TEST_F(UsersTest, AUserFarDownALongUserListCanBeRewritten) {
  std::string users = "ADMIN,CLERK1,CLERK2";
  // The fillers bring the list to 376 characters, with VIEWER starting at offset 370, well past a
  // 256-byte buffer. They have no sections of their own.
  for (int i = 0; i < 40; ++i) users += ",FILLER" + std::to_string(i);
  users += ",VIEWER";
  set("user", "USERS", "USERS", users.c_str());
  QvrUserInfo u{};
  ASSERT_EQ(QvrLocal_ListUsers(*session_, "VIEWER", nullptr, 2, &u), QVR_RC_OK);
  std::strcpy(u.description, "Still here");
  EXPECT_EQ(QvrLocal_UpdateUser(*session_, &u), QVR_RC_OK);
}

// One permission lookup: the entries added to the table just for this case, the ID list handed to
// the call, and the code and deciding ID expected from it.
struct PermCase {
  const char* what;
  const char* inList;
  std::vector<std::pair<int32_t, const char*>> extraEntries;  // id, ID_PERMS
  QvrReqRc rc;
  uint32_t id;
};

TEST_F(UsersTest, ThePermissionOfTheFirstListedIdWithAnEntryCounts) {
  // The order of the IN list decides. In the first case 1001 has no entry, so 80002 answers before
  // 80005 is reached. An entry of -1 is passed over as if absent, and 65535 is the same 16 bits.
  const PermCase cases[] = {
      {"a group entry", "IN (1001,80002,80005)", {{80005, "3"}}, QVR_RC_OK, 80002},
      {"the user's own entry wins", "IN (1001,80002,80005)", {{1001, "7"}, {80005, "3"}}, QVR_RC_OK, 1001},
      {"-1 is no entry", "IN (1001,80005)", {{1001, "-1"}, {80005, "3"}}, QVR_RC_OK, 80005},
      {"65535 is -1 too", "IN (1001,80005)", {{1001, "65535"}, {80005, "3"}}, QVR_RC_OK, 80005},
      {"then the extra id", "IN (1003)", {}, QVR_RC_OK, 0},
  };
  for (const PermCase& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& [id, perms] : c.extraEntries)
      set("agperms", std::to_string(id) + "|5001", "ID_PERMS", perms);
    QvrAppGroupPerm p{};
    EXPECT_EQ(QvrLocal_GetAgPermissions(*session_, 5001, c.inList, 0, 0, &p), c.rc);
    EXPECT_EQ(p.id, c.id);
    // The added entries are removed again so that they cannot decide a later case.
    for (const auto& [id, perms] : c.extraEntries)
      set("agperms", std::to_string(id) + "|5001", nullptr, nullptr);
  }
  QvrAppGroupPerm p{};
  // Neither the listed 1003 nor the extra ID 4242 has an entry. The last case above succeeded only
  // because its extra ID 0 has one.
  EXPECT_EQ(QvrLocal_GetAgPermissions(*session_, 5001, "IN (1003)", 4242, 0, &p), QVR_RC_NOT_FOUND);
}

TEST_F(UsersTest, PermissionRowsAndRestrictions) {
  QvrAppGroupPerm p{};
  ASSERT_EQ(QvrLocal_GetAgPermissions(*session_, 5002, "IN (1003,80005)", 0, 1, &p), QVR_RC_OK);
  EXPECT_EQ(p.id, 80005u);
  ASSERT_NE(p.qRestrict, nullptr);
  EXPECT_STREQ(p.qRestrict, "CUSTNO < 2000");
  // The restriction text is allocated by the library and belongs to the caller. It is released
  // before p is used again below, which would lose the pointer.
  QvrXdr_Free(QvrXdr_AppGroupPerm, &p);

  std::vector<uint32_t> ids;
  QvrReqRc rc = QvrLocal_ListAgPermissions(*session_, 5001, nullptr, 0, 0, 0, &p);
  while (rc == QVR_RC_OK) {
    ids.push_back(p.id);
    EXPECT_EQ(p.qRestrict, nullptr);
    rc = QvrLocal_NextAgPermission(0, 0, &p);
  }
  EXPECT_EQ(rc, QVR_RC_NOT_FOUND);
  // Rows come in the order of the table and are not sorted by ID.
  EXPECT_EQ(ids, (std::vector<uint32_t>{0, 80002, 1}));

  QvrFolderPerm f{};
  ASSERT_EQ(QvrLocal_GetFolderPermissions(*session_, 7001, "IN (1001,80002,80005)", 0, &f), QVR_RC_OK);
  EXPECT_EQ(f.id, 80002u);
  EXPECT_EQ(f.perms, 17);
  EXPECT_EQ(f.hits, 1000u);
  ASSERT_EQ(QvrLocal_ListFolderPermissions(*session_, 7001, nullptr, 0, 0, &f), QVR_RC_OK);
  EXPECT_EQ(f.id, 0u);
  ASSERT_EQ(QvrLocal_NextFolderPermission(0, &f), QVR_RC_OK);
  ASSERT_EQ(QvrLocal_NextFolderPermission(0, &f), QVR_RC_OK);
  EXPECT_EQ(f.id, 1u);
  EXPECT_EQ(f.hits, 0xFFFFFFFFu);
  EXPECT_EQ(QvrLocal_NextFolderPermission(0, &f), QVR_RC_NOT_FOUND);

  set("folperms", "80002|7001", "PERMS", nullptr);
  set("folperms", "80002|7001", "HITS", nullptr);
  // The first row, ID 0, is intact and still delivered. The failure shows only when the walk
  // reaches the entry of 80002 that lost its keys.
  ASSERT_EQ(QvrLocal_ListFolderPermissions(*session_, 7001, nullptr, 0, 0, &f), QVR_RC_OK);
  EXPECT_EQ(QvrLocal_NextFolderPermission(0, &f), QVR_RC_FAILURE);
}

}  // namespace
}  // namespace ostrell::test
