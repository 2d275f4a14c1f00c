// Notes and named queries of a local archive, and the fixture builder's records of them.
#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "tav/cs/rt/qvrprof.h"
#include "tests/tav/cs/local/local_fixture.h"

namespace ostrell::test {
namespace {

namespace fs = std::filesystem;

// Turns the builder's description of a stored document into the locator the local calls take. The
// locator starts zeroed and at most one byte less than the field is copied, so a name that fills
// the field still ends in a zero.
QvrDocLocator locatorOf(const archive::DocumentDef& d) {
  QvrDocLocator l{};
  std::strncpy(l.objName, d.locator.objectName.c_str(), sizeof l.objName - 1);
  l.off = d.locator.offset;
  l.len = d.locator.length;
  l.compOff = d.locator.compOffset;
  l.compLen = d.locator.compLength;
  l.annot = d.locator.noteFlag;
  l.compType = d.locator.comp;
  return l;
}

// Common ground for the note and query tests: the archive is open, a local call is running, and
// group_ holds application group 5001, which the note calls take as an argument.
class NotesTest : public LocalArchiveTest {
 protected:
  // The base builds the archive and the session first, then begin() opens it and starts the call.
  // The group can be fetched only after that, since the fetch goes through the open session.
  void SetUp() override {
    LocalArchiveTest::SetUp();
    begin();
    ASSERT_EQ(QvrLocal_GetAppGroup(*session_, 5001, &group_), QVR_RC_OK);
  }
  void TearDown() override {
    // The group's inner memory is released while the session still exists. The base then ends the
    // call and drops the session, whose destructor closes the archive.
    QvrXdr_Free(QvrXdr_AppGroupInfo, &group_);
    LocalArchiveTest::TearDown();
  }

  // Collects the texts of the notes of l in the order the archive hands them out. One
  // QvrServerNote serves for the whole walk: its text is copied, its memory released, and then the
  // next note is read into it. The code that ended the walk goes to last, so a caller can tell the
  // plain end (QVR_RC_NOT_FOUND) from a file that could not be read (QVR_RC_FAILURE), which would
  // otherwise both look like a short list.
  std::vector<std::string> texts(const QvrDocLocator& l, QvrReqRc* last = nullptr) {
    std::vector<std::string> out;
    QvrServerNote n{};
    QvrReqRc rc = QvrLocal_RetrieveNotes(*session_, &group_, &l, nullptr, &n);
    while (rc == QVR_RC_OK) {
      out.emplace_back(n.text);
      QvrXdr_Free(QvrXdr_ServerNote, &n);
      rc = QvrLocal_NextNote(*session_, &n);
    }
    if (last != nullptr) *last = rc;
    return out;
  }
  // Folds the result and its code into one number: a document without notes counts 0, while an
  // error counts -1 and so can never pass for an expected count.
  int32_t count(const QvrDocLocator& l) {
    int32_t n = -1;
    QvrReqRc rc = QvrLocal_CountNotes(*session_, 5001, &l, nullptr, &n);
    return rc == QVR_RC_NOT_FOUND ? 0 : rc == QVR_RC_OK ? n : -1;
  }
  // Builds a note to add, or a pattern for a delete. The text is borrowed, not copied, so it must
  // outlive the note, and such a note must not go to QvrXdr_Free, which is for the notes the local
  // calls fill in.
  QvrServerNote note(const char* text, const char* user = "CLERK1") {
    QvrServerNote n{};
    n.owner = 1001;
    std::strncpy(n.userId, user, sizeof n.userId - 1);
    n.flags = 0x4;
    n.dateTime = 1700000000;
    n.position1 = 3;
    n.attributes[0] = 2;
    n.text = const_cast<char*>(text);
    return n;
  }

