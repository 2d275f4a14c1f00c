// The request layer's side of message reporting and the bulk requests on
// local sessions: the System Log load and drop by the call bracket, request
// 91 served in-process, the in-process bulk operations and their absence,
// and the query services.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tav/cs/rt/qvrreport.h"
#include "tav/cs/wire/qvrbulk.h"
#include "tav/cs/wire/qvrsyslog.h"

namespace {

// ---- Query support ------------------------------------------------------------

TEST(QuerySupportTest, SqueezeBlanksLeavesQuotedValuesAlone) {
  // A run of blanks outside quotes shrinks to a single one, also at the start and end of the text.
  // A quote that is never closed protects everything after it.
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"a   b", "a b"},
      {"WHERE  name = 'A   B'   AND\t\tx", "WHERE name = 'A   B' AND\tx"},
      {"x = 'open  quote", "x = 'open  quote"},
      {"  lead and trail  ", " lead and trail "},
      {"''  ''", "'' ''"},
      {"", ""},
  };
  for (const Case& c : cases) {
    std::string text = c.in;
    // Works in place, so a writable copy is needed. The std::string keeps its old length
    // afterwards, which is why the result is compared as a C string up to its new terminator.
    QvrReq_SqueezeBlanks(text.data());
    EXPECT_STREQ(text.c_str(), c.out) << c.in;
  }
  // A null text must simply be accepted.
  QvrReq_SqueezeBlanks(nullptr);
}

// A group with a number field, a string field and three applications known by their aliases. Its
// pointers lead into the object itself, so a copy would still refer to the original's arrays.
struct GroupFixture {
  QvrAppGroupField fields[2] = {};
  QvrAppInfo apps[3] = {};
  QvrAppGroupInfo group = {};
  // Runs parallel to fields: entry 0 is read as a number and entry 1 as a string.
  QvrValue values[2] = {};
  QvrDocRecord doc = {};
  char a[8] = "100";
  char b[8] = "200";
  char c[8] = "BANK";

  GroupFixture() {
    fields[0].type = 'I';
    fields[1].type = 'S';
    apps[0].alias = a;
    apps[1].alias = b;
    apps[2].alias = c;
    group.fieldCount = 2;
    group.fields = fields;
    group.appCount = 3;
    group.apps = apps;
    doc.values = values;
  }
};

TEST(QuerySupportTest, HitApplicationFollowsTheApplicationField) {
  GroupFixture f;
  // The number 200 has to match the alias text "200", so the second application is the hit.
  f.values[0].i = 200;
  EXPECT_EQ(QvrReq_FindHitApplication(&f.group, 0, &f.doc), &f.apps[1]);
  // A separate array with the same letters as the alias, so the match must compare the text and
  // not the pointers.
  static char bank[] = "BANK";
  f.values[1].s = bank;
  EXPECT_EQ(QvrReq_FindHitApplication(&f.group, 1, &f.doc), &f.apps[2]);
  f.values[0].i = 300;  // no application has this identifier
  EXPECT_EQ(QvrReq_FindHitApplication(&f.group, 0, &f.doc), nullptr);
  // Not a field of the group: the first application.
  EXPECT_EQ(QvrReq_FindHitApplication(&f.group, 5, &f.doc), &f.apps[0]);
  // One application: every hit belongs to it.
  f.group.appCount = 1;
  // The value is still 300, which matches no alias. A single application is therefore returned
  // without comparing.
  EXPECT_EQ(QvrReq_FindHitApplication(&f.group, 0, &f.doc), &f.apps[0]);
  f.group.appCount = 0;
  EXPECT_EQ(QvrReq_FindHitApplication(&f.group, 0, &f.doc), nullptr);
}

// ---- Local sessions ----------------------------------------------------------

struct Seen {
  int opens = 0;
  int frees = 0;
  std::vector<std::string> storedTexts;
  std::vector<std::string> searchFailures;
  int bulkRuns = 0;
  // Starts at -1 because 0 and 1 are both valid results.
  int ownership = -1;
  bool hadNoteUid = false;
  int32_t noteUid = 0;
};
// The registered functions have no cookie parameter, so they reach the current test's record
// through this pointer. It is set from SetUp to TearDown.
Seen* g_seen = nullptr;

