// The PDF toolkit's words of a generated 1,000-page text PDF against
// `pdftotext -bbox` on the same file, in the same run; and the indexing run
// of that file, one document per page, in pages per second.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "pdf_fixture.h"
#include "pdfindex/pdf_index.h"
#include "pdfindex/pdf_toolkit.h"
#include "platform/os/process.h"

namespace {

namespace fs = std::filesystem;
constexpr int kPages = 1000;

struct Corpus {
  fs::path folder;
  std::string pdf;
  Corpus() {
    std::string templ = (fs::temp_directory_path() / "ostrell-pdfbench-XXXXXX").string();
    if (mkdtemp(templ.data()) == nullptr) std::abort();
    folder = templ;
    pdf = (folder / "report.pdf").string();
    std::vector<ostrell::test::PdfPageTexts> pages;
    for (int p = 0; p < kPages; ++p) {
      ostrell::test::PdfPageTexts page = {{72, 72, "INVOICE"}, {72, 120, "ACCT"}, {150, 120, "A" + std::to_string(p)}};
      for (int line = 0; line < 40; ++line) {
        page.push_back({72, 160.0 + 14 * line, "Line " + std::to_string(line) + " of page " + std::to_string(p) +
                                                   " with amount 1,234.56 and some words to find"});
      }
      pages.push_back(std::move(page));
    }
    ostrell::test::writeTextPdf(pdf, pages);
  }
  ~Corpus() {
    std::error_code ec;
    fs::remove_all(folder, ec);
  }
};

const Corpus& corpus() {
  static const Corpus c;
  return c;
}

void BM_ToolkitWords(benchmark::State& state) {
  const Corpus& c = corpus();
  for (auto _ : state) {
    ostrell::pdf::ToolkitError error;
    auto doc = ostrell::pdf::PdfDocument::open(c.pdf, "", error);
    if (!doc) state.SkipWithError("open failed");
    std::vector<ostrell::pdf::PdfWord> words;
    std::size_t total = 0;
    for (int p = 0; p < doc->pageCount(); ++p) {
      doc->words(p, words, error);
      total += words.size();
    }
    benchmark::DoNotOptimize(total);
  }
  state.counters["pages/s"] = benchmark::Counter(kPages, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ToolkitWords)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_PdftotextBbox(benchmark::State& state) {
  const Corpus& c = corpus();
  for (auto _ : state) {
    auto out = ostrell::os::runProgramForOutput({"pdftotext", "-bbox", c.pdf, "-"});
    if (out.status != 0) state.SkipWithError("pdftotext failed");
    benchmark::DoNotOptimize(out.output.size());
  }
  state.counters["pages/s"] = benchmark::Counter(kPages, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_PdftotextBbox)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_IndexRun(benchmark::State& state) {
  const Corpus& c = corpus();
  std::vector<std::string> args = {"qvrpdoci", "INPUTDD=" + c.pdf, "INDEXDD=" + (c.folder / "out.ind").string(),
                                   "OUTPUTDD=" + (c.folder / "out.pdf").string(),
                                   "MSGDD=" + (c.folder / "msg.txt").string(),
                                   "TRIGGER1=UL(0.5,0.5),LR(3,1.5),*,'INVOICE'", "FIELD1=UL(2,1.4),LR(4,1.8),0",
                                   "INDEX1='Account',FIELD1"};
  std::vector<char*> argv;
  for (std::string& s : args) argv.push_back(s.data());
  for (auto _ : state) {
    // The run's messages go to standard error; keep them out of the figures.
    std::FILE* saved = std::freopen("/dev/null", "w", stderr);
    const int code = ostrell::pdf::runIndexer(static_cast<int>(argv.size()), argv.data());
    (void)saved;
    if (code != 0) state.SkipWithError("indexing failed");
  }
  state.counters["pages/s"] = benchmark::Counter(kPages, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_IndexRun)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace
