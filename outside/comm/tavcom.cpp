// The communication library over TCP: one non-blocking socket per
// connection, an event descriptor that a cancel writes to, and a small read
// buffer so that a record header and its body usually come in one system
// call.
#include "outside/comm/tavcom.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>

// Moves exact byte counts over one TCP connection per handle, with each wait for the network open
// to a cancel from another thread. Connect builds the connection object and hands it out as the
// opaque handle; send and receive try the socket first or wait first, and meet in one wait routine
// that polls the socket together with the cancel descriptor. Disconnect takes the object back and
// destroys it, so it must be the last call on a handle.
#define TAVCOM_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Reads of less than this go through the connection's own buffer; larger
// ones land straight in the caller's buffer.
constexpr size_t kReadBuffer = 64 * 1024;
// A large read is woken once this much has arrived (or all it still needs),
// not for every segment.
constexpr int kLargeReadWake = 256 * 1024;

// Failed stands for a passed deadline as well as for a poll error, so callers cannot tell the two
// apart.
enum class Wait { Ready, Cancelled, Failed };

// The descriptors close with the connection.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Gives the descriptor up without closing it; the destructor then finds -1 and does nothing.
  int release() { return std::exchange(fd_, -1); }
  void reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

// The read buffer and its bookkeeping are plain fields that only the receive path touches, so one
// thread at a time may receive. What another thread may set during a wait, the cancel flag and the
// callback, is atomic.
struct Connection {
  Fd socket;
  Fd cancelEvent;
  // Set by TavCOM_Cancel, taken by the wait it ends.
  std::atomic<int> cancelPending{0};
  std::atomic<TavComYieldFn> yield{nullptr};
  std::atomic<uint32_t> options{0};
  std::atomic<uint32_t> options2{0};
  std::unique_ptr<uint8_t[]> buffer;
  // The unread bytes of the buffer are those from head up to tail; equal values mean it is empty.
  size_t head = 0;
  size_t tail = 0;
  // The last receive drained the socket: the next one waits first instead
  // of asking for bytes that are not there yet.
  bool drained = true;
  // The socket's receive low-water mark as last set.
  int lowWater = 1;
  std::string peer;
};

Connection* connectionOf(TavComHandle handle) { return static_cast<Connection*>(handle); }

void callYield(TavComYieldFn yield) {
  if (yield == nullptr) return;
  while (yield() != 0) {
  }
}

// The first read takes the whole count and zeroes it, however many cancels were written. The next
// one fails because the descriptor is non-blocking, which ends the loop.
void drainCancelEvent(Connection* c) {
  uint64_t count = 0;
  while (::read(c->cancelEvent.get(), &count, sizeof count) > 0) {
  }
}

// Waits until the socket is ready for `events`, a cancel arrives or the
// deadline (milliseconds from now, negative: none) passes.
Wait waitFor(Connection* c, int socket, short events, int deadlineMs = -1) {
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    // The flag, not the descriptor, decides that a wait is cancelled. The exchange takes it, so
    // one cancel ends one wait, and a cancel that came before the wait began is still seen here.
    if (c->cancelPending.exchange(0) != 0) return Wait::Cancelled;
    // Loaded anew each round, so a callback changed during a wait counts from the next round on.
    TavComYieldFn yield = c->yield.load();
    int timeout = yield != nullptr ? TAVCOM_YIELD_INTERVAL_MS : -1;
    if (deadlineMs >= 0) {
      const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
      const int left = deadlineMs - static_cast<int>(spent.count());
      if (left <= 0) return Wait::Failed;
      // Sleeps until the next callback or the deadline, whichever comes first: with a callback set
      // and 30 ms left it is 30, with 200 ms left it is 50. With neither, poll waits without
      // limit.
      timeout = timeout < 0 ? left : std::min(timeout, left);
    }
    pollfd fds[2] = {{socket, events, 0}, {c->cancelEvent.get(), POLLIN, 0}};
    const int n = ::poll(fds, 2, timeout);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Wait::Failed;
    }
    if (n == 0) {
      callYield(yield);
      continue;
    }
    // Emptied before going round again, or poll would return at once for ever. A write left over
    // from a cancel that was already taken or forgotten only costs one extra round, since the flag
    // is then 0.
    if ((fds[1].revents & POLLIN) != 0) drainCancelEvent(c);
    // An error or hang-up is reported by the send or receive that follows.
    if (fds[0].revents != 0) return Wait::Ready;
  }
}

