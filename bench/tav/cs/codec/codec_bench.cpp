// Compression speed against its peers, each pair timed in one run:
//   - LZW 16-bit ('Z') through the stream against the classic `compress`
//     (ncompress: `compress -c`, and `compress -d -c`, which is its uncompress)
//     run on the same text from a file, output to /dev/null;
//   - zlib ('O', default level) through the stream against zlib called directly
//     with the same buffers.
// The text is 64 MB of generated report pages: printed lines of numbers, names
// and blank runs. The benchmark's own time is ours; the counters give the
// peer's time, ours over the peer's (time_ratio) and the compressed sizes.
// The zlib decode also runs over the text's first 2 to 32 MB in doublings.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/support/bench_run.h"
#include "tav/cs/codec/qvrcmp.h"

extern char** environ;

namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

constexpr size_t kTextSize = size_t{64} << 20;
constexpr size_t kChunk = 64 * 1024;

Bytes reportText() {
  static const char* const kNames[] = {"ANDERSEN, K", "BRANDT, M",  "CALLOWAY, J",  "DUVAL, P",
                                       "ESPINOZA, R", "FARRELL, T", "GUNDERSEN, L", "HOLLIS, B"};
  static const char* const kCities[] = {"OAKDALE", "RIVERTON", "MAPLE BAY", "NORTHFIELD", "EASTON"};
  std::mt19937 rng(1234);
  Bytes out;
  out.reserve(kTextSize + 4096);
  char line[256];
  unsigned page = 1;
  while (out.size() < kTextSize) {
    int n = std::snprintf(line, sizeof line,
                          "\f%-40sMONTHLY ACCOUNT STATEMENT%30sPAGE %6u\n\n  ACCOUNT     NAME%16sCITY%14sDATE"
                          "        AMOUNT        BALANCE\n\n",
                          "NORVANE SAVINGS AND LOAN", "", page++, "", "");
    out.insert(out.end(), line, line + n);
    for (int row = 0; row < 56 && out.size() < kTextSize; ++row) {
      if (rng() % 9 == 0) {
        out.push_back('\n');
        continue;
      }
      const double amount = static_cast<int>(rng() % 2000000) / 100.0 - 5000.0;
      n = std::snprintf(line, sizeof line, "  %09u  %-18s  %-12s  %02u/%02u/%04u  %12.2f  %13.2f%*s\n",
                        static_cast<unsigned>(rng() % 1000000000), kNames[rng() % 8], kCities[rng() % 5],
                        1 + static_cast<unsigned>(rng() % 12), 1 + static_cast<unsigned>(rng() % 28),
                        1995 + static_cast<unsigned>(rng() % 10), amount, amount * 3.7, static_cast<int>(rng() % 3) * 8,
                        "");
      out.insert(out.end(), line, line + n);
    }
  }
  out.resize(kTextSize);
  return out;
}

const Bytes& text() {
  static const Bytes t = reportText();
  return t;
}

// Runs data through a stream in 64 KB pieces into a 64 KB output buffer.
// Answers the output size; `keep` collects the output when given.
size_t streamRun(char inType, char outType, const Bytes& in, Bytes* keep = nullptr) {
  QvrCmpStream* s = nullptr;
  if (QvrCmp_Open(inType, outType, 0, 0, nullptr, &s) != QVRCMP_OK) throw std::runtime_error("open");
  Bytes out(kChunk);
  size_t pos = 0;
  size_t total = 0;
  for (;;) {
    const size_t len = std::min(kChunk, in.size() - pos);
    size_t produced = 0;
    const int rc = QvrCmp_Process(s, len ? in.data() + pos : nullptr, len, out.data(), out.size(), &produced);
    if (rc == QVRCMP_OUTPUT) {
      total += produced;
      if (keep) keep->insert(keep->end(), out.begin(), out.begin() + static_cast<long>(produced));
    } else if (rc == QVRCMP_NEED_INPUT) {
      pos += len;
    } else if (rc == QVRCMP_END) {
      break;
    } else {
      throw std::runtime_error("stream failed: " + std::to_string(rc));
    }
  }
  QvrCmp_Close(s);
  return total;
}

// zlib's own stream calls with the same buffer sizes as streamRun.
size_t zlibDirect(bool encode, const Bytes& in) {
  z_stream z{};
  if ((encode ? deflateInit(&z, Z_DEFAULT_COMPRESSION) : inflateInit(&z)) != Z_OK) throw std::runtime_error("init");
  Bytes out(kChunk);
  size_t pos = 0;
  size_t total = 0;
  int rc = Z_OK;
  while (rc != Z_STREAM_END) {
    const size_t len = std::min(kChunk, in.size() - pos);
    z.next_in = const_cast<Bytef*>(in.data() + pos);
    z.avail_in = static_cast<uInt>(len);
    pos += len;
    const int flush = encode && pos == in.size() ? Z_FINISH : Z_NO_FLUSH;
    do {
      z.next_out = out.data();
      z.avail_out = static_cast<uInt>(out.size());
      rc = encode ? deflate(&z, flush) : inflate(&z, Z_NO_FLUSH);
      if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) throw std::runtime_error("zlib");
      total += out.size() - z.avail_out;
    } while (z.avail_out == 0 && rc != Z_STREAM_END);
    if (!encode && len == 0 && rc != Z_STREAM_END) throw std::runtime_error("zlib data cut off");
  }
  encode ? deflateEnd(&z) : inflateEnd(&z);
  return total;
}

