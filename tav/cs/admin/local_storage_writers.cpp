// The storage set and storage node writers of a local archive: table ss
// holds the sets ([STORAGE_SETS] STORAGE_SETS and one section per set with
// its node list and count), table snode one section [sid|nid] per node.
#include <string>
#include <vector>

#include "tav/cs/admin/admin_frame.h"
#include "tav/cs/admin/admin_tables.h"
#include "tav/cs/admin/qvradmlocal.h"
#include "tav/cs/local/qvrlocal.h"
#include "tav/cs/os/qvros.h"

using namespace ostrell::admin;

namespace {

// Adds, changes and deletes storage sets and their nodes in the archive's tables, and steps
// through the stored sets. The exported writers check their pointers, get the tables from
// withTables and leave the work to one helper, while the two readers bind the session and call the
// lister. Adding or deleting a node touches two tables: the node's own section, then the list and
// count in its set's section. A helper returns at the first failing confirmed write or removal,
// and nothing here undoes the steps before it. Nodes have to be deleted before their set, because
// deleteNodes finds them through the list in the section that deleteSet removes.
constexpr char kSets[] = "STORAGE_SETS";
constexpr char kNodes[] = "STORAGE_NODES";
constexpr char kCount[] = "NODE_NUM";

// Set 5 with node 2 gives "5|2", so the same nid can occur in several sets.
std::string nodeSection(int32_t sid, int16_t nid) { return std::to_string(sid) + '|' + std::to_string(nid); }

// Serves both add and update. One pass over the listed sets finds clashes and counts the remaining
// sets; the list itself is rewritten only for an add.
QvrReqRc writeSet(const Tables& t, const QvrStorageSetInfo& set, bool add) {
  const std::string name = field(set.name);
  const std::string description = field(set.description);
  if (!oneLine({name, description})) return QVR_RC_FAILURE;
  const auto sid = static_cast<int32_t>(set.sid);
  auto list = get(t.ss, kSets, kSets);
  bool duplicate = false;
  size_t others = 0;
  std::vector<std::string> sids = split(list.value_or(""));
  const Snapshot table(t.ss);
  for (const std::string& entry : sids) {
    const bool same = QvrOs_AtoI64(entry.c_str()) == sid;
    const auto other = table.get(entry, "NAME");
    // Names clash regardless of case. An entry without a NAME can match by sid only.
    const bool sameName = other && QvrOs_StrICmp(other->c_str(), name.c_str()) == 0;
    if (same || sameName) {
      duplicate = duplicate || add;
      continue;
    }
    // The set being updated is not counted, so a table that is exactly full can still be updated:
    // with the maximum listed, others is one less.
    ++others;
  }
  if (!list && !add) return QVR_RC_FAILURE;
  // Tested before the duplicate answer, so an add to a full table fails with QVR_RC_FAILURE unless
  // it matches a listed set, which lowers others and gives QVR_LOCAL_RC_EXISTS.
  if (others >= QVR_LOCAL_MAX_STORAGE_SETS) return QVR_RC_FAILURE;
  if (duplicate) return QVR_LOCAL_RC_EXISTS;
  if (add) {
    sids.push_back(std::to_string(sid));
    if (QvrReqRc rc = confirmed(t.ss, kSets, kSets, join(sids)); rc != QVR_RC_OK) return rc;
  }
  const std::string section = std::to_string(sid);
  plain(t.ss, section, "DESCRIPTION", description);
  if (QvrReqRc rc = confirmed(t.ss, section, "NAME", name); rc != QVR_RC_OK) return rc;
  return confirmed(t.ss, section, "LOAD_TYPE", std::to_string(static_cast<int>(set.loadType)));
}

// Answers whether an application group still uses the set: QVR_LOCAL_RC_EXISTS at the first group
// whose SID equals sid. Both deleteSet and the delete-all path of deleteNodes depend on it.
QvrReqRc checkFree(const Tables& t, int32_t sid) {
  const Snapshot ag(t.ag);
  for (const std::string& agid : split(ag.get("APPLICATION_GROUPS", "APPLICATION_GROUPS").value_or(""))) {
    auto used = ag.getNumber(agid, "SID");
    // A listed group without a readable SID might be using the set, so the check fails instead of
    // reporting it free.
    if (!used) return QVR_RC_FAILURE;
    if (*used == sid) return QVR_LOCAL_RC_EXISTS;
  }
  return QVR_RC_OK;
}

// Takes the sid off the list first and removes its section second, so a failed list write leaves
// the section in place. Node sections in t.snode are not touched.
QvrReqRc deleteSet(const Tables& t, int32_t sid) {
  if (QvrReqRc rc = checkFree(t, sid); rc != QVR_RC_OK) return rc;
  auto list = get(t.ss, kSets, kSets);
  if (!list) return QVR_RC_FAILURE;
  std::vector<std::string> sids = split(*list);
  auto it = sids.begin();
  while (it != sids.end() && QvrOs_AtoI64(it->c_str()) != sid) ++it;
  if (it == sids.end()) return QVR_RC_NOT_FOUND;
  sids.erase(it);
  if (QvrReqRc rc = confirmed(t.ss, kSets, kSets, join(sids)); rc != QVR_RC_OK) return rc;
  return removeSection(t.ss, std::to_string(sid));
}

// Writes the node's own section; an add then also enters the node in the set's list and count,
// which an update leaves alone.
QvrReqRc writeNode(const Tables& t, int32_t sid, const QvrStorageNodeInfo& n, bool add) {
  const std::string name = field(n.name), description = field(n.description), server = field(n.server);
  const std::string logon = field(n.logon), password = field(n.password);
  if (!oneLine({name, description, server, logon, password})) return QVR_RC_FAILURE;
  const std::string section = nodeSection(sid, n.nid);
  // NAME serves as the mark that the node exists, and its write is the one in this section whose
  // result is checked.
  if (add && get(t.snode, section, "NAME")) return QVR_RC_FAILURE;
  if (QvrReqRc rc = confirmed(t.snode, section, "NAME", name); rc != QVR_RC_OK) return rc;
  plain(t.snode, section, "DESCRIPTION", description);
  plain(t.snode, section, "SERVER", server);
  plain(t.snode, section, "LOGON", '"' + logon + '"');
  plain(t.snode, section, "PASSWORD", '"' + password + '"');
  plain(t.snode, section, "STATUS", std::to_string(static_cast<int32_t>(n.status)));
  plain(t.snode, section, "SEC_NID", std::to_string(n.secNid));
  if (!add) return QVR_RC_OK;
  const std::string set = std::to_string(sid);
  auto nodes = get(t.ss, set, kNodes);
  const std::string nid = std::to_string(n.nid);
  // A missing or empty list takes the nid alone, which avoids a leading comma. Adding nid 3 to
  // "1,2" gives "1,2,3", and a NODE_NUM of 2 becomes 3.
  if (QvrReqRc rc = confirmed(t.ss, set, kNodes, nodes && !nodes->empty() ? *nodes + ',' + nid : nid);
      rc != QVR_RC_OK)
    return rc;
  const int64_t count = QvrOs_AtoI64(get(t.ss, set, kCount).value_or("0").c_str());
  return confirmed(t.ss, set, kCount, std::to_string(static_cast<int32_t>(count + 1)));
}

// Undoes the set's half of a node add: drops the nid from the list, then lowers the count. A nid
// that is not listed is a failure and changes nothing.
QvrReqRc removeNodeFromSet(const Tables& t, int32_t sid, int16_t nid) {
  const std::string set = std::to_string(sid);
  auto nodes = get(t.ss, set, kNodes);
  if (!nodes) return QVR_RC_FAILURE;
  std::vector<std::string> nids = split(*nodes);
  auto it = nids.begin();
  while (it != nids.end() && static_cast<int16_t>(QvrOs_AtoI64(it->c_str())) != nid) ++it;
  if (it == nids.end()) return QVR_RC_FAILURE;
  nids.erase(it);
  if (QvrReqRc rc = confirmed(t.ss, set, kNodes, join(nids)); rc != QVR_RC_OK) return rc;
  // The count is lowered from its stored value, not recomputed from the list. A missing count
  // fails here, after the list has already been rewritten.
  auto count = getNumber(t.ss, set, kCount);
  if (!count) return QVR_RC_FAILURE;
  return confirmed(t.ss, set, kCount, std::to_string(static_cast<int32_t>(*count - 1)));
}

// A nid of 0 stands for all nodes of the set and is refused while an application group uses the
// set. Any other nid deletes that one node without the check.
QvrReqRc deleteNodes(const Tables& t, int32_t sid, int16_t nid) {
  if (nid != 0) {
    if (QvrReqRc rc = removeSection(t.snode, nodeSection(sid, nid)); rc != QVR_RC_OK) return rc;
    return removeNodeFromSet(t, sid, nid);
  }
  if (QvrReqRc rc = checkFree(t, sid); rc != QVR_RC_OK) return rc;
  auto nodes = get(t.ss, std::to_string(sid), kNodes);
  // A set without a node list has nothing to delete, so this counts as success.
  if (!nodes) return QVR_RC_OK;
  // The loop runs over its own split copy, so removeNodeFromSet can rewrite the stored list on
  // each turn. A failure ends the loop with the earlier nodes already gone.
  for (const std::string& entry : split(*nodes)) {
    const auto each = static_cast<int16_t>(QvrOs_AtoI64(entry.c_str()));
    if (QvrReqRc rc = removeSection(t.snode, nodeSection(sid, each)); rc != QVR_RC_OK) return rc;
    if (QvrReqRc rc = removeNodeFromSet(t, sid, each); rc != QVR_RC_OK) return rc;
  }
  return QVR_RC_OK;
}

}  // namespace

