// AFP core benchmarks. Goals: the scan runs at 200 MB/s or more; one text-heavy
// page at 100 dpi paints no slower than poppler paints the same text as PDF.
// The scan also runs over 1/32 to 1/2 of its pages, in doublings.
#include <benchmark/benchmark.h>

#include <cairo-pdf.h>
#include <cairo.h>
#include <poppler-document.h>
#include <poppler-page-renderer.h>
#include <poppler-page.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>

#include "bench/support/bench_run.h"
#include "outside/afp/afp_document.h"
#include "outside/afp/afp_render.h"
#include "tests/support/afp/afp_fixture.h"

namespace fx = ostrell::test::afp;
using namespace ostrell::afp;

namespace {

constexpr int kPages = 10000;
constexpr int kLines = 60, kColumns = 90;

// The documents' folder, removed with them when the program ends.
struct WorkDir {
  std::filesystem::path dir = std::filesystem::temp_directory_path() / ("afp-bench-" + std::to_string(::getpid()));
  WorkDir() { std::filesystem::create_directories(dir); }
  ~WorkDir() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

std::filesystem::path workDir() {
  static WorkDir work;
  return work.dir;
}

std::string lineText(int line) {
  std::string s;
  const char* words[] = {"account", "balance", "Statement", "interest", "payment", "12,345.67", "due", "THE"};
  for (int k = 0; s.size() < static_cast<std::size_t>(kColumns); ++k) {
    if (!s.empty()) s += ' ';
    s += words[(line * 7 + k * 3) % 8];
  }
  s.resize(kColumns);
  return s;
}

// `pages` pages (10,000 for the goal) in groups of ten, each group with two
// index tags, each page with a dozen lines of text; made once for each size.
const std::filesystem::path& largeDocument(int pages) {
  static std::map<int, std::filesystem::path> made;
  auto [at, added] = made.try_emplace(pages);
  if (added) {
    fx::AfpWriter w;
    w.beginDocument("BIG");
    for (int p = 0; p < pages; ++p) {
      if (p % 10 == 0) {
        char group[16];
        std::snprintf(group, sizeof group, "G%07d", p / 10);
        w.beginGroup(group, {{"Account", std::to_string(100000 + p / 10)}, {"Name", "Customer " + std::to_string(p / 10)}});
      }
      char name[16];
      std::snprintf(name, sizeof name, "P%07d", p);
      w.beginPage(name);
      fx::Ptoca text;
      text.scfl(1);
      for (int l = 0; l < 12; ++l) text.amb(1440 + l * 240).ami(1080).text(lineText(l));
      w.text(text);
      w.endPage();
      if (p % 10 == 9 || p == pages - 1) {
        char group[16];
        std::snprintf(group, sizeof group, "G%07d", p / 10);
        w.endGroup(group);
      }
    }
    w.endDocument();
    at->second = workDir() / ("large-" + std::to_string(pages) + ".afp");
    w.writeTo(at->second);
  }
  return at->second;
}

// One page of 60 lines of 90 characters, 10 points, six lines to the inch.
const std::filesystem::path& textPageAfp() {
  static std::filesystem::path path = [] {
    fx::AfpWriter w;
    w.beginDocument("TEXT");
    w.beginPage("P1", 12240, 15840, {fx::FontMap(1, "C0H20000", "T1V10500", 160)});
    fx::Ptoca text;
    text.scfl(1);
    for (int l = 0; l < kLines; ++l) text.amb(1080 + l * 240).ami(720).text(lineText(l));
    w.text(text);
    w.endPage();
    w.endDocument();
    auto file = workDir() / "text.afp";
    w.writeTo(file);
    return file;
  }();
  return path;
}

// The same text laid out as a PDF page with cairo (same face, size and places).
const std::filesystem::path& textPagePdf() {
  static std::filesystem::path path = [] {
    auto file = workDir() / "text.pdf";
    cairo_surface_t* s = cairo_pdf_surface_create(file.c_str(), 612, 792);
    cairo_t* cr = cairo_create(s);
    cairo_select_font_face(cr, "Liberation Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 8);
    for (int l = 0; l < kLines; ++l) {
      cairo_move_to(cr, 36, (1080 + l * 240) / 20.0);
      cairo_show_text(cr, lineText(l).c_str());
    }
    cairo_destroy(cr);
    cairo_surface_destroy(s);
    return file;
  }();
  return path;
}

// range(0): the document's pages.
void BM_ScanLargeDocument(benchmark::State& state) {
  const int pages = static_cast<int>(state.range(0));
  const auto& path = largeDocument(pages);
  const auto size = std::filesystem::file_size(path);
  const std::string lastAccount = std::to_string(100000 + (pages - 1) / 10);
  for (auto _ : state) {
    Status st;
    auto doc = Document::open(FilePort::open(path), {}, &st);
    if (!doc || doc->pageCount() != static_cast<std::size_t>(pages) || doc->index().size() != 2) {
      state.SkipWithError("scan failed");
      break;
    }
    benchmark::DoNotOptimize(doc->findIndexPage("Account", lastAccount));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(size));
  state.counters["pages"] = pages;
  state.counters["file_MB"] = static_cast<double>(size) / 1e6;
}
// 10,000 pages, then a scaling run from 1/32 of them up (five doublings).
BENCHMARK(BM_ScanLargeDocument)
    ->Arg(kPages)
    ->Arg(kPages / 32)
    ->Arg(kPages / 16)
    ->Arg(kPages / 8)
    ->Arg(kPages / 4)
    ->Arg(kPages / 2)
    ->Unit(benchmark::kMillisecond);

double renderAfpOnce(Document& doc, cairo_surface_t* surface) {
  auto t0 = std::chrono::steady_clock::now();
  Page page;
  doc.loadPage(0, page);
  RenderOptions o;
  o.dpi = 100;
  cairo_t* cr = cairo_create(surface);
  renderPage(page, cr, o);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

double renderPdfOnce(poppler::document& doc, poppler::page_renderer& renderer) {
  auto t0 = std::chrono::steady_clock::now();
  std::unique_ptr<poppler::page> page(doc.create_page(0));
  poppler::image img = renderer.render_page(page.get(), 100, 100);
  benchmark::DoNotOptimize(img.data());
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// Both painters in one loop, so the ratio compares like with like.
void BM_TextPageAfpVsPoppler(benchmark::State& state) {
  Status st;
  auto afp = Document::open(FilePort::open(textPageAfp()), {}, &st);
  std::unique_ptr<poppler::document> pdf(poppler::document::load_from_file(textPagePdf().string()));
  if (!afp || !pdf) {
    state.SkipWithError("documents could not be opened");
    return;
  }
  poppler::page_renderer renderer;
  renderer.set_render_hints(poppler::page_renderer::antialiasing | poppler::page_renderer::text_antialiasing);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 850, 1100);
  double afpMs = 0, pdfMs = 0;
  for (auto _ : state) {
    afpMs += renderAfpOnce(*afp, surface);
    pdfMs += renderPdfOnce(*pdf, renderer);
  }
  cairo_surface_destroy(surface);
  const double n = static_cast<double>(state.iterations());
  state.counters["afp_ms"] = afpMs / n;
  state.counters["poppler_ms"] = pdfMs / n;
  state.counters["afp_to_poppler"] = pdfMs > 0 ? afpMs / pdfMs : 0;
}
BENCHMARK(BM_TextPageAfpVsPoppler)->Unit(benchmark::kMillisecond);

void BM_TextPageAfp(benchmark::State& state) {
  Status st;
  auto afp = Document::open(FilePort::open(textPageAfp()), {}, &st);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 850, 1100);
  for (auto _ : state) renderAfpOnce(*afp, surface);
  cairo_surface_destroy(surface);
}
BENCHMARK(BM_TextPageAfp)->Unit(benchmark::kMillisecond);

// A page with a tiled CMYK image and three bar codes (Code 39, Code 128, QR):
// read and painted at 100 dpi, each iteration from the page's fields.
void BM_TiledImageAndBarCodePage(benchmark::State& state) {
  Status st;
  auto afp = Document::open(std::make_unique<MemoryPort>(fx::tiledImageAndBarCodeDocument()), {}, &st);
  if (!afp) {
    state.SkipWithError("document could not be opened");
    return;
  }
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 850, 1100);
  for (auto _ : state) renderAfpOnce(*afp, surface);
  cairo_surface_destroy(surface);
}
BENCHMARK(BM_TiledImageAndBarCodePage)->Unit(benchmark::kMillisecond);

void BM_TextPagePoppler(benchmark::State& state) {
  std::unique_ptr<poppler::document> pdf(poppler::document::load_from_file(textPagePdf().string()));
  poppler::page_renderer renderer;
  renderer.set_render_hints(poppler::page_renderer::antialiasing | poppler::page_renderer::text_antialiasing);
  for (auto _ : state) renderPdfOnce(*pdf, renderer);
}
BENCHMARK(BM_TextPagePoppler)->Unit(benchmark::kMillisecond);

}  // namespace
