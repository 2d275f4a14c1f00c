// Listed documents worked on through the control: display values, notes,
// printing, retrieval into files, index values, deletion and storing.
#include "tests/tav/ole/ole_test_fixture.h"

#include <fcntl.h>

#include "platform/dde/dde.h"
#include "tav/cs/api/qvrcs_doc.h"
#include "tav/cs/api/qvrcs_hits.h"
#include "tav/cs/wire/page_index.h"
#include "tav/ole/ole_dde.h"
#include "tav/ole/ole_doc_print.h"
#include "platform/print/destinations.h"
#include "platform/print/printer_settings.h"
#include "tests/platform/dde/run_client.h"
#include "tests/outside/acrobat/pdf_fixture.h"
#include "tests/outside/imageview/tiff_writer.h"
#include "tests/platform/print/fake_destinations.h"
#include "tests/support/afp/afp_fixture.h"

namespace {

using namespace ole_test;

// Reads in binary, so form feeds, carriage returns and image bytes compare exactly. A file that
// does not exist gives the same empty string as an empty one; callers that care test for content
// or existence first.
[[maybe_unused]] std::string recContents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The text of a display value without the blanks the library pads it with.
std::string recTrimmed(const Variant& v) {
  // A variant that has no text becomes an empty string instead of failing here, so the comparison
  // in the calling test reports the mismatch.
  std::string text = v.toText().value_or("");
  // For "12.50  " the last non-blank is at 4, so erasing starts at 5. When the text is empty or
  // all blanks, find_last_not_of gives npos, and npos + 1 wraps to 0, which erases the whole text.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

// Fixture for tests that work on a listed hit. The order is fixed: SetUp writes the changed
// archive to disk, begin() starts the module and loads the index rows, place() makes a control,
// and listHits() logs on, searches and fills session_ and folder_. hitAt() and notesOfHit() use
// those two pointers, so they make sense only after listHits().
class OleRecordsTest : public OleTest {
 protected:
  // The sample archive with a few changes: the clerks may update invoices;
  // the folder of every kind shows the statements too, and the readers
  // (the first clerk among them) see both; with resources_ the invoices are
  // AFP, the first with a resource group (stored as object "1"; retrieval
  // does not look at the data).
  void SetUp() override {
    // The base goes first because its root_ is used below. Whatever archive lies there is removed
    // and written anew from the changed model, so the changes must be complete before the builder
    // runs.
    OleTest::SetUp();
    archive::ArchiveModel m = archive::standardArchive();
    m.appGroups[0].fields[0].mask |= 0x1;
    m.appGroups[0].perms[1].docPerms |= 0x08;
    m.appGroups[1].fields[0].mask |= 0x1;
    m.appGroups[1].perms[1].restriction = "CUSTNO < 3000";
    m.folders[0].apps[5002] = {6003, 6004};
    // The EBCDIC statement as one whole record of its fixed length: "1STATEMENT".
    std::string record = "\xf1\xe2\xe3\xc1\xe3\xc5\xd4\xc5\xd5\xe3";
    // The text is 10 bytes long; filling up to 81 adds 71 bytes of 0x40, the EBCDIC blank. An
    // ASCII blank (0x20) would not be a blank in this record.
    record.resize(81, '\x40');
    m.documents[4].data = record;
    // The flag is read while the archive is being built, so a subclass has to set it in its
    // constructor, which runs before SetUp; setting it in a test body would come too late.
    if (resources_) {
      m.appGroups[0].apps[0].docType = 'A';
      m.documents[0].locator.rid = 1;
      m.resources.push_back({5001, 1, 1, 0, 'N'});
      // The group starts as a copy of an ordinary document, so the fields not named below stay
      // valid. Its object name "1" matches the rid 1 given to the first invoice, and the account
      // "Z-RES" keeps it out of a search for "A-%", so such a list still has two hits.
      archive::DocumentDef group = m.documents[1];
      group.objectName = "1";
      group.values[0] = "Z-RES";
      group.data = "RESOURCE GROUP";
      group.comp = 'N';
      group.notes.clear();
      m.documents.push_back(group);
    }
    // The hook runs after the changes above, so a subclass sees them and what it appends comes
    // last in the documents. OleRecordsKindsPrintTest relies on that when it takes
    // documents.back() for its large object.
    adjustArchive(m);
    fs::remove_all(root_);
    archive::ArchiveBuilder builder(m);
    builder.write(root_);
    // The model is kept because begin() loads the index rows from it, not from the files just
    // written.
    model_ = builder.model();
  }
  bool resources_ = false;
  // A subclass's own changes to the archive, before it is written.
  virtual void adjustArchive(archive::ArchiveModel&) {}

  // The module started and the archive's index rows loaded.
  void begin() {
    // Rows are loaded here and not in SetUp, so a change a subclass makes to model_ after the
    // files are written still reaches the index; the large object's length is set that way.
    // loadIndexRows answers with an error text, empty on success.
    start();
    ASSERT_EQ(archive::loadIndexRows(model_, root_), "");
  }

  // Logs the control on as the user, opens the folder and lists the hits
  // whose account is like the pattern; the number of hits.
  int32_t listHits(Component& c, const char* server = kLocal, const char* user = "CLERK1",
                   const char* password = "clerk1", const char* folder = "Invoices", const char* account = "A-%") {
    // These are EXPECT and not ASSERT because the function returns a value, and a fatal assertion
    // can only stand in a void function. A failed step therefore runs on, and the caller's test of
    // the hit count is what stops the test.
    EXPECT_EQ(call(c, "Logon", {Variant(server), Variant(user), Variant(password)}), 0);
    EXPECT_EQ(call(c, "OpenFolder", {Variant(folder)}), 0);
    EXPECT_EQ(call(c, "SetFolderSearchFieldData", {Variant("Account"), Variant(int16_t{11}), Variant(account), Variant("")}),
              0);
    // While the search-completed event runs, the control's state is the
    // shared one: the test reads its session and folder there.
    Listening heard(c);
    // The handler is set before SearchFolder because the event arrives during that call. If no
    // event comes, the pointers keep their earlier values. After a second control has listed hits,
    // they belong to that control, and hitAt() then walks its list and no longer the first one's.
    heard.then = [&](DispId, std::span<const Variant>) {
      session_ = GuiLogon().session;
      folder_ = qvr_ole::OcxShared().currentFolder;
    };
    EXPECT_EQ(call(c, "SearchFolder", {Variant(int32_t{0})}), 0);
    Variant n;
    EXPECT_EQ(call(c, "GetNumDocsInList", {Variant::reference(&n)}), 0);
    // A count that cannot be read becomes -1, so it is not mistaken for an empty list; the storing
    // test expects a true 0.
    return n.toI4().value_or(-1);
  }

  // Both numbers count from 0. In the folder "Invoices" value 0 is the account and value 1 the
  // amount, so displayValue(a, 0, 1) on the unchanged archive is "12.50".
  std::string displayValue(Component& c, int32_t hit, int16_t value) {
    Variant v;
    EXPECT_EQ(call(c, "GetDocDisplayValue", {Variant(hit), Variant(value), Variant::reference(&v)}), 0);
    return recTrimmed(v);
  }

  // The hit's notes as the archive keeps them, newest first.
  static std::vector<std::string> notesOfHit(QvrHandle* session, QvrFolder* folder, QvrHit* hit) {
    // Goes through the library and not the control, so a test can compare what AnnotateDoc
    // reported with what was stored. An empty result means either no notes or a document that did
    // not open, hence the callers' check for non-empty before they use front().
    std::vector<std::string> texts;
    QvrOpenDoc* doc = nullptr;
    if (QvrCs_OpenDoc(session, folder, hit, &doc, 1, 0, nullptr, nullptr).severity != 0 || doc == nullptr)
      return texts;
    QvrCs_RetrieveNotes(doc);
    // Notes marked deleted are skipped and a missing text counts as "". The texts are copied into
    // strings before the document is closed, so the result does not depend on the library's note
    // list.
    for (QvrNote* n = QvrCs_GetFirstNote(doc); n != nullptr; n = QvrCs_GetNextNote(n))
      if (n->deleted == 0) texts.push_back(n->text != nullptr ? n->text : "");
    // Closing matters beyond tidiness: tests compare QvrCs_GetOpenDocCount with 0 afterwards to
    // show that the control's methods close what they open, and a document left open here would
    // spoil that count.
    QvrCs_CloseDoc(doc);
    return texts;
  }

  // Writes the profile entries that make the peer known as a server. The port is known only once
  // the peer object exists, so the tests build the peer first, then call this, and then begin().
  static void definePeerServer(uint16_t port) {
    const std::string section = GuiServerSection("Peer Archive");
    GuiWriteProfileEntry(section.c_str(), "HOST", ostrell::peer::ArchivePeer::kHost, true);
    GuiWriteProfileEntry(section.c_str(), "PROTOCOL", "0", true);
    GuiWriteProfileEntry(section.c_str(), "PORT", std::to_string(port).c_str(), true);
    GuiWriteProfileEntry(section.c_str(), "UNIFIED", "0", true);
    // The list names both servers, so the local archive stays reachable beside the peer.
    GuiWriteProfileEntry("Servers", "SERVERS", "Local Archive,Peer Archive", true);
  }

  // Walks the list from its start, counting from 0. An index past the end gives null, which the
  // loops over the list use as their end; a negative index gives the first hit, since the loop
  // then does not run.
  QvrHit* hitAt(int index) const {
    QvrHit* hit = QvrCs_GetFirstHit(session_, folder_);
    for (int i = 0; i < index && hit != nullptr; ++i) hit = QvrCs_GetNextHit(hit);
    return hit;
  }

  // Borrowed from the control's shared state in listHits() and not released here. Null until the
  // first search has completed.
  QvrHandle* session_ = nullptr;
  QvrFolder* folder_ = nullptr;

  // Index -1 means the shown document and page 0 the whole document. The defaults are one copy in
  // orientation 1; the last argument says that the four margins before it are in millimetres, as
  // printToFile() also shows.
  static int16_t printDoc(Component& c, int32_t index, const char* printer, bool local, int16_t copies = 1,
                          int16_t orientation = 1, int32_t page = 0) {
    return call(c, "PrintDoc",
                {Variant(index), Variant(page), Variant(printer), Variant(int32_t{local ? 1 : 0}), Variant(copies),
                 Variant(orientation), Variant(10.0), Variant(10.0), Variant(12.7), Variant(12.7), Variant(int32_t{1})});
  }

  // The lower bound can be chosen because StoreDoc refuses an array that does not start at 0; one
  // case below passes 1 to show it.
  static Variant storeArray(VarType type, std::vector<Variant> elements, int32_t lower = 0) {
    return Variant(SafeArray(type, lower, std::move(elements)));
  }
};

// Every method checks its folder window, its index and its arguments before
// it acts; a failing check changes nothing.
TEST_F(OleRecordsTest, RecordMethodsCheckTheirFolderIndexAndArgumentsFirst) {
  begin();
  Component& a = place();
  // Collects the message boxes that come up. The check that it is empty at the end shows that the
  // refusals came back as a status alone and nobody was asked anything.
  ScriptedAnswers boxes;
  Variant out, values = storeArray(VarType::Bstr, {Variant("A-1")});
  std::vector<char> buffer(255, '#');
  const fs::path file = tmp_.path() / "doc.txt";
  // The file has to exist, so that the StoreDoc cases fail at the argument they are about and not
  // at the file. The temporary stream closes at the end of the statement, which puts the text on
  // disk.
  std::ofstream(file) << "data";
  // The printer "Nowhere" does not exist. With acceptable copies this leads to 30, so a different
  // status in the table shows that another check came before the printer was looked up.
  auto print = [&](int32_t index, int16_t copies, int32_t local, int16_t orientation = 1) {
    return std::vector<Variant>{Variant(index), Variant(int32_t{0}), Variant("Nowhere"), Variant(local), Variant(copies),
                                Variant(orientation), Variant(0.0), Variant(0.0), Variant(0.0), Variant(0.0),
                                Variant(int32_t{0})};
  };
  struct Case {
    const char* method;
    std::vector<Variant> args;
    int16_t status;
  };
  // No folder is open yet: methods naming a hit answer 11, while those about the shown document,
  // by index -1 or by nature, answer 14. PrintDoc shows both, 11 for index 0 and 14 for -1, with
  // otherwise equal arguments.
  const std::vector<Case> noFolder = {
      {"GetDocDisplayValues", {Variant(int32_t{0}), Variant::buffer(buffer), Variant(int16_t{1})}, 11},
      {"GetAnnotationStatus", {Variant(int32_t{0}), Variant::reference(&out)}, 11},
      {"AnnotateDoc", {Variant(int32_t{0}), Variant("x"), Variant(int32_t{1}), Variant(int32_t{0}), Variant(int32_t{0})}, 11},
      {"RetrieveDoc", {Variant(int32_t{0}), Variant(file.string()), Variant(""), Variant("")}, 11},
      {"UpdateDoc", {Variant(int32_t{0}), Variant("Amount"), Variant("1")}, 11},
      {"DeleteDoc", {Variant(int32_t{0})}, 11},
      {"StoreDoc", {Variant(file.string()), Variant("Invoices"), Variant("INVTXT"), Variant::reference(&values)}, 11},
      {"PrintDoc", print(0, 1, 0), 11},
      {"GetNumDocAnnotations", {Variant::reference(&out)}, 14},
      {"GetAnnotationStatus", {Variant(int32_t{-1}), Variant::reference(&out)}, 14},
      {"PrintDoc", print(-1, 1, 0), 14},
  };
  for (const Case& c : noFolder) EXPECT_EQ(call(a, c.method, c.args), c.status) << c.method;
  ASSERT_EQ(listHits(a), 2);

  // Arrays StoreDoc must turn down with 6, each wrong in one way: too many elements, two
  // dimensions, a lower bound of 1, numbers instead of texts, and a plain text that is no array.
  // They are named variables because the cases hold references to them, so they must live until
  // the loop has run.
  Variant tooMany = storeArray(VarType::Bstr, std::vector<Variant>(33, Variant("1")));
  Variant twoDimensions(SafeArray(VarType::Bstr, {ArrayBound{0, 2}, ArrayBound{0, 2}}, {}));
  Variant fromOne = storeArray(VarType::Bstr, {Variant("A-1")}, 1);
  Variant numbers = storeArray(VarType::I4, {Variant(int32_t{1})});
  Variant notArray("A-1");
  auto store = [&](Variant& v, const char* path = nullptr) {
    return std::vector<Variant>{Variant(path != nullptr ? path : file.string().c_str()), Variant("Invoices"),
                                Variant("INVTXT"), Variant::reference(&v)};
  };
  // The list has two hits, so index 2 is the first one past it and gives 19. Index -1 is the shown
  // document for AnnotateDoc and UpdateDoc, hence 14, but merely out of range for
  // GetDocDisplayValues, hence 19. Field names are matched with their case: "amount" is refused.
  // Copies of 0 and 101 give 28 although the printer is missing too, so copies are tested before
  // the printer.
  const std::vector<Case> refused = {
      {"GetDocDisplayValues", {Variant(int32_t{2}), Variant::buffer(buffer), Variant(int16_t{1})}, 19},
      {"GetDocDisplayValues", {Variant(int32_t{-1}), Variant::buffer(buffer), Variant(int16_t{1})}, 19},
      {"GetAnnotationStatus", {Variant(int32_t{2}), Variant::reference(&out)}, 19},
      {"AnnotateDoc", {Variant(int32_t{-1}), Variant("x"), Variant(int32_t{1}), Variant(int32_t{0}), Variant(int32_t{0})}, 14},
      {"RetrieveDoc", {Variant(int32_t{2}), Variant(file.string()), Variant(""), Variant("")}, 19},
      {"UpdateDoc", {Variant(int32_t{0}), Variant(""), Variant("1")}, 21},
      {"UpdateDoc", {Variant(int32_t{0}), Variant("amount"), Variant("1")}, 21},
      {"UpdateDoc", {Variant(int32_t{-1}), Variant("Amount"), Variant("1")}, 14},
      {"UpdateDoc", {Variant(int32_t{2}), Variant("Amount"), Variant("1")}, 19},
      {"DeleteDoc", {Variant(int32_t{2})}, 19},
      {"PrintDoc", print(0, 0, 0), 28},
      {"PrintDoc", print(0, 101, 0), 28},
      {"PrintDoc", print(0, 1, 0), 30},
      {"PrintDoc", print(0, 1, 1), 19},  // printing locally needs the hit's document open
      {"StoreDoc", {Variant(""), Variant("Invoices"), Variant("INVTXT"), Variant::reference(&values)}, 35},
      {"StoreDoc", {Variant(file.string()), Variant(""), Variant("INVTXT"), Variant::reference(&values)}, 35},
      {"StoreDoc", {Variant(file.string()), Variant("Invoices"), Variant(""), Variant::reference(&values)}, 35},
      {"StoreDoc", store(tooMany), 6},
      {"StoreDoc", store(twoDimensions), 6},
      {"StoreDoc", store(fromOne), 6},
      {"StoreDoc", store(numbers), 6},
      {"StoreDoc", store(notArray), 6},
      {"StoreDoc", {Variant(file.string()), Variant("Invoices"), Variant("INVTXT"), Variant::reference(nullptr)}, 6},
      {"StoreDoc", store(values, (tmp_.path() / "none.txt").c_str()), 7},
  };
  for (const Case& c : refused) EXPECT_EQ(call(a, c.method, c.args), c.status) << c.method;
  // The first hit still has its account and its amount, so none of the refused updates and deletes
  // reached it.
  EXPECT_EQ(displayValue(a, 0, 0), "A-1001");
  EXPECT_EQ(displayValue(a, 0, 1), "12.50");
  // The message after the operator is evaluated only when the check fails, so asked()[0] is not
  // touched while the list is empty.
  EXPECT_TRUE(boxes.asked().empty()) << boxes.asked()[0].text;
}

// The parts build on one another. The note put on hit 0 last is the one read back as note 0 after
// OpenDoc, so a further note on that hit in between would shift the later expectations.
TEST_F(OleRecordsTest, DisplayValuesFillTheirSlotsAndNotesAreAddedCutToTheirLength) {
  begin();
  Component& a = place();
  ScriptedAnswers boxes;
  ASSERT_EQ(listHits(a), 2);
  // Two display values in 255-byte slots; MaxValues limits them, and a
  // buffer too small for a slot gets none.
  std::vector<char> slots(3 * 255, '#');
  // Five values are allowed but the hit has two: the first goes to byte 0, the second to byte 255,
  // and byte 510, where a third would start, keeps its mark.
  EXPECT_EQ(call(a, "GetDocDisplayValues", {Variant(int32_t{1}), Variant::buffer(slots), Variant(int16_t{5})}), 0);
  EXPECT_EQ(recTrimmed(Variant(std::string(slots.data()))), "A-1002");
  EXPECT_EQ(recTrimmed(Variant(std::string(slots.data() + 255))), "99.95");
  EXPECT_EQ(slots[2 * 255], '#');
  std::fill(slots.begin(), slots.end(), '#');
  // With one value allowed, the second slot must stay as it was; the fresh '#' filling makes a
  // write there visible.
  EXPECT_EQ(call(a, "GetDocDisplayValues", {Variant(int32_t{1}), Variant::buffer(slots), Variant(int16_t{1})}), 0);
  EXPECT_EQ(slots[255], '#');
  // 100 bytes cannot hold one slot of 255. The call still answers 0, and not a single byte may
  // change, so a short buffer is neither an error nor partly filled.
  std::vector<char> small(100, '#');
  EXPECT_EQ(call(a, "GetDocDisplayValues", {Variant(int32_t{1}), Variant::buffer(small), Variant(int16_t{2})}), 0);
  EXPECT_EQ(small, std::vector<char>(100, '#'));

  // The first invoice has notes, the second none yet.
  Variant state;
  EXPECT_EQ(call(a, "GetAnnotationStatus", {Variant(int32_t{0}), Variant::reference(&state)}), 0);
  EXPECT_EQ(state, Variant(int16_t{1}));
  EXPECT_EQ(call(a, "GetAnnotationStatus", {Variant(int32_t{1}), Variant::reference(&state)}), 0);
  // Kept for the failure message further down, so that a wrong status after the note was added can
  // be read against the one before.
  const Variant secondBefore = state;

  // 40,000 characters keep their first 32,700; the archive counts bytes,
  // so a text of wider characters keeps as many whole ones as fit.
  const std::string plain(40000, 'n');
  // 32,695 bytes of 'w' and six characters of two bytes in UTF-8 make 32,707. Up to 32,700 there
  // are 5 bytes left, which hold two whole characters of two bytes; the fifth byte stays unused,
  // so 32,699 bytes are kept.
  std::string wide(32695, 'w');
  wide += "éééééé";
  // The text is held by reference, so plain and wide must outlive the array; the expected result
  // is a string of its own.
  struct NoteCase {
    int32_t hit;
    const std::string& text;
    std::string kept;
  } noteCases[] = {{1, plain, plain.substr(0, 32700)}, {0, wide, wide.substr(0, 32695) + "éé"}};
  for (const NoteCase& n : noteCases) {
    EXPECT_EQ(call(a, "AnnotateDoc", {Variant(n.hit), Variant(n.text), Variant(int32_t{1}), Variant(int32_t{1}),
                                      Variant(int32_t{0})}),
              0);
    // Notes come newest first, so the one just added must be in front. The hit is looked up again
    // for each case through the session and folder of the last search.
    const std::vector<std::string> notes = notesOfHit(session_, folder_, hitAt(n.hit));
    ASSERT_FALSE(notes.empty());
    EXPECT_EQ(notes.front().size(), n.kept.size());
    EXPECT_EQ(notes.front(), n.kept);
  }
  EXPECT_EQ(QvrCs_GetOpenDocCount(session_), 0) << "the document the method opened is closed again";
  // A page below 1 is no page: nothing is stored.
  const size_t notesBefore = notesOfHit(session_, folder_, hitAt(1)).size();
  for (int32_t badPage : {0, -4})
    EXPECT_EQ(call(a, "AnnotateDoc", {Variant(int32_t{1}), Variant(std::string("no page")), Variant(badPage),
                                      Variant(int32_t{1}), Variant(int32_t{0})}),
              25)
        << badPage;
  EXPECT_EQ(notesOfHit(session_, folder_, hitAt(1)).size(), notesBefore);
  EXPECT_EQ(QvrCs_GetOpenDocCount(session_), 0);
  EXPECT_EQ(call(a, "GetAnnotationStatus", {Variant(int32_t{1}), Variant::reference(&state)}), 0);
  EXPECT_NE(state, Variant(int16_t{2})) << "not 'none' once a note was added; before: "
                                        << secondBefore.toI2().value_or(-1);
  EXPECT_TRUE(boxes.asked().empty());

  // The shown document's notes, newest first, read into texts and into the
  // caller's buffers (cut to their size).
  Variant count, page, isPublic, copyable, noteText, user, when;
  // The folder has hits, but no document is shown yet, so the method still answers 14. The same
  // call works once OpenDoc has run.
  EXPECT_EQ(call(a, "GetNumDocAnnotations", {Variant::reference(&count)}), 14);
  ASSERT_EQ(call(a, "OpenDoc", {Variant(int32_t{0}), Variant(""), Variant(int32_t{0})}), 0);
  ASSERT_EQ(call(a, "GetNumDocAnnotations", {Variant::reference(&count)}), 0);
  const int16_t n = count.toI2().value_or(0);
  ASSERT_GE(n, 3);
  // The arguments refer to the same variants on each call, so a later call overwrites what an
  // earlier one returned; the values of a note must be checked before the next is fetched.
  auto noteArgs = [&](int16_t index) {
    return std::vector<Variant>{Variant(index),
                                Variant::reference(&noteText),
                                Variant::reference(&user),
                                Variant::reference(&when),
                                Variant::reference(&page),
                                Variant::reference(&isPublic),
                                Variant::reference(&copyable)};
  };
  // Note 0 is the long one added above. Page 1, public 1 and copyable 0 are the three numbers
  // given to AnnotateDoc there, and the user is the one logged on.
  ASSERT_EQ(call(a, "GetAnnotationForDoc", noteArgs(0)), 0);
  EXPECT_EQ(noteText, Variant(wide.substr(0, 32695) + "éé"));
  EXPECT_EQ(user, Variant("CLERK1"));
  EXPECT_EQ(page, Variant(int32_t{1}));
  EXPECT_EQ(isPublic, Variant(int16_t{1}));
  EXPECT_EQ(copyable, Variant(int16_t{0}));
  // Searches the older notes without relying on their place. Notes with another text leave the
  // flag alone; the one with this text must also carry the user ADMIN.
  bool ledger = false;
  for (int16_t i = 1; i < n; ++i) {
    ASSERT_EQ(call(a, "GetAnnotationForDoc", noteArgs(i)), 0);
    if (noteText == Variant("Checked against the ledger")) ledger = user == Variant("ADMIN");
  }
  EXPECT_TRUE(ledger);
  EXPECT_EQ(call(a, "GetAnnotationForDoc", noteArgs(n)), 19);
  EXPECT_EQ(call(a, "GetAnnotationForDoc", noteArgs(-1)), 19);
  // The text buffer has 6 bytes, so 5 characters and the closing zero fit and the long note comes
  // back as "wwwww". The other two are large enough for their texts here.
  std::vector<char> textBuffer(6, '#'), userBuffer(21, '#'), dateBuffer(103, '#');
  EXPECT_EQ(call(a, "GetDocAnnotation", {Variant(int16_t{0}), Variant::buffer(textBuffer), Variant::buffer(userBuffer),
                                         Variant::buffer(dateBuffer), Variant::reference(&page),
                                         Variant::reference(&isPublic), Variant::reference(&copyable)}),
            0);
  EXPECT_STREQ(textBuffer.data(), "wwwww");
  EXPECT_STREQ(userBuffer.data(), "CLERK1");
  EXPECT_GT(std::strlen(dateBuffer.data()), 0u);
  // With a document shown, index -1 now has something to refer to; the same call answered 14
  // before any folder was open.
  EXPECT_EQ(call(a, "GetAnnotationStatus", {Variant(int32_t{-1}), Variant::reference(&state)}), 0);
  EXPECT_EQ(state, Variant(int16_t{1}));

  // A reader may not add notes to the invoices.
  Component& b = place(260);
  ASSERT_GT(listHits(b, kLocal, "VIEWER", "viewer", "Customer documents"), 0);
  EXPECT_EQ(call(b, "AnnotateDoc", {Variant(int32_t{0}), Variant("x"), Variant(int32_t{1}), Variant(int32_t{0}),
                                    Variant(int32_t{0})}),
            5);
}

}  // namespace

namespace {

using namespace ole_test;

// The R files of the control in the resource folder.
size_t recResourceFiles() {
  // The number of these files tells whether a resource group was fetched: it stays 0 for a
  // document without one, becomes 1 after the first retrieval, and must not grow when the same
  // group is used again.
  size_t n = 0;
  for (const auto& e : fs::directory_iterator(GuiGlobals().resourceFolder))
    if (e.path().filename().string().starts_with("R") && e.path().extension() == ".OLE") ++n;
  return n;
}

class OleRecordsResourceTest : public OleRecordsTest {
 protected:
  // Set in the constructor, as SetUp already builds the archive by it.
  OleRecordsResourceTest() { resources_ = true; }
};

TEST_F(OleRecordsResourceTest, RetrieveDocAppendsDataAndResourcesToTheFilesItIsGiven) {
  begin();
  Component& a = place();
  ScriptedAnswers boxes;
  ASSERT_EQ(listHits(a), 2);
  // Despite its name, `statement` is hit 0, the invoice of account A-1001 that SetUp links to
  // resource group 1; its data below begins with INVOICE 1001.
  const int32_t statement = 0, invoice = 1;  // the first has resources
  const fs::path doc = tmp_.path() / "doc.out", res = tmp_.path() / "res.out", both = tmp_.path() / "both.out";
  std::ofstream(doc) << "kept\n";
  // An empty path means that this file is not wanted. The three paths are, in order, for the data,
  // for the resources and for both together.
  auto retrieve = [&](int32_t index, const fs::path& d, const fs::path& r, const fs::path& c) {
    return call(a, "RetrieveDoc", {Variant(index), Variant(d.string()), Variant(r.string()), Variant(c.string())});
  };

  // Data only: appended to what the file held, once per call.
  ASSERT_EQ(retrieve(invoice, doc, {}, {}), 0);
  // Skips the 5 characters of "kept\n". That the rest is exactly the invoice shows that the old
  // content was kept and the data put behind it.
  const std::string data = recContents(doc).substr(5);
  ASSERT_FALSE(data.empty());
  EXPECT_EQ(data, "1INVOICE 1002\n ACCOUNT A-1002   AMOUNT 99.95\n");
  EXPECT_EQ(retrieve(invoice, doc, {}, both), 0);
  EXPECT_EQ(recContents(doc), "kept\n" + data + data);
  EXPECT_EQ(recContents(both), data);
  EXPECT_EQ(recResourceFiles(), 0u) << "an invoice has no resources";

  // Resources go to their file and to the combined one before the data; the
  // group is retrieved once and its file kept for the next call.
  fs::remove(doc);
  fs::remove(both);
  // The files were removed first, so what they hold now comes from this one call, and the combined
  // file can be compared as resources followed by data.
  ASSERT_EQ(retrieve(statement, doc, res, both), 0);
  const std::string resources = recContents(res), statementData = recContents(doc);
  EXPECT_EQ(resources, "RESOURCE GROUP");
  EXPECT_EQ(statementData, "1INVOICE 1001\n ACCOUNT A-1001   AMOUNT 12.50\n");
  EXPECT_EQ(recContents(both), resources + statementData);
  EXPECT_EQ(recResourceFiles(), 1u);
  // Asks for resources alone. They are appended a second time, while the number of R files stays
  // 1, so the stored group served this call too.
  ASSERT_EQ(retrieve(statement, {}, res, {}), 0);
  EXPECT_EQ(recContents(res), resources + resources);
  EXPECT_EQ(recResourceFiles(), 1u);

  // A file that cannot be opened: 7, and the other files are left alone.
  const fs::path nowhere = tmp_.path() / "missing" / "x.out";
  // The data file could be opened, yet it must not grow: a failure on the combined file has to be
  // found before anything is written to the others. The next call has a resource file as its bad
  // target.
  EXPECT_EQ(retrieve(invoice, doc, {}, nowhere), 7);
  EXPECT_EQ(retrieve(statement, {}, nowhere, {}), 7);
  EXPECT_EQ(recContents(doc), statementData);
  EXPECT_EQ(retrieve(invoice, {}, {}, {}), 0) << "nothing asked, nothing written";
  EXPECT_EQ(QvrCs_GetOpenDocCount(session_), 0);
  EXPECT_TRUE(boxes.asked().empty());
}

TEST_F(OleRecordsTest, UpdateChangesAValueAndDeleteRemovesTheHitFromTheList) {
  // The peer serves the same archive directory over a port, so it stands between the control and
  // the archive and can answer requests the archive itself refuses.
  ostrell::peer::ArchivePeer peer(root_);
  definePeerServer(peer.port());
  begin();
  Component& a = place();
  ScriptedAnswers boxes;
  ASSERT_EQ(listHits(a, "Peer Archive"), 2);
  EXPECT_EQ(call(a, "UpdateDoc", {Variant(int32_t{1}), Variant("Amount"), Variant("55.25")}), 0);
  // The new amount is read from the hit list, without another search, so UpdateDoc has to refresh
  // the listed hit as well as the archive. The refused text "much" must then leave 55.25 in place.
  EXPECT_EQ(displayValue(a, 1, 1), "55.25");
  EXPECT_EQ(call(a, "UpdateDoc", {Variant(int32_t{1}), Variant("Amount"), Variant("much")}), 42);
  EXPECT_EQ(displayValue(a, 1, 1), "55.25");
  auto* list = CFolderDlg::FromFolder(folder_)->DocList();
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->GetRowCount(), 2);

