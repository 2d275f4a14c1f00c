// Opening a document end to end: QvrCs_OpenDoc on a remote session against
// the scripted peer over loopback, the data arriving as 'O' (zlib) records,
// into a data callback that discards it; against a raw socket carrying the
// very same record bytes, inflated with zlib by hand, in the same run.
//   BM_OpenDoc256MB   goal: the library within 1.25x of the raw transfer
//                     (ratio_library_to_raw), peak memory under 64 MB
//   BM_OpenDoc1GB     a 1 GB document: the growth of the peak resident
//                     size stays what it was for 256 MB (memory is flat)
// The 256 MB run is followed by a scaling run over 8 to 128 MB.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/bench_run.h"
#include "tav/cs/api/folder_node.h"
#include "tav/cs/api/qvrcs_doc.h"
#include "tav/cs/api/qvrcs_folder.h"
#include "tav/cs/api/qvrcs_private.h"
#include "tav/cs/wire/qvrretrieve.h"
#include "tav/cs/wire/request_engine.h"
#include "tav/cs/wire/request_headers.h"
#include "tests/support/peer/protocol_peer.h"

namespace {

using ostrell::peer::Bytes;
using ostrell::peer::LoopbackPeer;
using ostrell::peer::PeerConnection;
using Clock = std::chrono::steady_clock;

constexpr uint32_t kPieceBytes = 2u << 20;  // one data reply of the server
std::atomic<uint64_t> g_documentBytes{256ull << 20};

// ---- The bytes on the wire --------------------------------------------------------

// A piece of text-like data (compresses about 3:1, as print streams do).
Bytes makePiece() {
  static const char* const kWords[] = {"ACCOUNT", "  ", "INVOICE", "0012.50", "\n", "CUSTOMER", "TOTAL",
                                       "    ",    "DUE", "19.09.2026", "PAGE", "0001", "ANSI", "RECORD"};
  std::mt19937 random(7);
  Bytes b;
  b.reserve(kPieceBytes);
  while (b.size() < kPieceBytes) {
    const char* w = kWords[random() % std::size(kWords)];
    b.insert(b.end(), w, w + std::strlen(w));
    b.push_back(static_cast<uint8_t>('0' + random() % 10));
  }
  b.resize(kPieceBytes);
  return b;
}

// One data reply of a piece as a server sends it compressed: 'O' records
// with their headers. The sequence word of each record is patched per send.
struct WireMessage {
  Bytes bytes;
  std::vector<size_t> recordStarts;
  uint32_t patchedSequence = UINT32_MAX;

