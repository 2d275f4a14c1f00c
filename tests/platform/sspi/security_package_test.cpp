// The NTLM package of security.so: a whole handshake between a client and a
// server context in this process, with the effective user's password in a
// private NTLM user file.
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/os/library.h"
#include "platform/sspi/security_interface.h"
#include "tests/support/temp_dir.h"

// The GSSAPI plug-in loader, the NTLM mechanism and the OpenSSL it loads keep
// process-wide state that they never release; that is theirs, not a leak of
// the package.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libcrypto.so\nleak:gssntlmssp.so\nleak:libkrb5support.so\nleak:libgssapi_krb5.so\n";
}

namespace {

std::string effectiveUser() {
  const struct passwd* pw = getpwuid(geteuid());
  return pw != nullptr ? pw->pw_name : "";
}

// The table of security.so, loaded under the product's name.
class SecurityPackage : public ::testing::Test {
 protected:
  void SetUp() override {
    lib_ = ostrell::os::Library::load(SSPI_LIBRARY_NAME);
    ASSERT_TRUE(lib_.has_value()) << "security.so is not in the install folder";
    auto init = reinterpret_cast<SspiInitFn>(lib_->entry(SSPI_INIT_ENTRY));
    ASSERT_NE(init, nullptr);
    t_ = init();
    ASSERT_NE(t_, nullptr);
    SspiPackageInfo* info = nullptr;
    ASSERT_EQ(t_->querySecurityPackageInfo(SSPI_PACKAGE_NTLM, &info), SEC_E_OK);
    maxToken_ = info->maxToken;
    t_->freeContextBuffer(info);
    usersFile_ = dir_.write("ntlm-users", "TESTDOM:" + effectiveUser() + ":Wh1stle-Stop\n");
    setenv("NTLM_USER_FILE", usersFile_.c_str(), 1);
  }
  void TearDown() override { unsetenv("NTLM_USER_FILE"); }

  // One side of the handshake with its own credentials, context and buffer.
  struct Side {
    Side(SspiFunctionTable* table, bool isClient) : t(table), client(isClient) {}
    Side(const Side&) = delete;
    Side& operator=(const Side&) = delete;
    SspiFunctionTable* t;
    bool client;
    SspiHandle cred{};
    SspiHandle ctx{};
    bool haveCtx = false;
    std::vector<unsigned char> out;
    ~Side() {
      if (haveCtx) t->deleteSecurityContext(&ctx);
      if (cred.lower != 0) t->freeCredentialsHandle(&cred);
    }
    SspiStatus acquire() {
      int64_t expiry = 0;
      return t->acquireCredentialsHandle(nullptr, SSPI_PACKAGE_NTLM, client ? SECPKG_CRED_OUTBOUND : SECPKG_CRED_INBOUND,
                                         nullptr, nullptr, &cred, &expiry);
    }
    // One step: the other side's token in, this side's token in `out`.
    SspiStatus step(const std::vector<unsigned char>& in, uint32_t room) {
      out.assign(room, 0);
      SspiBuffer ob{room, SECBUFFER_TOKEN, out.data()};
      SspiBufferDesc od{SECBUFFER_VERSION, 1, &ob};
      SspiBuffer ib{static_cast<uint32_t>(in.size()), SECBUFFER_TOKEN, const_cast<unsigned char*>(in.data())};
      SspiBufferDesc id{SECBUFFER_VERSION, 1, &ib};
      uint32_t attrs = 0;
      int64_t expiry = 0;
      SspiStatus s = client ? t->initializeSecurityContext(&cred, haveCtx ? &ctx : nullptr, "HdewZcxg", 0,
                                                           SECURITY_NATIVE_DREP, haveCtx ? &id : nullptr, &ctx, &od,
                                                           &attrs, &expiry)
                            : t->acceptSecurityContext(&cred, haveCtx ? &ctx : nullptr, &id, 0, SECURITY_NATIVE_DREP,
                                                       &ctx, &od, &attrs, &expiry);
      if (s >= 0) {
        haveCtx = true;
        out.resize(ob.size);
      }
      return s;
    }
  };

