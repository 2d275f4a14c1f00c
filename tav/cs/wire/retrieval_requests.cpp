// Document, resource and storage-object retrieval: the request for a remote
// session, the in-process storage manager for a local one, and the choice of
// the node session that holds the object.
#include <cctype>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "tav/cs/os/qvros.h"
#include "tav/cs/rt/qvrmsg.h"
#include "tav/cs/rt/qvrreport.h"
#include "tav/cs/wire/qvrcatreq.h"
#include "tav/cs/wire/qvrretrieve.h"
#include "tav/cs/wire/retrieval_internal.h"
#include "tav/cs/wire/record_arena.h"

namespace {

// The code is the second argument of QvrComm_Request, and the argument list after it differs for
// each code, so a code and its list must change together.
enum : int32_t {
  kRetrieveDocument = 101,
  kRetrieveResource = 62,
  kGetResourceInfo = 64,
  kStoreObject = 87,
  kRetrieveObject = 88,
  kLocateObject = 102
};

// The record's source byte after a local retrieval.
enum : uint8_t { kSourceByteCache = 1, kSourceByteNode = 2, kSourceByteExternal = 4 };
// QvrSmSource bits as the storage manager reports them.
enum : uint8_t { kSmCache = 0x01, kSmPrimary = 0x02, kSmSecondary = 0x04, kSmExternal = 0x10 };
// Storage-node status bit: the node is served locally.
constexpr uint32_t kNodeLocal = 0x01;
// The index-value text of the retrieval message stops growing past this.
constexpr size_t kFieldTextMax = 254;

// A function-local static is built on first use and its construction is thread-safe, so
// registration also works from another file's static initialiser.
std::mutex& retrievalOpsLock() {
  static std::mutex m;
  return m;
}
// Touch this table only while holding retrievalOpsLock(). It starts out value-initialised, which
// is why each request tests its operation for null before calling it.
QvrLocalRetrievalOps& retrievalOps() {
  static QvrLocalRetrievalOps ops{};
  return ops;
}

// The steady clock never runs backwards, so a change of the system time during a retrieval can't
// yield a negative duration.
double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Name, id and server of the node that served a local retrieval.
struct NodeInserts {
  // Both text pointers are borrowed from a node or point to a literal, so the inserts must be used
  // while the nodes still exist.
  const char* name;
  int id;
  const char* server;
};
// The bits are tested in a fixed order, cache, external, primary, secondary, and the first match
// wins. A source of 0x05 (cache and secondary) gives the name "-CACHE-" with the primary's id.
// Either node may be null.
NodeInserts nodeInserts(uint8_t source, const QvrStorageNodeInfo* primary, const QvrStorageNodeInfo* secondary) {
  const QvrStorageNodeInfo* node = nullptr;
  NodeInserts out{"-UNKNOWN-", primary != nullptr ? primary->nid : 0, "-LOCAL-"};
  if ((source & kSmCache) != 0) {
    out.name = "-CACHE-";
    node = primary;
  } else if ((source & kSmExternal) != 0) {
    out.name = "-EXTERNAL CACHE-";
    node = primary;
  } else if ((source & kSmPrimary) != 0 && primary != nullptr) {
    node = primary;
    out.name = primary->name;
  } else if ((source & kSmSecondary) != 0 && secondary != nullptr) {
    node = secondary;
    out.name = secondary->name;
    out.id = secondary->nid;
  } else {
    // Reached when no known bit is set or the node for the bit was not passed. The name stays
    // "-UNKNOWN-", while id and server still come from the primary if there is one.
    node = primary;
  }
  // The server text stays "-LOCAL-" unless a node was picked and its local status bit is clear.
  if (node != nullptr && (node->status & kNodeLocal) == 0) out.server = node->server;
  return out;
}

// The values of the logged fields, in field order, as the retrieval message
// lists them.
std::string loggedFieldsText(const QvrAppGroupInfo* group, const QvrDocRecord* doc) {
  std::string text;
  if (group == nullptr || doc == nullptr || doc->values == nullptr || group->fields == nullptr) return text;
  // The length is tested before a value is added, never after, so a value is not cut in two. With
  // 250 characters gathered, a 20-character value still goes in whole with its comma, giving 271,
  // and then the loop ends.
  for (uint16_t i = 0; i < group->fieldCount && text.size() <= kFieldTextMax; ++i) {
    const QvrAppGroupField& f = group->fields[i];
    if ((f.mask & QVR_AGF_MASK_LOGGED) == 0) continue;
    const QvrValue& v = doc->values[i];
    char buffer[64] = {};
    std::string one;
    switch (f.type) {
      case 'B': std::snprintf(buffer, sizeof buffer, "%" PRId64, v.b); one = buffer; break;
      case 'D': QvrOs_FormatC(buffer, sizeof buffer, "%.2f", v.d); one = buffer; break;
      case 'I': std::snprintf(buffer, sizeof buffer, "%ld", static_cast<long>(v.i)); one = buffer; break;
      case 'N': std::snprintf(buffer, sizeof buffer, "%hd", v.n); one = buffer; break;
      case 'S': one = std::string("'") + (v.s != nullptr ? v.s : "") + "'"; break;
      // A field of an unknown type is left out entirely. Since the comma is added further down, no
      // empty place remains in the list.
      default: continue;
    }
    if (!text.empty()) text += ',';
    text += one;
  }
  return text;
}

// A null group counts as no permission, so the answer is a refusal and not a failure.
QvrReqRc viewAllowed(const QvrAppGroupInfo* group) {
  return group != nullptr && (group->perm.docPerms & QVR_DOCPERM_VIEW) != 0 ? QVR_RC_OK : QVR_RC_REFUSED;
}

// Finds the nodes of the set by their ids and the session that serves them.
QvrReqRc chooseNodeSession(QvrSession* session, const QvrStorageSetInfo* set, uint16_t priNid, uint16_t secNid,
                           uint8_t* flags, QvrStorageNodeInfo** primary, QvrStorageNodeInfo** secondary,
                           QvrSession** chosen) {
  *primary = nullptr;
  *secondary = nullptr;
  *chosen = session;
  // Without a set both nodes stay null, and the session is then selected from the caller's session
  // and the flags alone.
  if (set != nullptr) {
    // A secondary id with bit 0x8000 asks for the primary's own secondary.
    const QvrReqRc rc = QvrReq_ChooseStorageNodes(set, priNid, static_cast<int16_t>(secNid), 0, primary, secondary);
    if (rc != QVR_RC_OK) return rc;
  }
  *chosen = QvrReq_SelectNodeSession(session, *primary, *secondary, flags);
  // Turning a null session into a failure here lets the callers use the chosen session after
  // QVR_RC_OK without testing it.
  if (*chosen == nullptr) return QVR_RC_FAILURE;
  return QVR_RC_OK;
}

}  // namespace

