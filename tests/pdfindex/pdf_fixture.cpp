// Fixture PDFs made by code.
#include "pdf_fixture.h"

#include <stdexcept>

#include <cairo-pdf.h>
#include <cairo-ps.h>
#include <cairo.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

// fontconfig, under cairo's fixture drawing, keeps its process-wide cache for
// good; that is its own state, not a leak of the library under test.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace ostrell::test {

namespace {

void draw(cairo_surface_t* surface, const std::vector<PdfPageTexts>& pages) {
  cairo_t* cr = cairo_create(surface);
  cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, 12);
  for (const PdfPageTexts& page : pages) {
    for (const PdfText& t : page) {
      cairo_move_to(cr, t.x, t.y);
      cairo_show_text(cr, t.text.c_str());
    }
    cairo_show_page(cr);
  }
  cairo_destroy(cr);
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

void writeEncryptedCopy(const std::string& source, const std::string& target, const std::string& userPassword) {
  QPDF pdf;
  pdf.processFile(source.c_str());
  QPDFWriter writer(pdf, target.c_str());
  writer.setR6EncryptionParameters(userPassword.c_str(), "owner-of-the-fixture", true, true, true, true, true, true,
                                   qpdf_r3p_full, true);
  writer.write();
}

void writeNoPrintCopy(const std::string& source, const std::string& target) {
  QPDF pdf;
  pdf.processFile(source.c_str());
  QPDFWriter writer(pdf, target.c_str());
  writer.setR6EncryptionParameters("", "owner-of-the-fixture", true, true, true, true, true, true, qpdf_r3p_none,
                                   true);
  writer.write();
}

void writeRotatedCopy(const std::string& source, const std::string& target, const std::vector<int>& rotations) {
  QPDF pdf;
  pdf.processFile(source.c_str());
  std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(pdf).getAllPages();
  for (std::size_t i = 0; i < pages.size() && i < rotations.size(); ++i) {
    if (rotations[i] != 0) pages[i].rotatePage(rotations[i], false);
  }
  QPDFWriter writer(pdf, target.c_str());
  writer.setStaticID(true);
  writer.write();
}

void writeBrokenPageCopy(const std::string& source, const std::string& target) {
  QPDF pdf;
  pdf.processFile(source.c_str());
  QPDFObjectHandle pages = pdf.getRoot().getKey("/Pages");
  pages.getKey("/Kids").appendItem(QPDFObjectHandle::newInteger(42));
  pages.replaceKey("/Count", QPDFObjectHandle::newInteger(pages.getKey("/Count").getIntValue() + 1));
  QPDFWriter writer(pdf, target.c_str());
  writer.setStaticID(true);
  writer.write();
}

void writeEmptyPdf(const std::string& path) {
  QPDF pdf;
  pdf.emptyPDF();
  QPDFWriter writer(pdf, path.c_str());
  writer.setStaticID(true);
  writer.write();
}

}  // namespace ostrell::test
