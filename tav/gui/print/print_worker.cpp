// The print worker, its retrieval into P and R files, the printing of a
// job's pages, and the start, close and exit of the queue.
#include "tav/gui/print/print_worker.h"

#include <strings.h>
#include <unistd.h>

#include <wx/app.h>
#include <wx/display.h>
#include <wx/event.h>
#include <wx/frame.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "platform/gdi/device_context.h"
#include "platform/print/printer_document.h"
#include "tav/cs/api/qvrcs_doc.h"
#include "tav/cs/api/qvrcs_folder.h"
#include "tav/cs/api/qvrcs_hits.h"
#include "tav/cs/api/qvrcs_logon.h"
#include "tav/cs/os/qvros.h"
#include "tav/gui/engines/iface/doc_engine.h"
#include "tav/gui/engines/iface/gui_docview.h"
#include "tav/gui/env/app_state.h"
#include "tav/gui/view/doc_retrieve.h"
#include "tav/gui/env/globals.h"
#include "tav/gui/env/message.h"
#include "tav/gui/print/print_queue.h"

namespace ids = gui_ids;
namespace print = ostrell::print;
namespace gdi = ostrell::gdi;

namespace {

// What the worker keeps between jobs and during one. Only the worker
// thread touches it.
struct WorkerState {
  // The logon values kept beside the session are the ones it was made with; sameLogon compares
  // them with the next request to decide whether the session can be used again.
  QvrHandle* session = nullptr;
  std::string server, user, password, directory;
  uint16_t port = 0;
  char protocol = 0;
  // Belongs to the session above, so endSession drops the pointer together with it. It counts only
  // while haveFolder is set.
  QvrFolder* folder = nullptr;
  std::string folderName;
  bool haveFolder = false;
  // The one file a retrieval writes.
  FILE* file = nullptr;
  // Set once at least one byte reached the file. A retrieval that succeeds without setting it
  // delivered an empty document, which the callers treat as a failure.
  bool dataWritten = false;
  // Stays set from the first failed write until the next retrieval clears it, so closeFile reports
  // the failure even if later blocks would have been written.
  bool writeError = false;
  // The job printing now.
  print::PrinterDocument* printer = nullptr;
  // Borrowed from the request being printed. GuiPrintPages clears it at the start and again at the
  // end, before removeJob can free the request.
  PrintOverlay* overlay = nullptr;
  // The print whose documents go to a named file, and how many went so far.
  const PrintRequest* fileRequest = nullptr;
  int fileDocuments = 0;
};
// The state is built on the first call and carries no lock of its own, so calling this from
// another thread would race with the worker.
WorkerState& worker() {
  static WorkerState state;
  return state;
}

// The first word of a resource-cache entry's program data: the R file.
struct ResourceFile {
  char* path;
};

// Copies into malloc memory because the copies go into C-style records and are given back with
// std::free, as GuiPrintRetrievePart does. Returns null when memory runs out.
char* copyText(const std::string& text) {
  char* out = static_cast<char*>(std::malloc(text.size() + 1));
  if (out != nullptr) std::memcpy(out, text.c_str(), text.size() + 1);
  return out;
}

// The buffer is allocated once per view and reused for the path of whichever part is current. A
// null path leaves the old text in place, and a path of kGuiDocPathSize characters or more is cut
// to fit with its terminator.
void setDataPath(GuiDocView* dv, const char* path) {
  if (dv->dataPath == nullptr) dv->dataPath = static_cast<char*>(std::calloc(kGuiDocPathSize, 1));
  if (dv->dataPath == nullptr || path == nullptr) return;
  std::snprintf(dv->dataPath, kGuiDocPathSize, "%s", path);
}

// ---- Messages go to the GUI thread

void post(std::function<void()> work) {
  // The hook takes precedence over wxWidgets. With neither a hook nor an application object the
  // work is dropped, so nothing the worker depends on may be done through here. The work can run
  // long after the caller returned and must own all it uses.
  if (GuiPrintHooks().post) {
    GuiPrintHooks().post(std::move(work));
  } else if (wxTheApp != nullptr) {
    wxTheApp->CallAfter(std::move(work));
  }
}

void postMessage(int textId, std::string insert = {}, bool withInsert = false) {
  post([textId, insert = std::move(insert), withInsert] {
    if (withInsert) {
      GuiShowMessage(textId, {GuiArgText(insert.c_str())});
    } else {
      GuiShowMessage(textId);
    }
  });
}

// A result whose inserts the worker's session may free at any time: its
// values are copied so the GUI thread can show it later.
struct PostedResult {
  uint32_t severity = 0, reason = 0, precision = 0;
  // Optional keeps a null message apart from an empty one, so result() can hand back null where
  // the source had null.
  std::optional<std::string> serverMessage;
  std::string texts[QVR_INSERT_COUNT];
  int64_t numbers[QVR_INSERT_COUNT] = {};
  double doubles[QVR_INSERT_COUNT] = {};
  int16_t shorts[QVR_INSERT_COUNT] = {};
  int32_t longs[QVR_INSERT_COUNT] = {};
  QvrInsert inserts[QVR_INSERT_COUNT] = {};

