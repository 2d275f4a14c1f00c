// Requests of the administration client on a local archive that a kill or a
// power cut ends between two of their table writes, or in the middle of one:
// a program forks, sends the request and dies at its n-th file change, for
// every n the request has. The user and group tables index each other, so
// what the next program finds must agree on both sides, or the request sent
// again must make it agree.
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "tav/cs/admin/qvradmreq.h"
#include "tests/support/kill_point.h"
#include "tests/tav/cs/admin/admin_fixture.h"

namespace ostrell::test {
namespace {

namespace fs = std::filesystem;

constexpr int kMostWrites = 400;  // a request that takes more never ends

class InterruptedRequestTest : public AdminArchiveTest {
 protected:
  void SetUp() override {
    AdminArchiveTest::SetUp();
    open();
    session()->systemParms = static_cast<QvrSystemParms*>(std::calloc(1, sizeof(QvrSystemParms)));
  }
  void TearDown() override {
    std::free(session()->systemParms);
    session()->systemParms = nullptr;
    AdminArchiveTest::TearDown();
  }

  // Sends the request from a program of its own that dies at its n-th file
  // change. True when it died; false when the request ran to its end.
  bool killedAt(int n, const std::function<QvrReqRc()>& request) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      kill_point::arm(n);
      const QvrReqRc rc = request();
      kill_point::disarm();
      ::_exit(rc == QVR_RC_OK ? 0 : 1);
    }
    int status = 0;
    EXPECT_EQ(::waitpid(pid, &status, 0), pid);
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    EXPECT_TRUE(code == 0 || code == kill_point::kKilledExit) << "the request ended with " << code;
    return code == kill_point::kKilledExit;
  }

  // Kills the request at each of its file changes in turn; `check` looks at
  // what this program then finds. The archive is put back before each
  // attempt. Every table is replaced whole by a rename, so a write torn in
  // the middle leaves what a kill before it leaves.
  void atEveryWrite(const std::function<QvrReqRc()>& request, const std::function<void()>& check) {
    if (session()->info.localArchive != nullptr) QvrLocal_Close(session());
    const fs::path saved = tmp_ / "saved";
    fs::copy(root_, saved, fs::copy_options::recursive);
    int n = 1;
    for (; n < kMostWrites; ++n) {
      SCOPED_TRACE("killed before file change " + std::to_string(n));
      fs::remove_all(root_);
      fs::copy(saved, root_, fs::copy_options::recursive);
      if (!killedAt(n, request)) break;
      check();
      if (session()->info.localArchive != nullptr) QvrLocal_Close(session());
      if (::testing::Test::HasFatalFailure()) return;
    }
    ASSERT_LT(n, kMostWrites);
    ASSERT_GT(n, 1) << "the request writes nothing";
  }

  // Whether a "," list holds the entry.
  static bool lists(const std::string& list, const std::string& entry) {
    return ("," + list + ",").find("," + entry + ",") != std::string::npos;
  }
};

// A membership is written to the two tables one after the other, and the
// writers are not atomic: a request killed between the two leaves it on one
// side only, where sending the same request again is refused (5 or 6). The
// opposite request and then the wanted one put it right, and no table is
// ever left torn.
TEST_F(InterruptedRequestTest, AMembershipChangedWhenTheProgramDiesIsPutRightByTheTwoRequests) {
  struct Case {
    const char* name;
    const char* user;
    uint32_t uid;
    bool add;
  };
  for (const Case& c : {Case{"member added", "CLERK2", 1002, true}, Case{"member taken out", "CLERK1", 1001, false}}) {
    SCOPED_TRACE(c.name);
    fs::remove_all(tmp_ / "saved");
    QvrGroupInfo readers = group(80005, "Readers");
    QvrUserInfo member = user(c.user, c.uid);
    ASSERT_NE(lists(value("user", "80005", "USERS"), c.user), c.add);
    auto add = [&] { return QvrReq_AddGroupMember(session(), &readers, &member); };
    auto remove = [&] { return QvrReq_DeleteGroupMember(session(), &readers, &member); };
    atEveryWrite(c.add ? std::function<QvrReqRc()>(add) : std::function<QvrReqRc()>(remove), [&] {
      const std::string members = value("user", "80005", "USERS");
      const std::string groups = value("group", std::to_string(c.uid), "GROUPS");
      ASSERT_NE(members, "<missing>") << "the member list is gone";
      ASSERT_NE(groups, "<missing>") << "the user's groups are gone";
      (void)(c.add ? remove() : add());
      ASSERT_EQ(c.add ? add() : remove(), QVR_RC_OK);
      EXPECT_EQ(lists(value("user", "80005", "USERS"), c.user), c.add);
      EXPECT_EQ(lists(value("group", std::to_string(c.uid), "GROUPS"), "80005"), c.add);
    });
    if (::testing::Test::HasFatalFailure()) return;
    fs::remove_all(root_);
    fs::copy(tmp_ / "saved", root_, fs::copy_options::recursive);
  }
}

}  // namespace
}  // namespace ostrell::test
