// Program hooks, the client user exits with the rules by which the library
// calls them, the yield forwarder and the callbacks the exits call back.
#include <cstdio>

#include "tav/cs/api/qvrcs_private.h"

namespace ostrell::cs {
namespace {

// Exit answers that accept: the logon exit's session value and the
// open-folder exit's folder value.
bool logonAccepted(uint32_t answer) { return answer == 1 || answer >= kExitValueFloor; }
// An answer equal to kExitValueFloor is accepted here and in logonAccepted, but exitValueCallable
// compares strictly, so the exits gated by it are not called for that value.
bool folderAccepted(uint32_t answer) { return answer == 2 || answer >= kExitValueFloor; }
// The session and folder values from which the later exits are called.
bool exitValueCallable(uint32_t value) { return value > kExitValueFloor; }

// Built when a search, open or print exit answers 0. Callers can so tell "the exit did the work"
// from an empty optional, which means that no exit was called.
QvrResult acceptedResult(QvrHandle* handle) {
  return QvrResult{QVR_SEV_OK, QVR_REASON_NONE, handle->inserts, 0, nullptr};
}

// The exit-running and exit-cancel flags are read and written by the thread
// that runs the exit and by the thread that cancels it.
void storeFlag(uint8_t& flag, uint8_t value) { std::atomic_ref<uint8_t>(flag).store(value); }
uint8_t loadFlag(uint8_t& flag) { return std::atomic_ref<uint8_t>(flag).load(); }

// Stores the target even when it is null, which drops a target left from before. The exit gets the
// forwarder instead of the program's own function, or null when the program has none. The target
// is one per library, not per handle, so a later call replaces it.
QvrExitYieldFn forwardYield(QvrYieldFn programYield) {
  library().yieldTarget = programYield;
  return programYield != nullptr ? &CsYieldControlCallback : nullptr;
}

// The frame around an exit that serves a search or a document.
class ExitRun {
 public:
  ExitRun(QvrHandle* handle, QvrYieldFn programYield) : handle_(handle), yield_(forwardYield(programYield)) {
    // Cleared before exitRunning goes up. In the other order, a cancel from a thread that has just
    // seen the exit running could be wiped out here.
    storeFlag(handle_->exitCancel, 0);
    storeFlag(handle_->exitRunning, 1);
  }
  // Runs as well when the exit throws, so the running flag and the yield target do not outlive the
  // call. exitCancel keeps its value until the next ExitRun clears it.
  ~ExitRun() {
    storeFlag(handle_->exitRunning, 0);
    library().yieldTarget = nullptr;
  }
  // A copy would lower the flag and drop the yield target a second time, possibly while another
  // exit runs.
  ExitRun(const ExitRun&) = delete;
  ExitRun& operator=(const ExitRun&) = delete;
  QvrExitYieldFn yield() const { return yield_; }

