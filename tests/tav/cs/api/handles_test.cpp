// The live-handle list under mutex 1, logoff of handles, Term with handles
// still live, the server-name list and the resource-group cache.
#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/tav/cs/api/api_fixture.h"

namespace {

using ostrell::cs::library;
using ostrell::test::StartedLibrary;

// Logoff exit calls in the order they came. The exit is a plain function with no context argument,
// so its record has to live outside the test body.
std::vector<uint32_t> g_logoffs;
void logoffExit(uint32_t session) { g_logoffs.push_back(session); }

// Clears the record first, so that logoffs of an earlier test do not count. The other exits stay
// null, so only logoffs are observed.
void registerLogoffExit() {
  g_logoffs.clear();
  QvrCs_RegisterUserExits(nullptr, &logoffExit, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                          nullptr, nullptr, nullptr, nullptr, nullptr);
}

TEST_F(StartedLibrary, LiveChecksFollowTheListAndTheLogonState) {
  QvrHandle* remote = linkedHandle("ARCHIVE1");
  QvrHandle* failed = linkedHandle("ARCHIVE2", false);
  QvrHandle* local = linkedHandle("LOCAL1", true, QVR_PROTOCOL_LOCAL);

  EXPECT_TRUE(QvrCs_IsLiveHandle(remote));
  EXPECT_TRUE(QvrCs_IsLoggedOn(remote->self));
  EXPECT_FALSE(QvrCs_IsLiveHandle(failed));  // linked, but its logon failed
  EXPECT_FALSE(QvrCs_IsLocalServer(remote));
  EXPECT_TRUE(QvrCs_IsLocalServer(local));
  EXPECT_FALSE(QvrCs_IsLoggedOn(nullptr));

  QvrCs_Logoff(remote, 0);
  // Asking about a logged-off handle reads nothing through it (the sanitizer
  // build would stop here otherwise).
  EXPECT_FALSE(QvrCs_IsLoggedOn(remote));
  EXPECT_FALSE(QvrCs_IsLocalServer(remote));
  QvrCs_Logoff(remote, 0);  // a second logoff is ignored, not a second free
  // The list was remote, failed, local. Taking out its head must make failed the new first and
  // leave local as the last.
  EXPECT_EQ(library().first, failed);
  EXPECT_EQ(library().last, local);
}

TEST_F(StartedLibrary, TermLogsOffEveryLiveHandle) {
  registerLogoffExit();
  QvrHandle* a = linkedHandle("A");
  QvrHandle* b = linkedHandle("B");
  linkedHandle("C", false);  // a failed logon: freed, but no logoff exit
  // The larger number goes to the earlier handle, so the expected 40, 1 shows the order of the
  // list and not that of the session numbers.
  a->exitSession = 40;
  b->exitSession = 1;
  QvrCs_Term();
  EXPECT_EQ(g_logoffs, (std::vector<uint32_t>{40, 1}));
  EXPECT_EQ(library().first, nullptr);
  EXPECT_EQ(library().last, nullptr);
}

TEST_F(StartedLibrary, LogoffExitOnlyWithAnExitSession) {
  registerLogoffExit();
  QvrHandle* h = linkedHandle();
  QvrCs_Logoff(h, 0);
  EXPECT_TRUE(g_logoffs.empty());
}

TEST_F(StartedLibrary, ServerNamesAreKeptOnceWithoutRegardToCase) {
  QvrServerEntry* first = ostrell::cs::addServerName("Archive1");
  EXPECT_EQ(ostrell::cs::addServerName("ARCHIVE1"), first);
  QvrServerEntry* second = ostrell::cs::addServerName("Archive2");
  EXPECT_NE(second, first);
  EXPECT_STREQ(first->name, "Archive1");
  // An overlong name is cut, not refused: of 400 characters 255 are kept.
  const std::string longName(400, 'n');
  EXPECT_EQ(std::strlen(ostrell::cs::addServerName(longName.c_str())->name), 255u);
}

TEST_F(StartedLibrary, HandlesAreFoundByTheirExitSession) {
  QvrHandle* a = linkedHandle("A");
  QvrHandle* b = linkedHandle("B");
  a->exitSession = 33;
  b->exitSession = 77;
  EXPECT_EQ(ostrell::cs::findHandleByExitSession(77), b);
  // 34 is next to the existing 33, so only an exact match may answer.
  EXPECT_EQ(ostrell::cs::findHandleByExitSession(34), nullptr);
  EXPECT_EQ(ostrell::cs::findHandleByExitSession(0), nullptr);
}

TEST_F(StartedLibrary, LinkingFromManyThreadsKeepsTheListWhole) {
  constexpr int kThreads = 8;
  constexpr int kEach = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // Each thread links 200 handles and logs off those with an even i, leaving 100. Eight threads
    // therefore leave 800, while links and unlinks from the other threads go on in between.
    threads.emplace_back([] {
      for (int i = 0; i < kEach; ++i) {
        QvrHandle* h = linkedHandle();
        EXPECT_TRUE(QvrCs_IsLiveHandle(h));
        if (i % 2 == 0) QvrCs_Logoff(h, 0);
      }
    });
  }
  for (auto& t : threads) t.join();
  int count = 0;
  // The walk takes no lock, which is allowed because the threads have been joined.
  for (QvrHandle* h = library().first; h != nullptr; h = h->next) ++count;
  EXPECT_EQ(count, kThreads * kEach / 2);
}

