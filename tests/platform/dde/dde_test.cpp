// The DDE layer end to end: services by name without regard to case,
// refused conversations, requests, pokes, executes and advise loops, from
// a client in the test, from the qvrdde tool and to a service process.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <wx/log.h>

#include "platform/dde/dde.h"
#include "platform/dde/dde_socket.h"
#include "tests/platform/dde/run_client.h"
#include "tests/support/gui/gui_test.h"

namespace dde = ostrell::dde;
using ostrell::test::buildProgram;
using ostrell::test::runPumping;

namespace {

struct Recorder : dde::ServiceHandler {
  std::vector<std::string> log;
  bool busy = false;  // one conversation at a time
  dde::ConversationId last = 0;
  std::string advised = "nothing yet";

  bool onConnect(const std::string& service, const std::string& topic) override {
    log.push_back("connect " + service + " " + topic);
    return !busy && topic != "Closed";
  }
  void onConnectConfirm(dde::ConversationId id, const std::string&, const std::string&) override {
    busy = true;
    last = id;
  }
  void onDisconnect(dde::ConversationId) override {
    busy = false;
    log.push_back("disconnect");
  }
  std::optional<std::string> onRequest(dde::ConversationId, const std::string& topic,
                                       const std::string& item) override {
    if (item == "none") return std::nullopt;
    return topic + ":" + item;
  }
  bool onPoke(dde::ConversationId, const std::string&, const std::string& item, const std::string& data) override {
    log.push_back("poke " + item + "=" + data);
    return item != "refuse";
  }
  bool onExecute(dde::ConversationId, const std::string&, const std::string& command) override {
    log.push_back("execute " + command);
    return true;
  }
  bool onAdviseStart(dde::ConversationId, const std::string& topic, const std::string& item) override {
    const bool accepted = dde::SameName(topic, "QVR") && item == "1";
    if (accepted) ++loops;
    return accepted;
  }
  int loops = 0;
  std::optional<std::string> onAdviseRequest(dde::ConversationId, const std::string&, const std::string&) override {
    return advised;
  }
};

class DdeLayerTest : public ostrell::test::GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    char pattern[] = "/tmp/dde-layer-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    runtime_ = pattern;
    oldRuntime_ = std::getenv("XDG_RUNTIME_DIR") ? std::getenv("XDG_RUNTIME_DIR") : "";
    setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
  }
  void TearDown() override {
    if (oldRuntime_.empty()) unsetenv("XDG_RUNTIME_DIR");
    else setenv("XDG_RUNTIME_DIR", oldRuntime_.c_str(), 1);
    std::filesystem::remove_all(runtime_);
    GuiTest::TearDown();
  }
  static std::string qvrdde() { return buildProgram("qvrdde", true); }

  std::string runtime_, oldRuntime_;
};