  // The archive itself refuses deletes; the peer takes them.
  EXPECT_EQ(call(a, "DeleteDoc", {Variant(int32_t{0})}), 2);
  // The same delete was refused with 2 just before. That it succeeds now on index 0 also shows
  // that the refusal left the hit in the list.
  peer.acceptDeletes();
  EXPECT_EQ(call(a, "DeleteDoc", {Variant(int32_t{0})}), 0);
  Variant n;
  EXPECT_EQ(call(a, "GetNumDocsInList", {Variant::reference(&n)}), 0);
  EXPECT_EQ(n, Variant(int32_t{1}));
  // The list is fetched from the folder window again and not through the earlier pointer, as the
  // delete changed it. One row is left and selected, and A-1002 has moved up from index 1 to 0.
  list = CFolderDlg::FromFolder(folder_)->DocList();
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->GetRowCount(), 1);
  EXPECT_EQ(list->GetSelectedRows(), std::vector<int>{0});
  EXPECT_EQ(displayValue(a, 0, 0), "A-1002");

  // A user without the delete and update permissions.
  Component& b = place(260);
  // The peer accepts deletes by now, so status 5 comes from the user's missing permission and not
  // from the server, whose refusal was 2.
  ASSERT_GT(listHits(b, "Peer Archive", "VIEWER", "viewer", "Customer documents"), 0);
  EXPECT_EQ(call(b, "DeleteDoc", {Variant(int32_t{0})}), 5);
  EXPECT_EQ(call(b, "UpdateDoc", {Variant(int32_t{0}), Variant("Amount"), Variant("1")}), 5);
  EXPECT_TRUE(boxes.asked().empty());
}