void setNoDelay(int fd) {
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

// Numeric output keeps this from asking a name server. The brackets set the colons of an IPv6
// address apart from the one before the port.
std::string describe(const sockaddr* address, socklen_t length) {
  char host[NI_MAXHOST];
  char service[NI_MAXSERV];
  if (::getnameinfo(address, length, host, sizeof host, service, sizeof service, NI_NUMERICHOST | NI_NUMERICSERV) != 0) {
    return "unknown";
  }
  if (address->sa_family == AF_INET6) return std::string("[") + host + "]:" + service;
  return std::string(host) + ":" + service;
}

// Connects one resolved address within the time left; the socket on success.
int connectOne(const addrinfo* ai, Connection* c, int deadlineMs) {
  Fd fd(::socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol));
  if (fd.get() < 0) return -1;
  if (::connect(fd.get(), ai->ai_addr, ai->ai_addrlen) != 0) {
    if (errno != EINPROGRESS) return -1;
    // A cancel counts as a failed attempt here, like a timeout; the early returns close the socket
    // through its owner.
    if (waitFor(c, fd.get(), POLLOUT, deadlineMs) != Wait::Ready) return -1;
    int error = 0;
    socklen_t length = sizeof error;
    // Writable only means that the attempt has ended. Whether it succeeded stands in SO_ERROR, so
    // this must be read before the socket is used.
    if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) return -1;
  }
  return fd.release();
}

}  // namespace

TAVCOM_EXPORT int32_t TavCOM_Version(void) { return TAVCOM_INTERFACE_VERSION; }

TAVCOM_EXPORT int32_t TavCOM_ClientConnect(TavComHandle* handle, const void* serverInfo, TavComYieldFn yield) {
  if (handle == nullptr || serverInfo == nullptr) return TAVCOM_RC_COMM_FAILURE;
  *handle = nullptr;
  const auto* info = static_cast<const TavComServerInfo*>(serverInfo);
  if (info->protocol != TAVCOM_PROTOCOL_TCPIP && info->protocol != TAVCOM_PROTOCOL_SECOND) {
    return TAVCOM_RC_COMM_FAILURE;
  }
  const size_t hostLength = ::strnlen(info->host, sizeof info->host);
  // A length equal to the field size means that no NUL was found, so the host is turned down
  // rather than read past its end.
  if (hostLength == 0 || hostLength == sizeof info->host || info->port == 0) return TAVCOM_RC_COMM_FAILURE;

  std::unique_ptr<Connection> c(new (std::nothrow) Connection);
  if (!c) return TAVCOM_RC_NO_MEMORY;
  c->buffer.reset(new (std::nothrow) uint8_t[kReadBuffer]);
  if (!c->buffer) return TAVCOM_RC_NO_MEMORY;
  c->cancelEvent.reset(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
  if (c->cancelEvent.get() < 0) return TAVCOM_RC_COMM_FAILURE;
  // Set before connecting, so that the waits for the connection already call it.
  c->yield.store(yield);

  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV | AI_ADDRCONFIG;
  addrinfo* found = nullptr;
  const std::string host(info->host, hostLength);
  const std::string port = std::to_string(info->port);
  int rc = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
  if (rc == EAI_ADDRFAMILY || rc == EAI_NONAME) {
    // A loopback-only machine has no configured address of the family asked for.
    hints.ai_flags = AI_NUMERICSERV;
    rc = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
  }
  if (rc != 0) return rc == EAI_MEMORY ? TAVCOM_RC_NO_MEMORY : TAVCOM_RC_COMM_FAILURE;
  std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> addresses(found, &::freeaddrinfo);

  const auto start = std::chrono::steady_clock::now();
  for (const addrinfo* ai = found; ai != nullptr; ai = ai->ai_next) {
    const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    // All addresses share one limit: if the first takes 10000 ms to fail, the second has 20000
    // left.
    const int left = TAVCOM_CONNECT_TIMEOUT_MS - static_cast<int>(spent.count());
    if (left <= 0) break;
    const int fd = connectOne(ai, c.get(), left);
    if (fd < 0) continue;
    c->socket.reset(fd);
    setNoDelay(fd);
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    // Falls back on the address that was dialled when the socket cannot name its peer.
    c->peer = ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) == 0
                  ? describe(reinterpret_cast<sockaddr*>(&peer), length)
                  : describe(ai->ai_addr, ai->ai_addrlen);
    *handle = c.release();
    return TAVCOM_RC_OK;
  }
  return TAVCOM_RC_COMM_FAILURE;
}

