// Protocol level, logon, logoff, disconnect, password hash and user update:
// the requests of a remote session, and the server's work for a local one.
#include <strings.h>
#include <sys/random.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "tav/cs/os/qvros.h"
#include "tav/cs/rt/qvrmsg.h"
#include "tav/cs/rt/qvrreport.h"
#include "tav/cs/rt/qvrtime.h"
#include "tav/cs/wire/exit_binding.h"
#include "tav/cs/wire/qvrlocalreq.h"
#include "tav/cs/wire/request_common.h"
#include "tav/cs/wire/request_headers.h"
#include "tav/cs/wire/qvrlogon.h"
#include "tav/cs/wire/qvrsspi.h"
#include "tav/cs/wire/qvrsysreq.h"
#include "tav/cs/wire/transport.h"

namespace {

using ostrell::wire::hasOption;
using ostrell::wire::isLocal;
using ostrell::wire::kSourceFile;

// User ids and passwords go into 21-byte fields.
constexpr size_t kIdField = 21;
constexpr size_t kMaxIdLength = kIdField - 1;
// The traditional crypt(3) hash: two salt characters and eleven of hash.
constexpr size_t kHashLength = 13;
// Its 64 characters let six random bits pick one salt character. QvrReq_HashNewPassword takes
// remainders of 64, so the length is asserted below.
constexpr char kSaltAlphabet[] = "./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
static_assert(sizeof kSaltAlphabet - 1 == 64);
// A user's IN list names at most this many groups.
constexpr int kMaxGroups = 255;
constexpr int64_t kSecondsPerDay = 86400;
// An NTLM handshake takes two rounds of the server; a client that keeps on
// sending tokens is not followed for ever.
constexpr int kMaxTokenRounds = 8;

// ---- Protocol levels ---------------------------------------------------------

struct ProtocolLevel {
  // The number sent in request 0. The two words after it are the option bits the session carries
  // once the server has accepted this level.
  uint32_t level;
  QvrOptionFlags options;
  QvrOptionFlags2 options2;
};

// The bits a negotiation decides. They are cleared before the agreed level's bits go in, so that
// nothing of a higher level agreed earlier survives.
constexpr QvrOptionFlags kLevelBits = QVR_OPT_LEVEL_8A0 | QVR_OPT_LEVEL_89F | QVR_OPT_LEVEL_842;
constexpr QvrOptionFlags2 kLevelBits2 = QVR_OPT2_LONG_LOGON_REPLY | QVR_OPT2_QUERY_112 | QVR_OPT2_INT64;

// Newest first: the negotiation walks down until a server accepts. Each row's bits include those
// of the rows below it. kStep89f and kStep842 are positions in this table and must move with any
// row added or removed above them.
constexpr ProtocolLevel kLevels[] = {
    {QVR_LEVEL_8A2, kLevelBits, QVR_OPT2_LONG_LOGON_REPLY | QVR_OPT2_QUERY_112 | QVR_OPT2_INT64},
    {QVR_LEVEL_55FE, kLevelBits, QVR_OPT2_LONG_LOGON_REPLY | QVR_OPT2_QUERY_112},
    {QVR_LEVEL_8A1, kLevelBits, QVR_OPT2_LONG_LOGON_REPLY},
    {QVR_LEVEL_8A0, kLevelBits, 0},
    {QVR_LEVEL_89F, QVR_OPT_LEVEL_89F | QVR_OPT_LEVEL_842, 0},
    {QVR_LEVEL_842, QVR_OPT_LEVEL_842, 0},
    {QVR_LEVEL_D2, 0, 0},
};
constexpr int kStep89f = 4;  // index of 0x89f in kLevels
constexpr int kStep842 = 5;  // index of 0x842

// Bits that other threads set while a call runs (a cancel, a time-out
// test): the negotiation leaves them where they are.
constexpr QvrOptionFlags kForeignBits = QVR_OPT_CANCEL | QVR_OPT_CANCELLING | QVR_OPT_TIMED_OUT;

// ---- Small helpers --------------------------------------------------------------

std::atomic<QvrClockFn> g_utcClock{nullptr};

// The pointer is loaded once, so the test and the call use the same clock even when
// QvrReq_SetUtcClock changes it in between.
int64_t utcNow() {
  QvrClockFn clock = g_utcClock.load();
  return clock != nullptr ? clock() : QvrTime_Now(QVR_DATE_UTC);
}

// Reads a fixed-size field that may be filled to its last byte without a terminating zero. The
// view borrows the field's memory, so it must not be used after the field is wiped or overwritten.
std::string_view field(const char* text, size_t size) { return std::string_view(text, strnlen(text, size)); }

// Cuts the text to N - 1 bytes and fills the rest with zeros, so the field ends in a zero and
// keeps no tail of a longer earlier value. A 25-character text leaves 20 characters in a 21-byte
// field.
template <size_t N>
void putField(char (&to)[N], std::string_view text) {
  const size_t n = text.size() < N ? text.size() : N - 1;
  // An empty view may carry a null pointer, which must not reach memmove even with a count of 0.
  // memmove also allows a source inside the target field.
  if (n > 0) std::memmove(to, text.data(), n);
  std::memset(to + n, 0, N - n);
}

template <size_t N>
void wipe(char (&text)[N]) {
  explicit_bzero(text, N);
}

void upper(std::string& text) { QvrOs_StrUpper(text.data()); }

// Does the password hash to the stored one? An empty stored hash takes only
// the empty password. Anything but a whole traditional hash takes none: a
// damaged entry would otherwise compare only its first characters, which
// crypt(3) copies from the salt.
bool passwordMatches(const std::string& password, std::string_view stored) {
  if (stored.empty()) return password.empty();
  if (stored.size() != kHashLength) return false;
  // The whole stored hash serves as the salt argument: crypt(3) takes its first two characters, so
  // the same password gives the same 13 characters again.
  const std::string salt(stored);
  char hash[16] = {};
  if (QvrOs_Crypt(password.c_str(), salt.c_str(), hash) == nullptr) return false;
  unsigned char diff = 0;
  // Gathers the differences of all 13 characters instead of stopping at the first, so the time
  // taken does not tell how many of them matched.
  for (size_t i = 0; i < kHashLength; ++i) diff |= static_cast<unsigned char>(hash[i] ^ stored[i]);
  explicit_bzero(hash, sizeof hash);
  return diff == 0;
}

// A session of a bulk run shares its parent's system parameters: only a
// record of its own is ever freed.
bool ownsSystemParms(const QvrSession* s) {
  return s->systemParms != nullptr && (s->parent == nullptr || s->parent->systemParms != s->systemParms);
}

// The pointer is cleared in both cases, but a record shared with the parent stays allocated,
// because the parent still uses it.
void dropSystemParms(QvrSession* s) {
  if (ownsSystemParms(s)) QvrReq_FreeSystemParms(s->systemParms);
  s->systemParms = nullptr;
}

// The session's own system parameters: fetched when it has none, copied
// when it shares its parent's.
QvrReqRc ensureOwnSystemParms(QvrSession* s) {
  if (s->systemParms == nullptr) {
    QvrSystemParms* parms = nullptr;
    QvrReqRc rc = QvrReq_GetSystemParms(s, &parms);
    if (rc != QVR_RC_OK) return rc;
    s->systemParms = parms;
    return QVR_RC_OK;
  }
  if (ownsSystemParms(s)) return QVR_RC_OK;
  // The copy has an address of its own, which is what ownsSystemParms tests. From here on
  // dropSystemParms frees this record and leaves the parent's alone.
  auto* copy = static_cast<QvrSystemParms*>(std::malloc(sizeof(QvrSystemParms)));
  if (copy == nullptr) return QVR_RC_NO_MEMORY;
  *copy = *s->systemParms;
  s->systemParms = copy;
  return QVR_RC_OK;
}

// A server-mode session names its peer in the logon messages.
std::string logonPeerName(QvrSession* s) {
  // The name is written into the session's own peer name buffer and returned as a copy. Outside
  // server mode, or when the connection gives no name, the text already in the buffer is used.
  char* buffer = QvrReq_PeerName(s);
  const size_t size = QvrReq_PeerNameSize();
  if (hasOption(s, QVR_OPT_SERVER_MODE)) {
    char name[QVR_COMM_SERVER_NAME_SIZE] = {};
    QvrComm_GetServerName(s, nullptr, name, "");
    const size_t n = strnlen(name, sizeof name);
    if (n > 0) {
      const size_t kept = n < size ? n : size - 1;
      std::memcpy(buffer, name, kept);
      buffer[kept] = '\0';
    }
  }
  return std::string(field(buffer, size));
}

// The time-outs are suspended while the bracket opens, so that a session
// that timed out may still log off or disconnect.
QvrReqRc beginWithoutTimeout(QvrSession* s, bool timedOut) {
  // Takes both time-outs out of their records, opens the call while they read 0 and puts them back
  // whether or not it opened.
  int64_t systemTimeout = 0;
  int64_t userTimeout = 0;
  if (s->systemParms != nullptr) systemTimeout = std::exchange(s->systemParms->timeOut, 0);
  if (s->logonInfo != nullptr) userTimeout = std::exchange(s->logonInfo->userTimeout, 0);
  QvrReqRc rc = QvrReq_BeginCall(s);
  if (s->systemParms != nullptr) s->systemParms->timeOut = systemTimeout;
  if (s->logonInfo != nullptr) s->logonInfo->userTimeout = userTimeout;
  // The caller cleared this bit before the bracket. It returns even when the call did not open, so
  // a failed logoff or disconnect leaves the session marked as timed out.
  if (timedOut) QvrReq_SetOptionBits(s, QVR_OPT_TIMED_OUT);
  return rc;
}

// A sum that does not fit becomes the latest possible time, so a huge expiry period means a
// password that stays fresh instead of an end that wraps into the past. 90 days add 7776000
// seconds.
int64_t plusDays(int64_t time, int64_t days) {
  int64_t seconds = 0;
  int64_t end = 0;
  if (__builtin_mul_overflow(days, kSecondsPerDay, &seconds) || __builtin_add_overflow(time, seconds, &end)) {
    return INT64_MAX;
  }
  return end;
}

// ---- Local logon -----------------------------------------------------------------

struct LogonKind {
  bool trusted;
  bool windows;
  bool unified;
};

LogonKind logonKind(const QvrSession* s) {
  const QvrOptionFlags options = QvrReq_GetOptionBits(s);
  return LogonKind{(options & QVR_OPT_TRUSTED_LOGON) != 0, (options & QVR_OPT_WINDOWS_LOGON) != 0,
                   s->clientType == QVR_CLIENT_TYPE_UNIFIED &&
                       (QvrReq_GetOption2Bits(s) & QVR_OPT2_UNIFIED_LOGON) != 0};
}

// The in-process side of the local logon, between the local archive's
// begin and end of a call. `step` receives the answer of the exit or the
// password check (0 or 12) when they passed.
QvrReqRc checkLocalUser(QvrSession* s, const LogonKind& kind, const std::string& userId, const std::string& password,
                        QvrUserInfo& user, char*& inList, QvrReqRc& step) {
  // inList is filled on the last path only, after every check has passed. A trusted logon returns
  // before that and leaves it null.
  const QvrLocalRequestOps ops = QvrReq_LocalRequests();
  step = QVR_RC_OK;
  if (kind.trusted) {
    // The caller vouches for the user: no table, no password, no groups.
    user = QvrUserInfo{};
    putField(user.userId, userId);
    user.admin = QVR_AUTH_SYSTEM_ADMIN;
    return QVR_RC_OK;
  }
  // Windows and unified logons skip both the exit and the password comparison, but the user must
  // still be found in the table below.
  const bool checked = !kind.windows && !kind.unified;
  const bool securityExit = hasOption(s, QVR_OPT_SECURITY_EXIT);
  if (checked && securityExit) {
    step = QvrUserExit_Security(s, nullptr, userId.c_str(), password.c_str(), nullptr, nullptr, QVR_SECURITY_LOGON);
    // An expired password does not stop the logon here: the user record is still read and the
    // session set up. The code waits in step until localLogon returns it.
    if (step != QVR_RC_OK && step != QVR_RC_PASSWORD_EXPIRED) return step;
  }
  if (ops.listUsers == nullptr) return QvrReq_LocalPartMissing("the local user table");
  QvrReqRc rc = ops.listUsers(s, userId.c_str(), nullptr, 2, &user);
  // An unknown user gets the same answer as a wrong password.
  if (rc == QVR_RC_NOT_FOUND) return QVR_RC_REFUSED;
  if (rc != QVR_RC_OK) return rc;
  user.reserved = QVR_USER_LOCAL_LOGON_MARK;
  // Where the exit is active its answer has already decided, and the hash in the table is not
  // consulted.
  if (checked && !securityExit && !passwordMatches(password, field(user.password, sizeof user.password))) {
    return QVR_RC_REFUSED;
  }
  return QvrReq_BuildGroupInList(s, static_cast<int32_t>(user.uid), &inList);
}

QvrReqRc localLogon(QvrSession* s, std::string userId, std::string password, QvrUserInfo& user) {
  if (s->clientPid == 0) s->clientPid = static_cast<int32_t>(QvrOs_GetProcessId());
  // The account information of an earlier logon must not outlast a new attempt that fails.
  wipe(s->accountInfo);

  QvrReqRc rc = ensureOwnSystemParms(s);
  if (rc != QVR_RC_OK) return rc;
  const uint32_t sysMask = s->systemParms->sysMask;
  // Unless the system distinguishes case, both are folded before any lookup or comparison.
  // localUpdateUser folds in the same way before it hashes, and the two must agree or a changed
  // password would no longer match.
  if ((sysMask & QVR_SYS_MASK_CASE_USER) == 0) upper(userId);
  if ((sysMask & QVR_SYS_MASK_CASE_PASSWORD) == 0) upper(password);

  const LogonKind kind = logonKind(s);
  rc = QvrReq_LocalBeginCall(s);
  // The earlier logon ends here even when the local call did not open, so a failed attempt never
  // leaves the previous user logged on.
  QvrReq_FreeLogonInfo(s->logonInfo);
  s->logonInfo = nullptr;

  QvrReqRc result = rc;
  char* inList = nullptr;
  if (rc == QVR_RC_OK) {
    QvrReqRc step = QVR_RC_OK;
    rc = checkLocalUser(s, kind, userId, password, user, inList, step);
    if (rc == QVR_RC_OK) {
      QvrLogonInfo* info = QvrReq_NewLogonInfo();
      if (info == nullptr) {
        rc = QVR_RC_NO_MEMORY;
      } else {
        info->uid = static_cast<int32_t>(user.uid);
        // Hands the list to the logon record and clears the local pointer, so the free further
        // down releases only a list that was not handed over, such as when the record could not be
        // allocated.
        info->inList = std::exchange(inList, nullptr);
        info->authority = user.admin;
        info->lastActivity = 0;
        info->userTimeout = user.timeout;
        s->logonInfo = info;
        // The id comes from the record that was found, not from what the caller passed in.
        putField(s->userId, field(user.userId, sizeof user.userId));
        putField(s->accountInfo, field(user.acctInfo, sizeof user.acctInfo));
      }
    }
    if (rc == QVR_RC_OK && !kind.windows && !kind.trusted && !kind.unified) {
      const int64_t days = s->systemParms->passwdExp;
      // A negative period means no expiry and 0 means expired at each logon. With 90 days, a
      // password set at time t is fresh until t + 7776000. A lastUpdate of 0 is never fresh, which
      // is how a password set by somebody else is made to expire at once.
      const bool fresh = days > 0 && user.lastUpdate != 0 && utcNow() < plusDays(user.lastUpdate, days);
      if (days >= 0 && !fresh) rc = QVR_RC_PASSWORD_EXPIRED;
    }
    result = QvrReq_LocalEndCall(s, rc);
    // The exit's expired code is reported only when nothing else went wrong, so it cannot hide a
    // failure of the lookup or of the end of the call.
    if (result == QVR_RC_OK) result = step;
  }
  // The record goes back to the caller, and the stored hash must not go with it. This runs on
  // every outcome, before the result is looked at.
  wipe(user.password);
  std::free(inList);

  // An expired password leaves the session logged on, with its logon record and system parameters
  // in place. localUpdateUser needs both, so the user can now set a new password.
  if (result == QVR_RC_OK || result == QVR_RC_PASSWORD_EXPIRED) {
    if (!hasOption(s, QVR_OPT_NO_LOGIN_MSG)) {
      const std::string peer = logonPeerName(s);
      QvrReq_LogMessage(s, QVR_MSG_LOGIN, 'S', peer.c_str(), 'S', kSourceFile, 'I', int32_t{__LINE__}, 'V');
    }
    // Its answer is ignored: the logon has already been decided.
    QvrReq_PostLogon(s);
    return result;
  }
  if (result == QVR_RC_REFUSED && !kind.windows) {
    const std::string peer = logonPeerName(s);
    QvrReq_LogMessage(s, QVR_MSG_FAILED_LOGIN, 'S', peer.c_str(), 'S', kSourceFile, 'I', int32_t{__LINE__}, 'V');
  }
  // A refused caller learns nothing of the account it named, as with a server.
  user = QvrUserInfo{};
  // The logon record may already be in place when the end of the local call fails, so it is taken
  // down here along with the system parameters.
  QvrReq_FreeLogonInfo(s->logonInfo);
  s->logonInfo = nullptr;
  dropSystemParms(s);
  return result;
}

// ---- Integrated logon, local side ------------------------------------------------

// The library plays the server against the caller's client side.
QvrReqRc serveLocalExchange(QvrSession* s, QvrSspiState* state, QvrTokenReceiveFn receive, QvrTokenSendFn send) {
  // Both callbacks are required, so a local integrated logon without them fails at once.
  if (receive == nullptr || send == nullptr) return QVR_RC_FAILURE;
  void* cookie = s->callbackCookie;
  // An empty first message asks the client for its opening token. After it, each round receives
  // one token and sends at most one answer.
  if (send(cookie, nullptr, 0) != 0) return QVR_RC_FAILURE;
  for (int round = 0; round < kMaxTokenRounds; ++round) {
    void* token = nullptr;
    uint32_t length = 0;
    if (receive(cookie, &token, &length) != 0) {
      // The token is released on this path too, since the callback may have set it before it
      // failed. Tokens handed over by the callback must therefore come from malloc.
      std::free(token);
      return QVR_RC_FAILURE;
    }
    void* answer = nullptr;
    uint32_t answerLength = 0;
    int32_t done = 0;
    const int failed = QvrSspi_ServerStep(state, token, length, &answer, &answerLength, &done);
    std::free(token);
    if (failed != 0) return QVR_RC_FAILURE;
    // Tested before the send: once the server side is done, the client's callback is not called
    // again. Using up all the rounds without getting here counts as failure.
    if (done != 0) return QVR_RC_OK;
    if (send(cookie, answer, answerLength) != 0) return QVR_RC_FAILURE;
  }
  return QVR_RC_FAILURE;
}

// ---- Local user update -------------------------------------------------------------

struct UpdateCaller {
  uint16_t authority;
  // True when the record to update carries the uid of the logged-on user.
  bool self;
};

QvrReqRc updateLocalUser(QvrSession* s, const UpdateCaller& caller, QvrUserInfo& rec,
                         const std::optional<std::string>& newPassword, int32_t& detail) {
  const QvrLocalRequestOps ops = QvrReq_LocalRequests();
  if (ops.listUsers == nullptr || ops.updateUser == nullptr) return QvrReq_LocalPartMissing("the local user table");
  const uint16_t a = caller.authority;
  const bool securityExit = hasOption(s, QVR_OPT_SECURITY_EXIT);

  QvrUserInfo stored{};
  // The stored row is looked up by uid, not by name, because the caller's record may carry a new
  // user id.
  const std::string uidText = std::to_string(rec.uid);
  QvrReqRc rc = ops.listUsers(s, uidText.c_str(), nullptr, 3, &stored);
  if (rc != QVR_RC_OK) return rc;
  // Copied now because rec.password arrives with the current password in clear and is overwritten
  // further down, while the exit still needs the clear text after that.
  const std::string current(field(rec.password, sizeof rec.password));
  const std::string storedUserId(field(stored.userId, sizeof stored.userId));

  char newHash[QVR_PASSWORD_HASH_SIZE] = {};
  // With the SECURITY exit nothing is proved or hashed here: the exit gets the current and the new
  // password once the table has been written.
  if (newPassword && !securityExit) {
    // Whoever changes his own password, or one of an administrator without
    // being one, proves the current password first.
    const bool prove = caller.self || ((a & QVR_AUTH_SYSTEM_ADMIN) == 0 && (stored.admin & QVR_AUTH_SYSTEM_ADMIN) != 0);
    const bool proved = !prove || passwordMatches(current, field(stored.password, sizeof stored.password));
    wipe(stored.password);
    if (!proved) return QVR_RC_REFUSED;
    if (QvrReq_HashNewPassword(newPassword->c_str(), newHash) == nullptr) return QVR_RC_FAILURE;
  }

  // Authority bits the caller may not hand out keep their stored values.
  uint16_t& word = rec.admin;
  // A caller who is no system administrator cannot grant that authority. If the target already
  // holds it, the whole stored word stays, so none of an administrator's authorities can be
  // changed from below.
  if ((a & QVR_AUTH_SYSTEM_ADMIN) == 0) {
    if ((stored.admin & QVR_AUTH_SYSTEM_ADMIN) == 0) {
      word = static_cast<uint16_t>(word & ~QVR_AUTH_SYSTEM_ADMIN);
    } else {
      word = stored.admin;
    }
  }
  // When the caller holds none of the authorities in mask, bit is taken from the stored word
  // whatever the request says. A caller with only user administration who asks for QVR_AUTH_0010
  // on a user without it leaves that bit clear.
  auto keepStored = [&](uint16_t bit, uint16_t mask) {
    if ((a & mask) == 0) word = static_cast<uint16_t>((word & ~bit) | (stored.admin & bit));
  };
  keepStored(QVR_AUTH_0010, QVR_AUTH_0010 | QVR_AUTH_SYSTEM_ADMIN);
  keepStored(QVR_AUTH_0020, QVR_AUTH_0020 | QVR_AUTH_SYSTEM_ADMIN);
  keepStored(QVR_AUTH_USER_ADMIN, QVR_AUTH_USER_ADMIN | QVR_AUTH_SYSTEM_ADMIN);
  // Users without administrative authority who edit their own record can change the password, but
  // their id, authority and time-out go back to the stored values.
  if ((a & (QVR_AUTH_SYSTEM_ADMIN | QVR_AUTH_USER_ADMIN)) == 0 && caller.self) {
    putField(rec.userId, storedUserId);
    rec.admin = stored.admin;
    rec.timeout = stored.timeout;
  }

  if (!newPassword) {
    // Without a new password the field may still hold the current one in clear. The stored hash
    // and its date replace it, so the expiry period runs on unchanged.
    putField(rec.password, field(stored.password, sizeof stored.password));
    rec.lastUpdate = stored.lastUpdate;
  } else {
    // With the SECURITY exit the exit keeps the passwords: the table gets
    // none, least of all the current one in clear.
    putField(rec.password, securityExit ? std::string_view() : std::string_view(newHash));
    // Changing one's own password starts a new period. One set by somebody else gets 0, which
    // localLogon treats as expired when the system has an expiry period, so its owner has to
    // choose another.
    rec.lastUpdate = caller.self ? utcNow() : 0;
  }
  wipe(stored.password);
  explicit_bzero(newHash, sizeof newHash);

  rc = ops.updateUser(s, &rec);
  // The exit is told only after the table has accepted the record, and only when the password or
  // the user id changes. It gets the old id beside the new one so that it can find its own entry.
  if (rc == QVR_RC_OK && securityExit && (newPassword || storedUserId != field(rec.userId, sizeof rec.userId))) {
    rc = QvrUserExit_Security(s, s->userId, storedUserId.c_str(), current.c_str(), rec.userId,
                              newPassword ? newPassword->c_str() : nullptr, QVR_SECURITY_UPDATE_USER);
    if (rc != QVR_RC_OK) detail = QVR_UPDATE_EXIT_REFUSED;
  }
  return rc;
}

QvrReqRc localUpdateUser(QvrSession* s, QvrUserInfo& rec, const char* newPasswordText, int32_t& detail) {
  const QvrSystemParms* parms = s->systemParms;
  const QvrLogonInfo* logon = s->logonInfo;
  if (parms == nullptr || logon == nullptr) return QVR_RC_REFUSED;  // nobody is logged on

  std::optional<std::string> newPassword;
  if (newPasswordText != nullptr) newPassword.emplace(newPasswordText);
  rec.userId[kIdField - 1] = '\0';
  rec.password[kIdField - 1] = '\0';
  // The same folding as in localLogon, done before the length check and the hashing.
  if ((parms->sysMask & QVR_SYS_MASK_CASE_USER) == 0) QvrOs_StrUpper(rec.userId);
  if ((parms->sysMask & QVR_SYS_MASK_CASE_PASSWORD) == 0) {
    QvrOs_StrUpper(rec.password);
    if (newPassword) upper(*newPassword);
  }
  // The length is checked before anything is looked up, and detail tells the caller why the update
  // was refused.
  if (newPassword && newPassword->size() < parms->passwdMinLen) {
    detail = QVR_UPDATE_PASSWORD_TOO_SHORT;
    return QVR_RC_REFUSED;
  }
  detail = QVR_UPDATE_OK;

  const UpdateCaller caller{logon->authority, static_cast<uint32_t>(logon->uid) == rec.uid};
  QvrReqRc rc = QVR_RC_OK;
  // Someone else's record needs administrative authority or permission bit 0x2.
  // QvrReq_GetGroupPermissionBits gives 0 on success, so at present callers without that authority
  // are refused.
  if (!caller.self && (caller.authority & (QVR_AUTH_SYSTEM_ADMIN | QVR_AUTH_USER_ADMIN)) == 0) {
    uint32_t bits = 0;
    rc = QvrReq_GetGroupPermissionBits(s, static_cast<int32_t>(rec.uid), &bits);
    if (rc == QVR_RC_OK && (bits & 0x2u) == 0) rc = QVR_RC_REFUSED;
  }
  if (rc == QVR_RC_OK) {
    rc = QvrReq_LocalBeginCall(s);
    if (rc == QVR_RC_OK) {
      // The update runs first and its code goes into the end of the local call, which closes the
      // bracket on success and failure alike.
      rc = QvrReq_LocalEndCall(s, updateLocalUser(s, caller, rec, newPassword, detail));
    }
  }
  // By now the field holds a hash, or still the clear password when the update stopped early.
  // Neither goes back to the caller unless the session asks to keep it.
  if (!hasOption(s, QVR_OPT_KEEP_PASSWORD)) wipe(rec.password);

  const int32_t uid = static_cast<int32_t>(rec.uid);
  if (rc == QVR_RC_OK) {
    QvrReq_LogMessage(s, newPassword ? QVR_MSG_USER_UPDATE_PASSWORD : QVR_MSG_USER_UPDATE, 'S', rec.userId, 'I', uid,
                      'S', kSourceFile, 'I', int32_t{__LINE__}, 'V');
  } else if (rc == QVR_RC_REFUSED && newPassword) {
    QvrReq_LogMessage(s, QVR_MSG_USER_UPDATE_PASSWORD_FAILED, 'S', rec.userId, 'I', uid, 'S', kSourceFile, 'I',
                      int32_t{__LINE__}, 'V');
  }
  return rc;
}

// Looks at no more than 21 bytes, so the text need not be terminated beyond them. 20 characters
// pass, 21 do not, and null counts as short enough.
bool tooLong(const char* text) { return text != nullptr && strnlen(text, kIdField) > kMaxIdLength; }

}  // namespace

