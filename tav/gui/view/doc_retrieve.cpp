// The retrieval workers and their state per folder, the segment tables of
// the view record, its release and the temporary document files.
#include "tav/gui/view/doc_retrieve.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <wx/aui/tabmdi.h>
#include <wx/button.h>
#include <wx/window.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "tav/cs/api/doc_file_route.h"
#include "tav/cs/api/qvrcs_doc.h"
#include "tav/cs/api/qvrcs_hits.h"
#include "tav/cs/api/qvrcs_print.h"
#include "tav/cs/os/qvros.h"
#include "tav/gui/engines/iface/doc_engine.h"
#include "tav/gui/engines/iface/gui_docview.h"
#include "tav/gui/env/app_state.h"
#include "tav/gui/env/globals.h"
#include "tav/gui/env/logon.h"
#include "tav/gui/env/message.h"
#include "tav/gui/view/view_host.h"

namespace ids = gui_ids;

namespace {

QvrHandle* session() { return GuiLogon().session; }

// Copies into a malloc buffer because the record's strings are released with std::free. Returns
// null when memory runs out, which the callers check.
char* copyText(const std::string& text) {
  char* out = static_cast<char*>(std::malloc(text.size() + 1));
  if (out != nullptr) std::memcpy(out, text.c_str(), text.size() + 1);
  return out;
}

void removeFile(const std::string& path) {
  if (!path.empty()) ::unlink(path.c_str());
}

// Blocks before the last are full; only the last may be shorter, so loops over a block must take
// their bound from here and not from kGuiSegBlockSize.
int blockSize(const GuiDocView* record, int block) {
  return block == record->blockCount - 1 ? record->lastBlockSize : kGuiSegBlockSize;
}

// The one bounds check for the segment tables. If the last block holds a single entry, slot 0 of
// it passes and slot 1 is refused, although other blocks have more slots.
bool inRange(const GuiDocView* record, int index) {
  if (record == nullptr || index < 0) return false;
  const int block = GuiSegBlock(index);
  return block < record->blockCount && GuiSegSlot(index) < blockSize(record, block);
}

// Null stands alike for a missing table, an index out of range, a block not allocated yet and an
// empty slot, so callers can only tell "nothing stored here".
template <typename T>
T getEntry(T* const* table, const GuiDocView* record, int index) {
  if (table == nullptr || !inRange(record, index)) return nullptr;
  T* block = table[GuiSegBlock(index)];
  return block != nullptr ? block[GuiSegSlot(index)] : nullptr;
}

// Stores an entry, allocating its block at the first write. The previous value is overwritten
// without being freed, and null is returned when nothing was stored, in which case the caller
// still owns the entry.
template <typename T>
T* setEntry(GuiDocView* record, T** table, int index, T entry) {
  if (table == nullptr || !inRange(record, index)) return nullptr;
  const int b = GuiSegBlock(index);
  if (table[b] == nullptr) {
    // The block must start zeroed, since a null slot is what marks a segment as not fetched or not
    // opened.
    table[b] = static_cast<T*>(std::calloc(static_cast<size_t>(blockSize(record, b)), sizeof(T)));
    if (table[b] == nullptr) return nullptr;
  }
  T* slot = &table[b][GuiSegSlot(index)];
  *slot = entry;
  return slot;
}

// Block count and last block size from the document's part count (a
// document without parts is one part).
void sizeTables(GuiDocView* record) {
  // With kGuiSegBlockSize + 1 parts this gives two blocks, the last holding 1 entry; with exactly
  // kGuiSegBlockSize parts it gives one full block. A count below 1 is raised to 1, so block 0
  // always has at least one slot.
  int32_t parts = record->document != nullptr ? record->document->partCount : 1;
  if (parts < 1) parts = 1;
  record->blockCount = (parts - 1) / kGuiSegBlockSize + 1;
  record->lastBlockSize = parts - kGuiSegBlockSize * (record->blockCount - 1);
}

// Allocates the block array and block 0 only; setEntry adds the others when needed. The record's
// block counts must have been set by sizeTables before.
template <typename T>
T** makeTable(GuiDocView* record) {
  auto** table = static_cast<T**>(std::calloc(static_cast<size_t>(record->blockCount), sizeof(T*)));
  if (table == nullptr) return nullptr;
  table[0] = static_cast<T*>(std::calloc(static_cast<size_t>(blockSize(record, 0)), sizeof(T)));
  if (table[0] == nullptr) {
    std::free(table);
    return nullptr;
  }
  return table;
}

// The running retrieval of each folder, kept apart from any window so that
// a segment is fetched for a document whatever holds it. The workers look
// their folder up while the GUI thread may add another.
std::mutex& retrievalsMutex() {
  static std::mutex mutex;
  return mutex;
}

// The states are held by pointer, so a state keeps its address while other folders are added or
// removed.
std::map<QvrFolder*, std::unique_ptr<GuiRetrievalState>>& retrievals() {
  static std::map<QvrFolder*, std::unique_ptr<GuiRetrievalState>> states;
  return states;
}

}  // namespace

