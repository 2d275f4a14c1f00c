// A loopback relay between a client and a server on loopback that a test can
// make misbehave at a chosen moment: stall (pass nothing either way until
// released) or cut (close both sides) once a given number of the server's
// bytes have passed. Each client connection gets a connection of its own to
// the server, relayed on a thread of its own.
//
//   ArchivePeer peer(root);
//   RelayPeer relay(peer.port());                  // the client connects to relay.port()
//   relay.stallAfterServerBytes(20000);            // the server seems to stop mid-reply
//   relay.release();                               // or goes on again
#pragma once

#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <list>
#include <mutex>
#include <thread>

namespace ostrell::peer {

class RelayPeer {
 public:
  explicit RelayPeer(uint16_t serverPort) : serverPort_(serverPort) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(listener_, 8) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &length) != 0) {
      return;
    }
    port_ = ntohs(a.sin_port);
    stop_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    acceptor_ = std::thread([this] { acceptLoop(); });
  }
  ~RelayPeer() {
    stopping_ = true;
    const uint64_t one = 1;
    if (stop_ >= 0) (void)!::write(stop_, &one, sizeof one);
    if (acceptor_.joinable()) acceptor_.join();
    std::list<std::thread> relays;
    {
      std::lock_guard lock(mutex_);
      relays.swap(relays_);
    }
    for (std::thread& t : relays) t.join();
    if (stop_ >= 0) ::close(stop_);
    if (listener_ >= 0) ::close(listener_);
  }
  RelayPeer(const RelayPeer&) = delete;
  RelayPeer& operator=(const RelayPeer&) = delete;

  uint16_t port() const { return port_; }

  // Once `count` more bytes of the server have passed, nothing passes either
  // way until release (the connections stay open).
  void stallAfterServerBytes(uint64_t count) { arm(count, Action::Stall); }
  // Once `count` more bytes of the server have passed, both sides close.
  void cutAfterServerBytes(uint64_t count) { arm(count, Action::Cut); }
  void release() {
    action_ = Action::None;
    stalled_ = false;
  }
  // Whether a stall has begun (the server's bytes stopped passing).
  bool stalled() const { return stalled_; }
  // Server bytes passed to clients in all.
  uint64_t serverBytes() const { return serverBytes_; }
  // Client connections accepted so far.
  int connections() const { return connections_; }

 private:
  enum class Action { None, Stall, Cut };

  void arm(uint64_t count, Action action) {
    limit_ = serverBytes_ + count;
    action_ = action;
  }

  void acceptLoop() {
    for (;;) {
      pollfd fds[2] = {{listener_, POLLIN, 0}, {stop_, POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) continue;
      if (stopping_) return;
      if ((fds[0].revents & POLLIN) == 0) continue;
      const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      ++connections_;
      std::lock_guard lock(mutex_);
      relays_.emplace_back([this, client] { relay(client); });
    }
  }

  void relay(int client) {
    const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(serverPort_);
    if (server < 0 || ::connect(server, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      if (server >= 0) ::close(server);
      ::close(client);
      return;
    }
    uint8_t buffer[4096];
    bool open = true;
    while (open && !stopping_) {
      if (stalled_) {
        pollfd s{stop_, POLLIN, 0};
        ::poll(&s, 1, 10);
        continue;
      }
      pollfd fds[3] = {{client, POLLIN, 0}, {server, POLLIN, 0}, {stop_, POLLIN, 0}};
      if (::poll(fds, 3, 10) <= 0) continue;
      if (fds[0].revents != 0) open = pass(client, server, buffer, sizeof buffer, false);
      if (open && fds[1].revents != 0) {
        // The server's bytes up to the armed limit, then the action.
        size_t most = sizeof buffer;
        const Action action = action_;
        if (action != Action::None) {
          const uint64_t limit = limit_;
          const uint64_t passed = serverBytes_;
          most = static_cast<size_t>(std::min<uint64_t>(most, limit > passed ? limit - passed : 0));
        }
        if (most == 0) {
          if (action == Action::Cut) open = false;
          else stalled_ = true;
          continue;
        }
        open = pass(server, client, buffer, most, true);
      }
    }
    ::shutdown(client, SHUT_RDWR);
    ::shutdown(server, SHUT_RDWR);
    ::close(client);
    ::close(server);
  }

  bool pass(int from, int to, uint8_t* buffer, size_t most, bool fromServer) {
    const ssize_t n = ::recv(from, buffer, most, 0);
    if (n <= 0) return false;
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::send(to, buffer + done, static_cast<size_t>(n - done), MSG_NOSIGNAL);
      if (w <= 0) return false;
      done += w;
    }
    if (fromServer) serverBytes_ += static_cast<uint64_t>(n);
    return true;
  }

  uint16_t serverPort_;
  uint16_t port_ = 0;
  int listener_ = -1;
  int stop_ = -1;
  std::atomic<bool> stopping_{false};
  std::atomic<Action> action_{Action::None};
  std::atomic<uint64_t> limit_{0};
  std::atomic<uint64_t> serverBytes_{0};
  std::atomic<bool> stalled_{false};
  std::atomic<int> connections_{0};
  std::mutex mutex_;
  std::list<std::thread> relays_;
  std::thread acceptor_;
};

}  // namespace ostrell::peer
