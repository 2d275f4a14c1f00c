// Changes of the local archive and of the client's notes that a kill or a
// power cut ends between two of their writes, or in the middle of one: a
// program forks, makes the change and dies at its n-th file change, for every
// n the change has. The next program finds the state before the change or
// after it, never a mix, and goes on from there without trouble.
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "tests/support/kill_point.h"
#include "tests/tav/cs/local/local_fixture.h"
#include "tests/tav/cs/local/segment_fixture.h"

namespace ostrell::test {
namespace {

namespace fs = std::filesystem;

constexpr int kMostWrites = 400;  // a change that takes more never ends

QvrDocLocator locatorOf(const archive::DocumentDef& d) {
  QvrDocLocator l{};
  std::strncpy(l.objName, d.locator.objectName.c_str(), sizeof l.objName - 1);
  l.off = d.locator.offset;
  l.len = d.locator.length;
  l.compOff = d.locator.compOffset;
  l.compLen = d.locator.compLength;
  return l;
}

// A note as the list shows it: its text, and its drawing's bytes.
struct Shown {
  std::string text;
  std::string drawing;
  bool operator==(const Shown&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Shown& n) {
  return out << '"' << n.text << "\" (" << n.drawing.size() << " bytes drawn)";
}

// The next program: its own session on the archive, inside one local call.
class NextProgram {
 public:
  explicit NextProgram(const std::string& root) : session_(root) {
    EXPECT_EQ(QvrLocal_Open(session_), QVR_RC_OK);
    EXPECT_EQ(QvrLocal_BeginCall(session_), QVR_RC_OK);
    EXPECT_EQ(QvrLocal_GetAppGroup(session_, 5001, &group_), QVR_RC_OK);
  }
  ~NextProgram() {
    QvrXdr_Free(QvrXdr_AppGroupInfo, &group_);
    QvrLocal_EndCall(session_, QVR_RC_OK);
  }
  QvrSession* session() { return session_; }
  const QvrAppGroupInfo& group() const { return group_; }
  void logOn(int32_t uid) { session_.logOn(uid, ("IN (" + std::to_string(uid) + ")").c_str()); }

  // The folder's named queries, each as its name and its criteria.
  std::vector<std::string> queries(int32_t fid) {
    std::vector<std::string> out;
    QvrNamedQuery q{};
    QvrReqRc rc = QvrLocal_ListNamedQueries(session_, fid, nullptr, &q);
    for (; rc == QVR_RC_OK; rc = QvrLocal_NextNamedQuery(session_, &q)) {
      out.push_back(std::string(q.name) + ": " + q.criteria);
      QvrXdr_Free(QvrXdr_NamedQuery, &q);
    }
    EXPECT_EQ(rc, QVR_RC_NOT_FOUND) << "the list of queries fails";
    return out;
  }

  std::vector<Shown> notes(const QvrDocLocator& l) {
    std::vector<Shown> out;
    QvrServerNote n{};
    QvrReqRc rc = QvrLocal_RetrieveNotes(session_, &group_, &l, nullptr, &n);
    while (rc == QVR_RC_OK) {
      out.push_back({n.text, std::string(static_cast<const char*>(n.graphicData), n.graphicLength)});
      QvrXdr_Free(QvrXdr_ServerNote, &n);
      rc = QvrLocal_NextNote(session_, &n);
    }
    EXPECT_EQ(rc, QVR_RC_NOT_FOUND) << "the list of notes fails";
    return out;
  }
  int32_t counted(const QvrDocLocator& l) {
    int32_t n = 0;
    return QvrLocal_CountNotes(session_, 5001, &l, nullptr, &n) == QVR_RC_OK ? n : 0;
  }

