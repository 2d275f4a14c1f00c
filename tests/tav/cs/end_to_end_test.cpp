// One script of programming-interface calls, as the end-user client makes
// them: log on, find documents, read them, annotate them, store and change
// them, print them, log off. The same script runs on a local archive and
// against a protocol peer serving the same archive; both must answer alike.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tav/cs/api/qvrcs.h"
#include "tav/cs/api/qvrcs_doc.h"
#include "tav/cs/api/qvrcs_folder.h"
#include "tav/cs/api/qvrcs_folders.h"
#include "tav/cs/api/qvrcs_hits.h"
#include "tav/cs/api/qvrcs_logon.h"
#include "tav/cs/api/qvrcs_print.h"
#include "tav/cs/api/qvrcs_queries.h"
#include "tav/cs/api/qvrcs_search.h"
#include "tav/cs/api/qvrcs_store.h"
#include "tests/tav/cs/end_to_end_fixture.h"

namespace ostrell::test::e2e {
namespace {

// What the data callback received; per thread, as each session's callbacks
// run on the thread that runs its operation.
thread_local std::string t_bytes;
thread_local int t_pieces = 0;
uint8_t collect(QvrFolder*, const void* data, uint32_t length) {
  t_bytes.append(static_cast<const char*>(data), length);
  ++t_pieces;
  return 1;
}

thread_local int t_batches = 0;
thread_local int t_clears = 0;
void onClear(QvrFolder*) { ++t_clears; }
uint8_t onBatch(QvrFolder*, QvrHit*, int32_t, int32_t, int32_t) {
  ++t_batches;
  return 1;
}

std::string insertText(const QvrResult& r, int i) {
  if (r.inserts == nullptr || r.inserts[i].type != QVR_INSERT_TEXT || r.inserts[i].value == 0) return "";
  return reinterpret_cast<const char*>(r.inserts[i].value);
}

// A folder field's criterion as the folder window fills it.
struct Criterion {
  int field;
  uint32_t op;
  const char* value1;
  const char* value2;
};

enum Field { kAccount = 0, kCustomer = 1, kDate = 2, kAmount = 3 };

// One user's run of the script on one handle.
class Script {
 public:
  Script(QvrHandle* h, bool remote) : h_(h), remote_(remote) {}

  QvrFolder* folder() const { return folder_; }

  void openFolder() {
    const QvrResult r = QvrCs_OpenFolder(h_, "Customer documents", &folder_);
    ASSERT_EQ(r.severity, QVR_SEV_OK) << r.reason;
    ASSERT_NE(folder_, nullptr);
    ASSERT_EQ(folder_->fieldCount, 4);
  }

  // Runs a search with the criteria (every other field empty).
  QvrResult search(std::vector<Criterion> criteria, bool orMode = false, bool append = false) {
    for (int i = 0; i < folder_->fieldCount; ++i) {
      folder_->criteria[i].value1 = folder_->criteria[i].value2 = nullptr;
      folder_->criteria[i].op = QVR_OP_EQ;
    }
    values_.clear();
    values_.reserve(criteria.size() * 2);
    for (const Criterion& c : criteria) {
      QvrCriterion& k = folder_->criteria[c.field];
      k.op = c.op;
      values_.emplace_back(c.value1 != nullptr ? c.value1 : "");
      k.value1 = c.value1 != nullptr ? values_.back().data() : nullptr;
      values_.emplace_back(c.value2 != nullptr ? c.value2 : "");
      k.value2 = c.value2 != nullptr ? values_.back().data() : nullptr;
    }
    int32_t at[2] = {-1, -1};
    return QvrCs_SearchFolder(h_, folder_, orMode ? 1 : 0, append ? 1 : 0, onClear, onBatch, nullptr, at);
  }

  // A field's text without the blanks that fill a fixed-length string field.
  std::string text(QvrHit* x, int field) {
    std::string t = QvrCs_GetHitFieldText(h_, folder_, x, field);
    t.erase(t.find_last_not_of(' ') + 1);
    return t;
  }

