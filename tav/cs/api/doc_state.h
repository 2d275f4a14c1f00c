// What a handle keeps for open documents, retrieval, notes and views, and
// what the document, note and view files of this folder share.
// Private to tav/cs/api.
#pragma once

#include <cstdint>
#include <mutex>

#include "tav/cs/api/doc_file_route.h"
#include "tav/cs/api/qvrcs_doc.h"

namespace ostrell::cs {

struct FolderNode;

struct DocState {
  // The handle's open documents, in opening order; other layers walk it
  // (freeing a hit clears the hit pointer of every document that used it).
  QvrOpenDoc* first = nullptr;
  QvrOpenDoc* last = nullptr;
  int32_t count = 0;
  // A document is opened on a worker thread while the window thread counts
  // and walks the open documents (its menus do on every update): linking,
  // unlinking, the count, and every step of a walk along the links are taken
  // under this lock. It is never held while anything else is called.
  mutable std::mutex listLock;

  // The running retrieval. ExitDataCallback may reach these from the exit's
  // own thread, but only while the call that set them runs.
  QvrDocDataFn dataCallback = nullptr;
  // The data callback's range callback, for a document's own data only.
  QvrDocRangeFn rangeCallback = nullptr;
  FolderNode* currentFolderNode = nullptr;
  QvrPageIndex* pageIndex = nullptr;     // the page index the data sink builds
  QvrReqRc parseRc = 0;                  // the last parse code
  uint32_t prefixLength = 0;             // bytes of page index ahead of the document
  uint32_t prefixConsumed = 0;
  bool prefixExpected = false;
  bool firstPiece = false;

  // The note adder: the document whose list it fills, and whether the note
  // goes first (a note the user just added).
  QvrOpenDoc* noteDoc = nullptr;
  bool addingNote = false;

  // The user's views, one entry per application the handle opened a
  // document of.
  QvrAppUserViews* viewsFirst = nullptr;
  QvrAppUserViews* viewsLast = nullptr;
  int32_t viewsCount = 0;
};

// The handle's document state; nullptr without a handle or memory.
DocState* docState(QvrHandle* handle, bool create = true);

// ---- Shared by the document, note and view files -------------------------------

// Entry points work on the document's or note's self; null has a null self.
inline QvrOpenDoc* selfOf(QvrOpenDoc* doc) { return doc != nullptr ? doc->self : nullptr; }
inline QvrNote* selfOf(QvrNote* note) { return note != nullptr ? note->self : nullptr; }

// A result of the severity and reason with the handle's inserts, and no
// server message; without a handle, without inserts.
inline QvrResult plainResult(QvrHandle* h, uint32_t severity, uint32_t reason) {
  return QvrResult{severity, reason, h != nullptr ? h->inserts : nullptr, 0, nullptr};
}

// A hit the search exit made: its document text starts with the marker.
bool isExitDocument(const QvrDocRecord* record);
// The exit's number of such a document (the first word of its QvrExitHit).
uint32_t exitDocumentNumber(const QvrDocRecord* record);

// Document type and viewer class of an application's data type letter.
void documentTypeOf(char dataType, char* docType, char* viewerClass);
// Steps of opening that read the application's option texts: display
// options and field layouts (matched against the folder), page identifiers.
void fillDisplayOptions(QvrOpenDoc* doc, const QvrFolder* folder);
bool pageIdentifiersWanted(const QvrAppInfo* app);
void freeFieldLayouts(QvrOpenDoc* doc);

// The note adder: makes a note of the record for the state's note document.
// nullptr when the graphic-note filter drops the record (it stays the
// caller's) or without memory.
QvrNote* addNoteToList(QvrHandle* handle, DocState& state, QvrServerNote* record);
// Frees every note of the list and the list.
void freeNoteList(QvrNoteList* list);

// The application's entry of the handle's user views, made at the end of
// the list when missing; nullptr without memory.
QvrAppUserViews* userViewsFor(QvrHandle* handle, DocState& state, QvrAppGroupInfo* group, QvrAppInfo* app);
// Drops the entries no open document points to (a closed and freed folder
// takes the application records away); all of them with everything set.
void releaseUserViews(DocState& state, bool everything);

// Logoff: closes every document and frees the user views.
void releaseDocState(QvrHandle* handle);

}  // namespace ostrell::cs
