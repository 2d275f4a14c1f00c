// What programs that were killed leave in the service folder: the next
// program still gets the name peers ask for, and the names of dead
// programs are swept, never those of programs still running.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <span>
#include <optional>
#include <string>

#include "platform/dde/dde.h"
#include "platform/dde/dde_socket.h"
#include "platform/os/process.h"
#include "tests/platform/dde/run_client.h"
#include "tests/support/gui/gui_test.h"

namespace dde = ostrell::dde;
using ostrell::test::buildProgram;

namespace {

struct Answering : dde::ServiceHandler {
  bool onConnect(const std::string&, const std::string&) override { return true; }
  std::optional<std::string> onRequest(dde::ConversationId, const std::string& topic,
                                       const std::string& item) override {
    return topic + ":" + item;
  }
};

class DdeSharedMachineTest : public ostrell::test::GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    char pattern[] = "/tmp/dde-shared-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    runtime_ = pattern;
    oldRuntime_ = std::getenv("XDG_RUNTIME_DIR") ? std::getenv("XDG_RUNTIME_DIR") : "";
    setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
    folder_ = dde::SocketFolder();
    ASSERT_FALSE(folder_.empty());
  }
  void TearDown() override {
    if (oldRuntime_.empty()) unsetenv("XDG_RUNTIME_DIR");
    else setenv("XDG_RUNTIME_DIR", oldRuntime_.c_str(), 1);
    std::filesystem::remove_all(runtime_);
    GuiTest::TearDown();
  }

  // A socket nobody listens on any more, as a killed program leaves it.
  void deadSocket(const std::string& name) {
    const std::string path = folder_ + "/" + name;
    unlink(path.c_str());
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(fd, 1), 0);
    close(fd);
  }
  void lockFile(const std::string& name, const std::string& text) {
    const std::string path = folder_ + "/" + name + ".lock";
    std::ofstream(path) << text;
    chmod(path.c_str(), 0600);
  }
  bool exists(const std::string& name) const { return std::filesystem::exists(folder_ + "/" + name); }

  // A service program that offers name; answers the name it got.
  std::string startEcho(const std::string& name, std::optional<ostrell::os::Process>& process) {
    process = ostrell::os::Process::start({buildProgram("dde_echo_server", false), name},
                                          {.environment = {}, .captureOutput = true});
    if (!process) return {};
    char line[64] = {};
    if (process->readOutput(std::span<char>(line, sizeof line - 1)) <= 0) return {};
    std::string got = line;
    if (!got.empty() && got.back() == '\n') got.pop_back();
    return got;
  }

  std::string runtime_, oldRuntime_, folder_;
};

// The lock of a killed program whose number now belongs to another program
// that is alive (here: this test's parent) must not keep the name from the
// next program, or the peers asking for it reach nobody.
TEST_F(DdeSharedMachineTest, ANameLeftByAKilledProgramIsTakenAgain) {
  struct Case {
    const char* name;
    std::string number;
  };
  const Case cases[] = {
      {"its number now belongs to a live program", std::to_string(getppid())},
      {"its number is gone", "999999999"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    deadSocket("qvrpdf");
    lockFile("qvrpdf", c.number + "\n");
    Answering handler;
    dde::Server server(handler);
    std::string error;
    EXPECT_EQ(server.registerService("QVRPDF", true, &error), "QVRPDF") << error;
    // It answers under that name.
    auto run = ostrell::test::runPumping({buildProgram("qvrdde", true), "-t", "2000", "QVRPDF", "T", "request", "x"});
    EXPECT_EQ(run.output, "T:x\n");
  }
}

TEST_F(DdeSharedMachineTest, KilledProgramsNamesAreSweptRunningOnesKept) {
  std::optional<ostrell::os::Process> first, second;
  ASSERT_EQ(startEcho("QVRPDF", first), "QVRPDF");
  const std::string secondName = startEcho("QVRPDF", second);
  ASSERT_EQ(secondName, "QVRPDF-" + std::to_string(second->pid()));
  const std::string secondFile = dde::detail::Lower(secondName);
  kill(second->pid(), SIGKILL);
  second->wait();
  ASSERT_TRUE(exists(secondFile));
  ASSERT_TRUE(exists(secondFile + ".lock"));
  // A lock being made (no number yet) and a socket whose lock is held by a
  // live program are left alone.
  lockFile("qvrmaking", "");

  Answering handler;
  dde::Server server(handler);
  EXPECT_EQ(server.registerService("QVR", true), "QVR");
  EXPECT_FALSE(exists(secondFile));
  EXPECT_FALSE(exists(secondFile + ".lock"));
  EXPECT_TRUE(exists("qvrmaking.lock"));
  EXPECT_TRUE(exists("qvrpdf"));
  EXPECT_TRUE(exists("qvrpdf.lock"));
  EXPECT_TRUE(exists("qvr"));

  dde::Client client;
  std::string error;
  ASSERT_TRUE(client.connect("QVRPDF", "T", 2000, &error)) << error;
  EXPECT_EQ(client.request("x").value_or(""), "QVRPDF|T|x");
  EXPECT_TRUE(client.execute("quit"));
  client.disconnect();
  EXPECT_EQ(first->wait(), 0);
}

// The client offers two names one after the other, and other programs of
// the process (a second server) offer theirs: looking over the folder for
// what killed programs left must not give up a name this process holds.
TEST_F(DdeSharedMachineTest, NamesThisProcessOffersStayItsOwn) {
  Answering handler;
  dde::Server server(handler), second(handler);
  ASSERT_EQ(server.registerService("QVR", true), "QVR");
  ASSERT_EQ(server.registerService("QVRPDF", true), "QVRPDF");
  ASSERT_EQ(second.registerService("QVRVIEW", true), "QVRVIEW");
  // A name the process offers already is taken for its other servers too.
  EXPECT_EQ(second.registerService("QVR", true), "QVR-" + std::to_string(getpid()));
  for (const char* name : {"QVR", "QVRPDF"}) {
    SCOPED_TRACE(name);
    std::optional<ostrell::os::Process> other;
    const std::string got = startEcho(name, other);
    ASSERT_TRUE(other);
    EXPECT_EQ(got, std::string(name) + "-" + std::to_string(other->pid()));
    kill(other->pid(), SIGTERM);
    other->wait();
  }
  auto run = ostrell::test::runPumping({buildProgram("qvrdde", true), "-t", "2000", "QVR", "T", "request", "x"});
  EXPECT_EQ(run.output, "T:x\n");
}

}  // namespace
