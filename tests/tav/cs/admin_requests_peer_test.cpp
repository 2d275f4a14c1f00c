// The administration requests over the wire: the same calls on a local
// archive and through the archive peer (which serves them with the same local
// branches), the tables read back afterwards; and the reply rules of the
// request engine against a scripted peer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tav/cs/admin/qvradmreq.h"
#include "tav/cs/rt/qvrprof.h"
#include "tav/cs/wire/qvrcatreq.h"
#include "tav/cs/wire/qvrlogon.h"
#include "tav/cs/wire/request_headers.h"
#include "tests/support/archive/archive_builder.h"
#include "tests/support/peer/archive_peer.h"
#include "tests/support/peer/protocol_peer.h"
#include "tests/support/temp_dir.h"

namespace {

using ostrell::peer::ArchivePeer;
using ostrell::peer::LocalArchiveSession;
using ostrell::peer::LoopbackPeer;
using ostrell::peer::PeerConnection;
using ostrell::peer::TestSession;
using ostrell::test::TempDir;
namespace archive = ostrell::test::archive;

// Both fixtures check this before any session goes through a peer, so a missing library shows as
// one plain failure message instead of a string of failed requests.
bool communicationLibraryBuilt() {
  return std::filesystem::exists(std::filesystem::path(ostrell::peer::binDir()) / "qvrscknt.so");
}

// ---- One script, on a local archive and through the archive peer ---------------------

class AdminOverTheWire : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    // FAIL() returns from SetUp, so both session pointers stay null. The framework then skips the
    // test body but still runs TearDown, which has to cope with the empty pointers.
    if (remote() && !communicationLibraryBuilt()) FAIL() << "the communication library is not built (qvrscknt.so)";
    root_ = (tmp_ / "archive").string();
    // Each test writes a new copy of the standard archive, which is why the tests can expect exact
    // new ids such as user 2, group 80001 and storage set 9000.
    archive::ArchiveBuilder builder(archive::standardArchive());
    builder.write(root_);
    if (remote()) {
      // The peer has to exist first, because the session connects to the port it reports.
      peer_ = std::make_unique<ArchivePeer>(root_);
      wire_ = std::make_unique<TestSession>(peer_->port());
    } else {
      ostrell::peer::registerLocalArchiveServices();
      local_ = std::make_unique<LocalArchiveSession>(root_, "LOCALARCH");
    }
    QvrUserInfo u{};
    ASSERT_EQ(QvrReq_Logon(s(), archive::kAdminUser, archive::kAdminPassword, &u), QVR_RC_OK);
  }
  // The session goes first, so the peer is asked for unserved requests only once no more can
  // arrive. peer_ is null in the local run and when SetUp stopped early.
  void TearDown() override {
    wire_.reset();
    local_.reset();
    if (peer_ != nullptr) {
      EXPECT_TRUE(peer_->unserved().empty());
    }
    peer_.reset();
  }

  bool remote() const { return GetParam(); }
  QvrSession* s() { return remote() ? wire_->get() : local_->get(); }
  // Reads the table file directly and not through the session, so the remote run also checks what
  // the peer wrote to disk. The default "<missing>" tells an absent key or section from one with
  // an empty value.
  std::string value(const char* table, const std::string& section, const char* key) const {
    char out[4096] = {};
    const std::string path = root_ + "/table/" + table + ".tbl";
    QvrProf_GetString(section.c_str(), key, "<missing>", out, sizeof out, path.c_str());
    return out;
  }

  // Declared first and so destroyed last, after the peer and the sessions that work in the folder
  // below it.
  TempDir tmp_;
  std::string root_;
  std::unique_ptr<ArchivePeer> peer_;
  std::unique_ptr<TestSession> wire_;
  std::unique_ptr<LocalArchiveSession> local_;
};

