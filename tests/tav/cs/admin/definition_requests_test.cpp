// The administration requests of folders, folder links and permissions,
// application groups with their permissions, applications, views and
// storage objects on a local archive: who is admitted, what the tables hold
// afterwards (read with the local archive's own readers and the listings the
// end-user library makes), the caller's record and the change messages.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/registry/registry.h"
#include "tav/cs/admin/qvradmreq.h"
#include "tav/cs/wire/qvrcatreq.h"
#include "tav/cs/wire/qvrlogon.h"
#include "tests/tav/cs/admin/admin_fixture.h"
#include "tests/tav/cs/admin/definition_fixture.h"

namespace ostrell::test {
namespace {

namespace fs = std::filesystem;

// Each list begins with the user's own id and goes on with the ids of his groups. The two clerks
// share 80002, while 1001 also shares 80005 with the viewer, so the same table row can admit one
// of them and not another. The same text serves for the logon and for the folder listings.
constexpr const char* kClerk1 = "IN (1001,80002,80005)";
constexpr const char* kClerk2 = "IN (1002,80002)";
constexpr const char* kViewer = "IN (1003,80005)";

// Every test starts on an archive opened by SetUp and reads the tables back with value(), which
// yields "<missing>" where nothing is stored. Change messages gather in logged_ until a test
// clears it, so a test that checks only its later requests has to clear it after its preparations.
class DefinitionRequests : public AdminArchiveTest {
 protected:
  void SetUp() override {
    AdminArchiveTest::SetUp();
    QvrLocal_RegisterServices();
    // No qvr.ini: the cache of the archive is its own folder.
    machine_ = (tmp_ / "machine").string();
    fs::create_directories(machine_);
    // The variable is set before the Registry object below is made and before the archive is
    // opened, so both come after the switch to the test's own folder.
    setenv("OSTRELL_MACHINE_SETTINGS", machine_.c_str(), 1);
    // Client notes and named queries live below the test's folder too.
    ostrell::Registry machine(ostrell::Hive::Machine);
    // A fatal failure here leaves SetUp before open(), and the test framework then skips the test
    // body.
    ASSERT_TRUE(machine.writeString("SOFTWARE\\Norvane\\Ostrell32\\Common\\Paths", "QVR", (tmp_ / "client").string()).ok());
    open();
  }
  // The base class is torn down while the variable still points into the test's folder; only then
  // is it removed.
  void TearDown() override {
    AdminArchiveTest::TearDown();
    unsetenv("OSTRELL_MACHINE_SETTINGS");
  }

  // The storage manager of the session works from the next request on.
  void useStorage() { session()->info.optionFlags &= ~QVR_OPT_NO_STORAGE; }

  // Only the message numbers, in the order they were logged. Comparing the whole vector therefore
  // also shows that refused or failed requests logged nothing and that no message came twice.
  std::vector<int> messages() const {
    std::vector<int> out;
    for (const Logged& l : logged_) out.push_back(l.index);
    return out;
  }

  // A new folder like the fixture's first, under another name.
  QvrFolderInfo newFolder(const char* name, uint16_t perms) {
    archive::FolderDef d = archive::standardArchive().folders[0];
    QvrFolderInfo f = records_.folder(d, ModelRecords::everyone(d));
    // Id 0 stands for a folder not yet stored; the add request writes the new id back into the
    // record.
    f.fid = 0;
    copyTo(f.name, name);
    f.perm.perms = perms;
    // The hit limit is chosen so that it can be recognised later in the creator's stored row.
    f.perm.hits = 50;
    return f;
  }
  // The index counts the fixture's folders, not their ids: 0 gives 7001 and 1 gives 7002.
  QvrFolderInfo storedFolder(int index) {
    archive::FolderDef d = archive::standardArchive().folders[index];
    return records_.folder(d, ModelRecords::everyone(d));
  }

  // A new application group like the fixture's first, without segments.
  QvrAppGroupInfo newGroup(const char* name) {
    // The add request fills in the ids, so both are cleared here. The other members stay as in the
    // fixture's group, and a test that needs a difference has to set it itself.
    QvrAppGroupInfo g = records_.group(archive::standardArchive().appGroups[0]);
    g.agid = 0;
    g.sid = 0;
    copyTo(g.name, name);
    // A row for id 0 with the value 1 in each of its three masks and no restriction. It becomes
    // the row by which every user finds the new group.
    g.perm = QvrAppGroupPerm{0, 1, 1, 1, nullptr};
    return g;
  }

  // Folder names the end-user library lists for the IN-list.
  std::vector<std::string> folders(const char* inList) {
    // The callback is a plain function pointer and can capture nothing, so the vector reaches it
    // through the session's cookie. The cookie points to a local and is cleared before returning.
    std::vector<std::string> names;
    session()->callbackCookie = &names;
    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value.
    EXPECT_EQ(QvrReq_ListFolders(session(), inList, nullptr, nullptr,
                                 [](void* c, void* r) {
                                   static_cast<std::vector<std::string>*>(c)->emplace_back(
                                       static_cast<QvrFolderInfo*>(r)->name);
                                   // Returning 1 leaves the record with the library, so the name
                                   // is copied into a string first and nothing has to be freed
                                   // here.
                                   return 1;
                                 }),
              0);
    session()->callbackCookie = nullptr;
    return names;
  }