// ---- Temporary document files

std::string GuiTempFileName(char letter, int number) {
  // The program's own extension: the first program alive on the folders
  // sweeps only the files of its kind.
  char name[64];
  // Letter D, number 3 and process id 4660 give "D3-1234" before the extension. The process id in
  // hexadecimal keeps programs running at the same time from choosing the same name.
  std::snprintf(name, sizeof name, "%c%d-%x", letter, number, static_cast<unsigned>(::getpid()));
  return name + GuiGlobals().tempExtension;
}

std::string GuiNextTempFile(char letter) {
  GuiClientGlobals& g = GuiGlobals();
  switch (letter) {
    case 'R': {
      std::lock_guard<std::mutex> lock(g.tempFileMutex);
      return g.resourceFolder + GuiTempFileName('R', g.resourceFileCounter++);
    }
    case 'P': return g.printFolder + GuiTempFileName('P', g.printFileCounter++);
    case 'I': return g.dataFolder + GuiTempFileName('I', g.overlayFileCounter++);
    default: return g.dataFolder + GuiTempFileName('D', g.dataFileCounter++);
  }
}

FILE* GuiCreateTempFile(const std::string& path) {
  // O_EXCL makes the call fail when the name already exists, so an existing file is never
  // overwritten, and mode 0600 keeps the document's data from other users.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  FILE* file = ::fdopen(fd, "wb");
  if (file == nullptr) {
    ::close(fd);
    ::unlink(path.c_str());
  }
  return file;
}

// ---- The view record

GuiDocView* GuiDocViewOf(QvrOpenDoc* doc) { return doc != nullptr ? static_cast<GuiDocView*>(doc->userData) : nullptr; }

char* GuiSegTableGet(char** const* table, const GuiDocView* record, int index) {
  return getEntry<char*>(table, record, index);
}
void* GuiSegTableGet(void** const* table, const GuiDocView* record, int index) {
  return getEntry<void*>(table, record, index);
}
char** GuiSegTableSet(GuiDocView* record, char*** table, int index, char* entry) {
  return setEntry<char*>(record, table, index, entry);
}
void** GuiSegTableSet(GuiDocView* record, void*** table, int index, void* entry) {
  return setEntry<void*>(record, table, index, entry);
}

// Sizes and creates the path table and the record's mutex. On failure the parts already made stay
// in the record, where GuiReleaseDocView frees them.
bool GuiInitSegmentTable(GuiDocView* record) {
  if (record == nullptr) return false;
  sizeTables(record);
  record->segmentPaths = makeTable<char*>(record);
  if (record->segmentPaths == nullptr) return false;
  // Slot 0 gets a copy of its own because GuiReleaseDocView frees both dataPath and the table's
  // entries. With the slot filled, GuiFetchDocSegment reports segment 0 as present without
  // retrieving it.
  record->segmentPaths[0][0] = copyText(record->dataPath != nullptr ? record->dataPath : "");
  record->mutex = QvrOs_CreateMutex();
  return record->segmentPaths[0][0] != nullptr && record->mutex != nullptr;
}

bool GuiInitSegmentDocTable(GuiDocView* record) {
  if (record == nullptr) return false;
  // Sizes are computed only if GuiInitSegmentTable has not done so, which keeps the path and
  // handle tables on the same block layout.
  if (record->blockCount <= 0) sizeTables(record);
  record->segmentHandles = makeTable<void*>(record);
  return record->segmentHandles != nullptr;
}