TEST_P(AdminOverTheWire, UsersGroupsAndMembers) {
  int32_t uid = 0, gid = 0;
  ASSERT_EQ(QvrReq_GetFreeUid(s(), &uid), 0);
  ASSERT_EQ(QvrReq_GetFreeGid(s(), &gid), 0);
  EXPECT_EQ(uid, 2);
  EXPECT_EQ(gid, 80001);

  QvrUserInfo late{};
  std::strcpy(late.userId, "late");
  std::strcpy(late.password, "secret1");
  late.uid = static_cast<uint32_t>(uid);
  late.admin = 0x04;
  int32_t rule = -1;
  // The record is input and output: after success it holds the user id in upper case and an empty
  // password. The later calls pass this same record on.
  ASSERT_EQ(QvrReq_AddUser(s(), &late, &rule), 0);
  EXPECT_EQ(rule, 0);
  EXPECT_STREQ(late.userId, "LATE");
  EXPECT_EQ(late.password[0], '\0');
  // The typed password has 7 characters and the stored one 13, so the table does not hold it as
  // typed.
  EXPECT_EQ(value("user", "LATE", "PASSWD").size(), 13u);
  EXPECT_EQ(value("user", "LATE", "UID"), "2");

  QvrGroupInfo night{};
  night.gid = static_cast<uint32_t>(gid);
  night.ownerUid = 1;
  std::strcpy(night.name, "Night");
  ASSERT_EQ(QvrReq_AddGroup(s(), &night), 0);
  EXPECT_EQ(value("group", "80001", "NAME"), "Night");

  QvrUserInfo admin{};
  std::strcpy(admin.userId, "ADMIN");
  admin.uid = 1;
  ASSERT_EQ(QvrReq_AddGroupMember(s(), &night, &admin), 0);
  // The administrator is the user logged on here, so joining the group must also extend the
  // session's own list: uid 1, then group 80001.
  EXPECT_STREQ(s()->logonInfo->inList, "IN (1,80001)");
  ASSERT_EQ(QvrReq_AddGroupMember(s(), &night, &late), 0);
  // The user table also has sections named by group id, which hold the members; this is not a user
  // called 80001.
  EXPECT_EQ(value("user", "80001", "USERS"), "ADMIN,LATE");

  std::vector<std::string> members;
  // The session hands this pointer to the callback as its first argument. It points to a local
  // variable, so it is set back to null after the listing and cannot outlive its target.
  s()->callbackCookie = &members;
  ASSERT_EQ(QvrReq_ListUsers(s(), nullptr, "80001", 0, 0,
                             [](void* cookie, void* record) {
                               auto* u = static_cast<QvrUserInfo*>(record);
                               // A record that still carries a password would be listed as, say,
                               // "ADMIN+pw" and fail the comparison below.
                               static_cast<std::vector<std::string>*>(cookie)->push_back(
                                   std::string(u->userId) + (u->password[0] == '\0' ? "" : "+pw"));
                               return 1;
                             }),
            0);
  s()->callbackCookie = nullptr;
  EXPECT_EQ(members, (std::vector<std::string>{"ADMIN", "LATE"}));

  ASSERT_EQ(QvrReq_DeleteGroupMember(s(), &night, &admin), 0);
  EXPECT_STREQ(s()->logonInfo->inList, "IN (1)");
  // LATE is still a member at this point, so the group is deleted with a membership left in it.
  ASSERT_EQ(QvrReq_DeleteGroup(s(), &night), 0);
  EXPECT_EQ(value("group", "80001", "NAME"), "<missing>");
  ASSERT_EQ(QvrReq_DeleteUser(s(), &late), 0);
  EXPECT_EQ(value("user", "LATE", "UID"), "<missing>");
  // Section 2 of the group table is LATE's uid, not a group id; it holds the groups of that user.
  // Nothing of the membership may remain after both deletions.
  EXPECT_EQ(value("group", "2", "GROUPS"), "<missing>");
}

