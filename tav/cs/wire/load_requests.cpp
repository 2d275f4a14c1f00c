// The index-row load (103): the request for a remote session; for a local
// one the server's side: segments found or made for the rows, the rows
// loaded pass by pass under the group's load lock, the segment bookkeeping
// and the load's System Log message.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "tav/cs/os/qvros_agidlock.h"
#include "tav/cs/rt/qvrmsg.h"
#include "tav/cs/rt/qvrreport.h"
#include "tav/cs/rt/qvrtime.h"
#include "tav/cs/wire/qvrlocalreq.h"
#include "tav/cs/wire/query_internal.h"

namespace ostrell::wire::query {
namespace {

constexpr int32_t kLoadIndexRows = 103;
// A group whose rows are spread over segments of SEG_ROWS rows.
constexpr uint8_t kMultipleSegments = 'M';
// START_DATE of a segment that holds no row yet.
constexpr int64_t kNoStartDate = INT64_MAX;

uint32_t chainLength(const QvrDocChain* chain) {
  uint32_t n = 0;
  for (; chain != nullptr; chain = chain->next) ++n;
  return n;
}

const QvrDocRecord* firstRow(const QvrDocChain* chain, const QvrDocBlockList* blocks) {
  if (chain != nullptr) return &chain->doc;
  return blocks != nullptr ? QvrXdr_DocBlockAt(blocks, 0) : nullptr;
}

template <size_t N>
void setName(char (&to)[N], const std::string& name) {
  const size_t n = std::min(name.size(), N - 1);
  std::memcpy(to, name.data(), n);
  std::memset(to + n, 0, N - n);
}

std::string fixedText(const char* text, size_t width) { return std::string(text, strnlen(text, width)); }

// Holds the group's load lock for one pass.
class PassLock {
 public:
  PassLock(uint32_t agid, bool systemLog) : agid_(agid), systemLog_(systemLog ? 1 : 0) {
    QvrOs_LockAgidRecursive(1, agid_, systemLog_);
  }
  ~PassLock() { QvrOs_LockAgidRecursive(0, agid_, systemLog_); }
  PassLock(const PassLock&) = delete;
  PassLock& operator=(const PassLock&) = delete;

