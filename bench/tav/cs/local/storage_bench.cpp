// Document retrieval through the in-process storage manager against reading
// and inflating the same object files directly, in one process:
//   - 10,000 small documents (8 KB of report text each, 'O' compressed, 100
//     to an object file) retrieved one by one;
//   - one document of 256 MB ('O' compressed, one object file).
// Both sides deliver the plain bytes into a sink that discards them; the
// direct side opens the object file, reads the document's compressed bytes in
// pieces of the same size and inflates them with zlib into a buffer of the
// same size. The benchmark's own time is ours; the counters give the direct
// time (peer_s), ours over the direct (time_ratio, and best_ratio of the best
// runs), and for the large document the most heap in use during our retrieval
// above what was in use before it (heap_peak_KB): a figure that grows with the
// document would show an allocation of its size. The small documents also
// run from 1/32 of them up, in doublings.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/support/bench_run.h"
#include "tav/cs/local/qvrsm.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr int kSmallDocs = 10000;
constexpr int kDocsPerObject = 100;
constexpr size_t kSmallSize = 8192;
constexpr uint64_t kLargeSize = uint64_t{256} << 20;
constexpr size_t kPiece = 32767;     // what one object-store read delivers
constexpr size_t kOutput = 131068;   // the conversion stream's output buffer

// Report text: printed lines of numbers, names and blank runs.
class ReportText {
 public:
  explicit ReportText(uint32_t seed) : rng_(seed) {}
  std::string next(size_t n) {
    static const char* const kNames[] = {"ANDERSEN, K", "BRANDT, M", "CALLOWAY, J", "DUVAL, P", "ESPINOZA, R"};
    std::string out;
    out.reserve(n + 160);
    char line[160];
    while (out.size() < n) {
      const int len = std::snprintf(line, sizeof line, " %08u  %-14s %10u.%02u   %-9s %6u\n",
                                    static_cast<unsigned>(rng_() % 100000000), kNames[rng_() % 5],
                                    static_cast<unsigned>(rng_() % 100000), static_cast<unsigned>(rng_() % 100),
                                    (rng_() % 3) == 0 ? "PAID" : "OPEN", static_cast<unsigned>(rng_() % 999999));
      out.append(line, static_cast<size_t>(len));
    }
    out.resize(n);
    return out;
  }

 private:
  std::mt19937 rng_;
};

std::string deflateBytes(const std::string& in) {
  uLongf size = compressBound(static_cast<uLong>(in.size()));
  std::string out(size, '\0');
  if (compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(in.data()), in.size()) !=
      Z_OK) {
    throw std::runtime_error("compress");
  }
  out.resize(size);
  return out;
}

struct Doc {
  std::string object;
  uint32_t compOff = 0;
  uint32_t compLen = 0;
  uint32_t len = 0;
};

