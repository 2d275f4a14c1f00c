// One script of programming-interface calls, as the end-user client makes
// them: log on, find documents, read them, annotate them, store and change
// them, print them, log off. The same script runs on a local archive and
// against a protocol peer serving the same archive; both must answer alike.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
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
#include "tests/support/archive/archive_builder.h"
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
  // (The typed day lies in the scans' segment; see the disabled test below
  // for a day that does not.)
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

// The folder's date is each group's segment date: a "later than" or "earlier
// than" search must look into the segments that lie wholly on that side of
// the typed day (the scans, days 19020 and 19021, are in a segment of their
// own; the invoices lie on days 19000 to 19003).
TEST_P(EndToEnd, OpenEndedDateSearchesLookIntoEverySegment) {
  QvrHandle* h = nullptr;
  ASSERT_EQ(logOn("CLERK1", "clerk1", &h).severity, QVR_SEV_OK);
  Script s(h, remote());
  ASSERT_NO_FATAL_FAILURE(s.openFolder());
  ASSERT_EQ(s.search({{kDate, QVR_OP_GT, "01/17/2022", nullptr}}).severity, QVR_SEV_OK);
  EXPECT_EQ(s.sortedHits(), (Lines{"A-1001 1001 T", "A-1001 1001 U"}));
  ASSERT_EQ(s.search({{kDate, QVR_OP_LT, "01/17/2022", nullptr}}).severity, QVR_SEV_OK);
  EXPECT_EQ(s.sortedHits(),
            (Lines{"A-1001 1001 L", "A-1001 1001 P", "A-1002 1002 L", "A-1003 1003 L"}));
  QvrCs_Logoff(h, 0);
}

// ---- Documents, resources, large objects, notes, views, named queries --------------------

// The note of the document with the text, or NULL.
QvrNote* noteWithText(QvrOpenDoc* doc, const char* text) {
  for (QvrNote* n = QvrCs_GetFirstNote(doc); n != nullptr; n = QvrCs_GetNextNote(n)) {
    if (n->text != nullptr && std::strcmp(n->text, text) == 0) return n;
  }
  return nullptr;
}

Lines viewNames(QvrOpenDoc* doc) {
  std::vector<QvrViewEntry> entries(static_cast<size_t>(QvrCs_GetViewCount(doc)));
  QvrCs_ListViewNames(doc, entries.data());
  Lines out;
  for (const QvrViewEntry& e : entries) out.push_back(std::string(e.name) + (e.applicationView ? " (app)" : ""));
  return out;
}

Lines queryNames(QvrFolder* f) {
  std::vector<QvrQueryName> names(static_cast<size_t>(QvrCs_GetNamedQueryCount(f)));
  QvrCs_ListNamedQueries(f, names.data());
  Lines out;
  for (const QvrQueryName& n : names) out.push_back(std::string(n.name) + (n.isPublic ? " (public)" : ""));
  return out;
}

