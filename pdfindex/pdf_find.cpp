// The text find of the document-search exit. It may run inside the
// end-user client's process: it writes nothing to the process's streams and
// keeps nothing between calls.
#include <vector>

#include "pdfindex/pdf_frame.h"
#include "pdfindex/pdf_tools.h"
#include "pdfindex/pdf_words.h"

namespace ostrell::pdf {

int findText(const char* path, const char* text) noexcept {
  if (path == nullptr || text == nullptr) return -1;
  try {
    if (startToolkit()) return -1;
    int result = 0;
    ToolkitError error;
    if (auto doc = PdfDocument::open(path, documentPassword(), error)) {
      std::vector<PdfWord> words;
      for (int page = 0; page < doc->pageCount(); ++page) {
        if (!doc->words(page, words, error)) {
          result = -1;
          break;
        }
        // Matching without a window reads neither the page top nor the
        // rotation.
        if (matchWordSequence(PageWords{words, 0, 0}, text, nullptr, false).found) {
          result = page + 1;
          break;
        }
      }
    } else {
      result = -1;
    }
    stopToolkit();
    return result;
  } catch (...) {
    return -1;
  }
}

}  // namespace ostrell::pdf
