// Text pages drawn with cairo.
#include "tests/support/pdf/text_pdf.h"

#include <stdexcept>

#include <cairo-pdf.h>
#include <cairo-ps.h>
#include <cairo.h>

namespace ostrell::test {

namespace {

// Takes over the surface and destroys it, also when it throws. Cairo keeps the first error in the
// object and turns later calls into no-ops, so a path that cannot be opened needs no check before
// the single one at the end.
void draw(cairo_surface_t* surface, const std::vector<PdfPageTexts>& pages) {
  cairo_t* cr = cairo_create(surface);
  cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, 12);
  for (const PdfPageTexts& page : pages) {
    for (const PdfText& t : page) {
      cairo_move_to(cr, t.x, t.y);
      cairo_show_text(cr, t.text.c_str());
    }
    // Ends the page even when it holds no text, so an empty entry gives a blank page.
    cairo_show_page(cr);
  }
  cairo_destroy(cr);
  // Finishing writes out the rest of the file; the status is read afterwards so that it covers
  // those writes too.
  cairo_surface_finish(surface);
  const cairo_status_t status = cairo_surface_status(surface);
  cairo_surface_destroy(surface);
  if (status != CAIRO_STATUS_SUCCESS) throw std::runtime_error("the fixture cannot be written");
}

}  // namespace

void writeTextPdf(const std::string& path, const std::vector<PdfPageTexts>& pages) {
  draw(cairo_pdf_surface_create(path.c_str(), 612, 792), pages);
}

void writeTextPs(const std::string& path, const std::vector<PdfPageTexts>& pages) {
  draw(cairo_ps_surface_create(path.c_str(), 612, 792), pages);
}

}  // namespace ostrell::test
