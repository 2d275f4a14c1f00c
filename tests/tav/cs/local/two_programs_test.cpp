// Two programs on one local archive at once: each runs in a process of its
// own, with its own session, against the same archive tree and client folder.
// The rounds are counted, not timed; both start together off one pipe.
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tav/cs/rt/qvrprof.h"
#include "tests/tav/cs/local/local_fixture.h"

namespace ostrell::test {
namespace {

QvrDocLocator locatorOf(const archive::DocumentDef& d) {
  QvrDocLocator l{};
  std::strncpy(l.objName, d.locator.objectName.c_str(), sizeof l.objName - 1);
  l.off = d.locator.offset;
  l.len = d.locator.length;
  l.compOff = d.locator.compOffset;
  l.compLen = d.locator.compLength;
  return l;
}

// Waits for a child; its exit status, or -1 when it had to be killed after
// the time given (a program that hangs on a lock).
int reap(pid_t pid, std::chrono::seconds limit = std::chrono::seconds(60)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  int status = 0;
  for (;;) {
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (done < 0 && errno != EINTR) return -2;
    if (std::chrono::steady_clock::now() > end) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

class TwoProgramsTest : public LocalArchiveTest {
 protected:
  // Starts a program that opens its own session on the archive, waits for
  // the start signal, runs body inside one local call and exits with body's
  // answer (0 for success).
  pid_t program(const std::function<int(QvrSession*)>& body) {
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    ::close(start_[1]);
    char c = 0;
    while (::read(start_[0], &c, 1) < 0 && errno == EINTR) {
    }
    int rc = 100;
    {
      LocalSession own(root_);
      if (QvrLocal_Open(own) == QVR_RC_OK && QvrLocal_BeginCall(own) == QVR_RC_OK) {
        rc = body(own);
        QvrLocal_EndCall(own, QVR_RC_OK);
      }
    }
    ::_exit(rc);
  }

  // Runs two programs to the end, started together.
  void runTwo(const std::function<int(QvrSession*, int)>& body) {
    ASSERT_EQ(::pipe(start_), 0);
    const pid_t a = program([&](QvrSession* s) { return body(s, 0); });
    const pid_t b = program([&](QvrSession* s) { return body(s, 1); });
    ::close(start_[0]);
    ::close(start_[1]);  // both read the end of the pipe: the start
    EXPECT_EQ(reap(a), 0);
    EXPECT_EQ(reap(b), 0);
  }

  std::string out(int who) const { return (tmp_ / ("out" + std::to_string(who))).string(); }
  std::vector<int32_t> numbers(int who) const {
    std::ifstream in(out(who));
    std::vector<int32_t> v;
    for (int32_t n = 0; in >> n;) v.push_back(n);
    return v;
  }

  int start_[2] = {-1, -1};
};

constexpr int kRounds = 60;

TEST_F(TwoProgramsTest, CountersHandOutEveryIdOnce) {
  // The archive's system counters and a group's segment and load counters,
  // stepped by two programs at once: no id is handed out twice, none lost.
  struct Counter {
    const char* name;
    std::function<QvrReqRc(QvrSession*, int32_t*)> next;
  } counters[] = {
      {"CDID", [](QvrSession* s, int32_t* v) { return QvrLocal_NextCdId(s, v); }},
      {"SEG_ID", [](QvrSession* s, int32_t* v) { return QvrLocal_NextSegmentId(s, 5001, v); }},
      {"LOAD_ID",
       [](QvrSession* s, int32_t* v) {
         char id[QVR_LOCAL_LOAD_ID_SIZE] = {};
         QvrReqRc rc = QvrLocal_NextLoadId(s, 5001, id);
         *v = std::atoi(id);
         return rc;
       }},
  };
  for (const Counter& c : counters) {
    SCOPED_TRACE(c.name);
    runTwo([&](QvrSession* s, int who) {
      std::ofstream file(out(who));
      for (int i = 0; i < kRounds; ++i) {
        int32_t v = 0;
        if (c.next(s, &v) != QVR_RC_OK) return 1;
        file << v << '\n';
      }
      return 0;
    });
    std::vector<int32_t> all = numbers(0);
    const std::vector<int32_t> other = numbers(1);
    all.insert(all.end(), other.begin(), other.end());
    ASSERT_EQ(all.size(), 2u * kRounds);
    std::sort(all.begin(), all.end());
    EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end()) << "an id was handed out twice";
    EXPECT_EQ(all.back() - all.front() + 1, 2 * kRounds);
  }
}

TEST_F(TwoProgramsTest, NotesOfBothProgramsOnOneDocumentAreAllKept) {
  // Two clients note the same document at once, from its first note on.
  const archive::DocumentDef& doc = builder_->model().documents[1];
  runTwo([&](QvrSession* s, int who) {
    QvrAppGroupInfo group{};
    if (QvrLocal_GetAppGroup(s, 5001, &group) != QVR_RC_OK) return 2;
    QvrDocLocator l = locatorOf(doc);
    QvrDocRecord record{};
    record.locator = &l;
    int rc = 0;
    for (int i = 0; i < kRounds && rc == 0; ++i) {
      const std::string text = "program " + std::to_string(who) + " note " + std::to_string(i);
      QvrServerNote n{};
      n.owner = 0;
      std::strncpy(n.userId, "CLERK1", sizeof n.userId - 1);
      n.dateTime = 1700000000 + i;
      n.text = const_cast<char*>(text.c_str());
      if (QvrLocal_AddNote(s, &group, &record, &n) != QVR_RC_OK) rc = 1;
    }
    QvrXdr_Free(QvrXdr_AppGroupInfo, &group);
    return rc;
  });

  begin();
  QvrAppGroupInfo group{};
  ASSERT_EQ(QvrLocal_GetAppGroup(*session_, 5001, &group), QVR_RC_OK);
  const QvrDocLocator l = locatorOf(doc);
  std::set<std::string> texts;
  QvrServerNote n{};
  for (QvrReqRc rc = QvrLocal_RetrieveNotes(*session_, &group, &l, nullptr, &n); rc == QVR_RC_OK;
       rc = QvrLocal_NextNote(*session_, &n)) {
    texts.insert(n.text);
    QvrXdr_Free(QvrXdr_ServerNote, &n);
  }
  QvrXdr_Free(QvrXdr_AppGroupInfo, &group);
  EXPECT_EQ(texts.size(), 2u * kRounds);
  int32_t counted = 0;
  EXPECT_EQ(QvrLocal_CountNotes(*session_, 5001, &l, nullptr, &counted), QVR_RC_OK);
  EXPECT_EQ(counted, 2 * kRounds);
}

TEST_F(TwoProgramsTest, NamedQueriesOfBothProgramsAreAllListed) {
  runTwo([&](QvrSession* s, int who) {
    for (int i = 0; i < kRounds; ++i) {
      QvrNamedQuery q{};
      q.ownerId = 1001;
      q.folderId = 7003;
      std::snprintf(q.name, sizeof q.name, "program %d query %d", who, i);
      q.criteria = const_cast<char*>("[Q]\nAmount=1\n");
      if (QvrLocal_AddNamedQuery(s, &q) != QVR_RC_OK) return 1;
    }
    return 0;
  });

  begin();
  std::set<std::string> names;
  QvrNamedQuery q{};
  for (QvrReqRc rc = QvrLocal_ListNamedQueries(*session_, 7003, nullptr, &q); rc == QVR_RC_OK;
       rc = QvrLocal_NextNamedQuery(*session_, &q)) {
    names.insert(q.name);
    QvrXdr_Free(QvrXdr_NamedQuery, &q);
  }
  EXPECT_EQ(names.size(), 2u * kRounds);
}

TEST_F(TwoProgramsTest, AProgramKilledWhileItChangesTheArchiveLeavesNoLockBehind) {
  int held[2];
  int done[2];
  ASSERT_EQ(::pipe(held), 0);
  ASSERT_EQ(::pipe(done), 0);
  ASSERT_EQ(::pipe(start_), 0);
  ::close(start_[1]);  // both programs start at once
  const pid_t holder = program([&](QvrSession* s) {
    QvrLocal_BeginChange(s);
    const char c = 'h';
    if (::write(held[1], &c, 1) != 1) return 1;
    for (;;) ::pause();  // killed here, the change lock held
  });
  char c = 0;
  ASSERT_EQ(::read(held[0], &c, 1), 1);
  const pid_t next = program([&](QvrSession* s) {
    int32_t id = 0;
    if (QvrLocal_NextCdId(s, &id) != QVR_RC_OK) return 1;
    const char d = 'd';
    return ::write(done[1], &d, 1) == 1 ? 0 : 2;
  });
  ::close(start_[0]);
  ::close(done[1]);
  // The next program waits while the holder lives...
  pollfd p{done[0], POLLIN, 0};
  EXPECT_EQ(::poll(&p, 1, 300), 0);
  // ...and goes on once it is killed.
  ::kill(holder, SIGKILL);
  EXPECT_EQ(reap(holder), 128 + SIGKILL);
  EXPECT_EQ(reap(next), 0);
  EXPECT_EQ(::read(done[0], &c, 1), 1);
  for (int fd : {held[0], held[1], done[0]}) ::close(fd);
}

}  // namespace
}  // namespace ostrell::test
