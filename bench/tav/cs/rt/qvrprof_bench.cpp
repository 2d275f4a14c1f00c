// Ini lookup and edit on tables of the size of a large local user table
// (10,000 sections, about 1 MB) and twice that, to show that the work grows
// no faster than the table.
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include <benchmark/benchmark.h>
#include <unistd.h>

#include "bench/support/bench_run.h"
#include "tav/cs/rt/qvrprof.h"

namespace {

// Numbers start at 100000 so that each stays six digits wide up to 900,000 sections. Every section
// then takes 104 bytes, and the text grows in exact proportion to the count: 10,000 sections give
// 1,040,000 bytes.
std::string userTable(int sections) {
  std::string text;
  for (int i = 0; i < sections; ++i) {
    std::string n = std::to_string(100000 + i);
    text += "[USER" + n + "]\nUID=" + n + "\nPASSWD=\"Xa9kQ2mPz0LwE\"\nADMIN=0\nPID=" + n +
            "\nDESC=\"Account of user number " + n + "\"\n\n";
  }
  return text;
}

// Must use the same base as userTable: 10,000 sections end at USER109999. With another base the
// benchmarks would time a search for a section that isn't there.
std::string lastSection(int sections) { return "USER" + std::to_string(100000 + sections - 1); }

void BM_IniLookupLastSection(benchmark::State& state) {
  int sections = static_cast<int>(state.range(0));
  std::string text = userTable(sections);
  std::string section = lastSection(sections);
  char out[256];
  for (auto _ : state) {
    uint32_t n = QvrProf_GetStringFromText(section.c_str(), "PID", "", out, sizeof out, text.c_str());
    benchmark::DoNotOptimize(n);
  }
  state.counters["bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_IniLookupLastSection)->Arg(10000)->Arg(20000)->Unit(benchmark::kMicrosecond);

void BM_IniEditLastSection(benchmark::State& state) {
  int sections = static_cast<int>(state.range(0));
  // strdup allocates with malloc, which matches the std::free below. The edit gets the pointer's
  // address, so whatever text holds after the loop is what is freed.
  QvrIniText text = strdup(userTable(sections).c_str());
  std::string section = lastSection(sections);
  int i = 0;
  for (auto _ : state) {
    // The table starts with ADMIN=0 and the first pass writes 1, then 0, 1 and so on, so each call
    // changes the value while its length stays one character.
    int rc = QvrProf_SetStringInText(section.c_str(), "ADMIN", (++i % 2) ? "1" : "0", &text);
    benchmark::DoNotOptimize(rc);
  }
  std::free(text);
}
BENCHMARK(BM_IniEditLastSection)->Arg(10000)->Arg(20000)->Unit(benchmark::kMicrosecond);

// Adding a section at the end and deleting it again: the text grows and shrinks.
void BM_IniAddAndDeleteSection(benchmark::State& state) {
  int sections = static_cast<int>(state.range(0));
  QvrIniText text = strdup(userTable(sections).c_str());
  for (auto _ : state) {
    // Add and delete are timed as a pair, and the delete lets the next pass add a new section
    // again.
    QvrProf_SetStringInText("NEWUSER", "UID", "1", &text);
    QvrProf_SetStringInText("NEWUSER", nullptr, nullptr, &text);
  }
  std::free(text);
}
BENCHMARK(BM_IniAddAndDeleteSection)->Arg(10000)->Arg(20000)->Unit(benchmark::kMicrosecond);

class TableFile {
 public:
  explicit TableFile(int sections) {
    std::string templ = (std::filesystem::temp_directory_path() / "ostrell-bench-XXXXXX").string();
    // mkdtemp overwrites the X's in place, so templ holds the real folder name only after this
    // call.
    if (mkdtemp(templ.data()) == nullptr) std::abort();
    dir_ = templ;
    path_ = (dir_ / "users.tbl").string();
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before a benchmark uses it.
    std::ofstream(path_, std::ios::binary) << userTable(sections);
  }
  // Removes the whole folder, including anything else left beside the table.
  ~TableFile() { std::filesystem::remove_all(dir_); }
  const char* path() const { return path_.c_str(); }

 private:
  std::filesystem::path dir_;
  std::string path_;
};

void BM_IniFileLookup(benchmark::State& state) {
  int sections = static_cast<int>(state.range(0));
  TableFile file(sections);
  std::string section = lastSection(sections);
  char out[256];
  for (auto _ : state) benchmark::DoNotOptimize(QvrProf_GetString(section.c_str(), "PID", "", out, sizeof out, file.path()));
}
BENCHMARK(BM_IniFileLookup)->Arg(10000)->Arg(20000)->Unit(benchmark::kMicrosecond);

// A locked, written-through-a-new-file edit, fsync included.
void BM_IniFileWrite(benchmark::State& state) {
  int sections = static_cast<int>(state.range(0));
  TableFile file(sections);
  std::string section = lastSection(sections);
  int i = 0;
  for (auto _ : state)
    benchmark::DoNotOptimize(QvrProf_WriteString(section.c_str(), "ADMIN", (++i % 2) ? "1" : "0", file.path()));
}
BENCHMARK(BM_IniFileWrite)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace
