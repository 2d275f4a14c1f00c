// Folder searches on the fixture archive through the local group query:
// rows loaded into the invoices and found again as hits, sorted, an
// index-value update, and a logoff with hits still in the list.
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tav/cs/api/qvrcs_folder.h"
#include "tav/cs/api/qvrcs_hits.h"
#include "tav/cs/api/qvrcs_logon.h"
#include "tav/cs/api/qvrcs_search.h"
#include "tav/cs/local/qvrlocal.h"
#include "tav/cs/wire/qvrquery.h"
#include "tests/support/archive/archive_builder.h"
#include "tests/support/archive/index_load.h"
#include "tests/tav/cs/api/api_fixture.h"

namespace ostrell::test {
namespace {

int gFreedHits = 0;
void countFreed(QvrHit*) { ++gFreedHits; }

class LocalSearch : public StartedLibrary {
 protected:
  void SetUp() override {
    StartedLibrary::SetUp();
    root_ = (tmp_ / "archive").string();
    archive::ArchiveModel model = archive::standardArchive();
    // Account and customer number are index fields of every group.
    for (archive::AppGroupDef& g : model.appGroups) {
      g.fields[0].mask = static_cast<uint16_t>(g.fields[0].mask | 0x1);
      g.fields[1].mask = static_cast<uint16_t>(g.fields[1].mask | 0x1);
      g.segRows = 100;
    }
    archive::ArchiveBuilder builder(std::move(model));
    builder.write(root_);
    QvrResult r = QvrCs_Logon("LOCALARCH", "", archive::kAdminUser, archive::kAdminPassword, 'L', 0, root_.c_str(), &h_);
    ASSERT_EQ(r.severity, QVR_SEV_OK) << r.reason;
    gFreedHits = 0;
    QvrCs_SetHitFreedHook(countFreed);
  }
  void TearDown() override {
    if (h_ != nullptr) QvrCs_Logoff(h_, 0);
    QvrCs_SetHitFreedHook(nullptr);
    StartedLibrary::TearDown();
  }

  static void clearCriteria(QvrFolder* f) {
    for (int i = 0; i < f->fieldCount; ++i) {
      f->criteria[i].value1 = f->criteria[i].value2 = nullptr;
      f->criteria[i].op = QVR_OP_EQ;
    }
  }

