// The document search over line data: DOCSRCH on a 2,000-page report whose
// text stands on the last page, against grep -F -c of the same file in the
// same run (goal: within 2 times, reading and converting included), and the
// scaling run over reports of 500 to 16,000 pages (five doublings); five
// repetitions give the medians. Also what loading the exit costs per call on
// a one-page document.
#include <dlfcn.h>
#include <spawn.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <benchmark/benchmark.h>

#include "bench/support/bench_run.h"
#include "tests/support/build_tree.h"
#include "docsearch/docsrch.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr const char* kText = "NEEDLE IN THE LAST PAGE";
constexpr const char* kOptions = "[@_FIXED_@]\nCC=NONE\nRECFM=D\nCDPG=850\n";

// A report of `pages` pages whose last page holds the text.
void writeReport(const fs::path& path, int pages) {
  std::ofstream out(path, std::ios::binary);
  for (int page = 1; page <= pages; ++page) {
    if (page > 1) out << '\f';
    for (int line = 1; line <= 60; ++line) {
      out << "ACCOUNT " << 100000 + page << "  LINE " << line
          << "  AMOUNT 1234.56  DESCRIPTION OF THE CHARGE ON THIS STATEMENT LINE\n";
    }
    if (page == pages) out << kText << "\n";
  }
}

struct Files {
  fs::path folder, report, onePage;
  UconvServices* services = nullptr;
  Files() {
    setlocale(LC_ALL, "C.UTF-8");
    const std::string binFolder = (ostrell::test::buildTree() / "bin").string();
    setenv("OSTRELL_INSTALL_DIR", (binFolder + "/").c_str(), 1);
    folder = fs::temp_directory_path() / ("docsearch-bench-" + std::to_string(getpid()));
    fs::create_directories(folder);
    report = folder / "report.txt";
    writeReport(report, 2000);
    std::ofstream one(onePage = folder / "one.txt", std::ios::binary);
    one << "ACCOUNT 1\n" << kText << "\n";
    one.close();
    Uconv_OpenServices(&services, binFolder.c_str());
  }
  ~Files() {
    Uconv_CloseServices(services);
    fs::remove_all(folder);
  }
  // The report of the scaling run with `pages` pages, made once.
  fs::path scaled(int pages) {
    const fs::path path = folder / ("report-" + std::to_string(pages) + ".txt");
    if (!fs::exists(path)) writeReport(path, pages);
    return path;
  }
};

Files& files() {
  static Files f;
  return f;
}

int runSearch(const fs::path& path) {
  QvrAppGroupInfo group{};
  QvrAppInfo app{};
  app.docType = 'L';
  std::string options = kOptions;
  app.options = options.data();
  std::string text = kText;
  QvrTextSearchTerm term{DOCSRCH_NO_FIELD, text.data(), nullptr};
  int hit = 0;
  ostrell::docsearch::docSearch(files().services, &group, &app, &term, path.c_str(), &hit);
  return hit;
}

// grep -F -c of the file, its output thrown away; false when it failed.
bool runGrep(const std::string& report) {
    char grep[] = "grep";
    char f[] = "-F";
    char c[] = "-c";
    std::string text = kText;
    std::string path = report;
    char* argv[] = {grep, f, c, text.data(), path.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, "grep", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return false;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double secondsOf(const std::function<void()>& run) {
  const auto start = std::chrono::steady_clock::now();
  run();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Both in turn in every iteration, so the ratio compares runs under the same
// load. range(0): the pages of the report.
void BM_DocSrchLineData(benchmark::State& state) {
  const int pages = static_cast<int>(state.range(0));
  const fs::path report = pages == 2000 ? files().report : files().scaled(pages);
  double search = 0, grep = 0;
  for (auto _ : state) {
    int hit = 0;
    search += secondsOf([&] { hit = runSearch(report); });
    if (hit != 1) state.SkipWithError("the text was not found");
    bool found = false;
    state.PauseTiming();
    grep += secondsOf([&] { found = runGrep(report.string()); });
    state.ResumeTiming();
    if (!found) state.SkipWithError("grep did not find the text");
  }
  state.counters["pages/s"] = benchmark::Counter(static_cast<double>(pages) * static_cast<double>(state.iterations()),
                                                 benchmark::Counter::kIsRate);
  state.counters["grep ms"] = 1000.0 * grep / static_cast<double>(state.iterations());
  state.counters["x grep"] = grep > 0 ? search / grep : 0;
}

// The binding's road: load the library, take DOCSRCH, call it, free it.
void BM_LoadExitPerCallOnePage(benchmark::State& state) {
  const std::string library = (ostrell::test::buildTree() / "bin" / "qvrusdoc.so").string();
  const std::string path = files().onePage.string();
  for (auto _ : state) {
    void* module = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    auto* entry = module != nullptr ? reinterpret_cast<decltype(&ostrell::docsearch::docSearch)>(dlsym(module, "DOCSRCH"))
                                    : nullptr;
    if (entry == nullptr) {
      state.SkipWithError("qvrusdoc.so cannot be loaded");
      break;
    }
    QvrAppGroupInfo group{};
    QvrAppInfo app{};
    app.docType = 'L';
    std::string options = kOptions;
    app.options = options.data();
    std::string text = kText;
    QvrTextSearchTerm term{DOCSRCH_NO_FIELD, text.data(), nullptr};
    int hit = 0;
    entry(files().services, &group, &app, &term, path.c_str(), &hit);
    dlclose(module);
    if (hit != 1) state.SkipWithError("the text was not found");
  }
}

void BM_SearchOnePageWithoutLoading(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(runSearch(files().onePage));
}

// The 2,000-page report first, then the scaling run.
BENCHMARK(BM_DocSrchLineData)
    ->Arg(2000)
    ->Arg(500)
    ->Arg(1000)
    ->Arg(4000)
    ->Arg(8000)
    ->Arg(16000)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_LoadExitPerCallOnePage)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SearchOnePageWithoutLoading)->Unit(benchmark::kMicrosecond);

}  // namespace
