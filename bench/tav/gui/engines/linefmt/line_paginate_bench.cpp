// The line-data formatter at archive scale, each pair timed in one run:
//   - opening (cutting into pages) a generated ASCII report with ANSI carriage
//     control against counting its newlines with memchr over the same bytes,
//     read the same way (64 KB blocks with read(2));
//   - building page 100,000 against building page 1 (both read from their
//     offsets; the other page is current in between, so each is rebuilt).
// The report is OSTRELL_LINE_BENCH_MB megabytes (default 1024, about 300,000
// pages) written once to a temporary file and removed at exit. The open is
// timed on the whole report (goal: within 2 times the count) and, for the
// scaling run, on its first 32 MB to 1 GB in five doublings; five runs of
// each give the medians. The benchmark's own time is ours; the counters give
// the peer's time and ours over the peer's (time_ratio).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/support/bench_run.h"
#include "tav/gui/engines/linefmt/qvrline.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr size_t kBlock = 64 * 1024;

struct Report {
  std::string path;
  int fd = -1;
  int64_t size = 0;
  ~Report() {
    if (fd >= 0) close(fd);
    if (!path.empty()) unlink(path.c_str());
  }
};

Report& report() {
  static Report r = [] {
    Report out;
    const char* mb = std::getenv("OSTRELL_LINE_BENCH_MB");
    const int64_t target = (mb != nullptr ? std::atoll(mb) : 1024) << 20;
    std::string pathText = (std::filesystem::temp_directory_path() / "qvrlinebench.XXXXXX").string();
    char* path = pathText.data();
    out.fd = mkstemp(path);
    if (out.fd < 0) std::abort();
    out.path = path;
    std::string block;
    char line[160];
    for (unsigned page = 1; out.size < target; ++page) {
      block += "1" + std::string(30, ' ') + "MONTHLY ACCOUNT STATEMENT" + std::string(20, ' ') + "PAGE " +
               std::to_string(page) + "\r\n";
      block += "0  ACCOUNT     NAME                CITY              DATE        AMOUNT\r\n";
      for (int row = 0; row < 40; ++row) {
        const int n = std::snprintf(line, sizeof line, "%c  %010u  %-18s  %-16s  2024-%02d-%02d  %12.2f\r\n",
                                    row % 10 == 0 ? '0' : ' ', page * 41 + row, "ANDERSEN, K", "RIVERTON",
                                    1 + row % 12, 1 + row % 28, (page * 7 + row) * 1.25);
        block.append(line, static_cast<size_t>(n));
      }
      if (block.size() >= (1 << 20)) {
        if (write(out.fd, block.data(), block.size()) != static_cast<ssize_t>(block.size())) std::abort();
        out.size += static_cast<int64_t>(block.size());
        block.clear();
      }
    }
    return out;
  }();
  return r;
}

int64_t filePos = 0;
int64_t fileEnd = INT64_MAX;  // the part of the report a run reads

int readFile(QvrOpenDoc*, char op, int64_t count, int64_t* out, void* buffer) {
  switch (op) {
    case 'R': {
      count = std::max<int64_t>(0, std::min(count, fileEnd - filePos));
      const ssize_t n = count == 0 ? 0 : pread(report().fd, buffer, static_cast<size_t>(count), filePos);
      if (n < 0) return 0;
      filePos += n;
      *out = n;
      return 1;
    }
    case 'G': *out = filePos; return 1;
    case 'S': filePos = count; return 1;
    default: return 1;
  }
}

int noMap(int32_t, char**, int32_t*) { return 0; }

QvrOpenDoc description() {
  QvrOpenDoc d;
  std::memset(&d, 0, sizeof d);
  d.carriageControl = 'A';
  d.recordFormat = 'S';
  d.codePage = 850;
  d.shiftMode = 'N';
  d.orientation = '0';
  d.view.overstrike = 'S';
  d.view.fieldOrderCount = -1;
  return d;
}