// Stands in for opening the System Log group and counts the calls. It returns one application and
// no storage set.
QvrReqRc openGroup(QvrSession*, QvrAppGroupInfo** group, QvrStorageSetInfo** set) {
  ++g_seen->opens;
  // Allocated as a decode would: the layer's release frees them.
  auto* g = static_cast<QvrAppGroupInfo*>(std::calloc(1, sizeof(QvrAppGroupInfo)));
  g->appCount = 1;
  g->apps = static_cast<QvrAppInfo*>(std::calloc(1, sizeof(QvrAppInfo)));
  g->apps[0].alias = strdup("TXT");
  g->apps[0].docCompType = 'O';
  *group = g;
  *set = nullptr;
  return QVR_RC_OK;
}

// Counts the release and passes it on to the layer's own function. That function comes from a
// freshly filled table; the registered table holds this one, so calling through it would never
// end.
void freeGroup(QvrAppGroupInfo* group, QvrStorageSetInfo* set) {
  ++g_seen->frees;
  QvrMsgRequestOps ops{};
  QvrReq_FillMessageRequestOps(&ops);
  ops.freeSystemLogGroup(group, set);
}

QvrReqRc storeDoc(QvrSession*, QvrAppGroupInfo*, QvrStorageSetInfo*, QvrValue* values, QvrDocLocator*, char, uint8_t,
                  QvrProducerFn) {
  // Entry 4 holds the finished message text. It is copied here because the record has to last
  // until the test's checks.
  g_seen->storedTexts.emplace_back(values[4].s);
  return QVR_RC_OK;
}

// Records how the in-process retrieval was called. The uid is copied at once, and a null pointer
// is noted separately so that "no uid" differs from uid 0.
QvrReqRc bulkRun(QvrSession*, int ownership, int, const int32_t* noteUid, QvrNextDocFn, QvrBulkDocFn,
                 QvrCompressNoticeFn, QvrDataFn) {
  ++g_seen->bulkRuns;
  g_seen->ownership = ownership;
  g_seen->hadNoteUid = noteUid != nullptr;
  if (noteUid != nullptr) g_seen->noteUid = *noteUid;
  return QVR_RC_OK;
}

QvrReqRc failingSearch(QvrSession*, int, QvrTextSearchTerm*, QvrNextDocFn, QvrTextHitFn) { return QVR_RC_NO_MEMORY; }

// Takes the session's messages; the cookie is the Seen record itself, so no global is needed here.
int recordPrint(void* cookie, const char* text) {
  static_cast<Seen*>(cookie)->searchFailures.emplace_back(text);
  return 0;
}

class LocalRequestsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_seen = &seen_;
    QvrReq_RegisterMessageReporting();
    QvrMsgRequestOps ops{};
    // Fills in the layer's defaults first, so that the three functions replaced next are the only
    // differences. Filling afterwards would overwrite them.
    QvrReq_FillMessageRequestOps(&ops);
    ops.openSystemLogGroup = &openGroup;
    ops.storeDocument = &storeDoc;
    ops.freeSystemLogGroup = &freeGroup;
    QvrMsg_RegisterRequestOps(&ops);
    session_ = std::make_unique<QvrSession>();
    session_->info.protocol = QVR_PROTOCOL_LOCAL;
    session_->info.optionFlags = QVR_OPT_NO_LOCAL_DB | QVR_OPT_NO_STORAGE | QVR_OPT_REPORT_ALWAYS;
    std::strcpy(session_->serverName, "LOCAL");
  }
  void TearDown() override {
    // Comes first because closing may release an open group through freeGroup(), which needs both
    // the registered table and g_seen.
    QvrMsg_CloseSystemLog();
    QvrMsg_RegisterRequestOps(nullptr);
    QvrReq_RegisterSystemLog(nullptr);
    QvrReq_RegisterInProcessBulk(nullptr);
    g_seen = nullptr;
  }

  Seen seen_;
  std::unique_ptr<QvrSession> session_;
};

