// The library-wide state of the client-services interface and the helpers
// its layers share: the live-handle list, the server-name list, the hooks and
// user exits with the rules by which they are called, and the yield
// forwarder. Private to tav/cs/api.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tav/cs/api/qvrcs.h"
#include "tav/cs/rt/qvrtime.h"

// An entry of the server-name list; handles and cache entries point at it for
// the life of the library.
struct QvrServerEntry {
  char name[256];
};

namespace ostrell::cs {

// The time zone of the start-up record: "EST5EDT" is EST, 5, EDT, daylight on.
struct TimeZone {
  std::string standardName;
  int32_t offset = 0;
  std::string daylightName;
  bool daylight = false;
};
TimeZone parseTimeZone(const char* text);

struct Hooks {
  QvrFolderClosedHook folderClosed = nullptr;
  QvrHitFreedHook hitFreed = nullptr;
  QvrDocClosedHook docClosed = nullptr;
  QvrResourceFreedHook resourceFreed = nullptr;
  QvrNoteFreedHook noteFreed = nullptr;
  QvrCompareHook compare = nullptr;
  QvrConfirmCallback confirm = nullptr;
};

struct ExitTable {
  QvrExitLogonFn logon = nullptr;
  QvrExitLogoffFn logoff = nullptr;
  QvrExitChangePasswordFn changePassword = nullptr;
  QvrExitOpenFolderFn openFolder = nullptr;
  QvrExitSearchFolderFn searchFolder = nullptr;
  QvrExitCloseFolderFn closeFolder = nullptr;
  QvrExitOpenDocFn openDoc = nullptr;
  QvrExitPrintDocFn printDoc = nullptr;
  QvrExitRetrieveNotesFn retrieveNotes = nullptr;
  QvrExitSaveNoteFn saveNote = nullptr;
  QvrExitDeleteNoteFn deleteNote = nullptr;
  QvrExitFreeNoteFn freeNote = nullptr;
  QvrExitCloseDocFn closeDoc = nullptr;
  QvrExitFreeDocFn freeDoc = nullptr;
  QvrExitCancelOperationFn cancelOperation = nullptr;
};

// Where the exported exit callbacks hand what the exit delivers: the search
// hit maker, the document data sink and the note adder. They run after the
// callback found the handle and yielded; a missing one makes the callback
// answer stop.
struct ExitSinks {
  void (*hit)(QvrHandle* handle, QvrExitHit* hit) = nullptr;
  void (*data)(QvrHandle* handle, const QvrExitData* data) = nullptr;
  void (*note)(QvrHandle* handle, QvrExitNote* note) = nullptr;
};

struct Library {
  bool started = false;
  UconvServices* services = nullptr;
  bool ownsServices = false;
  QvrOsMutex* mutex1 = nullptr;  // live handles and server names
  QvrOsMutex* mutex2 = nullptr;  // the resource-group cache

  char kind = 0;
  uint8_t loadFolderList = 0;
  uint8_t loadNamedQueries = 0;
  uint8_t useNoteFlags = 0;
  uint8_t selectDefaultView = 0;
  uint8_t sortHits = 0;
  uint8_t showLocationColumn = 0;
  uint32_t codePage = 0;
  char decimalChar = 0;
  char thousandsChar = 0;
  char codes[5][3] = {};
  std::string noteText;
  std::string installFolder;     // at most kInstallFolderMax characters
  QvrDateLocale dateLocale{};    // installed by reference for the date functions
  TimeZone timeZone;

  QvrHandle* first = nullptr;    // the live list, linked through QvrHandle::next
  QvrHandle* last = nullptr;
  std::vector<std::unique_ptr<QvrServerEntry>> serverNames;
  QvrResGroupCache* resourceCacheFirst = nullptr;
  QvrResGroupCache* resourceCacheLast = nullptr;
  int32_t resourceCacheCount = 0;

  Hooks hooks;
  ExitTable exits;
  ExitSinks sinks;
  std::atomic<QvrYieldFn> yieldTarget{nullptr};
  std::atomic<uint32_t> defaultOptions1{0};
  std::atomic<uint32_t> defaultOptions2{0};
  std::atomic<uint8_t> noteFilter{0};
};

inline constexpr size_t kInstallFolderMax = 511;

Library& library();

// Holds one of the library's mutexes for its lifetime; does nothing while
// the library is stopped.
class MutexLock {
 public:
  explicit MutexLock(QvrOsMutex* mutex);
  ~MutexLock();
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