 private:
  LocalSession session_;
  QvrAppGroupInfo group_{};
};

class InterruptedChangeTest : public LocalArchiveTest {
 protected:
  // Runs the change in a program of its own that dies at its n-th file
  // change (torn: in the middle of it, when it is a write). True when it
  // died; false when the change ran to its end, which it must then have made.
  bool killedAt(int n, bool torn, const std::function<QvrReqRc(QvrSession*)>& change) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      int rc = 100;
      LocalSession own(root_);
      if (QvrLocal_Open(own) == QVR_RC_OK && QvrLocal_BeginCall(own) == QVR_RC_OK) {
        kill_point::arm(n, torn);
        rc = change(own) == QVR_RC_OK ? 0 : 1;
        kill_point::disarm();
        QvrLocal_EndCall(own, QVR_RC_OK);
      }
      ::_exit(rc);
    }
    int status = 0;
    EXPECT_EQ(::waitpid(pid, &status, 0), pid);
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    EXPECT_TRUE(code == 0 || code == kill_point::kKilledExit) << "the change ended with " << code;
    return code == kill_point::kKilledExit;
  }

  // Kills the change at each of its file changes in turn, whole writes and
  // torn ones; `check` looks at what the next program finds. The folders are
  // put back as they were before each attempt.
  void atEveryWrite(const std::function<QvrReqRc(QvrSession*)>& change, const std::function<void(int)>& check) {
    const fs::path saved = tmp_ / "saved";
    fs::remove_all(saved);
    fs::create_directories(saved);
    fs::copy(client_, saved / "client", fs::copy_options::recursive);
    fs::copy(root_, saved / "archive", fs::copy_options::recursive);
    for (bool torn : {false, true}) {
      int n = 1;
      for (; n < kMostWrites; ++n) {
        SCOPED_TRACE(std::string(torn ? "torn " : "killed before ") + "file change " + std::to_string(n));
        fs::remove_all(client_);
        fs::remove_all(root_);
        fs::copy(saved / "client", client_, fs::copy_options::recursive);
        fs::copy(saved / "archive", root_, fs::copy_options::recursive);
        if (!killedAt(n, torn, change)) break;
        check(n);
        if (::testing::Test::HasFatalFailure()) return;
      }
      ASSERT_LT(n, kMostWrites);
      ASSERT_GT(n, 1) << "the change writes nothing";
    }
  }

  // New tables a killed change left beside the old ones, once the next
  // change of the same tables is done: they would pile up, one for each kill.
  std::vector<std::string> leftovers() const {
    std::vector<std::string> out;
    for (const std::string& folder : {client_, root_}) {
      for (const auto& e : fs::recursive_directory_iterator(folder)) {
        if (e.path().filename().string().find(".tmp") != std::string::npos) out.push_back(e.path().string());
      }
    }
    return out;
  }