TEST_F(LocalRequestsTest, BracketLoadsTheSystemLogAndRequest91StoresLocally) {
  QvrMsgParm parm{};
  QvrMsg_SetParmText(&parm, "peer");
  // A single call takes the whole path: it enters the bracket, opens the group, stores the text
  // and leaves again. The insert "peer" is worked into the message, giving "Login: peer".
  ASSERT_EQ(QvrReq_SendLogMessage(session_.get(), QVR_MSG_LOGIN, 1, &parm, nullptr, 'D', nullptr), QVR_RC_OK);
  EXPECT_EQ(seen_.opens, 1);
  ASSERT_EQ(seen_.storedTexts.size(), 1u);
  EXPECT_EQ(seen_.storedTexts[0], "Login: peer");
  // The last caller leaving the bracket dropped the group again.
  EXPECT_EQ(seen_.frees, 1);
  // Together with the caller count of 0 this shows that the bracket left no trace, so the next
  // request would load the group anew.
  EXPECT_EQ(session_->info.optionFlags & QVR_OPT_SYSLOG_OPEN, 0u);
  EXPECT_EQ(session_->info.localCallers, 0);
}

TEST_F(LocalRequestsTest, BulkRequestsRunInProcess) {
  QvrLogonInfo logon{};
  logon.uid = 1234;
  session_->logonInfo = &logon;
  session_->info.optionFlags |= QVR_OPT_NO_SYSLOG;
  QvrInProcessBulkOps ops{};
  ops.bulkRetrieve = &bulkRun;
  QvrReq_RegisterInProcessBulk(&ops);
  // The uid handed to the retrieval is the one from the session's logon data, 1234.
  EXPECT_EQ(QvrReq_BulkRetrieve(session_.get(), 1, 'Y', nullptr, nullptr, nullptr, nullptr), QVR_RC_OK);
  EXPECT_EQ(seen_.bulkRuns, 1);
  EXPECT_EQ(seen_.ownership, 0);
  EXPECT_TRUE(seen_.hadNoteUid);
  EXPECT_EQ(seen_.noteUid, 1234);
  // From here both the server mode bit and the arguments differ from the first call: ownership
  // changes from 0 to 1 and no uid is passed.
  session_->info.optionFlags |= QVR_OPT_SERVER_MODE;
  EXPECT_EQ(QvrReq_BulkRetrieve(session_.get(), 0, 'N', nullptr, nullptr, nullptr, nullptr), QVR_RC_OK);
  EXPECT_EQ(seen_.ownership, 1);
  EXPECT_FALSE(seen_.hadNoteUid);
  // The logon record lives on this function's stack, while the session lasts until the fixture is
  // destroyed, so the pointer must be taken back first.
  session_->logonInfo = nullptr;
}

TEST_F(LocalRequestsTest, FailedLocalSearchIsReportedAndMissingPartsFailLoudly) {
  session_->info.optionFlags |= QVR_OPT_NO_SYSLOG;
  session_->msgCallback = &recordPrint;
  session_->msgCallbackCookie = &seen_;
  QvrInProcessBulkOps ops{};
  // Only the text search is supplied. The bulk retrieval entry stays null, which the last call of
  // this test relies on.
  ops.textSearch = &failingSearch;
  QvrReq_RegisterInProcessBulk(&ops);
  EXPECT_EQ(QvrReq_BulkTextSearch(session_.get(), nullptr, nullptr, nullptr), QVR_RC_NO_MEMORY);
  ASSERT_EQ(seen_.searchFailures.size(), 1u);
  // rfind() with position 0 can match at the start alone, so this checks the beginning of the
  // message and leaves the rest open.
  EXPECT_EQ(seen_.searchFailures[0].rfind("BulkTextSearch Failed", 0), 0u);

  // The two calls below have nothing to run them, so they must return a failure and name the
  // missing part on stderr. The capture is ended before the checks, so their own output is not
  // swallowed.
  testing::internal::CaptureStderr();
  EXPECT_EQ(QvrReq_RetrieveNamedObject(session_.get(), "/x", nullptr), QVR_RC_FAILURE);
  EXPECT_EQ(QvrReq_BulkRetrieve(session_.get(), 0, 'N', nullptr, nullptr, nullptr, nullptr), QVR_RC_FAILURE);
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("file delivery is not available"), std::string::npos) << said;
  EXPECT_NE(said.find("bulk retrieval engine is not available"), std::string::npos) << said;
  EXPECT_EQ(session_->callOwner, 0u);  // every bracket was closed
}

}  // namespace
