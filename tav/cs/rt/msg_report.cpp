// Message reporting: typed inserts, the routing of one message, the System
// Log state, the machine's system log and the log exit.
#include <sys/stat.h>
#include <syslog.h>

#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tav/cs/os/qvros.h"
#include "tav/cs/rt/qvrmsg.h"
#include "tav/cs/rt/qvrpath.h"
#include "tav/cs/rt/qvrreport.h"
#include "tav/cs/rt/qvrtime.h"

namespace ostrell::rt::report {
namespace {

// ---- Registered operations -----------------------------------------------

struct Registry {
  // Guards both ops and eventLog. Readers copy a value out under it and call the function after
  // letting it go, so a registered function may itself register another without a deadlock.
  std::mutex lock;
  QvrMsgRequestOps ops{};
  // Null sends event log lines to syslog; QvrMsg_WriteEventLog makes that choice for each line.
  QvrMsgEventLogFn eventLog = nullptr;
};

Registry& registry() {
  // Built on first use, so a registration made while other static objects are still being
  // constructed finds it ready.
  static Registry r;
  return r;
}

// Hands out a copy, so a later registration does not change the table a running report works with.
QvrMsgRequestOps requestOps() {
  Registry& r = registry();
  std::lock_guard guard(r.lock);
  return r.ops;
}

// A report that reaches an operation nobody registered runs in a program
// built without the request layer; say so once per report.
QvrReqRc missing(const char* what) {
  std::fprintf(stderr, "qvr message reporting: %s is not available in this program\n", what);
  return QVR_RC_FAILURE;
}

// ---- Session helpers -------------------------------------------------------

// The option word is changed from more than one thread (a cancel sets its
// bit while a call runs), so it is only changed atomically, as the request
// layer's own setters do.
std::atomic_ref<QvrOptionFlags> optionWord(QvrSession* s) {
  return std::atomic_ref<QvrOptionFlags>(s->info.optionFlags);
}

bool hasOption(QvrSession* s, QvrOptionFlags bit) {
  return (optionWord(s).load(std::memory_order_acquire) & bit) != 0;
}

bool isLocal(const QvrSession* s) { return s->info.protocol == QVR_PROTOCOL_LOCAL; }

// A local session keeps a pointer to its instance name in the first bytes of host, where another
// session has other contents, so ask isLocal first. The memcpy reads the pointer without relying
// on the alignment of a char array.
const char* localInstance(const QvrSession* s) {
  const char* instance = nullptr;
  std::memcpy(&instance, s->info.host, sizeof instance);
  return instance;
}

// Like snprintf into a fixed field, but for text: cut without splitting a
// UTF-8 character.
template <std::size_t N>
void putField(char (&field)[N], std::string_view text, std::size_t limit = N - 1) {
  std::size_t n = std::min(text.size(), std::min(limit, N - 1));
  // text[n] is the first byte left out. While it is a UTF-8 continuation byte, the cut lies inside
  // a character and moves back. With the bytes 61 C3 A9 and a limit of 2, text[2] is A9, so n
  // becomes 1; text[1] is C3, a lead byte, and only the "a" is kept.
  if (n < text.size()) {
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  }
  std::memcpy(field, text.data(), n);
  field[n] = '\0';
}

bool isError(char severity) { return severity == '1' || severity == '2'; }

// ---- The System Log state ----------------------------------------------------

// The System Log group and storage set, as one archive answered them. Every
// report holds the state it works with, so that a close or a reload on
// another thread (every outermost local call opens and closes it) frees the
// old state only after the last report that uses it is done.
struct SystemLog {
  SystemLog(QvrAppGroupInfo* g, QvrStorageSetInfo* s, uint8_t c, void (*f)(QvrAppGroupInfo*, QvrStorageSetInfo*))
      : group(g), set(s), compression(c), release(f) {}
  // Not copyable, because two copies would both release the same group and set.
  SystemLog(const SystemLog&) = delete;
  SystemLog& operator=(const SystemLog&) = delete;
  ~SystemLog() {
    if ((group != nullptr || set != nullptr) && release != nullptr) release(group, set);
  }
  QvrAppGroupInfo* const group;
  QvrStorageSetInfo* const set;
  const uint8_t compression;
  // Taken from the operations at open time, so the group and set go back to the same request layer
  // that made them, even if other operations are registered in between.
  void (*const release)(QvrAppGroupInfo*, QvrStorageSetInfo*);
};

struct SystemLogSlot {
  std::mutex mutex;
  // Says that an open was tried since the last close, not that a System Log was found: it can be
  // true while current is empty.
  bool loaded = false;
  std::shared_ptr<const SystemLog> current;
};

SystemLogSlot& systemLogSlot() {
  static SystemLogSlot slot;
  return slot;
}

// The caller gets a share in the state, which keeps the group and set alive for as long as it
// holds the pointer, whatever a close does meanwhile.
std::shared_ptr<const SystemLog> systemLog() {
  SystemLogSlot& slot = systemLogSlot();
  std::lock_guard g(slot.mutex);
  return slot.current;
}

// Puts a new state in place (none: the log is closed); the old one goes with
// its last user, outside the lock.
void replaceSystemLog(std::shared_ptr<const SystemLog> next) {
  SystemLogSlot& slot = systemLogSlot();
  std::lock_guard g(slot.mutex);
  // After the swap the old state sits in the parameter, which outlives the guard. Its destructor,
  // which calls into the request layer, therefore runs with the mutex released.
  slot.current.swap(next);
}

// A copy of a storage set and its nodes on the C heap (QvrMsg_FreeStorageSetCopy frees it).
QvrStorageSetInfo* cloneStorage(const QvrStorageSetInfo* set) {
  // Null comes back both for a null set and when memory runs out. storeLocally treats the two
  // alike and falls back to the shared set.
  if (set == nullptr) return nullptr;
  auto* copy = static_cast<QvrStorageSetInfo*>(std::calloc(1, sizeof(QvrStorageSetInfo)));
  if (copy == nullptr) return nullptr;
  *copy = *set;
  // The assignment above copied the original's node pointer. It is cleared so that the copy never
  // refers to, or frees, the original's array.
  copy->nodes = nullptr;
  if (set->nodes != nullptr && set->nodeCount > 0) {
    copy->nodes = static_cast<QvrStorageNodeInfo*>(std::calloc(set->nodeCount, sizeof(QvrStorageNodeInfo)));
    if (copy->nodes == nullptr) {
      std::free(copy);
      return nullptr;
    }
    std::memcpy(copy->nodes, set->nodes, set->nodeCount * sizeof(QvrStorageNodeInfo));
  } else {
    // Keeps count and pointer in step: a copy without a node array has a count of zero.
    copy->nodeCount = 0;
  }
  return copy;
}

// ---- One report ----------------------------------------------------------------

struct Report {
  QvrSession* session = nullptr;  // as given
  QvrSession* library = nullptr;  // its library-server session
  QvrMsgEntry entry{};
  // Points into the caller's parameters or at a constant empty text. Nothing is copied, so the
  // parameters must stay in place until the report returns.
  const char* inserts[QVR_MSG_INSERTS] = {};
  int insertCount = 0;
  std::string text;
  std::string instance;
  QvrMsgLogFields fields{};
  // Set by runLogExit, so that a report whose exit already ran in storeLocally does not run it a
  // second time when it also goes to the event log.
  bool exitRan = false;
};

// Must run before indexValues and runLogExit, which read these fields. It uses the library
// session, since that is the one carrying the logged-on user, process id and account.
void fillFields(Report& r, QvrDocLocator* locator, QvrProducerFn producer) {
  QvrMsgLogFields& f = r.fields;
  f.time = QvrTime_Now(QVR_DATE_UTC);
  const char* user = r.library != nullptr && r.library->userId[0] != '\0' ? r.library->userId : QVR_MSG_DEFAULT_USER;
  putField(f.userId, user);
  const auto log = systemLog();
  // Field 1 of the group is the user id, the same position indexValues gives it. The id is folded
  // to the case that field asks for, so it is stored as the group expects it.
  if (log != nullptr && log->group != nullptr && log->group->fieldCount >= 2 && log->group->fields != nullptr) {
    char stringCase = log->group->fields[1].stringCase;
    if (stringCase == 'L') QvrOs_StrLower(f.userId);
    if (stringCase == 'U') QvrOs_StrUpper(f.userId);
  }
  f.severity[0] = r.entry.severity;
  f.number = r.entry.number;
  // Only this field is cut to the log's limit; r.text stays whole for the printed message and the
  // log exit.
  putField(f.text, r.text, QVR_MSG_LOG_TEXT_MAX);
  // A locator wins over a producer: with both given the kind is 'A', with a producer alone 'T',
  // with neither 'N'.
  f.kind[0] = locator != nullptr ? 'A' : producer != nullptr ? 'T' : 'N';
  f.pid = r.library != nullptr ? r.library->clientPid : 0;
  putField(f.account, r.library != nullptr ? r.library->accountInfo : "");
}

// Turns the filled fields into the text arguments of the exit. The flag is set before the call, so
// a failed run also counts and is not repeated.
QvrReqRc runLogExit(Report& r) {
  r.exitRan = true;
  char time[QVRTIME_TEXT_SIZE];
  const char* timeText = QvrTime_FormatValue(time, r.fields.time, nullptr, QVR_DATE_UTC) != nullptr ? time : "N/A";
  std::string pid = std::to_string(r.fields.pid);
  std::string number = std::to_string(static_cast<int16_t>(r.fields.number));
  return QvrMsg_RunLogExit(r.instance.c_str(), timeText, pid.c_str(), r.fields.userId, r.fields.account,
                           r.fields.severity, number.c_str(), r.text.c_str());
}

// The System Log values, one 8-byte cell per field of the group.
std::vector<QvrValue> indexValues(Report& r, const SystemLog& log) {
  // At least eight cells, because the eight assignments below do not look at the field count. A
  // group of 5 fields still gets 8 cells; one of 10 gets 10, with cells 8 and 9 pointing at the
  // empty text.
  std::size_t cells = std::max<std::size_t>(8, log.group->fieldCount);
  std::vector<QvrValue> values(cells);
  static char empty[] = "";
  for (std::size_t i = 8; i < cells; ++i) values[i].s = empty;
  values[0].b = r.fields.time;
  // The cells point into r.fields instead of holding copies, so the report must outlive the
  // returned vector.
  values[1].s = r.fields.userId;
  values[2].s = r.fields.severity;
  values[3].n = static_cast<int16_t>(r.fields.number);
  values[4].s = r.fields.text;
  values[5].s = r.fields.kind;
  values[6].i = r.fields.pid;
  values[7].s = r.fields.account;
  return values;
}

// Stores the message as a document and runs the log exit, each chosen by its own category mask;
// without system parameters both are done. Needs a library session and filled fields. The first
// error is the one returned, and a failed store does not keep the exit from running.
QvrReqRc storeLocally(Report& r, QvrDocLocator* locator, int kind, QvrProducerFn producer,
                      const QvrMsgRequestOps& ops) {
  // Held to the end of the function, so that a close on another thread cannot free the group or
  // set while the document is being stored.
  const auto log = systemLog();
  if (log == nullptr || log->group == nullptr) return QVR_RC_FAILURE;
  const QvrSystemParms* parms = r.library->systemParms;
  QvrReqRc rc = QVR_RC_OK;
  if (parms == nullptr || (parms->syslogMask & r.entry.category) != 0) {
    if (ops.storeDocument == nullptr) {
      rc = missing("storing a System Log document");
    } else {
      QvrDocLocator copy{};
      if (locator != nullptr) {
        // The annotation mark is changed in a copy, which leaves the caller's locator as it was.
        copy = *locator;
        copy.annot = log->group->annType == 'Y' ? 'N' : 'U';
      }
      // A message with a data callback stores through a set of its own, with
      // node sessions of its own when the request layer can make them.
      QvrStorageSetInfo* privateSet = nullptr;
      bool ownSessions = false;
      // Both operations are required, because a set made by cloneStorageSet has to be released by
      // freeSystemLogGroup. If either is missing or the clone fails, the plain heap copy below
      // takes its place.
      if (producer != nullptr && log->set != nullptr && ops.cloneStorageSet != nullptr &&
          ops.freeSystemLogGroup != nullptr) {
        privateSet = ops.cloneStorageSet(r.library, log->set);
        ownSessions = privateSet != nullptr;
      }
      if (producer != nullptr && privateSet == nullptr) privateSet = cloneStorage(log->set);
      std::vector<QvrValue> values = indexValues(r, *log);
      // Marks the library session for the length of the store. A message that storing raises on
      // this session is seen as nested by report and goes to the event log; without the mark it
      // would be stored too and could recurse without end.
      optionWord(r.library).fetch_or(QVR_OPT_SYSLOG_STORING, std::memory_order_acq_rel);
      rc = ops.storeDocument(r.library, log->group, privateSet != nullptr ? privateSet : log->set,
                             values.data(), locator != nullptr ? &copy : nullptr, static_cast<char>(kind),
                             log->compression, producer);
      optionWord(r.library).fetch_and(~QVR_OPT_SYSLOG_STORING, std::memory_order_acq_rel);
      if (ownSessions) {
        // The group is passed as null because it still belongs to the shared state; only the
        // private set is given back.
        ops.freeSystemLogGroup(nullptr, privateSet);
      } else {
        // Also reached with null when no private set was made, which the function accepts.
        QvrMsg_FreeStorageSetCopy(privateSet);
      }
    }
  }
  if (parms == nullptr || (parms->exitlogMask & r.entry.category) != 0) {
    QvrReqRc exitRc = runLogExit(r);
    if (rc == QVR_RC_OK) rc = exitRc;
  }
  return rc;
}

QvrReqRc sendToServer(Report& r, int index, int count, const QvrMsgParm* parms, QvrDocLocator* locator, int kind,
                      QvrProducerFn producer, const QvrMsgRequestOps& ops) {
  if (ops.sendLogMessage == nullptr) return missing("the System Log request");
  bool suffix = (r.entry.routing & QVR_MSG_ROUTE_SUFFIX) != 0;
  QvrOptionFlags before = 0;
  // fetch_or answers the word as it was before, which tells below whether this call set the bit. A
  // bit the session already had is left on.
  if (suffix) before = optionWord(r.library).fetch_or(QVR_OPT_SRVR_SUFFIX, std::memory_order_acq_rel);
  // The operation gets a zero-filled array of the full size, so the caller's constant parameters
  // are not handed out for writing. The count was already limited by report.
  QvrMsgParm copy[QVR_MSG_PARM_MAX] = {};
  for (int i = 0; i < count; ++i) copy[i] = parms[i];
  QvrReqRc rc = ops.sendLogMessage(r.library, index, static_cast<uint16_t>(count), copy, locator,
                                   static_cast<char>(kind), producer);
  if (suffix && (before & QVR_OPT_SRVR_SUFFIX) == 0) {
    optionWord(r.library).fetch_and(~QVR_OPT_SRVR_SUFFIX, std::memory_order_acq_rel);
  }
  return rc;
}

// Carries one message through all its stages: session, entry, text, print, log, event log. The
// order matters: the store and the exit need the text and fields, and the event log depends on how
// the store went. May throw when memory runs out, so its callers catch.
QvrReqRc report(QvrSession* session, int index, int count, const QvrMsgParm* parms, QvrDocLocator* locator,
                int kind, QvrProducerFn producer) {
  const QvrMsgRequestOps ops = requestOps();
  Report r;
  r.session = session;
  if (count < 0) count = 0;
  if (count > QVR_MSG_PARM_MAX) count = QVR_MSG_PARM_MAX;
  if (parms == nullptr) count = 0;

  // 1. The library session and the instance the message comes from.
  if (session != nullptr) {
    if (ops.toLibrarySession != nullptr) {
      r.library = ops.toLibrarySession(session);
    } else {
      // Without the request layer, the parent stands in for the library session, or the session
      // itself when it has no parent.
      r.library = session->parent != nullptr ? session->parent : session;
    }
    if (r.library == nullptr) r.library = session;
  }
  if (r.library != nullptr && isLocal(r.library)) {
    const char* instance = localInstance(r.library);
    r.instance = instance != nullptr && *instance != '\0' ? instance : QVR_MSG_DEFAULT_INSTANCE;
  } else if (r.library != nullptr && r.library->definitionName[0] != '\0') {
    // strnlen limits the read to the field, so a name that fills it without a terminator is still
    // taken correctly.
    r.instance.assign(r.library->definitionName, strnlen(r.library->definitionName, sizeof r.library->definitionName));
  } else {
    r.instance = QVR_MSG_DEFAULT_INSTANCE;
  }

  // 2. The entry.
  if (TavMSGS_GetEntry(index, &r.entry) != 0) {
    // An index the catalogue does not carry is still reported. Index 2000 becomes message 2000
    // with severity '4', which goes to the System Log and reaches the event log only when storing
    // fails or the report is nested.
    r.entry = QvrMsgEntry{static_cast<uint16_t>(index), static_cast<uint32_t>(index), '4', QVR_MSG_CAT_GENERAL,
                          QVR_MSG_ROUTE_SYSLOG, "Message Error"};
  } else if (r.entry.text == nullptr) {
    r.entry.text = "Message has no text";
  }

  // 3. Client programs report only the CD-ROM manifest.
  if (session != nullptr && !hasOption(session, QVR_OPT_SERVER_MODE) && !hasOption(session, QVR_OPT_REPORT_ALWAYS) &&
      index != QVR_MSG_CDROM_MANIFEST) {
    return QVR_RC_OK;
  }

  // 4. A message raised while a message is being stored.
  const bool nested = r.library != nullptr && hasOption(r.library, QVR_OPT_SYSLOG_STORING);

  // 5. The text, whole: inserts of any length are kept.
  static const char* const kEmpty = "";
  // All nine places are filled, because the formatter may ask for any of them whatever the count
  // is.
  for (int i = 0; i < QVR_MSG_INSERTS; ++i) r.inserts[i] = i < count ? QvrMsg_ParmText(&parms[i]) : kEmpty;
  r.insertCount = count;
  r.text = formatMessage(r.entry.text, r.inserts);
  if ((r.entry.routing & QVR_MSG_ROUTE_SUFFIX) != 0 && session != nullptr) {
    std::string name(session->serverName, strnlen(session->serverName, sizeof session->serverName));
    if (hasOption(session, QVR_OPT_SRVR_SUFFIX) && !hasOption(session, QVR_OPT_OWN_SERVER_NAME) &&
        ops.getServerName != nullptr) {
      // The peer-name buffer of a local session, else a buffer of our own.
      char own[sizeof session->info.host] = {};
      char* peer = own;
      std::size_t peerSize = sizeof own;
      if (isLocal(session)) {
        // The peer name goes behind the instance pointer that localInstance reads. Writing from
        // the start of host would destroy that pointer.
        peer = session->info.host + sizeof(const char*);
        peerSize = sizeof session->info.host - sizeof(const char*);
      }
      // A nonzero answer means that a name was delivered; on zero the session's own serverName
      // stays.
      if (ops.getServerName(session, peer, peerSize) != 0) name.assign(peer, strnlen(peer, peerSize));
    }
    // The suffix becomes part of r.text only. It therefore shows in print, in the stored text and
    // in the log exit, but not in the event log, which formats the template again.
    r.text += "  Srvr->" + name + "<-";
  }

  // 6. Print.
  QvrReqRc printRc = QVR_RC_OK;
  if ((r.entry.routing & QVR_MSG_ROUTE_PRINT) != 0) {
    if (session == nullptr) {
      std::fprintf(stderr, "%s\n", r.text.c_str());
    } else if (!hasOption(session, QVR_OPT_SERVER_MODE)) {
      if (session->msgCallback != nullptr) {
        // A callback that refuses the message does not stop the report. Its failure is kept in
        // printRc and returned only if the later steps succeed.
        if (session->msgCallback(session->msgCallbackCookie, r.text.c_str()) != 0) printRc = QVR_RC_FAILURE;
      } else {
        std::fprintf(stderr, "%s\n", r.text.c_str());
      }
    }
  }

  // 7. The fields of the System Log, the event log and the log exit.
  const bool error = isError(r.entry.severity);
  // These conditions cover the ways into the steps below that read the fields: nested, routed to
  // the System Log, or an error.
  if (nested || (r.entry.routing & QVR_MSG_ROUTE_SYSLOG) != 0 || error) fillFields(r, locator, producer);

  // 8. The destination.
  QvrReqRc rc = QVR_RC_OK;
  bool toEventLog = nested;
  if (!nested) {
    if (r.library != nullptr && (r.entry.routing & QVR_MSG_ROUTE_SYSLOG) != 0) {
      if (!isLocal(r.library)) {
        rc = sendToServer(r, index, count, parms, locator, kind, producer, ops);
        // The server has taken the message and does the logging itself, so the local event log and
        // exit are skipped. The session is not null here, since r.library is only set from one.
        if (rc == QVR_RC_OK && hasOption(session, QVR_OPT_SERVER_LOGS)) return printRc;
      } else {
        rc = storeLocally(r, locator, kind, producer, ops);
      }
      // A message that could not be stored goes to the event log whatever its severity, so it is
      // not lost. After a good or cancelled store only errors go there: severity '3' with
      // QVR_RC_OK stays out, severity '1' goes in.
      toEventLog = (rc == QVR_RC_OK || rc == QVR_RC_CANCELLED) ? error : true;
    } else {
      toEventLog = error;
    }
  }

  // 9. The event log and the log exit.
  if (toEventLog) {
    QvrMsg_WriteEventLog(&r.entry, &r.fields, r.inserts, r.insertCount);
    if (!r.exitRan) {
      QvrReqRc exitRc = runLogExit(r);
      if (rc == QVR_RC_OK) rc = exitRc;
    }
  }
  // A logging error outranks a print error.
  return rc != QVR_RC_OK ? rc : printRc;
}

// ---- Typed inserts ---------------------------------------------------------------

// Bytes of a formatted value that travel in request 91, NUL included.
constexpr int kParmWireSize = 33;

template <std::size_t N>
void formatNumber(char (&out)[N], const char* format, auto value) {
  std::snprintf(out, N, format, value);
}

// Reads pairs of a type letter and a value, closed by 'V': 'S', "abc", 'I', 5, 'V' gives a count
// of 2. The first letter arrives as type, the later ones from the list. The C type of a value must
// match its letter, so 'B' needs a real int64_t.
QvrReqRc fillFromList(QvrMsgParm (&slots)[QVR_MSG_PARM_MAX], int& count, int type, va_list args) {
  count = 0;
  // Slots that stay unused keep type 'V', which QvrMsg_ParmText reads as empty.
  for (auto& slot : slots) slot = QvrMsgParm{'V', nullptr, {}};
  while (count < QVR_MSG_PARM_MAX) {
    if (type == 'V') return QVR_RC_OK;
    QvrMsgParm& slot = slots[count];
    switch (type) {
      case 'B':
        QvrMsg_SetParmInt64(&slot, 'B', va_arg(args, int64_t));
        break;
      case 'D':
        QvrMsg_SetParmDouble(&slot, va_arg(args, double));
        break;
      case 'I':
        QvrMsg_SetParmInt64(&slot, 'I', va_arg(args, int32_t));
        break;
      case 'N':
        // A short is promoted to int when passed through an ellipsis, so it has to be fetched as
        // int and then narrowed.
        QvrMsg_SetParmInt64(&slot, 'N', static_cast<int16_t>(va_arg(args, int)));
        break;
      case 'S':
        QvrMsg_SetParmText(&slot, va_arg(args, const char*));
        break;
      default:
        // The size of a value of unknown type cannot be known, so reading cannot go on; the
        // callers then report nothing.
        return QVR_RC_FAILURE;
    }
    ++count;
    // With the last slot filled no further letter is read, so a full list needs no closing 'V'.
    if (count < QVR_MSG_PARM_MAX) type = va_arg(args, int);
  }
  return QVR_RC_OK;
}

}  // namespace
}  // namespace ostrell::rt::report