int64_t countNewlines() {
  std::vector<char> block(kBlock);
  int64_t count = 0, at = 0;
  for (;;) {
    const size_t want = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(block.size()), fileEnd - at));
    if (want == 0) break;
    const ssize_t n = pread(report().fd, block.data(), want, at);
    if (n <= 0) break;
    at += n;
    for (const char* p = block.data(), *end = p + n; (p = static_cast<const char*>(std::memchr(p, '\n', end - p)));)
      ++p, ++count;
  }
  return count;
}

// range(0): the megabytes of the report read, 0 for all of it.
void BM_OpenDocAgainstNewlineCount(benchmark::State& state) {
  report();
  fileEnd = state.range(0) > 0 ? std::min<int64_t>(state.range(0) << 20, report().size) : report().size;
  QvrLineFormatter* f = nullptr;
  QvrLine_Create(&f, readFile, noMap, nullptr, nullptr, 0, 0, 1208, 0, nullptr);
  QvrOpenDoc d = description();
  double peer = 0, ours = 0;
  int32_t pages = 0;
  // The two take turns at going first, so that neither always finds the
  // other's pages in the cache.
  static int turn = 0;
  for (auto _ : state) {
    const auto openDoc = [&] {
      filePos = 0;
      const auto start = Clock::now();
      QvrLineDoc* doc = QvrLine_OpenDoc(f, &d, 0);
      pages = doc->pageCount;
      QvrLine_CloseDoc(doc);
      ours += std::chrono::duration<double>(Clock::now() - start).count();
    };
    const auto count = [&] {
      state.PauseTiming();
      const auto t0 = Clock::now();
      benchmark::DoNotOptimize(countNewlines());
      peer += std::chrono::duration<double>(Clock::now() - t0).count();
      state.ResumeTiming();
    };
    if (turn++ % 2 == 0) {
      openDoc();
      count();
    } else {
      count();
      openDoc();
    }
  }
  QvrLine_Free(f);
  state.counters["pages"] = pages;
  state.counters["peer_s"] = benchmark::Counter(peer, benchmark::Counter::kAvgIterations);
  state.counters["bytes"] = static_cast<double>(fileEnd);
  state.counters["time_ratio"] = peer > 0 ? ours / peer : 0;
  state.SetLabel("peer: memchr newline count");
}

void BM_LatePageAgainstEarlyPage(benchmark::State& state) {
  report();
  fileEnd = report().size;
  QvrLineFormatter* f = nullptr;
  QvrLine_Create(&f, readFile, noMap, nullptr, nullptr, 0, 0, 1208, 0, nullptr);
  QvrOpenDoc d = description();
  filePos = 0;
  QvrLineDoc* doc = QvrLine_OpenDoc(f, &d, 0);
  const int32_t late = std::min(100000, doc->pageCount - 1);
  double early = 0, lateTime = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    QvrLine_SetPage(doc, late);
    auto t1 = Clock::now();
    QvrLine_SetPage(doc, 1);
    auto t2 = Clock::now();
    lateTime += std::chrono::duration<double>(t1 - t0).count();
    early += std::chrono::duration<double>(t2 - t1).count();
  }
  state.counters["late_page"] = late;
  state.counters["late_us"] = benchmark::Counter(lateTime * 1e6, benchmark::Counter::kAvgIterations);
  state.counters["early_us"] = benchmark::Counter(early * 1e6, benchmark::Counter::kAvgIterations);
  state.counters["time_ratio"] = early > 0 ? lateTime / early : 0;
  QvrLine_CloseDoc(doc);
  QvrLine_Free(f);
}

BENCHMARK(BM_OpenDocAgainstNewlineCount)
    ->Arg(0)
    ->Arg(32)
    ->Arg(64)
    ->Arg(128)
    ->Arg(256)
    ->Arg(512)
    ->Arg(1024)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_LatePageAgainstEarlyPage)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