// Closes the kept engine handles and frees the handle table. A second call finds the table null
// and does nothing.
void GuiCloseSegmentDocs(GuiDocView* record, const DocEngineTable* engine) {
  if (record == nullptr || record->segmentHandles == nullptr) return;
  for (int b = 0; b < record->blockCount; ++b) {
    void** block = record->segmentHandles[b];
    if (block == nullptr) continue;
    for (int i = 0; i < blockSize(record, b); ++i) {
      if (record->created != 0 && block[i] != nullptr && engine != nullptr && engine->Close != nullptr) {
        // Close takes only the record, so each kept handle is put into engineHandle in turn before
        // the call.
        record->engineHandle = block[i];
        engine->Close(record);
      }
    }
    std::free(block);
  }
  // The field still names a handle that has just been closed, so it is cleared.
  record->engineHandle = nullptr;
  std::free(record->segmentHandles);
  record->segmentHandles = nullptr;
}

bool GuiHasSegmentDoc(const GuiDocView* record, int index) {
  return record != nullptr && GuiSegTableGet(record->segmentHandles, record, index) != nullptr;
}

// Empties the list but keeps its header, which GuiReleaseDocView frees afterwards. Node data is
// freed only where the node owns it.
void GuiFreeDocViewList(GuiDocView* record) {
  if (record == nullptr || record->itemList == nullptr) return;
  GuiDocItemList* list = record->itemList;
  for (GuiDocItem* node = list->head; node != nullptr;) {
    GuiDocItem* next = node->next;
    if (node->ownsData != 0) std::free(node->data);
    std::free(node);
    node = next;
  }
  list->count = 0;
  list->head = list->tail = nullptr;
}

// Frees what the record holds except its title and itself. With lock set, printQueueMutex is held
// during the check for other users; a caller that already holds it must pass false, since a
// std::mutex cannot be taken twice by one thread.
void GuiReleaseDocView(GuiDocView* record, bool lock) {
  if (record == nullptr) return;
  bool inUse = false;
  {
    std::unique_lock<std::mutex> held(GuiGlobals().printQueueMutex, std::defer_lock);
    if (lock) held.lock();
    if (record->segmentPaths != nullptr && session() != nullptr) {
      for (QvrOpenDoc* d = QvrCs_GetFirstOpenDoc(session()); d != nullptr && !inUse; d = QvrCs_GetNextOpenDoc(d)) {
        GuiDocView* other = GuiDocViewOf(d);
        // Sharing is recognised by the same table pointer, not by equal paths. One other open
        // document with this table is enough to keep it.
        inUse = other != nullptr && other != record && other->segmentPaths == record->segmentPaths;
      }
    }
    if (!inUse && record->segmentPaths != nullptr && GuiRetrieval().printJobUses)
      inUse = GuiRetrieval().printJobUses(record->segmentPaths);
  }
  // The data-path buffer is this record's own even when the tables are shared.
  std::free(record->dataPath);
  record->dataPath = nullptr;
  // Another document or a print job still uses the path table, so its files, its entries and the
  // mutex are left in place.
  if (inUse) return;
  if (record->segmentPaths != nullptr) {
    for (int b = 0; b < record->blockCount; ++b) {
      char** block = record->segmentPaths[b];
      if (block == nullptr) continue;
      for (int i = 0; i < blockSize(record, b); ++i) {
        if (block[i] == nullptr) continue;
        // The file is removed before its path string is freed, and only if the record is marked
        // for deletion; otherwise just the string goes.
        if (record->deleteFiles != 0) ::unlink(block[i]);
        std::free(block[i]);
      }
      std::free(block);
    }
    std::free(record->segmentPaths);
    record->segmentPaths = nullptr;
  }
  if (record->mutex != nullptr) QvrOs_DestroyMutex(record->mutex);
  record->mutex = nullptr;
  GuiFreeDocViewList(record);
  std::free(record->itemList);
  record->itemList = nullptr;
}

void GuiFreeDocView(GuiDocView* record, bool lock) {
  if (record == nullptr) return;
  GuiReleaseDocView(record, lock);
  std::free(record->title);
  // Clears the global pointer if it names this record, which would otherwise point to freed
  // memory.
  if (GuiGlobals().pendingDocView == record) GuiGlobals().pendingDocView = nullptr;
  std::free(record);
}

