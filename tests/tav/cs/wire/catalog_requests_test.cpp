// Group, folder and storage-set requests against the scripted peer, and the
// node choice and node-session selection of a storage set.
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tav/cs/wire/qvrcatreq.h"
#include "tav/cs/wire/request_headers.h"
#include "tests/support/peer/protocol_peer.h"

namespace {

using ostrell::peer::LoopbackPeer;
using ostrell::peer::PeerConnection;
using ostrell::peer::TestSession;

// Fixture for the tests that talk to a peer. A fatal failure in SetUp keeps the test body from
// running, so a missing qvrscknt.so shows up as one clear message instead of a failed request. The
// tests declared with plain TEST work on local structures and do without this check.
class CatalogRemote : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto library = std::filesystem::path(ostrell::peer::binDir()) / "qvrscknt.so";
    if (!std::filesystem::exists(library)) GTEST_FAIL() << "the communication library is not built: " << library;
  }
};

struct Kept {
  std::vector<QvrGroupInfo*> groups;
};

// The return value decides who owns the record: 0 means the callback has taken it and must see to
// its release, 1 gives it back to the caller. Doing both in one run covers both paths.
int keepGroup(void* cookie, void* record) {
  auto* kept = static_cast<Kept*>(cookie);
  auto* g = static_cast<QvrGroupInfo*>(record);
  // The first is kept, the rest handed back.
  if (!kept->groups.empty()) return 1;
  kept->groups.push_back(g);
  return 0;
}

// Returns a zeroed heap record, so members not set here stay null or 0 when the reply is encoded.
// The caller releases it in two steps: QvrXdr_Free for what hangs off the record, then std::free
// for the record itself.
QvrGroupInfo* groupRecord(uint32_t gid, const char* name) {
  auto* g = static_cast<QvrGroupInfo*>(std::calloc(1, sizeof(QvrGroupInfo)));
  g->gid = gid;
  g->ownerUid = 1;
  std::strcpy(g->name, name);
  return g;
}

TEST_F(CatalogRemote, GroupListSendsItsSelectionAndHandsOverEachRecord) {
  std::string text1, text2;
  uint32_t agid = 0, fid = 0;
  int32_t code = -1;
  // The script writes into the locals above by reference. They are declared before the peer so
  // that they outlive it, since destruction runs in reverse order.
  LoopbackPeer peer([&](PeerConnection& c, int) {
    QvrRequest r{};
    // ASSERT_TRUE returns from the lambda alone. The test body goes on and fails at its own
    // checks.
    ASSERT_TRUE(c.readRequest(r));
    code = static_cast<int32_t>(r.code);
    // The texts are copied into strings before freeRequest releases the request. The placeholder
    // is needed because a std::string must not be assigned a null pointer.
    text1 = r.args.list.text1 != nullptr ? r.args.list.text1 : "<null>";
    text2 = r.args.list.text2 != nullptr ? r.args.list.text2 : "<null>";
    agid = r.args.list.value1;
    fid = r.args.list.value2;
    PeerConnection::freeRequest(r);
    for (auto [gid, name] : {std::pair{80002u, "Clerks"}, std::pair{80005u, "Readers"}}) {
      QvrReply reply{};
      reply.code = QVR_REQ_LIST_GROUPS;
      reply.args.group = groupRecord(gid, name);
      EXPECT_TRUE(c.sendReply(reply));
      QvrXdr_Free(QvrXdr_GroupInfo, reply.args.group);
      std::free(reply.args.group);
    }
    // A reply with the request code but no record ends the list. Without it the client would go on
    // waiting for a third group.
    QvrReply end{};
    end.code = QVR_REQ_LIST_GROUPS;
    EXPECT_TRUE(c.sendReply(end));
    c.waitForClose();
  });
  TestSession s(peer.port());
  s->info.optionFlags |= QVR_OPT_DISCONNECT;
  Kept kept;
  s->callbackCookie = &kept;
  // The two numbers travel as value1 and value2, so 5001 must come out in agid and 7001 in fid.
  ASSERT_EQ(QvrReq_ListGroups(s.get(), "CLERK1", nullptr, 5001, 7001, keepGroup), QVR_RC_OK);
  EXPECT_EQ(code, QVR_REQ_LIST_GROUPS);
  EXPECT_EQ(text1, "CLERK1");
  EXPECT_EQ(agid, 5001u);
  EXPECT_EQ(fid, 7001u);
  // Two groups were sent. 80002 arrived first and was kept, 80005 was handed back, so one record
  // is left for the test to free.
  ASSERT_EQ(kept.groups.size(), 1u);
  EXPECT_EQ(kept.groups[0]->gid, 80002u);
  EXPECT_STREQ(kept.groups[0]->name, "Clerks");
  QvrReq_FreeGroupInfo(kept.groups[0]);
}

