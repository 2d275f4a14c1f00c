// Application group, application, folder and permission writers: the fixture
// archive's definitions written through them read back as the builder's do,
// and the table of the writers' own cases.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/tav/cs/admin/admin_fixture.h"
#include "tests/tav/cs/admin/definition_fixture.h"

namespace ostrell::test {
namespace {

// The standard archive without the definitions these writers make (and the
// documents, views, notes and queries that hang on them).
archive::ArchiveModel withoutDefinitions() {
  archive::ArchiveModel m = archive::standardArchive();
  m.appGroups.clear();
  m.folders.clear();
  m.documents.clear();
  m.userViews.clear();
  m.resources.clear();
  m.namedQueries.clear();
  m.clientNotes.clear();
  return m;
}

class DefinitionWritersTest : public AdminArchiveTest {
 protected:
  // Closes the session and builds the archive of the model in its place.
  void reopen(archive::ArchiveModel model) {
    QvrLocal_Close(session());
    QvrReq_FreeLogonInfo(session()->logonInfo);
    session()->logonInfo = nullptr;
    std::filesystem::remove_all(root_);
    open(std::move(model));
  }

  std::vector<std::string> readBack() {
    std::vector<std::string> lines;
    EXPECT_EQ(local([&] {
                lines = ReadBack(session()).of(archive::standardArchive());
                return QVR_RC_OK;
              }),
              QVR_RC_OK);
    return lines;
  }

