// Session handles: their allocation, the process-wide list of live handles
// under mutex 1, the list of server names seen by logons, and the checks and
// options a program calls on a handle.
#include <cstring>
#include <new>
#include <type_traits>

#include "tav/cs/api/qvrcs_private.h"

namespace ostrell::cs {
namespace {

// The handle and its exit-text buffer are one allocation: a result may carry
// the buffer from the first exit call of the logon on, and the buffer goes
// when the handle goes.
struct HandleBlock {
  QvrHandle handle;
  char exitText[QVR_EXIT_TEXT_SIZE];
};
static_assert(std::is_standard_layout_v<HandleBlock>);

// Walks the live list for this address without reading through it, so a
// handle that has been freed can be asked about safely. Caller holds mutex 1.
bool onLiveList(const Library& lib, const QvrHandle* handle) {
  for (const QvrHandle* h = lib.first; h != nullptr; h = h->next) {
    if (h == handle) return true;
  }
  return false;
}

// One row per client bit: set when the ADMIN word has any bit of the mask.
struct AuthorityRow {
  uint16_t clientBit;
  uint16_t serverMask;
};
constexpr AuthorityRow kAuthority[] = {
    {0x1, 0x1}, {0x10, 0x10}, {0x2, 0x2}, {0x8, 0x8}, {0x4, 0x4}, {0x20, 0x40}, {0x40, 0x80},
};
constexpr uint16_t kSystemAdministrator = 0x4;

// QvrCs_UserHasAuthority: which bit of the client authority word an index
// asks about, and whether the answer is true when it is set or when it is clear.
struct AuthorityQuestion {
  uint32_t bit;
  bool whenSet;
};
constexpr AuthorityQuestion kQuestions[] = {
    {0x001, false}, {0x002, false}, {0x004, false}, {0x008, true}, {0x020, true},
    {0x040, true},  {0x080, true},  {0x100, true},  {0x200, true}, {0x400, false},
};

}  // namespace

MutexLock::MutexLock(QvrOsMutex* mutex) : mutex_(mutex) {
  if (mutex_ != nullptr) QvrOs_LockMutex(mutex_);
}
MutexLock::~MutexLock() {
  if (mutex_ != nullptr) QvrOs_UnlockMutex(mutex_);
}
Mutex1Lock::Mutex1Lock() : MutexLock(library().mutex1) {}
Mutex2Lock::Mutex2Lock() : MutexLock(library().mutex2) {}

QvrHandle* newHandle() {
  auto* block = new (std::nothrow) HandleBlock();  // value-initialised: every field zero
  if (block == nullptr) return nullptr;
  block->handle.self = &block->handle;
  block->handle.exitText = block->exitText;
  return &block->handle;
}

void linkHandle(QvrHandle* handle, bool loggedOn) {
  Library& lib = library();
  Mutex1Lock lock;
  handle->next = nullptr;
  if (lib.last != nullptr) {
    lib.last->next = handle;
  } else {
    lib.first = handle;
  }
  lib.last = handle;
  handle->loggedOn = loggedOn ? 1 : 0;
}

void unlinkAndFreeHandle(QvrHandle* handle) {
  Library& lib = library();
  Mutex1Lock lock;
  freeGroupList(handle);
  QvrHandle* previous = nullptr;
  for (QvrHandle* h = lib.first; h != nullptr; previous = h, h = h->next) {
    if (h != handle) continue;
    if (previous != nullptr) {
      previous->next = h->next;
    } else {
      lib.first = h->next;
    }
    if (lib.last == h) lib.last = previous;
    break;
  }
  if (handle->session.info.protocol == QVR_PROTOCOL_LOCAL) QvrReq_FreeLocalTexts(&handle->session);
  std::unique_ptr<HandleBlock> block(reinterpret_cast<HandleBlock*>(handle));
}

QvrHandle* findHandleByExitSession(uint32_t exitSession) {
  if (exitSession == 0) return nullptr;  // 0 is "no exit session", never an exit's value
  Library& lib = library();
  Mutex1Lock lock;
  for (QvrHandle* h = lib.first; h != nullptr; h = h->next) {
    if (h->exitSession == exitSession) return h;
  }
  return nullptr;
}

QvrServerEntry* addServerName(const char* name) {
  Library& lib = library();
  if (!lib.started || name == nullptr) return nullptr;
  Mutex1Lock lock;
  for (const auto& entry : lib.serverNames) {
    if (QvrOs_StrICmp(entry->name, name) == 0) return entry.get();
  }
  auto entry = std::unique_ptr<QvrServerEntry>(new (std::nothrow) QvrServerEntry());
  if (entry == nullptr) return nullptr;
  const size_t length = strnlen(name, sizeof entry->name - 1);
  std::memcpy(entry->name, name, length);
  entry->name[length] = '\0';
  try {
    lib.serverNames.push_back(std::move(entry));
  } catch (...) {
    return nullptr;
  }
  return lib.serverNames.back().get();
}

uint16_t clientAuthority(uint16_t adminWord) {
  if ((adminWord & kSystemAdministrator) != 0) return kSystemAdministrator;
  uint16_t bits = 0;
  for (const AuthorityRow& row : kAuthority) {
    if ((adminWord & row.serverMask) != 0) bits |= row.clientBit;
  }
  return bits;
}

}  // namespace ostrell::cs

