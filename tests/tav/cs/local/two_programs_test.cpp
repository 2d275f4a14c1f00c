// Two programs on one local archive at once: each runs in a process of its
// own, with its own session, against the same archive tree and client folder.
// The rounds are counted, not timed; both start together off one pipe.
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tav/cs/local/local_state.h"
#include "tav/cs/local/qvrsegment.h"
#include "tav/cs/rt/qvrprof.h"
#include "tests/tav/cs/local/local_fixture.h"
#include "tests/tav/cs/local/segment_fixture.h"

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

// The session's user for the time of the object: the owner 1001 of the
// queries the tests add, who may delete his own.
class OwnerLogOn {
 public:
  explicit OwnerLogOn(QvrSession* s) : s_(s) {
    s_->logonInfo = QvrReq_NewLogonInfo();
    s_->logonInfo->uid = 1001;
    s_->logonInfo->inList = strdup("IN (1001)");
  }
  ~OwnerLogOn() {
    QvrReq_FreeLogonInfo(s_->logonInfo);
    s_->logonInfo = nullptr;
  }

 private:
  QvrSession* s_;
};

class TwoProgramsTest : public LocalArchiveTest {
 protected:
  // Makes segment S1 of the invoices group (dates 100 to 200) and loads its
  // first rows invoices into it, in this program before any other starts.
  void makeSegment(QvrSegmentInfo& seg, int rows, uint32_t maxRows = 100000);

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

TEST_F(TwoProgramsTest, AListOfNamedQueriesReadWhileAnotherProgramAddsAndDeletesThemNeverFails) {
  runTwo([&](QvrSession* s, int who) {
    OwnerLogOn logon(s);
    for (int i = 0; i < 4 * kRounds; ++i) {
      if (who == 0) {
        QvrNamedQuery q{};
        q.ownerId = 1001;
        q.folderId = 7001;
        std::snprintf(q.name, sizeof q.name, "short-lived %d", i);
        q.criteria = const_cast<char*>("[Q]\nAmount=1\n");
        if (QvrLocal_AddNamedQuery(s, &q) != QVR_RC_OK) return 1;
        if (QvrLocal_DeleteNamedQuery(s, 1001, 7001, q.name) != QVR_RC_OK) return 2;
        continue;
      }
      QvrNamedQuery q{};
      QvrReqRc rc = QvrLocal_ListNamedQueries(s, 7001, nullptr, &q);
      while (rc == QVR_RC_OK) {
        QvrXdr_Free(QvrXdr_NamedQuery, &q);
        rc = QvrLocal_NextNamedQuery(s, &q);
      }
      if (rc != QVR_RC_NOT_FOUND) return 10 + rc;
    }
    return 0;
  });
}

// Generated invoice rows as a load takes them, kept alive for it; the
// locator offset of row i is i.
class InvoiceRows {
 public:
  InvoiceRows(const QvrAppGroupInfo& g, int from, int count) : texts_(count), cells_(count), locators_(count), chain_(count) {
    for (int r = 0; r < count; ++r) {
      const int i = from + r;
      texts_[r] = {"A-" + std::to_string(i % 7), std::to_string(1000 + i % 5), std::to_string(i / 4.0),
                   std::to_string(19000 + i % 3), std::to_string((int64_t{1} << 36) + i), "INVTXT"};
      cells_[r].resize(g.fieldCount);
      for (uint16_t f = 0; f < g.fieldCount; ++f) {
        std::string& t = texts_[r][f];
        QvrValue& c = cells_[r][f];
        switch (g.fields[f].type) {
          case 'S': c.s = t.data(); break;
          case 'I': c.i = static_cast<int32_t>(std::strtol(t.c_str(), nullptr, 10)); break;
          case 'N': c.n = static_cast<int16_t>(std::strtol(t.c_str(), nullptr, 10)); break;
          case 'B': c.b = std::strtoll(t.c_str(), nullptr, 10); break;
          case 'D': c.d = std::strtod(t.c_str(), nullptr); break;
        }
      }
      std::snprintf(locators_[r].objName, sizeof locators_[r].objName, "%dFAA", i);
      locators_[r].off = static_cast<uint32_t>(i);
      chain_[r].doc.values = cells_[r].data();
      chain_[r].doc.locator = &locators_[r];
      chain_[r].next = r + 1 < count ? &chain_[r + 1] : nullptr;
    }
  }
  const QvrDocChain* chain() const { return chain_.data(); }
  uint32_t size() const { return static_cast<uint32_t>(chain_.size()); }

