// One print job as the engines see it: a device context whose units are the
// printer's dots, begun, paged and ended or aborted. The pages become a PDF
// that streams to the printer's job as it is made; nothing of the document
// is kept whole in memory.
//
// The device context stays the same object for the whole job: engines may
// keep it between pages. Its origin is the corner of the printable area;
// physicalPageSize() and printingOffset() tell the sheet and that corner.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/gdi/device_context.h"
#include "platform/print/destinations.h"

typedef struct _cairo_surface cairo_surface_t;

namespace ostrell::print {

class PrinterDocument {
 public:
  // A document on the named printer with its settings; null when there is
  // no such printer, or the file printer has no target file.
  static std::unique_ptr<PrinterDocument> create(const std::string& printer, const PrinterSettings& settings);
  ~PrinterDocument();
  PrinterDocument(const PrinterDocument&) = delete;
  PrinterDocument& operator=(const PrinterDocument&) = delete;

  const PrinterInfo& printer() const { return printer_; }
  const PageGeometry& geometry() const { return geometry_; }
  // Valid from start() to end() or abort().
  gdi::DeviceContext* dc() { return dc_.get(); }

  // Starts the job under the title; false when the printer took no job.
  bool start(const std::string& title);
  bool startPage();
  bool endPage();
  // Finishes the PDF and hands the job over; false when anything failed.
  bool end();
  // Withdraws the job; the pages made so far are dropped.
  void abort();
  int pagesEnded() const { return pages_; }

 private:
  PrinterDocument() = default;
  friend struct PrinterDocumentOutput;
  bool flush();
  void closeSurface();
  PrinterInfo printer_;
  PrinterSettings settings_;
  PageGeometry geometry_;
  std::unique_ptr<JobSink> sink_;
  std::vector<unsigned char> pending_;  // output not yet handed to the sink
  cairo_surface_t* surface_ = nullptr;
  cairo_t* cr_ = nullptr;
  std::unique_ptr<gdi::DeviceContext> dc_;
  bool inPage_ = false;
  bool failed_ = false;
  bool done_ = false;
  int pages_ = 0;
};

}  // namespace ostrell::print