// Builds a set of id 100 from (node id, server, status) triples. The node array is a separate
// allocation hanging off the set, so both must be released, either by QvrXdr_Free followed by
// std::free or by QvrReq_FreeStorageSet.
QvrStorageSetInfo* setRecord(std::initializer_list<std::tuple<int16_t, const char*, uint32_t>> nodes) {
  auto* set = static_cast<QvrStorageSetInfo*>(std::calloc(1, sizeof(QvrStorageSetInfo)));
  set->sid = 100;
  std::strcpy(set->name, "Set");
  set->loadType = 'F';
  set->nodeCount = static_cast<uint16_t>(nodes.size());
  set->nodes = static_cast<QvrStorageNodeInfo*>(std::calloc(nodes.size(), sizeof(QvrStorageNodeInfo)));
  int i = 0;
  for (auto [nid, server, status] : nodes) {
    set->nodes[i].nid = nid;
    std::snprintf(set->nodes[i].name, sizeof set->nodes[i].name, "node%d", nid);
    std::strcpy(set->nodes[i].server, server);
    set->nodes[i].status = status;
    ++i;
  }
  return set;
}

// The definition callback lends the parent for the server it is on.
QvrSession* lendParent(void* cookie, const char* server, QvrServerInfo*) {
  // The cookie is the session itself, which is why the test stores s.get() as callbackCookie. A
  // null return lends nothing, and the library then provides its own session for that server.
  return std::strcmp(server, "home") == 0 ? static_cast<QvrSession*>(cookie) : nullptr;
}

TEST_F(CatalogRemote, NodeSessionsAreSharedPerServerAndFreedOnce) {
  uint32_t sidSent = 0;
  LoopbackPeer peer([&](PeerConnection& c, int) {
    QvrRequest r{};
    ASSERT_TRUE(c.readRequest(r));
    sidSent = r.args.id.id;
    PeerConnection::freeRequest(r);
    QvrReply reply{};
    reply.code = QVR_REQ_GET_STORAGE_SET;
    // Nodes 1 and 2 name one server in different case, node 3 is marked as having no session, node
    // 4 needs a second session, and node 5 is on the server for which the callback lends the
    // parent.
    reply.args.set = setRecord({{1, "srvA", 0x06},
                                {2, "SRVA", 0x08},
                                {3, "cache", QVR_NODE_NO_SESSION},
                                {4, "srvB", 0x02},
                                {5, "home", 0x02}});
    EXPECT_TRUE(c.sendReply(reply));
    QvrXdr_Free(QvrXdr_StorageSetInfo, reply.args.set);
    std::free(reply.args.set);
    c.waitForClose();
  });
  TestSession s(peer.port());
  s->info.optionFlags |= QVR_OPT_DISCONNECT | QVR_OPT_LEVEL_89F;
  QvrLogonInfo logon{};
  // The node sessions take over this pointer rather than a copy, as the check on a->logonInfo
  // shows, so logon must stay alive as long as they do.
  s->logonInfo = &logon;
  s->callbackCookie = s.get();
  QvrStorageSetInfo* set = nullptr;
  ASSERT_EQ(QvrReq_GetStorageSet(s.get(), 100, lendParent, &set), QVR_RC_OK);
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(sidSent, 100u);
  ASSERT_EQ(set->nodeCount, 5);
  QvrSession* a = QvrReq_NodeSession(&set->nodes[0]);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(QvrReq_NodeSession(&set->nodes[1]), a) << "same server without regard to case";
  EXPECT_EQ(QvrReq_NodeSession(&set->nodes[2]), nullptr);
  QvrSession* b = QvrReq_NodeSession(&set->nodes[3]);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(b, a);
  EXPECT_EQ(QvrReq_NodeSession(&set->nodes[4]), s.get());
  // The borrowed mark sits on the lent parent. The session made for srvA must not carry it, as
  // checked below, because that one belongs to the set.
  EXPECT_NE(QvrReq_GetOptionBits(s.get()) & QVR_OPT_BORROWED, 0u);

  // What a node session takes from its parent, and what it never does itself.
  EXPECT_STREQ(a->serverName, "srvA");
  EXPECT_STREQ(a->info.host, "srvA");
  EXPECT_EQ(a->parent, s.get());
  EXPECT_EQ(a->logonInfo, &logon);
  EXPECT_EQ(a->info.protocol, s->info.protocol);
  EXPECT_EQ(a->info.port, s->info.port);
  const QvrOptionFlags bits = QvrReq_GetOptionBits(a);
  EXPECT_NE(bits & QVR_OPT_DISCONNECT, 0u);
  EXPECT_NE(bits & QVR_OPT_NO_SYSLOG, 0u);
  EXPECT_NE(bits & QVR_OPT_LEVEL_89F, 0u);
  EXPECT_EQ(bits & QVR_OPT_BORROWED, 0u);

  // Freed once each (the sanitizer build proves it); the borrowed parent stays.
  QvrReq_FreeStorageSet(set);
  // logon was declared after s and is therefore destroyed first. Clearing the pointer keeps the
  // session from holding a dangling one while it is torn down.
  s->logonInfo = nullptr;
}

