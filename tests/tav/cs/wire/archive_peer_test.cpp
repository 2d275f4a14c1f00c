// The archive-backed protocol peer: a remote session over TCP to the peer
// gets the same answers as a local session on the same archive.
#include "tests/support/peer/archive_peer.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/registry/registry.h"
#include "tav/cs/wire/qvrcatreq.h"
#include "tav/cs/wire/qvrlogon.h"
#include "tav/cs/wire/qvrquery.h"
#include "tav/cs/wire/qvrretrieve.h"
#include "tests/support/temp_dir.h"

namespace {

using ostrell::peer::ArchivePeer;
using ostrell::peer::LocalArchiveSession;
using ostrell::peer::TestSession;
using ostrell::test::TempDir;
namespace archive = ostrell::test::archive;

// Compares two sessions on one archive: a local one that reads it directly and a remote one that
// goes over TCP to the peer. The tests send the same request through both, turn what the callbacks
// receive into lines of text and expect equal lists; fixed counts or the builder's model anchor
// the local side. In the paired arrays, 0 is local and 1 is remote. Callbacks find their target
// through the session's callbackCookie, so it has to be set before each request that takes a
// callback.
std::string field(const char* text, size_t size) { return std::string(text, strnlen(text, size)); }

// ---- Answers as text, so that a local and a remote answer compare whole ----------------

std::string describeUser(const QvrUserInfo& u) {
  char line[512];
  // The password goes in as its length only, so a failed comparison prints no password while a
  // difference in length still shows.
  std::snprintf(line, sizeof line, "%u %s '%s' %s %s admin=%u pw=%zu", u.uid, field(u.userId, sizeof u.userId).c_str(),
                field(u.description, sizeof u.description).c_str(), field(u.name, sizeof u.name).c_str(),
                field(u.dept, sizeof u.dept).c_str(), u.admin, strnlen(u.password, sizeof u.password));
  return line;
}

std::string describeLogon(const QvrSession* s) {
  // A refused logon leaves no logon data, and the fixed text lets both refusals still compare as
  // equal.
  if (s->logonInfo == nullptr) return "no logon";
  const QvrLogonInfo& l = *s->logonInfo;
  return std::to_string(l.uid) + " " + (l.inList != nullptr ? l.inList : "-") + " auth=" + std::to_string(l.authority) +
         " timeout=" + std::to_string(l.userTimeout) + " user=" + field(s->userId, sizeof s->userId);
}

std::string describeFolder(const QvrFolderInfo& f) {
  std::string out = std::to_string(f.fid) + " " + field(f.name, sizeof f.name) + " '" +
                    field(f.description, sizeof f.description) + "' perm=" + std::to_string(f.perm.id) + "/" +
                    std::to_string(f.perm.perms) + "/" + std::to_string(f.perm.hits);
  // The array pointer is tested along with the count, because a record with a count but no array
  // would otherwise be read through null.
  for (uint16_t i = 0; f.fields != nullptr && i < f.fieldCount; ++i) {
    const QvrFolderField& x = f.fields[i];
    out += " [" + field(x.name, sizeof x.name) + " " + x.type + " ops=" + std::to_string(x.ops) + "]";
  }
  for (uint16_t g = 0; f.groups != nullptr && g < f.groupCount; ++g) {
    const QvrAppGroupInfo& a = f.groups[g];
    out += " {" + std::to_string(a.agid) + " " + field(a.name, sizeof a.name) +
           " perm=" + std::to_string(a.perm.idPerms) + "/" + std::to_string(a.perm.docPerms) + "/" +
           std::to_string(a.perm.annPerms) + " '" + (a.perm.qRestrict != nullptr ? a.perm.qRestrict : "") + "'";
    for (uint16_t i = 0; a.apps != nullptr && i < a.appCount; ++i) out += " " + field(a.apps[i].name, 61);
    out += "}";
  }
  return out;
}

// The values carry no type of their own, so g must be the group the hit was queried with: its
// field types choose which member of the value is printed.
std::string describeHit(const QvrAppGroupInfo& g, const QvrDocRecord& d) {
  std::string out = field(d.docText, sizeof d.docText) + " src=" + std::to_string(d.source);
  for (uint16_t i = 0; d.values != nullptr && i < g.fieldCount; ++i) {
    const QvrValue& v = d.values[i];
    char cell[96];
    switch (g.fields[i].type) {
      case 'S':
        std::snprintf(cell, sizeof cell, "'%s'", v.s != nullptr ? v.s : "");
        break;
      case 'I':
        std::snprintf(cell, sizeof cell, "%d", v.i);
        break;
      case 'N':
        std::snprintf(cell, sizeof cell, "%d", v.n);
        break;
      case 'B':
        std::snprintf(cell, sizeof cell, "%" PRId64, v.b);
        break;
      case 'D':
        std::snprintf(cell, sizeof cell, "%.2f", v.d);
        break;
      default:
        std::snprintf(cell, sizeof cell, "?");
        break;
    }
    out += std::string(" ") + cell;
  }
  if (d.locator != nullptr) {
    const QvrDocLocator& l = *d.locator;
    char loc[128];
    // A zero flag is printed as the character 0. Written with %c, a zero byte would end the text
    // early and drop everything after it from the comparison.
    std::snprintf(loc, sizeof loc, " @%s %u+%u %u+%u annot=%c comp=%c nid=%u",
                  field(l.objName, sizeof l.objName).c_str(), l.off, l.len, l.compOff, l.compLen,
                  l.annot != 0 ? l.annot : '0', l.compType != 0 ? l.compType : '0', l.priNid);
    out += loc;
  }
  return out;
}

std::string describeNote(const QvrServerNote& n) {
  return std::to_string(n.owner) + " " + field(n.userId, sizeof n.userId) + " flags=" + std::to_string(n.flags) +
         " at=" + std::to_string(n.dateTime) + " colour=" + std::to_string(n.attributes[0]) + " '" +
         (n.text != nullptr ? n.text : "") + "'";
}

// ---- Callbacks: each session's cookie is the list its answers go to ------------------

struct Answers {
  std::vector<std::string> lines;
  const QvrAppGroupInfo* group = nullptr;  // types the hits
  std::string bytes;
  int emptyCalls = 0;
};

// The record is turned into text during the call, because returning 1 leaves it with the caller,
// which frees it; no pointer to it may be kept.
int onFolder(void* cookie, void* record) {
  static_cast<Answers*>(cookie)->lines.push_back(describeFolder(*static_cast<QvrFolderInfo*>(record)));
  return 1;
}
int onHit(void* cookie, void* record) {
  auto* a = static_cast<Answers*>(cookie);
  a->lines.push_back(describeHit(*a->group, *static_cast<QvrDocRecord*>(record)));
  return 1;
}
int onNote(void* cookie, void* record) {
  static_cast<Answers*>(cookie)->lines.push_back(describeNote(*static_cast<QvrServerNote*>(record)));
  return 1;
}
int onData(void* cookie, void* buffer, uint32_t count) {
  auto* a = static_cast<Answers*>(cookie);
  if (buffer == nullptr) {
    ++a->emptyCalls;
  } else {
    a->bytes.append(static_cast<const char*>(buffer), count);
  }
  return 1;
}

// The first hit of a query, kept; the rest are freed.
struct Found {
  QvrDocRecord* doc = nullptr;
};
// Returning 0 takes the first record over from the request, and the test must then free it with
// QvrReq_FreeHitValues. Later records get 1 and stay with the request. A query without hits leaves
// doc null, which the tests check before using it.
int keepFirst(void* cookie, void* record) {
  auto* f = static_cast<Found*>(cookie);
  if (f->doc != nullptr) return 1;
  f->doc = static_cast<QvrDocRecord*>(record);
  return 0;
}

class ArchivePeerTest : public ::testing::Test {
 protected:
  // The order matters: the archive and the client's folder are written first, the registry value
  // then points at the client folder, and the index rows are loaded before the peer starts, so its
  // first answer already sees them. Without the communication library the set-up stops at once, as
  // GTEST_FAIL returns.
  void SetUp() override {
    const auto library = std::filesystem::path(ostrell::peer::binDir()) / "qvrscknt.so";
    if (!std::filesystem::exists(library)) GTEST_FAIL() << "the communication library is not built: " << library;
    builder_ = std::make_unique<archive::ArchiveBuilder>(model());
    root_ = (tmp_ / "archive").string();
    const std::string client = (tmp_ / "client").string();
    builder_->write(root_);
    builder_->writeClient(client);
    ostrell::Registry machine(ostrell::Hive::Machine);
    ASSERT_TRUE(machine.writeString("SOFTWARE\\Norvane\\Ostrell32\\Common\\Paths", "QVR", client).ok());
    ASSERT_EQ(ostrell::peer::loadIndexRows(root_, builder_->model()), QVR_RC_OK);
    peer_ = std::make_unique<ArchivePeer>(root_);
  }
  // The peer is ended first; after it, the members go in reverse order, so tmp_, which holds the
  // archive folder, goes last.
  void TearDown() override { peer_.reset(); }

