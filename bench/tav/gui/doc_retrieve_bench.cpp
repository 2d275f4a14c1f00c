// View of one 256 MB stored document of a fixture local archive until its
// data file is complete and the tab is made (the test engine; a stand-in for
// the document template answers the window command), against QvrCs_OpenDoc
// of the same hit into a callback that keeps nothing, in the same run and
// also in turns with every View ("ratio" of their medians, goal 1.3). The
// longest gap between two ticks of a 2 ms timer during the View is the
// longest stall of the event loop. OpenDocToFile is the same retrieval
// written to a file on the calling thread: the part of the cost that is
// the data file itself.
//
// The scaling run views documents of 128 MB down to 8 MB from the same
// archive, five doublings below the headline's 256 MB, each against its own
// retrieval into nothing in the same iterations.
#include <wx/timer.h>

#include <benchmark/benchmark.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/bench_run.h"
#include "bench/support/private_display.h"
#include "platform/ui/wait.h"
#include "tav/cs/api/qvrcs_doc.h"
#include "tav/cs/api/qvrcs_search.h"
#include "tav/gui/engines/iface/gui_docview.h"
#include "tav/gui/view/doc_retrieve.h"
#include "tests/support/engine/test_engine.h"
#include "tests/tav/gui/folder_fixture.h"