TEST_F(OleRecordsTest, StoreDocConvertsItsValuesAndAnswersTheRefusalsByReason) {
  ostrell::peer::ArchivePeer peer(root_);
  // The invoices are kept by the peer in memory, apart from the archive's files. The list
  // therefore starts empty, and the test can read back exactly what StoreDoc sent.
  peer.keepDocumentsInMemory({"Invoices"});
  definePeerServer(peer.port());
  begin();
  Component& a = place();
  ScriptedAnswers boxes;
  ASSERT_EQ(listHits(a, "Peer Archive"), 0) << "the invoices are the peer's, and it holds none yet";
  const fs::path file = tmp_.path() / "new.txt";
  std::ofstream(file) << "1INVOICE 3001\n";
  // The array is taken by value, so the reference passed on points to this call's own copy, which
  // lives until the call returns.
  auto store = [&](const char* group, const char* app, Variant values) {
    return call(a, "StoreDoc", {Variant(file.string()), Variant(group), Variant(app), Variant::reference(&values)});
  };
  // Account and Amount, in the folder's order; a number of a VARIANT array
  // arrives as its text, and a missing value is none.
  EXPECT_EQ(store("Invoices", "INVTXT", storeArray(VarType::Variant, {Variant("A-3001"), Variant(42.5)})), 0);
  EXPECT_EQ(store("Invoices", "INVTXT", storeArray(VarType::Bstr, {Variant("A-3002")})), 0);
  // Both stores are done before this is taken, in the order of the calls: document 0 came from the
  // VARIANT array, document 1 from the text array with one value.
  const std::vector<ostrell::peer::ArchivePeer::MemoryDocument> stored = peer.memoryDocuments();
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[0].values.at("ACCOUNT"), "A-3001");
  // Compared as a number, since the text may be written with a different count of decimals, such
  // as 42.5 or 42.50.
  EXPECT_DOUBLE_EQ(std::stod(stored[0].values.at("AMOUNT")), 42.5);
  EXPECT_EQ(stored[0].data, "1INVOICE 3001\n");
  EXPECT_EQ(stored[1].values.at("ACCOUNT"), "A-3002");

  // What the library refuses before anything is sent, by its reason.
  EXPECT_EQ(store("Nothing", "INVTXT", storeArray(VarType::Bstr, {Variant("A-1")})), 36);
  EXPECT_EQ(store("Invoices", "NOAPP", storeArray(VarType::Bstr, {Variant("A-1")})), 37);
  // The two values go to Account and Amount by position; "lots" is no number for Amount, which
  // gives 40.
  EXPECT_EQ(store("Invoices", "INVTXT", storeArray(VarType::Bstr, {Variant("A-1"), Variant("lots")})), 40);
  // Still the two documents from above, so none of the three refused calls stored anything at the
  // peer.
  EXPECT_EQ(peer.memoryDocuments().size(), 2u);
  EXPECT_TRUE(boxes.asked().empty());
}

