// The client user exits: when each is called, how its answers turn into
// results, the frame around the search and document exits, and the exported
// callbacks through which an exit hands back documents, data and notes.
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/tav/cs/api/api_fixture.h"

namespace {

using namespace ostrell::cs;
using ostrell::test::StartedLibrary;

// ---- A recording exit library ---------------------------------------------------

struct ExitLog {
  // These three numbers are what the exits below answer. The defaults stand for success: 1 accepts
  // a logon, 40 is an accepted folder value above 32, and 0 ends a search without a refusal. A
  // test overwrites one of them before its call to choose the case.
  uint32_t logonAnswer = 1;
  uint32_t folderAnswer = 40;
  uint32_t searchAnswer = 0;
  std::vector<std::string> calls;
  // Holds the last number handed to a recording exit. Its meaning depends on that exit: the
  // session value for logoff, password and open folder, the folder value for search and close
  // folder, the document number for open document.
  uint32_t lastValue = 0;
  // Seen from inside the search exit.
  bool sawRunning = false;
  // Both flags start as false, so a search exit that was not reached cannot pass for one that ran
  // inside a correct frame.
  bool sawCancelClear = false;
  QvrExitYieldFn yieldGiven = nullptr;
  QvrExitSearchCallbackFn hitCallback = nullptr;
  // One entry for each call of the hit callback, in call order. A finished search leaves four:
  // three for the hits and a last one for the unknown session value.
  std::vector<uint32_t> hitAnswers;
  // Has to be set before the search or document exit runs, because both read the session value
  // through it. The log does not own the handle.
  QvrHandle* handle = nullptr;
  bool cancelMidway = false;
};
// Global because the exits are plain functions without a context argument, so this is the one
// place where they and the tests can meet.
ExitLog g_exit;

uint32_t exitLogon(const char*, const char*, const char*) {
  g_exit.calls.push_back("logon");
  return g_exit.logonAnswer;
}
void exitLogoff(uint32_t v) {
  g_exit.calls.push_back("logoff");
  g_exit.lastValue = v;
}
uint32_t exitChangePassword(uint32_t v, const char*, const char*) {
  g_exit.calls.push_back("password");
  g_exit.lastValue = v;
  return 0;
}
uint32_t exitOpenFolder(uint32_t v, const char*) {
  g_exit.calls.push_back("openFolder");
  g_exit.lastValue = v;
  return g_exit.folderAnswer;
}
uint32_t exitSearch(uint32_t folderValue, const void*, const void*, const char*, const QvrExitFieldDesc*,
                    QvrExitSearchCallbackFn hitCallback, QvrExitYieldFn yield) {
  g_exit.calls.push_back("search");
  g_exit.lastValue = folderValue;
  // The frame can only be observed from in here: exitRunning is back to 0 by the time the caller
  // gets its result.
  g_exit.sawRunning = g_exit.handle->exitRunning == 1;
  g_exit.sawCancelClear = g_exit.handle->exitCancel == 0;
  g_exit.yieldGiven = yield;
  g_exit.hitCallback = hitCallback;
  static QvrExitHit hits[3] = {{1, nullptr}, {2, nullptr}, {3, nullptr}};
  for (QvrExitHit& hit : hits) {
    // Yields once before each hit, which lets a test tell the exit's own yields from those the
    // callback adds.
    if (yield != nullptr) yield();
    g_exit.hitAnswers.push_back(hitCallback(g_exit.handle->exitSession, &hit));
    // The answer for document 1 is stored before the cancel is set, so that hit still gets 1 and
    // the following ones get 0. Joining the thread finishes the write before the next callback,
    // which keeps the outcome independent of timing.
    if (g_exit.cancelMidway && hit.docNumber == 1) {
      // The program cancels from its main thread while the exit delivers.
      std::thread([] { g_exit.handle->exitCancel = 1; }).join();
    }
  }
  g_exit.hitAnswers.push_back(hitCallback(12345, &hits[0]));  // a value no handle has
  return g_exit.searchAnswer;
}
uint32_t exitCloseFolder(uint32_t v) {
  g_exit.calls.push_back("closeFolder");
  g_exit.lastValue = v;
  return 0;
}
uint32_t exitOpenDoc(uint32_t doc, QvrExitDataCallbackFn data, QvrExitYieldFn) {
  g_exit.calls.push_back("openDoc");
  g_exit.lastValue = doc;
  static const char bytes[] = "document data";
  // The length leaves out the terminating zero, so the piece is 13 bytes long and its receiver
  // must go by the length.
  QvrExitData piece{bytes, sizeof bytes - 1};
  // The callback's 1 means the data was taken and becomes the success answer 0. Anything else
  // becomes 7, which the caller of the exit sees as a cancelled operation.
  return data(g_exit.handle->exitSession, &piece) == 1 ? 0 : 7;
}
// Lets the copy count choose the result: 2 copies give 0, 9 copies give the refusal 6. The call is
// not recorded.
uint32_t exitPrintDoc(uint32_t, uint32_t copies) { return copies > 5 ? 6 : 0; }
void exitCancel(QvrHandle* h) {
  g_exit.calls.push_back("cancel");
  g_exit.handle = h;
}

// The position of an argument decides which exit it becomes. The null slots between the print and
// the cancel exit leave those exits unregistered.
void registerAll() {
  QvrCs_RegisterUserExits(&exitLogon, &exitLogoff, &exitChangePassword, &exitOpenFolder, &exitSearch,
                          &exitCloseFolder, &exitOpenDoc, &exitPrintDoc, nullptr, nullptr, nullptr, nullptr,
                          nullptr, nullptr, &exitCancel);
}

class ExitTest : public StartedLibrary {
 protected:
  // The log is reset before the handle goes into it, since assigning a fresh ExitLog afterwards
  // would wipe the pointer. The name ARCHIVE1 is the server name that refusals show later.
  void SetUp() override {
    StartedLibrary::SetUp();
    g_exit = ExitLog{};
    registerAll();
    handle_ = linkedHandle("ARCHIVE1");
    g_exit.handle = handle_;
  }
  QvrHandle* handle_ = nullptr;
};

// ---- Logon and the exits that need an exit session ----------------------------------

struct LogonCase {
  uint32_t answer;
  bool accepted;
  uint32_t severity;
  uint32_t reason;
};

// An answer of 1 or from 32 upwards accepts the logon. Of the rest, 3 and 4 have reasons of their
// own, while 0, 2 and 31 share reason 75. The raw answer lands in exitSession even when the logon
// is refused.
TEST_F(ExitTest, LogonExitAnswers) {
  constexpr LogonCase kCases[] = {
      {1, true, 0, 0},  {32, true, 0, 0},  {500, true, 0, 0}, {0, false, 9, 75},
      {2, false, 9, 75}, {31, false, 9, 75}, {3, false, 9, 4},  {4, false, 7, 6},
  };
  for (const LogonCase& c : kCases) {
    g_exit.logonAnswer = c.answer;
    auto refusal = callLogonExit(handle_, "ARCHIVE1", "user", "pw", "host1");
    EXPECT_EQ(handle_->exitSession, c.answer);
    ASSERT_EQ(!refusal.has_value(), c.accepted) << c.answer;
    if (refusal) {
      EXPECT_EQ(refusal->severity, c.severity) << c.answer;
      EXPECT_EQ(refusal->reason, c.reason) << c.answer;
    }
  }
  g_exit.logonAnswer = 3;
  auto refusal = callLogonExit(handle_, "ARCHIVE1", "user", "pw", "host1");
  ASSERT_TRUE(refusal.has_value());
  // The insert carries a pointer as a number, hence the cast. A logon refused with 3 names the
  // host argument, not the server name.
  EXPECT_STREQ(reinterpret_cast<const char*>(refusal->inserts[0].value), "host1");
}

TEST_F(ExitTest, ExitSessionOfOneAllowsOnlyTheLogoffExit) {
  handle_->exitSession = 1;
  EXPECT_FALSE(callChangePasswordExit(handle_, "user", "new"));
  EXPECT_FALSE(callOpenFolderExit(handle_, "Folder").has_value());
  // The logoff exit receives the session value first and the handle's value is set to 0
  // afterwards, so lastValue is 1 while exitSession ends as 0.
  callLogoffExit(handle_);
  EXPECT_EQ(g_exit.calls, std::vector<std::string>{"logoff"});
  EXPECT_EQ(g_exit.lastValue, 1u);
  EXPECT_EQ(handle_->exitSession, 0u);
}

TEST_F(ExitTest, ExitSessionAbove32AllowsTheSessionExits) {
  handle_->exitSession = 32;
  EXPECT_FALSE(callChangePasswordExit(handle_, "user", "new"));  // 32 accepts a logon, but is not above 32
  handle_->exitSession = 33;
  EXPECT_TRUE(callChangePasswordExit(handle_, "user", "new"));
  EXPECT_TRUE(callOpenFolderExit(handle_, "Folder").has_value());
  EXPECT_EQ(g_exit.calls, (std::vector<std::string>{"password", "openFolder"}));
  EXPECT_EQ(g_exit.lastValue, 33u);
}

// The accepted answers differ from those of the logon: 2 opens a folder but refuses a logon, while
// 1 does the opposite. An accepted 2 is still too low for the search and close exits, which need a
// value above 32.
TEST_F(ExitTest, OpenFolderAnswers) {
  handle_->exitSession = 50;
  struct Case {
    uint32_t answer;
    bool accepted;
    uint32_t reason;
  };
  constexpr Case kCases[] = {{2, true, 0}, {32, true, 0}, {99, true, 0}, {1, false, 75}, {3, false, 4}, {6, false, 35}};
  for (const Case& c : kCases) {
    g_exit.folderAnswer = c.answer;
    auto answer = callOpenFolderExit(handle_, "Folder");
    ASSERT_TRUE(answer.has_value());
    // The raw answer is kept beside a refusal as well, so a caller has to look at refusal and not
    // at folderValue to know whether the folder is open.
    EXPECT_EQ(answer->folderValue, c.answer);
    EXPECT_EQ(!answer->refusal.has_value(), c.accepted) << c.answer;
    if (answer->refusal) {
      EXPECT_EQ(answer->refusal->reason, c.reason) << c.answer;
    }
  }
  g_exit.folderAnswer = 3;
  auto answer = callOpenFolderExit(handle_, "Folder");
  EXPECT_STREQ(reinterpret_cast<const char*>(answer->refusal->inserts[0].value), "ARCHIVE1");
}

TEST_F(ExitTest, FolderValueAbove32CallsCloseAndSearch) {
  EXPECT_FALSE(callCloseFolderExit(32));
  EXPECT_FALSE(callSearchFolderExit(handle_, 2, nullptr, nullptr, "", nullptr, nullptr).has_value());
  EXPECT_TRUE(callCloseFolderExit(33));
  EXPECT_EQ(g_exit.calls, std::vector<std::string>{"closeFolder"});
}

TEST_F(ExitTest, UnregisteredExitsAreNotCalled) {
  QvrCs_RegisterUserExits(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                          nullptr, nullptr, nullptr, nullptr, nullptr);
  // With 40 the session is high enough for the session exits, so the missing registration alone
  // keeps them from being called.
  handle_->exitSession = 40;
  EXPECT_FALSE(callLogonExit(handle_, "S", "u", "p", "h").has_value());  // accepted
  EXPECT_EQ(handle_->exitSession, 40u);
  // From here on an empty result means that no exit was called, whereas the empty result of the
  // logon above means acceptance.
  EXPECT_FALSE(callOpenFolderExit(handle_, "F").has_value());
  EXPECT_FALSE(callSearchFolderExit(handle_, 40, nullptr, nullptr, "", nullptr, nullptr).has_value());
  EXPECT_FALSE(callOpenDocExit(handle_, 1, nullptr).has_value());
  EXPECT_FALSE(callFreeDocExit(nullptr));
  EXPECT_FALSE(callFreeNoteExit(nullptr));
  EXPECT_FALSE(callRetrieveNotesExit(1).has_value());
  EXPECT_FALSE(callCancelExit(handle_));
  callLogoffExit(handle_);
  EXPECT_TRUE(g_exit.calls.empty());
}

// ---- The search exit and its callbacks ------------------------------------------------

std::vector<uint32_t> g_sunkHits;
// The callback is given only a session value, so the comparison proves that it found the right
// handle from it.
void hitSink(QvrHandle* h, QvrExitHit* hit) {
  EXPECT_EQ(h, g_exit.handle);
  g_sunkHits.push_back(hit->docNumber);
}
int g_programYields = 0;
int programYield() {
  ++g_programYields;
  return 0;
}

TEST_F(ExitTest, SearchExitRunsInsideItsFrameAndDeliversThroughTheCallback) {
  g_sunkHits.clear();
  g_programYields = 0;
  // The sinks belong to the library and not to a handle, so the test takes them back at its end.
  // Otherwise a later test would still deliver into hitSink.
  setExitSinks(ExitSinks{&hitSink, nullptr, nullptr});
  handle_->exitSession = 40;
  handle_->exitCancel = 1;  // left over from an earlier run

  auto result = callSearchFolderExit(handle_, 41, nullptr, nullptr, "WHERE x", nullptr, &programYield);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->severity, 0u);
  EXPECT_EQ(g_exit.lastValue, 41u);
  EXPECT_TRUE(g_exit.sawRunning);
  EXPECT_TRUE(g_exit.sawCancelClear);
  // The exit is given the library's forwarder and not programYield itself. The forwarder passes
  // each call on, which is why the program's counter still rises.
  EXPECT_EQ(g_exit.yieldGiven, &CsYieldControlCallback);
  EXPECT_EQ(g_exit.hitCallback, &ExitSearchFolderCallback);
  EXPECT_EQ(g_sunkHits, (std::vector<uint32_t>{1, 2, 3}));
  EXPECT_EQ(g_exit.hitAnswers, (std::vector<uint32_t>{1, 1, 1, 0}));
  // Three yields come from the exit, one before each hit, and the other three from the callback.
  EXPECT_EQ(g_programYields, 6);  // the exit's own yields and the callback's
  EXPECT_EQ(handle_->exitRunning, 0);
  CsYieldControlCallback();  // the forwarder is cleared after the exit
  EXPECT_EQ(g_programYields, 6);
  setExitSinks(ExitSinks{});
}