 private:
  QvrHandle* handle_;
  QvrExitYieldFn yield_;
};

void reportMissingSink(const char* what) {
  std::fprintf(stderr, "qvr client services: %s from the user exit cannot be taken in this program\n", what);
}

// The common course of the three exported data callbacks: find the handle by
// the exit's value, yield, hand over, and tell the exit whether to go on.
template <class Item, class Sink>
int32_t deliver(uint32_t exitValue, Item* item, Sink sink, const char* what) {
  // The caller is exit code reached through an extern "C" function, so no exception from the
  // lookup, the yield or the sink may pass beyond this point. It becomes 0, the answer to stop.
  try {
    QvrHandle* handle = findHandleByExitSession(exitValue);
    if (handle == nullptr) return 0;
    CsYieldControlCallback();
    if (sink == nullptr) {
      reportMissingSink(what);
      return 0;
    }
    sink(handle, item);
    // Read after the yield and the sink, so a cancel made during either one stops the exit with
    // this answer. The current item has been handed over by then all the same.
    return loadFlag(handle->exitCancel) != 0 ? 0 : 1;
  } catch (...) {
    return 0;
  }
}

}  // namespace

// For work that runs through the session rather than inside an ExitRun. The session's yield is set
// only when the program has one, and endYieldForwarding must follow to undo both settings.
QvrExitYieldFn beginYieldForwarding(QvrHandle* handle, QvrYieldFn programYield) {
  QvrExitYieldFn yield = forwardYield(programYield);
  if (programYield != nullptr) QvrReq_SetYield(&handle->session, &CsYieldControlCallback);
  return yield;
}

void endYieldForwarding(QvrHandle* handle) {
  // The session lets go of the forwarder first, then the target it would call is cleared.
  QvrReq_SetYield(&handle->session, nullptr);
  library().yieldTarget = nullptr;
}

void setExitSinks(const ExitSinks& sinks) { library().sinks = sinks; }

// An empty optional means go on with the logon, either because no exit is registered or because it
// accepted; a value is the refusal to return. For example, answer 1 is stored in exitSession and
// yields an empty optional.
std::optional<QvrResult> callLogonExit(QvrHandle* handle, const char* server, const char* userId,
                                       const char* password, const char* refusalText) {
  const ExitTable& exits = library().exits;
  if (exits.logon == nullptr) return std::nullopt;
  const uint32_t answer = exits.logon(server, userId, password);
  // Stored before the answer is judged, so a refused value stays in the handle too. deliver finds
  // the handle by this value.
  handle->exitSession = answer;
  if (logonAccepted(answer)) return std::nullopt;
  return QvrCs_MakeExitResult(handle, answer, refusalText);
}

void callLogoffExit(QvrHandle* handle) {
  const ExitTable& exits = library().exits;
  // Tests for nonzero rather than exitValueCallable, so a session accepted with 1 gets its logoff
  // call as well. The reset below makes a second call do nothing.
  if (handle->exitSession != 0 && exits.logoff != nullptr) exits.logoff(handle->exitSession);
  handle->exitSession = 0;
}

bool callChangePasswordExit(QvrHandle* handle, const char* userId, const char* newPassword) {
  const ExitTable& exits = library().exits;
  if (exits.changePassword == nullptr || !exitValueCallable(handle->exitSession)) return false;
  exits.changePassword(handle->exitSession, userId, newPassword);
  return true;
}

// Has three outcomes: empty when no exit was called, an answer without refusal when the folder was
// accepted, and an answer carrying both the folder value and the refusal otherwise.
std::optional<FolderExitAnswer> callOpenFolderExit(QvrHandle* handle, const char* folderName) {
  const ExitTable& exits = library().exits;
  if (exits.openFolder == nullptr || !exitValueCallable(handle->exitSession)) return std::nullopt;
  FolderExitAnswer answer;
  answer.folderValue = exits.openFolder(handle->exitSession, folderName);
  if (!folderAccepted(answer.folderValue)) {
    answer.refusal = QvrCs_MakeExitResult(handle, answer.folderValue, handle->session.serverName);
  }
  return answer;
}

bool callCloseFolderExit(uint32_t folderValue) {
  const ExitTable& exits = library().exits;
  if (exits.closeFolder == nullptr || !exitValueCallable(folderValue)) return false;
  exits.closeFolder(folderValue);
  return true;
}

std::optional<QvrResult> callSearchFolderExit(QvrHandle* handle, uint32_t folderValue, const void* criteria,
                                              const void* segments, const char* where,
                                              const QvrExitFieldDesc* fields, QvrYieldFn programYield) {
  const ExitTable& exits = library().exits;
  if (exits.searchFolder == nullptr || !exitValueCallable(folderValue)) return std::nullopt;
  uint32_t answer;
  {
    // The inner block ends the run before the answer is turned into a result, so exitRunning is
    // already down by then. Unlike at logon, 0 means success here.
    ExitRun run(handle, programYield);
    answer = exits.searchFolder(folderValue, criteria, segments, where, fields, &ExitSearchFolderCallback, run.yield());
  }
  if (answer == 0) return acceptedResult(handle);
  return QvrCs_MakeExitResult(handle, answer, handle->session.serverName);
}

// Needs no exit session or folder value: a registered exit is called for every document number. A
// refusal carries no text, whereas the search passes the server name.
std::optional<QvrResult> callOpenDocExit(QvrHandle* handle, uint32_t docNumber, QvrYieldFn programYield) {
  const ExitTable& exits = library().exits;
  if (exits.openDoc == nullptr) return std::nullopt;
  uint32_t answer;
  {
    ExitRun run(handle, programYield);
    answer = exits.openDoc(docNumber, &ExitDataCallback, run.yield());
  }
  if (answer == 0) return acceptedResult(handle);
  return QvrCs_MakeExitResult(handle, answer, nullptr);
}

// No ExitRun here, as this exit is given neither a data callback nor a yield function.
std::optional<QvrResult> callPrintDocExit(QvrHandle* handle, uint32_t docNumber, uint32_t copies) {
  const ExitTable& exits = library().exits;
  if (exits.printDoc == nullptr) return std::nullopt;
  const uint32_t answer = exits.printDoc(docNumber, copies);
  if (answer == 0) return acceptedResult(handle);
  return QvrCs_MakeExitResult(handle, answer, nullptr);
}

// Hands back the exit's raw answer for the caller to judge. The exit delivers its notes through
// ExitNoteCallback, which finds the handle by the value the exit passes.
std::optional<uint32_t> callRetrieveNotesExit(uint32_t docNumber) {
  const ExitTable& exits = library().exits;
  if (exits.retrieveNotes == nullptr) return std::nullopt;
  return exits.retrieveNotes(docNumber, &ExitNoteCallback, 0);
}

std::optional<uint32_t> callSaveNoteExit(uint32_t docNumber, QvrExitNote* note) {
  const ExitTable& exits = library().exits;
  if (exits.saveNote == nullptr) return std::nullopt;
  return exits.saveNote(docNumber, note);
}

std::optional<uint32_t> callDeleteNoteExit(uint32_t docNumber, QvrExitNote* note) {
  const ExitTable& exits = library().exits;
  if (exits.deleteNote == nullptr) return std::nullopt;
  return exits.deleteNote(docNumber, note);
}

// False tells the caller that no exit took the note; the same holds for the document, hit and
// cancel calls below.
bool callFreeNoteExit(QvrExitNote* note) {
  const ExitTable& exits = library().exits;
  if (exits.freeNote == nullptr) return false;
  exits.freeNote(note);
  return true;
}

bool callCloseDocExit(uint32_t docNumber) {
  const ExitTable& exits = library().exits;
  if (exits.closeDoc == nullptr) return false;
  exits.closeDoc(docNumber);
  return true;
}

bool callFreeDocExit(QvrExitHit* hit) {
  const ExitTable& exits = library().exits;
  if (exits.freeDoc == nullptr) return false;
  exits.freeDoc(hit);
  return true;
}

// Passes the pointer on without reading through it, and leaves exitRunning and exitCancel
// untouched.
bool callCancelExit(QvrHandle* asPassed) {
  const ExitTable& exits = library().exits;
  if (exits.cancelOperation == nullptr) return false;
  exits.cancelOperation(asPassed);
  return true;
}

}  // namespace ostrell::cs

