// The folder and application-group requests over the wire: the same calls on
// a local archive and through the archive peer (which serves them with the
// same local branches), the tables read back afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/registry/registry.h"
#include "tav/cs/admin/qvradmreq.h"
#include "tav/cs/rt/qvrprof.h"
#include "tav/cs/wire/qvrcatreq.h"
#include "tav/cs/wire/qvrlogon.h"
#include "tests/support/archive/archive_builder.h"
#include "tests/support/peer/archive_peer.h"
#include "tests/support/temp_dir.h"
#include "tests/tav/cs/admin/definition_fixture.h"

namespace {

using ostrell::peer::ArchivePeer;
using ostrell::peer::LocalArchiveSession;
using ostrell::peer::TestSession;
using ostrell::test::copyTo;
using ostrell::test::ModelRecords;
using ostrell::test::TempDir;
namespace archive = ostrell::test::archive;
namespace fs = std::filesystem;

// Puts folder and application-group requests through one of two routes, chosen by the bool
// parameter: a session directly on the archive folder, or a client session talking to an
// ArchivePeer that serves the same kind of folder. start() builds the archive, opens the session
// and logs the administrator on, so a test calls it before anything else. s() hides which route is
// in use. After a request, value() and exists() look past the session at the table and object
// files under root_, so both routes are held to the same results on disk.
class DefinitionsOverTheWire : public ::testing::TestWithParam<bool> {
 protected:
  // The standard archive, its index rows loaded when asked (one segment per
  // group that has documents), and the administrator logged on.
  void start(bool withSegments = false) {
    // FAIL only leaves start(), which is why the tests wrap the call in ASSERT_NO_FATAL_FAILURE
    // and stop there themselves.
    if (remote() && !fs::exists(fs::path(ostrell::peer::binDir()) / "qvrscknt.so")) {
      FAIL() << "the communication library is not built (qvrscknt.so)";
    }
    // No qvr.ini: the archive's cache is its own folder.
    machine_ = (tmp_ / "machine").string();
    fs::create_directories(machine_);
    // Set before the Registry object below is made, so that the path written through it lands in
    // the test's folder and not in the settings of the machine running the test.
    setenv("OSTRELL_MACHINE_SETTINGS", machine_.c_str(), 1);
    // Client notes and named queries live below the test's folder too.
    ostrell::Registry machine(ostrell::Hive::Machine);
    ASSERT_TRUE(machine.writeString("SOFTWARE\\Norvane\\Ostrell32\\Common\\Paths", "QVR", (tmp_ / "client").string()).ok());
    root_ = (tmp_ / "archive").string();
    archive::ArchiveBuilder builder(archive::standardArchive());
    builder.write(root_);
    ostrell::peer::registerLocalArchiveServices();
    // The rows are loaded into the finished archive before a session or peer opens it. Only the
    // test of a group with segments asks for them.
    if (withSegments) {
      ASSERT_EQ(ostrell::peer::loadIndexRows(root_, builder.model()), QVR_RC_OK);
    }
    if (remote()) {
      // The peer comes first because the client session needs its port.
      peer_ = std::make_unique<ArchivePeer>(root_);
      wire_ = std::make_unique<TestSession>(peer_->port());
    } else {
      local_ = std::make_unique<LocalArchiveSession>(root_, "LOCALARCH");
    }
    QvrUserInfo u{};
    ASSERT_EQ(QvrReq_Logon(s(), archive::kAdminUser, archive::kAdminPassword, &u), QVR_RC_OK);
  }
  void TearDown() override {
    // The client session ends while the peer is still there to serve it; only then is the peer
    // asked for requests it could not serve, and stopped. In a local run peer_ is null and the
    // check is passed over.
    wire_.reset();
    local_.reset();
    if (peer_ != nullptr) {
      EXPECT_TRUE(peer_->unserved().empty());
    }
    peer_.reset();
    unsetenv("OSTRELL_MACHINE_SETTINGS");
  }

  bool remote() const { return GetParam(); }
  QvrSession* s() { return remote() ? wire_->get() : local_->get(); }
  std::string value(const char* table, const std::string& section, const char* key) const {
    char out[4096] = {};
    const std::string path = root_ + "/table/" + table + ".tbl";
    // The default text tells an absent key or section apart from a key with an empty value, which
    // reads as "".
    QvrProf_GetString(section.c_str(), key, "<missing>", out, sizeof out, path.c_str());
    return out;
  }
  // Lays a small file where the archive keeps a group's objects, data/<group>/DOC/<name>, so that
  // unloading and deleting have something to remove.
  void object(const std::string& group, const std::string& name) {
    const fs::path path = fs::path(root_) / "data" / group / "DOC" / name;
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "object";
  }
  bool exists(const std::string& group, const std::string& name) const {
    return fs::exists(fs::path(root_) / "data" / group / "DOC" / name);
  }