// Refusals a local archive cannot give: the server's reasons, one status each.
TEST(OleStoreStatus, EachRefusalHasItsStatus) {
  // Severities 0 and 1 count as success whatever the reason, as 1/5 shows. From there both parts
  // matter: reason 37 is 5 under severity 6 but 36 under 9, while reason 44 is 38 under both 9 and
  // 7. The two pairs without a status of their own, 9/40 and 2/0, give the general 2.
  struct Case {
    uint32_t severity, reason;
    int16_t status;
  } cases[] = {{0, 0, 0},  {1, 5, 0},  {6, 37, 5}, {9, 37, 36}, {9, 77, 37}, {9, 44, 38},
               {9, 42, 39}, {9, 43, 40}, {9, 39, 41}, {9, 40, 2},  {2, 0, 2},   {7, 44, 38}};
  for (const Case& c : cases) {
    QvrResult r{};
    r.severity = c.severity;
    r.reason = c.reason;
    EXPECT_EQ(qvr_ole::OcxStoreStatus(r), c.status) << c.severity << "/" << c.reason;
  }
}

}  // namespace

namespace {

using namespace ole_test;

// What a command prints on its standard output.
std::string recRun(const std::string& command) {
  // Runs through the shell, so callers quote their paths. The exit status is not looked at and
  // error output is not captured: a tool that is missing or fails gives an empty or short text,
  // and the caller's check on that text then fails.
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    ::pclose(p);
  }
  return out;
}

