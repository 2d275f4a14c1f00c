// Retrieval of documents for viewing: the View and Print buttons of a folder
// window, the workers that stream a document (and its AFP resources, and the
// segments of a large document) into temporary files, the segment tables of
// the view record, its release, and the names of the client's temporary
// document files.
//
// Ownership: a GuiDocView made here lives on the heap (calloc) with its
// title (malloc), data-path buffer, segment tables, mutex and item list.
// GuiReleaseDocView frees what the record owns unless another record still
// uses the same data; the title and the record itself are freed by the one
// who releases it (GuiFreeDocView does all three, as the document-closed
// hook does).
//
// Temporary files are made with O_CREAT|O_EXCL and mode 0600: a name that is
// taken already is an error, never a file that is written over.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "tav/cs/api/qvrcs.h"
#include "tav/gui/view/data_file.h"

struct DocEngineFeatures;
struct DocEngineTable;
struct GuiDocView;
struct QvrOpenDoc;
struct QvrResGroupCache;
class CFolderDlg;
class wxWindow;

namespace gui_ids {
inline constexpr int kTextRetrievingDocument = 9210;
inline constexpr int kTextRetrievingSegment = 9211;
inline constexpr int kTextOpeningDocument = 9213;
inline constexpr int kTextHitMayNotBeUsed = 10025;
inline constexpr int kTextTempFileNotWritten = 10032;
inline constexpr int kTextNoDocumentData = 10033;
inline constexpr int kTextCannotShowType = 10034;
inline constexpr int kTextDocumentWindowFailed = 10040;
inline constexpr int kTextTempFileNotMade = 10058;
}  // namespace gui_ids

inline constexpr int kGuiCmdNewDocumentWindow = 57600;
// Most rows that View and Print act on at once.
inline constexpr int kGuiViewMostRows = 20000;
inline constexpr int kGuiHitLineSize = 201;
inline constexpr const char* kGuiListingPrefix = "--> ";

// ---- Temporary document files

// The name (no folder) of file n of a letter: "D0-1f4.Q32" for D file 0 of
// process 0x1f4.
std::string GuiTempFileName(char letter, int number);
// The path of the next file of a letter in its folder: D and I in the data
// folder, R in the resource folder, P in the print folder. R numbers are
// taken under the temporary-file mutex.
std::string GuiNextTempFile(char letter);
// Creates the file for writing ("wb", or appending with "ab") with
// O_CREAT|O_EXCL, mode 0600; null (errno set) when it exists or cannot be made.
FILE* GuiCreateTempFile(const std::string& path);

// ---- The view record

// The view record of an open document (the document's user-data word), or null.
GuiDocView* GuiDocViewOf(QvrOpenDoc* doc);

// Segment tables: entry i in block i / 16000 at slot i % 16000. Get answers
// null for an entry not stored, a block not made or an index out of range.
char* GuiSegTableGet(char** const* table, const GuiDocView* record, int index);
void* GuiSegTableGet(void** const* table, const GuiDocView* record, int index);
// Stores an entry, making its block first (zero-filled; the last block has
// lastBlockSize entries); the slot, or null for an index out of range or no
// memory.
char** GuiSegTableSet(GuiDocView* record, char*** table, int index, char* entry);
void** GuiSegTableSet(GuiDocView* record, void*** table, int index, void* entry);
// Sizes the tables by the document's part count and makes the path table
// (entry 0 a copy of the data path) and the mutex. False without memory.
bool GuiInitSegmentTable(GuiDocView* record);
// Makes the engine-handle table of the same size, all entries null.
bool GuiInitSegmentDocTable(GuiDocView* record);
// Closes every segment's engine handle (when the window was created) and
// frees the handle table.
void GuiCloseSegmentDocs(GuiDocView* record, const DocEngineTable* engine);
bool GuiHasSegmentDoc(const GuiDocView* record, int index);
// Makes a segment's data file present, retrieving it into a new D file.
bool GuiFetchDocSegment(GuiDocView* record, int segment);
// Frees what the record owns unless another open document's record or a
// queued print job uses the same segment tables; with lock under the
// print-queue mutex. Title and record stay the caller's.
void GuiReleaseDocView(GuiDocView* record, bool lock);
void GuiFreeDocViewList(GuiDocView* record);
// Release, then the title and the record.
void GuiFreeDocView(GuiDocView* record, bool lock);

