// Fixture PDFs made by code: text pages drawn with cairo in a sans face at
// known positions, as PDF or PostScript.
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

}  // namespace ostrell::test