 private:
  QvrOsMutex* mutex_;
};
// Mutex 1: the live handles and the server names.
class Mutex1Lock : public MutexLock {
 public:
  Mutex1Lock();
};
// Mutex 2: the resource-group cache.
class Mutex2Lock : public MutexLock {
 public:
  Mutex2Lock();
};

// Entry points work on the handle's self; a null handle has a null self.
inline QvrHandle* self(QvrHandle* handle) { return handle != nullptr ? handle->self : nullptr; }

// The success of an operation, made as every other result of the handle is.
inline QvrResult okResult(QvrHandle* h) { return QvrCs_MakeResult(h, QVR_RC_OK, QVR_OP_NONE); }

// An empty text with static storage, for the texts handed to programs that
// must not be null.
inline constexpr char kEmpty[] = "";

// ---- Handles -------------------------------------------------------------

// A zeroed handle with its self and its exit-text buffer; not yet linked.
// nullptr without memory.
QvrHandle* newHandle();
// Appends the handle to the live list under mutex 1 and sets loggedOn as given.
void linkHandle(QvrHandle* handle, bool loggedOn);
// Unlinks the handle under mutex 1 and frees it; a handle not on the list is
// only freed.
void unlinkAndFreeHandle(QvrHandle* handle);
// The live handle whose exit session is the value, looked up under mutex 1.
QvrHandle* findHandleByExitSession(uint32_t exitSession);
// The entry of the server name (compared without letter case), added at the
// end when absent; nullptr while the library is stopped or without memory.
QvrServerEntry* addServerName(const char* name);
// The client authority bits of the user record's ADMIN word.
uint16_t clientAuthority(uint16_t adminWord);

// ---- The resource-group cache ------------------------------------------------

// Appends an entry under mutex 2; nullptr without memory.
QvrResGroupCache* appendResourceGroup(int32_t agid, int32_t resourceId, QvrServerEntry* server,
                                      const QvrResourceInfo& locator);
// Frees every entry, calling the resource-freed hook for each entry whose
// resource id is not negative. Run by QvrCs_Term.
void freeResourceGroupCache();

// ---- Yield forwarding ---------------------------------------------------------

// A search, retrieval or mastering run with the program's yield function
// points the process-wide yield target at it and puts CsYieldControlCallback
// into the session; answers the yield callback to hand an exit (nullptr when
// the program gave none).
QvrExitYieldFn beginYieldForwarding(QvrHandle* handle, QvrYieldFn programYield);
void endYieldForwarding(QvrHandle* handle);

// ---- Calling the user exits -------------------------------------------------

// The session and folder values the logon and open-folder exits answer are
// accepted from this value up; the later exits are called only above it.
inline constexpr uint32_t kExitValueFloor = 32;
// Each wrapper calls its exit only when it is registered and the handle's or
// folder's exit value allows it; std::nullopt (or false) means it was not
// called. Refusals become results through QvrCs_MakeExitResult.

// The logon exit. Not registered: accepted. Registered: its answer becomes
// the handle's exitSession; 1 and 32 and above accept, anything else is
// refused with refusalText (the host, or the server name) as the text.
std::optional<QvrResult> callLogonExit(QvrHandle* handle, const char* server, const char* userId,
                                       const char* password, const char* refusalText);
// With a non-zero exitSession; clears it afterwards.
void callLogoffExit(QvrHandle* handle);
// With an exitSession above 32.
bool callChangePasswordExit(QvrHandle* handle, const char* userId, const char* newPassword);
// With an exitSession above 32: the folder value (2 and 32 and above accept)
// or the refusal with the server name as text. Not called: nullopt, and the
// folder keeps no exit value.
struct FolderExitAnswer {
  uint32_t folderValue = 0;
  std::optional<QvrResult> refusal;
};
std::optional<FolderExitAnswer> callOpenFolderExit(QvrHandle* handle, const char* folderName);
bool callCloseFolderExit(uint32_t folderValue);
// With a folder value above 32. Runs with the exit-running flag set, the
// exit-cancel flag cleared and the yield forwarded; a non-zero answer is
// refused with the session's server name as text.
std::optional<QvrResult> callSearchFolderExit(QvrHandle* handle, uint32_t folderValue, const void* criteria,
                                              const void* segments, const char* where,
                                              const QvrExitFieldDesc* fields, QvrYieldFn programYield);
// The document exits: the same frame as the search exit.
std::optional<QvrResult> callOpenDocExit(QvrHandle* handle, uint32_t docNumber, QvrYieldFn programYield);
std::optional<QvrResult> callPrintDocExit(QvrHandle* handle, uint32_t docNumber, uint32_t copies);
std::optional<uint32_t> callRetrieveNotesExit(uint32_t docNumber);
std::optional<uint32_t> callSaveNoteExit(uint32_t docNumber, QvrExitNote* note);
std::optional<uint32_t> callDeleteNoteExit(uint32_t docNumber, QvrExitNote* note);
bool callFreeNoteExit(QvrExitNote* note);
bool callCloseDocExit(uint32_t docNumber);
bool callFreeDocExit(QvrExitHit* hit);
bool callCancelExit(QvrHandle* asPassed);

void setExitSinks(const ExitSinks& sinks);

// ---- Logoff ----------------------------------------------------------------------

// Releases what the logon layers hold in a logged-on handle (folders, caches,
// storage sets, the logoff or disconnect request, the page-index converter).
void releaseLogonState(QvrHandle* handle, uint8_t variant);
// Frees the handle's group list; runs under mutex 1.
void freeGroupList(QvrHandle* handle);

}  // namespace ostrell::cs
