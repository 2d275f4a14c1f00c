// Writes of the local archive's tables and of the client's notes that fail
// part way (the disk fills): the call reports the failure, and what was
// there before stays whole and readable.
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <string>
#include <vector>

#include "tav/cs/rt/qvrprof.h"
#include "tests/tav/cs/local/local_fixture.h"

namespace ostrell::test {
namespace {

// Files of this process cannot grow past limit bytes while it lives.
class DiskFull {
 public:
  // Lowers only the soft limit, so the destructor may raise it again without privileges. Open
  // files are held to it too, and a write that starts below the limit may still store its first
  // bytes.
  explicit DiskFull(rlim_t limit) {
    ::getrlimit(RLIMIT_FSIZE, &old_);
    // Growing a file past the limit raises SIGXFSZ, which by default ends the process; ignored, it
    // lets the write fail with EFBIG, so the code under test gets an error to report.
    handler_ = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit full = old_;
    full.rlim_cur = limit;
    ::setrlimit(RLIMIT_FSIZE, &full);
  }
  ~DiskFull() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, handler_);
  }

 private:
  struct rlimit old_ {};
  void (*handler_)(int) = nullptr;
};

// Gives -1 when the file cannot be examined, which keeps a missing file apart from an empty one.
off_t sizeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

class FailedWritesTest : public LocalArchiveTest {
 protected:
  void SetUp() override {
    LocalArchiveTest::SetUp();
    begin();
    ASSERT_EQ(QvrLocal_GetAppGroup(*session_, 5001, &group_), QVR_RC_OK);
  }
  void TearDown() override {
    // Releases what the lookup in SetUp allocated inside group_, before the base class takes its
    // fixture down.
    QvrXdr_Free(QvrXdr_AppGroupInfo, &group_);
    LocalArchiveTest::TearDown();
  }

  QvrDocLocator locator(size_t document) const {
    const archive::DocumentDef& d = builder_->model().documents[document];
    QvrDocLocator l{};
    // Copies at most one byte less than the field holds; the zeroed struct supplies the
    // terminator.
    std::strncpy(l.objName, d.locator.objectName.c_str(), sizeof l.objName - 1);
    l.off = d.locator.offset;
    l.len = d.locator.length;
    l.compOff = d.locator.compOffset;
    l.compLen = d.locator.compLength;
    return l;
  }
  // The first call yields the first note and QvrLocal_NextNote each further one, freed before n is
  // filled again. Only QVR_RC_NOT_FOUND is a proper end of the list; another code fails the test,
  // though the texts gathered so far are still returned.
  std::vector<std::string> texts(const QvrDocLocator& l) {
    std::vector<std::string> out;
    QvrServerNote n{};
    QvrReqRc rc = QvrLocal_RetrieveNotes(*session_, &group_, &l, nullptr, &n);
    while (rc == QVR_RC_OK) {
      out.emplace_back(n.text);
      QvrXdr_Free(QvrXdr_ServerNote, &n);
      rc = QvrLocal_NextNote(*session_, &n);
    }
    EXPECT_EQ(rc, QVR_RC_NOT_FOUND);
    return out;
  }
  // A failed call also reads as 0, so 0 alone does not tell an error from a document without
  // notes.
  int32_t count(const QvrDocLocator& l) {
    int32_t n = 0;
    return QvrLocal_CountNotes(*session_, 5001, &l, nullptr, &n) == QVR_RC_OK ? n : 0;
  }
  // User and time are fixed, so a second note built from the same text equals the first; the
  // delete test relies on this to name the note it added. The text is borrowed and must outlive
  // the result.
  static QvrServerNote note(const char* text) {
    QvrServerNote n{};
    std::strncpy(n.userId, "CLERK1", sizeof n.userId - 1);
    n.dateTime = 1700000000;
    n.text = const_cast<char*>(text);
    return n;
  }
  QvrReqRc add(QvrDocLocator& l, const char* text) {
    QvrDocRecord doc{};
    doc.locator = &l;
    QvrServerNote n = note(text);
    return QvrLocal_AddNote(*session_, &group_, &doc, &n);
  }
  std::string noteIndex() const { return client_ + "/note/note.tbl"; }
  // Makes the note index larger than any note file here, so that a disk with
  // room for one more record has none for the index.
  void padIndex() {
    ASSERT_EQ(QvrProf_WriteString("PADDING", "TEXT", std::string(8000, 'x').c_str(), noteIndex().c_str()), 0);
  }

  QvrAppGroupInfo group_{};
};