extern "C" {

// A null clock puts the system time back in use.
void QvrReq_SetUtcClock(QvrClockFn clock) { g_utcClock.store(clock); }

QvrReqRc QvrReq_NegotiateLevel(QvrSession* session, int stopBefore842, int stopBefore89f) {
  if (session == nullptr) return QVR_RC_FAILURE;
  if (isLocal(session)) return QVR_RC_OK;

  // Request 0 goes out in the plainest form: both option words empty.
  const QvrOptionFlags saved = QvrReq_ClearOptionBits(session, ~kForeignBits) & ~kForeignBits;
  const QvrOptionFlags2 saved2 = QvrReq_ClearOption2Bits(session, ~QvrOptionFlags2{0});
  // Ends every path once the option words have been cleared. Success keeps the saved bits apart
  // from the level bits, which come from the agreed row; failure restores both words. The row is
  // read only on success, so failing calls may pass null.
  auto finish = [&](QvrReqRc rc, const ProtocolLevel* level) {
    if (rc == QVR_RC_OK) {
      QvrReq_SetOptionBits(session, (saved & ~kLevelBits) | level->options);
      QvrReq_SetOption2Bits(session, (saved2 & ~kLevelBits2) | level->options2);
    } else {
      QvrReq_SetOptionBits(session, saved);
      QvrReq_SetOption2Bits(session, saved2);
    }
    return rc;
  };
  auto probe = [&](int step) {
    return QvrComm_Request(session, QVR_REQ_PROTOCOL_LEVEL, static_cast<uint32_t>(kLevels[step].level));
  };

  bool skipFirst = false;
  bool skipMiddle = false;
  // A non-zero number skips the newest level. Zero, or text that is no number, skips the rows
  // between the newest and 0x842. So "1" starts at the second row, while "0" tries the first and
  // then goes straight to 0x842.
  if (const char* value = std::getenv(QVR_ENV_SKIP_VERSION); value != nullptr && *value != '\0') {
    if (std::strtol(value, nullptr, 10) != 0) {
      skipFirst = true;
    } else {
      skipMiddle = true;
    }
  }

  // A skipped first probe counts as a refusal by the server, so the walk continues with the second
  // row. An error other than an unsupported level ends the negotiation.
  QvrReqRc rc = skipFirst ? QVR_RC_LEVEL_NOT_SUPPORTED : probe(0);
  if (rc != QVR_RC_LEVEL_NOT_SUPPORTED) return finish(rc, &kLevels[0]);
  // The administration client speaks only the newest level.
  if ((session->clientKind & QVR_CLIENT_KIND_ADMIN) != 0) return finish(QVR_RC_LEVEL_NOT_SUPPORTED, nullptr);
  const int count = static_cast<int>(sizeof kLevels / sizeof kLevels[0]);
  for (int step = 1; step < count; ++step) {
    if (skipMiddle && step < kStep842) continue;
    // The caller's lower limits. With stopBefore842 the walk may still settle on 0x89f; with
    // stopBefore89f it ends after 0x8a0.
    if ((stopBefore89f != 0 && step >= kStep89f) || (stopBefore842 != 0 && step >= kStep842)) {
      return finish(QVR_RC_LEVEL_NOT_SUPPORTED, nullptr);
    }
    rc = probe(step);
    if (rc != QVR_RC_LEVEL_NOT_SUPPORTED || step == count - 1) return finish(rc, &kLevels[step]);
  }
  return finish(QVR_RC_LEVEL_NOT_SUPPORTED, nullptr);
}

QvrReqRc QvrReq_PostLogon(QvrSession* session) {
  if (session == nullptr) return QVR_RC_FAILURE;
  QvrReqRc rc = QvrReq_BeginCall(session);
  if (rc != QVR_RC_OK) return rc;
  if (!isLocal(session)) {
    // Negotiates without going down to 0x842, so the request that follows is sent only to a server
    // at 0x89f or newer.
    rc = QvrReq_NegotiateLevel(session, 0, 1);
    if (rc == QVR_RC_OK) {
      rc = QvrComm_Request(session, QVR_REQ_AFTER_LOGON);
    } else {
      session->clientAuthority = 0;
    }
  }
  return QvrReq_EndCall(session, rc);
}

QvrReqRc QvrReq_Logon(QvrSession* session, const char* userId, const char* password, QvrUserInfo* user) {
  if (session == nullptr) return QVR_RC_FAILURE;
  QvrReqRc rc = QvrReq_BeginCall(session);
  if (rc != QVR_RC_OK) return rc;
  // Refused instead of cut: putField would shorten the id to 20 characters, and the logon could
  // then go to a different user.
  if (tooLong(userId) || tooLong(password)) return QvrReq_EndCall(session, QVR_RC_REFUSED);
  try {
    std::string id = userId != nullptr ? userId : "";
    std::string secret = password != nullptr ? password : "";
    // A first value from the caller; a successful local logon replaces it with the id stored in
    // the table.
    putField(session->userId, id);
    QvrUserInfo scratch{};
    QvrUserInfo& out = user != nullptr ? *user : scratch;
    if (!isLocal(session)) {
      rc = QvrReq_NegotiateLevel(session, 0, 0);
      if (rc == QVR_RC_OK) rc = QvrComm_Request(session, QVR_REQ_LOGON, id.c_str(), secret.c_str(), &out);
      wipe(out.password);
    } else {
      rc = localLogon(session, std::move(id), std::move(secret), out);
    }
  } catch (...) {
    // No exception may leave a function with C linkage, and the call opened above must still be
    // closed below.
    rc = QVR_RC_NO_MEMORY;
  }
  return QvrReq_EndCall(session, rc);
}

QvrReqRc QvrReq_LogonAsWindowsUser(QvrSession* session, QvrUserInfo* user) {
  if (session == nullptr) return QVR_RC_FAILURE;
  // The account that runs the program, never one a caller names.
  char account[kIdField] = {};
  if (QvrOs_GetUserName(account, sizeof account) != 0 || account[0] == '\0') return QVR_RC_REFUSED;
  char userId[kIdField] = {};
  QvrReqRc rc = QvrReq_LogonSspi(session, account, userId, nullptr, nullptr);
  if (rc == QVR_RC_OK && user != nullptr) {
    // Set only around this one logon, which carries no password because the token exchange has
    // just proved the account. If the bit stayed on, a later logon on this session would skip the
    // password check too.
    QvrReq_SetOptionBits(session, QVR_OPT_WINDOWS_LOGON);
    rc = QvrReq_Logon(session, userId, nullptr, user);
    QvrReq_ClearOptionBits(session, QVR_OPT_WINDOWS_LOGON);
  }
  return rc;
}

QvrReqRc QvrReq_LogonSspi(QvrSession* session, const char* windowsUser, char userIdOut[21],
                          QvrTokenReceiveFn receive, QvrTokenSendFn send) {
  if (session == nullptr || windowsUser == nullptr || userIdOut == nullptr) return QVR_RC_FAILURE;
  if (tooLong(windowsUser)) return QVR_RC_REFUSED;
  std::memset(userIdOut, 0, kIdField);
  // At most 20 bytes go into the zeroed field, so it stays terminated. This name is the result
  // unless the server's reply puts another user id in its place.
  std::memcpy(userIdOut, windowsUser, strnlen(windowsUser, kMaxIdLength));
  QvrReqRc rc = QvrReq_BeginCall(session);
  if (rc != QVR_RC_OK) return rc;
  QvrSspiState* state = nullptr;
  if (QvrSspi_Create(&state) != 0) return QvrReq_EndCall(session, QVR_RC_FAILURE);

  if (!isLocal(session)) {
    rc = QvrReq_NegotiateLevel(session, 1, 0);
    if (rc == QVR_RC_LEVEL_NOT_SUPPORTED) rc = QVR_RC_REFUSED;  // the server is too old for integrated logon
    if (rc == QVR_RC_OK) {
      // QvrReq_SspiTokenStep receives only the session, so the handshake state travels in the
      // callback cookie while the request runs. The caller's cookie is put back whatever the
      // outcome.
      void* saved = std::exchange(session->callbackCookie, static_cast<void*>(state));
      rc = QvrComm_Request(session, QVR_REQ_WINDOWS_LOGON_STEP, windowsUser, userIdOut, &QvrReq_SspiTokenStep);
      session->callbackCookie = saved;
      userIdOut[kMaxIdLength] = '\0';
    }
  } else {
    rc = serveLocalExchange(session, state, receive, send);
    if (rc == QVR_RC_OK) {
      // The tokens must prove the account the logon is for.
      char proven[256] = {};
      // The comparison is exact, case included. Finishing the exchange alone is not enough, since
      // the client could have proved a different account.
      if (QvrSspi_AuthenticatedUser(state, proven, sizeof proven) != 0 || std::strcmp(proven, windowsUser) != 0) {
        rc = QVR_RC_REFUSED;
      }
    }
  }
  QvrSspi_Free(state);
  return QvrReq_EndCall(session, rc);
}

int QvrReq_SspiTokenStep(QvrSession* session, const void* serverToken, uint32_t serverLength, void** clientToken,
                         uint32_t* clientLength, int32_t* done) {
  if (session == nullptr) return 1;
  auto* state = static_cast<QvrSspiState*>(session->callbackCookie);
  return QvrSspi_ClientStep(state, serverToken, serverLength, clientToken, clientLength, done);
}

// Builds the text of a condition on the user's own id and group ids: uid 7 in groups 12 and 30
// gives "IN (7,12,30)", and uid 0 gives "IN (0)". The caller owns the result and releases it with
// free; on failure it is null.
QvrReqRc QvrReq_BuildGroupInList(QvrSession* session, int32_t uid, char** out) {
  if (out != nullptr) *out = nullptr;
  if (session == nullptr || out == nullptr) return QVR_RC_FAILURE;
  const QvrLocalRequestOps ops = QvrReq_LocalRequests();
  try {
    std::string text = "IN (" + std::to_string(uid);
    // Groups are listed by the user's own section. A uid of 0 names none:
    // the lookup would take the list of every group instead.
    if (uid != 0) {
      if (ops.listGroups == nullptr || ops.nextGroup == nullptr) {
        return QvrReq_LocalPartMissing("the local group table");
      }
      QvrGroupInfo group{};
      QvrReqRc rc = ops.listGroups(session, nullptr, nullptr, uid, &group);
      for (int count = 0; rc == QVR_RC_OK; rc = ops.nextGroup(session, &group)) {
        // A 256th group fails the call instead of being left out, because a shortened list would
        // silently drop permissions.
        if (++count > kMaxGroups) return QVR_RC_FAILURE;
        text += ',';
        text += std::to_string(group.gid);
      }
      // The walk ends normally when there are no more groups. Any other code is an error, and no
      // partial list is returned.
      if (rc != QVR_RC_NOT_FOUND) return rc;
    }
    text += ')';
    auto* copy = static_cast<char*>(std::malloc(text.size() + 1));
    if (copy == nullptr) return QVR_RC_NO_MEMORY;
    std::memcpy(copy, text.c_str(), text.size() + 1);
    *out = copy;
    return QVR_RC_OK;
  } catch (...) {
    return QVR_RC_NO_MEMORY;
  }
}

QvrReqRc QvrReq_Logoff(QvrSession* session) {
  if (session == nullptr) return QVR_RC_FAILURE;
  // Remembers the time-out before clearing it, because it decides which logoff message a local
  // session writes.
  const bool timedOut = (QvrReq_ClearOptionBits(session, QVR_OPT_TIMED_OUT) & QVR_OPT_TIMED_OUT) != 0;
  QvrReqRc rc = beginWithoutTimeout(session, timedOut);
  if (rc != QVR_RC_OK) return rc;
  // The bit stays on for the length of the call. Its earlier state is kept, so a session that
  // already had it set keeps it afterwards.
  const bool hadDisconnect = (QvrReq_SetOptionBits(session, QVR_OPT_DISCONNECT) & QVR_OPT_DISCONNECT) != 0;
  if (isLocal(session)) {
    if (!hasOption(session, QVR_OPT_NO_LOGOFF_MSG)) {
      QvrReq_LogMessage(session, timedOut ? QVR_MSG_LOGOFF_TIMEOUT : QVR_MSG_LOGOFF, 'S', kSourceFile, 'I',
                        int32_t{__LINE__}, 'V');
    }
    rc = QVR_RC_OK;
  } else {
    rc = QvrComm_Request(session, QVR_REQ_LOGOFF);
  }
  // The logon record goes even when the server answered with an error: on this side the user is
  // logged off either way.
  QvrReq_FreeLogonInfo(session->logonInfo);
  session->logonInfo = nullptr;
  rc = QvrReq_EndCall(session, rc);
  // A server-mode session keeps its system parameters for the next logon. Otherwise they are
  // dropped, and a later local logon fetches them again.
  if (!hasOption(session, QVR_OPT_SERVER_MODE)) dropSystemParms(session);
  if (!hadDisconnect) QvrReq_ClearOptionBits(session, QVR_OPT_DISCONNECT);
  QvrReq_ClearOptionBits(session, QVR_OPT_TIMED_OUT);
  return rc;
}

QvrReqRc QvrReq_Disconnect(QvrSession* session) {
  if (session == nullptr) return QVR_RC_FAILURE;
  const bool timedOut = (QvrReq_ClearOptionBits(session, QVR_OPT_TIMED_OUT) & QVR_OPT_TIMED_OUT) != 0;
  QvrReqRc rc = beginWithoutTimeout(session, timedOut);
  if (rc != QVR_RC_OK) return rc;
  const bool hadDisconnect = (QvrReq_SetOptionBits(session, QVR_OPT_DISCONNECT) & QVR_OPT_DISCONNECT) != 0;
  // Without a connection there is nobody to tell, and disconnecting succeeds.
  rc = !isLocal(session) && session->info.connection != nullptr ? QvrComm_Request(session, QVR_REQ_DISCONNECT)
                                                                : QVR_RC_OK;
  rc = QvrReq_EndCall(session, rc);
  if (!hadDisconnect) QvrReq_ClearOptionBits(session, QVR_OPT_DISCONNECT);
  // Unlike a logoff, a disconnect leaves the time-out mark as it found it.
  if (timedOut) {
    QvrReq_SetOptionBits(session, QVR_OPT_TIMED_OUT);
  } else {
    QvrReq_ClearOptionBits(session, QVR_OPT_TIMED_OUT);
  }
  return rc;
}

char* QvrReq_HashNewPassword(const char* password, char out[QVR_PASSWORD_HASH_SIZE]) {
  if (out == nullptr) return nullptr;
  // Every failure leaves an empty string in out as well as returning null.
  out[0] = '\0';
  if (password == nullptr) return nullptr;
  // The salt comes from the kernel's random source: a salt derived from the
  // clock would repeat for every password set within the same second.
  uint32_t r = 0;
  ssize_t got;
  do {
    got = getrandom(&r, sizeof r, 0);
  } while (got < 0 && errno == EINTR);
  if (got != static_cast<ssize_t>(sizeof r)) return nullptr;
  // Twelve of the random bits are used. For r = 200 the indexes are 200 % 64 = 8 and 200 / 64 = 3,
  // which gives the salt "61". As 64 divides the range of r evenly, each character is equally
  // likely.
  const char salt[3] = {kSaltAlphabet[r % 64], kSaltAlphabet[(r / 64) % 64], '\0'};
  char hash[16] = {};
  if (QvrOs_Crypt(password, salt, hash) == nullptr) return nullptr;
  std::memcpy(out, hash, QVR_PASSWORD_HASH_SIZE - 1);
  out[QVR_PASSWORD_HASH_SIZE - 1] = '\0';
  explicit_bzero(hash, sizeof hash);
  return out;
}

QvrReqRc QvrReq_GetGroupPermissionBits(QvrSession* session, int32_t /*id*/, uint32_t* bits) {
  if (bits != nullptr) *bits = 0;
  if (session == nullptr || bits == nullptr) return QVR_RC_FAILURE;
  // The walk over the permission rows of the logged-on user's ids finds no
  // rows: the local archive keeps no permissions on users and groups.
  return QVR_RC_OK;
}

QvrReqRc QvrReq_UpdateUser(QvrSession* session, QvrUserInfo* user, const char* newPassword, int32_t* detail) {
  int32_t scratch = 0;
  int32_t& out = detail != nullptr ? *detail : scratch;
  // Set before the first check, so detail holds a defined value on every return.
  out = QVR_UPDATE_OK;
  if (session == nullptr || user == nullptr) return QVR_RC_FAILURE;
  QvrReqRc rc = QvrReq_BeginCall(session);
  if (rc != QVR_RC_OK) return rc;
  if (tooLong(newPassword) || strnlen(user->password, kIdField) > kMaxIdLength ||
      strnlen(user->userId, kIdField) > kMaxIdLength) {
    return QvrReq_EndCall(session, QVR_RC_REFUSED);
  }
  if (!isLocal(session)) {
    // The flag after the password tells no change (0) from a change to an empty password (1),
    // since the text is an empty string in both cases.
    rc = QvrComm_Request(session, QVR_REQ_UPDATE_USER, user, newPassword != nullptr ? newPassword : "",
                         newPassword != nullptr ? 1 : 0, &out);
  } else {
    try {
      rc = localUpdateUser(session, *user, newPassword, out);
    } catch (...) {
      rc = QVR_RC_NO_MEMORY;
    }
  }
  return QvrReq_EndCall(session, rc);
}

}  // extern "C"