 private:
  std::vector<std::vector<std::string>> texts_;
  std::vector<std::vector<QvrValue>> cells_;
  std::vector<QvrDocLocator> locators_;
  std::vector<QvrDocChain> chain_;
};

void TwoProgramsTest::makeSegment(QvrSegmentInfo& seg, int rows, uint32_t maxRows) {
  seg.agid = 5001;
  std::strcpy(seg.name, "S1");
  seg.startDate = 100;
  seg.stopDate = 200;
  seg.maxRows = maxRows;
  begin();
  QvrAppGroupInfo group{};
  ASSERT_EQ(QvrLocal_GetAppGroup(*session_, 5001, &group), QVR_RC_OK);
  ASSERT_EQ(QvrLocal_AddSegment(*session_, &group, &seg), QVR_RC_OK);
  if (rows > 0) {
    InvoiceRows invoices(group, 0, rows);
    uint32_t n = 0;
    ASSERT_EQ(QvrLocal_LoadRows(*session_, &group, &seg, invoices.chain(), nullptr, 0, invoices.size(), &n),
              QVR_RC_OK);
  }
  QvrXdr_Free(QvrXdr_AppGroupInfo, &group);
  QvrLocal_EndCall(*session_, QVR_RC_OK);
  inCall_ = false;
  QvrLocal_Close(*session_);
}

TEST_F(TwoProgramsTest, ASearchWhileAnotherProgramLoadsSeesWholeLoads) {
  constexpr int kBatch = 25;
  constexpr int kLoads = 30;
  QvrSegmentInfo seg{};
  ASSERT_NO_FATAL_FAILURE(makeSegment(seg, kBatch));
  runTwo([&](QvrSession* s, int who) {
    QvrAppGroupInfo group{};
    if (QvrLocal_GetAppGroup(s, 5001, &group) != QVR_RC_OK) return 2;
    int rc = 0;
    std::ofstream file(out(who));
    if (who == 0) {
      for (int round = 1; round <= kLoads && rc == 0; ++round) {
        InvoiceRows rows(group, round * kBatch, kBatch);
        uint32_t n = 0;
        if (QvrLocal_LoadRows(s, &group, &seg, rows.chain(), nullptr, 0, rows.size(), &n) != QVR_RC_OK) rc = 3;
      }
      std::ofstream(out(2)) << "done\n";
    }
    // The searcher goes on until the loader is done, then searches once more.
    for (bool loading = who == 1; loading && rc == 0;) {
      loading = !std::filesystem::exists(out(2));
      QvrDocRecord* hit = nullptr;
      int hits = 0;
      QvrReqRc q = QvrLocal_Query(s, &group, &seg, 1, "", &hit);
      while (q == QVR_RC_OK) {
        ++hits;
        q = QvrLocal_QueryNext(s, &group, &hit);
      }
      QvrXdr_FreeHitRecord(&group, &hit);
      if (q != QVR_RC_NOT_FOUND) rc = 10 + q;
      file << hits << '\n';
    }
    QvrXdr_Free(QvrXdr_AppGroupInfo, &group);
    return rc;
  });
  const std::vector<int32_t> seen = numbers(1);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back(), (kLoads + 1) * kBatch);
  int last = 0;
  for (int hits : seen) {
    EXPECT_EQ(hits % kBatch, 0) << hits;
    EXPECT_GE(hits, last);
    last = hits;
  }
}

