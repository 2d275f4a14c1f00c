// The named queries of an open folder: counting, listing, loading into a
// criteria block, and saving and deleting as far as the folder's flag byte
// allows.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tav/cs/api/folder_node.h"
#include "tav/cs/api/handle_state.h"
#include "tav/cs/api/qvrcs_print.h"
#include "tav/cs/api/qvrcs_private.h"
#include "tav/cs/api/qvrcs_queries.h"
#include "tav/cs/wire/qvrcatreq.h"

namespace ostrell::cs {
namespace {

// Room of a criteria text, its NUL included.
constexpr size_t kCriteriaTextSize = 32700;
// Operators with either of these bits take a second value; for the others value2 stays empty.
constexpr uint32_t kBetweenOps = QVR_OP_BETWEEN | QVR_OP_NOT_BETWEEN;

// A folder without a definition yields 0, so the permission tests below answer no.
uint16_t flagsOf(QvrFolder* folder) {
  const QvrFolderInfo* def = QvrCs_GetFolderDefinition(folder);
  return def != nullptr ? def->perm.perms : 0;
}

// With several bits in the mask, one of them being set is enough; QvrCs_FolderMayEditQueries
// relies on this.
int hasFlag(QvrFolder* folder, uint16_t bit) { return (flagsOf(folder) & bit) != 0 ? 1 : 0; }

uint16_t editBit(bool isPublic) { return isPublic ? QVR_FOLDER_PUBLIC_QUERIES : QVR_FOLDER_PRIVATE_QUERIES; }

// The query of that name (with case) and ownership, or the end of the list.
std::vector<QvrNamedQuery*>::iterator findQuery(FolderNode* node, const char* name, bool isPublic) {
  // Owner 0 marks a public query, so a public and a private query may share a name and remain two
  // records. The name must not be null, and the iterator ends with the next insertion into or
  // removal from the list.
  return std::find_if(node->namedQueries.begin(), node->namedQueries.end(), [&](const QvrNamedQuery* q) {
    return std::strcmp(q->name, name) == 0 && (q->ownerId == 0) == isPublic;
  });
}

// The answer when arguments, permission or a missing query stop the call before a request is sent.
// The handle may be null here.
QvrResult refused(QvrHandle* h) {
  QvrResult r = QvrCs_MakeResult(h, QVR_RC_OK, QVR_OP_NAMED_QUERY_UPDATE);
  r.severity = QVR_SEV_ERROR;
  r.reason = QVR_REASON_NAMED_QUERY_REFUSED;
  return r;
}

// The folder list's record takes precedence over the loaded definition; 0 means that neither is
// present.
uint32_t folderId(const FolderNode* node) {
  if (node->listRecord != nullptr) return node->listRecord->fid;
  return node->definition != nullptr ? node->definition->fid : 0;
}

// A criterion value as it goes into the text: up to its length or its first
// NUL, with tabs and line breaks as blanks, so that it can neither end its
// criterion early nor start a line, key or section of its own.
std::string cleanValue(const char* value, int32_t length) {
  // The length is tested before the cast, since a negative one would become a huge size. Example:
  // the value ab, tab, cd with length 4 gives the four characters "ab c".
  if (value == nullptr || length <= 0) return {};
  std::string v(value, strnlen(value, static_cast<size_t>(length)));
  for (char& c : v) {
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  }
  return v;
}

// A new record; nullptr without memory.
QvrNamedQuery* newQuery(uint32_t owner, uint32_t fid, const char* name, const std::string& text) {
  // Both allocations are made before the check, and free accepts null, so one branch cleans up
  // whichever succeeded. The record owns its criteria text, and calloc leaves the fields not set
  // below at zero.
  auto* q = static_cast<QvrNamedQuery*>(std::calloc(1, sizeof(QvrNamedQuery)));
  char* criteria = strdup(text.c_str());
  if (q == nullptr || criteria == nullptr) {
    std::free(q);
    std::free(criteria);
    return nullptr;
  }
  q->ownerId = owner;
  q->folderId = fid;
  std::snprintf(q->name, sizeof q->name, "%s", name);
  q->criteria = criteria;
  return q;
}

}  // namespace
}  // namespace ostrell::cs

using namespace ostrell::cs;