TEST_F(FailedWritesTest, ANoteTheIndexCouldNotCountIsNeitherShownNorInTheNextOnesPlace) {
  // A document with notes, and one without any yet.
  for (size_t document : {size_t{0}, size_t{1}}) {
    SCOPED_TRACE(document);
    QvrDocLocator l = locator(document);
    padIndex();
    const std::vector<std::string> before = texts(l);
    // Read after the padding went in, so the later comparison covers the padded index.
    const std::string table = TempDir::read(noteIndex());
    char name[64] = {};
    // The name stays empty while the index has no note file for this document.
    QvrProf_GetString(builder_->noteKey(builder_->model().documents[document]).c_str(), "FILE", "", name, sizeof name,
                      noteIndex().c_str());
    const std::string file = client_ + "/note/" + name;
    const std::string fileBefore = name[0] != '\0' ? TempDir::read(file) : std::string();
    // These 25 characters enter the limit below: with no note file yet it is 0 + 92 + 25 = 117
    // bytes, far less than the 8000 of padding in the index.
    const char* lost = "Written but never counted";
    {
      // Room for the record, none for the index.
      DiskFull full(static_cast<rlim_t>(fileBefore.size() + 92 + std::strlen(lost)));
      EXPECT_EQ(add(l, lost), QVR_RC_FAILURE);
    }
    EXPECT_EQ(TempDir::read(noteIndex()), table);
    if (name[0] != '\0') {
      EXPECT_EQ(TempDir::read(file), fileBefore);
    }
    EXPECT_EQ(texts(l), before);
    EXPECT_EQ(count(l), static_cast<int32_t>(before.size()));

    // The list compared below is in order, so the new note must directly follow the earlier ones,
    // with no trace of the lost text between them.
    ASSERT_EQ(add(l, "Added once the disk had room"), QVR_RC_OK);
    std::vector<std::string> expected = before;
    expected.emplace_back("Added once the disk had room");
    EXPECT_EQ(texts(l), expected);
    EXPECT_EQ(count(l), static_cast<int32_t>(expected.size()));
  }
}

TEST_F(FailedWritesTest, ADeleteTheIndexCouldNotCountLeavesTheNoteLive) {
  QvrDocLocator l = locator(0);
  ASSERT_EQ(add(l, "To be deleted"), QVR_RC_OK);
  padIndex();
  const std::vector<std::string> before = texts(l);
  const int32_t counted = count(l);
  QvrDocRecord doc{};
  doc.locator = &l;
  QvrServerNote n = note("To be deleted");
  {
    // One byte short of the index's present size: rewriting it at that length fails, while the
    // smaller note file still has room.
    DiskFull full(static_cast<rlim_t>(sizeOf(noteIndex()) - 1));
    EXPECT_EQ(QvrLocal_DeleteNote(*session_, &group_, nullptr, &doc, &n), QVR_RC_FAILURE);
  }
  EXPECT_EQ(texts(l), before);
  EXPECT_EQ(count(l), counted);
  // The same request succeeds once there is room, so the failed attempt left the note findable.
  ASSERT_EQ(QvrLocal_DeleteNote(*session_, &group_, nullptr, &doc, &n), QVR_RC_OK);
  EXPECT_EQ(count(l), counted - 1);
  EXPECT_EQ(texts(l).size(), before.size() - 1);
}

TEST_F(FailedWritesTest, ACounterThatCannotBeWrittenBackFailsAndKeepsItsTable) {
  const std::string system = table("system");
  const std::string before = TempDir::read(system);
  // Starts at -1 so that the 0 expected after the failure can only come from the call itself.
  int32_t id = -1;
  {
    DiskFull full(static_cast<rlim_t>(before.size() - 1));
    EXPECT_EQ(QvrLocal_NextCdId(*session_, &id), QVR_RC_FAILURE);
    EXPECT_EQ(QvrLocal_WriteTableValue("SYSTEM", "APP_CNT", "9", system.c_str()), QVR_RC_FAILURE);
  }
  EXPECT_EQ(id, 0);
  EXPECT_EQ(TempDir::read(system), before);
  // The id that could not be taken is handed out next.
  char cdid[32] = {};
  // The table holds the id to hand out next, not the last one used: a stored 7 means the next call
  // returns 7.
  QvrProf_GetString("SYSTEM", "CDID", "", cdid, sizeof cdid, system.c_str());
  ASSERT_EQ(QvrLocal_NextCdId(*session_, &id), QVR_RC_OK);
  EXPECT_EQ(id, std::atoi(cdid));
}

}  // namespace
}  // namespace ostrell::test
