// View and Print of a folder window: the selected hits retrieved into data
// files and shown in document windows, or handed to the print dialog.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <wx/aui/tabmdi.h>
#include <wx/button.h>
#include <wx/window.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/ui/wait.h"
#include "tav/cs/api/qvrcs_doc.h"
#include "tav/cs/api/qvrcs_hits.h"
#include "tav/cs/api/qvrcs_print.h"
#include "tav/gui/engines/iface/doc_engine.h"
#include "tav/gui/engines/iface/gui_docview.h"
#include "tav/gui/env/app_state.h"
#include "tav/gui/env/globals.h"
#include "tav/gui/env/logon.h"
#include "tav/gui/env/message.h"
#include "tav/gui/folder/doc_list.h"
#include "tav/gui/folder/folder_window.h"
#include "tav/gui/frame/commands.h"
#include "tav/gui/frame/doc_frame.h"
#include "tav/gui/frame/mainframe.h"
#include "tav/gui/print/print_dialog.h"
#include "tav/gui/view/doc_retrieve.h"

namespace ids = gui_ids;

namespace {

constexpr size_t kAppendBlock = 32000;

char* heapCopy(const std::string& text) {
  char* out = static_cast<char*>(std::malloc(text.size() + 1));
  if (out != nullptr) std::memcpy(out, text.c_str(), text.size() + 1);
  return out;
}

void removeFile(const std::string& path) {
  if (!path.empty()) ::unlink(path.c_str());
}

// A user-defined document's extension comes from the archive: it may only
// name an extension, never a folder.
bool plainExtension(const char* ext) {
  if (ext == nullptr || *ext == '\0') return false;
  for (const char* p = ext; *p != '\0'; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    if (!std::isalnum(c) && c != '_' && c != '-') return false;
  }
  return true;
}

std::string defaultExternalName(const char* extension) {
  static int counter = 0;
  char name[64];
  std::snprintf(name, sizeof name, "U%d-%x.", counter++, static_cast<unsigned>(::getpid()));
  return GuiGlobals().dataFolder + name + extension;
}

// Moves without replacing a file that holds the new name already.
bool moveFile(const std::string& from, const std::string& to) {
  if (::link(from.c_str(), to.c_str()) != 0) return false;
  ::unlink(from.c_str());
  return true;
}

// Appends a file to the target in blocks until a short block or an error.
bool appendFile(const std::string& from, const std::string& target) {
  FILE* in = std::fopen(from.c_str(), "rb");
  if (in == nullptr) return false;
  int fd = ::open(target.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  FILE* out = fd >= 0 ? ::fdopen(fd, "ab") : nullptr;
  if (out == nullptr) {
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
  if (std::ferror(in)) ok = false;
  std::fclose(in);
  if (std::fclose(out) != 0) ok = false;
  return ok;
}

void activateWindow(GuiDocView* record) {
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

const DocEngineFeatures* featuresOf(GuiDocView* record) {
  return GuiRetrieval().features ? GuiRetrieval().features(record) : nullptr;
}

void sendToMainFrame(int command) {
  CMainFrame* frame = GuiMainFrame();
  if (frame == nullptr) return;
  wxCommandEvent event(wxEVT_MENU, command);
  event.SetEventObject(frame);
  frame->GetEventHandler()->ProcessEvent(event);
}

bool stillOpen(QvrOpenDoc* doc) {
  if (doc == nullptr || GuiLogon().session == nullptr) return false;
  for (QvrOpenDoc* d = QvrCs_GetFirstOpenDoc(GuiLogon().session); d != nullptr; d = QvrCs_GetNextOpenDoc(d)) {
    if (d == doc) return true;
  }
  return false;
}

// The busy cursor of a View, taken when a row's retrieval starts and kept
// through the opening of its document, so that the waits in between nest in
// it instead of switching the cursor off and on: each switch is a round trip
// to the display. Only a View holds it (other callers of RetrieveHit end the
// waits themselves); it goes before any message a row shows.
class ViewCursor {
 public:
  ViewCursor() : outer_(active_) { active_ = this; }
  ~ViewCursor() { active_ = outer_; }
  ViewCursor(const ViewCursor&) = delete;
  ViewCursor& operator=(const ViewCursor&) = delete;
  static void hold() {
    if (active_ != nullptr && !active_->cursor_ && GuiGlobals().busyCursor) active_->cursor_.emplace();
  }
  static void release() {
    if (active_ != nullptr) active_->cursor_.reset();
  }

 private:
  static ViewCursor* active_;
  ViewCursor* outer_;
  std::optional<ostrell::ui::WaitCursor> cursor_;
};
ViewCursor* ViewCursor::active_ = nullptr;

// Ends the cancelable wait of one row once, whichever way the row ends.
// Unless kept for the document's opening, the View's busy cursor goes with
// it: every message of a row comes after its wait ended.
class RowWait {
 public:
  void begin(const std::string& title) {
    GuiBeginCancelableWait(ids::kTextRetrievingDocument, {GuiArgText(title.c_str())});
    open_ = true;
  }
  void end(bool keepCursor = false) {
    if (open_) GuiEndCancelableWait();
    open_ = false;
    if (!keepCursor) ViewCursor::release();
  }
  ~RowWait() { end(); }

 private:
  bool open_ = false;
};

// A row's retrieval on a thread of its own, started before the window's
// set-up for the wait (status text, cursors, Cancel button) so that the two
// run side by side. The same thread closes the data file once the call has
// returned, while the GUI thread takes down what the wait put up. It never
// touches a window.
class RowRetrieval {
 public:
  RowRetrieval(QvrFolder* folder, GuiDataFile* file) : file_(file) {
    thread_ = std::thread([this, folder] { run(folder); });
  }
  ~RowRetrieval() { join(); }
  RowRetrieval(const RowRetrieval&) = delete;
  RowRetrieval& operator=(const RowRetrieval&) = delete;

  // Handles events, the cancel keys among them, until the retrieval call
  // has returned; what it threw is thrown here.
  void waitForCall() {
    GuiWaitForWorker([this] {
      std::unique_lock<std::mutex> lock(mutex_);
      returned_.wait(lock, [this] { return callReturned_; });
    });
    if (failure_) std::rethrow_exception(failure_);
  }
  // Waits for the data file's close: false when it failed.
  bool fileClosed() {
    join();
    return closed_;
  }

 private:
  void run(QvrFolder* folder) {
    try {
      GuiApplyWorkerPriority();
      GuiRetrieveDataThread(folder);
    } catch (...) {
      failure_ = std::current_exception();
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      callReturned_ = true;
    }
    returned_.notify_all();
    if (file_ != nullptr) closed_ = file_->close();
  }
  void join() {
    if (thread_.joinable()) thread_.join();
  }

  GuiDataFile* file_;
  std::mutex mutex_;
  std::condition_variable returned_;
  bool callReturned_ = false;
  std::exception_ptr failure_;
  bool closed_ = true;
  std::thread thread_;
};

bool gMenusPrepared = false;

}  // namespace

GuiRetrievalState& CFolderDlg::Retrieval() { return GuiRetrievalOf(folder_); }

// ---- One hit

namespace {

GuiDocView* stopRow(GuiHitEnd* end) {
  *end = GuiHitEnd::Stop;
  return nullptr;
}

}  // namespace

GuiDocView* CFolderDlg::RetrieveHit(QvrHit* hit, GuiDocView* existing, const std::string& title, int index,
                                    bool* made, GuiHitEnd* end) {
  *made = false;
  *end = GuiHitEnd::Next;
  GuiViewModes& modes = GuiViewMode();
  GuiRetrievalHooks& hooks = GuiRetrieval();
  GuiClientGlobals& g = GuiGlobals();
  // A document whose data a file holds already is shown from that file:
  // nothing is fetched and the file stays when the document closes.
  const bool given = existing == nullptr && !modes.listing && !modes.dataFile.empty();
  const bool needed = existing == nullptr && !modes.listing && !given;
  std::string dataPath;
  RowWait wait;
  GuiRetrievalState& st = Retrieval();
  st = GuiRetrievalState{};
  st.hit = hit;
  st.recordOnly = !needed;
  if (needed || given) {
    if (QvrCs_HitMayView(hit) == 0) {
      GuiShowMessage(ids::kTextHitMayNotBeUsed, {GuiArgText(title.c_str())});
      GuiMsgFlags().errorShown = false;
      return nullptr;
    }
    if (QvrCs_GetHitDocType(hit) == QVR_DOC_NOT_VIEWABLE) {
      GuiShowMessage(ids::kTextCannotShowType, {GuiArgText(title.c_str())});
      GuiMsgFlags().errorShown = false;
      return nullptr;
    }
  }
  if (needed) {
    dataPath = GuiNextTempFile('D');
    st.file = GuiCreateDataFile(dataPath);
    if (st.file == nullptr) {
      GuiShowMessage(ids::kTextTempFileNotMade, {GuiArgText(dataPath.c_str())});
      return stopRow(end);
    }
  }

  QvrFolder* folder = folder_;
  // The wait's set-up clears the cancel flag after the retrieval started;
  // that loses nothing, since only the GUI thread sets the flag and it
  // handles no event before the set-up is done.
  std::optional<RowRetrieval> retrieval;
  retrieval.emplace(folder, st.file.get());
  if (needed) {
    ViewCursor::hold();
    wait.begin(title);
  }
  retrieval->waitForCall();
  QvrOpenDoc* doc = st.doc;
  // A document that came whole: the wait goes while the data file closes,
  // unless the document's resources are fetched under it next.
  if (st.result.severity == QVR_SEV_OK && doc != nullptr && (doc->hasResources == 0 || doc->resourceGroup != nullptr))
    wait.end(true);
  const bool closeFailed = !retrieval->fileClosed();
  retrieval.reset();

  if (needed) {
    st.file.reset();
    if (closeFailed || st.writeError) {
      if (doc != nullptr) QvrCs_CloseDoc(doc);
      wait.end();
      GuiShowMessage(ids::kTextTempFileNotWritten, {GuiArgText(dataPath.c_str())});
      removeFile(dataPath);
      return stopRow(end);
    }
  }
  // A notice comes with an opened document: it is shown and the document
  // is used.
  if (st.result.severity == QVR_SEV_NOTICE && doc != nullptr) {
    GuiReportResult(&st.result);
    GuiMsgFlags().errorShown = false;
  } else if (st.result.severity != QVR_SEV_OK || doc == nullptr) {
    if (doc != nullptr) QvrCs_CloseDoc(doc);
    removeFile(dataPath);
    wait.end();
    if (st.result.severity == QVR_SEV_CANCELLED) return stopRow(end);
    if (st.result.severity == QVR_SEV_WARNING) {
      if (st.result.inserts != nullptr) {
        st.result.inserts[0].value = reinterpret_cast<uintptr_t>(title.c_str());
        st.result.inserts[0].type = QVR_INSERT_TEXT;
      }
      GuiReportResult(&st.result);
      GuiMsgFlags().errorShown = false;
      return nullptr;
    }
    GuiShowResult(&st.result);
    return stopRow(end);
  }

  doc->userData = nullptr;
  if (existing == nullptr) {
    if (st.dataWritten || modes.listing || given) {
      if (doc->hasResources != 0 && doc->resourceGroup == nullptr) {
        const std::string resourcePath = GuiNextTempFile('R');
        st.file = GuiCreateDataFile(resourcePath);
        if (st.file == nullptr) {
          QvrCs_CloseDoc(doc);
          removeFile(dataPath);
          wait.end();
          GuiShowMessage(ids::kTextTempFileNotMade, {GuiArgText(resourcePath.c_str())});
          return stopRow(end);
        }
        st.dataWritten = st.writeError = false;
        GuiWaitForWorker([folder] {
          GuiApplyWorkerPriority();
          GuiRetrieveResourcesThread(folder);
        });
        const bool closeFailed = !st.file->close();
        st.file.reset();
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
          return stopRow(end);
        }
        if (st.dataWritten && doc->resourceGroup != nullptr) {
          auto* holder = static_cast<GuiResourceFile*>(std::calloc(1, sizeof(GuiResourceFile)));
          if (holder != nullptr) holder->path = heapCopy(resourcePath);
          doc->resourceGroup->programData = holder;
        } else {
          removeFile(resourcePath);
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
    wait.end(true);
    if (GuiMsgFlags().errorShown || doc == nullptr) {
      ViewCursor::release();
      GuiMsgFlags().errorShown = false;
      return nullptr;
    }
    if (doc->viewerClass == kViewerImage && g.tiff == 0) doc->viewerClass = kViewerAfp;
    if (doc->viewerClass != 'N' && !GuiGetDocumentEngine(doc->viewerClass, true)) {
      QvrCs_CloseDoc(doc);
      removeFile(dataPath);
      ViewCursor::release();
      GuiShowMessage(ids::kTextDocumentWindowFailed);
      return stopRow(end);
    }
  }
  wait.end(true);

  GuiBeginWait(false, ids::kTextOpeningDocument);
  if (doc->docType == QVR_DOC_USER) {
    if (modes.collect) {
      if (QvrCs_DocMayCopy(doc) != 0 && !modes.collectTextOnly && modes.collectTarget) {
        if (appendFile(dataPath, modes.collectTarget(index)) && modes.collectWritten)
          modes.collectWritten(index);
      }
      QvrCs_CloseDoc(doc);
      removeFile(dataPath);
    } else {
      --g.dataFileCounter;
      char* extension = QvrCs_GetDocFileExtension(doc);
      std::string moved;
      if (plainExtension(extension))
        moved = hooks.externalFileName ? hooks.externalFileName(extension) : defaultExternalName(extension);
      std::free(extension);
      if (moved.empty() || !moveFile(dataPath, moved)) {
        QvrCs_CloseDoc(doc);
        removeFile(dataPath);
        GuiShowMessage(ids::kTextDocumentWindowFailed);
      } else {
        if (hooks.openInExternalApp && hooks.openInExternalApp(moved)) {
          modes.externalProgram = true;
        } else {
          GuiShowMessage(ids::kTextCannotShowType, {GuiArgText(title.c_str())});
          removeFile(moved);
        }
        QvrCs_CloseDoc(doc);
      }
    }
    GuiEndWait();
    ViewCursor::release();
    return nullptr;
  }

  auto* record = static_cast<GuiDocView*>(std::calloc(1, sizeof(GuiDocView)));
  char* dataBuffer = static_cast<char*>(std::calloc(kGuiDocPathSize, 1));
  char* titleCopy = heapCopy(title);
  if (record == nullptr || dataBuffer == nullptr || titleCopy == nullptr) {
    std::free(record);
    std::free(dataBuffer);
    std::free(titleCopy);
    QvrCs_CloseDoc(doc);
    if (existing == nullptr) removeFile(dataPath);
    GuiEndWait();
    ViewCursor::release();
    GuiShowMessage(ids::kTextDocumentWindowFailed);
    return stopRow(end);
  }
  record->document = doc;
  doc->userData = record;
  record->title = titleCopy;
  record->deleteFiles = modes.listing || given ? 0 : 1;
  record->dataPath = dataBuffer;
  bool madeRecord = true;
  if (modes.listing || given) {
    doc->partCount = 1;
    doc->pagesPerPart = 0;
    doc->pagesInLastPart = 0;
    std::snprintf(record->dataPath, kGuiDocPathSize, "%s", given ? modes.dataFile.c_str() : modes.listingPath.c_str());
  }
  if (existing != nullptr && !modes.listing) {
    record->blockCount = existing->blockCount;
    record->lastBlockSize = existing->lastBlockSize;
    record->mutex = existing->mutex;
    record->segmentPaths = existing->segmentPaths;
    record->itemList = existing->itemList;
    const char* first = GuiSegTableGet(existing->segmentPaths, existing, 0);
    std::snprintf(record->dataPath, kGuiDocPathSize, "%s", first != nullptr ? first : "");
    if (doc->viewerClass == kViewerImage && g.tiff == 0) doc->viewerClass = kViewerAfp;
  } else {
    if (!modes.listing && !given) std::snprintf(record->dataPath, kGuiDocPathSize, "%s", dataPath.c_str());
    madeRecord = GuiInitSegmentTable(record);
    record->itemList = static_cast<GuiDocItemList*>(std::calloc(1, sizeof(GuiDocItemList)));
    madeRecord = madeRecord && record->itemList != nullptr;
  }

  *made = madeRecord;
  return record;
}

// ---- View

void CFolderDlg::OnView() {
  if (!ButtonUsable(ids::kControlView)) return;
  if (GuiHooks().viewFolder && GuiHooks().viewFolder(this)) return;
  const int selected = docList_ != nullptr ? docList_->GetSelectedCount() : 0;
  if (selected == 0 || selected > kGuiViewMostRows) {
    if (selected == 0) GuiShowMessage(ids::kTextNothingSelected);
    else GuiShowMessage(ids::kTextTooManySelected, {GuiArgValue(kGuiViewMostRows)});
    FocusDocList();
    return;
  }
  QvrHandle* s = GuiLogon().session;
  if (s == nullptr || folder_ == nullptr) return;
  const std::vector<int> rows = docList_->GetSelectedRows();
  GuiViewModes& modes = GuiViewMode();
  GuiRetrievalHooks& hooks = GuiRetrieval();
  GuiClientGlobals& g = GuiGlobals();

  QvrOpenDoc* replaced = nullptr;
  QvrOpenDoc* secondToClose = nullptr;
  int openBefore = 0;
  if (modes.replace) {
    GuiDocView* current = hooks.currentDocView ? hooks.currentDocView() : nullptr;
    replaced = current != nullptr ? current->document : nullptr;
    openBefore = QvrCs_GetOpenDocCount(s);
  }
  ViewCursor cursor;
  GuiDisableUserInput();
  GuiMsgFlags().errorShown = false;
  modes.externalProgram = false;
  // A cancel key pressed during an earlier wait does not stop this one.
  g.cancel = false;

  for (size_t index = 0; index < rows.size() && !g.cancel; ++index) {
    QvrHit* hit = docList_->GetRowHit(rows[index]);
    if (hit == nullptr) continue;
    GuiDocView* existing = GuiDocViewOf(QvrCs_FindOpenDocForHit(s, hit));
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

    char line[kGuiHitLineSize + 1] = {};  // the summary line and its end
    QvrCs_FormatHitLine(s, folder_, hit, line, kGuiHitLineSize);
    std::string title = modes.listing ? std::string(kGuiListingPrefix) + line : std::string(line);

    bool made = false;
    GuiHitEnd end = GuiHitEnd::Next;
    GuiDocView* record = RetrieveHit(hit, existing, title, static_cast<int>(index), &made, &end);
    if (record == nullptr) {
      if (end == GuiHitEnd::Stop) break;
      continue;
    }
    QvrOpenDoc* doc = record->document;

    g.pendingDocView = record;
    record->created = 0;
    if (made) sendToMainFrame(kGuiCmdNewDocumentWindow);
    g.pendingDocView = nullptr;
    GuiEndWait();
    ViewCursor::release();
    if (record->created == 0) {
      // No window holds the record: it goes here, with its files.
      doc->userData = nullptr;
      QvrCs_CloseDoc(doc);
      GuiFreeDocView(record, true);
      GuiShowMessage(ids::kTextDocumentWindowFailed);
      break;
    }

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

  if (modes.replace && QvrCs_GetOpenDocCount(s) > openBefore) {
    if (stillOpen(replaced)) QvrCs_CloseDoc(replaced);
    if (secondToClose != replaced && stillOpen(secondToClose)) QvrCs_CloseDoc(secondToClose);
    if (GuiHooks().applyWindowAction && GuiHooks().applyWindowAction()) GuiArrangeDocWindows();
  }
  GuiAutoViewFlag() = false;
  modes.singleHit = GetHitCount() == 1;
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
  QvrHandle* s = GuiLogon().session;
  const std::vector<int> rows = docList_->GetSelectedRows();
  auto printable = [](QvrHit* hit) {
    const char type = QvrCs_GetHitDocType(hit);
    return type != QVR_DOC_NOT_VIEWABLE && type != QVR_DOC_USER;
  };
  int count = 0;
  for (int row : rows) {
    QvrHit* hit = docList_->GetRowHit(row);
    if (hit != nullptr && printable(hit) && QvrCs_HitMayPrint(hit) != 0) ++count;
  }
  if (count > 0) {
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
      char line[kGuiHitLineSize + 1] = {};  // the summary line and its end
      QvrCs_FormatHitLine(s, folder_, hit, line, kGuiHitLineSize);
      GuiShowMessage(QvrCs_HitMayPrint(hit) != 0 ? ids::kTextCannotShowType : ids::kTextHitMayNotBeUsed,
                     {GuiArgText(line)});
    }
  }
  if (wxWindow* button = FindWindow(ids::kControlPrint)) button->SetFocus();
  SetDefaultButton(ids::kControlPrint);
}

std::vector<QvrHit*> CFolderDlg::PrintSelectedHits(int max) {
  std::vector<QvrHit*> hits;
  if (docList_ == nullptr) return hits;
  for (int row : docList_->GetSelectedRows(max)) hits.push_back(docList_->GetRowHit(row));
  return hits;
}

void GuiInstallPrintDialog() {
  GuiRetrieval().printDialog = [](CFolderDlg* folder) { GuiRunPrintDialog(nullptr, folder, nullptr, false); };
}
