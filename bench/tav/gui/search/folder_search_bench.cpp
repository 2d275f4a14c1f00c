// A folder search of 100,000 hits with five display fields in a fixture
// local archive, measured two ways in the same iteration:
//   window_ms  the Search button of the real folder window, from the press
//              until the last row is listed (the worker searches, the GUI
//              thread waits, handles the hand-over messages and paints);
//   direct_ms  QvrCs_SearchFolder with the same criteria on one thread into
//              a batch callback that only counts;
//   ratio      window_ms / direct_ms (goal: at most 1.2);
//   stall_ms   the longest gap between two passes of the GUI event loop
//              during the window's search, stamped by a 1 ms timer (goal:
//              under 50);
//   drains, repaints  hand-over messages handled and list repaints asked
//              for by them (goal: at most one per drain);
//   window_cpu_ms, direct_cpu_ms  processor time of the whole process (all
//              threads) for each, steadier than the clock on a busy machine;
//   first_*, second_*  the two searches each way before the measured ones
//              (the first window search also paints the window for the
//              first time, and the workers' memory grows to the list's size);
//              run the busy variant alone (--benchmark_filter=Busy) to have
//              the first searches of the process beside the spinners;
//   longest_*  the longest turn of all those searches, first ones included,
//              and what filled it by the scheduler's own account: the GUI
//              thread's time on a core (gui_run) and waiting for one
//              (gui_queued), and the display server's (display_run,
//              display_queued); the rest of the turn the GUI thread slept,
//              mostly waiting for the display server's replies;
//   *_median_ms, median_ratio  the medians of the five measured rounds.
// The scaling run halves the hits five times (50,000 down to 3,125) with a
// longer account prefix: the accounts of the first half of the invoices
// begin "X-1", of the first quarter "X-11", and so on.
// The busy run repeats the 100,000 hits while as many other processes as
// this one may use cores spin beside it, so that the GUI thread, the worker
// and the spinners contend for every core: the stall goal holds there too.
// The window goes to a private display that the program starts itself.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/init.h>
#include <wx/modalhook.h>
#include <wx/timer.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/bench_run.h"
#include "bench/support/private_display.h"
#include "tests/support/build_tree.h"
#include "platform/registry/registry.h"
#include "platform/ui/assertions.h"
#include "platform/ui/message_box.h"
#include "platform/ui/wait.h"
#include "tav/cs/api/qvrcs_folder.h"
#include "tav/cs/api/qvrcs_hits.h"
#include "tav/cs/api/qvrcs_logon.h"
#include "tav/cs/api/qvrcs_search.h"
#include "tav/gui/app/app.h"
#include "tav/gui/app/connect.h"
#include "tav/gui/frame/commands.h"
#include "tav/gui/folder/criteria_controls.h"
#include "tav/gui/folder/doc_list.h"
#include "tav/gui/env/env.h"
#include "tav/gui/folder/folder_window.h"
#include "tav/gui/frame/frame_commands.h"
#include "tav/gui/env/globals.h"
#include "tav/gui/env/logon.h"
#include "tav/gui/frame/mainframe.h"
#include "tav/gui/env/profile.h"
#include "tav/gui/env/servers.h"
#include "tav/gui/env/switch.h"
#include "tav/gui/env/text.h"
#include "tests/support/archive/archive_builder.h"
#include "tests/support/archive/index_load.h"