// Puts a fake printing layer in place of the system's. The layer and the fixture share one record
// of printers and jobs, so a test can read the PDF bytes handed over by PrintDoc. The record is
// guarded by its mutex.
class OleRecordsPrintTest : public OleRecordsTest {
 protected:
  void SetUp() override {
    OleRecordsTest::SetUp();
    printers_ = std::make_shared<ostrell::test::FakeDestinations::Shared>();
    // "Printer1" is the beginning of "Printer10" and stands before it, which is what the cases on
    // choosing a printer by name depend on.
    for (const char* name : {"Printer1", "Printer10"}) {
      ostrell::print::PrinterInfo p;
      p.name = name;
      printers_->printers.push_back(p);
    }
    ostrell::print::setDestinationLayer(std::make_unique<ostrell::test::FakeDestinations>(printers_));
  }
  void TearDown() override {
    // The base ends its part while the fake layer is still in place; after that the layer is taken
    // out, so later tests do not print into it.
    OleRecordsTest::TearDown();
    ostrell::print::setDestinationLayer(nullptr);
  }

  // The text and the page size of a job's PDF.
  std::string jobText(size_t job, std::string* pageSize = nullptr) {
    // Each job gets its own file name, so the texts of several jobs can be read in one test. A job
    // number that does not exist throws in at().
    const fs::path pdf = tmp_.path() / ("job" + std::to_string(job) + ".pdf");
    {
      // The inner block gives the lock back before the external programs run, so a job being
      // written meanwhile is not held up by them.
      std::lock_guard lock(printers_->mutex);
      std::ofstream(pdf, std::ios::binary) << printers_->jobs.at(job).bytes;
    }
    // Takes the one line from "Page size:" up to its line end, or nothing if pdfinfo printed no
    // such line.
    if (pageSize != nullptr) {
      const std::string info = recRun("pdfinfo '" + pdf.string() + "'");
      const size_t at = info.find("Page size:");
      *pageSize = at == std::string::npos ? "" : info.substr(at, info.find('\n', at) - at);
    }
    // pdftotext ends each page with a form feed, which is what the tests count to get the number
    // of pages.
    return recRun("pdftotext -layout '" + pdf.string() + "' -");
  }
  size_t jobs() {
    std::lock_guard lock(printers_->mutex);
    return printers_->jobs.size();
  }

  std::shared_ptr<ostrell::test::FakeDestinations::Shared> printers_;
};

TEST_F(OleRecordsPrintTest, LocalPrintingRendersTheShownDocumentOnThePrinterOfExactlyThatName) {
  begin();
  Component& a = place();
  ScriptedAnswers boxes;
  ASSERT_EQ(listHits(a), 2);
  EXPECT_EQ(printDoc(a, -1, "Printer1", true), 14);
  // The second hit, invoice 1002, is the shown document for the index -1 calls below; the same
  // index gave 14 one step earlier, when nothing was shown.
  ASSERT_EQ(call(a, "OpenDoc", {Variant(int32_t{1}), Variant(""), Variant(int32_t{0})}), 0);

  struct Case {
    const char* printer;
    int16_t copies, orientation;
    int16_t status;
    const char* printedOn;  // null: no job
  } cases[] = {
      {"Printer10", 2, 1, 0, "Printer10"},   // not Printer1, whose name begins it
      {"Printer10 on the left", 1, 2, 0, "Printer1"},  // the first whose name it begins
      {"Printer", 1, 1, 30, nullptr},
      {"Printer10", 1, 5, 29, nullptr},
      {"Printer10", 1, 0, 29, nullptr},
      {"Printer10", 0, 1, 28, nullptr},
      {"Printer10", 101, 1, 28, nullptr},
  };
  for (const Case& c : cases) {
    // jobs() takes the mutex itself, so it is called before the lock further down; calling it
    // under that lock would block on the same mutex.
    const size_t before = jobs();
    EXPECT_EQ(printDoc(a, -1, c.printer, true, c.copies, c.orientation), c.status) << c.printer;
    ASSERT_EQ(jobs(), before + (c.printedOn != nullptr ? 1 : 0)) << c.printer;
    if (c.printedOn == nullptr) continue;
    std::lock_guard lock(printers_->mutex);
    EXPECT_EQ(printers_->jobs.back().printer, c.printedOn);
    EXPECT_TRUE(printers_->jobs.back().finished);
  }
  // Two copies of the one page, then one page in landscape.
  std::string size;
  // Job 0 comes from the first case and job 1 from the second, as the refused cases add no job.
  // The second search starts one character after the first match, so it can only find the text of
  // the second copy.
  const std::string twice = jobText(0, &size);
  EXPECT_EQ(std::count(twice.begin(), twice.end(), '\f'), 2) << twice;
  size_t first = twice.find("INVOICE 1002");
  ASSERT_NE(first, std::string::npos) << twice;
  EXPECT_NE(twice.find("INVOICE 1002", first + 1), std::string::npos) << twice;
  // 595 points is the short side of A4, which shows the page is printed on that paper.
  EXPECT_NE(size.find("595"), std::string::npos) << size;
  const std::string landscape = jobText(1, &size);
  EXPECT_NE(landscape.find("ACCOUNT A-1002"), std::string::npos) << landscape;
  // The line has the form "Page size: width x height pts". The width is read after the colon and
  // the height after the first 'x'; stod skips blanks and stops at the first character that is not
  // part of the number.
  const size_t x = size.find(':') + 1;
  const double width = std::stod(size.substr(x)), height = std::stod(size.substr(size.find('x') + 1));
  EXPECT_GT(width, height) << size;

  // A page outside the document; the one page asked for.
  EXPECT_EQ(printDoc(a, -1, "Printer10", true, 1, 1, 2), 25);
  EXPECT_EQ(printDoc(a, -1, "Printer10", true, 1, 1, 1), 0);

  // The file printer writes the PDF its settings name; the page carries ink.
  const fs::path pdf = tmp_.path() / "printed.pdf";
  ostrell::Registry user(ostrell::Hive::User);
  ostrell::print::PrinterSettings settings;
  // The file printer takes its target from the stored settings, so they must be written before
  // PrintDoc is called.
  settings.outputFile = pdf.string();
  ASSERT_TRUE(ostrell::print::writePrinterSettings(user, ostrell::print::kFilePrinterName, settings));
  EXPECT_EQ(printDoc(a, -1, ostrell::print::kFilePrinterName, true), 0);
  ASSERT_TRUE(fs::exists(pdf));
  EXPECT_NE(recRun("pdftotext '" + pdf.string() + "' -").find("INVOICE 1002"), std::string::npos);
  // The render is one gray picture at 30 pixels per inch, written by the tool to page.pgm; it
  // prints nothing of interest, so the result of recRun is dropped.
  recRun("pdftoppm -r 30 -gray -singlefile '" + pdf.string() + "' '" + (tmp_.path() / "page").string() + "'");
  const std::string pgm = recContents(tmp_.path() / "page.pgm");
  ASSERT_GT(pgm.size(), 100u);
  // Past the header ("P5", the size and the depth, on three lines).
  size_t pixels = 0;
  // Moves behind one line end per round. The bytes from there on are pixels, where 0xff is white,
  // so one other byte is enough to show that something was drawn.
  for (int line = 0; line < 3; ++line) pixels = pgm.find('\n', pixels) + 1;
  EXPECT_NE(pgm.find_first_not_of('\xff', pixels), std::string::npos) << "a blank page";
  EXPECT_TRUE(boxes.asked().empty());
}