  // Filled in SetUp, released in TearDown. It starts zeroed, so the release finds no stray
  // pointers if the fetch did not get to fill it.
  QvrAppGroupInfo group_{};
};

// Document 0 has notes from two sources, two in the archive and two live ones in the client
// folder. The list and the count come from different calls and must agree on 2 + 2 = 4.
TEST_F(NotesTest, ArchiveNotesComeFirstThenLiveClientNotes) {
  QvrDocLocator l = locatorOf(builder_->model().documents[0]);
  QvrReqRc last = 0;
  EXPECT_EQ(texts(l, &last), (std::vector<std::string>{"Checked against the ledger", "Customer called about this one",
                                                      "Client note 1", "Client note 3"}));
  EXPECT_EQ(last, QVR_RC_NOT_FOUND);
  EXPECT_EQ(count(l), 4);

  // The first note read is one of the archive's, so its fields show that owner, user, time and
  // attributes are taken from the record and not just the text.
  QvrServerNote n{};
  ASSERT_EQ(QvrLocal_RetrieveNotes(*session_, &group_, &l, nullptr, &n), QVR_RC_OK);
  EXPECT_EQ(n.owner, 0u);
  EXPECT_STREQ(n.userId, "ADMIN");
  EXPECT_EQ(n.dateTime, 1641600100);
  EXPECT_EQ(n.attributes[0], 1);
  QvrXdr_Free(QvrXdr_ServerNote, &n);

  // For a document without notes the very first call already answers QVR_RC_NOT_FOUND. That is the
  // normal empty result, not an error, and the other tests use document 1 as one that has no notes
  // yet.
  QvrDocLocator none = locatorOf(builder_->model().documents[1]);
  EXPECT_TRUE(texts(none, &last).empty());
  EXPECT_EQ(last, QVR_RC_NOT_FOUND);
  EXPECT_EQ(count(none), 0);
}

// Traces the numbering of note files: ujo00000.not belongs to the fixture's client notes,
// ujo00001.not is occupied by hand, so the first note of document 1 goes to ujo00002.not. The
// second note joins it there instead of opening ujo00003.not.
TEST_F(NotesTest, AddedNotesShareTheDocumentsFileAndNewDocumentsTakeAFreeNumber) {
  QvrDocRecord doc{};
  QvrDocLocator l = locatorOf(builder_->model().documents[1]);
  doc.locator = &l;
  // The add writes through doc.locator into this same l, so a flag that starts as 'N' shows
  // whether the document was marked as having notes.
  l.annot = 'N';
  // A file the index knows nothing of. The add must step over its number, and the last check of
  // the test makes sure its content was not touched.
  tmp_.write("client/note/ujo00001.not", "put here by hand");
  QvrServerNote n1 = note("first");
  QvrServerNote n2 = note("second");
  ASSERT_EQ(QvrLocal_AddNote(*session_, &group_, &doc, &n1), QVR_RC_OK);
  EXPECT_EQ(l.annot, 'Y');  // ANN_TYPE of the group is 'Y'
  ASSERT_EQ(QvrLocal_AddNote(*session_, &group_, &doc, &n2), QVR_RC_OK);
  EXPECT_EQ(texts(l), (std::vector<std::string>{"first", "second"}));
  EXPECT_TRUE(fs::exists(client_ + "/note/ujo00002.not"));
  EXPECT_FALSE(fs::exists(client_ + "/note/ujo00003.not"));
  // The stored counter is the next number to try, not the last one used: after ujo00002.not it
  // reads 3.
  char next[16];
  QvrProf_GetString("NOTES", "NOTE", "", next, sizeof next, (client_ + "/note/note.tbl").c_str());
  EXPECT_STREQ(next, "3");
  EXPECT_EQ(TempDir::read(client_ + "/note/ujo00001.not"), "put here by hand");
}

// A delete names its note by content, not by position. The text must match exactly, the user id in
// either case, and of two equal notes one goes per call.
TEST_F(NotesTest, DeletingMarksTheFirstEqualLiveNote) {
  QvrDocRecord doc{};
  QvrDocLocator l = locatorOf(builder_->model().documents[2]);
  doc.locator = &l;
  QvrServerNote a = note("Same text");
  QvrServerNote b = note("Same text");
  ASSERT_EQ(QvrLocal_AddNote(*session_, &group_, &doc, &a), QVR_RC_OK);
  ASSERT_EQ(QvrLocal_AddNote(*session_, &group_, &doc, &b), QVR_RC_OK);
  ASSERT_EQ(count(l), 2);

  // A text that differs in case matches nothing. The call still answers OK, so the count is what
  // shows that no note was deleted.
  QvrServerNote otherCase = note("same text");
  EXPECT_EQ(QvrLocal_DeleteNote(*session_, &group_, nullptr, &doc, &otherCase), QVR_RC_OK);
  EXPECT_EQ(count(l), 2);
  QvrServerNote userCase = note("Same text", "clerk1");
  EXPECT_EQ(QvrLocal_DeleteNote(*session_, &group_, nullptr, &doc, &userCase), QVR_RC_OK);
  EXPECT_EQ(count(l), 1);
  // The second delete finds the second note, not the one already deleted.
  EXPECT_EQ(QvrLocal_DeleteNote(*session_, &group_, nullptr, &doc, &userCase), QVR_RC_OK);
  EXPECT_EQ(count(l), 0);
  EXPECT_TRUE(texts(l).empty());
  // With both notes deleted, a further delete is still OK and changes nothing. It differs from the
  // case below, where the document never had a client note and the call fails.
  EXPECT_EQ(QvrLocal_DeleteNote(*session_, &group_, nullptr, &doc, &userCase), QVR_RC_OK);
  EXPECT_EQ(count(l), 0);

  QvrDocLocator fresh = locatorOf(builder_->model().documents[3]);
  doc.locator = &fresh;
  EXPECT_EQ(QvrLocal_DeleteNote(*session_, &group_, nullptr, &doc, &userCase), QVR_RC_FAILURE);
}

// The key ties a document to its section in the client's note index, so the builder and the
// archive code must form it alike. A key that does not fit is refused; a shortened one could equal
// another document's.
TEST_F(NotesTest, NoteKeyMustFit) {
  QvrDocLocator l = locatorOf(builder_->model().documents[0]);
  char key[256];
  ASSERT_EQ(QvrLocal_FormatNoteKey(key, sizeof key, 5001, &l, nullptr), QVR_RC_OK);
  EXPECT_EQ(std::string(key), builder_->noteKey(builder_->model().documents[0]));
  ASSERT_EQ(QvrLocal_FormatNoteKey(key, sizeof key, 5001, &l, "VOL.1"), QVR_RC_OK);
  // The volume is the last part of the key, behind a bar: the six characters compared are the bar
  // and the five of VOL.1.
  EXPECT_EQ(std::string(key).substr(std::string(key).size() - 6), "|VOL.1");
  EXPECT_EQ(QvrLocal_FormatNoteKey(key, 10, 5001, &l, nullptr), QVR_RC_FAILURE);
  // 250 characters of volume, the bar before them and the closing zero take 252 of the 256 bytes.
  // The 4 left cannot hold the group number and the locator's parts.
  EXPECT_EQ(QvrLocal_FormatNoteKey(key, sizeof key, 5001, &l, std::string(250, 'V').c_str()), QVR_RC_FAILURE);
}

// One way to spoil a file, given as data so that a test can run through a table of them. The
// offset must lie within the file: std::string::replace throws beyond the end, and resize would
// make the file longer instead of cutting it.
struct NoteDamage {
  const char* what;
  size_t offset;
  std::string bytes;  // written over the file at offset; empty: cut the file at offset