  // Application group names the caller may search: the first record is
  // kept (and freed here), the others go back to the library.
  QvrReqRc groups(const char* condition, std::vector<std::string>& names, const char* inList = nullptr) {
    // The result code is handed back unchecked because some callers expect a failure. Names are
    // appended to the caller's vector, which is not emptied first.
    struct Seen {
      std::vector<std::string>* names;
      std::vector<QvrAppGroupInfo*> kept;
    } seen{&names, {}};
    session()->callbackCookie = &seen;
    // Without a list of its own the call searches with the list of the user now logged on, so a
    // test changes the viewpoint by logging on again.
    QvrReqRc rc = QvrReq_ListApplGroups(session(), 0, inList != nullptr ? inList : session()->logonInfo->inList,
                                        condition, 0, [](void* c, void* r) {
                                          auto* s = static_cast<Seen*>(c);
                                          auto* g = static_cast<QvrAppGroupInfo*>(r);
                                          s->names->emplace_back(g->name);
                                          // Return value 0 takes over the record and 1 gives it
                                          // back. Taking exactly one covers both ways of ownership
                                          // in a single listing.
                                          if (!s->kept.empty()) return 1;
                                          s->kept.push_back(g);
                                          return 0;
                                        });
    session()->callbackCookie = nullptr;
    // The kept record is released only after the listing has ended, which also shows that it
    // outlives the call that delivered it.
    for (QvrAppGroupInfo* g : seen.kept) QvrReq_FreeAppGroupInfo(g);
    return rc;
  }

  void object(const std::string& group, const std::string& name) {
    // The last character decides the folder: "1FAA1" ends in a digit and goes to RES, "1FAA" goes
    // to DOC. The name must not be empty, since its last character is read.
    const bool resource = name.back() >= '0' && name.back() <= '9';
    const fs::path path = fs::path(root_) / "data" / group / (resource ? "RES" : "DOC") / name;
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "object " << name;
  }
  // The fixture writes the holders' field settings of 7001 without the list
  // of holders the writers keep beside them.
  void listFieldSettings() {
    set("folfldus", "7001", "IDS", "0,80002");
    set("folfldus", "7001", "FLDS_NUM", "4");
  }

  // Unlike object(), this does not derive the folder from the name; the caller passes "DOC" or
  // "RES" to match.
  bool exists(const std::string& group, const std::string& kind, const std::string& name) const {
    return fs::exists(fs::path(root_) / "data" / group / kind / name);
  }