// A hit names the document to print locally, but what prints is the shown
// document: its own permission decides.
TEST_F(OleRecordsPrintTest, LocalPrintingOfAHitTestsThePermissionOfTheDocumentThatIsPrinted) {
  begin();
  Component& a = place();
  ScriptedAnswers boxes;
  ASSERT_GT(listHits(a, kLocal, "CLERK1", "clerk1", "Customer documents"), 0);
  int32_t statement = -1, invoice = -1;
  std::string seen;
  // Finds the two hits by account, since their places in a list over several kinds are not fixed
  // here. `seen` gathers accounts and types for the messages when one is missing.
  for (int32_t i = 0; hitAt(i) != nullptr; ++i) {
    const std::string account = displayValue(a, i, 0);
    seen += account + QvrCs_GetHitDocType(hitAt(i)) + " ";
    if (account == "A-2001") statement = i;
    if (account == "A-1002") invoice = i;
  }
  ASSERT_GE(statement, 0) << seen;
  ASSERT_GE(invoice, 0) << seen;
  // The reader may view the statement, not print it; the invoice he may print.
  ASSERT_EQ(call(a, "OpenDoc", {Variant(statement), Variant(""), Variant(int32_t{0})}), 0);
  EXPECT_EQ(printDoc(a, invoice, "Printer1", true), 19) << "the invoice is not open in the session";
  QvrOpenDoc* open = nullptr;
  // Opened through the library, so the invoice is open in the session while the control goes on
  // showing the statement. That gets the next call past the 19 above, and the statement's
  // permission then decides: 5 for the invoice, for -1 and for the statement alike.
  ASSERT_EQ(QvrCs_OpenDoc(session_, folder_, hitAt(invoice), &open, 1, 0, nullptr, nullptr).severity, 0u);
  EXPECT_EQ(printDoc(a, invoice, "Printer1", true), 5);
  EXPECT_EQ(printDoc(a, -1, "Printer1", true), 5);
  EXPECT_EQ(printDoc(a, statement, "Printer1", true), 5);
  EXPECT_EQ(jobs(), 0u);
  // The test opened this document itself and must close it. The control's own CloseDoc then ends
  // the statement, so the invoice can become the shown document and print.
  QvrCs_CloseDoc(open);
  ASSERT_EQ(call(a, "CloseDoc"), 0);
  ASSERT_EQ(call(a, "OpenDoc", {Variant(invoice), Variant(""), Variant(int32_t{0})}), 0);
  EXPECT_EQ(printDoc(a, invoice, "Printer1", true), 0);
  ASSERT_EQ(jobs(), 1u);
  EXPECT_NE(jobText(0).find("INVOICE 1002"), std::string::npos);
  EXPECT_TRUE(boxes.asked().empty());
}

// Where a printed page carries ink, from a small gray render of it.
struct RecInk {
  // A width of 0 means that the page could not be rendered or read, which is different from a
  // blank page: that one has a size but edges of -1.
  int width = 0, height = 0;
  int left = -1, top = -1, right = -1, bottom = -1;  // -1: a blank page
};

// Renders a single page, counted from 1, at 20 pixels per inch and finds the box around its dark
// pixels. The picture is removed once read, so a later render that fails cannot be answered with
// the previous page.
RecInk recInkOfPage(const fs::path& pdf, int page, const fs::path& prefix) {
  RecInk ink;
  const std::string n = std::to_string(page);
  recRun("pdftoppm -gray -r 20 -f " + n + " -l " + n + " -singlefile '" + pdf.string() + "' '" + prefix.string() +
         "'");
  const std::string pgm = recContents(prefix.string() + ".pgm");
  fs::remove(prefix.string() + ".pgm");
  int depth = 0, consumed = 0;
  // %n stores the number of characters read so far and does not count as a result, hence 3. For
  // "P5\n165 234\n255\n" consumed is 14; one whitespace character follows the depth, so the pixels
  // start at 15.
  if (std::sscanf(pgm.c_str(), "P5 %d %d %d%n", &ink.width, &ink.height, &depth, &consumed) != 3) return RecInk{};
  const size_t start = static_cast<size_t>(consumed) + 1;
  // A gray picture of this depth has one byte per pixel. A file cut short is reported as
  // unreadable, which also keeps the loops below inside the text.
  if (pgm.size() < start + static_cast<size_t>(ink.width) * static_cast<size_t>(ink.height)) return RecInk{};
  for (int y = 0; y < ink.height; ++y)
    for (int x = 0; x < ink.width; ++x)
      if (static_cast<unsigned char>(pgm[start + static_cast<size_t>(y) * ink.width + x]) < 160) {
        // Left and top begin at -1, which min() would keep for good, so the first dark pixel
        // replaces it. For right and bottom max() does that by itself.
        ink.left = ink.left < 0 ? x : std::min(ink.left, x);
        ink.top = ink.top < 0 ? y : std::min(ink.top, y);
        ink.right = std::max(ink.right, x);
        ink.bottom = std::max(ink.bottom, y);
      }
  return ink;
}

// The AFP statement, the PDF invoice and the scan hold real documents of a
// few pages each, and the folder of every kind lists all three.
class OleRecordsKindsPrintTest : public OleRecordsTest {
 protected:
  void SetUp() override {
    // The reader takes its file target from a port of at most 49 characters.
    char out[] = "/tmp/olp-XXXXXX";
    ASSERT_NE(::mkdtemp(out), nullptr);
    // Kept in the member before the base is set up, so TearDown can remove the directory even if a
    // later step fails.
    out_ = out;
    // The base calls adjustArchive() and writes the archive; the steps below change the written
    // files and model_, and must be done before begin() loads the rows.
    OleRecordsTest::SetUp();
    ostrell::print::setDestinationLayer(
        std::make_unique<ostrell::test::FakeDestinations>(std::make_shared<ostrell::test::FakeDestinations::Shared>()));
    // The large object's index row names the page index as its length; its
    // parts after the first lie in objects of their own.
    archive::DocumentDef& large = model_.documents.back();
    // adjustArchive() appended this document last. Its length covers the page index alone, not the
    // first part stored behind it in the same object. largePrefix() is computed anew here and must
    // give the same bytes as it did when the data was built.
    large.locator.length = static_cast<uint32_t>(largePrefix().size());
    const fs::path docs = fs::path(root_) / "data" / "AAA" / "DOC";
    // The document was written under the name with '$' and gets its final name here. Parts 1 to 3
    // go to 5FAAAC, 5FAAAD and 5FAAAE; these endings have to agree with the names in
    // largePrefix()'s table, or the parts are not found.
    fs::rename(docs / "5FAA$", docs / "5FAA");
    for (int part = 1; part < kLargeParts; ++part)
      std::ofstream(docs / ("5FAA" + std::string(part == 1 ? "AC" : part == 2 ? "AD" : "AE")), std::ios::binary)
          << largePart(part);
  }
  void TearDown() override {
    OleRecordsTest::TearDown();
    ostrell::print::setDestinationLayer(nullptr);
    // The error code keeps a failed removal from throwing out of TearDown.
    std::error_code ignored;
    if (!out_.empty()) fs::remove_all(out_, ignored);
  }
  void adjustArchive(archive::ArchiveModel& m) override {
    m.folders[0].apps[5003] = {6005, 6006};
    m.appGroups[2].fields[0].mask |= 0x1;
    // The first clerk may print the statements and the scans.
    m.appGroups[1].perms[1].docPerms = 0x77;
    m.appGroups[2].perms[0].docPerms = 0x77;
    // The page counts of the three documents made here have to match the table of kinds in the
    // printing test: 3 for the PDF, 2 for the AFP document and 2 for the scan.
    ostrell::test::pdf::Spec spec;
    spec.pages = 3;
    spec.lines = {"Invoice page {p}", "Total 40.00"};
    const fs::path pdf = tmp_.path() / "invoice.pdf";
    ASSERT_TRUE(ostrell::test::pdf::write(pdf.string(), spec));
    m.documents[2].data = recContents(pdf);
    const ostrell::test::afp::Bytes afp = ostrell::test::afp::simpleDocument();
    m.documents[3].data.assign(afp.begin(), afp.end());
    namespace img = ostrell::test::image;
    // 400 by 600 pixels at 100 per inch is a page of 4 by 6 inches. The ink fills its upper left
    // corner, 2 by 1.5 inches, so a render is not blank and a left margin visibly moves the edge.
    img::TiffPage page;
    page.width = 400;
    page.height = 600;
    page.xdpi = page.ydpi = 100;
    page.ink = [](int x, int y) { return x < 200 && y < 150; };
    const fs::path tif = tmp_.path() / "scan.tif";
    ASSERT_TRUE(img::writeTiff(tif.string(), {page, page}));
    m.documents[5].data = recContents(tif);
    // An invoice kept as a large object: its page index and first part in
    // "5FAA", the other parts in objects of their own (moved there in SetUp).
    archive::DocumentDef large = m.documents[0];
    large.objectName = "5FAA$";
    // A search for "L-%" finds this document alone, and one for "A-%" passes it over, so the test
    // of the kinds does not meet it.
    large.values[0] = "L-1";
    large.comp = 'N';
    large.notes.clear();
    large.data = largePrefix() + largePart(0);
    m.documents.push_back(large);
  }

