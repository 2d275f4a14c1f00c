// Printers, profiles, segments, system parameters, counters and server print
// of a local session.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tav/cs/rt/qvrmsg.h"
#include "tav/cs/wire/qvrsysreq.h"
#include "tests/tav/cs/wire/local_requests_fixture.h"

namespace ostrell::wiretest {
namespace {

using ::testing::ElementsAre;

// The session, the scripted archive and the recorded messages come from the base fixture; a test
// sets the archive's data or return codes and then calls the request functions on the session.
class LocalSystemRequests : public LocalSessionTest {
 protected:
  // A result of 1 declines the record, which leaves it to the request to free; 0 takes it over,
  // and the callback's side must then free it.
  static int keepNothing(void*, void*) { return 1; }
};

TEST_F(LocalSystemRequests, PrintersAndProfilesAreEmpty) {
  int calls = 0;
  // The request passes this pointer to the callback as its first argument, so it has to outlive
  // the listing calls.
  session->callbackCookie = &calls;
  auto count = [](void* cookie, void*) {
    ++*static_cast<int*>(cookie);
    return 1;
  };
  EXPECT_EQ(QvrReq_ListPrinters(session.get(), count), QVR_RC_OK);
  EXPECT_EQ(QvrReq_ListProfiles(session.get(), count), QVR_RC_OK);
  EXPECT_EQ(calls, 0);
  QvrProfileInfo profile{};
  // With no profiles in a local session, adding and updating fail outright, while deleting reports
  // that there was nothing to find.
  EXPECT_EQ(QvrReq_AddProfile(session.get(), &profile), QVR_RC_FAILURE);
  EXPECT_EQ(QvrReq_UpdateProfile(session.get(), &profile), QVR_RC_FAILURE);
  EXPECT_EQ(QvrReq_DeleteProfile(session.get(), &profile), QVR_RC_NOT_FOUND);
}

TEST_F(LocalSystemRequests, SegmentsGoToTheCallbackOneRecordEach) {
  QvrSegmentInfo a{};
  a.agid = 5012;
  std::strcpy(a.name, "BAA1");
  a.insRows = 10;
  QvrSegmentInfo b = a;
  std::strcpy(b.name, "BAA2");
  archive.segments[5012] = {a, b};

  // Keeps the record pointers themselves, not copies, because the callback returns 0 and so
  // becomes their owner.
  struct Kept {
    std::vector<QvrSegmentInfo*> records;
  } kept;
  session->callbackCookie = &kept;
  auto keep = [](void* cookie, void* record) {
    static_cast<Kept*>(cookie)->records.push_back(static_cast<QvrSegmentInfo*>(record));
    return 0;
  };
  ASSERT_EQ(QvrReq_ListSegments(session.get(), "AGID = 5012", keep), QVR_RC_OK);
  ASSERT_EQ(kept.records.size(), 2u);
  EXPECT_STREQ(kept.records[0]->name, "BAA1");
  EXPECT_STREQ(kept.records[1]->name, "BAA2");
  // Separate addresses show that each record has its own allocation and not one reused buffer, so
  // freeing them one by one is correct.
  EXPECT_NE(kept.records[0], kept.records[1]);
  for (QvrSegmentInfo* r : kept.records) QvrReq_FreeSegmentInfo(r);

  // Records the callback declines are freed by the request (the sanitizer watches).
  EXPECT_EQ(QvrReq_ListSegments(session.get(), "agid=5012", keepNothing), QVR_RC_OK);
  // A group without segments is an empty list.
  EXPECT_EQ(QvrReq_ListSegments(session.get(), "AGID = 77", keepNothing), QVR_RC_OK);
  // Any other selection is not understood here.
  for (const char* bad : {"", "AGID = ", "AGID = 5 OR 1=1", "NAME = 'x'", "AGID = 99999999999"}) {
    // The bad selections cover an empty text, a missing number, text after a valid number, another
    // column, and a number too large for 32 bits.
    EXPECT_EQ(QvrReq_ListSegments(session.get(), bad, keepNothing), QVR_RC_FAILURE) << bad;
  }
}

TEST_F(LocalSystemRequests, SystemParametersAndCounters) {
  archive.parms = QvrSystemParms{30, 6, 600, 1, 2, 3};
  QvrSystemParms* parms = nullptr;
  ASSERT_EQ(QvrReq_GetSystemParms(session.get(), &parms), QVR_RC_OK);
  ASSERT_NE(parms, nullptr);
  EXPECT_EQ(parms->passwdExp, 30);
  EXPECT_EQ(parms->passwdMinLen, 6);
  EXPECT_EQ(parms->timeOut, 600);
  QvrReq_FreeSystemParms(parms);

  archive.parmsRc = QVR_RC_FAILURE;
  // A non-null marker that is never followed: finding null afterwards proves that the failing
  // request cleared the caller's pointer.
  parms = reinterpret_cast<QvrSystemParms*>(1);
  EXPECT_EQ(QvrReq_GetSystemParms(session.get(), &parms), QVR_RC_FAILURE);
  EXPECT_EQ(parms, nullptr);

  // Each call uses up a number, so two calls in a row must give 7 and then 8.
  int32_t id = 0;
  ASSERT_EQ(QvrReq_NextCdId(session.get(), &id), QVR_RC_OK);
  EXPECT_EQ(id, 7);
  ASSERT_EQ(QvrReq_NextCdId(session.get(), &id), QVR_RC_OK);
  EXPECT_EQ(id, 8);
  char loadId[QVR_REQ_LOAD_ID_SIZE];
  // The load id starts with the group's number in decimal: group 5012 gives "5012FAA".
  ASSERT_EQ(QvrReq_NextLoadId(session.get(), 5012, loadId), QVR_RC_OK);
  EXPECT_STREQ(loadId, "5012FAA");
}

TEST_F(LocalSystemRequests, ServerPrintFailuresAreReported) {
  QvrPrinterInfo printer{};
  struct Case {
    QvrReqRc rc;
    bool reported;
  } cases[] = {{QVR_RC_OK, false}, {QVR_RC_CANCELLED, false}, {QVR_RC_FAILURE, true}, {QVR_RC_REFUSED, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rc);
    // Without this, the message from the QVR_RC_FAILURE case would still be there for
    // QVR_RC_REFUSED, and the list would hold two entries instead of one. A cancelled print
    // returns its code but reports nothing.
    messages.clear();
    archive.serverPrintRc = c.rc;
    EXPECT_EQ(QvrReq_ServerPrintList(session.get(), &printer, "", nullptr, nullptr), c.rc);
    if (c.reported) {
      EXPECT_THAT(indexes(), ElementsAre(QVR_MSG_BULK_PRINT_FAILED));
    } else {
      EXPECT_TRUE(messages.empty());
    }
  }
}

TEST_F(LocalSystemRequests, LocalPartsNobodyRegisteredFailCleanly) {
  // The registration takes no session, so it is shared by all sessions, and whoever needs the
  // local parts after this has to register them again.
  QvrReq_RegisterLocalRequests(nullptr);
  QvrSystemParms* parms = nullptr;
  EXPECT_EQ(QvrReq_GetSystemParms(session.get(), &parms), QVR_RC_FAILURE);
  EXPECT_EQ(QvrReq_ListSegments(session.get(), "AGID = 1", keepNothing), QVR_RC_FAILURE);
  int32_t id = 0;
  EXPECT_EQ(QvrReq_NextCdId(session.get(), &id), QVR_RC_FAILURE);
  EXPECT_EQ(QvrReq_Logon(session.get(), "alice", "secret", nullptr), QVR_RC_FAILURE);
}

}  // namespace
}  // namespace ostrell::wiretest