TEST_P(AdminOverTheWire, StorageSetsPrintersAndSystemParameters) {
  QvrStorageSetInfo set{};
  std::strcpy(set.name, "Spare");
  set.loadType = 'L';
  ASSERT_EQ(QvrReq_AddStorageSet(s(), &set), 0);
  // The caller leaves the id at zero and the request fills it in; the node below gets its id the
  // same way.
  EXPECT_EQ(set.sid, 9000u);
  QvrStorageNodeInfo node{};
  std::strcpy(node.name, "Disk2");
  node.status = 0x01;
  ASSERT_EQ(QvrReq_AddStorageNode(s(), &node, 9000), 0);
  EXPECT_EQ(node.nid, 10);
  std::strcpy(node.description, "second disk");
  ASSERT_EQ(QvrReq_UpdateStorageNode(s(), &node, 9000), 0);
  // Node rows are keyed by set and node id together, here set 9000 and node 10.
  EXPECT_EQ(value("snode", "9000|10", "DESCRIPTION"), "second disk");
  int sets = 0;
  s()->callbackCookie = &sets;
  ASSERT_EQ(QvrReq_ListStorageSets(s(),
                                   [](void* cookie, void* record) {
                                     ++*static_cast<int*>(cookie);
                                     // The callback has to free each set record it is handed. The
                                     // user listing above hands out records that its callback does
                                     // not free.
                                     QvrReq_FreeStorageSet(static_cast<QvrStorageSetInfo*>(record));
                                     return 0;
                                   }),
            0);
  s()->callbackCookie = nullptr;
  // The set that came with the archive and the new "Spare".
  EXPECT_EQ(sets, 2);
  // The set goes with its nodes.
  ASSERT_EQ(QvrReq_DeleteStorageSet(s(), &set), 0);
  EXPECT_EQ(value("ss", "9000", "NAME"), "<missing>");
  EXPECT_EQ(value("snode", "9000|10", "NAME"), "<missing>");

  QvrPrinterInfo printer{};
  std::strcpy(printer.name, "LASER");
  EXPECT_EQ(QvrReq_AddPrinter(s(), &printer), QVR_RC_FAILURE);
  // The failed add does not put the id counter back: the set took 9000, yet the entry is expected
  // at 9002.
  EXPECT_EQ(value("system", "SYSTEM", "ID"), "9002");
  EXPECT_EQ(QvrReq_DeletePrinter(s(), &printer), QVR_RC_NOT_FOUND);
  std::vector<int32_t> ids;
  s()->callbackCookie = &ids;
  // Unlike the deletion, listing the permissions of a printer that does not exist succeeds and
  // simply never calls back.
  EXPECT_EQ(QvrReq_ListPrinterPerms(s(), &printer,
                                    [](void* cookie, int32_t id) {
                                      static_cast<std::vector<int32_t>*>(cookie)->push_back(id);
                                      return 0;
                                    }),
            0);
  s()->callbackCookie = nullptr;
  EXPECT_TRUE(ids.empty());

  ASSERT_NE(s()->systemParms, nullptr);
  // Starts from a copy of the session's current parameters, so only the two fields changed below
  // differ in the update.
  QvrSystemParms next = *s()->systemParms;
  next.passwdMinLen = 6;
  next.passwdExp = 45;
  ASSERT_EQ(QvrReq_UpdateSystemParms(s(), &next), 0);
  // A successful update must refresh the session's cached parameters as well as the table.
  EXPECT_EQ(s()->systemParms->passwdMinLen, 6);
  EXPECT_EQ(value("system", "SYSTEM", "PASSWD_MIN_LEN"), "6");
  EXPECT_EQ(value("system", "SYSTEM", "PASSWD_EXP"), "45");

  int32_t length = 0;
  // This bit turns on measuring by the server. The text has four letters, but two of them take two
  // bytes each in UTF-8, so the length is 1 + 2 + 1 + 2 = 6 bytes.
  s()->info.optionFlags2 |= 0x1u;
  ASSERT_EQ(QvrReq_GetServerTextLength(s(), "d\xc3\xa9j\xc3\xa0", &length), 0);
  EXPECT_EQ(length, 6);
}

INSTANTIATE_TEST_SUITE_P(LocalAndRemote, AdminOverTheWire, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Remote" : "Local"; });

// ---- Reply rules against a scripted peer --------------------------------------------

// One scripted answer per connection (the session disconnects after every
// request): the script sees the request and fills the reply.
using Answer = std::function<void(const QvrRequest&, QvrReply&)>;

class ReplyRules : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!communicationLibraryBuilt()) FAIL() << "the communication library is not built (qvrscknt.so)";
  }

  // Starts a peer that gives answers[0] to the first connection, answers[1] to the second and so
  // on. The disconnect option set below makes each request open its own connection, so the index
  // counts requests. The answers are stored before the peer starts because its handler reads them.
  void serve(std::vector<Answer> answers) {
    answers_ = std::move(answers);
    peer_ = std::make_unique<LoopbackPeer>([this](PeerConnection& c, int index) {
      QvrRequest r{};
      if (!c.readRequest(r)) return;
      // Recorded before the reply goes out, so a test that has its result back also finds the code
      // here.
      codes_.push_back(r.code);
      QvrReply reply{};
      reply.code = r.code;
      // A reply the script leaves alone, or one past the end of the script, goes out zeroed with
      // the request's code, which means success.
      if (static_cast<size_t>(index) < answers_.size()) answers_[index](r, reply);
      c.sendReply(reply);
      // Freed only after the script has run, since scripts look into the request's arguments. The
      // reply is not freed, as its pointers lead to the test's own variables.
      PeerConnection::freeRequest(r);
      c.waitForClose();
    });
    session_ = std::make_unique<TestSession>(peer_->port());
    (*session_)->info.optionFlags |= QVR_OPT_DISCONNECT;
    logon_.uid = 7;
    // Allocated on the heap because TearDown releases whatever list is current with std::free.
    logon_.inList = strdup("IN (7,80007)");
    (*session_)->logonInfo = &logon_;
  }
  void TearDown() override {
    // The logon record belongs to the fixture and the system parameters may be a local of a
    // finished test body, so both pointers are cleared before the session is destroyed.
    if (session_ != nullptr) {
      (*session_)->logonInfo = nullptr;
      (*session_)->systemParms = nullptr;
    }
    session_.reset();
    peer_.reset();
    std::free(logon_.inList);
  }
  QvrSession* s() { return session_->get(); }

  std::vector<Answer> answers_;
  std::vector<uint32_t> codes_;
  std::unique_ptr<LoopbackPeer> peer_;
  std::unique_ptr<TestSession> session_;
  QvrLogonInfo logon_{};
};