  // Works on its own copy, so the same good content can be used for all cases. Bytes are written
  // over as many old ones, which keeps the file's length and the place of all that follows.
  std::string applied(std::string file) const {
    if (bytes.empty()) {
      file.resize(offset);
    } else {
      file.replace(offset, bytes.size(), bytes);
    }
    return file;
  }
};

// Lengths inside a note file must not be believed beyond the record and the file that hold them.
// Each damage has to end the walk with QVR_RC_FAILURE, not with the plain end of the list, which
// would pass lost notes off as none.
TEST_F(NotesTest, DamagedNoteFilesAreRefusedNotOverrun) {
  const std::string file = root_ + "/note/ujo00000.not";
  const std::string good = TempDir::read(file);
  // The explicit length 4 is needed because the bytes contain zeros, at which a plain C string
  // would end. The numbers have their low byte first: ff ff 00 00 is 65535 and 00 00 01 00 is
  // 65536. Offset 85 is the text length, four bytes before the text at 89.
  const NoteDamage cases[] = {
      {"length word past the end", 0, std::string("\xff\xff\x00\x00", 4)},
      {"text length past the record", 85, std::string("\x00\x00\x01\x00", 4)},
      {"text length zero", 85, std::string("\x00\x00\x00\x00", 4)},
      {"file cut inside a record", 100, ""},
      {"file cut inside the header", 10, ""},
  };
  QvrDocLocator l = locatorOf(builder_->model().documents[0]);
  for (const NoteDamage& d : cases) {
    SCOPED_TRACE(d.what);
    // Each case starts again from the good content, so damages do not add up and a failure belongs
    // to the case named in the trace.
    tmp_.write("archive/note/ujo00000.not", d.applied(good));
    QvrReqRc last = 0;
    texts(l, &last);
    EXPECT_EQ(last, QVR_RC_FAILURE);
  }
}

// A failed add must leave the note file as it found it. If the part already written stayed, it
// would stand between the whole notes and the next one added.
TEST_F(NotesTest, ANoteRecordCutShortByAFullDiskComesOffTheFileAgain) {
  QvrDocRecord doc{};
  QvrDocLocator l = locatorOf(builder_->model().documents[0]);
  doc.locator = &l;
  const std::vector<std::string> before = texts(l);
  ASSERT_EQ(before.size(), 4u);
  // The index names the client note file of a document under FILE in the section of its note key,
  // so the test looks the file up instead of relying on a number.
  char name[64] = {};
  const std::string index = client_ + "/note/note.tbl";
  QvrProf_GetString(builder_->noteKey(builder_->model().documents[0]).c_str(), "FILE", "", name, sizeof name,
                    index.c_str());
  const std::string file = client_ + "/note/" + name;
  const std::string whole = TempDir::read(file);
  // An empty string here would make the comparison after the failed add prove nothing.
  ASSERT_FALSE(whole.empty());

  // The disk fills 40 bytes into the record.
  struct rlimit old {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  // Writing past the limit raises SIGXFSZ, which by default ends the process. Ignored, it lets the
  // write fail with an error the add can handle, as it would on a full disk.
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit full = old;
  // The note needs 91 bytes plus its 34 characters and their zero, 126 in all, so a limit 40 bytes
  // past the present end lets it begin but not finish. Only the soft limit is lowered, so it can
  // be raised again without special rights.
  full.rlim_cur = whole.size() + 40;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &full), 0);
  QvrServerNote cut = note("This note does not fit on the disk");
  const QvrReqRc rc = QvrLocal_AddNote(*session_, &group_, &doc, &cut);
  ::setrlimit(RLIMIT_FSIZE, &old);
  // Limit and handler hold for the whole process, so both are put back before the checks, which
  // may write output of their own.
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(rc, QVR_RC_FAILURE);
  EXPECT_EQ(TempDir::read(file), whole);