  static constexpr int kLargeParts = 4, kLargePagesPerPart = 2;
  // Parts count from 0 and pages from 1: part 1 holds pages 1 * 2 + 1 = 3 and 1 * 2 + 2 = 4. The
  // '1' before the text starts a new page in line data and is not part of the printed line.
  static std::string largePart(int part) {
    std::string data;
    for (int p = 1; p <= kLargePagesPerPart; ++p)
      data += "1LARGE PAGE " + std::to_string(part * kLargePagesPerPart + p) + "\n";
    return data;
  }
  static std::string largePrefix() {
    // The table has three entries for four parts, since the first part follows the index in the
    // same object. The lengths are taken from largePart(), so changing its text keeps the table
    // right, but changing the number of parts needs another entry and file name.
    QvrPagePart table[kLargeParts - 1] = {{0, static_cast<uint32_t>(largePart(1).size()), "AC"},
                                          {0, static_cast<uint32_t>(largePart(2).size()), "AD"},
                                          {0, static_cast<uint32_t>(largePart(3).size()), "AE"}};
    // The index holds pointers to these local arrays, so they must stay in place until the build
    // call has returned; the finished bytes are then in prefix.
    QvrPagePart* blocks[] = {table};
    char groupName[] = "ACCOUNT";
    char* names[] = {groupName};
    char itemText[] = "L-1";
    QvrPageItem item{0, 3, itemText};
    QvrPageEntry entry{1, nullptr, 1, &item};
    QvrPageEntry* entryBlocks[] = {&entry};
    QvrPageIndex index{};
    index.flags = QVR_PX_OFFSET_EVERY_PART;
    index.totalPages = kLargeParts * kLargePagesPerPart;
    index.pagesPerPart = kLargePagesPerPart;
    index.partCount = kLargeParts;
    index.partsPerBlock = kLargeParts - 1;
    index.partBlocks = blocks;
    index.ccsid = QVR_PX_DEFAULT_CCSID;
    index.entryCount = 1;
    index.entriesPerBlock = 1;
    index.entryBlocks = entryBlocks;
    index.groupCount = 1;
    index.groupNames = names;
    std::string prefix;
    // The builder hands its output to the callback, which appends it to the string behind the
    // cookie, so it may come in more than one piece. The lambda captures nothing, as it has to
    // convert to a plain function pointer.
    EXPECT_EQ(QvrReq_BuildPageIndex(nullptr, &index, &prefix,
                                    [](void* cookie, const void* bytes, uint32_t length) {
                                      static_cast<std::string*>(cookie)->append(static_cast<const char*>(bytes),
                                                                                length);
                                      return 0;
                                    }),
              QVR_RC_OK);
    return prefix;
  }

  // Prints the shown document on the file printer into `file` of the output folder.
  int16_t printToFile(Component& c, const std::string& file, int32_t page, int16_t copies, int16_t orientation,
                      double left, bool millimetres) {
    // The settings are written again for each print, so each goes to its own file and can be
    // examined after later ones. Index -1 prints the shown document; the left margin is the only
    // one that is not 0.
    ostrell::print::PrinterSettings settings;
    settings.outputFile = (fs::path(out_) / file).string();
    ostrell::Registry user(ostrell::Hive::User);
    EXPECT_TRUE(ostrell::print::writePrinterSettings(user, ostrell::print::kFilePrinterName, settings));
    return call(c, "PrintDoc",
                {Variant(int32_t{-1}), Variant(page), Variant(ostrell::print::kFilePrinterName), Variant(int32_t{1}),
                 Variant(copies), Variant(orientation), Variant(0.0f), Variant(0.0f), Variant(static_cast<float>(left)),
                 Variant(0.0f), Variant(int32_t{millimetres ? 1 : 0})});
  }

  std::string out_;
};

TEST_F(OleRecordsKindsPrintTest, EachKindPrintsItsPagesCopiesOrientationAndMargins) {
  begin();
  Component& a = place();
  ScriptedAnswers boxes;
  ASSERT_GT(listHits(a, kLocal, "CLERK1", "clerk1", "Customer documents", "A-%"), 0);
  // The reader prints PDF pages itself, each at its own size: orientation
  // and margins are not its business.
  struct Kind {
    // `laidOut` says whether orientation and margins take effect. It is false for 'P', so the same
    // cases run there too, with the expectation that they change nothing.
    char type;
    int32_t pages;
    bool laidOut;
  } kinds[] = {{'A', 2, true}, {'P', 3, false}, {'T', 2, true}};
  // Page -1 in this table stands for the last page and is replaced by the kind's page count before
  // the call; it is not passed to PrintDoc.
  struct Case {
    const char* name;
    int32_t page;
    int16_t copies, orientation;
    double left;
    bool millimetres;
  } cases[] = {
      {"whole", 0, 1, 1, 0, false},       {"last page", -1, 1, 1, 0, false},   {"two copies", 0, 2, 1, 0, false},
      {"landscape", 0, 1, 2, 0, false},   {"left 2 inches", 0, 1, 1, 2, false}, {"left 50.8 mm", 0, 1, 1, 50.8, true},
  };
  for (const Kind& k : kinds) {
    int32_t index = -1;
    std::string seen;
    for (int32_t i = 0; hitAt(i) != nullptr; ++i) {
      seen += QvrCs_GetHitDocType(hitAt(i));
      if (QvrCs_GetHitDocType(hitAt(i)) == k.type) index = i;
    }
    ASSERT_GE(index, 0) << k.type << " among " << seen;
    // The status is not tested, because each round ends by closing its document and normally none
    // is open here.
    call(a, "CloseDoc");
    ASSERT_EQ(call(a, "OpenDoc", {Variant(index), Variant(""), Variant(int32_t{0})}), 0) << k.type;
    Variant n;
    ASSERT_EQ(call(a, "GetDocNumPages", {Variant::reference(&n)}), 0);
    ASSERT_EQ(n.toI4().value_or(-1), k.pages) << k.type;
    std::map<std::string, RecInk> firstInk;
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(1, k.type) + " " + c.name);
      // The case's place in the array makes the name, for example "A0.pdf" for the first case of
      // the AFP document. Such names stay short, which the limit on the target's length requires.
      const std::string file = std::string(1, k.type) + std::to_string(&c - cases) + ".pdf";
      const int32_t page = c.page < 0 ? k.pages : c.page;
      ASSERT_EQ(printToFile(a, file, page, c.copies, c.orientation, c.left, c.millimetres), 0);
      const fs::path pdf = fs::path(out_) / file;
      ASSERT_TRUE(fs::exists(pdf));
      const std::string info = recRun("pdfinfo '" + pdf.string() + "'");
      const size_t at = info.find("Pages:");
      ASSERT_NE(at, std::string::npos) << info;
      // The number stands after the 6 characters of "Pages:"; atoi skips the blanks between. A
      // single page prints once per copy, the whole document all its pages per copy: two copies of
      // the PDF are 3 * 2 = 6.
      const int printed = std::atoi(info.c_str() + at + 6);
      EXPECT_EQ(printed, (page > 0 ? 1 : k.pages) * c.copies) << info;
      for (int p = 1; p <= printed; ++p) {
        const RecInk ink = recInkOfPage(pdf, p, tmp_.path() / "page");
        ASSERT_GT(ink.width, 0);
        EXPECT_GE(ink.left, 0) << "page " << p << " is blank";
        // Orientation 2 must give a page wider than high for the kinds that are laid out; the PDF
        // keeps its upright pages even then.
        EXPECT_EQ(ink.width > ink.height, c.orientation == 2 && k.laidOut) << "page " << p << " " << ink.width << "x" << ink.height;
        if (p == 1) firstInk[c.name] = ink;
      }
    }
    // A left margin moves the ink right by about its width (2 inches are 40
    // pixels at 20 per inch), the same in inches as in millimetres.
    const RecInk& whole = firstInk["whole"];
    const RecInk& inches = firstInk["left 2 inches"];
    const RecInk& mm = firstInk["left 50.8 mm"];
    if (k.laidOut) {
      // Half of the expected 40 pixels is enough, which leaves room for margins the plain print
      // already has.
      EXPECT_GE(inches.left, whole.left + 20) << k.type;
    }
    // 50.8 mm are exactly 2 inches, so both edges may differ by no more than rounding. For the PDF
    // this holds as well, since neither margin moves anything.
    EXPECT_NEAR(mm.left, inches.left, 2) << k.type;
    ASSERT_EQ(call(a, "CloseDoc"), 0);
  }
  EXPECT_TRUE(boxes.asked().empty());
}