  static QvrServerNote note(const char* text, const std::string& drawing = "") {
    QvrServerNote n{};
    std::strncpy(n.userId, "CLERK1", sizeof n.userId - 1);
    n.dateTime = 1700000000;
    n.flags = drawing.empty() ? 0x4 : 0x8;
    n.text = const_cast<char*>(text);
    n.graphicData = drawing.empty() ? nullptr : const_cast<char*>(drawing.data());
    n.graphicLength = static_cast<uint32_t>(drawing.size());
    return n;
  }
  static QvrReqRc add(QvrSession* s, const QvrAppGroupInfo& group, QvrDocLocator l, const QvrServerNote& n) {
    QvrDocRecord doc{};
    doc.locator = &l;
    return QvrLocal_AddNote(s, &group, &doc, &n);
  }
  static QvrReqRc remove(QvrSession* s, const QvrAppGroupInfo& group, QvrDocLocator l, const QvrServerNote& n) {
    QvrDocRecord doc{};
    doc.locator = &l;
    return QvrLocal_DeleteNote(s, &group, nullptr, &doc, &n);
  }
};

TEST_F(InterruptedChangeTest, ANoteAddedWhenTheProgramDiesIsThereWholeOrNotAtAll) {
  struct Case {
    const char* name;
    size_t document;
    std::string drawing;
  };
  const std::vector<Case> cases = {
      {"a later note", 0, ""},
      {"the first note of a document", 1, ""},
      {"a later note with a drawing", 0, std::string(300, '\x5a')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QvrDocLocator l = locatorOf(builder_->model().documents[c.document]);
    std::vector<Shown> before;
    {
      NextProgram first(root_);
      before = first.notes(l);
    }
    const Shown added{"Added as the program died", c.drawing};
    atEveryWrite(
        [&](QvrSession* s) -> QvrReqRc {
          QvrAppGroupInfo group{};
          if (QvrLocal_GetAppGroup(s, 5001, &group) != QVR_RC_OK) return QVR_RC_FAILURE;
          const QvrReqRc rc = add(s, group, l, note(added.text.c_str(), c.drawing));
          QvrXdr_Free(QvrXdr_AppGroupInfo, &group);
          return rc;
        },
        [&](int) {
          NextProgram next(root_);
          std::vector<Shown> shown = next.notes(l);
          std::vector<Shown> after = before;
          after.push_back(added);
          EXPECT_TRUE(shown == before || shown == after) << ::testing::PrintToString(shown);
          EXPECT_EQ(next.counted(l), static_cast<int32_t>(shown.size()));
          // The next note lands behind the shown ones, and nothing else comes back.
          ASSERT_EQ(add(next.session(), next.group(), l, note("The next note")), QVR_RC_OK);
          shown.push_back({"The next note", ""});
          EXPECT_EQ(next.notes(l), shown);
          EXPECT_EQ(next.counted(l), static_cast<int32_t>(shown.size()));
          EXPECT_EQ(leftovers(), std::vector<std::string>{});
        });
  }
}

TEST_F(InterruptedChangeTest, ANoteDeletedWhenTheProgramDiesIsGoneOrThereWithItsDrawing) {
  const QvrDocLocator l = locatorOf(builder_->model().documents[0]);
  const std::string drawing(200, '\x33');
  std::vector<Shown> before;
  {
    NextProgram first(root_);
    ASSERT_EQ(add(first.session(), first.group(), l, note("To go", drawing)), QVR_RC_OK);
    ASSERT_EQ(add(first.session(), first.group(), l, note("To stay", std::string(100, '\x44'))), QVR_RC_OK);
    before = first.notes(l);
  }
  std::vector<Shown> after = before;
  std::erase(after, Shown{"To go", drawing});
  ASSERT_EQ(after.size() + 1, before.size());
  atEveryWrite(
      [&](QvrSession* s) -> QvrReqRc {
        QvrAppGroupInfo group{};
        if (QvrLocal_GetAppGroup(s, 5001, &group) != QVR_RC_OK) return QVR_RC_FAILURE;
        const QvrReqRc rc = remove(s, group, l, note("To go", drawing));
        QvrXdr_Free(QvrXdr_AppGroupInfo, &group);
        return rc;
      },
      [&](int) {
        NextProgram next(root_);
        const std::vector<Shown> shown = next.notes(l);
        EXPECT_TRUE(shown == before || shown == after) << ::testing::PrintToString(shown);
        // Killed between the mark and its count, the count is one high until
        // the next delete on the document.
        const auto counted = static_cast<size_t>(next.counted(l));
        EXPECT_TRUE(counted == shown.size() || (shown == after && counted == shown.size() + 1)) << counted;
        // Deleted again, it goes, and the rest stay as they were.
        ASSERT_EQ(remove(next.session(), next.group(), l, note("To go", drawing)), QVR_RC_OK);
        EXPECT_EQ(next.notes(l), after);
        EXPECT_EQ(next.counted(l), static_cast<int32_t>(after.size()));
        EXPECT_EQ(leftovers(), std::vector<std::string>{});
      });
}

TEST_F(InterruptedChangeTest, ANamedQuerySavedOverWhenTheProgramDiesIsTheOldOneOrTheNew) {
  constexpr int32_t kOwner = 1001;
  constexpr int32_t kFolder = 7003;
  auto save = [&](QvrSession* s, const char* criteria, bool over) {
    QvrNamedQuery q{};
    q.ownerId = kOwner;
    q.folderId = kFolder;
    std::strcpy(q.name, "Open invoices");
    q.criteria = const_cast<char*>(criteria);
    return over ? QvrLocal_UpdateNamedQuery(s, &q) : QvrLocal_AddNamedQuery(s, &q);
  };
  {
    NextProgram first(root_);
    first.logOn(kOwner);
    ASSERT_EQ(save(first.session(), "[Q]\nAmount=1\n", false), QVR_RC_OK);
    ASSERT_EQ(first.queries(kFolder), std::vector<std::string>{"Open invoices: [Q]\nAmount=1\n"});
  }
  const std::vector<std::string> old{"Open invoices: [Q]\nAmount=1\n"};
  const std::vector<std::string> saved{"Open invoices: [Q]\nAmount=2\n"};
  atEveryWrite(
      [&](QvrSession* s) -> QvrReqRc {
        s->logonInfo = QvrReq_NewLogonInfo();
        s->logonInfo->uid = kOwner;
        s->logonInfo->inList = strdup("IN (1001)");
        return save(s, "[Q]\nAmount=2\n", true);
      },
      [&](int) {
        NextProgram next(root_);
        next.logOn(kOwner);
        const std::vector<std::string> shown = next.queries(kFolder);
        EXPECT_TRUE(shown == old || shown == saved) << ::testing::PrintToString(shown);
        ASSERT_EQ(save(next.session(), "[Q]\nAmount=3\n", true), QVR_RC_OK);
        EXPECT_EQ(next.queries(kFolder), std::vector<std::string>{"Open invoices: [Q]\nAmount=3\n"});
        EXPECT_EQ(leftovers(), std::vector<std::string>{});
      });
}

// Rows of documents loaded into a segment by a program that dies at each of
// the load's file changes in turn.
class InterruptedLoadTest : public ::testing::Test, public SegmentFixture {
 protected:
  InterruptedLoadTest() : SegmentFixture({{"NAME", 'S', 10}, {"NUM", 'I'}}) {}
  static std::vector<RowValues> rows(int from, int count) {
    std::vector<RowValues> out;
    for (int i = from; i < from + count; ++i) out.push_back({{"n" + std::to_string(i % 3)}, {"", i}});
    return out;
  }
};

TEST_F(InterruptedLoadTest, RowsLoadedWhenTheProgramDiesAreFoundWholeOrNotAtAllBesideTheEarlierOnes) {
  ASSERT_EQ(load(rows(0, 20)), 0);
  const fs::path index = tmp_ / "index";
  const fs::path saved = tmp_ / "saved";
  fs::copy(index, saved, fs::copy_options::recursive);
  const size_t loadedBefore = loaded_;
  for (bool torn : {false, true}) {
    int n = 1;
    for (; n < kMostWrites; ++n) {
      SCOPED_TRACE(std::string(torn ? "torn " : "killed before ") + "file change " + std::to_string(n));
      segment.reset();
      fs::remove_all(index);
      fs::copy(saved, index, fs::copy_options::recursive);
      loaded_ = loadedBefore;
      const pid_t pid = ::fork();
      if (pid == 0) {
        kill_point::arm(n, torn);
        const int rc = load(rows(20, 10));
        kill_point::disarm();
        ::_exit(rc == 0 ? 0 : 1);
      }
      int status = 0;
      ASSERT_EQ(::waitpid(pid, &status, 0), pid);
      ASSERT_TRUE(WIFEXITED(status)) << status;
      if (WEXITSTATUS(status) == 0) break;
      ASSERT_EQ(WEXITSTATUS(status), kill_point::kKilledExit);

      ASSERT_EQ(open(), 0) << "the segment no longer opens";
      const auto found = search("NUM >= 0");
      ASSERT_TRUE(found);
      ASSERT_NE(*found, std::vector<int64_t>{-1}) << "the search fails";
      std::set<int64_t> rowsFound(found->begin(), found->end());
      for (int64_t earlier = 0; earlier < 20; ++earlier) EXPECT_EQ(rowsFound.count(earlier), 1u) << earlier;
      // A row of the dead load is found by its own values, or not at all.
      for (int64_t row : rowsFound) {
        ASSERT_LT(row, 30);
        QvrDocRecord* hit = firstHit("NUM = " + std::to_string(row));
        ASSERT_NE(hit, nullptr) << row;
        EXPECT_EQ(hit->values[1].i, row);
        std::string name = hit->values[0].s;
        name.erase(name.find_last_not_of(' ') + 1);  // kept blank-padded to its length
        EXPECT_EQ(name, "n" + std::to_string(row % 3));
        QvrXdr_FreeHitRecord(&group_, &hit);
      }
    }
    ASSERT_LT(n, kMostWrites);
    ASSERT_GT(n, 1);
  }
}

}  // namespace
}  // namespace ostrell::test
