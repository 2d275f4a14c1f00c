// A hit list on the wire: 100,000 reply messages of a folder query, each
// carrying one document with five typed index values (64-bit, double,
// 32-bit, 16-bit and a text), at the newest server level (flags word,
// server message, storage source, object text, 64-bit numbers). Encoding
// writes them all into memory; decoding reads them back as the request
// engine does, into one packed hit template. Every iteration also copies the
// same number of bytes with memcpy; the counters give both speeds and the
// codec's speed as a share of memcpy's (goal: at least 0.15), in elapsed
// time and in the thread's processor time ("_cpu"), which a machine busy
// with other work disturbs less. Medians of five repetitions, and a scaling
// run over 3,125 to 100,000 replies (a small wire fits the caches, where
// memcpy gains most).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <time.h>

#include <benchmark/benchmark.h>

#include "bench/support/bench_run.h"
#include "tav/cs/uconv/uconv.h"
#include "tav/cs/wire/request_headers.h"

namespace {

constexpr int kHits = 100000;
int gHits = kHits;  // the replies of the run: 3,125 to 100,000 in the scaling run
constexpr uint32_t kOptions = QVR_OPT_LEVEL_842 | QVR_OPT_LEVEL_8A0;
constexpr uint32_t kOptions2 = QVR_OPT2_LONG_LOGON_REPLY | QVR_OPT2_INT64;

// Code-page services over a folder of the benchmark's own.
class CodePages {
 public:
  CodePages() {
    folder_ = (std::filesystem::temp_directory_path() / ("wire-bench-" + std::to_string(getpid()))).string();
    std::filesystem::create_directories(folder_);
    std::ofstream(folder_ + "/qvrcpcs.cfg") << "# no aliases\n";
    Uconv_OpenServices(&services_, folder_.c_str());
  }
  ~CodePages() {
    if (services_ != nullptr) Uconv_CloseServices(services_);
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }
  UconvServices* get() const { return services_; }

 private:
  std::string folder_;
  UconvServices* services_ = nullptr;
};

// The application group of the hits: five index fields.
struct Group {
  Group() {
    const char types[5] = {'B', 'D', 'I', 'N', 'S'};
    const char* names[5] = {"LOAN", "AMOUNT", "ACCOUNT", "BRANCH", "NAME"};
    for (int i = 0; i < 5; ++i) {
      std::snprintf(fields[i].name, sizeof fields[i].name, "%s", names[i]);
      fields[i].type = types[i];
      fields[i].stringLen = 40;
    }
    group.agid = 5001;
    group.fieldCount = 5;
    group.fields = fields;
  }
  QvrAppGroupField fields[5]{};
  QvrAppGroupInfo group{};
};

// A packed hit template, laid out as the request engine makes one: the
// record, its locator, the value cells and a slot for the text field.
struct Template {
  Template() {
    block.resize(sizeof(QvrDocRecord) + sizeof(QvrDocLocator) + 5 * sizeof(QvrValue) + 41);
    record = reinterpret_cast<QvrDocRecord*>(block.data());
    record->kind = QVR_DOC_KIND_PACKED;
    record->locator = reinterpret_cast<QvrDocLocator*>(block.data() + sizeof(QvrDocRecord));
    record->values = reinterpret_cast<QvrValue*>(block.data() + sizeof(QvrDocRecord) + sizeof(QvrDocLocator));
    record->values[4].s = reinterpret_cast<char*>(record->values + 5);
  }
  ~Template() { std::free(record->locator->objText); }
  std::vector<uint8_t> block;
  QvrDocRecord* record;
};

struct Stream {
  explicit Stream(UconvServices* services) {
    QvrXdr_Create(&s, services, 1208, 13488);
    QvrXdr_SetLevel(&s, kOptions, kOptions2);
  }
  ~Stream() { QvrXdr_CloseConverters(&s, 1); }
  QvrXdrStream s{};
};

// The sending end as a connection has it: the stream writes into an 8 KB
// send buffer (its window); each full buffer goes out as one record, here
// copied to the end of `wire`.
struct SendBuffer {
  uint8_t buffer[8192];
  std::vector<uint8_t> wire;
  size_t used = 0;

