// The end-user client as another program meets it: qvrgui32 runs as its own
// process with /I on a copy of the sample archive and a settings root of the
// test's own, and the qvrdde tool (a process too) holds the conversations.
// Nothing of the client runs inside the test: what it did is read from its
// answers, the files it wrote and its exit status.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/build_tree.h"
#include "platform/os/process.h"
#include "platform/print/destinations.h"
#include "platform/print/printer_settings.h"
#include "platform/registry/registry.h"
#include "tests/platform/dde/run_client.h"

// Last: Xlib's macros (None, Status, ...) would change the names above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace fs = std::filesystem;

namespace {

constexpr const char* kServer = "Sample";
constexpr const char* kCommon = "Software\\Norvane\\Ostrell32\\Common";

using Clock = std::chrono::steady_clock;

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> splitTabs(const std::string& text) {
  std::vector<std::string> parts;
  size_t at = 0;
  for (size_t tab; (tab = text.find('\t', at)) != std::string::npos; at = tab + 1) parts.push_back(text.substr(at, tab - at));
  return parts;
}

// A program run to its end with its output.
struct Ran {
  int status = -1;
  std::string output;
};

Ran runToEnd(const std::vector<std::string>& argv, int mostMs = 60000) {
  Ran ran;
  ostrell::os::ProcessOptions options;
  options.captureOutput = true;
  auto process = ostrell::os::Process::start(argv, options);
  if (!process) return ran;
  const auto until = Clock::now() + std::chrono::milliseconds(mostMs);
  char buffer[4096];
  while (Clock::now() < until) {
    pollfd p{process->outputFd(), POLLIN, 0};
    if (poll(&p, 1, 200) <= 0) continue;
    ssize_t n = process->readOutput(buffer);
    if (n <= 0) break;
    ran.output.append(buffer, static_cast<size_t>(n));
  }
  if (Clock::now() >= until) kill(process->pid(), SIGKILL);
  ran.status = process->wait();
  return ran;
}

// The files of the client's temporary kinds left in a folder.
std::vector<std::string> tempFilesIn(const fs::path& folder) {
  std::vector<std::string> left;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.size() > 4 && std::string("DRPIU").find(name[0]) != std::string::npos &&
        name.substr(name.size() - 4) == ".Q32")
      left.push_back(name);
  }
  return left;
}

// Calls f(window, attributes) for each top-level window of the process that
// is on the screen.
template <typename F>
void forEachShownWindowOf(Display* display, pid_t pid, F f) {
  const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", True);
  if (pidAtom == None) return;
  Window root = DefaultRootWindow(display), parent = None, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display, root, &root, &parent, &children, &count)) return;
  for (unsigned i = 0; i < count; ++i) {
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after,
                           &data) != Success)
      continue;
    const bool ours = data != nullptr && items == 1 && static_cast<pid_t>(*reinterpret_cast<long*>(data)) == pid;
    if (data != nullptr) XFree(data);
    XWindowAttributes a{};
    if (ours && XGetWindowAttributes(display, children[i], &a) && a.map_state == IsViewable) f(children[i], a);
  }
  if (children != nullptr) XFree(children);
}

// The largest mapped top-level window of the process on the display.
Window mainWindowOf(Display* display, pid_t pid) {
  Window best = None;
  long bestArea = 0;
  forEachShownWindowOf(display, pid, [&](Window w, const XWindowAttributes& a) {
    const long area = static_cast<long>(a.width) * a.height;
    if (area > bestArea) {
      best = w;
      bestArea = area;
    }
  });
  return best;
}

// The top-level windows of the process that are on the screen.
int shownWindowsOf(pid_t pid) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return 0;
  int shown = 0;
  forEachShownWindowOf(display, pid, [&](Window, const XWindowAttributes&) { ++shown; });
  XCloseDisplay(display);
  return shown;
}

// Clicks at a point of the client's main window, as the user's mouse would.
// The DDE buttons stand in the folder window's column of buttons at the
// right edge; y is counted from the top of the window and x from its right.
bool clickInMainWindow(pid_t pid, int fromRight, int y) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  int event = 0, error = 0, major = 0, minor = 0;
  bool done = false;
  if (XTestQueryExtension(display, &event, &error, &major, &minor)) {
    if (Window window = mainWindowOf(display, pid); window != None) {
      XWindowAttributes a{};
      XGetWindowAttributes(display, window, &a);
      int x = 0, rootY = 0;
      Window child = None;
      XTranslateCoordinates(display, window, DefaultRootWindow(display), a.width - fromRight, y, &x, &rootY, &child);
      XRaiseWindow(display, window);
      XTestFakeMotionEvent(display, -1, x, rootY, 0);
      XTestFakeButtonEvent(display, 1, True, 50);
      XTestFakeButtonEvent(display, 1, False, 50);
      XSync(display, False);
      done = true;
    }
  }
  XCloseDisplay(display);
  return done;
}