namespace ostrell::wire {

// Handing out a copy means the lock is not held while an operation runs, which may take long. A
// registration made meanwhile affects only later calls; the running one keeps the functions it
// fetched.
QvrLocalRetrievalOps localRetrieval() {
  std::lock_guard guard(retrievalOpsLock());
  return retrievalOps();
}

QvrReqRc localPartMissing(const char* what) {
  std::fprintf(stderr, "The local archive part \"%s\" is not available in this program.\n", what);
  return QVR_RC_FAILURE;
}

}  // namespace ostrell::wire

using ostrell::wire::inLocalCall;
using ostrell::wire::isLocal;
using ostrell::wire::kSourceFile;
using ostrell::wire::localPartMissing;
using ostrell::wire::localRetrieval;

extern "C" {

// The table is copied, so the caller's struct may go away afterwards. A null pointer empties the
// table, and local requests that need an operation from it then fail through localPartMissing.
void QvrReq_RegisterLocalRetrieval(const QvrLocalRetrievalOps* ops) {
  std::lock_guard guard(retrievalOpsLock());
  retrievalOps() = ops != nullptr ? *ops : QvrLocalRetrievalOps{};
}

QvrReqRc QvrReq_MapCmpRc(int rc) {
  if (rc == 0) return QVR_RC_OK;
  if (rc == 5) return QVR_RC_NO_MEMORY;
  return QVR_RC_FAILURE;
}

// ---- Documents --------------------------------------------------------------

QvrReqRc QvrReq_RetrieveDocument(QvrSession* session, QvrAppGroupInfo* group, QvrAppInfo* app,
                                 QvrStorageNodeInfo* node, QvrDocRecord* doc, QvrResourceInfo* res, char view,
                                 char compression, char notes, QvrDataFn data) {
  // The locator is required up front because the local path reads it again for the log message and
  // for the notes.
  if (session == nullptr || group == nullptr || doc == nullptr || doc->locator == nullptr) return QVR_RC_FAILURE;
  // Once this succeeds, each path has to leave through QvrReq_EndCall; when it fails, the function
  // returns without that call. The other requests below keep the same pairing.
  QvrReqRc rc = QvrReq_BeginCall(session);
  if (rc != QVR_RC_OK) return rc;
  if (!isLocal(session)) {
    rc = QvrComm_Request(session, kRetrieveDocument, group, app, node, doc, res, static_cast<int>(view),
                         static_cast<int>(compression), static_cast<int>(notes), data);
    return QvrReq_EndCall(session, rc);
  }
  // A return inside the lambda leaves only the lambda. Refusals and errors therefore become rc,
  // and QvrReq_EndCall still runs at the bottom.
  rc = inLocalCall(session, [&]() -> QvrReqRc {
    if (viewAllowed(group) != QVR_RC_OK) return QVR_RC_REFUSED;
    const QvrLocalRetrievalOps ops = localRetrieval();
    if (ops.retrieveDocument == nullptr) return localPartMissing("document delivery");
    const bool logging = (group->log & QVR_AGLOG_DOC_RETRIEVE) != 0;
    const auto start = std::chrono::steady_clock::now();
    uint8_t source = 0;
    QvrReqRc r = ops.retrieveDocument(session, group, app, node, doc, view, compression, res, &source, data);
    if (r != QVR_RC_OK) return r;
    // The storage manager's bits and the record's byte use different numbers: external is 0x10 in
    // the first and 4 in the second, where 0x04 means secondary. A source of 0x03 gives 1, since
    // cache is tested first; 0x04 gives 2, as does a source with no bit set.
    doc->source = (source & kSmCache) != 0      ? kSourceByteCache
                  : (source & kSmExternal) != 0 ? kSourceByteExternal
                                                : kSourceByteNode;
    if (logging) {
      const NodeInserts n = nodeInserts(source, node, nullptr);
      const std::string fields = loggedFieldsText(group, doc);
      // In the variable part each value follows a letter for its type, 'S' for text, 'I' for a
      // 32-bit integer, 'D' for a double, and 'V' ends the list. The casts keep each integer at
      // the width its letter announces.
      QvrReq_LogMessageWithData(session, QVR_MSG_APPLGROUP_DOC_GET, doc->locator, 'D', nullptr, 'S', group->name,
                                'I', static_cast<int32_t>(group->agid), 'S', app != nullptr ? app->name : "", 'I',
                                static_cast<int32_t>(app != nullptr ? app->aid : 0), 'S', n.name, 'I', n.id, 'S',
                                n.server, 'D', secondsSince(start), 'S', fields.c_str(), 'S', kSourceFile, 'I',
                                __LINE__, 'V');
    }
    return r;
  });
  // Only the local path gets here; a remote request carries the notes letter with it. The lookup
  // is made only when the locator's annot is neither 'Y' nor 'N', and its result replaces that of
  // the delivery.
  if (rc == QVR_RC_OK && notes == 'Y' && doc->locator->annot != 'Y' && doc->locator->annot != 'N') {
    rc = QvrReq_RetrieveNotes(QvrReq_ToLibrarySession(session), static_cast<int32_t>(group->agid), doc->locator,
                              nullptr);
  }
  return QvrReq_EndCall(session, rc);
}

// For one part of a large object, the record's locator is swapped for a local copy describing that
// part during the retrieval, then put back. The record must therefore not be used by another
// thread meanwhile.
QvrReqRc QvrReq_RetrieveDocFromNode(const QvrRetrieveDocCall* a) {
  if (a == nullptr || a->session == nullptr || a->doc == nullptr || a->doc->locator == nullptr) {
    return QVR_RC_FAILURE;
  }
  QvrDocLocator* own = a->doc->locator;
  QvrDocLocator part{};
  if (a->pageIndex != nullptr) {
    // Returning here is fine because the record's locator has not been swapped yet.
    const QvrReqRc rc = QvrReq_SelectLargeObjectPart(a->pageIndex, a->part, own, &part);
    if (rc != QVR_RC_OK) return rc;
    a->doc->locator = &part;
  }
  const QvrDocLocator* used = a->doc->locator;
  uint8_t flags = QVR_SOURCE_CACHE;
  QvrStorageNodeInfo* primary = nullptr;
  QvrStorageNodeInfo* secondary = nullptr;
  QvrSession* chosen = nullptr;
  QvrReqRc rc =
      chooseNodeSession(a->session, a->set, used->priNid, used->secNid, &flags, &primary, &secondary, &chosen);
  // A failed choice must not return at once, because the code below still has to restore the
  // locator.
  if (rc == QVR_RC_OK) {
    rc = QvrReq_RetrieveDocument(chosen, a->group, a->app, primary, a->doc, a->res, a->view, a->compression, a->notes,
                                 a->data);
    // The cancel state is cleared on the caller's session, which may differ from the chosen one
    // that did the work.
    QvrReq_ClearCancel(a->session);
  }
  // The retrieval worked on the copy, so an annot value it set would be lost unless carried back.
  // The pointer must be restored as well, since the copy ends with this function.
  if (a->pageIndex != nullptr) {
    own->annot = part.annot;
    a->doc->locator = own;
  }
  return rc;
}

// The search is bounded by the field size, so a name that fills the field without a terminator is
// not read past its end.
int QvrReq_IsLargeObject(const QvrDocLocator* locator) {
  if (locator == nullptr) return 0;
  return std::memchr(locator->objName, '$', strnlen(locator->objName, sizeof locator->objName)) != nullptr ? 1 : 0;
}

QvrReqRc QvrReq_SelectLargeObjectPart(const QvrPageIndex* index, uint32_t n, const QvrDocLocator* locator,
                                      QvrDocLocator* out) {
  // Parts are counted from 1 while the index counts from 0: n = 1 reads entry 0. Zero is rejected
  // first because n - 1 would wrap round to the largest 32-bit value.
  if (index == nullptr || locator == nullptr || out == nullptr || n == 0) return QVR_RC_FAILURE;
  const QvrPagePart* entry = QvrReq_PageIndexPart(index, n - 1);
  if (entry == nullptr) return QVR_RC_NOT_FOUND;
  *out = *locator;
  // The part's range goes into compOff and compLen, and off and len are cleared. Everything else
  // is as copied from the locator, including the node ids, so the part is looked for on the same
  // nodes.
  out->off = 0;
  out->len = 0;
  out->compOff = entry->offset;
  out->compLen = entry->length;
  // The name field holds 11 characters and its terminator: the two suffix
  // characters and the end go in only where they fit.
  const size_t room = sizeof out->objName - 1;
  const size_t used = strnlen(out->objName, sizeof out->objName);
  // The first letter among the first eight characters fixes the place: the suffix starts three
  // positions after it and the name ends behind it. With "5FAAA" and suffix "BC" the letter is at
  // 1, so positions 4 and 5 are written and the result is "5FAABC". Without such a letter the name
  // stays as copied.
  for (size_t p = 0; p < 8 && p < used; ++p) {
    // The cast is needed because isalpha is undefined for negative values, which a plain char may
    // hold.
    if (!std::isalpha(static_cast<unsigned char>(out->objName[p]))) continue;
    size_t at = p + 3;
    for (size_t k = 0; k < 2 && at < room; ++k, ++at) out->objName[at] = entry->suffix[k];
    out->objName[at < room ? at : room] = '\0';
    break;
  }
  // Terminates the name also when no letter was found and the copied field was full.
  out->objName[room] = '\0';
  return QVR_RC_OK;
}

// ---- Resources -------------------------------------------------------------

QvrReqRc QvrReq_RetrieveResource(QvrSession* session, QvrAppGroupInfo* group, QvrStorageNodeInfo* node,
                                 char compression, QvrResourceInfo* res, QvrDataFn data) {
  if (session == nullptr || group == nullptr || res == nullptr) return QVR_RC_FAILURE;
  QvrReqRc rc = QvrReq_BeginCall(session);
  if (rc != QVR_RC_OK) return rc;
  if (!isLocal(session)) {
    rc = QvrComm_Request(session, kRetrieveResource, group, node, static_cast<int>(compression), res, data);
    return QvrReq_EndCall(session, rc);
  }
  // Follows the same steps as the local document retrieval, but the source is used only for the
  // log message and not stored in the resource.
  rc = inLocalCall(session, [&]() -> QvrReqRc {
    if (viewAllowed(group) != QVR_RC_OK) return QVR_RC_REFUSED;
    const QvrLocalRetrievalOps ops = localRetrieval();
    if (ops.retrieveResource == nullptr) return localPartMissing("resource delivery");
    const auto start = std::chrono::steady_clock::now();
    uint8_t source = 0;
    const QvrReqRc r = ops.retrieveResource(session, group, node, compression, res, &source, data);
    if (r == QVR_RC_OK && (group->log & QVR_AGLOG_DOC_RETRIEVE) != 0) {
      // The logging call takes a locator, and a resource has none, so an otherwise zeroed one
      // carries just the resource id.
      QvrDocLocator attached{};
      attached.rid = res->rid;
      const NodeInserts n = nodeInserts(source, node, nullptr);
      QvrReq_LogMessageWithData(session, QVR_MSG_APPLGROUP_RES_GET, &attached, 'D', nullptr, 'S', group->name, 'I',
                                static_cast<int32_t>(group->agid), 'S', n.name, 'I', n.id, 'S', n.server, 'D',
                                secondsSince(start), 'S', kSourceFile, 'I', __LINE__, 'V');
    }
    return r;
  });
  return QvrReq_EndCall(session, rc);
}

QvrReqRc QvrReq_RetrieveResourceFromNode(QvrSession* session, QvrAppGroupInfo* group, QvrStorageSetInfo* set,
                                         char compression, QvrResourceInfo* res, QvrDataFn data) {
  // The group is not tested here; QvrReq_RetrieveResource refuses a null one after the session has
  // been chosen.
  if (session == nullptr || res == nullptr) return QVR_RC_FAILURE;
  uint8_t flags = QVR_SOURCE_CACHE;
  QvrStorageNodeInfo* primary = nullptr;
  QvrStorageNodeInfo* secondary = nullptr;
  QvrSession* chosen = nullptr;
  // The node ids come from the resource itself, so they must be filled in before this call.
  QvrReqRc rc = chooseNodeSession(session, set, res->priNid, res->secNid, &flags, &primary, &secondary, &chosen);
  if (rc != QVR_RC_OK) return rc;
  rc = QvrReq_RetrieveResource(chosen, group, primary, compression, res, data);
  QvrReq_ClearCancel(session);
  return rc;
}

// On success the caller owns the record in *out and releases it with QvrReq_FreeResourceInfo. On
// any failure with a non-null out, *out is null.
QvrReqRc QvrReq_GetResourceInfo(QvrSession* session, int32_t agid, int32_t rid, QvrResourceInfo** out) {
  if (out == nullptr) return QVR_RC_FAILURE;
  *out = nullptr;
  if (session == nullptr) return QVR_RC_FAILURE;
  QvrReqRc rc = QvrReq_BeginCall(session);
  if (rc != QVR_RC_OK) return rc;
  if (!isLocal(session)) {
    rc = QvrComm_Request(session, kGetResourceInfo, static_cast<uint32_t>(agid), static_cast<uint32_t>(rid), out);
    // A failed request may still have left a record behind; it is freed here so that the caller
    // never receives one along with an error.
    if (rc != QVR_RC_OK && *out != nullptr) {
      QvrReq_FreeResourceInfo(*out);
      *out = nullptr;
    }
    return QvrReq_EndCall(session, rc);
  }
  rc = inLocalCall(session, [&]() -> QvrReqRc {
    const QvrLocalRetrievalOps ops = localRetrieval();
    if (ops.getResource == nullptr) return localPartMissing("resource table");
    // The record must start zeroed: if getResource fails halfway, QvrReq_FreeResourceInfo walks
    // its pointers, and those not yet filled have to be null. It also must come from the C
    // allocator, since std::free releases it.
    auto* record = static_cast<QvrResourceInfo*>(std::calloc(1, sizeof(QvrResourceInfo)));
    if (record == nullptr) return QVR_RC_NO_MEMORY;
    const QvrReqRc r = ops.getResource(session, agid, rid, record);
    if (r != QVR_RC_OK) {
      QvrReq_FreeResourceInfo(record);
      return r;
    }
    *out = record;
    return r;
  });
  return QvrReq_EndCall(session, rc);
}

void QvrReq_FreeResourceInfo(QvrResourceInfo* res) {
  if (res == nullptr) return;
  // The contents go first, because the pointers to them live in the struct that the next line
  // frees.
  QvrXdr_Free(QvrXdr_ResourceInfo, res);
  std::free(res);
}

// ---- Storage objects ------------------------------------------------------------

QvrReqRc QvrReq_StoreObject(QvrStoreObjectCall* a) {
  if (a == nullptr || a->session == nullptr || a->group == nullptr || a->objectName == nullptr) {
    return QVR_RC_FAILURE;
  }
  QvrSession* session = a->session;
  QvrReqRc rc = QvrReq_BeginCall(session);
  if (rc != QVR_RC_OK) return rc;
  if (!isLocal(session)) {
    // The 64-bit value travels as two 32-bit halves, low half first: 0x100000002 is sent as 2 and
    // then 1. The unsigned type keeps sign bits out of the shift.
    const auto value = static_cast<uint64_t>(a->value);
    rc = QvrComm_Request(session, kStoreObject, a->group, a->primary, a->secondary, static_cast<int>(a->targets),
                         a->objectName, static_cast<int>(a->option1), static_cast<int>(a->option2),
                         static_cast<uint32_t>(value), static_cast<uint32_t>(value >> 32), a->stored, a->read);
    return QvrReq_EndCall(session, rc);
  }
  rc = inLocalCall(session, [&]() -> QvrReqRc {
    if ((a->group->perm.docPerms & QVR_DOCPERM_STORE) == 0) return QVR_RC_REFUSED;
    const QvrLocalRetrievalOps ops = localRetrieval();
    if (ops.storeObject == nullptr) return localPartMissing("object store");
    const auto start = std::chrono::steady_clock::now();
    uint32_t stored = 0;
    // The operation works on a copy of the targets and may change it. The caller's field is
    // updated only after success, and only on the local path.
    uint8_t targets = a->targets;
    const QvrReqRc r = ops.storeObject(session, a->group, a->primary, a->secondary, &targets, a->objectName,
                                      a->option1, a->option2, a->value, &stored, a->read);
    // Written before the result is tested, so the caller gets the count after a failure too; it is
    // 0 if the operation set nothing.
    if (a->stored != nullptr) *a->stored = stored;
    if (r != QVR_RC_OK) return r;
    a->targets = targets;
    if ((a->group->log & QVR_AGLOG_OBJ_STORE) != 0) {
      // One message is logged per target reached, and only the first carries the elapsed time, so
      // adding up the messages does not count it twice. Targets 0x03 give a message for the
      // primary with the time, then one for the cache with 0.0.
      const uint8_t order[3] = {kSmPrimary, kSmSecondary, kSmCache};
      bool first = true;
      for (uint8_t bit : order) {
        if ((targets & bit) == 0) continue;
        // Passing the single bit and not the whole mask matters: with the cache bit set in a mask,
        // nodeInserts would name the cache every time.
        const NodeInserts n = nodeInserts(bit, a->primary, a->secondary);
        QvrReq_LogMessage(session, QVR_MSG_APPLGROUP_OBJ_STORE, 'S', a->group->name, 'I',
                          static_cast<int32_t>(a->group->agid), 'S', n.name, 'I', n.id, 'S', n.server, 'S',
                          a->objectName, 'D', first ? secondsSince(start) : 0.0, 'S', kSourceFile, 'I', __LINE__,
                          'V');
        first = false;
      }
    }
    return r;
  });
  return QvrReq_EndCall(session, rc);
}

QvrReqRc QvrReq_RetrieveObjectData(const QvrObjectDataCall* a) {
  if (a == nullptr || a->session == nullptr || a->group == nullptr || a->objectName == nullptr) {
    return QVR_RC_FAILURE;
  }
  QvrSession* session = a->session;
  // The source byte is both input and output. If the caller gives none, this stand-by allows all
  // four sources and takes whatever the operation writes back.
  uint8_t dummy = QVR_SOURCE_CACHE | QVR_SOURCE_PRIMARY | QVR_SOURCE_SECONDARY | QVR_SOURCE_EXTERNAL;
  uint8_t* source = a->source != nullptr ? a->source : &dummy;
  QvrReqRc rc = QvrReq_BeginCall(session);
  if (rc != QVR_RC_OK) return rc;
  if (!isLocal(session)) {
    // The source goes out by value here, so on a remote session the caller's byte keeps what it
    // held.
    rc = QvrComm_Request(session, kRetrieveObject, a->group, a->primary, a->secondary, static_cast<int>(*source),
                         a->objectName, a->offset, a->length, a->data);
    return QvrReq_EndCall(session, rc);
  }
  rc = inLocalCall(session, [&]() -> QvrReqRc {
    if (viewAllowed(a->group) != QVR_RC_OK) return QVR_RC_REFUSED;
    const QvrLocalRetrievalOps ops = localRetrieval();
    if (ops.retrieveObject == nullptr) return localPartMissing("object retrieval");
    const auto start = std::chrono::steady_clock::now();
    const QvrReqRc r = ops.retrieveObject(session, a->group, a->primary, a->secondary, source, nullptr,
                                          a->objectName, nullptr, a->offset, a->length, a->data);
    if (r == QVR_RC_OK && (a->group->log & QVR_AGLOG_OBJ_RETRIEVE) != 0) {
      // Read after the operation, so the message reflects the source byte as the operation left
      // it.
      const NodeInserts n = nodeInserts(*source, a->primary, a->secondary);
      QvrReq_LogMessage(session, QVR_MSG_APPLGROUP_OBJ_RETRIEVE, 'S', a->group->name, 'I',
                        static_cast<int32_t>(a->group->agid), 'S', a->objectName, 'S', n.name, 'I', n.id, 'S',
                        n.server, 'B', static_cast<int64_t>(a->offset), 'B', static_cast<int64_t>(a->length), 'D',
                        secondsSince(start), 'S', kSourceFile, 'I', __LINE__, 'V');
    }
    return r;
  });
  return QvrReq_EndCall(session, rc);
}

QvrReqRc QvrReq_RetrieveObjectDataFromNode(const QvrObjectDataCall* a) {
  if (a == nullptr || a->session == nullptr) return QVR_RC_FAILURE;
  // Without a source byte from the caller the flags start at 0. The all-sources default of
  // QvrReq_RetrieveObjectData does not apply on this path, because b.source is always set below.
  uint8_t flags = a->source != nullptr ? *a->source : 0;
  // The caller's struct is const, so nodes, session and source are filled into a copy; the
  // remaining fields pass through unchanged.
  QvrObjectDataCall b = *a;
  QvrSession* chosen = nullptr;
  QvrReqRc rc = chooseNodeSession(a->session, a->set, a->priNid, a->secNid, &flags, &b.primary, &b.secondary, &chosen);
  if (rc != QVR_RC_OK) return rc;
  b.session = chosen;
  b.source = &flags;
  rc = QvrReq_RetrieveObjectData(&b);
  // Copied back whether or not the retrieval worked, but not when choosing the session failed, as
  // that has already returned.
  if (a->source != nullptr) *a->source = flags;
  QvrReq_ClearCancel(a->session);
  return rc;
}

QvrReqRc QvrReq_LocateObject(const QvrLocateCall* a) {
  if (a == nullptr || a->session == nullptr || a->group == nullptr || a->located == nullptr) return QVR_RC_FAILURE;
  QvrSession* session = a->session;
  // Cleared before the call begins, so a later failure can't leave an old pointer for the caller
  // to read.
  if (a->locationText != nullptr) *a->locationText = nullptr;
  QvrReqRc rc = QvrReq_BeginCall(session);
  if (rc != QVR_RC_OK) return rc;
  if (!isLocal(session)) {
    // A missing object name is sent as empty text, while the local operation below receives the
    // null pointer itself.
    rc = QvrComm_Request(session, kLocateObject, a->group, a->primary, a->secondary, static_cast<int>(a->sources),
                         a->doc, a->objectName != nullptr ? a->objectName : "", a->offset, a->length, a->located,
                         a->locationText);
    return QvrReq_EndCall(session, rc);
  }
  rc = inLocalCall(session, [&]() -> QvrReqRc {
    if (viewAllowed(a->group) != QVR_RC_OK) return QVR_RC_REFUSED;
    const QvrLocalRetrievalOps ops = localRetrieval();
    if (ops.locateObject == nullptr) return localPartMissing("object location");
    return ops.locateObject(session, a->group, a->primary, a->doc, a->sources,
                            a->doc != nullptr ? a->doc->locator : nullptr, a->objectName, a->offset, a->length,
                            a->located, a->locationText);
  });
  return QvrReq_EndCall(session, rc);
}

QvrReqRc QvrReq_LocateObjectFromNode(const QvrLocateCall* a) {
  if (a == nullptr || a->session == nullptr) return QVR_RC_FAILURE;
  // The selection gets the address of the copy's sources, so any change it makes reaches
  // QvrReq_LocateObject but not the caller's struct.
  QvrLocateCall b = *a;
  QvrSession* chosen = nullptr;
  QvrReqRc rc =
      chooseNodeSession(a->session, a->set, a->priNid, a->secNid, &b.sources, &b.primary, &b.secondary, &chosen);
  if (rc != QVR_RC_OK) return rc;
  b.session = chosen;
  rc = QvrReq_LocateObject(&b);
  QvrReq_ClearCancel(a->session);
  return rc;
}

}  // extern "C"

