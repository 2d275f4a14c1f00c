// A local session on an archive built by the fixture builder, for the tests of
// the local archive: the archive tree and the client folder live in the test's
// own temporary folder, the machine settings name the client folder.
#pragma once

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "platform/registry/registry.h"
#include "tav/cs/local/qvrlocal.h"
#include "tests/support/archive/archive_builder.h"
#include "tests/support/temp_dir.h"

namespace ostrell::test {

// A zeroed local session whose definition names the given archive folder(s).
class LocalSession {
 public:
  explicit LocalSession(const std::string& directory, const char* server = "LOCALARCH") {
    s_ = std::make_unique<QvrSession>();
    std::memset(s_.get(), 0, sizeof(QvrSession));
    std::strncpy(s_->serverName, server, sizeof s_->serverName - 1);
    s_->info.protocol = QVR_PROTOCOL_LOCAL;
    definition_ = std::string("[@SRV@_") + server + "]\nPROTOCOL=1\nDIRECTORY=" + directory + "\n";
    s_->info.localDefinition = definition_.data();
  }
  ~LocalSession() {
    if (s_->info.localArchive != nullptr) QvrLocal_Close(s_.get());
    QvrReq_FreeLogonInfo(s_->logonInfo);
  }
  LocalSession(const LocalSession&) = delete;
  LocalSession& operator=(const LocalSession&) = delete;

  QvrSession* get() const { return s_.get(); }
  operator QvrSession*() const { return s_.get(); }

  // A logon record as the local logon makes it.
  void logOn(int32_t uid, const char* inList, uint16_t authority = 0) {
    if (s_->logonInfo == nullptr) s_->logonInfo = QvrReq_NewLogonInfo();
    std::free(s_->logonInfo->inList);
    s_->logonInfo->uid = uid;
    s_->logonInfo->inList = strdup(inList);
    s_->logonInfo->authority = authority;
  }

 private:
  std::unique_ptr<QvrSession> s_;
  std::string definition_;
};

// The standard archive written below a temporary folder, with one session open on it.
class LocalArchiveTest : public ::testing::Test {
 protected:
  void SetUp() override { build(archive::standardArchive()); }

  void build(archive::ArchiveModel model) {
    builder_ = std::make_unique<archive::ArchiveBuilder>(std::move(model));
    root_ = (tmp_ / "archive").string();
    client_ = (tmp_ / "client").string();
    builder_->write(root_);
    builder_->writeClient(client_);
    ostrell::Registry machine(ostrell::Hive::Machine);
    ASSERT_TRUE(machine.writeString("SOFTWARE\\Norvane\\Ostrell32\\Common\\Paths", "QVR", client_).ok());
    session_ = std::make_unique<LocalSession>(root_);
  }

  // Opens the archive and starts a local call on this thread.
  void begin() {
    ASSERT_EQ(QvrLocal_Open(*session_), QVR_RC_OK);
    ASSERT_EQ(QvrLocal_BeginCall(*session_), QVR_RC_OK);
    inCall_ = true;
  }
  void TearDown() override {
    if (inCall_) QvrLocal_EndCall(*session_, QVR_RC_OK);
    session_.reset();
  }

  std::string table(const char* name) const { return root_ + "/table/" + name + ".tbl"; }
  std::string read(const std::string& path) const { return TempDir::read(path); }

  TempDir tmp_;
  std::unique_ptr<archive::ArchiveBuilder> builder_;
  std::string root_;
  std::string client_;
  std::unique_ptr<LocalSession> session_;
  bool inCall_ = false;
};

}  // namespace ostrell::test
