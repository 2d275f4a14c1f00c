// A new find in the document view for a text that only the last page of a
// 1 GB line-data report of 300,000 pages holds (one segment, the line
// engine), against memmem over the same file read front to back in 64 KB
// blocks with fread, in turns in the same iterations ("ratio" of their
// medians). The longest gap between two ticks of a 2 ms timer during the find
// is the longest stall of the event loop (goal: under 50 ms); the window is
// painted once before, as the user sees it. After the headline the report is
// halved five times (150,000 down to 9,375 pages). Each report is written
// into a temporary folder and removed after its run;
// OSTRELL_FIND_BENCH_PAGES makes the largest smaller for a quick run.
#include <wx/app.h>
#include <wx/frame.h>
#include <wx/timer.h>

#include <benchmark/benchmark.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/bench_run.h"
#include "bench/support/private_display.h"
#include "platform/ui/message_box.h"
#include "tav/cs/api/qvrcs_doc.h"
#include "tav/gui/engines/line/line_engine.h"
#include "tav/gui/app/app.h"
#include "tav/gui/view/doc_find.h"
#include "tav/gui/view/doc_retrieve.h"
#include "tav/gui/view/doc_view.h"
#include "tav/gui/view/find_dialog.h"
#include "tav/gui/env/globals.h"
#include "tests/tav/gui/mainframe_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr char kNeedle[] = "ZQXJ-LAST-PAGE-MARK";

class StallTimer : public wxTimer {
 public:
  void Notify() override {
    const auto now = Clock::now();
    longest_ = std::max(longest_, now - last_);
    last_ = now;
  }
  // From the start of what is timed: a loop that never turns in between
  // stalls for all of it, which gaps between ticks alone would not show.
  void reset() {
    last_ = Clock::now();
    longest_ = {};
  }
  void Stop() override {
    wxTimer::Stop();
    longest_ = std::max(longest_, Clock::now() - last_);
  }
  double longestMs() const { return std::chrono::duration<double, std::milli>(longest_).count(); }

 private:
  Clock::time_point last_{};
  Clock::duration longest_{};
};

// Pages of 3,580 bytes: 1 GB in 300,000 pages.
void writeReport(const std::string& path, int pages) {
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::string block;
  char line[128];
  for (int page = 1; page <= pages; ++page) {
    block += "1    STATEMENT OF ACCOUNT        PAGE " + std::to_string(page) + "\r\n";
    for (int row = 0; row < 40; ++row) {
      const bool last = page == pages && row == 20;
      const int n = std::snprintf(line, sizeof line, "%c %08d  ANDERSEN, K   RIVERTON  %10.2f  %-22s\r\n",
                                  row % 10 == 0 ? '0' : ' ', page * 41 + row, (page * 7 + row) * 1.25,
                                  last ? kNeedle : "BALANCE FORWARD");
      block.append(line, static_cast<size_t>(n));
    }
    if (block.size() >= (1u << 20) || page == pages) {
      ASSERT_EQ(std::fwrite(block.data(), 1, block.size(), f), block.size());
      block.clear();
    }
  }
  ASSERT_EQ(std::fclose(f), 0);
}

// Where memmem finds the text in the file read in blocks; -1 when nowhere.
long long memmemFind(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return -1;
  const size_t keep = sizeof kNeedle - 2;  // a text across two blocks is found too
  std::vector<char> buffer((64u << 10) + keep);
  size_t held = 0;
  long long offset = 0;
  long long at = -1;
  for (size_t n; at < 0 && (n = std::fread(buffer.data() + held, 1, buffer.size() - held, f)) > 0;) {
    const size_t size = held + n;
    if (const void* hit = memmem(buffer.data(), size, kNeedle, sizeof kNeedle - 1))
      at = offset + (static_cast<const char*>(hit) - buffer.data());
    const size_t tail = std::min(keep, size);
    std::memmove(buffer.data(), buffer.data() + size - tail, tail);
    offset += static_cast<long long>(size - tail);
    held = tail;
  }
  std::fclose(f);
  return at;
}

class DocFindBench : public MainFrameFixture {};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}

constexpr int kIterations = 7;

