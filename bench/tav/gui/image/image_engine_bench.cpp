// One A4 page of text-like marks, bilevel G4 at 200 dpi, painted at 100 dpi
// through the image engine's DocEngineTable::Paint onto an image surface,
// against TIFFReadRGBAImage of the same page into a raster made once. Both
// run in the same iteration, taking turns at going first. The engine's
// paint decodes the page each time (the document holds two copies of the
// page and the paint alternates between them, so the library's one-page
// cache never answers); the repaint of a page already decoded, as scrolling
// does, is reported beside it. Goal: the cold paint within 1.3 times libtiff.
// Five repetitions give the medians; the scaling run paints pages of 1/16 to
// 2 times the area of the A4 page (five doublings), each against libtiff.
#include <benchmark/benchmark.h>

#include <tiffio.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/support/bench_run.h"
#include "bench/support/no_boxes.h"
#include "platform/gdi/device_context.h"
#include "tav/cs/api/qvrcs_doc.h"
#include "tav/gui/engines/iface/gui_docview.h"
#include "tav/gui/engines/image/image_engine.h"
#include "tests/outside/imageview/tiff_writer.h"

namespace gdi = ostrell::gdi;
namespace img = ostrell::test::image;
namespace fs = std::filesystem;

namespace {

constexpr int kPageWidth = 1654, kPageHeight = 2339;  // A4 at 200 dpi

// A page of `sixteenths` sixteenths of the A4 page's area, at 200 dpi, and
// the window of the same page at 100 dpi.
struct PageSize {
  int width, height;  // 200 dpi
  int windowWidth() const { return width / 2; }
  int windowHeight() const { return height / 2; }
};

PageSize pageOf(int sixteenths) {
  const double side = std::sqrt(sixteenths / 16.0);
  return {static_cast<int>(kPageWidth * side) & ~7, static_cast<int>(kPageHeight * side)};
}

// Lines of word-like marks: glyph cells with strokes, as a typed letter; a
// page larger than A4 repeats the letter.
bool ink(int x, int y) {
  x %= kPageWidth;
  y %= kPageHeight;
  const int line = y / 40, inLine = y % 40;
  if (line < 3 || line > 55 || inLine < 12 || inLine > 30) return false;
  if (x < 120 || x > 1530) return false;
  const int word = (x + line * 37) / 90, inWord = (x + line * 37) % 90;
  if (inWord > 70 || (word * 13 + line) % 7 == 0) return false;
  const int glyph = inWord / 14, inGlyph = inWord % 14;
  if (inGlyph > 10) return false;
  switch ((glyph + word + line) % 4) {
    case 0: return inGlyph < 3 || inLine > 27;
    case 1: return inGlyph > 7 || inLine < 15 || (inLine > 19 && inLine < 23);
    case 2: return (inGlyph + inLine) % 9 < 3;
    default: return inGlyph < 3 || inGlyph > 7;
  }
}

struct Fixture {
  fs::path dir;
  std::string path;
  char dataPath[kGuiDocPathSize] = {};
  QvrOpenDoc open{};
  GuiDocView doc{};
  DocEngineTable* table = nullptr;
  TIFF* tif = nullptr;
  std::vector<uint32_t> raster;
  PageSize size;

  explicit Fixture(PageSize pageSize = pageOf(16)) : size(pageSize) {
    std::string templ = (fs::temp_directory_path() / "ostrell-image-bench-XXXXXX").string();
    if (mkdtemp(templ.data()) == nullptr) std::abort();
    dir = templ;
    path = (dir / "D0-1.Q32").string();
    img::TiffPage page{size.width, size.height, img::Kind::MinIsWhite, COMPRESSION_CCITTFAX4, 200, 200, ink};
    if (!img::writeTiff(path, {page, page})) std::abort();
    std::strncpy(dataPath, path.c_str(), sizeof dataPath - 1);
    open.docType = 'T';
    open.viewerClass = 'T';
    open.orientation = '0';
    open.view.zoom = 100;
    open.view.contrast = open.view.brightness = 128;
    open.view.grayscale = 'C';
    doc.document = &open;
    doc.dataPath = dataPath;
    table = ImageEngine_Create();
    if (table == nullptr || table->Open(&doc, size.windowWidth(), size.windowHeight()) == nullptr) std::abort();
    tif = TIFFOpen(path.c_str(), "r");
    if (tif == nullptr) std::abort();
    raster.resize(static_cast<size_t>(size.width) * size.height);
  }
  ~Fixture() {
    TIFFClose(tif);
    table->Close(&doc);
    ImageEngine_Release();
    fs::remove_all(dir);
  }
};

double msSince(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

void BM_PaintG4PageAgainstLibtiff(benchmark::State& state) {
  Fixture f(pageOf(static_cast<int>(state.range(0))));
  gdi::Bitmap bitmap(f.size.windowWidth(), f.size.windowHeight());
  gdi::MemoryContext memory(bitmap, gdi::Size{96, 96});
  double engineMs = 0, tiffMs = 0;
  int64_t n = 0;
  for (auto _ : state) {
    const auto engine = [&] {
      const auto t0 = std::chrono::steady_clock::now();
      f.table->GoToPage(&f.doc, static_cast<int32_t>(n % 2) + 1);
      f.table->Paint(&f.doc, &memory.dc());
      engineMs += msSince(t0);
    };
    const auto libtiff = [&] {
      const auto t0 = std::chrono::steady_clock::now();
      if (TIFFReadRGBAImage(f.tif, f.size.width, f.size.height, f.raster.data(), 0) != 1) std::abort();
      tiffMs += msSince(t0);
    };
    if (n % 2 == 0) {
      engine();
      libtiff();
    } else {
      libtiff();
      engine();
    }
    benchmark::DoNotOptimize(bitmap.pixel(100, 100));
    benchmark::DoNotOptimize(f.raster[1000]);
    ++n;
  }
  state.counters["engine_ms"] = engineMs / n;
  state.counters["libtiff_ms"] = tiffMs / n;
  state.counters["ratio"] = engineMs / tiffMs;  // goal: at most 1.3
}
// The A4 page (16 sixteenths) first, then the scaling run.
BENCHMARK(BM_PaintG4PageAgainstLibtiff)
    ->Arg(16)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Arg(32)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_RepaintDecodedPage(benchmark::State& state) {
  Fixture f;
  gdi::Bitmap bitmap(f.size.windowWidth(), f.size.windowHeight());
  gdi::MemoryContext memory(bitmap, gdi::Size{96, 96});
  f.table->Paint(&f.doc, &memory.dc());
  for (auto _ : state) {
    f.table->Paint(&f.doc, &memory.dc());
    benchmark::DoNotOptimize(bitmap.pixel(100, 100));
  }
}
BENCHMARK(BM_RepaintDecodedPage)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