  // The standard archive with answers longer than one batch: 30 more text
  // invoices (hits come 25 to a batch) and one of 200,000 bytes stored
  // compressed (data comes two pieces of 32,767 bytes to a batch).
  static archive::ArchiveModel model() {
    archive::ArchiveModel m = archive::standardArchive();
    for (int i = 0; i < kMoreInvoices; ++i) {
      archive::DocumentDef d;
      d.agid = 5001;
      d.aid = 6001;
      d.objectName = "3FAA";
      // The texts follow the group's field order: account, customer, amount, date, stamp,
      // application. For i = 0 that is account B-3000 and customer 3000, which lets a query pick
      // these rows out by their account prefix.
      d.values = {"B-" + std::to_string(3000 + i), std::to_string(3000 + i), "1.00", "19003", "1641859200", "INVTXT"};
      d.data = "1INVOICE " + std::to_string(3000 + i) + "\n";
      m.documents.push_back(d);
    }
    archive::DocumentDef big;
    big.agid = 5001;
    big.aid = 6001;
    big.objectName = "4FAA";
    big.values = {"C-4000", "4000", "9999.99", "19004", "1641945600", "INVTXT"};
    for (int line = 0; big.data.size() < 200000; ++line)
      big.data += "1LINE " + std::to_string(line * 7919 % 100003) + "\n";
    // The loop stops at or past the limit, so the text is cut to exactly 200,000 bytes, perhaps
    // inside a line.
    big.data.resize(200000);
    big.comp = 'O';
    m.documents.push_back(big);
    return m;
  }
  static constexpr int kMoreInvoices = 30;

