// Document store (96), delete (55) and index update (56): the request for a
// remote session, the server's work on the local archive for a local one;
// the source description and the logged fields of their messages.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "tav/cs/os/qvros.h"
#include "tav/cs/rt/qvrmsg.h"
#include "tav/cs/rt/qvrreport.h"
#include "tav/cs/rt/qvrsrv.h"
#include "tav/cs/rt/qvrtime.h"
#include "tav/cs/wire/qvrcatreq.h"
#include "tav/cs/wire/qvrlocalreq.h"
#include "tav/cs/wire/qvrretrieve.h"
#include "tav/cs/wire/qvrsyslog.h"
#include "tav/cs/wire/qvrsysreq.h"
#include "tav/cs/wire/query_internal.h"

namespace ostrell::wire::query {
namespace {

enum StoreRequestCode : int32_t { kDeleteDocument = 55, kUpdateDocIndex = 56, kStoreDocument = 96 };

// Object store targets of a document whose data start a new load object:
// cache, primary and secondary node, and the dated cache copy.
constexpr uint8_t kNewObjectTargets = 0x0f;
// The source of an append to the current load object: the cache.
constexpr uint8_t kAppendSource = 0x01;
// Logged fields stop growing once the text passes this.
constexpr size_t kLoggedFieldsMax = 254;

std::mutex& queryOpsLock() {
  static std::mutex m;
  return m;
}
QvrLocalQueryOps& queryOps() {
  static QvrLocalQueryOps ops{};
  return ops;
}

// The value of a field widened to 64 bits by the width of its TYPE.
int64_t widthOfType(char type, const QvrValue& v) {
  switch (type) {
    case 'B': return v.b;
    case 'I': return v.i;
    default: return v.n;
  }
}

// The locator's data goes to a producer of the session's callback cookie.
QvrReqRc storeData(QvrSession* s, QvrAppGroupInfo* group, QvrStorageNodeInfo* primary,
                   QvrStorageNodeInfo* secondary, QvrDocLocator* locator, int64_t segmentDate, char kind,
                   uint8_t compression, QvrProducerFn producer) {
  const QvrLocalQueryOps ops = QvrReq_LocalQuery();
  if (ops.appendToLoadObject == nullptr) return QvrReq_LocalPartMissing("the load object store");
  const char type = static_cast<char>(compression);
  QvrReqRc rc = ops.appendToLoadObject(s, group, primary, secondary, locator, kind, type, segmentDate, producer);
  if (rc == QVR_RC_OK) {
    if ((group->log & QVR_AGLOG_OBJ_APPEND) != 0) {
      QvrSourceDescription d{};
      QvrReq_DescribeSource(s, primary, secondary, kAppendSource, &d);
      char object[sizeof locator->objName + 1] = {};
      copyText(object, locator->objName, sizeof locator->objName);
      QvrReq_LogMessage(s, QVR_MSG_APPLGROUP_OBJ_STORE_APPEND, 'S', group->name, 'I',
                        static_cast<int32_t>(group->agid), 'S', d.name, 'I', static_cast<int32_t>(d.nid), 'S',
                        d.server, 'S', object, 'I', static_cast<int32_t>(locator->compOff), 'I',
                        static_cast<int32_t>(locator->compLen), 'S', kSourceFile, 'I', int32_t{7913}, 'V');
    }
    return rc;
  }
  if (rc != QVR_RC_NOT_FOUND) return rc;

  // No load object is open: the document starts one of its own.
  char loadId[QVR_REQ_LOAD_ID_SIZE] = {};
  rc = QvrReq_NextLoadId(QvrReq_ToLibrarySession(s), static_cast<int32_t>(group->agid), loadId);
  if (rc != QVR_RC_OK) return rc;
  uint32_t stored = 0;
  QvrStoreObjectCall call{s, group, primary, secondary, kNewObjectTargets, loadId, kind, type, segmentDate,
                          &stored, producer};
  rc = QvrReq_StoreObject(&call);
  if (rc != QVR_RC_OK) return rc;
  std::memset(locator->objName, 0, sizeof locator->objName);
  std::memcpy(locator->objName, loadId, strnlen(loadId, sizeof locator->objName - 1));
  locator->off = 0;
  locator->len = 0;
  locator->compOff = 0;
  locator->compLen = stored;
  locator->compType = type;
  locator->priNid = primary != nullptr ? static_cast<uint16_t>(primary->nid) : 0;
  locator->secNid = secondary != nullptr ? static_cast<uint16_t>(secondary->nid) : 0;
  return QVR_RC_OK;
}

// The index row of one stored document: a one-row load with a load record
// of its own.
QvrReqRc storeRow(QvrSession* s, QvrAppGroupInfo* group, QvrValue* values, QvrDocLocator* locator,
                  int64_t segmentDate) {
  QvrLoadInfo load{};
  load.number = group->agid;
  load.short1 = static_cast<int16_t>(locator->priNid);
  load.short2 = static_cast<int16_t>(locator->secNid);
  std::memcpy(load.loadId, locator->objName, std::min(sizeof load.loadId, sizeof locator->objName));
  const int field = [&] {
    for (uint16_t i = 0; group->fields != nullptr && i < group->fieldCount; ++i) {
      if ((group->fields[i].mask & QVR_AGF_MASK_SEGMENT_DATE) != 0) return static_cast<int>(i);
    }
    return -1;
  }();
  int64_t rowDate = segmentDate;
  if (field >= 0) {
    const QvrValue& v = values[field];
    const char type = group->fields[field].type;
    rowDate = type == 'N' ? v.n : type == 'I' ? v.i : v.b;
  }
  load.long1 = rowDate;
  load.long2 = rowDate;
  load.long3 = segmentDate;
  QvrDocChain row{};
  row.doc.values = values;
  row.doc.locator = locator;
  QvrSegmentInfo segment{};
  uint32_t rows = 0;
  const QvrOptionFlags2 before = QvrReq_SetOption2Bits(s, QVR_OPT2_SINGLE_STORE);
  const QvrReqRc rc = QvrReq_LoadIndexRows(s, group, &row, nullptr, &segment, &load, &rows);
  if ((before & QVR_OPT2_SINGLE_STORE) == 0) QvrReq_ClearOption2Bits(s, QVR_OPT2_SINGLE_STORE);
  return rc;
}

// Finds the one segment that holds the document: 0, 11 none, 6 more than one.
QvrReqRc documentSegment(QvrSession* s, const QvrAppGroupInfo* group, const QvrDocRecord* doc,
                         QvrSegmentInfo* out) {
  QvrQueryField selection{};
  copyText(selection.name, doc->docText, sizeof doc->docText);
  selection.type = 'B';
  selection.value1.b = -1;
  selection.value2.b = -1;
  QvrSegmentInfo* list = nullptr;
  uint32_t count = 0;
  QvrReqRc rc = QvrReq_ListSegmentsLocal(s, group, &selection, &list, &count);
  if (rc == QVR_RC_OK) {
    if (count == 0) {
      rc = QVR_RC_NOT_FOUND;
    } else if (count > 1) {
      rc = QVR_RC_FAILURE;
    } else {
      *out = list[0];
    }
  }
  std::free(list);
  return rc;
}

enum class Change { Delete, Update };

// The local delete and index update up to their message.
QvrReqRc changeLocally(QvrSession* s, QvrAppGroupInfo* group, QvrDocRecord* doc, QvrDocRecord* newDoc,
                       Change change) {
  const uint16_t needed = change == Change::Delete ? QVR_DOCPERM_DELETE : QVR_DOCPERM_UPDATE;
  if ((group->perm.docPerms & needed) == 0) return QVR_RC_REFUSED;
  QvrReqRc rc = inLocalCall(s, [&]() -> QvrReqRc {
    QvrSegmentInfo segment{};
    QvrReqRc r = documentSegment(s, group, doc, &segment);
    if (r != QVR_RC_OK) return r;
    if ((segment.mask & QVR_SEGMENT_OFF_LINE) != 0) {
      QvrReq_LogMessage(s, QVR_MSG_SEGMENT_NOT_AVAILABLE, 'S', group->name, 'I', static_cast<int32_t>(group->agid),
                        'S', segment.name, 'S', kSourceFile, 'I',
                        change == Change::Delete ? int32_t{8279} : int32_t{8403}, 'V');
      return QVR_RC_NOT_AVAILABLE;
    }
    segment.lastUpdate = nowUtc();
    const QvrLocalQueryOps ops = QvrReq_LocalQuery();
    if (change == Change::Delete) {
      // The local archive keeps every row it loaded: nothing can be removed.
      return QVR_RC_FAILURE;
    }
    if (ops.rewriteRow == nullptr) {
      // A row's values are also keys of the segment's index members, and
      // the segment files offer no way to replace a key: rewriting the
      // record alone would leave searches finding the old values.
      std::fprintf(stderr, "qvr request layer: the local archive cannot change the index values of a document\n");
      return QVR_RC_FAILURE;
    }
    r = ops.rewriteRow(s, group, &segment, doc, newDoc);
    if (r != QVR_RC_OK) return r;
    if (ops.updateSegment == nullptr) return QvrReq_LocalPartMissing("the local segment bookkeeping");
    // The counters are written as a whole: one more updated row.
    return ops.updateSegment(s, &segment, 0, segment.updRows + 1, 0);
  });
  if (rc != QVR_RC_OK) return rc;
  char fields[QVR_LOGGED_FIELDS_SIZE];
  if (change == Change::Update && (group->log & QVR_AGLOG_DOC_UPDATE) != 0) {
    char updated[QVR_LOGGED_FIELDS_SIZE];
    QvrReq_FormatLoggedFields(group, doc, fields);
    QvrReq_FormatLoggedFields(group, newDoc, updated);
    rc = QvrReq_LogMessageWithData(s, QVR_MSG_APPLGROUP_DOC_UPDATE, doc->locator, 'D', nullptr, 'S', group->name,
                                   'I', static_cast<int32_t>(group->agid), 'S', fields, 'S', updated, 'S',
                                   kSourceFile, 'I', int32_t{8448}, 'V');
  }
  return rc;
}

// The System Log set read again, its nodes with sessions of their own: a
// byte copy of a node session would share the original's connection.
QvrStorageSetInfo* cloneSystemLogSet(QvrSession* session, const QvrStorageSetInfo* set) {
  if (session == nullptr || set == nullptr) return nullptr;
  void* cookie = session->callbackCookie;
  session->callbackCookie = session;
  QvrStorageSetInfo* copy = nullptr;
  const QvrReqRc rc = QvrReq_GetStorageSet(session, set->sid, &QvrSrv_ReloadIfOtherServer, &copy);
  session->callbackCookie = cookie;
  if (rc != QVR_RC_OK) {
    QvrReq_FreeStorageSet(copy);
    return nullptr;
  }
  return copy;
}

}  // namespace

bool isSystemLogGroup(const QvrAppGroupInfo* group) {
  return group != nullptr && std::strncmp(group->name, QVR_SYSTEM_LOG_GROUP, sizeof group->name) == 0;
}

int segmentDateField(const QvrAppGroupInfo* group) {
  for (uint16_t i = 0; group != nullptr && group->fields != nullptr && i < group->fieldCount; ++i) {
    const uint16_t mask = group->fields[i].mask;
    if ((mask & QVR_AGF_MASK_SEGMENT_DATE) != 0 && (mask & QVR_AGF_MASK_INDEXED) != 0) return i;
  }
  return -1;
}

int64_t nowUtc() { return QvrTime_Now(QVR_DATE_UTC); }

}  // namespace ostrell::wire::query