// The resource-freed hook: deletes the R file its holder names.
extern "C" void GuiDeleteDocFile(QvrResGroupCache* entry);
// The view record's part of the document-closed hook: the window goes, the
// record is released and freed. False when the document had no record.
bool GuiDocViewClosed(QvrOpenDoc* doc);
// Registers the resource-freed hook, the data callback's file route and,
// unless the document windows put their own, the document-closed part
// above.
void GuiInstallDocRetrieval();

// ---- Workers

// The data callback of the workers: writes into the file of the folder's
// retrieval. Zero (stop) when the cancel flag is set, a write failed or the
// folder has no retrieval.
extern "C" uint8_t GuiDocDataCallback(QvrFolder* folder, const void* data, uint32_t length);
// Its range callback (the client's file route): copies a range of an
// archive object's file into the retrieval's file in the kernel.
extern "C" uint8_t GuiDocRangeCallback(QvrFolder* folder, int fd, uint64_t offset, uint64_t length,
                                       uint64_t* taken);
int GuiRetrieveDataThread(QvrFolder* folder);
int GuiRetrieveResourcesThread(QvrFolder* folder);
int GuiSegmentThread(QvrFolder* folder);

// What a retrieval keeps while it runs, one per folder.
struct GuiRetrievalState {
  QvrHit* hit = nullptr;
  QvrOpenDoc* doc = nullptr;
  bool recordOnly = false;
  int segment = 0;
  std::unique_ptr<GuiDataFile> file;
  bool dataWritten = false;
  bool writeError = false;
  QvrResult result{};
};
// The folder's retrieval, made on first use; forgotten when the folder's
// window goes. Find answers null for a folder without one.
GuiRetrievalState& GuiRetrievalOf(QvrFolder* folder);
GuiRetrievalState* GuiFindRetrieval(QvrFolder* folder);
void GuiForgetRetrieval(QvrFolder* folder);

// What the first word of a resource-cache entry holds: the R file's path.
struct GuiResourceFile {
  char* path;
};

// ---- Modes the callers of View set, and what it reports

struct GuiViewModes {
  bool replace = false;  // the view's next/previous-hit commands
  bool listing = false;  // the view's find-all listing
  std::string listingPath;
  // The file that holds the viewed document's data already (empty: it is
  // fetched into a temporary file); the file is not deleted with the view.
  std::string dataFile;
  bool collect = false;        // the external-tool and mail commands
  bool collectTextOnly = false;  // the collect option: pages as plain text
  // The file a selected row's document goes to (index among the selected
  // rows), and the report that it was written.
  std::function<std::string(int index)> collectTarget;
  std::function<void(int index)> collectWritten;
  // Reports of the last View.
  bool externalProgram = false;  // a user-defined document went to its program
  bool singleHit = false;        // the list held exactly one hit
  bool printHits = false;        // the print dialog runs for hits
};
GuiViewModes& GuiViewMode();

// What later parts of the client fill; unset ones answer as noted.
struct GuiRetrievalHooks {
  // The view record of the current view (replace mode); null when unset.
  std::function<GuiDocView*()> currentDocView;
  // Brings a document's window to the front; unset: its tab is selected.
  std::function<void(GuiDocView*)> activateWindow;
  std::function<void(GuiDocView*)> findSearchHitOnOpen;
  // The features the engine gave the record's view; null when unknown.
  std::function<const DocEngineFeatures*(GuiDocView*)> features;
  // Writes the pages of the record's document to the file; unset: false.
  std::function<bool(GuiDocView*, const std::string& target, bool textOnly)> exportDocument;
  // Paints an AFP document once before an export.
  std::function<void(GuiDocView*)> paintOnce;
  // The new name of a user-defined document's file and the start of its
  // program; unset: U<n>-<pid>.<extension> in the data folder, and false.
  std::function<std::string(const char* extension)> externalFileName;
  std::function<bool(const std::string& path)> openInExternalApp;
  // Shows the thumbnail bar when thumbnails are switched on.
  std::function<void()> showThumbnailBar;
  // The print dialog for the selected hits; unset: nothing happens yet.
  std::function<void(CFolderDlg*)> printDialog;
  // A queued print job that reads the open document's data shares these tables.
  std::function<bool(char*** segmentPaths)> printJobUses;
  // Worker side: sees every piece of data the callback writes.
  std::function<void(uint32_t length)> dataObserver;
};
GuiRetrievalHooks& GuiRetrieval();