// ---- Locators and document records ---------------------------------------------

namespace {

// Texts compare by the locale's collation, as the server's lists sort them.
bool sameText(const char* a, const char* b) { return std::strcoll(a, b) == 0; }

// The copy is always terminated, which strcoll needs, even when the name fills its whole field.
std::string nameOf(const QvrDocLocator* l) { return std::string(l->objName, strnlen(l->objName, sizeof l->objName)); }

}  // namespace

extern "C" {

// The answer is 0 for equal and 1 for different, with no order implied, so it can't serve as a
// sort comparison. Any null argument counts as different, even when both sides are null.
int QvrReq_CompareLocators(const QvrAppGroupInfo* ga, const QvrDocLocator* a, const QvrAppGroupInfo* gb,
                           const QvrDocLocator* b) {
  if (ga == nullptr || gb == nullptr || a == nullptr || b == nullptr) return 1;
  if (ga->agid != gb->agid || a->off != b->off || a->len != b->len || a->compOff != b->compOff ||
      a->compLen != b->compLen) {
    return 1;
  }
  return sameText(nameOf(a).c_str(), nameOf(b).c_str()) ? 0 : 1;
}

int QvrReq_CompareHitRecords(const QvrAppGroupInfo* ga, const QvrDocRecord* a, const QvrAppGroupInfo* gb,
                             const QvrDocRecord* b) {
  // The locator comparison also rejects null groups and differing group ids. That is why ga can be
  // read afterwards without a test and its field list serves for both records.
  if (a == nullptr || b == nullptr || QvrReq_CompareLocators(ga, a->locator, gb, b->locator) != 0) return 1;
  // A group without fields needs no values, so null value arrays are accepted when the count is 0.
  if (ga->fieldCount != 0 && (a->values == nullptr || b->values == nullptr || ga->fields == nullptr)) return 1;
  for (uint16_t i = 0; i < ga->fieldCount; ++i) {
    const QvrValue& x = a->values[i];
    const QvrValue& y = b->values[i];
    switch (ga->fields[i].type) {
      case 'B':
        // The two halves together cover all 64 bits.
        if (static_cast<uint32_t>(x.b) != static_cast<uint32_t>(y.b) || (x.b >> 32) != (y.b >> 32)) return 1;
        break;
      case 'D':
        // The comparison is exact, with no tolerance. A NaN differs even from itself, so a record
        // holding one never equals its own copy.
        if (x.d != y.d) return 1;
        break;
      case 'I':
        if (x.i != y.i) return 1;
        break;
      case 'N':
        if (x.n != y.n) return 1;
        break;
      case 'S':
        // A null text and an empty one are different; two nulls are equal.
        if ((x.s == nullptr) != (y.s == nullptr)) return 1;
        if (x.s != nullptr && !sameText(x.s, y.s)) return 1;
        break;
      default:
        // Values of an unknown type can't be compared, so the records count as different.
        return 1;
    }
  }
  return 0;
}

// How the record was made decides how it is released: a wire record goes to the XDR code, an arena
// record back to its arena, and any other to std::free. In each case the caller's pointer is not
// cleared and must not be used again.
void QvrReq_FreeHitValues(const QvrAppGroupInfo* group, QvrDocRecord* doc) {
  if (doc == nullptr) return;
  if (doc->kind == QVR_DOC_KIND_WIRE) {
    QvrXdr_FreeHitRecord(group, &doc);
    return;
  }
  if (doc->locator != nullptr) {
    // This text is a separate heap block, so it has to be freed before the record is handed back,
    // while the locator can still be reached.
    std::free(doc->locator->objText);
    doc->locator->objText = nullptr;
  }
  // A true answer means the arena has dealt with the record. It must not reach std::free then,
  // since it was not allocated as a block of its own.
  if (ostrell::wire::releaseArenaRecord(doc)) return;  // a hit list's record
  std::free(doc);
}

}  // extern "C"
