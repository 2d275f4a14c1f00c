// The catalogue requests of a local session on the fixture archive: what each
// user may see of groups, folders and folder definitions, and the storage
// set of the archive.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tav/cs/wire/qvrcatreq.h"
#include "tav/cs/wire/qvrlogon.h"
#include "tests/support/archive/archive_builder.h"
#include "tests/tav/cs/api/api_fixture.h"
#include "tests/tav/cs/local/local_fixture.h"

namespace ostrell::test {
namespace {

class LocalCatalog : public StartedLibrary {
 protected:
  void SetUp() override {
    StartedLibrary::SetUp();
    root_ = (tmp_ / "archive").string();
    archive::ArchiveModel model = archive::standardArchive();
    model.system.sysMask |= QVR_SYS_MASK_CASE_PASSWORD;
    adjust(model);
    archive::ArchiveBuilder builder(std::move(model));
    builder.write(root_);
  }
  virtual void adjust(archive::ArchiveModel& m) {
    // A row that names the folder but grants no use of it.
    m.folders[0].perms.push_back({80009, 0x10, 5});
  }

  // A local session logged on for the test, logged off at its end.
  struct LoggedOn : LocalSession {
    using LocalSession::LocalSession;
    ~LoggedOn() {
      if (get()->logonInfo != nullptr) QvrReq_Logoff(get());
    }
  };

  std::unique_ptr<LoggedOn> logOn(const char* user, const char* password, uint32_t kind = QVR_CLIENT_KIND_USER) {
    auto s = std::make_unique<LoggedOn>(root_);
    s->get()->clientKind = kind;
    QvrUserInfo info{};
    EXPECT_EQ(QvrReq_Logon(*s, user, password, &info), QVR_RC_OK) << user;
    return s;
  }

  static std::vector<uint32_t> folderIds(QvrSession* s, const char* in) {
    std::vector<uint32_t> ids;
    s->callbackCookie = &ids;
    EXPECT_EQ(QvrReq_ListFolders(s, in, nullptr, nullptr,
                                 [](void* cookie, void* record) {
                                   static_cast<std::vector<uint32_t>*>(cookie)->push_back(
                                       static_cast<QvrFolderInfo*>(record)->fid);
                                   return 1;
                                 }),
              QVR_RC_OK);
    return ids;
  }

  static std::vector<std::string> groupNames(QvrSession* s, const char* user, uint32_t agid, uint32_t fid) {
    std::vector<std::string> names;
    s->callbackCookie = &names;
    EXPECT_EQ(QvrReq_ListGroups(s, user, nullptr, agid, fid,
                                [](void* cookie, void* record) {
                                  auto* g = static_cast<QvrGroupInfo*>(record);
                                  static_cast<std::vector<std::string>*>(cookie)->push_back(g->name);
                                  QvrReq_FreeGroupInfo(g);
                                  return 0;
                                }),
              QVR_RC_OK);
    return names;
  }