// A local archive in a private folder: the object files of one application
// group and a session with its storage manager open on it.
class Archive {
 public:
  Archive() {
    std::string templ = (fs::temp_directory_path() / "ostrell-storage-bench-XXXXXX").string();
    if (mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp");
    root_ = templ;
    fs::create_directories(root_ / "data" / "BEN" / "DOC");
    writeSmall();
    writeLarge();

    std::memset(&session_, 0, sizeof session_);
    std::strcpy(session_.serverName, "BENCH");
    session_.info.protocol = QVR_PROTOCOL_LOCAL;
    definition_ = "[@SRV@_BENCH]\nPROTOCOL=1\nDIRECTORY=" + root_.string() + "\n";
    session_.info.localDefinition = definition_.data();
    if (QvrSm_Open(&session_) != QVR_RC_OK) throw std::runtime_error("storage manager");

    std::strcpy(group_.name, "Bench");
    std::strcpy(group_.agidName, "BEN");
    group_.smCacheDoc = 0;
    app_.docType = 'L';
  }
  ~Archive() {
    QvrSm_Close(&session_);
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  // Ours: the document through the storage manager into the sink.
  QvrReqRc retrieve(const Doc& d, QvrSmSinkFn sink, void* context) {
    QvrDocLocator loc{};
    std::strncpy(loc.objName, d.object.c_str(), sizeof loc.objName - 1);
    loc.len = d.len;
    loc.compOff = d.compOff;
    loc.compLen = d.compLen;
    loc.compType = 'O';
    QvrDocRecord hit{};
    hit.locator = &loc;
    session_.callbackCookie = context;
    QvrSmSource source = 0;
    QvrReqRc rc = QvrSm_RetrieveDocument(&session_, &group_, &app_, nullptr, &hit, 'L', 'N', nullptr, &source, sink);
    session_.callbackCookie = nullptr;
    return rc;
  }

  // Direct: open, read the compressed range in pieces, inflate; answers the plain byte count.
  uint64_t direct(const Doc& d, std::vector<char>& in, std::vector<char>& out) const {
    const std::string path = (root_ / "data" / "BEN" / "DOC" / d.object).string();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error("open");
    z_stream z{};
    inflateInit(&z);
    uint64_t total = 0;
    uint64_t left = d.compLen;
    off_t at = d.compOff;
    int rc = Z_OK;
    while (left > 0 && rc != Z_STREAM_END) {
      const ssize_t n = ::pread(fd, in.data(), std::min<uint64_t>(left, in.size()), at);
      if (n <= 0) break;
      at += n;
      left -= static_cast<uint64_t>(n);
      z.next_in = reinterpret_cast<Bytef*>(in.data());
      z.avail_in = static_cast<uInt>(n);
      do {
        z.next_out = reinterpret_cast<Bytef*>(out.data());
        z.avail_out = static_cast<uInt>(out.size());
        rc = inflate(&z, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) throw std::runtime_error("inflate");
        total += out.size() - z.avail_out;
        benchmark::DoNotOptimize(out.data());
      } while (z.avail_out == 0 && rc != Z_STREAM_END);
    }
    inflateEnd(&z);
    ::close(fd);
    return total;
  }

  const std::vector<Doc>& small() const { return small_; }
  const Doc& large() const { return large_; }

 private:
  void writeSmall() {
    ReportText text(42);
    for (int o = 0; o < kSmallDocs / kDocsPerObject; ++o) {
      const std::string name = std::to_string(o + 1) + "FAA";
      std::string object;
      for (int i = 0; i < kDocsPerObject; ++i) {
        const std::string packed = deflateBytes(text.next(kSmallSize));
        small_.push_back({name, static_cast<uint32_t>(object.size()), static_cast<uint32_t>(packed.size()),
                          static_cast<uint32_t>(kSmallSize)});
        object += packed;
      }
      std::ofstream(root_ / "data" / "BEN" / "DOC" / name, std::ios::binary).write(object.data(), object.size());
    }
  }
  // Written in pieces, so the text is never held whole.
  void writeLarge() {
    const fs::path file = root_ / "data" / "BEN" / "DOC" / "LARGEFAA";
    std::ofstream out(file, std::ios::binary);
    ReportText text(7);
    z_stream z{};
    deflateInit(&z, Z_DEFAULT_COMPRESSION);
    std::vector<char> buffer(1 << 20);
    for (uint64_t done = 0; done < kLargeSize;) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(1 << 20, kLargeSize - done));
      std::string chunk = text.next(n);
      done += n;
      z.next_in = reinterpret_cast<Bytef*>(chunk.data());
      z.avail_in = static_cast<uInt>(n);
      const int flush = done == kLargeSize ? Z_FINISH : Z_NO_FLUSH;
      int rc;
      do {
        z.next_out = reinterpret_cast<Bytef*>(buffer.data());
        z.avail_out = static_cast<uInt>(buffer.size());
        rc = deflate(&z, flush);
        out.write(buffer.data(), static_cast<std::streamsize>(buffer.size() - z.avail_out));
      } while (z.avail_out == 0 || (flush == Z_FINISH && rc != Z_STREAM_END));
    }
    deflateEnd(&z);
    out.close();
    large_ = {"LARGEFAA", 0, static_cast<uint32_t>(fs::file_size(file)), static_cast<uint32_t>(kLargeSize)};
  }