  ModelRecords records_;
  std::string machine_;
};

// ---- Folders -----------------------------------------------------------------

TEST_F(DefinitionRequests, FolderAddWritesEveryoneCreatorAndKeepsTheCallersPerms) {
  logOn(1001, kClerk1, 0x0000);
  QvrFolderInfo f = newFolder("Claims", 0x01);
  // A refusal must leave no trace: the record keeps id 0 and nothing is logged. The same record is
  // then used again for the request that succeeds.
  EXPECT_EQ(QvrReq_AddFolder(session(), &f), QVR_RC_REFUSED);
  EXPECT_EQ(f.fid, 0u);
  EXPECT_TRUE(logged_.empty());

  logOn(1001, kClerk1, 0x0002);  // the folder-adding right alone
  ASSERT_EQ(QvrReq_AddFolder(session(), &f), 0);
  ASSERT_NE(f.fid, 0u);
  const std::string fid = std::to_string(f.fid);
  // The caller's record still says 0x01 although the row stored for id 0 holds 17, which is 0x11:
  // the request adds 0x10 in the table only.
  EXPECT_EQ(f.perm.perms, 0x01);
  EXPECT_EQ(value("fol", "FOLDERS", "FOLDERS"), "7001,7002," + fid);
  EXPECT_EQ(value("folperms", fid, "IDS"), "0,1001");
  EXPECT_EQ(value("folperms", "0|" + fid, "PERMS"), "17");
  // 239 is 0xEF, every bit of the low byte except 0x10. The creator thus gets no field settings of
  // his own, which is why the list of holders below names id 0 alone.
  EXPECT_EQ(value("folperms", "1001|" + fid, "PERMS"), "239");
  EXPECT_EQ(value("folperms", "1001|" + fid, "HITS"), "50");
  EXPECT_EQ(value("folfldus", fid, "IDS"), "0");
  EXPECT_EQ(value("folfldus", fid, "FLDS_NUM"), "4");
  // Field settings are keyed by holder, folder and field number; the row of field 0 stands for the
  // four counted above.
  EXPECT_NE(value("folfldus", "0|" + fid + "|0", "USR_MASK"), "<missing>");
  ASSERT_EQ(logged_.size(), 1u);
  EXPECT_EQ(logged_[0].index, 26);
  EXPECT_EQ(logged_[0].inserts[0], "Claims");
  EXPECT_EQ(logged_[0].inserts[1], fid);
  EXPECT_EQ(logged_[0].inserts[2], "Qvrcs");

  // What the end user sees: the creator and every other user find it.
  auto mine = folders(kClerk1);
  EXPECT_NE(std::find(mine.begin(), mine.end(), "Claims"), mine.end());
  auto others = folders(kViewer);
  EXPECT_NE(std::find(others.begin(), others.end(), "Claims"), others.end());
}

TEST_F(DefinitionRequests, FolderPermissionsByAuthorityAndByOwnRow) {
  // CLERK2 holds only the own-settings bit (with settings of his own) on 7002.
  set("folperms", "7002", "IDS", "80002,1,1002");
  set("folperms", "1002|7002", "PERMS", "24");
  logOn(1002, kClerk2, 0x0000);
  QvrFolderInfo f = storedFolder(1);

  struct Case {
    uint16_t perms;
    int32_t id;
    QvrReqRc rc;
  };
  // His stored 24 is 0x18, and only a record with that same mask under his own id passes. 0x1C
  // adds 0x04, 0x08 drops 0x10, and the last case aims at the row of group 80002.
  for (const Case& c : {Case{0x18, 1002, 0}, Case{0x1C, 1002, 13}, Case{0x08, 1002, 13}, Case{0x01, 80002, 13}}) {
    f.perm.perms = c.perms;
    EXPECT_EQ(QvrReq_UpdateFolderPerm(session(), &f, c.id), c.rc) << c.perms << " for " << c.id;
  }
  // His own settings were rewritten; his row stayed as it was.
  EXPECT_EQ(value("folfldus", "7002", "IDS"), "1002");
  EXPECT_NE(value("folfldus", "1002|7002|1", "USR_MASK"), "<missing>");
  EXPECT_EQ(value("folperms", "1002|7002", "PERMS"), "24");
  // Four requests but one message: the three that were turned down logged nothing.
  EXPECT_EQ(messages(), (std::vector<int>{34}));
  // He administers nothing: adding or deleting rows is refused.
  EXPECT_EQ(QvrReq_AddFolderPerm(session(), &f, 1003), QVR_RC_REFUSED);
  EXPECT_EQ(QvrReq_DeleteFolderPerm(session(), 7002, 1002), QVR_RC_REFUSED);

  logged_.clear();
  logOn(1, "IN (1)", 0x0004);
  // 0x11 contains 0x10, so the new row brings field settings with it and 1003 also joins the list
  // of holders in folfldus.
  f.perm.perms = 0x11;
  f.perm.hits = 7;
  EXPECT_EQ(QvrReq_AddFolderPerm(session(), &f, 1003), 0);
  EXPECT_EQ(value("folperms", "1003|7002", "HITS"), "7");
  EXPECT_EQ(value("folfldus", "7002", "IDS"), "1002,1003");
  // One request removes both the permission row and the field settings, and both lists return to
  // what they were before the add.
  EXPECT_EQ(QvrReq_DeleteFolderPerm(session(), 7002, 1003), 0);
  EXPECT_EQ(value("folperms", "7002", "IDS"), "80002,1,1002");
  EXPECT_EQ(value("folfldus", "7002", "IDS"), "1002");
  // The second deletion finds no row and logs nothing. The messages below count only the add and
  // the two deletions that worked.
  EXPECT_EQ(QvrReq_DeleteFolderPerm(session(), 7002, 1003), QVR_RC_NOT_FOUND);
  // A row without settings of its own: deleting them finds none, which is fine.
  EXPECT_EQ(QvrReq_DeleteFolderPerm(session(), 7002, 80002), 0);
  EXPECT_EQ(messages(), (std::vector<int>{32, 33, 33}));
}

TEST_F(DefinitionRequests, FolderLinksUpdateAndDelete) {
  logOn(1001, kClerk1, 0x0000);
  // The same call is refused here and accepted below; only the stored row of group 80002 changes
  // in between, not the logon.
  EXPECT_EQ(QvrReq_AddFolderApplGroup(session(), 7002, 5002, 6003, 0, nullptr), QVR_RC_REFUSED);
  set("folperms", "80002|7002", "PERMS", "5");  // the clerks administer 7002
  // One application: nothing stored, the change still reported.
  EXPECT_EQ(QvrReq_AddFolderApplGroup(session(), 7002, 5002, 6003, 0, nullptr), 0);
  EXPECT_EQ(value("fol", "7002", "APPLICATION_GROUPS"), "5001");
  ASSERT_EQ(logged_.size(), 1u);
  EXPECT_EQ(logged_[0].index, 29);
  // The count is checked fatally because the lines below index into the inserts.
  ASSERT_EQ(logged_[0].inserts.size(), 5u);
  EXPECT_EQ(logged_[0].inserts[0], "5002");
  EXPECT_EQ(logged_[0].inserts[1], "6003");
  EXPECT_EQ(logged_[0].inserts[2], "7002");
  EXPECT_EQ(logged_[0].inserts[3], "Qvrcs");

  // Each entry is a pair of field numbers, with 0xFFFF where there is no second one. It is stored
  // as a signed 16-bit number, so entry 1 with {2, 0xFFFF} reads "2,-1" in the table under key
  // "1".
  std::vector<QvrFolderFieldMap> maps{{0, 0xFFFF}, {2, 0xFFFF}};
  // Application 0 links the whole group, and this time the link is stored. The count has to match
  // the length of the array.
  EXPECT_EQ(QvrReq_AddFolderApplGroup(session(), 7002, 5002, 0, 2, maps.data()), 0);
  EXPECT_EQ(value("fol", "7002", "APPLICATION_GROUPS"), "5001,5002");
  EXPECT_EQ(value("ag2fol", "7002|5002", "1"), "2,-1");
  maps[1].index1 = 1;
  EXPECT_EQ(QvrReq_UpdateFolderApplGroup(session(), 7002, 5002, 2, maps.data()), 0);
  EXPECT_EQ(value("ag2fol", "7002|5002", "1"), "1,-1");
  EXPECT_EQ(QvrReq_DeleteFolderApplGroup(session(), 7002, 5002, 0), 0);
  EXPECT_EQ(value("fol", "7002", "APPLICATION_GROUPS"), "5001");
  EXPECT_EQ(messages(), (std::vector<int>{29, 29, 31, 30}));
}

TEST_F(DefinitionRequests, FolderDeleteTakesItsRowsAndTheEndUserNoLongerSeesIt) {
  // Lists 80002 as a holder before the delete, so that the check on its field row below has a
  // listed holder behind it.
  listFieldSettings();
  logOn(1, "IN (1)", 0x0004);
  ASSERT_EQ(QvrReq_DeleteFolder(session(), 7001), 0);
  EXPECT_EQ(value("fol", "FOLDERS", "FOLDERS"), "7002");
  EXPECT_EQ(value("folperms", "7001", "IDS"), "<missing>");
  EXPECT_EQ(value("folperms", "80002|7001", "PERMS"), "<missing>");
  EXPECT_EQ(value("folfldus", "7001", "IDS"), "<missing>");
  EXPECT_EQ(value("folfldus", "80002|7001|0", "USR_MASK"), "<missing>");
  EXPECT_EQ(messages(), (std::vector<int>{27}));
  EXPECT_EQ(folders(kClerk1), (std::vector<std::string>{"Invoices"}));
  // A second delete of the same folder must fail and leave the messages as they were.
  EXPECT_NE(QvrReq_DeleteFolder(session(), 7001), 0);
  EXPECT_EQ(messages(), (std::vector<int>{27}));
}

// Rows of ids the caller may not see are passed over; a row of a group that
// is gone ends the listing there, as its end does.
TEST_F(DefinitionRequests, PermissionListingsShowVisibleRowsOnly) {
  set("folperms", "7001", "IDS", "0,80002,1,80099,1002");
  set("folperms", "80099|7001", "PERMS", "1");
  set("folperms", "1002|7001", "PERMS", "1");
  logOn(1001, kClerk1, 0x0000);
  struct Seen {
    std::vector<uint32_t> ids;
    std::vector<void*> kept;
  } seen;
  session()->callbackCookie = &seen;
  // Serves three record types, reading just the id they all start with. As in groups(), the first
  // record is kept and the others are given back.
  auto keepFirst = [](void* c, void* r) {
    auto* s = static_cast<Seen*>(c);
    s->ids.push_back(*static_cast<uint32_t*>(r));  // id is each record's first field
    if (!s->kept.empty()) return 1;
    s->kept.push_back(r);
    return 0;
  };
  // Traced through the five ids: 0 and 80002 are shown, 1 is passed over, and 80099 ends the
  // listing before 1002 is reached. The request still returns 0.
  EXPECT_EQ(QvrReq_ListFolderPerms(session(), 7001, keepFirst), 0);
  EXPECT_EQ(seen.ids, (std::vector<uint32_t>{0, 80002}));
  // Each kind of record has its own release function, so the kept pointer is cast back to the type
  // its listing delivered. This happens before seen is emptied, or the pointer would be lost.
  QvrReq_FreeFolderPerm(static_cast<QvrFolderPerm*>(seen.kept[0]));
  seen = {};
  session()->callbackCookie = &seen;
  // 5002: the id-0 row, Readers (his group, with a restriction) and the administrator's.
  EXPECT_EQ(QvrReq_ListApplGroupPerms(session(), 5002, keepFirst), 0);
  EXPECT_EQ(seen.ids, (std::vector<uint32_t>{0, 80005}));
  QvrReq_FreeAppGroupPerm(static_cast<QvrAppGroupPerm*>(seen.kept[0]));
  seen = {};
  session()->callbackCookie = &seen;
  EXPECT_EQ(QvrReq_ListUserViews(session(), 5001, 6001, keepFirst), 0);
  EXPECT_EQ(seen.ids, (std::vector<uint32_t>{1001}));
  ASSERT_EQ(seen.kept.size(), 1u);
  EXPECT_NE(static_cast<QvrViewText*>(seen.kept[0])->text, nullptr);
  QvrReq_FreeUserView(static_cast<QvrViewText*>(seen.kept[0]));
  session()->callbackCookie = nullptr;
  logOn(1002, kClerk2, 0x0000);
  EXPECT_EQ(QvrReq_ListUserViews(session(), 5001, 6001, nullptr), 0);  // another's view: none shown
}

// ---- Application groups -----------------------------------------------------

TEST_F(DefinitionRequests, GroupAddGivesTheCreatorAFullRow) {
  logOn(1001, kClerk1, 0x0000);
  QvrAppGroupInfo g = newGroup("Claims");
  EXPECT_EQ(QvrReq_AddApplGroup(session(), &g, 0), QVR_RC_REFUSED);
  logOn(1001, kClerk1, 0x0001);  // the group-adding right alone
  // The storage set comes from the argument, not from the record: newGroup left sid at 0, and the
  // request writes 100 back into it.
  ASSERT_EQ(QvrReq_AddApplGroup(session(), &g, 100), 0);
  const std::string agid = std::to_string(g.agid);
  EXPECT_EQ(g.sid, 100u);
  EXPECT_STRNE(g.agidName, "");
  // The name in the record must equal the stored one, since other tests build the paths of a
  // group's objects from it.
  EXPECT_EQ(value("ag", agid, "AGID_NAME"), g.agidName);
  EXPECT_EQ(value("ag", agid, "SID"), "100");
  EXPECT_EQ(value("agperms", agid, "IDS"), "0,1001");
  EXPECT_EQ(value("agperms", "0|" + agid, "ID_PERMS"), "1");
  // The creator's masks are 0x0F, 0x77 and 0x73. The 0x04 in DOC_PERMS is the bit the unload
  // request asks for.
  EXPECT_EQ(value("agperms", "1001|" + agid, "ID_PERMS"), "15");
  EXPECT_EQ(value("agperms", "1001|" + agid, "DOC_PERMS"), "119");
  EXPECT_EQ(value("agperms", "1001|" + agid, "ANN_PERMS"), "115");
  ASSERT_EQ(logged_.size(), 1u);
  EXPECT_EQ(logged_[0].index, 35);
  EXPECT_EQ(logged_[0].inserts[0], "Claims");
  EXPECT_EQ(logged_[0].inserts[1], agid);

  // The creator may now change it; another clerk may not.
  copyTo(g.description, "Changed");
  EXPECT_EQ(QvrReq_UpdateApplGroup(session(), &g, 0), 0);
  EXPECT_EQ(value("ag", agid, "DESCRIPTION"), "Changed");
  logOn(1002, kClerk2, 0x0000);
  // Neither 1002 nor 80002 has a row on the new group, so only the id-0 row with the value 1
  // applies, and that does not allow changes.
  EXPECT_EQ(QvrReq_UpdateApplGroup(session(), &g, 0), QVR_RC_REFUSED);
  EXPECT_EQ(messages(), (std::vector<int>{35, 37}));

  // Every user may search it through its id-0 row.
  logOn(1003, kViewer, 0x0000);
  std::vector<std::string> names;
  EXPECT_EQ(groups(nullptr, names), 0);
  EXPECT_NE(std::find(names.begin(), names.end(), "Claims"), names.end());
}

TEST_F(DefinitionRequests, NameConditionQuotesAndSelectsWithCase) {
  char* condition = QvrReq_MakeNameCondition("O'Brien's");
  ASSERT_NE(condition, nullptr);
  // The helper returns the comparison sign together with the quoted name, and doubles each quote
  // inside it. The text belongs to the caller and is freed at the end of the test.
  EXPECT_STREQ(condition, "='O''Brien''s'");
  QvrAppGroupInfo g = newGroup("O'Brien's");
  // The group has to exist, or the first case below would find nothing even with a correct
  // condition.
  ASSERT_EQ(QvrReq_AddApplGroup(session(), &g, 0), 0);

  struct Case {
    const char* condition;
    QvrReqRc rc;
    std::vector<std::string> names;
  };
  // A well-formed condition that matches nothing succeeds with an empty list, as 'invoices' does
  // because case counts. A malformed one fails instead, so callers can tell the two apart.
  const Case cases[] = {
      {condition, 0, {"O'Brien's"}},
      {"='Invoices'", 0, {"Invoices"}},
      {"='invoices'", 0, {}},
      {"='O'Brien''s'", QVR_RC_FAILURE, {}},  // a lone quote inside
      {"=Invoices", QVR_RC_FAILURE, {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> names;
    EXPECT_EQ(groups(c.condition, names), c.rc) << c.condition;
    EXPECT_EQ(names, c.names) << c.condition;
  }
  // Freed only after the loop, because the first case points to this text.
  std::free(condition);
}

TEST_F(DefinitionRequests, GetApplGroupReadsTheGroupOrLeavesNothing) {
  QvrAppGroupInfo* g = nullptr;
  ASSERT_EQ(QvrReq_GetApplGroup(session(), 5003, "IN (1)", &g), 0);
  ASSERT_NE(g, nullptr);
  EXPECT_STREQ(g->name, "Scans");
  EXPECT_EQ(g->perm.idPerms, 0x0F);
  EXPECT_GT(g->fieldCount, 0);
  EXPECT_EQ(g->appCount, 2);
  QvrReq_FreeAppGroupInfo(g);

  // The variable's own address serves as a value that is not null and is never followed. If the
  // request left it alone on failure, the null check below would notice.
  g = reinterpret_cast<QvrAppGroupInfo*>(&g);  // not null before the call
  EXPECT_NE(QvrReq_GetApplGroup(session(), 5999, "IN (1)", &g), 0);
  EXPECT_EQ(g, nullptr);
  // A user whose only row does not let him see the group.
  set("agperms", "0|5003", "ID_PERMS", "0");
  logOn(1003, kViewer, 0x0000);
  g = reinterpret_cast<QvrAppGroupInfo*>(&g);
  // The viewer's groups have no row on 5003 here, so the id-0 row just set to 0 decides. The group
  // exists, yet the pointer must come back null as for an unknown id.
  EXPECT_EQ(QvrReq_GetApplGroup(session(), 5003, kViewer, &g), QVR_RC_REFUSED);
  EXPECT_EQ(g, nullptr);
}

TEST_F(DefinitionRequests, GroupPermissionsApplicationsAndViews) {
  logOn(1001, kClerk1, 0x0000);
  QvrAppGroupPerm p{0, 0x08, 0x01, 0x01, nullptr};
  EXPECT_EQ(QvrReq_AddApplGroupPerm(session(), 5001, &p, 1003), QVR_RC_REFUSED);
  // The own-views bit lets him remove his own view, not another's.
  set("agperms", "5001", "IDS", "0,80002,1,1001");
  set("agperms", "1001|5001", "ID_PERMS", "8");
  set("agperms", "1001|5001", "DOC_PERMS", "1");
  set("agperms", "1001|5001", "ANN_PERMS", "1");
  // ID_PERMS 8 under his own id admits him for view 1001 only; the refused attempt on 1002 leaves
  // no message.
  EXPECT_EQ(QvrReq_DeleteUserViews(session(), 5001, 6001, 1002), QVR_RC_REFUSED);
  EXPECT_EQ(QvrReq_DeleteUserViews(session(), 5001, 6001, 1001), 0);
  EXPECT_EQ(value("appusr", "5001|6001|1001", "USER_VIEW"), "<missing>");

  logOn(1, "IN (1)", 0x0004);
  char restriction[] = "CUSTNO = 7";
  // The record only points to this text, so the array has to live through the add and the update
  // that follow.
  p.qRestrict = restriction;
  EXPECT_EQ(QvrReq_AddApplGroupPerm(session(), 5001, &p, 1003), 0);
  EXPECT_EQ(value("agperms", "1003|5001", "Q_RESTRICT"), "CUSTNO = 7");
  p.docPerms = 0x05;
  EXPECT_EQ(QvrReq_UpdateApplGroupPerm(session(), 5001, &p, 1003), 0);
  EXPECT_EQ(value("agperms", "1003|5001", "DOC_PERMS"), "5");
  EXPECT_EQ(QvrReq_DeleteApplGroupPerm(session(), 5001, 1003), 0);
  EXPECT_EQ(value("agperms", "1003|5001", "ID_PERMS"), "<missing>");

  QvrAppInfo app = records_.app(archive::standardArchive().appGroups[0].apps[0]);
  app.aid = 0;
  copyTo(app.name, "INVNEW");
  ASSERT_EQ(QvrReq_AddApplication(session(), 5001, &app), 0);
  ASSERT_NE(app.aid, 0u);
  const std::string aid = std::to_string(app.aid);
  // The new application is appended to the group's list, and its deletion below restores the list
  // exactly.
  EXPECT_EQ(value("ag", "5001", "APPLICATIONS"), "6001,6002," + aid);
  EXPECT_EQ(value("app", aid, "NAME"), "INVNEW");
  copyTo(app.description, "Renamed");
  EXPECT_EQ(QvrReq_UpdateApplication(session(), 5001, &app), 0);
  EXPECT_EQ(value("app", aid, "DESCRIPTION"), "Renamed");
  EXPECT_EQ(QvrReq_DeleteApplication(session(), 5001, static_cast<int32_t>(app.aid)), 0);
  EXPECT_EQ(value("ag", "5001", "APPLICATIONS"), "6001,6002");
  // In order: the view deletion, then add, update and delete of the permission row, then add,
  // update and delete of the application. The two refusals at the start do not appear.
  EXPECT_EQ(messages(), (std::vector<int>{45, 38, 40, 39, 41, 43, 42}));
}

TEST_F(DefinitionRequests, GroupWithoutStorageSetLosesItsCachedObjectsThenItsTables) {
  QvrAppGroupInfo g = newGroup("Claims");
  ASSERT_EQ(QvrReq_AddApplGroup(session(), &g, 0), 0);
  const std::string agid = std::to_string(g.agid);
  // The last two pairs are swapped on purpose of the mapping: positions 2 and 3 point to fields 3
  // and 2. Four pairs match the count given below.
  QvrFolderFieldMap maps[4] = {{0, 0xFFFF}, {1, 0xFFFF}, {3, 0xFFFF}, {2, 0xFFFF}};
  ASSERT_EQ(QvrReq_AddFolderApplGroup(session(), 7001, static_cast<int32_t>(g.agid), 0, 4, maps), 0);
  QvrAppInfo app = records_.app(archive::standardArchive().appGroups[0].apps[0]);
  app.aid = 0;
  ASSERT_EQ(QvrReq_AddApplication(session(), static_cast<int32_t>(g.agid), &app), 0);
  const std::string views = agid + "|" + std::to_string(app.aid);
  // A new application starts with one view row, for id 0. Checking it now gives the "<missing>"
  // after the delete its meaning.
  ASSERT_EQ(value("appusr", views, "IDS"), "0");
  useStorage();
  object(g.agidName, "1FAA");
  // The trailing digit puts this one under RES, so the delete has to clear both folders and report
  // two objects.
  object(g.agidName, "1FAA1");
  // Drops the messages of the preparations, so that the list below holds the delete alone.
  logged_.clear();

  logOn(1002, kClerk2, 0x0000);
  EXPECT_EQ(QvrReq_DeleteApplGroup(session(), &g), QVR_RC_REFUSED);
  EXPECT_TRUE(exists(g.agidName, "DOC", "1FAA"));

  logOn(1, "IN (1)", 0x0004);
  // The record arrives without 0x04 and comes back with it: the delete request sets the bit in the
  // caller's record.
  g.perm.docPerms = 0x01;
  ASSERT_EQ(QvrReq_DeleteApplGroup(session(), &g), 0);
  EXPECT_EQ(g.perm.docPerms & 0x04, 0x04);
  EXPECT_FALSE(exists(g.agidName, "DOC", "1FAA"));
  EXPECT_FALSE(exists(g.agidName, "RES", "1FAA1"));
  EXPECT_EQ(value("ag", "APPLICATION_GROUPS", "APPLICATION_GROUPS"), "5001,5002,5003");
  EXPECT_EQ(value("ag", agid, "NAME"), "<missing>");
  EXPECT_EQ(value("agperms", agid, "IDS"), "<missing>");
  EXPECT_EQ(value("fol", "7001", "APPLICATION_GROUPS"), "5001,5002,5003");
  EXPECT_EQ(value("app", std::to_string(app.aid), "NAME"), "<missing>");
  EXPECT_EQ(value("appusr", views, "IDS"), "<missing>");
  EXPECT_EQ(value("appusr", views + "|0", "USER_VIEW"), "<missing>");
  // The unload is reported before the delete. The order matters, as the objects lie under the
  // group's name, which goes with its table row.
  ASSERT_EQ(messages(), (std::vector<int>{67, 36}));
  // Group, agid, node "-CACHE-", nid, server, every load, two objects.
  EXPECT_EQ(logged_[0].inserts[0], "Claims");
  EXPECT_EQ(logged_[0].inserts[2], "-CACHE-");
  EXPECT_EQ(logged_[0].inserts[5], "");
  EXPECT_EQ(logged_[0].inserts[6], "2");
}

TEST_F(DefinitionRequests, PrimaryNodeUnloadsCacheFirstSecondaryOnlyItself) {
  QvrStorageSetInfo set{};
  copyTo(set.name, "Two nodes");
  set.loadType = 'L';
  ASSERT_EQ(QvrReq_AddStorageSet(session(), &set), 0);
  const auto sid = static_cast<int32_t>(set.sid);
  // Adds a node to the set made above, with the same logon name for each. In the status, 0x10
  // marks a node without logon and 0x04 the primary one.
  auto node = [&](const char* name, uint32_t status) {
    QvrStorageNodeInfo n{};
    copyTo(n.name, name);
    copyTo(n.logon, "VOL1");
    n.status = status;
    EXPECT_EQ(QvrReq_AddStorageNode(session(), &n, sid), 0);
  };
  node("NOLOGON", 0x01 | 0x10);
  node("PRIMARY", 0x01 | 0x04);
  node("SECOND", 0x01);
  QvrAppGroupInfo g = newGroup("Claims");
  ASSERT_EQ(QvrReq_AddApplGroup(session(), &g, sid), 0);
  useStorage();
  object(g.agidName, "1FAA");
  logged_.clear();

  ASSERT_EQ(QvrReq_DeleteApplGroup(session(), &g), 0);
  // Three unloads for three nodes, but not one each: the primary gives two, its cache and itself,
  // the secondary gives one, and NOLOGON gives none.
  ASSERT_EQ(messages(), (std::vector<int>{67, 67, 67, 36}));
  // The node without logon is passed over; the primary's cache goes first.
  EXPECT_EQ(logged_[0].inserts[2], "-CACHE-");
  EXPECT_EQ(logged_[0].inserts[6], "1");
  EXPECT_EQ(logged_[1].inserts[2], "PRIMARY");
  EXPECT_EQ(logged_[2].inserts[2], "SECOND");
  EXPECT_FALSE(exists(g.agidName, "DOC", "1FAA"));
}

// The unload request admits by the caller's stored row on the group, not by
// the DOC_PERMS his record carries.
TEST_F(DefinitionRequests, UnloadTrustsTheStoredRowOnly) {
  useStorage();
  object("AAA", "7FAA");
  object("AAA", "7FAB");
  object("AAA", "8FAA");
  QvrAppGroupInfo g = records_.group(archive::standardArchive().appGroups[0]);
  // The record claims every bit, 0x04 included, while the stored row does not have it. The request
  // must still be refused and the objects must stay.
  g.perm.docPerms = 0x77;
  QvrUnloadSpec spec{};
  spec.number = g.agid;
  // The load id selects by the start of the object name: "7FA" takes 7FAA and 7FAB and leaves
  // 8FAA.
  copyTo(spec.loadId, "7FA");

  logOn(1003, kViewer, 0x0000);  // only the id-0 row, without 0x04
  EXPECT_EQ(QvrReq_UnloadStorageObjects(session(), &g, nullptr, &spec), QVR_RC_REFUSED);
  EXPECT_TRUE(exists("AAA", "DOC", "7FAA"));
  EXPECT_TRUE(logged_.empty());

  logOn(1001, kClerk1, 0x0000);  // the clerks' row has 0x04
  // The reverse of the first half: the record now claims nothing, and the stored row alone admits
  // the clerk.
  g.perm.docPerms = 0;
  EXPECT_EQ(QvrReq_UnloadStorageObjects(session(), &g, nullptr, &spec), 0);
  EXPECT_FALSE(exists("AAA", "DOC", "7FAA"));
  EXPECT_FALSE(exists("AAA", "DOC", "7FAB"));
  EXPECT_TRUE(exists("AAA", "DOC", "8FAA"));
  ASSERT_EQ(messages(), (std::vector<int>{67}));
  EXPECT_EQ(logged_[0].inserts[5], "7FA");
  EXPECT_EQ(logged_[0].inserts[6], "2");

  // A node without logon holds nothing to remove.
  QvrStorageNodeInfo none{};
  none.status = 0x10;
  // Succeeds without a new message; the single 67 below is still the one from the request before.
  EXPECT_EQ(QvrReq_UnloadStorageObjects(session(), &g, &none, &spec), 0);
  EXPECT_EQ(messages(), (std::vector<int>{67}));
}

// Deleting a user or group removes its rows from every folder and group.
TEST_F(DefinitionRequests, DeletingAnIdRemovesItsPermissionRows) {
  listFieldSettings();
  QvrFolderInfo f = storedFolder(0);
  // The 0x10 in this mask gives both new holders field settings too, so the deletions have rows to
  // remove in folfldus as well.
  f.perm.perms = 0x11;
  ASSERT_EQ(QvrReq_AddFolderPerm(session(), &f, 1002), 0);
  ASSERT_EQ(QvrReq_AddFolderPerm(session(), &f, 80007), 0);
  QvrAppGroupPerm p{0, 1, 1, 1, nullptr};
  ASSERT_EQ(QvrReq_AddApplGroupPerm(session(), 5002, &p, 1002), 0);
  ASSERT_EQ(QvrReq_AddApplGroupPerm(session(), 5003, &p, 80007), 0);
  // 1002 was placed before the larger 80002, and 80007 went to the end. These checks are fatal
  // because the "<missing>" results below would mean nothing if the rows had never been written.
  ASSERT_EQ(value("folperms", "7001", "IDS"), "0,1002,80002,1,80007");
  ASSERT_EQ(value("folfldus", "7001", "IDS"), "0,1002,80002,80007");

  QvrUserInfo clerk2{};
  copyTo(clerk2.userId, "CLERK2");
  clerk2.uid = 1002;
  ASSERT_EQ(QvrReq_DeleteUser(session(), &clerk2), 0);
  QvrGroupInfo auditors{};
  // The group is identified by its id alone; its name stays empty.
  auditors.gid = 80007;
  ASSERT_EQ(QvrReq_DeleteGroup(session(), &auditors), 0);

  EXPECT_EQ(value("folperms", "7001", "IDS"), "0,80002,1");
  EXPECT_EQ(value("folperms", "1002|7001", "PERMS"), "<missing>");
  EXPECT_EQ(value("folperms", "80007|7001", "PERMS"), "<missing>");
  EXPECT_EQ(value("folfldus", "7001", "IDS"), "0,80002");
  // Field 0 for the user and field 3 for the group check the first and the last of the four rows
  // each holder had.
  EXPECT_EQ(value("folfldus", "1002|7001|0", "USR_MASK"), "<missing>");
  EXPECT_EQ(value("folfldus", "80007|7001|3", "USR_MASK"), "<missing>");
  EXPECT_EQ(value("agperms", "5002", "IDS"), "0,80005,1");
  EXPECT_EQ(value("agperms", "5003", "IDS"), "0,1");
  EXPECT_EQ(value("agperms", "1002|5002", "ID_PERMS"), "<missing>");
}

}  // namespace
}  // namespace ostrell::test
