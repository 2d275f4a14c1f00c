// A hit list with five index fields (64-bit, double, 32-bit, 16-bit and a
// text), made as a search makes it (one packed record per hit through the
// search's item callback), sorted by all five fields and walked. The number
// of hits is each benchmark's argument: 100,000 for the plain runs, and
// 50,000 doubled five times to 1,600,000 for building the list sorted on
// arrival, beside std::stable_sort of the same hits after they arrived
// (goals: each doubling at most 2.2 times the time, and at most 1.0 of the
// peer at 50,000 and 0.7 from 200,000 on, as medians of five rounds that
// each size runs by itself). The text values and the order of arrival
// are made before timing, the texts side by side in that order as a search
// reads them from its replies.
// The sort runs in the same iteration as std::sort of the same hits with a
// comparison written out for these five fields; the counter "ratio" is the
// hit-list sort's time over std::sort's (goal: at most 1.5). "stable_ms" is
// std::stable_sort of the same hits once, for scale.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <time.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include "bench/support/bench_run.h"
#include "tav/cs/api/folder_node.h"
#include "tav/cs/api/handle_state.h"
#include "tav/cs/api/qvrcs_folder.h"
#include "tav/cs/api/qvrcs_folders.h"
#include "tav/cs/api/qvrcs_hits.h"
#include "tav/cs/api/qvrcs_private.h"
#include "tav/cs/api/qvrcs_search.h"
#include "tav/cs/api/search_state.h"
#include "tav/cs/wire/qvrretrieve.h"