  void flush(QvrXdrStream* s) {
    const size_t n = static_cast<size_t>(s->next - buffer);
    if (used + n > wire.size()) wire.resize(std::max(used + n, wire.size() * 2));
    std::memcpy(wire.data() + used, buffer, n);
    used += n;
    s->next = buffer;
    s->avail = sizeof buffer;
  }
  static bool write(QvrXdrStream* s, const void* bytes, uint32_t count) {
    auto* b = static_cast<SendBuffer*>(s->io);
    b->flush(s);
    const auto* p = static_cast<const uint8_t*>(bytes);
    while (count > 0) {
      const uint32_t n = std::min<uint32_t>(count, s->avail);
      std::memcpy(s->next, p, n);
      s->next += n;
      s->avail -= n;
      p += n;
      count -= n;
      if (s->avail == 0) b->flush(s);
    }
    return true;
  }
  void attach(QvrXdrStream* s) {
    used = 0;
    s->op = QVR_XDR_ENCODE;
    s->writer = write;
    s->io = this;
    s->next = buffer;
    s->avail = sizeof buffer;
  }
};

// Encodes the 100,000 replies; the text values differ from hit to hit.
void encodeHits(QvrXdrStream* s, SendBuffer& out, const Group& g) {
  QvrDocLocator locator{};
  std::snprintf(locator.objName, sizeof locator.objName, "%s", "1FAAA");
  locator.len = 4096;
  locator.annot = 'N';
  locator.compType = 'O';
  locator.objText = const_cast<char*>("node1:/qvrcache/5001/1FAAA");
  // The text values differ from hit to hit; they are made once, outside timing.
  static const std::vector<std::string> names = [] {
    std::vector<std::string> v;
    char name[48];
    for (int i = 0; i < kHits; ++i) {
      std::snprintf(name, sizeof name, "Customer %06d of branch %d", i, i % 300);
      v.emplace_back(name);
    }
    return v;
  }();
  QvrValue values[5]{};
  QvrDocRecord doc{};
  doc.source = 2;
  std::snprintf(doc.docText, sizeof doc.docText, "%s", "Statement");
  doc.locator = &locator;
  doc.values = values;
  QvrReply reply{};
  reply.code = QVR_REQ_FOLDER_QUERY;
  reply.queryGroup = &g.group;
  out.attach(s);
  for (int i = 0; i < gHits; ++i) {
    values[0].b = 0x100000000LL + i;
    values[1].d = i * 1.25;
    values[2].i = i;
    values[3].n = static_cast<int16_t>(i % 300);
    values[4].s = const_cast<char*>(names[static_cast<size_t>(i)].c_str());
    locator.off = static_cast<uint32_t>(i) * 4096u;
    reply.args.hits.doc = &doc;
    if (!QvrXdr_DecodeReply(s, &reply)) std::abort();
  }
  out.flush(s);
}

// The peer of the codec: memcpy of as many bytes, in pieces of 64 KB (as a
// receive path moves them), timed in every iteration right after the codec
// so that both run under the same conditions.
class MemcpyPeer {
 public:
  explicit MemcpyPeer(size_t bytes) : from_(bytes, 0x5A), to_(bytes, 0) {}
  // Elapsed seconds; the thread's processor seconds are added to `cpu`.
  double run(double& cpu) {
    const double cpuStart = threadSeconds();
    const auto start = std::chrono::steady_clock::now();
    for (size_t at = 0; at < from_.size(); at += 65536) {
      const size_t n = std::min<size_t>(65536, from_.size() - at);
      std::memcpy(to_.data() + at, from_.data() + at, n);
    }
    benchmark::ClobberMemory();
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    cpu += threadSeconds() - cpuStart;
    return took;
  }
  static double threadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
  }