  // The hits as "account customer type", in list order.
  std::vector<std::string> hits() {
    std::vector<std::string> out;
    for (QvrHit* x = QvrCs_GetFirstHit(h_, folder_); x != nullptr; x = QvrCs_GetNextHit(x)) {
      std::string line = text(x, kAccount);
      line += " ";
      line += QvrCs_GetHitFieldText(h_, folder_, x, kCustomer);
      line += " ";
      line += QvrCs_GetHitDocType(x);
      out.push_back(line);
    }
    return out;
  }
  std::vector<std::string> sortedHits() {
    std::vector<std::string> out = hits();
    std::sort(out.begin(), out.end());
    return out;
  }

  QvrHit* hitOf(const char* account, char type) {
    for (QvrHit* x = QvrCs_GetFirstHit(h_, folder_); x != nullptr; x = QvrCs_GetNextHit(x)) {
      if (text(x, kAccount) == account && QvrCs_GetHitDocType(x) == type)
        return x;
    }
    return nullptr;
  }

  // Opens the document of a hit and answers the bytes the data callback got.
  std::string open(QvrHit* hit, QvrOpenDoc** doc, QvrResult* result = nullptr) {
    t_bytes.clear();
    t_pieces = 0;
    const QvrResult r = QvrCs_OpenDoc(h_, folder_, hit, doc, 0, 0, collect, nullptr);
    if (result != nullptr) *result = r;
    EXPECT_EQ(r.severity, QVR_SEV_OK) << r.reason;
    return t_bytes;
  }