extern "C" {

int QvrCs_FolderUsesNamedQueries(QvrFolder* folder) { return hasFlag(folder, QVR_FOLDER_NAMED_QUERIES); }
int QvrCs_FolderMayEditPublicQueries(QvrFolder* folder) { return hasFlag(folder, QVR_FOLDER_PUBLIC_QUERIES); }
int QvrCs_FolderMayEditPrivateQueries(QvrFolder* folder) { return hasFlag(folder, QVR_FOLDER_PRIVATE_QUERIES); }
int QvrCs_FolderMayEditQueries(QvrFolder* folder) {
  return hasFlag(folder, QVR_FOLDER_PUBLIC_QUERIES | QVR_FOLDER_PRIVATE_QUERIES);
}

// The two counts are kept in the folder's node beside the list itself. Code that adds or removes a
// query must change both together, as saving and deleting do.
int32_t QvrCs_GetPrivateQueryCount(QvrFolder* folder) {
  FolderNode* node = nodeOf(folder);
  return node != nullptr ? node->privateQueries : 0;
}

int32_t QvrCs_GetPublicQueryCount(QvrFolder* folder) {
  FolderNode* node = nodeOf(folder);
  return node != nullptr ? node->publicQueries : 0;
}

int32_t QvrCs_GetNamedQueryCount(QvrFolder* folder) {
  return QvrCs_GetPrivateQueryCount(folder) + QvrCs_GetPublicQueryCount(folder);
}

// The array must have room for QvrCs_GetNamedQueryCount entries. The names are not copied: each
// entry points into the query's record, which is why saving and deleting keep that record in
// memory.
void QvrCs_ListNamedQueries(QvrFolder* folder, QvrQueryName* names) {
  FolderNode* node = nodeOf(folder);
  if (node == nullptr || names == nullptr) return;
  // A negative count is raised to 0 first, as the cast would turn it into a huge room.
  const size_t room = static_cast<size_t>(std::max(0, QvrCs_GetNamedQueryCount(folder)));
  for (size_t i = 0; i < node->namedQueries.size() && i < room; ++i) {
    names[i] = {node->namedQueries[i]->name, static_cast<uint8_t>(node->namedQueries[i]->ownerId == 0 ? 1 : 0)};
  }
}

// Returns 0 with the criteria block untouched when an argument is missing, the folder does not use
// named queries or the name is unknown.
int QvrCs_LoadNamedQuery(QvrFolder* folder, const QvrQueryName* which, QvrQueryCriteria* criteria) {
  FolderNode* node = nodeOf(folder);
  if (node == nullptr || which == nullptr || which->name == nullptr || criteria == nullptr) return 0;
  if (!QvrCs_FolderUsesNamedQueries(folder)) return 0;
  auto it = findQuery(node, which->name, which->isPublic != 0);
  if (it == node->namedQueries.end()) return 0;
  const QvrNamedQuery* q = *it;

  printopt::Criterion entries[QVR_MAX_CRITERIA]{};
  const size_t parsed = printopt::readCriteria(q->criteria, q->name, entries, QVR_MAX_CRITERIA);
  copyCut(criteria->name, QVR_QUERY_NAME_SIZE - 1, q->name);
  criteria->isPublic = q->ownerId == 0 ? 1 : 0;
  const int32_t fields = std::clamp<int32_t>(folder->fieldCount, 0, QVR_MAX_CRITERIA);
  // All slots are reset, also those beyond the folder's fields, so nothing of a previously loaded
  // query remains. Empty texts rather than null pointers let the caller read every slot.
  for (int32_t f = 0; f < QVR_MAX_CRITERIA; ++f) criteria->fields[f] = {QVR_OP_EQ, kEmpty, kEmpty, 0, 0};
  for (int32_t k = 0; k < folder->queryCount && k < QVR_MAX_CRITERIA; ++k) {
    // queryOrder turns a query position into a field index, and both arrays are indexed by the
    // field. With three fields, all parsed, and the order 2, 0, slots 2 and 0 are filled while
    // slot 1 keeps its empty EQ criterion.
    const int32_t f = folder->queryOrder[k];
    if (f < 0 || f >= fields || static_cast<size_t>(f) >= parsed) continue;
    const printopt::Criterion& e = entries[f];
    QvrQueryCriterion& c = criteria->fields[f];
    c.op = e.op;
    c.value1 = e.value1;
    c.length1 = e.length1;
    if ((static_cast<uint32_t>(e.op) & kBetweenOps) != 0) {
      c.value2 = e.value2;
      c.length2 = e.length2;
    }
  }
  return 1;
}

// Builds the text, sends it, and changes the folder's list after the server has accepted it, so a
// refused request leaves the list as it was.
QvrResult QvrCs_SaveNamedQuery(QvrHandle* handle, QvrFolder* folder, const QvrQueryCriteria* criteria) {
  QvrHandle* h = self(handle);
  FolderNode* node = nodeOf(folder);
  if (h == nullptr || node == nullptr || criteria == nullptr) return refused(h);
  const bool isPublic = criteria->isPublic != 0;
  if (!hasFlag(folder, editBit(isPublic))) return refused(h);
  // The name is bounded by its array because a name that fills it may carry no NUL.
  const std::string name(criteria->name, strnlen(criteria->name, sizeof criteria->name));

  std::string text;
  try {
    const int32_t fields = std::clamp<int32_t>(folder->fieldCount, 0, QVR_MAX_CRITERIA);
    // These strings own the cleaned values that the entries point to, so they must live until
    // writeCriteria has run.
    std::string values1[QVR_MAX_CRITERIA];
    std::string values2[QVR_MAX_CRITERIA];
    printopt::Criterion entries[QVR_MAX_CRITERIA]{};
    // Fields outside the query order are written too, hence the empty texts in place of the null
    // pointers left by zero initialization.
    for (int32_t f = 0; f < fields; ++f) entries[f] = {kEmpty, kEmpty, 0, 0, QVR_OP_EQ};
    for (int32_t k = 0; k < folder->queryCount && k < QVR_MAX_CRITERIA; ++k) {
      const int32_t f = folder->queryOrder[k];
      if (f < 0 || f >= fields) continue;
      const QvrQueryCriterion& c = criteria->fields[f];
      values1[f] = cleanValue(c.value1, c.length1);
      entries[f].op = c.op;
      entries[f].value1 = values1[f].c_str();
      entries[f].length1 = static_cast<int32_t>(values1[f].size());
      if ((static_cast<uint32_t>(c.op) & kBetweenOps) != 0) {
        values2[f] = cleanValue(c.value2, c.length2);
        entries[f].value2 = values2[f].c_str();
        entries[f].length2 = static_cast<int32_t>(values2[f].size());
      }
    }
    printopt::writeCriteria(text, name, entries, static_cast<size_t>(fields));
  } catch (...) {
    return QvrCs_MakeResult(h, QVR_RC_NO_MEMORY, QVR_OP_NAMED_QUERY_UPDATE);
  }
  // The server keeps at most this much; a longer text is refused rather than cut.
  if (text.size() >= kCriteriaTextSize) return QvrCs_MakeResult(h, QVR_RC_FAILURE, QVR_OP_NAMED_QUERY_UPDATE);

  const uint32_t owner = isPublic ? 0 : h->user.uid;
  auto it = findQuery(node, name.c_str(), isPublic);
  // The record is built before the request, so running out of memory here is reported while the
  // server is still unchanged.
  QvrNamedQuery* sent = newQuery(owner, folderId(node), name.c_str(), text);
  if (sent == nullptr) return QvrCs_MakeResult(h, QVR_RC_NO_MEMORY, QVR_OP_NAMED_QUERY_UPDATE);
  if (it != node->namedQueries.end()) {
    // The update carries the stored record's own owner and folder.
    sent->ownerId = (*it)->ownerId;
    sent->folderId = (*it)->folderId;
  }
  const QvrReqRc rc = it != node->namedQueries.end() ? QvrReq_UpdateNamedQuery(&h->session, sent)
                                                      : QvrReq_AddNamedQuery(&h->session, sent);
  if (rc != QVR_RC_OK) {
    QvrReq_FreeNamedQuery(sent);
    return QvrCs_MakeResult(h, rc, QVR_OP_NAMED_QUERY_UPDATE);
  }
  if (it != node->namedQueries.end()) {
    // The stored record stays at its address and takes the new text, so names listed earlier
    // remain valid. The old text leaves with the sent record and is freed with it.
    std::swap((*it)->criteria, sent->criteria);
    QvrReq_FreeNamedQuery(sent);
  } else {
    try {
      node->namedQueries.push_back(sent);
    } catch (...) {
      QvrReq_FreeNamedQuery(sent);
      return QvrCs_MakeResult(h, QVR_RC_NO_MEMORY, QVR_OP_NAMED_QUERY_UPDATE);
    }
    // The conditional selects the counter itself, not a copy, and it is raised once the record is
    // in the list.
    ++(isPublic ? node->publicQueries : node->privateQueries);
  }
  return QvrCs_MakeResult(h, QVR_RC_OK, QVR_OP_NAMED_QUERY_UPDATE);
}

// An unknown name and a missing permission give the same refusal. The server deletes first; the
// folder's list follows if that succeeded.
QvrResult QvrCs_DeleteNamedQuery(QvrHandle* handle, QvrFolder* folder, const QvrQueryName* which) {
  QvrHandle* h = self(handle);
  FolderNode* node = nodeOf(folder);
  if (h == nullptr || node == nullptr || which == nullptr || which->name == nullptr) return refused(h);
  const bool isPublic = which->isPublic != 0;
  auto it = findQuery(node, which->name, isPublic);
  if (it == node->namedQueries.end() || !hasFlag(folder, editBit(isPublic))) return refused(h);
  HandleState* state = handleState(h);
  if (state == nullptr) return QvrCs_MakeResult(h, QVR_RC_NO_MEMORY, QVR_OP_NAMED_QUERY_UPDATE);
  try {
    // Room is reserved before the request, so that the push_back after a successful deletion
    // cannot throw and lose the record.
    state->print.deletedQueries.reserve(state->print.deletedQueries.size() + 1);
  } catch (...) {
    return QvrCs_MakeResult(h, QVR_RC_NO_MEMORY, QVR_OP_NAMED_QUERY_UPDATE);
  }
  // The pointer is taken out now because erase invalidates the iterator.
  QvrNamedQuery* q = *it;
  const QvrReqRc rc = QvrReq_DeleteNamedQuery(&h->session, q->ownerId, q->folderId, q->name);
  if (rc == QVR_RC_OK) {
    // Out of the folder's list, so that it is skipped everywhere; kept, so
    // that a name the program listed before stays readable.
    node->namedQueries.erase(it);
    state->print.deletedQueries.push_back(q);
    --(isPublic ? node->publicQueries : node->privateQueries);
  }
  return QvrCs_MakeResult(h, rc, QVR_OP_NAMED_QUERY_UPDATE);
}

}  // extern "C"
