// The request engine over loopback with the real communication library and
// the scripted peer, against raw sockets moving the same bytes in the same
// run:
//   (a) 10,000 small request/reply round trips against a raw ping-pong of
//       the same record sizes (goal: within 1.3x);
//   (b) a 256 MB document retrieved into a data callback with compression
//       off against a raw transfer of the same bytes (goal: at least 80% of
//       its throughput).
// Each ratio benchmark runs both sides alternately and reports the ratio as
// a counter. The round trips also run from 312 up, in doublings.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/bench_run.h"
#include "tav/cs/wire/request_engine.h"
#include "tav/cs/wire/request_headers.h"
#include "tests/support/peer/protocol_peer.h"

namespace {

using ostrell::peer::Bytes;
using ostrell::peer::LoopbackPeer;
using ostrell::peer::PeerConnection;
using ostrell::peer::TestSession;
using Clock = std::chrono::steady_clock;

constexpr int kRoundTrips = 10000;
constexpr uint64_t kDocumentBytes = 256ull << 20;
// The server's choice: data pieces of 2 MB, one record each (a server may
// send records longer than the client's own).
constexpr uint32_t kPieceBytes = 2u << 20;

// Sizes of one request and one reply record of the round trip, learnt by the
// peer from the first exchange.
std::atomic<uint32_t> g_requestRecord{0};
std::atomic<uint32_t> g_replyRecord{0};

// The archive server of the benchmark: CD-ROM ids for the round trips, one
// big document for the transfer.
void server(PeerConnection& c, int) {
  const Bytes piece(kPieceBytes, 0x5A);
  Bytes payload;
  for (;;) {
    QvrRequest r{};
    if (!c.readRequest(r)) return;
    const uint32_t code = r.code;
    PeerConnection::freeRequest(r);
    if (code == QVR_REQ_CDROM_ID) {
      g_requestRecord = c.stream()->conn->recordLength;
      QvrReply reply{};
      reply.code = QVR_REQ_CDROM_ID;
      reply.args.value.value = 7;
      if (g_replyRecord == 0) g_replyRecord = static_cast<uint32_t>(c.encodeReply(reply).size() + 8);
      if (!c.sendReply(reply)) return;
    } else if (code == QVR_REQ_DOCUMENT_DATA) {
      // Every piece is the same: encoded once.
      if (payload.empty()) {
        QvrReply reply{};
        reply.code = QVR_REQ_DOCUMENT_DATA;
        reply.args.data.compression = 'N';
        reply.args.data.data = const_cast<uint8_t*>(piece.data());
        reply.args.data.length = kPieceBytes;
        payload = c.encodeReply(reply);
      }
      const uint64_t pieces = kDocumentBytes / kPieceBytes;
      for (uint64_t i = 1; i <= pieces; ++i) {
        if (!c.sendPlainRecord(c.sequence(), payload)) return;
        if (i % 2 == 0) {
          QvrRequest next{};
          if (!c.readRequest(next)) return;
          PeerConnection::freeRequest(next);
        }
      }
      QvrReply end{};
      end.code = QVR_REQ_DOCUMENT_DATA;
      if (!c.sendReply(end)) return;
    } else {
      if (!c.sendStatus(code)) return;
    }
  }
}

struct Engine {
  Engine() : peer(server), session(peer.port()) {
    uint32_t value = 0;
    QvrComm_Request(session.get(), QVR_REQ_CDROM_ID, &value);  // connects; learns the sizes
  }
  LoopbackPeer peer;
  TestSession session;
};

Engine& engine() {
  static Engine e;
  return e;
}

// ---- Raw sockets -------------------------------------------------------------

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

bool sendAll(int fd, const uint8_t* p, size_t n) {
  while (n > 0) {
    const ssize_t k = ::send(fd, p, n, MSG_NOSIGNAL);
    if (k <= 0) return false;
    p += k;
    n -= static_cast<size_t>(k);
  }
  return true;
}

bool recvAll(int fd, uint8_t* p, size_t n) {
  while (n > 0) {
    const ssize_t k = ::recv(fd, p, n, 0);
    if (k <= 0) return false;
    p += k;
    n -= static_cast<size_t>(k);
  }
  return true;
}

// Raw ping-pong partner: a request of the request record's size in, a reply
// of the reply record's size out; or the whole document out on demand.
void rawServer(PeerConnection& c, int) {
  const uint32_t in = g_requestRecord;
  const uint32_t out = g_replyRecord;
  std::vector<uint8_t> request(std::max<uint32_t>(in, 1));
  std::vector<uint8_t> reply(out, 0x11);
  const Bytes chunk(kPieceBytes, 0x5A);
  for (;;) {
    if (!c.recvRaw(request.data(), in)) return;
    if (request[0] == 0xD0) {
      // The document: the same bytes as the engine's transfer carries.
      for (uint64_t sent = 0; sent < kDocumentBytes; sent += kPieceBytes) {
        if (!c.sendRaw(chunk)) return;
      }
      continue;
    }
    if (!c.sendRaw(reply.data(), reply.size())) return;
  }
}

struct Raw {
  Raw() : peer(rawServer), fd(connectRaw(peer.port())) {}
  ~Raw() { ::close(fd); }
  LoopbackPeer peer;
  int fd;
};

Raw& raw() {
  static Raw r;
  return r;
}

// ---- The runs ------------------------------------------------------------------

double engineRoundTrips(int trips) {
  QvrSession* s = engine().session.get();
  uint32_t value = 0;
  const auto start = Clock::now();
  for (int i = 0; i < trips; ++i) {
    if (QvrComm_Request(s, QVR_REQ_CDROM_ID, &value) != QVR_RC_OK) return -1;
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double rawRoundTrips(int trips) {
  engine();
  Raw& r = raw();
  std::vector<uint8_t> request(g_requestRecord, 0x01);
  std::vector<uint8_t> reply(g_replyRecord);
  const auto start = Clock::now();
  for (int i = 0; i < trips; ++i) {
    if (!sendAll(r.fd, request.data(), request.size()) || !recvAll(r.fd, reply.data(), reply.size())) return -1;
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

uint64_t g_received = 0;
int discard(void*, void*, uint32_t count) {
  g_received += count;
  return 1;
}

double engineDocument() {
  QvrSession* s = engine().session.get();
  QvrAppGroupInfo group{};
  QvrAppInfo app{};
  QvrStorageNodeInfo node{};
  QvrDocLocator locator{};
  QvrDocRecord doc{};
  doc.locator = &locator;
  g_received = 0;
  const auto start = Clock::now();
  const QvrReqRc rc =
      QvrComm_Request(s, QVR_REQ_DOCUMENT_DATA, &group, &app, &node, &doc, nullptr, 'D', 'N', 'N', discard);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return rc == QVR_RC_OK && g_received == kDocumentBytes ? seconds : -1;
}

double rawDocument() {
  engine();
  Raw& r = raw();
  std::vector<uint8_t> request(g_requestRecord, 0xD0);
  std::vector<uint8_t> buffer(kPieceBytes);
  const auto start = Clock::now();
  if (!sendAll(r.fd, request.data(), request.size())) return -1;
  for (uint64_t got = 0; got < kDocumentBytes;) {
    const ssize_t k = ::recv(r.fd, buffer.data(), buffer.size(), 0);
    if (k <= 0) return -1;
    got += static_cast<uint64_t>(k);
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The median of the per-iteration ratios: on a busy machine one disturbed
// run does not decide the figure.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// range(0): round trips in a run.
void BM_RoundTrips(benchmark::State& state) {
  const int trips = static_cast<int>(state.range(0));
  double engineSeconds = 0;
  double rawSeconds = 0;
  std::vector<double> ratios;
  for (auto _ : state) {
    const double e = engineRoundTrips(trips);
    const double r = rawRoundTrips(trips);
    if (e < 0 || r < 0) {
      state.SkipWithError("round trip failed");
      return;
    }
    engineSeconds += e;
    rawSeconds += r;
    ratios.push_back(e / r);
    state.SetIterationTime(e);
  }
  state.counters["engine_us_per_trip"] = engineSeconds * 1e6 / (static_cast<double>(trips) * state.iterations());
  state.counters["raw_us_per_trip"] = rawSeconds * 1e6 / (static_cast<double>(trips) * state.iterations());
  state.counters["ratio_engine_to_raw"] = median(ratios);
  state.counters["request_bytes"] = g_requestRecord.load();
  state.counters["reply_bytes"] = g_replyRecord.load();
}
// The full count, then a scaling run from 1/32 of it up (five doublings).
BENCHMARK(BM_RoundTrips)
    ->Arg(kRoundTrips)
    ->Arg(kRoundTrips / 32)
    ->Arg(kRoundTrips / 16)
    ->Arg(kRoundTrips / 8)
    ->Arg(kRoundTrips / 4)
    ->Arg(kRoundTrips / 2)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(9);

void BM_Document256MB(benchmark::State& state) {
  double engineSeconds = 0;
  double rawSeconds = 0;
  std::vector<double> ratios;
  for (auto _ : state) {
    const double e = engineDocument();
    const double r = rawDocument();
    if (e < 0 || r < 0) {
      state.SkipWithError("transfer failed");
      return;
    }
    engineSeconds += e;
    rawSeconds += r;
    ratios.push_back(r / e);
    state.SetIterationTime(e);
  }
  const double megabytes = static_cast<double>(kDocumentBytes) * state.iterations() / (1 << 20);
  state.counters["engine_MB_per_s"] = megabytes / engineSeconds;
  state.counters["raw_MB_per_s"] = megabytes / rawSeconds;
  state.counters["throughput_engine_to_raw"] = median(ratios);
}
BENCHMARK(BM_Document256MB)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(9);

}  // namespace
