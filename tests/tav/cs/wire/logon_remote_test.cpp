// Protocol level, logon, logoff, user update and the small system requests
// of a remote session, against the scripted peer over the real
// communication library.
//
// The peer itself is compiled into this test program by another source of
// this folder (or linked as a library); only its interface is needed here.
#include "tests/support/peer/protocol_peer.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tav/cs/wire/qvrlogon.h"
#include "tav/cs/wire/qvrsysreq.h"
#include "tav/cs/wire/request_headers.h"

namespace {

using ostrell::peer::LoopbackPeer;
using ostrell::peer::PeerConnection;
using ostrell::peer::TestSession;
using ::testing::ElementsAre;

// These are the level bits of the first option word that negotiation is expected to set when the
// server takes 0x8a2 or 0x8a1. Lower levels keep fewer of them: at 0x89f the bit for 8A0 is gone,
// at 0xd2 none is left.
constexpr QvrOptionFlags kAllLevels = QVR_OPT_LEVEL_8A0 | QVR_OPT_LEVEL_89F | QVR_OPT_LEVEL_842;
// The second option word at level 0x8a2. At 0x55fe QVR_OPT2_INT64 is missing, at 0x8a1 the long
// logon reply alone remains, and at 0x89f nothing does.
constexpr QvrOptionFlags2 kAllLevels2 = QVR_OPT2_LONG_LOGON_REPLY | QVR_OPT2_QUERY_112 | QVR_OPT2_INT64;

// A server that takes some protocol levels and answers every other request
// through the test's handler. It notes the levels it was asked for.
class Server {
 public:
  using Handler = std::function<void(PeerConnection&, QvrRequest&)>;

  // An empty accepted set refuses every level probe with the refusal code. The lambda keeps a
  // pointer to this object, so a Server has to stay where it was built.
  explicit Server(std::set<uint32_t> accepted, int32_t refusal = QVR_RC_LEVEL_NOT_SUPPORTED, Handler handler = {})
      : accepted_(std::move(accepted)),
        refusal_(refusal),
        handler_(std::move(handler)),
        peer_([this](PeerConnection& c, int) { serve(c); }) {}

  uint16_t port() const { return peer_.port(); }
  // Returns a copy made under the lock, so a test can compare the list while serve() remains free
  // to append to it.
  std::vector<uint32_t> probes() {
    std::lock_guard guard(lock_);
    return probes_;
  }
  bool probeCarriedSession() {
    std::lock_guard guard(lock_);
    return probeCarriedSession_;
  }

 private:
  // Answers one connection until readRequest() reports that nothing more comes. Level probes are
  // handled here and never reach the test's handler.
  void serve(PeerConnection& c) {
    QvrRequest r{};
    while (c.readRequest(r)) {
      if (r.code == QVR_REQ_PROTOCOL_LEVEL) {
        const uint32_t level = r.args.level.level;
        {
          // The probe is noted before its answer is sent, so a client call that has its answer
          // finds the list complete. The inner scope releases the lock before sending.
          std::lock_guard guard(lock_);
          probes_.push_back(level);
          // The flag is sticky: one probe with a session block or a non-zero second option word
          // sets it for good, whatever the later probes look like.
          probeCarriedSession_ = probeCarriedSession_ || r.block != nullptr || r.options2 != 0;
        }
        c.sendStatus(QVR_REQ_PROTOCOL_LEVEL, accepted_.count(level) != 0 ? QVR_RC_OK : refusal_);
      } else if (handler_) {
        // The handler has to send the replies itself. The request is freed right after it returns,
        // so anything a test wants to keep must be copied inside the handler.
        handler_(c, r);
      } else {
        c.sendStatus(r.code, QVR_RC_FAILURE);
      }
      PeerConnection::freeRequest(r);
      // Freed pointers must not reach the next read, so each round starts from a zeroed request.
      r = QvrRequest{};
    }
  }

