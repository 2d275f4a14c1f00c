// A logon the client gave up on leaves the test servers ready for the next:
// a server whose answer stalled (the archive peer behind a relay) and one
// that read the logon and never answered (a scripted peer) both read the
// next, identical logon whole and answer it.
#include <atomic>
#include <string>

#include <gtest/gtest.h>

#include "tav/cs/wire/qvrlogon.h"
#include "tav/cs/wire/request_engine.h"
#include "tests/support/archive/archive_builder.h"
#include "tests/support/peer/archive_peer.h"
#include "tests/support/peer/protocol_peer.h"
#include "tests/support/peer/relay_peer.h"
#include "tests/support/temp_dir.h"

namespace {

using ostrell::peer::ArchivePeer;
using ostrell::peer::LoopbackPeer;
using ostrell::peer::PeerConnection;
using ostrell::peer::RelayPeer;
using ostrell::peer::TestSession;
namespace archive = ostrell::test::archive;

// Keeps the logon wait short for one test and puts it back afterwards.
struct ShortLogonWait {
  explicit ShortLogonWait(uint32_t ms) { QvrComm_SetLogonWait(ms); }
  ~ShortLogonWait() { QvrComm_SetLogonWait(0); }
};

TEST(LogonAfterAStall, TheArchivePeerAnswersTheNextLogonAfterTwoTheClientGaveUpOn) {
  ostrell::test::TempDir tmp;
  const std::string root = (tmp / "archive").string();
  archive::ArchiveBuilder(archive::standardArchive()).write(root);
  ArchivePeer peer(root);
  // Where the server's answer stops: before the level probe's answer, in the
  // middle of a record header, in the middle of the logon's answer.
  for (uint64_t stallAt : {0u, 20u, 200u}) {
    SCOPED_TRACE(stallAt);
    RelayPeer relay(peer.port());
    relay.stallAfterServerBytes(stallAt);
    ShortLogonWait wait(300);
    TestSession s(relay.port());
    QvrUserInfo user{};
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(QvrReq_Logon(s.get(), archive::kClerkUser, archive::kClerkPassword, &user), QVR_RC_COMM_FAILURE) << i;
      EXPECT_FALSE(s.connected());
    }
    relay.release();
    EXPECT_EQ(QvrReq_Logon(s.get(), archive::kClerkUser, archive::kClerkPassword, &user), QVR_RC_OK);
    EXPECT_EQ(user.uid, 1001u);
    EXPECT_EQ(QvrReq_Logoff(s.get()), QVR_RC_OK);
  }
  EXPECT_TRUE(peer.unserved().empty());
}

TEST(LogonAfterAStall, APeerDecodesALogonIdenticalToOneItLeftUnanswered) {
  std::atomic<int> decoded{0};
  LoopbackPeer peer([&](PeerConnection& c, int index) {
    QvrRequest r{};
    const bool read = c.readRequest(r);
    EXPECT_TRUE(read) << "connection " << index;
    if (read && r.code == QVR_REQ_LOGON && std::string(r.args.logon.userId) == "BOB" &&
        std::string(r.args.logon.password) == "secret")
      ++decoded;
    PeerConnection::freeRequest(r);
    if (index == 2) c.sendStatus(QVR_REQ_LOGON, QVR_RC_REFUSED);
    c.waitForClose();
  });
  ShortLogonWait wait(300);
  TestSession s(peer.port());
  QvrUserInfo user{};
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(QvrComm_Request(s.get(), QVR_REQ_LOGON, "BOB", "secret", &user), QVR_RC_COMM_FAILURE) << i;
  EXPECT_EQ(QvrComm_Request(s.get(), QVR_REQ_LOGON, "BOB", "secret", &user), QVR_RC_REFUSED);
  EXPECT_TRUE(peer.waitFinished(3));
  EXPECT_EQ(decoded, 3);
}

}  // namespace
