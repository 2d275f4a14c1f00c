// The local side of an index-row load (request 103): the segment gets its
// index file number on the first load, the row loader appends the rows, and
// TOTAL_ROWS grows only once the rows are in.
#include <cstring>

#include "tav/cs/local/qvrsegment.h"
#include "tav/cs/local/segment_state.h"

using namespace ostrell::local;

extern "C" {

QvrReqRc QvrLocal_LoadRows(QvrSession* session, const QvrAppGroupInfo* group, QvrSegmentInfo* segment,
                           const QvrDocChain* chain, const QvrDocBlockList* blocks, uint32_t first, uint32_t count,
                           uint32_t* loaded) {
  // Cleared before the checks, so a failed load reports 0 rows to a caller that passed a counter.
  if (loaded != nullptr) *loaded = 0;
  LocalSession* ls = stateOrBound(session);
  if (ls == nullptr || !ls->archive || !ls->archive->built || group == nullptr || segment == nullptr ||
      loaded == nullptr) {
    return QVR_RC_FAILURE;
  }
  // Taken before COUNT and TOTAL_ROWS are read, because both are read, raised and written back
  // below.
  ArchiveLock lock(ls, Change::Yes);
  SegmentState* state = segmentStateOf(*ls);
  if (state == nullptr) return QVR_RC_FAILURE;
  const std::string agidName(group->agidName, strnlen(group->agidName, sizeof group->agidName));
  const std::string name(segment->name, strnlen(segment->name, sizeof segment->name));
  if (!isSafeName(agidName) || name.empty()) return QVR_RC_FAILURE;
  const std::string file = dirPath(*ls, Dir::Index) + agidName + ".seg";

  if (!readValue(file, name, "INDEX_FILE", 32)) {
    // Without a COUNT the segment gets number 1, its files are 00000001.dat and 00000001.ind, and
    // COUNT becomes 2.
    const int64_t number = readNumber(file, "INDEXES", "COUNT").value_or(1);
    const std::string n = std::to_string(number);
    // QvrSeg_AddRows picks its files by SEGMENT, QvrSeg_Open by INDEX_FILE, so both get the same
    // number.
    if (plainWrite(file, name, "SEGMENT", n) != 0) return QVR_RC_FAILURE;
    // COUNT moves on before INDEX_FILE is set: a failure in between wastes a number instead of
    // giving two segments the same files.
    if (QvrReqRc rc = verifiedWrite(file, "INDEXES", "COUNT", std::to_string(number + 1)); rc != QVR_RC_OK) return rc;
    if (QvrReqRc rc = verifiedWrite(file, name, "INDEX_FILE", n); rc != QVR_RC_OK) return rc;
    if (plainWrite(file, name, "VERSION", std::to_string(kSegmentVersion)) != 0) return QVR_RC_FAILURE;
  }
  const SegmentEnv env = segmentEnv(*ls, *state);
  if (env.kf == nullptr) return QVR_RC_FAILURE;  // the keyed-file library is not installed
  uint32_t added = 0;
  const int rc = QvrSeg_AddRows(env, group, segment, chain, blocks, first, count, &added);
  if (rc != QVR_RC_OK) return rc;
  // With 100 rows counted and 20 added this writes 120, the row number at which the next
  // QvrSeg_AddRows expects its first record. added can be below count when the chain or block list
  // ends early.
  const int64_t total = readNumber(file, name, "TOTAL_ROWS").value_or(0) + added;
  if (QvrReqRc wrc = verifiedWrite(file, name, "TOTAL_ROWS", std::to_string(total)); wrc != QVR_RC_OK) return wrc;
  *loaded = added;
  return QVR_RC_OK;
}

}  // extern "C"
