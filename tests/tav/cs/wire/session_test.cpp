// The call bracket: inactivity time-out (on an injected clock), the local
// archive's resources opened by the first caller and closed by the last,
// cancel from another thread, and one call at a time per session.
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tav/cs/wire/qvrsession.h"
#include "tav/cs/wire/server_records.h"

namespace {

// ---- An injected clock -----------------------------------------------------

std::atomic<int64_t> g_now{1'000'000};
// The hook takes a plain function, so the time sits in a namespace-level variable. It is atomic
// because tests with several threads run calls while this clock is installed.
int64_t fakeNow() { return g_now.load(); }

// The clock is installed without naming a session, so it is shared by the whole process. Each test
// installs it and takes it out again, and no waiting in real time is needed.
class ClockFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // Tests move the time forward or set it to negative values, so it has to be reset here or the
    // next test would start from the leftover value.
    g_now = 1'000'000;
    QvrReq_SetClock(&fakeNow);
  }
  void TearDown() override { QvrReq_SetClock(nullptr); }
};

// A zeroed session, with a logon record and system parameters when asked.
struct BareSession {
  std::unique_ptr<QvrSession> session = std::make_unique<QvrSession>();
  // logOn() makes the session point at this member. The wrapper can be neither copied (unique_ptr)
  // nor moved (declared destructor), so that pointer stays valid as long as the session does.
  QvrSystemParms parms{};

  explicit BareSession(uint16_t protocol = QVR_PROTOCOL_TCPIP) {
    std::strcpy(session->serverName, "ARCHIVE1");
    session->info.protocol = protocol;
  }
  // This body runs before the members are destroyed, so the session can still be read. The logon
  // record is freed here because logOn() allocates it separately; without logOn() the pointer is
  // still null.
  ~BareSession() { QvrReq_FreeLogonInfo(session->logonInfo); }

  // Call this at most once per session: a second call would overwrite the pointer to the first
  // logon record and leak it. Both limits are in seconds.
  void logOn(int64_t userTimeout, int64_t systemTimeout) {
    session->logonInfo = QvrReq_NewLogonInfo();
    session->logonInfo->userTimeout = userTimeout;
    parms.timeOut = systemTimeout;
    session->systemParms = &parms;
  }
  QvrSession* operator->() { return session.get(); }
  QvrSession* get() { return session.get(); }
};

// One bracketed call that does no work.
QvrReqRc call(QvrSession* s, QvrReqRc work = QVR_RC_OK) {
  // A begin that fails leaves nothing to end, so its code is returned without a matching
  // QvrReq_EndCall. Ending anyway would unbalance the bracket.
  QvrReqRc rc = QvrReq_BeginCall(s);
  if (rc != QVR_RC_OK) return rc;
  return QvrReq_EndCall(s, work);
}

// ---- Time-out ---------------------------------------------------------------

struct TimeoutCase {
  // Becomes the suffix of the generated test name, so it must be unique within the suite and
  // limited to letters, digits and underscores.
  const char* name;
  // A positive value replaces the system limit, 0 falls back to the system limit, and -1 switches
  // the check off.
  int64_t userTimeout;
  int64_t systemTimeout;
  // Added to the clock between the two calls; a negative value moves the clock back.
  int64_t secondsLater;
  QvrReqRc expected;
};

// ClockFixture already derives from ::testing::Test, so the parameter comes in through
// WithParamInterface. TestWithParam would bring in a second Test base.
class TimeoutTest : public ClockFixture, public ::testing::WithParamInterface<TimeoutCase> {};

TEST_P(TimeoutTest, SecondCallAfterAPause) {
  const TimeoutCase& c = GetParam();
  BareSession s;
  s.logOn(c.userTimeout, c.systemTimeout);
  // This call stamps the activity at 1,000,000, and the pause is measured from there. Without it
  // the second call would be the first check, which has nothing to compare with.
  ASSERT_EQ(call(s.get()), QVR_RC_OK);
  g_now += c.secondsLater;
  EXPECT_EQ(call(s.get()), c.expected);
}

