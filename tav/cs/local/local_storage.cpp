// Storage sets and nodes, resource entries and the system parameters of a
// local archive.
#include <cstdlib>
#include <cstring>

#include "tav/cs/local/local_state.h"

using namespace ostrell::local;

namespace {

// The most storage sets an archive holds; the administration writes no more.
constexpr size_t kStorageSetLimit = 256;  // a longer storage-set list is refused
// A larger NODE_NUM is refused before memory is asked for. The bound also keeps the count inside
// the 16-bit nodeCount of the record.
constexpr int64_t kNodeLimit = 32767;
// Marks a storage-set cursor that holds the one id a caller asked for, which
// no list names.
constexpr int32_t kSingleSet = -1;

// Looks a node up by the joined section name: set 3, node 2 is section "3|2". The caller passes
// the loaded table, so reading many nodes opens the file once. Only NAME is required; any other
// key that is missing reads as empty text or 0. The nid is set first and stands even when the call
// fails.
QvrReqRc readNode(LocalSession& ls, const TableText& t, int32_t sid, int32_t nid, QvrStorageNodeInfo* out) {
  const std::string section = std::to_string(sid) + '|' + std::to_string(nid);
  out->nid = static_cast<int16_t>(nid);
  auto name = t.get(section, "NAME", 59);
  if (!name) return QVR_RC_FAILURE;
  copyField(out->name, *name);
  copyField(out->description, t.get(section, "DESCRIPTION", 120).value_or(""));
  copyField(out->logon, t.get(section, "LOGON", 20).value_or(""));
  copyField(out->password, t.get(section, "PASSWORD", 19).value_or(""));
  copyField(out->server, t.get(section, "SERVER", 254).value_or(""));
  out->status = static_cast<uint32_t>(toNumber(t.get(section, "STATUS", 64)).value_or(0));
  out->secNid = static_cast<int16_t>(toNumber(t.get(section, "SEC_NID", 64)).value_or(0));
  (void)ls;
  return QVR_RC_OK;
}

// On success the caller owns out->nodes, a block from the C heap. The pointer and nodeCount are
// cleared at the start and set only once every node has been read, so a failure leaves null and 0
// and nothing to free.
QvrReqRc readStorageSet(LocalSession& ls, int32_t sid, QvrStorageSetInfo* out) {
  TableText t(tablePath(ls, Table::Ss));
  const std::string section = std::to_string(sid);
  out->sid = static_cast<uint32_t>(sid);
  out->nodeCount = 0;
  out->nodes = nullptr;
  auto name = t.get(section, "NAME", 60);
  copyField(out->name, name.value_or(""));
  copyField(out->description, t.get(section, "DESCRIPTION", 120).value_or(""));
  out->loadType = static_cast<char>(toNumber(t.get(section, "LOAD_TYPE", 64)).value_or(0));
  const int64_t count = toNumber(t.get(section, "NODE_NUM", 64)).value_or(0);
  // Tested before the count, so that a set without a section fails instead of passing for a set
  // with no nodes.
  if (!name) return QVR_RC_FAILURE;
  if (count == 0) return QVR_RC_OK;
  if (count < 0 || count > kNodeLimit) return QVR_RC_FAILURE;
  auto nids = t.get(section, "STORAGE_NODES");
  if (!nids) return QVR_RC_FAILURE;
  auto list = splitList(*nids);
  // NODE_NUM decides how many nodes are read. With NODE_NUM 2, the list "1,2,3" gives nodes 1 and
  // 2, while the list "1" is refused, because the loop would index past its end.
  if (static_cast<int64_t>(list.size()) < count) return QVR_RC_FAILURE;
  auto* nodes = static_cast<QvrStorageNodeInfo*>(std::calloc(static_cast<size_t>(count), sizeof(QvrStorageNodeInfo)));
  if (nodes == nullptr) return QVR_RC_NO_MEMORY;
  TableText nt(tablePath(ls, Table::Snode));
  for (int64_t i = 0; i < count; ++i) {
    // One unreadable node fails the whole set: the array is freed here and the caller never gets
    // part of it.
    if (QvrReqRc rc = readNode(ls, nt, sid, static_cast<int32_t>(QvrOs_AtoI64(list[i].c_str())), &nodes[i]);
        rc != QVR_RC_OK) {
      std::free(nodes);
      return rc;
    }
  }
  out->nodes = nodes;
  out->nodeCount = static_cast<uint16_t>(count);
  return QVR_RC_OK;
}

// Removes one resource of a group, or all of them when rid is 0. It writes back a list it has
// read, so the caller must hold the ArchiveLock with Change::Yes. A group without a list answers
// not found, which QvrLocal_AddResource takes as normal.
QvrReqRc deleteResources(LocalSession& ls, int32_t agid, int32_t rid) {
  const std::string& res = tablePath(ls, Table::Res);
  const std::string group = std::to_string(agid);
  auto rids = readIdList(res, group, "RID");
  if (!rids) return QVR_RC_NOT_FOUND;
  if (rid != 0) {
    // The shortened list is written before the section goes, so an interruption leaves a section
    // no list names, not a listed id without its section. Removing 7 from "5,7,9" stores "5,9".
    // When the last id goes, the empty list later reads as missing.
    std::erase(*rids, rid);
    if (QvrReqRc rc = verifiedWrite(res, group, "RID", joinIds(*rids)); rc != QVR_RC_OK) return rc;
    const std::string section = group + '|' + std::to_string(rid);
    return QvrLocal_WriteTableValue(section.c_str(), nullptr, nullptr, res.c_str());
  }
  // The group's own section, which holds the list, goes last: a failure part way keeps the list of
  // what was to be deleted.
  for (int32_t r : *rids) {
    const std::string section = group + '|' + std::to_string(r);
    if (QvrReqRc rc = QvrLocal_WriteTableValue(section.c_str(), nullptr, nullptr, res.c_str()); rc != QVR_RC_OK)
      return rc;
  }
  return QvrLocal_WriteTableValue(group.c_str(), nullptr, nullptr, res.c_str());
}

}  // namespace

