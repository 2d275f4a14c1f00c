// Formatting and parsing a million archive date values of each kind.
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "tav/cs/rt/qvrtime.h"

namespace {

constexpr int kValues = 1000000;

void useZone() {
  setenv("TZ", "EST5EDT", 1);
  tzset();
}

// A million values spread over 1970 to about 2100 (seconds) or days.
std::vector<int64_t> values(QvrDateType type) {
  std::vector<int64_t> v(kValues);
  for (int i = 0; i < kValues; ++i) {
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

void BM_FormatMillion(benchmark::State& state, QvrDateType type, const char* format) {
  useZone();
  std::vector<int64_t> v = values(type);
  char out[QVRTIME_TEXT_SIZE];
  for (auto _ : state) {
    for (int64_t x : v) benchmark::DoNotOptimize(QvrTime_FormatValue(out, x, format, type));
  }
  state.SetItemsProcessed(state.iterations() * kValues);
}

void BM_ParseMillion(benchmark::State& state, QvrDateType type, const char* format) {
  useZone();
  std::vector<std::string> t = texts(values(type), format, type);
  int64_t low = 0, high = 0;
  for (auto _ : state) {
    for (const std::string& s : t) benchmark::DoNotOptimize(QvrTime_ParseRange(s.c_str(), format, type, &low, &high));
  }
  state.SetItemsProcessed(state.iterations() * kValues);
}

BENCHMARK_CAPTURE(BM_FormatMillion, D_default, 'D', nullptr)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FormatMillion, D_4digit, 'D', "%Y-%m-%d")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FormatMillion, C_full, 'C', "%m/%d/%Y %H:%M:%S")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FormatMillion, Z_full, 'Z', "%m/%d/%Y %H:%M:%S")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FormatMillion, T_default, 'T', nullptr)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ParseMillion, D_4digit, 'D', "%Y-%m-%d")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ParseMillion, C_full, 'C', "%m/%d/%Y %H:%M:%S")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ParseMillion, Z_full, 'Z', "%m/%d/%Y %H:%M:%S")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ParseMillion, T_default, 'T', nullptr)->Unit(benchmark::kMillisecond);

// A year typed alone: the format fails and the fallbacks find it.
void BM_ParseYearMillion(benchmark::State& state) {
  std::vector<std::string> t;
  for (int i = 0; i < kValues; ++i) t.push_back(std::to_string(1970 + i % 8000));
  int64_t low = 0, high = 0;
  for (auto _ : state) {
    for (const std::string& s : t) benchmark::DoNotOptimize(QvrTime_ParseRange(s.c_str(), nullptr, 'D', &low, &high));
  }
  state.SetItemsProcessed(state.iterations() * kValues);
}
BENCHMARK(BM_ParseYearMillion)->Unit(benchmark::kMillisecond);

}  // namespace