  // A local and a remote session, both logged on as the same user.
  struct Sessions {
    Sessions(const std::string& root, uint16_t port) : local(root, "LOCALARCH"), remote(port) {
      // Storage sets come back as records; no session per storage node.
      QvrReq_SetOptionBits(remote.get(), QVR_OPT_NO_NODE_SESSIONS);
      QvrReq_SetOptionBits(local.get(), QVR_OPT_NO_NODE_SESSIONS);
    }
    QvrSession* at(int i) { return i == 0 ? local.get() : remote.get(); }
    LocalArchiveSession local;
    TestSession remote;
  };

  // Failures are noted with EXPECT, as ASSERT needs a function that returns nothing. Both sessions
  // are given back in one object, so they end together, before TearDown stops the peer.
  std::unique_ptr<Sessions> logOnBoth(const char* user, const char* password) {
    auto s = std::make_unique<Sessions>(root_, peer_->port());
    for (int i = 0; i < 2; ++i) {
      QvrUserInfo u{};
      EXPECT_EQ(QvrReq_Logon(s->at(i), user, password, &u), QVR_RC_OK) << (i == 0 ? "local" : "remote");
    }
    return s;
  }

  // The folder definition of `fid` on each session (local first).
  struct Definitions {
    QvrFolderInfo* def[2] = {nullptr, nullptr};
    Definitions() = default;
    // A copy would free both folder definitions a second time.
    Definitions(const Definitions&) = delete;
    Definitions& operator=(const Definitions&) = delete;
    ~Definitions() {
      for (QvrFolderInfo* d : def) QvrReq_FreeFolderInfo(d);
    }
    QvrFolderInfo* operator[](int i) const { return def[i]; }
  };
  static void definitions(Sessions& s, uint32_t fid, Definitions& out) {
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(QvrReq_GetFolderDefinition(s.at(i), fid, s.at(i)->logonInfo->inList, &out.def[i]), QVR_RC_OK);
    }
  }