extern "C" {

QvrReqRc QvrLocal_GetStorageSet(QvrSession* session, int32_t sid, QvrStorageSetInfo* out) {
  LocalSession* ls = builtSession(session);
  if (ls == nullptr || out == nullptr) return QVR_RC_FAILURE;
  ArchiveLock lock(ls);
  DamageWatch watch;
  // Only the presence of the list is tested here; sid is not looked up in it. The watch turns this
  // not found into a failure when the list is missing because the table is damaged.
  if (!readValue(tablePath(*ls, Table::Ss), "STORAGE_SETS", "STORAGE_SETS")) return watch.result(QVR_RC_NOT_FOUND);
  return watch.result(readStorageSet(*ls, sid, out));
}

// A nonzero first fills the session's cursor and returns its first set; calls with first 0 return
// the following ones until not found ends the walk. With single set, the cursor holds only sid, so
// the second call already ends it. Each set returned brings its own node array for the caller to
// free.
QvrReqRc QvrLocal_ListStorageSets(int32_t sid, int single, int first, QvrStorageSetInfo* out) {
  LocalSession* ls = builtSession(nullptr);
  if (ls == nullptr || out == nullptr) return QVR_RC_FAILURE;
  ArchiveLock lock(ls);
  DamageWatch watch;
  IdCursor& c = ls->storageSets;
  if (first != 0) {
    c.reset();
    auto ids = readIdList(tablePath(*ls, Table::Ss), "STORAGE_SETS", "STORAGE_SETS");
    if (!ids) return watch.result(QVR_RC_NOT_FOUND);
    if (single != 0) {
      c.ids.push_back(sid);
      c.object = kSingleSet;
    } else {
      // The cursor was emptied above, so after this refusal a further call finds nothing instead
      // of walking an older list.
      if (ids->size() > kStorageSetLimit) return QVR_RC_FAILURE;
      c.ids = std::move(*ids);
    }
  }
  if (c.pos >= c.ids.size()) return QVR_RC_NOT_FOUND;
  // The position moves on before the set is read, so a set that fails is not met again by the next
  // call.
  const int32_t listed = c.ids[c.pos++];
  const QvrReqRc rc = readStorageSet(*ls, listed, out);
  // An id taken from the list must have a section, so its absence is counted as damage. An id the
  // caller asked for may simply not exist.
  if (rc == QVR_RC_FAILURE && c.object != kSingleSet) noteMissingSection(tablePath(*ls, Table::Ss), listed);
  return watch.result(rc);
}

// Serves the session bound to this thread, and fails when none is bound. No list is consulted, so
// an unknown sid gives a failure, not a not found.
QvrReqRc QvrLocal_ReadStorageSet(int32_t sid, QvrStorageSetInfo* out) {
  LocalSession* ls = builtSession(nullptr);
  if (ls == nullptr || out == nullptr) return QVR_RC_FAILURE;
  ArchiveLock lock(ls);
  return readStorageSet(*ls, sid, out);
}

QvrReqRc QvrLocal_ReadStorageNode(int32_t sid, int32_t nid, QvrStorageNodeInfo* out) {
  LocalSession* ls = builtSession(nullptr);
  if (ls == nullptr || out == nullptr) return QVR_RC_FAILURE;
  ArchiveLock lock(ls);
  TableText t(tablePath(*ls, Table::Snode));
  return readNode(*ls, t, sid, nid, out);
}

QvrReqRc QvrLocal_ReadSystemParams(QvrSession* session, QvrSystemParms* out) {
  LocalSession* ls = builtSession(session);
  if (ls == nullptr || out == nullptr) return QVR_RC_FAILURE;
  ArchiveLock lock(ls);
  TableText t(tablePath(*ls, Table::System));
  // All six values come from one snapshot of the table, so a write between two reads cannot mix
  // old and new settings.
  auto get = [&](const char* key) { return toNumber(t.get("SYSTEM", key, 64)); };
  auto passwdExp = get("PASSWD_EXP");
  auto timeOut = get("TIME_OUT");
  auto syslog = get("SYSLOG_MASK");
  auto exitlog = get("EXITLOG_MASK");
  auto minLen = get("PASSWD_MIN_LEN");
  auto sysMask = get("SYS_MASK");
  out->passwdExp = static_cast<int32_t>(passwdExp.value_or(0));
  out->timeOut = timeOut.value_or(0);
  out->syslogMask = static_cast<uint32_t>(syslog.value_or(0));
  out->exitlogMask = static_cast<uint32_t>(exitlog.value_or(0));
  out->passwdMinLen = static_cast<uint16_t>(minLen.value_or(0));
  out->sysMask = static_cast<uint32_t>(sysMask.value_or(0));
  // Every field has been filled by now, with 0 for what could not be read; success still needs all
  // six values.
  return passwdExp && timeOut && syslog && exitlog && minLen && sysMask ? QVR_RC_OK : QVR_RC_FAILURE;
}

QvrReqRc QvrLocal_AddResource(QvrSession* session, const QvrResourceInfo* r) {
  LocalSession* ls = builtSession(session);
  if (ls == nullptr || r == nullptr) return QVR_RC_FAILURE;
  ArchiveLock lock(ls, Change::Yes);
  QvrReqRc rc = deleteResources(*ls, r->agid, r->rid);
  // Not found is the usual answer for the first resource of a group. Any other failure stops
  // before something is added.
  if (rc != QVR_RC_OK && rc != QVR_RC_NOT_FOUND) return rc;
  const std::string& res = tablePath(*ls, Table::Res);
  const std::string group = std::to_string(r->agid);
  // Read again because the deletion has changed it. A resource that is replaced moves to the end:
  // 7 added again to "5,7,9" gives "5,9,7". With no list left, the id stands alone without a
  // leading comma.
  auto list = readValue(res, group, "RID");
  const std::string rid = std::to_string(r->rid);
  if (rc = verifiedWrite(res, group, "RID", list ? *list + ',' + rid : rid); rc != QVR_RC_OK) return rc;
  const std::string section = group + '|' + rid;
  int failed = plainWrite(res, section, "RID", rid);
  // Node ids are stored as signed 16-bit numbers: 65535 is written as -1, and QvrLocal_GetResource
  // casts it back to 65535.
  failed |= plainWrite(res, section, "PRI_NID", std::to_string(static_cast<int16_t>(r->priNid)));
  failed |= plainWrite(res, section, "SEC_NID", std::to_string(static_cast<int16_t>(r->secNid)));
  if (failed != 0) return QVR_RC_FAILURE;
  return verifiedWrite(res, section, "COMP_TYPE", std::to_string(r->compression));
}

QvrReqRc QvrLocal_GetResource(QvrSession* session, int32_t agid, int32_t rid, QvrResourceInfo* out) {
  LocalSession* ls = builtSession(session);
  if (ls == nullptr || out == nullptr) return QVR_RC_FAILURE;
  ArchiveLock lock(ls);
  TableText t(tablePath(*ls, Table::Res));
  const std::string section = std::to_string(agid) + '|' + std::to_string(rid);
  auto id = toNumber(t.get(section, "RID", 64));
  auto pri = toNumber(t.get(section, "PRI_NID", 64));
  auto sec = toNumber(t.get(section, "SEC_NID", 64));
  auto comp = toNumber(t.get(section, "COMP_TYPE", 64));
  // All four keys are needed, and out is not touched before they are known to be there.
  if (!id || !pri || !sec || !comp) return QVR_RC_FAILURE;
  out->rid = static_cast<int32_t>(*id);
  out->agid = agid;
  out->priNid = static_cast<uint16_t>(*pri);
  out->secNid = static_cast<uint16_t>(*sec);
  out->compression = static_cast<uint8_t>(*comp);
  return QVR_RC_OK;
}

QvrReqRc QvrLocal_DeleteResources(int32_t agid, int32_t rid) {
  LocalSession* ls = builtSession(nullptr);
  if (ls == nullptr) return QVR_RC_FAILURE;
  ArchiveLock lock(ls, Change::Yes);
  return deleteResources(*ls, agid, rid);
}

}  // extern "C"
