// Notes of open documents against a scripted server, and of documents of
// the search exit through the note exits: order and numbering, the shared
// list of open copies, adding before and after the fetch, the note flag,
// moving, updating, deleting and sorting.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tav/cs/api/qvrcs_private.h"
#include "tests/tav/cs/api/doc_test_support.h"

namespace ostrell::test {
namespace {

// Drives the note calls of open documents and checks both the client's note list and what reached
// the other side. NoteServer answers from a script that a test may change between calls, and it
// keeps the adds, deletes and updates it receives. NotesRemote connects a handle to it, opens
// documents and reads their lists. The last test replaces the server by exit functions that share
// g_exitNotes, which has to be reset and given the handle before they run.
struct NoteSpec {
  int64_t dateTime;
  uint32_t flags;
  uint8_t colour;
  const char* user;
  uint32_t position1;
  const char* text;
};

// What the note requests brought to the server.
struct NoteServer {
  // Read anew at each request, so a test can change it after the connection is made.
  std::vector<NoteSpec> notes;     // sent with every request 69, in this order
  // Failed requests are recorded here as well, which the indexes and sizes in the tests take into
  // account.
  std::vector<QvrServerNote> added, deleted, updated;
  std::vector<std::string> addedTexts;
  // 0 answers with a plain reply, anything else is sent as the status.
  int32_t failWith = 0;            // answer of 67, 68 and 99
  // The note flag sent along with document data. 'U' leaves the state open until the notes are
  // fetched.
  char docFlag = 'U';

  void handle(PeerConnection& c, QvrRequest& r) {
    switch (r.code) {
      case QVR_REQ_RETRIEVE_NOTES:
        for (const NoteSpec& n : notes) {
          QvrServerNote note{};
          note.dateTime = n.dateTime;
          note.flags = n.flags;
          // The colour travels as a code in the first attribute byte.
          note.attributes[0] = n.colour;
          std::snprintf(note.userId, sizeof note.userId, "%s", n.user);
          note.position1 = n.position1;
          note.text = const_cast<char*>(n.text);
          QvrReply one{};
          one.code = QVR_REQ_RETRIEVE_NOTES;
          one.args.note.note = &note;
          c.sendReply(one);
        }
        {
          // A reply without a note ends the list and carries the document's flag: 'Y' if notes
          // were sent, 'N' if not.
          QvrReply end{};
          end.code = QVR_REQ_RETRIEVE_NOTES;
          end.args.note.flag = notes.empty() ? 'N' : 'Y';
          c.sendReply(end);
        }
        break;
      case QVR_REQ_ADD_NOTE:
      case QVR_REQ_DELETE_NOTE:
      case QVR_REQ_UPDATE_NOTE: {
        QvrServerNote copy = *r.args.note.note;
        if (r.code == QVR_REQ_ADD_NOTE) addedTexts.push_back(copy.text != nullptr ? copy.text : "");
        // The record outlives the request, so its pointers are cleared. The text of an added note
        // was copied into addedTexts just before.
        copy.text = nullptr;
        copy.graphicData = nullptr;
        (r.code == QVR_REQ_ADD_NOTE ? added : r.code == QVR_REQ_DELETE_NOTE ? deleted : updated).push_back(copy);
        if (failWith != 0) {
          c.sendStatus(r.code, failWith);
        } else {
          QvrReply reply{};
          reply.code = r.code;
          c.sendReply(reply);
        }
        break;
      }
      default:
        // Other requests, such as the one for document data, get a stream of 8 bytes. The hits in
        // these tests are made with length 8 to match.
        ScriptedServer::sendStream(c, r.code, {Bytes(8, 'd')}, docFlag);
        break;
    }
  }
};

class NotesRemote : public DocFixture {
 protected:
  // The handler refers to notes_ itself, so failWith, docFlag and the notes can be set before or
  // after the start.
  QvrHandle* start() {
    ScriptedServer& srv = server([this](PeerConnection& c, QvrRequest& r) { notes_.handle(c, r); });
    server_ = &srv;
    return remoteHandle(srv.port());
  }
  QvrOpenDoc* open(QvrHandle* h, QvrHit* hit) {
    QvrOpenDoc* doc = nullptr;
    EXPECT_EQ(QvrCs_OpenDoc(h, &folder_, hit, &doc, 0, 0, receive, nullptr).severity, QVR_SEV_OK);
    return doc;
  }
  // Gives the texts in the list's present order, the deleted notes included, since those stay in
  // the list.
  static std::vector<std::string> texts(QvrOpenDoc* doc) {
    std::vector<std::string> out;
    for (QvrNote* n = QvrCs_GetFirstNote(doc); n != nullptr; n = QvrCs_GetNextNote(n)) out.push_back(n->text);
    return out;
  }