namespace {

namespace archive = ostrell::test::archive;
using Clock = std::chrono::steady_clock;

constexpr int kHits = 100000;
constexpr int kHalvings = 5;

// "X-" and one '1' for every halving of the invoices that holds invoice i.
std::string accountPrefix(int i) {
  std::string prefix = "X-";
  for (int k = 1; k <= kHalvings && i < (kHits >> k); ++k) prefix += '1';
  return prefix;
}

// The criterion that finds kHits >> halvings invoices.
std::string accountPattern(int halvings) { return "X-" + std::string(static_cast<size_t>(halvings), '1') + "%"; }
constexpr const char* kFolder = "Bench invoices";
constexpr const char* kServer = "Local Archive";

archive::FolderFieldDef field(const char* name, char type, char qual, int16_t map, int order) {
  archive::FolderFieldDef f;
  f.name = f.description = name;
  f.type = type;
  f.qual = qual;
  f.maps = {{map, -1}};
  f.use.queryOrder = order;
  f.use.dsplOrder = order;
  f.use.ops = 1 | 256;
  f.use.defOp = 1;
  if (qual == 'D') {
    f.use.min = "0";
    f.use.max = "65535";
  } else if (type == 'I' || type == 'N') {
    f.use.min = "0";
    f.use.max = "99999999";
  }
  return f;
}

archive::ArchiveModel model() {
  archive::ArchiveModel m = archive::standardArchive();
  m.appGroups[0].fields[0].mask |= 0x1;
  archive::FolderDef f;
  f.fid = 7301;
  f.name = kFolder;
  f.description = "A hundred thousand invoices";
  f.agids = {5001};
  f.fields = {field("Account", 'S', 'B', 0, 1), field("Customer", 'I', 'B', 1, 2), field("Amount", 'D', 'B', 2, 3),
              field("Date", 'N', 'D', 3, 4), field("App id", 'S', 'B', 5, 5)};
  f.apps = {{5001, {6001, 6002}}};
  f.perms = {{0, 1, -1}, {1, 0xEF, -1}};
  m.folders.push_back(f);
  for (int i = 0; i < kHits; ++i) {
    archive::DocumentDef d;
    d.agid = 5001;
    d.aid = 6001;
    d.objectName = "3FAA";
    char account[16], customer[16], amount[16], date[16];
    std::snprintf(account, sizeof account, "%s0%06d", accountPrefix(i).c_str(), i);
    std::snprintf(customer, sizeof customer, "%d", 100000 + i);
    std::snprintf(amount, sizeof amount, "%d.25", i % 5000);
    std::snprintf(date, sizeof date, "%d", 19100 + i % 50);
    d.values = {account, customer, amount, date, "1641600000", "INVTXT"};
    d.data = "1INVOICE\n";
    d.comp = 'O';
    m.documents.push_back(d);
  }
  return m;
}

class BenchApp : public wxApp {
 public:
  bool OnInit() override { return true; }
};

// A thread's time on a core and runnable waiting for one, in ms, as the
// scheduler counts them (a schedstat file of /proc).
struct CoreTimes {
  double run = 0, queued = 0;
  CoreTimes operator-(const CoreTimes& o) const { return {run - o.run, queued - o.queued}; }
};

class SchedStat {
 public:
  explicit SchedStat(const std::string& path) : fd_(path.empty() ? -1 : open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
  ~SchedStat() {
    if (fd_ >= 0) close(fd_);
  }
  SchedStat(const SchedStat&) = delete;
  SchedStat& operator=(const SchedStat&) = delete;
  CoreTimes read() const {
    char text[96];
    const ssize_t n = fd_ >= 0 ? pread(fd_, text, sizeof text - 1, 0) : -1;
    if (n <= 0) return {};
    text[n] = '\0';
    unsigned long long run = 0, queued = 0;
    if (std::sscanf(text, "%llu %llu", &run, &queued) != 2) return {};
    return {run / 1e6, queued / 1e6};
  }

 private:
  int fd_;
};

// The display server the program started: its child of that name.
std::string displaySchedPath() {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string pid = entry.path().filename().string();
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
    FILE* f = std::fopen((entry.path() / "stat").c_str(), "r");
    if (f == nullptr) continue;
    char name[32] = {};
    char state = 0;
    int self = 0, parent = 0;
    const bool child = std::fscanf(f, "%d (%31[^)]) %c %d", &self, name, &state, &parent) == 4 &&
                       parent == getpid() && std::strcmp(name, "Xvfb") == 0;
    std::fclose(f);
    if (child) return (entry.path() / "schedstat").string();
  }
  return {};
}

// One turn of the event loop and what filled it.
struct Turn {
  double ms = 0;
  CoreTimes gui, display;
};

// Stamps every pass of the event loop; the longest gap is the worst stall.
class LoopStamp : public wxTimer {
 public:
  LoopStamp()
      : gui_("/proc/self/task/" + std::to_string(gettid()) + "/schedstat"), display_(displaySchedPath()) {}
  void Notify() override {
    const Clock::time_point now = Clock::now();
    const CoreTimes gui = gui_.read(), display = display_.read();
    const double ms = std::chrono::duration<double, std::milli>(now - last_).count();
    if (ms > most_.ms) most_ = {ms, gui - lastGui_, display - lastDisplay_};
    last_ = now;
    lastGui_ = gui;
    lastDisplay_ = display;
  }
  void begin() {
    last_ = Clock::now();
    lastGui_ = gui_.read();
    lastDisplay_ = display_.read();
    most_ = {};
    Start(1);
  }
  Turn end() {
    Stop();
    Notify();
    return most_;
  }