  // The result points into f, so it holds only as long as the definition does. A null f or an
  // unknown agid gives null.
  static const QvrAppGroupInfo* groupOf(const QvrFolderInfo* f, uint32_t agid) {
    for (uint16_t g = 0; f != nullptr && g < f->groupCount; ++g) {
      if (f->groups[g].agid == agid) return &f->groups[g];
    }
    return nullptr;
  }

  TempDir tmp_;
  std::unique_ptr<archive::ArchiveBuilder> builder_;
  std::string root_;
  std::unique_ptr<ArchivePeer> peer_;
};

TEST_F(ArchivePeerTest, LogonIsAnsweredByTheArchive) {
  struct Case {
    const char* user;
    const char* password;
    QvrReqRc rc;
  } cases[] = {
      {archive::kClerkUser, archive::kClerkPassword, QVR_RC_OK},
      {"clerk1", archive::kClerkPassword, QVR_RC_OK},  // user ids ignore case
      {archive::kAdminUser, archive::kAdminPassword, QVR_RC_OK},
      {archive::kClerkUser, "wrong", QVR_RC_REFUSED},
      {"NOBODY", "nobody", QVR_RC_REFUSED},
  };
  for (const Case& c : cases) {
    // The password is named only as right or wrong, so it does not reach the test output through
    // the trace.
    SCOPED_TRACE(std::string(c.user) + "/" + (c.rc == QVR_RC_OK ? "right" : "wrong"));
    LocalArchiveSession local(root_, "LOCALARCH");
    TestSession remote(peer_->port());
    QvrUserInfo localUser{};
    QvrUserInfo remoteUser{};
    EXPECT_EQ(QvrReq_Logon(local.get(), c.user, c.password, &localUser), c.rc);
    ASSERT_EQ(QvrReq_Logon(remote.get(), c.user, c.password, &remoteUser), c.rc);
    // Compared before the refused cases leave the loop, so refusals as well as logons must leave
    // the two sessions in the same state.
    EXPECT_EQ(describeLogon(remote.get()), describeLogon(local.get()));
    if (c.rc != QVR_RC_OK) {
      EXPECT_FALSE(remote.connected()) << "a refused logon closes the connection";
      continue;
    }
    EXPECT_EQ(describeUser(remoteUser), describeUser(localUser));
    EXPECT_EQ(remoteUser.password[0], '\0') << "no password comes back";
    EXPECT_EQ(QvrReq_Logoff(remote.get()), QVR_RC_OK);
    EXPECT_EQ(remote->logonInfo, nullptr);
  }
  EXPECT_TRUE(peer_->unserved().empty());
}

TEST_F(ArchivePeerTest, FolderListAndDefinitionsAreTheLocalOnes) {
  for (const char* user : {archive::kClerkUser, archive::kAdminUser}) {
    SCOPED_TRACE(user);
    // The user is compared through std::string, as == on two character pointers would compare
    // addresses instead of text.
    auto s =
        logOnBoth(user, std::string(user) == archive::kClerkUser ? archive::kClerkPassword : archive::kAdminPassword);
    Answers folders[2];
    for (int i = 0; i < 2; ++i) {
      s->at(i)->callbackCookie = &folders[i];
      EXPECT_EQ(QvrReq_ListFolders(s->at(i), s->at(i)->logonInfo->inList, nullptr, nullptr, &onFolder), QVR_RC_OK);
    }
    EXPECT_EQ(folders[1].lines, folders[0].lines);
    EXPECT_EQ(folders[0].lines.size(), 2u);
    for (uint32_t fid : {7001u, 7002u}) {
      Definitions def;
      definitions(*s, fid, def);
      ASSERT_NE(def[0], nullptr);
      ASSERT_NE(def[1], nullptr);
      EXPECT_EQ(describeFolder(*def[1]), describeFolder(*def[0])) << fid;
    }
  }
  EXPECT_TRUE(peer_->unserved().empty());
}