 private:
  uint32_t agid_;
  int systemLog_;
};

struct LoadRun {
  QvrSession* s;
  QvrAppGroupInfo* group;
  const QvrDocChain* chain;
  const QvrDocBlockList* blocks;
  QvrSegmentInfo* segment;
  const QvrLoadInfo* load;
  QvrLocalQueryOps ops;
  uint32_t loaded = 0;
};

QvrReqRc newSegment(LoadRun& run, uint32_t rows) {
  QvrSegmentInfo& seg = *run.segment;
  const int64_t now = nowUtc();
  char name[sizeof seg.name];
  std::memcpy(name, seg.name, sizeof name);
  seg = QvrSegmentInfo{};
  std::memcpy(seg.name, name, sizeof name);
  seg.agid = run.group->agid;
  seg.startDate = kNoStartDate;
  seg.stopDate = 1;
  seg.postDate = now;
  seg.lastUpdate = now;
  seg.mask = QVR_SEGMENT_ON_LINE;
  seg.insRows = run.group->dbSeg == kMultipleSegments ? rows : 0;
  seg.maxRows = run.group->segRows;
  return run.ops.addSegment(run.s, run.group, &seg);
}

// Closes the segment: its dates from the stored range of the segment-date
// field, CLOSED_DATE its last date as a day.
void closeSegment(LoadRun& run) {
  QvrSegmentInfo& seg = *run.segment;
  QvrDateType type = QVR_DATE_DAY;
  const int field = segmentDateField(run.group);
  if (field >= 0) {
    const QvrAppGroupField& f = run.group->fields[field];
    if (f.qual == QVR_DATE_LOCAL || f.qual == QVR_DATE_DAY || f.qual == QVR_DATE_TIME || f.qual == QVR_DATE_UTC) {
      type = f.qual;
    }
    // A field whose range the segment does not keep (not a whole number)
    // leaves the dates the loads gave.
    const std::string fieldName = fixedText(f.name, sizeof f.name);
    QvrSegmentInfo ranged = seg;
    if (run.ops.getSegmentRange(run.s, &ranged, fieldName.c_str()) == QVR_RC_OK) seg = ranged;
  }
  int64_t closed = QvrTime_ConvertValue(seg.stopDate, type, QVR_DATE_DAY);
  // CLOSED_DATE 0 would leave the segment open: a last date that is no date
  // closes it as of today.
  if (closed <= 0) closed = QvrTime_Now(QVR_DATE_DAY);
  seg.closedDate = closed;
}

// Loads the rows, pass by pass. The rows loaded are in run.loaded.
QvrReqRc loadPasses(LoadRun& run, uint32_t total) {
  const bool multiple = run.group->dbSeg == kMultipleSegments;
  const bool systemLog = isSystemLogGroup(run.group);
  uint32_t remaining = total;
  uint32_t start = 0;
  QvrReqRc rc = QVR_RC_OK;
  while (rc == QVR_RC_OK && remaining > 0) {
    PassLock lock(run.group->agid, systemLog);
    uint32_t rows = 0;
    bool close = false;
    bool made = false;
    uint32_t counted = 0;  // rows to add to INS_ROWS after the pass
    if (multiple) {
      uint32_t granted = 0;
      rc = run.ops.fillSegment(run.s, static_cast<int32_t>(run.group->agid), remaining, &granted, run.segment);
      if (rc == QVR_RC_OK) {
        rows = granted;
        close = run.segment->maxRows != 0 && run.segment->insRows >= run.segment->maxRows;
        if (granted == 0 && run.segment->maxRows == 0) {
          // An open segment without a row limit grants nothing and is never
          // full: it takes all the rows, which are counted after the pass.
          rows = remaining;
          counted = remaining;
        }
      } else if (rc == QVR_RC_NOT_FOUND) {
        int32_t number = 0;
        rc = run.ops.nextSegmentId(run.s, static_cast<int32_t>(run.group->agid), &number);
        if (rc != QVR_RC_OK) break;
        setName(run.segment->name, fixedText(run.group->agidName, sizeof run.group->agidName) +
                                       std::to_string(number));
        const uint32_t limit = run.group->segRows;
        rows = (limit == 0 || limit >= remaining) ? remaining : limit;
        close = limit != 0 && limit < remaining;
        made = true;
      } else {
        break;
      }
    } else {
      if (run.segment->name[0] == '\0') {
        setName(run.segment->name, fixedText(run.group->agidName, sizeof run.group->agidName) +
                                       fixedText(run.load->loadId, sizeof run.load->loadId));
        made = true;
      }
      rows = remaining;
      counted = remaining;
    }
    if (made) {
      rc = newSegment(run, rows);
      if (rc != QVR_RC_OK) break;
    }
    uint32_t loaded = 0;
    rc = run.ops.loadRows(run.s, run.group, run.segment, run.chain, run.blocks, start, rows, &loaded);
    if (rc != QVR_RC_OK) break;
    run.loaded += loaded;
    remaining -= std::min(remaining, rows);
    start += rows;
    QvrSegmentInfo& seg = *run.segment;
    seg.lastUpdate = nowUtc();
    seg.startDate = std::min(seg.startDate, run.load->long1);
    seg.stopDate = std::max(seg.stopDate, run.load->long2);
    if (close) closeSegment(run);
    // 'M' rows were counted when the segment granted them; INS_ROWS is
    // written as a whole, so the pass's rows are added to what it holds.
    uint32_t inserted = 0;
    if (counted > 0) {
      seg.insRows += counted;
      inserted = seg.insRows;
    }
    rc = run.ops.updateSegment(run.s, &seg, inserted, 0, 0);
  }
  return rc;
}

QvrReqRc loadLocally(QvrSession* s, QvrAppGroupInfo* group, QvrDocChain* chain, QvrDocBlockList* blocks,
                     QvrSegmentInfo* segment, QvrLoadInfo* load, uint32_t* rows) {
  if ((group->perm.docPerms & QVR_DOCPERM_ADD) == 0) {
    *rows = 0;
    return QVR_RC_REFUSED;
  }
  LoadRun run{s, group, chain, blocks, segment, load, QvrReq_LocalQuery()};
  const QvrLocalQueryOps& ops = run.ops;
  QvrReqRc rc = inLocalCall(s, [&]() -> QvrReqRc {
    // The caller's close flag says nothing here: segments close by their
    // row limit.
    *rows = 0;
    if (ops.addSegment == nullptr || ops.fillSegment == nullptr || ops.nextSegmentId == nullptr ||
        ops.getSegmentRange == nullptr || ops.updateSegment == nullptr || ops.loadRows == nullptr) {
      return QvrReq_LocalPartMissing("the local index load");
    }
    const uint32_t total = chain != nullptr ? chainLength(chain) : blocks != nullptr ? blocks->count : 0;
    const QvrReqRc r = loadPasses(run, total);
    *rows = run.loaded;
    return r;
  });
  if (rc != QVR_RC_OK || run.loaded == 0) return rc;
  if ((group->log & (QVR_AGLOG_LOAD_DB | QVR_AGLOG_DOC_ADD)) == 0) return rc;
  const bool single = (QvrReq_GetOption2Bits(s) & QVR_OPT2_SINGLE_STORE) != 0;
  if (single && (group->log & QVR_AGLOG_DOC_ADD) != 0 && run.loaded == 1) {
    const QvrDocRecord* first = firstRow(chain, blocks);
    char fields[QVR_LOGGED_FIELDS_SIZE];
    QvrReq_FormatLoggedFields(group, first, fields);
    return QvrReq_LogMessageWithData(s, QVR_MSG_APPLGROUP_DOC_ADD, first != nullptr ? first->locator : nullptr, 'D',
                                     nullptr, 'S', group->name, 'I', static_cast<int32_t>(group->agid), 'S', fields,
                                     'S', kSourceFile, 'I', int32_t{8731}, 'V');
  }
  return QvrReq_LogMessage(s, QVR_MSG_APPLGROUP_LOAD_DB, 'S', group->name, 'I', static_cast<int32_t>(group->agid),
                           'I', static_cast<int32_t>(run.loaded), 'S', kSourceFile, 'I', int32_t{8744}, 'V');
}

}  // namespace
}  // namespace ostrell::wire::query

using ostrell::wire::isLocal;
using ostrell::wire::query::kLoadIndexRows;
using ostrell::wire::query::loadLocally;

extern "C" {

QvrReqRc QvrReq_LoadIndexRows(QvrSession* session, QvrAppGroupInfo* group, QvrDocChain* chain,
                              QvrDocBlockList* blocks, QvrSegmentInfo* segment, QvrLoadInfo* load, uint32_t* rows) {
  if (session == nullptr || group == nullptr || segment == nullptr || load == nullptr || rows == nullptr) {
    return QVR_RC_FAILURE;
  }
  QvrReqRc rc = QvrReq_BeginCall(session);
  if (rc != QVR_RC_OK) return rc;
  if (!isLocal(session)) {
    rc = QvrComm_Request(session, kLoadIndexRows, group, chain, blocks, segment, load, rows);
  } else {
    rc = loadLocally(session, group, chain, blocks, segment, load, rows);
  }
  return QvrReq_EndCall(session, rc);
}

}  // extern "C"