  // The next note follows the last whole one and is read with all before it.
  QvrServerNote after = note("Added once the disk had room");
  ASSERT_EQ(QvrLocal_AddNote(*session_, &group_, &doc, &after), QVR_RC_OK);
  std::vector<std::string> expected = before;
  expected.emplace_back("Added once the disk had room");
  QvrReqRc last = 0;
  EXPECT_EQ(texts(l, &last), expected);
  EXPECT_EQ(last, QVR_RC_NOT_FOUND);
}

// The index keeps two numbers under the name NOTE: in section NOTES the next file number, and in a
// document's own section its count of notes. Document 1 has no notes and needs the first, document
// 0 has some and needs the second. 2147483647 is refused because the number after it does not fit
// in 32 signed bits.
TEST_F(NotesTest, ADamagedNoteCountStopsTheAddBeforeAnythingIsWritten) {
  const std::string index = client_ + "/note/note.tbl";
  const std::string key = builder_->noteKey(builder_->model().documents[0]);
  struct Case {
    size_t document;
    std::string section;
    const char* value;
  } cases[] = {
      // The file counter of a document's first note: the last number there is, and no number.
      {1, "NOTES", "2147483647"},
      {1, "NOTES", "-4"},
      // The note count of a document that has notes: a new file would take the old one's place.
      {0, key, "2147483647"},
      {0, key, "two"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.section + " " + c.value);
    const std::string table = TempDir::read(index);
    ASSERT_EQ(QvrProf_WriteString(c.section.c_str(), "NOTE", c.value, index.c_str()), 0);
    // Read after the damage is done, because the add must leave the index exactly as it found it,
    // bad value included.
    const std::string damaged = TempDir::read(index);
    // The lock files beside the tables hold no notes.
    const auto noteFiles = [&] {
      std::vector<std::string> names;
      for (const auto& e : fs::directory_iterator(client_ + "/note")) {
        if (e.path().extension() != ".lck") names.push_back(e.path().filename().string());
      }
      std::sort(names.begin(), names.end());
      return names;
    };
    const std::vector<std::string> files = noteFiles();
    QvrDocRecord doc{};
    QvrDocLocator l = locatorOf(builder_->model().documents[c.document]);
    doc.locator = &l;
    QvrServerNote n = note("Never added");
    EXPECT_EQ(QvrLocal_AddNote(*session_, &group_, &doc, &n), QVR_RC_FAILURE);
    EXPECT_EQ(TempDir::read(index), damaged);
    EXPECT_EQ(noteFiles(), files);
    // Puts the good index back, so the next case meets just its own damage.
    tmp_.write("client/note/note.tbl", table);
  }
}

// Pins the layout on which the offsets in the damage tests rest. For the note, 89 bytes come
// before the text, abc and its zero take 4, and 2 follow, the first of them the deleted mark at
// 93: 95 in all. For the query, the text length at 73 is 2, as it counts the zero after x, and 73
// + 4 + 2 gives 79.
TEST_F(NotesTest, FixtureRecordsHaveTheFileLayout) {
  archive::NoteDef n;
  n.owner = 7;
  n.userId = "U";
  n.text = "abc";
  n.deleted = true;
  const std::string r = archive::noteRecord(n);
  ASSERT_EQ(r.size(), 95u);  // 91 + text and its zero
  EXPECT_EQ(static_cast<uint8_t>(r[0]), 95);
  EXPECT_EQ(static_cast<uint8_t>(r[4]), 7);
  EXPECT_EQ(r.substr(89, 4), std::string("abc\0", 4));
  EXPECT_EQ(static_cast<uint8_t>(r[93]), 1);
  archive::NamedQueryDef q{3, 7001, "Q", "x"};
  const std::string qr = archive::namedQueryRecord(q);
  ASSERT_EQ(qr.size(), 79u);
  EXPECT_EQ(static_cast<uint8_t>(qr[0]), 79);
  EXPECT_EQ(static_cast<uint8_t>(qr[73]), 2);
}

// ---- Drawings of graphic notes added on this machine --------------------------

class GraphicNotesTest : public NotesTest {
 protected:
  // Document 1 has no notes, so the first one added here opens a new file. The record points at
  // the member l_, so all adds and deletes of a test share one locator and see the flag set by the
  // first add.
  void SetUp() override {
    NotesTest::SetUp();
    l_ = locatorOf(builder_->model().documents[1]);
    doc_.locator = &l_;
  }
  struct Read {
    std::string text;
    std::string graphic;  // the drawing's bytes; empty when none came
    bool hasGraphic = false;
  };
  // Like texts(), but it keeps the drawing too. It hides the read(path) of the base fixture, which
  // is why the tests here load files through TempDir::read.
  std::vector<Read> read(QvrReqRc* last = nullptr) {
    std::vector<Read> out;
    QvrServerNote n{};
    QvrReqRc rc = QvrLocal_RetrieveNotes(*session_, &group_, &l_, nullptr, &n);
    while (rc == QVR_RC_OK) {
      Read r{n.text != nullptr ? n.text : "", {}, n.graphicData != nullptr};
      // The bytes are copied by their length, since a drawing may contain zeros, and before the
      // note is released below.
      if (n.graphicData != nullptr) r.graphic.assign(static_cast<const char*>(n.graphicData), n.graphicLength);
      // Pointer and length must agree: no drawing means length 0, and a drawing is never empty.
      EXPECT_EQ(n.graphicData == nullptr, n.graphicLength == 0);
      out.push_back(r);
      QvrXdr_Free(QvrXdr_ServerNote, &n);
      rc = QvrLocal_NextNote(*session_, &n);
    }
    if (last != nullptr) *last = rc;
    return out;
  }
  // The note borrows the drawing's bytes. Taking it by non-const reference keeps temporaries out,
  // but the string must still not change or go away before the note has been added.
  QvrServerNote graphicNote(const char* text, std::string& drawing, int64_t when = 1700000000) {
    QvrServerNote n = note(text);
    n.flags = 0x8;
    n.dateTime = when;
    n.graphicData = drawing.data();
    n.graphicLength = static_cast<uint32_t>(drawing.size());
    return n;
  }
  // A drawing with every byte value, zeros included.
  static std::string drawing(size_t size, int seed) {
    std::string d(size, '\0');
    // 7 has no factor in common with 256, so the pattern passes through all 256 values before it
    // repeats; with seed 1 it runs 1, 8, 15. A drawing of 256 bytes or more thus holds each value,
    // and different seeds shift the pattern so that mixed-up drawings show.
    for (size_t i = 0; i < size; ++i) d[i] = static_cast<char>((i * 7 + static_cast<size_t>(seed)) & 0xFF);
    return d;
  }
  // The drawings of a note file lie beside it under its name plus .gfx. The number 1 holds because
  // the fixture occupies ujo00000.not and document 1 is the first here to get a new file.
  std::string sideFile() const { return client_ + "/note/ujo00001.not.gfx"; }