  // Copies what the inserts point at while the session is still alive. With firstText, insert 0
  // becomes that text whatever its type was; postResult uses this to put in a job's title.
  PostedResult(const QvrResult& r, const char* firstText) {
    severity = r.severity;
    reason = r.reason;
    precision = r.precision;
    if (r.serverMessage != nullptr) serverMessage = r.serverMessage;
    for (int i = 0; i < QVR_INSERT_COUNT; ++i) {
      // Without an insert array every slot becomes a null text, which the switch below turns into
      // an empty string.
      QvrInsert in = r.inserts != nullptr ? r.inserts[i] : QvrInsert{0, QVR_INSERT_TEXT};
      inserts[i].type = in.type;
      if (i == 0 && firstText != nullptr) {
        inserts[i].type = QVR_INSERT_TEXT;
        texts[i] = firstText;
        continue;
      }
      const void* p = reinterpret_cast<const void*>(in.value);
      switch (in.type) {
        case QVR_INSERT_TEXT: texts[i] = p != nullptr ? static_cast<const char*>(p) : ""; break;
        case QVR_INSERT_INT16_PTR: shorts[i] = p != nullptr ? *static_cast<const int16_t*>(p) : 0; break;
        case QVR_INSERT_INT32_PTR: longs[i] = p != nullptr ? *static_cast<const int32_t*>(p) : 0; break;
        case QVR_INSERT_DOUBLE_PTR: doubles[i] = p != nullptr ? *static_cast<const double*>(p) : 0; break;
        case QVR_INSERT_INT64_PTR: numbers[i] = p != nullptr ? *static_cast<const int64_t*>(p) : 0; break;
        // The other types are not followed as pointers: the value itself is kept, and result()
        // leaves it as it is.
        default: inserts[i].value = in.value; break;
      }
    }
  }
  // Points the inserts at this record's own copies (after it has settled).
  QvrResult result() {
    // The addresses are taken here and not in the constructor, because moving or copying the
    // record would leave them pointing into the old one; a short string keeps its characters
    // inside the object itself.
    for (int i = 0; i < QVR_INSERT_COUNT; ++i) {
      switch (inserts[i].type) {
        case QVR_INSERT_TEXT: inserts[i].value = reinterpret_cast<uintptr_t>(texts[i].c_str()); break;
        case QVR_INSERT_INT16_PTR: inserts[i].value = reinterpret_cast<uintptr_t>(&shorts[i]); break;
        case QVR_INSERT_INT32_PTR: inserts[i].value = reinterpret_cast<uintptr_t>(&longs[i]); break;
        case QVR_INSERT_DOUBLE_PTR: inserts[i].value = reinterpret_cast<uintptr_t>(&doubles[i]); break;
        case QVR_INSERT_INT64_PTR: inserts[i].value = reinterpret_cast<uintptr_t>(&numbers[i]); break;
        default: break;
      }
    }
    return QvrResult{severity, reason, inserts, precision, serverMessage ? serverMessage->c_str() : nullptr};
  }
};

// report: GuiReportResult (logon and folder failures), else GuiShowResult.
void postResult(const QvrResult& r, bool report, const char* firstText = nullptr) {
  // The copy is made before this returns, so the caller may log off or close the document straight
  // afterwards. Sharing one heap record lets std::function copy the closure while the record's
  // address, and the pointers result() makes into it, stay valid.
  auto copy = std::make_shared<PostedResult>(r, firstText);
  post([copy, report] {
    QvrResult shown = copy->result();
    if (report) {
      GuiReportResult(&shown);
    } else {
      GuiShowResult(&shown);
    }
  });
}

void postCommand(int command) {
  post([command] {
    // The targets are looked up when the closure runs on the GUI thread, not when the worker posts
    // it, so a folder window closed in between is not used. A missing window is skipped.
    for (wxWindow* target : {static_cast<wxWindow*>(GuiGlobals().mainFrame), GuiActiveFolderWindow()}) {
      if (target == nullptr) continue;
      wxCommandEvent event(wxEVT_MENU, command);
      event.SetEventObject(target);
      target->GetEventHandler()->ProcessEvent(event);
    }
  });
}

// ---- The worker's session and folder

void endSession() {
  WorkerState& w = worker();
  // The session is logged off before the pointers are cleared. The folder is not closed
  // separately: it is forgotten with the session, so the next job has to open its folder again.
  if (w.session != nullptr) QvrCs_Logoff(w.session, 0);
  w.session = nullptr;
  w.haveFolder = false;
  w.folder = nullptr;
  w.folderName.clear();
}

bool sameLogon(const WorkerState& w, const PrintRequest& r) {
  // Any difference means a new logon. A null session never matches, which covers the first job and
  // the one after endSession.
  return w.session != nullptr && QvrOs_StrNICmp(w.server.c_str(), r.server, SIZE_MAX) == 0 && w.user == r.user &&
         w.password == r.password && w.directory == r.directory && w.port == r.port && w.protocol == r.protocol;
}

bool timedOut(QvrHandle* session) {
  if (GuiPrintHooks().sessionTimedOut) return GuiPrintHooks().sessionTimedOut(session);
  return QvrCs_IsSessionTimedOut(session) != 0;
}

// False after every job of the request was cancelled and the result shown.
bool logon(PrintJob* job) {
  WorkerState& w = worker();
  const PrintRequest& r = *job->request;
  // Jobs that follow each other with the same logon share one session. A timed-out session is
  // given up even when its values match.
  if (sameLogon(w, r) && !timedOut(w.session)) return true;
  endSession();
  QvrHandle* session = nullptr;
  QvrResult result;
  if (GuiPrintHooks().logon) {
    result = GuiPrintHooks().logon(r, &session);
  } else if (r.windowsLogon != 0) {
    result = QvrCs_LogonAsWindowsUser(r.server, r.server, r.protocol, r.port, r.directory, &session);
  } else {
    result = QvrCs_Logon(r.server, r.server, r.user, r.password, r.protocol, r.port, r.directory, &session);
  }
  // Results up to a notice count as success here and in openFolder, whereas the retrievals accept
  // nothing but QVR_SEV_OK.
  if (session == nullptr || result.severity > QVR_SEV_NOTICE) {
    GuiPrintCancelRequest(job->request);
    // Must come before the logoff on the next line: postResult copies the inserts, which the
    // session may own.
    postResult(result, true);
    if (session != nullptr) QvrCs_Logoff(session, 0);
    return false;
  }
  w.session = session;
  w.server = r.server;
  w.user = r.user;
  w.password = r.password;
  w.directory = r.directory;
  w.port = r.port;
  w.protocol = r.protocol;
  // A folder pointer from the previous session would be stale, so openFolder must not find its
  // name still matching.
  w.haveFolder = false;
  w.folderName.clear();
  return true;
}

bool openFolder(PrintJob* job) {
  WorkerState& w = worker();
  // Needs a session from logon. Jobs from the same folder skip the open; folder names are compared
  // exactly.
  if (w.haveFolder && w.folderName == job->request->folder) return true;
  QvrFolder* folder = nullptr;
  QvrResult result = QvrCs_OpenFolder(w.session, job->request->folder, &folder);
  if (folder == nullptr || result.severity > QVR_SEV_NOTICE) {
    GuiPrintCancelRequest(job->request);
    postResult(result, true);
    return false;
  }
  // The folder opened before stays open until the session ends.
  folder->userData = nullptr;
  w.folder = folder;
  w.folderName = job->request->folder;
  w.haveFolder = true;
  return true;
}

// ---- Retrieval into files

FILE* createFile(const std::string& path) {
  FILE* file = GuiCreateTempFile(path);
  if (file == nullptr) postMessage(ids::kTextTempFileNotMade, path, true);
  return file;
}

// Closes the retrieval's file; false when that or a write failed.
bool closeFile() {
  WorkerState& w = worker();
  // The flag is tested after fclose because buffered data may reach the disk only then: a full
  // disk can show up here although each fwrite succeeded. The file pointer is cleared on either
  // outcome, so the file is closed once.
  const bool closed = w.file != nullptr && std::fclose(w.file) == 0;
  w.file = nullptr;
  return closed && !w.writeError;
}

int pageSegment(const QvrOpenDoc* doc, int32_t page) {
  // A document in one part, or one without a usable part size, is treated as part 0; this also
  // keeps the division below from dividing by zero.
  if (doc == nullptr || doc->partCount < 2 || doc->pagesPerPart <= 0) return 0;
  // Pages count from 1 and parts from 0: with 100 pages per part, page 100 gives 99 / 100 = 0 and
  // page 101 gives 100 / 100 = 1.
  return (page - 1) / doc->pagesPerPart;
}

int32_t documentPages(const DocEngineTable* engine, GuiDocView* dv) {
  const QvrOpenDoc* doc = dv->document;
  if (doc == nullptr || doc->partCount < 2) return engine->GetPageCount(dv);
  // The engine has just one part open and can't count the rest, so the total comes from the
  // document: 3 parts of 100 pages with 20 in the last give 2 * 100 + 20 = 220.
  return (doc->partCount - 1) * doc->pagesPerPart + doc->pagesInLastPart;
}

int screenSize(bool width) {
  const GuiPrintWorkerHooks& h = GuiPrintHooks();
  return width ? (h.screenWidth > 0 ? h.screenWidth : 1024) : (h.screenHeight > 0 ? h.screenHeight : 768);
}

// The reader prints to a file when the port is an absolute path: the file
// printer's target goes there. False (after 10092) when the target is not
// absolute or does not fit the port.
bool pdfFileTarget(PrintRequest& r, const print::PrinterSettings& settings) {
  const std::optional<print::PrinterInfo> info = print::findPrinter(r.printer);
  // A printer that is not found, or that doesn't print to a file, keeps the port the request came
  // with.
  if (!info || !info->toFile) return true;
  const std::string& target = settings.outputFile;
  // A target as long as the port buffer is refused too, since the terminator needs the last byte;
  // cutting the path would write to a different file.
  if (target.empty() || target.front() != '/' || target.size() >= sizeof r.portName) {
    postMessage(ids::kTextPrinterNotMade);
    return false;
  }
  // This changes the request, which its other jobs share. The next document of the print
  // overwrites it with its own numbered target.
  std::snprintf(r.portName, sizeof r.portName, "%s", target.c_str());
  return true;
}

// Every document of a print is a print job of its own: to one named file,
// each would replace the one before it, and only the last would be left. The
// second and later documents of one print go to numbered files beside it.
std::string fileForDocument(const PrintRequest* request, const std::string& target) {
  WorkerState& w = worker();
  // The request's address identifies the print. PrintThreadProc clears it once the last job of
  // that print is gone, or a new request at the same address would continue the old numbering.
  if (w.fileRequest != request) {
    w.fileRequest = request;
    w.fileDocuments = 0;
  }
  const int n = ++w.fileDocuments;
  if (n == 1) return target;
  const std::filesystem::path path(target);
  // For /tmp/out.pdf the second document goes to /tmp/out-2.pdf and the third to /tmp/out-3.pdf; a
  // name without an extension just gets the number at its end.
  return (path.parent_path() / (path.stem().string() + "-" + std::to_string(n) + path.extension().string())).string();
}

void applyPrintOptions(const DocEngineTable* engine, GuiDocView* dv, const PrintRequest& r) {
  engine->SetZoom(dv, 100, nullptr, nullptr);
  engine->SetBackgroundColor(dv, 'W');
  engine->SetTextFidelity(dv, r.fidelity);
  engine->SetCopyGroup(dv, r.copyGroup);
}

void removeJob(PrintJob* job, bool retrieved);

}  // namespace

