// The frame of one administration request and the pieces its local branch
// uses: the call bracket, the local call, the System Log message of a change
// and the item-callback contract. Each request of the extension is written
// as a remote step and a local step handed to runRequest.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <new>

#include "tav/cs/admin/qvradmin.h"
#include "tav/cs/local/qvrlocal.h"
#include "tav/cs/wire/qvrsession.h"

namespace ostrell::admin {

inline bool isLocal(const QvrSession* s) { return s->info.protocol == QVR_PROTOCOL_LOCAL; }

// The caller's authority word; 0 without a logon record.
inline uint16_t authority(const QvrSession* s) { return s->logonInfo != nullptr ? s->logonInfo->authority : 0; }
inline bool holds(const QvrSession* s, uint16_t mask) { return (authority(s) & mask) != 0; }
inline int32_t callerUid(const QvrSession* s) { return s->logonInfo != nullptr ? s->logonInfo->uid : 0; }
// The caller's IN list of group ids; nullptr without a logon record.
inline const char* inList(const QvrSession* s) { return s->logonInfo != nullptr ? s->logonInfo->inList : nullptr; }

// A fixed text field of a record ends within the field, whatever was put in it.
template <size_t N>
void terminateField(char (&f)[N]) {
  f[N - 1] = '\0';
}

// A signed id as the unsigned field of a record holds it.
inline uint32_t u32(int32_t v) { return static_cast<uint32_t>(v); }

// A delete of rows that may not exist: none found is no failure.
inline bool acceptable(QvrReqRc rc) { return rc == QVR_RC_OK || rc == QVR_RC_NOT_FOUND; }

// Runs `call` and turns an escaping allocation failure into 9 and anything
// else into 6: no exception crosses into the request's caller.
template <class Call>
QvrReqRc guarded(Call&& call) noexcept {
  try {
    return call();
  } catch (const std::bad_alloc&) {
    return QVR_RC_NO_MEMORY;
  } catch (...) {
    return QVR_RC_FAILURE;
  }
}

// Steps 1 to 4 of every administration request: the bracket around the
// remote step (a QvrComm_Request) or the local step.
template <class Remote, class Local>
QvrReqRc runRequest(QvrSession* s, Remote&& remote, Local&& local) {
  if (s == nullptr) return QVR_RC_FAILURE;
  QvrReqRc rc = QvrReq_BeginCall(s);
  if (rc != QVR_RC_OK) return rc;
  if (isLocal(s)) {
    // Another administration client changing the archive at the same time
    // must not write its lists back over this change's, nor this one over its.
    QvrLocal_BeginChange(s);
    rc = guarded(local);
    QvrLocal_EndChange(s);
  } else {
    rc = guarded(remote);
  }
  return QvrReq_EndCall(s, rc);
}

// Binds the session as the one whose archive the session-less writers of this
// thread work on, for the life of the binding.
class BoundSession {
 public:
  explicit BoundSession(QvrSession* s);
  ~BoundSession();
  BoundSession(const BoundSession&) = delete;
  BoundSession& operator=(const BoundSession&) = delete;

 private:
  QvrSession* previous_;
};
// The session bound on this thread, or nullptr.
QvrSession* boundSession();

// The table work of a local branch between QvrLocal_BeginCall and
// QvrLocal_EndCall; the session is bound for the writers meanwhile.
template <class Body>
QvrReqRc localCall(QvrSession* s, Body&& body) {
  QvrReqRc rc = QvrReq_LocalBeginCall(s);
  if (rc != QVR_RC_OK) return rc;
  {
    BoundSession bind(s);
    QvrLocal_BeginChange(s);
    rc = guarded(body);
    QvrLocal_EndChange(s);
  }
  return QvrReq_LocalEndCall(s, rc);
}

// One typed insert of a System Log message: 'S' text, 'I' 32-bit, 'N' 16-bit.
struct Insert {
  char type;
  int64_t number;
  const char* text;
  static Insert str(const char* t) { return {'S', 0, t}; }
  static Insert i32(int32_t v) { return {'I', v, nullptr}; }
  static Insert i16(int16_t v) { return {'N', v, nullptr}; }
};

// Writes the change's System Log message, the listed inserts followed by the
// source file name and `line`, when rc is 0; answers rc unchanged either way
// (a message that cannot be written does not undo the change).
QvrReqRc logChange(QvrSession* s, QvrReqRc rc, int index, std::initializer_list<Insert> inserts, int line);

// Hands one record to an item callback under the keep-or-free contract:
// free(record) unless the callback answered 0 (and then owns it).
template <class Record, class Free>
void deliver(QvrItemFn callback, void* cookie, Record* record, Free&& free) {
  if (callback == nullptr || callback(cookie, record) != 0) free(record);
}

}  // namespace ostrell::admin

#define QVR_ADM_LOG(session, rc, index, ...) \
  ::ostrell::admin::logChange((session), (rc), (index), {__VA_ARGS__}, __LINE__)