  QvrDocLocator l_{};
  QvrDocRecord doc_{};
};

// Three notes, the middle one without a drawing, show that drawings are matched to their notes and
// not just handed out in order. The large one has 183 + 3200 = 3383 bytes.
TEST_F(GraphicNotesTest, DrawingsComeBackByteForByteAndGoWithTheirNotes) {
  std::string big = drawing(183 + 8 * 400, 1), small = drawing(183, 2);
  QvrServerNote a = graphicNote("", big);
  QvrServerNote plain = note("just text");
  QvrServerNote b = graphicNote("stamp text", small, 1700000001);
  ASSERT_EQ(QvrLocal_AddNote(*session_, &group_, &doc_, &a), QVR_RC_OK);
  ASSERT_EQ(QvrLocal_AddNote(*session_, &group_, &doc_, &plain), QVR_RC_OK);
  ASSERT_EQ(QvrLocal_AddNote(*session_, &group_, &doc_, &b), QVR_RC_OK);
  ASSERT_TRUE(fs::exists(sideFile()));

  std::vector<Read> back = read();
  ASSERT_EQ(back.size(), 3u);
  EXPECT_EQ(back[0].graphic, big);
  EXPECT_FALSE(back[1].hasGraphic);
  EXPECT_EQ(back[1].text, "just text");
  EXPECT_EQ(back[2].graphic, small);
  EXPECT_EQ(back[2].text, "stamp text");
  // Notes of the archive and client notes written before drawings were kept have none.
  QvrDocLocator old = locatorOf(builder_->model().documents[0]);
  QvrServerNote n{};
  QvrReqRc rc = QvrLocal_RetrieveNotes(*session_, &group_, &old, nullptr, &n);
  for (; rc == QVR_RC_OK; rc = QvrLocal_NextNote(*session_, &n)) {
    EXPECT_EQ(n.graphicData, nullptr) << n.text;
    QvrXdr_Free(QvrXdr_ServerNote, &n);
  }
  EXPECT_EQ(rc, QVR_RC_NOT_FOUND);

  // Deleting the first takes its drawing out and leaves the other's whole.
  ASSERT_EQ(QvrLocal_DeleteNote(*session_, &group_, nullptr, &doc_, &a), QVR_RC_OK);
  back = read();
  ASSERT_EQ(back.size(), 2u);
  EXPECT_FALSE(back[0].hasGraphic);
  EXPECT_EQ(back[1].graphic, small);
  // The remaining drawing has 183 bytes, so a file below 283 cannot still hold the 3383 of the
  // deleted one.
  EXPECT_LT(fs::file_size(sideFile()), small.size() + 100);
  ASSERT_EQ(QvrLocal_DeleteNote(*session_, &group_, nullptr, &doc_, &b), QVR_RC_OK);
  // With its last drawing gone the side file goes too, although the plain text note still keeps
  // the note file in use.
  EXPECT_FALSE(fs::exists(sideFile()));
  EXPECT_EQ(read().size(), 1u);

  // A drawing too large to keep, or a length without bytes, is refused and nothing is stored.
  QvrServerNote empty = note("x");
  empty.flags = 0x8;
  empty.graphicLength = 5;
  EXPECT_EQ(QvrLocal_AddNote(*session_, &group_, &doc_, &empty), QVR_RC_FAILURE);
  // One byte more than 16 MiB.
  std::string huge(16u * 1024 * 1024 + 1, 'h');
  QvrServerNote tooBig = graphicNote("x", huge);
  EXPECT_EQ(QvrLocal_AddNote(*session_, &group_, &doc_, &tooBig), QVR_RC_FAILURE);
  // The one note left is the plain text one: neither refused add left a record behind, with or
  // without a drawing.
  EXPECT_EQ(count(l_), 1);
  EXPECT_EQ(read().size(), 1u);
}

// A side file finds its notes by place, length and time in the note file, and here all three agree
// by chance. A text note must still come back without the old drawing.
TEST_F(GraphicNotesTest, ASideFileLeftByAVanishedNoteFileLendsNothing) {
  std::string d = drawing(200, 3);
  QvrServerNote first = graphicNote("", d);
  ASSERT_EQ(QvrLocal_AddNote(*session_, &group_, &doc_, &first), QVR_RC_OK);
  const std::string side = TempDir::read(sideFile());
  // The document's notes are forgotten by hand; the drawings stay behind.
  fs::remove(client_ + "/note/ujo00001.not");
  // Without the index the numbering starts over. ujo00000.not is still taken by the fixture's
  // notes, so the new file becomes ujo00001.not again and meets the old side file.
  fs::remove(client_ + "/note/note.tbl");
  tmp_.write("client/note/ujo00001.not.gfx", side);
  // A text note with the same length and time lands on the same spot of a new file.
  QvrServerNote text = note("");
  ASSERT_EQ(QvrLocal_AddNote(*session_, &group_, &doc_, &text), QVR_RC_OK);
  ASSERT_TRUE(fs::exists(client_ + "/note/ujo00001.not"));
  std::vector<Read> back = read();
  ASSERT_EQ(back.size(), 1u);
  EXPECT_FALSE(back[0].hasGraphic);
}

// Damage to a side file costs the drawing but not the note: the text is still read and the list
// ends normally. This differs from damage to a note file, which fails the read.
TEST_F(GraphicNotesTest, DamagedSideFilesGiveNoDrawingAndNeverOverrun) {
  std::string d = drawing(300, 4);
  QvrServerNote n = graphicNote("damaged", d);
  ASSERT_EQ(QvrLocal_AddNote(*session_, &group_, &doc_, &n), QVR_RC_OK);
  const std::string good = TempDir::read(sideFile());
  // 8 bytes of header, 28 of entry fields (4 + 8 + 4 + 8 + 4) and 300 of drawing make 336. The
  // entry therefore starts at 8, its drawing length stands at 32 and the drawing at 36, which
  // gives the offsets in the table below.
  ASSERT_EQ(good.size(), 8u + 28u + d.size());
  // Header: magic, version; entry: its length, record offset (8), record length, date (8), drawing length.
  const NoteDamage cases[] = {
      {"empty file", 0, ""},
      {"cut inside the header", 5, ""},
      {"another kind of file", 0, "XXXX"},
      {"unknown version", 4, std::string("\x02\x00\x00\x00", 4)},
      {"cut inside the entry", 20, ""},
      {"cut inside the drawing", 100, ""},
      {"entry length past the end", 8, std::string("\xff\xff\x00\x00", 4)},
      {"entry length short of the drawing", 8, std::string("\x10\x00\x00\x00", 4)},
      {"drawing length past the entry", 32, std::string("\xff\xff\xff\x7f", 4)},
      {"entry of another record", 12, std::string("\x5c", 1)},
      {"record of another length", 20, std::string("\x01", 1)},
      {"record of another time", 24, std::string("\x01", 1)},
  };
  for (const NoteDamage& c : cases) {
    SCOPED_TRACE(c.what);
    tmp_.write("client/note/ujo00001.not.gfx", c.applied(good));
    QvrReqRc last = 0;
    std::vector<Read> back = read(&last);
    EXPECT_EQ(last, QVR_RC_NOT_FOUND);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].text, "damaged");
    EXPECT_FALSE(back[0].hasGraphic);
  }

  // A damaged tail is cut when the next drawing is added, so that one is read back.
  tmp_.write("client/note/ujo00001.not.gfx", good.substr(0, 100));
  // The cut at 100 leaves 64 of the first drawing's 300 bytes. If the new entry were put behind
  // that remnant, the old entry's length would reach into it and the new drawing could not be
  // found.
  std::string next = drawing(190, 5);
  QvrServerNote later = graphicNote("later", next, 1700000002);
  ASSERT_EQ(QvrLocal_AddNote(*session_, &group_, &doc_, &later), QVR_RC_OK);
  std::vector<Read> back = read();
  ASSERT_EQ(back.size(), 2u);
  EXPECT_FALSE(back[0].hasGraphic);
  EXPECT_EQ(back[1].graphic, next);
}