TEST_F(DocFindBench, NewFindForTheLastPage) {
  const char* count = std::getenv("OSTRELL_FIND_BENCH_PAGES");
  const int largest = count != nullptr ? std::max(std::atoi(count), 64) : 300000;
  std::string templText = (std::filesystem::temp_directory_path() / "qvrdocfind.XXXXXX").string();
  char* templ = templText.data();
  ASSERT_NE(mkdtemp(templ), nullptr);
  const std::filesystem::path folder = templ;

  ASSERT_TRUE(LineEngine_Bind());
  ASSERT_TRUE(GuiGetDocumentEngine(kViewerLine, false));
  GuiViewHooksTable() = GuiViewHooks{};
  GuiInstallDocFind();
  GuiApp().prefs.confirmSegmentChange = 0;

  StallTimer stall;
  for (int pages = largest, step = 0; step <= 5; ++step, pages /= 2) {
    const std::string name = "ViewNewFind/LastPage/" + std::to_string(pages) + "pages";
    benchmark::RegisterBenchmark(name.c_str(), [&, pages](benchmark::State& state) {
      const std::string path = (folder / "D0-1.Q32").string();
      writeReport(path, pages);
      if (HasFatalFailure()) {
        state.SkipWithError("the report could not be written");
        return;
      }
      const auto bytes = static_cast<int64_t>(std::filesystem::file_size(path));

      QvrOpenDoc desc{};
      desc.docType = desc.viewerClass = 'L';
      desc.carriageControl = 'A';
      desc.recordFormat = 'S';
      desc.codePage = 850;
      desc.shiftMode = 'N';
      desc.orientation = '0';
      desc.partCount = 1;
      desc.view.zoom = 100;
      desc.view.backgroundColour = 'X';
      desc.view.headerColour = 'D';
      desc.view.highlightColour = 'Y';
      desc.view.textFidelity = 'C';
      desc.view.overstrike = 'S';
      desc.view.fieldOrderCount = -1;
      GuiDocView record{};
      std::vector<char> dataPath(path.begin(), path.end());
      dataPath.resize(kGuiDocPathSize, '\0');
      record.document = &desc;
      record.dataPath = dataPath.data();
      record.blockCount = 1;
      record.lastBlockSize = 1;
      // The window is made here, as the document frame makes it: the view
      // then closes the engine's document when it goes.
      record.created = 1;

      auto* frame = new wxFrame(nullptr, wxID_ANY, "find", wxDefaultPosition, wxSize(1024, 768));
      auto* view = new CQvrView(frame, &record);
      frame->Show();
      view->OnSizeChanged(1000, 700);
      const auto finish = [&] {
        view->Destroy();
        frame->Destroy();
        settle();
        std::filesystem::remove(path);
      };
      if (!view->Opened() || view->PageCount() != pages) {
        state.SkipWithError("the report did not open with all its pages");
        finish();
        return;
      }
      // The user sees the window before finding in it: it is mapped and
      // painted first, or its first paint would be counted as a stall of the find.
      for (const auto until = Clock::now() + std::chrono::milliseconds(300); Clock::now() < until;) {
        wxTheApp->Yield(true);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }

      double longest = 0;
      std::vector<double> finds, scans;
      for (auto _ : state) {
        state.PauseTiming();
        view->GoToPage(1, true);
        GuiAddFindHistory(kNeedle);
        ostrell::ui::ScriptedAnswers quiet;
        stall.reset();
        stall.Start(2);
        const auto start = Clock::now();
        state.ResumeTiming();
        GuiViewNewFind(*view);
        state.PauseTiming();
        finds.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        stall.Stop();
        longest = std::max(longest, stall.longestMs());
        if (view->GetCurrentPage() != pages) state.SkipWithError("the last page was not found");
        if (!quiet.texts().empty()) state.SkipWithError(quiet.texts()[0].c_str());
        // The peer in the same iteration, so that both meet the same load.
        const auto scanStart = Clock::now();
        if (memmemFind(path) < 0) state.SkipWithError("memmem found nothing");
        scans.push_back(std::chrono::duration<double, std::milli>(Clock::now() - scanStart).count());
        state.ResumeTiming();
      }
      state.counters["longest_stall_ms"] = longest;
      state.counters["pages"] = pages;
      state.counters["find_median_ms"] = median(finds);
      state.counters["memmem_median_ms"] = median(scans);
      state.counters["ratio"] = median(scans) > 0 ? median(finds) / median(scans) : 0;
      state.SetBytesProcessed(state.iterations() * bytes);
      finish();
    })->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(kIterations);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::ClearRegisteredBenchmarks();

  GuiReleaseDocumentEngines();
  GuiViewHooksTable() = GuiViewHooks{};
  std::filesystem::remove_all(folder);
}

}  // namespace