extern "C" {

QvrReqRc QvrLocal_WriteStorageSet(QvrSession* session, const QvrStorageSetInfo* set, int add) {
  // Has to come before withTables, since the lambda dereferences set.
  if (set == nullptr) return QVR_RC_FAILURE;
  return withTables(session, [&](const Tables& t) -> QvrReqRc { return writeSet(t, *set, add != 0); });
}
QvrReqRc QvrLocal_AddStorageSet(QvrSession* session, const QvrStorageSetInfo* set) {
  return QvrLocal_WriteStorageSet(session, set, 1);
}
QvrReqRc QvrLocal_UpdateStorageSet(QvrSession* session, const QvrStorageSetInfo* set) {
  return QvrLocal_WriteStorageSet(session, set, 0);
}

QvrReqRc QvrLocal_CheckStorageSetFree(QvrSession* session, int32_t sid) {
  return withTables(session, [&](const Tables& t) -> QvrReqRc { return checkFree(t, sid); });
}

QvrReqRc QvrLocal_DeleteStorageSet(QvrSession* session, int32_t sid) {
  return withTables(session, [&](const Tables& t) -> QvrReqRc { return deleteSet(t, sid); });
}

QvrReqRc QvrLocal_WriteStorageNode(QvrSession* session, int32_t sid, const QvrStorageNodeInfo* node, int add) {
  if (node == nullptr) return QVR_RC_FAILURE;
  return withTables(session, [&](const Tables& t) -> QvrReqRc { return writeNode(t, sid, *node, add != 0); });
}
QvrReqRc QvrLocal_AddStorageNode(QvrSession* session, int32_t sid, const QvrStorageNodeInfo* node) {
  return QvrLocal_WriteStorageNode(session, sid, node, 1);
}
QvrReqRc QvrLocal_UpdateStorageNode(QvrSession* session, int32_t sid, const QvrStorageNodeInfo* node) {
  return QvrLocal_WriteStorageNode(session, sid, node, 0);
}

QvrReqRc QvrLocal_DeleteStorageNodes(QvrSession* session, int32_t sid, int16_t nid) {
  return withTables(session, [&](const Tables& t) -> QvrReqRc { return deleteNodes(t, sid, nid); });
}

QvrReqRc QvrLocal_FirstStorageSet(QvrSession* session, QvrStorageSetInfo* out) {
  if (out == nullptr) return QVR_RC_FAILURE;
  // The lister takes no session argument, so the binding must be a named object that lives until
  // the call has returned.
  BoundSession bind(session);
  return QvrLocal_ListStorageSets(0, 0, 1, out);
}

QvrReqRc QvrLocal_NextStorageSet(QvrSession* session, QvrStorageSetInfo* out) {
  if (out == nullptr) return QVR_RC_FAILURE;
  BoundSession bind(session);
  // Differs from QvrLocal_FirstStorageSet only in the third argument, which is 1 there and 0 here.
  return QvrLocal_ListStorageSets(0, 0, 0, out);
}

}  // extern "C"
