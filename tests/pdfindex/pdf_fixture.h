// Fixture PDFs made by code: text pages drawn with cairo, and copies changed
// with qpdf (encrypted, printing forbidden, pages turned, a broken page, no
// pages at all).
#pragma once

#include <string>
#include <vector>

namespace ostrell::test {

// A text placed on a page: its left edge and baseline in points from the
// page's top-left corner.
struct PdfText {
  double x = 0;
  double y = 0;
  std::string text;
};
using PdfPageTexts = std::vector<PdfText>;

// Writes a Letter-size PDF (612 x 792 points), one page per entry, in a
// 12-point sans face.
void writeTextPdf(const std::string& path, const std::vector<PdfPageTexts>& pages);

// The same pages as a PostScript file.
void writeTextPs(const std::string& path, const std::vector<PdfPageTexts>& pages);

// Copies a PDF encrypted (AES-256) with the user password given.
void writeEncryptedCopy(const std::string& source, const std::string& target, const std::string& userPassword);

// Copies a PDF encrypted with an empty user password and printing forbidden.
void writeNoPrintCopy(const std::string& source, const std::string& target);

// Copies a PDF with /Rotate set on each page: rotations[i] for page i, 0 for
// pages past the list.
void writeRotatedCopy(const std::string& source, const std::string& target, const std::vector<int>& rotations);

// Copies a PDF with one more page at the end whose entry in the page tree is
// not a page at all, so readers fail on that page only.
void writeBrokenPageCopy(const std::string& source, const std::string& target);

// A PDF without pages.
void writeEmptyPdf(const std::string& path);

}  // namespace ostrell::test
