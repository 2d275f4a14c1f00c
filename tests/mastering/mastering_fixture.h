// The mastering library as the end-user client binds it: loaded by its
// product name from the install folder, its entries taken by ordinal.
#pragma once

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "mastering/qvrmst.h"
#include "platform/os/library.h"
#include "tests/support/temp_dir.h"

namespace ostrell::test {

struct BoundMastering {
  std::optional<os::Library> library;
  QvrMstMasteringEnabledFn masteringEnabled = nullptr;
  QvrMstMakeDirFn makeDir = nullptr;
  QvrMstMakeTablesFn makeTables = nullptr;
  QvrMstMakeManifestFn makeManifest = nullptr;
  QvrMstWalkDirFn walkDir = nullptr;
  QvrMstTablesFailureFn tablesFailure = nullptr;

  // Loads the library (again) and binds its six entries; false when any is missing.
  bool bind() {
    library.reset();
    std::string error;
    library = os::Library::load("QVRMST32.DLL", &error);
    if (!library) {
      ADD_FAILURE() << error;
      return false;
    }
    masteringEnabled =
        reinterpret_cast<QvrMstMasteringEnabledFn>(library->entryByOrdinal(QVRMST_ORD_MASTERING_ENABLED));
    makeDir = reinterpret_cast<QvrMstMakeDirFn>(library->entryByOrdinal(QVRMST_ORD_MAKE_DIR));
    makeTables = reinterpret_cast<QvrMstMakeTablesFn>(library->entryByOrdinal(QVRMST_ORD_MAKE_TABLES));
    makeManifest = reinterpret_cast<QvrMstMakeManifestFn>(library->entryByOrdinal(QVRMST_ORD_MAKE_MANIFEST));
    walkDir = reinterpret_cast<QvrMstWalkDirFn>(library->entryByOrdinal(QVRMST_ORD_WALK_DIR));
    tablesFailure = reinterpret_cast<QvrMstTablesFailureFn>(library->entry("makeTablesFailure"));
    return masteringEnabled && makeDir && makeTables && makeManifest && walkDir && tablesFailure;
  }
};

class MasteringTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(mst_.bind()); }

  // A folder path with the trailing '/' the client passes.
  static std::string folderArg(const std::filesystem::path& p) { return p.string() + '/'; }

  BoundMastering mst_;
  TempDir tmp_;
};

}  // namespace ostrell::test
