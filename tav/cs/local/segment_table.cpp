// The bookkeeping of a group's segments: seg.tbl lists them, the group's
// segment file describes each (see qvrsegment.h).
#include <strings.h>

#include <cstring>

#include "tav/cs/local/qvrsegment.h"
#include "tav/cs/local/segment_state.h"
#include "tav/cs/os/qvros.h"

namespace ostrell::local {
namespace {

// Records, reads, lists and updates the segments of an application group as keyed text values.
// Each entry point resolves its session with openSession, takes the archive's lock and works
// through shared helpers: readSegment fills a record from the group's file and updateSegment
// writes back what changed. A listing picks its names once and keeps them per session in
// SegmentState, and nextOfList hands them out one at a time, so a listing must come before a
// continuation. FillSegment uses the same listing to find a segment with room.
constexpr int kModeContinue = -1;
constexpr int kModeOpenOnly = -3;

LocalSession* openSession(QvrSession* session) {
  LocalSession* ls = stateOrBound(session);
  return ls != nullptr && ls->archive && ls->archive->built ? ls : nullptr;
}

std::string agidSection(int32_t agid) { return std::to_string(agid); }

// A segment name ends up as a section name and as an item of a "," list.
bool validSegmentName(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    // A comma would split the name in two in SEGMENTS, and a bracket or line break would disturb
    // the section header. The cast matters where char is signed: 0xE9 would be negative and fall
    // below 0x20.
    if (c == ',' || c == '[' || c == ']' || c == '=' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
  }
  return true;
}

std::string segmentName(const QvrSegmentInfo& s) { return std::string(s.name, strnlen(s.name, sizeof s.name)); }

// The group's segment file, named by AGID_NAME of seg.tbl.
std::optional<std::string> segmentFile(LocalSession& ls, int32_t agid) {
  auto agidName = readValue(tablePath(ls, Table::Seg), agidSection(agid), "AGID_NAME", 32);
  if (!agidName || !isSafeName(*agidName)) return std::nullopt;
  return dirPath(ls, Dir::Index) + *agidName + ".seg";
}

// seg.tbl names no segment of the group, yet the group's segment file holds
// segments: seg.tbl lost them (emptied, cut or edited), and an empty list
// would answer a search with no hits as if that were the whole answer.
bool segmentsLost(LocalSession& ls, int32_t agid) {
  // AGID_NAME comes from the group table here, because seg.tbl is the table in doubt and may have
  // lost that key too.
  auto agidName = readValue(tablePath(ls, Table::Ag), agidSection(agid), "AGID_NAME", 32);
  if (!agidName || !isSafeName(*agidName)) return false;
  auto text = readFile(dirPath(ls, Dir::Index) + *agidName + ".seg", size_t{1} << 20);
  if (!text) return false;
  size_t pos = 0;
  while ((pos = text->find('[', pos)) != std::string::npos) {
    // A bracket opens a section only at the start of the text or just after a newline. With
    // [INDEXES] first and [S1] on a later line, the first is passed over and the second gives
    // true.
    const bool lineStart = pos == 0 || (*text)[pos - 1] == '\n';
    if (lineStart && text->compare(pos, 9, "[INDEXES]") != 0) return true;
    ++pos;
  }
  return false;
}

// Fills out from the segment's section. The record is zeroed and given its group and name before
// the file is looked up, so after a failed read it still tells which segment was meant. A missing
// START_DATE or MAX_ROWS ends the read at once; a missing LAST_STATS counts as 0.
QvrReqRc readSegment(LocalSession& ls, int32_t agid, const std::string& name, QvrSegmentInfo* out) {
  if (out == nullptr) return QVR_RC_FAILURE;
  std::memset(out, 0, sizeof *out);
  out->agid = static_cast<uint32_t>(agid);
  copyField(out->name, name);
  auto file = segmentFile(ls, agid);
  if (!file) return QVR_RC_FAILURE;
  TableText t(*file);
  auto num = [&](const char* key) { return toNumber(t.get(name, key, 32)); };
  auto start = num("START_DATE");
  if (!start) return QVR_RC_FAILURE;
  out->startDate = *start;
  bool missing = false;
  // These keys are required but do not stop the read: a missing one leaves 0 in its field and is
  // remembered, and the last line then returns failure.
  auto req = [&](const char* key) {
    auto v = num(key);
    missing = missing || !v;
    return v.value_or(0);
  };
  out->stopDate = req("STOP_DATE");
  out->postDate = req("POST_DATE");
  out->closedDate = req("CLOSED_DATE");
  out->reimportedDate = req("REIMPORTED_DATE");
  out->lastUpdate = req("LAST_UPDATE");
  out->lastBackup = req("LAST_BACKUP");
  // The cast wraps modulo 2^32, so a mask stored as a negative number keeps its bits: -1 comes
  // back as 0xFFFFFFFF.
  out->mask = static_cast<uint32_t>(req("MASK"));
  out->insRows = static_cast<uint32_t>(req("INS_ROWS"));
  out->updRows = static_cast<uint32_t>(req("UPD_ROWS"));
  out->delRows = static_cast<uint32_t>(req("DEL_ROWS"));
  out->modRows = static_cast<uint32_t>(req("MOD_ROWS"));
  out->lastStats = num("LAST_STATS").value_or(0);
  auto maxRows = num("MAX_ROWS");
  if (!maxRows) return QVR_RC_FAILURE;
  out->maxRows = static_cast<uint32_t>(*maxRows);
  return missing ? QVR_RC_FAILURE : QVR_RC_OK;
}

bool within(int64_t v, const QvrSegmentInfo& s) { return v >= s.startDate && v <= s.stopDate; }

QvrReqRc nextOfList(LocalSession& ls, SegmentNameList& list, QvrSegmentInfo* out) {
  if (list.pos >= list.names.size()) return QVR_RC_NOT_FOUND;
  // The position moves on before the segment is read, so one that cannot be read is passed over by
  // the next call instead of blocking the list.
  const std::string& name = list.names[list.pos++];
  if (list.agid == 0) {
    // A list over no group names its segments without reading them.
    std::memset(out, 0, sizeof *out);
    copyField(out->name, name);
    return QVR_RC_OK;
  }
  return readSegment(ls, list.agid, name, out);
}

// Compares the given record with the stored one and writes the keys that differ. The date range
// can only widen: with 100 to 200 stored, a record of 150 to 250 sets STOP_DATE to 250 and leaves
// START_DATE. The first failed write ends the call, and keys written before it stay changed.
QvrReqRc updateSegment(LocalSession& ls, const QvrSegmentInfo& s, uint32_t inserted, uint32_t updated,
                       uint32_t deleted) {
  QvrSegmentInfo stored{};
  const std::string name = segmentName(s);
  if (QvrReqRc rc = readSegment(ls, static_cast<int32_t>(s.agid), name, &stored); rc != QVR_RC_OK) return rc;
  auto file = segmentFile(ls, static_cast<int32_t>(s.agid));
  if (!file) return QVR_RC_FAILURE;
  bool wrote = false;
  auto put = [&](const char* key, int64_t value) {
    wrote = true;
    return verifiedWrite(*file, name, key, std::to_string(value));
  };
  // Row counts replace the stored numbers instead of being added to them, so a caller passes new
  // totals, and 0 leaves a count alone. The sum for MOD_ROWS is tested in 64 bits, as 0x80000000
  // twice would wrap to 0 in 32.
  struct Change {
    bool when;
    const char* key;
    int64_t value;
  } changes[] = {
      {s.startDate < stored.startDate, "START_DATE", s.startDate},
      {s.stopDate > stored.stopDate, "STOP_DATE", s.stopDate},
      {s.closedDate != stored.closedDate, "CLOSED_DATE", s.closedDate},
      {s.reimportedDate != stored.reimportedDate, "REIMPORTED_DATE", s.reimportedDate},
      {s.lastBackup != stored.lastBackup, "LAST_BACKUP", s.lastBackup},
      {s.lastStats != stored.lastStats, "LAST_STATS", s.lastStats},
      {s.mask != stored.mask, "MASK", s.mask},
      {inserted != 0, "INS_ROWS", inserted},
      {updated != 0, "UPD_ROWS", updated},
      {deleted != 0, "DEL_ROWS", deleted},
      {inserted + uint64_t{updated} + deleted != 0, "MOD_ROWS", int64_t{inserted} + updated + deleted},
  };
  for (const Change& c : changes) {
    if (!c.when) continue;
    if (QvrReqRc rc = put(c.key, c.value); rc != QVR_RC_OK) return rc;
  }
  // LAST_UPDATE is written only after another key was, so a call that changes nothing leaves the
  // stored time as it is.
  if (wrote && s.lastUpdate != 0) return put("LAST_UPDATE", s.lastUpdate);
  return QVR_RC_OK;
}

}  // namespace
}  // namespace ostrell::local

