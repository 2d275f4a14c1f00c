// The index layer's state of one open archive: its own binding of the
// keyed-file library, the cache of open segments, and each session's running
// query and segment list.
//
// The state hangs off the archive it serves and goes with it: it is made on
// first use and dropped when the archive closes (releaseSegmentState, or, at
// the latest, when a later call finds its archive gone). It holds a
// reference of its own to the keyed-file library, so the files of cached
// segments can always be closed, also after the archive stopped the library.
// Everything here is used under the archive's lock.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "tav/cs/local/local_state.h"
#include "tav/cs/local/segment_files.h"

namespace ostrell::local {

inline constexpr size_t kSegmentCacheLimit = 256;

struct CachedSegment {
  int32_t agid = 0;
  std::string name;
  std::unique_ptr<QvrSegmentFiles> files;
};

struct RunningQuery {
  bool active = false;
  const QvrAppGroupInfo* group = nullptr;
  std::vector<QvrSegmentFiles*> segments;
  size_t current = 0;
  std::optional<WhereExpr> where;  // the text and the group's restriction, for the segments still to come
  SegmentSearch search;
  // Documents that have notes added on this machine: the archive's rows do
  // not know of them, so their hits are marked here (see clientNotedKeys).
  std::unordered_set<std::string> clientNoted;
  std::optional<std::string> volumeId;
};

struct SegmentNameList {
  std::vector<std::string> names;
  size_t pos = 0;
  int32_t agid = 0;
};

struct SegmentState {
  SegmentState() = default;
  SegmentState(const SegmentState&) = delete;
  SegmentState& operator=(const SegmentState&) = delete;
  ~SegmentState();

  std::weak_ptr<Archive> archive;
  QvrOsLibrary* library = nullptr;
  QvrKfApi kf{};
  bool bound = false;
  std::unique_ptr<RowGuard> rows;  // of the table folder; outlives the cached segments that point at it
  std::vector<CachedSegment> cache;
  std::map<const LocalSession*, RunningQuery> queries;
  std::map<const LocalSession*, SegmentNameList> lists;
};

// The state of the session's archive, made on first use; nullptr when the
// session has no open archive.
SegmentState* segmentStateOf(LocalSession& ls);
// Drops the archive's state (its cached segments first). Call before the
// archive stops the keyed-file library.
void releaseSegmentState(const Archive& archive);

// The segment layer's view of the archive for a session: the library (null
// when it is not bound), the index folder, the session's cancel flag and yield.
SegmentEnv segmentEnv(LocalSession& ls, SegmentState& state);

}  // namespace ostrell::local
