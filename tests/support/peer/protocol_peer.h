// A scripted archive server on loopback, records laid out by hand, an
// in-memory communication function table and a ready remote session: what
// the transport, the framing and the request engine are tested against.
//
// LoopbackPeer listens on 127.0.0.1 (or ::1) on a port of its own and runs
// the test's script on each connection it accepts, one after the other, on
// a thread of its own. A script talks to the client through a
// PeerConnection: whole requests and replies through the same framing the
// client uses (the peer follows the client's sequence numbers), or raw bytes
// for records a test writes byte by byte.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tav/cs/uconv/uconv.h"
#include "tav/cs/wire/framing.h"
#include "tav/cs/wire/qvrsession.h"
#include "tav/cs/wire/request_headers.h"

namespace ostrell::peer {

using Bytes = std::vector<uint8_t>;

// Big-endian words.
Bytes words(std::initializer_list<uint32_t> values);
Bytes join(std::initializer_list<Bytes> parts);
// A record as it travels: plain (sequence, length, body) and extended
// (mark, length, sequence, letter, flags, body).
Bytes plainRecord(uint32_t sequence, const Bytes& body);
Bytes extendedRecord(uint32_t sequence, char letter, uint32_t flags, const Bytes& body);

// Code-page services for the whole test program (UTF-8 client, UCS-2 wire).
UconvServices* codePages();
constexpr uint32_t kClientCcsid = 1208;

// The folder of the build's install tree (programs and libraries).
std::string binDir();

// Session options of a current server: every request-header word travels.
constexpr QvrOptionFlags kCurrentLevel = QVR_OPT_LEVEL_842 | QVR_OPT_LEVEL_8A0;

int32_t peerSend(TavComHandle handle, const void* buffer, uint32_t count);
int32_t peerRecv(TavComHandle handle, void* buffer, uint32_t count);

class PeerConnection {
 public:
  explicit PeerConnection(int fd);
  ~PeerConnection();
  PeerConnection(const PeerConnection&) = delete;
  PeerConnection& operator=(const PeerConnection&) = delete;

  // Decodes the next request record (a whole request, or the next piece of a
  // streamed one). `request.currentGroup` types the document of a
  // list-streamed piece that carries no group. Free with freeRequest.
  bool readRequest(QvrRequest& request);
  static void freeRequest(QvrRequest& request);
  // Encodes a reply as one message with the sequence number of the request
  // read last; with `compress` a message over 512 bytes goes in 'O' records.
  bool sendReply(QvrReply& reply, bool compress = false);
  // The reply encoded without framing, as the payload of a hand-made record.
  Bytes encodeReply(QvrReply& reply);
  // A status-only reply of `code` (continue replies: code 1).
  bool sendStatus(uint32_t code, int32_t status = 0, uint32_t flags = 0);

  // A record with this header and payload in one system call.
  bool sendPlainRecord(uint32_t sequence, const Bytes& payload);
  bool sendPlainRecord(uint32_t sequence, const uint8_t* payload, size_t size);
  // Raw bytes, both ways (exact counts; false when the connection failed).
  bool sendRaw(const Bytes& bytes);
  bool sendRaw(const void* bytes, size_t count);
  bool recvRaw(void* buffer, size_t count);
  // One whole record as it came; empty when the connection failed.
  Bytes recvRecord();
  // Reads until the client closes the connection; true when it did.
  bool waitForClose();
  void shutdown();

  // Sequence number of the client's message read last.
  uint32_t sequence() const;
  int fd() const { return fd_; }
  QvrXdrStream* stream() { return stream_; }

 private:
  friend int32_t peerSend(TavComHandle, const void*, uint32_t);
  friend int32_t peerRecv(TavComHandle, void*, uint32_t);

  int fd_;
  QvrXdrStream* stream_ = nullptr;
  // What one receive brought beyond what was asked for.
  std::vector<uint8_t> readBuffer_;
  size_t head_ = 0;
  size_t tail_ = 0;
};

class LoopbackPeer {
 public:
  // The script gets the connection and its index (0 for the first accepted).
  using Script = std::function<void(PeerConnection&, int)>;
  explicit LoopbackPeer(Script script, bool ipv6 = false);
  ~LoopbackPeer();
  LoopbackPeer(const LoopbackPeer&) = delete;
  LoopbackPeer& operator=(const LoopbackPeer&) = delete;

  uint16_t port() const { return port_; }
  // Connections whose script has returned.
  int finished() const { return finished_.load(); }
  // Waits (at most `seconds`) until `count` scripts have returned.
  bool waitFinished(int count, int seconds = 20) const;

 private:
  void serve();

  Script script_;
  int listener_ = -1;
  int stopEvent_ = -1;
  uint16_t port_ = 0;
  std::atomic<int> finished_{0};
  std::thread thread_;
};

// A remote session as the request layer holds it, pointed at a port on
// loopback and at the build's communication library.
class TestSession {
 public:
  explicit TestSession(uint16_t port, QvrOptionFlags options = kCurrentLevel, const char* host = "127.0.0.1");
  ~TestSession();
  TestSession(const TestSession&) = delete;
  TestSession& operator=(const TestSession&) = delete;

  QvrSession* get() { return session_.get(); }
  QvrSession* operator->() { return session_.get(); }
  bool connected() const { return session_->info.connection != nullptr; }

 private:
  std::unique_ptr<QvrSession> session_;
};

// The communication function table over memory: Send appends to `sent`,
// Recv hands out what was fed. Recv of more than there is answers what there
// is (a cancelled wait) or, once `closed` is set, the failure code.
class MemoryTransport {
 public:
  MemoryTransport() = default;
  MemoryTransport(const MemoryTransport&) = delete;
  MemoryTransport& operator=(const MemoryTransport&) = delete;

  // Puts the table and this transport as handle into the connection.
  void bind(QvrCommConn* conn);
  void feed(const Bytes& bytes);
  size_t unread() const { return input.size() - readPos; }

  Bytes sent;
  Bytes input;
  size_t readPos = 0;
  bool closed = false;
  // Send accepts at most this many bytes in all, then comes up short.
  size_t sendLimit = SIZE_MAX;
  int sendCalls = 0;
  int recvCalls = 0;
};

// A stream with its connection over a MemoryTransport (UTF-8 client, UCS-2
// wire), freed with the object.
class MemoryConnection {
 public:
  MemoryConnection();
  ~MemoryConnection();
  MemoryConnection(const MemoryConnection&) = delete;
  MemoryConnection& operator=(const MemoryConnection&) = delete;

  QvrXdrStream* stream() { return stream_; }
  QvrCommConn* conn() { return stream_->conn; }
  MemoryTransport transport;

 private:
  QvrXdrStream* stream_ = nullptr;
};

}  // namespace ostrell::peer