// The limit itself still passes: with 600, a pause of 600 is fine and 601 times out. A clock that
// went back counts as timed out when a limit applies, but not when the user value is -1.
INSTANTIATE_TEST_SUITE_P(
    Rule, TimeoutTest,
    ::testing::Values(TimeoutCase{"UserNeverTimesOut", -1, 60, 100000, QVR_RC_OK},
                      TimeoutCase{"NoTimeoutAnywhere", 0, 0, 100000, QVR_RC_OK},
                      TimeoutCase{"UserOverridesSystemWithin", 600, 60, 100, QVR_RC_OK},
                      TimeoutCase{"UserOverridesSystemExactly", 600, 60, 600, QVR_RC_OK},
                      TimeoutCase{"UserOverridesSystemBeyond", 600, 60, 601, QVR_RC_TIMED_OUT},
                      TimeoutCase{"SystemWithin", 0, 60, 60, QVR_RC_OK},
                      TimeoutCase{"SystemBeyond", 0, 60, 61, QVR_RC_TIMED_OUT},
                      TimeoutCase{"ClockWentBack", 0, 60, -1, QVR_RC_TIMED_OUT},
                      TimeoutCase{"ClockWentBackUnchecked", -1, 60, -1000, QVR_RC_OK}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ClockFixture, TimedOutSessionStaysTimedOutUntilTheBitIsCleared) {
  BareSession s;
  // The user limit of 600 outranks the system's 60, so the 100 second pause below passes.
  s.logOn(600, 60);
  ASSERT_EQ(call(s.get()), QVR_RC_OK);
  g_now += 100;
  EXPECT_EQ(call(s.get()), QVR_RC_OK);
  // The call at +100 stamped the activity again, so the gap is 601 seconds counted from that call,
  // one over the limit.
  g_now += 601;
  EXPECT_EQ(call(s.get()), QVR_RC_TIMED_OUT);
  g_now += 1;  // even right after the failed call
  // One second has passed, far below the limit, so it is the option bit and not the elapsed time
  // that refuses this call.
  EXPECT_EQ(call(s.get()), QVR_RC_TIMED_OUT);
  EXPECT_NE(QvrReq_GetOptionBits(s.get()) & QVR_OPT_TIMED_OUT, 0u);
  // The bracket left nothing claimed behind.
  EXPECT_EQ(s->callOwner, 0u);

  QvrReq_ClearOptionBits(s.get(), QVR_OPT_TIMED_OUT);  // as logoff and disconnect do
  // The last successful call was at 1,000,100 and the clock now reads 1,000,702. That is 602
  // seconds, over the limit of 600, so passing here shows that the old stamp no longer counts
  // either.
  EXPECT_EQ(call(s.get()), QVR_RC_OK);
}

TEST_F(ClockFixture, FirstCheckOnlyStampsTheActivity) {
  BareSession s;
  s.logOn(0, 60);
  EXPECT_EQ(s->logonInfo->lastActivity, QVR_NO_ACTIVITY);
  // With no earlier activity there is nothing to measure from, so the check passes and records the
  // current time as the starting point.
  EXPECT_EQ(QvrReq_CheckTimeout(s.get()), QVR_RC_OK);
  EXPECT_EQ(s->logonInfo->lastActivity, g_now.load());
}

TEST_F(ClockFixture, NoCheckWithoutLogonOrSystemParametersOrInServerMode) {
  BareSession withoutLogon;
  g_now = -5;  // a clock that cannot be read would time a checked session out
  EXPECT_EQ(call(withoutLogon.get()), QVR_RC_OK);

  BareSession withoutParms;
  withoutParms.logOn(10, 10);
  withoutParms->systemParms = nullptr;
  EXPECT_EQ(call(withoutParms.get()), QVR_RC_OK);

  BareSession server;
  server.logOn(10, 10);
  // The timed-out bit is set as well, to show that server mode skips the whole time-out test and
  // not just the clock comparison.
  QvrReq_SetOptionBits(server.get(), QVR_OPT_SERVER_MODE | QVR_OPT_TIMED_OUT);
  EXPECT_EQ(QvrReq_CheckTimeout(server.get()), QVR_RC_OK);
  QvrReq_Cancel(server.get());
  // The same check also reports a pending cancel, and server mode does not suppress that part.
  EXPECT_EQ(QvrReq_CheckTimeout(server.get()), QVR_RC_CANCELLED);
}

TEST_F(ClockFixture, UnreadableClockTimesACheckedSessionOut) {
  BareSession s;
  s.logOn(0, 60);
  // A negative reading stands for a clock that failed. The session times out even though no
  // activity has been stamped yet, so this case is decided ahead of the first-check rule.
  g_now = -1;
  EXPECT_EQ(QvrReq_TestTimeout(s.get()), QVR_RC_TIMED_OUT);
}

TEST_F(ClockFixture, EndCallStampsTheActivity) {
  BareSession s;
  s.logOn(0, 60);
  ASSERT_EQ(QvrReq_BeginCall(s.get()), QVR_RC_OK);
  g_now += 50;  // a long call
  EXPECT_EQ(QvrReq_EndCall(s.get(), QVR_RC_OK), QVR_RC_OK);
  EXPECT_EQ(s->logonInfo->lastActivity, g_now.load());
  g_now += 60;  // 110 s after the call began, 60 after it ended
  // The gap is 60 against a limit of 60, which passes. Had the stamp stayed at the begin, it would
  // be 110 and the call would be refused.
  EXPECT_EQ(call(s.get()), QVR_RC_OK);
}

// ---- The local archive's resources --------------------------------------------

struct LocalLog {
  int opens = 0, closes = 0, logOpens = 0, logCloses = 0, smOpens = 0, smCloses = 0;
  // Flags in order of arrival: 1 when a cancel is passed on to a running local call, 0 when the
  // end of the bracket resets it.
  std::vector<int> cancelFlags;
  // Results the stubs hand back. A test sets one after SetUp, which replaces the whole log, to
  // make that open fail.
  QvrReqRc openRc = QVR_RC_OK, logOpenRc = QVR_RC_OK, smOpenRc = QVR_RC_OK;
};
// The stubs are plain functions and logClose has no argument at all, so what they record has to be
// global.
LocalLog g_local;

QvrReqRc localOpen(QvrSession*) { ++g_local.opens; return g_local.openRc; }
QvrReqRc localClose(QvrSession*) { ++g_local.closes; return QVR_RC_OK; }
QvrReqRc localBegin(QvrSession*) { return QVR_RC_OK; }
// Passes the work's code through unchanged, so any other result seen by a test comes from the
// bracket itself.
QvrReqRc localEnd(QvrSession*, QvrReqRc rc) { return rc; }
void localCancel(QvrSession*, int flag) { g_local.cancelFlags.push_back(flag); }
QvrReqRc logOpen(QvrSession*, int) { ++g_local.logOpens; return g_local.logOpenRc; }
QvrReqRc logClose() { ++g_local.logCloses; return QVR_RC_OK; }
QvrReqRc smOpen(QvrSession*) { ++g_local.smOpens; return g_local.smOpenRc; }
QvrReqRc smClose(QvrSession*) { ++g_local.smCloses; return QVR_RC_OK; }

class LocalBracketTest : public ClockFixture {
 protected:
  void SetUp() override {
    ClockFixture::SetUp();
    g_local = LocalLog{};
    const QvrLocalArchiveOps local{&localOpen, &localClose, &localBegin, &localEnd, &localCancel};
    const QvrSystemLogOps log{&logOpen, &logClose};
    const QvrStorageOps storage{&smOpen, &smClose};
    QvrReq_RegisterLocalArchive(&local);
    QvrReq_RegisterSystemLog(&log);
    QvrReq_RegisterStorage(&storage);
  }
  void TearDown() override {
    QvrReq_RegisterLocalArchive(nullptr);
    QvrReq_RegisterSystemLog(nullptr);
    QvrReq_RegisterStorage(nullptr);
    ClockFixture::TearDown();
  }
  // One bit per resource, set while that resource is open. Comparing the masked value with the
  // full mask checks that all three are open; comparing with 0 checks that none is.
  static constexpr QvrOptionFlags kOpenBits = QVR_OPT_LOCAL_DB_OPEN | QVR_OPT_SYSLOG_OPEN | QVR_OPT_STORAGE_OPEN;
};

TEST_F(LocalBracketTest, FirstCallerOpensNestedCallerDoesNotLastCallerCloses) {
  BareSession s(QVR_PROTOCOL_LOCAL);
  ASSERT_EQ(QvrReq_BeginCall(s.get()), QVR_RC_OK);
  EXPECT_EQ(QvrReq_GetOptionBits(s.get()) & kOpenBits, kOpenBits);
  EXPECT_EQ(s->info.savedMask, 077);

  ASSERT_EQ(QvrReq_BeginCall(s.get()), QVR_RC_OK);  // nested, same thread
  // The count goes 1, 2, 1, 0 over this test. Resources are opened on the way from 0 to 1 and
  // closed on the way back to 0, so the inner end closes nothing.
  EXPECT_EQ(s->info.localCallers, 2);
  EXPECT_EQ(QvrReq_EndCall(s.get(), QVR_RC_OK), QVR_RC_OK);
  EXPECT_EQ(g_local.closes, 0);

  EXPECT_EQ(QvrReq_EndCall(s.get(), QVR_RC_OK), QVR_RC_OK);
  EXPECT_EQ(g_local.opens, 1);
  EXPECT_EQ(g_local.logOpens, 1);
  EXPECT_EQ(g_local.smOpens, 1);
  EXPECT_EQ(g_local.closes, 1);
  EXPECT_EQ(g_local.logCloses, 1);
  EXPECT_EQ(g_local.smCloses, 1);
  EXPECT_EQ(QvrReq_GetOptionBits(s.get()) & kOpenBits, 0u);
  EXPECT_EQ(s->info.localCallers, 0);
  EXPECT_EQ(g_local.cancelFlags, std::vector<int>{0});  // the local cancel is reset at the end
}

TEST_F(LocalBracketTest, ExcludedResourcesAreLeftAlone) {
  BareSession s(QVR_PROTOCOL_LOCAL);
  QvrReq_SetOptionBits(s.get(), QVR_OPT_NO_LOCAL_DB | QVR_OPT_NO_SYSLOG | QVR_OPT_NO_STORAGE);
  EXPECT_EQ(call(s.get()), QVR_RC_OK);
  // The counters can only grow, so a sum of 0 proves that each of them is 0.
  EXPECT_EQ(g_local.opens + g_local.logOpens + g_local.smOpens, 0);
  EXPECT_EQ(g_local.closes + g_local.logCloses + g_local.smCloses, 0);
}

TEST_F(LocalBracketTest, FailureWhileOpeningClosesWhatWasOpened) {
  BareSession s(QVR_PROTOCOL_LOCAL);
  // The order of opening is archive, log, storage. Failing the middle one leaves one resource to
  // close again and one that must not be touched.
  g_local.logOpenRc = QVR_RC_NOT_FOUND;
  EXPECT_EQ(QvrReq_BeginCall(s.get()), QVR_RC_NOT_FOUND);
  EXPECT_EQ(g_local.opens, 1);
  EXPECT_EQ(g_local.closes, 1);
  EXPECT_EQ(g_local.smOpens, 0);
  // The failed begin has undone its own count and claim, so the caller must not call
  // QvrReq_EndCall for it.
  EXPECT_EQ(s->info.localCallers, 0);
  EXPECT_EQ(s->callOwner, 0u);
  EXPECT_EQ(QvrReq_GetOptionBits(s.get()) & kOpenBits, 0u);
}

TEST_F(LocalBracketTest, MissingLocalArchiveFailsTheCall) {
  QvrReq_RegisterLocalArchive(nullptr);
  BareSession s(QVR_PROTOCOL_LOCAL);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(QvrReq_BeginCall(s.get()), QVR_RC_FAILURE);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("local archive"), std::string::npos);
  EXPECT_EQ(s->info.localCallers, 0);
  EXPECT_EQ(QvrReq_LocalBeginCall(s.get()), QVR_RC_FAILURE);
  // Without an archive the begin fails, but the end still returns the work's code. NOT_FOUND is
  // used because it can be told apart from the FAILURE of the line before.
  EXPECT_EQ(QvrReq_LocalEndCall(s.get(), QVR_RC_NOT_FOUND), QVR_RC_NOT_FOUND);
}