namespace {

constexpr int kHits = 100000;
constexpr int kFewestArrivals = 50000;
constexpr int kMostArrivals = 1600000;
constexpr int kFields = 5;
const char kTypes[kFields] = {'N', 'S', 'B', 'D', 'I'};

// The library started on a folder of its own, one handle, one open folder
// over one group of five fields.
class World {
 public:
  World() {
    root_ = std::filesystem::temp_directory_path() / ("hitlist-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(root_ / "cp");
    std::ofstream(root_ / "cp" / "qvrcpcs.cfg") << "# no aliases\n";
    setenv("OSTRELL_USER_SETTINGS", (root_ / "user").c_str(), 1);
    setenv("OSTRELL_MACHINE_SETTINGS", (root_ / "machine").c_str(), 1);
    QvrClientSettings s{};
    s.kind = QVR_KIND_CLIENT;
    s.codePage = 1208;
    s.decimalChar = '.';
    const std::string cp = (root_ / "cp").string();
    s.localeFolder = cp.c_str();
    if (!QvrCs_Init(&s)) std::abort();
    h_ = ostrell::cs::newHandle();
    std::strcpy(h_->session.serverName, "BENCH");
    ostrell::cs::linkHandle(h_, true);

    auto* def = static_cast<QvrFolderInfo*>(std::calloc(1, sizeof(QvrFolderInfo)));
    std::strcpy(def->name, "Bench");
    def->perm.hits = static_cast<uint32_t>(-1);
    def->fieldCount = kFields;
    def->fields = static_cast<QvrFolderField*>(std::calloc(kFields, sizeof(QvrFolderField)));
    def->groupCount = 1;
    def->groups = static_cast<QvrAppGroupInfo*>(std::calloc(1, sizeof(QvrAppGroupInfo)));
    def->maps = static_cast<QvrFolderGroupMaps*>(std::calloc(1, sizeof(QvrFolderGroupMaps)));
    QvrAppGroupInfo& g = def->groups[0];
    g.agid = 5001;
    g.fieldCount = kFields;
    g.fields = static_cast<QvrAppGroupField*>(std::calloc(kFields, sizeof(QvrAppGroupField)));
    g.appCount = 1;
    g.apps = static_cast<QvrAppInfo*>(std::calloc(1, sizeof(QvrAppInfo)));
    def->maps[0].count = kFields;
    def->maps[0].entries = static_cast<QvrFolderFieldMap*>(std::calloc(kFields, sizeof(QvrFolderFieldMap)));
    for (int i = 0; i < kFields; ++i) {
      std::snprintf(def->fields[i].name, sizeof def->fields[i].name, "F%d", i);
      def->fields[i].type = kTypes[i];
      def->fields[i].mapType = 1;
      def->fields[i].queryOrder = static_cast<uint16_t>(i + 1);
      def->fields[i].range.b.max = INT64_MAX;
      std::snprintf(g.fields[i].name, sizeof g.fields[i].name, "c%d", i);
      g.fields[i].type = kTypes[i];
      g.fields[i].stringLen = 40;
      g.fields[i].mask = 0x1;
      def->maps[0].entries[i] = {static_cast<uint16_t>(i), QVR_FIELD_NONE};
    }
    auto* list = static_cast<QvrFolderInfo*>(std::calloc(1, sizeof(QvrFolderInfo)));
    std::strcpy(list->name, "Bench");
    QvrCs_OnFolderListItem(h_, list);
    node_ = ostrell::cs::handleState(h_)->folders.front();
    node_->definition = def;
    if (QvrCs_OpenFolder(h_, "Bench", &folder_).severity != QVR_SEV_OK) std::abort();
    group_ = &def->groups[0];
  }
  ~World() {
    h_->loggedOn = 0;
    if (auto* state = ostrell::cs::handleState(h_, false)) ostrell::cs::releaseFolderList(h_, *state);
    QvrCs_Logoff(h_, 0);
    QvrCs_Term();
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }

  // Makes `hits` hits as the search's item callback does.
  void build(int hits = kHits) {
    arrange(hits);
    deliver();
  }
  // The order the next hits arrive in, and their texts side by side in that
  // order, as a search reads them from its replies.
  void arrange(int hits) {
    makeNames(hits);
    // Every hit differs from every other in its keys.
    order_.resize(static_cast<size_t>(hits));
    for (int i = 0; i < hits; ++i) order_[static_cast<size_t>(i)] = i;
    std::shuffle(order_.begin(), order_.end(), std::mt19937(11));
    arrival_.assign(static_cast<size_t>(hits), 0);
    for (int i = 0; i < hits; ++i) arrival_[static_cast<size_t>(order_[static_cast<size_t>(i)])] = i;
    texts_.assign(static_cast<size_t>(hits) * kTextSlot, '\0');
    for (int i = 0; i < hits; ++i) {
      const std::string& name = names_[static_cast<size_t>(order_[static_cast<size_t>(i)])];
      std::memcpy(&texts_[static_cast<size_t>(i) * kTextSlot], name.c_str(), std::min(name.size(), kTextSlot - 1));
    }
  }
  // Hands the arranged hits to the item callback.
  void deliver() {
    ostrell::cs::SearchState& s = ostrell::cs::handleState(h_)->search;
    s.node = node_;
    s.group = group_;
    s.groupIndex = 0;
    s.appIdField = -1;
    s.append = false;
    s.batch = nullptr;
    for (size_t i = 0; i < order_.size(); ++i) {
      QvrDocRecord* doc = nullptr;
      if (QvrReq_PackDocRecord(group_, &doc, static_cast<int32_t>(sizeof(QvrHit)), 0) != QVR_RC_OK) std::abort();
      const int k = order_[i];
      doc->values[0].n = static_cast<int16_t>(k % 300);
      std::strcpy(doc->values[1].s, &texts_[i * kTextSlot]);
      doc->values[2].b = 0x100000000LL + k;
      doc->values[3].d = k * 1.25;
      doc->values[4].i = k;
      if (QvrCs_OnHitItem(h_, doc) != 0) std::abort();
    }
  }
  void clear() { QvrCs_FreeHits(h_, node_); }
  // When the hit whose last field holds k arrived in the last build.
  int arrivalOf(int k) const { return arrival_[static_cast<size_t>(k)]; }

  QvrHandle* h_ = nullptr;
  ostrell::cs::FolderNode* node_ = nullptr;
  QvrFolder* folder_ = nullptr;
  QvrAppGroupInfo* group_ = nullptr;

  // The text values, different for every hit of a list of `hits`; made
  // again only when the number changes, so a benchmark makes them before
  // it times anything.
  void makeNames(int hits) {
    if (names_.size() == static_cast<size_t>(hits)) return;
    names_.clear();
    names_.reserve(static_cast<size_t>(hits));
    char name[48];
    for (int i = 0; i < hits; ++i) {
      std::snprintf(name, sizeof name, "Customer %07d of branch %d", static_cast<int>((i * 7919LL) % hits), i % 300);
      names_.emplace_back(name);
    }
  }

 private:
  std::filesystem::path root_;
  static constexpr size_t kTextSlot = 41;  // the field's length and its zero
  std::vector<std::string> names_;
  std::vector<int> order_;
  std::vector<int> arrival_;
  std::vector<char> texts_;
};

// Five keys: the 16-bit field ascending, the text descending, then the rest.
const QvrSortEntry kKeys[kFields] = {{0, 1}, {1, 0}, {2, 1}, {3, 1}, {4, 0}};

World& world() {
  static World w;
  return w;
}


// The same order written out for std::sort.
bool lessByKeys(const QvrHit* a, const QvrHit* b) {
  const QvrValue* x = a->doc->values;
  const QvrValue* y = b->doc->values;
  if (x[0].n != y[0].n) return x[0].n < y[0].n;
  if (const int c = std::strcmp(x[1].s, y[1].s); c != 0) return c > 0;
  if (x[2].b != y[2].b) return x[2].b < y[2].b;
  if (x[3].d != y[3].d) return x[3].d < y[3].d;
  return x[4].i > y[4].i;
}

// The time this thread has run: on a busy machine it leaves out the time
// other work held the processor, which wall time does not.
double threadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Puts the list's hits into a shuffled order (the links only).
void shuffleList(World& w, std::vector<QvrHit*>& hits, std::mt19937& random) {
  QvrHitList* l = QvrCs_FindHitList(w.h_, w.node_);
  hits.clear();
  for (QvrHit* x = l->first; x != nullptr; x = x->next) hits.push_back(x);
  std::shuffle(hits.begin(), hits.end(), random);
  for (size_t k = 0; k < hits.size(); ++k) {
    hits[k]->previous = k > 0 ? hits[k - 1] : nullptr;
    hits[k]->next = k + 1 < hits.size() ? hits[k + 1] : nullptr;
  }
  l->first = hits.front();
  l->last = hits.back();
}

void BM_BuildHitList(benchmark::State& state) {
  World& w = world();
  w.makeNames(kHits);
  for (auto _ : state) {
    w.build();
    state.PauseTiming();
    w.clear();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kHits);
}
BENCHMARK(BM_BuildHitList)->Unit(benchmark::kMillisecond);

// The same hits placed by the folder's sort list as they arrive; the number
// of hits is the argument. The peer puts the same hits, taken in the order
// they arrived, in order afterwards with std::stable_sort. Each size runs
// kRounds rounds, ours and the peer in turns on the same hits, and reports
// the medians ("ours_ms", "peer_ms", "ratio" of the two medians, and the
// same as this thread's running time); the peer's growth per doubling is
// what the machine gives a sort of hits spread over this much memory. Each
// round checks that the list is in the peer's order.
constexpr int kRounds = 5;

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void BM_BuildSortedOnArrival(benchmark::State& state) {
  World& w = world();
  const int hits = static_cast<int>(state.range(0));
  w.makeNames(hits);
  w.folder_->sortCount = kFields;
  std::copy(kKeys, kKeys + kFields, w.folder_->sortOrder);
  ostrell::cs::library().sortHits = 1;
  std::vector<double> ours, peer, oursRun, peerRun;
  std::vector<QvrHit*> listed, sorted;
  for (auto _ : state) {
    for (int round = 0; round < kRounds; ++round) {
      state.PauseTiming();
      ostrell::cs::SearchState& s = ostrell::cs::handleState(w.h_)->search;
      s.sortedOnArrival = true;
      s.arrivalOrder.reset();
      s.arrivalChunks.clear();
      w.arrange(hits);
      state.ResumeTiming();
      auto start = std::chrono::steady_clock::now();
      double ran = threadSeconds();
      w.deliver();
      // A caller reads the list once the hits are in: whatever linking is
      // left until then is part of building it.
      benchmark::DoNotOptimize(QvrCs_GetFirstHit(w.h_, w.folder_));
      oursRun.push_back(threadSeconds() - ran);
      ours.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
      state.PauseTiming();
      listed.clear();
      for (QvrHit* x = QvrCs_GetFirstHit(w.h_, w.folder_); x != nullptr; x = QvrCs_GetNextHit(x)) listed.push_back(x);
      sorted.assign(listed.size(), nullptr);
      for (QvrHit* x : listed) sorted[static_cast<size_t>(w.arrivalOf(x->doc->values[4].i))] = x;
      state.ResumeTiming();
      start = std::chrono::steady_clock::now();
      ran = threadSeconds();
      std::stable_sort(sorted.begin(), sorted.end(), lessByKeys);
      peerRun.push_back(threadSeconds() - ran);
      peer.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
      state.PauseTiming();
      if (listed.size() != static_cast<size_t>(hits) || listed != sorted) state.SkipWithError("not in order");
      w.clear();
      state.ResumeTiming();
    }
  }
  ostrell::cs::library().sortHits = 0;
  w.folder_->sortCount = 0;
  const double oursMs = median(ours) * 1000, peerMs = median(peer) * 1000;
  state.counters["ours_ms"] = oursMs;
  state.counters["peer_ms"] = peerMs;
  state.counters["ratio"] = peerMs > 0 ? oursMs / peerMs : 0;
  state.counters["per_hit_ns"] = oursMs * 1e6 / hits;
  const double oursRanMs = median(oursRun) * 1000, peerRanMs = median(peerRun) * 1000;
  state.counters["ran_ms"] = oursRanMs;
  state.counters["peer_ran_ms"] = peerRanMs;
  state.counters["ran_ratio"] = peerRanMs > 0 ? oursRanMs / peerRanMs : 0;
}
void arrivalSizes(benchmark::internal::Benchmark* b) {
  for (int hits = kFewestArrivals; hits <= kMostArrivals; hits *= 2) b->Arg(hits);
}
BENCHMARK(BM_BuildSortedOnArrival)->Apply(arrivalSizes)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_SortHitListAgainstStdSort(benchmark::State& state) {
  World& w = world();
  w.build();
  std::mt19937 random(3);
  std::vector<QvrHit*> hits;
  double ours = 0, theirs = 0;
  for (auto _ : state) {
    shuffleList(w, hits, random);
    auto start = std::chrono::steady_clock::now();
    QvrCs_SortHits(w.h_, w.folder_, kFields, kKeys, nullptr, nullptr);
    ours += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    start = std::chrono::steady_clock::now();
    std::sort(hits.begin(), hits.end(), lessByKeys);
    benchmark::DoNotOptimize(hits.data());
    theirs += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Both give the same order (the keys leave no two hits equal).
    if (QvrCs_GetFirstHit(w.h_, w.folder_) != hits.front() || QvrCs_GetLastHit(w.h_, w.folder_) != hits.back()) {
      state.SkipWithError("the orders differ");
      break;
    }
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["sort_ms"] = ours / n * 1000;
  state.counters["std_sort_ms"] = theirs / n * 1000;
  state.counters["ratio"] = theirs > 0 ? ours / theirs : 0;
  {
    std::shuffle(hits.begin(), hits.end(), random);
    auto start = std::chrono::steady_clock::now();
    std::stable_sort(hits.begin(), hits.end(), lessByKeys);
    state.counters["stable_ms"] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() * 1000;
  }
  w.clear();
}
BENCHMARK(BM_SortHitListAgainstStdSort)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_WalkHitList(benchmark::State& state) {
  World& w = world();
  w.build();
  for (auto _ : state) {
    int64_t sum = 0;
    for (QvrHit* x = QvrCs_GetFirstHit(w.h_, w.folder_); x != nullptr; x = QvrCs_GetNextHit(x)) {
      sum += x->doc->values[4].i;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kHits);
  w.clear();
}
BENCHMARK(BM_WalkHitList)->Unit(benchmark::kMicrosecond);

}  // namespace
