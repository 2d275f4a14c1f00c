// The scripted loopback peer, hand-made records and the in-memory transport.
#include "tests/support/build_tree.h"
#include "tests/support/peer/protocol_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "tav/cs/wire/transport.h"

namespace ostrell::peer {
namespace {

// Shifts rather than a memory copy, so the result does not depend on the host's byte order:
// 0x01020304 is appended as 01 02 03 04.
void putWord(Bytes& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v >> 24));
  out.push_back(static_cast<uint8_t>(v >> 16));
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}

// Takes what still fits under sendLimit and returns that count, so a short send shows up as a
// smaller number, not as an error code. With sendLimit 10 and 8 bytes already sent, a call with 5
// bytes stores 2 and returns 2.
int32_t memorySend(TavComHandle handle, const void* buffer, uint32_t count) {
  auto* t = static_cast<MemoryTransport*>(handle);
  ++t->sendCalls;
  // The comparison guards the unsigned subtraction: a test may lower sendLimit below what was
  // already sent.
  const size_t room = t->sendLimit > t->sent.size() ? t->sendLimit - t->sent.size() : 0;
  const size_t n = std::min<size_t>(room, count);
  const auto* p = static_cast<const uint8_t*>(buffer);
  t->sent.insert(t->sent.end(), p, p + n);
  return static_cast<int32_t>(n);
}

int32_t memoryRecv(TavComHandle handle, void* buffer, uint32_t count) {
  auto* t = static_cast<MemoryTransport*>(handle);
  ++t->recvCalls;
  const size_t n = std::min<size_t>(t->unread(), count);
  if (n > 0) std::memcpy(buffer, t->input.data() + t->readPos, n);
  t->readPos += n;
  // Only a read that comes up short sees the closed state; the bytes that were there have still
  // been copied and consumed.
  if (n < count && t->closed) return TAVCOM_IO_FAILED;
  return static_cast<int32_t>(n);
}

// Nothing in this transport blocks, so there is no wait to interrupt.
int32_t memoryCancel(TavComHandle) { return TAVCOM_RC_OK; }

}  // namespace

// The peer's own end of the function table: blocking socket calls, reads
// through a buffer so that a record's header and body come in one call.
int32_t peerSend(TavComHandle handle, const void* buffer, uint32_t count) {
  // The handle is the PeerConnection itself, as its constructor and sendRaw pass it.
  auto* c = static_cast<PeerConnection*>(handle);
  const auto* p = static_cast<const uint8_t*>(buffer);
  uint32_t done = 0;
  while (done < count) {
    // MSG_NOSIGNAL turns a write to a connection the client has closed into an error return;
    // otherwise SIGPIPE would end the test program.
    const ssize_t n = ::send(c->fd_, p + done, count - done, MSG_NOSIGNAL);
    if (n <= 0) {
      if (n < 0 && errno == EINTR) continue;
      return TAVCOM_IO_FAILED;
    }
    done += static_cast<uint32_t>(n);
  }
  return static_cast<int32_t>(done);
}

// Returns exactly `count` bytes or the failure code; a connection that ends halfway is a failure
// even though part of the buffer is filled. Bytes left over from an earlier receive are handed out
// first, which keeps the stream in order.
int32_t peerRecv(TavComHandle handle, void* buffer, uint32_t count) {
  auto* c = static_cast<PeerConnection*>(handle);
  auto* p = static_cast<uint8_t*>(buffer);
  uint32_t done = 0;
  while (done < count) {
    if (c->head_ < c->tail_) {
      const size_t take = std::min<size_t>(c->tail_ - c->head_, count - done);
      std::memcpy(p + done, c->readBuffer_.data() + c->head_, take);
      c->head_ += take;
      done += static_cast<uint32_t>(take);
      continue;
    }
    // The buffer is empty here, so overwriting it loses nothing. Requests at least as large as the
    // buffer (64 KiB) skip it and save a copy. For an 8-byte header the receive may bring 108
    // bytes: head_ ends at 8, tail_ at 108, and the next 100 bytes need no system call.
    const bool direct = count - done >= c->readBuffer_.size();
    const ssize_t n = direct ? ::recv(c->fd_, p + done, count - done, 0)
                             : ::recv(c->fd_, c->readBuffer_.data(), c->readBuffer_.size(), 0);
    if (n <= 0) {
      if (n < 0 && errno == EINTR) continue;
      return TAVCOM_IO_FAILED;
    }
    if (direct) {
      done += static_cast<uint32_t>(n);
    } else {
      c->head_ = 0;
      c->tail_ = static_cast<size_t>(n);
    }
  }
  return static_cast<int32_t>(done);
}