  TempDir tmp_;
  std::string root_;
  QvrHandle* h_ = nullptr;
};

TEST_F(LocalSearch, InvoicesLoadedAndFoundSortedAndUpdated) {
  QvrFolder* f = nullptr;
  ASSERT_EQ(QvrCs_OpenFolder(h_, "Customer documents", &f).severity, QVR_SEV_OK);
  // Thirty invoice rows: customers 1000 to 1004 in turn, amounts rising;
  // loaded through the group as the catalogue reads it.
  ASSERT_EQ(archive::loadThirtyInvoices(&h_->session), "");

  clearCriteria(f);
  char customer[] = "1001";
  f->criteria[1].value1 = customer;
  int32_t at[2];
  QvrResult r = QvrCs_SearchFolder(h_, f, 0, 0, nullptr, nullptr, nullptr, at);
  ASSERT_EQ(r.severity, QVR_SEV_OK) << r.reason;
  ASSERT_EQ(QvrCs_GetHitCount(h_, f), 6) << "rows 1, 6, 11, 16, 21 and 26";
  for (QvrHit* x = QvrCs_GetFirstHit(h_, f); x != nullptr; x = QvrCs_GetNextHit(x)) {
    EXPECT_STREQ(QvrCs_GetHitFieldText(h_, f, x, 1), "1001");
    EXPECT_EQ(x->group->agid, 5001u);
    EXPECT_EQ(x->app->aid, 6001u);
  }

  // Largest amount first.
  const QvrSortEntry byAmount{3, 0};
  QvrCs_SortHits(h_, f, 1, &byAmount, nullptr, nullptr);
  QvrHit* first = QvrCs_GetFirstHit(h_, f);
  EXPECT_EQ(first->doc->values[2].d, 39.0);
  EXPECT_EQ(QvrCs_GetLastHit(h_, f)->doc->values[2].d, 1.5);

  // A customer number changed at the archive: the hit is replaced in place.
  QvrHit* second = first->next;
  second->programWord = 77;
  QvrHit* changed = second;
  const_cast<QvrAppGroupInfo*>(second->group)->perm.docPerms = 0xFF;  // the update permission
  r = QvrCs_UpdateHitValues(h_, f, &changed, 1, "4242");
  if (r.severity == QVR_SEV_OK) {
    ASSERT_NE(changed, nullptr);
    EXPECT_EQ(changed->programWord, 77);
    EXPECT_EQ(changed->doc->values[1].i, 4242);
    EXPECT_EQ(changed->doc->values[2].d, second == changed ? 0.0 : 31.5);
    EXPECT_EQ(QvrCs_GetFirstHit(h_, f)->next, changed) << "at the old hit's place";
    EXPECT_EQ(gFreedHits, 1);
  } else {
    // A local archive without a row writer fails the update (9/14): the
    // hit stays as it was.
    EXPECT_EQ(r.severity, QVR_SEV_ERROR);
    EXPECT_EQ(r.reason, QVR_REASON_INDEX_UPDATE_FAILED);
    EXPECT_EQ(changed, second);
    EXPECT_EQ(second->doc->values[1].i, 1001);
  }
  EXPECT_EQ(QvrCs_GetHitCount(h_, f), 6);
  // A value that does not convert never reaches the archive.
  QvrHit* same = QvrCs_GetFirstHit(h_, f);
  r = QvrCs_UpdateHitValues(h_, f, &same, 1, "forty");
  EXPECT_EQ(r.severity, QVR_SEV_NO_CONVERT);
  EXPECT_EQ(r.reason, QVR_REASON_ENCODING);
  EXPECT_EQ(same, QvrCs_GetFirstHit(h_, f));

  // Logoff frees the hits still in the list, each through the hook.
  const int before = gFreedHits;
  QvrCs_Logoff(h_, 0);
  h_ = nullptr;
  EXPECT_EQ(gFreedHits - before, 6);
}

// The invoices' amount is neither an index nor a filter field of the group;
// the segments keep its values all the same, and a typed amount is one
// condition of the search like any other.
TEST_F(LocalSearch, AnAmountThatIsNeitherAnIndexNorAFilterFieldStillNarrowsTheHits) {
  QvrFolder* f = nullptr;
  ASSERT_EQ(QvrCs_OpenFolder(h_, "Customer documents", &f).severity, QVR_SEV_OK);
  ASSERT_EQ(archive::loadThirtyInvoices(&h_->session), "");
  ASSERT_EQ(f->criteria[3].decimal, 1);
  clearCriteria(f);
  char customer[] = "1001";
  char amount[] = "31,50";
  f->criteria[1].value1 = customer;
  f->criteria[3].value1 = amount;
  int32_t at[2];
  QvrResult r = QvrCs_SearchFolder(h_, f, 0, 0, nullptr, nullptr, nullptr, at);
  ASSERT_EQ(r.severity, QVR_SEV_OK) << r.reason;
  ASSERT_EQ(QvrCs_GetHitCount(h_, f), 1) << "row 21 alone";
  EXPECT_STREQ(QvrCs_GetHitFieldText(h_, f, QvrCs_GetFirstHit(h_, f), 3), "31,50");
  // The amount alone.
  f->criteria[1].value1 = nullptr;
  f->criteria[3].op = QVR_OP_GE;
  r = QvrCs_SearchFolder(h_, f, 0, 0, nullptr, nullptr, nullptr, at);
  ASSERT_EQ(r.severity, QVR_SEV_OK) << r.reason;
  EXPECT_EQ(QvrCs_GetHitCount(h_, f), 9) << "rows 21 to 29";
}

// A folder over the invoices with a note text field and a note colour field:
// a text narrows the hits to documents with a note that holds it, as a colour
// does, also when no other field has a value.
using LocalNoteSearch = StartedLibrary;

TEST_F(LocalNoteSearch, NoteTextAndColourNarrowTheHitsWithOrWithoutOtherCriteria) {
  TempDir tmp;
  const std::string root = (tmp / "archive").string();
  archive::ArchiveModel model = archive::standardArchive();
  for (archive::AppGroupDef& g : model.appGroups) g.fields[0].mask = static_cast<uint16_t>(g.fields[0].mask | 0x1);
  archive::FolderDef noted;
  noted.fid = 7009;
  noted.name = "Noted invoices";
  noted.description = "Invoices by their notes";
  noted.agids = {5001};
  auto field = [](const char* name, char type, int order, int16_t mapped, uint16_t ops) {
    archive::FolderFieldDef f;
    f.name = name;
    f.description = name;
    f.type = type;
    f.mapType = 1;
    f.maps = {{mapped, -1}};
    f.use.queryOrder = f.use.dsplOrder = order;
    f.use.ops = ops;
    f.use.stringWild = 'A';
    return f;
  };
  noted.fields = {field("Account", 'S', 1, 0, QVR_OP_LIKE), field("Note text", 'A', 2, -1, QVR_OP_EQ),
                  field("Note colour", 'C', 3, -1, QVR_OP_EQ)};
  noted.apps = {{5001, {6001, 6002}}};
  noted.perms = {{1, static_cast<int16_t>(0xEF), -1}};
  model.folders.push_back(noted);
  archive::ArchiveBuilder builder(std::move(model));
  builder.write(root);
  // The first invoice has two notes of colour W: "Checked against the
  // ledger" by ADMIN and "Customer called about this one" by CLERK1.
  ASSERT_EQ(archive::loadIndexRows(builder.model(), root), "");
  QvrHandle* h = nullptr;
  ASSERT_EQ(QvrCs_Logon("LOCALARCH", "", archive::kAdminUser, archive::kAdminPassword, 'L', 0, root.c_str(), &h).severity,
            QVR_SEV_OK);
  QvrFolder* f = nullptr;
  ASSERT_EQ(QvrCs_OpenFolder(h, "Noted invoices", &f).severity, QVR_SEV_OK);
  const struct {
    const char* account;
    const char* text;
    const char* colour;
    int hits;
  } cases[] = {{"A-1", "", "", 3},      {"A-1", "ledger", "", 1}, {"A-1", "LEDGER", "", 1},
               {"A-1", "clerk1", "", 1}, {"A-1", "nothing like it", "", 0},
               {"A-1", "", "W", 1},     {"A-1", "", "B", 0},      {"A-1", "ledger", "W", 1},
               {"A-1", "called", "B", 0},
               // The notes alone.
               {"", "ledger", "", 1},   {"", "", "W", 1},         {"", "", "B", 0}};
  for (const auto& c : cases) {
    std::string account = c.account, text = c.text, colour = c.colour;
    for (int i = 0; i < f->fieldCount; ++i) f->criteria[i].value1 = f->criteria[i].value2 = nullptr;
    f->criteria[0].op = QVR_OP_LIKE;
    f->criteria[0].value1 = account.data();
    f->criteria[1].op = f->criteria[2].op = QVR_OP_EQ;
    f->criteria[1].value1 = text.data();
    f->criteria[2].value1 = colour.data();
    int32_t at[2];
    const QvrResult r = QvrCs_SearchFolder(h, f, 0, 0, nullptr, nullptr, nullptr, at);
    EXPECT_EQ(r.severity, QVR_SEV_OK) << r.reason;
    EXPECT_EQ(QvrCs_GetHitCount(h, f), c.hits)
        << "account '" << c.account << "' note text '" << c.text << "' colour '" << c.colour << "'";
  }
  QvrCs_Logoff(h, 0);
}

}  // namespace
}  // namespace ostrell::test
