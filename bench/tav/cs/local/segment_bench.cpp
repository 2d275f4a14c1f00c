// The segment index files against SQLite, in one process: a load of rows of
// five fields (string, integer, 64-bit, decimal, date) and five queries that
// each return about 1% of the rows (equality, range, IN, LIKE with a prefix,
// two conditions joined by AND). The number of rows is the benchmarks' last
// argument: a scaling run from 31,250 doubled five times up to 1,000,000.
//
// SQLite holds the same rows (with the 37-byte locator as a blob) in two
// configurations: as it comes (its default page cache, an index on each
// field made before the rows are loaded in one transaction), and tuned as a
// user who knows it would set it up (a page cache of 256 MB that holds the
// working set, the rows loaded in one transaction, the indexes made after
// the load, then ANALYZE). Its LIKE is made case-sensitive, as ours is, so
// that it may use the index too.
//
// Each size is loaded five times, on all sides; after each load every query
// runs 21 times on all sides, in turns. A benchmark reports the median over
// the five loads (of each load's median for a query) of every side, the
// ratios ours / SQLite for both configurations (below 1: ours is faster),
// in wall time and in the thread's processor time (the machine may be
// shared: waiting for a processor then counts in the one, not the other),
// and how much longer ours took than at half the rows ("doubling"). A query
// reads every hit with all its values on every side, and the three sides
// must find the same number of rows.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <tuple>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench/support/bench_run.h"
#include "outside/keyfile/qvrct32_api.h"
#include "platform/os/library.h"
#include "tav/cs/local/segment_files.h"
#include "tav/cs/rt/qvrprof.h"

