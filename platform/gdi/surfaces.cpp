// PDF and PostScript pages through cairo.
#include "platform/gdi/surfaces.h"

#include <cairo-pdf.h>
#include <cairo-ps.h>
#include <cairo.h>

namespace ostrell::gdi {

namespace {
// Produces PDF or PostScript pages through cairo, to a file or to a caller's writer. Both
// factories go through make, which creates the surface; newContext then puts a fresh cairo context
// and DeviceContext on it for each page. nextPage and finish emit the current page. A writer that
// returns false becomes a cairo write error, which finish reads from the surface's status.
cairo_status_t writeThrough(void* closure, const unsigned char* data, unsigned int length) {
  auto* writer = static_cast<PageSurface::Writer*>(closure);
  return (*writer)({data, length}) ? CAIRO_STATUS_SUCCESS : CAIRO_STATUS_WRITE_ERROR;
}
}  // namespace

std::unique_ptr<PageSurface> PageSurface::toFile(PageFormat format, const std::string& path, Size paper,
                                                 Size dotsPerInch) {
  return make(format, &path, nullptr, paper, dotsPerInch);
}

std::unique_ptr<PageSurface> PageSurface::toWriter(PageFormat format, Writer writer, Size paper, Size dotsPerInch) {
  if (!writer) return nullptr;
  return make(format, nullptr, std::move(writer), paper, dotsPerInch);
}

std::unique_ptr<PageSurface> PageSurface::make(PageFormat format, const std::string* path, Writer writer,
                                               Size paper, Size dpi) {
  // Resolutions must be positive because they divide below: 2480 dots at 300 per inch give 2480 *
  // 72 / 300 = 595.2 points.
  if (paper.cx <= 0 || paper.cy <= 0 || dpi.cx <= 0 || dpi.cy <= 0) return nullptr;
  std::unique_ptr<PageSurface> s(new PageSurface());
  s->paper_ = paper;
  s->dpi_ = dpi;
  // cairo's page unit is the point.
  const double w = paper.cx * 72.0 / dpi.cx, h = paper.cy * 72.0 / dpi.cy;
  if (writer) {
    // cairo keeps this raw pointer until the surface is finished, so the writer needs an address
    // that stays put.
    s->writer_ = std::make_unique<Writer>(std::move(writer));
    s->surface_ = format == PageFormat::Pdf
                      ? cairo_pdf_surface_create_for_stream(writeThrough, s->writer_.get(), w, h)
                      : cairo_ps_surface_create_for_stream(writeThrough, s->writer_.get(), w, h);
  } else {
    s->surface_ = format == PageFormat::Pdf ? cairo_pdf_surface_create(path->c_str(), w, h)
                                            : cairo_ps_surface_create(path->c_str(), w, h);
  }
  if (cairo_surface_status(s->surface_) != CAIRO_STATUS_SUCCESS) return nullptr;
  s->newContext();
  return s;
}

void PageSurface::newContext() {
  // The DeviceContext borrows cr_, so it goes first. References from page() end here.
  dc_.reset();
  if (cr_) cairo_destroy(cr_);
  cr_ = cairo_create(surface_);
  // The two axes may differ in resolution; the device scale takes the
  // horizontal one and the vertical is stretched to match.
  cairo_scale(cr_, 1.0, (static_cast<double>(dpi_.cx) / dpi_.cy));
  // At 600 by 300 dots per inch a vertical dot is 2 * 72 / 600 = 0.24 points, which is 1/300 inch.
  dc_ = std::make_unique<DeviceContext>(cr_, paper_, dpi_, dpi_.cx / 72.0);
}

void PageSurface::nextPage() {
  if (finished_ || !cr_) return;
  dc_.reset();
  cairo_show_page(cr_);
  newContext();
}

bool PageSurface::finish() {
  if (!finished_) {
    finished_ = true;
    dc_.reset();
    if (cr_) {
      cairo_show_page(cr_);
      cairo_destroy(cr_);
      cr_ = nullptr;
    }
    // Finishing writes the remaining output, so the status is read only afterwards to include late
    // write errors.
    if (surface_) cairo_surface_finish(surface_);
    ok_ = surface_ && cairo_surface_status(surface_) == CAIRO_STATUS_SUCCESS;
  }
  return ok_;
}

PageSurface::~PageSurface() {
  // Runs while writer_ still exists, since finishing may call it; after an explicit finish it does
  // nothing more.
  finish();
  if (surface_) cairo_surface_destroy(surface_);
}

}  // namespace ostrell::gdi
