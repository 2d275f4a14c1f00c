// libFuzzer target over the reader: open, scan, read every page (a few) with
// its fonts, data-object fonts and object containers, take its text, find in
// it, paint it small and extract it. Built only with -DOSTRELL_FUZZ=ON and clang.
#include <cairo.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "outside/afp/afp_document.h"
#include "outside/afp/afp_extract.h"
#include "outside/afp/afp_render.h"
#include "outside/afp/afp_text.h"

using namespace ostrell::afp;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> bytes(data, data + size);
  Status st;
  auto doc = Document::open(std::make_unique<MemoryPort>(bytes), OpenOptions{}, &st);
  if (!doc) return 0;
  for (const auto& a : doc->index()) (void)doc->findIndexPage(a.name, a.values.empty() ? "" : a.values[0].value);
  Extractor ex(*doc);
  for (std::size_t n = 0; n < doc->pageCount() && n < 4; ++n) {
    Page page;
    for (int cg = 1; cg <= 2; ++cg) {
      if (!doc->loadPage(n, page, cg).ok()) continue;
    }
    PageText text(page);
    (void)text.text();
    (void)text.find("a", false);
    (void)text.textIn(Rect{0, 0, 2000, 2000});
    if (auto c = text.charAt(100, 100)) (void)text.between(*c, CharPosition{c->line + 1, 3});
    RenderOptions o;
    o.dpi = 8;
    o.rotation = static_cast<int>(n % 4) * 90;
    int w = 0, h = 0;
    deviceSize(page, o, w, h);
    if (w > 0 && h > 0 && w <= 32767 && h <= 32767 && static_cast<long>(w) * h < 1'000'000) {
      cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
      cairo_t* cr = cairo_create(s);
      renderPage(page, cr, o);
      // Nothing a document holds may leave the caller's context unusable.
      if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) __builtin_trap();
      cairo_destroy(cr);
      cairo_surface_destroy(s);
    }
    (void)ex.addPage(n);
  }
  VectorSink sink;
  (void)ex.finish(sink);
  return 0;
}
