// The local folder query (request 112): the query's segments are opened
// through the archive's cache of open segments and searched one after the
// other with the WHERE text and the group's restriction.
#include <cstdlib>
#include <cstring>

#include "tav/cs/local/qvrsegment.h"
#include "tav/cs/local/segment_state.h"

namespace ostrell::local {
namespace {

std::vector<WhereField> whereFields(const QvrAppGroupInfo* group) {
  std::vector<WhereField> fields;
  for (uint16_t i = 0; i < group->fieldCount; ++i) {
    const QvrAppGroupField& f = group->fields[i];
    fields.push_back({std::string(f.name, strnlen(f.name, kFieldNameLimit)), QvrSeg_ValueKind(f.type)});
  }
  return fields;
}

std::optional<WhereExpr> parseText(const QvrAppGroupInfo* group, const char* text) {
  auto fields = whereFields(group);
  return QvrWhere_Parse(text != nullptr ? text : "", fields);
}

// The query text joined with the group's restriction. Each is parsed on its
// own, so nothing in the one can change how the other reads: the restriction
// holds whatever the text says.
std::optional<WhereExpr> queryExpr(const QvrAppGroupInfo* group, const char* where) {
  auto text = parseText(group, where);
  if (!text) return std::nullopt;
  const char* restriction = group->perm.qRestrict;
  if (restriction == nullptr || restriction[0] == '\0') return text;
  auto limit = parseText(group, restriction);
  if (!limit) return std::nullopt;  // a restriction that cannot be read admits nothing
  WhereExpr both;
  both.op = WhereExpr::Op::And;
  both.children.push_back(std::move(*text));
  both.children.push_back(std::move(*limit));
  return both;
}

// A hit whose row says "no notes" has notes when some were added on this
// machine since the archive was loaded.
void markClientNoted(const RunningQuery& q, QvrDocRecord* hit) {
  if (q.clientNoted.empty() || hit == nullptr || hit->locator == nullptr || hit->locator->annot == 'Y') return;
  if (q.group == nullptr || q.group->annType != 'Y') return;
  char key[256];
  if (QvrLocal_FormatNoteKey(key, sizeof key, static_cast<int32_t>(q.group->agid), hit->locator,
                             q.volumeId ? q.volumeId->c_str() : nullptr) != QVR_RC_OK)
    return;
  if (q.clientNoted.count(key) != 0) hit->locator->annot = 'Y';
}

QvrReqRc walk(LocalSession& ls, SegmentState& state, RunningQuery& q, bool start, QvrDocRecord** hit) {
  const SegmentEnv env = segmentEnv(ls, state);
  while (q.current < q.segments.size()) {
    QvrSegmentFiles& seg = *q.segments[q.current];
    int r;
    if (start) {
      if (QvrSeg_SizeBitmaps(q.search, seg.totalRows) != kBitmapOk) return QVR_RC_NO_MEMORY;
      r = QvrSeg_Search(env, seg, q.search, *q.where, q.group, hit, true);
    } else {
      r = QvrSeg_NextHit(seg, q.search, q.group, hit);
    }
    if (r == 1) {
      markClientNoted(q, *hit);
      return QVR_RC_OK;
    }
    if (r < 0) {
      q.active = false;
      return QVR_RC_FAILURE;
    }
    // A cancel ends the query; the next segment's search must not clear it.
    if (ls.cancel.load() != 0) return QVR_RC_CANCELLED;
    ++q.current;
    start = true;
  }
  q.active = false;
  return QVR_RC_NOT_FOUND;
}

}  // namespace
}  // namespace ostrell::local

using namespace ostrell::local;

