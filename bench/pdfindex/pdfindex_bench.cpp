// The PDF toolkit's words of a generated 1,000-page text PDF against
// `pdftotext -bbox` on the same file, in the same run; the indexing run of
// that file, one document per page, in pages per second; and the text find
// of a word that stands only on the last page against pdftotext of the file
// into memory plus a search of its text; the find also over 31 to 500
// pages, in doublings.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/bench_run.h"
#include "pdf_fixture.h"
#include "pdfindex/pdf_index.h"
#include "pdfindex/pdf_toolkit.h"
#include "pdfindex/pdf_tools.h"
#include "platform/os/process.h"

namespace {

namespace fs = std::filesystem;
constexpr int kPages = 1000;

struct Corpus {
  fs::path folder;
  std::string pdf;
  explicit Corpus(int pageCount) {
    std::string templ = (fs::temp_directory_path() / "ostrell-pdfbench-XXXXXX").string();
    if (mkdtemp(templ.data()) == nullptr) std::abort();
    folder = templ;
    pdf = (folder / "report.pdf").string();
    std::vector<ostrell::test::PdfPageTexts> pages;
    for (int p = 0; p < pageCount; ++p) {
      // Appended, not prefixed: GCC 12 warns wrongly about a text put in front of a number's.
      std::string account = "A";
      account += std::to_string(p);
      ostrell::test::PdfPageTexts page = {{72, 72, "INVOICE"}, {72, 120, "ACCT"}, {150, 120, account}};
      for (int line = 0; line < 40; ++line) {
        std::string text = "Line ";
        text += std::to_string(line);
        text += " of page ";
        text += std::to_string(p);
        text += " with amount 1,234.56 and some words to find";
        page.push_back({72, 160.0 + 14 * line, text});
      }
      // A word that only the last page holds, for the find.
      if (p == pageCount - 1) page.push_back({72, 740, "Remittance ZEPHYRQUARTZ"});
      pages.push_back(std::move(page));
    }
    ostrell::test::writeTextPdf(pdf, pages);
  }
  ~Corpus() {
    std::error_code ec;
    fs::remove_all(folder, ec);
  }
};

// The corpus of a page count, made once for each.
const Corpus& corpus(int pages = kPages) {
  static std::map<int, std::unique_ptr<Corpus>> made;
  std::unique_ptr<Corpus>& c = made[pages];
  if (!c) c = std::make_unique<Corpus>(pages);
  return *c;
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

// The page pdftotext's text holds the word on (case ignored), 0 for none:
// what the find answers, worked out from the peer's output.
int pageOfWord(const std::string& text, const std::string& upperWord) {
  std::string upper(text.size(), '\0');
  std::transform(text.begin(), text.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
  const std::size_t at = upper.find(upperWord);
  if (at == std::string::npos) return 0;
  return 1 + static_cast<int>(std::count(upper.begin(), upper.begin() + static_cast<std::ptrdiff_t>(at), '\f'));
}

// Both in every iteration; the iteration's time is the find's, and the
// counters give both and their ratio (goal: find within 1.2 x the peer).
// range(0): the document's pages.
void BM_FindLastPageVsPdftotext(benchmark::State& state) {
  const int pages = static_cast<int>(state.range(0));
  const Corpus& c = corpus(pages);
  using Clock = std::chrono::steady_clock;
  double findSeconds = 0, peerSeconds = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    const int page = ostrell::pdf::findText(c.pdf.c_str(), "zephyrquartz");
    const auto t1 = Clock::now();
    auto out = ostrell::os::runProgramForOutput({"pdftotext", c.pdf, "-"});
    const int peerPage = out.status == 0 ? pageOfWord(out.output, "ZEPHYRQUARTZ") : -1;
    const auto t2 = Clock::now();
    if (page != pages || peerPage != pages) state.SkipWithError("the word was not found on the last page");
    const double f = std::chrono::duration<double>(t1 - t0).count();
    findSeconds += f;
    peerSeconds += std::chrono::duration<double>(t2 - t1).count();
    state.SetIterationTime(f);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["find_ms"] = 1000 * findSeconds / n;
  state.counters["pdftotext_ms"] = 1000 * peerSeconds / n;
  state.counters["ratio"] = peerSeconds > 0 ? findSeconds / peerSeconds : 0;
}
// 1,000 pages, then a scaling run from 1/32 of them up (five doublings).
BENCHMARK(BM_FindLastPageVsPdftotext)
    ->Arg(kPages)
    ->Arg(kPages / 32)
    ->Arg(kPages / 16)
    ->Arg(kPages / 8)
    ->Arg(kPages / 4)
    ->Arg(kPages / 2)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5);

}  // namespace