TEST_F(ArchivePeerTest, QueryDocumentAndNotesAreTheLocalOnes) {
  auto s = logOnBoth(archive::kClerkUser, archive::kClerkPassword);
  Definitions def;
  definitions(*s, 7001, def);
  ASSERT_NE(def[0], nullptr);
  ASSERT_NE(def[1], nullptr);

  // An empty condition asks for all hits the user may see: for 5001 the three standard invoices,
  // the 30 added ones and the large one, 34 in all.
  struct Query {
    uint32_t agid;
    const char* where;
    size_t hits;
  } queries[] = {
      {5001, "", 3 + kMoreInvoices + 1},
      {5001, "WHERE ( CUSTNO = 1001 ) AND ( AMOUNT >= 40 )", 1},
      {5002, "", 1},  // the clerks' restriction keeps one statement of two
      {5003, "WHERE ACCOUNT = 'A-9999'", 0},
  };
  for (const Query& q : queries) {
    SCOPED_TRACE(std::to_string(q.agid) + " " + q.where);
    Answers hits[2];
    for (int i = 0; i < 2; ++i) {
      const QvrAppGroupInfo* group = groupOf(def[i], q.agid);
      ASSERT_NE(group, nullptr);
      hits[i].group = group;
      s->at(i)->callbackCookie = &hits[i];
      EXPECT_EQ(QvrReq_QueryApplGroup(s->at(i), const_cast<QvrAppGroupInfo*>(group), q.where, nullptr, nullptr, nullptr,
                                      0, 'Y', 64, &onHit),
                QVR_RC_OK);
    }
    EXPECT_EQ(hits[0].lines.size(), q.hits);
    EXPECT_EQ(hits[1].lines, hits[0].lines);
  }

  // The first invoice: its bytes, its note flag and source, and its notes.
  Found found[2];
  const archive::DocumentDef& invoice = builder_->model().documents[0];
  for (int i = 0; i < 2; ++i) {
    auto* group = const_cast<QvrAppGroupInfo*>(groupOf(def[i], 5001));
    s->at(i)->callbackCookie = &found[i];
    // Customer 1001 has more than one invoice, as the query above found one of at least 40; the
    // amount narrows the hits to the first document of the model.
    ASSERT_EQ(QvrReq_QueryApplGroup(s->at(i), group, "WHERE CUSTNO = 1001 AND AMOUNT < 20", nullptr, nullptr, nullptr,
                                    0, 'N', 0, &keepFirst),
              QVR_RC_OK);
    ASSERT_NE(found[i].doc, nullptr);
  }
  Answers bytes[2];
  Answers notes[2];
  for (int i = 0; i < 2; ++i) {
    auto* group = const_cast<QvrAppGroupInfo*>(groupOf(def[i], 5001));
    QvrStorageSetInfo* set = nullptr;
    ASSERT_EQ(QvrReq_GetStorageSet(s->at(i), group->sid, nullptr, &set), QVR_RC_OK);
    QvrStorageNodeInfo* primary = nullptr;
    QvrStorageNodeInfo* secondary = nullptr;
    QvrDocRecord* doc = found[i].doc;
    // The record's own node numbers pick the node to read from. The set is freed only after the
    // retrieval, as the chosen node came from it.
    ASSERT_EQ(QvrReq_ChooseStorageNodes(set, doc->locator->priNid, doc->locator->secNid, 0, &primary, &secondary),
              QVR_RC_OK);
    s->at(i)->callbackCookie = &bytes[i];
    QvrAppInfo* app = &group->apps[0];
    EXPECT_EQ(QvrReq_RetrieveDocument(s->at(i), group, app, primary, doc, nullptr, app->docType, 'N', 'Y', &onData),
              QVR_RC_OK);
    // Taken after the retrieval and before the record is freed, so it shows the flag and source as
    // the request left them.
    bytes[i].lines.push_back(std::string("annot=") + doc->locator->annot + " src=" + std::to_string(doc->source));
    s->at(i)->callbackCookie = &notes[i];
    EXPECT_EQ(QvrReq_RetrieveNotes(s->at(i), static_cast<int32_t>(group->agid), doc->locator, &onNote), QVR_RC_OK);
    QvrReq_FreeStorageSet(set);
    QvrReq_FreeHitValues(group, doc);
  }
  EXPECT_EQ(bytes[0].bytes, invoice.data);
  EXPECT_EQ(bytes[1].bytes, bytes[0].bytes);
  EXPECT_EQ(bytes[1].lines, bytes[0].lines);
  EXPECT_EQ(bytes[0].lines[0].substr(0, 7), "annot=Y");
  EXPECT_FALSE(notes[0].lines.empty());
  EXPECT_EQ(notes[1].lines, notes[0].lines);

  EXPECT_TRUE(peer_->unserved().empty());
}