// A copy of a hit that outlives its query, with texts of its own.
struct RowCopy {
  RowCopy(const QvrAppGroupInfo& g, const QvrDocRecord& hit)
      : values(hit.values, hit.values + g.fieldCount), texts(g.fieldCount), locator(*hit.locator) {
    locator.objText = nullptr;
    for (uint16_t i = 0; i < g.fieldCount; ++i) {
      if (g.fields[i].type != 'S') continue;
      texts[i] = hit.values[i].s;
      values[i].s = texts[i].data();
    }
    doc = hit;
    doc.values = values.data();
    doc.locator = &locator;
  }
  std::vector<QvrValue> values;
  std::vector<std::string> texts;
  QvrDocLocator locator;
  QvrDocRecord doc{};
};

TEST_F(TwoProgramsTest, ASearchWhileAnotherProgramRewritesARowFindsItWhole) {
  constexpr int kRows = 25;
  QvrSegmentInfo seg{};
  ASSERT_NO_FATAL_FAILURE(makeSegment(seg, kRows));
  runTwo([&](QvrSession* s, int who) {
    QvrAppGroupInfo group{};
    if (QvrLocal_GetAppGroup(s, 5001, &group) != QVR_RC_OK) return 2;
    int rc = 0;
    for (int round = 0; round < kRounds && rc == 0; ++round) {
      std::unique_ptr<RowCopy> row;
      int hits = 0;
      QvrDocRecord* hit = nullptr;
      QvrReqRc q = QvrLocal_Query(s, &group, &seg, 1, "", &hit);
      for (; q == QVR_RC_OK; q = QvrLocal_QueryNext(s, &group, &hit)) {
        ++hits;
        if (hit->locator->off != 3) continue;
        // Row 3's amount is one of the two the other program writes.
        if (hit->values[2].d != 0.75 && hit->values[2].d != 99.5) rc = 4;
        row = std::make_unique<RowCopy>(group, *hit);
      }
      QvrXdr_FreeHitRecord(&group, &hit);
      if (q != QVR_RC_NOT_FOUND) rc = 10 + q;
      if (rc == 0 && (hits != kRows || !row)) rc = 5;
      if (rc != 0 || who == 1) continue;
      RowCopy fresh = *row;
      fresh.doc.values = fresh.values.data();
      fresh.doc.locator = &fresh.locator;
      for (uint16_t i = 0; i < group.fieldCount; ++i) {
        if (group.fields[i].type == 'S') fresh.values[i].s = fresh.texts[i].data();
      }
      fresh.values[2].d = row->values[2].d == 0.75 ? 99.5 : 0.75;
      if (QvrLocal_RewriteRow(s, &group, &seg, &row->doc, &fresh.doc) != QVR_RC_OK) rc = 3;
    }
    QvrXdr_Free(QvrXdr_AppGroupInfo, &group);
    return rc;
  });
}

