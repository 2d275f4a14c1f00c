// A folder of the sample archive staged as a volume: the documents, index
// files and the tables the client writes or copies from its templates are
// laid into a staging tree, the library adds the folder's definition tables
// and the CD-ROM user, and the tree then opens with the client library as a
// local archive on which that user finds the folder's documents.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "tav/cs/api/qvrcs.h"
#include "tav/cs/api/qvrcs_folder.h"
#include "tav/cs/api/qvrcs_folders.h"
#include "tav/cs/api/qvrcs_hits.h"
#include "tav/cs/api/qvrcs_logon.h"
#include "tav/cs/api/qvrcs_search.h"
#include "tests/mastering/mastering_fixture.h"
#include "tests/support/archive/archive_builder.h"
#include "tests/support/archive/index_load.h"

namespace ostrell::test {
namespace {

namespace fs = std::filesystem;

constexpr uint16_t kIndexField = 0x01;
constexpr const char* kFolder = "Customer documents";
constexpr const char* kCdUser = "CDUSER";
constexpr const char* kCdPassword = "disc42";

class RoundTrip : public MasteringTest {
 protected:
  void SetUp() override {
    MasteringTest::SetUp();
    locale_ = tmp_.write("locale/qvrcpcs.cfg", "# no aliases\n").parent_path().string();
    QvrClientSettings s{};
    s.kind = QVR_KIND_CLIENT;
    s.loadFolderList = 1;
    s.codePage = 1208;
    std::strcpy(s.dateFormat, "%m/%d/%Y");
    std::strcpy(s.timeFormat, "%H:%M:%S");
    std::strcpy(s.dateTimeFormat, "%m/%d/%Y %H:%M:%S");
    s.decimalChar = '.';
    s.localeFolder = locale_.c_str();
    ASSERT_TRUE(QvrCs_Init(&s));
    started_ = true;
  }
  void TearDown() override {
    if (h_ != nullptr) QvrCs_Logoff(h_, 0);
    if (started_) QvrCs_Term();
  }

  QvrResult logon(const fs::path& root, const char* user, const char* password) {
    if (h_ != nullptr) QvrCs_Logoff(h_, 0);
    h_ = nullptr;
    QvrResult r = QvrCs_Logon("MASTERED", "", user, password, 'L', 0, root.c_str(), &h_);
    if (r.severity != QVR_SEV_OK && h_ != nullptr) {
      QvrCs_Logoff(h_, 0);
      h_ = nullptr;
    }
    return r;
  }