GuiPrintWorkerHooks& GuiPrintHooks() {
  // One table serves the whole program. Where a hook is empty the caller either does its built-in
  // work, as logon and openPrinter do, or skips the step, as with the overlay.
  static GuiPrintWorkerHooks hooks;
  return hooks;
}

// ---- The routines of the worker

extern "C" uint8_t GuiPrintWriteData(QvrFolder*, const void* data, uint32_t length) {
  WorkerState& w = worker();
  // An empty block is not a write: it leaves dataWritten alone and just repeats whether an earlier
  // write failed.
  if (length == 0) return w.writeError ? 0 : 1;
  if (w.file != nullptr && std::fwrite(data, 1, length, w.file) == length) {
    w.dataWritten = true;
    return w.writeError ? 0 : 1;
  }
  // A short write counts as a failure, and so does data arriving with no file open.
  w.writeError = true;
  return 0;
}

void GuiPrintQueueChanged(bool alreadyLocked, bool jobDone) {
  std::unique_lock<std::mutex> lock(GuiGlobals().printQueueMutex, std::defer_lock);
  // std::mutex is not recursive: a caller that holds the queue mutex has to pass true, or it would
  // lock itself out here.
  if (!alreadyLocked) lock.lock();
  if (GuiPrintQueue().queueDialog != nullptr && GuiPrintHooks().refreshQueueDialog)
    GuiPrintHooks().refreshQueueDialog(jobDone);
}