TEST_F(DdeLayerTest, FolderIsPrivateAndOthersFoldersAreRefused) {
  std::string folder = dde::SocketFolder();
  ASSERT_FALSE(folder.empty());
  struct stat st {};
  ASSERT_EQ(stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // A folder others may enter is not used, by a server or a client.
  chmod(folder.c_str(), 0755);
  std::string error;
  EXPECT_TRUE(dde::SocketFolder(&error).empty());
  EXPECT_NE(error.find("other users"), std::string::npos);
  Recorder handler;
  dde::Server server(handler);
  EXPECT_TRUE(server.registerService("QVRPDF", false).empty());
  chmod(folder.c_str(), 0700);
}

// wx's client waits for its answers without handling events, so a service
// of this process is always asked from another one: the qvrdde tool.
TEST_F(DdeLayerTest, RequestPokeExecuteWithoutRegardToCase) {
  Recorder handler;
  dde::Server server(handler);
  ASSERT_EQ(server.registerService("QVRPDF", false), "QVRPDF");
  auto run = runPumping({qvrdde(), "qvrPdf", "Qvr", "request", "GET_FOLDERS", "poke", "Field", "value 1",
                         "execute", "[open(\"a b\")]"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, "Qvr:GET_FOLDERS\n");
  ASSERT_GE(handler.log.size(), 3u);
  // The server hears the service name as the client typed it.
  EXPECT_EQ(handler.log[0], "connect qvrPdf Qvr");
  EXPECT_EQ(handler.log[1], "poke Field=value 1");
  EXPECT_EQ(handler.log[2], "execute [open(\"a b\")]");
  EXPECT_EQ(runPumping({qvrdde(), "QVRPDF", "x", "request", "none"}).status, 3);
  // Text that is not UTF-8 (a Latin-1 program's) arrives read as Latin-1,
  // not as an empty item or topic.
  auto latin1 = runPumping({qvrdde(), "QVRPDF", "Caf\xe9", "request", "SET_HELP_PATH /P caf\xe9.hlp", "poke",
                            "\xe9t\xe9", "x"});
  EXPECT_EQ(latin1.status, 0);
  EXPECT_EQ(latin1.output, "Caf\xc3\xa9:SET_HELP_PATH /P caf\xc3\xa9.hlp\n");
  EXPECT_NE(std::find(handler.log.begin(), handler.log.end(), "poke \xc3\xa9t\xc3\xa9=x"), handler.log.end());
  // Pokes and executes are not acknowledged: the tool only knows they went.
  EXPECT_EQ(runPumping({qvrdde(), "QVRPDF", "x", "poke", "refuse", "1"}).status, 0);
  EXPECT_NE(std::find(handler.log.begin(), handler.log.end(), "poke refuse=1"), handler.log.end());
}

// A service whose answer waits in a nested event loop (a message box of the
// command) while its client ends: the conversation it answers outlives the
// answer, and the service takes the next client.
struct Waiting : Recorder {
  pid_t client = -1;
  bool gone = false;
  std::optional<std::string> onRequest(dde::ConversationId id, const std::string& topic,
                                       const std::string& item) override {
    if (item != "wait") return Recorder::onRequest(id, topic, item);
    if (client > 0) kill(client, SIGKILL);
    dde::Client::pump(10000, [this] { return gone; });
    return std::string("late");
  }
  void onDisconnect(dde::ConversationId id) override {
    gone = true;
    Recorder::onDisconnect(id);
  }
};

TEST_F(DdeLayerTest, AClientThatEndsWhileItsAnswerWaitsLeavesTheServiceWhole) {
  Waiting handler;
  dde::Server server(handler);
  ASSERT_EQ(server.registerService("QVRPDF", false), "QVRPDF");
  auto process = ostrell::os::Process::start({qvrdde(), "QVRPDF", "QVR", "request", "wait"});
  ASSERT_TRUE(process.has_value());
  handler.client = process->pid();
  int status = 0;
  dde::Client::pump(10000, [&] { return waitpid(handler.client, &status, WNOHANG) == handler.client; });
  EXPECT_TRUE(handler.gone);
  ostrell::test::processPending();
  EXPECT_EQ(server.conversationCount(), 0u);
  const auto next = runPumping({qvrdde(), "QVRPDF", "QVR", "request", "GET_SERVERS"});
  EXPECT_EQ(next.status, 0);
  EXPECT_EQ(next.output, "QVR:GET_SERVERS\n");
}

// A service that answers pokes and executes on their merits: "busy" and
// "[BUSY]" while it cannot look at them, "refuse" and "[REFUSE]" refused.
struct Acknowledging : Recorder {
  std::vector<std::string> formats;
  dde::Ack onPokeData(dde::ConversationId, const std::string&, const std::string& item, const std::string& data,
                      const std::string& format) override {
    log.push_back("poke " + item + "=" + data);
    formats.push_back(format);
    return item == "busy" ? dde::Ack::Busy : item == "refuse" ? dde::Ack::Refused : dde::Ack::Taken;
  }
  dde::Ack onExecuteData(dde::ConversationId, const std::string&, const std::string& command,
                         const std::string& format) override {
    log.push_back("execute " + command);
    formats.push_back(format);
    return command == "[BUSY]" ? dde::Ack::Busy : command == "[REFUSE]" ? dde::Ack::Refused : dde::Ack::Taken;
  }
};

// The sender learns what the service made of each poke and execute; the
// data carries its format; fire-and-forget senders go on as before.
TEST_F(DdeLayerTest, PokesAndExecutesAreAcknowledged) {
  Acknowledging handler;
  dde::Server server(handler);
  ASSERT_EQ(server.registerService("FDDEA", false), "FDDEA");
  auto run = runPumping({qvrdde(), "fddea", "NEWFILE", "ackpoke", "NEWPAGE", "3", "ackpoke", "refuse", "x",
                         "ackpoke", "busy", "y", "ackexecute", "[CLOSE]", "ackexecute", "[REFUSE]", "ackexecute",
                         "[BUSY]", "poke", "ZOOM", "150", "execute", "[HIDE]", "request", "after"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, "taken\nrefused\nbusy\ntaken\nrefused\nbusy\nNEWFILE:after\n");
  const std::vector<std::string> heard{"connect fddea NEWFILE", "poke NEWPAGE=3", "poke refuse=x",
                                       "poke busy=y",          "execute [CLOSE]", "execute [REFUSE]",
                                       "execute [BUSY]",       "poke ZOOM=150",  "execute [HIDE]"};
  ASSERT_GE(handler.log.size(), heard.size());
  EXPECT_EQ(std::vector<std::string>(handler.log.begin(), handler.log.begin() + 9), heard);
  EXPECT_EQ(handler.formats, std::vector<std::string>(8, dde::kTextFormat));

  // A private format travels by name with the data.
  ostrell::dde::Client::pump(200, [&] { return !handler.busy; });
  handler.formats.clear();
  run = runPumping({qvrdde(), "-f", "Ostrell Notes", "FDDEA", "NEWFILE", "ackpoke", "NOTES", "n1", "ackexecute", "[N]"});
  EXPECT_EQ(run.output, "taken\ntaken\n");
  EXPECT_EQ(handler.formats, (std::vector<std::string>{"Ostrell Notes", "Ostrell Notes"}));
}

// Empty data reaches the service as empty, acknowledged or not: the socket
// layer itself cannot carry a message without data.
TEST_F(DdeLayerTest, EmptyPokesAndExecutesArriveEmpty) {
  Acknowledging handler;
  dde::Server server(handler);
  ASSERT_EQ(server.registerService("FDDEB", false), "FDDEB");
  auto run = runPumping({qvrdde(), "FDDEB", "NEWFILE", "poke", "ENABLE", "", "execute", "", "ackpoke", "DISABLE",
                         "", "ackexecute", "", "request", "after"});
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(run.output, "taken\ntaken\nNEWFILE:after\n");
  const std::vector<std::string> heard{"connect FDDEB NEWFILE", "poke ENABLE=", "execute ", "poke DISABLE=",
                                       "execute "};
  ASSERT_GE(handler.log.size(), heard.size());
  EXPECT_EQ(std::vector<std::string>(handler.log.begin(), handler.log.begin() + 5), heard);
}

// A service that knows only the old calls answers them too: true taken,
// false refused; data in a format it does not know is refused.
TEST_F(DdeLayerTest, OldServicesAnswerAcknowledgedCalls) {
  Recorder handler;
  dde::Server server(handler);
  ASSERT_EQ(server.registerService("QVRPDF", false), "QVRPDF");
  auto run = runPumping({qvrdde(), "QVRPDF", "QVR", "ackpoke", "Field", "1", "ackpoke", "refuse", "1",
                         "ackexecute", "[go]"});
  EXPECT_EQ(run.output, "taken\nrefused\ntaken\n");
  ostrell::dde::Client::pump(200, [&] { return !handler.busy; });
  run = runPumping({qvrdde(), "-f", "Picture", "QVRPDF", "QVR", "ackpoke", "Field", "1"});
  EXPECT_EQ(run.output, "refused\n");
}

TEST_F(DdeLayerTest, OneConversationAtATime) {
  Recorder handler;
  dde::Server server(handler);
  ASSERT_FALSE(server.registerService("QVRPDF", false).empty());
  auto holder = ostrell::os::Process::start({qvrdde(), "QVRPDF", "QVR", "wait", "1500"});
  ASSERT_TRUE(holder);
  dde::Client::pump(5000, [&] { return handler.busy; });
  ASSERT_TRUE(handler.busy);
  EXPECT_EQ(runPumping({qvrdde(), "QVRPDF", "QVR", "request", "a"}).status, 2);
  dde::Client::pump(5000, [&] { return !handler.busy; });
  EXPECT_EQ(holder->wait(), 0);
  auto again = runPumping({qvrdde(), "QVRPDF", "QVR", "request", "a"});
  EXPECT_EQ(again.status, 0);
  EXPECT_EQ(again.output, "QVR:a\n");
}

TEST_F(DdeLayerTest, ConnectRefusalsAndTimeOuts) {
  Recorder handler;
  dde::Server server(handler);
  ASSERT_FALSE(server.registerService("QVR", false).empty());
  dde::Client client;
  std::string error;
  EXPECT_EQ(runPumping({qvrdde(), "QVR", "Closed", "request", "a"}).status, 2);
  // Times beyond an int are usage errors, not times that wrapped round to none.
  for (const char* ms : {"4294967296", "3000000000"}) {
    EXPECT_EQ(runPumping({qvrdde(), "-t", ms, "QVR", "QVR", "request", "a"}).status, 1) << ms;
    EXPECT_EQ(runPumping({qvrdde(), "QVR", "QVR", "wait", ms}).status, 1) << ms;
  }
  EXPECT_FALSE(client.connect("NOSUCH", "QVR", 2000, &error));
  EXPECT_EQ(error, "no such service");
  // A service name is a name, never a path out of the folder.
  EXPECT_FALSE(client.connect("../QVR", "QVR", 2000, &error));
  // A service whose program stopped answering: the connect ends in time.
  auto echo = ostrell::os::Process::start({buildProgram("dde_echo_server", false), "STOPPED"},
                                          {.environment = {}, .captureOutput = true});
  ASSERT_TRUE(echo);
  char line[64] = {};
  ASSERT_GT(echo->readOutput(std::span<char>(line, sizeof line - 1)), 0);
  kill(echo->pid(), SIGSTOP);
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(client.connect("stopped", "QVR", 300, &error));
  EXPECT_EQ(error, "the service does not answer");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  kill(echo->pid(), SIGCONT);
  kill(echo->pid(), SIGTERM);
  echo->wait();
}

TEST_F(DdeLayerTest, SecondProgramTakesTheNameWithItsProcessId) {
  auto echo = ostrell::os::Process::start({buildProgram("dde_echo_server", false), "QVRPDF"},
                                          {.environment = {}, .captureOutput = true});
  ASSERT_TRUE(echo);
  char line[64] = {};
  ASSERT_GT(echo->readOutput(std::span<char>(line, sizeof line - 1)), 0);
  EXPECT_STREQ(line, "QVRPDF\n");
  Recorder handler;
  dde::Server server(handler);
  EXPECT_TRUE(server.registerService("QVRPDF", false).empty());
  const std::string mine = "QVRPDF-" + std::to_string(getpid());
  EXPECT_EQ(server.registerService("QVRPDF", true), mine);
  // Each name reaches its own program; the other program checks this one's credentials.
  dde::Client client;
  std::string error;
  ASSERT_TRUE(client.connect("qvrpdf", "T", 2000, &error)) << error;
  EXPECT_EQ(client.request("x").value_or(""), "qvrpdf|T|x");
  EXPECT_FALSE(client.connect("qvrpdf", "refused", 2000, &error));
  EXPECT_EQ(runPumping({qvrdde(), mine, "T", "request", "x"}).output, "T:x\n");
  ASSERT_TRUE(client.connect("QVRPDF", "T", 2000, &error));
  EXPECT_TRUE(client.execute("quit"));
  client.disconnect();
  EXPECT_EQ(echo->wait(), 0);
}

// Another program that takes or gives up the name at this moment leaves a
// lock file without its number (or none at all) for an instant: the name is
// still settled, and nothing is logged, which a program with windows would
// show as a message box.
TEST_F(DdeLayerTest, ALockFileWithoutItsNumberIsNoMessage) {
  struct Recording : wxLog {
    std::vector<std::string> messages;
    void DoLogTextAtLevel(wxLogLevel, const wxString& text) override { messages.push_back(text.utf8_string()); }
  };
  auto* recording = new Recording;
  wxLog* before = wxLog::SetActiveTarget(recording);
  const std::string folder = dde::SocketFolder();
  ASSERT_FALSE(folder.empty());
  const std::string lock = dde::detail::ServicePath(folder, "QVRLOCK").substr(folder.size() + 1);
  const std::string lockPath = folder + "/" + lock + ".lock";
  {
    std::ofstream(lockPath) << "not a number";
    chmod(lockPath.c_str(), 0600);
    Recorder handler;
    dde::Server server(handler);
    EXPECT_EQ(server.registerService("QVRLOCK", true), "QVRLOCK-" + std::to_string(getpid()));
  }
  wxLog::FlushActive();
  std::remove(lockPath.c_str());
  wxLog::SetActiveTarget(before);
  const std::vector<std::string> messages = recording->messages;
  delete recording;
  EXPECT_TRUE(messages.empty()) << messages.front();
}

TEST_F(DdeLayerTest, CommandLineClientRequestsAndFollowsAdviseLoops) {
  Recorder handler;
  dde::Server server(handler);
  ASSERT_FALSE(server.registerService("QVR", false).empty());
  // The reports come once the loop stands, and only the two the tool waits
  // for: a report still in flight when the tool asks to end the loop would
  // arrive where the tool reads the answer to that request.
  wxTimer timer;
  int posted = 0;
  timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    if (!handler.busy || handler.loops == 0 || posted >= 2) return;
    handler.advised = "S" + std::to_string(++posted);
    server.postAdvise("qvr", "1");
  });
  timer.Start(100);
  auto run = runPumping({qvrdde(), "qvr", "QVR", "request", "GET_SERVERS", "poke", "A", "b", "execute", "go",
                         "advise", "1", "2", "5000", "unadvise", "1"});
  timer.Stop();
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(run.output.substr(0, run.output.find("advising")), "QVR:GET_SERVERS\n");
  EXPECT_NE(run.output.find("advising 1\n1 S"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("\n1 S2\n"), std::string::npos) << run.output;
  // A loop on another item is refused; the tool says so in its status.
  auto refused = runPumping({qvrdde(), "QVRPDF-none", "x", "request", "a"});
  EXPECT_EQ(refused.status, 2);
  auto bad = runPumping({qvrdde(), "QVR", "QVR", "advise", "2", "1", "100"});
  EXPECT_EQ(bad.status, 3);
  auto usage = runPumping({qvrdde(), "QVR"});
  EXPECT_EQ(usage.status, 1);
}

// Runs argv (argv[0] a full path) as another user, in a child that drops
// to uid and gid before it starts the program, with XDG_RUNTIME_DIR set to
// runtime or, when runtime is empty, unset. Answers the exit status and what
// the program wrote on its standard output and error.
ostrell::test::ClientRun runAsUser(uid_t uid, const std::string& runtime, const std::vector<std::string>& argv) {
  std::vector<std::string> environment;
  for (char** e = environ; *e != nullptr; ++e)
    if (std::strncmp(*e, "XDG_RUNTIME_DIR=", 16) != 0) environment.emplace_back(*e);
  if (!runtime.empty()) environment.push_back("XDG_RUNTIME_DIR=" + runtime);
  std::vector<char*> args, env;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  for (const std::string& e : environment) env.push_back(const_cast<char*>(e.c_str()));
  args.push_back(nullptr);
  env.push_back(nullptr);
  ostrell::test::ClientRun run;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return run;
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], 1);
    dup2(fds[1], 2);
    if (setgroups(0, nullptr) != 0 || setresgid(uid, uid, uid) != 0 || setresuid(uid, uid, uid) != 0) _exit(126);
    execve(args[0], args.data(), env.data());
    _exit(127);
  }
  close(fds[1]);
  char buffer[4096];
  ssize_t n;
  while ((n = read(fds[0], buffer, sizeof buffer)) > 0) run.output.append(buffer, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) run.status = WEXITSTATUS(status);
  return run;
}

