// The communication library as the client binds it: its table and version,
// TCP connections over IPv4, IPv6 and host names, exact sends and receives,
// the cancel from another thread, the yield callback and the peer's name.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "outside/comm/tavcom.h"
#include "tav/cs/os/qvros.h"
#include "tests/support/peer/protocol_peer.h"

namespace {

using ostrell::peer::Bytes;
using ostrell::peer::join;
using ostrell::peer::LoopbackPeer;
using ostrell::peer::PeerConnection;

class Library {
 public:
  Library() {
    lib_ = QvrOs_LoadLibrary((ostrell::peer::binDir() + "/QVRSCKNT.DLL").c_str());
    if (lib_ == nullptr) return;
    auto get = reinterpret_cast<TavCOM_GetFuncsFn>(QvrOs_GetProcAddress(lib_, "TavCOM_GetFuncs"));
    if (get != nullptr) get(&f);
  }
  ~Library() { QvrOs_FreeLibrary(lib_); }
  QvrOsLibrary* lib_ = nullptr;
  TavComFuncs f{};
};

Library& library() {
  static Library lib;
  return lib;
}

TavComServerInfo serverInfo(const char* host, uint16_t port, uint16_t protocol = TAVCOM_PROTOCOL_TCPIP) {
  TavComServerInfo info{};
  std::snprintf(info.host, sizeof info.host, "%s", host);
  info.port = port;
  info.protocol = protocol;
  return info;
}

// A connection of the library that closes itself.
class Client {
 public:
  Client(const char* host, uint16_t port, TavComYieldFn yield = nullptr) {
    const TavComServerInfo info = serverInfo(host, port);
    rc = library().f.clientConnect(&handle, &info, yield);
  }
  ~Client() {
    if (handle != nullptr) library().f.clientDisconnect(handle);
  }
  int32_t send(const Bytes& b) { return library().f.send(handle, b.data(), static_cast<uint32_t>(b.size())); }
  int32_t recv(Bytes& b) { return library().f.recv(handle, b.data(), static_cast<uint32_t>(b.size())); }
  TavComHandle handle = nullptr;
  int32_t rc = -1;
};

Bytes pattern(size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 7 + 3);
  return b;
}

uint16_t closedPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

TEST(TavComLibrary, TableMatchesTheNamedEntriesAndVersionIsFive) {
  Library& lib = library();
  ASSERT_NE(lib.lib_, nullptr) << "qvrscknt.so not found in " << ostrell::peer::binDir();
  const char* names[] = TAVCOM_ENTRY_NAMES;
  void* slots[TAVCOM_FUNC_SLOTS];
  std::memcpy(slots, &lib.f, sizeof slots);
  EXPECT_EQ(slots[0], nullptr) << "slot 0 is the client's";
  for (int i = 1; i < TAVCOM_FUNC_SLOTS; ++i) {
    EXPECT_EQ(slots[i], QvrOs_GetProcAddress(lib.lib_, names[i - 1])) << names[i - 1];
    EXPECT_NE(slots[i], nullptr) << names[i - 1];
  }
  EXPECT_EQ(lib.f.version(), 5);
  // The server side and the start-up entries are there but serve nothing.
  EXPECT_EQ(lib.f.serverInit(), TAVCOM_RC_NOT_SUPPORTED);
  EXPECT_EQ(lib.f.serverTerm(), TAVCOM_RC_NOT_SUPPORTED);
  EXPECT_EQ(lib.f.serverConnect(), TAVCOM_RC_NOT_SUPPORTED);
  EXPECT_EQ(lib.f.serverDisconnect(), TAVCOM_RC_NOT_SUPPORTED);
  EXPECT_EQ(lib.f.init(), TAVCOM_RC_NOT_SUPPORTED);
  EXPECT_EQ(lib.f.term(), TAVCOM_RC_NOT_SUPPORTED);
  EXPECT_EQ(lib.f.hostInfo(), TAVCOM_RC_NOT_SUPPORTED);
}

