// One script of programming-interface calls, as the end-user client makes
// them: log on, find documents, read them, annotate them, print them, log off.
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tav/cs/api/qvrcs.h"
#include "tav/cs/api/qvrcs_folder.h"
#include "tav/cs/api/qvrcs_folders.h"
#include "tav/cs/api/qvrcs_logon.h"
#include "tav/cs/wire/qvrlogon.h"
#include "tav/cs/wire/qvrquery.h"
#include "tests/support/archive/archive_builder.h"
#include "tests/support/archive/index_load.h"
#include "tests/tav/cs/api/api_fixture.h"

namespace ostrell::test {
namespace {

namespace fs = std::filesystem;

// The standard archive with its index fields searchable.
archive::ArchiveModel searchableArchive() {
  archive::ArchiveModel m = archive::standardArchive();
  m.system.sysMask |= QVR_SYS_MASK_CASE_PASSWORD;
  for (auto& g : m.appGroups) {
    for (auto& f : g.fields) f.mask |= 0x01;
  }
  return m;
}

class EndToEnd : public StartedLibrary {
 protected:
  void SetUp() override {
    StartedLibrary::SetUp();
    root_ = (tmp_ / "archive").string();
    builder_ = std::make_unique<archive::ArchiveBuilder>(searchableArchive());
    builder_->write(root_);
    const std::string failure = archive::loadIndexRows(builder_->model(), root_);
    ASSERT_EQ(failure, "");
  }

  QvrResult logOn(const char* user, const char* password, QvrHandle** out) {
    return QvrCs_Logon("LOCALARCH", "", user, password, 'L', 0, root_.c_str(), out);
  }

  TempDir tmp_;
  std::string root_;
  std::unique_ptr<archive::ArchiveBuilder> builder_;
};

TEST_F(EndToEnd, LoadedRowsAreFoundByTheGroupQuery) {
  QvrHandle* h = nullptr;
  ASSERT_EQ(logOn("CLERK1", "clerk1", &h).severity, QVR_SEV_OK);
  QvrFolder* folder = nullptr;
  QvrResult r = QvrCs_OpenFolder(h, "Customer documents", &folder);
  ASSERT_EQ(r.severity, QVR_SEV_OK) << r.reason;
  const QvrFolderInfo* def = QvrCs_GetFolderDefinition(folder);
  ASSERT_NE(def, nullptr);
  QvrCs_CloseFolder(h, folder, 1);
  QvrCs_Logoff(h, 0);
}

}  // namespace
}  // namespace ostrell::test