TEST_F(ArchivePeerTest, LongAnswersComeInBatches) {
  auto s = logOnBoth(archive::kClerkUser, archive::kClerkPassword);
  Definitions def;
  definitions(*s, 7002, def);
  ASSERT_NE(def[0], nullptr);
  ASSERT_NE(def[1], nullptr);
  Answers hits[2];
  Answers big[2];
  for (int i = 0; i < 2; ++i) {
    QvrAppGroupInfo* group = &def[i]->groups[0];
    hits[i].group = group;
    s->at(i)->callbackCookie = &hits[i];
    // Only the 30 added invoices have accounts starting with B-, since the large one is C-4000; at
    // 25 hits to a batch that makes two batches.
    EXPECT_EQ(QvrReq_QueryApplGroup(s->at(i), group, "WHERE ACCOUNT LIKE 'B-%'", nullptr, nullptr, nullptr, 0, 'N', 64,
                                    &onHit),
              QVR_RC_OK);
    Found found;
    s->at(i)->callbackCookie = &found;
    ASSERT_EQ(
        QvrReq_QueryApplGroup(s->at(i), group, "WHERE CUSTNO = 4000", nullptr, nullptr, nullptr, 0, 'N', 0, &keepFirst),
        QVR_RC_OK);
    ASSERT_NE(found.doc, nullptr);
    QvrAppInfo* app = &group->apps[0];
    s->at(i)->callbackCookie = &big[i];
    EXPECT_EQ(
        QvrReq_RetrieveDocument(s->at(i), group, app, nullptr, found.doc, nullptr, app->docType, 'N', 'N', &onData),
        QVR_RC_OK);
    QvrReq_FreeHitValues(group, found.doc);
  }
  EXPECT_EQ(hits[0].lines.size(), static_cast<size_t>(kMoreInvoices));
  EXPECT_EQ(hits[1].lines, hits[0].lines);
  // model() appends the large invoice last, so back() holds its source text.
  EXPECT_EQ(big[0].bytes, builder_->model().documents.back().data);
  EXPECT_EQ(big[1].bytes, big[0].bytes);
  // The connection is in step afterwards.
  Answers folders;
  s->at(1)->callbackCookie = &folders;
  // Bytes left over from a long answer would be taken for the reply to this request, so a correct
  // folder list shows that both were read to their end.
  EXPECT_EQ(QvrReq_ListFolders(s->at(1), s->at(1)->logonInfo->inList, nullptr, nullptr, &onFolder), QVR_RC_OK);
  EXPECT_EQ(folders.lines.size(), 2u);
}

// Hands out one buffer, then the end of the data.
struct Upload {
  std::string data;
  bool handed = false;
};
// The buffer points straight into the Upload, which must stay alive and unchanged until the
// request is done. The first call gives all the data at once, the second gives null and 0 to mark
// the end.
int produce(void* cookie, void** buffer, uint32_t* count) {
  auto* u = static_cast<Upload*>(cookie);
  *buffer = u->handed ? nullptr : u->data.data();
  *count = u->handed ? 0 : static_cast<uint32_t>(u->data.size());
  u->handed = true;
  return 0;
}

