// The local archive's tree, open and close, the verified write, the counters,
// the volume check and the sharing of one archive between sessions.
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include <vector>

#include "tav/cs/rt/qvrprof.h"
#include "tests/tav/cs/local/local_fixture.h"

namespace ostrell::test {
namespace {

namespace fs = std::filesystem;

std::string value(const std::string& path, const char* section, const char* key) {
  char out[1024];
  QvrProf_GetString(section, key, "<none>", out, sizeof out, path.c_str());
  return out;
}

// The raw line of a key as the file holds it.
std::string rawLine(const std::string& path, const std::string& key) {
  // Reads the file as plain text and ignores sections: the first line with this key anywhere in
  // the table wins, so a test needs a key that no earlier section uses.
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    // rfind with position 0 only tests the start of the line, so "K" does not match a line such as
    // "UK=1".
    if (line.rfind(key + "=", 0) == 0) return line;
  }
  return "<none>";
}

using ArchiveTest = LocalArchiveTest;

TEST_F(ArchiveTest, RootIsTheFirstDirectoryFolderWithASlash) {
  LocalSession two(root_ + "," + tmp_.str() + "/elsewhere");
  ASSERT_EQ(QvrLocal_Open(two), QVR_RC_OK);
  EXPECT_EQ(std::string(QvrLocal_GetRoot(two)), root_ + "/");
  EXPECT_EQ(QvrLocal_GetCodePage(two), 1208);

  // A slash that is already there is not doubled.
  LocalSession slash(root_ + "/");
  ASSERT_EQ(QvrLocal_Open(slash), QVR_RC_OK);
  EXPECT_EQ(std::string(QvrLocal_GetRoot(slash)), root_ + "/");
  EXPECT_EQ(QvrLocal_GetVolumeId(slash), nullptr);
}

TEST_F(ArchiveTest, OpenFailsWithoutDirectoryOrCodePage) {
  LocalSession none("");
  EXPECT_EQ(QvrLocal_Open(none), QVR_RC_FAILURE);
  // A failed open leaves no archive behind in the session, so a later call can't mistake it for an
  // open one.
  EXPECT_EQ(none.get()->info.localArchive, nullptr);

  // A null value removes the key from the table. BeginCall is refused below because the open
  // before it failed.
  ASSERT_EQ(QvrProf_WriteString("SYSTEM", "CODEPAGE", nullptr, table("system").c_str()), 0);
  EXPECT_EQ(QvrLocal_Open(*session_), QVR_RC_FAILURE);
  EXPECT_EQ(session_->get()->info.localArchive, nullptr);
  EXPECT_EQ(QvrLocal_BeginCall(*session_), QVR_RC_FAILURE);
}

TEST_F(ArchiveTest, VerifiedWriteQuotesReadsBackAndRemoves) {
  const std::string t = table("ag");
  EXPECT_EQ(QvrLocal_WriteTableValue("X", "K", "abc", t.c_str()), QVR_RC_OK);
  EXPECT_EQ(rawLine(t, "K"), "K=\"abc\"");
  // A value that already comes in quotes is not wrapped a second time, and an empty one is stored
  // without quotes.
  EXPECT_EQ(QvrLocal_WriteTableValue("X", "Q", "\"quoted\"", t.c_str()), QVR_RC_OK);
  EXPECT_EQ(rawLine(t, "Q"), "Q=\"quoted\"");
  EXPECT_EQ(QvrLocal_WriteTableValue("X", "E", "", t.c_str()), QVR_RC_OK);
  EXPECT_EQ(rawLine(t, "E"), "E=");
  // Passed quoted but not closed: stored as it is, and the read-back differs from the value without its ends.
  EXPECT_EQ(QvrLocal_WriteTableValue("X", "H", "\"abc\"x", t.c_str()), QVR_RC_NOT_CONFIRMED);

  // A null value removes the one key and leaves its neighbour Q alone. A null key then removes the
  // whole section X, while the other sections keep their values.
  EXPECT_EQ(QvrLocal_WriteTableValue("X", "K", nullptr, t.c_str()), QVR_RC_OK);
  EXPECT_EQ(value(t, "X", "K"), "<none>");
  EXPECT_EQ(value(t, "X", "Q"), "quoted");
  EXPECT_EQ(QvrLocal_WriteTableValue("X", nullptr, nullptr, t.c_str()), QVR_RC_OK);
  EXPECT_EQ(value(t, "X", "Q"), "<none>");
  EXPECT_EQ(value(t, "5001", "NAME"), "Invoices");
}

TEST_F(ArchiveTest, NoLineBreakReachesATable) {
  const std::string t = table("user");
  // Comparing the whole file before and after shows that a refused write changes nothing. With its
  // line feeds let through, the first value would have opened a section of its own.
  const std::string before = read(t);
  EXPECT_EQ(QvrLocal_WriteTableValue("ADMIN", "DESCRIPTION", "x\n[EVIL]\nUID=0", t.c_str()), QVR_RC_FAILURE);
  EXPECT_EQ(QvrLocal_WriteTableValue("ADMIN", "DESC\nRIPTION", "x", t.c_str()), QVR_RC_FAILURE);
  EXPECT_EQ(read(t), before);
}

// One row holds the two keys before the call, the expected answer, and the two keys after it. The
// id handed out is compared only when the call succeeds.
struct LoadIdCase {
  const char* loadId;  // nullptr: key absent
  const char* suffix;
  QvrReqRc rc;
  const char* handedOut;
  const char* storedId;
  const char* storedSuffix;
};

TEST_F(ArchiveTest, LoadIdsStepAndWrapTheirSuffix) {
  // The id handed out is the stored number and suffix, and the step is stored for next time. After
  // 999999 the number restarts at 1 and the suffix steps from its leftmost letter: FAA becomes
  // GAA. A letter past Z restarts at F, not A, and carries to the right, so ZAA becomes FBA and
  // ZZA becomes FFB. ZZZ has no successor and is refused. With both keys absent, numbering starts
  // at 1FAA and only the number is written.
  const LoadIdCase cases[] = {
      {nullptr, nullptr, QVR_RC_OK, "1FAA", "2", "<none>"},
      {"27", "FAA", QVR_RC_OK, "27FAA", "28", "FAA"},
      {"999999", "FAA", QVR_RC_OK, "999999FAA", "1", "GAA"},
      {"999999", "ZAA", QVR_RC_OK, "999999ZAA", "1", "FBA"},
      {"999999", "ZZA", QVR_RC_OK, "999999ZZA", "1", "FFB"},
      {"999999", "ZZZ", QVR_RC_FAILURE, "", "999999", "ZZZ"},
      {"5", "FA", QVR_RC_FAILURE, "", "5", "FA"},
      {"123456789012", "FAA", QVR_RC_FAILURE, "", "123456789012", "FAA"},
  };
  begin();
  const std::string t = table("ag");
  for (const LoadIdCase& c : cases) {
    SCOPED_TRACE(c.handedOut);
    // Null removes what the previous row left, so the rows don't depend on each other.
    QvrProf_WriteString("5001", "LOAD_ID", c.loadId, t.c_str());
    QvrProf_WriteString("5001", "LOAD_ID_SUFFIX", c.suffix, t.c_str());
    char out[QVR_LOCAL_LOAD_ID_SIZE] = "";
    EXPECT_EQ(QvrLocal_NextLoadId(*session_, 5001, out), c.rc);
    if (c.rc == QVR_RC_OK) {
      EXPECT_STREQ(out, c.handedOut);
    }
    // Checked after failures too: a refused call must leave both keys as they were.
    EXPECT_EQ(value(t, "5001", "LOAD_ID"), c.storedId);
    EXPECT_EQ(value(t, "5001", "LOAD_ID_SUFFIX"), c.storedSuffix);
  }
}

TEST_F(ArchiveTest, CountersHandOutAndStepTheirValue) {
  begin();
  int32_t v = -1;
  EXPECT_EQ(QvrLocal_NextSegmentId(*session_, 5001, &v), QVR_RC_OK);
  EXPECT_EQ(v, 1);
  EXPECT_EQ(QvrLocal_NextSegmentId(*session_, 5001, &v), QVR_RC_OK);
  EXPECT_EQ(v, 2);
  EXPECT_EQ(QvrLocal_NextSegmentId(*session_, 4242, &v), QVR_RC_OK);  // absent: starts at 1
  EXPECT_EQ(v, 1);

  EXPECT_EQ(QvrLocal_NextCdId(*session_, &v), QVR_RC_OK);
  EXPECT_EQ(v, 1);
  // The table holds the next value to hand out, not the last one: 1 went out, so 2 is stored.
  EXPECT_EQ(value(table("system"), "SYSTEM", "CDID"), "2");
  EXPECT_EQ(QvrLocal_NextSystemCounter(&v, "ID"), QVR_RC_OK);
  EXPECT_EQ(v, 9000);
  EXPECT_EQ(QvrLocal_NextSystemCounter(&v, "NO_SUCH_COUNTER"), QVR_RC_FAILURE);
  // A missing CDID is an error and sets the result to 0, whereas a missing APP_CNT further down
  // simply starts at 1.
  QvrProf_WriteString("SYSTEM", "CDID", nullptr, table("system").c_str());
  EXPECT_EQ(QvrLocal_NextCdId(*session_, &v), QVR_RC_FAILURE);
  EXPECT_EQ(v, 0);

  QvrProf_WriteString("SYSTEM", "APP_CNT", nullptr, table("system").c_str());
  EXPECT_EQ(QvrLocal_NextAppCount(&v), QVR_RC_OK);  // absent: 1
  EXPECT_EQ(v, 1);
  EXPECT_EQ(QvrLocal_NextAppCount(&v), QVR_RC_OK);
  EXPECT_EQ(v, 2);
}

TEST_F(ArchiveTest, CountersNeverHandOutAnIdPastTheLast) {
  begin();
  struct Counter {
    const char* table;
    const char* section;
    const char* key;
    // Gives the four counters one signature. The last two take no session and rely on the call
    // that begin() started on this thread.
    std::function<QvrReqRc(int32_t*)> next;
  };
  const Counter counters[] = {
      {"ag", "5001", "SEG_ID", [&](int32_t* v) { return QvrLocal_NextSegmentId(*session_, 5001, v); }},
      {"system", "SYSTEM", "CDID", [&](int32_t* v) { return QvrLocal_NextCdId(*session_, v); }},
      {"system", "SYSTEM", "ID", [](int32_t* v) { return QvrLocal_NextSystemCounter(v, "ID"); }},
      {"system", "SYSTEM", "APP_CNT", [](int32_t* v) { return QvrLocal_NextAppCount(v); }},
  };
  for (const Counter& c : counters) {
    SCOPED_TRACE(c.key);
    // 2147483646 is the last id that can go out, since its successor 2147483647 still fits in an
    // int32_t. Once that successor is stored, the counter is used up.
    ASSERT_EQ(QvrProf_WriteString(c.section, c.key, "2147483646", table(c.table).c_str()), 0);
    int32_t v = 0;
    EXPECT_EQ(c.next(&v), QVR_RC_OK);
    EXPECT_EQ(v, INT32_MAX - 1);
    EXPECT_EQ(value(table(c.table), c.section, c.key), "2147483647");
    // Used up, gone below zero or no number: refused, and the table keeps
    // its value (a counter that started again would hand out used ids).
    for (const char* stored : {"2147483647", "-3", "12abc"}) {
      SCOPED_TRACE(stored);
      ASSERT_EQ(QvrProf_WriteString(c.section, c.key, stored, table(c.table).c_str()), 0);
      EXPECT_EQ(c.next(&v), QVR_RC_FAILURE);
      EXPECT_EQ(value(table(c.table), c.section, c.key), stored);
    }
  }
}

TEST_F(ArchiveTest, SessionlessOperationsNeedARunningCall) {
  int32_t v = 0;
  EXPECT_EQ(QvrLocal_NextAppCount(&v), QVR_RC_FAILURE);
  ASSERT_EQ(QvrLocal_Open(*session_), QVR_RC_OK);
  // An open archive is not enough: only between BeginCall and EndCall can an operation without a
  // session argument find its archive.
  EXPECT_EQ(QvrLocal_NextAppCount(&v), QVR_RC_FAILURE);
  ASSERT_EQ(QvrLocal_BeginCall(*session_), QVR_RC_OK);
  EXPECT_EQ(QvrLocal_NextAppCount(&v), QVR_RC_OK);
  // EndCall hands back the code it is given, so a function can end its call and return in one
  // statement.
  EXPECT_EQ(QvrLocal_EndCall(*session_, 42), 42);
  EXPECT_EQ(QvrLocal_NextAppCount(&v), QVR_RC_FAILURE);
}

TEST_F(ArchiveTest, MakeDirsCreatesTheFoldersOfAFilePath) {
  const std::string base = tmp_.str() + "/a";
  // The result counts the folders created, here "a" and "b". The part after the last slash is
  // taken as a file name and not created.
  EXPECT_EQ(QvrLocal_MakeDirs((base + "/b/c.txt").c_str()), 2);
  EXPECT_TRUE(fs::is_directory(base + "/b"));
  EXPECT_FALSE(fs::exists(base + "/b/c.txt"));
  EXPECT_EQ(QvrLocal_MakeDirs((base + "/b/c.txt").c_str()), 0);
  // Empty and "." parts are skipped, and the closing slash makes "d" a folder, so one new folder
  // is counted.
  EXPECT_EQ(QvrLocal_MakeDirs((base + "//./d/").c_str()), 1);
  EXPECT_TRUE(fs::is_directory(base + "/d"));
}

TEST_F(ArchiveTest, UnsupportedAndEmptyAnswers) {
  EXPECT_EQ(QvrLocal_Unsupported(*session_, 55, nullptr), QVR_RC_FAILURE);
  EXPECT_EQ(QvrLocal_NoItems(*session_, 78), QVR_RC_NOT_FOUND);
  EXPECT_EQ(QvrLocal_TraceRc(*session_, 14, "Qvrcs", 10), 14);
}

TEST_F(ArchiveTest, CancelFlagIsPerSessionAndClearedAtBegin) {
  begin();
  LocalSession other(root_);
  ASSERT_EQ(QvrLocal_Open(other), QVR_RC_OK);
  QvrLocal_SetCancel(*session_, 1);
  EXPECT_EQ(QvrLocal_IsCancelled(*session_), 1);
  EXPECT_EQ(QvrLocal_IsCancelled(nullptr), 1);  // the running call of this thread
  EXPECT_EQ(QvrLocal_IsCancelled(other), 0);
  QvrLocal_EndCall(*session_, QVR_RC_OK);
  // A cancel from an earlier call must not stop the next one.
  ASSERT_EQ(QvrLocal_BeginCall(*session_), QVR_RC_OK);
  EXPECT_EQ(QvrLocal_IsCancelled(*session_), 0);
}

// ---- Volumes ---------------------------------------------------------------

struct HookLog {
  int calls = 0;
  int kind = -1;
  std::vector<std::string> inserts;
  // What the hook returns: 0 means try again, anything the tests use to give up is 1.
  int answer = 1;
  // Runs inside the hook, so a test can swap the medium while the library waits for the answer.
  std::function<void()> onCall;
};
// The hook gets no pointer to its caller's data, so it finds its log through this global. It is
// set only while a VolumeTest runs.
HookLog* gHook = nullptr;

// The inserts end with a null pointer and are copied into strings for checks after the call. The
// call is counted before onCall runs, so onCall sees its own number.
int recordingHook(int kind, const char* const* inserts) {
  gHook->calls++;
  gHook->kind = kind;
  gHook->inserts.clear();
  for (const char* const* p = inserts; *p != nullptr; ++p) gHook->inserts.emplace_back(*p);
  if (gHook->onCall) gHook->onCall();
  return gHook->answer;
}

// Builds its own archive, with a volume id and discs 1 and 2, instead of calling the base SetUp.
class VolumeTest : public LocalArchiveTest {
 protected:
  void SetUp() override {
    auto model = archive::standardArchive();
    model.volumeId = "UJO00000001.1";
    model.discs = {1, 2};
    build(std::move(model));
    gHook = &hook_;
  }
  void TearDown() override {
    // The base goes first, while gHook still points to the log, in case the hook is called during
    // its clean-up.
    LocalArchiveTest::TearDown();
    gHook = nullptr;
  }
  HookLog hook_;
};

TEST_F(VolumeTest, TheVolumeFileNamesTheMediumAndItsDiscs) {
  session_->get()->volumeHook = recordingHook;
  begin();
  EXPECT_STREQ(QvrLocal_GetVolumeId(*session_), "UJO00000001.1");
  EXPECT_EQ(hook_.calls, 0);
  EXPECT_EQ(QvrLocal_CheckVolume(*session_, root_.c_str(), "UJO00000001.1", "2"), QVR_RC_OK);

  hook_.answer = 1;  // the user gives up
  // Disc 3 is not in the volume file, so the user is asked. The volume is named without the part
  // from the dot on.
  EXPECT_EQ(QvrLocal_CheckVolume(*session_, root_.c_str(), "UJO00000001.1", "3"), QVR_RC_CANCELLED);
  EXPECT_EQ(hook_.kind, 0);
  EXPECT_EQ(hook_.inserts, std::vector<std::string>{"UJO00000001"});
  hook_.answer = 0;  // mounted, try again
  // CheckVolume asks once and reports the volume as absent even after "try again"; repeating the
  // check is up to the caller, as BeginCall does in the next test.
  EXPECT_EQ(QvrLocal_CheckVolume(*session_, "/x", "UJO00000002.1", "1"), QVR_LOCAL_VOLUME_ABSENT);
  EXPECT_EQ(hook_.kind, 1);
  EXPECT_EQ(hook_.inserts, (std::vector<std::string>{"1", "UJO00000002", "/x"}));
  // An id without a dot and a null path become empty inserts, so the list keeps its three places.
  EXPECT_EQ(QvrLocal_AskVolume(*session_, nullptr, "NODOT", "4"), QVR_RC_OK);
  EXPECT_EQ(hook_.inserts, (std::vector<std::string>{"4", "", ""}));
}

TEST_F(VolumeTest, AnotherMediumIsAskedForUntilMountedOrGivenUp) {
  session_->get()->volumeHook = recordingHook;
  ASSERT_EQ(QvrLocal_Open(*session_), QVR_RC_OK);
  // Swapped after the open, so it is BeginCall that must read the volume file again. Two answers
  // of 0 leave the wrong medium in place, and the third call brings the right one back.
  tmp_.write("archive/volume", "UJO00000009.1\n1\n");
  hook_.answer = 0;
  hook_.onCall = [&] {
    if (hook_.calls == 3) tmp_.write("archive/volume", "UJO00000001.1\n1\n");
  };
  EXPECT_EQ(QvrLocal_BeginCall(*session_), QVR_RC_OK);
  EXPECT_EQ(hook_.calls, 3);
  QvrLocal_EndCall(*session_, QVR_RC_OK);

  tmp_.write("archive/volume", "UJO00000009.1\n1\n");
  hook_.onCall = nullptr;
  hook_.answer = 1;
  EXPECT_EQ(QvrLocal_BeginCall(*session_), QVR_RC_CANCELLED);
}

TEST_F(VolumeTest, WithoutAHookAMissingMediumIsAnErrorNotAnEndlessWait) {
  ASSERT_EQ(QvrLocal_Open(*session_), QVR_RC_OK);
  fs::remove(root_ + "/volume");
  // No hook is set in this test. CheckVolume has a code of its own for that, which BeginCall
  // reports as a plain failure.
  EXPECT_EQ(QvrLocal_CheckVolume(*session_, root_.c_str(), "UJO00000001.1", "1"), QVR_LOCAL_VOLUME_NO_HOOK);
  EXPECT_EQ(QvrLocal_BeginCall(*session_), QVR_RC_FAILURE);
}

TEST_F(VolumeTest, CloseForgetsTheVolumeId) {
  ASSERT_EQ(QvrLocal_Open(*session_), QVR_RC_OK);
  ASSERT_NE(QvrLocal_GetVolumeId(*session_), nullptr);
  EXPECT_EQ(QvrLocal_Close(*session_), QVR_RC_OK);
  EXPECT_EQ(session_->get()->volumeIds, nullptr);
  EXPECT_EQ(session_->get()->info.localArchive, nullptr);
}

// ---- Sharing -----------------------------------------------------------------

// Two sessions on two threads work on one archive while the other opens and
// closes it again and again: neither loses its state or its list.
TEST_F(ArchiveTest, TwoSessionsOnTwoThreadsKeepTheirOwnState) {
  // The workers only set this flag and the main thread checks it after both joins. It also ends
  // the other worker's loop early.
  std::atomic<bool> failed{false};
  auto worker = [&](const char* expectFirst, int rounds) {
    LocalSession s(root_);
    for (int i = 0; i < rounds && !failed; ++i) {
      if (QvrLocal_Open(s) != QVR_RC_OK || QvrLocal_BeginCall(s) != QVR_RC_OK) {
        failed = true;
        break;
      }
      QvrUserInfo user{};
      std::vector<std::string> names;
      // ListUsers delivers the first user and ReadUser each further one. ReadUser takes no
      // session, so a mix-up between the threads' running calls would show here.
      QvrReqRc rc = QvrLocal_ListUsers(s, nullptr, nullptr, 0, &user);
      while (rc == QVR_RC_OK) {
        names.emplace_back(user.userId);
        // Cleared so that an id left from the previous read can't pass for a new one.
        user = QvrUserInfo{};
        rc = QvrLocal_ReadUser(&user, nullptr);
      }
      QvrGroupInfo group{};
      if (QvrLocal_ListGroups(s, "'Clerks'", nullptr, 0, &group) != QVR_RC_OK || group.gid != 80002) failed = true;
      // NOT_FOUND is the normal end of a list; another code would mean that it broke off.
      if (names.size() != 4 || names[0] != expectFirst || rc != QVR_RC_NOT_FOUND) failed = true;
      QvrLocal_EndCall(s, QVR_RC_OK);
      if (QvrLocal_Close(s) != QVR_RC_OK) failed = true;
    }
  };
  std::thread a(worker, "ADMIN", 60);
  std::thread b(worker, "ADMIN", 60);
  a.join();
  b.join();
  EXPECT_FALSE(failed);
}

TEST_F(ArchiveTest, OneSessionClosingLeavesTheOtherOpen) {
  begin();
  LocalSession other(root_);
  ASSERT_EQ(QvrLocal_Open(other), QVR_RC_OK);
  QvrUserInfo user{};
  ASSERT_EQ(QvrLocal_ListUsers(*session_, nullptr, nullptr, 0, &user), QVR_RC_OK);
  EXPECT_EQ(QvrLocal_Close(other), QVR_RC_OK);
  user = QvrUserInfo{};
  // The list was started before the other session closed, and it must go on with the second user,
  // not fail or start again.
  ASSERT_EQ(QvrLocal_ReadUser(&user, nullptr), QVR_RC_OK);
  EXPECT_STREQ(user.userId, "CLERK1");
  EXPECT_STREQ(QvrLocal_GetRoot(*session_), (root_ + "/").c_str());
}

}  // namespace
}  // namespace ostrell::test