// Removes a cached resource's file and its holder. Clearing programData makes a repeated call for
// the same entry harmless.
extern "C" void GuiDeleteDocFile(QvrResGroupCache* entry) {
  if (entry == nullptr || entry->programData == nullptr) return;
  auto* holder = static_cast<GuiResourceFile*>(entry->programData);
  if (holder->path != nullptr) ::unlink(holder->path);
  std::free(holder->path);
  std::free(holder);
  entry->programData = nullptr;
}

bool GuiDocViewClosed(QvrOpenDoc* doc) {
  GuiDocView* record = GuiDocViewOf(doc);
  if (record == nullptr) return false;
  // The link goes first, so that the window going down does not close the
  // document a second time.
  doc->userData = nullptr;
  // The view gives the record up (closing its segments) before its tab goes.
  if (GuiViewHostTable().destroyDocWindow) GuiViewHostTable().destroyDocWindow(record);
  // Handles still present after the window is gone are closed here, before GuiFreeDocView frees
  // the record that the engine's Close needs.
  if (record->segmentHandles != nullptr) GuiCloseSegmentDocs(record, GuiDocumentEngineTable(doc->viewerClass));
  GuiFreeDocView(record, true);
  return true;
}

void GuiInstallDocRetrieval() {
  QvrCs_SetResourceFreedHook(&GuiDeleteDocFile);
  // A docClosed handler set earlier is kept, while the other two registrations are made
  // unconditionally.
  if (!GuiHooks().docClosed) GuiHooks().docClosed = &GuiDocViewClosed;
  QvrCs_SetDocFileRoute(&GuiDocDataCallback, &GuiDocRangeCallback);
}

GuiViewModes& GuiViewMode() {
  static GuiViewModes modes;
  return modes;
}

GuiRetrievalHooks& GuiRetrieval() {
  static GuiRetrievalHooks hooks;
  return hooks;
}

// ---- Workers

GuiRetrievalState* GuiFindRetrieval(QvrFolder* folder) {
  // The mutex covers the map look-up only. The returned state is used after the lock is released
  // and stays valid until GuiForgetRetrieval erases the folder.
  std::lock_guard lock(retrievalsMutex());
  auto it = retrievals().find(folder);
  return it != retrievals().end() ? it->second.get() : nullptr;
}

// Unlike GuiFindRetrieval, this creates the state when the folder has none.
GuiRetrievalState& GuiRetrievalOf(QvrFolder* folder) {
  std::lock_guard lock(retrievalsMutex());
  std::unique_ptr<GuiRetrievalState>& st = retrievals()[folder];
  if (!st) st = std::make_unique<GuiRetrievalState>();
  return *st;
}

// Destroys the state, so no worker or callback of this folder may still be using it.
void GuiForgetRetrieval(QvrFolder* folder) {
  std::lock_guard lock(retrievalsMutex());
  retrievals().erase(folder);
}

// Writes a piece of arriving data to the folder's file. Returns 0 when the folder has no state,
// the user has cancelled or a write has failed, else 1.
extern "C" uint8_t GuiDocDataCallback(QvrFolder* folder, const void* data, uint32_t length) {
  GuiRetrievalState* found = GuiFindRetrieval(folder);
  if (found == nullptr) return 0;
  GuiRetrievalState& st = *found;
  if (length != 0) {
    if (st.file != nullptr && st.file->write(data, length)) {
      st.dataWritten = true;
    } else {
      // Having no open file counts as a write error too. The flag stays set, so later calls also
      // return 0.
      st.writeError = true;
    }
    if (GuiRetrieval().dataObserver) GuiRetrieval().dataObserver(length);
  }
  return GuiGlobals().cancel || st.writeError ? 0 : 1;
}

// Counterpart of GuiDocDataCallback that copies a range from a file descriptor and reports the
// bytes copied in taken. With no open file it takes nothing and sets no error.
extern "C" uint8_t GuiDocRangeCallback(QvrFolder* folder, int fd, uint64_t offset, uint64_t length,
                                       uint64_t* taken) {
  *taken = 0;
  GuiRetrievalState* found = GuiFindRetrieval(folder);
  if (found == nullptr) return 0;
  GuiRetrievalState& st = *found;
  if (st.file != nullptr) {
    *taken = st.file->copyFrom(fd, offset, length);
    if (*taken > 0) st.dataWritten = true;
    if (!st.file->good()) st.writeError = true;
  }
  if (*taken > 0 && GuiRetrieval().dataObserver) GuiRetrieval().dataObserver(static_cast<uint32_t>(*taken));
  return GuiGlobals().cancel || st.writeError ? 0 : 1;
}