TEST_F(LocalBracketTest, CancelDuringALocalCallEndsItCancelledAndIsThenConsumed) {
  BareSession s(QVR_PROTOCOL_LOCAL);
  ASSERT_EQ(QvrReq_BeginCall(s.get()), QVR_RC_OK);
  // The cancel comes from a thread that does not own the call, as in real use. Joining at once
  // makes sure the bit is set before the call ends.
  std::thread([&] { QvrReq_Cancel(s.get()); }).join();
  EXPECT_EQ(g_local.cancelFlags, std::vector<int>{1});
  EXPECT_EQ(QvrReq_EndCall(s.get(), QVR_RC_OK), QVR_RC_CANCELLED);
  EXPECT_EQ(QvrReq_GetOptionBits(s.get()) & QVR_OPT_CANCEL, 0u);
  EXPECT_EQ(call(s.get()), QVR_RC_OK);
}

TEST_F(LocalBracketTest, CancelBetweenCallsEndsTheNextOne) {
  BareSession s(QVR_PROTOCOL_LOCAL);
  QvrReq_Cancel(s.get());
  EXPECT_TRUE(g_local.cancelFlags.empty());  // no caller inside: only the bit
  // The pending cancel is used up by this refused begin, which is why the next call succeeds
  // without anyone clearing the bit.
  EXPECT_EQ(QvrReq_BeginCall(s.get()), QVR_RC_CANCELLED);
  EXPECT_EQ(s->info.localCallers, 0);
  EXPECT_EQ(call(s.get()), QVR_RC_OK);
}