// Without a runtime folder a client uses /tmp/ostrell-dde-<uid>, which any
// user may make first. Another user's folder, a folder others may enter and
// a service that another user listens on are all refused before the client
// sends anything; a folder the client makes itself is private.
// True when the command line of any process on the machine holds text.
bool anyCommandLineHolds(const std::string& text) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "cmdline", std::ios::binary);
    const std::string line((std::istreambuf_iterator<char>(in)), {});
    if (line.find(text) != std::string::npos) return true;
  }
  return false;
}

// A service whose LOGON answer repeats the password, as the client's does;
// the next request looks at what is left of that answer in the server.
struct LogonAnswering : Recorder {
  std::string secret;
  bool shownOnACommandLine = true;
  const char* answerBytes = nullptr;
  size_t answerSize = 0;
  std::string leftOfTheAnswer = "<not looked at>";
  std::optional<std::string> onRequest(dde::ConversationId, const std::string&, const std::string& item) override {
    if (item.rfind("LOGON ", 0) == 0) {
      shownOnACommandLine = anyCommandLineHolds(secret);
      std::optional<std::string> answer = "0 CLERK1 logged on with " + secret;
      // Long enough to live on the heap: the server keeps this very buffer.
      answerBytes = answer->data();
      answerSize = answer->size();
      return answer;
    }
    leftOfTheAnswer.assign(answerBytes, answerSize);
    return std::string("looked");
  }
};

