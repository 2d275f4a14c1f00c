// Applications, views, application groups, folders, storage sets, resources
// and system parameters of a local archive; names that try to leave the tree.
#include <filesystem>
#include <string>
#include <vector>

#include "tav/cs/rt/qvrprof.h"
#include "tests/tav/cs/local/local_fixture.h"

namespace ostrell::test {
namespace {

namespace fs = std::filesystem;

// Each test edits the archive's tables through set() and then calls the library, or calls the
// library and reads the tables back through get(). SetUp begins a call on the session first, so
// the tests can use the library straight away.
class CatalogTest : public LocalArchiveTest {
 protected:
  void SetUp() override {
    LocalArchiveTest::SetUp();
    begin();
  }
  // A null value removes the key, and a null key removes the whole section. The ASSERT leaves only
  // this helper when it fails, so the test itself would carry on.
  void set(const char* tableName, const std::string& section, const char* key, const char* value) {
    ASSERT_EQ(QvrProf_WriteString(section.c_str(), key, value, table(tableName).c_str()), 0);
  }
  std::string get(const char* tableName, const std::string& section, const char* key) {
    char out[512];
    QvrProf_GetString(section.c_str(), key, "<none>", out, sizeof out, table(tableName).c_str());
    return out;
  }
};

TEST_F(CatalogTest, ApplicationsWithTheirTextsAndTheUsersView) {
  QvrAppInfo app{};
  // The arguments after the session are the application group, the user whose view is wanted, and
  // whether the texts come along. This call starts the list and QvrLocal_NextApplication continues
  // it.
  ASSERT_EQ(QvrLocal_ListApplications(*session_, 5001, 1001, 1, &app), QVR_RC_OK);
  EXPECT_EQ(app.aid, 6001u);
  EXPECT_STREQ(app.name, "INVTXT");
  EXPECT_EQ(app.docType, 'L');
  EXPECT_EQ(app.docCompType, 'O');
  EXPECT_EQ(app.idxType, 'G');
  EXPECT_STREQ(app.alias, "INVTXT  ");  // padded to the string application-id field
  ASSERT_NE(app.options, nullptr);
  EXPECT_EQ(std::string(app.options).rfind("[@_FIXED_@]\nCC=ANSI", 0), 0u);  // the marker byte dropped
  ASSERT_NE(app.indexer, nullptr);
  EXPECT_STREQ(app.indexer, "CC=YES\nCPGID=1252\nFIELD1=0,10,12\n");
  EXPECT_EQ(app.preprocessor, nullptr);
  EXPECT_EQ(app.userView.id, 1001u);
  EXPECT_EQ(std::string(app.userView.text).find("VIEWS=Mine"), std::string(app.userView.text).find("VIEWS"));
  // Each successful answer owns its strings, so it is released before app is filled again.
  QvrXdr_Free(QvrXdr_AppInfo, &app);

  ASSERT_EQ(QvrLocal_NextApplication(*session_, 5001, 1001, 1, &app), QVR_RC_OK);
  EXPECT_STREQ(app.name, "INVPDF");
  EXPECT_EQ(app.userView.id, 0u);  // no view of his own: the application's
  EXPECT_STREQ(app.userView.text, "[@_FIXED_@]\n");
  QvrXdr_Free(QvrXdr_AppInfo, &app);
  EXPECT_EQ(QvrLocal_NextApplication(*session_, 5001, 1001, 1, &app), QVR_RC_NOT_FOUND);

  // With 0 as the last argument the alias and the options stay null.
  ASSERT_EQ(QvrLocal_ListApplications(*session_, 5002, 1, 0, &app), QVR_RC_OK);
  EXPECT_EQ(app.alias, nullptr);
  EXPECT_EQ(app.options, nullptr);
  QvrXdr_Free(QvrXdr_AppInfo, &app);
  // A group that does not exist looks like an empty list, not like damage.
  EXPECT_EQ(QvrLocal_ListApplications(*session_, 4242, 1, 0, &app), QVR_RC_NOT_FOUND);
}

// The alias is padded only while the application-id field is a string: ABC then gets five blanks
// to fill eight characters. TYPE holds a character code in decimal, and 73 is the letter I, under
// which the alias stays as stored.
TEST_F(CatalogTest, AliasPaddingFollowsTheApplicationIdField) {
  set("app", "6001", "ALIAS", "ABC");
  QvrAppInfo app{};
  ASSERT_EQ(QvrLocal_ListApplications(*session_, 5001, 1, 1, &app), QVR_RC_OK);
  EXPECT_STREQ(app.alias, "ABC     ");
  QvrXdr_Free(QvrXdr_AppInfo, &app);
  set("agfld", "5001|5", "TYPE", "73");  // the application-id field becomes an integer
  ASSERT_EQ(QvrLocal_ListApplications(*session_, 5001, 1, 1, &app), QVR_RC_OK);
  EXPECT_STREQ(app.alias, "ABC");
  QvrXdr_Free(QvrXdr_AppInfo, &app);
}

// A key the answer depends on fails the whole call instead of leaving a gap in it. NAME is needed
// even when no texts are asked for, as the second call shows.
TEST_F(CatalogTest, MissingApplicationKeys) {
  set("app", "6001", "PID", nullptr);
  QvrAppInfo app{};
  EXPECT_EQ(QvrLocal_ListApplications(*session_, 5001, 1, 1, &app), QVR_RC_FAILURE);
  EXPECT_EQ(app.options, nullptr);
  EXPECT_EQ(app.alias, nullptr);  // freed again on failure
  set("app", "6001", "NAME", nullptr);
  EXPECT_EQ(QvrLocal_ListApplications(*session_, 5001, 1, 0, &app), QVR_RC_FAILURE);
}

TEST_F(CatalogTest, ViewFilesWithAndWithoutTheirMarker) {
  tmp_.write("archive/view/plain.fvw", "no marker");
  set("app", "6002", "FIXED_VIEW", "plain.fvw");
  QvrViewText v{};
  // A file that does not begin with the marker byte is returned whole. The id of 0 says that the
  // text is the application's and not the user's own.
  ASSERT_EQ(QvrLocal_GetUserView(*session_, 5001, 6002, 1, &v), QVR_RC_OK);
  EXPECT_EQ(v.id, 0u);
  EXPECT_STREQ(v.text, "no marker");
  QvrXdr_Free(QvrXdr_ViewText, &v);

  // The name is read from the table first, because the next step removes the file and leaves its
  // entry in place.
  const std::string own = get("appusr", "5001|6001|1001", "USER_VIEW");
  fs::remove(root_ + "/view/" + own);
  ASSERT_EQ(QvrLocal_GetUserView(*session_, 5001, 6001, 1001, &v), QVR_RC_OK);
  // An entry whose file is gone still counts as the user's view: the call succeeds with his id and
  // a null text, and does not fall back to the application's view.
  EXPECT_EQ(v.id, 1001u);
  EXPECT_EQ(v.text, nullptr);
  EXPECT_EQ(QvrLocal_ReadViewText(0, 0, &v), QVR_RC_NOT_FOUND);
}

TEST_F(CatalogTest, UserViewsKeepTheirIdsAscending) {
  set("appusr", "5001|6001", "IDS", "1001,1009");
  // The new id has to be inserted between 1001 and 1009; appending it would break the ascending
  // order.
  ASSERT_EQ(QvrLocal_AddUserView(*session_, 5001, 6001, 1005, "[@_FIXED_@]\nCC=NONE\n"), QVR_RC_OK);
  EXPECT_EQ(get("appusr", "5001|6001", "IDS"), "1001,1005,1009");
  const std::string file = get("appusr", "5001|6001|1005", "USER_VIEW");
  // The marker byte is put in front of the text when it is written. The hex escape ends at the
  // bracket, so it is the single byte 0x01.
  EXPECT_EQ(TempDir::read(root_ + "/view/" + file), "\x01[@_FIXED_@]\nCC=NONE\n");
  EXPECT_EQ(QvrLocal_AddUserView(*session_, 5001, 6001, 1005, nullptr), QVR_LOCAL_RC_EXISTS);

  // An update writes the text to a file with a new name, points the entry at it and removes the
  // old file. The list of ids does not change.
  ASSERT_EQ(QvrLocal_UpdateUserViews(*session_, 5001, 6001, 1005, "[@_FIXED_@]\nCC=MACH\n"), QVR_RC_OK);
  const std::string replaced = get("appusr", "5001|6001|1005", "USER_VIEW");
  EXPECT_NE(replaced, file);
  EXPECT_FALSE(fs::exists(root_ + "/view/" + file));
  EXPECT_EQ(get("appusr", "5001|6001", "IDS"), "1001,1005,1009");

  ASSERT_EQ(QvrLocal_DeleteUserViews(*session_, 5001, 6001, 1005), QVR_RC_OK);
  EXPECT_EQ(get("appusr", "5001|6001", "IDS"), "1001,1009");
  EXPECT_FALSE(fs::exists(root_ + "/view/" + replaced));
  QvrViewText v{};
  ASSERT_EQ(QvrLocal_GetUserView(*session_, 5001, 6001, 1005, &v), QVR_RC_OK);
  EXPECT_EQ(v.id, 0u);  // back to the application's view
  QvrXdr_Free(QvrXdr_ViewText, &v);
  EXPECT_EQ(QvrLocal_DeleteUserViews(*session_, 5001, 6001, 1005), QVR_RC_NOT_FOUND);

  EXPECT_EQ(QvrLocal_DeleteUserViews(*session_, 5001, 6001, 0), QVR_RC_OK);
  EXPECT_EQ(get("appusr", "5001|6001", "IDS"), "<none>");
  EXPECT_EQ(get("appusr", "5001|6001|1001", "USER_VIEW"), "<none>");
  EXPECT_EQ(QvrLocal_DeleteUserViews(*session_, 5001, 6001, 0), QVR_RC_NOT_FOUND);
}

TEST_F(CatalogTest, ViewFilesNeverOverwriteALeftoverFile) {
  char name[64];
  set("system", "SYSTEM", "APP_CNT", "50");
  // The counter stands at 50, so this is the very name the next file would get. The writer must
  // move on to 0051 and leave the contents here alone.
  tmp_.write("archive/load/indx0050.lsv", "left over");
  ASSERT_EQ(QvrLocal_WriteViewFile(name, sizeof name, 0, (root_ + "/load").c_str(), "P=1"), QVR_RC_OK);
  EXPECT_STREQ(name, "indx0051.lsv");
  EXPECT_EQ(TempDir::read(root_ + "/load/indx0050.lsv"), "left over");
  // An empty text is answered with QVR_RC_NOT_FOUND.
  EXPECT_EQ(QvrLocal_WriteViewFile(name, sizeof name, 1, (root_ + "/load").c_str(), ""), QVR_RC_NOT_FOUND);
}

TEST_F(CatalogTest, ApplicationGroupWithFieldsAndAliases) {
  QvrAppGroupInfo g{};
  ASSERT_EQ(QvrLocal_GetAppGroup(*session_, 5001, &g), QVR_RC_OK);
  EXPECT_STREQ(g.name, "Invoices");
  EXPECT_STREQ(g.agidName, "AAA");
  EXPECT_EQ(g.dbSeg, 'M');
  EXPECT_EQ(g.annType, 'Y');
  EXPECT_EQ(g.sid, 100u);
  EXPECT_EQ(g.log, 0xC00u);
  ASSERT_EQ(g.fieldCount, 6);
  EXPECT_STREQ(g.fields[0].name, "ACCOUNT");
  EXPECT_EQ(g.fields[0].type, 'S');
  EXPECT_EQ(g.fields[0].stringLen, 12);
  EXPECT_EQ(g.fields[2].type, 'D');
  EXPECT_EQ(g.fields[3].qual, 'D');
  EXPECT_EQ(g.fields[3].mask, 0x04);
  // The aliases are two parallel arrays, where the same index gives the text shown outside and the
  // value stored. The stored side is padded to eight characters like the application's alias.
  ASSERT_EQ(g.fields[5].aliasNum, 2);
  EXPECT_STREQ(g.fields[5].externalValues[1], "PDF invoice");
  EXPECT_STREQ(g.fields[5].internalValues[1], "INVPDF  ");
  QvrXdr_Free(QvrXdr_AppGroupInfo, &g);

  set("agfldal", "5001|5", "ALIAS_NUM", "3");
  // The count now promises three aliases where two are stored, and the whole group is refused. The
  // structure can still be passed to QvrXdr_Free after such a failure.
  EXPECT_EQ(QvrLocal_GetAppGroup(*session_, 5001, &g), QVR_RC_FAILURE);
  QvrXdr_Free(QvrXdr_AppGroupInfo, &g);
  set("ag", "5002", "SID", nullptr);
  EXPECT_EQ(QvrLocal_GetAppGroup(*session_, 5002, &g), QVR_RC_FAILURE);
  QvrXdr_Free(QvrXdr_AppGroupInfo, &g);
}

TEST_F(CatalogTest, ApplicationGroupLists) {
  // Walks a whole list and returns the names in the order they came. The code that ended the walk
  // goes out through last, so that a normal end can be told from a failure.
  auto names = [&](const char* quoted, int32_t fid, QvrReqRc* last) {
    std::vector<std::string> out;
    QvrAppGroupInfo g{};
    QvrReqRc rc = QvrLocal_ListAppGroups(*session_, quoted, fid, &g);
    while (rc == QVR_RC_OK) {
      out.emplace_back(g.name);
      rc = QvrLocal_NextAppGroup(*session_, &g);
    }
    *last = rc;
    return out;
  };
  QvrReqRc last = 0;
  EXPECT_EQ(names(nullptr, 7001, &last), (std::vector<std::string>{"Invoices", "Statements", "Scans"}));
  EXPECT_EQ(last, QVR_RC_NOT_FOUND);
  // Names are passed in single quotes, and upper and lower case count as different.
  EXPECT_EQ(names("'Statements'", 0, &last), std::vector<std::string>{"Statements"});
  EXPECT_TRUE(names("'statements'", 0, &last).empty());
  EXPECT_EQ(last, QVR_RC_NOT_FOUND);
  // Each condition finds Statements when given alone, but a name together with a folder finds
  // nothing.
  EXPECT_TRUE(names("'Statements'", 7001, &last).empty());
  EXPECT_EQ(last, QVR_RC_NOT_FOUND);
}

TEST_F(CatalogTest, FolderDefinitionForEveryoneAndForAGroup) {
  QvrFolderInfo f{};
  // The id after the folder selects whose field settings apply. With 0 these are the ones for
  // everyone, where the account field has no default.
  ASSERT_EQ(QvrLocal_GetFolder(*session_, 7001, 0, &f), QVR_RC_OK);
  EXPECT_STREQ(f.name, "Customer documents");
  ASSERT_EQ(f.fieldCount, 4);
  const QvrFolderField& account = f.fields[0];
  EXPECT_EQ(account.type, 'S');
  EXPECT_EQ(account.defValue1.s, nullptr);
  EXPECT_EQ(account.range.stringWild, 1);
  const QvrFolderField& date = f.fields[2];
  EXPECT_EQ(date.qual, 'D');
  EXPECT_EQ(date.range.i.max, 65535u);
  EXPECT_EQ(date.dateDefType, 'T');
  EXPECT_STREQ(date.dateFmt, "%m/%d/%Y");
  const QvrFolderField& amount = f.fields[3];
  EXPECT_DOUBLE_EQ(amount.range.d.max, 1000000.0);
  EXPECT_EQ(amount.range.d.decimalPtPos, 2);
  EXPECT_EQ(amount.ops & 1024, 1024);
  QvrXdr_Free(QvrXdr_FolderInfoFull, &f);

  // The settings of group 80002 are used for the same folder, and they bring a default value and a
  // default operator for the account field.
  ASSERT_EQ(QvrLocal_GetFolder(*session_, 7001, 80002, &f), QVR_RC_OK);
  ASSERT_NE(f.fields[0].defValue1.s, nullptr);
  EXPECT_STREQ(f.fields[0].defValue1.s, "A-1");
  EXPECT_EQ(f.fields[0].defOp, 256);
  QvrXdr_Free(QvrXdr_FolderInfoFull, &f);

  set("fol", "7002", "FLDS_NUM", "0");
  // A folder without fields is refused, and fields stays null, so there is nothing to release.
  EXPECT_EQ(QvrLocal_GetFolder(*session_, 7002, 0, &f), QVR_RC_FAILURE);
  EXPECT_EQ(f.fields, nullptr);
  set("folfldus", "0|7001|3", "MAX", nullptr);
  // The key was taken from the last of the four fields. The ones read before it are given up as
  // well, and no half-filled array comes back.
  EXPECT_EQ(QvrLocal_GetFolder(*session_, 7001, 0, &f), QVR_RC_FAILURE);
  EXPECT_EQ(f.fields, nullptr);
}

TEST_F(CatalogTest, FolderListsMapsAndApplications) {
  QvrFolderInfo f{};
  ASSERT_EQ(QvrLocal_ListFolders(*session_, &f), QVR_RC_OK);
  EXPECT_EQ(f.fid, 7001u);
  // The list names the folders without loading their fields; QvrLocal_GetFolder does that.
  EXPECT_EQ(f.fieldCount, 0);
  ASSERT_EQ(QvrLocal_NextFolder(*session_, &f), QVR_RC_OK);
  EXPECT_STREQ(f.name, "Invoices");
  EXPECT_EQ(QvrLocal_NextFolder(*session_, &f), QVR_RC_NOT_FOUND);

  QvrFolderFieldMap map[4] = {};
  ASSERT_EQ(QvrLocal_ReadFieldMap(*session_, 7001, 5001, 4, map), QVR_RC_OK);
  // The position in the map is the folder field, and the entry names the group's field.
  // QVR_FIELD_NONE in index2 means there is no second one, and in index1 that the group has
  // nothing for this folder field.
  EXPECT_EQ(map[2].index1, 3);
  EXPECT_EQ(map[2].index2, QVR_FIELD_NONE);
  ASSERT_EQ(QvrLocal_ReadFieldMap(*session_, 7001, 5002, 4, map), QVR_RC_OK);
  EXPECT_EQ(map[3].index1, QVR_FIELD_NONE);
  EXPECT_EQ(QvrLocal_ReadFieldMap(*session_, 7002, 5001, 4, map), QVR_RC_FAILURE);

  std::vector<int32_t> apps;
  int32_t aid = 0;
  QvrReqRc rc = QvrLocal_ListFolderApps(*session_, 7001, 5001, &aid);
  while (rc == QVR_RC_OK) {
    apps.push_back(aid);
    rc = QvrLocal_NextFolderApp(*session_, &aid);
  }
  EXPECT_EQ(apps, (std::vector<int32_t>{6001, 6002}));
  EXPECT_EQ(QvrLocal_ListFolderApps(*session_, 7001, 5002, &aid), QVR_RC_NOT_FOUND);

  std::string many;
  // Builds the ids 8000 to 8255 with commas between them and none in front. A folder list of 256
  // entries is refused, whereas the storage set test below has 256 sets listed in full.
  for (int i = 0; i < 256; ++i) many += (i ? "," : "") + std::to_string(8000 + i);
  set("fol", "FOLDERS", "FOLDERS", many.c_str());
  EXPECT_EQ(QvrLocal_ListFolders(*session_, &f), QVR_RC_FAILURE);
}

TEST_F(CatalogTest, StorageSetsAndSystemParameters) {
  QvrStorageSetInfo ss{};
  ASSERT_EQ(QvrLocal_GetStorageSet(*session_, 100, &ss), QVR_RC_OK);
  EXPECT_STREQ(ss.name, "Local");
  EXPECT_EQ(ss.loadType, 'F');
  ASSERT_EQ(ss.nodeCount, 1);
  EXPECT_STREQ(ss.nodes[0].name, "DISC.1");
  EXPECT_EQ(ss.nodes[0].status, 15u);
  EXPECT_STREQ(ss.nodes[0].server, "LOCAL");
  QvrXdr_Free(QvrXdr_StorageSetInfo, &ss);
  // The third argument is 1 to start the list and 0 to go on from the last answer. With a single
  // set in the archive, going on finds nothing.
  EXPECT_EQ(QvrLocal_ListStorageSets(0, 0, 1, &ss), QVR_RC_OK);
  EXPECT_EQ(ss.sid, 100u);
  QvrXdr_Free(QvrXdr_StorageSetInfo, &ss);
  EXPECT_EQ(QvrLocal_ListStorageSets(0, 0, 0, &ss), QVR_RC_NOT_FOUND);

  // As many sets as the administration lets an archive hold are all listed;
  // one more is no list this library was written for.
  std::string sids;
  // Sets 200 to 455, each with a name and nothing else added here, which is enough for them to be
  // listed.
  for (int i = 0; i < 256; ++i) {
    const std::string sid = std::to_string(200 + i);
    sids += (i ? "," : "") + sid;
    set("ss", sid.c_str(), "NAME", ("Set " + sid).c_str());
  }
  set("ss", "STORAGE_SETS", "STORAGE_SETS", sids.c_str());
  int listed = 0;
  // Only the first call passes 1; passing it in the step as well would return the first set again
  // each time and the loop would not end.
  for (QvrReqRc rc = QvrLocal_ListStorageSets(0, 0, 1, &ss); rc == QVR_RC_OK;
       rc = QvrLocal_ListStorageSets(0, 0, 0, &ss)) {
    EXPECT_EQ(ss.sid, static_cast<uint32_t>(200 + listed));
    QvrXdr_Free(QvrXdr_StorageSetInfo, &ss);
    ++listed;
  }
  EXPECT_EQ(listed, 256);
  set("ss", "STORAGE_SETS", "STORAGE_SETS", (sids + ",100").c_str());
  // Set 100 exists, so it is the count of 257 that makes this fail, and it does so on the first
  // call already.
  EXPECT_EQ(QvrLocal_ListStorageSets(0, 0, 1, &ss), QVR_RC_FAILURE);
  set("ss", "STORAGE_SETS", "STORAGE_SETS", "100");

  set("snode", "100|1", "NAME", nullptr);
  // A node without a name makes the whole set unreadable, and the node array is released again.
  EXPECT_EQ(QvrLocal_GetStorageSet(*session_, 100, &ss), QVR_RC_FAILURE);
  EXPECT_EQ(ss.nodes, nullptr);
  // A list emptied by its writers is no list; a list section gone is damage.
  set("ss", "STORAGE_SETS", "STORAGE_SETS", "");
  // The node name is still removed at this point, so this answer also shows that the list is
  // consulted before the set's nodes are read.
  EXPECT_EQ(QvrLocal_GetStorageSet(*session_, 100, &ss), QVR_RC_NOT_FOUND);
  set("ss", "STORAGE_SETS", nullptr, nullptr);
  EXPECT_EQ(QvrLocal_GetStorageSet(*session_, 100, &ss), QVR_RC_FAILURE);

  QvrSystemParms sys{};
  ASSERT_EQ(QvrLocal_ReadSystemParams(*session_, &sys), QVR_RC_OK);
  EXPECT_EQ(sys.passwdExp, -1);
  set("system", "SYSTEM", "SYS_MASK", nullptr);
  EXPECT_EQ(QvrLocal_ReadSystemParams(*session_, &sys), QVR_RC_FAILURE);
}

TEST_F(CatalogTest, ResourcesAreReplacedNotDuplicated) {
  QvrResourceInfo r{};
  ASSERT_EQ(QvrLocal_GetResource(*session_, 5002, 1, &r), QVR_RC_OK);
  EXPECT_EQ(r.compression, 'N');
  // Resource 1 again, now with primary node 2, secondary node 3 and compression O, to replace the
  // entry read above.
  QvrResourceInfo again{1, 5002, 2, 3, 'O'};
  ASSERT_EQ(QvrLocal_AddResource(*session_, &again), QVR_RC_OK);
  QvrResourceInfo more{7, 5002, 1, 0, 'N'};
  ASSERT_EQ(QvrLocal_AddResource(*session_, &more), QVR_RC_OK);
  EXPECT_EQ(get("res", "5002", "RID"), "1,7");
  ASSERT_EQ(QvrLocal_GetResource(*session_, 5002, 1, &r), QVR_RC_OK);
  EXPECT_EQ(r.priNid, 2);
  EXPECT_EQ(r.secNid, 3);
  EXPECT_EQ(r.compression, 'O');
  ASSERT_EQ(QvrLocal_AddResource(*session_, &again), QVR_RC_OK);
  // Adding a resource that exists takes its id out of the list and puts it at the end, so 1,7
  // becomes 7,1 and the id is listed once.
  EXPECT_EQ(get("res", "5002", "RID"), "7,1");

  EXPECT_EQ(QvrLocal_DeleteResources(5002, 7), QVR_RC_OK);
  EXPECT_EQ(get("res", "5002", "RID"), "1");
  // A single resource that is gone gives a failure, while deleting from an empty group gives
  // QVR_RC_NOT_FOUND.
  EXPECT_EQ(QvrLocal_GetResource(*session_, 5002, 7, &r), QVR_RC_FAILURE);
  // Resource id 0 removes all resources of the group, including their own sections.
  EXPECT_EQ(QvrLocal_DeleteResources(5002, 0), QVR_RC_OK);
  EXPECT_EQ(get("res", "5002|1", "RID"), "<none>");
  EXPECT_EQ(QvrLocal_DeleteResources(5002, 0), QVR_RC_NOT_FOUND);
}

// ---- Names read from the archive stay inside it --------------------------------

TEST_F(CatalogTest, NamesThatLeaveTheirFolderAreRefused) {
  // Both files lie two levels above the view folder, so a name beginning with ../../ would reach
  // them if it were simply joined to that folder's path.
  tmp_.write("secret.txt", "do not read");
  tmp_.write("victim.fvw", "do not delete");
  const std::string escape = "../../secret.txt";

  set("app", "6001", "FIXED_VIEW", escape.c_str());
  QvrAppInfo app{};
  EXPECT_EQ(QvrLocal_ListApplications(*session_, 5001, 1, 1, &app), QVR_RC_FAILURE);
  EXPECT_EQ(app.options, nullptr);
  set("app", "6001", "FIXED_VIEW", nullptr);
  set("app", "6001", "INDEXER", "/etc/passwd");
  // An absolute path is refused just like one that climbs upwards.
  EXPECT_EQ(QvrLocal_ListApplications(*session_, 5001, 1, 1, &app), QVR_RC_FAILURE);
  set("app", "6001", "INDEXER", nullptr);

  set("appusr", "5001|6001|1001", "USER_VIEW", "../../victim.fvw");
  QvrViewText v{};
  EXPECT_EQ(QvrLocal_GetUserView(*session_, 5001, 6001, 1001, &v), QVR_RC_FAILURE);
  EXPECT_EQ(v.text, nullptr);
  EXPECT_EQ(QvrLocal_DeleteUserViews(*session_, 5001, 6001, 1001), QVR_RC_FAILURE);
  // Deleting all views goes through the stored names too, so one such name must not get its file
  // removed that way either.
  EXPECT_EQ(QvrLocal_DeleteUserViews(*session_, 5001, 6001, 0), QVR_RC_FAILURE);
  EXPECT_TRUE(fs::exists(tmp_ / "victim.fvw"));

  // The key and the locator filled in below come from the same document. If they differed, the
  // note calls would not meet the altered entry and would prove nothing.
  const std::string key = builder_->noteKey(builder_->model().documents[0]);
  set("ann", key, "FILE", "../../secret.txt");
  QvrAppGroupInfo group{};
  group.agid = 5001;
  QvrDocLocator l{};
  std::strcpy(l.objName, "1FAA");
  const auto& loc = builder_->model().documents[0].locator;
  l.off = loc.offset;
  l.len = loc.length;
  l.compOff = loc.compOffset;
  l.compLen = loc.compLength;
  QvrServerNote n{};
  EXPECT_EQ(QvrLocal_RetrieveNotes(*session_, &group, &l, nullptr, &n), QVR_RC_FAILURE);
  set("ann", key, "FILE", "ujo00000.not");
  // The archive's own entry is valid again by now, so the failures that follow come from the
  // client's note table, which uses the same key.
  ASSERT_EQ(QvrProf_WriteString(key.c_str(), "FILE", "../../victim.fvw", (client_ + "/note/note.tbl").c_str()), 0);
  EXPECT_EQ(QvrLocal_RetrieveNotes(*session_, &group, &l, nullptr, &n), QVR_RC_FAILURE);
  QvrDocRecord doc{};
  doc.locator = &l;
  QvrServerNote add{};
  add.text = const_cast<char*>("x");
  // Adding and deleting would both touch the named file, so its contents are compared afterwards
  // and not just its existence.
  EXPECT_EQ(QvrLocal_AddNote(*session_, &group, &doc, &add), QVR_RC_FAILURE);
  EXPECT_EQ(QvrLocal_DeleteNote(*session_, &group, nullptr, &doc, &add), QVR_RC_FAILURE);
  EXPECT_EQ(TempDir::read(tmp_ / "victim.fvw"), "do not delete");

  ASSERT_EQ(QvrProf_WriteString("NDQ_1", "FILE", "../../victim.fvw", (client_ + "/query/namedq.ndq").c_str()), 0);
  QvrNamedQuery q{};
  EXPECT_EQ(QvrLocal_ListNamedQueries(*session_, 7001, nullptr, &q), QVR_RC_FAILURE);
  session_->logOn(1, "IN (1)", 0x0004);
  // The return code is left unchecked; what counts is that the file named in the entry is still
  // there.
  QvrLocal_DeleteNamedQuery(*session_, 1001, 7001, "My accounts");
  EXPECT_TRUE(fs::exists(tmp_ / "victim.fvw"));
}

// Uses no fixture, because the volume file has to be altered and the client path set before the
// archive is opened.
TEST(VolumeIdsAsFolderNames, AVolumeIdThatLeavesTheClientFolderIsRefused) {
  TempDir tmp;
  archive::ArchiveBuilder builder(archive::standardArchive());
  builder.write(tmp / "archive");
  // The first line of this file is the volume id, which the client side uses as a folder name.
  tmp.write("archive/volume", "../../escaped\n1\n");
  ASSERT_TRUE(ostrell::Registry(ostrell::Hive::Machine)
                  .writeString("SOFTWARE\\Norvane\\Ostrell32\\Common\\Paths", "QVR", tmp.str() + "/client")
                  .ok());
  LocalSession s((tmp / "archive").string());
  ASSERT_EQ(QvrLocal_Open(s), QVR_RC_OK);
  ASSERT_EQ(QvrLocal_BeginCall(s), QVR_RC_OK);
  QvrNamedQuery q{};
  std::strcpy(q.name, "x");
  // Opening the archive and beginning a call still succeed with such an id. The refusal comes when
  // something is to be written below the client folder.
  EXPECT_EQ(QvrLocal_AddNamedQuery(s, &q), QVR_RC_FAILURE);
  EXPECT_FALSE(fs::exists(tmp / "escaped"));
  QvrLocal_EndCall(s, QVR_RC_OK);
}

}  // namespace
}  // namespace ostrell::test
