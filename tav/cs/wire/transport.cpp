// Transport binding and connection: the communication library bound by the
// names the session's folder gives, the connection made and torn down under
// the session mutex, and the cancel from another thread.
#include "tav/cs/wire/transport.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <thread>

#include "tav/cs/wire/framing.h"
#include "tav/cs/wire/request_common.h"

// The library reads the leading part of the server-info block through its
// own view of it; both must agree field by field.
static_assert(offsetof(QvrServerInfo, transportPath) == offsetof(TavComServerInfo, folder));
static_assert(offsetof(QvrServerInfo, optionFlags) == offsetof(TavComServerInfo, optionFlags));
static_assert(offsetof(QvrServerInfo, optionFlags2) == offsetof(TavComServerInfo, optionFlags2));
static_assert(offsetof(QvrServerInfo, protocol) == offsetof(TavComServerInfo, protocol));
static_assert(offsetof(QvrServerInfo, host) == offsetof(TavComServerInfo, host));
static_assert(sizeof(QvrServerInfo::host) == sizeof(TavComServerInfo::host));
static_assert(offsetof(QvrServerInfo, port) == offsetof(TavComServerInfo, port));
static_assert(sizeof(QvrCommFuncs) == TAVCOM_FUNC_SLOTS * sizeof(void*));

