// Notes of open documents: one list per set of open copies of a document,
// fetched once, kept in date order (newest first), with the document's and
// the hit's note flag kept in step as notes are added and deleted.
#include <cstdlib>
#include <cstring>
#include <string>

#include "tav/cs/api/doc_state.h"
#include "tav/cs/api/handle_state.h"
#include "tav/cs/api/qvrcs_folders.h"
#include "tav/cs/api/qvrcs_private.h"
#include "tav/cs/rt/qvrtime.h"
#include "tav/cs/wire/qvrretrieve.h"

namespace ostrell::cs {
namespace {

// Note flags of a server note record.
constexpr uint32_t kNoteNotCopyable = 0x1;
constexpr uint32_t kNoteCopyable = 0x2;
constexpr uint32_t kNoteText = 0x4;
constexpr uint32_t kNoteGraphic = 0x8;
// Annotation permission bits of the application group.
constexpr uint16_t kMayViewNotes = 0x01;
constexpr uint16_t kMayUpdateNotes = 0x08;
// The authority that sees the notes of the user's groups by their names.
constexpr int kGroupNotesAuthority = 4;

// Colour letters by code; a letter not here is stored as 0, a code not
// here reads as 'D'.
constexpr char kColours[] = {'D', 'W', 'B', 'R', 'L', 'G', 'Y', 'M', 'C', '0'};

uint8_t colourCode(char letter) {
  for (size_t i = 0; i < sizeof kColours; ++i) {
    if (kColours[i] == letter) return static_cast<uint8_t>(i);
  }
  return 0;
}

char colourLetter(uint8_t code) { return code < sizeof kColours ? kColours[code] : 'D'; }

// The text of a note whose record brought none.
char emptyText[1] = "";

// A document without an application group grants nothing, so this check and the update check below
// both answer false for it.
bool mayViewNotes(const QvrOpenDoc* d) { return d->group != nullptr && (d->group->perm.annPerms & kMayViewNotes) != 0; }
bool mayUpdateNotes(const QvrOpenDoc* d) {
  return d->group != nullptr && (d->group->perm.annPerms & kMayUpdateNotes) != 0;
}

// A stored value other than 'Y' or 'N', such as the zero of a fresh record, reads as 'U'.
// QvrCs_RetrieveNotes still fetches in that state, while 'N' makes it skip the request.
char noteState(char flag) { return flag == 'Y' || flag == 'N' ? flag : 'U'; }

// The flag of every open copy sharing the list, and of the hits they came from.
void setSharedNoteFlag(QvrOpenDoc* d, char flag) {
  // The handle's document state is looked up without creating it: with no state there is no list
  // of open documents to walk.
  DocState* st = docState(d->handle, false);
  if (st == nullptr) return;
  std::lock_guard lock(st->listLock);
  for (QvrOpenDoc* o = st->first; o != nullptr; o = o->next) {
    // Copies of one document hold the same list pointer, so comparing pointers is enough to find
    // them. The document passed in gets its own flag here too, as a member of the handle's list.
    if (o->notes != d->notes) continue;
    o->locator.annot = flag;
    if (o->hit != nullptr && o->hit->doc != nullptr && o->hit->doc->locator != nullptr) {
      o->hit->doc->locator->annot = flag;
    }
  }
}

// Sets the flag of one document and of its hit. The hit's locator is written as well because
// QvrCs_GetHitNoteState reads that one first, even when no document is open.
void setDocNoteFlag(QvrOpenDoc* d, char flag) {
  d->locator.annot = flag;
  if (d->hit != nullptr && d->hit->doc != nullptr && d->hit->doc->locator != nullptr) {
    d->hit->doc->locator->annot = flag;
  }
}

// A record the library made for a note the user added.
void freeOwnRecord(QvrServerNote* record) {
  if (record == nullptr) return;
  // A field that was not filled is still null from calloc, and free accepts null, so addNote can
  // also pass a half-built record here.
  std::free(record->text);
  std::free(record->graphicData);
  std::free(record);
}

void freeNote(QvrNote* n) {
  // The hook runs before anything is released, so it sees the note with its record and texts
  // intact.
  if (QvrNoteFreedHook hook = library().hooks.noteFreed) hook(n);
  // Who made the record decides how it is freed: addNote (madeHere), onExitNote (exitRecord set)
  // or the request layer. Both marks are set only after addNoteToList has returned the note, so a
  // new source of notes must set its own mark there too.
  if (n->madeHere != 0) {
    freeOwnRecord(n->record);
  } else if (n->exitRecord != nullptr) {
    // The text and graphic data of the copy are the exit's, in its block.
    callFreeNoteExit(n->exitRecord);
    std::free(n->record);
  } else {
    QvrReq_FreeServerNote(n->record);
  }
  n->self = nullptr;
  std::free(n);
}

// Numbers run down from the count to 1, so the first note carries the highest number. With three
// notes the list reads 3, 2, 1. A note put in front then needs only its own number, 4, and
// firstOnly stops after it.
void numberNotes(QvrNoteList* list, bool firstOnly) {
  int32_t number = list->count;
  for (QvrNote* n = list->first; n != nullptr; n = n->next) {
    n->number = number--;
    if (firstOnly) break;
  }
}

// Links n in front of before, or at the end when before is null. It copes with an empty list, but
// leaves the count alone: addNoteToList raises it, and QvrCs_SortNotes must not.
void insertBefore(QvrNoteList* list, QvrNote* before, QvrNote* n) {
  n->next = before;
  n->previous = before != nullptr ? before->previous : list->last;
  (n->previous != nullptr ? n->previous->next : list->first) = n;
  (before != nullptr ? before->previous : list->last) = n;
}

// The request layer's item callback of request 69 (cookie: the handle).
int onNoteRecord(void* cookie, void* record) {
  // Exceptions are turned into the failure code so that none travels through the request layer
  // that calls this function.
  try {
    auto* h = static_cast<QvrHandle*>(cookie);
    DocState* st = docState(h, false);
    if (st == nullptr) return 1;
    // Zero means that a note now holds the record. The document it belongs to comes from noteDoc
    // in the handle's state, since the cookie carries only the handle.
    return addNoteToList(h, *st, static_cast<QvrServerNote*>(record)) != nullptr ? 0 : 1;
  } catch (...) {
    return 1;
  }
}

// What the note exit hands back through ExitNoteCallback.
void onExitNote(QvrHandle* h, QvrExitNote* block) {
  // The exit's block is wrapped in a record of the library's own, so that exit notes and server
  // notes share addNoteToList. Only the struct is copied; the text pointer still leads into the
  // exit's block.
  if (block == nullptr) return;
  DocState* st = docState(h, false);
  auto* record = static_cast<QvrServerNote*>(std::calloc(1, sizeof(QvrServerNote)));
  QvrNote* n = nullptr;
  if (record != nullptr && st != nullptr) {
    *record = block->note;
    // The block's own text and time replace those of the embedded note, because addNoteToList
    // reads both from the record.
    record->text = block->text;
    record->dateTime = block->dateTime;
    n = addNoteToList(h, *st, record);
  }
  // Without a note nobody would release the two parts later, so the record shell is freed and the
  // block goes back to the exit at once.
  if (n == nullptr) {
    std::free(record);
    callFreeNoteExit(block);
    return;
  }
  // Keeping the block makes freeNote return it to the exit and free just the shell, not the texts
  // inside it.
  n->exitRecord = block;
}

// Gives -1, 0 or 1 for the chosen key: 'D' compares times, 'P' the first position number, and any
// other letter the user name byte by byte.
int compareKeys(const QvrNote* a, const QvrNote* b, char key) {
  switch (key) {
    case 'D': {
      const int64_t x = a->record != nullptr ? a->record->dateTime : 0;
      const int64_t y = b->record != nullptr ? b->record->dateTime : 0;
      return x < y ? -1 : x > y ? 1 : 0;
    }
    case 'P': {
      // Positions are compared as unsigned numbers, the form they have in the server record, so a
      // value that is negative in the note sorts after all the positive ones.
      const auto x = static_cast<uint32_t>(a->position[0]);
      const auto y = static_cast<uint32_t>(b->position[0]);
      return x < y ? -1 : x > y ? 1 : 0;
    }
    default: {
      const int c = std::strcmp(a->user, b->user);
      return c < 0 ? -1 : c > 0 ? 1 : 0;
    }
  }
}

// Both public add functions end here. The record is built first, then saved by the server or the
// exit, and enters the list only after that succeeded, so a refused note leaves flags and list as
// they were.
QvrResult addNote(QvrOpenDoc* doc, uint8_t isPublic, uint8_t copyable, const int32_t (&position)[3], char colour,
                  const char* text, const void* graphic, uint32_t graphicLength, bool graphicNote) {
  QvrOpenDoc* d = selfOf(doc);
  if (d == nullptr) return QvrCs_MakeResult(nullptr, QVR_RC_FAILURE, QVR_OP_NOTE_SAVE);
  QvrHandle* h = d->handle;
  const bool exitDoc = isExitDocument(&d->doc);
  // Exit documents take no graphic notes; the call ends before a record is made.
  if (graphicNote && exitDoc) return QvrResult{QVR_SEV_ERROR, QVR_REASON_NOTE_SAVE_FAILED, h->inserts, 0, nullptr};
  DocState* st = docState(h);
  if (st == nullptr || d->notes == nullptr) return QvrCs_MakeResult(h, QVR_RC_NO_MEMORY, QVR_OP_NOTE_SAVE);

  auto* record = static_cast<QvrServerNote*>(std::calloc(1, sizeof(QvrServerNote)));
  if (record == nullptr) return QvrCs_MakeResult(h, QVR_RC_NO_MEMORY, QVR_OP_NOTE_SAVE);
  std::memcpy(record->userId, h->user.userId, sizeof record->userId);
  record->userId[sizeof record->userId - 1] = '\0';
  // A private note is owned by the current group, or by the user when no group is current. For a
  // public note the owner stays 0 from calloc, which addNoteToList reads as public.
  if (isPublic == 0) {
    const QvrGroupInfo* group = QvrCs_CurrentGroup(h);
    record->owner = group != nullptr ? group->gid : h->user.uid;
  }
  // Graphic data counts only with both a pointer and a length. A graphic note without them is
  // flagged as a text note and so gets kind 'T' in the list.
  const bool withGraphic = graphic != nullptr && graphicLength > 0;
  record->flags = (copyable != 0 ? kNoteCopyable : kNoteNotCopyable) | (withGraphic ? kNoteGraphic : kNoteText);
  record->dateTime = QvrTime_Now('Z');
  record->position1 = static_cast<uint32_t>(position[0]);
  record->position2 = static_cast<uint32_t>(position[1]);
  record->position3 = static_cast<uint32_t>(position[2]);
  record->attributes[0] = colourCode(graphicNote ? 'B' : colour);
  // Both buffers are private copies, so the caller may reuse its own after the call. If either
  // allocation fails, the record is dropped with whatever it already holds.
  bool made = true;
  if (text != nullptr) made = (record->text = strdup(text)) != nullptr;
  if (made && withGraphic) {
    record->graphicData = std::malloc(graphicLength);
    made = record->graphicData != nullptr;
    if (made) {
      std::memcpy(record->graphicData, graphic, graphicLength);
      record->graphicLength = graphicLength;
    }
  }
  if (!made) {
    freeOwnRecord(record);
    return QvrCs_MakeResult(h, QVR_RC_NO_MEMORY, QVR_OP_NOTE_SAVE);
  }

  QvrResult r = okResult(h);
  if (!exitDoc) {
    r = QvrCs_MakeResult(h, QvrReq_AddNote(&h->session, d->group, &d->doc, record), QVR_OP_NOTE_SAVE);
  } else {
    QvrExitNote block{static_cast<int32_t>(record->dateTime), record->text, *record};
    // Only a nonzero answer is a refusal. When the exit gives no answer at all, the result stays
    // OK and the note is treated as saved.
    if (auto answer = callSaveNoteExit(exitDocumentNumber(&d->doc), &block); answer && *answer != 0) {
      r = QvrCs_MakeExitResult(h, *answer, nullptr);
    }
  }
  if (r.severity != QVR_SEV_OK) {
    freeOwnRecord(record);
    return r;
  }
  // The flag must become 'Y' even if the note is not listed below: with an old 'N' a later
  // QvrCs_RetrieveNotes would skip the fetch and the new note would never appear.
  setSharedNoteFlag(d, 'Y');
  QvrNote* n = nullptr;
  // Without the right to view notes no fetch will ever bring the note, so it is listed now in that
  // case too.
  if (d->notes->retrieved != 0 || !mayViewNotes(d)) {
    // A list that is not fetched yet gets the note with the fetch.
    st->noteDoc = d;
    // While this is set, addNoteToList puts the note in front whatever its time and numbers only
    // that one. It is cleared again so that fetched notes are placed by date.
    st->addingNote = true;
    n = addNoteToList(h, *st, record);
    st->addingNote = false;
  }
  if (n != nullptr) {
    n->madeHere = 1;
    n->exitRecord = nullptr;
  } else {
    // The note is saved but could not be listed, for example because the graphic filter turned it
    // away. The record has no owner then and is freed, and the call still reports success.
    freeOwnRecord(record);
  }
  return r;
}

}  // namespace

// Makes the list entry for a record and attaches it to noteDoc. On success the note owns the
// record; on null the caller still does and must release it.
QvrNote* addNoteToList(QvrHandle* handle, DocState& st, QvrServerNote* record) {
  QvrOpenDoc* doc = st.noteDoc;
  if (record == nullptr || doc == nullptr || doc->notes == nullptr) return nullptr;
  // Notes with graphic data only reach programs that draw them.
  if ((record->flags & kNoteGraphic) != 0 && library().noteFilter.load() == 0) return nullptr;
  auto* n = static_cast<QvrNote*>(std::calloc(1, sizeof(QvrNote)));
  if (n == nullptr) return nullptr;
  QvrNoteList* list = doc->notes;
  if (st.addingNote) {
    insertBefore(list, list->first, n);
  } else if (list->first == nullptr || record->dateTime <= list->last->record->dateTime) {
    // A record no newer than the last one goes straight to the end, so records that arrive newest
    // first need no search.
    insertBefore(list, nullptr, n);
  } else {
    // The search passes notes of the same time, so equal times keep their order of arrival. With
    // 30, 20, 10 in the list, a new 20 goes between the old 20 and the 10.
    QvrNote* before = list->first;
    while (before != nullptr && before->record->dateTime >= record->dateTime) before = before->next;
    insertBefore(list, before, n);
  }
  // The count must be raised before numberNotes runs, because numbering starts from it.
  ++list->count;

  n->kind = (record->flags & kNoteText) != 0 ? 'T' : 'C';
  n->isPublic = record->owner == 0 ? 1 : 0;
  n->copyable = (record->flags & kNoteCopyable) != 0 ? 1 : 0;
  n->position[0] = static_cast<int32_t>(record->position1);
  n->position[1] = static_cast<int32_t>(record->position2);
  n->position[2] = static_cast<int32_t>(record->position3);
  n->colour = colourLetter(record->attributes[0]);
  std::memcpy(n->user, record->userId, sizeof n->user);
  n->user[sizeof n->user - 1] = '\0';
  char date[QVRTIME_TEXT_SIZE];
  // If the time cannot be formatted, dateText stays the empty string that calloc left.
  if (QvrTime_FormatValue(date, record->dateTime, library().noteText.c_str(), 'Z') != nullptr) {
    const size_t length = strnlen(date, sizeof n->dateText - 1);
    std::memcpy(n->dateText, date, length);
    n->dateText[length] = '\0';
  }
  if (record->owner != 0) {
    // The name is found only among groups already loaded on the handle, which is why
    // QvrCs_RetrieveNotes loads the list before it asks for notes. The note points at the group's
    // name and does not own it.
    if (HandleState* hs = handleState(handle, false)) {
      for (QvrGroupInfo* g : hs->groups) {
        if (g->gid == record->owner) {
          n->groupName = g->name;
          break;
        }
      }
    }
  }
  // The shared empty text spares programs a null check. It is never freed, since freeNote releases
  // the texts through the record and not through this pointer.
  n->text = record->text != nullptr ? record->text : emptyText;
  n->graphicData = record->graphicData;
  n->graphicLength = record->graphicLength;
  n->self = n;
  n->record = record;
  n->doc = doc;
  n->handle = handle;
  numberNotes(list, st.addingNote);
  return n;
}

// Frees the list with its notes, including those marked as deleted. No open copy may still use it;
// QvrCs_CloseDoc checks that first.
void freeNoteList(QvrNoteList* list) {
  if (list == nullptr) return;
  QvrNote* n = list->first;
  while (n != nullptr) {
    // The successor is read first because freeNote releases the node that holds it.
    QvrNote* next = n->next;
    freeNote(n);
    n = next;
  }
  list->first = list->last = nullptr;
  list->count = 0;
  std::free(list);
}

}  // namespace ostrell::cs