// A copy of the sample archive, a settings root naming it as the server
// "Sample", temporary folders and a DDE runtime folder, all below one folder.
class ClientProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A socket's path holds at most 107 bytes: the second client's services,
    // named with its process id, lie under this folder too.
    root_ = fs::temp_directory_path() /
            ("ostrell-ddesession-" + std::to_string(getpid()) + "-" +
             std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()).substr(0, 24));
    fs::remove_all(root_);
    fs::create_directories(root_ / "user");
    fs::create_directories(root_ / "machine");
    fs::create_directories(runtime());
    chmod(runtime().c_str(), 0700);
    for (const char* f : {"res", "data", "print", "out"}) fs::create_directories(root_ / f);
    fs::copy(ostrell::test::inBuildTree(OSTRELL_SAMPLE_ARCHIVE_IN_BUILD), root_ / "archive", fs::copy_options::recursive);
    setenv("OSTRELL_USER_SETTINGS", (root_ / "user").c_str(), 1);
    setenv("OSTRELL_MACHINE_SETTINGS", (root_ / "machine").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", runtime().c_str(), 1);

    ostrell::Registry user(ostrell::Hive::User);
    const std::string server = std::string(kCommon) + "\\@SRV@_" + kServer;
    ASSERT_TRUE(user.writeString(server, "HOST", kServer).ok());
    ASSERT_TRUE(user.writeString(server, "PROTOCOL", "1").ok());
    ASSERT_TRUE(user.writeString(server, "DIRECTORY", (root_ / "archive").string()).ok());
    ASSERT_TRUE(user.writeString(server, "UNIFIED", "0").ok());
    ASSERT_TRUE(user.writeString(std::string(kCommon) + "\\Servers", "SERVERS", kServer).ok());
    const std::string paths = std::string(kCommon) + "\\Paths";
    ASSERT_TRUE(user.writeString(paths, "RESOURCE", (root_ / "res").string()).ok());
    ASSERT_TRUE(user.writeString(paths, "DATA", (root_ / "data").string()).ok());
    ASSERT_TRUE(user.writeString(paths, "PRINT", (root_ / "print").string()).ok());
    ostrell::print::PrinterSettings file;
    file.setPaper(ostrell::print::Paper::Letter);
    file.outputFile = printed().string();
    ASSERT_TRUE(ostrell::print::writePrinterSettings(user, ostrell::print::kFilePrinterName, file));
  }
  void TearDown() override {
    for (auto& client : clients_) {
      if (client && client->pid() > 0 && waitpid(client->pid(), nullptr, WNOHANG) == 0) kill(client->pid(), SIGKILL);
    }
    clients_.clear();
    if (!HasFailure()) fs::remove_all(root_);
  }

  fs::path runtime() const { return root_ / "runtime"; }
  fs::path printed() const { return root_ / "out" / "printed.pdf"; }
  std::vector<std::string> leftovers() const {
    std::vector<std::string> left;
    for (const char* f : {"res", "data", "print"})
      for (const std::string& name : tempFilesIn(root_ / f)) left.push_back(std::string(f) + "/" + name);
    return left;
  }

  // Starts a client with these switches; the index of it in clients_.
  size_t startClient(std::vector<std::string> switches) {
    std::vector<std::string> argv{ostrell::test::buildProgram("qvrgui32", true)};
    argv.insert(argv.end(), switches.begin(), switches.end());
    auto process = ostrell::os::Process::start(argv);
    EXPECT_TRUE(process.has_value());
    clients_.push_back(std::move(process));
    return clients_.size() - 1;
  }
  pid_t pidOf(size_t client) const { return clients_[client] ? clients_[client]->pid() : -1; }

  // The answers of one conversation, one a request; the tool's status in status.
  std::vector<std::string> ask(const std::string& service, const std::vector<std::string>& requests,
                               int* status = nullptr) {
    std::vector<std::string> argv{ostrell::test::buildProgram("qvrdde", true), "-t", "10000", service, "QVR"};
    for (const std::string& r : requests) {
      argv.push_back("request");
      argv.push_back(r);
    }
    Ran ran = runToEnd(argv);
    if (status != nullptr) *status = ran.status;
    else EXPECT_EQ(ran.status, 0) << ran.output;
    return splitLines(ran.output);
  }
  std::string ask1(const std::string& service, const std::string& request) {
    auto lines = ask(service, {request});
    return lines.empty() ? "<none>" : lines[0];
  }
  // Waits until the service answers (the client finished its start).
  bool waitForService(const std::string& service) {
    const auto until = Clock::now() + std::chrono::seconds(60);
    while (Clock::now() < until) {
      int status = -1;
      auto lines = ask(service, {"GET_SERVERS"}, &status);
      if (status == 0 && !lines.empty()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    return false;
  }
  // The client's exit status once it ended (within mostMs), else nothing.
  std::optional<int> waitForExit(size_t client, int mostMs = 30000) {
    const auto until = Clock::now() + std::chrono::milliseconds(mostMs);
    while (Clock::now() < until) {
      int status = 0;
      pid_t done = waitpid(pidOf(client), &status, WNOHANG);
      if (done == pidOf(client)) {
        clients_[client].reset();
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return std::nullopt;
  }

  fs::path root_;
  std::vector<std::optional<ostrell::os::Process>> clients_;
};

// One user's whole session over DDE, from logon to exit.
TEST_F(ClientProcessTest, ScriptedSessionFromLogonToExit) {
  const size_t client = startClient({"/V", "/I", "1"});
  ASSERT_TRUE(waitForService("QVR")) << "the client's service never answered";

  // With /R a refused logon answers at once (a wrong password is no unknown
  // server); without it the dialog would wait for the user.
  auto logon = ask("QVR", {"LOGON /S Sample /U CLERK1 /P wrong /R", "LOGON /S Elsewhere /U CLERK1 /P clerk1 /R",
                           "LOGON /S Sample /U CLERK1 /P clerk1", "GET_FOLDERS"});
  ASSERT_EQ(logon.size(), 4u);
  EXPECT_EQ(logon[0], "4 ");
  EXPECT_EQ(logon[1], "25 ");
  EXPECT_EQ(logon[2], "0 CLERK1\tclerk1");
  EXPECT_EQ(logon[3], "0 Customer documents\tInvoices\t");

  // The folder with a DDE button, criteria by operator, and the search.
  auto search = ask("QVR", {"OPEN_FOLDER /F Invoices /0 Check", "GET_QUERY_FIELDS",
                            "SET_FIELD_DATA /F Account /O LK /1 A-100%", "SEARCH_FOLDER", "GET_NUM_DOCS_IN_LIST",
                            "GET_DISPLAY_FIELDS", "GET_DOC_VALUES /N 0", "GET_DOC_VALUES /N 1"});
  ASSERT_EQ(search.size(), 8u);
  EXPECT_EQ(search[0], "0 ");
  EXPECT_EQ(search[1], "0 Account\tAmount\t");
  EXPECT_EQ(search[2], "0 ");
  EXPECT_EQ(search[3], "0 ");
  ASSERT_EQ(search[4].substr(0, 2), "0 ");
  const int hits = std::atoi(search[4].c_str() + 2);
  EXPECT_GE(hits, 2) << search[4];
  const auto fields = splitTabs(search[5].substr(2));
  ASSERT_FALSE(fields.empty());
  std::vector<std::vector<std::string>> rows;
  for (int i : {6, 7}) {
    ASSERT_EQ(search[static_cast<size_t>(i)].substr(0, 2), "0 ");
    rows.push_back(splitTabs(search[static_cast<size_t>(i)].substr(2)));
    // Values of character fields keep their width.
    for (std::string& value : rows.back()) value.erase(value.find_last_not_of(' ') + 1);
    ASSERT_EQ(rows.back().size(), fields.size()) << search[static_cast<size_t>(i)];
    EXPECT_EQ(rows.back()[0].substr(0, 5), "A-100") << search[static_cast<size_t>(i)];
  }

  // The user presses the DDE button while a loop stands on item "1".
  {
    ostrell::os::ProcessOptions options;
    options.captureOutput = true;
    auto advise = ostrell::os::Process::start(
        {ostrell::test::buildProgram("qvrdde", true), "-t", "10000", "QVR", "QVR", "advise", "1", "1", "20000"}, options);
    ASSERT_TRUE(advise.has_value());
    std::string output;
    char buffer[256];
    const auto until = Clock::now() + std::chrono::seconds(20);
    // A click that comes while the loaded machine has not yet shown the
    // window's latest state can be lost: click again until the loop answers.
    int clicks = 0;
    auto lastClick = Clock::now();
    while (Clock::now() < until) {
      pollfd p{advise->outputFd(), POLLIN, 0};
      if (poll(&p, 1, 200) > 0) {
        ssize_t n = advise->readOutput(buffer);
        if (n <= 0) break;
        output.append(buffer, static_cast<size_t>(n));
      }
      const bool advising = output.find("advising 1\n") != std::string::npos;
      const bool answered = output.find("1 0\n") != std::string::npos;
      if (advising && !answered && clicks < 5 && (clicks == 0 || Clock::now() - lastClick > std::chrono::seconds(2))) {
        // The fourth button of the column, below Search, Clear and Defaults.
        EXPECT_TRUE(clickInMainWindow(pidOf(client), 52, 210)) << "no window of the client to type into";
        ++clicks;
        lastClick = Clock::now();
      }
    }
    EXPECT_EQ(advise->wait(), 0) << output;
    EXPECT_EQ(output, "advising 1\n1 0\n");
  }

  // One document opened, printed to the file printer; another retrieved.
  auto printers = ask("QVR", {"GET_PRINTERS /L"});
  ASSERT_EQ(printers.size(), 1u);
  std::string filePrinter;
  for (const std::string& p : splitTabs(printers[0].substr(2)))
    if (p.find(ostrell::print::kFilePrinterPort) != std::string::npos) filePrinter = p;
  ASSERT_FALSE(filePrinter.empty()) << printers[0];
  auto open = ask("QVR", {"OPEN_DOC /N 0"});
  ASSERT_EQ(open.size(), 1u);
  ASSERT_EQ(open[0].substr(0, 2), "0 ") << open[0];
  const std::string handle = open[0].substr(2);
  const fs::path retrieved = root_ / "out" / "retrieved.txt";
  // A slash inside a switch value is written twice.
  std::string retrievedSwitch;
  for (char c : retrieved.string()) retrievedSwitch += c == '/' ? std::string("//") : std::string(1, c);
  auto work = ask("QVR", {"GET_NUM_DOC_PAGES /D " + handle, "PRINT_DOC /L " + filePrinter,
                          "RETRIEVE_DOC /N 1 /P " + retrievedSwitch});
  ASSERT_EQ(work.size(), 3u);
  EXPECT_EQ(work[0], "0 1");
  EXPECT_EQ(work[1], "0 ");
  EXPECT_EQ(work[2], "0 ");
  const std::string data = slurp(retrieved);
  EXPECT_NE(data.find(rows[1][0]), std::string::npos) << data;
  EXPECT_NE(data.find(rows[1][1]), std::string::npos) << data;
  EXPECT_NE(data.find("Thank you for your business."), std::string::npos) << data;

  // The print is done on the worker thread; the file is whole when it reads.
  Ran info;
  for (auto until = Clock::now() + std::chrono::seconds(30); Clock::now() < until;) {
    info = runToEnd({"pdfinfo", printed().string()});
    if (info.status == 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  ASSERT_EQ(info.status, 0) << info.output;
  EXPECT_NE(info.output.find("Pages:           1"), std::string::npos) << info.output;
  Ran text = runToEnd({"pdftotext", "-layout", printed().string(), "-"});
  for (const std::string& value : rows[0]) EXPECT_NE(text.output.find(value), std::string::npos) << text.output;
  EXPECT_NE(text.output.find("Thank you for your business."), std::string::npos) << text.output;

  int status = -1;
  ask("QVR", {"EXIT"}, &status);
  const std::optional<int> exit = waitForExit(client);
  ASSERT_TRUE(exit.has_value()) << "the client did not end";
  EXPECT_EQ(*exit, 0);
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
  EXPECT_FALSE(fs::exists(runtime() / "ostrell-dde" / "qvr"));
}

// Two clients on one display: the second offers its services under its own
// names; what a killed client left is swept by the next client that starts
// when none runs.
TEST_F(ClientProcessTest, TwoClientsAtOnceAndTheNextSweepsTheirLeftovers) {
  const size_t first = startClient({"/V", "/I", "1"});
  ASSERT_TRUE(waitForService("QVR"));
  const size_t second = startClient({"/V", "/I", "1"});
  const std::string secondName = "QVR-" + std::to_string(pidOf(second));
  ASSERT_TRUE(waitForService(secondName));
  for (const std::string& service : {std::string("QVR"), secondName}) {
    auto lines = ask(service, {"LOGON /S Sample /U CLERK1 /P clerk1", "OPEN_FOLDER /F Invoices",
                               "SET_FIELD_DATA /F Account /O LK /1 A-10%", "SEARCH_FOLDER", "OPEN_DOC /N 0"});
    ASSERT_EQ(lines.size(), 5u) << service;
    EXPECT_EQ(lines[4].substr(0, 2), "0 ") << service << ": " << lines[4];
  }
  // Each open document keeps its data file.
  EXPECT_EQ(tempFilesIn(root_ / "data").size(), 2u);

  char firstPid[16];
  std::snprintf(firstPid, sizeof firstPid, "-%x.", static_cast<unsigned>(pidOf(first)));
  kill(pidOf(first), SIGKILL);
  EXPECT_TRUE(waitForExit(first).has_value());
  ask(secondName, {"EXIT"});
  const std::optional<int> exit = waitForExit(second);
  ASSERT_TRUE(exit.has_value());
  EXPECT_EQ(*exit, 0);
  const auto left = tempFilesIn(root_ / "data");
  ASSERT_EQ(left.size(), 1u);
  EXPECT_NE(left[0].find(firstPid), std::string::npos) << left[0];

  // The killed client's name is free again for the next one.
  const size_t third = startClient({"/V", "/I", "1"});
  ASSERT_TRUE(waitForService("QVR"));
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
  // Its service answers before the start-up logo is gone: EXIT then ends the
  // logo's own loop first.
  ask("QVR", {"EXIT"});
  const std::optional<int> thirdExit = waitForExit(third);
  ASSERT_TRUE(thirdExit.has_value());
  EXPECT_EQ(*thirdExit, 0);
}

// The session's end (SIGTERM) while the logon dialog waits for the user, be
// it the dialog of the start or the one a refused DDE logon without /R
// opened: the dialog goes, the client ends through its close sequence (the
// frame's settings written) with status 0 and leaves no temporary file.
TEST_F(ClientProcessTest, EndSignalInTheLogonDialogEndsTheClientCleanly) {
  ostrell::Registry user(ostrell::Hive::User);
  const std::string preferences = "Software\\Norvane\\Ostrell32\\Client\\Preferences";
  ASSERT_TRUE(user.writeString(preferences, "SHOWLOGO", "0").ok());
  struct Case {
    const char* name;
    std::vector<std::string> switches;
    const char* ddeLogon;
  } cases[] = {
      {"logon dialog of the start", {}, nullptr},
      {"logon dialog of a refused DDE logon", {"/V", "/I", "1"}, "LOGON /S Sample /U CLERK1 /P wrong"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    user.deleteValue(preferences, "SHOWTOOLBAR");
    const size_t client = startClient(c.switches);
    std::optional<ostrell::os::Process> logon;
    if (c.ddeLogon != nullptr) {
      ASSERT_TRUE(waitForService("QVR"));
      logon = ostrell::os::Process::start(
          {ostrell::test::buildProgram("qvrdde", true), "-t", "60000", "QVR", "QVR", "request", c.ddeLogon});
      ASSERT_TRUE(logon.has_value());
    }
    // The frame and the dialog over it.
    bool dialogShown = false;
    for (auto until = Clock::now() + std::chrono::seconds(60); !dialogShown && Clock::now() < until;) {
      dialogShown = shownWindowsOf(pidOf(client)) >= 2;
      if (!dialogShown) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(dialogShown) << "the logon dialog never showed";
    kill(pidOf(client), SIGTERM);
    const std::optional<int> exit = waitForExit(client);
    // The tool waits no longer for an answer (a zombie ignores the signal).
    if (logon) kill(logon->pid(), SIGKILL);
    logon.reset();
    ASSERT_TRUE(exit.has_value()) << "the client did not end";
    EXPECT_EQ(*exit, 0);
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
    EXPECT_EQ(user.readString(preferences, "SHOWTOOLBAR").value_or("<none>"), "1");
  }
}

}  // namespace