 private:
  SchedStat gui_, display_;
  Clock::time_point last_{};
  CoreTimes lastGui_, lastDisplay_;
  Turn most_;
};

// No dialog may wait for a user that is not there.
class NoModal : public wxModalDialogHook {
 protected:
  int Enter(wxDialog* dialog) override {
    std::fprintf(stderr, "a modal dialog was answered Cancel: %s\n", dialog->GetTitle().utf8_str().data());
    return wxID_CANCEL;
  }
  void Exit(wxDialog*) override {}
};

void reportAssert(const wxString& file, int line, const wxString&, const wxString& cond, const wxString& msg) {
  if (ostrell::ui::isHarmlessAssertion(file, cond, msg)) return;
  std::fprintf(stderr, "wx check failed: %s:%d %s %s\n", file.utf8_str().data(), line, cond.utf8_str().data(),
               msg.utf8_str().data());
}

NoModal gNoModal;
std::filesystem::path gRoot;
CFolderDlg* gWindow = nullptr;
int gDrains = 0;

bool setUp() {
  std::string templText = (std::filesystem::temp_directory_path() / "ostrell-search-bench-XXXXXX").string();
  char* templ = templText.data();
  if (mkdtemp(templ) == nullptr) return false;
  gRoot = templ;
  for (const char* d : {"user", "machine", "home"}) std::filesystem::create_directories(gRoot / d);
  setenv("OSTRELL_USER_SETTINGS", (gRoot / "user").c_str(), 1);
  setenv("OSTRELL_MACHINE_SETTINGS", (gRoot / "machine").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (gRoot / "home" / ".config").c_str(), 1);
  setenv("HOME", (gRoot / "home").c_str(), 1);
  setenv("OSTRELL_INSTALL_DIR", (ostrell::test::buildTree() / "bin").c_str(), 1);

  wxSetAssertHandler(reportAssert);
  wxApp::SetInstance(new BenchApp);
  static int argc = 1;
  static char name[] = "folder-search-bench";
  static char* argv[] = {name, nullptr};
  if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit()) return false;
  gNoModal.Register();
  Clock::time_point built = Clock::now();
  ostrell::ui::ScriptedAnswers quiet;
  char program[] = "qvrgui32";
  char* args[] = {program, nullptr};
  GuiSetCommandLine(1, args);
  if (!GuiInitClientEnvironment('C')) return false;
  std::memset(&ClientSwitches, 0, sizeof ClientSwitches);

  std::fprintf(stderr, "building an archive of %d invoices...\n", kHits);
  archive::ArchiveBuilder builder(model());
  const std::string root = (gRoot / "archive").string();
  builder.write(root);
  builder.writeClient(gRoot / "client");
  if (!archive::loadIndexRows(builder.model(), root).empty()) return false;
  std::fprintf(stderr, "archive built in %.1f s\n", std::chrono::duration<double>(Clock::now() - built).count());
  ostrell::Registry machine(ostrell::Hive::Machine);
  if (!machine.writeString(GuiSettingsKey({"Common", "Paths"}), "QVR", (gRoot / "client").string()).ok())
    return false;
  const std::string section = GuiServerSection(kServer);
  GuiWriteProfileEntry(section.c_str(), "HOST", kServer, true);
  GuiWriteProfileEntry(section.c_str(), "PROTOCOL", "1", true);
  GuiWriteProfileEntry(section.c_str(), "DIRECTORY", root.c_str(), true);
  GuiWriteProfileEntry(section.c_str(), "UNIFIED", "0", true);
  GuiWriteProfileEntry("Servers", "SERVERS", kServer, true);

  auto* frame = new CMainFrame;
  if (!frame->Create("Ostrell Client")) return false;
  frame->SetSize(1200, 800);
  frame->Show();
  GuiInstallFrameCommandHooks();
  GuiRegisterCsHooks();
  GuiCopyText(ClientSwitches.server, sizeof ClientSwitches.server, kServer);
  GuiCopyText(ClientSwitches.userId, sizeof ClientSwitches.userId, archive::kAdminUser);
  GuiCopyText(ClientSwitches.password, sizeof ClientSwitches.password, archive::kAdminPassword);
  ClientSwitches.serverSeen = ClientSwitches.userIdSeen = ClientSwitches.passwordSeen = 1;
  if (!GuiRunLogonDialog(frame) || GuiLogon().session == nullptr) return false;
  ClientSwitches.noAutoLogon = 1;

