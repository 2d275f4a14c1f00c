// One text-heavy A4 page (80 lines) painted at 100 dpi through the AFP
// engine's DocEngineTable::Paint onto an image surface, against the same text
// laid out as a PDF page (written with cairo) painted by poppler-glib on a
// cairo image surface, as pdftoppm does. Both paint in the same iteration,
// taking turns at going first. Goal: the engine at most 0.5 of poppler's time.
// The settings store, the log and the documents live in a private folder
// removed at the end.
#include <benchmark/benchmark.h>

#include <cairo-pdf.h>
#include <cairo.h>
#include <glib.h>
#include <poppler.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/support/bench_run.h"
#include "platform/gdi/device_context.h"
#include "tav/cs/api/qvrcs_doc.h"
#include "tav/gui/engines/afp/afp_engine.h"
#include "tav/gui/engines/iface/gui_docview.h"
#include "tav/gui/env/globals.h"
#include "tests/support/afp/afp_fixture.h"

namespace fx = ostrell::test::afp;
namespace gdi = ostrell::gdi;
namespace fs = std::filesystem;

namespace {

// The last baseline is 1080 + 79 * 180 = 15300 twips, still above the page bottom at 16838, so all
// 80 lines fit on the page.
constexpr int kLines = 80, kColumns = 95;
constexpr int kPageWidthTwips = 11906, kPageHeightTwips = 16838;  // A4
// There are 1440 twips to the inch: 11906 / 1440 * 100 = 826.8 and 16838 / 1440 * 100 = 1169.3,
// rounded to whole pixels. A change of page size must be carried over here by hand.
constexpr int kWidth = 827, kHeight = 1169;                       // A4 at 100 dpi
constexpr int kTop = 1080, kStep = 180, kLeft = 720;               // twips: 8 lines to the inch

std::string lineText(int line) {
  static const char* const words[] = {"account", "balance", "Statement", "interest", "payment", "12,345.67", "due",
                                      "THE"};
  std::string s;
  for (int k = 0; s.size() < static_cast<size_t>(kColumns); ++k) {
    if (!s.empty()) s += ' ';
    s += words[(line * 7 + k * 3) % 8];
  }
  // The loop ends at 95 characters or more, so this cuts the line, perhaps inside a word, and
  // never pads it.
  s.resize(kColumns);
  return s;
}

struct Folder {
  fs::path dir;
  Folder() {
    std::string templ = (fs::temp_directory_path() / "ostrell-afp-engine-XXXXXX").string();
    // mkdtemp replaces the X's in place, hence the writable string.
    if (mkdtemp(templ.data()) == nullptr) std::abort();
    dir = templ;
  }
  ~Folder() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

fs::path writeAfp(const fs::path& dir) {
  fx::AfpWriter w;
  w.beginDocument("TEXT");
  w.beginPage("P1", kPageWidthTwips, kPageHeightTwips, {fx::FontMap(1, "C0H20000", "T1V10500", 160)});
  fx::Ptoca text;
  text.scfl(1);
  // Each line gets an absolute baseline and left edge in twips, the same numbers writePdf uses.
  for (int l = 0; l < kLines; ++l) text.amb(kTop + l * kStep).ami(kLeft).text(lineText(l));
  w.text(text);
  w.endPage();
  w.endDocument();
  auto file = dir / "text.afp";
  w.writeTo(file);
  return file;
}

fs::path writePdf(const fs::path& dir) {
  auto file = dir / "text.pdf";
  // A point is 20 twips, so the page is 595.3 by 841.9 points and the first baseline lies at 1080
  // / 20 = 54 points.
  cairo_surface_t* s = cairo_pdf_surface_create(file.c_str(), kPageWidthTwips / 20.0, kPageHeightTwips / 20.0);
  cairo_t* cr = cairo_create(s);
  cairo_select_font_face(cr, "Liberation Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, 8);
  for (int l = 0; l < kLines; ++l) {
    cairo_move_to(cr, kLeft / 20.0, (kTop + l * kStep) / 20.0);
    cairo_show_text(cr, lineText(l).c_str());
  }
  cairo_destroy(cr);
  // Destroying the last reference finishes the PDF, which must be complete before poppler opens
  // it.
  cairo_surface_destroy(s);
  return file;
}

// Counts dark pixels, so that the counters show whether both painters really put text on the page.
// The surface must be 32 bits per pixel and at least kWidth by kHeight.
long ink(cairo_surface_t* surface) {
  cairo_surface_flush(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  long n = 0;
  for (int y = 0; y < kHeight; ++y) {
    // The stride is in bytes, so the row offset is added before the cast to 32-bit pixels.
    const auto* row = reinterpret_cast<const uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
    for (int x = 0; x < kWidth; ++x) {
      const uint32_t p = row[x];
      // Dark means a channel sum below 384: grey 127 gives 381 and counts, grey 128 gives 384 and
      // does not.
      n += ((p >> 16 & 0xFF) + (p >> 8 & 0xFF) + (p & 0xFF)) < 3 * 128;
    }
  }
  return n;
}

double msSince(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// The settings store and the libraries the engine loads by name: a private
// store, and the build tree's bin/ beside this program's folder.
void isolate(const fs::path& dir) {
  fs::create_directories(dir / "user");
  fs::create_directories(dir / "machine");
  setenv("OSTRELL_USER_SETTINGS", (dir / "user").c_str(), 1);
  setenv("OSTRELL_MACHINE_SETTINGS", (dir / "machine").c_str(), 1);
  // A value already in the environment wins. Otherwise a program at build/bench/prog gets
  // build/bin.
  if (std::getenv("OSTRELL_INSTALL_DIR") == nullptr) {
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) setenv("OSTRELL_INSTALL_DIR", (self.parent_path().parent_path() / "bin").c_str(), 1);
  }
  GuiGlobals().dataFolder = dir.string() + "/";
}

void BM_TextPageEngineVsPoppler(benchmark::State& state) {
  // Declared first, so the folder is removed after the other locals are gone and the documents are
  // closed.
  Folder folder;
  isolate(folder.dir);
  const fs::path afpFile = writeAfp(folder.dir), pdfFile = writePdf(folder.dir);
  DocEngineTable* table = AfpEngine_Create(0);
  gchar* uri = g_filename_to_uri(pdfFile.c_str(), nullptr, nullptr);
  PopplerDocument* pdf = uri != nullptr ? poppler_document_new_from_file(uri, nullptr, nullptr) : nullptr;
  g_free(uri);
  QvrOpenDoc open{};
  open.docType = QVR_DOC_AFP;
  open.orientation = '0';
  open.view.zoom = 100;
  open.view.copyGroup = 1;
  open.view.backgroundColour = 'W';
  open.view.textFidelity = 'C';
  open.view.imageIntensity = 'N';
  char path[kGuiDocPathSize] = {};
  // The buffer starts zeroed and its last byte is never written, so the path stays terminated.
  std::strncpy(path, afpFile.c_str(), sizeof path - 1);
  GuiDocView doc{};
  // The view keeps pointers to these locals, which must therefore live until Close.
  doc.document = &open;
  doc.dataPath = path;
  // The tests run left to right, so Open is reached only with a table and a readable PDF.
  if (table == nullptr || pdf == nullptr || table->Open(&doc, kWidth, kHeight) == nullptr) {
    state.SkipWithError("the engine or the documents could not be opened");
    if (pdf != nullptr) g_object_unref(pdf);
    AfpEngine_Release();
    return;
  }
  gdi::Bitmap engineBitmap(kWidth, kHeight);
  cairo_surface_t* popplerSurface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight);

  auto paintEngine = [&] {
    const auto t0 = std::chrono::steady_clock::now();
    gdi::MemoryContext memory(engineBitmap, gdi::Size{96, 96});
    table->Paint(&doc, &memory.dc());
    // Flushing inside the timed span charges any pending drawing to the engine; the poppler side
    // does the same.
    cairo_surface_flush(engineBitmap.surface());
    return msSince(t0);
  };
  auto paintPoppler = [&] {
    const auto t0 = std::chrono::steady_clock::now();
    PopplerPage* page = poppler_document_get_page(pdf, 0);
    cairo_t* cr = cairo_create(popplerSurface);
    // The surface is reused between iterations, so it is whitened first; otherwise the text would
    // be drawn over the previous run's.
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    // PDF units are 1/72 inch: 595.3 points * 100 / 72 gives 826.8 pixels, matching kWidth.
    cairo_scale(cr, 100.0 / 72.0, 100.0 / 72.0);
    poppler_page_render(page, cr);
    cairo_destroy(cr);
    cairo_surface_flush(popplerSurface);
    g_object_unref(page);
    return msSince(t0);
  };

  std::vector<double> engineMs, popplerMs;
  bool engineFirst = true;
  for (auto _ : state) {
    double e = 0, p = 0;
    if (engineFirst) {
      e = paintEngine();
      p = paintPoppler();
    } else {
      p = paintPoppler();
      e = paintEngine();
    }
    engineFirst = !engineFirst;
    engineMs.push_back(e);
    popplerMs.push_back(p);
    // The reported time is the engine's alone, converted to seconds; poppler's appears in the
    // counters.
    state.SetIterationTime(e / 1000.0);
  }
  state.counters["engine_ms"] = median(engineMs);
  state.counters["poppler_ms"] = median(popplerMs);
  state.counters["engine_to_poppler"] = median(engineMs) / median(popplerMs);
  state.counters["engine_ink"] = static_cast<double>(ink(engineBitmap.surface()));
  state.counters["poppler_ink"] = static_cast<double>(ink(popplerSurface));
  cairo_surface_destroy(popplerSurface);
  g_object_unref(pdf);
  // The document is closed through the table before the engine is released.
  table->Close(&doc);
  AfpEngine_Release();
}
// With an odd count the median is the true middle sample, index 50 of 101. Manual time makes the
// library use SetIterationTime instead of its own clock, which would include both painters.
BENCHMARK(BM_TextPageEngineVsPoppler)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(101);

}  // namespace