TEST_F(LocalBracketTest, AFailedWorkCodeIsNotTurnedIntoCancel) {
  BareSession s(QVR_PROTOCOL_LOCAL);
  ASSERT_EQ(QvrReq_BeginCall(s.get()), QVR_RC_OK);
  QvrReq_Cancel(s.get());
  // A cancel replaces a result of OK, but a real error is kept so that the cause is not hidden.
  EXPECT_EQ(QvrReq_EndCall(s.get(), QVR_RC_NOT_FOUND), QVR_RC_NOT_FOUND);
}

// ---- Cancel of remote sessions ---------------------------------------------------

std::vector<QvrSession*> g_transportCancels;
void transportCancel(QvrSession* s) { g_transportCancels.push_back(s); }

class RemoteCancelTest : public ClockFixture {
 protected:
  void SetUp() override {
    ClockFixture::SetUp();
    g_transportCancels.clear();
    const QvrTransportOps ops{&transportCancel};
    QvrReq_RegisterTransport(&ops);
  }
  void TearDown() override {
    QvrReq_RegisterTransport(nullptr);
    ClockFixture::TearDown();
  }
};

TEST_F(RemoteCancelTest, CancelReachesTheNodeSessionServingTheCallOnce) {
  BareSession parent;
  BareSession node;
  ASSERT_EQ(QvrReq_BeginCall(parent.get()), QVR_RC_OK);
  // The link must be set after the begin, because each begin clears it.
  QvrReq_SetLinkedSession(parent.get(), node.get());
  QvrReq_Cancel(parent.get());
  QvrReq_Cancel(parent.get());  // already pending: the transports are not cancelled again
  // Two cancels give two entries, not four: the parent's transport first, then the linked node's.
  EXPECT_EQ(g_transportCancels, (std::vector<QvrSession*>{parent.get(), node.get()}));
  EXPECT_NE(QvrReq_GetOptionBits(node.get()) & QVR_OPT_CANCEL, 0u);
  EXPECT_EQ(QvrReq_EndCall(parent.get(), QVR_RC_OK), QVR_RC_CANCELLED);
  EXPECT_EQ(QvrReq_GetOptionBits(parent.get()) & QVR_OPT_CANCEL, 0u);
  // The next call clears the link.
  ASSERT_EQ(QvrReq_BeginCall(parent.get()), QVR_RC_OK);
  EXPECT_EQ(QvrReq_GetLinkedSession(parent.get()), nullptr);
  EXPECT_STREQ(parent->currentServerName, "ARCHIVE1");
  // The result does not matter here; the call just has to be closed to balance the begin above.
  QvrReq_EndCall(parent.get(), QVR_RC_OK);
}