std::vector<int32_t> g_freedResources;
// Reads the entry, so the hook must be called before the entry is freed.
void resourceFreed(QvrResGroupCache* entry) { g_freedResources.push_back(entry->resourceId); }

TEST_F(StartedLibrary, TermFreesTheResourceCacheTellingTheProgramOfGoodEntries) {
  g_freedResources.clear();
  QvrCs_SetResourceFreedHook(&resourceFreed);
  QvrServerEntry* server = ostrell::cs::addServerName("ARCHIVE1");
  QvrResGroupCache* good = ostrell::cs::appendResourceGroup(7, 12, server, QvrResourceInfo{});
  // An id of -1 marks an entry that is cached and counted but freed without a call of the hook. Id
  // 0 below counts as good, hence 12 and 0 in the expected list.
  ostrell::cs::appendResourceGroup(7, -1, server, QvrResourceInfo{});
  ostrell::cs::appendResourceGroup(8, 0, server, QvrResourceInfo{});
  EXPECT_EQ(good->self, good);
  EXPECT_EQ(library().resourceCacheCount, 3);
  QvrCs_Term();
  EXPECT_EQ(g_freedResources, (std::vector<int32_t>{12, 0}));
  QvrCs_SetResourceFreedHook(nullptr);
}

// Time moves only when a test assigns it, so no test has to wait.
int64_t g_clock = 5000;
int64_t testClock() { return g_clock; }

TEST_F(StartedLibrary, SessionTimeOutIsTheRequestLayersTest) {
  QvrReq_SetClock(&testClock);
  QvrHandle* h = linkedHandle();
  QvrSystemParms parms{};
  parms.timeOut = 60;
  h->session.systemParms = &parms;
  h->session.logonInfo = QvrReq_NewLogonInfo();
  h->session.logonInfo->lastActivity = 5000;
  // 5060 - 5000 is exactly the time-out of 60 and is not yet too long. At 5121 the idle time is
  // 121, which is. The values in between are not pinned here.
  g_clock = 5060;
  EXPECT_FALSE(QvrCs_IsSessionTimedOut(h));
  g_clock = 5121;
  EXPECT_TRUE(QvrCs_IsSessionTimedOut(h));
  EXPECT_FALSE(QvrCs_IsSessionTimedOut(nullptr));

  QvrReq_FreeLogonInfo(h->session.logonInfo);  // the logon layer's logoff does this
  // The handle outlives this body, while the logon info is already freed and parms is on the
  // stack. Both pointers must be gone before the fixture deals with the handle.
  h->session.logonInfo = nullptr;
  h->session.systemParms = nullptr;
  QvrReq_SetClock(nullptr);
}

}  // namespace