void GuiPrintDrawOverlay(void*, gdi::DeviceContext* printer, int32_t width, int32_t height) {
  PrintOverlay* overlay = worker().overlay;
  // The overlay is set only while GuiPrintPages runs a local print, so a draw call at another time
  // does nothing.
  if (overlay == nullptr || printer == nullptr || !GuiPrintHooks().drawOverlay) return;
  GuiPrintHooks().drawOverlay(overlay, printer, width, height);
}

// On success the view holds the open document and its files. On failure 0 is returned with
// dv.document null and the P file deleted, and removeJob then has no more of the view to free than
// its path.
int GuiPrintRetrieveDoc(QvrHandle* session, QvrFolder* folder, PrintJob* job) {
  WorkerState& w = worker();
  GuiDocView& dv = job->docView;
  // 1.
  const std::string path = GuiNextTempFile('P');
  w.file = createFile(path);
  if (w.file == nullptr) return 0;
  // 2.
  w.dataWritten = w.writeError = false;
  QvrOpenDoc* doc = nullptr;
  QvrResult result = QvrCs_OpenDoc(session, folder, job->hit, &doc, 0, 0, &GuiPrintWriteData, nullptr);
  // 3.
  if (!closeFile()) {
    if (doc != nullptr) QvrCs_CloseDoc(doc);
    postMessage(ids::kTextTempFileNotWritten, path, true);
    ::unlink(path.c_str());
    return 0;
  }
  // 4.
  if (result.severity != QVR_SEV_OK || doc == nullptr) {
    if (doc != nullptr) QvrCs_CloseDoc(doc);
    // A warning gets the job's title as its first insert; other results keep their own inserts.
    postResult(result, false, result.severity == QVR_SEV_WARNING ? job->title : nullptr);
    ::unlink(path.c_str());
    return 0;
  }
  // 5.
  setDataPath(&dv, path.c_str());
  if (!w.dataWritten) {
    QvrCs_CloseDoc(doc);
    postMessage(ids::kTextNoDocumentData, job->title, true);
    ::unlink(path.c_str());
    return 0;
  }
  // 6.
  if (doc->hasResources != 0 && doc->resourceGroup == nullptr) {
    // Resources are fetched just once per group: a document whose group is already in the cache
    // skips this and uses the R file recorded there.
    const std::string resources = GuiNextTempFile('R');
    w.file = GuiCreateTempFile(resources);
    if (w.file == nullptr) {
      QvrCs_CloseDoc(doc);
      postMessage(ids::kTextTempFileNotMade, resources, true);
      ::unlink(path.c_str());
      return 0;
    }
    // The flags still hold the outcome of the P file; without the reset an empty resource file
    // would pass as written.
    w.dataWritten = w.writeError = false;
    result = QvrCs_RetrieveDocResources(doc, &GuiPrintWriteData, nullptr);
    const bool written = closeFile();
    if (!written || result.severity != QVR_SEV_OK) {
      QvrCs_CloseDoc(doc);
      if (!written) {
        postMessage(ids::kTextTempFileNotWritten, resources, true);
      } else {
        postResult(result, false);
      }
      ::unlink(resources.c_str());
      ::unlink(path.c_str());
      return 0;
    }
    if (w.dataWritten && doc->resourceGroup != nullptr) {
      auto* holder = static_cast<ResourceFile*>(std::calloc(1, sizeof(ResourceFile)));
      if (holder != nullptr) holder->path = copyText(resources);
      // From here on the cached group carries the path, so documents that share the resources find
      // the file without another retrieval.
      doc->resourceGroup->programData = holder;
    } else {
      ::unlink(resources.c_str());
      // Nothing usable came, so the document is marked as having no resources and the empty R file
      // is removed.
      doc->hasResources = 0;
    }
  }
  // 7.
  dv.document = doc;
  // Links the document back to the view inside the job. The link has to be cut before the document
  // is closed, as the failure path below and PrintThreadProc both do.
  doc->userData = &dv;
  dv.frame = nullptr;
  dv.title = job->title;
  dv.deleteFiles = 1;
  if (!GuiInitSegmentTable(&dv)) {
    doc->userData = nullptr;
    QvrCs_CloseDoc(doc);
    dv.document = nullptr;
    ::unlink(path.c_str());
    return 0;
  }
  dv.itemList = static_cast<GuiDocItemList*>(std::calloc(1, sizeof(GuiDocItemList)));
  return 1;
}

