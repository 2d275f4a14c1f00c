// The token machinery of integrated logon, against a scripted security table
// and against the real NTLM package of security.so.
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tav/cs/wire/qvrlogon.h"
#include "tav/cs/wire/qvrsspi.h"
#include "tav/cs/wire/request_headers.h"
#include "tests/support/peer/protocol_peer.h"
#include "tests/support/temp_dir.h"
#include "tests/tav/cs/wire/local_requests_fixture.h"

// The GSSAPI plug-in loader, the NTLM mechanism and the OpenSSL it loads keep
// process-wide state that they never release; that is theirs, not a leak of
// the token machinery.
extern "C" const char* __lsan_default_suppressions() {
  // Each line of the string is one pattern that LeakSanitizer matches against the frames of a
  // leak's allocation stack, so a leak that passes through none of these libraries is still
  // reported.
  return "leak:libcrypto.so\nleak:gssntlmssp.so\nleak:libkrb5support.so\nleak:libgssapi_krb5.so\n";
}

namespace ostrell::wiretest {
namespace {

// ---- A scripted table -----------------------------------------------------------------

struct Script {
  std::vector<SspiStatus> statuses;  // one per step, in order
  // Index of the status the next step returns. Past the end of statuses a step gets
  // SEC_E_INTERNAL_ERROR, so a step the test did not plan fails.
  size_t next = 0;
  SspiStatus packageStatus = SEC_E_OK;
  // Read while scriptedTable builds the table, so a test has to set it before the table is
  // fetched.
  bool withComplete = true;
  int acquires = 0;
  uint32_t lastUse = 0;
  int completes = 0;
  int deletes = 0;
  int credentialFrees = 0;
  std::vector<bool> stepHadContext;
  std::vector<bool> stepHadInput;
};

// The table holds plain function pointers, so its lambdas cannot capture the test's script and
// reach it through this pointer instead.
Script* g_script = nullptr;
SspiFunctionTable g_table{};

// Shared by the client and the server entry. It notes which arguments were null, then fills in a
// context handle and a three-byte token whatever the status is. FailuresOfTheTable relies on this:
// it expects no deletes after a failed step, so a caller must go by the status and not by the
// handle.
SspiStatus scriptedStep(SspiHandle* context, SspiBufferDesc* input, SspiHandle* newContext, SspiBufferDesc* output) {
  g_script->stepHadContext.push_back(context != nullptr);
  g_script->stepHadInput.push_back(input != nullptr);
  newContext->lower = 77;
  output->buffers[0].size = 3;
  std::memcpy(output->buffers[0].data, "tok", 3);
  return g_script->next < g_script->statuses.size() ? g_script->statuses[g_script->next++] : SEC_E_INTERNAL_ERROR;
}

// Rebuilds the one global table from the current script on every call, so a test that replaces its
// script gets matching entries at the next fetch. The returned address is the same each time.
SspiFunctionTable* scriptedTable() {
  g_table = SspiFunctionTable{};
  g_table.version = SSPI_TABLE_VERSION;
  g_table.querySecurityPackageInfo = [](const char*, SspiPackageInfo** info) {
    if (g_script->packageStatus != SEC_E_OK) return g_script->packageStatus;
    *info = static_cast<SspiPackageInfo*>(std::calloc(1, sizeof(SspiPackageInfo)));
    (*info)->maxToken = 64;
    return SEC_E_OK;
  };
  // Releases the package info that the query above took from calloc, so the two must keep to the
  // same allocator.
  g_table.freeContextBuffer = [](void* p) {
    std::free(p);
    return SEC_E_OK;
  };
  g_table.acquireCredentialsHandle = [](const char*, const char*, uint32_t use, void*, void*, SspiHandle* cred,
                                        int64_t*) {
    ++g_script->acquires;
    // Client steps are expected to ask for outbound credentials and server steps for inbound ones;
    // the tests tell them apart by this value.
    g_script->lastUse = use;
    cred->lower = 1;
    return SEC_E_OK;
  };
  g_table.initializeSecurityContext = [](SspiHandle*, SspiHandle* context, const char*, uint32_t, uint32_t,
                                         SspiBufferDesc* input, SspiHandle* newContext, SspiBufferDesc* output,
                                         uint32_t*, int64_t*) { return scriptedStep(context, input, newContext, output); };
  g_table.acceptSecurityContext = [](SspiHandle*, SspiHandle* context, SspiBufferDesc* input, uint32_t, uint32_t,
                                     SspiHandle* newContext, SspiBufferDesc* output, uint32_t*, int64_t*) {
    return scriptedStep(context, input, newContext, output);
  };
  // A null entry is how the table shows that it cannot complete a token, since the reset above
  // cleared every pointer.
  if (g_script->withComplete) {
    g_table.completeAuthToken = [](SspiHandle*, SspiBufferDesc*) {
      ++g_script->completes;
      return SEC_E_OK;
    };
  }
  g_table.deleteSecurityContext = [](SspiHandle*) {
    ++g_script->deletes;
    return SEC_E_OK;
  };
  g_table.freeCredentialsHandle = [](SspiHandle*) {
    ++g_script->credentialFrees;
    return SEC_E_OK;
  };
  return &g_table;
}

class ScriptedSspi : public ::testing::Test {
 protected:
  void SetUp() override {
    g_script = &script;
    QvrSspi_SetInterfaceSource(&scriptedTable);
  }
  void TearDown() override {
    // The source is withdrawn before the script pointer is cleared, because scriptedTable and its
    // entries dereference g_script without a check.
    QvrSspi_SetInterfaceSource(nullptr);
    g_script = nullptr;
  }
  Script script;
};

TEST_F(ScriptedSspi, StepStatusesDecideCompletionAndDone) {
  script.statuses = {SEC_I_COMPLETE_AND_CONTINUE, SEC_E_OK};
  QvrSspiState* state = nullptr;
  ASSERT_EQ(QvrSspi_Create(&state), 0);
  ASSERT_NE(state, nullptr);
  void* out = nullptr;
  uint32_t length = 0;
  int32_t done = -1;
  // The first scripted status asks for both completion and another round, so completes rises to 1
  // while done stays 0.
  ASSERT_EQ(QvrSspi_ClientStep(state, "ignored", 7, &out, &length, &done), 0);
  EXPECT_EQ(script.completes, 1);
  EXPECT_EQ(done, 0);
  EXPECT_EQ(length, 3u);
  // The token is lent from the state's own buffer and not allocated for the caller, who must copy
  // whatever has to outlast the state. sendToClient below does so.
  EXPECT_EQ(out, state->tokenBuffer);
  EXPECT_EQ(script.lastUse, SECPKG_CRED_OUTBOUND);
  ASSERT_EQ(QvrSspi_ClientStep(state, "challenge", 9, &out, &length, &done), 0);
  EXPECT_EQ(script.completes, 1) << "SEC_E_OK needs no completion";
  EXPECT_EQ(done, 1);
  // The client's first step starts a new context without input; the next continues it.
  EXPECT_EQ(script.stepHadContext, (std::vector<bool>{false, true}));
  EXPECT_EQ(script.stepHadInput, (std::vector<bool>{false, true}));
  EXPECT_EQ(script.acquires, 1);
  QvrSspi_Free(state);
  EXPECT_EQ(script.deletes, 1);
  EXPECT_EQ(script.credentialFrees, 1);
}

TEST_F(ScriptedSspi, FailuresOfTheTable) {
  script.statuses = {SEC_E_LOGON_DENIED};
  QvrSspiState* state = nullptr;
  ASSERT_EQ(QvrSspi_Create(&state), 0);
  void* out = nullptr;
  uint32_t length = 0;
  int32_t done = 0;
  EXPECT_EQ(QvrSspi_ServerStep(state, "x", 1, &out, &length, &done), 1);
  EXPECT_EQ(script.lastUse, SECPKG_CRED_INBOUND);
  QvrSspi_Free(state);
  EXPECT_EQ(script.deletes, 0) << "no context was made";
  // The credentials were acquired before the step that failed, so they have to be released even
  // though there is no context to delete.
  EXPECT_EQ(script.credentialFrees, 1);

  // A status that asks for completion when the table cannot complete.
  script = Script{};
  // The assignment resets the counters and the status index inside the member itself, so g_script
  // keeps pointing at a valid script.
  script.statuses = {SEC_I_COMPLETE_NEEDED};
  script.withComplete = false;
  ASSERT_EQ(QvrSspi_Create(&state), 0);
  EXPECT_EQ(QvrSspi_ClientStep(state, nullptr, 0, &out, &length, &done), 1);
  QvrSspi_Free(state);

  // A state whose first step never ran releases nothing.
  script = Script{};
  ASSERT_EQ(QvrSspi_Create(&state), 0);
  QvrSspi_Free(state);
  EXPECT_EQ(script.deletes + script.credentialFrees, 0);

  // No NTLM package: no state.
  script.packageStatus = SEC_E_SECPKG_NOT_FOUND;
  // Starts from a non-null value to prove that a failing create writes null. The pointer is only
  // compared and must never be dereferenced or freed.
  state = reinterpret_cast<QvrSspiState*>(1);
  EXPECT_EQ(QvrSspi_Create(&state), 1);
  EXPECT_EQ(state, nullptr);
}

// ---- Request 108 against the scripted peer ------------------------------------------

struct TokenServer {
  // Held while serveTokens appends to the vectors. The tests read them without it, but only after
  // the logon request has returned.
  std::mutex lock;
  std::vector<int32_t> flags;      // token flag of each exchange
  std::vector<std::string> sent;   // the client's token or user id of each exchange
  bool skipTokens = false;         // log on at the first exchange
};

// Plays the server of a logon. Without skipTokens, exchange 0 is answered with "start" and
// exchange 1 with "chall", both with more set, and exchange 2 with the user id. The exchange count
// is local, so every connection starts its own handshake.
void serveTokens(ostrell::peer::PeerConnection& c, TokenServer& server) {
  QvrRequest r{};
  int exchange = 0;
  while (c.readRequest(r)) {
    QvrReply reply{};
    reply.code = r.code;
    if (r.code == QVR_REQ_WINDOWS_LOGON_STEP) {
      const QvrTokenArgs& t = r.args.token;
      {
        std::lock_guard guard(server.lock);
        server.flags.push_back(t.tokenFlag);
        // A token comes with its length and need not be terminated, so it is copied by length; a
        // user id is read as a C string.
        server.sent.push_back(t.tokenFlag == 1 ? std::string(static_cast<const char*>(t.token), t.tokenLength)
                                               : std::string(t.userId));
      }
      // Static because the reply only points at the token and is sent after this block has ended.
      static char kTokens[][8] = {"start", "chall"};
      if (!server.skipTokens && exchange < 2) {
        reply.args.token.more = 1;
        reply.args.token.token = kTokens[exchange];
        reply.args.token.tokenLength = 5;
      } else {
        std::strcpy(reply.args.token.userId, "SRVUSER");
      }
      ++exchange;
    }
    c.sendReply(reply);  // request 0 and every other code: status 0
    ostrell::peer::PeerConnection::freeRequest(r);
    // The old request's contents were just released, so the variable is blanked before the next
    // read to leave no stale pointers in it.
    r = QvrRequest{};
  }
}

class ScriptedSspiRemote : public ScriptedSspi {
 protected:
  void SetUp() override {
    ScriptedSspi::SetUp();
    const auto library = std::filesystem::path(ostrell::peer::binDir()) / "qvrscknt.so";
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no session is opened
    // without the library.
    if (!std::filesystem::exists(library)) GTEST_FAIL() << "the communication library is not built: " << library;
  }
};

TEST_F(ScriptedSspiRemote, Request108CarriesTheHandshake) {
  script.statuses = {SEC_I_CONTINUE_NEEDED, SEC_E_OK};
  TokenServer server;
  ostrell::peer::LoopbackPeer peer([&](ostrell::peer::PeerConnection& c, int) { serveTokens(c, server); });
  ostrell::peer::TestSession s(peer.port(), 0);
  void* cookie = &server;
  s->callbackCookie = cookie;
  char userId[21] = {};
  // With both callbacks null the request runs the client steps itself, here against the scripted
  // table, which is why the server receives "tok" twice.
  ASSERT_EQ(QvrReq_LogonSspi(s.get(), "winuser", userId, nullptr, nullptr), QVR_RC_OK);
  EXPECT_STREQ(userId, "SRVUSER");
  // user id -> (start) -> negotiate token -> (challenge) -> authenticate token -> user id
  EXPECT_EQ(server.flags, (std::vector<int32_t>{0, 1, 1}));
  EXPECT_EQ(server.sent, (std::vector<std::string>{"winuser", "tok", "tok"}));
  // The first client step ignored the server's "start" token: a new context.
  EXPECT_EQ(script.stepHadInput, (std::vector<bool>{false, true}));
  EXPECT_EQ(s->callbackCookie, cookie) << "the session's cookie is back";
  EXPECT_EQ(script.deletes, 1) << "the state is freed";
}

TEST_F(ScriptedSspiRemote, ServerMayLogOnWithoutTokens) {
  TokenServer server;
  // The first answer then already holds the user id. No statuses are scripted, so a client step
  // would fail the logon.
  server.skipTokens = true;
  ostrell::peer::LoopbackPeer peer([&](ostrell::peer::PeerConnection& c, int) { serveTokens(c, server); });
  ostrell::peer::TestSession s(peer.port(), 0);
  char userId[21] = {};
  ASSERT_EQ(QvrReq_LogonSspi(s.get(), "winuser", userId, nullptr, nullptr), QVR_RC_OK);
  EXPECT_STREQ(userId, "SRVUSER");
  EXPECT_EQ(server.flags, (std::vector<int32_t>{0}));
  EXPECT_TRUE(script.stepHadInput.empty());
}

TEST_F(ScriptedSspiRemote, FailingClientStepEndsTheRequest) {
  script.statuses = {SEC_E_LOGON_DENIED};
  TokenServer server;
  ostrell::peer::LoopbackPeer peer([&](ostrell::peer::PeerConnection& c, int) { serveTokens(c, server); });
  ostrell::peer::TestSession s(peer.port(), 0);
  char userId[21] = {};
  EXPECT_EQ(QvrReq_LogonSspi(s.get(), "winuser", userId, nullptr, nullptr), QVR_RC_FAILURE);
  // The server saw only the user id: the step after its "start" token failed, so no client token
  // was sent.
  EXPECT_EQ(server.flags, (std::vector<int32_t>{0}));
}

TEST_F(ScriptedSspiRemote, ServerTooOldForIntegratedLogon) {
  // Levels below 0x89f only: the probe stops before them.
  ostrell::peer::LoopbackPeer peer([](ostrell::peer::PeerConnection& c, int) {
    QvrRequest r{};
    while (c.readRequest(r)) {
      // Only a protocol level request for 0x842 gets status 0. Every other request, whether for
      // another level or for the logon, gets 16.
      c.sendStatus(r.code, r.code == QVR_REQ_PROTOCOL_LEVEL && r.args.level.level == 0x842 ? 0 : 16);
      ostrell::peer::PeerConnection::freeRequest(r);
      r = QvrRequest{};
    }
  });
  ostrell::peer::TestSession s(peer.port(), 0);
  char userId[21] = {};
  EXPECT_EQ(QvrReq_LogonSspi(s.get(), "winuser", userId, nullptr, nullptr), QVR_RC_REFUSED);
  EXPECT_EQ(s->info.optionFlags & QVR_OPT_LEVEL_842, 0u);
}

// ---- A local integrated logon with the real package --------------------------------

std::string effectiveUser() {
  // The lookup goes by the effective user id and returns static storage, so the name is copied out
  // at once. A uid without an account gives an empty string.
  const struct passwd* pw = getpwuid(geteuid());
  return pw != nullptr ? pw->pw_name : "";
}

// The caller's client side: a second state that runs the client steps.
struct ClientSide {
  QvrSspiState* state = nullptr;
  std::vector<unsigned char> fromServer;
  // Holds a copy of the latest client token between sendToClient, which makes it, and
  // receiveFromClient, which hands it over.
  std::vector<unsigned char> toServer;
  bool failed = false;
};

// Takes a server token, runs the client step on it and keeps the answer for receiveFromClient. The
// done flag is not passed on, and a failing step returns 1 and is remembered in failed.
int sendToClient(void* cookie, const void* token, uint32_t length) {
  auto* c = static_cast<ClientSide*>(cookie);
  void* out = nullptr;
  uint32_t outLength = 0;
  int32_t done = 0;
  if (QvrSspi_ClientStep(c->state, token, length, &out, &outLength, &done) != 0) {
    c->failed = true;
    return 1;
  }
  c->toServer.assign(static_cast<unsigned char*>(out), static_cast<unsigned char*>(out) + outLength);
  return 0;
}

int receiveFromClient(void* cookie, void** token, uint32_t* length) {
  auto* c = static_cast<ClientSide*>(cookie);
  *token = std::malloc(c->toServer.size());
  // The block comes from malloc and is not freed on this side; it passes to the request together
  // with its length.
  std::memcpy(*token, c->toServer.data(), c->toServer.size());
  *length = static_cast<uint32_t>(c->toServer.size());
  return 0;
}

class RealIntegratedLogon : public LocalSessionTest {
 protected:
  void SetUp() override {
    LocalSessionTest::SetUp();
    // The NTLM mechanism reads its account from the file this variable names, one
    // DOMAIN:USER:PASSWORD line. Both ends of the handshake run in this process and so use the
    // same entry. The variable is process-wide, hence the unsetenv in TearDown.
    setenv("NTLM_USER_FILE", dir_.write("users", "TESTDOM:" + effectiveUser() + ":Wh1stle-Stop\n").c_str(), 1);
    ASSERT_EQ(QvrSspi_Create(&client_.state), 0) << "security.so is not in the install folder";
    // Both callbacks cast the session's cookie to ClientSide, so it has to point at one before
    // they are used.
    session->callbackCookie = &client_;
  }
  void TearDown() override {
    QvrSspi_Free(client_.state);
    unsetenv("NTLM_USER_FILE");
    LocalSessionTest::TearDown();
  }
  test::TempDir dir_;
  ClientSide client_;
};

TEST_F(RealIntegratedLogon, ServerSideProvesTheEffectiveUser) {
  char userId[21] = {};
  ASSERT_EQ(QvrReq_LogonSspi(session.get(), effectiveUser().c_str(), userId, &receiveFromClient, &sendToClient),
            QVR_RC_OK);
  EXPECT_EQ(std::string(userId), effectiveUser());
  EXPECT_FALSE(client_.failed);
}

TEST_F(RealIntegratedLogon, TokensOfAnotherAccountAreRefused) {
  char userId[21] = {};
  // The handshake is carried out with the effective user's entry while the request names somebody
  // else, so the answer is a refusal and not the plain failure that a broken handshake gives
  // below.
  EXPECT_EQ(QvrReq_LogonSspi(session.get(), "somebody", userId, &receiveFromClient, &sendToClient), QVR_RC_REFUSED);
}

TEST_F(RealIntegratedLogon, MissingCallbacksOrBadTokensFail) {
  char userId[21] = {};
  EXPECT_EQ(QvrReq_LogonSspi(session.get(), effectiveUser().c_str(), userId, nullptr, &sendToClient),
            QVR_RC_FAILURE);
  // A client that answers rubbish instead of its tokens.
  auto rubbish = [](void*, void** token, uint32_t* length) {
    *token = std::malloc(5);
    std::memcpy(*token, "junk!", 5);
    *length = 5;
    return 0;
  };
  EXPECT_EQ(QvrReq_LogonSspi(session.get(), effectiveUser().c_str(), userId, rubbish, &sendToClient), QVR_RC_FAILURE);
}

}  // namespace
}  // namespace ostrell::wiretest