namespace {

namespace archive = ostrell::test::archive;
using Clock = std::chrono::steady_clock;

// The headline first, then the five halvings of the scaling run.
constexpr size_t kSizesMb[] = {256, 128, 64, 32, 16, 8};
constexpr size_t kSize = kSizesMb[0] << 20;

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

uint8_t discard(QvrFolder*, const void*, uint32_t length) {
  benchmark::DoNotOptimize(length);
  return 1;
}

size_t counted = 0;
uint8_t count(QvrFolder*, const void*, uint32_t length) {
  counted += length;
  return 1;
}

class DocRetrieveBench : public folder_fixture::FolderWindowFixture {
 protected:
  archive::ArchiveModel fixtureModel() const override {
    archive::ArchiveModel m = folder_fixture::model();
    m.appGroups[0].fields[0].mask |= 0x1;  // the account can be searched for
    char object = 'A';
    for (size_t mb : kSizesMb) {
      const size_t size = mb << 20;
      archive::DocumentDef d;
      d.agid = 5001;
      d.aid = 6001;
      d.objectName = std::string("9FA") + object++;
      d.values = {"BIG-" + std::to_string(mb), "1", "1.00", "19000", "1641600000", "INVTXT"};
      d.data.assign(size, 'x');
      for (size_t i = 80; i < size; i += 81) d.data[i] = '\n';
      d.comp = 'N';
      m.documents.push_back(std::move(d));
    }
    return m;
  }
};

TEST_F(DocRetrieveBench, Run) {
  GuiClientGlobals& g = GuiGlobals();
  g.dataFolder = (tmp_ / "data").string() + "/";
  g.resourceFolder = (tmp_ / "res").string() + "/";
  std::filesystem::create_directories(g.dataFolder);
  std::filesystem::create_directories(g.resourceFolder);
  GuiInstallDocRetrieval();
  ostrell::test::TestEngine_BindAll();
  frame_->Commands().add(kGuiCmdNewDocumentWindow, [](int) {
    if (GuiDocView* r = GuiGlobals().pendingDocView) r->created = 1;
  });
  CFolderDlg* window = open(folder_fixture::kEveryKind);
  ASSERT_NE(window, nullptr);
  QvrFolder* folder = window->Folder();
  static char value[] = "BIG-%";
  QvrCriterion& account = folder->criteria[folder->queryOrder[0]];
  account.op = QVR_OP_LIKE;
  account.value1 = value;
  int32_t errorAt[2] = {0, 0};
  QvrCs_SearchFolder(GuiLogon().session, folder, 0, 0, nullptr, nullptr, nullptr, errorAt);
  constexpr int kDocs = static_cast<int>(std::size(kSizesMb));
  ASSERT_EQ(QvrCs_GetHitCount(GuiLogon().session, folder), kDocs);
  {
    std::lock_guard<std::mutex> lock(window->HandOverMutex());
    window->SetHandedOverCount(kDocs);
  }
  window->DocList()->HitsHandedOver(kDocs);
  // The archive was just written: its pages go to disk before anything is
  // timed, and one retrieval of each document brings it into the cache and
  // tells which row holds which size.
  ::sync();
  int rowOf[kDocs];
  std::fill(std::begin(rowOf), std::end(rowOf), -1);
  for (int row = 0; row < kDocs; ++row) {
    QvrOpenDoc* doc = nullptr;
    counted = 0;
    QvrCs_OpenDoc(GuiLogon().session, folder, window->DocList()->GetRowHit(row), &doc, 0, 0, &count, nullptr);
    if (doc != nullptr) QvrCs_CloseDoc(doc);
    for (int i = 0; i < kDocs; ++i)
      if (counted == kSizesMb[i] << 20) rowOf[i] = row;
  }
  for (int i = 0; i < kDocs; ++i) ASSERT_GE(rowOf[i], 0) << kSizesMb[i] << " MB was not retrieved whole";
  const auto selectOnly = [&](int row) {
    for (int r = 0; r < kDocs; ++r) window->DocList()->SelectRow(r, r == row);
  };
  selectOnly(rowOf[0]);
  QvrHit* hit = window->DocList()->GetRowHit(rowOf[0]);
  // The user sees the window before the View: the event loop runs a moment,
  // so that it is mapped and painted first. Else the first View's stall is
  // the window's first paint.
  ostrell::ui::runCancelableWait([] { std::this_thread::sleep_for(std::chrono::milliseconds(500)); }, {});

  StallTimer stall;
  Clock::time_point firstData{}, lastData{};
  long pieces = 0;
  GuiRetrieval().dataObserver = [&](uint32_t) {
    auto now = Clock::now();
    if (pieces++ == 0) firstData = now;
    lastData = now;
  };
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
  };
  // The longest stall over every run of a size's benchmark, the runs that
  // find the number of iterations included.
  std::vector<double> longest(kDocs, 0.0);
  for (int i = 0; i < kDocs; ++i) {
    const size_t size = kSizesMb[i] << 20;
    QvrHit* sized = window->DocList()->GetRowHit(rowOf[i]);
    const int row = rowOf[i];
    const std::string name = "View/" + std::to_string(kSizesMb[i]) + "MB";
    benchmark::RegisterBenchmark(name.c_str(), [&, i, size, sized, row](benchmark::State& state) {
      selectOnly(row);
      std::vector<double> views, opens;
      for (auto _ : state) {
        stall.reset();
        stall.Start(2);
        pieces = 0;
        const auto start = Clock::now();
        {
          ostrell::ui::ScriptedAnswers quiet;
          window->OnView();
          if (!quiet.texts().empty()) state.SkipWithError(quiet.texts()[0].c_str());
        }
        stall.Stop();
        const auto end = Clock::now();
        auto ms = [](auto d) { return std::chrono::duration<double, std::milli>(d).count(); };
        state.counters["to_first_data_ms"] = ms(firstData - start);
        state.counters["data_ms"] = ms(lastData - firstData);
        state.counters["after_data_ms"] = ms(end - lastData);
        state.counters["pieces"] = static_cast<double>(pieces);
        longest[i] = std::max(longest[i], stall.longestMs());
        views.push_back(ms(end - start));
        state.PauseTiming();
        QvrCs_CloseAllDocs(GuiLogon().session);
        // The peer in the same iteration, so that both meet the same load.
        const auto openStart = Clock::now();
        QvrOpenDoc* doc = nullptr;
        QvrCs_OpenDoc(GuiLogon().session, folder, sized, &doc, 0, 0, &discard, nullptr);
        opens.push_back(ms(Clock::now() - openStart));
        if (doc != nullptr) QvrCs_CloseDoc(doc);
        state.ResumeTiming();
      }
      state.counters["longest_stall_ms"] = longest[i];
      state.counters["view_median_ms"] = median(views);
      state.counters["opendoc_median_ms"] = median(opens);
      state.counters["ratio"] = median(opens) > 0 ? median(views) / median(opens) : 0;
      state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
    })->MinTime(3)->Unit(benchmark::kMillisecond)->UseRealTime();
  }
  benchmark::RegisterBenchmark("OpenDoc/256MB", [&](benchmark::State& state) {
    selectOnly(rowOf[0]);
    for (auto _ : state) {
      QvrOpenDoc* doc = nullptr;
      QvrResult r = QvrCs_OpenDoc(GuiLogon().session, folder, hit, &doc, 0, 0, &discard, nullptr);
      if (r.severity != 0) state.SkipWithError("retrieval failed");
      state.PauseTiming();
      if (doc != nullptr) QvrCs_CloseDoc(doc);
      state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kSize));
  })->Unit(benchmark::kMillisecond)->UseRealTime();
  static FILE* out = nullptr;
  benchmark::RegisterBenchmark("OpenDocToFile/256MB", [&](benchmark::State& state) {
    for (auto _ : state) {
      const std::string path = g.dataFolder + "probe.Q32";
      out = std::fopen(path.c_str(), "wb");
      QvrOpenDoc* doc = nullptr;
      QvrCs_OpenDoc(GuiLogon().session, folder, hit, &doc, 0, 0,
                    [](QvrFolder*, const void* data, uint32_t length) -> uint8_t {
                      return std::fwrite(data, 1, length, out) == length ? 1 : 0;
                    },
                    nullptr);
      std::fclose(out);
      state.PauseTiming();
      if (doc != nullptr) QvrCs_CloseDoc(doc);
      std::remove(path.c_str());
      state.ResumeTiming();
    }
  })->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::ClearRegisteredBenchmarks();
}

}  // namespace