  QvrFolder* folder = nullptr;
  if (QvrCs_OpenFolder(GuiLogon().session, kFolder, &folder).severity != 0 || folder == nullptr) return false;
  if (!GuiFrameCommandHooksTable().createFolderWindow(folder)) return false;
  gWindow = CFolderDlg::FromFolder(folder);
  if (gWindow == nullptr) return false;
  gWindow->Bind(wxEVT_THREAD, [](wxThreadEvent& event) {
    if (event.GetId() == kGuiMsgHitBatch) ++gDrains;
    event.Skip();
  });
  GuiCriteriaRow* account = gWindow->RowOfField(0);
  if (account == nullptr) return false;
  gWindow->ApplyOperator(*account, QVR_OP_LIKE);
  wxTheApp->ProcessPendingEvents();
  // The user sees the window before searching in it: the event loop runs a
  // moment, so that it is mapped and painted before the first search.
  ostrell::ui::runCancelableWait([] { std::this_thread::sleep_for(std::chrono::milliseconds(500)); }, {});
  return true;
}

double processCpuMs() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

uint8_t countOnly(QvrFolder*, QvrHit*, int32_t, int32_t, int32_t) { return 1; }

// One search each way; the times and what the window's search saw.
struct Round {
  double windowMs = 0, directMs = 0, windowCpu = 0, directCpu = 0;
  Turn stall;
  long repaints = 0;
  int drains = 0, listed = 0;
  bool failed = false;
};

Round searchBothWays(const std::string& pattern) {
  Round r;
  QvrFolder* folder = gWindow->Folder();
  // The direct search frees the hits the list shows: it holds them first.
  gWindow->DocList()->HoldRows(true);
  QvrCriterion& c = folder->criteria[folder->queryOrder[0]];
  std::string value = pattern;
  c.op = QVR_OP_LIKE;
  c.value1 = value.data();
  int32_t errorAt[2] = {0, 0};
  double cpu0 = processCpuMs();
  Clock::time_point t0 = Clock::now();
  QvrResult result = QvrCs_SearchFolder(GuiLogon().session, folder, 0, 0, nullptr, &countOnly, nullptr, errorAt);
  r.directMs = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  r.directCpu = processCpuMs() - cpu0;
  r.failed = result.severity > QVR_SEV_NOTICE;

  LoopStamp stamp;
  const long repaintsBefore = gWindow->DocList()->RowRepaints();
  gDrains = 0;
  ostrell::ui::ScriptedAnswers quiet;
  stamp.begin();
  cpu0 = processCpuMs();
  t0 = Clock::now();
  wxCommandEvent press(wxEVT_BUTTON, gui_ids::kControlSearch);
  gWindow->GetEventHandler()->ProcessEvent(press);
  r.windowMs = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  r.windowCpu = processCpuMs() - cpu0;
  r.stall = stamp.end();
  r.repaints = gWindow->DocList()->RowRepaints() - repaintsBefore;
  r.drains = gDrains;
  r.listed = gWindow->DocList()->GetRowCount();
  wxTheApp->ProcessPendingEvents();
  return r;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}

// Processes that spin until they are let go, one for each core this
// process may run on. They are spawned, not forked, so that this process's
// memory is not marked copy-on-write behind the search; each also stops
// when this process is gone, however it ends.
class Spinners {
 public:
  Spinners() {
    cpu_set_t cores;
    CPU_ZERO(&cores);
    const int count = sched_getaffinity(0, sizeof cores, &cores) == 0 ? CPU_COUNT(&cores) : 1;
    char sh[] = "sh", dashC[] = "-c", loop[] = "while kill -0 $PPID 2>/dev/null; do :; done";
    char* args[] = {sh, dashC, loop, nullptr};
    for (int i = 0; i < count; ++i) {
      pid_t child = 0;
      if (posix_spawn(&child, "/bin/sh", nullptr, nullptr, args, environ) == 0) children_.push_back(child);
    }
  }
  ~Spinners() {
    for (const pid_t child : children_) kill(child, SIGKILL);
    for (const pid_t child : children_) waitpid(child, nullptr, 0);
  }
  int count() const { return static_cast<int>(children_.size()); }

 private:
  std::vector<pid_t> children_;
};

void searchRounds(benchmark::State& state, int halvings, int spinners);

void BM_FolderSearch(benchmark::State& state) { searchRounds(state, static_cast<int>(state.range(0)), 0); }

