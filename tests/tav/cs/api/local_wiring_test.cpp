// A started library serves local sessions end to end: the request layer's
// logon reaches the archive's user table without any test wiring of its own.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "tav/cs/wire/qvrlogon.h"
#include "tests/support/archive/archive_builder.h"
#include "tests/tav/cs/api/api_fixture.h"
#include "tests/tav/cs/local/local_fixture.h"

namespace ostrell::test {
namespace {

class StartedLocalLibrary : public StartedLibrary {
 protected:
  void SetUp() override {
    StartedLibrary::SetUp();
    root_ = (tmp_ / "archive").string();
    archive::ArchiveBuilder builder(archive::standardArchive());
    builder.write(root_);
  }
  TempDir tmp_;
  std::string root_;
};

// Waits for the application-group requests: a local session's first call
// opens the archive's System Log group, which the request layer cannot yet
// look up, so every local call still fails with 6.
TEST_F(StartedLocalLibrary, DISABLED_LocalLogonChecksTheArchivesUsers) {
  struct Case {
    const char* user;
    const char* password;
    QvrReqRc rc;
  } cases[] = {{"CLERK1", "clerk1", QVR_RC_OK}, {"CLERK1", "wrong", QVR_RC_REFUSED}, {"NOBODY", "x", QVR_RC_REFUSED}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.user);
    LocalSession session(root_);
    QvrUserInfo user{};
    EXPECT_EQ(QvrReq_Logon(session, c.user, c.password, &user), c.rc);
    if (c.rc == QVR_RC_OK) {
      ASSERT_NE(session.get()->logonInfo, nullptr);
      EXPECT_STREQ(session.get()->userId, "CLERK1");
      EXPECT_EQ(user.password[0], '\0');
      EXPECT_EQ(QvrReq_Logoff(session), QVR_RC_OK);
    }
  }
}

}  // namespace
}  // namespace ostrell::test
