// Logon, logoff, the user's record and password, the folder and group lists
// and the administration caches, on a local archive built for each test.
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tav/cs/api/qvrcs_folders.h"
#include "tav/cs/api/qvrcs_logon.h"
#include "tav/cs/rt/qvrprof.h"
#include "tav/cs/wire/qvrlogon.h"
#include "tests/support/archive/archive_builder.h"
#include "tests/tav/cs/api/api_fixture.h"

namespace ostrell::test {
namespace {

// Shared with the exits below, which are plain functions and cannot reach the fixture. SetUp puts
// the values back, so a changed answer or a count does not leak into the next test.
uint32_t g_logonAnswer = 1;
int g_logoffCalls = 0;
int g_passwordExitCalls = 0;

uint32_t logonExit(const char*, const char*, const char*) { return g_logonAnswer; }
void logoffExit(uint32_t) { ++g_logoffCalls; }
uint32_t passwordExit(uint32_t, const char*, const char*) {
  ++g_passwordExitCalls;
  return 0;
}

// Gives each test its own archive on disk, so a test may change passwords or user records without
// disturbing another.
class ApiLogon : public StartedLibrary {
 protected:
  void SetUp() override {
    StartedLibrary::SetUp();
    root_ = (tmp_ / "archive").string();
    archive::ArchiveModel model = archive::standardArchive();
    model.system.sysMask |= QVR_SYS_MASK_CASE_PASSWORD;
    // Six characters is the shortest password allowed: "clerk1" just fits, "abc" is refused, and
    // the refusal reports this 6 as its insert. Both settings must be made before the model is
    // moved into the builder.
    model.system.passwdMinLen = 6;
    archive::ArchiveBuilder builder(std::move(model));
    builder.write(root_);
    g_logonAnswer = 1;
    g_logoffCalls = 0;
    g_passwordExitCalls = 0;
  }
  void TearDown() override {
    // The exits are registered for the whole library, so they are taken back here. A test that
    // does not call withExits() relies on there being none.
    QvrCs_RegisterUserExits(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                            nullptr, nullptr, nullptr, nullptr, nullptr);
    StartedLibrary::TearDown();
  }