// An echo server: what comes in goes back until the client closes.
void echo(PeerConnection& c, int) {
  Bytes buffer(4096);
  for (;;) {
    const ssize_t n = ::recv(c.fd(), buffer.data(), buffer.size(), 0);
    if (n <= 0) return;
    if (!c.sendRaw(buffer.data(), static_cast<size_t>(n))) return;
  }
}

struct Address {
  const char* host;
  bool ipv6;
  const char* namePrefix;
};

class TavComConnect : public ::testing::TestWithParam<Address> {};

TEST_P(TavComConnect, MovesExactCountsBothWaysAndNamesThePeer) {
  LoopbackPeer peer(echo, GetParam().ipv6);
  Client client(GetParam().host, peer.port());
  ASSERT_EQ(client.rc, TAVCOM_RC_OK);
  ASSERT_NE(client.handle, nullptr);

  // More than the library's own buffer and the socket's, in one call each way.
  const Bytes out = pattern(300 * 1024);
  auto sent = std::async(std::launch::async, [&] { return client.send(out); });
  Bytes in(out.size());
  EXPECT_EQ(client.recv(in), static_cast<int32_t>(in.size()));
  EXPECT_EQ(sent.get(), static_cast<int32_t>(out.size()));
  EXPECT_EQ(in, out);

  // Small reads are served in order out of what one receive brought.
  const Bytes small = pattern(64);
  ASSERT_EQ(client.send(small), 64);
  Bytes part(10);
  Bytes rest(54);
  EXPECT_EQ(client.recv(part), 10);
  EXPECT_EQ(client.recv(rest), 54);
  EXPECT_EQ(join({part, rest}), small);

  char name[TAVCOM_INFO_TEXT_SIZE];
  ASSERT_EQ(library().f.info(&client.handle, name, "", TAVCOM_INFO_LEVEL_TEXT), TAVCOM_RC_OK);
  EXPECT_EQ(std::string(name), std::string(GetParam().namePrefix) + std::to_string(peer.port()));
}

INSTANTIATE_TEST_SUITE_P(Families, TavComConnect,
                         ::testing::Values(Address{"127.0.0.1", false, "127.0.0.1:"},
                                           Address{"::1", true, "[::1]:"},
                                           Address{"localhost", false, "127.0.0.1:"}));

TEST(TavComLibrary, ConnectFailuresAnswerTheCommunicationCode) {
  TavComHandle handle = reinterpret_cast<TavComHandle>(1);
  TavComServerInfo refused = serverInfo("127.0.0.1", closedPort());
  EXPECT_EQ(library().f.clientConnect(&handle, &refused, nullptr), TAVCOM_RC_COMM_FAILURE);
  EXPECT_EQ(handle, nullptr);
  TavComServerInfo local = serverInfo("127.0.0.1", 1, 1);
  EXPECT_EQ(library().f.clientConnect(&handle, &local, nullptr), TAVCOM_RC_COMM_FAILURE);
  TavComServerInfo noHost = serverInfo("", 4000);
  EXPECT_EQ(library().f.clientConnect(&handle, &noHost, nullptr), TAVCOM_RC_COMM_FAILURE);
  TavComServerInfo noPort = serverInfo("127.0.0.1", 0);
  EXPECT_EQ(library().f.clientConnect(&handle, &noPort, nullptr), TAVCOM_RC_COMM_FAILURE);
  // A host text that fills its field without an end is refused, not read past.
  TavComServerInfo unterminated = serverInfo("127.0.0.1", 4000);
  std::memset(unterminated.host, 'a', sizeof unterminated.host);
  EXPECT_EQ(library().f.clientConnect(&handle, &unterminated, nullptr), TAVCOM_RC_COMM_FAILURE);
}

std::atomic<int> g_waitYields{0};
int countWaitYield() {
  ++g_waitYields;
  return 0;
}