int g_yields = 0;
// Returns 1, 1, 0 on successive calls after a reset, so a loop that repeats while the answer is
// nonzero stops after the third.
int yieldThrice() { return ++g_yields < 3 ? 1 : 0; }

TEST_F(RemoteCancelTest, YieldIsCalledAgainWhileItAsks) {
  BareSession s;
  g_yields = 0;
  QvrReq_SetYield(s.get(), &yieldThrice);
  EXPECT_EQ(QvrReq_YieldAndTestCancel(s.get()), 0);
  EXPECT_EQ(g_yields, 3);
}

// ---- One call at a time ----------------------------------------------------------

TEST_F(ClockFixture, SecondThreadIsRefusedWhileACallRuns) {
  BareSession s(QVR_PROTOCOL_LOCAL);
  // This fixture registers no local archive, so a local call would fail unless the resources are
  // excluded.
  QvrReq_SetOptionBits(s.get(), QVR_OPT_NO_LOCAL_DB | QVR_OPT_NO_SYSLOG | QVR_OPT_NO_STORAGE);
  ASSERT_EQ(QvrReq_BeginCall(s.get()), QVR_RC_OK);
  QvrReqRc other = QVR_RC_OK;
  std::thread([&] { other = QvrReq_BeginCall(s.get()); }).join();
  // Reading the variable is free of a race because the thread that wrote it has been joined.
  EXPECT_EQ(other, QVR_RC_BUSY);
  EXPECT_EQ(s->info.localCallers, 1);  // nothing of the session changed
  EXPECT_EQ(QvrReq_EndCall(s.get(), QVR_RC_OK), QVR_RC_OK);
  // The claim belongs to the running call, not to the thread that used the session first, so
  // another thread gets in once the call has ended.
  std::thread([&] { other = call(s.get()); }).join();
  EXPECT_EQ(other, QVR_RC_OK);
}

TEST(SessionBusyMark, IsTakenOnce) {
  BareSession s;
  EXPECT_EQ(QvrReq_MarkBusy(s.get()), QVR_RC_OK);
  // Unlike the call bracket, the mark does not nest: even the same thread is refused the second
  // time.
  EXPECT_EQ(QvrReq_MarkBusy(s.get()), QVR_RC_BUSY);
  QvrReq_ClearBusy(s.get());
  EXPECT_EQ(QvrReq_MarkBusy(s.get()), QVR_RC_OK);
}

// Several threads call into one session while others cancel it and flip
// option bits of their own: never two calls inside the bracket at once, and
// no bit written by one thread is lost to another thread's update.
void hammer(uint16_t protocol) {
  BareSession s(protocol);
  QvrReq_SetOptionBits(s.get(), QVR_OPT_NO_LOCAL_DB | QVR_OPT_NO_SYSLOG | QVR_OPT_NO_STORAGE);
  constexpr int kCallers = 4;
  constexpr int kRounds = 20000;
  // One bit for each flipping thread. As no two threads share a bit, one that is missing at the
  // end can only have been lost in another thread's update.
  constexpr QvrOptionFlags kOwnBits[] = {QVR_OPT_LEVEL_842, QVR_OPT_LEVEL_89F, QVR_OPT_LEVEL_8A0,
                                          QVR_OPT_NO_COMPRESS};
  std::atomic<int> inside{0};
  std::atomic<int> overlaps{0};
  // Guards against an empty pass: if no call ever got in, finding no overlap would prove nothing.
  std::atomic<int> entered{0};
  std::atomic<bool> stop{false};

  std::vector<std::thread> threads;
  for (int t = 0; t < kCallers; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        QvrReqRc rc = QvrReq_BeginCall(s.get());
        // Busy and cancelled are both expected here, so the round is simply used up. kRounds
        // counts attempts, not successful calls.
        if (rc != QVR_RC_OK) continue;
        // fetch_add returns the value before the addition, so anything but 0 means another thread
        // is already inside.
        if (inside.fetch_add(1) != 0) overlaps.fetch_add(1);
        ++entered;
        // A nested call of the same thread is admitted.
        if (QvrReq_BeginCall(s.get()) == QVR_RC_OK) QvrReq_EndCall(s.get(), QVR_RC_OK);
        QvrReq_SetOption2Bits(s.get(), 0x100u << t);
        QvrReq_ClearOption2Bits(s.get(), 0x100u << t);
        // Must come before the final end. Once the session is released another thread may enter,
        // and a late decrement would be counted as an overlap that did not happen.
        inside.fetch_sub(1);
        QvrReq_EndCall(s.get(), QVR_RC_OK);
      }
    });
  }
  threads.emplace_back([&] {
    while (!stop) QvrReq_Cancel(s.get());
  });
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        QvrReq_SetOptionBits(s.get(), kOwnBits[t]);
        QvrReq_SetOption2Bits(s.get(), 0x10000u << t);
        // The last round skips the clearing, so each thread leaves its bits set for the checks
        // below.
        if (i + 1 < kRounds) {
          QvrReq_ClearOptionBits(s.get(), kOwnBits[t]);
          QvrReq_ClearOption2Bits(s.get(), 0x10000u << t);
        }
      }
    });
  }
  // Callers hold indexes 0 to 3, the cancelling thread 4 and the flipping threads 5 to 8. The
  // callers go first because the cancelling thread runs until stop is set; joining it before that
  // would hang.
  for (int t = 0; t < kCallers; ++t) threads[t].join();
  stop = true;
  for (size_t t = kCallers; t < threads.size(); ++t) threads[t].join();

  EXPECT_EQ(overlaps.load(), 0);
  EXPECT_GT(entered.load(), 0);
  // Each bit is tested on its own because the cancelling thread may have left its bit pending, so
  // the whole word has no fixed value.
  for (QvrOptionFlags bit : kOwnBits) EXPECT_NE(QvrReq_GetOptionBits(s.get()) & bit, 0u) << std::hex << bit;
  // 0x10000 shifted by 0 to 3 adds up to 0xF0000. Exact equality also shows that the callers' bits
  // 0x100 to 0x800 were all cleared.
  EXPECT_EQ(QvrReq_GetOption2Bits(s.get()), 0xF0000u);
  EXPECT_EQ(s->callOwner, 0u);
  EXPECT_EQ(s->info.localCallers, 0);
}

