// A text-heavy PDF page painted through the PDF engine's table (the reader's
// page object drawing onto the engine's device context) against poppler-glib
// and cairo rendering the same page onto an image, as a page rasteriser does,
// the document kept open on both sides.
//
// The headline is the engine's letter page at 100 dpi (zoom 100 in a window
// 850 pixels wide). The engine draws at a whole percent of the page's size in
// points (139 % here, a hair above 100 dpi), and cairo takes a slower road
// for text at almost every scale but exactly 100/72: there the glyph boxes of
// this page do not overlap, so glyphs go straight onto the surface; at 1.38,
// 1.39, 1.40 or 1.0 they overlap by a pixel and go through a mask first. The
// goal is therefore set against the peer at the engine's own scale
// (engine_to_peer); the peer at exactly 100 dpi is reported beside it
// (engine_to_100dpi). Each side has a document of its own, so its scaled
// fonts and glyphs stay warm at its own scale, as a viewer paging does.
//
// The scaling run doubles the zoom five times, 25 % to 800 %, in the same
// window; engine_hash tells whether the engine's pixels changed.
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <poppler.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/bench_run.h"
#include "platform/gdi/device_context.h"
#include "tav/cs/api/qvrcs_doc.h"
#include "tav/gui/engines/iface/gui_docview.h"
#include "tav/gui/engines/pdf/pdf_engine.h"
#include "tests/outside/acrobat/pdf_fixture.h"