// The handle is invalid once this returns, so no other thread may still be inside a call on it.
TAVCOM_EXPORT int32_t TavCOM_ClientDisconnect(TavComHandle handle) {
  if (handle == nullptr) return TAVCOM_RC_COMM_FAILURE;
  std::unique_ptr<Connection> c(connectionOf(handle));
  ::shutdown(c->socket.get(), SHUT_RDWR);
  return TAVCOM_RC_OK;
}

// Hands out buffered bytes first, then reads from the socket. If a 16-byte header is asked for and
// 1016 bytes have come, all go into the buffer, and a following read of 1000 needs no system call.
TAVCOM_EXPORT int32_t TavCOM_Recv(TavComHandle handle, void* buffer, uint32_t count) {
  Connection* c = connectionOf(handle);
  if (c == nullptr || (buffer == nullptr && count > 0)) return TAVCOM_IO_FAILED;
  auto* out = static_cast<uint8_t*>(buffer);
  uint32_t done = 0;
  while (done < count) {
    if (c->head < c->tail) {
      const size_t take = std::min<size_t>(c->tail - c->head, count - done);
      std::memcpy(out + done, c->buffer.get() + c->head, take);
      c->head += take;
      done += static_cast<uint32_t>(take);
      continue;
    }
    if (c->drained) {
      const size_t still = count - done;
      // With 100000 bytes to go the mark is 100000, with a million it is 262144, below 65536 it is
      // 1. It must not exceed what is still needed, or the wait could be for bytes the peer will
      // not send; for the same reason a small read sets it back to 1.
      const int mark = still >= kReadBuffer ? static_cast<int>(std::min<size_t>(still, kLargeReadWake)) : 1;
      if (mark != c->lowWater &&
          ::setsockopt(c->socket.get(), SOL_SOCKET, SO_RCVLOWAT, &mark, sizeof mark) == 0) {
        c->lowWater = mark;
      }
      const Wait w = waitFor(c, c->socket.get(), POLLIN);
      // A count below the one asked for, possibly 0, tells the caller of the cancel. Those bytes
      // have left the stream and are not delivered again.
      if (w == Wait::Cancelled) return static_cast<int32_t>(done);
      if (w == Wait::Failed) return TAVCOM_IO_FAILED;
    }
    const size_t want = count - done;
    // The buffer is empty at this point, so reading past it keeps the bytes in order. A read may
    // switch: of 70000 bytes, if 30000 arrive directly, the other 40000 go through the buffer.
    const bool direct = want >= kReadBuffer;
    const size_t asked = direct ? want : kReadBuffer;
    const ssize_t n = ::recv(c->socket.get(), direct ? out + done : c->buffer.get(), asked, MSG_DONTWAIT);
    // A short read means the socket had no more. After a full one the next round tries again
    // without waiting, and an EAGAIN there sets this and leads to the wait.
    c->drained = n <= 0 || static_cast<size_t>(n) < asked;
    if (n > 0) {
      if (direct) {
        done += static_cast<uint32_t>(n);
      } else {
        c->head = 0;
        c->tail = static_cast<size_t>(n);
      }
      continue;
    }
    if (n == 0) return TAVCOM_IO_FAILED;  // the peer closed the connection
    if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) return TAVCOM_IO_FAILED;
  }
  return static_cast<int32_t>(done);
}

