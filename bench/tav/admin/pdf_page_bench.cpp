// The PDF page window's dump reader on the dump of a generated 2,000-page
// PDF: the page index (OpenDump without a page limit) and then every page's
// words loaded, against reading the same file line by line with fgets into a
// list of lines, in the same run. The ratio benchmark reports both ratios.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <list>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "bench/support/bench_run.h"
#include "pdfindex/pdf_tools.h"
#include "tav/admin/pdf_page_text.h"
#include "tests/support/pdf/text_pdf.h"

namespace {

namespace fs = std::filesystem;
constexpr int kPages = 2000;

struct DumpCorpus {
  fs::path folder;
  std::string dump;
  DumpCorpus() {
    std::string templ = (fs::temp_directory_path() / "ostrell-pdfpage-XXXXXX").string();
    if (mkdtemp(templ.data()) == nullptr) std::abort();
    folder = templ;
    const std::string pdf = (folder / "sample.pdf").string();
    dump = (folder / "sample.dmp").string();
    std::vector<ostrell::test::PdfPageTexts> pages;
    for (int p = 0; p < kPages; ++p) {
      ostrell::test::PdfPageTexts page = {{72, 72, "STATEMENT"}, {72, 110, "ACCOUNT"}, {160, 110, std::to_string(p)}};
      for (int line = 0; line < 30; ++line)
        page.push_back({72, 140.0 + 18 * line,
                        "Item " + std::to_string(line) + " posted on page " + std::to_string(p) + " amount 1,234.56"});
      pages.push_back(std::move(page));
    }
    ostrell::test::writeTextPdf(pdf, pages);
    std::vector<std::string> args = {"qvrpdump", "-f", pdf, "-o", dump};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    // The tool reports on the standard output, which the results need.
    std::fflush(stdout);
    const int saved = dup(STDOUT_FILENO);
    const int devNull = open("/dev/null", O_WRONLY);
    dup2(devNull, STDOUT_FILENO);
    const int code = ostrell::pdf::runDump(static_cast<int>(argv.size()), argv.data());
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    close(devNull);
    if (code != 0) std::abort();
  }
  ~DumpCorpus() {
    std::error_code ec;
    fs::remove_all(folder, ec);
  }
};

const DumpCorpus& corpus() {
  static const DumpCorpus c;
  return c;
}

size_t plainRead(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "r");
  if (f == nullptr) std::abort();
  std::list<std::string> lines;
  char buffer[1000];
  while (std::fgets(buffer, sizeof buffer, f) != nullptr) lines.emplace_back(buffer);
  std::fclose(f);
  return lines.size();
}

int openIndex(PdfPageText& reader) {
  if (!reader.OpenDump(corpus().dump, 0, nullptr, nullptr, 0)) std::abort();
  return reader.GetPageCount();
}

size_t loadEveryPage(PdfPageText& reader) {
  size_t words = 0;
  for (int p = 0; p < reader.GetPageCount(); ++p) {
    reader.LoadPage(p, 0);
    words += reader.Words().size();
  }
  return words;
}

void BM_PlainLines(benchmark::State& state) {
  plainRead(corpus().dump);  // the corpus is made, and the heap grown, before the clock runs
  for (auto _ : state) benchmark::DoNotOptimize(plainRead(corpus().dump));
}
BENCHMARK(BM_PlainLines)->Unit(benchmark::kMillisecond);

void BM_OpenDump(benchmark::State& state) {
  for (auto _ : state) {
    PdfPageText reader;
    benchmark::DoNotOptimize(openIndex(reader));
  }
}
BENCHMARK(BM_OpenDump)->Unit(benchmark::kMillisecond);

void BM_OpenAndLoadEveryPage(benchmark::State& state) {
  size_t words = 0;
  for (auto _ : state) {
    PdfPageText reader;
    openIndex(reader);
    words = loadEveryPage(reader);
  }
  state.counters["words"] = static_cast<double>(words);
}
BENCHMARK(BM_OpenAndLoadEveryPage)->Unit(benchmark::kMillisecond);

// Goal: the index within 1.5 times the plain read, all pages within 3 times.
void BM_Ratios(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  double plain = 0, index = 0, all = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    benchmark::DoNotOptimize(plainRead(corpus().dump));
    auto t1 = Clock::now();
    PdfPageText reader;
    openIndex(reader);
    auto t2 = Clock::now();
    benchmark::DoNotOptimize(loadEveryPage(reader));
    auto t3 = Clock::now();
    plain += std::chrono::duration<double>(t1 - t0).count();
    index += std::chrono::duration<double>(t2 - t1).count();
    all += std::chrono::duration<double>(t3 - t1).count();
  }
  state.counters["index_ratio"] = index / plain;
  state.counters["all_pages_ratio"] = all / plain;
}
BENCHMARK(BM_Ratios)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
