// The line engine on a large report: going to page 100,000 and painting it
// against going to page 1 and painting it, in the same run. Each iteration
// goes to the page and to its neighbour, painting both, so every page is
// built from its offset. The report (OSTRELL_LINE_BENCH_PAGES pages, default
// 100,002, ANSI carriage control) is written once to a temporary file; the
// settings store is moved into a temporary folder for the run.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/support/bench_run.h"
#include "platform/gdi/device_context.h"
#include "platform/ui/message_box.h"
#include "tav/gui/engines/iface/gui_docview.h"
#include "tav/gui/engines/line/line_engine.h"
#include "tav/cs/api/qvrcs_doc.h"

namespace {

namespace gdi = ostrell::gdi;

struct Fixture {
  std::string folder;
  std::string path;
  QvrOpenDoc desc{};
  GuiDocView view{};
  std::vector<char> pathBuffer;
  DocEngineTable* table = nullptr;
  ostrell::ui::ScriptedAnswers answers;
  int pages = 0;

  Fixture() {
    std::string templText = (std::filesystem::temp_directory_path() / "qvrlineengine.XXXXXX").string();
    char* templ = templText.data();
    if (mkdtemp(templ) == nullptr) std::abort();
    folder = templ;
    setenv("OSTRELL_USER_SETTINGS", folder.c_str(), 1);
    setenv("OSTRELL_MACHINE_SETTINGS", folder.c_str(), 1);
    const char* count = std::getenv("OSTRELL_LINE_BENCH_PAGES");
    pages = count != nullptr ? std::atoi(count) : 100002;
    path = folder + "/report.dat";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) std::abort();
    std::string block;
    char line[120];
    for (int page = 1; page <= pages; ++page) {
      block += "1    STATEMENT OF ACCOUNT        PAGE " + std::to_string(page) + "\r\n";
      for (int row = 0; row < 40; ++row) {
        const int n = std::snprintf(line, sizeof line, "%c %08d  ANDERSEN, K   RIVERTON  %10.2f\r\n",
                                    row % 10 == 0 ? '0' : ' ', page * 41 + row, (page * 7 + row) * 1.25);
        block.append(line, static_cast<size_t>(n));
      }
      if (block.size() >= (1 << 20) || page == pages) {
        std::fwrite(block.data(), 1, block.size(), f);
        block.clear();
      }
    }
    std::fclose(f);
    desc.docType = desc.viewerClass = 'L';
    desc.carriageControl = 'A';
    desc.recordFormat = 'S';
    desc.codePage = 850;
    desc.shiftMode = 'N';
    desc.orientation = '0';
    desc.view.zoom = 100;
    desc.view.backgroundColour = 'X';
    desc.view.headerColour = 'D';
    desc.view.highlightColour = 'Y';
    desc.view.textFidelity = 'C';
    desc.view.overstrike = 'S';
    desc.view.fieldOrderCount = -1;
    pathBuffer.assign(path.begin(), path.end());
    pathBuffer.resize(kGuiDocPathSize, '\0');
    view.document = &desc;
    view.dataPath = pathBuffer.data();
    table = LineEngine_Create();
    if (table == nullptr || table->Open(&view, 1024, 768) == nullptr) std::abort();
  }
  ~Fixture() {
    table->Close(&view);
    LineEngine_Release();
    std::filesystem::remove_all(folder);
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void goToAndPaint(benchmark::State& state, int page) {
  Fixture& f = fixture();
  gdi::Bitmap bitmap(1024, 768);
  gdi::MemoryContext mc(bitmap);
  for (auto _ : state) {
    f.table->GoToPage(&f.view, page);
    f.table->Paint(&f.view, &mc.dc());
    f.table->GoToPage(&f.view, page + 1);
    f.table->Paint(&f.view, &mc.dc());
  }
  if (f.table->GetCurrentPage(&f.view) != page + 1) state.SkipWithError("the page was not reached");
  state.counters["pages"] = f.pages;
}

void BM_GoToPageAndPaint_Page100000(benchmark::State& state) { goToAndPaint(state, 100000); }
void BM_GoToPageAndPaint_Page1(benchmark::State& state) { goToAndPaint(state, 1); }

BENCHMARK(BM_GoToPageAndPaint_Page1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GoToPageAndPaint_Page100000)->Unit(benchmark::kMicrosecond);

}  // namespace