// Runs one set through a table of choices. By default, retrieval takes node 2, whose status 0x0C
// has both 0x04 and 0x08, and storing takes node 4, which alone carries 0x10. Node 3, with 0x08
// alone, is the default secondary.
TEST(StorageNodes, ChoiceByUseAndLoadType) {
  QvrStorageSetInfo* set = setRecord({{1, "a", 0x02}, {2, "b", 0x0C}, {3, "c", 0x08}, {4, "d", 0x12}});
  // Gives node 1 a secondary of its own, which the case with secondary -1 asks for.
  set->nodes[0].secNid = 3;
  // A primary or secondary of 0 asks for the default, a positive number names a node, and -1 as
  // secondary asks for the primary's own. An unknown secondary still leaves the primary set:
  // primary 1 with secondary 9 gives NOT_FOUND and node 1.
  struct Case {
    const char* what;
    char loadType;
    int32_t primary, secondary;
    int store;
    QvrReqRc rc;
    int16_t wantPrimary, wantSecondary;  // 0: none
  } cases[] = {
      {"retrieval by id", 'F', 1, 0, 0, QVR_RC_OK, 1, 3},
      {"retrieval default: both marks", 'F', 0, 0, 0, QVR_RC_OK, 2, 3},
      {"retrieval, the primary's secondary", 'F', 1, -1, 0, QVR_RC_OK, 1, 3},
      {"retrieval, named secondary", 'F', 1, 4, 0, QVR_RC_OK, 1, 4},
      {"unknown primary", 'F', 9, 0, 0, QVR_RC_NOT_FOUND, 0, 0},
      {"unknown secondary", 'F', 1, 9, 0, QVR_RC_NOT_FOUND, 1, 0},
      {"store, first loading node", 'F', 0, 0, 1, QVR_RC_OK, 4, 3},
      {"store, no session: any", 'L', 0, 0, 1, QVR_RC_OK, 4, 3},
      {"store, other load type", 'X', 0, 0, 1, QVR_RC_FAILURE, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    set->loadType = c.loadType;
    QvrStorageNodeInfo* p = nullptr;
    QvrStorageNodeInfo* s = nullptr;
    EXPECT_EQ(QvrReq_ChooseStorageNodes(set, c.primary, c.secondary, c.store, &p, &s), c.rc);
    // No node in the set has id 0, so 0 can stand for a null pointer in the table.
    EXPECT_EQ(p != nullptr ? p->nid : 0, c.wantPrimary);
    EXPECT_EQ(s != nullptr ? s->nid : 0, c.wantSecondary);
  }
  // Nothing to choose from, and no default primary: no nodes, no error.
  QvrStorageSetInfo empty{};
  // Both pointers start out non-null, so the null checks below prove that the call clears them.
  // Primary 1 does not exist in the empty set either, yet the result is OK and not NOT_FOUND.
  QvrStorageNodeInfo* p = set->nodes;
  QvrStorageNodeInfo* s = set->nodes;
  EXPECT_EQ(QvrReq_ChooseStorageNodes(&empty, 1, 0, 0, &p, &s), QVR_RC_OK);
  EXPECT_EQ(p, nullptr);
  // Node 2 drops from 0x0C to 0x04, so no node has both marks any more and the retrieval default
  // finds nothing.
  set->nodes[1].status = 0x04;
  set->loadType = 'F';
  EXPECT_EQ(QvrReq_ChooseStorageNodes(set, 0, 0, 0, &p, &s), QVR_RC_OK);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(s, nullptr);
  QvrReq_FreeStorageSet(set);
}

// With no session on either node the caller itself comes back, and the flags are adjusted in
// place. Without a primary, 0x03 loses 0x02 and becomes 0x01. 0x04 stays next to 0x02, as in 0x06,
// but on its own it is cleared to 0x00.
TEST(StorageNodes, SelectionWithoutNodeSessionsKeepsTheCaller) {
  QvrSession caller{};
  std::strcpy(caller.serverName, "main");
  QvrStorageNodeInfo primary{};
  QvrStorageNodeInfo secondary{};
  struct Case {
    uint8_t in;
    bool withPrimary;
    uint8_t out;
  } cases[] = {{0x03, true, 0x03}, {0x03, false, 0x01}, {0x06, true, 0x06}, {0x04, true, 0x00}, {0x00, true, 0x00}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    uint8_t flags = c.in;
    EXPECT_EQ(QvrReq_SelectNodeSession(&caller, c.withPrimary ? &primary : nullptr, &secondary, &flags), &caller);
    EXPECT_EQ(flags, c.out);
    EXPECT_STREQ(caller.currentServerName, "main");
    EXPECT_EQ(QvrReq_GetLinkedSession(&caller), nullptr);
  }
}

// Going from a node session to its parent copies the logon data and the callback cookie upwards,
// links the node to the parent and records the parent's server name as the current one. A session
// without a parent is its own library session.
TEST(LibrarySession, NodeSessionHandsItsCallbacksToItsParent) {
  QvrSession parent{};
  std::strcpy(parent.serverName, "library");
  QvrSession node{};
  node.parent = &parent;
  QvrLogonInfo logon{};
  node.logonInfo = &logon;
  int cookie = 0;
  node.callbackCookie = &cookie;
  // Set beforehand so that the check below can see the switch clear a cancel left over on the
  // parent.
  QvrReq_SetOptionBits(&parent, QVR_OPT_CANCEL);
  EXPECT_EQ(QvrReq_ToLibrarySession(&node), &parent);
  EXPECT_EQ(parent.logonInfo, &logon);
  EXPECT_EQ(parent.callbackCookie, &cookie);
  EXPECT_EQ(QvrReq_GetLinkedSession(&node), &parent);
  EXPECT_STREQ(node.currentServerName, "library");
  EXPECT_EQ(QvrReq_GetOptionBits(&parent) & QVR_OPT_CANCEL, 0u);
  EXPECT_EQ(QvrReq_ToLibrarySession(&parent), &parent);
}

TEST(SystemLogGroup, OnlyALocalSessionHasOne) {
  QvrSession remote{};
  remote.info.protocol = QVR_PROTOCOL_TCPIP;
  // Non-null markers that are never dereferenced. They show that the call sets both outputs to
  // null even when it fails.
  QvrAppGroupInfo* group = reinterpret_cast<QvrAppGroupInfo*>(1);
  QvrStorageSetInfo* set = reinterpret_cast<QvrStorageSetInfo*>(1);
  EXPECT_EQ(QvrReq_OpenSystemLogGroup(&remote, &group, &set), QVR_RC_FAILURE);
  EXPECT_EQ(group, nullptr);
  EXPECT_EQ(set, nullptr);
}

}  // namespace

