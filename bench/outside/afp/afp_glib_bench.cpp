// One text-heavy AFP page painted at 100 dpi against the same text as a PDF
// page painted by poppler in the two ways a program would: through its glib
// interface onto a cairo image surface with the document kept open (the
// stronger configuration), and through its C++ page renderer (which makes a
// new output device and bitmap on every call). All three paint in the same
// iteration, taking turns at going first. The PDF page is laid out with the
// face, size and places the AFP core uses, and the counters give the dark
// pixels of both pages, so that both sides are seen to paint the same ink.
// Goal: the AFP page at most 0.5 of poppler-glib's time. Medians of the
// iterations, in wall and in processor time; the documents are written in a
// private folder removed at the end.
#include <benchmark/benchmark.h>

#include <cairo-pdf.h>
#include <cairo.h>
#include <glib.h>
#include <poppler-document.h>
#include <poppler-page-renderer.h>
#include <poppler-page.h>
#include <poppler.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <time.h>

#include "bench/support/bench_run.h"
#include "outside/afp/afp_document.h"
#include "outside/afp/afp_render.h"
#include "tests/support/afp/afp_fixture.h"

namespace fx = ostrell::test::afp;
using namespace ostrell::afp;

namespace {

constexpr int kLines = 60, kColumns = 90;
constexpr int kWidth = 850, kHeight = 1100;  // a letter page at 100 dpi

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

struct Folder {
  std::filesystem::path dir;
  Folder() {
    std::string templ = (std::filesystem::temp_directory_path() / "ostrell-afp-glib-XXXXXX").string();
    if (mkdtemp(templ.data()) == nullptr) std::abort();
    dir = templ;
  }
  ~Folder() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

// 60 lines of 90 characters of 8-point sans, six lines to the inch.
std::filesystem::path writeAfp(const std::filesystem::path& dir) {
  fx::AfpWriter w;
  w.beginDocument("TEXT");
  w.beginPage("P1", 12240, 15840, {fx::FontMap(1, "C0H20000", "T1V10500", 160)});
  fx::Ptoca text;
  text.scfl(1);
  for (int l = 0; l < kLines; ++l) text.amb(1080 + l * 240).ami(720).text(lineText(l));
  w.text(text);
  w.endPage();
  w.endDocument();
  auto file = dir / "text.afp";
  w.writeTo(file);
  return file;
}

std::filesystem::path writePdf(const std::filesystem::path& dir) {
  auto file = dir / "text.pdf";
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
}

// Pixels darker than mid-grey.
long ink(cairo_surface_t* surface) {
  cairo_surface_flush(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  long n = 0;
  for (int y = 0; y < kHeight; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
    for (int x = 0; x < kWidth; ++x) {
      const uint32_t p = row[x];
      n += ((p >> 16 & 0xFF) + (p >> 8 & 0xFF) + (p & 0xFF)) < 3 * 128;
    }
  }
  return n;
}

// Wall and processor time of one paint: on a shared, loaded machine the
// processor time of the painting thread is the steadier of the two.
struct Clock {
  std::chrono::steady_clock::time_point wall = std::chrono::steady_clock::now();
  double cpu = threadCpuMs();
  static double threadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
  }
};
struct Spent {
  double wallMs = 0, cpuMs = 0;
};
Spent since(const Clock& c) {
  return {std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - c.wall).count(),
          Clock::threadCpuMs() - c.cpu};
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

void BM_TextPageAfpVsPopplerGlib(benchmark::State& state) {
  Folder folder;
  const auto afpFile = writeAfp(folder.dir);
  const auto pdfFile = writePdf(folder.dir);
  Status st;
  auto afp = Document::open(FilePort::open(afpFile), {}, &st);
  gchar* uri = g_filename_to_uri(pdfFile.c_str(), nullptr, nullptr);
  PopplerDocument* glibDoc = uri != nullptr ? poppler_document_new_from_file(uri, nullptr, nullptr) : nullptr;
  g_free(uri);
  std::unique_ptr<poppler::document> cppDoc(poppler::document::load_from_file(pdfFile.string()));
  if (!afp || glibDoc == nullptr || !cppDoc) {
    state.SkipWithError("documents could not be opened");
    if (glibDoc != nullptr) g_object_unref(glibDoc);
    return;
  }
  poppler::page_renderer renderer;
  renderer.set_render_hints(poppler::page_renderer::antialiasing | poppler::page_renderer::text_antialiasing);
  cairo_surface_t* afpSurface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight);
  cairo_surface_t* glibSurface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight);

  auto paintAfp = [&] {
    const Clock t0;
    Page page;
    afp->loadPage(0, page);
    RenderOptions o;
    o.dpi = 100;
    cairo_t* cr = cairo_create(afpSurface);
    renderPage(page, cr, o);
    cairo_destroy(cr);
    cairo_surface_flush(afpSurface);
    return since(t0);
  };
  auto paintGlib = [&] {
    const Clock t0;
    PopplerPage* page = poppler_document_get_page(glibDoc, 0);
    cairo_t* cr = cairo_create(glibSurface);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_scale(cr, 100.0 / 72.0, 100.0 / 72.0);
    poppler_page_render(page, cr);
    cairo_destroy(cr);
    cairo_surface_flush(glibSurface);
    g_object_unref(page);
    return since(t0);
  };
  auto paintCpp = [&] {
    const Clock t0;
    std::unique_ptr<poppler::page> page(cppDoc->create_page(0));
    poppler::image img = renderer.render_page(page.get(), 100, 100);
    benchmark::DoNotOptimize(img.data());
    return since(t0);
  };

  std::vector<double> afpMs, glibMs, cppMs, afpCpu, glibCpu;
  int turn = 0;
  for (auto _ : state) {
    Spent a, g, c;
    for (int k = 0; k < 3; ++k) {
      switch ((k + turn) % 3) {
        case 0: a = paintAfp(); break;
        case 1: g = paintGlib(); break;
        default: c = paintCpp(); break;
      }
    }
    ++turn;
    afpMs.push_back(a.wallMs);
    glibMs.push_back(g.wallMs);
    cppMs.push_back(c.wallMs);
    afpCpu.push_back(a.cpuMs);
    glibCpu.push_back(g.cpuMs);
    state.SetIterationTime(a.wallMs / 1000.0);
  }
  const long afpInk = ink(afpSurface), glibInk = ink(glibSurface);
  cairo_surface_destroy(afpSurface);
  cairo_surface_destroy(glibSurface);
  g_object_unref(glibDoc);
  state.counters["afp_ms"] = median(afpMs);
  state.counters["glib_ms"] = median(glibMs);
  state.counters["cpp_ms"] = median(cppMs);
  state.counters["afp_to_glib"] = median(afpMs) / median(glibMs);
  state.counters["afp_to_cpp"] = median(afpMs) / median(cppMs);
  state.counters["afp_cpu_ms"] = median(afpCpu);
  state.counters["glib_cpu_ms"] = median(glibCpu);
  state.counters["afp_to_glib_cpu"] = median(afpCpu) / median(glibCpu);
  state.counters["afp_ink"] = static_cast<double>(afpInk);
  state.counters["glib_ink"] = static_cast<double>(glibInk);
}
BENCHMARK(BM_TextPageAfpVsPopplerGlib)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(101);

}  // namespace