  // The first field of each listed record (the id of a row), each record
  // kept by the callback and freed with `release`.
  template <class Record>
  std::vector<uint32_t> ids(QvrReqRc (*list)(QvrSession*, int32_t, QvrItemFn), int32_t of,
                            void (*release)(Record*)) {
    // A callback without captures is needed for the plain function pointer, so the vector reaches
    // it through the session's callbackCookie. The cookie is cleared after the call because it
    // points at this local variable.
    std::vector<void*> kept;
    s()->callbackCookie = &kept;
    EXPECT_EQ(list(s(), of,
                   [](void* c, void* r) {
                     static_cast<std::vector<void*>*>(c)->push_back(r);
                     return 0;
                   }),
              0);
    s()->callbackCookie = nullptr;
    std::vector<uint32_t> out;
    for (void* r : kept) {
      // Reads the record's first four bytes as its id, so this works only for record types that
      // begin with a uint32_t id. The id is copied before the record is released.
      out.push_back(*static_cast<uint32_t*>(r));
      release(static_cast<Record*>(r));
    }
    return out;
  }

  // Declared first and therefore destroyed last, after the sessions and the peer that work inside
  // this folder.
  TempDir tmp_;
  std::string machine_;
  std::string root_;
  ModelRecords records_;
  std::unique_ptr<ArchivePeer> peer_;
  std::unique_ptr<TestSession> wire_;
  std::unique_ptr<LocalArchiveSession> local_;
};

TEST_P(DefinitionsOverTheWire, FoldersTheirPermissionsAndLinks) {
  ASSERT_NO_FATAL_FAILURE(start());
  if (HasFatalFailure() || IsSkipped()) return;
  archive::FolderDef d = archive::standardArchive().folders[1];
  QvrFolderInfo f = records_.folder(d, ModelRecords::everyone(d));
  // An id of 0 leaves the choice to the add request, which writes the new id back into the record;
  // the calls that follow use it.
  f.fid = 0;
  copyTo(f.name, "Claims");
  f.perm.perms = 0x01;
  f.perm.hits = 20;
  ASSERT_EQ(QvrReq_AddFolder(s(), &f), 0);
  ASSERT_NE(f.fid, 0u);
  EXPECT_EQ(f.perm.perms, 0x01);
  const auto fid = static_cast<int32_t>(f.fid);
  // Within this test the name hides the namespace alias fs.
  const std::string fs = std::to_string(fid);
  // The row for id 0 is stored with 0x10 added: 0x01 becomes 0x11, which is 17, and after the
  // update 0x03 becomes 0x13, which is 19. The caller's record keeps the value it was given, as
  // the checks on f.perm.perms show.
  EXPECT_EQ(value("folperms", "0|" + fs, "PERMS"), "17");
  EXPECT_EQ(value("folperms", "1|" + fs, "PERMS"), "239");

  copyTo(f.description, "Claims of 2026");
  f.perm.perms = 0x03;
  ASSERT_EQ(QvrReq_UpdateFolder(s(), &f), 0);
  EXPECT_EQ(value("fol", fs, "DESCRIPTION"), "Claims of 2026");
  EXPECT_EQ(value("folperms", "0|" + fs, "PERMS"), "19");
  EXPECT_EQ(f.perm.perms, 0x03);

  f.perm.perms = 0x11;
  ASSERT_EQ(QvrReq_AddFolderPerm(s(), &f, 1001), 0);
  // Ids whose permissions include 0x10 are listed here: 0 with 17 and 1001 with 0x11, but not 1,
  // whose 239 is 0xEF and lacks that bit. Lowering 1001 to 0x01 below takes it off the list while
  // its permission row stays.
  EXPECT_EQ(value("folfldus", fs, "IDS"), "0,1001");
  EXPECT_EQ((ids<QvrFolderPerm>(&QvrReq_ListFolderPerms, fid, &QvrReq_FreeFolderPerm)),
            (std::vector<uint32_t>{0, 1, 1001}));
  f.perm.perms = 0x01;
  ASSERT_EQ(QvrReq_UpdateFolderPerm(s(), &f, 1001), 0);
  EXPECT_EQ(value("folperms", "1001|" + fs, "PERMS"), "1");
  EXPECT_EQ(value("folfldus", fs, "IDS"), "0");
  ASSERT_EQ(QvrReq_DeleteFolderPerm(s(), fid, 1001), 0);
  EXPECT_EQ(QvrReq_DeleteFolderPerm(s(), fid, 1001), QVR_RC_NOT_FOUND);

  // With no field maps the request returns 0 but links nothing, so the folder gets no
  // APPLICATION_GROUPS key.
  EXPECT_EQ(QvrReq_AddFolderApplGroup(s(), fid, 5002, 6003, 0, nullptr), 0);
  EXPECT_EQ(value("fol", fs, "APPLICATION_GROUPS"), "<missing>");
  std::vector<QvrFolderFieldMap> maps{{0, 0xFFFF}, {2, 0xFFFF}};
  ASSERT_EQ(QvrReq_AddFolderApplGroup(s(), fid, 5001, 0, 2, maps.data()), 0);
  EXPECT_EQ(value("fol", fs, "APPLICATION_GROUPS"), "5001");
  maps[1].index1 = 3;
  ASSERT_EQ(QvrReq_UpdateFolderApplGroup(s(), fid, 5001, 2, maps.data()), 0);
  // The key is the position in maps, counted from 0, so "1" is the second entry. Its index1 was
  // changed from 2 to 3, and 0xFFFF is stored as the signed 16-bit value -1.
  EXPECT_EQ(value("ag2fol", fs + "|5001", "1"), "3,-1");
  ASSERT_EQ(QvrReq_DeleteFolderApplGroup(s(), fid, 5001, 0), 0);
  EXPECT_EQ(value("ag2fol", fs + "|5001", "1"), "<missing>");

  ASSERT_EQ(QvrReq_DeleteFolder(s(), fid), 0);
  EXPECT_EQ(value("fol", "FOLDERS", "FOLDERS"), "7001,7002");
  EXPECT_EQ(value("folperms", fs, "IDS"), "<missing>");
}

TEST_P(DefinitionsOverTheWire, ApplicationGroupsFromAddToDelete) {
  ASSERT_NO_FATAL_FAILURE(start());
  if (HasFatalFailure() || IsSkipped()) return;
  QvrAppGroupInfo g = records_.group(archive::standardArchive().appGroups[2]);
  // The id and the internal name are blanked so that the add request has to supply both; the
  // checks after it would otherwise pass on the values copied from the standard group.
  g.agid = 0;
  g.sid = 0;
  // The apostrophes make the name a test of the quoting in QvrReq_MakeNameCondition, whose result
  // the caller releases with free().
  copyTo(g.name, "O'Brien's");
  copyTo(g.agidName, "");
  g.perm = QvrAppGroupPerm{0, 1, 1, 1, nullptr};
  ASSERT_EQ(QvrReq_AddApplGroup(s(), &g, 0), 0);
  ASSERT_NE(g.agid, 0u);
  ASSERT_STRNE(g.agidName, "");
  const auto agid = static_cast<int32_t>(g.agid);
  const std::string ag = std::to_string(agid);
  EXPECT_EQ(value("ag", ag, "AGID_NAME"), g.agidName);

  // Found by its name, quotes and all.
  char* condition = QvrReq_MakeNameCondition("O'Brien's");
  std::vector<std::string> names;
  s()->callbackCookie = &names;
  ASSERT_EQ(QvrReq_ListApplGroups(s(), 0, s()->logonInfo->inList, condition, 0,
                                  [](void* c, void* r) {
                                    static_cast<std::vector<std::string>*>(c)->emplace_back(
                                        static_cast<QvrAppGroupInfo*>(r)->name);
                                    // This callback copies the name and keeps no pointer to the
                                    // record, and it returns 1; the callbacks that keep their
                                    // records for a later release return 0.
                                    return 1;
                                  }),
            0);
  s()->callbackCookie = nullptr;
  std::free(condition);
  EXPECT_EQ(names, (std::vector<std::string>{"O'Brien's"}));

  copyTo(g.description, "Claims with quotes");
  ASSERT_EQ(QvrReq_UpdateApplGroup(s(), &g, 0), 0);
  EXPECT_EQ(value("ag", ag, "DESCRIPTION"), "Claims with quotes");

  QvrAppGroupInfo* got = nullptr;
  ASSERT_EQ(QvrReq_GetApplGroup(s(), agid, s()->logonInfo->inList, &got), 0);
  ASSERT_NE(got, nullptr);
  EXPECT_STREQ(got->name, "O'Brien's");
  // The group was added with 1 in these fields, so the permissions that come back to the
  // administrator are not simply those of the add record.
  EXPECT_EQ(got->perm.idPerms, 0x0F);
  EXPECT_EQ(got->perm.docPerms, 0x77);
  QvrReq_FreeAppGroupInfo(got);

  QvrAppGroupPerm p{0, 1, 0x05, 1, nullptr};
  ASSERT_EQ(QvrReq_AddApplGroupPerm(s(), agid, &p, 1001), 0);
  p.docPerms = 0x01;
  ASSERT_EQ(QvrReq_UpdateApplGroupPerm(s(), agid, &p, 1001), 0);
  EXPECT_EQ(value("agperms", "1001|" + ag, "DOC_PERMS"), "1");
  EXPECT_EQ((ids<QvrAppGroupPerm>(&QvrReq_ListApplGroupPerms, agid, &QvrReq_FreeAppGroupPerm)),
            (std::vector<uint32_t>{0, 1, 1001}));
  ASSERT_EQ(QvrReq_DeleteApplGroupPerm(s(), agid, 1001), 0);

  QvrAppInfo app = records_.app(archive::standardArchive().appGroups[2].apps[0]);
  app.aid = 0;
  copyTo(app.name, "CLAIMTIF");
  ASSERT_EQ(QvrReq_AddApplication(s(), agid, &app), 0);
  ASSERT_NE(app.aid, 0u);
  // The new group had no applications, so the list is exactly the one id just assigned.
  EXPECT_EQ(value("ag", ag, "APPLICATIONS"), std::to_string(app.aid));
  copyTo(app.description, "Scanned claims");
  ASSERT_EQ(QvrReq_UpdateApplication(s(), agid, &app), 0);
  EXPECT_EQ(value("app", std::to_string(app.aid), "DESCRIPTION"), "Scanned claims");
  std::vector<void*> views;
  s()->callbackCookie = &views;
  ASSERT_EQ(QvrReq_ListUserViews(s(), agid, static_cast<int32_t>(app.aid),
                                 [](void* c, void* r) {
                                   static_cast<std::vector<void*>*>(c)->push_back(r);
                                   return 0;
                                 }),
            0);
  s()->callbackCookie = nullptr;
  // The views were kept by the callback, so each is released here. Their number is not checked:
  // the test only asks that listing and deleting succeed.
  for (void* v : views) QvrReq_FreeUserView(static_cast<QvrViewText*>(v));
  ASSERT_EQ(QvrReq_DeleteUserViews(s(), agid, static_cast<int32_t>(app.aid), 0), 0);

  // Unloaded from the cache by load, then deleted with what is left.
  object(g.agidName, "4FAA");
  object(g.agidName, "5FAA");
  QvrUnloadSpec spec{};
  // The spec names the group by its id and one load, so 4FAA goes and 5FAA stays until the whole
  // group is deleted.
  spec.number = g.agid;
  copyTo(spec.loadId, "4FAA");
  ASSERT_EQ(QvrReq_UnloadStorageObjects(s(), &g, nullptr, &spec), 0);
  EXPECT_FALSE(exists(g.agidName, "4FAA"));
  EXPECT_TRUE(exists(g.agidName, "5FAA"));
  ASSERT_EQ(QvrReq_DeleteApplication(s(), agid, static_cast<int32_t>(app.aid)), 0);
  // Deleting the group also takes its remaining object, its entry in the group list and its
  // permission index, each of which is checked below.
  ASSERT_EQ(QvrReq_DeleteApplGroup(s(), &g), 0);
  EXPECT_FALSE(exists(g.agidName, "5FAA"));
  EXPECT_EQ(value("ag", "APPLICATION_GROUPS", "APPLICATION_GROUPS"), "5001,5002,5003");
  EXPECT_EQ(value("agperms", ag, "IDS"), "<missing>");
}

// A local archive cannot drop segments: the group stays whole.
TEST_P(DefinitionsOverTheWire, GroupWithSegmentsIsRefusedWhole) {
  ASSERT_NO_FATAL_FAILURE(start(true));
  if (HasFatalFailure() || IsSkipped()) return;
  QvrAppGroupInfo g = records_.group(archive::standardArchive().appGroups[0]);
  EXPECT_EQ(QvrReq_DeleteApplGroup(s(), &g), QVR_RC_FAILURE);
  EXPECT_EQ(value("ag", "APPLICATION_GROUPS", "APPLICATION_GROUPS"), "5001,5002,5003");
  // The permission index and the object are checked as well as the group list, because a delete
  // that gave up halfway could leave the list intact and still have removed these.
  EXPECT_EQ(value("agperms", "5001", "IDS"), "0,80002,1");
  EXPECT_TRUE(exists("AAA", "1FAA"));
}

INSTANTIATE_TEST_SUITE_P(LocalAndRemote, DefinitionsOverTheWire, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Remote" : "Local"; });

}  // namespace
