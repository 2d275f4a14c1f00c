// Services under runtime folders that users really have: a deep one, and one
// whose name holds blanks, quotes and letters of many bytes.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/dde/dde.h"
#include "tests/support/gui/gui_test.h"

namespace dde = ostrell::dde;
namespace fs = std::filesystem;

namespace {

struct Quiet : dde::ServiceHandler {
  bool onConnect(const std::string&, const std::string&) override { return true; }
};

class DdeOddPathsTest : public ostrell::test::GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    char pattern[] = "/tmp/dde-odd-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    top_ = pattern;
    const char* old = std::getenv("XDG_RUNTIME_DIR");
    hadRuntime_ = old != nullptr;
    if (hadRuntime_) oldRuntime_ = old;
  }
  void TearDown() override {
    if (hadRuntime_) setenv("XDG_RUNTIME_DIR", oldRuntime_.c_str(), 1);
    else unsetenv("XDG_RUNTIME_DIR");
    fs::remove_all(top_);
    GuiTest::TearDown();
  }
  fs::path runtime(const std::string& name) {
    const fs::path folder = top_ / name;
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms::owner_all);
    setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
    return folder;
  }
  std::vector<std::string> sockets() const {
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(top_))
      if (entry.is_socket()) found.push_back(entry.path().string());
    return found;
  }

  fs::path top_;
  std::string oldRuntime_;
  bool hadRuntime_ = false;
};

// A socket's path has room for some hundred bytes: a service whose path is
// longer is refused, and no socket is made at a path cut short.
TEST_F(DdeOddPathsTest, AServicePathTooLongForASocketIsRefusedAndListensNowhere) {
  runtime(std::string(100, 'r'));
  Quiet handler;
  dde::Server server(handler);
  std::string error;
  EXPECT_EQ(server.registerService("QVRPDF", false, &error), "");
  EXPECT_NE(error.find("too long"), std::string::npos) << error;
  EXPECT_EQ(sockets(), std::vector<std::string>{});
}

TEST_F(DdeOddPathsTest, AServiceUnderAnOddlyNamedFolderIsOfferedThere) {
  const fs::path folder = runtime("J\xC3\xBCrgen's \"rt\" $x `y`;\xE6\x97\xA5");
  Quiet handler;
  dde::Server server(handler);
  ASSERT_EQ(server.registerService("QVRPDF", false), "QVRPDF");
  EXPECT_EQ(sockets(), std::vector<std::string>{(folder / "ostrell-dde" / "qvrpdf").string()});
  // Something listens there.
  const std::string path = (folder / "ostrell-dde" / "qvrpdf").string();
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(path.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  close(fd);
}

// A runtime folder that is not there (a session's variable left behind) is
// no runtime folder: the user's own folder under /tmp stands in, as it does
// when the variable is unset, and the program's services start.
TEST_F(DdeOddPathsTest, ARuntimeFolderThatIsNotThereFallsBackAsAnUnsetOneDoes) {
  unsetenv("XDG_RUNTIME_DIR");
  const std::string fallback = dde::SocketFolder();
  ASSERT_FALSE(fallback.empty());
  setenv("XDG_RUNTIME_DIR", (top_ / "no such folder").c_str(), 1);
  std::string error;
  EXPECT_EQ(dde::SocketFolder(&error), fallback) << error;
  EXPECT_FALSE(fs::exists(top_ / "no such folder"));
}

}  // namespace
