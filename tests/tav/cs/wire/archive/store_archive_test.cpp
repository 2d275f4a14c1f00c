// Store, load, delete and query requests of a local session on a written
// fixture archive, with the library started as a program starts it: rows
// spread over segments of the group's size, a stored document found again
// by a query, a delete the archive cannot carry out, and an index update
// that rewrites the row in its segment.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tav/cs/local/qvrlocal.h"
#include "tav/cs/rt/qvrprof.h"
#include "tav/cs/wire/qvrlogon.h"
#include "tav/cs/wire/qvrquery.h"
#include "tav/cs/wire/qvrretrieve.h"
#include "tests/support/archive/archive_builder.h"
#include "tests/tav/cs/api/api_fixture.h"
#include "tests/tav/cs/local/local_fixture.h"

namespace ostrell::test {
namespace {

// Runs load, store, query, update and delete requests against an archive written to a temporary
// folder for each test. SetUp starts the library, logs an administrator on and fetches the invoice
// group, which the requests then take as their description of the fields and of the user's rights.
// makeRows produces predictable rows, query collects hits through the session's callback cookie,
// and segValue reads the segment file, so results are checked both through requests and on disk.
// Hits belong to the test, which releases them with freeHits.
constexpr int32_t kInvoices = 5001;

class StoreArchiveTest : public StartedLibrary {
 protected:
  void SetUp() override {
    StartedLibrary::SetUp();
    root_ = (tmp_ / "archive").string();
    archive::ArchiveModel model = archive::standardArchive();
    model.system.sysMask |= QVR_SYS_MASK_CASE_PASSWORD;
    for (archive::AppGroupDef& g : model.appGroups) {
      // A group size of 100 splits the 250 rows loaded below into segments of 100, 100 and 50.
      if (g.agid == kInvoices) g.segRows = 100;
    }
    archive::ArchiveBuilder builder(std::move(model));
    builder.write(root_);
    session_ = std::make_unique<LocalSession>(root_);
    QvrUserInfo user{};
    ASSERT_EQ(QvrReq_Logon(*session_, archive::kAdminUser, archive::kAdminPassword, &user), QVR_RC_OK);
    // The group as the catalogue reads it; the asking user may store.
    ASSERT_EQ(QvrReq_BeginCall(*session_), QVR_RC_OK);
    ASSERT_EQ(QvrReq_LocalBeginCall(*session_), QVR_RC_OK);
    // Both call brackets are closed, the inner one first, before rc is checked, since an ASSERT in
    // between would leave SetUp with the calls still open.
    const QvrReqRc rc = QvrLocal_GetAppGroup(*session_, kInvoices, &group_);
    QvrReq_LocalEndCall(*session_, QVR_RC_OK);
    QvrReq_EndCall(*session_, QVR_RC_OK);
    ASSERT_EQ(rc, QVR_RC_OK);
    group_.perm.docPerms = 0xFF;
    ASSERT_EQ(group_.fieldCount, 6);
  }
  void TearDown() override {
    QvrXdr_Free(QvrXdr_AppGroupInfo, &group_);
    // SetUp can stop before the logon, so the session and its logon are tested here; the session
    // must go before the library it runs on is shut down.
    if (session_ != nullptr && session_->get()->logonInfo != nullptr) QvrReq_Logoff(*session_);
    session_.reset();
    StartedLibrary::TearDown();
  }

  // One row of the invoices: account, customer, amount, date, stamp, application.
  struct Row {
    std::string account;
    std::string app = "INVTXT";
    std::vector<QvrValue> cells;
    QvrDocLocator locator{};
  };
  std::vector<Row> makeRows(int n) {
    std::vector<Row> rows(n);
    for (int i = 0; i < n; ++i) {
      Row& r = rows[i];
      r.account = "A-" + std::to_string(i % 7);
      r.cells.resize(6);
      // Customers cycle through 1000 to 1004, so 250 rows give each customer 50, and 10 rows give
      // customer 1003 rows 3 and 8.
      r.cells[1].i = 1000 + i % 5;
      r.cells[2].d = i / 4.0;
      r.cells[3].n = static_cast<int16_t>(19000 + i % 3);
      r.cells[4].b = (int64_t{1} << 36) + i;
      const std::string name = std::to_string(i) + "FAA";
      std::snprintf(r.locator.objName, sizeof r.locator.objName, "%s", name.c_str());
      r.locator.off = static_cast<uint32_t>(i);
      r.locator.annot = 'N';
      r.locator.compType = 'N';
      r.locator.priNid = 1;
    }
    // The pointers are set once the vector has its final size. Short strings keep their characters
    // inside the Row, so moving or copying a Row afterwards would leave its cells pointing at the
    // old place.
    for (Row& r : rows) {
      r.cells[0].s = r.account.data();
      r.cells[5].s = r.app.data();
    }
    return rows;
  }

