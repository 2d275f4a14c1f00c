// Formatting and parsing a million archive date values of each kind, beside
// the C library's strftime and strptime doing the same (goal for 'C' and 'Z':
// at most 0.2 microseconds a value). Five repetitions give the medians; the
// 'C' and 'Z' values also run over 31,250 to a million values (five doublings).
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/bench_run.h"
#include "tav/cs/rt/qvrtime.h"

namespace {

constexpr int kValues = 1000000;

void useZone() {
  setenv("TZ", "EST5EDT", 1);
  tzset();
}

// A million values spread over 1970 to about 2100 (seconds) or days.
std::vector<int64_t> values(QvrDateType type, int count = kValues) {
  std::vector<int64_t> v(count);
  for (int i = 0; i < count; ++i) {
    int64_t step = static_cast<int64_t>(i) * 4093;  // seconds
    v[i] = type == 'D' ? 1 + i % 47000 : (type == 'T' ? i % 28800 : step);
  }
  return v;
}

std::vector<std::string> texts(const std::vector<int64_t>& v, const char* format, QvrDateType type) {
  std::vector<std::string> t;
  t.reserve(v.size());
  char out[QVRTIME_TEXT_SIZE];
  for (int64_t x : v) t.emplace_back(QvrTime_FormatValue(out, x, format, type) ? out : "");
  return t;
}

// The peer: the C library doing the same work with the same format, a value
// broken down by gmtime_r (localtime_r for 'Z') and written by strftime, a
// text read by strptime and made a value by timegm (mktime for 'Z').
std::tm peerFields(int64_t x, QvrDateType type) {
  std::tm tm{};
  std::time_t t = static_cast<std::time_t>(type == 'D' ? (x - 1) * 86400 : x);
  if (type == 'T') {
    tm.tm_hour = static_cast<int>(x / 1200);
    tm.tm_min = static_cast<int>(x % 1200 / 20);
    tm.tm_sec = static_cast<int>(x % 20 * 3);
  } else if (type == 'Z') {
    localtime_r(&t, &tm);
  } else {
    gmtime_r(&t, &tm);
  }
  return tm;
}

int64_t peerValue(const char* text, const char* format, QvrDateType type) {
  std::tm tm{};
  if (strptime(text, format, &tm) == nullptr) return -1;
  switch (type) {
    case 'T':
      return tm.tm_hour * 1200 + tm.tm_min * 20 + tm.tm_sec / 3;
    case 'Z':
      tm.tm_isdst = -1;
      return mktime(&tm);
    case 'D':
      return timegm(&tm) / 86400 + 1;
    default:
      return timegm(&tm);
  }
}

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Ours and the peer take turns in every iteration; the counters give both
// times a value and ours over the peer's.
void report(benchmark::State& state, double ours, double peer, int count = kValues) {
  const double values = static_cast<double>(state.iterations()) * count;
  state.SetItemsProcessed(state.iterations() * count);
  state.counters["ns_per_value"] = ours / values * 1e9;  // goal for 'C' and 'Z': at most 200
  state.counters["peer_ns_per_value"] = peer / values * 1e9;
  state.counters["vs_peer"] = ours / peer;
}

// range(0): how many values.
void BM_FormatMillion(benchmark::State& state, QvrDateType type, const char* format) {
  useZone();
  const int count = static_cast<int>(state.range(0));
  std::vector<int64_t> v = values(type, count);
  // The peer has no default formats: it is given the built-in ones.
  const char* peerFormat = format != nullptr ? format : QvrTime_DefaultFormat(nullptr, type);
  char out[QVRTIME_TEXT_SIZE];
  double ours = 0, peer = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    for (int64_t x : v) benchmark::DoNotOptimize(QvrTime_FormatValue(out, x, format, type));
    const double took = secondsSince(start);
    state.SetIterationTime(took);
    ours += took;
    start = std::chrono::steady_clock::now();
    for (int64_t x : v) {
      const std::tm tm = peerFields(x, type);
      benchmark::DoNotOptimize(std::strftime(out, sizeof out, peerFormat, &tm));
    }
    peer += secondsSince(start);
  }
  report(state, ours, peer, count);
}