 private:
  std::vector<uint8_t> from_, to_;
};

double seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void report(benchmark::State& state, size_t bytes, double codecSeconds, double memcpySeconds, double codecCpu,
            double memcpyCpu) {
  const double total = static_cast<double>(bytes) * static_cast<double>(state.iterations());
  state.SetBytesProcessed(static_cast<int64_t>(total));
  state.counters["codec_MBps"] = total / codecSeconds / 1e6;
  state.counters["memcpy_MBps"] = total / memcpySeconds / 1e6;
  state.counters["codec_vs_memcpy"] = memcpySeconds / codecSeconds;  // goal: at least 0.15
  state.counters["codec_vs_memcpy_cpu"] = memcpyCpu / codecCpu;
  state.counters["wire_MB"] = static_cast<double>(bytes) / 1e6;
}

// range(0): how many replies.
void BM_EncodeHitReplies(benchmark::State& state) {
  gHits = static_cast<int>(state.range(0));
  CodePages pages;
  Group g;
  Stream stream(pages.get());
  SendBuffer out;
  encodeHits(&stream.s, out, g);  // the output is laid out once, before timing
  MemcpyPeer peer(out.used);
  double codec = 0, copy = 0, codecCpu = 0, copyCpu = 0;
  for (auto _ : state) {
    const double cpuStart = MemcpyPeer::threadSeconds();
    const auto start = std::chrono::steady_clock::now();
    encodeHits(&stream.s, out, g);
    benchmark::DoNotOptimize(out.wire.data());
    const double took = seconds(start);
    codecCpu += MemcpyPeer::threadSeconds() - cpuStart;
    state.SetIterationTime(took);
    codec += took;
    copy += peer.run(copyCpu);
  }
  report(state, out.used, codec, copy, codecCpu, copyCpu);
}

void BM_DecodeHitReplies(benchmark::State& state) {
  gHits = static_cast<int>(state.range(0));
  CodePages pages;
  Group g;
  Stream stream(pages.get());
  SendBuffer out;
  encodeHits(&stream.s, out, g);
  const std::vector<uint8_t> wire(out.wire.begin(), out.wire.begin() + static_cast<std::ptrdiff_t>(out.used));
  Template templ;
  int64_t checksum = 0;
  // One reply record serves every reply, as in the request engine.
  QvrReply reply{};
  reply.queryGroup = &g.group;
  reply.hitTemplate = templ.record;
  MemcpyPeer peer(wire.size());
  double codec = 0, copy = 0, codecCpu = 0, copyCpu = 0;
  for (auto _ : state) {
    const double cpuStart = MemcpyPeer::threadSeconds();
    const auto start = std::chrono::steady_clock::now();
    QvrXdrMemory in;
    in.in = wire;
    QvrXdr_AttachReader(stream.s, in);
    for (int i = 0; i < gHits; ++i) {
      if (!QvrXdr_DecodeReply(&stream.s, &reply) || reply.args.hits.doc != templ.record) std::abort();
      checksum += templ.record->values[2].i;
      QvrXdr_Free(QvrXdr_Reply, &reply);
    }
    const double took = seconds(start);
    codecCpu += MemcpyPeer::threadSeconds() - cpuStart;
    state.SetIterationTime(took);
    codec += took;
    copy += peer.run(copyCpu);
  }
  benchmark::DoNotOptimize(checksum);
  report(state, wire.size(), codec, copy, codecCpu, copyCpu);
}

// 100,000 replies, then the scaling run; five repetitions give the medians.
void scaled(benchmark::internal::Benchmark* b) {
  b->Arg(kHits);
  for (int part : {32, 16, 8, 4, 2}) b->Arg(kHits / part);
  b->Unit(benchmark::kMillisecond)->UseManualTime()->Repetitions(5)->ReportAggregatesOnly(true);
}

}  // namespace

BENCHMARK(BM_EncodeHitReplies)->Apply(scaled);
BENCHMARK(BM_DecodeHitReplies)->Apply(scaled);