  std::string locale_;
  bool started_ = false;
  QvrHandle* h_ = nullptr;
};

void copyTable(const fs::path& from, const fs::path& to, const char* name) {
  fs::copy_file(from / "table" / name, to / "table" / name, fs::copy_options::overwrite_existing);
}

TEST_F(RoundTrip, StagedFolderOpensForTheCdRomUserAndFindsItsDocuments) {
  // The archive of the sample, with its account and customer fields in the index.
  archive::ArchiveModel model = archive::standardArchive();
  for (archive::AppGroupDef& g : model.appGroups) {
    g.fields[0].mask = static_cast<uint16_t>(g.fields[0].mask | kIndexField);
    g.fields[1].mask = static_cast<uint16_t>(g.fields[1].mask | kIndexField);
  }
  archive::ArchiveBuilder builder(std::move(model));
  const fs::path source = tmp_ / "archive";
  builder.write(source);
  ASSERT_EQ(archive::loadIndexRows(builder.model(), source), "");

  // The folder as the client holds it when it masters.
  ASSERT_EQ(logon(source, archive::kAdminUser, archive::kAdminPassword).severity, QVR_SEV_OK);
  QvrFolder* folder = nullptr;
  ASSERT_EQ(QvrCs_OpenFolder(h_, kFolder, &folder).severity, QVR_SEV_OK);
  const QvrFolderInfo* definition = QvrCs_GetFolderDefinition(folder);
  ASSERT_NE(definition, nullptr);
  ASSERT_EQ(definition->groupCount, 3);

  // The staging tree: what retrieval and the index load put there, and the
  // tables the client writes itself or copies from its templates.
  const fs::path stage = tmp_ / "stage";
  for (const char* d : {"table", "load", "view", "note"}) fs::create_directories(stage / d);
  fs::copy(source / "data", stage / "data", fs::copy_options::recursive);
  fs::copy(source / "index", stage / "index", fs::copy_options::recursive);
  for (const char* name : {"ag.tbl", "res.tbl", "seg.tbl", "system.tbl"}) copyTable(source, stage, name);
  std::ofstream(stage / "table" / "ann.tbl") << "[NOTES]\nNOTE=0\n";
  std::ofstream(stage / "table" / "user.tbl") << "";
  const std::string ini =
      tmp_.write("QVRMSTR.INI", std::string("[OPTIONS]\nUSERID=") + kCdUser + "\nPASSWORD=" + kCdPassword + "\n")
          .string();
  ASSERT_EQ(mst_.makeTables(definition, "Customer documents on CD-ROM", folderArg(stage / "table").c_str(),
                            folderArg(stage / "load").c_str(), folderArg(stage / "view").c_str(), ini.c_str(), 'N'),
            1);
  QvrCs_CloseFolder(h_, folder, 1);

  // The volume: nobody but the CD-ROM user, and only with the configured password.
  EXPECT_NE(logon(stage, archive::kAdminUser, archive::kAdminPassword).severity, QVR_SEV_OK);
  EXPECT_NE(logon(stage, kCdUser, "wrong").severity, QVR_SEV_OK);
  const QvrResult r = logon(stage, kCdUser, kCdPassword);
  ASSERT_EQ(r.severity, QVR_SEV_OK) << "reason " << r.reason;

  ASSERT_EQ(QvrCs_GetFolderCount(h_), 1);
  QvrNamePair names[1] = {};
  QvrCs_GetFolderNames(h_, names);
  EXPECT_STREQ(names[0].name, kFolder);
  EXPECT_STREQ(names[0].description, "Customer documents on CD-ROM");

  ASSERT_EQ(QvrCs_OpenFolder(h_, kFolder, &folder).severity, QVR_SEV_OK);
  for (int i = 0; i < folder->fieldCount; ++i) {
    folder->criteria[i].value1 = folder->criteria[i].value2 = nullptr;
    folder->criteria[i].op = QVR_OP_EQ;
  }
  char account[] = "A-1001";
  folder->criteria[0].value1 = account;
  int32_t errorAt[2] = {};
  const QvrResult found = QvrCs_SearchFolder(h_, folder, 0, 0, nullptr, nullptr, nullptr, errorAt);
  ASSERT_EQ(found.severity, QVR_SEV_OK) << "reason " << found.reason;
  std::multiset<uint32_t> groups;
  for (QvrHit* hit = QvrCs_GetFirstHit(h_, folder); hit != nullptr; hit = QvrCs_GetNextHit(hit)) {
    // Fixed-length string fields come back padded with blanks.
    std::string value = QvrCs_GetHitFieldText(h_, folder, hit, 0);
    value.erase(value.find_last_not_of(' ') + 1);
    EXPECT_EQ(value, "A-1001");
    groups.insert(hit->group->agid);
    // The application's option text comes back from its view file.
    if (hit->app->aid == 6001) {
      ASSERT_NE(hit->app->options, nullptr);
      EXPECT_NE(std::strstr(hit->app->options, "CDPG=1252"), nullptr);
    }
  }
  // Two invoices, a statement and two scans of that account.
  EXPECT_EQ(groups, (std::multiset<uint32_t>{5001, 5001, 5002, 5003, 5003}));
}

}  // namespace
}  // namespace ostrell::test