TEST_P(EndToEnd, DocumentsOfEveryKindWithResourcesAndParts) {
  QvrHandle* h = nullptr;
  ASSERT_EQ(logOn("CLERK1", "clerk1", &h).severity, QVR_SEV_OK);
  Script s(h, remote());
  ASSERT_NO_FATAL_FAILURE(s.openFolder());
  QvrFolder* f = s.folder();
  ASSERT_EQ(s.search({{kAccount, QVR_OP_LIKE, "A-100", nullptr}}).severity, QVR_SEV_OK);
  ASSERT_EQ(QvrCs_GetHitCount(h, f), 7);

  struct Kind {
    char hitType;
    size_t document;
    char docType;
  } kinds[] = {{'L', kInvoiceText, QVR_DOC_LINE},
               {'P', kInvoicePdf, QVR_DOC_PDF},
               {'A', kStatementAfp, QVR_DOC_AFP},
               {'T', kScanTiff, QVR_DOC_TIFF},
               {'U', kAttachment, QVR_DOC_USER}};
  for (const Kind& k : kinds) {
    SCOPED_TRACE(k.hitType);
    QvrHit* hit = s.hitOf("A-1001", k.hitType);
    ASSERT_NE(hit, nullptr);
    EXPECT_EQ(QvrCs_FindOpenDocForHit(h, hit), nullptr);
    QvrOpenDoc* doc = nullptr;
    EXPECT_EQ(s.open(hit, &doc), model().documents[k.document].data) << "stored compressed or not, as loaded";
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->docType, k.docType);
    EXPECT_EQ(QvrCs_GetDocHit(doc), hit);
    EXPECT_EQ(QvrCs_GetDocFolder(doc), f);
    EXPECT_EQ(QvrCs_FindOpenDocForHit(h, hit), doc);
    EXPECT_EQ(QvrCs_GetHitStorageKind(hit), 1) << "served from the cache";
    EXPECT_EQ(QvrCs_HitMayView(hit), 1);
    EXPECT_EQ(QvrCs_DocHasPageIndex(doc), 0);
    char* extension = QvrCs_GetDocFileExtension(doc);
    if (k.docType == QVR_DOC_USER) {
      ASSERT_NE(extension, nullptr);
      EXPECT_STREQ(extension, "csv");
    } else {
      EXPECT_EQ(extension, nullptr);
    }
    std::free(extension);
    t_bytes.clear();
    EXPECT_EQ(QvrCs_RetrieveDocResources(doc, collect, nullptr).severity, QVR_SEV_OK);
    if (k.docType == QVR_DOC_AFP) {
      EXPECT_EQ(doc->hasResources, 1);
      EXPECT_EQ(t_bytes, resourceData()) << "the statement's resource group";
      ASSERT_NE(doc->resourceGroup, nullptr);
      EXPECT_EQ(doc->resourceGroup->resourceId, 1);
      EXPECT_EQ(doc->resourceGroup->agid, 5002);
    } else {
      EXPECT_EQ(doc->hasResources, 0);
      EXPECT_EQ(t_bytes, "") << "nothing to fetch";
    }
  }
  ASSERT_EQ(QvrCs_GetOpenDocCount(h), 5);
  // The line-data invoice carries its application's display options.
  QvrOpenDoc* text = QvrCs_GetFirstOpenDoc(h);
  EXPECT_EQ(text->carriageControl, 'A');
  EXPECT_EQ(text->codePage, 1252u);
  EXPECT_EQ(text->recordFormat, 'S') << "records ended by a delimiter are read as a stream";
  EXPECT_FLOAT_EQ(text->pageWidth, 8.5f);

  // A large object: part 0 comes with the opening, behind its page index,
  // the other parts one by one.
  QvrHit* largeHit = s.hitOf("A-1003", 'L');
  ASSERT_NE(largeHit, nullptr);
  QvrOpenDoc* large = nullptr;
  EXPECT_EQ(s.open(largeHit, &large), largeParts()[0]) << "the page index is not the program's data";
  ASSERT_NE(large, nullptr);
  ASSERT_EQ(QvrCs_DocHasPageIndex(large), 1);
  EXPECT_EQ(large->partCount, 4);
  EXPECT_EQ(large->pagesPerPart, 2);
  std::string whole = t_bytes;
  for (int32_t part = 1; part < 4; ++part) {
    t_bytes.clear();
    const QvrResult r = QvrCs_RetrieveDocPart(large, part, collect, nullptr);
    ASSERT_EQ(r.severity, QVR_SEV_OK) << part << " " << r.reason;
    EXPECT_EQ(t_bytes, largeParts()[static_cast<size_t>(part)]);
    whole += t_bytes;
  }
  EXPECT_EQ(whole, largeDocument());
  QvrResult r = QvrCs_RetrieveDocPart(large, 4, collect, nullptr);
  EXPECT_EQ(r.severity, QVR_SEV_ERROR);
  EXPECT_EQ(r.reason, QVR_REASON_BAD_PART);
  const char* group = QvrCs_GetFirstPageIndexName(large);
  ASSERT_NE(group, nullptr);
  EXPECT_STREQ(group, "ACCOUNT");
  EXPECT_EQ(QvrCs_GetNextPageIndexName(large), nullptr);
  const QvrPageIndexValue* item = QvrCs_FindPageIndexName(large, "ACCOUNT");
  ASSERT_NE(item, nullptr);
  EXPECT_STREQ(item->text, "A-1003");
  EXPECT_EQ(item->startPage, 1u);
  EXPECT_EQ(item->value, 9u);

  // Closing the folder closes its documents.
  QvrCs_CloseFolder(h, f, 1);
  EXPECT_EQ(QvrCs_GetOpenDocCount(h), 0);
  QvrCs_Logoff(h, 0);
}

