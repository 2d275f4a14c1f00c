// Opening a hit as a document: the retrieval into the program's data
// callback with the page index of a large object split off on the way, the
// document's parts and resource group, the handle's list of open documents
// and closing them again.
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "tav/cs/api/doc_state.h"
#include "tav/cs/api/folder_node.h"
#include "tav/cs/api/handle_state.h"
#include "tav/cs/api/qvrcs_doc.h"
#include "tav/cs/api/qvrcs_hits.h"
#include "tav/cs/api/qvrcs_private.h"
#include "tav/cs/local/qvrsm.h"
#include "tav/cs/wire/qvrretrieve.h"

namespace ostrell::cs {
namespace {

constexpr int32_t kSummaryLineMax = 200;
// Bits of the folder's ANN_SEARCH byte that ask for the note flag with the document.
constexpr uint8_t kAnnSearchNoteFlags = 0x04 | 0x40;
constexpr char kNoConversion = 'N';

// Exit documents are the same when their numbers match, server documents when the request layer
// finds their locators equal. An exit document never equals a server document, and a missing
// record, group or locator counts as different.
bool sameDocumentByLocator(const QvrAppGroupInfo* ga, const QvrDocRecord* a, const QvrAppGroupInfo* gb,
                           const QvrDocRecord* b) {
  if (a == nullptr || b == nullptr) return false;
  const bool exitA = isExitDocument(a);
  if (exitA != isExitDocument(b)) return false;
  if (exitA) return exitDocumentNumber(a) == exitDocumentNumber(b);
  if (ga == nullptr || gb == nullptr || a->locator == nullptr || b->locator == nullptr) return false;
  return QvrReq_CompareLocators(ga, a->locator, gb, b->locator) == 0;
}

// ---- The data sink ----------------------------------------------------------

void toProgram(QvrHandle* h, DocState& st, const void* data, uint32_t length) {
  if (data == nullptr || length == 0 || st.dataCallback == nullptr) return;
  QvrFolder* folder = st.currentFolderNode != nullptr ? st.currentFolderNode->folder : nullptr;
  if (st.dataCallback(folder, data, length) == 0) QvrCs_CancelOperation(h);
}

// One piece of a document: the page-index prefix of a large object goes to
// the parser, whatever follows it to the program.
void takePiece(QvrHandle* h, const void* data, uint32_t length) {
  DocState* st = docState(h, false);
  if (st == nullptr || data == nullptr || length == 0) return;
  // Without a page index in front, each piece passes through unchanged. This is the path for
  // parts, resources, exit data and ordinary documents.
  if (!st->prefixExpected) {
    toProgram(h, *st, data, length);
    return;
  }
  // Once the index failed, the retrieval is being cancelled: what still
  // arrives is dropped, and the failure's code is kept for the result.
  if (st->parseRc != QVR_RC_OK) return;
  if (st->firstPiece) st->prefixConsumed = 0;
  // The prefix may be spread over several pieces or end inside one. With a prefix of 100 bytes and
  // pieces of 60 and 80, the first is parsed whole, and of the second 40 bytes are parsed and the
  // other 40 go to the program.
  const uint32_t remaining = st->prefixLength - st->prefixConsumed;
  const auto* bytes = static_cast<const uint8_t*>(data);
  QvrReqRc rc = QVR_RC_OK;
  if (remaining == 0) {
    toProgram(h, *st, data, length);
  } else if (remaining > length) {
    // The fourth argument marks the first piece for the parser, and the index under construction
    // is kept in the state between pieces.
    rc = QvrReq_ParsePageIndex(library().services, data, length, st->firstPiece ? 1 : 0, &st->pageIndex);
    st->prefixConsumed += length;
  } else {
    rc = QvrReq_ParsePageIndex(library().services, data, remaining, st->firstPiece ? 1 : 0, &st->pageIndex);
    st->prefixConsumed = st->prefixLength;
    // Document data is passed on only if the end of the index could be parsed, so the program gets
    // nothing from a document whose index is broken.
    if (rc == QVR_RC_OK && length > remaining) toProgram(h, *st, bytes + remaining, length - remaining);
  }
  // The code is kept because the cancellation below hides it; openDoc uses it to report the
  // parser's failure.
  st->parseRc = rc;
  if (rc != QVR_RC_OK) QvrCs_CancelOperation(h);
  st->firstPiece = false;
}

// The request layer's data callback; its cookie is the handle. The buffer
// always stays the request layer's.
int onDocumentData(void* cookie, void* buffer, uint32_t count) {
  // An exception must not reach the request layer, so it ends here. The answer is 1 in every case,
  // as stopping goes through QvrCs_CancelOperation and not through this value.
  try {
    takePiece(static_cast<QvrHandle*>(cookie), buffer, count);
  } catch (...) {
  }
  return 1;
}

// The program's file route: its data callback and the range callback that
// goes with it.
std::atomic<QvrDocDataFn> gRouteData{nullptr};
std::atomic<QvrDocRangeFn> gRouteRange{nullptr};

// The range callback is used only for a retrieval that runs with the very data callback it was
// registered with. Other callers of the library get their data in pieces.
QvrDocRangeFn rangeFor(QvrDocDataFn data) {
  return data != nullptr && data == gRouteData.load() ? gRouteRange.load() : nullptr;
}

// The storage manager's file route; its cookie is the handle, as the data
// sink's is. A range goes to the program only where a piece would have gone
// to it whole: never while the page index ahead of a large object's data is
// still being read, nor once it failed. A retrieval whose callback has no
// range callback is never offered one, so it looks at no file for it.
bool rangeWanted(const DocState* st) {
  if (st == nullptr || st->rangeCallback == nullptr || st->dataCallback == nullptr) return false;
  // With a page index expected, ranges are allowed only after a piece has arrived, the prefix is
  // used up and parsing went well. At 60 of 100 prefix bytes the answer is still no.
  return !st->prefixExpected || (!st->firstPiece && st->prefixConsumed >= st->prefixLength && st->parseRc == QVR_RC_OK);
}

int onDocumentRangeWanted(void* cookie) {
  return rangeWanted(docState(static_cast<QvrHandle*>(cookie), false)) ? 1 : 0;
}

// Offers the program a stretch of an open file and returns how many bytes it took. Zero means
// none, either because ranges are not wanted now or because the callback declined.
uint64_t onDocumentRange(void* cookie, int fd, uint64_t offset, uint64_t length) {
  auto* h = static_cast<QvrHandle*>(cookie);
  DocState* st = docState(h, false);
  if (!rangeWanted(st)) return 0;
  QvrFolder* folder = st->currentFolderNode != nullptr ? st->currentFolderNode->folder : nullptr;
  uint64_t taken = 0;
  if (st->rangeCallback(folder, fd, offset, length, &taken) == 0) QvrCs_CancelOperation(h);
  // The program's count is capped at the length offered, so it cannot claim more than there was.
  return std::min(taken, length);
}

// What the document exit feeds back through ExitDataCallback.
void onExitData(QvrHandle* h, const QvrExitData* data) {
  if (data != nullptr) takePiece(h, data->data, data->length);
}

// The slot holds the index of the retrieval in progress until a document takes it over. It is
// cleared after freeing so that neither the parser nor a later document meets the old pointer.
void dropSlotIndex(DocState& st) {
  QvrReq_FreePageIndex(st.pageIndex, 1);
  st.pageIndex = nullptr;
}

// The frame of one retrieval on the handle's session: the program's
// callback and folder for the sink, the forwarded yield, the busy flag and
// the handle as callback cookie.
class RetrievalRun {
 public:
  // The old cookie and busy mark are saved in the initialisers, before the body overwrites them.
  RetrievalRun(QvrHandle* h, DocState& st, FolderNode* node, QvrDocDataFn data, QvrYieldFn yield)
      : h_(h), st_(st), cookie_(h->session.callbackCookie), running_(h->requestRunning) {
    st_.dataCallback = data;
    // The range callback starts out empty. A caller that wants ranges must set it after creating
    // this object, as openDoc and QvrCs_RetrieveDocPart do.
    st_.rangeCallback = nullptr;
    st_.currentFolderNode = node;
    beginYieldForwarding(h_, yield);
    h_->session.callbackCookie = h_;
    h_->requestRunning = 1;
  }
  ~RetrievalRun() {
    // A call refused because another one runs leaves that one's mark alone.
    h_->requestRunning = running_;
    endYieldForwarding(h_);
    h_->session.callbackCookie = cookie_;
    // The prefix marks are cleared so that the next retrieval does not take its first bytes for a
    // page index.
    st_.prefixExpected = false;
    st_.firstPiece = false;
    st_.rangeCallback = nullptr;
  }
  // A copy would restore the session a second time, possibly in the middle of a later retrieval.
  RetrievalRun(const RetrievalRun&) = delete;
  RetrievalRun& operator=(const RetrievalRun&) = delete;