TEST_F(TwoProgramsTest, ASearchMeetingARowAnotherProgramIsChangingReadsItOnceTheChangeIsDone) {
  constexpr int kRows = 25;
  QvrSegmentInfo seg{};
  ASSERT_NO_FATAL_FAILURE(makeSegment(seg, kRows));
  // Row 3's amount 0.75, no other row's, as its data file holds it; a change
  // half done leaves another amount there, one a sound row may hold.
  const std::string whole("\x3F\xE8\0\0\0\0\0\0", 8);
  const std::string half("\x3F\xE0\0\0\0\0\0\0", 8);
  std::string dataFile;
  off_t at = -1;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root_)) {
    if (e.path().extension() != ".dat") continue;
    std::ifstream in(e.path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (size_t p = bytes.find(whole); p != std::string::npos; p = bytes.find(whole, p + 1)) {
      ASSERT_TRUE(dataFile.empty()) << "the amount is in more than one place";
      dataFile = e.path().string();
      at = static_cast<off_t>(p);
    }
  }
  ASSERT_FALSE(dataFile.empty());
  auto put = [&](const std::string& cell) {
    const int fd = ::open(dataFile.c_str(), O_WRONLY | O_CLOEXEC);
    const bool ok = fd >= 0 && ::pwrite(fd, cell.data(), cell.size(), at) == static_cast<ssize_t>(cell.size());
    if (fd >= 0) ::close(fd);
    return ok;
  };

  // Once plainly, once after a program was killed in the middle of a change.
  for (bool killedBefore : {false, true}) {
    SCOPED_TRACE(killedBefore);
    if (killedBefore) {
      int held[2];
      ASSERT_EQ(::pipe(held), 0);
      ASSERT_EQ(::pipe(start_), 0);
      ::close(start_[1]);
      const pid_t dying = program([&](QvrSession* s) {
        QvrLocal_BeginChange(s);
        const char c = 'h';
        if (::write(held[1], &c, 1) != 1) return 1;
        for (;;) ::pause();
      });
      ::close(start_[0]);
      char c = 0;
      ASSERT_EQ(::read(held[0], &c, 1), 1);
      ::kill(dying, SIGKILL);
      EXPECT_EQ(reap(dying), 128 + SIGKILL);
      ::close(held[0]);
      ::close(held[1]);
    }
    // The search has its first hit when the other program begins its change;
    // it goes on while the row is half written.
    int queried[2], begin[2], changed[2], go[2], done[2];
    for (int* p : {queried, begin, changed, go, done}) ASSERT_EQ(::pipe(p), 0);
    ASSERT_EQ(::pipe(start_), 0);
    const pid_t searcher = program([&](QvrSession* s) {
      QvrAppGroupInfo group{};
      if (QvrLocal_GetAppGroup(s, 5001, &group) != QVR_RC_OK) return 2;
      QvrDocRecord* hit = nullptr;
      int hits = 0, rc = 0;
      char c = 'q';
      QvrReqRc q = QvrLocal_Query(s, &group, &seg, 1, "", &hit);
      if (::write(queried[1], &c, 1) != 1 || ::read(go[0], &c, 1) != 1) rc = 3;
      for (; q == QVR_RC_OK && rc == 0; q = QvrLocal_QueryNext(s, &group, &hit)) {
        ++hits;
        if (hit->locator->off == 3 && hit->values[2].d != 0.75) rc = 4;
      }
      QvrXdr_FreeHitRecord(&group, &hit);
      QvrXdr_Free(QvrXdr_AppGroupInfo, &group);
      if (rc == 0 && q != QVR_RC_NOT_FOUND) rc = 10 + q;
      if (rc == 0 && hits != kRows) rc = 5;
      return rc;
    });
    const pid_t changer = program([&](QvrSession* s) {
      char c = 0;
      if (::read(begin[0], &c, 1) != 1) return 1;
      QvrLocal_BeginChange(s);
      if (!put(half) || ::write(changed[1], &c, 1) != 1 || ::read(done[0], &c, 1) != 1 || !put(whole)) return 2;
      QvrLocal_EndChange(s);
      return 0;
    });
    ::close(start_[0]);
    ::close(start_[1]);
    char c = 'x';
    ASSERT_EQ(::read(queried[0], &c, 1), 1);
    ASSERT_EQ(::write(begin[1], &c, 1), 1);
    ASSERT_EQ(::read(changed[0], &c, 1), 1);
    ASSERT_EQ(::write(go[1], &c, 1), 1);
    // The search waits for the change...
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    int status = 0;
    const pid_t early = ::waitpid(searcher, &status, WNOHANG);
    EXPECT_EQ(early, 0) << "the search did not wait for the change; it ended with " << WEXITSTATUS(status);
    // ...and reads the row whole once it is done.
    ASSERT_EQ(::write(done[1], &c, 1), 1);
    EXPECT_EQ(reap(changer), 0);
    if (early == 0) {
      EXPECT_EQ(reap(searcher), 0);
    }
    for (int* p : {queried, begin, changed, go, done}) {
      ::close(p[0]);
      ::close(p[1]);
    }
  }
}