extern "C" {

QvrReqRc QvrLocal_Query(QvrSession* session, const QvrAppGroupInfo* group, const QvrSegmentInfo* segments,
                        uint32_t segmentCount, const char* where, QvrDocRecord** hit) {
  debugSleep("QVR_SLEEP_DOC");
  LocalSession* ls = stateOrBound(session);
  if (ls == nullptr || !ls->archive || !ls->archive->built || group == nullptr || hit == nullptr ||
      (segments == nullptr && segmentCount > 0)) {
    return QVR_RC_FAILURE;
  }
  ArchiveLock lock(ls, Change::Read);
  SegmentState* state = segmentStateOf(*ls);
  if (state == nullptr) return QVR_RC_FAILURE;
  RunningQuery& q = state->queries[ls];
  q.active = false;
  q.segments.clear();
  q.current = 0;
  const SegmentEnv env = segmentEnv(*ls, *state);
  if (env.kf == nullptr && segmentCount > 0) return QVR_RC_FAILURE;  // the keyed-file library is not installed
  if (!state->rows) {
    state->rows = std::make_unique<RowGuard>(dirPath(*ls, Dir::Table));
  } else {
    state->rows->follow();
  }

  for (uint32_t i = 0; i < segmentCount; ++i) {
    const std::string name(segments[i].name, strnlen(segments[i].name, sizeof segments[i].name));
    CachedSegment* entry = nullptr;
    for (CachedSegment& c : state->cache) {
      if (c.agid == static_cast<int32_t>(group->agid) && c.name == name) {
        entry = &c;
        break;
      }
    }
    if (entry != nullptr) {
      QvrSeg_Refresh(env, group, *entry->files);
    } else {
      int rc = 0;
      auto files = QvrSeg_Open(env, group, name.c_str(), &rc);
      if (!files) return rc == kSegOpenOldVersion ? QVR_RC_LEVEL_NOT_SUPPORTED : QVR_RC_FAILURE;
      if (state->cache.size() >= kSegmentCacheLimit) return QVR_RC_NO_MEMORY;
      state->cache.push_back({static_cast<int32_t>(group->agid), name, std::move(files)});
      entry = &state->cache.back();
      // The cache only grows until the archive closes; pointers taken before
      // stay valid because they point at the segments, not the entries.
    }
    entry->files->rows = state->rows.get();
    entry->files->rowsCounted = state->rows->countedFor(entry->files->dataPath);
    q.segments.push_back(entry->files.get());
  }
  ls->cancel.store(0);

  q.where = queryExpr(group, where);
  if (!q.where) return QVR_RC_FAILURE;
  q.group = group;
  q.active = true;
  q.clientNoted = clientNotedKeys(session);
  const char* volumeId = QvrLocal_GetVolumeId(session);
  q.volumeId = volumeId != nullptr ? std::optional<std::string>(volumeId) : std::nullopt;
  return walk(*ls, *state, q, true, hit);
}

QvrReqRc QvrLocal_QueryNext(QvrSession* session, const QvrAppGroupInfo* group, QvrDocRecord** hit) {
  LocalSession* ls = stateOrBound(session);
  if (ls == nullptr || !ls->archive || hit == nullptr) return QVR_RC_FAILURE;
  if (ls->cancel.load() != 0) return QVR_RC_CANCELLED;
  // The hit's row is read without the change lock unless a change meets it
  // (QvrSeg_ReadRow): a search's every step would otherwise wait on the lock file.
  ArchiveLock lock(ls);
  SegmentState* state = segmentStateOf(*ls);
  if (state == nullptr) return QVR_RC_FAILURE;
  auto it = state->queries.find(ls);
  if (it == state->queries.end() || !it->second.active) return QVR_RC_NOT_FOUND;
  RunningQuery& q = it->second;
  if (group != nullptr) q.group = group;
  return walk(*ls, *state, q, false, hit);
}

QvrReqRc QvrLocal_QuerySegments(const char* where, QvrDocRecord** hit) {
  LocalSession* ls = bound();
  if (ls == nullptr || !ls->archive || hit == nullptr) return QVR_RC_FAILURE;
  ArchiveLock lock(ls, Change::Read);
  SegmentState* state = segmentStateOf(*ls);
  if (state == nullptr) return QVR_RC_FAILURE;
  auto it = state->queries.find(ls);
  if (it == state->queries.end() || !it->second.active) return QVR_RC_NOT_FOUND;
  RunningQuery& q = it->second;
  if (where == nullptr) return walk(*ls, *state, q, false, hit);
  // A new text still passes through the group's restriction.
  q.where = queryExpr(q.group, where);
  if (!q.where) {
    q.active = false;
    return QVR_RC_FAILURE;
  }
  return walk(*ls, *state, q, true, hit);
}

}  // extern "C"
