// Named queries of a local session: the messages of each change and the
// owner filter of the list.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tav/cs/rt/qvrmsg.h"
#include "tav/cs/wire/qvrcatreq.h"
#include "tests/tav/cs/wire/local_requests_fixture.h"

namespace ostrell::wiretest {
namespace {

using ::testing::ElementsAre;

// State behind the fake operations. They are plain functions without captures, so they reach it
// through g_queries, and a test steers them by changing the fixture's member. The field next is
// the list cursor: it is not tied to a session, so only one listing can run at a time.
struct Queries {
  std::vector<QvrNamedQuery> all;
  size_t next = 0;
  uint16_t folderPerms = 1;
  QvrReqRc permRc = QVR_RC_OK;
  QvrReqRc changeRc = QVR_RC_OK;
};
Queries* g_queries = nullptr;

// Hands out a copy of the query under the cursor and moves on; QVR_RC_NOT_FOUND marks the end,
// also at once when the list is empty.
QvrReqRc nextQuery(QvrSession*, QvrNamedQuery* out) {
  if (g_queries->next >= g_queries->all.size()) return QVR_RC_NOT_FOUND;
  *out = g_queries->all[g_queries->next++];
  // The records in all keep null criteria; each copy gets a heap string of its own, so no two
  // results share a buffer.
  out->criteria = strdup("[q]\n");
  return QVR_RC_OK;
}

class LocalNamedQueries : public LocalSessionTest {
 protected:
  void SetUp() override {
    LocalSessionTest::SetUp();
    g_queries = &queries;
    // Starts from the table QvrReq_LocalRequests returns, so operations not replaced below keep
    // the entries they had.
    QvrLocalRequestOps ops = QvrReq_LocalRequests();
    ops.addNamedQuery = [](QvrSession*, const QvrNamedQuery*) { return g_queries->changeRc; };
    ops.updateNamedQuery = [](QvrSession*, const QvrNamedQuery*) { return g_queries->changeRc; };
    ops.deleteNamedQuery = [](QvrSession*, int32_t, int32_t, const char*) { return g_queries->changeRc; };
    // Rewinds before the first record, because one test lists several times and each listing must
    // begin at the front.
    ops.listNamedQueries = [](QvrSession* s, int32_t, void*, QvrNamedQuery* out) {
      g_queries->next = 0;
      return nextQuery(s, out);
    };
    ops.nextNamedQuery = &nextQuery;
    ops.getFolderPermissions = [](QvrSession*, int32_t, const char*, int32_t, QvrFolderPerm* out) {
      out->perms = g_queries->folderPerms;
      return g_queries->permRc;
    };
    QvrReq_RegisterLocalRequests(&ops);
    session->logonInfo = QvrReq_NewLogonInfo();
    // The same number that the tests use as owner of "Mine"; 1002 then stands for another user and
    // 0 for a public query.
    session->logonInfo->uid = 1001;
    session->logonInfo->inList = strdup("IN (1001,80002)");
  }
  void TearDown() override {
    // The fakes dereference this pointer, so no named query operation may run from here on.
    g_queries = nullptr;
    LocalSessionTest::TearDown();
  }

  static QvrNamedQuery query(uint32_t owner, const char* name) {
    QvrNamedQuery q{};
    q.ownerId = owner;
    q.folderId = 7001;
    std::strcpy(q.name, name);
    return q;
  }

  // Runs one listing and returns the names in delivery order. The cookie is set on each call
  // because the vector it points to is local.
  std::vector<std::string> listed() {
    std::vector<std::string> names;
    session->callbackCookie = &names;
    EXPECT_EQ(QvrReq_ListNamedQueries(session.get(), 7001,
                                      [](void* cookie, void* record) {
                                        static_cast<std::vector<std::string>*>(cookie)->push_back(
                                            static_cast<QvrNamedQuery*>(record)->name);
                                        // A return of 1 lets the listing go on: several names
                                        // arrive in one call.
                                        return 1;
                                      }),
              QVR_RC_OK);
    return names;
  }

  Queries queries;
};

// Owner 0 is reported with the plain message, any owner used here other than 0 with the ID one.
// The ID message puts the owner first, so the name moves from insert 0 to insert 1.
TEST_F(LocalNamedQueries, EachChangeIsReportedByOwner) {
  EXPECT_EQ(QvrReq_DeleteNamedQuery(session.get(), 0, 7001, "All of 2022"), QVR_RC_OK);
  EXPECT_EQ(QvrReq_DeleteNamedQuery(session.get(), 1001, 7001, "Mine"), QVR_RC_OK);
  QvrNamedQuery q = query(0, "Public");
  EXPECT_EQ(QvrReq_AddNamedQuery(session.get(), &q), QVR_RC_OK);
  // The same record now has an owner, so its update gives the ID message although its add gave the
  // plain one.
  q.ownerId = 1001;
  EXPECT_EQ(QvrReq_UpdateNamedQuery(session.get(), &q), QVR_RC_OK);
  EXPECT_THAT(indexes(), ElementsAre(QVR_MSG_NAMED_QUERY_DELETE, QVR_MSG_ID_NAMED_QUERY_DELETE,
                                     QVR_MSG_NAMED_QUERY_ADD, QVR_MSG_ID_NAMED_QUERY_UPDATE));
  ASSERT_GE(messages[0].inserts.size(), 2u);
  EXPECT_EQ(messages[0].inserts[0], "All of 2022");
  EXPECT_EQ(messages[0].inserts[1], "7001");
  ASSERT_GE(messages[1].inserts.size(), 3u);
  EXPECT_EQ(messages[1].inserts[0], "1001");
  EXPECT_EQ(messages[1].inserts[1], "Mine");
  // A failed change reports nothing.
  messages.clear();
  queries.changeRc = QVR_RC_REFUSED;
  EXPECT_EQ(QvrReq_DeleteNamedQuery(session.get(), 0, 7001, "x"), QVR_RC_REFUSED);
  EXPECT_TRUE(messages.empty());
}

// With folder permissions 1 the user sees his own and the public queries. Either bit 0x04 in the
// permissions or 0x0010 in the authority adds those of others.
TEST_F(LocalNamedQueries, ListShowsWhatTheUserMaySee) {
  EXPECT_TRUE(listed().empty()) << "an empty list never calls back";
  queries.all = {query(1001, "Mine"), query(0, "Public"), query(1002, "Theirs")};
  EXPECT_EQ(listed(), (std::vector<std::string>{"Mine", "Public"}));
  queries.folderPerms = 0x04;
  EXPECT_EQ(listed(), (std::vector<std::string>{"Mine", "Public", "Theirs"}));
  // Put back first, so that the authority alone accounts for the third name.
  queries.folderPerms = 1;
  session->logonInfo->authority = 0x0010;
  EXPECT_EQ(listed(), (std::vector<std::string>{"Mine", "Public", "Theirs"}));
  session->logonInfo->authority = 0;
  // A failed permission lookup ends the listing with its own code instead of falling back to a
  // filtered list.
  queries.permRc = QVR_RC_FAILURE;
  std::vector<std::string> none;
  session->callbackCookie = &none;
  EXPECT_EQ(QvrReq_ListNamedQueries(session.get(), 7001, [](void*, void*) { return 1; }), QVR_RC_FAILURE);
}

}  // namespace
}  // namespace ostrell::wiretest
