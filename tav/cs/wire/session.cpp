// The call bracket of the request layer: one call at a time per session, the
// inactivity time-out, the local archive's resources kept open exactly while
// a call runs, and a cancel that may come from any thread.
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "tav/cs/rt/qvrtime.h"
#include "tav/cs/wire/qvrlocalreq.h"
#include "tav/cs/wire/qvrsession.h"
#include "tav/cs/wire/request_common.h"
#include "tav/cs/wire/server_records.h"

namespace {

using ostrell::wire::copyText;
using ostrell::wire::hasOption;
using ostrell::wire::isLocal;
using ostrell::wire::shared;

// std::atomic_ref on a misaligned object is undefined behaviour, so a layout change that shifts
// these fields must stop the build.
static_assert(offsetof(QvrSession, callOwner) % std::atomic_ref<uint64_t>::required_alignment == 0);
static_assert(offsetof(QvrLogonInfo, lastActivity) % std::atomic_ref<int64_t>::required_alignment == 0);

// The operations of the layers above, registered at library start.
struct Services {
  // Guards the four tables below; it is held only while one is copied in or out, never during a
  // call through them.
  std::mutex lock;
  QvrLocalArchiveOps local{};
  QvrSystemLogOps systemLog{};
  QvrStorageOps storage{};
  QvrTransportOps transport{};
};

// Built on first use, so a registration made during static initialisation finds it ready whatever
// the order of the translation units.
Services& services() {
  static Services s;
  return s;
}

// Returns a copy, so the caller runs the operation without the lock and a registration meanwhile
// cannot change the table under it.
template <class Ops>
Ops snapshot(Ops Services::*which) {
  Services& s = services();
  std::lock_guard guard(s.lock);
  return s.*which;
}

// Replaces the whole table; null puts an empty one in place, which callers notice by its null
// function pointers.
template <class Ops>
void install(Ops Services::*which, const Ops* ops) {
  Services& s = services();
  std::lock_guard guard(s.lock);
  s.*which = ops != nullptr ? *ops : Ops{};
}

std::atomic<QvrClockFn> g_clock{nullptr};

// Owner-only file creation for the local work.
constexpr uint32_t kOwnerOnlyMask = 077;

// The bracket admits one thread per session: the first entry claims the
// session for its thread, a nested entry of the same thread only counts.
QvrReqRc claim(QvrSession* s) {
  // 0 in callOwner means that no thread holds the session, so this scheme needs thread ids other
  // than 0.
  const uint64_t me = QvrOs_GetThreadId();
  uint64_t expected = 0;
  if (shared(s->callOwner).compare_exchange_strong(expected, me, std::memory_order_acq_rel)) {
    s->callDepth = 1;
    return QVR_RC_OK;
  }
  // A failed exchange has written the current owner into expected, so this test tells a nested
  // entry from a foreign thread. callDepth needs no atomic access because only the owning thread
  // touches it.
  if (expected == me) {
    ++s->callDepth;
    return QVR_RC_OK;
  }
  return QVR_RC_BUSY;
}

// Undoes one claim. A thread that does not own the session changes nothing here.
void release(QvrSession* s) {
  if (shared(s->callOwner).load(std::memory_order_acquire) != QvrOs_GetThreadId()) return;
  if (--s->callDepth <= 0) {
    // The depth must be settled before the owner is cleared: once 0 is stored, another thread may
    // claim the session and set its own depth.
    s->callDepth = 0;
    shared(s->callOwner).store(0, std::memory_order_release);
  }
}

QvrReqRc openLocalResources(QvrSession* s) {
  // Local work runs under the process's own identity on this platform: the
  // platform layer reports identity 0 for the process and for the saved
  // identities alike, so unless QVR_OPT2_KEEP_IDENTITY asks for nothing in the
  // first place there is still nothing to switch.
  s->info.savedMask = static_cast<int32_t>(QvrOs_SetMask(kOwnerOnlyMask));

  // Each resource has two bits: NO_ means that the session does without it, OPEN that it is
  // already open. OPEN is set only after a successful open, so when a later one fails,
  // closeLocalResources closes just what was opened.
  if (!hasOption(s, QVR_OPT_NO_LOCAL_DB) && !hasOption(s, QVR_OPT_LOCAL_DB_OPEN)) {
    QvrLocalArchiveOps local = snapshot(&Services::local);
    QvrReqRc rc = local.open != nullptr ? local.open(s) : QvrReq_LocalPartMissing("the local archive");
    if (rc != QVR_RC_OK) return rc;
    QvrReq_SetOptionBits(s, QVR_OPT_LOCAL_DB_OPEN);
  }
  if (!hasOption(s, QVR_OPT_NO_SYSLOG) && !hasOption(s, QVR_OPT_SYSLOG_OPEN)) {
    QvrSystemLogOps log = snapshot(&Services::systemLog);
    QvrReqRc rc = log.open != nullptr ? log.open(s, 0) : QvrReq_LocalPartMissing("the System Log of the local archive");
    if (rc != QVR_RC_OK) return rc;
    QvrReq_SetOptionBits(s, QVR_OPT_SYSLOG_OPEN);
  }
  if (!hasOption(s, QVR_OPT_NO_STORAGE) && !hasOption(s, QVR_OPT_STORAGE_OPEN)) {
    QvrStorageOps storage = snapshot(&Services::storage);
    QvrReqRc rc = storage.open != nullptr ? storage.open(s)
                                          : QvrReq_LocalPartMissing("the storage manager of the local archive");
    if (rc != QVR_RC_OK) return rc;
    QvrReq_SetOptionBits(s, QVR_OPT_STORAGE_OPEN);
  }
  return QVR_RC_OK;
}

// Closes in the reverse order of opening, storage first and the database last. It also serves a
// half-finished open, since each step looks at the OPEN bit of its own resource.
void closeLocalResources(QvrSession* s) {
  if (hasOption(s, QVR_OPT_LOCAL_DB_OPEN)) {
    // Takes back a cancel that cancelOne handed to the archive, while the database is still open
    // to receive it.
    QvrLocalArchiveOps local = snapshot(&Services::local);
    if (local.setCancel != nullptr) local.setCancel(s, 0);
  }
  if (hasOption(s, QVR_OPT_STORAGE_OPEN) && !hasOption(s, QVR_OPT_NO_STORAGE)) {
    QvrStorageOps storage = snapshot(&Services::storage);
    if (storage.close != nullptr) storage.close(s);
    QvrReq_ClearOptionBits(s, QVR_OPT_STORAGE_OPEN);
  }
  if (hasOption(s, QVR_OPT_SYSLOG_OPEN) && !hasOption(s, QVR_OPT_NO_SYSLOG)) {
    QvrSystemLogOps log = snapshot(&Services::systemLog);
    if (log.close != nullptr) log.close();
    QvrReq_ClearOptionBits(s, QVR_OPT_SYSLOG_OPEN);
  }
  if (hasOption(s, QVR_OPT_LOCAL_DB_OPEN) && !hasOption(s, QVR_OPT_NO_LOCAL_DB)) {
    QvrLocalArchiveOps local = snapshot(&Services::local);
    if (local.close != nullptr) local.close(s);
    QvrReq_ClearOptionBits(s, QVR_OPT_LOCAL_DB_OPEN);
  }
  QvrOs_SetMask(static_cast<uint32_t>(s->info.savedMask));
}

void cancelOne(QvrSession* s) {
  // The set returns the flags as they were before, so only the first cancel goes further; repeats
  // do nothing until the bit is cleared.
  if ((QvrReq_SetOptionBits(s, QVR_OPT_CANCEL) & QVR_OPT_CANCEL) != 0) return;
  if (isLocal(s)) {
    // The archive is told only while a call runs on an open database. Otherwise the bit alone
    // remains, and the next QvrReq_YieldAndTestCancel finds it.
    if (shared(s->info.localCallers).load() > 0 && hasOption(s, QVR_OPT_LOCAL_DB_OPEN)) {
      QvrLocalArchiveOps local = snapshot(&Services::local);
      if (local.setCancel != nullptr) local.setCancel(s, 1);
    }
    return;
  }
  QvrTransportOps transport = snapshot(&Services::transport);
  if (transport.cancel != nullptr) transport.cancel(s);
}

}  // namespace