TEST_F(DdeLayerTest, LogonPasswordIsWipedFromTheCommandLineAndTheServersAnswer) {
  LogonAnswering handler;
  handler.secret = "pw" + std::to_string(getpid()) + "x" + std::to_string(std::rand());
  dde::Server server(handler);
  ASSERT_EQ(server.registerService("QVRPDF", false), "QVRPDF");
  auto run = runPumping({qvrdde(), "QVRPDF", "QVR", "request", "LOGON /U CLERK1 /P " + handler.secret, "request",
                         "LOOK"});
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(run.output, "0 CLERK1 logged on with " + handler.secret + "\nlooked\n");
  EXPECT_FALSE(handler.shownOnACommandLine) << "the tool's command line still showed the password";
  ASSERT_NE(handler.answerBytes, nullptr);
  EXPECT_EQ(handler.leftOfTheAnswer, std::string(handler.answerSize, '\0'));
}

TEST_F(DdeLayerTest, AnotherUsersFolderOrServiceIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run as two other users";
  const uid_t user = 61234, other = 61235;
  const std::string fallback = "/tmp/ostrell-dde-" + std::to_string(user);
  std::filesystem::remove_all(fallback);
  // The build tree must be readable by the user the client runs as.
  auto client = [&](const std::string& runtime) {
    return runAsUser(user, runtime, {qvrdde(), "-t", "500", "QVRPDF", "QVR", "execute", "LOGON /U CLERK1 /P s3cretpw"});
  };
  struct FolderCase {
    const char* name;
    uid_t owner;
    mode_t mode;
    const char* refusal;
  };
  const FolderCase cases[] = {
      {"another user made it first", other, 0777, "belongs to another user"},
      {"another user's private folder", other, 0700, "belongs to another user"},
      {"the user's own, open to others", user, 0755, "is open to other users"},
  };
  for (const FolderCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(mkdir(fallback.c_str(), 0700), 0);
    ASSERT_EQ(chown(fallback.c_str(), c.owner, c.owner), 0);
    ASSERT_EQ(chmod(fallback.c_str(), c.mode), 0);
    auto run = client("");
    EXPECT_EQ(run.status, 2) << run.output;
    EXPECT_NE(run.output.find(fallback + " " + c.refusal), std::string::npos) << run.output;
    // Nothing was made inside it for the other user to take.
    EXPECT_FALSE(std::filesystem::exists(fallback + "/ostrell-dde"));
    std::filesystem::remove_all(fallback);
  }
  // A link to a private folder of the user, planted by another user.
  const std::string real = fallback + "-real";
  std::filesystem::remove_all(real);
  ASSERT_EQ(mkdir(real.c_str(), 0700), 0);
  ASSERT_EQ(chown(real.c_str(), user, user), 0);
  ASSERT_EQ(symlink(real.c_str(), fallback.c_str()), 0);
  ASSERT_EQ(lchown(fallback.c_str(), other, other), 0);
  auto linked = client("");
  EXPECT_EQ(linked.status, 2);
  EXPECT_NE(linked.output.find(fallback + " is not a folder"), std::string::npos) << linked.output;
  std::filesystem::remove(fallback);
  std::filesystem::remove_all(real);

  // Missing: the client makes it, private, and goes on to look for the service.
  auto made = client("");
  EXPECT_EQ(made.status, 2);
  EXPECT_NE(made.output.find("no such service"), std::string::npos) << made.output;
  struct stat st {};
  ASSERT_EQ(lstat(fallback.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_uid, user);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  std::filesystem::remove_all(fallback);

  // A service socket in the user's folder that another user (here this
  // test, as root) listens on: the client hangs up without a word.
  const std::string runtime = runtime_ + "/user";
  const std::string folder = runtime + "/ostrell-dde";
  ASSERT_EQ(mkdir(runtime.c_str(), 0700), 0);
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  ASSERT_EQ(chmod(runtime_.c_str(), 0755), 0);
  const std::string path = folder + "/qvrpdf";
  const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 4), 0);
  ASSERT_EQ(chmod(path.c_str(), 0777), 0);
  for (const std::string& p : {runtime, folder}) ASSERT_EQ(chown(p.c_str(), user, user), 0);
  auto refused = client(runtime);
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.output.find("the service runs as another user"), std::string::npos) << refused.output;
  // The connection the client made and dropped carried nothing.
  const int accepted = accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
  ASSERT_GE(accepted, 0);
  char byte = 0;
  EXPECT_EQ(recv(accepted, &byte, 1, 0), 0);
  close(accepted);
  close(listener);
}

}  // namespace
