// Two administration clients on one local archive at once: each runs in a
// process of its own with its own session; both start together off one pipe
// and run a counted number of changes.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <functional>
#include <set>
#include <string>
#include <thread>

#include "tav/cs/admin/qvradmreq.h"
#include "tests/tav/cs/admin/admin_fixture.h"

namespace ostrell::test {
namespace {

constexpr int kRounds = 30;

class TwoAdminPrograms : public AdminArchiveTest {
 protected:
  void TearDown() override {
    if (session() != nullptr) {
      std::free(session()->systemParms);
      session()->systemParms = nullptr;
    }
    AdminArchiveTest::TearDown();
  }

  // Runs body(who) in two programs started together; each works on its own
  // copy of the session, which opens the archive for itself.
  void runTwo(const std::function<int(int)>& body) {
    int start[2];
    ASSERT_EQ(::pipe(start), 0);
    pid_t pids[2];
    for (int who = 0; who < 2; ++who) {
      pids[who] = ::fork();
      if (pids[who] == 0) {
        ::close(start[1]);
        char c = 0;
        while (::read(start[0], &c, 1) < 0 && errno == EINTR) {
        }
        ::_exit(body(who));
      }
    }
    ::close(start[0]);
    ::close(start[1]);
    for (pid_t pid : pids) {
      int status = 0;
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      pid_t done = 0;
      while ((done = ::waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      if (done == 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        ADD_FAILURE() << "a program hung";
        continue;
      }
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    }
  }

  std::set<std::string> list(const char* table, const char* section, const char* key) const {
    std::set<std::string> items;
    const std::string text = value(table, section, key);
    size_t start = 0;
    while (start <= text.size()) {
      size_t end = std::min(text.find(',', start), text.size());
      if (end > start) items.insert(text.substr(start, end - start));
      start = end + 1;
    }
    return items;
  }
};

TEST_F(TwoAdminPrograms, UsersAndGroupsAddedByBothAreAllListed) {
  open();
  session()->systemParms = static_cast<QvrSystemParms*>(std::calloc(1, sizeof(QvrSystemParms)));
  const std::set<std::string> users = list("user", "USERS", "USERS");
  const std::set<std::string> groups = list("group", "GROUPS", "GROUPS");
  runTwo([&](int who) {
    for (int i = 0; i < kRounds; ++i) {
      const std::string id = "P" + std::to_string(who) + "U" + std::to_string(i);
      QvrUserInfo u = user(id.c_str(), static_cast<uint32_t>(2000 + 100 * who + i));
      if (QvrReq_AddUser(session(), &u, nullptr) != QVR_RC_OK) return 1;
      QvrGroupInfo g = group(static_cast<uint32_t>(81000 + 100 * who + i), ("G" + id).c_str());
      if (QvrReq_AddGroup(session(), &g) != QVR_RC_OK) return 2;
    }
    return 0;
  });
  const std::set<std::string> usersAfter = list("user", "USERS", "USERS");
  const std::set<std::string> groupsAfter = list("group", "GROUPS", "GROUPS");
  EXPECT_EQ(usersAfter.size(), users.size() + 2 * kRounds);
  EXPECT_EQ(groupsAfter.size(), groups.size() + 2 * kRounds);
  for (int who = 0; who < 2; ++who) {
    for (int i = 0; i < kRounds; ++i) {
      const std::string id = "P" + std::to_string(who) + "U" + std::to_string(i);
      EXPECT_EQ(usersAfter.count(id), 1u) << id;
      EXPECT_EQ(value("user", id, "UID"), std::to_string(2000 + 100 * who + i));
    }
  }
}

TEST_F(TwoAdminPrograms, UsersAndGroupsListedWhileAnotherProgramAddsThemAreWhole) {
  // A client walks every user and group record while an administration
  // client adds users and groups: no record is read half written.
  open();
  session()->systemParms = static_cast<QvrSystemParms*>(std::calloc(1, sizeof(QvrSystemParms)));
  runTwo([&](int who) {
    // The client reads in a local call of its own, as the client's requests do.
    if (who == 1 && (QvrLocal_Open(session()) != QVR_RC_OK || QvrLocal_BeginCall(session()) != QVR_RC_OK)) return 3;
    for (int i = 0; i < kRounds; ++i) {
      if (who == 0) {
        const std::string id = "NEW" + std::to_string(i);
        QvrUserInfo u = user(id.c_str(), static_cast<uint32_t>(2000 + i));
        if (QvrReq_AddUser(session(), &u, nullptr) != QVR_RC_OK) return 1;
        QvrGroupInfo g = group(static_cast<uint32_t>(81000 + i), ("G" + id).c_str());
        if (QvrReq_AddGroup(session(), &g) != QVR_RC_OK) return 2;
        continue;
      }
      const QvrReqRc rc = [&] {
        QvrUserInfo u{};
        QvrReqRc r = QvrLocal_ListUsers(session(), nullptr, nullptr, 0, &u);
        while (r == QVR_RC_OK) r = QvrLocal_ReadUser(&u, nullptr);
        if (r != QVR_RC_NOT_FOUND) return r;
        QvrGroupInfo g{};
        r = QvrLocal_ListGroups(session(), nullptr, nullptr, 0, &g);
        while (r == QVR_RC_OK) r = QvrLocal_NextGroup(session(), &g);
        return r == QVR_RC_NOT_FOUND ? QVR_RC_OK : r;
      }();
      if (rc != QVR_RC_OK) return 10 + rc;
    }
    return 0;
  });
}

}  // namespace
}  // namespace ostrell::test