  fs::path root_;
  std::string definition_;
  QvrSession session_{};
  QvrAppGroupInfo group_{};
  QvrAppInfo app_{};
  std::vector<Doc> small_;
  Doc large_;
};

Archive& archive() {
  static Archive a;
  return a;
}

// The discarding sink: counts the bytes, leaves the buffer to the stream.
struct Discard {
  uint64_t bytes = 0;
  uint64_t calls = 0;
  size_t heapBase = 0;
  size_t heapPeak = 0;
  bool watchHeap = false;
};
int discard(void* context, void* buffer, uint32_t count) {
  auto* d = static_cast<Discard*>(context);
  if (buffer == nullptr) return 1;
  benchmark::DoNotOptimize(buffer);
  d->bytes += count;
  if (d->watchHeap && (d->calls++ % 64) == 0) d->heapPeak = std::max(d->heapPeak, mallinfo2().uordblks);
  return 1;
}

template <typename Fn>
double timed(Fn fn) {
  const auto start = Clock::now();
  fn();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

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
  void report(benchmark::State& state, uint64_t bytes) const {
    state.SetBytesProcessed(static_cast<int64_t>(bytes) * n);
    state.counters["peer_s"] = peer / n;
    state.counters["time_ratio"] = ours / peer;
    state.counters["best_ratio"] = bestOurs / bestPeer;
  }
};

// range(0): how many of the small documents, from the first.
void SmallDocumentsVsDirect(benchmark::State& state) {
  Archive& a = archive();
  const size_t count = std::min(a.small().size(), static_cast<size_t>(state.range(0)));
  const std::span<const Doc> docs(a.small().data(), count);
  std::vector<char> in(kPiece), out(kOutput);
  Times times;
  for (auto _ : state) {
    Discard sink;
    const double ours = timed([&] {
      for (const Doc& d : docs) {
        if (a.retrieve(d, discard, &sink) != QVR_RC_OK) state.SkipWithError("retrieval failed");
      }
    });
    uint64_t direct = 0;
    const double peer = timed([&] {
      for (const Doc& d : docs) direct += a.direct(d, in, out);
    });
    if (sink.bytes != direct || direct != uint64_t{count} * kSmallSize) state.SkipWithError("byte counts differ");
    state.SetIterationTime(ours);
    times.add(ours, peer);
  }
  times.report(state, uint64_t{count} * kSmallSize);
}

void LargeDocumentVsDirect(benchmark::State& state) {
  Archive& a = archive();
  std::vector<char> in(kPiece), out(kOutput);
  Times times;
  size_t heapGrowth = 0;
  for (auto _ : state) {
    Discard sink;
    sink.watchHeap = true;
    sink.heapBase = mallinfo2().uordblks;
    const double ours = timed([&] {
      if (a.retrieve(a.large(), discard, &sink) != QVR_RC_OK) state.SkipWithError("retrieval failed");
    });
    heapGrowth = std::max(heapGrowth, sink.heapPeak > sink.heapBase ? sink.heapPeak - sink.heapBase : 0);
    uint64_t direct = 0;
    const double peer = timed([&] { direct = a.direct(a.large(), in, out); });
    if (sink.bytes != direct || direct != kLargeSize) state.SkipWithError("byte counts differ");
    state.SetIterationTime(ours);
    times.add(ours, peer);
  }
  times.report(state, kLargeSize);
  state.counters["heap_peak_KB"] = static_cast<double>(heapGrowth) / 1024.0;
}

}  // namespace

// All the small documents, then a scaling run over 1/32 to 1/2 of them (five doublings).
BENCHMARK(SmallDocumentsVsDirect)
    ->Arg(kSmallDocs)
    ->Arg(kSmallDocs / 32)
    ->Arg(kSmallDocs / 16)
    ->Arg(kSmallDocs / 8)
    ->Arg(kSmallDocs / 4)
    ->Arg(kSmallDocs / 2)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK(LargeDocumentVsDirect)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