// The workers return 0 whatever happens; the outcome is in the state's result, to be read once the
// worker has finished.
int GuiRetrieveDataThread(QvrFolder* folder) {
  GuiRetrievalState& st = GuiRetrievalOf(folder);
  st.doc = nullptr;
  st.result = QvrCs_OpenDoc(session(), folder, st.hit, &st.doc, st.recordOnly ? 1 : 0, 0, &GuiDocDataCallback, nullptr);
  return 0;
}

int GuiRetrieveResourcesThread(QvrFolder* folder) {
  GuiRetrievalState& st = GuiRetrievalOf(folder);
  st.result = QvrCs_RetrieveDocResources(st.doc, &GuiDocDataCallback, nullptr);
  return 0;
}

// Relies on doc and segment having been set in the folder's state before the worker starts, as
// GuiFetchDocSegment does.
int GuiSegmentThread(QvrFolder* folder) {
  GuiRetrievalState& st = GuiRetrievalOf(folder);
  st.result = QvrCs_RetrieveDocPart(st.doc, st.segment, &GuiDocDataCallback, nullptr);
  return 0;
}

// Retrieves one segment into a new D file and enters its path in the table. True means the path is
// there, whether fetched now or earlier; on false the slot stays empty and no file of this attempt
// is kept.
bool GuiFetchDocSegment(GuiDocView* record, int segment) {
  if (record == nullptr || record->document == nullptr) return false;
  QvrFolder* folder = QvrCs_GetDocFolder(record->document);
  if (GuiSegTableGet(record->segmentPaths, record, segment) != nullptr) return true;
  if (folder == nullptr || !inRange(record, segment)) return false;
  // Reset first, so that the check after the retrieval sees only errors shown during this fetch.
  GuiMsgFlags().errorShown = false;
  const std::string path = GuiNextTempFile('D');
  GuiRetrievalState& st = GuiRetrievalOf(folder);
  // Clears the flags and result of the folder's previous retrieval; a leftover writeError would
  // make the callbacks return 0 from the start.
  st = GuiRetrievalState{};
  st.file = GuiCreateDataFile(path);
  if (st.file == nullptr) {
    GuiShowMessage(ids::kTextTempFileNotMade, {GuiArgText(path.c_str())});
    return false;
  }
  // The folder has a single state, so another fetch begun during the wait would reset the one the
  // worker is filling.
  GuiDisableUserInput();
  GuiBeginCancelableWait(ids::kTextRetrievingSegment);
  st.segment = segment;
  st.doc = record->document;
  GuiWaitForWorker([folder] {
    GuiApplyWorkerPriority();
    GuiSegmentThread(folder);
  });
  GuiEndCancelableWait();
  GuiEnableUserInput();
  // The file is closed before success is judged, because buffered data may fail to reach the disk
  // only at this point.
  const bool closeFailed = !st.file->close();
  st.file.reset();
  if (closeFailed || st.writeError) {
    GuiShowMessage(ids::kTextTempFileNotWritten, {GuiArgText(path.c_str())});
  } else if (st.result.severity == QVR_SEV_OK && !st.dataWritten) {
    GuiShowMessage(ids::kTextNoDocumentData, {GuiArgText(record->title != nullptr ? record->title : "")});
  } else if (st.result.severity != QVR_SEV_OK && st.result.severity != QVR_SEV_CANCELLED) {
    GuiShowResult(&st.result);
  }
  // A part that ended in an error is not kept even where no box said so
  // (a DDE caller's message mode): what arrived before the refusal may be
  // a piece of a damaged object.
  if (GuiMsgFlags().errorShown || closeFailed || st.writeError || st.result.severity > QVR_SEV_NOTICE) {
    removeFile(path);
    return false;
  }
  // The table takes ownership of this copy, and GuiReleaseDocView frees it later. If it cannot be
  // stored, the copy and the file are both discarded here.
  char* copy = copyText(path);
  if (copy == nullptr || GuiSegTableSet(record, record->segmentPaths, segment, copy) == nullptr) {
    std::free(copy);
    removeFile(path);
    return false;
  }
  return true;
}
