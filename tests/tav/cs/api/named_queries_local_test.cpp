// Named queries of a folder on a local archive: saved and deleted in the
// client's named-query files, seen again when the folder opens anew.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tav/cs/api/qvrcs_queries.h"
#include "tests/tav/cs/api/print_fixture.h"

namespace ostrell::test {
namespace {

// Saves and deletes named queries in a folder of a local archive and checks through a second
// opening that the changes were stored. The permissions are set in the archive model, reopen()
// closes whatever folder is open and opens it afresh, and listed() reads from the folder that
// reopen() left in folder_, so a test calls reopen() first.
class LocalQueries : public LocalArchive {
 protected:
  // The clerks use named queries in the first folder and may edit private ones.
  void adjust(archive::ArchiveModel& model) override {
    for (archive::FolderPermDef& p : model.folders[0].perms) {
      // The flag for editing public queries is left out, so the test's public save is refused
      // while its private one succeeds.
      if (p.id == 80002) p.perms = 1 | QVR_FOLDER_NAMED_QUERIES | QVR_FOLDER_PRIVATE_QUERIES;
    }
  }
  QvrFolder* reopen() {
    if (folder_ != nullptr) QvrCs_CloseFolder(h_, folder_, 1);
    folder_ = nullptr;
    EXPECT_EQ(QvrCs_OpenFolder(h_, "Customer documents", &folder_).severity, QVR_SEV_OK);
    return folder_;
  }
  std::vector<std::string> listed() {
    // The list call fills an array that the caller sizes from the count.
    std::vector<QvrQueryName> names(static_cast<size_t>(QvrCs_GetNamedQueryCount(folder_)));
    QvrCs_ListNamedQueries(folder_, names.data());
    std::vector<std::string> out;
    for (const QvrQueryName& n : names) out.push_back(std::string(n.name) + (n.isPublic ? "(pub)" : ""));
    return out;
  }
  QvrFolder* folder_ = nullptr;
};

TEST_F(LocalQueries, SaveAndDeleteReachTheArchive) {
  ASSERT_NE(reopen(), nullptr);
  EXPECT_EQ(QvrCs_FolderUsesNamedQueries(folder_), 1);
  EXPECT_EQ(listed(), (std::vector<std::string>{"My accounts", "All of 2022(pub)"}));

  QvrQueryCriteria block{};
  std::strcpy(block.name, "Big ones");
  block.fields[3] = {QVR_OP_GT, "100", nullptr, 3, 0};
  ASSERT_EQ(QvrCs_SaveNamedQuery(h_, folder_, &block).severity, QVR_SEV_OK);
  block.isPublic = 1;
  EXPECT_EQ(QvrCs_SaveNamedQuery(h_, folder_, &block).reason, QVR_REASON_NAMED_QUERY_REFUSED)
      << "public queries need the folder's 0x20";
  const QvrQueryName mine{"My accounts", 0};
  ASSERT_EQ(QvrCs_DeleteNamedQuery(h_, folder_, &mine).severity, QVR_SEV_OK);

  // Without a new opening the list could come from memory alone. "My accounts" is gone and "Big
  // ones" stands at the end.
  ASSERT_NE(reopen(), nullptr);
  EXPECT_EQ(listed(), (std::vector<std::string>{"All of 2022(pub)", "Big ones"}));
  QvrQueryCriteria loaded{};
  const QvrQueryName big{"Big ones", 0};
  ASSERT_EQ(QvrCs_LoadNamedQuery(folder_, &big, &loaded), 1);
  EXPECT_EQ(loaded.fields[3].op, QVR_OP_GT);
  EXPECT_EQ(std::string(loaded.fields[3].value1, static_cast<size_t>(loaded.fields[3].length1)), "100");
}

}  // namespace
}  // namespace ostrell::test