Bytes words(std::initializer_list<uint32_t> values) {
  Bytes out;
  for (uint32_t v : values) putWord(out, v);
  return out;
}

Bytes join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes plainRecord(uint32_t sequence, const Bytes& body) {
  // The length word counts the 8-byte header too: a 4-byte body gives 12.
  Bytes out = words({sequence, static_cast<uint32_t>(body.size() + 8)});
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

Bytes extendedRecord(uint32_t sequence, char letter, uint32_t flags, const Bytes& body) {
  // The length covers all five header words, so a 4-byte body gives 24. The letter goes through
  // uint8_t so that a char above 0x7F is not sign-extended into the upper bytes; 'O' becomes
  // 0x0000004F.
  Bytes out = words({0xFFFFFFFFu, static_cast<uint32_t>(body.size() + 20), sequence,
                     static_cast<uint32_t>(static_cast<uint8_t>(letter)), flags});
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// Built on the first call and shared until the program exits; the static local makes a first call
// from several threads at once run the setup only once. Callers borrow the pointer and must not
// close it.
UconvServices* codePages() {
  struct Pages {
    Pages() {
      // The process id keeps test programs running side by side out of each other's folder.
      folder = std::filesystem::temp_directory_path() / ("ostrell-peer-cp-" + std::to_string(::getpid()));
      std::filesystem::create_directories(folder);
      FILE* f = std::fopen((folder / "qvrcpcs.cfg").c_str(), "w");
      if (f != nullptr) {
        std::fputs("# no aliases: UTF-8 and UCS-2 need no tables\n", f);
        std::fclose(f);
      }
      Uconv_OpenServices(&services, folder.c_str());
    }
    ~Pages() {
      if (services != nullptr) Uconv_CloseServices(services);
      std::error_code ec;
      // The error_code overload does not throw on a file system error, which matters in a
      // destructor that runs at program exit.
      std::filesystem::remove_all(folder, ec);
    }
    std::filesystem::path folder;
    UconvServices* services = nullptr;
  };
  static Pages pages;
  return pages.services;
}

std::string binDir() {
  // A variable that is set but empty counts as unset. The result carries no trailing slash of its
  // own; TestSession appends one.
  if (const char* dir = std::getenv("OSTRELL_BIN_DIR"); dir != nullptr && *dir != '\0') return dir;
  return (ostrell::test::buildTree() / "bin").string();
}

// ---- PeerConnection -------------------------------------------------------

PeerConnection::PeerConnection(int fd) : fd_(fd), readBuffer_(64 * 1024) {
  // Turns off Nagle's algorithm, so a small reply is not held back waiting for the client to
  // acknowledge the one before.
  int one = 1;
  ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  stream_ = QvrComm_NewConnection();
  if (stream_ == nullptr || !QvrComm_InitConnection(stream_, codePages(), kClientCcsid, QVR_COMM_WIRE_CCSID)) {
    throw std::runtime_error("peer connection");
  }
  QvrCommConn* c = stream_->conn;
  // Replies must carry the number of the request they answer; sendReply takes it from the
  // connection's sequence, which this makes follow the client's.
  c->followPeerSequence = true;
  c->handle = this;
  c->funcs.send = peerSend;
  c->funcs.recv = peerRecv;
}

// Converters are closed while the stream they belong to still exists, and the socket goes last.
// The object owns the descriptor it was given.
PeerConnection::~PeerConnection() {
  if (stream_ != nullptr) {
    QvrComm_CloseConverters(stream_, kClientCcsid);
    QvrComm_FreeConnection(stream_);
  }
  ::close(fd_);
}

bool PeerConnection::readRequest(QvrRequest& request) {
  // The XDR routine works in the direction set in op, so the client's encoder reads the request
  // here; sendReply likewise writes with the client's reply decoder.
  stream_->op = QVR_XDR_DECODE;
  QvrXdr_Reset(stream_);
  return QvrXdr_EncodeRequest(stream_, &request);
}

void PeerConnection::freeRequest(QvrRequest& request) {
  QvrXdr_Free(QvrXdr_Request, &request);
  // The group is only borrowed and has to survive the reset: it types the documents in the next
  // piece of a list-streamed request. The rest of the request returns to its empty state, ready
  // for another readRequest.
  const QvrAppGroupInfo* group = request.currentGroup;
  request = QvrRequest{};
  request.currentGroup = group;
}

bool PeerConnection::sendReply(QvrReply& reply, bool compress) {
  // Set on every reply, so a compressed one does not leave the setting on for the next.
  QvrComm_SetCompression(stream_, compress ? 1 : 0);
  QvrComm_BeginMessage(stream_, stream_->conn->sequence);
  stream_->op = QVR_XDR_ENCODE;
  return QvrXdr_DecodeReply(stream_, &reply) && QvrComm_FlushMessage(stream_);
}

Bytes PeerConnection::encodeReply(QvrReply& reply) {
  // Works on a copy of the stream with its buffer position cleared, so the connection's own
  // position and direction fields stay as they were. Memory takes the place of the socket as the
  // output.
  QvrXdrStream s = *stream_;
  s.next = nullptr;
  s.avail = 0;
  QvrXdrMemory memory;
  QvrXdr_AttachWriter(s, memory);
  QvrXdr_Reset(&s);
  const bool ok = QvrXdr_DecodeReply(&s, &reply);
  QvrXdr_FinishWriter(s, memory);
  // A reply that failed halfway yields an empty result, never a partial payload.
  if (!ok) memory.out.clear();
  return memory.out;
}

bool PeerConnection::sendStatus(uint32_t code, int32_t status, uint32_t flags) {
  QvrReply reply{};
  reply.code = code;
  reply.status = status;
  reply.flags = flags;
  return sendReply(reply);
}

bool PeerConnection::sendRaw(const Bytes& bytes) { return sendRaw(bytes.data(), bytes.size()); }

bool PeerConnection::sendRaw(const void* bytes, size_t count) {
  const auto* p = static_cast<const uint8_t*>(bytes);
  while (count > 0) {
    // peerSend reports its count as int32_t, so larger buffers go out in steps of 1 GiB, which
    // that type can hold.
    const uint32_t step = static_cast<uint32_t>(std::min<size_t>(count, 1u << 30));
    if (peerSend(this, p, step) != static_cast<int32_t>(step)) return false;
    p += step;
    count -= step;
  }
  return true;
}

bool PeerConnection::sendPlainRecord(uint32_t sequence, const Bytes& payload) {
  return sendPlainRecord(sequence, payload.data(), payload.size());
}

// Header and payload are gathered into one sendmsg without copying the payload. The const_cast is
// needed only because iovec has no const form; sending does not write to the buffer.
bool PeerConnection::sendPlainRecord(uint32_t sequence, const uint8_t* payload, size_t size) {
  uint8_t header[8];
  QvrXdr_WriteBe32(header, sequence);
  QvrXdr_WriteBe32(header + 4, static_cast<uint32_t>(size + 8));
  iovec parts[2] = {{header, sizeof header}, {const_cast<uint8_t*>(payload), size}};
  size_t left = sizeof header + size;
  msghdr message{};
  message.msg_iov = parts;
  message.msg_iovlen = 2;
  while (left > 0) {
    const ssize_t n = ::sendmsg(fd_, &message, MSG_NOSIGNAL);
    if (n <= 0) {
      if (n < 0 && errno == EINTR) continue;
      return false;
    }
    left -= static_cast<size_t>(n);
    // Step the parts past what went out.
    size_t sent = static_cast<size_t>(n);
    // After a partial send the parts are advanced in place. With an 8-byte header and 100 bytes of
    // payload, a send of 50 uses up the header, moves to the second part and steps it by 42,
    // leaving 58 for the next round.
    while (sent > 0 && message.msg_iovlen > 0) {
      iovec& first = message.msg_iov[0];
      const size_t step = std::min(sent, first.iov_len);
      first.iov_base = static_cast<uint8_t*>(first.iov_base) + step;
      first.iov_len -= step;
      sent -= step;
      if (first.iov_len == 0) {
        ++message.msg_iov;
        --message.msg_iovlen;
      }
    }
  }
  return true;
}

bool PeerConnection::recvRaw(void* buffer, size_t count) {
  return peerRecv(this, buffer, static_cast<uint32_t>(count)) == static_cast<int32_t>(count);
}

// Reads the 8-byte start first, because the second word holds the total length in plain and
// extended records alike. A length below 8 or above the record limit gives an empty result before
// any resize; a length of exactly 8 is a record without a body.
Bytes PeerConnection::recvRecord() {
  Bytes record(8);
  if (!recvRaw(record.data(), 8)) return {};
  const uint32_t length = QvrXdr_ReadBe32(record.data() + 4);
  if (length < 8 || length > QVR_COMM_MAX_RECORD) return {};
  record.resize(length);
  if (length > 8 && !recvRaw(record.data() + 8, length - 8)) return {};
  return record;
}

bool PeerConnection::waitForClose() {
  // Buffered bytes are dropped too, since whatever the client still sent is of no interest here.
  // An orderly close returns true, a receive error such as a reset returns false.
  head_ = tail_ = 0;
  uint8_t scratch[4096];
  for (;;) {
    const ssize_t n = ::recv(fd_, scratch, sizeof scratch, 0);
    if (n == 0) return true;
    if (n < 0 && errno != EINTR) return false;
  }
}

// The descriptor stays open until the destructor, so a receive blocked on another thread returns
// without the number being reused under it.
void PeerConnection::shutdown() { ::shutdown(fd_, SHUT_RDWR); }

uint32_t PeerConnection::sequence() const { return stream_->conn->sequence; }

// ---- LoopbackPeer ---------------------------------------------------------

LoopbackPeer::LoopbackPeer(Script script, bool ipv6) : script_(std::move(script)) {
  listener_ = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener_ < 0) throw std::runtime_error("peer socket");
  int one = 1;
  ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  // The zeroed address leaves the port at 0, so the system picks a free one; getsockname then
  // tells which.
  sockaddr_storage address{};
  socklen_t length = 0;
  if (ipv6) {
    auto* a = reinterpret_cast<sockaddr_in6*>(&address);
    a->sin6_family = AF_INET6;
    a->sin6_addr = in6addr_loopback;
    length = sizeof *a;
  } else {
    auto* a = reinterpret_cast<sockaddr_in*>(&address);
    a->sin_family = AF_INET;
    a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    length = sizeof *a;
  }
  // Listening starts before the constructor returns, so a client can connect at once; further
  // clients wait in the backlog while a script runs.
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(listener_, 8) != 0) {
    ::close(listener_);
    throw std::runtime_error("peer bind");
  }
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ipv6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&address)->sin6_port)
               : ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port);
  stopEvent_ = ::eventfd(0, EFD_CLOEXEC);
  // Started last, because serve() uses the listener and the stop event right away.
  thread_ = std::thread([this] { serve(); });
}