TEST_F(ClockFixture, HammeredRemoteSessionAdmitsOneCallAtATimeAndLosesNoBit) { hammer(QVR_PROTOCOL_TCPIP); }
TEST_F(ClockFixture, HammeredLocalSessionAdmitsOneCallAtATimeAndLosesNoBit) { hammer(QVR_PROTOCOL_LOCAL); }

// ---- Small records -----------------------------------------------------------------

TEST(SessionLocalHost, InstancePointerAndPeerNameShareTheHostField) {
  BareSession s(QVR_PROTOCOL_LOCAL);
  QvrReq_SetLocalInstance(s.get(), QvrReq_DefaultInstance());
  // Written after the instance pointer is stored, so the next check shows that the peer name does
  // not overwrite it.
  std::strcpy(QvrReq_PeerName(s.get()), "peer");
  EXPECT_STREQ(QvrReq_GetLocalInstance(s.get()), "LOCAL");
  // The pointer takes sizeof(void*) bytes of the host field and the peer name has the rest.
  EXPECT_EQ(QvrReq_PeerNameSize(), sizeof(s->info.host) - sizeof(void*));

  // Allocated with malloc because QvrReq_FreeLocalTexts takes over the text and frees it. "INST2"
  // needs 6 bytes with its terminator, so 8 are enough.
  char* own = static_cast<char*>(std::malloc(8));
  std::strcpy(own, "INST2");
  QvrReq_SetLocalInstance(s.get(), own);
  s->info.localDefinition = static_cast<char*>(std::malloc(32));
  QvrReq_FreeLocalTexts(s.get());  // frees both; the sanitizer build checks nothing leaks
  EXPECT_EQ(QvrReq_GetLocalInstance(s.get()), nullptr);
  EXPECT_EQ(s->info.localDefinition, nullptr);
}

TEST(SessionLocalHost, RemoteHostTextIsNeverTakenForAPointer) {
  BareSession s(QVR_PROTOCOL_TCPIP);
  std::strcpy(s->info.host, "archive.example.org");
  // For a remote protocol the host field holds plain text. Treating its first bytes as an instance
  // pointer would free a meaningless address, so the protocol has to decide.
  QvrReq_FreeLocalTexts(s.get());
  EXPECT_STREQ(s->info.host, "archive.example.org");
}

}  // namespace