  std::set<uint32_t> accepted_;
  int32_t refusal_;
  Handler handler_;
  std::mutex lock_;
  std::vector<uint32_t> probes_;
  bool probeCarriedSession_ = false;
  // Declared last on purpose: members are built in order and destroyed in reverse, so the set,
  // handler and lock exist before the peer can call serve() and outlive the peer.
  LoopbackPeer peer_;
};

class RemoteLogon : public ::testing::Test {
 protected:
  // A fatal failure here makes GoogleTest skip the test body, so a missing library shows up as one
  // clear message. The variable is cleared because a value inherited from the shell would change
  // the expected probe sequences.
  void SetUp() override {
    const auto library = std::filesystem::path(ostrell::peer::binDir()) / "qvrscknt.so";
    if (!std::filesystem::exists(library)) GTEST_FAIL() << "the communication library is not built: " << library;
    unsetenv(QVR_ENV_SKIP_VERSION);
  }
  // Runs even when an ASSERT leaves SkipVersionVariable early, so its setting cannot leak into the
  // next test.
  void TearDown() override { unsetenv(QVR_ENV_SKIP_VERSION); }
};

// ---- Level negotiation --------------------------------------------------------------

TEST_F(RemoteLogon, ProbeWalksDownToTheLevelTheServerTakes) {
  struct Case {
    std::set<uint32_t> accepted;
    // The expected probes in order, ending with the level that was taken. With 0x8a1 accepted,
    // 0x8a2 and 0x55fe are refused first, which makes three probes.
    std::vector<uint32_t> probes;
    QvrOptionFlags options;
    QvrOptionFlags2 options2;
  } cases[] = {
      {{0x8a2}, {0x8a2}, kAllLevels, kAllLevels2},
      {{0x8a1}, {0x8a2, 0x55fe, 0x8a1}, kAllLevels, QVR_OPT2_LONG_LOGON_REPLY},
      {{0x89f}, {0x8a2, 0x55fe, 0x8a1, 0x8a0, 0x89f}, QVR_OPT_LEVEL_89F | QVR_OPT_LEVEL_842, 0},
      // Only the oldest level: six refusals, and none of the level bits.
      {{0xd2}, {0x8a2, 0x55fe, 0x8a1, 0x8a0, 0x89f, 0x842, 0xd2}, 0, 0},
  };
  for (const Case& c : cases) {
    // The probe counts 1, 3, 5 and 7 differ from case to case, so the number is enough to tell
    // which case failed.
    SCOPED_TRACE(c.probes.size());
    Server server(c.accepted);
    // Old level bits go; the session's other bits stay.
    TestSession s(server.port(), kAllLevels | QVR_OPT_NO_COMPRESS);
    s->info.optionFlags2 = kAllLevels2 | QVR_OPT2_CACHE_CHECK;
    // Both stop arguments are zero, so the walk may go all the way down to 0xd2.
    ASSERT_EQ(QvrReq_NegotiateLevel(s.get(), 0, 0), QVR_RC_OK);
    EXPECT_EQ(server.probes(), c.probes);
    EXPECT_FALSE(server.probeCarriedSession()) << "probes go out in the plainest form";
    // In the last case the expected level bits are 0, so QVR_OPT_NO_COMPRESS must be the one bit
    // left although the session began with all three level bits set.
    EXPECT_EQ(s->info.optionFlags, c.options | QVR_OPT_NO_COMPRESS);
    EXPECT_EQ(s->info.optionFlags2, c.options2 | QVR_OPT2_CACHE_CHECK);
  }
}

// Covers the ways a walk ends without an agreed level. Unlike a successful negotiation, which
// rewrites the level bits, a failed one must leave both option words untouched.
TEST_F(RemoteLogon, ProbeEndsEarlyAndLeavesTheOptionsAsTheyWere) {
  struct Case {
    const char* name;
    uint32_t clientKind;
    // A non-zero stop842 lets 0x89f still be tried but ends the walk before 0x842. A non-zero
    // stop89f ends it one step earlier, after 0x8a0.
    int stop842;
    int stop89f;
    int32_t refusal;
    std::vector<uint32_t> probes;
    // A walk that ends on a refused level yields 16, while any other status from the server is
    // passed through and ends the walk at the first probe.
    QvrReqRc rc;
  } cases[] = {
      {"administration client", QVR_CLIENT_KIND_ADMIN, 0, 0, QVR_RC_LEVEL_NOT_SUPPORTED, {0x8a2}, 16},
      {"needs 0x89f", QVR_CLIENT_KIND_USER, 0, 1, QVR_RC_LEVEL_NOT_SUPPORTED, {0x8a2, 0x55fe, 0x8a1, 0x8a0}, 16},
      {"needs 0x842", QVR_CLIENT_KIND_USER, 1, 0, QVR_RC_LEVEL_NOT_SUPPORTED,
       {0x8a2, 0x55fe, 0x8a1, 0x8a0, 0x89f}, 16},
      {"server failure", QVR_CLIENT_KIND_USER, 0, 0, QVR_RC_SERVER_FAILURE, {0x8a2}, QVR_RC_SERVER_FAILURE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The server would take 0xd2, so the short probe lists prove that the client gave up by itself
    // and did not run out of levels.
    Server server({0xd2}, c.refusal);
    // One level bit is set beforehand, so an early clearing of the old bits would be noticed.
    TestSession s(server.port(), QVR_OPT_LEVEL_842 | QVR_OPT_NO_COMPRESS);
    s->clientKind = c.clientKind;
    s->info.optionFlags2 = QVR_OPT2_INT64;
    EXPECT_EQ(QvrReq_NegotiateLevel(s.get(), c.stop842, c.stop89f), c.rc);
    EXPECT_EQ(server.probes(), c.probes);
    EXPECT_EQ(s->info.optionFlags, QVR_OPT_LEVEL_842 | QVR_OPT_NO_COMPRESS);
    EXPECT_EQ(s->info.optionFlags2, QVR_OPT2_INT64);
  }
}

TEST_F(RemoteLogon, SkipVersionVariable) {
  {
    // With "1" the walk leaves out 0x8a2 and begins at 0x55fe.
    setenv(QVR_ENV_SKIP_VERSION, "1", 1);
    Server server({0x55fe});
    TestSession s(server.port(), 0);
    ASSERT_EQ(QvrReq_NegotiateLevel(s.get(), 0, 0), QVR_RC_OK);
    EXPECT_THAT(server.probes(), ElementsAre(0x55fe));
    EXPECT_EQ(s->info.optionFlags2, QVR_OPT2_LONG_LOGON_REPLY | QVR_OPT2_QUERY_112);
  }
  {
    // With "0" the walk still begins at 0x8a2, but after a refusal it jumps straight to 0x842,
    // passing over 0x55fe, 0x8a1, 0x8a0 and 0x89f.
    setenv(QVR_ENV_SKIP_VERSION, "0", 1);
    Server server({0xd2});
    TestSession s(server.port(), 0);
    ASSERT_EQ(QvrReq_NegotiateLevel(s.get(), 0, 0), QVR_RC_OK);
    EXPECT_THAT(server.probes(), ElementsAre(0x8a2, 0x842, 0xd2));
  }
  {
    // Still the first level when the server takes it.
    setenv(QVR_ENV_SKIP_VERSION, "0", 1);
    Server server({0x8a2});
    TestSession s(server.port(), 0);
    ASSERT_EQ(QvrReq_NegotiateLevel(s.get(), 0, 0), QVR_RC_OK);
    EXPECT_THAT(server.probes(), ElementsAre(0x8a2));
  }
}

// ---- Logon, post-logon, logoff ----------------------------------------------------------

struct Seen {
  // Guards what the handlers write. They fill the fields before they reply, so the values are in
  // place once the client's call has its answer.
  std::mutex lock;
  std::vector<uint32_t> codes;
  std::string userId;
  std::string password;
  std::string newPassword;
  // Starts at -1 because both 0 and 1 are expected values, so a request that never arrived cannot
  // pass for either.
  int32_t flag = -1;
  QvrOptionFlags options = 0;
};

// Follows one session through its life: the logon first negotiates a level and then sends the
// request, the post-logon replaces the authority, and the logoff clears the session and closes the
// connection.
TEST_F(RemoteLogon, LogonNegotiatesAndFillsTheSession) {
  Seen seen;
  Server server({0x8a2}, QVR_RC_LEVEL_NOT_SUPPORTED, [&](PeerConnection& c, QvrRequest& r) {
    {
      std::lock_guard guard(seen.lock);
      seen.codes.push_back(r.code);
      if (r.code == QVR_REQ_LOGON) {
        seen.userId = r.args.logon.userId;
        seen.password = r.args.logon.password;
        seen.options = r.block != nullptr ? r.block->options : 0;
      }
    }
    QvrReply reply{};
    reply.code = r.code;
    if (r.code == QVR_REQ_LOGON) {
      // An expired password is still a logon that fills the session, so the test checks both the
      // returned code and the stored logon data.
      reply.status = QVR_RC_PASSWORD_EXPIRED;
      reply.args.logon.user.uid = 1001;
      std::strcpy(reply.args.logon.user.userId, "ALICE");
      // The peer deliberately sends a password back, so that the empty field expected in the
      // caller's record proves the client wiped it.
      std::strcpy(reply.args.logon.user.password, "stored");
      std::strcpy(reply.args.logon.userId, "ALICE");
      QvrLogonInfo logon{1001, const_cast<char*>("IN (1001)"), 4, 0, 0};
      reply.args.logon.logon = &logon;
      reply.args.logon.clientAuthority = 9;
      // The reply points at the local logon record, so it has to be sent before this block ends.
      c.sendReply(reply);
      return;
    }
    // Differs from the 9 given at logon, so the check after the post-logon can tell the new
    // authority from the old one.
    if (r.code == QVR_REQ_AFTER_LOGON) reply.args.value.value = 0x55;
    c.sendReply(reply);
  });
  // The session starts without any level bits. The bits the peer sees in the logon can therefore
  // come only from the negotiation before it.
  TestSession s(server.port(), 0);
  QvrUserInfo user{};
  ASSERT_EQ(QvrReq_Logon(s.get(), "alice", "s3cret", &user), QVR_RC_PASSWORD_EXPIRED);
  EXPECT_THAT(server.probes(), ElementsAre(0x8a2));
  EXPECT_EQ(seen.userId, "alice");
  EXPECT_TRUE(seen.password == "s3cret");  // compared without printing it
  EXPECT_EQ(seen.options & kAllLevels, kAllLevels) << "the logon goes out at the agreed level";
  EXPECT_EQ(user.uid, 1001u);
  EXPECT_EQ(user.password[0], '\0');
  ASSERT_NE(s->logonInfo, nullptr);
  EXPECT_STREQ(s->logonInfo->inList, "IN (1001)");
  EXPECT_EQ(s->clientAuthority, 9u);

  ASSERT_EQ(QvrReq_PostLogon(s.get()), QVR_RC_OK);
  EXPECT_EQ(s->clientAuthority, 0x55u);

  ASSERT_EQ(QvrReq_Logoff(s.get()), QVR_RC_OK);
  EXPECT_EQ(s->logonInfo, nullptr);
  EXPECT_EQ(s->systemParms, nullptr);
  EXPECT_FALSE(s.connected()) << "the connection closes after the logoff";
  // The disconnect bit must not stay behind in the session, or later requests would carry it too.
  EXPECT_EQ(s->info.optionFlags & QVR_OPT_DISCONNECT, 0u);
  EXPECT_THAT(seen.codes, ElementsAre(QVR_REQ_LOGON, QVR_REQ_AFTER_LOGON, QVR_REQ_LOGOFF));
}

// The post-logon needs at least 0x8a0. This server takes 0x89f, but the client stops after 0x8a0
// is refused and never asks for that level.
TEST_F(RemoteLogon, PostLogonBelowLevel8a0HasNoAuthority) {
  Server server({0x89f});
  TestSession s(server.port(), 0);
  // A non-zero start value makes the reset to 0 visible.
  s->clientAuthority = 7;
  EXPECT_EQ(QvrReq_PostLogon(s.get()), QVR_RC_LEVEL_NOT_SUPPORTED);
  EXPECT_EQ(s->clientAuthority, 0u);
  EXPECT_THAT(server.probes(), ElementsAre(0x8a2, 0x55fe, 0x8a1, 0x8a0));
}

TEST_F(RemoteLogon, DisconnectKeepsTheLogon) {
  Seen seen;
  Server server({}, QVR_RC_LEVEL_NOT_SUPPORTED, [&](PeerConnection& c, QvrRequest& r) {
    {
      std::lock_guard guard(seen.lock);
      seen.codes.push_back(r.code);
    }
    c.sendStatus(r.code);
  });
  TestSession s(server.port());
  s->logonInfo = QvrReq_NewLogonInfo();
  // Nothing to drop before the first request.
  EXPECT_EQ(QvrReq_Disconnect(s.get()), QVR_RC_OK);
  int32_t id = 0;
  // Any request would do here; it opens the connection that the second disconnect then drops.
  ASSERT_EQ(QvrReq_NextCdId(s.get(), &id), QVR_RC_OK);
  ASSERT_TRUE(s.connected());
  EXPECT_EQ(QvrReq_Disconnect(s.get()), QVR_RC_OK);
  EXPECT_FALSE(s.connected());
  // This is the difference from a logoff, which frees the logon data.
  EXPECT_NE(s->logonInfo, nullptr);
  EXPECT_EQ(s->info.optionFlags & QVR_OPT_DISCONNECT, 0u);
  // The first disconnect is absent from the list, which shows that it sent nothing.
  EXPECT_THAT(seen.codes, ElementsAre(QVR_REQ_CDROM_ID, QVR_REQ_DISCONNECT));
}

TEST_F(RemoteLogon, UpdateUserSendsTheNewPasswordAndItsFlag) {
  Seen seen;
  Server server({}, QVR_RC_LEVEL_NOT_SUPPORTED, [&](PeerConnection& c, QvrRequest& r) {
    {
      std::lock_guard guard(seen.lock);
      seen.newPassword = r.args.updateUser.newPassword;
      seen.flag = r.args.updateUser.value;
    }
    QvrReply reply{};
    reply.code = r.code;
    reply.args.user.user = r.args.updateUser.user;
    reply.args.user.value = 0;
    c.sendReply(reply);
  });
  TestSession s(server.port());
  QvrUserInfo user{};
  std::strcpy(user.userId, "ALICE");
  int32_t detail = -1;
  // A given password travels with flag 1. With a null pointer the second call sends an empty
  // string and flag 0, so the server can tell "no change" from a new password.
  ASSERT_EQ(QvrReq_UpdateUser(s.get(), &user, "n3wpass", &detail), QVR_RC_OK);
  EXPECT_TRUE(seen.newPassword == "n3wpass");
  EXPECT_EQ(seen.flag, 1);
  // The value of the reply ends up in detail, which starts at -1 so that the 0 must have been
  // written.
  EXPECT_EQ(detail, 0);
  ASSERT_EQ(QvrReq_UpdateUser(s.get(), &user, nullptr, &detail), QVR_RC_OK);
  EXPECT_EQ(seen.newPassword, "");
  EXPECT_EQ(seen.flag, 0);
}

// ---- System requests ----------------------------------------------------------------------

TEST_F(RemoteLogon, SystemParametersLoadIdAndPrinters) {
  Server server({}, QVR_RC_LEVEL_NOT_SUPPORTED, [&](PeerConnection& c, QvrRequest& r) {
    QvrReply reply{};
    reply.code = r.code;
    if (r.code == QVR_REQ_GET_SYSTEM_PARMS) {
      // The first two values, 45 and 8, are the ones checked below as passwdExp and passwdMinLen.
      // The record is local, so the reply goes out within this branch.
      QvrSystemParms parms{45, 8, 1800, 0, 0, 3};
      reply.args.parms = &parms;
      c.sendReply(reply);
    } else if (r.code == QVR_REQ_NEXT_LOAD_ID) {
      std::strcpy(reply.args.loadId.loadId, "999999ZZZ");
      c.sendReply(reply);
    } else if (r.code == QVR_REQ_LIST_PRINTERS) {
      // A list travels as one reply per printer, followed by a reply without a record that ends
      // it.
      for (const char* name : {"LASER1", "FAX1"}) {
        QvrPrinterInfo printer{};
        std::strcpy(printer.name, name);
        reply.args.printer = &printer;
        c.sendReply(reply);
      }
      // A fresh reply is needed for the end, because the old one still points at a printer that
      // has gone out of scope.
      QvrReply end{};
      end.code = r.code;
      c.sendReply(end);
    } else {
      c.sendStatus(r.code, QVR_RC_FAILURE);
    }
  });
  TestSession s(server.port());
  QvrSystemParms* parms = nullptr;
  ASSERT_EQ(QvrReq_GetSystemParms(s.get(), &parms), QVR_RC_OK);
  ASSERT_NE(parms, nullptr);
  EXPECT_EQ(parms->passwdExp, 45);
  EXPECT_EQ(parms->passwdMinLen, 8);
  QvrReq_FreeSystemParms(parms);

  char loadId[QVR_REQ_LOAD_ID_SIZE];
  ASSERT_EQ(QvrReq_NextLoadId(s.get(), 5012, loadId), QVR_RC_OK);
  EXPECT_STREQ(loadId, "999999ZZZ");

  std::vector<std::string> names;
  s->callbackCookie = &names;
  // The callback receives each record as its own and has to free it after copying the name.
  // Returning 0 lets the listing go on to the next printer.
  ASSERT_EQ(QvrReq_ListPrinters(s.get(),
                                [](void* cookie, void* record) {
                                  auto* printer = static_cast<QvrPrinterInfo*>(record);
                                  static_cast<std::vector<std::string>*>(cookie)->push_back(printer->name);
                                  QvrReq_FreePrinterInfo(printer);
                                  return 0;
                                }),
            QVR_RC_OK);
  EXPECT_THAT(names, ElementsAre("LASER1", "FAX1"));

  // A non-null marker that is never dereferenced. The peer refuses this request, and the null
  // expected afterwards shows that the output is cleared on failure as well.
  char* options = reinterpret_cast<char*>(1);
  QvrAppGroupInfo group{};
  QvrDocRecord doc{};
  EXPECT_EQ(QvrReq_GetFaxOptions(s.get(), &group, &doc, &options), QVR_RC_FAILURE);
  EXPECT_EQ(options, nullptr);
}

}  // namespace
