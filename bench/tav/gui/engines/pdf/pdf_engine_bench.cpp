// A text-heavy PDF page painted at 100 dpi through the PDF engine's table
// (the reader's page object drawing onto the engine's device context) against
// poppler-glib and cairo rendering the same page onto an image, as a page
// rasteriser does. Both run in turns in the same iterations; the counters give
// the medians and their ratio (goal: within 1.1).
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <poppler.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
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

constexpr int kWidth = 850;   // a letter page at 100 dpi
constexpr int kHeight = 1100;

struct Folder {
  Folder() {
    std::string nameText = (std::filesystem::temp_directory_path() / "pdf-engine-bench-XXXXXX").string();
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

void BM_TextPageEngineVsPoppler(benchmark::State& state) {
  Folder folder;
  isolate(folder.dir);
  const fs::path file = folder.dir / "D0-1.Q32";
  if (!ostrell::test::pdf::write(file.string(), ostrell::test::pdf::textHeavyPage())) {
    state.SkipWithError("the document could not be made");
    return;
  }
  DocEngineTable* table = PdfEngine_Create();
  gchar* uri = g_filename_to_uri(file.c_str(), nullptr, nullptr);
  PopplerDocument* pdf = uri != nullptr ? poppler_document_new_from_file(uri, nullptr, nullptr) : nullptr;
  g_free(uri);
  QvrOpenDoc open{};
  open.docType = 'P';
  open.orientation = '0';
  open.view.zoom = 100;
  open.view.backgroundColour = 'W';
  open.view.highlightColour = 'Y';
  char path[kGuiDocPathSize] = {};
  std::strncpy(path, file.c_str(), sizeof path - 1);
  GuiDocView doc{};
  doc.document = &open;
  doc.dataPath = path;
  if (table == nullptr || pdf == nullptr || table->Open(&doc, kWidth, kHeight) == nullptr) {
    state.SkipWithError("the engine or the document could not be opened");
    if (pdf != nullptr) g_object_unref(pdf);
    PdfEngine_Release();
    return;
  }
  gdi::Bitmap engineBitmap(kWidth, kHeight);
  cairo_surface_t* popplerSurface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight);
  // The peer keeps its page object as the engine does, so that neither pays
  // for taking the page again.
  PopplerPage* page = poppler_document_get_page(pdf, 0);

  auto paintEngine = [&] {
    const auto t0 = std::chrono::steady_clock::now();
    gdi::MemoryContext memory(engineBitmap);
    table->Paint(&doc, &memory.dc());
    cairo_surface_flush(engineBitmap.surface());
    return msSince(t0);
  };
  // The engine draws at a whole percent of the page's size in points (the
  // reader takes its zoom so): 139 % for a letter page 850 pixels wide, a
  // hair above 100 dpi. The peer runs at exactly 100 dpi and at that scale.
  const double engineScale = std::lround(100.0 * kWidth / 612.0) / 100.0;
  auto paintPopplerAt = [&](double scale) {
    const auto t0 = std::chrono::steady_clock::now();
    cairo_t* cr = cairo_create(popplerSurface);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_scale(cr, scale, scale);
    poppler_page_render(page, cr);
    cairo_destroy(cr);
    cairo_surface_flush(popplerSurface);
    return msSince(t0);
  };

  std::vector<double> engineMs, popplerMs, sameScaleMs;
  bool engineFirst = true;
  for (auto _ : state) {
    double e = 0, p = 0, q = 0;
    if (engineFirst) {
      e = paintEngine();
      p = paintPopplerAt(100.0 / 72.0);
      q = paintPopplerAt(engineScale);
    } else {
      q = paintPopplerAt(engineScale);
      p = paintPopplerAt(100.0 / 72.0);
      e = paintEngine();
    }
    engineFirst = !engineFirst;
    engineMs.push_back(e);
    popplerMs.push_back(p);
    sameScaleMs.push_back(q);
    state.SetIterationTime(e / 1000.0);
  }
  state.counters["engine_ms"] = median(engineMs);
  state.counters["poppler_ms"] = median(popplerMs);
  state.counters["engine_to_poppler"] = median(engineMs) / median(popplerMs);
  state.counters["poppler_same_scale_ms"] = median(sameScaleMs);
  state.counters["engine_to_same_scale"] = median(engineMs) / median(sameScaleMs);
  state.counters["engine_ink"] = static_cast<double>(ink(engineBitmap.surface()));
  state.counters["poppler_ink"] = static_cast<double>(ink(popplerSurface));
  cairo_surface_destroy(popplerSurface);
  g_object_unref(page);
  g_object_unref(pdf);
  table->Close(&doc);
  PdfEngine_Release();
}
BENCHMARK(BM_TextPageEngineVsPoppler)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(101);

}  // namespace