using ostrell::wire::copyText;
using ostrell::wire::isLocal;
using ostrell::wire::query::Change;
using ostrell::wire::query::changeLocally;
using ostrell::wire::query::cloneSystemLogSet;
using ostrell::wire::query::kDeleteDocument;
using ostrell::wire::query::kLoggedFieldsMax;
using ostrell::wire::query::kStoreDocument;
using ostrell::wire::query::kUpdateDocIndex;
using ostrell::wire::query::queryOps;
using ostrell::wire::query::queryOpsLock;
using ostrell::wire::query::storeData;
using ostrell::wire::query::storeRow;
using ostrell::wire::query::widthOfType;

extern "C" {

int64_t QvrReq_SegmentDateOfRow(const QvrAppGroupInfo* group, const QvrValue* values) {
  for (uint16_t i = 0; group != nullptr && values != nullptr && group->fields != nullptr && i < group->fieldCount;
       ++i) {
    const QvrAppGroupField& f = group->fields[i];
    if ((f.mask & QVR_AGF_MASK_SEGMENT_DATE) == 0) continue;
    // A 'B' date is a full 64-bit value: reading fewer bits would fold
    // dates of different centuries onto each other.
    const int64_t value = widthOfType(f.type, values[i]);
    const char qual = f.qual;
    if (qual == QVR_DATE_LOCAL || qual == QVR_DATE_TIME || qual == QVR_DATE_UTC) {
      return QvrTime_ConvertValue(value, qual, QVR_DATE_DAY);
    }
    return value;
  }
  return QvrTime_Now(QVR_DATE_DAY);
}

QvrReqRc QvrReq_StoreDocument(QvrSession* session, QvrAppGroupInfo* group, QvrStorageSetInfo* set, QvrValue* values,
                              QvrDocLocator* locator, char kind, uint8_t compression, QvrProducerFn producer) {
  if (session == nullptr || group == nullptr) return QVR_RC_FAILURE;
  QvrDocLocator own{};
  QvrDocLocator* target = locator != nullptr ? locator : &own;
  if (producer != nullptr && locator != nullptr) {
    std::free(locator->objText);
    *locator = QvrDocLocator{};
  }
  target->annot = group->annType == 'Y' ? 'N' : 'U';
  const int64_t segmentDate = QvrReq_SegmentDateOfRow(group, values);
  if (group->dbSeg == 'S' || group->expireType == 'L') {
    QvrReq_ClearCancel(session);
    return QVR_RC_FAILURE;
  }
  QvrReqRc rc = QVR_RC_OK;
  bool rowStored = false;
  if (producer != nullptr) {
    QvrStorageNodeInfo* primary = nullptr;
    QvrStorageNodeInfo* secondary = nullptr;
    // A group without a storage set keeps its data in the cache alone.
    if (set != nullptr) rc = QvrReq_ChooseStorageNodes(set, 0, -1, 1, &primary, &secondary);
    if (rc == QVR_RC_OK) {
      uint8_t source = QVR_SOURCE_CACHE;
      QvrSession* serving = QvrReq_SelectNodeSession(session, primary, secondary, &source);
      if (serving == nullptr) {
        rc = QVR_RC_FAILURE;
      } else {
        const bool itself = serving == session;
        rc = QvrReq_StoreDocData(serving, group, primary, secondary, itself ? values : nullptr, target, segmentDate,
                                 kind, compression, producer);
        rowStored = itself;
      }
    }
    if (rc != QVR_RC_OK) rowStored = true;
  }
  if (!rowStored) {
    rc = QvrReq_StoreDocData(session, group, nullptr, nullptr, values, target, segmentDate, kind, compression,
                             nullptr);
  }
  std::free(own.objText);
  QvrReq_ClearCancel(session);
  return rc;
}

QvrReqRc QvrReq_StoreDocData(QvrSession* session, QvrAppGroupInfo* group, QvrStorageNodeInfo* primary,
                             QvrStorageNodeInfo* secondary, QvrValue* values, QvrDocLocator* locator,
                             int64_t segmentDate, char kind, uint8_t compression, QvrProducerFn producer) {
  if (session == nullptr || group == nullptr || locator == nullptr) return QVR_RC_FAILURE;
  // A message raised while a System Log message is being stored is stored
  // too: the storing mark becomes the nested mark for the time of the store.
  const QvrOptionFlags options = QvrReq_GetOptionBits(session);
  const bool swapped = (options & QVR_OPT_SYSLOG_STORING) != 0 && (options & QVR_OPT_SYSLOG_NESTED) == 0;
  if (swapped) {
    QvrReq_SetOptionBits(session, QVR_OPT_SYSLOG_NESTED);
    QvrReq_ClearOptionBits(session, QVR_OPT_SYSLOG_STORING);
  }
  QvrReqRc rc = QvrReq_BeginCall(session);
  if (rc == QVR_RC_OK) {
    if (!isLocal(session)) {
      // The index values travel in the document record of the request (an
      // empty record when only data go); the locator travels on its own and
      // receives the server's.
      QvrDocChain row{};
      row.doc.values = values;
      const auto date = static_cast<uint64_t>(segmentDate);
      rc = QvrComm_Request(session, kStoreDocument, group, primary, secondary, &row,
                           locator, static_cast<uint32_t>(date), static_cast<uint32_t>(date >> 32),
                           static_cast<int>(static_cast<unsigned char>(kind)), static_cast<int>(compression),
                           producer);
    } else if ((group->perm.docPerms & QVR_DOCPERM_ADD) == 0) {
      rc = QVR_RC_REFUSED;
    } else {
      if (producer != nullptr) {
        rc = storeData(session, group, primary, secondary, locator, segmentDate, kind, compression, producer);
      }
      if (rc == QVR_RC_OK && values != nullptr) rc = storeRow(session, group, values, locator, segmentDate);
    }
    rc = QvrReq_EndCall(session, rc);
  }
  if (swapped) {
    QvrReq_SetOptionBits(session, QVR_OPT_SYSLOG_STORING);
    QvrReq_ClearOptionBits(session, QVR_OPT_SYSLOG_NESTED);
  }
  return rc;
}

QvrReqRc QvrReq_DeleteDocument(QvrSession* session, QvrAppGroupInfo* group, QvrDocRecord* doc) {
  if (session == nullptr || group == nullptr || doc == nullptr) return QVR_RC_FAILURE;
  QvrReqRc rc = QvrReq_BeginCall(session);
  if (rc != QVR_RC_OK) return rc;
  if (!isLocal(session)) {
    rc = QvrComm_Request(session, kDeleteDocument, group, doc);
  } else {
    rc = changeLocally(session, group, doc, nullptr, Change::Delete);
  }
  return QvrReq_EndCall(session, rc);
}

QvrReqRc QvrReq_UpdateDocIndex(QvrSession* session, QvrAppGroupInfo* group, QvrDocRecord* oldDoc,
                               QvrDocRecord* newDoc) {
  if (session == nullptr || group == nullptr || oldDoc == nullptr || newDoc == nullptr) return QVR_RC_FAILURE;
  QvrReqRc rc = QvrReq_BeginCall(session);
  if (rc != QVR_RC_OK) return rc;
  if (!isLocal(session)) {
    rc = QvrComm_Request(session, kUpdateDocIndex, group, oldDoc, newDoc);
  } else {
    rc = changeLocally(session, group, oldDoc, newDoc, Change::Update);
  }
  return QvrReq_EndCall(session, rc);
}

void QvrReq_DescribeSource(QvrSession* session, const QvrStorageNodeInfo* primary,
                           const QvrStorageNodeInfo* secondary, uint8_t sourceFlags, QvrSourceDescription* out) {
  if (out == nullptr) return;
  *out = QvrSourceDescription{};
  copyText(out->server, "-LOCAL-", 8);
  // The cache's server: the primary node's, when the node has a server of
  // its own; else the session's own name when it is to be shown.
  auto cacheServer = [&] {
    if (primary != nullptr && (primary->status & QVR_NODE_NO_SESSION) == 0) {
      copyText(out->server, primary->server, sizeof primary->server);
    } else if (session != nullptr && (QvrReq_GetOptionBits(session) & QVR_OPT_OWN_SERVER_NAME) != 0) {
      copyText(out->server, session->serverName, sizeof session->serverName);
    }
    out->nid = primary != nullptr ? primary->nid : 0;
  };
  auto node = [&](const QvrStorageNodeInfo* n) {
    if (n == nullptr) return;
    copyText(out->name, n->name, sizeof n->name);
    out->nid = n->nid;
    if ((n->status & QVR_NODE_NO_SESSION) == 0) copyText(out->server, n->server, sizeof n->server);
  };
  if ((sourceFlags & (QVR_SOURCE_CACHE | QVR_SOURCE_EXTERNAL)) != 0) {
    copyText(out->name, (sourceFlags & QVR_SOURCE_CACHE) != 0 ? "-CACHE-" : "-EXTERNAL CACHE-", 20);
    cacheServer();
  } else if ((sourceFlags & QVR_SOURCE_PRIMARY) != 0) {
    node(primary);
  } else if ((sourceFlags & QVR_SOURCE_SECONDARY) != 0) {
    node(secondary);
  } else {
    copyText(out->name, "-UNKNOWN-", 10);
    cacheServer();
  }
}

char* QvrReq_FormatLoggedFields(const QvrAppGroupInfo* group, const QvrDocRecord* doc,
                                char out[QVR_LOGGED_FIELDS_SIZE]) {
  if (out == nullptr) return out;
  out[0] = '\0';
  if (group == nullptr || doc == nullptr || doc->values == nullptr || group->fields == nullptr) return out;
  size_t length = 0;
  for (uint16_t i = 0; i < group->fieldCount && length <= kLoggedFieldsMax; ++i) {
    const QvrAppGroupField& f = group->fields[i];
    if ((f.mask & QVR_AGF_MASK_LOGGED) == 0) continue;
    const QvrValue& v = doc->values[i];
    char number[64];
    const char* text = number;
    const char* quote = "";
    switch (f.type) {
      case 'B': std::snprintf(number, sizeof number, "%" PRId64, v.b); break;
      case 'D': QvrOs_FormatC(number, sizeof number, "%.2f", v.d); break;
      case 'I': std::snprintf(number, sizeof number, "%" PRId32, v.i); break;
      case 'N': std::snprintf(number, sizeof number, "%hd", v.n); break;
      case 'S':
        text = v.s != nullptr ? v.s : "";
        quote = "'";
        break;
      default: continue;
    }
    const int n = std::snprintf(out + length, QVR_LOGGED_FIELDS_SIZE - length, "%s%s%s%s", length > 0 ? "," : "",
                                quote, text, quote);
    if (n < 0) break;
    length = std::min<size_t>(length + static_cast<size_t>(n), QVR_LOGGED_FIELDS_SIZE - 1);
  }
  return out;
}

void QvrReq_RegisterLocalQuery(const QvrLocalQueryOps* ops) {
  std::lock_guard guard(queryOpsLock());
  queryOps() = ops != nullptr ? *ops : QvrLocalQueryOps{};
}

QvrLocalQueryOps QvrReq_LocalQuery(void) {
  std::lock_guard guard(queryOpsLock());
  return queryOps();
}

void QvrReq_RegisterStoreRequests(const QvrLocalQueryOps* ops) {
  QvrReq_RegisterLocalQuery(ops);
  QvrMsgRequestOps msg{};
  QvrReq_FillMessageRequestOps(&msg);
  msg.toLibrarySession = &QvrReq_ToLibrarySession;
  msg.openSystemLogGroup = &QvrReq_OpenSystemLogGroup;
  msg.freeSystemLogGroup = [](QvrAppGroupInfo* group, QvrStorageSetInfo* set) {
    QvrReq_FreeAppGroupInfo(group);
    QvrReq_FreeStorageSet(set);
  };
  msg.storeDocument = &QvrReq_StoreDocument;
  msg.cloneStorageSet = &cloneSystemLogSet;
  QvrMsg_RegisterRequestOps(&msg);
}

}  // extern "C"