// ---- Named queries -----------------------------------------------------------

class NamedQueryTest : public NotesTest {
 protected:
  // Lists a folder's queries as pairs of name and owner, because two users may each have a query
  // of the same name. Memory and the final code are handled as in texts().
  std::vector<std::pair<std::string, uint32_t>> list(int32_t fid, QvrReqRc* last = nullptr) {
    std::vector<std::pair<std::string, uint32_t>> out;
    QvrNamedQuery q{};
    QvrReqRc rc = QvrLocal_ListNamedQueries(*session_, fid, nullptr, &q);
    while (rc == QVR_RC_OK) {
      out.emplace_back(q.name, q.ownerId);
      QvrXdr_Free(QvrXdr_NamedQuery, &q);
      rc = QvrLocal_NextNamedQuery(*session_, &q);
    }
    if (last != nullptr) *last = rc;
    return out;
  }
  // The criteria are borrowed like a note's text and must outlive the query; the name is copied
  // into its field and cut if too long.
  static QvrNamedQuery query(uint32_t owner, uint32_t fid, const char* name, const char* criteria) {
    QvrNamedQuery q{};
    q.ownerId = owner;
    q.folderId = fid;
    std::strncpy(q.name, name, sizeof q.name - 1);
    q.criteria = const_cast<char*>(criteria);
    return q;
  }
};

TEST_F(NamedQueryTest, ListsEveryQueryOfTheFolder) {
  using L = std::vector<std::pair<std::string, uint32_t>>;
  EXPECT_EQ(list(7001), (L{{"My accounts", 1001}, {"All of 2022", 0}, {"My accounts", 1002}}));
  QvrNamedQuery q{};
  ASSERT_EQ(QvrLocal_ListNamedQueries(*session_, 7002, nullptr, &q), QVR_RC_OK);
  EXPECT_STREQ(q.criteria, "[Large]\nAmount=32,50\n");
  EXPECT_EQ(q.folderId, 7002u);
  QvrXdr_Free(QvrXdr_NamedQuery, &q);
  QvrReqRc last = 0;
  EXPECT_TRUE(list(4242, &last).empty());
  EXPECT_EQ(last, QVR_RC_NOT_FOUND);
}

// The listing settles which queries will come, but each is read at its turn, so one may be gone by
// then. A missing query is skipped, unlike a damaged one, which fails the listing.
TEST_F(NamedQueryTest, AQueryDeletedWhileTheListIsReadIsPassedOver) {
  // Another session deletes the next query between the listing and its read:
  // the list goes on with the one after it instead of failing.
  session_->logOn(1001, "IN (1001,80002,80005)");
  QvrNamedQuery q{};
  ASSERT_EQ(QvrLocal_ListNamedQueries(*session_, 7001, nullptr, &q), QVR_RC_OK);
  EXPECT_STREQ(q.name, "My accounts");
  QvrXdr_Free(QvrXdr_NamedQuery, &q);
  // Without this permission the delete of a query owned by 0 would be refused for user 1001, and
  // the list would have no gap to pass over.
  ASSERT_EQ(QvrProf_WriteString("80002|7001", "PERMS", "49", table("folperms").c_str()), 0);
  ASSERT_EQ(QvrLocal_DeleteNamedQuery(*session_, 0, 7001, "All of 2022"), QVR_RC_OK);
  ASSERT_EQ(QvrLocal_NextNamedQuery(*session_, &q), QVR_RC_OK);
  EXPECT_STREQ(q.name, "My accounts");
  EXPECT_EQ(q.ownerId, 1002u);
  QvrXdr_Free(QvrXdr_NamedQuery, &q);
  EXPECT_EQ(QvrLocal_NextNamedQuery(*session_, &q), QVR_RC_NOT_FOUND);
}

// Query ids and file numbers run separately: the first id is 1, the first file ujo00000.ndq, and
// section NDQ_1 joins them. The add also has to make the folder, which was removed whole.
TEST_F(NamedQueryTest, AFreshClientNumbersItsFirstQueryOne) {
  fs::remove_all(client_ + "/query");
  QvrNamedQuery q = query(1001, 7001, "Mine", "[Mine]\n0=1\tA\t\t\n");
  ASSERT_EQ(QvrLocal_AddNamedQuery(*session_, &q), QVR_RC_OK);
  char v[32];
  const std::string index = client_ + "/query/namedq.ndq";
  QvrProf_GetString("NAMED_QUERIES", "NAMEDQ", "", v, sizeof v, index.c_str());
  EXPECT_STREQ(v, "1");
  QvrProf_GetString("NDQ_1", "FILE", "", v, sizeof v, index.c_str());
  EXPECT_STREQ(v, "ujo00000.ndq");
  QvrNamedQuery back{};
  ASSERT_EQ(QvrLocal_ListNamedQueries(*session_, 7001, nullptr, &back), QVR_RC_OK);
  EXPECT_STREQ(back.name, "Mine");
  EXPECT_STREQ(back.criteria, q.criteria);
  QvrXdr_Free(QvrXdr_NamedQuery, &back);
}

