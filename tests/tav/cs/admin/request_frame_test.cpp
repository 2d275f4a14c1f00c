// The administration request frame, its change messages, the own-id and
// visibility rules of the local branch, and the records as they travel.
#include <cstdlib>
#include <string>
#include <vector>

#include "tav/cs/rt/qvrreport.h"
#include "tav/cs/wire/qvrcatreq.h"
#include "tests/tav/cs/admin/admin_fixture.h"
#include "tests/tav/cs/wire/wire_test_support.h"

namespace ostrell::test {
namespace {

using admin::Insert;

// A group add as an administration request runs it: the server's request
// remotely, the writer and its change message locally.
QvrReqRc addGroupRequest(QvrSession* s, QvrGroupInfo* g, bool* ranLocally = nullptr) {
  return admin::runRequest(
      s, [&] { return QvrComm_Request(s, 10, g); },
      [&] {
        if (ranLocally != nullptr) *ranLocally = true;
        QvrReqRc rc = admin::localCall(s, [&] { return QvrLocal_AddGroup(s, g); });
        return QVR_ADM_LOG(s, rc, QVR_MSG_GROUP_ADD, Insert::str(g->name), Insert::i32(static_cast<int32_t>(g->gid)));
      });
}

class Frame : public AdminArchiveTest {
 protected:
  void SetUp() override {
    AdminArchiveTest::SetUp();
    open();
  }
};

TEST_F(Frame, ALocalChangeLogsOnlyWhenItSucceeded) {
  QvrGroupInfo g = group(80011, "Night shift");
  ASSERT_EQ(addGroupRequest(session(), &g), 0);
  ASSERT_EQ(logged_.size(), 1u);
  EXPECT_EQ(logged_[0].index, QVR_MSG_GROUP_ADD);
  ASSERT_EQ(logged_[0].inserts.size(), 4u);
  EXPECT_EQ(logged_[0].inserts[0], "Night shift");
  EXPECT_EQ(logged_[0].inserts[1], "80011");
  EXPECT_EQ(logged_[0].inserts[2], "Qvrcs");
  EXPECT_GT(std::atoi(logged_[0].inserts[3].c_str()), 0);

  // The same group again fails with 5: no message.
  EXPECT_EQ(addGroupRequest(session(), &g), QVR_LOCAL_RC_EXISTS);
  EXPECT_EQ(logged_.size(), 1u);
}

TEST_F(Frame, TheRemoteBranchSendsTheRequestAndLogsNothing) {
  // A remote session whose communication library cannot be had: the frame
  // answers what the request engine answers and does no local work.
  QvrSession remote{};
  remote.info.protocol = QVR_PROTOCOL_TCPIP;
  std::strcpy(remote.info.transportPath, (tmp_.str() + "/nowhere/").c_str());
  QvrGroupInfo g = group(80012, "Remote");
  bool ranLocally = false;
  const QvrReqRc rc = addGroupRequest(&remote, &g, &ranLocally);
  EXPECT_NE(rc, QVR_RC_OK);
  EXPECT_FALSE(ranLocally);
  EXPECT_TRUE(logged_.empty());
  EXPECT_EQ(value("group", "80012", "NAME"), "<missing>");
}

TEST_F(Frame, TheDefaultWriterReportsThroughTheSystemLog) {
  // The message reporting sends a local change's message to the System Log
  // of the library session; here that is a remote session whose request 91
  // is captured.
  static std::vector<Logged>* sent = nullptr;
  std::vector<Logged> messages;
  sent = &messages;
  static QvrSession logSession{};
  logSession.info.protocol = QVR_PROTOCOL_TCPIP;
  QvrMsgRequestOps ops{};
  ops.toLibrarySession = [](QvrSession*) { return &logSession; };
  ops.sendLogMessage = [](QvrSession*, int index, uint16_t count, QvrMsgParm* parms, QvrDocLocator*, char,
                          QvrProducerFn) -> QvrReqRc {
    Logged l{index, {}};
    for (uint16_t i = 0; i < count; ++i) l.inserts.emplace_back(QvrMsg_ParmText(&parms[i]));
    sent->push_back(std::move(l));
    return QVR_RC_OK;
  };
  QvrMsg_RegisterRequestOps(&ops);
  QvrAdm_SetLogWriter(nullptr);
  QvrReq_SetOptionBits(session(), QVR_OPT_REPORT_ALWAYS);

  QvrGroupInfo g = group(80013, "Logged");
  EXPECT_EQ(addGroupRequest(session(), &g), 0);
  QvrMsg_RegisterRequestOps(nullptr);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].index, QVR_MSG_GROUP_ADD);
  EXPECT_EQ(messages[0].inserts.size(), 4u);
  EXPECT_EQ(messages[0].inserts[2], QVR_ADM_LOG_SOURCE);
}

