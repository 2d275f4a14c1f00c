// The application-group query (112): the request for a remote session; for a
// local one the server's side: the query's message, the group's segments,
// the WHERE search segment by segment, the note filter, the text search in
// batches and the completion of every hit.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tav/cs/rt/qvrmsg.h"
#include "tav/cs/rt/qvrreport.h"
#include "tav/cs/rt/qvrsrv.h"
#include "tav/cs/wire/qvrbulk.h"
#include "tav/cs/wire/qvrcatreq.h"
#include "tav/cs/wire/qvrlocalreq.h"
#include "tav/cs/wire/qvrretrieve.h"
#include "tav/cs/wire/query_internal.h"

namespace ostrell::wire::query {
namespace {

constexpr int32_t kQueryApplGroup = 112;
// Hits searched together per storage node: many in server mode, else one.
constexpr uint32_t kServerBatch = 100;
// The segment list grows by this many entries.
constexpr size_t kSegmentListStep = 5;
// Mode of the segment list that builds it anew.
constexpr int kListBuild = 0;
// The record a caller area of -1 asks for: as decoded, never repacked.
constexpr int32_t kAreaAsDecoded = -1;

// The range of a segment selection: -1 (or 0) is no range.
int64_t selectionValue(const QvrQueryField& f, const QvrValue& v) { return f.type == 'I' ? v.i : v.b; }

// Reports the query, its WHERE text squeezed. Answers the report's code.
QvrReqRc reportQuery(QvrSession* s, const QvrAppGroupInfo* group, const char* where, const QvrTextSearchTerm* terms,
                     const QvrNoteFilter* notes) {
  std::string text = where != nullptr ? where : "";
  QvrReq_SqueezeBlanks(text.data());
  text.resize(std::strlen(text.c_str()));
  const bool filtered = notes != nullptr && notes->value != 0;
  const int32_t colour = filtered ? static_cast<int32_t>(static_cast<unsigned char>(notes->flag)) : -1;
  const char* restriction = group->perm.qRestrict != nullptr ? group->perm.qRestrict : "";
  const char* term = terms != nullptr && terms->text != nullptr ? terms->text : "";
  const char* noteText = filtered && notes->text != nullptr ? notes->text : "";
  return QvrReq_LogMessage(s, QVR_MSG_APPLGROUP_QUERY, 'S', group->name, 'I', static_cast<int32_t>(group->agid), 'S',
                           text.c_str(), 'S', restriction, 'S', term, 'I', colour, 'S', noteText, 'S', kSourceFile,
                           'I', int32_t{9563}, 'V');
}

// The first field that names a hit's application; the field count when none does.
uint16_t applicationField(const QvrAppGroupInfo* group) {
  for (uint16_t i = 0; group->fields != nullptr && i < group->fieldCount; ++i) {
    if ((group->fields[i].mask & QVR_AGF_MASK_APPL_ID) != 0) return i;
  }
  return group->fieldCount;
}

struct LocalQuery {
  QvrSession* s;
  QvrAppGroupInfo* group;
  const char* where;
  QvrQueryField* selection;
  QvrTextSearchTerm* terms;
  QvrNoteFilter* notes;
  uint8_t flags;
  char notesLetter;
  int32_t area;
  QvrItemFn hit;
  QvrStorageSetInfo* set = nullptr;
  QvrSearchBatch* batches = nullptr;
  QvrDocRecord* record = nullptr;
  uint32_t unavailable = 0;
};

// A record for the next hit: a template of the caller area, or none (the
// query makes one as decoded).
QvrReqRc prepareRecord(LocalQuery& q) {
  if (q.area == kAreaAsDecoded || q.record != nullptr) return QVR_RC_OK;
  return QvrReq_PackDocRecord(q.group, &q.record, q.area, 0);
}

// A hit nobody keeps: a record the query fills again stays, any other goes.
void dropHit(LocalQuery& q) {
  if (q.area == 0) return;  // a template of the caller area, filled again
  QvrReq_FreeHitValues(q.group, q.record);
  q.record = nullptr;
}

// Adds the hit to the batch of its primary node; the batch owns it then.
QvrReqRc addToBatch(LocalQuery& q, uint32_t step) {
  const uint16_t nid = q.record->locator != nullptr ? q.record->locator->priNid : 0;
  QvrSearchBatch* batch = q.batches;
  while (batch != nullptr && batch->priNid != nid) batch = batch->next;
  if (batch == nullptr) {
    batch = static_cast<QvrSearchBatch*>(std::calloc(1, sizeof(QvrSearchBatch)));
    if (batch == nullptr) return QVR_RC_NO_MEMORY;
    batch->priNid = nid;
    batch->next = q.batches;
    q.batches = batch;
  }
  if (batch->count == batch->capacity) {
    const uint32_t capacity = batch->capacity + step;
    auto* docs = static_cast<QvrDocRecord**>(std::realloc(batch->docs, capacity * sizeof(QvrDocRecord*)));
    if (docs == nullptr) return QVR_RC_NO_MEMORY;
    batch->docs = docs;
    auto* found = static_cast<uint8_t*>(std::realloc(batch->found, capacity));
    if (found == nullptr) return QVR_RC_NO_MEMORY;
    batch->found = found;
    batch->capacity = capacity;
  }
  batch->docs[batch->count] = q.record;
  batch->found[batch->count] = 0;
  ++batch->count;
  q.record = nullptr;
  return QVR_RC_OK;
}

uint32_t waitingHits(const QvrSearchBatch* batches) {
  uint32_t n = 0;
  for (; batches != nullptr; batches = batches->next) n += batches->count;
  return n;
}

QvrReqRc searchWaiting(LocalQuery& q, uint16_t appField) {
  if (waitingHits(q.batches) == 0) return QVR_RC_OK;
  return QvrReq_SearchBatches(q.s, q.group, q.terms, q.set, q.flags, q.notesLetter, appField, q.hit, &q.batches);
}

// The walk of the hits, inside the local call.
QvrReqRc walkHits(LocalQuery& q) {
  const QvrLocalQueryOps ops = QvrReq_LocalQuery();
  if (ops.query == nullptr || ops.queryNext == nullptr) return QvrReq_LocalPartMissing("the local query");
  const bool serverMode = (QvrReq_GetOptionBits(q.s) & QVR_OPT_SERVER_MODE) != 0;
  const uint32_t batchSize = serverMode ? kServerBatch : 1;
  const uint16_t appField = applicationField(q.group);
  if (q.notesLetter == 'Y' && q.group->annType == 'Y') q.notesLetter = 'N';

  QvrSegmentInfo* listed = nullptr;
  uint32_t count = 0;
  QvrReqRc rc = QvrReq_ListSegmentsLocal(q.s, q.group, q.selection, &listed, &count);
  if (rc != QVR_RC_OK) return rc;
  std::vector<QvrSegmentInfo> available;
  for (uint32_t i = 0; i < count; ++i) {
    if ((listed[i].mask & QVR_SEGMENT_ON_LINE) != 0) {
      available.push_back(listed[i]);
      continue;
    }
    ++q.unavailable;
    char name[sizeof listed[i].name + 1] = {};
    std::memcpy(name, listed[i].name, strnlen(listed[i].name, sizeof listed[i].name));
    QvrReq_LogMessage(q.s, QVR_MSG_SEGMENT_NOT_AVAILABLE, 'S', q.group->name, 'I',
                      static_cast<int32_t>(q.group->agid), 'S', name, 'S', kSourceFile, 'I', int32_t{__LINE__}, 'V');
  }
  std::free(listed);
  if (count > 0 && q.unavailable == count) return QVR_RC_NOT_AVAILABLE;

  // The notes a hit must have: a colour, a text, or both. A text alone is a
  // filter too; left out, every hit would pass for one whose notes hold it.
  const bool colourFilter = q.notes != nullptr && q.notes->value != 0;
  const bool noteFilter = colourFilter || (q.notes != nullptr && q.notes->text != nullptr && q.notes->text[0] != '\0');
  rc = prepareRecord(q);
  if (rc != QVR_RC_OK) return rc;
  const char* where = q.where != nullptr ? q.where : "";
  rc = ops.query(q.s, q.group, available.data(), static_cast<uint32_t>(available.size()), where, &q.record);
  while (rc == QVR_RC_OK) {
    bool skipped = false;
    if (noteFilter) {
      const QvrNoteMatch match{colourFilter ? 1u : 0u, static_cast<uint8_t>(q.notes->flag), q.notes->text};
      const QvrReqRc r = QvrReq_CountMatchingNotes(QvrReq_ToLibrarySession(q.s), q.group, q.record, &match);
      if (r == QVR_RC_NOT_FOUND) {
        skipped = true;
      } else if (r != QVR_RC_OK) {
        rc = r;
        break;
      }
    }
    // A record of the caller area is compacted before it leaves the query;
    // a record as decoded stays as it is.
    const bool packed = q.record->kind != QVR_DOC_KIND_WIRE;
    if (!skipped && packed && (q.terms != nullptr || q.area != 0)) {
      rc = QvrReq_PackDocRecord(q.group, &q.record, q.area, 2);
      if (rc != QVR_RC_OK) break;
    }
    if (skipped) {
      dropHit(q);
    } else if (q.terms != nullptr) {
      rc = addToBatch(q, batchSize);
      if (rc == QVR_RC_OK && waitingHits(q.batches) >= batchSize) rc = searchWaiting(q, appField);
      if (rc != QVR_RC_OK) break;
    } else {
      rc = QvrReq_CompleteHit(q.s, q.group, q.set, appField, q.flags, q.notesLetter, q.record);
      if (rc != QVR_RC_OK) break;
      if (q.hit(q.s->callbackCookie, q.record) == 0) {
        q.record = nullptr;  // the caller keeps it
      } else {
        dropHit(q);
      }
    }
    rc = prepareRecord(q);
    if (rc != QVR_RC_OK) break;
    rc = ops.queryNext(q.s, q.group, &q.record);
  }
  if (rc == QVR_RC_NOT_FOUND) rc = q.terms == nullptr && q.unavailable > 0 ? QVR_RC_NOT_AVAILABLE : QVR_RC_OK;
  return rc;
}

QvrReqRc queryLocally(LocalQuery& q) {
  QvrReqRc rc = QVR_RC_OK;
  if ((q.group->log & QVR_AGLOG_QUERY) != 0) {
    rc = reportQuery(q.s, q.group, q.where, q.terms, q.notes);
    if (rc != QVR_RC_OK) return rc;
  }
  if (q.group->sid != 0 && ((q.flags & kQueryLocate) != 0 || q.terms != nullptr)) {
    // The node sessions of the set are made with this session as the
    // server-definition callback's cookie.
    void* cookie = q.s->callbackCookie;
    q.s->callbackCookie = q.s;
    rc = QvrReq_GetStorageSet(q.s, q.group->sid, &QvrSrv_ReloadIfOtherServer, &q.set);
    q.s->callbackCookie = cookie;
    if (rc != QVR_RC_OK) return rc;
  }
  const uint16_t appField = applicationField(q.group);
  rc = inLocalCall(q.s, [&] { return walkHits(q); });
  if (q.terms != nullptr) {
    const QvrReqRc r = searchWaiting(q, appField);
    if (rc == QVR_RC_OK) rc = r;
    if (rc == QVR_RC_OK && q.unavailable > 0) rc = QVR_RC_NOT_AVAILABLE;
  }
  QvrReq_FreeSearchBatches(q.group, &q.batches);
  QvrReq_FreeHitValues(q.group, q.record);
  q.record = nullptr;
  QvrReq_FreeStorageSet(q.set);
  q.set = nullptr;
  return rc;
}

}  // namespace
}  // namespace ostrell::wire::query