  QvrHandle* h_;
  bool remote_;
  QvrFolder* folder_ = nullptr;
  std::vector<std::string> values_;
};

using Lines = std::vector<std::string>;

// ---- Logon ------------------------------------------------------------------------

TEST_P(EndToEnd, LogonRefusesExpiresChangesAndReadsTheUser) {
  // A wrong password is refused, and no handle comes back.
  QvrHandle* h = nullptr;
  QvrResult r = logOn("CLERK1", "wrong1", &h);
  EXPECT_EQ(r.severity, QVR_SEV_REFUSED);
  EXPECT_EQ(r.reason, QVR_REASON_LOGON_REFUSED);
  EXPECT_EQ(h, nullptr);
  // Passwords keep their case on this archive.
  r = logOn("CLERK1", "CLERK1", &h);
  EXPECT_EQ(r.severity, QVR_SEV_REFUSED);
  EXPECT_EQ(h, nullptr);

  // An expired password logs on and asks for a change.
  r = logOn(kExpiredUser, kExpiredPassword, &h);
  ASSERT_EQ(r.severity, QVR_SEV_ACTION_NEEDED) << r.reason;
  ASSERT_NE(h, nullptr);
  EXPECT_TRUE(QvrCs_IsLoggedOn(h));
  r = QvrCs_ChangePassword(h, kExpiredPassword, kNewPassword, "VIEWER77");
  EXPECT_EQ(r.severity, QVR_SEV_ERROR);
  EXPECT_EQ(r.reason, QVR_REASON_PASSWORD_MISMATCH);
  r = QvrCs_ChangePassword(h, kExpiredPassword, kNewPassword, kNewPassword);
  ASSERT_EQ(r.severity, QVR_SEV_OK) << r.reason;
  QvrCs_Logoff(h, 0);
  h = nullptr;

  // The old password is gone; the new one works without asking again.
  r = logOn(kExpiredUser, kExpiredPassword, &h);
  EXPECT_EQ(r.severity, QVR_SEV_REFUSED);
  EXPECT_EQ(h, nullptr);
  r = logOn(kExpiredUser, kNewPassword, &h);
  ASSERT_EQ(r.severity, QVR_SEV_OK) << r.reason;
  ASSERT_NE(h, nullptr);
  QvrCs_Logoff(h, 0);

  // The user's data.
  h = nullptr;
  ASSERT_EQ(logOn("CLERK1", "clerk1", &h).severity, QVR_SEV_OK);
  EXPECT_EQ(QvrCs_IsLocalServer(h), remote() ? 0 : 1);
  const QvrUserFields* u = QvrCs_GetUserInfo(h);
  ASSERT_NE(u, nullptr);
  EXPECT_STREQ(u->userId, "CLERK1");
  EXPECT_STREQ(u->description, "Invoice clerk");
  EXPECT_STREQ(u->name, "Carl Clerk");
  EXPECT_STREQ(u->department, "Billing");
  EXPECT_EQ(u->userNumber, 1001);
  EXPECT_EQ(u->authority, 0);
  EXPECT_STREQ(u->password, "") << "no password stays in the handle";
  QvrCs_Logoff(h, 0);
}

// ---- Folders, criteria and searches ----------------------------------------------------

TEST_P(EndToEnd, FoldersCriteriaSearchesAndHitLists) {
  QvrHandle* h = nullptr;
  ASSERT_EQ(logOn("CLERK1", "clerk1", &h).severity, QVR_SEV_OK);

  ASSERT_EQ(QvrCs_GetFolderCount(h), 2);
  QvrNamePair names[2] = {};
  QvrCs_GetFolderNames(h, names);
  EXPECT_STREQ(names[0].name, "Customer documents");
  EXPECT_STREQ(names[0].description, "Invoices, statements and scans");
  EXPECT_STREQ(names[1].name, "Invoices");

  Script s(h, remote());
  ASSERT_NO_FATAL_FAILURE(s.openFolder());
  QvrFolder* f = s.folder();
  EXPECT_STREQ(QvrCs_GetFolderName(f), "Customer documents");
  EXPECT_STREQ(QvrCs_GetFieldName(f, kAccount), "Account");
  EXPECT_STREQ(QvrCs_GetFieldName(f, kDate), "Date");
  EXPECT_EQ(f->criteria[kAccount].ops & (QVR_OP_LIKE | QVR_OP_IN), QVR_OP_LIKE | QVR_OP_IN);
  const QvrFolderInfo* def = QvrCs_GetFolderDefinition(f);
  ASSERT_NE(def, nullptr);
  ASSERT_EQ(def->groupCount, 3);

  // Every operator kind on every field type; the clerks see statements only
  // of customers below 2000 (their group's query restriction).
  struct Case {
    std::vector<Criterion> criteria;
    Lines expected;
  } cases[] = {
      {{{kAccount, QVR_OP_EQ, "A-1001", nullptr}},
       {"A-1001 1001 A", "A-1001 1001 L", "A-1001 1001 P", "A-1001 1001 T", "A-1001 1001 U"}},
      {{{kAccount, QVR_OP_NE, "A-1001", nullptr}}, {"A-1002 1002 L", "A-1003 1003 L"}},
      {{{kAccount, QVR_OP_LIKE, "100", nullptr}, {kCustomer, QVR_OP_GT, "1001", nullptr}},
       {"A-1002 1002 L", "A-1003 1003 L"}},
      {{{kAccount, QVR_OP_NOT_LIKE, "1001", nullptr}}, {"A-1002 1002 L", "A-1003 1003 L"}},
      {{{kAccount, QVR_OP_IN, "A-1002 A-1003 A-2001", nullptr}}, {"A-1002 1002 L", "A-1003 1003 L"}},
      {{{kAccount, QVR_OP_NOT_IN, "A-1001 A-1002", nullptr}}, {"A-1003 1003 L"}},
      {{{kAccount, QVR_OP_BETWEEN, "A-1002", "A-1009"}}, {"A-1002 1002 L", "A-1003 1003 L"}},
      {{{kCustomer, QVR_OP_LT, "1002", nullptr}, {kAccount, QVR_OP_NE, "A-1001", nullptr}}, {}},
      {{{kCustomer, QVR_OP_GE, "1002", nullptr}}, {"A-1002 1002 L", "A-1003 1003 L"}},
      // Only the invoices map the amount: the other groups are searched without it.
      {{{kCustomer, QVR_OP_LE, "1002", nullptr}, {kAmount, QVR_OP_GT, "50", nullptr}},
       {"A-1001 1001 A", "A-1001 1001 T", "A-1001 1001 U", "A-1002 1002 L"}},
      {{{kCustomer, QVR_OP_IN, "1002 1003 2001", nullptr}}, {"A-1002 1002 L", "A-1003 1003 L"}},
      {{{kCustomer, QVR_OP_NOT_BETWEEN, "1000", "1002"}}, {"A-1003 1003 L"}},
      {{{kAmount, QVR_OP_BETWEEN, "12,5", "40"}}, {"A-1001 1001 L", "A-1001 1001 P"}},
      {{{kAmount, QVR_OP_NOT_IN, "12,5 40", nullptr}}, {"A-1002 1002 L", "A-1003 1003 L"}},
      {{{kAmount, QVR_OP_LT, "20", nullptr}}, {"A-1001 1001 L"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.expected));
    const QvrResult r = s.search(c.criteria);
    ASSERT_EQ(r.severity, QVR_SEV_OK) << r.reason;
    EXPECT_EQ(s.sortedHits(), c.expected);
    EXPECT_EQ(QvrCs_GetHitCount(h, f), static_cast<int32_t>(c.expected.size()));
  }

  // Dates in the folder's format (day 1 is 1 January 1970): a day, a range,
  // before and after.
  ASSERT_EQ(s.search({{kAccount, QVR_OP_EQ, "A-1002", nullptr}}).severity, QVR_SEV_OK);
  ASSERT_EQ(QvrCs_GetHitCount(h, f), 1);
  EXPECT_STREQ(QvrCs_GetHitFieldText(h, f, QvrCs_GetFirstHit(h, f), kDate), "01/08/2022") << "day 19001";
  ASSERT_EQ(s.search({{kDate, QVR_OP_EQ, "01/09/2022", nullptr}}).severity, QVR_SEV_OK);
  EXPECT_EQ(s.sortedHits(), Lines{"A-1001 1001 P"});
  ASSERT_EQ(s.search({{kDate, QVR_OP_BETWEEN, "01/17/2022", "01/28/2022"}}).severity, QVR_SEV_OK);
  EXPECT_EQ(s.sortedHits(), (Lines{"A-1001 1001 A", "A-1001 1001 T", "A-1001 1001 U"}));
  ASSERT_EQ(s.search({{kDate, QVR_OP_LE, "01/09/2022", nullptr}, {kAccount, QVR_OP_EQ, "A-1001", nullptr}}).severity,
            QVR_SEV_OK);
  EXPECT_EQ(s.sortedHits(), (Lines{"A-1001 1001 L", "A-1001 1001 P"}));
  ASSERT_EQ(s.search({{kDate, QVR_OP_GE, "01/27/2022", nullptr}}).severity, QVR_SEV_OK);
  EXPECT_EQ(s.sortedHits(), (Lines{"A-1001 1001 T", "A-1001 1001 U"}));
  // The date is each group's segment date: its condition goes into the room
  // the WHERE text keeps for it in front, which a NOT BETWEEN of a field
  // without a map type of its own (the condition written twice) overflows.
  int32_t at[2] = {-1, -1};
  for (int i = 0; i < f->fieldCount; ++i) f->criteria[i].value1 = f->criteria[i].value2 = nullptr;
  char notThatDay[] = "01/08/2022";
  f->criteria[kDate].op = QVR_OP_NE;
  f->criteria[kDate].value1 = notThatDay;
  QvrResult r = QvrCs_SearchFolder(h, f, 0, 0, nullptr, nullptr, nullptr, at);
  EXPECT_EQ(r.severity, QVR_SEV_BAD_CRITERION);
  EXPECT_EQ(r.reason, QVR_REASON_VALUE_TOO_LONG);
  EXPECT_EQ(at[0], kDate);
  EXPECT_EQ(s.sortedHits(), (Lines{"A-1001 1001 T", "A-1001 1001 U"})) << "the old hits stay";

  // OR joins the conditions.
  ASSERT_EQ(s.search({{kCustomer, QVR_OP_EQ, "1002", nullptr}, {kAmount, QVR_OP_GT, "400", nullptr}}, true).severity,
            QVR_SEV_OK);
  EXPECT_EQ(s.sortedHits(), (Lines{"A-1002 1002 L", "A-1003 1003 L"}));

  // Criterion errors stop the search before anything is sent; the hits stay.
  r = s.search({{kCustomer, QVR_OP_EQ, "lots", nullptr}});
  EXPECT_EQ(r.severity, QVR_SEV_BAD_CRITERION);
  EXPECT_EQ(r.reason, QVR_REASON_BAD_INTEGER);
  EXPECT_EQ(insertText(r, 0), "lots");
  EXPECT_EQ(QvrCs_GetHitCount(h, f), 2);
  r = s.search({{kCustomer, QVR_OP_BETWEEN, "1003", "1001"}});
  EXPECT_EQ(r.severity, QVR_SEV_BAD_CRITERION);
  EXPECT_EQ(r.reason, QVR_REASON_BETWEEN_REVERSED);
  r = s.search({{kAmount, QVR_OP_LIKE, "5", nullptr}});
  EXPECT_EQ(r.severity, QVR_SEV_BAD_CRITERION);
  EXPECT_EQ(r.reason, QVR_REASON_OPERATOR_NOT_ALLOWED);
  r = s.search({});
  EXPECT_EQ(r.severity, QVR_SEV_BAD_CRITERION);
  EXPECT_EQ(r.reason, QVR_REASON_NO_CRITERIA);

  // Walk, sort and format the hit list.
  t_clears = t_batches = 0;
  ASSERT_EQ(s.search({{kAccount, QVR_OP_LIKE, "A-100%", nullptr}}).severity, QVR_SEV_OK);
  EXPECT_EQ(t_clears, 1);
  EXPECT_EQ(t_batches, 7) << "the batch callback sees every hit";
  ASSERT_EQ(QvrCs_GetHitCount(h, f), 7);
  int walked = 0;
  for (QvrHit* x = QvrCs_GetLastHit(h, f); x != nullptr; x = QvrCs_GetPrevHit(x)) ++walked;
  EXPECT_EQ(walked, 7);
  // Highest customer first, then the highest amount; a group without an
  // amount compares equal on it, so those hits keep their order.
  const QvrSortEntry byCustomerThenAmount[] = {{kCustomer, 0}, {kAmount, 0}};
  QvrCs_SortHits(h, f, 2, byCustomerThenAmount, nullptr, nullptr);
  Lines sortedRows;
  for (QvrHit* x = QvrCs_GetFirstHit(h, f); x != nullptr; x = QvrCs_GetNextHit(x)) {
    std::string row = s.text(x, kCustomer) + " ";
    row += s.text(x, kAmount) + " ";
    row += QvrCs_GetHitDocType(x);
    sortedRows.push_back(row);
  }
  EXPECT_EQ(sortedRows, (Lines{"1003 500,00 L", "1002 99,95 L", "1001 40,00 P", "1001 12,50 L", "1001  A", "1001  T",
                               "1001  U"}));
  char line[256] = {};
  QvrCs_FormatHitLine(h, f, QvrCs_GetFirstHit(h, f), line, sizeof line - 1);
  EXPECT_STREQ(line, "A-1003 500,00") << "the summary fields, each without its trailing blanks";
  QvrCs_FormatHitLine(h, f, QvrCs_GetFirstHit(h, f), line, 4);
  EXPECT_STREQ(line, "A-10");
  int32_t agid = 0, aid = 0;
  QvrCs_GetHitAppIds(QvrCs_GetLastHit(h, f), &agid, &aid);
  EXPECT_EQ(agid, 5003);
  EXPECT_EQ(aid, 6006);
  EXPECT_EQ(QvrCs_GetHitStorageKind(QvrCs_GetFirstHit(h, f)), 0) << "not retrieved yet";
  char* extension = QvrCs_GetHitFileExtension(s.hitOf("A-1001", 'U'));
  ASSERT_NE(extension, nullptr);
  EXPECT_STREQ(extension, "csv");
  std::free(extension);

  // Search with append: the old hits stay, documents already there are not added again.
  ASSERT_EQ(s.search({{kCustomer, QVR_OP_EQ, "1002", nullptr}}).severity, QVR_SEV_OK);
  ASSERT_EQ(s.search({{kCustomer, QVR_OP_EQ, "1003", nullptr}}, false, true).severity, QVR_SEV_OK);
  EXPECT_EQ(s.hits(), (Lines{"A-1002 1002 L", "A-1003 1003 L"}));
  ASSERT_EQ(s.search({{kCustomer, QVR_OP_BETWEEN, "1001", "1003"}, {kAmount, QVR_OP_GT, "20", nullptr}}, false, true)
                .severity,
            QVR_SEV_OK);
  // The statements and scans of customer 1001 have no amount to test.
  EXPECT_EQ(s.hits(), (Lines{"A-1002 1002 L", "A-1003 1003 L", "A-1001 1001 P", "A-1001 1001 A", "A-1001 1001 T",
                             "A-1001 1001 U"}));

  QvrCs_CloseFolder(h, f, 1);
  EXPECT_EQ(QvrCs_GetOpenFolderCount(h), 0);
  QvrCs_Logoff(h, 0);
}

INSTANTIATE_TEST_SUITE_P(Modes, EndToEnd, ::testing::Values(Mode::kLocal, Mode::kRemote), modeName);

}  // namespace
}  // namespace ostrell::test::e2e