using namespace ostrell::cs;

extern "C" {

void QvrCs_SetFolderClosedHook(QvrFolderClosedHook hook) { library().hooks.folderClosed = hook; }
void QvrCs_SetHitFreedHook(QvrHitFreedHook hook) { library().hooks.hitFreed = hook; }
void QvrCs_SetDocClosedHook(QvrDocClosedHook hook) { library().hooks.docClosed = hook; }
void QvrCs_SetResourceFreedHook(QvrResourceFreedHook hook) { library().hooks.resourceFreed = hook; }
void QvrCs_SetNoteFreedHook(QvrNoteFreedHook hook) { library().hooks.noteFreed = hook; }
void QvrCs_SetCompareHook(QvrCompareHook hook) { library().hooks.compare = hook; }
void QvrCs_SetConfirmCallback(QvrConfirmCallback callback) { library().hooks.confirm = callback; }

void QvrCs_RegisterUserExits(QvrExitLogonFn logon, QvrExitLogoffFn logoff, QvrExitChangePasswordFn changePassword,
                             QvrExitOpenFolderFn openFolder, QvrExitSearchFolderFn searchFolder,
                             QvrExitCloseFolderFn closeFolder, QvrExitOpenDocFn openDoc,
                             QvrExitPrintDocFn printDoc, QvrExitRetrieveNotesFn retrieveNotes,
                             QvrExitSaveNoteFn saveNote, QvrExitDeleteNoteFn deleteNote,
                             QvrExitFreeNoteFn freeNote, QvrExitCloseDocFn closeDoc, QvrExitFreeDocFn freeDoc,
                             QvrExitCancelOperationFn cancelOperation) {
  // Replaces the whole table, so a null argument removes an exit registered earlier. The values
  // are positional and must follow the member order of ExitTable.
  library().exits = ExitTable{logon,   logoff,        changePassword, openFolder, searchFolder,
                              closeFolder, openDoc,   printDoc,       retrieveNotes, saveNote,
                              deleteNote, freeNote,   closeDoc,       freeDoc,    cancelOperation};
}

void QvrCs_SetNoteFilter(uint8_t flag) { library().noteFilter = flag; }

int CsYieldControlCallback(void) {
  // Loaded once into a local, so the test and the call use the same pointer even if
  // endYieldForwarding or ~ExitRun clears the target in between.
  if (QvrYieldFn target = library().yieldTarget.load()) target();
  return 0;
}

uint32_t ExitSearchFolderCallback(uint32_t exitSession, QvrExitHit* hit) {
  return static_cast<uint32_t>(deliver(exitSession, hit, library().sinks.hit, "a document"));
}

int32_t ExitDataCallback(uint32_t exitHandle, QvrExitData* data) {
  // The cast makes Item const in deliver, so the data sink receives the exit's data as read-only.
  return deliver(exitHandle, static_cast<const QvrExitData*>(data), library().sinks.data, "document data");
}

int32_t ExitNoteCallback(uint32_t exitHandle, QvrExitNote* note) {
  return deliver(exitHandle, note, library().sinks.note, "a note");
}

}  // extern "C"
