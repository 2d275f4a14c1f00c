// A started library serves local sessions end to end: the request layer's
// logon reaches the archive's user table without any test wiring of its own.
#include <cstring>
#include <string>
#include <utility>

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
    archive::ArchiveModel model = archive::standardArchive();
    // The standard archive stores the hashes of its lower-case passwords;
    // with passwords not case-sensitive a logon upper-cases what it is
    // given, so the archive is told that passwords keep their case.
    model.system.sysMask |= QVR_SYS_MASK_CASE_PASSWORD;
    archive::ArchiveBuilder builder(std::move(model));
    builder.write(root_);
  }
  TempDir tmp_;
  std::string root_;
};

// A local session's first call opens the archive's System Log group through
// the catalogue requests; the fixture archive has none, which is no error.
TEST_F(StartedLocalLibrary, LocalLogonChecksTheArchivesUsers) {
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
