// The administration entry points over the caches of a logged-on handle, on
// a copy of the fixture archive and through the archive peer (which counts
// the requests it reads, so that a call that must send nothing is checked).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/registry/registry.h"
#include "tav/cs/admin/admin_entries.h"
#include "tav/cs/admin/qvradmcache.h"
#include "tav/cs/api/qvrcs_folders.h"
#include "tav/cs/api/qvrcs_logon.h"
#include "tests/support/archive/archive_builder.h"
#include "tests/support/peer/archive_peer.h"
#include "tests/support/temp_dir.h"
#include "tests/tav/cs/api/api_fixture.h"

namespace {

namespace fs = std::filesystem;
namespace archive = ostrell::test::archive;
using ostrell::peer::ArchivePeer;
using ostrell::test::TempDir;

// SetUp writes this into the archive's system record, so the two-character password "ab" falls
// short of it and the eight-character "secret99" passes. The too-short refusal must carry this
// same number as its insert.
constexpr uint16_t kMinLength = 6;

// The parameter picks the route to the same archive: false opens it locally, true goes through an
// ArchivePeer over TCP/IP. Each test gets a fresh directory, its own client start and one
// administrator logon in h_, whose caches start empty. Both routes must give the same results, so
// a test branches on remote() only where requests are counted or where the peer keeps state of its
// own.
class AdminCaches : public ::testing::TestWithParam<bool> {
 protected:
  // The steps depend on each other. The settings variable is set before the registry is opened,
  // the client is initialised before any logon, the archive is on disk before it is opened or
  // served, and the peer runs before logOn asks for its port. A fatal failure here skips the test
  // body but still runs TearDown, which therefore checks how far this method got.
  void SetUp() override {
    if (remote() && !fs::exists(fs::path(ostrell::peer::binDir()) / "qvrscknt.so")) {
      FAIL() << "the communication library is not built (qvrscknt.so)";
    }
    machine_ = (tmp_ / "machine").string();
    fs::create_directories(machine_);
    setenv("OSTRELL_MACHINE_SETTINGS", machine_.c_str(), 1);
    ostrell::Registry machine(ostrell::Hive::Machine);
    ASSERT_TRUE(machine.writeString("SOFTWARE\\Norvane\\Ostrell32\\Common\\Paths", "QVR", (tmp_ / "client").string()).ok());
    codePages_ = (tmp_ / "codepages").string();
    fs::create_directories(codePages_);
    // The code page folder gets a configuration file holding nothing but a comment line, so no
    // test depends on an alias.
    FILE* f = std::fopen((codePages_ + "/qvrcpcs.cfg").c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("# no aliases needed\n", f);
    std::fclose(f);
    (void)ostrell::peer::codePages();
    settings_ = ostrell::test::makeSettings();
    settings_.kind = QVR_KIND_ADMIN;
    // The settings hold bare pointers into codePages_ and install_. Both strings are fixture
    // members, so the pointers stay valid until after QvrCs_Term, provided nothing assigns to the
    // strings in between.
    settings_.localeFolder = codePages_.c_str();
    install_ = ostrell::peer::binDir() + "/";
    settings_.installFolder = install_.c_str();
    ASSERT_TRUE(QvrCs_Init(&settings_));
    // Set only once QvrCs_Init has succeeded, so that TearDown never ends a client that was not
    // started.
    started_ = true;

    root_ = (tmp_ / "archive").string();
    archive::ArchiveModel model = archive::standardArchive();
    // The minimum is changed in the model before the builder writes it out, so both the local
    // session and the peer read it from the archive.
    model.system.passwdMinLen = kMinLength;
    archive::ArchiveBuilder(std::move(model)).write(root_);
    ostrell::peer::registerLocalArchiveServices();
    if (remote()) peer_ = std::make_unique<ArchivePeer>(root_);
    const QvrResult r = logOn(archive::kAdminUser, archive::kAdminPassword, &h_);
    ASSERT_EQ(r.severity, QVR_SEV_OK) << r.reason;
  }

  // The handle is logged off first, while the peer can still answer. The peer is then asked for
  // unserved requests before it is destroyed, and the client is ended last. Each step is guarded
  // because SetUp may have stopped early, and h_ is also null when a test has logged off by
  // itself.
  void TearDown() override {
    if (h_ != nullptr) QvrCs_Logoff(h_, 0);
    if (peer_ != nullptr) {
      // A request the peer could not serve fails the test here, even if the client call that sent
      // it reported nothing unusual.
      EXPECT_EQ(peer_->unserved(), std::vector<uint32_t>{});
    }
    peer_.reset();
    if (started_) QvrCs_Term();
    unsetenv("OSTRELL_MACHINE_SETTINGS");
  }

  bool remote() const { return GetParam(); }
  // On success the caller owns the handle and must log it off; TearDown does this for h_ alone.
  // Only the local route passes the archive's path, while the remote one passes the peer's host
  // and port.
  QvrResult logOn(const char* user, const char* password, QvrHandle** out) const {
    if (remote()) {
      return QvrCs_Logon("PEER", ArchivePeer::kHost, user, password, QVR_PROTOCOL_LETTER_TCPIP, peer_->port(),
                         nullptr, out);
    }
    return QvrCs_Logon("LOCALARCH", "", user, password, QVR_PROTOCOL_LETTER_LOCAL, 0, root_.c_str(), out);
  }
  // Requests the server has read so far (a local archive reads none).
  size_t sent() const { return remote() ? peer_->requests().size() : 0; }

  // Walks the cached list and compares names exactly, case included. The result is the cache's own
  // entry, not a copy, so it must not be used after that user is deleted. Null means the name is
  // not cached, which is also the answer before QvrCs_LoadUsers.
  QvrUserEntry* user(const char* name) {
    for (QvrUserEntry* e = QvrCs_FirstUser(h_); e != nullptr; e = QvrCs_NextUser(e)) {
      if (std::strcmp(QvrCs_GetUserName(e), name) == 0) return e;
    }
    return nullptr;
  }
  // The same walk over the cached groups: an exact match, the cache's own entry, and null until
  // QvrCs_LoadGroups has run.
  QvrGroupEntry* group(const char* name) {
    for (QvrGroupEntry* e = QvrCs_FirstGroup(h_); e != nullptr; e = QvrCs_NextGroup(e)) {
      if (std::strcmp(QvrCs_GetGroupName(e), name) == 0) return e;
    }
    return nullptr;
  }
  // Copies the ids in list order, so that one comparison checks content and order together. A
  // group whose members were never loaded gives an empty vector.
  static std::vector<std::string> members(QvrGroupEntry* g) {
    std::vector<std::string> out;
    for (QvrGroupMemberNode* n = QvrCs_FirstGroupMember(g); n != nullptr; n = QvrCs_NextGroupMember(n)) {
      out.emplace_back(n->userId);
    }
    return out;
  }
  // Copy mode is a bit in the session's option flags that a call sets for its own duration. Tests
  // read it afterwards to check that it did not stay on for later calls.
  bool copyBitSet() const { return (h_->session.info.optionFlags & QVR_ADM_COPY_MODE) != 0; }

  // Members are destroyed in reverse order, so the directory declared first outlives the peer and
  // the strings that name paths inside it.
  TempDir tmp_;
  std::string machine_, codePages_, install_, root_;
  QvrClientSettings settings_{};
  bool started_ = false;
  std::unique_ptr<ArchivePeer> peer_;
  QvrHandle* h_ = nullptr;
};

// Turns the parameter into the last part of the test name, so a failure shows which route it came
// from.
std::string modeName(const ::testing::TestParamInfo<bool>& info) { return info.param ? "ArchivePeer" : "LocalArchive"; }

// ---- Users ---------------------------------------------------------------------

TEST_P(AdminCaches, UsersLoadOnceInTheServersOrderWithoutPasswords) {
  QvrResult r{};
  // Logging on fills no cache: until the first load the count is 0 and there is no first entry.
  EXPECT_EQ(QvrCs_GetUserListCount(h_), 0);
  EXPECT_EQ(QvrCs_FirstUser(h_), nullptr);
  ASSERT_EQ(QvrCs_LoadUsers(&r, h_).severity, QVR_SEV_OK);
  std::vector<std::string> names;
  for (QvrUserEntry* e = QvrCs_FirstUser(h_); e != nullptr; e = QvrCs_NextUser(e)) {
    names.emplace_back(QvrCs_GetUserName(e));
    EXPECT_EQ(e->self, e);
    EXPECT_EQ(e->programWord, nullptr);
    // Outside copy mode no password reaches the cache.
    EXPECT_STREQ(e->user->password, "");
  }
  EXPECT_EQ(names, (std::vector<std::string>{"ADMIN", "CLERK1", "CLERK2", "VIEWER"}));

  // The second load must be answered from the cache. The request count shows this only through the
  // peer, since sent() is 0 both times for a local archive; the count of four shows on both routes
  // that no entry was added twice.
  const size_t before = sent();
  const QvrResult again = QvrCs_LoadUsers(&r, h_);
  EXPECT_EQ(again.severity, QVR_SEV_OK);
  EXPECT_EQ(r.severity, QVR_SEV_OK);
  EXPECT_EQ(sent(), before);
  EXPECT_EQ(QvrCs_GetUserListCount(h_), 4);

  QvrUserEntry* clerk = user("CLERK1");
  ASSERT_NE(clerk, nullptr);
  EXPECT_EQ(QvrCs_GetUserUid(clerk), 1001);
  const QvrUserFields* f = QvrCs_GetUserFields(clerk);
  ASSERT_NE(f, nullptr);
  EXPECT_STREQ(f->description, "Invoice clerk");
  EXPECT_STREQ(f->department, "Billing");
  EXPECT_EQ(f->timeOut, 600);

  // In copy mode a refresh brings the stored hash, never the typed password
  // (the peer serves every client from sessions of its own, outside copy
  // mode, so only the local archive shows the hash).
  ASSERT_EQ(QvrCs_RefreshUser(&r, h_, clerk, 1).severity, QVR_SEV_OK);
  // The last argument 1 asks for copy mode in this one refresh, and the bit must be off again once
  // it returns successfully.
  EXPECT_FALSE(copyBitSet());
  EXPECT_STRNE(clerk->user->password, archive::kClerkPassword);
  if (!remote()) {
    EXPECT_STRNE(clerk->user->password, "");
  }
}

TEST_P(AdminCaches, ViewsConvertAuthorityAndPrinterNames) {
  QvrResult r{};
  ASSERT_EQ(QvrCs_LoadUsers(&r, h_).severity, QVR_SEV_OK);
  QvrUserEntry* viewer = user("VIEWER");
  ASSERT_NE(viewer, nullptr);

  // Stored ADMIN bits on the left, the authority shown on the right. 0x0040 alone reads as 32 and
  // 0x0080 as 64, but 0x0044 reads as 4, because the 0x0040 bit is left out when the 4 is present.
  // The low bits pass through unchanged, so 0x0011 gives 17.
  struct {
    uint16_t admin;
    uint16_t authority;
  } const reads[] = {{0x0004 | 0x0040, 4}, {0x0040, 32}, {0x0080, 64}, {0x0001 | 0x0010, 1 | 16}, {0, 0}};
  // The cached record is altered directly and the view fetched again for every row, because the
  // conversion happens in QvrCs_GetUserFields.
  for (const auto& c : reads) {
    viewer->user->admin = c.admin;
    EXPECT_EQ(QvrCs_GetUserFields(viewer)->authority, c.authority) << c.admin;
  }

  QvrPrinterInfo laser{};
  laser.pid = 77;
  std::strcpy(laser.name, "Laser 1");
  laser.kind = 'P';
  // The printer is put straight into the cache, as the fixture archive keeps none. The lookups
  // below between pid and name work on this cached list.
  ASSERT_NE(QvrCs_AppendServerPrinter(h_, &laser), nullptr);
  // Pid 0 means no printer and gives no name, 77 is found in the cache, and 4242 is set but not
  // cached, so it gives the unknown-id text. EXPECT_STREQ accepts null on both sides, which the
  // first row needs.
  struct {
    uint32_t pid;
    const char* name;
  } const printers[] = {{0, nullptr}, {77, "Laser 1"}, {4242, QVR_ADM_UNKNOWN_ID}};
  for (const auto& c : printers) {
    viewer->user->pid = c.pid;
    EXPECT_STREQ(QvrCs_GetUserFields(viewer)->defaultPrinter, c.name) << c.pid;
  }

  // An update that passes the unknown-id text back keeps the pid; a known
  // name is looked up; an unknown name and no name give none.
  struct {
    const char* name;
    uint32_t pid;
  } const updates[] = {{QVR_ADM_UNKNOWN_ID, 4242}, {"Laser 1", 77}, {"laser 1", 0}, {nullptr, 0}};
  for (const auto& c : updates) {
    // The pid is put back before every update, so a kept 4242 can be told apart from a 77 or 0
    // left by the row before. "laser 1" ends at 0 because the name lookup respects case.
    viewer->user->pid = 4242;
    QvrUserFields f = *QvrCs_GetUserFields(viewer);
    f.authority = 0;
    f.defaultPrinter = const_cast<char*>(c.name);
    ASSERT_EQ(QvrCs_UpdateUser(&r, h_, viewer, &f, nullptr, 0).severity, QVR_SEV_OK) << r.reason;
    EXPECT_EQ(viewer->user->pid, c.pid) << (c.name != nullptr ? c.name : "(none)");
  }

  // Authority 32 is stored as ADMIN 64 and 64 as 128.
  for (const auto& c : {std::pair<uint16_t, uint16_t>{32, 64}, {64, 128}}) {
    QvrUserFields f = *QvrCs_GetUserFields(viewer);
    f.authority = c.first;
    f.defaultPrinter = nullptr;
    ASSERT_EQ(QvrCs_UpdateUser(&r, h_, viewer, &f, nullptr, 0).severity, QVR_SEV_OK);
    // This is the reverse of the read table: 32 becomes 64 (0x0040) and 64 becomes 128 (0x0080).
    EXPECT_EQ(viewer->user->admin, c.second);
  }
}

TEST_P(AdminCaches, AddUserResultsFollowThePasswordRule) {
  QvrResult r{};
  ASSERT_EQ(QvrCs_LoadUsers(&r, h_).severity, QVR_SEV_OK);
  char id[] = "NEWUSER";
  char good[] = "secret99";
  char shortPw[] = "ab";
  // The fields only point at the arrays above, so those must stay in scope for as long as f is
  // used.
  QvrUserFields f{};
  f.userId = id;
  f.password = good;
  f.userNumber = 2001;

  // Rule 1: shorter than the system's minimum; the insert is that minimum,
  // or the number 0 when the session holds no parameters.
  f.password = shortPw;
  QvrCs_AddUser(&r, h_, &f, 0);
  EXPECT_EQ(r.severity, QVR_SEV_REFUSED);
  EXPECT_EQ(r.reason, QVR_REASON_PASSWORD_TOO_SHORT);
  // The type is asserted before the value is read, because the next line treats the value as an
  // address. With any other type, that cast would follow a number as if it were a pointer.
  ASSERT_EQ(r.inserts[0].type, static_cast<uint32_t>(QVR_INSERT_INT16_PTR));
  EXPECT_EQ(*reinterpret_cast<const uint16_t*>(r.inserts[0].value), kMinLength);
  if (remote()) {
    // The server checks with parameters of its own (a local archive's are
    // the session's, so only the remote session can lack them).
    QvrSystemParms* parms = h_->session.systemParms;
    // The parameters are taken away for a single call and put back before anything is checked, so
    // a failing expectation cannot leave the session without them.
    h_->session.systemParms = nullptr;
    QvrCs_AddUser(&r, h_, &f, 0);
    h_->session.systemParms = parms;
    EXPECT_EQ(r.reason, QVR_REASON_PASSWORD_TOO_SHORT);
    EXPECT_EQ(r.inserts[0].type, static_cast<uint32_t>(QVR_INSERT_NUMBER));
    EXPECT_EQ(r.inserts[0].value, 0u);
  }
  EXPECT_EQ(QvrCs_GetUserListCount(h_), 4);
  EXPECT_FALSE(copyBitSet());

  // Rule 0 refusals (a clerk may add no user): 6/32, in copy mode 6/0; the
  // copy bit is cleared after the failed request.
  QvrHandle* clerk = nullptr;
  // A second session with caches of its own. Its user list is never loaded, so a count of 0 after
  // each refusal shows that the refused user was not appended.
  ASSERT_EQ(logOn(archive::kClerkUser, archive::kClerkPassword, &clerk).severity, QVR_SEV_OK);
  f.password = good;
  for (int copy : {0, 1}) {
    QvrCs_AddUser(&r, clerk, &f, copy);
    EXPECT_EQ(r.severity, QVR_SEV_REFUSED) << copy;
    EXPECT_EQ(r.reason, copy != 0 ? QVR_REASON_NONE : QVR_REASON_PASSWORD_REFUSED) << copy;
    EXPECT_EQ(clerk->session.info.optionFlags & QVR_ADM_COPY_MODE, 0u);
    EXPECT_EQ(QvrCs_GetUserListCount(clerk), 0);
  }
  // TearDown knows only h_, so this handle has to be logged off here.
  QvrCs_Logoff(clerk, 0);

  // Success appends the server's copy, last, without the typed password.
  ASSERT_EQ(QvrCs_AddUser(&r, h_, &f, 0).severity, QVR_SEV_OK) << r.reason;
  EXPECT_EQ(QvrCs_GetUserListCount(h_), 5);
  QvrUserEntry* added = QvrCs_LastCachedUser(h_);
  ASSERT_NE(added, nullptr);
  EXPECT_STREQ(QvrCs_GetUserName(added), "NEWUSER");
  EXPECT_STRNE(added->user->password, good);
  EXPECT_FALSE(copyBitSet());

  // A duplicate is refused and leaves the cache alone.
  EXPECT_NE(QvrCs_AddUser(&r, h_, &f, 0).severity, QVR_SEV_OK);
  EXPECT_EQ(QvrCs_GetUserListCount(h_), 5);

  // Deleting removes the entry.
  ASSERT_EQ(QvrCs_DeleteUser(&r, h_, added).severity, QVR_SEV_OK);
  // The entry has left the list, so the pointer in added must not be used from here on.
  EXPECT_EQ(QvrCs_GetUserListCount(h_), 4);
  EXPECT_EQ(user("NEWUSER"), nullptr);
}

// Calls applyPasswordRule on a handle built by hand, without a logon or an archive, so rules can
// be tried that the fixture archive does not produce.
TEST(AdminPasswordRule, RefusalsTakeTheReasonOfTheirRule) {
  QvrHandle h{};
  h.self = &h;
  QvrSystemParms parms{};
  parms.passwdMinLen = 8;
  h.session.systemParms = &parms;
  // Rule 0 is the only one here whose reason depends on copyAdd; rule 2 gives the same reason
  // either way. Rule 7 has no reason of its own and keeps the general refusal, and the last row
  // shows that an error is left alone even under rule 1.
  struct {
    int32_t rule;
    bool copyAdd;
    uint32_t severity;
    uint32_t reason;
  } const cases[] = {
      {0, false, QVR_SEV_REFUSED, QVR_REASON_PASSWORD_REFUSED},
      {0, true, QVR_SEV_REFUSED, QVR_REASON_NONE},
      {1, false, QVR_SEV_REFUSED, QVR_REASON_PASSWORD_TOO_SHORT},
      {2, false, QVR_SEV_REFUSED, QVR_REASON_PASSWORD_RULE},
      {2, true, QVR_SEV_REFUSED, QVR_REASON_PASSWORD_RULE},
      {7, false, QVR_SEV_REFUSED, QVR_REASON_REFUSED},
      {1, false, QVR_SEV_ERROR, QVR_REASON_NOT_FOUND},  // only refusals change
  };
  for (const auto& c : cases) {
    // Cleared for every row, so an insert left by an earlier one cannot satisfy the check below.
    h.inserts[0] = QvrInsert{};
    // The result starts with the reason that fits its severity, which is what makes "left
    // unchanged" visible for rule 7 and for the error row. It shares the handle's insert array, so
    // inserts are read there.
    QvrResult r{c.severity, c.severity == QVR_SEV_REFUSED ? uint32_t{QVR_REASON_REFUSED} : uint32_t{QVR_REASON_NOT_FOUND},
                h.inserts, 0, nullptr};
    ostrell::admin::applyPasswordRule(r, &h, c.rule, c.copyAdd);
    EXPECT_EQ(r.reason, c.reason) << c.rule << " " << c.copyAdd;
    if (c.reason == QVR_REASON_PASSWORD_TOO_SHORT) {
      EXPECT_EQ(h.inserts[0].type, static_cast<uint32_t>(QVR_INSERT_INT16_PTR));
      // The insert holds the address of the field itself, not a copy of the 8. The system
      // parameters must therefore outlive any use of the result.
      EXPECT_EQ(h.inserts[0].value, reinterpret_cast<uintptr_t>(&parms.passwdMinLen));
    }
  }
  // Without system parameters the insert is the number 0.
  h.session.systemParms = nullptr;
  QvrResult r{QVR_SEV_REFUSED, QVR_REASON_REFUSED, h.inserts, 0, nullptr};
  ostrell::admin::applyPasswordRule(r, &h, 1, false);
  EXPECT_EQ(r.reason, QVR_REASON_PASSWORD_TOO_SHORT);
  EXPECT_EQ(h.inserts[0].type, static_cast<uint32_t>(QVR_INSERT_NUMBER));
  EXPECT_EQ(h.inserts[0].value, 0u);
}

TEST_P(AdminCaches, IdPermissionRowsAppendAndGrowByAHundred) {
  QvrResult r{};
  ASSERT_EQ(QvrCs_LoadUsers(&r, h_).severity, QVR_SEV_OK);
  QvrUserEntry* clerk = user("CLERK1");
  QvrUserEntry* admin = user("ADMIN");
  const size_t before = sent();
  ASSERT_EQ(QvrCs_LoadIdPerms(&r, h_, clerk).severity, QVR_SEV_OK);
  if (remote()) {
    // Exactly one request is sent for the rows of one user, even though the answer turns out to be
    // empty.
    EXPECT_EQ(sent(), before + 1);
  }
  EXPECT_EQ(QvrCs_GetIdPermCount(clerk), 0);  // the archive keeps none

  // Rows as the listing hands them: a second load without a free appends.
  QvrAdminCaches* c = QvrCs_AdminCaches(h_);
  // The callback receives only the handle and a row, so the load has to note whose rows are
  // arriving. Everything deliver() hands over below lands on this user.
  ASSERT_EQ(c->currentUser, clerk);
  // Stands in for the server's listing: row i gets holder 80002 + i, and the callback answers 1
  // for every row, whatever the count has reached.
  auto deliver = [&](uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
      QvrIdPerm perm{1001, 80002 + i, i};
      EXPECT_EQ(QvrCs_OnIdPermItem(h_, &perm), 1);
    }
  };
  deliver(3);
  deliver(3);
  ASSERT_EQ(QvrCs_GetIdPermCount(clerk), 6);
  QvrIdPermRow row{};
  // Indexes start at 0, so rows 0 to 2 are the first batch and row 4 is the second row of the
  // second batch, i = 1, with holder 80002 + 1 = 80003.
  QvrCs_GetIdPerm(&row, clerk, 4);
  EXPECT_EQ(row.holderId, 80003u);
  QvrCs_FreeIdPerms(clerk);
  EXPECT_EQ(QvrCs_GetIdPermCount(clerk), 0);
  // After the free the array starts again. A hundred rows fill the first block exactly, and only
  // the next one makes it grow, from 100 to 200.
  deliver(100);
  EXPECT_EQ(clerk->idPermCapacity, 100);
  deliver(1);
  EXPECT_EQ(clerk->idPermCapacity, 200);
  EXPECT_EQ(QvrCs_GetIdPermCount(clerk), 101);