// Printed whole, a document of several parts loads each part in turn and
// prints every page; the control shows the part and page it showed before.
TEST_F(OleRecordsKindsPrintTest, ALargeObjectPrintsEveryPartAndShowsItsPartAgainAfterwards) {
  begin();
  Component& a = place();
  ScriptedAnswers boxes;
  ASSERT_EQ(listHits(a, kLocal, "CLERK1", "clerk1", "Customer documents", "L-%"), 1);
  ASSERT_EQ(call(a, "OpenDoc", {Variant(int32_t{0}), Variant(""), Variant(int32_t{0})}), 0);
  Variant n;
  ASSERT_EQ(call(a, "GetDocNumPages", {Variant::reference(&n)}), 0);
  ASSERT_EQ(n.toI4().value_or(-1), kLargeParts * kLargePagesPerPart);
  // Page 3 is the first page of the second part, so the shown part is neither the first nor the
  // one that printing loads last; staying at either would be noticed.
  ASSERT_EQ(call(a, "SetDocCurrentPage", {Variant(int32_t{3})}), 0);
  ASSERT_EQ(printToFile(a, "large.pdf", 0, 1, 1, 0, false), 0);
  const std::string text = recRun("pdftotext -layout '" + (fs::path(out_) / "large.pdf").string() + "' -");
  EXPECT_EQ(std::count(text.begin(), text.end(), '\f'), kLargeParts * kLargePagesPerPart) << text;
  size_t at = 0;
  for (int page = 1; page <= kLargeParts * kLargePagesPerPart; ++page) {
    // Each search starts at the previous match, so the pages must come in rising order and not
    // merely somewhere in the text.
    at = text.find("LARGE PAGE " + std::to_string(page), at);
    ASSERT_NE(at, std::string::npos) << "page " << page << " in order: " << text;
  }
  Variant current;
  ASSERT_EQ(call(a, "GetDocCurrentPage", {Variant::reference(&current)}), 0);
  EXPECT_EQ(current.toI4().value_or(-1), 3);
  // The shown part is the second again: one of its pages prints alone.
  ASSERT_EQ(printToFile(a, "page4.pdf", 4, 1, 1, 0, false), 0);
  // Page 4 lies in the same part as page 3. If the last part were still loaded, this print would
  // not carry that text.
  EXPECT_NE(recRun("pdftotext '" + (fs::path(out_) / "page4.pdf").string() + "' -").find("LARGE PAGE 4"),
            std::string::npos);
  EXPECT_TRUE(boxes.asked().empty());
}

TEST_F(OleRecordsTest, ServerPrintingHandsTheTextsOfThePrintersKind) {
  ostrell::peer::ArchivePeer peer(root_);
  // One printer of each kind, as the kind decides which of the twelve texts are sent along. The
  // names are cut to the field's size by snprintf.
  for (auto [name, kind] : {std::pair{"Desk laser", 'P'}, std::pair{"Fax line", 'F'}, std::pair{"Mail room", 'I'}}) {
    QvrPrinterInfo printer{};
    std::snprintf(printer.name, sizeof printer.name, "%s", name);
    std::snprintf(printer.destination, sizeof printer.destination, "%s", "LPT");
    printer.kind = kind;
    peer.addPrinter(printer);
  }
  definePeerServer(peer.port());
  begin();
  Component& a = place();
  ScriptedAnswers boxes;
  ASSERT_EQ(listHits(a, "Peer Archive"), 2);
  // The 'x' at the end keeps the texts apart when they are searched for: without it "T1" would
  // also be found in "T10", "T11" and "T12".
  for (int16_t i = 1; i <= 12; ++i)
    ASSERT_EQ(call(a, "SetServerPrinterData", {Variant(i), Variant("T" + std::to_string(i) + "x")}), 0);
  EXPECT_EQ(printDoc(a, 0, "Desk", false), 30) << "server printers are named exactly";
  // The archive behind the peer has no print program here: each print
  // reaches the server, whose failure is 2.
  EXPECT_EQ(printDoc(a, 0, "Desk laser", false, 3), 2);
  EXPECT_EQ(printDoc(a, 1, "Fax line", false), 2);
  // Index -1 needs a shown document. Orientation 9, which is no valid one, must pass here, whereas
  // local printing turns such a value down with 29.
  ASSERT_EQ(call(a, "OpenDoc", {Variant(int32_t{0}), Variant(""), Variant(int32_t{0})}), 0);
  EXPECT_EQ(printDoc(a, -1, "Mail room", false, 1, 9), 2) << "the orientation is no server printer's";
  const std::vector<ostrell::peer::ArchivePeer::ServerPrint> prints = peer.serverPrints();
  // Three prints and not four: the refused name "Desk" never reached the server.
  ASSERT_EQ(prints.size(), 3u);
  struct Expect {
    const char* printer;
    std::vector<int> texts;  // the texts the options carry; the others they do not
  } expected[] = {{"Desk laser", {3, 4, 5, 6, 7, 8, 9, 10}}, {"Fax line", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
                  {"Mail room", {3, 4, 5, 6, 7, 8, 9, 10, 11, 12}}};
  for (size_t p = 0; p < prints.size(); ++p) {
    EXPECT_EQ(prints[p].printer, expected[p].printer);
    EXPECT_EQ(prints[p].documents, 1u);
    // Some texts travel in the options and others in the notes, and the test does not care which.
    // The bar between them keeps a match from arising across the join.
    const std::string all = prints[p].options + "|" + prints[p].notes;
    for (int t = 1; t <= 12; ++t) {
      // Looks both ways: a text the kind should carry must be there, and one it should not carry
      // must be absent.
      const bool carried = std::find(expected[p].texts.begin(), expected[p].texts.end(), t) != expected[p].texts.end();
      EXPECT_EQ(all.find("T" + std::to_string(t) + "x") != std::string::npos, carried)
          << expected[p].printer << " text " << t << ": " << all;
    }
  }
  EXPECT_NE(prints[0].options.find('3'), std::string::npos) << prints[0].options;
  EXPECT_TRUE(boxes.asked().empty());
}

}  // namespace

namespace {

using namespace ole_test;

// The service answers every request with status 0 and runs nothing; it
// holds one conversation, on topic QVR, and an advise loop on item "1".
TEST_F(OleRecordsTest, TheQvrpdfServiceAnswersZeroToEveryRequestAndChangesNothing) {
  begin();
  Component& a = place();
  ScriptedAnswers boxes;
  // Logs on but opens no folder. The requests sent below would open one and log off, so the
  // control's state afterwards shows whether they were carried out.
  ASSERT_EQ(call(a, "Logon", {Variant(kLocal), Variant("CLERK1"), Variant("clerk1")}), 0);
  const std::string service = qvr_ole::OcxDdeServiceName();
  ASSERT_TRUE(service.starts_with("QVRPDF")) << service;
  // The client is a separate program, so the conversation runs between two processes as it would
  // in use.
  const std::string qvrdde = ostrell::test::buildProgram("qvrdde", true);

  // The topic is given in small letters here and still accepted. The two requests print one answer
  // each; the execute adds nothing to the output.
  auto run = ostrell::test::runPumping(
      {qvrdde, service, "qvr", "request", "OPEN_FOLDER /F Invoices", "request", "LOGOFF", "execute", "LOGOFF"});
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(run.output, "0 \n0 \n") << "each answer is status 0 and a blank";
  Variant n;
  // Status 11 means no folder, so OPEN_FOLDER had no effect; the next call succeeds, so neither
  // LOGOFF did.
  EXPECT_EQ(call(a, "GetNumDocsInList", {Variant::reference(&n)}), 11) << "no folder was opened";
  EXPECT_EQ(call(a, "GetNumFolders", {Variant::reference(&n)}), 0) << "still logged on";

  EXPECT_EQ(ostrell::test::runPumping({qvrdde, service, "QVRX", "request", "x"}).status, 2) << "another topic";
  // The topic is right but the item is "2"; the program then ends with 3, apart from the 2 for a
  // conversation that was refused.
  EXPECT_EQ(ostrell::test::runPumping({qvrdde, service, "QVR", "advise", "2", "1", "100"}).status, 3);

  // While one program holds its conversation, a second is refused.
  ostrell::os::ProcessOptions options;
  options.captureOutput = true;
  auto holder = ostrell::os::Process::start({qvrdde, service, "QVR", "advise", "1", "1", "3000"}, options);
  ASSERT_TRUE(holder);
  std::string held;
  // The output is read inside the pump's condition. A read that waits would stop the pumping, and
  // with it the service the program is waiting for; without blocking, read returns at once when
  // nothing has come.
  fcntl(holder->outputFd(), F_SETFL, fcntl(holder->outputFd(), F_GETFL) | O_NONBLOCK);
  // Waits for the program's first line, which shows that its conversation and advise loop stand.
  // Starting the second program earlier could let it win the conversation.
  ostrell::dde::Client::pump(5000, [&] {
    char buffer[256];
    const ssize_t got = read(holder->outputFd(), buffer, sizeof buffer);
    if (got > 0) held.append(buffer, static_cast<size_t>(got));
    return held.find('\n') != std::string::npos;
  });
  EXPECT_EQ(held, "advising 1\n");
  EXPECT_EQ(ostrell::test::runPumping({qvrdde, service, "QVR", "request", "x"}).status, 2) << "a second conversation";
  // Goes on pumping until read gives 0, the end of the output, which comes when the program has
  // closed it. Anything it still printed is added to `held` for the message below.
  ostrell::dde::Client::pump(5000, [&] {
    char buffer[256];
    const ssize_t got = read(holder->outputFd(), buffer, sizeof buffer);
    if (got > 0) held.append(buffer, static_cast<size_t>(got));
    return got == 0;
  });
  // Status 4 says that the advise loop ran its time without a report. Waiting here also makes sure
  // the conversation is over before the next program asks for one.
  EXPECT_EQ(holder->wait(), 4) << "no report came: " << held;
  // Once it ended, the next program is answered again.
  EXPECT_EQ(ostrell::test::runPumping({qvrdde, service, "QVR", "request", "x"}).output, "0 \n");
  EXPECT_TRUE(boxes.asked().empty());
}

}  // namespace