TEST_P(EndToEnd, NotesViewsAndNamedQueries) {
  QvrResult r{};
  QvrHandle* h = nullptr;
  ASSERT_EQ(logOn("CLERK1", "clerk1", &h).severity, QVR_SEV_OK);
  Script s(h, remote());
  ASSERT_NO_FATAL_FAILURE(s.openFolder());
  ASSERT_EQ(s.search({{kCustomer, QVR_OP_EQ, "1001", nullptr}, {kAmount, QVR_OP_LT, "20", nullptr}}).severity,
            QVR_SEV_OK);
  QvrHit* hit = s.hitOf("A-1001", 'L');
  ASSERT_NE(hit, nullptr);
  EXPECT_EQ(QvrCs_GetHitNoteState(h, hit), 'Y');
  QvrOpenDoc* doc = nullptr;
  s.open(hit, &doc);
  ASSERT_NE(doc, nullptr);

  // Notes: the archive's two and the installation's two live client notes,
  // then one added and deleted.
  ASSERT_EQ(QvrCs_RetrieveNotes(doc).severity, QVR_SEV_OK);
  const int32_t before = QvrCs_GetNoteCount(doc);
  EXPECT_EQ(before, 4);
  for (const char* text : {"Checked against the ledger", "Customer called about this one", "Client note 1",
                           "Client note 3"}) {
    EXPECT_NE(noteWithText(doc, text), nullptr) << text;
  }
  EXPECT_EQ(noteWithText(doc, "Client note 2"), nullptr) << "deleted";
  EXPECT_EQ(QvrCs_DocMayAddNote(doc), 1);
  ASSERT_EQ(QvrCs_AddNote(doc, 0, 1, 10, 20, 30, 'R', "Seen by the end-to-end script").severity, QVR_SEV_OK);
  EXPECT_EQ(QvrCs_GetNoteCount(doc), before + 1);
  QvrNote* note = QvrCs_GetFirstNote(doc);
  ASSERT_NE(note, nullptr);
  EXPECT_STREQ(note->text, "Seen by the end-to-end script") << "newest first";
  EXPECT_STREQ(note->user, "CLERK1");
  EXPECT_EQ(note->colour, 'R');
  EXPECT_EQ(note->isPublic, 0);
  // The archive behind the peer is a local archive, which cannot change a
  // note in place: moving or rewriting one is refused (9, 24) in both runs,
  // and the note keeps its place, colour and text.
  EXPECT_EQ(QvrCs_DocMayUpdateNote(doc), 1);
  r = QvrCs_MoveNote(note, 40, 50, 'G');
  EXPECT_EQ(r.severity, QVR_SEV_ERROR);
  EXPECT_EQ(r.reason, QVR_REASON_NOTE_CHANGE_FAILED);
  r = QvrCs_UpdateGraphicNote(note, 40, 50, "Seen and changed", nullptr, 0);
  EXPECT_EQ(r.severity, QVR_SEV_ERROR);
  EXPECT_EQ(r.reason, QVR_REASON_NOTE_CHANGE_FAILED);
  EXPECT_STREQ(note->text, "Seen by the end-to-end script");
  QvrCs_CloseDoc(doc);
  // The archive kept the note.
  s.open(hit, &doc);
  ASSERT_EQ(QvrCs_RetrieveNotes(doc).severity, QVR_SEV_OK);
  EXPECT_EQ(QvrCs_GetNoteCount(doc), before + 1);
  note = noteWithText(doc, "Seen by the end-to-end script");
  ASSERT_NE(note, nullptr);
  EXPECT_EQ(note->position[0], 10);
  EXPECT_EQ(note->position[1], 20);
  EXPECT_EQ(note->position[2], 30);
  EXPECT_EQ(note->colour, 'R');
  EXPECT_EQ(note->isPublic, 0);
  EXPECT_STREQ(note->user, "CLERK1");
  ASSERT_EQ(QvrCs_DeleteNote(note).severity, QVR_SEV_OK);
  EXPECT_EQ(note->deleted, 1);
  EXPECT_EQ(QvrCs_GetActiveNoteCount(doc), before);
  QvrCs_CloseDoc(doc);
  s.open(hit, &doc);
  ASSERT_EQ(QvrCs_RetrieveNotes(doc).severity, QVR_SEV_OK);
  EXPECT_EQ(QvrCs_GetActiveNoteCount(doc), before) << "deleted at the archive";
  note = noteWithText(doc, "Seen by the end-to-end script");
  EXPECT_TRUE(note == nullptr || note->deleted == 1);

  // Logical views: the application's and the user's; a new one saved and selected.
  EXPECT_EQ(viewNames(doc), (Lines{"Standard (app)", "Mine"}));
  EXPECT_EQ(QvrCs_DocMaySaveViews(doc), 1);
  QvrViewSettings view{};
  std::strcpy(view.name, "Wide");
  view.zoom = 150;
  view.fieldOrderCount = -1;
  r = QvrCs_SaveView(doc, &view);
  ASSERT_EQ(r.severity, QVR_SEV_OK) << r.reason;
  EXPECT_EQ(viewNames(doc), (Lines{"Standard (app)", "Mine", "Wide"}));
  QvrCs_CloseFolder(h, s.folder(), 1);
  ASSERT_NO_FATAL_FAILURE(s.openFolder());
  ASSERT_EQ(s.search({{kCustomer, QVR_OP_EQ, "1001", nullptr}, {kAmount, QVR_OP_LT, "20", nullptr}}).severity,
            QVR_SEV_OK);
  hit = s.hitOf("A-1001", 'L');
  ASSERT_NE(hit, nullptr);
  s.open(hit, &doc);
  EXPECT_EQ(viewNames(doc), (Lines{"Standard (app)", "Mine", "Wide"})) << "kept by the archive";
  const QvrViewEntry wide{"Wide", 0};
  ASSERT_EQ(QvrCs_SelectView(doc, &wide, nullptr), 1);
  EXPECT_STREQ(doc->view.name, "Wide");
  EXPECT_EQ(doc->view.zoom, 150);

  // Named queries: the user's private ones and the public ones; a new one
  // saved, loaded into the criteria, and deleted.
  QvrFolder* f = s.folder();
  EXPECT_EQ(queryNames(f), (Lines{"My accounts", "All of 2022 (public)"}));
  QvrQueryCriteria block{};
  std::strcpy(block.name, "Big invoices");
  block.fields[kCustomer] = {QVR_OP_GE, "1002", nullptr, 4, 0};
  block.fields[kAmount] = {QVR_OP_BETWEEN, "50", "1000", 2, 4};
  ASSERT_EQ(QvrCs_SaveNamedQuery(h, f, &block).severity, QVR_SEV_OK);
  block.isPublic = 1;
  r = QvrCs_SaveNamedQuery(h, f, &block);
  EXPECT_EQ(r.severity, QVR_SEV_ERROR);
  EXPECT_EQ(r.reason, QVR_REASON_NAMED_QUERY_REFUSED) << "no public queries in this folder";
  QvrCs_CloseFolder(h, f, 1);
  ASSERT_NO_FATAL_FAILURE(s.openFolder());
  f = s.folder();
  EXPECT_EQ(queryNames(f), (Lines{"My accounts", "All of 2022 (public)", "Big invoices"})) << "in the order kept";
  QvrQueryCriteria loaded{};
  const QvrQueryName big{"Big invoices", 0};
  ASSERT_EQ(QvrCs_LoadNamedQuery(f, &big, &loaded), 1);
  auto value = [](const char* v, int32_t n) { return std::string(v, static_cast<size_t>(n)); };
  EXPECT_EQ(loaded.fields[kCustomer].op, QVR_OP_GE);
  EXPECT_EQ(value(loaded.fields[kCustomer].value1, loaded.fields[kCustomer].length1), "1002");
  EXPECT_EQ(loaded.fields[kAmount].op, QVR_OP_BETWEEN);
  EXPECT_EQ(value(loaded.fields[kAmount].value2, loaded.fields[kAmount].length2), "1000");
  EXPECT_EQ(loaded.fields[kAccount].length1, 0);
  // The loaded query searches as typed.
  ASSERT_EQ(s.search({{kCustomer, QVR_OP_GE, "1002", nullptr}, {kAmount, QVR_OP_BETWEEN, "50", "1000"}}).severity,
            QVR_SEV_OK);
  EXPECT_EQ(s.sortedHits(), (Lines{"A-1002 1002 L", "A-1003 1003 L"}));
  ASSERT_EQ(QvrCs_DeleteNamedQuery(h, f, &big).severity, QVR_SEV_OK);
  const QvrQueryName theirs{"All of 2022", 1};
  r = QvrCs_DeleteNamedQuery(h, f, &theirs);
  EXPECT_EQ(r.severity, QVR_SEV_ERROR);
  EXPECT_EQ(r.reason, QVR_REASON_NAMED_QUERY_REFUSED);
  QvrCs_CloseFolder(h, f, 1);
  ASSERT_NO_FATAL_FAILURE(s.openFolder());
  EXPECT_EQ(queryNames(s.folder()), (Lines{"My accounts", "All of 2022 (public)"}));
  QvrCs_Logoff(h, 0);
}