// Three answers carry the same record with different statuses. A refusal passes on the rule word
// but not the record, a server failure passes on neither, and success passes on both.
TEST_F(ReplyRules, AddUserTakesTheRecordOnZeroAndTheRuleWordAlsoOnThirteen) {
  QvrUserInfo server{};
  server.uid = 55;
  std::strcpy(server.userId, "FROMSERVER");
  serve({
      [&](const QvrRequest&, QvrReply& reply) {
        reply.status = QVR_RC_REFUSED;
        reply.args.user.user = &server;
        reply.args.user.value = 1;
      },
      [&](const QvrRequest&, QvrReply& reply) {
        reply.status = QVR_RC_SERVER_FAILURE;
        reply.args.user.user = &server;
        reply.args.user.value = 2;
      },
      [&](const QvrRequest& r, QvrReply& reply) {
        // The typed password travels to the server as typed.
        EXPECT_STREQ(r.args.user.user->password, "typed");
        reply.args.user.user = &server;
        reply.args.user.value = 0;
      },
  });
  QvrUserInfo mine{};
  std::strcpy(mine.userId, "MINE");
  std::strcpy(mine.password, "typed");
  int32_t rule = -1;
  EXPECT_EQ(QvrReq_AddUser(s(), &mine, &rule), QVR_RC_REFUSED);
  EXPECT_EQ(rule, 1);
  EXPECT_STREQ(mine.userId, "MINE");
  // Typed anew before each call, so the password check in the third answer does not depend on what
  // a failed call leaves in the record.
  std::strcpy(mine.password, "typed");
  rule = -1;
  EXPECT_EQ(QvrReq_AddUser(s(), &mine, &rule), QVR_RC_SERVER_FAILURE);
  // The server sent 2 and the caller had -1; on this status the word is set to 0 instead of
  // keeping either.
  EXPECT_EQ(rule, 0);
  EXPECT_STREQ(mine.userId, "MINE");
  std::strcpy(mine.password, "typed");
  EXPECT_EQ(QvrReq_AddUser(s(), &mine, &rule), 0);
  EXPECT_EQ(rule, 0);
  EXPECT_STREQ(mine.userId, "FROMSERVER");
  EXPECT_EQ(mine.uid, 55u);
  // The server's record has an empty password, and the whole record replaces the caller's.
  EXPECT_EQ(mine.password[0], '\0');
}