// The counter is checked before anything is stored. 12abc must not be taken for 12, and reading
// the existing queries has to go on working with a bad counter in the index.
TEST_F(NamedQueryTest, ADamagedQueryCounterRefusesTheAddAndKeepsTheFoldersQueries) {
  using L = std::vector<std::pair<std::string, uint32_t>>;
  const L before = list(7001);
  ASSERT_EQ(before.size(), 3u);
  const std::string index = client_ + "/query/namedq.ndq";
  // The last id there is, ids no id list takes, and no number at all.
  for (const char* counter : {"2147483647", "-5", "99999999999", "12abc"}) {
    SCOPED_TRACE(counter);
    ASSERT_EQ(QvrProf_WriteString("NAMED_QUERIES", "NAMEDQ", counter, index.c_str()), 0);
    QvrNamedQuery q = query(1001, 7001, "Mine", "[Mine]\n0=1\tA\t\t\n");
    EXPECT_EQ(QvrLocal_AddNamedQuery(*session_, &q), QVR_RC_FAILURE);
    EXPECT_EQ(list(7001), before);
    char v[32];
    QvrProf_GetString("NAMED_QUERIES", "NAMEDQ", "", v, sizeof v, index.c_str());
    EXPECT_STREQ(v, counter) << "nothing is written";
  }
}

// The rights grow step by step: first user 1001 may delete just his own query, then a folder
// permission adds the public ones, owned by 0, and at last a logon with authority 0x0004 may
// delete another user's. The name is matched in either case, as MY ACCOUNTS shows.
TEST_F(NamedQueryTest, DeleteTakesOnlyWhatTheCallerMayDelete) {
  using L = std::vector<std::pair<std::string, uint32_t>>;
  session_->logOn(1001, "IN (1001,80002,80005)");
  // His own private query goes; another user's private query of the same name stays.
  EXPECT_EQ(QvrLocal_DeleteNamedQuery(*session_, 1001, 7001, "MY ACCOUNTS"), QVR_RC_OK);
  EXPECT_EQ(list(7001), (L{{"All of 2022", 0}, {"My accounts", 1002}}));
  EXPECT_FALSE(fs::exists(client_ + "/query/ujo00000.ndq"));
  EXPECT_EQ(QvrLocal_DeleteNamedQuery(*session_, 1002, 7001, "My accounts"), QVR_RC_REFUSED);
  EXPECT_EQ(QvrLocal_DeleteNamedQuery(*session_, 0, 7001, "All of 2022"), QVR_RC_REFUSED);
  EXPECT_EQ(list(7001).size(), 2u);

  // The folder's public-query bit lets him manage the public ones.
  ASSERT_EQ(QvrProf_WriteString("80002|7001", "PERMS", "49", table("folperms").c_str()), 0);
  EXPECT_EQ(QvrLocal_DeleteNamedQuery(*session_, 0, 7001, "All of 2022"), QVR_RC_OK);
  EXPECT_EQ(QvrLocal_DeleteNamedQuery(*session_, 1002, 7001, "My accounts"), QVR_RC_REFUSED);

  session_->logOn(1, "IN (1)", 0x0004);
  EXPECT_EQ(QvrLocal_DeleteNamedQuery(*session_, 1002, 7001, "My accounts"), QVR_RC_OK);
  QvrReqRc last = 0;
  EXPECT_TRUE(list(7001, &last).empty());
  EXPECT_EQ(last, QVR_RC_NOT_FOUND);
  // The folder is empty by now, so the answer is QVR_RC_NOT_FOUND and not a refusal.
  EXPECT_EQ(QvrLocal_DeleteNamedQuery(*session_, 1, 7001, "My accounts"), QVR_RC_NOT_FOUND);
}

// The query is found by owner, folder and name. The new version is listed last: owners 1001, 0,
// 1002 become 0, 1002, 1001, so the criteria are checked at index 2 and the other user's at 1.
TEST_F(NamedQueryTest, UpdateReplacesTheCallersQuery) {
  session_->logOn(1001, "IN (1001,80002,80005)");
  QvrNamedQuery q = query(1001, 7001, "My accounts", "[My accounts]\n0=1\tA-9%\t\t\n");
  ASSERT_EQ(QvrLocal_UpdateNamedQuery(*session_, &q), QVR_RC_OK);
  std::vector<std::string> criteria;
  QvrNamedQuery back{};
  QvrReqRc rc = QvrLocal_ListNamedQueries(*session_, 7001, nullptr, &back);
  while (rc == QVR_RC_OK) {
    criteria.emplace_back(back.criteria);
    QvrXdr_Free(QvrXdr_NamedQuery, &back);
    rc = QvrLocal_NextNamedQuery(*session_, &back);
  }
  ASSERT_EQ(criteria.size(), 3u);
  EXPECT_EQ(criteria[2], q.criteria);
  EXPECT_EQ(criteria[1], "[My accounts]\nAccount=1,A-2%\n");  // the other user's stays as it was
}

TEST_F(NamedQueryTest, DamagedQueryFilesAreRefused) {
  std::string good = TempDir::read(client_ + "/query/ujo00000.ndq");
  std::string bad = good;
  bad[73] = '\x7f';  // text length far past the file
  tmp_.write("client/query/ujo00000.ndq", bad);
  QvrNamedQuery q{};
  EXPECT_EQ(QvrLocal_ListNamedQueries(*session_, 7001, nullptr, &q), QVR_RC_FAILURE);
  // 40 bytes end before the text length at 73, so even the fixed part of the record is incomplete.
  tmp_.write("client/query/ujo00000.ndq", good.substr(0, 40));
  EXPECT_EQ(QvrLocal_ListNamedQueries(*session_, 7001, nullptr, &q), QVR_RC_FAILURE);
}

// ---- Volumes keep their own client folders ------------------------------------