namespace {

using ostrell::wire::shared;

constexpr const char* kEntryNames[TAVCOM_FUNC_SLOTS - 1] = TAVCOM_ENTRY_NAMES;

// Cancels are rare; one at a time keeps the cancelling bit exact when two
// threads cancel the same session at once.
std::mutex& cancelLock() {
  static std::mutex lock;
  return lock;
}

QvrOsMutex* sessionMutex(QvrSession* s) { return shared(s->info.mutex).load(); }
QvrXdrStream* sessionConnection(QvrSession* s) { return shared(s->info.connection).load(); }

void waitUntilNoCancel(QvrSession* s) {
  while ((QvrReq_GetOptionBits(s) & QVR_OPT_CANCELLING) != 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// The slots of the table seen as sixteen words.
std::array<void*, TAVCOM_FUNC_SLOTS> slotsOf(const QvrCommFuncs& funcs) {
  std::array<void*, TAVCOM_FUNC_SLOTS> slots;
  std::memcpy(slots.data(), &funcs, sizeof funcs);
  return slots;
}

void setSlots(QvrCommFuncs* funcs, const std::array<void*, TAVCOM_FUNC_SLOTS>& slots) {
  std::memcpy(funcs, slots.data(), sizeof *funcs);
}

// Writes `name` behind the first `keep` characters of the folder text.
bool composeName(char* text, size_t size, size_t keep, const char* name) {
  const size_t length = std::strlen(name);
  if (keep + length + 1 > size) return false;
  std::memcpy(text + keep, name, length + 1);
  return true;
}

QvrOsLibrary* searchLibrary(QvrServerInfo* info, void** slot) {
  char* text = info->transportPath;
  const size_t size = sizeof info->transportPath;
  const size_t length = strnlen(text, size);
  if (length == size) return nullptr;  // a folder text without its end is no name to build on
  // Keep the folder up to its last separator; this platform writes '/',
  // a folder taken over from elsewhere may use '\'.
  size_t keep = 0;
  for (size_t i = length; i > 0; --i) {
    if (text[i - 1] == '/' || text[i - 1] == '\\') {
      keep = i;
      break;
    }
  }
  *slot = text;
  struct Try {
    size_t keep;
    const char* name;
  };
  const std::array<Try, 4> tries{{{keep, QVR_COMM_LIBRARY_NAME},
                                  {keep, QVR_COMM_LIBRARY_NAME_ALT},
                                  {0, QVR_COMM_LIBRARY_NAME},
                                  {0, QVR_COMM_LIBRARY_NAME_ALT}}};
  // Without a folder the first two tries already were the bare names.
  const size_t count = keep > 0 ? tries.size() : 2;
  for (size_t i = 0; i < count; ++i) {
    if (!composeName(text, size, tries[i].keep, tries[i].name)) continue;
    if (QvrOsLibrary* lib = QvrOs_LoadLibrary(text)) return lib;
  }
  return nullptr;
}

}  // namespace

extern "C" {

QvrReqRc QvrComm_LoadTransport(QvrServerInfo* info, QvrCommFuncs* funcs) {
  *funcs = QvrCommFuncs{};
  void** slot = info->protocol == QVR_PROTOCOL_LOCAL ? &info->serverTransportSlot : &info->transportSlot;
  QvrOsLibrary* lib = nullptr;
  if (*slot != nullptr) {
    lib = QvrOs_LoadLibrary(static_cast<const char*>(*slot));
  } else {
    lib = searchLibrary(info, slot);
  }
  if (lib == nullptr) return QVR_RC_NO_COMM_LIBRARY;

  auto getFuncs = reinterpret_cast<TavCOM_GetFuncsFn>(QvrOs_GetProcAddress(lib, "TavCOM_GetFuncs"));
  if (getFuncs == nullptr) {
    QvrOs_FreeLibrary(lib);
    return QVR_RC_NO_COMM_LIBRARY;
  }
  getFuncs(funcs);
  auto slots = slotsOf(*funcs);
  slots[0] = nullptr;
  bool complete = true;
  for (size_t i = 1; i < slots.size(); ++i) {
    if (slots[i] == nullptr) slots[i] = QvrOs_GetProcAddress(lib, kEntryNames[i - 1]);
    if (slots[i] == nullptr) complete = false;
  }
  setSlots(funcs, slots);
  if (!complete || funcs->version() != TAVCOM_INTERFACE_VERSION) {
    QvrOs_FreeLibrary(lib);
    *funcs = QvrCommFuncs{};
    return QVR_RC_NO_COMM_LIBRARY;
  }
  funcs->module = lib;
  return QVR_RC_OK;
}

void QvrComm_UnloadTransport(QvrCommFuncs* funcs) {
  if (funcs == nullptr) return;
  QvrOs_FreeLibrary(static_cast<QvrOsLibrary*>(funcs->module));
  *funcs = QvrCommFuncs{};
}

QvrReqRc QvrComm_Connect(QvrSession* s) {
  QvrOsMutex* mutex = QvrOs_CreateMutex();
  if (mutex == nullptr) return QVR_RC_NO_MEMORY;
  QvrXdrStream* stream = QvrComm_NewConnection();
  if (stream == nullptr) {
    QvrOs_DestroyMutex(mutex);
    return QVR_RC_NO_MEMORY;
  }
  QvrCommConn* conn = stream->conn;
  shared(s->info.mutex).store(mutex);
  QvrOs_LockMutex(mutex);
  shared(s->info.connection).store(stream);

  bool convertersOpen = false;
  bool bound = false;
  QvrReqRc rc = QVR_RC_OK;
  if (QvrReq_YieldAndTestCancel(s)) {
    rc = QVR_RC_CANCELLED;
  } else if (!QvrComm_InitConnection(stream, s->codePageServices, s->clientCcsid, QVR_COMM_WIRE_CCSID)) {
    rc = QVR_RC_ENCODING;
  } else if (convertersOpen = true; QvrComm_LoadTransport(&s->info, &conn->funcs) != QVR_RC_OK) {
    rc = QVR_RC_NO_COMM_LIBRARY;
  } else {
    bound = true;
    // The connect may take long: a cancel must be able to come in meanwhile.
    QvrOs_UnlockMutex(mutex);
    TavComHandle handle = nullptr;
    rc = conn->funcs.clientConnect(&handle, &s->info, QvrReq_GetYield(s));
    QvrOs_LockMutex(mutex);
    if (rc == QVR_RC_OK) conn->handle = handle;
    if (QvrReq_YieldAndTestCancel(s)) {
      if (rc == QVR_RC_OK) conn->funcs.clientDisconnect(conn->handle);
      conn->handle = nullptr;
      rc = QVR_RC_CANCELLED;
    }
  }
  if (rc == QVR_RC_OK) {
    QvrOs_UnlockMutex(mutex);
    return rc;
  }

  if (bound) QvrComm_UnloadTransport(&conn->funcs);
  if (convertersOpen) QvrComm_CloseConverters(stream, s->clientCcsid);
  shared(s->info.connection).store(nullptr);
  QvrComm_FreeConnection(stream);
  shared(s->info.mutex).store(nullptr);
  QvrOs_UnlockMutex(mutex);
  waitUntilNoCancel(s);
  QvrOs_DestroyMutex(mutex);
  return rc;
}

QvrReqRc QvrComm_Disconnect(QvrSession* s, QvrReqRc rc) {
  QvrOsMutex* mutex = sessionMutex(s);
  if (mutex != nullptr) {
    QvrOs_LockMutex(mutex);
    shared(s->info.mutex).store(nullptr);
  }
  QvrXdrStream* stream = sessionConnection(s);
  if (stream != nullptr) {
    QvrCommConn* conn = stream->conn;
    if (conn->funcs.clientDisconnect != nullptr && conn->handle != nullptr) {
      const int32_t closed = conn->funcs.clientDisconnect(conn->handle);
      conn->handle = nullptr;
      if (rc == QVR_RC_OK) {
        rc = closed;
        if (QvrReq_YieldAndTestCancel(s)) rc = QVR_RC_CANCELLED;
      }
    }
    QvrComm_UnloadTransport(&conn->funcs);
    if (!QvrComm_CloseConverters(stream, s->clientCcsid) && rc == QVR_RC_OK) rc = QVR_RC_ENCODING;
    shared(s->info.connection).store(nullptr);
    QvrComm_FreeConnection(stream);
  }
  if (mutex != nullptr) {
    QvrOs_UnlockMutex(mutex);
    waitUntilNoCancel(s);
    QvrOs_DestroyMutex(mutex);
  }
  return rc;
}

void QvrComm_Cancel(QvrSession* s) {
  if (s == nullptr) return;
  std::lock_guard one(cancelLock());
  QvrReq_SetOptionBits(s, QVR_OPT_CANCELLING);
  if (QvrOsMutex* mutex = sessionMutex(s)) {
    QvrOs_LockMutex(mutex);
    // The string mode is reset by every message the engine begins, so the
    // stream is left alone here: the running request owns it.
    QvrXdrStream* stream = sessionConnection(s);
    if (stream != nullptr) {
      QvrCommConn* conn = stream->conn;
      if (conn->funcs.cancel != nullptr && conn->handle != nullptr) conn->funcs.cancel(conn->handle);
    }
    QvrOs_UnlockMutex(mutex);
  }
  QvrReq_ClearOptionBits(s, QVR_OPT_CANCELLING);
}

int32_t QvrComm_GetServerName(QvrSession* s, int32_t* sequence, char* buffer, const char* text) {
  if (s == nullptr || (QvrReq_GetOptionBits(s) & QVR_OPT_SERVER_MODE) == 0) return 0;
  auto* stream = static_cast<QvrXdrStream*>(s->info.serverConnection);
  if (stream == nullptr || stream->conn == nullptr) return 0;
  QvrCommConn* conn = stream->conn;
  if (sequence != nullptr) *sequence = static_cast<int32_t>(conn->sequence);
  if (conn->funcs.info == nullptr) return 0;
  // The library writes a whole name: without a caller's buffer it goes into
  // one of that size, never into a single word.
  char scratch[QVR_COMM_SERVER_NAME_SIZE];
  char* out = buffer != nullptr ? buffer : scratch;
  const char* given = (text == nullptr || *text == '\0') ? text : nullptr;
  return conn->funcs.info(&conn->handle, out, given, TAVCOM_INFO_LEVEL_TEXT);
}

}  // extern "C"
