// The counters of a local archive's system table (object ids, node ids, the
// internal names of application groups) and its system parameters.
#include <cinttypes>
#include <cstring>
#include <set>
#include <string>

#include "tav/cs/admin/admin_frame.h"
#include "tav/cs/admin/admin_tables.h"
#include "tav/cs/admin/qvradmlocal.h"
#include "tav/cs/local/qvrlocal.h"
#include "tav/cs/os/qvros.h"

using namespace ostrell::admin;

namespace {

constexpr char kSystem[] = "SYSTEM";
constexpr size_t kAgidNameMax = 8;

template <class Id>
QvrReqRc newObjectId(QvrSession* s, Id* id) {
  if (id == nullptr) return QVR_RC_FAILURE;
  *id = 0;
  BoundSession bind(s);
  int32_t value = 0;
  QvrReqRc rc = QvrLocal_NextSystemCounter(&value, "ID");
  if (rc == QVR_RC_OK) *id = static_cast<Id>(value);
  return rc;
}

// Steps the letter counter: its first character is the lowest digit, a 'Z'
// becomes 'A' and carries. The last character is never counted: false when
// the carry reaches it, that is when every name of this length was given.
bool advance(std::string& name) {
  for (size_t i = 0; i + 1 < name.size(); ++i) {
    if (name[i] == 'Z') {
      name[i] = 'A';
      continue;
    }
    ++name[i];
    return true;
  }
  return false;
}

// The internal names the application groups hold.
std::set<std::string> heldNames(const Tables& t) {
  std::set<std::string> held;
  const Snapshot ag(t.ag);
  for (const std::string& agid : split(ag.get("APPLICATION_GROUPS", "APPLICATION_GROUPS").value_or(""))) {
    if (auto name = ag.get(agid, "AGID_NAME")) held.insert(*name);
  }
  return held;
}

}  // namespace

extern "C" {

QvrReqRc QvrLocal_NewApplGroupId(QvrSession* session, QvrAppGroupInfo* group) {
  return newObjectId(session, group != nullptr ? &group->agid : nullptr);
}
QvrReqRc QvrLocal_NewApplicationId(QvrSession* session, QvrAppInfo* app) {
  return newObjectId(session, app != nullptr ? &app->aid : nullptr);
}
QvrReqRc QvrLocal_NewFolderId(QvrSession* session, QvrFolderInfo* folder) {
  return newObjectId(session, folder != nullptr ? &folder->fid : nullptr);
}
QvrReqRc QvrLocal_NewPrinterId(QvrSession* session, QvrPrinterInfo* printer) {
  return newObjectId(session, printer != nullptr ? &printer->pid : nullptr);
}
QvrReqRc QvrLocal_NewStorageSetId(QvrSession* session, QvrStorageSetInfo* set) {
  return newObjectId(session, set != nullptr ? &set->sid : nullptr);
}

QvrReqRc QvrLocal_NewNodeId(QvrSession* session, int16_t* out) {
  if (out == nullptr) return QVR_RC_FAILURE;
  auto t = tablesOf(session);
  if (!t) return QVR_RC_FAILURE;
  return guarded([&]() -> QvrReqRc {
    auto nid = getNumber(t->system, kSystem, "NID");
    if (!nid) return QVR_RC_FAILURE;
    const auto id = static_cast<int16_t>(*nid);
    *out = id;
    // Node ids are 16-bit: the one after 32767 is -32768.
    const auto next = static_cast<int16_t>(static_cast<uint16_t>(id) + 1u);
    return confirmed(t->system, kSystem, "NID", std::to_string(next));
  });
}

QvrReqRc QvrLocal_NextAgidName(QvrSession* session, char out[9]) {
  if (out == nullptr) return QVR_RC_FAILURE;
  auto t = tablesOf(session);
  if (!t) return QVR_RC_FAILURE;
  return guarded([&]() -> QvrReqRc {
    auto stored = get(t->system, kSystem, "NAME");
    if (!stored || stored->empty() || stored->size() > kAgidNameMax) return QVR_RC_FAILURE;
    // The counter used to wrap to its first name once the carry reached the
    // last character, so it handed out names that groups held already. The
    // names that are taken are passed over, and a counter that has run
    // through every name of its length answers 6.
    const std::set<std::string> held = heldNames(*t);
    std::string name = *stored;
    while (held.count(name) != 0) {
      if (!advance(name)) return QVR_RC_FAILURE;
    }
    std::string next = name;
    if (!advance(next)) next = name;  // the last name: the next call finds it held
    std::memcpy(out, name.c_str(), name.size() + 1);
    return confirmed(t->system, kSystem, "NAME", next);
  });
}

QvrReqRc QvrLocal_WriteSystemParams(QvrSession* session, const QvrSystemParms* p) {
  if (p == nullptr) return QVR_RC_FAILURE;
  auto t = tablesOf(session);
  if (!t) return QVR_RC_FAILURE;
  return guarded([&]() -> QvrReqRc {
    // The masks are written as 32-bit signed numbers, as the readers take them back.
    plain(t->system, kSystem, "PASSWD_EXP", std::to_string(p->passwdExp));
    plain(t->system, kSystem, "TIME_OUT", std::to_string(p->timeOut));
    plain(t->system, kSystem, "SYSLOG_MASK", std::to_string(static_cast<int32_t>(p->syslogMask)));
    plain(t->system, kSystem, "EXITLOG_MASK", std::to_string(static_cast<int32_t>(p->exitlogMask)));
    plain(t->system, kSystem, "PASSWD_MIN_LEN", std::to_string(p->passwdMinLen));
    plain(t->system, kSystem, "SYS_MASK", std::to_string(static_cast<int32_t>(p->sysMask)));
    QvrSystemParms back{};
    if (QvrReqRc rc = QvrLocal_ReadSystemParams(session, &back); rc != QVR_RC_OK) return rc;
    const bool same = back.passwdExp == p->passwdExp && back.timeOut == p->timeOut &&
                      back.syslogMask == p->syslogMask && back.exitlogMask == p->exitlogMask &&
                      back.passwdMinLen == p->passwdMinLen && back.sysMask == p->sysMask;
    return same ? QVR_RC_OK : QVR_RC_NOT_CONFIRMED;
  });
}

}  // extern "C"