  TempDir tmp_;
  std::string root_;
};

using Ids = std::vector<uint32_t>;
using Names = std::vector<std::string>;

TEST_F(LocalCatalog, FoldersEachUserMayUse) {
  auto clerk = logOn("CLERK1", "clerk1");
  EXPECT_EQ(folderIds(*clerk, clerk->get()->logonInfo->inList), (Ids{7001, 7002}));
  auto viewer = logOn("VIEWER", "viewer");
  EXPECT_EQ(folderIds(*viewer, viewer->get()->logonInfo->inList), (Ids{7001}));
  auto admin = logOn("ADMIN", "admin");
  EXPECT_EQ(folderIds(*admin, admin->get()->logonInfo->inList), (Ids{7001, 7002}));
  // Another id's list, as an administrator of the end-user client reads it:
  // a folder without a row for the id passes.
  EXPECT_EQ(folderIds(*admin, "IN (80002)"), (Ids{7001, 7002}));
  EXPECT_EQ(folderIds(*admin, "IN (80007)"), (Ids{7001, 7002}));
  // A row whose permission word lacks the use bits refuses the end-user
  // client's administrator, not the administration client's.
  auto adminClient = logOn("ADMIN", "admin", QVR_CLIENT_KIND_ADMIN);
  EXPECT_EQ(folderIds(*adminClient, "IN (80009)"), (Ids{7001, 7002}));
  EXPECT_EQ(folderIds(*admin, "IN (80009)"), (Ids{7002}));
}

TEST_F(LocalCatalog, GroupsAUserMaySee) {
  auto clerk = logOn("CLERK1", "clerk1");
  // Without administrator bits: only the groups he belongs to or owns.
  EXPECT_EQ(groupNames(*clerk, nullptr, 0, 0), (Names{"Clerks", "Readers"}));
  auto admin = logOn("ADMIN", "admin");
  EXPECT_EQ(groupNames(*admin, nullptr, 0, 0), (Names{"Clerks", "Readers", "Auditors"}));
  // Of one user, and only those with a row on a folder or an application group.
  EXPECT_EQ(groupNames(*admin, "1001", 0, 0), (Names{"Clerks", "Readers"}));
  EXPECT_EQ(groupNames(*admin, "4711", 0, 0), (Names{}));
  EXPECT_EQ(groupNames(*admin, nullptr, 0, 7002), (Names{"Clerks"}));
  EXPECT_EQ(groupNames(*admin, nullptr, 5002, 0), (Names{"Readers"}));
}

TEST_F(LocalCatalog, FolderDefinitionNarrowsGroupsToTheFolderApplications) {
  auto clerk = logOn("CLERK1", "clerk1");
  QvrFolderInfo* folder = nullptr;
  ASSERT_EQ(QvrReq_GetFolderDefinition(*clerk, 7002, nullptr, &folder), QVR_RC_OK);
  ASSERT_NE(folder, nullptr);
  EXPECT_STREQ(folder->name, "Invoices");
  EXPECT_EQ(folder->fieldCount, 2);
  ASSERT_EQ(folder->groupCount, 1);
  const QvrAppGroupInfo& g = folder->groups[0];
  EXPECT_EQ(g.agid, 5001u);
  ASSERT_EQ(g.appCount, 1) << "the folder shows the text invoices only";
  EXPECT_EQ(g.apps[0].aid, 6001u);
  ASSERT_NE(g.perm.qRestrict, nullptr);
  EXPECT_EQ(std::string(g.perm.qRestrict).rfind("APPID IN ('INVTXT", 0), 0u) << g.perm.qRestrict;
  ASSERT_NE(folder->maps, nullptr);
  EXPECT_EQ(folder->maps[0].count, 2);
  QvrReq_FreeFolderInfo(folder);

  // A folder the user may not use.
  auto viewer = logOn("VIEWER", "viewer");
  folder = reinterpret_cast<QvrFolderInfo*>(1);
  EXPECT_EQ(QvrReq_GetFolderDefinition(*viewer, 7002, nullptr, &folder), QVR_RC_REFUSED);
  EXPECT_EQ(folder, nullptr);
}

TEST_F(LocalCatalog, StorageSetOfTheArchive) {
  auto clerk = logOn("CLERK1", "clerk1");
  QvrStorageSetInfo* set = nullptr;
  ASSERT_EQ(QvrReq_GetStorageSet(*clerk, 100, nullptr, &set), QVR_RC_OK);
  ASSERT_NE(set, nullptr);
  EXPECT_STREQ(set->name, "Local");
  ASSERT_EQ(set->nodeCount, 1);
  QvrReq_FreeStorageSet(set);
  EXPECT_NE(QvrReq_GetStorageSet(*clerk, 999, nullptr, &set), QVR_RC_OK);
  EXPECT_EQ(set, nullptr);
}

TEST_F(LocalCatalog, UserViewsNeedTheViewBits) {
  auto viewer = logOn("VIEWER", "viewer");
  EXPECT_EQ(QvrReq_AddUserView(*viewer, 5001, 6001, "[@_FIXED_@]\n", 1003), QVR_RC_REFUSED);
  auto admin = logOn("ADMIN", "admin");
  EXPECT_EQ(QvrReq_AddUserView(*admin, 5001, 6002, "[@_FIXED_@]\n", 1003), QVR_RC_OK);
}

// Identifiers that carry a quote go into the restriction with it doubled.
class QuotedIdentifiers : public LocalCatalog {
  void adjust(archive::ArchiveModel& m) override {
    LocalCatalog::adjust(m);
    m.appGroups[0].apps[0].alias = "IN'TXT";
    m.appGroups[0].fields[5].aliases = {{"Text invoice", "IN'TXT"}, {"PDF invoice", "INVPDF"}};
    m.appGroups[0].apps.push_back(m.appGroups[0].apps[1]);
    m.appGroups[0].apps.back().aid = 6009;
    m.appGroups[0].apps.back().name = "INVXTR";
    m.appGroups[0].apps.back().alias = "INVXTR";
  }
};

TEST_F(QuotedIdentifiers, QuotesAreDoubledAndUnlinkedApplicationsGo) {
  auto clerk = logOn("CLERK1", "clerk1");
  QvrFolderInfo* folder = nullptr;
  ASSERT_EQ(QvrReq_GetFolderDefinition(*clerk, 7001, nullptr, &folder), QVR_RC_OK);
  const QvrAppGroupInfo* invoices = nullptr;
  for (uint16_t i = 0; i < folder->groupCount; ++i) {
    if (folder->groups[i].agid == 5001) invoices = &folder->groups[i];
  }
  ASSERT_NE(invoices, nullptr);
  ASSERT_NE(invoices->perm.qRestrict, nullptr);
  const std::string text = invoices->perm.qRestrict;
  EXPECT_NE(text.find("APPID IN ('IN''TXT"), std::string::npos) << text;
  EXPECT_NE(text.find("'INVPDF"), std::string::npos) << text;
  EXPECT_EQ(text.find("INVXTR"), std::string::npos) << text;
  EXPECT_EQ(invoices->appCount, 2);
  QvrReq_FreeFolderInfo(folder);
}

}  // namespace
}  // namespace ostrell::test