namespace {

namespace fs = std::filesystem;
namespace gdi = ostrell::gdi;

constexpr int kWidth = 850;  // a letter page at 100 dpi
constexpr int kHeight = 1100;
constexpr int kIterations = 101;

struct Folder {
  Folder() {
    std::string nameText = (fs::temp_directory_path() / "pdf-engine-bench-XXXXXX").string();
    char* name = nameText.data();
    dir = mkdtemp(name) != nullptr ? fs::path(name) : fs::temp_directory_path();
  }
  ~Folder() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  fs::path dir;
};

double msSince(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// A private settings store, and the build tree's bin/ (the plug-in's folder)
// beside this program's folder.
void isolate(const fs::path& dir) {
  fs::create_directories(dir / "user");
  fs::create_directories(dir / "machine");
  setenv("OSTRELL_USER_SETTINGS", (dir / "user").c_str(), 1);
  setenv("OSTRELL_MACHINE_SETTINGS", (dir / "machine").c_str(), 1);
  if (std::getenv("OSTRELL_INSTALL_DIR") == nullptr) {
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) setenv("OSTRELL_INSTALL_DIR", (self.parent_path().parent_path() / "bin").c_str(), 1);
  }
}

uint64_t ink(cairo_surface_t* s) {
  cairo_surface_flush(s);
  const unsigned char* p = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  uint64_t dark = 0;
  for (int y = 0; y < cairo_image_surface_get_height(s); ++y)
    for (int x = 0; x < cairo_image_surface_get_width(s); ++x) dark += p[y * stride + 4 * x + 1] < 128 ? 1 : 0;
  return dark;
}

// FNV-1a over the colour bytes (not the unused fourth byte), 32 bits so that a
// counter holds it exactly.
uint32_t pixelHash(cairo_surface_t* s) {
  cairo_surface_flush(s);
  const unsigned char* p = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  uint32_t h = 2166136261u;
  for (int y = 0; y < cairo_image_surface_get_height(s); ++y)
    for (int x = 0; x < cairo_image_surface_get_width(s); ++x)
      for (int c = 0; c < 3; ++c) h = (h ^ p[y * stride + 4 * x + c]) * 16777619u;
  return h;
}

struct PopplerSide {
  explicit PopplerSide(const fs::path& file) {
    gchar* uri = g_filename_to_uri(file.c_str(), nullptr, nullptr);
    pdf = uri != nullptr ? poppler_document_new_from_file(uri, nullptr, nullptr) : nullptr;
    g_free(uri);
    // The page object is kept, as the engine keeps its own.
    page = pdf != nullptr ? poppler_document_get_page(pdf, 0) : nullptr;
    surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight);
  }
  ~PopplerSide() {
    cairo_surface_destroy(surface);
    if (page != nullptr) g_object_unref(page);
    if (pdf != nullptr) g_object_unref(pdf);
  }
  double paint(double scale) {
    const auto t0 = std::chrono::steady_clock::now();
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_scale(cr, scale, scale);
    poppler_page_render(page, cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    return msSince(t0);
  }
  PopplerDocument* pdf = nullptr;
  PopplerPage* page = nullptr;
  cairo_surface_t* surface = nullptr;
};

// The engine opened on the page at a zoom, in a window of the page's size.
struct EngineSide {
  EngineSide(const fs::path& file, int zoom) : bitmap(kWidth, kHeight) {
    table = PdfEngine_Create();
    open.docType = 'P';
    open.orientation = '0';
    open.view.zoom = static_cast<int16_t>(zoom);
    open.view.backgroundColour = 'W';
    open.view.highlightColour = 'Y';
    std::strncpy(path, file.c_str(), sizeof path - 1);
    doc.document = &open;
    doc.dataPath = path;
    opened = table != nullptr && table->Open(&doc, kWidth, kHeight) != nullptr;
  }
  ~EngineSide() {
    if (opened) table->Close(&doc);
    PdfEngine_Release();
  }
  double paint() {
    const auto t0 = std::chrono::steady_clock::now();
    gdi::MemoryContext memory(bitmap);
    table->Paint(&doc, &memory.dc());
    cairo_surface_flush(bitmap.surface());
    return msSince(t0);
  }
  DocEngineTable* table = nullptr;
  QvrOpenDoc open{};
  char path[kGuiDocPathSize] = {};
  GuiDocView doc{};
  bool opened = false;
  gdi::Bitmap bitmap;
};

// The engine's scale for a zoom: a whole percent of the page's width in points.
double engineScale(int zoom) { return std::lround(zoom * static_cast<double>(kWidth) / 612.0) / 100.0; }

void BM_TextPageEngineVsPoppler(benchmark::State& state) {
  const int zoom = static_cast<int>(state.range(0));
  Folder folder;
  isolate(folder.dir);
  const fs::path file = folder.dir / "D0-1.Q32";
  if (!ostrell::test::pdf::write(file.string(), ostrell::test::pdf::textHeavyPage())) {
    state.SkipWithError("the document could not be made");
    return;
  }
  auto engine = std::make_unique<EngineSide>(file, zoom);
  PopplerSide peer(file), exact(file);
  if (!engine->opened || peer.page == nullptr || exact.page == nullptr) {
    state.SkipWithError("the engine or the document could not be opened");
    return;
  }
  const double scale = engineScale(zoom);
  const bool headline = zoom == 100;
  // One paint each first: fonts load and glyphs are cached before timing.
  engine->paint();
  peer.paint(scale);
  if (headline) exact.paint(100.0 / 72.0);

  std::vector<double> engineMs, peerMs, exactMs;
  bool engineFirst = true;
  for (auto _ : state) {
    double e = 0, p = 0, q = 0;
    if (engineFirst) {
      e = engine->paint();
      p = peer.paint(scale);
      if (headline) q = exact.paint(100.0 / 72.0);
    } else {
      if (headline) q = exact.paint(100.0 / 72.0);
      p = peer.paint(scale);
      e = engine->paint();
    }
    engineFirst = !engineFirst;
    engineMs.push_back(e);
    peerMs.push_back(p);
    if (headline) exactMs.push_back(q);
    state.SetIterationTime(e / 1000.0);
  }
  state.counters["zoom"] = zoom;
  state.counters["scale"] = scale;
  state.counters["engine_ms"] = median(engineMs);
  state.counters["peer_ms"] = median(peerMs);
  state.counters["engine_to_peer"] = median(engineMs) / median(peerMs);
  if (headline) {
    state.counters["poppler_100dpi_ms"] = median(exactMs);
    state.counters["engine_to_100dpi"] = median(engineMs) / median(exactMs);
  }
  state.counters["engine_ink"] = static_cast<double>(ink(engine->bitmap.surface()));
  state.counters["peer_ink"] = static_cast<double>(ink(peer.surface));
  state.counters["engine_hash"] = static_cast<double>(pixelHash(engine->bitmap.surface()));
}
// The headline first, then the five doublings of zoom.
BENCHMARK(BM_TextPageEngineVsPoppler)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(kIterations)
    ->Arg(100)
    ->Arg(25)
    ->Arg(50)
    ->Arg(200)
    ->Arg(400)
    ->Arg(800);

}  // namespace