// Another user who may change the rows but whom the lock file, made by the
// first user, lets only read: it takes the lock, but its change cannot show
// in the lock file's count, so a search must not read those rows without
// the lock.
TEST_F(TwoProgramsTest, ASearchMeetingARowAnotherUserIsChangingReadsItOnceTheChangeIsDone) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the change as another user";
  constexpr uid_t kOtherUser = 61236;
  constexpr int kRows = 25;
  QvrSegmentInfo seg{};
  ASSERT_NO_FATAL_FAILURE(makeSegment(seg, kRows));
  const std::string whole("\x3F\xE8\0\0\0\0\0\0", 8);
  const std::string half("\x3F\xE0\0\0\0\0\0\0", 8);
  std::string dataFile;
  off_t at = -1;
  for (const auto& e : std::filesystem::recursive_directory_iterator(tmp_.path())) {
    // Every user reaches the archive; the lock file stays as its first user made it.
    if (e.is_directory()) ::chmod(e.path().c_str(), 0755);
    if (e.path().extension() != ".dat") continue;
    std::ifstream in(e.path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (const size_t p = bytes.find(whole); p != std::string::npos) {
      dataFile = e.path().string();
      at = static_cast<off_t>(p);
    }
  }
  ::chmod(tmp_.path().c_str(), 0755);
  ASSERT_FALSE(dataFile.empty());
  ASSERT_EQ(::chmod(dataFile.c_str(), 0666), 0);
  const std::string lockFile = root_ + "/table/update.lck";
  ASSERT_TRUE(std::filesystem::exists(lockFile));
  ASSERT_EQ(::chmod(lockFile.c_str(), 0644), 0);
  auto put = [&](const std::string& cell) {
    const int fd = ::open(dataFile.c_str(), O_WRONLY | O_CLOEXEC);
    const bool ok = fd >= 0 && ::pwrite(fd, cell.data(), cell.size(), at) == static_cast<ssize_t>(cell.size());
    if (fd >= 0) ::close(fd);
    return ok;
  };

  int queried[2], begin[2], changed[2], go[2], done[2];
  for (int* p : {queried, begin, changed, go, done}) ASSERT_EQ(::pipe(p), 0);
  ASSERT_EQ(::pipe(start_), 0);
  const pid_t searcher = program([&](QvrSession* s) {
    QvrAppGroupInfo group{};
    if (QvrLocal_GetAppGroup(s, 5001, &group) != QVR_RC_OK) return 2;
    QvrDocRecord* hit = nullptr;
    int hits = 0, rc = 0;
    char c = 'q';
    QvrReqRc q = QvrLocal_Query(s, &group, &seg, 1, "", &hit);
    if (::write(queried[1], &c, 1) != 1 || ::read(go[0], &c, 1) != 1) rc = 3;
    for (; q == QVR_RC_OK && rc == 0; q = QvrLocal_QueryNext(s, &group, &hit)) {
      ++hits;
      if (hit->locator->off == 3 && hit->values[2].d != 0.75) rc = 4;
    }
    QvrXdr_FreeHitRecord(&group, &hit);
    QvrXdr_Free(QvrXdr_AppGroupInfo, &group);
    if (rc == 0 && q != QVR_RC_NOT_FOUND) rc = 10 + q;
    if (rc == 0 && hits != kRows) rc = 5;
    return rc;
  });
  ::close(start_[0]);
  ::close(start_[1]);
  const pid_t changer = ::fork();
  if (changer == 0) {
    char c = 0;
    if (::setgroups(0, nullptr) != 0 || ::setresgid(kOtherUser, kOtherUser, kOtherUser) != 0 ||
        ::setresuid(kOtherUser, kOtherUser, kOtherUser) != 0)
      ::_exit(1);
    if (::read(begin[0], &c, 1) != 1) ::_exit(1);
    int rc = 0;
    {
      local::FolderLock change(root_ + "/table");
      if (!put(half) || ::write(changed[1], &c, 1) != 1 || ::read(done[0], &c, 1) != 1 || !put(whole)) rc = 2;
    }
    ::_exit(rc);
  }
  char c = 'x';
  ASSERT_EQ(::read(queried[0], &c, 1), 1);
  ASSERT_EQ(::write(begin[1], &c, 1), 1);
  ASSERT_EQ(::read(changed[0], &c, 1), 1);
  ASSERT_EQ(::write(go[1], &c, 1), 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  int status = 0;
  const pid_t early = ::waitpid(searcher, &status, WNOHANG);
  EXPECT_EQ(early, 0) << "the search did not wait for the change; it ended with " << WEXITSTATUS(status);
  ASSERT_EQ(::write(done[1], &c, 1), 1);
  EXPECT_EQ(reap(changer), 0);
  if (early == 0) {
    EXPECT_EQ(reap(searcher), 0);
  }
  for (int* p : {queried, begin, changed, go, done}) {
    ::close(p[0]);
    ::close(p[1]);
  }
}

TEST_F(TwoProgramsTest, TwoProgramsLoadIntoOneSegmentInTurn) {
  constexpr int kBatch = 10;
  constexpr int kLoads = 10;
  QvrSegmentInfo seg{};
  ASSERT_NO_FATAL_FAILURE(makeSegment(seg, 0));
  runTwo([&](QvrSession* s, int who) {
    QvrAppGroupInfo group{};
    if (QvrLocal_GetAppGroup(s, 5001, &group) != QVR_RC_OK) return 2;
    int rc = 0;
    for (int round = 0; round < kLoads && rc == 0; ++round) {
      InvoiceRows rows(group, (2 * round + who) * kBatch, kBatch);
      uint32_t n = 0;
      const QvrReqRc r = QvrLocal_LoadRows(s, &group, &seg, rows.chain(), nullptr, 0, rows.size(), &n);
      if (r != QVR_RC_OK || n != kBatch) rc = 10 + r;
    }
    QvrXdr_Free(QvrXdr_AppGroupInfo, &group);
    return rc;
  });
  begin();
  QvrAppGroupInfo group{};
  ASSERT_EQ(QvrLocal_GetAppGroup(*session_, 5001, &group), QVR_RC_OK);
  std::set<uint32_t> offsets;
  QvrDocRecord* hit = nullptr;
  for (QvrReqRc q = QvrLocal_Query(*session_, &group, &seg, 1, "", &hit); q == QVR_RC_OK;
       q = QvrLocal_QueryNext(*session_, &group, &hit)) {
    offsets.insert(hit->locator->off);
  }
  QvrXdr_FreeHitRecord(&group, &hit);
  QvrXdr_Free(QvrXdr_AppGroupInfo, &group);
  EXPECT_EQ(offsets.size(), size_t{2 * kLoads * kBatch});
}

TEST_F(TwoProgramsTest, ALoaderKilledMidLoadLeavesEveryRowASearchFindsWhole) {
  constexpr int kBatch = 40;
  QvrSegmentInfo seg{};
  ASSERT_NO_FATAL_FAILURE(makeSegment(seg, 0, 1000000));
  int loadedByNext = 0;  // the next program's loads that were taken
  for (int kill = 1; kill <= 5; ++kill) {
    SCOPED_TRACE(kill);
    int loads[2];
    ASSERT_EQ(::pipe(loads), 0);
    ASSERT_EQ(::pipe(start_), 0);
    ::close(start_[1]);
    // Loads until it is killed, telling each load it starts.
    const pid_t loader = program([&](QvrSession* s) {
      QvrAppGroupInfo group{};
      if (QvrLocal_GetAppGroup(s, 5001, &group) != QVR_RC_OK) return 2;
      for (int round = 0;; ++round) {
        const char c = 'l';
        if (::write(loads[1], &c, 1) != 1) return 3;
        InvoiceRows rows(group, 100000 * kill + round * kBatch, kBatch);
        uint32_t n = 0;
        // Refused: an earlier loader died leaving rows the segment does not count.
        if (QvrLocal_LoadRows(s, &group, &seg, rows.chain(), nullptr, 0, rows.size(), &n) != QVR_RC_OK) return 4;
      }
    });
    ::close(loads[1]);
    char c = 0;
    bool refused = false;
    for (int i = 0; i < 2 * kill && !refused; ++i) {
      const ssize_t got = ::read(loads[0], &c, 1);
      ASSERT_GE(got, 0);
      refused = got == 0;
    }
    if (!refused) ::kill(loader, SIGKILL);
    const int ended = reap(loader);
    EXPECT_TRUE(ended == 4 || (!refused && ended == 128 + SIGKILL)) << ended;
    ::close(loads[0]);
    ::close(start_[0]);

    // The next program loads and searches: every row it finds is whole.
    ASSERT_EQ(::pipe(start_), 0);
    ::close(start_[1]);
    const pid_t next = program([&](QvrSession* s) {
      QvrAppGroupInfo group{};
      if (QvrLocal_GetAppGroup(s, 5001, &group) != QVR_RC_OK) return 2;
      InvoiceRows rows(group, 9000000 + kill * kBatch, kBatch);
      uint32_t n = 0;
      // A segment that holds rows of a dead load which it does not count
      // takes no more rows; either way the search finds every counted row whole.
      const bool loaded = QvrLocal_LoadRows(s, &group, &seg, rows.chain(), nullptr, 0, rows.size(), &n) == QVR_RC_OK;
      int rc = 0;
      QvrDocRecord* hit = nullptr;
      int found = 0;
      QvrReqRc q = QvrLocal_Query(s, &group, &seg, 1, "", &hit);
      for (; q == QVR_RC_OK && rc == 0; q = QvrLocal_QueryNext(s, &group, &hit)) {
        if (hit->locator->off >= 9000000) ++found;
        // A whole row: its object name and its values belong to its offset.
        const uint32_t off = hit->locator->off;
        if (std::to_string(off) + "FAA" != hit->locator->objName || hit->values[1].i != static_cast<int32_t>(1000 + off % 5) ||
            std::strncmp(hit->values[5].s, "INVTXT", 6) != 0)
          rc = 5;
      }
      QvrXdr_FreeHitRecord(&group, &hit);
      QvrXdr_Free(QvrXdr_AppGroupInfo, &group);
      if (rc == 0 && q != QVR_RC_NOT_FOUND) rc = 10 + q;
      if (rc == 0 && found != (loadedByNext + (loaded ? 1 : 0)) * kBatch) rc = 6;
      return rc != 0 ? rc : loaded ? 0 : 1;
    });
    ::close(start_[0]);
    const int rc = reap(next);
    EXPECT_TRUE(rc == 0 || rc == 1) << rc;
    if (rc == 0) ++loadedByNext;
  }
}

// A loader that dies the moment the keys of its rows are committed.
class KilledLoadTest : public ::testing::Test, public SegmentFixture {
 protected:
  KilledLoadTest() : SegmentFixture({{"NAME", 'S', 10}, {"NUM", 'I'}}) {}
  static std::vector<RowValues> rows(int from, int count) {
    std::vector<RowValues> out;
    for (int i = from; i < from + count; ++i) out.push_back({{"n" + std::to_string(i % 3)}, {"", i}});
    return out;
  }
  static inline QvrKfCloseFn realClose = nullptr;
  static int16_t closeThenDie(QvrKfSet* set, int16_t fileNo, int16_t reserved) {
    const int16_t code = realClose(set, fileNo, reserved);
    if (fileNo == 0) ::_exit(0);  // the index file: its keys are committed now
    return code;
  }
};

TEST_F(KilledLoadTest, ALoaderKilledOnceItsKeysAreCommittedLeavesNoKeyWithoutItsRow) {
  ASSERT_EQ(load(rows(0, 20)), 0);
  const pid_t loader = ::fork();
  if (loader == 0) {
    realClose = kf_.close;
    kf_.close = &closeThenDie;
    load(rows(20, 10));
    ::_exit(1);
  }
  ASSERT_EQ(reap(loader), 0);
  // The next load may refuse the segment, which holds rows it does not
  // count; what it must not do is put rows where the dead loader's keys point.
  const bool added = load(rows(100, 10)) == 0;
  ASSERT_EQ(open(), 0);
  const auto found = search("NUM >= 0");
  ASSERT_TRUE(found);
  ASSERT_NE(*found, std::vector<int64_t>{-1});
  EXPECT_GE(found->size(), added ? 30u : 20u);
  // A row of the dead load is found by its own values only, or not at all.
  for (int num : {20, 29}) {
    QvrDocRecord* hit = firstHit("NUM = " + std::to_string(num));
    if (hit != nullptr) {
      EXPECT_EQ(hit->values[1].i, num);
    }
    QvrXdr_FreeHitRecord(&group_, &hit);
  }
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