TEST_F(Frame, ItemCallbacksKeepOrHandBackEachRecord) {
  struct Seen {
    std::vector<QvrGroupInfo*> kept;
    int handedBack = 0;
  } seen;
  int freed = 0;
  auto callback = [](void* cookie, void* record) {
    auto* s = static_cast<Seen*>(cookie);
    auto* g = static_cast<QvrGroupInfo*>(record);
    if (g->gid % 2 == 0) {
      s->kept.push_back(g);
      return 0;
    }
    ++s->handedBack;
    return 1;
  };
  for (uint32_t gid : {80002u, 80003u, 80004u}) {
    auto* g = static_cast<QvrGroupInfo*>(std::calloc(1, sizeof(QvrGroupInfo)));
    g->gid = gid;
    admin::deliver(callback, &seen, g, [&](QvrGroupInfo* r) {
      ++freed;
      QvrReq_FreeGroupList(r);
    });
  }
  EXPECT_EQ(seen.kept.size(), 2u);
  EXPECT_EQ(seen.handedBack, 1);
  EXPECT_EQ(freed, 1);
  for (QvrGroupInfo* g : seen.kept) QvrReq_FreeGroupList(g);
}

TEST_F(Frame, OwnIdsAreWholeItemsOfTheInList) {
  struct Case {
    const char* inList;
    int32_t id;
    QvrReqRc rc;
  };
  for (const Case& c : {Case{"IN (1,18,80008)", 8, 13}, Case{"IN (1,18,8)", 8, 0}, Case{"IN (8,18)", 8, 0},
                        Case{"IN (18)", 18, 0}, Case{"IN (1,18,80008)", 80008, 0}, Case{"IN (1,18,80008)", 800, 13},
                        Case{"IN (180,81)", 18, 13}}) {
    logOn(1, c.inList, 0);
    EXPECT_EQ(QvrReq_IsOwnId(session(), c.id), c.rc) << c.inList << " " << c.id;
  }
  QvrSession none{};
  EXPECT_EQ(QvrReq_IsOwnId(&none, 1), QVR_RC_REFUSED);
}

TEST_F(Frame, VisibilityFollowsAuthorityThenOwnership) {
  struct Case {
    uint16_t authority;
    int32_t id;
    QvrReqRc rc;
    int32_t visible;
  };
  // The caller is CLERK1 (uid 1001, groups 80002 and 80005); Auditors
  // (80007) belongs to CLERK2, Clerks and Readers to ADMIN.
  const Case cases[] = {
      {0, 0, 0, 1},          {0, 1001, 0, 1},       {0, 1002, 0, 0},   {0x08, 1002, 0, 1},
      {0x20, 1002, 0, 0},    {0x20, 80007, 0, 1},   {0x04, 80099, 0, 1},
      {0, 80002, 0, 1},      {0, 80007, 0, 0},      {0, 80099, QVR_RC_NOT_FOUND, 0},
  };
  for (const Case& c : cases) {
    logOn(1001, "IN (1001,80002,80005)", c.authority);
    int32_t visible = -1;
    QvrReqRc rc = local([&] {
      int32_t count = 0;
      int32_t* ids = nullptr;
      QvrReqRc r = QvrReq_GetUserGroupIds(session(), &count, &ids);
      if (r == 0) r = QvrReq_IsIdVisible(session(), c.id, count, ids, &visible);
      std::free(ids);
      return r;
    });
    EXPECT_EQ(rc, c.rc) << c.authority << " " << c.id;
    EXPECT_EQ(visible, c.visible) << c.authority << " " << c.id;
  }
  // A group that the caller owns is visible to him without belonging to it.
  logOn(1002, "IN (1002,80002)", 0);
  int32_t visible = 0;
  ASSERT_EQ(local([&] { return QvrReq_IsIdVisible(session(), 80007, 0, nullptr, &visible); }), 0);
  EXPECT_EQ(visible, 1);
}