  void patch(uint32_t sequence) {
    if (sequence == patchedSequence) return;
    for (size_t at : recordStarts) {
      for (int i = 0; i < 4; ++i) bytes[at + 8 + i] = static_cast<uint8_t>(sequence >> (24 - 8 * i));
    }
    patchedSequence = sequence;
  }
};

// The compressed form of one message as the framing sends it: the zlib
// stream of the message cut into extended records of at most 8192 bytes.
WireMessage compressMessage(const Bytes& message) {
  z_stream z{};
  deflateInit(&z, Z_DEFAULT_COMPRESSION);
  Bytes packed(deflateBound(&z, static_cast<uLong>(message.size())));
  z.next_in = const_cast<uint8_t*>(message.data());
  z.avail_in = static_cast<uInt>(message.size());
  z.next_out = packed.data();
  z.avail_out = static_cast<uInt>(packed.size());
  deflate(&z, Z_FINISH);
  packed.resize(z.total_out);
  deflateEnd(&z);
  WireMessage m;
  constexpr size_t kBody = QVR_COMM_RECORD_SIZE - QVR_COMM_EXTENDED_HEADER;
  for (size_t at = 0; at < packed.size(); at += kBody) {
    const size_t n = std::min(kBody, packed.size() - at);
    uint32_t flags = at > 0 ? static_cast<uint32_t>(QVR_COMM_FLAG_CONTINUATION) : 0u;
    if (at + n == packed.size()) flags |= QVR_COMM_FLAG_LAST;
    m.recordStarts.push_back(m.bytes.size());
    const Bytes record = ostrell::peer::extendedRecord(0, 'O', flags, Bytes(packed.begin() + at, packed.begin() + at + n));
    m.bytes.insert(m.bytes.end(), record.begin(), record.end());
  }
  return m;
}

struct Wire {
  Wire() : piece(makePiece()) {}
  Bytes piece;
  WireMessage message;
  std::once_flag built;
};

Wire& wire() {
  static Wire w;
  return w;
}

uint64_t pieces() { return g_documentBytes.load() / kPieceBytes; }

// ---- The archive server ---------------------------------------------------------------

void server(PeerConnection& c, int) {
  for (;;) {
    QvrRequest r{};
    if (!c.readRequest(r)) return;
    const uint32_t code = r.code;
    PeerConnection::freeRequest(r);
    if (code != QVR_REQ_DOCUMENT_DATA) {
      if (code != QVR_REQ_CONTINUE && !c.sendStatus(code)) return;
      continue;
    }
    // The reply is encoded at the level this connection speaks, once.
    std::call_once(wire().built, [&] {
      QvrReply reply{};
      reply.code = QVR_REQ_DOCUMENT_DATA;
      reply.args.data.compression = 'N';
      reply.args.data.data = const_cast<uint8_t*>(wire().piece.data());
      reply.args.data.length = kPieceBytes;
      wire().message = compressMessage(c.encodeReply(reply));
    });
    WireMessage& m = wire().message;
    const uint64_t n = pieces();
    for (uint64_t i = 1; i <= n; ++i) {
      m.patch(c.sequence());
      if (!c.sendRaw(m.bytes)) return;
      if (i % 2 == 0) {
        QvrRequest next{};
        if (!c.readRequest(next)) return;
        PeerConnection::freeRequest(next);
      }
    }
    QvrReply end{};
    end.code = QVR_REQ_DOCUMENT_DATA;
    end.args.data.status = 'N';
    end.args.data.last = 2;
    if (!c.sendReply(end)) return;
  }
}

// ---- The library side ----------------------------------------------------------------------

uint64_t g_received = 0;
uint8_t discard(QvrFolder*, const void*, uint32_t length) {
  g_received += length;
  return 1;
}

class Library {
 public:
  Library() : peer_(server) {
    folder_ = (std::filesystem::temp_directory_path() / ("docs-bench-" + std::to_string(::getpid()))).string();
    std::filesystem::create_directories(folder_);
    std::ofstream(folder_ + "/qvrcpcs.cfg") << "# no aliases\n";
    QvrClientSettings settings{};
    settings.kind = QVR_KIND_CLIENT;
    settings.codePage = ostrell::peer::kClientCcsid;
    settings.localeFolder = folder_.c_str();
    QvrCs_Init(&settings);
    h_ = ostrell::cs::newHandle();
    QvrSession* s = &h_->session;
    std::snprintf(s->serverName, sizeof s->serverName, "%s", "BENCH");
    s->clientCcsid = ostrell::peer::kClientCcsid;
    s->codePageServices = ostrell::peer::codePages();
    s->clientKind = QVR_CLIENT_KIND_USER;
    s->clientType = QVR_CLIENT_TYPE_SUITE;
    s->info.protocol = QVR_PROTOCOL_TCPIP;
    s->info.port = peer_.port();
    s->info.optionFlags = ostrell::peer::kCurrentLevel;
    std::snprintf(s->info.host, sizeof s->info.host, "%s", "127.0.0.1");
    std::snprintf(s->info.transportPath, sizeof s->info.transportPath, "%s/", ostrell::peer::binDir().c_str());
    ostrell::cs::linkHandle(h_, true);
    h_->serverEntry = ostrell::cs::addServerName("BENCH");

    std::strcpy(field_.name, "ACCOUNT");
    field_.type = 'S';
    field_.stringLen = 12;
    app_.aid = 6001;
    app_.docType = 'L';
    group_.agid = 5001;
    group_.fieldCount = 1;
    group_.fields = &field_;
    group_.appCount = 1;
    group_.apps = &app_;
    def_.groupCount = 1;
    def_.groups = &group_;
    node_.definition = &def_;
    node_.folder = &folder;
    folder.node = &node_;
    QvrReq_PackDocRecord(&group_, &record_, sizeof(QvrHit), 0);
    hit = static_cast<QvrHit*>(QvrReq_DocRecordArea(record_));
    hit->self = hit;
    hit->group = &group_;
    hit->app = &app_;
    hit->doc = record_;
    std::strcpy(record_->locator->objName, "1FAA");
  }
  ~Library() {
    QvrComm_Disconnect(&h_->session, QVR_RC_OK);
    h_->loggedOn = 0;
    QvrCs_Logoff(h_, 0);
    QvrReq_FreeHitValues(&group_, record_);
    QvrCs_Term();
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }

  // Seconds for one whole document, or -1.
  double openDocument() {
    g_received = 0;
    QvrOpenDoc* doc = nullptr;
    const auto start = Clock::now();
    const QvrResult r = QvrCs_OpenDoc(h_, &folder, hit, &doc, 0, 0, discard, nullptr);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (r.severity != QVR_SEV_OK || g_received != g_documentBytes.load()) {
      std::fprintf(stderr, "open: severity %u reason %u, %llu bytes\n", r.severity, r.reason,
                   static_cast<unsigned long long>(g_received));
      return -1;
    }
    QvrCs_CloseDoc(doc);
    return seconds;
  }

  QvrFolder folder{};
  QvrHit* hit = nullptr;

 private:
  LoopbackPeer peer_;
  std::string folder_;
  QvrHandle* h_ = nullptr;
  QvrAppGroupField field_{};
  QvrAppInfo app_{};
  QvrAppGroupInfo group_{};
  QvrFolderInfo def_{};
  ostrell::cs::FolderNode node_{};
  QvrDocRecord* record_ = nullptr;
};

Library& library() {
  static Library l;
  return l;
}

// ---- Raw sockets with zlib ---------------------------------------------------------------

void rawServer(PeerConnection& c, int) {
  uint8_t ask = 0;
  while (c.recvRaw(&ask, 1)) {
    WireMessage& m = wire().message;
    for (uint64_t i = 0; i < pieces(); ++i) {
      if (!c.sendRaw(m.bytes)) return;
    }
  }
}

int connectRaw(uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

struct Raw {
  Raw() : peer(rawServer), fd(connectRaw(peer.port())) { inflateInit(&z); }
  ~Raw() {
    inflateEnd(&z);
    ::close(fd);
  }
  LoopbackPeer peer;
  int fd;
  z_stream z{};
};

Raw& raw() {
  static Raw r;
  return r;
}

// Receives the records through a buffer and inflates their bodies, one zlib
// stream per message, into a window of the size the library decodes into.
double rawDocument() {
  wire();
  Raw& r = raw();
  const uint64_t wanted = g_documentBytes.load();
  std::vector<uint8_t> in(256 * 1024);
  std::vector<uint8_t> out(8192);
  size_t have = 0;
  size_t at = 0;
  uint64_t produced = 0;
  uint64_t messages = 0;
  const auto start = Clock::now();
  const uint8_t ask = 1;
  if (::send(r.fd, &ask, 1, MSG_NOSIGNAL) != 1) return -1;
  auto fill = [&](size_t need) {
    if (have - at >= need) return true;
    std::memmove(in.data(), in.data() + at, have - at);
    have -= at;
    at = 0;
    while (have < need) {
      const ssize_t k = ::recv(r.fd, in.data() + have, in.size() - have, 0);
      if (k <= 0) return false;
      have += static_cast<size_t>(k);
    }
    return true;
  };
  while (messages < pieces()) {
    if (!fill(QVR_COMM_EXTENDED_HEADER)) return -1;
    const uint32_t length = QvrXdr_ReadBe32(&in[at + 4]);
    const uint32_t flags = QvrXdr_ReadBe32(&in[at + 16]);
    if (!fill(length)) return -1;
    if ((flags & QVR_COMM_FLAG_CONTINUATION) == 0) inflateReset(&r.z);
    r.z.next_in = &in[at + QVR_COMM_EXTENDED_HEADER];
    r.z.avail_in = length - QVR_COMM_EXTENDED_HEADER;
    do {
      r.z.next_out = out.data();
      r.z.avail_out = static_cast<uInt>(out.size());
      const int rc = inflate(&r.z, Z_NO_FLUSH);
      if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) return -1;
      produced += out.size() - r.z.avail_out;
      if (rc == Z_STREAM_END) break;
    } while (r.z.avail_out == 0 || r.z.avail_in > 0);
    at += length;
    if ((flags & QVR_COMM_FLAG_LAST) != 0) ++messages;
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  // Each message carries its piece plus the reply's few words of framing.
  if (produced < wanted) std::fprintf(stderr, "raw: %llu bytes\n", static_cast<unsigned long long>(produced));
  return produced >= wanted ? seconds : -1;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

double peakMegabytes() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;
}

// range(0): the document's size in MB (256, and the scaling run's sizes).
void BM_OpenDoc256MB(benchmark::State& state) {
  g_documentBytes = static_cast<uint64_t>(state.range(0)) << 20;
  wire();
  const double peakBefore = peakMegabytes();
  double librarySeconds = 0;
  double rawSeconds = 0;
  std::vector<double> ratios;
  for (auto _ : state) {
    const double l = library().openDocument();
    const double r = rawDocument();
    if (l < 0 || r < 0) {
      state.SkipWithError("transfer failed");
      return;
    }
    librarySeconds += l;
    rawSeconds += r;
    ratios.push_back(l / r);
    state.SetIterationTime(l);
  }
  const double megabytes = static_cast<double>(g_documentBytes.load()) * state.iterations() / (1 << 20);
  state.counters["library_MB_per_s"] = megabytes / librarySeconds;
  state.counters["raw_MB_per_s"] = megabytes / rawSeconds;
  state.counters["ratio_library_to_raw"] = median(ratios);
  state.counters["wire_ratio"] =
      static_cast<double>(wire().message.bytes.size()) / static_cast<double>(wire().piece.size());
  state.counters["peak_MB"] = peakMegabytes();
  state.counters["peak_growth_MB"] = peakMegabytes() - peakBefore;
  g_documentBytes = 256ull << 20;
}
// 256 MB, then a scaling run from 8 MB up (five doublings).
BENCHMARK(BM_OpenDoc256MB)
    ->Arg(256)
    ->Arg(8)
    ->Arg(16)
    ->Arg(32)
    ->Arg(64)
    ->Arg(128)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(7);

void BM_OpenDoc1GB(benchmark::State& state) {
  g_documentBytes = 1ull << 30;
  const double peakBefore = peakMegabytes();
  double seconds = 0;
  for (auto _ : state) {
    const double l = library().openDocument();
    if (l < 0) {
      state.SkipWithError("transfer failed");
      return;
    }
    seconds += l;
    state.SetIterationTime(l);
  }
  state.counters["library_MB_per_s"] =
      static_cast<double>(g_documentBytes.load()) * state.iterations() / (1 << 20) / seconds;
  state.counters["peak_MB"] = peakMegabytes();
  state.counters["peak_growth_MB"] = peakMegabytes() - peakBefore;
  g_documentBytes = 256ull << 20;
}
BENCHMARK(BM_OpenDoc1GB)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
