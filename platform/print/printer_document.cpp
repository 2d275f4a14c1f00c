// A print job drawn on a cairo PDF surface that streams to the printer.
#include "platform/print/printer_document.h"

#include <cairo-pdf.h>
#include <cairo.h>

namespace ostrell::print {

// cairo hands its output over in pieces of a few bytes: they are gathered
// into blocks, so the printer's connection or the file sees few writes.
constexpr size_t kWriteBlock = 64 * 1024;

// Cairo calls back through a plain function and a closure pointer, so write() is static, and the
// class names this struct a friend to let it reach pending_ and flush().
struct PrinterDocumentOutput {
  static cairo_status_t write(void* closure, const unsigned char* data, unsigned int length) {
    auto* doc = static_cast<PrinterDocument*>(closure);
    doc->pending_.insert(doc->pending_.end(), data, data + length);
    if (doc->pending_.size() >= kWriteBlock && !doc->flush()) return CAIRO_STATUS_WRITE_ERROR;
    return CAIRO_STATUS_SUCCESS;
  }
};

// The gathered bytes are dropped whether or not the sink took them, so no block goes out twice.
// failed_ stays set once a block is refused, and end() then withdraws the job.
bool PrinterDocument::flush() {
  if (pending_.empty()) return !failed_;
  const bool ok = sink_ && sink_->write(pending_);
  pending_.clear();
  if (!ok) failed_ = true;
  return ok;
}

std::unique_ptr<PrinterDocument> PrinterDocument::create(const std::string& printer, const PrinterSettings& settings) {
  std::optional<PrinterInfo> info = findPrinter(printer);
  if (!info || (info->toFile && settings.outputFile.empty())) return nullptr;
  std::unique_ptr<PrinterDocument> doc(new PrinterDocument());
  doc->printer_ = std::move(*info);
  doc->settings_ = settings;
  doc->geometry_ = pageGeometry(settings, doc->printer_.margins);
  // Margins as wide as the sheet leave a printable size of 0; that is refused before a job is
  // opened.
  if (doc->geometry_.printable.cx <= 0 || doc->geometry_.printable.cy <= 0) return nullptr;
  return doc;
}

PrinterDocument::~PrinterDocument() {
  if (!done_) abort();
}

bool PrinterDocument::start(const std::string& title) {
  if (sink_ || done_) return false;
  sink_ = startPrinterJob(printer_, title, settings_);
  if (!sink_) return false;
  // A PDF surface is measured in points, 72 to the inch. At 300 dots per inch a dot is 0.24
  // points, so A4's 2480 dots make a page 595.2 points wide.
  const double pointsPerDot = 72.0 / geometry_.dotsPerInch.cx;
  surface_ = cairo_pdf_surface_create_for_stream(&PrinterDocumentOutput::write, this, geometry_.paper.cx * pointsPerDot,
                                                 geometry_.paper.cy * pointsPerDot);
  if (cairo_surface_status(surface_) != CAIRO_STATUS_SUCCESS) {
    failed_ = true;
    abort();
    return false;
  }
  cairo_pdf_surface_set_metadata(surface_, CAIRO_PDF_METADATA_TITLE, title.c_str());
  cr_ = cairo_create(surface_);
  // Device units start at the printable corner, as a printer's do.
  cairo_translate(cr_, geometry_.offset.x * pointsPerDot, geometry_.offset.y * pointsPerDot);
  dc_ = std::make_unique<gdi::DeviceContext>(cr_, geometry_.printable, geometry_.dotsPerInch, 1.0 / pointsPerDot);
  dc_->setPhysicalPage(geometry_.paper, geometry_.offset);
  return true;
}

bool PrinterDocument::startPage() {
  if (!dc_ || done_ || failed_) return false;
  inPage_ = true;
  return true;
}

bool PrinterDocument::endPage() {
  if (!dc_ || !inPage_) return false;
  inPage_ = false;
  // The context keeps its state across pages, so the shift to the printable corner holds for the
  // next one.
  cairo_show_page(cr_);
  if (cairo_surface_status(surface_) != CAIRO_STATUS_SUCCESS) failed_ = true;
  if (!failed_) ++pages_;
  return !failed_;
}

// dc_ draws through cr_, so it goes first. Finishing makes cairo write the rest of the PDF through
// write(), so sink_ must still be there, and the status is read before the surface is released.
void PrinterDocument::closeSurface() {
  dc_.reset();
  if (cr_ != nullptr) cairo_destroy(cr_);
  cr_ = nullptr;
  if (surface_ != nullptr) {
    cairo_surface_finish(surface_);
    if (cairo_surface_status(surface_) != CAIRO_STATUS_SUCCESS) failed_ = true;
    cairo_surface_destroy(surface_);
  }
  surface_ = nullptr;
}

bool PrinterDocument::end() {
  if (done_ || !sink_) return false;
  if (inPage_) endPage();
  closeSurface();
  flush();
  // Set before the sink finishes, so the destructor does not abort a job already handed over.
  done_ = true;
  if (failed_) {
    sink_->abort();
    return false;
  }
  return sink_->finish();
}

void PrinterDocument::abort() {
  if (done_) return;
  done_ = true;
  // What cairo still flushes goes nowhere: the sink is withdrawn after it.
  closeSurface();
  pending_.clear();
  if (sink_) sink_->abort();
}

}  // namespace ostrell::print
