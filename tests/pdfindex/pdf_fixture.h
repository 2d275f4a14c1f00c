// Fixture PDFs of the indexing library's tests: the text pages of the shared
// support, and copies changed with qpdf (encrypted, printing forbidden, pages
// turned, a broken page, no pages at all).
#pragma once

#include <string>
#include <vector>

#include "tests/support/pdf/text_pdf.h"

namespace ostrell::test {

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

// Copies a PDF made by writeTextPdf with the cross-reference entry of page
// `page`'s (0-based) content stream pointed `delta` bytes off. Both readers
// find the stream again by rebuilding the table.
void writeShiftedContentCopy(const std::string& source, const std::string& target, int page, long delta);

// Copies a PDF made by writeTextPdf with a second, later version of page
// `page`'s content stream under the next generation number, showing `text`,
// and the cross-reference table no longer found: the two readers rebuild the
// table and disagree on what the page shows.
void writeRivalContentCopy(const std::string& source, const std::string& target, int page, const std::string& text);

}  // namespace ostrell::test