TEST_F(ArchivePeerTest, ChangesMadeRemotelyLandInTheArchive) {
  auto s = logOnBoth(archive::kClerkUser, archive::kClerkPassword);
  QvrSession* local = s->at(0);
  QvrSession* remote = s->at(1);
  Answers named[2];
  for (int i = 0; i < 2; ++i) {
    s->at(i)->callbackCookie = &named[i];
    // The lambda captures nothing, so it converts to the plain function pointer that the request
    // takes.
    EXPECT_EQ(QvrReq_ListNamedQueries(s->at(i), 7001,
                                      [](void* cookie, void* record) {
                                        auto* q = static_cast<QvrNamedQuery*>(record);
                                        static_cast<Answers*>(cookie)->lines.push_back(
                                            std::to_string(q->ownerId) + " " + q->name + " " +
                                            (q->criteria != nullptr ? q->criteria : ""));
                                        return 1;
                                      }),
              QVR_RC_OK);
  }
  EXPECT_FALSE(named[0].lines.empty());
  EXPECT_EQ(named[1].lines, named[0].lines);

  Definitions def;
  definitions(*s, 7002, def);
  ASSERT_NE(def[0], nullptr);
  ASSERT_NE(def[1], nullptr);
  QvrAppGroupInfo* remoteGroup = &def[1]->groups[0];
  QvrAppGroupInfo* localGroup = &def[0]->groups[0];

  std::string account = "D-5000";
  std::string appId = "INVTXT";
  // The cells follow the field order of the group, and the two text cells borrow their characters
  // from account and appId above.
  QvrValue values[6] = {};
  values[0].s = account.data();
  values[1].i = 5000;
  values[2].d = 7.25;
  values[3].n = 19005;
  values[4].b = 1642032000;
  values[5].s = appId.data();

  // Data streamed in pieces (compressed by the client's engine on the way)
  // gets the archive's own answer (today a refusal: the nodes of a local
  // archive take no writes).
  Upload upload;
  for (int line = 0; upload.data.size() < 90000; ++line) upload.data += "1STORED LINE " + std::to_string(line) + "\n";
  QvrReqRc stores[2];
  for (int i = 0; i < 2; ++i) {
    QvrAppGroupInfo* group = &def[i]->groups[0];
    QvrStorageSetInfo* set = nullptr;
    ASSERT_EQ(QvrReq_GetStorageSet(s->at(i), group->sid, nullptr, &set), QVR_RC_OK);
    QvrStorageNodeInfo* primary = nullptr;
    QvrStorageNodeInfo* secondary = nullptr;
    ASSERT_EQ(QvrReq_ChooseStorageNodes(set, 0, 0, 1, &primary, &secondary), QVR_RC_OK);
    // produce marks its Upload as handed, so each session needs a copy; a shared one would give
    // the second session an immediate end of data.
    Upload copy = upload;
    QvrDocLocator where{};
    s->at(i)->callbackCookie = &copy;
    stores[i] = QvrReq_StoreDocData(s->at(i), group, primary, secondary, nullptr, &where, 19005, 'N', 'N', &produce);
    // Only the remote side is held to this, since the local session may refuse before it asks for
    // data.
    if (i == 1) {
      EXPECT_TRUE(copy.handed) << "the data went to the peer";
    }
    QvrReq_FreeStorageSet(set);
  }
  // The two codes are compared with each other, not with a fixed one, so the check does not depend
  // on what the archive answers.
  EXPECT_EQ(stores[1], stores[0]);

  // An index row stored through the peer, for data the archive holds.
  const archive::Locator& held = builder_->model().documents[1].locator;
  // The new row borrows the location of the model's second document, which is why the bytes read
  // back below are those of documents[1].
  QvrDocLocator stored{};
  std::snprintf(stored.objName, sizeof stored.objName, "%s", held.objectName.c_str());
  stored.off = held.offset;
  stored.len = held.length;
  stored.compOff = held.compOffset;
  stored.compLen = held.compLength;
  stored.compType = held.comp;
  stored.priNid = static_cast<uint16_t>(held.priNid);
  // With row values and a filled locator but no nodes and no producer, the call stores the index
  // row alone; the streamed call above passed a producer and no values.
  ASSERT_EQ(QvrReq_StoreDocData(remote, remoteGroup, nullptr, nullptr, values, &stored, 19005, 'N', 'N', nullptr),
            QVR_RC_OK);

  // The local session finds it, with its bytes; a note added remotely is on it.
  Found found;
  local->callbackCookie = &found;
  ASSERT_EQ(
      QvrReq_QueryApplGroup(local, localGroup, "WHERE CUSTNO = 5000", nullptr, nullptr, nullptr, 0, 'N', 0, &keepFirst),
      QVR_RC_OK);
  ASSERT_NE(found.doc, nullptr);
  Answers bytes;
  local->callbackCookie = &bytes;
  EXPECT_EQ(QvrReq_RetrieveDocument(local, localGroup, &localGroup->apps[0], nullptr, found.doc, nullptr,
                                    localGroup->apps[0].docType, 'N', 'N', &onData),
            QVR_RC_OK);
  EXPECT_EQ(bytes.bytes, builder_->model().documents[1].data);

  QvrServerNote note{};
  note.owner = 1001;  // the clerk's own note: a clerk sees no others
  std::strcpy(note.userId, archive::kClerkUser);
  note.flags = QVR_NOTE_TEXT;
  note.text = const_cast<char*>("Added through the peer");
  // The record was found by the local session but serves in the remote request, as both see the
  // same archive.
  ASSERT_EQ(QvrReq_AddNote(remote, remoteGroup, found.doc, &note), QVR_RC_OK);
  EXPECT_NE(note.dateTime, 0) << "the server's stamp comes back";
  Answers notes[2];
  for (int i = 0; i < 2; ++i) {
    s->at(i)->callbackCookie = &notes[i];
    ASSERT_EQ(QvrReq_RetrieveNotes(s->at(i), 5001, found.doc->locator, &onNote), QVR_RC_OK);
  }
  // The expected text is built from note after the server filled in its stamp. An exact list also
  // shows that the document had no other note the clerk could see.
  EXPECT_EQ(notes[0].lines, std::vector<std::string>{describeNote(note)});
  EXPECT_EQ(notes[1].lines, notes[0].lines);
  QvrReq_FreeHitValues(localGroup, found.doc);
  EXPECT_TRUE(peer_->unserved().empty());
}

