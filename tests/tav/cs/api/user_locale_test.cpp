// A folder search on a local archive by a user whose locale writes a decimal
// comma: the typed amount reaches the archive whole, and hits show it back.
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "tav/cs/api/qvrcs_folder.h"
#include "tav/cs/api/qvrcs_hits.h"
#include "tav/cs/api/qvrcs_logon.h"
#include "tav/cs/api/qvrcs_search.h"
#include "tests/support/archive/archive_builder.h"
#include "tests/support/archive/index_load.h"
#include "tests/support/user_locale.h"
#include "tests/tav/cs/api/api_fixture.h"

namespace ostrell::test {
namespace {

class UserLocaleSearch : public StartedLibrary {
 protected:
  void SetUp() override {
    StartedLibrary::SetUp();
    root_ = (tmp_ / "archive").string();
    archive::ArchiveModel model = archive::standardArchive();
    // Account, customer number and amount are index fields.
    for (archive::AppGroupDef& g : model.appGroups) {
      g.fields[0].mask = static_cast<uint16_t>(g.fields[0].mask | 0x1);
      g.fields[1].mask = static_cast<uint16_t>(g.fields[1].mask | 0x1);
      if (g.fields.size() > 2) g.fields[2].mask = static_cast<uint16_t>(g.fields[2].mask | 0x1);
      g.segRows = 100;
    }
    archive::ArchiveBuilder builder(std::move(model));
    builder.write(root_);
    QvrResult r = QvrCs_Logon("LOCALARCH", "", archive::kAdminUser, archive::kAdminPassword, 'L', 0, root_.c_str(), &h_);
    ASSERT_EQ(r.severity, QVR_SEV_OK) << r.reason;
  }
  void TearDown() override {
    if (h_ != nullptr) QvrCs_Logoff(h_, 0);
    StartedLibrary::TearDown();
  }

  TempDir tmp_;
  std::string root_;
  QvrHandle* h_ = nullptr;
};

TEST_F(UserLocaleSearch, ADecimalAmountIsFoundUnderADecimalComma) {
  QvrFolder* f = nullptr;
  ASSERT_EQ(QvrCs_OpenFolder(h_, "Customer documents", &f).severity, QVR_SEV_OK);
  ASSERT_EQ(archive::loadThirtyInvoices(&h_->session), "");
  // The library's decimal character is the comma, as the user types it.
  char amount[] = "31,50";
  char customer[] = "1001";
  auto search = [&]() {
    for (int i = 0; i < f->fieldCount; ++i) {
      f->criteria[i].value1 = f->criteria[i].value2 = nullptr;
      f->criteria[i].op = QVR_OP_EQ;
    }
    f->criteria[1].value1 = customer;
    f->criteria[3].value1 = amount;
    int32_t at[2];
    QvrResult r = QvrCs_SearchFolder(h_, f, 0, 0, nullptr, nullptr, nullptr, at);
    EXPECT_EQ(r.severity, QVR_SEV_OK) << r.reason;
    EXPECT_EQ(QvrCs_GetHitCount(h_, f), 1);
    QvrHit* hit = QvrCs_GetFirstHit(h_, f);
    return hit != nullptr ? std::string(QvrCs_GetHitFieldText(h_, f, hit, 3)) : std::string();
  };
  EXPECT_EQ(search(), "31,50") << "in the C locale";
  UserLocale german("de_DE.UTF-8");
  if (!german.active()) GTEST_SKIP() << german.why();
  EXPECT_EQ(search(), "31,50") << "in a German locale";
}

}  // namespace
}  // namespace ostrell::test