TEST(NotesOfVolumes, LiveInTheVolumesOwnSubfolder) {
  TempDir tmp;
  auto model = archive::standardArchive();
  // With a volume id set, notes and queries go to a subfolder of that name below note and query,
  // so the files of different volumes do not mix.
  model.volumeId = "UJO00000001.1";
  archive::ArchiveBuilder builder(std::move(model));
  builder.write(tmp / "archive");
  const std::string client = tmp.str() + "/client";
  ASSERT_TRUE(ostrell::Registry(ostrell::Hive::Machine)
                  .writeString("SOFTWARE\\Norvane\\Ostrell32\\Common\\Paths", "QVR", client)
                  .ok());
  // Declared after the temporary folder, so it is destroyed first and closes the archive while its
  // files still exist.
  LocalSession s((tmp / "archive").string());
  ASSERT_EQ(QvrLocal_Open(s), QVR_RC_OK);
  ASSERT_EQ(QvrLocal_BeginCall(s), QVR_RC_OK);
  QvrAppGroupInfo group{};
  ASSERT_EQ(QvrLocal_GetAppGroup(s, 5001, &group), QVR_RC_OK);
  QvrDocLocator l = locatorOf(builder.model().documents[1]);
  QvrDocRecord doc{};
  doc.locator = &l;
  QvrServerNote n{};
  n.text = const_cast<char*>("on the volume");
  ASSERT_EQ(QvrLocal_AddNote(s, &group, &doc, &n), QVR_RC_OK);
  EXPECT_TRUE(fs::exists(client + "/note/UJO00000001.1/note.tbl"));
  QvrNamedQuery q{};
  q.folderId = 7001;
  std::strcpy(q.name, "V");
  ASSERT_EQ(QvrLocal_AddNamedQuery(s, &q), QVR_RC_OK);
  EXPECT_TRUE(fs::exists(client + "/query/UJO00000001.1/namedq.ndq"));
  // Same order as in the fixture: release the group, end the call, and let the session's
  // destructor close the archive.
  QvrXdr_Free(QvrXdr_AppGroupInfo, &group);
  QvrLocal_EndCall(s, QVR_RC_OK);
}

// ---- What goes with a deleted object ------------------------------------------

TEST_F(NamedQueryTest, ADeletedOwnersQueriesAndNotesGoWithIt) {
  using L = std::vector<std::pair<std::string, uint32_t>>;
  const QvrDocLocator l = locatorOf(builder_->model().documents[0]);
  QvrServerNote own = note("For clerk 1001 only");
  // A copy, because an add may change the flag in the locator it is given, while l stays as the
  // archive has it.
  QvrDocLocator target = l;
  QvrDocRecord doc{};
  doc.locator = &target;
  ASSERT_EQ(QvrLocal_AddNote(*session_, &group_, &doc, &own), QVR_RC_OK);
  ASSERT_EQ(count(l), 5);
  // Counts the files that hold queries. The index namedq.ndq has the same extension, so the ujo
  // prefix is what leaves it out.
  const auto queryFiles = [&] {
    size_t n = 0;
    for (const auto& e : fs::directory_iterator(fs::path(client_) / "query")) {
      n += e.path().extension() == ".ndq" && e.path().stem().string().rfind("ujo", 0) == 0;
    }
    return n;
  };
  const size_t files = queryFiles();

  ASSERT_EQ(QvrLocal_DropOwnerData(*session_, 1001), QVR_RC_OK);
  EXPECT_EQ(list(7001), (L{{"All of 2022", 0}, {"My accounts", 1002}}));
  QvrReqRc last = 0;
  EXPECT_TRUE(list(7002, &last).empty()) << "the folder's only query was his";
  EXPECT_EQ(last, QVR_RC_NOT_FOUND);
  // Two files, for his query in folder 7001 and the one in 7002: the drop goes by owner through
  // all folders.
  EXPECT_EQ(queryFiles(), files - 2) << "their files are gone";
  EXPECT_EQ(count(l), 4) << "the note restricted to him is deleted; public and archive notes stay";
  EXPECT_EQ(texts(l), (std::vector<std::string>{"Checked against the ledger", "Customer called about this one",
                                                "Client note 1", "Client note 3"}));

  // A new user given the id again inherits nothing.
  QvrNamedQuery fresh = query(1001, 7001, "Fresh", "[Fresh]\n");
  ASSERT_EQ(QvrLocal_AddNamedQuery(*session_, &fresh), QVR_RC_OK);
  EXPECT_EQ(list(7001), (L{{"All of 2022", 0}, {"My accounts", 1002}, {"Fresh", 1001}}));
  // Id 0 owns what everyone shares: nothing goes.
  ASSERT_EQ(QvrLocal_DropOwnerData(*session_, 0), QVR_RC_OK);
  EXPECT_EQ(list(7001).size(), 3u);
  EXPECT_EQ(count(l), 4);
}

TEST_F(NamedQueryTest, ADeletedFolderTakesItsQueriesAndADeletedGroupItsClientNotes) {
  using L = std::vector<std::pair<std::string, uint32_t>>;
  ASSERT_EQ(QvrLocal_DropFolderData(*session_, 7001), QVR_RC_OK);
  QvrReqRc last = 0;
  EXPECT_TRUE(list(7001, &last).empty());
  EXPECT_EQ(last, QVR_RC_NOT_FOUND);
  EXPECT_EQ(list(7002), (L{{"Large", 1001}}));

  const QvrDocLocator l = locatorOf(builder_->model().documents[0]);
  const fs::path notes = fs::path(client_) / "note";
  ASSERT_TRUE(fs::exists(notes / "ujo00000.not"));
  // Group 5002 comes first to show that the drop keeps to the group it is given; 5001 then loses
  // its 2 client notes, and 4 - 2 leaves the archive's own.
  ASSERT_EQ(QvrLocal_DropGroupNotes(*session_, 5002), QVR_RC_OK);
  EXPECT_EQ(count(l), 4) << "another group's notes stay";
  ASSERT_EQ(QvrLocal_DropGroupNotes(*session_, 5001), QVR_RC_OK);
  EXPECT_EQ(count(l), 2) << "the archive's own notes stay";
  EXPECT_FALSE(fs::exists(notes / "ujo00000.not"));
  // A group given the id again starts without notes of its own.
  QvrServerNote n = note("New group's note");
  QvrDocLocator target = l;
  QvrDocRecord doc{};
  doc.locator = &target;
  ASSERT_EQ(QvrLocal_AddNote(*session_, &group_, &doc, &n), QVR_RC_OK);
  EXPECT_EQ(texts(l), (std::vector<std::string>{"Checked against the ledger", "Customer called about this one",
                                                "New group's note"}));
}

}  // namespace
}  // namespace ostrell::test