  // Holders: a user entry, else a group entry; the cached rows stay.
  ASSERT_EQ(QvrCs_LoadGroups(&r, h_).severity, QVR_SEV_OK);
  EXPECT_EQ(QvrCs_AddIdPerm(&r, h_, clerk, admin, nullptr, 1).severity, QVR_SEV_OK);
  EXPECT_EQ(QvrCs_UpdateIdPerm(&r, h_, clerk, nullptr, group("Clerks"), 3).severity, QVR_SEV_OK);
  EXPECT_EQ(QvrCs_DeleteIdPerm(&r, h_, clerk, admin, nullptr).severity, QVR_SEV_OK);
  // Without a holder the archive refuses; the kind gives the reason.
  const QvrResult none = QvrCs_AddIdPerm(&r, h_, clerk, nullptr, nullptr, 1);
  EXPECT_EQ(none.severity, QVR_SEV_ERROR);
  EXPECT_EQ(none.reason, QVR_REASON_PRINTER_ADMIN_FAILED);
  EXPECT_EQ(QvrCs_GetIdPermCount(clerk), 101);
}

// ---- Groups and members --------------------------------------------------------

TEST_P(AdminCaches, GroupsAndMembersFollowTheServer) {
  QvrResult r{};
  ASSERT_EQ(QvrCs_LoadUsers(&r, h_).severity, QVR_SEV_OK);
  ASSERT_EQ(QvrCs_LoadGroups(&r, h_).severity, QVR_SEV_OK);
  ASSERT_EQ(QvrCs_GetGroupListCount(h_), 3);
  // From here a repeated load of a filled list must leave the request count unchanged; the same
  // check follows for members and for a user's groups.
  size_t before = sent();
  EXPECT_EQ(QvrCs_LoadGroups(&r, h_).severity, QVR_SEV_OK);
  EXPECT_EQ(sent(), before);

  QvrGroupEntry* clerks = group("Clerks");
  ASSERT_NE(clerks, nullptr);
  QvrGroupFields* gf = nullptr;
  QvrCs_GetGroupFields(clerks, &gf);
  ASSERT_NE(gf, nullptr);
  EXPECT_EQ(gf->gid, 80002);
  EXPECT_STREQ(gf->description, "Billing clerks");
  // The group is named twice, by its cached entry and by its id as text, and the two must agree:
  // "80002" is the gid just checked.
  ASSERT_EQ(QvrCs_LoadGroupMembers(&r, h_, clerks, "80002").severity, QVR_SEV_OK);
  EXPECT_EQ(members(clerks), (std::vector<std::string>{"CLERK1", "CLERK2"}));
  before = sent();
  EXPECT_EQ(QvrCs_LoadGroupMembers(&r, h_, clerks, "80002").severity, QVR_SEV_OK);
  EXPECT_EQ(sent(), before);

  // The groups of a user, once.
  QvrUserEntry* clerk1 = user("CLERK1");
  ASSERT_EQ(QvrCs_LoadUserGroups(&r, h_, clerk1, "1001").severity, QVR_SEV_OK);
  std::vector<std::string> groups;
  for (QvrUserGroupNode* n = QvrCs_FirstUserGroup(clerk1); n != nullptr; n = QvrCs_NextUserGroup(n)) {
    groups.emplace_back(n->name);
  }
  EXPECT_EQ(groups, (std::vector<std::string>{"Clerks", "Readers"}));
  before = sent();
  EXPECT_EQ(QvrCs_LoadUserGroups(&r, h_, clerk1, "1001").severity, QVR_SEV_OK);
  EXPECT_EQ(sent(), before);

  // Members: added to a loaded list and dropped again; a remove from a list
  // that was never loaded, or of a user not cached, changes nothing.
  QvrUserEntry* viewer = user("VIEWER");
  ASSERT_EQ(QvrCs_AddGroupMember(&r, h_, clerks, viewer).severity, QVR_SEV_OK) << r.reason;
  EXPECT_EQ(members(clerks), (std::vector<std::string>{"CLERK1", "CLERK2", "VIEWER"}));
  ASSERT_EQ(QvrCs_RemoveGroupMember(&r, h_, clerks, viewer).severity, QVR_SEV_OK);
  EXPECT_EQ(members(clerks), (std::vector<std::string>{"CLERK1", "CLERK2"}));
  // The members of Readers were never loaded, although the server counts CLERK1 among them. The
  // removal succeeds there, and the cached list stays empty instead of being fetched.
  QvrGroupEntry* readers = group("Readers");
  ASSERT_EQ(QvrCs_RemoveGroupMember(&r, h_, readers, clerk1).severity, QVR_SEV_OK);
  EXPECT_EQ(members(readers), std::vector<std::string>{});
  // VIEWER was already dropped by the removal above, so this second drop finds nothing to unlink.
  QvrCs_DropGroupMember(clerks, viewer);
  EXPECT_EQ(members(clerks), (std::vector<std::string>{"CLERK1", "CLERK2"}));

  // Add, update, refresh and delete a group; a refused add changes nothing.
  int32_t gid = 0;
  ASSERT_EQ(QvrCs_GetFreeGroupId(&r, h_, &gid).severity, QVR_SEV_OK);
  EXPECT_GT(gid, 80000);
  char name[] = "Temps";
  char text[] = "Short-term staff";
  // The id comes from QvrCs_GetFreeGroupId just before. The same structure is sent again below,
  // where its id and name are already taken.
  QvrGroupFields add{gid, name, text, 1};
  ASSERT_EQ(QvrCs_AddGroup(&r, h_, &add).severity, QVR_SEV_OK) << r.reason;
  QvrGroupEntry* temps = QvrCs_LastCachedGroup(h_);
  ASSERT_NE(temps, nullptr);
  EXPECT_STREQ(QvrCs_GetGroupName(temps), "Temps");
  EXPECT_EQ(QvrCs_GetGroupListCount(h_), 4);
  EXPECT_NE(QvrCs_AddGroup(&r, h_, &add).severity, QVR_SEV_OK);
  EXPECT_EQ(QvrCs_GetGroupListCount(h_), 4);
  char changed[] = "Seasonal staff";
  QvrGroupFields upd{QvrCs_GetGroupGid(temps), name, changed, 1};
  ASSERT_EQ(QvrCs_UpdateGroup(&r, h_, temps, &upd, 1).severity, QVR_SEV_OK) << r.reason;
  EXPECT_STREQ(temps->group->description, "Seasonal staff");
  // The cached text is spoiled on purpose, so the refresh passes only if it really brings the
  // record back from the server.
  std::strcpy(temps->group->description, "stale");
  ASSERT_EQ(QvrCs_RefreshGroup(&r, h_, temps).severity, QVR_SEV_OK);
  EXPECT_STREQ(temps->group->description, "Seasonal staff");
  ASSERT_EQ(QvrCs_DeleteGroup(&r, h_, temps).severity, QVR_SEV_OK);
  EXPECT_EQ(QvrCs_GetGroupListCount(h_), 3);
  EXPECT_EQ(group("Temps"), nullptr);
}

// ---- Server printers -------------------------------------------------------------

TEST_P(AdminCaches, PrintersKeepTheirRecordWhenTheServerHasNone) {
  QvrResult r{};
  char name[] = "Laser 2";
  QvrPrinterFields pf{name, nullptr, nullptr, 'X'};
  // The archive keeps no printers: the add is refused and nothing is cached.
  EXPECT_NE(QvrCs_AddServerPrinter(&r, h_, &pf).severity, QVR_SEV_OK);
  EXPECT_EQ(QvrCs_GetServerPrinterCount(h_), 0);

  // Everything not set here stays zero, including the kind byte, which the view check below relies
  // on.
  QvrPrinterInfo info{};
  info.pid = 31;
  std::strcpy(info.name, "Laser 2");
  std::strcpy(info.description, "Second floor");
  QvrServerPrinter* p = QvrCs_AppendServerPrinter(h_, &info);
  ASSERT_NE(p, nullptr);
  size_t before = sent();
  // Deleted on the server: the record stays, the listing's result comes back.
  EXPECT_EQ(QvrCs_RefreshServerPrinter(&r, h_, p).severity, QVR_SEV_OK);
  if (remote()) {
    EXPECT_EQ(sent(), before + 1);
  }
  EXPECT_EQ(QvrCs_GetServerPrinterId(p), 31u);
  EXPECT_STREQ(QvrCs_GetServerPrinterDescription(p), "Second floor");

  // A kind byte of 0 leaves the caller's kind alone.
  QvrPrinterFields out{};
  // A marker that must survive the call: the cached kind is 0, so QvrCs_GetPrinterFields fills in
  // the name but does not write the kind.
  out.kind = 'Z';
  QvrCs_GetPrinterFields(p, &out);
  EXPECT_STREQ(out.name, "Laser 2");
  EXPECT_EQ(out.kind, 'Z');

  // Permission ids append and grow by a hundred; the callback answers the count.
  before = sent();
  // The load comes before the callbacks because they take only the handle; the ids that follow are
  // appended to the printer loaded here.
  ASSERT_EQ(QvrCs_LoadPrinterPerms(&r, h_, p).severity, QVR_SEV_OK);
  if (remote()) {
    EXPECT_EQ(sent(), before + 1);
  }
  // Unlike the row callback for users, which answers 1 each time, this one answers the new total,
  // so the i-th id returns i. The 101st goes past the first block of a hundred and raises the
  // capacity to 200.
  for (int32_t i = 1; i <= 101; ++i) EXPECT_EQ(QvrCs_OnPrinterPermItem(h_, 1000 + i), i);
  EXPECT_EQ(p->permCapacity, 200);
  EXPECT_EQ(QvrCs_GetPrinterPermCount(p), 101);
  // Index 100 holds the last id, 1000 + 101 = 1101. Index 101 is one past the end and gives 0
  // instead of reading beyond the array.
  EXPECT_EQ(QvrCs_GetPrinterPerm(p, 100), 1101u);
  EXPECT_EQ(QvrCs_GetPrinterPerm(p, 101), 0u);

  // Without a holder a blank user is sent; the archive answers as it does
  // for any permission add on a printer.
  EXPECT_EQ(QvrCs_AddPrinterPerm(&r, h_, p, nullptr, nullptr).reason, QVR_REASON_PRINTER_ADMIN_FAILED);
  // A failed update or delete leaves the node as it was.
  EXPECT_NE(QvrCs_UpdateServerPrinter(&r, h_, p, &pf).severity, QVR_SEV_OK);
  EXPECT_STREQ(p->name, "Laser 2");
  EXPECT_NE(QvrCs_DeleteServerPrinter(&r, h_, p).severity, QVR_SEV_OK);
  EXPECT_EQ(QvrCs_GetServerPrinterCount(h_), 1);
  // The server refused the delete, so the node is still cached; this call takes it out of the list
  // without a server result.
  QvrCs_RemoveServerPrinter(h_, p);
  EXPECT_EQ(QvrCs_GetServerPrinterCount(h_), 0);
}

// ---- Folder by name -----------------------------------------------------------------

TEST_P(AdminCaches, FolderByNameAsksOnlyForAMissingFolder) {
  QvrResult r{};
  ASSERT_EQ(QvrCs_LoadFolderByName(&r, h_, "Invoices").severity, QVR_SEV_OK);
  ASSERT_EQ(QvrCs_FolderListHas(h_, "Invoices"), 1);
  // Only the named folder joins the list.
  EXPECT_EQ(QvrCs_FolderListHas(h_, "Customer documents"), 0);

  // The folder is already listed, so a second load by name succeeds without a request.
  size_t before = sent();
  EXPECT_EQ(QvrCs_LoadFolderByName(&r, h_, "Invoices").severity, QVR_SEV_OK);
  EXPECT_EQ(sent(), before);

  // A folder the server does not have is reported even though the list
  // holds others, and the list does not grow.
  for (const char* name : {"No such folder", "O'Brien' OR 'x'='x", "invoices"}) {
    // Names are matched exactly, which is why "invoices" is missing although "Invoices" is listed.
    // The name with quotes must be treated as one literal and match nothing.
    const QvrResult missing = QvrCs_LoadFolderByName(&r, h_, name);
    EXPECT_EQ(missing.severity, QVR_SEV_ERROR) << name;
    EXPECT_EQ(missing.reason, QVR_REASON_FOLDER_NOT_LISTED) << name;
  }
  // Had the quotes in the second name ended the literal early, its OR clause could have matched
  // other folders and brought this one into the list.
  EXPECT_EQ(QvrCs_FolderListHas(h_, "Customer documents"), 0);
  ASSERT_EQ(QvrCs_LoadFolderByName(&r, h_, "Customer documents").severity, QVR_SEV_OK);

  // A handle that is not live does nothing.
  QvrHandle dead{};
  // The handle points to itself but was never logged on, so the call has no session to ask and
  // returns OK.
  dead.self = &dead;
  EXPECT_EQ(QvrCs_LoadFolderByName(&r, &dead, "Anything").severity, QVR_SEV_OK);
}

TEST(AdminFolderRestriction, QuotesInTheNameAreDoubled) {
  EXPECT_EQ(ostrell::admin::folderRestriction("Invoices"), " IN  ( 'Invoices' ) ");
  // Each of the five quotes inside the name becomes two, and one more on either side encloses the
  // whole, so the condition still holds a single literal.
  EXPECT_EQ(ostrell::admin::folderRestriction("O'Brien' OR 'x'='x"), " IN  ( 'O''Brien'' OR ''x''=''x' ) ");
}

// ---- Logoff ---------------------------------------------------------------------------

TEST_P(AdminCaches, LogoffFreesEveryCacheOnce) {
  // The first round uses the handle from SetUp and the second logs on again, so filling and
  // freeing the caches is also tried in a client that has already been through it once.
  for (int round = 0; round < 2; ++round) {
    if (round > 0) {
      ASSERT_EQ(logOn(archive::kAdminUser, archive::kAdminPassword, &h_).severity, QVR_SEV_OK);
    }
    QvrResult r{};
    ASSERT_EQ(QvrCs_LoadUsers(&r, h_).severity, QVR_SEV_OK);
    ASSERT_EQ(QvrCs_LoadGroups(&r, h_).severity, QVR_SEV_OK);
    QvrUserEntry* clerk = user("CLERK1");
    ASSERT_EQ(QvrCs_LoadUserGroups(&r, h_, clerk, "1001").severity, QVR_SEV_OK);
    ASSERT_EQ(QvrCs_LoadGroupMembers(&r, h_, group("Clerks"), "80002").severity, QVR_SEV_OK);
    QvrIdPerm perm{1001, 1, 1};
    // No permission load runs here, so the user that receives the row is set by hand before the
    // callback is called.
    QvrCs_AdminCaches(h_)->currentUser = clerk;
    QvrCs_OnIdPermItem(h_, &perm);
    QvrPrinterInfo info{};
    info.pid = 5;
    QvrServerPrinter* p = QvrCs_AppendServerPrinter(h_, &info);
    QvrCs_AppendPrinterPerm(p, 9);
    // By now users, groups, both kinds of membership list, permission rows, and a printer with a
    // permission id are all cached. No expectation follows: the test passes if the logoff gets
    // through all of them, twice.
    QvrCs_Logoff(h_, 0);
    // Without this, TearDown would log the same handle off a second time.
    h_ = nullptr;
  }
}

INSTANTIATE_TEST_SUITE_P(Both, AdminCaches, ::testing::Values(false, true), modeName);

}  // namespace