// A private folder holding the text as a file for the command-line peer.
struct PeerFiles {
  std::filesystem::path dir;
  std::filesystem::path plain;
  std::filesystem::path packed;

  PeerFiles() {
    std::string templ = (std::filesystem::temp_directory_path() / "ostrell-codec-bench-XXXXXX").string();
    if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp");
    dir = templ;
    plain = dir / "report.txt";
    packed = dir / "report.txt.Z";
    std::ofstream(plain, std::ios::binary).write(reinterpret_cast<const char*>(text().data()), text().size());
  }
  ~PeerFiles() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

PeerFiles& peerFiles() {
  static PeerFiles files;
  return files;
}

// Runs the peer program with stdout to a file (or /dev/null); answers seconds.
double runPeer(std::vector<std::string> args, const std::string& stdoutPath) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const auto start = Clock::now();
  pid_t pid = 0;
  const int err = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (err != 0) throw std::runtime_error("cannot start " + args[0] + " (install ncompress)");
  int status = 0;
  waitpid(pid, &status, 0);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error(args[0] + " failed");
  return seconds;
}

template <typename Fn>
double timed(Fn fn) {
  const auto start = Clock::now();
  fn();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Sums and best runs of both sides; the best runs are the figures least
// disturbed by other work on the machine.
struct Times {
  double ours = 0, peer = 0;
  double bestOurs = 1e300, bestPeer = 1e300;
  int n = 0;
  void add(double o, double p) {
    ours += o;
    peer += p;
    bestOurs = std::min(bestOurs, o);
    bestPeer = std::min(bestPeer, p);
    ++n;
  }
};

void setCommon(benchmark::State& state, const Times& t) {
  state.SetBytesProcessed(static_cast<int64_t>(text().size()) * t.n);
  state.counters["peer_s"] = t.peer / t.n;
  state.counters["time_ratio"] = t.ours / t.peer;
  state.counters["best_ratio"] = t.bestOurs / t.bestPeer;
}

void LzwEncode16VsCompress(benchmark::State& state) {
  PeerFiles& files = peerFiles();
  Times times;
  size_t ourSize = 0;
  for (auto _ : state) {
    const double t = timed([&] { ourSize = streamRun('N', 'Z', text()); });
    state.SetIterationTime(t);
    times.add(t, runPeer({"compress", "-c", files.plain.string()}, "/dev/null"));
  }
  runPeer({"compress", "-c", files.plain.string()}, files.packed.string());
  setCommon(state, times);
  state.counters["size_ours"] = static_cast<double>(ourSize) / text().size();
  state.counters["size_peer"] = static_cast<double>(std::filesystem::file_size(files.packed)) / text().size();
}

void LzwDecode16VsUncompress(benchmark::State& state) {
  PeerFiles& files = peerFiles();
  runPeer({"compress", "-c", files.plain.string()}, files.packed.string());
  Bytes packed;
  streamRun('N', 'Z', text(), &packed);
  Times times;
  for (auto _ : state) {
    size_t size = 0;
    const double t = timed([&] { size = streamRun('Z', 'N', packed); });
    if (size != text().size()) state.SkipWithError("LZW round trip lost data");
    state.SetIterationTime(t);
    times.add(t, runPeer({"compress", "-d", "-c", files.packed.string()}, "/dev/null"));
  }
  setCommon(state, times);
}

void ZlibEncodeStreamVsDirect(benchmark::State& state) {
  Times times;
  size_t size = 0;
  for (auto _ : state) {
    // Each side goes first in turn, so neither always finds warm caches.
    double direct = 0, t = 0;
    for (int side = 0; side < 2; ++side) {
      if ((side + times.n) % 2 == 0)
        direct = timed([&] { zlibDirect(true, text()); });
      else
        t = timed([&] { size = streamRun('N', 'O', text()); });
    }
    state.SetIterationTime(t);
    times.add(t, direct);
  }
  setCommon(state, times);
  state.counters["size_ours"] = static_cast<double>(size) / text().size();
}

// range(0): how many MB of the text, from its start.
void ZlibDecodeStreamVsDirect(benchmark::State& state) {
  const size_t size = std::min(text().size(), static_cast<size_t>(state.range(0)) << 20);
  const Bytes part(text().begin(), text().begin() + static_cast<std::ptrdiff_t>(size));
  Bytes packed;
  streamRun('N', 'O', part, &packed);
  Times times;
  for (auto _ : state) {
    double direct = 0, t = 0;
    size_t size = 0;
    for (int side = 0; side < 2; ++side) {
      if ((side + times.n) % 2 == 0)
        direct = timed([&] { zlibDirect(false, packed); });
      else
        t = timed([&] { size = streamRun('O', 'N', packed); });
    }
    if (size != part.size()) state.SkipWithError("zlib round trip lost data");
    state.SetIterationTime(t);
    times.add(t, direct);
  }
  setCommon(state, times);
  state.SetBytesProcessed(static_cast<int64_t>(part.size()) * times.n);
}

BENCHMARK(LzwEncode16VsCompress)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(LzwDecode16VsUncompress)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(ZlibEncodeStreamVsDirect)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(6);
// The whole text, then a scaling run over 2 to 32 MB of it (five doublings).
BENCHMARK(ZlibDecodeStreamVsDirect)
    ->Arg(64)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Arg(16)
    ->Arg(32)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

}  // namespace