namespace {

using namespace ostrell::local;
using Clock = std::chrono::steady_clock;

constexpr int kRows = 1000000;
constexpr int kFewestRows = kRows >> 5;

struct Query {
  const char* name;
  const char* ours;
  const char* sqlite;
};

// Each about 1% of the rows.
const Query kQueries[] = {
    {"equality", "amount = 42", "amount = 42"},
    {"range", "day BETWEEN 19000 AND 19036", "day BETWEEN 19000 AND 19036"},
    {"in", "big IN ( 1099511627776 , 1099511627876 , 1099511627976 , 1099511628076 , 1099511628176 , "
           "1099511628276 , 1099511628376 , 1099511628476 , 1099511628576 , 1099511628676 )",
     "big IN (1099511627776, 1099511627876, 1099511627976, 1099511628076, 1099511628176, "
     "1099511628276, 1099511628376, 1099511628476, 1099511628576, 1099511628676)"},
    {"like-prefix", "name LIKE 'C01%'", "name LIKE 'C01%'"},
    {"and", "price BETWEEN 10 AND 19.99 AND amount < 10", "price BETWEEN 10 AND 19.99 AND amount < 10"},
};

uint32_t mix(uint32_t x) {
  x ^= x >> 16;
  x *= 0x7feb352dU;
  x ^= x >> 15;
  x *= 0x846ca68bU;
  x ^= x >> 16;
  return x;
}

struct Row {
  char name[8];
  int32_t amount;
  int64_t big;
  double price;
  int16_t day;
  uint8_t locator[37];
};

std::vector<Row> makeRows(int count) {
  std::vector<Row> rows(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    const uint32_t h = mix(static_cast<uint32_t>(i));
    Row& r = rows[static_cast<size_t>(i)];
    std::snprintf(r.name, sizeof r.name, "C%05u", h % 100000);
    r.amount = static_cast<int32_t>((h >> 7) % 100);
    r.big = (int64_t{1} << 40) + (h >> 3) % 1000;
    r.price = static_cast<double>((h >> 11) % 10000) / 100.0;
    r.day = static_cast<int16_t>(19000 + (h >> 5) % 3650);
    std::memset(r.locator, 0, sizeof r.locator);
    std::snprintf(reinterpret_cast<char*>(r.locator), 12, "%dFAA", i / 1000);
    r.locator[14] = static_cast<uint8_t>(i);
  }
  return rows;
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The calling thread's processor time in milliseconds.
double cpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Wall and processor time of one side, from one start.
struct Stopwatch {
  Clock::time_point wall = Clock::now();
  double cpu = cpuMs();
  std::pair<double, double> read() const { return {ms(Clock::now() - wall), cpuMs() - cpu}; }
};

class Stores {
 public:
  Stores() {
    std::string patternText = (std::filesystem::temp_directory_path() / "ostrell-segbench.XXXXXX").string();
    char* pattern = patternText.data();
    if (mkdtemp(pattern) == nullptr) std::abort();
    dir_ = pattern;
    std::string error;
    const auto bin = std::filesystem::canonical("/proc/self/exe").parent_path().parent_path() / "bin";
    lib_ = ostrell::os::Library::load((bin / "qvrct32.so").string(), &error);
    if (!lib_ || !QvrKf_BindApi(&lookup, &*lib_, &kf_) || kf_.start(1024, 33, 32) != QVRKF_OK) {
      std::fprintf(stderr, "keyed-file library: %s\n", error.c_str());
      std::abort();
    }
    env_.kf = &kf_;
    env_.cancel = &cancel_;
    fields_.resize(5);
    std::memset(fields_.data(), 0, fields_.size() * sizeof fields_[0]);
    const struct {
      const char* name;
      char type;
      uint16_t len;
      uint16_t mask;
    } defs[] = {{"name", 'S', 12, 0}, {"amount", 'I', 0, 0}, {"big", 'B', 0, 0}, {"price", 'D', 0, 0}, {"day", 'N', 0, 0x04}};
    for (size_t i = 0; i < 5; ++i) {
      std::strcpy(fields_[i].name, defs[i].name);
      fields_[i].type = defs[i].type;
      fields_[i].stringLen = defs[i].len;
      fields_[i].mask = defs[i].mask;
    }
    group_.fields = fields_.data();
    group_.fieldCount = 5;
    std::strcpy(group_.agidName, "BEN");
  }
  ~Stores() {
    segment_.reset();
    if (db_ != nullptr) sqlite3_close(db_);
    if (tuned_ != nullptr) sqlite3_close(tuned_);
    if (lib_) kf_.stop();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  // Takes `rows` rows from now on; the stores are loaded again for them.
  void use(int rows) {
    if (rows == rowCount_) return;
    segment_.reset();
    if (db_ != nullptr) sqlite3_close(db_);
    if (tuned_ != nullptr) sqlite3_close(tuned_);
    db_ = tuned_ = nullptr;
    rowCount_ = rows;
    rows_ = makeRows(rows);
  }

  // Loads the three stores afresh; the times in milliseconds.
  struct Loads {
    double ours, peer, tuned;
    double oursCpu, peerCpu, tunedCpu;
  };
  Loads load() {
    const int count = rowCount_;
    segment_.reset();
    if (db_ != nullptr) sqlite3_close(db_);
    if (tuned_ != nullptr) sqlite3_close(tuned_);
    db_ = tuned_ = nullptr;
    std::error_code ec;
    std::filesystem::remove_all(dir_ + "/index", ec);
    std::filesystem::remove(dir_ + "/peer.db", ec);
    std::filesystem::remove(dir_ + "/tuned.db", ec);
    std::filesystem::create_directories(dir_ + "/index");
    env_.indexDir = dir_ + "/index/";

    // Ours: the rows as the request layer hands them to a load.
    std::vector<QvrValue> values(static_cast<size_t>(count) * 5);
    std::vector<QvrDocLocator> locators(count);
    std::vector<QvrDocChain> chain(count);
    for (int i = 0; i < count; ++i) {
      Row& r = rows_[static_cast<size_t>(i)];
      QvrValue* v = &values[static_cast<size_t>(i) * 5];
      v[0].s = r.name;
      v[1].i = r.amount;
      v[2].b = r.big;
      v[3].d = r.price;
      v[4].n = r.day;
      QvrDocLocator& l = locators[static_cast<size_t>(i)];
      std::memset(&l, 0, sizeof l);
      std::memcpy(l.objName, r.locator, 11);
      l.off = static_cast<uint32_t>(i);
      chain[static_cast<size_t>(i)].doc.values = v;
      chain[static_cast<size_t>(i)].doc.locator = &l;
      chain[static_cast<size_t>(i)].next = i + 1 < count ? &chain[static_cast<size_t>(i) + 1] : nullptr;
    }
    QvrSegmentInfo seg{};
    std::strcpy(seg.name, "SEG");
    uint32_t added = 0;
    Stopwatch t0;
    if (QvrSeg_AddRows(env_, &group_, &seg, chain.data(), nullptr, 0, count, &added) != 0 || added != static_cast<uint32_t>(count)) {
      std::abort();
    }
    const std::string segFile = env_.indexDir + "BEN.seg";
    QvrProf_WriteString("SEG", "INDEX_FILE", "1", segFile.c_str());
    QvrProf_WriteString("SEG", "VERSION", "4", segFile.c_str());
    QvrProf_WriteString("SEG", "TOTAL_ROWS", std::to_string(count).c_str(), segFile.c_str());
    const auto [ours, oursCpu] = t0.read();

    // SQLite as it comes: an index on each field, then the rows in one transaction.
    t0 = Stopwatch();
    if (sqlite3_open((dir_ + "/peer.db").c_str(), &db_) != SQLITE_OK) std::abort();
    exec(db_, "CREATE TABLE rows(name TEXT, amount INTEGER, big INTEGER, price REAL, day INTEGER, loc BLOB)");
    createIndexes(db_);
    insertRows(db_);
    const auto [peer, peerCpu] = t0.read();
    exec(db_, "PRAGMA case_sensitive_like = ON");

    // SQLite tuned: a cache that holds the working set, the rows first, the
    // indexes after them, and the statistics its planner uses.
    t0 = Stopwatch();
    if (sqlite3_open((dir_ + "/tuned.db").c_str(), &tuned_) != SQLITE_OK) std::abort();
    exec(tuned_, "PRAGMA cache_size = -262144");
    exec(tuned_, "CREATE TABLE rows(name TEXT, amount INTEGER, big INTEGER, price REAL, day INTEGER, loc BLOB)");
    insertRows(tuned_);
    exec(tuned_, "PRAGMA case_sensitive_like = ON");  // so that the LIKE index is the one made here
    createIndexes(tuned_);
    exec(tuned_, "ANALYZE");
    const auto [tuned, tunedCpu] = t0.read();

    int rc = 0;
    segment_ = QvrSeg_Open(env_, &group_, "SEG", &rc);
    if (!segment_) std::abort();
    return {ours, peer, tuned, oursCpu, peerCpu, tunedCpu};
  }

  void createIndexes(sqlite3* db) {
    for (const char* f : {"name", "amount", "big", "price", "day"}) {
      exec(db, (std::string("CREATE INDEX i_") + f + " ON rows(" + f + ")").c_str());
    }
  }

  void insertRows(sqlite3* db) {
    exec(db, "BEGIN");
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO rows VALUES (?, ?, ?, ?, ?, ?)", -1, &insert, nullptr);
    for (const Row& r : rows_) {
      sqlite3_bind_text(insert, 1, r.name, -1, SQLITE_STATIC);
      sqlite3_bind_int(insert, 2, r.amount);
      sqlite3_bind_int64(insert, 3, r.big);
      sqlite3_bind_double(insert, 4, r.price);
      sqlite3_bind_int(insert, 5, r.day);
      sqlite3_bind_blob(insert, 6, r.locator, sizeof r.locator, SQLITE_STATIC);
      if (sqlite3_step(insert) != SQLITE_DONE) std::abort();
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    exec(db, "COMMIT");
  }

  // Runs a query on both sides; the times and the hit counts.
  struct Run {
    double ours, peer, tuned;
    double oursCpu, peerCpu, tunedCpu;
    int64_t oursHits, peerHits, tunedHits;
  };
  Run query(const Query& q) {
    Run run{};
    Stopwatch t0;
    auto expr = QvrSeg_ParseWhere(*segment_, q.ours);
    QvrDocRecord* hit = nullptr;
    int r = QvrSeg_Search(env_, *segment_, search_, *expr, &group_, &hit, true);
    int64_t sum = 0;
    while (r == 1) {
      ++run.oursHits;
      sum += hit->values[1].i + hit->locator->off;
      r = QvrSeg_NextHit(*segment_, search_, &group_, &hit);
    }
    QvrXdr_FreeHitRecord(&group_, &hit);
    std::tie(run.ours, run.oursCpu) = t0.read();
    benchmark::DoNotOptimize(sum);

    std::tie(run.peer, run.peerCpu) = peerQuery(db_, q, run.peerHits);
    std::tie(run.tuned, run.tunedCpu) = peerQuery(tuned_, q, run.tunedHits);
    return run;
  }

  std::pair<double, double> peerQuery(sqlite3* db, const Query& q, int64_t& hits) {
    int64_t sum = 0;
    Stopwatch t0;
    sqlite3_stmt* stmt = nullptr;
    const std::string sql = std::string("SELECT name, amount, big, price, day, loc FROM rows WHERE ") + q.sqlite;
    sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr);
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      ++hits;
      sum += sqlite3_column_int(stmt, 1);
      benchmark::DoNotOptimize(sqlite3_column_text(stmt, 0));
      benchmark::DoNotOptimize(sqlite3_column_int64(stmt, 2));
      benchmark::DoNotOptimize(sqlite3_column_double(stmt, 3));
      benchmark::DoNotOptimize(sqlite3_column_int(stmt, 4));
      benchmark::DoNotOptimize(sqlite3_column_blob(stmt, 5));
    }
    sqlite3_finalize(stmt);
    const auto took = t0.read();
    benchmark::DoNotOptimize(sum);
    return took;
  }

 private:
  static void* lookup(void* lib, unsigned ordinal) {
    return static_cast<ostrell::os::Library*>(lib)->entryByOrdinal(ordinal);
  }
  static void exec(sqlite3* db, const char* sql) {
    char* err = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
      std::fprintf(stderr, "sqlite: %s\n", err != nullptr ? err : "?");
      std::abort();
    }
  }

  std::string dir_;
  std::optional<ostrell::os::Library> lib_;
  QvrKfApi kf_{};
  std::atomic<int> cancel_{0};
  SegmentEnv env_;
  std::vector<QvrAppGroupField> fields_;
  QvrAppGroupInfo group_{};
  std::vector<Row> rows_;
  std::unique_ptr<QvrSegmentFiles> segment_;
  SegmentSearch search_;
  int rowCount_ = 0;
  sqlite3* db_ = nullptr;
  sqlite3* tuned_ = nullptr;
};

// The stores, for one number of rows at a time; the keyed-file library
// stays started from the first to the last.
Stores& stores(int rows) {
  static Stores s;
  s.use(rows);
  return s;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Medians of ours, by road (-1 the load, else the query) and rows, wall and processor time.
std::map<std::pair<int, int>, std::pair<double, double>>& oursByRows() {
  static std::map<std::pair<int, int>, std::pair<double, double>> m;
  return m;
}

// The medians of each side and their ratios; ours against its time at half
// the rows when that ran before.
void report(benchmark::State& state, int road, int rows, const std::vector<double>& ours,
            const std::vector<double>& peer, const std::vector<double>& tuned, const std::vector<double>& oursCpu,
            const std::vector<double>& peerCpu, const std::vector<double>& tunedCpu) {
  const double o = median(ours), oc = median(oursCpu);
  state.counters["ours_ms"] = o;
  state.counters["sqlite_ms"] = median(peer);
  state.counters["tuned_ms"] = median(tuned);
  state.counters["ratio"] = o / median(peer);
  state.counters["tuned_ratio"] = o / median(tuned);
  state.counters["ours_cpu_ms"] = oc;
  state.counters["tuned_cpu_ms"] = median(tunedCpu);
  state.counters["cpu_ratio"] = oc / median(peerCpu);
  state.counters["tuned_cpu_ratio"] = oc / median(tunedCpu);
  auto& seen = oursByRows();
  if (auto half = seen.find({road, rows / 2}); half != seen.end()) {
    state.counters["doubling"] = o / half->second.first;
    state.counters["cpu_doubling"] = oc / half->second.second;
  }
  seen[{road, rows}] = {o, oc};
}

// The times of one road at one size: one entry per load, each the median
// of that load's runs.
struct Times {
  std::vector<double> ours, peer, tuned, oursCpu, peerCpu, tunedCpu;
  int64_t hits = 0;
  bool differ = false;

  void add(double o, double p, double t, double oc, double pc, double tc) {
    ours.push_back(o);
    peer.push_back(p);
    tuned.push_back(t);
    oursCpu.push_back(oc);
    peerCpu.push_back(pc);
    tunedCpu.push_back(tc);
  }
};

// Five loads of the stores for `rows` rows, each followed by 21 runs of
// every query on what it loaded; by road (-1 the load, else the query).
// Where the files of a load lie in memory changes how long a query that
// reads hits scattered over them waits for memory, by as much as half
// from one load to the next: a median over five loads is one figure for
// the size, where the runs of one load would give that load's alone.
std::map<int, Times>& measure(int rows) {
  static std::map<int, std::map<int, Times>> measured;
  auto found = measured.find(rows);
  if (found != measured.end()) return found->second;
  std::map<int, Times>& roads = measured[rows];
  Stores& st = stores(rows);
  for (int k = 0; k < 5; ++k) {
    const auto t = st.load();
    roads[-1].add(t.ours, t.peer, t.tuned, t.oursCpu, t.peerCpu, t.tunedCpu);
    for (int q = 0; q < 5; ++q) {
      Times runs;
      Times& road = roads[q];
      for (int i = 0; i < 21; ++i) {
        const auto run = st.query(kQueries[q]);
        if (run.oursHits != run.peerHits || run.oursHits != run.tunedHits) road.differ = true;
        road.hits = run.oursHits;
        runs.add(run.ours, run.peer, run.tuned, run.oursCpu, run.peerCpu, run.tunedCpu);
      }
      road.add(median(runs.ours), median(runs.peer), median(runs.tuned), median(runs.oursCpu),
               median(runs.peerCpu), median(runs.tunedCpu));
    }
  }
  return roads;
}

// range(0): the number of rows. The medians of the five loads.
void BM_Load(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  const Times& t = measure(rows)[-1];
  for (auto _ : state) state.SetIterationTime(median(t.ours) / 1000.0);
  report(state, -1, rows, t.ours, t.peer, t.tuned, t.oursCpu, t.peerCpu, t.tunedCpu);
}

// range(0): the query; range(1): the number of rows. The median over the
// five loads of the median of each load's 21 runs.
void BM_Query(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(1));
  const int road = static_cast<int>(state.range(0));
  const Times& t = measure(rows)[road];
  state.SetLabel(kQueries[road].name);
  if (t.differ) {
    state.SkipWithError("the sides found different rows");
    return;
  }
  for (auto _ : state) state.SetIterationTime(median(t.ours) / 1000.0);
  state.counters["hits"] = static_cast<double>(t.hits);
  report(state, road, rows, t.ours, t.peer, t.tuned, t.oursCpu, t.peerCpu, t.tunedCpu);
}

// The scaling run from the fewest rows up to the full size, so that each
// size finds the one of half its rows; loads before queries for each size.
void registerAll() {
  std::vector<int> sizes;
  for (int rows = kFewestRows; rows < kRows; rows *= 2) sizes.push_back(rows);
  sizes.push_back(kRows);
  for (int rows : sizes) {
    benchmark::RegisterBenchmark("BM_Load", BM_Load)->Arg(rows)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
    for (int q = 0; q < 5; ++q) {
      benchmark::RegisterBenchmark("BM_Query", BM_Query)
          ->Args({q, rows})
          ->Iterations(1)
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond);
    }
  }
}
const bool kRegistered = (registerAll(), true);

}  // namespace
