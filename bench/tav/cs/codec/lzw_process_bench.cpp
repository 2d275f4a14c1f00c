// LZW as whole processes: our command-line driver (qvrlzw_cli) against
// `compress` (ncompress), each started afresh on a file and writing a file,
// so that both pay for starting and for reading and writing. Three kinds of
// input of 64 MB (and source text from 2 MB up, in doublings): report text,
// source text (the system's C headers one after another) and binaries (the
// system's shared libraries one after another). Five runs, the two programs
// taking turns; the counters are the medians of the elapsed times and ours
// over the peer's (goal: encode at most 1.0, decode at most 0.8), and the
// same ratios of the processor time the processes used (user and system),
// which a machine busy with other work disturbs less. Each run checks that both
// programs give the input back byte for byte. Everything is written in a
// private folder that is removed at the end.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/support/bench_run.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<char>;
using Clock = std::chrono::steady_clock;

constexpr int kRuns = 5;

Bytes reportText(size_t size) {
  static const char* const kNames[] = {"ANDERSEN, K", "BRANDT, M",  "CALLOWAY, J",  "DUVAL, P",
                                       "ESPINOZA, R", "FARRELL, T", "GUNDERSEN, L", "HOLLIS, B"};
  static const char* const kCities[] = {"OAKDALE", "RIVERTON", "MAPLE BAY", "NORTHFIELD", "EASTON"};
  std::mt19937 rng(1234);
  Bytes out;
  out.reserve(size + 4096);
  char line[256];
  unsigned page = 1;
  while (out.size() < size) {
    int n = std::snprintf(line, sizeof line, "\f%-40sMONTHLY ACCOUNT STATEMENT%30sPAGE %6u\n\n",
                          "NORVANE SAVINGS AND LOAN", "", page++);
    out.insert(out.end(), line, line + n);
    for (int row = 0; row < 56; ++row) {
      const double amount = static_cast<int>(rng() % 2000000) / 100.0 - 5000.0;
      n = std::snprintf(line, sizeof line, "  %09u  %-18s  %-12s  %02u/%02u/%04u  %12.2f\n",
                        static_cast<unsigned>(rng() % 1000000000), kNames[rng() % 8], kCities[rng() % 5],
                        1 + static_cast<unsigned>(rng() % 12), 1 + static_cast<unsigned>(rng() % 28),
                        1995 + static_cast<unsigned>(rng() % 10), amount);
      out.insert(out.end(), line, line + n);
    }
  }
  out.resize(size);
  return out;
}

// The regular files under `root` whose names pass `take`, in name order,
// one after another up to `size` bytes (the list again if it runs short).
template <typename Take>
Bytes filesUnder(const fs::path& root, size_t size, Take take) {
  std::vector<fs::path> files;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, ec);
       it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) break;
    if (it->is_regular_file(ec) && !it->is_symlink(ec) && take(it->path())) files.push_back(it->path());
  }
  std::sort(files.begin(), files.end());
  Bytes out;
  out.reserve(size);
  while (out.size() < size && !files.empty()) {
    for (const fs::path& f : files) {
      std::ifstream in(f, std::ios::binary);
      out.insert(out.end(), std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      if (out.size() >= size) break;
    }
  }
  if (out.size() < size) throw std::runtime_error("not enough input under " + root.string());
  out.resize(size);
  return out;
}

Bytes input(int kind, size_t size) {
  switch (kind) {
    case 0:
      return reportText(size);
    case 1:
      return filesUnder("/usr/include", size, [](const fs::path& p) { return p.extension() == ".h"; });
    default:
      return filesUnder("/usr/lib/x86_64-linux-gnu", size,
                        [](const fs::path& p) { return p.filename().string().find(".so") != std::string::npos; });
  }
}

const char* const kKinds[] = {"report", "source", "binary"};

