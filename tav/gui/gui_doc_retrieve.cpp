// View and Print of a folder window, the retrieval workers, the segment
// tables of the view record, its release and the temporary document files.
#include "tav/gui/gui_doc_retrieve.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <wx/aui/tabmdi.h>
#include <wx/button.h>
#include <wx/window.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "tav/cs/api/qvrcs_doc.h"
#include "tav/cs/api/qvrcs_hits.h"
#include "tav/cs/api/qvrcs_print.h"
#include "tav/cs/os/qvros.h"
#include "tav/gui/engines/iface/doc_engine.h"
#include "tav/gui/engines/iface/gui_docview.h"
#include "tav/gui/gui_app.h"
#include "tav/gui/gui_commands.h"
#include "tav/gui/gui_doc_frame.h"
#include "tav/gui/gui_doc_list.h"
#include "tav/gui/gui_folder_window.h"
#include "tav/gui/gui_globals.h"
#include "tav/gui/gui_logon.h"
#include "tav/gui/gui_mainframe.h"
#include "tav/gui/gui_message.h"

namespace ids = gui_ids;

namespace {

// Size in bytes of one read and write in appendFile. A read that returns fewer bytes than this
// ends the copy.
constexpr size_t kAppendBlock = 32000;

QvrHandle* session() { return GuiLogon().session; }

// What the first word of a resource-cache entry holds: the R file's path.
struct GuiResourceFile {
  // Allocated by copyText and owned by the holder; GuiDeleteDocFile frees it after deleting the
  // file it names.
  char* path;
};

// The copy comes from malloc because the view record and the cache holder release their strings
// with std::free. The size includes the terminating zero; null means out of memory.
char* copyText(const std::string& text) {
  char* out = static_cast<char*>(std::malloc(text.size() + 1));
  if (out != nullptr) std::memcpy(out, text.c_str(), text.size() + 1);
  return out;
}

// An empty path stands for "no file was made", so the error paths of OnView can call this whether
// or not the row had a data file.
void removeFile(const std::string& path) {
  if (!path.empty()) ::unlink(path.c_str());
}

// Blocks before the last one are full; the last holds the remaining parts. Allocation and the
// loops that free a table must both use this size, or a loop would run past the end of the last
// block.
int blockSize(const GuiDocView* record, int block) {
  return block == record->blockCount - 1 ? record->lastBlockSize : kGuiSegBlockSize;
}

// Negative indexes are refused before the block and slot are computed. A record whose blockCount
// is still 0 has no valid index, so lookups before sizeTables give null.
bool inRange(const GuiDocView* record, int index) {
  if (record == nullptr || index < 0) return false;
  const int block = GuiSegBlock(index);
  return block < record->blockCount && GuiSegSlot(index) < blockSize(record, block);
}

// Null means an index out of range, a block not allocated yet or an empty slot; the caller cannot
// tell these apart.
template <typename T>
T getEntry(T* const* table, const GuiDocView* record, int index) {
  if (table == nullptr || !inRange(record, index)) return nullptr;
  T* block = table[GuiSegBlock(index)];
  return block != nullptr ? block[GuiSegSlot(index)] : nullptr;
}

// Blocks after the first are allocated when an entry is first stored in them, zeroed so that
// unused slots read as null. The old entry of the slot is overwritten without being freed. Null
// tells the caller that nothing was stored, so it still owns the entry.
template <typename T>
T* setEntry(GuiDocView* record, T** table, int index, T entry) {
  if (table == nullptr || !inRange(record, index)) return nullptr;
  const int b = GuiSegBlock(index);
  if (table[b] == nullptr) {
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
  // With S slots per block, S parts give one block of S slots, while S + 1 parts give (S + 1 - 1)
  // / S + 1 = 2 blocks, the last with a single slot. Raising the count to at least 1 keeps slot 0
  // valid for the document's data file.
  int32_t parts = record->document != nullptr ? record->document->partCount : 1;
  if (parts < 1) parts = 1;
  record->blockCount = (parts - 1) / kGuiSegBlockSize + 1;
  record->lastBlockSize = parts - kGuiSegBlockSize * (record->blockCount - 1);
}

template <typename T>
T** makeTable(GuiDocView* record) {
  // Needs blockCount and lastBlockSize, so sizeTables must have run. Just the first block is made
  // here, which lets GuiInitSegmentTable write slot 0 directly; setEntry makes the others on
  // demand.
  auto** table = static_cast<T**>(std::calloc(static_cast<size_t>(record->blockCount), sizeof(T*)));
  if (table == nullptr) return nullptr;
  table[0] = static_cast<T*>(std::calloc(static_cast<size_t>(blockSize(record, 0)), sizeof(T)));
  if (table[0] == nullptr) {
    std::free(table);
    return nullptr;
  }
  return table;
}

// A user-defined document's extension comes from the archive: it may only
// name an extension, never a folder.
bool plainExtension(const char* ext) {
  // Letters, digits, '_' and '-' pass; a dot or a slash fails, so "txt" is accepted and "../x" or
  // "tar.gz" is not. The cast to unsigned char is needed because isalnum is undefined for negative
  // values.
  if (ext == nullptr || *ext == '\0') return false;
  for (const char* p = ext; *p != '\0'; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    if (!std::isalnum(c) && c != '_' && c != '-') return false;
  }
  return true;
}

std::string defaultExternalName(const char* extension) {
  // The counter separates names within this process and the process id separates running clients.
  // The first call in process 6699 with "txt" gives "U0-1a2b.txt" in the data folder.
  static int counter = 0;
  char name[64];
  std::snprintf(name, sizeof name, "U%d-%x.", counter++, static_cast<unsigned>(::getpid()));
  return GuiGlobals().dataFolder + name + extension;
}

// Moves without replacing a file that holds the new name already.
bool moveFile(const std::string& from, const std::string& to) {
  // link fails when the new name exists, where rename would silently replace that file. Both names
  // must be on one file system, as a hard link cannot cross to another.
  if (::link(from.c_str(), to.c_str()) != 0) return false;
  ::unlink(from.c_str());
  return true;
}

// Appends a file to the target in blocks until a short block or an error.
bool appendFile(const std::string& from, const std::string& target) {
  // A 70000-byte file is copied as 32000, 32000 and 6000 bytes, and the short block ends the loop.
  // A file of exactly 64000 bytes needs a third read that returns 0. On failure the target keeps
  // what was already appended.
  FILE* in = std::fopen(from.c_str(), "rb");
  if (in == nullptr) return false;
  int fd = ::open(target.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  FILE* out = fd >= 0 ? ::fdopen(fd, "ab") : nullptr;
  if (out == nullptr) {
    // When fdopen fails the descriptor still belongs to this function; once it succeeds, fclose
    // closes the descriptor too.
    if (fd >= 0) ::close(fd);
    std::fclose(in);
    return false;
  }
  std::vector<char> block(kAppendBlock);
  bool ok = true;
  for (;;) {
    size_t n = std::fread(block.data(), 1, block.size(), in);
    if (n > 0 && std::fwrite(block.data(), 1, n, out) != n) ok = false;
    if (!ok || n < block.size()) break;
  }
  // A short block can mean the end of the file or a read error, and ferror tells them apart.
  if (std::ferror(in)) ok = false;
  std::fclose(in);
  // fclose writes out the buffered rest, so a full disk may show up only here.
  if (std::fclose(out) != 0) ok = false;
  return ok;
}

void activateWindow(GuiDocView* record) {
  // An installed hook replaces the notebook handling completely. Without one, a record that has no
  // frame or whose frame is not a notebook page is left as it is.
  if (GuiRetrieval().activateWindow) {
    GuiRetrieval().activateWindow(record);
    return;
  }
  CMainFrame* frame = GuiMainFrame();
  wxAuiNotebook* book = frame != nullptr ? frame->GetNotebook() : nullptr;
  if (book == nullptr || record->frame == nullptr) return;
  int page = book->GetPageIndex(record->frame);
  if (page != wxNOT_FOUND) book->SetSelection(static_cast<size_t>(page));
}

// Null when no features hook is installed; callers then treat the document as having no optional
// engine functions.
const DocEngineFeatures* featuresOf(GuiDocView* record) {
  return GuiRetrieval().features ? GuiRetrieval().features(record) : nullptr;
}

// ProcessEvent handles the command before it returns. OnView depends on this: it sets
// pendingDocView, sends the command and clears the pointer straight afterwards.
void sendToMainFrame(int command) {
  CMainFrame* frame = GuiMainFrame();
  if (frame == nullptr) return;
  wxCommandEvent event(wxEVT_MENU, command);
  event.SetEventObject(frame);
  frame->GetEventHandler()->ProcessEvent(event);
}

// Looks for the pointer in the session's list of open documents and never dereferences doc itself,
// so it can be asked about a document that may have been closed meanwhile.
bool stillOpen(QvrOpenDoc* doc) {
  if (doc == nullptr || session() == nullptr) return false;
  for (QvrOpenDoc* d = QvrCs_GetFirstOpenDoc(session()); d != nullptr; d = QvrCs_GetNextOpenDoc(d)) {
    if (d == doc) return true;
  }
  return false;
}

// Ends the cancelable wait of one row once, whichever way the row ends.
class RowWait {
 public:
  // Not to be called again while a wait is open: one flag stands for one wait.
  void begin(const std::string& title) {
    GuiBeginCancelableWait(ids::kTextRetrievingDocument, {GuiArgText(title.c_str())});
    open_ = true;
  }
  // Safe to repeat, since the flag makes later calls do nothing. OnView ends the wait before it
  // shows a message, and the destructor covers the exits that did not.
  void end() {
    if (open_) GuiEndCancelableWait();
    open_ = false;
  }
  ~RowWait() { end(); }

 private:
  bool open_ = false;
};

// Set once per process, when the first document window has opened, so that the menus are pruned
// and their texts branded a single time.
bool gMenusPrepared = false;

}  // namespace

// ---- Temporary document files

std::string GuiTempFileName(char letter, int number) {
  // Letter, number and process id in hexadecimal: 'D' and 3 in process 6699 give "D3-1a2b.Q32".
  // The name comes without a folder.
  char name[64];
  std::snprintf(name, sizeof name, "%c%d-%x.Q32", letter, number, static_cast<unsigned>(::getpid()));
  return name;
}

std::string GuiNextTempFile(char letter) {
  GuiClientGlobals& g = GuiGlobals();
  switch (letter) {
    case 'R': {
      // The mutex covers reading and advancing the counter, so two threads cannot get the same R
      // name.
      std::lock_guard<std::mutex> lock(g.tempFileMutex);
      return g.resourceFolder + GuiTempFileName('R', g.resourceFileCounter++);
    }
    case 'P': return g.printFolder + GuiTempFileName('P', g.printFileCounter++);
    case 'I': return g.dataFolder + GuiTempFileName('I', g.overlayFileCounter++);
    default: return g.dataFolder + GuiTempFileName('D', g.dataFileCounter++);
  }
}

FILE* GuiCreateTempFile(const std::string& path) {
  // O_EXCL makes the call fail when the name exists, even as a symbolic link, so a file already
  // there is never overwritten. Mode 0600 keeps the document readable by its owner alone. The
  // caller closes the returned file.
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

// The char* tables hold file paths and the void* tables hold engine handles of the same parts.
// Both use the record's block sizes, so one index means the same part in each.
char* GuiSegTableGet(char** const* table, const GuiDocView* record, int index) {
  return getEntry<char*>(table, record, index);
}
void* GuiSegTableGet(void** const* table, const GuiDocView* record, int index) {
  return getEntry<void*>(table, record, index);
}
// On success the table owns entry, which must come from malloc because GuiReleaseDocView frees it.
// On null the caller keeps it.
char** GuiSegTableSet(GuiDocView* record, char*** table, int index, char* entry) {
  return setEntry<char*>(record, table, index, entry);
}
void** GuiSegTableSet(GuiDocView* record, void*** table, int index, void* entry) {
  return setEntry<void*>(record, table, index, entry);
}

bool GuiInitSegmentTable(GuiDocView* record) {
  if (record == nullptr) return false;
  // The document and dataPath must be set before this call: the part count sizes the table and a
  // copy of dataPath becomes the entry of part 0. After a failure the pieces already made stay in
  // the record, and GuiReleaseDocView frees them.
  sizeTables(record);
  record->segmentPaths = makeTable<char*>(record);
  if (record->segmentPaths == nullptr) return false;
  record->segmentPaths[0][0] = copyText(record->dataPath != nullptr ? record->dataPath : "");
  record->mutex = QvrOs_CreateMutex();
  return record->segmentPaths[0][0] != nullptr && record->mutex != nullptr;
}

bool GuiInitSegmentDocTable(GuiDocView* record) {
  if (record == nullptr) return false;
  // The sizes are kept when the path table has set them already, since changing them would make
  // the loops over that table wrong.
  if (record->blockCount <= 0) sizeTables(record);
  record->segmentHandles = makeTable<void*>(record);
  return record->segmentHandles != nullptr;
}

// Closes the engine's handles and frees the handle table, but touches no files; those belong to
// GuiReleaseDocView. It can be called twice, because the table pointer is cleared at the end.
void GuiCloseSegmentDocs(GuiDocView* record, const DocEngineTable* engine) {
  if (record == nullptr || record->segmentHandles == nullptr) return;
  for (int b = 0; b < record->blockCount; ++b) {
    void** block = record->segmentHandles[b];
    if (block == nullptr) continue;
    for (int i = 0; i < blockSize(record, b); ++i) {
      if (record->created != 0 && block[i] != nullptr && engine != nullptr && engine->Close != nullptr) {
        // The engine's Close receives just the record, so each part's handle is put into
        // engineHandle before the call.
        record->engineHandle = block[i];
        engine->Close(record);
      }
    }
    std::free(block);
  }
  record->engineHandle = nullptr;
  std::free(record->segmentHandles);
  record->segmentHandles = nullptr;
}

bool GuiHasSegmentDoc(const GuiDocView* record, int index) {
  return record != nullptr && GuiSegTableGet(record->segmentHandles, record, index) != nullptr;
}

void GuiFreeDocViewList(GuiDocView* record) {
  if (record == nullptr || record->itemList == nullptr) return;
  GuiDocItemList* list = record->itemList;
  // next is read before the node is freed. Data is freed only where the node owns it. The list
  // header stays, empty and ready for use; GuiReleaseDocView frees the header itself.
  for (GuiDocItem* node = list->head; node != nullptr;) {
    GuiDocItem* next = node->next;
    if (node->ownsData != 0) std::free(node->data);
    std::free(node);
    node = next;
  }
  list->count = 0;
  list->head = list->tail = nullptr;
}

void GuiReleaseDocView(GuiDocView* record, bool lock) {
  if (record == nullptr) return;
  bool inUse = false;
  {
    // printQueueMutex guards the check for other users of the tables. std::mutex is not recursive,
    // so a caller that holds it already must pass lock as false.
    std::unique_lock<std::mutex> held(GuiGlobals().printQueueMutex, std::defer_lock);
    if (lock) held.lock();
    if (record->segmentPaths != nullptr && session() != nullptr) {
      // Views of the same document share one path table, so an equal segmentPaths pointer in
      // another open document means the files are still needed. The record itself is skipped, or
      // it would keep its own tables alive.
      for (QvrOpenDoc* d = QvrCs_GetFirstOpenDoc(session()); d != nullptr && !inUse; d = QvrCs_GetNextOpenDoc(d)) {
        GuiDocView* other = GuiDocViewOf(d);
        inUse = other != nullptr && other != record && other->segmentPaths == record->segmentPaths;
      }
    }
    if (!inUse && record->segmentPaths != nullptr && GuiRetrieval().printJobUses)
      inUse = GuiRetrieval().printJobUses(record->segmentPaths);
  }
  // The data-path buffer is this record's own even when the tables are shared.
  std::free(record->dataPath);
  record->dataPath = nullptr;
  // The paths, mutex and item list are shared as a set, so they all stay for the other user.
  // Whichever user is released last finds no one else and frees them, deleting the files.
  if (inUse) return;
  if (record->segmentPaths != nullptr) {
    for (int b = 0; b < record->blockCount; ++b) {
      char** block = record->segmentPaths[b];
      if (block == nullptr) continue;
      for (int i = 0; i < blockSize(record, b); ++i) {
        if (block[i] == nullptr) continue;
        // deleteFiles is 0 for a listing, whose file was not made for this view; the path string
        // is freed in either case.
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

// Frees the record itself, so the caller must have dropped its pointers to it. Engine handles are
// not closed here: GuiCloseSegmentDocs has to run first if there are any.
void GuiFreeDocView(GuiDocView* record, bool lock) {
  if (record == nullptr) return;
  GuiReleaseDocView(record, lock);
  std::free(record->title);
  // Otherwise the next document window could pick up a freed record.
  if (GuiGlobals().pendingDocView == record) GuiGlobals().pendingDocView = nullptr;
  std::free(record);
}

// Called by the library when it frees a cached resource group. It deletes the resource file and
// the holder that OnView stored in programData, then clears the pointer so that a second call does
// nothing. The entry itself stays the library's.
extern "C" void GuiDeleteDocFile(QvrResGroupCache* entry) {
  if (entry == nullptr || entry->programData == nullptr) return;
  auto* holder = static_cast<GuiResourceFile*>(entry->programData);
  if (holder->path != nullptr) ::unlink(holder->path);
  std::free(holder->path);
  std::free(holder);
  entry->programData = nullptr;
}

// False means the document had no view record and nothing was done. Otherwise the window goes
// first, then the engine handles, then the record with its files, as each step still needs what
// the next one frees.
bool GuiDocViewClosed(QvrOpenDoc* doc) {
  GuiDocView* record = GuiDocViewOf(doc);
  if (record == nullptr) return false;
  // The link goes first, so that the window going down does not close the
  // document a second time.
  doc->userData = nullptr;
  // The view gives the record up (closing its segments) before its tab goes.
  GuiDestroyDocWindow(record);
  // Catches handles that the window did not close, for instance when the record never had one. The
  // engine is looked up by the document's class.
  if (record->segmentHandles != nullptr) GuiCloseSegmentDocs(record, GuiDocumentEngineTable(doc->viewerClass));
  GuiFreeDocView(record, true);
  return true;
}

void GuiInstallDocRetrieval() {
  QvrCs_SetResourceFreedHook(&GuiDeleteDocFile);
  // A handler that is already installed is kept.
  if (!GuiHooks().docClosed) GuiHooks().docClosed = &GuiDocViewClosed;
}

// One set of modes for the whole process. Callers set it before OnView, which reads it for the run
// and writes externalProgram and singleHit back.
GuiViewModes& GuiViewMode() {
  static GuiViewModes modes;
  return modes;
}

GuiRetrievalHooks& GuiRetrieval() {
  static GuiRetrievalHooks hooks;
  return hooks;
}

// ---- Workers

extern "C" uint8_t GuiDocDataCallback(QvrFolder* folder, const void* data, uint32_t length) {
  // Runs on the worker thread while a retrieval delivers data. The answer 1 lets the retrieval go
  // on and 0 stops it, after a cancel or a failed write. A call with length 0 writes nothing and
  // just reports that state.
  CFolderDlg* window = CFolderDlg::FromFolder(folder);
  if (window == nullptr) return 0;
  GuiRetrievalState& st = window->Retrieval();
  if (length != 0) {
    if (st.file != nullptr && st.file->write(data, length)) {
      st.dataWritten = true;
    } else {
      st.writeError = true;
    }
    if (GuiRetrieval().dataObserver) GuiRetrieval().dataObserver(length);
  }
  return GuiGlobals().cancel || st.writeError ? 0 : 1;
}

int GuiRetrieveDataThread(CFolderDlg* window) {
  // The worker functions put their outcome into the window's retrieval state instead of returning
  // it; the starter reads it after GuiWaitForWorker. doc is cleared first so that an earlier row's
  // document is not taken for this one's.
  GuiRetrievalState& st = window->Retrieval();
  st.doc = nullptr;
  st.result = QvrCs_OpenDoc(session(), window->Folder(), st.hit, &st.doc, st.recordOnly ? 1 : 0, 0,
                            &GuiDocDataCallback, nullptr);
  return 0;
}

int GuiRetrieveResourcesThread(CFolderDlg* window) {
  GuiRetrievalState& st = window->Retrieval();
  // Needs st.doc from an earlier open. The bytes go through the same callback, so st.file must by
  // now be the resource file.
  st.result = QvrCs_RetrieveDocResources(st.doc, &GuiDocDataCallback, nullptr);
  return 0;
}

int GuiSegmentThread(CFolderDlg* window) {
  GuiRetrievalState& st = window->Retrieval();
  st.result = QvrCs_RetrieveDocPart(st.doc, st.segment, &GuiDocDataCallback, nullptr);
  return 0;
}

GuiRetrievalState& CFolderDlg::Retrieval() {
  // Made on first use and then reused for each retrieval of this window. Callers reset its
  // contents by assignment, so a reference to it stays valid, but two retrievals of one window
  // must not overlap.
  if (!retrieval_) retrieval_ = std::make_shared<GuiRetrievalState>();
  return *retrieval_;
}

// Gets one part of an open document into its own temporary file and enters the path in the segment
// table. A part that is there already answers true at once, without asking the server. After true
// the path can be read with GuiSegTableGet.
bool GuiFetchDocSegment(GuiDocView* record, int segment) {
  if (record == nullptr || record->document == nullptr) return false;
  CFolderDlg* window = CFolderDlg::FromFolder(QvrCs_GetDocFolder(record->document));
  if (GuiSegTableGet(record->segmentPaths, record, segment) != nullptr) return true;
  if (window == nullptr || !inRange(record, segment)) return false;
  // Cleared so that the test after the retrieval sees just the messages of this fetch.
  GuiMsgFlags().errorShown = false;
  const std::string path = GuiNextTempFile('D');
  GuiRetrievalState& st = window->Retrieval();
  st = GuiRetrievalState{};
  st.file = GuiCreateDataFile(path);
  if (st.file == nullptr) {
    GuiShowMessage(ids::kTextTempFileNotMade, {GuiArgText(path.c_str())});
    return false;
  }
  GuiDisableUserInput();
  GuiBeginCancelableWait(ids::kTextRetrievingSegment);
  st.segment = segment;
  st.doc = record->document;
  GuiWaitForWorker([window] {
    GuiApplyWorkerPriority();
    GuiSegmentThread(window);
  });
  GuiEndCancelableWait();
  GuiEnableUserInput();
  // The file is closed before the outcome is judged, because the last buffered bytes may fail to
  // be written at that point.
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
  char* copy = copyText(path);
  // The table takes over the copy. If it could not be stored, both the string and the file go, so
  // that no file is left without an owner.
  if (copy == nullptr || GuiSegTableSet(record, record->segmentPaths, segment, copy) == nullptr) {
    std::free(copy);
    removeFile(path);
    return false;
  }
  return true;
}

// ---- View

void CFolderDlg::OnView() {
  if (!ButtonUsable(ids::kControlView)) return;
  const int selected = docList_ != nullptr ? docList_->GetSelectedCount() : 0;
  if (selected == 0 || selected > kGuiViewMostRows) {
    if (selected == 0) GuiShowMessage(ids::kTextNothingSelected);
    else GuiShowMessage(ids::kTextTooManySelected, {GuiArgValue(kGuiViewMostRows)});
    FocusDocList();
    return;
  }
  QvrHandle* s = session();
  if (s == nullptr || folder_ == nullptr) return;
  // The row numbers are taken once, before the loop, so later changes to the selection do not
  // alter which rows are viewed.
  const std::vector<int> rows = docList_->GetSelectedRows();
  GuiViewModes& modes = GuiViewMode();
  GuiRetrievalHooks& hooks = GuiRetrieval();
  GuiClientGlobals& g = GuiGlobals();

  // In replace mode the old document stays open until a new one is there. It is only noted here,
  // together with the number of open documents, and closed after the loop.
  QvrOpenDoc* replaced = nullptr;
  QvrOpenDoc* secondToClose = nullptr;
  int openBefore = 0;
  if (modes.replace) {
    GuiDocView* current = hooks.currentDocView ? hooks.currentDocView() : nullptr;
    replaced = current != nullptr ? current->document : nullptr;
    openBefore = QvrCs_GetOpenDocCount(s);
  }
  GuiDisableUserInput();
  GuiMsgFlags().errorShown = false;
  modes.externalProgram = false;
  // A cancel key pressed during an earlier wait does not stop this one.
  g.cancel = false;

  // One turn per selected row. Trouble with a single hit, such as missing rights or an unsuitable
  // type, moves on to the next row with continue; a failed temporary file or window ends the run
  // with break, as the next rows would likely meet it too.
  for (size_t index = 0; index < rows.size() && !g.cancel; ++index) {
    QvrHit* hit = docList_->GetRowHit(rows[index]);
    if (hit == nullptr) continue;
    GuiDocView* existing = GuiDocViewOf(QvrCs_FindOpenDocForHit(s, hit));
    // With multiView 0 a hit that is already open is brought to the front instead of being opened
    // again. In replace mode it is opened anew, and its older document is noted for closing unless
    // it is the one being replaced anyway.
    if (existing != nullptr && GuiApp().prefs.multiView == 0) {
      if (!modes.replace) {
        activateWindow(existing);
        GuiUpdateMenusAndBars();
        if (rows.size() == 1 && hooks.findSearchHitOnOpen) {
          GuiBeginWait(false, ids::kTextOpeningDocument);
          hooks.findSearchHitOnOpen(existing);
          GuiEndWait();
        }
        continue;
      }
      if (existing->document != replaced) secondToClose = existing->document;
    }

    char line[kGuiHitLineSize] = {};
    QvrCs_FormatHitLine(s, folder_, hit, line, kGuiHitLineSize);
    std::string title = modes.listing ? std::string(kGuiListingPrefix) + line : std::string(line);

    // Data is fetched only for a hit with no open view. A second view shares the files of the
    // first and a listing has its own file; both still need a document record, which recordOnly
    // asks for.
    const bool needed = existing == nullptr && !modes.listing;
    std::string dataPath;
    RowWait wait;
    GuiRetrievalState& st = Retrieval();
    st = GuiRetrievalState{};
    st.hit = hit;
    st.recordOnly = !needed;
    if (needed) {
      if (QvrCs_HitMayView(hit) == 0) {
        GuiShowMessage(ids::kTextHitMayNotBeUsed, {GuiArgText(title.c_str())});
        // Reset after the message, or the check of errorShown further down would skip a later row
        // that is fine.
        GuiMsgFlags().errorShown = false;
        continue;
      }
      if (QvrCs_GetHitDocType(hit) == QVR_DOC_NOT_VIEWABLE) {
        GuiShowMessage(ids::kTextCannotShowType, {GuiArgText(title.c_str())});
        GuiMsgFlags().errorShown = false;
        continue;
      }
      dataPath = GuiNextTempFile('D');
      st.file = GuiCreateDataFile(dataPath);
      if (st.file == nullptr) {
        GuiShowMessage(ids::kTextTempFileNotMade, {GuiArgText(dataPath.c_str())});
        break;
      }
      wait.begin(title);
    }

    GuiWaitForWorker([this] {
      GuiApplyWorkerPriority();
      GuiRetrieveDataThread(this);
    });
    QvrOpenDoc* doc = st.doc;

    // The file must be closed before the engine reads it, and a failed close counts like a failed
    // write. The document may have opened even so, and is closed again.
    if (needed) {
      const bool closeFailed = !st.file->close();
      st.file.reset();
      if (closeFailed || st.writeError) {
        if (doc != nullptr) QvrCs_CloseDoc(doc);
        wait.end();
        GuiShowMessage(ids::kTextTempFileNotWritten, {GuiArgText(dataPath.c_str())});
        removeFile(dataPath);
        break;
      }
    }
    // A notice comes with an opened document: it is shown and the document
    // is used.
    if (st.result.severity == QVR_SEV_NOTICE && doc != nullptr) {
      GuiReportResult(&st.result);
      GuiMsgFlags().errorShown = false;
    } else if (st.result.severity != QVR_SEV_OK || doc == nullptr) {
      if (doc != nullptr) QvrCs_CloseDoc(doc);
      // dataPath is empty for a row that fetched nothing, and removeFile ignores it.
      removeFile(dataPath);
      wait.end();
      // The user knows about a cancel, so it ends the run without a message.
      if (st.result.severity == QVR_SEV_CANCELLED) break;
      if (st.result.severity == QVR_SEV_WARNING) {
        if (st.result.inserts != nullptr) {
          // The first insert of the warning is pointed at the title, so the message names the hit.
          // The pointer is good only while title lives, so the result is reported within this
          // turn.
          st.result.inserts[0].value = reinterpret_cast<uintptr_t>(title.c_str());
          st.result.inserts[0].type = QVR_INSERT_TEXT;
        }
        GuiReportResult(&st.result);
        GuiMsgFlags().errorShown = false;
        continue;
      }
      GuiShowResult(&st.result);
      break;
    }

    doc->userData = nullptr;
    if (existing == nullptr) {
      if (st.dataWritten || modes.listing) {
        // Resources are fetched only if the document uses some and no resource group is attached
        // to it yet.
        if (doc->hasResources != 0 && doc->resourceGroup == nullptr) {
          const std::string resourcePath = GuiNextTempFile('R');
          st.file = GuiCreateDataFile(resourcePath);
          if (st.file == nullptr) {
            QvrCs_CloseDoc(doc);
            removeFile(dataPath);
            wait.end();
            GuiShowMessage(ids::kTextTempFileNotMade, {GuiArgText(resourcePath.c_str())});
            break;
          }
          // The flags described the document's data until now; from here they describe the
          // resource file.
          st.dataWritten = st.writeError = false;
          GuiWaitForWorker([this] {
            GuiApplyWorkerPriority();
            GuiRetrieveResourcesThread(this);
          });
          const bool closeFailed = !st.file->close();
          st.file.reset();
          // Here even a notice or warning gives the document up, and both files are removed. A
          // cancel ends the run without a message.
          if (closeFailed || st.writeError || st.result.severity != QVR_SEV_OK) {
            QvrCs_CloseDoc(doc);
            removeFile(resourcePath);
            removeFile(dataPath);
            wait.end();
            if (closeFailed || st.writeError) {
              GuiShowMessage(ids::kTextTempFileNotWritten, {GuiArgText(resourcePath.c_str())});
            } else if (st.result.severity != QVR_SEV_CANCELLED) {
              GuiShowResult(&st.result);
            }
            break;
          }
          if (st.dataWritten && doc->resourceGroup != nullptr) {
            // The cached group takes over the resource file through this holder. GuiDeleteDocFile
            // deletes the file when the library frees the group, which may be after this document
            // has closed.
            auto* holder = static_cast<GuiResourceFile*>(std::calloc(1, sizeof(GuiResourceFile)));
            if (holder != nullptr) holder->path = copyText(resourcePath);
            doc->resourceGroup->programData = holder;
          } else {
            removeFile(resourcePath);
            // No resource bytes arrived or no group can hold the file, so the document goes on as
            // one without resources.
            doc->hasResources = 0;
          }
        }
      } else {
        // Nothing came: the empty file is not kept either.
        QvrCs_CloseDoc(doc);
        doc = nullptr;
        removeFile(dataPath);
        wait.end();
        GuiShowMessage(ids::kTextNoDocumentData, {GuiArgText(title.c_str())});
      }
      wait.end();
      if (GuiMsgFlags().errorShown || doc == nullptr) {
        GuiMsgFlags().errorShown = false;
        continue;
      }
      // With tiff at 0, image documents go to the AFP viewer. The class is changed before the
      // engine is loaded, so that the right engine is asked for.
      if (doc->viewerClass == kViewerImage && g.tiff == 0) doc->viewerClass = kViewerAfp;
      if (doc->viewerClass != 'N' && !GuiGetDocumentEngine(doc->viewerClass, true)) {
        QvrCs_CloseDoc(doc);
        removeFile(dataPath);
        GuiShowMessage(ids::kTextDocumentWindowFailed);
        break;
      }
    }
    wait.end();

    GuiBeginWait(false, ids::kTextOpeningDocument);
    // A user-defined document gets no record or window. It is appended to the collect target or
    // handed to an external program, and its document is closed in either case.
    if (doc->docType == QVR_DOC_USER) {
      if (modes.collect) {
        if (QvrCs_DocMayCopy(doc) != 0 && !modes.collectTextOnly && modes.collectTarget) {
          if (appendFile(dataPath, modes.collectTarget(static_cast<int>(index))) && modes.collectWritten)
            modes.collectWritten(static_cast<int>(index));
        }
        QvrCs_CloseDoc(doc);
        removeFile(dataPath);
      } else {
        // The file gives up its D name below, by being moved or removed, so its number can be used
        // again.
        --g.dataFileCounter;
        char* extension = QvrCs_GetDocFileExtension(doc);
        std::string moved;
        // A missing or unsuitable extension leaves moved empty, which takes the failure path
        // below.
        if (plainExtension(extension))
          moved = hooks.externalFileName ? hooks.externalFileName(extension) : defaultExternalName(extension);
        std::free(extension);
        if (moved.empty() || !moveFile(dataPath, moved)) {
          QvrCs_CloseDoc(doc);
          removeFile(dataPath);
          GuiShowMessage(ids::kTextDocumentWindowFailed);
        } else {
          if (hooks.openInExternalApp && hooks.openInExternalApp(moved)) {
            // The file stays on disk for the program. The flag also keeps the client from taking
            // the focus back at the end.
            modes.externalProgram = true;
          } else {
            GuiShowMessage(ids::kTextCannotShowType, {GuiArgText(title.c_str())});
            removeFile(moved);
          }
          QvrCs_CloseDoc(doc);
        }
      }
      GuiEndWait();
      continue;
    }

    // calloc leaves the pointers null and the counters 0, which the release functions rely on when
    // a record is only partly filled.
    auto* record = static_cast<GuiDocView*>(std::calloc(1, sizeof(GuiDocView)));
    char* dataBuffer = static_cast<char*>(std::calloc(kGuiDocPathSize, 1));
    char* titleCopy = copyText(title);
    if (record == nullptr || dataBuffer == nullptr || titleCopy == nullptr) {
      std::free(record);
      std::free(dataBuffer);
      std::free(titleCopy);
      QvrCs_CloseDoc(doc);
      if (existing == nullptr) removeFile(dataPath);
      GuiEndWait();
      GuiShowMessage(ids::kTextDocumentWindowFailed);
      break;
    }
    record->document = doc;
    doc->userData = record;
    record->title = titleCopy;
    record->deleteFiles = modes.listing ? 0 : 1;
    record->dataPath = dataBuffer;
    bool made = true;
    if (modes.listing) {
      // One part gives a table with a single slot, which holds the listing's path. This must
      // precede GuiInitSegmentTable, which sizes the table from partCount.
      doc->partCount = 1;
      doc->pagesPerPart = 0;
      doc->pagesInLastPart = 0;
      std::snprintf(record->dataPath, kGuiDocPathSize, "%s", modes.listingPath.c_str());
    }
    if (existing != nullptr && !modes.listing) {
      // The new view shares the tables, mutex and item list of the existing one and gets its own
      // dataPath and title. GuiReleaseDocView recognises the sharing by the equal segmentPaths
      // pointer, so either view can close first without taking the files from the other.
      record->blockCount = existing->blockCount;
      record->lastBlockSize = existing->lastBlockSize;
      record->mutex = existing->mutex;
      record->segmentPaths = existing->segmentPaths;
      record->itemList = existing->itemList;
      const char* first = GuiSegTableGet(existing->segmentPaths, existing, 0);
      std::snprintf(record->dataPath, kGuiDocPathSize, "%s", first != nullptr ? first : "");
      if (doc->viewerClass == kViewerImage && g.tiff == 0) doc->viewerClass = kViewerAfp;
    } else {
      // Filled before GuiInitSegmentTable, which copies this path into slot 0.
      if (!modes.listing) std::snprintf(record->dataPath, kGuiDocPathSize, "%s", dataPath.c_str());
      made = GuiInitSegmentTable(record);
      record->itemList = static_cast<GuiDocItemList*>(std::calloc(1, sizeof(GuiDocItemList)));
      made = made && record->itemList != nullptr;
    }

    // The menu command carries no argument, so the record is handed to the new window through this
    // global. created is still 0 afterwards when no window took it.
    g.pendingDocView = record;
    record->created = 0;
    if (made) sendToMainFrame(kGuiCmdNewDocumentWindow);
    g.pendingDocView = nullptr;
    GuiEndWait();
    if (record->created == 0) {
      // No window holds the record: it goes here, with its files.
      doc->userData = nullptr;
      QvrCs_CloseDoc(doc);
      // If the record shares an older view's tables, the release finds that view and leaves the
      // tables and files alone.
      GuiFreeDocView(record, true);
      GuiShowMessage(ids::kTextDocumentWindowFailed);
      break;
    }

    // Collecting opens the window just so that the engine can export the document, and closes it
    // again. A document is passed over without a message when its engine cannot extract what is
    // asked for or copying is not allowed.
    if (modes.collect) {
      const DocEngineFeatures* f = featuresOf(record);
      if (f != nullptr && f->extractPages != 0 && (!modes.collectTextOnly || f->extractText != 0) &&
          QvrCs_DocMayCopy(doc) != 0) {
        if (doc->viewerClass == kViewerAfp && hooks.paintOnce) hooks.paintOnce(record);
        const std::string target = modes.collectTarget ? modes.collectTarget(static_cast<int>(index)) : "";
        if (hooks.exportDocument && hooks.exportDocument(record, target, modes.collectTextOnly) &&
            modes.collectWritten)
          modes.collectWritten(static_cast<int>(index));
      }
      QvrCs_CloseDoc(doc);
      continue;
    }

    // The new document is counted already, so 1 means that no other is open. In replace mode the
    // old document still counts, which gives 2.
    const bool onlyDocument = QvrCs_GetOpenDocCount(s) == 1;
    if (onlyDocument && hooks.showThumbnailBar) hooks.showThumbnailBar();
    if (GuiHooks().applyWindowAction && GuiHooks().applyWindowAction()) GuiArrangeDocWindows();
    else activateWindow(record);  // a tab is always maximised: it only comes to the front
    GuiUpdateMenusAndBars();
    const DocEngineFeatures* f = featuresOf(record);
    if (f != nullptr && f->findOnOpen != 0 && rows.size() == 1 && hooks.findSearchHitOnOpen) {
      GuiBeginWait(false, ids::kTextOpeningDocument);
      hooks.findSearchHitOnOpen(record);
      GuiEndWait();
    }
    QvrCs_GetHitAppIds(hit, &record->appGroupId, &record->appId);
    if (CMainFrame* frame = GuiMainFrame()) frame->Refresh();
    if (onlyDocument) {
      GuiRebuildFolderMenu();
      if (!gMenusPrepared) {
        gMenusPrepared = true;
        if (!GuiApp().mastering) GuiRemoveMasteringMenu();
        GuiPruneMenus();
        GuiBrandMenuTexts();
      }
    }
  }

  GuiEnableUserInput();
  Enable(true);

  // The old document goes only if a new one opened: with 1 open before, success gives 2 > 1 and
  // closes it, while a failed or cancelled view leaves 1 and keeps it. stillOpen guards against
  // documents closed during the run.
  if (modes.replace && QvrCs_GetOpenDocCount(s) > openBefore) {
    if (stillOpen(replaced)) QvrCs_CloseDoc(replaced);
    if (secondToClose != replaced && stillOpen(secondToClose)) QvrCs_CloseDoc(secondToClose);
    if (GuiHooks().applyWindowAction && GuiHooks().applyWindowAction()) GuiArrangeDocWindows();
  }
  GuiAutoViewFlag() = false;
  modes.singleHit = GetHitCount() == 1;
  // A hidden folder window cannot take the focus, so the main frame is raised instead. Neither
  // happens after an external program was started, which would otherwise lose the front.
  if (!IsShown()) {
    if (!modes.externalProgram) {
      if (CMainFrame* frame = GuiMainFrame()) frame->Raise();
    }
  } else if (!modes.externalProgram) {
    FocusDocList();
  }
}

// ---- Print

void CFolderDlg::OnPrint() {
  if (!ButtonUsable(ids::kControlPrint)) return;
  const int selected = docList_ != nullptr ? docList_->GetSelectedCount() : 0;
  if (selected == 0 || selected > kGuiViewMostRows) {
    if (selected == 0) GuiShowMessage(ids::kTextNothingSelected);
    else GuiShowMessage(ids::kTextTooManySelected, {GuiArgValue(kGuiViewMostRows)});
    FocusDocList();
    return;
  }
  QvrHandle* s = session();
  const std::vector<int> rows = docList_->GetSelectedRows();
  auto printable = [](QvrHit* hit) {
    const char type = QvrCs_GetHitDocType(hit);
    return type != QVR_DOC_NOT_VIEWABLE && type != QVR_DOC_USER;
  };
  // One printable hit among the selected is enough to go on to the print dialog; the per-hit
  // messages appear only when there is none.
  int count = 0;
  for (int row : rows) {
    QvrHit* hit = docList_->GetRowHit(row);
    if (hit != nullptr && printable(hit) && QvrCs_HitMayPrint(hit) != 0) ++count;
  }
  if (count > 0) {
    // Set just while the dialog hook runs. The main frame is disabled for the same time, so the
    // user cannot change the documents under the dialog.
    GuiViewMode().printHits = true;
    CMainFrame* frame = GuiMainFrame();
    if (frame != nullptr) frame->Enable(false);
    // The print dialog arrives with local printing; until then nothing runs here.
    if (GuiRetrieval().printDialog) GuiRetrieval().printDialog(this);
    if (frame != nullptr) frame->Enable(true);
    GuiViewMode().printHits = false;
  } else {
    for (int row : rows) {
      QvrHit* hit = docList_->GetRowHit(row);
      if (hit == nullptr) continue;
      char line[kGuiHitLineSize] = {};
      QvrCs_FormatHitLine(s, folder_, hit, line, kGuiHitLineSize);
      // No hit passed the test, so one that may be printed must have failed by its type; the
      // others lack the right to print.
      GuiShowMessage(QvrCs_HitMayPrint(hit) != 0 ? ids::kTextCannotShowType : ids::kTextHitMayNotBeUsed,
                     {GuiArgText(line)});
    }
  }
  // Puts the focus back on the Print button, which the dialog or the messages took away, and makes
  // it the default button.
  if (wxWindow* button = FindWindow(ids::kControlPrint)) button->SetFocus();
  SetDefaultButton(ids::kControlPrint);
}