using namespace ostrell::cs;

extern "C" {

char QvrCs_GetHitNoteState(QvrHandle* handle, QvrHit* hit) {
  QvrHit* theHit = hit != nullptr ? hit->self : nullptr;
  if (theHit == nullptr || theHit->doc == nullptr) return 'U';
  // The hit's own flag wins when it is known; otherwise an open copy of the same document may know
  // more.
  if (const QvrDocLocator* loc = theHit->doc->locator; loc != nullptr && noteState(loc->annot) != 'U') {
    return loc->annot;
  }
  QvrOpenDoc* copy = QvrCs_FindOpenDocForHit(handle, theHit);
  return copy != nullptr ? QvrCs_GetDocNoteState(copy) : 'U';
}

char QvrCs_GetDocNoteState(QvrOpenDoc* doc) {
  QvrOpenDoc* d = selfOf(doc);
  return d != nullptr ? noteState(d->locator.annot) : 'U';
}

QvrResult QvrCs_RetrieveNotes(QvrOpenDoc* doc) {
  QvrOpenDoc* d = selfOf(doc);
  if (d == nullptr) return QvrCs_MakeResult(nullptr, QVR_RC_FAILURE, QVR_OP_NOTE_RETRIEVE);
  QvrHandle* h = d->handle;
  try {
    DocState* st = docState(h);
    if (st == nullptr || d->notes == nullptr) return QvrCs_MakeResult(h, QVR_RC_NO_MEMORY, QVR_OP_NOTE_RETRIEVE);
    QvrNoteList* list = d->notes;
    QvrResult r = okResult(h);
    // The request is skipped when the list was fetched before, when the user may not view notes,
    // or when the flag already says there are none. An unknown flag does lead to a fetch.
    if (list->retrieved == 0 && mayViewNotes(d) && QvrCs_GetDocNoteState(d) != 'N') {
      // The callbacks bring only records, so the document that is to receive them must be set
      // before the request starts.
      st->noteDoc = d;
      st->addingNote = false;
      bool fetched = true;
      if (!isExitDocument(&d->doc)) {
        if (QvrCs_UserHasAuthority(h, kGroupNotesAuthority) != 0) QvrCs_LoadGroupList(h);
        void* cookie = h->session.callbackCookie;
        // onNoteRecord casts the cookie back to a handle, so the session must carry this one
        // during the request. The earlier cookie is put back for whoever set it.
        h->session.callbackCookie = h;
        const QvrReqRc rc =
            QvrReq_RetrieveNotes(&h->session, static_cast<int32_t>(d->group->agid), &d->locator, &onNoteRecord);
        h->session.callbackCookie = cookie;
        r = QvrCs_MakeResult(h, rc, QVR_OP_NOTE_RETRIEVE);
        fetched = rc == QVR_RC_OK;
      } else if (library().exits.retrieveNotes != nullptr) {
        // The exit hands its notes back through ExitNoteCallback, which hands them here.
        const auto savedSink = library().sinks.note;
        library().sinks.note = &onExitNote;
        const auto answer = callRetrieveNotesExit(exitDocumentNumber(&d->doc));
        library().sinks.note = savedSink;
        if (answer && *answer != 0) {
          r = QvrCs_MakeExitResult(h, *answer, nullptr);
          fetched = false;
        }
      }
      // Only a successful fetch settles the flag. Setting 'N' after a failure would claim that the
      // document has no notes.
      if (fetched) setDocNoteFlag(d, list->count < 1 ? 'N' : 'Y');
    }
    // A failed fetch is not repeated.
    list->retrieved = 1;
    return r;
  } catch (...) {
    return QvrCs_MakeResult(h, QVR_RC_NO_MEMORY, QVR_OP_NOTE_RETRIEVE);
  }
}

QvrResult QvrCs_AddNote(QvrOpenDoc* doc, uint8_t isPublic, uint8_t copyable, int32_t position1, int32_t position2,
                        int32_t position3, char colour, const char* text) {
  const int32_t position[3] = {position1, position2, position3};
  return addNote(doc, isPublic, copyable, position, colour, text, nullptr, 0, false);
}

QvrResult QvrCs_AddGraphicNote(QvrOpenDoc* doc, uint8_t isPublic, uint8_t copyable, int32_t position1,
                               int32_t position2, int32_t position3, int32_t, const char* text, const void* graphic,
                               uint32_t graphicLength) {
  const int32_t position[3] = {position1, position2, position3};
  return addNote(doc, isPublic, copyable, position, 'B', text, graphic, graphicLength, true);
}

QvrResult QvrCs_MoveNote(QvrNote* note, int32_t position2, int32_t position3, char colour) {
  QvrNote* n = selfOf(note);
  if (n == nullptr || n->doc == nullptr) return QvrCs_MakeResult(nullptr, QVR_RC_FAILURE, QVR_OP_NOTE_UPDATE);
  QvrOpenDoc* d = n->doc;
  QvrHandle* h = d->handle;
  // A deleted note, a missing permission and an exit document are not errors here: the call
  // reports OK and changes nothing.
  if (n->deleted != 0 || !mayUpdateNotes(d) || isExitDocument(&d->doc)) return okResult(h);
  QvrServerNote* record = n->record;
  const QvrServerNote before = *record;
  // The request sends the record itself, so the new values go in first and the saved ones return
  // if the server refuses.
  record->position2 = static_cast<uint32_t>(position2);
  record->position3 = static_cast<uint32_t>(position3);
  record->attributes[0] = colourCode(colour);
  const QvrReqRc rc = QvrReq_UpdateNote(&h->session, d->group, &d->doc, record);
  if (rc != QVR_RC_OK) {
    record->position2 = before.position2;
    record->position3 = before.position3;
    record->attributes[0] = before.attributes[0];
  }
  return QvrCs_MakeResult(h, rc, QVR_OP_NOTE_UPDATE);
}

QvrResult QvrCs_UpdateGraphicNote(QvrNote* note, int32_t position2, int32_t position3, const char* text,
                                  const void* graphic, uint32_t graphicLength) {
  QvrNote* n = selfOf(note);
  if (n == nullptr || n->doc == nullptr) return QvrCs_MakeResult(nullptr, QVR_RC_FAILURE, QVR_OP_NOTE_UPDATE);
  QvrOpenDoc* d = n->doc;
  QvrHandle* h = d->handle;
  // A note of the search exit has no record the server could change, and its
  // texts belong to the exit.
  if (n->deleted != 0 || !mayUpdateNotes(d) || isExitDocument(&d->doc)) return okResult(h);
  // Both copies are made before the record is touched, so running out of memory leaves the note as
  // it was.
  char* newText = nullptr;
  void* newGraphic = nullptr;
  if (text != nullptr && (newText = strdup(text)) == nullptr) {
    return QvrCs_MakeResult(h, QVR_RC_NO_MEMORY, QVR_OP_NOTE_UPDATE);
  }
  if (graphic != nullptr && graphicLength > 0) {
    newGraphic = std::malloc(graphicLength);
    if (newGraphic == nullptr) {
      std::free(newText);
      return QvrCs_MakeResult(h, QVR_RC_NO_MEMORY, QVR_OP_NOTE_UPDATE);
    }
    std::memcpy(newGraphic, graphic, graphicLength);
  } else {
    graphicLength = 0;
  }
  QvrServerNote* record = n->record;
  const QvrServerNote before = *record;
  record->position2 = static_cast<uint32_t>(position2);
  record->position3 = static_cast<uint32_t>(position3);
  // A null text or graphic does not keep the old one but replaces it with none.
  record->text = newText;
  record->graphicData = newGraphic;
  record->graphicLength = graphicLength;
  const QvrReqRc rc = QvrReq_UpdateNote(&h->session, d->group, &d->doc, record);
  if (rc != QVR_RC_OK) {
    *record = before;
    std::free(newText);
    std::free(newGraphic);
  } else {
    // The old buffers are freed only once the server has accepted the change. The note's pointers
    // lead to those buffers, so they are moved to the new ones right after.
    std::free(before.text);
    std::free(before.graphicData);
    n->text = record->text != nullptr ? record->text : emptyText;
    n->graphicData = record->graphicData;
    n->graphicLength = record->graphicLength;
  }
  return QvrCs_MakeResult(h, rc, QVR_OP_NOTE_UPDATE);
}

QvrResult QvrCs_DeleteNote(QvrNote* note) {
  QvrNote* n = selfOf(note);
  if (n == nullptr || n->doc == nullptr) return QvrCs_MakeResult(nullptr, QVR_RC_FAILURE, QVR_OP_NOTE_DELETE);
  QvrOpenDoc* d = n->doc;
  QvrHandle* h = d->handle;
  if (n->deleted != 0) return okResult(h);
  if (!isExitDocument(&d->doc)) {
    const QvrReqRc rc = QvrReq_DeleteNote(&h->session, d->group, &d->doc, n->record);
    if (rc != QVR_RC_OK) return QvrCs_MakeResult(h, rc, QVR_OP_NOTE_DELETE);
  } else {
    QvrExitNote block{0, n->record->text, *n->record};
    if (auto answer = callDeleteNoteExit(exitDocumentNumber(&d->doc), &block); answer && *answer != 0) {
      return QvrCs_MakeExitResult(h, *answer, nullptr);
    }
  }
  // The note is only marked and stays linked, so pointers a program holds remain usable until the
  // list is freed. A second delete returns OK without another request.
  n->deleted = 1;
  bool anyLeft = false;
  // The flag drops to 'N' only when every note in the list is marked. With one of three still
  // unmarked it stays as it is.
  for (const QvrNote* o = d->notes->first; o != nullptr && !anyLeft; o = o->next) anyLeft = o->deleted == 0;
  if (!anyLeft) setSharedNoteFlag(d, 'N');
  return okResult(h);
}

// Counts deleted notes too, as they stay in the list; QvrCs_GetActiveNoteCount leaves them out.
int32_t QvrCs_GetNoteCount(QvrOpenDoc* doc) {
  QvrOpenDoc* d = selfOf(doc);
  return d != nullptr && d->notes != nullptr ? d->notes->count : 0;
}

int32_t QvrCs_GetActiveNoteCount(QvrOpenDoc* doc) {
  QvrOpenDoc* d = selfOf(doc);
  int32_t count = 0;
  for (const QvrNote* n = d != nullptr && d->notes != nullptr ? d->notes->first : nullptr; n != nullptr; n = n->next) {
    if (n->deleted == 0) ++count;
  }
  return count;
}

QvrNote* QvrCs_GetFirstNote(QvrOpenDoc* doc) {
  QvrOpenDoc* d = selfOf(doc);
  return d != nullptr && d->notes != nullptr ? d->notes->first : nullptr;
}

QvrNote* QvrCs_GetLastNote(QvrOpenDoc* doc) {
  QvrOpenDoc* d = selfOf(doc);
  return d != nullptr && d->notes != nullptr ? d->notes->last : nullptr;
}

// Walking the list also meets notes marked as deleted, so callers have to look at the mark
// themselves.
QvrNote* QvrCs_GetNextNote(QvrNote* note) {
  QvrNote* n = selfOf(note);
  return n != nullptr ? n->next : nullptr;
}

QvrNote* QvrCs_GetPrevNote(QvrNote* note) {
  QvrNote* n = selfOf(note);
  return n != nullptr ? n->previous : nullptr;
}

// An insertion sort that relinks the same nodes into a temporary list, so note pointers stay
// valid. The numbers given by numberNotes and the count are not changed.
void QvrCs_SortNotes(QvrOpenDoc* doc, char key, uint8_t ascending) {
  QvrOpenDoc* d = selfOf(doc);
  if (d == nullptr || d->notes == nullptr) return;
  QvrNoteList sorted{};
  QvrNote* n = d->notes->first;
  while (n != nullptr) {
    QvrNote* next = n->next;
    QvrNote* before = sorted.first;
    for (; before != nullptr; before = before->next) {
      // The search stops at the first note that belongs after n. Sorting times 30, 20, 10 upwards
      // gives 30, then 20, 30, then 10, 20, 30. An equal key stops it as well, so of two equal
      // notes the one met later comes first.
      const int c = compareKeys(before, n, key);
      if (c == 0 || (ascending != 0 ? c > 0 : c < 0)) break;
    }
    insertBefore(&sorted, before, n);
    n = next;
  }
  // Only the two ends are copied back, as the temporary list never kept a count and the other
  // fields of the real list must survive.
  d->notes->first = sorted.first;
  d->notes->last = sorted.last;
}

}  // extern "C"