// Fetches one further part of an open document into its own P file and records the path in the
// segment table. GuiPrintPages calls it with the view's mutex held, where there is one, so it must
// not lock that mutex itself.
int GuiPrintRetrievePart(PrintJob* job, GuiDocView* dv, int32_t part) {
  WorkerState& w = worker();
  const std::string path = GuiNextTempFile('P');
  w.file = createFile(path);
  if (w.file == nullptr) return 0;
  w.dataWritten = w.writeError = false;
  QvrResult result = QvrCs_RetrieveDocPart(dv->document, part, &GuiPrintWriteData, nullptr);
  bool ok = false;
  if (!closeFile()) {
    postMessage(ids::kTextTempFileNotWritten, path, true);
  } else if (result.severity != QVR_SEV_OK) {
    postResult(result, false);
  } else if (!w.dataWritten) {
    postMessage(ids::kTextNoDocumentData, job->title, true);
  } else {
    char* copy = copyText(path);
    // On success the table takes over the copied path; if the entry can't be stored, the copy is
    // freed and the file deleted here.
    ok = copy != nullptr && GuiSegTableSet(dv, dv->segmentPaths, part, copy) != nullptr;
    if (!ok) std::free(copy);
  }
  if (!ok) ::unlink(path.c_str());
  return ok ? 1 : 0;
}