TEST_F(ExitTest, CancelMakesTheCallbackAnswerStop) {
  g_sunkHits.clear();
  setExitSinks(ExitSinks{&hitSink, nullptr, nullptr});
  handle_->exitSession = 40;
  g_exit.cancelMidway = true;
  callSearchFolderExit(handle_, 41, nullptr, nullptr, "", nullptr, nullptr);
  EXPECT_EQ(g_exit.yieldGiven, nullptr);  // the program gave no yield function
  // The first hit was answered before the cancel, the next two after it, and the fourth 0 belongs
  // to the session value that no handle has.
  EXPECT_EQ(g_exit.hitAnswers, (std::vector<uint32_t>{1, 0, 0, 0}));
  setExitSinks(ExitSinks{});
}

TEST_F(ExitTest, SearchExitRefusalNamesTheServer) {
  setExitSinks(ExitSinks{&hitSink, nullptr, nullptr});
  handle_->exitSession = 40;
  g_exit.searchAnswer = 3;
  auto result = callSearchFolderExit(handle_, 41, nullptr, nullptr, "", nullptr, nullptr);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->reason, static_cast<uint32_t>(QVR_REASON_COMM_FAILURE));
  EXPECT_STREQ(reinterpret_cast<const char*>(result->inserts[0].value), "ARCHIVE1");
  setExitSinks(ExitSinks{});
}