 private:
  QvrHandle* h_;
  DocState& st_;
  void* cookie_;
  uint8_t running_;
};

// ---- The resource-group cache ------------------------------------------------

QvrResGroupCache* findResourceGroup(int32_t agid, int32_t rid, const QvrServerEntry* server) {
  // Looks for an entry with the same application group, resource number and server. Servers are
  // compared by address, so the same entry object must be used when adding and when searching.
  Library& lib = library();
  Mutex2Lock lock;
  for (QvrResGroupCache* e = lib.resourceCacheFirst; e != nullptr; e = e->next) {
    // Entries marked by markResourceGroupFailed have a negative number and are passed over.
    if (e->resourceId >= 0 && e->agid == agid && e->resourceId == rid && e->server == server) return e;
  }
  return nullptr;
}

// The entry stays in the cache list, because documents may already point to it; the number -1 only
// keeps later searches from finding it.
void markResourceGroupFailed(QvrResGroupCache* entry) {
  Mutex2Lock lock;
  entry->resourceId = -1;
}

// Lets a unique_ptr return the fetched resource record to the request layer on each way out of
// openDoc.
struct ResourceInfoFree {
  void operator()(QvrResourceInfo* r) const { QvrReq_FreeResourceInfo(r); }
};

// ---- Making and freeing the record --------------------------------------------

bool isTextField(char type) { return type == 'S' || type == 'T'; }

// Releases the document's own strings. Only text fields own memory, and the group's field table
// tells which they are, so the group must still exist when a document is closed.
void freeValueCopies(QvrOpenDoc* d) {
  if (d->doc.values != nullptr && d->group != nullptr && d->group->fields != nullptr) {
    for (uint16_t i = 0; i < d->group->fieldCount; ++i) {
      if (isTextField(d->group->fields[i].type)) std::free(d->doc.values[i].s);
    }
  }
  std::free(d->doc.values);
  d->doc.values = nullptr;
  std::free(d->locator.objText);
  d->locator.objText = nullptr;
}

// The private copies of the hit's record: header, locator and values.
bool copyHitRecord(QvrOpenDoc* d, const QvrHit* hit) {
  // The struct copy brings along pointers that belong to the hit, so values and locator are
  // redirected at once to the document's own storage.
  d->doc = *hit->doc;
  d->doc.values = nullptr;
  d->doc.locator = &d->locator;
  if (hit->doc->locator != nullptr) {
    d->locator = *hit->doc->locator;
    // The pointer is cleared before strdup so that a failed copy leaves null here and not the
    // hit's string, which freeValueCopies would free.
    d->locator.objText = nullptr;
    if (hit->doc->locator->objText != nullptr) {
      d->locator.objText = strdup(hit->doc->locator->objText);
      if (d->locator.objText == nullptr) return false;
    }
  }
  const uint16_t fields = d->group->fieldCount;
  // A hit without values, or a group without fields, is a complete copy already, and values stays
  // null.
  if (hit->doc->values == nullptr || fields == 0) return true;
  d->doc.values = static_cast<QvrValue*>(std::calloc(fields, sizeof(QvrValue)));
  if (d->doc.values == nullptr) return false;
  std::memcpy(d->doc.values, hit->doc->values, fields * sizeof(QvrValue));
  for (uint16_t i = 0; i < fields; ++i) {
    // Other field types hold their value in place and are finished with the block copy; text
    // fields need a string of their own.
    if (d->group->fields == nullptr || !isTextField(d->group->fields[i].type)) continue;
    const char* text = hit->doc->values[i].s;
    d->doc.values[i].s = nullptr;
    if (text != nullptr && (d->doc.values[i].s = strdup(text)) == nullptr) return false;
  }
  return true;
}

// Takes the document out under the list lock and clears its links, so it no longer leads to its
// old neighbours.
void unlinkDoc(DocState& st, QvrOpenDoc* d) {
  std::lock_guard lock(st.listLock);
  (d->previous != nullptr ? d->previous->next : st.first) = d->next;
  (d->next != nullptr ? d->next->previous : st.last) = d->previous;
  d->previous = d->next = nullptr;
  --st.count;
}

// New documents go to the end, so the list runs from the earliest opened to the latest.
void linkDoc(DocState& st, QvrOpenDoc* d) {
  std::lock_guard lock(st.listLock);
  d->previous = st.last;
  d->next = nullptr;
  (st.last != nullptr ? st.last->next : st.first) = d;
  st.last = d;
  ++st.count;
}

// Retrieves first and builds the record afterwards, so a failed retrieval leaves no document
// behind. The caller's pointer is set only at the very end, and after a retrieval each failure
// path also drops the page index left in the slot.
QvrResult openDoc(QvrHandle* h, DocState& st, QvrFolder* folder, QvrHit* hit, QvrOpenDoc** out, bool noRetrieve,
                  bool asLineData, QvrDocDataFn data, QvrYieldFn yield) {
  Library& lib = library();
  QvrAppGroupInfo* group = hit->group;
  QvrAppInfo* app = hit->app;
  auto* node = static_cast<FolderNode*>(folder->node);
  const QvrDocLocator* locator = hit->doc->locator;
  const bool exitDoc = isExitDocument(hit->doc);

  // 1. The resource group: from the cache, else its record from the server.
  QvrResGroupCache* cached = nullptr;
  std::unique_ptr<QvrResourceInfo, ResourceInfoFree> fetched;
  const QvrResourceInfo* resource = nullptr;
  // Resource number 0 means the document names no resource group, and both the cache and the
  // server are left alone.
  if (locator != nullptr && locator->rid != 0) {
    cached = findResourceGroup(static_cast<int32_t>(group->agid), locator->rid, h->serverEntry);
    if (cached != nullptr) {
      resource = &cached->locator;
    } else {
      QvrResourceInfo* info = nullptr;
      const QvrReqRc rc = QvrReq_GetResourceInfo(&h->session, static_cast<int32_t>(group->agid), locator->rid, &info);
      fetched.reset(info);
      if (rc != QVR_RC_OK) return QvrCs_MakeResult(h, rc, QVR_OP_RETRIEVE);
      if (info == nullptr) return QvrCs_MakeResult(h, QVR_RC_FAILURE, QVR_OP_RETRIEVE);
      resource = info;
    }
  }
  // The request and the new document work on this copy, so the cache's own record is not handed to
  // the call.
  QvrResourceInfo resourceCopy{};
  if (resource != nullptr) resourceCopy = *resource;

  // 2. The document's data.
  if (!noRetrieve && !exitDoc) {
    QvrStorageSetInfo* set = storageSetForGroup(h, group);
    // An index still in the slot from an earlier retrieval must go before the parser starts a new
    // one there.
    dropSlotIndex(st);
    st.parseRc = QVR_RC_OK;
    st.prefixLength = locator != nullptr ? locator->len : 0;
    st.prefixConsumed = 0;
    const QvrFolderInfo* def = node != nullptr ? node->definition : nullptr;
    // Both bits must be set in the folder's byte: 0x04 alone gives 'N', 0x44 gives 'Y'. The
    // library setting can turn the request for note flags off altogether.
    const char notes =
        lib.useNoteFlags != 0 && def != nullptr && (def->annSearch & kAnnSearchNoteFlags) == kAnnSearchNoteFlags ? 'Y'
                                                                                                                : 'N';
    // Line data overrides the application's document type; without an application the view is 'N'.
    const char view = asLineData ? 'L' : (app != nullptr ? app->docType : 'N');
    QvrResult r{};
    {
      RetrievalRun run(h, st, node, data, yield);
      // These three must follow the creation of run, whose constructor clears the range callback,
      // and come before the request, whose first piece already depends on them.
      st.rangeCallback = rangeFor(data);
      st.prefixExpected = QvrReq_IsLargeObject(locator) != 0;
      st.firstPiece = true;
      const QvrRetrieveDocCall call{&h->session, group, app,       set, hit->doc, resource != nullptr ? &resourceCopy : nullptr,
                                    view,        kNoConversion,   notes, &onDocumentData, nullptr, 0};
      const QvrReqRc rc = QvrReq_RetrieveDocFromNode(&call);
      r = QvrCs_MakeResult(h, rc, QVR_OP_RETRIEVE);
      // When the index cannot be parsed, takePiece cancels the retrieval, so the request reports
      // only a cancellation. The parser's own code replaces it. This has to happen inside the
      // block, since the end of run clears prefixExpected.
      if (st.prefixExpected && r.severity == QVR_SEV_CANCELLED && st.parseRc != QVR_RC_OK) {
        r = QvrCs_MakeResult(h, st.parseRc, QVR_OP_RETRIEVE);
      }
    }
    if (r.severity == QVR_SEV_WARNING) {
      // The document is not available: the message names it by its summary line.
      h->exitText[0] = '\0';
      QvrCs_FormatHitLine(h, folder, hit, h->exitText, kSummaryLineMax);
      // The insert stores the address of the handle's buffer, not a copy, so the message text is
      // good only until exitText is written again.
      h->inserts[0] = QvrInsert{reinterpret_cast<uintptr_t>(h->exitText), QVR_INSERT_TEXT};
    }
    // A warning ends the opening as well: only an OK retrieval goes on to build a document.
    if (r.severity != QVR_SEV_OK) {
      dropSlotIndex(st);
      return r;
    }
  } else if (!noRetrieve && lib.exits.openDoc != nullptr) {
    // No RetrievalRun is used for the exit, so the fields that takePiece reads are set by hand.
    // The prefix mark must be off, because exit data goes to the program whole.
    st.dataCallback = data;
    st.currentFolderNode = node;
    st.prefixExpected = false;
    // The exit feeds its data back through ExitDataCallback, which hands it here.
    const auto savedSink = lib.sinks.data;
    lib.sinks.data = &onExitData;
    auto refusal = callOpenDocExit(h, exitDocumentNumber(hit->doc), yield);
    lib.sinks.data = savedSink;
    // An exit that gives no result, or an OK one, lets the opening go on; any other result is
    // returned as it is.
    if (refusal && refusal->severity != QVR_SEV_OK) return *refusal;
  }

  // 3. An open copy of the same document shares its notes (and, without a
  // retrieval of its own, its page index).
  QvrOpenDoc* copy = QvrCs_FindOpenDocForHit(h, hit);

  // 4. The record.
  auto* d = static_cast<QvrOpenDoc*>(std::calloc(1, sizeof(QvrOpenDoc)));
  if (d == nullptr) {
    if (!noRetrieve) dropSlotIndex(st);
    return QvrCs_MakeResult(h, QVR_RC_NO_MEMORY, QVR_OP_RETRIEVE);
  }
  // The record comes zeroed from calloc, so pointers not set below are null and the clean-up on
  // failure can rely on that.
  d->self = d;
  d->hit = hit;
  d->groupIndex = hit->groupIndex;
  d->group = group;
  d->app = app;
  d->openFolder = node;
  d->handle = h;
  if (!copyHitRecord(d, hit)) {
    freeValueCopies(d);
    std::free(d);
    if (!noRetrieve) dropSlotIndex(st);
    return QvrCs_MakeResult(h, QVR_RC_NO_MEMORY, QVR_OP_RETRIEVE);
  }
  if (copy != nullptr) {
    // From here on two documents own one note list, and QvrCs_CloseDoc frees it with the last of
    // them. The flag comes from the copy because the hit's may be older.
    d->notes = copy->notes;
    d->locator.annot = copy->locator.annot;
  } else {
    d->notes = static_cast<QvrNoteList*>(std::calloc(1, sizeof(QvrNoteList)));
    if (d->notes == nullptr) {
      freeValueCopies(d);
      std::free(d);
      if (!noRetrieve) dropSlotIndex(st);
      return QvrCs_MakeResult(h, QVR_RC_NO_MEMORY, QVR_OP_RETRIEVE);
    }
  }

  // 5. The page index.
  if (noRetrieve) {
    // A shared index is borrowed in the same way: closing frees it only when no other open
    // document points to it.
    d->pageIndex = copy != nullptr ? copy->pageIndex : nullptr;
  } else {
    d->pageIndex = st.pageIndex;
    // The index now belongs to the document. Clearing the slot keeps the next dropSlotIndex from
    // freeing it.
    st.pageIndex = nullptr;
  }
  // 6. The page-index walk starts before the first item.
  d->groupCursor = 0;
  d->itemCursor = -1;
  d->asLineData = asLineData ? 1 : 0;
  // 7., 8. What the application says about showing it.
  documentTypeOf(app != nullptr ? app->docType : 0, &d->docType, &d->viewerClass);
  fillDisplayOptions(d, folder);
  // 9. The user's views of the application.
  d->userViews = userViewsFor(h, st, group, app);
  // 10. Resources.
  if (resource != nullptr) {
    d->resourceLocator = resourceCopy;
    // Only viewer class 'A' uses resources. For other classes the locator is kept but
    // QvrCs_RetrieveDocResources has nothing to do.
    d->hasResources = d->viewerClass == 'A' ? 1 : 0;
    if (d->hasResources != 0) {
      // The cache is searched again if the first look found nothing, as the group may have been
      // added during the retrieval. If it is still missing, the pointer stays null and
      // QvrCs_RetrieveDocResources will fetch it.
      d->resourceGroup = cached != nullptr ? cached
                                           : findResourceGroup(static_cast<int32_t>(group->agid), locator->rid,
                                                               h->serverEntry);
    }
  }
  // 11. The view in force.
  d->appName = app != nullptr ? app->name : nullptr;
  if (lib.selectDefaultView != 0) {
    QvrCs_SelectDefaultView(d, nullptr, 0);
  } else {
    QvrCs_ClearView(d, nullptr);
  }
  // 12. Parts and page identifiers.
  const QvrPageIndex* index = d->pageIndex;
  if (index != nullptr) {
    d->partCount = static_cast<int32_t>(index->partCount);
    d->pagesPerPart = static_cast<int32_t>(index->pagesPerPart);
    // All parts but the last are full. With 250 pages, 100 to a part and 3 parts, the last has 250
    // - 100 * 2 = 50 pages.
    d->pagesInLastPart =
        d->partCount > 0 ? static_cast<int32_t>(index->totalPages) - d->pagesPerPart * (d->partCount - 1) : 0;
  } else {
    // Without an index the document is a single part, which makes QvrCs_RetrieveDocPart refuse
    // every part number.
    d->partCount = 1;
  }
  d->pageIds = (index == nullptr || index->entryCount >= 1) && pageIdentifiersWanted(app) ? 1 : 0;

  // Linking comes last, so other calls that walk the list find only finished documents, and the
  // search for an open copy above could not meet this one.
  linkDoc(st, d);
  *out = d;
  return QvrCs_MakeResult(h, QVR_RC_OK, QVR_OP_NONE);
}

}  // namespace

// With create false the result may be null, which callers treat as a handle that has no open
// documents.
DocState* docState(QvrHandle* handle, bool create) {
  HandleState* state = handleState(handle, create);
  return state != nullptr ? &state->docs : nullptr;
}

// Records from the search exit are recognised by a marker at the start of docText.
bool isExitDocument(const QvrDocRecord* record) {
  return record != nullptr && std::memcmp(record->docText, QVR_EXIT_HIT_MARKER, QVR_EXIT_HIT_MARKER_SIZE) == 0;
}

// Behind the marker lie the bytes of a pointer to the exit's hit. The caller must have checked
// isExitDocument first, and the hit must still exist, because its number is read anew on each
// call.
uint32_t exitDocumentNumber(const QvrDocRecord* record) {
  const QvrExitHit* hit = nullptr;
  static_assert(QVR_EXIT_HIT_MARKER_SIZE + sizeof hit <= sizeof record->docText);
  // The pointer's bytes follow the marker directly and may not be aligned, so they are copied out
  // and not read in place.
  std::memcpy(&hit, record->docText + QVR_EXIT_HIT_MARKER_SIZE, sizeof hit);
  return hit != nullptr ? hit->docNumber : 0;
}

// The documents are closed first because closing them still needs the list and its lock, and
// because they refer to the user views released last.
void releaseDocState(QvrHandle* handle) {
  DocState* st = docState(handle, false);
  if (st == nullptr) return;
  QvrCs_CloseAllDocs(handle);
  dropSlotIndex(*st);
  releaseUserViews(*st, true);
}

}  // namespace ostrell::cs