// A private folder for one kind of input, removed with everything in it.
struct Work {
  fs::path dir;
  explicit Work(const Bytes& data) {
    std::string templ = (fs::temp_directory_path() / "ostrell-lzw-process-XXXXXX").string();
    if (mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp");
    dir = templ;
    std::ofstream(dir / "plain", std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
  }
  ~Work() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  std::string at(const char* name) const { return (dir / name).string(); }
};

struct Took {
  double wall, cpu;  // seconds
};

// Runs a program, stdout to a file when given.
Took run(std::vector<std::string> args, const std::string& stdoutPath = {}) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!stdoutPath.empty())
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const auto start = Clock::now();
  pid_t pid = 0;
  const int err = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (err != 0) throw std::runtime_error("cannot start " + args[0]);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error(args[0] + " failed");
  auto secondsOf = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return {seconds, secondsOf(usage.ru_utime) + secondsOf(usage.ru_stime)};
}

bool sameFiles(const std::string& a, const std::string& b) {
  std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
  return std::equal(std::istreambuf_iterator<char>(x), std::istreambuf_iterator<char>(),
                    std::istreambuf_iterator<char>(y), std::istreambuf_iterator<char>());
}

double median(std::vector<Took> v, double Took::*part) {
  std::vector<double> x;
  for (const Took& t : v) x.push_back(t.*part);
  std::sort(x.begin(), x.end());
  return x[x.size() / 2];
}

// range(0): the kind of input; range(1): its size in MB.
void BM_LzwProcessVsCompress(benchmark::State& state) {
  const int kind = static_cast<int>(state.range(0));
  const size_t size = static_cast<size_t>(state.range(1)) << 20;
  state.SetLabel(kKinds[kind]);
  const std::string tool = (fs::canonical("/proc/self/exe").parent_path() / "qvrlzw_cli").string();
  try {
    Work w(input(kind, size));
    std::vector<Took> enc, dec, penc, pdec;
    for (auto _ : state) {
      for (int r = 0; r < kRuns; ++r) {
        // The two programs take turns at going first.
        for (int side = 0; side < 2; ++side) {
          if ((side + r) % 2 == 0) {
            enc.push_back(run({tool, "-c", w.at("plain"), w.at("ours.lzw")}));
            dec.push_back(run({tool, "-d", w.at("ours.lzw"), w.at("ours.back")}));
          } else {
            penc.push_back(run({"compress", "-c", w.at("plain")}, w.at("peer.Z")));
            pdec.push_back(run({"compress", "-d", "-c", w.at("peer.Z")}, w.at("peer.back")));
          }
        }
        if (!sameFiles(w.at("plain"), w.at("ours.back")) || !sameFiles(w.at("plain"), w.at("peer.back"))) {
          state.SkipWithError("a round trip did not give the input back");
          return;
        }
      }
      state.SetIterationTime(median(enc, &Took::wall) + median(dec, &Took::wall));
    }
    constexpr auto wall = &Took::wall;
    constexpr auto cpu = &Took::cpu;
    state.counters["enc_ms"] = median(enc, wall) * 1000;
    state.counters["compress_ms"] = median(penc, wall) * 1000;
    state.counters["enc_ratio"] = median(enc, wall) / median(penc, wall);
    state.counters["enc_cpu_ratio"] = median(enc, cpu) / median(penc, cpu);
    state.counters["dec_ms"] = median(dec, wall) * 1000;
    state.counters["uncompress_ms"] = median(pdec, wall) * 1000;
    state.counters["dec_ratio"] = median(dec, wall) / median(pdec, wall);
    state.counters["dec_cpu_ratio"] = median(dec, cpu) / median(pdec, cpu);
    state.counters["size_ours"] = static_cast<double>(fs::file_size(w.at("ours.lzw"))) / static_cast<double>(size);
    state.counters["size_peer"] = static_cast<double>(fs::file_size(w.at("peer.Z"))) / static_cast<double>(size);
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
  }
}
// The three inputs at 64 MB, then the scaling run: source text from 2 MB to
// 64 MB in five doublings.
BENCHMARK(BM_LzwProcessVsCompress)
    ->ArgsProduct({{0, 1, 2}, {64}})
    ->ArgsProduct({{1}, {2, 4, 8, 16, 32}})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