  std::string segValue(const char* section, const char* key) const {
    char out[256];
    QvrProf_GetString(section, key, "", out, sizeof out, (root_ + "/index/AAA.seg").c_str());
    return out;
  }

  // Returning 0 keeps the record for the test, which then has to free it; the vector arrives as
  // the cookie.
  static int collect(void* cookie, void* record) {
    static_cast<std::vector<QvrDocRecord*>*>(cookie)->push_back(static_cast<QvrDocRecord*>(record));
    return 0;
  }
  std::vector<QvrDocRecord*> query(const char* where, int32_t area, QvrReqRc* rc) {
    std::vector<QvrDocRecord*> hits;
    session_->get()->callbackCookie = &hits;
    *rc = QvrReq_QueryApplGroup(*session_, &group_, where, nullptr, nullptr, nullptr, 0, 'N', area, &collect);
    // The cookie points at a local vector, so it is cleared before that vector leaves the
    // function.
    session_->get()->callbackCookie = nullptr;
    return hits;
  }
  void freeHits(std::vector<QvrDocRecord*>& hits) {
    for (QvrDocRecord* d : hits) QvrReq_FreeHitValues(&group_, d);
    hits.clear();
  }

  TempDir tmp_;
  std::string root_;
  std::unique_ptr<LocalSession> session_;
  QvrAppGroupInfo group_{};
};

TEST_F(StoreArchiveTest, TwoHundredFiftyRowsFillSegmentsOfTheGroupsSizeAndAreFoundAgain) {
  std::vector<Row> rows = makeRows(250);
  std::vector<QvrDocChain> chain(rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    chain[i].doc.values = rows[i].cells.data();
    chain[i].doc.locator = &rows[i].locator;
    chain[i].next = i + 1 < rows.size() ? &chain[i + 1] : nullptr;
  }
  QvrSegmentInfo segment{};
  QvrLoadInfo load{};
  // The two dates are the lowest and the highest that makeRows gives out, from 19000 + i % 3.
  load.long1 = 19000;
  load.long2 = 19002;
  uint32_t count = 0;
  ASSERT_EQ(QvrReq_LoadIndexRows(*session_, &group_, chain.data(), nullptr, &segment, &load, &count), QVR_RC_OK);
  EXPECT_EQ(count, 250u);
  EXPECT_NE(segValue("AAA1", "CLOSED_DATE"), "0");
  EXPECT_NE(segValue("AAA2", "CLOSED_DATE"), "0");
  EXPECT_EQ(segValue("AAA3", "CLOSED_DATE"), "0");
  EXPECT_EQ(segValue("AAA1", "INS_ROWS"), "100");
  EXPECT_EQ(segValue("AAA3", "INS_ROWS"), "50");
  EXPECT_EQ(segValue("AAA3", "TOTAL_ROWS"), "50");

  QvrReqRc rc = QVR_RC_FAILURE;
  std::vector<QvrDocRecord*> hits = query("WHERE CUSTNO = 1001", 16, &rc);
  EXPECT_EQ(rc, QVR_RC_OK);
  EXPECT_EQ(hits.size(), 50u);
  ASSERT_FALSE(hits.empty());
  EXPECT_EQ(hits[0]->kind, QVR_DOC_KIND_COMPACT);
  EXPECT_EQ(hits[0]->values[1].i, 1001);
  EXPECT_STREQ(hits[0]->docText, "AAA1") << "a hit names its segment";
  freeHits(hits);
}

TEST_F(StoreArchiveTest, AStoredDocumentIsFoundAndCannotBeDeleted) {
  std::vector<Row> rows = makeRows(1);
  rows[0].account = "STORED'1";
  // Assigning a longer text may move the string's characters, so the cell has to point at them
  // again.
  rows[0].cells[0].s = rows[0].account.data();
  QvrDocLocator locator = rows[0].locator;
  ASSERT_EQ(QvrReq_StoreDocument(*session_, &group_, nullptr, rows[0].cells.data(), &locator, 'D', 'N', nullptr),
            QVR_RC_OK);
  QvrReqRc rc = QVR_RC_FAILURE;
  std::vector<QvrDocRecord*> hits = query("WHERE ACCOUNT = 'STORED''1'", -1, &rc);
  EXPECT_EQ(rc, QVR_RC_OK);
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_STREQ(hits[0]->locator->objName, "0FAA");
  EXPECT_EQ(hits[0]->locator->annot, 'N') << "a group that keeps note flags stores 'N'";

  EXPECT_EQ(QvrReq_DeleteDocument(*session_, &group_, hits[0]), QVR_RC_FAILURE);
  // An update to the values the row holds finds the row and leaves it.
  EXPECT_EQ(QvrReq_UpdateDocIndex(*session_, &group_, hits[0], hits[0]), QVR_RC_OK);
  group_.perm.docPerms = QVR_DOCPERM_VIEW;
  // The same request gave QVR_RC_FAILURE while the rights allowed it, so the different code shows
  // that the rights are tested before the archive is asked to delete.
  EXPECT_EQ(QvrReq_DeleteDocument(*session_, &group_, hits[0]), QVR_RC_REFUSED);
  freeHits(hits);
}

TEST_F(StoreArchiveTest, AnIndexUpdateRewritesTheRowInItsSegment) {
  std::vector<Row> rows = makeRows(10);
  std::vector<QvrDocChain> chain(rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    chain[i].doc.values = rows[i].cells.data();
    chain[i].doc.locator = &rows[i].locator;
    chain[i].next = i + 1 < rows.size() ? &chain[i + 1] : nullptr;
  }
  QvrSegmentInfo segment{};
  QvrLoadInfo load{};
  uint32_t count = 0;
  ASSERT_EQ(QvrReq_LoadIndexRows(*session_, &group_, chain.data(), nullptr, &segment, &load, &count), QVR_RC_OK);
  ASSERT_EQ(count, 10u);

  QvrReqRc rc = QVR_RC_FAILURE;
  std::vector<QvrDocRecord*> hits = query("WHERE CUSTNO = 1003", -1, &rc);
  ASSERT_EQ(rc, QVR_RC_OK);
  ASSERT_EQ(hits.size(), 2u);  // rows 3 and 8
  QvrDocRecord* old = hits[0];
  // A shallow copy: text cells still point into the old record. The two replaced cells use local
  // values, so the copy is not freed and old must outlive it.
  std::vector<QvrValue> values(old->values, old->values + group_.fieldCount);
  std::string account = "CHANGED";
  values[0].s = account.data();
  values[1].i = 4711;
  QvrDocRecord fresh = *old;
  fresh.values = values.data();
  ASSERT_EQ(QvrReq_UpdateDocIndex(*session_, &group_, old, &fresh), QVR_RC_OK);
  // The update is counted, and the total stays at 10 because no row is added.
  EXPECT_EQ(segValue("AAA1", "UPD_ROWS"), "1");
  EXPECT_EQ(segValue("AAA1", "TOTAL_ROWS"), "10");

  std::vector<QvrDocRecord*> before = query("WHERE CUSTNO = 1003", -1, &rc);
  EXPECT_EQ(before.size(), 1u);
  freeHits(before);
  std::vector<QvrDocRecord*> after = query("WHERE CUSTNO = 4711", -1, &rc);
  ASSERT_EQ(after.size(), 1u);
  EXPECT_STREQ(after[0]->values[0].s, "CHANGED     ");
  EXPECT_STREQ(after[0]->locator->objName, old->locator->objName);
  EXPECT_EQ(after[0]->values[4].b, old->values[4].b);
  freeHits(after);

  // The old record names no row any more; a text longer than its field is refused.
  EXPECT_EQ(QvrReq_UpdateDocIndex(*session_, &group_, old, &fresh), QVR_RC_NOT_FOUND);
  std::string tooLong = "ACCOUNT-TOO-LONG";
  values[0].s = tooLong.data();
  // hits[1] still names a stored row, so the failure comes from the text: 16 characters, where the
  // field came back padded to 12.
  EXPECT_EQ(QvrReq_UpdateDocIndex(*session_, &group_, hits[1], &fresh), QVR_RC_ENCODING);
  group_.perm.docPerms = QVR_DOCPERM_VIEW;
  // The text is still too long, so this code shows that the rights are checked before the values
  // are encoded.
  EXPECT_EQ(QvrReq_UpdateDocIndex(*session_, &group_, hits[1], &fresh), QVR_RC_REFUSED);
  freeHits(hits);
}

}  // namespace
}  // namespace ostrell::test