using namespace ostrell::cs;

extern "C" {

int QvrCs_IsLiveHandle(const QvrHandle* handle) {
  if (handle == nullptr) return 0;
  Mutex1Lock lock;
  return onLiveList(library(), handle) && handle->loggedOn != 0;
}

// A live handle's self is its own address, so the same address check serves
// the handle and its self alike, without reading a handle that may be gone.
int QvrCs_IsLoggedOn(const QvrHandle* handle) { return QvrCs_IsLiveHandle(handle); }

int QvrCs_IsLocalServer(const QvrHandle* handle) {
  if (handle == nullptr) return 0;
  Mutex1Lock lock;
  return onLiveList(library(), handle) && handle->loggedOn != 0 &&
         handle->session.info.protocol == QVR_PROTOCOL_LOCAL;
}

int QvrCs_IsSessionTimedOut(QvrHandle* handle) {
  QvrHandle* h = self(handle);
  return h != nullptr && QvrReq_TestTimeout(&h->session) == QVR_RC_TIMED_OUT;
}

QvrUserFields* QvrCs_GetUserInfo(QvrHandle* handle) {
  QvrHandle* h = self(handle);
  return h != nullptr ? &h->userFields : nullptr;
}

int QvrCs_UserHasAuthority(QvrHandle* handle, int index) {
  QvrHandle* h = self(handle);
  if (h == nullptr || index < 0 || index >= static_cast<int>(std::size(kQuestions))) return 0;
  const AuthorityQuestion& q = kQuestions[index];
  const bool isSet = (h->session.clientAuthority & q.bit) != 0;
  return isSet == q.whenSet ? 1 : 0;
}

void QvrCs_ChangeOptionFlags(QvrHandle* handle, uint32_t bits1, uint32_t bits2, int set) {
  if (handle == nullptr) {
    Library& lib = library();
    if (set) {
      lib.defaultOptions1.fetch_or(bits1);
      lib.defaultOptions2.fetch_or(bits2);
    } else {
      lib.defaultOptions1.fetch_and(~bits1);
      lib.defaultOptions2.fetch_and(~bits2);
    }
    return;
  }
  QvrHandle* h = self(handle);
  if (h == nullptr) return;
  if (set) {
    QvrReq_SetOptionBits(&h->session, bits1);
    QvrReq_SetOption2Bits(&h->session, bits2);
  } else {
    QvrReq_ClearOptionBits(&h->session, bits1);
    QvrReq_ClearOption2Bits(&h->session, bits2);
  }
}

void QvrCs_SetDisconnectMode(QvrHandle* handle, int on) {
  QvrCs_ChangeOptionFlags(handle, QVR_OPT_DISCONNECT, 0, on);
}

void QvrCs_SetCompression(QvrHandle* handle, int compress, int compressMisc) {
  QvrCs_ChangeOptionFlags(handle, QVR_OPT_NO_COMPRESS, 0, !compress);
  QvrCs_ChangeOptionFlags(handle, QVR_OPT_NO_COMPRESS_MISC, 0, !compressMisc);
}

}  // extern "C"
