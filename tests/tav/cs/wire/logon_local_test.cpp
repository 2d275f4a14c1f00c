// Logon, logoff, disconnect, password hash and user update of a local
// session: the server's work done in-process on the archive's tables.
#include <set>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tav/cs/os/qvros.h"
#include "tav/cs/rt/qvrmsg.h"
#include "tests/tav/cs/wire/local_requests_fixture.h"

namespace ostrell::wiretest {
namespace {

using ::testing::ElementsAre;

// Adds one ordinary user whose password is valid and not expired, so a test changes just the one
// thing it is about.
class LocalLogon : public LocalSessionTest {
 protected:
  void SetUp() override {
    LocalSessionTest::SetUp();
    // The hash is of the upper-case password because the logon folds what is typed unless the
    // system mask says otherwise. That is why "secret" succeeds in the tests.
    QvrUserInfo& alice = archive.addUser("ALICE", 1001, hashOf("SECRET").c_str(), 0x0010);
    alice.timeout = 900;
    // Ten days old against a limit of 90, so the plain logon is not expired.
    alice.lastUpdate = kNow - 10 * kDay;
    archive.groups[1001] = {80002, 80005};
    archive.parms.passwdExp = 90;
  }
};

TEST_F(LocalLogon, LogsOnAndBuildsTheLogonRecord) {
  QvrUserInfo user{};
  ASSERT_EQ(QvrReq_Logon(session.get(), "alice", "secret", &user), QVR_RC_OK);

  ASSERT_NE(session->logonInfo, nullptr);
  EXPECT_EQ(session->logonInfo->uid, 1001);
  // The list starts with the user's own uid, followed by the groups in the order the archive
  // returned them.
  EXPECT_STREQ(session->logonInfo->inList, "IN (1001,80002,80005)");
  EXPECT_EQ(session->logonInfo->authority, 0x0010);
  EXPECT_EQ(session->logonInfo->userTimeout, 900);
  EXPECT_STREQ(session->userId, "ALICE");
  EXPECT_STREQ(session->accountInfo, "acct of ALICE");
  EXPECT_NE(session->clientPid, 0);
  ASSERT_NE(session->systemParms, nullptr);
  // The caller's record: the user as stored, marked, without the hash.
  EXPECT_EQ(user.uid, 1001u);
  EXPECT_EQ(user.reserved, 3u);
  EXPECT_EQ(user.password[0], '\0');
  EXPECT_THAT(indexes(), ElementsAre(QVR_MSG_LOGIN));
  EXPECT_FALSE(leaked("SECRET"));
}

TEST_F(LocalLogon, RefusesWrongUsersAndPasswords) {
  struct Case {
    const char* user;
    const char* password;
  } cases[] = {{"alice", "wrong"}, {"nobody", "secret"}, {"alice", ""}, {"alice", "secret-far-too-long-x"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.user);
    // Each round must see its own messages only, or the check for exactly one failed login would
    // fail from the second case on.
    messages.clear();
    QvrUserInfo user{};
    EXPECT_EQ(QvrReq_Logon(session.get(), c.user, c.password, &user), QVR_RC_REFUSED);
    EXPECT_EQ(session->logonInfo, nullptr);
    EXPECT_EQ(session->systemParms, nullptr) << "a failed logon drops the system parameters";
    EXPECT_EQ(user.password[0], '\0') << "a failed logon hands out no hash";
    EXPECT_EQ(user.uid, 0u) << "nor anything else of the account";
    EXPECT_EQ(user.description[0], '\0');
    // The last password has 21 characters, one more than the 20 checked here, so for that case the
    // test leaves open which messages appear.
    if (std::string(c.password).size() <= 20) {
      EXPECT_THAT(indexes(), ElementsAre(QVR_MSG_FAILED_LOGIN));
    }
    // Every text contains the empty string, so for the empty password a character that no message
    // should hold is searched instead.
    EXPECT_FALSE(leaked(c.password[0] != '\0' ? c.password : "\x01"));
  }
}

TEST_F(LocalLogon, StoredHashDecidesWhatMatches) {
  // The users added below have the change date 0, which would count as expired under the 90 days
  // of the set-up.
  archive.parms.passwdExp = -1;
  // An empty stored hash means no password: the empty one is accepted and any other is refused.
  archive.addUser("OPEN", 7, "");
  archive.addUser("DAMAGED", 8, "ab");  // two characters: only the salt
  EXPECT_EQ(QvrReq_Logon(session.get(), "open", "", nullptr), QVR_RC_OK);
  EXPECT_EQ(QvrReq_Logon(session.get(), "open", "x", nullptr), QVR_RC_REFUSED);
  // crypt(3) of anything begins with the salt: a cut hash must not let every password in.
  EXPECT_EQ(QvrReq_Logon(session.get(), "damaged", "anything", nullptr), QVR_RC_REFUSED);
}

TEST_F(LocalLogon, CaseRulesOfTheSystemMask) {
  archive.parms.sysMask = QVR_SYS_MASK_CASE_PASSWORD;
  // With the mask set the password is taken as typed, so "secret" no longer matches the hash made
  // from "SECRET".
  EXPECT_EQ(QvrReq_Logon(session.get(), "alice", "secret", nullptr), QVR_RC_REFUSED);
  EXPECT_EQ(QvrReq_Logon(session.get(), "alice", "SECRET", nullptr), QVR_RC_OK);
  // The session keeps the parameters of its logon until it logs off.
  ASSERT_EQ(QvrReq_Logoff(session.get()), QVR_RC_OK);
  archive.parms.sysMask = QVR_SYS_MASK_CASE_USER | QVR_SYS_MASK_CASE_PASSWORD;
  // The password is right this time. The refusal comes from the user id: "alice" is no longer
  // folded and the table holds only "ALICE".
  EXPECT_EQ(QvrReq_Logon(session.get(), "alice", "SECRET", nullptr), QVR_RC_REFUSED);
}

// The limit itself counts as expired: with 90 days, a change exactly 90 days ago is too old, while
// one 10 days ago is fine. A limit of -1 turns expiry off, even for a password that was never
// changed.
TEST_F(LocalLogon, PasswordExpiry) {
  struct Case {
    int32_t days;
    int64_t lastUpdate;
    QvrReqRc rc;
  } cases[] = {
      {-1, 0, QVR_RC_OK},
      {0, kNow - kDay, QVR_RC_PASSWORD_EXPIRED},  // every logon is expired
      {90, 0, QVR_RC_PASSWORD_EXPIRED},           // never changed
      {90, kNow - 10 * kDay, QVR_RC_OK},
      {90, kNow - 90 * kDay, QVR_RC_PASSWORD_EXPIRED},
      {90, INT64_MAX - 5, QVR_RC_OK},             // a change date far ahead does not wrap
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.days);
    archive.parms.passwdExp = c.days;
    archive.users["ALICE"].lastUpdate = c.lastUpdate;
    EXPECT_EQ(QvrReq_Logon(session.get(), "alice", "secret", nullptr), c.rc);
    EXPECT_NE(session->logonInfo, nullptr) << "an expired password still logs on";
    // The logoff is needed between cases: the session keeps the system parameters of its logon, so
    // the next case's passwdExp would otherwise not be read.
    ASSERT_EQ(QvrReq_Logoff(session.get()), QVR_RC_OK);
  }
}

TEST_F(LocalLogon, TrustedAndWindowsLogonsSkipThePassword) {
  QvrReq_SetOptionBits(session.get(), QVR_OPT_TRUSTED_LOGON);
  QvrUserInfo user{};
  // No such user exists in the archive. A trusted logon takes the name without a lookup, gives it
  // system administrator authority and builds no group list.
  ASSERT_EQ(QvrReq_Logon(session.get(), "anyone", nullptr, &user), QVR_RC_OK);
  EXPECT_EQ(user.admin, QVR_AUTH_SYSTEM_ADMIN);
  EXPECT_STREQ(user.userId, "ANYONE");
  EXPECT_EQ(session->logonInfo->inList, nullptr);
  // The trusted bit is taken off first, so that the next logons are decided by the Windows option
  // alone.
  QvrReq_ClearOptionBits(session.get(), QVR_OPT_TRUSTED_LOGON);

  QvrReq_SetOptionBits(session.get(), QVR_OPT_WINDOWS_LOGON);
  archive.parms.passwdExp = 0;  // no expiry for an integrated logon
  // An integrated logon skips the password but still needs the user in the table, as the refusal
  // of "nobody" below shows.
  EXPECT_EQ(QvrReq_Logon(session.get(), "alice", nullptr, nullptr), QVR_RC_OK);
  messages.clear();
  EXPECT_EQ(QvrReq_Logon(session.get(), "nobody", nullptr, nullptr), QVR_RC_REFUSED);
  EXPECT_TRUE(messages.empty()) << "a refused integrated logon is not reported as a failed login";
}

TEST_F(LocalLogon, WindowsLogonWithoutTokenCallbacksFails) {
  // The call has to fail cleanly with and without a record to fill, and neither attempt may leave
  // a logon on the session.
  EXPECT_EQ(QvrReq_LogonAsWindowsUser(session.get(), nullptr), QVR_RC_FAILURE);
  QvrUserInfo user{};
  EXPECT_EQ(QvrReq_LogonAsWindowsUser(session.get(), &user), QVR_RC_FAILURE);
  EXPECT_EQ(session->logonInfo, nullptr);
}

TEST_F(LocalLogon, SystemParametersThatCannotBeReadEndTheLogon) {
  archive.parmsRc = QVR_RC_FAILURE;
  // User and password are right, so the failure can come only from reading the parameters. Its
  // code is passed on instead of being turned into a refusal.
  EXPECT_EQ(QvrReq_Logon(session.get(), "alice", "secret", nullptr), QVR_RC_FAILURE);
  EXPECT_EQ(session->systemParms, nullptr);
  EXPECT_EQ(session->logonInfo, nullptr);
}

TEST_F(LocalLogon, LogoffAndDisconnect) {
  ASSERT_EQ(QvrReq_Logon(session.get(), "alice", "secret", nullptr), QVR_RC_OK);
  // Unlike a logoff, a disconnect leaves the logon record and the system parameters on the
  // session, so the logoff below still has something to release.
  EXPECT_EQ(QvrReq_Disconnect(session.get()), QVR_RC_OK);
  EXPECT_NE(session->logonInfo, nullptr) << "a disconnect keeps the logon";
  EXPECT_NE(session->systemParms, nullptr);

  messages.clear();
  ASSERT_EQ(QvrReq_Logoff(session.get()), QVR_RC_OK);
  EXPECT_EQ(session->logonInfo, nullptr);
  EXPECT_EQ(session->systemParms, nullptr);
  EXPECT_THAT(indexes(), ElementsAre(QVR_MSG_LOGOFF));
  // The disconnect option must not survive the logoff, or it would carry over into the next use of
  // the session.
  EXPECT_EQ(QvrReq_GetOptionBits(session.get()) & QVR_OPT_DISCONNECT, 0u);
}

TEST_F(LocalLogon, TimedOutSessionStillLogsOff) {
  ASSERT_EQ(QvrReq_Logon(session.get(), "alice", "secret", nullptr), QVR_RC_OK);
  QvrReq_SetOptionBits(session.get(), QVR_OPT_TIMED_OUT);
  // A timed-out session turns even a correct logon away. Logging off is the way back: it reports
  // its own message and clears the bit.
  ASSERT_EQ(QvrReq_Logon(session.get(), "alice", "secret", nullptr), QVR_RC_TIMED_OUT);
  messages.clear();
  EXPECT_EQ(QvrReq_Logoff(session.get()), QVR_RC_OK);
  EXPECT_THAT(indexes(), ElementsAre(QVR_MSG_LOGOFF_TIMEOUT));
  EXPECT_EQ(QvrReq_GetOptionBits(session.get()) & QVR_OPT_TIMED_OUT, 0u);
}

// The text is allocated for the caller, who releases it with free.
TEST_F(LocalLogon, GroupInList) {
  char* text = nullptr;
  ASSERT_EQ(QvrReq_BuildGroupInList(session.get(), 1001, &text), QVR_RC_OK);
  EXPECT_STREQ(text, "IN (1001,80002,80005)");
  std::free(text);
  // A user without groups is not an error; the list then holds the uid alone.
  ASSERT_EQ(QvrReq_BuildGroupInList(session.get(), 42, &text), QVR_RC_OK);
  EXPECT_STREQ(text, "IN (42)");
  std::free(text);
  // Uid 0 has no section of its own: it must not pick up every group.
  archive.groups[0] = {1, 2, 3};
  ASSERT_EQ(QvrReq_BuildGroupInList(session.get(), 0, &text), QVR_RC_OK);
  EXPECT_STREQ(text, "IN (0)");
  std::free(text);
  // 300 groups are beyond the 255 the fixture delivers, so the listing fails. text still holds the
  // address freed above and must come back null.
  archive.groups[5] = std::vector<uint32_t>(300, 9);
  EXPECT_EQ(QvrReq_BuildGroupInList(session.get(), 5, &text), QVR_RC_FAILURE);
  EXPECT_EQ(text, nullptr);
}

TEST(PasswordHash, SaltsAreRandomAndHashesVerify) {
  static const std::string kAlphabet = "./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  std::set<std::string> salts;
  for (int i = 0; i < 64; ++i) {
    char hash[QVR_PASSWORD_HASH_SIZE] = {};
    ASSERT_NE(QvrReq_HashNewPassword("PASSWORD", hash), nullptr);
    // Two characters of salt and eleven of hash.
    ASSERT_EQ(std::string(hash).size(), 13u);
    EXPECT_NE(kAlphabet.find(hash[0]), std::string::npos);
    EXPECT_NE(kAlphabet.find(hash[1]), std::string::npos);
    char again[16] = {};
    // crypt takes its salt from the first two characters of the setting, so passing the whole hash
    // repeats the calculation, and an equal result verifies the password.
    ASSERT_NE(QvrOs_Crypt("PASSWORD", hash, again), nullptr);
    EXPECT_STREQ(again, hash);
    salts.insert(std::string(hash, 2));
  }
  // 64 draws from 4096 salts within one second: a clock-seeded salt would
  // give one; a sound random source gives nearly 64.
  EXPECT_GT(salts.size(), 50u);
}

// ---- User update -------------------------------------------------------------------

class LocalUserUpdate : public LocalLogon {
 protected:
  void SetUp() override {
    LocalLogon::SetUp();
    // Users added with the change date 0 would otherwise log on as expired, and logOnAs accepts
    // only a plain success.
    archive.parms.passwdExp = -1;
  }
  // The messages of the logon are dropped, so the checks that follow see only those of the update.
  // A failed ASSERT leaves just this helper, not the test that called it.
  void logOnAs(const char* user, const char* password) {
    ASSERT_EQ(QvrReq_Logon(session.get(), user, password, nullptr), QVR_RC_OK);
    messages.clear();
  }
  // Gives the record as a client would hold it, without the hash. The id must exist, because
  // looking up an unknown one would add an empty user.
  QvrUserInfo record(const char* id) {
    QvrUserInfo r = archive.users[id];
    r.password[0] = '\0';
    return r;
  }
  // Hashes carry random salts, so a password is checked by hashing it again with the stored salt.
  static bool verifies(const char* password, const char* hash) {
    char out[16] = {};
    return QvrOs_Crypt(password, hash, out) != nullptr && std::string(out) == hash;
  }
};

TEST_F(LocalUserUpdate, OwnPasswordChangeProvesTheCurrentOne) {
  archive.parms.passwdMinLen = 6;
  logOnAs("alice", "secret");
  QvrUserInfo rec = record("ALICE");
  std::strcpy(rec.password, "wrong");
  // Starts at a value the call does not return, so the check below proves that the detail was
  // written, on a refusal as well.
  int32_t detail = -1;
  EXPECT_EQ(QvrReq_UpdateUser(session.get(), &rec, "newpass1", &detail), QVR_RC_REFUSED);
  // A wrong current password is told by the return code and the message; the detail code stays at
  // QVR_UPDATE_OK.
  EXPECT_EQ(detail, QVR_UPDATE_OK);
  EXPECT_EQ(archive.updates, 0);
  EXPECT_THAT(indexes(), ElementsAre(QVR_MSG_USER_UPDATE_PASSWORD_FAILED));

  messages.clear();
  std::strcpy(rec.password, "secret");
  ASSERT_EQ(QvrReq_UpdateUser(session.get(), &rec, "newpass1", &detail), QVR_RC_OK);
  // The new password is folded to upper case before hashing, just as a logon folds what is typed,
  // so the two fit together.
  EXPECT_TRUE(verifies("NEWPASS1", archive.lastWritten.password));
  EXPECT_EQ(archive.lastWritten.lastUpdate, kNow);
  EXPECT_EQ(rec.password[0], '\0') << "the caller's record keeps no password";
  EXPECT_THAT(indexes(), ElementsAre(QVR_MSG_USER_UPDATE_PASSWORD));
  EXPECT_FALSE(leaked("SECRET"));
  EXPECT_FALSE(leaked("NEWPASS1"));
}

TEST_F(LocalUserUpdate, TooShortPasswordIsRefusedQuietly) {
  archive.parms.passwdMinLen = 8;
  logOnAs("alice", "secret");
  QvrUserInfo rec = record("ALICE");
  std::strcpy(rec.password, "secret");
  int32_t detail = -1;
  // "seven77" has seven characters, one below the minimum of eight. The current password is right,
  // so the length alone causes the refusal.
  EXPECT_EQ(QvrReq_UpdateUser(session.get(), &rec, "seven77", &detail), QVR_RC_REFUSED);
  EXPECT_EQ(detail, QVR_UPDATE_PASSWORD_TOO_SHORT);
  EXPECT_EQ(archive.updates, 0);
  EXPECT_TRUE(messages.empty());
}

TEST_F(LocalUserUpdate, AuthorityBitsCannotBeSelfGranted) {
  logOnAs("alice", "secret");
  QvrUserInfo rec = record("ALICE");
  rec.admin = QVR_AUTH_SYSTEM_ADMIN | QVR_AUTH_USER_ADMIN | QVR_AUTH_0020;
  std::strcpy(rec.userId, "RENAMED");
  rec.timeout = 1;
  // The update succeeds as a whole although parts of it are not allowed: authority, user id and
  // timeout silently keep their stored values. Both the new password and the detail pointer may be
  // null.
  ASSERT_EQ(QvrReq_UpdateUser(session.get(), &rec, nullptr, nullptr), QVR_RC_OK);
  EXPECT_EQ(archive.lastWritten.admin, 0x0010) << "bits the caller may not grant keep their stored values";
  EXPECT_STREQ(archive.lastWritten.userId, "ALICE");
  EXPECT_EQ(archive.lastWritten.timeout, 900);
  // Without a new password the stored hash and date stay.
  EXPECT_STREQ(archive.lastWritten.password, archive.users["ALICE"].password);
  EXPECT_THAT(indexes(), ElementsAre(QVR_MSG_USER_UPDATE));
}

TEST_F(LocalUserUpdate, AdministratorResetsAnotherUsersPassword) {
  archive.addUser("ADMIN", 1, hashOf("ROOTPW").c_str(), QVR_AUTH_SYSTEM_ADMIN);
  archive.addUser("BOB", 1002, hashOf("BOBPW").c_str());
  logOnAs("admin", "rootpw");
  QvrUserInfo rec = record("BOB");
  rec.admin = QVR_AUTH_USER_ADMIN;
  // The record carries no current password for BOB: an administrator need not prove it, unlike a
  // user changing their own.
  ASSERT_EQ(QvrReq_UpdateUser(session.get(), &rec, "fresh", nullptr), QVR_RC_OK);
  EXPECT_TRUE(verifies("FRESH", archive.lastWritten.password));
  // A change date of 0 counts as never changed, so under any expiry limit the next logon reports
  // the password as expired.
  EXPECT_EQ(archive.lastWritten.lastUpdate, 0) << "the user must change it at the next logon";
  EXPECT_EQ(archive.lastWritten.admin, QVR_AUTH_USER_ADMIN);
}

TEST_F(LocalUserUpdate, OthersNeedAnAuthority) {
  archive.addUser("BOB", 1002, hashOf("BOBPW").c_str());
  logOnAs("alice", "secret");
  QvrUserInfo rec = record("BOB");
  // ALICE does have an authority bit, 0x0010, but it does not cover changing other users.
  EXPECT_EQ(QvrReq_UpdateUser(session.get(), &rec, nullptr, nullptr), QVR_RC_REFUSED);
  EXPECT_EQ(archive.updates, 0);
}

TEST_F(LocalUserUpdate, NobodyLoggedOnIsRefused) {
  QvrUserInfo rec = record("ALICE");
  // Without a logon there is no user whose rights could be checked, so the update is refused
  // before anything is written.
  EXPECT_EQ(QvrReq_UpdateUser(session.get(), &rec, "whatever", nullptr), QVR_RC_REFUSED);
  EXPECT_EQ(archive.updates, 0);
}

}  // namespace
}  // namespace ostrell::wiretest