TEST_F(ExitTest, WithoutASinkTheCallbacksAnswerStop) {
  // The handle can be found by 40, so the missing sink is what makes the answers 0. The complaint
  // about it goes to stderr.
  handle_->exitSession = 40;
  QvrExitHit hit{1, nullptr};
  QvrExitData data{"x", 1};
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(ExitSearchFolderCallback(40, &hit), 0u);
  EXPECT_EQ(ExitDataCallback(40, &data), 0);
  EXPECT_EQ(ExitNoteCallback(40, nullptr), 0);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("user exit"), std::string::npos);
}

std::string g_sunkData;
void dataSink(QvrHandle*, const QvrExitData* data) {
  g_sunkData.append(static_cast<const char*>(data->data), data->length);
}

TEST_F(ExitTest, DocumentExitFeedsDataBack) {
  g_sunkData.clear();
  setExitSinks(ExitSinks{nullptr, &dataSink, nullptr});
  handle_->exitSession = 40;
  auto result = callOpenDocExit(handle_, 9, &programYield);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->severity, 0u);
  EXPECT_EQ(g_exit.lastValue, 9u);
  EXPECT_EQ(g_sunkData, "document data");

  // The exit now passes 0 to the data callback, does not get 1 back and so returns 7. The exit
  // itself is still called, as opening a document does not depend on the session value.
  handle_->exitSession = 0;  // no handle answers to the exit's value any more
  result = callOpenDocExit(handle_, 9, nullptr);
  EXPECT_EQ(result->severity, static_cast<uint32_t>(QVR_SEV_CANCELLED));  // the exit's answer 7
  setExitSinks(ExitSinks{});
}