using namespace ostrell::local;

extern "C" {

QvrReqRc QvrLocal_AddSegment(QvrSession* session, const QvrAppGroupInfo* group, const QvrSegmentInfo* segment) {
  LocalSession* ls = openSession(session);
  if (ls == nullptr || group == nullptr || segment == nullptr) return QVR_RC_FAILURE;
  ArchiveLock lock(ls, Change::Yes);
  const std::string name = segmentName(*segment);
  const std::string agidName(group->agidName, strnlen(group->agidName, sizeof group->agidName));
  if (!validSegmentName(name) || !isSafeName(agidName)) return QVR_RC_FAILURE;
  const std::string& segTable = tablePath(*ls, Table::Seg);
  const std::string section = agidSection(static_cast<int32_t>(group->agid));
  if (auto list = readList(segTable, section, "SEGMENTS")) {
    for (const std::string& n : *list) {
      if (QvrOs_StrNICmp(n.c_str(), name.c_str(), SIZE_MAX) == 0) return QVR_RC_FAILURE;
    }
    auto text = readValue(segTable, section, "SEGMENTS");
    if (QvrReqRc rc = verifiedWrite(segTable, section, "SEGMENTS", *text + "," + name); rc != QVR_RC_OK) return rc;
  } else {
    // The group's first segment also records AGID_NAME, which segmentFile needs later to find the
    // group's file.
    if (plainWrite(segTable, section, "SEGMENTS", name) != 0) return QVR_RC_FAILURE;
    if (QvrReqRc rc = verifiedWrite(segTable, section, "AGID_NAME", agidName); rc != QVR_RC_OK) return rc;
  }
  const std::string file = dirPath(*ls, Dir::Index) + agidName + ".seg";
  QvrReqRc rc = verifiedWrite(file, name, "START_DATE", std::to_string(segment->startDate));
  if (rc != QVR_RC_OK) {
    QvrLocal_MakeDirs(file.c_str());
    if ((rc = verifiedWrite(file, name, "START_DATE", std::to_string(segment->startDate))) != QVR_RC_OK) return rc;
  }
  // Except for LAST_STATS, readSegment fails when one of these keys is missing, so a new segment
  // gets them all, zeros included.
  const std::pair<const char*, int64_t> keys[] = {
      {"STOP_DATE", segment->stopDate},       {"POST_DATE", segment->postDate},
      {"CLOSED_DATE", segment->closedDate},   {"REIMPORTED_DATE", segment->reimportedDate},
      {"LAST_UPDATE", segment->lastUpdate},   {"LAST_BACKUP", segment->lastBackup},
      {"LAST_STATS", segment->lastStats},     {"MASK", static_cast<int32_t>(segment->mask)},
      {"INS_ROWS", segment->insRows},         {"UPD_ROWS", segment->updRows},
      {"DEL_ROWS", segment->delRows},         {"MOD_ROWS", segment->modRows},
      {"MAX_ROWS", segment->maxRows},
  };
  for (const auto& [key, value] : keys) {
    if (plainWrite(file, name, key, std::to_string(value)) != 0) return QVR_RC_FAILURE;
  }
  return QVR_RC_OK;
}

QvrReqRc QvrLocal_ReadSegment(int32_t agid, const char* name, QvrSegmentInfo* out) {
  LocalSession* ls = openSession(nullptr);
  if (ls == nullptr || name == nullptr) return QVR_RC_FAILURE;
  ArchiveLock lock(ls);
  return readSegment(*ls, agid, name, out);
}

QvrReqRc QvrLocal_ListSegments(QvrSession* session, int32_t agid, int64_t closedBefore, int64_t rangeStart,
                               int64_t rangeEnd, const char* name, int mode, QvrSegmentInfo* out) {
  LocalSession* ls = openSession(session);
  if (ls == nullptr || out == nullptr) return QVR_RC_FAILURE;
  ArchiveLock lock(ls);
  SegmentState* state = segmentStateOf(*ls);
  if (state == nullptr) return QVR_RC_FAILURE;
  SegmentNameList& list = state->lists[ls];
  if (mode == kModeContinue) return nextOfList(*ls, list, out);
  list = SegmentNameList{};
  list.agid = agid;
  DamageWatch watch;
  auto names = readList(tablePath(*ls, Table::Seg), agidSection(agid), "SEGMENTS");
  if (!names) {
    // No list can mean a group without segments or a damaged table, so the group's own file is
    // consulted and damage is noted before the answer is formed.
    if (agid != 0 && segmentsLost(*ls, agid)) noteDamage("seg.tbl lists no segment of application group " + agidSection(agid));
    return watch.result(QVR_RC_NOT_FOUND);
  }
  for (const std::string& n : *names) {
    if (agid == 0) {
      list.names.push_back(n);
      continue;
    }
    QvrSegmentInfo s{};
    if (QvrReqRc rc = readSegment(*ls, agid, n, &s); rc != QVR_RC_OK) {
      list = SegmentNameList{};
      return watch.result(rc);
    }
    if (mode == kModeOpenOnly && s.closedDate != 0) {
      // Segments are closed in the order they were made: past the first
      // closed one there is no open segment to be had.
      list = SegmentNameList{};
      return watch.result(QVR_RC_NOT_FOUND);
    }
    // With closedBefore at 100, a segment closed at 100 passes, while one closed at 101 or still
    // open (0) is left out.
    if (closedBefore > 0 && !(s.closedDate > 0 && s.closedDate <= closedBefore)) continue;
    bool selected = true;
    if (name != nullptr) selected = QvrOs_StrNICmp(n.c_str(), name, SIZE_MAX) == 0;
    // A range of one value asks whether a segment contains it. For a wider one, either end may lie
    // in the segment, or the segment may lie inside the range: 10 to 50 takes a segment of 20 to
    // 30, though neither end falls in it.
    if (rangeStart > 0) {
      bool inRange = within(rangeStart, s);
      if (rangeEnd != rangeStart) {
        inRange = inRange || within(rangeEnd, s) || (s.startDate >= rangeStart && s.stopDate <= rangeEnd);
      }
      // With a name given, the range widens the choice and either match is enough; without one,
      // the range alone decides.
      selected = name != nullptr ? selected || inRange : selected && inRange;
    }
    if (selected) list.names.push_back(n);
  }
  return watch.result(nextOfList(*ls, list, out));
}

QvrReqRc QvrLocal_NextSegment(QvrSession* session, QvrSegmentInfo* out) {
  LocalSession* ls = openSession(session);
  if (ls == nullptr || out == nullptr) return QVR_RC_FAILURE;
  ArchiveLock lock(ls);
  SegmentState* state = segmentStateOf(*ls);
  if (state == nullptr) return QVR_RC_FAILURE;
  return nextOfList(*ls, state->lists[ls], out);
}

QvrReqRc QvrLocal_UpdateSegment(QvrSession* session, const QvrSegmentInfo* segment, uint32_t inserted,
                                uint32_t updated, uint32_t deleted) {
  LocalSession* ls = openSession(session);
  if (ls == nullptr || segment == nullptr) return QVR_RC_FAILURE;
  ArchiveLock lock(ls, Change::Yes);
  return updateSegment(*ls, *segment, inserted, updated, deleted);
}

// Reserves up to wanted rows in an open segment. The grant may be smaller, even 0 with QVR_RC_OK
// when the segment is full, so the caller must look at it and not at the return code alone. The
// inner listing locks the same archive again, so the lock must allow nesting.
QvrReqRc QvrLocal_FillSegment(QvrSession* session, int32_t agid, uint32_t wanted, uint32_t* granted,
                              QvrSegmentInfo* out) {
  if (granted != nullptr) *granted = 0;
  LocalSession* ls = openSession(session);
  if (ls == nullptr || granted == nullptr || out == nullptr) return QVR_RC_FAILURE;
  ArchiveLock lock(ls, Change::Yes);
  QvrReqRc rc = QvrLocal_ListSegments(session, agid, 0, 0, 0, nullptr, kModeOpenOnly, out);
  if (rc != QVR_RC_OK) return rc;
  // Unsigned subtraction would wrap if more rows were recorded than allowed, hence the test. With
  // 1000 allowed, 990 used and 25 wanted, take is 10.
  const uint32_t room = out->maxRows > out->insRows ? out->maxRows - out->insRows : 0;
  const uint32_t take = std::min(room, wanted);
  out->insRows += take;
  QvrSegmentInfo stored{};
  rc = readSegment(*ls, agid, segmentName(*out), &stored);
  if (rc == QVR_RC_OK) rc = updateSegment(*ls, stored, stored.insRows + take, 0, 0);
  // The listing was a means to find the segment; clearing it keeps a later QvrLocal_NextSegment
  // from walking on through it.
  if (SegmentState* state = segmentStateOf(*ls)) state->lists[ls] = SegmentNameList{};
  if (rc == QVR_RC_OK) *granted = take;
  return rc;
}

QvrReqRc QvrLocal_GetSegmentRange(QvrSession* session, QvrSegmentInfo* segment, const char* fieldName) {
  LocalSession* ls = openSession(session);
  if (ls == nullptr || segment == nullptr || fieldName == nullptr) return QVR_RC_FAILURE;
  ArchiveLock lock(ls, Change::Read);
  const std::string agSection = agidSection(static_cast<int32_t>(segment->agid));
  TableText ag(tablePath(*ls, Table::Ag));
  const int64_t fields = toNumber(ag.get(agSection, "FLDS_NUM", 32)).value_or(0);
  auto agidName = ag.get(agSection, "AGID_NAME", 32);
  if (fields <= 0 || !agidName || !isSafeName(*agidName)) return QVR_RC_FAILURE;
  TableText agfld(tablePath(*ls, Table::Agfld));
  int64_t index = -1;
  for (int64_t i = 0; i < fields && i < kSegmentMaxFields; ++i) {
    auto n = agfld.get(agSection + '|' + std::to_string(i), "NAME", 64);
    if (n && *n == fieldName) {
      index = i;
      break;
    }
  }
  if (index < 0) return QVR_RC_FAILURE;
  auto entry = readValue(dirPath(*ls, Dir::Index) + *agidName + ".seg", segmentName(*segment),
                         std::to_string(index).c_str(), 1200);
  if (!entry) return QVR_RC_FAILURE;
  auto items = splitList(*entry);
  if (items.size() < 4) return QVR_RC_FAILURE;
  // The type is stored as the number of its letter: 78 for N, 73 for I, 66 for B. An entry with
  // the items 73, 0, 15 and 90 gives a range of 15 to 90.
  const int64_t code = QvrOs_AtoI64(items[0].c_str());
  if (code != 'N' && code != 'I' && code != 'B') return QVR_RC_FAILURE;
  segment->startDate = QvrOs_AtoI64(items[2].c_str());
  segment->stopDate = QvrOs_AtoI64(items[3].c_str());
  return QVR_RC_OK;
}

}  // extern "C"