  NoteServer notes_;
  ScriptedServer* server_ = nullptr;
};

TEST_F(NotesRemote, NotesComeNewestFirstNumberedFromTheCount) {
  // The notes arrive out of time order, and three share the time 200. Flag 0x4 marks a text note,
  // 0x8 a drawing and 0x2 one that may be copied. The colours 3, 12 and 9 are checked below as
  // 'R', 'D' and '0'.
  notes_.notes = {{100, 0x4 | 0x2, 3, "ANN", 5, "oldest"},
                  {300, 0x4, 12, "BOB", 9, "newest"},
                  {200, 0x4, 0, "CAT", 7, "middle a"},
                  {200, 0x8, 2, "DAN", 1, "a drawing"},
                  {200, 0x4, 9, "EVE", 3, "middle b"}};
  QvrHandle* h = start();
  OSTRELL_NEED_PEER(h);
  QvrHit* hit = makeHit(0, "1FAA", 0, 8);
  QvrOpenDoc* doc = open(h, hit);
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(QvrCs_GetDocNoteState(doc), 'U');
  ASSERT_EQ(QvrCs_RetrieveNotes(doc).severity, QVR_SEV_OK);
  // Equal times keep their order of arrival; the drawing stays out while the
  // graphic-note filter is off.
  EXPECT_EQ(texts(doc), (std::vector<std::string>{"newest", "middle a", "middle b", "oldest"}));
  EXPECT_EQ(QvrCs_GetNoteCount(doc), 4);
  std::vector<int32_t> numbers;
  for (QvrNote* n = QvrCs_GetFirstNote(doc); n != nullptr; n = QvrCs_GetNextNote(n)) numbers.push_back(n->number);
  // Numbers run from the count down to 1. The drawing that was left out takes no number, so the
  // newest of four notes has 4.
  EXPECT_EQ(numbers, (std::vector<int32_t>{4, 3, 2, 1}));
  QvrNote* oldest = QvrCs_GetLastNote(doc);
  EXPECT_EQ(oldest->colour, 'R');
  EXPECT_EQ(oldest->copyable, 1);
  EXPECT_EQ(oldest->kind, 'T');
  EXPECT_EQ(oldest->isPublic, 1);
  EXPECT_STREQ(oldest->user, "ANN");
  EXPECT_EQ(QvrCs_GetFirstNote(doc)->colour, 'D') << "a code outside the table";
  // The note before the oldest is "middle b", whose colour code is 9.
  EXPECT_EQ(QvrCs_GetPrevNote(oldest)->colour, '0');
  EXPECT_EQ(QvrCs_GetDocNoteState(doc), 'Y');
  // The fetch also settles the flag that the hit shows, not only that of the open document.
  EXPECT_EQ(QvrCs_GetHitNoteState(h, hit), 'Y');

  // Fetched once: a second call asks nothing.
  ASSERT_EQ(QvrCs_RetrieveNotes(doc).severity, QVR_SEV_OK);
  EXPECT_EQ(server_->count(QVR_REQ_RETRIEVE_NOTES), 1);

  // Sorting: by the first position word, highest first; by user id.
  QvrCs_SortNotes(doc, 'P', 0);
  // The first position words are 9, 7, 5 and 3 in this order. The last argument picks the
  // direction: 0 puts the highest first, 1 the lowest.
  EXPECT_EQ(texts(doc), (std::vector<std::string>{"newest", "middle a", "oldest", "middle b"}));
  QvrCs_SortNotes(doc, 'U', 1);
  // By user this is ANN, BOB, CAT, EVE.
  EXPECT_EQ(texts(doc), (std::vector<std::string>{"oldest", "newest", "middle a", "middle b"}));
  QvrCs_SortNotes(doc, 'D', 1);
  EXPECT_EQ(QvrCs_GetFirstNote(doc)->record->dateTime, 100);
  EXPECT_EQ(QvrCs_GetLastNote(doc)->record->dateTime, 300);
  // The links back are renewed by sorting too, so nothing stands before the new first note.
  EXPECT_EQ(QvrCs_GetPrevNote(QvrCs_GetFirstNote(doc)), nullptr);

  // With the filter on, drawings come too.
  QvrCs_SetNoteFilter(1);
  // A second document is needed because the first one's notes are already fetched and would not be
  // asked for again.
  QvrOpenDoc* other = open(h, makeHit(0, "2FAA", 0, 8));
  ASSERT_EQ(QvrCs_RetrieveNotes(other).severity, QVR_SEV_OK);
  EXPECT_EQ(QvrCs_GetNoteCount(other), 5);
  // The filter belongs to the library and not to a handle, so it is put back for the tests that
  // follow.
  QvrCs_SetNoteFilter(0);
}

// Two copies opened from one hit use a single note list. A fetch or a delete made through one copy
// shows in the other, and the list has to outlive the copy that is closed first.
TEST_F(NotesRemote, OpenCopiesShareOneListAndItsFlag) {
  notes_.notes = {{100, 0x4, 0, "ANN", 0, "first"}, {200, 0x4, 0, "BOB", 0, "second"}};
  QvrHandle* h = start();
  OSTRELL_NEED_PEER(h);
  QvrHit* hit = makeHit(0, "1FAA", 0, 8);
  QvrOpenDoc* one = open(h, hit);
  QvrOpenDoc* two = open(h, hit);
  ASSERT_NE(two, nullptr);
  EXPECT_EQ(server_->count(QVR_REQ_DOCUMENT_DATA), 2) << "the second copy is retrieved again";
  ASSERT_EQ(QvrCs_RetrieveNotes(one).severity, QVR_SEV_OK);
  // Copy two shows the notes before it has asked for them itself.
  EXPECT_EQ(QvrCs_GetNoteCount(two), 2);
  ASSERT_EQ(QvrCs_RetrieveNotes(two).severity, QVR_SEV_OK);
  EXPECT_EQ(server_->count(QVR_REQ_RETRIEVE_NOTES), 1) << "the list is fetched once for both";

  // Deleting: a failure changes nothing; the last note sets 'N' everywhere.
  notes_.failWith = QVR_RC_FAILURE;
  EXPECT_EQ(QvrCs_DeleteNote(QvrCs_GetFirstNote(two)).severity, QVR_SEV_ERROR);
  // The server recorded this delete but failed it, so both notes still count as active.
  EXPECT_EQ(QvrCs_GetActiveNoteCount(one), 2);
  notes_.failWith = 0;
  ASSERT_EQ(QvrCs_DeleteNote(QvrCs_GetFirstNote(two)).severity, QVR_SEV_OK);
  // One active note is left, so the flag stays.
  EXPECT_EQ(QvrCs_GetDocNoteState(one), 'Y');
  ASSERT_EQ(QvrCs_DeleteNote(QvrCs_GetLastNote(one)).severity, QVR_SEV_OK);
  EXPECT_EQ(QvrCs_GetActiveNoteCount(two), 0);
  EXPECT_EQ(QvrCs_GetNoteCount(two), 2) << "deleted notes stay in the list";
  EXPECT_EQ(QvrCs_GetDocNoteState(one), 'N');
  EXPECT_EQ(QvrCs_GetDocNoteState(two), 'N');
  // The flag is written back to the hit's own record as well.
  EXPECT_EQ(hit->doc->locator->annot, 'N');
  // The three are the failed delete of BOB's note, the repeated one that succeeded, and ANN's.
  ASSERT_EQ(notes_.deleted.size(), 3u);
  EXPECT_STREQ(notes_.deleted[1].userId, "BOB");
  // A note already deleted is not sent again.
  EXPECT_EQ(QvrCs_DeleteNote(QvrCs_GetFirstNote(two)).severity, QVR_SEV_OK);
  EXPECT_EQ(notes_.deleted.size(), 3u);

  // Closing the copy whose list it was keeps the notes for the other.
  QvrCs_CloseDoc(one);
  ASSERT_EQ(QvrCs_GetNoteCount(two), 2);
  // Each note points to its document. After the first copy is closed these pointers have to lead
  // to the remaining one.
  for (QvrNote* n = QvrCs_GetFirstNote(two); n != nullptr; n = QvrCs_GetNextNote(n)) EXPECT_EQ(n->doc, two);
  EXPECT_STREQ(QvrCs_GetFirstNote(two)->text, "second");
}

// Whether the list has been fetched decides where a new note goes. Before the fetch it is only
// sent to the server; afterwards it is also put at the head of the list.
TEST_F(NotesRemote, AddingBeforeTheFetchWaitsForItAddingAfterPutsTheNoteFirst) {
  QvrHandle* h = start();
  OSTRELL_NEED_PEER(h);
  QvrHit* hit = makeHit(0, "1FAA", 0, 8);
  QvrOpenDoc* doc = open(h, hit);
  // The arguments after the document are public, copyable, three position words and the colour
  // letter. 'R' is sent as code 3.
  ASSERT_EQ(QvrCs_AddNote(doc, 0, 1, 1, 2, 3, 'R', "before the fetch").severity, QVR_SEV_OK);
  // If the note were listed now, the later fetch would bring it a second time.
  EXPECT_EQ(QvrCs_GetNoteCount(doc), 0) << "it comes with the fetch";
  EXPECT_EQ(QvrCs_GetDocNoteState(doc), 'Y');
  EXPECT_EQ(hit->doc->locator->annot, 'Y');
  ASSERT_EQ(notes_.added.size(), 1u);
  EXPECT_EQ(notes_.added[0].owner, 1001u) << "a private note without a current group is the user's";
  EXPECT_EQ(notes_.added[0].flags, 0x2u | 0x4u);
  EXPECT_EQ(notes_.added[0].attributes[0], 3);
  EXPECT_EQ(notes_.added[0].position3, 3u);
  EXPECT_STREQ(notes_.added[0].userId, "CLERK1");
  EXPECT_EQ(notes_.addedTexts[0], "before the fetch");

  // The script now returns the note as a server that had stored it would.
  notes_.notes = {{100, 0x4, 3, "CLERK1", 1, "before the fetch"}};
  ASSERT_EQ(QvrCs_RetrieveNotes(doc).severity, QVR_SEV_OK);
  ASSERT_EQ(QvrCs_GetNoteCount(doc), 1);

  // Now the list is there: a new note goes first, numbered with the count.
  ASSERT_EQ(QvrCs_AddNote(doc, 1, 0, 4, 5, 6, 'Q', "after the fetch").severity, QVR_SEV_OK);
  ASSERT_EQ(QvrCs_GetNoteCount(doc), 2);
  QvrNote* first = QvrCs_GetFirstNote(doc);
  EXPECT_STREQ(first->text, "after the fetch");
  EXPECT_EQ(first->madeHere, 1);
  EXPECT_EQ(first->number, 2);
  EXPECT_EQ(first->isPublic, 1);
  EXPECT_EQ(first->colour, 'D') << "a letter outside the table is stored as 0";
  EXPECT_EQ(notes_.added[1].attributes[0], 0);
  // A public note has owner 0, a private one the user's id.
  EXPECT_EQ(notes_.added[1].owner, 0u);
  // 0x1 stands where the copyable note above had 0x2.
  EXPECT_EQ(notes_.added[1].flags, 0x1u | 0x4u);

  // A refused add leaves the list alone.
  notes_.failWith = QVR_RC_REFUSED;
  EXPECT_NE(QvrCs_AddNote(doc, 1, 0, 0, 0, 0, 'B', "refused").severity, QVR_SEV_OK);
  EXPECT_EQ(QvrCs_GetNoteCount(doc), 2);
  notes_.failWith = 0;

  // A graphic note with the filter on is kept with a copy of its data.
  QvrCs_SetNoteFilter(1);
  // A local array, so the note may not merely point to it; the check below makes sure that the
  // addresses differ.
  const uint8_t drawing[4] = {1, 2, 3, 4};
  ASSERT_EQ(QvrCs_AddGraphicNote(doc, 1, 1, 7, 8, 9, 0, "drawn", drawing, 4).severity, QVR_SEV_OK);
  QvrCs_SetNoteFilter(0);
  first = QvrCs_GetFirstNote(doc);
  EXPECT_EQ(first->kind, 'C');
  // The colour given was 0. For this drawing it shows as 'B', whereas the unknown letter of the
  // text note gave 'D'.
  EXPECT_EQ(first->colour, 'B');
  ASSERT_EQ(first->graphicLength, 4u);
  EXPECT_NE(first->graphicData, static_cast<const void*>(drawing));
  // Index 3 because the refused note was recorded as number 2.
  EXPECT_EQ(notes_.added[3].flags, 0x2u | 0x8u);
}

// The local note changes only after the server has accepted the change, so each kind of change is
// tried both with a failing and with a working server.
TEST_F(NotesRemote, MovingAndUpdating) {
  notes_.notes = {{100, 0x4, 0, "ANN", 0, "a note"}};
  QvrHandle* h = start();
  OSTRELL_NEED_PEER(h);
  QvrOpenDoc* doc = open(h, makeHit(0, "1FAA", 0, 8));
  ASSERT_EQ(QvrCs_RetrieveNotes(doc).severity, QVR_SEV_OK);
  QvrNote* note = QvrCs_GetFirstNote(doc);

  ASSERT_EQ(QvrCs_MoveNote(note, 40, 50, 'G').severity, QVR_SEV_OK);
  ASSERT_EQ(notes_.updated.size(), 1u);
  EXPECT_EQ(notes_.updated[0].position2, 40u);
  // 'G' is sent as colour code 5.
  EXPECT_EQ(notes_.updated[0].attributes[0], 5);
  notes_.failWith = QVR_RC_FAILURE;
  EXPECT_EQ(QvrCs_MoveNote(note, 1, 1, 'R').severity, QVR_SEV_ERROR);
  EXPECT_EQ(note->record->position2, 40u) << "a failed move keeps the record";
  EXPECT_EQ(QvrCs_UpdateGraphicNote(note, 1, 1, "failed", nullptr, 0).severity, QVR_SEV_ERROR);
  // The failed call carried the text "failed", which must not appear in the note.
  EXPECT_STREQ(note->text, "a note");
  notes_.failWith = 0;
  ASSERT_EQ(QvrCs_UpdateGraphicNote(note, 60, 70, "changed", "xy", 2).severity, QVR_SEV_OK);
  EXPECT_STREQ(note->text, "changed");
  EXPECT_EQ(note->graphicLength, 2u);
  EXPECT_EQ(note->record->position3, 70u);

  // Without the update permission nothing is sent.
  group_.perm.annPerms = 0x01;
  // The call reports success although it does nothing.
  EXPECT_EQ(QvrCs_MoveNote(note, 1, 1, 'R').severity, QVR_SEV_OK);
  // The four are the first move, the failed move, the failed update and the successful update.
  EXPECT_EQ(server_->count(QVR_REQ_UPDATE_NOTE), 4);
}

TEST_F(NotesRemote, NothingIsFetchedForADocumentWithoutNotes) {
  notes_.docFlag = 'N';
  // The server would send this note if asked, so an empty list shows that the flag alone stopped
  // the request.
  notes_.notes = {{100, 0x4, 0, "ANN", 0, "never fetched"}};
  QvrHandle* h = start();
  OSTRELL_NEED_PEER(h);
  // Together with the group's setting below, this makes the client rely on the flag that comes
  // with the document.
  cs::library().useNoteFlags = 1;
  def_.annSearch = 0x44;  // the note flag comes with the document
  QvrOpenDoc* doc = open(h, makeHit(0, "1FAA", 0, 8));
  EXPECT_EQ(QvrCs_GetDocNoteState(doc), 'N');
  ASSERT_EQ(QvrCs_RetrieveNotes(doc).severity, QVR_SEV_OK);
  EXPECT_EQ(QvrCs_GetNoteCount(doc), 0);
  // The list counts as fetched although no request was made.
  EXPECT_EQ(doc->notes->retrieved, 1);
  EXPECT_EQ(server_->count(QVR_REQ_RETRIEVE_NOTES), 0);
}

// ---- Documents of the search exit -------------------------------------------------------

struct ExitNotes {
  QvrHandle* handle = nullptr;
  // The blocks handed to the client, kept by address so that the test can tell which one came
  // back.
  std::vector<QvrExitNote*> given;
  // Addresses only: the blocks are already deleted and must not be read through these.
  std::vector<QvrExitNote*> freed;
  std::vector<uint32_t> closed;
  std::vector<std::string> saved;
  uint32_t lastDeleted = 0;
};
// The exits are plain functions without a context argument, so the test can reach them only
// through a global.
ExitNotes g_exitNotes;

uint32_t exitOpenDoc(uint32_t docNumber, QvrExitDataCallbackFn data, QvrExitYieldFn) {
  const std::string text = "exit document " + std::to_string(docNumber);
  // Points into the local string, so the data is good only until this function returns.
  QvrExitData piece{text.data(), static_cast<uint32_t>(text.size())};
  // 1 from the data callback means that the piece was taken, and 0 from the exit means success.
  return data(g_exitNotes.handle->exitSession, &piece) == 1 ? 0 : 7;
}

uint32_t exitRetrieveNotes(uint32_t, QvrExitNoteCallbackFn callback, uint32_t) {
  // Newest first, these times give note 1, note 2, note 0. Note 1 has the drawing flag and is left
  // out, so "exit note 2" becomes the first.
  const int64_t times[3] = {50, 80, 60};
  const uint32_t flags[3] = {0x4, 0x8, 0x4};
  for (int i = 0; i < 3; ++i) {
    // Allocated with new, and its text with strdup, to match the delete and free in exitFreeNote.
    // After the callback the block is the client's until it hands it back there.
    auto* block = new QvrExitNote{};
    block->dateTime = static_cast<int32_t>(times[i]);
    block->text = strdup(("exit note " + std::to_string(i)).c_str());
    block->note.flags = flags[i];
    g_exitNotes.given.push_back(block);
    callback(g_exitNotes.handle->exitSession, block);
  }
  return 0;
}

uint32_t exitSaveNote(uint32_t, QvrExitNote* note) {
  g_exitNotes.saved.push_back(note->text != nullptr ? note->text : "");
  return 0;
}

uint32_t exitDeleteNote(uint32_t docNumber, QvrExitNote*) {
  g_exitNotes.lastDeleted = docNumber;
  // A nonzero result, which the client reports as a refusal.
  return 6;
}

void exitFreeNote(QvrExitNote* note) {
  g_exitNotes.freed.push_back(note);
  std::free(note->text);
  delete note;
}

void exitCloseDoc(uint32_t docNumber) { g_exitNotes.closed.push_back(docNumber); }

TEST_F(NotesRemote, ExitDocumentsTakeDataAndNotesFromTheExit) {
  QvrHandle* h = linkedHandle();
  handles_.push_back(h);
  // The exits pass this session number to the callbacks, which have no other way to name the
  // handle.
  h->exitSession = 40;
  g_exitNotes = ExitNotes{};
  g_exitNotes.handle = h;
  // The order of the arguments decides which exit is which; null leaves an exit unset.
  QvrCs_RegisterUserExits(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, exitOpenDoc, nullptr,
                          exitRetrieveNotes, exitSaveNote, exitDeleteNote, exitFreeNote, exitCloseDoc, nullptr,
                          nullptr);
  QvrExitHit exitHit{77, nullptr};
  QvrHit* hit = makeHit(0, "", 0, 0);
  std::memcpy(hit->doc->docText, QVR_EXIT_HIT_MARKER, QVR_EXIT_HIT_MARKER_SIZE);
  QvrExitHit* address = &exitHit;
  // The hit's text holds the marker and then the address of the exit's own hit, copied byte by
  // byte. exitHit therefore has to live as long as the hit is used.
  std::memcpy(hit->doc->docText + QVR_EXIT_HIT_MARKER_SIZE, &address, sizeof address);

  QvrOpenDoc* doc = nullptr;
  ASSERT_EQ(QvrCs_OpenDoc(h, &folder_, hit, &doc, 0, 0, receive, nullptr).severity, QVR_SEV_OK);
  // Number 77 got here from exitHit through the address stored in the text.
  EXPECT_EQ(std::string(g_received.data.begin(), g_received.data.end()), "exit document 77");
  EXPECT_EQ(h->exitRunning, 0);

  ASSERT_EQ(QvrCs_RetrieveNotes(doc).severity, QVR_SEV_OK);
  ASSERT_EQ(QvrCs_GetNoteCount(doc), 2) << "the drawing went back to the exit";
  ASSERT_EQ(g_exitNotes.freed.size(), 1u);
  // Of the three blocks, the one with flag 0x8 was handed back during the fetch.
  EXPECT_EQ(g_exitNotes.freed[0], g_exitNotes.given[1]);
  EXPECT_STREQ(QvrCs_GetFirstNote(doc)->text, "exit note 2");
  EXPECT_EQ(QvrCs_GetFirstNote(doc)->exitRecord, g_exitNotes.given[2]);
  EXPECT_EQ(QvrCs_GetDocNoteState(doc), 'Y');

  // A drawing cannot be kept by the exit; a text note can.
  const QvrResult graphic = QvrCs_AddGraphicNote(doc, 1, 1, 0, 0, 0, 0, "no", "x", 1);
  EXPECT_EQ(graphic.severity, QVR_SEV_ERROR);
  EXPECT_EQ(graphic.reason, QVR_REASON_NOTE_SAVE_FAILED);
  ASSERT_EQ(QvrCs_AddNote(doc, 1, 1, 0, 0, 0, 'R', "kept by the exit").severity, QVR_SEV_OK);
  EXPECT_EQ(g_exitNotes.saved, std::vector<std::string>{"kept by the exit"});
  EXPECT_EQ(QvrCs_GetNoteCount(doc), 3);
  // This note was made by the client, so there is no block to hand back for it.
  EXPECT_EQ(QvrCs_GetFirstNote(doc)->exitRecord, nullptr);

  // The exit refuses to delete: not authorised, and the note stays.
  const QvrResult refused = QvrCs_DeleteNote(QvrCs_GetLastNote(doc));
  EXPECT_EQ(refused.severity, QVR_SEV_REFUSED);
  EXPECT_EQ(g_exitNotes.lastDeleted, 77u);
  // Two notes from the exit and the added one.
  EXPECT_EQ(QvrCs_GetActiveNoteCount(doc), 3);

  QvrCs_CloseDoc(doc);
  EXPECT_EQ(g_exitNotes.closed, std::vector<uint32_t>{77});
  // One was the drawing given back at the fetch, and two come back on closing. The note added here
  // has no block and does not count.
  EXPECT_EQ(g_exitNotes.freed.size(), 3u) << "every block the exit gave goes back to it";
  // The registration belongs to the whole library, so it is cleared for later tests.
  QvrCs_RegisterUserExits(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                          nullptr, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace
}  // namespace ostrell::test