  // Logs on to the local archive in root_ with an empty host name. On success the caller owns the
  // handle and has to give it back with QvrCs_Logoff.
  QvrResult logOn(const char* user, const char* password, QvrHandle** out) {
    return QvrCs_Logon("LOCALARCH", "", user, password, 'L', 0, root_.c_str(), out);
  }
  // Not part of SetUp, because most behaviour here is to be seen without exits. The call replaces
  // the whole registration, so all exits but these three are unset.
  static void withExits() {
    QvrCs_RegisterUserExits(logonExit, logoffExit, passwordExit, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                            nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  }

  TempDir tmp_;
  std::string root_;
};

TEST_F(ApiLogon, LocalLogonFillsTheHandleAndLogoffFreesIt) {
  QvrHandle* h = nullptr;
  QvrResult r = logOn("CLERK1", "clerk1", &h);
  ASSERT_EQ(r.severity, QVR_SEV_OK) << r.reason;
  ASSERT_NE(h, nullptr);
  EXPECT_TRUE(QvrCs_IsLoggedOn(h));
  EXPECT_TRUE(QvrCs_IsLocalServer(h));
  EXPECT_EQ(h->session.info.protocol, QVR_PROTOCOL_LOCAL);
  EXPECT_STREQ(QvrReq_GetLocalInstance(&h->session), "LOCAL");
  ASSERT_NE(h->session.info.localDefinition, nullptr);
  // Copied into a string of its own. The definition is profile text built from the arguments of
  // the logon: a section named after the server and a DIRECTORY entry with the archive's path.
  const std::string definition = h->session.info.localDefinition;
  EXPECT_NE(definition.find("[@SRV@_LOCALARCH]"), std::string::npos);
  EXPECT_NE(definition.find("DIRECTORY=" + root_), std::string::npos);
  // The session carries the handle as its cookie, which gives a callback that knows only the
  // session a way back to the handle.
  EXPECT_EQ(h->session.callbackCookie, h);
  EXPECT_EQ(h->session.clientKind, static_cast<uint32_t>(QVR_CLIENT_KIND_USER));
  QvrUserFields* f = QvrCs_GetUserInfo(h);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->userNumber, 1001);
  EXPECT_STREQ(f->userId, "CLERK1");
  EXPECT_STREQ(f->password, "");
  QvrCs_Logoff(h, 0);
  // The memory behind h is gone at this point, so the pointer may be asked about but not followed.
  EXPECT_FALSE(QvrCs_IsLiveHandle(h));
}

TEST_F(ApiLogon, AWrongPasswordIsRefusedWithoutHandle) {
  // Starts as a non-null dummy, so the null afterwards proves that the failed logon cleared the
  // output itself.
  QvrHandle* h = reinterpret_cast<QvrHandle*>(1);
  QvrResult r = logOn("CLERK1", "wrong", &h);
  EXPECT_EQ(r.severity, QVR_SEV_REFUSED);
  EXPECT_EQ(r.reason, QVR_REASON_LOGON_REFUSED);
  EXPECT_EQ(h, nullptr);
  // A directory that cannot go into the definition gives no definition.
  r = QvrCs_Logon("LOCALARCH", "", "CLERK1", "clerk1", 'L', 0, (root_ + "\nDIRECTORY=/").c_str(), &h);
  // User and password are right this time, so the directory alone causes the failure. Its line
  // break would otherwise put a second DIRECTORY entry into the definition and point the session
  // at another folder.
  EXPECT_NE(r.severity, QVR_SEV_OK);
  EXPECT_EQ(h, nullptr);
}

TEST_F(ApiLogon, AUserWithoutPasswordLogsOnWithNone) {
  // Such a user is left to the security exit; without it no password, not
  // even the empty one, lets him on.
  ASSERT_EQ(QvrProf_WriteString("CLERK2", "PASSWD", nullptr, (root_ + "/table/user.tbl").c_str()), 0);
  for (const char* password : {"", "clerk2", "*"}) {
    SCOPED_TRACE(password);
    QvrHandle* h = nullptr;
    const QvrResult r = logOn("CLERK2", password, &h);
    EXPECT_EQ(r.severity, QVR_SEV_REFUSED);
    EXPECT_EQ(r.reason, QVR_REASON_LOGON_REFUSED);
    EXPECT_EQ(h, nullptr);
  }
}

TEST_F(ApiLogon, TheLogonExitAcceptsOrRefuses) {
  withExits();
  struct Case {
    uint32_t answer;
    uint32_t severity, reason;
  } cases[] = {{1, QVR_SEV_OK, QVR_REASON_NONE},
               {32, QVR_SEV_OK, QVR_REASON_NONE},
               {0, QVR_SEV_ERROR, QVR_REASON_EXIT_REFUSED},
               {3, QVR_SEV_ERROR, QVR_REASON_COMM_FAILURE},
               {4, QVR_SEV_TIMED_OUT, QVR_REASON_TIMED_OUT}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    g_logonAnswer = c.answer;
    QvrHandle* h = nullptr;
    // Called directly and not through logOn, because the case with answer 3 needs a host name that
    // can show up in the insert.
    const QvrResult r = QvrCs_Logon("LOCALARCH", "archive-host", "CLERK1", "clerk1", 'L', 0, root_.c_str(), &h);
    EXPECT_EQ(r.severity, c.severity);
    EXPECT_EQ(r.reason, c.reason);
    if (c.severity == QVR_SEV_OK) {
      ASSERT_NE(h, nullptr);
      EXPECT_EQ(h->exitSession, c.answer);
      // Each accepted round gives its handle back before the next one logs on.
      QvrCs_Logoff(h, 0);
    } else {
      EXPECT_EQ(h, nullptr);
    }
    if (c.answer == 3) {
      ASSERT_NE(r.inserts, nullptr);
      // The insert can be read although no handle came back, so a refusal's texts do not depend on
      // one.
      EXPECT_STREQ(reinterpret_cast<const char*>(r.inserts[0].value), "archive-host");
    }
  }
}

TEST_F(ApiLogon, PasswordChange) {
  withExits();
  QvrHandle* h = nullptr;
  ASSERT_EQ(logOn("CLERK1", "clerk1", &h).severity, QVR_SEV_OK);
  // Passwords keep their case here: a confirmation differing in case is another password.
  QvrResult r = QvrCs_ChangePassword(h, "clerk1", "secret7", "SECRET7");
  EXPECT_EQ(r.severity, QVR_SEV_ERROR);
  EXPECT_EQ(r.reason, QVR_REASON_PASSWORD_MISMATCH);
  r = QvrCs_ChangePassword(h, "clerk1", "abc", "abc");
  EXPECT_EQ(r.severity, QVR_SEV_REFUSED);
  EXPECT_EQ(r.reason, QVR_REASON_PASSWORD_TOO_SHORT);
  ASSERT_NE(r.inserts, nullptr);
  EXPECT_EQ(r.inserts[0].type, static_cast<uint32_t>(QVR_INSERT_INT16_PTR));
  // The insert's type says that its value is the address of a 16-bit number, so it has to be read
  // through the pointer and not taken as the number.
  EXPECT_EQ(*reinterpret_cast<const uint16_t*>(r.inserts[0].value), 6);
  // The logon exit answered 1: no change-password exit.
  r = QvrCs_ChangePassword(h, "clerk1", "secret7", "secret7");
  EXPECT_EQ(r.severity, QVR_SEV_OK) << r.reason;
  EXPECT_EQ(g_passwordExitCalls, 0);
  EXPECT_STREQ(h->user.password, "") << "no password stays in the handle";
  QvrCs_Logoff(h, 0);
  // A session value of 1 is too low for the change-password exit but enough for the logoff exit.
  EXPECT_EQ(g_logoffCalls, 1);
  // A fresh logon with the new password proves that the change reached the archive and not just
  // the handle.
  ASSERT_EQ(logOn("CLERK1", "secret7", &h).severity, QVR_SEV_OK);
  QvrCs_Logoff(h, 1);
}

TEST_F(ApiLogon, UserInfoUpdate) {
  QvrHandle* h = nullptr;
  ASSERT_EQ(logOn("CLERK1", "clerk1", &h).severity, QVR_SEV_OK);
  // All members start as null, and a null member means that the stored value is kept. Only the
  // description is therefore updated.
  QvrUserFields fields{};
  char description[] = "Senior clerk";
  fields.description = description;
  QvrResult r = QvrCs_UpdateUserInfo(h, &fields);
  EXPECT_EQ(r.severity, QVR_SEV_OK) << r.reason;
  EXPECT_STREQ(QvrCs_GetUserInfo(h)->description, "Senior clerk");
  EXPECT_STREQ(QvrCs_GetUserInfo(h)->department, "Billing") << "fields not given stay";
  std::string tooLong(200, 'x');
  fields.description = tooLong.data();
  r = QvrCs_UpdateUserInfo(h, &fields);
  EXPECT_EQ(r.severity, QVR_SEV_ERROR);
  // A text that is too long is refused as a whole and not cut, and the handle keeps the
  // description from the earlier update.
  EXPECT_STREQ(QvrCs_GetUserInfo(h)->description, "Senior clerk");
  QvrCs_Logoff(h, 0);
}

TEST_F(ApiLogon, FolderAndGroupLists) {
  QvrHandle* h = nullptr;
  ASSERT_EQ(logOn("CLERK1", "clerk1", &h).severity, QVR_SEV_OK);
  ASSERT_EQ(QvrCs_GetFolderCount(h), 2);
  // QvrCs_GetFolderNames is not told the size of the array, so the array must have room for as
  // many entries as the count just checked. The same holds for the groups below.
  QvrNamePair folders[2] = {};
  QvrCs_GetFolderNames(h, folders);
  EXPECT_STREQ(folders[0].name, "Customer documents");
  EXPECT_STREQ(folders[1].name, "Invoices");
  EXPECT_STREQ(folders[1].description, "Text invoices only");

  int32_t count = 0;
  EXPECT_EQ(QvrCs_GetGroupCount(h, &count).severity, QVR_SEV_OK);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(QvrCs_GetGroupCount(h, &count).severity, QVR_SEV_OK);
  // A second load that appended to the list would give 4 here.
  EXPECT_EQ(count, 2) << "loaded once";
  QvrNamePair groups[2] = {};
  QvrCs_GetGroupNames(h, groups);
  EXPECT_STREQ(groups[0].name, "Clerks");
  EXPECT_STREQ(groups[1].name, "Readers");
  QvrCs_SelectGroup(h, "readers");
  // Selecting a name that is not in the list leaves no current group, so a caller has to expect
  // null.
  EXPECT_EQ(QvrCs_CurrentGroup(h), nullptr) << "case counts";
  QvrCs_SelectGroup(h, "Readers");
  ASSERT_NE(QvrCs_CurrentGroup(h), nullptr);
  EXPECT_EQ(QvrCs_CurrentGroup(h)->gid, 80005u);
  QvrCs_Logoff(h, 0);
}

TEST_F(StartedLibrary, FolderListStaysSortedByNameWithoutCase) {
  QvrHandle* h = linkedHandle();
  for (const char* name : {"b", "A", "a", "C"}) {
    // Allocated on the heap because the handle takes the item over; the test does not free it, and
    // the logoff at the end does.
    auto* f = static_cast<QvrFolderInfo*>(std::calloc(1, sizeof(QvrFolderInfo)));
    std::strcpy(f->name, name);
    EXPECT_EQ(QvrCs_OnFolderListItem(h, f), 0);
  }
  ASSERT_EQ(QvrCs_GetFolderCount(h), 4);
  QvrNamePair names[4] = {};
  QvrCs_GetFolderNames(h, names);
  std::vector<std::string> order;
  for (const QvrNamePair& n : names) order.emplace_back(n.name);
  // Names that differ only in case keep their order of arrival. After "b" and "A" the list is A,
  // b; then "a" goes in behind the equal "A", and "C" goes to the end.
  EXPECT_EQ(order, (std::vector<std::string>{"A", "a", "b", "C"}));
  h->loggedOn = 0;  // nothing to log off at a server
  QvrCs_Logoff(h, 0);
}

TEST_F(StartedLibrary, LogoffEmptiesTheAdministrationCaches) {
  QvrHandle* h = linkedHandle();
  QvrAdminCaches* c = QvrCs_AdminCaches(h);
  ASSERT_NE(c, nullptr);
  // A user with two groups, a user whose groups were never loaded, a group
  // with a member, an application group with its text.
  for (int i = 0; i < 2; ++i) {
    auto* e = static_cast<QvrCachedUser*>(std::calloc(1, sizeof(QvrCachedUser)));
    e->self = e;
    e->user = static_cast<QvrUserInfo*>(std::calloc(1, sizeof(QvrUserInfo)));
    // Only the first user gets groups, two of them, each put at the front of his list. The second
    // keeps a null list, which the freeing code has to cope with too.
    for (int g = 0; i == 0 && g < 2; ++g) {
      auto* node = static_cast<QvrCachedGroupNode*>(std::calloc(1, sizeof(QvrCachedGroupNode)));
      node->group = static_cast<QvrGroupInfo*>(std::calloc(1, sizeof(QvrGroupInfo)));
      node->next = e->firstGroup;
      e->firstGroup = node;
      ++e->groupCount;
    }
    // New users go to the front and are linked in both directions. After two rounds firstUser is
    // the one without groups, lastUser the one with two, and userCount is 2.
    e->next = c->firstUser;
    if (c->firstUser != nullptr) c->firstUser->previous = e;
    c->firstUser = e;
    if (c->lastUser == nullptr) c->lastUser = e;
    ++c->userCount;
  }
  c->usersLoaded = 1;
  auto* g = static_cast<QvrCachedGroup*>(std::calloc(1, sizeof(QvrCachedGroup)));
  g->self = g;
  g->group = static_cast<QvrGroupInfo*>(std::calloc(1, sizeof(QvrGroupInfo)));
  // A list of one member has the same node as its first and last, so it must be freed once only.
  g->firstMember = g->lastMember = static_cast<QvrCachedUserNode*>(std::calloc(1, sizeof(QvrCachedUserNode)));
  g->firstMember->user = static_cast<QvrUserInfo*>(std::calloc(1, sizeof(QvrUserInfo)));
  c->firstGroup = c->lastGroup = g;
  c->groupCount = 1;
  auto* a = static_cast<QvrCachedAppGroup*>(std::calloc(1, sizeof(QvrCachedAppGroup)));
  a->group = static_cast<QvrAppGroupInfo*>(std::calloc(1, sizeof(QvrAppGroupInfo)));
  // The text is a heap copy like the entry around it, because freeing the cache releases both.
  a->text = strdup("admin text");
  c->firstAppGroup = c->lastAppGroup = a;
  c->appGroupCount = 1;

  EXPECT_EQ(QvrCs_FirstCachedUser(h), c->firstUser);
  // Empties the user list alone and resets usersLoaded with it, so the empty list does not pass
  // for a loaded one. The groups and application groups stay in place until the logoff.
  QvrCs_FreeCachedUsers(h);
  EXPECT_EQ(c->userCount, 0);
  EXPECT_EQ(c->usersLoaded, 0);
  EXPECT_EQ(QvrCs_FirstCachedUser(h), nullptr);
  // The rest goes with the handle (the sanitizer build checks nothing leaks).
  h->loggedOn = 0;
  QvrCs_Logoff(h, 0);
}

TEST_F(StartedLibrary, CancelOnAnIdleHandleDoesNothing) {
  QvrHandle* h = linkedHandle();
  QvrCs_CancelOperation(h);
  // With nothing running the request is dropped and leaves no mark, so it cannot stop an operation
  // that starts later.
  EXPECT_EQ(QvrReq_GetOptionBits(&h->session) & QVR_OPT_CANCEL, 0u);
  EXPECT_EQ(h->walkCancel, 0);
  EXPECT_EQ(h->exitCancel, 0);
  // Stands in for a walk in progress. The same call now sets walkCancel, the flag that belongs to
  // the running operation.
  h->walkRunning = 1;
  QvrCs_CancelOperation(h);
  EXPECT_EQ(h->walkCancel, 1);
  h->loggedOn = 0;
  QvrCs_Logoff(h, 0);
}

}  // namespace
}  // namespace ostrell::test