TEST_F(ExitTest, PrintExitRefusalEndsThePrint) {
  auto ok = callPrintDocExit(handle_, 1, 2);
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ(ok->severity, 0u);
  auto refused = callPrintDocExit(handle_, 1, 9);
  EXPECT_EQ(refused->severity, static_cast<uint32_t>(QVR_SEV_REFUSED));
  EXPECT_EQ(refused->reason, static_cast<uint32_t>(QVR_REASON_REFUSED));
}

TEST_F(ExitTest, CancelExitGetsTheHandleAsThePassedIt) {
  EXPECT_TRUE(callCancelExit(handle_));
  EXPECT_EQ(g_exit.handle, handle_);
}

TEST_F(ExitTest, YieldForwardingPutsTheForwarderIntoTheSession) {
  g_programYields = 0;
  EXPECT_EQ(beginYieldForwarding(handle_, &programYield), &CsYieldControlCallback);
  EXPECT_EQ(QvrReq_GetYield(&handle_->session), &CsYieldControlCallback);
  // The call goes from the session to the forwarder and from there to programYield, which makes
  // the count 1.
  QvrReq_YieldAndTestCancel(&handle_->session);
  EXPECT_EQ(g_programYields, 1);
  endYieldForwarding(handle_);
  EXPECT_EQ(QvrReq_GetYield(&handle_->session), nullptr);
  EXPECT_EQ(CsYieldControlCallback(), 0);
  EXPECT_EQ(g_programYields, 1);

  // Without a program function no forwarder is installed, so the session has nothing to call.
  EXPECT_EQ(beginYieldForwarding(handle_, nullptr), nullptr);
  EXPECT_EQ(QvrReq_GetYield(&handle_->session), nullptr);
}

}  // namespace
