// Binding the communication library by its two names, in its folder and in
// the install folder, with the version check; making and dropping a
// session's connection; the server name of a server-mode session.
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/build_tree.h"
#include "tav/cs/wire/framing.h"
#include "tav/cs/wire/request_engine.h"
#include "tav/cs/wire/transport.h"
#include "tests/support/peer/protocol_peer.h"

namespace {

using ostrell::peer::LoopbackPeer;
using ostrell::peer::PeerConnection;
using ostrell::peer::TestSession;

std::string fixture(const std::string& folder) { return (ostrell::test::inBuildTree(COMM_FIXTURES_IN_BUILD) / folder).string(); }

// Points the install folder somewhere for one test.
class InstallDir {
 public:
  explicit InstallDir(const std::string& dir) {
    if (const char* old = std::getenv("OSTRELL_INSTALL_DIR")) previous_ = old;
    ::setenv("OSTRELL_INSTALL_DIR", dir.c_str(), 1);
  }
  ~InstallDir() {
    if (previous_) {
      ::setenv("OSTRELL_INSTALL_DIR", previous_->c_str(), 1);
    } else {
      ::unsetenv("OSTRELL_INSTALL_DIR");
    }
  }

 private:
  std::optional<std::string> previous_;
};

const char* tagOf(const QvrCommFuncs& funcs) {
  auto tag = reinterpret_cast<const char* (*)()>(
      QvrOs_GetProcAddress(static_cast<QvrOsLibrary*>(funcs.module), "TavComFixture_Tag"));
  return tag != nullptr ? tag() : "";
}

struct BindCase {
  const char* name;
  std::string folderText;  // the block's folder text before the bind
  const char* installDir;  // fixture folder standing in for the install folder
  QvrReqRc rc;
  std::string boundText;   // the text in the slot afterwards
  const char* tag;         // which fixture was bound
};

class TransportBind : public ::testing::TestWithParam<BindCase> {};

TEST_P(TransportBind, TriesTheNamesInOrderAndChecksTheLibrary) {
  const BindCase& c = GetParam();
  InstallDir install(fixture(c.installDir));
  QvrServerInfo info{};
  info.protocol = QVR_PROTOCOL_TCPIP;
  std::snprintf(info.transportPath, sizeof info.transportPath, "%s", c.folderText.c_str());
  QvrCommFuncs funcs{};
  ASSERT_EQ(QvrComm_LoadTransport(&info, &funcs), c.rc);
  // The slot names the text that loaded, or that was tried last.
  EXPECT_EQ(info.transportSlot, static_cast<void*>(info.transportPath));
  EXPECT_EQ(std::string(info.transportPath), c.boundText);
  EXPECT_EQ(info.serverTransportSlot, nullptr);
  if (c.rc == QVR_RC_OK) {
    EXPECT_NE(funcs.module, nullptr);
    EXPECT_STREQ(tagOf(funcs), c.tag);
    EXPECT_EQ(funcs.version(), 5);
    void* slots[TAVCOM_FUNC_SLOTS];
    std::memcpy(slots, &funcs, sizeof slots);
    for (void* slot : slots) EXPECT_NE(slot, nullptr);
    QvrComm_UnloadTransport(&funcs);
  }
  // A failed bind leaves nothing loaded and an empty table.
  EXPECT_EQ(funcs.module, nullptr);
  EXPECT_EQ(funcs.version, nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Names, TransportBind,
    ::testing::Values(
        BindCase{"FolderWithBothTakesTheFirstName", fixture("both") + "/qvrgui32", "empty", QVR_RC_OK,
                 fixture("both") + "/QVRSCKNT.DLL", "both-nt"},
        BindCase{"FolderWithTheSecondName", fixture("only32") + "/", "empty", QVR_RC_OK,
                 fixture("only32") + "/QVRSCK32.DLL", "only32"},
        BindCase{"ProgramPathFallsBackToTheInstallFolder", fixture("empty") + "/qvrgui32", "install", QVR_RC_OK,
                 "QVRSCKNT.DLL", "install"},
        BindCase{"InstallFolderWithTheSecondName", fixture("empty") + "/qvrgui32", "install32", QVR_RC_OK,
                 "QVRSCK32.DLL", "install32"},
        BindCase{"EmptyFolderTriesBothBareNames", "", "install32", QVR_RC_OK, "QVRSCK32.DLL", "install32"},
        BindCase{"EmptyFolderAndNothingToLoad", "", "empty", QVR_RC_NO_COMM_LIBRARY, "QVRSCK32.DLL", ""},
        BindCase{"NothingAnywhere", fixture("empty") + "/", "empty", QVR_RC_NO_COMM_LIBRARY, "QVRSCK32.DLL", ""},
        BindCase{"EntriesMissingFromTheTableAreTakenByName", fixture("partial") + "/", "empty", QVR_RC_OK,
                 fixture("partial") + "/QVRSCKNT.DLL", "partial"},
        BindCase{"VersionOtherThanFive", fixture("version4") + "/", "empty", QVR_RC_NO_COMM_LIBRARY,
                 fixture("version4") + "/QVRSCKNT.DLL", ""},
        BindCase{"NoFunctionTable", fixture("nogetfuncs") + "/", "empty", QVR_RC_NO_COMM_LIBRARY,
                 fixture("nogetfuncs") + "/QVRSCKNT.DLL", ""},
        BindCase{"AnEntryPointMissing", fixture("missing") + "/", "empty", QVR_RC_NO_COMM_LIBRARY,
                 fixture("missing") + "/QVRSCKNT.DLL", ""}),
    [](const ::testing::TestParamInfo<BindCase>& info) { return std::string(info.param.name); });

TEST(TransportBind, ASlotThatNamesAFileLoadsOnlyThatFile) {
  InstallDir install(fixture("install"));
  QvrServerInfo info{};
  info.protocol = QVR_PROTOCOL_TCPIP;
  std::snprintf(info.transportPath, sizeof info.transportPath, "%s/", fixture("only32").c_str());
  QvrCommFuncs funcs{};
  ASSERT_EQ(QvrComm_LoadTransport(&info, &funcs), QVR_RC_OK);
  QvrComm_UnloadTransport(&funcs);
  // The next bind of the session loads the remembered file directly.
  ASSERT_EQ(QvrComm_LoadTransport(&info, &funcs), QVR_RC_OK);
  EXPECT_STREQ(tagOf(funcs), "only32");
  QvrComm_UnloadTransport(&funcs);

  // A remembered path that no longer loads fails without any other name.
  static char gone[] = "/nonexistent-folder/QVRSCKNT.DLL";
  info.transportSlot = gone;
  EXPECT_EQ(QvrComm_LoadTransport(&info, &funcs), QVR_RC_NO_COMM_LIBRARY);
  EXPECT_EQ(funcs.module, nullptr);
}

TEST(TransportBind, LocalProtocolUsesTheServerSideSlot) {
  InstallDir install(fixture("empty"));
  QvrServerInfo info{};
  info.protocol = QVR_PROTOCOL_LOCAL;
  std::snprintf(info.transportPath, sizeof info.transportPath, "%s/", fixture("both").c_str());
  QvrCommFuncs funcs{};
  ASSERT_EQ(QvrComm_LoadTransport(&info, &funcs), QVR_RC_OK);
  EXPECT_EQ(info.serverTransportSlot, static_cast<void*>(info.transportPath));
  EXPECT_EQ(info.transportSlot, nullptr);
  QvrComm_UnloadTransport(&funcs);
}

TEST(TransportBind, AFolderTextWithoutRoomForTheNameDoesNotOverflow) {
  InstallDir install(fixture("install"));
  QvrServerInfo info{};
  info.protocol = QVR_PROTOCOL_TCPIP;
  std::memset(info.transportPath, 'x', sizeof info.transportPath - 8);
  info.transportPath[sizeof info.transportPath - 9] = '/';
  QvrCommFuncs funcs{};
  // The folder tries do not fit; the bare names in the install folder do.
  ASSERT_EQ(QvrComm_LoadTransport(&info, &funcs), QVR_RC_OK);
  EXPECT_STREQ(tagOf(funcs), "install");
  QvrComm_UnloadTransport(&funcs);
}

// ---- Connection set-up and tear-down ----------------------------------------

void expectNoConnection(TestSession& s) {
  EXPECT_EQ(s->info.connection, nullptr);
  EXPECT_EQ(s->info.mutex, nullptr);
}

TEST(TransportConnection, FailuresLeaveNeitherConnectionNorMutex) {
  {
    TestSession s(1);
    std::snprintf(s->info.transportPath, sizeof s->info.transportPath, "%s/", fixture("version4").c_str());
    InstallDir install(fixture("empty"));
    EXPECT_EQ(QvrComm_Connect(s.get()), QVR_RC_NO_COMM_LIBRARY);
    expectNoConnection(s);
    // The request fails the same way and may be tried again.
    EXPECT_EQ(QvrComm_Request(s.get(), QVR_REQ_LOGOFF), QVR_RC_NO_COMM_LIBRARY);
    expectNoConnection(s);
    EXPECT_EQ(s->info.busy, 0);
  }
  {
    // Nobody listens: the library's own code comes back.
    uint16_t port = 0;
    { LoopbackPeer probe([](PeerConnection&, int) {}); port = probe.port(); }
    TestSession s(port);
    EXPECT_EQ(QvrComm_Connect(s.get()), TAVCOM_RC_COMM_FAILURE);
    expectNoConnection(s);
  }
  {
    // No code-page services: the converters do not open.
    LoopbackPeer peer([](PeerConnection&, int) {});
    TestSession s(peer.port());
    s->codePageServices = nullptr;
    EXPECT_EQ(QvrComm_Connect(s.get()), QVR_RC_ENCODING);
    expectNoConnection(s);
  }
}

TEST(TransportConnection, ConnectsAndTearsDown) {
  LoopbackPeer peer([](PeerConnection& c, int) { EXPECT_TRUE(c.waitForClose()); });
  TestSession s(peer.port());
  ASSERT_EQ(QvrComm_Connect(s.get()), QVR_RC_OK);
  ASSERT_NE(s->info.connection, nullptr);
  EXPECT_NE(s->info.mutex, nullptr);
  EXPECT_NE(s->info.connection->conn->handle, nullptr);
  EXPECT_EQ(s->info.transportSlot, static_cast<void*>(s->info.transportPath));
  EXPECT_EQ(QvrComm_Disconnect(s.get(), QVR_RC_OK), QVR_RC_OK);
  expectNoConnection(s);
  EXPECT_TRUE(peer.waitFinished(1));
  // A failed request keeps its own code through the tear-down.
  EXPECT_EQ(QvrComm_Disconnect(s.get(), QVR_RC_NOT_FOUND), QVR_RC_NOT_FOUND);
}

QvrSession* g_cancelling = nullptr;
int g_yieldCalls = 0;
// The second cancel test of the connect is the one right after it.
int cancelOnSecondYield() {
  if (++g_yieldCalls == 2) QvrReq_SetOptionBits(g_cancelling, QVR_OPT_CANCEL);
  return 0;
}

TEST(TransportConnection, ACancelDuringTheConnectClosesItAgainWithoutSending) {
  bool gotBytes = true;
  LoopbackPeer peer([&](PeerConnection& c, int) {
    uint8_t b;
    gotBytes = c.recvRaw(&b, 1);
  });
  TestSession s(peer.port());
  g_cancelling = s.get();
  g_yieldCalls = 0;
  QvrReq_SetYield(s.get(), cancelOnSecondYield);
  EXPECT_EQ(QvrComm_Request(s.get(), QVR_REQ_LOGOFF), QVR_RC_CANCELLED);
  expectNoConnection(s);
  ASSERT_TRUE(peer.waitFinished(1));
  EXPECT_FALSE(gotBytes) << "nothing may be sent after a cancel during the connect";
  QvrReq_ClearCancel(s.get());
  QvrReq_SetYield(s.get(), nullptr);
}

TEST(TransportConnection, CancelWithoutAConnectionOnlyTogglesItsMark) {
  TestSession s(1);
  QvrComm_Cancel(s.get());
  QvrComm_Cancel(nullptr);
  EXPECT_EQ(QvrReq_GetOptionBits(s.get()) & QVR_OPT_CANCELLING, 0u);
}

// ---- Server name -------------------------------------------------------------

TEST(TransportServerName, OnlyAServerModeSessionNamesItsPeerIntoAFullBuffer) {
  LoopbackPeer peer([](PeerConnection& c, int) { c.waitForClose(); });
  TestSession attached(peer.port());
  ASSERT_EQ(QvrComm_Connect(attached.get()), QVR_RC_OK);
  attached->info.connection->conn->sequence = 41;

  TestSession s(peer.port());
  s->info.serverConnection = attached->info.connection;
  int32_t sequence = -1;
  char name[QVR_COMM_SERVER_NAME_SIZE];
  EXPECT_EQ(QvrComm_GetServerName(s.get(), &sequence, name, "caller"), 0);
  EXPECT_EQ(sequence, -1) << "outside server mode nothing is touched";

  QvrReq_SetOptionBits(s.get(), QVR_OPT_SERVER_MODE);
  // The buffer lies at the end of a heap block of exactly its size, so a
  // write past it is caught.
  auto buffer = std::make_unique<char[]>(QVR_COMM_SERVER_NAME_SIZE);
  EXPECT_EQ(QvrComm_GetServerName(s.get(), &sequence, buffer.get(), ""), TAVCOM_RC_OK);
  EXPECT_EQ(sequence, 41);
  EXPECT_EQ(std::string(buffer.get()), "127.0.0.1:" + std::to_string(peer.port()));
  // Without a buffer the name goes into one of the library's size.
  EXPECT_EQ(QvrComm_GetServerName(s.get(), nullptr, nullptr, nullptr), TAVCOM_RC_OK);
  s->info.serverConnection = nullptr;
}

}  // namespace
