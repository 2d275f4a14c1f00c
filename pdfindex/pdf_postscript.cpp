// Print to PostScript: every page of the range is drawn by poppler's cairo
// renderer in its printing mode onto a cairo PostScript surface, one
// PostScript page per PDF page in the page's own size.
//
// The pages go to a new private file beside the output and take the output's
// name only when all of them were written: server print hands the output on
// as soon as the tool ends, so a cut-short file must never stand there.
#include "pdfindex/pdf_postscript.h"

#include <fcntl.h>
#include <unistd.h>

#include <cairo-ps.h>
#include <cairo.h>
#include <poppler.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>

namespace ostrell::pdf {
namespace {

// Renders a range of PDF pages into PostScript and reports the outcome as a bool plus a
// ToolkitError. writePostScript drives the run: it opens the document, checks the range, creates
// the work file, and has drawPages paint each page through cairo, whose output comes back through
// writeToSink. The Sink carries the descriptor into that callback and the errno of a failed write
// back out. The descriptor must stay open until drawPages has returned, because cairo still writes
// while its surface is being finished.
struct GObjectUnref {
  void operator()(gpointer p) const { g_object_unref(p); }
};
using DocumentPtr = std::unique_ptr<PopplerDocument, GObjectUnref>;
using PagePtr = std::unique_ptr<PopplerPage, GObjectUnref>;

// Owns one GLib error, so every return path frees it. text() can be called even when the library
// set no error.
struct GErrorHolder {
  GError* error = nullptr;
  ~GErrorHolder() {
    if (error != nullptr) g_error_free(error);
  }
  std::string text() const { return error != nullptr && error->message != nullptr ? error->message : "unknown"; }
};

// Opens the document the way the reading side does: as it is, and with the
// password only when it is protected.
DocumentPtr openDocument(const std::string& path, const std::string& password, ToolkitError& error) {
  // g_filename_to_uri accepts only absolute paths, so a relative one is resolved first.
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  if (ec) {
    error = fail(ToolkitCode::OpenFailed, "The file cannot be opened as a PDF document: " + path);
    return nullptr;
  }
  GErrorHolder uriError;
  gchar* uri = g_filename_to_uri(absolute.c_str(), nullptr, &uriError.error);
  if (uri == nullptr) {
    error = fail(ToolkitCode::OpenFailed, "The file cannot be named: " + uriError.text());
    return nullptr;
  }
  GErrorHolder openError;
  DocumentPtr doc(poppler_document_new_from_file(uri, nullptr, &openError.error));
  // Only the "encrypted" error leads to a second try with the password; any other failure keeps
  // its error for the message at the end.
  if (!doc && openError.error != nullptr && openError.error->domain == POPPLER_ERROR &&
      openError.error->code == POPPLER_ERROR_ENCRYPTED) {
    // GLib expects an empty error slot on each call, so the first error is freed and nulled before
    // the slot is reused.
    g_clear_error(&openError.error);
    doc.reset(poppler_document_new_from_file(uri, password.c_str(), &openError.error));
    if (!doc) {
      g_free(uri);
      error = fail(ToolkitCode::Locked, "The document is protected and the password does not open it");
      return nullptr;
    }
  }
  g_free(uri);
  if (!doc) error = fail(ToolkitCode::OpenFailed, "The file cannot be opened as a PDF document: " + openError.text());
  return doc;
}

// Borrows the descriptor; writePostScript opens and closes it. writeErrno keeps the system's
// reason, which a cairo status cannot carry.
struct Sink {
  int fd = -1;
  int writeErrno = 0;
};

// Loops because write may take less than it was given: of 4096 bytes with 1000 taken, data moves
// on by 1000 and 3096 remain. An interrupted call is repeated with nothing consumed.
cairo_status_t writeToSink(void* closure, const unsigned char* data, unsigned int length) {
  auto* sink = static_cast<Sink*>(closure);
  while (length > 0) {
    const ssize_t n = ::write(sink->fd, data, length);
    if (n < 0) {
      if (errno == EINTR) continue;
      sink->writeErrno = errno;
      return CAIRO_STATUS_WRITE_ERROR;
    }
    data += n;
    length -= static_cast<unsigned int>(n);
  }
  return CAIRO_STATUS_SUCCESS;
}

struct SurfaceDestroy {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct ContextDestroy {
  void operator()(cairo_t* c) const { cairo_destroy(c); }
};

// Draws the pages onto the stream; false with the reason on the first page
// that fails.
bool drawPages(PopplerDocument* doc, int first, int last, Sink& sink, const std::function<void()>& pageDone,
               ToolkitError& error) {
  // The size given here is only a start value; each page sets its own before drawing. The surface
  // is declared before the context so that it is destroyed after it.
  std::unique_ptr<cairo_surface_t, SurfaceDestroy> surface(
      cairo_ps_surface_create_for_stream(writeToSink, &sink, 612, 792));
  std::unique_ptr<cairo_t, ContextDestroy> cr(cairo_create(surface.get()));
  for (int p = first; p <= last; ++p) {
    PagePtr page(poppler_document_get_page(doc, p));
    if (!page) {
      error = fail(ToolkitCode::Internal, "Page " + std::to_string(p + 1) + " cannot be read");
      return false;
    }
    double width = 0, height = 0;
    poppler_page_get_size(page.get(), &width, &height);
    // Written as a negation so that a NaN size is refused as well as zero or a negative one.
    if (!(width > 0 && height > 0)) {
      error = fail(ToolkitCode::Internal, "Page " + std::to_string(p + 1) + " has no size");
      return false;
    }
    // The size has to be set before anything is drawn on the current page.
    cairo_ps_surface_set_size(surface.get(), width, height);
    // Save and restore keep one page's transformation and clipping from reaching the next.
    cairo_save(cr.get());
    poppler_page_render_for_printing(page.get(), cr.get());
    cairo_restore(cr.get());
    cairo_show_page(cr.get());
    // A cairo error sticks to the context, so one check per page catches a failure in any earlier
    // drawing call.
    if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS) {
      error = fail(ToolkitCode::SaveFailed, "Page " + std::to_string(p + 1) + " cannot be written: " +
                                                (sink.writeErrno != 0 ? std::strerror(sink.writeErrno)
                                                                      : cairo_status_to_string(cairo_status(cr.get()))));
      return false;
    }
    if (pageDone) pageDone();
  }
  // Finishing writes out what cairo still holds, so a full disk may show only here, after every
  // page has passed its own check.
  cr.reset();
  cairo_surface_finish(surface.get());
  if (const cairo_status_t status = cairo_surface_status(surface.get()); status != CAIRO_STATUS_SUCCESS) {
    error = fail(ToolkitCode::SaveFailed, std::string("The PostScript cannot be written: ") +
                                              (sink.writeErrno != 0 ? std::strerror(sink.writeErrno)
                                                                    : cairo_status_to_string(status)));
    return false;
  }
  return true;
}

}  // namespace

// first and last are zero-based and inclusive, while messages count from 1. Exceptions, including
// those thrown by pageDone, end here as an error code.
bool writePostScript(const std::string& pdfPath, const std::string& password, int first, int last,
                     const std::string& outputPath, const std::function<void()>& pageDone,
                     ToolkitError& error) noexcept {
  error = {};
  std::string work;
  Sink sink;
  try {
    if (outputPath.empty()) {
      error = fail(ToolkitCode::SaveFailed, "No output file");
      return false;
    }
    DocumentPtr doc = openDocument(pdfPath, password, error);
    if (!doc) return false;
    const int pages = poppler_document_get_n_pages(doc.get());
    // With 10 pages, 0 to 9 is accepted and a last of 10 is refused; a document without pages
    // fails for any range.
    if (first < 0 || last < first || last >= pages) {
      error = fail(ToolkitCode::BadPage, "No pages " + std::to_string(first + 1) + " to " + std::to_string(last + 1));
      return false;
    }
    // mkostemp replaces the six X's in place, so work then holds the real name. Staying in the
    // output's directory keeps the rename within one file system.
    work = outputPath + ".XXXXXX";
    sink.fd = ::mkostemp(work.data(), O_CLOEXEC);
    if (sink.fd < 0) {
      error = fail(ToolkitCode::SaveFailed, "The output cannot be created beside " + outputPath + ": " +
                                                std::strerror(errno));
      work.clear();
      return false;
    }
    bool ok = drawPages(doc.get(), first, last, sink, pageDone, error);
    // The close comes first in the condition so that it runs even after a failed drawing; its own
    // error is reported only if no earlier reason stands.
    if (::close(sink.fd) != 0 && ok) {
      error = fail(ToolkitCode::SaveFailed, std::string("The PostScript cannot be written: ") + std::strerror(errno));
      ok = false;
    }
    // Marks the descriptor as closed, so the cleanup after the handlers cannot close it twice.
    sink.fd = -1;
    if (ok && std::rename(work.c_str(), outputPath.c_str()) != 0) {
      error = fail(ToolkitCode::SaveFailed, "The PostScript cannot take the name " + outputPath + ": " +
                                                std::strerror(errno));
      ok = false;
    }
    if (!ok) ::unlink(work.c_str());
    return ok;
  } catch (const std::bad_alloc&) {
    error = fail(ToolkitCode::NoMemory, "Out of memory");
  } catch (...) {
    error = fail(ToolkitCode::Internal, "The document cannot be printed");
  }
  // Reached only after an exception; the two tests cover however far the run had come.
  if (sink.fd >= 0) ::close(sink.fd);
  if (!work.empty()) ::unlink(work.c_str());
  return false;
}

}  // namespace ostrell::pdf