using namespace ostrell::rt::report;

extern "C" {

QvrReqRc QvrMsg_SetParmInt64(QvrMsgParm* parm, int type, int64_t value) {
  if (parm == nullptr) return QVR_RC_FAILURE;
  *parm = QvrMsgParm{static_cast<char>(type), nullptr, {}};
  switch (type) {
    case 'B':
      formatNumber(parm->formatted, "%" PRId64, value);
      return QVR_RC_OK;
    case 'I':
      // Only the low 32 bits count for 'I', and the low 16 for 'N': 70000 as 'N' is written as
      // 4464.
      formatNumber(parm->formatted, "%" PRId32, static_cast<int32_t>(value));
      return QVR_RC_OK;
    case 'N':
      formatNumber(parm->formatted, "%hd", static_cast<short>(value));
      return QVR_RC_OK;
    case 'D':
      return QvrMsg_SetParmDouble(parm, static_cast<double>(value));
    case 'V':
      return QVR_RC_OK;
    default:
      // An unknown type leaves an empty parameter behind, so using it in spite of the failure
      // gives an empty insert.
      parm->type = 'V';
      return QVR_RC_FAILURE;
  }
}

QvrReqRc QvrMsg_SetParmDouble(QvrMsgParm* parm, double value) {
  if (parm == nullptr) return QVR_RC_FAILURE;
  *parm = QvrMsgParm{'D', nullptr, {}};
  // "%.3f" of a huge value runs to hundreds of digits; such a value is
  // written in exponent form, which always fits. The limit is what travels
  // to a server in request 91, so a number is never cut on the way.
  int n = QvrOs_FormatC(parm->formatted, sizeof parm->formatted, "%.3f", value);
  // n does not count the NUL, so 32 characters are the most that fit. 1234.5 stays "1234.500";
  // 1e40 would need 45 characters and becomes "1.000e+40".
  if (n < 0 || n >= kParmWireSize) {
    QvrOs_FormatC(parm->formatted, sizeof parm->formatted, "%.3e", value);
  }
  return QVR_RC_OK;
}

// Keeps the pointer, not the text, so the text must live until the parameter is no longer used.
// Null is allowed and reads as empty.
QvrReqRc QvrMsg_SetParmText(QvrMsgParm* parm, const char* text) {
  if (parm == nullptr) return QVR_RC_FAILURE;
  *parm = QvrMsgParm{'S', const_cast<char*>(text), {}};
  return QVR_RC_OK;
}

// The result points into the parameter or at its text and is never null, so callers can format it
// without a check.
const char* QvrMsg_ParmText(const QvrMsgParm* parm) {
  if (parm == nullptr) return "";
  if (parm->type == 'S') return parm->text != nullptr ? parm->text : "";
  if (parm->type == 'V') return "";
  // The field is always terminated by its writers; a record from elsewhere
  // may not be, so never read past it.
  return std::memchr(parm->formatted, '\0', sizeof parm->formatted) != nullptr ? parm->formatted : "";
}

// The short form without a document or data callback. The values are collected first, and a bad
// type letter ends the call before anything is printed or logged.
QvrReqRc QvrReq_LogMessage(QvrSession* session, int index, int type, ...) {
  QvrMsgParm slots[QVR_MSG_PARM_MAX];
  int count = 0;
  va_list args;
  va_start(args, type);
  QvrReqRc rc = fillFromList(slots, count, type, args);
  va_end(args);
  if (rc != QVR_RC_OK) return rc;
  try {
    return report(session, index, count, slots, nullptr, 'D', nullptr);
  } catch (...) {
    // No exception may leave a function with C linkage, so whatever report throws is turned into
    // this code.
    return QVR_RC_NO_MEMORY;
  }
}

QvrReqRc QvrReq_LogMessageWithData(QvrSession* session, int index, QvrDocLocator* locator, int kind,
                                   QvrProducerFn producer, int type, ...) {
  QvrMsgParm slots[QVR_MSG_PARM_MAX];
  int count = 0;
  va_list args;
  va_start(args, type);
  QvrReqRc rc = fillFromList(slots, count, type, args);
  va_end(args);
  if (rc != QVR_RC_OK) return rc;
  try {
    return report(session, index, count, slots, locator, kind, producer);
  } catch (...) {
    return QVR_RC_NO_MEMORY;
  }
}

// For callers that already hold parameters as an array; report limits the count and takes a null
// array as no inserts.
QvrReqRc QvrMsg_Report(QvrSession* session, int index, int count, const QvrMsgParm* parms, QvrDocLocator* locator,
                       int kind, QvrProducerFn producer) {
  try {
    return report(session, index, count, parms, locator, kind, producer);
  } catch (...) {
    return QVR_RC_NO_MEMORY;
  }
}

QvrReqRc QvrMsg_OpenSystemLog(QvrSession* session, int reload) {
  {
    SystemLogSlot& slot = systemLogSlot();
    std::lock_guard g(slot.mutex);
    if (slot.loaded && reload == 0) return QVR_RC_OK;
    // Set before the lookup, which runs without the mutex. Another open in the meantime returns at
    // once instead of starting a second lookup.
    slot.loaded = true;
  }
  const QvrMsgRequestOps ops = requestOps();
  if (ops.openSystemLogGroup == nullptr) return missing("the System Log group lookup");
  QvrAppGroupInfo* group = nullptr;
  QvrStorageSetInfo* set = nullptr;
  QvrReqRc rc = ops.openSystemLogGroup(session, &group, &set);
  // An archive without a System Log is no error of the open. After a first open no state is then
  // in place, so storeLocally fails and its messages go to the event log.
  if (rc == QVR_RC_NOT_FOUND) return QVR_RC_OK;
  if (rc != QVR_RC_OK) return rc;
  const QvrAppInfo* textApp = nullptr;
  for (uint16_t i = 0; group != nullptr && group->apps != nullptr && i < group->appCount; ++i) {
    // The first application whose alias starts with 'T' supplies the compression type used for
    // stored messages.
    if (group->apps[i].alias != nullptr && group->apps[i].alias[0] == 'T') {
      textApp = &group->apps[i];
      break;
    }
  }
  if (textApp == nullptr) {
    // No SystemLog owns the group and set yet, so they have to be given back here by hand.
    if (ops.freeSystemLogGroup != nullptr) ops.freeSystemLogGroup(group, set);
    return QVR_RC_FAILURE;
  }
  uint8_t compression = static_cast<uint8_t>(textApp->docCompType);
  std::shared_ptr<const SystemLog> next;
  try {
    next = std::make_shared<const SystemLog>(group, set, compression, ops.freeSystemLogGroup);
  } catch (...) {
    // make_shared can only fail here before a SystemLog exists, so this release is not repeated by
    // its destructor.
    if (ops.freeSystemLogGroup != nullptr) ops.freeSystemLogGroup(group, set);
    return QVR_RC_NO_MEMORY;
  }
  replaceSystemLog(std::move(next));
  return QVR_RC_OK;
}

QvrReqRc QvrMsg_CloseSystemLog(void) {
  // Declared outside the inner block so that it is destroyed after the mutex is released. If a
  // report still uses the state, its release waits for that report.
  std::shared_ptr<const SystemLog> old;
  {
    SystemLogSlot& slot = systemLogSlot();
    std::lock_guard g(slot.mutex);
    old.swap(slot.current);
    // Lets the next open look the group up again.
    slot.loaded = false;
  }
  return QVR_RC_OK;
}

// The copy belongs to the caller; null means that no log is open, it has no set, or memory ran
// out.
QvrStorageSetInfo* QvrMsg_CloneSystemLogStorage(void) {
  const auto log = systemLog();
  return log != nullptr ? cloneStorage(log->set) : nullptr;
}

void QvrMsg_FreeStorageSetCopy(QvrStorageSetInfo* copy) {
  if (copy == nullptr) return;
  std::free(copy->nodes);
  std::free(copy);
}

void QvrMsg_WriteEventLog(const QvrMsgEntry* entry, const QvrMsgLogFields* /*fields*/, const char* const* inserts,
                          int count) {
  if (entry == nullptr) return;
  try {
    const char* strings[QVR_MSG_INSERTS] = {};
    // Places beyond count stay null, which the formatter takes as empty texts.
    for (int i = 0; i < QVR_MSG_INSERTS && inserts != nullptr && i < count; ++i) strings[i] = inserts[i];
    char id[16];
    std::snprintf(id, sizeof id, "0x%08" PRIX32, entry->id);
    // Number 13 with id 0xC000000D starts the line "message 13 (id 0xC000000D): ".
    std::string line = "message " + std::to_string(entry->number) + " (id " + id + "): " +
                       ostrell::rt::formatMessage(entry->text != nullptr ? entry->text : "", strings);
    int priority = isError(entry->severity) ? LOG_ERR : entry->severity == '3' ? LOG_WARNING : LOG_INFO;
    QvrMsgEventLogFn writer = nullptr;
    {
      Registry& r = registry();
      std::lock_guard guard(r.lock);
      writer = r.eventLog;
    }
    if (writer != nullptr) {
      // A registered writer takes the place of syslog and is called with the registry unlocked.
      writer(priority, line.c_str());
      return;
    }
    openlog(QVR_MSG_EVENT_SOURCE, LOG_PID, LOG_USER);
    // The line goes in as an argument, so a percent sign in a message is not read as a format.
    syslog(priority, "%s", line.c_str());
    closelog();
  } catch (...) {
  }
}

QvrReqRc QvrMsg_RunLogExit(const char* instance, const char* time, const char* pid, const char* userId,
                           const char* account, const char* severity, const char* number, const char* text) {
  try {
    std::string program = ostrell::rt::programPath(QVR_PROG_LOG_EXIT);
    // The exit is the customer's own script; an installation without one
    // has nothing to run, which is no failure of the report.
    struct stat st {};
    // Only a missing program ends the call quietly. After another stat error the run is still
    // tried, and its result decides.
    if (QvrOs_Stat64(program.c_str(), &st) != 0 && errno == ENOENT) return QVR_RC_OK;
    // A null in the middle of argv would end the argument list early, so a missing value is passed
    // as an empty text and the later ones keep their positions.
    auto arg = [](const char* s) { return s != nullptr ? s : ""; };
    const char* argv[] = {program.c_str(), arg(instance), arg(time),   arg(pid),  arg(userId),
                          arg(account),    arg(severity), arg(number), arg(text), nullptr};
    // Only a negative answer counts as a failure; an answer of zero or above leaves the report
    // successful.
    return QvrOs_System(argv) < 0 ? QVR_RC_FAILURE : QVR_RC_OK;
  } catch (...) {
    return QVR_RC_FAILURE;
  }
}

void QvrMsg_RegisterRequestOps(const QvrMsgRequestOps* ops) {
  Registry& r = registry();
  std::lock_guard guard(r.lock);
  // The table is copied, so the caller's own need not stay alive. Null clears the operations,
  // after which reports that need one get the failure from missing().
  r.ops = ops != nullptr ? *ops : QvrMsgRequestOps{};
}

void QvrMsg_SetEventLogWriter(QvrMsgEventLogFn writer) {
  Registry& r = registry();
  std::lock_guard guard(r.lock);
  r.eventLog = writer;
}

}  // extern "C"