TEST(TavComLibrary, CancelEndsABlockedReceiveAndTheConnectionGoesOn) {
  std::promise<void> sent;
  std::promise<void> release;
  auto released = release.get_future().share();
  LoopbackPeer peer([&sent, released](PeerConnection& c, int) {
    c.sendRaw(pattern(3));  // part of what the client waits for
    sent.set_value();
    released.wait();
    c.sendRaw(Bytes{0xAA, 0xBB});
    c.waitForClose();
  });
  g_waitYields = 0;
  Client client("127.0.0.1", peer.port(), countWaitYield);
  ASSERT_EQ(client.rc, TAVCOM_RC_OK);
  sent.get_future().wait();

  // The three bytes are there before the receive starts, so it takes them at
  // once; a yield then means it is blocked waiting for the other two. A fixed
  // sleep instead lost the race on a loaded machine.
  Bytes in(5);
  auto received = std::async(std::launch::async, [&] { return client.recv(in); });
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (g_waitYields.load() == 0 && std::chrono::steady_clock::now() < limit) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_GE(g_waitYields.load(), 1) << "the receive must block";
  EXPECT_EQ(received.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  EXPECT_EQ(library().f.cancel(client.handle), TAVCOM_RC_OK);
  // The cancelled receive answers what it had; the bytes stay in order.
  EXPECT_EQ(received.get(), 3);
  release.set_value();
  Bytes restOf(2);
  EXPECT_EQ(client.recv(restOf), 2);
  EXPECT_EQ(restOf, (Bytes{0xAA, 0xBB}));
}

TEST(TavComLibrary, ACancelWaitsForTheNextBlockedWaitButASendForgetsIt) {
  std::promise<void> go;
  auto goFuture = go.get_future().share();
  LoopbackPeer peer([goFuture](PeerConnection& c, int) {
    Bytes b(1);
    c.recvRaw(b.data(), 1);
    goFuture.wait();
    c.sendRaw(Bytes{7});
    c.waitForClose();
  });
  Client client("127.0.0.1", peer.port());
  ASSERT_EQ(client.rc, TAVCOM_RC_OK);

  // A cancel before anyone waits ends the next wait at once...
  library().f.cancel(client.handle);
  Bytes in(1);
  EXPECT_EQ(client.recv(in), 0);
  // ...once: a send starts a new exchange and drops a cancel not yet taken.
  library().f.cancel(client.handle);
  EXPECT_EQ(client.send(Bytes{1}), 1);
  go.set_value();
  EXPECT_EQ(client.recv(in), 1);
  EXPECT_EQ(in[0], 7);
}

std::atomic<int> g_yields{0};
int countYield() {
  ++g_yields;
  return 0;
}

TEST(TavComLibrary, CallsTheYieldCallbackWhileItWaits) {
  LoopbackPeer peer([](PeerConnection& c, int) {
    std::this_thread::sleep_for(std::chrono::milliseconds(4 * TAVCOM_YIELD_INTERVAL_MS));
    c.sendRaw(Bytes{1, 2});
    c.waitForClose();
  });
  g_yields = 0;
  Client client("127.0.0.1", peer.port(), countYield);
  ASSERT_EQ(client.rc, TAVCOM_RC_OK);
  Bytes in(2);
  EXPECT_EQ(client.recv(in), 2);
  EXPECT_GE(g_yields.load(), 1);
  // Flags replace the callback; without one the library just blocks.
  EXPECT_EQ(library().f.flags(client.handle, 0, 0, nullptr), TAVCOM_RC_OK);
}

TEST(TavComLibrary, APeerThatClosesFailsTheReceive) {
  LoopbackPeer peer([](PeerConnection& c, int) { c.sendRaw(Bytes{1}); });
  Client client("127.0.0.1", peer.port());
  ASSERT_EQ(client.rc, TAVCOM_RC_OK);
  Bytes in(4);
  EXPECT_EQ(client.recv(in), TAVCOM_IO_FAILED);
  EXPECT_EQ(library().f.recv(nullptr, in.data(), 4), TAVCOM_IO_FAILED);
  EXPECT_EQ(library().f.send(nullptr, in.data(), 4), TAVCOM_IO_FAILED);
  EXPECT_NE(library().f.cancel(nullptr), TAVCOM_RC_OK);
  char name[TAVCOM_INFO_TEXT_SIZE];
  TavComHandle none = nullptr;
  EXPECT_NE(library().f.info(&none, name, nullptr, TAVCOM_INFO_LEVEL_TEXT), TAVCOM_RC_OK);
}

}  // namespace