TEST_F(ArchivePeerTest, RequestsItDoesNotServeFailAndTheConnectionGoesOn) {
  auto s = logOnBoth(archive::kClerkUser, archive::kClerkPassword);
  QvrSession* remote = s->at(1);
  QvrFolderInfo* def = nullptr;
  ASSERT_EQ(QvrReq_GetFolderDefinition(remote, 7002, remote->logonInfo->inList, &def), QVR_RC_OK);
  // An object by name (request 88) is not served.
  uint8_t source = QVR_SOURCE_CACHE;
  // The fields are filled by position. The callback finds its cookie in the session, so the cookie
  // can be set after the call is described.
  const QvrObjectDataCall call{remote, &def->groups[0], nullptr, nullptr, nullptr, 0,
                               0,      &source,         "1FAA",  0,       0,       &onData};
  Answers none;
  remote->callbackCookie = &none;
  EXPECT_EQ(QvrReq_RetrieveObjectData(&call), QVR_RC_FAILURE);
  EXPECT_EQ(peer_->unserved(), std::vector<uint32_t>{QVR_REQ_OBJECT_DATA});
  QvrReq_FreeFolderInfo(def);
  // A second client, while the first stays connected: a request without a
  // logon behind it is refused.
  Answers folders;
  {
    TestSession stranger(peer_->port());
    // The logon data is made on the client side with no request sent, so the peer has no logon to
    // go with this connection.
    stranger->logonInfo = QvrReq_NewLogonInfo();
    stranger->callbackCookie = &folders;
    EXPECT_EQ(QvrReq_ListFolders(stranger.get(), "IN (1001)", nullptr, nullptr, &onFolder), QVR_RC_REFUSED);
  }
  EXPECT_TRUE(folders.lines.empty());
  // The logon stays with the peer when its client drops the connection.
  EXPECT_EQ(QvrReq_Disconnect(remote), QVR_RC_OK);
  // The logged-on client connects again and is served by its logon.
  remote->callbackCookie = &folders;
  // No new logon is sent: the session still holds its logon data, and the request itself reopens
  // the connection. folders was empty until here, so the two lines are this answer's.
  EXPECT_EQ(QvrReq_ListFolders(remote, remote->logonInfo->inList, nullptr, nullptr, &onFolder), QVR_RC_OK);
  EXPECT_EQ(folders.lines.size(), 2u);
}

}  // namespace