using namespace ostrell::cs;

extern "C" {

void QvrCs_SetDocFileRoute(QvrDocDataFn data, QvrDocRangeFn range) {
  // Without a range callback the data callback is dropped too, so rangeFor matches nothing and the
  // storage manager's route is taken out with it.
  gRouteData.store(range != nullptr ? data : nullptr);
  gRouteRange.store(range);
  if (range != nullptr) {
    QvrSm_SetFileRoute(&onDocumentData, &onDocumentRange, &onDocumentRangeWanted);
  } else {
    QvrSm_SetFileRoute(nullptr, nullptr, nullptr);
  }
}

QvrResult QvrCs_OpenDoc(QvrHandle* handle, QvrFolder* folder, QvrHit* hit, QvrOpenDoc** out, uint8_t noRetrieve,
                        uint8_t asLineData, QvrDocDataFn data, QvrYieldFn yield) {
  // The result is cleared before the checks, so it is null after each failure.
  if (out != nullptr) *out = nullptr;
  QvrHandle* h = self(handle);
  QvrHit* theHit = hit != nullptr ? hit->self : nullptr;
  if (h == nullptr || out == nullptr || folder == nullptr || theHit == nullptr || theHit->doc == nullptr ||
      theHit->group == nullptr) {
    return QvrCs_MakeResult(h, QVR_RC_FAILURE, QVR_OP_RETRIEVE);
  }
  try {
    DocState* st = docState(h);
    if (st == nullptr) return QvrCs_MakeResult(h, QVR_RC_NO_MEMORY, QVR_OP_RETRIEVE);
    // The checks above guarantee openDoc a folder, a record and a group, which it uses without
    // testing them. An exception from it is reported as lack of memory.
    return openDoc(h, *st, folder, theHit, out, noRetrieve != 0, asLineData != 0, data, yield);
  } catch (...) {
    return QvrCs_MakeResult(h, QVR_RC_NO_MEMORY, QVR_OP_RETRIEVE);
  }
}

QvrResult QvrCs_RetrieveDocPart(QvrOpenDoc* doc, int32_t part, QvrDocDataFn data, QvrYieldFn yield) {
  QvrOpenDoc* d = selfOf(doc);
  if (d == nullptr) return QvrCs_MakeResult(nullptr, QVR_RC_FAILURE, QVR_OP_RETRIEVE);
  QvrHandle* h = d->handle;
  // Part 0 is not served here. With three parts, 1 and 2 are accepted while 0 and 3 are refused.
  if (part < 1 || part >= d->partCount || d->pageIndex == nullptr) {
    return plainResult(h, QVR_SEV_ERROR, QVR_REASON_BAD_PART);
  }
  try {
    DocState* st = docState(h);
    if (st == nullptr) return QvrCs_MakeResult(h, QVR_RC_NO_MEMORY, QVR_OP_RETRIEVE);
    QvrStorageSetInfo* set = storageSetForGroup(h, d->group);
    const char view = d->asLineData != 0 ? 'L' : (d->app != nullptr ? d->app->docType : 'N');
    RetrievalRun run(h, *st, static_cast<FolderNode*>(d->openFolder), data, yield);
    // A part's own data carries no page index: the sink passes it all on.
    st->prefixExpected = false;
    // Set after run, whose constructor empties it; a part may be handed over as a file range like
    // a whole document.
    st->rangeCallback = rangeFor(data);
    const QvrRetrieveDocCall call{&h->session,    d->group,     d->app,          set,
                                  &d->doc,        d->hasResources != 0 ? &d->resourceLocator : nullptr,
                                  view,           kNoConversion, 'N',            &onDocumentData,
                                  d->pageIndex,   static_cast<uint32_t>(part)};
    return QvrCs_MakeResult(h, QvrReq_RetrieveDocFromNode(&call), QVR_OP_RETRIEVE);
  } catch (...) {
    return QvrCs_MakeResult(h, QVR_RC_NO_MEMORY, QVR_OP_RETRIEVE);
  }
}

QvrResult QvrCs_RetrieveDocResources(QvrOpenDoc* doc, QvrDocDataFn data, QvrYieldFn yield) {
  QvrOpenDoc* d = selfOf(doc);
  if (d == nullptr) return QvrCs_MakeResult(nullptr, QVR_RC_FAILURE, QVR_OP_RESOURCES);
  QvrHandle* h = d->handle;
  // With no resources, or with a group already in the cache, there is nothing to fetch and the
  // call succeeds without calling the program's callback.
  if (d->hasResources == 0 || d->resourceGroup != nullptr) return QvrCs_MakeResult(h, QVR_RC_OK, QVR_OP_NONE);
  try {
    DocState* st = docState(h);
    if (st == nullptr) return QvrCs_MakeResult(h, QVR_RC_NO_MEMORY, QVR_OP_RESOURCES);
    // The entry must be filed under the server object that later searches compare with. It is made
    // from the session's name only if the handle has none yet.
    QvrServerEntry* server = h->serverEntry != nullptr ? h->serverEntry : addServerName(h->session.serverName);
    QvrResGroupCache* entry =
        appendResourceGroup(static_cast<int32_t>(d->group->agid), d->locator.rid, server, d->resourceLocator);
    if (entry == nullptr) return QvrCs_MakeResult(h, QVR_RC_NO_MEMORY, QVR_OP_RESOURCES);
    // The entry is attached before the retrieval, so a second call for this document returns at
    // once.
    d->resourceGroup = entry;
    QvrStorageSetInfo* set = storageSetForGroup(h, d->group);
    QvrResourceInfo resource = d->resourceLocator;
    QvrReqRc rc;
    {
      RetrievalRun run(h, *st, static_cast<FolderNode*>(d->openFolder), data, yield);
      // No range callback is set in this run, so resource data reaches the program in pieces.
      st->prefixExpected = false;
      rc = QvrReq_RetrieveResourceFromNode(&h->session, d->group, set, kNoConversion, &resource, &onDocumentData);
    }
    // A group that could not be fetched is never offered again; this
    // document keeps it and does not try again either.
    if (rc != QVR_RC_OK) markResourceGroupFailed(entry);
    return QvrCs_MakeResult(h, rc, QVR_OP_RESOURCES);
  } catch (...) {
    return QvrCs_MakeResult(h, QVR_RC_NO_MEMORY, QVR_OP_RESOURCES);
  }
}

void QvrCs_CloseDoc(QvrOpenDoc* doc) {
  QvrOpenDoc* d = selfOf(doc);
  if (d == nullptr) return;
  QvrHandle* h = d->handle;
  DocState* st = docState(h, false);
  // The document leaves the list first, so the searches below for other users of its index and
  // notes cannot find the document itself.
  if (st != nullptr) unlinkDoc(*st, d);
  freeValueCopies(d);
  if (d->pageIndex != nullptr) {
    bool shared = false;
    if (st != nullptr) {
      std::lock_guard lock(st->listLock);
      // An index borrowed by a document opened without retrieval is the same pointer. It is freed
      // only when no listed document holds it any more.
      for (QvrOpenDoc* o = st->first; o != nullptr && !shared; o = o->next) shared = o->pageIndex == d->pageIndex;
    }
    if (!shared) QvrReq_FreePageIndex(d->pageIndex, 1);
    d->pageIndex = nullptr;
  }
  // At this point the hook still sees the notes, but the field values and the page index are
  // already gone.
  if (QvrDocClosedHook hook = library().hooks.docClosed) hook(d);
  if (d->notes != nullptr) {
    QvrOpenDoc* other = nullptr;
    if (st != nullptr) {
      std::lock_guard lock(st->listLock);
      for (QvrOpenDoc* o = st->first; o != nullptr && other == nullptr; o = o->next) {
        if (o->notes == d->notes) other = o;
      }
    }
    if (other != nullptr) {
      // The notes live on in the other copy. Their doc pointer must move there, because moving,
      // updating and deleting a note all go through it and would otherwise use freed memory.
      for (QvrNote* n = d->notes->first; n != nullptr; n = n->next) {
        if (n->doc == d) n->doc = other;
      }
    } else {
      freeNoteList(d->notes);
    }
    d->notes = nullptr;
  }
  // addNoteToList takes its target from here, so the pointer must not outlast the document.
  if (st != nullptr && st->noteDoc == d) st->noteDoc = nullptr;
  freeFieldLayouts(d);
  // The number is read out of the record, so the exit has to be told before the record is freed.
  if (isExitDocument(&d->doc)) callCloseDocExit(exitDocumentNumber(&d->doc));
  d->self = nullptr;
  std::free(d);
}

void QvrCs_CloseFolderDocs(QvrHandle* handle, QvrFolder* folder) {
  DocState* st = docState(self(handle), false);
  if (st == nullptr || folder == nullptr) return;
  QvrOpenDoc* d = QvrCs_GetFirstOpenDoc(handle);
  while (d != nullptr) {
    // The successor is fetched before closing, which would free the node it is read from.
    QvrOpenDoc* next = QvrCs_GetNextOpenDoc(d);
    if (d->openFolder == folder->node) QvrCs_CloseDoc(d);
    d = next;
  }
}

void QvrCs_CloseAllDocs(QvrHandle* handle) {
  DocState* st = docState(self(handle), false);
  if (st == nullptr) return;
  while (QvrOpenDoc* d = QvrCs_GetFirstOpenDoc(handle)) QvrCs_CloseDoc(d);
}

int32_t QvrCs_GetOpenDocCount(QvrHandle* handle) {
  DocState* st = docState(self(handle), false);
  if (st == nullptr) return 0;
  std::lock_guard lock(st->listLock);
  return st->count;
}

// The lock covers only the reading of the pointer. The document itself stays valid until it is
// closed, which callers have to keep in mind.
QvrOpenDoc* QvrCs_GetFirstOpenDoc(QvrHandle* handle) {
  DocState* st = docState(self(handle), false);
  if (st == nullptr) return nullptr;
  std::lock_guard lock(st->listLock);
  return st->first;
}

QvrOpenDoc* QvrCs_GetLastOpenDoc(QvrHandle* handle) {
  DocState* st = docState(self(handle), false);
  if (st == nullptr) return nullptr;
  std::lock_guard lock(st->listLock);
  return st->last;
}

namespace {

// A neighbour along the handle's list, read under the list's lock.
QvrOpenDoc* neighbour(QvrOpenDoc* doc, bool next) {
  // A handle without document state has no lock to take, and the links are then read directly.
  QvrOpenDoc* d = selfOf(doc);
  if (d == nullptr) return nullptr;
  DocState* st = docState(d->handle, false);
  if (st == nullptr) return next ? d->next : d->previous;
  std::lock_guard lock(st->listLock);
  return next ? d->next : d->previous;
}

}  // namespace

QvrOpenDoc* QvrCs_GetNextOpenDoc(QvrOpenDoc* doc) { return neighbour(doc, true); }

QvrOpenDoc* QvrCs_GetPrevOpenDoc(QvrOpenDoc* doc) { return neighbour(doc, false); }

QvrFolder* QvrCs_GetDocFolder(QvrOpenDoc* doc) {
  QvrOpenDoc* d = selfOf(doc);
  // The document remembers the folder's node, and the folder is looked up through it at each call;
  // without a node the answer is null.
  const auto* node = d != nullptr ? static_cast<const FolderNode*>(d->openFolder) : nullptr;
  return node != nullptr ? node->folder : nullptr;
}

QvrHit* QvrCs_GetDocHit(QvrOpenDoc* doc) {
  QvrOpenDoc* d = selfOf(doc);
  return d != nullptr ? d->hit : nullptr;
}

int QvrCs_DocHasPageIndex(QvrOpenDoc* doc) {
  QvrOpenDoc* d = selfOf(doc);
  return d != nullptr && d->pageIndex != nullptr ? 1 : 0;
}

// Returns the earliest opened copy of the hit's document, comparing under the list lock. openDoc
// uses it to share notes and page index, QvrCs_GetHitNoteState to find a note flag.
QvrOpenDoc* QvrCs_FindOpenDocForHit(QvrHandle* handle, QvrHit* hit) {
  DocState* st = docState(self(handle), false);
  QvrHit* theHit = hit != nullptr ? hit->self : nullptr;
  if (st == nullptr || theHit == nullptr) return nullptr;
  std::lock_guard lock(st->listLock);
  for (QvrOpenDoc* d = st->first; d != nullptr; d = d->next) {
    if (d->noReuse == 0 && sameDocumentByLocator(d->group, &d->doc, theHit->group, theHit->doc)) return d;
  }
  return nullptr;
}

// Affects later openings only: notes or an index already shared with other copies stay shared.
void QvrCs_ExcludeDocFromReuse(QvrOpenDoc* doc) {
  QvrOpenDoc* d = selfOf(doc);
  if (d != nullptr) d->noReuse = 1;
}

}  // extern "C"
