// The toolkit over poppler (reading) and qpdf (page copying).
//
// poppler hands out word boxes in its device space: points, origin at the
// top-left of the crop box as the page is shown, that is after the page's
// rotation. The tools measure in the page's own user space, so every box is
// turned back through the rotation here and given as an upright quad.
#include "pdfindex/pdf_toolkit.h"

#include "pdfindex/pdf_postscript.h"

#include <algorithm>
#include <mutex>
#include <new>

#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-global.h>
#include <poppler/cpp/poppler-page.h>
#include <poppler/cpp/poppler-version.h>
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

namespace ostrell::pdf {
namespace {

// poppler reports damage it repairs on standard error by default; the tools'
// standard error belongs to their own messages.
void quietPoppler() {
  static std::once_flag once;
  std::call_once(once, [] { poppler::set_debug_error_function([](const std::string&, void*) {}, nullptr); });
}

int normalisedRotation(poppler::page::orientation_enum o) {
  switch (o) {
    case poppler::page::landscape: return 90;
    case poppler::page::upside_down: return 180;
    case poppler::page::seascape: return 270;
    default: return 0;
  }
}

}  // namespace

struct PdfDocument::Impl {
  std::string path;
  std::string password;
  std::unique_ptr<poppler::document> doc;
  // The copy side is opened on the first extraction only: most runs of the
  // dump and find never need it.
  mutable std::unique_ptr<QPDF> source;
  mutable std::vector<QPDFPageObjectHelper> sourcePages;
  // qpdf's warnings about the source not yet handed to a caller.
  mutable std::vector<std::string> repairs;
};

PdfDocument::PdfDocument(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
PdfDocument::~PdfDocument() = default;

std::unique_ptr<PdfDocument> PdfDocument::open(const std::string& path, const std::string& password,
                                               ToolkitError& error) noexcept {
  error = {};
  try {
    quietPoppler();
    auto impl = std::make_unique<Impl>();
    impl->path = path;
    impl->password = password;
    impl->doc.reset(poppler::document::load_from_file(path));
    if (!impl->doc) {
      error = fail(ToolkitCode::OpenFailed, "The file cannot be opened as a PDF document: " + path);
      return nullptr;
    }
    // A protected document is opened with the password as either the
    // owner's or the user's.
    if (impl->doc->is_locked()) impl->doc->unlock(password, password);
    if (impl->doc->is_locked()) {
      error = fail(ToolkitCode::Locked, "The document is protected and the password does not open it");
      return nullptr;
    }
    return std::unique_ptr<PdfDocument>(new PdfDocument(std::move(impl)));
  } catch (const std::bad_alloc&) {
    error = fail(ToolkitCode::NoMemory, "Out of memory");
  } catch (const std::exception& e) {
    error = fail(ToolkitCode::Internal, e.what());
  } catch (...) {
    error = fail(ToolkitCode::Internal, "Unknown failure");
  }
  return nullptr;
}

int PdfDocument::pageCount() const noexcept { return impl_->doc->pages(); }

uint32_t PdfDocument::permissions() const noexcept {
  return impl_->doc->has_permission(poppler::perm_print) ? static_cast<uint32_t>(kPdfPermitPrint) : 0u;
}

namespace {

PdfPageInfo infoOf(const poppler::page& p) {
  poppler::rectf box = p.page_rect(poppler::crop_box);
  PdfPageInfo info;
  info.left = box.left();
  info.bottom = box.top();  // poppler's rect keeps the box's y1 in top()
  info.right = box.right();
  info.top = box.bottom();
  if (info.top < info.bottom) std::swap(info.top, info.bottom);
  if (info.right < info.left) std::swap(info.right, info.left);
  info.rotation = normalisedRotation(p.orientation());
  return info;
}

// The page object, or nothing with the reason: a number outside the
// document, or a page the reader cannot make out (a broken page tree).
std::unique_ptr<poppler::page> readPage(const poppler::document& doc, int page, ToolkitError& error) {
  if (page < 0 || page >= doc.pages()) {
    error = fail(ToolkitCode::BadPage, "No page " + std::to_string(page + 1));
    return nullptr;
  }
  std::unique_ptr<poppler::page> p(doc.create_page(page));
  if (!p) error = fail(ToolkitCode::Internal, "Page " + std::to_string(page + 1) + " cannot be read");
  return p;
}

// A word's UTF-16 text as UTF-8. Done here rather than by poppler, which
// opens a converter for every word: the find over a long document spent a
// good part of its time on that. An unpaired surrogate becomes U+FFFD.
void appendUtf8(const poppler::ustring& text, std::string& out) {
  out.reserve(out.size() + text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    uint32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00u);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
}

}  // namespace

std::optional<PdfPageInfo> PdfDocument::pageInfo(int page, ToolkitError& error) const noexcept {
  error = {};
  try {
    std::unique_ptr<poppler::page> p = readPage(*impl_->doc, page, error);
    if (!p) return std::nullopt;
    return infoOf(*p);
  } catch (const std::bad_alloc&) {
    error = fail(ToolkitCode::NoMemory, "Out of memory");
  } catch (...) {
    error = fail(ToolkitCode::Internal, "Page " + std::to_string(page + 1) + " cannot be read");
  }
  return std::nullopt;
}

bool PdfDocument::words(int page, std::vector<PdfWord>& out, ToolkitError& error) const noexcept {
  out.clear();
  error = {};
  try {
    // One page object serves both the box and the words: making it twice
    // doubles the cost of a search through a long document.
    std::unique_ptr<poppler::page> p = readPage(*impl_->doc, page, error);
    if (!p) return false;
    const PdfPageInfo info = infoOf(*p);
    const double x1 = info.left, y1 = info.bottom, x2 = info.right, y2 = info.top;
    std::vector<poppler::text_box> boxes = p->text_list();
    out.reserve(boxes.size());
    for (const poppler::text_box& tb : boxes) {
      const poppler::rectf r = tb.bbox();
      const double dx0 = r.left(), dx1 = r.right(), dy0 = r.top(), dy1 = r.bottom();
      // Device space back to user space, through the rotation poppler applied.
      double ux0, ux1, uy0, uy1;
      switch (info.rotation) {
        case 90:
          ux0 = x1 + dy0, ux1 = x1 + dy1, uy0 = y1 + dx0, uy1 = y1 + dx1;
          break;
        case 180:
          ux0 = x2 - dx1, ux1 = x2 - dx0, uy0 = y1 + dy0, uy1 = y1 + dy1;
          break;
        case 270:
          ux0 = x2 - dy1, ux1 = x2 - dy0, uy0 = y2 - dx1, uy1 = y2 - dx0;
          break;
        default:
          ux0 = x1 + dx0, ux1 = x1 + dx1, uy0 = y2 - dy1, uy1 = y2 - dy0;
          break;
      }
      PdfWord w;
      appendUtf8(tb.text(), w.text);
      w.quad.topLeft = {static_cast<float>(ux0), static_cast<float>(uy1)};
      w.quad.topRight = {static_cast<float>(ux1), static_cast<float>(uy1)};
      w.quad.bottomLeft = {static_cast<float>(ux0), static_cast<float>(uy0)};
      w.quad.bottomRight = {static_cast<float>(ux1), static_cast<float>(uy0)};
      out.push_back(std::move(w));
    }
    return true;
  } catch (const std::bad_alloc&) {
    error = fail(ToolkitCode::NoMemory, "Out of memory");
  } catch (...) {
    error = fail(ToolkitCode::Internal, "The words of page " + std::to_string(page + 1) + " cannot be read");
  }
  out.clear();
  return false;
}

namespace {

// The words of a page as one text, blanks between them: what the reader
// makes of the page, compared between the document and its copy.
std::string pageText(const poppler::page& page) {
  std::string text;
  for (const poppler::text_box& box : page.text_list()) {
    if (!text.empty()) text += ' ';
    appendUtf8(box.text(), text);
  }
  return text;
}

void takeWarnings(QPDF& pdf, std::vector<std::string>& into) {
  for (const QPDFExc& w : pdf.getWarnings()) into.emplace_back(w.what());
}

}  // namespace

std::optional<std::string> PdfDocument::extractPages(int first, int last, ToolkitError& error,
                                                     std::vector<std::string>* repairs) const noexcept {
  error = {};
  // Whatever happens below, the repairs seen so far go to the caller.
  struct HandOver {
    std::vector<std::string>& from;
    std::vector<std::string>* to;
    ~HandOver() {
      if (to != nullptr) to->insert(to->end(), from.begin(), from.end());
      from.clear();
    }
  } handOver{impl_->repairs, repairs};
  if (first < 0 || last < first || last >= pageCount()) {
    error = fail(ToolkitCode::BadPage, "No pages " + std::to_string(first + 1) + " to " + std::to_string(last + 1));
    return std::nullopt;
  }
  try {
    if (!impl_->source) {
      auto source = std::make_unique<QPDF>();
      source->setSuppressWarnings(true);
      source->processFile(impl_->path.c_str(), impl_->password.c_str());
      impl_->sourcePages = QPDFPageDocumentHelper(*source).getAllPages();
      takeWarnings(*source, impl_->repairs);
      impl_->source = std::move(source);
    }
    if (static_cast<std::size_t>(last) >= impl_->sourcePages.size()) {
      error = fail(ToolkitCode::BadPage, "The copy side has fewer pages than the reader");
      return std::nullopt;
    }
    QPDF target;
    target.setSuppressWarnings(true);
    target.emptyPDF();
    QPDFPageDocumentHelper pages(target);
    for (int p = first; p <= last; ++p) pages.addPage(impl_->sourcePages[static_cast<std::size_t>(p)], false);
    QPDFWriter writer(target);
    writer.setOutputMemory();
    // The same pages give the same bytes, so a rerun can be compared.
    writer.setDeterministicID(true);
    writer.write();
    // qpdf reads the source's objects as it copies them: what it repaired on
    // the way is the source's; what it could not write as it stands is the
    // copy's, and then a page did not come over whole.
    takeWarnings(*impl_->source, impl_->repairs);
    std::vector<std::string> copyProblems;
    takeWarnings(target, copyProblems);
    if (!copyProblems.empty()) {
      error = fail(ToolkitCode::Damaged, "A page of " + std::to_string(first + 1) + " to " + std::to_string(last + 1) +
                                             " cannot be copied whole: " + copyProblems.front());
      return std::nullopt;
    }
    std::shared_ptr<Buffer> buffer = writer.getBufferSharedPointer();
    std::string bytes(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
    std::unique_ptr<poppler::document> copy(
        poppler::document::load_from_raw_data(bytes.data(), static_cast<int>(bytes.size())));
    if (!copy || copy->pages() != last - first + 1) {
      error = fail(ToolkitCode::Damaged, "The copy of pages " + std::to_string(first + 1) + " to " +
                                             std::to_string(last + 1) + " does not open with its pages");
      return std::nullopt;
    }
    for (int p = first; p <= last; ++p) {
      std::unique_ptr<poppler::page> read(impl_->doc->create_page(p));
      std::unique_ptr<poppler::page> copied(copy->create_page(p - first));
      if (!read || !copied || pageText(*read) != pageText(*copied)) {
        error = fail(ToolkitCode::Damaged,
                     "Page " + std::to_string(p + 1) + " of the copy does not hold the text read from the document");
        return std::nullopt;
      }
    }
    return bytes;
  } catch (const std::bad_alloc&) {
    error = fail(ToolkitCode::NoMemory, "Out of memory");
  } catch (const std::exception& e) {
    error = fail(ToolkitCode::SaveFailed, e.what());
  } catch (...) {
    error = fail(ToolkitCode::SaveFailed, "The new document cannot be made");
  }
  return std::nullopt;
}

bool PdfDocument::printPostScript(int first, int last, const std::string& outputPath,
                                  const std::function<void()>& pageDone, ToolkitError& error) const noexcept {
  return writePostScript(impl_->path, impl_->password, first, last, outputPath, pageDone, error);
}

ToolkitInfo toolkitInfo() noexcept {
  ToolkitInfo info;
  info.product = "Ostrell PDF toolkit";
  info.versionMajor = static_cast<int>(poppler::version_major());
  info.versionMinor = static_cast<int>(poppler::version_minor());
  info.canEdit = 1;
  info.wordFinderVersion = 1;
  return info;
}

namespace {
std::mutex startMutex;
ToolkitError startFailure;
}  // namespace

void setToolkitStartFailure(ToolkitError failure) {
  std::lock_guard<std::mutex> lock(startMutex);
  startFailure = std::move(failure);
}

ToolkitError startToolkit() noexcept {
  try {
    std::lock_guard<std::mutex> lock(startMutex);
    if (startFailure) return startFailure;
    quietPoppler();
    return {};
  } catch (...) {
    return fail(ToolkitCode::Internal, "The toolkit cannot start");
  }
}

void stopToolkit() noexcept {}

}  // namespace ostrell::pdf