// Tries to send at once and waits only when the socket takes no more. MSG_NOSIGNAL turns a write
// to a closed connection into an error result instead of a SIGPIPE that would end the process.
TAVCOM_EXPORT int32_t TavCOM_Send(TavComHandle handle, const void* buffer, uint32_t count) {
  Connection* c = connectionOf(handle);
  if (c == nullptr || (buffer == nullptr && count > 0)) return TAVCOM_IO_FAILED;
  // A new message: a cancel of the exchange before it has been dealt with.
  c->cancelPending.store(0);
  const auto* in = static_cast<const uint8_t*>(buffer);
  uint32_t done = 0;
  while (done < count) {
    const ssize_t n = ::send(c->socket.get(), in + done, count - done, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      done += static_cast<uint32_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return TAVCOM_IO_FAILED;
    const Wait w = waitFor(c, c->socket.get(), POLLOUT);
    // Part of the message may already be on its way; the count says how much.
    if (w == Wait::Cancelled) return static_cast<int32_t>(done);
    if (w == Wait::Failed) return TAVCOM_IO_FAILED;
  }
  return static_cast<int32_t>(done);
}

TAVCOM_EXPORT int32_t TavCOM_Cancel(TavComHandle handle) {
  Connection* c = connectionOf(handle);
  if (c == nullptr) return TAVCOM_RC_COMM_FAILURE;
  // The flag goes first: a waiter woken by the write must find it set, or it would drain the event
  // and sleep again.
  c->cancelPending.store(1);
  const uint64_t one = 1;
  const ssize_t written = ::write(c->cancelEvent.get(), &one, sizeof one);
  return written == static_cast<ssize_t>(sizeof one) ? TAVCOM_RC_OK : TAVCOM_RC_COMM_FAILURE;
}

TAVCOM_EXPORT int32_t TavCOM_Flags(TavComHandle handle, uint32_t options, uint32_t options2, TavComYieldFn yield) {
  Connection* c = connectionOf(handle);
  if (c == nullptr) return TAVCOM_RC_COMM_FAILURE;
  c->options.store(options);
  c->options2.store(options2);
  c->yield.store(yield);
  return TAVCOM_RC_OK;
}

TAVCOM_EXPORT int32_t TavCOM_Info(TavComHandle* handle, char* buffer, const char* /*text*/, int32_t level) {
  if (handle == nullptr || *handle == nullptr || buffer == nullptr || level != TAVCOM_INFO_LEVEL_TEXT) {
    return TAVCOM_RC_NOT_SUPPORTED;
  }
  const std::string& peer = connectionOf(*handle)->peer;
  // At most 255 characters, which leaves room for the NUL.
  const size_t n = std::min<size_t>(peer.size(), TAVCOM_INFO_TEXT_SIZE - 1);
  std::memcpy(buffer, peer.data(), n);
  buffer[n] = '\0';
  return TAVCOM_RC_OK;
}

// A client of this library never plays the server, and needs no start-up.
TAVCOM_EXPORT int32_t TavCOM_ServerInit(void) { return TAVCOM_RC_NOT_SUPPORTED; }
TAVCOM_EXPORT int32_t TavCOM_ServerTerm(void) { return TAVCOM_RC_NOT_SUPPORTED; }
TAVCOM_EXPORT int32_t TavCOM_ServerConnect(void) { return TAVCOM_RC_NOT_SUPPORTED; }
TAVCOM_EXPORT int32_t TavCOM_ServerDisconnect(void) { return TAVCOM_RC_NOT_SUPPORTED; }
TAVCOM_EXPORT int32_t TavCOM_Init(void) { return TAVCOM_RC_NOT_SUPPORTED; }
TAVCOM_EXPORT int32_t TavCOM_Term(void) { return TAVCOM_RC_NOT_SUPPORTED; }
TAVCOM_EXPORT int32_t TavCOM_HostInfo(void) { return TAVCOM_RC_NOT_SUPPORTED; }

// Leaves the module slot alone, as it is the client's.
TAVCOM_EXPORT int32_t TavCOM_GetFuncs(TavComFuncs* table) {
  if (table == nullptr) return TAVCOM_RC_COMM_FAILURE;
  table->clientConnect = TavCOM_ClientConnect;
  table->clientDisconnect = TavCOM_ClientDisconnect;
  table->serverInit = TavCOM_ServerInit;
  table->serverTerm = TavCOM_ServerTerm;
  table->serverConnect = TavCOM_ServerConnect;
  table->serverDisconnect = TavCOM_ServerDisconnect;
  table->recv = TavCOM_Recv;
  table->send = TavCOM_Send;
  table->cancel = TavCOM_Cancel;
  table->flags = TavCOM_Flags;
  table->info = TavCOM_Info;
  table->version = TavCOM_Version;
  table->init = TavCOM_Init;
  table->term = TavCOM_Term;
  table->hostInfo = TavCOM_HostInfo;
  return TAVCOM_RC_OK;
}