// ---- Store, find, change and delete; printing -------------------------------------------

TEST_P(EndToEnd, StoreFindUpdateDeleteAndPrint) {
  QvrHandle* h = nullptr;
  ASSERT_EQ(logOn("CLERK1", "clerk1", &h).severity, QVR_SEV_OK);
  Script s(h, remote());
  ASSERT_NO_FATAL_FAILURE(s.openFolder());
  QvrFolder* f = s.folder();

  // Store a new invoice with its index values (folder order: account,
  // customer, date, amount) and its data from a file.
  const archive::DocumentDef& fresh = model().documents[kNewInvoice];
  const std::string dataFile = work_ + "/new-invoice.txt";
  {
    FILE* out = std::fopen(dataFile.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    std::fwrite(fresh.data.data(), 1, fresh.data.size(), out);
    std::fclose(out);
  }
  FILE* data = std::fopen(dataFile.c_str(), "rb");
  ASSERT_NE(data, nullptr);
  // The store reads a decimal with a point, whatever the program's decimal character.
  const char* values[] = {"A-1004", "1004", "01/11/2022", "7.25"};
  int32_t field = -1;
  QvrResult r = QvrCs_StoreDoc(h, f, "Invoices", "INVTXT", values, 1, data, &field);
  // The archive behind both runs is a local archive, whose in-process
  // storage manager cannot append to a load object: the store fails (9, 15)
  // and nothing is stored. A value error would have named its field.
  EXPECT_EQ(r.severity, QVR_SEV_ERROR);
  EXPECT_EQ(r.reason, QVR_REASON_STORE_FAILED);
  EXPECT_EQ(field, -1);
  EXPECT_EQ(std::ftell(data), 0) << "the file is left at its start";
  std::fclose(data);
  ASSERT_EQ(s.search({{kCustomer, QVR_OP_EQ, "1004", nullptr}}).severity, QVR_SEV_OK);
  EXPECT_EQ(QvrCs_GetHitCount(h, f), 0) << "nothing was stored";
  // A value that does not fit stops the store before anything is sent.
  const char* badDate[] = {"A-1004", "1004", "13/45/2022", "7.25"};
  r = QvrCs_StoreDoc(h, f, "Invoices", "INVTXT", badDate, 1, nullptr, &field);
  EXPECT_EQ(r.severity, QVR_SEV_ERROR);
  EXPECT_EQ(r.reason, QVR_REASON_STORE_NOT_DATE);
  EXPECT_EQ(field, kDate);
  r = QvrCs_StoreDoc(h, f, "Invoices", "NOSUCHAPP", values, 1, nullptr, &field);
  EXPECT_EQ(r.severity, QVR_SEV_ERROR);
  EXPECT_EQ(r.reason, QVR_REASON_STORE_NO_APP);

  // On this archive new documents come in through the index load; the search finds them.
  ASSERT_EQ(loadRows({kNewInvoice}, "N"), "");
  ASSERT_EQ(s.search({{kCustomer, QVR_OP_EQ, "1004", nullptr}}).severity, QVR_SEV_OK);
  ASSERT_EQ(s.hits(), Lines{"A-1004 1004 L"});
  QvrHit* hit = QvrCs_GetFirstHit(h, f);
  EXPECT_STREQ(QvrCs_GetHitFieldText(h, f, hit, kAmount), "7,25");
  EXPECT_STREQ(QvrCs_GetHitFieldText(h, f, hit, kDate), "01/11/2022");
  QvrOpenDoc* doc = nullptr;
  EXPECT_EQ(s.open(hit, &doc), fresh.data);
  QvrCs_CloseDoc(doc);

  // Its index values change at the archive; the hit is replaced in place.
  EXPECT_EQ(QvrCs_HitMayUpdate(hit), 1);
  hit->programWord = 42;
  QvrHit* changed = hit;
  r = QvrCs_UpdateHitValues(h, f, &changed, kCustomer, "1014");
  ASSERT_EQ(r.severity, QVR_SEV_OK) << r.reason;
  ASSERT_NE(changed, nullptr);
  EXPECT_EQ(changed->programWord, 42);
  EXPECT_STREQ(QvrCs_GetHitFieldText(h, f, changed, kCustomer), "1014");
  EXPECT_STREQ(QvrCs_GetHitFieldText(h, f, changed, kAmount), "7,25") << "the other values stay";
  changed->programWord = 0;
  r = QvrCs_UpdateHitValues(h, f, &changed, kCustomer, "ten");
  EXPECT_EQ(r.severity, QVR_SEV_NO_CONVERT);
  EXPECT_EQ(r.reason, QVR_REASON_ENCODING);
  ASSERT_EQ(s.search({{kCustomer, QVR_OP_EQ, "1004", nullptr}}).severity, QVR_SEV_OK);
  EXPECT_EQ(QvrCs_GetHitCount(h, f), 0);
  ASSERT_EQ(s.search({{kCustomer, QVR_OP_EQ, "1014", nullptr}}).severity, QVR_SEV_OK);
  ASSERT_EQ(s.hits(), Lines{"A-1004 1014 L"});
  hit = QvrCs_GetFirstHit(h, f);
  EXPECT_EQ(s.open(hit, &doc), fresh.data) << "the same document";
  QvrCs_CloseDoc(doc);

  // Delete it. A local archive removes no rows: the delete answers a failure
  // (9, 16) and the hit stays, in both runs; a search still finds it.
  EXPECT_EQ(QvrCs_HitMayDelete(hit), 1);
  r = QvrCs_DeleteDoc(h, f, hit);
  EXPECT_EQ(r.severity, QVR_SEV_ERROR);
  EXPECT_EQ(r.reason, QVR_REASON_DELETE_FAILED);
  EXPECT_EQ(QvrCs_GetHitCount(h, f), 1);
  ASSERT_EQ(s.search({{kCustomer, QVR_OP_EQ, "1014", nullptr}}).severity, QVR_SEV_OK);
  EXPECT_EQ(s.hits(), Lines{"A-1004 1014 L"});

  // Printing on the server: a local archive has no server printers and no
  // fax or print profiles, and the peer answers from one, so both lists are
  // empty and there is no printer to print on.
  hit = QvrCs_GetFirstHit(h, f);
  EXPECT_EQ(QvrCs_HitMayPrint(hit), 1);
  EXPECT_EQ(QvrCs_LoadServerPrinters(h).severity, QVR_SEV_OK);
  EXPECT_EQ(QvrCs_GetServerPrinterCount(h), 0);
  EXPECT_EQ(QvrCs_GetFirstServerPrinter(h), nullptr);
  EXPECT_EQ(QvrCs_GetHitDefaultPrinter(h, hit), nullptr);
  EXPECT_EQ(QvrCs_LoadFaxPrintProfiles(h).severity, QVR_SEV_OK);
  EXPECT_EQ(QvrCs_GetProfileCount(h), 0);

  QvrCs_Logoff(h, 0);
  EXPECT_FALSE(QvrCs_IsLoggedOn(h));
}

// ---- Two sessions at once ----------------------------------------------------------------

// One user's round of the script on a handle of its own: search, read every
// kind of document and the large one part by part, a private note, a view
// and a private named query of its own, each checked after the document or
// folder is opened anew, and the logoff.
using LogOnFn = std::function<QvrResult(const char*, const char*, QvrHandle**)>;

void userRound(const archive::ArchiveModel& model, bool remote, const char* user, const char* password, int round,
               const LogOnFn& logOn) {
  SCOPED_TRACE(std::string(user) + " round " + std::to_string(round));
  QvrHandle* h = nullptr;
  ASSERT_EQ(logOn(user, password, &h).severity, QVR_SEV_OK);
  EXPECT_STREQ(QvrCs_GetUserInfo(h)->userId, user);
  Script s(h, remote);
  ASSERT_NO_FATAL_FAILURE(s.openFolder());
  QvrFolder* f = s.folder();
  ASSERT_EQ(s.search({{kAccount, QVR_OP_LIKE, "A-100", nullptr}}).severity, QVR_SEV_OK);
  EXPECT_EQ(s.sortedHits(), (Lines{"A-1001 1001 A", "A-1001 1001 L", "A-1001 1001 P", "A-1001 1001 T", "A-1001 1001 U",
                                   "A-1002 1002 L", "A-1003 1003 L"}));
  const QvrSortEntry byCustomer{kCustomer, 0};
  QvrCs_SortHits(h, f, 1, &byCustomer, nullptr, nullptr);
  EXPECT_EQ(s.text(QvrCs_GetFirstHit(h, f), kCustomer), "1003");

  const struct {
    char type;
    size_t document;
  } kinds[] = {{'L', kInvoiceText}, {'P', kInvoicePdf}, {'A', kStatementAfp}, {'T', kScanTiff}, {'U', kAttachment}};
  for (const auto& k : kinds) {
    QvrOpenDoc* doc = nullptr;
    QvrHit* hit = s.hitOf("A-1001", k.type);
    ASSERT_NE(hit, nullptr);
    EXPECT_EQ(s.open(hit, &doc), model.documents[k.document].data) << k.type;
    t_bytes.clear();
    EXPECT_EQ(QvrCs_RetrieveDocResources(doc, collect, nullptr).severity, QVR_SEV_OK);
    if (k.type == 'A') {
      // The group is fetched once for the library and shared by every
      // session on the same server: whichever session came first got the data.
      ASSERT_NE(doc->resourceGroup, nullptr);
      EXPECT_EQ(doc->resourceGroup->resourceId, 1);
      EXPECT_TRUE(t_bytes.empty() || t_bytes == resourceData());
    } else {
      EXPECT_EQ(t_bytes, "");
    }
  }
  QvrOpenDoc* large = nullptr;
  std::string whole = s.open(s.hitOf("A-1003", 'L'), &large);
  ASSERT_NE(large, nullptr);
  for (int32_t part = 1; part < large->partCount; ++part) {
    t_bytes.clear();
    EXPECT_EQ(QvrCs_RetrieveDocPart(large, part, collect, nullptr).severity, QVR_SEV_OK);
    whole += t_bytes;
  }
  EXPECT_EQ(whole, largeDocument());
  QvrCs_CloseAllDocs(h);

  // A private note of this user's: kept, seen again, deleted.
  const std::string noteText = std::string("Note of ") + user + " in round " + std::to_string(round);
  QvrHit* invoice = s.hitOf("A-1001", 'L');
  QvrOpenDoc* doc = nullptr;
  s.open(invoice, &doc);
  ASSERT_NE(doc, nullptr);
  ASSERT_EQ(QvrCs_RetrieveNotes(doc).severity, QVR_SEV_OK);
  const int32_t before = QvrCs_GetActiveNoteCount(doc);
  ASSERT_EQ(QvrCs_AddNote(doc, 0, 0, 1, 2, 3, 'B', noteText.c_str()).severity, QVR_SEV_OK);
  QvrCs_CloseDoc(doc);
  s.open(invoice, &doc);
  ASSERT_EQ(QvrCs_RetrieveNotes(doc).severity, QVR_SEV_OK);
  EXPECT_EQ(QvrCs_GetActiveNoteCount(doc), before + 1) << "only this user's private note is new to this user";
  QvrNote* note = noteWithText(doc, noteText.c_str());
  ASSERT_NE(note, nullptr);
  EXPECT_STREQ(note->user, user);
  EXPECT_EQ(QvrCs_DeleteNote(note).severity, QVR_SEV_OK);

  // A view of this user's on the line-data invoices.
  QvrViewSettings view{};
  std::snprintf(view.name, sizeof view.name, "View %d", round);
  view.zoom = 100 + round;
  view.fieldOrderCount = -1;
  EXPECT_EQ(QvrCs_SaveView(doc, &view).severity, QVR_SEV_OK);
  QvrCs_CloseDoc(doc);

  // A private named query of this user's.
  QvrQueryCriteria block{};
  std::snprintf(block.name, sizeof block.name, "Query of %s", user);
  block.fields[kCustomer] = {QVR_OP_EQ, "1002", nullptr, 4, 0};
  ASSERT_EQ(QvrCs_SaveNamedQuery(h, f, &block).severity, QVR_SEV_OK);
  QvrCs_CloseFolder(h, f, 1);
  ASSERT_NO_FATAL_FAILURE(s.openFolder());
  f = s.folder();
  const Lines names = queryNames(f);
  EXPECT_NE(std::find(names.begin(), names.end(), block.name), names.end());
  const char* other = std::string(user) == "CLERK1" ? "CLERK2" : "CLERK1";
  for (const std::string& n : names) EXPECT_EQ(n.find(other), std::string::npos) << "the other user's query is private";
  QvrQueryCriteria loaded{};
  const QvrQueryName mine{block.name, 0};
  ASSERT_EQ(QvrCs_LoadNamedQuery(f, &mine, &loaded), 1);
  const QvrQueryCriterion& customer = loaded.fields[kCustomer];
  EXPECT_EQ(std::string(customer.value1, static_cast<size_t>(customer.length1)), "1002");
  EXPECT_EQ(QvrCs_DeleteNamedQuery(h, f, &mine).severity, QVR_SEV_OK);

  ASSERT_EQ(s.search({{kCustomer, QVR_OP_EQ, "1002", nullptr}}).severity, QVR_SEV_OK);
  ASSERT_EQ(s.hits(), Lines{"A-1002 1002 L"});
  s.open(QvrCs_GetFirstHit(h, f), &doc);
  ASSERT_NE(doc, nullptr);
  Lines views = viewNames(doc);
  EXPECT_NE(std::find(views.begin(), views.end(), view.name), views.end()) << "this user's view was kept";
  QvrCs_Logoff(h, 0);
}

TEST_P(EndToEnd, TwoSessionsRunTheScriptAtOnceOnTwoThreads) {
  const LogOnFn logOnFn = [this](const char* user, const char* password, QvrHandle** out) {
    return logOn(user, password, out);
  };
  const archive::ArchiveModel& m = model();
  auto run = [&](const char* user, const char* password) {
    for (int round = 1; round <= 3; ++round) userRound(m, remote(), user, password, round, logOnFn);
  };
  std::thread first(run, "CLERK1", "clerk1");
  std::thread second(run, "CLERK2", "clerk2");
  first.join();
  second.join();
}

INSTANTIATE_TEST_SUITE_P(Modes, EndToEnd, ::testing::Values(Mode::kLocal, Mode::kRemote), modeName);

}  // namespace
}  // namespace ostrell::test::e2e