void BM_FolderSearchBusy(benchmark::State& state) {
  Spinners busy;
  searchRounds(state, 0, busy.count());
}

void searchRounds(benchmark::State& state, int halvings, int spinners) {
  if (gWindow == nullptr) {
    state.SkipWithError("no folder window");
    return;
  }
  const std::string pattern = accountPattern(halvings);
  GuiCriteriaRow* account = gWindow->RowOfField(0);
  CFolderDlg::SetValueText(account->first, pattern.c_str());
  wxTheApp->ProcessPendingEvents();
  // A user's typing is painted before the Search button can be pressed: the
  // event loop runs a moment, so the first search does not paint the text.
  ostrell::ui::runCancelableWait([] { std::this_thread::sleep_for(std::chrono::milliseconds(100)); }, {});
  // The first searches of the process also pay for the window's first
  // paints and for the worker's memory growing to the size of the list:
  // they are reported on their own, and the measured ones come after them.
  const Round first = searchBothWays(pattern);
  const Round second = searchBothWays(pattern);
  Round sum;
  Turn longest = first.stall.ms >= second.stall.ms ? first.stall : second.stall;
  std::vector<double> windowMs, directMs;
  for (auto _ : state) {
    const Round r = searchBothWays(pattern);
    if (r.failed) state.SkipWithError("the direct search failed");
    if (r.listed != kHits >> halvings) state.SkipWithError("the window listed another number of hits");
    windowMs.push_back(r.windowMs);
    directMs.push_back(r.directMs);
    sum.windowMs += r.windowMs;
    sum.directMs += r.directMs;
    sum.windowCpu += r.windowCpu;
    sum.directCpu += r.directCpu;
    sum.stall.ms = std::max(sum.stall.ms, r.stall.ms);
    if (r.stall.ms > longest.ms) longest = r.stall;
    sum.repaints += r.repaints;
    sum.drains += r.drains;
    sum.listed = r.listed;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["window_ms"] = sum.windowMs / n;
  state.counters["direct_ms"] = sum.directMs / n;
  state.counters["ratio"] = sum.directMs > 0 ? sum.windowMs / sum.directMs : 0;
  state.counters["window_median_ms"] = median(windowMs);
  state.counters["direct_median_ms"] = median(directMs);
  state.counters["median_ratio"] = median(directMs) > 0 ? median(windowMs) / median(directMs) : 0;
  state.counters["stall_ms"] = sum.stall.ms;
  state.counters["window_cpu_ms"] = sum.windowCpu / n;
  state.counters["direct_cpu_ms"] = sum.directCpu / n;
  state.counters["drains"] = sum.drains / n;
  state.counters["repaints"] = static_cast<double>(sum.repaints) / n;
  state.counters["listed"] = sum.listed;
  state.counters["first_window_ms"] = first.windowMs;
  state.counters["first_direct_ms"] = first.directMs;
  state.counters["second_window_ms"] = second.windowMs;
  state.counters["second_direct_ms"] = second.directMs;
  state.counters["first_stall_ms"] = first.stall.ms;
  state.counters["second_stall_ms"] = second.stall.ms;
  state.counters["longest_ms"] = longest.ms;
  state.counters["longest_gui_run_ms"] = longest.gui.run;
  state.counters["longest_gui_queued_ms"] = longest.gui.queued;
  state.counters["longest_display_run_ms"] = longest.display.run;
  state.counters["longest_display_queued_ms"] = longest.display.queued;
  if (spinners > 0) state.counters["busy_processes"] = spinners;
}
// The headline's 100,000 hits first, then the five halvings.
BENCHMARK(BM_FolderSearch)->Unit(benchmark::kMillisecond)->Iterations(5)->DenseRange(0, kHalvings);
BENCHMARK(BM_FolderSearchBusy)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (!setUp()) std::fprintf(stderr, "the folder window could not be set up\n");
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  {
    ostrell::ui::ScriptedAnswers quiet;
    if (GuiLogon().session != nullptr) GuiCloseAllAndLogoff();
    GuiLogoffAndFreeServers();
  }
  if (wxTheApp != nullptr) {
    if (CMainFrame* frame = GuiMainFrame()) frame->Destroy();
    wxTheApp->ProcessPendingEvents();
    wxTheApp->ProcessIdle();
    wxEntryCleanup();
  }
  std::error_code ec;
  std::filesystem::remove_all(gRoot, ec);
  return 0;
}