void GuiPrintPages(PrintJob* job) {
  WorkerState& w = worker();
  GuiDocView& dv = job->docView;
  PrintRequest& r = *job->request;
  GuiPrintQueueState& queue = GuiPrintQueue();
  // 1.
  w.overlay = nullptr;
  dv.frame = GuiGlobals().mainFrame;
  if (dv.document == nullptr) return;
  const char letter = dv.document->viewerClass;
  if (!GuiGetDocumentEngine(letter, false)) return;
  const DocEngineTable* engine = GuiDocumentEngineTable(letter);
  if (engine == nullptr) return;
  // The PDF reader prints on its own to the port, so for this class no PrinterDocument is made and
  // the page loop further down is skipped.
  const bool pdf = letter == kViewerPdf;
  // 2.
  if (!GuiInitSegmentDocTable(&dv)) return;
  // The path must name part 0 before Open. A view shared with the GUI may have been left on
  // another part.
  setDataPath(&dv, GuiSegTableGet(dv.segmentPaths, &dv, 0));
  if (job->hasLineFont != 0 && GuiPrintHooks().lineFontForNextOpen) GuiPrintHooks().lineFontForNextOpen(job->lineFont);
  // 3.
  bool ok = engine->Open(&dv, screenSize(true), screenSize(false)) != nullptr;
  dv.created = ok ? 1 : 0;
  // Filed as part 0 so that the loop can come back to it after other parts, for instance when the
  // second copy starts.
  GuiSegTableSet(&dv, dv.segmentHandles, 0, dv.engineHandle);
  int loaded = 0;
  // 4.
  std::unique_ptr<print::PrinterDocument> printer;
  // Set only if the image job really started, so that imageJobEnd is called in step with a
  // successful start.
  bool imageJob = false;
  std::string outputFile;
  if (ok && r.localPrint != 0) {
    // Settings bytes that can't be read give default settings instead of stopping the print.
    print::PrinterSettings settings = print::PrinterSettings::fromBytes(r.devMode).value_or(print::PrinterSettings{});
    switch (r.orientation) {
      case PrintOrientation::AsEachPage:
        // Asks the engine about the open document, which is why the printer is set up after Open
        // and not before.
        settings.orientation = engine->IsLandscape(&dv) != 0 ? print::Orientation::Landscape : print::Orientation::Portrait;
        break;
      case PrintOrientation::Portrait: settings.orientation = print::Orientation::Portrait; break;
      case PrintOrientation::Landscape: settings.orientation = print::Orientation::Landscape; break;
      default: break;
    }
    // Must come before both the PDF target check and the opening of the printer, since each takes
    // the file name from these settings.
    if (!settings.outputFile.empty()) settings.outputFile = fileForDocument(&r, settings.outputFile);
    if (const std::optional<print::PrinterInfo> info = print::findPrinter(r.printer); info && info->toFile) {
      outputFile = settings.outputFile;
    }
    if (pdf) {
      ok = pdfFileTarget(r, settings);
    } else {
      printer = GuiPrintHooks().openPrinter ? GuiPrintHooks().openPrinter(r, settings)
                                            : print::PrinterDocument::create(r.printer, settings);
      if (!printer) {
        postMessage(ids::kTextPrinterNotMade);
        ok = false;
      }
      // The printer's device context exists only once its document started,
      // so the image library's job is started on it after that.
      if (ok && !printer->start(job->title)) {
        postMessage(ids::kTextPrintNotStarted);
        ok = false;
      }
      if (ok && letter == kViewerImage && GuiPrintHooks().imageJobStart) {
        ok = GuiPrintHooks().imageJobStart(r, printer->dc());
        imageJob = ok;
      }
    }
    w.overlay = r.overlay;
  }
  // The page hooks get no job and find the printer here. It stays null for PDF documents and after
  // a failed open, in which case they leave printing to the engine.
  w.printer = printer.get();
  // 5.
  PrintPageRange all{1, ok ? documentPages(engine, &dv) : 0, nullptr, nullptr};
  // If opening failed, the full range is 1 to 0, which is empty. The list of kind S belongs to the
  // request and is only read here.
  const PrintPageRange* ranges = r.pageKind == 'S' ? r.ranges : &all;
  // 6.
  if (pdf && ok && r.localPrint != 0) {
    // The reader writes one file per print: every range of every copy goes
    // in one call (its first/middle/last copy modes), or a file would keep
    // only the last range of the last copy.
    std::vector<PrintPageRange> chain;
    // A copy count of 0 or less still prints once. Two copies of the ranges 1-3 and 7-7 make a
    // chain of four: 1-3, 7-7, 1-3, 7-7.
    for (int copy = 1; copy <= std::max(1, r.copies); ++copy)
      for (const PrintPageRange* range = ranges; range != nullptr; range = range->next)
        chain.push_back(PrintPageRange{range->first, range->last, nullptr, nullptr});
    // The links are set after the vector is complete, because push_back may move the elements and
    // leave earlier pointers dangling.
    for (size_t i = 0; i < chain.size(); ++i) {
      chain[i].previous = i > 0 ? &chain[i - 1] : nullptr;
      chain[i].next = i + 1 < chain.size() ? &chain[i + 1] : nullptr;
    }
    if (!chain.empty()) {
      applyPrintOptions(engine, &dv, r);
      ok = engine->PrintPage(&dv, nullptr, &r, 'S', chain.data(), r.marginTop, r.marginBottom, r.marginLeft,
                             r.marginRight) != 0;
    }
  }
  // Copies are printed as whole sets: all ranges go through once before the next copy starts. The
  // first failure or a cancel clears ok, which ends all three loops.
  for (int copy = 1; !pdf && copy <= std::max(1, r.copies) && ok; ++copy) {
    for (const PrintPageRange* range = ranges; range != nullptr && ok; range = range->next) {
      for (int32_t p = range->first; p <= range->last && ok; ++p) {
        const int part = pageSegment(dv.document, p);
        // The engine works on one part at a time, so crossing a part boundary, or going back for
        // the next range or copy, switches the handle and the data path.
        if (part != loaded) {
          if (dv.engineHandle != nullptr) engine->ReleasePortHandle(&dv);
          // The segment tables may be shared with an open view, so they are looked up and filled
          // under the view's mutex.
          if (dv.mutex != nullptr) QvrOs_LockMutex(dv.mutex);
          // The part was opened before, for example during the first copy, so its handle and path
          // are taken from the tables without fetching or opening it again.
          if (GuiHasSegmentDoc(&dv, part)) {
            dv.engineHandle = GuiSegTableGet(dv.segmentHandles, &dv, part);
            setDataPath(&dv, GuiSegTableGet(dv.segmentPaths, &dv, part));
            if (dv.mutex != nullptr) QvrOs_UnlockMutex(dv.mutex);
          } else {
            // A part the view fetched already is read where it lies.
            bool fetched = GuiSegTableGet(dv.segmentPaths, &dv, part) != nullptr;
            if (!fetched) {
              // State 0 stands for fetching and 1 for printing; each change is announced so that
              // the dialog's first row can follow. The view's mutex is still held here, so the
              // lock order is view mutex first, queue mutex second.
              job->state = 0;
              GuiPrintQueueChanged(false, false);
              fetched = GuiPrintRetrievePart(job, &dv, part) != 0;
            }
            if (dv.mutex != nullptr) QvrOs_UnlockMutex(dv.mutex);
            job->state = 1;
            GuiPrintQueueChanged(false, false);
            ok = fetched;
            if (ok) {
              setDataPath(&dv, GuiSegTableGet(dv.segmentPaths, &dv, part));
              ok = engine->Open(&dv, screenSize(true), screenSize(false)) != nullptr;
              if (ok) GuiSegTableSet(&dv, dv.segmentHandles, part, dv.engineHandle);
              // A newly opened part starts with the engine's own settings, so zoom, background,
              // fidelity and copy group are set again or it would print differently from the parts
              // before.
              if (ok && r.localPrint != 0) applyPrintOptions(engine, &dv, r);
            }
          }
          loaded = part;
        }
        if (ok && r.localPrint != 0 && printer) {
          // The engine counts pages within the open part: with 100 pages per part, page 150 lies
          // in part 1 and becomes 150 - 100 = 50. In a document of one part the number stays as it
          // is.
          const int32_t q = p - (dv.document->partCount > 1 ? dv.document->pagesPerPart * part : 0);
          PrintPageRange one{q, q, nullptr, nullptr};
          ok = engine->PrintPage(&dv, printer->dc(), &r, 'S', &one, r.marginTop, r.marginBottom, r.marginLeft,
                                 r.marginRight) != 0;
        }
        // A cancel is noticed between pages, so the page in progress is finished first; the whole
        // printer document is then aborted below.
        if (queue.cancelCurrent) ok = false;
      }
    }
  }
  // 7.
  if (r.localPrint != 0 && printer) {
    // The image job was started on the running printer document, so it ends before that document
    // does. It is told whether the print succeeded.
    if (imageJob && GuiPrintHooks().imageJobEnd) GuiPrintHooks().imageJobEnd(r, ok);
    if (ok) {
      // A file that could not be written whole (a full disk) is not left
      // behind as a print: the user hears of it.
      if (!printer->end() && !outputFile.empty()) postMessage(ids::kTextTempFileNotWritten, outputFile, true);
    } else {
      printer->abort();
    }
  }
  // Cleared before the printer is destroyed, so the page hooks can't reach a dead object.
  w.printer = nullptr;
  w.overlay = nullptr;
  printer.reset();
  // 8.
  GuiCloseSegmentDocs(&dv, engine);
}

gdi::DeviceContext* GuiPrintLinePageHook(gdi::DeviceContext* dc, bool start, void*) {
  print::PrinterDocument* printer = worker().printer;
  // With no printer of the worker's, the device context passed in is handed back unchanged.
  // Otherwise the result is the printer's context to go on with, or null if the page could not be
  // started or ended.
  if (printer == nullptr) return dc;
  if (start) return printer->startPage() ? printer->dc() : nullptr;
  return printer->endPage() ? printer->dc() : nullptr;
}