TEST_F(Frame, GroupIdsOfTheCaller) {
  logOn(1001, "IN (1001,80002,80005)", 0);
  int32_t count = 0;
  int32_t* ids = nullptr;
  ASSERT_EQ(local([&] { return QvrReq_GetUserGroupIds(session(), &count, &ids); }), 0);
  ASSERT_EQ(count, 2);
  EXPECT_EQ(ids[0], 80002);
  EXPECT_EQ(ids[1], 80005);
  std::free(ids);
  // A group administrator needs no list: he sees every group.
  logOn(1001, "IN (1001,80002,80005)", 0x20);
  ASSERT_EQ(local([&] { return QvrReq_GetUserGroupIds(session(), &count, &ids); }), 0);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(ids, nullptr);
}

TEST(Records, ANarrowUserRecordSignExtendsItsLastUpdate) {
  QvrUserInfo u{};
  u.uid = 12;
  std::strcpy(u.userId, "NARROW");
  u.lastUpdate = -2;  // travels as its low word 0xFFFFFFFE
  u.timeout = 600;
  u.reserved = 3;
  const wiretest::Bytes narrow = wiretest::encode(QvrXdr_UserInfo, u, 0);
  QvrUserInfo back{};
  back.timeout = 99;
  back.reserved = 99;
  ASSERT_TRUE(wiretest::decode(QvrXdr_UserInfo, narrow, &back, 0));
  EXPECT_EQ(back.lastUpdate, -2);
  EXPECT_EQ(back.timeout, 0);
  EXPECT_EQ(back.reserved, 0u);
  // A low word with its top bit set reads back negative: only the low 32 bits travel.
  u.lastUpdate = 0x1'8000'0000LL;
  ASSERT_TRUE(wiretest::decode(QvrXdr_UserInfo, wiretest::encode(QvrXdr_UserInfo, u, 0), &back, 0));
  EXPECT_EQ(back.lastUpdate, INT32_MIN);
  // At the wide level everything travels.
  ASSERT_TRUE(wiretest::decode(QvrXdr_UserInfo, wiretest::encode(QvrXdr_UserInfo, u, QVR_XDR_FLAG_INT64), &back,
                               QVR_XDR_FLAG_INT64));
  EXPECT_EQ(back.lastUpdate, 0x1'8000'0000LL);
  EXPECT_EQ(back.timeout, 600);
  EXPECT_EQ(back.reserved, 3u);
}

TEST(Records, AnIdPermissionTravelsWithItsUserFirst) {
  QvrIdPerm p{};
  p.targetId = 1001;
  p.holderId = 80002;
  p.perms = QVR_IDPERM_SEE | QVR_IDPERM_CHANGE;
  EXPECT_EQ(wiretest::hex(wiretest::encode(QvrXdr_IdPerm, p)), wiretest::hex(wiretest::units({1001, 80002, 3})));
}

TEST(Records, FreeOperationsTakeDecodedRecordsAndNull) {
  QvrReq_FreeGroupList(nullptr);
  QvrReq_FreeFolderPerm(nullptr);
  QvrReq_FreeAppGroupPerm(nullptr);
  QvrReq_FreeUserView(nullptr);
  auto* perm = static_cast<QvrAppGroupPerm*>(std::calloc(1, sizeof(QvrAppGroupPerm)));
  perm->qRestrict = strdup("DEPT = 'X'");
  QvrReq_FreeAppGroupPerm(perm);
  auto* view = static_cast<QvrViewText*>(std::calloc(1, sizeof(QvrViewText)));
  view->text = strdup("[@_FIXED_@]\n");
  QvrReq_FreeUserView(view);
  QvrReq_FreeFolderPerm(static_cast<QvrFolderPerm*>(std::calloc(1, sizeof(QvrFolderPerm))));
}

}  // namespace
}  // namespace ostrell::test
