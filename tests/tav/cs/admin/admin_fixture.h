// A logged-on local session of the administration client on a copy of an
// archive (the fixture builder's standard archive, or the sample archive),
// with the change messages of the local branch captured.
#pragma once

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/build_tree.h"
#include "tav/cs/admin/admin_frame.h"
#include "tav/cs/admin/qvradmin.h"
#include "tav/cs/admin/qvradmlocal.h"
#include "tav/cs/local/qvrlocal.h"
#include "tav/cs/rt/qvrprof.h"
#include "tav/cs/rt/qvrreport.h"
#include "tests/support/archive/archive_builder.h"
#include "tests/support/temp_dir.h"

namespace ostrell::test {

// One change message as the local branch wrote it.
struct Logged {
  int index;
  std::vector<std::string> inserts;
};

enum class Source { Fixture, Sample };

class AdminArchiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static const bool registered = [] {
      QvrLocal_RegisterWithRequestLayer();
      return true;
    }();
    (void)registered;
    g_logged = &logged_;
    QvrAdm_SetLogWriter(&capture);
  }

  void TearDown() override {
    QvrAdm_SetLogWriter(nullptr);
    g_logged = nullptr;
    if (s_ != nullptr) {
      if (s_->info.localArchive != nullptr) QvrLocal_Close(s_.get());
      QvrReq_FreeLogonInfo(s_->logonInfo);
    }
  }

  // The standard archive (or the model given), written below the test's folder.
  void open(archive::ArchiveModel model = archive::standardArchive()) {
    root_ = (tmp_ / "archive").string();
    archive::ArchiveBuilder builder(std::move(model));
    builder.write(root_);
    makeSession();
  }

  // A copy of the sample archive that the build made.
  void openSample() {
#ifdef OSTRELL_SAMPLE_ARCHIVE_IN_BUILD
    root_ = (tmp_ / "sample").string();
    std::filesystem::copy(ostrell::test::inBuildTree(OSTRELL_SAMPLE_ARCHIVE_IN_BUILD), root_, std::filesystem::copy_options::recursive);
    makeSession();
#else
    GTEST_SKIP() << "this build makes no sample archive";
#endif
  }

  void openFrom(Source source) {
    if (source == Source::Sample) {
      openSample();
    } else {
      open();
    }
  }

  // The logged-on user: uid, IN-list and authority word.
  void logOn(int32_t uid, const char* inList, uint16_t authority) {
    std::free(s_->logonInfo->inList);
    s_->logonInfo->uid = uid;
    s_->logonInfo->inList = strdup(inList);
    s_->logonInfo->authority = authority;
  }

  // Runs body as the local branch of a request: inside the session's call
  // bracket and a local call, as the request frame runs it.
  template <class Body>
  QvrReqRc local(Body&& body) {
    return admin::runRequest(
        s_.get(), [] { return QVR_RC_FAILURE; }, [&] { return admin::localCall(s_.get(), body); });
  }

  std::string table(const char* name) const { return root_ + "/table/" + name + ".tbl"; }
  std::string read(const char* name) const { return TempDir::read(table(name)); }
  std::string value(const char* name, const std::string& section, const char* key) const {
    char out[32768] = {};
    QvrProf_GetString(section.c_str(), key, "<missing>", out, sizeof out, table(name).c_str());
    return out;
  }
  void set(const char* name, const std::string& section, const char* key, const char* v) {
    ASSERT_EQ(QvrProf_WriteString(section.c_str(), key, v, table(name).c_str()), 0);
  }

  QvrSession* session() const { return s_.get(); }

  // A user as the add request hands it to the writer: with the crypt(3)
  // hash of a password (the local readers refuse a user without PASSWD).
  static QvrUserInfo user(const char* id, uint32_t uid) {
    QvrUserInfo u{};
    std::strncpy(u.userId, id, sizeof u.userId - 1);
    std::strncpy(u.password, archive::cryptPassword("secret").c_str(), sizeof u.password - 1);
    u.uid = uid;
    return u;
  }
  static QvrGroupInfo group(uint32_t gid, const char* name, uint32_t owner = 1) {
    QvrGroupInfo g{};
    g.gid = gid;
    std::strncpy(g.name, name, sizeof g.name - 1);
    g.ownerUid = owner;
    return g;
  }

  TempDir tmp_;
  std::string root_;
  std::vector<Logged> logged_;

 private:
  void makeSession() {
    s_ = std::make_unique<QvrSession>();
    std::memset(s_.get(), 0, sizeof(QvrSession));
    std::strncpy(s_->serverName, "LOCALARCH", sizeof s_->serverName - 1);
    s_->info.protocol = QVR_PROTOCOL_LOCAL;
    // The System Log group and the storage manager are not what these tests are about.
    s_->info.optionFlags = QVR_OPT_NO_SYSLOG | QVR_OPT_NO_STORAGE;
    definition_ = "[@SRV@_LOCALARCH]\nPROTOCOL=1\nDIRECTORY=" + root_ + "\n";
    s_->info.localDefinition = definition_.data();
    s_->logonInfo = QvrReq_NewLogonInfo();
    s_->logonInfo->uid = 1;
    s_->logonInfo->inList = strdup("IN (1)");
    s_->logonInfo->authority = 0x0004;
  }

  static QvrReqRc capture(QvrSession*, int index, int count, const QvrMsgParm* parms) {
    Logged l{index, {}};
    for (int i = 0; i < count; ++i) l.inserts.emplace_back(QvrMsg_ParmText(&parms[i]));
    g_logged->push_back(std::move(l));
    return QVR_RC_OK;
  }
  static inline std::vector<Logged>* g_logged = nullptr;

  std::unique_ptr<QvrSession> s_;
  std::string definition_;
};

}  // namespace ostrell::test