bool GuiPrintAfpPageHook(gdi::DeviceContext*, bool begin, void*) {
  print::PrinterDocument* printer = worker().printer;
  // Without a printer document there is no page to start or end, and reporting failure here would
  // stop the engine for no reason.
  if (printer == nullptr) return true;
  return begin ? printer->startPage() : printer->endPage();
}

namespace {

// Walks the queue, so the caller must hold the queue mutex. A job has to be out of the list before
// its own request is tested, or it would find itself.
bool requestShared(const PrintRequest* request) {
  for (PrintJob* j = GuiPrintQueue().head; j != nullptr; j = j->next)
    if (j->request == request) return true;
  return false;
}

// Step 8: the queue mutex is held by the caller.
void removeJob(PrintJob* job, bool retrieved) {
  GuiPrintQueueState& queue = GuiPrintQueue();
  // Takes the job to be the head of the queue. Code that reorders waiting jobs therefore has to
  // leave the first job in its place while the worker is on it.
  queue.head = job->next;
  if (queue.head != nullptr) {
    queue.head->previous = nullptr;
  } else {
    queue.tail = nullptr;
  }
  // A cancelled job no longer has a row, so there is nothing to remove for it. The call follows
  // the unlinking so that the dialog already finds the new first job at the head.
  if (job->cancelled == 0) GuiPrintQueueChanged(true, true);
  // All documents of one print share a request; the last job to leave frees it, along with its
  // range list.
  if (job->request != nullptr && !requestShared(job->request)) {
    if (job->request->pageKind == 'S') GuiFreePageRangeList(job->request->ranges);
    delete job->request;
  }
  job->request = nullptr;
  // Such a job owns a private copy of its hit, made so that it outlives the list it came from.
  if (job->needsRetrieval != 0) {
    GuiPrintFreeHitCopy(job->hit);
    job->hit = nullptr;
  }
  // A job that still needed its document and didn't get it has nothing in its view but perhaps a
  // path. Jobs retrieved here, and jobs that came with a finished view, go through the full
  // release.
  if (!(job->needsRetrieval != 0 && !retrieved)) {
    GuiReleaseDocView(&job->docView, false);
  } else {
    std::free(job->docView.dataPath);
  }
  delete job;
}

}  // namespace

int PrintThreadProc() {
  GuiPrintQueueState& queue = GuiPrintQueue();
  WorkerState& w = worker();
  std::mutex& mutex = GuiGlobals().printQueueMutex;
  // 1. Nothing here needs a component library of the platform: no message 77.
  queue.running = true;
  for (;;) {
    // 2.
    {
      std::unique_lock<std::mutex> lock(mutex);
      // The queue itself is part of the condition, so a job added while the worker was busy or
      // before it first waited is not missed, even if its notification came too early.
      queue.wake.wait(lock, [&] { return queue.wakeSet || queue.head != nullptr || queue.stop; });
      queue.wakeSet = false;
    }
    // 3.
    for (;;) {
      PrintJob* job = nullptr;
      {
        std::lock_guard<std::mutex> lock(mutex);
        // The pointer is used after the lock is released. That holds because jobs are freed by
        // this thread alone as long as it runs; other threads just mark them cancelled.
        job = queue.head;
      }
      if (job == nullptr) break;
      bool retrieved = false;
      // 4.
      if (job->cancelled == 0) {
        queue.cancelCurrent = false;
        // A session is needed to fetch the document, or to fetch further parts while printing. A
        // complete one-part document from an open view prints without any logon.
        const bool needLogon =
            job->needsRetrieval != 0 || (job->docView.document != nullptr && job->docView.document->partCount > 1);
        // 5.
        bool loggedOn = !needLogon || logon(job);
        // 6.
        bool ready = job->needsRetrieval == 0;
        // The order matters: openFolder works on the session that logon made, and the cancel flag
        // is tested first so that a cancelled job opens no folder.
        if (job->needsRetrieval != 0 && loggedOn && !queue.cancelCurrent && openFolder(job)) {
          retrieved = GuiPrintRetrieveDoc(w.session, w.folder, job) != 0;
          ready = retrieved;
        }
        // 7.
        if (ready && loggedOn) {
          job->state = 1;
          GuiPrintQueueChanged(false, false);
          if (!queue.cancelCurrent) GuiPrintPages(job);
          // A document opened by this thread is closed here while its session is still the current
          // one; the next job may log on elsewhere. Documents that came with the job are left
          // alone.
          if (job->needsRetrieval != 0 && job->docView.document != nullptr) {
            QvrOpenDoc* doc = job->docView.document;
            doc->userData = nullptr;
            QvrCs_CloseDoc(doc);
            job->docView.document = nullptr;
          }
        }
      }
      // 8.
      bool empty = false;
      bool pdfDone = false;
      {
        std::lock_guard<std::mutex> lock(mutex);
        // Cancelled, failed and printed jobs all end here, so a job leaves the queue exactly once.
        removeJob(job, retrieved);
        // A print whose last job went is freed; its address may come again.
        if (w.fileRequest != nullptr && !requestShared(w.fileRequest)) w.fileRequest = nullptr;
        empty = queue.head == nullptr;
        // The flag is read and cleared under the same lock that saw the queue run empty, so the
        // completion command is sent once. It is posted after the lock is released.
        if (empty && queue.pdfPending) {
          queue.pdfPending = false;
          pdfDone = true;
        }
      }
      if (pdfDone) postCommand(kGuiCmdPrintDone);
      if (empty) break;
    }
    // Reached only with an empty queue: a stop request alone doesn't discard waiting jobs. They
    // have to be cancelled as well if the worker is to end soon.
    if (queue.stop) break;
  }
  // 10.
  endSession();
  // The engines this thread made (the PDF reader's) end with it.
  if (GuiPrintHooks().workerEnding) GuiPrintHooks().workerEnding();
  // Set after the session and the engines are gone, since GuiEndPrintQueue takes it as leave to
  // free what remains in the queue.
  queue.ended = true;
  return 0;
}