void BM_ParseMillion(benchmark::State& state, QvrDateType type, const char* format) {
  useZone();
  const int count = static_cast<int>(state.range(0));
  std::vector<std::string> t = texts(values(type, count), format, type);
  const char* peerFormat = format != nullptr ? format : QvrTime_DefaultFormat(nullptr, type);
  int64_t low = 0, high = 0;
  double ours = 0, peer = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    for (const std::string& s : t) benchmark::DoNotOptimize(QvrTime_ParseRange(s.c_str(), format, type, &low, &high));
    const double took = secondsSince(start);
    state.SetIterationTime(took);
    ours += took;
    start = std::chrono::steady_clock::now();
    for (const std::string& s : t) benchmark::DoNotOptimize(peerValue(s.c_str(), peerFormat, type));
    peer += secondsSince(start);
  }
  report(state, ours, peer, count);
}

// Five repetitions of each give the medians; the C and Z values also run at
// five halvings of the count (the scaling run).
void medians(benchmark::internal::Benchmark* b) {
  b->Unit(benchmark::kMillisecond)->UseManualTime()->Repetitions(5)->ReportAggregatesOnly(true);
}
void scaled(benchmark::internal::Benchmark* b) {
  b->Arg(kValues);
  for (int part : {32, 16, 8, 4, 2}) b->Arg(kValues / part);
  medians(b);
}

BENCHMARK_CAPTURE(BM_FormatMillion, D_default, 'D', nullptr)->Arg(kValues)->Apply(medians);
BENCHMARK_CAPTURE(BM_FormatMillion, D_4digit, 'D', "%Y-%m-%d")->Arg(kValues)->Apply(medians);
BENCHMARK_CAPTURE(BM_FormatMillion, C_full, 'C', "%m/%d/%Y %H:%M:%S")->Apply(scaled);
BENCHMARK_CAPTURE(BM_FormatMillion, Z_full, 'Z', "%m/%d/%Y %H:%M:%S")->Apply(scaled);
BENCHMARK_CAPTURE(BM_FormatMillion, T_default, 'T', nullptr)->Arg(kValues)->Apply(medians);
BENCHMARK_CAPTURE(BM_ParseMillion, D_4digit, 'D', "%Y-%m-%d")->Arg(kValues)->Apply(medians);
BENCHMARK_CAPTURE(BM_ParseMillion, C_full, 'C', "%m/%d/%Y %H:%M:%S")->Apply(scaled);
BENCHMARK_CAPTURE(BM_ParseMillion, Z_full, 'Z', "%m/%d/%Y %H:%M:%S")->Apply(scaled);
BENCHMARK_CAPTURE(BM_ParseMillion, T_default, 'T', nullptr)->Arg(kValues)->Apply(medians);

// A year typed alone: the format fails and the fallbacks find it.
void BM_ParseYearMillion(benchmark::State& state) {
  std::vector<std::string> t;
  for (int i = 0; i < kValues; ++i) t.push_back(std::to_string(1970 + i % 8000));
  int64_t low = 0, high = 0;
  double ours = 0, peer = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    for (const std::string& s : t) benchmark::DoNotOptimize(QvrTime_ParseRange(s.c_str(), nullptr, 'D', &low, &high));
    const double took = secondsSince(start);
    state.SetIterationTime(took);
    ours += took;
    // The peer is told it is a year: it tries no other form first.
    start = std::chrono::steady_clock::now();
    for (const std::string& s : t) benchmark::DoNotOptimize(peerValue(s.c_str(), "%Y", 'D'));
    peer += secondsSince(start);
  }
  report(state, ours, peer);
}
BENCHMARK(BM_ParseYearMillion)->Apply(medians);

}  // namespace