namespace {

// Checks the mapping from request code and operation kind to a result, without a session:
// QvrCs_MakeResult is called with a null handle throughout.
TEST(AdminOperationKinds, GeneralRefusalsTakeTheReasonOfTheirKind) {
  // Kinds share a reason by area: user operations one, printer administration another, and groups
  // with their members a third. Folder and printer listings each have their own.
  struct {
    QvrOpKind kind;
    uint32_t reason;
  } const kinds[] = {
      {QVR_OP_FOLDER, QVR_REASON_FOLDER_FAILED},
      {QVR_OP_ADMIN_USER_LIST, QVR_REASON_USER_FAILED},
      {QVR_OP_ADMIN_USER_ADD, QVR_REASON_USER_FAILED},
      {QVR_OP_USER_UPDATE, QVR_REASON_USER_FAILED},
      {QVR_OP_ADMIN_USER_DELETE, QVR_REASON_USER_FAILED},
      {QVR_OP_PRINTERS, QVR_REASON_PRINTERS_FAILED},
      {QVR_OP_ADMIN_ADD, QVR_REASON_PRINTER_ADMIN_FAILED},
      {QVR_OP_ADMIN_UPDATE, QVR_REASON_PRINTER_ADMIN_FAILED},
      {QVR_OP_ADMIN_DELETE, QVR_REASON_PRINTER_ADMIN_FAILED},
      {QVR_OP_GROUP_LIST, QVR_REASON_GROUP_ADMIN_FAILED},
      {QVR_OP_ADMIN_GROUP_ADD, QVR_REASON_GROUP_ADMIN_FAILED},
      {QVR_OP_ADMIN_GROUP_UPDATE, QVR_REASON_GROUP_ADMIN_FAILED},
      {QVR_OP_ADMIN_GROUP_DELETE, QVR_REASON_GROUP_ADMIN_FAILED},
      {QVR_OP_ADMIN_MEMBER_ADD, QVR_REASON_GROUP_ADMIN_FAILED},
      {QVR_OP_ADMIN_MEMBER_DELETE, QVR_REASON_GROUP_ADMIN_FAILED},
  };
  // Codes whose result is the same whatever the kind.
  struct {
    QvrReqRc rc;
    uint32_t severity;
    uint32_t reason;
  } const common[] = {
      {QVR_RC_OK, QVR_SEV_OK, QVR_REASON_NONE},
      {QVR_RC_CANCELLED, QVR_SEV_CANCELLED, QVR_REASON_NONE},
      {QVR_RC_SERVER_NOT_FOUND, QVR_SEV_ERROR, QVR_REASON_NOT_FOUND},
      {QVR_RC_BUSY, QVR_SEV_ERROR, QVR_REASON_BUSY},
      {QVR_RC_NO_MEMORY, QVR_SEV_ERROR, QVR_REASON_NO_MEMORY},
      {QVR_RC_REFUSED, QVR_SEV_REFUSED, QVR_REASON_REFUSED},
  };
  for (const auto& k : kinds) {
    // Only these two general codes take their reason from the kind, so 15 kinds give 30
    // combinations.
    for (QvrReqRc rc : {QVR_RC_FAILURE, QVR_RC_SERVER_FAILURE}) {
      const QvrResult r = QvrCs_MakeResult(nullptr, rc, k.kind);
      EXPECT_EQ(r.severity, static_cast<uint32_t>(QVR_SEV_ERROR)) << k.kind;
      EXPECT_EQ(r.reason, k.reason) << "kind " << k.kind << " code " << rc;
    }
    // Every kind is also run through the fixed codes, 15 times 6, to show that a specific code is
    // not replaced by the kind's own reason.
    for (const auto& c : common) {
      const QvrResult r = QvrCs_MakeResult(nullptr, c.rc, k.kind);
      EXPECT_EQ(r.severity, c.severity) << "kind " << k.kind << " code " << c.rc;
      EXPECT_EQ(r.reason, c.reason) << "kind " << k.kind << " code " << c.rc;
    }
  }
}

}  // namespace