  ostrell::test::TempDir dir_;
  std::filesystem::path usersFile_;
  std::optional<ostrell::os::Library> lib_;
  SspiFunctionTable* t_ = nullptr;
  uint32_t maxToken_ = 0;
};

TEST_F(SecurityPackage, HandshakeProvesTheEffectiveUser) {
  Side client{t_, true};
  Side server{t_, false};
  ASSERT_EQ(client.acquire(), SEC_E_OK);
  ASSERT_EQ(server.acquire(), SEC_E_OK);

  ASSERT_EQ(client.step({}, maxToken_), SEC_I_CONTINUE_NEEDED);   // negotiate
  ASSERT_EQ(server.step(client.out, maxToken_), SEC_I_CONTINUE_NEEDED);  // challenge
  ASSERT_EQ(client.step(server.out, maxToken_), SEC_E_OK);        // authenticate
  ASSERT_EQ(server.step(client.out, maxToken_), SEC_E_OK);
  EXPECT_TRUE(server.out.empty());

  char* name = nullptr;
  ASSERT_EQ(t_->queryContextUserName(&server.ctx, &name), SEC_E_OK);
  EXPECT_EQ(std::string(name), effectiveUser());
  t_->freeContextBuffer(name);
  // Only the server side knows whom it authenticated.
  EXPECT_LT(t_->queryContextUserName(&client.ctx, &name), 0);
}

TEST_F(SecurityPackage, WrongPasswordIsDeniedByTheServer) {
  Side client{t_, true};
  ASSERT_EQ(client.acquire(), SEC_E_OK);
  // The server knows another password for the same account.
  setenv("NTLM_USER_FILE", dir_.write("server-users", "TESTDOM:" + effectiveUser() + ":Other-Pass9\n").c_str(), 1);
  Side server{t_, false};
  ASSERT_EQ(server.acquire(), SEC_E_OK);
  ASSERT_EQ(client.step({}, maxToken_), SEC_I_CONTINUE_NEEDED);
  ASSERT_EQ(server.step(client.out, maxToken_), SEC_I_CONTINUE_NEEDED);
  ASSERT_EQ(client.step(server.out, maxToken_), SEC_E_OK);
  EXPECT_LT(server.step(client.out, maxToken_), 0);
}

TEST_F(SecurityPackage, ClientSpeaksOnlyForTheEffectiveUser) {
  SspiHandle cred{};
  int64_t expiry = 0;
  EXPECT_EQ(t_->acquireCredentialsHandle("somebody-else", SSPI_PACKAGE_NTLM, SECPKG_CRED_OUTBOUND, nullptr, nullptr,
                                         &cred, &expiry),
            SEC_E_NO_CREDENTIALS);
  // Naming the effective user itself is allowed.
  ASSERT_EQ(t_->acquireCredentialsHandle(effectiveUser().c_str(), SSPI_PACKAGE_NTLM, SECPKG_CRED_OUTBOUND, nullptr,
                                         nullptr, &cred, &expiry),
            SEC_E_OK);
  EXPECT_EQ(t_->freeCredentialsHandle(&cred), SEC_E_OK);

  // Without the effective user's entry there are no client credentials.
  setenv("NTLM_USER_FILE", dir_.write("others", "TESTDOM:not-" + effectiveUser() + ":x\n").c_str(), 1);
  EXPECT_LT(t_->acquireCredentialsHandle(nullptr, SSPI_PACKAGE_NTLM, SECPKG_CRED_OUTBOUND, nullptr, nullptr, &cred,
                                         &expiry),
            0);
}

TEST_F(SecurityPackage, RefusesBadArgumentsCleanly) {
  SspiPackageInfo* info = nullptr;
  EXPECT_EQ(t_->querySecurityPackageInfo("Kerberos", &info), SEC_E_SECPKG_NOT_FOUND);
  EXPECT_EQ(info, nullptr);

  Side client{t_, true};
  ASSERT_EQ(client.acquire(), SEC_E_OK);
  // A token that does not fit the caller's room.
  EXPECT_EQ(client.step({}, 4), SEC_E_BUFFER_TOO_SMALL);
  EXPECT_FALSE(client.haveCtx);

  // Handles that were released, or never were, are refused.
  SspiHandle stale = client.cred;
  ASSERT_EQ(t_->freeCredentialsHandle(&client.cred), SEC_E_OK);
  EXPECT_EQ(t_->freeCredentialsHandle(&stale), SEC_E_INVALID_HANDLE);
  SspiHandle bogus{0x1234, 0};
  EXPECT_EQ(t_->deleteSecurityContext(&bogus), SEC_E_INVALID_HANDLE);
}

}  // namespace
