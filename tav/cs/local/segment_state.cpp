// The index layer's per-archive state (see segment_state.h).
#include "tav/cs/local/segment_state.h"

#include <mutex>

namespace ostrell::local {
namespace {

std::mutex& registryMutex() {
  static std::mutex m;
  return m;
}

std::map<const Archive*, std::unique_ptr<SegmentState>>& registry() {
  static std::map<const Archive*, std::unique_ptr<SegmentState>> states;
  return states;
}

void* ordinalOf(void* library, unsigned ordinal) {
  return QvrOs_GetProcByOrdinal(static_cast<QvrOsLibrary*>(library), ordinal);
}

// Binds the library for the state, when the archive could start it.
void bind(SegmentState& state, const Archive& archive) {
  if (!archive.keyfile.started) return;
  state.library = QvrOs_LoadLibrary(QVRKF_LIBRARY_NAME);
  if (state.library == nullptr) return;
  state.bound = QvrKf_BindApi(&ordinalOf, state.library, &state.kf) != 0;
}

}  // namespace

SegmentState::~SegmentState() {
  queries.clear();
  cache.clear();  // closes the segments' files while the library is still loaded
  if (library != nullptr) QvrOs_FreeLibrary(library);
}

SegmentState* segmentStateOf(LocalSession& ls) {
  if (!ls.archive) return nullptr;
  std::vector<std::unique_ptr<SegmentState>> stale;  // freed outside the registry's lock
  std::lock_guard g(registryMutex());
  auto& states = registry();
  // States whose archive is gone; a new archive may even have its address.
  for (auto it = states.begin(); it != states.end();) {
    if (it->second->archive.expired()) {
      stale.push_back(std::move(it->second));
      it = states.erase(it);
    } else {
      ++it;
    }
  }
  auto it = states.find(ls.archive.get());
  if (it == states.end()) {
    auto state = std::make_unique<SegmentState>();
    state->archive = ls.archive;
    bind(*state, *ls.archive);
    it = states.emplace(ls.archive.get(), std::move(state)).first;
  } else if (!it->second->bound && ls.archive->keyfile.started) {
    bind(*it->second, *ls.archive);
  }
  return it->second.get();
}

void releaseSegmentState(const Archive& archive) {
  std::unique_ptr<SegmentState> state;
  {
    std::lock_guard g(registryMutex());
    auto it = registry().find(&archive);
    if (it == registry().end()) return;
    state = std::move(it->second);
    registry().erase(it);
  }
}

SegmentEnv segmentEnv(LocalSession& ls, SegmentState& state) {
  SegmentEnv env;
  env.kf = state.bound ? &state.kf : nullptr;
  env.indexDir = dirPath(ls, Dir::Index);
  env.cancel = &ls.cancel;
  env.yield = ls.yield;
  return env;
}

}  // namespace ostrell::local