using ostrell::wire::isLocal;
using ostrell::wire::query::LocalQuery;
using ostrell::wire::query::kListBuild;
using ostrell::wire::query::kQueryApplGroup;
using ostrell::wire::query::kSegmentListStep;
using ostrell::wire::query::queryLocally;
using ostrell::wire::query::selectionValue;

extern "C" {

QvrReqRc QvrReq_QueryApplGroup(QvrSession* session, QvrAppGroupInfo* group, const char* where,
                               QvrQueryField* segment, QvrTextSearchTerm* terms, QvrNoteFilter* notes,
                               uint8_t flags, char notesLetter, int32_t area, QvrItemFn hit) {
  if (session == nullptr || group == nullptr || hit == nullptr) return QVR_RC_FAILURE;
  QvrReqRc rc = QvrReq_BeginCall(session);
  if (rc != QVR_RC_OK) return rc;
  if (!isLocal(session)) {
    rc = QvrComm_Request(session, kQueryApplGroup, group, where != nullptr ? where : "", segment, terms, notes,
                         static_cast<int>(flags), static_cast<int>(notesLetter), static_cast<int>(area), hit);
  } else {
    try {
      LocalQuery q{session, group, where, segment, terms, notes, flags, notesLetter, area, hit};
      rc = queryLocally(q);
    } catch (...) {
      rc = QVR_RC_NO_MEMORY;
    }
  }
  return QvrReq_EndCall(session, rc);
}

QvrReqRc QvrReq_ListSegmentsLocal(QvrSession* session, const QvrAppGroupInfo* group, const QvrQueryField* selection,
                                  QvrSegmentInfo** out, uint32_t* count) {
  if (out != nullptr) *out = nullptr;
  if (count != nullptr) *count = 0;
  if (session == nullptr || group == nullptr || out == nullptr || count == nullptr) return QVR_RC_FAILURE;
  const QvrLocalRequestOps ops = QvrReq_LocalRequests();
  if (ops.listSegments == nullptr || ops.nextSegment == nullptr) {
    return QvrReq_LocalPartMissing("the local segment list");
  }
  std::string name;
  int64_t start = 0;
  int64_t end = 0;
  if (selection != nullptr) {
    name.assign(selection->name, strnlen(selection->name, sizeof selection->name));
    start = selectionValue(*selection, selection->value1);
    end = selectionValue(*selection, selection->value2);
    if (start <= 0) start = end = 0;
    if (end <= 0) end = start;
  }
  QvrSegmentInfo* list = nullptr;
  size_t used = 0;
  size_t room = 0;
  QvrSegmentInfo segment{};
  QvrReqRc rc = ops.listSegments(session, static_cast<int32_t>(group->agid), 0, start, end,
                                 name.empty() ? nullptr : name.c_str(), kListBuild, &segment);
  while (rc == QVR_RC_OK) {
    if (used == room) {
      room += kSegmentListStep;
      auto* grown = static_cast<QvrSegmentInfo*>(std::realloc(list, room * sizeof(QvrSegmentInfo)));
      if (grown == nullptr) {
        std::free(list);
        return QVR_RC_NO_MEMORY;
      }
      list = grown;
    }
    list[used++] = segment;
    segment = QvrSegmentInfo{};
    rc = ops.nextSegment(session, &segment);
  }
  if (rc != QVR_RC_NOT_FOUND) {
    std::free(list);
    return rc;
  }
  *out = list;
  *count = static_cast<uint32_t>(used);
  return QVR_RC_OK;
}

}  // extern "C"