// ---- Start, close and exit

bool GuiStartPrintQueue() {
  GuiPrintQueueState& queue = GuiPrintQueue();
  // The flags are reset before the thread exists, so a stop requested right after the start is not
  // overwritten by it.
  queue.stop = false;
  queue.running = false;
  queue.ended = false;
  queue.cancelCurrent = false;
  GuiPrintWorkerHooks& hooks = GuiPrintHooks();
  // The screen is measured here, on the thread that starts the queue, because the worker must not
  // ask wxWidgets for it. Sizes already set in the hooks are kept.
  if (hooks.screenWidth <= 0 && wxTheApp != nullptr && wxDisplay::GetCount() > 0) {
    const wxRect screen = wxDisplay(0u).GetGeometry();
    hooks.screenWidth = screen.width;
    hooks.screenHeight = screen.height;
  }
  try {
    // The worker may outlive the close sequence's wait; it is never joined,
    // so ending the process never waits for a printer.
    std::thread([] {
      GuiApplyWorkerPriority();
      PrintThreadProc();
    }).detach();
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

// Sets the flag without waking anyone: an idle worker sees it at its next wake, which
// GuiCancelAllPrintJobs provides.
void GuiStopPrintWorker() { GuiPrintQueue().stop = true; }

// The caller holds the queue mutex. Jobs are just marked and stay in the list until the worker
// removes them, and the one printing stops after its current page.
void GuiCancelAllPrintJobs() {
  GuiPrintQueueState& queue = GuiPrintQueue();
  queue.cancelCurrent = true;
  for (PrintJob* job = queue.head; job != nullptr; job = job->next) job->cancelled = 1;
  // Needed even with an empty queue, where a notification alone would not satisfy the worker's
  // wait condition.
  queue.wakeSet = true;
  queue.wake.notify_one();
}

// False before the thread has started running and again once it has ended; in between it is true
// even when the worker merely waits for jobs.
bool GuiPrintWorkerBusy() { return GuiPrintQueue().running && !GuiPrintQueue().ended; }

int GuiPendingPrintJobs() {
  int count = 0;
  for (PrintJob* job = GuiPrintQueue().head; job != nullptr; job = job->next)
    if (job->cancelled == 0) ++count;
  return count;
}

bool GuiPrintJobUses(char*** segmentPaths) {
  // A null table would otherwise match any job whose view has none yet.
  if (segmentPaths == nullptr) return false;
  for (PrintJob* job = GuiPrintQueue().head; job != nullptr; job = job->next)
    if (job->docView.segmentPaths == segmentPaths) return true;
  return false;
}

void GuiEndPrintQueue() {
  GuiPrintQueueState& queue = GuiPrintQueue();
  // An idle worker (the close sequence did not run, or it ended its job
  // since) ends at once when told.
  if (GuiPrintWorkerBusy()) {
    // The stop flag goes first, so the wake sent by the cancel finds it already set.
    GuiStopPrintWorker();
    {
      std::lock_guard<std::mutex> lock(GuiGlobals().printQueueMutex);
      GuiCancelAllPrintJobs();
    }
    // The wait is bounded by kGuiPrintExitChecks pauses of kGuiPrintExitCheckMs each, so a stuck
    // printer can't hold up the exit for longer.
    for (int i = 0; i < kGuiPrintExitChecks && GuiPrintWorkerBusy(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(kGuiPrintExitCheckMs));
  }
  // A worker still printing keeps its jobs, its session and the engines to
  // the end of the process: freeing them now would pull them from under it.
  if (GuiPrintWorkerBusy()) return;
  std::lock_guard<std::mutex> lock(GuiGlobals().printQueueMutex);
  while (queue.head != nullptr) removeJob(queue.head, false);
}

void GuiInstallPrintWorker() {
  GuiStartHookTable& start = GuiStartHooks();
  // Hooks that are already set are kept, so installing twice changes nothing.
  if (!start.startPrintQueue) start.startPrintQueue = &GuiStartPrintQueue;
  if (!start.endPrintQueue) start.endPrintQueue = &GuiEndPrintQueue;
  if (!GuiHooks().pendingPrintJobs) GuiHooks().pendingPrintJobs = &GuiPendingPrintJobs;
  if (!GuiRetrieval().printJobUses) GuiRetrieval().printJobUses = &GuiPrintJobUses;
}

QvrHit* GuiPrintCopyHit(QvrHit* hit) {
  if (hit == nullptr) return nullptr;
  auto* block = new QvrHitCopy{};
  QvrCs_CopyHit(hit, block);
  // The caller gets a pointer into the block and must return it through GuiPrintFreeHitCopy;
  // deleting the hit itself would use the wrong type and leak what the copy holds.
  return &block->hit;
}

void GuiPrintFreeHitCopy(QvrHit* copy) {
  if (copy == nullptr) return;
  // The hit is the first member of its copy block.
  auto* block = reinterpret_cast<QvrHitCopy*>(copy);
  // What the library attached to the copy is released first, while the block that refers to it
  // still exists.
  QvrCs_FreeHitCopy(block);
  delete block;
}

// The engines draw the overlay under each printed page (their cancel comes
// from the queue itself).
[[maybe_unused]] const bool kEngineHostPrint = [] {
  // Runs during static initialization, before main, so it must not rely on the application object
  // or on other files' globals being ready.
  DocEngineHost& host = GuiDocEngineHost();
  host.drawPrintOverlay = [](ostrell::gdi::DeviceContext* printer, int32_t width, int32_t height) {
    GuiPrintDrawOverlay(nullptr, printer, width, height);
  };
  return true;
}();