extern "C" {

// Every QVR_RC_OK from here needs one QvrReq_EndCall. On any other result the caller must not end
// the call: busy and null have claimed nothing, and the later failures already go through
// QvrReq_EndCall.
QvrReqRc QvrReq_BeginCall(QvrSession* s) {
  if (s == nullptr) return QVR_RC_FAILURE;
  if (claim(s) != QVR_RC_OK) return QVR_RC_BUSY;

  // Drops the link of an earlier call, so that a cancel of this one does not reach a session it
  // has nothing to do with.
  QvrReq_SetLinkedSession(s, nullptr);
  copyText(s->currentServerName, s->serverName, sizeof s->serverName);

  if (!isLocal(s)) {
    QvrReqRc rc = QvrReq_CheckTimeout(s);
    return rc != QVR_RC_OK ? QvrReq_EndCall(s, rc) : QVR_RC_OK;
  }

  // Only the outermost local call tests the time-out and opens resources. The count goes up first,
  // so that after a failed open QvrReq_EndCall sees 1 and closes what had been opened.
  if (shared(s->info.localCallers).fetch_add(1) == 0) {
    QvrReqRc rc = QvrReq_CheckTimeout(s);
    if (rc == QVR_RC_OK) rc = openLocalResources(s);
    if (rc != QVR_RC_OK) return QvrReq_EndCall(s, rc);
  }
  if (QvrReq_YieldAndTestCancel(s)) return QvrReq_EndCall(s, QVR_RC_CANCELLED);
  return QVR_RC_OK;
}

// Passes rc through, except that a success turns into QVR_RC_CANCELLED when a cancel is pending.
QvrReqRc QvrReq_EndCall(QvrSession* s, QvrReqRc rc) {
  if (s == nullptr) return rc;
  // Idle time is counted from the end of a call, so a long-running call does not use up the
  // inactivity limit.
  if (s->logonInfo != nullptr) shared(s->logonInfo->lastActivity).store(QvrReq_Now());

  bool callersLeft = false;
  if (isLocal(s)) {
    // fetch_sub returns the count before the subtraction: 1 means the last caller leaves and
    // resources close, 2 means an outer call still needs them.
    int32_t before = shared(s->info.localCallers).fetch_sub(1);
    if (before <= 0) {
      // An end without its begin: keep the count from going below zero.
      shared(s->info.localCallers).store(0);
    } else if (before == 1) {
      closeLocalResources(s);
    } else {
      callersLeft = true;
    }
  }

  // An error keeps its own code. This test has to precede the clearing below, which may remove the
  // bit it reads.
  if (rc == QVR_RC_OK && QvrReq_YieldAndTestCancel(s)) rc = QVR_RC_CANCELLED;
  // After a nested local call the cancel bit stays set, so that the outer call ends as cancelled
  // too.
  if (!callersLeft) QvrReq_ClearCancel(s);
  // Comes last, so that no other thread can enter before the resources are closed and the cancel
  // bit is dealt with.
  release(s);
  return rc;
}

// Does not claim the session, because the thread that runs the call holds it. The cancel also goes
// to the linked session, if there is one.
void QvrReq_Cancel(QvrSession* s) {
  if (s == nullptr) return;
  cancelOne(s);
  QvrSession* linked = QvrReq_GetLinkedSession(s);
  if (linked != nullptr && linked != s) cancelOne(linked);
}

int QvrReq_YieldAndTestCancel(QvrSession* s) {
  // The callback runs until it returns 0, and the bit is read afterwards, so a cancel raised
  // inside the callback counts at once.
  if (QvrYieldFn yield = QvrReq_GetYield(s)) {
    while (yield() != 0) {
    }
  }
  return hasOption(s, QVR_OPT_CANCEL) ? 1 : 0;
}

void QvrReq_ClearCancel(QvrSession* s) {
  // On a local session the bit stays while callers remain; a remote session keeps no such count
  // and is cleared at once.
  if (!isLocal(s) || shared(s->info.localCallers).load() <= 0) QvrReq_ClearOptionBits(s, QVR_OPT_CANCEL);
}

QvrReqRc QvrReq_CheckTimeout(QvrSession* s) {
  auto cancelTest = [s] { return QvrReq_YieldAndTestCancel(s) ? QVR_RC_CANCELLED : QVR_RC_OK; };
  const QvrOptionFlags options = QvrReq_GetOptionBits(s);
  if ((options & QVR_OPT_SERVER_MODE) != 0) return cancelTest();
  // A time-out sticks: QvrReq_EndCall renews lastActivity even after a refused call, and without
  // this bit the next call would pass.
  if ((options & QVR_OPT_TIMED_OUT) != 0) return QVR_RC_TIMED_OUT;

  QvrLogonInfo* logon = s->logonInfo;
  if (logon == nullptr || s->systemParms == nullptr) return cancelTest();
  const int64_t user = logon->userTimeout;
  const int64_t system = s->systemParms->timeOut;
  // A negative user limit switches the time-out off, 0 defers to the system limit, and a positive
  // one replaces it. With user 0, system 600 and last 1000, a call at 1600 passes (600 > 600 is
  // false) and one at 1601 is timed out.
  if (user < 0 || (user <= 0 && system <= 0)) return cancelTest();

  const int64_t now = QvrReq_Now();
  const int64_t last = shared(logon->lastActivity).load();
  // The order of the tests keeps now - last from overflowing: both are
  // non-negative by then, or last is the "no call yet" mark.
  const bool timedOut = now < 0 || last < 0 || (last > now && last != QVR_NO_ACTIVITY) ||
                        (user > 0 && now - last > user) || (user == 0 && now - last > system);
  if (timedOut) {
    QvrReq_SetOptionBits(s, QVR_OPT_TIMED_OUT);
    return QVR_RC_TIMED_OUT;
  }
  // A check that passes starts the idle period anew.
  shared(logon->lastActivity).store(now);
  return cancelTest();
}

QvrReqRc QvrReq_TestTimeout(QvrSession* s) { return QvrReq_CheckTimeout(s); }

// Like the other set and clear functions for the two option words, returns the bits as they were
// before the change, which lets cancelOne see whether it was first.
QvrOptionFlags QvrReq_SetOptionBits(QvrSession* s, QvrOptionFlags bits) {
  return shared(s->info.optionFlags).fetch_or(bits);
}
QvrOptionFlags QvrReq_ClearOptionBits(QvrSession* s, QvrOptionFlags bits) {
  return shared(s->info.optionFlags).fetch_and(~bits);
}
QvrOptionFlags QvrReq_GetOptionBits(const QvrSession* s) { return shared(s->info.optionFlags).load(); }
QvrOptionFlags2 QvrReq_SetOption2Bits(QvrSession* s, QvrOptionFlags2 bits) {
  return shared(s->info.optionFlags2).fetch_or(bits);
}
QvrOptionFlags2 QvrReq_ClearOption2Bits(QvrSession* s, QvrOptionFlags2 bits) {
  return shared(s->info.optionFlags2).fetch_and(~bits);
}
QvrOptionFlags2 QvrReq_GetOption2Bits(const QvrSession* s) { return shared(s->info.optionFlags2).load(); }

// A plain flag apart from the call bracket: it knows no owner and does not nest, so a second mark
// fails even on the same thread.
QvrReqRc QvrReq_MarkBusy(QvrSession* s) {
  int32_t expected = 0;
  return shared(s->info.busy).compare_exchange_strong(expected, 1) ? QVR_RC_OK : QVR_RC_BUSY;
}
void QvrReq_ClearBusy(QvrSession* s) { shared(s->info.busy).store(0); }

void QvrReq_SetLinkedSession(QvrSession* s, QvrSession* linked) { shared(s->linked).store(linked); }
QvrSession* QvrReq_GetLinkedSession(const QvrSession* s) { return shared(s->linked).load(); }

void QvrReq_SetYield(QvrSession* s, QvrYieldFn yield) { shared(s->yield).store(yield); }
QvrYieldFn QvrReq_GetYield(const QvrSession* s) { return shared(s->yield).load(); }

const char* QvrReq_DefaultInstance(void) {
  // QvrReq_FreeLocalTexts recognises this default by its address, not its text, so each call must
  // return the same array.
  static const char kLocal[] = "LOCAL";
  return kLocal;
}

void QvrReq_SetLocalInstance(QvrSession* s, const char* instance) {
  // A local session keeps a pointer in the first bytes of the host array. memcpy is used because a
  // char array need not be aligned for a pointer. The text is not copied, and a pointer stored
  // earlier is not freed.
  std::memcpy(s->info.host, &instance, sizeof instance);
}
const char* QvrReq_GetLocalInstance(const QvrSession* s) {
  const char* instance = nullptr;
  std::memcpy(&instance, s->info.host, sizeof instance);
  return instance;
}
// The peer name uses the host bytes behind that pointer; with 8-byte pointers it starts at
// host[8], and the size below is 8 less than the array.
char* QvrReq_PeerName(QvrSession* s) { return s->info.host + sizeof(const char*); }
size_t QvrReq_PeerNameSize(void) { return sizeof(QvrServerInfo::host) - sizeof(const char*); }

void QvrReq_FreeLocalTexts(QvrSession* s) {
  std::free(s->info.localDefinition);
  s->info.localDefinition = nullptr;
  if (!isLocal(s)) return;  // a remote host field holds the host name itself
  const char* instance = QvrReq_GetLocalInstance(s);
  // Any instance other than the default must therefore come from malloc; the session owns it.
  if (instance != nullptr && instance != QvrReq_DefaultInstance()) std::free(const_cast<char*>(instance));
  QvrReq_SetLocalInstance(s, nullptr);
}

QvrLogonInfo* QvrReq_NewLogonInfo(void) {
  auto* info = static_cast<QvrLogonInfo*>(std::calloc(1, sizeof(QvrLogonInfo)));
  // Marks that no call has been made yet. The 0 left by calloc would read as a very old call and
  // time out the first one.
  if (info != nullptr) info->lastActivity = QVR_NO_ACTIVITY;
  return info;
}

void QvrReq_FreeLogonInfo(QvrLogonInfo* info) {
  if (info == nullptr) return;
  std::free(info->inList);
  std::free(info);
}

void QvrReq_RegisterLocalArchive(const QvrLocalArchiveOps* ops) { install(&Services::local, ops); }
void QvrReq_RegisterSystemLog(const QvrSystemLogOps* ops) { install(&Services::systemLog, ops); }
void QvrReq_RegisterStorage(const QvrStorageOps* ops) { install(&Services::storage, ops); }
void QvrReq_RegisterTransport(const QvrTransportOps* ops) { install(&Services::transport, ops); }

QvrReqRc QvrReq_LocalBeginCall(QvrSession* s) {
  QvrLocalArchiveOps local = snapshot(&Services::local);
  return local.beginCall != nullptr ? local.beginCall(s) : QvrReq_LocalPartMissing("the local archive");
}

// Without a registered archive the result passes through unchanged, whereas QvrReq_LocalBeginCall
// reports the part as missing.
QvrReqRc QvrReq_LocalEndCall(QvrSession* s, QvrReqRc rc) {
  QvrLocalArchiveOps local = snapshot(&Services::local);
  return local.endCall != nullptr ? local.endCall(s, rc) : rc;
}

// Null returns to the local system time. A clock that yields a negative value makes
// QvrReq_CheckTimeout report a time-out wherever a limit applies.
void QvrReq_SetClock(QvrClockFn clock) { g_clock.store(clock); }

int64_t QvrReq_Now(void) {
  QvrClockFn clock = g_clock.load();
  return clock != nullptr ? clock() : QvrTime_Now(QVR_DATE_LOCAL);
}

}  // extern "C"