LoopbackPeer::~LoopbackPeer() {
  const uint64_t one = 1;
  // Makes the stop event readable, which wakes serve() from its poll. The join waits for a script
  // still running, and the descriptors are closed only after the thread has stopped using them.
  [[maybe_unused]] ssize_t ignored = ::write(stopEvent_, &one, sizeof one);
  thread_.join();
  ::close(listener_);
  ::close(stopEvent_);
}

void LoopbackPeer::serve() {
  for (int index = 0;; ++index) {
    pollfd fds[2] = {{listener_, POLLIN, 0}, {stopEvent_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Checked before the listener, so a stop wins over connections still waiting.
    if ((fds[1].revents & POLLIN) != 0) return;
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    {
      // The inner scope closes the connection before it is counted, so once waitFinished succeeds
      // the counted sockets are closed as well.
      PeerConnection connection(fd);
      script_(connection, index);
    }
    finished_.fetch_add(1);
  }
}

bool LoopbackPeer::waitFinished(int count, int seconds) const {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  // Polls the counter every millisecond; a count already reached returns true without sleeping.
  while (finished_.load() < count) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// ---- TestSession ----------------------------------------------------------

TestSession::TestSession(uint16_t port, QvrOptionFlags options, const char* host)
    : session_(std::make_unique<QvrSession>()) {
  // Only fills in the session; no connection is opened here, and connected() stays false until a
  // call makes one.
  QvrSession* s = session_.get();
  std::snprintf(s->serverName, sizeof s->serverName, "%s", "TESTSERVER");
  s->clientCcsid = kClientCcsid;
  s->codePageServices = codePages();
  s->clientKind = QVR_CLIENT_KIND_USER;
  s->clientType = QVR_CLIENT_TYPE_SUITE;
  s->info.protocol = QVR_PROTOCOL_TCPIP;
  s->info.port = port;
  s->info.optionFlags = options;
  std::snprintf(s->info.host, sizeof s->info.host, "%s", host);
  std::snprintf(s->info.transportPath, sizeof s->info.transportPath, "%s/", binDir().c_str());
}

TestSession::~TestSession() {
  QvrSession* s = session_.get();
  // Disconnecting comes before the frees, while the session is still whole; a session that never
  // connected skips it.
  if (s->info.connection != nullptr) QvrComm_Disconnect(s, QVR_RC_OK);
  QvrReq_FreeLogonInfo(s->logonInfo);
  std::free(s->systemParms);
}

// ---- MemoryTransport ------------------------------------------------------

void MemoryTransport::bind(QvrCommConn* conn) {
  // Clears the whole table first, so no entry from an earlier transport remains beside these
  // three.
  conn->funcs = QvrCommFuncs{};
  conn->funcs.send = memorySend;
  conn->funcs.recv = memoryRecv;
  conn->funcs.cancel = memoryCancel;
  conn->handle = this;
}

// Input already read is kept and only readPos moves on, so a test can feed more at any time.
void MemoryTransport::feed(const Bytes& bytes) { input.insert(input.end(), bytes.begin(), bytes.end()); }

MemoryConnection::MemoryConnection() {
  stream_ = QvrComm_NewConnection();
  if (stream_ == nullptr || !QvrComm_InitConnection(stream_, codePages(), kClientCcsid, QVR_COMM_WIRE_CCSID)) {
    throw std::runtime_error("memory connection");
  }
  transport.bind(stream_->conn);
}

MemoryConnection::~MemoryConnection() {
  // The transport member is destroyed after this body, so the handle in the connection stays valid
  // during the cleanup.
  QvrComm_CloseConverters(stream_, kClientCcsid);
  QvrComm_FreeConnection(stream_);
}

}  // namespace ostrell::peer
