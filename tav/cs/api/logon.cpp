// Logging on, the user's own record and password, and the cancel call.
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>

#include "tav/cs/api/handle_state.h"
#include "tav/cs/api/qvrcs_logon.h"
#include "tav/cs/api/qvrcs_private.h"
#include "tav/cs/os/qvros.h"
#include "tav/cs/rt/qvrsrv.h"
#include "tav/cs/wire/qvrlogon.h"

namespace ostrell::cs {

namespace {

// Opens sessions, updates the user's record and password through them, and keeps side state for
// handles in one locked map. QvrCs_DoLogon fills the session from the settings QvrCs_Init stored,
// locates the server, sends the logon request and puts the handle on the live list before the
// logon exit is asked. QvrCs_UpdateUserInfo and QvrCs_ChangePassword send changes of that handle's
// user record and wipe the password they sent. The map's lock covers finding, adding and removing
// a state, not the use of the state that was found.
struct States {
  std::mutex lock;
  std::unordered_map<const QvrHandle*, std::unique_ptr<HandleState>> byHandle;
};

States& states() {
  static States s;
  return s;
}

// The strict comparison leaves room for the NUL: a char[8] field takes 7 characters and refuses 8.
// A null text fits because put leaves the field as it is for null.
template <size_t N>
bool fits(const char* text, const char (&)[N]) {
  return text == nullptr || std::strlen(text) < N;
}

// Checks no length itself, so fits must have passed for the same field. Clearing first removes the
// tail of a longer old text and supplies the NUL; it also means that text must not point into the
// field being written.
template <size_t N>
void put(char (&to)[N], const char* text) {
  if (text == nullptr) return;
  std::memset(to, 0, N);
  std::memcpy(to, text, std::strlen(text));
}

// The volatile writes keep the compiler from dropping the loop as dead stores when the buffer is
// not read again.
void wipe(void* p, size_t n) {
  volatile auto* b = static_cast<volatile unsigned char*>(p);
  for (size_t i = 0; i < n; ++i) b[i] = 0;
}

// The local archive's definition: its section by the server name and the
// archive folder under DIRECTORY. A name or folder that would break the ini
// text (a line break, a closing bracket in the section name) gives none.
char* localDefinition(const char* server, const char* directory) {
  const std::string name = server != nullptr ? server : "";
  const std::string folder = directory != nullptr ? directory : "";
  if (name.find_first_of("\r\n]") != std::string::npos || folder.find_first_of("\r\n") != std::string::npos) {
    return nullptr;
  }
  // Server ARC with folder /data gives the section line [@SRV@_ARC] and below it DIRECTORY=/data.
  // A closing bracket is accepted in the folder, as it stands after the section line.
  const std::string text = "[@SRV@_" + name + "]\nDIRECTORY=" + folder + "\n";
  auto* copy = static_cast<char*>(std::malloc(text.size() + 1));
  if (copy != nullptr) std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

// The text fields point into the handle's own user record instead of copying it, so they are valid
// as long as the handle is and show later changes of that record. Authority and user number are
// computed values and go stale unless this runs again.
void fillUserFields(QvrHandle* h) {
  QvrUserInfo& u = h->user;
  QvrUserFields& f = h->userFields;
  f.userId = u.userId;
  f.password = u.password;
  f.description = u.description;
  f.accountInfo = u.acctInfo;
  f.name = u.name;
  f.company = u.company;
  f.title = u.title;
  f.department = u.dept;
  f.building = u.building;
  f.room = u.room;
  f.address[0] = u.addr1;
  f.address[1] = u.addr2;
  f.address[2] = u.addr3;
  f.address[3] = u.addr4;
  f.phone = u.phone;
  f.fax = u.fax;
  f.coverPage = u.coverPage;
  f.defaultPrinter = nullptr;
  f.authority = clientAuthority(u.admin);
  f.userNumber = static_cast<int32_t>(u.uid);
  f.timeOut = 0;
}

// For errors found here rather than reported by a request: an OK result is made and its severity
// and reason are overwritten. The handle may be null.
QvrResult logonErrorResult(QvrHandle* h, uint32_t severity, uint32_t reason) {
  QvrResult r = QvrCs_MakeResult(h, QVR_RC_OK, QVR_OP_NONE);
  r.severity = severity;
  r.reason = reason;
  return r;
}

}  // namespace

// Returns null for a null handle, for an unknown one when create is false, and when memory runs
// out. The pointer is used after the lock is released; it survives later insertions because the
// map holds the state through a unique_ptr, and ends with dropHandleState.
HandleState* handleState(QvrHandle* handle, bool create) {
  if (handle == nullptr) return nullptr;
  States& s = states();
  std::lock_guard guard(s.lock);
  auto it = s.byHandle.find(handle);
  if (it != s.byHandle.end()) return it->second.get();
  if (!create) return nullptr;
  try {
    auto state = std::make_unique<HandleState>();
    HandleState* raw = state.get();
    s.byHandle.emplace(handle, std::move(state));
    return raw;
  } catch (...) {
    return nullptr;
  }
}

// Without this, a new handle allocated at the same address would find the old one's state. The
// state is destroyed while the lock is held, so its destructor must not call handleState or
// dropHandleState.
void dropHandleState(QvrHandle* handle) {
  States& s = states();
  std::lock_guard guard(s.lock);
  s.byHandle.erase(handle);
}

}  // namespace ostrell::cs

using namespace ostrell::cs;

extern "C" {

// The caller gets the handle through out when the logon is OK or needs an action, such as a new
// password, and the exit does not refuse. Other returns leave out null.
QvrResult QvrCs_DoLogon(const char* server, const char* host, const char* userId, const char* password, char protocol,
                        uint16_t port, const char* directory, int windowsLogon, QvrHandle** out) {
  if (out != nullptr) *out = nullptr;
  Library& lib = library();
  QvrHandle* h = newHandle();
  if (h == nullptr) return logonErrorResult(nullptr, QVR_SEV_ERROR, QVR_REASON_NO_MEMORY);
  const char* serverName = server != nullptr ? server : "";
  QvrSession& s = h->session;

  // 1. The session as the request layer needs it.
  std::strncpy(s.serverName, serverName, sizeof s.serverName - 1);
  std::strncpy(s.definitionName, serverName, sizeof s.definitionName - 1);
  s.clientKind = lib.kind == QVR_KIND_ADMIN ? QVR_CLIENT_KIND_ADMIN : QVR_CLIENT_KIND_USER;
  s.clientType = QVR_CLIENT_TYPE_SUITE;
  s.serverType = QVR_CLIENT_TYPE_SUITE;
  s.clientCcsid = lib.codePage;
  s.serverCcsid = lib.codePage;
  s.callbackCookie = h;
  s.codePageServices = lib.services;

  // 2. Where the server is: the arguments, or its definition.
  if (host != nullptr) {
    switch (protocol) {
      case QVR_PROTOCOL_LETTER_LOCAL:
        // Here host merely has to be non-null: neither its text nor the port goes into the
        // session. The folder in directory is used for this protocol alone.
        s.info.protocol = QVR_PROTOCOL_LOCAL;
        QvrReq_SetLocalInstance(&s, QvrReq_DefaultInstance());
        s.volumeHook = lib.hooks.confirm;
        s.info.localDefinition = localDefinition(serverName, directory);
        break;
      case QVR_PROTOCOL_LETTER_TCPIP:
      case QVR_PROTOCOL_LETTER_SECOND:
        s.info.protocol = protocol == QVR_PROTOCOL_LETTER_TCPIP ? QVR_PROTOCOL_TCPIP : QVR_PROTOCOL_SECOND;
        std::strncpy(s.info.host, host, sizeof s.info.host - 1);
        s.info.port = port;
        break;
      default:
        break;
    }
    // The library's default options apply when a host was passed; on the definition path this
    // function sets no option flags.
    s.info.optionFlags = lib.defaultOptions1.load();
    s.info.optionFlags2 = lib.defaultOptions2.load();
  } else {
    // The logon that follows reports what a missing definition means.
    QvrSrv_GetDefinition(serverName, 0, &s.info);
  }
  // 3. The communication library lies in the install folder.
  std::strncpy(s.info.transportPath, lib.installFolder.c_str(), sizeof s.info.transportPath - 1);

  // 4. The logon request.
  const QvrReqRc rc = windowsLogon != 0 ? QvrReq_LogonAsWindowsUser(&s, &h->user)
                                        : QvrReq_Logon(&s, userId, password, &h->user);
  QvrResult result = QvrCs_MakeResult(h, rc, QVR_OP_LOGON);

  // 5. A failed logon stays on the live list, not logged on, until the
  // library stops.
  if (result.severity != QVR_SEV_OK && result.severity != QVR_SEV_ACTION_NEEDED) {
    // QvrCs_Logoff skips releaseLogonState for a handle that is not logged on, so the local texts
    // are freed here.
    if (s.info.protocol == QVR_PROTOCOL_LOCAL) QvrReq_FreeLocalTexts(&s);
    linkHandle(h, false);
    if (result.reason == QVR_REASON_REFUSED) result.reason = QVR_REASON_LOGON_REFUSED;
    return result;
  }
  // 6. Logged on (or the password must be changed).
  linkHandle(h, true);

  // 7. The logon exit may still refuse. The refusal's text must outlive the
  // handle it refers to, so its result is made without the handle.
  const char* refusalText = host != nullptr ? host : serverName;
  if (auto refusal = callLogonExit(h, serverName, windowsLogon != 0 ? nullptr : userId,
                                   windowsLogon != 0 ? nullptr : password, refusalText)) {
    // The answer must be read before the logoff frees the handle. That logoff works because
    // linkHandle has already run: QvrCs_Logoff ignores a handle it does not find on the live list.
    const uint32_t answer = h->exitSession;
    QvrCs_Logoff(h, 0);
    return QvrCs_MakeExitResult(nullptr, answer, refusalText);
  }

  // 8.-10. The server's entry, the exit-text buffer (the handle carries
  // one), the user fields.
  h->serverEntry = addServerName(serverName);
  fillUserFields(h);

  // 11.
  if (out != nullptr) *out = h;
  return result;
}

QvrResult QvrCs_Logon(const char* server, const char* host, const char* userId, const char* password, char protocol,
                      uint16_t port, const char* directory, QvrHandle** out) {
  return QvrCs_DoLogon(server, host, userId, password, protocol, port, directory, 0, out);
}

QvrResult QvrCs_LogonAsWindowsUser(const char* server, const char* host, char protocol, uint16_t port,
                                   const char* directory, QvrHandle** out) {
  return QvrCs_DoLogon(server, host, nullptr, nullptr, protocol, port, directory, 1, out);
}

// A null text keeps the stored value. User id, password and authority in fields are not read, so
// they cannot be changed here.
QvrResult QvrCs_UpdateUserInfo(QvrHandle* handle, const QvrUserFields* fields) {
  QvrHandle* h = self(handle);
  if (h == nullptr || fields == nullptr) return logonErrorResult(h, QVR_SEV_ERROR, QVR_REASON_USER_FAILED);
  // Work goes on in a copy: the caller may pass the handle's own userFields, whose texts point
  // into h->user, and a failed request must leave that record unchanged.
  QvrUserInfo copy = h->user;
  const bool fitting = fits(fields->description, copy.description) && fits(fields->accountInfo, copy.acctInfo) &&
                       fits(fields->name, copy.name) && fits(fields->company, copy.company) &&
                       fits(fields->title, copy.title) && fits(fields->address[0], copy.addr1) &&
                       fits(fields->address[1], copy.addr2) && fits(fields->address[2], copy.addr3) &&
                       fits(fields->address[3], copy.addr4) && fits(fields->department, copy.dept) &&
                       fits(fields->building, copy.building) && fits(fields->room, copy.room) &&
                       fits(fields->phone, copy.phone) && fits(fields->fax, copy.fax) &&
                       fits(fields->coverPage, copy.coverPage);
  // A text longer than its field is refused before anything is sent.
  if (!fitting) return logonErrorResult(h, QVR_SEV_ERROR, QVR_REASON_USER_FAILED);
  put(copy.description, fields->description);
  put(copy.acctInfo, fields->accountInfo);
  put(copy.name, fields->name);
  put(copy.company, fields->company);
  put(copy.title, fields->title);
  put(copy.addr1, fields->address[0]);
  put(copy.addr2, fields->address[1]);
  put(copy.addr3, fields->address[2]);
  put(copy.addr4, fields->address[3]);
  put(copy.dept, fields->department);
  put(copy.building, fields->building);
  put(copy.room, fields->room);
  put(copy.phone, fields->phone);
  put(copy.fax, fields->fax);
  put(copy.coverPage, fields->coverPage);
  int32_t detail = 0;
  const QvrReqRc rc = QvrReq_UpdateUser(&h->session, &copy, nullptr, &detail);
  // Wiped before the copy is stored back, so after a successful update the handle's record holds
  // no password either.
  wipe(copy.password, sizeof copy.password);
  QvrResult r = QvrCs_MakeResult(h, rc, QVR_OP_USER_UPDATE);
  if (rc == QVR_RC_OK) {
    h->user = copy;
    fillUserFields(h);
  }
  return r;
}

// Checks the confirmation first, then sends the user record carrying the old password, with the
// new one as a separate argument. A refusal is refined through the detail the request returns.
QvrResult QvrCs_ChangePassword(QvrHandle* handle, const char* oldPassword, const char* newPassword,
                               const char* confirmation) {
  QvrHandle* h = self(handle);
  if (h == nullptr) return logonErrorResult(h, QVR_SEV_ERROR, QVR_REASON_USER_FAILED);
  const char* fresh = newPassword != nullptr ? newPassword : "";
  const char* again = confirmation != nullptr ? confirmation : "";
  const QvrSystemParms* parms = h->session.systemParms;
  const bool caseSensitive = parms != nullptr && (parms->sysMask & QVR_SYS_MASK_CASE_PASSWORD) != 0;
  // Without system parameters, or with the mask bit clear, case is ignored: Blue7 and blue7 then
  // match, but are a mismatch when the bit is set.
  const bool same = caseSensitive ? std::strcmp(fresh, again) == 0 : QvrOs_StrNICmp(fresh, again, SIZE_MAX) == 0;
  if (!same) return logonErrorResult(h, QVR_SEV_ERROR, QVR_REASON_PASSWORD_MISMATCH);
  if (!fits(oldPassword, h->user.password)) return logonErrorResult(h, QVR_SEV_REFUSED, QVR_REASON_PASSWORD_REFUSED);
  // A null old password is turned into an empty one, because put would otherwise leave the
  // previous content in place.
  put(h->user.password, oldPassword != nullptr ? oldPassword : "");
  int32_t detail = 0;
  const QvrReqRc rc = QvrReq_UpdateUser(&h->session, &h->user, fresh, &detail);
  // The handle keeps no password once the request has it.
  wipe(h->user.password, sizeof h->user.password);
  QvrResult r = QvrCs_MakeResult(h, rc, QVR_OP_USER_UPDATE);
  if (r.severity == QVR_SEV_REFUSED) {
    switch (detail) {
      case QVR_UPDATE_OK:
        r.reason = QVR_REASON_PASSWORD_REFUSED;
        break;
      case QVR_UPDATE_PASSWORD_TOO_SHORT:
        r.reason = QVR_REASON_PASSWORD_TOO_SHORT;
        if (parms != nullptr) {
          // The insert holds the address of the minimum length, not its value, and r.inserts
          // points into the handle as well. The result's text must therefore be made before the
          // handle is logged off.
          h->inserts[0].value = reinterpret_cast<uintptr_t>(&h->session.systemParms->passwdMinLen);
          h->inserts[0].type = QVR_INSERT_INT16_PTR;
        } else {
          h->inserts[0].value = 0;
          h->inserts[0].type = QVR_INSERT_NUMBER;
        }
        r.inserts = h->inserts;
        break;
      case QVR_UPDATE_EXIT_REFUSED:
        r.reason = QVR_REASON_PASSWORD_RULE;
        break;
      default:
        break;
    }
  }
  if (rc == QVR_RC_OK) callChangePasswordExit(h, h->user.userId, fresh);
  return r;
}

// Cancels at most one activity, looked for in this order: a running request, a walk, an exit. With
// none running the call does nothing.
void QvrCs_CancelOperation(QvrHandle* handle) {
  QvrHandle* h = self(handle);
  if (h == nullptr) return;
  if (h->requestRunning != 0) {
    QvrReq_Cancel(&h->session);
  } else if (std::atomic_ref<uint8_t>(h->walkRunning).load() != 0) {
    // The sort on the program's worker reads the flag between two hits.
    std::atomic_ref<uint8_t>(h->walkCancel).store(1);
  } else if (h->exitRunning != 0) {
    h->exitCancel = 1;
    callCancelExit(handle);
  }
}

}  // extern "C"