  QvrAppGroupInfo group(uint32_t agid, const char* name) {
    QvrAppGroupInfo g{};
    g.agid = agid;
    copyTo(g.name, name);
    copyTo(g.agidName, "ZZA");
    g.dbSeg = 'M';
    g.annType = 'N';
    g.expireType = 'D';
    return g;
  }
};

TEST_F(DefinitionWritersTest, DefinitionsWrittenHereReadBackAsTheBuildersDo) {
  open(withoutDefinitions());
  ASSERT_EQ(local([&] { return writeDefinitions(session(), archive::standardArchive()); }), QVR_RC_OK);
  const std::vector<std::string> written = readBack();

  reopen(archive::standardArchive());
  const std::vector<std::string> built = readBack();
  ASSERT_GT(built.size(), 30u);
  ASSERT_EQ(written.size(), built.size());
  for (size_t i = 0; i < built.size(); ++i) EXPECT_EQ(written[i], built[i]);
}

// One archive, one case after the other on it: each row names what it does.
TEST_F(DefinitionWritersTest, CasesOfTheWriters) {
  open();
  ModelRecords r;
  auto rc = [&](auto&& body) { return local(body); };

  // Sorted group list; names compared with case.
  set("ag", "APPLICATION_GROUPS", "APPLICATION_GROUPS", "5,20");
  set("ag", "5", "NAME", "Five");
  set("ag", "20", "NAME", "Twenty");
  QvrAppGroupInfo g12 = group(12, "Five");
  EXPECT_EQ(rc([&] { return QvrLocal_AddApplGroup(session(), &g12); }), 5);
  EXPECT_EQ(value("ag", "APPLICATION_GROUPS", "APPLICATION_GROUPS"), "5,20");
  copyTo(g12.name, "FIVE");
  EXPECT_EQ(rc([&] { return QvrLocal_AddApplGroup(session(), &g12); }), 0);
  EXPECT_EQ(value("ag", "APPLICATION_GROUPS", "APPLICATION_GROUPS"), "5,12,20");
  EXPECT_EQ(rc([&] { return QvrLocal_AddApplGroup(session(), &g12); }), 5);  // [12] has a NAME now
  set("ag", "20", "NAME", nullptr);
  QvrAppGroupInfo g30 = group(30, "Thirty");
  EXPECT_EQ(rc([&] { return QvrLocal_AddApplGroup(session(), &g30); }), 6);  // a listed group without NAME
  QvrAppGroupInfo g31 = group(31, "Nobody");
  EXPECT_EQ(rc([&] { return QvrLocal_UpdateApplGroup(session(), &g31); }), 11);

  // Field type S: TYPE and STRING_LEN as numbers; aliases in one quoted list.
  set("ag", "APPLICATION_GROUPS", "APPLICATION_GROUPS", "");
  archive::AppGroupDef def;
  def.agid = 40;
  def.name = "Forty";
  def.agidName = "ZZB";
  archive::AgFieldDef f;
  f.name = "KIND";
  f.type = 'S';
  f.stringLen = 50;
  f.aliases = {{"First", "A1"}, {"Second", "B2"}};
  def.fields = {f};
  QvrAppGroupInfo g40 = r.group(def);
  EXPECT_EQ(rc([&] { return QvrLocal_AddApplGroup(session(), &g40); }), 0);
  EXPECT_EQ(value("agfld", "40|0", "TYPE"), "83");
  EXPECT_EQ(value("agfld", "40|0", "STRING_LEN"), "50");
  EXPECT_NE(read("agfldal").find("INTERNAL=\"A1,B2\""), std::string::npos) << read("agfldal");
  EXPECT_EQ(value("agfldal", "40", "FIELDS"), "0");

  // An update rewrites the masks and the aliases, not the field's type.
  archive::AppGroupDef changed = def;
  changed.fields[0].type = 'I';
  changed.fields[0].mask = 0x08;
  changed.fields[0].aliases = {{"Only", "C3"}};
  QvrAppGroupInfo g40b = r.group(changed);
  EXPECT_EQ(rc([&] { return QvrLocal_UpdateApplGroup(session(), &g40b); }), 0);
  EXPECT_EQ(value("agfld", "40|0", "TYPE"), "83");
  EXPECT_EQ(value("agfld", "40|0", "MASK"), "8");
  EXPECT_EQ(value("agfldal", "40|0", "ALIAS_NUM"), "1");
  EXPECT_EQ(value("agfldal", "40|0", "INTERNAL"), "C3");

  // An alias value with a comma or a quote, or any value with a line break:
  // refused before anything is written.
  const std::string before = read("ag") + read("agfld") + read("agfldal");
  char bad[] = "A,1";
  char quote[] = "A\"1";
  for (char* v : {bad, quote}) {
    QvrAppGroupInfo g41 = r.group(def);
    g41.agid = 41;
    copyTo(g41.name, "Forty-one");
    g41.fields[0].internalValues[0] = v;
    EXPECT_EQ(rc([&] { return QvrLocal_AddApplGroup(session(), &g41); }), 6) << v;
    g41.fields[0].internalValues[0] = r.keep("A1");
  }
  QvrAppGroupInfo g42 = r.group(def);
  g42.agid = 42;
  copyTo(g42.description, "two\nlines");
  EXPECT_EQ(rc([&] { return QvrLocal_AddApplGroup(session(), &g42); }), 6);
  EXPECT_EQ(read("ag") + read("agfld") + read("agfldal"), before);

  // A new aid is appended to the group's own list, even when smaller.
  set("ag", "5001", "APPLICATIONS", "7");
  archive::AppDef appDef;
  appDef.aid = 3;
  appDef.name = "THREE";
  appDef.optionText = "[@_FIXED_@]\nCC=NONE\n";
  appDef.indexer = "FIELD1=1\n";
  QvrAppInfo app3 = r.app(appDef);
  const auto appCount = [&] { return std::stol(value("system", "SYSTEM", "APP_CNT") == "<missing>" ? "1" : value("system", "SYSTEM", "APP_CNT")); };
  const long countBefore = appCount();
  EXPECT_EQ(rc([&] { return QvrLocal_AddApplication(session(), 5001, &app3); }), 0);
  EXPECT_EQ(value("ag", "5001", "APPLICATIONS"), "7,3");
  EXPECT_EQ(appCount(), countBefore + 2);  // one view file and one indexer file
  const std::string view = value("app", "3", "FIXED_VIEW");
  char viewName[32];
  std::snprintf(viewName, sizeof viewName, "view%04ld.fvw", countBefore);
  EXPECT_EQ(view, viewName);
  const std::string viewPath = root_ + "/view/" + view;
  EXPECT_EQ(TempDir::read(viewPath), std::string("\x01") + appDef.optionText);

  // Update after the view file went by hand: the key goes, the new view comes.
  std::filesystem::remove(viewPath);
  app3.options = r.keep("[@_FIXED_@]\nCC=ANSI\n");
  app3.indexer = nullptr;
  EXPECT_EQ(rc([&] { return QvrLocal_UpdateApplication(session(), 5001, &app3); }), 0);
  const std::string newView = value("app", "3", "FIXED_VIEW");
  EXPECT_NE(newView, view);
  EXPECT_EQ(TempDir::read(root_ + "/view/" + newView), std::string("\x01[@_FIXED_@]\nCC=ANSI\n"));
  EXPECT_EQ(value("app", "3", "INDEXER"), "<missing>");  // its file deleted, no new text

  // Type C: never a default value; an update writes them empty.
  archive::FolderDef fd;
  fd.fid = 7101;
  fd.name = "Choices";
  archive::FolderFieldDef choice;
  choice.name = "KIND";
  choice.type = 'C';
  choice.use.def1 = "x";
  fd.fields = {choice};
  QvrFolderInfo folder = r.folder(fd, ModelRecords::everyone(fd));
  EXPECT_EQ(rc([&] { return QvrLocal_AddFolder(session(), &folder); }), 0);
  EXPECT_EQ(value("fol", "FOLDERS", "FOLDERS"), "7001,7002,7101");
  EXPECT_EQ(rc([&] { return QvrLocal_AddFolderFieldSettings(session(), &folder, 9); }), 0);
  EXPECT_EQ(value("folfldus", "9|7101|0", "DEF_VALUE1"), "<missing>");
  EXPECT_EQ(rc([&] { return QvrLocal_AddFolderFieldSettings(session(), &folder, 9); }), 5);
  EXPECT_EQ(rc([&] { return QvrLocal_UpdateFolderFieldSettings(session(), &folder, 9); }), 0);
  EXPECT_EQ(value("folfldus", "9|7101|0", "DEF_VALUE1"), "");
  EXPECT_EQ(value("folfldus", "9|7101|0", "DEF_VALUE2"), "");
  folder.fields[0].type = 'Q';
  EXPECT_EQ(rc([&] { return QvrLocal_UpdateFolderFieldSettings(session(), &folder, 9); }), 6);

  // Deleting the permissions of a holder nobody listed.
  EXPECT_EQ(rc([&] { return QvrLocal_DeleteFolderPermissions(session(), 7001, 4242); }), 11);
  EXPECT_EQ(rc([&] { return QvrLocal_DeleteAgPermissions(session(), 5001, 4242); }), 0);
  EXPECT_EQ(value("folperms", "7001", "IDS"), "0,80002,1");

  // A sweep over every folder stops at the first 6 (7001 has no IDS now).
  set("folperms", "7001", "IDS", nullptr);
  EXPECT_EQ(rc([&] { return QvrLocal_DeleteFolderPermissions(session(), 0, 1); }), 6);
  EXPECT_EQ(value("folperms", "1|7002", "PERMS"), std::to_string(0xEF));  // 7002 not visited
  // 7001 answers 11 (holder not listed) and the sweep goes on; 7101, added
  // above without permissions, ends it with 6.
  set("folperms", "7001", "IDS", "0");
  EXPECT_EQ(rc([&] { return QvrLocal_DeleteFolderPermissions(session(), 0, 1); }), 6);
  EXPECT_EQ(value("folperms", "7002", "IDS"), "80002");
  EXPECT_EQ(value("folperms", "1|7002", "PERMS"), "<missing>");
}

TEST_F(DefinitionWritersTest, DeletesTakeTheObjectsAndTheirEntriesAway) {
  open();
  const std::string invTxtView = value("app", "6001", "FIXED_VIEW");
  ASSERT_TRUE(std::filesystem::exists(root_ + "/view/" + invTxtView));
  EXPECT_EQ(local([&] { return QvrLocal_DeleteApplications(session(), 5001, 6001); }), 0);
  EXPECT_EQ(value("ag", "5001", "APPLICATIONS"), "6002");
  EXPECT_EQ(value("app", "APPLICATIONS", "APPLICATIONS"), "6002,6003,6004,6005,6006");
  EXPECT_FALSE(std::filesystem::exists(root_ + "/view/" + invTxtView));
  EXPECT_EQ(local([&] { return QvrLocal_DeleteApplications(session(), 5001, 6001); }), 11);

  EXPECT_EQ(local([&] { return QvrLocal_DeleteFolderApplGroup(session(), 5001, 0); }), 0);
  EXPECT_EQ(value("fol", "7001", "APPLICATION_GROUPS"), "5002,5003");
  EXPECT_EQ(value("fol", "7002", "APPLICATION_GROUPS"), "");
  EXPECT_EQ(local([&] { return QvrLocal_DeleteApplGroup(session(), 5001); }), 0);
  EXPECT_EQ(value("ag", "APPLICATION_GROUPS", "APPLICATION_GROUPS"), "5002,5003");
  EXPECT_EQ(value("ag", "5001", "NAME"), "<missing>");
  EXPECT_EQ(value("agfld", "5001|0", "NAME"), "<missing>");
  EXPECT_EQ(value("agfldal", "5001|5", "ALIAS_NUM"), "<missing>");
  EXPECT_EQ(value("app", "6002", "NAME"), "<missing>");

  EXPECT_EQ(local([&] { return QvrLocal_DeleteFolder(session(), 7001); }), 0);
  EXPECT_EQ(value("fol", "FOLDERS", "FOLDERS"), "7002");
  EXPECT_EQ(value("folfld", "7001|0", "NAME"), "<missing>");
  EXPECT_EQ(value("ag2fol", "7001|5002", "0"), "<missing>");

  int32_t id = 0;
  EXPECT_EQ(local([&] { return QvrLocal_DeleteAgResources(session(), 5002); }), 0);
  EXPECT_EQ(value("res", "5002", "RID"), "<missing>");
  set("appusr", "5002|6003", "IDS", "1001,1003");
  std::vector<int32_t> ids;
  EXPECT_EQ(local([&] {
              for (QvrReqRc rc = QvrLocal_FirstUserViewId(session(), 5002, 6003, &id); rc == 0;
                   rc = QvrLocal_NextUserViewId(session(), &id))
                ids.push_back(id);
              return QVR_RC_OK;
            }),
            0);
  EXPECT_EQ(ids, (std::vector<int32_t>{1001, 1003}));
}

}  // namespace
}  // namespace ostrell::test