namespace {

TEST_F(CatalogRemote, FolderRequestsViewsAndNamedQueries) {
  std::vector<uint32_t> codes;
  std::string inSent, viewSent, deleted;
  uint32_t fidSent = 0, agidSent = 0, uidSent = 0;
  LoopbackPeer peer([&](PeerConnection& c, int) {
    auto folderRecord = [](uint32_t fid, const char* name) {
      auto* f = static_cast<QvrFolderInfo*>(std::calloc(1, sizeof(QvrFolderInfo)));
      f->fid = fid;
      std::strcpy(f->name, name);
      f->perm.perms = 1;
      return f;
    };
    // One connection serves all five requests, so the count must match the client calls below.
    // With a higher count the peer would wait for a request that never comes, and with a lower one
    // a call would get no answer.
    for (int i = 0; i < 5; ++i) {
      QvrRequest r{};
      ASSERT_TRUE(c.readRequest(r));
      codes.push_back(r.code);
      QvrReply reply{};
      reply.code = r.code;
      switch (r.code) {
        case QVR_REQ_LIST_FOLDERS:
          inSent = r.args.texts.text1 != nullptr ? r.args.texts.text1 : "";
          for (auto [fid, name] : {std::pair{7001u, "Customer documents"}, std::pair{7002u, "Invoices"}}) {
            QvrReply item{};
            item.code = r.code;
            item.args.folder = folderRecord(fid, name);
            EXPECT_TRUE(c.sendReply(item));
            // List items are released with the FolderInfoList routine, the single definition
            // further down with FolderInfoFull. Each must fit the form its request uses.
            QvrXdr_Free(QvrXdr_FolderInfoList, item.args.folder);
            std::free(item.args.folder);
          }
          EXPECT_TRUE(c.sendReply(reply));
          break;
        case QVR_REQ_FOLDER_DEFINITION:
          fidSent = r.args.idText.id;
          // Echoes the requested id, so the 7002 found in the returned folder has made the whole
          // round trip.
          reply.args.folder = folderRecord(fidSent, "Invoices");
          EXPECT_TRUE(c.sendReply(reply));
          QvrXdr_Free(QvrXdr_FolderInfoFull, reply.args.folder);
          std::free(reply.args.folder);
          break;
        case QVR_REQ_ADD_USER_VIEW:
          agidSent = r.args.view.id1;
          uidSent = r.args.view.value;
          viewSent = r.args.view.view != nullptr && r.args.view.view->text != nullptr ? r.args.view.view->text : "";
          EXPECT_TRUE(c.sendStatus(r.code));
          break;
        case QVR_REQ_DELETE_NAMED_QUERY:
          deleted = r.args.deleteNamedQuery.name != nullptr ? r.args.deleteNamedQuery.name : "";
          EXPECT_TRUE(c.sendStatus(r.code, QVR_RC_REFUSED));
          break;
        default:
          // The named-query list lands here. A reply with just the code is an empty list, so the
          // client's callback has nothing to receive and the call still returns OK.
          EXPECT_TRUE(c.sendReply(reply));
          break;
      }
      PeerConnection::freeRequest(r);
    }
    c.waitForClose();
  });
  TestSession s(peer.port());
  std::vector<std::string> names;
  s->callbackCookie = &names;
  ASSERT_EQ(QvrReq_ListFolders(s.get(), "IN (1001,80002)", nullptr, nullptr,
                               [](void* cookie, void* record) {
                                 // Copies the name into a string, because returning 1 hands the
                                 // record back and its memory may not be used afterwards.
                                 static_cast<std::vector<std::string>*>(cookie)->push_back(
                                     static_cast<QvrFolderInfo*>(record)->name);
                                 return 1;
                               }),
            QVR_RC_OK);
  EXPECT_EQ(names, (std::vector<std::string>{"Customer documents", "Invoices"}));
  EXPECT_EQ(inSent, "IN (1001,80002)");
  QvrFolderInfo* folder = nullptr;
  ASSERT_EQ(QvrReq_GetFolderDefinition(s.get(), 7002, "IN (1001)", &folder), QVR_RC_OK);
  ASSERT_NE(folder, nullptr);
  EXPECT_EQ(folder->fid, 7002u);
  EXPECT_STREQ(folder->name, "Invoices");
  QvrReq_FreeFolderInfo(folder);
  EXPECT_EQ(QvrReq_AddUserView(s.get(), 5001, 6001, "[@_FIXED_@]\n", 1001), QVR_RC_OK);
  EXPECT_EQ(agidSent, 5001u);
  EXPECT_EQ(uidSent, 1001u);
  EXPECT_EQ(viewSent, "[@_FIXED_@]\n");
  EXPECT_EQ(QvrReq_ListNamedQueries(s.get(), 7001, [](void*, void*) { return 1; }), QVR_RC_OK);
  // The peer's refusal status must come back unchanged as the return code, after the query name
  // has reached the peer.
  EXPECT_EQ(QvrReq_DeleteNamedQuery(s.get(), 0, 7001, "All of 2022"), QVR_RC_REFUSED);
  EXPECT_EQ(deleted, "All of 2022");
  EXPECT_EQ(codes, (std::vector<uint32_t>{QVR_REQ_LIST_FOLDERS, QVR_REQ_FOLDER_DEFINITION, QVR_REQ_ADD_USER_VIEW,
                                          QVR_REQ_LIST_NAMED_QUERIES, QVR_REQ_DELETE_NAMED_QUERY}));
}

}  // namespace