TEST_F(ReplyRules, GroupDeleteAndMembershipsReplaceTheInListOnlyOnZero) {
  // The replies point into these arrays, so they must live until the last request is answered.
  char list1[] = "IN (7)";
  char list2[] = "IN (7,80009)";
  serve({
      [&](const QvrRequest&, QvrReply& reply) { reply.args.text = list1; },
      [&](const QvrRequest&, QvrReply& reply) { reply.status = QVR_RC_REFUSED; },
      [&](const QvrRequest&, QvrReply& reply) { reply.args.text = list2; },
      [&](const QvrRequest&, QvrReply& reply) { reply.args.text = list1; },
  });
  QvrGroupInfo g{};
  g.gid = 80007;
  QvrUserInfo u{};
  u.uid = 7;
  ASSERT_EQ(QvrReq_DeleteGroup(s(), &g), 0);
  EXPECT_STREQ(s()->logonInfo->inList, "IN (7)");
  // The refused reply carries no list, so the one from the deletion must survive. Over the four
  // calls the list goes from "IN (7,80007)" to "IN (7)", stays, becomes "IN (7,80009)" and returns
  // to "IN (7)".
  EXPECT_EQ(QvrReq_AddGroupMember(s(), &g, &u), QVR_RC_REFUSED);
  EXPECT_STREQ(s()->logonInfo->inList, "IN (7)");
  ASSERT_EQ(QvrReq_AddGroupMember(s(), &g, &u), 0);
  EXPECT_STREQ(s()->logonInfo->inList, "IN (7,80009)");
  ASSERT_EQ(QvrReq_DeleteGroupMember(s(), &g, &u), 0);
  EXPECT_STREQ(s()->logonInfo->inList, "IN (7)");
  // Exactly four codes also shows that the refused request was not sent a second time.
  EXPECT_EQ(codes_, (std::vector<uint32_t>{QVR_REQ_DELETE_GROUP, QVR_REQ_ADD_GROUP_MEMBER, QVR_REQ_ADD_GROUP_MEMBER,
                                           QVR_REQ_DELETE_GROUP_MEMBER}));
}

// The answers are used strictly in order, so adding or moving a call below means changing the
// script with it.
TEST_F(ReplyRules, NewIdsSystemParametersAndTheTextLength) {
  serve({
      [&](const QvrRequest& r, QvrReply& reply) {
        EXPECT_EQ(r.args.id.id, 0u);
        reply.args.value.value = 80044;
      },
      [&](const QvrRequest&, QvrReply& reply) { reply.args.value.value = 321; },
      [&](const QvrRequest&, QvrReply& reply) { reply.args.node.nid = 17; },
      [&](const QvrRequest&, QvrReply& reply) { reply.status = QVR_RC_REFUSED; },
      [&](const QvrRequest& r, QvrReply&) {
        // Runs for the second update and leaves the status at zero, so this is the one that
        // succeeds.
        EXPECT_EQ(r.args.systemParms.parms->passwdMinLen, 12);
      },
      [&](const QvrRequest& r, QvrReply& reply) {
        EXPECT_STREQ(r.args.text.text, "abc");
        reply.args.value.value = 9;
      },
      [&](const QvrRequest&, QvrReply& reply) { reply.status = QVR_RC_REFUSED; },
  });
  int32_t gid = -1;
  ASSERT_EQ(QvrReq_GetFreeGid(s(), &gid), 0);
  EXPECT_EQ(gid, 80044);
  QvrStorageSetInfo set{};
  ASSERT_EQ(QvrReq_AddStorageSet(s(), &set), 0);
  EXPECT_EQ(set.sid, 321u);
  QvrStorageNodeInfo node{};
  ASSERT_EQ(QvrReq_AddStorageNode(s(), &node, 321), 0);
  EXPECT_EQ(node.nid, 17);

  QvrSystemParms cached{};
  cached.passwdMinLen = 4;
  s()->systemParms = &cached;
  QvrSystemParms next{};
  next.passwdMinLen = 12;
  EXPECT_EQ(QvrReq_UpdateSystemParms(s(), &next), QVR_RC_REFUSED);
  // The cache may change only once the server has accepted: it keeps 4 after the refusal and takes
  // 12 after the success.
  EXPECT_EQ(cached.passwdMinLen, 4);
  ASSERT_EQ(QvrReq_UpdateSystemParms(s(), &next), 0);
  EXPECT_EQ(cached.passwdMinLen, 12);

  // Without the server's measuring no request is sent.
  int32_t length = -1;
  ASSERT_EQ(QvrReq_GetServerTextLength(s(), "abc", &length), 0);
  // Counted on the client, so the sixth answer is still unused for the next call.
  EXPECT_EQ(length, 3);
  s()->info.optionFlags2 |= 0x1u;
  ASSERT_EQ(QvrReq_GetServerTextLength(s(), "abc", &length), 0);
  // The scripted 9 differs from the real length 3, which proves that the server's number was
  // taken.
  EXPECT_EQ(length, 9);
  // A failed measuring leaves the client length.
  EXPECT_EQ(QvrReq_GetServerTextLength(s(), "abcd", &length), QVR_RC_REFUSED);
  // The variable held 9 from the call before, so 4 shows that the client's count is stored even
  // though the call reports the refusal.
  EXPECT_EQ(length, 4);
  // Eight calls were made, but the first text length needed no request.
  EXPECT_EQ(codes_.size(), 7u);
}

}  // namespace
